// Images through the native driver: where each pixel lands plain, scaled,
// mirrored and turned, the transfer mode on every road, masks painted in
// the drawing colour, an image drawn into itself, and the golden picture.
// (Every road through a clip mask, on windows too: the nativedraw road
// cases.)
#include <algorithm>
#include <functional>

#include "platform/testing.h"

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Rows = std::vector<std::string>;

// The colour of a source pixel (x, y from the top).
uint32_t sourceColour(int x, int y) { return uint32_t(x + 1) << 16 | uint32_t(y + 1) << 8 | 0x80; }

class ImageDrawingTest : public DriverTest {
 protected:
  // A 3 x 2 image of distinct direct colours.
  vimage *source() {
    vimage *im = image(3, 2, 32);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &im->pixmap);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) raster.ops.setAt(&raster, x, 1 - y, sourceColour(x, y));
    vpixmapCloseRaster(&raster);
    return im;
  }
};

TEST_F(ImageDrawingTest, EachDevicePixelShowsTheImagePixelUnderItsCentre) {
  struct Case {
    const char *what;
    double x, y, sx, sy, degrees;
    // The source pixel a device pixel shows; false where none.
    std::function<bool(int x, int y, int *sx, int *sy)> shows;
  };
  const Case cases[] = {
      {"plain", 2, 3, 1, 1, 0,
       [](int x, int y, int *u, int *v) { return *u = x - 2, *v = y - 3, x >= 2 && x < 5 && y >= 3 && y < 5; }},
      {"twice as large", 1, 1, 2, 2, 0,
       [](int x, int y, int *u, int *v) {
         return *u = (x - 1) / 2, *v = (y - 1) / 2, x >= 1 && x < 7 && y >= 1 && y < 5;
       }},
      {"mirrored across", 5, 2, -1, 1, 0,
       [](int x, int y, int *u, int *v) { return *u = 4 - x, *v = y - 2, x >= 2 && x < 5 && y >= 2 && y < 4; }},
      {"upside down", 2, 6, 1, -1, 0,
       [](int x, int y, int *u, int *v) { return *u = x - 2, *v = 5 - y, x >= 2 && x < 5 && y >= 4 && y < 6; }},
      {"a quarter turn", 2, 5, 1, 1, 90,
       [](int x, int y, int *u, int *v) { return *u = 4 - y, *v = x - 2, x >= 2 && x < 4 && y >= 2 && y < 5; }},
      {"a half turn", 6, 6, 1, 1, 180,
       [](int x, int y, int *u, int *v) { return *u = 5 - x, *v = 5 - y, x >= 3 && x < 6 && y >= 4 && y < 6; }},
  };
  vimage *src = source();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(8, 8, 32);
    drawInto(im);
    drawImage(src, imageMatrix(src, c.x, c.y, c.sx, c.sy, c.degrees));
    std::vector<uint32_t> got = values(im);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        int u, v;
        uint32_t want = c.shows(x, y, &u, &v) ? sourceColour(u, v) : 0;
        EXPECT_EQ(got[size_t(y) * 8 + x], want) << "pixel " << x << "," << y;
      }
  }
}

