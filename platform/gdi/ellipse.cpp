// The one ellipse rasteriser: rounded boxes (rectangles, rounded
// rectangles, ellipses), their outlines and rings, sectors and the points
// where rays meet an ellipse.
//
// Rows are measured in doubled units from the figure's centre: a row's
// offset v runs from -height to height in steps of 2, and a column's
// offset u likewise from -width to width, so that centres between pixels
// stay integers.
#include <algorithm>
#include <cmath>

#include "platform/gdi/figure_int.h"

namespace platform::gdi {
namespace {

// The right extent (doubled offset from the centre column) of the row at
// doubled offset v (|v| <= height) from the centre row.
int64_t rowExtent(const RoundBox &b, int64_t v) {
  int64_t a = v < 0 ? -v : v;
  int64_t straight = b.height - b.cornerHeight;
  if (a <= straight) return b.width;
  int64_t w = b.cornerWidth, h = b.cornerHeight, vc = a - straight;  // 0 < vc <= h
  int64_t u = 0;
  if (w > 0) {
    // The curve's x at doubled row offset t is w * sqrt(1 - t^2 / h^2). The
    // row reaches the larger of: the column nearest the curve at the row's
    // centre (halves outward), where the curve is steep; and the last column
    // the curve still covers half a row further in (at t - 1), where it is
    // flat. Columns are the lattice of w's parity.
    int64_t parity = w & 1;
    auto largest = [&](int64_t t, int64_t slack) {
      // The largest lattice u with u - slack <= x(t) (u <= slack always
      // fits), found from a floating estimate and settled exactly.
      __int128 limit = __int128(w) * w * (__int128(h) * h - __int128(t) * t);
      auto fits = [&](int64_t c) { return c <= slack || __int128(c - slack) * (c - slack) * h * h <= limit; };
      double x = double(w) * std::sqrt(std::max(0.0, 1.0 - (double(t) / double(h)) * (double(t) / double(h))));
      int64_t c = static_cast<int64_t>(std::floor((x + double(slack - parity)) / 2)) * 2 + parity;
      c = std::clamp<int64_t>(c, parity, w);
      while (c + 2 <= w && fits(c + 2)) c += 2;
      while (c > parity && !fits(c)) c -= 2;
      return c;
    };
    u = std::max(largest(vc, 1), largest(vc - 1, 0));
  }
  return u + (b.width - w);
}

// The rows of the box inside the bounds, as doubled offsets [first, last].
bool visibleRows(const RoundBox &b, const RECT &bounds, int64_t &first, int64_t &last) {
  first = std::max<int64_t>(b.top, bounds.top);
  last = std::min<int64_t>(b.top + b.height, int64_t(bounds.bottom) - 1);
  return first <= last;
}

struct Rows {
  const RoundBox &box;
  const RECT &bounds;
  std::vector<Span> &out;
  int64_t centreX2() const { return 2 * box.left + box.width; }
  int64_t offset(int64_t row) const { return 2 * row - (2 * box.top + box.height); }
  // Emits the columns at doubled offsets [from, to] of a row.
  void emit(int64_t row, int64_t from, int64_t to) {
    if (from > to) return;
    int64_t x0 = std::max<int64_t>((centreX2() + from) / 2, bounds.left);
    int64_t x1 = std::min<int64_t>((centreX2() + to) / 2 + 1, bounds.right);
    if (x0 < x1) out.push_back(Span{LONG(row), LONG(x0), LONG(x1)});
  }
};

// Where a one-pixel outline starts on the right of a row: the row's
// extent, or one past where the next row out reaches when that is less.
// The outermost rows are outline through and through (-extent).
int64_t outlineStart(const RoundBox &b, int64_t v) {
  int64_t a = v < 0 ? -v : v;
  int64_t extent = rowExtent(b, a);
  if (a + 2 > b.height) return -extent;
  return std::min(extent, rowExtent(b, a + 2) + 2);
}

}  // namespace

RoundBox RoundBox::grown(int64_t by) const {
  RoundBox b = *this;
  b.left -= by;
  b.top -= by;
  b.width += 2 * by;
  b.height += 2 * by;
  if (b.cornerWidth > 0) b.cornerWidth = std::max<int64_t>(0, b.cornerWidth + 2 * by);
  if (b.cornerHeight > 0) b.cornerHeight = std::max<int64_t>(0, b.cornerHeight + 2 * by);
  b.cornerWidth = std::min(b.cornerWidth, std::max<int64_t>(b.width, 0));
  b.cornerHeight = std::min(b.cornerHeight, std::max<int64_t>(b.height, 0));
  return b;
}

void roundBoxArea(const RoundBox &box, const RECT &bounds, std::vector<Span> &out) {
  int64_t first, last;
  if (box.empty() || !visibleRows(box, bounds, first, last)) return;
  Rows rows{box, bounds, out};
  for (int64_t row = first; row <= last; ++row) {
    int64_t u = rowExtent(box, rows.offset(row));
    rows.emit(row, -u, u);
  }
}

void roundBoxOutline(const RoundBox &box, const RECT &bounds, std::vector<Span> &out) {
  int64_t first, last;
  if (box.empty() || !visibleRows(box, bounds, first, last)) return;
  Rows rows{box, bounds, out};
  for (int64_t row = first; row <= last; ++row) {
    int64_t v = rows.offset(row), u = rowExtent(box, v), s = outlineStart(box, v);
    if (s <= 1) {
      rows.emit(row, -u, u);
    } else {
      rows.emit(row, -u, -s);
      rows.emit(row, s, u);
    }
  }
}

void roundBoxRing(const RoundBox &outer, const RoundBox &inner, const RECT &bounds, std::vector<Span> &out) {
  int64_t first, last;
  if (outer.empty() || !visibleRows(outer, bounds, first, last)) return;
  Rows rows{outer, bounds, out};
  for (int64_t row = first; row <= last; ++row) {
    int64_t v = rows.offset(row), u = rowExtent(outer, v);
    // What lies strictly inside the inner outline: doubled offsets (-s, s).
    int64_t s = 0;
    if (!inner.empty() && row > inner.top && row < inner.top + inner.height) s = outlineStart(inner, v);
    if (s < 2) {
      rows.emit(row, -u, u);
    } else {
      rows.emit(row, -u, -s);
      rows.emit(row, s, u);
    }
  }
}

Sector::Sector(int64_t startX, int64_t startY, int64_t endX, int64_t endY)
    : sx_(startX), sy_(-startY), ex_(endX), ey_(-endY) {
  if (sx_ == 0 && sy_ == 0) sx_ = 1;
  if (ex_ == 0 && ey_ == 0) ex_ = 1;
  full_ = sx_ * ey_ - sy_ * ex_ == 0 && sx_ * ex_ + sy_ * ey_ > 0;
}

bool Sector::contains(int64_t dx, int64_t dy) const {
  if (full_ || (dx == 0 && dy == 0)) return true;
  int64_t px = dx, py = -dy;
  // From the start ray, counter-clockwise, up to the end ray excluded.
  auto within = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t x, int64_t y) {
    // In the sweep from a (included) to b (excluded), a sweep under 180
    // degrees.
    int64_t fromA = ax * y - ay * x;
    bool onA = fromA == 0 && ax * x + ay * y > 0;
    return (fromA > 0 || onA) && x * by - y * bx > 0;
  };
  int64_t turn = sx_ * ey_ - sy_ * ex_;
  if (turn > 0) return within(sx_, sy_, ex_, ey_, px, py);
  if (turn < 0) return !within(ex_, ey_, sx_, sy_, px, py);
  // Half a turn: everything on the left of the start ray.
  int64_t fromS = sx_ * py - sy_ * px;
  return fromS > 0 || (fromS == 0 && sx_ * px + sy_ * py > 0);
}

