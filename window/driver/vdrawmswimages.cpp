// Images in the native driver: an image placed by a matrix from device
// space to image space. Upright at one pixel per device pixel it is one
// BitBlt from the image's device bitmap; only scaled, one StretchBlt; any
// other matrix (turned, sheared, mirrored, upside down) resamples it pixel
// by pixel into the device pixels it covers. 1-bit images are painted as
// masks in the drawing colour the same ways.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/vmem.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/gdi/vwindowgdi.h"

namespace vdrawmsw {
namespace {

long roundHalfUp(double v) { return long(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)); }

// Member flag of a device bitmap that stands for a window's contents.
constexpr uint16_t kWindowBitmap = 8;

// Upright with y flipped (the device's rows run down, the image's up) and
// no turn: the platform's blits place it.
bool plainKind(uint16_t kind) {
  return (kind & (vmatrixFixedROTATE | vmatrixFixedFLIP_Y | vmatrixFixedFLIP_X)) == vmatrixFixedFLIP_Y;
}
bool scaledKind(uint16_t kind) { return kind & (vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y); }

// The image's rectangle in image space (y up) as rows from its top.
vrect fromTop(const vimage *image, const vrect &s) {
  return vrect{s.x, int16_t(image->pixmap.height - s.y - s.height), s.width, s.height};
}

// A plain, scaled image's device rectangle: the whole image stretched into
// it (the DC's clip region and the clip rectangle limit what shows).
struct Stretched {
  long left = 0, top = 0, right = 0, bottom = 0;
  vrect box{0, 0, 0, 0};  // the device pixels to draw, within the clip rectangle
};

bool stretched(const vimage *image, const vmatrixFixed *m, const vrect &clip, Stretched *out) {
  int iw = image->pixmap.width, ih = image->pixmap.height;
  double a = vfixedToDouble(m->a), d = vfixedToDouble(m->d), tx = vfixedToDouble(m->tx), ty = vfixedToDouble(m->ty);
  if (a == 0 || d == 0) return false;
  // Image (u, v) lies at device ((u - tx) / a, (v - ty) / d).
  double x0 = -tx / a, x1 = (iw - tx) / a, y0 = (ih - ty) / d, y1 = -ty / d;
  out->left = roundHalfUp(std::min(x0, x1)), out->right = roundHalfUp(std::max(x0, x1));
  out->top = roundHalfUp(std::min(y0, y1)), out->bottom = roundHalfUp(std::max(y0, y1));
  if (out->right <= out->left || out->bottom <= out->top) return false;
  out->box = intersect(deviceBox(double(out->left), double(out->top), double(out->right), double(out->bottom)), clip);
  return !isEmpty(out->box);
}

// The whole image (in `source`) stretched with the operation into a DC
// whose device pixel (0, 0) is the target's (x0, y0).
void stretchFrom(HDC source, const vimage *image, const Stretched &p, HDC dc, int x0, int y0, uint8_t rop) {
  StretchBlt(dc, int(p.left - x0), int(p.top - y0), int(p.right - p.left), int(p.bottom - p.top), source, 0, 0,
             image->pixmap.width, image->pixmap.height, ropCode(rop));
}

// The same, the image read into a scratch of the DC's kind (device values
// on the palette display).
void stretchInto(Data *d, vimage *image, const Stretched &p, HDC dc, int x0, int y0, bool mono, uint8_t rop) {
  Scratch whole(image->pixmap.width, image->pixmap.height, mono);
  DeviceCopy device(d, whole);
  vrect all{0, 0, image->pixmap.width, image->pixmap.height};
  if (!device.copyImage(image, all)) imageIntoScratch(image, all, whole);
  stretchFrom(whole.dc(), image, p, dc, x0, y0, rop);
}

// The image's own device bitmap selected into a pooled memory DC for the
// length of a call, brought up to date first; none (dc() null) for an
// image whose device bitmap cannot be a source here: the target itself,
// whose bitmap its DC holds, and a screen image.
class ImageBitmap {
 public:
  ImageBitmap(Data *d, vimage *image) {
    if (image == d->image || d->mask) return;
    vpixmap *pixmap = &image->pixmap;
    if (vring *known = vringFind(pixmap->representations, &_vimageMSWDdbKind.ring);
        known && (known->flags & kWindowBitmap))
      return;
    vring *member = vpixmapGetRepresentation(pixmap, &_vimageMSWDdbKind.ring);
    if (!vringIsCurrent(member)) {
      vpixmapGetPixels(pixmap);  // the pixel memory exists, to pull from
      vringUpdate(member);
    }
    HBITMAP bitmap = _vimageMSWBitmap(member);
    dc_.reset(vwindowCreateMSWDC(1));
    previous_ = SelectObject(dc_.get(), bitmap);
    if (!previous_) dc_.reset();  // held by a DC of its own
  }
  ImageBitmap(const ImageBitmap &) = delete;
  ImageBitmap &operator=(const ImageBitmap &) = delete;
  ~ImageBitmap() {
    if (previous_) SelectObject(dc_.get(), previous_);
  }
  HDC dc() const { return dc_.get(); }

