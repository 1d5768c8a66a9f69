// Paths: the path records and their sharing and growth, construction in
// device space, the construction slots (curves, arcs, arcTo, closePath,
// newPath), saved paths, iteration, moving and bounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "runtime/vclass.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vregion.h"
#include "window/draw/vdraw_int.h"

namespace {

// A pooled path's data area: 8 records, or as many rectangles as fit in
// it (12), or a mask image. Whether a path came from the pool is decided
// by the same byte count when it is freed as when it was made.
constexpr int kPooledRecords = 8;
constexpr size_t kPooledData = kPooledRecords * sizeof(vdrawPathRecord);
// Integer division drops a partial rectangle, so an array of this many never runs past the pooled
// data area.
constexpr int kPooledRects = static_cast<int>(kPooledData / sizeof(vrect));
static_assert(kPooledRects >= 11 && sizeof(vimage *) <= kPooledData);
// The most records one path may hold.
constexpr int64_t kMaxRecords = int64_t{1} << 26;

// In 16.16, 360 degrees is 23592960, so an angle plus or minus a turn still fits in 32 bits.
constexpr vfixed kDegrees90 = 90 * vfixedONE;
constexpr vfixed kDegrees180 = 180 * vfixedONE;
constexpr vfixed kDegrees360 = 360 * vfixedONE;
constexpr vfixed kHalfUnit = 0x8000;

// Both pools get their block sizes in _vdrawStartPaths, which therefore has to run before a path
// is made or saved.
vpool pathPool;
vpool savedPathPool;

// Raw storage for the two permanent paths, which _vdrawStartPaths builds in place. The clip path
// needs room for one rectangle behind its header; the empty path has no data area at all.
alignas(vdrawPath) unsigned char emptyStorage[sizeof(vdrawPath)];
alignas(vdrawPath) unsigned char clipStorage[sizeof(vdrawPath) + sizeof(vrect)];

// Code after a call to this relies on it not returning: the checks below have no else branch.
[[noreturn]] void raise(const vexClass *exClass, const char *message = nullptr) {
  if (message) _vexGenerate(exClass, vexSetMessage, message, vexEND);
  _vexGenerate(exClass, vexEND);
}

// The answer comes from capacity, so that field must keep the value the block was allocated with.
// Eight records are pooled and nine are not; masks hold at most two pointers and stay in the pool.
bool pooled(const vdrawPath *path) {
  switch (vdrawPathKind(path)) {
    case vdrawPathELEMENTS: return static_cast<size_t>(path->capacity) * sizeof(vdrawPathRecord) <= kPooledData;
    case vdrawPathRECTS: return static_cast<size_t>(path->capacity) * sizeof(vrect) <= kPooledData;
    default: return true;
  }
}

// A pooled block has the full data area whatever was asked for. The element and rectangle makers
// therefore raise their capacity to the pooled minimum first, so that the spare room can be used.
vdrawPath *allocPath(size_t dataBytes) {
  if (dataBytes <= kPooledData) return static_cast<vdrawPath *>(vpoolAlloc(&pathPool));
  return static_cast<vdrawPath *>(vmemAlloc(sizeof(vdrawPath) + dataBytes));
}

// The new path starts with one reference, which belongs to whoever asked for it. The data area is
// left untouched, so it must not be read beyond what is later written.
void initPath(vdrawPath *path, uint16_t flags, int32_t capacity) {
  path->flags = flags;
  path->count = 1;
  path->bounds = vrect{0, 0, 0, 0};
  path->used = 0;
  path->capacity = capacity;
  path->x = path->y = path->startX = path->startY = 0;
}

// Runs when the last reference goes. A mask path takes its image and its source with it unless the
// image is flagged as foreign; a sourced mask may still have a null image here.
void freePath(vdrawPath *path) {
  if (vdrawPathKind(path) == vdrawPathMASK && !(path->flags & vdrawPathFOREIGN_MASK)) {
    // The driver may still clip to the image: it is told to clip to nothing
    // first, and the clip is sent again before the next painting.
    static const vrect none = {0, 0, 0, 0};
    vdrawCurrentDriver->setClipRects(_vdrawEngine.driverData, &none, 1);
    vdrawCurrentState->changed |= vdrawChangedCLIP;
    if (vimage *image = vdrawPathMaskImage(path)) vinstanceDestroy(reinterpret_cast<vinstance *>(image));
    if (vdrawMaskSource *source = vdrawPathMaskSource(path)) _vdrawFreeMaskSource(source);
  }
  if (pooled(path))
    vpoolFree(&pathPool, path);
  else
    vmemFree(path);
}

// Fetch the path anew after anything that may grow it: _vdrawGrowPath can put a copy in the state
// and release the old one, which leaves an earlier pointer stale.
vdrawPath *currentPath() { return vdrawCurrentState->path; }

bool hasCurrentPoint(const vdrawPath *path) { return path->flags & vdrawPathCURRENT_POINT; }

void requireCurrentPoint() {
  if (!hasCurrentPoint(currentPath())) _vdrawRaiseNoCurrentPoint();
}

// Appends n records (they follow each other in the path) and answers the first.
vdrawPathRecord *appendRecords(int n) {
  // Growth comes first, so if it raises, the record count is unchanged. The new records already
  // count as used but hold no values yet; the caller has to fill all n of them at once.
  vdrawPathRecord *r = _vdrawGrowPath(n);
  currentPath()->used += n;
  return r;
}

// A double that is already in 16.16 units (a mapped record), truncated toward
// zero and saturated; NaN gives 0.
int32_t truncate32(double v) {
  // NaN has to be caught first, because it fails both range tests and converting it to an integer
  // is undefined, as is converting a value outside the range.
  if (std::isnan(v)) return 0;
  if (v <= (double)INT32_MIN) return INT32_MIN;
  if (v >= (double)INT32_MAX) return INT32_MAX;
  return (int32_t)v;
}

// Widened before taking the magnitude, since the most negative 32-bit value has no positive
// counterpart in 32 bits. A value equal to the limit does not count as above it.
bool magnitudeAbove(vfixed v, vfixed limit) { return std::llabs((long long)v) > limit; }

// The device point of a user point and the device distance of a user
// distance, in 16.16, through the default path table.
void toDevicePoint(double x, double y, vfixed *fx, vfixed *fy) {
  double dx, dy;
  _vdrawEngine.defaultPathOps->pointToDevice(x, y, &dx, &dy);
  *fx = vfixedFromDouble(dx);
  *fy = vfixedFromDouble(dy);
}

void toDeviceDistance(double x, double y, vfixed *fx, vfixed *fy) {
  double dx, dy;
  _vdrawEngine.defaultPathOps->distanceToDevice(x, y, &dx, &dy);
  *fx = vfixedFromDouble(dx);
  *fy = vfixedFromDouble(dy);
}

// With a matrix that keeps the axes, a circle becomes an ellipse aligned to them, which one arc
// record can describe. Otherwise the arc slots fall back to Bezier curves.
bool rotatedOrSheared() { return vdrawCurrentState->attributes->fixed.flags & vmatrixFixedROTATE; }

// An angle in 16.16 degrees into 0..360: a negative one at least -360 gets
// 360 added, a more negative one becomes 360 minus its magnitude modulo
// 360; one from 360 up is taken modulo 360.
vfixed normaliseAngle(vfixed angle) {
  // For example, -90 gives 270, -450 gives 360 - 90 = 270, and 450 gives 90. The range includes
  // 360 itself: -720 gives 360 - 0 = 360. The 64-bit copy lets the most negative angle be negated.
  int64_t a = angle;
  if (a < 0) return (vfixed)(a >= -kDegrees360 ? a + kDegrees360 : kDegrees360 - (-a) % kDegrees360);
  if (a >= kDegrees360) return (vfixed)(a % kDegrees360);
  return angle;
}

// One Bezier piece of a circular arc in user units, appended as rCurveTo:
// from the piece's start, u reaches the corner and v the end.
void appendPiece(double ux, double uy, double vx, double vy) {
  // The three points of an rCurveTo are all measured from the piece's start, so the second control
  // point is the corner u plus a share of v, and the end is u + v.
  _vdrawRCurveToSlot(vdrawCURVE_C1 * ux, vdrawCURVE_C1 * uy, ux + vdrawCURVE_C2 * vx, uy + vdrawCURVE_C2 * vy,
                     ux + vx, uy + vy);
}

// The arc of radius r from angle a through sweep as Bezier pieces of at most
// 90 degrees, for matrices that rotate or shear.
void appendArcCurves(double r, vfixed a, vfixed sweep) {
  // A sweep of 200 from 30 gives two quarter pieces, after which 20 degrees remain from 210. The
  // sign carries the direction, so a negative sweep takes the same steps backwards.
  int64_t angle = a, remaining = sweep;
  int sign = remaining > 0 ? 1 : -1;
  if (std::llabs(remaining) >= kDegrees90) {
    double p0x, p0y, kx, ky, p1x, p1y;
    // The tangents at both ends of a quarter meet at its middle angle, at r times the square root
    // of 2. The trigonometry for whole quarters is done once, here, and later ones are turned from
    // it.
    _vdrawCirclePoint((vfixed)(angle + sign * 45 * vfixedONE), r * std::sqrt(2.0), &kx, &ky);
    _vdrawCirclePoint((vfixed)angle, r, &p0x, &p0y);
    _vdrawCirclePoint((vfixed)(angle + sign * kDegrees90), r, &p1x, &p1y);
    double ux = kx - p0x, uy = ky - p0y, vx = p1x - kx, vy = p1y - ky;
    while (std::llabs(remaining) >= kDegrees90) {
      appendPiece(ux, uy, vx, vy);
      // The next piece is this one turned by a quarter.
      double t;
      // Turning (x, y) by a quarter gives (-y, x), or (y, -x) for a negative sweep. The old x is
      // kept in t because it is overwritten before y is computed from it.
      t = ux, ux = -sign * uy, uy = sign * t;
      t = vx, vx = -sign * vy, vy = sign * t;
      remaining -= sign * kDegrees90;
      angle += sign * kDegrees90;
      // Brought back within one turn after each quarter, because _vdrawCirclePoint corrects its
      // angle by a single turn at most.
      if (angle >= kDegrees360) angle -= kDegrees360;
      if (angle < 0) angle += kDegrees360;
    }
  }
  // A sweep that is a multiple of 90 is used up by the loop; going on would append a curve of no
  // length.
  if (remaining == 0) return;
  double p0x, p0y, kx, ky, p1x, p1y;
  _vdrawCirclePoint((vfixed)angle, r, &p0x, &p0y);
  _vdrawArcPiece(angle, remaining, r, &kx, &ky, &p1x, &p1y);
  appendPiece(kx - p0x, ky - p0y, p1x - kx, p1y - ky);
}

}  // namespace

