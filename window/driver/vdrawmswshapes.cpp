// The native driver's shapes: polygons, polylines, rectangles, ellipse
// pieces and rounded rectangles, each one platform call per figure.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/vmem.h"
#include "window/draw/vdraw_driver.h"
#include "window/driver/vdrawmsw_int.h"

namespace vdrawmsw {
namespace {

// The engine's points as the platform's, on the stack when few.
class Points {
 public:
  Points(const vdrawPoint *points, int count) : count_(count) {
    if (count > kLocal) heap_.reset(static_cast<POINT *>(vmemAlloc(sizeof(POINT) * size_t(count))));
    POINT *p = data();
    for (int i = 0; i < count; ++i) p[i] = POINT{points[i].x, points[i].y};
  }
  POINT *data() { return heap_ ? heap_.get() : local_; }
  int count() const { return count_; }
  // The pixels the points' centres span, `grow` more each way.
  vrect box(int grow) {
    const POINT *p = data();
    LONG x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < count_; ++i) {
      x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
      y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    return deviceBox(double(x0) - grow, double(y0) - grow, double(x1) + 1 + grow, double(y1) + 1 + grow);
  }

 private:
  static constexpr int kLocal = 64;
  POINT local_[kLocal];
  vmemGuard<POINT> heap_;
  int count_;
};

// The pixels a list of rectangles covers with their outlines (one more
// each way right and down), `grow` more each way.
vrect boxOf(const vrect *rects, int count, int grow) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    if (r.width < 0 || r.height < 0) continue;
    x0 = std::min(x0, double(r.x)), x1 = std::max(x1, double(r.x) + r.width + 1);
    y0 = std::min(y0, double(r.y)), y1 = std::max(y1, double(r.y) + r.height + 1);
  }
  return deviceBox(x0 - grow, y0 - grow, x1 + grow, y1 + grow);
}

// A rectangle as the corners a platform figure takes (right and bottom
// excluded): one pixel more each way, so that an area fill without a pen
// covers width x height pixels and an outline runs through both edges.
struct Corners {
  int left, top, right, bottom;
};
Corners cornersOf(const vrect &r) { return Corners{r.x, r.y, r.x + r.width + 1, r.y + r.height + 1}; }

// The radial points of an ellipse piece: the start and end rays, at the
// angles the engine gives in device space (from +x towards +y, the device
// rows running down), as points on a circle of radius 200 around the
// rectangle's centre. The platform sweeps counter-clockwise on the screen,
// that is towards lower device angles, so a positive sweep has its rays
// exchanged.
struct Rays {
  int xs, ys, xe, ye;
};
POINT circlePoint(int64_t angle) {
  const int64_t turn = int64_t(360) << 16;
  angle %= turn;
  if (angle < 0) angle += turn;
  double x, y;
  _vdrawCirclePoint(vfixed(angle), 200, &x, &y);
  return POINT{LONG(std::floor(x + 0.5)), LONG(std::floor(y + 0.5))};
}
Rays raysOf(const vrect &r, vfixed start, vfixed sweep) {
  // Device direction (cos a, sin a) is the circle point at -a with y negated.
  POINT first = circlePoint(-int64_t(start)), second = circlePoint(-(int64_t(start) + sweep));
  int cx = (r.width + 2 * r.x) / 2, cy = (r.height + 2 * r.y) / 2;
  Rays rays{cx + first.x, cy - first.y, cx + second.x, cy - second.y};
  if (sweep > 0) {
    std::swap(rays.xs, rays.xe);
    std::swap(rays.ys, rays.ye);
  }
  return rays;
}

using PieceCall = BOOL (*)(HDC, int, int, int, int, int, int, int, int);

void ellipsePieces(void *data, const vrect *rects, int count, vfixed start, vfixed sweep, PieceCall call, Paint paint) {
  Data *d = dataOf(data);
  if (count <= 0 || sweep == 0) return;
  Drawing drawing(d);
  vrect box = boxOf(rects, count, paint == Paint::OUTLINE ? outlineReach(d) : 0);
  drawShape(d, paint, box, [&](HDC dc) {
    for (int i = count - 1; i >= 0; --i) {
      const vrect &r = rects[i];
      if (r.width < 0 || r.height < 0) continue;
      Corners c = cornersOf(r);
      Rays rays = raysOf(r, start, sweep);
      call(dc, c.left, c.top, c.right, c.bottom, rays.xs, rays.ys, rays.xe, rays.ye);
    }
  });
}

// A corner's ellipse is twice the radius across, whatever its sign; radii
// as large as an int can hold are kept as wide as the rectangle allows
// rather than overflowing.
int cornerDiameter(int radius) { return int(std::min<int64_t>(2 * std::abs(int64_t(radius)), INT_MAX)); }

