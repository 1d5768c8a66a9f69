// Polygon scan conversion with the top-left rule, in exact integer
// arithmetic on sub-pixel coordinates.
#include <algorithm>

#include "platform/gdi/arith_int.h"
#include "platform/gdi/figure_int.h"

namespace platform::gdi {
namespace {

// An edge met by rows firstRow .. endRow - 1. At the current row its
// crossing is at column `column` = ceil(N / M), kept as N = column * M -
// rest with 0 <= rest < M, and moved on by whole rows.
struct Edge {
  int64_t firstRow, endRow;
  int direction;  // +1 going down, -1 going up
  Subpoint top, bottom;
  int64_t column, rest, divisor, stepColumn, stepRest;

  void start(int64_t row) {
    int64_t dy = bottom.y - top.y;
    divisor = kSubpixel * dy;
    __int128 n = __int128(top.x) * dy + __int128(row * kSubpixel - top.y) * (bottom.x - top.x);
    __int128 c = ceilDiv<__int128>(n, divisor);
    column = static_cast<int64_t>(c);
    rest = static_cast<int64_t>(c * divisor - n);
    int64_t step = kSubpixel * (bottom.x - top.x);
    stepColumn = floorDiv(step, divisor);
    stepRest = step - stepColumn * divisor;
  }
  void next() {
    column += stepColumn;
    rest -= stepRest;
    if (rest < 0) {
      ++column;
      rest += divisor;
    }
  }
};

struct Crossing {
  int64_t column;
  int direction;
};

}  // namespace

void scanPolygons(const Subpoint *points, const int *counts, size_t polygons, bool winding, const RECT &bounds,
                  std::vector<Span> &out) {
  // Polygons wholly left or right of the bounds cross no column there: a
  // thin figure far off to the side costs nothing however many rows it
  // spans.
  size_t total = 0;
  for (size_t p = 0; p < polygons; ++p) total += size_t(counts[p]);
  if (total == 0) return;
  int64_t minX = points[0].x, maxX = points[0].x;
  for (size_t i = 1; i < total; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
  }
  if (ceilDiv(maxX, kSubpixel) <= bounds.left || ceilDiv(minX, kSubpixel) >= bounds.right) return;
  std::vector<Edge> edges;
  size_t first = 0;
  for (size_t p = 0; p < polygons; ++p) {
    int n = counts[p];
    for (int i = 0; i < n; ++i) {
      Subpoint a = points[first + i], b = points[first + (i + 1) % n];
      if (a.y == b.y) continue;
      Edge e;
      e.direction = a.y < b.y ? 1 : -1;
      e.top = a.y < b.y ? a : b;
      e.bottom = a.y < b.y ? b : a;
      // Rows whose centre y satisfies top <= y < bottom.
      e.firstRow = std::max<int64_t>(ceilDiv(e.top.y, kSubpixel), bounds.top);
      e.endRow = std::min<int64_t>(ceilDiv(e.bottom.y, kSubpixel), bounds.bottom);
      if (e.firstRow < e.endRow) edges.push_back(e);
    }
    first += n;
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.firstRow < b.firstRow; });
  std::vector<Edge> active;
  std::vector<Crossing> crossings;
  size_t next = 0;
  int64_t row = edges.front().firstRow;
  while (next < edges.size() || !active.empty()) {
    if (active.empty()) row = std::max(row, edges[next].firstRow);
    while (next < edges.size() && edges[next].firstRow <= row) {
      active.push_back(edges[next]);
      active.back().start(row);
      ++next;
    }
    // The active edges stay in column order from row to row, where few of
    // them pass each other: an insertion sort moves only those.
    for (size_t i = 1; i < active.size(); ++i) {
      if (active[i].column >= active[i - 1].column) continue;
      Edge moving = active[i];
      size_t j = i;
      for (; j > 0 && moving.column < active[j - 1].column; --j) active[j] = active[j - 1];
      active[j] = moving;
    }
    crossings.clear();
    for (const Edge &e : active) crossings.push_back(Crossing{e.column, e.direction});
    auto emit = [&](int64_t x0, int64_t x1) {
      x0 = std::max<int64_t>(x0, bounds.left);
      x1 = std::min<int64_t>(x1, bounds.right);
      if (x0 < x1) out.push_back(Span{LONG(row), LONG(x0), LONG(x1)});
    };
    if (winding) {
      int count = 0;
      int64_t from = 0;
      for (const Crossing &c : crossings) {
        int before = count;
        count += c.direction;
        if (before == 0 && count != 0) from = c.column;
        else if (before != 0 && count == 0) emit(from, c.column);
      }
    } else {
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) emit(crossings[i].column, crossings[i + 1].column);
    }
    ++row;
    size_t kept = 0;
    for (Edge &e : active) {
      if (e.endRow <= row) continue;
      e.next();
      active[kept++] = e;
    }
    active.resize(kept);
  }
}

Region regionOfSpans(std::vector<Span> &spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span &a, const Span &b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  Region region;
  region.beginBuild();
  std::vector<LONG> row;
  for (size_t i = 0; i < spans.size();) {
    LONG y = spans[i].y;
    row.clear();
    for (; i < spans.size() && spans[i].y == y; ++i) {
      if (spans[i].x0 >= spans[i].x1) continue;
      row.push_back(spans[i].x0);
      row.push_back(spans[i].x1);
    }
    region.addBand(y, y + 1, row.data(), row.size() / 2);
  }
  return region;
}

}  // namespace platform::gdi
