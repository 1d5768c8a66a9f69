// Flattening: element paths into what the driver draws. Curves are
// subdivided in 16.16 until flat enough for the state's flatness, arcs
// become Bezier pieces or go to the driver as whole ellipse pieces, and each
// subpath becomes one polygon or polyline of 16-bit vertices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "window/draw/vdraw_int.h"

namespace {

constexpr int64_t kDegrees90 = 90 * (int64_t)vfixedONE;
constexpr int64_t kDegrees180 = 180 * (int64_t)vfixedONE;
constexpr int64_t kDegrees360 = 360 * (int64_t)vfixedONE;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Subdivision stops this deep whatever the flatness: a curve of 16.16
// points is flat for the smallest flatness after about a dozen halvings.
constexpr int kDeepest = 24;

// A 16.16 device position. Positions move by offsets with the wrapping
// 32-bit arithmetic of paths.
struct Point {
  vfixed x, y;
};

Point operator+(Point p, const vdrawPathRecord &offset) {
  return {_vdrawAdd(p.x, offset.x), _vdrawAdd(p.y, offset.y)};
}

// The flatness test's thresholds, set before each conversion.
struct Thresholds {
  int64_t h, q, hSquared;
};
Thresholds thresholds;

// The pen: the position reached while converting a path.
Point pen;

// A scratch buffer of the process: grown when a write does not fit, to the
// larger of twice its room and what is needed, and never shrunk.
template <class T>
struct Buffer {
  T *items;
  int32_t count, capacity;

