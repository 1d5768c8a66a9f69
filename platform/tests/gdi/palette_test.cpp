// Logical palettes on the true-colour display.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"

namespace {

// These tests check how palette colours turn into real ones: at drawing time through the DC's
// selected palette, by nearest match, and through the system palette. This helper lays out the
// version, count and entries as LOGPALETTE does, with room for eight entries instead of its
// declared one, so a list may hold at most eight. The caller owns the returned palette and must
// select it out of a DC before deleting it.
HPALETTE makePalette(std::initializer_list<PALETTEENTRY> entries) {
  struct {
    WORD version, count;
    PALETTEENTRY entries[8];
  } log{0x300, WORD(entries.size()), {}};
  std::copy(entries.begin(), entries.end(), log.entries);
  return CreatePalette(reinterpret_cast<LOGPALETTE *>(&log));
}

TEST(Palette, PaletteIndexColoursDrawTheSelectedPalettesEntry) {
  HPALETTE first = makePalette({{10, 20, 30, 0}, {40, 50, 60, 0}});
  HPALETTE second = makePalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, nullptr);
  SelectObject(dc, bitmap);
  // The brush stores the index, not a colour, so what it paints depends on the palette selected at
  // the time of drawing.
  HBRUSH brush = CreateSolidBrush(PALETTEINDEX(1));
  SelectObject(dc, brush);
  HGDIOBJ original = SelectPalette(dc, first, FALSE);
  EXPECT_EQ(original, GetStockObject(DEFAULT_PALETTE));
  // On a true-colour display no system entries need remapping, so realizing changes 0 of them.
  EXPECT_EQ(RealizePalette(dc), 0u);
  PatBlt(dc, 0, 0, 1, 1, PATCOPY);
  EXPECT_EQ(platformTestGetPixel(dc, 0, 0), RGB(40, 50, 60));
  // The same brush draws the entry of whichever palette is selected.
  SelectPalette(dc, second, FALSE);
  PatBlt(dc, 1, 0, 1, 1, PATCOPY);
  EXPECT_EQ(platformTestGetPixel(dc, 1, 0), RGB(4, 5, 6));
  // Text colours resolve too, and an index beyond the palette takes entry 0.
  SetTextColor(dc, PALETTEINDEX(7));
  EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(7)), RGB(1, 2, 3));
  // Squared distances from (9, 8, 7) are 116 to entry 0 and 35 to entry 1, so entry 1 wins.
  EXPECT_EQ(GetNearestColor(dc, PALETTERGB(9, 8, 7)), RGB(4, 5, 6)) << "palette-relative: the nearest entry";
  EXPECT_EQ(GetNearestColor(dc, RGB(9, 8, 7)), RGB(9, 8, 7)) << "a plain colour is drawn as it is";
  EXPECT_FALSE(DeleteObject(second)) << "selected";
  // Putting the original palette back releases the second one, which could not be deleted while
  // selected.
  SelectPalette(dc, static_cast<HPALETTE>(original), FALSE);
  EXPECT_TRUE(DeleteObject(second));
  // The DC goes first because the bitmap and brush are still selected into it.
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(brush);
  DeleteObject(first);
}

TEST(Palette, NearestEntriesAndEntryAccess) {
  HPALETTE palette = makePalette({{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 250, 0, 0}, {250, 0, 0, 0}});
  // Entries 1 and 3 are the same red, both at squared distance 3400, against 40900 for black.
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 30, 0)), 1u) << "the first of equal entries";
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 10, 10)), 0u);
  PALETTEENTRY entries[4];
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
  // Ten entries are asked for from index 2, but only 2 and 3 exist, so two are copied to the front
  // of the buffer.
  EXPECT_EQ(GetPaletteEntries(palette, 2, 10, entries), 2u);
  EXPECT_EQ(entries[0].peGreen, 250);
  PALETTEENTRY blue{0, 0, 255, 0};
  // Overwrites the duplicate red, so the next lookup finds blue at 3.
  EXPECT_EQ(SetPaletteEntries(palette, 3, 1, &blue), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 200)), 3u);
  // Index 4 is one past the end, so nothing is set.
  EXPECT_EQ(SetPaletteEntries(palette, 4, 1, &blue), 0u);
  EXPECT_EQ(SetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 1, &blue), 0u);
  LOGPALETTE bad{0x200, 1, {{0, 0, 0, 0}}};
  EXPECT_EQ(CreatePalette(&bad), nullptr);
  // The version is made valid again so that the empty palette is the only reason left to refuse.
  bad.palVersion = 0x300;
  bad.palNumEntries = 0;
  EXPECT_EQ(CreatePalette(&bad), nullptr);
  // On a monochrome DC the nearest colour is black or white.
  HDC mono = CreateCompatibleDC(nullptr);
  // A new memory DC holds a monochrome bitmap. Squared distances agree with both results: (200,
  // 200, 0) is 71075 from white and 80000 from black, while (100, 200, 0) is 92075 from white and
  // 50000 from black.
  EXPECT_EQ(GetNearestColor(mono, RGB(200, 200, 0)), RGB(255, 255, 255));
  EXPECT_EQ(GetNearestColor(mono, RGB(100, 200, 0)), RGB(0, 0, 0));
  DeleteDC(mono);
}

TEST(Palette, SystemPaletteHoldsTheStaticColoursAtBothEnds) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 0, nullptr), 256u);
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries), 256u);
  PALETTEENTRY stock[20];
  GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, stock);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(entries[i].peRed, stock[i].peRed) << i;
    // The last ten system entries, 246 to 255, line up with stock entries 10 to 19.
    EXPECT_EQ(entries[246 + i].peBlue, stock[10 + i].peBlue) << i;
  }
  EXPECT_EQ(entries[0].peRed + entries[0].peGreen + entries[0].peBlue, 0);
  EXPECT_EQ(entries[255].peRed + entries[255].peGreen + entries[255].peBlue, 3 * 255);
  // Only 250 to 255 remain from that start, so 6 of the 10 are returned.
  EXPECT_EQ(GetSystemPaletteEntries(dc, 250, 10, entries), 6u);
  DeleteDC(dc);
}

}  // namespace
