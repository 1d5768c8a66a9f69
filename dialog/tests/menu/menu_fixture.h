// The menu fixture shared by the menu tests: menus of plain items and a
// cascade, a recording window, the platform's pointer and keys, the main
// loop run on the virtual clock, and what the items and owners heard.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vkeycode.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/tests/support/window_test.h"

namespace menutest {

using dialogtest::R;

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// The platform's scripted right button (the Menu binding in every look).
constexpr int kRight = 1;

// What happened, in order: "chose <title>", "owner", "press <x>,<y>".
inline std::vector<std::string> &heard() {
  static std::vector<std::string> log;
  return log;
}

inline void chose(vmenuItem *item, vevent *) { heard().push_back(std::string("chose ") + item->title); }
inline void ownerCalled(vobject *, vevent *) { heard().push_back("owner"); }

// The menu a window under test pops up on a press (as a menu bar title
// does), with the pressed rectangle over the title.
inline vmenu *titleMenu = nullptr;
inline vrect titleRect = {};

inline vclass *recordingWindowClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "menutestRecordingWindow",
                         vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, [](vwindow *window, vevent *event) {
                           heard().push_back(std::string(event->priority == 191 ? "re" : "") + "press " + std::to_string(event->u.pointer.x) + "," +
                                             std::to_string(event->u.pointer.y));
                           if (!titleMenu) return 1;
                           vrect screen;
                           vwindowTranslateRect(window, vwindowGetRoot(), &titleRect, &screen);
                           vmenuPlaceBelow(titleMenu, window, &titleRect);
                           vmenuSetPopupRect(titleMenu, &screen);
                           vmenuPopupWithEvent(titleMenu, event);
                           return 1;
                         }));
}

class Menu : public dialogtest::DialogTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dialogtest::useLook(GetParam().laf);
    vmenuGetClass();
    heard().clear();
    titleMenu = nullptr;
  }
  void TearDown() override {
    titleMenu = nullptr;
    for (vmenu *m : menus) vmenuDestroy(m);
    menus.clear();
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    DialogTest::TearDown();
  }
  int kind() const { return vlafGetCurrent()->kind; }

  static vmenuItem *item(const char *title, vclass *cls = nullptr) {
    vmenuItem *made = vmenuItemCreateOfClass(cls ? cls : vmenuItemGetClass());
    vmenuItemSetTitle(made, vscribeLiteral(title));
    vmenuItemSetNotify(made, chose);
    return made;
  }
  // A menu of plain items, destroyed after the test.
  vmenu *menu(std::initializer_list<const char *> titles, bool owned = true) {
    vmenu *m = vmenuCreate();
    if (owned) menus.push_back(m);
    for (const char *title : titles) vmenuAddItem(m, item(title));
    return m;
  }
  // A menu with a sub-menu item "Sub" (X, Y) between A and C.
  vmenu *cascade(vmenu **sub) {
    vmenu *m = vmenuCreate();
    menus.push_back(m);
    vmenuAddItem(m, item("A"));
    vmenuItem *subItem = item("Sub", vmenuSubMenuItemGetClass());
    *sub = menu({"X", "Y"}, false);
    vmenuItemSetSubMenu(subItem, *sub);
    vmenuAddItem(m, subItem);
    vmenuAddItem(m, item("C"));
    return m;
  }
  // A recording window (its presses heard) at (100, 100) 400 x 300.
  vwindow *under(bool focusable = true) {
    vwindow *w = vwindowCreateOfClass(recordingWindowClass());
    made.push_back(w);
    vwindowSetStyle(w, vwindowSTYLE_DEFAULT);
    if (!focusable) w->state = static_cast<uint16_t>(w->state & ~vwindowSTATE_FOCUSABLE);
    vrect rect = R(100, 100, 400, 300);
    vwindowSetRect(w, &rect);
    vwindowOpen(w);
    settle();
    return w;
  }
  // One pass of the main loop (input is stamped with the loop's clock),
  // then what is left in the queues.
  static void settle() {
    runFor(0);
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  // Runs the main loop for that many milliseconds of virtual time.
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
    nativetest::pump();
  }
  // The middle of row `index` of an open menu, as a screen point.
  static POINT rowPoint(vmenu *m, int index) {
    vrect cell{};
    vmenuItemListGetItemRect(vmenuGetItemList(m), index, &cell, nullptr);
    return dialogtest::windowToScreen(vmenuWindow(m), m->window.rect.width / 2, cell.y + cell.height / 2);
  }
  static void moveTo(POINT p) {
    platformTestMouseMove(p.x, p.y);
    settle();
  }
  static void button(int which, bool down) {
    platformTestMouseButton(which, down);
    settle();
  }
  static void key(UINT virtualKey) {
    platformTestKey(virtualKey, true);
    platformTestKey(virtualKey, false);
    settle();
  }
  static bool open(vmenu *m) { return vwindowIsOpen(vmenuWindow(m)) != 0; }
  static const char *current(vmenu *m) {
    vmenuItem *c = vmenuGetCurrent(m);
    return c ? c->title : "";
  }
  // Opens a menu at a place of the screen, as a program does.
  void popUp(vmenu *m, int x = 300, int y = 300) {
    // Keys go to the window with the focus, and from it to the menu.
    if (!keyWindow) {
      keyWindow = under();
      SetFocus(nativetest::hwndOf(keyWindow));
      settle();
      heard().clear();
    }
    vrect anchor = R(x, y, 1, 1);
    vmenuPlaceRelative(m, &anchor, 9, 11);
    vmenuPopupWithEvent(m, nullptr);
    settle();
  }
  std::vector<vmenu *> menus;
  std::vector<vdialog *> dialogs;
  vwindow *keyWindow = nullptr;
};

}  // namespace menutest
