// The native driver's table and targets: opening and closing an image as a
// target, its bounds and device matrix, and the attributes of the graphics
// state as the DC's pen, brush, raster operation and fill mode.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <new>
#include <utility>

#include "platform/gdi/printer.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/app/vwindowhooks.h"
#include "window/color/vcolorscheme.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/native/vwindowmsw.h"

namespace vdrawmsw {
namespace {

vdrawMSWHiliteFunc hiliteColour = nullptr;

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A length in user units taken to device pixels: the mean magnitude of
// (v, v) through the current matrix.
double deviceLength(double v) {
  double dx, dy;
  vdrawCurrentPathOps->distanceToDevice(v, v, &dx, &dy);
  return (std::fabs(dx) + std::fabs(dy)) / 2;
}

long roundPixels(double v) {
  double r = std::floor(v + 0.5);
  return std::isfinite(r) ? static_cast<long>(std::fmin(std::fmax(r, 0.0), 1e9)) : 0;
}

// The dash in device pixels as the pen's style entries. The pattern is
// shifted by the offset: it starts that far into its period, which needs
// two more entries (the rest of the length the offset falls in comes
// first, its first part last, each beside a length of 0). The table grows
// to the count needed.
void shiftDash(Data *d, int count, const float *lengths, double offset) {
  d->dashCount = 0;
  d->alternate = false;
  if (count <= 0) return;
  // The lengths in pixels, an odd list written twice over.
  size_t n = size_t(count) * (count % 2 ? 2 : 1);
  if (d->dashes.size() < n + 2) d->dashes.resize(n + 2);
  DWORD *entries = d->dashes.data();
  bool any = false;
  uint64_t period = 0;
  for (size_t i = 0; i < n; ++i) {
    entries[i] = i < size_t(count) ? static_cast<DWORD>(roundPixels(deviceLength(lengths[i]))) : entries[i - size_t(count)];
    any = any || entries[i] != 0;
    period += entries[i];
  }
  if (!any) return;  // nothing but zero lengths: solid
  // A negative offset starts the pattern that far before its beginning.
  uint64_t shift = static_cast<uint64_t>(roundPixels(deviceLength(std::fabs(offset)))) % period;
  if (offset < 0 && shift) shift = period - shift;
  if (shift == 0) {
    // One pixel on, one off, from the start: the platform's alternate pen.
    d->alternate = n == 2 && entries[0] == 1 && entries[1] == 1;
    d->dashCount = int(n);
    return;
  }
  std::vector<DWORD> pattern(entries, entries + n);
  size_t k = 0;
  while (shift >= pattern[k]) shift -= pattern[k++];
  // Length k is drawn when k is even; a skipped one is preceded by a drawn 0.
  size_t out = 0;
  if (k % 2) entries[out++] = 0;
  entries[out++] = static_cast<DWORD>(pattern[k] - shift);
  for (size_t i = 1; i < n; ++i) entries[out++] = pattern[(k + i) % n];
  entries[out++] = static_cast<DWORD>(shift);
  if (out % 2) entries[out++] = 0;
  d->dashCount = int(out);
}

// The style a pen falls back to when it cannot be geometric, after the
// count of dash lengths (their rounded pixels compared in their low 8
// bits).
int cosmeticStyleOf(int count, const float *lengths) {
  switch (count) {
    case 1: return PS_DOT;
    case 2:
      return (roundPixels(deviceLength(lengths[1])) & 0xFF) < (roundPixels(deviceLength(lengths[0])) & 0xFF)
                 ? PS_DASH
                 : PS_DOT;
    case 3:
    case 6: return PS_DASHDOTDOT;
    case 4: return PS_DASHDOT;
    default: return PS_SOLID;
  }
}

void syncDash(Data *d) {
  int count;
  const float *lengths;
  double offset;
  vdrawGetDash(&count, &lengths, &offset);
  shiftDash(d, count, lengths, offset);
  d->geometricType = d->alternate ? PS_ALTERNATE : d->dashCount ? PS_USERSTYLE : 0;
  d->cosmeticStyle = count > 0 ? cosmeticStyleOf(count, lengths) : PS_SOLID;
}

// The pattern bitmap of the exclusive-or combination in use, when it is
// one (either colour is not a plain device value); else null.
HBITMAP xorPattern(const Data *d) {
  if (!d->xorMember || !(d->xorMember->flags & vwindowMSWCACHE_OWNS)) return nullptr;
  return static_cast<HBITMAP>(_vwindowMSWCachedHandle(d->xorMember));
}

// Modes 16 and 17: the combination member taken off its colour's ring,
// the reference on that colour let go.
void dropXorMember(Data *d) {
  if (d->xorMember) vringRemove(std::exchange(d->xorMember, nullptr));
  if (d->xorOther) vcolorRelease(std::exchange(d->xorOther, nullptr));
}

void syncColour(Data *d, const vdrawGState *s) {
  int mode = s->flags & vdrawStateMODE_MASK;
  d->mode = mode;
  d->rop2 = rop2OfMode(mode);
  dropXorMember(d);
  COLORREF colour = colorRefOf(s->foreground);
  if (mode == vdrawMODE_XOR_HILITE || mode == vdrawMODE_XOR_BACKGROUND) {
    vcolorShared *other = nullptr;
    if (mode == vdrawMODE_XOR_HILITE)
      other = hiliteColour ? hiliteColour()
                           : vapplicationDetermineColor(vapplicationGetCurrent(), vcolorSchemeBACKGROUND_HILITE);
    if (!other) other = s->background;
    if (s->foreground && other) {
      // The combination of the two native values, which exclusive-ored
      // turns either colour into the other on the device (device values on
      // a palette display, not the colours); a pattern bitmap when either
      // is not a plain device value, drawn with white.
      vcolorRetain(other);
      d->xorOther = other;
      d->xorMember = _vcolorMSWXorColor(s->foreground, other);
      ++d->xorMember->counter;  // kept by the caches while in use
      colour = xorPattern(d) ? kWhite : _vcolorMSWValueOf(d->xorMember);
    } else if (other) {
      colour ^= colorRefOf(other);
    }
  }
  d->colour = d->mask ? kWhite : colour;
  SetROP2(d->dc.get(), d->rop2);
  // The colour held; the members of the one before let go (the null pen
  // and brush take their place in the DC first).
  releaseMembers(d);
  if (s->foreground) vcolorRetain(s->foreground);
  if (d->foreground) vcolorRelease(d->foreground);
  d->foreground = s->foreground;
  vring *native = d->foreground ? _vcolorMSWUpdateValue(d->foreground) : nullptr;
  if (native && (native->flags & vcolorMSWVALUE_NOT_INDEX)) d->stateBits |= vdrawMSWStateNOT_INDEX;
  else d->stateBits &= uint16_t(~vdrawMSWStateNOT_INDEX);
  d->stateBits |= vdrawMSWStatePEN | vdrawMSWStateBRUSH | vdrawMSWStateTEXT_COLOUR;
}

bool xorMode(const Data *d) { return d->mode == vdrawMODE_XOR_HILITE || d->mode == vdrawMODE_XOR_BACKGROUND; }

// The 8 x 8 pattern the drawing colour paints with, a device bitmap of the
// display's depth: in modes 16 and 17 the exclusive-or combination's when
// it is one, else the colour's dither pattern when its native value is one
// (the value, and so the bitmap, kept and evicted by the colour-value
// cache; brought up to date here). None on a printer, whose colours are
// its own, nor on a mask target, which paints set bits. Null for a solid
// colour.
HBITMAP patternOf(const Data *d) {
  if (xorMode(d)) return xorPattern(d);
  if (d->mask || isPrinterTarget(d) || !d->foreground || !(d->stateBits & vdrawMSWStateNOT_INDEX)) return nullptr;
  vring *native = _vcolorMSWUpdateValue(d->foreground);
  if (!(native->flags & vwindowMSWCACHE_OWNS)) return nullptr;
  return static_cast<HBITMAP>(_vwindowMSWCachedHandle(native));
}

// The colour's native member of `kind` (a pen or a brush of its native
// value: a palette index, a colour reference, or its dither pattern) for
// drawing the colour itself (not a mask target's white, not an
// exclusive-or combination, not on a printer). Null otherwise.
vring *colourMember(Data *d, vwindowMSWKindOps *kind) {
  if (d->mask || isPrinterTarget(d) || !d->foreground || xorMode(d)) return nullptr;
  return _vcolorMSWUpdateMember(d->foreground, kind);
}

// A pattern of the monochrome display is a 1-bit bitmap, which paints its
// 0 bits in the DC's text colour and its 1 bits in its background colour:
// black and white while a pattern is drawn with (text sets its colour
// again).
void patternColours(Data *d) {
  if (d->depth != 1 || !patternOf(d)) return;
  HDC dc = d->dc.get();
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, kWhite);
  d->stateBits |= vdrawMSWStateTEXT_COLOUR;
  d->selectionBits |= vdrawMSWSelectedTEXT_COLOUR;
}

// The stock object of the colour when it has one: white for a mask
// target's colour and for white, black for black (the drawing colour
// itself, so not under an exclusive-or combination); else -1.
int stockFor(const Data *d, int white, int black) {
  if (d->mask) return white;
  if (!d->foreground || xorMode(d)) return -1;
  uint16_t r, g, b;
  vcolorGetRGB(&d->foreground->color, &r, &g, &b);
  if (r == 0xFFFF && g == 0xFFFF && b == 0xFFFF) return white;
  if (r == 0 && g == 0 && b == 0) return black;
  return -1;
}

void syncState(Data *d, int changed) {
  const vdrawGState *s = vdrawCurrentState;
  bool pen = false;
  if (changed & vdrawChangedLINE_CAP) {
    int cap = s->flags & vdrawStateCAP_MASK;
    d->cap = cap == vdrawCAP_PROJECTING ? PS_ENDCAP_SQUARE : cap == vdrawCAP_ROUND ? PS_ENDCAP_ROUND : PS_ENDCAP_FLAT;
    pen = true;
  }
  if (changed & vdrawChangedLINE_JOIN) {
    int join = s->flags & vdrawStateJOIN_MASK;
    d->join = join == vdrawJOIN_BEVEL ? PS_JOIN_BEVEL : join == vdrawJOIN_ROUND ? PS_JOIN_ROUND : PS_JOIN_MITER;
    pen = true;
  }
  if (changed & vdrawChangedDASH) {
    syncDash(d);
    pen = true;
  }
  if (changed & (vdrawChangedLINE_WIDTH | vdrawChangedSTROKE_ADJUST)) {
    double v = deviceLength(s->lineWidth);
    double width = (s->flags & vdrawStateSTROKE_ADJUST) ? std::floor(v + 0.5) : std::ceil(v);
    d->penWidth = std::isfinite(width) ? static_cast<int>(std::fmin(std::fmax(width, 0.0), kMaxPenWidth)) : 1;
    pen = true;
  }
  if (changed & vdrawChangedMITER_LIMIT) {
    d->miterLimit = s->miterLimit;  // finite: the engine keeps it so, as the platform needs
    SetMiterLimit(d->dc.get(), d->miterLimit, nullptr);
  }
  if (changed & (vdrawChangedFOREGROUND | vdrawChangedBACKGROUND | vdrawChangedTRANSFER_MODE)) {
    syncColour(d, s);
    d->brush.reset();
    pen = true;
  }
  if (changed & vdrawChangedPATTERN_ORIGIN) {
    d->patternX = s->patternX & 7;
    d->patternY = s->patternY & 7;
    SetBrushOrgEx(d->dc.get(), d->patternX, d->patternY, nullptr);
  }
  if (changed & vdrawChangedFILL_RULE)
    SetPolyFillMode(d->dc.get(), (s->flags & vdrawStateEVEN_ODD) ? ALTERNATE : WINDING);
  if (changed & vdrawChangedFONT) d->font = s->attributes->font;
  if (pen) {
    d->pen.reset();
    d->stateBits |= vdrawMSWStatePEN;
  }
  // A thin pen: one pixel wide, solid, of the colour itself.
  if (changed & (vdrawChangedFOREGROUND | vdrawChangedDASH | vdrawChangedLINE_WIDTH | vdrawChangedSTROKE_ADJUST |
                 vdrawChangedTRANSFER_MODE)) {
    // (Not on a printer: its pens and brushes are the driver's own, of the
    // colour's red, green and blue.)
    bool thin = d->penWidth <= 1 && d->geometricType == 0 && !xorMode(d) && !isPrinterTarget(d);
    if (thin) d->stateBits |= vdrawMSWStateTHIN_PEN;
    else d->stateBits &= uint16_t(~vdrawMSWStateTHIN_PEN);
  }
}

HPALETTE toolkitPalette(void) { return _vcolorMSWGetState()->palette; }
void realizeToolkitPalette(HDC dc, int always) { _vcolorMSWRealizePalette(dc, always); }
constexpr vwindowMSWPaletteHooks kPaletteRoad{toolkitPalette, realizeToolkitPalette};

// The native colour and font layers started, device bitmaps made at the
// display's depth and pooled DCs given the toolkit palette: images are
// drawn before the native window system starts, or without it (which does
// the same when it starts).
void startLayers(void) {
  _vcolorMSWStartup();
  _vwindowMSWSetDisplayDepth(_vcolorMSWGetState()->depth);
  vwindowMSWInstallPalette(&kPaletteRoad);
  _vfontMSWStartup();
}

// ---- the table's slots ----------------------------------------------------------------------

// Destroys the data: every graphics handle goes.
void destroyData(Data *d) { d->~Data(); }

// The driver's start, by the first openTarget of the process: the root
// window opens once the native window system has started (images are
// drawn without it, by the engine's tests and fuzz targets), the native
// colour and font layers start, and the shut-down runs at module exit.
struct Process {
  bool started, shutDown;
};
Process process{};

void startDriver(void) {
  if (process.started) return;
  startLayers();
  if (vwindowIsStarted()) vwindowGetRoot();
  vmoduleAddExitHandler(_vdrawMSWShutdown);
  process.started = true;
}

int (*focusFrameHook)(void) = nullptr;

// Gives a window's DC back (when the DC-use word asks) and forgets the word
// as its owner; after the driver has shut down, the DC is left alone, but
// the word is forgotten all the same (the window would otherwise clear bits
// in it after the target is gone). A window that gave its DCs back itself
// (unrealised, destroyed) took the word's bits away: the window, which may
// be gone, is not reached then.
void releaseWindowDc(Data *d, HDC dc) {
  auto *window = static_cast<vwindow *>(d->targetObject);
  if (!d->dcUse || !dc) return;
  if ((d->dcUse & 1) && !process.shutDown) vwindowReleaseMSWDC(window, dc);
  _vwindowMSWForgetDCOwner(window, reinterpret_cast<uintptr_t>(&d->dcUse));
  d->dcUse = 0;
}

// Lets go of the handles and gives the DC back with the modes the driver
// changed as the DC had them. Only an image's pooled DC is freed; a
// window's goes back to the window, a caller's stays the caller's.
void closeTarget(void *data) {
  vguard<Data, destroyData> d(dataOf(data));
  HDC dc = d->dc.get();
  if (dc) releaseMembers(d.get());
  if (d->foreground) vcolorRelease(std::exchange(d->foreground, nullptr));
  dropXorMember(d.get());
  bool reset = dc && (isImageTarget(d.get()) || (d->dcUse & 2)) && !(isWindowTarget(d.get()) && process.shutDown);
  if (reset) {
    // What the driver put in the DC: the stock null pen and brush in
    // place of its own or a colour's, text in black.
    if (d->selectionBits & vdrawMSWSelectedPEN) SelectObject(dc, GetStockObject(NULL_PEN));
    if (d->selectionBits & vdrawMSWSelectedBRUSH) SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (d->selectionBits & vdrawMSWSelectedFONT) SelectObject(dc, GetStockObject(SYSTEM_FONT));
    if (d->selectionBits & vdrawMSWSelectedTEXT_COLOUR) SetTextColor(dc, RGB(0, 0, 0));
    d->selectionBits = 0;
    SetROP2(dc, R2_COPYPEN);
    SetPolyFillMode(dc, ALTERNATE);
    SetMiterLimit(dc, 10, nullptr);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    SelectClipRgn(dc, nullptr);
  }
  if (isImageTarget(d.get())) return;
  // The pen and brush are deleted before the DC leaves the data: they
  // select the stock objects back into it first. (The font selected for
  // text is the native font layer's, which outlives the target.)
  d->pen.reset();
  d->brush.reset();
  d->dc.release();
  if (isWindowTarget(d.get())) releaseWindowDc(d.get(), dc);
}

// The caller's record: its DC and size (vdrawmsw.h).
void openCallerDc(Data *d, const uintptr_t *words) {
  auto *dc = reinterpret_cast<HDC>(words[vdrawMSWCallerDC_DC]);
  d->bounds = vrect{0, 0, int16_t(words[vdrawMSWCallerDC_WIDTH]), int16_t(words[vdrawMSWCallerDC_HEIGHT])};
  d->dc.reset(dc);
  if (HPALETTE palette = toolkitPalette()) SelectPalette(dc, palette, FALSE);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, kWhite);
  SetBkMode(dc, TRANSPARENT);
  SetStretchBltMode(dc, COLORONCOLOR);
}

