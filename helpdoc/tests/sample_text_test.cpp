// The installed sample set read the way the browser reads it: every
// document of the flattened set opened, every node's text built, every
// link of those texts found under a click and resolved to a topic of its
// document, every keyword's nodes built.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "helpdoc/vhelpdocnode.h"
#include "platform/tests/support/build_paths.h"

namespace {

using namespace helpdoctest;

// The build folder stands in for the installation, and the last argument of setenv replaces a
// value that the environment already has.
class SampleText : public HelpdocTest {
 protected:
  void beforeStart() override { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
};

std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string(); }

// The files are opened and loaded first and the texts walked afterwards, because a link may lead
// to a document that comes later in the set.
TEST_F(SampleText, EveryNodeTextOfTheInstalledSetBuildsAndEveryLinkResolves) {
  Opened file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vmarlok.vhs");
  vguard<helpdsSet, helpdsDestroySet> set(helpdsReadSetResource(file.root));
  vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set.get()));
  ASSERT_GT(flat.get()->count, 0);
  std::vector<vresource> roots;
  std::map<std::string, helpdocDocument *> documents;
  helpdsEntryIterator entries;
  helpdsIterateEntries(&entries, flat.get());
  while (helpdsEntry *entry = helpdsNextEntry(&entries)) {
    ASSERT_EQ(entry->referenceType, helpdsPATH);
    // The roots stay open while their documents are in use and are closed last, after the
    // documents.
    roots.push_back(vresourceOpenFile(entry->value.path, vfsOPEN_READ_ONLY));
    helpdocDocument *document = helpdocOpen(roots.back());
    helpdocLoadNodes(document);
    helpdocLoadContexts(document);
    helpdocLoadKeywords(document);
    // The title is the key because a link to another document names it by title.
    documents[text(document->title)] = document;
  }

  int built = 0, links = 0, keywordNodes = 0;
  for (auto &[title, document] : documents) {
    for (int32_t node = 0; node < document->nodeCount; ++node, ++built) {
      SCOPED_TRACE(title + ", node " + std::to_string(node));
      vhelpdocText *nodeText = helpdocGetNodeText(document, &document->nodes[node]);
      EXPECT_EQ(nodeText->node, &document->nodes[node]);
      for (int32_t i = 0; i < nodeText->linkCount; ++i, ++links) {
        helpdocLink *link = &nodeText->links[i];
        EXPECT_GT(link->length, 0);
        EXPECT_LE(link->offset + link->length, nodeText->text.length);
        // The position just past a link still belongs to it: with offset 10 and length 4, a click
        // at 14 finds the link.
        EXPECT_EQ(helpdocFindLink(nodeText, link->offset + link->length), link);
        helpdocDocument *target = document;
        if (link->linkType == helpdocLINK_DOCUMENT) {
          auto found = documents.find(text(link->document));
          // This must stop the test, as found is dereferenced next.
          ASSERT_NE(found, documents.end()) << text(link->document);
          target = found->second;
        }
        EXPECT_NE(helpdocFindContext(target, link->context), nullptr) << link->context;
      }
      // Each text built is the caller's to destroy, and its links go with it, so this comes after
      // the last use of link.
      helpdocDestroyNodeText(nodeText);
    }
    for (int32_t k = 0; k < document->keywordCount; ++k) {
      int32_t count = 0;
      const int32_t *nodes = helpdocFindKeyword(document, document->keywordRecords[k].name, &count);
      EXPECT_GT(count, 0) << document->keywordRecords[k].name;
      for (int32_t n = 0; n < count; ++n, ++keywordNodes)
        helpdocDestroyNodeText(helpdocGetNodeText(document, &document->nodes[nodes[n]]));
    }
  }
  // These minimums keep the test from passing when the loops had nothing to check.
  EXPECT_GE(built, 10);
  EXPECT_GE(links, 10);
  EXPECT_GE(keywordNodes, 10);
  for (auto &entry : documents) helpdocClose(entry.second);
  for (vresource root : roots) vresourceCloseFile(root);
}

}  // namespace
