// The dialogs installed as the server installs them: a browser window's
// own commands reach the bookmarks, the Preferences dialog, the table of
// contents and Search, and its closing closes what it owns.
#include "server/dialogs/dialogs.h"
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

}  // namespace
