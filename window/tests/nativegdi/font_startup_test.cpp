// The native font driver's start-up: the registry it fills from the
// installed fonts (faces, synthesised variants, raster sizes), the system
// font, LOGFONT heights at every resolution, and what it leaves behind.
#include <cstring>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "window/font/vfont_testing.h"

#include "window/gdi/vwindowgdi_testing.h"
#include "window/native/vwindowmsw.h"
#include "window/tests/nativegdi/font_test.h"

namespace {

// The font creations of the call log with their heights:
// "CreateFontA(-16) CreateFontIndirectA(-19)".
std::string fontCreations(const std::vector<PlatformTestGdiCall> &calls) {
  std::string text;
  for (const PlatformTestGdiCall &call : calls) {
    if (call.name != "CreateFontA" && call.name != "CreateFontIndirectA") continue;
    if (!text.empty()) text += ' ';
    text += call.name + '(' + std::to_string(call.arguments.empty() ? 0 : call.arguments[0]) + ')';
  }
  return text;
}

using fonttest::Test;

using FontStartup = Test;

struct HeightCase {
  int dpi;
  int points;
  int height;
};

class FontHeights : public Test, public testing::WithParamInterface<HeightCase> {};

// A scalable face's LOGFONT height is the negative character height of as
// many pixels as the size, whatever the screen's resolution (the drawing
// driver's device matrix has already turned points into pixels), both from
// the formula and on the HFONT made for the font.
TEST_P(FontHeights, PointsBecomeNegativeCharacterHeights) {
  const HeightCase &c = GetParam();
  start(c.dpi);
  const vfontMSWFace *arial = native(face("Arial", "medium"));
  ASSERT_NE(arial, nullptr);
  EXPECT_EQ(_vfontMSWPixelHeight(arial, c.points), c.height);
  std::string spec = "family:Arial-face:medium-size:" + std::to_string(c.points);
  EXPECT_EQ(logOf(find(spec.c_str())).lfHeight, c.height);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FontHeights,
                         testing::Values(HeightCase{96, 12, -12}, HeightCase{120, 12, -12}, HeightCase{72, 12, -12},
                                         HeightCase{96, 13, -13}, HeightCase{96, 1024, -1024},
                                         HeightCase{120, 1023, -1023}),
                         [](const testing::TestParamInfo<HeightCase> &info) {
                           return std::to_string(info.param.points) + "PointsAt" + std::to_string(info.param.dpi);
                         });

TEST_F(FontStartup, RasterSizesAnswerTheirCellHeightsExactly) {
  start();
  const vfontMSWFace *system = native(face("System", "medium"));
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->scalable);
  std::set<int> cells;
  for (const vfontMSWSizeNode *node = system->sizes; node; node = node->next) {
    cells.insert(node->cellHeight);
    EXPECT_EQ(_vfontMSWPixelHeight(system, node->points), node->cellHeight);
    std::string spec = "family:System-face:medium-size:" + std::to_string(node->points);
    vfont *font = find(spec.c_str());
    EXPECT_EQ(vfontGetMSWTextMetrics(font)->tmHeight, node->cellHeight) << node->points << " points";
    EXPECT_EQ(logOf(font).lfHeight, node->cellHeight);
  }
  EXPECT_EQ(cells, (std::set<int>{13, 16, 20}));
}

// Families lacking bold italic gain the variants they lack; the four-style
// families keep exactly their own.
TEST_F(FontStartup, MissingVariantsAreSynthesisedAndTheirFontsDeleted) {
  start();
  struct Case {
    const char *family;
    std::set<std::string> faces;
  };
  const Case cases[] = {
      {"DejaVu Sans", {"medium", "medium italic", "bold", "bold italic"}},
      {"DejaVu Sans Mono", {"medium modern", "medium italic modern", "bold modern", "bold italic modern"}},
      {"DejaVu Serif", {"medium roman", "medium italic roman", "bold roman", "bold italic roman"}},
      {"System", {"medium", "medium italic", "bold", "bold italic"}},
      {"Arial", {"medium", "medium italic", "bold", "bold italic"}},
      {"Courier New", {"medium modern", "medium italic modern", "bold modern", "bold italic modern"}},
      {"Times New Roman", {"medium roman", "medium italic roman", "bold roman", "bold italic roman"}},
  };
  for (const Case &c : cases) EXPECT_EQ(faceNames(c.family), c.faces) << c.family;
  // The synthesised System faces have the raster sizes too.
  const vfontMSWFace *boldItalic = native(face("System", "bold italic"));
  ASSERT_NE(boldItalic, nullptr);
  int sizes = 0;
  for (const vfontMSWSizeNode *node = boldItalic->sizes; node; node = node->next) ++sizes;
  EXPECT_EQ(sizes, 3);
  EXPECT_EQ(platformTestGdiObjectCount(), 1 + _vwindowMSWTestPoolState().exist)
      << "only the system font's copy stays, beside the idle pooled DCs";
}