// Turned images read 32-bit images of direct colours straight from their
// pixel memory: every byte order and row order, and a 32-bit image with a
// palette (values are indices), show what a 24-bit image of the same
// colours shows.
TEST_F(ImageDrawingTest, ATurnedImageShowsTheSameColoursFromEveryLayout) {
  constexpr int kW = 5, kH = 4;
  auto colourAt = [](int x, int y) { return uint32_t(40 * x + 10) << 16 | uint32_t(50 * y + 20) << 8 | uint32_t(7 * x * y); };
  struct Case {
    const char *what;
    int depth;
    bool msbFirst, bottomUp, palette;
  };
  const Case cases[] = {
      {"32 bits", 32, false, false, false},
      {"32 bits, most significant byte first", 32, true, false, false},
      {"32 bits, bottom up", 32, false, true, false},
      {"32 bits, most significant first, bottom up", 32, true, true, false},
      {"32 bits of palette indices", 32, false, false, true},
  };
  auto made = [&](const Case &c) {
    vimage *im = image(kW, kH, c.depth);
    vpixmapSetByteOrder(&im->pixmap, c.msbFirst);
    vpixmapSetRowOrder(&im->pixmap, c.bottomUp);
    if (c.palette) {
      vimageSetNoPalette(im, 0);
      vcolorPalette *p = vimageGetPalette(im);
      vcolorPaletteSetCount(p, kW * kH);
      for (int i = 0; i < kW * kH; ++i) {
        uint32_t rgb = colourAt(i % kW, i / kW);
        vcolorSetRGB(&p->colors[i], uint16_t((rgb >> 16) * 257), uint16_t((rgb >> 8 & 0xFF) * 257),
                     uint16_t((rgb & 0xFF) * 257));
      }
    }
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &im->pixmap);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        raster.ops.setAt(&raster, x, kH - 1 - y, c.palette ? uint32_t(y * kW + x) : 0xAB000000u | colourAt(x, y));
    vpixmapCloseRaster(&raster);
    return im;
  };
  auto turned = [&](vimage *src) {
    vimage *im = image(14, 14, 32);
    drawInto(im);
    drawImage(src, imageMatrix(src, 4, 1, 1.5, 1.5, -30));
    return values(im);
  };
  const std::vector<uint32_t> expected = turned(made(Case{"24 bits", 24, false, false, false}));
  ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](uint32_t v) { return v != 0; }), kW * kH);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(turned(made(c)), expected);
  }
}

TEST_F(ImageDrawingTest, AnImageScaledFarBeyondTheDeviceCoversIt) {
  // Each image pixel some 20,000 device pixels wide, the corner far up and
  // left: the image's device rectangle reaches past the coordinates a
  // device has on both sides, and covers the whole target.
  vimage *src = source();
  struct Case {
    const char *what;
    double degrees;
  };
  for (const Case &c : {Case{"scaled", 0}, Case{"scaled and turned", 1}}) {
    SCOPED_TRACE(c.what);
    vimage *im = image(8, 8, 32);
    drawInto(im);
    drawImage(src, imageMatrix(src, -35000, -25000, 20000, 20000, c.degrees));
    std::vector<uint32_t> got = values(im);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0u), 0) << "pixels left unpainted";
  }
}

TEST_F(ImageDrawingTest, TheTransferModeAppliesOnEveryRoad) {
  struct Case {
    const char *what;
    double x, y, sx, sy, degrees;
  };
  const Case cases[] = {{"plain", 2, 3, 1, 1, 0},
                        {"scaled", 1, 1, 2, 3, 0},
                        {"mirrored", 6, 1, -2, 2, 0},
                        {"turned", 2, 2, 2, 2, 30}};
  // Exclusive or over a grey: every pixel the copy shows the source in
  // holds that source pixel mixed with the grey, the others the grey.
  const uint32_t grey = 0x5A5A5A;
  vimage *src = source();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const vmatrixFixed m = imageMatrix(src, c.x, c.y, c.sx, c.sy, c.degrees);
    vimage *copied = image(8, 8, 32);
    vpixmapFill(&copied->pixmap, grey);
    drawInto(copied);
    drawImage(src, m);
    std::vector<uint32_t> want = values(copied);
    for (uint32_t &v : want)
      if (v != grey) v ^= grey;
    EXPECT_NE(want, std::vector<uint32_t>(64, grey)) << "the copy shows the source";
    vimage *im = image(8, 8, 32);
    vpixmapFill(&im->pixmap, grey);
    drawInto(im);
    ops()->setTransferMode(vdrawMODE_XOR);
    drawImage(src, m);
    EXPECT_EQ(values(im), want);
    drawImage(src, m);
    EXPECT_EQ(values(im), std::vector<uint32_t>(64, grey)) << "twice gives the destination back";
    ops()->setTransferMode(vdrawMODE_COPY);
  }
}

