// Regions: random operation sequences against a bitmap model, the answers
// of GetRegionData, round rectangles, offsets and comparisons.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/testing.h"
#include "platform/tests/gdi/region_oracle.h"

namespace {

using region_oracle::Model;

// Keeps four regions and four models in step: each step changes one pair the same way, then
// compares them. The fixed seed repeats the same sequence on every run, so the step number in a
// failure is enough to find it again.
TEST(Region, RandomOperationsMatchTheBitmapModel) {
  std::mt19937 random(2024);
  constexpr int kRegions = 4;
  HRGN regions[kRegions];
  Model models[kRegions];
  for (HRGN &r : regions) r = CreateRectRgn(0, 0, 0, 0);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int step = 0; step < 2000; ++step) {
    // The destination may also be one or both of the sources, so combining in place is covered
    // too.
    int d = pick(kRegions), a = pick(kRegions), b = pick(kRegions);
    int kind = pick(10);
    if (kind < 3) {
      // Edges stay within 0 to 63 + 23 = 86, inside the model's window, as setRect requires. A
      // zero width or height is possible and must give NULLREGION.
      int left = pick(64), top = pick(64), right = left + pick(24), bottom = top + pick(24);
      HRGN fresh = CreateRectRgn(left, top, right, bottom);
      ASSERT_EQ(CombineRgn(regions[d], fresh, nullptr, RGN_COPY), right > left && bottom > top ? SIMPLEREGION : NULLREGION);
      DeleteObject(fresh);
      models[d].setRect(left, top, right, bottom);
    } else if (kind < 9) {
      int mode = 1 + pick(5);
      int type = CombineRgn(regions[d], regions[a], regions[b], mode);
      models[d].combine(models[a], models[b], mode);
      ASSERT_NE(type, ERROR);
      ASSERT_EQ(type == NULLREGION, models[d].bits.none()) << "step " << step;
    } else {
      int dx = pick(17) - 8, dy = pick(17) - 8;
      // The model moves first and refuses, unchanged, when a pixel would leave its window. The
      // region is then left alone as well, otherwise the two would drift apart.
      if (models[d].offset(dx, dy)) {
        ASSERT_NE(OffsetRgn(regions[d], dx, dy), ERROR);
      }
    }
    ASSERT_EQ(region_oracle::check(regions[d], models[d]), "") << "after step " << step;
  }
  // The steps compare only the destination, so this last pass over all four also finds a source
  // that an operation changed. PtInRegion is a second way to the coverage, sampled at every third
  // pixel, outside the regions too.
  for (int i = 0; i < kRegions; ++i) {
    EXPECT_EQ(region_oracle::check(regions[i], models[i]), "");
    for (int y = region_oracle::kOrigin; y < region_oracle::kOrigin + region_oracle::kSize; y += 3)
      for (int x = region_oracle::kOrigin; x < region_oracle::kOrigin + region_oracle::kSize; x += 3)
        ASSERT_EQ(PtInRegion(regions[i], x, y) != 0, models[i].at(x, y));
  }
}

TEST(Region, GetRegionDataAnswersSizeThenFillsOrRefuses) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(20, 5, 30, 15);
  CombineRgn(a, a, b, RGN_OR);
  DWORD needed = GetRegionData(a, 0, nullptr);
  // Bands: [0,5) one rectangle, [5,10) two, [10,15) one.
  EXPECT_EQ(needed, sizeof(RGNDATAHEADER) + 4 * sizeof(RECT));
  // The filler byte shows whether a refused call wrote anything, and the 16 spare bytes tell the
  // buffer's size apart from the size needed.
  std::vector<char> buffer(needed + 16, '\x55');
  RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
  SetLastError(0);
  EXPECT_EQ(GetRegionData(a, needed - 1, data), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], '\x55') << "a refused call writes nothing";
  EXPECT_EQ(GetRegionData(a, needed + 16, data), needed + 16) << "a big enough buffer answers its size";
  EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
  EXPECT_EQ(data->rdh.nCount, 4u);
  EXPECT_EQ(data->rdh.nRgnSize, 4 * sizeof(RECT));
  const RECT *r = reinterpret_cast<const RECT *>(data->Buffer);
  // Rectangles come band by band from the top, left to right within a band. The first square is
  // cut at y = 5, where the second begins, and the second at y = 10, where the first ends.
  const RECT expected[4] = {{0, 0, 10, 5}, {0, 5, 10, 10}, {20, 5, 30, 10}, {20, 10, 30, 15}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].left, expected[i].left) << i;
    EXPECT_EQ(r[i].top, expected[i].top) << i;
    EXPECT_EQ(r[i].right, expected[i].right) << i;
    EXPECT_EQ(r[i].bottom, expected[i].bottom) << i;
  }
  // Zero width makes it empty despite its height: a header and no rectangles.
  HRGN empty = CreateRectRgn(5, 5, 5, 9);
  EXPECT_EQ(GetRegionData(empty, 0, nullptr), sizeof(RGNDATAHEADER));
}

