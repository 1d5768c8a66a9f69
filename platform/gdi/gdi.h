// The platform's graphics calls: object handles, regions, bitmaps, device
// contexts, raster operations, device-independent bitmaps and palettes, all
// drawing into memory.
//
// The display this layer emulates is true colour: 32 bits per pixel, one
// plane, 96 dots per inch, no palette, 800 x 600 pixels. Colour surfaces
// hold pixels as 32-bit values 0x00RRGGBB; a COLORREF (0x00BBGGRR) is
// converted where it enters. Monochrome surfaces hold one bit per pixel,
// 0 black and 1 white.
//
// Where the behaviour of a call is left open by the interface it follows,
// the comment at the call says what this layer does.
//
// Failures set the last error (GetLastError): ERROR_INVALID_HANDLE for a
// handle that is stale, null or of another kind; ERROR_INVALID_PARAMETER
// for arguments out of range; ERROR_NOT_ENOUGH_MEMORY when an object is too
// big or the handle table is full. Every creation call can be made to fail
// by the test hooks (platform/gdi/gdi_testing.h).
#pragma once

#include "platform/types.h"

// ---- Objects

// Object types, as GetObjectType answers them.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)
#define CLR_INVALID 0xFFFFFFFF

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

// The stock objects live as long as the platform; DeleteObject on one
// answers TRUE and does nothing. The stock fonts: SYSTEM_FONT and
// DEVICE_DEFAULT_FONT are "System" with a cell of 16 pixels,
// DEFAULT_GUI_FONT and ANSI_VAR_FONT "System" with a cell of 13, and
// OEM_FIXED_FONT, ANSI_FIXED_FONT and SYSTEM_FIXED_FONT "Courier New" with
// a cell of 16.
HGDIOBJ GetStockObject(int object);
// Fails (FALSE, ERROR_INVALID_PARAMETER) while the object is selected into
// a device context, or held in a state saved by SaveDC; a stale handle
// fails with ERROR_INVALID_HANDLE.
BOOL DeleteObject(HGDIOBJ object);
// The object's type (OBJ_*), 0 for a handle that names no live object.
DWORD GetObjectType(HGDIOBJ object);
// Bitmaps (BITMAP, or DIBSECTION for a DIB section), brushes (LOGBRUSH),
// pens (LOGPEN; EXTLOGPEN with its style lengths for a pen made by
// ExtCreatePen), fonts (LOGFONTA, as created) and palettes (a WORD: the
// entry count). A null buffer
// answers the size the description needs; otherwise at most `size` bytes
// are written and their count answered. 0 for other kinds or a stale
// handle.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

// ---- Regions

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

#define RDH_RECTANGLES 1

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER;

typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
} RGNDATA;

// Region coordinates are kept within +-(2^27 - 1): creation clamps them to
// that range, and OffsetRgn refuses (ERROR, region unchanged) a move that
// would leave it. Reversed corners are put in order; an empty rectangle
// makes an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The rectangle [left, right) x [top, bottom) with its corners cut by an
// ellipse of width x height (clamped to the rectangle's size): a pixel is
// in the region when its centre lies inside the rectangle and inside the
// corner ellipse, so the region is symmetric left to right and top to
// bottom.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
// Answers the type of the result, ERROR when a handle is invalid (the
// destination then unchanged). RGN_COPY ignores the second source.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
// The bounding box (all zeros for an empty region) and the region type.
int GetRgnBox(HRGN region, RECT *box);
// With a null buffer answers the bytes needed; with a buffer of at least
// that many bytes fills it (header, then the rectangles band by band) and
// answers `size`; with a smaller buffer answers 0 (ERROR_INSUFFICIENT_BUFFER)
// and writes nothing.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA *data);
BOOL PtInRegion(HRGN region, int x, int y);
// TRUE when both cover the same pixels; ERROR (0) when a handle is invalid.
BOOL EqualRgn(HRGN a, HRGN b);

// ---- Device contexts

#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LINECAPS 30
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108

#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

