// Images of what windows show, on every display mode: a screen image reads
// the window at each use (never an earlier copy), a read image is the
// rectangle asked for (y up), and images of loaded bitmaps read their
// pixels from the bitmap on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "window/gdi/vimagemsw.h"
#include "window/native/vwindowmsw.h"
#include "window/raster/vimage.h"
#include "window/tests/native/native_test.h"

namespace {

using nativetest::hwndOf;
using nativetest::R;

struct Display {
  const char *name;
  PlatformDisplayMode mode;
  COLORREF first, second;  // two colours the display shows as they are
};

const Display kDisplays[] = {
    {"TrueColour", PLATFORM_DISPLAY_TRUE_COLOR, RGB(0x12, 0x34, 0x56), RGB(0xFE, 0xDC, 0xBA)},
    {"Palette8", PLATFORM_DISPLAY_PALETTE_8, RGB(255, 0, 0), RGB(0, 0, 255)},
    {"Fixed4", PLATFORM_DISPLAY_FIXED_4, RGB(255, 255, 0), RGB(0, 128, 128)},
    {"Mono1", PLATFORM_DISPLAY_MONO_1, RGB(255, 255, 255), RGB(0, 0, 0)},
};

// Fills a rectangle of a DC with a solid colour.
void fill(HDC dc, RECT area, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ previous = SelectObject(dc, brush);
  PatBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, PATCOPY);
  SelectObject(dc, previous);
  DeleteObject(brush);
}

void PrintTo(const Display &d, std::ostream *out) { *out << d.name; }

// A colour reference as the toolkit's 0x00RRGGBB.
uint32_t rgbOf(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

class ImageRead : public nativetest::NativeTest, public testing::WithParamInterface<Display> {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_TRUE(platformTestSetDisplay(GetParam().mode));
  }
  void TearDown() override {
    for (vimage *image : images) vwindowFreeImage(image);
    images.clear();
    NativeTest::TearDown();
  }
  vimage *keep(vimage *image) {
    images.push_back(image);
    return image;
  }
  // Paints a client rectangle (y down) of the window with a colour.
  static void paint(vwindow *window, RECT area, COLORREF colour) {
    HDC dc = GetDC(hwndOf(window));
    fill(dc, area, colour);
    ReleaseDC(hwndOf(window), dc);
  }
  // The colour (0x00RRGGBB) of an image's pixel (y up from the bottom).
  static uint32_t colourAt(vimage *image, int x, int y) {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    uint32_t value = raster.ops.getAt(&raster, x, y);
    vpixmapCloseRaster(&raster);
    if (image->imageFlags & vimageNO_PALETTE) {
      if (image->pixmap.depth == 1) return value ? 0xFFFFFF : 0;
      return value & 0xFFFFFF;
    }
    if (value >= image->palette->count) return 0xDEAD;  // beyond the palette: never expected here
    uint16_t r, g, b;
    vcolorGetRGB(&image->palette->colors[value], &r, &g, &b);
    return uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | (b >> 8);
  }
  std::vector<vimage *> images;
};

// Draw, read, draw something else, read again: the second read shows the
// second drawing, through the pixels and through a DIB alike.
TEST_P(ImageRead, ScreenImageReadsWhatTheWindowShowsNow) {
  const Display &d = GetParam();
  vwindow *window = opened(0, vwindowSTATE_FOCUSABLE, nullptr, R(50, 60, 40, 30));
  paint(window, RECT{0, 0, 40, 30}, d.first);
  vimage *screen = keep(vwindowCreateScreenImage(window));
  ASSERT_EQ(screen->pixmap.width, 40);
  ASSERT_EQ(screen->pixmap.height, 30);
  EXPECT_EQ(colourAt(screen, 3, 4), rgbOf(d.first));
  paint(window, RECT{0, 0, 40, 30}, d.second);
  EXPECT_EQ(colourAt(screen, 3, 4), rgbOf(d.second)) << "read again, not the earlier copy";
  vring *dib = vpixmapGetRepresentation(&screen->pixmap, &_vimageMSWDibKind.ring);
  vringUpdate(dib);
  EXPECT_FALSE(vringIsCurrent(dib)) << "what comes from the screen is read again at the next use";
  paint(window, RECT{0, 0, 40, 30}, d.first);
  EXPECT_EQ(colourAt(screen, 39, 29), rgbOf(d.first));
}

