// Images: the class, colour count and depth, palettes and masks shared or
// owned, and copies.
#include "window/raster/vimage.h"

#include <algorithm>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

// Implements images as pixmaps with a colour count, an optional palette and an optional mask.
// Colour count and pixmap depth are kept in step: changing one sets the other and resizes the
// palette. The palette and the mask are each either shared or owned, as a bit in imageFlags tells,
// and releaseParts is where both owned parts are destroyed together. The public functions reach
// the setters through the class's slots, and the "Owned" variants call the plain setter first and
// then mark the part as owned.
vclass *imageClass = nullptr;

// The depth a colour count sets: the smallest of 1, 2, 4, 8, 16 whose 2^depth
// holds it, else 32.
int depthForCount(uint32_t count) {
  // A count of 16 gives depth 4, 17 gives 8, and 65537 passes every step and gives 32. A count of
  // 0 gives depth 1.
  for (int depth : {1, 2, 4, 8, 16})
    if (count <= (1u << depth)) return depth;
  return 32;
}

// A palette holds at most 65535 colours.
uint16_t paletteCountFor(uint32_t count) { return static_cast<uint16_t>(std::min<uint32_t>(count, UINT16_MAX)); }

// Destroys the owned palette and mask; the image holds none afterwards.
void releaseParts(vimage *image) {
  // The pointer is tested as well as the flag, because takeParts sets the flags before it clones;
  // a clone that raises leaves the flag with a null pointer. Clearing both at the end makes a
  // second call harmless.
  if ((image->imageFlags & vimagePALETTE_OWNED) && image->palette) vcolorPaletteDestroy(image->palette);
  if ((image->imageFlags & vimageMASK_OWNED) && image->mask) vinstanceDestroy(&image->mask->pixmap.object.instance);
  image->palette = nullptr;
  image->mask = nullptr;
  image->imageFlags &= static_cast<uint16_t>(~(vimagePALETTE_OWNED | vimageMASK_OWNED));
}

vimage *asImage(vinstance *instance) { return reinterpret_cast<vimage *>(instance); }

void imageInit(vinstance *instance) {
  pixmapInit(instance);
  vimage *image = asImage(instance);
  // Needs the depth that pixmapInit has just set, so the order matters.
  image->colorCount = countForDepth(image->pixmap.depth);
  image->palette = nullptr;
  image->mask = nullptr;
  image->imageFlags = 0;
}

void imageDestroy(vinstance *instance) {
  // The parts are found through the image's own fields, so they go before the pixmap beneath them
  // is destroyed.
  releaseParts(asImage(instance));
  pixmapDestroy(instance);
}

// Gives the destination the source's count and flag bits 0-3, and a clone
// of each of the source's owned palette and mask (shares the others). The
// destination holds no palette or mask of its own before.
void takeParts(const vimage *source, vimage *destination) {
  destination->palette = nullptr;
  destination->mask = nullptr;
  destination->colorCount = source->colorCount;
  // Bits outside the copied set keep the destination's value, so the destination's flags must
  // already hold something meaningful when this runs.
  destination->imageFlags = static_cast<uint16_t>((destination->imageFlags & ~vimageCOPIED_FLAGS) |
                                                  (source->imageFlags & vimageCOPIED_FLAGS));
  if (source->palette)
    destination->palette = (source->imageFlags & vimagePALETTE_OWNED) ? vcolorPaletteClone(source->palette)
                                                                     : source->palette;
  if (source->mask)
    destination->mask = (source->imageFlags & vimageMASK_OWNED)
                            ? reinterpret_cast<vimage *>(vobjectClone(&source->mask->pixmap.object))
                            : source->mask;
}

void imageCopy(vobject *source, vobject *destination) {
  // An image copied onto itself keeps its pixels, palette and mask.
  if (source == destination) return;
  pixmapCopy(source, destination);
  // The destination may be a plain pixmap, which has no fields for a palette, mask or count; the
  // pixel copy above is then the whole job.
  if (!vinstanceIsKindOf(&destination->instance, vimageGetClass())) return;
  vimage *to = reinterpret_cast<vimage *>(destination);
  // Must come before takeParts, which overwrites both pointers without destroying what they held.
  releaseParts(to);
  takeParts(reinterpret_cast<vimage *>(source), to);
}