  void clear() { count = 0; }
  void push(T item) {
    if (count == capacity) grow((int64_t)count + 1);
    items[count++] = item;
  }
  void grow(int64_t needed) {
    int64_t room = std::max({2 * (int64_t)capacity, needed, int64_t{32}});
    if (room > INT32_MAX / (int64_t)sizeof(T)) _vdrawRaiseLimit("too many points");
    items = static_cast<T *>(vmemRealloc(items, (size_t)room * sizeof(T)));
    capacity = (int32_t)room;
  }
};
Buffer<Point> points;          // 16.16 points of subdivided curves
Buffer<vdrawPoint> vertices;   // the polygon or polyline being collected

[[noreturn]] void raiseValue() { _vexGenerate(&vexValueClass, vexEND); }

void requireRecords(int32_t i, int32_t end, int count) {
  if (end - i < count) raiseValue();
}

bool isArc(int32_t type) { return type == vdrawElementARC || type == vdrawElementARC_TO; }

// A 16.16 coordinate rounded to the nearest device unit, saturated to 16 bits.
int16_t deviceUnit(vfixed v) { return (int16_t)std::clamp<int32_t>(_vdrawRoundFixed(v), INT16_MIN, INT16_MAX); }

void writeVertex(Point p) { vertices.push(vdrawPoint{deviceUnit(p.x), deviceUnit(p.y)}); }

// a + floor(f (b - a) + 0.5): a control point a fraction f of the way to b.
Point toward(Point a, Point b, double f) {
  return {_vdrawRound32(a.x + std::floor(f * ((double)b.x - a.x) + 0.5)),
          _vdrawRound32(a.y + std::floor(f * ((double)b.y - a.y) + 0.5))};
}

// ---- curves -----------------------------------------------------------------------------------------

// The mean of two coordinates: the sum shifted right by 1.
vfixed half(int64_t a, int64_t b) { return (vfixed)((a + b) >> 1); }
Point middle(Point a, Point b) { return {half(a.x, b.x), half(a.y, b.y)}; }
bool flatFrom(Point p, Point control) { return _vdrawIsFlat((int64_t)p.x - control.x, (int64_t)p.y - control.y); }

// Halves the curve until each piece is flat, giving every piece's control
// polygon (P1, P2, P3) to the sink; the left half first, then the right.
template <class Sink>
void subdivide(Point p0, Point p1, Point p2, Point p3, Sink sink, int depth) {
  for (;; ++depth) {
    Point l1 = middle(p0, p1), h = middle(p1, p2), r2 = middle(p2, p3);
    Point l2 = middle(l1, h), r1 = middle(h, r2), m = middle(l2, r1);
    if (depth >= kDeepest || (flatFrom(l2, p1) && flatFrom(r1, p2))) {
      sink(p1);
      sink(p2);
      sink(p3);
      return;
    }
    subdivide(p0, l1, l2, m, sink, depth + 1);
    p0 = m;
    p1 = r1;
    p2 = r2;
  }
}

// A curve's points into the point buffer.
void _vdrawSubdivideCurve(Point p0, Point p1, Point p2, Point p3) {
  subdivide(p0, p1, p2, p3, [](Point p) { points.push(p); }, 0);
}

// A curve's points into the vertex buffer.
void _vdrawCurveToVertices(Point p0, Point p1, Point p2, Point p3) {
  subdivide(p0, p1, p2, p3, writeVertex, 0);
}

// A curveTo element (the three records from i) to the consumer as (pen,
// P1, P2, P3); the pen moves to its end and i past it.
template <class Consumer>
void curveAt(const vdrawPathRecord *records, int32_t &i, int32_t end, Consumer consume) {
  requireRecords(i, end, 3);
  Point p0 = pen, p1 = pen + records[i], p2 = p1 + records[i + 1], p3 = p2 + records[i + 2];
  pen = p3;
  i += 3;
  consume(p0, p1, p2, p3);
}

// ---- arcs -----------------------------------------------------------------------------------------------

// An arc element (four records at `arc`) as Bezier pieces of at most 90
// degrees, each given to the consumer as (start, control, control, end);
// the pen moves at once to the arc's end.
template <class Consumer>
void _vdrawArcToCurves(const vdrawPathRecord *arc, Consumer consume) {
  Point centre = pen + arc[0];
  double rx = arc[1].x, ry = arc[1].y;
  int64_t angle = ((int64_t)arc[2].x % kDegrees360 + kDegrees360) % kDegrees360;
  int64_t sweep = std::clamp<int64_t>(arc[2].y, -kDegrees360, kDegrees360);
  Point p = pen;
  pen = pen + arc[3];
  while (sweep != 0) {
    int64_t piece = std::clamp(sweep, -kDegrees90, kDegrees90);
    double kx, ky, ex, ey;
    _vdrawArcPiece(angle, piece, 1, &kx, &ky, &ex, &ey);
    Point k = {_vdrawRound32(centre.x + rx * kx), _vdrawRound32(centre.y + ry * ky)};
    Point e = {_vdrawRound32(centre.x + rx * ex), _vdrawRound32(centre.y + ry * ey)};
    consume(p, toward(p, k, vdrawCURVE_C1), toward(k, e, vdrawCURVE_C2), e);
    p = e;
    angle = (angle + piece + kDegrees360) % kDegrees360;
    sweep -= piece;
  }
}

// An arc-to element as one Bezier from the pen through its corner to its end.
template <class Consumer>
void _vdrawArcToToCurve(const vdrawPathRecord *arc, Consumer consume) {
  Point p = pen, k = pen + arc[2], e = k + arc[3];
  pen = e;
  consume(p, toward(p, k, vdrawCURVE_C1), toward(k, e, vdrawCURVE_C2), e);
}

template <class Consumer>
void elementToCurves(const vdrawPathRecord *element, Consumer consume) {
  if (element->type == vdrawElementARC)
    _vdrawArcToCurves(element, consume);
  else
    _vdrawArcToToCurve(element, consume);
}

// The device rectangle of the ellipse around the centre with the radii.
vrect ellipseBounds(Point centre, const vdrawPathRecord &radii) {
  int64_t cx = centre.x, cy = centre.y;
  int64_t x = (cx - radii.x + 0x8000) >> 16, y = (cy - radii.y + 0x8000) >> 16;
  int64_t right = (cx + radii.x + 0x8000) >> 16, top = (cy + radii.y + 0x8000) >> 16;
  vrect r;
  vrectSet((int)x, (int)y, (int)(right - x), (int)(top - y), &r);
  return r;
}

typedef void (*EllipseOp)(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);

// An arc element to one of the driver's ellipse operations whole.
void _vdrawArcToDevice(const vdrawPathRecord *arc, EllipseOp op) {
  vrect r = ellipseBounds(pen + arc[0], arc[1]);
  pen = pen + arc[3];
  op(_vdrawEngine.driverData, &r, 1, arc[2].x, arc[2].y);
}

// An arc-to element likewise: its angles from the directions of the pen
// and of the end as seen from the centre, the sweep within half a turn.
void _vdrawArcToToDevice(const vdrawPathRecord *arc, EllipseOp op) {
  Point centre = pen + arc[0];
  vrect r = ellipseBounds(centre, arc[1]);
  Point end = pen + arc[2] + arc[3];
  int64_t start = _vdrawVectorAngle((int64_t)pen.x - centre.x, (int64_t)pen.y - centre.y);
  int64_t sweep = _vdrawVectorAngle((int64_t)end.x - centre.x, (int64_t)end.y - centre.y) - start;
  if (sweep > kDegrees180)
    sweep -= kDegrees360;
  else if (sweep < -kDegrees180)
    sweep += kDegrees360;
  pen = end;
  op(_vdrawEngine.driverData, &r, 1, (vfixed)start, (vfixed)sweep);
}

void elementToDevice(const vdrawPathRecord *element, EllipseOp op) {
  if (element->type == vdrawElementARC)
    _vdrawArcToDevice(element, op);
  else
    _vdrawArcToToDevice(element, op);
}

// ---- polygons ---------------------------------------------------------------------------------------------

// Why a run of vertices ended.
enum class Stop { End, Closed, Moved, Arc };

// A polygon starts at a moveTo record (consumed: the pen takes its point)
// or, without one, at the pen; the pen is its first vertex.
void _vdrawBeginPolygon(const vdrawPathRecord *records, int32_t &i, int32_t end) {
  vertices.clear();
  if (i < end && records[i].type == vdrawElementMOVE_TO) {
    pen = {records[i].x, records[i].y};
    ++i;
  }
  writeVertex(pen);
}

// Vertices of the records from i: a run ends after a closePath, before a
// moveTo, at the end, or before an arc or arc-to element (left at i for the
// caller).
Stop _vdrawPathToVertices(const vdrawPathRecord *records, int32_t &i, int32_t end) {
  while (i < end) {
    const vdrawPathRecord &r = records[i];
    switch (r.type) {
      case vdrawElementMOVE_TO:
        return Stop::Moved;
      case vdrawElementLINE_TO:
        pen = pen + r;
        writeVertex(pen);
        ++i;
        break;
      case vdrawElementCLOSE:
        pen = pen + r;
        writeVertex(pen);
        ++i;
        return Stop::Closed;
      case vdrawElementCURVE_TO:
        curveAt(records, i, end, _vdrawCurveToVertices);
        break;
      case vdrawElementARC:
      case vdrawElementARC_TO:
        requireRecords(i, end, 4);
        return Stop::Arc;
      default:
        raiseValue();
    }
  }
  return Stop::End;
}

// Whether a subpath ends at record j: at the end, before a moveTo or (when
// closing ends it) at a closePath.
bool endsAt(const vdrawPathRecord *records, int32_t j, int32_t end, bool closeEnds) {
  return j == end || records[j].type == vdrawElementMOVE_TO || (closeEnds && records[j].type == vdrawElementCLOSE);
}

// A closePath at i is consumed; the pen follows it.
void skipClose(const vdrawPathRecord *records, int32_t &i, int32_t end) {
  if (i < end && records[i].type == vdrawElementCLOSE) pen = pen + records[i++];
}

// A subpath the driver fills as one ellipse piece: a moveTo then one arc
// (a chord), or a moveTo on the arc's centre, a line and the arc (a pie).
bool fillWhole(const vdrawPathRecord *r, int32_t &i, int32_t end) {
  if (r[i].type != vdrawElementMOVE_TO) return false;
  Point start = {r[i].x, r[i].y};
  if (end - i >= 5 && isArc(r[i + 1].type) && endsAt(r, i + 5, end, true)) {
    pen = start;
    elementToDevice(&r[i + 1], vdrawCurrentDriver->fillChordsDevice);
    i += 5;
    skipClose(r, i, end);
    return true;
  }
  if (end - i >= 6 && r[i + 1].type == vdrawElementLINE_TO && isArc(r[i + 2].type) && endsAt(r, i + 6, end, true)) {
    Point lineEnd = start + r[i + 1];
    Point centre = lineEnd + r[i + 2];
    if (std::llabs((int64_t)centre.x - start.x) > 1 || std::llabs((int64_t)centre.y - start.y) > 1) return false;
    pen = lineEnd;
    elementToDevice(&r[i + 2], vdrawCurrentDriver->fillPiesDevice);
    i += 6;
    skipClose(r, i, end);
    return true;
  }
  return false;
}

// A subpath of a moveTo and one arc, stroked whole.
bool strokeWhole(const vdrawPathRecord *r, int32_t &i, int32_t end) {
  if (r[i].type != vdrawElementMOVE_TO || end - i < 5 || !isArc(r[i + 1].type) || !endsAt(r, i + 5, end, false))
    return false;
  pen = {r[i].x, r[i].y};
  elementToDevice(&r[i + 1], vdrawCurrentDriver->strokeArcsDevice);
  i += 5;
  return true;
}

// A line is thin when its width in device units lies within 3.5 both ways.
bool thinLine() {
  double dx, dy, width = vdrawCurrentState->lineWidth;
  _vdrawEngine.defaultPathOps->distanceToDevice(width, width, &dx, &dy);
  return dx > -3.5 && dx < 3.5 && dy > -3.5 && dy < 3.5;
}

}  // namespace

