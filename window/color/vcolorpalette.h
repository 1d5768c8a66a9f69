// Palettes: a counted array of colours, the colour map of an image, to
// which the native layer attaches its device palettes.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vring.h"
#include "window/color/vcolor.h"

typedef struct vcolorPalette {
  vring *ring;      // device palettes, or null; dropped whenever the colours are resized
  uint16_t count;
  vcolor *colors;   // `count` colours owned by the palette, null when the count is 0
} vcolorPalette;

// An empty palette from the palette pool.
vcolorPalette *vcolorPaletteCreate(void);
// A new palette with copies of the colours and no device data.
vcolorPalette *vcolorPaletteClone(const vcolorPalette *palette);
// Destroys the device data and the colours, and gives a pooled record back.
void vcolorPaletteDestroy(vcolorPalette *palette);
// Keeps the first min(n, count) colours; new ones are black. An unchanged
// count does nothing; any other drops the device data.
void vcolorPaletteSetCount(vcolorPalette *palette, uint16_t n);

// The stored form: "Type" the tag "vcolorPalette", "RGB" an integer array of
// red, green and blue (16-bit values) for each colour in order.
//
// Initialises `palette` (its old fields are not read) from a stored one. An
// "RGB" array that is absent, not a multiple of 3 long, or longer than 65535
// colours raises Arg and leaves an empty palette.
void vcolorPaletteLoadInit(vcolorPalette *palette, vresource resource);
vcolorPalette *vcolorPaletteLoad(vresource resource);
void vcolorPaletteStore(const vcolorPalette *palette, vresource resource);
