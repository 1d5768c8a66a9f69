// Help documents from arbitrary input, through every reader operation.
//
// The first byte picks the road: even, the rest is a resource file of
// either format (written to a scratch file and opened read-only); odd, the
// rest builds a dictionary tree (fuzz/dict_builder.h, extended) over the
// document's vocabulary. Then the document is opened, its nodes, contexts,
// keywords and fonts loaded, every node's children counted and its parent
// chain walked, every context name and keyword looked up and images asked
// for, and the document closed.
//
// Checks:
// - a raise is never Memory (no table allocates from an unchecked count);
// - loaded tables hold together: every link and context points into the
//   nodes, every walk up the parents ends within the node count, keyword
//   lists are sorted without repeats and inside the nodes;
// - nothing is left behind: no document record, string, image or style.
//
// Seed corpus: fuzz/corpus/help_document/ (written by mkhelpdoc_fuzzseeds).
//
// fuzz-links: nembra_helpdoc
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/dict_builder.h"
#include "fuzz/help_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "runtime/vclass.h"
#include "runtime/vpool.h"
#include "text/vtext.h"
#include "window/raster/vimage.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {
    "Type",        "Version",      "Title",       "NodeBlock",     "ContextBlock", "KeywordBlock", "FontBlock",
    "Image",       "Count",        "Titles",      "NodeData",      "NodeTexts",    "Counts",       "Default",
    "vhelpDocument", "Win95",      "pic",         "Text",          "Contexts",     "Keywords",     "Links",
};

size_t instances(vclass *cls) {
  vpool *pool = vclassGetInstancePool(cls);
  return pool ? vpoolCountInUse(pool) : 0;
}

void holdsTogether(helpdocDocument *document) {
  int32_t count = document->nodeCount;
  for (int32_t i = 0; i < count; i++) {
    const helpdocNode &node = document->nodes[i];
    for (int32_t index : {node.parent, node.firstChild, node.nextSibling}) check(index >= -1 && index < count);
    int32_t steps = 0;
    for (int32_t up = node.parent; up >= 0; up = document->nodes[up].parent) check(++steps <= count);
    check(helpdocCountChildren(document, &node) <= count);
  }
  for (int32_t k = 0; document->keywordRecords && k < document->keywordCount; k++) {
    const helpdocKeyword &keyword = document->keywordRecords[k];
    for (int32_t n = 0; n < keyword.nodeCount; n++) {
      check(keyword.nodes[n] >= 0 && keyword.nodes[n] < count);
      if (n > 0) check(keyword.nodes[n - 1] < keyword.nodes[n]);
    }
    int32_t found = 0;
    helpdocFindKeyword(document, keyword.name, &found);
  }
}

void exercise(vresource root) {
  size_t before = fuzzhelp::strings(), images = instances(vimageGetClass()), styles = instances(vtextStyleGetClass());
  helpdocDocument *document = nullptr;
  if (fuzzhelp::refused([&] { document = helpdocOpen(root); })) {
    check(helpdocCountDocuments() == 0);
    return;
  }
  fuzzhelp::refused([&] { helpdocLoadNodes(document); });
  fuzzhelp::refused([&] { helpdocLoadContexts(document); });
  fuzzhelp::refused([&] { helpdocLoadKeywords(document); });
  fuzzhelp::refused([&] { helpdocLoadFonts(document); });
  holdsTogether(document);
  for (const char *word : kWords) {
    helpdocNode *node = helpdocFindContext(document, word);
    if (node) check(node >= document->nodes && node < document->nodes + document->nodeCount);
    fuzzhelp::refused([&] { helpdocFindImage(document, vnameInternLiteral(word)); });
  }
  helpdocClose(document);
  check(helpdocCountDocuments() == 0);
  check(fuzzhelp::strings() == before);
  check(instances(vimageGetClass()) == images);
  check(instances(vtextStyleGetClass()) == styles);
}

void fromFile(const uint8_t *data, size_t size) {
  fuzzhelp::withInputFile("help-document", data, size, [](vfsPath *file) {
    vresource root = 0;
    fuzzhelp::refused([&] { root = vresourceOpenFile(file, vfsOPEN_READ_ONLY); });
    if (root) {
      exercise(root);
      vresourceCloseFile(root);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzzhelp::start("fuzzhelpdocument");
    helpdocRegisterImage(vnameInternLiteral("pic"), vimageCreate(2, 2, 2));
    started = true;
  }
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fromFile(data + 1, size - 1);
  } else {
    fuzzdict::run(data + 1, size - 1, kWords, sizeof kWords / sizeof kWords[0],
                  [](vresource root, vresource) { exercise(root); }, true);
  }
  return 0;
}
