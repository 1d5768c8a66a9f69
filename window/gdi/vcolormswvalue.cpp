// Native colour values, pens and brushes: the five ring kinds a shared
// colour carries on the native layer, the pen and brush creation routines
// and the XOR combination of two colours used for highlighting.
//
// A native value is worked out from the colour's RGB: a colour reference on
// true colour, the static colour itself when one matches exactly, the
// reference left to the system to approximate when the colour is never
// dithered, else the model's pattern dither, kept as a palette index when
// its pattern is one pixel and as an 8 x 8 pattern bitmap otherwise. Fixed
// colours (16 colours, monochrome) are dithered too: the platform draws a
// reference in its nearest colour, so a colour between them would never
// show as itself.
#include <unordered_map>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowmswdib.h"

namespace {

vcolorMSWState &state(void) { return *_vcolorMSWGetState(); }

// A native value that is not a plain device value: an approximated colour
// reference or a pattern bitmap.
constexpr uint16_t kNotPlain = vcolorMSWVALUE_NOT_INDEX | static_cast<uint16_t>(vwindowMSWCACHE_OWNS);
constexpr uint16_t kPattern = kNotPlain;
constexpr uint32_t kPaletteRelative = 0x1000000;

constexpr COLORREF rgbOf(int red, int green, int blue) {
  return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}

// The colour reference of a device value on a display without a palette
// (16 colours, monochrome): the device's colour for it, which the
// platform draws as that value; and back.
COLORREF referenceOfDevice(uint32_t pixel) {
  uint16_t red, green, blue;
  state().rgbFromIndex(pixel, &red, &green, &blue);
  return rgbOf(red >> 8, green >> 8, blue >> 8);
}
uint32_t deviceOfReference(COLORREF reference) {
  auto component = [reference](int shift) { return static_cast<uint16_t>(((reference >> shift) & 0xFF) * 257); };
  return state().indexFromRGB(component(0), component(8), component(16));
}

const vwindowMSWKindOps *kindOf(const vring *member) {
  return reinterpret_cast<const vwindowMSWKindOps *>(member->ops);
}

// A pooled DC given back at the end of the scope, with the objects selected
// into it put back first.
struct PooledDC {
  HDC dc;
  HGDIOBJ previous = nullptr;
  explicit PooledDC(int memory) : dc(vwindowCreateMSWDC(memory)) {}
  void select(HGDIOBJ object) {
    HGDIOBJ was = SelectObject(dc, object);
    if (!previous) previous = was;
  }
  ~PooledDC() {
    if (previous) SelectObject(dc, previous);
    vwindowFreeMSWDC(dc);
  }
  PooledDC(const PooledDC &) = delete;
  PooledDC &operator=(const PooledDC &) = delete;
};

// A GDI object deleted at the end of the scope unless released.
struct Owned {
  HGDIOBJ object;
  ~Owned() {
    if (object) DeleteObject(object);
  }
  HGDIOBJ release() {
    HGDIOBJ kept = object;
    object = nullptr;
    return kept;
  }
};

// The members that own a GDI object, so that the layer's shut-down can free
// what colours never released still hold (a window's background brush).
// Made on first use and never destroyed (no global with a destructor).
// Each member's object is kept beside it, for an exit that may no longer
// read the members.
std::unordered_map<vring *, HGDIOBJ> *owners;

void track(vring *member, HGDIOBJ object) {
  if (!owners) owners = new std::unordered_map<vring *, HGDIOBJ>();
  (*owners)[member] = object;
}

// The kinds' free function: the object deleted unless borrowed, the member
// no longer tracked.
void freeObject(vring *member) {
  if (owners) owners->erase(member);
  _vwindowMSWCacheDeleteObject(member);
}

// Stores a new GDI object as a member's value (through its kind's cache
// when there is one, or when the member is cached), the old one freed; the
// member owns it and is current.
void storeObject(vring *member, HGDIOBJ handle, uint16_t set) {
  const vwindowMSWKindOps *kind = kindOf(member);
  if (!(member->flags & vwindowMSWCACHE_CACHED) && kind->freeObject) kind->freeObject(member);
  member->flags = static_cast<uint16_t>(member->flags & ~kNotPlain);
  // A cached member's entry frees the old object when given the new one.
  _vwindowMSWCacheSet(kind->cache, member, kind->freeObject, handle, nullptr, 1, 1, 0);
  member->flags |= static_cast<uint16_t>(set | vwindowMSWCACHE_OWNS | vringFLAG_CURRENT);
  track(member, handle);
}

void freeDib(vwindowMSWDib *record) { _vwindowMSWFreeDib(record); }
using DibGuard = vguard<vwindowMSWDib, freeDib>;

// A device bitmap of the 8 x 8 pattern buffer whose s x s tile (pattern
// rows 0 to s - 1, the bitmap's rows 8 - s to 7) is repeated over the
// s-aligned grid; null when the bitmap could not be made.
HBITMAP patternBitmap(int side) {
  vcolorMSWState &s = state();
  const int depth = _vwindowMSWDepthClass(s.depth);
  DibGuard record(_vwindowMSWNewDib(depth, 8, 8, nullptr));
  {
    vpixmapRaster reader;
    vpixmapOpenRaster(&reader, s.pattern);
    vguard<vpixmapRaster, vpixmapCloseRaster> closeReader(&reader);
    vpixmapRaster writer;
    _vimageMSWOpenRaster(&writer, record.get(), 0);
    vguard<vpixmapRaster, _vimageMSWCloseRaster> closeWriter(&writer);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) writer.ops.setAt(&writer, x, y, reader.ops.getAt(&reader, x, y));
  }
  HBITMAP bitmap;
  {
    PooledDC screen(0);
    bitmap = _vwindowMSWDdbFromDib(record.get(), screen.dc, 1);
  }
  if (!bitmap || side >= 8) return bitmap;
  Owned made{bitmap};
  PooledDC memory(1);
  memory.select(bitmap);
  for (int y = 8 - side; y > -side; y -= side)
    for (int x = 0; x < 8; x += side)
      if (x != 0 || y != 8 - side) BitBlt(memory.dc, x, y, side, side, memory.dc, 0, 8 - side, SRCCOPY);
  return static_cast<HBITMAP>(made.release());
}

