// Test hooks of the platform's graphics (platform/gdi/gdi.h). Only tests
// and developer tools include this header.
//
// Injected failures: platformTestFailNext (platform/testing.h) arms every
// creation call under its name: "CreateRectRgn", "CreateRoundRectRgn",
// "CreateBitmap", "CreateCompatibleBitmap", "CreateCompatibleDC",
// "CreateDCA", "CreateSolidBrush", "CreateHatchBrush",
// "CreatePatternBrush", "CreateBrushIndirect", "CreateDIBitmap",
// "CreateDIBSection", "CreatePalette", "CreatePen", "ExtCreatePen",
// "CreateFontA", "CreateFontIndirectA". A failing call answers null with
// the armed last error and makes nothing. "GetRegionData" arms the reading
// of a region's rectangles, size queries included: it answers 0. The same
// hook makes "GetDIBits", "SetDIBits", "SetPaletteEntries" and
// "GetSystemPaletteEntries" answer 0 (after their arguments were checked)
// with the armed last error, changing nothing; "MaskBlt" makes MaskBlt
// answer FALSE, drawing nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

// ---- Display modes
//
// The display the graphics calls draw on. Set before the first DC is made
// (platformTestReset goes back to true colour at 96 dots per inch).
//   true colour: 32 bits per pixel, no palette;
//   palette: 8 bits per pixel, RC_PALETTE, a 256-entry system palette with
//     the 20 static colours at 0-9 and 246-255;
//   fixed: 4 bits per pixel, the 16 fixed colours (the first and the last 8
//     static colours, in that order);
//   monochrome: 1 bit per pixel, black and white.
// The screen and the colour bitmaps compatible with it hold device values
// in the indexed modes (palette indices; raster operations work on them,
// masked to the depth); the monochrome screen is a monochrome surface.
enum PlatformDisplayMode {
  PLATFORM_DISPLAY_TRUE_COLOR,
  PLATFORM_DISPLAY_PALETTE_8,
  PLATFORM_DISPLAY_FIXED_4,
  PLATFORM_DISPLAY_MONO_1,
};
// Sets the display's mode and resolution (72, 96 or 120 dots per inch); the
// screen starts black. False, changing nothing, while any DC or bitmap
// (other than the stock one) exists, or for another resolution.
bool platformTestSetDisplay(PlatformDisplayMode mode, int dpi = 96);
PlatformDisplayMode platformTestDisplayMode(void);

// Light grey as some drivers have it: GetSystemPaletteEntries reports the
// static colour (192, 192, 192) as (191, 191, 191), while drawing (and
// GetNearestColor of (191, 191, 191)) gives (192, 192, 192). Off after the
// reset.
void platformTestSetLightGreyQuirk(bool on);

// ---- The graphics call log
//
// While on, these calls are noted in order with their arguments (handles
// and numbers as their values; pointers left out) and their result:
// CreatePalette (entry count), SelectPalette, RealizePalette,
// SetPaletteEntries, GetSystemPaletteEntries, GetNearestColor,
// CreateCompatibleBitmap, CreateDIBitmap (dc, width, height, init, usage),
// SetDIBits and GetDIBits (dc, bitmap, start, lines, usage), BitBlt,
// GetObjectA (object, size), SelectObject and DeleteObject; PatBlt (dc, x,
// y, width, height, rop), StretchBlt (as BitBlt, with the source's width
// and height before the rop), MaskBlt (as BitBlt, with the mask and its x
// and y before the rop); TextOutA (dc, x, y, length) and ExtTextOutA (dc,
// x, y, options, length); SetGraphicsMode (dc, mode), SetWorldTransform
// (dc) and ModifyWorldTransform (dc, mode); CreatePen
// (style, width, colour), ExtCreatePen (style, width, brush style, brush
// colour, style count), CreateSolidBrush (colour), CreateHatchBrush (hatch,
// colour), CreatePatternBrush (bitmap), CreateBrushIndirect (style,
// colour), CreateFontA and CreateFontIndirectA (height, width, weight,
// italic). A creation that fails is noted with the result 0.
struct PlatformTestGdiCall {
  std::string name;
  std::vector<long long> arguments;
  long long result = 0;
};
// Turns the log on (emptying it) or off; the reset turns it off.
void platformTestLogGdiCalls(bool on);
// Everything logged since the last take, which empties the log.
std::vector<PlatformTestGdiCall> platformTestTakeGdiCalls(void);

// The colour of a DC's pixel at a logical position, CLR_INVALID outside
// its surface or for an invalid DC.
COLORREF platformTestGetPixel(HDC dc, int x, int y);
// The live graphics objects that are not stock objects (DCs included).
int platformTestGdiObjectCount(void);
// Drawing calls (blits, fills, shapes, text) that wrote into the screen's
// pixels since the reset, the window system's own painting through DCs
// included.
int platformTestScreenWriteCount(void);
// Writes a DC's area (logical coordinates; null for its whole surface) or
// a bitmap as an 8-bit RGB PNG file. False when nothing could be written.
bool platformTestWriteDcPng(HDC dc, const RECT *area, const char *path);
bool platformTestWriteBitmapPng(HBITMAP bitmap, const char *path);

// Where the font files are looked for from now on: directories separated
// by colons; null for the usual ones (platformTestReset goes back to them).
void platformTestSetFontDirectories(const char *directories);

// Takes RASTERCAPS bits away from what every DC answers (0 gives them all
// back; the reset does so), as a display driver without them would.
void platformTestRemoveRasterCaps(int bits);