vdrawMSWPrinterDcFunc printerDcHook = nullptr;

// The job's printer DC, which the job owns: text on a clear background,
// stretched images dropping rows rather than blending them.
void openPrinter(Data *d, void *job) {
  HDC dc = static_cast<HDC>(printerDcOf(job));
  d->dc.reset(dc);
  SetBkMode(dc, TRANSPARENT);
  SetStretchBltMode(dc, COLORONCOLOR);
}

// The physical page in device pixels (none without a DC).
vrect printerBounds(HDC dc) {
  POINT size{0, 0};
  if (!dc || Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size) <= 0) return vrect{0, 0, 0, 0};
  auto side = [](LONG v) { return int16_t(std::clamp<LONG>(v, 0, INT16_MAX)); };
  return vrect{0, 0, side(size.x), side(size.y)};
}

void openWindow(Data *d, vwindow *window) {
  d->bounds = vrect{0, 0, window->rect.width, window->rect.height};
  d->dc.reset(vwindowGetMSWDC(window, reinterpret_cast<uintptr_t>(&d->dcUse)));
}

void openTarget(void *data, void *target, int flags) {
  if (!target) _vexGenerate(&vexArgNullClass, vexSetMessage, "no target to draw on", vexEND);
  bool imageTarget = (flags & vdrawTargetIMAGE) != 0;
  auto *image = imageTarget ? static_cast<vimage *>(target) : nullptr;
  bool mask = imageTarget && (flags & vdrawTargetMASK) != 0;
  if (mask && image->pixmap.depth != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "a mask target must be an image of depth 1", vexEND);
  Data *d = new (data) Data();
  try {
    d->image = image;
    d->targetObject = target;
    d->targetFlags = flags;
    d->mask = mask;
    startDriver();
    d->dcUse = 3;
    d->depth = mask ? 1 : _vcolorMSWGetState()->depth;
    if (imageTarget) {
      d->bounds = vrect{0, 0, image->pixmap.width, image->pixmap.height};
      d->dc.reset(vwindowCreateMSWMemoryDC());
    } else if (flags & vdrawMSWTargetPRINTER) {
      openPrinter(d, target);
      d->bounds = printerBounds(d->dc.get());
    } else if (flags & vdrawMSWTargetCALLER_DC) {
      openCallerDc(d, static_cast<const uintptr_t *>(target));
    } else {
      openWindow(d, static_cast<vwindow *>(target));
    }
    d->clipRect = d->bounds;
    d->clipList = &d->clipRect;
    d->clipCount = 1;
    d->rop2 = R2_COPYPEN;
    d->mode = vdrawMODE_COPY;
    d->penWidth = 1;
    d->miterLimit = 10;
    // The image's bitmap made ready once: a target it cannot be is refused
    // here.
    if (imageTarget) {
      Drawing check(d);
    }
    // A new device receives no attributes from the engine: the current
    // state's are read here.
    syncState(d, vdrawChangedALL & ~vdrawChangedCLIP);
  } catch (...) {
    closeTarget(data);
    throw;
  }
}

