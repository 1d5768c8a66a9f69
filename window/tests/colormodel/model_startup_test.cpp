// Start-up of the native colour layer per display mode: the model chosen,
// its tables, black and white, the preferences that shape it, and the
// mapping in both directions.
#include <random>

#include "window/tests/colormodel/colormodel_test.h"

namespace {

class TrueColour : public colortest::Test {};

TEST_F(TrueColour, MapsColoursToColourReferencesThroughTablesOfTheGreyLevels) {
  vcolorMSWState &s = start();
  EXPECT_TRUE(s.trueColor);
  EXPECT_FALSE(s.paletteDisplay);
  EXPECT_FALSE(s.monochrome);
  EXPECT_EQ(s.depth, 32);
  EXPECT_EQ(s.colors, 0x7FFFFFFF);
  EXPECT_EQ(s.bins, 2048);
  EXPECT_EQ(s.tableShift, 5);
  EXPECT_EQ(s.remap, nullptr);
  EXPECT_EQ(s.grid, nullptr);
  EXPECT_EQ(s.palette, nullptr);
  EXPECT_EQ(s.deviceCount, 256);
  EXPECT_EQ(s.black, 0u);
  EXPECT_EQ(s.white, 0xFFFFFFu);
  EXPECT_EQ(s.indexFromRGB, _vcolorMSWIndexFromTables);
  EXPECT_EQ(s.rgbFromIndex, _vcolorMSWRGBFromTrueIndex);
  EXPECT_EQ(s.patternDither, _vcolorMSWDitherRGB);
  EXPECT_EQ(s.ditherImage, _vcolorMSWDitherTrue);
  EXPECT_EQ(s.ditherToBits, _vcolorMSWDitherTrue);
  EXPECT_EQ(s.ditherPacked, _vcolorMSWDitherPackedTrue);
  EXPECT_EQ(s.allocExact, nullptr);
  EXPECT_EQ(s.standardColorMax, 0x7FFFFFFF / 2);
  EXPECT_EQ(s.deviceColors->count, 256);
  EXPECT_EQ(vcolorGetRed(&s.deviceColors->colors[200]), 200 * 257);
  EXPECT_EQ(s.errorRoom, 128);
  ASSERT_NE(s.pattern, nullptr);
  // Every 8-bit level is its own colour reference, component by component.
  for (uint32_t v = 0; v < 256; ++v) {
    uint16_t c = static_cast<uint16_t>(v * 257);
    ASSERT_EQ(_vcolorMSWIndexFromTables(c, 0, 0), v);
    ASSERT_EQ(_vcolorMSWIndexFromTables(0, c, 0), v << 8);
    ASSERT_EQ(_vcolorMSWIndexFromTables(0, 0, c), v << 16);
  }
  // Any colour comes back within half a level plus half a bin.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> component(0, 65535);
  for (int i = 0; i < 10000; ++i) {
    uint16_t rgb[3] = {static_cast<uint16_t>(component(random)), static_cast<uint16_t>(component(random)),
                       static_cast<uint16_t>(component(random))};
    uint16_t back[3];
    _vcolorMSWRGBFromTrueIndex(_vcolorMSWIndexFromTables(rgb[0], rgb[1], rgb[2]), &back[0], &back[1], &back[2]);
    for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(rgb[k] - back[k]), 129 + 17) << rgb[k];
  }
  vcolor colour = colortest::colourOf(0xFFFF, 0x8080, 0, 0, 4);
  EXPECT_EQ(_vcolorMSWPixel(&colour), 0x0080FFu);
}

TEST_F(TrueColour, StartsOnceAndAgainAfterShutdown) {
  vcolorMSWState &s = start();
  int objects = platformTestGdiObjectCount();  // the pooled screen DC kept for reuse included
  vcolorMSWTableEntry *tables = s.tables;
  _vcolorMSWStartup();
  EXPECT_EQ(s.tables, tables);
  _vcolorMSWShutdown();
  EXPECT_FALSE(s.started);
  EXPECT_EQ(s.tables, nullptr);
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
  start();
  EXPECT_TRUE(s.started);
  EXPECT_EQ(_vcolorMSWIndexFromTables(0xFFFF, 0xFFFF, 0xFFFF), 0xFFFFFFu);
}

