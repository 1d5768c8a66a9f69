// Bitmaps and device contexts: the monochrome rule, the stock bitmap,
// attributes and saved states, clipping, the display's capabilities.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

// Drives GDI device contexts and bitmaps and checks what they report: which bitmap a DC holds,
// what a save and restore bring back, which attribute values are refused, how clip regions
// combine, and what the display says of itself. Results are read back through the matching
// getters, through the pixels of a DC, or through the raw bits of a bitmap. Canvas pairs a memory
// DC with a bitmap and undoes both on leaving scope, so the tests using it need no cleanup for
// them. Two tests end by expecting an object count of zero, so everything they create has to be
// deleted before that line.
int depthOf(HBITMAP bitmap) {
  BITMAP b{};
  GetObjectA(bitmap, sizeof b, &b);
  return b.bmBitsPixel * b.bmPlanes;
}

// A memory DC with a colour bitmap of the given size, cleared to black.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  Canvas(int width, int height, bool mono = false) {
    dc = CreateCompatibleDC(nullptr);
    // The bits pointer is null, and the tests rely on the pixels starting out dark:
    // ClippingLimitsDrawing reads untouched columns as '.' without clearing them first.
    bitmap = mono ? CreateBitmap(width, height, 1, 1, nullptr) : CreateBitmap(width, height, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // The bitmap has to leave the DC before it is deleted, since DeleteObject refuses an object
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Which pixels of row y are white: a string of '#' and '.'.
  std::string row(int y, int width) {
    std::string out;
    // x and y are device coordinates, not moved by a viewport origin. Pure white alone gives '#';
    // every other colour, and a pixel outside the surface, gives '.'.
    for (int x = 0; x < width; ++x) out += platformTestGetPixel(dc, x, y) == RGB(255, 255, 255) ? '#' : '.';
    return out;
  }
};

TEST(DeviceContext, CompatibleBitmapsFollowTheDcsBitmap) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  // Made from the screen, yet it still holds the one-bit stock bitmap. The depth of a compatible
  // bitmap comes from what the DC holds, so this one yields 1 and not 32.
  HDC fresh = CreateCompatibleDC(screen);
  Canvas colour(4, 4), mono(4, 4, true);
  struct Case {
    const char *name;
    HDC dc;
    int depth;
  } cases[] = {
      {"display DC", screen, 32},
      {"memory DC with the stock bitmap", fresh, 1},
      {"memory DC with a colour bitmap", colour.dc, 32},
      {"memory DC with a monochrome bitmap", mono.dc, 1},
  };
  for (const Case &c : cases) {
    HBITMAP bitmap = CreateCompatibleBitmap(c.dc, 3, 3);
    EXPECT_EQ(depthOf(bitmap), c.depth) << c.name;
    DeleteObject(bitmap);
  }
  EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr) << "only 1 and 32 bits";
  EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, nullptr), nullptr);
  // 2^14 x 2^14 is 2^28 pixels, 1 GiB at 4 bytes each. That byte count still fits a signed 32-bit
  // integer, so the refusal must not depend on the size overflowing.
  EXPECT_EQ(CreateBitmap(1 << 14, 1 << 14, 1, 32, nullptr), nullptr) << "too many pixels";
  // Checked directly after the failing call, before another call can set a different error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  DeleteDC(fresh);
  DeleteDC(screen);
}

TEST(DeviceContext, NewMemoryDcsHoldTheStockOneByOneMonochromeBitmap) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HGDIOBJ stock = GetCurrentObject(a, OBJ_BITMAP);
  // Both DCs hold the same handle at once. An ordinary bitmap can be in one DC at a time; the
  // stock bitmap is the exception.
  EXPECT_EQ(GetCurrentObject(b, OBJ_BITMAP), stock);
  BITMAP info{};
  GetObjectA(stock, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmHeight, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(CreateBitmap(0, 7, 1, 32, nullptr), stock) << "an empty size gives the stock bitmap";
  EXPECT_EQ(CreateCompatibleBitmap(a, 5, 0), stock);
  // Deleting a stock object reports success but does nothing, so the handle must still name a
  // bitmap on the next line.
  EXPECT_TRUE(DeleteObject(stock));
  EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_BITMAP));
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr) << "no bitmap goes into a display DC";
  DeleteDC(screen);
  DeleteDC(a);
  DeleteDC(b);
}