// ---- the flatness test --------------------------------------------------------------------------------

void _vdrawSetFlatness(void) {
  int64_t h = _vdrawState()->flatness / 2;
  thresholds = Thresholds{h, h / 2, (h * h) >> 16};
}

int _vdrawIsFlat(int64_t dx, int64_t dy) {
  const Thresholds &t = thresholds;
  if (dx <= -t.h || dx >= t.h || dy <= -t.h || dy >= t.h) return 0;
  if (dx > -t.q && dx < t.q && dy > -t.q && dy < t.q) return 1;
  return ((dx * dx) >> 16) + ((dy * dy) >> 16) < t.hSquared;
}

vfixed _vdrawVectorAngle(int64_t dx, int64_t dy) {
  constexpr vfixed k45 = 45 * vfixedONE;
  if (dx == 0) return dy > 0 ? 2 * k45 : 6 * k45;
  if (dy == 0) return dx > 0 ? 0 : 4 * k45;
  if (dx == dy || dx == -dy) {
    if (dx > 0) return dy > 0 ? k45 : 7 * k45;
    return dy > 0 ? 3 * k45 : 5 * k45;
  }
  double degrees = std::atan2((double)dy, (double)dx) * kDegreesPerRadian;
  if (degrees < 0) degrees += 360;
  return vfixedFromDouble(degrees);
}

