// The browser commands that reach beyond the window: the client's
// operations (new window, contents, search, bookmarks), the hook table
// (bookmark menu and editor, Preferences; empty entries do nothing), and
// Copy, which the Help View performs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard_testing.h"
#include "server/tests/browser/browser_fixture.h"

namespace {

using namespace browsertest;

// Checks that browser commands end up in the right callback, using one shared log. The class built
// here overrides five client operations, and the hook table fills five hooks; each of them appends
// a short phrase to the log. A test clears the log, issues a command and compares what was logged,
// so clearing before each step is what ties an entry to its cause. The Copy test uses neither and
// reads the clipboard instead.
std::vector<std::string> &heard() {
  static auto *log = new std::vector<std::string>;
  return *log;
}

vclass *commandsClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, browserGetDialogClass(), browserDialogRECORD_SIZE, sizeof(browserDialog), "browserCommandsDialog",
      vclassSlot(browserSLOT_NEW_WINDOW, [](browserDialog *) { heard().push_back("new window"); }),
      vclassSlot(browserSLOT_TABLE_OF_CONTENTS, [](browserDialog *) { heard().push_back("contents"); }),
      vclassSlot(browserSLOT_SEARCH, [](browserDialog *) { heard().push_back("search"); }),
      vclassSlot(browserSLOT_ADD_BOOKMARK, [](browserDialog *) { heard().push_back("add bookmark"); }),
      vclassSlot(browserSLOT_GO_TO_BOOKMARK,
                 [](browserDialog *, int i) { heard().push_back("go to bookmark " + std::to_string(i)); }));
}

// Returned by reference so that a test can put a dialog in and teardown can take it out. While it
// is null, the preferences hook still logs but hands back null.
vdialog *&preferences() {
  static vdialog *dialog = nullptr;
  return dialog;
}

browserHooks recordingHooks() {
  browserHooks h = {};
  h.bookmarkInitMenu = [](vmenu *menu) {
    heard().push_back("init menu of " + std::to_string(vmenuGetItemCount(menu)));
  };
  h.bookmarkFillMenu = [](browserDialog *) { heard().push_back("fill menu"); };
  h.bookmarkShowEditor = [](browserDialog *) { heard().push_back("editor"); };
  h.bookmarkEditorWindowClosed = [](browserDialog *) { heard().push_back("editor owner closed"); };
  h.preferencesGet = []() -> vdialog * {
    heard().push_back("preferences");
    return preferences();
  };
  return h;
}

class BrowserCommands : public BrowserTest {
 protected:
  // The hooks come off first: the test's table is a local that is already gone, and the base
  // teardown still destroys windows. The exchange leaves null behind, so the next test doesn't
  // find a destroyed dialog.
  void TearDown() override {
    browserSetHooks(nullptr);
    if (preferences()) vdialogDestroy(std::exchange(preferences(), nullptr));
    BrowserTest::TearDown();
  }
  browserDialog *commandsWindow(helpdocDocument *d) {
    browserDialog *w = browserCreateOfClass(commandsClass());
    // Listed before anything is shown, so the fixture destroys the window if it is still live at
    // the end.
    windows.push_back(w);
    browserShowNodeIndex(w, d, 0, browserSHOW_RECORD);
    dialogtest::settle();
    return w;
  }
};

TEST_F(BrowserCommands, CommandsReachTheClientsOperationsAndTheHooks) {
  helpdocDocument *d = alpha();
  browserSetHooks(nullptr);
  // With the table empty every command still answers and does nothing more.
  browserDialog *bare = commandsWindow(d);
  heard().clear();
  for (const char *command : {"Edit Bookmarks", "Preferences"}) EXPECT_EQ(issue(bare, command), 1) << command;
  EXPECT_TRUE(heard().empty());

  browserHooks hooks = recordingHooks();
  browserSetHooks(&hooks);
  preferences() = dialogtest::newDialog(120, 80);
  heard().clear();
  // Created only after the hooks are set and the log cleared, because showing the node is what
  // calls the two menu hooks.
  browserDialog *w = commandsWindow(d);
  // Loading prepares and fills the bookmark menu (its three fixed items).
  EXPECT_EQ(heard(), (std::vector<std::string>{"init menu of 3", "fill menu"}));

  const struct {
    const char *command;
    const char *reached;
  } cases[] = {
      {"Table Of Contents", "contents"}, {"New Window", "new window"}, {"Add Bookmark", "add bookmark"},
      {"Edit Bookmarks", "editor"},      {"Search", "search"},         {"Preferences", "preferences"},
  };
  for (const auto &c : cases) {
    heard().clear();
    EXPECT_EQ(issue(w, c.command), 1) << c.command;
    // Comparing the whole log also proves that no second operation or hook ran.
    EXPECT_EQ(heard(), std::vector<std::string>{c.reached}) << c.command;
  }
  // Preferences: placed beside the window and shown.
  EXPECT_TRUE(vwindowIsOpen(&preferences()->window));
  // Called directly, with the log still holding "preferences" from the last case, hence the look
  // at the last entry only.
  browserGoToBookmark(w, 4);
  EXPECT_EQ(heard().back(), "go to bookmark 4");

  heard().clear();
  vwindowClose(browserWindowOf(w));
  EXPECT_EQ(heard(), std::vector<std::string>{"editor owner closed"});
  dialogtest::settle();
}

TEST_F(BrowserCommands, CopyPutsTheSelectedTextOnTheClipboard) {
  helpdocDocument *d = alpha();
  // Node 3 is Reference. In its text "Every " fills offsets 0 to 5, so the range 6 to 12, end
  // excluded, is "option".
  browserDialog *w = showing(d, 3);
  vtextview *v = &w->helpView->view;
  // "Every option there is."
  vtextSetSelectionRange(v->text, v->selection, 6, 12);
  dialogtest::settle();
  EXPECT_EQ(issue(w, "Copy"), 1);
  dialogtest::settle();
  std::string bytes;
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &bytes));
  // CF_TEXT ends at a null byte, so the comparison stops there and ignores anything after it.
  EXPECT_EQ(std::string(bytes.c_str()), "option");
}

}  // namespace
