// Device contexts: creation, selection, attributes, saved states, clipping
// and the display's capabilities.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/objects_int.h"
#include "platform/gdi/printer_int.h"
#include "platform/platform_int.h"

namespace platform::gdi {
namespace {

// Keeps the state behind a device context and answers the calls that create, change, save and
// query it. newDc() fills a DcObject with stock objects, and selection then swaps handle values in
// its DcState, while hold() and release() count the states that name an object. Drawing code asks
// dcSurface() where the pixels are and dcClip() where it may write. The effective clip is cached,
// so code that changes the surface, the view or the program's clip must set clipStale. The
// screen's size and pixels are shared by the whole process and settled at their first use.
constexpr int kDefaultScreenWidth = 800, kDefaultScreenHeight = 600;

struct ScreenSize {
  int width = kDefaultScreenWidth;
  int height = kDefaultScreenHeight;
};

// The screen's size, chosen once: the default a display may offer until
// then, and the size chosen.
struct ScreenSizeChoice {
  // Both sizes start at 800x600. offerScreenSize() replaces the fallback as long as settled is
  // false; after that the chosen size stays as it is.
  ScreenSize fallback;
  ScreenSize chosen;
  bool settled = false;
};

ScreenSizeChoice &screenSizeChoice() {
  static ScreenSizeChoice choice;
  return choice;
}

// The first call settles the size: the fallback is taken, then NEMBRA_SCREEN may replace it. A
// display that wants to offer its own size must therefore do so before anything asks for the size
// or touches the screen's pixels.
const ScreenSize &screenSize() {
  ScreenSizeChoice &c = screenSizeChoice();
  if (!c.settled) {
    c.settled = true;
    c.chosen = c.fallback;
    const char *text = std::getenv("NEMBRA_SCREEN");
    // An unset or empty variable keeps the fallback silently. Text that does not parse is reported
    // on stderr, cut to 40 characters by the format.
    if (text && *text && !screenSizeFromText(text, &c.chosen.width, &c.chosen.height)) {
      std::fprintf(stderr, "NEMBRA_SCREEN=\"%.40s\" is not WxH with sides of %d to %d pixels: %dx%d is used\n",
                   text, kMinScreenSide, kMaxScreenSide, c.fallback.width, c.fallback.height);
      c.chosen = c.fallback;
    }
  }
  return c.chosen;
}

// Null until setScreenDamageHook() is called; screenDamaged() then drops its reports.
ScreenDamageHook damageHook = nullptr;

struct Screen {
  Surface surface;
};

// The screen's pixels are made at their first use, so that a program (a
// test) that never draws on the screen does not make and clear them.
Screen *&screenPixels() {
  // Callers get the pointer itself by reference, so that screen() can fill it and screenReset()
  // can set it back to null to have the pixels made again.
  static Screen *pixels = nullptr;
  return pixels;
}

Screen &screen() {
  Screen *&pixels = screenPixels();
  if (!pixels) {
    pixels = new Screen;
    int bits = displayBits();
    // A 1-bit display gets real 1-bit pixels. The other depths use 32 bits a pixel, and on 4-bit
    // and 8-bit displays the index set below marks those pixels as device values instead of
    // colours.
    surfaceAllocate(pixels->surface, screenSize().width, screenSize().height, bits == 1 ? 1 : 32);
    screenDamaged(pixels->surface.rect());
    pixels->surface.index = bits == 8 || bits == 4 ? bits : 0;
  }
  return *pixels;
}

// A DC state holds each object it names: such objects cannot be deleted,
// and a bitmap belongs to this DC while any of its states names it.
void hold(DcObject &dc, uint32_t value) {
  // Must be paired with a release() of the same value. A value that finds no object is skipped;
  // newDc() stores 0 as the bitmap of a DC that is not a memory DC.
  HandleKind kind;
  auto *object = static_cast<GdiObject *>(handleGetAny(value, &kind));
  if (!object) return;
  object->holders++;
  // Stock bitmaps get no owner, which is what lets selectObject() put the same one into several
  // memory DCs.
  if (kind == HandleKind::Bitmap && !object->stock) static_cast<BitmapObject *>(object)->dc = dc.self;
}

void release(uint32_t value) {
  HandleKind kind;
  auto *object = static_cast<GdiObject *>(handleGetAny(value, &kind));
  if (!object) return;
  object->holders--;
  // The owner is cleared with the last hold only. A bitmap named by both the current state and a
  // saved one has two holders, so replacing it in the current state leaves it tied to this DC.
  if (kind == HandleKind::Bitmap && object->holders == 0) static_cast<BitmapObject *>(object)->dc = 0;
}

void holdState(DcObject &dc, const DcState &state) {
  for (uint32_t v : {state.pen, state.brush, state.font, state.bitmap, state.palette}) hold(dc, v);
}
void releaseState(const DcState &state) {
  for (uint32_t v : {state.pen, state.brush, state.font, state.bitmap, state.palette}) release(v);
}

uint32_t stockValue(int object) { return handleValue(GetStockObject(object)); }

// Makes a screen DC or a memory DC with the stock attributes. The objects are held only once the
// handle exists, so a failed addObject() leaves no count to undo.
HDC newDc(bool memory) {
  auto dc = std::make_shared<DcObject>();
  dc->memory = memory;
  dc->state.pen = stockValue(BLACK_PEN);
  dc->state.brush = stockValue(WHITE_BRUSH);
  dc->state.font = stockValue(SYSTEM_FONT);
  dc->state.palette = stockValue(DEFAULT_PALETTE);
  dc->state.bitmap = memory ? stockBitmap() : 0;
  // The plain pointer is kept because the object needs its own handle value, which exists only
  // after addObject(). It must be set before holdState(), since hold() writes dc.self into a
  // bitmap as its owner.
  DcObject *raw = dc.get();
  HDC handle = addObject<HDC>(memory ? HandleKind::MemoryDC : HandleKind::DC, dc);
  if (!handle) return nullptr;
  raw->self = handleValue(handle);
  holdState(*raw, raw->state);
  return handle;
}

// The rectangle of the DC's surface in its device coordinates.
RECT deviceSurfaceRect(DcObject &dc) {
  // Device coordinates count from the DC's origin, so the origin is subtracted. With an 800x600
  // surface and the origin at (100, 50) the result is (-100, -50, 700, 550).
  const Surface &s = dcSurface(dc);
  return RECT{addCoords(0, -int64_t(dc.origin.x)), addCoords(0, -int64_t(dc.origin.y)),
              addCoords(s.width, -int64_t(dc.origin.x)), addCoords(s.height, -int64_t(dc.origin.y))};
}

RECT logicalToDevice(const DcObject &dc, int left, int top, int right, int bottom) {
  // Corners may come in either order. For (50, 10, 20, 40) and a viewport origin of (5, 5), left
  // and right are swapped and the result is (25, 15, 55, 45).
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  POINT o = dc.state.viewportOrigin;
  return RECT{addCoords(left, o.x), addCoords(top, o.y), addCoords(right, o.x), addCoords(bottom, o.y)};
}

// Replaces the program's own clip, which is in device coordinates; null removes it. No clip and an
// empty clip are different states: the first lets the whole visible surface through, the second
// nothing, hence the separate hasClip.
void setClip(DcObject &dc, const Region *region) {
  dc.state.hasClip = region != nullptr;
  if (region) dc.state.clip = *region;
  else dc.state.clip.clear();
  dc.clipStale = true;
}

// Brings the effective clip up to date before classifying it. The clip calls therefore report what
// is left after the surface and the visible region have cut the clip, not the shape of the region
// they were given.
int clipType(DcObject &dc) {
  dcClip(dc);
  return regionType(dc.effectiveClip);
}

// Combines the clip with a region in device coordinates.
int combineClip(DcObject &dc, const Region &region, RegionOp op) {
  // Without a clip the operation starts from the whole surface, so that subtracting a rectangle
  // leaves the rest of the surface and not nothing.
  Region base = dc.state.hasClip ? dc.state.clip : Region(deviceSurfaceRect(dc));
  base.combine(base, region, op);
  setClip(dc, &base);
  return clipType(dc);
}

}  // namespace

Surface &screenSurface() { return screen().surface; }

// Reads text such as "1024x768" or "1024X768". The outputs are written only after both numbers and
// the end of the text have been checked, so a false result leaves them unchanged.
bool screenSizeFromText(const char *text, int *width, int *height) {
  if (!text) return false;
  // Two runs of at most five digits around an 'x', nothing else.
  auto number = [](const char *&p, int *out) {
    // The pointer is passed by reference, so it stops at the first character that is no digit and
    // the caller goes on from there. The digit limit keeps the value at 99999 or less before the
    // range check; "100000x600" fails at its sixth digit.
    int digits = 0;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 5) return false;
      value = value * 10 + (*p++ - '0');
    }
    if (digits == 0 || value < kMinScreenSide || value > kMaxScreenSide) return false;
    *out = static_cast<int>(value);
    return true;
  };
  const char *p = text;
  int w = 0, h = 0;
  if (!number(p, &w) || (*p != 'x' && *p != 'X')) return false;
  ++p;
  // The second number must end the text: "800x600 " with a trailing space is refused.
  if (!number(p, &h) || *p) return false;
  *width = w;
  *height = h;
  return true;
}