TEST(Region, AnArmedFaultMakesGetRegionDataAnswerZeroThenItWorksAgain) {
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  DWORD needed = GetRegionData(region, 0, nullptr);
  std::vector<char> buffer(needed);
  RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
  // Armed after the real size query, which would otherwise use up one of the two failures. The
  // size query and the first filling take them; the third call succeeds.
  platformTestFailNext("GetRegionData", 2, ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(GetRegionData(region, 0, nullptr), 0u) << "the size query fails";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GetRegionData(region, needed, data), 0u) << "and the filling";
  EXPECT_EQ(GetRegionData(region, needed, data), needed) << "the fault is used up";
  EXPECT_EQ(data->rdh.nCount, 1u);
  DeleteObject(region);
}

TEST(Region, RectanglesAreOrderedAndBoxTypesAnswered) {
  struct Case {
    int l, t, r, b;
    int type;
    RECT box;
  } cases[] = {
      {10, 20, 0, 5, SIMPLEREGION, {0, 5, 10, 20}},  // corners put in order
      {3, 3, 3, 9, NULLREGION, {0, 0, 0, 0}},
      {-(1 << 30), 0, 1 << 30, 1, SIMPLEREGION, {-(1 << 27) + 1, 0, (1 << 27) - 1, 1}},  // clamped
  };
  // An empty region reports a box of zeros, not the place it was created at: (3, 3, 3, 9) comes
  // back as (0, 0, 0, 0).
  for (const Case &c : cases) {
    HRGN region = CreateRectRgn(c.l, c.t, c.r, c.b);
    RECT box;
    EXPECT_EQ(GetRgnBox(region, &box), c.type);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    DeleteObject(region);
  }
  // The shared square (2, 2)-(4, 4) drops out, and what remains is no single rectangle.
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_XOR), COMPLEXREGION);
}

TEST(Region, OffsetRefusesToLeaveTheLimitsAndKeepsTheRegion) {
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  // The left edge would still fit at (1 << 27) - 5, but the right one would land on (1 << 27) + 5,
  // past the largest coordinate (1 << 27) - 1. The whole move is refused, not cut short.
  EXPECT_EQ(OffsetRgn(region, (1 << 27) - 5, 0), ERROR);
  RECT box;
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(OffsetRgn(region, -3, 7), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(region, -3, 7));
  EXPECT_FALSE(PtInRegion(region, 7, 7)) << "right edge is exclusive";
  EXPECT_FALSE(PtInRegion(region, -3, 17)) << "bottom edge is exclusive";
}

TEST(Region, EqualRgnComparesCoverageNotHistory) {
  HRGN whole = CreateRectRgn(0, 0, 10, 10);
  HRGN left = CreateRectRgn(0, 0, 5, 10), right = CreateRectRgn(5, 0, 10, 10);
  HRGN joined = CreateRectRgn(0, 0, 0, 0);
  // The halves meet at x = 5 without overlapping; their union must merge into one rectangle to
  // equal the whole.
  CombineRgn(joined, left, right, RGN_OR);
  EXPECT_TRUE(EqualRgn(whole, joined));
  CombineRgn(joined, joined, right, RGN_DIFF);
  EXPECT_FALSE(EqualRgn(whole, joined));
  EXPECT_TRUE(EqualRgn(left, joined));
  DeleteObject(left);
  EXPECT_EQ(EqualRgn(whole, left), ERROR);
}

TEST(Region, RoundRectangleIsSymmetricWithCutCorners) {
  HRGN region = CreateRoundRectRgn(0, 0, 20, 12, 8, 6);
  RECT box;
  EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      // Right and bottom edges are exclusive, so column x mirrors to 19 - x and row y to 11 - y.
      bool in = PtInRegion(region, x, y);
      ASSERT_EQ(in, PtInRegion(region, 19 - x, y) != 0) << x << "," << y;
      ASSERT_EQ(in, PtInRegion(region, x, 11 - y) != 0) << x << "," << y;
    }
  EXPECT_FALSE(PtInRegion(region, 0, 0));
  EXPECT_TRUE(PtInRegion(region, 10, 0)) << "the top edge between the corners";
  EXPECT_TRUE(PtInRegion(region, 0, 6)) << "the left edge between the corners";
  // A corner ellipse of zero size is the plain rectangle; a huge one is
  // clamped to the rectangle (an ellipse).
  HRGN square = CreateRoundRectRgn(0, 0, 10, 10, 0, 0), rect = CreateRectRgn(0, 0, 10, 10);
  EXPECT_TRUE(EqualRgn(square, rect));
  // The ellipse is limited to the rectangle's own size, so 1000 by 1000 acts as 10 by 10.
  HRGN ellipse = CreateRoundRectRgn(0, 0, 10, 10, 1000, 1000), clamped = CreateRoundRectRgn(0, 0, 10, 10, 10, 10);
  EXPECT_TRUE(EqualRgn(ellipse, clamped));
  // A tall one is built without walking every row.
  HRGN tall = CreateRoundRectRgn(0, 0, 10, 1 << 26, 4, 4);
  // Three rectangles are enough only if the straight middle, nearly 1 << 26 rows, is kept as one;
  // the others are the narrower ends.
  EXPECT_EQ(GetRegionData(tall, 0, nullptr), sizeof(RGNDATAHEADER) + 3 * sizeof(RECT));
}

}  // namespace