#define LC_POLYLINE 0x0002
#define LC_MARKER 0x0004
#define LC_POLYMARKER 0x0008
#define LC_WIDE 0x0010
#define LC_STYLED 0x0020
#define LC_WIDESTYLED 0x0040
#define LC_INTERIORS 0x0080

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Binary raster operations (SetROP2).
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// A DC on the display: only "DISPLAY" is known (other names fail with
// ERROR_INVALID_PARAMETER). It draws into the screen's pixels.
// "WINSPOOL" makes a printer's DC (platform/gdi/printer.h).
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void *initData);
// A memory DC holding the stock 1 x 1 monochrome bitmap. The DC given (or
// null for the display) only needs to be valid.
HDC CreateCompatibleDC(HDC dc);
// Deletes a DC made by CreateDCA or CreateCompatibleDC; the objects
// selected into it are free to be deleted afterwards.
BOOL DeleteDC(HDC dc);
// Selects a pen, brush, font, bitmap or region and answers the object it
// replaces. A region becomes the clip region (a copy, as SelectClipRgn)
// and the answer is the region type. A bitmap of either depth goes into a
// memory DC, and into one DC at a time: selecting it into a display DC, or
// into a second DC, fails with a null answer (ERROR_INVALID_PARAMETER).
// Null for an invalid DC or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The object of a kind (OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_PAL)
// selected into the DC.
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// Every DC answers the display's capabilities, whatever bitmap it holds
// (its mode: platformTestSetDisplay). BITSPIXEL 32, 8, 4 or 1 with PLANES
// 1; NUMCOLORS -1 on true colour, else 20 (the static colours), 16 or 2;
// SIZEPALETTE 256, NUMRESERVED 20 and RC_PALETTE in RASTERCAPS on the
// palette display only; LOGPIXELSX and LOGPIXELSY its resolution.
// A printer's DC answers its printer's geometry instead.
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
// The brush origin is in device pixels: a pattern's pixel (0, 0) lands on
// every pixel whose coordinates are the origin plus multiples of 8.
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL GetBrushOrgEx(HDC dc, POINT *origin);
// The viewport origin: device = logical + origin (one unit per pixel).
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL GetViewportOrgEx(HDC dc, POINT *origin);

// Saves every attribute above, the selected objects and the clip region;
// answers the new depth (1 for the first save). RestoreDC(dc, n) goes back
// to the state saved at depth n (n > 0) or -n saves back (n < 0), dropping
// the saves above it; other depths fail.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Clipping. Clip regions are in device coordinates (SelectClipRgn,
// GetClipRgn), clip rectangles in logical ones. Drawing is always limited
// to the surface as well.
int SelectClipRgn(HDC dc, HRGN region);
// Modes RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY; with no clip region
// yet, the surface's rectangle takes its place.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// The box of what can be drawn (clip region and surface), logical.
int GetClipBox(HDC dc, RECT *box);
// 1 with a copy of the clip region in `region`, 0 when the DC has none,
// -1 on error.
int GetClipRgn(HDC dc, HRGN region);
BOOL RectVisible(HDC dc, const RECT *rect);

// World transforms. Only the compatible graphics mode exists: asking for
// GM_ADVANCED fails (0, ERROR_INVALID_PARAMETER) on every DC, so no DC
// carries a world transform, SetWorldTransform fails and
// ModifyWorldTransform succeeds only with MWT_IDENTITY (the transform is
// already the identity).
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
typedef float FLOAT;
typedef struct tagXFORM {
  FLOAT eM11, eM12, eM21, eM22, eDx, eDy;
} XFORM;
// Answers the previous mode (GM_COMPATIBLE), or 0.
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
BOOL SetWorldTransform(HDC dc, const XFORM *xform);
BOOL ModifyWorldTransform(HDC dc, const XFORM *xform, DWORD mode);

// ---- Bitmaps

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP;