// The top strip of the client area in one colour, the rest in another: a
// rectangle at the top (y up) reads the strip, one at the bottom the rest,
// and image row 0 is the rectangle's bottom.
TEST_P(ImageRead, ReadImageIsTheRectangleAskedFor) {
  const Display &d = GetParam();
  vwindow *window = opened(0, vwindowSTATE_FOCUSABLE, nullptr, R(10, 10, 30, 20));
  paint(window, RECT{0, 0, 30, 20}, d.first);
  paint(window, RECT{0, 0, 30, 4}, d.second);
  vrect top = R(5, 16, 10, 4), across = R(0, 14, 30, 6);
  vimage *strip = keep(vwindowReadImage(window, &top));
  ASSERT_EQ(strip->pixmap.width, 10);
  ASSERT_EQ(strip->pixmap.height, 4);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(colourAt(strip, 9, y), rgbOf(d.second)) << y;
  vimage *edge = keep(vwindowReadImage(window, &across));
  EXPECT_EQ(colourAt(edge, 0, 0), rgbOf(d.first)) << "row 0 is the bottom";
  EXPECT_EQ(colourAt(edge, 0, 1), rgbOf(d.first));
  EXPECT_EQ(colourAt(edge, 29, 2), rgbOf(d.second));
  EXPECT_EQ(colourAt(edge, 29, 5), rgbOf(d.second));
}

INSTANTIATE_TEST_SUITE_P(Displays, ImageRead, testing::ValuesIn(kDisplays),
                         [](const testing::TestParamInfo<Display> &info) { return std::string(info.param.name); });

class ImageReadErrors : public nativetest::NativeTest {};

TEST_F(ImageReadErrors, WindowsNotOpenEmptyRectanglesAndRectanglesBeyondTheScreenAreRefused) {
  vwindow *closed = make(0);
  vrect rect = R(0, 0, 5, 5), empty = R(0, 0, 0, 5);
  EXPECT_EQ(raised([&] { vwindowCreateScreenImage(closed); }), &vexArgNotOpenClass);
  EXPECT_EQ(raised([&] { vwindowReadImage(closed, &rect); }), &vexArgNotOpenClass);
  vwindow *window = opened(0);
  EXPECT_EQ(raised([&] { vwindowReadImage(window, &empty); }), &vexArgClass);
  // The screen is 800 x 600.
  vrect screenWide = R(0, 0, 800, 1), wider = R(0, 0, 801, 1), taller = R(0, 0, 1, 601);
  vimage *read = nullptr;
  EXPECT_EQ(raised([&] { read = vwindowReadImage(window, &screenWide); }), nullptr);
  vwindowFreeImage(read);
  EXPECT_EQ(raised([&] { vwindowReadImage(window, &wider); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vwindowReadImage(window, &taller); }), &vexArgRangeClass);
}

// Reading the screen short of a bitmap raises "No Windows resources
// (BITMAP)"; the image stays bound to its window and reads it next time.
TEST_F(ImageReadErrors, ScreenImageShortOfABitmapRaisesAndReadsNextTime) {
  vwindow *window = opened(0, vwindowSTATE_FOCUSABLE, nullptr, R(0, 0, 8, 8));
  vimage *screen = vwindowCreateScreenImage(window);
  platformTestFailNext("CreateCompatibleBitmap", 3, ERROR_NOT_ENOUGH_MEMORY);
  const auto [cls, message] = raisedWithMessage([&] { vpixmapGetPixels(&screen->pixmap); });
  platformTestClearFaults();
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "No Windows resources (BITMAP)");
  vring *bound = vpixmapGetRepresentation(&screen->pixmap, &_vimageMSWDdbKind.ring);
  EXPECT_TRUE(vringIsCurrent(bound));
  EXPECT_EQ(bound->value, hwndOf(window));
  EXPECT_NE(vpixmapGetPixels(&screen->pixmap), nullptr);
  vwindowFreeImage(screen);
}