namespace {

// The largest integer not above n / d, d not 0.
int64_t floorDivide(__int128 n, __int128 d) {
  __int128 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return int64_t(q);
}

}  // namespace

void Sector::keep(std::vector<Span> &spans, int64_t centreX2, int64_t centreY2) const {
  if (full_) return;
  std::vector<Span> kept;
  std::vector<int64_t> cuts;
  for (const Span &s : spans) {
    if (s.x0 >= s.x1) continue;
    int64_t dy = 2 * int64_t(s.y) - centreY2, py = -dy;
    // contains() decides by the sign of the cross product of each ray with
    // the pixel, a function c0 + c1 * dx of the pixel's doubled offset
    // dx = 2x - centreX2 in a row; the dot products count only where a
    // cross product is 0, and the centre is in by itself. A sign is the
    // same for every x below floor(x*) and every x above it, x* the
    // function's root, so that pixel and the next are cuts.
    cuts.clear();
    cuts.push_back(s.x0);
    cuts.push_back(s.x1);
    auto cutAt = [&](int64_t xFloor) {
      for (int64_t x = xFloor; x <= xFloor + 1; ++x)
        if (x > s.x0 && x < s.x1) cuts.push_back(x);
    };
    const int64_t rays[2][2] = {{sx_, sy_}, {ex_, ey_}};
    for (const auto &ray : rays) {
      // ux * py - uy * dx: c0 = ux * py, c1 = -uy; x* = (c1 * centreX2 - c0) / (2 * c1).
      const int64_t c0 = ray[0] * py, c1 = -ray[1];
      if (c1 != 0) cutAt(floorDivide(__int128(c1) * centreX2 - c0, __int128(2) * c1));
    }
    if (dy == 0) cutAt(floorDivide(centreX2, 2));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Each piece between cuts is in or out as a whole; neighbours kept
    // join into one span.
    int64_t runStart = -1;
    bool inRun = false;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      bool in = contains(2 * cuts[i] - centreX2, dy);
      if (in && !inRun) runStart = cuts[i];
      if (!in && inRun) kept.push_back(Span{s.y, LONG(runStart), LONG(cuts[i])});
      inRun = in;
    }
    if (inRun) kept.push_back(Span{s.y, LONG(runStart), s.x1});
  }
  spans.swap(kept);
}

POINT ellipsePoint(const RoundBox &box, int64_t dx, int64_t dy) {
  double cx = (2.0 * box.left + box.width) / 2, cy = (2.0 * box.top + box.height) / 2;
  double a = box.width / 2.0, b = box.height / 2.0;
  double x = cx, y = cy;
  if (dx != 0 || dy != 0) {
    double fx = a > 0 ? dx / a : (dx != 0 ? HUGE_VAL : 0), fy = b > 0 ? dy / b : (dy != 0 ? HUGE_VAL : 0);
    double t = 1.0 / std::sqrt(fx * fx + fy * fy);
    if (std::isfinite(t)) {
      x = cx + t * dx;
      y = cy + t * dy;
    }
  }
  return POINT{LONG(std::floor(x + 0.5)), LONG(std::floor(y + 0.5))};
}

}  // namespace platform::gdi
