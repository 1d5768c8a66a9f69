// Writes chunk-format resource files of many blocks through the resource
// API, as seeds for the chunk reader's fuzz target: a large dictionary of
// every value type, large arrays of every element type, long strings and
// opaque values, a deep and a wide tree of containers, and a file changed
// after a flush (values removed, replaced and grown), whose blocks were
// freed and reused. Every run writes the same files.
//
//   chunkseeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"

namespace {

const vname *tag(const std::string &text) { return vnameInternLiteral(text.c_str()); }

// Text of `length` characters, cycling through printable and high bytes.
std::string text(size_t length, unsigned seed) {
  std::string out(length, ' ');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(32 + (i * 7 + seed) % 224);
  return out;
}

void setString(vresource h, const vname *name, const std::string &value) {
  vresourceSetString(h, name, value.data(), static_cast<uint32_t>(value.size()));
}

// Entry i of a dictionary, of one of the nine value types by i.
void setEntry(vresource h, int i) {
  const vname *name = tag("Entry" + std::to_string(i));
  switch (i % 9) {
    case 0: vresourceSetInteger(h, name, i * 7919 - 300000); break;
    case 1: vresourceSetFixed(h, name, i * 0x1234); break;
    case 2: vresourceSetFloat(h, name, i / 7.0); break;
    case 3: setString(h, name, text(static_cast<size_t>(i % 40), static_cast<unsigned>(i))); break;
    case 4: vresourceSetTag(h, name, tag("Value" + std::to_string(i % 50))); break;
    case 5: vresourceSetBoolean(h, name, i % 2); break;
    case 6: vresourceSetCharacter(h, name, 'A' + i % 26); break;
    case 7: {
      std::string bytes = text(static_cast<size_t>(i % 30), 3);
      vresourceSetOpaque(h, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
      break;
    }
    default: vresourceMake(h, name); break;
  }
}

void largeDictionary(vresource root) {
  for (int i = 0; i < 700; ++i) setEntry(root, i);
}

void largeArrays(vresource root) {
  vresource integers = vresourceCreateArray(root, tag("Integers"), vresINTEGER, 3000);
  for (uint32_t i = 0; i < 3000; ++i) vresourceSetElementInteger(integers, i, static_cast<int32_t>(i * i) - 5000);
  vresource floats = vresourceCreateArray(root, tag("Floats"), vresFLOAT, 400);
  for (uint32_t i = 0; i < 400; ++i) vresourceSetElementFloat(floats, i, i * 0.125);
  vresource fixeds = vresourceCreateArray(root, tag("Fixeds"), vresFIXED, 400);
  for (uint32_t i = 0; i < 400; ++i) vresourceSetElementFixed(fixeds, i, static_cast<vfixed>(i * 0x8000));
  vresource strings = vresourceCreateArray(root, tag("Strings"), vresSTRING, 300);
  for (uint32_t i = 0; i < 300; ++i) {
    std::string value = text(i % 60, i);
    vresourceSetElementString(strings, i, value.data(), static_cast<uint32_t>(value.size()));
  }
  vresource tags = vresourceCreateArray(root, tag("Tags"), vresTAG, 300);
  for (uint32_t i = 0; i < 300; ++i) vresourceSetElementTag(tags, i, tag("Tag" + std::to_string(i % 120)));
  vresource flags = vresourceCreateArray(root, tag("Flags"), vresBOOLEAN, 2000);
  for (uint32_t i = 0; i < 2000; i += 3) vresourceSetElementBoolean(flags, i, 1);
  vresource letters = vresourceCreateArray(root, tag("Letters"), vresCHARACTER, 1500);
  for (uint32_t i = 0; i < 1500; ++i) vresourceSetElementCharacter(letters, i, static_cast<int>(32 + i % 200));
  vresource blocks = vresourceCreateArray(root, tag("Blocks"), vresOPAQUE, 60);
  for (uint32_t i = 0; i < 60; ++i) {
    std::string bytes = text(i * 5, i);
    vresourceSetElementOpaque(blocks, i, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  vresource records = vresourceCreateArray(root, tag("Records"), vresDICTIONARY, 120);
  for (uint32_t i = 0; i < 120; ++i) {
    vresource record = vresourceCreateArrayElement(records, i, vresDICTIONARY);
    vresourceSetInteger(record, tag("Id"), static_cast<int32_t>(i));
    setString(record, tag("Name"), "record " + std::to_string(i));
    if (i % 4 == 0) vresourceSetBoolean(record, tag("Marked"), 1);
  }
}

void longStrings(vresource root) {
  setString(root, tag("Short"), text(900, 1));
  setString(root, tag("Page"), text(3000, 2));
  setString(root, tag("Chapter"), text(6000, 3));
  setString(root, tag("Book"), text(16000, 4));
  std::string bytes(8000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 256);
  vresourceSetOpaque(root, tag("Image"), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void nestedTrees(vresource root) {
  // A chain of dictionaries and arrays 40 deep.
  vresource at = root;
  for (int depth = 0; depth < 40; ++depth) {
    vresourceSetInteger(at, tag("Depth"), depth);
    if (depth % 3 == 2) {
      vresource list = vresourceCreateArray(at, tag("Down"), vresDICTIONARY, 2);
      vresourceSetInteger(vresourceCreateArrayElement(list, 0, vresDICTIONARY), tag("Side"), depth);
      at = vresourceCreateArrayElement(list, 1, vresDICTIONARY);
    } else {
      at = vresourceCreate(at, tag("Down"), vresDICTIONARY);
    }
  }
  // A wide tree: 8 branches of 8 of 6 leaves, shapes shared and not.
  vresource wide = vresourceCreate(root, tag("Wide"), vresDICTIONARY);
  for (int a = 0; a < 8; ++a) {
    vresource branch = vresourceCreate(wide, tag("Branch" + std::to_string(a)), vresDICTIONARY);
    for (int b = 0; b < 8; ++b) {
      vresource twig = vresourceCreate(branch, tag("Twig" + std::to_string(b)), vresDICTIONARY);
      for (int c = 0; c < 6; ++c) setEntry(twig, a * 100 + b * 10 + c);
      vresource grid = vresourceCreateArray(twig, tag("Grid"), vresARRAY, 2);
      vresource row = vresourceCreateArrayElement(grid, 1, vresARRAY);
      vresourceCreateArray(row, nullptr, vresINTEGER, 3);
      vresourceSetElementInteger(row, 2, a * b);
    }
  }
}

void changedAfterFlush(vresource root) {
  largeDictionary(root);
  setString(root, tag("Short"), text(900, 1));
  setString(root, tag("Chapter"), text(6000, 3));
  setString(root, tag("Book"), text(8000, 4));
  vresourceFlushFile(root);
  for (int i = 0; i < 700; i += 3) vresourceRemove(root, tag("Entry" + std::to_string(i)));
  vresourceRemove(root, tag("Chapter"));
  setString(root, tag("Book"), text(2000, 9));
  setString(root, tag("Short"), text(4000, 8));
  for (int i = 700; i < 760; ++i) setEntry(root, i);
  vresource grown = vresourceCreateArray(root, tag("Grown"), vresINTEGER, 10);
  vresourceSetArraySize(grown, 2500);
  vresourceSetElementInteger(grown, 2499, 1);
}

struct Seed {
  const char *file;
  void (*fill)(vresource root);
};

const Seed kSeeds[] = {
    {"large-dictionary.vr", largeDictionary},
    {"large-arrays.vr", largeArrays},
    {"long-strings.vr", longStrings},
    {"nested-trees.vr", nestedTrees},
    {"changed-after-flush.vr", changedAfterFlush},
};

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: chunkseeds <folder>\n");
    return 2;
  }
  vresourceSetDefaultFormat(1);  // the chunk format
  for (const Seed &seed : kSeeds) {
    std::string name = std::string(argv[1]) + "/" + seed.file;
    vfsPath *path = vfsPathCreateFromHost(name.c_str());
    vresource root = vresourceCreateFile(path, 0644);
    seed.fill(root);
    vresourceCloseFile(root);
    vfsPathDestroy(path);
  }
  return 0;
}