TEST(DeviceContext, SaveAndRestoreTakeEveryAttributeBack) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
  HRGN clip = CreateRectRgn(1, 1, 2, 2);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
  // Derives all the attributes from one number, so that a state can be recognised later. For n =
  // 3: text colour (3, 0, 0), TRANSPARENT, raster operation 4, stretch mode 4, brush origin (3,
  // 4), viewport origin (-3, 3). The remainders keep the operation in 1 to 16 and the stretch mode
  // in 1 to 4, the ranges the setters accept.
  auto change = [&](int n) {
    SetTextColor(dc, RGB(n, 0, 0));
    SetBkColor(dc, RGB(0, n, 0));
    SetBkMode(dc, n % 2 ? TRANSPARENT : OPAQUE);
    SetROP2(dc, 1 + n % 16);
    SetStretchBltMode(dc, 1 + n % 4);
    SetBrushOrgEx(dc, n, n + 1, nullptr);
    SetViewportOrgEx(dc, -n, n, nullptr);
  };
  auto expectState = [&](int n, const char *when) {
    POINT p;
    EXPECT_EQ(GetTextColor(dc), RGB(n, 0, 0)) << when;
    EXPECT_EQ(GetBkColor(dc), RGB(0, n, 0)) << when;
    EXPECT_EQ(GetBkMode(dc), n % 2 ? TRANSPARENT : OPAQUE) << when;
    EXPECT_EQ(GetROP2(dc), 1 + n % 16) << when;
    EXPECT_EQ(GetStretchBltMode(dc), 1 + n % 4) << when;
    GetBrushOrgEx(dc, &p);
    EXPECT_EQ(p.x, n) << when;
    EXPECT_EQ(p.y, n + 1) << when;
    GetViewportOrgEx(dc, &p);
    EXPECT_EQ(p.x, -n) << when;
    EXPECT_EQ(p.y, n) << when;
  };
  // Level 1 saves state 3 with the original brush and no clip; levels 2 and 3 save states 6 and 9
  // with the new brush and the clip. State 12 is never saved and is lost at the first restore.
  change(3);
  EXPECT_EQ(SaveDC(dc), 1);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // The DC copies the region, so clip stays free to serve as the receiving region for GetClipRgn
  // below.
  SelectClipRgn(dc, clip);
  change(6);
  EXPECT_EQ(SaveDC(dc), 2);
  change(9);
  EXPECT_EQ(SaveDC(dc), 3);
  change(12);
  // A negative level counts back from the newest save, so -1 takes level 3 off the stack and
  // brings back state 9.
  EXPECT_TRUE(RestoreDC(dc, -1));
  expectState(9, "back one level");
  // A positive level is absolute: going to level 1 also discards level 2 above it and leaves the
  // stack empty, which is why the three restores further down fail.
  EXPECT_TRUE(RestoreDC(dc, 1));
  expectState(3, "back to level 1");
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), oldBrush);
  EXPECT_EQ(GetClipRgn(dc, clip), 0) << "the clip region was selected after the first save";
  EXPECT_FALSE(RestoreDC(dc, 1)) << "that level is gone";
  EXPECT_FALSE(RestoreDC(dc, 0));
  EXPECT_FALSE(RestoreDC(dc, -1));
  // Levels 2 and 3 had the brush selected too, so this succeeds only if discarding a saved state
  // also lets go of its objects.
  EXPECT_TRUE(DeleteObject(brush)) << "no state names the brush any more";
  DeleteObject(clip);
  DeleteDC(dc);
  EXPECT_EQ(platformTestGdiObjectCount(), 0);
}

