// Images as targets: the drawn pixels read back while drawing goes on and
// after it ends, changes to the pixel memory seen by the next drawing,
// every depth, palette images keeping what was not drawn, refused masks,
// and the platform objects given back, also when making one fails.
#include "platform/testing.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Rows = std::vector<std::string>;

// More failures than any recovery retries.
constexpr int kAlways = 1000;

TEST_F(DriverTest, DrawnPixelsAreReadWhileTheTargetIsOpenAndAfter) {
  vimage *im = image(4, 3, 32);
  drawInto(im);
  setColour(255, 0, 0);
  fillRect(1, 1, 2, 2);  // user space is y up from the bottom
  EXPECT_EQ(rows(im, 0xFF0000), (Rows{".##.", ".##.", "...."})) << "read while the target is open";

  // The pixel memory written while the target is open: the next drawing
  // starts from it.
  vpixmapFill(&im->pixmap, 0x0000FF);
  setColour(0, 255, 0);
  fillRect(0, 0, 1, 1);
  EXPECT_EQ(rows(im, 0x00FF00, 0x0000FF), (Rows{"....", "....", "#..."}));

  vdrawUseNullDevice();
  EXPECT_EQ(rows(im, 0x00FF00, 0x0000FF), (Rows{"....", "....", "#..."})) << "after the target closed";
  // The image keeps its device bitmap as a representation, its pixels
  // current again.
  EXPECT_NE(vringFind(im->pixmap.representations, &_vimageMSWDdbKind.ring), nullptr);
  EXPECT_TRUE(vringIsCurrent(vpixmapGetRepresentation(&im->pixmap, &vpixmapPixelsOps)));
}

