// The scroll bar's geometry from plain numbers: the track and thumb of each
// look, the thumb kept inside the track for any range in 32 bits, the value
// a thumb place gives, the hit tests (arrows, page areas, the Open Look
// elevator's zones and anchors) and the scroll-bar menu's step.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <utility>

#include "dialog/control/vscrollbar_int.h"
#include "dialog/control/vslider_int.h"
#include "dialog/tests/item/item_test.h"
#include "window/look/vlaf.h"

namespace {

using namespace vscrollbarinternal;
using itemtest::R;

Shape shape(int kind, vrect item, bool vertical = false, int lineWidth = 1, int arrow = 0, bool threeD = true) {
  return {kind, threeD, vertical, item, lineWidth, arrow};
}

int thumbLength(const Shape &s, const Range &r) {
  const vrect t = trackRect(s), h = thumbRect(s, r, t);
  return s.vertical ? h.height : h.width;
}

// The value a thumb at that place gives: a bar's thumb is dragged as the
// slider's is.
int64_t valueFromThumb(const Shape &s, const Range &r, const vrect &track, const vrect &thumb) {
  const vrect t = s.vertical ? flip(track) : track, h = s.vertical ? flip(thumb) : thumb;
  return vsliderinternal::valueAtOffset(h.x - t.x, t.width - h.width, static_cast<int32_t>(r.min),
                                        static_cast<int32_t>(r.max), static_cast<int32_t>(r.view));
}

TEST(ScrollGeometry, ThumbLengthsPerLook) {
  const vrect wide = R(10, 5, 200, 17);
  struct Row {
    const char *what;
    Shape s;
    Range r;
    int length;
  } const rows[] = {
      // Windows: the arrow glyph's square, whatever View is.
      {"windows view 0", shape(vlafWINDOWS, wide, false, 1, 17), {0, 0, 100, 0}, 17},
      {"windows view 50", shape(vlafWINDOWS, wide, false, 1, 17), {0, 0, 100, 50}, 17},
      {"windows view 100", shape(vlafWINDOWS, wide, false, 1, 17), {0, 0, 100, 100}, 17},
      {"windows vertical", shape(vlafWINDOWS, R(10, 5, 17, 200), true, 1, 17), {0, 0, 100, 90}, 17},
      // Motif (line width 2: thickness 13, track 200 - 4 - 26 = 170):
      // proportional, never thinner than the bar, twice the thickness
      // without a view, the whole track on an empty range.
      {"motif half", shape(vlafMOTIF, wide, false, 2), {0, 0, 100, 50}, 85},
      {"motif tiny view", shape(vlafMOTIF, wide, false, 2), {0, 0, 100, 1}, 13},
      {"motif no view", shape(vlafMOTIF, wide, false, 2), {0, 0, 100, 0}, 26},
      {"motif no range", shape(vlafMOTIF, wide, false, 2), {0, 5, 5, 3}, 170},
      // CUA (line width 1: thickness 15, track 200 - 2 - 36 = 162).
      {"cua half", shape(vlafCUA, wide), {0, 0, 100, 50}, 81},
      {"cua tiny view", shape(vlafCUA, wide), {0, 0, 100, 1}, 15},
      {"cua vertical", shape(vlafCUA, R(10, 5, 17, 200), true), {0, 0, 100, 1}, 15},
      // Win95 (arrows 16): no thumb on a bar of three arrows or less.
      {"win95 three arrows", shape(vlafWIN95, R(0, 0, 48, 16), false, 1, 16), {0, 0, 100, 10}, 0},
      {"win95 just longer", shape(vlafWIN95, R(0, 0, 49, 16), false, 1, 16), {0, 0, 100, 0}, 16},
      {"win95 half thickness", shape(vlafWIN95, R(0, 0, 100, 16), false, 1, 16), {0, 0, 100, 10}, 8},
      {"win95 proportional", shape(vlafWIN95, R(0, 0, 100, 16), false, 1, 16), {0, 0, 100, 50}, 34},
      // Open Look: 32 below 63 pixels, else 48 (3-D) or 49 (2-D).
      {"openlook 62", shape(vlafOPEN_LOOK, R(0, 0, 62, 19)), {0, 0, 100, 10}, 32},
      {"openlook 63 3d", shape(vlafOPEN_LOOK, R(0, 0, 63, 19)), {0, 0, 100, 10}, 48},
      {"openlook 63 2d", shape(vlafOPEN_LOOK, R(0, 0, 63, 19), false, 1, 0, false), {0, 0, 100, 10}, 49},
  };
  for (const Row &row : rows) EXPECT_EQ(thumbLength(row.s, row.r), row.length) << row.what;
}

TEST(ScrollGeometry, OpenLookTrackAndAnchorsByLength) {
  struct Row {
    int length;
    vrect track;
    bool full, anchors;
  } const rows[] = {
      {47, R(10, 22, 32, 15), false, false},
      {48, R(18, 22, 32, 15), false, true},
      {62, R(18, 22, 32, 15), false, true},
      {63, R(17, 22, 49, 15), true, true},
  };
  for (const Row &row : rows) {
    Shape s = shape(vlafOPEN_LOOK, R(10, 20, row.length, 19));
    EXPECT_EQ(trackRect(s), row.track) << row.length;
    EXPECT_EQ(openLookFull(s), row.full) << row.length;
    EXPECT_EQ(openLookAnchors(s), row.anchors) << row.length;
    // A vertical bar exchanges the axes.
    Shape v = shape(vlafOPEN_LOOK, R(20, 10, 19, row.length), true);
    EXPECT_EQ(trackRect(v), flip(row.track)) << row.length;
    // No proportion indicator on the abbreviated elevator.
    vrect elevator = thumbRect(s, {0, 0, 100, 10}, trackRect(s));
    EXPECT_EQ(indicatorRect(s, {0, 0, 100, 10}, elevator).width > 0, row.full) << row.length;
  }
}

TEST(ScrollGeometry, TheThumbStaysInTheTrackForAnyRangeAndValue) {
  const Shape s = shape(vlafMOTIF, R(0, 0, 300, 20), false, 2);
  const vrect track = trackRect(s);
  struct Row {
    Range r;
    int offset;  // from the track's start
  } const rows[] = {
      {{INT32_MIN, INT32_MIN, INT32_MAX, 0}, 0},
      {{INT32_MAX, INT32_MIN, INT32_MAX, 0}, 300 - 4 - 32 - 32},
      {{0, INT32_MIN, INT32_MAX, 0}, (300 - 4 - 32 - 32) / 2},
      // Loaded out of range: still inside the track.
      {{500, 0, 100, 0}, 300 - 4 - 32 - 32},
      {{-500, 0, 100, 0}, 0},
      // An empty range puts the thumb at the start.
      {{7, 0, 10, 20}, 0},
  };
  for (const Row &row : rows) {
    const vrect h = thumbRect(s, row.r, track);
    EXPECT_EQ(h.x - track.x, row.offset) << row.r.value;
    EXPECT_GE(h.x, track.x);
    EXPECT_LE(h.x + h.width, track.x + track.width);
  }
}

TEST(ScrollGeometry, TheThumbsPlaceGivesTheValueBackAtBothEndsAndAboveTwoToTheTwenty) {
  const Shape s = shape(vlafMOTIF, R(0, 0, 300, 20), false, 2);
  const vrect track = trackRect(s);
  for (Range r : {Range{0, 0, 100, 10}, Range{0, INT32_MIN, INT32_MAX, 0}, Range{0, -5, 3000000, 100}}) {
    vrect h = thumbRect(s, r, track);
    h.x = track.x;
    EXPECT_EQ(valueFromThumb(s, r, track, h), r.min);
    h.x = static_cast<int16_t>(track.x + track.width - h.width);
    EXPECT_EQ(valueFromThumb(s, r, track, h), r.max - r.view) << r.max;
  }
  // Open Look: the elevator not shorter than the track gives Min.
  const Shape small = shape(vlafOPEN_LOOK, R(0, 0, 40, 19));
  const vrect t = trackRect(small);
  EXPECT_EQ(valueFromThumb(small, {50, 3, 100, 0}, t, thumbRect(small, {50, 3, 100, 0}, t)), 3);
}

TEST(ScrollGeometry, ArrowsJustBeyondTheTrack) {
  // Windows, arrows of 17 on a 200 x 17 bar at (0, 0): the track runs from
  // 16 over 168.
  const Shape w = shape(vlafWINDOWS, R(0, 0, 200, 17), false, 1, 17);
  const vrect track = trackRect(w);
  ASSERT_EQ(track, R(16, 0, 168, 17));
  const vrect thumb = thumbRect(w, {50, 0, 100, 0}, track);
  struct Row {
    const Shape *s;
    int x, y, part;
  } const rows[] = {
      {&w, -2, 5, kNoPart},        {&w, -1, 5, kLineDecrement},  {&w, 15, 5, kLineDecrement},
      {&w, 16, 5, kPageDecrement}, {&w, 183, 5, kPageIncrement}, {&w, 184, 5, kLineIncrement},
      {&w, 200, 5, kLineIncrement}, {&w, 201, 5, kNoPart},       {&w, 5, 17, kNoPart},
      {&w, thumb.x + 3, 5, kThumb},
  };
  for (const Row &row : rows) EXPECT_EQ(hitTest(*row.s, track, thumb, row.x, row.y).part, row.part) << row.x;
  // CUA reaches 18 beyond the track whatever its thickness; the inside
  // test keeps to squares of the track's thickness.
  const Shape c = shape(vlafCUA, R(0, 0, 200, 16), false, 1);
  const vrect ct = trackRect(c);
  const vrect ch = thumbRect(c, {0, 0, 100, 10}, ct);
  EXPECT_EQ(hitTest(c, ct, ch, ct.x - 18, 5).part, kLineDecrement);
  EXPECT_EQ(hitTest(c, ct, ch, ct.x - 19, 5).part, kNoPart);
  EXPECT_TRUE(insidePart(c, ct, ch, kLineDecrement, ct.x - 14, 5));
  EXPECT_FALSE(insidePart(c, ct, ch, kLineDecrement, ct.x - 15, 5));
  // Win95 without a thumb: any press in the track is on the thumb.
  const Shape n = shape(vlafWIN95, R(0, 0, 48, 16), false, 1, 16);
  const vrect nt = trackRect(n);
  EXPECT_EQ(hitTest(n, nt, thumbRect(n, {0, 0, 100, 10}, nt), nt.x + nt.width - 1, 3).part, kThumb);
}

TEST(ScrollGeometry, OpenLookElevatorZonesAndAnchors) {
  // A full elevator in the middle of a 200-pixel bar at (0, 0).
  const Shape s = shape(vlafOPEN_LOOK, R(0, 0, 200, 19));
  const vrect track = trackRect(s);
  const vrect h = thumbRect(s, {50, 0, 100, 0}, track);
  ASSERT_EQ(h.width, 48);
  struct Row {
    int x, part;
  } const rows[] = {
      {0, kStartAnchor},        {5, kStartAnchor},         {h.x - 1, kPageDecrement}, {h.x, kLineDecrement},
      {h.x + 14, kLineDecrement}, {h.x + 15, kThumb},      {h.x + 29, kThumb},        {h.x + 30, kLineIncrement},
      {h.x + 44, kLineIncrement}, {h.x + 45, kPageIncrement}, {192, kPageIncrement},  {194, kNoPart},  {195, kEndAnchor},
  };
  for (const Row &row : rows) EXPECT_EQ(hitTest(s, track, h, row.x, 9).part, row.part) << row.x - h.x;
  EXPECT_EQ(hitTest(s, track, h, h.x + 20, 9).grab, 20);
  // The abbreviated elevator has two arrow zones only; no anchors below 48.
  const Shape a = shape(vlafOPEN_LOOK, R(0, 0, 47, 19));
  const vrect at = trackRect(a), ah = thumbRect(a, {0, 0, 100, 10}, at);
  EXPECT_EQ(hitTest(a, at, ah, 1, 9).part, kLineDecrement);
  EXPECT_EQ(hitTest(a, at, ah, 14, 9).part, kLineDecrement);
  EXPECT_EQ(hitTest(a, at, ah, 15, 9).part, kLineIncrement);
  EXPECT_EQ(hitTest(a, at, ah, 31, 9).part, kLineIncrement);
  EXPECT_FALSE(insidePart(a, at, ah, kThumb, 20, 9));
  EXPECT_FALSE(insidePart(a, at, ah, kStartAnchor, 2, 9));
  // Inside tests: strictly within the zones.
  EXPECT_FALSE(insidePart(s, track, h, kLineDecrement, h.x, 9));
  EXPECT_TRUE(insidePart(s, track, h, kLineDecrement, h.x + 1, 9));
  EXPECT_FALSE(insidePart(s, track, h, kLineIncrement, h.x + 30, 9));
  EXPECT_TRUE(insidePart(s, track, h, kLineIncrement, h.x + 31, 9));
  EXPECT_TRUE(insidePart(s, track, h, kThumb, h.x + 100, 9 + 50));
  EXPECT_FALSE(insidePart(s, track, h, kThumb, h.x, h.y + h.height + 50));
}

TEST(ScrollGeometry, TheMenuStepIsTheShareOfTheTrackUpToThePointerTimesView) {
  const Shape v = shape(vlafOPEN_LOOK, R(0, 0, 19, 200), true);
  const vrect track = trackRect(v);  // from y 7 over 186
  const int middle = track.y + track.height / 2;
  EXPECT_EQ(menuStep(v, {50, 0, 100, 20}, track, 9, middle), 10);
  EXPECT_EQ(menuStep(v, {50, 0, 100, 20}, track, 9, track.y), 20);
  EXPECT_EQ(menuStep(v, {50, 0, 100, 0}, track, 9, middle), 0) << "no view, no step";
  EXPECT_EQ(menuStep(v, {50, 0, 100, 20}, track, 9, track.y + track.height), 0) << "at the top";
  const Shape h = shape(vlafOPEN_LOOK, R(0, 0, 200, 19));
  const vrect ht = trackRect(h);
  EXPECT_EQ(menuStep(h, {50, 0, 100, 20}, ht, ht.x + ht.width / 2, 9), 10);
}

}  // namespace

