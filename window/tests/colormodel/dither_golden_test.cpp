// Golden pictures per display mode: a photo-like picture and colour ramps
// dithered into display DIBs, made device bitmaps and blitted to a window,
// and the display's device colours as swatches (on the indexed displays
// the system palette, entry by entry).
#include <algorithm>

#include "platform/tests/gdi/golden.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/tests/colormodel/colormodel_test.h"
#include "window/tests/colormodel/golden_window.h"

namespace {

constexpr int kWidth = 344, kHeight = 272;

// A pixmap describing a DIB's rows (bottom row first, padded to 4 bytes,
// wide pixels in the DIB's byte order: blue, green, red).
vpixmap *dibLayout(const vwindowMSWDib *dib) {
  vpixmap *layout = vpixmapCreate(dib->header.biWidth, dib->header.biHeight, dib->header.biBitCount);
  vpixmapSetRowPad(layout, 32);
  vpixmapSetRowOrder(layout, 1);
  vpixmapSetByteOrder(layout, 1);
  return layout;
}

// Dithers packed pixels of `pixel(x, y)` into a display DIB and blits it to
// the window's DC at (x, y) as a device bitmap.
template <class Pixel>
void drawPacked(HDC dc, int x, int y, int width, int height, Pixel pixel) {
  vcolorMSWState &s = *_vcolorMSWGetState();
  colortest::Pixels source(width, height, 32);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) source.set(i, j, pixel(i, j));
  vwindowMSWDib *dib = _vwindowMSWNewDib(s.depth, width, height, nullptr);
  vpixmap *layout = dibLayout(dib);
  vpixmapRaster writer;
  _vpixmapInitRaster(&writer, layout, dib->bits);
  _vcolorMSWEnsureErrorBuffer(width);
  s.ditherPacked(&source.raster, &writer, width, height, nullptr);
  HBITMAP bitmap = _vwindowMSWDdbFromDib(dib, dc, 1);
  ASSERT_NE(bitmap, nullptr);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  vinstanceDestroy(&layout->object.instance);
  _vwindowMSWFreeDib(dib);
}

// The device colours as 8 x 8 swatches, 16 to a row, through a DIB of
// device values.
void drawSwatches(HDC dc, int x, int y) {
  vcolorMSWState &s = *_vcolorMSWGetState();
  int count = std::min(s.deviceCount, 256);
  int rows = (count + 15) / 16;
  vwindowMSWDib *dib = _vwindowMSWNewDib(s.depth, 16 * 8, rows * 8, nullptr);
  vpixmap *layout = dibLayout(dib);
  vpixmapRaster writer;
  _vpixmapInitRaster(&writer, layout, dib->bits);
  for (int i = 0; i < count; ++i) {
    uint32_t value = s.trueColor ? static_cast<uint32_t>(i) * 0x010101 : static_cast<uint32_t>(i);
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 8; ++dx) writer.ops.setAt(&writer, i % 16 * 8 + dx, i / 16 * 8 + dy, value);
  }
  HBITMAP bitmap = _vwindowMSWDdbFromDib(dib, dc, 1);
  ASSERT_NE(bitmap, nullptr);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, 16 * 8, rows * 8, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  vinstanceDestroy(&layout->object.instance);
  _vwindowMSWFreeDib(dib);
}

// A photo-like picture: gradients, a soft disc, a little deterministic
// grain.
uint32_t photo(int x, int y) {
  int r = x * 255 / 159, g = y * 255 / 119, b = 255 - (x + y) * 255 / 280;
  int dx = x - 105, dy = y - 50, d = dx * dx + dy * dy;
  if (d < 40 * 40) {
    int shade = 255 - d * 255 / (40 * 40);
    r = (r + 230 * shade / 255) / 2 + 40, g = (g + 180 * shade / 255) / 2, b = b / 3;
  }
  int grain = static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 28) - 8;
  auto c = [grain](int v) { return static_cast<uint32_t>(std::clamp(v + grain, 0, 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

class DitherGolden : public colortest::Test, public testing::WithParamInterface<colortest::DisplayMode> {};

TEST_P(DitherGolden, PhotoRampsAndDeviceColours) {
  display(GetParam().mode);
  vcolorMSWState &s = start();
  _vwindowMSWSetDisplayDepth(s.depth);
  colortest::GoldenWindow golden(kWidth, kHeight);
  ASSERT_NE(golden.window, nullptr);
  HDC dc = golden.dc;

  drawPacked(dc, 8, 8, 160, 120, photo);
  // Ramps: grey, red, green, blue, and a hue sweep at full saturation.
  auto ramp = [](uint32_t shift) { return [shift](int x, int) { return static_cast<uint32_t>(x * 255 / 159) << shift; }; };
  drawPacked(dc, 176, 8, 160, 16, [](int x, int) { return static_cast<uint32_t>(x * 255 / 159) * 0x010101u; });
  drawPacked(dc, 176, 32, 160, 16, ramp(16));
  drawPacked(dc, 176, 56, 160, 16, ramp(8));
  drawPacked(dc, 176, 80, 160, 16, ramp(0));
  drawPacked(dc, 176, 104, 160, 24, [](int x, int) {
    int h = x * 6 * 255 / 160, sector = h / 255, f = h % 255;
    uint32_t up = static_cast<uint32_t>(f), down = static_cast<uint32_t>(255 - f);
    uint32_t rgb[6][3] = {{255, up, 0}, {down, 255, 0}, {0, 255, up}, {0, down, 255}, {up, 0, 255}, {255, 0, down}};
    const uint32_t *c = rgb[std::min(sector, 5)];
    return c[0] << 16 | c[1] << 8 | c[2];
  });
  drawSwatches(dc, 8, 136);
  if (!HasFatalFailure()) expectGolden((std::string("dither_") + GetParam().name).c_str(), dc, golden.all);
}

INSTANTIATE_TEST_SUITE_P(Displays, DitherGolden, colortest::goldenDisplays(), colortest::displayName);

}  // namespace