// These point at raw storage and may be used as paths once _vdrawStartPaths has run.
vdrawPath *const _vdrawStaticEmptyPath = reinterpret_cast<vdrawPath *>(emptyStorage);
vdrawPath *const _vdrawStaticClipPath = reinterpret_cast<vdrawPath *>(clipStorage);

void _vdrawRaiseNoCurrentPoint(void) { _vexGenerate(&vdrawNoCurrentPointClass, vexEND); }

// Relies on vdrawPathELEMENTS being the highest valid kind. Callers can then treat the default
// branch of a switch over the kinds as the element case.
int _vdrawCheckedPathKind(const vdrawPath *path) {
  int kind = vdrawPathKind(path);
  if (kind > vdrawPathELEMENTS) raise(&vexValueClass);
  return kind;
}

// ---- records --------------------------------------------------------------------------------------

void _vdrawStartPaths(void) {
  // Both paths get the permanent count, so _vdrawReleasePath leaves them alone and appending never
  // takes them for a path with one owner. The empty path has capacity 0, so the first record added
  // to it forces a copy. The clip path holds one empty rectangle.
  vdrawPath *empty = new (emptyStorage) vdrawPath;
  initPath(empty, vdrawPathELEMENTS, 0);
  empty->count = vdrawPERMANENT_COUNT;
  vdrawPath *clip = new (clipStorage) vdrawPath;
  initPath(clip, vdrawPathRECTS | vdrawPathCURRENT_POINT, 1);
  clip->count = vdrawPERMANENT_COUNT;
  clip->used = 1;
  vdrawPathRects(clip)[0] = vrect{0, 0, 0, 0};
  vpoolInit(&pathPool, sizeof(vdrawPath) + kPooledData);
  vpoolInit(&savedPathPool, sizeof(vdrawSavedPath));
  _vdrawScratchBounds(8);
}

// The caller owns the single reference. Asking for fewer than 8 records still gives capacity for
// 8, since the pooled block has that room anyway.
vdrawPath *_vdrawNewElementPath(int records) {
  int32_t capacity = std::max(records, kPooledRecords);
  vdrawPath *path = allocPath((size_t)capacity * sizeof(vdrawPathRecord));
  initPath(path, vdrawPathELEMENTS, capacity);
  return path;
}

vdrawPath *_vdrawNewRectPath(const vrect *rects, int count) {
  // The count is checked before allocation, so a refused call leaves nothing to free. A count of 0
  // is allowed and gives a path without rectangles.
  if (count < 0 || count > INT16_MAX) raise(&vexArgRangeClass);
  _vdrawCheckRects(rects, count);
  int32_t capacity = std::max(count, kPooledRects);
  vdrawPath *path = allocPath((size_t)capacity * sizeof(vrect));
  initPath(path, vdrawPathRECTS | vdrawPathCURRENT_POINT, capacity);
  path->used = count;
  if (count > 0) std::memcpy(vdrawPathRects(path), rects, (size_t)count * sizeof(vrect));
  vregionGetBounds(rects, count, &path->bounds);
  return path;
}

// The path takes over the image: freePath destroys it unless the foreign flag is set later.
// Capacity stays 0 because the data area holds a pointer and not a growing array.
vdrawPath *_vdrawNewMaskPath(vimage *image, const vrect *rect) {
  vdrawPath *path = allocPath(sizeof(vimage *));
  initPath(path, vdrawPathMASK | vdrawPathCURRENT_POINT, 0);
  path->bounds = *rect;
  *reinterpret_cast<vimage **>(path->data) = image;
  return path;
}

// The path takes over the source, even on failure: if allocation throws, the source is freed here
// and the caller must not free it again. The first data slot is the image, null to begin with, and
// the second is the source.
vdrawPath *_vdrawNewSourcedMaskPath(const vrect *rect, vdrawMaskSource *source) {
  vdrawPath *path;
  try {
    path = allocPath(2 * sizeof(void *));
  } catch (...) {
    _vdrawFreeMaskSource(source);
    throw;
  }
  initPath(path, vdrawPathMASK | vdrawPathSOURCED_MASK | vdrawPathCURRENT_POINT, 0);
  path->bounds = *rect;
  // The drawn area starts empty at the mask's corner, and _vdrawTranslatePath moves it along with
  // the bounds.
  source->drawn = vrect{rect->x, rect->y, 0, 0};
  reinterpret_cast<vimage **>(path->data)[0] = nullptr;
  reinterpret_cast<vdrawMaskSource **>(path->data)[1] = source;
  return path;
}

