// The shape calls: lines, polylines, polygons, rectangles, rounded
// rectangles, ellipses, arcs, chords, pies and focus rectangles. Each one
// works out its figure's pixels as spans (platform/gdi/figure_int.h) and
// paints them through the raster core: the inside with the brush, the
// outline with the pen, each pixel once.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/blit_int.h"
#include "platform/gdi/figure_int.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Curves longer than this (width plus height) start a pen's dash pattern
// where they enter the clip instead of at their start, so that they cost
// what is seen.
constexpr int64_t kMaxPatternedCurve = int64_t(1) << 20;

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The dash styles PS_DASH .. PS_DASHDOTDOT: a cosmetic pen's lengths in
// pixels, a geometric pen's in widths.
const int64_t kCosmeticDashes[5][6] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
const int64_t kGeometricDashes[5][6] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
const size_t kDashCounts[5] = {0, 2, 2, 4, 6};

// The DC's pen made concrete.
struct Pen {
  enum Kind { None, Thin, Wide } kind = None;
  const PenObject *object = nullptr;
  LineStyle style;       // thin pens
  bool gaps = false;     // thin pens: the pattern's gaps take the background colour
  StrokeStyle stroke;    // wide pens
  int64_t outer = 0, inner = 0;  // wide pens: pixels outside and inside the line
  bool insideFrame = false;

  explicit Pen(const DcObject &dc) {
    object = static_cast<const PenObject *>(handleGet(dc.state.pen, HandleKind::Pen));
    if (!object) return;
    DWORD kind = object->style & PS_STYLE_MASK;
    if (kind == PS_NULL) return;
    bool geometric = (object->style & PS_TYPE_MASK) == PS_GEOMETRIC;
    int64_t width = std::min<int64_t>(object->width, kCoordLimit);
    insideFrame = kind == PS_INSIDEFRAME;
    if (width <= 1) {
      this->kind = Thin;
      if (kind >= PS_DASH && kind <= PS_DASHDOTDOT) {
        style.setLengths(geometric ? kGeometricDashes[kind] : kCosmeticDashes[kind], kDashCounts[kind]);
      } else if (kind == PS_ALTERNATE) {
        const int64_t alternate[2] = {1, 1};
        style.setLengths(alternate, 2);
      } else if (kind == PS_USERSTYLE) {
        std::vector<int64_t> lengths(object->lengths.begin(), object->lengths.end());
        style.setLengths(lengths.data(), lengths.size());
      }
      gaps = !geometric && !style.solid() && dc.state.bkMode == OPAQUE;
      return;
    }
    this->kind = Wide;
    stroke.width = width;
    outer = width / 2;
    inner = (width - 1) / 2;
    if (!object->extended) {  // CreatePen: round, and solid
      stroke.cap = PS_ENDCAP_ROUND;
      stroke.join = PS_JOIN_ROUND;
      return;
    }
    stroke.cap = object->style & PS_ENDCAP_MASK;
    stroke.join = object->style & PS_JOIN_MASK;
    stroke.miterLimit = dc.state.miterLimit;
    if (kind >= PS_DASH && kind <= PS_DASHDOTDOT) {
      for (size_t i = 0; i < kDashCounts[kind]; ++i) stroke.dashes.push_back(double(kGeometricDashes[kind][i] * width));
    } else if (kind == PS_USERSTYLE) {
      for (DWORD v : object->lengths) stroke.dashes.push_back(double(v));
      if (stroke.dashes.size() % 2) stroke.dashes.insert(stroke.dashes.end(), object->lengths.begin(),
                                                          object->lengths.end());
    }
  }
};

// One drawing call: the DC made ready, its pen, and the spans of the
// figure's inside (`fill`), outline (`line`) and the outline pattern's gaps.
struct Shape {
  Drawing d;
  RECT bounds{};  // the clip's box, surface coordinates
  std::vector<Span> fill, line, gaps;
  bool fillSorted = false;  // fill is sorted and disjoint

  bool begin(HDC dc) {
    if (!d.begin(dc)) return false;
    bounds = d.dc->effectiveClip.box();
    return true;
  }
  POINT toSurface(int x, int y) const { return POINT{addCoords(x, d.offset.x), addCoords(y, d.offset.y)}; }
  bool brushHollow() const {
    auto *brush = static_cast<const BrushObject *>(handleGet(d.dc->state.brush, HandleKind::Brush));
    return !brush || brush->log.lbStyle == BS_NULL;
  }

