// Shapes: ovals, arcs, pie wedges and rounded rectangles over lists of
// rectangles. The driver draws them whole while the current matrix keeps
// rectangles rectangular; otherwise, and for path tables without shape
// slots, they are built as paths and painted between gSave and gRestore.
#include <cmath>
#include <cstdint>

#include "window/draw/vdraw_int.h"

namespace {

constexpr int64_t kDegrees180 = 180 * (int64_t)vfixedONE;
constexpr int64_t kDegrees360 = 360 * (int64_t)vfixedONE;

// Whole degrees into 0 to 360 (360 excluded), in 16.16.
int64_t normalised(int degrees) {
  int64_t a = degrees % 360;
  if (a < 0) a += 360;
  return a * vfixedONE;
}

// The driver's start and sweep: the sweep runs from the start to angle2,
// more than 0 and up to a whole turn; a matrix that mirrors an axis
// mirrors the angles.
void driverAngles(int angle1, int angle2, vfixed *start, vfixed *sweep) {
  int64_t s = normalised(angle1);
  int64_t w = normalised(angle2) - s;
  if (w <= 0) w += kDegrees360;
  uint16_t flags = vdrawCurrentState->attributes->fixed.flags;
  if (flags & vmatrixFixedFLIP_X) {
    s = (s > kDegrees180 ? 3 * kDegrees180 : kDegrees180) - s;
    w = -w;
  }
  if (flags & vmatrixFixedFLIP_Y) {
    s = kDegrees360 - s;
    w = -w;
  }
  *start = (vfixed)s;
  *sweep = (vfixed)w;
}

typedef void (*ArcsOp)(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
typedef void (*RoundRectsOp)(void *data, const vrect *rects, int count, int rx, int ry);

// The kinds of shape path, with what paints them.
enum class Shape { Chords, Pies, Arcs, FilledRoundRects, RoundRects };

// Builds the shapes as a path and paints it in a saved state, through the
// current tables.
void paintAsPath(Shape shape, const vrect *rects, int count, int angle1, int angle2, int radius) {
  vdrawSaveBracket saved;
  if (shape == Shape::Chords || shape == Shape::FilledRoundRects) vdrawCurrentOps->setArcMode(vdrawARC_CHORD);
  if (shape == Shape::FilledRoundRects || shape == Shape::RoundRects)
    _vdrawRoundRectPaths(rects, count, radius);
  else
    _vdrawArcPaths(rects, count, angle1, angle2, shape == Shape::Pies);
  if (shape == Shape::Arcs || shape == Shape::RoundRects)
    vdrawCurrentPathOps->stroke();
  else
    vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
  saved.restore();
}

void arcsSlot(Shape shape, const vrect *rects, int count, int angle1, int angle2) {
  _vdrawCheckRects(rects, count);
  _vdrawState();
  if (_vdrawCurrentKind() == vdrawMatrixGENERAL) {
    paintAsPath(shape, rects, count, angle1, angle2, 0);
    return;
  }
  vfixed start, sweep;
  driverAngles(angle1, angle2, &start, &sweep);
  _vdrawSyncState(shape == Shape::Arcs ? vdrawSYNC_STROKE : vdrawSYNC_FILL);
  // Converted after the sync: sending a clip may use the scratch rectangles.
  const vrect *device = _vdrawRectsToDevice(rects, count);
  ArcsOp op = shape == Shape::Chords ? vdrawCurrentDriver->fillChordsDevice
              : shape == Shape::Pies ? vdrawCurrentDriver->fillPiesDevice
                                     : vdrawCurrentDriver->strokeArcsDevice;
  op(_vdrawEngine.driverData, device, count, start, sweep);
}

void roundRectsSlot(Shape shape, const vrect *rects, int count, int radius) {
  _vdrawCheckRects(rects, count);
  _vdrawState();
  vdrawMatrixKind kind = _vdrawCurrentKind();
  if (kind == vdrawMatrixGENERAL) {
    paintAsPath(shape, rects, count, 0, 0, radius);
    return;
  }
  int rx = radius, ry = radius;
  if (kind == vdrawMatrixSCALED) {
    double dx, dy;
    _vdrawEngine.defaultPathOps->distanceToDevice(radius, radius, &dx, &dy);
    rx = _vdrawRound16(std::fabs(dx));
    ry = _vdrawRound16(std::fabs(dy));
  }
  bool fill = shape == Shape::FilledRoundRects;
  _vdrawSyncState(fill ? vdrawSYNC_FILL : vdrawSYNC_STROKE);
  const vrect *device = _vdrawRectsToDevice(rects, count);
  RoundRectsOp op = fill ? vdrawCurrentDriver->fillRoundRectsDevice : vdrawCurrentDriver->strokeRoundRectsDevice;
  op(_vdrawEngine.driverData, device, count, rx, ry);
}

bool hasShapeSlots() { return vdrawCurrentPathOps->flags & vdrawPathOpsHAS_SHAPES; }

}  // namespace

// ---- the shape slots ---------------------------------------------------------------------------------

void _vdrawFillChordsSlot(const vrect *rects, int count, int angle1, int angle2) {
  arcsSlot(Shape::Chords, rects, count, angle1, angle2);
}

void _vdrawFillPiesSlot(const vrect *rects, int count, int angle1, int angle2) {
  arcsSlot(Shape::Pies, rects, count, angle1, angle2);
}

void _vdrawStrokeArcsSlot(const vrect *rects, int count, int angle1, int angle2) {
  arcsSlot(Shape::Arcs, rects, count, angle1, angle2);
}

void _vdrawFillRoundRectsSlot(const vrect *rects, int count, int radius) {
  roundRectsSlot(Shape::FilledRoundRects, rects, count, radius);
}

void _vdrawStrokeRoundRectsSlot(const vrect *rects, int count, int radius) {
  roundRectsSlot(Shape::RoundRects, rects, count, radius);
}

// ---- public entries ---------------------------------------------------------------------------------------

void vdrawFillChords(const vrect *rects, int count, int angle1, int angle2) {
  if (hasShapeSlots())
    vdrawCurrentPathOps->fillChords(rects, count, angle1, angle2);
  else
    paintAsPath(Shape::Chords, rects, count, angle1, angle2, 0);
}

void vdrawFillPies(const vrect *rects, int count, int angle1, int angle2) {
  if (hasShapeSlots())
    vdrawCurrentPathOps->fillPies(rects, count, angle1, angle2);
  else
    paintAsPath(Shape::Pies, rects, count, angle1, angle2, 0);
}

void vdrawStrokeArcs(const vrect *rects, int count, int angle1, int angle2) {
  if (hasShapeSlots())
    vdrawCurrentPathOps->strokeArcs(rects, count, angle1, angle2);
  else
    paintAsPath(Shape::Arcs, rects, count, angle1, angle2, 0);
}

void vdrawStrokeRoundRects(const vrect *rects, int count, int radius) {
  if (hasShapeSlots())
    vdrawCurrentPathOps->strokeRoundRects(rects, count, radius);
  else if (radius < 1)
    vdrawCurrentPathOps->rectStroke(rects, count);
  else
    paintAsPath(Shape::RoundRects, rects, count, 0, 0, radius);
}

// ---- shape paths ------------------------------------------------------------------------------------------

void _vdrawArcPaths(const vrect *rects, int count, int angle1, int angle2, int pie) {
  _vdrawCheckRects(rects, count);
  // The chord form starts at the arc's first point.
  double c = 1, s = 0;
  if (angle1 != 0) {
    double radians = angle1 * 0.017453292519943295;
    c = std::cos(radians);
    s = std::sin(radians);
  }
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    const vrect &rect = rects[i];
    if (rect.width <= 0 || rect.height <= 0) continue;
    double r = rect.width / 2.0;
    if (rect.width == rect.height) {
      double cx = rect.x + r, cy = rect.y + r;
      if (pie)
        vdrawCurrentPathOps->moveToFloat(cx, cy);
      else
        vdrawCurrentPathOps->moveToFloat(cx + r * c, cy + r * s);
      vdrawCurrentPathOps->arc(cx, cy, r, angle1, angle2, 1);
      continue;
    }
    // An ellipse: the circle of the width, scaled to the height.
    vdrawCurrentOps->translate(rect.x, rect.y);
    vdrawCurrentOps->scale(1, (double)rect.height / rect.width);
    if (pie)
      vdrawCurrentPathOps->moveToFloat(r, r);
    else
      vdrawCurrentPathOps->moveToFloat(r * (1 + c), r * (1 + s));
    vdrawCurrentPathOps->arc(r, r, r, angle1, angle2, 1);
    vdrawCurrentOps->scale(1, (double)rect.width / rect.height);
    vdrawCurrentOps->translate(-rect.x, -rect.y);
  }
}

void _vdrawRoundRectPaths(const vrect *rects, int count, int radius) {
  if (radius < 1) {
    _vdrawRectsPath(rects, count);
    return;
  }
  _vdrawCheckRects(rects, count);
  double r = radius;
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    const vrect &rect = rects[i];
    if (rect.width <= 0 || rect.height <= 0) continue;
    double x = rect.x, y = rect.y, right = x + rect.width, top = y + rect.height;
    // In doubles: a radius near the integer limit would overflow the sum.
    vdrawCurrentPathOps->moveToFloat(x + r, y);
    vdrawCurrentPathOps->arcTo(right, y, right, y + r, r, nullptr, nullptr, nullptr, nullptr);
    vdrawCurrentPathOps->arcTo(right, top, right - r, top, r, nullptr, nullptr, nullptr, nullptr);
    vdrawCurrentPathOps->arcTo(x, top, x, top - r, r, nullptr, nullptr, nullptr, nullptr);
    vdrawCurrentPathOps->arcTo(x, y, x + r, y, r, nullptr, nullptr, nullptr, nullptr);
    vdrawCurrentPathOps->closePath();
  }
}
