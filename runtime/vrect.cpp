// Rectangles: setters, tests, arithmetic, placement and conversions.
#include "runtime/vrect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/vex.h"

namespace {

// Integer rectangle arithmetic is done in int64_t or in promoted int, and narrowed to the field
// width only when a result is written. The writers clamp each field to its range and turn a
// negative size into 0, so a result saturates instead of wrapping. The larger operations split
// into one calculation per axis, done by the small helpers here. Rectangle results are computed in
// full before the output is written, so the output may be one of the inputs.
constexpr int64_t kShortMin = INT16_MIN, kShortMax = INT16_MAX;
constexpr int64_t kLongMin = INT32_MIN, kLongMax = INT32_MAX;

int16_t coord16(int64_t v) { return (int16_t)std::clamp(v, kShortMin, kShortMax); }
int16_t size16(int64_t v) { return (int16_t)std::clamp(v, (int64_t)0, kShortMax); }
vfixed coord32(int64_t v) { return (vfixed)std::clamp(v, kLongMin, kLongMax); }
vfixed size32(int64_t v) { return (vfixed)std::clamp(v, (int64_t)0, kLongMax); }

// Each field is clamped on its own, so a clamped origin does not change the size: x = -40000 with
// width 100 is stored as -32768 and 100, which moves the far edge.
void store(vrect *out, int64_t x, int64_t y, int64_t width, int64_t height) {
  out->x = coord16(x);
  out->y = coord16(y);
  out->width = size16(width);
  out->height = size16(height);
}

void storeFixed(vrectFixed *out, int64_t x, int64_t y, int64_t width, int64_t height) {
  out->x = coord32(x);
  out->y = coord32(y);
  out->width = size32(width);
  out->height = size32(height);
}

// Origin and size of one axis from a possibly negative size.
void normalise(int64_t &origin, int64_t &size) {
  // A size of 0 or more passes unchanged. Negating in 64 bits keeps even the most negative 32-bit
  // size representable.
  if (size < 0) {
    origin += size;
    size = -size;
  }
}

// A double to 16 bits, clamped; NaN counts as 0.
int64_t clampDoubleShort(double v) {
  // NaN must be caught first: it fails both range comparisons below and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v < (double)kShortMin) return kShortMin;
  if (v > (double)kShortMax) return kShortMax;
  return (int64_t)v;
}

// The axis of vrectMoveInside.
int64_t moveInside(int64_t origin, int64_t size, int64_t boundsOrigin, int64_t boundsSize) {
  // The near edge is corrected last, so it wins when the size exceeds the bounds. In bounds 0 to
  // 100, origin 90 with size 30 becomes 70; with size 120 it becomes -20 and then 0.
  if (origin + size > boundsOrigin + boundsSize) origin = boundsOrigin + boundsSize - size;
  if (origin < boundsOrigin) origin = boundsOrigin;
  return origin;
}

// The axis of vrectInset.
void insetAxis(int64_t &origin, int64_t &size, int64_t inset) {
  // Too large an inset collapses the axis onto its midpoint: size 10 with inset 6 moves the origin
  // by 5 and leaves size 0. A negative inset takes the other branch and grows the axis on both
  // sides, so -3 turns size 10 into 16.
  if (2 * inset > size) {
    origin += size / 2;
    size = 0;
  } else {
    origin += inset;
    size -= 2 * inset;
  }
}

// The last coordinate inside is origin + size - 1, which matches the half-open test of
// vrectContainsPoint: origin 5 and size 10 allow 5 to 14.
int64_t clampAxis(int64_t v, int64_t origin, int64_t size) {
  // Upper limit first, so that an empty axis leaves the origin.
  if (v > origin + size - 1) v = origin + size - 1;
  if (v < origin) v = origin;
  return v;
}

}  // namespace

const vrect vrectStaticEmpty = {0, 0, 0, 0};

void vrectSet(int x, int y, int width, int height, vrect *out) {
  int64_t ox = x, oy = y, w = width, h = height;
  // Signs are resolved before storing, because store would turn a negative width into 0. An x of
  // 10 with width -4 becomes x 6 and width 4.
  normalise(ox, w);
  normalise(oy, h);
  store(out, ox, oy, w, h);
}

void vrectFixedSet(vfixed x, vfixed y, vfixed width, vfixed height, vrectFixed *out) {
  int64_t ox = x, oy = y, w = width, h = height;
  normalise(ox, w);
  normalise(oy, h);
  storeFixed(out, ox, oy, w, h);
}

void vrectSetFromPoints(int x1, int y1, int x2, int y2, vrect *out) {
  int64_t left = std::min(x1, x2), top = std::min(y1, y2);
  // The corners may come in any order, and the larger coordinate is the exclusive edge: 10 and 3
  // give origin 3 and width 7. Widening before the subtraction avoids int overflow for corners far
  // apart.
  store(out, left, top, (int64_t)std::max(x1, x2) - left, (int64_t)std::max(y1, y2) - top);
}