namespace {

// Any look, shape and range (a fixed pseudo-random walk over them, extremes
// included): the thumb lies inside the track, and every place of it gives
// a value in the reachable range.
TEST(ScrollGeometry, AnyShapeAndRangeKeepsTheThumbInsideAndTheValueInRange) {
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const int kinds[] = {vlafWINDOWS, vlafMOTIF, vlafOPEN_LOOK, vlafCUA, vlafWIN95};
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 1048576, 1048577, INT32_MAX - 1, INT32_MAX};
  auto anyInt = [&]() -> int32_t {
    return next() % 3 == 0 ? extremes[next() % std::size(extremes)] : static_cast<int32_t>(next());
  };
  for (int i = 0; i < 20000; ++i) {
    const int length = static_cast<int>(next() % 400), thick = static_cast<int>(next() % 40);
    const bool vertical = next() & 1;
    const vrect item = vertical ? R(5, 7, thick, length) : R(5, 7, length, thick);
    const Shape s = shape(kinds[next() % std::size(kinds)], item, vertical, static_cast<int>(next() % 4),
                          static_cast<int>(next() % 20), next() & 1);
    int32_t min = anyInt(), max = anyInt();
    if (max < min) std::swap(min, max);
    const Range r{anyInt(), min, max, static_cast<int64_t>(next() % 32768)};
    const vrect track = trackRect(s);
    const vrect thumb = thumbRect(s, r, track);
    const int start = vertical ? track.y : track.x, end = start + (vertical ? track.height : track.width);
    const int at = vertical ? thumb.y : thumb.x, len = vertical ? thumb.height : thumb.width;
    ASSERT_GE(len, 0) << i;
    ASSERT_GE(at, start) << i;
    ASSERT_LE(at + len, end) << i;
    vrect moved = thumb;
    for (int p = start; p + len <= end; p += std::max(1, (end - start) / 7)) {
      (vertical ? moved.y : moved.x) = static_cast<int16_t>(p);
      const int64_t v = valueFromThumb(s, r, track, moved);
      ASSERT_GE(v, r.min) << i;
      ASSERT_LE(v, std::max<int64_t>(r.min, r.max - r.view)) << i;
    }
  }
}

}  // namespace
