// Sliders under scripted pointer input and keys: the thumb placed for the
// value and dragged to the end, the 50-pixel leash across the track,
// ranges above 2^20, the keyboard on a vertical slider, the Open Look page
// press that moves the pointer, the arrows and the empty range of the
// Windows looks; after each sequence the screen shows what a fresh drawing
// of the dialog shows.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"
#include "runtime/vname.h"

namespace {

using namespace slidertest;

class MotifSlider : public SliderTest {
 protected:
  const char *look() override { return "motif"; }
  // A horizontal slider whose track is 100 x 10 at (30, 90).
  vslider *hundredPixelTrack(Range range) {
    vslider *s = slider(R(0, 0, 10, 10), range);
    int lw = vdialogItemDetermineLineWidth(vsliderItem(s));
    vrect rect = R(30 - lw, 90 - lw, 100 + 2 * lw, 10 + 2 * lw);
    vdialogItemSetRect(vsliderItem(s), &rect);
    return s;
  }
};

TEST_F(MotifSlider, ValueFiftyPutsTheThumbFortyPixelsInAndADragToTheEndGivesMax) {
  vslider *s = hundredPixelTrack({50, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  ASSERT_EQ(track(s), R(30, 90, 100, 10));
  EXPECT_EQ(thumbLength(s), 20) << "twice the track's thickness with View 0";
  EXPECT_EQ(thumbStart(s) - 30, 40);
  dragFromTo(d, 30 + 45, 95, 30 + 140, 95);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 100);
  EXPECT_EQ(thumbStart(s), 30 + 80);
  ASSERT_FALSE(actions().empty());
  EXPECT_EQ(actions().back(), 100);
  EXPECT_TRUE(showsFreshDrawing(d));
  // And back to the start.
  dragFromTo(d, 30 + 85, 95, 0, 95);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 0);
  EXPECT_EQ(thumbStart(s), 30);
  EXPECT_TRUE(showsFreshDrawing(d));
}

// Dragged away across the track the thumb follows while the pointer is
// within 50 pixels of it (-50 <= offset < thickness + 50); farther it
// stays, and back within it follows from where the pointer is.
TEST_F(MotifSlider, TheThumbFollowsOnlyWithin50PixelsAcrossTheTrack) {
  struct Row {
    int across;  // from the thumb's bottom edge
    bool follows;
  } const rows[] = {{-50, true}, {-51, false}, {10 + 49, true}, {10 + 50, false}};
  for (const Row &row : rows) {
    vslider *s = hundredPixelTrack({0, 0, 100, 0, 1, 10});
    vdialog *d = dialog({s});
    press(d, 30 + 10, 95);
    wait(200);
    moveTo(d, 30 + 20, 95);
    ASSERT_EQ(thumbStart(s), 30 + 10) << "follows along the track";
    moveTo(d, 30 + 40, 90 + row.across);
    EXPECT_EQ(thumbStart(s), row.follows ? 30 + 30 : 30 + 10) << row.across;
    // Back near the track: the thumb follows the pointer from there.
    moveTo(d, 30 + 60, 95);
    EXPECT_EQ(thumbStart(s), 30 + 50) << row.across;
    release();
    EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 63) << "the value whose thumb lies 50 pixels in";
    EXPECT_TRUE(showsFreshDrawing(d)) << row.across;
    destroy(d);
  }
}

TEST_F(MotifSlider, RangesAbove2To20AreDraggedFromEndToEnd) {
  struct Row {
    int32_t min, max;
  } const rows[] = {{0, 1 << 30}, {INT32_MIN, INT32_MAX}, {-7, 1048577}};
  for (const Row &row : rows) {
    vslider *s = hundredPixelTrack({row.min, row.min, row.max, 0, 1, 10});
    vdialog *d = dialog({s});
    EXPECT_EQ(thumbStart(s), 30);
    dragFromTo(d, 30 + 5, 95, 30 + 120, 95);
    EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), row.max) << row.min << ".." << row.max;
    EXPECT_EQ(thumbStart(s), 30 + 80);
    // Halfway: the middle of the range, the thumb at the pointer.
    dragFromTo(d, 30 + 85, 95, 30 + 45, 95);
    int64_t middle = (int64_t{row.min} + row.max) / 2;
    EXPECT_NEAR(static_cast<double>(vcontrolGetValue(vsliderControl(s))), static_cast<double>(middle),
                (int64_t{row.max} - row.min) / 80.0)
        << row.min << ".." << row.max;
    EXPECT_EQ(thumbStart(s), 30 + 40);
    EXPECT_TRUE(showsFreshDrawing(d));
    destroy(d);
  }
}