void nothing(void *) {}

const vmatrixFixed *getDeviceMatrix(void *data) {
  Data *d = dataOf(data);
  // Points to pixels at the display's resolution; y flipped, the origin
  // at the top.
  d->matrix = vmatrixFixed{0,
                           vfixedFromDouble(GetDeviceCaps(d->dc.get(), LOGPIXELSX) / 72.0),
                           0,
                           0,
                           vfixedFromDouble(-GetDeviceCaps(d->dc.get(), LOGPIXELSY) / 72.0),
                           0,
                           vfixedFromInt(d->bounds.height)};
  d->matrix.flags = vmatrixFixedClassify(&d->matrix);
  return &d->matrix;
}

const vrect *getDeviceBounds(void *data) { return &dataOf(data)->bounds; }

void updateBounds(void *data) {
  Data *d = dataOf(data);
  if (isImageTarget(d)) d->bounds = vrect{0, 0, d->image->pixmap.width, d->image->pixmap.height};
  else if (isPrinterTarget(d)) d->bounds = printerBounds(d->dc.get());
  else if (isWindowTarget(d)) {
    const vrect &r = static_cast<vwindow *>(d->targetObject)->rect;
    d->bounds = vrect{0, 0, r.width, r.height};
  }
}

}  // namespace

// Pens and brushes: a thin pen and a brush of black or white (and every
// one of a mask target) are stock objects; of another colour, the colour's
// native members (solid, or of its dither pattern), shared with every
// other user of the colour, so drawing in it again makes no graphics
// object. Other pens (wide, dashed, of an exclusive-or combination) and
// brushes are the driver's own, made once per colour and attributes, with
// the colour's pattern when it has one.
void selectPen(Data *d) {
  HDC dc = d->dc.get();
  if (d->stateBits & vdrawMSWStatePEN) {
    if (d->penMember) {
      SelectObject(dc, GetStockObject(NULL_PEN));
      vringDecrementCount(std::exchange(d->penMember, nullptr));
    }
    d->stateBits &= uint16_t(~(vdrawMSWStatePEN | vdrawMSWStateOWN_PEN));
    int stock = (d->stateBits & vdrawMSWStateTHIN_PEN) ? stockFor(d, WHITE_PEN, BLACK_PEN) : -1;
    vring *member = stock < 0 && (d->stateBits & vdrawMSWStateTHIN_PEN) ? colourMember(d, &_vcolorMSWPenKind) : nullptr;
    if (member) {
      ++member->counter;
      d->penMember = member;
    } else if (stock < 0) {
      if (!d->pen) d->pen.reset(dc, makePen(d, d->colour, patternOf(d)));
      d->stateBits |= vdrawMSWStateOWN_PEN;
    }
  }
  HGDIOBJ pen = d->penMember                                  ? _vwindowMSWCachedHandle(d->penMember)
                : (d->stateBits & vdrawMSWStateOWN_PEN) ? HGDIOBJ(d->pen.get())
                                                              : GetStockObject(stockFor(d, WHITE_PEN, BLACK_PEN));
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  d->selectionBits |= vdrawMSWSelectedPEN | vdrawMSWSelectedBRUSH;
  patternColours(d);
}