// ---- filling and stroking -------------------------------------------------------------------------------

namespace {

// The walk fills and strokes share: a subpath the driver paints whole is
// handed to it by `whole`; any other becomes a run of vertices from its
// start, each arc element on the way handled by `arc`, the vertices then
// given to `paint`.
template <class Whole, class Arc, class Paint>
void paintSubpaths(const vdrawPath *path, Whole whole, Arc arc, Paint paint) {
  _vdrawSetFlatness();
  const vdrawPathRecord *r = vdrawPathRecords(path);
  bool arcs = path->flags & vdrawPathARCS;
  int32_t i = 0, end = path->used;
  pen = Point{0, 0};
  while (i < end) {
    if (arcs && whole(r, i, end)) continue;
    _vdrawBeginPolygon(r, i, end);
    while (_vdrawPathToVertices(r, i, end) == Stop::Arc) {
      arc(&r[i]);
      i += 4;
    }
    paint();
  }
}

}  // namespace

void _vdrawFillPathPolygons(const vdrawPath *path) {
  const vdrawDriver *driver = vdrawCurrentDriver;
  bool chords = (vdrawCurrentState->flags & vdrawStateARC_MASK) == vdrawARC_CHORD;
  paintSubpaths(
      path, fillWhole,
      [&](const vdrawPathRecord *element) {
        // In chord mode the driver fills the arc's chord and the polygon
        // joins the chord's ends; otherwise the arc becomes vertices.
        if (chords) {
          elementToDevice(element, driver->fillChordsDevice);
          writeVertex(pen);
        } else {
          elementToCurves(element, _vdrawCurveToVertices);
        }
      },
      [&] { driver->fillPolygons(_vdrawEngine.driverData, vertices.items, vertices.count); });
}

