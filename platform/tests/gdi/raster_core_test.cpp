// The raster core's span entry, which shapes and glyph masks fill through:
// spans are clipped by the clip list and combined by the operation.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/raster_int.h"

namespace {

using namespace platform::gdi;

std::string rowOf(const Surface &s, int y) {
  std::string out;
  for (int x = 0; x < s.width; ++x)
    out += s.mono() ? (monoPixel(s.row(y), x) ? '#' : '.') : (s.row32(y)[x] ? '#' : '.');
  return out;
}

TEST(RasterCore, SpansAreClippedAndCombinedByTheOperation) {
  for (int bpp : {1, 32}) {
    Surface s;
    ASSERT_TRUE(surfaceAllocate(s, 12, 3, bpp));
    // Two clip bands: row 0 columns 2-9, rows 1-2 columns 0-3 and 6-11.
    const RECT clip[] = {{2, 0, 10, 1}, {0, 1, 4, 3}, {6, 1, 12, 3}};
    Pattern white;
    white.value = bpp == 1 ? ~0u : 0xFFFFFF;
    const Span spans[] = {{0, 0, 12}, {1, 1, 9}, {2, 3, 7}, {2, 5, 6}, {5, 0, 12}};
    rasterFillSpans(s, Clip{clip, 3}, spans, 5, white, 0x5A);  // PATINVERT
    EXPECT_EQ(rowOf(s, 0), "..########..") << bpp;
    EXPECT_EQ(rowOf(s, 1), ".###..###...") << bpp;
    EXPECT_EQ(rowOf(s, 2), "...#..#.....") << bpp;
    // Inverting again through the same spans restores the surface.
    rasterFillSpans(s, Clip{clip, 3}, spans, 5, white, 0x5A);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(rowOf(s, y), "............") << bpp;
  }
}

}  // namespace
