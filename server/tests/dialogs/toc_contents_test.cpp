// The table of contents' lists: every topic of the client's documents
// numbered by its place in the topic tree, in result order; deep nodes
// keep 26 levels; the documents sorted by name; the documents and the
// window's topic selected when shown, found by entry name (a document
// entered under a name other than its title included); a documents'
// choice that limits or empties the topics and the open commands' states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "server/tests/dialogs/toc_fixture.h"

namespace {

using namespace toctest;
using Rows = std::vector<std::string>;

class TocContents : public TocTest {};

TEST_F(TocContents, TopicsAreNumberedByTheirPlaceInTheTree) {
  hclientContext *c = standard();
  indexDialog *d = show(c, showing(c, 1, 0, 2));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Intro", "1.1  Setup", "1.2  Printing", "2  Reference", "1  Welcome"}));
  EXPECT_EQ(rows(d->docSets), (Rows{"Alpha Guide", "Beta Notes"}));
  EXPECT_EQ(selected(d->docSets), (Rows{"Alpha Guide", "Beta Notes"}));
  EXPECT_EQ(selected(d->entryList), (Rows{"1.2  Printing"}));
  EXPECT_EQ(state(d, "Open Topic"), "Enabled");
  EXPECT_EQ(state(d, "Open Topic in New Window"), "Enabled");
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(&d->dialog)));
}

// A domain that answers no entry for a topic within its count: filling
// the topics raises, and every entry taken before is let go.
TEST_F(TocContents, ADomainAnsweringNoEntryRaises) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 2);
  hdomainTestNoEntryAt(3);
  auto [cls, message] = raisedWithMessage([&] { tocShow(c, w); });
  hdomainTestNoEntryAt(-1);
  EXPECT_EQ(cls, &vexValueNullValueClass);
  EXPECT_EQ(message, "NULL entry from help domain.\n");
  EXPECT_EQ(hdomainCountResultEntries(), 0u);
}

TEST_F(TocContents, DocumentsAreSortedByEntryName) {
  hclientContext *c = client({{"Zulu", write(kBeta, "beta")}, {"Mike", write(kAlpha, "alpha")},
                              {"alpha", write(kBeta, "beta2")}});
  indexDialog *d = show(c, showing(c, 1, 0, 0));
  // The list's text order, which does not tell case apart.
  EXPECT_EQ(rows(d->docSets), (Rows{"alpha", "Mike", "Zulu"}));
  // Topics stay in document order, whatever the names' order.
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Welcome", "1  Intro", "1.1  Setup", "1.2  Printing", "2  Reference",
                                      "1  Welcome"}));
}

// A chain of nodes `depth` deep under the second top-level node; at level
// L the chain's node follows L % 3 leaf siblings, so its position is
// L % 3 + 1.
std::string deepSource(int depth) {
  std::string s = "@document Deep\n@topic 1 first First\nx\n@topic 1 top Top\nx\n";
  for (int level = 2; level <= depth; ++level) {
    for (int leaf = 0; leaf < level % 3; ++leaf)
      s += "@topic " + std::to_string(level) + " leaf" + std::to_string(level) + "_" + std::to_string(leaf) +
           " Leaf\nx\n";
    s += "@topic " + std::to_string(level) + " chain" + std::to_string(level) + " Level" + std::to_string(level) +
         "\nx\n";
  }
  return s;
}

std::string expectedNumber(int depth) {
  // The top-level position, then the deepest levels, at most 26 in all.
  std::string s = "2";
  const int first = depth - 24 > 2 ? depth - 24 : 2;
  for (int level = first; level <= depth; ++level) s += "." + std::to_string(level % 3 + 1);
  return s;
}

TEST_F(TocContents, DeepNodesKeepTheTopLevelAndTheDeepestLevels) {
  struct Case {
    int depth;
    int numbers;
  };
  for (Case k : {Case{25, 25}, Case{26, 26}, Case{27, 26}, Case{30, 26}}) {
    SCOPED_TRACE(k.depth);
    hclientContext *c = client({{"Deep", write(deepSource(k.depth), "deep" + std::to_string(k.depth))}});
    helpdocDocument *doc = hclientGetDocument(c, 0);
    helpdocLoadNodes(doc);
    const helpdocNode *deepest = &doc->nodes[doc->nodeCount - 1];
    char buffer[tocTEXT_LIMIT];
    tocSectionNumber(doc, deepest, buffer, sizeof buffer);
    std::string number = buffer;
    EXPECT_EQ(number, expectedNumber(k.depth));
    EXPECT_EQ(std::count(number.begin(), number.end(), '.') + 1, k.numbers);
    // The dialog's row shows the same number.
    indexDialog *d = show(c, showing(c, 1, 0, doc->nodeCount - 1));
    EXPECT_EQ(selected(d->entryList), (Rows{number + "  Level" + std::to_string(k.depth)}));
    hclientDestroy(c);
    dialogtest::settle();
  }
}

