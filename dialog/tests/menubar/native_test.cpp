// Native menu bars in the default look: the bar shown as the window's menu
// bar (client area kept), its titles drawn by the platform or owner-drawn
// as the drawing preferences decide, one posted redraw for several
// changes, the accelerator table built from ids and keys, toolkit-drawn
// titles answering WM_MENUCHAR, and F10 and Alt reaching the platform's menu loop
// through the window procedure.
#include <algorithm>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menubar/vmenubar.h"
#include "dialog/menubar/vmswmenu.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/menu.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/color/vcolor.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/gdi/vfontmsw.h"

namespace {

using dialogtest::R;

class NativeBar : public dialogtest::DialogTest {
 protected:
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    DialogTest::TearDown();
  }
  static vmenu *menu(const char *title, int mnemonic = 0) {
    vmenu *m = vmenuCreate();
    vwindowSetTitle(vmenuWindow(m), vscribeLiteral(title));
    if (mnemonic) vmenuSetMnemonic(m, mnemonic);
    return m;
  }
  // A dialog of that client size holding a bar of "File" (F) and "Edit"
  // (E), not yet open.
  vdialog *dialog(vmenubar **made) {
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(60, 60, 320, 140);
    vwindowSetRect(&d->window, &rect);
    vmenubar *b = vmenubarCreate();
    vmenubarAddMenu(b, menu("File", 'F'));
    vmenubarAddMenu(b, menu("Edit", 'E'));
    vdialogAddItem(d, vmenubarItem(b));
    *made = b;
    return d;
  }
  static void open(vdialog *d) {
    vwindowOpen(&d->window);
    settle();
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  static HWND hwnd(vdialog *d) { return nativetest::hwndOf(&d->window); }
  static std::vector<PlatformTestMenuEntry> entries(HMENU menu) {
    std::vector<PlatformTestMenuEntry> out;
    EXPECT_TRUE(platformTestMenuEntries(menu, &out));
    return out;
  }
  // The bar class's four menu colours made the live system menu colours
  // (the look's colour indexes 15, 14, 18 and 17), as its bindings ask.
  static void bindMenuColours() {
    vclass *cls = vmenubarGetClass();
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
    vclassSetSlot(cls, vdialogItemWORD_FOREGROUND, system(15));
    vclassSetSlot(cls, vdialogItemWORD_BACKGROUND, system(14));
    vclassSetSlot(cls, vdialogItemWORD_FOREGROUND_HILITE, system(18));
    vclassSetSlot(cls, vdialogItemWORD_BACKGROUND_HILITE, system(17));
  }
  std::vector<vdialog *> dialogs;
};

TEST_F(NativeBar, TheDefaultLookShowsTheBarInTheWindowAndKeepsTheClientArea) {
  dialogtest::useLook("win95");
  ASSERT_TRUE(vlafGetCurrent()->flags & vlafNATIVE_MENU_BAR);
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  open(d);
  ASSERT_TRUE(vmenubarGetFlags(b) & vmenubarNATIVE);
  HMENU bar = GetMenu(hwnd(d));
  ASSERT_NE(bar, nullptr);
  std::vector<PlatformTestMenuEntry> titles = entries(bar);
  ASSERT_EQ(titles.size(), 2u);
  for (const auto &title : titles) EXPECT_TRUE(title.flags & MF_POPUP);
  RECT client{};
  GetClientRect(hwnd(d), &client);
  EXPECT_EQ(client.bottom - client.top, 140) << "the window grew by the bar's row";
  EXPECT_EQ(client.right - client.left, 320);
  int w = -1, h = -1;
  vdialogItemGetNaturalSize(vmenubarItem(b), &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  vdialogItemGetMinSize(vmenubarItem(b), &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Selectors are the system's.
  vdictGuard arguments(vdictCreate(vdictHashPointer));
  EXPECT_EQ(vobjectIssueSelector(vmenubarObject(b), vdialogItemMENU_BAR, arguments.get()), 0);
  // Closing takes the bar out of the window.
  vwindowClose(&d->window);
  settle();
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarNATIVE);
}

TEST_F(NativeBar, WithoutTheNativeLookTheBarStaysTheToolkits) {
  dialogtest::useLook("win95", {"nonativemenubar"});
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  open(d);
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarNATIVE);
  EXPECT_EQ(GetMenu(hwnd(d)), nullptr);
  int w = 0, h = 0;
  vdialogItemGetNaturalSize(vmenubarItem(b), &w, &h);
  EXPECT_GT(w, 12);
  EXPECT_GT(h, 0);
}

// Who draws the titles: "nativedrawmenubar" (any value, 0 too) makes the
// platform draw everything and wins over "nembradrawmenubar", which makes
// the toolkit draw everything. The preferences are read once per process,
// so each row runs as a test of its own.
struct DrawingRow {
  const char *name;
  const char *native;  // value of "nativedrawmenubar", or none
  bool toolkit;        // "nembradrawmenubar" present
  bool ownerDrawn;
};
class DrawingPreferences : public NativeBar, public ::testing::WithParamInterface<DrawingRow> {};

TEST_P(DrawingPreferences, DecideWhoDrawsTheTitles) {
  const DrawingRow &row = GetParam();
  if (row.native) vprefSetString(vprefGetRoot(), vscribeLiteral("nativedrawmenubar"), vscribeLiteral(row.native));
  if (row.toolkit) vprefSetString(vprefGetRoot(), vscribeLiteral("nembradrawmenubar"), vscribeLiteral("1"));
  dialogtest::useLook("win95");
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  bindMenuColours();
  open(d);
  std::vector<PlatformTestMenuEntry> titles = entries(GetMenu(hwnd(d)));
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ((titles[0].flags & MF_OWNERDRAW) != 0, row.ownerDrawn);
  EXPECT_EQ((vmenubarGetFlags(b) & vmenubarNATIVE_TITLES) == 0, row.ownerDrawn);
  EXPECT_EQ(vmenubarIsNative(b), row.ownerDrawn ? 0 : 1);
  if (row.ownerDrawn) {
    EXPECT_EQ(titles[0].data, reinterpret_cast<ULONG_PTR>(vmenubarGetMenuAt(b, 0))) << "the entry carries its menu";
  } else {
    EXPECT_EQ(titles[0].text, "&File");
    EXPECT_EQ(titles[1].text, "&Edit");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DrawingPreferences,
                         ::testing::Values(DrawingRow{"NeitherMenuColours", nullptr, false, false},
                                           DrawingRow{"Toolkit", nullptr, true, true},
                                           DrawingRow{"NativeWinsOverToolkit", "1", true, false},
                                           DrawingRow{"NativeGivenAsZeroStillCounts", "0", true, false}),
                         [](const ::testing::TestParamInfo<DrawingRow> &info) { return std::string(info.param.name); });

TEST_F(NativeBar, SeveralChangesInARowPostOneRedraw) {
  dialogtest::useLook("win95");
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  bindMenuColours();
  open(d);
  int before = platformTestDrawMenuBarCount(hwnd(d));
  vmenubarAddMenu(b, menu("View"));
  vmenubarAddMenu(b, menu("Tools"));
  vmenubarRemoveMenu(b, vmenubarGetMenuAt(b, 2));
  EXPECT_EQ(platformTestDrawMenuBarCount(hwnd(d)), before) << "nothing drawn before the posted message";
  EXPECT_TRUE(static_cast<vmswmenuBarRecord *>(b->native)->flags & vmswmenuREDRAW_PENDING);
  settle();
  EXPECT_EQ(platformTestDrawMenuBarCount(hwnd(d)), before + 1);
  EXPECT_FALSE(static_cast<vmswmenuBarRecord *>(b->native)->flags & vmswmenuREDRAW_PENDING);
  std::vector<PlatformTestMenuEntry> titles = entries(GetMenu(hwnd(d)));
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[2].text, "Tools");
}

TEST_F(NativeBar, ToolkitDrawnTitlesAnswerTheirMnemonicsThroughMenuChar) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("nembradrawmenubar"), vscribeLiteral("1"));
  dialogtest::useLook("win95");
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  open(d);
  HMENU bar = GetMenu(hwnd(d));
  struct Row {
    char character;
    LRESULT answer;
  } rows[] = {{'e', MAKELRESULT(1, MNC_EXECUTE)}, {'F', MAKELRESULT(0, MNC_EXECUTE)}, {'x', 0}};
  for (const Row &row : rows)
    EXPECT_EQ(SendMessageA(hwnd(d), WM_MENUCHAR, MAKEWPARAM(row.character, 0), reinterpret_cast<LPARAM>(bar)),
              row.answer)
        << row.character;
}

