// Native menus with items, in the default look: command ids handed out in
// sequence, then the lowest free one, then refused; entry text and who
// draws an entry; separators always the platform's; a scripted run of the
// platform's menu loop choosing an item once; accelerators through
// TranslateAcceleratorA; owner-drawn entries drawn on the message's DC.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmenubar.h"
#include "dialog/menubar/vmswmenu.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/menu.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

using dialogtest::R;

struct Issued {
  std::string title;
  int type;
};
std::vector<Issued> &issued() {
  static std::vector<Issued> log;
  return log;
}
void recordIssue(vmenuItem *item, vevent *event) {
  issued().push_back({vmenuItemGetTitle(item), event ? event->type : -1});
}

class NativeItems : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    issued().clear();
  }
  void TearDown() override {
    platformTestSetIdleHook(nullptr, nullptr);
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    DialogTest::TearDown();
  }
  static vmenuItem *item(vmenu *menu, const char *title, int mnemonic = 0, int32_t accelerator = 0,
                         vclass *cls = nullptr) {
    vmenuItem *i = vmenuItemCreateOfClass(cls ? cls : vmenuItemGetClass());
    if (title) vmenuItemSetTitle(i, vscribeLiteral(title));
    if (mnemonic) vmenuItemSetMnemonic(i, mnemonic);
    if (accelerator) vmenuItemSetAccelerator(i, accelerator);
    vmenuItemSetNotify(i, recordIssue);
    vmenuAddItem(menu, i);
    return i;
  }
  static vmenu *menu(const char *title, int mnemonic) {
    vmenu *m = vmenuCreate();
    vwindowSetTitle(vmenuWindow(m), vscribeLiteral(title));
    vmenuSetMnemonic(m, mnemonic);
    return m;
  }
  // The live system menu colours as the bar and item classes' own (the
  // look's colour indexes 15, 14, 18 and 17), so that the platform draws.
  static void bindMenuColours() {
    const uint8_t *table = _vlafSystemColorTable();
    ASSERT_NE(table, nullptr);
    auto system = [&](int index) {
      COLORREF live = GetSysColor(table[index]);
      vcolor c;
      vcolorInit(&c);
      vcolorSetRGB(&c, uint16_t((live & 0xFF) * 257), uint16_t((live >> 8 & 0xFF) * 257),
                   uint16_t((live >> 16 & 0xFF) * 257));
      return vcolorIntern(&c);
    };
    vclass *bar = vmenubarGetClass();
    vclassSetSlot(bar, vdialogItemWORD_FOREGROUND, system(15));
    vclassSetSlot(bar, vdialogItemWORD_BACKGROUND, system(14));
    vclassSetSlot(bar, vdialogItemWORD_FOREGROUND_HILITE, system(18));
    vclassSetSlot(bar, vdialogItemWORD_BACKGROUND_HILITE, system(17));
    vapplication *app = vapplicationGetCurrent();
    vapplicationSetColor(app, vcolorSchemeFOREGROUND, system(15));
    vapplicationSetColor(app, vcolorSchemeBACKGROUND, system(14));
    vapplicationSetColor(app, vcolorSchemeFOREGROUND_HILITE, system(18));
    vapplicationSetColor(app, vcolorSchemeBACKGROUND_HILITE, system(17));
  }
  // An open dialog with a native bar: File (Open Ctrl+O, Save Ctrl+S
  // disabled, a separator, Exit) and Edit (Copy).
  void build() {
    dialogtest::useLook("win95");
    vmenubarGetClass();
    bindMenuColours();
    file = menu("File", 'F');
    open = item(file, "Open", 'O', ('o' << 16) | 0x2);
    save = item(file, "Save", 'S', ('s' << 16) | 0x2);
    vmenuItemDisable(save);
    separator = item(file, nullptr, 0, 0, vmenuSeparatorItemGetClass());
    exitItem = item(file, "Exit", 'x');
    edit = menu("Edit", 'E');
    copy = item(edit, "Copy", 'C');
    d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(60, 60, 320, 160);
    vwindowSetRect(&d->window, &rect);
    b = vmenubarCreate();
    vmenubarAddMenu(b, file);
    vmenubarAddMenu(b, edit);
    vdialogAddItem(d, vmenubarItem(b));
    vwindowOpen(&d->window);
    settle();
    ASSERT_TRUE(vmenubarGetFlags(b) & vmenubarNATIVE);
    SetActiveWindow(hwnd());
    SetFocus(hwnd());
    settle();
  }
  // The platform version the bar reads, put back however the test ends.
  struct KeepVersion {
    DWORD version = vsysWindowsVersion;
    int nt = vsysIsWindowsNT;
    ~KeepVersion() {
      vsysWindowsVersion = version;
      vsysIsWindowsNT = nt;
    }
  };
  static void useVersion(DWORD version, int nt) {
    vsysWindowsVersion = version;
    vsysIsWindowsNT = nt;
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  HWND hwnd() const { return nativetest::hwndOf(&d->window); }
  vmswmenuBarRecord *record() const { return static_cast<vmswmenuBarRecord *>(b->native); }
  HMENU handleOf(vmenu *m) const { return static_cast<vmswmenuRecord *>(vmenuGetNative(m))->menu; }
  static std::vector<PlatformTestMenuEntry> entries(HMENU menu) {
    std::vector<PlatformTestMenuEntry> out;
    EXPECT_TRUE(platformTestMenuEntries(menu, &out));
    return out;
  }

  // Runs the queue as the event loop does (accelerators first) until every
  // step has been taken, each when nothing else is left to do.
  void run() {
    static NativeItems *self;
    self = this;
    platformTestSetIdleHook(
        [](void *) {
          if (self->steps.empty()) return;
          std::function<void()> step = std::move(self->steps.front());
          self->steps.erase(self->steps.begin());
          step();
        },
        nullptr);
    MSG message;
    for (int guard = 0; guard < 10000 && !steps.empty(); ++guard) {
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      if (veventAccelTable && TranslateAcceleratorA(veventAccelWindow, veventAccelTable, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    platformTestSetIdleHook(nullptr, nullptr);
    settle();
  }
  void keys(std::initializer_list<UINT> list) {
    for (UINT key : list) {
      platformTestKey(key, true);
      platformTestKey(key, false);
    }
  }
  POINT entry(HMENU menu, int position) {
    RECT r{};
    EXPECT_TRUE(GetMenuItemRect(hwnd(), menu, static_cast<UINT>(position), &r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The window's menu messages, logged, then handled by the bar.
  void logMessages() {
    static NativeItems *self;
    self = this;
    vwindowSetMSWMessageHook(&d->window, [](vwindow *w, HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      std::string name;
      if (message == WM_INITMENU) self->log.push_back("init");
      if (message == WM_INITMENUPOPUP) self->log.push_back("popup");
      if (message == WM_MENUSELECT)
        self->log.push_back(HIWORD(wParam) == 0xFFFF && !lParam ? "end" : "select");
      if (message == WM_COMMAND) self->log.push_back("command " + std::to_string(HIWORD(wParam)));
      return vmswmenuHandleMessage(w, message, wParam, lParam);
    });
  }

  std::vector<vdialog *> dialogs;
  vdialog *d = nullptr;
  vmenubar *b = nullptr;
  vmenu *file = nullptr, *edit = nullptr;
  vmenuItem *open = nullptr, *save = nullptr, *separator = nullptr, *exitItem = nullptr, *copy = nullptr;
  std::vector<std::function<void()>> steps;
  std::vector<std::string> log;
};

TEST_F(NativeItems, EntriesCarryTextMnemonicsAcceleratorsAndTheirState) {
  build();
  std::vector<PlatformTestMenuEntry> got = entries(handleOf(file));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "&Open\tCtrl+O");
  EXPECT_EQ(got[0].id, 0x400u) << "the first entry of a new bar";
  EXPECT_FALSE(got[0].flags & MF_OWNERDRAW);
  EXPECT_EQ(got[1].text, "&Save\tCtrl+S");
  EXPECT_TRUE(got[1].flags & MF_GRAYED);
  EXPECT_TRUE(got[2].flags & MF_SEPARATOR);
  EXPECT_EQ(got[2].id, 0u);
  EXPECT_EQ(got[3].text, "E&xit");
  // Another foreground: owner-drawn at the same place, same id, the item
  // as its data.
  vcolor red;
  vcolorInit(&red);
  vcolorSetRGB(&red, 0xFFFF, 0, 0);
  vmenuItemSetForeground(open, vcolorIntern(&red));
  got = entries(handleOf(file));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].flags & MF_OWNERDRAW);
  EXPECT_EQ(got[0].id, 0x400u);
  EXPECT_EQ(got[0].data, reinterpret_cast<ULONG_PTR>(open));
  EXPECT_FALSE(vmenuItemIsNativelyDrawn(open));
  EXPECT_TRUE(vmenuItemIsNativelyDrawn(exitItem));
}

TEST_F(NativeItems, IdsRunInSequenceThenTakeTheLowestFreeThenRunOut) {
  build();
  vmswmenuTestSetNextId(b, 0xEFFF);
  vmenuItem *last = item(edit, "Last");
  EXPECT_EQ(entries(handleOf(edit)).back().id, 0xEFFFu) << "still in sequence";
  // Past 0xEFFF: the lowest id the bar does not hold (0x401, Save's, once
  // Save is gone).
  vmenuRemoveItem(file, save);
  vmenuItemDestroy(save);
  save = nullptr;
  vmenuItem *reused = item(edit, "Reused");
  EXPECT_EQ(entries(handleOf(edit)).back().id, 0x401u);
  EXPECT_EQ(record()->nextId, 0xF000u) << "the field stays past the end";
  // Every id taken: Module/State, nothing inserted.
  for (uint32_t id = 0x400; id <= 0xEFFF; ++id)
    if (!vdictGet(record()->idItems, vmswmenuIdKey(id))) vdictSet(record()->idItems, vmswmenuIdKey(id), last);
  size_t before = entries(handleOf(edit)).size();
  vmenuItem *none = vmenuItemCreateOfClass(vmenuItemGetClass());
  vmenuItemSetTitle(none, vscribeLiteral("None"));
  auto [cls, message] = raisedWithMessage([&] { vmenuAddItem(edit, none); });
  EXPECT_EQ(cls, &vexModuleStateClass);
  EXPECT_EQ(message, "Too many menu items, no more IDs");
  EXPECT_EQ(entries(handleOf(edit)).size(), before);
  (void)reused;
}

TEST_F(NativeItems, ASeparatorIsThePlatformsEvenWhenTheToolkitDrawsEverything) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("nembradrawmenubar"), vscribeLiteral("1"));
  build();
  std::vector<PlatformTestMenuEntry> got = entries(handleOf(file));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].flags & MF_OWNERDRAW);
  EXPECT_TRUE(got[2].flags & MF_SEPARATOR);
  EXPECT_FALSE(got[2].flags & MF_OWNERDRAW);
}

