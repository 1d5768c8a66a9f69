// Windows and callers' DCs as targets of the native driver: the caller's
// DC road on a memory DC, printers refused until printing draws, the
// look's focus frames, what closing gives back before and after the
// driver's shut-down, and transfer mode 16 against the application's
// highlight background.
#include <array>
#include <cstring>

#include "window/app/vapp.h"
#include "window/app/vwindowhooks.h"
#include "window/color/vcolorscheme.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/gdi/vwindowgdi.h"
#include "window/tests/nativedraw/window_card_test.h"

namespace windowcard {
namespace {


// A memory DC holding a display-compatible bitmap, given to the driver as
// a caller's DC, freed with the test.
struct CallerDc {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
  std::array<uintptr_t, vdrawMSWCallerDC_WORDS> record{};
  CallerDc(int width, int height) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    previous = SelectObject(dc, bitmap);
    record[vdrawMSWCallerDC_DC] = reinterpret_cast<uintptr_t>(dc);
    record[vdrawMSWCallerDC_WIDTH] = uintptr_t(width);
    record[vdrawMSWCallerDC_HEIGHT] = uintptr_t(height);
  }
  ~CallerDc() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void drawOn() { vdrawSetDevice(vdrawMSWTargetCALLER_DC, record.data(), nullptr, &vdrawDefaultOps, &vdrawMSWDriver); }
};

TEST_F(WindowCardTest, TheCardOnACallersMemoryDcEqualsTheCardInAnImage) {
  CallerDc caller(kCardWidth, kCardHeight);
  SetTextColor(caller.dc, RGB(10, 20, 30));
  SetBkColor(caller.dc, RGB(40, 50, 60));
  SetBkMode(caller.dc, OPAQUE);
  caller.drawOn();
  EXPECT_EQ(GetTextColor(caller.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(caller.dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(caller.dc), TRANSPARENT);
  EXPECT_EQ(GetStretchBltMode(caller.dc), COLORONCOLOR);
  const vrect *bounds = vdrawCurrentDriver->getDeviceBounds(_vdrawEngine.driverData);
  EXPECT_EQ(drivertest::text(*bounds), "(0,0,240,300)") << "the size from the caller's record";
  drawCard();
  vdrawUseNullDevice();
  platform::gdi::Picture onCaller = dcPicture(caller.dc, 0, 0, kCardWidth, kCardHeight);
  vimage *im = image(kCardWidth, kCardHeight);
  drawInto(im);
  drawCard();
  vdrawUseNullDevice();
  EXPECT_EQ(firstDifference(onCaller, ImagePixels::picture(im)), "");
  EXPECT_EQ(GetObjectType(caller.dc), OBJ_MEMDC) << "the caller's DC stays the caller's";
  EXPECT_EQ(GetCurrentObject(caller.dc, OBJ_BITMAP), caller.bitmap);
}

TEST_F(WindowCardTest, APrinterTargetWithoutAPrinterDcDrawsNothingAndLeavesNothing) {
  // A job without a printer DC (its document is refused before any page):
  // no bounds, every call lands nowhere, every object made goes at close.
  vwindow *w = window(20, 20);
  vdrawMSWSetPrinterDcHook(nullptr);
  int objects = platformTestGdiObjectCount();
  vdrawSetDevice(vdrawMSWTargetPRINTER, w, nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawMSWDriver);
  const vrect *bounds = vdrawCurrentDriver->getDeviceBounds(_vdrawEngine.driverData);
  EXPECT_EQ(bounds->width, 0);
  EXPECT_EQ(bounds->height, 0);
  const vrect r{0, 0, 10, 10};
  vdrawCurrentPathOps->rectFill(&r, 1);
  vdrawCurrentPathOps->rectStroke(&r, 1);
  vdrawUseNullDevice();
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
}

int focusFrameOn() { return 1; }
int focusFrameOff() { return 0; }

TEST_F(WindowCardTest, TheLooksFocusFrameFlagDrawsFocusFramesInPlaceOfOutlines) {
  // Each road onto a grey ground, a red outline of (2, 3, 9, 6): the frame
  // the platform's DrawFocusRect draws there with black text and white
  // background, or the outline.
  struct Case {
    const char *name;
    int (*hook)(void);
    bool frame;
  };
  const Case cases[] = {{"no hook", nullptr, false}, {"hook off", focusFrameOff, false}, {"hook on", focusFrameOn, true}};
  const int width = 16, height = 12;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The expected pixels drawn by the platform itself.
    CallerDc expected(width, height);
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ held = SelectObject(expected.dc, grey);
    PatBlt(expected.dc, 0, 0, width, height, PATCOPY);
    SelectObject(expected.dc, held);
    DeleteObject(grey);
    SetTextColor(expected.dc, RGB(0, 0, 0));
    SetBkColor(expected.dc, RGB(255, 255, 255));
    RECT frame{2, 3, 2 + 9 + 1, 3 + 6 + 1};
    if (c.frame) {
      DrawFocusRect(expected.dc, &frame);
    } else {
      HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
      HGDIOBJ pen = SelectObject(expected.dc, red), brush = SelectObject(expected.dc, GetStockObject(NULL_BRUSH));
      Rectangle(expected.dc, frame.left, frame.top, frame.right, frame.bottom);
      SelectObject(expected.dc, pen);
      SelectObject(expected.dc, brush);
      DeleteObject(red);
    }
    vdrawMSWSetFocusFrameHook(c.hook);
    vimage *im = image(width, height);
    drawInto(im);
    setColour(0x808080);
    vrect ground = R(0, 0, width, height);
    path()->rectFill(&ground, 1);
    setColour(0xFF0000);
    vrect outline = R(2, 3, 9, 6);  // device space: the driver's slot
    _vdrawSyncState(vdrawSYNC_STROKE);
    vdrawCurrentDriver->strokeRects(_vdrawEngine.driverData, &outline, 1);
    vdrawUseNullDevice();
    vdrawMSWSetFocusFrameHook(nullptr);
    EXPECT_EQ(firstDifference(ImagePixels::picture(im), dcPicture(expected.dc, 0, 0, width, height)), "");
  }
}

TEST_F(WindowCardTest, ClosingAWindowTargetAfterShutDownFreesTheDriversObjectsAndKeepsTheDc) {
  // A wide pen (the driver's own) and a clip region made on a window
  // target, then closed before or after the driver's shut-down.
  for (bool shutDown : {false, true}) {
    SCOPED_TRACE(shutDown ? "after shut-down" : "before shut-down");
    vwindow *w = window(40, 30);
    vwindowMSWRecord *record = nativetest::recordOf(w);
    vdrawUseNullDevice();
    int objects = platformTestGdiObjectCount();
    alignas(std::max_align_t) unsigned char data[sizeof(vdrawmsw::Data)];
    vdrawMSWDriver.openTarget(data, w, 0);
    auto *d = vdrawmsw::dataOf(data);
    EXPECT_EQ(d->dcUse, 3u);
    EXPECT_TRUE(record->flags & vwindowMSW_DC0_TAKEN);
    EXPECT_EQ(record->dcOwners[0], reinterpret_cast<uintptr_t>(&d->dcUse)) << "the DC-use word owns the DC";
    d->penWidth = 5;  // a wide pen: the driver's own
    d->pen.reset();
    d->stateBits = uint16_t((d->stateBits | vdrawmsw::vdrawMSWStatePEN) & ~vdrawmsw::vdrawMSWStateTHIN_PEN);
    vdrawPoint line[2] = {{2, 2}, {30, 20}};
    vdrawMSWDriver.strokePolylines(data, line, 2);
    vrect clips[2] = {R(0, 0, 10, 10), R(20, 10, 10, 10)};
    vdrawMSWDriver.setClipRects(data, clips, 2);
    EXPECT_GT(platformTestGdiObjectCount(), objects);
    if (shutDown) vdrawmsw::_vdrawMSWShutdown();
    vdrawMSWDriver.closeTarget(data);
    EXPECT_EQ(platformTestGdiObjectCount(), objects) << "the pen and the region are deleted";
    EXPECT_EQ(bool(record->flags & vwindowMSW_DC0_TAKEN), shutDown) << "the DC is given back only before";
    EXPECT_EQ(record->dcOwners[0], 0u) << "the word is no longer the DC's owner, also after shut-down";
    if (shutDown) record->flags &= ~vwindowMSW_DC0_TAKEN;  // the window's own, for its destruction
    // The target's memory is the caller's again: the window's destruction
    // leaves it as it finds it.
    std::memset(data, 0x5A, sizeof data);
    forget(w);
    vwindowDestroy(w);
    for (unsigned char byte : data) ASSERT_EQ(byte, 0x5A);
  }
}

TEST_F(WindowCardTest, Mode16ExclusiveOrsWithTheApplicationsHighlightBackground) {
  vcolorShared *hilite = vapplicationDetermineColor(vapplicationGetCurrent(), vcolorSchemeBACKGROUND_HILITE);
  ASSERT_NE(hilite, nullptr);
  uint16_t r, g, b;
  vcolorGetRGB(&hilite->color, &r, &g, &b);
  uint32_t hiliteRgb = uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
  vwindow *w = window(8, 4);
  drawOn(w);
  setColour(0x000000);
  vrect all = R(0, 0, 8, 4);
  path()->rectFill(&all, 1);
  setColour(0x123456);
  ops()->setTransferMode(vdrawMODE_XOR_HILITE);
  path()->rectFill(&all, 1);
  vdrawUseNullDevice();
  EXPECT_EQ(screenPicture(w).at(3, 2), 0x123456u ^ hiliteRgb);
}

}  // namespace
}  // namespace windowcard

