// Goldens per look of a dialog of scroll bars: horizontal and vertical
// bars, an empty range, a short bar (Win95 without a thumb, Open Look's
// abbreviated elevator without anchors), and a bar whose increment arrow
// is held pressed.
#include <gtest/gtest.h>

#include <string>

#include "dialog/control/vscrollbar_int.h"
#include "dialog/tests/control/scroll_test.h"
#include "dialog/tests/support/dialog_golden.h"

namespace {

using namespace scrolltest;

class ScrollGolden : public ScrollLooks {
 protected:
  vcontrol *add(vdialog *d, vrect rect, bool vertical, const Values &v) {
    vcontrol *c = vsliderControl(vsliderScrollBarCreate());
    if (vertical) vcontrolSetVertical(c, 1);
    vdialogItemSetRect(vcontrolItem(c), &rect);
    set(c, v);
    vdialogAddItem(d, vcontrolItem(c));
    return c;
  }
};

TEST_P(ScrollGolden, BarsOfEveryKindAndAnArrowHeldPressed) {
  const int t = kind() == vlafWINDOWS ? 17 : kind() == vlafOPEN_LOOK ? 19 : 16;
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  vwindowSetTitle(&d->window, vscribeLiteral("Bars"));
  vrect place = R(40, 40, 260, 180);
  vwindowSetRect(&d->window, &place);
  add(d, R(10, 150, 200, t), false, {0, 100, 20, 30, 1, 10});
  add(d, R(10, 120, 200, t), false, {0, 10, 20, 0, 1, 10});  // empty range
  add(d, R(10, 90, 45, t), false, {0, 100, 20, 30, 1, 10});   // short
  vcontrol *held = add(d, R(10, 60, 200, t), false, {0, 100, 20, 100, 1, 10});
  add(d, R(230, 10, t, 160), true, {0, 100, 20, 60, 1, 10});
  vwindowOpen(&d->window);
  settle();
  // Hold the increment arrow (at the end of the range, so the hold changes
  // nothing and does not repeat into the picture).
  {
    namespace geo = vscrollbarinternal;
    const geo::Shape s = geo::shapeOf(held);
    const vrect track = geo::trackRect(s);
    int x = track.x + track.width + track.height / 2;
    if (kind() == vlafOPEN_LOOK) x = held->indicator.x + (geo::openLookFull(s) ? 37 : 22);
    press(d, x, track.y + track.height / 2);
    runFor(5);
  }
  dialogtest::expectWindowGolden((std::string("scroll_") + GetParam().name).c_str(), &d->window);
  release();
  runFor(5);
}

INSTANTIATE_TEST_SUITE_P(Looks, ScrollGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Looks2D, ScrollGolden, ::testing::ValuesIn(kLooks2D),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