TEST_F(TrueColour, MonochromeByPreferenceMapsGreyLevelsBelow32ToBlackAndFromIt32ToWhite) {
  setPreference("monochrome", "1");
  vcolorMSWState &s = start();
  EXPECT_EQ(s.bins, 16);
  EXPECT_EQ(s.remapLength, 64);
  EXPECT_EQ(s.patternDither, _vcolorMSWDitherGrey) << "ordered patterns by brightness";
  // The grey weights of 64 levels: 19, 37 and 8 over 16 bins.
  EXPECT_EQ(s.tables[8].red, 19 * 8 / 16);
  EXPECT_EQ(s.tables[8].green, 37 * 8 / 16);
  EXPECT_EQ(s.tables[8].blue, 8 * 8 / 16);
  for (int level = 0; level < 64; ++level) EXPECT_EQ(s.remap[level], level < 32 ? s.black : s.white) << level;
}

}  // namespace

namespace {

class PaletteDisplay : public colortest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    display(PLATFORM_DISPLAY_PALETTE_8);
  }
};

TEST_F(PaletteDisplay, BuildsAFiveCubeAtTenAndAFreeRunOf111At135) {
  vcolorMSWState &s = start();
  EXPECT_FALSE(s.trueColor);
  EXPECT_TRUE(s.paletteDisplay);
  EXPECT_EQ(s.depth, 8);
  EXPECT_EQ(s.colors, 256);
  EXPECT_EQ(s.reserved, 20);
  EXPECT_EQ(s.standardColorMax, 128);
  EXPECT_EQ(s.cubeSide, 5);
  EXPECT_FALSE(s.fixedColors);
  EXPECT_TRUE(s.rampAllowed);
  EXPECT_NE(s.palette, nullptr);
  ASSERT_EQ(s.rangeLength, 2);
  EXPECT_EQ(s.ranges[0][0], 0);
  EXPECT_EQ(s.ranges[0][1], 135);
  EXPECT_EQ(s.ranges[1][0], 111);
  EXPECT_EQ(s.ranges[1][1], 0);
  // Statics are candidates, the cube valid only, the rest nothing.
  for (int i = 0; i < 256; ++i) {
    uint16_t flags = i < 10 || i >= 246 ? 15 : i < 135 ? 7 : 0;
    ASSERT_EQ(s.device[i].flags, flags) << i;
  }
  EXPECT_EQ(s.indexFromRGB, _vcolorMSWIndexCube);
  EXPECT_EQ(s.rgbFromIndex, _vcolorMSWRGBFromIndex);
  EXPECT_EQ(s.patternDither, _vcolorMSWDitherNearest);
  EXPECT_EQ(s.patternFallback, _vcolorMSWDitherRGB);
  EXPECT_EQ(s.ditherImage, _vcolorMSWDitherImage);
  EXPECT_EQ(s.allocExact, _vcolorMSWAllocExact);
  EXPECT_EQ(s.allocRamp, _vcolorMSWAllocRamp);
  EXPECT_EQ(s.bins, 32);
  EXPECT_EQ(s.remap, nullptr);
  EXPECT_EQ(s.gridExponent, 3);
  EXPECT_EQ(s.black, 0u);
  EXPECT_EQ(s.white, 255u);
  EXPECT_EQ(s.deviceColors->count, 256);
  // The tables find every cube colour at its own entry (red outermost).
  for (int ri = 0; ri < 5; ++ri)
    for (int gi = 0; gi < 5; ++gi)
      for (int bi = 0; bi < 5; ++bi) {
        auto level = [](int k) { return static_cast<uint16_t>(k * 255 / 4 * 257); };
        ASSERT_EQ(_vcolorMSWIndexFromTables(level(ri), level(gi), level(bi)),
                  static_cast<uint32_t>(10 + ri * 25 + gi * 5 + bi));
      }
  // A static colour nearer than any cube colour is refined by the grid.
  uint16_t r, g, b;
  _vcolorMSWRGBFromIndex(8, &r, &g, &b);
  EXPECT_EQ(_vcolorMSWIndexCube(r, g, b), 8u);
  // Black is both static entry 0 and the cube's first: the table's answer
  // stands on a tie.
  EXPECT_EQ(_vcolorMSWIndexCube(0, 0, 0), 10u);
}

