// Placing a window beside an anchor so both stay on the screen, and
// raising a window whatever its state.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/vclass.h"
#include "server/resource/helpsrv.h"
#include "server/tests/support/server_test.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

using servertest::R;

// The screen of the tests' display: 800 x 600 at the origin.
const vrect kScreen = R(0, 0, 800, 600);

struct PlaceCase {
  const char *what;
  vrect window, anchor, expected;
};

TEST(Placement, EachPlaceWinsWhenTheOnesBeforeItLeaveTheScreen) {
  const PlaceCase cases[] = {
      // A 300-pixel window beside an anchor from x 400 to 100 pixels before
      // the right edge: no room on the right, so left of it, tops aligned.
      {"left of an anchor near the right edge", R(0, 0, 300, 200), R(400, 200, 300, 100), R(75, 100, 300, 200)},
      {"right, tops aligned", R(0, 0, 200, 150), R(100, 300, 100, 100), R(225, 250, 200, 150)},
      {"left, tops aligned", R(0, 0, 200, 150), R(500, 300, 200, 100), R(275, 250, 200, 150)},
      {"right, bottoms aligned", R(0, 0, 200, 150), R(100, 0, 100, 50), R(225, 0, 200, 150)},
      {"left, bottoms aligned", R(0, 0, 200, 150), R(500, 0, 200, 50), R(275, 0, 200, 150)},
      {"above, left edges aligned", R(0, 0, 500, 100), R(200, 200, 200, 100), R(200, 325, 500, 100)},
      {"below, left edges aligned", R(0, 0, 500, 100), R(200, 400, 200, 100), R(200, 275, 500, 100)},
      // Touching the screen's edges still lies on it.
      {"right, ending at the right edge", R(0, 0, 200, 150), R(375, 300, 200, 100), R(600, 250, 200, 150)},
      {"one pixel further goes left", R(0, 0, 200, 150), R(376, 300, 200, 100), R(151, 250, 200, 150)},
  };
  for (const PlaceCase &c : cases) {
    vrect placed;
    helpsrvComputePlacement(&c.window, &c.anchor, &kScreen, &placed);
    EXPECT_EQ(placed, c.expected) << c.what;
  }
}

TEST(Placement, WithoutRoomTheSideWithMoreRoomFromTheWindowsPlaceIsTaken) {
  // A 500 x 300 window beside a 500 x 300 anchor in the middle: no place
  // fits; right of it or left of it, tops aligned, then moved inside.
  const vrect anchor = R(150, 150, 500, 300);
  const PlaceCase cases[] = {
      {"at the left edge: right", R(0, 0, 500, 300), anchor, R(300, 150, 500, 300)},
      {"as much room on both sides: right", R(150, 0, 500, 300), anchor, R(300, 150, 500, 300)},
      {"one pixel less on the right: left", R(151, 0, 500, 300), anchor, R(0, 150, 500, 300)},
      {"at the right edge: left", R(300, 0, 500, 300), anchor, R(0, 150, 500, 300)},
      // Wider than the screen: its left edge at the screen's.
      {"wider than the screen", R(0, 0, 900, 100), R(100, 100, 100, 100), R(0, 100, 900, 100)},
      {"wider, from the right", R(-50, 0, 900, 100), R(600, 100, 100, 100), R(0, 100, 900, 100)},
  };
  for (const PlaceCase &c : cases) {
    vrect placed;
    helpsrvComputePlacement(&c.window, &c.anchor, &kScreen, &placed);
    EXPECT_EQ(placed, c.expected) << c.what;
  }
}

class Windows : public servertest::ServerTest {};

// What is placed is the window's frame: it keeps the 25-pixel gap and the
// aligned edge, and lies whole on the screen wherever the anchor is (a
// client area kept on the screen once left the frame 4 pixels past its
// edges).
TEST_F(Windows, PlacingAWindowPutsItsWholeFrameOnTheScreen) {
  ASSERT_EQ(vwindowGetRoot()->rect, kScreen);
  vwindow *window = make(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, R(10, 10, 300, 200));
  auto frameOf = [window] {
    vrect frame;
    _vwindowFrameRect(window, &window->rect, &frame, 0);
    return frame;
  };
  const vrect anchor = R(400, 200, 300, 100);
  helpsrvPlaceWindow(window, &anchor);
  vrect frame = frameOf();
  EXPECT_EQ(frame.x + frame.width, anchor.x - 25) << "left of the anchor";
  EXPECT_EQ(frame.y + frame.height, anchor.y + anchor.height) << "tops aligned";
  EXPECT_EQ(window->rect.width, 300);
  EXPECT_EQ(window->rect.height, 200);

  const struct {
    const char *what;
    vrect anchor;
  } cases[] = {
      {"the whole screen", R(0, 0, 800, 600)},
      {"a browser window at the left edge", R(0, 100, 520, 440)},
      {"a browser window at the right edge", R(280, 60, 520, 440)},
      {"a corner at the top right", R(700, 550, 100, 50)},
      {"a corner at the bottom left", R(0, 0, 60, 40)},
  };
  for (const auto &c : cases) {
    helpsrvPlaceWindow(window, &c.anchor);
    frame = frameOf();
    EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= 800 && frame.y + frame.height <= 600)
        << c.what << ": the frame at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  }
}

// A window class that records which of open, de-iconify and raise ran.
std::vector<const char *> &calls() {
  static std::vector<const char *> made;
  return made;
}
void recordOpen(vwindow *) { calls().push_back("open"); }
void recordDeiconify(vwindow *) { calls().push_back("deiconify"); }
void recordRaise(vwindow *) { calls().push_back("raise"); }
vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "servertestRaisedWindow",
                         vclassSlot(vwindowSLOT_OPEN, recordOpen), vclassSlot(vwindowSLOT_DEICONIFY, recordDeiconify),
                         vclassSlot(vwindowSLOT_RAISE, recordRaise));
}

TEST_F(Windows, RaisingDeiconifiesRaisesOrOpensByState) {
  struct Case {
    uint16_t state;
    const char *expected;
  } cases[] = {
      {0, "open"},
      {vwindowSTATE_OPEN, "raise"},
      {vwindowSTATE_ICONIFIED, "deiconify"},
      // Iconified and open: brought back, never opened a second time.
      {vwindowSTATE_OPEN | vwindowSTATE_ICONIFIED, "deiconify"},
      {vwindowSTATE_FOCUSABLE | vwindowSTATE_BLOCKED, "open"},
  };
  for (const Case &c : cases) {
    auto *window = reinterpret_cast<vwindow *>(vinstanceCreate(recordingClass()));
    window->state = c.state;
    calls().clear();
    helpsrvRaiseWindow(window);
    EXPECT_EQ(calls(), std::vector<const char *>{c.expected}) << "state " << c.state;
    window->state = 0;
    vwindowDestroy(window);
  }
}

}  // namespace
