// Raster iterators: seventeen operation tables, one per depth, byte order and
// way of walking, and the choice among them.
//
// Depths 1, 2 and 4 keep the position as a byte and the shift of the pixel
// within it (most significant bits first) and always keep row bounds. Depths
// of 8 bits and more keep a byte address; their tables walk memory as one
// run when logical rows follow each other without a gap (top-down, rows
// exactly width x pixel bytes long), else keep row bounds. Every read and
// write names its byte order; the host's never enters.
#include <cstddef>
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vring.h"
#include "window/raster/vpixmap.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

using Raster = vpixmapRaster;

uint8_t *rowAt(const Raster *r, int y) { return r->row0 + static_cast<ptrdiff_t>(y) * r->stride; }

// ---- row moves: one pair for every table that walks memory as one run, one
// for every table that keeps row bounds -------------------------------------------------

void runNextRow(Raster *r) { r->at += r->stride; }
void runPreviousRow(Raster *r) { r->at -= r->stride; }

void boundedNextRow(Raster *r) {
  r->at += r->stride;
  r->rowStart += r->stride;
  r->rowEnd += r->stride;
}
void boundedPreviousRow(Raster *r) {
  r->at -= r->stride;
  r->rowStart -= r->stride;
  r->rowEnd -= r->stride;
}

// ---- depths 1, 2 and 4 --------------------------------------------------------------------

template <int D>
struct Packed {
  static constexpr int kFirst = 8 - D;  // the shift of a byte's first pixel
  static constexpr uint32_t kMask = (1u << D) - 1;

  static int shiftOf(int x) { return kFirst - D * (x % (8 / D)); }
  static uint8_t *byteOf(const Raster *r, int x, int y) { return rowAt(r, y) + static_cast<size_t>(x) * D / 8; }
  static uint32_t read(const uint8_t *p, int shift) { return (*p >> shift) & kMask; }
  static void write(uint8_t *p, int shift, uint32_t value) {
    *p = static_cast<uint8_t>((*p & ~(kMask << shift)) | ((value & kMask) << shift));
  }

  static void seek(Raster *r, int x, int y) {
    r->rowStart = rowAt(r, y);
    r->rowEnd = r->rowStart + static_cast<size_t>(r->pixmap->width - 1) * D / 8;
    r->at = byteOf(r, x, y);
    r->shift = shiftOf(x);
  }
  static void next(Raster *r) {
    if (r->shift == r->lastShift && r->at == r->rowEnd) {
      r->rowStart += r->stride;
      r->rowEnd += r->stride;
      r->at = r->rowStart;
      r->shift = kFirst;
    } else if (r->shift == 0) {
      ++r->at;
      r->shift = kFirst;
    } else {
      r->shift -= D;
    }
  }
  static void previous(Raster *r) {
    if (r->shift != kFirst) {
      r->shift += D;
    } else if (r->at == r->rowStart) {
      r->rowStart -= r->stride;
      r->rowEnd -= r->stride;
      r->at = r->rowEnd;
      r->shift = r->lastShift;
    } else {
      --r->at;
      r->shift = 0;
    }
  }
  static uint32_t get(Raster *r) { return read(r->at, r->shift); }
  static uint32_t getNext(Raster *r) {
    uint32_t value = read(r->at, r->shift);
    next(r);
    return value;
  }
  static uint32_t getAt(Raster *r, int x, int y) { return read(byteOf(r, x, y), shiftOf(x)); }
  static void set(Raster *r, uint32_t value) { write(r->at, r->shift, value); }
  static void setNext(Raster *r, uint32_t value) {
    write(r->at, r->shift, value);
    next(r);
  }
  static void setAt(Raster *r, int x, int y, uint32_t value) { write(byteOf(r, x, y), shiftOf(x), value); }

  static constexpr vpixmapRasterOps kTable = {seek, next, previous, boundedNextRow, boundedPreviousRow, get,
                                              getNext, getAt, set, setNext, setAt};
};

// ---- depths 8, 16, 24 and 32: the bytes of one pixel in a named order ----------------------