// The accelerator table's entries (read on Win32s, where the entry array
// stands for the table): Control, Alt and Shift from the key's modifier
// bits, the command modifier as "commandkey" says, a character's own shift
// state from the keyboard layout.
TEST_F(NativeBar, AcceleratorEntriesFromIdsAndKeys) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
  dialogtest::useLook("win95");
  vmenubarGetClass();
  DWORD version = vsysWindowsVersion;
  int nt = vsysIsWindowsNT;
  vsysWindowsVersion = 0x80000003u;
  vsysIsWindowsNT = 0;
  struct Row {
    uint32_t id;
    int32_t key;
    BYTE flags;
    WORD vk;
  } rows[] = {
      {0x400, ('o' << 16) | 0x2, FVIRTKEY | FCONTROL, 'O'},
      {0x401, ('s' << 16) | 0x1, FVIRTKEY | FALT, 'S'},
      {0x402, ('S' << 16) | 0x2, FVIRTKEY | FCONTROL | FSHIFT, 'S'},  // capital: Shift from the layout
      {0x403, (0xFC51 << 16) | 0x4, FVIRTKEY | FSHIFT, VK_LEFT},
      {0x404, (0xFCFF << 16) | 0x8, FVIRTKEY | FCONTROL, VK_DELETE},  // the command modifier, "commandkey" control
  };
  vdictGuard keys(vdictCreate(vdictHashPointer));
  for (const Row &row : rows)
    vdictSet(keys.get(), vmswmenuIdKey(row.id), reinterpret_cast<const void *>(intptr_t(row.key)));
  HACCEL table = CreateMSWAccelTable(keys.get());
  ASSERT_NE(table, nullptr);
  auto *entries = reinterpret_cast<const ACCEL *>(table);
  std::vector<std::string> got, wanted;
  size_t n = 0;
  for (; entries[n].fVirt || entries[n].key || entries[n].cmd; ++n)
    got.push_back(std::to_string(entries[n].cmd) + ":" + std::to_string(entries[n].fVirt) + ":" +
                  std::to_string(entries[n].key));
  for (const Row &row : rows)
    wanted.push_back(std::to_string(row.id) + ":" + std::to_string(row.flags) + ":" + std::to_string(row.vk));
  std::sort(got.begin(), got.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(got, wanted);
  vmemFree(table);
  vdictGuard empty(vdictCreate(vdictHashPointer));
  EXPECT_EQ(CreateMSWAccelTable(empty.get()), nullptr);
  vsysWindowsVersion = version;
  vsysIsWindowsNT = nt;
}

