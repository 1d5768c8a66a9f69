// What the user did outlives a crash: a bookmark added and a Preferences
// OK reach the user file as they are made, so that a server killed
// (SIGKILL) right after them has both at its next start.
#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

class Kept : public ProcessTest {
 protected:
  // Sends the keys in turn to the server, then waits until it is idle.
  static void keys(Server &server, const Lines &names) {
    for (const std::string &name : names) EXPECT_EQ(server.control().ask("key " + name), Lines{"ok"}) << name;
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  }
  // The server's dictionary of the user file on disk, read into `read`
  // (which the caller closes); 0 when there is none.
  vresource serverDictionary(vresource *file) {
    vfsPathGuard path(vfsPathCreateFromHost((home() + "/vnembrausr1.vr").c_str()));
    *file = 0;
    if (!vexSucceeds([&] { *file = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY); })) return 0;
    vresource applications = 0, mine = 0;
    if (!vresourceTestGet(*file, helptest::N("ApplicationPreferences"), &applications) ||
        !vresourceTestGet(applications, helptest::N("vmarlok"), &mine))
      return 0;
    return mine;
  }
};

// The menus by keys: F10 makes the menu bar active, Right moves to the
// next menu, Down opens it and moves down its items, Return chooses.
const Lines kAddBookmark = {"F10", "Right", "Right", "Right", "Down", "Return"};
const Lines kFirstBookmark = {"F10", "Right", "Right", "Right", "Down", "Down", "Down", "Return"};
const Lines kPreferences = {"F10", "Down", "Down", "Down", "Return"};  // New Window, Open..., Preferences...
// Where the Preferences dialog's OK button lies in its frame.
constexpr int kOkX = 154, kOkY = 333;

TEST_F(Kept, ABookmarkAndAPreferencesOkOutliveAKill) {
  Server &server = startServing();
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(keyword(session, 1, "one"), 3);
  ASSERT_EQ(titles(shownWindows(server)), Lines{"reader: Intro"}) << server.err();
  keys(server, {"Alt+Right"});  // the next topic
  ASSERT_EQ(titles(shownWindows(server)), Lines{"reader: App"});
  keys(server, kAddBookmark);
  keys(server, kPreferences);
  Lines shown = shownWindows(server);
  ASSERT_EQ(titles(shown), (Lines{"Help Preferences", "reader: App"}));
  Frame dialog = frameOf(shown[0]);
  EXPECT_EQ(server.control().ask("click " + std::to_string(dialog.x + kOkX) + " " + std::to_string(dialog.y + kOkY)),
            Lines{"ok"});
  ASSERT_EQ(titles(shownWindows(server)), Lines{"reader: App"}) << "OK closes the dialog";

  helptest::listenToSession(session);
  server.kill9();
  ASSERT_TRUE(waitUntil([] { return vhelpclientCurrentSession() == nullptr; }));

  // Both in the user file on disk: the bookmark, and the five keys OK
  // stores.
  vresource file = 0;
  vresource mine = serverDictionary(&file);
  ASSERT_NE(mine, 0u) << "no dictionary of the server in the user file";
  vresource bookmarks = 0;
  ASSERT_TRUE(vresourceTestGet(mine, helptest::N("Bookmarks"), &bookmarks));
  ASSERT_EQ(vresourceCount(bookmarks), 1u);
  vstr *name = nullptr;
  vresourceTestGetString(vresourceGetElement(bookmarks, 0), helptest::N("Entry Name"), &name);
  EXPECT_EQ(name ? std::string(name, vstrLength(name)) : "(none)", "App");
  vstrDestroy(name);
  for (const char *key : {"Link Underline", "Popup Underline", "Click Count", "Link Color", "Popup Color"}) {
    vresource value = 0;
    EXPECT_TRUE(vresourceTestGet(mine, helptest::N(key), &value)) << key;
  }
  vresourceCloseFile(file);

  // The next start reads them: the bookmark's menu item shows its topic.
  std::filesystem::remove(reference());  // the killed server's
  Server &next = startServing();
  session = openSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(keyword(session, 1, "one"), 3);
  ASSERT_EQ(titles(shownWindows(next)), Lines{"reader: Intro"}) << next.err();
  keys(next, kFirstBookmark);
  EXPECT_EQ(titles(shownWindows(next)), Lines{"reader: App"});
}

}  // namespace
