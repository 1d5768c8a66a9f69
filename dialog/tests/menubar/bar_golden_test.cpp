// Golden pictures of menu bars. Per look, a toolkit-drawn bar with its
// first menu pulled down, holding every kind of item: an accelerator and
// mnemonic, a disabled item, a toggle, an exclusive pair, a separator and a
// sub-menu. In the default look: the native bar, an open native popup, and
// a popup with an owner-drawn entry.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmenubar.h"
#include "dialog/menubar/vmswmenu.h"
#include "dialog/tests/support/dialog_golden.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/menu.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vscribe.h"
#include "window/color/vcolor.h"
#include "window/look/vlaf.h"

namespace {

using dialogtest::R;

// Holds one dialog, its bar and the bar's first menu. A test sets its look first, then calls
// build(), which creates and opens the dialog, and only then takes pictures; the look decides
// whether the bar is native or drawn by the toolkit.
class BarGolden : public dialogtest::DialogTest {
 protected:
  // The idle hook goes first so that no step of a test can run while the dialog is being
  // destroyed. d is still null if a test stops before build() has made it.
  void TearDown() override {
    platformTestSetIdleHook(nullptr, nullptr);
    if (d) vdialogDestroy(d);
    DialogTest::TearDown();
  }
  // Zero or null arguments leave that property untouched, which is how the separator gets neither
  // title nor keys.
  static vmenuItem *add(vmenu *m, vclass *cls, const char *title, int mnemonic = 0, int32_t key = 0) {
    vmenuItem *i = vmenuItemCreateOfClass(cls);
    if (title) vmenuItemSetTitle(i, vscribeLiteral(title));
    if (mnemonic) vmenuItemSetMnemonic(i, mnemonic);
    if (key) vmenuItemSetAccelerator(i, key);
    vmenuAddItem(m, i);
    return i;
  }
  static vmenu *menu(const char *title, int mnemonic) {
    vmenu *m = vmenuCreate();
    vwindowSetTitle(vmenuWindow(m), vscribeLiteral(title));
    vmenuSetMnemonic(m, mnemonic);
    return m;
  }
  // File: every kind of item; Edit and Help: one item each.
  void build() {
    file = menu("File", 'F');
    // The accelerator packs the character into the upper 16 bits and the modifier into the lower
    // ones: 'o' is 0x6F, so with 0x2 for Ctrl the value is 0x6F0002.
    add(file, vmenuItemGetClass(), "Open", 'O', ('o' << 16) | 0x2);
    vmenuItemDisable(add(file, vmenuItemGetClass(), "Save", 'S', ('s' << 16) | 0x2));
    vmenuItemSetToggle(add(file, vmenuToggleItemGetClass(), "Wrap", 'W'), 1);
    vmenuItem *left = add(file, vmenuToggleItemGetClass(), "Left", 'L');
    vmenuItem *right = add(file, vmenuToggleItemGetClass(), "Right", 'R');
    // Both neighbours carry the exclusive flag before Left is switched on, so the picture shows
    // the pair with one on and one off.
    vmenuItemSetExclusive(left, 1);
    vmenuItemSetExclusive(right, 1);
    vmenuItemSetToggle(left, 1);
    add(file, vmenuSeparatorItemGetClass(), nullptr);
    // The sub-menu is built like a menu of the bar but hangs on a File item instead of being added
    // to the bar.
    vmenu *recent = menu("Recent", 'e');
    add(recent, vmenuItemGetClass(), "guide.vhd", 'g');
    vmenuItemSetSubMenu(add(file, vmenuSubMenuItemGetClass(), "Recent", 'e'), recent);
    add(file, vmenuItemGetClass(), "Exit", 'x');
    vmenu *edit = menu("Edit", 'E');
    add(edit, vmenuItemGetClass(), "Copy", 'C');
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(40, 300, 260, 180);
    vwindowSetRect(&d->window, &rect);
    b = vmenubarCreate();
    vmenubarAddMenu(b, file);
    vmenubarAddMenu(b, edit);
    // y grows upwards in the window, so 180 - 28 = 152 puts the 28 high bar against the top edge
    // of the 180 high content.
    vrect barRect = R(0, 180 - 28, 260, 28);
    vdialogItemSetRect(vmenubarItem(b), &barRect);
    vdialogAddItem(d, vmenubarItem(b));
    vwindowOpen(&d->window);
    settle();
  }
  // Handling a platform message can queue a toolkit event and the reverse, so both queues are
  // emptied in turn, three times over.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      nativetest::pump();
      veventProcessPending(0, 0);
    }
  }
  HWND hwnd() const { return nativetest::hwndOf(&d->window); }
  // The screen under the window and the given platform windows.
  static void expectScreenGolden(const std::string &name, std::initializer_list<HWND> windows) {
    // Takes the union of the windows' rectangles: (40,300)-(300,480) and (44,340)-(200,520) give
    // (40,300)-(300,520). Null handles are skipped.
    RECT all{};
    bool first = true;
    for (HWND w : windows) {
      RECT r{};
      if (!w || !GetWindowRect(w, &r)) continue;
      // The first rectangle seeds the union; starting from the zeroed one would stretch the
      // picture to the screen's origin.
      if (first) all = r;
      all.left = std::min(all.left, r.left);
      all.top = std::min(all.top, r.top);
      all.right = std::max(all.right, r.right);
      all.bottom = std::max(all.bottom, r.bottom);
      first = false;
    }
    std::string actual = name + ".actual.png";
    ASSERT_TRUE(platformTestWriteScreenPng(&all, actual.c_str()));
    expectGoldenFile(name.c_str(), actual);
  }
  // TearDown destroys only the dialog; b and file belong to it through the bar and must not be
  // destroyed separately.
  vdialog *d = nullptr;
  vmenubar *b = nullptr;
  vmenu *file = nullptr;
};