TEST_F(NativeItems, AClickedItemIsIssuedOnceAfterTheLoopsMessages) {
  build();
  logMessages();
  steps = {[&] { POINT p = entry(GetMenu(hwnd()), 0); platformTestClick(p.x, p.y); },
           [&] { POINT p = entry(handleOf(file), 3); platformTestMouseMove(p.x, p.y); },
           [&] { POINT p = entry(handleOf(file), 3); platformTestClick(p.x, p.y); }};
  run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "init");
  EXPECT_EQ(log[1], "select");
  EXPECT_EQ(log[2], "popup");
  EXPECT_EQ(log[log.size() - 2], "end");
  EXPECT_EQ(log.back(), "command 0");
  ASSERT_EQ(issued().size(), 1u);
  EXPECT_EQ(issued()[0].title, "Exit");
  EXPECT_EQ(issued()[0].type, veventBUTTON_UP);
  EXPECT_EQ(vmenuGetSelection(file), exitItem);
  EXPECT_EQ(vmswmenuTrackedMenu(), nullptr);
}

TEST_F(NativeItems, F10ArrowsAndReturnIssueTheItemOnce) {
  build();
  logMessages();
  // F10 highlights File, Right moves to Edit, Down opens it on Copy, Return
  // chooses it.
  steps = {[&] { keys({VK_F10, VK_RIGHT, VK_DOWN, VK_RETURN}); }};
  run();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "init");
  EXPECT_EQ(std::count(log.begin(), log.end(), "popup"), 1) << "Edit's, opened by Down (F10 and Right only highlight)";
  EXPECT_EQ(log[log.size() - 2], "end");
  EXPECT_EQ(log.back(), "command 0");
  ASSERT_EQ(issued().size(), 1u);
  EXPECT_EQ(issued()[0].title, "Copy");
}

