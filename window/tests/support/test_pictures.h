// Pictures and placements the drawing and printing tests share.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/vmatrix.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap.h"

namespace testpictures {

// Paints a 24-bit image as quadrants (red top left, green top right, blue
// bottom left, yellow bottom right) in a black frame one pixel wide.
inline void paintQuadrants(vimage *im) {
  const int width = im->pixmap.width, height = im->pixmap.height;
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &im->pixmap);
  for (int y = 0; y < height; ++y)  // from the top
    for (int x = 0; x < width; ++x) {
      bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      bool left = x < width / 2, top = y < height / 2;
      uint32_t c = frame ? 0 : top ? (left ? 0xFF0000u : 0x00C000u) : (left ? 0x0000FFu : 0xFFFF00u);
      raster.ops.setAt(&raster, x, height - 1 - y, c);
    }
  vpixmapCloseRaster(&raster);
}

// The matrix placing an image's top-left corner at device (x, y), each
// image pixel sx by sy device pixels (negative: mirrored), turned by
// `degrees` counter-clockwise on the picture about that corner: device
// space to image space, as the drivers take it.
inline vmatrixFixed imagePlacement(const vimage *image, double x, double y, double sx = 1, double sy = 1,
                                   double degrees = 0) {
  // Image to device: (u, v) -> corner + rotate(sx u, sy (h - v)) with y down.
  double r = degrees * 3.141592653589793 / 180, c = std::cos(r), s = std::sin(r);
  double h = image->pixmap.height;
  vmatrix forward{float(sx * c), float(-sx * s), float(-sy * s), float(-sy * c), 0, 0};
  forward.tx = float(x + sy * s * h);
  forward.ty = float(y + sy * c * h);
  vmatrix inverse;
  vmatrixInvert(&forward, &inverse);
  vmatrixFixed out;
  vmatrixToFixed(&inverse, &out);
  return out;
}

}  // namespace testpictures
