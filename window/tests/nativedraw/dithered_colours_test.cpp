// Colours between the display's own on every display: drawn with their
// dither pattern (fills, thin and wide lines, text alike), and the
// exclusive-or colour of two colours turning one into the other and back
// whatever either is (solid, dithered, approximated).
#include <set>

#include "window/gdi/vcolormsw.h"
#include "window/tests/driver/driver_test.h"
#include "window/tests/nativedraw/displays.h"

namespace drivertest {
namespace {

using nativedrawtest::Display;

// A colour exactly (no tolerance) with a maximum dot dither.
vcolorShared *colourOf(int r, int g, int b, uint16_t maxDot) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257));
  vcolorSetRGBDeltas(&c, 0, 0, 0);
  vcolorSetMaxDotDither(&c, maxDot);
  return vcolorIntern(&c);
}

class DitheredColours : public DriverTest, public ::testing::WithParamInterface<Display> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(GetParam().mode));
    DriverTest::SetUp();
    // No exact colours left on the palette display: colours between the
    // palette's keep their patterns.
    _vcolorMSWStartup();
    int start = 0, gap = 0;
    while (_vcolorMSWGetState()->paletteDisplay && _vcolorMSWAllocRange(1, 1, &start, &gap)) {
    }
  }
  void TearDown() override {
    DriverTest::TearDown();
    for (vcolorShared *c : colours_) vcolorRelease(c);
  }
  vcolorShared *held(vcolorShared *c) {
    colours_.push_back(c);
    return c;
  }
  // An image of the display's kind filled with a colour, left as the target.
  vimage *filled(vcolorShared *c, int width, int height) {
    vimage *im = image(width, height, 32);
    drawInto(im);
    ops()->setColor(c);
    fillRect(0, 0, width, height);
    return im;
  }

 private:
  std::vector<vcolorShared *> colours_;
};

// The exclusive-or colour of A and B drawn over A gives B as B's own brush
// draws it, and drawn once more every pixel is as it was, A's and others
// alike: on the palette display too, whose combinations are device values
// that may stand for no colour of their own.
TEST_P(DitheredColours, TheExclusiveOrColourTurnsOneColourIntoTheOtherAndBack) {
  struct Pair {
    const char *name;
    vcolorShared *a, *b;
  };
  // The orange of the toolkit palette's colour cube (of 5 where the
  // display has none).
  const int cube = _vcolorMSWGetState()->cubeSide, side = cube < 2 ? 5 : cube;
  auto level = [side](int i) { return std::min(i, side - 1) * 255 / (side - 1); };
  const Pair pairs[] = {
      {"solid with solid", held(colourOf(255, 0, 0, 64)), held(colourOf(0, 0, 255, 64))},
      {"cube orange with pale, not dithered", held(colourOf(level(4), level(3), level(1), 64)),
       held(colourOf(250, 235, 215, 0))},
      {"solid with dithered", held(colourOf(255, 255, 255, 64)), held(colourOf(100, 150, 201, 4))},
      {"dithered with dithered", held(colourOf(230, 120, 40, 16)), held(colourOf(90, 200, 170, 64))},
  };
  constexpr int kW = 16, kH = 8;
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.name);
    vimage *ofB = filled(p.b, kW, kH);
    vdrawUseNullDevice();
    // A on the left half, green and black stripes on the right.
    vimage *im = filled(p.a, kW, kH);
    setColour(0, 255, 0);
    fillRect(kW / 2, 0, kW / 2, kH / 2);
    setColour(0, 0, 0);
    fillRect(kW / 2, kH / 2, kW / 2, kH / 2);
    vdrawUseNullDevice();
    const std::vector<uint32_t> before = values(im), wantedB = values(ofB);
    auto exclusiveOr = [&] {
      drawInto(im);
      ops()->setBackground(p.b);
      ops()->setColor(p.a);
      ops()->setTransferMode(vdrawMODE_XOR_BACKGROUND);
      fillRect(0, 0, kW, kH);
      ops()->setTransferMode(vdrawMODE_COPY);
      vdrawUseNullDevice();
    };
    exclusiveOr();
    const std::vector<uint32_t> once = values(im);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW / 2; ++x) {
        size_t at = size_t(y * kW + x);
        EXPECT_EQ(once[at], wantedB[at]) << "A turned into B at " << x << "," << y;
      }
    exclusiveOr();
    EXPECT_EQ(values(im), before) << "drawn twice, every pixel as it was";
  }
}

