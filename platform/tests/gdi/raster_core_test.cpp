// The raster core's span entry, which shapes and glyph masks fill through:
// spans are clipped by the clip list and combined by the operation.
#include <gtest/gtest.h>

#include <memory>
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


// Fills and inversions of whole rows check each row's span at once in
// address-checked builds, not pixel by pixel: a span running past the
// memory of its rows is still reported, and one within it is not.
#if defined(__SANITIZE_ADDRESS__)
#define CHECKS_ADDRESSES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHECKS_ADDRESSES 1
#endif
#endif

TEST(RasterCoreDeathTest, ARowSpanPastItsMemoryIsReported) {
#ifndef CHECKS_ADDRESSES
  GTEST_SKIP() << "only address-checked builds check spans";
#else
  Pattern white;
  white.value = 0xFFFFFF;
  for (uint8_t rop : {uint8_t{0xF0}, uint8_t{0x55}}) {  // PATCOPY fills, DSTINVERT inverts
    // One row of eight pixels in exactly its memory.
    auto fits = std::make_unique<uint32_t[]>(8);
    Surface one;
    surfaceAttach(one, 8, 1, 32, reinterpret_cast<uint8_t *>(fits.get()), 32);
    const RECT row{0, 0, 8, 1};
    rasterFill(one, Clip{&row, 1}, row, white, rop);
    EXPECT_EQ(fits[7], 0xFFFFFFu) << int(rop);
    // Two rows of eight over the memory of twelve pixels.
    auto pastTheEnd = [&] {
      auto bits = std::make_unique<uint32_t[]>(12);
      Surface s;
      surfaceAttach(s, 8, 2, 32, reinterpret_cast<uint8_t *>(bits.get()), 32);
      const RECT all{0, 0, 8, 2};
      rasterFill(s, Clip{&all, 1}, all, white, rop);
    };
    EXPECT_DEATH(pastTheEnd(), "heap-buffer-overflow") << int(rop);
  }
#endif
}

}  // namespace