// Images of loaded bitmaps: a 1-bit system bitmap reads black and white, a
// bitmap of the display's depth its colours; sizes outside 1..32767 and
// handles that are no bitmap give none.
class BitmapImage : public nativetest::NativeTest {
 protected:
  void TearDown() override {
    for (vimage *image : images) vwindowFreeImage(image);
    NativeTest::TearDown();
  }
  std::vector<vimage *> images;
};

TEST_F(BitmapImage, OneBitSystemBitmapReadsBlackAndWhite) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
  // 3 x 2, rows of 16-bit words, top row first: 101 / 010.
  const uint16_t rows[2] = {0x00A0, 0x0040};
  platformTestSetSystemBitmap(32754, 3, 2, 1, rows);
  vimage *image = _vwindowMSWLoadBitmapImage(nullptr, MAKEINTRESOURCEA(32754));
  ASSERT_NE(image, nullptr);
  images.push_back(image);
  EXPECT_EQ(image->pixmap.depth, 1);
  EXPECT_TRUE(image->imageFlags & vimageNO_PALETTE);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  std::string seen;
  for (int y = 1; y >= 0; --y)
    for (int x = 0; x < 3; ++x) seen += raster.ops.getAt(&raster, x, y) ? '1' : '0';
  vpixmapCloseRaster(&raster);
  EXPECT_EQ(seen, "101010");
}

TEST_F(BitmapImage, DisplayBitmapKeepsItsColours) {
  vwindowStartup();
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 3);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  fill(memory, RECT{0, 0, 4, 3}, RGB(0x10, 0x20, 0xF0));
  fill(memory, RECT{0, 0, 1, 1}, RGB(0xF0, 0x20, 0x10));
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  vimage *image = _vwindowMSWImageFromBitmap(bitmap);
  ASSERT_NE(image, nullptr);
  images.push_back(image);
  EXPECT_EQ(image->pixmap.depth, 24);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  EXPECT_EQ(raster.ops.getAt(&raster, 0, 2) & 0xFFFFFF, 0xF02010u) << "top left";
  EXPECT_EQ(raster.ops.getAt(&raster, 3, 0) & 0xFFFFFF, 0x1020F0u);
  vpixmapCloseRaster(&raster);
}

// A side of 32767 is the last one taken, 32768 the first one refused.
TEST_F(BitmapImage, SidesBeyond32767GiveNoImage) {
  vwindowStartup();
  struct Case {
    int width, height;
    bool image;
  } cases[] = {{32767, 1, true}, {32768, 1, false}, {1, 32767, true}, {1, 32768, false}};
  for (const Case &c : cases) {
    HBITMAP bitmap = CreateBitmap(c.width, c.height, 1, 1, nullptr);
    ASSERT_NE(bitmap, nullptr) << c.width << " x " << c.height;
    vimage *image = _vwindowMSWImageFromBitmap(bitmap);
    EXPECT_EQ(image != nullptr, c.image) << c.width << " x " << c.height;
    if (image) {
      EXPECT_EQ(image->pixmap.width, c.width);
      EXPECT_EQ(image->pixmap.height, c.height);
      vwindowFreeImage(image);
    }
    DeleteObject(bitmap);
  }
}

TEST_F(BitmapImage, NoBitmapNoImage) {
  vwindowStartup();
  EXPECT_EQ(_vwindowMSWImageFromBitmap(nullptr), nullptr);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(_vwindowMSWImageFromBitmap(reinterpret_cast<HBITMAP>(brush)), nullptr);
  DeleteObject(brush);
  EXPECT_EQ(_vwindowMSWLoadBitmapImage(nullptr, MAKEINTRESOURCEA(32700)), nullptr) << "none registered";
}

}  // namespace
