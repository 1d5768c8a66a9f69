// Image dithers and pixel conversion: Floyd-Steinberg over whole buffers
// (saturation, the average kept, 1-bit rows), the solid dither, and the
// choice between mapping and dithering.
#include <algorithm>
#include <array>
#include <set>

#include "window/color/vcolorpalette.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

using colortest::Pixels;

// A palette of 16-bit greys or colours, destroyed at the end of the scope.
struct Palette {
  vcolorPalette *palette = vcolorPaletteCreate();
  explicit Palette(std::initializer_list<std::array<uint16_t, 3>> colours) {
    vcolorPaletteSetCount(palette, static_cast<uint16_t>(colours.size()));
    int i = 0;
    for (const auto &c : colours) vcolorSetRGB(&palette->colors[i++], c[0], c[1], c[2]);
  }
  ~Palette() { vcolorPaletteDestroy(palette); }
  Palette(const Palette &) = delete;
  Palette &operator=(const Palette &) = delete;
};

// An 8-bit image of palette indices, row by row.
void fill(Pixels &pixels, std::initializer_list<std::initializer_list<uint32_t>> rows) {
  int y = 0;
  for (const auto &row : rows) {
    int x = 0;
    for (uint32_t v : row) pixels.set(x++, y, v);
    ++y;
  }
}

class ImageDither : public colortest::Test {};

TEST_F(ImageDither, CarriedErrorSaturatesAtBothEndsInsteadOfWrapping) {
  vcolorMSWState &s = start();
  // 65407 is drawn as level 254 (65278), leaving +129; 129 as level 1
  // (257), leaving -128. Seven sixteenths of either pushes the next pixel,
  // white or black, past the end of the range.
  Palette palette({{65407, 65407, 65407}, {65535, 65535, 65535}, {129, 129, 129}, {0, 0, 0}});
  Pixels source(2, 2, 8), target(2, 2, 32);
  fill(source, {{0, 1}, {2, 3}});
  s.ditherImage(&source.raster, &target.raster, 2, 1, palette.palette);
  EXPECT_EQ(target.at(0, 0), 0xFEFEFEu);
  EXPECT_EQ(target.at(1, 0), 0xFFFFFFu);
  _vpixmapInitRaster(&source.raster, source.pixmap, source.raster.row0 + source.raster.stride);
  _vcolorMSWDitherTrue(&source.raster, &target.raster, 2, 1, palette.palette);
  EXPECT_EQ(target.at(0, 0), 0x010101u);
  EXPECT_EQ(target.at(1, 0), 0u);
}

TEST_F(ImageDither, KeepsTheAverageOfAnAreaOnEveryIndexedDisplay) {
  struct Case {
    PlatformDisplayMode mode;
    uint16_t grey;
  } cases[] = {{PLATFORM_DISPLAY_MONO_1, 0x4000}, {PLATFORM_DISPLAY_MONO_1, 0xC000},
               {PLATFORM_DISPLAY_FIXED_4, 0x6000}, {PLATFORM_DISPLAY_PALETTE_8, 0x5000}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.mode << " " << k.grey);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    display(k.mode);
    vcolorMSWState &s = start();
    Palette palette({{k.grey, k.grey, k.grey}});
    const int side = 64;
    Pixels source(side, side, 8), target(side, side, 8);
    s.ditherImage(&source.raster, &target.raster, side, side, palette.palette);
    int64_t sum = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) sum += s.device[target.at(x, y)].red;
    EXPECT_NEAR(static_cast<double>(sum) / (side * side), k.grey, 0x300);
  }
}