// The keyboard: "Up" raises the value of a vertical slider, whose thumb
// moves up (window y grows upwards); each changed value is reported once
// with the event given.
TEST_F(MotifSlider, KeysMoveAVerticalSliderUpAndDown) {
  vslider *s = slider(R(100, 20, 16, 120), {50, 0, 100, 0, 5, 20}, true);
  vdialog *d = dialog({s});
  struct Row {
    const char *selector;
    int32_t value;
  } const rows[] = {
      {"Up", 55},   {"Down", 50}, {"PageUp", 70}, {"PageDown", 50}, {"Right", 55}, {"Left", 50},
      {"End", 100}, {"Up", 100},  {"Begin", 0},   {"Down", 0},      {"PageRight", 20}, {"PageLeft", 0},
  };
  vevent *event = veventCreateKeyDown();
  for (const Row &row : rows) {
    int before = thumbStart(s);
    int32_t old = vcontrolGetValue(vsliderControl(s));
    size_t reported = actions().size();
    EXPECT_EQ(vobjectIssueCommand(vsliderObject(s), vnameInternLiteral(row.selector), event), 1) << row.selector;
    EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), row.value) << row.selector;
    EXPECT_EQ(actions().size(), reported + (row.value != old ? 1 : 0)) << row.selector;
    if (row.value > old) {
      EXPECT_GT(thumbStart(s), before) << row.selector << ": the thumb moves up";
    }
    if (row.value < old) {
      EXPECT_LT(thumbStart(s), before) << row.selector;
    }
    settle();
  }
  veventDestroy(event);
  EXPECT_TRUE(showsFreshDrawing(d));
}

// A press on the track beside the thumb pages while held: once at the
// press, again after 0.2 s, then on every pass; the screen follows.
TEST_F(MotifSlider, AHeldPagePressPagesUntilTheThumbPassesThePointer) {
  vslider *s = hundredPixelTrack({0, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  press(d, 30 + 70, 95);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 10);
  wait(150);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 10) << "no repeat before 0.2 s";
  wait(400);
  release();
  // The thumb stops once it covers the pointer: page increments only while
  // the pointer lies beyond it.
  int32_t value = vcontrolGetValue(vsliderControl(s));
  EXPECT_GE(thumbStart(s) + thumbLength(s), 30 + 70);
  EXPECT_LE(thumbStart(s), 30 + 70);
  EXPECT_EQ(actions().size(), static_cast<size_t>(value / 10));
  EXPECT_TRUE(showsFreshDrawing(d));
}

// ---- Open Look -------------------------------------------------------------------------------------

class OpenLookSlider : public SliderTest {
 protected:
  const char *look() override { return "openlook"; }
};

// The page press moved the thumb past the pointer: the pointer goes just
// beyond the thumb, on the pressed side, and stays in the page area.
TEST_F(OpenLookSlider, APagePressThatPassesThePointerMovesThePointerBeyondTheThumb) {
  // Track from x 27, 200 long; thumb 12; room 188.
  vslider *s = slider(R(20, 60, 214, 19), {0, 0, 100, 0, 1, 50});
  vdialog *d = dialog({s});
  ASSERT_EQ(track(s).x, 27);
  ASSERT_EQ(thumbLength(s), 12);
  int y = track(s).y + 7;
  press(d, 27 + 20, y);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 50);
  EXPECT_EQ(thumbStart(s), 27 + 94);
  POINT expected = dialogtest::windowToScreen(&d->window, 27 + 94 + 12 + 1, y);
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(now.x, expected.x);
  EXPECT_EQ(now.y, expected.y);
  release();
  // Decrement from the far side: back to 0, the pointer before the thumb.
  press(d, 27 + 190, y);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 100);
  release();
  press(d, 27 + 150, y);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 50);
  GetCursorPos(&now);
  expected = dialogtest::windowToScreen(&d->window, 27 + 94 - 1, y);
  EXPECT_EQ(now.x, expected.x);
  release();
  EXPECT_TRUE(showsFreshDrawing(d));
}