void selectBrush(Data *d) {
  HDC dc = d->dc.get();
  if (d->stateBits & vdrawMSWStateBRUSH) {
    if (d->brushMember) {
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      vringDecrementCount(std::exchange(d->brushMember, nullptr));
    }
    d->stateBits &= uint16_t(~(vdrawMSWStateBRUSH | vdrawMSWStateOWN_BRUSH));
    int stock = stockFor(d, WHITE_BRUSH, BLACK_BRUSH);
    vring *member = stock < 0 ? colourMember(d, &_vcolorMSWBrushKind) : nullptr;
    if (member) {
      ++member->counter;
      d->brushMember = member;
    } else if (stock < 0) {
      if (!d->brush) d->brush.reset(dc, _vdrawMSWCreateBrush(patternOf(d), d->colour));
      d->stateBits |= vdrawMSWStateOWN_BRUSH;
    }
  }
  HGDIOBJ brush = d->brushMember                                ? _vwindowMSWCachedHandle(d->brushMember)
                  : (d->stateBits & vdrawMSWStateOWN_BRUSH) ? HGDIOBJ(d->brush.get())
                                                                : GetStockObject(stockFor(d, WHITE_BRUSH, BLACK_BRUSH));
  SelectObject(dc, brush);
  SelectObject(dc, GetStockObject(NULL_PEN));
  d->selectionBits |= vdrawMSWSelectedPEN | vdrawMSWSelectedBRUSH;
  patternColours(d);
}