  // A path's outline: lines through the points (closed: back to the first).
  void outline(Pen &pen, const POINT *points, size_t count, bool closed) {
    if (pen.kind == Pen::Wide) {
      strokePath(points, count, closed, pen.stroke, bounds, line);
      return;
    }
    if (pen.kind != Pen::Thin) return;
    for (size_t i = 0; i + 1 < count; ++i)
      cosmeticLine(points[i], points[i + 1], pen.style, bounds, line, pen.gaps ? &gaps : nullptr);
    if (closed && count > 1) cosmeticLine(points[count - 1], points[0], pen.style, bounds, line, pen.gaps ? &gaps : nullptr);
  }

  BOOL paint(const Pen &pen) {
    uint8_t rop = ropFromRop2(d.dc->state.rop2);
    if (rop == 0xAA) return TRUE;
    if (line.empty() && gaps.empty()) {
      if (fill.empty()) return TRUE;
      Surface &target = d.written();
      if (fillSorted) rasterFillSpans(target, d.clip, fill.data(), fill.size(), d.pattern(), rop);
      else fillArea(d, regionOfSpans(fill), d.pattern(), rop);
      return TRUE;
    }
    // The outline's pixels (drawn and gaps) are taken out of the inside,
    // the drawn ones out of the gaps.
    Region lineArea = regionOfSpans(line), between = regionOfSpans(gaps);
    if (!fill.empty()) {
      Region inside = regionOfSpans(fill);
      inside.combine(inside, lineArea, RegionOp::Diff);
      inside.combine(inside, between, RegionOp::Diff);
      fillArea(d, std::move(inside), d.pattern(), rop);
    }
    if (!between.empty()) {
      between.combine(between, lineArea, RegionOp::Diff);
      Pattern background;
      background.value = colorValue(*d.dc, d.surface(), d.dc->state.bkColor);
      fillArea(d, std::move(between), background, rop);
    }
    fillArea(d, std::move(lineArea), makePattern(*d.dc, &pen.object->brush, d.surface()), rop);
    return TRUE;
  }
};

std::vector<POINT> surfacePoints(const Shape &s, const POINT *points, size_t count) {
  std::vector<POINT> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = s.toSurface(points[i].x, points[i].y);
  return out;
}

// ---- Rounded boxes and ellipses

enum class Curve { Closed, Arc, Chord, Pie };

// The figure of a bounding rectangle (right and bottom excluded), corners
// already in order. Empty when the rectangle is.
RoundBox figureOf(POINT topLeft, POINT bottomRight, int64_t cornerWidth, int64_t cornerHeight) {
  int64_t w = int64_t(bottomRight.x) - topLeft.x - 1, h = int64_t(bottomRight.y) - topLeft.y - 1;
  return RoundBox{topLeft.x, topLeft.y, w, h, std::clamp<int64_t>(cornerWidth - 1, 0, std::max<int64_t>(w, 0)),
                  std::clamp<int64_t>(cornerHeight - 1, 0, std::max<int64_t>(h, 0))};
}

// Orders pixels (doubled offsets from a centre, y down) counter-clockwise
// as seen on the screen, starting at the direction `from`.
struct AngleOrder {
  int64_t rx, ry;  // the start direction, y up
  bool firstHalf(int64_t x, int64_t y) const {
    int64_t c = rx * y - ry * x;
    return c > 0 || (c == 0 && rx * x + ry * y > 0);
  }
  bool operator()(const POINT &a, const POINT &b) const {
    int64_t ax = a.x, ay = -int64_t(a.y), bx = b.x, by = -int64_t(b.y);
    bool ha = firstHalf(ax, ay), hb = firstHalf(bx, by);
    if (ha != hb) return ha;
    int64_t c = ax * by - ay * bx;
    if (c != 0) return c > 0;
    return ax * ax + ay * ay < bx * bx + by * by;
  }
};

