// LOGFONTs: comparing two for the same face, finding the registered font
// of one, and matching the system fonts.
#include <cstring>

#include "platform/windows/metrics.h"
#include "window/tests/nativegdi/font_test.h"

namespace {

using FontLogFont = fonttest::Test;

// The common starting point for both sides of a comparison. Output precision, clip precision,
// quality and pitch are all non-zero here, so a row that sets one of them to 0 really compares 0
// with a chosen value.
LOGFONTA base() {
  LOGFONTA log{};
  log.lfHeight = -16;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = ANSI_CHARSET;
  log.lfOutPrecision = OUT_TT_PRECIS;
  log.lfClipPrecision = CLIP_STROKE_PRECIS;
  log.lfQuality = PROOF_QUALITY;
  log.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::strcpy(log.lfFaceName, "Arial");
  return log;
}

TEST(FontLogFontCompare, SameFaceTable) {
  struct Case {
    const char *what;
    // Applied to the second LOGFONT only; the first keeps the values of base() and the flags set
    // in the loop.
    void (*change)(LOGFONTA &);
    // Compared by equality, so the functions must answer exactly 1 for a match, not just any
    // non-zero value.
    int same;
    // Differs from `same` only in the height row, where -16 meets 20. A width of 7 against 0 is
    // ignored by both comparisons.
    int sameAndHeight;
  };
  const Case cases[] = {
      {"identical", [](LOGFONTA &) {}, 1, 1},
      {"height", [](LOGFONTA &l) { l.lfHeight = 20; }, 1, 0},
      {"width", [](LOGFONTA &l) { l.lfWidth = 7; }, 1, 1},
      {"escapement", [](LOGFONTA &l) { l.lfEscapement = 900; }, 0, 0},
      {"orientation", [](LOGFONTA &l) { l.lfOrientation = 900; }, 0, 0},
      {"weight", [](LOGFONTA &l) { l.lfWeight = FW_BOLD; }, 0, 0},
      {"italic as boolean", [](LOGFONTA &l) { l.lfItalic = 200; }, 1, 1},
      {"italic off", [](LOGFONTA &l) { l.lfItalic = 0; }, 0, 0},
      {"underline off", [](LOGFONTA &l) { l.lfUnderline = 0; }, 0, 0},
      {"strike-out off", [](LOGFONTA &l) { l.lfStrikeOut = 0; }, 0, 0},
      {"underline as boolean", [](LOGFONTA &l) { l.lfUnderline = 1; }, 1, 1},
      {"strike-out as boolean", [](LOGFONTA &l) { l.lfStrikeOut = 1; }, 1, 1},
      {"character set", [](LOGFONTA &l) { l.lfCharSet = SYMBOL_CHARSET; }, 0, 0},
      {"output precision", [](LOGFONTA &l) { l.lfOutPrecision = OUT_RASTER_PRECIS; }, 0, 0},
      {"output precision 0", [](LOGFONTA &l) { l.lfOutPrecision = 0; }, 1, 1},
      {"clip precision", [](LOGFONTA &l) { l.lfClipPrecision = CLIP_CHARACTER_PRECIS; }, 0, 0},
      {"clip precision 0", [](LOGFONTA &l) { l.lfClipPrecision = 0; }, 1, 1},
      {"quality", [](LOGFONTA &l) { l.lfQuality = DRAFT_QUALITY; }, 0, 0},
      {"quality 0", [](LOGFONTA &l) { l.lfQuality = 0; }, 1, 1},
      {"pitch and family", [](LOGFONTA &l) { l.lfPitchAndFamily = FIXED_PITCH | FF_MODERN; }, 0, 0},
      {"pitch and family 0", [](LOGFONTA &l) { l.lfPitchAndFamily = 0; }, 1, 1},
      {"face case", [](LOGFONTA &l) { std::strcpy(l.lfFaceName, "arial"); }, 0, 0},
      {"face", [](LOGFONTA &l) { std::strcpy(l.lfFaceName, "Arial Black"); }, 0, 0},
  };
  for (const Case &c : cases) {
    LOGFONTA a = base(), b = base();
    // The style flags start non-zero so that the "off" rows have something to clear. Italic is 1
    // here and 5 below, so even the "identical" row needs flags compared as booleans; the
    // underline row then sets 2 against 1.
    a.lfItalic = 1, a.lfUnderline = 2, a.lfStrikeOut = 3;
    b.lfItalic = 5, b.lfUnderline = 2, b.lfStrikeOut = 3;
    // Must follow the flag assignments, which would otherwise overwrite the italic, underline and
    // strike-out rows.
    c.change(b);
    EXPECT_EQ(_vfontMSWSameLogFont(&a, &b), c.same) << c.what;
    // With the arguments swapped, a 0 that matches anything has to do so from either side.
    EXPECT_EQ(_vfontMSWSameLogFont(&b, &a), c.same) << c.what;
    EXPECT_EQ(_vfontMSWSameLogFontAndHeight(&a, &b), c.sameAndHeight) << c.what;
  }
}

TEST_F(FontLogFont, TheIconTitleFontFindsItsFace) {
  start();
  LOGFONTA icon{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
  vfont *font = _vfontFromMSWLogFont(&icon);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->face->family->name, icon.lfFaceName);
  // The face's own LOGFONT need not have the icon title's height, so the comparison that ignores
  // height is used.
  EXPECT_TRUE(_vfontMSWSameLogFont(&native(font->face)->log, &icon));
  EXPECT_EQ(vfontGetMSWTextMetrics(font)->tmHeight, 13) << "the icon title's raster cell";
}

TEST_F(FontLogFont, ALogFontOfNoRegisteredFaceFindsNothing) {
  start();
  LOGFONTA unknown = base();
  // Only the name departs from base().
  std::strcpy(unknown.lfFaceName, "Nowhere Sans");
  EXPECT_EQ(_vfontFromMSWLogFont(&unknown), nullptr);
}

TEST_F(FontLogFont, SystemFontsMatchTheRecordedOnesElseTheSystemFontObject) {
  start();
  // The size matters: at other sizes this family gives a different font, which would not be the
  // system font object.
  std::string spec = "family:system_font-size:" + std::to_string(_vfontMSWSystemPointSize());
  vfont *system = find(spec.c_str());
  vfont *arial = find("family:Arial-size:12");
  // Nothing is recorded yet, so each of the four indices falls back to the system font object.
  for (int index = 0; index < 4; ++index) {
    EXPECT_EQ(vwindowMatchesMSWSystemFont(system, index), 1) << index;
    EXPECT_EQ(vwindowMatchesMSWSystemFont(arial, index), 0) << index;
  }
  // Indices just outside 0 to 3 match nothing, not even the system font.
  EXPECT_EQ(vwindowMatchesMSWSystemFont(system, 4), 0);
  EXPECT_EQ(vwindowMatchesMSWSystemFont(system, -1), 0);
  LOGFONTA recorded[4];
  // The array starts uninitialised, so every slot is filled before slot 2 alone is changed to
  // Arial.
  for (LOGFONTA &log : recorded) log = logOf(system);
  recorded[2] = logOf(arial);
  _vfontMSWSetSystemLogFonts(recorded);
  EXPECT_EQ(vwindowMatchesMSWSystemFont(arial, 2), 1);
  // A recorded font replaces the fallback for its index, so the system font stops matching at 2
  // but still matches at 3.
  EXPECT_EQ(vwindowMatchesMSWSystemFont(system, 2), 0);
  EXPECT_EQ(vwindowMatchesMSWSystemFont(system, 3), 1);
}

}  // namespace
