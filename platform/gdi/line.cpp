// Lines: one-pixel lines with dash patterns, and the outlines of wide pens.
#include <algorithm>
#include <cmath>

#include "platform/gdi/arith_int.h"
#include "platform/gdi/figure_int.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi {
namespace {

// The first i in [lo, hi) for which the test holds (hi when none); the test
// must be false then true along the range.
template <typename Test>
int64_t firstWhere(int64_t lo, int64_t hi, Test test) {
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (test(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

}  // namespace

void LineStyle::setLengths(const int64_t *values, size_t count) {
  lengths.assign(values, values + count);
  if (count % 2) lengths.insert(lengths.end(), values, values + count);
  period = 0;
  for (int64_t v : lengths) period += v;
  if (period <= 0) lengths.clear();
  position = 0;
}

void cosmeticLine(POINT a, POINT b, LineStyle &style, const RECT &bounds, std::vector<Span> &on,
                  std::vector<Span> *off) {
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  int64_t n = std::max(std::abs(dx), std::abs(dy));
  if (n == 0) return;
  bool xMajor = std::abs(dx) >= std::abs(dy);
  // Pixel i (0 <= i < n): major coordinate major0 + i * majorStep, minor
  // coordinate floor((2 (n minor0 + i minorDelta) + n) / 2n).
  int64_t major0 = xMajor ? a.x : a.y, minor0 = xMajor ? a.y : a.x;
  int64_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1, minorDelta = xMajor ? dy : dx;
  auto minorAt = [&](int64_t i) { return floorDiv(2 * (n * minor0 + i * minorDelta) + n, 2 * n); };
  // The steps whose pixel lies inside the bounds.
  int64_t majorLo = xMajor ? bounds.left : bounds.top, majorHi = xMajor ? bounds.right : bounds.bottom;
  int64_t minorLo = xMajor ? bounds.top : bounds.left, minorHi = xMajor ? bounds.bottom : bounds.right;
  int64_t from = 0, to = n;
  if (majorStep > 0) {
    from = std::max(from, majorLo - major0);
    to = std::min(to, majorHi - major0);
  } else {
    from = std::max(from, major0 - majorHi + 1);
    to = std::min(to, major0 - majorLo + 1);
  }
  if (from < to) {
    if (minorDelta >= 0) {
      from = firstWhere(from, to, [&](int64_t i) { return minorAt(i) >= minorLo; });
      to = firstWhere(from, to, [&](int64_t i) { return minorAt(i) >= minorHi; });
    } else {
      from = firstWhere(from, to, [&](int64_t i) { return minorAt(i) < minorHi; });
      to = firstWhere(from, to, [&](int64_t i) { return minorAt(i) < minorLo; });
    }
  }
  if (from < to) {
    // The dash entry of step `from`.
    size_t entry = 0;
    int64_t left = 0;  // pixels left in the entry
    if (!style.solid()) {
      int64_t p = (style.position + from) % style.period;
      while (p >= style.lengths[entry]) p -= style.lengths[entry++];
      left = style.lengths[entry] - p;
    }
    // Runs of pixels in one row and one dash state become spans.
    int64_t numerator = 2 * (n * minor0 + from * minorDelta) + n, twoN = 2 * n;
    int64_t minor = floorDiv(numerator, twoN), rest = numerator - minor * twoN;
    LONG runY = 0, runX0 = 0, runX1 = 0;
    bool runOn = true, open = false;
    auto flush = [&]() {
      if (!open) return;
      if (runOn) on.push_back(Span{runY, runX0, runX1});
      else if (off) off->push_back(Span{runY, runX0, runX1});
      open = false;
    };
    for (int64_t i = from; i < to; ++i) {
      bool drawn = true;
      if (!style.solid()) {
        while (left == 0) {
          entry = (entry + 1) % style.lengths.size();
          left = style.lengths[entry];
        }
        drawn = entry % 2 == 0;
        --left;
      }
      LONG x = LONG(xMajor ? major0 + i * majorStep : minor), y = LONG(xMajor ? minor : major0 + i * majorStep);
      if (open && y == runY && drawn == runOn && (x == runX1 || x + 1 == runX0)) {
        if (x == runX1) ++runX1;
        else --runX0;
      } else {
        flush();
        runY = y;
        runX0 = x;
        runX1 = x + 1;
        runOn = drawn;
        open = true;
      }
      rest += 2 * minorDelta;
      if (rest >= twoN) {
        rest -= twoN;
        ++minor;
      } else if (rest < 0) {
        rest += twoN;
        --minor;
      }
    }
    flush();
  }
  if (!style.solid()) style.position = (style.position + n) % style.period;
}

// ---- Wide pens

namespace {

struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return Vec{a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
bool same(Vec a, Vec b) { return a.x == b.x && a.y == b.y; }
Vec unit(Vec d) { return d * (1.0 / std::sqrt(dot(d, d))); }

struct Stroker {
  const StrokeStyle &style;
  const RECT &bounds;
  std::vector<Span> &out;
  double half;
  size_t start = out.size();  // where this outline's spans begin in `out`
  // One figure covered the whole bounds, so the outline is the bounds and
  // the figures still to come can add nothing (a pen far wider than the
  // surface, cut into many dashes, costs one figure).
  bool full = false;

  // Whether the spans from `from` on (one figure's: sorted and disjoint,
  // clamped to the bounds) cover every pixel of the bounds; if so they
  // become the outline's only spans.
  void settle(size_t from) {
    size_t rows = size_t(int64_t(bounds.bottom) - bounds.top);
    if (out.size() - from != rows) return;
    for (size_t i = from; i < out.size(); ++i)
      if (out[i].x0 > bounds.left || out[i].x1 < bounds.right) return;
    out.erase(out.begin() + std::ptrdiff_t(start), out.begin() + std::ptrdiff_t(from));
    full = true;
  }
  void polygon(std::initializer_list<Vec> corners) {
    if (full) return;
    Subpoint points[5];
    int n = 0;
    for (Vec c : corners) points[n++] = Subpoint{std::llround(c.x * kSubpixel), std::llround(c.y * kSubpixel)};
    size_t from = out.size();
    scanPolygons(points, &n, 1, false, bounds, out);
    settle(from);
  }
  // A disc as wide as the pen around the pixel nearest to p.
  void disc(Vec p) {
    if (full) return;
    int64_t cx = std::llround(std::floor(p.x + 0.5)), cy = std::llround(std::floor(p.y + 0.5));
    int64_t d = style.width - 1;
    size_t from = out.size();
    roundBoxArea(RoundBox{cx - style.width / 2, cy - style.width / 2, d, d, d, d}, bounds, out);
    settle(from);
  }
  // The left normal of a unit direction, scaled to the half-width.
  Vec normal(Vec u) const { return Vec{-u.y, u.x} * half; }

  void join(Vec before, Vec at, Vec after) {
    if (style.join == PS_JOIN_ROUND) {
      disc(at);
      return;
    }
    Vec u1 = unit(at - before), u2 = unit(after - at);
    // The outer side is the one whose normal points against the new way.
    double side = dot(normal(u1), u2) < 0 ? 1 : -1;
    Vec o1 = normal(u1) * side, o2 = normal(u2) * side;
    Vec sum = (o1 + o2) * (1 / half);  // the sum of the unit normals
    double length2 = dot(sum, sum);    // 4 on a straight line, 0 when turning back
    if (style.join == PS_JOIN_MITER && length2 > 0 && 2 / std::sqrt(length2) <= style.miterLimit)
      miter(at, o1, o2, sum, length2);
    else
      polygon({at, at + o1, at + o2});
  }
  // How far from its corner a miter is drawn: past every point of any
  // surface (coordinates are 32-bit, pens less than 2^31 wide), and near
  // enough that its corners keep well within the scan's range.
  static constexpr double kMiterReach = double(int64_t(1) << 40);
  // The miter at `at` between the outer offsets o1 and o2, `sum` the sum of
  // their unit normals. A miter whose tip lies farther than kMiterReach
  // (a near reversal under a huge miter limit) is cut square there: what
  // any surface shows of it is the same.
  void miter(Vec at, Vec o1, Vec o2, Vec sum, double length2) {
    double reach = 2 * half / std::sqrt(length2);  // from the corner to the tip
    if (reach <= kMiterReach) {
      polygon({at, at + o1, at + sum * (2 * half / length2), at + o2});
      return;
    }
    Vec toward = sum * (1 / std::sqrt(length2));  // along the miter
    // Each side runs from the offset corner toward the tip, its direction
    // taken without forming the far tip itself.
    double shrink = length2 / (2 * half);
    Vec w1 = unit(sum - o1 * shrink), w2 = unit(sum - o2 * shrink);
    Vec c1 = at + o1 + w1 * ((kMiterReach - dot(o1, toward)) / dot(w1, toward));
    Vec c2 = at + o2 + w2 * ((kMiterReach - dot(o2, toward)) / dot(w2, toward));
    polygon({at, at + o1, c1, c2, at + o2});
  }
  // One piece of the path.
  void piece(const std::vector<Vec> &points, bool closed) {
    std::vector<Vec> p;
    for (Vec v : points)
      if (p.empty() || !same(p.back(), v)) p.push_back(v);
    if (closed && p.size() > 1 && same(p.front(), p.back())) p.pop_back();
    size_t n = p.size();
    if (n < 2) return;
    closed = closed && n > 2;
    if (!closed && style.cap == PS_ENDCAP_SQUARE) {
      p[0] = p[0] - unit(p[1] - p[0]) * half;
      p[n - 1] = p[n - 1] + unit(p[n - 1] - p[n - 2]) * half;
    }
    for (size_t i = 0; i < (closed ? n : n - 1); ++i) {
      Vec a = p[i], b = p[(i + 1) % n], m = normal(unit(b - a));
      polygon({a + m, b + m, b - m, a - m});
    }
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) join(p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
    if (!closed && style.cap == PS_ENDCAP_ROUND) {
      disc(p[0]);
      disc(p[n - 1]);
    }
  }
};

// The part [t0, t1] of the segment a -> b that lies within the rectangle
// grown by `margin`; false when none does.
bool clipSegment(Vec a, Vec b, const RECT &r, double margin, double &t0, double &t1) {
  t0 = 0;
  t1 = 1;
  Vec d = b - a;
  auto edge = [&](double p, double q) {  // p t <= q
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 <= t1;
  };
  return edge(-d.x, a.x - (r.left - margin)) && edge(d.x, (r.right + margin) - a.x) &&
         edge(-d.y, a.y - (r.top - margin)) && edge(d.y, (r.bottom + margin) - a.y);
}

// Walks a path through a dash pattern, handing the drawn pieces to the
// stroker. Stretches that cannot be seen move the pattern on by
// arithmetic, so a long dashed path costs what its visible part costs.
struct Dasher {
  Stroker &stroker;
  const std::vector<double> &dashes;
  double period;
  size_t entry = 0;
  double left;  // of the current entry
  std::vector<Vec> dash;

  void finish() {
    if (entry % 2 == 0 && dash.size() > 1) stroker.piece(dash, false);
    dash.clear();
  }
  // From `from` (the last point reached) along `length` to `to`.
  void walk(Vec from, Vec to, double length, bool visible) {
    if (stroker.full) return;
    if (!visible) {
      finish();
      double position = length;
      for (size_t i = 0; i <= entry; ++i) position += dashes[i];
      position = std::fmod(position - left, period);
      for (entry = 0; position >= dashes[entry] && entry + 1 < dashes.size(); ++entry) position -= dashes[entry];
      left = dashes[entry] - position;
      if (entry % 2 == 0) dash.assign(1, to);
      return;
    }
    if (dash.empty()) dash.push_back(from);
    double done = 0;
    while (length - done > left && !stroker.full) {
      done += left;
      Vec cut = from + (to - from) * (done / length);
      dash.push_back(cut);
      finish();
      dash.assign(1, cut);
      entry = (entry + 1) % dashes.size();
      left = dashes[entry];
    }
    left -= length - done;
    dash.push_back(to);
  }
};

}  // namespace

void strokePath(const POINT *points, size_t count, bool closed, const StrokeStyle &style, const RECT &bounds,
                std::vector<Span> &out) {
  std::vector<Vec> path;
  for (size_t i = 0; i < count; ++i) path.push_back(Vec{double(points[i].x), double(points[i].y)});
  Stroker stroker{style, bounds, out, double(style.width) / 2};
  double period = 0;
  for (double d : style.dashes) period += d;
  if (period <= 0) {
    stroker.piece(path, closed);
    return;
  }
  if (closed && !path.empty()) path.push_back(path.front());
  Dasher dasher{stroker, style.dashes, period, 0, style.dashes[0], {}};
  double margin = stroker.half + 2;
  for (size_t i = 0; i + 1 < path.size() && !stroker.full; ++i) {
    Vec a = path[i], b = path[i + 1];
    double length = std::sqrt(dot(b - a, b - a)), t0, t1;
    if (length == 0) continue;
    if (!clipSegment(a, b, bounds, margin, t0, t1)) {
      dasher.walk(a, b, length, false);
      continue;
    }
    Vec p0 = a + (b - a) * t0, p1 = a + (b - a) * t1;
    if (t0 > 0) dasher.walk(a, p0, length * t0, false);
    dasher.walk(p0, p1, length * (t1 - t0), true);
    if (t1 < 1) dasher.walk(p1, b, length * (1 - t1), false);
  }
  dasher.finish();
}

}  // namespace platform::gdi
