// Banded regions: construction, Boolean operations, queries.
#include "platform/gdi/region_int.h"

#include <algorithm>

#include "platform/gdi/gdi.h"

namespace platform::gdi {
namespace {

// Keeps a region as one vector of rectangles in band order and does set algebra on it with two
// nested sweeps. combine walks the bands of both operands downwards and cuts them into slabs of
// rows. For each slab combineSpans sweeps the columns, and addBand appends the result, merging it
// into the band above when both have the same columns. That merging keeps the form unique, so
// operator== can compare lists, and the sort order lets band use a binary search.
LONG clampCoord(LONG v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

bool apply(RegionOp op, bool a, bool b) {
  switch (op) {
    case RegionOp::And: return a && b;
    case RegionOp::Or: return a || b;
    case RegionOp::Xor: return a != b;
    case RegionOp::Diff: return a && !b;
  }
  return false;
}

// Combines two sorted lists of disjoint spans [left, right) into `out`.
void combineSpans(const RECT *a, const RECT *aEnd, const RECT *b, const RECT *bEnd, RegionOp op,
                  std::vector<LONG> &out) {
  out.clear();
  // Each edge flips the state of its list, and a column is written only when the combined state
  // changes, so starts and ends alternate in the output. Xor of [0, 10) and [5, 15) writes 0, 5,
  // 10, 15: the spans [0, 5) and [10, 15).
  bool inA = false, inB = false, inside = false;
  while (a != aEnd || b != bEnd) {
    LONG nextA = a == aEnd ? LONG(INT32_MAX) : (inA ? a->right : a->left);
    LONG nextB = b == bEnd ? LONG(INT32_MAX) : (inB ? b->right : b->left);
    LONG x = std::min(nextA, nextB);
    if (nextA == x) {
      if (inA) ++a;
      inA = !inA;
    }
    // Both lists are flipped before the operation is tested, so edges at the same column count as
    // one event: Or of [0, 5) and [5, 9) gives [0, 9), with no break at 5.
    if (nextB == x) {
      if (inB) ++b;
      inB = !inB;
    }
    bool now = apply(op, inA, inB);
    if (now != inside) {
      out.push_back(x);
      inside = now;
    }
  }
}

}  // namespace

void Region::setRect(const RECT &rect) {
  rects_.clear();
  // A rectangle wholly beyond a limit collapses to zero width or height here and leaves the region
  // empty.
  RECT r{clampCoord(rect.left), clampCoord(rect.top), clampCoord(rect.right), clampCoord(rect.bottom)};
  if (!rectEmpty(r)) rects_.push_back(r);
}

RECT Region::box() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT box{rects_.front().left, rects_.front().top, rects_.front().right, rects_.back().bottom};
  for (const RECT &r : rects_) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
  }
  return box;
}

std::pair<const RECT *, const RECT *> Region::band(LONG y) const {
  const RECT *begin = rects_.data(), *end = begin + rects_.size();
  // The first rectangle whose bottom lies below y: its band holds y when
  // its top is not below y.
  const RECT *first = std::upper_bound(begin, end, y, [](LONG v, const RECT &r) { return v < r.bottom; });
  if (first == end || first->top > y) return {first, first};
  const RECT *last = first;
  while (last != end && last->top == first->top) ++last;
  return {first, last};
}

bool Region::contains(LONG x, LONG y) const {
  auto [first, last] = band(y);
  for (const RECT *r = first; r != last; ++r) {
    // Rectangles of a band run left to right, so none of the later ones can hold x either.
    if (x < r->left) return false;
    if (x < r->right) return true;
  }
  return false;
}

