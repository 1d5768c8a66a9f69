// Native image conversion: the Windows representations (DIB records and
// device bitmaps) attached to a pixmap's or an image's ring, and the
// conversions between pixel layouts, palettes and device colours.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "window/raster/vimage.h"

#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vpixmap.h"

// A raster over a DIB record's bits through a temporary pixmap header of
// the record's width, height and depth: rows padded to 32 bits, wide pixels
// most significant byte first from 24 bits up (least significant first
// below), the given row order (0: row 0 first in memory, as every use
// here). The close frees the header.
void _vimageMSWOpenRaster(vpixmapRaster *raster, vwindowMSWDib *record, int bottomUp);
void _vimageMSWCloseRaster(vpixmapRaster *raster);

namespace vimagemsw {

// The colours (0x00RRGGBB) of an image's pixel values and back: palette
// images by their palette (a value beyond it is black), images without
// palette by the value itself, other images as grey levels of their depth.
class ColourMap {
 public:
  explicit ColourMap(const vimage *image);
  uint32_t colour(uint32_t value) const;
  // The value for a colour: `old` when its colour is the same, else the
  // nearest the image can hold.
  uint32_t value(uint32_t colour, uint32_t old);

 private:
  enum Kind { PALETTE, DIRECT, GREY } kind_;
  int depth_;
  uint32_t maximum_;               // 2^depth - 1 (GREY)
  std::vector<uint32_t> palette_;  // PALETTE
  std::unordered_map<uint32_t, uint32_t> nearest_;
};

}  // namespace vimagemsw