// Objects selected after a save go back with the restore: the DC holds the
// ones it had, and lets go of the others (a bitmap can go into another DC,
// each object can be deleted).
TEST(DeviceContext, RestoreTakesBackTheObjectsAndLetsGoOfTheLaterOnes) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGPALETTE log{0x300, 1, {{1, 2, 3, 0}}};
  struct Case {
    UINT type;
    HGDIOBJ later;
  } cases[] = {
      {OBJ_BITMAP, CreateBitmap(4, 4, 1, 32, nullptr)},
      {OBJ_PEN, CreatePen(PS_DOT, 1, RGB(1, 2, 3))},
      {OBJ_FONT, CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "System")},
      {OBJ_PAL, CreatePalette(&log)},
  };
  HGDIOBJ before[4];
  for (int i = 0; i < 4; ++i) before[i] = GetCurrentObject(dc, cases[i].type);
  ASSERT_EQ(SaveDC(dc), 1);
  for (const Case &c : cases) {
    // Palettes have their own selection call; SelectObject does not take them.
    HGDIOBJ replaced = c.type == OBJ_PAL ? SelectPalette(dc, static_cast<HPALETTE>(c.later), FALSE)
                                         : SelectObject(dc, c.later);
    ASSERT_NE(replaced, nullptr) << c.type;
    EXPECT_FALSE(DeleteObject(c.later)) << c.type << ": selected";
  }
  // Differs from the default ALTERNATE, so the check after the restore can tell that the mode was
  // really put back.
  SetPolyFillMode(dc, WINDING);
  ASSERT_TRUE(RestoreDC(dc, -1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetCurrentObject(dc, cases[i].type), before[i]) << cases[i].type;
  EXPECT_EQ(GetPolyFillMode(dc), ALTERNATE);
  HDC other = CreateCompatibleDC(nullptr);
  // A bitmap cannot be in two DCs at once, so being accepted here shows that the first DC no
  // longer holds it.
  HGDIOBJ otherOld = SelectObject(other, cases[0].later);
  EXPECT_NE(otherOld, nullptr) << "the bitmap is free for another DC";
  // Taken out again, or the DeleteObject loop below would be refused for the bitmap.
  SelectObject(other, otherOld);
  DeleteDC(other);
  for (const Case &c : cases) EXPECT_TRUE(DeleteObject(c.later)) << c.type;
  DeleteDC(dc);
  EXPECT_EQ(platformTestGdiObjectCount(), 0);
}

TEST(DeviceContext, AttributeSettersRefuseValuesOutOfRange) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The values tried lie just outside the valid ranges: 1 to 2 for the background mode, 1 to 16
  // for the raster operation, 1 to 4 for the stretch mode.
  EXPECT_EQ(SetBkMode(dc, 3), 0);
  EXPECT_EQ(SetROP2(dc, 0), 0);
  EXPECT_EQ(SetROP2(dc, 17), 0);
  EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
  // The failure value is CLR_INVALID because 0 would be a valid answer here: the previous colour,
  // black.
  EXPECT_EQ(SetTextColor(dc, CLR_INVALID), CLR_INVALID);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  DeleteDC(dc);
}

