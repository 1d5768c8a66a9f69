// The native driver's text and image cases on both roads, into an image
// and on a window (the screen), seen through the platform's call log, the
// target DC and the pixels: direct text as one TextOutA at the baseline
// less the ascent, text matrices within a hair of the font's scale drawn
// straight, every text road setting the same pixels, a translated image as
// one BitBlt of the mode's operation, every image road through a clip
// mask, and a failing MaskBlt giving the same pixels.
#include <functional>
#include <set>
#include <utility>

#include "platform/testing.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/tests/nativedraw/window_card_test.h"

namespace windowcard {
namespace {

using drivertest::Calls;
using drivertest::named;
using Pixels = ImagePixels;

struct Road {
  const char *name;
  bool window;
};
void PrintTo(const Road &road, std::ostream *out) { *out << road.name; }
const Road kRoads[] = {{"Image", false}, {"Window", true}};

class RoadCaseTest : public WindowCardTest, public ::testing::WithParamInterface<Road> {
 protected:
  // A target of width x height in the colour `ground`, current, with every
  // attribute sent: a new image, or the test's one window (windows opened
  // over each other would change what the screen shows of the others).
  void open(int width, int height, uint32_t ground) {
    if (GetParam().window) {
      if (!window_) window_ = window(width, height);
      drawOn(window_);
      _vdrawSyncState(vdrawChangedALL);
      ops()->setTransferMode(vdrawMODE_COPY);  // the engine's state stays from the case before
      setColour(ground);
      vrect all = R(0, 0, width, height);
      path()->rectFill(&all, 1);
    } else {
      image_ = image(width, height);
      vpixmapFill(&image_->pixmap, ground);
      drawInto(image_);
      _vdrawSyncState(vdrawChangedALL);
    }
  }
  // The target closed; its colours, rows from the top.
  std::vector<uint32_t> close() {
    vdrawUseNullDevice();
    return GetParam().window ? screenPicture(window_).pixels : Pixels::values(image_);
  }
  static const vdrawDriver *driver() { return vdrawCurrentDriver; }
  static vdrawmsw::Data *data() { return vdrawmsw::dataOf(_vdrawEngine.driverData); }
  static long long dc() { return (long long)(uintptr_t)data()->dc.get(); }

 private:
  vwindow *window_ = nullptr;
  vimage *image_ = nullptr;
};

TEST_P(RoadCaseTest, DirectTextIsOneTextOutAtTheBaselineLessTheAscent) {
  struct Case {
    int mode;
    size_t textOuts;
  };
  for (Case c : {Case{vdrawMODE_COPY, 1}, Case{vdrawMODE_NOOP, 0}}) {
    SCOPED_TRACE(c.mode);
    open(60, 30, 0xFFFFFF);
    Pixels::setFont("family:System-size:13");
    setColour(0x000000);
    ops()->setTransferMode(c.mode);
    const TEXTMETRICA &metrics = _vfontMSWInstance(vdrawCurrentState->attributes->font, nullptr)->metrics;
    platformTestLogGdiCalls(true);
    Pixels::showText("Hello", Pixels::textMatrix(13, 5, 20));
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    Calls textOuts = named(calls, "TextOutA");
    ASSERT_EQ(textOuts.size(), c.textOuts);
    if (c.textOuts) {
      EXPECT_EQ(textOuts[0].arguments[0], dc()) << "on the target";
      EXPECT_EQ(textOuts[0].arguments[1], 5);
      EXPECT_EQ(textOuts[0].arguments[2], 20 - metrics.tmAscent);
      EXPECT_EQ(textOuts[0].arguments[3], 5) << "the whole string";
    }
    EXPECT_TRUE(named(calls, "ExtTextOutA").empty());
    if (!c.textOuts) {
      EXPECT_TRUE(calls.empty()) << "mode 5 draws nothing, nor sets anything up";
    }
    std::vector<uint32_t> pixels = close();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu) == ptrdiff_t(pixels.size()), !c.textOuts);
  }
}

