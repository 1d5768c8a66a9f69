// Palettes: counted colour arrays with per-device data, and their stored
// form.
#include "window/color/vcolorpalette.h"

#include <algorithm>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "window/color/vcolor_int.h"

using namespace vcolorinternal;

namespace {

// Creates, resizes, copies and frees counted colour arrays, and converts them to and from a flat
// list of RGB integers in a resource. Palette records come from a pool held in the colour module's
// state and made on first use, while each colour array is its own heap block. Cloning and loading
// build their result under a guard, so a raise part way frees what was made. Resizing and
// destroying drop the device data first and the colours after it.
vpool *palettePool() {
  Module *m = module();
  if (!m->palettes) m->palettes = vpoolCreate(sizeof(vcolorPalette));
  return m->palettes;
}

const vname *rgbName() {
  static const vname *name;
  if (!name) name = vnameInternLiteral("RGB");
  return name;
}

// A new array of n black colours (null for none).
vcolor *newColours(uint16_t n) {
  if (!n) return nullptr;
  vcolor *colours = static_cast<vcolor *>(vmemAlloc(sizeof(vcolor) * n));
  for (int i = 0; i < n; ++i) vcolorInit(&colours[i]);
  return colours;
}

// `n` must be the count the array was made with, since every element is destroyed before the block
// goes.
void freeColours(vcolor *colours, uint16_t n) {
  for (int i = 0; i < n; ++i) vcolorDestroy(&colours[i]);
  vmemFree(colours);
}

void freeArray(vcolor *colours) { vmemFree(colours); }

[[noreturn]] void raiseStored(const char *message) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, "vcolorPaletteLoadInit", vexEND);
}

}  // namespace

vcolorPalette *vcolorPaletteCreate(void) {
  vcolorPalette *palette = static_cast<vcolorPalette *>(vpoolAlloc(palettePool()));
  *palette = vcolorPalette{nullptr, 0, nullptr};
  return palette;
}

vcolorPalette *vcolorPaletteClone(const vcolorPalette *palette) {
  vguard<vcolorPalette, vcolorPaletteDestroy> clone(vcolorPaletteCreate());
  // The array is made before the count is set, so if the allocation raises, the guard destroys a
  // palette whose count is still 0.
  clone->colors = newColours(palette->count);
  clone->count = palette->count;
  for (int i = 0; i < palette->count; ++i) vcolorInitCopy(&palette->colors[i], &clone->colors[i]);
  return clone.release();
}

void vcolorPaletteDestroy(vcolorPalette *palette) {
  vring *ring = palette->ring;
  palette->ring = nullptr;
  vringDestroy(ring);
  freeColours(palette->colors, palette->count);
  palette->colors = nullptr;
  palette->count = 0;
  Module *m = module();
  // A record the caller supplied to vcolorPaletteLoadInit is not in the pool: it is emptied but
  // not freed.
  if (m->palettes && vpoolContains(m->palettes, palette)) vpoolFree(m->palettes, palette);
}

void vcolorPaletteSetCount(vcolorPalette *palette, uint16_t n) {
  if (n == palette->count) return;
  vcolor *colours = newColours(n);
  // Going from 5 colours to 3 copies 3; going from 3 to 5 copies 3 and leaves the last two black.
  // This must run before freeColours takes the old array.
  std::copy(palette->colors, palette->colors + std::min(n, palette->count), colours);
  vring *ring = palette->ring;
  palette->ring = nullptr;
  vringDestroy(ring);
  freeColours(palette->colors, palette->count);
  palette->colors = colours;
  palette->count = n;
}

void vcolorPaletteLoadInit(vcolorPalette *palette, vresource resource) {
  *palette = vcolorPalette{nullptr, 0, nullptr};
  vresource rgb = vresourceGet(resource, rgbName());
  if (vresourceGetType(rgb, nullptr) != vresARRAY) raiseStored("stored palette's RGB is not an array");
  uint32_t length = vresourceCount(rgb);
  if (length % 3) raiseStored("stored palette's RGB array is not a multiple of 3 long");
  // Tested before the cast to 16 bits, where 65536 colours would turn into 0. The longest array
  // accepted has 196605 elements.
  if (length / 3 > UINT16_MAX) raiseStored("stored palette has more than 65535 colours");
  uint16_t n = static_cast<uint16_t>(length / 3);
  vguard<vcolor, freeArray> colours(newColours(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t c[3];
    // Colour i starts at element 3 * i, so the green of colour 2 is element 7. Each value keeps
    // its low 16 bits: 65536 reads as 0 and -1 as 65535.
    for (uint32_t k = 0; k < 3; ++k)
      c[k] = static_cast<uint16_t>(static_cast<uint32_t>(vresourceGetElementInteger(rgb, 3 * i + k)));
    vcolorSetRGB(&colours.get()[i], c[0], c[1], c[2]);
  }
  // The palette takes the array only once every element has been read; until then it stays the
  // empty one set at the top.
  palette->colors = colours.release();
  palette->count = n;
}

vcolorPalette *vcolorPaletteLoad(vresource resource) {
  vguard<vcolorPalette, vcolorPaletteDestroy> palette(vcolorPaletteCreate());
  vcolorPaletteLoadInit(palette.get(), resource);
  return palette.release();
}

void vcolorPaletteStore(const vcolorPalette *palette, vresource resource) {
  vresourceSetTag(resource, vnameGetPredefined(vnameINDEX_Type), vnameInternLiteral("vcolorPalette"));
  vresource rgb = vresourceCreateArray(resource, rgbName(), vresINTEGER, 3u * palette->count);
  for (uint32_t i = 0; i < palette->count; ++i) {
    uint16_t c[3];
    // Only the three RGB values are written, so a colour's tolerances and dithering limit do not
    // survive a store and load.
    vcolorGetRGB(&palette->colors[i], &c[0], &c[1], &c[2]);
    for (uint32_t k = 0; k < 3; ++k) vresourceSetElementInteger(rgb, 3 * i + k, c[k]);
  }
}