TEST_F(DriverTest, TwoTargetsOnOneImageSeeEachOthersDrawing) {
  vimage *im = image(3, 1, 32);
  drawInto(im);
  setColour(255, 0, 0);
  fillRect(0, 0, 1, 1);
  ops()->gSave();
  drawInto(im, vdrawTargetREPORT_DEVICE_CLIP);  // other flags: a second device on the same image
  const vdrawDevice *second = state()->device;
  setColour(0, 0, 255);
  fillRect(2, 0, 1, 1);
  ops()->gRestore();
  EXPECT_NE(state()->device, second);
  setColour(0, 255, 0);
  fillRect(1, 0, 1, 1);
  EXPECT_EQ(values(im), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  vdrawUseNullDevice();
  EXPECT_EQ(values(im), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
}

// Saved states keep their devices open: more image targets open at once
// than the pool has DCs, each drawn into while the others stay open, and
// drawn into again as the states are restored. The open targets take no
// pooled DC, so the pool stays free for what a call needs for its length
// (an image drawn from its device bitmap here).
TEST_F(DriverTest, MoreOpenImageTargetsThanPooledDCs) {
  constexpr int kOpen = vwindowMSWPOOL_MAX + 2;
  vimage *source = image(1, 1, 32);
  vpixmapFill(&source->pixmap, 0x00FF00);
  vmatrixFixed place{0, vfixedONE, 0, 0, -vfixedONE, 0, vfixedONE};  // upright at the origin
  place.flags = vmatrixFixedClassify(&place);
  std::vector<vimage *> targets;
  drawInto(image(1, 1, 32));
  vwindowMSWPoolState pool = _vwindowMSWTestPoolState();
  for (int i = 0; i < kOpen; ++i) {
    ops()->gSave();
    targets.push_back(image(2, 1, 32));
    drawInto(targets.back());
    _vdrawSyncState(vdrawSYNC_IMAGE);
    driver()->drawImage(_vdrawEngine.driverData, source, &place);
    EXPECT_EQ(_vwindowMSWTestPoolState().inUse, pool.inUse) << "with " << i + 1 << " targets open";
  }
  for (int i = kOpen - 1; i >= 0; --i) {
    ops()->gRestore();
    setColour(0, 0, 255);
    fillRect(1, 0, 1, 1);
    if (i > 0) {
      EXPECT_EQ(values(targets[size_t(i) - 1]), (std::vector<uint32_t>{0x00FF00, 0x0000FF})) << i;
    }
  }
  vdrawUseNullDevice();
  EXPECT_EQ(values(targets.back()), (std::vector<uint32_t>{0x00FF00, 0}));
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, 0);
}

TEST_F(DriverTest, EveryDepthHoldsWhatWasDrawnAndKeepsWhatWasNot) {
  struct Case {
    const char *what;
    int depth;
    std::initializer_list<uint32_t> palette;
    int flags;
    uint32_t before;  // every pixel's value at first
    uint8_t r, g, b;  // drawn into one pixel
    uint32_t drawn;   // its value afterwards
  };
  const Case cases[] = {
      {"1 bit, black and white", 1, {}, 0, 1, 0, 0, 0, 0},
      {"1 bit, a mask: every colour sets", 1, {}, vdrawTargetMASK, 0, 255, 0, 0, 1},
      {"8 bits, the nearest palette colour", 8, {0x000000, 0xFF0000, 0xFF0000, 0x00FF00}, 0, 0, 250, 10, 0, 1},
      {"8 bits, an equal colour keeps its value", 8, {0x000000, 0xFF0000, 0xFF0000, 0x00FF00}, 0, 2, 0, 255, 0,
       3},
      {"24 bits, direct colours", 24, {}, 0, 0x112233, 0xAB, 0xCD, 0xEF, 0xABCDEF},
      {"32 bits, the top byte kept", 32, {}, 0, 0x7F112233, 0xAB, 0xCD, 0xEF, 0x7FABCDEF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(3, 2, c.depth, c.palette);
    vpixmapFill(&im->pixmap, c.before);
    drawInto(im, c.flags);
    setColour(c.r, c.g, c.b);
    fillRect(1, 0, 1, 1);
    vdrawUseNullDevice();
    EXPECT_EQ(values(im), (std::vector<uint32_t>{c.before, c.before, c.before, c.before, c.drawn, c.before}));
  }
}

TEST_F(DriverTest, AMaskTargetDeeperThanOneBitIsRefused) {
  vimage *im = image(3, 3, 8);
  int objects = platformTestGdiObjectCount();
  auto [cls, message] = raisedWithMessage([&] { vdrawUseImageDevice(im, vdrawTargetMASK); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "a mask target must be an image of depth 1");
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver) << "the state draws nowhere instead";
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
}

TEST_F(DriverTest, PlatformObjectsAreGivenBackAlsoWhenOneCannotBeMade) {
  vimage *im = image(8, 8, 32);
  vimage *mask = image(8, 8, 1);
  vpixmapFill(&mask->pixmap, 1);
  // The pooled DCs and the colour layer's objects exist from the first
  // target on, the brushes of the colours drawn in from their first use.
  drawInto(image(1, 1, 32));
  setColour(255, 255, 255);
  fillRect(0, 0, 1, 1);
  setColour(255, 0, 0);
  fillRect(0, 0, 1, 1);
  vdrawUseNullDevice();
  int objects = platformTestGdiObjectCount();

  // The image's device bitmap cannot be made, however often it is tried.
  platformTestFailNext("CreateDIBitmap", kAlways, ERROR_NOT_ENOUGH_MEMORY);
  auto [cls, message] = raisedWithMessage([&] { vdrawUseImageDevice(im, 0); });
  platformTestFailNext("CreateDIBitmap", 0, 0);
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "No Windows resources (DIBITMAP)");
  EXPECT_EQ(platformTestGdiObjectCount(), objects);

  drawInto(im);
  setColour(255, 255, 255);
  fillRect(0, 0, 8, 8);
  driver()->setClipMask(_vdrawEngine.driverData, mask, 0, 0);
  setColour(255, 0, 0);
  platformTestFailNext("CreateBitmap", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([] { fillPolygon({P(0, 0), P(8, 0), P(0, 8)}); }), &vexReturnNullClass);
  fillPolygon({P(0, 0), P(8, 0), P(0, 8)});
  vdrawUseNullDevice();
  EXPECT_EQ(platformTestGdiObjectCount(), objects + 1) << "only the image's device bitmap, which it keeps";
  EXPECT_EQ(value(im, 7, 7), 0xFFFFFFu) << "what was drawn before the failure is kept";
  EXPECT_EQ(value(im, 0, 0), 0xFF0000u) << "drawing goes on after it";
}

TEST_F(DriverTest, AnImageResizedWhileOpenIsDrawnAtItsNewSize) {
  // The second time, making the bitmap at the new size fails: the next
  // drawing makes it then, rather than reading the new size into the old,
  // smaller bitmap.
  for (bool failOnce : {false, true}) {
    SCOPED_TRACE(failOnce ? "making the new bitmap fails" : "");
    vimage *im = image(2, 2, 32);
    drawInto(im);
    setColour(255, 0, 0);
    fillRect(0, 0, 1, 1);
    vpixmapSetSize(&im->pixmap, 40, 30, vpixmapSIZE_START, 0);
    drawInto(im);  // the same target again: its bounds refreshed
    if (failOnce) {
      platformTestFailNext("CreateDIBitmap", kAlways, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(raised([] { fillRect(0, 0, 1, 1); }), &vexReturnNullClass);
      platformTestFailNext("CreateDIBitmap", 0, 0);
    }
    setColour(0, 0, 255);
    fillRect(39, 29, 1, 1);
    vdrawUseNullDevice();
    std::vector<uint32_t> got = values(im);
    EXPECT_EQ(got[39], 0x0000FFu) << "the top right corner";
    EXPECT_EQ(got[29 * 40], 0xFF0000u) << "the bottom left corner, drawn before the resize";
    EXPECT_EQ(std::count(got.begin(), got.end(), 0u), 40 * 30 - 2) << "nothing else";
  }
}

}  // namespace
}  // namespace drivertest