// Text drawn straight needs a text matrix that places the glyphs as the
// font stands: across, a scale from a hair (65 / 65536) below the font's
// to just under one more; up likewise. Any other is painted through a
// mask of its glyphs (a TrueType font first asks for the DC's world
// transform, which the platform refuses).
TEST_P(RoadCaseTest, TextWithinAHairOfTheFontsScaleIsDrawnStraight) {
  struct Case {
    const char *what;
    const char *font;
    double across, up;  // added to the font's scale of 13
    bool straight;
  };
  const Case cases[] = {
      {"the font's own scale", "family:System-size:13", 0, 0, true},
      {"0.0005 smaller across", "family:System-size:13", -0.0005, 0, true},
      {"0.0005 smaller up", "family:System-size:13", 0, -0.0005, true},
      {"0.002 smaller across", "family:System-size:13", -0.002, 0, false},
      {"0.002 smaller up", "family:System-size:13", 0, -0.002, false},
      {"0.99 larger across", "family:System-size:13", 0.99, 0, true},
      {"0.99 larger up", "family:System-size:13", 0, 0.99, true},
      {"1.5 larger across", "family:System-size:13", 1.5, 0, false},
      {"1.5 larger up", "family:System-size:13", 0, 1.5, false},
      // A TrueType font the matrix scales evenly is drawn straight in a
      // font of the text's size; stretched it asks for the world transform.
      {"1.5 larger, a TrueType font", "family:Arial-size:13", 1.5, 1.5, true},
      {"1.5 larger across, a TrueType font", "family:Arial-size:13", 1.5, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open(80, 30, 0x000000);
    Pixels::setFont(c.font);
    setColour(0xFFFFFF);
    const vmatrixFixed t{vmatrixFixedTX | vmatrixFixedTY | vmatrixFixedFLIP_Y | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y,
                         vfixedFromDouble(13 + c.across), 0, 0, vfixedFromDouble(-(13 + c.up)), vfixedFromInt(4),
                         vfixedFromInt(22)};
    platformTestLogGdiCalls(true);
    Pixels::showText("Hello", t);
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    size_t onTarget = 0;
    for (const PlatformTestGdiCall &call : named(calls, "TextOutA")) onTarget += call.arguments[0] == dc();
    EXPECT_EQ(onTarget, c.straight ? 1u : 0u) << "TextOutA calls on the target";
    Calls modes = named(calls, "SetGraphicsMode");
    bool trueType = std::string(c.font).find("Arial") != std::string::npos;
    if (!c.straight && trueType) {
      ASSERT_FALSE(modes.empty()) << "the world transform is asked for";
      EXPECT_EQ(modes[0].arguments[1], GM_ADVANCED);
      EXPECT_EQ(modes[0].result, 0) << "and refused";
    } else {
      EXPECT_TRUE(modes.empty());
    }
    std::vector<uint32_t> pixels = close();
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu), 10) << "the text shows either way";
  }
}

TEST_P(RoadCaseTest, EveryTextRoadSetsTheSamePixels) {
  // "Hg" in white over black on a 40 x 40 target, drawn by `draw`: the
  // pixels it sets.
  using Ink = std::set<std::pair<int, int>>;
  auto drawn = [&](const std::function<void()> &draw) {
    open(40, 40, 0x000000);
    Pixels::setFont("family:System-size:13");
    setColour(0xFFFFFF);
    draw();
    std::vector<uint32_t> pixels = close();
    Ink out;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i]) out.insert({int(i % 40), int(i / 40)});
    return out;
  };
  const vmatrixFixed upright = Pixels::textMatrix(13, 5, 20);
  Ink direct = drawn([&] { Pixels::showText("Hg", upright); });
  // Exclusive-or over black: drawn as a mask and painted through it.
  Ink xored = drawn([&] {
    ops()->setTransferMode(vdrawMODE_XOR);
    Pixels::showText("Hg", upright);
  });
  // Through a clip mask that lets everything through.
  vimage *everything = image(40, 40, 1);
  vpixmapFill(&everything->pixmap, 1);
  Ink clipped = drawn([&] {
    driver()->setClipMask(_vdrawEngine.driverData, everything, 0, 0);
    Pixels::showText("Hg", upright);
  });
  // A matrix with a turn too small to move a pixel: carried by the resampler.
  Ink carried = drawn([&] {
    vmatrixFixed turned = upright;
    turned.b = 1;
    turned.flags = vmatrixFixedClassify(&turned);
    Pixels::showText("Hg", turned);
  });
  EXPECT_FALSE(direct.empty());
  EXPECT_EQ(xored, direct);
  EXPECT_EQ(clipped, direct);
  EXPECT_EQ(carried, direct);
}

TEST_P(RoadCaseTest, AnImageTranslatedWithDMinusOneIsOneBitBltOfTheModesOperation) {
  struct Case {
    int mode;
    std::vector<long long> rops;  // the ternary codes of the BitBlt calls
  };
  const Case cases[] = {{vdrawMODE_COPY, {SRCCOPY >> 16}},
                        {vdrawMODE_XOR, {SRCINVERT >> 16}},
                        {vdrawMODE_OR, {SRCPAINT >> 16}},
                        {vdrawMODE_NOOP, {}},
                        {vdrawMODE_XOR_HILITE, {}},
                        {vdrawMODE_XOR_BACKGROUND, {}}};
  vimage *picture = image(3, 2);
  vpixmapFill(&picture->pixmap, 0x102030);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    open(8, 6, 0x405060);
    ops()->setTransferMode(c.mode);
    vmatrixFixed m = Pixels::imageMatrix(picture, 2, 1);
    ASSERT_EQ(m.a, vfixedONE);
    ASSERT_EQ(m.d, -vfixedONE);
    platformTestLogGdiCalls(true);
    Pixels::drawImage(picture, m);
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    std::vector<long long> rops;
    for (const PlatformTestGdiCall &call : named(calls, "BitBlt")) {
      EXPECT_EQ(call.arguments[0], dc()) << "onto the target";
      rops.push_back(call.arguments[8] >> 16 & 0xFF);
    }
    EXPECT_EQ(rops, c.rops);
    EXPECT_TRUE(named(calls, "StretchBlt").empty());
    EXPECT_TRUE(named(calls, "MaskBlt").empty());
    std::vector<uint32_t> pixels = close();
    uint32_t want = c.mode == vdrawMODE_COPY  ? 0x102030u
                    : c.mode == vdrawMODE_XOR ? 0x102030u ^ 0x405060u
                    : c.mode == vdrawMODE_OR  ? 0x102030u | 0x405060u
                                              : 0x405060u;
    EXPECT_EQ(pixels[1 * 8 + 2], want) << "the image's top-left pixel at (2, 1)";
    EXPECT_EQ(pixels[0], 0x405060u);
  }
}

