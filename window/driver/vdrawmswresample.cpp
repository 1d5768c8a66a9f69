// Images and masks moved by a matrix the platform's blits cannot follow
// (turned, sheared, mirrored, upside down): where an image rectangle lands
// on the device, and the walk over the device pixels that reads, for each,
// the image pixel under its centre in 16.16 steps.
#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/vmem.h"
#include "window/driver/vdrawmsw_int.h"

namespace vdrawmsw {
namespace {

// The matrix's kind flags that ask for more than a translation.
constexpr uint16_t kNotTranslation =
    vmatrixFixedFLIP_X | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y | vmatrixFixedROTATE;

}  // namespace

vrect spanned(double x0, double y0, double x1, double y1) {
  auto edge = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, double(INT16_MIN), double(INT16_MAX)); };
  x0 = edge(x0), y0 = edge(y0), x1 = edge(x1), y1 = edge(y1);
  if (!(x1 > x0) || !(y1 > y0)) return vrect{0, 0, 0, 0};
  return vrect{int16_t(x0), int16_t(y0), int16_t(std::min(x1 - x0, double(INT16_MAX))),
               int16_t(std::min(y1 - y0, double(INT16_MAX)))};
}

namespace {

vrect intersectAny(const vrect &a, const vrect &b) {
  if (isEmpty(a) || isEmpty(b)) return vrect{0, 0, 0, 0};
  return intersect(a, b);
}

vfixed toFixed(double v) { return vfixed(std::clamp(std::floor(v * 65536.0 + 0.5), double(INT32_MIN), double(INT32_MAX))); }

}  // namespace

uint16_t matrixKind(const vmatrixFixed *m) { return vmatrixFixedClassify(m); }

bool imageRects(const vmatrixFixed *m, vrect *source, const vrect &clip, vrect *dest, vfixed *startX, vfixed *startY) {
  vrect s = *source, dv{0, 0, 0, 0};
  uint16_t kind = matrixKind(m);
  if (kind & kNotTranslation) {
    // Image space to device space: the source's device box, rounded in
    // (a device pixel shows the image when its centre, near enough, does).
    double a = vfixedToDouble(m->a), b = vfixedToDouble(m->b), c = vfixedToDouble(m->c), d = vfixedToDouble(m->d);
    double tx = vfixedToDouble(m->tx), ty = vfixedToDouble(m->ty), det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    auto toDevice = [&](double x, double y, double *ox, double *oy) {
      double rx = x - tx, ry = y - ty;
      *ox = (d * rx - c * ry) / det;
      *oy = (a * ry - b * rx) / det;
    };
    double xs[4], ys[4];
    toDevice(s.x, s.y, &xs[0], &ys[0]);
    toDevice(double(s.x) + s.width, s.y, &xs[1], &ys[1]);
    toDevice(s.x, double(s.y) + s.height, &xs[2], &ys[2]);
    toDevice(double(s.x) + s.width, double(s.y) + s.height, &xs[3], &ys[3]);
    double left = *std::min_element(xs, xs + 4), right = *std::max_element(xs, xs + 4);
    double top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
    dv = intersectAny(spanned(std::floor(left + 0.6), std::floor(top + 0.6), std::floor(right + 0.4),
                              std::floor(bottom + 0.4)),
                      clip);
    if (isEmpty(dv)) return false;
    // The part of the source those device pixels show, rounded out.
    double ix[4], iy[4];
    const double cx[4] = {double(dv.x), double(dv.x) + dv.width, double(dv.x), double(dv.x) + dv.width};
    const double cy[4] = {double(dv.y), double(dv.y), double(dv.y) + dv.height, double(dv.y) + dv.height};
    for (int i = 0; i < 4; ++i) ix[i] = a * cx[i] + c * cy[i] + tx, iy[i] = b * cx[i] + d * cy[i] + ty;
    s = intersectAny(s, spanned(std::floor(*std::min_element(ix, ix + 4)), std::floor(*std::min_element(iy, iy + 4)),
                                std::ceil(*std::max_element(ix, ix + 4)), std::ceil(*std::max_element(iy, iy + 4))));
    // The image point under the centre of the first device pixel.
    double x0 = dv.x + 0.5, y0 = dv.y + 0.5;
    *startX = toFixed(a * x0 + c * y0 + tx);
    *startY = toFixed(b * x0 + d * y0 + ty);
  } else {
    // A translation, y mirrored when d is negative.
    bool flipped = m->d < 0;
    long tx = roundFixed(m->tx), ty = roundFixed(m->ty);
    double x = double(s.x) - tx, y = flipped ? double(ty) - s.y - s.height : double(s.y) - ty;
    dv = intersectAny(spanned(x, y, x + s.width, y + s.height), clip);
    if (isEmpty(dv)) return false;
    double sy = flipped ? double(ty) - dv.y - dv.height : double(dv.y) + ty;
    s = spanned(double(dv.x) + tx, sy, double(dv.x) + tx + dv.width, sy + dv.height);
    *startX = vfixed(int64_t(s.x) * 65536 + 0x8000);
    *startY = flipped ? vfixed(int64_t(s.y + s.height) * 65536 - 0x8000) : vfixed(int64_t(s.y) * 65536 + 0x8000);
  }
  *source = s;
  *dest = dv;
  return !isEmpty(s) && !isEmpty(dv);
}

