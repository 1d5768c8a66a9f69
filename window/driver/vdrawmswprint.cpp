// The native driver on a printer: no ternary raster operations with a
// brush there. A mask (glyphs, a masked image, the clip mask, a shape drawn
// through the clip mask) becomes a region of its set pixels, filled with
// the brush; an image becomes rows of colours drawn with StretchDIBits in
// bands, clipped to the region of its masks. An image the platform cannot
// place (turned, sheared, mirrored) is resampled into new rows of the
// device rectangle it covers; when it does not fill that rectangle (turned
// by other than a right angle, sheared) a coverage mask of the pixels it
// reaches keeps the rest of the page as it was.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/vex.h"
#include "window/driver/vdrawmsw_int.h"

namespace vdrawmsw {

void (*printBandObserver)(int rows) = nullptr;

namespace {

// The mask's pixel at (x, y), rows from the top; clear outside it.
bool maskPixel(const MaskBits &m, int x, int y) {
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return false;
  return (m.bits[size_t(y) * m.stride + size_t(x) / 8] >> (7 - x % 8)) & 1;
}

// The destination's pixel (column c, row r from its top): set where both
// masks are.
bool setAt(const MaskBits *first, const MaskBits *second, int c, int r) {
  return (!first || maskPixel(*first, first->x + c, first->y + r)) &&
         (!second || maskPixel(*second, second->x + c, second->y + r));
}

bool sameRows(const MaskBits *first, const MaskBits *second, int width, int r0, int r1) {
  for (int c = 0; c < width; ++c)
    if (setAt(first, second, c, r0) != setAt(first, second, c, r1)) return false;
  return true;
}

// The printer's origin at the physical page's corner: a region in device
// units (a clip region) is the logical one moved by the viewport origin.
void toDeviceUnits(HDC dc, HRGN region) {
  POINT origin{0, 0};
  GetViewportOrgEx(dc, &origin);
  OffsetRgn(region, origin.x, origin.y);
}

// The DC's clip region set back to the driver's own at the end of a scope.
class DriverClip {
 public:
  explicit DriverClip(Data *d) : d_(d) {}
  DriverClip(const DriverClip &) = delete;
  DriverClip &operator=(const DriverClip &) = delete;
  ~DriverClip() { SelectClipRgn(d_->dc.get(), d_->clipRegion.get()); }

 private:
  Data *d_;
};

// The clip mask as MaskBits under the destination's first pixel. Its rows
// are read into `rows` unless they are there already: a caller with
// several rectangles reads them once.
MaskBits clipMaskBits(Data *d, std::vector<uint8_t> &rows, const vrect &dest) {
  const vrect &c = d->clipRect;
  if (rows.empty()) {
    d->clipMask.deselect();
    rows = monoRowsOf(d->clipMask.dc(), d->clipMask.bitmap(), c.width, c.height);
    d->clipMask.reselect();
  }
  return MaskBits{rows.data(), monoRowBytes(c.width), c.width, c.height, dest.x - c.x, dest.y - c.y};
}

// Colours of the image's rectangle (image space, y up) as rows from its
// top.
std::vector<uint32_t> coloursOf(vimage *image, const vrect &s) {
  std::vector<uint32_t> colours(size_t(s.width) * size_t(s.height));
  vrect fromTop{s.x, int16_t(image->pixmap.height - s.y - s.height), s.width, s.height};
  readColours(image, fromTop, reinterpret_cast<uint8_t *>(colours.data()), ptrdiff_t(s.width) * 4);
  return colours;
}

// A matrix that fills the device rectangle with the image: turned by a
// right angle or not at all, the same scale both ways.
bool uniform(const vmatrixFixed *m) {
  if (m->a == 0 && m->d == 0) return std::llabs(int64_t(m->b)) == std::llabs(int64_t(m->c));
  if (m->b == 0 && m->c == 0) return std::llabs(int64_t(m->a)) == std::llabs(int64_t(m->d));
  return false;
}

}  // namespace

std::vector<uint8_t> monoRowsOf(HDC dc, HBITMAP bitmap, int width, int height) {
  std::vector<uint8_t> rows(monoRowBytes(width) * size_t(height));
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  if (height > 0 &&
      GetDIBits(dc, bitmap, 0, UINT(height), rows.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS) <= 0)
    raiseNoResources("No Windows resources (DIBITMAP)");
  return rows;
}

namespace {

// A union of many rectangles made by merging equal-sized parts (as a binary
// counter adds): each rectangle takes part in a logarithmic number of
// unions, so a mask of many runs costs n log n, not n squared, and few
// regions are alive at once.
class RegionUnion {
 public:
  void add(int left, int top, int right, int bottom) {
    parts_.push_back(Part{Owned<HRGN>(made(CreateRectRgn(left, top, right, bottom), "No Windows resources (REGION)")), 0});
    while (parts_.size() > 1 && parts_[parts_.size() - 2].rank == parts_.back().rank) mergeLast();
  }
  // The union, null when nothing was added.
  HRGN release() {
    while (parts_.size() > 1) mergeLast();
    return parts_.empty() ? nullptr : parts_.back().region.release();
  }