// Bitmaps are monochrome (planes x bits per pixel = 1) or colour (32).
// Other depths fail with ERROR_INVALID_PARAMETER. A width or height of 0
// answers the stock 1 x 1 monochrome bitmap; negative sizes, or more than
// 2^26 pixels, fail. `bits` (or null: all zero) are rows from the top, each
// padded to a multiple of 16 bits.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits);
// A bitmap of the DC's kind: monochrome when the DC is a memory DC holding
// a monochrome bitmap (the stock one included) or the display is
// monochrome, else of the display's depth (on the 8- and 4-bit displays
// its pixels are device values). Its pixels start black (value 0).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Copies the pixels, rows from the top padded to 16 bits, as at most
// `size` bytes; answers the count copied (with null bits: the count the
// whole bitmap takes). A DIB section's pixels come at its own depth, as
// its memory holds them (colour-table indexes at 1, 4 and 8 bits; bytes
// blue, green, red at 24); a bitmap of the 8- or 4-bit display's as its
// device values.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);

// ---- Raster operations

// Ternary raster operations: bits 16-23 of the code are the truth table
// of the Boolean function of pattern (P), source (S) and destination (D),
// indexed by P << 2 | S << 1 | D. The low 16 bits are not read.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000) | (fore)))

// Colour conversion between source and destination: a monochrome source
// on a colour destination paints 0 in the text colour and 1 in the
// background colour; a colour source on a monochrome destination gives 1
// where the pixel equals the background colour and 0 elsewhere. A brush
// colour (or a colour bitmap's pixel in a pattern brush) on a monochrome
// destination becomes the nearer of black and white (white when
// red + green + blue >= 383).
//
// The source rectangle is limited to the source surface: destination
// pixels whose source pixel lies outside it are left unchanged. A hollow
// brush leaves the destination unchanged for operations that use the
// pattern. A hatched brush paints its background in the background colour
// when the background mode is OPAQUE, and leaves the background pixels
// unchanged when it is TRANSPARENT.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
// Nearest pixel in every stretch mode: destination pixel i of a span of n
// takes source pixel floor((2i + 1) * m / 2n) of the source span of m.
// A negative width or height mirrors.
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Where the monochrome mask's pixel is 1 the foreground operation (the low
// byte of bits 16-23) applies, where it is 0 the background one (bits
// 24-31). A null mask behaves as BitBlt with the foreground operation; a
// mask that is not monochrome fails. Mask pixels outside the mask bitmap
// count as 0.
BOOL MaskBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
             HBITMAP mask, int maskX, int maskY, DWORD rop);
// Fills the region (logical coordinates) with the brush, combined with the
// destination by the DC's binary raster operation.
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL InvertRgn(HDC dc, HRGN region);

// ---- Brushes

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  UINT_PTR lbHatch;
} LOGBRUSH;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN;

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps a copy of the bitmap's top-left 8 x 8 pixels (a smaller
// bitmap repeats); the bitmap may be deleted afterwards. A monochrome
// pattern paints 0 in the text colour and 1 in the background colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH *brush);

// ---- Pens

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

typedef struct tagEXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  DWORD elpStyleEntry[1];
} EXTLOGPEN;