// On the monochrome display a ramp of any hue from black to full is a ramp
// of grey: each quarter whiter than the one before, full red, green and
// blue each a third white (the mean of the components), full grey white,
// on the packed road (pictures) and the palette road alike.
TEST_F(ImageDither, RampsOfEveryHueAreRampsOfGreyOnTheMonochromeDisplay) {
  display(PLATFORM_DISPLAY_MONO_1);
  vcolorMSWState &s = start();
  struct Hue {
    const char *name;
    uint32_t full;  // 0x00RRGGBB
    double white;   // the share of white pixels in the last column block
  } hues[] = {{"red", 0xFF0000, 1 / 3.0}, {"green", 0x00FF00, 1 / 3.0}, {"blue", 0x0000FF, 1 / 3.0},
              {"yellow", 0xFFFF00, 2 / 3.0}, {"grey", 0xFFFFFF, 1.0}};
  constexpr int kWidth = 256, kHeight = 32, kSolid = 64;
  for (const Hue &hue : hues) {
    SCOPED_TRACE(hue.name);
    // The ramp, then a solid block of the full colour.
    Pixels packed(kWidth + kSolid, kHeight, 32), target(kWidth + kSolid, kHeight, 8);
    Palette palette({{0, 0, 0}});
    vcolorPaletteSetCount(palette.palette, kWidth);
    Pixels indices(kWidth + kSolid, kHeight, 8);
    for (int x = 0; x < kWidth + kSolid; ++x) {
      uint32_t level = x < kWidth ? uint32_t(x) : 255;
      uint32_t pixel = ((hue.full >> 16 & 0xFF) * level / 255) << 16 | ((hue.full >> 8 & 0xFF) * level / 255) << 8 |
                       (hue.full & 0xFF) * level / 255;
      if (x < kWidth)
        vcolorSetRGB(&palette.palette->colors[x], uint16_t((pixel >> 16) * 257), uint16_t((pixel >> 8 & 0xFF) * 257),
                     uint16_t((pixel & 0xFF) * 257));
      for (int y = 0; y < kHeight; ++y) {
        packed.set(x, y, pixel);
        indices.set(x, y, uint32_t(std::min(x, kWidth - 1)));
      }
    }
    for (int road = 0; road < 2; ++road) {
      SCOPED_TRACE(road ? "palette" : "packed");
      if (road) s.ditherImage(&indices.raster, &target.raster, kWidth + kSolid, kHeight, palette.palette);
      else s.ditherPacked(&packed.raster, &target.raster, kWidth + kSolid, kHeight, nullptr);
      auto whiteShare = [&](int x0, int x1) {
        int white = 0;
        for (int y = 0; y < kHeight; ++y)
          for (int x = x0; x < x1; ++x) white += target.at(x, y) == s.white;
        return double(white) / (kHeight * (x1 - x0));
      };
      double previous = -1;
      for (int quarter = 0; quarter < 4; ++quarter) {
        double share = whiteShare(quarter * kWidth / 4, (quarter + 1) * kWidth / 4);
        EXPECT_GT(share, previous) << "quarter " << quarter;
        previous = share;
      }
      EXPECT_NEAR(whiteShare(kWidth, kWidth + kSolid), hue.white, 0.03) << "the full colour";
    }
  }
}

