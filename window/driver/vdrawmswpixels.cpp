// Pixels between images and the platform: colours of pixel values, the
// drawing copy of the target image as a representation of its pixmap, and
// images read into bitmaps.
#include <cstring>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/gdi/vwindowgdi.h"

namespace vdrawmsw {
namespace {

// Member flag of a device bitmap that stands for a window's contents.
constexpr uint16_t kWindowBitmap = 8;

// Bytes per row of a monochrome bitmap padded to `bits` bits.
size_t monoStride(int width, int bits) { return size_t((width + bits - 1) / bits) * (bits / 8); }

// A raster of the pixmap's pixel memory held for a scope.
struct Reading {
  vpixmapRaster raster;
  explicit Reading(vpixmap *pixmap) { vpixmapOpenRaster(&raster, pixmap); }
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;
  ~Reading() { vpixmapCloseRaster(&raster); }
  // Placed at the start of a row of the rectangle: logical rows count up
  // from the bottom.
  void seek(const vpixmap *pixmap, const vrect &rect, int row) {
    raster.ops.seek(&raster, rect.x, pixmap->height - 1 - (rect.y + row));
  }
  uint32_t next() { return raster.ops.getNext(&raster); }
};

// 1-bit pixmaps whose rows are padded to whole bytes hold their bits as the
// platform's monochrome rows do (most significant bit first, 1 a set
// pixel): their rows move a byte at a time rather than a pixel at a time.
bool packedBits(const vpixmap *pixmap) {
  return pixmap->depth == 1 && (pixmap->flags & vpixmapPAD_MASK) != vpixmapPAD_BIT;
}
// The row in memory of the picture's row y (rows from the top; logical
// rows count up from the bottom).
size_t memoryRow(const vpixmap *pixmap, int y) {
  return size_t(pixmap->flags & vpixmapBOTTOM_UP ? y : pixmap->height - 1 - y);
}

// The rectangle's bits, as readBits, into a monochrome bitmap of its size.
void bitsIntoBitmap(vimage *image, const vrect &rect, HBITMAP bitmap) {
  size_t stride = monoStride(rect.width, 32);
  vmemGuard<uint8_t> rows(static_cast<uint8_t *>(vmemAlloc(stride * size_t(rect.height))));
  readBits(image, rect, rows.get(), stride);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), rect.width, -rect.height, 1, 1, BI_RGB, 0, 0, 0, 2, 0},
         {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  SetDIBits(nullptr, bitmap, 0, UINT(rect.height), rows.get(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------------

COLORREF colorRefOf(const vcolorShared *colour) {
  uint16_t r, g, b;
  vcolorGetRGB(&colour->color, &r, &g, &b);
  return RGB(r >> 8, g >> 8, b >> 8);
}

// ---- images read into bitmaps -------------------------------------------------------------------

namespace {

// The rectangle of a 32-bit image of direct colours read row by row from
// its pixel memory (a value's colour is its low 24 bits); false for any
// other image, or a rectangle reaching outside it.
bool readDirectColours(vimage *image, const vrect &rect, uint8_t *bits, ptrdiff_t stride) {
  vpixmap *pixmap = &image->pixmap;
  if (pixmap->depth != 32 || (!(image->imageFlags & vimageNO_PALETTE) && image->palette)) return false;
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x + rect.width > pixmap->width ||
      rect.y + rect.height > pixmap->height)
    return false;
  const uint8_t *memory = vpixmapGetPixels(pixmap);
  const size_t rowBytes = vpixmapGetRowBytes(pixmap);
  // Bytes of red, green and blue within a pixel: most significant first
  // (x R G B) or least (B G R x).
  const bool msbFirst = (pixmap->flags & vpixmapMSB_FIRST) != 0;
  const int red = msbFirst ? 1 : 2, green = msbFirst ? 2 : 1, blue = msbFirst ? 3 : 0;
  for (int y = 0; y < rect.height; ++y) {
    const uint8_t *from = memory + rowBytes * memoryRow(pixmap, rect.y + y) + size_t(rect.x) * 4;
    uint8_t *to = bits + stride * y;
    for (int x = 0; x < rect.width; ++x, from += 4, to += 4) {
      to[0] = from[blue];
      to[1] = from[green];
      to[2] = from[red];
      to[3] = 0;
    }
  }
  return true;
}

}  // namespace

void readColours(vimage *image, const vrect &rect, uint8_t *bits, ptrdiff_t stride) {
  if (readDirectColours(image, rect, bits, stride)) return;
  ColourMap colours(image);
  Reading reading(&image->pixmap);
  for (int y = 0; y < rect.height; ++y) {
    reading.seek(&image->pixmap, rect, y);
    uint8_t *p = bits + stride * y;
    for (int x = 0; x < rect.width; ++x, p += 4) {
      uint32_t c = colours.colour(reading.next());
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
      p[3] = 0;
    }
  }
}

void readBits(vimage *image, const vrect &rect, uint8_t *bits, size_t stride) {
  vpixmap *pixmap = &image->pixmap;
  std::memset(bits, 0, stride * size_t(rect.height));
  if (packedBits(pixmap) && rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.x + rect.width <= pixmap->width &&
      rect.y + rect.height <= pixmap->height) {
    // Whole bytes, shifted to the rectangle's left edge.
    const uint8_t *memory = vpixmapGetPixels(pixmap);
    size_t rowBytes = vpixmapGetRowBytes(pixmap), first = size_t(rect.x) >> 3;
    size_t count = (size_t(rect.width) + 7) / 8, held = (size_t(pixmap->width) + 7) / 8 - first;
    int shift = rect.x & 7;
    uint8_t last = uint8_t(0xFF << ((8 - (rect.width & 7)) & 7));  // the rectangle's bits of its last byte
    for (int y = 0; y < rect.height; ++y) {
      const uint8_t *from = memory + rowBytes * memoryRow(pixmap, rect.y + y) + first;
      uint8_t *row = bits + stride * size_t(y);
      for (size_t i = 0; i < count; ++i) {
        unsigned next = shift && i + 1 < held ? from[i + 1] : 0;
        row[i] = uint8_t(from[i] << shift | next >> (8 - shift));
      }
      row[count - 1] &= last;
    }
    return;
  }
  Reading reading(pixmap);
  for (int y = 0; y < rect.height; ++y) {
    reading.seek(pixmap, rect, y);
    uint8_t *row = bits + stride * size_t(y);
    for (int x = 0; x < rect.width; ++x)
      if (reading.next()) row[x >> 3] = uint8_t(row[x >> 3] | 0x80 >> (x & 7));
  }
}

HBITMAP monoBitmapOf(vimage *image, const vrect &rect) {
  size_t stride = monoStride(rect.width, 16);
  vmemGuard<uint8_t> rows(static_cast<uint8_t *>(vmemAlloc(stride * size_t(rect.height))));
  readBits(image, rect, rows.get(), stride);
  return made(CreateBitmap(rect.width, rect.height, 1, 1, rows.get()), "No Windows resources (BITMAP)");
}

void imageIntoScratch(vimage *image, const vrect &rect, Scratch &scratch) {
  if (scratch.bits()) readColours(image, rect, scratch.bits(), ptrdiff_t(scratch.width()) * 4);
  else bitsIntoBitmap(image, rect, scratch.bitmap());
}

// ---- device values on the palette display --------------------------------------------------------

bool paletteTarget(const Data *d) {
  return !d->mask && d->depth == 8 && (GetDeviceCaps(d->dc.get(), RASTERCAPS) & RC_PALETTE);
}

bool DeviceEntries::read(Data *d, vimage *image) {
  vpixmap *pixmap = &image->pixmap;
  HBITMAP bitmap;
  if (image == d->image && d->target.member) {
    bitmap = _vimageMSWBitmap(d->target.member);  // the target's own, drawn in this call
  } else {
    if (vring *known = vringFind(pixmap->representations, &_vimageMSWDdbKind.ring);
        known && (known->flags & kWindowBitmap))
      return false;
    vring *member = vpixmapGetRepresentation(pixmap, &_vimageMSWDdbKind.ring);
    if (!vringIsCurrent(member)) {
      vpixmapGetPixels(pixmap);  // the pixel memory exists, to pull from
      vringUpdate(member);
    }
    bitmap = _vimageMSWBitmap(member);
  }
  if (!bitmap) return false;
  stride = (size_t(pixmap->width) + 3) & ~size_t(3);
  rows.assign(stride * size_t(pixmap->height), 0);
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), pixmap->width, -pixmap->height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  if (GetDIBits(d->dc.get(), bitmap, 0, UINT(pixmap->height), rows.data(), reinterpret_cast<BITMAPINFO *>(&info),
                DIB_RGB_COLORS) != pixmap->height)
    _vexGenerate(&vexReturnClass, vexSetMessage, "GetDIBits failed", vexEND);
  return true;
}

DeviceCopy::DeviceCopy(Data *d, Scratch &scratch) : d_(d), scratch_(scratch) {}

DeviceCopy::~DeviceCopy() {
  if (previous_) SelectObject(scratch_.dc(), previous_);
}

bool DeviceCopy::active() const { return scratch_.bits() && paletteTarget(d_); }

void DeviceCopy::select() {
  if (bitmap_.get()) return;
  bitmap_.reset(made(CreateCompatibleBitmap(d_->dc.get(), scratch_.width(), scratch_.height()),
                     "No Windows resources (BITMAP)"));
  previous_ = SelectObject(scratch_.dc(), bitmap_.get());
  if (!previous_) raiseNoResources("No Windows resources (BITMAP)");
}

bool DeviceCopy::copyImage(vimage *image, const vrect &rect) {
  DeviceEntries entries;
  if (!active() || !entries.read(d_, image)) return false;
  size_t stride = (size_t(rect.width) + 3) & ~size_t(3);
  std::vector<uint8_t> rows(stride * size_t(rect.height), 0);
  int width = image->pixmap.width, height = image->pixmap.height;
  for (int y = 0; y < rect.height; ++y) {
    int from = rect.y + y;
    if (from < 0 || from >= height) continue;
    for (int x = 0; x < rect.width; ++x) {
      int column = rect.x + x;
      if (column >= 0 && column < width)
        rows[stride * size_t(y) + size_t(x)] = entries.rows[entries.stride * size_t(from) + size_t(column)];
    }
  }
  setRows(rows.data(), entries.info.colours);
  return true;
}

void DeviceCopy::setRows(const uint8_t *rows, const RGBQUAD *colours) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{{sizeof(BITMAPINFOHEADER), scratch_.width(), -scratch_.height(), 1, 8, BI_RGB, 0, 0, 0, 256, 0}, {}};
  std::memcpy(info.colours, colours, sizeof info.colours);
  select();
  SelectObject(scratch_.dc(), previous_);  // unselected while written
  int written = SetDIBits(d_->dc.get(), bitmap_.get(), 0, UINT(scratch_.height()), rows,
                          reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
  SelectObject(scratch_.dc(), bitmap_.get());
  if (written != scratch_.height()) _vexGenerate(&vexReturnClass, vexSetMessage, "SetDIBits failed", vexEND);
}

// ---- the target's bitmap ------------------------------------------------------------------------

void freePooledDc(HDC dc) { vwindowFreeMSWDC(dc); }

void beginCall(Data *d) {
  if (!d->image) return;  // a window's or a caller's DC is drawn on directly
  vpixmap *pixmap = &d->image->pixmap;
  if (d->mask && pixmap->depth != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "a mask target must be an image of depth 1", vexEND);
  if (vring *device = vringFind(pixmap->representations, &_vimageMSWDdbKind.ring);
      device && (device->flags & kWindowBitmap))
    _vexGenerate(&vexArgClass, vexSetMessage, "a screen image cannot be a drawing target", vexEND);
  vring *member = vpixmapGetRepresentation(pixmap, d->mask ? &_vpixmapMSWDdbKind.ring : &_vimageMSWDdbKind.ring);
  if (!vringIsCurrent(member)) {
    vpixmapGetPixels(pixmap);  // the pixel memory exists, to pull from
    vringUpdate(member);
  }
  HBITMAP bitmap = _vimageMSWBitmap(member);
  HGDIOBJ original = SelectObject(d->dc.get(), bitmap);
  if (!original) raiseNoResources("No Windows resources (BITMAP)");
  d->target = Target{member, original};
}

void endCall(Data *d) {
  if (!d->target.member) return;
  SelectObject(d->dc.get(), d->target.original);
  vringSetCurrent(d->target.member);
  d->target = Target{nullptr, nullptr};
}

}  // namespace vdrawmsw