// Each image road with and without a clip mask, for images and masked
// images: through the clip mask the pixels are those drawn without it
// where the mask is set and the ground elsewhere, and each road makes the
// platform call it stands for.
TEST_P(RoadCaseTest, EveryImageRoadThroughAClipMaskShowsWhatItDrawsWhereTheMaskIsSet) {
  struct Case {
    const char *what;
    double x, y, sx, sy, degrees;
    bool stretched;  // one StretchBlt; else the image is blitted or resampled
  };
  const Case cases[] = {{"plain", 2, 3, 1, 1, 0, false},        {"scaled", 1, 1, 2, 3, 0, true},
                        {"mirrored", 6, 1, -2, 2, 0, false},    {"upside down", 1, 7, 1, -1, 0, false},
                        {"a quarter turn", 2, 5, 1, 1, 90, false}, {"turned", 2, 1, 2, 2, 30, false}};
  // A 3 x 2 image of distinct direct colours.
  vimage *src = image(3, 2);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &src->pixmap);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) raster.ops.setAt(&raster, x, 1 - y, uint32_t(x + 1) << 16 | uint32_t(y + 1) << 8 | 0x80);
  vpixmapCloseRaster(&raster);
  vimage *srcMask = bits({"#.#", ".##"});
  vimage *clip = bits({"########", "#......#", "#.####.#", "#.#..#.#", "#.#..#.#", "#.####.#", "#......#", "########"});
  const std::vector<uint32_t> clipBits = Pixels::values(clip);
  const uint32_t grey = 0x5A5A5A;
  for (const Case &c : cases)
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (masked ? ", masked image" : ", image"));
      vimage *from = masked ? srcMask : src;
      const vmatrixFixed m = Pixels::imageMatrix(from, c.x, c.y, c.sx, c.sy, c.degrees);
      std::vector<uint32_t> drawn[2];
      for (int clipped = 0; clipped < 2; ++clipped) {
        open(8, 8, grey);
        setColour(0xF0D040);
        if (clipped) driver()->setClipMask(_vdrawEngine.driverData, clip, 0, 0);
        platformTestLogGdiCalls(true);
        if (masked) Pixels::drawMask(from, m);
        else Pixels::drawImage(from, m);
        Calls calls = platformTestTakeGdiCalls();
        platformTestLogGdiCalls(false);
        EXPECT_EQ(named(calls, "StretchBlt").size(), c.stretched ? 1u : 0u);
        drawn[clipped] = close();
      }
      EXPECT_NE(drawn[0], std::vector<uint32_t>(64, grey)) << "something was drawn";
      std::vector<uint32_t> want = drawn[0];
      for (size_t i = 0; i < want.size(); ++i)
        if (!clipBits[i]) want[i] = grey;
      EXPECT_EQ(drawn[1], want);
    }
}

TEST_P(RoadCaseTest, AFailingMaskBltGivesTheSamePixels) {
  vimage *picture = image(6, 5);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &picture->pixmap);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) raster.ops.setAt(&raster, x, y, uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 0x33);
  vpixmapCloseRaster(&raster);
  vimage *clip = bits({"..####..", ".######.", "########", ".######.", "..####..", "...##..."});
  struct Case {
    const char *what;
    double scale, degrees;
    int mode;
  };
  const Case cases[] = {{"plain, copy", 1, 0, vdrawMODE_COPY},
                        {"plain, exclusive or", 1, 0, vdrawMODE_XOR},
                        {"scaled, and", 1.5, 0, vdrawMODE_AND},
                        {"turned, copy", 1, 30, vdrawMODE_COPY}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> results[2];
    for (int failing = 0; failing < 2; ++failing) {
      open(8, 6, 0x778899);
      ops()->setTransferMode(c.mode);
      driver()->setClipMask(_vdrawEngine.driverData, clip, 0, 0);
      if (failing) platformTestFailNext("MaskBlt", 1000, ERROR_INVALID_PARAMETER);
      platformTestLogGdiCalls(true);
      Pixels::drawImage(picture, Pixels::imageMatrix(picture, 1, 0, c.scale, c.scale, c.degrees));
      Calls masks = named(platformTestTakeGdiCalls(), "MaskBlt");
      platformTestLogGdiCalls(false);
      platformTestFailNext("MaskBlt", 0, 0);
      ASSERT_EQ(masks.size(), 1u);
      EXPECT_EQ(masks[0].result, failing ? 0 : 1);
      results[failing] = close();
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(std::count(results[0].begin(), results[0].end(), 0x778899u), 48) << "something was drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadCaseTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace windowcard