template <int B, bool MsbFirst>
struct Bytes {
  static constexpr int kBytes = B;
  static uint32_t read(const uint8_t *p) { return getValue(p, B, MsbFirst); }
  static void write(uint8_t *p, uint32_t value) { putValue(p, value, B, MsbFirst); }
  static uint8_t *pixelAt(const Raster *r, int x, int y) { return rowAt(r, y) + static_cast<size_t>(x) * B; }
  // Shared by the two ways of walking.
  static uint32_t get(Raster *r) { return read(r->at); }
  static uint32_t getAt(Raster *r, int x, int y) { return read(pixelAt(r, x, y)); }
  static void set(Raster *r, uint32_t value) { write(r->at, value); }
  static void setAt(Raster *r, int x, int y, uint32_t value) { write(pixelAt(r, x, y), value); }
};

template <class Px>
void seekWide(Raster *r, int x, int y) {
  r->rowStart = rowAt(r, y);
  r->rowEnd = r->rowStart + static_cast<size_t>(r->pixmap->width) * Px::kBytes;
  r->at = r->rowStart + static_cast<size_t>(x) * Px::kBytes;
}

// Walking memory as one run.
template <class Px>
struct Run {
  static void next(Raster *r) { r->at += Px::kBytes; }
  static void previous(Raster *r) { r->at -= Px::kBytes; }
  static uint32_t getNext(Raster *r) {
    uint32_t value = Px::read(r->at);
    r->at += Px::kBytes;
    return value;
  }
  static void setNext(Raster *r, uint32_t value) {
    Px::write(r->at, value);
    r->at += Px::kBytes;
  }
  static constexpr vpixmapRasterOps kTable = {seekWide<Px>, next,    previous, runNextRow, runPreviousRow, Px::get,
                                              getNext,      Px::getAt, Px::set, setNext,    Px::setAt};
};

// Walking row by row.
template <class Px>
struct Rows {
  static void next(Raster *r) {
    r->at += Px::kBytes;
    if (r->at == r->rowEnd) {
      r->rowStart += r->stride;
      r->rowEnd += r->stride;
      r->at = r->rowStart;
    }
  }
  static void previous(Raster *r) {
    if (r->at == r->rowStart) {
      r->rowStart -= r->stride;
      r->rowEnd -= r->stride;
      r->at = r->rowEnd - Px::kBytes;
    } else {
      r->at -= Px::kBytes;
    }
  }
  static uint32_t getNext(Raster *r) {
    uint32_t value = Px::read(r->at);
    next(r);
    return value;
  }
  static void setNext(Raster *r, uint32_t value) {
    Px::write(r->at, value);
    next(r);
  }
  static constexpr vpixmapRasterOps kTable = {seekWide<Px>, next,      previous, boundedNextRow, boundedPreviousRow,
                                              Px::get,      getNext,   Px::getAt, Px::set,        setNext,
                                              Px::setAt};
};

using Bytes8 = Bytes<1, false>;
using Bytes16Msb = Bytes<2, true>;
using Bytes16Lsb = Bytes<2, false>;
using Bytes24Msb = Bytes<3, true>;
using Bytes24Lsb = Bytes<3, false>;
using Bytes32Msb = Bytes<4, true>;
using Bytes32Lsb = Bytes<4, false>;

// The seventeen tables, numbered 1 to 17.
const vpixmapRasterOps *const kTables[17] = {
    &Packed<1>::kTable,        &Packed<2>::kTable,        &Packed<4>::kTable,        &Run<Bytes8>::kTable,
    &Rows<Bytes8>::kTable,     &Run<Bytes16Msb>::kTable,  &Rows<Bytes16Msb>::kTable, &Run<Bytes24Msb>::kTable,
    &Rows<Bytes24Msb>::kTable, &Run<Bytes24Lsb>::kTable,  &Rows<Bytes24Lsb>::kTable, &Run<Bytes32Msb>::kTable,
    &Rows<Bytes32Msb>::kTable, &Run<Bytes16Lsb>::kTable,  &Rows<Bytes16Lsb>::kTable, &Run<Bytes32Lsb>::kTable,
    &Rows<Bytes32Lsb>::kTable};