namespace windowcard {
namespace {

// The driver reaches the engine only through the window class's start-up
// hooks: installed before the native window system or after it, the class's
// start registers it as the image driver, and windows draw through it.
class Registration : public nativetest::NativeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Registration, TheWindowClassStartRegistersTheDriverAndWindowsDrawThroughIt) {
  bool beforeNative = GetParam();
  _vwindowResetHooks();
  if (beforeNative) vdrawMSWInstallHooks();
  vwindowMSWInstall();
  if (!beforeNative) vdrawMSWInstallHooks();
  vimage *im = vimageCreate(4, 4, 2);
  vpixmapSetDepth(&im->pixmap, 32);
  vwindowGetClass();
  vdrawUseImageDevice(im, 0);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawMSWDriver);
  EXPECT_EQ(vdrawmsw::dataOf(_vdrawEngine.driverData)->targetFlags, vdrawTargetIMAGE);
  vdrawUseNullDevice();
  vwindow *w = opened(vwindowSTYLE_DEFAULT);
  veventProcessPending(0, 0);
  vwindowDrawBegin(w, 0);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawMSWDriver);
  EXPECT_EQ(vdrawmsw::dataOf(_vdrawEngine.driverData)->targetObject, w);
  vdrawUseNullDevice();
  vinstanceDestroy(&im->pixmap.object.instance);
}

