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

TEST_F(TrueColour, ThePreferencesThatApplyToEveryDisplay) {
  struct Case {
    const char *name, *value;
    int standard, ramps, monochrome;
  } cases[] = {
      {"standardcolormax", "0.25", 0x7FFFFFFF / 4, 0, 0},
      {"standardcolormax", "0", 0, 0, 0},
      {"standardcolormax", "many", 0x7FFFFFFF / 2, 0, 0},  // not a number: the default
      {"monochrome", "1", 0x7FFFFFFF / 2, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.value);
    colortest::setPreference(c.name, c.value);
    vcolorMSWState &s = start();
    EXPECT_EQ(s.standardColorMax, c.standard);
    EXPECT_EQ(s.rampAllowed, c.ramps);
    EXPECT_EQ(s.fixedColors, 1);
    EXPECT_EQ(s.monochrome, c.monochrome);
    EXPECT_EQ(_vcolorMSWIsMonochrome(), c.monochrome);
    _vcolorMSWTestReset();
    vprefSetString(vprefGetRoot(), vscribeLiteral(c.name), vscribeLiteral(""));
  }
}

TEST_F(TrueColour, MonochromeByPreferenceMapsGreyLevelsBelow32ToBlackAndFromIt32ToWhite) {
  colortest::setPreference("monochrome", "1");
  vcolorMSWState &s = start();
  EXPECT_EQ(s.bins, 16);
  EXPECT_EQ(s.remapLength, 64);
  EXPECT_EQ(s.patternDither, nullptr);
  // The grey weights of 64 levels: 19, 37 and 8 over 16 bins.
  EXPECT_EQ(s.tables[8].red, 19 * 8 / 16);
  EXPECT_EQ(s.tables[8].green, 37 * 8 / 16);
  EXPECT_EQ(s.tables[8].blue, 8 * 8 / 16);
  for (int level = 0; level < 64; ++level) EXPECT_EQ(s.remap[level], level < 32 ? s.black : s.white) << level;
}

}  // namespace
