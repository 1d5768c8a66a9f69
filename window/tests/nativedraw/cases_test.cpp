// The native driver's edge cases, seen through the platform's call log and
// the target DC: dashes as pen styles, pen widths under stroke adjustment,
// clip regions, inverting and no-op fills, masks painting white, the brush
// origin, direct text and images as single calls, and a failing MaskBlt.
#include "platform/testing.h"
#include "window/gdi/vimagemsw.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Calls = std::vector<PlatformTestGdiCall>;

// The calls of that name, in order.
Calls named(const Calls &calls, const char *name) {
  Calls out;
  for (const PlatformTestGdiCall &call : calls)
    if (call.name == name) out.push_back(call);
  return out;
}

class DriverCaseTest : public DriverTest {
 protected:
  static vdrawmsw::Data *data() { return vdrawmsw::dataOf(_vdrawEngine.driverData); }
  static HDC dc() { return data()->dc.get(); }
  // User units per device pixel on an image target.
  static constexpr double kPixel = 1;
};

TEST_F(DriverCaseTest, DashesBecomeTheAlternateOrAUserStyledPen) {
  struct Case {
    const char *what;
    std::vector<float> pixels;  // dash lengths in device pixels
    double offset;
    DWORD style;
    std::vector<DWORD> entries;
  };
  const Case cases[] = {
      {"one length of one pixel", {1}, 0, PS_ALTERNATE, {}},
      {"two lengths of one pixel", {1, 1}, 0, PS_ALTERNATE, {}},
      {"one length of two pixels", {2}, 0, PS_USERSTYLE, {2, 2}},
      {"three lengths, written twice", {2, 3, 4}, 0, PS_USERSTYLE, {2, 3, 4, 2, 3, 4}},
      {"no lengths", {}, 0, PS_SOLID, {}},
      // The offset reaches the pen: the pattern starts that far into itself.
      {"one pixel into a drawn length", {2, 3}, 1, PS_USERSTYLE, {1, 3, 1, 0}},
      {"one pixel into a gap", {2, 3}, 3, PS_USERSTYLE, {0, 2, 2, 1}},
      {"one pixel on, one off, shifted by one", {1}, 1, PS_USERSTYLE, {0, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(12, 4, 32);
    drawInto(im);
    std::vector<float> lengths;
    for (float p : c.pixels) lengths.push_back(float(p * kPixel));
    ops()->setDash(int(lengths.size()), lengths.data(), c.offset * kPixel);
    platformTestLogGdiCalls(true);
    strokePolyline({P(0, 1), P(11, 1)});
    Calls pens = named(platformTestTakeGdiCalls(), "ExtCreatePen");
    platformTestLogGdiCalls(false);
    if (c.style == PS_SOLID) {
      // A thin solid pen of black is the stock one.
      EXPECT_EQ(pens.size(), 0u);
      EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
      vdrawUseNullDevice();
      continue;
    }
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(DWORD(pens[0].arguments[0]) & PS_STYLE_MASK, c.style);
    EXPECT_EQ(pens[0].arguments[4], (long long)c.entries.size()) << "style entries";
    struct {
      EXTLOGPEN pen;
      DWORD more[16];
    } described{};
    ASSERT_GT(GetObjectA(GetCurrentObject(dc(), OBJ_PEN), sizeof described, &described), 0);
    std::vector<DWORD> entries(described.pen.elpStyleEntry, described.pen.elpStyleEntry + described.pen.elpNumEntries);
    EXPECT_EQ(entries, c.entries);
    vdrawUseNullDevice();
  }
}

TEST_F(DriverCaseTest, TheMiterLimitReachesTheDc) {
  vimage *im = image(4, 4, 32);
  drawInto(im);
  for (double limit : {1.0, 3.5, 10.0, 40.0}) {
    ops()->setMiterLimit(limit);
    _vdrawSyncState(vdrawSYNC_STROKE);
    float got = 0;
    ASSERT_TRUE(GetMiterLimit(dc(), &got));
    EXPECT_EQ(got, float(limit));
  }
}

TEST_F(DriverCaseTest, PenWidthsRoundWithStrokeAdjustAndRiseWithout) {
  struct Case {
    double pixels;
    int adjust;
    int width;
  };
  const Case cases[] = {{0.4, vdrawSTROKE_ADJUST, 0}, {0.4, 0, 1}, {0.5, vdrawSTROKE_ADJUST, 1},
                        {2.5, vdrawSTROKE_ADJUST, 3}, {2.4, vdrawSTROKE_ADJUST, 2}, {2.1, 0, 3}};
  vimage *im = image(4, 4, 32);
  drawInto(im);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pixels) + (c.adjust ? " adjusted" : ""));
    ops()->setStrokeAdjust(c.adjust);
    ops()->setLineWidth(c.pixels * kPixel);
    _vdrawSyncState(vdrawSYNC_STROKE);
    EXPECT_EQ(data()->penWidth, c.width);
  }
}

