// The Bookmark Editor by scripted input: one editor placed beside the
// window that opened it and following the last window to ask; a drag with
// Drag reorders the table and every window's menu (not the file until the
// next change that saves); Clear removes the chosen rows, on disk at once; a double click
// shows the bookmark in the editor's window; Close Window and the owner's
// closing close and detach it; the bookmarks through a clean exit and the
// next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/support/dialog_golden.h"
#include "runtime/vfsfile.h"
#include "server/tests/dialogs/bookmark_fixture.h"
#include "text/tests/layout_glyphs.h"
#include "window/app/vapp_testing.h"

namespace {

using namespace bookmarktest;

class BookmarkEditor : public BookmarkTest {
 protected:
  // A window of the guide showing Intro with the bookmarks Intro, Setup
  // and Printing, and the editor opened for it, focused.
  browserDialog *withThree() {
    hclientContext *a = client("alpha.vhs");
    browserDialog *w = showing(a, 0);
    addEach(w, {0, 1, 2});
    bookmarkShowEditor(w);
    dialogtest::settle();
    SetFocus(nativetest::hwndOf(&bookmarkGetEditor()->window));
    dialogtest::settle();
    return w;
  }

  // The entry names under "Bookmarks" in the user file on disk.
  std::vector<std::string> namesOnDisk() {
    std::vector<std::string> out;
    vfsPathGuard at(vfsPathCreateFromHost(userFile().c_str()));
    vresource root = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
    vresource applications = 0;
    if (vresourceTestGet(root, N("ApplicationPreferences"), &applications)) {
      for (uint32_t i = 0; i < vresourceCount(applications); ++i) {
        vresource dict = vresourceGetNth(applications, i, nullptr);
        if (vresourceGetType(dict, nullptr) == vresDICTIONARY) {
          std::vector<std::string> names = storedNames(dict);
          out.insert(out.end(), names.begin(), names.end());
        }
      }
    }
    vresourceCloseFile(root);
    return out;
  }
};

// The stored dialog: a list item that reorders rows by dragging and lets
// any number of rows be chosen, and the two buttons the commands need.
TEST_F(BookmarkEditor, TheStoredDialogHoldsEveryItemTheEditorNeeds) {
  // The classes the server has built by the time the editor is made.
  browserGetDialogClass();
  vlistitemGetClass();
  vbuttonGetClass();
  vdialog *d = helpsrvLoadDialog(N("Bookmark Editor"));
  struct Destroy {
    vdialog *d;
    ~Destroy() { vdialogDestroy(d); }
  } destroy{d};
  const struct {
    const char *tag;
    vclass *cls;
  } items[] = {{"listitem", vlistitemGetClass()}, {"Clear", vbuttonGetClass()}, {"Close Window", vbuttonGetClass()}};
  vdialogItemList *list = vdialogGetItemList(d);
  for (const auto &c : items) {
    SCOPED_TRACE(c.tag);
    vdialogItem *found = nullptr;
    for (int i = 0; i < vdialogItemListCount(list); ++i) {
      vdialogItem *item = vdialogItemListItemAt(list, i);
      if (vobjectGetTag(vdialogItemObject(item)) == N(c.tag)) found = item;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(vobjectClassOf(vdialogItemObject(found)), c.cls);
  }
  vdialogItem *item = nullptr;
  for (int i = 0; i < vdialogItemListCount(list); ++i)
    if (vobjectGetTag(vdialogItemObject(vdialogItemListItemAt(list, i))) == N("listitem"))
      item = vdialogItemListItemAt(list, i);
  auto *view = reinterpret_cast<vlistview *>(item);
  EXPECT_TRUE(view->attributes & vlistviewREORDER_ROWS);
  EXPECT_EQ(view->selection->method, vlistFREE_SELECTION);
}

TEST_F(BookmarkEditor, OneEditorPlacedBesideTheWindowFollowsTheLastWindowToAsk) {
  browserDialog *w = withThree();
  vdialog *e = bookmarkGetEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(vwindowIsOpen(&e->window));
  EXPECT_EQ(bookmarkGetEditorOwner(), w);
  EXPECT_EQ(e->window.data, w);
  EXPECT_EQ(editorRows(), (std::vector<std::string>{"Intro", "Setup", "Printing"}));
  // Placed beside the window when it opens: on the screen, and not over a
  // window that leaves room beside it.
  clickItem("Close Window");
  const vrect small = nativetest::R(20, 100, 300, 300);
  vwindowSetRect(browserWindowOf(w), &small);
  bookmarkShowEditor(w);
  dialogtest::settle();
  EXPECT_TRUE(vwindowIsOpen(&e->window));
  const vrect placed = *vwindowGetRect(&e->window);
  const vrect owner = *vwindowGetRect(browserWindowOf(w));
  const vrect screen = *vwindowGetRect(vwindowGetRoot());
  const bool apart = placed.x >= owner.x + owner.width || placed.x + placed.width <= owner.x ||
                     placed.y >= owner.y + owner.height || placed.y + placed.height <= owner.y;
  EXPECT_TRUE(apart) << placed.x << "," << placed.y << " beside " << owner.x << "," << owner.y << " " << owner.width
                     << "x" << owner.height;
  EXPECT_GE(placed.x, screen.x);
  EXPECT_GE(placed.y, screen.y);
  EXPECT_LE(placed.x + placed.width, screen.x + screen.width);
  EXPECT_LE(placed.y + placed.height, screen.y + screen.height);
  // Another window asking takes the same editor, which stays where it is.
  browserDialog *other = showing(hclientOfWindow(w), 3);
  bookmarkShowEditor(other);
  dialogtest::settle();
  EXPECT_EQ(bookmarkGetEditor(), e);
  EXPECT_EQ(bookmarkGetEditorOwner(), other);
  EXPECT_EQ(vwindowGetRect(&e->window)->x, placed.x);
  EXPECT_EQ(vwindowGetRect(&e->window)->y, placed.y);
  // A bookmark added while it is open shows in its list.
  browserAddBookmark(other);
  EXPECT_EQ(editorRows(), (std::vector<std::string>{"Intro", "Setup", "Printing", "Reference"}));
}

TEST_F(BookmarkEditor, CloseWindowAndTheOwnersClosingCloseAndDetachIt) {
  browserDialog *w = withThree();
  vdialog *e = bookmarkGetEditor();
  // Its Close button.
  clickItem("Close Window");
  EXPECT_FALSE(vwindowIsOpen(&e->window));
  EXPECT_EQ(bookmarkGetEditorOwner(), nullptr);
  EXPECT_EQ(e->window.data, nullptr);
  // Opened again, then its owner closes; another window closing does not
  // touch it.
  browserDialog *other = showing(hclientOfWindow(w), 3);
  bookmarkShowEditor(w);
  dialogtest::settle();
  vwindowClose(browserWindowOf(other));
  dialogtest::settle();
  EXPECT_TRUE(vwindowIsOpen(&e->window));
  EXPECT_EQ(bookmarkGetEditorOwner(), w);
  vwindowClose(browserWindowOf(w));
  dialogtest::settle();
  EXPECT_FALSE(vwindowIsOpen(&e->window));
  EXPECT_EQ(bookmarkGetEditorOwner(), nullptr);
  EXPECT_EQ(bookmarkGetEditor(), e) << "kept for the next time";
}

TEST_F(BookmarkEditor, ADragReordersTableAndEveryMenuThenClearRemovesTheChosenRows) {
  browserDialog *w = withThree();
  browserDialog *other = showing(hclientOfWindow(w), 3);
  // The new browser window came up over the editor: the editor is brought
  // to the front to be dragged in.
  vwindowRaise(&bookmarkGetEditor()->window);
  dialogtest::settle();
  // The last bookmark dragged to the top with Drag (the middle button).
  pressRow(2, 2);
  dragToRow(1);
  dragToRow(0);
  releaseRow(0, 2);
  const std::vector<std::string> reordered = {"Printing", "Intro", "Setup"};
  EXPECT_EQ(entryNames(), reordered);
  EXPECT_EQ(editorRows(), reordered);
  EXPECT_EQ(menuTitles(w), reordered);
  EXPECT_EQ(menuTitles(other), reordered);
  EXPECT_EQ(storedNames(userDict()), (std::vector<std::string>{"Intro", "Setup", "Printing"}))
      << "a reorder alone is not saved";
  EXPECT_EQ(diskNames(), (std::vector<std::string>{"Intro", "Setup", "Printing"}));
  // Row i stays bookmark i: choosing rows 0 and 2 and clearing keeps Intro.
  clickRow(0);
  clickRow(2, true);
  ASSERT_EQ(editorSelectedRows(), (std::vector<int>{0, 2}));
  clickItem("Clear");
  EXPECT_EQ(entryNames(), std::vector<std::string>{"Intro"});
  EXPECT_EQ(editorRows(), std::vector<std::string>{"Intro"});
  EXPECT_EQ(editorSelectedRows(), std::vector<int>{});
  EXPECT_EQ(menuTitles(w), std::vector<std::string>{"Intro"});
  EXPECT_EQ(menuTitles(other), std::vector<std::string>{"Intro"});
  EXPECT_EQ(storedNames(userDict()), std::vector<std::string>{"Intro"});
  EXPECT_EQ(diskNames(), std::vector<std::string>{"Intro"}) << "Clear reaches the disk at once";
  EXPECT_EQ(bookmarkGetCursor(), 1);
}

TEST_F(BookmarkEditor, ClearingTheSecondOfThreeKeepsTheOrderAndTheNextTakesSlotTwo) {
  browserDialog *w = withThree();
  clickRow(1);
  clickItem("Clear");
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"Intro", "Printing"}));
  EXPECT_EQ(editorRows(), entryNames());
  EXPECT_EQ(menuTitles(w), entryNames());
  EXPECT_EQ(bookmarkGetCursor(), 2);
  ASSERT_EQ(browserShowNodeIndex(w, w->document, 3, browserSHOW_RECORD), 1);
  browserAddBookmark(w);
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"Intro", "Printing", "Reference"}));
  // Clear with nothing chosen keeps every bookmark.
  clickItem("Clear");
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"Intro", "Printing", "Reference"}));
}