// A table the platform refuses raises Return/Null, named as the call it
// came from; the same keys make a table once the platform has room again.
TEST_F(NativeBar, AcceleratorTableThePlatformRefusesRaisesReturnNull) {
  dialogtest::useLook("win95");
  vmenubarGetClass();
  vdictGuard keys(vdictCreate(vdictHashPointer));
  vdictSet(keys.get(), vmswmenuIdKey(0x400), reinterpret_cast<const void *>(intptr_t(('o' << 16) | 0x2)));
  platformTestFailNext("CreateAcceleratorTableA", 1, ERROR_NOT_ENOUGH_MEMORY);
  auto [cls, message] = raisedWithMessage([&] { CreateMSWAccelTable(keys.get()); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "CreateAcceleratorTable failed");
  HACCEL table = CreateMSWAccelTable(keys.get());
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
}

// F10 is the system's: the window procedure passes the key on to the
// default procedure, whose menu loop tells the window through its menu
// messages.
TEST_F(NativeBar, F10AndAltAloneReachThePlatformsMenuLoop) {
  dialogtest::useLook("win95");
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  open(d);
  SetActiveWindow(hwnd(d));
  SetFocus(hwnd(d));
  settle();
  static std::vector<std::string> *log;
  std::vector<std::string> heard;
  log = &heard;
  vwindowSetMSWMessageHook(&d->window, [](vwindow *w, HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_INITMENU) log->push_back("init");
    if (message == WM_MENUSELECT)
      log->push_back(HIWORD(wParam) == 0xFFFF && !lParam ? "end" : "select " + std::to_string(LOWORD(wParam)));
    return vmswmenuHandleMessage(w, message, wParam, lParam);
  });
  static std::vector<UINT> keys;
  for (UINT entry : {UINT(VK_F10), UINT(VK_MENU)}) {
    SCOPED_TRACE(entry == VK_F10 ? "F10" : "Alt alone");
    heard.clear();
    keys = {entry, VK_ESCAPE};
    platformTestSetIdleHook(
        [](void *) {
          if (keys.empty()) return;
          UINT key = keys.front();
          keys.erase(keys.begin());
          platformTestKey(key, true);
          platformTestKey(key, false);
        },
        nullptr);
    MSG message;
    for (int spins = 0; spins < 50 && !(keys.empty() && !PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
         ++spins) {
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    platformTestSetIdleHook(nullptr, nullptr);
    settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"init", "select 0", "end"}));
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE) << "the end unhighlights the bar";
  }
}

}  // namespace

