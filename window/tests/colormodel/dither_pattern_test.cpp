// Pattern dithers: the sizes a colour's maximum dot dither allows, exact
// colours as 1 x 1 patterns, the ordered thresholds, the tolerance test and
// the fallbacks of the nearest-colour dither.
#include "window/tests/colormodel/colormodel_test.h"

namespace {

using colortest::colourOf;
using colortest::Pixels;

// Each test hands a colour and an 8 x 8 raster to a dither, which writes the pattern's side
// through the last argument and returns 1 if the pattern meets the colour's tolerance, 0 if not.
// The side is set in both cases.
class PatternDither : public colortest::Test {};

TEST_F(PatternDither, TheLargestPatternTriedFollowsTheMaximumDotDither) {
  vcolorMSWState &s = start();
  // One unit above a device level: no pattern reaches it with tolerance 0.
  uint16_t c = 100 * 257 + 1;
  // The side is the largest of 1, 2, 4 and 8 whose square does not exceed the maximum dot dither:
  // 15 allows 2 x 2 = 4 but not 4 x 4 = 16, and 1000 still stops at 8.
  struct Case {
    int maxDot, side;
  } cases[] = {{1, 1}, {3, 1}, {4, 2}, {15, 2}, {16, 4}, {63, 4}, {64, 8}, {1000, 8}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.maxDot);
    vcolor colour = colourOf(c, c, c, 0, static_cast<uint16_t>(k.maxDot));
    Pixels pattern(8, 8, s.depth);
    int side = 0;
    // A miss returns 0, yet side holds the last size tried, which is what this test reads.
    EXPECT_EQ(_vcolorMSWDitherRGB(&colour, &pattern.raster, &side), 0);
    EXPECT_EQ(side, k.side);
  }
}

TEST_F(PatternDither, AHalfWayColourTakesTheUpperLevelWhereTheMatrixIsBelowTwo) {
  // 2 x 2 matrix values: 0 3 / 2 1.
  struct Case {
    PlatformDisplayMode mode;
    uint16_t component;
    uint32_t lower, upper;
  } cases[] = {
      {PLATFORM_DISPLAY_TRUE_COLOR, 100 * 257 + 128, 0x646464, 0x656565},  // RGB dither
      {PLATFORM_DISPLAY_MONO_1, 32768, 0, 1},                             // grey dither
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mode);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    display(k.mode);
    vcolorMSWState &s = start();
    // A maximum of 4 dots stops the search at 2 x 2, the size of the matrix above. Values 0 and 1
    // lie on one diagonal and take the upper level; 2 and 3 take the lower. On true colour two
    // pixels at 25700 and two at 25957 average 25828.5, beside the 25828 asked for.
    vcolor colour = colourOf(k.component, k.component, k.component, 0, 4);
    Pixels pattern(8, 8, s.depth);
    int side = 0;
    auto dither = k.mode == PLATFORM_DISPLAY_MONO_1 ? _vcolorMSWDitherGrey : _vcolorMSWDitherRGB;
    EXPECT_EQ(dither(&colour, &pattern.raster, &side), 1);
    EXPECT_EQ(side, 2);
    EXPECT_EQ(pattern.at(0, 0), k.upper);
    EXPECT_EQ(pattern.at(1, 1), k.upper);
    EXPECT_EQ(pattern.at(1, 0), k.lower);
    EXPECT_EQ(pattern.at(0, 1), k.lower);
  }
}

TEST_F(PatternDither, ADeviceColourIsItsOwnOneByOnePattern) {
  // On true colour index 77 is a grey level, 0x4D in each component. On the indexed displays the
  // device value is the index itself; the cube entry works out as 10 + 100 + 10 + 1 = 121.
  struct Case {
    PlatformDisplayMode mode;
    uint32_t index;  // of the device colour taken
    uint32_t value;  // its device value
  } cases[] = {
      {PLATFORM_DISPLAY_TRUE_COLOR, 77, 0x4D4D4D},
      {PLATFORM_DISPLAY_PALETTE_8, 249, 249},  // a static colour
      {PLATFORM_DISPLAY_PALETTE_8, 10 + 25 * 4 + 5 * 2 + 1, 10 + 25 * 4 + 5 * 2 + 1},  // a cube colour
      {PLATFORM_DISPLAY_FIXED_4, 12, 12},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.mode << " " << k.index);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    display(k.mode);
    vcolorMSWState &s = start();
    const vcolorMSWDeviceColor &d = s.device[k.index];
    // 64 dots would allow an 8 x 8 pattern, but an exact match ends the search at side 1.
    vcolor colour = colourOf(d.red, d.green, d.blue, 0, 64);
    Pixels pattern(8, 8, s.depth);
    int side = 0;
    EXPECT_EQ(s.patternDither(&colour, &pattern.raster, &side), 1);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(pattern.at(0, 0), k.value);
  }
}

