// Native image conversion: the six ring kinds that stand for a pixmap's or
// an image's pixels as DIB records and device bitmaps, and the conversions
// between them and the pixmap's own pixel memory.
//
// Raw kinds hold the pixel values unchanged; image kinds hold device values
// (or, for the palette DIB kind, the image's own indices with its colour
// table). A pixmap already in DIB layout shares its memory with the DIB.
// Writing back into an image goes through colours unless its values are
// device values already: each device value becomes its colour and then the
// image's value for that colour (a pixel whose colour did not change keeps
// its value).
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowgdi.h"

namespace {

vcolorMSWState &state(void) { return *_vcolorMSWGetState(); }

void freeDib(vwindowMSWDib *record) { _vwindowMSWFreeDib(record); }
using DibGuard = vguard<vwindowMSWDib, freeDib>;

// The depth class of the display.
int displayClass(void) { return _vwindowMSWDepthClass(state().depth); }
int rawDepth(const vpixmap *pixmap) { return pixmap->depth == 1 ? 1 : displayClass(); }

// The pixmap's pixels can be the bits of a DIB of `depth`.
bool layoutMatches(const vpixmap *pixmap, int depth) {
  return pixmap->depth == depth && !(pixmap->flags & (vpixmapMSB_FIRST | vpixmapBOTTOM_UP)) &&
         vpixmapGetRowBytes(pixmap) == _vwindowMSWDibStride(depth, pixmap->width);
}

vimage *imageOf(vring *member) { return static_cast<vimage *>(member->data); }
vpixmap *pixmapOf(vring *member) { return static_cast<vpixmap *>(member->data); }

bool isDirect(const vimage *image) {
  return image->palette && image->palette == state().deviceColors && !(image->imageFlags & vimageNO_PALETTE);
}
const vcolorPalette *paletteOf(const vimage *image) {
  return (image->imageFlags & vimageNO_PALETTE) ? nullptr : image->palette;
}

vring *pixelsMember(vpixmap *pixmap) { return vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps); }

// A raster over the pixmap's memory and one over a DIB's bits, closed at
// the end of the scope.
struct Rasters {
  vpixmapRaster pixels;
  vpixmapRaster dib;
  Rasters(vpixmap *pixmap, uint8_t *memory, vwindowMSWDib *record) {
    _vpixmapInitRaster(&pixels, pixmap, memory);
    _vimageMSWOpenRaster(&dib, record, 0);
  }
  ~Rasters() { _vimageMSWCloseRaster(&dib); }
  Rasters(const Rasters &) = delete;
  Rasters &operator=(const Rasters &) = delete;
};

// Whether two rasters hold their values in the same bits: the same depth,
// rows starting on whole bytes, and wide pixels in the same byte order.
// Their rows then differ only in padding and order, and are copied a byte
// at a time.
bool sameBits(const vpixmapRaster *from, const vpixmapRaster *to) {
  const vpixmap *a = from->pixmap, *b = to->pixmap;
  auto byteRows = [](const vpixmap *p) {
    return (p->flags & vpixmapPAD_MASK) != vpixmapPAD_BIT || (p->width * p->depth) % 8 == 0;
  };
  return a->depth == b->depth && byteRows(a) && byteRows(b) &&
         (a->depth <= 8 || (a->flags & vpixmapMSB_FIRST) == (b->flags & vpixmapMSB_FIRST));
}

