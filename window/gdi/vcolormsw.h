// The native colour layer: how toolkit colours become device pixel values.
//
// At start-up the display is classified once (true colour, palette, fixed
// colours, monochrome) and one of five colour models is chosen: monochrome,
// true colour, grey, colour cube and nearest. Each model maps a 16-bit RGB
// colour to a device value through per-component tables (three loads, two
// additions, an optional remap load) and, for palette and fixed-colour
// displays, a grid of nearest-colour candidates. On palette displays the
// toolkit owns one logical palette shared by all its windows: the system's
// static colours, a uniform colour cube and a free range from which exact
// colours and aligned colour ramps are allocated at run time.
//
// Files: vcolormswmodel.cpp (classification, start-up, models, tables),
// vcolormswgrid.cpp (the nearest-colour grid), vcolormswdither.cpp (pattern
// and image dithers), vcolormswpalette.cpp (building and realising the
// palette, exact colours, ramps, the XOR check), vcolormswrange.cpp (the
// range list). Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorpalette.h"
#include "window/gdi/vwindowgdi.h"
#include "window/raster/vpixmap.h"

// ---- device colours -------------------------------------------------------------------------------

// Flags of a device colour entry.
enum : uint16_t {
  vcolorMSWDEVICE_RED = 1,
  vcolorMSWDEVICE_GREEN = 2,
  vcolorMSWDEVICE_BLUE = 4,
  vcolorMSWDEVICE_VALID = 7,      // a real colour
  vcolorMSWDEVICE_CANDIDATE = 8,  // taken by the nearest-colour search
};

// One device pixel value's colour, 16-bit components (an 8-bit value v is
// stored as v * 257).
typedef struct vcolorMSWDeviceColor {
  uint16_t red, green, blue;
  uint16_t flags;
} vcolorMSWDeviceColor;

// One bin of a component table: its contribution to each of red, green and
// blue's share of the table index.
typedef struct vcolorMSWTableEntry {
  int32_t red, green, blue;
} vcolorMSWTableEntry;

// One cell of the nearest-colour grid (8 bytes of list head). With at most
// 256 device colours: `small[0]` is the count minus 1 and small[1..7] hold
// up to 7 indices inline, a longer list is a byte array at `list`. With
// more: `count` is the count minus 1 and `index` the single index when the
// count is 1, else `wide` an array of 32-bit indices.
typedef struct vcolorMSWCell {
  union {
    uint8_t small[8];
    uint32_t count;
  };
  union {
    uint8_t *list;
    uint32_t *wide;
    uintptr_t index;
  };
} vcolorMSWCell;

// ---- model operations ---------------------------------------------------------------------------

typedef uint32_t (*vcolorMSWIndexFunc)(uint16_t red, uint16_t green, uint16_t blue);
typedef void (*vcolorMSWRGBFunc)(uint32_t index, uint16_t *red, uint16_t *green, uint16_t *blue);
// A pattern dither: writes the pattern of `colour` into the 8 x 8 pattern
// buffer through `writer`, its side to `side`; 1 when within tolerance.
typedef int (*vcolorMSWPatternFunc)(const vcolor *colour, vpixmapRaster *writer, int *side);
// An image dither from source palette indices (1-bit, 8-bit and generic
// forms share this shape; the palette may be null for packed sources).
typedef void (*vcolorMSWImageDitherFunc)(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                                          const vcolorPalette *palette);
// Allocation of an exact colour: 1 with the palette index of a new entry.
typedef int (*vcolorMSWAllocExactFunc)(const vcolor *colour, uint32_t *index);
// The colour-ramp allocator over a grid of shared colours.
typedef int (*vcolorMSWAllocRampFunc)(vcolorShared *const *rows, int rowCount, int columnCount);

// ---- the process-wide state ---------------------------------------------------------------------

