// Scroll bars driven by scripted input on the virtual clock: arrows, page
// areas and thumbs pressed and dragged in every look, after which the
// window shows exactly what a fresh dialog with the same values shows; the
// arrow's auto-repeat; a bar destroyed with a repeat pending; empty ranges;
// the CUA arrow at Min; the Win95 bar without a thumb; the Windows drag
// outline; the Open Look scroll-bar menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "dialog/control/vscrollbar_int.h"
#include "dialog/control/vslider_int.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/tests/control/scroll_test.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "runtime/vtimer.h"
#include "window/font/vfont.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace scrolltest;
namespace geo = vscrollbarinternal;

int thickness(int kind) {
  switch (kind) {
    case vlafWINDOWS:
      return 17;
    case vlafOPEN_LOOK:
      return 19;
    default:
      return 16;
  }
}

// A point (item coordinates) inside a part of the bar as it stands.
POINT pointOf(vcontrol *c, int part) {
  const geo::Shape s = geo::shapeOf(c);
  const bool v = s.vertical;
  const vrect item = v ? geo::flip(c->item.rect) : c->item.rect;
  const vrect track = v ? geo::flip(geo::trackRect(s)) : geo::trackRect(s);
  const vrect thumb = v ? geo::flip(c->indicator) : c->indicator;
  const int across = track.y + track.height / 2;
  int along = 0;
  if (s.kind == vlafOPEN_LOOK) {
    switch (part) {
      case geo::kStartAnchor: along = item.x + 3; break;
      case geo::kEndAnchor: along = item.x + item.width - 3; break;
      case geo::kLineDecrement: along = thumb.x + 7; break;
      case geo::kLineIncrement: along = thumb.x + (geo::openLookFull(s) ? 37 : 22); break;
      case geo::kThumb: along = thumb.x + 22; break;
      case geo::kPageDecrement: along = (track.x + 6 + thumb.x) / 2; break;
      case geo::kPageIncrement: along = (thumb.x + thumb.width + item.x + item.width - 6) / 2; break;
    }
  } else {
    switch (part) {
      case geo::kLineDecrement: along = track.x - track.height / 2; break;
      case geo::kLineIncrement: along = track.x + track.width + track.height / 2; break;
      case geo::kThumb: along = thumb.x + thumb.width / 2; break;
      case geo::kPageDecrement: along = (track.x + thumb.x) / 2; break;
      case geo::kPageIncrement: along = (thumb.x + thumb.width + track.x + track.width) / 2; break;
    }
  }
  return v ? POINT{across, along} : POINT{along, across};
}

class ScrollPress : public ScrollLooks {
 protected:
  // A bar 200 long at (20, 30) (vertical: at (30, 20)) of range 0 .. 100,
  // View 10, value 50, line 1, page 10.
  vcontrol *bar(bool vertical, Values v = {0, 100, 10, 50, 1, 10}) {
    const int t = thickness(kind());
    return barIn(&d, vertical ? R(30, 20, t, 200) : R(20, 30, 200, t), vertical, v, 240, 250);
  }
  void clickPart(vcontrol *c, int part) {
    POINT p = pointOf(c, part);
    click(d, p.x, p.y);
  }
  void expectFresh(vcontrol *c, const std::string &after) {
    EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0) << "after " << after;
  }
  vdialog *d = nullptr;
};

