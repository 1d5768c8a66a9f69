// Figures: the pixels of polygons, lines, ellipses and the outlines of wide
// pens, as spans of rows that the raster core then paints. Internal to
// platform/gdi/.
//
// Coordinates are surface pixels; the integer point (x, y) is the centre
// of pixel (x, y). Every generator limits its rows (and clamps its spans)
// to a bounding rectangle, the clip's box, so that figures far larger than
// the surface cost no more than what can be seen. Spans may come out in
// any order and may overlap unless a generator says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/raster_int.h"
#include "platform/gdi/region_int.h"

namespace platform::gdi {

// ---- Polygons

// Sub-pixel coordinates: 1/256 pixel.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = int64_t(1) << kSubpixelBits;
struct Subpoint {
  int64_t x, y;
};
inline Subpoint subpointOf(POINT p) { return Subpoint{int64_t(p.x) * kSubpixel, int64_t(p.y) * kSubpixel}; }

// The area rule: a pixel is inside when its centre is, a centre on a left or
// top edge counting as inside and one on a right or bottom edge as outside
// (the top-left rule), so polygons sharing an edge never both take a pixel
// and leave none out. Each polygon is closed by the edge from its last point
// to its first. With `winding` a pixel is inside when the polygons wind
// round it a non-zero number of times, else when they cross an odd number
// of times. The spans come out row by row from the top, sorted and
// disjoint.
void scanPolygons(const Subpoint *points, const int *counts, size_t polygons, bool winding, const RECT &bounds,
                  std::vector<Span> &out);

// The pixels of a set of spans, each pixel once.
Region regionOfSpans(std::vector<Span> &spans);

// ---- Rounded boxes and ellipses

// A figure through pixel centres: columns left .. left + width, rows top ..
// top + height (width and height are distances between pixel centres, so
// a box of one pixel has both 0), its corners quarter ellipses whose full
// ellipse measures cornerWidth x cornerHeight the same way (0 for square
// corners; width x height for an ellipse). A rectangle, a rounded
// rectangle and an ellipse are all rounded boxes, drawn by one rasteriser.
//
// Each row of the figure reaches out to the column nearest where the curve
// crosses the row's centre line (halves outward) or, where the curve runs
// flatter, to the last column it covers within half a row further in; so
// the figure touches all four sides of its box. The shape is symmetric
// left to right and top to bottom, and settled exactly in integers.
struct RoundBox {
  int64_t left, top, width, height, cornerWidth, cornerHeight;
  bool empty() const { return width < 0 || height < 0; }
  // The box grown by `by` pixels on every side (negative: shrunk), corners
  // growing with it.
  RoundBox grown(int64_t by) const;
};
// Every pixel on or inside the figure's outline; sorted and disjoint.
void roundBoxArea(const RoundBox &box, const RECT &bounds, std::vector<Span> &out);
// The outline of a one-pixel pen: in each row the pixels from the figure's
// edge to where the next row out reaches, so the outline is connected.
void roundBoxOutline(const RoundBox &box, const RECT &bounds, std::vector<Span> &out);
// The outline of a wide pen: the area of `outer` less what lies strictly
// inside the outline of `inner`. Both have the same centre.
void roundBoxRing(const RoundBox &outer, const RoundBox &inner, const RECT &bounds, std::vector<Span> &out);

// The part of an ellipse's plane swept counter-clockwise (as seen on the
// screen) from the ray through `start` to the ray through `end`, both
// given from the centre in doubled pixel units with y growing downwards.
// The start ray belongs to the sector, the end ray does not; rays of one
// direction make the whole plane. The centre belongs to it.
class Sector {
 public:
  Sector(int64_t startX, int64_t startY, int64_t endX, int64_t endY);
  // A pixel at doubled offset (dx, dy) from the centre.
  bool contains(int64_t dx, int64_t dy) const;
  bool full() const { return full_; }
  // Keeps the pixels of the spans whose doubled offset from (centreX2,
  // centreY2) the sector contains, splitting spans where needed: what
  // `keepPixels` with `contains` keeps. Along a row the test can change
  // only next to where a ray's line crosses it and at the centre, so each
  // span is cut there and tested once per piece instead of per pixel.
  void keep(std::vector<Span> &spans, int64_t centreX2, int64_t centreY2) const;

 private:
  int64_t sx_, sy_, ex_, ey_;  // y upwards
  bool full_;
};
// Keeps the pixels of the spans whose doubled offset from (centreX2,
// centreY2) the test accepts, splitting spans where needed.
template <typename Test>
void keepPixels(std::vector<Span> &spans, int64_t centreX2, int64_t centreY2, Test test) {
  std::vector<Span> kept;
  for (const Span &s : spans) {
    int64_t dy = 2 * int64_t(s.y) - centreY2;
    LONG run = s.x0;
    for (LONG x = s.x0; x < s.x1; ++x) {
      if (test(2 * int64_t(x) - centreX2, dy)) continue;
      if (run < x) kept.push_back(Span{s.y, run, x});
      run = x + 1;
    }
    if (run < s.x1) kept.push_back(Span{s.y, run, s.x1});
  }
  spans.swap(kept);
}
// Where the ray from the box's centre in direction (dx, dy) (doubled
// units, y down) meets its ellipse, rounded to the nearest pixel.
POINT ellipsePoint(const RoundBox &box, int64_t dx, int64_t dy);

// ---- Lines

// A dash pattern: lengths alternately drawn and skipped, starting with a
// drawn one, in pixels. An odd list is used twice over (the second time
// skipping where the first drew). Empty: solid. `position` runs on from
// segment to segment.
struct LineStyle {
  std::vector<int64_t> lengths;  // even count after `setLengths`
  int64_t period = 0;
  int64_t position = 0;
  void setLengths(const int64_t *values, size_t count);
  bool solid() const { return lengths.empty(); }
};

// A one-pixel line from `a` to `b`, `b` excluded: one pixel per step along
// the longer axis (a diagonal counting as horizontal), the other coordinate
// rounded half up. The pixels do not depend on the direction of drawing.
// Drawn pixels go to `on`, those the style skips to `off` (when given).
void cosmeticLine(POINT a, POINT b, LineStyle &style, const RECT &bounds, std::vector<Span> &on,
                  std::vector<Span> *off);

// A wide pen's outline of a path: the area within width / 2 of it, with
// the ends capped and the corners joined as the pen says (PS_ENDCAP_*,
// PS_JOIN_*; miter joins longer than the miter limit in half-widths are
// bevelled). Dashes
// (in pixels, as LineStyle, even count) cut the path into pieces, each
// capped. A closed path is joined at every point and has no ends.
struct StrokeStyle {
  int64_t width = 1;
  DWORD cap = 0, join = 0;
  double miterLimit = 10;  // miter joins longer than this many half-widths are bevelled
  std::vector<double> dashes;
};
void strokePath(const POINT *points, size_t count, bool closed, const StrokeStyle &style, const RECT &bounds,
                std::vector<Span> &out);

}  // namespace platform::gdi
