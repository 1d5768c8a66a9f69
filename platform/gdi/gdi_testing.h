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
// of a region's rectangles, size queries included: it answers 0.
#pragma once

#include "platform/gdi/gdi.h"

// The colour of a DC's pixel at a logical position, CLR_INVALID outside
// its surface or for an invalid DC.
COLORREF platformTestGetPixel(HDC dc, int x, int y);
// The live graphics objects that are not stock objects (DCs included).
int platformTestGdiObjectCount(void);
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
