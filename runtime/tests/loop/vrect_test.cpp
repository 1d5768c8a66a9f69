// Rectangles: setters, tests, arithmetic and placement at the edges that
// matter (touching, empty, larger than the bounds, odd halves), results that
// do not fit 16 bits, and the conversions between precisions.
#include "runtime/vrect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/tests/support/runtime_test.h"

namespace {

// Turns the four fields into one string, so a single EXPECT_EQ compares a whole rectangle and a
// failure prints both sides in full.
std::string show(const vrect &r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

std::string show(const vrectFixed &r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

// Narrows with plain casts and does not clamp, so arguments must already fit -32768 to 32767.
// Inputs meant to overflow are passed to the setter as ints instead.
vrect R(int x, int y, int w, int h) { return vrect{(int16_t)x, (int16_t)y, (int16_t)w, (int16_t)h}; }

TEST(Vrect, Setters) {
  // The inputs stay int so that values beyond 16 bits reach vrectSet unchanged. A negative size
  // moves the origin back and turns positive: x 10 with width -4 becomes x 6, width 4. At x -32768
  // with width -10 the origin cannot move further, yet the width still becomes 10.
  struct Case {
    int x, y, w, h;
    vrect want;
  } cases[] = {
      {10, 10, -4, 6, R(6, 10, 4, 6)},
      {0, 0, -5, -5, R(-5, -5, 5, 5)},
      {3, 4, 0, 0, R(3, 4, 0, 0)},
      // Fields beyond 16 bits are clamped, not wrapped.
      {0, 0, 40000, 1, R(0, 0, 32767, 1)},
      {-32768, 0, -10, 1, R(-32768, 0, 10, 1)},
      {50000, -50000, 1, 1, R(32767, -32768, 1, 1)},
  };
  for (const Case &c : cases) {
    vrect got;
    vrectSet(c.x, c.y, c.w, c.h, &got);
    EXPECT_EQ(show(got), show(c.want)) << c.x << " " << c.y << " " << c.w << " " << c.h;
  }
  vrect got;
  vrectSetFromPoints(5, 7, 1, 2, &got);
  EXPECT_EQ(show(got), show(R(1, 2, 4, 5)));
  // The points are 60000 apart, more than a 16-bit width holds. The left edge stays exact and the
  // width is clamped to 32767.
  vrectSetFromPoints(-30000, 0, 30000, 0, &got);
  EXPECT_EQ(show(got), show(R(-30000, 0, 32767, 0)));

  vrectFixed fixed;
  vrectFixedSet(0x10000, 0, -0x30000, 0x8000, &fixed);
  EXPECT_EQ(show(fixed), show(vrectFixed{-0x20000, 0, 0x30000, 0x8000}));
  // Both axes hit the 32-bit limit. INT32_MIN - 1 stays at INT32_MIN with width 1, and negating a
  // height of INT32_MIN gives 2^31, which is held as INT32_MAX.
  vrectFixedSet(INT32_MIN, 0, -1, INT32_MIN, &fixed);
  EXPECT_EQ(show(fixed), show(vrectFixed{INT32_MIN, INT32_MIN, 1, INT32_MAX}));
  vrectFixedSetFromPoints(0x50000, -0x10000, 0x10000, 0x20000, &fixed);
  EXPECT_EQ(show(fixed), show(vrectFixed{0x10000, -0x10000, 0x40000, 0x30000}));
}

TEST(Vrect, PointAndRectangleTests) {
  const vrect r = R(10, 20, 5, 4);
  // The near edges belong to the rectangle and the far edges do not: with x 10 and width 5, column
  // 14 is inside and column 15 is outside.
  struct Point {
    int x, y, inside;
  } points[] = {{10, 20, 1}, {14, 23, 1}, {15, 20, 0}, {10, 24, 0}, {9, 21, 0}, {12, 19, 0}};
  for (const Point &p : points) EXPECT_EQ(vrectContainsPoint(&r, p.x, p.y), p.inside) << p.x << "," << p.y;
  const vrect empty = R(0, 0, 0, 0);
  EXPECT_EQ(vrectContainsPoint(&empty, 0, 0), 0);

  // The two tests treat edges differently. Intersection needs strict overlap, while containment
  // accepts a shared edge, so a zero-size rectangle at x 10 is contained in 0..10 without
  // intersecting it.
  struct Pair {
    vrect a, b;
    int intersects, aContainsB;
  } pairs[] = {
      {R(0, 0, 10, 10), R(5, 5, 10, 10), 1, 0},
      {R(0, 0, 10, 10), R(10, 0, 10, 10), 0, 0},  // touching only
      {R(0, 0, 10, 10), R(2, 2, 3, 3), 1, 1},
      {R(0, 0, 10, 10), R(5, 5, 0, 0), 1, 1},    // zero size strictly inside
      {R(0, 0, 10, 10), R(0, 5, 0, 0), 0, 1},    // zero size on the near edge
      {R(0, 0, 10, 10), R(10, 5, 0, 0), 0, 1},   // zero size on the far edge
      {R(0, 0, 10, 10), R(0, 0, 10, 10), 1, 1},
      {R(0, 0, 10, 10), R(-1, 0, 5, 5), 1, 0},
      {R(32000, 0, 32767, 10), R(-32768, 0, 32767, 10), 0, 0},
  };
  for (const Pair &p : pairs) {
    EXPECT_EQ(vrectIntersects(&p.a, &p.b), p.intersects) << show(p.a) << show(p.b);
    // Intersection must not depend on argument order, so it is asked both ways. Containment is
    // directional and is asked only for b within a.
    EXPECT_EQ(vrectIntersects(&p.b, &p.a), p.intersects) << show(p.b) << show(p.a);
    EXPECT_EQ(vrectContainsRect(&p.a, &p.b), p.aContainsB) << show(p.a) << show(p.b);
  }
  const vrect same = R(1, 2, 3, 4), other = R(1, 2, 3, 5);
  EXPECT_EQ(vrectEqual(&same, &same), 1);
  EXPECT_EQ(vrectEqual(&same, &other), 0);
}

TEST(Vrect, Arithmetic) {
  enum Op { OFFSET, INSET, INTERSECT, UNION, MOVE_INSIDE, FIT_INSIDE };
  // An inset of more than half collapses that axis at its middle: size 5 inset by 3 gives origin 5
  // / 2 = 2 and size 0, while the other axis is worked out on its own. Moving keeps the size even
  // when it exceeds the bounds; fitting cuts it first, so width 200 in bounds of 100 becomes 100.
  struct Case {
    const char *name;
    Op op;
    vrect a;
    vrect b;       // second rectangle (unused by offset and inset)
    int dx, dy;    // offset or inset
    vrect want;
  } cases[] = {
      {"offset", OFFSET, R(1, 2, 3, 4), {}, 10, -5, R(11, -3, 3, 4)},
      {"offset past 16 bits clamps", OFFSET, R(32000, -32000, 3, 4), {}, 1000, -1000, R(32767, -32768, 3, 4)},
      {"inset to nothing", INSET, R(0, 0, 5, 5), {}, 3, 3, R(2, 2, 0, 0)},
      {"inset", INSET, R(0, 0, 10, 10), {}, 2, 2, R(2, 2, 6, 6)},
      {"inset exactly half", INSET, R(0, 0, 10, 10), {}, 5, 5, R(5, 5, 0, 0)},
      {"inset odd size truncates the half", INSET, R(0, 0, 7, 7), {}, 4, 4, R(3, 3, 0, 0)},
      {"inset per axis", INSET, R(0, 0, 5, 5), {}, 2, 3, R(2, 2, 1, 0)},
      {"negative inset enlarges", INSET, R(0, 0, 10, 10), {}, -2, -3, R(-2, -3, 14, 16)},
      {"intersect disjoint", INTERSECT, R(0, 0, 10, 10), R(20, 20, 5, 5), 0, 0, R(20, 20, 0, 0)},
      {"intersect overlap", INTERSECT, R(0, 0, 10, 10), R(5, 5, 10, 10), 0, 0, R(5, 5, 5, 5)},
      {"intersect inside", INTERSECT, R(0, 0, 10, 10), R(2, 3, 4, 5), 0, 0, R(2, 3, 4, 5)},
      {"union", UNION, R(0, 0, 10, 10), R(20, 20, 5, 5), 0, 0, R(0, 0, 25, 25)},
      {"union with an empty one takes its origin", UNION, R(0, 0, 0, 0), R(5, 5, 5, 5), 0, 0, R(0, 0, 10, 10)},
      {"union beyond 16 bits clamps", UNION, R(-30000, 0, 10, 10), R(30000, 0, 10, 10), 0, 0,
       R(-30000, 0, 32767, 10)},
      {"move inside from the right", MOVE_INSIDE, R(90, 0, 20, 10), R(0, 0, 100, 100), 0, 0, R(80, 0, 20, 10)},
      {"move inside, larger than bounds", MOVE_INSIDE, R(0, 0, 200, 10), R(0, 0, 100, 100), 0, 0,
       R(0, 0, 200, 10)},
      {"move inside from before", MOVE_INSIDE, R(-5, 150, 10, 10), R(0, 0, 100, 100), 0, 0, R(0, 90, 10, 10)},
      {"fit inside cuts", FIT_INSIDE, R(0, 0, 200, 10), R(0, 0, 100, 100), 0, 0, R(0, 0, 100, 10)},
      {"fit inside moves", FIT_INSIDE, R(90, 95, 20, 10), R(0, 0, 100, 100), 0, 0, R(80, 90, 20, 10)},
      {"fit inside offset bounds", FIT_INSIDE, R(0, 0, 50, 50), R(10, 20, 30, 40), 0, 0, R(10, 20, 30, 40)},
  };
  for (const Case &c : cases) {
    vrect got;
    // The output may be the input: compute in place.
    got = c.a;
    // Each operation must finish reading its input before it overwrites it. Intersecting (0, 0,
    // 10, 10) with (5, 5, 10, 10), storing x = 5 too early would put the right edge at 15 and give
    // width 10 instead of 5. A new Op needs a case here, or got simply stays equal to a.
    switch (c.op) {
      case OFFSET: vrectOffset(&got, c.dx, c.dy, &got); break;
      case INSET: vrectInset(&got, c.dx, c.dy, &got); break;
      case INTERSECT: vrectIntersect(&got, &c.b, &got); break;
      case UNION: vrectUnion(&got, &c.b, &got); break;
      case MOVE_INSIDE: vrectMoveInside(&got, &c.b, &got); break;
      case FIT_INSIDE: vrectFitInside(&got, &c.b, &got); break;
    }
    EXPECT_EQ(show(got), show(c.want)) << c.name;
  }
  vrectFixed fixed = {-0x10000, 0, 0x8000, 0x8000};
  const vrectFixed far = {0x20000, 0x10000, 0x10000, 0x10000};
  vrectFixedUnion(&fixed, &far, &fixed);
  EXPECT_EQ(show(fixed), show(vrectFixed{-0x10000, 0, 0x40000, 0x20000}));
  // The union runs from INT32_MIN to INT32_MAX, a width of 2^32 - 1, so the subtraction does not
  // fit a signed 32-bit value.
  const vrectFixed low = {INT32_MIN, 0, 1, 1}, high = {INT32_MAX - 1, 0, 1, 1};
  vrectFixedUnion(&low, &high, &fixed);
  EXPECT_EQ(fixed.width, INT32_MAX) << "a union wider than 32 bits clamps";
}

TEST(Vrect, ClampPoint) {
  const vrect r = R(0, 0, 10, 10);
  struct Case {
    int x, y, wantX, wantY;
  } cases[] = {{-5, 200, 0, 9}, {3, 4, 3, 4}, {10, 10, 9, 9}, {-1, -1, 0, 0}};
  for (const Case &c : cases) {
    int x, y;
    vrectClampPoint(c.x, c.y, &r, &x, &y);
    EXPECT_EQ(x, c.wantX);
    EXPECT_EQ(y, c.wantY);
  }
  int x, y;
  const vrect empty = R(5, 6, 0, 0);
  // The point lies beyond the rectangle on opposite sides of the two axes. With size 0 there is no
  // last inside coordinate (5 + 0 - 1 would be 4, before the origin), so both axes must answer the
  // origin.
  vrectClampPoint(100, -100, &empty, &x, &y);
  EXPECT_EQ(x, 5) << "an empty axis leaves the origin";
  EXPECT_EQ(y, 6);
}

TEST(Vrect, AlignmentCodes) {
  // Size 11 and anchor size 51: both halves truncate (5 and 25).
  const int size = 11, position = 100, anchor = 51;
  // Indexed by code. Code 0 gives 100 - 25 - 11 = 64, code 8 gives 100 + 51 + 25 = 176 and code 10
  // gives 100 + 51 - 5 = 146. The -1 at index 7 only keeps the later entries in place and is not
  // compared.
  const int want[15] = {64, 89, 95, 100, 125, 114, 120, -1, 176, 151, 146, 140, 115, 125, 120};
  for (int code = 0; code <= 14; code++) {
    if (code == 7) continue;
    EXPECT_EQ(vrectAlignCoordinate(code, size, position, anchor), want[code]) << "code " << code;
  }
  // Halves truncate toward zero, not down.
  EXPECT_EQ(vrectAlignCoordinate(vrectALIGN_CENTER_ON_START, -11, 0, 0), 5);
  // -51 / 2 is -25, where rounding down would give -26. Likewise, the check above expects 0 - (-5)
  // = 5, not 6.
  EXPECT_EQ(vrectAlignCoordinate(vrectALIGN_START_AT_MIDDLE, 0, 0, -51), -25);
  // These are the gap inside the range, the first code past its end, one below it and one far
  // beyond it.
  for (int code : {7, 15, -1, 100})
    EXPECT_EQ(raised([&] { vrectAlignCoordinate(code, 1, 2, 3); }), &vexArgClass) << "code " << code;

  const vrect rect = R(0, 0, 11, 20), anchorRect = R(100, 200, 51, 40);
  vrect placed;
  // The axes take separate codes. Horizontally the centres meet at 100 + 25 - 5 = 120; vertically
  // the rectangle starts where the anchor ends, 200 + 40 = 240. The size is kept.
  vrectPlace(&rect, &anchorRect, vrectALIGN_CENTER, vrectALIGN_AFTER, &placed);
  EXPECT_EQ(show(placed), show(R(120, 240, 11, 20)));
  // The horizontal code 3 is valid, so the error must come from checking the vertical code.
  EXPECT_EQ(raised([&] { vrectPlace(&rect, &anchorRect, 3, 7, &placed); }), &vexArgClass);
}

TEST(Vrect, Conversions) {
  // Conversion rounds outward: the near edge goes down, the far edge goes up, and the size is
  // their difference. 0.5 with width 1 spans 0.5 to 1.5 and becomes 0 to 2. In the NaN row the far
  // edge NaN + 1 is NaN too, so both edges count as 0 and the width is 0.
  struct FloatCase {
    vrectFloat in;
    vrect want;
  } floats[] = {
      {{0.5f, 0.5f, 1.0f, 1.0f}, R(0, 0, 2, 2)},
      {{-0.5f, -1.5f, 1.0f, 0.5f}, R(-1, -2, 2, 1)},
      {{3.0f, 4.0f, 2.0f, 0.0f}, R(3, 4, 2, 0)},
      {{-40000.0f, 0.0f, 100000.0f, 1.0f}, R(-32768, 0, 32767, 1)},
      {{NAN, 1.0f, 1.0f, 1.0f}, R(0, 1, 0, 1)},  // NaN counts as 0
  };
  for (const FloatCase &c : floats) {
    vrect got;
    vrectFromFloat(&c.in, &got);
    EXPECT_EQ(show(got), show(c.want)) << c.in.x << " " << c.in.y << " " << c.in.width << " " << c.in.height;
  }

  // Here 0x10000 is one pixel, and the same outward rounding applies: y 0x18000 with height 0x8000
  // spans 1.5 to 2.0 and becomes 1 to 2, height 1.
  struct FixedCase {
    vrectFixed in;
    vrect want;
  } fixeds[] = {
      {{0x8000, 0x18000, 0x10000, 0x8000}, R(0, 1, 2, 1)},
      {{-0x8000, 0x20000, 0x10000, 0x10000}, R(-1, 2, 2, 1)},
      // 32768 pixels wide cannot be stored: clamped to 32767, not wrapped.
      {{INT32_MIN, 0, INT32_MAX, 1}, R(-32768, 0, 32767, 1)},
  };
  for (const FixedCase &c : fixeds) {
    vrect got;
    vrectFromFixed(&c.in, &got);
    EXPECT_EQ(show(got), show(c.want)) << show(c.in);
  }

  vrectFixed fixed;
  const vrectFloat f = {1.5f, -2.25f, 3.0f, 0.5f};
  vrectFixedFromFloat(&f, &fixed);
  EXPECT_EQ(show(fixed), show(vrectFixed{0x18000, -0x24000, 0x30000, 0x8000}));
  // The width scales to 60000 * 65536 = 3932160000, beyond INT32_MAX, while x scales to
  // -1966080000 and still fits. Only the width may be clamped.
  const vrectFloat huge = {-30000.0f, 0.0f, 60000.0f, 1.0f};
  vrectFixedFromFloat(&huge, &fixed);
  EXPECT_EQ(fixed.width, 0x7FFFFFFF) << "a width overflowing 32 bits";
  EXPECT_EQ(fixed.x, -30000 * 65536);

  vrectFloat back;
  // A raw width of 1 is the smallest step, 1 / 65536, which a float holds exactly.
  const vrectFixed small = {0x18000, -0x24000, 1, 0x7FFFFFFF};
  vrectFixedToFloat(&small, &back);
  EXPECT_EQ(back.x, 1.5f);
  EXPECT_EQ(back.y, -2.25f);
  EXPECT_EQ(back.width, 1.52587890625e-05f);
  // 0x7FFFFFFF needs 31 significant bits and a float has 24, so the height rounds to 32768 and is
  // compared with a tolerance.
  EXPECT_FLOAT_EQ(back.height, 32768.0f);

  // Floats represent 16-bit integers exactly, so even the extreme values are compared with plain
  // equality.
  const vrect pixels = R(-32768, 32767, 0, 32767);
  vrectToFloat(&pixels, &back);
  EXPECT_EQ(back.x, -32768.0f);
  EXPECT_EQ(back.y, 32767.0f);
  EXPECT_EQ(back.width, 0.0f);
  EXPECT_EQ(back.height, 32767.0f);
}

}  // namespace