void copyValues(vpixmapRaster *from, vpixmapRaster *to, int width, int height) {
  if (sameBits(from, to)) {
    // Whole bytes copied; the bits of a last part byte merged, so what
    // lies beyond the row's last pixel stays as it was.
    const size_t bits = size_t(width) * size_t(from->pixmap->depth), whole = bits / 8;
    const auto tail = static_cast<uint8_t>(0xFF00 >> (bits % 8));
    for (int y = 0; y < height; ++y) {
      const uint8_t *source = from->row0 + from->stride * y;
      uint8_t *target = to->row0 + to->stride * y;
      std::memcpy(target, source, whole);
      if (tail) target[whole] = static_cast<uint8_t>((source[whole] & tail) | (target[whole] & ~tail));
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    from->ops.seek(from, 0, y);
    to->ops.seek(to, 0, y);
    for (int x = 0; x < width; ++x) to->ops.setNext(to, from->ops.getNext(from));
  }
}

// A device value's colour, 0x00RRGGBB.
uint32_t deviceColour(uint32_t value) {
  uint16_t red, green, blue;
  state().rgbFromIndex(value, &red, &green, &blue);
  return static_cast<uint32_t>(red >> 8) << 16 | static_cast<uint32_t>(green >> 8) << 8 | (blue >> 8);
}

// A colour 0x00RRGGBB as a 24-bit DIB value (bytes B, G, R in memory).
uint32_t dibColour(uint32_t colour) {
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// A pooled DC given back at the end of the scope.
struct PooledDC {
  HDC dc;
  explicit PooledDC(int memory) : dc(vwindowCreateMSWDC(memory)) {}
  ~PooledDC() { vwindowFreeMSWDC(dc); }
  PooledDC(const PooledDC &) = delete;
  PooledDC &operator=(const PooledDC &) = delete;
};

// A compatible bitmap of the pixmap's size: through a memory DC for depth
// 1, else a screen DC.
HBITMAP compatibleBitmap(const vpixmap *pixmap) {
  PooledDC pooled(pixmap->depth == 1 ? 1 : 0);
  return vwindowCreateMSWCompatibleBitmap(pooled.dc, pixmap->width, pixmap->height);
}

// Writes the DIB's values back into the pixels through colours:
// `colourOf` gives a DIB value's colour, the image its value for it.
template <class ColourOf>
void pixelsThroughColours(vwindowMSWDib *record, vimage *image, uint8_t *pixels, ColourOf colourOf) {
  vpixmap *pixmap = &image->pixmap;
  vimagemsw::ColourMap colours(image);
  Rasters rasters(pixmap, pixels, record);
  for (int y = 0; y < pixmap->height; ++y) {
    rasters.dib.ops.seek(&rasters.dib, 0, y);
    rasters.pixels.ops.seek(&rasters.pixels, 0, y);
    for (int x = 0; x < pixmap->width; ++x) {
      const uint32_t old = rasters.pixels.ops.get(&rasters.pixels);
      rasters.pixels.ops.setNext(&rasters.pixels, colours.value(colourOf(rasters.dib.ops.getNext(&rasters.dib)), old));
    }
  }
}

[[noreturn]] void noBitmap(const char *kind) {
  vwindowFlushCachedObjects(2, kind);
  _vexGenerate(&vexReturnNullClass, vexSetMessage, "No Windows resources", vexEND);
}

HBITMAP ddbOf(vwindowMSWDib *record) {
  HBITMAP bitmap = _vwindowMSWDdbFromDib(record, nullptr, 1);
  if (!bitmap) noBitmap("DIBITMAP");
  return bitmap;
}

// ---- ring operations

void initMember(vring *member) { member->value = nullptr; }

constexpr uint16_t kSharedBits = 4, kWindowBitmap = 8;

void destroyDib(vring *member) {
  if (!(member->flags & vwindowMSWCACHE_BORROWED)) _vwindowMSWFreeDib(static_cast<vwindowMSWDib *>(member->value));
  member->value = nullptr;
  member->flags = static_cast<uint16_t>(member->flags & ~kSharedBits);
}

void destroyBitmap(vring *member) {
  if (member->value && !(member->flags & (uint16_t{vwindowMSWCACHE_BORROWED} | kWindowBitmap)))
    DeleteObject(static_cast<HGDIOBJ>(member->value));
  member->value = nullptr;
}

void storeDib(vring *member, vwindowMSWDib *record, int shared) {
  destroyDib(member);
  member->value = record;
  if (shared) member->flags |= kSharedBits;
}

// A bitmap made for the member is its own: no longer borrowed nor a
// window's contents.
void storeBitmap(vring *member, HBITMAP bitmap) {
  destroyBitmap(member);
  member->value = bitmap;
  member->flags = static_cast<uint16_t>(member->flags &
                                        ~(uint16_t{vwindowMSWCACHE_BORROWED} | kWindowBitmap | vringFLAG_LIVE));
}

int imageDibPull(vring *member, vring *current, bool paletteKind) {
  vimage *image = imageOf(member);
  vpixmap *pixmap = &image->pixmap;
  if (current->ops == &_vimageMSWDdbKind.ring) {
    // Pixels are always preferred while current.
    if (vringIsCurrent(pixelsMember(pixmap))) return 0;
    storeDib(member, _vpixmapMSWDibFromBitmap(current, pixmap), 0);
    return 1;
  }
  if (current->ops != &vpixmapPixelsOps) return 0;
  uint8_t *pixels = vpixmapGetBufferPixels(current);
  int shared = 0;
  vwindowMSWDib *record;
  if (isDirect(image))
    record = _vpixmapMSWDibFromPixels(pixels, &shared, pixmap, displayClass());
  else if (paletteKind)
    record = _vimageMSWPaletteDibFromPixels(pixels, &shared, image, paletteOf(image), pixmap,
                                            _vwindowMSWDepthClass(pixmap->depth));
  else
    record = _vimageMSWDibFromPixels(pixels, image, paletteOf(image), pixmap, displayClass());
  storeDib(member, record, shared);
  return 1;
}

int dibPull(vring *member, vring *current) { return imageDibPull(member, current, false); }
int paletteDibPull(vring *member, vring *current) { return imageDibPull(member, current, true); }

int imageDdbPull(vring *member, vring *current, int isStatic) {
  if (current->ops != &vpixmapPixelsOps) return 0;
  vimage *image = imageOf(member);
  uint8_t *pixels = vpixmapGetBufferPixels(current);
  HBITMAP bitmap = isDirect(image) ? _vpixmapMSWDdbFromPixels(pixels, &image->pixmap, displayClass())
                                   : _vimageMSWDdbFromPixels(pixels, image, paletteOf(image), &image->pixmap,
                                                             displayClass(), isStatic);
  storeBitmap(member, bitmap);
  return 1;
}

int ddbPull(vring *member, vring *current) { return imageDdbPull(member, current, 0); }
int staticDdbPull(vring *member, vring *current) { return imageDdbPull(member, current, 1); }

}  // namespace

// Writes a display DIB of device values back into an image's pixels.
void _vimageMSWPixelsFromDib(vwindowMSWDib *record, vimage *image, uint8_t *pixels) {
  vpixmap *pixmap = &image->pixmap;
  const int depth = record->header.biBitCount;
  if (isDirect(image) && depth == displayClass()) return _vpixmapMSWPixelsFromDib(record, depth, pixels, pixmap);
  // Without a palette the values are colours: where the layouts match the
  // bytes are the same (B, G, R), and a 1-bit image takes a 1-bit DIB's
  // values as they are; else each device value is made a colour.
  if ((image->imageFlags & vimageNO_PALETTE) &&
      ((layoutMatches(pixmap, depth) && depth == 24) || (depth == 1 && pixmap->depth == 1)))
    return _vpixmapMSWPixelsFromDib(record, depth, pixels, pixmap);
  // A 1-bit DIB is black and white whatever the display.
  if (depth == 1)
    return pixelsThroughColours(record, image, pixels, [](uint32_t value) { return value ? 0xFFFFFFu : 0u; });
  pixelsThroughColours(record, image, pixels, deviceColour);
}

namespace {

int imageDibPush(vring *current, vring *stale) {
  if (stale->ops != &vpixmapPixelsOps) return 0;
  vimage *image = imageOf(current);
  _vimageMSWPixelsFromDib(static_cast<vwindowMSWDib *>(current->value), image, vpixmapGetBufferPixels(stale));
  return 1;
}

int paletteDibPush(vring *current, vring *stale) {
  if (stale->ops != &vpixmapPixelsOps) return 0;
  vimage *image = imageOf(current);
  auto *record = static_cast<vwindowMSWDib *>(current->value);
  // Its values are the image's own (or, deeper than 8 bits, colours).
  if (record->header.biBitCount <= 8 || isDirect(image)) {
    _vpixmapMSWPixelsFromDib(record, record->header.biBitCount, vpixmapGetBufferPixels(stale), &image->pixmap);
    return 1;
  }
  pixelsThroughColours(record, image, vpixmapGetBufferPixels(stale), [](uint32_t value) { return dibColour(value); });
  return 1;
}

int ddbPush(vring *current, vring *stale) {
  if (stale->ops != &vpixmapPixelsOps) return 0;
  vimage *image = imageOf(current);
  DibGuard record(_vpixmapMSWDibFromBitmap(current, &image->pixmap));
  _vimageMSWPixelsFromDib(record.get(), image, vpixmapGetBufferPixels(stale));
  return 1;
}

int refusePush(vring *, vring *) { return 0; }

int rawDibPull(vring *member, vring *current) {
  vpixmap *pixmap = pixmapOf(member);
  if (current->ops == &_vpixmapMSWDdbKind.ring) {
    storeDib(member, _vpixmapMSWDibFromBitmap(current, pixmap), 0);
    return 1;
  }
  if (current->ops != &vpixmapPixelsOps) return 0;
  int shared = 0;
  vwindowMSWDib *record = _vpixmapMSWDibFromPixels(vpixmapGetBufferPixels(current), &shared, pixmap, rawDepth(pixmap));
  storeDib(member, record, shared);
  return 1;
}

int rawDibPush(vring *current, vring *stale) {
  vpixmap *pixmap = pixmapOf(current);
  auto *record = static_cast<vwindowMSWDib *>(current->value);
  if (stale->ops == &vpixmapPixelsOps) {
    _vpixmapMSWPixelsFromDib(record, record->header.biBitCount, vpixmapGetBufferPixels(stale), pixmap);
    return 1;
  }
  if (stale->ops == &_vpixmapMSWDdbKind.ring) {
    storeBitmap(stale, ddbOf(record));
    return 1;
  }
  return 0;
}

int rawDdbPull(vring *member, vring *current) {
  if (current->ops != &vpixmapPixelsOps) return 0;
  vpixmap *pixmap = pixmapOf(member);
  storeBitmap(member, _vpixmapMSWDdbFromPixels(vpixmapGetBufferPixels(current), pixmap, rawDepth(pixmap)));
  return 1;
}

int rawDdbPush(vring *current, vring *stale) {
  if (stale->ops != &vpixmapPixelsOps) return 0;
  vpixmap *pixmap = pixmapOf(current);
  _vpixmapMSWPixelsFromBitmap(current, rawDepth(pixmap), vpixmapGetBufferPixels(stale), pixmap);
  return 1;
}

// The hook through which a window-bound bitmap finds its window's DC.
vimageMSWWindowHooks windowHooks{};

}  // namespace

vwindowMSWKindOps _vimageMSWDibKind{{nullptr, nullptr, initMember, destroyDib, dibPull, imageDibPush}, nullptr,
                                    nullptr, nullptr};
vwindowMSWKindOps _vimageMSWPaletteDibKind{
    {nullptr, nullptr, initMember, destroyDib, paletteDibPull, paletteDibPush}, nullptr, nullptr, nullptr};
vwindowMSWKindOps _vimageMSWDdbKind{{nullptr, nullptr, initMember, destroyBitmap, ddbPull, ddbPush}, nullptr,
                                    nullptr, nullptr};
vwindowMSWKindOps _vimageMSWStaticDdbKind{
    {nullptr, nullptr, initMember, destroyBitmap, staticDdbPull, refusePush}, nullptr, nullptr, nullptr};
vwindowMSWKindOps _vpixmapMSWDibKind{{nullptr, nullptr, initMember, destroyDib, rawDibPull, rawDibPush}, nullptr,
                                     nullptr, nullptr};
vwindowMSWKindOps _vpixmapMSWDdbKind{{nullptr, nullptr, initMember, destroyBitmap, rawDdbPull, rawDdbPush}, nullptr,
                                     nullptr, nullptr};

void _vimageMSWBindWindow(vimage *image, HWND hwnd) {
  vring *member = vpixmapGetRepresentation(&image->pixmap, &_vimageMSWDdbKind.ring);
  destroyBitmap(member);
  member->flags |= kWindowBitmap;
  member->flags |= uint16_t{vwindowMSWCACHE_BORROWED} | vringFLAG_LIVE;
  member->value = hwnd;
  vringSetCurrent(member);
}

void vimageMSWInstallWindowHooks(const vimageMSWWindowHooks *hooks) { windowHooks = hooks ? *hooks : vimageMSWWindowHooks{}; }

vwindowMSWDib *_vpixmapMSWDibFromPixels(uint8_t *pixels, int *shared, vpixmap *pixmap, int depth) {
  *shared = 0;
  if (layoutMatches(pixmap, depth)) {
    *shared = 1;
    return _vwindowMSWNewDib(depth, pixmap->width, pixmap->height, pixels);
  }
  DibGuard record(_vwindowMSWNewDib(depth, pixmap->width, pixmap->height, nullptr));
  Rasters rasters(pixmap, pixels, record.get());
  copyValues(&rasters.pixels, &rasters.dib, pixmap->width, pixmap->height);
  return record.release();
}

vwindowMSWDib *_vimageMSWPaletteDibFromPixels(uint8_t *pixels, int *shared, vimage *image,
                                               const vcolorPalette *palette, vpixmap *pixmap, int depth) {
  *shared = 0;
  if (depth <= 8 && layoutMatches(pixmap, depth)) {
    *shared = 1;
    return _vwindowMSWImageDib(0, image, pixmap->width, pixmap->height, pixels);
  }
  DibGuard record(_vwindowMSWImageDib(0, image, pixmap->width, pixmap->height, nullptr));
  Rasters rasters(pixmap, pixels, record.get());
  if (record.get()->header.biBitCount <= 8 || !palette) {
    copyValues(&rasters.pixels, &rasters.dib, pixmap->width, pixmap->height);
    return record.release();
  }
  // A DIB deeper than 8 bits has no colour table: the indices become their
  // palette colours (beyond the palette black).
  vimagemsw::ColourMap colours(image);
  for (int y = 0; y < pixmap->height; ++y) {
    rasters.pixels.ops.seek(&rasters.pixels, 0, y);
    rasters.dib.ops.seek(&rasters.dib, 0, y);
    for (int x = 0; x < pixmap->width; ++x)
      rasters.dib.ops.setNext(&rasters.dib, dibColour(colours.colour(rasters.pixels.ops.getNext(&rasters.pixels))));
  }
  return record.release();
}

vwindowMSWDib *_vimageMSWDibFromPixels(uint8_t *pixels, vimage *image, const vcolorPalette *palette, vpixmap *pixmap,
                                       int depth) {
  DibGuard record(_vwindowMSWNewDib(depth, pixmap->width, pixmap->height, nullptr));
  Rasters rasters(pixmap, pixels, record.get());
  const int target = record.get()->header.biBitCount;
  if (image->imageFlags & vimageNO_DITHER)
    _vcolorMSWConvertPixelsNoDither(&rasters.pixels, &rasters.dib, pixmap->width, pixmap->height, pixmap->depth,
                                    target, 0, palette);
  else
    _vcolorMSWConvertPixels(&rasters.pixels, &rasters.dib, pixmap->width, pixmap->height, pixmap->depth, target, 0,
                            palette);
  return record.release();
}

HBITMAP _vimageMSWDdbFromPixels(uint8_t *pixels, vimage *image, const vcolorPalette *palette, vpixmap *pixmap,
                                int depth, int isStatic) {
  DibGuard record(_vimageMSWDibFromPixels(pixels, image, palette, pixmap, depth));
  if (isStatic) record.get()->flags |= vwindowMSWDIB_MAP_STATIC;
  return ddbOf(record.get());
}

HBITMAP _vpixmapMSWDdbFromPixels(uint8_t *pixels, vpixmap *pixmap, int depth) {
  int shared = 0;
  DibGuard record(_vpixmapMSWDibFromPixels(pixels, &shared, pixmap, depth));
  return ddbOf(record.get());
}

vwindowMSWDib *_vpixmapMSWDibFromBitmap(vring *member, vpixmap *pixmap) {
  if (!(member->flags & kWindowBitmap)) return _vwindowMSWDibFromBitmap(static_cast<HBITMAP>(member->value));
  // A window stands for the bitmap: what it shows now is read.
  if (!windowHooks.windowDC)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "no window hooks", vexSetProcedureName, "_vpixmapMSWDibFromBitmap",
                 vexEND);
  HWND hwnd = static_cast<HWND>(member->value);
  const int width = pixmap->width, height = pixmap->height;
  HBITMAP bitmap = compatibleBitmap(pixmap);
  struct Delete {
    HBITMAP bitmap;
    ~Delete() { DeleteObject(bitmap); }
  } remove{bitmap};
  {
    PooledDC pooled(1);
    HDC memory = pooled.dc;
    HGDIOBJ previous = SelectObject(memory, bitmap);
    HDC window = windowHooks.windowDC(hwnd);
    if (window) {
      BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
      windowHooks.releaseDC(hwnd, window);
    }
    SelectObject(memory, previous);
  }
  return _vwindowMSWDibFromBitmap(bitmap);
}