TEST_F(PatternDither, TheNearestDitherFallsBackFromFourDotsOn) {
  display(PLATFORM_DISPLAY_PALETTE_8);
  vcolorMSWState &s = start();
  struct Case {
    int maxDot, side;
  } cases[] = {{3, 1}, {4, 2}, {16, 4}};
  for (const Case &k : cases) {
    vcolor colour = colourOf(0x4000, 0x8000, 0xA000, 0, static_cast<uint16_t>(k.maxDot));
    Pixels pattern(8, 8, s.depth);
    int side = 0;
    // The colour cannot be met with tolerance 0, so the answer is 0 throughout, but the fallback
    // still grows with the dots allowed: 3 leaves one pixel, 4 gives 2 x 2 and 16 gives 4 x 4.
    EXPECT_EQ(_vcolorMSWDitherNearest(&colour, &pattern.raster, &side), 0);
    EXPECT_EQ(side, k.side) << k.maxDot;
  }
}

TEST_F(PatternDither, TheMixedPatternOfFixedColoursAveragesWithinTheTolerance) {
  display(PLATFORM_DISPLAY_FIXED_4);
  vcolorMSWState &s = start();
  // Between black and the dark grey: no fixed colour is within 0x400, a
  // 4 x 4 pattern of the two is.
  vcolor colour = colourOf(0x4000, 0x4000, 0x4000, 0x400, 64);
  vcolorSetRGBDelta(&colour, 0x400);
  Pixels pattern(8, 8, s.depth);
  int side = 0;
  EXPECT_EQ(_vcolorMSWDitherNearest(&colour, &pattern.raster, &side), 1);
  EXPECT_GT(side, 1);
  // Summing red alone is enough, because the colour asked for is a grey. The mean over the pattern
  // must lie between 15360 and 17408, that is 16384 plus or minus 1024.
  int64_t sum = 0;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) sum += s.device[pattern.at(j, i)].red;
  EXPECT_LE(std::abs(0x4000 - sum / (side * side)), 0x400);
}

TEST_F(PatternDither, ToleranceByDeltaType) {
  start();
  // With separate deltas each component is compared on its own, the sign is ignored and the limit
  // itself passes: 100 is within 100, 101 is not. A single delta bounds the three differences
  // together, so 240 in each fails although 400 in one passes.
  struct Case {
    bool single;
    uint16_t delta[3];
    int dr, dg, db;
    int within;
  } cases[] = {
      {false, {100, 200, 300}, 100, -200, 300, 1},
      {false, {100, 200, 300}, -101, 0, 0, 0},
      {false, {100, 200, 300}, 0, 201, 0, 0},
      {false, {100, 200, 300}, 0, 0, -301, 0},
      {true, {400, 0, 0}, 400, 0, 0, 1},   // a sphere of radius 400 / 4 in 14-bit units
      {true, {400, 0, 0}, -400, 0, 0, 1},
      {true, {400, 0, 0}, 404, 0, 0, 0},
      {true, {400, 0, 0}, 240, 240, 240, 0},  // 60^2 x 3 > 100^2
      {true, {400, 0, 0}, 228, 228, 228, 1},  // 57^2 x 3 < 100^2
  };
  for (const Case &k : cases) {
    vcolor colour = colourOf(0x8000, 0x8000, 0x8000, 0, 4);
    // The setter used decides which of the two tests applies; with a single delta the other two
    // numbers of the case are not read.
    if (k.single)
      vcolorSetRGBDelta(&colour, k.delta[0]);
    else
      vcolorSetRGBDeltas(&colour, k.delta[0], k.delta[1], k.delta[2]);
    EXPECT_EQ(_vcolorMSWWithinTolerance(&colour, k.dr, k.dg, k.db), k.within)
        << k.single << " " << k.dr << "," << k.dg << "," << k.db;
  }
}

}  // namespace