uint32_t pixelOperation(int mode, uint32_t s, uint32_t d) {
  switch (mode) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & ~d;
    case 3: return s;
    case 4: return d & ~s;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return ~(s | d);
    case 9: return s ^ ~d;
    case 10: return ~d;
    case 11: return s | ~d;
    case 12: return ~s;
    case 13: return ~s | d;
    case 14: return ~(s & d);
    case 15: return ~0u;
    default: return d;  // 5, 16, 17: the destination stays
  }
}

namespace {

// Calls visit(column, row, image x, image y) for every destination pixel
// of a width x height rectangle whose source position, stepped from the
// start by (a, b) per column and (c, d) per row, falls in the source
// rectangle (image space, y up).
// Narrows [first, last) to the columns c where lo <= v0 + step c < hi may
// hold, one column to spare at each end (the caller checks each pixel).
void narrow(int64_t v0, int64_t step, int64_t lo, int64_t hi, int64_t *first, int64_t *last) {
  if (step == 0) {
    if (v0 < lo || v0 >= hi) *last = *first;
    return;
  }
  double c0 = double(lo - v0) / double(step), c1 = double(hi - v0) / double(step);
  if (c0 > c1) std::swap(c0, c1);
  *first = std::max(*first, int64_t(std::max(std::floor(c0), -1e15)) - 1);
  *last = std::min(*last, int64_t(std::min(std::ceil(c1), 1e15)) + 1);
}

// Calls visit(column, row, image x, image y) for every destination pixel
// of a width x height rectangle whose source position, stepped from the
// start by (a, b) per column and (c, d) per row, falls in the source
// rectangle (image space, y up). Each row walks only the columns whose
// positions can fall inside.
template <class Visit>
void walk(const vmatrixFixed *m, vfixed startX, vfixed startY, int width, int height, const vrect &source,
          Visit visit) {
  const int64_t a = m->a, b = m->b, c = m->c, d = m->d;
  const int64_t left = source.x, bottom = source.y, right = left + source.width, top = bottom + source.height;
  for (int row = 0; row < height; ++row) {
    const int64_t x0 = startX + c * row, y0 = startY + d * row;
    int64_t first = 0, last = width;
    narrow(x0, a, left * 65536, right * 65536, &first, &last);
    narrow(y0, b, bottom * 65536, top * 65536, &first, &last);
    // Nothing of the row falls inside; its first column may lie so far on
    // that stepping to it would pass the 64-bit range.
    if (first >= last) continue;
    int64_t x = x0 + a * first, y = y0 + b * first;
    for (int64_t column = first; column < last; ++column, x += a, y += b) {
      int64_t ix = x >> 16, iy = y >> 16;
      if (ix >= left && ix < right && iy >= bottom && iy < top) visit(int(column), row, int(ix), int(iy));
    }
  }
}

}  // namespace