void releaseMembers(Data *d) {
  if (d->penMember) {
    SelectObject(d->dc.get(), GetStockObject(NULL_PEN));
    vringDecrementCount(std::exchange(d->penMember, nullptr));
  }
  if (d->brushMember) {
    SelectObject(d->dc.get(), GetStockObject(NULL_BRUSH));
    vringDecrementCount(std::exchange(d->brushMember, nullptr));
  }
  d->stateBits |= vdrawMSWStatePEN | vdrawMSWStateBRUSH;
}

// The alternate pen is a thin one's; a wide pen draws the same one pixel
// on, one off as its own dash.
HPEN makePen(const Data *d, COLORREF colour, HBITMAP pattern) {
  bool thin = d->penWidth <= 1;
  DWORD type = d->geometricType == PS_ALTERNATE && !thin ? DWORD(PS_USERSTYLE) : d->geometricType;
  DWORD count = type == PS_USERSTYLE ? DWORD(d->dashCount) : 0;
  return _vdrawMSWCreatePen(colour, type | d->cap | d->join, DWORD(d->cosmeticStyle), DWORD(thin ? 1 : d->penWidth),
                            count, count ? d->dashes.data() : nullptr, pattern, 1);
}

int outlineReach(const Data *d) {
  double half = d->penWidth / 2.0;
  double reach = d->join == PS_JOIN_MITER ? half * std::fmax(d->miterLimit, 1.5) : half * 1.5;
  return static_cast<int>(std::fmin(std::ceil(reach), kMaxPenWidth)) + 2;
}