bool Region::offset(LONG dx, LONG dy) {
  if (rects_.empty()) return true;
  RECT b = box();
  // The sums are 64-bit because dx and dy can be any LONG. Checking the box covers every
  // rectangle, and doing it before the first write keeps a refused move from shifting only part of
  // the list.
  int64_t limits[4] = {int64_t(b.left) + dx, int64_t(b.top) + dy, int64_t(b.right) + dx, int64_t(b.bottom) + dy};
  for (int64_t v : limits)
    if (v < -kCoordLimit || v > kCoordLimit) return false;
  for (RECT &r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  return true;
}

bool Region::operator==(const Region &other) const {
  if (rects_.size() != other.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECT &a = rects_[i], &b = other.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

void Region::addBand(LONG top, LONG bottom, const LONG *spans, size_t spanCount) {
  if (top >= bottom || spanCount == 0) return;
  // Join touching spans first.
  size_t start = rects_.size();
  for (size_t i = 0; i < spanCount; ++i) {
    LONG left = spans[2 * i], right = spans[2 * i + 1];
    if (left >= right) continue;
    // The test against start keeps a span from being joined to a rectangle of the previous band.
    if (rects_.size() > start && rects_.back().right >= left) {
      rects_.back().right = std::max(rects_.back().right, right);
      continue;
    }
    rects_.push_back(RECT{left, top, right, bottom});
  }
  size_t count = rects_.size() - start;
  if (count == 0 || start == 0) return;
  // The band above: the rectangles before `start` with the last top.
  size_t above = start;
  LONG aboveTop = rects_[start - 1].top;
  while (above > 0 && rects_[above - 1].top == aboveTop) --above;
  // Only a band with as many rectangles that ends exactly at this top can be merged; a gap of even
  // one row keeps them apart.
  if (start - above != count || rects_[start - 1].bottom != top) return;
  for (size_t i = 0; i < count; ++i)
    if (rects_[above + i].left != rects_[start + i].left || rects_[above + i].right != rects_[start + i].right)
      return;
  // Same columns: the band above grows down over the new rows, and the rectangles just appended
  // are dropped.
  for (size_t i = above; i < start; ++i) rects_[i].bottom = bottom;
  rects_.resize(start);
}

void Region::combine(const Region &a, const Region &b, RegionOp op) {
  // Built aside because a or b may be this region, whose list is still being read.
  Region out;
  const std::vector<RECT> &ra = a.rects_, &rb = b.rects_;
  size_t ia = 0, ib = 0;  // first rectangle of the current band of each
  std::vector<LONG> spans;
  // The band of `list` starting at `i` ends at the first rectangle with
  // another top.
  auto bandEnd = [](const std::vector<RECT> &list, size_t i) {
    size_t e = i;
    while (e < list.size() && list[e].top == list[i].top) ++e;
    return e;
  };
  LONG y = INT32_MIN;
  while (ia < ra.size() || ib < rb.size()) {
    bool haveA = ia < ra.size(), haveB = ib < rb.size();
    LONG aTop = haveA ? ra[ia].top : INT32_MAX, bTop = haveB ? rb[ib].top : INT32_MAX;
    // y skips rows that neither list covers. Bands of rows [0, 10) in a and [5, 15) in b give the
    // slabs [0, 5), [5, 10) and [10, 15).
    y = std::max(y, std::min(aTop, bTop));
    bool activeA = haveA && aTop <= y, activeB = haveB && bTop <= y;
    // The slab ends at the next change of either list.
    LONG end = INT32_MAX;
    if (haveA) end = std::min(end, activeA ? ra[ia].bottom : aTop);
    if (haveB) end = std::min(end, activeB ? rb[ib].bottom : bTop);
    size_t ea = activeA ? bandEnd(ra, ia) : ia, eb = activeB ? bandEnd(rb, ib) : ib;
    // A list with no band in this slab passes an empty range, so its side counts as outside
    // throughout.
    combineSpans(ra.data() + ia, ra.data() + ea, rb.data() + ib, rb.data() + eb, op, spans);
    out.addBand(y, end, spans.data(), spans.size() / 2);
    y = end;
    // A band is left only once its bottom is reached; until then its remaining rows take part in
    // the next slab.
    if (activeA && ra[ia].bottom <= y) ia = ea;
    if (activeB && rb[ib].bottom <= y) ib = eb;
  }
  rects_.swap(out.rects_);
}

int regionType(const Region &region) {
  return region.empty() ? NULLREGION : region.simple() ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform::gdi
