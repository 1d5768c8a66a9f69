// The shapes card: every shape call and kind of pen, drawn in four columns
// under the copy, XOR, NOT and no-op raster operations over a striped
// background, compared exactly with its golden picture.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/tests/gdi/canvas.h"
#include "platform/tests/gdi/golden.h"

namespace {

constexpr int kColumn = 96, kRow = 40;

HPEN geometricPen(DWORD style, DWORD width, COLORREF color, DWORD count = 0, const DWORD *lengths = nullptr) {
  LOGBRUSH brush{BS_SOLID, color, 0};
  return ExtCreatePen(PS_GEOMETRIC | style, width, &brush, count, lengths);
}

// Each row draws one family of shapes into a cell whose top-left corner is
// the DC's origin.
const std::vector<std::function<void(HDC)>> &rows() {
  static const std::vector<std::function<void(HDC)>> drawings = {
      // A fan of one-pixel lines in sixteen directions.
      [](HDC dc) {
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 0, RGB(0, 0, 160)));
        const POINT ends[16] = {{46, 2},  {60, 4},  {70, 10}, {76, 20}, {78, 20}, {76, 30}, {70, 36}, {60, 38},
                                {46, 38}, {32, 38}, {22, 32}, {16, 22}, {14, 20}, {16, 10}, {22, 4},  {32, 2}};
        for (POINT p : ends) {
          MoveToEx(dc, 46, 20, nullptr);
          LineTo(dc, p.x, p.y);
        }
      },
      // Cosmetic styles; the gaps of the first four take the background
      // colour (OPAQUE), the last two leave them (TRANSPARENT).
      [](HDC dc) {
        SetBkColor(dc, RGB(255, 255, 0));
        for (int style = PS_DASH; style <= PS_DASHDOTDOT; ++style) {
          Selected<HPEN> pen(dc, CreatePen(style, 1, RGB(128, 0, 0)));
          int y = 4 + (style - 1) * 6;
          POINT line[3] = {{4, y}, {60, y}, {90, y + 4}};
          Polyline(dc, line, 3);
        }
        SetBkMode(dc, TRANSPARENT);
        LOGBRUSH solid{BS_SOLID, RGB(0, 96, 0), 0};
        Selected<HPEN> alternate(dc, ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &solid, 0, nullptr));
        POINT a[2] = {{4, 29}, {90, 29}};
        Polyline(dc, a, 2);
        const DWORD lengths[3] = {2, 3, 4};
        Selected<HPEN> user(dc, ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &solid, 3, lengths));
        POINT b[3] = {{4, 35}, {50, 35}, {90, 26}};
        Polyline(dc, b, 3);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(255, 255, 255));
      },
      // Stars filled by the alternate and the winding rule, with a
      // hatched brush, and a polygon of two parts.
      [](HDC dc) {
        Selected<HBRUSH> brush(dc, CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 200)));
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
        POINT star[5] = {{20, 2}, {32, 36}, {2, 14}, {38, 14}, {8, 36}};
        SetPolyFillMode(dc, ALTERNATE);
        Polygon(dc, star, 5);
        SetPolyFillMode(dc, WINDING);
        for (POINT &p : star) p.x += 36;
        Polygon(dc, star, 5);
        SetPolyFillMode(dc, ALTERNATE);
        POINT parts[7] = {{78, 4}, {94, 4}, {94, 36}, {78, 36}, {82, 10}, {90, 10}, {86, 30}};
        const int counts[2] = {4, 3};
        PolyPolygon(dc, parts, counts, 2);
      },
      // Rectangles and rounded rectangles, with a pen and without.
      [](HDC dc) {
        Selected<HBRUSH> brush(dc, CreateSolidBrush(RGB(0, 160, 160)));
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
        Rectangle(dc, 2, 2, 22, 18);
        RoundRect(dc, 26, 2, 60, 36, 16, 12);
        RoundRect(dc, 64, 2, 94, 20, 30, 18);
        SelectObject(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, 2, 22, 22, 38);
        RoundRect(dc, 64, 22, 94, 38, 10, 10);
      },
      // Ellipses of many sizes, the smallest ones a few pixels across.
      [](HDC dc) {
        Selected<HBRUSH> brush(dc, CreateSolidBrush(RGB(255, 128, 0)));
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 128)));
        Ellipse(dc, 2, 2, 40, 38);
        Ellipse(dc, 42, 4, 90, 16);
        int x = 42;
        for (int size = 1; size <= 8; ++size) {
          Ellipse(dc, x, 20, x + size, 20 + size);
          x += size + 2;
        }
        SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, 42, 30, 90, 39);
      },
      // An arc, a chord and a pie.
      [](HDC dc) {
        Selected<HBRUSH> brush(dc, CreateSolidBrush(RGB(160, 0, 160)));
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
        Arc(dc, 2, 2, 30, 38, 30, 2, 2, 20);
        Chord(dc, 32, 2, 62, 38, 62, 30, 32, 2);
        Pie(dc, 64, 2, 94, 38, 94, 10, 64, 10);
      },
      // Wide lines: round caps and joins, square caps with miters, flat
      // caps with bevels.
      [](HDC dc) {
        const POINT path[3] = {{6, 34}, {16, 6}, {26, 30}};
        DWORD styles[3] = {PS_ENDCAP_ROUND | PS_JOIN_ROUND, PS_ENDCAP_SQUARE | PS_JOIN_MITER,
                           PS_ENDCAP_FLAT | PS_JOIN_BEVEL};
        for (int i = 0; i < 3; ++i) {
          Selected<HPEN> pen(dc, geometricPen(styles[i], 7, RGB(0, 120, 0)));
          POINT p[3];
          for (int k = 0; k < 3; ++k) p[k] = POINT{path[k].x + i * 31, path[k].y};
          Polyline(dc, p, 3);
        }
      },
      // A dashed wide line, a pen of a pattern brush around a polygon, and
      // an ellipse drawn inside its frame.
      [](HDC dc) {
        const DWORD dashes[2] = {8, 4};
        Selected<HPEN> dashed(dc, geometricPen(PS_USERSTYLE | PS_ENDCAP_FLAT, 3, RGB(0, 0, 200), 2, dashes));
        POINT line[2] = {{4, 6}, {40, 34}};
        Polyline(dc, line, 2);
        const uint16_t checks[8] = {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33};
        HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
        LOGBRUSH tiled{BS_PATTERN, 0, reinterpret_cast<UINT_PTR>(pattern)};
        Selected<HPEN> patterned(dc, ExtCreatePen(PS_GEOMETRIC | PS_JOIN_MITER, 5, &tiled, 0, nullptr));
        DeleteObject(pattern);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        POINT triangle[3] = {{48, 34}, {58, 6}, {68, 34}};
        Polygon(dc, triangle, 3);
        Selected<HPEN> frame(dc, CreatePen(PS_INSIDEFRAME, 5, RGB(200, 0, 0)));
        Ellipse(dc, 72, 4, 94, 36);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
      },
      // A wide rectangle and rounded rectangle of CreatePen, and a focus
      // rectangle (which inverts whatever the raster operation).
      [](HDC dc) {
        Selected<HBRUSH> brush(dc, CreateSolidBrush(RGB(255, 255, 160)));
        Selected<HPEN> pen(dc, CreatePen(PS_SOLID, 4, RGB(0, 0, 160)));
        Rectangle(dc, 4, 4, 30, 36);
        RoundRect(dc, 36, 4, 62, 36, 14, 14);
        RECT focus{68, 6, 92, 34};
        DrawFocusRect(dc, &focus);
      },
  };
  return drawings;
}

