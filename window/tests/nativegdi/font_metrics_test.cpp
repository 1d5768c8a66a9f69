// The native font driver's metrics: tables built once per instance,
// characters outside the font's range, instances scaled for sizes that are
// not whole points or lie above the height cap, and a font that cannot be
// made.
#include <cmath>
#include <cstring>

#include "runtime/vname.h"

#include "window/tests/nativegdi/font_test.h"

namespace {

using FontMetrics = fonttest::Test;

double width(vfont *font, const char *text) {
  return vfixedToDouble(vfontStringWidth(font, text, std::strlen(text)));
}

vrectFixed inkOf(vfont *font, const char *text, size_t length) {
  vrectFixed rect;
  vfontMetrics.stringBounds(font, text, length, &rect);
  return rect;
}

TEST_F(FontMetrics, BytesBelowTheFirstCharacterMeasureAsTheDefaultCharacter) {
  start();
  for (const char *spec : {"family:Arial-size:12", "family:Courier New-size:12", "family:System-size:12"}) {
    vfont *font = find(spec);
    const TEXTMETRICA *t = vfontGetMSWTextMetrics(font);
    ASSERT_EQ(t->tmFirstChar, 0x20);
    char fallback[2] = {static_cast<char>(t->tmDefaultChar), 0};
    EXPECT_EQ(width(font, "\x01"), width(font, fallback)) << spec;
    EXPECT_GT(width(font, "\x01"), 0) << spec;
    vrectFixed low = inkOf(font, "\x1f", 1), own = inkOf(font, fallback, 1);
    EXPECT_EQ(std::memcmp(&low, &own, sizeof low), 0) << spec;
  }
}

TEST_F(FontMetrics, MetricsComeFromTheInstanceInPixels) {
  start();
  vfont *font = find("family:Arial-size:12");
  const TEXTMETRICA *t = vfontGetMSWTextMetrics(font);
  EXPECT_EQ(vfontMetrics.ascent(font), vfixedFromInt(t->tmAscent));
  EXPECT_EQ(vfontMetrics.descent(font), vfixedFromInt(t->tmDescent));
  EXPECT_EQ(vfontGetMaxCharWidth(font), vfixedFromInt(t->tmMaxCharWidth));
  vrectFixed bounds;
  vfontMetrics.bounds(font, &bounds);
  EXPECT_EQ(bounds.y, vfixedFromInt(-t->tmDescent));
  EXPECT_EQ(bounds.height, vfixedFromInt(t->tmHeight));
  // Fixed pitch: length times the average width.
  vfont *mono = find("family:Courier New-size:12");
  EXPECT_EQ(width(mono, "iiWW"), 4 * vfontGetMSWTextMetrics(mono)->tmAveCharWidth);
  // Ink of nothing is empty; of text it starts at the first glyph's ink.
  vrectFixed none = inkOf(font, "", 0);
  EXPECT_EQ(none.width, 0);
  vrectFixed ink = inkOf(font, "Wi", 2);
  EXPECT_GT(ink.width, 0);
  EXPECT_EQ(ink.height, vfixedFromInt(t->tmAscent + t->tmDescent));
}

struct ScaledCase {
  const char *name;
  const char *spec;
  double size;       // the asked size
  double instance;   // the whole size measured
};

class FontScaled : public fonttest::Test, public testing::WithParamInterface<ScaledCase> {};

// A font between whole sizes, or above the cap, is its instance's metrics
// scaled: the instance belongs to the nearest whole size (the cap's at
// most), and nothing is made at the asked size.
TEST_P(FontScaled, MeasuresAsTheWholeSizeScaled) {
  const ScaledCase &c = GetParam();
  start();
  vfont *asked = find(c.spec);
  vfont *owner = nullptr;
  vfontMSWInstance *instance = _vfontMSWInstance(asked, &owner);
  ASSERT_NE(owner, asked);
  EXPECT_EQ(owner->matrix->d, c.instance);
  EXPECT_EQ(instance, _vfontMSWInstance(owner, nullptr));
  double scale = c.size / c.instance;
  const char *text = "Hello";
  ASSERT_NE(instance->widths, nullptr);
  double own = 0;
  for (const char *p = text; *p; ++p) own += instance->widths[static_cast<unsigned char>(*p) - 0x20];
  // 16.16 values: a hostile size saturates.
  auto fixed = [](double v) { return vfixedToDouble(vfixedFromDouble(v)); };
  EXPECT_NEAR(width(asked, text), fixed(own * scale), 1.0 / 65536 * 4);
  EXPECT_NEAR(vfixedToDouble(vfontMetrics.ascent(asked)), fixed(instance->metrics.tmAscent * scale), 1e-4);
  EXPECT_EQ(width(asked, text) > width(owner, text), c.size > c.instance);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontScaled,
                         testing::Values(ScaledCase{"BetweenWholeSizes", "family:Arial-size:10.25", 10.25, 10},
                                         ScaledCase{"JustBelowAWholeSize", "family:Arial-size:10.75", 10.75, 11},
                                         ScaledCase{"JustAboveTheCap", "family:Arial-size:1025", 1025, 1024},
                                         ScaledCase{"AboveTheCap", "family:Arial-size:2000", 2000, 1024},
                                         ScaledCase{"Hostile", "family:Arial-size:1e30", 1e30, 1024}),
                         [](const testing::TestParamInfo<ScaledCase> &info) { return info.param.name; });

TEST_F(FontMetrics, AHostileSizeMakesNoFontAboveTheCap) {
  start();
  vfont *huge = find("family:Arial-size:100000");
  vfont *owner = nullptr;
  _vfontMSWInstance(huge, &owner);
  EXPECT_GE(logOf(huge).lfHeight, -vfontMSW_MAX_HEIGHT);
  EXPECT_EQ(owner->matrix->d, vfontMSW_MAX_HEIGHT);
}

TEST_F(FontMetrics, AFontThatCannotBeMadeRaisesNoWindowsResources) {
  start();
  vfont *font = find("family:Arial-size:17");
  platformTestFailNext("CreateFontA", 3, ERROR_NOT_ENOUGH_MEMORY);
  auto [cls, message] = raisedWithMessage([&] { vfontGetMSWTextMetrics(font); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "No Windows resources (FONT)");
  platformTestClearFaults();
  EXPECT_GT(vfontGetMSWTextMetrics(font)->tmHeight, 0) << "made on the next use";
}

TEST_F(FontMetrics, AFontOfAnotherDriverIsMeasuredThroughThisDriversFace) {
  start();
  int other = vfontRegisterDriver();
  vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("Elsewhere"), nullptr, nullptr, 0, other);
  vfont *foreign = vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral("medium"), other), 12);
  vfont *owner = nullptr;
  _vfontMSWInstance(foreign, &owner);
  EXPECT_NE(owner->face->family, family);
  EXPECT_GT(width(foreign, "abc"), 0);
}

}  // namespace
