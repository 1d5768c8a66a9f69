// What the pixmap and image files share: the pixmap class's own operations
// (which the image class calls as its superclass's), temporaries, the
// stored forms' names and the raises of the stored-form readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap.h"

namespace vpixmapinternal {

// Bytes per pixel of the depths of 8 bits and more (1 below).
inline int pixelBytes(int depth) { return depth <= 8 ? 1 : depth / 8; }
// The seven depths: the smallest at least `depth` (1..32).
int roundDepth(int depth);
// bytes per row x height.
size_t memoryBytes(const vpixmap *pixmap);

// Destroys every representation: the pixmap has no pixels afterwards.
void dropRepresentations(vpixmap *pixmap);
// Drops the representations of a pixmap being built (loaded, copied) when
// the building raises.
using BuildingGuard = vguard<vpixmap, dropRepresentations>;

// The start of logical row 0 in `memory` laid out as the pixmap says, and
// the step from one logical row to the next.
uint8_t *rowZero(const vpixmap *pixmap, uint8_t *memory, ptrdiff_t *stride);

// A value of `bytes` bytes (1 to 4) at p, most significant byte first or
// last: the one place where pixels and stream values meet byte order.
inline uint32_t getValue(const uint8_t *p, int bytes, bool msbFirst) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t{p[i]} << (8 * (msbFirst ? bytes - 1 - i : i));
  return value;
}
inline void putValue(uint8_t *p, uint32_t value, int bytes, bool msbFirst) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (msbFirst ? bytes - 1 - i : i)));
}

// The pixel memory member, or null.
vring *findPixels(const vpixmap *pixmap);
inline uint8_t *memoryOf(const vring *member) { return static_cast<uint8_t *>(member->value); }

// The pixmap class's own operations.
void pixmapInit(vinstance *instance);
void pixmapDestroy(vinstance *instance);
void pixmapCopy(vobject *source, vobject *destination);
vobject *pixmapCopyInit(vobject *source, vobject *memory);
void pixmapLoadInit(vobject *memory, vresource resource);
void pixmapStore(vobject *object, vresource resource);
void pixmapSetDepth(vpixmap *pixmap, int depth);

// Layout change: (flags AND mask) becomes `value`, moving the pixels.
void setLayout(vpixmap *pixmap, uint16_t value, uint16_t mask);

// A temporary pixmap on the stack, of the size and depth given, laid out as
// `like` when that has a layout of its own, else as the default; destroyed
// with its pixels unless `into` took them.
class Temporary {
 public:
  Temporary(const vpixmap *like, int width, int height, int depth);
  ~Temporary();
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;
  vpixmap *get() { return &pixmap_; }
  // `pixmap` drops its representations and takes the temporary's pixel
  // memory and the layout it is in.
  void into(vpixmap *pixmap);

 private:
  vpixmap pixmap_;
};

// Images: the count a depth sets (vimageCOUNT_DEPTH_32 for 32), the
// image class's own load and store, and the release of what an image owns
// (its palette and mask) and its pixels, leaving its memory alone.
uint32_t countForDepth(int depth);
void imageLoadInit(vobject *memory, vresource resource);
void imageStore(vobject *object, vresource resource);
void discardImage(vimage *image);
using ImageGuard = vguard<vimage, discardImage>;

// The names of the stored forms, interned once.
struct Names {
  const vname *type, *vpixmapName, *width, *height, *depth, *flags, *bits, *rle;
  const vname *vimageName, *map, *numColors, *vimageFlags, *palette, *transparency;
  const vname *oldWidth, *oldHeight, *oldNumColors, *oldMap, *oldColors, *oldTransparency;
};
const Names &names();

// Raises Arg with the message under the procedure: stored data that does not
// hold what it must.
[[noreturn]] void raiseStored(const char *message, const char *procedure);

}  // namespace vpixmapinternal