INSTANTIATE_TEST_SUITE_P(Order, Registration, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
  return std::string(info.param ? "DriverFirst" : "NativeFirst");
});

TEST_F(Registration, InstalledAfterTheClassIsBuiltTheDriverIsRegisteredAtOnce) {
  vwindowGetClass();
  vimage *im = vimageCreate(4, 4, 2);
  EXPECT_EQ(raisedWithMessage([&] { vdrawUseImageDevice(im, 0); }).first, &vexModuleStartupClass)
      << "no image driver yet";
  vdrawMSWInstallHooks();
  vdrawUseImageDevice(im, 0);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawMSWDriver);
  vdrawUseNullDevice();
  vinstanceDestroy(&im->pixmap.object.instance);
}

}  // namespace
}  // namespace windowcard

namespace windowcard {
namespace {

// A thin solid pen and a brush of a plain colour are the colour's native
// members: drawing in it again makes no graphics object, and a member is
// held (its counter raised) while the driver uses it, until the colour
// changes or the target closes. Wide or dashed pens,
// and colours combined by exclusive or, are the driver's own.
TEST_F(WindowCardTest, ThinPensAndBrushesOfPlainColoursAreTheColoursOwnMembers) {
  struct Case {
    const char *what;
    double width;
    int dashes;
    int mode;
    bool memberPen, memberBrush;
  };
  const float dash[2] = {3, 2};
  const Case cases[] = {
      {"thin solid", 1, 0, vdrawMODE_COPY, true, true},
      {"wide", 4, 0, vdrawMODE_COPY, false, true},
      {"dashed", 1, 2, vdrawMODE_COPY, false, true},
      {"exclusive or with the background", 1, 0, vdrawMODE_XOR_BACKGROUND, false, false},
  };
  vcolorShared *red = colour(0xC00000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(16, 16);
    drawInto(im);
    vdrawCurrentOps->setColor(red);
    ops()->setLineWidth(c.width);
    ops()->setDash(c.dashes, c.dashes ? dash : nullptr, 0);
    ops()->setTransferMode(c.mode);
    auto draw = [] {
      vrect square = R(2, 2, 8, 8);
      path()->rectFill(&square, 1);
      path()->newPath();
      path()->moveToFloat(1, 12);
      path()->lineToFloat(14, 12);
      path()->stroke();
    };
    draw();
    platformTestLogGdiCalls(true);
    draw();
    int made = 0;
    for (const PlatformTestGdiCall &call : platformTestTakeGdiCalls())
      if (call.name.rfind("Create", 0) == 0 || call.name == "ExtCreatePen") ++made;
    platformTestLogGdiCalls(false);
    EXPECT_EQ(made, 0) << "drawing again makes nothing";
    HDC dc = vdrawmsw::dataOf(_vdrawEngine.driverData)->dc.get();
    vring *pen = vringFind(red->ring, &_vcolorMSWPenKind.ring);
    vring *brush = vringFind(red->ring, &_vcolorMSWBrushKind.ring);
    EXPECT_EQ(pen && GetCurrentObject(dc, OBJ_PEN) == _vwindowMSWCachedHandle(pen), c.memberPen);
    if (pen) {
      EXPECT_EQ(pen->counter, c.memberPen ? 1 : 0) << "held while selected";
    }
    if (c.memberBrush) {
      ASSERT_NE(brush, nullptr);
      EXPECT_EQ(brush->counter, 1) << "held until the colour changes, also while the pen is drawn with";
    }
    vdrawUseNullDevice();
    if (pen) {
      EXPECT_EQ(pen->counter, 0) << "let go at close";
    }
    if (brush) {
      EXPECT_EQ(brush->counter, 0) << "let go at close";
    }
  }
  vcolorRelease(red);
}

TEST_F(WindowCardTest, AWindowDestroyedWhileItsTargetIsOpenIsGivenNothingBackAtClose) {
  vwindow *w = window(20, 20);
  vdrawUseNullDevice();
  int objects = platformTestGdiObjectCount();
  alignas(std::max_align_t) unsigned char data[sizeof(vdrawmsw::Data)];
  vdrawMSWDriver.openTarget(data, w, 0);
  vdrawmsw::Data *d = vdrawmsw::dataOf(data);
  d->penWidth = 3;  // a pen of the driver's own
  d->stateBits = uint16_t((d->stateBits | vdrawmsw::vdrawMSWStatePEN) & ~vdrawmsw::vdrawMSWStateTHIN_PEN);
  vdrawPoint line[2] = {{2, 2}, {15, 12}};
  vdrawMSWDriver.strokePolylines(data, line, 2);
  HPEN pen = vdrawmsw::dataOf(data)->pen.get();
  ASSERT_NE(pen, nullptr);
  forget(w);
  vwindowDestroy(w);
  EXPECT_EQ(raised([&] { vdrawMSWDriver.closeTarget(data); }), nullptr);
  EXPECT_EQ(GetObjectType(pen), 0u) << "the driver's pen is deleted all the same";
  EXPECT_LE(platformTestGdiObjectCount(), objects);
}

}  // namespace
}  // namespace windowcard