 private:
  PooledDc dc_;
  HGDIOBJ previous_ = nullptr;
};

// The rows into a new monochrome scratch of their size.
void bitsIntoScratch(const uint8_t *bits, Scratch &scratch) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), scratch.width(), -scratch.height(), 1, 1, BI_RGB, 0, 0, 0, 2, 0},
         {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  scratch.deselect();
  SetDIBits(nullptr, scratch.bitmap(), 0, UINT(scratch.height()), bits, reinterpret_cast<BITMAPINFO *>(&info),
            DIB_RGB_COLORS);
  scratch.reselect();
}

}  // namespace

void transformMaskInto(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                       const uint8_t *mask, size_t maskStride, Scratch &out) {
  size_t stride = monoRowBytes(out.width());
  vmemGuard<uint8_t> rows(static_cast<uint8_t *>(vmemAllocZeroed(stride * size_t(out.height()))));
  transformMask(m, startX, startY, source, held, mask, maskStride, rows.get(), stride, out.width(), out.height());
  bitsIntoScratch(rows.get(), out);
}

void drawImage(void *data, vimage *image, const vmatrixFixed *matrix) {
  Data *d = dataOf(data);
  uint8_t rop = sourceRop(d->mode);
  if (!image || rop == 0xAA) return;
  if (isPrinterTarget(d)) {
    printImage(d, image, matrix);
    return;
  }
  Drawing drawing(d);
  uint16_t kind = matrixKind(matrix);
  vrect s{0, 0, image->pixmap.width, image->pixmap.height}, box;
  vfixed startX, startY;
  if (plainKind(kind) && scaledKind(kind)) {
    Stretched p;
    if (!stretched(image, matrix, d->clipRect, &p)) return;
    if (!clipMasked(d)) {
      // Straight onto the target (the clip region limits it), from the
      // image's device bitmap when it can be the source.
      WhiteBackground white(d->dc.get());
      ImageBitmap own(d, image);
      if (own.dc()) stretchFrom(own.dc(), image, p, d->dc.get(), 0, 0, rop);
      else stretchInto(d, image, p, d->dc.get(), 0, 0, false, rop);
      return;
    }
    Scratch placed(p.box.width, p.box.height, false);
    stretchInto(d, image, p, placed.dc(), p.box.x, p.box.y, false, SRCCOPY >> 16);
    blitThroughClip(d, placed, nullptr, p.box, rop);
    return;
  }
  if (!imageRects(matrix, &s, d->clipRect, &box, &startX, &startY)) return;
  if (plainKind(kind)) {
    vrect from = fromTop(image, s);
    if (!clipMasked(d)) {
      ImageBitmap own(d, image);
      if (own.dc()) {
        WhiteBackground white(d->dc.get());
        BitBlt(d->dc.get(), box.x, box.y, box.width, box.height, own.dc(), from.x, from.y, ropCode(rop));
        return;
      }
    }
    Scratch placed(box.width, box.height, false);
    DeviceCopy device(d, placed);
    if (!device.copyImage(image, from)) imageIntoScratch(image, from, placed);
    blitThroughClip(d, placed, nullptr, box, rop);
    return;
  }
  if (resampleDeviceValues(d, image, matrix, startX, startY, s, box)) return;
  // Resampled: the device pixels the image covers, read from the target,
  // combined with the image pixels under their centres, and put back.
  std::vector<uint32_t> colours(size_t(s.width) * size_t(s.height));
  readColours(image, fromTop(image, s), reinterpret_cast<uint8_t *>(colours.data()), ptrdiff_t(s.width) * 4);
  Scratch placed(box.width, box.height, false);
  BitBlt(placed.dc(), 0, 0, box.width, box.height, d->dc.get(), box.x, box.y, SRCCOPY);
  resample(matrix, startX, startY, s, colours.data(), d->mode, placed.bits(), ptrdiff_t(box.width) * 4, box.width,
           box.height);
  blitThroughClip(d, placed, nullptr, box, SRCCOPY >> 16);
}

void drawMaskedImage(void *data, vimage *mask, const vmatrixFixed *matrix) {
  Data *d = dataOf(data);
  if (!mask || d->rop2 == R2_NOP) return;
  Drawing drawing(d);
  uint16_t kind = matrixKind(matrix);
  if (plainKind(kind) && scaledKind(kind)) {
    Stretched p;
    if (!stretched(mask, matrix, d->clipRect, &p)) return;
    Scratch placed(p.box.width, p.box.height, true);
    stretchInto(d, mask, p, placed.dc(), p.box.x, p.box.y, true, SRCCOPY >> 16);
    paintThroughMask(d, placed, p.box);
    return;
  }
  vrect s{0, 0, mask->pixmap.width, mask->pixmap.height}, box;
  vfixed startX, startY;
  if (!imageRects(matrix, &s, d->clipRect, &box, &startX, &startY)) return;
  Scratch placed(box.width, box.height, true);
  if (plainKind(kind)) {
    imageIntoScratch(mask, fromTop(mask, s), placed);
  } else {
    size_t stride = monoRowBytes(s.width);
    vmemGuard<uint8_t> bits(static_cast<uint8_t *>(vmemAlloc(stride * size_t(s.height))));
    readBits(mask, fromTop(mask, s), bits.get(), stride);
    transformMaskInto(matrix, startX, startY, s, s, bits.get(), stride, placed);
  }
  paintThroughMask(d, placed, box);
}

}  // namespace vdrawmsw