// ---- the five kinds

int rgbPull(vring *, vring *) { return 1; }

// The native value from the RGB member.
int valuePull(vring *member, vring *current) {
  if (current->ops != &_vcolorMSWRGBKind.ring) return 0;
  vcolorMSWState &s = state();
  const vcolorShared *colour = static_cast<const vcolorShared *>(member->data);
  uint16_t red, green, blue;
  vcolorGetRGB(&colour->color, &red, &green, &blue);
  const int r8 = red >> 8, g8 = green >> 8, b8 = blue >> 8;
  const COLORREF reference = rgbOf(r8, g8, b8);
  if (s.trueColor) {
    _vcolorMSWStoreValue(member, reference, kNotPlain, 0);
    return 1;
  }
  // The nearest static colour; without a palette table the statics are
  // black and white.
  int distance = 0;
  uint32_t index = 0;
  if (s.logical)
    index = _vcolorMSWNearestStatic(s.adjustedStatics ? static_cast<const void *>(s.adjustedStatics) : s.logical,
                                    s.adjustedStatics != nullptr, &distance, r8, g8, b8);
  else
    distance = (r8 == g8 && g8 == b8 && (r8 == 0 || r8 == 255)) ? 0 : 1;
  if (distance == 0) {
    _vcolorMSWStoreValue(member, s.paletteDisplay ? kPaletteRelative + index : reference, kNotPlain, 0);
    return 1;
  }
  if (colour->color.spec->maxDotDither == 0 || !s.patternDither || !s.pattern) {
    _vcolorMSWStoreValue(member, reference, kNotPlain, vcolorMSWVALUE_NOT_INDEX);
    return 1;
  }
  int side = 1;
  {
    vpixmapRaster writer;
    vpixmapOpenRaster(&writer, s.pattern);
    vguard<vpixmapRaster, vpixmapCloseRaster> close(&writer);
    uint32_t entry = 0;
    if (!s.patternDither(&colour->color, &writer, &side) && s.allocExact && s.allocExact(&colour->color, &entry)) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) writer.ops.setAt(&writer, x, y, entry);
      side = 1;
    }
    if (side <= 1) {
      uint32_t pixel = writer.ops.getAt(&writer, 0, 0);
      uint32_t value = kPaletteRelative + pixel;
      // Without a palette a device index is drawn as its colour.
      if (!s.paletteDisplay && s.rgbFromIndex) value = referenceOfDevice(pixel);
      _vcolorMSWStoreValue(member, value, kNotPlain, 0);
      return 1;
    }
  }
  HBITMAP bitmap = patternBitmap(side > 8 ? 8 : side);
  // The ring marks a member current whatever its pull answers: a bitmap
  // that could not be made raises, as every creation past the ladder does.
  if (!bitmap) vwindowFlushCachedObjects(2, "DIBITMAP");
  storeObject(member, bitmap, kPattern);
  return 1;
}

// Pens and brushes pull from the native value.
int penPull(vring *member, vring *current) {
  if (current->ops != &_vcolorMSWValueKind.ring) return 0;
  HBITMAP pattern = (current->flags & vwindowMSWCACHE_OWNS)
                        ? static_cast<HBITMAP>(_vwindowMSWCachedHandle(current))
                        : nullptr;
  HPEN pen = pattern ? _vdrawMSWCreatePen(0, PS_SOLID, 0, 1, 0, nullptr, pattern, 0)
                     : _vdrawMSWCreatePen(_vcolorMSWValueOf(current), PS_SOLID, 0, 1, 0, nullptr, nullptr, 0);
  if (!pen) return 0;
  storeObject(member, pen, 0);
  return 1;
}

