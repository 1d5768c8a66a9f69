// A sector cuts spans down to its pixels by testing one pixel per piece
// between the rays' crossings; it must keep exactly the pixels that testing
// every pixel keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/figure_int.h"
#include "platform/testing.h"
#include "platform/tests/gdi/canvas.h"

namespace {

using namespace platform::gdi;

constexpr COLORREF kBlack = RGB(0, 0, 0);

std::string text(const std::vector<Span> &spans) {
  std::string out;
  for (const Span &s : spans)
    out += std::to_string(s.y) + ":" + std::to_string(s.x0) + ".." + std::to_string(s.x1) + " ";
  return out;
}

TEST(Sector, KeepsWhatTestingEveryPixelKeeps) {
  // Rays as doubled offsets from the centre, y down.
  struct Rays {
    const char *name;
    int64_t sx, sy, ex, ey;
  } rays[] = {
      {"a quarter", 40, 0, 0, -40},
      {"three quarters", 0, -40, 40, 0},
      {"half a turn", 40, 0, -40, 0},
      {"half a turn, slanted", 7, 3, -7, -3},
      {"a thin slice", 100, -9, 100, 9},
      {"the thinnest slice", 1000, -1, 1000, 1},
      {"a thin slice across the top", -1, -100, 1, -100},
      {"almost all", 100, 9, 100, -9},
      {"steep rays", 1, -97, -3, 101},
      {"a start ray of no length", 0, 0, 0, 40},
      {"an end ray of no length", 0, 40, 0, 0},
      {"huge rays", int64_t(1) << 28, 5, -(int64_t(1) << 28), (int64_t(1) << 28) - 3},
      {"the wheel's spokes", 1760, -620, 1760, 620},
  };
  // Centres on a pixel and between pixels, in each axis.
  const int64_t centres[][2] = {{40, 40}, {41, 40}, {40, 41}, {41, 41}, {-3, 7}};
  for (const Rays &r : rays) {
    Sector sector(r.sx, r.sy, r.ex, r.ey);
    for (const auto &c : centres) {
      // Whole rows through and round the centre, and short pieces of them
      // that start and end on either side of the rays.
      std::vector<Span> spans;
      for (LONG y = -6; y <= 50; ++y) {
        spans.push_back(Span{y, -10, 60});
        for (LONG x = -2; x < 44; x += 5) spans.push_back(Span{y, x, x + 3 + (y & 3)});
      }
      spans.push_back(Span{20, 30, 30});  // empty
      std::vector<Span> fast = spans, slow = spans;
      sector.keep(fast, c[0], c[1]);
      if (!sector.full())
        keepPixels(slow, c[0], c[1], [&](int64_t dx, int64_t dy) { return sector.contains(dx, dy); });
      EXPECT_EQ(text(fast), text(slow)) << r.name << ", centre " << c[0] << "," << c[1];
    }
  }
}

// A pie's inside, drawn without a pen, is the ellipse's inside cut by its
// sector, however thin the pie and wherever it points: the rows it is
// worked out over must hold all of it.
TEST(Sector, APiesInsideIsTheEllipsesCutByItsSweep) {
  const RECT box{3, 5, 58, 49};  // odd and even sides: a centre between pixels in one axis
  const struct {
    const char *name;
    int xStart, yStart, xEnd, yEnd;
  } pies[] = {
      {"a wheel's spoke to the right", 80, 22, 80, 32},
      {"a thin slice just left of straight up", 29, 0, 30, -100},
      {"a thin slice just right of straight up", 31, -100, 32, 0},
      {"a thin slice just left of straight down", 29, 200, 28, 60},
      {"a thin slice holding straight down", 29, 200, 32, 200},
      {"a flat slice to the left", -50, 27, -50, 26},
      {"three quarters", 31, 0, 80, 27},
      {"half, from the right round the top", 80, 27, -20, 27},
      {"the ellipse's top corner to the right", 58, 5, 80, 6},
  };
  for (const auto &p : pies) {
    Canvas pie(64, 56), ellipse(64, 56);
    for (HDC dc : {pie.dc, ellipse.dc}) {
      SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
    }
    Pie(pie.dc, box.left, box.top, box.right, box.bottom, p.xStart, p.yStart, p.xEnd, p.yEnd);
    Ellipse(ellipse.dc, box.left, box.top, box.right, box.bottom);
    const int64_t cx2 = box.left + box.right - 1, cy2 = box.top + box.bottom - 1;
    Sector sector(2 * p.xStart - cx2, 2 * p.yStart - cy2, 2 * p.xEnd - cx2, 2 * p.yEnd - cy2);
    int inside = 0;
    for (int y = 0; y < 56; ++y)
      for (int x = 0; x < 64; ++x) {
        bool expected = ellipse.at(x, y) == kBlack && sector.contains(2 * x - cx2, 2 * y - cy2);
        inside += expected;
        ASSERT_EQ(pie.at(x, y) == kBlack, expected) << p.name << " at " << x << "," << y;
      }
    EXPECT_GT(inside, 0) << p.name;
  }
}

TEST(Sector, KeepsEverySpanOfAWholePlane) {
  Sector whole(40, 0, 80, 0);
  ASSERT_TRUE(whole.full());
  std::vector<Span> spans{{0, -5, 5}, {3, 1, 2}};
  whole.keep(spans, 0, 0);
  EXPECT_EQ(text(spans), "0:-5..5 3:1..2 ");
}

}  // namespace
