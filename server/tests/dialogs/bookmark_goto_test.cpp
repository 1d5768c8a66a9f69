// Going to a bookmark: in a client holding the document; in a client that
// lacks it, which opens it from the stored set file (another client's);
// and what never ends the server: a set file gone, a set that does not
// hold the document, a node number past the document's nodes, an index
// outside the used slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/tests/dialogs/bookmark_fixture.h"

namespace {

using namespace bookmarktest;

class BookmarkGoTo : public BookmarkTest {
 protected:
  std::vector<std::string> documentNames(hclientContext *c) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < hclientGetDocumentCount(c); i++) out.push_back(text(hclientGetDocumentName(c, i)));
    return out;
  }
};

TEST_F(BookmarkGoTo, AClientHoldingTheDocumentShowsTheNodeAndRecordsTheTopicLeft) {
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 0);
  addEach(w, {2});
  ASSERT_EQ(browserShowNodeIndex(w, w->document, 3, browserSHOW_RECORD), 1);
  const int beeps = platformTestBeepCount();
  const int history = w->historyCount;
  browserGoToBookmark(w, 0);
  EXPECT_EQ(nodeTitle(w), "Printing");
  EXPECT_EQ(w->historyCount, history + 1);
  EXPECT_EQ(platformTestBeepCount(), beeps);
}

TEST_F(BookmarkGoTo, AnotherClientsDocumentIsOpenedFromTheStoredPathIntoTheCurrentClient) {
  hclientContext *a = client("alpha.vhs");
  addEach(showing(a, 0), {1});
  hclientContext *b = client("beta.vhs");
  browserDialog *w = showing(b, 0);
  ASSERT_EQ(documentNames(b), std::vector<std::string>{"Beta Notes"});
  const int beeps = platformTestBeepCount();
  browserGoToBookmark(w, 0);
  EXPECT_EQ(documentNames(b), (std::vector<std::string>{"Beta Notes", "Alpha Guide"}));
  EXPECT_EQ(nodeTitle(w), "Setup");
  EXPECT_EQ(text(w->document->title), "Alpha Guide");
  EXPECT_EQ(platformTestBeepCount(), beeps);
  // Once added it is found by name: going again adds nothing more.
  browserGoToBookmark(w, 0);
  EXPECT_EQ(hclientGetDocumentCount(b), 2);
}

// Bookmarks that cannot be shown beep and change nothing, and the server
// goes on: the client is still whole and the window shows what it showed.
TEST_F(BookmarkGoTo, WhatCannotBeShownBeepsAndLeavesTheWindowAsItWas) {
  // Slot 0: Setup from alpha.vhs, whose file is then removed; slot 1: a
  // document the stored set does not hold; slot 2: a node number past the
  // guide's four nodes.
  {
    write("@set Gone\n@entry document path " + here("alpha.vhd") + "\n", "gone.vhs");
    vresource array = vresourceCreateArray(userDict(), N("Bookmarks"), vresDICTIONARY, 3);
    storeElement(vresourceGetElement(array, 0), "Gone", "Alpha Guide", "gone.vhs", 1);
    storeElement(vresourceGetElement(array, 1), "Elsewhere", "Gamma Book", "beta.vhs", 0);
    storeElement(vresourceGetElement(array, 2), "Stale", "Alpha Guide", "alpha.vhs", 99);
    std::filesystem::remove(here("gone.vhs"));
  }
  bookmarkLoad();
  ASSERT_EQ(bookmarkGetCount(), 3);
  hclientContext *b = client("beta.vhs");
  browserDialog *w = showing(b, 0);
  const struct {
    int index;
    int beeps;
    std::vector<std::string> documents;
  } cases[] = {
      {0, 1, {"Beta Notes"}},                  // the set file is gone
      {1, 1, {"Beta Notes"}},                  // the set holds no such document
      {2, 0, {"Beta Notes", "Alpha Guide"}},  // added, but the node is not there: nothing shown
      {-1, 1, {"Beta Notes", "Alpha Guide"}},
      {3, 1, {"Beta Notes", "Alpha Guide"}},  // past the used slots
      {10, 1, {"Beta Notes", "Alpha Guide"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    const int beeps = platformTestBeepCount();
    browserGoToBookmark(w, c.index);
    EXPECT_EQ(platformTestBeepCount(), beeps + c.beeps);
    EXPECT_EQ(nodeTitle(w), "Welcome");
    EXPECT_EQ(text(w->document->title), "Beta Notes");
    EXPECT_EQ(documentNames(b), c.documents);
  }
}

}  // namespace