typedef struct vcolorMSWState {
  int started;  // _vcolorMSWStartup ran (it is idempotent)

  // Model operations.
  vcolorMSWIndexFunc indexFromRGB;
  vcolorMSWRGBFunc rgbFromIndex;
  vcolorMSWPatternFunc patternDither;  // null: the model has none
  vcolorMSWPatternFunc patternFallback;
  vcolorMSWImageDitherFunc ditherToBits;
  vcolorMSWImageDitherFunc ditherToBytes;
  vcolorMSWImageDitherFunc ditherImage;
  vcolorMSWImageDitherFunc ditherPacked;
  vcolorMSWAllocExactFunc allocExact;  // null: none
  vcolorMSWAllocRampFunc allocRamp;    // _vcolorMSWNoRamp by default

  // True colour: per-component shift and mask.
  int shift[3];
  uint32_t mask[3];

  // Component tables and remap.
  vcolorMSWTableEntry *tables;
  int bins;
  int tableShift;  // 16 - log2(bins)
  uint32_t *remap;  // null: none
  int remapLength;

  // Nearest-colour grid.
  vcolorMSWCell *grid;  // null: none
  int gridExponent;     // side = 1 << gridExponent
  int gridShift;        // 16 - gridExponent
  int gridCells;

  // Device colours.
  vcolorMSWDeviceColor *device;
  int deviceCount;
  uint32_t black, white;

  // Display facts and flags.
  int depth;
  int colors;    // c
  int reserved;  // r
  int extraReserved;  // e
  int cubeSide;  // n (0: no cube)
  int paletteDisplay;
  int fixedColors;
  int rampAllowed;
  int greedy;
  int trueColor;
  int monochrome;
  int grey;
  int standardColorMax;

  // The GDI caches: pens and brushes, and native colour values (null when
  // caching is off, size 0).
  int cacheSize;
  vwindowMSWCache *penBrushCache;
  vwindowMSWCache *valueCache;

  HPALETTE palette;         // the toolkit palette (palette displays only)
  HPALETTE defaultPalette;  // the stock DEFAULT_PALETTE
  vcolorPalette *deviceColors;  // the device colours as a palette
  vpixmap *pattern;             // 8 x 8 of the display depth
  int32_t *errors;              // dither errors, 3 per pixel
  int errorRoom;                // in pixels

  // Palette tables (palette and fixed-colour displays), blocks from
  // vmemAlloc that the shutdown frees.
  LOGPALETTE *logical;        // c entries
  RGBQUAD *colorTable;        // c entries
  RGBQUAD *adjustedStatics;   // r entries, or null
  uint32_t *staticIndex;      // c entries

  // Range list: pairs (free length, used length) from index 0 upwards.
  int32_t (*ranges)[2];
  int rangeLength, rangeCapacity;
} vcolorMSWState;

// The state (zeroed until start-up).
vcolorMSWState *_vcolorMSWGetState(void);

// ---- start-up and the models (vcolormswmodel.cpp) -----------------------------------------------

// Classifies the display, reads the preferences, builds the palette and the
// model, creates the GDI caches and registers the shutdown. Runs once;
// later calls do nothing.
void _vcolorMSWStartup(void);
void _vcolorMSWShutdown(void);
// The device pixel value of a colour: the model's index-from-RGB.
uint32_t _vcolorMSWPixel(const vcolor *colour);
uint32_t _vcolorMSWIndexFromTables(uint16_t red, uint16_t green, uint16_t blue);
uint32_t _vcolorMSWIndexNearest(uint16_t red, uint16_t green, uint16_t blue);
uint32_t _vcolorMSWIndexCube(uint16_t red, uint16_t green, uint16_t blue);
void _vcolorMSWRGBFromIndex(uint32_t index, uint16_t *red, uint16_t *green, uint16_t *blue);
void _vcolorMSWRGBFromTrueIndex(uint32_t pixel, uint16_t *red, uint16_t *green, uint16_t *blue);
void _vcolorMSWCreateCaches(void);
void _vcolorMSWDestroyCaches(void);
// Whether the display is monochrome / true colour (start-up first).
int _vcolorMSWIsMonochrome(void);
int _vcolorMSWIsTrueColor(void);

// ---- the nearest-colour grid (vcolormswgrid.cpp) -------------------------------------------------

// Builds the grid over the entries of `colours` with the candidate flag:
// the side doubles (red, green, blue in turn) until side^3 reaches twice the
// candidate count clamped to 512 .. 4096; the side's exponent out. Cells
// hold byte lists when `count` is at most 256, else 32-bit lists. No
// candidate raises Value.
vcolorMSWCell *_vcolorMSWBuildGrid(const vcolorMSWDeviceColor *colours, int count, int *exponent);
void _vcolorMSWFreeGrid(vcolorMSWCell *grid, int exponent, int count);
// The nearest candidate of the cell of (red, green, blue), starting from
// `best` (-1: the cell's first candidate); ties keep the earlier one.
uint32_t _vcolorMSWGridNearest(const vcolorMSWCell *grid, int exponent, const vcolorMSWDeviceColor *colours,
                               int count, uint16_t red, uint16_t green, uint16_t blue, int64_t best);
// Frees and rebuilds the state's grid after device colours changed.
void _vcolorMSWRebuildGrid(void);

// ---- dithering (vcolormswdither.cpp) -------------------------------------------------------------

