// What the scroll-bar tests share: bars in open dialogs driven by scripted
// input on the virtual clock, their actions heard, and the window's client
// pixels compared with a fresh dialog holding a bar of the same values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/item/vdialog.h"
#include "dialog/tests/item/item_test.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "window/look/vlaf.h"

namespace scrolltest {

using itemtest::N;
using itemtest::R;

// The bar as the slider it is (its record is the slider's).
inline vslider *sliderOf(vcontrol *c) { return reinterpret_cast<vslider *>(c); }

inline int &actions() {
  static int count = 0;
  return count;
}

// What a bar holds, to make it and to make a fresh one like it.
struct Values {
  int32_t min, max, view, value;
  int increment = 1, page = 10;
};

class ScrollTest : public itemtest::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    actions() = 0;
  }
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    ItemTest::TearDown();
  }
  // A bar of the values in a new dialog of that client size at (x, y); the
  // dialog is opened and destroys the bar.
  vcontrol *barIn(vdialog **out, vrect rect, bool vertical, const Values &v, int width = 220, int height = 140,
                  int x = 60, int y = 60) {
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vwindowSetTitle(&d->window, vscribeLiteral("Bars"));
    vrect place = R(x, y, width, height);
    vwindowSetRect(&d->window, &place);
    vcontrol *c = vsliderControl(vsliderScrollBarCreate());
    if (vertical) vcontrolSetVertical(c, 1);
    vdialogItemSetRect(vcontrolItem(c), &rect);
    set(c, v);
    vdialogItemSetNotify(vcontrolItem(c), [](vdialogItem *, vevent *) { ++actions(); });
    vdialogAddItem(d, vcontrolItem(c));
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
    *out = d;
    return c;
  }
  static void set(vcontrol *c, const Values &v) {
    vcontrolSetMax(c, v.max);
    vcontrolSetMin(c, v.min);
    vcontrolSetMax(c, v.max);
    vcontrolSetView(c, v.view);
    vcontrolSetIncrement(c, v.increment);
    vcontrolSetPage(c, v.page);
    vcontrolSetValue(c, v.value);
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  // Runs the main loop for that many milliseconds of virtual time.
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
    nativetest::pump();
  }
  // Scripted input at a point of the dialog's window (y up).
  static void moveTo(vdialog *d, int x, int y) {
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(at.x, at.y);
  }
  // Button 0 is the left button ("Select"), 1 the right one ("Menu").
  static void press(vdialog *d, int x, int y, int button = 0) {
    moveTo(d, x, y);
    platformTestMouseButton(button, true);
  }
  static void release(int button = 0) { platformTestMouseButton(button, false); }
  // A press and release at a point, the loop run after each.
  static void click(vdialog *d, int x, int y) {
    press(d, x, y);
    runFor(5);
    release();
    runFor(5);
  }

  // The client area's pixels.
  static std::vector<COLORREF> pixels(vdialog *d) {
    HWND hwnd = nativetest::hwndOf(&d->window);
    RECT client{};
    GetClientRect(hwnd, &client);
    HDC dc = GetDC(hwnd);
    std::vector<COLORREF> out;
    for (int y = 0; y < client.bottom; ++y)
      for (int x = 0; x < client.right; ++x) out.push_back(platformTestGetPixel(dc, x, y) & 0xFFFFFF);
    ReleaseDC(hwnd, dc);
    return out;
  }
  // The pixels of a fresh dialog (elsewhere on the screen) holding a bar
  // of the same rectangle, orientation, values and focus as `c`.
  std::vector<COLORREF> freshPixels(vcontrol *c, int width = 220, int height = 140) {
    vdialog *fresh = nullptr;
    Values v{vcontrolGetMin(c), vcontrolGetMax(c), vcontrolGetView(c), vcontrolGetValue(c),
             vcontrolGetIncrement(c), vcontrolGetPage(c)};
    vcontrol *made = barIn(&fresh, c->item.rect, vcontrolIsVertical(c), v, width, height, 340, 300);
    if (vdialogItemIsFocused(vcontrolItem(c))) vdialogItemFocus(vcontrolItem(made));
    runFor(5);
    std::vector<COLORREF> out = pixels(fresh);
    std::erase(dialogs, fresh);
    vdialogDestroy(fresh);
    settle();
    return out;
  }
  // How many pixels of the dialog differ from a fresh drawing of the bar
  // (the dialog's pixels read first, while it is still the active window).
  int differencesFromFresh(vdialog *d, vcontrol *c, int width, int height) {
    const std::vector<COLORREF> shown = pixels(d);
    return differences(shown, freshPixels(c, width, height));
  }
  // How many pixels differ.
  static int differences(const std::vector<COLORREF> &a, const std::vector<COLORREF> &b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  }

  std::vector<vdialog *> dialogs;
};

// The 2-D variants the looks above leave out on a colour display.
inline constexpr dialogtest::Look kLooks2D[] = {{"Windows2D", "windows2d"}, {"OpenLook2D", "openlook2d"}};

// The same in each look.
class ScrollLooks : public ScrollTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  int kind() const { return vlafGetCurrent()->kind; }
};

}  // namespace scrolltest