int brushPull(vring *member, vring *current) {
  if (current->ops != &_vcolorMSWValueKind.ring) return 0;
  HBRUSH brush = _vcolorMSWMakeBrush(static_cast<vcolorShared *>(member->data), current);
  storeObject(member, brush, 0);
  return 1;
}

int neverPull(vring *, vring *) { return 0; }

// A native member locked (never evicted) for the scope.
struct Lock {
  vring *member;
  explicit Lock(vring *locked) : member(locked) { ++member->counter; }
  ~Lock() { vringDecrementCount(member); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
};

// Paints a native value into the 8 x 8 bitmap selected in `target`: its
// pattern bitmap blitted, or a temporary solid brush of its value.
void paintValue(HDC target, HDC source, vring *native, DWORD blit, DWORD pattern) {
  if (native->flags & vwindowMSWCACHE_OWNS) {
    _vwindowMSWCacheSet(_vcolorMSWValueKind.cache, native, nullptr, nullptr, nullptr, 0, 1, 1);
    HGDIOBJ previous = SelectObject(source, static_cast<HGDIOBJ>(_vwindowMSWCachedHandle(native)));
    BitBlt(target, 0, 0, 8, 8, source, 0, 0, blit);
    SelectObject(source, previous);
    return;
  }
  Owned brush{_vdrawMSWCreateBrush(nullptr, _vcolorMSWValueOf(native))};
  HGDIOBJ previous = SelectObject(target, brush.object);
  PatBlt(target, 0, 0, 8, 8, pattern);
  SelectObject(target, previous);
}

}  // namespace

vwindowMSWKindOps _vcolorMSWRGBKind{{nullptr, nullptr, nullptr, nullptr, rgbPull, nullptr}, nullptr, nullptr, nullptr};
namespace {

// A native kind pulling with `pull`, without a cache until the layer's
// caches are made.
constexpr vwindowMSWKindOps nativeKind(int (*pull)(vring *, vring *)) {
  return {{nullptr, nullptr, _vwindowMSWCachedInit, _vwindowMSWCachedDestroy, pull, nullptr}, nullptr, nullptr,
          freeObject};
}

}  // namespace

vwindowMSWKindOps _vcolorMSWValueKind = nativeKind(valuePull);
vwindowMSWKindOps _vcolorMSWXorKind = nativeKind(neverPull);
vwindowMSWKindOps _vcolorMSWPenKind = nativeKind(penPull);
vwindowMSWKindOps _vcolorMSWBrushKind = nativeKind(brushPull);

void _vcolorMSWFreeObjects(void) {
  if (!owners) return;
  if (!vringIsStarted()) {
    for (const auto &[member, object] : *owners) DeleteObject(object);
    owners->clear();
    return;
  }
  while (!owners->empty()) {
    vring *member = owners->begin()->first;
    const vwindowMSWKindOps *kind = kindOf(member);
    _vwindowMSWCacheRemove(kind->cache, member, kind->freeObject);
    owners->erase(member);
  }
}

void _vcolorMSWSetKindCaches(void) {
  const vcolorMSWState &s = state();
  _vcolorMSWValueKind.cache = s.valueCache;
  _vcolorMSWPenKind.cache = s.penBrushCache;
  _vcolorMSWBrushKind.cache = s.penBrushCache;
}

uint32_t _vcolorMSWValueOf(const vring *member) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(_vwindowMSWCachedHandle(member)));
}

void _vcolorMSWStoreValue(vring *member, uint32_t value, uint16_t clear, uint16_t set) {
  const vwindowMSWKindOps *kind = kindOf(member);
  if ((member->flags & vwindowMSWCACHE_OWNS) && kind->freeObject) {
    if (member->flags & vwindowMSWCACHE_CACHED)
      _vwindowMSWCacheRemove(kind->cache, member, kind->freeObject);
    else
      kind->freeObject(member);
  }
  member->flags = static_cast<uint16_t>((member->flags & ~clear & ~vwindowMSWCACHE_OWNS) | set);
  void *word = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
  if (member->flags & vwindowMSWCACHE_CACHED)
    _vwindowMSWCacheSet(kind->cache, member, kind->freeObject, nullptr, word, 0, 0, 0);
  else
    member->value = word;
  member->flags |= vringFLAG_CURRENT;
}

