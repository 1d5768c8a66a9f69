// The slider's mapping between values and thumb places: the thumb always
// inside the track, Min at its start and Max - View at its end for any
// 32-bit range, ranges above 2^20 halved and still covering the track
// pixel by pixel, and the tick spacing of an empty range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "dialog/control/vslider_int.h"

namespace {

using namespace vsliderinternal;

TEST(SliderGeometry, TheThumbSitsInsideTheTrackForEveryValue) {
  struct Row {
    int32_t value, min, max, view;
    int room, offset;
  } const rows[] = {
      {50, 0, 100, 0, 80, 40},
      {0, 0, 100, 0, 80, 0},
      {100, 0, 100, 0, 80, 80},
      // A stored value outside its range.
      {-5, 0, 100, 0, 80, 0},
      {150, 0, 100, 0, 80, 80},
      // View shortens the range: Max - View is the end.
      {90, 0, 100, 10, 80, 80},
      // An empty range: the start, whatever the value.
      {7, 0, 10, 10, 80, 0},
      {7, 5, 3, 0, 80, 0},
      // Above 2^20, halved before the division.
      {1 << 30, 0, 1 << 30, 0, 80, 80},
      {1 << 29, 0, 1 << 30, 0, 80, 40},
      {(1 << 30) - 1, 0, 1 << 30, 0, 80, 79},
      {1048577, 0, 1048577, 0, 80, 80},
      // The whole 32 bits.
      {INT32_MIN, INT32_MIN, INT32_MAX, 0, 80, 0},
      {INT32_MAX, INT32_MIN, INT32_MAX, 0, 80, 80},
      {0, INT32_MIN, INT32_MAX, 0, 80, 40},
      {INT32_MAX, INT32_MIN, INT32_MAX, 32767, 80, 80},
      // No room: the start.
      {50, 0, 100, 0, 0, 0},
  };
  for (const Row &row : rows)
    EXPECT_EQ(thumbOffset(row.value, row.min, row.max, row.view, row.room), row.offset)
        << row.value << " in " << row.min << ".." << row.max << " view " << row.view;
}

TEST(SliderGeometry, TheTracksEndsStandForMinAndMaxLessView) {
  struct Row {
    int offset, room;
    int32_t min, max, view, value;
  } const rows[] = {
      {80, 80, 0, 100, 0, 100},
      {0, 80, 0, 100, 0, 0},
      {40, 80, 0, 100, 0, 50},
      {80, 80, 0, 100, 10, 90},
      // Beyond the ends: the ends.
      {95, 80, 0, 100, 0, 100},
      {-3, 80, 0, 100, 0, 0},
      // Ranges that are no multiple of the room reach their end.
      {80, 80, 0, 1 << 30, 0, 1 << 30},
      {80, 80, INT32_MIN, INT32_MAX, 0, INT32_MAX},
      {0, 80, INT32_MIN, INT32_MAX, 0, INT32_MIN},
      {80, 80, -1000000000, 2000000000, 7, 2000000000 - 7},
      // A negative View, as a stored one may be, stays in 32 bits.
      {80, 80, 0, INT32_MAX, -32768, INT32_MAX},
      // An empty range or no room: Min.
      {40, 80, 0, 10, 10, 0},
      {0, 0, 3, 100, 0, 3},
  };
  for (const Row &row : rows)
    EXPECT_EQ(valueAtOffset(row.offset, row.room, row.min, row.max, row.view), row.value)
        << row.offset << " of " << row.room << " in " << row.min << ".." << row.max;
}

// Dragging: every pixel of the track gives a value whose thumb is at that
// pixel when the range has a value per pixel (also above 2^20, where the
// placement halves), else the value whose thumb is nearest; the values
// grow with the pixels and end at Max.
TEST(SliderGeometry, TheValueOfAPixelPutsTheThumbAtThatPixel) {
  struct Range {
    int32_t min, max;
  } const ranges[] = {{0, 1 << 30}, {INT32_MIN, INT32_MAX}, {-5, 1048571}, {0, 3000000}, {0, 183}, {7, 500},
                      {0, 10}, {-3, 40}};
  for (const Range &range : ranges) {
    const int room = 183;
    int32_t previous = range.min;
    for (int p = 0; p <= room; ++p) {
      int32_t value = valueAtOffset(p, room, range.min, range.max, 0);
      EXPECT_GE(value, previous) << p;
      previous = value;
      int back = thumbOffset(value, range.min, range.max, 0, room);
      if (int64_t{range.max} - range.min >= room) {
        EXPECT_EQ(back, p) << range.min << ".." << range.max;
      } else {
        // No value nearer: the neighbours' thumbs lie no closer.
        for (int32_t other : {value - 1, value + 1}) {
          if (other < range.min || other > range.max) continue;
          EXPECT_GE(std::abs(thumbOffset(other, range.min, range.max, 0, room) - p), std::abs(back - p))
              << range.min << ".." << range.max << " at " << p;
        }
      }
    }
    EXPECT_EQ(previous, range.max);
  }
}

TEST(SliderGeometry, TickSpacingIsZeroForAnEmptyRange) {
  EXPECT_DOUBLE_EQ(tickSpacing(120, 30, 0, 30, 0, 1), 3.0);
  EXPECT_GT(tickSpacing(120, 30, 0, 29, 0, 1), 3.0);
  EXPECT_DOUBLE_EQ(tickSpacing(120, 30, 0, 30, 30, 1), 0.0) << "Max - Min = View: no division by zero";
  EXPECT_DOUBLE_EQ(tickSpacing(120, 30, 0, 30, 40, 1), 0.0);
  EXPECT_DOUBLE_EQ(tickSpacing(120, 30, INT32_MIN, INT32_MAX, 0, 32767), 90.0 * 32767 / 4294967295.0);
}

}  // namespace