TEST_F(PaletteDisplay, MonochromeByPreferenceDrawsOnlyTheModelsBlackAndWhite) {
  setPreference("monochrome", "1");
  vcolorMSWState &s = start();
  EXPECT_TRUE(s.monochrome);
  EXPECT_EQ(s.patternDither, _vcolorMSWDitherGrey) << "ordered patterns by brightness";
  EXPECT_EQ(s.allocExact, nullptr);
  // By grey level: green is light (34 of 64), magenta dark (24).
  EXPECT_EQ(_vcolorMSWIndexFromTables(0, 0xFFFF, 0), s.white);
  EXPECT_EQ(_vcolorMSWIndexFromTables(0xFFFF, 0, 0xFFFF), s.black);
  EXPECT_EQ(s.device[s.white].red, 0xFFFF);
}

class FixedDisplay : public colortest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    display(PLATFORM_DISPLAY_FIXED_4);
  }
};

TEST_F(FixedDisplay, TakesTheNearestModelOverTheSixteenColoursWithoutAPalette) {
  vcolorMSWState &s = start();
  EXPECT_FALSE(s.paletteDisplay);
  EXPECT_FALSE(s.grey);
  EXPECT_FALSE(s.monochrome);
  EXPECT_EQ(s.colors, 16);
  EXPECT_EQ(s.reserved, 16);
  EXPECT_EQ(s.palette, nullptr);
  EXPECT_EQ(s.ranges, nullptr);
  EXPECT_EQ(s.cubeSide, 0);
  EXPECT_TRUE(s.fixedColors);
  EXPECT_EQ(s.allocExact, nullptr);
  EXPECT_EQ(s.indexFromRGB, _vcolorMSWIndexNearest);
  EXPECT_EQ(s.patternFallback, _vcolorMSWDitherMix);
  EXPECT_EQ(s.bins, 32);              // side 6 (3^3 >= 16): at least 18 bins
  EXPECT_EQ(s.remapLength, 6 * 6 * 6);
  EXPECT_EQ(s.gridExponent, 3);
  // The 16 colours are the system palette's halves, each its own nearest.
  PALETTEENTRY system[256];
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 16, system), 16u);
  ReleaseDC(nullptr, dc);
  for (uint32_t i = 0; i < 16; ++i) {
    ASSERT_EQ(s.device[i].flags, 15) << i;
    ASSERT_EQ(s.device[i].red, system[i].peRed * 257) << i;
    ASSERT_EQ(s.device[i].blue, system[i].peBlue * 257) << i;
    ASSERT_EQ(_vcolorMSWIndexNearest(s.device[i].red, s.device[i].green, s.device[i].blue), i);
  }
  EXPECT_EQ(s.device[s.black].red, 0);
  EXPECT_EQ(s.device[s.white].green, 0xFFFF);
}

class MonochromeDisplay : public colortest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    display(PLATFORM_DISPLAY_MONO_1);
  }
};