void resample(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const uint32_t *colours,
              int mode, uint8_t *bits, ptrdiff_t stride, int width, int height) {
  // colours: the source rectangle's pixels, rows from its top.
  const int64_t rowLength = source.width, topRow = int64_t(source.y) + source.height - 1;
  auto at = [&](int ix, int iy) { return colours[(topRow - iy) * rowLength + (ix - source.x)]; };
  if (mode == vdrawMODE_COPY) {
    walk(m, startX, startY, width, height, source, [&](int column, int row, int ix, int iy) {
      reinterpret_cast<uint32_t *>(bits + stride * row)[column] = at(ix, iy) & 0xFFFFFF;
    });
    return;
  }
  walk(m, startX, startY, width, height, source, [&](int column, int row, int ix, int iy) {
    uint32_t &out = reinterpret_cast<uint32_t *>(bits + stride * row)[column];
    out = pixelOperation(mode, at(ix, iy), out) & 0xFFFFFF;
  });
}

void resampleValues(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                    const uint8_t *values, size_t valueStride, uint8_t *bits, size_t stride, uint8_t *coverage,
                    size_t coverageStride, int width, int height) {
  const int64_t topRow = int64_t(held.y) + held.height - 1;
  walk(m, startX, startY, width, height, source, [&](int column, int row, int ix, int iy) {
    bits[stride * size_t(row) + size_t(column)] = values[size_t(topRow - iy) * valueStride + size_t(ix - held.x)];
    coverage[coverageStride * size_t(row) + size_t(column >> 3)] |= uint8_t(0x80 >> (column & 7));
  });
}

void transformMask(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                   const uint8_t *mask, size_t maskStride, uint8_t *bits, size_t stride, int width, int height) {
  const int64_t topRow = int64_t(held.y) + held.height - 1;
  walk(m, startX, startY, width, height, source, [&](int column, int row, int ix, int iy) {
    int x = ix - held.x;
    if (mask[size_t(topRow - iy) * maskStride + size_t(x >> 3)] & (0x80 >> (x & 7)))
      bits[stride * size_t(row) + size_t(column >> 3)] |= uint8_t(0x80 >> (column & 7));
  });
}

bool resampleDeviceValues(Data *d, vimage *image, const vmatrixFixed *m, vfixed startX, vfixed startY,
                          const vrect &source, const vrect &box) {
  if (!paletteTarget(d)) return false;
  DeviceEntries entries;
  if (!entries.read(d, image)) return false;
  // The image's entries placed on the device pixels they cover, with those
  // pixels' bits set in a coverage mask; the transfer mode is then the
  // blit's own operation on device values, as on the blit roads.
  const vrect held{0, 0, image->pixmap.width, image->pixmap.height};
  size_t stride = (size_t(box.width) + 3) & ~size_t(3), coverageStride = monoRowBytes(box.width);
  std::vector<uint8_t> rows(stride * size_t(box.height), 0), covered(coverageStride * size_t(box.height), 0);
  resampleValues(m, startX, startY, source, held, entries.rows.data(), entries.stride, rows.data(), stride,
                 covered.data(), coverageStride, box.width, box.height);
  Scratch placed(box.width, box.height, false), coverage(box.width, box.height, true);
  DeviceCopy device(d, placed);
  device.setRows(rows.data(), entries.info.colours);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), box.width, -box.height, 1, 1, BI_RGB, 0, 0, 0, 2, 0},
         {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  coverage.deselect();
  SetDIBits(nullptr, coverage.bitmap(), 0, UINT(box.height), covered.data(), reinterpret_cast<BITMAPINFO *>(&info),
            DIB_RGB_COLORS);
  coverage.reselect();
  blitThroughClip(d, placed, &coverage, box, sourceRop(d->mode));
  return true;
}

}  // namespace vdrawmsw