// Makes a private copy with room for at least the source's own records, whatever smaller number is
// asked for. The copy comes back with one reference, owned by the caller.
vdrawPath *_vdrawClonePath(const vdrawPath *path, int records) {
  if (_vdrawCheckedPathKind(path) != vdrawPathELEMENTS) raise(&vexModuleUnimplementedClass, "unable to clone non-element paths");
  vdrawPath *copy = _vdrawNewElementPath(std::max(records, path->used));
  int32_t capacity = copy->capacity;
  // Copying the header brings over the pen, the subpath start and the flags, but also the source's
  // count and capacity, so those two are put back. A source with capacity 40 and 3 records gives a
  // pooled copy of 8; left at 40, pooled() would send it to the wrong allocator.
  std::memcpy(copy, path, sizeof(vdrawPath));
  copy->count = 1;
  copy->capacity = capacity;
  if (path->used > 0)
    std::memcpy(vdrawPathRecords(copy), vdrawPathRecords(path), (size_t)path->used * sizeof(vdrawPathRecord));
  return copy;
}

void _vdrawRetainPath(vdrawPath *path) { _vdrawRetain(&path->count); }

// Drops one reference and frees the path with the last one. Permanent paths are left as they are,
// so callers need not tell them apart.
void _vdrawReleasePath(vdrawPath *path) {
  if (path->count == vdrawPERMANENT_COUNT) return;
  if (path->count > 1) {
    path->count--;
    return;
  }
  path->count = 0;
  freePath(path);
}

// The new path is retained before the old one is released, so replacing a path with itself cannot
// free it. The field is also updated first, so it does not point at a dead path while the old one
// is being freed.
void _vdrawReplacePath(vdrawPath **field, vdrawPath *path) {
  _vdrawRetainPath(path);
  vdrawPath *old = *field;
  *field = path;
  _vdrawReleasePath(old);
}

// Refuses a path that would need more than 67108864 records. The growth margin is merely cut to
// that limit, so a path near it can still grow by what it needs.
vdrawPath *_vdrawGrownCopy(const vdrawPath *path, int64_t needed, int64_t room) {
  if (needed > kMaxRecords) _vdrawRaiseLimit("path too long");
  return _vdrawClonePath(path, (int)std::min(room, kMaxRecords));
}

// Answers the slot behind the last record, after making sure that the state and the path are
// private and that the room is there. It leaves used alone; the caller raises it.
vdrawPathRecord *_vdrawGrowPath(int records) {
  vdrawGState *s = _vdrawUnshareState();
  vdrawPath *path = s->path;
  if (_vdrawCheckedPathKind(path) != vdrawPathELEMENTS) raise(&vexModuleUnimplementedClass, "unable to clone non-element paths");
  // A full path of 8 records that needs one more asks for 1 + 2 * 8 = 17, so repeated appends copy
  // rarely. A shared path is copied even when it has room, because its other owners must not see
  // the change.
  int64_t needed = (int64_t)path->used + records;
  int64_t room;
  if (needed > path->capacity)
    room = records + 2 * (int64_t)path->capacity;
  else if (path->count != 1)
    room = records + 2 * (int64_t)path->used;
  else
    return vdrawPathRecords(path) + path->used;
  vdrawPath *copy = _vdrawGrownCopy(path, needed, room);
  // The copy is in place before the old path is released. If copying raises, the state still has
  // its old path.
  s->path = copy;
  _vdrawReleasePath(path);
  return vdrawPathRecords(copy) + copy->used;
}

// ---- construction in device space ---------------------------------------------------------------------

void _vdrawMoveTo(vfixed x, vfixed y) {
  vdrawPath *path = _vdrawState()->path;
  vdrawPathRecord *r;
  // Two moveTos in a row leave one record. Growing by 0 adds nothing but still unshares the path,
  // so the overwritten record belongs to this state alone; it answers the end, and one before that
  // is the last record.
  if (vdrawPathKind(path) == vdrawPathELEMENTS && path->used > 0 &&
      vdrawPathRecords(path)[path->used - 1].type == vdrawElementMOVE_TO) {
    r = _vdrawGrowPath(0) - 1;  // the last moveTo is overwritten
  } else {
    r = appendRecords(1);
  }
  path = currentPath();
  // The first record gives the path its current point, after which the operation table has to be
  // chosen again. A moveTo further on starts another subpath and changes just that flag.
  bool first = r == vdrawPathRecords(path);
  *r = vdrawPathRecord{vdrawElementMOVE_TO, x, y};
  path->x = path->startX = x;
  path->y = path->startY = y;
  if (first) {
    path->flags |= vdrawPathCURRENT_POINT;
    _vdrawSelectPathOps();
  } else {
    path->flags |= vdrawPathSUBPATHS;
  }
}

// The target is worked out from the pen and passed on as an absolute point, since a moveTo record
// holds absolute coordinates.
void _vdrawRMoveTo(vfixed dx, vfixed dy) {
  _vdrawState();
  requireCurrentPoint();
  const vdrawPath *path = currentPath();
  _vdrawMoveTo(_vdrawAdd(path->x, dx), _vdrawAdd(path->y, dy));
}

// Only moveTo records are absolute; the others hold offsets, which is why _vdrawTranslatePath
// changes nothing but the moveTos. The offset must be taken before the pen is updated. Both the
// subtraction and the later addition wrap, so the pen still arrives at x and y.
void _vdrawLineTo(vfixed x, vfixed y) {
  _vdrawState();
  requireCurrentPoint();
  vdrawPathRecord *r = appendRecords(1);
  vdrawPath *path = currentPath();
  *r = vdrawPathRecord{vdrawElementLINE_TO, _vdrawSub(x, path->x), _vdrawSub(y, path->y)};
  path->x = x;
  path->y = y;
}

void _vdrawRLineTo(vfixed dx, vfixed dy) {
  _vdrawState();
  requireCurrentPoint();
  vdrawPathRecord *r = appendRecords(1);
  vdrawPath *path = currentPath();
  *r = vdrawPathRecord{vdrawElementLINE_TO, dx, dy};
  path->x = _vdrawAdd(path->x, dx);
  path->y = _vdrawAdd(path->y, dy);
}

// Joins the pen to the start of an arc. A gap of at most half a device unit in both directions,
// 0x8000 in 16.16, adds no line, and the arc then starts from where the pen already is.
void _vdrawRLineToIfMoved(vfixed dx, vfixed dy) {
  if (magnitudeAbove(dx, kHalfUnit) || magnitudeAbove(dy, kHalfUnit)) _vdrawRLineTo(dx, dy);
}