// No DC carries a world transform: the advanced mode is refused on memory
// and display DCs alike, so callers take their own roads.
TEST(DeviceContext, OnlyTheCompatibleGraphicsModeExists) {
  HDC memory = CreateCompatibleDC(nullptr);
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  // A quarter turn with a shift of (5, 5), so accepting it would visibly change the mapping; the
  // identity reset below changes nothing and is allowed.
  const XFORM turn{0, 1, -1, 0, 5, 5};
  for (HDC dc : {memory, display}) {
    SCOPED_TRACE(dc == memory ? "memory DC" : "display DC");
    EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
    // Cleared first, so the error read below must come from the refused call and not from an
    // earlier one.
    SetLastError(0);
    EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_COMPATIBLE);
    EXPECT_EQ(SetGraphicsMode(dc, 3), 0);
    EXPECT_FALSE(SetWorldTransform(dc, &turn));
    EXPECT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
    EXPECT_FALSE(ModifyWorldTransform(dc, &turn, 2));
  }
  // Keeps the handle's value past DeleteDC; calls on it must then answer 0 or FALSE.
  HDC stale = memory;
  DeleteDC(memory);
  DeleteDC(display);
  EXPECT_EQ(SetGraphicsMode(stale, GM_COMPATIBLE), 0);
  EXPECT_EQ(GetGraphicsMode(stale), 0);
  EXPECT_FALSE(ModifyWorldTransform(stale, nullptr, MWT_IDENTITY));
}

TEST(DeviceContext, ClippingLimitsDrawing) {
  Canvas c(12, 3);
  SetViewportOrgEx(c.dc, 1, 0, nullptr);
  // Logical rectangles move with the viewport origin; regions are device
  // coordinates.
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 8, 3), SIMPLEREGION);  // device 1..9
  EXPECT_EQ(ExcludeClipRect(c.dc, 3, 0, 5, 3), COMPLEXREGION);   // device 4..6 out
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  // The clip box comes back in logical coordinates: device 1 to 9 reads as 0 to 8 with the origin
  // at 1.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 8);
  HRGN extra = CreateRectRgn(10, 0, 11, 3);
  EXPECT_EQ(ExtSelectClipRgn(c.dc, extra, RGN_OR), COMPLEXREGION);
  // Logical -1 to 11 is device 0 to 12, the whole surface, so the clip alone decides which pixels
  // turn white.
  PatBlt(c.dc, -1, 0, 12, 3, WHITENESS);
  // Logical column x is device column x + 1: white at device 1-3, 6-8, 10.
  EXPECT_EQ(c.row(1, 12), "###..###.#..");
  // On the device these are columns 1 to 3, inside the clip, and 4 to 6, exactly the part that was
  // cut out.
  RECT inside{0, 0, 2, 2}, outside{3, 0, 5, 3};
  EXPECT_TRUE(RectVisible(c.dc, &inside));
  EXPECT_FALSE(RectVisible(c.dc, &outside));
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(c.dc, copy), 1);
  EXPECT_TRUE(PtInRegion(copy, 10, 1));
  EXPECT_FALSE(PtInRegion(copy, 5, 1));
  // A selected region replaces the clip; null removes it; the surface
  // still limits.
  HRGN only = CreateRectRgn(0, 0, 2, 1);
  // For a region, SelectObject returns the complexity code in place of a previous handle, hence
  // the cast.
  EXPECT_EQ(SelectObject(c.dc, only), reinterpret_cast<HGDIOBJ>(intptr_t(SIMPLEREGION)));
  // The clip is now device columns 0 and 1 of row 0. Column 0 was dark already, so the row differs
  // from before just at column 1.
  PatBlt(c.dc, -1, 0, 12, 3, BLACKNESS);
  EXPECT_EQ(c.row(0, 12), ".##..###.#..");
  EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  // With no clip the box is the surface itself, device 0 to 12, given as logical -1 to 11.
  EXPECT_EQ(box.left, -1);
  EXPECT_EQ(box.right, 11);
  EXPECT_TRUE(DeleteObject(only)) << "the DC keeps a copy, not the region";
  DeleteObject(extra);
  DeleteObject(copy);
}