// Pens draw the outlines of the shapes below, in the pen's colour (or its
// brush, for a geometric pen) combined with the destination by the DC's
// binary raster operation.
//
// A cosmetic pen is one pixel wide. Its styled lines follow a pattern of
// pixels drawn and skipped along the line: PS_DASH 18 and 6, PS_DOT 3 and
// 3, PS_DASHDOT 9, 6, 3, 6, PS_DASHDOTDOT 9, 3, 3, 3, 3, 3, PS_ALTERNATE 1
// and 1, PS_USERSTYLE the pen's own lengths (an odd list used twice over,
// the second time skipping where the first drew). The pattern steps one
// length unit per pixel and runs on through the segments of one call;
// every call starts it afresh. The pixels a cosmetic pattern skips take
// the background colour when the background mode is OPAQUE and are left
// alone when it is TRANSPARENT.
//
// A pen wider than one pixel (CreatePen's widths above 1, geometric pens)
// covers what lies within half its width of the line: PS_ENDCAP_ROUND,
// PS_ENDCAP_SQUARE and PS_ENDCAP_FLAT end a line with a half disc, half a
// square, or nothing; PS_JOIN_ROUND, PS_JOIN_BEVEL and PS_JOIN_MITER join
// segments with a disc, a cut corner, or a point (cut when longer than the
// DC's miter limit, 10 at first, in half-widths). Geometric dashes measure along the line, each dash capped:
// PS_DASH is 3 widths drawn and 1 skipped, PS_DOT 1 and 1, PS_DASHDOT 3, 1,
// 1, 1, PS_DASHDOTDOT 3, 1, 1, 1, 1, 1, PS_USERSTYLE the pen's lengths in
// pixels; what they skip is never painted. Pens of CreatePen wider than 1
// have round caps and joins and draw their dashed styles solid. A
// geometric pen of width 1 (or 0) draws the pixels of a cosmetic one, with
// its brush, skipping what its pattern skips. Widths are limited to 2^27.
//
// PS_INSIDEFRAME draws like PS_SOLID, except that Rectangle, RoundRect,
// Ellipse, Chord and Pie shrink their figure by half the pen's width so
// that the pen stays inside the bounding rectangle. PS_NULL draws nothing.

// Styles PS_SOLID to PS_INSIDEFRAME; a width of 0 is 1. Other styles fail
// with ERROR_INVALID_PARAMETER.
HPEN CreatePen(int style, int width, COLORREF color);
// A cosmetic pen: width 1, a solid brush, any style but PS_INSIDEFRAME; its
// end cap and join bits are ignored. A geometric pen: any width, a solid,
// hatched or pattern brush (the pen keeps its own copy of the pattern),
// any style but PS_ALTERNATE. PS_USERSTYLE takes 1 to 16 lengths, not all
// zero; other styles take none. Anything else fails with
// ERROR_INVALID_PARAMETER.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles);

// ---- Shapes

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

// Shapes take logical coordinates; the point (x, y) is the centre of pixel
// (x, y).
//
// Areas are filled with the pixels whose centre lies inside the figure, a
// centre exactly on a left or top edge counting as inside and one on a
// right or bottom edge as outside: polygons sharing an edge never both
// paint a pixel and leave none out between them.
//
// A one-pixel line from A to B draws one pixel per step along its longer
// axis (a diagonal counting as horizontal), the other coordinate rounded
// half up, from A up to but excluding B; the same pixels whichever way it
// is drawn. Polygon outlines are closed, so they include every vertex.
//
// Rectangle, RoundRect, Ellipse, Chord and Pie take a bounding rectangle
// whose right and bottom edges are excluded: the figure runs through the
// pixel centres from (left, top) to (right - 1, bottom - 1), so with a
// one-pixel pen the shape covers exactly the rectangle's pixels. Reversed
// corners are put in order; an empty rectangle draws nothing. The
// outline is drawn with the pen and the pixels inside it with the brush;
// within one call no pixel is painted twice, so XOR and NOT raster
// operations invert each pixel once. With the null pen the brush fills the
// figure of the rectangle (left, top, right - 1, bottom - 1), one pixel
// narrower and shorter. Rounded corners and ellipses come from one
// rasteriser: each row covers the columns nearest the curve or inside it,
// the shape is symmetric, and it touches all four sides of its figure.