void _vdrawStrokePathPolygons(const vdrawPath *path) {
  const vdrawDriver *driver = vdrawCurrentDriver;
  bool thin = thinLine();
  auto paint = [&] {
    if (vertices.count > 0) driver->strokePolylines(_vdrawEngine.driverData, vertices.items, vertices.count);
  };
  paintSubpaths(
      path, strokeWhole,
      [&](const vdrawPathRecord *element) {
        // A thin line draws the arc whole and goes on with a new polyline
        // from its end; a thick one joins the arc's vertices to the rest.
        if (!thin) {
          elementToCurves(element, _vdrawCurveToVertices);
          return;
        }
        if (vertices.count >= 2) paint();
        elementToDevice(element, driver->strokeArcsDevice);
        vertices.clear();
        writeVertex(pen);
      },
      paint);
}

// ---- flattening ---------------------------------------------------------------------------------------------

namespace {

// Appends a record to the path the guard holds, growing it into a copy
// when it is full.
void appendRecord(vguard<vdrawPath, _vdrawReleasePath> &path, int32_t type, vfixed x, vfixed y) {
  vdrawPath *p = path.get();
  if (p->used == p->capacity) {
    path.reset(_vdrawGrownCopy(p, (int64_t)p->used + 1, 2 * (int64_t)p->capacity + 1));
    p = path.get();
  }
  vdrawPathRecords(p)[p->used++] = vdrawPathRecord{type, x, y};
}

}  // namespace

vdrawPath *_vdrawFlattenPath(const vdrawPath *path) {
  if (_vdrawCheckedPathKind(path) != vdrawPathELEMENTS) raiseValue();
  _vdrawSetFlatness();
  vguard<vdrawPath, _vdrawReleasePath> flat(_vdrawNewElementPath(path->used));
  vdrawPath *f = flat.get();
  f->flags = (uint16_t)(vdrawPathELEMENTS |
                        (path->flags & (vdrawPathCURRENT_POINT | vdrawPathCLOSED | vdrawPathSUBPATHS)));
  f->x = path->x, f->y = path->y;
  f->startX = path->startX, f->startY = path->startY;

  // `written` is where the new path's records have reached; after an arc it
  // may lie a rounding away from the pen.
  Point written = {0, 0};
  auto appendPoints = [&] {
    for (int32_t k = 0; k < points.count; ++k) {
      const Point &p = points.items[k];
      appendRecord(flat, vdrawElementLINE_TO, _vdrawSub(p.x, written.x), _vdrawSub(p.y, written.y));
      written = p;
    }
  };
  const vdrawPathRecord *r = vdrawPathRecords(path);
  int32_t i = 0, end = path->used;
  pen = Point{0, 0};
  while (i < end) {
    const vdrawPathRecord &record = r[i];
    switch (record.type) {
      case vdrawElementMOVE_TO:
        appendRecord(flat, record.type, record.x, record.y);
        pen = written = Point{record.x, record.y};
        ++i;
        break;
      case vdrawElementLINE_TO:
      case vdrawElementCLOSE:
        appendRecord(flat, record.type, record.x, record.y);
        pen = pen + record;
        written = written + record;
        ++i;
        break;
      case vdrawElementCURVE_TO:
        points.clear();
        curveAt(r, i, end, _vdrawSubdivideCurve);
        appendPoints();
        break;
      case vdrawElementARC:
      case vdrawElementARC_TO:
        requireRecords(i, end, 4);
        points.clear();
        elementToCurves(&record, _vdrawSubdivideCurve);
        appendPoints();
        i += 4;
        break;
      default:
        raiseValue();
    }
  }
  return flat.release();
}

void _vdrawFlattenPathSlot(void) {
  const vdrawPath *path = _vdrawState()->path;
  if (vdrawPathKind(path) != vdrawPathELEMENTS || !(path->flags & (vdrawPathCURVES | vdrawPathARCS))) return;
  _vdrawSetCurrentPath(_vdrawFlattenPath(path));
}