TEST_F(DriverCaseTest, AClipRectangleCoveringTheTargetDropsTheRegion) {
  vimage *im = image(10, 8, 32);
  drawInto(im);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const vrect part[] = {R(1, 1, 4, 4), R(6, 2, 2, 2)};
  driver()->setClipRects(_vdrawEngine.driverData, part, 2);
  EXPECT_EQ(GetClipRgn(dc(), region), 1) << "two rectangles: a region";
  const vrect covering[] = {R(3, 3, 1, 1), R(-5, -5, 40, 40)};
  driver()->setClipRects(_vdrawEngine.driverData, covering, 2);
  EXPECT_EQ(GetClipRgn(dc(), region), 0) << "one covers the target: no region";
  const vrect exact = R(0, 0, 10, 8);
  driver()->setClipRects(_vdrawEngine.driverData, part, 1);
  driver()->setClipRects(_vdrawEngine.driverData, &exact, 1);
  EXPECT_EQ(GetClipRgn(dc(), region), 0) << "the target's own rectangle";
  DeleteObject(region);
}

TEST_F(DriverCaseTest, ModeTenInvertsTheDestinationAndModeFiveLeavesIt) {
  struct Case {
    int mode;
    uint32_t after;
    std::vector<long long> rops;  // the ternary codes of the PatBlt calls
  };
  const Case cases[] = {{vdrawMODE_INVERT, 0xFFFFFF ^ 0x3366CC, {DSTINVERT >> 16}}, {vdrawMODE_NOOP, 0x3366CC, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    vimage *im = image(3, 2, 32);
    vpixmapFill(&im->pixmap, 0x3366CC);
    drawInto(im);
    setColour(0x12, 0x34, 0x56);
    ops()->setTransferMode(c.mode);
    platformTestLogGdiCalls(true);
    fillRect(0, 0, 3, 2);
    std::vector<long long> rops;
    for (const PlatformTestGdiCall &call : named(platformTestTakeGdiCalls(), "PatBlt"))
      rops.push_back(call.arguments[5] >> 16 & 0xFF);  // the ternary code
    platformTestLogGdiCalls(false);
    EXPECT_EQ(rops, c.rops);
    vdrawUseNullDevice();
    EXPECT_EQ(values(im), std::vector<uint32_t>(6, c.after));
  }
}

TEST_F(DriverCaseTest, AMaskTargetStrokesAndFillsWithWhite) {
  vimage *mask = image(8, 4, 1);
  drawInto(mask, vdrawTargetMASK);
  setColour(0x80, 0x00, 0x00);
  platformTestLogGdiCalls(true);
  strokePolyline({P(0, 0), P(7, 0)});
  EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(WHITE_PEN));
  fillPolygon({P(0, 2), P(8, 2), P(8, 4), P(0, 4)});
  EXPECT_EQ(GetCurrentObject(dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  Calls calls = platformTestTakeGdiCalls();
  platformTestLogGdiCalls(false);
  for (const char *creation : {"ExtCreatePen", "CreatePen", "CreateSolidBrush"})
    EXPECT_EQ(named(calls, creation).size(), 0u) << creation << ": the stock white pen and brush serve";
  vdrawUseNullDevice();
  EXPECT_EQ(rows(mask, 1), (std::vector<std::string>{"#######.", "........", "########", "########"}))
      << "the polyline's last pixel is left out";
}

TEST_F(DriverCaseTest, ThePatternOriginIsReducedToTheEightPixelTile) {
  const struct {
    int x, y, ox, oy;
  } cases[] = {{13, 13, 5, 5}, {8, 0, 0, 0}, {7, 15, 7, 7}, {-3, -11, 5, 5}};
  vimage *im = image(4, 4, 32);
  drawInto(im);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ops()->setPatternOrigin(c.x, c.y);
    _vdrawSyncState(vdrawChangedPATTERN_ORIGIN);
    POINT origin{};
    ASSERT_TRUE(GetBrushOrgEx(dc(), &origin));
    EXPECT_EQ(origin.x, c.ox);
    EXPECT_EQ(origin.y, c.oy);
  }
}

TEST_F(DriverCaseTest, DirectTextIsOneTextOutAtTheBaselineLessTheAscent) {
  struct Case {
    int mode;
    size_t textOuts;
  };
  for (Case c : {Case{vdrawMODE_COPY, 1}, Case{vdrawMODE_NOOP, 0}}) {
    SCOPED_TRACE(c.mode);
    vimage *im = image(60, 30, 32);
    drawInto(im);
    setFont("family:System-size:13");
    setColour(0, 0, 0);
    ops()->setTransferMode(c.mode);
    const TEXTMETRICA &metrics = _vfontMSWInstance(attributes().font, nullptr)->metrics;
    platformTestLogGdiCalls(true);
    showText("Hello", textMatrix(13, 5, 20));
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    Calls textOuts = named(calls, "TextOutA");
    ASSERT_EQ(textOuts.size(), c.textOuts);
    if (c.textOuts) {
      EXPECT_EQ(textOuts[0].arguments[1], 5);
      EXPECT_EQ(textOuts[0].arguments[2], 20 - metrics.tmAscent);
      EXPECT_EQ(textOuts[0].arguments[3], 5) << "the whole string";
    }
    EXPECT_TRUE(named(calls, "ExtTextOutA").empty());
    if (!c.textOuts) {
      EXPECT_TRUE(calls.empty()) << "mode 5 draws nothing, nor sets anything up";
    }
    vdrawUseNullDevice();
  }
}

// Text drawn straight needs a text matrix that places the glyphs as the
// font stands: across, a scale from a hair (65 / 65536) below the font's
// to just under one more; up likewise. Any other is painted through a
// mask of its glyphs (a TrueType font first asks for the DC's world
// transform, which the platform refuses).
TEST_F(DriverCaseTest, TextWithinAHairOfTheFontsScaleIsDrawnStraight) {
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
      {"1.5 larger, a TrueType font", "family:Arial-size:13", 1.5, 1.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(80, 30, 32);
    drawInto(im);
    setFont(c.font);
    setColour(255, 255, 255);
    const vmatrixFixed t{vmatrixFixedTX | vmatrixFixedTY | vmatrixFixedFLIP_Y | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y,
                         vfixedFromDouble(13 + c.across), 0, 0, vfixedFromDouble(-(13 + c.up)), vfixedFromInt(4),
                         vfixedFromInt(22)};
    platformTestLogGdiCalls(true);
    showText("Hello", t);
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    size_t onTarget = 0;
    for (const PlatformTestGdiCall &call : named(calls, "TextOutA")) onTarget += call.arguments[0] == (long long)(uintptr_t)dc();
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
    vdrawUseNullDevice();
    EXPECT_NE(inkBox(im).width, 0) << "the text shows either way";
  }
}

TEST_F(DriverCaseTest, AnImageTranslatedWithDMinusOneIsOneBitBltOfTheModesOperation) {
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
  vimage *picture = image(3, 2, 32);
  vpixmapFill(&picture->pixmap, 0x102030);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    vimage *im = image(8, 6, 32);
    drawInto(im);
    ops()->setTransferMode(c.mode);
    vmatrixFixed m = imageMatrix(picture, 2, 1);
    ASSERT_EQ(m.a, vfixedONE);
    ASSERT_EQ(m.d, -vfixedONE);
    platformTestLogGdiCalls(true);
    drawImage(picture, m);
    Calls calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    std::vector<long long> rops;
    for (const PlatformTestGdiCall &call : named(calls, "BitBlt")) rops.push_back(call.arguments[8] >> 16 & 0xFF);
    EXPECT_EQ(rops, c.rops);
    EXPECT_TRUE(named(calls, "StretchBlt").empty());
    EXPECT_TRUE(named(calls, "MaskBlt").empty());
    vdrawUseNullDevice();
  }
}