// Each offset is measured from the point before it: d1 from the pen, d2 from the first control
// point, d3 from the second. The pen therefore moves by the sum of all three. Readers take the
// three records as one group.
void _vdrawCurveTo(vfixed d1x, vfixed d1y, vfixed d2x, vfixed d2y, vfixed d3x, vfixed d3y) {
  _vdrawState();
  requireCurrentPoint();
  vdrawPathRecord *r = appendRecords(3);
  vdrawPath *path = currentPath();
  r[0] = vdrawPathRecord{vdrawElementCURVE_TO, d1x, d1y};
  r[1] = vdrawPathRecord{vdrawElementCURVE_TO, d2x, d2y};
  r[2] = vdrawPathRecord{vdrawElementCURVE_TO, d3x, d3y};
  path->x = _vdrawAdd(path->x, _vdrawAdd(d1x, _vdrawAdd(d2x, d3x)));
  path->y = _vdrawAdd(path->y, _vdrawAdd(d1y, _vdrawAdd(d2y, d3y)));
  path->flags |= vdrawPathCURVES;
}

// Does nothing without a current point. The record holds the offset back to the subpath's start,
// so a line added afterwards continues from there without a moveTo.
void _vdrawClosePath(void) {
  if (!hasCurrentPoint(_vdrawState()->path)) return;
  vdrawPathRecord *r = appendRecords(1);
  vdrawPath *path = currentPath();
  *r = vdrawPathRecord{vdrawElementCLOSE, _vdrawSub(path->startX, path->x), _vdrawSub(path->startY, path->y)};
  path->x = path->startX;
  path->y = path->startY;
  // The first close sets the closed flag; a second one means that the path has more than one
  // subpath, so it sets that flag instead.
  path->flags |= (path->flags & vdrawPathCLOSED) ? vdrawPathSUBPATHS : vdrawPathCLOSED;
}

namespace {

// The layout shared by both arc elements: centre offset, radii, a pair that differs by type, and
// the end offset. The pen's move is passed separately, because the end is not measured from the
// same point in both.
void appendFourRecords(int32_t type, vfixed x0, vfixed y0, vfixed x1, vfixed y1, vfixed x2, vfixed y2, vfixed x3,
                       vfixed y3, vfixed moveX, vfixed moveY) {
  _vdrawState();
  requireCurrentPoint();
  vdrawPathRecord *r = appendRecords(4);
  vdrawPath *path = currentPath();
  r[0] = vdrawPathRecord{type, x0, y0};
  r[1] = vdrawPathRecord{type, x1, y1};
  r[2] = vdrawPathRecord{type, x2, y2};
  r[3] = vdrawPathRecord{type, x3, y3};
  path->x = _vdrawAdd(path->x, moveX);
  path->y = _vdrawAdd(path->y, moveY);
  path->flags |= vdrawPathARCS;
}

}  // namespace

void _vdrawAppendArc(vfixed centreX, vfixed centreY, vfixed rx, vfixed ry, vfixed start, vfixed sweep, vfixed endX,
                     vfixed endY) {
  // The third record holds the start angle and the sweep. The end offset is measured from the pen,
  // so it is also the pen's move.
  appendFourRecords(vdrawElementARC, centreX, centreY, rx, ry, start, sweep, endX, endY, endX, endY);
}

void _vdrawAppendArcTo(vfixed centreX, vfixed centreY, vfixed rx, vfixed ry, vfixed cornerX, vfixed cornerY,
                       vfixed endX, vfixed endY) {
  // The third record is the corner, measured from the pen, and the end is measured from the
  // corner. The pen moves by both: a corner at (10, 0) and an end of (0, 10) move it by (10, 10).
  appendFourRecords(vdrawElementARC_TO, centreX, centreY, rx, ry, cornerX, cornerY, endX, endY,
                    _vdrawAdd(cornerX, endX), _vdrawAdd(cornerY, endY));
}

// ---- construction slots ------------------------------------------------------------------------------

void _vdrawClosePathSlot(void) { _vdrawClosePath(); }

// A path with one owner is emptied in place and keeps its capacity for the next one. A shared
// path, or one of another kind, is swapped for the static empty path, so its other owners keep
// their records.
void _vdrawNewPathSlot(void) {
  vdrawGState *s = _vdrawUnshareState();
  vdrawPath *path = s->path;
  if (vdrawPathKind(path) == vdrawPathELEMENTS && path->count == 1) {
    path->used = 0;
    path->flags &= (uint16_t)~vdrawPathCOPIED_FLAGS;
  } else {
    _vdrawReplacePath(&s->path, _vdrawStaticEmptyPath);
  }
  _vdrawSelectPathOps();
}

// The points are converted to device space before the differences are taken, so the offsets add up
// to the converted end point and no rounding error builds up in the pen.
void _vdrawCurveToSlot(double x1, double y1, double x2, double y2, double x3, double y3) {
  _vdrawState();
  requireCurrentPoint();
  vfixed p1x, p1y, p2x, p2y, p3x, p3y;
  toDevicePoint(x1, y1, &p1x, &p1y);
  toDevicePoint(x2, y2, &p2x, &p2y);
  toDevicePoint(x3, y3, &p3x, &p3y);
  const vdrawPath *path = currentPath();
  _vdrawCurveTo(_vdrawSub(p1x, path->x), _vdrawSub(p1y, path->y), _vdrawSub(p2x, p1x), _vdrawSub(p2y, p1y),
                _vdrawSub(p3x, p2x), _vdrawSub(p3y, p2y));
}

void _vdrawRCurveToSlot(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  _vdrawState();
  vfixed d1x, d1y, d2x, d2y, d3x, d3y;
  toDeviceDistance(dx1, dy1, &d1x, &d1y);
  toDeviceDistance(dx2, dy2, &d2x, &d2y);
  toDeviceDistance(dx3, dy3, &d3x, &d3y);
  // The arguments are all measured from the current point, while the records chain from point to
  // point, hence the differences. Offsets of 10, 30 and 60 are stored as 10, 20 and 30.
  _vdrawCurveTo(d1x, d1y, _vdrawSub(d2x, d1x), _vdrawSub(d2y, d1y), _vdrawSub(d3x, d2x), _vdrawSub(d3y, d2y));
}

void _vdrawRRCurveToSlot(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  _vdrawState();
  vfixed d1x, d1y, d2x, d2y, d3x, d3y;
  toDeviceDistance(dx1, dy1, &d1x, &d1y);
  toDeviceDistance(dx2, dy2, &d2x, &d2y);
  toDeviceDistance(dx3, dy3, &d3x, &d3y);
  // These offsets already run from point to point, so they go through without differences.
  _vdrawCurveTo(d1x, d1y, d2x, d2y, d3x, d3y);
}

// The angle may lie up to one turn outside 0..360 and is brought back by a single addition or
// subtraction.
void _vdrawCirclePoint(vfixed angle, double radius, double *x, double *y) {
  int64_t a = angle;
  if (a < 0) a += kDegrees360;
  else if (a >= kDegrees360) a -= kDegrees360;
  constexpr vfixed k45 = 45 * vfixedONE;
  // Multiples of 45 come from a table, so that 90 gives an x of exactly 0 where the cosine would
  // leave a tiny remainder. For 270 the index is 6, which gives (0, -radius).
  if (a % k45 == 0) {
    const double s = radius * vdrawSQRT_HALF;
    const double exact[8][2] = {{radius, 0}, {s, s},   {0, radius},  {-s, s},
                                {-radius, 0}, {-s, -s}, {0, -radius}, {s, -s}};
    int index = (int)(((a / k45) % 8 + 8) % 8);
    *x = exact[index][0];
    *y = exact[index][1];
    return;
  }
  double radians = vfixedToDouble((vfixed)a) * 0.017453292519943295;
  *x = radius * std::cos(radians);
  *y = radius * std::sin(radians);
}

