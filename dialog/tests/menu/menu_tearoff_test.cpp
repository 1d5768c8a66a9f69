// Tearing a menu off in every look, scripted through the platform's
// pointer: in Motif a Drag-bound drag (the middle button) in a menu with a
// tear-off line drags a picture of the menu, pixel for pixel what the menu
// shows; the release finishes the menu choosing nothing and leaves a
// pinned copy whose top-left pixel is the drop point, the tear-off item's
// Data and anchored to it. A second tear-off destroys the first copy;
// destroying the menu mid-drag ends the drag and leaves nothing behind.
// Other looks, and other bindings, do not tear off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/tests/menu/menu_fixture.h"
#include "platform/windows/windows_testing.h"
#include "window/app/vapp.h"
#include "window/look/vlaf.h"
#include "window/native/vdrag.h"

namespace {

using namespace menutest;

// The platform's scripted middle button: Drag in Motif.
constexpr int kMiddle = 2, kLeft = 0;

using dialogtest::screenPixels;

// A window's client area on the screen.
RECT clientOnScreen(vwindow *window) {
  HWND hwnd = nativetest::hwndOf(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT corner{0, 0};
  ClientToScreen(hwnd, &corner);
  return {corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
}

RECT moved(RECT r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool dragRunning() {
  return vapplicationGetCurrent()->handlers.handlers[veventBUTTON_UP] == _vdragEnd;
}

class MenuTearOff : public Menu {
 protected:
  // A menu with a pin (the tear-off line in Motif) popped up on screen.
  vmenu *pinnedMenu() {
    vmenu *m = menu({"One", "Two"});
    vwindowAddStyle(vmenuWindow(m), vwindowSTYLE_PINNED);
    popUp(m, 200, 200);
    return m;
  }
  static vmenu *copyOf(vmenu *m) {
    vmenuItem *first = vmenuGetItemAt(m, 0);
    return static_cast<vmenu *>(const_cast<void *>(vmenuItemGetData(first)));
  }
  // Presses the button over the first row and moves a few pixels with it
  // held: the drag that tears off. Answers where that drag event was.
  static POINT startDrag(vmenu *m, int which) {
    POINT line = rowPoint(m, 0);
    moveTo(line);
    button(which, true);
    POINT start{line.x + 3, line.y + 2};
    moveTo(start);
    return start;
  }
};

TEST_P(MenuTearOff, InMotifADragOnTheTearOffLineDragsThePictureAndDropsAPinnedCopyThere) {
  vmenu *m = pinnedMenu();
  ASSERT_TRUE(open(m));
  const bool motif = kind() == vlafMOTIF;
  const RECT shown = clientOnScreen(vmenuWindow(m));
  heard().clear();

  // Pressed on the tear-off line (the menu as it then shows is what is
  // dragged), and moved with the button held.
  POINT line = rowPoint(m, 0);
  moveTo(line);
  button(kMiddle, true);
  const std::vector<uint32_t> menuPixels = screenPixels(shown);
  POINT start{line.x + 3, line.y + 2};
  moveTo(start);
  EXPECT_EQ(dragRunning(), motif);
  if (!motif) {
    // Released away from the menu (a release over the pin would choose
    // it): no copy is left there.
    moveTo(POINT{start.x + 160, start.y + 40});
    button(kMiddle, false);
    EXPECT_EQ(copyOf(m), nullptr) << "no tear-off outside Motif";
    return;
  }
  // Moved clear of the menu (over the window under it): the picture
  // follows the pointer, the menu's size and its very pixels.
  const int dx = 160, dy = 40;
  POINT drop{start.x + dx, start.y + dy};
  moveTo(drop);
  EXPECT_EQ(screenPixels(moved(shown, dx, dy)), menuPixels) << "the dragged picture is the menu as shown";
  EXPECT_TRUE(open(m)) << "the menu stays open while dragged";

  button(kMiddle, false);
  EXPECT_FALSE(dragRunning());
  EXPECT_FALSE(open(m));
  EXPECT_EQ(vmenuGetSelection(m), nullptr);
  EXPECT_TRUE(heard().empty()) << "nothing chosen: " << (heard().empty() ? "" : heard()[0]);
  vmenu *copy = copyOf(m);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(open(copy));
  EXPECT_NE(vmenuGetFlags(copy) & vmenuPINNED_COPY, 0);
  EXPECT_EQ(copy->window.style, vmenuSTYLE_PINNED_COPY);
  EXPECT_EQ(vmenuGetItemCount(copy), 2) << "the copy has no tear-off line";
  EXPECT_EQ(vmenuGetPopupAnchor(copy), vmenuItemObject(vmenuGetItemAt(m, 0)));
  RECT placed = clientOnScreen(vmenuWindow(copy));
  EXPECT_EQ(placed.left, drop.x);
  EXPECT_EQ(placed.top, drop.y);
  EXPECT_TRUE(vmenuItemIsEnabled(vmenuGetItemAt(m, 0)));

  // The copy chooses and stays open; destroyed, it leaves the item.
  vmenuItemListSetCurrent(vmenuGetItemList(copy), vmenuGetItemAt(copy, 1));
  vmenuFinish(copy, nullptr, 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Two"}));
  EXPECT_TRUE(open(copy));
  vmenuDestroy(copy);
  EXPECT_EQ(copyOf(m), nullptr);
}

TEST_P(MenuTearOff, OnlyTheDragBindingInsideTheMenuTearsOff) {
  struct Case {
    const char *name;
    int button;
    bool inside;
  };
  const Case cases[] = {
      {"Select-bound drag", kLeft, true},
      {"Drag-bound drag outside the menu", kMiddle, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vmenu *m = pinnedMenu();
    ASSERT_TRUE(open(m));
    POINT at = c.inside ? rowPoint(m, 1) : POINT{40, 40};
    moveTo(at);
    button(c.button, true);
    moveTo(POINT{at.x + 4, at.y + 3});
    EXPECT_FALSE(dragRunning());
    button(c.button, false);
    EXPECT_EQ(copyOf(m), nullptr);
    vwindowClose(vmenuWindow(m));
    settle();
  }
}

TEST_P(MenuTearOff, ASecondTearOffDestroysTheFirstCopy) {
  if (kind() != vlafMOTIF) GTEST_SKIP() << "tears off in Motif only";
  vmenu *m = pinnedMenu();
  POINT start = startDrag(m, kMiddle);
  moveTo(POINT{start.x + 150, start.y + 150});
  button(kMiddle, false);
  vmenu *first = copyOf(m);
  ASSERT_NE(first, nullptr);
  HWND firstHwnd = nativetest::hwndOf(vmenuWindow(first));
  ASSERT_TRUE(IsWindow(firstHwnd));

  popUp(m, 200, 200);
  start = startDrag(m, kMiddle);
  ASSERT_TRUE(dragRunning());
  EXPECT_EQ(copyOf(m), nullptr) << "the first copy goes when the drag starts";
  EXPECT_FALSE(IsWindow(firstHwnd));
  POINT drop{start.x + 120, start.y + 170};
  moveTo(drop);
  button(kMiddle, false);
  vmenu *second = copyOf(m);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(open(second));
  RECT placed = clientOnScreen(vmenuWindow(second));
  EXPECT_EQ(placed.left, drop.x);
  EXPECT_EQ(placed.top, drop.y);
  // The menu's end takes its copy with it.
  HWND secondHwnd = nativetest::hwndOf(vmenuWindow(second));
  menus.erase(std::find(menus.begin(), menus.end(), m));
  vmenuDestroy(m);
  EXPECT_FALSE(IsWindow(secondHwnd));
}

TEST_P(MenuTearOff, DestroyingTheMenuMidDragEndsTheDragAndLeavesNothing) {
  if (kind() != vlafMOTIF) GTEST_SKIP() << "tears off in Motif only";
  // Destroyed while the drag runs, with and without a copy torn off
  // before.
  for (bool earlierCopy : {false, true}) {
    SCOPED_TRACE(earlierCopy ? "after a first tear-off" : "first tear-off");
    vmenu *m = pinnedMenu();
    if (earlierCopy) {
      POINT start = startDrag(m, kMiddle);
      moveTo(POINT{start.x + 150, start.y + 150});
      button(kMiddle, false);
      ASSERT_NE(copyOf(m), nullptr);
      popUp(m, 200, 200);
    }
    const std::vector<uint32_t> before = screenPixels(RECT{0, 0, 60, 60});
    POINT start = startDrag(m, kMiddle);
    moveTo(POINT{30, 30});
    ASSERT_TRUE(dragRunning());
    menus.erase(std::find(menus.begin(), menus.end(), m));
    vmenuDestroy(m);
    EXPECT_FALSE(dragRunning()) << "the drag ended with the menu";
    EXPECT_EQ(screenPixels(RECT{0, 0, 60, 60}), before) << "the picture was taken off the screen";
    // The release and more moves find nothing of it.
    heard().clear();
    moveTo(POINT{start.x + 10, start.y + 10});
    button(kMiddle, false);
    runFor(100);
    EXPECT_TRUE(heard().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuTearOff, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
