// Toolkit cursors and icon images shown natively: the planes and hot spots
// the platform gets (padded at the top-left corner, clamped hot spots, with
// and without masks, both creation roads), handles shared between the two
// kinds and destroyed once, and the cursor a window shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/tests/gdi/golden.h"
#include "platform/windows/windows_testing.h"
#include "window/color/vcolor.h"
#include "window/native/vwindowmswcursor.h"
#include "window/raster/vcursor.h"
#include "window/tests/native/native_test.h"

namespace {

using nativetest::hwndOf;
using nativetest::pump;
using nativetest::R;


void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

// Sets every pixel of an image (raster coordinates) to f(x, y).
template <class F>
void paint(vimage *image, F f) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  for (int y = 0; y < image->pixmap.height; ++y)
    for (int x = 0; x < image->pixmap.width; ++x) raster.ops.setAt(&raster, x, y, f(x, y));
  vpixmapCloseRaster(&raster);
  vpixmapChanged(&image->pixmap);
}

// A cursor of the size with a picture that shows its orientation: 1-bit
// (white 0, black 1: a frame on two sides and a diagonal) or 16 colours
// (blocks of 4 x 4), with a mask (a triangle at one corner) when asked.
vcursor *makeCursor(int size, bool colour, bool masked) {
  vcursor *cursor = vcursorCreate(size, size, colour ? 16 : 2);
  vcolorPalette *palette = vimageGetPalette(&cursor->image);
  for (int i = 0; i < palette->count; ++i) {
    uint16_t level = static_cast<uint16_t>(colour ? i * 4369 : (i ? 0 : 65535));
    vcolorSetRGB(&palette->colors[i], level, colour ? static_cast<uint16_t>(65535 - level) : level,
                 colour ? static_cast<uint16_t>((i & 1) * 65535) : level);
  }
  if (colour) paint(&cursor->image, [](int x, int y) { return uint32_t((x / 4 + y / 4 * 4) % 16); });
  else paint(&cursor->image, [](int x, int y) { return uint32_t(x == 0 || y == 1 || x == y); });
  if (masked) {
    vimage *mask = vimageCreate(size, size, 2);
    paint(mask, [size](int x, int y) { return uint32_t(x + y < size + 2); });
    vimageSetMaskOwned(&cursor->image, mask);
  }
  return cursor;
}

class Cursors : public nativetest::NativeTest {
 protected:
  void TearDown() override {
    for (vcursor *cursor : cursors) destroyImage(&cursor->image);
    cursors.clear();
    NativeTest::TearDown();
  }
  vcursor *keep(vcursor *cursor) {
    cursors.push_back(cursor);
    return cursor;
  }
  std::vector<vcursor *> cursors;
};

// A handle's plane compared with its golden picture.
void expectPlane(HANDLE handle, PlatformTestIconPlane plane, const std::string &name) {
  std::string path = name + ".actual.png";
  ASSERT_TRUE(platformTestWriteIconPlanePng(handle, plane, path.c_str()));
  expectGoldenFile(name.c_str(), path);
}

TEST_F(Cursors, GoldenPlanesAndHotSpotsOfCursorsAndIcons) {
  struct Case {
    const char *golden;  // the planes' golden pictures; the same for both roads
    int size;
    bool colour, masked, icon;
    int hotX, hotY;
    POINT expected;  // the platform's hot spot
    bool failIndirect = false;
  } cases[] = {
      {"cursor_mono_mask", 16, false, true, false, 3, 12, {3, 3}},
      {"cursor_mono_mask", 16, false, true, false, 3, 12, {3, 3}, true},
      {"cursor_mono", 16, false, false, false, 40, -30, {31, 31}},
      {"cursor_mono", 16, false, false, false, 40, -30, {31, 31}, true},
      {"cursor_mono", 16, false, false, false, -5, 16, {0, 0}},
      {"cursor_mono_32", 32, false, false, false, 31, 0, {31, 31}},
      {"cursor_colour_mask", 16, true, true, false, 0, 15, {0, 0}},
      {"cursor_colour", 16, true, false, false, 15, 1, {15, 14}},
      {"icon_mono_mask", 16, false, true, true, 3, 12, {16, 16}},
      {"icon_mono", 16, false, false, true, 3, 12, {16, 16}},
      {"icon_colour_mask", 16, true, true, true, 3, 12, {16, 16}},
      {"icon_colour", 16, true, false, true, 3, 12, {16, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.golden) + (c.failIndirect ? " through CreateCursor" : ""));
    vcursor *cursor = keep(makeCursor(c.size, c.colour, c.masked));
    vcursorSetHotSpot(cursor, c.hotX, c.hotY);
    if (c.failIndirect) platformTestFailNext("CreateIconIndirect", 1, ERROR_NOT_ENOUGH_MEMORY);
    HANDLE handle = c.icon ? static_cast<HANDLE>(_vwindowMSWIconHandle(&cursor->image))
                           : static_cast<HANDLE>(_vwindowMSWCursorHandle(cursor));
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(platformTestFaultPending("CreateIconIndirect"));
    PlatformTestIcon picture;
    ASSERT_TRUE(platformTestIconPicture(handle, &picture));
    EXPECT_EQ(picture.icon, c.icon);
    EXPECT_EQ(picture.hotSpot.x, c.expected.x);
    EXPECT_EQ(picture.hotSpot.y, c.expected.y);
    expectPlane(handle, PLATFORM_ICON_AND, std::string(c.golden) + "_and");
    expectPlane(handle, PLATFORM_ICON_XOR, std::string(c.golden) + "_xor");
  }
}