// The corner is where the tangents at both ends of the piece meet: at the middle angle, at radius
// / cos(half). For a quarter that is about 1.414 times the radius. Callers keep pieces within 90
// degrees, so the cosine stays well away from 0.
void _vdrawArcPiece(int64_t angle, int64_t piece, double radius, double *cornerX, double *cornerY, double *endX,
                    double *endY) {
  int64_t half = piece / 2;
  _vdrawCirclePoint((vfixed)(angle + half), radius / std::cos(vfixedToDouble((vfixed)half) * 0.017453292519943295),
                    cornerX, cornerY);
  _vdrawCirclePoint((vfixed)(angle + piece), radius, endX, endY);
}

void _vdrawArcSlot(double cx, double cy, double r, double angle1, double angle2, int direction) {
  _vdrawState();
  if (r < 0) raise(&vexArgRangeClass);
  vfixed start = normaliseAngle(vfixedFromDouble(angle1));
  vfixed sweep = normaliseAngle(vfixedFromDouble(angle2)) - start;  // both within 0..360
  // The sweep gets the sign of the direction. From 350 to 10 with a positive direction, 10 - 350 =
  // -340 becomes 20; with direction 0 it stays -340. Angles 0 and 360 both normalise to 0, and
  // that difference of 0 becomes a full turn.
  if (direction <= 0) {
    if (sweep >= 0) sweep -= kDegrees360;
  } else if (sweep <= 0) {
    sweep += kDegrees360;
  }

  double sx, sy;
  _vdrawCirclePoint(start, r, &sx, &sy);
  vfixed px, py;
  toDevicePoint(cx + sx, cy + sy, &px, &py);
  const vdrawPath *path = currentPath();
  // An existing path is joined to the arc's start by a line; otherwise the arc opens the path with
  // a moveTo. A radius of 0 ends there, with just that point.
  if (hasCurrentPoint(path))
    _vdrawRLineToIfMoved(_vdrawSub(px, path->x), _vdrawSub(py, path->y));
  else
    _vdrawMoveTo(px, py);
  if (r == 0) return;

  if (rotatedOrSheared()) {
    appendArcCurves(r, start, sweep);
    return;
  }
  vfixed centreX, centreY, rx, ry, endX, endY;
  // The start lies at (sx, sy) from the centre, so the centre lies at the negated offset from the
  // start. The end is measured from the start as well.
  toDeviceDistance(-sx, -sy, &centreX, &centreY);
  toDeviceDistance(r, r, &rx, &ry);
  double ex, ey;
  _vdrawCirclePoint((vfixed)((int64_t)start + sweep), r, &ex, &ey);
  toDeviceDistance(ex - sx, ey - sy, &endX, &endY);
  // A mirrored axis mirrors the angles, so the radii are stored positive.
  if (rx < 0) {
    start = start > kDegrees180 ? 3 * kDegrees180 - start : kDegrees180 - start;
    sweep = -sweep;
  }
  if (ry < 0) {
    start = kDegrees360 - start;
    sweep = -sweep;
  }
  _vdrawAppendArc(centreX, centreY, vfixedAbs(rx), vfixedAbs(ry), start, sweep, endX, endY);
}

void _vdrawArcToSlot(double x1, double y1, double x2, double y2, double r, double *xt1, double *yt1, double *xt2,
                     double *yt2) {
  _vdrawState();
  if (r < 0) raise(&vexArgRangeClass);
  double x0, y0;
  vdrawGetCurrentPointFloat(&x0, &y0);

  // u and v point from the corner to the current point and to the far point, and are scaled to
  // length 1. If either has no length, both become (1, 1), whose product of 2 fails the range test
  // below and leaves d at 0.
  double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
  double lengthU = std::hypot(ux, uy), lengthV = std::hypot(vx, vy);
  if (lengthU <= 0 || lengthV <= 0) {
    ux = uy = vx = vy = 1;
  } else {
    ux /= lengthU, uy /= lengthU;
    vx /= lengthV, vy /= lengthV;
  }
  // c is the cosine of the angle at the corner, and d the distance from the corner to both tangent
  // points, r divided by the tangent of half that angle. A right angle has c = 0 and so d = r.
  // Edges on one line have no such arc and get d = 0.
  double c = ux * vx + uy * vy;
  double d = (c > -1 && c < 1) ? r / std::sqrt((1 - c) / (1 + c)) : 0;
  double t1x = x1 + d * ux, t1y = y1 + d * uy, t2x = x1 + d * vx, t2y = y1 + d * vy;
  // The other three results are looked at just when xt1 is given; a caller that passes null there
  // gets none of them.
  if (xt1) {
    *xt1 = t1x;
    if (yt1) *yt1 = t1y;
    if (xt2) *xt2 = t2x;
    if (yt2) *yt2 = t2y;
  }

  vfixed lx, ly;
  toDeviceDistance(t1x - x0, t1y - y0, &lx, &ly);
  _vdrawRLineToIfMoved(lx, ly);
  // With no radius or no real corner, the line to the corner is all that is added.
  if (d == 0) return;

  if (rotatedOrSheared()) {
    // The same curve as in appendPiece, with the corner less the first tangent point as u and the
    // second tangent point less the corner as v.
    _vdrawRCurveToSlot(vdrawCURVE_C1 * (x1 - t1x), vdrawCURVE_C1 * (y1 - t1y),
                       (t2x - x1) * vdrawCURVE_C2 + (x1 - t1x), (t2y - y1) * vdrawCURVE_C2 + (y1 - t1y), t2x - t1x,
                       t2y - t1y);
    return;
  }
  // The centre lies on the normal of u turned towards the arc.
  double wx, wy;
  // The sign of the cross product tells on which side of u the other edge lies. With u = (1, 0)
  // and v = (0, 1) it is 1, so the normal is (0, 1) and the centre lies r along it from the first
  // tangent point.
  if (vy * ux - vx * uy > 0)
    wx = -uy, wy = ux;
  else
    wx = uy, wy = -ux;
  vfixed centreX, centreY, rx, ry, cornerX, cornerY, endX, endY;
  toDeviceDistance(r * wx, r * wy, &centreX, &centreY);
  toDeviceDistance(r, r, &rx, &ry);
  toDeviceDistance(x1 - t1x, y1 - t1y, &cornerX, &cornerY);
  toDeviceDistance(t2x - x1, t2y - y1, &endX, &endY);
  _vdrawAppendArcTo(centreX, centreY, vfixedAbs(rx), vfixedAbs(ry), cornerX, cornerY, endX, endY);
}

// Replaces the current path with one closed subpath per rectangle; closePath supplies the fourth
// side. The table pointer is read again for each call, because newPath and the first moveTo can
// lead to another table being selected.
void _vdrawRectsPath(const vrect *rects, int count) {
  _vdrawCheckRects(rects, count);
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    vdrawCurrentPathOps->moveTo(r.x, r.y);
    vdrawCurrentPathOps->rLineTo(r.width, 0);
    vdrawCurrentPathOps->rLineTo(0, r.height);
    vdrawCurrentPathOps->rLineTo(-r.width, 0);
    vdrawCurrentPathOps->closePath();
  }
}

void _vdrawRectsPathFloat(const vrectFloat *rects, int count) {
  _vdrawCheckRects(rects, count);
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    const vrectFloat &r = rects[i];
    vdrawCurrentPathOps->moveToFloat(r.x, r.y);
    vdrawCurrentPathOps->rLineToFloat(r.width, 0);
    vdrawCurrentPathOps->rLineToFloat(0, r.height);
    // Negated as a double, the type in which the other float calls of this loop compute.
    vdrawCurrentPathOps->rLineToFloat(-(double)r.width, 0);
    vdrawCurrentPathOps->closePath();
  }
}