// A thin patterned pen along a curve's outline pixels: in order round the
// centre from the start direction, the pattern stepping one per pixel.
void patternedCurve(Shape &s, Pen &pen, const RoundBox &box, const Sector *sector, int64_t startX, int64_t startY) {
  RECT area = s.bounds;
  if (box.width + box.height < kMaxPatternedCurve) {
    area.top = LONG(std::max<int64_t>(box.top, -kCoordLimit));
    area.bottom = LONG(std::min<int64_t>(box.top + box.height + 1, kCoordLimit));
    area.left = LONG(std::max<int64_t>(box.left, -kCoordLimit));
    area.right = LONG(std::min<int64_t>(box.left + box.width + 1, kCoordLimit));
  }
  std::vector<Span> spans;
  roundBoxOutline(box, area, spans);
  int64_t cx2 = 2 * box.left + box.width, cy2 = 2 * box.top + box.height;
  std::vector<POINT> pixels;  // doubled offsets
  for (const Span &sp : spans)
    for (LONG x = sp.x0; x < sp.x1; ++x) {
      int64_t dx = 2 * int64_t(x) - cx2, dy = 2 * int64_t(sp.y) - cy2;
      if (!sector || sector->contains(dx, dy)) pixels.push_back(POINT{LONG(dx), LONG(dy)});
    }
  std::sort(pixels.begin(), pixels.end(), AngleOrder{startX, -startY});
  LineStyle &style = pen.style;
  for (const POINT &p : pixels) {
    int64_t at = style.position, entry = 0;
    while (at >= style.lengths[entry]) at -= style.lengths[entry++];
    style.position = (style.position + 1) % style.period;
    LONG x = LONG((cx2 + p.x) / 2), y = LONG((cy2 + p.y) / 2);
    if (x < s.bounds.left || x >= s.bounds.right || y < s.bounds.top || y >= s.bounds.bottom) continue;
    if (entry % 2 == 0) s.line.push_back(Span{y, x, x + 1});
    else if (pen.gaps) s.gaps.push_back(Span{y, x, x + 1});
  }
}

