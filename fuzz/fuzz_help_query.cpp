// Keyword queries from arbitrary input, parsed and evaluated.
//
// The input is the query: copied into a writable text ended by a NUL (an
// input byte NUL ends it earlier), parsed with the operator words AND, UND
// and OR, normalised, set on a domain over a small writer-made document
// whose keywords are short words a query is likely to hold, counted, every
// result fetched, found again and released, and the domain destroyed.
//
// Checks:
// - a raise is only one of the parser's bounds (Arg): depth, or terms
//   (keywords, and empty groups, which join the tree as terms too);
// - the tree holds only Keyword, And and Or nodes, no keyword empty or
//   holding a NUL, and after normalisation no node with only a right
//   operand;
// - only closing quotes were changed in the text (into blanks), nothing
//   past its NUL;
// - results are in order, each found at its own index;
// - nothing is left behind: no constraint, domain, set, entry or string.
//
// Seed corpus: fuzz/corpus/help_query/.
//
// fuzz-links: nembra_helpdoc mkhelpdoc_writer
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/help_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "helpdoc/vhelpquery.h"
#include "runtime/vfspath.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace {

using fuzzpixmap::check;

const char kDocument[] = R"(@document Query Fuzz
@topic 1 - Printing
@keywords printer; p; a b; fonts
@topic 2 - Fonts
@keywords fonts; f
@topic 2 - Colours
@keywords colours; c; printer
@topic 1 - Paper
@keywords p; printer; fonts; colours
@topic 1 - Last
@keywords printer; z
)";

helpdocDocument *document;

void putWords(vresource dict, const char *tag, std::initializer_list<const char *> words) {
  vresource array = vresourceCreateArray(dict, vnameInternLiteral(tag), vresSTRING, uint32_t(words.size()));
  uint32_t i = 0;
  for (const char *word : words) vresourceSetElementString(array, i++, word, uint32_t(std::strlen(word)));
}

void start() {
  fuzzhelp::start("fuzzhelpquery");
  vresource own = vresourceCreateScratch();
  vresource dict = vresourceCreate(own, vnameInternLiteral("Search Keywords"), vresDICTIONARY);
  putWords(dict, "AND", {"AND", "UND"});
  putWords(dict, "OR", {"OR"});
  vapplicationSetResourceFile(vapplicationGetCurrent(), own);

  std::string path = "/tmp/nembra-fuzz-help-query-" + std::to_string(getpid()) + ".vhd";
  std::string error;
  check(mkhelpdoc::buildText(kDocument, "query.txt", path, vresourceFORMAT_CHUNK, &error));
  vfsPathGuard file(vfsPathCreateFromHost(path.c_str()));
  vresource root = vresourceOpenFile(file.get(), vfsOPEN_READ_ONLY);
  std::remove(path.c_str());  // stays readable while open
  document = helpdocOpen(root);
  helpdocLoadNodes(document);
  check(document->nodeCount == 5);
  // The operator words are read on the first parse and kept.
  char blank[] = " ";
  check(hqueryParse(blank) == nullptr);
}

void checkTree(const hdomainConstraint *node, bool normalised) {
  if (!node) return;
  check(node->type == hdomainKEYWORD || node->type == hdomainAND || node->type == hdomainOR);
  if (node->type == hdomainKEYWORD) {
    check(node->left.keyword && vstrLength(node->left.keyword) > 0);
    check(std::strlen(node->left.keyword) == vstrLength(node->left.keyword));
    return;
  }
  if (normalised) check(node->left.node || !node->right);
  checkTree(node->left.node, normalised);
  checkTree(node->right, normalised);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    start();
    started = true;
  }
  size_t constraints = hdomainCountConstraints(), domains = hdomainCountDomains(),
         sets = hdomainCountResultSets(), entries = hdomainCountResultEntries(), texts = fuzzhelp::strings();

  // The text with a sentinel past its NUL.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  text.push_back('#');
  std::vector<char> original = text;
  hdomainConstraint *tree = nullptr;
  bool raised = false;
  vexWITH_HANDLING {
    tree = hqueryParse(text.data());
  } vexON_EXCEPTION {
    const char *message = vexGetCurrentException()->message;
    check(vexFindException(&vexArgClass) && message &&
          (std::strcmp(message, "the search query nests groups too deeply") == 0 ||
           std::strcmp(message, "the search query holds too many keywords") == 0 ||
           std::strcmp(message, "the search query holds too many terms") == 0));
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  size_t end = std::strlen(original.data());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == original[i]) continue;
    check(i < end && text[i] == ' ' && (original[i] == '"' || original[i] == '\''));
  }
  if (raised) {
    check(tree == nullptr && hdomainCountConstraints() == constraints && fuzzhelp::strings() == texts);
    return 0;
  }
  checkTree(tree, false);
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocument(domain, document);
  hdomainSetConstraint(domain, tree);
  checkTree(domain->constraint, true);
  int32_t count = hdomainCountResults(domain);
  check(count >= 0 && count <= document->nodeCount);
  int32_t previous = -1;
  for (int32_t i = 0; i < count; i++) {
    hdomainResultEntry *entry = hdomainGetResult(domain, i);
    check(entry && entry->first == i && entry->kind == hdomainNODE && entry->document == document);
    check(entry->node > previous && entry->node < document->nodeCount);
    previous = entry->node;
    check(hdomainFindResult(domain, document, &document->nodes[entry->node]) == i);
    hdomainReleaseResult(domain, entry);
  }
  check(hdomainGetResult(domain, count) == nullptr);
  hdomainDestroy(domain);
  check(hdomainCountConstraints() == constraints && hdomainCountDomains() == domains &&
        hdomainCountResultSets() == sets && hdomainCountResultEntries() == entries && fuzzhelp::strings() == texts);
  return 0;
}