BOOL MoveToEx(HDC dc, int x, int y, POINT *previous);
// Draws from the current position to (x, y), that point excluded, and
// makes it the current position.
BOOL LineTo(HDC dc, int x, int y);
// Lines through the points (at least 2), the last point excluded; the
// current position is neither used nor changed. Each polyline of
// PolyPolyline has its own count (each at least 2).
BOOL Polyline(HDC dc, const POINT *points, int count);
BOOL PolyPolyline(HDC dc, const POINT *points, const DWORD *counts, DWORD polylines);
// Filled with the brush by the DC's fill mode, outlined with the pen.
// Each polygon has at least 2 points.
BOOL Polygon(HDC dc, const POINT *points, int count);
BOOL PolyPolygon(HDC dc, const POINT *points, const int *counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The corners are quarters of an ellipse of width x height (limited to the
// rectangle).
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The part of the ellipse swept counter-clockwise from the ray from its
// centre through (xStart, yStart) to the ray through (xEnd, yEnd); two rays
// of one direction give the whole ellipse. An outline pixel belongs to the
// arc when its direction from the centre lies in the sweep (the start ray
// included, the end ray not). A wide pen's arc is cut along the rays. A
// chord closes the arc with the line between its ends, a pie with the two
// lines to the centre; their inside is filled with the brush.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// Inverts every other pixel (those whose x + y is even, in the DC's
// logical coordinates) of the rectangle's one-pixel frame, right and bottom
// excluded, whatever the DC's raster operation; drawing it twice restores
// the pixels.
BOOL DrawFocusRect(HDC dc, const RECT *rect);
int SetPolyFillMode(HDC dc, int mode);
// The miter limit of wide pens' miter joins (above): a limit below 1, or
// one that is not a number, fails with ERROR_INVALID_PARAMETER. SaveDC
// keeps it.
BOOL SetMiterLimit(HDC dc, float limit, float *previous);
BOOL GetMiterLimit(HDC dc, float *limit);
int GetPolyFillMode(HDC dc);

// ---- Fonts and text

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3

// lfPitchAndFamily: the pitch in the low two bits, the family above.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// tmPitchAndFamily: the family in the high four bits; bit 0 is set for a
// font that is NOT of fixed pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

// Font types of the enumeration callbacks.
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

// ntmFlags.
#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040

// ExtTextOutA options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA;

// TEXTMETRICA's fields, then these.
typedef struct tagNEWTEXTMETRICA : TEXTMETRICA {
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICA;

typedef struct tagENUMLOGFONTA {
  LOGFONTA elfLogFont;
  BYTE elfFullName[LF_FULLFACESIZE];
  BYTE elfStyle[LF_FACESIZE];
} ENUMLOGFONTA;

typedef struct _ABC {
  int abcA;
  UINT abcB;
  int abcC;
} ABC;

// The enumeration callbacks get an ENUMLOGFONTA and a NEWTEXTMETRICA
// behind these pointers; answering 0 stops the enumeration.
typedef int(CALLBACK *FONTENUMPROCA)(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM);

// The fonts: TrueType faces read from the font files the set-up installs
// (fonts-liberation, fonts-dejavu-core), rendered without anti-aliasing,
// and the built-in raster family "System". The families, in the order
// enumeration gives them (by name):
//   "Arial", "Courier New": TrueType, regular, bold, italic and bold italic
//     (the Liberation files);
//   "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif": TrueType, regular
//     and bold;
//   "System": raster, cells 13, 16 and 20 pixels high;
//   "Times New Roman": TrueType, the four styles (the Liberation files).
// Face names are matched without regard to case; "Helvetica", "Helv",
// "MS Sans Serif" and "Liberation Sans" stand for "Arial", "Times", "Tms
// Rmn", "MS Serif" and "Liberation Serif" for "Times New Roman", "Courier"
// and "Liberation Mono" for "Courier New". An unknown or empty face name
// takes "Courier New" for FIXED_PITCH or FF_MODERN, "Times New Roman" for
// FF_ROMAN, else "Arial"; a family whose file is missing takes the first
// family that is there, in the order above, and "System" when none is.
// The font files are looked for in /usr/share/fonts/truetype/liberation
// and /usr/share/fonts/truetype/dejavu; the first time a file is found missing, the debugger output and the standard
// error say which file, where it was looked for, and which package has it.
//
// Heights: a negative lfHeight asks for that many pixels of em (character
// height, tmHeight - tmInternalLeading), a positive one for that cell
// height (tmHeight), 0 for a cell of 16. A raster font takes its largest
// size not above what is asked (its smallest when all are above). A weight
// above 550 asks for bold. Bold or italic that a family has no face for is
// made from its regular face: bold by widening each stroke (TrueType,
// advance grown by as much) or by drawing each glyph again one pixel to
// the right (raster, advance + 1); italic by slanting the glyphs a quarter
// pixel per pixel of height around the baseline (raster fonts then report
// the slant of the cell's top as tmOverhang, which GetTextExtentPointA
// adds to the string once). A TrueType font with an lfEscapement other
// than 0 (tenths of a degree, counter-clockwise) draws its text turned by
// it: the cell's top-left corner stays at the point given, the baseline
// and the pen's steps turn about it, and each glyph is rasterised from its
// outline turned and at its exact pen position (underline, strike-out and
// an opaque background turn with the cell; extents and metrics stay those
// of the upright text). Raster fonts ignore the escapement. lfWidth,
// lfOrientation and the precision and quality fields are kept (GetObjectA
// answers them) and do not change the glyphs; lfCharSet neither: the text is always Windows
// ANSI, bytes 0x80-0x9F mapping to that code page's characters.
//
// Every font has tmFirstChar 0x20, tmLastChar 0xFF, tmDefaultChar 0x7F
// (drawn as the font's missing-glyph shape) and tmBreakChar 0x20; a byte
// below 0x20, or one no glyph of the face stands for, is drawn and measured
// as the default character. tmCharSet is ANSI_CHARSET, tmDigitizedAspectX
// and Y 96.

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA *font);
// With a null family, one font per family (its regular face, or a raster
// family's smallest size); with a family name (enumerated names only, not
// the substitutes), each face of that family (regular, bold, italic, bold
// italic) or each size of a raster family. TrueType faces are described at
// an em of 16 pixels (lfHeight -16), raster sizes by their cell (lfHeight =
// tmHeight); lfWidth is tmAveCharWidth. A LOGFONT handed out makes the font
// it describes. Answers the callback's last answer, 1 when nothing was
// enumerated.
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM data);
int EnumFontsA(HDC dc, LPCSTR face, FONTENUMPROCA proc, LPARAM data);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA *metrics);
// The cell the string takes: the sum of its advances (plus tmOverhang when
// the string is not empty) by tmHeight.
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int length, SIZE *size);
// The advance of each character from `first` to `last` (at most 255).
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int *widths);
// TrueType fonts only (raster fonts fail with ERROR_INVALID_PARAMETER): A
// is the space before the glyph's ink, B the ink's width, C the rest of
// the advance; a glyph without ink has A = B = 0.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC *widths);
// Copies the selected font's face name (the family it was given, after
// substitution) as at most count - 1 characters and a zero; answers the
// characters copied, the zero included. With a null buffer answers the
// size the name needs.
int GetTextFaceA(HDC dc, int count, LPSTR face);