// ---- moving and bounds -------------------------------------------------------------------------------

void _vdrawTranslatePath(vdrawPath *path, int dx, int dy) {
  // Moves the path in place by whole device units, so everyone who shares it sees the move.
  switch (_vdrawCheckedPathKind(path)) {
    case vdrawPathRECTS: {
      vrect *rects = vdrawPathRects(path);
      for (int32_t i = 0; i < path->used; ++i) vrectOffset(&rects[i], dx, dy, &rects[i]);
      vrectOffset(&path->bounds, dx, dy, &path->bounds);
      break;
    }
    case vdrawPathMASK:
      vrectOffset(&path->bounds, dx, dy, &path->bounds);
      // A sourced mask also records how far it has moved, so the area already drawn and the
      // source's own offset have to follow the bounds.
      if (vdrawMaskSource *source = vdrawPathMaskSource(path)) {
        vrectOffset(&source->drawn, dx, dy, &source->drawn);
        source->dx += dx;
        source->dy += dy;
      }
      break;
    default: {
      vdrawPathRecord *records = vdrawPathRecords(path);
      vfixed fx = vfixedFromInt(dx), fy = vfixedFromInt(dy);
      for (int32_t i = 0; i < path->used; ++i) {
        if (records[i].type != vdrawElementMOVE_TO) continue;
        records[i].x = _vdrawAdd(records[i].x, fx);
        records[i].y = _vdrawAdd(records[i].y, fy);
      }
      break;
    }
  }
}

namespace {

// The bounding box of one subpath in 16.16, as wide integers.
struct Box {
  bool open = false;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  void add(int64_t x, int64_t y) {
    if (!open) {
      open = true;
      minX = maxX = x;
      minY = maxY = y;
      return;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // Rounded outward to whole device units.
  vrect rounded() const {
    // The shift rounds down, also for negative values, and adding 0xFFFF first rounds up. A span
    // from 1.25 to 2.25 becomes 1 to 3, and -0.5 as a minimum becomes -1.
    vrect r;
    vrectSetFromPoints((int)std::clamp<int64_t>(minX >> 16, INT32_MIN, INT32_MAX),
                       (int)std::clamp<int64_t>(minY >> 16, INT32_MIN, INT32_MAX),
                       (int)std::clamp<int64_t>((maxX + 0xFFFF) >> 16, INT32_MIN, INT32_MAX),
                       (int)std::clamp<int64_t>((maxY + 0xFFFF) >> 16, INT32_MIN, INT32_MAX), &r);
    return r;
  }
};

// The extreme points of an arc's ellipse at the quarter angles strictly
// inside its angle range.
void addArcExtremes(Box &box, int64_t cx, int64_t cy, int64_t rx, int64_t ry, int64_t start, int64_t sweep) {
  // Puts the range in ascending order whatever the direction, then moves it up a turn if it starts
  // below 0. It can reach past 360, which is why quarters up to the seventh are tried. From 350
  // with a sweep of 20, the range ends at 370, and 360 adds the rightmost point.
  int64_t low = sweep >= 0 ? start : start + sweep;
  int64_t high = sweep >= 0 ? start + sweep : start;
  if (low < 0) low += kDegrees360, high += kDegrees360;
  for (int quarter = 1; quarter <= 7; ++quarter) {
    int64_t angle = quarter * (int64_t)kDegrees90;
    if (angle <= low || angle >= high) continue;
    switch (quarter % 4) {
      case 0: box.add(cx + rx, cy); break;
      case 1: box.add(cx, cy + ry); break;
      case 2: box.add(cx - rx, cy); break;
      default: box.add(cx, cy - ry); break;
    }
  }
}

// Needs `count` records from position i.
void requireRecords(const vdrawPath *path, int32_t i, int count) {
  // Stops a curve or arc whose records are cut off by the end of the path, before anything behind
  // the last used record is read.
  if (path->used - i < count) raise(&vexValueClass);
}

}  // namespace

// Answers borrowed memory: the path's own rectangles, its bounds, or the engine's scratch array.
// The result holds until the path changes or the scratch array is used again. Element paths give
// one rectangle per subpath, and there is at least one rectangle in each case.
void _vdrawPathBounds(const vdrawPath *path, const vrect **rects, int *count) {
  switch (_vdrawCheckedPathKind(path)) {
    case vdrawPathRECTS:
      if (path->used > 0) {
        *rects = vdrawPathRects(path);
        *count = path->used;
        return;
      }
      break;
    case vdrawPathMASK:
      *rects = &path->bounds;
      *count = 1;
      return;
    default:
      break;
  }
  int n = 0;
  auto emit = [&](Box &box) {
    if (!box.open) return;
    // The scratch array may move when it grows, so the slot is fetched anew each time and the
    // array's address is taken from the engine at the end.
    _vdrawScratchBounds(n + 1)[n] = box.rounded();
    n++;
    box.open = false;
  };
  Box box;
  const vdrawPathRecord *records = vdrawPathRecords(path);
  // The pen moves with the wrapping arithmetic the painting uses, so that
  // the bounds hold what is painted: a segment longer than half the 16.16
  // range wraps to its end point there too.
  vfixed penX = 0, penY = 0;
  auto step = [&](const vdrawPathRecord &offset) {
    penX = _vdrawAdd(penX, offset.x);
    penY = _vdrawAdd(penY, offset.y);
  };
  // A rectangle path with no rectangles also gets here; the test of the kind keeps its data from
  // being read as records.
  for (int32_t i = 0; vdrawPathKind(path) == vdrawPathELEMENTS && i < path->used;) {
    const vdrawPathRecord &r = records[i];
    switch (r.type) {
      case vdrawElementMOVE_TO:
        emit(box);
        penX = r.x, penY = r.y;
        box.add(penX, penY);
        i++;
        break;
      case vdrawElementLINE_TO:
      case vdrawElementCLOSE:
        // The pen is added before the step as well, because after a close the box is empty and the
        // next line starts at the old subpath's start without a moveTo.
        box.add(penX, penY);
        step(r);
        box.add(penX, penY);
        i++;
        if (r.type == vdrawElementCLOSE) emit(box);
        break;
      case vdrawElementCURVE_TO:
        requireRecords(path, i, 3);
        box.add(penX, penY);
        // A Bezier curve stays within the hull of its control points, so adding those is enough,
        // though the box can be larger than the curve itself.
        for (int k = 0; k < 3; ++k) {
          step(records[i + k]);
          box.add(penX, penY);
        }
        i += 3;
        break;
      case vdrawElementARC:
      case vdrawElementARC_TO: {
        requireRecords(path, i, 4);
        box.add(penX, penY);
        int64_t cx = _vdrawAdd(penX, records[i].x), cy = _vdrawAdd(penY, records[i].y);
        // A plain arc can bulge past its end points, so the ellipse's extremes within its range
        // are added. An arcTo stays inside the triangle of its start, corner and end, so the
        // corner does for it.
        if (r.type == vdrawElementARC) {
          addArcExtremes(box, cx, cy, records[i + 1].x, records[i + 1].y, records[i + 2].x, records[i + 2].y);
        } else {
          step(records[i + 2]);  // the corner
          box.add(penX, penY);
        }
        step(records[i + 3]);
        box.add(penX, penY);
        i += 4;
        break;
      }
      default:
        raise(&vexValueClass);
    }
  }
  emit(box);
  if (n == 0) {
    _vdrawScratchBounds(1)[0] = vrect{0, 0, 0, 0};
    n = 1;
  }
  *rects = _vdrawEngine.bounds;
  *count = n;
}

// ---- saved paths ----------------------------------------------------------------------------------------

namespace {

enum class Mapping { Same, Translate, Transform };

// How records saved under `saved` land in the current matrix.
struct RecordMap {
  // Picks the cheapest mapping: none if the matrix is unchanged, an addition if just the
  // translation differs, and a full transform otherwise.
  Mapping mapping = Mapping::Same;
  vfixed dx = 0, dy = 0;  // the translation (Translate and Transform)
  double a = 1, b = 0, c = 0, d = 1;
  bool rotates = false;