void roundRects(void *data, const vrect *rects, int count, int rx, int ry, Paint paint) {
  Data *d = dataOf(data);
  if (count <= 0) return;
  Drawing drawing(d);
  vrect box = boxOf(rects, count, paint == Paint::OUTLINE ? outlineReach(d) : 0);
  drawShape(d, paint, box, [&](HDC dc) {
    for (int i = 0; i < count; ++i) {
      if (rects[i].width < 0 || rects[i].height < 0) continue;
      Corners c = cornersOf(rects[i]);
      RoundRect(dc, c.left, c.top, c.right, c.bottom, cornerDiameter(rx), cornerDiameter(ry));
    }
  });
}

// Focus frames in place of outlines, while the look asks for them: each
// rectangle's frame drawn with DrawFocusRect (an exclusive or of its
// dotted pixels), text colour black and background white around the call.
// A clip mask limits them as it limits outlines.
void focusFrames(Data *d, const vrect *rects, int count) {
  drawShape(d, Paint::OUTLINE, boxOf(rects, count, 1), [&](HDC dc) {
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), background = SetBkColor(dc, RGB(255, 255, 255));
    for (int i = 0; i < count; ++i) {
      if (rects[i].width < 0 || rects[i].height < 0) continue;
      Corners c = cornersOf(rects[i]);
      RECT frame{c.left, c.top, c.right, c.bottom};
      DrawFocusRect(dc, &frame);
    }
    SetTextColor(dc, text);
    SetBkColor(dc, background);
  });
}

}  // namespace

void fillPolygons(void *data, const vdrawPoint *points, int count) {
  Data *d = dataOf(data);
  if (count < 3) return;  // no area
  Drawing drawing(d);
  Points p(points, count);
  drawShape(d, Paint::FILL, p.box(0), [&](HDC dc) { Polygon(dc, p.data(), p.count()); });
}

void strokePolylines(void *data, const vdrawPoint *points, int count) {
  Data *d = dataOf(data);
  if (count < 2) return;
  Drawing drawing(d);
  Points p(points, count);
  // A closed subpath ends where it started: drawn as a closed outline, so
  // that a wide pen joins its last segment to its first.
  bool closed = count >= 3 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
  drawShape(d, Paint::OUTLINE, p.box(outlineReach(d)), [&](HDC dc) {
    if (closed) Polygon(dc, p.data(), p.count() - 1);
    else Polyline(dc, p.data(), p.count());
  });
}

void fillRects(void *data, const vrect *rects, int count) {
  Data *d = dataOf(data);
  if (count <= 0 || d->rop2 == R2_NOP) return;
  Drawing drawing(d);
  if (!clipMasked(d)) {
    selectBrush(d);
    DWORD rop = ropCode(patternRop(d->rop2));
    for (int i = 0; i < count; ++i)
      if (!isEmpty(rects[i])) PatBlt(d->dc.get(), rects[i].x, rects[i].y, rects[i].width, rects[i].height, rop);
    return;
  }
  // Rectangles need no mask of their own: the clip mask is painted through.
  paintClipMask(d, rects, count);
}

void strokeRects(void *data, const vrect *rects, int count) {
  Data *d = dataOf(data);
  if (count <= 0) return;
  Drawing drawing(d);
  if (focusFrameSet() && !isPrinterTarget(d)) {
    focusFrames(d, rects, count);
    return;
  }
  drawShape(d, Paint::OUTLINE, boxOf(rects, count, outlineReach(d)), [&](HDC dc) {
    for (int i = 0; i < count; ++i) {
      if (rects[i].width < 0 || rects[i].height < 0) continue;
      Corners c = cornersOf(rects[i]);
      Rectangle(dc, c.left, c.top, c.right, c.bottom);
    }
  });
}

void fillChordsDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep) {
  ellipsePieces(data, rects, count, start, sweep, Chord, Paint::FILL);
}

void fillPiesDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep) {
  ellipsePieces(data, rects, count, start, sweep, Pie, Paint::FILL);
}

void strokeArcsDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep) {
  ellipsePieces(data, rects, count, start, sweep, Arc, Paint::OUTLINE);
}

void fillRoundRectsDevice(void *data, const vrect *rects, int count, int rx, int ry) {
  roundRects(data, rects, count, rx, ry, Paint::FILL);
}

void strokeRoundRectsDevice(void *data, const vrect *rects, int count, int rx, int ry) {
  roundRects(data, rects, count, rx, ry, Paint::OUTLINE);
}

}  // namespace vdrawmsw