TEST_F(MonochromeDisplay, MapsGreyLevel32ToWhiteAnd31ToBlack) {
  vcolorMSWState &s = start();
  EXPECT_TRUE(s.monochrome);
  EXPECT_TRUE(s.grey);
  EXPECT_EQ(_vcolorMSWIsMonochrome(), 1);
  EXPECT_EQ(s.colors, 2);
  EXPECT_EQ(s.depth, 1);
  EXPECT_EQ(s.black, 0u);
  EXPECT_EQ(s.white, 1u);
  EXPECT_EQ(s.bins, 16);
  // Level = 19 i / 16 + 37 j / 16 + 8 k / 16 over the bins of red, green
  // and blue: (9, 8, 8) is level 32, (8, 8, 8) level 31.
  EXPECT_EQ(_vcolorMSWIndexFromTables(9 << 12, 8 << 12, 8 << 12), 1u);
  EXPECT_EQ(_vcolorMSWIndexFromTables(8 << 12, 8 << 12, 8 << 12), 0u);
  EXPECT_EQ(_vcolorMSWIndexFromTables(0xFFFF, 0xFFFF, 0xFFFF), 1u);
  EXPECT_EQ(s.tables[15].red + s.tables[15].green + s.tables[15].blue, 17 + 34 + 7);
}

}  // namespace

namespace {

class Preferences : public colortest::Test {};

TEST_F(Preferences, ShapeTheStandardMaximumTheCubeTheFreeRangeAndTheModel) {
  constexpr int kHalf = 0x7FFFFFFF / 2;
  struct Case {
    PlatformDisplayMode mode;
    const char *name, *value;
    int standard, cube, fixed, ramps, monochrome;
  } cases[] = {
      {PLATFORM_DISPLAY_TRUE_COLOR, "standardcolormax", "0.25", 0x7FFFFFFF / 4, 0, 1, 0, 0},
      {PLATFORM_DISPLAY_TRUE_COLOR, "standardcolormax", "many", kHalf, 0, 1, 0, 0},  // not a number: the default
      {PLATFORM_DISPLAY_TRUE_COLOR, "monochrome", "1", kHalf, 0, 1, 0, 1},
      {PLATFORM_DISPLAY_PALETTE_8, "standardcolormax", "0", 0, 0, 0, 1, 0},  // no cube: the nearest model
      {PLATFORM_DISPLAY_PALETTE_8, "standardcolormax", "1", 256, 6, 0, 1, 0},  // 216 of 236
      {PLATFORM_DISPLAY_PALETTE_8, "reservedmswcolors", "100", 128, 5, 0, 1, 0},  // 136 left: still 125
      {PLATFORM_DISPLAY_PALETTE_8, "reservedmswcolors", "236", 128, 0, 1, 0, 0},  // nothing left to allocate
      {PLATFORM_DISPLAY_PALETTE_8, "nocomplementcolors", "1", 128, 5, 0, 0, 0},
      {PLATFORM_DISPLAY_FIXED_4, "standardcolormax", "1", 16, 0, 1, 0, 0},  // fixed colours: never a cube
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.name << "=" << c.value);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    display(c.mode);
    setPreference(c.name, c.value);
    vcolorMSWState &s = start();
    EXPECT_EQ(s.standardColorMax, c.standard);
    EXPECT_EQ(s.cubeSide, c.cube);
    EXPECT_EQ(s.fixedColors, c.fixed);
    EXPECT_EQ(s.rampAllowed, c.ramps);
    EXPECT_EQ(s.allocRamp, c.ramps ? _vcolorMSWAllocRamp : _vcolorMSWNoRamp);
    EXPECT_EQ(_vcolorMSWIsMonochrome(), c.monochrome);
    if (c.mode == PLATFORM_DISPLAY_PALETTE_8 && !c.cube) {
      // Nearest: lookup-cube tables of side 14 (7^3 >= 256) and a remap
      // of every cell's centre.
      EXPECT_EQ(s.indexFromRGB, _vcolorMSWIndexNearest);
      EXPECT_EQ(s.patternFallback, _vcolorMSWDitherMix);
      EXPECT_EQ(s.bins, 64);
      EXPECT_EQ(s.remapLength, 14 * 14 * 14);
      EXPECT_EQ(s.remap[0], 0u);
    }
    setPreference(c.name, "");
  }
}

}  // namespace