  explicit RecordMap(const vdrawSavedPath *saved) {
    const vdrawAttributes *current = vdrawCurrentState->attributes;
    const vmatrixFixed &now = current->fixed, &then = saved->matrix;
    if (now.a == then.a && now.b == then.b && now.c == then.c && now.d == then.d) {
      if (now.tx == then.tx && now.ty == then.ty) return;
      mapping = Mapping::Translate;
      dx = _vdrawSub(now.tx, then.tx);
      dy = _vdrawSub(now.ty, then.ty);
      return;
    }
    mapping = Mapping::Transform;
    vmatrix m;
    // Undoing the saved matrix and applying the current one maps old device units straight to new
    // ones. Saved at scale 2 and used at scale 3, a becomes 0.5 * 3 = 1.5, and an offset of 10
    // becomes 15.
    vmatrixConcat(&saved->inverse, &current->matrix, &m);
    vmatrixFixed fixed;
    vmatrixToFixed(&m, &fixed);
    a = m.a, b = m.b, c = m.c, d = m.d;
    dx = fixed.tx, dy = fixed.ty;
    rotates = fixed.flags & vmatrixFixedROTATE;
  }

  // An offset through the linear part.
  void linear(int32_t x, int32_t y, int32_t *outX, int32_t *outY) const {
    if (rotates) {
      *outX = truncate32(a * x + c * y);
      *outY = truncate32(b * x + d * y);
    } else {
      *outX = truncate32(a * x);
      *outY = truncate32(d * y);
    }
  }

  // An absolute point (a moveTo, the current point, the subpath start).
  void point(int32_t x, int32_t y, int32_t *outX, int32_t *outY) const {
    // Passing x and y as both input and output works because linear takes its inputs by value. The
    // translation is added afterwards, and it applies to absolute points alone; offsets do not
    // have one.
    if (mapping == Mapping::Transform) linear(x, y, &x, &y);
    if (mapping != Mapping::Same) {
      x = _vdrawAdd(x, dx);
      y = _vdrawAdd(y, dy);
    }
    *outX = x;
    *outY = y;
  }