TEST(DeviceContext, DisplayCapabilities) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  struct Case {
    int index, value;
  } cases[] = {
      {BITSPIXEL, 32}, {PLANES, 1}, {NUMCOLORS, -1}, {LOGPIXELSX, 96}, {LOGPIXELSY, 96},
      {HORZRES, 800}, {VERTRES, 600}, {SIZEPALETTE, 0}, {COLORRES, 24},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(GetDeviceCaps(screen, c.index), c.value) << c.index;
    EXPECT_EQ(GetDeviceCaps(memory, c.index), c.value) << c.index << " (memory DCs answer for the display)";
  }
  int raster = GetDeviceCaps(screen, RASTERCAPS);
  for (int bit : {RC_BITBLT, RC_BITMAP64, RC_DI_BITMAP, RC_STRETCHBLT, RC_STRETCHDIB})
    EXPECT_TRUE(raster & bit) << bit;
  EXPECT_FALSE(raster & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(screen, LINECAPS), LC_POLYLINE | LC_MARKER | LC_POLYMARKER | LC_WIDE | LC_STYLED |
                                                 LC_WIDESTYLED | LC_INTERIORS);
  // A test can take bits away, from every DC at once; the reset gives them back.
  platformTestRemoveRasterCaps(RC_DI_BITMAP);
  EXPECT_EQ(GetDeviceCaps(memory, RASTERCAPS), raster & ~RC_DI_BITMAP);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS), raster & ~RC_DI_BITMAP);
  // The argument replaces the set of bits taken away rather than adding to it, so 0 restores them
  // all.
  platformTestRemoveRasterCaps(0);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS), raster);
  platformTestRemoveRasterCaps(RC_BITBLT);
  platformTestReset();
  // The DCs are created anew after the reset instead of using the earlier handles.
  screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  memory = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS), raster);
  // The display DC draws on the screen's pixels, black at the start.
  EXPECT_EQ(platformTestGetPixel(screen, 799, 599), RGB(0, 0, 0));
  // Reaches 10 pixels past the 800 x 600 screen on both axes; the part outside is cut off, and
  // reading at column 800 gives CLR_INVALID.
  PatBlt(screen, 790, 590, 20, 20, WHITENESS);
  EXPECT_EQ(platformTestGetPixel(screen, 799, 599), RGB(255, 255, 255));
  EXPECT_EQ(platformTestGetPixel(screen, 800, 599), CLR_INVALID);
  DeleteDC(memory);
  DeleteDC(screen);
}

TEST(DeviceContext, BitmapBitsHaveWordPaddedRows) {
  // 10 pixels wide: 2 bytes of pixels, padded to 2 bytes; padding given as
  // ones comes back as zeros.
  const uint8_t rows[] = {0xA5, 0xFF, 0x0F, 0xC0};
  HBITMAP mono = CreateBitmap(10, 2, 1, 1, rows);
  uint8_t out[4] = {};
  // A null buffer asks for the size: 2 rows of 2 bytes.
  EXPECT_EQ(GetBitmapBits(mono, 0, nullptr), 4);
  EXPECT_EQ(GetBitmapBits(mono, sizeof out, out), 4);
  EXPECT_EQ(out[0], 0xA5);
  // The second byte holds pixels 8 and 9 in its top two bits, so 0xFF comes back as 0xC0.
  EXPECT_EQ(out[1], 0xC0);
  EXPECT_EQ(out[2], 0x0F);
  EXPECT_EQ(out[3], 0xC0);
  uint8_t part[3] = {1, 1, 1};
  // A short buffer is filled as far as it goes, even into the middle of a row: here the first row
  // and one byte of the second.
  EXPECT_EQ(GetBitmapBits(mono, 3, part), 3);
  EXPECT_EQ(part[2], 0x0F);
  // Colour pixels are blue, green, red, 0 in memory; the unused byte is
  // dropped on the way in.
  const uint32_t colour[2] = {0xFF112233, 0x00445566};
  HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, colour);
  uint32_t back[2];
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof back, back), 8);
  EXPECT_EQ(back[0], 0x00112233u);
  EXPECT_EQ(back[1], 0x00445566u);
}

}  // namespace
