// The built-in raster family "System": its generated glyph tables.
#include <iterator>

#include "platform/gdi/font_int.h"

namespace platform::gdi {
namespace {

#include "platform/gdi/system_font.inc"

}  // namespace

const RasterSize *rasterSizes(size_t *count) {
  *count = std::size(kRasterSizes);
  return kRasterSizes;
}

}  // namespace platform::gdi