int _vcolorMSWWithinTolerance(const vcolor *colour, int dr, int dg, int db);
int _vcolorMSWDitherGrey(const vcolor *colour, vpixmapRaster *writer, int *side);
int _vcolorMSWDitherRGB(const vcolor *colour, vpixmapRaster *writer, int *side);
// The ordered pattern of the device colours nearest to a colour: the
// colours chosen one by one so that their mean follows the colour, placed
// by the ordered-dither matrix, the lightest at its lowest values. For
// fixed colours (16 colours), where the component tables do not add up to
// device values.
int _vcolorMSWDitherMix(const vcolor *colour, vpixmapRaster *writer, int *side);
int _vcolorMSWDitherNearest(const vcolor *colour, vpixmapRaster *writer, int *side);
void _vcolorMSWDitherImage(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                           const vcolorPalette *palette);
void _vcolorMSWDitherToBits(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                            const vcolorPalette *palette);
void _vcolorMSWDitherToBytes(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                             const vcolorPalette *palette);
void _vcolorMSWDitherTrue(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                          const vcolorPalette *palette);
void _vcolorMSWDitherPacked(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                            const vcolorPalette *palette);
void _vcolorMSWDitherPackedTrue(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                                const vcolorPalette *palette);
void _vcolorMSWDitherSolid(uint16_t red, uint16_t green, uint16_t blue, vpixmapRaster *writer, int width,
                           int height);
void _vcolorMSWConvertPixels(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height, int sourceDepth,
                             int targetDepth, int direct, const vcolorPalette *palette);
void _vcolorMSWConvertPixelsNoDither(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                                     int sourceDepth, int targetDepth, int direct, const vcolorPalette *palette);
int _vcolorMSWPaletteExact(const vcolorPalette *palette, int tolerance, uint32_t *values);
void _vcolorMSWEnsureErrorBuffer(int width);

// ---- the toolkit palette (vcolormswpalette.cpp, vcolormswrange.cpp) ------------------------------

// Builds the logical palette (and on a palette display the toolkit palette
// and the range list); answers the palette or null. `colors` c, `reserved`
// r (the static colours: the first r/2 and the last r/2 entries),
// `extraReserved` e; the standard colour maximum comes from the state.
// Every table is new and the caller's (the state keeps them).
HPALETTE _vcolorMSWBuildPalette(int colors, int reserved, int extraReserved, int greedy, int32_t (**ranges)[2],
                                int *capacity, int *length, int *cubeSide, LOGPALETTE **logical,
                                RGBQUAD **colorTable, RGBQUAD **adjusted, uint32_t **staticIndex,
                                int paletteDisplay);
// Nearest static colour, 8-bit components: over `colours` as the r
// adjusted static colours (RGBQUAD, `contiguous` 1; an index from r/2 up is
// answered as index + c - r) or as a LOGPALETTE of c entries (0). The first
// strictly smaller distance wins; `distance` (may be null) gets it.
uint32_t _vcolorMSWNearestStatic(const void *colours, int contiguous, int *distance, int red, int green, int blue);
// The same over the state's logical palette; an exact match with an upper
// static colour has each component XORed with 1 (so a cube or ramp entry
// never duplicates it).
uint32_t _vcolorMSWNearestStaticNudge(int *red, int *green, int *blue);
int _vcolorMSWAllocExact(const vcolor *colour, uint32_t *index);
// First-fit blocks of the free range (1 with the block's start and the gap
// left free before it; 0 when no run fits), and freeing one: a block not
// wholly inside one used run raises Arg "trying to free bad color range"
// and leaves the list as it was.
int _vcolorMSWAllocRange(int count, int alignment, int *start, int *gap);
void _vcolorMSWFreeRange(int start, int count);
// A colour ramp over `rows` (row-major, rowCount x columnCount): each row
// gets a block aligned to the least power of two not below the column
// count, so the XOR of two columns' values is the same in every row.
int _vcolorMSWAllocRamp(vcolorShared *const *rows, int rowCount, int columnCount);
int _vcolorMSWNoRamp(vcolorShared *const *rows, int rowCount, int columnCount);
// 1 when one XOR value per pair of neighbouring columns highlights the
// whole grid. When it does not and ramps are allowed, every cell repeating
// a colour met earlier in the grid is replaced by a private copy of it (the
// grid's reference moves to the copy: the repeated colour is released once,
// the copy retained once; the layer keeps its own reference to the copy
// until shut-down) and the ramp allocator's answer is returned.
int _vcolorMSWCheckXorColors(vcolorShared **rows, int rowCount, int columnCount);
void _vcolorMSWFreeRamps(int update);
void _vcolorMSWSystemColorsChanged(void);
int _vcolorMSWIsStaticPixel(vcolorShared *colour);
void _vcolorMSWUncacheColor(const vcolor *colour);
int _vcolorMSWPaletteChanged(void);
void _vcolorMSWSetPaletteChanged(int flag);
int _vcolorMSWKeepRealized(void);
void _vcolorMSWSetKeepRealized(int flag);
UINT _vcolorMSWRealizePalette(HDC dc, int force);
// The task window the deferred realisation draws through (set at start-up by
// the native window layer, which this module never includes).
void _vcolorMSWSetTaskWindow(HWND task);
// The palette's part of the shut-down: ramps freed without update, the
// pending realisation dropped, private colours released, the palette
// deleted, the palette tables and the range list freed (the state's fields
// cleared).
void _vcolorMSWShutdownPalette(void);