TEST_F(BookmarkEditor, ADoubleClickShowsTheBookmarkInTheEditorsWindowASingleClickDoesNot) {
  browserDialog *w = withThree();
  ASSERT_EQ(browserShowNodeIndex(w, w->document, 3, browserSHOW_RECORD), 1);
  clickRow(1);
  EXPECT_EQ(nodeTitle(w), "Reference");
  clickRow(2);
  clickRow(2);
  EXPECT_EQ(nodeTitle(w), "Printing");
}

TEST_F(BookmarkEditor, TheBookmarksGoThroughACleanExitAndAReorderAloneStaysOutOfTheFile) {
  browserDialog *w = withThree();
  // The last dragged to the top, then the server quits with no change
  // that saves: the file keeps the order saved last.
  pressRow(2, 2);
  dragToRow(0);
  releaseRow(0, 2);
  ASSERT_EQ(entryNames(), (std::vector<std::string>{"Printing", "Intro", "Setup"}));
  (void)w;
  bookmarkShutdown();
  while (hclientCount() > 0) {
    hclientIterator iterator;
    hclientIterate(&iterator);
    hclientNext(&iterator);
    hclientDestroy(iterator.current);
  }
  dialogtest::settle();
  _vapplicationSaveUserPrefs();
  EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Intro", "Setup", "Printing"}));

  // The next start reads them from the file.
  _vapplicationResetForTests();
  startAs("vmarlok.exe");
  vapplicationSetName(vapplicationGetCurrent(), vscribeLiteral("vmarlok"));
  bookmarkLoad();
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"Intro", "Setup", "Printing"}));
  const bookmarkEntry *setup = bookmarkGetEntry(1);
  EXPECT_EQ(text(setup->documentName), "Alpha Guide");
  EXPECT_EQ(setup->nodeNumber, 1);
  vstrGuard host(vfsPathToHostString(setup->documentPath));
  EXPECT_EQ(text(host.get()), here("alpha.vhs"));
  // And show their topics.
  hclientContext *b = client("beta.vhs");
  browserDialog *shown = showing(b, 0);
  browserGoToBookmark(shown, 1);
  EXPECT_EQ(nodeTitle(shown), "Setup");
}

// ---- the golden picture ------------------------------------------------------------------------------

class BookmarkGolden : public BookmarkEditor {
 protected:
  void SetUp() override {
    BookmarkEditor::SetUp();
    layoutglyphs::install();
  }
};

TEST_F(BookmarkGolden, TheEditorWithThreeBookmarks) {
  withThree();
  clickRow(1);
  dialogtest::settle();
  dialogtest::expectWindowGolden("bookmark_editor", &bookmarkGetEditor()->window);
}

}  // namespace
