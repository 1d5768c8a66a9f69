// The native driver's edge cases, seen through the platform's call log and
// the target DC: dashes as pen styles, pen widths under stroke adjustment,
// clip regions, inverting and no-op fills, masks painting white, the brush
// origin. (Text and images, on windows too: road_cases_test.cpp.)
#include "platform/testing.h"
#include "window/gdi/vimagemsw.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

// Drives the drawing operations on small image targets and checks what reaches GDI. The usual path
// is to make an image, select it with drawInto, set state through ops(), and then draw or call
// _vdrawSyncState so that the setting is carried to the DC. The result is read from the DC, the
// driver's own data or the log of GDI calls. Pixels are compared only after vdrawUseNullDevice has
// ended the drawing. The helpers look up the current driver data at each call, so they need a
// selected target.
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
  // An odd list is doubled so that drawn lengths and gaps alternate evenly. An offset splits the
  // entry it falls in: {2, 3} from 1 leaves 1 drawn and 3 gap, then the 1 skipped at the start,
  // and a zero gap to keep the count even. From 3 it is 1 into the gap, so a zero drawn length
  // comes first: {0, 2, 2, 1}. One on, one off shifted by one needs a styled pen as well, because
  // PS_ALTERNATE has no entries to shift.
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
    // Logging starts before the stroke because the pen is made when the line is drawn, not when
    // the dash is set.
    platformTestLogGdiCalls(true);
    strokePolyline({P(0, 1), P(11, 1)});
    Calls pens = named(platformTestTakeGdiCalls(), "ExtCreatePen");
    platformTestLogGdiCalls(false);
    if (c.style == PS_SOLID) {
      // A thin solid pen of black is the stock one.
      EXPECT_EQ(pens.size(), 0u);
      EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
      // The continue skips the end of the loop body, so the target has to be released here too.
      vdrawUseNullDevice();
      continue;
    }
    ASSERT_EQ(pens.size(), 1u);
    // The style word also carries the pen's type, cap and join bits, which the mask removes.
    EXPECT_EQ(DWORD(pens[0].arguments[0]) & PS_STYLE_MASK, c.style);
    EXPECT_EQ(pens[0].arguments[4], (long long)c.entries.size()) << "style entries";
    // EXTLOGPEN declares room for a single style entry. The array behind it takes the rest, six
    // entries in the longest case.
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
    // The setter alone does not reach the DC; syncing the stroke state does.
    _vdrawSyncState(vdrawSYNC_STROKE);
    float got = 0;
    ASSERT_TRUE(GetMiterLimit(dc(), &got));
    // The four limits are exact in a float, so they can be compared without a tolerance.
    EXPECT_EQ(got, float(limit));
  }
}

TEST_F(DriverCaseTest, PenWidthsRoundWithStrokeAdjustAndRiseWithout) {
  struct Case {
    double pixels;
    int adjust;
    int width;
  };
  // With adjustment widths round to the nearest, halves upwards: 2.5 gives 3 and 0.4 gives 0,
  // which GDI draws one pixel wide. Without it they round up, so 0.4 gives 1 and 2.1 gives 3.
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
  // GetClipRgn copies into a region that must already exist. It returns 1 when the DC has a clip
  // region and 0 when it has none.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const vrect part[] = {R(1, 1, 4, 4), R(6, 2, 2, 2)};
  driver()->setClipRects(_vdrawEngine.driverData, part, 2);
  EXPECT_EQ(GetClipRgn(dc(), region), 1) << "two rectangles: a region";
  // The covering rectangle comes second, so looking at the first alone would keep a region. It
  // runs from -5 to 35 both ways, well past the 10 x 8 target.
  const vrect covering[] = {R(3, 3, 1, 1), R(-5, -5, 40, 40)};
  driver()->setClipRects(_vdrawEngine.driverData, covering, 2);
  EXPECT_EQ(GetClipRgn(dc(), region), 0) << "one covers the target: no region";
  const vrect exact = R(0, 0, 10, 8);
  // Puts a region back first; otherwise the 0 expected below could be left over from the covering
  // case.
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
  // Inverting 0x3366CC gives 0xCC9933. The no-op mode must leave the pixels alone and make no
  // PatBlt call at all.
  const Case cases[] = {{vdrawMODE_INVERT, 0xFFFFFF ^ 0x3366CC, {DSTINVERT >> 16}}, {vdrawMODE_NOOP, 0x3366CC, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    vimage *im = image(3, 2, 32);
    vpixmapFill(&im->pixmap, 0x3366CC);
    drawInto(im);
    // A colour unlike both expected results, so that a fill which used it would show in the
    // pixels.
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
  // Dark red, so that white pixels can only come from the mask rule and not from the current
  // colour.
  setColour(0x80, 0x00, 0x00);
  platformTestLogGdiCalls(true);
  strokePolyline({P(0, 0), P(7, 0)});
  EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(WHITE_PEN));
  // Covers rows 2 and 3 over the full width, which are the two solid rows in the picture below.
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
  // The remainder must not be negative: -3 becomes 5, where the % operator would give -3, and -11
  // becomes 5 as well.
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

// A screen image's device bitmap stands for a window's contents (member
// flag 8): no memory DC can hold it, so it is no target.
TEST_F(DriverCaseTest, AScreenImageIsRefusedAsATarget) {
  vimage *screen = image(5, 4, 32);
  vring *member = vpixmapGetRepresentation(&screen->pixmap, &_vimageMSWDdbKind.ring);
  // Marks the bitmap by hand, so the test needs no real window to copy from.
  member->flags |= 8;
  // Counted after the device bitmap has been fetched, so that anything made for it is in both
  // counts and only the refused target's objects could make a difference.
  int objects = platformTestGdiObjectCount();
  auto [cls, message] = raisedWithMessage([&] { vdrawUseImageDevice(screen, 0); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "a screen image cannot be a drawing target");
  // The refusal must leave the null driver current, not a half-made target.
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver);
  EXPECT_EQ(platformTestGdiObjectCount(), objects) << "the refused target's own DC is deleted with it";
}

}  // namespace
}  // namespace drivertest
