// The raster core: every pixel any drawing call changes goes through it.
// Internal to platform/gdi/ and platform/windows/.
//
// One evaluator computes all 256 ternary raster operations: for each code
// the Boolean function of pattern, source and destination is instantiated
// as its own row loop, and the common codes (fills, inversions, copies)
// take dedicated paths. Operands are brought to the destination's format
// first (colour pixels, or 0 / all ones for a monochrome destination), so
// one loop serves both kinds of surface.
//
// Entries: rectangles (PatBlt, BitBlt, StretchBlt, MaskBlt), spans and
// masks (regions, and the shapes and glyphs drawn later). All coordinates
// here are surface coordinates, already clipped to nothing but the clip
// list given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/region_int.h"
#include "platform/gdi/surface_int.h"

namespace platform::gdi {

// The clip: banded rectangles inside the surface (see Region).
struct Clip {
  const RECT *rects = nullptr;
  size_t count = 0;
};

// A brush made concrete for one destination surface.
struct Pattern {
  bool hollow = false;  // operations that use the pattern change nothing
  bool solid = true;
  uint32_t value = 0;  // solid: the destination-format value
  // Tiled: row y, column x of the surface use tile[y & 7][x & 7] (the brush
  // origin already applied). Set only for a pattern that is not solid.
  uint32_t tile[8][8];
  // Transparent hatch: only where paints[y & 7] has bit (x & 7) (bit 0 the
  // leftmost column) does the operation apply. Set only when masked.
  bool masked = false;
  uint8_t paints[8];
};

// The source of a blit, and how its pixels become destination values.
struct Source {
  const Surface *surface = nullptr;
  // Monochrome source on a colour destination: the pixel values of 0 and 1.
  uint32_t zero = 0, one = 0;
  // Colour source on a monochrome destination: the pixel that becomes 1,
  // or, with `byLightness`, every pixel nearer to white than to black.
  uint32_t background = 0;
  bool byLightness = false;
  // Between a surface of device values (an indexed display's) and one of
  // colours: the colour of each device value (256 entries), and the device
  // value a colour draws as (called with `context`).
  const uint32_t *colors = nullptr;
  uint32_t (*toValue)(const void *context, uint32_t pixel) = nullptr;
  const void *context = nullptr;
};

// A monochrome mask: where its bit is 1 the foreground operation applies,
// elsewhere the background one. Bits outside the mask surface count as 0.
struct Mask {
  const Surface *surface = nullptr;
  int dx = 0, dy = 0;  // mask pixel = destination pixel + (dx, dy)
};

// Which operands a ternary code reads.
inline bool ropUsesPattern(uint8_t rop) { return ((rop >> 4) ^ rop) & 0x0F; }
inline bool ropUsesSource(uint8_t rop) { return ((rop >> 2) ^ rop) & 0x33; }
inline bool ropUsesDestination(uint8_t rop) { return ((rop >> 1) ^ rop) & 0x55; }

// The ternary code computing the same function of pattern and destination
// as a binary operation (R2_BLACK .. R2_WHITE).
uint8_t ropFromRop2(int rop2);

// Fills `rect` with the pattern under the operation (the source, if the
// code reads one, is taken as 0).
void rasterFill(Surface &surface, Clip clip, RECT rect, const Pattern &pattern, uint8_t rop);
// Fills spans [x0, x1) of single rows.
struct Span {
  LONG y, x0, x1;
};
void rasterFillSpans(Surface &surface, Clip clip, const Span *spans, size_t count, const Pattern &pattern,
                     uint8_t rop);
// Fills `rect` with the pattern under the operation where the mask's bit is
// 1, leaving the other pixels alone (glyphs, and shapes drawn through a
// mask).
void rasterFillMask(Surface &surface, Clip clip, RECT rect, const Mask &mask, const Pattern &pattern, uint8_t rop);
// Blits: the destination rectangle's pixel (x, y) reads the source pixel
// (x + sourceDx, y + sourceDy); pixels whose source lies outside the source
// surface are left alone. The source may be the destination surface.
// With a mask, `back` applies where the mask is 0.
void rasterBlit(Surface &surface, Clip clip, RECT rect, const Source &source, int sourceDx, int sourceDy,
                const Pattern &pattern, uint8_t rop, const Mask *mask = nullptr, uint8_t back = 0xAA);
// Stretched blit: destination column x reads source column columns[x -
// rect.left] and row y source row rows[y - rect.top]; -1 leaves the pixel.
// The maps cover the rectangle exactly.
void rasterStretch(Surface &surface, Clip clip, RECT rect, const Source &source, const std::vector<int> &columns,
                   const std::vector<int> &rows, const Pattern &pattern, uint8_t rop);

// Nearest-pixel mapping of a destination span of `n` onto a source span of
// `m` starting at `start`, mirrored when `flip`: for i = first .. first +
// count - 1, start + floor((2i + 1) m / 2n) (or, mirrored, start + m - 1
// minus that offset), or -1 outside [0, limit).
std::vector<int> stretchMap(int64_t first, int count, int64_t n, int64_t start, int64_t m, bool flip, int limit);

}  // namespace platform::gdi
