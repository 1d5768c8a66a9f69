// The graphics objects behind the handles, and what the calls share.
// Internal to platform/gdi/ and platform/windows/.
#pragma once

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/raster_int.h"
#include "platform/gdi/region_int.h"
#include "platform/gdi/surface_int.h"
#include "platform/handles_int.h"

namespace platform::gdi {

// Every graphics object: how many DC states (current or saved) hold it.
struct GdiObject : HandleObject {
  int holders = 0;
  bool stock = false;
};

struct RegionObject : GdiObject {
  Region region;
};

// The memory of a DIB section as the caller sees it.
struct DibMemory {
  BITMAPINFOHEADER header{};  // height made positive, the order in bottomUp
  bool bottomUp = true;
  std::vector<RGBQUAD> colors;
  std::unique_ptr<uint8_t[]> bits;
  size_t stride = 0;
};

struct BitmapObject : GdiObject {
  Surface surface;
  uint32_t dc = 0;  // the DC holding it (current or saved state), 0 when none
  std::unique_ptr<DibMemory> dib;
  // A DIB section whose surface is a converted copy of its memory.
  bool shadowed() const { return dib && surface.storage; }
};

struct BrushObject : GdiObject {
  LOGBRUSH log{};
  // Pattern brushes: the 8 x 8 pixels, from a monochrome bitmap (bits as
  // 0 and 1), a colour one (0x00RRGGBB) or a device bitmap of an indexed
  // display (its device values, `patternIndex` bits each).
  bool monoPattern = false;
  int patternIndex = 0;
  uint32_t pattern[8][8] = {};
};

struct PenObject : GdiObject {
  LOGPEN log{};  // as CreatePen describes it
  // Made by ExtCreatePen: described as EXTLOGPEN, with its brush and style
  // lengths as given.
  bool extended = false;
  DWORD style = 0;  // every style bit
  DWORD width = 1;
  BrushObject brush;  // what the pen paints with (solid for CreatePen)
  std::vector<DWORD> lengths;
};

struct FontInstance;
struct FontObject : GdiObject {
  LOGFONTA log{};
  const FontInstance *realised = nullptr;  // made on first use
};

struct PaletteObject : GdiObject {
  std::vector<PALETTEENTRY> entries;
  // Palette mode: the device value of each entry as last realised (empty
  // until the palette is realised).
  std::vector<uint8_t> mapping;
};

// The attributes SaveDC keeps.
struct DcState {
  uint32_t pen = 0, brush = 0, font = 0, bitmap = 0, palette = 0;
  bool paletteBackground = false;  // SelectPalette forced it to the background
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  POINT brushOrigin{0, 0};
  POINT viewportOrigin{0, 0};
  POINT position{0, 0};  // the current position (logical)
  int polyFillMode = ALTERNATE;
  float miterLimit = 10;
  bool hasClip = false;
  Region clip;  // device coordinates
};

struct DcObject : GdiObject {
  bool memory = false;
  uint32_t self = 0;
  DcState state;
  std::vector<DcState> saved;
  // Where the DC's device coordinates lie on its surface, and the part of
  // the surface it may draw on (null: all of it). Set by the owner of the
  // surface (the window system for window DCs).
  POINT origin{0, 0};
  std::unique_ptr<Region> visible;
  // The window whose DC this is (0: not a window DC; all ones: a DC on the
  // whole screen from GetDC of no window). The window system places it and
  // deletes it; DeleteDC refuses it.
  uint32_t window = 0;
  // The clip in surface coordinates, rebuilt when stale.
  bool clipStale = true;
  Region effectiveClip;
  // A printer's DC: its page and document (null for every other DC).
  std::shared_ptr<struct PrinterDc> printer;
};

// Typed lookups: null (with ERROR_INVALID_HANDLE) for a handle that is
// stale or of another kind.
DcObject *findDc(HDC dc);
RegionObject *findRegion(HRGN region);
BitmapObject *findBitmap(HBITMAP bitmap);
BrushObject *findBrush(HBRUSH brush);
PaletteObject *findPalette(HPALETTE palette);
// Any graphics object (other kinds in the handle table are refused).
GdiObject *findObject(HGDIOBJ object, HandleKind *kind);
// GetObjectA of a pen made by ExtCreatePen: its EXTLOGPEN and style lengths.
int describeExtendedPen(const PenObject &pen, int size, void *buffer);
// The brush a LOGBRUSH describes (a pattern copied from its bitmap), or
// false with the last error set.
bool brushFromLog(const LOGBRUSH &log, BrushObject &brush);

// Adds an object to the handle table and answers its handle, or null (with
// the last error set) when the table is full.
template <typename H, typename T>
H addObject(HandleKind kind, std::shared_ptr<T> object) {
  uint32_t value = handleAdd(kind, std::move(object));
  if (!value) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handleOfValue<H>(value);
}

// True when the creation call must fail (injected fault).
bool creationFails(const char *call);

// The surface a DC draws on (its bitmap's, or the screen's).
Surface &dcSurface(DcObject &dc);
BitmapObject *dcBitmap(DcObject &dc);
// The DC's clip in surface coordinates.
Clip dcClip(DcObject &dc);
// Logical -> surface coordinates, kept within the coordinate limit so
// that sums with other coordinates cannot overflow.
inline LONG addCoords(int64_t a, int64_t b) {
  int64_t v = a + b;
  return static_cast<LONG>(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v);
}
inline POINT dcOffset(const DcObject &dc) {
  return POINT{addCoords(dc.state.viewportOrigin.x, dc.origin.x), addCoords(dc.state.viewportOrigin.y, dc.origin.y)};
}

// A palette entry's colour as a pixel 0x00RRGGBB.
inline uint32_t pixelOf(const PALETTEENTRY &e) {
  return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
}

// The palette entry of least squared distance to a colour (the first of
// equals).
size_t nearestEntry(const PaletteObject &palette, COLORREF color);
// Colours: a COLORREF resolved through the DC's palette to 0x00RRGGBB, and
// that made a value of the DC's surface.
uint32_t resolveColor(const DcObject &dc, COLORREF color);
uint32_t surfaceValue(const Surface &surface, uint32_t pixel);
// The value a colour (any COLORREF) draws as on a surface through the DC:
// on an indexed surface a device value (palette mode: through the DC's
// palette as realised; fixed colours: the nearest of them).
uint32_t colorValue(const DcObject &dc, const Surface &surface, COLORREF color);
// The value a plain colour draws as on the screen through the default
// palette (for what the window system paints itself).
uint32_t screenColorValue(COLORREF color);
// The DC's selected palette (null when it has no entries).
const PaletteObject *dcPalette(const DcObject &dc);
// Palette mode: the device value of a palette entry as the palette was
// last realised; never realised: its low word for PC_EXPLICIT, the static
// colours for the default palette, else the nearest system colour.
uint32_t paletteValue(const PaletteObject &palette, size_t entry);
// The brush made concrete for the DC's surface.
Pattern makePattern(DcObject &dc, const BrushObject *brush, const Surface &surface);

// A bitmap of the DC's kind (monochrome for a memory DC holding a
// monochrome bitmap, else colour), pixels zero.
HBITMAP createCompatibleBitmap(DcObject *dc, int width, int height);

// DIB sections kept as converted copies: read the memory into the surface
// before the surface is used, write it back after it changed.
void dibPull(BitmapObject &bitmap);
void dibPush(BitmapObject &bitmap);

// Window DCs: display DCs of a window, placed by the window system with
// setDcView (the device origin and the visible part of the screen, both in
// screen coordinates) and deleted by deleteWindowDc.
HDC createWindowDc(uint32_t window);
void setDcView(HDC dc, POINT origin, const Region &visible);
bool deleteWindowDc(HDC dc);

// Screen pixels (the display DCs' surface), black at the start.
Surface &screenSurface();
void screenReset();

// The screen's size: NEMBRA_SCREEN as "WxH" (each side 64 to 8192 pixels),
// else the size a display offered (offerScreenSize), else 800 x 600. Chosen
// when the size is first asked for (the screen's pixels are made, a metric
// is read); a value out of range or not of that form is reported on the
// standard error and the default taken.
bool screenSizeFromText(const char *text, int *width, int *height);
constexpr int kMinScreenSide = 64, kMaxScreenSide = 8192;
// A display's size as the default, each side brought within 64 to 8192;
// false (nothing changes) once the size has been chosen.
bool offerScreenSize(int width, int height);

// Someone who shows the screen's pixels elsewhere (a presenter) is told of
// every area (screen coordinates, not empty) that a write may have
// changed. Null: nobody is told.
using ScreenDamageHook = void (*)(const RECT &area);
void setScreenDamageHook(ScreenDamageHook hook);
void screenDamaged(const RECT &area);

// The static colours of the default palette (20 entries).
extern const PALETTEENTRY kStaticColors[20];

// ---- The display (its mode set by platformTestSetDisplay)

struct Display {
  PlatformDisplayMode mode = PLATFORM_DISPLAY_TRUE_COLOR;
  int dpi = 96;
  bool lightGreyQuirk = false;
  // Palette mode: the system palette, and for each entry whether the
  // last foreground realisation gave it out (the static entries never).
  PALETTEENTRY system[256];
};
Display &display();
// Bits per pixel of the screen: 32, 8, 4 or 1.
int displayBits();
// True in the indexed modes (8 and 4 bits), whose colour surfaces hold
// device values.
inline bool displayIndexed() { return displayBits() == 8 || displayBits() == 4; }
// How many device colours an indexed display has (256 or 16), else 0.
int deviceColorCount();
// The colour (0x00RRGGBB) a device value of an indexed display shows, and
// the colours of all its values (256 entries, the unused ones black).
uint32_t deviceColor(uint32_t value);
const uint32_t *deviceColors();
// The device value of least squared distance to a colour (0x00RRGGBB), the
// first of equals.
uint32_t nearestDeviceValue(uint32_t pixel);
// The system palette changed (its entries set directly).
void systemPaletteChanged();
// Back to true colour at 96 dots per inch, the system palette as at start.
void displayReset();

// What the palette calls need of the window system, which sets it when it
// starts (without windows: no window is active, and nobody to tell).
struct WindowHooks {
  // True when the top-level window of a window (a window DC's) is the
  // active window or one of its owners, up the chain.
  bool (*inActiveChain)(uint32_t window) = nullptr;
  // Sends WM_PALETTECHANGED, wParam the realiser (0: none), to every
  // top-level window.
  void (*paletteChanged)(uint32_t realiser) = nullptr;
};
void setWindowHooks(const WindowHooks &hooks);

// The call log: true while it is on; a call's entry.
bool gdiLogging();
void gdiLog(const char *name, std::initializer_list<long long> arguments, long long result);
template <typename R>
R logged(const char *name, std::initializer_list<long long> arguments, R result) {
  if (gdiLogging()) {
    if constexpr (std::is_pointer_v<R>) gdiLog(name, arguments, handleValue(result));
    else gdiLog(name, arguments, static_cast<long long>(result));
  }
  return result;
}
inline long long logValue(const void *handle) { return handleValue(handle); }

// The stock 1 x 1 monochrome bitmap of new memory DCs.
uint32_t stockBitmap();
// How many stock objects there are.
int stockCount();

// Start state: the stock objects made again (after the handle table was
// emptied).
void objectsReset();

// Drawing calls that wrote into the screen's surface since the reset.
int &screenWriteCount();

}  // namespace platform::gdi