[[noreturn]] void raiseNoResources(const char *message) {
  _vexGenerate(&vexReturnNullClass, vexSetMessage, message, vexEND);
}

}  // namespace vdrawmsw

using namespace vdrawmsw;

// The device's rows run down while user space's y runs up: a 1-pixel
// outline at a path's y paints the row below it in user space, so the
// frames inset their paths by the odd pixel upwards.
const vdrawDriver vdrawMSWDriver = {
    vdrawDriverRESOLUTION | vdrawDriverSTROKE_BELOW | vdrawDriverSTROKE_ADJUST,
    vfixedONE,
    sizeof(Data),
    openTarget,
    closeTarget,
    nothing,
    nothing,
    getDeviceMatrix,
    getDeviceBounds,
    updateBounds,
    [](void *data, int changed) { syncState(dataOf(data), changed); },
    setClipMask,
    fillPolygons,
    strokePolylines,
    setClipRects,
    fillRects,
    strokeRects,
    fillChordsDevice,
    fillPiesDevice,
    strokeArcsDevice,
    fillRoundRectsDevice,
    strokeRoundRectsDevice,
    showText,
    drawImage,
    drawMaskedImage,
};

namespace {
void registerImageDriver(void) { vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE); }
void drawOnWindow(vwindow *window, int flags) {
  vdrawSetDevice(flags, window, nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
}
}  // namespace

