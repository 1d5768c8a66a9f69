// The option menu fixture: a dialog holding one option menu whose menu has
// the items Alpha, Beta and Gamma (Gamma with the accelerator Ctrl+G), the
// platform's pointer and keys, the main loop run on the virtual clock, the
// reports the item's notify function heard, and the window's pixels.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialog.h"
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

namespace optiontest {

using dialogtest::R;

// The accelerator of Gamma: 'g' with Control.
inline constexpr int32_t kGammaKey = ('g' << 16) | 0x2;

// The values the item's notify function reported, in order.
inline std::vector<int32_t> &reports() {
  static std::vector<int32_t> log;
  return log;
}

inline void heard(vdialogItem *item, vevent *) {
  reports().push_back(vcontrolGetValue(reinterpret_cast<vcontrol *>(item)));
}

class OptionTest : public dialogtest::DialogTest {
 protected:
  void TearDown() override {
    if (d) vdialogDestroy(d);
    d = nullptr;
    DialogTest::TearDown();
  }
  static vmenuItem *menuItem(const char *title, int32_t key = 0) {
    vmenuItem *made = vmenuItemCreateOfClass(vmenuItemGetClass());
    vmenuItemSetTitle(made, vscribeLiteral(title));
    if (key) vmenuItemSetAccelerator(made, key);
    return made;
  }
  static vmenu *threeItems() {
    vmenu *m = vmenuCreate();
    vmenuAddItem(m, menuItem("Alpha"));
    vmenuAddItem(m, menuItem("Beta"));
    vmenuAddItem(m, menuItem("Gamma", kGammaKey));
    return m;
  }
  // The dialog at (60, 200) of 240 x 120 with the option menu at
  // (20, 60), of its minimum size, focused; open and painted.
  // With `cloned`, the option menu is a clone of one made so, its menu a
  // clone too.
  void build(bool focus = true, bool cloned = false) {
    reports().clear();
    option = vcontrolOptionMenuCreate();
    vdialogItem *item = vcontrolOptionMenuItem(option);
    menu = threeItems();
    vdialogItemSetMenu(item, vmenuObject(menu));
    if (cloned) {
      vcontrolOptionMenu *original = option;
      option = reinterpret_cast<vcontrolOptionMenu *>(vobjectClone(vcontrolOptionMenuObject(original)));
      vcontrolOptionMenuDestroy(original);
      item = vcontrolOptionMenuItem(option);
      menu = vcontrolOptionMenuGetMenu(option);
      EXPECT_NE(menu, nullptr);
    }
    vdialogItemSetNotify(item, heard);
    int width = 0, height = 0;
    vdialogItemGetMinSize(item, &width, &height);
    vrect rect = R(20, 60, width + 30, height);
    vdialogItemSetRect(item, &rect);
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect frame = R(60, 200, 240, 120);
    vwindowSetRect(&d->window, &frame);
    vdialogAddItem(d, item);
    vwindowOpen(&d->window);
    settle();
    if (focus) {
      SetFocus(nativetest::hwndOf(&d->window));
      vdialogItemListFocusNested(vdialogGetItemList(d), item);
      settle();
    }
  }
  // One pass of the main loop (input is stamped with the loop's clock),
  // then what is left in the queues.
  static void settle() { dialogtest::settle(); }
  static void moveTo(POINT p) {
    platformTestMouseMove(p.x, p.y);
    settle();
  }
  static void button(bool down) {
    platformTestMouseButton(0, down);
    settle();
  }
  static void click(POINT p) {
    moveTo(p);
    button(true);
    button(false);
  }
  static void key(UINT virtualKey, bool control = false) {
    if (control) platformTestKey(VK_CONTROL, true);
    platformTestKey(virtualKey, true);
    platformTestKey(virtualKey, false);
    if (control) platformTestKey(VK_CONTROL, false);
    settle();
  }
  // The middle of the option menu, on the screen.
  POINT centre() const {
    const vrect &r = option->control.item.rect;
    return dialogtest::windowToScreen(&d->window, r.x + r.width / 2, r.y + r.height / 2);
  }
  // The middle of row `index` of the open menu, on the screen.
  POINT row(int index) const {
    vrect cell{};
    vmenuItemListGetItemRect(vmenuGetItemList(menu), index, &cell, nullptr);
    return dialogtest::windowToScreen(vmenuWindow(menu), menu->window.rect.width / 2, cell.y + cell.height / 2);
  }
  bool menuOpen() const { return vwindowIsOpen(vmenuWindow(menu)) != 0; }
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
  int kind() const { return vlafGetCurrent()->kind; }

  vdialog *d = nullptr;
  vcontrolOptionMenu *option = nullptr;
  vmenu *menu = nullptr;
};

}  // namespace optiontest
