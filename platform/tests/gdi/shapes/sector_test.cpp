// A sector cuts spans down to its pixels by testing one pixel per piece
// between the rays' crossings; it must keep exactly the pixels that testing
// every pixel keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/figure_int.h"

namespace {

using namespace platform::gdi;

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

TEST(Sector, KeepsEverySpanOfAWholePlane) {
  Sector whole(40, 0, 80, 0);
  ASSERT_TRUE(whole.full());
  std::vector<Span> spans{{0, -5, 5}, {3, 1, 2}};
  whole.keep(spans, 0, 0);
  EXPECT_EQ(text(spans), "0:-5..5 3:1..2 ");
}

}  // namespace