TEST_P(ScrollPress, ArrowsPagesAndThumbDragsLeaveTheWindowAsAFreshDrawing) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    actions() = 0;
    vcontrol *c = bar(vertical);
    clickPart(c, geo::kLineIncrement);
    EXPECT_EQ(vcontrolGetValue(c), 51);
    expectFresh(c, "the line increment");
    clickPart(c, geo::kLineDecrement);
    clickPart(c, geo::kLineDecrement);
    EXPECT_EQ(vcontrolGetValue(c), 49);
    expectFresh(c, "the line decrement");
    clickPart(c, geo::kPageIncrement);
    EXPECT_EQ(vcontrolGetValue(c), 59);
    expectFresh(c, "the page increment");
    clickPart(c, geo::kPageDecrement);
    EXPECT_EQ(vcontrolGetValue(c), 49);
    expectFresh(c, "the page decrement");
    EXPECT_EQ(actions(), 5);
    // The thumb dragged along, then past the end of the track (once the
    // pointer motion after the last repeating press counts again).
    runFor(200);
    POINT p = pointOf(c, geo::kThumb);
    press(d, p.x, p.y);
    runFor(5);
    for (int step = 1; step <= 4; ++step) {
      if (vertical)
        moveTo(d, p.x, p.y + 9 * step);
      else
        moveTo(d, p.x + 9 * step, p.y);
      runFor(5);
    }
    EXPECT_GT(vcontrolGetValue(c), 49);
    vertical ? moveTo(d, p.x, p.y + 300) : moveTo(d, p.x + 300, p.y);
    runFor(5);
    release();
    runFor(5);
    EXPECT_EQ(vcontrolGetValue(c), 90) << "the end of the range";
    expectFresh(c, "the thumb dragged to the end");
    // And back to the start.
    p = pointOf(c, geo::kThumb);
    press(d, p.x, p.y);
    runFor(5);
    vertical ? moveTo(d, p.x, p.y - 300) : moveTo(d, p.x - 300, p.y);
    runFor(5);
    release();
    runFor(5);
    EXPECT_EQ(vcontrolGetValue(c), 0);
    expectFresh(c, "the thumb dragged to the start");
    std::erase(dialogs, d);
    vdialogDestroy(d);
    settle();
  }
}