// Text: the top-left corner of the first character's cell at (x, y), the
// characters side by side by their advances (or by `dx`, one advance per
// character, when given). The glyphs are painted in the text colour,
// through a mask of their pixels, whatever the DC's raster operation; with
// the OPAQUE background mode the cells (tmHeight high, as wide as the
// string's extent) are first filled with the background colour.
// Underline and strike-out are painted with the glyphs, across the
// string's extent. On a monochrome surface both colours become the nearer
// of black and white.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// ETO_OPAQUE fills the rectangle with the background colour, whatever the
// background mode; ETO_CLIPPED keeps the text inside it.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length,
                 const int *dx);

// ---- Device-independent bitmaps

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION;

// DIBs here: 1, 4, 8, 24 or 32 bits per pixel, BI_RGB, DIB_RGB_COLORS;
// rows padded to 32 bits, bottom row first (a negative height: top row
// first). Indexed depths read their colour table (biClrUsed entries, or
// all 2^depth when 0); 24-bit pixels are bytes blue, green, red and 32-bit
// ones blue, green, red, unused. Anything else fails with
// ERROR_INVALID_PARAMETER. Widths and heights are limited as for
// CreateBitmap. A pixel index beyond the colour table paints black.
//
// A colour DIB written into a monochrome bitmap becomes the nearer of
// black and white per pixel. Written into a bitmap of the palette display
// it is drawn through the DC's palette (the default one without a DC):
// table entry i becomes the palette's entry i when their colours are
// equal, else the nearest entry; direct colours the nearest entry. On the
// 4-bit display each colour becomes the nearest fixed colour. GetDIBits
// of an 8-bit DIB from a bitmap of the palette display writes the DC
// palette's colours as the table and, for each pixel, the first entry
// realised as its device value (else the entry nearest its colour). GetDIBits writes a colour table for indexed
// depths: black and white for 1 bit; the 16 standard colours for 4 bits;
// for 8 bits the 20 static colours (10 first, 10 last) around a
// 6 x 6 x 6 colour cube and 20 greys. Each pixel takes the nearest entry
// (least squared distance, first of equals); from a monochrome bitmap
// black and white take their own entries.

