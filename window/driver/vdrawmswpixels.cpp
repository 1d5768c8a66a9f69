// Pixels between images and the platform: colours of pixel values, the
// drawing copy of the target image as a representation of its pixmap, and
// images read into bitmaps.
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "window/driver/vdrawmsw_int.h"

namespace vdrawmsw {
namespace {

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

// ---- the drawing copy as a ring member --------------------------------------------------------

int copyPull(vring *member, vring *current);
int copyPush(vring *current, vring *stale);
// The ring dropped the member: the copy no longer stands for the image.
void copyDestroy(vring *member) {
  if (auto *copy = static_cast<Copy *>(member->value)) copy->member = nullptr;
}
const vringOps kCopyOps = {nullptr, nullptr, nullptr, copyDestroy, copyPull, copyPush};

bool fits(const Copy *copy, const vpixmap *pixmap) {
  return copy && copy->width == pixmap->width && copy->height == pixmap->height;
}

const vrect wholeOf(const vpixmap *pixmap) { return vrect{0, 0, pixmap->width, pixmap->height}; }

// The pixel values into the copy.
int copyPull(vring *member, vring *current) {
  auto *copy = static_cast<Copy *>(member->value);
  auto *pixmap = static_cast<vpixmap *>(member->data);
  if (!fits(copy, pixmap)) return 0;
  auto *image = reinterpret_cast<vimage *>(pixmap);
  if (copy->mono) bitsIntoBitmap(image, wholeOf(pixmap), copy->bitmap.get());
  else readColours(image, wholeOf(pixmap), copy->bits, ptrdiff_t(copy->width) * 4);
  return 1;
}

// The copy into the pixel memory, whose old values are kept where the
// colour did not change.
void writeBack(Copy *copy, vpixmap *pixmap, uint8_t *memory) {
  vpixmapRaster raster;
  _vpixmapInitRaster(&raster, pixmap, memory);
  if (copy->mono) {
    size_t stride = monoStride(copy->width, 16);
    vmemGuard<uint8_t> rows(static_cast<uint8_t *>(vmemAlloc(stride * size_t(copy->height))));
    GetBitmapBits(copy->bitmap.get(), LONG(stride * size_t(copy->height)), rows.get());
    if (packedBits(pixmap)) {
      // Whole bytes; the last keeps the pixmap's own bits beyond the width.
      size_t rowBytes = vpixmapGetRowBytes(pixmap), count = (size_t(copy->width) + 7) / 8;
      uint8_t beyond = uint8_t(copy->width & 7 ? 0xFF >> (copy->width & 7) : 0);
      for (int y = 0; y < copy->height; ++y) {
        const uint8_t *row = rows.get() + stride * size_t(y);
        uint8_t *to = memory + rowBytes * memoryRow(pixmap, y);
        std::memcpy(to, row, count - 1);
        to[count - 1] = uint8_t((row[count - 1] & ~beyond) | (to[count - 1] & beyond));
      }
      return;
    }
    for (int y = 0; y < copy->height; ++y) {
      const uint8_t *row = rows.get() + stride * size_t(y);
      raster.ops.seek(&raster, 0, copy->height - 1 - y);
      for (int x = 0; x < copy->width; ++x) raster.ops.setNext(&raster, (row[x >> 3] >> (7 - (x & 7))) & 1);
    }
    return;
  }
  ColourMap colours(reinterpret_cast<vimage *>(pixmap));
  for (int y = 0; y < copy->height; ++y) {
    const uint8_t *p = copy->bits + ptrdiff_t(copy->width) * 4 * y;
    raster.ops.seek(&raster, 0, copy->height - 1 - y);
    for (int x = 0; x < copy->width; ++x, p += 4) {
      uint32_t colour = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      raster.ops.setNext(&raster, colours.value(colour, raster.ops.get(&raster)));
    }
  }
}

// The copy into a stale member: straight into the pixel memory, through
// the pixel memory into any other kind.
int copyPush(vring *current, vring *stale) {
  auto *copy = static_cast<Copy *>(current->value);
  auto *pixmap = static_cast<vpixmap *>(current->data);
  if (!fits(copy, pixmap)) return 0;
  if (stale->ops == &vpixmapPixelsOps) {
    writeBack(copy, pixmap, vpixmapGetBufferPixels(stale));
    return 1;
  }
  vring *pixels = vringFind(pixmap->representations, &vpixmapPixelsOps);
  if (!pixels || !stale->ops->pull) return 0;
  vringUpdate(pixels);
  return stale->ops->pull(stale, pixels);
}

// A new copy bitmap of the image's size, selected into the target's DC.
// The copy's size and memory change only once the new bitmap is made: a
// failure leaves the old copy whole, and of its old size.
void makeCopyBitmap(Data *d) {
  const vpixmap *pixmap = &d->image->pixmap;
  Copy &copy = d->copy;
  int width = pixmap->width, height = pixmap->height;
  HBITMAP bitmap;
  void *bits = nullptr;
  if (d->mask) {
    bitmap = made(CreateBitmap(width, height, 1, 1, nullptr), "No Windows resources (BITMAP)");
  } else {
    BITMAPINFO info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    bitmap = made(CreateDIBSection(d->dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0), "No Windows resources (DIBITMAP)");
  }
  copy.width = width;
  copy.height = height;
  copy.mono = d->mask;
  copy.bits = static_cast<uint8_t *>(bits);
  copy.bitmap.select(d->dc.get(), bitmap);
}

}  // namespace

// ---- the copy's bitmap in the target's DC ----------------------------------------------------

void SelectedBitmap::select(HDC dc, HBITMAP bitmap) {
  HGDIOBJ previous = SelectObject(dc, bitmap);
  if (bitmap_) {
    DeleteObject(bitmap_);
  } else {
    dc_ = dc;
    original_ = previous;
  }
  bitmap_ = bitmap;
}

void SelectedBitmap::reset() {
  if (!bitmap_) return;
  SelectObject(dc_, original_);
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

// ---- colours ------------------------------------------------------------------------------------

COLORREF colorRefOf(const vcolorShared *colour) {
  uint16_t r, g, b;
  vcolorGetRGB(&colour->color, &r, &g, &b);
  return RGB(r >> 8, g >> 8, b >> 8);
}

// ---- images read into bitmaps -------------------------------------------------------------------

void readColours(vimage *image, const vrect &rect, uint8_t *bits, ptrdiff_t stride) {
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

// ---- the drawing copy ---------------------------------------------------------------------------

void prepareCopy(Data *d) {
  vpixmap *pixmap = &d->image->pixmap;
  Copy &copy = d->copy;
  if (!copy.member) {
    if (d->mask && pixmap->depth != 1)
      _vexGenerate(&vexArgClass, vexSetMessage, "a mask target must be an image of depth 1", vexEND);
    if (!fits(&copy, pixmap) || !copy.bitmap) makeCopyBitmap(d);
    vpixmapGetPixels(pixmap);  // the pixel memory exists, to pull from and push into
    copy.member = vringAdd(pixmap->representations, &kCopyOps, pixmap);
    copy.member->value = &copy;
  }
  vringUpdate(copy.member);
}

void copyDrawn(Data *d) {
  if (d->copy.member) vringSetCurrent(d->copy.member);
}

void releaseCopy(Data *d) {
  vring *member = d->copy.member;
  if (!member) return;
  vpixmap *pixmap = &d->image->pixmap;
  if (vring *pixels = vringFind(pixmap->representations, &vpixmapPixelsOps)) vringUpdate(pixels);
  member->value = nullptr;
  d->copy.member = nullptr;
  bool entry = pixmap->representations == member;
  vring *rest = vringRemove(member);
  if (entry) pixmap->representations = rest;
}

}  // namespace vdrawmsw