// Sides out of range are clamped, not refused. False means that the size was already settled and
// the offer had no effect.
bool offerScreenSize(int width, int height) {
  ScreenSizeChoice &c = screenSizeChoice();
  if (c.settled) return false;
  c.fallback = ScreenSize{std::clamp(width, kMinScreenSide, kMaxScreenSide),
                          std::clamp(height, kMinScreenSide, kMaxScreenSide)};
  return true;
}

void setScreenDamageHook(ScreenDamageHook hook) { damageHook = hook; }

// Empty or inverted rectangles are dropped here, so callers may pass the result of a clipping step
// unchecked.
void screenDamaged(const RECT &area) {
  if (damageHook && area.left < area.right && area.top < area.bottom) damageHook(area);
}

HDC createDeviceDc() { return newDc(false); }

HDC createWindowDc(uint32_t window) {
  HDC handle = newDc(false);
  if (handle) findDc(handle)->window = window;
  return handle;
}

// Places the DC on its surface: the origin moves device coordinates to surface coordinates, and
// the visible region is already in surface coordinates. The program's clip is left alone and moves
// along with the origin when dcClip() next runs.
void setDcView(HDC dc, POINT origin, const Region &visible) {
  DcObject *d = findDc(dc);
  if (!d) return;
  d->origin = origin;
  if (d->visible) *d->visible = visible;
  else d->visible = std::make_unique<Region>(visible);
  d->clipStale = true;
}

