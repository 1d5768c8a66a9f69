// What the pixmap and image fuzz targets check alike: which exceptions a
// load may raise, and that a pixmap stored and loaded again holds the same
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/raster/vpixmap.h"

namespace fuzzpixmap {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// Runs `body`; answers whether it raised, checking that what it raised is of
// one of the classes allowed (or below one).
template <class Body>
bool refused(std::initializer_list<const vexClass *> allowed, Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    bool known = false;
    for (const vexClass *cls : allowed) known = known || vexFindException(cls);
    check(known);
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

inline std::vector<uint32_t> values(vpixmap *pixmap) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  std::vector<uint32_t> all(size_t(pixmap->width) * pixmap->height);
  for (uint32_t &v : all) v = raster.ops.getNext(&raster);
  vpixmapCloseRaster(&raster);
  return all;
}

inline std::vector<uint8_t> memory(vpixmap *pixmap) {
  const uint8_t *pixels = vpixmapGetPixels(pixmap);
  return std::vector<uint8_t>(pixels, pixels + vpixmapGetRowBytes(pixmap) * pixmap->height);
}

// `again` came back from the store of `pixmap` into `stored`: the same
// geometry and layout, the same memory when the pixels were stored raw,
// else the same values (32-bit ones without their top byte).
inline void samePixmap(vpixmap *pixmap, vpixmap *again, vresource stored) {
  check(again->width == pixmap->width && again->height == pixmap->height && again->depth == pixmap->depth);
  check(again->flags == pixmap->flags);
  check((again->representations != nullptr) == (pixmap->representations != nullptr));
  if (!pixmap->representations) return;
  vresource ignored;
  if (vresourceTestGet(stored, vnameInternLiteral("Bits"), &ignored)) {
    check(memory(again) == memory(pixmap));
    return;
  }
  std::vector<uint32_t> expected = values(pixmap);
  if (pixmap->depth == 32)
    for (uint32_t &v : expected) v &= 0xFFFFFF;
  check(values(again) == expected);
}

}  // namespace fuzzpixmap