vobject *imageCopyInit(vobject *source, vobject *memory) {
  pixmapCopyInit(source, memory);
  vimage *to = reinterpret_cast<vimage *>(memory);
  // The image fields of new memory hold garbage. takeParts keeps some of the old flag bits, and
  // releaseParts acts on flags and pointers, so all three are cleared before anything can raise.
  to->imageFlags = 0;
  to->palette = nullptr;
  to->mask = nullptr;
  ImageGuard building(to);
  takeParts(reinterpret_cast<vimage *>(source), to);
  building.release();
  return memory;
}

void imageSetDepth(vpixmap *pixmap, int depth) {
  if (depth < 1 || depth > 32)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "image depth outside 1..32", vexSetProcedureName,
                 "vpixmapSetDepth", vexEND);
  vimage *image = reinterpret_cast<vimage *>(pixmap);
  uint32_t count = countForDepth(depth);
  // Compares counts, not depths: an image with 200 colours has depth 8, yet setting depth 8 goes
  // on and raises its count to 256.
  if (count == image->colorCount) return;
  pixmapSetDepth(pixmap, depth);
  if (image->palette) vcolorPaletteSetCount(image->palette, paletteCountFor(count));
  image->colorCount = count;
}

void imageSetColorCount(vimage *image, uint32_t count) {
  if (count == image->colorCount) return;
  pixmapSetDepth(&image->pixmap, depthForCount(count));
  // The palette follows the new count but stops at 65535. Without that limit a count of 65536
  // would be cut to 0 by the 16-bit cast.
  if (image->palette) vcolorPaletteSetCount(image->palette, paletteCountFor(count));
  image->colorCount = count;
}

void imageSetPalette(vimage *image, vcolorPalette *palette) {
  if (!palette)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null palette", vexSetProcedureName, "vimageSetPalette", vexEND);
  if (image->imageFlags & vimageNO_PALETTE)
    _vexGenerate(&vexArgClass, vexSetMessage, "image has no palette", vexSetProcedureName, "vimageSetPalette",
                 vexEND);
  // Setting the palette the image already holds must not destroy it, hence the last test.
  // Ownership is dropped below even then; vimageSetPaletteOwned puts it back.
  if ((image->imageFlags & vimagePALETTE_OWNED) && image->palette && image->palette != palette)
    vcolorPaletteDestroy(image->palette);
  image->palette = palette;
  image->imageFlags &= static_cast<uint16_t>(~vimagePALETTE_OWNED);
  // The palette decides the count and through it the depth: one of 200 colours makes the depth 8.
  vimageSetColorCount(image, palette->count);
}

// A null mask is accepted and removes the present one. Any other must have exactly 2 colours,
// which is tested before the old mask is touched. The new mask counts as shared until
// vimageSetMaskOwned marks it.
void imageSetMask(vimage *image, vimage *mask) {
  if (mask && mask->colorCount != 2)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "mask colour count is not 2", vexSetProcedureName,
                 "vimageSetMask", vexEND);
  if ((image->imageFlags & vimageMASK_OWNED) && image->mask && image->mask != mask)
    vinstanceDestroy(&image->mask->pixmap.object.instance);
  image->mask = mask;
  image->imageFlags &= static_cast<uint16_t>(~vimageMASK_OWNED);
}

void imageSetNoDither(vimage *image, int flag) {
  uint16_t flags = flag ? image->imageFlags | vimageNO_DITHER : image->imageFlags & ~vimageNO_DITHER;
  // An unchanged flag returns early, so the pixmap is reported as changed only when the setting
  // really differs.
  if (flags == image->imageFlags) return;
  image->imageFlags = flags;
  vpixmapChanged(&image->pixmap);
}