class ToolkitBarGolden : public BarGolden, public ::testing::WithParamInterface<dialogtest::Look> {};

TEST_P(ToolkitBarGolden, APulledDownMenuWithEveryKindOfItem) {
  // The option keeps the bar toolkit-drawn even in looks that would use a native one, and must be
  // set before build() creates the bar.
  dialogtest::useLook(GetParam().laf, {"nonativemenubar"});
  build();
  ASSERT_FALSE(vmenubarGetFlags(b) & vmenubarNATIVE);
  vmenubarHiliteMenu(b, 0);
  vmenubarPullDown(b, nullptr);
  settle();
  HWND popup = nativetest::hwndOf(vmenuWindow(file));
  ASSERT_NE(popup, nullptr);
  expectScreenGolden(std::string("bar_") + GetParam().name, {hwnd(), popup});
  vmenubarClose(b);
  settle();
}

INSTANTIATE_TEST_SUITE_P(Looks, ToolkitBarGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

// The native bar: the window with its bar row, then File open from the
// keyboard; in the second picture Exit is owner-drawn (another colour).
class NativeBarGolden : public BarGolden, public ::testing::WithParamInterface<bool> {};

// An open native menu runs its own message loop inside DispatchMessageA, so the test cannot go on
// line by line. The key presses and the capture are queued as steps, and the idle hook runs one of
// them per call, also from within that loop.
TEST_P(NativeBarGolden, TheBarAndAnOpenPopup) {
  bool ownerDrawn = GetParam();
  dialogtest::useLook("win95");
  build();
  ASSERT_TRUE(vmenubarGetFlags(b) & vmenubarNATIVE);
  if (ownerDrawn) {
    vcolor red;
    vcolorInit(&red);
    vcolorSetRGB(&red, 0xC000, 0, 0);
    vmenuItemSetForeground(vmenuGetItemAt(file, vmenuGetItemCount(file) - 1), vcolorIntern(&red));
    settle();
  } else {
    expectScreenGolden("native_bar", {hwnd()});
  }
  SetActiveWindow(hwnd());
  SetFocus(hwnd());
  settle();
  // The hook is a plain function pointer and cannot capture, so the state it shares with the test
  // is static. It outlives one parameter's run, hence the reset of captured.
  static std::vector<std::function<void()>> steps;
  static bool captured;
  captured = false;
  std::string name = ownerDrawn ? "native_owner_drawn" : "native_popup";
  HWND window = hwnd();
  steps = {[] {
             for (UINT key : {UINT(VK_F10), UINT(VK_DOWN)}) {
               // F10 moves the keyboard to the native bar's first title and Down opens that
               // title's menu.
               platformTestKey(key, true);
               platformTestKey(key, false);
             }
           },
           [name, window] {
             // The open popup: the topmost window owned by ours.
             HWND popup = nullptr;
             for (HWND w = GetWindow(window, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
               if (w != window && GetWindow(w, GW_OWNER) == window && IsWindowVisible(w)) {
                 popup = w;
                 break;
               }
             // Not an ASSERT: returning here would skip the Escape keys below and leave the menu's
             // loop running.
             EXPECT_NE(popup, nullptr);
             expectScreenGolden(name, {window, popup});
             captured = true;
             // The first Escape closes the popup, the second leaves the bar.
             platformTestKey(VK_ESCAPE, true);
             platformTestKey(VK_ESCAPE, false);
             platformTestKey(VK_ESCAPE, true);
             platformTestKey(VK_ESCAPE, false);
           }};
  platformTestSetIdleHook(
      [](void *) {
        if (steps.empty()) return;
        // The step leaves the queue before it runs, so a nested call of the hook finds the next
        // step and not this one again.
        std::function<void()> step = std::move(steps.front());
        steps.erase(steps.begin());
        step();
      },
      nullptr);
  MSG message;
  // An empty queue ends the loop; the guard limits the rounds if the steps are never reached.
  for (int guard = 0; guard < 10000 && !steps.empty(); ++guard) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  platformTestSetIdleHook(nullptr, nullptr);
  settle();
  EXPECT_TRUE(captured);
}

INSTANTIATE_TEST_SUITE_P(Entries, NativeBarGolden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "OwnerDrawn" : "Plain");
                         });

}  // namespace