// The system colours followed by the native preferences: `saved` answers
// the 25 colours (GetSysColor 0-24) as last read, null while none are
// followed; `refresh` re-reads the native settings. Until installed none
// are followed; null puts that back.
typedef struct vcolorMSWSystemColorHooks {
  const COLORREF *(*saved)(void);
  void (*refresh)(void);
} vcolorMSWSystemColorHooks;
void _vcolorMSWInstallSystemColors(const vcolorMSWSystemColorHooks *hooks);

// ---- native colour values, pens and brushes (vcolormswvalue.cpp) ----------------------------------
//
// A shared colour's ring (vcolorAttachData) carries five native kinds: its
// own RGB (the pull succeeds doing nothing), its native value, an XOR
// colour, a pen and a brush. The native value, in the member's value word
// (or its cache entry), is a palette-relative index (0x1000000 + index), an
// RGB colour reference (0x00BBGGRR), or an 8 x 8 pattern bitmap. Flag
// vcolorMSWVALUE_NOT_INDEX marks a value that is not a plain device value
// (an approximated reference, or a pattern); vwindowMSWCACHE_OWNS one that
// owns a GDI object. Pens and brushes pull from the native value, which
// pulls from the RGB member; the XOR colour never pulls (it is made by
// _vcolorMSWXorColor). The value kind uses the colour-value cache, pens and
// brushes the pen-and-brush cache, while those exist.
enum : uint16_t { vcolorMSWVALUE_NOT_INDEX = 0x10 };
extern vwindowMSWKindOps _vcolorMSWRGBKind;
extern vwindowMSWKindOps _vcolorMSWValueKind;
extern vwindowMSWKindOps _vcolorMSWXorKind;
extern vwindowMSWKindOps _vcolorMSWPenKind;
extern vwindowMSWKindOps _vcolorMSWBrushKind;
// Points the kinds' cache words at the state's caches (start-up, shut-down,
// and every update, so a cache made or dropped is followed).
void _vcolorMSWSetKindCaches(void);
// Frees the GDI object of every member still holding one (the members go
// stale and are worked out again at their next use): the shut-down's part.
// At exit, once the rings' members are gone, only the objects are deleted.
void _vcolorMSWFreeObjects(void);
// The colour's RGB and native members brought up to date; the native one.
vring *_vcolorMSWUpdateValue(vcolorShared *colour);
// The same, then the member of `kind` (pen or brush) brought up to date
// while the native member is locked; null when its pull failed.
vring *_vcolorMSWUpdateMember(vcolorShared *colour, vwindowMSWKindOps *kind);
// The value (or handle) a native member stands for, as a 32-bit colour.
uint32_t _vcolorMSWValueOf(const vring *member);
// Stores a plain value in a native member: an owned object is freed first,
// the flags `clear` cleared and `set` set; the member becomes current.
void _vcolorMSWStoreValue(vring *member, uint32_t value, uint16_t clear, uint16_t set);
// A pen: with a pattern bitmap, a style count or a whole style above 6
// (PS_INSIDEFRAME), ExtCreatePen (geometric with a bitmap, with a count or
// when wider than 1; cap and join bits dropped at width 1 for a solid
// brush); a refusal answers null unless `allowFallback`. Otherwise, and on
// a refusal with fallback, CreatePen of the style's low 4 bits when below
// 7, else of `fallbackStyle`, through the recovery ladder ("PEN").
HPEN _vdrawMSWCreatePen(COLORREF colour, DWORD style, DWORD fallbackStyle, DWORD width, DWORD styleCount,
                        const DWORD *styles, HBITMAP pattern, int allowFallback);
// A pattern brush of the bitmap, else a solid brush of the value, through
// the recovery ladder ("BRUSH").
HBRUSH _vdrawMSWCreateBrush(HBITMAP pattern, COLORREF colour);
// A brush for a native member's value: a pattern brush when it owns a
// bitmap, else solid.
HBRUSH _vcolorMSWMakeBrush(vcolorShared *colour, vring *native);
// The XOR colour of A and B: a new member (data A) on B's ring whose value
// drawn with XOR turns A into B and B into A: the XOR of the two native
// values (palette-relative on a palette display), or, when either is not a
// plain device value, an 8 x 8 pattern bitmap.
vring *_vcolorMSWXorColor(vcolorShared *a, vcolorShared *b);
// An 8 x 8 screen-compatible bitmap of A's pattern XOR B's.
HBITMAP _vcolorMSWXorPattern(vring *a, vring *b);