const vpixmapRasterOps *table(int number) { return kTables[number - 1]; }

void initRaster(Raster *r, vpixmap *pixmap, uint8_t *memory, const vpixmapRasterOps *ops) {
  r->ops = *ops;
  r->pixmap = pixmap;
  r->member = nullptr;
  r->row0 = rowZero(pixmap, memory, &r->stride);
  int depth = pixmap->depth;
  r->shift = 0;
  r->lastShift = depth < 8 ? 8 - depth - depth * ((pixmap->width - 1) % (8 / depth)) : 0;
  r->ops.seek(r, 0, 0);
}

// The first write through an open raster makes the pixel memory the only
// current representation and puts the real writes in place.
void becomeWriter(Raster *r) {
  vringSetCurrent(r->member);
  r->ops = *_vpixmapChooseRaster(r->pixmap);
}
void firstSet(Raster *r, uint32_t value) {
  becomeWriter(r);
  r->ops.set(r, value);
}
void firstSetNext(Raster *r, uint32_t value) {
  becomeWriter(r);
  r->ops.setNext(r, value);
}
void firstSetAt(Raster *r, int x, int y, uint32_t value) {
  becomeWriter(r);
  r->ops.setAt(r, x, y, value);
}

}  // namespace

const vpixmapRasterOps *_vpixmapChooseRaster(const vpixmap *pixmap) {
  int code = pixmap->flags & vpixmapPAD_MASK;
  bool msbFirst = (pixmap->flags & vpixmapMSB_FIRST) != 0;
  bool topDown = !(pixmap->flags & vpixmapBOTTOM_UP);
  int width = pixmap->width;
  // Rows of 8 and 24 bits without a gap: byte padding, or 16-bit padding
  // with an even width, or 32-bit padding with a width divisible by 4.
  bool oddGapFree = code <= vpixmapPAD_BYTE || (code == vpixmapPAD_16 && width % 2 == 0) ||
                    (code == vpixmapPAD_32 && width % 4 == 0);
  switch (pixmap->depth) {
    case 1:
    case 2:
    case 4:
      if (code == vpixmapPAD_BIT)
        _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to pad less than one byte",
                     vexSetProcedureName, "_vpixmapChooseRaster", vexEND);
      return table(pixmap->depth == 1 ? 1 : pixmap->depth == 2 ? 2 : 3);
    case 8:
      return table(topDown && oddGapFree ? 4 : 5);
    case 16: {
      bool run = topDown && (code != vpixmapPAD_32 || width % 2 == 0);
      return table(msbFirst ? (run ? 6 : 7) : (run ? 14 : 15));
    }
    case 24: {
      bool run = topDown && oddGapFree;
      return table(msbFirst ? (run ? 8 : 9) : (run ? 10 : 11));
    }
    case 32:
      return table(msbFirst ? (topDown ? 12 : 13) : (topDown ? 16 : 17));
    default:
      _vexGenerate(&vexValueClass, vexSetMessage, "pixmap depth is not 1, 2, 4, 8, 16, 24 or 32", vexSetProcedureName,
                   "_vpixmapChooseRaster", vexEND);
  }
}

void _vpixmapInitRaster(vpixmapRaster *raster, vpixmap *pixmap, uint8_t *memory) {
  initRaster(raster, pixmap, memory, _vpixmapChooseRaster(pixmap));
}

void vpixmapOpenRaster(vpixmapRaster *raster, vpixmap *pixmap) {
  // The table first: a layout no raster walks is refused before the pixel
  // memory is touched.
  const vpixmapRasterOps *ops = _vpixmapChooseRaster(pixmap);
  vring *member = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
  if (!vringIsCurrent(member)) vringUpdate(member);
  uint8_t *memory = vpixmapGetBufferPixels(member);
  ++member->counter;
  initRaster(raster, pixmap, memory, ops);
  raster->member = member;
  raster->ops.set = firstSet;
  raster->ops.setNext = firstSetNext;
  raster->ops.setAt = firstSetAt;
}

void vpixmapCloseRaster(vpixmapRaster *raster) {
  if (raster->member) vringDecrementCount(raster->member);
}