// A bitmap compatible with the DC (as CreateCompatibleBitmap), its pixels
// set from the DIB when `init` has CBM_INIT.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage);
// Sets `lines` rows from row `start` (counted from the bottom of the
// DIB); answers the rows set, 0 on failure.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info,
              UINT usage);
// With null bits and a bit count of 0 fills the header from the bitmap
// (width, height, planes, bit count, image size) and answers non-zero.
// Otherwise writes `lines` rows from row `start` (from the bottom) in the
// header's format, with its colour table, and answers the rows written.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage);
// Draws the DIB's rectangle (sourceX, sourceY from its bottom-left corner,
// as the interface has it) stretched into the destination rectangle with
// the raster operation; answers the number of rows of the source drawn.
// Negative sizes mirror as for StretchBlt: a source height of -h takes the
// h rows below sourceY, upside down.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
// A bitmap whose pixels live in memory the caller reads and writes
// (`*bits`), in the DIB layout above. A 32-bit section shares its memory
// with the drawing surface. Other depths keep a colour surface that is
// read from the memory before every call that draws into or reads the
// bitmap and written back (each pixel as its nearest colour table entry)
// after every call that draws into it. The section argument must be null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section, DWORD offset);

// ---- Palettes

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

// 1 to 1024 entries; the version must be 0x300.
HPALETTE CreatePalette(const LOGPALETTE *palette);
// Answers the previous palette. Colours resolve through the DC's palette
// when they are drawn. On the true-colour display PALETTEINDEX colours
// take entry i of the selected palette (an index beyond it takes entry 0)
// and PALETTERGB colours the nearest entry; plain colours are drawn as
// they are. On the palette display every colour draws as a palette entry's
// device value as the palette was last realised (never realised: the
// system entry nearest its colour): PALETTEINDEX(i) entry i, other colours
// the nearest entry; the default palette's entries are the static colours.
// On the 4-bit display colours (palette colours read from the palette)
// draw as the nearest fixed colour. There is no brush dithering.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// On the palette display: realises the DC's palette and answers how many
// system palette entries changed colour (0 elsewhere). In the foreground
// (unless SelectPalette forced the background, or the DC's window lies
// outside the active window's owner chain; a DC of no window realises in
// the foreground) PC_EXPLICIT entries take the system entry of their low
// word, entries of a static colour collapse onto it unless PC_NOCOLLAPSE,
// and the others take the entries 10 to 245 afresh in ascending order, then
// the nearest system colour once none is left. In the background every
// entry but an explicit one takes the nearest system colour. A change
// sends WM_PALETTECHANGED (wParam the DC's window, null for none) to every
// top-level window.
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries);
// The colour the DC would draw for `color`: its own RGB on a true-colour
// DC (a palette colour resolved), the colour of the device value on an
// indexed display, black or white on a monochrome surface.
COLORREF GetNearestColor(HDC dc, COLORREF color);
// The entry of least squared distance (the first of equals).
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
// What the display reports as its colours (null entries: their count). On
// true colour 256 entries, the 20 static colours (10 at each end) and black
// between; on the palette display its system palette (the static colours
// at 0-9 and 246-255); on the 4-bit display its 16 colours (the first and
// the last 8 static colours); on the monochrome one black and white.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY *entries);
