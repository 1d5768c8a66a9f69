// What the bookmark tests share: the server started with the Windows look
// and the bookmark entries of the browser's hook table installed; the help
// documents "Alpha Guide" (Intro with Setup and Printing under it, then
// Reference) and "Beta Notes" (Welcome) written into the test's folder with
// a set file for each ("alpha.vhs", "beta.vhs"); clients of those sets and
// their browser windows; the Bookmark Editor driven by scripted input on
// the virtual clock; the bookmarks in the application's dictionary of the
// user file, in memory and on disk. Every test ends with the bookmarks shut down, the clients
// destroyed and no help domain, result set or entry left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenuitem.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfspath.h"
#include "runtime/vstr.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/bookmark.h"
#include "server/tests/support/server_test.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/listview/vlistitem.h"
#include "window/app/vapp.h"
#include "window/tests/native/native_test.h"

namespace bookmarktest {

using servertest::N;

inline const char kAlpha[] =
    "@document Alpha Guide\n"
    "@topic 1 intro Intro\n"
    "Welcome to Alpha.\n"
    "@topic 2 setup Setup\n"
    "Install the program.\n"
    "@topic 2 printing Printing\n"
    "Printing is simple.\n"
    "@topic 1 reference Reference\n"
    "Every option there is.\n";

inline const char kBeta[] =
    "@document Beta Notes\n"
    "@topic 1 welcome Welcome\n"
    "Hello from Beta.\n";

inline std::string here(const std::string &name) { return std::filesystem::current_path().string() + "/" + name; }
inline std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string("(none)"); }

// The entry names of the used slots, in slot order.
inline std::vector<std::string> entryNames() {
  std::vector<std::string> out;
  for (int i = 0; i < bookmarkGetCount(); ++i) out.push_back(text(bookmarkGetEntry(i)->entryName));
  return out;
}

// The titles of the window's bookmark items (after the fixed items).
inline std::vector<std::string> menuTitles(browserDialog *w) {
  std::vector<std::string> out;
  vmenu *menu = w->bookmarkMenu;
  for (int i = bookmarkGetFixedItemCount(); i < vmenuGetItemCount(menu); ++i)
    out.push_back(vmenuGetItemAt(menu, i)->title);
  return out;
}

// Stores a bookmark element (each key only when given).
inline void storeElement(vresource element, const char *entry, const char *document, const char *set, int node) {
  if (entry) vresourceSetString(element, N("Entry Name"), entry, static_cast<uint32_t>(std::strlen(entry)));
  if (document)
    vresourceSetString(element, N("Document Name"), document, static_cast<uint32_t>(std::strlen(document)));
  if (set) {
    vfsPathGuard path(vfsPathCreateFromHost(here(set).c_str()));
    vfsPathStore(path.get(), vresourceCreate(element, N("Document Path"), vresDICTIONARY));
  }
  if (node >= 0) vresourceSetInteger(element, N("Node Number"), node);
}

class BookmarkTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    dialogtest::useLook("windows");
    browserHooks hooks{};
    bookmarkFillHooks(&hooks);
    browserSetHooks(&hooks);
    write(kAlpha, "alpha.vhd");
    write(kBeta, "beta.vhd");
    write("@set Alpha\n@entry document path " + here("alpha.vhd") + "\n", "alpha.vhs");
    write("@set Beta\n@entry document path " + here("beta.vhd") + "\n", "beta.vhs");
  }
  void TearDown() override {
    bookmarkShutdown();
    while (hclientCount() > 0) {
      hclientIterator iterator;
      hclientIterate(&iterator);
      hclientNext(&iterator);
      hclientDestroy(iterator.current);
    }
    dialogtest::settle();
    browserSetHooks(nullptr);
    EXPECT_EQ(hdomainCountDomains(), 0u);
    EXPECT_EQ(hdomainCountResultSets(), 0u);
    EXPECT_EQ(hdomainCountResultEntries(), 0u);
    ServerTest::TearDown();
  }

  static void write(const std::string &source, const std::string &file) {
    std::string error;
    ASSERT_TRUE(mkhelpdoc::buildText(source, here(file) + ".txt", here(file), vresourceFORMAT_CHUNK, &error)) << error;
  }

  // A client of the set file (in the test's folder).
  static hclientContext *client(const char *set) {
    hclientContext *c = hclientCreate();
    vfsPathGuard path(vfsPathCreateFromHost(here(set).c_str()));
    hclientSetDocSetPath(c, path.get());
    return c;
  }
  // A new window of the client showing node `index` of its first document,
  // open, its painting done.
  static browserDialog *showing(hclientContext *c, int index) {
    browserDialog *w = hclientGetWindow(c, 0);
    EXPECT_EQ(browserShowNodeIndex(w, hclientGetDocument(c, 0), index, browserSHOW_RECORD), 1);
    dialogtest::settle();
    return w;
  }
  // Bookmarks the nodes in turn in the window.
  static void addEach(browserDialog *w, std::initializer_list<int> nodes) {
    for (int node : nodes) {
      ASSERT_EQ(browserShowNodeIndex(w, w->document, node, browserSHOW_RECORD), 1);
      browserAddBookmark(w);
    }
  }
  static std::string nodeTitle(browserDialog *w) {
    return w->nodeIndex >= 0 ? text(w->document->nodes[w->nodeIndex].title) : "(none)";
  }

  // ---- the user file in memory ----

  static vresource userDict() { return vapplicationGetUserPrefDict(vapplicationGetCurrent()); }
  // The entry names stored under "Bookmarks" in the dictionary, in order.
  static std::vector<std::string> storedNames(vresource dict) {
    std::vector<std::string> out;
    vresource array = 0;
    if (!vresourceTestGet(dict, N("Bookmarks"), &array)) return out;
    for (uint32_t i = 0; i < vresourceCount(array); ++i) {
      vstr *name = nullptr;
      vresourceTestGetString(vresourceGetElement(array, i), N("Entry Name"), &name);
      out.push_back(text(name));
      vstrDestroy(name);
    }
    return out;
  }

  // The entry names stored under "Bookmarks" in the server's dictionary of
  // the user file on disk, in order (none when there is no file).
  std::vector<std::string> diskNames() const {
    vfsPathGuard at(vfsPathCreateFromHost((home + "/vnembrausr1.vr").c_str()));
    vresource file = 0;
    if (!vexSucceeds([&] { file = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY); })) return {};
    std::vector<std::string> names;
    vresource applications = 0, mine = 0;
    if (vresourceTestGet(file, N("ApplicationPreferences"), &applications) &&
        vresourceTestGet(applications, N("vmarlok"), &mine))
      names = storedNames(mine);
    vresourceCloseFile(file);
    return names;
  }

  // ---- the editor ----

  static vlistitem *editorList() {
    vdialog *e = bookmarkGetEditor();
    vdialogItemList *items = vdialogGetItemList(e);
    for (int i = 0; i < vdialogItemListCount(items); ++i) {
      vdialogItem *item = vdialogItemListItemAt(items, i);
      if (vobjectGetTag(vdialogItemObject(item)) == N("listitem")) return reinterpret_cast<vlistitem *>(item);
    }
    return nullptr;
  }
  static vdialogItem *editorItem(const char *tag) {
    vdialogItemList *items = vdialogGetItemList(bookmarkGetEditor());
    for (int i = 0; i < vdialogItemListCount(items); ++i) {
      vdialogItem *item = vdialogItemListItemAt(items, i);
      if (vobjectGetTag(vdialogItemObject(item)) == N(tag)) return item;
    }
    return nullptr;
  }
  static std::vector<std::string> editorRows() {
    std::vector<std::string> out;
    vlist *list = vlistitemGetList(editorList());
    for (int32_t r = 0; r < list->rows; ++r) out.push_back(vlistGetCellText(list, r, 0));
    return out;
  }
  static std::vector<int> editorSelectedRows() {
    std::vector<int> out;
    vlistview *v = vlistitemView(editorList());
    for (int32_t r = 0; r < v->list->rows; ++r)
      if (vlistIsCellSelected(v->list, v->selection, r, 0)) out.push_back(r);
    return out;
  }

  // Scripted pointer input over the editor. Buttons: 0 left, 2 middle
  // (the Drag binding); Ctrl held for Adjust.
  static POINT cellPoint(int32_t row) {
    vlistview *v = vlistitemView(editorList());
    vrectFixed g;
    vlistsizeGetCellRect(v->geometry, row, 0, &g);
    const vrect &c = v->content;
    return POINT{c.x - v->scrollX + g.x + g.width / 2, c.y + c.height - (g.y - v->scrollY) - g.height / 2 - 1};
  }
  static void moveTo(int x, int y) {
    POINT at = dialogtest::windowToScreen(&bookmarkGetEditor()->window, x, y);
    platformTestMouseMove(at.x, at.y);
  }
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
    nativetest::pump();
  }
  static void pressRow(int32_t row, int button = 0, bool control = false) {
    POINT p = cellPoint(row);
    moveTo(p.x, p.y);
    if (control) platformTestKey(VK_CONTROL, true);
    platformTestMouseButton(button, true);
    runFor(5);
  }
  static void dragToRow(int32_t row) {
    POINT p = cellPoint(row);
    moveTo(p.x, p.y);
    runFor(5);
  }
  static void releaseRow(int32_t row, int button = 0, bool control = false) {
    dragToRow(row);
    platformTestMouseButton(button, false);
    if (control) platformTestKey(VK_CONTROL, false);
    runFor(5);
  }
  static void clickRow(int32_t row, bool control = false) {
    pressRow(row, 0, control);
    releaseRow(row, 0, control);
  }
  // A click in the middle of the editor's item.
  static void clickItem(const char *tag) {
    const vrect r = *vdialogItemGetRect(editorItem(tag));
    moveTo(r.x + r.width / 2, r.y + r.height / 2);
    platformTestMouseButton(0, true);
    runFor(5);
    platformTestMouseButton(0, false);
    runFor(5);
  }
};

}  // namespace bookmarktest