TEST_F(ImageDither, OneBitRowsArePackedFromTheTopBitAndTheLastByteLeftAligned) {
  display(PLATFORM_DISPLAY_MONO_1);
  vcolorMSWState &s = start();
  Palette palette({{0, 0, 0}, {65535, 65535, 65535}});
  Pixels source(11, 2, 8), target(11, 2, 1);
  fill(source, {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 11; ++x) target.set(x, y, 0);
  // Bits past the row's end that the dither must clear.
  target.raster.row0[1] = 0x1F;
  target.raster.row0[target.raster.stride + 1] = 0x1F;
  s.ditherToBits(&source.raster, &target.raster, 11, 2, palette.palette);
  const uint8_t *row0 = target.raster.row0, *row1 = row0 + target.raster.stride;
  EXPECT_EQ(row0[0], 0xFF);
  EXPECT_EQ(row0[1], 0xE0);
  EXPECT_EQ(row1[0], 0xAA);
  EXPECT_EQ(row1[1], 0x60);
}

TEST_F(ImageDither, ASolidAreaOnTrueColourIsUnimplemented) {
  start();
  Pixels target(4, 4, 32);
  auto [kind, message] = raisedWithMessage([&] { _vcolorMSWDitherSolid(1, 2, 3, &target.raster, 4, 4); });
  EXPECT_EQ(kind, &vexModuleUnimplementedClass);
  EXPECT_EQ(message, "unable to dither rgb values to trinary display");
}

TEST_F(ImageDither, TheErrorBufferHoldsTwoRowsAndABorderAndOnlyGrows) {
  vcolorMSWState &s = start();
  EXPECT_EQ(s.errorRoom, 128);
  _vcolorMSWEnsureErrorBuffer(62);  // 2 x 62 + 4 = 128
  EXPECT_EQ(s.errorRoom, 128);
  _vcolorMSWEnsureErrorBuffer(63);
  EXPECT_EQ(s.errorRoom, 130);
  _vcolorMSWEnsureErrorBuffer(10);
  EXPECT_EQ(s.errorRoom, 130);
}

class Conversion : public colortest::Test {};

TEST_F(Conversion, MapsWhenTheTargetIsDeepEnoughAndDithersOtherwise) {
  display(PLATFORM_DISPLAY_PALETTE_8);
  vcolorMSWState &s = start();
  // Packed colours to 8 bits: each through the tables.
  {
    Pixels source(3, 1, 32), target(3, 1, 8);
    source.set(0, 0, 0xFFFFFF);
    source.set(1, 0, 0x000000);
    source.set(2, 0, 0xFF0000);
    _vcolorMSWConvertPixels(&source.raster, &target.raster, 3, 1, 24, 32, 0, nullptr);
    EXPECT_EQ(target.at(0, 0), 134u);  // the cube's white
    EXPECT_EQ(target.at(1, 0), 10u);
    EXPECT_EQ(target.at(2, 0), 10u + 4 * 25);
  }
  // One bit to black and white.
  {
    Pixels source(2, 1, 1), target(2, 1, 8);
    source.set(1, 0, 1);
    _vcolorMSWConvertPixels(&source.raster, &target.raster, 2, 1, 1, 8, 0, nullptr);
    EXPECT_EQ(target.at(0, 0), s.black);
    EXPECT_EQ(target.at(1, 0), s.white);
  }
  // A palette of device colours maps index for index; a value beyond it
  // reads as black.
  {
    const vcolorMSWDeviceColor &a = s.device[3], &b = s.device[60];
    Palette palette({{a.red, a.green, a.blue}, {b.red, b.green, b.blue}});
    Pixels source(3, 1, 8), target(3, 1, 8);
    fill(source, {{1, 0, 2}});
    _vcolorMSWConvertPixels(&source.raster, &target.raster, 3, 1, 8, 8, 1, palette.palette);
    EXPECT_EQ(target.at(0, 0), 60u);
    EXPECT_EQ(target.at(1, 0), 3u);
    EXPECT_EQ(target.at(2, 0), s.black);
  }
  // A colour the display lacks is dithered: a half grey becomes a mix.
  {
    Palette palette({{0x7000, 0x7000, 0x7000}});
    Pixels source(8, 8, 8), target(8, 8, 8);
    _vcolorMSWConvertPixels(&source.raster, &target.raster, 8, 8, 8, 8, 1, palette.palette);
    std::set<uint32_t> values;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) values.insert(target.at(x, y));
    EXPECT_GT(values.size(), 1u);
    _vcolorMSWConvertPixelsNoDither(&source.raster, &target.raster, 8, 8, 8, 8, 1, palette.palette);
    values.clear();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) values.insert(target.at(x, y));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(*values.begin(), _vcolorMSWIndexCube(0x7000, 0x7000, 0x7000));
  }
}

TEST_F(Conversion, APaletteIsExactWhenEveryColourHasADeviceValueWithinTheTolerance) {
  display(PLATFORM_DISPLAY_PALETTE_8);
  vcolorMSWState &s = start();
  const vcolorMSWDeviceColor &d = s.device[249];
  Palette exact({{d.red, d.green, d.blue}, {0, 0, 0}});
  Palette off({{static_cast<uint16_t>(d.red - 300), d.green, d.blue}});
  uint32_t values[2];
  EXPECT_EQ(_vcolorMSWPaletteExact(exact.palette, 0, values), 1);
  EXPECT_EQ(values[0], 249u);
  EXPECT_EQ(_vcolorMSWPaletteExact(off.palette, 255, values), 0);
  EXPECT_EQ(_vcolorMSWPaletteExact(off.palette, 300, values), 1);
}

}  // namespace

namespace {

class PackedPixels : public colortest::Test {};

TEST_F(PackedPixels, EveryEightBitLevelIsItsOwnColourReferenceOnTrueColour) {
  // 8-bit components scale by 257: 0xFF is full intensity, so a white
  // image stays white whether mapped or dithered.
  vcolorMSWState &s = start();
  Pixels source(256, 1, 32), mapped(256, 1, 32), dithered(256, 1, 32);
  for (uint32_t v = 0; v < 256; ++v) source.set(static_cast<int>(v), 0, v << 16 | (255 - v) << 8 | v);
  _vcolorMSWConvertPixels(&source.raster, &mapped.raster, 256, 1, 24, 32, 0, nullptr);
  s.ditherPacked(&source.raster, &dithered.raster, 256, 1, nullptr);
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t reference = v | (255 - v) << 8 | v << 16;
    ASSERT_EQ(mapped.at(static_cast<int>(v), 0), reference) << v;
    ASSERT_EQ(dithered.at(static_cast<int>(v), 0), reference) << v;
  }
}

}  // namespace