void _vpixmapMSWPixelsFromDib(vwindowMSWDib *record, int depth, uint8_t *pixels, vpixmap *pixmap) {
  const size_t stride = _vwindowMSWDibStride(record->header.biBitCount, record->header.biWidth);
  if (depth == pixmap->depth && layoutMatches(pixmap, depth) && stride == vpixmapGetRowBytes(pixmap)) {
    if (record->bits != pixels) std::memcpy(pixels, record->bits, stride * static_cast<size_t>(pixmap->height));
    return;
  }
  Rasters rasters(pixmap, pixels, record);
  copyValues(&rasters.dib, &rasters.pixels, pixmap->width, pixmap->height);
}

void _vpixmapMSWPixelsFromBitmap(vring *member, int depth, uint8_t *pixels, vpixmap *pixmap) {
  DibGuard record(_vpixmapMSWDibFromBitmap(member, pixmap));
  _vpixmapMSWPixelsFromDib(record.get(), depth, pixels, pixmap);
}

HBITMAP _vimageMSWBitmap(vring *member) {
  if (!member->value) member->value = compatibleBitmap(pixmapOf(member));
  return static_cast<HBITMAP>(member->value);
}

vwindowMSWDib *_vimageMSWDib(vring *member) {
  if (!member->value) {
    vpixmap *pixmap = pixmapOf(member);
    member->value = _vwindowMSWNewDib(_vwindowMSWDepthClass(pixmap->depth), pixmap->width, pixmap->height, nullptr);
  }
  return static_cast<vwindowMSWDib *>(member->value);
}