TEST_F(ImageDrawingTest, MasksPaintTheirSetPixelsInTheColour) {
  struct Case {
    const char *what;
    double x, y, sx, sy, degrees;
    Rows rows;
  };
  const Case cases[] = {
      {"plain", 1, 1, 1, 1, 0, {"......", ".#.#..", "..##..", "......"}},
      {"twice as wide", 0, 1, 2, 1, 0, {"......", "##..##", "..####", "......"}},
      {"a quarter turn", 1, 4, 1, 1, 90, {"......", ".##...", "..#...", ".#...."}},
  };
  vimage *mask = bits({"#.#", ".##"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(6, 4, 8, {0x000000, 0xFFFFFF});
    drawInto(im);
    setColour(255, 255, 255);
    drawMask(mask, imageMatrix(mask, c.x, c.y, c.sx, c.sy, c.degrees));
    EXPECT_EQ(rows(im, 1), c.rows);
  }
}

TEST_F(ImageDrawingTest, AnImageDrawnIntoItselfReadsWhatWasDrawnBefore) {
  vimage *im = image(6, 2, 32);
  drawInto(im);
  setColour(255, 0, 0);
  fillRect(0, 0, 2, 2);
  drawImage(im, imageMatrix(im, 3, 0));
  EXPECT_EQ(rows(im, 0xFF0000), (Rows{"##.##.", "##.##."}));
}

TEST_F(ImageDrawingTest, GoldenImages) {
  // A 20 x 14 palette image: four colours in bands and a diagonal.
  vimage *picture8 = image(20, 14, 8, {0xE0E0E0, 0xD04030, 0x3070D0, 0x208040});
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &picture8->pixmap);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) raster.ops.setAt(&raster, x, y, x == y ? 3 : uint32_t(1 + (x + y / 4) % 3));
  vpixmapCloseRaster(&raster);
  vimage *mask = bits({"..####..", ".#....#.", "#.#..#.#", "#......#", "#.#..#.#", "#..##..#", ".#....#.", "..####.."});

  vimage *im = canvas(200, 100, 24, 0x30, 0x30, 0x38);
  drawImage(picture8, imageMatrix(picture8, 4, 4));
  drawImage(picture8, imageMatrix(picture8, 28, 4, 2, 2));
  drawImage(picture8, imageMatrix(picture8, 102, 4, -1.5, 1));
  drawImage(picture8, imageMatrix(picture8, 110, 30, 2, 2, 30));
  drawImage(picture8, imageMatrix(picture8, 4, 96, 1, 1, 90));
  drawImage(picture8, imageMatrix(picture8, 190, 75, 1.5, 1.5, -135));
  setColour(0xF0, 0xD0, 0x40);
  drawMask(mask, imageMatrix(mask, 30, 60));
  drawMask(mask, imageMatrix(mask, 44, 60, 3, 3));
  drawMask(mask, imageMatrix(mask, 78, 72, 2, 2, 45));
  expectGoldenImage("driver_images", im);
}

// A row whose positions all lie far before the source in x, stepped by a
// tiny x step and a huge y step, is skipped before any position is worked
// out: stepping to its first column would pass the 64-bit range.
TEST(ResampleWalk, ARowFarBeforeTheSourceIsSkippedWithoutSteppingToIt) {
  vmatrixFixed m{};
  m.a = 1;            // x: 1/65536 per column
  m.b = 0x7FFFFFFF;   // y: nearly 32768 per column
  m.c = -0x7FFFFFFF;  // each row starts nearly 32768 further left
  m.d = 0;
  const vrect source{0, 0, 2, 2};
  const uint32_t colours[4] = {0x111111, 0x222222, 0x333333, 0x444444};
  uint32_t bits[4 * 8] = {};
  vdrawmsw::resample(&m, 0, 0, source, colours, vdrawMODE_COPY, reinterpret_cast<uint8_t *>(bits), 4 * 4, 4, 8);
  // Row 0 column 0 falls on the source's (0, 0), the top row's first
  // pixel from the bottom; every later position is outside it.
  EXPECT_EQ(bits[0], 0x333333u);
  for (size_t i = 1; i < 32; ++i) EXPECT_EQ(bits[i], 0u) << i;
}

}  // namespace
}  // namespace drivertest
