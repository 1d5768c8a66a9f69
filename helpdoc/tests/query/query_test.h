// Helpers of the help search tests: documents written by the writer from a
// list of each node's keywords and kept open for the test, trees written
// out as text, the application's own "Search Keywords", and the records
// the search modules hand out, to compare before and after.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "helpdoc/vhelpdomain.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "helpdoc/vhelpquery.h"
#include "window/app/vapp.h"

namespace querytest {

using namespace helpdoctest;

// Node i of a document carries the keywords of element i.
using NodeKeywords = std::vector<std::vector<std::string>>;

inline std::string source(const std::string &title, const NodeKeywords &nodes) {
  std::string text = "@document " + title + "\n";
  for (size_t i = 0; i < nodes.size(); i++) {
    text += "@topic 1 - Node " + std::to_string(i) + "\n";
    if (nodes[i].empty()) continue;
    text += "@keywords ";
    for (size_t k = 0; k < nodes[i].size(); k++) text += (k ? "; " : "") + nodes[i][k];
    text += "\n";
  }
  return text;
}

// Everything the search modules hand out.
struct SearchLive {
  size_t constraints = hdomainCountConstraints(), domains = hdomainCountDomains(), sets = hdomainCountResultSets(),
         entries = hdomainCountResultEntries();
  bool operator==(const SearchLive &) const = default;
};

inline void PrintTo(const SearchLive &live, std::ostream *out) {
  *out << "constraints " << live.constraints << " domains " << live.domains << " sets " << live.sets << " entries "
       << live.entries;
}

// A tree as text: a keyword as itself, And(l, r), Or(l, r), Not(x), none,
// Type7(...) for other types.
inline std::string show(const hdomainConstraint *node) {
  if (!node) return "none";
  switch (node->type) {
    case hdomainKEYWORD:
      return node->left.keyword ? std::string(node->left.keyword, vstrLength(node->left.keyword)) : "(no text)";
    case hdomainNOT:
      return "Not(" + show(node->left.node) + ")";
    case hdomainAND:
      return "And(" + show(node->left.node) + ", " + show(node->right) + ")";
    case hdomainOR:
      return "Or(" + show(node->left.node) + ", " + show(node->right) + ")";
    default:
      return "Type" + std::to_string(node->type);
  }
}

inline hdomainConstraint *K(const char *keyword) { return hdomainCreateKeywordConstraint(vscribeString(keyword)); }
inline hdomainConstraint *And(hdomainConstraint *l, hdomainConstraint *r) { return hdomainCreateAndConstraint(l, r); }
inline hdomainConstraint *Or(hdomainConstraint *l, hdomainConstraint *r) { return hdomainCreateOrConstraint(l, r); }
inline hdomainConstraint *Not(hdomainConstraint *x) {
  hdomainConstraint *node = hdomainCreateConstraint(hdomainNOT);
  node->left.node = x;
  return node;
}

// The application started, documents written and opened on request, all
// closed at the end.
class SearchTest : public HelpdocTest {
 protected:
  void TearDown() override {
    closeAll();
    HelpdocTest::TearDown();
  }

  void closeAll() {
    for (helpdocDocument *document : documents) helpdocClose(document);
    documents.clear();
    files.clear();
  }

  // A document of those nodes, its nodes loaded. With `empty`, its node
  // count is set to 0 in the file after writing (the writer wants a topic).
  helpdocDocument *open(const NodeKeywords &nodes, bool empty = false) {
    std::string path = "doc" + std::to_string(files.size()) + ".vhd";
    write(source("Doc " + std::to_string(files.size()), nodes), path);
    files.push_back(std::make_unique<Opened>(path, empty ? vfsOPEN_READ_WRITE : vfsOPEN_READ_ONLY));
    if (empty) vresourceSetInteger(vresourceGet(files.back()->root, N("NodeBlock")), N("Count"), 0);
    helpdocDocument *document = helpdocOpen(files.back()->root);
    documents.push_back(document);
    helpdocLoadNodes(document);
    return document;
  }

  // The application's own resource file with these operator words (or
  // without "Search Keywords" when `withKeywords` is false).
  void setOperatorWords(const std::vector<std::string> &andWords, const std::vector<std::string> &orWords,
                        bool withKeywords = true) {
    vresource own = vresourceCreateScratch();
    if (withKeywords) {
      vresource dict = vresourceCreate(own, N("Search Keywords"), vresDICTIONARY);
      putStrings(dict, "AND", andWords);
      putStrings(dict, "OR", orWords);
    }
    vapplicationSetResourceFile(vapplicationGetCurrent(), own);
  }

  std::vector<std::unique_ptr<Opened>> files;
  std::vector<helpdocDocument *> documents;

 private:
  static void putStrings(vresource dict, const char *tag, const std::vector<std::string> &words) {
    vresource array = vresourceCreateArray(dict, N(tag), vresSTRING, uint32_t(words.size()));
    for (uint32_t i = 0; i < words.size(); i++)
      vresourceSetElementString(array, i, words[i].data(), uint32_t(words[i].size()));
  }
};

}  // namespace querytest
