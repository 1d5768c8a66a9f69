// Pixel surfaces: the memory every drawing call writes. Internal to
// platform/gdi/.
//
// A colour surface holds 32-bit pixels 0x00RRGGBB (in memory: blue, green,
// red, 0), or, on an indexed display (8 or 4 bits), a device value (a
// palette index) in the same 32-bit words; a monochrome surface one bit per pixel, the leftmost pixel in
// the most significant bit of each byte, 0 black and 1 white. Rows go from
// `bits` (the top row) by `stride` bytes, which is negative for memory laid
// out bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/types.h"

namespace platform::gdi {

// The most pixels one surface may hold.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// Surface memory is fresh from the system, zero already, so a large
// surface (the screen) costs nothing until drawn on: calloc's, or for a
// large surface pages mapped for it alone (see surfaceAllocate).
struct FreeSurfaceMemory {
  size_t mapped = 0;  // the bytes mapped, or 0 for calloc's memory
  void operator()(uint8_t *memory) const;
};

struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 32;  // 1 or 32
  int index = 0;  // 8 or 4: the 32-bit words hold device values of that many bits
  uint8_t *bits = nullptr;
  ptrdiff_t stride = 0;
  std::unique_ptr<uint8_t, FreeSurfaceMemory> storage;  // when the surface owns its memory

  uint8_t *row(int y) const { return bits + y * stride; }
  uint32_t *row32(int y) const { return reinterpret_cast<uint32_t *>(row(y)); }
  bool mono() const { return bpp == 1; }
  bool indexed() const { return index != 0; }
  // The bits a pixel value may have: results of raster operations are
  // masked to them.
  uint32_t keep() const { return bpp == 1 ? ~0u : index ? (1u << index) - 1 : 0xFFFFFFu; }
  // Bits per pixel as the device has them: 1, 4, 8 or 32.
  int depth() const { return index ? index : bpp; }
  RECT rect() const { return RECT{0, 0, width, height}; }
};

// Allocates a zeroed surface of its own memory (rows padded to 32 bits);
// false when the size is out of range or memory is short.
bool surfaceAllocate(Surface &surface, int width, int height, int bpp);
// Points the surface at memory owned by someone else.
void surfaceAttach(Surface &surface, int width, int height, int bpp, uint8_t *top, ptrdiff_t stride);

inline bool monoPixel(const uint8_t *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void setMonoPixel(uint8_t *row, int x, bool on) {
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = on ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
}

// The colour 0x00RRGGBB of a surface's pixel (a device value shown as the
// display's colour for it).
uint32_t surfaceColorAt(const Surface &surface, int x, int y);

// COLORREF 0x00BBGGRR <-> pixel 0x00RRGGBB.
inline uint32_t pixelFromRgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF rgbFromPixel(uint32_t p) { return (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF); }
// The nearer of black and white for a colour pixel: true for white.
inline bool pixelIsLight(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 383; }

}  // namespace platform::gdi
