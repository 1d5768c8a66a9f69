// The raster-operation calls: PatBlt, BitBlt, StretchBlt, MaskBlt, FillRgn
// and InvertRgn.
#include <algorithm>

#include "platform/gdi/blit_int.h"
#include "platform/testing.h"

namespace platform::gdi {

// Must succeed before anything else is used, since the other methods rely on `dc`, `surface_` and
// `offset`. After false the caller returns without drawing.
bool Drawing::begin(HDC handle) {
  dc = findDc(handle);
  if (!dc) return false;
  bitmap = dcBitmap(*dc);
  if (bitmap) dibPull(*bitmap);
  surface_ = &dcSurface(*dc);  // the bitmap's, a printer's page or the screen
  clip = dcClip(*dc);
  offset = dcOffset(*dc);
  return true;
}

// The closing work sits in the destructor so that each return path of a drawing call gets it. The
// push to the DIB mirrors the pull in begin and is skipped when nothing was changed.
Drawing::~Drawing() {
  if (bitmap && changed_) dibPush(*bitmap);
  // A printer's page is no screen: neither counted nor shown.
  if (!bitmap && changed_ && !dc->printer) {
    ++screenWriteCount();
    // The call wrote somewhere inside its clip.
    if (clip.count) {
      // Joins the clip's rectangles into one box, so the damage may cover more than was drawn:
      // (0,0,10,10) and (20,5,30,15) give (0,0,30,15). Unless the drawing is unbounded, the box is
      // then cut to `bounds_`, and nothing is reported when the two do not meet.
      RECT box = clip.rects[0];
      for (size_t i = 1; i < clip.count; ++i) {
        const RECT &r = clip.rects[i];
        box = RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
      }
      if (!unbounded_ && !rectIntersect(box, bounds_, box)) return;
      screenDamaged(box);
    }
  }
}

// Needs a successful begin, because the text and background colours for `zero` and `one` come from
// the destination and are valued for its surface. Only `background` is taken from the source's own
// context and surface.
bool Drawing::source(HDC handle, Source &out, POINT &sourceOffset) {
  DcObject *from = findDc(handle);
  if (!from) return false;
  if (BitmapObject *b = dcBitmap(*from)) dibPull(*b);
  out.surface = &dcSurface(*from);
  out.zero = colorValue(*dc, *surface_, dc->state.textColor);
  out.one = colorValue(*dc, *surface_, dc->state.bkColor);
  out.background = colorValue(*from, *out.surface, from->state.bkColor);
  sourceOffset = dcOffset(*from);
  convert(out);
  return true;
}

// For an indexed target, gives the source a function that turns its pixels into device values.
// `out` only borrows the cache, which this Drawing owns, so a Source must not be used after its
// Drawing has ended.
void Drawing::convert(Source &out) {
  out.colors = deviceColors();
  if (!surface_->indexed()) return;
  if (!values_) values_ = std::make_unique<ValueCache>(ValueCache{dc, surface_, {}});
  out.context = values_.get();
  // The function captures nothing and reaches the cache through `context`. It adds to the cache
  // while drawing, hence the const_cast, so that colorValue runs once for each distinct pixel
  // value.
  out.toValue = [](const void *context, uint32_t pixel) {
    auto *cache = const_cast<ValueCache *>(static_cast<const ValueCache *>(context));
    auto found = cache->values.find(pixel);
    if (found != cache->values.end()) return found->second;
    uint32_t value = colorValue(*cache->dc, *cache->surface, rgbFromPixel(pixel));
    cache->values.emplace(pixel, value);
    return value;
  };
}

Pattern Drawing::pattern() {
  return makePattern(*dc, static_cast<BrushObject *>(handleGet(dc->state.brush, HandleKind::Brush)), *surface_);
}

RECT Drawing::toSurface(int64_t x, int64_t y, int64_t width, int64_t height) const {
  // The sums are made in 64 bits so that extreme positions and sizes do not overflow. A negative
  // size ends up as an ordered rectangle: x 10, width -4 and offset 100 give edges 110 and 106,
  // swapped to 106 and 110.
  int64_t left = x + offset.x, top = y + offset.y;
  int64_t right = left + width, bottom = top + height;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return RECT{addCoords(left, 0), addCoords(top, 0), addCoords(right, 0), addCoords(bottom, 0)};
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

namespace {

// The offset from a destination pixel to its source pixel, in range.
int sourceDelta(int64_t sourceStart, LONG sourceOffset, LONG destinationStart) {
  // Adding the result to a destination coordinate gives the source coordinate. A source start of 5
  // with offset 2 and a destination start of 20 give -13, so pixel 20 reads source pixel 7.
  return addCoords(sourceStart + sourceOffset, -int64_t(destinationStart));
}

// The ternary code is the third byte of the operation: SRCCOPY, 0x00CC0020, gives 0xCC.
uint8_t ternary(DWORD rop) { return static_cast<uint8_t>(rop >> 16); }

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

namespace {

BOOL patBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  Drawing d;
  if (!d.begin(dc)) return FALSE;
  uint8_t code = ternary(rop);
  // There is no source to read here, so a code that needs one is refused before anything is drawn.
  if (ropUsesSource(code)) return invalid();
  RECT area = d.toSurface(x, y, width, height);
  rasterFill(d.written(area), d.clip, area, d.pattern(), code);
  return TRUE;
}

BOOL bitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  uint8_t code = ternary(rop);
  // A code that ignores the source never looks at `source`, which may then be null.
  if (!ropUsesSource(code)) return PatBlt(destination, x, y, width, height, rop);
  Drawing d;
  if (!d.begin(destination)) return FALSE;
  Source from;
  POINT sourceOffset;
  if (!d.source(source, from, sourceOffset)) return FALSE;
  // A negative size counts from the other corner, in both rectangles.
  int64_t left = x, top = y, w = width, h = height, sx = sourceX, sy = sourceY;
  // Both starts move by the same amount, or the pixels would pair up wrongly. With x 10, width -4
  // and sourceX 50, the copy becomes 4 pixels from 46 to 6.
  if (w < 0) {
    left += w;
    sx += w;
    w = -w;
  }
  if (h < 0) {
    top += h;
    sy += h;
    h = -h;
  }
  RECT rect = d.toSurface(left, top, w, h);
  rasterBlit(d.written(rect), d.clip, rect, from, sourceDelta(sx, sourceOffset.x, rect.left),
             sourceDelta(sy, sourceOffset.y, rect.top), d.pattern(), code);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  return logged("BitBlt", {logValue(destination), x, y, width, height, logValue(source), sourceX, sourceY, rop},
                bitBlt(destination, x, y, width, height, source, sourceX, sourceY, rop));
}

static BOOL stretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
  uint8_t code = ternary(rop);
  if (!ropUsesSource(code)) return patBlt(destination, x, y, width, height, rop);
  // Equal sizes need no scaling maps. This includes equal negative sizes, which do not mirror the
  // image.
  if (width == sourceWidth && height == sourceHeight)
    return bitBlt(destination, x, y, width, height, source, sourceX, sourceY, rop);
  Drawing d;
  if (!d.begin(destination)) return FALSE;
  Source from;
  POINT sourceOffset;
  if (!d.source(source, from, sourceOffset)) return FALSE;
  // The order of these tests decides the result: an empty destination succeeds with nothing drawn
  // even when the source is empty in one direction, while an empty source alone is an error.
  if (width == 0 || height == 0) return TRUE;
  if (sourceWidth == 0 || sourceHeight == 0) return invalid();
  stretch(d, x, y, width, height, from, int64_t(sourceX) + sourceOffset.x, int64_t(sourceY) + sourceOffset.y,
          sourceWidth, sourceHeight, code);
  return TRUE;
}

namespace platform::gdi {

// `d` must have begun, and the source start is already in surface coordinates, with its context's
// offset added by the caller.
void stretch(Drawing &d, int x, int y, int width, int height, const Source &from, int64_t sourceLeft,
             int64_t sourceTop, int sourceWidth, int sourceHeight, uint8_t rop) {
  RECT full = d.toSurface(x, y, width, height);
  Surface &target = d.written(full);
  // An axis is mirrored only when exactly one of its two sizes is negative. The signs are read
  // here because toSurface has already put the destination's edges in order.
  bool flipX = (width < 0) != (sourceWidth < 0), flipY = (height < 0) != (sourceHeight < 0);
  // Moves the start to the low edge, to go with the absolute size passed below: start 30 with
  // width -10 becomes start 20 with width 10.
  if (sourceWidth < 0) sourceLeft += sourceWidth;
  if (sourceHeight < 0) sourceTop += sourceHeight;
  // Maps only for the part that can be drawn.
  RECT box;
  if (!rectIntersect(full, d.dc->effectiveClip.box(), box)) return;
  // The map is asked for by first visible column, visible count and full width. For a destination
  // from 100 to 300 seen from 150 to 250 these are 50, 100 and 200, so a huge stretch needs a map
  // only as long as its visible part.
  std::vector<int> columns =
      stretchMap(box.left - full.left, box.right - box.left, full.right - full.left, sourceLeft,
                 std::abs(int64_t(sourceWidth)), flipX, from.surface->width);
  std::vector<int> rows = stretchMap(box.top - full.top, box.bottom - box.top, full.bottom - full.top, sourceTop,
                                     std::abs(int64_t(sourceHeight)), flipY, from.surface->height);
  // The target area is `box`, not `full`, because the maps start at the corner of `box`.
  rasterStretch(target, d.clip, box, from, columns, rows, d.pattern(), rop);
}

}  // namespace platform::gdi

static BOOL maskBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   HBITMAP mask, int maskX, int maskY, DWORD rop) {
  // The operation carries two ternary codes: 0xAACC0020 gives 0xCC for `fore` and 0xAA for `back`.
  uint8_t fore = ternary(rop), back = static_cast<uint8_t>(rop >> 24);
  // Without a mask only the foreground code applies, so the byte of the background code is
  // cleared.
  if (!mask) return bitBlt(destination, x, y, width, height, source, sourceX, sourceY, rop & 0x00FFFFFF);
  Drawing d;
  if (!d.begin(destination)) return FALSE;
  BitmapObject *m = findBitmap(mask);
  if (!m) return FALSE;
  if (!m->surface.mono()) return invalid();
  Source from;
  POINT sourceOffset{0, 0};
  // One code that reads the source is enough to require a valid source context. When neither does,
  // `source` is not looked up and may be null.
  bool usesSource = ropUsesSource(fore) || ropUsesSource(back);
  if (usesSource) {
    if (!d.source(source, from, sourceOffset)) return FALSE;
  } else {
    from.surface = &d.surface();  // not read
  }
  // Unlike bitBlt, a negative size draws nothing here. The test follows the lookups, so a bad mask
  // or a bad source that is needed still fails.
  if (width <= 0 || height <= 0) return TRUE;
  RECT rect = d.toSurface(x, y, width, height);
  // The mask is a bare bitmap without a device context, so its offset is 0.
  Mask bits{&m->surface, sourceDelta(maskX, 0, rect.left), sourceDelta(maskY, 0, rect.top)};
  rasterBlit(d.written(rect), d.clip, rect, from, sourceDelta(sourceX, sourceOffset.x, rect.left),
             sourceDelta(sourceY, sourceOffset.y, rect.top), d.pattern(), fore, &bits, back);
  return TRUE;
}