 private:
  struct Part {
    Owned<HRGN> region;
    int rank;
  };
  void merge(Part &into, Part &from) {
    CombineRgn(into.region.get(), into.region.get(), from.region.get(), RGN_OR);
    ++into.rank;
  }
  void mergeLast() {
    merge(parts_[parts_.size() - 2], parts_.back());
    parts_.pop_back();
  }
  std::vector<Part> parts_;
};

}  // namespace

HRGN maskRegion(const MaskBits *first, const MaskBits *second, const vrect &dest, int *bands) {
  if (bands) *bands = 0;
  if (isEmpty(dest)) return nullptr;
  RegionUnion region;
  int count = 0;
  for (int top = 0; top < dest.height;) {
    // The band: the rows equal to its first.
    int height = 1;
    while (top + height < dest.height && sameRows(first, second, dest.width, top, top + height)) ++height;
    ++count;
    for (int c = 0; c < dest.width;) {
      if (!setAt(first, second, c, top)) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < dest.width && setAt(first, second, end, top)) ++end;
      region.add(dest.x + c, dest.y + top, dest.x + end, dest.y + top + height);
      c = end;
    }
    top += height;
  }
  if (bands) *bands = count;
  return region.release();
}

void printMask(Data *d, const MaskBits *first, const MaskBits *second, const vrect &dest) {
  Owned<HRGN> region(maskRegion(first, second, dest));
  if (!region) return;
  selectBrush(d);
  HDC dc = d->dc.get();
  FillRgn(dc, region.get(), static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
}

void printColours(Data *d, const uint8_t *bits, int width, int height, const vrect &source, const MaskBits *first,
                  const MaskBits *second, const vrect &dest) {
  if (isEmpty(dest) || isEmpty(source)) return;
  HDC dc = d->dc.get();
  DriverClip restore(d);
  if (first || second) {
    Owned<HRGN> region(maskRegion(first, second, dest));
    if (!region) return;
    toDeviceUnits(dc, region.get());
    if (d->clipRegion) CombineRgn(region.get(), region.get(), d->clipRegion.get(), RGN_AND);
    SelectClipRgn(dc, region.get());
  }
  BITMAPINFO info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  int band = dest.height;
  for (int top = 0; top < dest.height;) {
    int rows = std::min(band, dest.height - top);
    // The source rows of the band, in proportion when scaled (at least one).
    int from = source.y + top, count = rows;
    if (source.height != dest.height) {
      from = source.y + int(int64_t(top) * source.height / dest.height);
      int to = source.y + int(int64_t(top + rows) * source.height / dest.height);
      from = std::min(from, source.y + source.height - 1);
      count = std::max(to - from, 1);
    }
    if (printBandObserver) printBandObserver(rows);
    if (StretchDIBits(dc, dest.x, dest.y + top, dest.width, rows, source.x, from, source.width, count, bits, &info,
                      DIB_RGB_COLORS, SRCCOPY) > 0) {
      top += rows;
      continue;
    }
    band /= 2;
    if (band == 0) _vexGenerate(&vexReturnNullClass, vexSetMessage, "StretchDIBits failed", vexEND);
  }
}

void printThroughMask(Data *d, Scratch &mask, const vrect &box) {
  vrect b = intersect(box, d->clipRect);
  if (isEmpty(b)) return;
  mask.deselect();
  std::vector<uint8_t> rows = monoRowsOf(mask.dc(), mask.bitmap(), mask.width(), mask.height());
  mask.reselect();
  MaskBits glyphs{rows.data(), monoRowBytes(mask.width()), mask.width(), mask.height(), b.x - box.x, b.y - box.y};
  std::vector<uint8_t> clipRows;
  MaskBits clip{};
  if (clipMasked(d)) clip = clipMaskBits(d, clipRows, b);
  printMask(d, &glyphs, clipMasked(d) ? &clip : nullptr, b);
}

void printClipMask(Data *d, const vrect *rects, int count) {
  std::vector<uint8_t> clipRows;
  for (int i = 0; i < count; ++i) {
    vrect b = intersect(rects[i], d->clipRect);
    if (isEmpty(b)) continue;
    MaskBits clip = clipMaskBits(d, clipRows, b);
    printMask(d, &clip, nullptr, b);
  }
}

void printScratch(Data *d, Scratch &source, Scratch *coverage, const vrect &box) {
  vrect b = clipMasked(d) ? intersect(box, d->clipRect) : box;
  if (isEmpty(b)) return;
  std::vector<uint8_t> coverRows, clipRows;
  MaskBits cover{}, clip{};
  if (coverage) {
    coverage->deselect();
    coverRows = monoRowsOf(coverage->dc(), coverage->bitmap(), coverage->width(), coverage->height());
    coverage->reselect();
    cover = MaskBits{coverRows.data(), monoRowBytes(coverage->width()), coverage->width(), coverage->height(),
                     b.x - box.x, b.y - box.y};
  }
  if (clipMasked(d)) clip = clipMaskBits(d, clipRows, b);
  vrect from{int16_t(b.x - box.x), int16_t(b.y - box.y), b.width, b.height};
  printColours(d, source.bits(), source.width(), source.height(), from, coverage ? &cover : nullptr,
               clipMasked(d) ? &clip : nullptr, b);
}

void printImage(Data *d, vimage *image, const vmatrixFixed *matrix) {
  uint16_t kind = matrixKind(matrix);
  vrect s{0, 0, image->pixmap.width, image->pixmap.height}, box;
  vfixed startX, startY;
  if (!imageRects(matrix, &s, d->clipRect, &box, &startX, &startY)) return;
  std::vector<uint8_t> clipRows;
  MaskBits clip{};
  if (clipMasked(d)) clip = clipMaskBits(d, clipRows, box);
  const MaskBits *clipBits = clipMasked(d) ? &clip : nullptr;
  std::vector<uint32_t> colours = coloursOf(image, s);
  // Upright with y flipped (scaled or not): the source rectangle stretched
  // into the device rectangle.
  if ((kind & (vmatrixFixedROTATE | vmatrixFixedFLIP_Y | vmatrixFixedFLIP_X)) == vmatrixFixedFLIP_Y) {
    printColours(d, reinterpret_cast<const uint8_t *>(colours.data()), s.width, s.height,
                 vrect{0, 0, s.width, s.height}, clipBits, nullptr, box);
    return;
  }
  // Resampled into new rows of the device rectangle, combined with clear
  // pixels by the transfer mode.
  std::vector<uint32_t> placed(size_t(box.width) * size_t(box.height));
  resample(matrix, startX, startY, s, colours.data(), d->mode, reinterpret_cast<uint8_t *>(placed.data()),
           ptrdiff_t(box.width) * 4, box.width, box.height);
  std::vector<uint8_t> coverRows;
  MaskBits cover{};
  if (!uniform(matrix)) {
    // The pixels the image reaches: the same walk over a mask of all ones.
    size_t sourceStride = monoRowBytes(s.width);
    std::vector<uint8_t> ones(sourceStride * size_t(s.height), 0xFF);
    coverRows.assign(monoRowBytes(box.width) * size_t(box.height), 0);
    transformMask(matrix, startX, startY, s, s, ones.data(), sourceStride, coverRows.data(), monoRowBytes(box.width),
                  box.width, box.height);
    cover = MaskBits{coverRows.data(), monoRowBytes(box.width), box.width, box.height, 0, 0};
  }
  printColours(d, reinterpret_cast<const uint8_t *>(placed.data()), box.width, box.height,
               vrect{0, 0, box.width, box.height}, coverRows.empty() ? nullptr : &cover, clipBits, box);
}

}  // namespace vdrawmsw