void vrectFixedSetFromPoints(vfixed x1, vfixed y1, vfixed x2, vfixed y2, vrectFixed *out) {
  int64_t left = std::min(x1, x2), top = std::min(y1, y2);
  storeFixed(out, left, top, (int64_t)std::max(x1, x2) - left, (int64_t)std::max(y1, y2) - top);
}

// Near edges are inside and far edges outside, so a rectangle of zero width or height contains no
// point.
int vrectContainsPoint(const vrect *rect, int x, int y) {
  return rect->x <= x && x < rect->x + rect->width && rect->y <= y && y < rect->y + rect->height;
}

int vrectEqual(const vrect *a, const vrect *b) {
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

// The comparisons are strict, so rectangles that only share an edge do not intersect.
int vrectIntersects(const vrect *a, const vrect *b) {
  return a->x + a->width > b->x && b->x + b->width > a->x && a->y + a->height > b->y &&
         b->y + b->height > a->y;
}

// Edges may coincide, so a rectangle contains itself.
int vrectContainsRect(const vrect *outer, const vrect *inner) {
  return inner->x >= outer->x && inner->y >= outer->y &&
         inner->x + inner->width <= outer->x + outer->width &&
         inner->y + inner->height <= outer->y + outer->height;
}

void vrectOffset(const vrect *rect, int dx, int dy, vrect *out) {
  store(out, (int64_t)rect->x + dx, (int64_t)rect->y + dy, rect->width, rect->height);
}

void vrectInset(const vrect *rect, int dx, int dy, vrect *out) {
  int64_t x = rect->x, y = rect->y, w = rect->width, h = rect->height;
  insetAxis(x, w, dx);
  insetAxis(y, h, dy);
  store(out, x, y, w, h);
}

void vrectIntersect(const vrect *a, const vrect *b, vrect *out) {
  int64_t x = std::max(a->x, b->x), y = std::max(a->y, b->y);
  // For disjoint inputs the far edge falls before the near one and the size becomes 0: spans 0 to
  // 10 and 20 to 30 give origin 20, width 0.
  int64_t right = std::min(a->x + a->width, b->x + b->width);
  int64_t bottom = std::min(a->y + a->height, b->y + b->height);
  store(out, x, y, std::max<int64_t>(right - x, 0), std::max<int64_t>(bottom - y, 0));
}

// Empty rectangles are not skipped: their origin still stretches the result.
void vrectUnion(const vrect *a, const vrect *b, vrect *out) {
  int64_t x = std::min(a->x, b->x), y = std::min(a->y, b->y);
  int64_t right = std::max(a->x + a->width, b->x + b->width);
  int64_t bottom = std::max(a->y + a->height, b->y + b->height);
  store(out, x, y, right - x, bottom - y);
}

void vrectFixedUnion(const vrectFixed *a, const vrectFixed *b, vrectFixed *out) {
  int64_t x = std::min(a->x, b->x), y = std::min(a->y, b->y);
  // Widened before adding, since the far edge of a fixed rectangle can exceed 32 bits.
  int64_t right = std::max((int64_t)a->x + a->width, (int64_t)b->x + b->width);
  int64_t bottom = std::max((int64_t)a->y + a->height, (int64_t)b->y + b->height);
  storeFixed(out, x, y, right - x, bottom - y);
}

void vrectMoveInside(const vrect *rect, const vrect *bounds, vrect *out) {
  int64_t x = moveInside(rect->x, rect->width, bounds->x, bounds->width);
  int64_t y = moveInside(rect->y, rect->height, bounds->y, bounds->height);
  store(out, x, y, rect->width, rect->height);
}

void vrectFitInside(const vrect *rect, const vrect *bounds, vrect *out) {
  // A temporary keeps bounds readable until both sizes are cut, even when out is bounds. An
  // oversized rectangle already starts at the bounds' origin here, so cutting its size makes it
  // span them exactly.
  vrect moved;
  vrectMoveInside(rect, bounds, &moved);
  moved.width = std::min(moved.width, bounds->width);
  moved.height = std::min(moved.height, bounds->height);
  *out = moved;
}

void vrectClampPoint(int x, int y, const vrect *rect, int *outX, int *outY) {
  *outX = (int)clampAxis(x, rect->x, rect->width);
  *outY = (int)clampAxis(y, rect->y, rect->height);
}

// Works on one axis and returns the near edge for an item of the given size. Halves are truncated
// separately: centring size 5 on an anchor of size 10 gives p + 5 - 2 = p + 3.
int vrectAlignCoordinate(int code, int size, int anchorPosition, int anchorSize) {
  const int64_t s = size, p = anchorPosition, a = anchorSize, g = vrectALIGN_GAP;
  int64_t position;
  switch (code) {
    case vrectALIGN_BEFORE_APART: position = p - s - g; break;
    case vrectALIGN_BEFORE: position = p - s; break;
    case vrectALIGN_CENTER_ON_START: position = p - s / 2; break;
    case vrectALIGN_START: position = p; break;
    case vrectALIGN_INSIDE_START: position = p + g; break;
    case vrectALIGN_END_AT_MIDDLE: position = p + a / 2 - s; break;
    case vrectALIGN_CENTER:
    case vrectALIGN_CENTER_TOO: position = p + a / 2 - s / 2; break;
    case vrectALIGN_AFTER_APART: position = p + a + g; break;
    case vrectALIGN_AFTER: position = p + a; break;
    case vrectALIGN_CENTER_ON_END: position = p + a - s / 2; break;
    case vrectALIGN_END: position = p + a - s; break;
    case vrectALIGN_INSIDE_END: position = p + a - s - g; break;
    case vrectALIGN_START_AT_MIDDLE: position = p + a / 2; break;
    default:
      // No position is set on this path, so control has to leave through the raise.
      _vexGenerate(&vexArgClass, vexSetMessage, "unknown alignment code", vexSetProcedureName,
                   "vrectAlignCoordinate", vexEND);
  }
  // Only huge int arguments reach past int; clamp rather than wrap.
  return (int)std::clamp(position, (int64_t)INT32_MIN, (int64_t)INT32_MAX);
}

void vrectPlace(const vrect *rect, const vrect *anchor, int horizontalCode, int verticalCode, vrect *out) {
  int x = vrectAlignCoordinate(horizontalCode, rect->width, anchor->x, anchor->width);
  int y = vrectAlignCoordinate(verticalCode, rect->height, anchor->y, anchor->height);
  store(out, x, y, rect->width, rect->height);
}

void vrectToFloat(const vrect *rect, vrectFloat *out) {
  vrectFloat r = {(float)rect->x, (float)rect->y, (float)rect->width, (float)rect->height};
  *out = r;
}

void vrectFromFloat(const vrectFloat *rect, vrect *out) {
  // The far edges are summed in double so that no rounding moves them.
  int64_t x0 = clampDoubleShort(std::floor((double)rect->x));
  int64_t y0 = clampDoubleShort(std::floor((double)rect->y));
  // The near edge rounds down and the far edge up, so the result covers partly touched units: x
  // 1.5 with width 2 spans 1 to 4, giving width 3.
  int64_t x1 = clampDoubleShort(std::ceil((double)rect->x + (double)rect->width));
  int64_t y1 = clampDoubleShort(std::ceil((double)rect->y + (double)rect->height));
  // A negative float size would give a negative width; it is 0 instead.
  store(out, x0, y0, x1 - x0, y1 - y0);
}

void vrectFromFixed(const vrectFixed *rect, vrect *out) {
  // In 64 bits: the far edge of a large rectangle does not fit 32.
  int64_t x0 = rect->x >> 16, y0 = rect->y >> 16;
  // Adding 0xFFFF before the shift rounds the far edge up: 3.5 is 0x38000 and gives 4, while
  // exactly 3.0 stays 3.
  int64_t x1 = ((int64_t)rect->x + rect->width + 0xFFFF) >> 16;
  int64_t y1 = ((int64_t)rect->y + rect->height + 0xFFFF) >> 16;
  // A size beyond 32767 cannot be stored in 16 bits: clamped, not wrapped.
  store(out, x0, y0, x1 - x0, y1 - y0);
}

void vrectFixedFromFloat(const vrectFloat *rect, vrectFixed *out) {
  int64_t x0 = vfixedFromDouble(rect->x), y0 = vfixedFromDouble(rect->y);
  // The far edge is converted and the size taken as a difference, so origin plus size lands on the
  // converted edge unless clamped.
  int64_t x1 = vfixedFromDouble((double)rect->x + (double)rect->width);
  int64_t y1 = vfixedFromDouble((double)rect->y + (double)rect->height);
  // A difference beyond 32 bits is 0x7FFFFFFF; a negative float size gives 0.
  storeFixed(out, x0, y0, x1 - x0, y1 - y0);
}

void vrectFixedToFloat(const vrectFixed *rect, vrectFloat *out) {
  // A power of two, so the products are exact in double and only the cast to float can round.
  const double scale = 1.52587890625e-05;  // 1/65536
  vrectFloat r = {(float)(rect->x * scale), (float)(rect->y * scale), (float)(rect->width * scale),
                  (float)(rect->height * scale)};
  *out = r;
}