TEST_F(DriverCaseTest, AFailingMaskBltGivesTheSamePixels) {
  vimage *picture = image(6, 5, 32);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &picture->pixmap);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) raster.ops.setAt(&raster, x, y, uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 0x33);
  vpixmapCloseRaster(&raster);
  vimage *clip = bits({"..####..", ".######.", "########", ".######.", "..####..", "...##..."});
  struct Road {
    const char *what;
    double scale, degrees;
    int mode;
  };
  const Road roads[] = {{"plain, copy", 1, 0, vdrawMODE_COPY},
                        {"plain, exclusive or", 1, 0, vdrawMODE_XOR},
                        {"scaled, and", 1.5, 0, vdrawMODE_AND},
                        {"turned, copy", 1, 30, vdrawMODE_COPY}};
  for (const Road &road : roads) {
    SCOPED_TRACE(road.what);
    std::vector<uint32_t> results[2];
    for (int failing = 0; failing < 2; ++failing) {
      vimage *im = image(8, 6, 32);
      vpixmapFill(&im->pixmap, 0x778899);
      drawInto(im);
      ops()->setTransferMode(road.mode);
      driver()->setClipMask(_vdrawEngine.driverData, clip, 0, 0);
      if (failing) platformTestFailNext("MaskBlt", 1000, ERROR_INVALID_PARAMETER);
      platformTestLogGdiCalls(true);
      drawImage(picture, imageMatrix(picture, 1, 0, road.scale, road.scale, road.degrees));
      Calls masks = named(platformTestTakeGdiCalls(), "MaskBlt");
      platformTestLogGdiCalls(false);
      platformTestFailNext("MaskBlt", 0, 0);
      ASSERT_EQ(masks.size(), 1u);
      EXPECT_EQ(masks[0].result, failing ? 0 : 1);
      vdrawUseNullDevice();
      results[failing] = values(im);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(std::count(results[0].begin(), results[0].end(), 0x778899u), 48) << "something was drawn";
  }
}

// A screen image's device bitmap stands for a window's contents (member
// flag 8): no memory DC can hold it, so it is no target.
TEST_F(DriverCaseTest, AScreenImageIsRefusedAsATarget) {
  vimage *screen = image(5, 4, 32);
  vring *member = vpixmapGetRepresentation(&screen->pixmap, &_vimageMSWDdbKind.ring);
  member->flags |= 8;
  int objects = platformTestGdiObjectCount();
  auto [cls, message] = raisedWithMessage([&] { vdrawUseImageDevice(screen, 0); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "a screen image cannot be a drawing target");
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver);
  EXPECT_EQ(platformTestGdiObjectCount(), objects) << "the refused target's own DC is deleted with it";
}

}  // namespace
}  // namespace drivertest