void imageSetNoPalette(vimage *image, int flag) {
  // Lifting the ban brings no palette back; the next vimageGetPalette makes a new one.
  if (!flag) {
    image->imageFlags &= static_cast<uint16_t>(~vimageNO_PALETTE);
    return;
  }
  image->imageFlags |= vimageNO_PALETTE;
  if ((image->imageFlags & vimagePALETTE_OWNED) && image->palette) vcolorPaletteDestroy(image->palette);
  image->palette = nullptr;
  image->imageFlags &= static_cast<uint16_t>(~vimagePALETTE_OWNED);
}

}  // namespace

namespace vpixmapinternal {

// Depth 32 needs a constant because shifting a 32-bit value by 32 is undefined. Below that the
// count is 2^depth, so depth 8 gives 256.
uint32_t countForDepth(int depth) { return depth >= 32 ? vimageCOUNT_DEPTH_32 : 1u << depth; }

// Releases the parts and representations directly, without calling pixmapDestroy as imageDestroy
// does.
void discardImage(vimage *image) {
  releaseParts(image);
  dropRepresentations(&image->pixmap);
}

}  // namespace vpixmapinternal

vclass *vimageGetClass(void) {
  return vclassBuildOnce(
      &imageClass, vpixmapGetClass, vimageRECORD_SIZE, sizeof(vimage), "vimage", [](vclass *) { names(); },
      vobjectStoredSlots({imageInit, imageDestroy, imageCopy, imageCopyInit, imageLoadInit, imageStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vpixmapSLOT_SET_DEPTH, imageSetDepth),
      vclassSlot(vimageSLOT_SET_COLOR_COUNT, imageSetColorCount),
      vclassSlot(vimageSLOT_SET_PALETTE, imageSetPalette),
      vclassSlot(vimageSLOT_SET_MASK, imageSetMask),
      vclassSlot(vimageSLOT_SET_NO_DITHER, imageSetNoDither),
      vclassSlot(vimageSLOT_SET_NO_PALETTE, imageSetNoPalette));
}

vimage *vimageCreate(int width, int height, uint32_t colorCount) {
  vinstanceGuard created(vinstanceCreate(vimageGetClass()));
  vimage *image = reinterpret_cast<vimage *>(created.get());
  vpixmapSetSize(&image->pixmap, width, height, vpixmapSIZE_DROP, 0);
  // Also sets the depth that matches the count. The guard lets go only after this last step that
  // may raise.
  vimageSetColorCount(image, colorCount);
  created.release();
  return image;
}

vcolorPalette *vimageGetPalette(vimage *image) {
  if (image->imageFlags & vimageNO_PALETTE)
    _vexGenerate(&vexArgClass, vexSetMessage, "image has no palette", vexSetProcedureName, "vimageGetPalette",
                 vexEND);
  // The palette is made on first request, sized to the colour count and owned by the image. The
  // guard holds it until its size is set, so a failure there leaves the image without a palette.
  if (!image->palette) {
    vguard<vcolorPalette, vcolorPaletteDestroy> palette(vcolorPaletteCreate());
    vcolorPaletteSetCount(palette.get(), paletteCountFor(image->colorCount));
    image->palette = palette.release();
    image->imageFlags |= vimagePALETTE_OWNED;
  }
  return image->palette;
}

void vimageSetPaletteOwned(vimage *image, vcolorPalette *palette) {
  vimageSetPalette(image, palette);
  // Marked only after the setter returns, since the setter clears this bit.
  image->imageFlags |= vimagePALETTE_OWNED;
}

void vimageSetMaskOwned(vimage *image, vimage *mask) {
  vimageSetMask(image, mask);
  if (mask) image->imageFlags |= vimageMASK_OWNED;
}

// Widens each 8-bit part to 16 bits; multiplying by 257 repeats the byte, so 0 stays 0 and 0xFF
// becomes 65535. For 0x00FF8000 the result is red 65535, green 32896 and blue 0. The top byte is
// ignored.
void vimagePixelToRGB(uint32_t value, uint16_t *red, uint16_t *green, uint16_t *blue) {
  *red = static_cast<uint16_t>(((value >> 16) & 0xFF) * 257);
  *green = static_cast<uint16_t>(((value >> 8) & 0xFF) * 257);
  *blue = static_cast<uint16_t>((value & 0xFF) * 257);
}
