// The button fixture: buttons made and destroyed with the test, a dialog
// to put them in (open, painted, focusable), the platform's pointer and
// keys, the main loop run on the virtual clock, the actions the buttons
// reported, and the window's pixels.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace buttontest {

using dialogtest::R;

// The buttons whose action ran, in order (by title).
inline std::vector<std::string> &actions() {
  static std::vector<std::string> log;
  return log;
}
inline void heard(vdialogItem *item, vevent *) { actions().push_back(item->title ? item->title : ""); }

// The menu items chosen, in order (by title).
inline std::vector<std::string> &chosen() {
  static std::vector<std::string> log;
  return log;
}
inline void picked(vmenuItem *item, vevent *) { chosen().push_back(vmenuItemGetTitle(item)); }

class ButtonTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    actions().clear();
    chosen().clear();
  }
  void TearDown() override {
    if (d) vdialogDestroy(d);
    d = nullptr;
    for (auto at = loose.rbegin(); at != loose.rend(); ++at) vbuttonDestroy(*at);
    loose.clear();
    DialogTest::TearDown();
  }

  // A button with the title (none for null), bordered, reporting to
  // actions(); destroyed with the test unless it joins the dialog.
  vbutton *button(const char *title, vclass *cls = nullptr) {
    vbutton *b = cls ? vbuttonCreateOfClass(cls) : vbuttonCreate();
    if (title) vdialogItemSetTitle(vbuttonItem(b), vscribeLiteral(title));
    vdialogItemSetBorder(vbuttonItem(b), 1);
    vdialogItemSetNotify(vbuttonItem(b), heard);
    loose.push_back(b);
    return b;
  }
  static vmenuItem *menuItem(const char *title) {
    vmenuItem *made = vmenuItemCreateOfClass(vmenuItemGetClass());
    vmenuItemSetTitle(made, vscribeLiteral(title));
    vmenuItemSetNotify(made, picked);
    return made;
  }
  // A menu of Alpha, Beta and Gamma (Gamma with Ctrl+G).
  static vmenu *threeItems() {
    vmenu *m = vmenuCreate();
    vmenuAddItem(m, menuItem("Alpha"));
    vmenuAddItem(m, menuItem("Beta"));
    vmenuItem *gamma = menuItem("Gamma");
    vmenuItemSetAccelerator(gamma, kGammaKey);
    vmenuAddItem(m, gamma);
    return m;
  }
  static constexpr int32_t kGammaKey = ('g' << 16) | 0x2;

  // The dialog at (60, 200), 300 x 160, holding the buttons at their
  // rectangles (a button still at the origin, where a new one is, gets its
  // natural size at (20, 20 + 40 i)); open and painted.
  void show(std::vector<vbutton *> buttons) {
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect frame = R(60, 200, 300, 160);
    vwindowSetRect(&d->window, &frame);
    int i = 0;
    for (vbutton *b : buttons) {
      vdialogItem *item = vbuttonItem(b);
      if (item->rect.x == 0 && item->rect.y == 0) {
        int w = 0, h = 0;
        vdialogItemGetNaturalSize(item, &w, &h);
        vrect r = R(20, 20 + 40 * i, w, h);
        vdialogItemSetRect(item, &r);
      }
      std::erase(loose, b);
      vdialogAddItem(d, item);
      ++i;
    }
    vwindowOpen(&d->window);
    settle();
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
  }
  vdialogItemList *list() const { return vdialogGetItemList(d); }

  // One pass of the main loop, then what is left in the queues.
  static void settle() { dialogtest::settle(); }
  static void moveTo(POINT p) {
    platformTestMouseMove(p.x, p.y);
    settle();
  }
  static void mouse(bool down, int which = 0) {
    platformTestMouseButton(which, down);
    settle();
  }
  static void click(POINT p) {
    moveTo(p);
    mouse(true);
    mouse(false);
  }
  // The middle of the button, on the screen.
  POINT centre(vbutton *b) const {
    const vrect &r = b->item.rect;
    return dialogtest::windowToScreen(&d->window, r.x + r.width / 2, r.y + r.height / 2);
  }
  // A point of the dialog outside every button.
  POINT outside() const { return dialogtest::windowToScreen(&d->window, 290, 150); }
  // The middle of row `index` of the open menu, on the screen.
  static POINT row(vmenu *m, int index) {
    vrect cell{};
    vmenuItemListGetItemRect(vmenuGetItemList(m), index, &cell, nullptr);
    return dialogtest::windowToScreen(vmenuWindow(m), m->window.rect.width / 2, cell.y + cell.height / 2);
  }
  static bool isOpen(vmenu *m) { return vwindowIsOpen(vmenuWindow(m)) != 0; }

  // The window's pixels (the screen under it) as PNG bytes.
  std::string pixels(const char *name) const {
    std::string path = std::string(name) + ".png";
    EXPECT_TRUE(platformTestWriteWindowPng(nativetest::hwndOf(&d->window), path.c_str()));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The window drawn afresh, whole.
  std::string freshPixels() {
    vwindowInvalAll(&d->window, 0);
    settle();
    return pixels("fresh");
  }

  vdialog *d = nullptr;
  std::vector<vbutton *> loose;
};

// The tests that run in every look.
class ButtonLooks : public ButtonTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    dialogtest::useLook(GetParam().laf);
  }
  int kind() const { return vlafGetCurrent()->kind; }
};

}  // namespace buttontest