namespace {

// The posted redraw names the window, not the bar: a bar closed or
// destroyed before it arrives leaves it nothing to do.
TEST_F(NativeBar, APendingRedrawIsHarmlessOnceTheBarIsGone) {
  dialogtest::useLook("win95");
  for (bool destroyWindow : {false, true}) {
    SCOPED_TRACE(destroyWindow ? "dialog destroyed" : "dialog closed");
    vmenubar *b = nullptr;
    vdialog *d = dialog(&b);
    open(d);
    vmenubarAddMenu(b, menu("View"));
    ASSERT_TRUE(static_cast<vmswmenuBarRecord *>(b->native)->flags & vmswmenuREDRAW_PENDING);
    if (destroyWindow) {
      vdialogDestroy(d);
      dialogs.pop_back();
    } else {
      vwindowClose(&d->window);
    }
    // The queue runs on (a freed record read here would be caught by the
    // address sanitizer).
    settle();
    if (!destroyWindow) {
      EXPECT_EQ(b->native, nullptr) << "the closed bar keeps no record";
      EXPECT_EQ(_vwindowMSWMessageHook(&d->window), nullptr);
    }
  }
}

}  // namespace

namespace {

TEST_F(NativeBar, MovingAMenuMovesItsTitle) {
  dialogtest::useLook("win95");
  vmenubar *b = nullptr;
  vdialog *d = dialog(&b);
  bindMenuColours();
  open(d);
  vmenubarAddMenu(b, menu("Help", 'H'));
  vmenubarMoveMenu(b, vmenubarGetMenuAt(b, 2), 0);
  settle();
  std::vector<PlatformTestMenuEntry> titles = entries(GetMenu(hwnd(d)));
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0].text, "&Help");
  EXPECT_EQ(titles[1].text, "&File");
  EXPECT_EQ(titles[2].text, "&Edit");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(titles[size_t(i)].subMenu,
              static_cast<vmswmenuRecord *>(vmenuGetNative(vmenubarGetMenuAt(b, i)))->menu);
}

}  // namespace
