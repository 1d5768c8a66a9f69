// The colours of an image's pixel values and the values of colours, for
// conversions that go through colours (pushes into palette and grey
// images, the software image driver's write-back).
#include <cstdint>

#include "window/gdi/vimagemsw.h"

namespace vimagemsw {
namespace {

// Keeps the high byte of each 16-bit channel, so 0x80FF becomes 0x80.
inline uint32_t pixelOf(uint16_t red, uint16_t green, uint16_t blue) {
  return uint32_t(red >> 8) << 16 | uint32_t(green >> 8) << 8 | uint32_t(blue >> 8);
}

}  // namespace

ColourMap::ColourMap(const vimage *image) : depth_(image->pixmap.depth), maximum_(0) {
  // The flag is tested first, so it wins even when the image also has a palette.
  if (image->imageFlags & vimageNO_PALETTE) {
    kind_ = DIRECT;
  } else if (const vcolorPalette *palette = image->palette) {
    kind_ = PALETTE;
    palette_.resize(palette->count);
    for (uint16_t i = 0; i < palette->count; ++i) {
      uint16_t r, g, b;
      vcolorGetRGB(&palette->colors[i], &r, &g, &b);
      palette_[i] = pixelOf(r, g, b);
    }
  } else if (depth_ <= 16) {
    kind_ = GREY;
    maximum_ = (1u << depth_) - 1;
  } else {
    kind_ = DIRECT;
  }
}

uint32_t ColourMap::colour(uint32_t value) const {
  switch (kind_) {
    case PALETTE: return value < palette_.size() ? palette_[value] : 0;
    case DIRECT: return value & 0xFFFFFF;
    case GREY: {
      // Scales to 0..255, rounding to nearest: at depth 4, value 7 gives (1785 + 7) / 15 = 119,
      // and value() turns 119 back into 7.
      uint32_t level = uint32_t((uint64_t(value & maximum_) * 255 + maximum_ / 2) / maximum_);
      return level << 16 | level << 8 | level;
    }
  }
  return 0;
}

uint32_t ColourMap::value(uint32_t colour, uint32_t old) {
  // Several values can share one colour (duplicate palette entries, greys deeper than 8 bits), so
  // an unchanged pixel must keep its exact value.
  if (this->colour(old) == colour) return old;
  switch (kind_) {
    // colour() drops the top byte, so at depth 32 it is carried over from the old value.
    case DIRECT: return depth_ == 32 ? (old & 0xFF000000u) | colour : colour;
    case GREY: {
      uint32_t level = ((colour >> 16 & 0xFF) + (colour >> 8 & 0xFF) + (colour & 0xFF) + 1) / 3;
      return uint32_t((uint64_t(level) * maximum_ + 127) / 255);
    }
    case PALETTE: break;
  }
  // The cache is keyed by colour alone, which holds because palette_ is filled once, in the
  // constructor.
  auto known = nearest_.find(colour);
  if (known != nearest_.end()) return known->second;
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  // An exact match ends the search; on a tie the lowest index wins, and an empty palette yields 0.
  for (size_t i = 0; i < palette_.size() && bestDistance; ++i) {
    int64_t dr = int64_t(colour >> 16 & 0xFF) - int64_t(palette_[i] >> 16 & 0xFF);
    int64_t dg = int64_t(colour >> 8 & 0xFF) - int64_t(palette_[i] >> 8 & 0xFF);
    int64_t db = int64_t(colour & 0xFF) - int64_t(palette_[i] & 0xFF);
    int64_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = uint32_t(i);
    }
  }
  nearest_.emplace(colour, best);
  return best;
}

}  // namespace vimagemsw