TEST_F(Cursors, AHandleTakenOverFromTheOtherKindIsSharedAndDestroyedOnce) {
  for (bool cursorFirst : {true, false}) {
    SCOPED_TRACE(cursorFirst ? "icon from the cursor" : "cursor from the icon");
    vcursor *cursor = makeCursor(16, false, true);
    HANDLE first = cursorFirst ? static_cast<HANDLE>(_vwindowMSWCursorHandle(cursor))
                               : static_cast<HANDLE>(_vwindowMSWIconHandle(&cursor->image));
    HANDLE second = cursorFirst ? static_cast<HANDLE>(_vwindowMSWIconHandle(&cursor->image))
                                : static_cast<HANDLE>(_vwindowMSWCursorHandle(cursor));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(platformTestLiveCursorCount() + platformTestLiveIconCount(), 1);
    SetLastError(0);
    destroyImage(&cursor->image);
    EXPECT_EQ(GetLastError(), 0u) << "no destroy call failed";
    EXPECT_EQ(platformTestLiveCursorCount(), 0);
    EXPECT_EQ(platformTestLiveIconCount(), 0);
  }
  // A change of the pixels makes a new handle and destroys the old one.
  vcursor *cursor = keep(makeCursor(16, false, false));
  HCURSOR before = _vwindowMSWCursorHandle(cursor);
  paint(&cursor->image, [](int x, int) { return uint32_t(x & 1); });
  HCURSOR after = _vwindowMSWCursorHandle(cursor);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(platformTestLiveCursorCount(), 1);
}

// Rows padded to single bits can be loaded, but no raster reads them, so
// the padded copy the platform needs cannot be made: the creation fails as
// a refused one does, with no raise and nothing left behind.
TEST_F(Cursors, PixelsNoRasterReadsMakeNoHandleAndRaiseNothing) {
  for (int size : {16, 32}) {
    SCOPED_TRACE(size);
    vcursor *cursor = keep(makeCursor(size, false, false));
    vpixmapSetRowPad(&cursor->image.pixmap, 1);
    EXPECT_EQ(_vwindowMSWCursorHandle(cursor), nullptr);
    EXPECT_EQ(_vwindowMSWIconHandle(&cursor->image), nullptr);
    EXPECT_EQ(platformTestLiveCursorCount() + platformTestLiveIconCount(), 0);
  }
}

TEST_F(Cursors, AWindowShowsItsCursorOrTheBlockCursorAndFallsBackWhenNoneCanBeMade) {
  vwindow *window = opened(vwindowSTYLE_CAPTION, vwindowSTATE_FOCUSABLE, nullptr, R(100, 100, 200, 150));
  vcursor *own = keep(makeCursor(16, false, true));
  vcursorSetHotSpot(own, 3, 12);
  vcursor *block = keep(makeCursor(16, true, false));
  vapplicationSetBlockCursor(vapplicationGetCurrent(), block);
  vwindowSetCursor(window, own);
  RECT client;
  GetClientRect(hwndOf(window), &client);
  POINT inside{40, 30};
  ClientToScreen(hwndOf(window), &inside);
  platformTestMouseMove(inside.x, inside.y);
  pump();
  EXPECT_EQ(GetCursor(), _vwindowMSWCursorHandle(own));
  platformTestSetCursorOverlay(true);
  RECT area{inside.x - 20, inside.y - 20, inside.x + 20, inside.y + 20};
  ASSERT_TRUE(platformTestWriteScreenPng(&area, "shown.actual.png"));
  platformTestSetCursorOverlay(false);
  expectGoldenFile("window_cursor_shown", "shown.actual.png");
  vwindowBlock(window);
  EXPECT_EQ(GetCursor(), _vwindowMSWCursorHandle(block));
  vwindowUnblock(window);
  EXPECT_EQ(GetCursor(), _vwindowMSWCursorHandle(own));
  vapplicationSetBlockCursor(vapplicationGetCurrent(), nullptr);

  // Cursors the platform cannot make: the arrow, or the wait cursor while
  // blocked.
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked" : "not blocked");
    vcursor *failing = keep(makeCursor(16, false, false));
    platformTestFailNext("CreateIconIndirect", 1, ERROR_NOT_ENOUGH_MEMORY);
    platformTestFailNext("CreateCursor", 1, ERROR_NOT_ENOUGH_MEMORY);
    if (blocked) {
      vapplicationSetBlockCursor(vapplicationGetCurrent(), failing);
      vwindowBlock(window);
    } else {
      vwindowSetCursor(window, failing);
    }
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, blocked ? IDC_WAIT : IDC_ARROW));
    if (blocked) vwindowUnblock(window);
    platformTestClearFaults();
  }
  vapplicationSetBlockCursor(vapplicationGetCurrent(), nullptr);
  vwindowSetCursor(window, nullptr);
}

}  // namespace
