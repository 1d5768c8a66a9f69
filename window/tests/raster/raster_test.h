// Helpers shared by the pixmap and image tests: layouts, a reference packer
// written from the layout rules alone, and pixel values in and out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/vring.h"
#include "window/raster/vpixmap.h"
#include "window/tests/support/window_test.h"

namespace rastertest {

inline const int kDepths[] = {1, 2, 4, 8, 16, 24, 32};

// A depth and layout flags bits 0-3.
struct Layout {
  int depth;
  uint16_t flags;
  int pad() const { return flags & 3; }
  bool msbFirst() const { return flags & 4; }
  bool bottomUp() const { return flags & 8; }
  // Rasters refuse pixels of fewer than 8 bits with one-bit padding.
  bool walkable() const { return depth >= 8 || pad() != 0; }
  std::string name() const {
    return "depth " + std::to_string(depth) + " pad " + std::to_string(pad()) + (msbFirst() ? " msb" : " lsb") +
           (bottomUp() ? " bottom-up" : " top-down");
  }
};

// Every depth with every padding, byte order and row order.
inline std::vector<Layout> allLayouts() {
  std::vector<Layout> layouts;
  for (int depth : kDepths)
    for (uint16_t flags = 0; flags < 16; ++flags) layouts.push_back({depth, flags});
  return layouts;
}

inline uint32_t maskOf(int depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1; }

inline size_t rowBytes(const Layout &layout, int width) {
  size_t bits = size_t(width) * layout.depth;
  switch (layout.pad()) {
    case 2: return 2 * ((bits + 15) / 16);
    case 3: return 4 * ((bits + 31) / 32);
    default: return (bits + 7) / 8;
  }
}

// The pixel memory the layout rules give for `values` (row 0 first, left to
// right), padding zero.
inline std::vector<uint8_t> packed(const Layout &layout, int width, int height, const std::vector<uint32_t> &values) {
  size_t stride = rowBytes(layout, width);
  std::vector<uint8_t> memory(stride * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = memory.data() + stride * size_t(layout.bottomUp() ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      uint32_t v = values[size_t(y) * width + x] & maskOf(layout.depth);
      if (layout.depth < 8) {
        int bit = x * layout.depth;
        row[bit / 8] |= uint8_t(v << (8 - layout.depth - bit % 8));
      } else {
        int bytes = layout.depth / 8;
        for (int i = 0; i < bytes; ++i)
          row[x * bytes + i] = uint8_t(v >> (8 * (layout.msbFirst() ? bytes - 1 - i : i)));
      }
    }
  }
  return memory;
}

// A pixmap of the layout (not following the default) without pixels.
inline vpixmap *create(const Layout &layout, int width, int height) {
  vpixmap *pixmap = vpixmapCreate(width, height, layout.depth);
  static const int padBits[4] = {1, 8, 16, 32};
  vpixmapSetRowPad(pixmap, padBits[layout.pad()]);
  vpixmapSetByteOrder(pixmap, layout.msbFirst());
  vpixmapSetRowOrder(pixmap, layout.bottomUp());
  return pixmap;
}

// Puts the bytes into the pixel memory, as a caller that writes it directly.
inline void setMemory(vpixmap *pixmap, const std::vector<uint8_t> &bytes) {
  std::memcpy(vpixmapGetPixels(pixmap), bytes.data(), bytes.size());
  vpixmapChanged(pixmap);
}

inline std::vector<uint8_t> memoryOf(vpixmap *pixmap) {
  const uint8_t *pixels = vpixmapGetPixels(pixmap);
  return std::vector<uint8_t>(pixels, pixels + vpixmapGetRowBytes(pixmap) * pixmap->height);
}

// Every value read in order with get-and-next from (0, 0).
inline std::vector<uint32_t> readAll(vpixmap *pixmap) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  std::vector<uint32_t> values;
  for (int i = 0; i < pixmap->width * pixmap->height; ++i) values.push_back(raster.ops.getNext(&raster));
  vpixmapCloseRaster(&raster);
  return values;
}

inline void writeAll(vpixmap *pixmap, const std::vector<uint32_t> &values) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  for (uint32_t v : values) raster.ops.setNext(&raster, v);
  vpixmapCloseRaster(&raster);
}

inline std::vector<uint32_t> randomValues(std::mt19937 &random, size_t count, int depth) {
  std::vector<uint32_t> values(count);
  for (uint32_t &v : values) v = uint32_t(random()) & maskOf(depth);
  return values;
}

inline std::vector<uint32_t> masked(std::vector<uint32_t> values, int depth) {
  for (uint32_t &v : values) v &= maskOf(depth);
  return values;
}

inline void destroy(vpixmap *pixmap) { vinstanceDestroy(&pixmap->object.instance); }

// A native representation stand-in: a ring kind that pushes a byte into the
// pixel memory when asked, counts its destruction, and never pulls.
struct Native {
  static inline int destroyed = 0;
  static inline int pushes = 0;
  static inline uint8_t byte = 0;
  static int push(vring *current, vring *stale) {
    if (stale->ops != &vpixmapPixelsOps) return 0;
    ++pushes;
    vpixmapGetBufferPixels(stale)[0] = byte;
    return 1;
  }
  static inline const vringOps kind = {nullptr, nullptr, nullptr, [](vring *) { ++destroyed; }, nullptr, push};
};

}  // namespace rastertest