BOOL drawCurve(HDC dc, int left, int top, int right, int bottom, int64_t cornerWidth, int64_t cornerHeight,
               Curve kind, POINT start = {}, POINT end = {}) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  Pen pen(*s.d.dc);
  POINT a = s.toSurface(std::min(left, right), std::min(top, bottom));
  POINT b = s.toSurface(std::max(left, right), std::max(top, bottom));
  if (a.x == b.x || a.y == b.y) return TRUE;
  bool ellipse = kind != Curve::Closed;
  RoundBox box = figureOf(a, b, ellipse ? int64_t(b.x) - a.x : cornerWidth, ellipse ? int64_t(b.y) - a.y : cornerHeight);
  if (pen.kind == Pen::Wide && pen.insideFrame) box = box.grown(-pen.outer);
  if (box.empty()) return TRUE;
  int64_t cx2 = 2 * box.left + box.width, cy2 = 2 * box.top + box.height;
  // The rays, as doubled offsets from the centre.
  POINT startPoint = s.toSurface(start.x, start.y), endPoint = s.toSurface(end.x, end.y);
  int64_t sx = 2 * int64_t(startPoint.x) - cx2, sy = 2 * int64_t(startPoint.y) - cy2;
  int64_t ex = 2 * int64_t(endPoint.x) - cx2, ey = 2 * int64_t(endPoint.y) - cy2;
  Sector sector(sx, sy, ex, ey);
  const Sector *cut = kind == Curve::Closed ? nullptr : &sector;
  // The outline.
  if (pen.kind == Pen::Thin && !pen.style.solid()) {
    if (kind == Curve::Closed) patternedCurve(s, pen, box, nullptr, 1, 0);
    else patternedCurve(s, pen, box, &sector, sx, sy);
  } else if (pen.kind == Pen::Thin) {
    roundBoxOutline(box, s.bounds, s.line);
  } else if (pen.kind == Pen::Wide) {
    roundBoxRing(box.grown(pen.outer), box.grown(-pen.inner), s.bounds, s.line);
  }
  if (cut && !sector.full()) {
    if (pen.kind == Pen::Wide || (pen.kind == Pen::Thin && pen.style.solid()))
      sector.keep(s.line, cx2, cy2);
    // The lines closing a chord or a pie.
    POINT p0 = ellipsePoint(box, sx, sy), p1 = ellipsePoint(box, ex, ey);
    POINT centre{LONG((cx2 + (cx2 >= 0 ? 1 : 0)) / 2), LONG((cy2 + (cy2 >= 0 ? 1 : 0)) / 2)};
    if (kind == Curve::Chord) {
      POINT chord[2] = {p1, p0};
      s.outline(pen, chord, 2, false);
    } else if (kind == Curve::Pie) {
      POINT radii[3] = {p1, centre, p0};
      s.outline(pen, radii, 3, false);
    }
    if (pen.kind == Pen::Thin && kind != Curve::Arc)
      for (POINT p : {p0, p1})
        if (p.x >= s.bounds.left && p.x < s.bounds.right && p.y >= s.bounds.top && p.y < s.bounds.bottom)
          s.line.push_back(Span{p.y, p.x, p.x + 1});
    if (kind == Curve::Arc) return s.paint(pen);
    // The inside: the figure's pixels on the arc's side of the chord, or in
    // the pie's sector.
    if (!s.brushHollow()) {
      RECT rows = s.bounds;
      if (kind == Curve::Pie) {
        // A pie's inside lies between the rows of the centre and the ends
        // of its rays, reaching the figure's top or bottom only where its
        // sweep points straight up or down; a row of margin covers the
        // rounding of the ends and the figure's edge.
        int64_t top = std::min({int64_t(centre.y), int64_t(p0.y), int64_t(p1.y)}) - 2;
        int64_t bottom = std::max({int64_t(centre.y), int64_t(p0.y), int64_t(p1.y)}) + 3;
        if (sector.contains(0, -2)) top = box.top;
        if (sector.contains(0, 2)) bottom = box.top + box.height + 1;
        rows.top = LONG(std::clamp<int64_t>(top, rows.top, rows.bottom));
        rows.bottom = LONG(std::clamp<int64_t>(bottom, rows.top, rows.bottom));
      }
      roundBoxArea(pen.kind == Pen::None ? RoundBox{box.left, box.top, box.width - 1, box.height - 1,
                                                    std::max<int64_t>(box.cornerWidth - 1, 0),
                                                    std::max<int64_t>(box.cornerHeight - 1, 0)}
                                         : box,
                   rows, s.fill);
      int64_t ax = 2 * int64_t(p0.x) - cx2, ay = 2 * int64_t(p0.y) - cy2;
      int64_t bx = 2 * int64_t(p1.x) - cx2, by = 2 * int64_t(p1.y) - cy2;
      if (kind == Curve::Chord)
        keepPixels(s.fill, cx2, cy2, [&](int64_t dx, int64_t dy) {
          return (bx - ax) * (dy - ay) - (by - ay) * (dx - ax) >= 0;
        });
      else
        sector.keep(s.fill, cx2, cy2);
    }
    return s.paint(pen);
  }
  if (kind == Curve::Arc) return s.paint(pen);
  if (!s.brushHollow()) {
    if (pen.kind == Pen::None) {
      RoundBox smaller{box.left, box.top, box.width - 1, box.height - 1, std::max<int64_t>(box.cornerWidth - 1, 0),
                       std::max<int64_t>(box.cornerHeight - 1, 0)};
      roundBoxArea(smaller, s.bounds, s.fill);
    } else {
      roundBoxArea(box, s.bounds, s.fill);
    }
    s.fillSorted = true;
  }
  return s.paint(pen);
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT *previous) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->state.position;
  d->state.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  Pen pen(*s.d.dc);
  POINT ends[2] = {s.toSurface(s.d.dc->state.position.x, s.d.dc->state.position.y), s.toSurface(x, y)};
  s.d.dc->state.position = POINT{x, y};
  s.outline(pen, ends, 2, false);
  return s.paint(pen);
}

BOOL Polyline(HDC dc, const POINT *points, int count) {
  if (!points || count < 2) return findDc(dc) ? invalid() : FALSE;
  DWORD counts[1] = {DWORD(count)};
  return PolyPolyline(dc, points, counts, 1);
}

BOOL PolyPolyline(HDC dc, const POINT *points, const DWORD *counts, DWORD polylines) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  if (!points || !counts || polylines == 0) return invalid();
  for (DWORD i = 0; i < polylines; ++i)
    if (counts[i] < 2) return invalid();
  Pen pen(*s.d.dc);
  size_t first = 0;
  for (DWORD i = 0; i < polylines; ++i) {
    std::vector<POINT> p = surfacePoints(s, points + first, counts[i]);
    s.outline(pen, p.data(), p.size(), false);
    first += counts[i];
  }
  return s.paint(pen);
}

BOOL Polygon(HDC dc, const POINT *points, int count) {
  if (!points || count < 2) return findDc(dc) ? invalid() : FALSE;
  int counts[1] = {count};
  return PolyPolygon(dc, points, counts, 1);
}

