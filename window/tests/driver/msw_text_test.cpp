// Text through the native driver in the native fonts: the platform's glyphs
// of the font's native instance standing on the baseline the text matrix
// gives, turned text, text in colours the display cannot show as they
// are, and golden pictures with the raster "System" family and with
// TrueType faces. (Every road setting the same pixels, on windows too: the
// nativedraw road cases.)
#include <functional>
#include <set>
#include <utility>

#include "platform/testing.h"
#include "window/gdi/vcolormsw.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Pixels = std::set<std::pair<int, int>>;
constexpr uint32_t kInk = 0xFFFFFF;

// The pixels that are not `background`.
Pixels inkOf(const std::vector<uint32_t> &values, int width, uint32_t background = 0) {
  Pixels out;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] != background) out.insert({int(i % size_t(width)), int(i / size_t(width))});
  return out;
}

class TextDrawingTest : public DriverTest {
 protected:
  // "Hg" drawn in white into a new 40 x 40 image by `draw`, as ink.
  Pixels drawn(const std::function<void()> &draw, uint32_t background = 0) {
    vimage *im = image(40, 40, 32);
    vpixmapFill(&im->pixmap, background);
    drawInto(im);
    setFont("family:System-size:13");
    setColour(255, 255, 255);
    draw();
    return inkOf(values(im), 40, background);
  }
};

TEST_F(TextDrawingTest, GlyphsStandOnTheBaselineOfTheTextMatrix) {
  Pixels got = drawn([] { showText("Hg", textMatrix(13, 5, 20)); });
  // The platform's own drawing.
  Pixels want = inkOf(platformText(40, 40, attributes().font, 5, 20, "Hg"), 40);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
  int lowestOfH = 0;
  for (auto [x, y] : got)
    if (x < 12) lowestOfH = std::max(lowestOfH, y);
  EXPECT_EQ(lowestOfH, 19) << "the H ends on the row above the baseline";
}

TEST_F(TextDrawingTest, TextStartingFarLeftOfTheDeviceShowsWhereItReachesIt) {
  // 6,000 letters from the leftmost coordinate the text matrix can hold:
  // their cells reach more than 32767 pixels, across the whole image.
  const std::string line(6000, 'H');
  Pixels got = drawn([&] { showText(line.c_str(), textMatrix(13, INT16_MIN, 20)); });
  Pixels want = inkOf(platformText(40, 40, attributes().font, INT16_MIN, 20, line.c_str()), 40);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

TEST_F(TextDrawingTest, TurnedTextIsTheUprightTextTurnedAboutItsOrigin) {
  // Origin (20, 20): a device pixel (x, y) of upright text turned
  // counter-clockwise on the picture.
  struct Case {
    double degrees;
    std::pair<int, int> (*turn)(int x, int y);
  };
  const Case cases[] = {
      {90, [](int x, int y) { return std::pair{y, 39 - x}; }},
      {180, [](int x, int y) { return std::pair{39 - x, 39 - y}; }},
      {270, [](int x, int y) { return std::pair{39 - y, x}; }},
  };
  Pixels upright = drawn([] { showText("Hg", textMatrix(13, 20, 20)); });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    Pixels want;
    for (auto [x, y] : upright) want.insert(c.turn(x, y));
    EXPECT_EQ(drawn([&] { showText("Hg", textMatrix(13, 20, 20, c.degrees)); }), want);
  }
}

TEST_F(TextDrawingTest, GoldenTextInTheSystemFamily) {
  // Wide enough for the longest line in the platform's System family.
  vimage *im = canvas(200, 90, 32, 0xF8, 0xF4, 0xE8);
  setColour(0x40, 0x70, 0xC0);
  fillRect(0, 60, 200, 12);
  setFont("family:System-size:13");
  setColour(0x20, 0x20, 0x20);
  showText("Hamburgefonstiv", textMatrix(13, 4, 14));
  ops()->setTransferMode(vdrawMODE_XOR);
  showText("XOR over a band", textMatrix(13, 4, 28));
  ops()->setTransferMode(vdrawMODE_COPY);
  setColour(0xA0, 0x20, 0x30);
  showText("wide", textMatrix(13, 4, 50, 0, 2, 1));
  showText("turned", textMatrix(13, 80, 86, 30));
  showText("up", textMatrix(13, 150, 80, 90));
  const vrect clip = R(100, 40, 40, 12);  // user space: y up from the bottom
  path()->rectClip(&clip, 1);
  setColour(0x20, 0x20, 0x20);
  showText("clipped", textMatrix(13, 96, 48));
  expectGoldenImage("driver_text_system", im);
}