void vdrawMSWInstallHooks(void) {
  vwindowInstallImageDriver(registerImageDriver);
  vwindowInstallDrawing(drawOnWindow);
}

void vdrawMSWSetHilite(vdrawMSWHiliteFunc hilite) { hiliteColour = hilite; }

void vdrawMSWSetFocusFrameHook(int (*isSet)(void)) { focusFrameHook = isSet; }

void vdrawMSWSetPrinterDcHook(vdrawMSWPrinterDcFunc printerDc) { printerDcHook = printerDc; }

namespace vdrawmsw {

bool focusFrameSet(void) { return focusFrameHook && focusFrameHook(); }

HDC printerDcOf(void *job) { return printerDcHook ? static_cast<HDC>(printerDcHook(job)) : nullptr; }

bool driverShutDown(void) { return process.shutDown; }

// The engine back to its start and the null device, so that no target of
// this driver stays current.
void _vdrawMSWShutdown(void) {
  if (process.shutDown || !process.started) return;
  if (vdrawCurrentState) {
    vdrawCurrentOps->gRestoreAll();
    vdrawUseNullDevice();
  }
  process.shutDown = true;
}

}  // namespace vdrawmsw

void vwindowDrawOnMSWDC(const uintptr_t *target) {
  vdrawSetDevice(vdrawMSWTargetCALLER_DC, const_cast<uintptr_t *>(target), nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
}