// Deletes the DC even when it belongs to a window, which DeleteDC() refuses. The holds of the
// current state and of the saved ones are given back first, because the state must still be
// readable while that happens.
bool deleteWindowDc(HDC dc) {
  DcObject *d = findDc(dc);
  if (!d) return false;
  releaseState(d->state);
  for (const DcState &state : d->saved) releaseState(state);
  return handleRemove(handleValue(dc));
}

// Null for a DC that is not a memory DC, which dcSurface() takes to mean the screen.
BitmapObject *dcBitmap(DcObject &dc) {
  if (!dc.memory) return nullptr;
  return static_cast<BitmapObject *>(handleGet(dc.state.bitmap, HandleKind::Bitmap));
}

Surface &dcSurface(DcObject &dc) {
  // A printer DC is asked first, as it draws on its page whatever its bitmap says. The last
  // fallback may create the screen's pixels, so even asking for the surface can settle the
  // screen's size.
  if (dc.printer) return dc.printer->page;
  BitmapObject *bitmap = dcBitmap(dc);
  return bitmap ? bitmap->surface : screenSurface();
}

// The area that may be drawn, in surface coordinates: the surface, cut by the visible region if
// there is one, then by the program's clip. It is worked out again only when clipStale is set.
Clip dcClip(DcObject &dc) {
  if (dc.clipStale) {
    Region &clip = dc.effectiveClip;
    clip.setRect(dcSurface(dc).rect());
    if (dc.visible) clip.combine(clip, *dc.visible, RegionOp::And);
    if (dc.state.hasClip) {
      // A copy is moved, because the stored clip has to stay in device coordinates for
      // GetClipRgn() and for later origins. If the move fails, the clip becomes empty and nothing
      // is drawn.
      Region moved = dc.state.clip;
      if (!moved.offset(dc.origin.x, dc.origin.y)) moved.clear();
      clip.combine(clip, moved, RegionOp::And);
    }
    dc.clipStale = false;
  }
  // The result points into effectiveClip and owns nothing. It must not be used after the DC's clip
  // has been worked out again or the DC deleted.
  return Clip{dc.effectiveClip.rects().data(), dc.effectiveClip.rects().size()};
}