TEST_F(NativeItems, AnAcceleratorIssuesItsItemWithAKeyEventAndADisabledOneNothing) {
  build();
  logMessages();
  steps = {[&] {
             platformTestKey(VK_CONTROL, true);
             platformTestKey('O', true);
             platformTestKey('O', false);
             platformTestKey(VK_CONTROL, false);
           },
           [&] {
             platformTestKey(VK_CONTROL, true);
             platformTestKey('S', true);
             platformTestKey('S', false);
             platformTestKey(VK_CONTROL, false);
           }};
  run();
  ASSERT_EQ(issued().size(), 1u);
  EXPECT_EQ(issued()[0].title, "Open");
  EXPECT_EQ(issued()[0].type, veventKEY_DOWN);
  EXPECT_EQ(std::count(log.begin(), log.end(), "command 1"), 1) << "only the enabled item's command is sent";
}

TEST_F(NativeItems, AnOwnerDrawnEntryIsDrawnOnTheMessagesDcAndLeavesItAsItWas) {
  build();
  vcolor red;
  vcolorInit(&red);
  vcolorSetRGB(&red, 0xFFFF, 0, 0);
  vmenuItemSetForeground(exitItem, vcolorIntern(&red));
  settle();
  // A DC of the caller's, with its own state, as the loop hands it over.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(120, 40, 1, 32, nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, 120, 40, WHITENESS);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_MENU;
  draw.itemID = GetMenuItemID(handleOf(file), 3);
  draw.itemAction = ODA_DRAWENTIRE;
  draw.itemState = ODS_SELECTED;
  draw.hwndItem = reinterpret_cast<HWND>(handleOf(file));
  draw.hDC = dc;
  draw.rcItem = RECT{0, 10, 120, 30};
  draw.itemData = reinterpret_cast<ULONG_PTR>(exitItem);
  // The loop opens the popup before it draws its entries.
  SendMessageA(hwnd(), WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(hwnd())), 0);
  SendMessageA(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handleOf(file)), 0);
  // Once to warm the drawing's caches, then counted.
  EXPECT_EQ(SendMessageA(hwnd(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), TRUE);
  int before = platformTestGdiObjectCount();
  EXPECT_EQ(SendMessageA(hwnd(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), TRUE);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver) << "the null device is current again";
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
  EXPECT_EQ(platformTestGdiObjectCount(), before) << "nothing left behind";
  int marked = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 0; x < 120; ++x) marked += (platformTestGetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(marked, 0) << "the entry was drawn inside its rectangle";
  for (int x = 0; x < 120; ++x) EXPECT_EQ(platformTestGetPixel(dc, x, 2) & 0xFFFFFF, 0xFFFFFFu) << "nothing above it";
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

namespace {

// A bar holds one accelerator table however often it is made: a window
// closes and opens its bar to take new keys (the help server does so for
// every bookmark added), and a long-running program must not gather a
// table each time. Destroying the dialog leaves none. On Win32s the table
// is an entry array of our own, which must be freed alike (the leak check
// sees it).
TEST_F(NativeItems, ABarMadeAgainAndAgainHoldsOneAcceleratorTable) {
  build();
  EXPECT_EQ(platformTestAcceleratorTableCount(), 1);
  KeepVersion kept;
  struct Row {
    const char *what;
    DWORD version;
    int nt;
    int tables;  // of the platform's, while the bar is open
  } rows[] = {{"Windows NT", 0x00000004u, 1, 1}, {"Win32s", 0x80000003u, 0, 0}, {"Windows NT again", 0x00000004u, 1, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    useVersion(row.version, row.nt);
    for (int i = 0; i < 3; ++i) {
      vdialogItemClose(vmenubarItem(b));
      vdialogItemOpen(vmenubarItem(b));
      settle();
      ASSERT_NE(record(), nullptr);
      EXPECT_NE(record()->accelerators, nullptr);
      EXPECT_EQ(platformTestAcceleratorTableCount(), row.tables);
    }
  }
  for (vdialog *dialog : dialogs) vdialogDestroy(dialog);
  dialogs.clear();
  EXPECT_EQ(platformTestAcceleratorTableCount(), 0);
}

// On Win32s the accelerator's command prepares the menu itself (the
// platform does not): WM_INITMENU and WM_INITMENUPOPUP first, nothing for a
// disabled item. Elsewhere the platform's TranslateAcceleratorA does that
// and the bar sends nothing.
TEST_F(NativeItems, OnWin32sAnAcceleratorCommandPreparesTheMenuFirst) {
  build();
  logMessages();
  KeepVersion kept;
  struct Row {
    const char *what;
    DWORD version;
    int nt;
    bool disabled;
    std::vector<std::string> log;
    size_t issuedCount;
  } rows[] = {
      {"Win32s", 0x80000003u, 0, false, {"command 1", "init", "popup"}, 1},
      {"Win32s, disabled", 0x80000003u, 0, true, {"command 1"}, 0},
      {"Windows 4", 0x80000004u, 0, false, {"command 1"}, 1},
      {"NT", 0x00000004u, 1, false, {"command 1"}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    useVersion(row.version, row.nt);
    log.clear();
    issued().clear();
    vmenuItem *target = row.disabled ? save : open;
    UINT id = 0;
    for (const auto &e : entries(handleOf(file)))
      if (e.text.rfind(std::string("&") + vmenuItemGetTitle(target), 0) == 0) id = e.id;
    ASSERT_NE(id, 0u);
    SendMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(id, 1), 0);
    EXPECT_EQ(log, row.log);
    ASSERT_EQ(issued().size(), row.issuedCount);
    if (row.issuedCount) {
      EXPECT_EQ(issued()[0].type, veventKEY_DOWN);
    }
  }
}

}  // namespace

namespace {

// Titles the toolkit draws carry no mnemonic the platform can see: Alt and
// the letter reach the window as WM_MENUCHAR, whose answer opens the
// titled menu.
TEST_F(NativeItems, AltAndALetterReachTheTitledMenuThroughMenuChar) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("nembradrawmenubar"), vscribeLiteral("1"));
  build();
  ASSERT_FALSE(vmenubarGetFlags(b) & vmenubarNATIVE_TITLES);
  static std::vector<std::string> *opened;
  std::vector<std::string> popups;
  opened = &popups;
  static HMENU editHandle;
  editHandle = handleOf(edit);
  vwindowSetMSWMessageHook(&d->window, [](vwindow *w, HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_MENUCHAR) opened->push_back(std::string("char ") + char(LOWORD(wParam)));
    if (message == WM_INITMENUPOPUP)
      opened->push_back(reinterpret_cast<HMENU>(wParam) == editHandle ? "popup Edit" : "popup other");
    return vmswmenuHandleMessage(w, message, wParam, lParam);
  });
  steps = {[&] {
             platformTestKey(VK_MENU, true);
             platformTestKey('E', true);
             platformTestKey('E', false);
             platformTestKey(VK_MENU, false);
           },
           [&] { keys({VK_ESCAPE, VK_ESCAPE}); }};
  run();
  ASSERT_FALSE(popups.empty());
  EXPECT_EQ(popups.front(), "char e");
  EXPECT_NE(std::find(popups.begin(), popups.end(), "popup Edit"), popups.end());
  EXPECT_EQ(std::find(popups.begin(), popups.end(), "popup other"), popups.end());
  EXPECT_TRUE(issued().empty());
}

}  // namespace

namespace {

// Copying another list into a natively shown menu rebuilds its entries on
// the same platform menu, keeps its anchor, forgets the old ids and builds
// the accelerator table again.
TEST_F(NativeItems, CopyingAListIntoANativeMenuKeepsItsHandleAndRebuildsItsEntries) {
  build();
  HMENU before = handleOf(file);
  HACCEL table = record()->accelerators;
  ASSERT_NE(table, nullptr);
  vobjectCopy(vmenuItemListObject(vmenuGetItemList(edit)), vmenuItemListObject(vmenuGetItemList(file)));
  EXPECT_EQ(handleOf(file), before);
  std::vector<PlatformTestMenuEntry> got = entries(before);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "&Copy");
  EXPECT_EQ(vmenuGetPopupAnchor(file), vmenubarObject(b));
  EXPECT_EQ(vdictGet(record()->idItems, vmswmenuIdKey(0x400)), nullptr) << "Open's id is gone";
  EXPECT_EQ(vdictGet(record()->idItems, vmswmenuIdKey(got[0].id)), vmenuGetItemAt(file, 0));
  EXPECT_EQ(record()->accelerators, nullptr) << "no accelerator is left";
  EXPECT_EQ(veventAccelTable, nullptr);
}

}  // namespace
