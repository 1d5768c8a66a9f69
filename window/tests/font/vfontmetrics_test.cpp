// Measuring through the installed metric table: the defaults, the test
// platform's exact metrics, rounding, and scribes measured in place or
// copied.
#include <gtest/gtest.h>

#include <string>

#include "runtime/vname.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"
#include "window/font/vfont.h"
#include "window/font/vfont_testing.h"
#include "window/tests/font/font_test.h"

namespace {

using fonttest::FontTest;
using wintest::N;

// Driver -1 registers the family and face for no driver. These tests measure through the installed
// metric table, so the font needs none.
vfont *someFont() {
  vfontFamily *family = vfontRegisterFamily(N("F"), nullptr, nullptr, 0, -1);
  return vfontRegisterPointSize(vfontRegisterFace(family, N("f"), -1), 12);
}

TEST(FontMetrics, EverythingIsZeroUntilThePlatformInstallsMetrics) {
  vfont *font = someFont();
  EXPECT_EQ(vfontGetHeight(font), 0);
  EXPECT_EQ(vfontGetMaxCharWidth(font), 0);
  EXPECT_EQ(vfontStringWidth(font, "abc", 3), 0);
  // Starts with four nonzero values, so a default that left a field unwritten would show in the OR
  // below, which is 0 only when all four fields are.
  vrectFixed rect{1, 2, 3, 4};
  vfontMetrics.bounds(font, &rect);
  EXPECT_EQ(rect.x | rect.y | rect.width | rect.height, 0);
  vfontMetrics.stringBounds(font, "a", 1, &rect);
  EXPECT_EQ(rect.width, 0);
  int x = 7, y = 7;
  vfontScribeAdvance(font, vscribeLiteral("abc"), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  // A table with empty slots keeps the defaults there.
  vfontMetricTable partial{};
  // 0x30000 is 3.0 in 16.16 fixed point. The height below equals it exactly because the descent
  // slot stays empty and adds 0.
  partial.ascent = [](vfont *) { return vfixed{0x30000}; };
  vfontSetMetrics(&partial);
  EXPECT_EQ(vfontGetHeight(font), 0x30000);
  EXPECT_EQ(vfontGetMaxCharWidth(font), 0);
}

// Whatever may change how a font measures moves the generation on, so
// metrics remembered under an older one are not used again.
TEST(FontMetrics, EveryChangeOfMetricsMovesTheGenerationOn) {
  vfont *font = someFont();
  const int driver = vfontRegisterDriver();
  const struct {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture; the font and driver are handed in
    // as arguments instead.
    void (*change)(vfont *font, int driver);
  } cases[] = {
      {"announced", [](vfont *, int) { vfontMetricsChanged(); }},
      {"a table installed", [](vfont *, int) {
         vfontMetricTable table{};
         vfontSetMetrics(&table);
       }},
      {"a driver's font set", [](vfont *f, int d) { vfontSetDriverFont(f, d, 1); }},
      {"a driver's face data set", [](vfont *f, int d) { vfontSetFaceDriverData(f->face, d, 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = vfontGetMetricsGeneration();
    EXPECT_NE(before, 0u);
    EXPECT_EQ(vfontGetMetricsGeneration(), before) << "reading changes nothing";
    c.change(font, driver);
    EXPECT_NE(vfontGetMetricsGeneration(), before);
    EXPECT_NE(vfontGetMetricsGeneration(), 0u);
  }
  const uint32_t before = vfontGetMetricsGeneration();
  // Comes last because the font and driver used above belong to the registry being reset. The
  // generation must not fall back to its earlier value, or metrics remembered before the reset
  // would pass as current.
  _vfontResetForTests();
  EXPECT_NE(vfontGetMetricsGeneration(), before) << "a reset registry";
}

TEST_F(FontTest, TheTestPlatformsMetricsAreExact) {
  vfont *times = find("family:Times-size:12");
  vfont *courier = find("family:Courier-size:10");
  // Ascent 6/8 and descent 2/8 of 12 points: 9 + 3 = 12.
  EXPECT_EQ(vfontGetHeight(times), 12 << 16);
  EXPECT_EQ(vfontMetrics.ascent(times), 9 << 16);
  EXPECT_EQ(vfontGetMaxCharWidth(courier), 10 * 5 * 8192);
  // "ab": 'a' (97) is 3/8, 'b' 4/8 of 12 points: 10.5.
  EXPECT_EQ(vfontStringWidth(times, "ab", 2), 0xA8000);
  // Fixed pitch: two characters of 5/8 make 10/8 of 10 points, 12.5. The factor 8192 is one eighth
  // in 16.16.
  EXPECT_EQ(vfontStringWidth(courier, "ab", 2), 10 * 10 * 8192);
  int x, y;
  vfontStringAdvance(times, "ab", 2, &x, &y);
  EXPECT_EQ(x, 11) << "10.5 rounds up";
  EXPECT_EQ(y, 0);
}

// Advances round as (v + 0x8000) >> 16, an arithmetic shift.
vfixed advanceToReturn;
// Returns the same distance with opposite signs, so each case checks how a value and its negative
// round.
void fixedAdvance(vfont *, const char *, size_t, vfixed *x, vfixed *y) { *x = advanceToReturn, *y = -advanceToReturn; }

TEST(FontMetrics, AdvancesRoundToWholePixels) {
  vfontMetricTable table{};
  table.stringAdvance = fixedAdvance;
  vfontSetMetrics(&table);
  vfont *font = someFont();
  struct Case {
    vfixed advance;
    int x, y;
  };
  // Halves round towards positive infinity: 1.5 gives 2, but -1.5 gives (-0x18000 + 0x8000) >> 16
  // = -1. In the last case the sum is 0x80007FFF, too large for a signed 32-bit integer, so
  // getting 32768 needs a wider addition.
  const Case cases[] = {
      {0x18000, 2, -1}, {0x17FFF, 1, -1}, {0x8000, 1, 0}, {0x7FFF, 0, 0}, {0, 0, 0}, {0x7FFFFFFF, 32768, -32768},
  };
  for (const Case &c : cases) {
    advanceToReturn = c.advance;
    int x, y;
    vfontStringAdvance(font, "x", 1, &x, &y);
    EXPECT_EQ(x, c.x) << c.advance;
    EXPECT_EQ(y, c.y) << c.advance;
    vfontScribeAdvance(font, vscribeLiteral("x"), &x, &y);
    EXPECT_EQ(x, c.x) << c.advance;
  }
}

// What the metric function was handed.
std::string measured;
const char *measuredAt;
void recordAdvance(vfont *, const char *characters, size_t length, vfixed *x, vfixed *y) {
  // The characters are kept by value because a copied scribe's buffer need not outlive the call;
  // the address is kept only to be compared. The width is the bare length in raw fixed units.
  measured.assign(characters, length);
  measuredAt = characters;
  *x = static_cast<vfixed>(length), *y = 0;
}

TEST(FontMetrics, ScribesAreMeasuredInPlaceOrCopied) {
  vfontMetricTable table{};
  table.stringAdvance = recordAdvance;
  vfontSetMetrics(&table);
  vfont *font = someFont();
  std::string longText(300, 'q');
  // The different last character would expose a measurement that lost the end of the text.
  longText[299] = 'z';
  const char *literal = "in place";
  const vname *name = N("a name");
  struct Case {
    const char *what;
    vscribe *text;
    std::string expected;
    const char *at;  // where the characters must be measured, or null for a copy
  };
  // Each scribe is built here once and consumed by its one measurement, which the count at the end
  // relies on. The 300-character string shows that length alone does not force a copy, and the
  // last two rows have 256 and 301 characters to copy, at and past that size.
  const Case cases[] = {
      {"literal", vscribeLiteral(literal), "in place", literal},
      {"string", vscribeString(longText.c_str()), longText, longText.c_str()},
      {"sized", vscribeSized(literal, 2), "in", literal},
      {"name", vnameScribe(name), "a name", name},
      {"counted string", vstrScribe(vstrConcat("counted", nullptr, nullptr)), "counted", nullptr},
      {"compound", vscribeCatenate(vscribeLiteral("ab"), vscribeRepeat('c', 3), nullptr), "abccc", nullptr},
      {"exactly 256", vscribeRepeat('r', 256), std::string(256, 'r'), nullptr},
      {"longer than 256", vscribeCatenate(vscribeString(longText.c_str()), vscribeLiteral("!"), nullptr),
       longText + "!", nullptr},
  };
  for (const Case &c : cases) {
    vfixed x = -1, y = -1;
    // The unrounded variant is needed: a length such as 8 in raw units would round to 0 pixels.
    vfontScribeAdvanceFixed(font, c.text, &x, &y);
    EXPECT_EQ(measured, c.expected) << c.what;
    EXPECT_EQ(x, static_cast<vfixed>(c.expected.size())) << c.what;
    if (c.at) {
      EXPECT_EQ(measuredAt, c.at) << c.what;
    }
  }
  EXPECT_EQ(vscribeCountInUse(), 0u) << "every scribe consumed";
}

}  // namespace