BOOL PolyPolygon(HDC dc, const POINT *points, const int *counts, int polygons) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  if (!points || !counts || polygons <= 0) return invalid();
  size_t total = 0;
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return invalid();
    total += size_t(counts[i]);
  }
  Pen pen(*s.d.dc);
  std::vector<POINT> p = surfacePoints(s, points, total);
  if (!s.brushHollow()) {
    std::vector<Subpoint> sub(total);
    for (size_t i = 0; i < total; ++i) sub[i] = subpointOf(p[i]);
    scanPolygons(sub.data(), counts, size_t(polygons), s.d.dc->state.polyFillMode == WINDING, s.bounds, s.fill);
    s.fillSorted = true;
  }
  size_t first = 0;
  for (int i = 0; i < polygons; ++i) {
    s.outline(pen, p.data() + first, size_t(counts[i]), true);
    first += size_t(counts[i]);
  }
  return s.paint(pen);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  Pen pen(*s.d.dc);
  POINT a = s.toSurface(std::min(left, right), std::min(top, bottom));
  POINT b = s.toSurface(std::max(left, right), std::max(top, bottom));
  RoundBox box = figureOf(a, b, 0, 0);
  if (box.empty()) return TRUE;
  if (pen.kind == Pen::None) {
    if (!s.brushHollow()) roundBoxArea(RoundBox{box.left, box.top, box.width - 1, box.height - 1, 0, 0}, s.bounds, s.fill);
    s.fillSorted = true;
    return s.paint(pen);
  }
  if (pen.kind == Pen::Wide && pen.insideFrame) box = box.grown(-pen.outer);
  if (box.empty()) return TRUE;
  if (!s.brushHollow()) roundBoxArea(box, s.bounds, s.fill);
  LONG x0 = LONG(box.left), y0 = LONG(box.top), x1 = LONG(box.left + box.width), y1 = LONG(box.top + box.height);
  POINT corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  s.outline(pen, corners, 4, true);
  if (pen.kind == Pen::Thin && (box.width == 0 || box.height == 0) && s.line.empty() && s.gaps.empty()) {
    // A figure of one pixel: the closed path has no length.
    roundBoxOutline(box, s.bounds, s.line);
  }
  return s.paint(pen);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  return drawCurve(dc, left, top, right, bottom, std::abs(int64_t(width)), std::abs(int64_t(height)), Curve::Closed);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return drawCurve(dc, left, top, right, bottom, INT64_MAX, INT64_MAX, Curve::Closed);
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawCurve(dc, left, top, right, bottom, 0, 0, Curve::Arc, POINT{xStart, yStart}, POINT{xEnd, yEnd});
}

BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawCurve(dc, left, top, right, bottom, 0, 0, Curve::Chord, POINT{xStart, yStart}, POINT{xEnd, yEnd});
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawCurve(dc, left, top, right, bottom, 0, 0, Curve::Pie, POINT{xStart, yStart}, POINT{xEnd, yEnd});
}

BOOL DrawFocusRect(HDC dc, const RECT *rect) {
  Shape s;
  if (!s.begin(dc)) return FALSE;
  if (!rect) return invalid();
  POINT a = s.toSurface(std::min(rect->left, rect->right), std::min(rect->top, rect->bottom));
  POINT b = s.toSurface(std::max(rect->left, rect->right), std::max(rect->top, rect->bottom));
  if (a.x == b.x || a.y == b.y) return TRUE;
  // The frame: top and bottom rows, left and right columns.
  std::vector<Span> frame{{a.y, a.x, b.x}, {b.y - 1, a.x, b.x}};
  for (LONG y = std::max(a.y + 1, s.bounds.top); y < std::min(b.y - 1, s.bounds.bottom); ++y) {
    frame.push_back(Span{y, a.x, a.x + 1});
    frame.push_back(Span{y, b.x - 1, b.x});
  }
  // Every other pixel, by the parity of its logical coordinates.
  Pattern dots;
  dots.solid = false;
  uint32_t all = s.d.surface().keep();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dots.tile[y][x] = ((x + y - s.d.offset.x - s.d.offset.y) & 1) ? 0 : all;
  fillArea(s.d, regionOfSpans(frame), dots, 0x5A);  // PATINVERT
  return TRUE;
}

int SetPolyFillMode(HDC dc, int mode) {
  DcObject *d = findDc(dc);
  if (!d) return 0;
  if (mode != ALTERNATE && mode != WINDING) return invalid();
  int previous = d->state.polyFillMode;
  d->state.polyFillMode = mode;
  return previous;
}

int GetPolyFillMode(HDC dc) {
  DcObject *d = findDc(dc);
  return d ? d->state.polyFillMode : 0;
}