  // Copies the source's records to `out`, mapped; the angles of arc
  // elements (their third record) stay as they are.
  void records(const vdrawPath *source, vdrawPathRecord *out) const {
    const vdrawPathRecord *in = vdrawPathRecords(source);
    auto map = [&](int32_t i) {
      out[i] = in[i];
      if (in[i].type == vdrawElementMOVE_TO)
        point(in[i].x, in[i].y, &out[i].x, &out[i].y);
      else if (mapping == Mapping::Transform)
        linear(in[i].x, in[i].y, &out[i].x, &out[i].y);
    };
    for (int32_t i = 0; i < source->used;) {
      // An arc's four records are taken together so that its angles are not scaled as if they were
      // lengths. One cut short by the end of the path goes record by record, which keeps the reads
      // within the used records.
      if (in[i].type == vdrawElementARC && source->used - i >= 4) {
        map(i);
        map(i + 1);
        out[i + 2] = in[i + 2];
        map(i + 3);
        i += 4;
      } else {
        map(i++);
      }
    }
  }
};

void requireElements(const vdrawPath *path, const char *message) {
  if (_vdrawCheckedPathKind(path) != vdrawPathELEMENTS) raise(&vexModuleUnimplementedClass, message);
}

void requireSaved(const vdrawSavedPath *saved) {
  if (!saved) raise(&vexArgNullClass);
}

}  // namespace

vdrawSavedPath *_vdrawSavePath(void) {
  vdrawGState *s = _vdrawState();
  // The inverse has to be up to date before it is stored, since RecordMap combines it with a later
  // matrix.
  _vdrawUpdateInverse(s->attributes);
  // Tested before allocation, so that a path with too many references does not leave a saved block
  // behind.
  if (!_vdrawCanRetain(s->path->count)) _vdrawRaiseLimit(vdrawTOO_MANY_REFERENCES);
  auto *saved = static_cast<vdrawSavedPath *>(vpoolAlloc(&savedPathPool));
  saved->matrix = s->attributes->fixed;
  saved->inverse = s->attributes->inverse;
  saved->path = s->path;
  // The records are shared, not copied. Later changes to the current path find more than one
  // reference and work on a copy, so the saved path keeps its contents.
  _vdrawRetainPath(saved->path);
  return saved;
}

void _vdrawFreeSavedPath(vdrawSavedPath *saved) {
  requireSaved(saved);
  _vdrawReleasePath(saved->path);
  vpoolFree(&savedPathPool, saved);
}

// Answers a path with one reference for the caller to release. With an unchanged matrix that is
// the saved path itself, so the result may be shared and must not be changed in place. The current
// path is left alone.
vdrawPath *_vdrawRealizeSavedPath(const vdrawSavedPath *saved) {
  _vdrawState();
  requireSaved(saved);
  vdrawPath *source = saved->path;
  requireElements(source, "unable to realize non-element paths");
  RecordMap map(saved);
  if (map.mapping == Mapping::Same) {
    _vdrawRetainPath(source);
    return source;
  }
  vdrawPath *copy = _vdrawNewElementPath(source->used);
  copy->flags = (uint16_t)(vdrawPathELEMENTS | (source->flags & vdrawPathCOPIED_FLAGS));
  map.records(source, vdrawPathRecords(copy));
  copy->used = source->used;
  // The pen and the subpath start are absolute points, so they are mapped in full, translation
  // included.
  map.point(source->x, source->y, &copy->x, &copy->y);
  map.point(source->startX, source->startY, &copy->startX, &copy->startY);
  return copy;
}

void _vdrawAppendSavedPath(vdrawSavedPath *saved) {
  requireSaved(saved);
  vdrawGState *s = _vdrawState();
  vdrawPath *source = saved->path;
  requireElements(source, "unable to append non-element paths");
  RecordMap map(saved);
  vdrawPath *path = s->path;
  // Appending to an empty path under the same matrix needs no copy: the state just shares the
  // saved path until one of them changes.
  if (map.mapping == Mapping::Same && vdrawPathKind(path) == vdrawPathELEMENTS && path->used == 0) {
    _vdrawReplacePath(&_vdrawUnshareState()->path, source);
  } else if (source->used > 0) {
    bool hadRecords = vdrawPathKind(path) == vdrawPathELEMENTS && path->used > 0;
    // The saved path may be the current path itself. It then has at least two references, so
    // growing copies it first, and the source being read stays as it was.
    vdrawPathRecord *out = _vdrawGrowPath(source->used);
    path = currentPath();
    map.records(source, out);
    path->used += source->used;
    map.point(source->x, source->y, &path->x, &path->y);
    map.point(source->startX, source->startY, &path->startX, &path->startY);
    // The appended records bring their own flags. If there were records before, the result also
    // has more than one subpath, whatever the source's flags say.
    path->flags |= source->flags & vdrawPathCOPIED_FLAGS;
    if (hadRecords) path->flags |= vdrawPathSUBPATHS;
  }
  // The current point may have come with the appended records, so the operation table is chosen
  // again.
  _vdrawSelectPathOps();
}

// ---- iteration ----------------------------------------------------------------------------------------

void _vdrawPathIterBegin(vdrawPathIterator *iterator) {
  vdrawPath *path = _vdrawState()->path;
  requireElements(path, "unable to iterate non-element paths");
  // The extra reference makes later changes to the current path go to a copy, so the records stay
  // put during the iteration. _vdrawPathIterEnd must be called to give it back.
  _vdrawRetainPath(path);
  *iterator = vdrawPathIterator{};
  iterator->path = path;
  iterator->position = 0;
  iterator->end = path->used;
}

namespace {

// The next Bezier piece of the arc the iterator holds.
void nextArcPiece(vdrawPathIterator *it) {
  // Works on a unit circle that is scaled by the device radii around the device centre, and then
  // maps the corner and the end to user space. A sweep of 200 comes out as pieces of 90, 90 and 20
  // over three calls.
  const vdrawPathOps *ops = _vdrawEngine.defaultPathOps;
  int64_t piece = std::clamp<int64_t>(it->sweep, -kDegrees90, kDegrees90);
  double kx, ky, ex, ey;
  _vdrawArcPiece(it->angle, piece, 1, &kx, &ky, &ex, &ey);
  double cornerX, cornerY, endX, endY;
  ops->pointToUser(it->centreX + it->radiusX * kx, it->centreY + it->radiusY * ky, &cornerX, &cornerY);
  ops->pointToUser(it->centreX + it->radiusX * ex, it->centreY + it->radiusY * ey, &endX, &endY);
  double penX = it->x3, penY = it->y3;
  it->x1 = penX + vdrawCURVE_C1 * (cornerX - penX);
  it->y1 = penY + vdrawCURVE_C1 * (cornerY - penY);
  it->x2 = cornerX + vdrawCURVE_C2 * (endX - cornerX);
  it->y2 = cornerY + vdrawCURVE_C2 * (endY - cornerY);
  it->x3 = endX;
  it->y3 = endY;
  it->kind = vdrawIterCURVE_TO;
  it->angle = (vfixed)(it->angle + piece);
  if (it->angle >= kDegrees360) it->angle -= kDegrees360;
  if (it->angle < 0) it->angle += kDegrees360;
  it->sweep = (vfixed)(it->sweep - piece);
  // The position stays on the arc's first record while pieces remain, and passes all four records
  // with the last one.
  if (it->sweep == 0) {
    it->arc = 0;
    it->position += 4;
  }
}

double fixedToDouble(int32_t v) { return vfixedToDouble(v); }

}  // namespace

int _vdrawPathIterNext(vdrawPathIterator *it) {
  const vdrawPathOps *ops = _vdrawEngine.defaultPathOps;
  // An arc in progress is finished before the next record is looked at. The call answers 1 with
  // the element in the iterator's fields, or 0 at the end.
  if (it->arc) {
    nextArcPiece(it);
    return 1;
  }
  const vdrawPath *path = it->path;
  if (!path) return 0;
  int32_t end = std::min(it->end, path->used);
  const vdrawPathRecord *records = vdrawPathRecords(path);
  while (it->position < end) {
    const vdrawPathRecord &r = records[it->position];
    auto need = [&](int count) {
      if (end - it->position < count) raise(&vexValueClass);
    };
    // Offsets go through the linear part of the inverse mapping. They are added to a running user
    // point, so each call has to start from the result of the one before.
    auto offsetFromPen = [&](const vdrawPathRecord &record, double *x, double *y) {
      double dx, dy;
      ops->distanceToUser(fixedToDouble(record.x), fixedToDouble(record.y), &dx, &dy);
      *x += dx;
      *y += dy;
    };
    switch (r.type) {
      case vdrawElementMOVE_TO:
        ops->pointToUser(fixedToDouble(r.x), fixedToDouble(r.y), &it->x3, &it->y3);
        it->kind = vdrawIterMOVE_TO;
        it->x1 = it->x3, it->y1 = it->y3;
        it->position++;
        return 1;
      case vdrawElementLINE_TO:
      case vdrawElementCLOSE:
        offsetFromPen(r, &it->x3, &it->y3);
        it->kind = r.type == vdrawElementLINE_TO ? vdrawIterLINE_TO : vdrawIterCLOSE;
        it->x1 = it->x3, it->y1 = it->y3;
        it->position++;
        return 1;
      case vdrawElementCURVE_TO: {
        need(3);
        // Worked out in local variables, because each of the three offsets starts from the
        // previous point, not from the pen.
        double x = it->x3, y = it->y3;
        offsetFromPen(records[it->position], &x, &y);
        it->x1 = x, it->y1 = y;
        offsetFromPen(records[it->position + 1], &x, &y);
        it->x2 = x, it->y2 = y;
        offsetFromPen(records[it->position + 2], &x, &y);
        it->x3 = x, it->y3 = y;
        it->kind = vdrawIterCURVE_TO;
        it->position += 3;
        return 1;
      }
      case vdrawElementARC: {
        need(4);
        // An arc without a sweep would give a curve of no length, so it is skipped and the loop
        // goes on to the next record.
        if (records[it->position + 2].y == 0) {  // no sweep: nothing to return
          it->position += 4;
          continue;
        }
        double penX, penY;
        // The pen is kept in user space, but the centre is stored as a device offset from it, so
        // the pen is taken back to device space first.
        ops->pointToDevice(it->x3, it->y3, &penX, &penY);
        it->centreX = penX + fixedToDouble(r.x);
        it->centreY = penY + fixedToDouble(r.y);
        it->radiusX = fixedToDouble(records[it->position + 1].x);
        it->radiusY = fixedToDouble(records[it->position + 1].y);
        it->angle = records[it->position + 2].x;
        it->sweep = records[it->position + 2].y;
        it->arc = 1;
        nextArcPiece(it);
        return 1;
      }
      case vdrawElementARC_TO: {
        need(4);
        double penX = it->x3, penY = it->y3;
        double cornerX = penX, cornerY = penY;
        // The corner and the end are enough for the curve, so the stored centre and radii are not
        // used here. The end is added to the corner, as _vdrawAppendArcTo stored it.
        offsetFromPen(records[it->position + 2], &cornerX, &cornerY);
        double endX = cornerX, endY = cornerY;
        offsetFromPen(records[it->position + 3], &endX, &endY);
        it->x1 = penX + vdrawCURVE_C1 * (cornerX - penX);
        it->y1 = penY + vdrawCURVE_C1 * (cornerY - penY);
        it->x2 = cornerX + vdrawCURVE_C2 * (endX - cornerX);
        it->y2 = cornerY + vdrawCURVE_C2 * (endY - cornerY);
        it->x3 = endX, it->y3 = endY;
        it->kind = vdrawIterCURVE_TO;
        it->position += 4;
        return 1;
      }
      default:
        raise(&vexValueClass);
    }
  }
  return 0;
}

void _vdrawPathIterEnd(vdrawPathIterator *iterator) {
  // Clearing the path makes a second call harmless, and _vdrawPathIterNext then answers 0.
  if (!iterator->path) return;
  _vdrawReleasePath(iterator->path);
  iterator->path = nullptr;
  iterator->arc = 0;
}