// A colour between the display's own, dithered up to 8 x 8: a fill shows
// more than one device value, and thin lines, wide lines and text show, on
// the pixels they cover, what the fill shows there (one pattern, fixed to
// the device, for every primitive). True colour shows every colour as it
// is.
TEST_P(DitheredColours, FillsLinesAndTextPaintTheColoursPattern) {
  constexpr int kW = 48, kH = 32;
  vcolorShared *dithered = held(colourOf(230, 120, 40, 64));
  vimage *fill = filled(dithered, kW, kH);
  vdrawUseNullDevice();
  const std::vector<uint32_t> pattern = values(fill);
  const std::set<uint32_t> shown(pattern.begin(), pattern.end());
  if (GetParam().mode == PLATFORM_DISPLAY_TRUE_COLOR)
    EXPECT_EQ(shown, std::set<uint32_t>{0xE67828});
  else
    EXPECT_GT(shown.size(), 1u) << "a pattern, not the nearest colour";
  struct Primitive {
    const char *name;
    void (*draw)();
  };
  const Primitive primitives[] = {
      {"thin line", [] { strokePolyline({P(2, 3), P(45, 3), P(45, 28), P(2, 20)}); }},
      {"wide line",
       [] {
         ops()->setLineWidth(6);
         strokePolyline({P(4, 6), P(40, 26)});
         ops()->setLineWidth(1);
       }},
      {"text",
       [] {
         setFont("family:System-size:13");
         showText("Wm#", textMatrix(13, 2, 24));
       }},
  };
  for (const Primitive &primitive : primitives) {
    SCOPED_TRACE(primitive.name);
    // Where the primitive draws: black on white.
    vimage *coverage = filled(held(colourOf(255, 255, 255, 64)), kW, kH);
    setColour(0, 0, 0);
    primitive.draw();
    vdrawUseNullDevice();
    const std::vector<uint32_t> where = values(coverage);
    const uint32_t white = where[0];
    vimage *im = filled(held(colourOf(255, 255, 255, 64)), kW, kH);
    ops()->setColor(dithered);
    primitive.draw();
    vdrawUseNullDevice();
    const std::vector<uint32_t> got = values(im);
    int covered = 0, different = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (where[i] == white) continue;
      ++covered;
      different += got[i] != pattern[i];
    }
    EXPECT_GT(covered, 20);
    EXPECT_EQ(different, 0) << "pixels unlike the fill's pattern";
  }
}

// Text drawn straight sets the DC's text colour, which a monochrome
// pattern paints its 0 bits in: a dithered fill after white text shows the
// pattern a fill shows on its own.
TEST_P(DitheredColours, APatternAfterTextInAnotherColourIsTheSamePattern) {
  constexpr int kW = 24, kH = 16;
  vcolorShared *dithered = held(colourOf(100, 150, 201, 64));
  vimage *alone = filled(dithered, kW, kH);
  vdrawUseNullDevice();
  vimage *im = filled(held(colourOf(0, 0, 0, 64)), kW, kH);
  setColour(255, 255, 255);
  setFont("family:System-size:13");
  showText("ink", textMatrix(13, 2, 12));
  ops()->setColor(dithered);
  fillRect(0, 0, kW, kH);
  vdrawUseNullDevice();
  EXPECT_EQ(values(im), values(alone));
}

// Eight colours of different brightness and hue, among them the green
// and orange two columns of the driver card stand on, each allowed 4 x 4
// patterns: eight different fills on every display, the 16 colours and
// black and white among them. (With 2 x 2 patterns black and white has
// only five levels, and colours of near brightness share one.)
TEST_P(DitheredColours, DistinctColoursFillDistinctPatterns) {
  struct Case {
    const char *name;
    int r, g, b;
  } cases[] = {
      {"card green", 112, 176, 64}, {"card orange", 208, 96, 32}, {"navy blue", 32, 48, 96},
      {"plum", 150, 60, 140},       {"sky", 150, 200, 240},      {"pale yellow", 240, 230, 150},
      {"dark teal", 20, 70, 80},    {"salmon", 240, 150, 120},
  };
  constexpr int kSide = 8;  // a whole pattern of any size
  std::vector<std::vector<uint32_t>> fills;
  for (const Case &k : cases) {
    vimage *im = filled(held(colourOf(k.r, k.g, k.b, 16)), kSide, kSide);
    vdrawUseNullDevice();
    fills.push_back(values(im));
    for (size_t i = 0; i + 1 < fills.size(); ++i)
      EXPECT_NE(fills[i], fills.back()) << k.name << " fills as " << cases[i].name << " does";
  }
}

// A colour about half-way between two device colours, allowed 2 x 2
// patterns: a checkerboard of the two, not stripes. On black and white a
// mid grey, and the card's green and orange, whose brightness rounds to
// half; on the 16 colours greys and a blue between theirs.
TEST_P(DitheredColours, AColourHalfWayBetweenTwoDeviceColoursIsACheckerboard) {
  struct Case {
    PlatformDisplayMode mode;
    int r, g, b;
    uint32_t one, other;  // the two device colours, in either place
  } cases[] = {
      {PLATFORM_DISPLAY_MONO_1, 128, 128, 128, 0x000000, 0xFFFFFF},
      {PLATFORM_DISPLAY_MONO_1, 112, 176, 64, 0x000000, 0xFFFFFF},
      {PLATFORM_DISPLAY_MONO_1, 208, 96, 32, 0x000000, 0xFFFFFF},
      {PLATFORM_DISPLAY_FIXED_4, 64, 64, 64, 0x000000, 0x808080},
      {PLATFORM_DISPLAY_FIXED_4, 224, 224, 224, 0xC0C0C0, 0xFFFFFF},
      {PLATFORM_DISPLAY_FIXED_4, 0, 0, 64, 0x000000, 0x000080},
      {PLATFORM_DISPLAY_PALETTE_8, 95, 95, 95, 0x3F3F3F, 0x7F7F7F},
  };
  constexpr int kSide = 8;
  for (const Case &k : cases) {
    if (k.mode != GetParam().mode) continue;
    SCOPED_TRACE(testing::Message() << k.r << "," << k.g << "," << k.b);
    vimage *im = filled(held(colourOf(k.r, k.g, k.b, 4)), kSide, kSide);
    vdrawUseNullDevice();
    const std::vector<uint32_t> v = values(im);
    const uint32_t first = v[0], second = first == k.one ? k.other : k.one;
    ASSERT_TRUE(first == k.one || first == k.other) << std::hex << first;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        EXPECT_EQ(v[size_t(y * kSide + x)], (x + y) % 2 ? second : first) << "at " << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, DitheredColours, ::testing::ValuesIn(nativedrawtest::kDisplays),
                         nativedrawtest::displayName);

}  // namespace
}  // namespace drivertest