TEST(Golden, ShapesCard) {
  const int rops[4] = {R2_COPYPEN, R2_XORPEN, R2_NOT, R2_NOP};
  int height = kRow * static_cast<int>(rows().size());
  Canvas card(4 * kColumn, height);
  // Stripes under everything, two pixels wide, so XOR and NOT show.
  const uint16_t stripes[8] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};
  HBITMAP tile = CreateBitmap(8, 8, 1, 1, stripes);
  {
    Selected<HBRUSH> brush(card.dc, CreatePatternBrush(tile));
    SetTextColor(card.dc, RGB(200, 220, 255));
    SetBkColor(card.dc, RGB(255, 240, 220));
    PatBlt(card.dc, 0, 0, card.width, card.height, PATCOPY);
    SetTextColor(card.dc, RGB(0, 0, 0));
    SetBkColor(card.dc, RGB(255, 255, 255));
  }
  DeleteObject(tile);
  for (int column = 0; column < 4; ++column) {
    SetROP2(card.dc, rops[column]);
    for (size_t row = 0; row < rows().size(); ++row) {
      SetViewportOrgEx(card.dc, column * kColumn, int(row) * kRow, nullptr);
      rows()[row](card.dc);
    }
  }
  SetViewportOrgEx(card.dc, 0, 0, nullptr);
  expectGolden("shapes_card", card.dc, RECT{0, 0, card.width, height});
  EXPECT_EQ(platformTestGdiObjectCount(), 2) << "only the card's DC and bitmap are left";
}

}  // namespace