// A press that leaves the thumb short of the pointer leaves the pointer.
TEST_F(OpenLookSlider, APagePressThatStopsShortLeavesThePointer) {
  vslider *s = slider(R(20, 60, 214, 19), {0, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  int y = track(s).y + 7;
  press(d, 27 + 150, y);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 10);
  POINT expected = dialogtest::windowToScreen(&d->window, 27 + 150, y);
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(now.x, expected.x);
  release();
}

// ---- the Windows looks ----------------------------------------------------------------------------------

class PressByLook : public SliderTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

// Windows: arrows after the track (decrement 0-16, increment 17-31 pixels
// past its end, where the item ends); CUA: 0-8 and 9-17.
TEST_P(PressByLook, TheArrowsMoveByALine) {
  bool windows = std::string(GetParam()) != "cua";
  vslider *s = slider(R(20, 60, 160, windows ? 23 : 17), {50, 0, 100, 0, 3, 10});
  vdialog *d = dialog({s});
  vrect t = track(s);
  int end = t.x + t.width, y = t.y + t.height / 2;
  struct Row {
    int past;
    int32_t value;
  } const windowsRows[] = {{0, 47}, {16, 44}, {17, 47}, {31, 50}}, cuaRows[] = {{0, 47}, {8, 44}, {9, 47}, {17, 50}};
  for (const Row &row : windows ? windowsRows : cuaRows) {
    press(d, end + row.past, y);
    release();
    EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), row.value) << row.past;
  }
  EXPECT_EQ(actions().size(), 4u);
  EXPECT_TRUE(showsFreshDrawing(d));
}

INSTANTIATE_TEST_SUITE_P(Looks, PressByLook, ::testing::Values("windows", "windows3d", "cua"),
                         [](const auto &info) { return std::string(info.param); });

class EmptyRangeByLook : public PressByLook {};

// An empty range takes no press in the Windows, Win95 and CUA looks.
TEST_P(EmptyRangeByLook, AnEmptyRangeTakesNoPress) {
  bool windows = std::string(GetParam()) != "cua";
  vslider *s = slider(R(20, 60, 160, windows ? 23 : 17), {0, 0, 10, 10, 1, 5});
  vdialog *d = dialog({s});
  ASSERT_TRUE(vcontrolIsRangeEmpty(vsliderControl(s)));
  vrect t = track(s);
  for (int x : {t.x + 2, t.x + t.width / 2, t.x + t.width + 20}) {
    press(d, x, t.y + t.height / 2);
    release();
  }
  EXPECT_EQ(vcontrolGetValue(vsliderControl(s)), 0);
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(vcontrolGetPart(vsliderControl(s)), nullptr);
}

// A range emptied while a page press repeats: the release still ends the
// press, and nothing repeats after it.
TEST_P(EmptyRangeByLook, TheReleaseEndsAPressWhoseRangeEmptiedMeanwhile) {
  bool windows = std::string(GetParam()) != "cua";
  vslider *s = slider(R(20, 60, 160, windows ? 23 : 17), {0, 0, 30000, 0, 1, 5});
  vcontrol *c = vsliderControl(s);
  vdialog *d = dialog({s});
  vrect t = track(s);
  press(d, t.x + t.width - 2, t.y + t.height / 2);
  wait(210);
  ASSERT_TRUE(vcontrolIsTracking(c));
  ASSERT_EQ(vcontrolGetRepeatingControl(), c);
  vcontrolSetMax(c, 0);
  ASSERT_TRUE(vcontrolIsRangeEmpty(c));
  release();
  EXPECT_FALSE(vcontrolIsTracking(c));
  const int32_t stopped = vcontrolGetValue(c);
  wait(300);
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
  EXPECT_EQ(vcontrolGetValue(c), stopped);
}

INSTANTIATE_TEST_SUITE_P(Looks, EmptyRangeByLook, ::testing::Values("windows", "windows3d", "cua", "win95"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
