// The dialogs installed as the server installs them: a browser window's
// own commands reach the bookmarks, the Preferences dialog, the table of
// contents and Search, and its closing closes what it owns.
#include "server/dialogs/dialogs.h"

#include <vector>

#include "server/client/hclient.h"
#include "server/dialogs/hsearch.h"
#include "server/dialogs/pref.h"
#include "server/dialogs/toc.h"
#include "server/tests/dialogs/bookmark_fixture.h"

namespace {

using bookmarktest::BookmarkTest;
using bookmarktest::text;
using servertest::N;

class InstalledDialogs : public BookmarkTest {
 protected:
  void SetUp() override {
    BookmarkTest::SetUp();
    helpsrvInstallDialogs();
  }
  void TearDown() override {
    prefShutdown();
    tocShutdown();
    BookmarkTest::TearDown();
  }
  static int issue(browserDialog *w, const char *command) {
    return vobjectIssueCommand(browserObjectOf(w), N(command), nullptr);
  }
  static bool open(vdialog *d) { return d && vwindowIsOpen(&d->window); }
};

TEST_F(InstalledDialogs, TheWindowsCommandsReachEveryDialogAndItsCloseClosesThem) {
  hclientContext *c = client("alpha.vhs");
  browserDialog *w = showing(c, 1);
  const browserHooks *hooks = browserGetHooks();
  ASSERT_NE(hooks, nullptr);
  EXPECT_NE(hooks->bookmarkAdd, nullptr);
  EXPECT_NE(hooks->preferencesGet, nullptr);
  EXPECT_NE(hooks->tocShow, nullptr);
  EXPECT_NE(hooks->searchShow, nullptr);

  issue(w, "Add Bookmark");
  dialogtest::settle();
  ASSERT_EQ(bookmarkGetCount(), 1);
  EXPECT_EQ(text(bookmarkGetEntry(0)->entryName), "Setup");

  issue(w, "Edit Bookmarks");
  dialogtest::settle();
  EXPECT_TRUE(open(bookmarkGetEditor()));
  EXPECT_EQ(bookmarkGetEditorOwner(), w);

  issue(w, "Preferences");
  dialogtest::settle();
  EXPECT_TRUE(open(prefGetDialog()));

  issue(w, "Table Of Contents");
  dialogtest::settle();
  ASSERT_NE(tocGetDialog(), nullptr);
  EXPECT_TRUE(open(reinterpret_cast<vdialog *>(tocGetDialog())));

  issue(w, "Search");
  dialogtest::settle();
  EXPECT_TRUE(open(hsearchGetDialog()));
  EXPECT_EQ(hsearchGetDialogOwner(), w);

  // The window's closing takes its editor, Search and contents with it;
  // the Preferences dialog belongs to no window and stays.
  vwindowClose(browserWindowOf(w));
  dialogtest::settle();
  EXPECT_FALSE(open(bookmarkGetEditor()));
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_EQ(tocGetDialog(), nullptr);
  EXPECT_TRUE(open(prefGetDialog()));
}

// Documents close when a client's set is replaced or the client ends. Every
// window that read one (shown, or in its history) closes first; Search over
// one closes and the contents forget them, whichever window owns them; a
// window that never showed one stays. Painting afterwards reads no closed
// document.
TEST_F(InstalledDialogs, ClosingDocumentsTakeTheWindowsAndDialogsThatReadThemAlong) {
  auto replace = [](hclientContext *c, const char *set) {
    vfsPathGuard path(vfsPathCreateFromHost(bookmarktest::here(set).c_str()));
    hclientSetDocSetPath(c, path.get());
  };
  auto listed = [](browserDialog *window) {
    browserWindowIterator iterator;
    browserIterateWindows(&iterator);
    while (browserNextWindow(&iterator))
      if (iterator.current == window) return true;
    return false;
  };
  // A client's own windows: the one showing its document closes with its
  // contents and Search; the one that never showed anything stays.
  hclientContext *a = client("alpha.vhs");
  browserDialog *shows = showing(a, 1);
  browserDialog *blank = hclientGetWindow(a, 7);
  issue(shows, "Table Of Contents");
  issue(shows, "Search");
  dialogtest::settle();
  ASSERT_NE(tocGetDialog(), nullptr);
  ASSERT_NE(hsearchGetDialog(), nullptr);
  replace(a, "beta.vhs");
  dialogtest::settle();
  EXPECT_FALSE(listed(shows));
  EXPECT_EQ(tocGetDialog(), nullptr);
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_TRUE(listed(blank));
  ASSERT_EQ(a->windowCount, 1);
  EXPECT_EQ(a->windows[0], blank);

  // Dialogs owned by a window that showed none of the documents: Search
  // closes, the contents stay empty.
  const browserHooks *hooks = browserGetHooks();
  ASSERT_NE(hooks, nullptr);
  hooks->tocShow(a, blank);
  helpdocDocument *documents[] = {hclientGetDocument(a, 0)};
  hsearchShowDialog(blank, a, documents, 1);
  dialogtest::settle();
  ASSERT_NE(tocGetDialog(), nullptr);
  ASSERT_NE(tocGetDialog()->domain, nullptr);
  ASSERT_NE(hsearchGetDialog(), nullptr);
  replace(a, "alpha.vhs");
  dialogtest::settle();
  ASSERT_NE(tocGetDialog(), nullptr);
  EXPECT_EQ(tocGetDialog()->domain, nullptr);
  EXPECT_EQ(tocGetDialog()->client, nullptr);
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_TRUE(listed(blank));

  // The shared window serves whoever asked last: one client's topic left in
  // its history closes it when that client ends.
  hclientContext *b = client("alpha.vhs"), *c = client("beta.vhs");
  browserDialog *shared = hclientGetWindow(b, -1);
  ASSERT_EQ(browserShowNodeIndex(shared, hclientGetDocument(b, 0), 0, browserSHOW_RECORD), 1);
  ASSERT_EQ(hclientGetWindow(c, -1), shared);
  ASSERT_EQ(browserShowNodeIndex(shared, hclientGetDocument(c, 0), 0, browserSHOW_RECORD), 1);
  dialogtest::settle();
  hclientDestroy(b);
  dialogtest::settle();
  EXPECT_EQ(hclientGetSharedWindow(), nullptr);
  EXPECT_FALSE(listed(shared));
  // One that never showed the ending client's topics stays, though that
  // client asked for it before the one it serves now.
  hclientContext *d = client("alpha.vhs");
  browserDialog *again = hclientGetWindow(d, -1);
  ASSERT_EQ(hclientGetWindow(c, -1), again);
  ASSERT_EQ(browserShowNodeIndex(again, hclientGetDocument(c, 0), 0, browserSHOW_RECORD), 1);
  hclientDestroy(d);
  dialogtest::settle();
  EXPECT_EQ(hclientGetSharedWindow(), again);
  EXPECT_TRUE(listed(again));
}

}  // namespace