TEST_F(TextDrawingTest, GoldenTextInTrueTypeFacesWithInstalledFonts) {
  // The turned word stands right of the lines, whole within the picture.
  vimage *im = canvas(280, 80, 24, 0xFF, 0xFF, 0xFF);
  setColour(0x10, 0x10, 0x40);
  setFont("family:DejaVu Sans-face:medium-size:16");
  showText("DejaVu Sans Book", textMatrix(16, 4, 20));
  setFont("family:DejaVu Sans-face:bold-size:16");
  showText("DejaVu Sans Bold", textMatrix(16, 4, 42));
  setFont("family:Times New Roman-face:italic-size:16");
  showText("Times Italic", textMatrix(16, 4, 66));
  showText("turned", textMatrix(24, 216, 74, 60));
  expectGoldenImage("driver_text_truetype_with_installed_fonts", im);
}

// Text in a colour the display cannot show as it is (a dither pattern on
// the 4-bit and 1-bit displays and on the full 8-bit palette) is not drawn
// straight: its glyphs are painted through a mask with the brush, so they
// take exactly the pixels a fill of the colour gives, where the platform's
// own glyphs have ink.
constexpr uint16_t kPattern = uint16_t{vcolorMSWVALUE_NOT_INDEX} | uint16_t{vwindowMSWCACHE_OWNS};
struct ColourCase {
  const char *name;
  PlatformDisplayMode mode;
  bool fullPalette;
  uint16_t flags;  // of the colour's native value
};
void PrintTo(const ColourCase &c, std::ostream *out) { *out << c.name; }
const ColourCase kColourCases[] = {
    {"DitheredOnFixedColours", PLATFORM_DISPLAY_FIXED_4, false, kPattern},
    {"DitheredOnMonochrome", PLATFORM_DISPLAY_MONO_1, false, kPattern},
    {"DitheredOnAFullPalette", PLATFORM_DISPLAY_PALETTE_8, true, kPattern},
};

class TextColourTest : public DriverTest, public ::testing::WithParamInterface<ColourCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(GetParam().mode));
    DriverTest::SetUp();
    _vcolorMSWStartup();
    if (GetParam().fullPalette) {
      int start = 0, gap = 0;
      while (_vcolorMSWAllocRange(1, 1, &start, &gap)) {
      }
    }
  }
};

TEST_P(TextColourTest, GlyphsTakeThePixelsOfAFillInTheColour) {
  const int width = 60, height = 24;
  vcolorShared *blue = ditheredColour();
  ASSERT_EQ(_vcolorMSWUpdateValue(blue)->flags & kPattern, GetParam().flags);
  // The fill's pixels.
  vimage *filled = canvas(width, height, 32, 255, 255, 255);
  ops()->setColor(blue);
  fillRect(0, 0, width, height);
  vdrawUseNullDevice();
  std::vector<uint32_t> fill = values(filled);
  // The text over white.
  vimage *im = canvas(width, height, 32, 255, 255, 255);
  setFont("family:System-size:13");
  ops()->setColor(blue);
  platformTestLogGdiCalls(true);
  showText("Hg ink", textMatrix(13, 3, 17));
  size_t textOuts = 0;
  for (const PlatformTestGdiCall &call : platformTestTakeGdiCalls())
    textOuts += call.name == "TextOutA" && call.arguments[0] == (long long)(uintptr_t)vdrawmsw::dataOf(_vdrawEngine.driverData)->dc.get();
  platformTestLogGdiCalls(false);
  EXPECT_EQ(textOuts, 0u) << "not drawn straight onto the target";
  std::vector<uint32_t> ink = platformText(width, height, attributes().font, 3, 17, "Hg ink");
  vdrawUseNullDevice();
  vcolorRelease(blue);
  std::vector<uint32_t> want(size_t(width * height), 0xFFFFFF);
  size_t inked = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (ink[i]) want[i] = fill[i], ++inked;
  ASSERT_GT(inked, 20u);
  ASSERT_NE(std::count(fill.begin(), fill.end(), 0xFFFFFFu), std::ptrdiff_t(fill.size()));
  EXPECT_EQ(values(im), want);
}

INSTANTIATE_TEST_SUITE_P(Displays, TextColourTest, ::testing::ValuesIn(kColourCases),
                         [](const ::testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace drivertest
