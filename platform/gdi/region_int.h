// Regions as sorted y-x bands, the platform's one region representation
// (clip regions, update regions, region objects). Internal to platform/gdi/
// and platform/windows/.
//
// A region is a list of rectangles sorted by top, then left. Rectangles of
// one band share their top and bottom; bands do not overlap; within a band
// rectangles neither overlap nor touch; two bands that touch vertically
// never have the same columns (they would be one band). This form is
// unique, so two regions cover the same pixels exactly when their lists are
// equal.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace platform::gdi {

// Coordinates of regions stay within +-kCoordLimit, so sums of two of them
// never overflow.
constexpr LONG kCoordLimit = (1 << 27) - 1;

enum class RegionOp { And, Or, Xor, Diff };

// Whether a rectangle holds no pixel (right and bottom are exclusive).
inline bool rectEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
// The part two rectangles share, into `out` (which may be either of them);
// false when they share no pixel.
inline bool rectIntersect(const RECT &a, const RECT &b, RECT &out) {
  out = RECT{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
             a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return !rectEmpty(out);
}

class Region {
 public:
  Region() = default;
  explicit Region(const RECT &rect) { setRect(rect); }

  // Empty when the rectangle is (right and bottom are exclusive).
  void setRect(const RECT &rect);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  // One rectangle, or several.
  bool simple() const { return rects_.size() == 1; }
  const std::vector<RECT> &rects() const { return rects_; }
  // The bounding box; all zeros when empty.
  RECT box() const;
  bool contains(LONG x, LONG y) const;
  // False (the region unchanged) when the result would leave the limits.
  bool offset(LONG dx, LONG dy);
  bool operator==(const Region &other) const;

  // this := a op b (either may be this region).
  void combine(const Region &a, const Region &b, RegionOp op);

  // The rectangles of the band that holds row y, as [first, last); empty
  // when no band does.
  std::pair<const RECT *, const RECT *> band(LONG y) const;

  // Builds a region band by band from the top: each band [top, bottom)
  // with its column spans sorted and disjoint (touching spans are joined).
  // A band must not start above the end of the previous one; a band with
  // the same spans as the one just above it, touching it, joins it.
  void beginBuild() { rects_.clear(); }
  void addBand(LONG top, LONG bottom, const LONG *spans, size_t spanCount);

 private:
  std::vector<RECT> rects_;
};

// Region type answers of the region and clip calls.
int regionType(const Region &region);

}  // namespace platform::gdi
