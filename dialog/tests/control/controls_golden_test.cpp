// The controls' card, one golden picture per look: a dialog with toggles
// (check and radio boxes off, on and mixed, and disabled ones), sliders
// (horizontal with Marks, vertical and focused), scroll bars (horizontal,
// an empty range, vertical with its upper arrow held pressed) and two
// option menus, the lower one open with its menu. Every item is placed at
// its natural size in columns, so no string is cut and nothing overlaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/control/vslider.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/tests/control/option_fixture.h"
#include "dialog/tests/support/dialog_golden.h"
#include "platform/tests/gdi/golden.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vscribe.h"

namespace {

using namespace optiontest;

// Runs once per look. The helpers create the items and wrap each in a Placed, layOut puts them
// into the inherited dialog d, and the test brings up the pressed and open states before taking
// the picture.
class ControlsGolden : public OptionTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  void SetUp() override {
    OptionTest::SetUp();
    dialogtest::useLook(GetParam().laf);
  }
  // The menu is finished and the event freed before the base class destroys the dialog, because
  // the menu goes with its option menu and open would then point to freed memory.
  void TearDown() override {
    if (open && vmenuIsOpen(open)) vmenuFinish(open, nullptr, 0);
    if (press) veventDestroy(press);
    OptionTest::TearDown();
  }

  struct Placed {
    vdialogItem *item;
    int column;
    int width, height;
  };

  // Min drops to -1 before the value is set, so that the mixed state, -1, lies within the range.
  vdialogItem *toggle(const char *title, int32_t value, bool radio, bool enabled = true) {
    vcontrol *c = vcontrolToggleCreate();
    vdialogItemSetTitle(&c->item, vscribeLiteral(title));
    vcontrolSetMin(c, -1);
    vcontrolSetValue(c, value);
    if (radio) vcontrolSetExclusive(c, 1);
    if (!enabled) vdialogItemDisable(&c->item);
    return &c->item;
  }
  // Max and View come before the value, so the value is set against the final range.
  static vcontrol *valued(vcontrol *c, int32_t max, int view, int32_t value) {
    vcontrolSetMax(c, max);
    vcontrolSetView(c, view);
    vcontrolSetPage(c, 10);
    vcontrolSetValue(c, value);
    return c;
  }
  // A slider or scroll bar of that length, its thickness its natural one.
  static Placed bar(vcontrol *c, bool vertical, int length, int column) {
    // The orientation is set before the natural size is asked for, since the size must be that of
    // the turned control. The length is a lower bound: 160 gives a horizontal bar at least 160
    // wide and at least 1 high.
    if (vertical) vcontrolSetVertical(c, 1);
    int w = 0, h = 0;
    vdialogItemGetNaturalSize(&c->item, &w, &h);
    if (vertical) return {&c->item, column, std::max(w, 1), std::max(h, length)};
    return {&c->item, column, std::max(w, length), std::max(h, 1)};
  }
  static vmenu *choices() {
    vmenu *m = vmenuCreate();
    for (const char *title : {"Underline", "Dotted", "None"}) vmenuAddItem(m, menuItem(title));
    return m;
  }
  // The menu is attached before the value is set because Max follows the menu: three items give
  // Max 2, which makes room for the value 1. The caller gets the menu's pointer through made, but
  // the item keeps the menu.
  Placed optionMenu(int32_t value, vmenu **made) {
    vcontrolOptionMenu *o = vcontrolOptionMenuCreate();
    *made = choices();
    vdialogItemSetMenu(vcontrolOptionMenuItem(o), vmenuObject(*made));
    vcontrolSetValue(vcontrolOptionMenuControl(o), value);
    int w = 0, h = 0;
    vdialogItemGetNaturalSize(vcontrolOptionMenuItem(o), &w, &h);
    return {vcontrolOptionMenuItem(o), 0, w + 24, h};
  }
  static Placed natural(vdialogItem *item, int column) {
    int w = 0, h = 0;
    vdialogItemGetNaturalSize(item, &w, &h);
    return {item, column, w, h};
  }

  // Columns left to right, items top-down with a gap of 8; the window fits.
  void layOut(std::vector<Placed> &items) {
    constexpr int kMargin = 12, kGap = 8;
    int columns = 0;
    // Columns count from 0, so the highest index plus one is their number.
    for (const Placed &p : items) columns = std::max(columns, p.column + 1);
    std::vector<int> widths(columns, 0), heights(columns, 0);
    for (const Placed &p : items) {
      widths[p.column] = std::max(widths[p.column], p.width);
      heights[p.column] += p.height + kGap;
    }
    int width = kMargin, height = 0;
    std::vector<int> lefts(columns);
    for (int c = 0; c < columns; ++c) {
      lefts[c] = width;
      width += widths[c] + 2 * kGap;
      height = std::max(height, heights[c]);
    }
    // The loop leaves a gap of 16 after the last column, which is taken back here as the right
    // margin is added. Widths 100 and 50 give 12 + 100 + 16 + 50 + 16 = 194, then 190.
    width += kMargin - 2 * kGap;
    // Each item brought its own gap, so one is too many. Heights 20 and 30 sum to 66 and end as
    // 82, that is 12 + 20 + 8 + 30 + 12.
    height += 2 * kMargin - kGap;
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect frame = R(40, 120, width, height);
    vwindowSetRect(&d->window, &frame);
    // Window y grows upwards, so each column starts at the upper margin and works down by
    // subtracting; a rectangle's y is its lower edge.
    std::vector<int> tops(columns, height - kMargin);
    // Side by side in a column when they share a row: the vertical pair.
    for (Placed &p : items) {
      int top = tops[p.column];
      vrect r = R(lefts[p.column], top - p.height, p.width, p.height);
      vdialogItemSetRect(p.item, &r);
      vdialogAddItem(d, p.item);
      tops[p.column] = top - p.height - kGap;
    }
  }

