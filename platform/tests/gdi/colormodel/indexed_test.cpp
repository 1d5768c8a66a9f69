// Indexed surfaces: the screen and compatible bitmaps of each display mode
// hold device values, and raster operations work on them.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

const PlatformDisplayMode kModes[] = {PLATFORM_DISPLAY_TRUE_COLOR, PLATFORM_DISPLAY_PALETTE_8,
                                      PLATFORM_DISPLAY_FIXED_4, PLATFORM_DISPLAY_MONO_1};

// Fills the DC's (0, 0, 8, 8) with a colour under a raster operation.
void paint(HDC dc, COLORREF color, DWORD rop = PATCOPY) {
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ previous = SelectObject(dc, brush);
  PatBlt(dc, 0, 0, 8, 8, rop);
  SelectObject(dc, previous);
  DeleteObject(brush);
}

struct DisplayDc {
  HDC dc;
  explicit DisplayDc(PlatformDisplayMode mode) {
    platformTestReset();
    EXPECT_TRUE(platformTestSetDisplay(mode));
    dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  }
  ~DisplayDc() { DeleteDC(dc); }
};

TEST(IndexedSurface, ColoursAndRasterOperationsPerMode) {
  struct Case {
    const char *what;
    COLORREF first;  // painted with PATCOPY
    COLORREF second;
    DWORD rop;       // then the second under this
    COLORREF expected[4];  // true colour, palette, fixed, monochrome
  };
  const Case cases[] = {
      // The nearest colour: palette mode through the default palette (its
      // static colours), fixed colours the nearest of the 16.
      {"a plain colour", RGB(200, 10, 10), RGB(0, 0, 0), 0x00AA0029 /* D */,
       {RGB(200, 10, 10), RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 0)}},
      {"a light colour", RGB(250, 250, 235), RGB(0, 0, 0), 0x00AA0029,
       {RGB(250, 250, 235), RGB(255, 251, 240), RGB(255, 255, 255), RGB(255, 255, 255)}},
      // Red (palette 249, fixed 9) XOR blue (252, 12) is index 5 in both.
      {"XOR of two indices", RGB(255, 0, 0), RGB(0, 0, 255), PATINVERT,
       {RGB(255, 0, 255), RGB(128, 0, 128), RGB(128, 0, 128), RGB(0, 0, 0)}},
      {"XOR with white", RGB(255, 255, 255), RGB(255, 255, 255), PATINVERT,
       {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)}},
      // Inversion masked to the depth: ~249 & 255 = 6, ~9 & 15 = 6.
      {"inversion", RGB(255, 0, 0), RGB(0, 0, 0), DSTINVERT,
       {RGB(0, 255, 255), RGB(0, 128, 128), RGB(0, 128, 128), RGB(255, 255, 255)}},
      // Palette colours: entry 13 of the default palette.
      {"PALETTEINDEX", PALETTEINDEX(13), RGB(0, 0, 0), 0x00AA0029,
       {RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 0)}},
      {"PALETTERGB", PALETTERGB(190, 190, 190), RGB(0, 0, 0), 0x00AA0029,
       {RGB(192, 192, 192), RGB(192, 192, 192), RGB(192, 192, 192), RGB(255, 255, 255)}},
  };
  for (int m = 0; m < 4; ++m) {
    DisplayDc display(kModes[m]);
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << m << ": " << c.what);
      paint(display.dc, c.first);
      paint(display.dc, c.second, c.rop);
      EXPECT_EQ(platformTestGetPixel(display.dc, 1, 1), c.expected[m]);
      // A compatible bitmap is of the display's kind and draws the same.
      HDC memory = CreateCompatibleDC(display.dc);
      HBITMAP bitmap = CreateCompatibleBitmap(display.dc, 4, 4);
      HGDIOBJ old = SelectObject(memory, bitmap);
      paint(memory, c.first);
      paint(memory, c.second, c.rop);
      EXPECT_EQ(platformTestGetPixel(memory, 2, 2), c.expected[m]);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
    }
  }
}

TEST(IndexedSurface, BitmapsCarryTheDisplayDepthAndConvertToColour) {
  const int depth[] = {32, 8, 4, 1};
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(testing::Message() << "mode " << m);
    DisplayDc display(kModes[m]);
    HBITMAP bitmap = CreateCompatibleBitmap(display.dc, 5, 2);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, depth[m]);
    EXPECT_EQ(info.bmWidthBytes, ((5 * depth[m] + 15) / 16) * 2);
    HDC memory = CreateCompatibleDC(display.dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory, RGB(0, 255, 0));
    // Blitted into a 32-bit DIB section the device values become colours,
    // and back onto the screen they become device values again.
    BITMAPINFO dib{};
    dib.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(display.dc, &dib, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC sectionDc = CreateCompatibleDC(display.dc);
    HGDIOBJ oldSection = SelectObject(sectionDc, section);
    BitBlt(sectionDc, 0, 0, 5, 2, memory, 0, 0, SRCCOPY);
    COLORREF green = m == 3 ? RGB(0, 0, 0) : RGB(0, 255, 0);
    EXPECT_EQ(platformTestGetPixel(sectionDc, 4, 1), green);
    EXPECT_EQ(static_cast<uint32_t *>(bits)[0], m == 3 ? 0u : 0x00FF00u);
    static_cast<uint32_t *>(bits)[0] = 0xFFFFFF;  // bottom-left: white
    BitBlt(display.dc, 0, 0, 5, 2, sectionDc, 0, 0, SRCCOPY);
    EXPECT_EQ(platformTestGetPixel(display.dc, 0, 1), RGB(255, 255, 255));
    EXPECT_EQ(platformTestGetPixel(display.dc, 1, 1), green);
    SelectObject(sectionDc, oldSection);
    DeleteObject(section);
    DeleteDC(sectionDc);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
}

}  // namespace