TEST_F(TocContents, SectionNumbersOfOddNodes) {
  hclientContext *c = standard();
  helpdocDocument *doc = hclientGetDocument(c, 0);
  helpdocLoadNodes(doc);
  char buffer[8];
  EXPECT_EQ(tocSectionNumber(doc, nullptr, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "***");
  // A buffer too small keeps what fits.
  char small[3];
  tocSectionNumber(doc, &doc->nodes[1], small, sizeof small);
  EXPECT_STREQ(small, "1.");
  EXPECT_EQ(tocNodePosition(doc, &doc->nodes[3]), 2);
  EXPECT_EQ(tocNodePosition(doc, &doc->nodes[2]), 2);
  EXPECT_EQ(tocNodePosition(doc, &doc->nodes[0]), 1);
}

TEST_F(TocContents, ADamagedTreeThatLoopsStillEndsItsNumber) {
  hclientContext *c = standard();
  helpdocDocument *doc = hclientGetDocument(c, 0);
  helpdocLoadNodes(doc);
  // Setup and Printing each other's parent, Printing its own sibling.
  helpdocNode saved[4];
  std::copy(doc->nodes, doc->nodes + 4, saved);
  doc->nodes[1].parent = 2;
  doc->nodes[2].parent = 1;
  doc->nodes[2].nextSibling = 2;
  char buffer[tocTEXT_LIMIT];
  EXPECT_GT(tocSectionNumber(doc, &doc->nodes[1], buffer, sizeof buffer), 0);
  EXPECT_EQ(tocNodePosition(doc, &doc->nodes[2]), 1);
  std::copy(saved, saved + 4, doc->nodes);
}

TEST_F(TocContents, ADocumentEnteredUnderAnotherNameIsReselectedByThatName) {
  // "Alpha Guide" entered as "Zeta Manual": its title would best match no
  // row or the wrong one.
  hclientContext *c = client({{"Alpha Guide Notes", write(kBeta, "beta")}, {"Zeta Manual", write(kAlpha, "alpha")}});
  browserDialog *w = showing(c, 1, 1, 3);
  indexDialog *d = show(c, w);
  EXPECT_EQ(selected(d->docSets), (Rows{"Alpha Guide Notes", "Zeta Manual"}));
  // Only Zeta Manual chosen: the topics are Alpha's alone.
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(selected(d->docSets), (Rows{"Zeta Manual"}));
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Intro", "1.1  Setup", "1.2  Printing", "2  Reference"}));
  // Shown again for the same window: the same choice, the window's topic.
  EXPECT_EQ(show(c, w), d);
  EXPECT_EQ(selected(d->docSets), (Rows{"Zeta Manual"}));
  EXPECT_EQ(selected(d->entryList), (Rows{"2  Reference"}));
}

TEST_F(TocContents, AWindowTopicOutsideTheChosenDocumentsSelectsNoTopic) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 1, 0);
  indexDialog *d = show(c, w);
  clickRow(d, d->docSets, 0);  // Alpha Guide only
  EXPECT_EQ(show(c, w), d);    // the window shows Beta's Welcome
  EXPECT_EQ(selected(d->entryList), Rows{});
  EXPECT_EQ(state(d, "Open Topic"), "Disabled");
  EXPECT_EQ(state(d, "Open Topic in New Window"), "Disabled");
}

TEST_F(TocContents, UnchoosingEveryDocumentEmptiesTheTopicsAndDisablesOpening) {
  hclientContext *c = standard();
  indexDialog *d = show(c, showing(c, 1, 0, 0));
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Welcome"}));
  EXPECT_EQ(selected(d->entryList), Rows{});
  EXPECT_EQ(state(d, "Open Topic"), "Disabled");
  // Control with the click takes the one chosen document away.
  platformTestKey(VK_CONTROL, true);
  clickRow(d, d->docSets, 1);
  platformTestKey(VK_CONTROL, false);
  dialogtest::settle();
  EXPECT_EQ(selected(d->docSets), Rows{});
  EXPECT_EQ(rows(d->entryList), Rows{});
  EXPECT_EQ(d->domain, nullptr);
  EXPECT_EQ(state(d, "Open Topic"), "Disabled");
  EXPECT_EQ(state(d, "Open Topic in New Window"), "Disabled");
  // Opening does nothing then.
  browserDialog *owner = d->owner;
  EXPECT_EQ(issue(d, "Open Topic"), 1);
  EXPECT_EQ(nodeTitle(owner), "Intro");
}

// A long list of topics scrolled to its end, then limited to a document
// of one topic: the topic shows at the top, where it can be reached (the
// old offset once hid it, with no thumb to scroll back).
TEST_F(TocContents, TopicsLimitedToFewerAreShownFromTheTop) {
  std::string many = "@document Alpha Guide\n";
  for (int i = 0; i < 73; ++i) many += "@topic 1 t" + std::to_string(i) + " Topic " + std::to_string(i) + "\nx\n";
  hclientContext *c = client({{"Alpha Guide", write(many, "many")}, {"Beta Notes", write(kBeta, "beta")}});
  indexDialog *d = show(c, showing(c, 1, 0, 72));
  ASSERT_GT(d->entryList->scrollY, 0) << "the window's topic, the last, scrolled into sight";
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Welcome"}));
  EXPECT_EQ(d->entryList->scrollY, 0);
  EXPECT_EQ(d->entryList->firstRow, 0);
}

TEST_F(TocContents, ChoosingATopicEnablesOpening) {
  hclientContext *c = standard();
  indexDialog *d = show(c, showing(c, 1, 0, 0));
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(state(d, "Open Topic"), "Disabled");
  clickRow(d, d->entryList, 0);
  EXPECT_EQ(selected(d->entryList), (Rows{"1  Welcome"}));
  EXPECT_EQ(state(d, "Open Topic"), "Enabled");
  EXPECT_EQ(state(d, "Open Topic in New Window"), "Enabled");
}

}  // namespace
