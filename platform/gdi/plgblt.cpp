// PlgBlt: a source rectangle copied onto a parallelogram, through the
// raster core's transformed blit.
#include <algorithm>

#include "platform/gdi/blit_int.h"

using namespace platform;
using namespace platform::gdi;

BOOL PlgBlt(HDC destination, const POINT *points, HDC source, int sourceX, int sourceY, int width, int height,
            HBITMAP mask, int maskX, int maskY) {
  Drawing d;
  if (!d.begin(destination)) return FALSE;
  bool sized = points && width > 0 && height > 0;
  Source from;
  POINT sourceOffset;
  BitmapObject *m = nullptr;
  if (sized && !d.source(source, from, sourceOffset)) return FALSE;
  if (sized && mask && !(m = findBitmap(mask))) return FALSE;
  // The corners in surface coordinates, and the two edges from the first.
  int64_t x0 = 0, y0 = 0, e1x = 0, e1y = 0, e2x = 0, e2y = 0;
  if (sized) {
    x0 = addCoords(points[0].x, d.offset.x), y0 = addCoords(points[0].y, d.offset.y);
    e1x = addCoords(points[1].x, d.offset.x) - x0, e1y = addCoords(points[1].y, d.offset.y) - y0;
    e2x = addCoords(points[2].x, d.offset.x) - x0, e2y = addCoords(points[2].y, d.offset.y) - y0;
  }
  int64_t det = e1x * e2y - e1y * e2x;
  if (det == 0 || (m && !m->surface.mono())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A doubled destination point (X, Y) lies at source offset u = width *
  // (R x e2) / det, v = height * (e1 x R) / det, where R = (X - 2 x0, Y - 2 y0)
  // / 2 is its offset from the first corner.
  AffineMap map;
  map.ux = __int128(width) * e2y;
  map.uy = -__int128(width) * e2x;
  map.u0 = -(map.ux * (2 * x0) + map.uy * (2 * y0));
  map.vx = -__int128(height) * e1y;
  map.vy = __int128(height) * e1x;
  map.v0 = -(map.vx * (2 * x0) + map.vy * (2 * y0));
  map.den = 2 * __int128(det);
  if (map.den < 0) {
    for (__int128 *v : {&map.u0, &map.ux, &map.uy, &map.v0, &map.vx, &map.vy, &map.den}) *v = -*v;
  }
  map.left = int64_t(sourceX) + sourceOffset.x;
  map.top = int64_t(sourceY) + sourceOffset.y;
  map.width = width;
  map.height = height;
  // Every pixel the parallelogram can reach.
  int64_t xs[4] = {x0, x0 + e1x, x0 + e2x, x0 + e1x + e2x}, ys[4] = {y0, y0 + e1y, y0 + e2y, y0 + e1y + e2y};
  RECT rect{addCoords(*std::min_element(xs, xs + 4), 0), addCoords(*std::min_element(ys, ys + 4), 0),
            addCoords(*std::max_element(xs, xs + 4), 0), addCoords(*std::max_element(ys, ys + 4), 0)};
  if (!rectIntersect(rect, d.dc->effectiveClip.box(), rect)) return TRUE;
  Mask bits;
  if (m) bits = Mask{&m->surface, addCoords(maskX, -map.left), addCoords(maskY, -map.top)};
  rasterTransform(d.written(), d.clip, rect, from, map, m ? &bits : nullptr, d.pattern(), 0xCC);
  return TRUE;
}