  // Menu of the lower option menu, owned by that item; null until the test creates it.
  vmenu *open = nullptr;
  // Owned by the fixture, and used for both the arrow and the option menu.
  vevent *press = nullptr;
};

TEST_P(ControlsGolden, EveryControlInEveryState) {
  std::vector<Placed> items;
  for (auto [title, value, radio] : {std::tuple{"Check off", 0, false}, std::tuple{"Check on", 1, false},
                                     std::tuple{"Check mixed", -1, false}, std::tuple{"Radio off", 0, true},
                                     std::tuple{"Radio on", 1, true}, std::tuple{"Radio mixed", -1, true}})
    items.push_back(natural(toggle(title, value, radio), 0));
  items.push_back(natural(toggle("Check disabled", 1, false, false), 0));
  items.push_back(natural(toggle("Radio disabled", 1, true, false), 0));
  vmenu *closedMenu = nullptr;
  items.push_back(optionMenu(1, &closedMenu));
  Placed lower = optionMenu(0, &open);
  items.push_back(lower);

  vslider *marked = vsliderCreate();
  vcontrolSetMarks(vsliderControl(marked), 1);
  items.push_back(bar(valued(vsliderControl(marked), 100, 0, 30), false, 160, 1));
  vcontrol *horizontal = valued(vsliderControl(vsliderScrollBarCreate()), 100, 20, 30);
  items.push_back(bar(horizontal, false, 160, 1));
  // The View of 20 exceeds the Max of 10, which leaves nothing to scroll; the assertion after the
  // layout confirms it.
  vcontrol *empty = valued(vsliderControl(vsliderScrollBarCreate()), 10, 20, 0);
  items.push_back(bar(empty, false, 160, 1));
  vslider *focused = vsliderCreate();
  items.push_back(bar(valued(vsliderControl(focused), 100, 0, 70), true, 150, 2));
  vcontrol *held = valued(vsliderControl(vsliderScrollBarCreate()), 100, 20, 40);
  items.push_back(bar(held, true, 150, 3));
  layOut(items);
  ASSERT_TRUE(vcontrolIsRangeEmpty(empty));

  vwindowOpen(&d->window);
  settle();
  // The native window needs the focus as well as the item, and it exists only once the dialog is
  // open.
  SetFocus(nativetest::hwndOf(&d->window));
  vdialogItemListFocusNested(vdialogGetItemList(d), vsliderItem(focused));
  settle();

  // The vertical bar's upper arrow pressed and held (its part tracked,
  // not yet stepped).
  const vrect &r = held->item.rect;
  press = veventCreate();
  press->type = veventBUTTON_DOWN;
  press->window = &d->window;
  press->u.pointer.x = r.x + r.width / 2;
  // Four pixels below the upper edge, inside the arrow: y + 146 on a bar 150 high.
  press->u.pointer.y = r.y + r.height - 4;
  vcontrolSelectPart(held, press);
  ASSERT_NE(vcontrolGetPart(held), nullptr) << "no part under the upper end";
  vcontrolBeginTrack(held);
  settle();

  // The lower option menu pressed: its menu opens.
  const vrect &o = lower.item->rect;
  press->u.pointer.x = o.x + o.width / 2;
  press->u.pointer.y = o.y + o.height / 2;
  vdialogItemButtonDown(lower.item, press);
  settle();
  ASSERT_TRUE(vmenuIsOpen(open));

  // The open menu is a window of its own and may reach beyond the dialog, so the picture covers
  // the union of both screen rectangles.
  HWND windows[] = {nativetest::hwndOf(&d->window), nativetest::hwndOf(vmenuWindow(open))};
  RECT all{};
  GetWindowRect(windows[0], &all);
  RECT menu{};
  ASSERT_TRUE(GetWindowRect(windows[1], &menu));
  all.left = std::min(all.left, menu.left);
  all.top = std::min(all.top, menu.top);
  all.right = std::max(all.right, menu.right);
  all.bottom = std::max(all.bottom, menu.bottom);
  std::string name = std::string("controls_") + GetParam().name;
  // A look named Win95 writes controls_Win95.actual.png and is compared under the name
  // controls_Win95.
  std::string actual = name + ".actual.png";
  ASSERT_TRUE(platformTestWriteScreenPng(&all, actual.c_str()));
  expectGoldenFile(name.c_str(), actual);
  // Ends the tracking that was begun by hand, while the bar still exists.
  vcontrolEndTrack(held);
}

INSTANTIATE_TEST_SUITE_P(Looks, ControlsGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           // The look's name becomes the test's suffix, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
