// A picture per display mode: a palette of 256 colours drawn entry by
// entry, and a ramp of plain colours, as each display shows them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/tests/gdi/golden.h"
#include "platform/testing.h"

namespace {

void fill(HDC dc, int x, int y, int w, int h, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, x, y, w, h, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(brush);
}

TEST(DisplaySwatches, PaletteAndRampPerMode) {
  const struct {
    PlatformDisplayMode mode;
    const char *golden;
  } modes[] = {{PLATFORM_DISPLAY_TRUE_COLOR, "swatches_true_color"},
               {PLATFORM_DISPLAY_PALETTE_8, "swatches_palette_8"},
               {PLATFORM_DISPLAY_FIXED_4, "swatches_fixed_4"},
               {PLATFORM_DISPLAY_MONO_1, "swatches_mono_1"}};
  // 216 entries of a 6 x 6 x 6 cube, then 40 greys, none collapsing.
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto *log = reinterpret_cast<LOGPALETTE *>(memory.data());
  log->palVersion = 0x300;
  log->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    BYTE r, g, b;
    if (i < 216) r = BYTE(i / 36 * 51), g = BYTE(i / 6 % 6 * 51), b = BYTE(i % 6 * 51);
    else r = g = b = BYTE((i - 216) * 255 / 39);
    log->palPalEntry[i] = PALETTEENTRY{r, g, b, PC_NOCOLLAPSE};
  }
  for (const auto &m : modes) {
    SCOPED_TRACE(m.golden);
    platformTestReset();
    ASSERT_TRUE(platformTestSetDisplay(m.mode));
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HPALETTE palette = CreatePalette(log);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    for (int i = 0; i < 256; ++i) fill(dc, i % 16 * 8, i / 16 * 8, 8, 8, PALETTEINDEX(i));
    // A hue ramp of plain colours below, and its inversion under it.
    for (int i = 0; i < 32; ++i) {
      int t = i * 255 / 31;
      fill(dc, i * 4, 128, 4, 8, RGB(255 - t, t, (t * 2) & 255));
    }
    BitBlt(dc, 0, 136, 128, 8, dc, 0, 128, NOTSRCCOPY);
    expectGolden(m.golden, dc, RECT{0, 0, 128, 144});
    SelectPalette(dc, old, FALSE);
    DeleteObject(palette);
    DeleteDC(dc);
  }
}

}  // namespace
