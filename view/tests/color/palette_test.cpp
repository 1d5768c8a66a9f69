// The chooser's arithmetic: wheel rings and spokes, the plane's and the
// rows' palettes with reform images on and off, the gradient columns, the
// tolerance panel's distance and deltas, and the dither menu's items.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsritems_int.h"
#include "window/color/vcolor.h"

namespace {

// Components are int so that the tables can hold plain int arithmetic such as 65535 - 2184, and
// the uint16_t values read from a colour widen into them without a cast.
struct RGB {
  int r, g, b;
  bool operator==(const RGB &) const = default;
};
void PrintTo(const RGB &c, std::ostream *out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
RGB rgbOf(const vcolor &c) {
  uint16_t r, g, b;
  vcolorGetRGB(&c, &r, &g, &b);
  return {r, g, b};
}
vcolor rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return c;
}
// The model is named before the components are set, unlike in rgb(), which takes the model
// vcolorInit gives.
vcolor hls(uint16_t h, uint16_t l, uint16_t s) {
  vcolor c;
  vcolorInitModel(&c, &vcolorModelHLS);
  vcolorSetHLS(&c, h, l, s);
  return c;
}
// Expected values of the HLS rows go through the library's own conversion, so those rows check
// which hue, lightness and saturation an entry picks, not the conversion itself.
RGB rgbOfHLS(uint16_t h, uint16_t l, uint16_t s) { return rgbOf(hls(h, l, s)); }

TEST(WheelColours, RingsAndSpokesTruncate) {
  EXPECT_EQ(_vcolorchsrRingSaturation(0), 65535);
  // Ring r has (4 - r) / 4 of full saturation, cut and not rounded: ring 1 is 49151.25, ring 2 is
  // 32767.5 and gives 32767, where rounding would give 32768.
  EXPECT_EQ(_vcolorchsrRingSaturation(1), 49151);
  EXPECT_EQ(_vcolorchsrRingSaturation(2), 32767);
  EXPECT_EQ(_vcolorchsrRingSaturation(3), 16383);
  EXPECT_EQ(_vcolorchsrSpokeHue(0), 0);
  EXPECT_EQ(_vcolorchsrSpokeHue(1), 3640);   // 20 / 360 x 65535 = 3640.83
  EXPECT_EQ(_vcolorchsrSpokeHue(9), 32767);  // 180 degrees
  EXPECT_EQ(_vcolorchsrSpokeHue(17), 61894);
}

TEST(WheelColours, TakeTheCurrentLightnessInEveryRing) {
  // A zeroed chooser with nothing but its current colour set is enough here: no dialog, items or
  // images are needed to build the wheel's colours.
  vcolorchsr chooser{};
  chooser.current = hls(1000, 20000, 30000);
  _vcolorchsrBuildWheelColors(&chooser);
  for (int ring = 0; ring < 4; ++ring)
    for (int spoke = 0; spoke < 18; ++spoke) {
      // The table runs ring by ring, 18 spokes each, so ring 1, spoke 2 is entry 20.
      const vcolor &c = chooser.wheelColors[ring * 18 + spoke];
      ASSERT_EQ(c.spec->model, &vcolorModelHLS);
      EXPECT_EQ(c.spec->maxDotDither, 64);
      EXPECT_EQ(c.spec->delta[0], 511);
      uint16_t h, l, s;
      vcolorGetHLS(&c, &h, &l, &s);
      EXPECT_EQ(h, _vcolorchsrSpokeHue(spoke));
      // Of the current colour only the lightness is taken over. Its hue 1000 and saturation 30000
      // match no spoke and no ring, so either one leaking through would show in the checks around
      // this one.
      EXPECT_EQ(l, 20000);
      EXPECT_EQ(s, _vcolorchsrRingSaturation(ring));
    }
}

// Entry b of the plane: b mod 16 and b div 16 in steps of 4369 (65535 / 15)
// on the plane's two components, the third the current colour's.
struct PlaneCase {
  int plane;
  int cmy;
  int entry;
  RGB expected;
};
TEST(PlanePalette, EntriesPerPlaneAndModel) {
  // Three different components, so that taking the wrong one as the fixed component gives a wrong
  // result.
  const vcolor current = rgb(1000, 2000, 3000);
  // Entry 0x21 is 33: 33 mod 16 = 1 gives 4369 and 33 div 16 = 2 gives 8738. The unequal digits
  // show which component takes which: in the RB plane red takes the low one, in the BG plane blue
  // does and green takes the high one.
  const PlaneCase cases[] = {
      {vcolorchsrPLANE_RG, 0, 0, {0, 0, 3000}},
      {vcolorchsrPLANE_RG, 0, 1, {4369, 0, 3000}},
      {vcolorchsrPLANE_RG, 0, 16, {0, 4369, 3000}},
      {vcolorchsrPLANE_RG, 0, 255, {65535, 65535, 3000}},
      {vcolorchsrPLANE_RB, 0, 0x21, {4369, 2000, 8738}},
      {vcolorchsrPLANE_BG, 0, 0x21, {1000, 8738, 4369}},
      {vcolorchsrPLANE_BG, 0, 255, {1000, 65535, 65535}},
      // CMY: the components are cyan, magenta, yellow; the fixed one is the
      // current colour's cyan (65535 - 1000) and the result RGB.
      {vcolorchsrPLANE_BG, 1, 0, {1000, 65535, 65535}},
      {vcolorchsrPLANE_BG, 1, 255, {1000, 0, 0}},
  };
  for (const PlaneCase &c : cases) {
    vcolor out;
    _vcolorchsrPlaneEntry(&current, c.plane, c.cmy, c.entry, &out);
    EXPECT_EQ(out.spec->model, &vcolorModelRGB);
    EXPECT_EQ(rgbOf(out), c.expected) << "plane " << c.plane << " cmy " << c.cmy << " entry " << c.entry;
  }
}

// Row gradients: entry k holds k x 65535 / 30 with k from 0 (HLS
// lightness) or from 1 (every other row); the fixed components are the
// current colour's with reform images, else the row's own.
struct GradientCase {
  const char *label;
  int model, row, reform, entry;
  RGB expected;
};
TEST(GradientPalette, EntriesPerModelRowAndReform) {
  const vcolor current = hls(10000, 20000, 30000);
  // The components are read back from the colour instead of repeating 10000, 20000 and 30000, so
  // the reform rows expect what the colour really holds.
  uint16_t ch, cl, cs;
  vcolorGetHLS(&current, &ch, &cl, &cs);
  const uint16_t cr = vcolorGetRed(&current), cg = vcolorGetGreen(&current);
  // One step is 2184.5, cut after multiplying. Lightness entry 29 has k = 29 and stops at 63350,
  // while hue entry 29 has k = 30 and reaches 65535. Hue entry 5 has k = 6, which is 13107.
  const GradientCase cases[] = {
      {"HLS lightness, first", vcolorchsrHLS, 0, 0, 0, rgbOfHLS(0, 0, 0)},
      {"HLS lightness, last", vcolorchsrHLS, 0, 0, 29, rgbOfHLS(0, 63350, 0)},
      {"HLS lightness, reform", vcolorchsrHLS, 0, 1, 15, rgbOfHLS(ch, 32767, cs)},
      {"HLS hue, first", vcolorchsrHLS, 1, 0, 0, rgbOfHLS(2184, 32767, 65535)},
      {"HLS hue, last", vcolorchsrHLS, 1, 0, 29, rgbOfHLS(65535, 32767, 65535)},
      {"HLS hue, reform", vcolorchsrHLS, 1, 1, 5, rgbOfHLS(13107, cl, cs)},
      {"HLS saturation, off: hue 0, lightness 32767", vcolorchsrHLS, 2, 0, 14, rgbOfHLS(0, 32767, 32767)},
      {"HLS saturation, reform", vcolorchsrHLS, 2, 1, 29, rgbOfHLS(ch, cl, 65535)},
      {"RGB red, off", vcolorchsrRGB, 0, 0, 0, {2184, 0, 0}},
      {"RGB green, off", vcolorchsrRGB, 1, 0, 29, {0, 65535, 0}},
      {"RGB blue, reform", vcolorchsrRGB, 2, 1, 14, {cr, cg, 32767}},
      {"CMY cyan, off", vcolorchsrCMY, 0, 0, 29, {0, 65535, 65535}},
      {"CMY yellow, off", vcolorchsrCMY, 2, 0, 0, {65535, 65535, 65535 - 2184}},
      {"Gray", vcolorchsrGRAY, 0, 1, 9, {21845, 21845, 21845}},
  };
  for (const GradientCase &c : cases) {
    vcolor out;
    _vcolorchsrGradientEntry(c.model, c.row, &current, c.reform, c.entry, &out);
    EXPECT_EQ(out.spec->model, &vcolorModelRGB) << c.label;
    EXPECT_EQ(rgbOf(out), c.expected) << c.label;
  }
}

// The cases fit (column + 1) x 29 / width, rounded to the nearest: column 0 of 58 is 0.5 and gives
// 1, column 28 of 58 is 14.5 and gives 15, column 0 of 200 is 0.145 and gives 0. A single column
// shows the last entry.
TEST(GradientPalette, ColumnsSpreadTheThirtyEntries) {
  const struct {
    int column, width, entry;
  } cases[] = {{0, 58, 1}, {28, 58, 15}, {57, 58, 29}, {0, 29, 1}, {28, 29, 29}, {0, 1, 29}, {0, 200, 0}, {199, 200, 29}};
  for (const auto &c : cases)
    EXPECT_EQ(_vcolorchsrGradientColumnEntry(c.column, c.width), c.entry) << c.column << " of " << c.width;
}

TEST(Tolerance, DistanceOfFiftyPercentToDeltasAndBackToTheirAverage) {
  const uint16_t half = 32768;  // 50.00 %
  // Three equal deltas d span a diagonal of d times the square root of 3, so the distance is
  // divided by 1.732: 32768 gives about 18918, or 28.87 %.
  const uint16_t delta = _vcolorchsrDeltaFromDistance(half);
  EXPECT_NEAR(delta * 100.0 / 65535, 28.87, 0.005);
  const uint16_t deltas[3] = {delta, delta, delta};
  const uint16_t back = _vcolorchsrDistanceFromDeltas(deltas);
  EXPECT_EQ(back, delta) << "the average of the deltas, not the distance they came from";
  EXPECT_NEAR(back * 100.0 / 65535, 28.87, 0.005);
  // The sum 131070 does not fit 16 bits. Wrapped to 65534 it would average to 21844 instead of
  // 43690.
  const uint16_t mixed[3] = {0, 65535, 65535};
  EXPECT_EQ(_vcolorchsrDistanceFromDeltas(mixed), 43690) << "summed without overflow";
  EXPECT_EQ(_vcolorchsrDeltaFromDistance(0), 0);
  EXPECT_EQ(_vcolorchsrDeltaFromDistance(65535), 37836);
}

TEST(Tolerance, DitherMenuItemsOnBothSidesOfEachLimit) {
  const struct {
    uint16_t size;
    int item;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {16, 2}, {17, 3}, {64, 3}, {65, 4}, {256, 4}, {257, 7}, {300, 7}};
  // Each limit belongs to the lower item: 4 is still item 1 and 5 is item 2. The second argument
  // is what comes back for sizes above 256; 7 is used because it is none of the five items.
  for (const auto &c : cases) EXPECT_EQ(_vcolorchsrDitherItem(c.size, 7), c.item) << c.size;
  const uint16_t sizes[] = {1, 4, 16, 64, 256};
  for (int item = 0; item < 5; ++item) {
    EXPECT_EQ(_vcolorchsrDitherOfItem(item), sizes[item]);
    EXPECT_EQ(_vcolorchsrDitherItem(sizes[item], 7), item) << "the item's own size selects it again";
  }
}

}  // namespace