namespace platform::gdi {

// `area` is in surface coordinates and taken by value, because it is cut down to the clip here.
void fillArea(Drawing &d, Region area, const Pattern &pattern, uint8_t rop) {
  area.combine(area, d.dc->effectiveClip, RegionOp::And);
  if (area.empty()) return;
  // The region's own rectangles serve as the clip, so filling the bounding box touches only pixels
  // inside the region. The Clip points into `area`, which lives until the call returns.
  rasterFill(d.written(area.box()), Clip{area.rects().data(), area.rects().size()}, area.box(), pattern, rop);
}

}  // namespace platform::gdi

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  return logged("PatBlt", {logValue(dc), x, y, width, height, rop}, patBlt(dc, x, y, width, height, rop));
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
  return logged("StretchBlt",
                {logValue(destination), x, y, width, height, logValue(source), sourceX, sourceY, sourceWidth,
                 sourceHeight, rop},
                stretchBlt(destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop));
}

BOOL MaskBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
             HBITMAP mask, int maskX, int maskY, DWORD rop) {
  // An injected failure changes nothing, as a driver without the call.
  BOOL result = platformFaultHit("MaskBlt")
                    ? FALSE
                    : maskBlt(destination, x, y, width, height, source, sourceX, sourceY, mask, maskX, maskY, rop);
  return logged("MaskBlt",
                {logValue(destination), x, y, width, height, logValue(source), sourceX, sourceY, logValue(mask), maskX,
                 maskY, rop},
                result);
}

namespace {

BOOL paintRegion(HDC dc, HRGN region, const BrushObject *brush, bool invert) {
  Drawing d;
  if (!d.begin(dc)) return FALSE;
  RegionObject *r = findRegion(region);
  if (!r) return FALSE;
  // Works on a copy, so the caller's region keeps its position when the drawing offset is applied.
  Region area = r->region;
  if (!area.offset(d.offset.x, d.offset.y)) return TRUE;
  // Inverting uses no pattern, which is why `brush` may be null when `invert` is set. Code 0x55 is
  // the inverse of the destination, whatever drawing mode the context has; a fill follows that
  // mode.
  Pattern pattern = invert ? Pattern{} : makePattern(*d.dc, brush, d.surface());
  fillArea(d, std::move(area), pattern, invert ? 0x55 : ropFromRop2(d.dc->state.rop2));
  return TRUE;
}

}  // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  // Looked up before the brush, so that a bad context is found first when both handles are bad.
  if (!findDc(dc)) return FALSE;
  BrushObject *b = findBrush(brush);
  if (!b) return FALSE;
  return paintRegion(dc, region, b, false);
}

BOOL InvertRgn(HDC dc, HRGN region) { return paintRegion(dc, region, nullptr, true); }