// The RASTERCAPS bits a test took away.
int &rasterCapsRemoved() {
  static int removed = 0;
  return removed;
}

void screenReset() {
  rasterCapsRemoved() = 0;
  // Pixels not made yet are black when they are; pixels of another depth
  // are made again.
  Screen *&pixels = screenPixels();
  if (!pixels) return;
  // After a change of display depth the old pixels have the wrong format. They are dropped here,
  // and screen() makes new ones when they are next needed.
  if (pixels->surface.depth() != displayBits()) {
    delete pixels;
    pixels = nullptr;
    return;
  }
  std::memset(pixels->surface.bits, 0, pixels->surface.stride * pixels->surface.height);
  screenDamaged(pixels->surface.rect());
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

// The driver name decides: WINSPOOL goes to the printer code with the device name and its
// settings, DISPLAY gives a screen DC, and a null or other name is an invalid parameter. Case does
// not matter.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void *initData) {
  if (creationFails("CreateDCA")) return nullptr;
  if (driver && equalNoCase(driver, "WINSPOOL")) return createPrinterDc(device, initData);
  if (!driver || !equalNoCase(driver, "DISPLAY")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return newDc(false);
}

HDC CreateCompatibleDC(HDC dc) {
  if (creationFails("CreateCompatibleDC")) return nullptr;
  // The DC given is only checked. Nothing is copied from it: the new memory DC starts with the
  // stock attributes and the stock bitmap.
  if (dc && !findDc(dc)) return nullptr;
  return newDc(true);
}

BOOL DeleteDC(HDC dc) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  if (d->window) {  // given back with ReleaseDC, deleted with its window
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return deleteWindowDc(dc) ? TRUE : FALSE;
}

namespace {

// Puts an object into the state slot of its kind and returns the one it replaces. The caller keeps
// ownership of both; the DC only counts a hold on the new object and gives up the one on the old.
HGDIOBJ selectObject(HDC dc, HGDIOBJ object) {
  DcObject *d = findDc(dc);
  if (!d) return nullptr;
  HandleKind kind;
  GdiObject *found = findObject(object, &kind);
  if (!found) return nullptr;
  uint32_t value = handleValue(object);
  uint32_t *slot;
  switch (kind) {
    case HandleKind::Region:
      // A region has no slot. Its shape becomes the clip, no hold is taken, and the result is the
      // region type cast to a handle, not a previous object.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    case HandleKind::Pen: slot = &d->state.pen; break;
    case HandleKind::Brush: slot = &d->state.brush; break;
    case HandleKind::Font: slot = &d->state.font; break;
    case HandleKind::Bitmap: {
      auto *bitmap = static_cast<BitmapObject *>(found);
      // Bitmaps fit memory DCs only. One that is not stock may be in one DC at a time, though
      // selecting it again into its own DC is allowed.
      if (!d->memory || (!bitmap->stock && bitmap->dc && bitmap->dc != d->self)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      slot = &d->state.bitmap;
      // The bitmap is the DC's surface, so its size bounds the clip. Without this, a smaller new
      // bitmap would be drawn with the clip of the larger old one.
      d->clipStale = true;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  uint32_t previous = *slot;
  // The new object is held before the old one is released. When both are the same, its count goes
  // 1, 2, 1 and never reaches 0, where release() would clear a bitmap's owner.
  hold(*d, value);
  *slot = value;
  release(previous);
  return handleOfValue<HGDIOBJ>(previous);
}

}  // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  return logged("SelectObject", {logValue(dc), logValue(object)}, selectObject(dc, object));
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  DcObject *d = findDc(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return handleOfValue<HGDIOBJ>(d->state.pen);
    case OBJ_BRUSH: return handleOfValue<HGDIOBJ>(d->state.brush);
    case OBJ_FONT: return handleOfValue<HGDIOBJ>(d->state.font);
    case OBJ_BITMAP: return handleOfValue<HGDIOBJ>(d->state.bitmap);
    case OBJ_PAL: return handleOfValue<HGDIOBJ>(d->state.palette);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

int GetDeviceCaps(HDC dc, int index) {
  DcObject *found = findDc(dc);
  if (!found) return 0;
  // Printers answer from their own data. The rest of the function describes the display and gives
  // the same answers for a memory DC, whatever bitmap it holds.
  if (found->printer) return printerDeviceCaps(*found->printer, index);
  const Display &shown = display();
  // The palette capabilities depend on the display mode, not on the depth alone; the number of
  // colours below goes by depth.
  bool palette = shown.mode == PLATFORM_DISPLAY_PALETTE_8;
  // Millimetres, rounded, of the screen at its resolution.
  auto millimetres = [&](int pixels) { return (pixels * 254 + shown.dpi * 5) / (shown.dpi * 10); };
  switch (index) {
    case HORZSIZE: return millimetres(screenSize().width);
    case VERTSIZE: return millimetres(screenSize().height);
    case HORZRES: return screenSize().width;
    case VERTRES: return screenSize().height;
    case BITSPIXEL: return displayBits();
    case PLANES: return 1;
    case NUMCOLORS:
      switch (displayBits()) {
        case 8: return 20;  // the static colours
        case 4: return 16;
        case 1: return 2;
      }
      return -1;
    case RASTERCAPS:
      return ((RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
               RC_STRETCHDIB) |
              (palette ? RC_PALETTE : 0)) &
             ~rasterCapsRemoved();
    case LINECAPS: return LC_POLYLINE | LC_MARKER | LC_POLYMARKER | LC_WIDE | LC_STYLED | LC_WIDESTYLED | LC_INTERIORS;
    case LOGPIXELSX:
    case LOGPIXELSY: return shown.dpi;
    case SIZEPALETTE: return palette ? 256 : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case COLORRES: return palette ? 18 : 24;
  }
  return 0;
}

// Replaces the set of bits taken away instead of adding to it, so 0 restores them all, as
// screenReset() does.
void platformTestRemoveRasterCaps(int bits) { rasterCapsRemoved() = bits; }

// Defines a setter and getter pair for one attribute. The check is an expression over the setter's
// parameter `value`; a value that fails it leaves the attribute as it was. `invalid` is what both
// functions return for a bad DC, so the check must also refuse it as a value.
#define DC_SETTER(name, getter, field, type, invalid, valid)  \
  type name(HDC dc, type value) {                             \
    DcObject *d = findDc(dc);                                 \
    if (!d) return invalid;                                   \
    if (!(valid)) {                                           \
      SetLastError(ERROR_INVALID_PARAMETER);                  \
      return invalid;                                         \
    }                                                         \
    type previous = d->state.field;                           \
    d->state.field = value;                                   \
    return previous;                                          \
  }                                                           \
  type getter(HDC dc) {                                       \
    DcObject *d = findDc(dc);                                 \
    return d ? d->state.field : invalid;                      \
  }

DC_SETTER(SetTextColor, GetTextColor, textColor, COLORREF, CLR_INVALID, value != CLR_INVALID)
DC_SETTER(SetBkColor, GetBkColor, bkColor, COLORREF, CLR_INVALID, value != CLR_INVALID)
DC_SETTER(SetBkMode, GetBkMode, bkMode, int, 0, value == TRANSPARENT || value == OPAQUE)
DC_SETTER(SetROP2, GetROP2, rop2, int, 0, value >= R2_BLACK && value <= R2_WHITE)
DC_SETTER(SetStretchBltMode, GetStretchBltMode, stretchMode, int, 0, value >= BLACKONWHITE && value <= HALFTONE)
#undef DC_SETTER

namespace {

// Shared by the brush and viewport origins. Neither makes the clip stale, because the clip is kept
// in device coordinates and the viewport origin is applied before them.
BOOL setPoint(HDC dc, POINT DcState::*field, int x, int y, POINT *previous) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->state.*field;
  d->state.*field = POINT{x, y};
  return TRUE;
}

BOOL getPoint(HDC dc, POINT DcState::*field, POINT *point) {
  DcObject *d = findDc(dc);
  if (!d || !point) return FALSE;
  *point = d->state.*field;
  return TRUE;
}

}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous) {
  return setPoint(dc, &DcState::brushOrigin, x, y, previous);
}
BOOL GetBrushOrgEx(HDC dc, POINT *origin) { return getPoint(dc, &DcState::brushOrigin, origin); }
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *previous) {
  return setPoint(dc, &DcState::viewportOrigin, x, y, previous);
}
BOOL GetViewportOrgEx(HDC dc, POINT *origin) { return getPoint(dc, &DcState::viewportOrigin, origin); }

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
  auto result = [&](HPALETTE previous) {
    return logged("SelectPalette", {logValue(dc), logValue(palette), forceBackground}, previous);
  };
  DcObject *d = findDc(dc);
  if (!d || !findPalette(palette)) return result(nullptr);
  uint32_t previous = d->state.palette;
  // Held before the old palette is released, as in selectObject().
  hold(*d, handleValue(palette));
  d->state.palette = handleValue(palette);
  d->state.paletteBackground = forceBackground != FALSE;
  release(previous);
  return result(handleOfValue<HPALETTE>(previous));
}

// The copy names the same objects as the current state, so each gets a second hold. The result is
// the new depth, counted from 1, and can be passed to RestoreDC() as it is.
int SaveDC(HDC dc) {
  DcObject *d = findDc(dc);
  if (!d) return 0;
  d->saved.push_back(d->state);
  holdState(*d, d->state);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  int depth = static_cast<int>(d->saved.size());
  // A positive number is a level, a negative one counts back from the newest. With three saved
  // states, -1 gives level 3 and -3 gives level 1; 0 and -4 are refused.
  int level = saved > 0 ? saved : depth + 1 + saved;
  if (saved == 0 || level < 1 || level > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The current state and the levels above the target lose their holds. The target keeps its own,
  // which pass to the current state with the move; holding again here would leave objects that can
  // never be deleted.
  releaseState(d->state);
  for (int i = level; i < depth; ++i) releaseState(d->saved[i]);
  d->state = std::move(d->saved[level - 1]);
  d->saved.resize(level - 1);
  // The restored state may bring another bitmap and another clip.
  d->clipStale = true;
  return TRUE;
}

int SelectClipRgn(HDC dc, HRGN region) {
  DcObject *d = findDc(dc);
  if (!d) return ERROR;
  // A null region removes the clip, so the result describes the visible surface. Otherwise the
  // shape is copied and the caller may change or delete its region afterwards.
  if (!region) {
    setClip(*d, nullptr);
    return clipType(*d);
  }
  RegionObject *r = findRegion(region);
  if (!r) return ERROR;
  setClip(*d, &r->region);
  return clipType(*d);
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
  // Copying is the one mode that accepts a null region, so it is handed over before the region is
  // looked up.
  if (mode == RGN_COPY) return SelectClipRgn(dc, region);
  DcObject *d = findDc(dc);
  if (!d) return ERROR;
  RegionObject *r = findRegion(region);
  if (!r) return ERROR;
  switch (mode) {
    case RGN_AND: return combineClip(*d, r->region, RegionOp::And);
    case RGN_OR: return combineClip(*d, r->region, RegionOp::Or);
    case RGN_XOR: return combineClip(*d, r->region, RegionOp::Xor);
    case RGN_DIFF: return combineClip(*d, r->region, RegionOp::Diff);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return ERROR;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DcObject *d = findDc(dc);
  if (!d) return ERROR;
  Region rect(logicalToDevice(*d, left, top, right, bottom));
  // With no clip yet the rectangle becomes the clip directly. dcClip() cuts it by the surface
  // later, so there is no need to combine it with the surface here.
  if (!d->state.hasClip) {
    setClip(*d, &rect);
    return clipType(*d);
  }
  return combineClip(*d, rect, RegionOp::And);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  DcObject *d = findDc(dc);
  if (!d) return ERROR;
  return combineClip(*d, Region(logicalToDevice(*d, left, top, right, bottom)), RegionOp::Diff);
}

int GetClipBox(HDC dc, RECT *box) {
  DcObject *d = findDc(dc);
  if (!d || !box) return ERROR;
  int type = clipType(*d);
  *box = d->effectiveClip.box();
  // The clip is in surface coordinates and the caller expects logical ones, so the offset is taken
  // off. An empty clip's box is passed on unmoved.
  if (type != NULLREGION) {
    POINT o = dcOffset(*d);
    box->left -= o.x;
    box->right -= o.x;
    box->top -= o.y;
    box->bottom -= o.y;
  }
  return type;
}

// Returns the program's own clip in device coordinates, not the effective one. The result is 0
// without a clip, and the region is then left untouched; -1 stands for a bad handle.
int GetClipRgn(HDC dc, HRGN region) {
  DcObject *d = findDc(dc);
  RegionObject *r = findRegion(region);
  if (!d || !r) return -1;
  if (!d->state.hasClip) return 0;
  r->region = d->state.clip;
  return 1;
}

BOOL RectVisible(HDC dc, const RECT *rect) {
  DcObject *d = findDc(dc);
  if (!d || !rect) return FALSE;
  RECT r = logicalToDevice(*d, rect->left, rect->top, rect->right, rect->bottom);
  Region test(r);
  // The effective clip is in surface coordinates, so the rectangle must be moved there too. The
  // call to dcClip() after it is made for its refresh; its result is not needed.
  test.offset(d->origin.x, d->origin.y);
  dcClip(*d);
  test.combine(test, d->effectiveClip, RegionOp::And);
  return !test.empty();
}

// ---- World transforms: the compatible mode only ----------------------------------------------

int SetGraphicsMode(HDC dc, int mode) {
  int result = 0;
  if (findDc(dc)) {
    if (mode == GM_COMPATIBLE) result = GM_COMPATIBLE;
    else SetLastError(ERROR_INVALID_PARAMETER);
  }
  return logged("SetGraphicsMode", {logValue(dc), mode}, result);
}

int GetGraphicsMode(HDC dc) { return findDc(dc) ? GM_COMPATIBLE : 0; }

BOOL SetWorldTransform(HDC dc, const XFORM *xform) {
  // A world transform needs the advanced mode, which no DC has.
  if (findDc(dc)) SetLastError(ERROR_INVALID_PARAMETER);
  (void)xform;
  return logged("SetWorldTransform", {logValue(dc)}, BOOL(FALSE));
}

// Resetting to the identity changes nothing and so succeeds; the other modes would need a
// transform and are refused.
BOOL ModifyWorldTransform(HDC dc, const XFORM *xform, DWORD mode) {
  (void)xform;
  BOOL result = FALSE;
  if (findDc(dc)) {
    if (mode == MWT_IDENTITY) result = TRUE;
    else SetLastError(ERROR_INVALID_PARAMETER);
  }
  return logged("ModifyWorldTransform", {logValue(dc), mode}, result);
}
