// Images: pixmaps whose values index a colour palette or, for an image
// marked as having no palette, are direct colours; with an optional
// transparency mask, itself a two-colour image.
//
// An image (vimage, a stored object class named "vimage" below vpixmap)
// adds a colour count, a palette, a mask and image flags. A palette or mask
// is absent, shared (referenced, never destroyed or stored by the image) or
// owned (destroyed, cloned and stored with it).
//
// Colour count and depth move together: a count n sets the depth to the
// smallest of 1, 2, 4, 8, 16, 32 with 2^depth >= n, and a depth d sets the
// count to 2^d. 2^32 does not fit the 32-bit count: a depth-32 image counts
// vimageCOUNT_DEPTH_32 = 0xFFFFFFFF colours, the largest count there is, and
// every count above 65536 means depth 32. A palette holds at most 65535
// colours: an image whose count is larger keeps a palette of 65535 (the
// values above select nothing).
//
// Failures raise: "Arg" for a palette asked of or given to an image marked
// as having none (and for a null palette), "Range" for a mask whose count
// is not 2 and a depth outside 1..32, and the pixmap's own failures.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vpixmap.h"

typedef struct vimage {
  vpixmap pixmap;
  uint32_t colorCount;    // palette entries the values may select
  vcolorPalette *palette; // or null
  struct vimage *mask;    // a two-colour image, or null
  uint16_t imageFlags;    // vimageNO_DITHER ...
} vimage;

enum : uint16_t {
  vimageNO_DITHER = 0x1,      // palette colours map to the nearest device colour, undithered
  vimageNO_PALETTE = 0x2,     // values are direct colours 0xRRGGBB; no palette
  vimagePALETTE_OWNED = 0x4,
  vimageMASK_OWNED = 0x8,
  vimageSTORED_FLAGS = 0x3,   // what the stored form keeps
  vimageCOPIED_FLAGS = 0xF    // what a copy takes
};

inline constexpr uint32_t vimageCOUNT_DEPTH_32 = 0xFFFFFFFFu;
// Stored masks nest at most this deep (a mask's mask ...); a deeper one
// raises Module/Limit "image masks are nested too deeply".
inline constexpr int vimageMASK_DEPTH_LIMIT = 8;

// ---- class slots ----------------------------------------------------------------------
//
// vimage holds slots up to 33. It overrides the object slots, set depth
// (25: a depth outside 1..32 raises "Range"; when 2^depth is the count
// nothing happens; otherwise the pixmap's depth, the palette resized and
// the count follow) and adds the five below.

typedef void (*vimageSetCountFunc)(vimage *image, uint32_t count);
typedef void (*vimageSetPaletteFunc)(vimage *image, vcolorPalette *palette);
typedef void (*vimageSetMaskFunc)(vimage *image, vimage *mask);
typedef void (*vimageSetFlagFunc)(vimage *image, int flag);

inline constexpr vclassSlotId<29, vimageSetCountFunc> vimageSLOT_SET_COLOR_COUNT{};
inline constexpr vclassSlotId<30, vimageSetPaletteFunc> vimageSLOT_SET_PALETTE{};
inline constexpr vclassSlotId<31, vimageSetMaskFunc> vimageSLOT_SET_MASK{};
inline constexpr vclassSlotId<32, vimageSetFlagFunc> vimageSLOT_SET_NO_DITHER{};
inline constexpr vclassSlotId<33, vimageSetFlagFunc> vimageSLOT_SET_NO_PALETTE{};

inline constexpr int vimageRECORD_SIZE = vclassRecordSizeFor(33);

// The class, built on first use.
vclass *vimageGetClass(void);

inline vclass *vimageClassOf(const vimage *image) { return image->pixmap.object.instance.isa; }

// An unchanged count does nothing; otherwise the depth follows, the palette
// is resized and the count stored.
inline void vimageSetColorCount(vimage *image, uint32_t count) {
  vclassGetSlot(vimageClassOf(image), vimageSLOT_SET_COLOR_COUNT)(image, count);
}
// Shares the palette (an owned previous one is destroyed) and takes its
// colour count.
inline void vimageSetPalette(vimage *image, vcolorPalette *palette) {
  vclassGetSlot(vimageClassOf(image), vimageSLOT_SET_PALETTE)(image, palette);
}
// Shares the mask (or none); an owned previous one is destroyed.
inline void vimageSetMask(vimage *image, vimage *mask) {
  vclassGetSlot(vimageClassOf(image), vimageSLOT_SET_MASK)(image, mask);
}
// Sets or clears vimageNO_DITHER; a change marks the pixels changed so that
// native copies are rebuilt.
inline void vimageSetNoDither(vimage *image, int flag) {
  vclassGetSlot(vimageClassOf(image), vimageSLOT_SET_NO_DITHER)(image, flag);
}
// Non-zero: marks the image as having no palette and drops its palette
// (destroyed when owned). Zero: clears the mark.
inline void vimageSetNoPalette(vimage *image, int flag) {
  vclassGetSlot(vimageClassOf(image), vimageSLOT_SET_NO_PALETTE)(image, flag);
}

// ---- functions --------------------------------------------------------------------------

// A new image without pixels.
vimage *vimageCreate(int width, int height, uint32_t colorCount);
// The palette, made (owned, colour-count black colours) when there is none.
vcolorPalette *vimageGetPalette(vimage *image);
// vimageSetPalette, then the palette is the image's.
void vimageSetPaletteOwned(vimage *image, vcolorPalette *palette);
// vimageSetMask, then the mask is the image's.
void vimageSetMaskOwned(vimage *image, vimage *mask);
// The colour a direct value stands for: each byte of 0xRRGGBB times 257.
void vimagePixelToRGB(uint32_t value, uint16_t *red, uint16_t *green, uint16_t *blue);

// ---- stored form ------------------------------------------------------------------------
//
// A dictionary: what every object stores, "Type" the tag "vimage", "Map" the
// pixmap part (as a stored pixmap, without "Class"), "NumColors", "Flags"
// (image flags bits 0-1), "Palette" (the owned palette) and "Transparency"
// (the owned mask, a stored image). Loading also takes the image flags from
// "vimageFlags" first, and the pixmap part from the image's own dictionary
// when there is no "Map".
//
// An older tagged form is read, never written: "vresourceTAG_IMAGE_WIDTH",
// "..._HEIGHT", "..._NUMCOLORS" (integers), "..._MAP" (one byte per pixel in
// reverse order: the last byte is pixel (0, 0)), "..._COLORS" (red, green,
// blue per palette colour), "..._TRANSPARENCY" (optional, the mask). The map
// must hold a byte for every pixel (bytes before the first pixel's are not
// used) and the colour array three components per palette colour. Storing
// an image into the dictionary it came from removes the older tags, and
// the pixmap tags when the part came from the image's own dictionary.

// A new image from a stored one: the stored class when the dictionary names
// one ("Class"; it must be vimage or below it, so a stored cursor comes back
// as a cursor), else a vimage from the current or the older form.
vimage *vimageLoad(vresource resource);
// The same into uninitialised memory of vimage's instance size; a stored
// class larger than vimage is refused.
void _vimageLoadInto(void *memory, vresource resource);