TEST_P(ScrollPress, AnEmptyRangeShowsNoThumbAndIgnoresPresses) {
  vcontrol *c = bar(false, {0, 10, 20, 0, 1, 10});
  ASSERT_TRUE(vcontrolIsRangeEmpty(c));
  for (int part : {geo::kLineIncrement, geo::kPageIncrement}) clickPart(c, part);
  EXPECT_EQ(vcontrolGetValue(c), 0);
  if (kind() != vlafMOTIF) {
    EXPECT_EQ(actions(), 0);
  }
  EXPECT_FALSE(vcontrolIsTracking(c));
  expectFresh(c, "presses on an empty range");
  // The range opening again draws the arrows available (Windows, Win95:
  // each arrow box changes; CUA: the increment arrow, since the value
  // still sits at Min) and the thumb.
  std::vector<COLORREF> before = pixels(d);
  vcontrolSetMax(c, 100);
  runFor(5);
  expectFresh(c, "the range opened");
  std::vector<COLORREF> after = pixels(d);
  EXPECT_GT(differences(before, after), 0);
  if (kind() == vlafWINDOWS || kind() == vlafWIN95 || kind() == vlafCUA) {
    RECT client{};
    GetClientRect(nativetest::hwndOf(&d->window), &client);
    const int g = kind() == vlafCUA ? 18 : geo::shapeOf(c).arrowLength;
    const vrect &r = c->item.rect;
    for (int left : {r.x + 1, r.x + r.width - g + 1}) {
      if (kind() == vlafCUA && left == r.x + 1) continue;
      int changed = 0;
      for (int y = r.y + 2; y < r.y + r.height - 2; ++y)
        for (int x = left; x < left + g - 2; ++x) {
          const size_t at = static_cast<size_t>((client.bottom - 1 - y) * client.right + x);
          changed += before[at] != after[at];
        }
      EXPECT_GT(changed, 0) << "the arrow at " << left;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ScrollPress, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Looks2D, ScrollPress, ::testing::ValuesIn(kLooks2D),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- one look at a time ---------------------------------------------------------------------------

template <const char *Laf>
class InLook : public ScrollTest {
 protected:
  const char *look() override { return Laf; }
  vcontrol *bar(vrect rect, bool vertical, Values v) { return barIn(&d, rect, vertical, v, 240, 250); }
  void clickPart(vcontrol *c, int part) {
    POINT p = pointOf(c, part);
    click(d, p.x, p.y);
  }
  vdialog *d = nullptr;
};

constexpr char kWindows[] = "windows";
constexpr char kCua[] = "cua";
constexpr char kWin95[] = "win95";
constexpr char kOpenLook[] = "openlook";
using WindowsBar = InLook<kWindows>;
using CuaBar = InLook<kCua>;
using Win95Bar = InLook<kWin95>;
using OpenLookBar = InLook<kOpenLook>;

TEST_F(WindowsBar, AHeldArrowStepsAtThePressThenAfterTwoTenthsThenEveryPassUntilDraggedOut) {
  vcontrol *c = bar(R(20, 30, 200, 17), false, {0, 10000, 0, 100, 1, 10});
  POINT p = pointOf(c, geo::kLineIncrement);
  press(d, p.x, p.y);
  settle();
  EXPECT_EQ(vcontrolGetValue(c), 101) << "one step at the press";
  EXPECT_EQ(actions(), 1);
  runFor(199);
  EXPECT_EQ(vcontrolGetValue(c), 101) << "none before 0.2 s";
  runFor(2);
  EXPECT_GE(vcontrolGetValue(c), 102);
  int before = vcontrolGetValue(c);
  runFor(20);
  EXPECT_GE(vcontrolGetValue(c) - before, 10) << "one step every pass of the loop";
  EXPECT_EQ(actions(), vcontrolGetValue(c) - 100) << "each step reported";
  // Dragged out of the arrow: the steps stop and the arrow is released.
  moveTo(d, p.x, p.y + 40);
  runFor(5);
  EXPECT_FALSE(vcontrolIsTracking(c));
  const int stopped = vcontrolGetValue(c);
  runFor(100);
  EXPECT_EQ(vcontrolGetValue(c), stopped);
  // Back in: they resume.
  moveTo(d, p.x, p.y);
  runFor(5);
  EXPECT_TRUE(vcontrolIsTracking(c));
  EXPECT_GT(vcontrolGetValue(c), stopped);
  release();
  runFor(5);
  EXPECT_FALSE(vcontrolIsTracking(c));
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

TEST_F(WindowsBar, ABarDestroyedWithARepeatPendingLeavesNothingBehind) {
  for (bool closeFirst : {false, true}) {
    vcontrol *c = bar(R(20, 30, 200, 17), false, {0, 10000, 0, 100, 1, 10});
    POINT p = pointOf(c, geo::kLineIncrement);
    press(d, p.x, p.y);
    runFor(250);
    ASSERT_EQ(vcontrolGetRepeatingControl(), c);
    if (closeFirst) vwindowClose(&d->window);
    std::erase(dialogs, d);
    vdialogDestroy(d);
    EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
    runFor(300);
    release();
    runFor(5);
  }
}

// The thumb's top edge in the window's pixels: its top row inside its
// sides, as drawn.
std::vector<COLORREF> thumbTopEdge(vdialog *d, vcontrol *c, const std::vector<COLORREF> &all) {
  RECT client{};
  GetClientRect(nativetest::hwndOf(&d->window), &client);
  const vrect &h = c->indicator;
  const int row = client.bottom - (h.y + h.height);
  std::vector<COLORREF> out;
  for (int x = h.x + 1; x < h.x + h.width - 1; ++x) out.push_back(all[static_cast<size_t>(row * client.right + x)]);
  return out;
}

TEST_F(WindowsBar, ADraggedThumbShowsTheDottedOutlineUntilTheRelease) {
  vcontrol *c = bar(R(20, 30, 200, 17), false, {0, 100, 0, 50, 1, 10});
  POINT p = pointOf(c, geo::kThumb);
  press(d, p.x, p.y);
  runFor(5);
  moveTo(d, p.x + 20, p.y);
  runFor(5);
  std::vector<COLORREF> edge = thumbTopEdge(d, c, pixels(d));
  std::set<COLORREF> colours(edge.begin(), edge.end());
  EXPECT_TRUE(colours.count(0xFFFFFF) && colours.count(0x000000)) << "white dots on the black frame";
  release();
  runFor(5);
  edge = thumbTopEdge(d, c, pixels(d));
  EXPECT_EQ(std::count(edge.begin(), edge.end(), 0x000000u), static_cast<long>(edge.size())) << "a black frame";
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

TEST_F(CuaBar, TheDecrementArrowAtMinChangesNothingAndStaysUnavailable) {
  const vrect rect = R(20, 30, 200, 16);
  vcontrol *c = bar(rect, false, {0, 100, 10, 0, 1, 10});
  const vrect box = geo::cuaArrowBox(geo::shapeOf(c), false);
  auto blackIn = [&](vdialog *dialog) {
    RECT client{};
    GetClientRect(nativetest::hwndOf(&dialog->window), &client);
    std::vector<COLORREF> all = pixels(dialog);
    int n = 0;
    for (int y = box.y + 1; y < box.y + box.height - 1; ++y)
      for (int x = box.x + 1; x < box.x + box.width - 1; ++x)
        n += all[static_cast<size_t>((client.bottom - 1 - y) * client.right + x)] == 0;
    return n;
  };
  EXPECT_EQ(blackIn(d), 0) << "the arrow is white at Min";
  POINT p = pointOf(c, geo::kLineDecrement);
  click(d, p.x, p.y);
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(actions(), 0);
  EXPECT_EQ(blackIn(d), 0);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
  // One step up: the arrow turns black; back down: white again.
  clickPart(c, geo::kLineIncrement);
  EXPECT_EQ(vcontrolGetValue(c), 1);
  EXPECT_GT(blackIn(d), 0);
  click(d, p.x, p.y);
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(blackIn(d), 0);
}

TEST_F(Win95Bar, ABarOfThreeArrowsHasNoThumbAndAPressInTheTrackDragsIt) {
  // One pixel longer than three arrows, the bar has a thumb.
  const int g = vlafGetGlyph(138)->pixmap.width;
  vcontrol *longer = bar(R(20, 30, 3 * g + 1, 16), false, {0, 100, 10, 0, 1, 10});
  EXPECT_GT(longer->indicator.width, 0);
  vcontrol *c = bar(R(20, 30, 3 * g, 16), false, {0, 100, 10, 0, 1, 10});
  EXPECT_EQ(c->indicator.width, 0);
  vrect track;
  vsliderGetTrackRect(sliderOf(c), &track);
  press(d, track.x + 2, track.y + 8);
  runFor(5);
  EXPECT_EQ(vcontrolGetPart(c), &geo::state.parts[geo::kThumb]);
  moveTo(d, track.x + track.width + 30, track.y + 8);
  runFor(5);
  release();
  runFor(5);
  EXPECT_EQ(vcontrolGetValue(c), 90);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

// The middle of row `index` of an open menu, as a screen point.
POINT rowPoint(vmenu *m, int index) {
  vrect cell{};
  vmenuItemListGetItemRect(vmenuGetItemList(m), index, &cell, nullptr);
  return dialogtest::windowToScreen(vmenuWindow(m), vmenuWindow(m)->rect.width / 2, cell.y + cell.height / 2);
}

TEST_F(OpenLookBar, HereToTopHalfwayDownLowersTheValueByHalfTheView) {
  vcontrol *c = bar(R(30, 20, 19, 200), true, {0, 100, 20, 50, 1, 10});
  vrect track;
  vsliderGetTrackRect(sliderOf(c), &track);
  // Halfway down the track, beside the elevator.
  const int y = track.y + track.height / 2;
  const int x = track.x + 3;
  press(d, x, y, 1);
  runFor(5);
  vmenu *m = vsliderScrollBarGetMenu(1);
  ASSERT_TRUE(vwindowIsOpen(vmenuWindow(m)));
  EXPECT_STREQ(vmenuItemGetTitle(vmenuGetItemAt(m, 0)), "Here to top");
  EXPECT_FALSE(vmenuItemIsEnabled(vmenuGetItemAt(m, 2))) << "Previous";
  POINT row = rowPoint(m, 0);
  platformTestMouseMove(row.x, row.y);
  runFor(5);
  release(1);
  runFor(5);
  if (vwindowIsOpen(vmenuWindow(m))) {  // a menu that stays up is chosen by a click
    platformTestMouseButton(0, true);
    runFor(5);
    platformTestMouseButton(0, false);
    runFor(5);
  }
  EXPECT_FALSE(vwindowIsOpen(vmenuWindow(m)));
  EXPECT_EQ(vcontrolGetValue(c), 40);
  EXPECT_EQ(actions(), 1);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

TEST_F(OpenLookBar, AMenuPressOnABarWithAMenuOfItsOwnIsIgnored) {
  vcontrol *c = bar(R(20, 30, 200, 19), false, {0, 100, 20, 50, 1, 10});
  vmenu *own = vmenuCreate();
  vdialogItemSetMenu(vcontrolItem(c), vmenuObject(own));
  press(d, 100, 38, 1);
  runFor(5);
  EXPECT_FALSE(vwindowIsOpen(vmenuWindow(vsliderScrollBarGetMenu(0))));
  EXPECT_FALSE(vwindowIsOpen(vmenuWindow(own)));
  release(1);
  runFor(5);
  EXPECT_EQ(vcontrolGetValue(c), 50);
  EXPECT_EQ(actions(), 0);
}

}  // namespace

namespace {

using namespace scrolltest;
namespace geo = vscrollbarinternal;

TEST_F(OpenLookBar, ALineStepMovesThePointerWithTheElevator) {
  // Open Look asks for the pointer to follow (look flag 0x40).
  ASSERT_TRUE(vlafGetCurrent()->flags & vlafWARP_SCROLL);
  vcontrol *c = bar(R(20, 30, 200, 19), false, {0, 100, 0, 50, 5, 10});
  const int before = c->indicator.x;
  POINT p = pointOf(c, geo::kLineIncrement);
  click(d, p.x, p.y);
  EXPECT_EQ(vcontrolGetValue(c), 55);
  ASSERT_GT(c->indicator.x, before);
  // 7 pixels into the increment zone, which starts 30 pixels into the
  // elevator; across, where it was.
  POINT expected = dialogtest::windowToScreen(&d->window, c->indicator.x + 37, p.y);
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(now.x, expected.x);
  EXPECT_EQ(now.y, expected.y);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

TEST_F(OpenLookBar, AStoredBarReloadsAsAScrollBarWithItsValues) {
  wintest::Scratch file;
  vresource stored = file.dict("bar");
  vcontrol *c = vsliderControl(vsliderScrollBarCreate());
  vcontrolSetVertical(c, 1);
  set(c, {-5, 300, 20, 120, 3, 40});
  vobjectStore(vcontrolObject(c), stored);
  vcontrolDestroy(c);
  vcontrol *loaded = vcontrolLoad(stored);
  ASSERT_TRUE(vsliderScrollBarIsScrollBar(vcontrolObject(loaded)));
  EXPECT_TRUE(vcontrolIsVertical(loaded));
  EXPECT_EQ(vcontrolGetMin(loaded), -5);
  EXPECT_EQ(vcontrolGetMax(loaded), 300);
  EXPECT_EQ(vcontrolGetView(loaded), 20);
  EXPECT_EQ(vcontrolGetValue(loaded), 120);
  EXPECT_EQ(vcontrolGetIncrement(loaded), 3);
  EXPECT_EQ(vcontrolGetPage(loaded), 40);
  vcontrolDestroy(loaded);
}

}  // namespace

namespace {

using namespace scrolltest;

// Keys move a vertical bar: up is towards Max.
TEST_F(WindowsBar, KeyCommandsMoveByLinesPagesAndToTheEndsAndReportWithTheirEvent) {
  vcontrol *c = bar(R(30, 20, 17, 200), true, {0, 100, 10, 50, 2, 15});
  vevent *event = veventCreate();
  vdictGuard arguments(vdictCreate(vdictHashPointer));
  vdictSet(arguments.get(), N("Event"), event);
  struct Row {
    int selector, value;
  } const rows[] = {
      {vdialogItemUP, 52},        {vdialogItemRIGHT, 54},   {vdialogItemDOWN, 52},      {vdialogItemLEFT, 50},
      {vdialogItemPAGE_UP, 65},   {vdialogItemPAGE_RIGHT, 80}, {vdialogItemPAGE_RIGHT, 90}, {vdialogItemEND, 90},
      {vdialogItemPAGE_DOWN, 75}, {vdialogItemPAGE_LEFT, 60}, {vdialogItemBEGIN, 0},      {vdialogItemDOWN, 0},
  };
  int reported = 0, expected = 0, last = 50;
  for (const Row &row : rows) {
    EXPECT_EQ(vobjectIssueSelector(vcontrolObject(c), row.selector, arguments.get()), 1);
    EXPECT_EQ(vcontrolGetValue(c), row.value) << row.selector;
    expected += row.value != last;
    last = row.value;
  }
  reported = actions();
  EXPECT_EQ(reported, expected) << "a report for each change, none at an end";
  // Without arguments nothing is reported.
  EXPECT_EQ(vobjectIssueSelector(vcontrolObject(c), vdialogItemUP, nullptr), 1);
  EXPECT_EQ(actions(), expected);
  veventDestroy(event);
  runFor(5);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
}

}  // namespace

namespace {

using namespace scrolltest;
namespace geo = vscrollbarinternal;

TEST_F(WindowsBar, TheFocusBlinksEveryHalfSecondAndStopsWithTheBar) {
  vcontrol *c = bar(R(20, 30, 200, 17), false, {0, 100, 10, 50, 1, 10});
  const std::vector<COLORREF> plain = pixels(d);
  vdialogItemFocus(vcontrolItem(c));
  ASSERT_TRUE(vtimerIsRunning(vsliderinternal::shared.blink));
  EXPECT_FALSE(vsliderGetBlinkState());
  runFor(510);
  EXPECT_TRUE(vsliderGetBlinkState());
  EXPECT_GT(differences(plain, pixels(d)), 0) << "the thumb shows the focus mark";
  runFor(500);
  EXPECT_FALSE(vsliderGetBlinkState());
  EXPECT_EQ(differences(plain, pixels(d)), 0) << "and hides it";
  // Closing the focused bar stops the timer; destroying it after that
  // leaves no tick to reach it.
  vdialogItemClose(vcontrolItem(c));
  EXPECT_FALSE(vtimerIsRunning(vsliderinternal::shared.blink));
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  std::erase(dialogs, d);
  vdialogDestroy(d);
  runFor(1200);
}

TEST_F(WindowsBar, AFocusedBarDestroyedWhileBlinkingLeavesNoTick) {
  vcontrol *c = bar(R(20, 30, 200, 17), false, {0, 100, 10, 50, 1, 10});
  vdialogItemFocus(vcontrolItem(c));
  runFor(510);
  std::erase(dialogs, d);
  vdialogDestroy(d);
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  EXPECT_FALSE(vtimerIsRunning(vsliderinternal::shared.blink));
  runFor(1200);
}

}  // namespace

namespace {

using namespace scrolltest;

TEST_P(ScrollPress, SizesPerLookAndOrientation) {
  vcontrol *c = vsliderControl(vsliderScrollBarCreate());
  const vrect made = c->item.rect;
  int w = 0, h = 0;
  struct Size {
    int width, height;
  };
  auto glyphThickness = [](int glyph, bool vertical) {
    vimage *g = vlafGetGlyph(glyph);
    return vertical ? g->pixmap.width : g->pixmap.height;
  };
  Size defaults{}, minimum{}, natural{}, naturalVertical{};
  switch (kind()) {
    case vlafWINDOWS:
      defaults = {60, 17};
      minimum = {13, 13};
      natural = {4 * glyphThickness(72, false), glyphThickness(72, false)};
      naturalVertical = {glyphThickness(69, true), 4 * glyphThickness(69, true)};
      break;
    case vlafWIN95:
      defaults = {60, 16};
      minimum = {13, 13};
      natural = {4 * glyphThickness(138, false), glyphThickness(138, false)};
      naturalVertical = {glyphThickness(135, true), 4 * glyphThickness(135, true)};
      break;
    case vlafMOTIF:
      defaults = minimum = natural = {48, 16};
      naturalVertical = {16, 48};
      break;
    case vlafOPEN_LOOK:
      defaults = minimum = natural = {32, 19};
      naturalVertical = {19, 32};
      break;
    case vlafCUA:
      defaults = minimum = natural = {60, 16};
      naturalVertical = {16, 60};
      break;
  }
  EXPECT_EQ(made.width, defaults.width);
  EXPECT_EQ(made.height, defaults.height);
  vdialogItemGetMinSize(vcontrolItem(c), &w, &h);
  EXPECT_EQ(w, minimum.width);
  EXPECT_EQ(h, minimum.height);
  vdialogItemGetNaturalSize(vcontrolItem(c), &w, &h);
  EXPECT_EQ(w, natural.width);
  EXPECT_EQ(h, natural.height);
  // Vertical turns the rectangle and the sizes.
  vcontrolSetVertical(c, 1);
  EXPECT_EQ(c->item.rect.width, defaults.height);
  EXPECT_EQ(c->item.rect.height, defaults.width);
  vdialogItemGetMinSize(vcontrolItem(c), &w, &h);
  EXPECT_EQ(w, minimum.height);
  EXPECT_EQ(h, minimum.width);
  vdialogItemGetNaturalSize(vcontrolItem(c), &w, &h);
  EXPECT_EQ(w, naturalVertical.width);
  EXPECT_EQ(h, naturalVertical.height);
  vcontrolDestroy(c);
}

TEST_F(OpenLookBar, ABarDestroyedWhileItsMenuIsUpIsForgottenByTheMenu) {
  vcontrol *c = bar(R(30, 20, 19, 200), true, {0, 100, 20, 50, 1, 10});
  vrect track;
  vsliderGetTrackRect(sliderOf(c), &track);
  press(d, track.x + 3, track.y + track.height / 2, 1);
  runFor(5);
  vmenu *m = vsliderScrollBarGetMenu(1);
  ASSERT_TRUE(vwindowIsOpen(vmenuWindow(m)));
  std::erase(dialogs, d);
  vdialogDestroy(d);
  EXPECT_EQ(vmenuGetPopupAnchor(m), nullptr);
  POINT row = rowPoint(m, 0);
  platformTestMouseMove(row.x, row.y);
  runFor(5);
  release(1);
  runFor(5);
  if (vwindowIsOpen(vmenuWindow(m))) {
    platformTestMouseButton(0, true);
    runFor(5);
    platformTestMouseButton(0, false);
    runFor(5);
  }
  EXPECT_EQ(actions(), 0);
}

}  // namespace

namespace {

using namespace scrolltest;
namespace geo = vscrollbarinternal;

// Where the glyph font exists the elevator's glyph characters are shown in
// it: pressing and dragging still leaves the window as a fresh drawing.
class OpenLookGlyphFont : public InLook<kOpenLook> {
 protected:
  // The font is registered before the look is first built, which chooses
  // the glyph painter for the process.
  const char *look() override {
    vfontSortFamilies();
    vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("open look glyph"), nullptr, nullptr, 0, -1);
    vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral("medium"), -1), 12);
    return "openlook";
  }
};

TEST_F(OpenLookGlyphFont, PressesAndDragsLeaveTheWindowAsAFreshDrawing) {
  ASSERT_EQ(_vlafUsesGlyphFont(), 1);
  for (bool vertical : {false, true}) {
    vcontrol *c = bar(vertical ? R(30, 20, 19, 200) : R(20, 30, 200, 19), vertical, {0, 100, 10, 50, 1, 10});
    for (int part : {geo::kLineIncrement, geo::kPageDecrement, geo::kLineDecrement, geo::kEndAnchor})
      clickPart(c, part);
    EXPECT_EQ(vcontrolGetValue(c), 90);
    EXPECT_EQ(differencesFromFresh(d, c, 240, 250), 0);
    std::erase(dialogs, d);
    vdialogDestroy(d);
    settle();
  }
}

}  // namespace

namespace {

using namespace scrolltest;

// Bars of any shape (a vertical bar wider than long, as a stored one may
// be, a bar thinner or shorter than its arrows, an empty rectangle) draw,
// focus, blink and take presses without failing.
TEST_P(ScrollPress, BarsOfAnyShapeDrawFocusAndTakePresses) {
  const struct {
    vrect rect;
    bool vertical;
  } shapes[] = {
      {R(10, 50, 200, 16), true}, {R(10, 80, 16, 100), false}, {R(10, 10, 3, 3), false},
      {R(40, 10, 0, 0), true},    {R(60, 10, 30, 2), false},   {R(100, 10, 2, 30), true},
      // Thumbs too thin for the focus mark inside them.
      {R(10, 200, 200, 4), false}, {R(220, 10, 4, 200), true},
  };
  vdialog *dialog = nullptr;
  // A long view makes long thumbs (and long focus marks inside them).
  const Values values{0, 100, 90, 5, 1, 10};
  vcontrol *first = barIn(&dialog, shapes[0].rect, shapes[0].vertical, values, 240, 250);
  std::vector<vcontrol *> bars{first};
  for (size_t i = 1; i < std::size(shapes); ++i) {
    vcontrol *c = vsliderControl(vsliderScrollBarCreate());
    vdialogItemSetRect(vcontrolItem(c), &shapes[i].rect);
    if (shapes[i].vertical) c->controlFlags |= vcontrolVERTICAL;  // as loaded: the rectangle kept
    set(c, values);
    vdialogAddItem(dialog, vcontrolItem(c));
    bars.push_back(c);
  }
  // The Background made the highlight colour: the Win95 track is then
  // stippled.
  for (vcontrol *c : bars)
    vdialogItemSetBackground(vcontrolItem(c), vdialogItemDetermineColor(vcontrolItem(c), vcolorSchemeSHADOW_TOP));
  vwindowInvalAll(&dialog->window, 0);
  runFor(5);
  for (vcontrol *c : bars) {
    vdialogItemFocus(vcontrolItem(c));
    runFor(600);
    const vrect &r = c->item.rect;
    click(dialog, r.x + r.width / 2, r.y + r.height / 2);
    click(dialog, r.x, r.y);
    vdialogItemUnfocus(vcontrolItem(c));
    runFor(5);
  }
  SUCCEED();
}

}  // namespace

namespace {

using namespace scrolltest;
namespace geo = vscrollbarinternal;

// A focused bar's mark moves with its thumb (the Windows looks blink it,
// and are left out here).
TEST_P(ScrollPress, AFocusedBarsMarkMovesWithTheThumb) {
  if (kind() == vlafWINDOWS || kind() == vlafWIN95) GTEST_SKIP() << "the mark blinks";
  for (bool vertical : {false, true}) {
    vcontrol *c = bar(vertical);
    vdialogItemFocus(vcontrolItem(c));
    runFor(5);
    for (int part : {geo::kLineIncrement, geo::kPageIncrement, geo::kPageDecrement}) clickPart(c, part);
    runFor(200);
    POINT p = pointOf(c, geo::kThumb);
    press(d, p.x, p.y);
    runFor(5);
    vertical ? moveTo(d, p.x, p.y + 23) : moveTo(d, p.x + 23, p.y);
    runFor(5);
    release();
    runFor(5);
    EXPECT_NE(vcontrolGetValue(c), 51);
    expectFresh(c, vertical ? "vertical" : "horizontal");
    std::erase(dialogs, d);
    vdialogDestroy(d);
    settle();
  }
}

}  // namespace

namespace {

using namespace scrolltest;

// The wheel steps the vertical bar under the pointer, or the bar of the
// item under it (the bar's data), by its lines, three a click: towards the
// user is towards Min. A half click waits for the other half; elsewhere the
// wheel moves nothing.
TEST_F(WindowsBar, TheWheelStepsTheVerticalBarUnderThePointerOrOfTheItemUnderIt) {
  vcontrol *c = bar(R(200, 20, 17, 200), true, {0, 100, 10, 50, 2, 15});
  vdialogItem *scrolled = vdialogItemCreateOfClass(vdialogItemGetClass());
  vrect area = R(20, 20, 170, 200);
  vdialogItemSetRect(scrolled, &area);
  vdialogAddItem(d, scrolled);
  settle();
  struct Row {
    int x, y, delta;
    int32_t value;
  } const rows[] = {
      {208, 100, -WHEEL_DELTA, 44},    // on the bar, towards the user: three lines down
      {208, 100, 2 * WHEEL_DELTA, 56},  // two clicks away
      {208, 100, WHEEL_DELTA / 2, 56},  // half a click
      {208, 100, WHEEL_DELTA / 2, 62},  // and the other half
      {100, 100, -WHEEL_DELTA, 62},     // on an item the bar does not scroll
  };
  for (const Row &row : rows) {
    moveTo(d, row.x, row.y);
    platformTestMouseWheel(row.delta);
    runFor(5);
    EXPECT_EQ(vcontrolGetValue(c), row.value) << "at " << row.x << "," << row.y << " by " << row.delta;
  }
  vdialogItemSetData(vcontrolItem(c), scrolled);
  moveTo(d, 100, 100);
  platformTestMouseWheel(-WHEEL_DELTA);
  runFor(5);
  EXPECT_EQ(vcontrolGetValue(c), 56) << "on the item the bar scrolls";
  EXPECT_EQ(actions(), 4) << "each step reported";
  // A closed bar takes the wheel no more.
  vdialogItemSetData(vcontrolItem(c), nullptr);
  vwindowClose(&d->window);
  platformTestMouseWheel(-WHEEL_DELTA);
  runFor(5);
  EXPECT_EQ(vcontrolGetValue(c), 56);
}

}  // namespace