vring *_vcolorMSWUpdateValue(vcolorShared *colour) {
  _vcolorMSWSetKindCaches();
  vring *rgb = vcolorAttachData(colour, &_vcolorMSWRGBKind.ring);
  if (!vringIsCurrent(rgb)) vringSetCurrent(rgb);
  vring *value = vcolorAttachData(colour, &_vcolorMSWValueKind.ring);
  vringUpdate(value);
  return value;
}

vring *_vcolorMSWUpdateMember(vcolorShared *colour, vwindowMSWKindOps *kind) {
  vring *native = _vcolorMSWUpdateValue(colour);
  if (!vringIsCurrent(native)) return nullptr;
  Lock lock(native);
  vring *member = vcolorAttachData(colour, &kind->ring);
  vringUpdate(member);
  // The ring marks the member current even when its pull failed; a pen or
  // brush member without an object stays stale.
  if (!_vwindowMSWCachedHandle(member)) {
    member->flags = static_cast<uint16_t>(member->flags & ~vringFLAG_CURRENT);
    return nullptr;
  }
  return member;
}

HPEN _vdrawMSWCreatePen(COLORREF colour, DWORD style, DWORD fallbackStyle, DWORD width, DWORD styleCount,
                        const DWORD *styles, HBITMAP pattern, int allowFallback) {
  if (pattern || styleCount || style > PS_INSIDEFRAME) {
    LOGBRUSH brush{};
    if (pattern) {
      brush.lbStyle = BS_PATTERN;
      brush.lbHatch = reinterpret_cast<ULONG_PTR>(pattern);
      style |= PS_GEOMETRIC;
    } else {
      brush.lbStyle = BS_SOLID;
      brush.lbColor = colour;
      if (width <= 1) style &= ~static_cast<DWORD>(PS_ENDCAP_MASK | PS_JOIN_MASK);
      if (width > 1 || styleCount)
        style |= PS_GEOMETRIC;
      else
        width = 1;
    }
    HPEN pen = ExtCreatePen(style, width, &brush, styleCount, styles);
    if (pen || !allowFallback) return pen;
  }
  const DWORD low = style & PS_STYLE_MASK;
  const int plain = static_cast<int>(low < 7 ? low : fallbackStyle);
  return vwindowMSWCreate("PEN", [&] { return CreatePen(plain, static_cast<int>(width), colour); });
}

HBRUSH _vdrawMSWCreateBrush(HBITMAP pattern, COLORREF colour) {
  if (pattern) return vwindowMSWCreate("BRUSH", [&] { return CreatePatternBrush(pattern); });
  return vwindowMSWCreate("BRUSH", [&] { return CreateSolidBrush(colour); });
}

HBRUSH _vcolorMSWMakeBrush(vcolorShared *, vring *native) {
  if (native->flags & vwindowMSWCACHE_OWNS)
    return _vdrawMSWCreateBrush(static_cast<HBITMAP>(_vwindowMSWCachedHandle(native)), 0);
  return _vdrawMSWCreateBrush(nullptr, _vcolorMSWValueOf(native));
}

vring *_vcolorMSWXorColor(vcolorShared *a, vcolorShared *b) {
  vring *first = _vcolorMSWUpdateValue(a);
  Lock lockFirst(first);
  vring *second = _vcolorMSWUpdateValue(b);
  Lock lockSecond(second);
  vring *member = vringAdd(b->ring, &_vcolorMSWXorKind.ring, a);
  if ((first->flags | second->flags) & vcolorMSWVALUE_NOT_INDEX) {
    storeObject(member, _vcolorMSWXorPattern(first, second), kPattern);
    return member;
  }
  uint32_t value = _vcolorMSWValueOf(first) ^ _vcolorMSWValueOf(second);
  const vcolorMSWState &s = state();
  if (s.paletteDisplay && !s.trueColor) value = kPaletteRelative + (value & 0xFFFF);
  // Fixed colours: the references stand for device values, which are what
  // an exclusive or combines (red's and blue's references combined would
  // be magenta's, no value that turns the one into the other).
  else if (!s.trueColor)
    value = referenceOfDevice(deviceOfReference(_vcolorMSWValueOf(first)) ^ deviceOfReference(_vcolorMSWValueOf(second)));
  _vcolorMSWStoreValue(member, value, kNotPlain, 0);
  return member;
}

HBITMAP _vcolorMSWXorPattern(vring *a, vring *b) {
  Owned bitmap{nullptr};
  {
    PooledDC screen(0);
    bitmap.object = vwindowCreateMSWCompatibleBitmap(screen.dc, 8, 8);
  }
  PooledDC target(1);
  PooledDC source(1);
  target.select(bitmap.object);
  paintValue(target.dc, source.dc, a, SRCCOPY, PATCOPY);
  paintValue(target.dc, source.dc, b, SRCINVERT, PATINVERT);
  SelectObject(target.dc, target.previous);
  target.previous = nullptr;
  return static_cast<HBITMAP>(bitmap.release());
}
