// mkhelpdoc_fuzzseeds: writes the seed corpora of the help document and
// document set fuzz targets from writer-made files.
//
//   mkhelpdoc_fuzzseeds <help_document corpus folder> <help_sets corpus folder>
//
// help_document seeds: a byte 0 then a whole document file, in each format;
// one byte 1 seed builds a small dictionary tree. help_sets seeds: lists of
// files (a name byte indexing the target's file list, two length bytes, the
// bytes), the first read as the set.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace {

const char kGuide[] = R"(@document Seed Guide
@font family:System
@image Default pic
palette r #ff0000
palette . none
r.
.r
@end
@topic 1 intro Introduction
@keywords start; shared
Plain {b bold} {i italic} {font 0|font} {link child|child} {popup leaf|leaf} {link Other#x|away}{image pic}.
@topic 2 child Child
@keywords shared
Child text.
@topic 3 leaf Leaf
@topic 1 last Last
@keywords start
)";

std::string built(const std::string &source, int format, bool *ok) {
  const std::string path = "mkhelpdoc_fuzzseeds.tmp";
  std::string error;
  if (!mkhelpdoc::buildText(source, "seed", path, format, &error)) {
    std::fprintf(stderr, "mkhelpdoc_fuzzseeds: %s\n", error.c_str());
    *ok = false;
    return "";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

void put(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One file of a help_sets input: its index in the target's list.
std::string file(int index, const std::string &bytes) {
  std::string out(1, char(index));
  out += char((bytes.size() >> 8) & 0xFF);
  out += char(bytes.size() & 0xFF);
  return out + bytes;
}

std::string document(const std::string &title) { return "@document " + title + "\n@topic 1 - Only\nText.\n"; }

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhelpdoc_fuzzseeds <help_document folder> <help_sets folder>\n");
    return 2;
  }
  const std::string documents = argv[1], sets = argv[2];
  bool ok = true;
  const char *const formats[] = {"btree", "chunk"};
  for (int format : {0, 1}) {
    const std::string kind = formats[format];
    put(documents + "/guide-" + kind, std::string(1, char(2 * format)) + built(kGuide, format, &ok));
    put(documents + "/bare-" + kind, std::string(1, char(2 * format)) + built(document("Bare"), format, &ok));

    // The target's files: 0 top.vhs, 1 x.vhs, 2 y.vhd, 3 z.vhd,
    // 4 helpdocs/a.vhs, 6 helpdocs/c.vhd, 8 helpdocs/E.VHS, 10 helpdocs/g.vhdx.
    std::string top = built("@set Top\n"
                            "@entry set path x.vhs\n"
                            "@entry document path y.vhd\n"
                            "@entry document path y.vhd\n"
                            "@entry document name Doc C\n"
                            "@entry set name Upper\n"
                            "@entry document name Doc G\n"
                            "@entry document embedded\n" + document("Inside") + "@end\n",
                            format, &ok);
    std::string x = built("@set X\n@entry document embedded\n" + document("In X") +
                              "@end\n@entry set path top.vhs\n@entry document path y.vhd\n",
                          format, &ok);
    std::string upper = built("@set Upper\n@entry document path z.vhd\n@entry set name Upper\n", format, &ok);
    put(sets + "/tree-" + kind, file(0, top) + file(1, x) + file(2, built(kGuide, format, &ok)) +
                                    file(3, built(document("Z"), format, &ok)) +
                                    file(6, built(document("Doc C"), format, &ok)) + file(8, upper) +
                                    file(10, built(document("Doc G"), format, &ok)));
    put(sets + "/document-" + kind, file(2, built(kGuide, format, &ok)));
    put(sets + "/cycle-" + kind,
        file(4, built("@set A\n@entry set name B\n", format, &ok)) +
            file(5, built("@set B\n@entry set path helpdocs/a.vhs\n@entry document embedded\n" + document("In B") +
                              "@end\n",
                          format, &ok)));
  }
  // A small tree: Type, Version, Title and a NodeBlock of one node.
  const unsigned char tree[] = {1, 8, 0, 14, 4, 1, 1, 0, 16, 2, 1, 'T', 10, 3, 0, 8, 1,
                                20, 9, 1, 1, 'a', 9, 10, 3, 0, 0, 0, 0, 0, 0};
  put(documents + "/tree", std::string(reinterpret_cast<const char *>(tree), sizeof tree));
  return ok ? 0 : 1;
}