// The registered families and their face counts, as the registry holds
// them (asking for none): "Arial:4 system_font:1".
std::string registeredFamilies() {
  char text[512];
  _vfontDescribeRegisteredForTests(text, sizeof text);
  return text;
}

// The driver starts with the system font; a find that a family decides
// registers that family whole, the others wait until all are asked for.
// Describing the synthesised faces makes no font.
TEST_F(FontStartup, FamiliesAreRegisteredWhenFirstAskedForWithoutMakingFonts) {
  start();
  EXPECT_EQ(registeredFamilies(), "system_font:1");
  platformTestLogGdiCalls(true);
  EXPECT_STREQ(find("family:Arial-face:bold italic-size:11")->face->name, "bold italic");
  EXPECT_EQ(registeredFamilies(), "Arial:4 system_font:1");
  EXPECT_STREQ(find("")->face->family->name, "Arial") << "the default terms' first family";
  EXPECT_EQ(registeredFamilies(), "Arial:4 system_font:1");
  EXPECT_GT(vfontSortFamilies(), 2);
  EXPECT_EQ(fontCreations(platformTestTakeGdiCalls()), "");
  platformTestLogGdiCalls(false);
  EXPECT_EQ(faceNames("DejaVu Sans Mono").size(), 4u);
}

TEST_F(FontStartup, FaceNamesSpellWeightStyleAndFamilyKind) {
  start();
  EXPECT_NE(face("Arial", "medium"), nullptr);
  EXPECT_NE(face("Times New Roman", "bold italic roman"), nullptr);
}

TEST_F(FontStartup, StartingAgainChangesNothing) {
  start();
  int driver = _vfontMSWDriverIndex();
  int families = vfontSortFamilies();
  int objects = platformTestGdiObjectCount();
  _vfontMSWStartup();
  EXPECT_EQ(_vfontMSWDriverIndex(), driver);
  EXPECT_EQ(vfontSortFamilies(), families);
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
}

// "system_font" at the system font's size is the kept HFONT: no font is
// made for it; at any other size it is Arial of that size.
TEST_F(FontStartup, SystemFontAtItsSizeUsesTheKeptFont) {
  start();
  int points = _vfontMSWSystemPointSize();
  std::string spec = "family:system_font-size:" + std::to_string(points);
  platformTestLogGdiCalls(true);
  LOGFONTA kept = logOf(find(spec.c_str()));
  EXPECT_EQ(fontCreations(platformTestTakeGdiCalls()), "") << "no font made";
  LOGFONTA stock{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  EXPECT_EQ(std::memcmp(&kept, &stock, sizeof stock), 0);

  LOGFONTA other = logOf(find("family:system_font-size:14"));
  EXPECT_EQ(fontCreations(platformTestTakeGdiCalls()), "CreateFontA(-14)");
  platformTestLogGdiCalls(false);
  EXPECT_STREQ(other.lfFaceName, "Arial");
  EXPECT_EQ(other.lfHeight, -14);
}

TEST_F(FontStartup, TheDefaultFontSpecFindsArial) {
  start();
  vfont *font = find("face:italic");
  EXPECT_STREQ(font->face->family->name, "Arial");
  EXPECT_STREQ(font->face->name, "medium italic");
}

TEST_F(FontStartup, LevelOneNamesTheSystemFontAtItsSize) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR, 120));
  vprefDict *root = vprefGetRoot();
  _vfontMSWSetDefaultFontPreference(root);
  ASSERT_GE(_vfontMSWDriverIndex(), 0) << "started by it";
  std::string expected = "family:system_font-size:" + std::to_string(_vfontMSWSystemPointSize());
  EXPECT_STREQ(vprefGetString(root, vscribeLiteral("font")), expected.c_str());
  vfont *font = find(vprefGetString(root, vscribeLiteral("font")));
  EXPECT_STREQ(font->face->family->name, "system_font");
  EXPECT_EQ(font->matrix->d, _vfontMSWSystemPointSize());
}

TEST_F(FontStartup, TheExitHandlerDeletesEveryFontItMade) {
  start();
  for (const char *spec : {"family:Arial-size:9", "family:Times New Roman-size:30", "family:system_font-size:14",
                           "family:DejaVu Sans-face:bold italic-size:11"})
    vfontGetMSWTextMetrics(find(spec));
  EXPECT_GT(platformTestGdiObjectCount(), 1 + _vwindowMSWTestPoolState().exist);
  _vfontMSWShutdown();
  EXPECT_EQ(platformTestGdiObjectCount(), _vwindowMSWTestPoolState().exist) << "only the idle pooled DCs stay";
}

TEST_F(FontStartup, TheNativeWindowSystemStartsTheFonts) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR, 96));
  EXPECT_LT(_vfontMSWDriverIndex(), 0);
  vwindowMSWStartup();
  EXPECT_GE(_vfontMSWDriverIndex(), 0);
}

}  // namespace
