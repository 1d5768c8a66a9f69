// The raster card: one picture drawing blits, brushes, patterns, raster
// operations, stretching, masks, regions and clipping, compared exactly
// with its golden picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/golden.h"

namespace {

constexpr int kWidth = 256, kHeight = 192;

// A small monochrome bitmap of a letter-like shape, rows from the top.
HBITMAP monoShape() {
  const uint8_t rows[16] = {0x3C, 0, 0x66, 0, 0xC3, 0, 0xC3, 0, 0xFF, 0, 0xC3, 0, 0xC3, 0, 0x00, 0};
  return CreateBitmap(8, 8, 1, 1, rows);
}

void drawCard(HDC dc) {
  // Background: a 4 x 4 colour DIB stretched over the card.
  struct {
    BITMAPINFOHEADER header;
  } info{{sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0}};
  uint32_t ramp[16];
  for (int i = 0; i < 16; ++i) ramp[i] = uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | 0x60;
  StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, 4, 4, ramp, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS,
                SRCCOPY);

  // Row 1: the six hatches, opaque then transparent, with a brush origin.
  SetBkColor(dc, RGB(255, 255, 224));
  for (int hatch = HS_HORIZONTAL; hatch <= HS_DIAGCROSS; ++hatch) {
    HBRUSH brush = CreateHatchBrush(hatch, RGB(128, 0, 0));
    HGDIOBJ old = SelectObject(dc, brush);
    SetBkMode(dc, OPAQUE);
    PatBlt(dc, 4 + hatch * 20, 4, 18, 18, PATCOPY);
    SetBkMode(dc, TRANSPARENT);
    SetBrushOrgEx(dc, 3, 1, nullptr);
    PatBlt(dc, 128 + hatch * 20, 4, 18, 18, PATCOPY);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    SelectObject(dc, old);
    DeleteObject(brush);
  }
  SetBkMode(dc, OPAQUE);

  // Row 2: sixteen raster operations of a monochrome source (0 blue, 1
  // yellow through the DC colours) and a pattern over stripes.
  HDC source = CreateCompatibleDC(dc);
  HBITMAP shape = monoShape();
  HGDIOBJ oldShape = SelectObject(source, shape);
  HBITMAP tile = monoShape();
  HBRUSH pattern = CreatePatternBrush(tile);
  DeleteObject(tile);  // the brush keeps its copy
  const DWORD rops[16] = {SRCCOPY,   SRCPAINT,  SRCAND,   SRCINVERT, SRCERASE,  NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
                          MERGEPAINT, PATCOPY,  PATPAINT, PATINVERT, DSTINVERT, BLACKNESS,  WHITENESS,   0x00B8074A};
  for (int i = 0; i < 16; ++i) {
    int x = 4 + i * 15, y = 28;
    HBRUSH stripes = CreateHatchBrush(HS_VERTICAL, RGB(0, 128, 0));
    HGDIOBJ old = SelectObject(dc, stripes);
    PatBlt(dc, x, y, 14, 24, PATCOPY);
    SelectObject(dc, pattern);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, RGB(255, 255, 0));
    StretchBlt(dc, x, y, 14, 24, source, 0, 0, 8, 8, rops[i]);
    SelectObject(dc, old);
    DeleteObject(stripes);
  }
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));

  // Row 3: enlargement and mirroring of a colour bitmap.
  HDC colour = CreateCompatibleDC(dc);
  HBITMAP picture = CreateCompatibleBitmap(dc, 6, 4);
  HGDIOBJ oldPicture = SelectObject(colour, picture);
  for (int i = 0; i < 6; ++i) {
    HBRUSH b = CreateSolidBrush(RGB(40 * i, 255 - 40 * i, (i % 2) * 255));
    HGDIOBJ old = SelectObject(colour, b);
    PatBlt(colour, i, 0, 1, 4, PATCOPY);
    PatBlt(colour, 5 - i, i % 4, 1, 1, DSTINVERT);
    SelectObject(colour, old);
    DeleteObject(b);
  }
  StretchBlt(dc, 4, 58, 60, 40, colour, 0, 0, 6, 4, SRCCOPY);
  StretchBlt(dc, 128, 58, -60, 40, colour, 0, 0, 6, 4, SRCCOPY);
  StretchBlt(dc, 132, 58, 30, 40, colour, 0, 4, 6, -4, SRCCOPY);
  BitBlt(dc, 70, 58, 6, 4, colour, 0, 0, SRCCOPY);

  // A mask: the shape's pixels from the colour picture, the rest inverted.
  StretchBlt(colour, 0, 0, 6, 4, colour, 0, 0, 6, 4, NOTSRCCOPY);
  MaskBlt(dc, 180, 60, 8, 8, colour, 0, 0, shape, 0, 0, MAKEROP4(SRCCOPY, DSTINVERT));

  // Row 4: regions: a round rectangle filled through XOR, inverted
  // rectangles, and a clip region limiting a blit.
  HRGN round = CreateRoundRectRgn(8, 110, 120, 180, 40, 30);
  HRGN hole = CreateRectRgn(40, 130, 90, 160);
  CombineRgn(round, round, hole, RGN_DIFF);
  HBRUSH fill = CreateSolidBrush(RGB(255, 0, 255));
  SetROP2(dc, R2_XORPEN);
  FillRgn(dc, round, fill);
  SetROP2(dc, R2_COPYPEN);
  OffsetRgn(hole, 90, 0);
  InvertRgn(dc, hole);
  HRGN clip = CreateRoundRectRgn(140, 110, 250, 185, 60, 60);
  SelectClipRgn(dc, clip);
  HBRUSH cross = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 128));
  SelectObject(dc, cross);
  PatBlt(dc, 130, 100, 126, 92, PATINVERT);
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));

  SelectObject(colour, oldPicture);
  SelectObject(source, oldShape);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(round), static_cast<HGDIOBJ>(hole), static_cast<HGDIOBJ>(clip),
                         static_cast<HGDIOBJ>(fill), static_cast<HGDIOBJ>(cross), static_cast<HGDIOBJ>(pattern),
                         static_cast<HGDIOBJ>(picture), static_cast<HGDIOBJ>(shape)})
    EXPECT_TRUE(DeleteObject(object));
  DeleteDC(colour);
  DeleteDC(source);
}

TEST(Golden, RasterCard) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP card = CreateCompatibleBitmap(screen, kWidth, kHeight);
  HGDIOBJ old = SelectObject(dc, card);
  drawCard(dc);
  expectGolden("raster_card", dc, RECT{0, 0, kWidth, kHeight});
  SelectObject(dc, old);
  DeleteObject(card);
  DeleteDC(dc);
  DeleteDC(screen);
}

}  // namespace
