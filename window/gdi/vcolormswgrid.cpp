// The nearest-colour grid: the RGB cube cut into side^3 cells, each listing
// the candidate device colours that can be nearest to some point of the
// cell, so a single-colour search looks at a few candidates only.
//
// Distances are measured in 14-bit space (16-bit components divided by 4).
// A cell is split from its parent by keeping, of the parent's list, the
// colour nearest to the child's centre first and then every colour that is
// not beaten over the whole child box by one already listed: colour A beats
// B over a box when no corner of the box is nearer to B than to A (the set
// of points at least as near to A is a half-space, so the corners decide).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "window/gdi/vcolormsw.h"

namespace {

struct Point {
  int64_t c[3];
};

// A candidate in 14-bit space.
inline Point pointOf(const vcolorMSWDeviceColor &colour) {
  return Point{{colour.red >> 2, colour.green >> 2, colour.blue >> 2}};
}

inline int64_t distance2(const Point &a, const int64_t b[3]) {
  int64_t d0 = a.c[0] - b[0], d1 = a.c[1] - b[1], d2 = a.c[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// A box in 14-bit space, bounds inclusive.
struct Box {
  int64_t low[3], high[3];
};

// Whether every point of the box is at least as near to `a` as to `b`:
// |p-a|^2 - |p-b|^2 = |a|^2 - |b|^2 - 2 p.(a-b) is largest at the corner
// that makes p.(a-b) smallest.
bool beatsOver(const Point &a, const Point &b, const Box &box) {
  int64_t aa = 0, bb = 0, least = 0;
  for (int axis = 0; axis < 3; ++axis) {
    aa += a.c[axis] * a.c[axis];
    bb += b.c[axis] * b.c[axis];
    int64_t d = a.c[axis] - b.c[axis];
    least += d * (d > 0 ? box.low[axis] : box.high[axis]);
  }
  return aa - bb - 2 * least <= 0;
}

// Bound k of an axis cut into m cells, in 14-bit space.
inline int64_t bound(int k, int m) { return (static_cast<int64_t>(k) * 65535 / m) >> 2; }

typedef std::vector<uint32_t> List;

// The child's list from its parent's.
void splitCell(const List &parent, const std::vector<Point> &points, const Box &box, List &child) {
  child.clear();
  if (parent.empty()) return;
  int64_t centre[3];
  for (int axis = 0; axis < 3; ++axis) centre[axis] = (box.low[axis] + box.high[axis]) / 2;
  size_t first = 0;
  int64_t best = distance2(points[parent[0]], centre);
  for (size_t i = 1; i < parent.size(); ++i) {
    int64_t d = distance2(points[parent[i]], centre);
    if (d < best) best = d, first = i;
  }
  child.push_back(parent[first]);
  for (size_t i = 0; i < parent.size(); ++i) {
    if (i == first) continue;
    const Point &candidate = points[parent[i]];
    bool dropped = false;
    for (size_t k = 0; k < child.size();) {
      const Point &listed = points[child[k]];
      if ((listed.c[0] == candidate.c[0] && listed.c[1] == candidate.c[1] && listed.c[2] == candidate.c[2]) ||
          beatsOver(listed, candidate, box)) {
        dropped = true;
        break;
      }
      if (beatsOver(candidate, listed, box))
        child.erase(child.begin() + static_cast<ptrdiff_t>(k));
      else
        ++k;
    }
    if (!dropped) child.push_back(parent[i]);
  }
}

// Stores a finished list into its cell (the caller's layout rules).
void storeCell(vcolorMSWCell &cell, const List &list, bool small) {
  cell = vcolorMSWCell{};
  size_t n = list.size();
  if (n == 0) return;  // never: every cell keeps at least one candidate
  if (small) {
    cell.small[0] = static_cast<uint8_t>(n - 1);
    if (n <= 7) {
      for (size_t i = 0; i < n; ++i) cell.small[1 + i] = static_cast<uint8_t>(list[i]);
    } else {
      cell.list = static_cast<uint8_t *>(vmemAlloc(n));
      for (size_t i = 0; i < n; ++i) cell.list[i] = static_cast<uint8_t>(list[i]);
    }
  } else {
    cell.count = static_cast<uint32_t>(n - 1);
    if (n == 1) {
      cell.index = list[0];
    } else {
      cell.wide = static_cast<uint32_t *>(vmemAlloc(n * sizeof(uint32_t)));
      std::copy(list.begin(), list.end(), cell.wide);
    }
  }
}

}  // namespace

vcolorMSWCell *_vcolorMSWBuildGrid(const vcolorMSWDeviceColor *colours, int count, int *exponent) {
  std::vector<Point> points(static_cast<size_t>(count > 0 ? count : 0));
  List root;
  for (int i = 0; i < count; ++i) {
    points[static_cast<size_t>(i)] = pointOf(colours[i]);
    if (colours[i].flags & vcolorMSWDEVICE_CANDIDATE) root.push_back(static_cast<uint32_t>(i));
  }
  if (root.empty())
    _vexGenerate(&vexValueClass, vexSetMessage, "no candidate device colour", vexSetProcedureName,
                 "_vcolorMSWBuildGrid", vexEND);
  int64_t target = std::clamp<int64_t>(2 * static_cast<int64_t>(root.size()), 512, 4096);

  // Cells of the grid being split, red outermost, blue innermost.
  int cuts[3] = {1, 1, 1};
  int e = 0;
  std::vector<List> cells(1, root);
  std::vector<List> next;
  while (static_cast<int64_t>(1) << (3 * e) < target) {
    for (int axis = 0; axis < 3; ++axis) {
      int doubled[3] = {cuts[0], cuts[1], cuts[2]};
      doubled[axis] *= 2;
      next.assign(static_cast<size_t>(doubled[0]) * doubled[1] * doubled[2], List());
      for (int r = 0; r < doubled[0]; ++r)
        for (int g = 0; g < doubled[1]; ++g)
          for (int b = 0; b < doubled[2]; ++b) {
            int at[3] = {r, g, b};
            int parentAt[3] = {r, g, b};
            parentAt[axis] /= 2;
            Box box;
            for (int k = 0; k < 3; ++k) {
              box.low[k] = bound(at[k], doubled[k]);
              box.high[k] = bound(at[k] + 1, doubled[k]);
            }
            const List &parent = cells[(static_cast<size_t>(parentAt[0]) * cuts[1] + parentAt[1]) * cuts[2] + parentAt[2]];
            splitCell(parent, points, box, next[(static_cast<size_t>(r) * doubled[1] + g) * doubled[2] + b]);
          }
      cells.swap(next);
      cuts[axis] = doubled[axis];
    }
    ++e;
  }

  bool small = count <= 256;
  auto *grid = static_cast<vcolorMSWCell *>(vmemAlloc(cells.size() * sizeof(vcolorMSWCell)));
  for (size_t i = 0; i < cells.size(); ++i) grid[i] = vcolorMSWCell{};
  try {
    for (size_t i = 0; i < cells.size(); ++i) storeCell(grid[i], cells[i], small);
  } catch (...) {
    _vcolorMSWFreeGrid(grid, e, count);
    throw;
  }
  *exponent = e;
  return grid;
}

void _vcolorMSWFreeGrid(vcolorMSWCell *grid, int exponent, int count) {
  if (!grid) return;
  size_t cells = static_cast<size_t>(1) << (3 * exponent);
  for (size_t i = 0; i < cells; ++i) {
    vcolorMSWCell &cell = grid[i];
    if (count <= 256) {
      if (cell.small[0] >= 7 && cell.list) vmemFree(cell.list);
    } else if (cell.count >= 1 && cell.wide) {
      vmemFree(cell.wide);
    }
  }
  vmemFree(grid);
}

uint32_t _vcolorMSWGridNearest(const vcolorMSWCell *grid, int exponent, const vcolorMSWDeviceColor *colours,
                               int count, uint16_t red, uint16_t green, uint16_t blue, int64_t best) {
  int s = 16 - exponent;
  const vcolorMSWCell &cell =
      grid[(static_cast<size_t>(red >> s) << (2 * exponent)) + (static_cast<size_t>(green >> s) << exponent) +
           (blue >> s)];
  const int r = red >> 2, g = green >> 2, b = blue >> 2;
  auto distance = [&](uint32_t index) {
    const vcolorMSWDeviceColor &c = colours[index];
    int64_t dr = (c.red >> 2) - r, dg = (c.green >> 2) - g, db = (c.blue >> 2) - b;
    return dr * dr + dg * dg + db * db;
  };
  // The list and its length.
  uint32_t n;
  const uint8_t *bytes = nullptr;
  const uint32_t *words = nullptr;
  uint32_t single = 0;
  if (count <= 256) {
    n = cell.small[0] + 1u;
    bytes = n <= 7 ? cell.small + 1 : cell.list;
    single = bytes[0];
  } else {
    n = cell.count + 1;
    if (n == 1)
      single = static_cast<uint32_t>(cell.index);
    else
      words = cell.wide;
  }
  if (n == 1 && best < 0) return single;
  uint32_t chosen;
  int64_t least;
  uint32_t start = 0;
  if (best < 0) {
    chosen = bytes ? bytes[0] : words[0];
    least = distance(chosen);
    start = 1;
  } else {
    chosen = static_cast<uint32_t>(best);
    least = distance(chosen);
  }
  for (uint32_t i = start; i < n; ++i) {
    uint32_t index = bytes ? bytes[i] : (words ? words[i] : single);
    int64_t d = distance(index);
    if (d < least) least = d, chosen = index;
  }
  return chosen;
}

void _vcolorMSWRebuildGrid(void) {
  vcolorMSWState *state = _vcolorMSWGetState();
  if (!state->grid) return;
  _vcolorMSWFreeGrid(state->grid, state->gridExponent, state->deviceCount);
  state->grid = nullptr;
  int exponent = 0;
  state->grid = _vcolorMSWBuildGrid(state->device, state->deviceCount, &exponent);
  state->gridExponent = exponent;
  state->gridShift = 16 - exponent;
  state->gridCells = 1 << (3 * exponent);
}
