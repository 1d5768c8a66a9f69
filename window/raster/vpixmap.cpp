// Pixmaps: the class, the pixel memory representation, conversions between
// layouts and depths, fill, copies, and size, depth and layout changes.
#include "window/raster/vpixmap.h"

#include <algorithm>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

// Keeps a pixmap's pixels as one member, the pixel memory, in a ring of representations, and
// allocates that memory only when someone asks for the bytes. A change of size, depth or layout on
// a pixmap that has representations builds a Temporary in the new shape, copies or converts the
// pixels into it, and lets Temporary::into hand the finished memory back; without representations
// only the fields change. Copies of a whole pixmap go through _vpixmapConvert, which moves bytes
// when the formats agree and otherwise goes value by value through rasters. Width, height, depth
// and layout flags decide how many bytes the memory has, so they must not change under existing
// memory except through these paths. Pixmaps marked as following the default take their layout
// from one shared record, which is filled in when the class is built.
vclass *pixmapClass = nullptr;
// The pixmap whose layout new pixmaps copy; a plain record, so no static
// destructor runs for it.
vpixmap defaultLayout;

// ---- the pixel memory member ------------------------------------------------------------

void pixelsInit(vring *member) {
  // No memory yet: vpixmapGetBufferPixels allocates it on first request, when the owner's size,
  // depth and layout are known.
  member->flags = 0;
  member->value = nullptr;
}

void pixelsDestroy(vring *member) {
  // Borrowed memory belongs to someone else, so only the pointer is forgotten.
  if (!(member->flags & vpixmapPIXELS_BORROWED)) vmemFree(member->value);
  member->value = nullptr;
}

int pixelsDecline(vring *, vring *) { return 0; }

[[noreturn]] void raiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// Runs before the size is narrowed to the int16_t fields, which hold at most 32767.
void checkSize(long width, long height, const char *procedure) {
  if (width < 1 || width > vpixmapMAX_SIZE || height < 1 || height > vpixmapMAX_SIZE)
    raiseRange("pixmap width or height outside 1..32767", procedure);
}

// Must come before roundDepth, which would turn 0 or a negative depth into 1 and anything above 32
// into 32 instead of failing.
void checkDepth(int depth, const char *procedure) {
  if (depth < 1 || depth > 32) raiseRange("pixmap depth outside 1..32", procedure);
}

// The layout a temporary made for `like` starts with: like's own when it has
// one, else the default one (still following it).
uint16_t layoutLike(const vpixmap *like) {
  // A follower's own layout bits may date from an earlier default, so the default is read afresh
  // here; Temporary::into later writes these bits back to the pixmap.
  if (like->flags & vpixmapFOLLOWS_DEFAULT)
    return static_cast<uint16_t>((vpixmapGetDefaultLayout()->flags & vpixmapLAYOUT_MASK) | vpixmapFOLLOWS_DEFAULT);
  return like->flags & vpixmapLAYOUT_MASK;
}

// A rectangle of values copied through two rasters, row by row. Within one
// pixmap the two rectangles may overlap: every value is then read before
// any is written, so none is read after the copy overwrote it.
void copyValues(vpixmap *source, int sourceX, int sourceY, vpixmap *destination, int destinationX, int destinationY,
                int width, int height) {
  vpixmapRaster from, to;
  vpixmapOpenRaster(&from, source);
  vguard<vpixmapRaster, vpixmapCloseRaster> closeFrom(&from);
  vpixmapOpenRaster(&to, destination);
  vguard<vpixmapRaster, vpixmapCloseRaster> closeTo(&to);
  if (source == destination) {
    // Example: copying three values in a row from x = 0 to x = 1 one at a time would overwrite x =
    // 1 before it is read, and the first value would spread over the whole row. The buffer takes
    // four bytes per value whatever the depth.
    vmemGuard<uint32_t> values(
        static_cast<uint32_t *>(vmemAlloc(sizeof(uint32_t) * static_cast<size_t>(width) * static_cast<size_t>(height))));
    uint32_t *value = values.get();
    for (int i = 0; i < height; ++i) {
      // Each row needs its own seek, because getNext runs on through the pixmap's row and not to
      // the next row of the rectangle.
      from.ops.seek(&from, sourceX, sourceY + i);
      for (int x = 0; x < width; ++x) *value++ = from.ops.getNext(&from);
    }
    value = values.get();
    for (int i = 0; i < height; ++i) {
      to.ops.seek(&to, destinationX, destinationY + i);
      for (int x = 0; x < width; ++x) to.ops.setNext(&to, *value++);
    }
    return;
  }
  for (int i = 0; i < height; ++i) {
    from.ops.seek(&from, sourceX, sourceY + i);
    to.ops.seek(&to, destinationX, destinationY + i);
    for (int x = 0; x < width; ++x) to.ops.setNext(&to, from.ops.getNext(&from));
  }
}

// ---- class slots ------------------------------------------------------------------------

vring *pixmapGetRepresentation(vpixmap *pixmap, const vringOps *ops) {
  return vringAttach(&pixmap->representations, ops, pixmap);
}

void pixmapChanged(vpixmap *pixmap) {
  // A pixmap that has no pixel member yet is left alone; none is attached just to be marked.
  if (vring *member = findPixels(pixmap)) vringSetCurrent(member);
}

// Depths up to 8 repeat one byte over the whole memory, row padding included. For example, value 2
// at depth 2 gives 2 * 0x55 = 0xAA, four pixels of binary 10, and value 5 at depth 4 gives 5 *
// 0x11 = 0x55. Bits of the value above the depth are masked off, except at depth 1, where any
// non-zero value sets every bit.
void pixmapFill(vpixmap *pixmap, uint32_t value) {
  vring *member = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
  vringUpdate(member);
  vringSetCurrent(member);
  uint8_t *memory = vpixmapGetBufferPixels(member);
  size_t bytes = memoryBytes(pixmap);
  bool msbFirst = (pixmap->flags & vpixmapMSB_FIRST) != 0;
  switch (pixmap->depth) {
    case 1:
      std::memset(memory, value ? 0xFF : 0x00, bytes);
      break;
    case 2:
      std::memset(memory, static_cast<int>((value & 3) * 0x55), bytes);
      break;
    case 4:
      std::memset(memory, static_cast<int>((value & 15) * 0x11), bytes);
      break;
    case 8:
      std::memset(memory, static_cast<int>(value & 0xFF), bytes);
      break;
    case 16:
    case 32: {
      int unit = pixmap->depth / 8;
      uint8_t first[4];
      // One pixel is laid out in the pixmap's byte order and then repeated. Rows at depths 16 and
      // 32 are whole multiples of the unit under every padding, so the pattern stays aligned from
      // row to row.
      putValue(first, value, unit, msbFirst);
      for (size_t i = 0; i + unit <= bytes; i += unit) std::memcpy(memory + i, first, unit);
      break;
    }
    default: {  // 24: pixel by pixel, the padding untouched
      vpixmapRaster raster;
      vpixmapOpenRaster(&raster, pixmap);
      vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
      for (long n = static_cast<long>(pixmap->width) * pixmap->height; n > 0; --n) raster.ops.setNext(&raster, value);
      break;
    }
  }
}

void pixmapCopyPixels(vpixmap *source, vpixmap *destination) {
  // Checked here as well as in _vpixmapConvert, because that function returns before its own size
  // check when the source has no representations.
  if (source->width != destination->width || source->height != destination->height)
    raiseArg("pixmaps of different sizes", "vpixmapCopy");
  _vpixmapConvert(source, destination);
}

void pixmapCopyRect(vpixmap *source, vpixmap *destination, int sourceX, int sourceY, int width, int height,
                    int destinationX, int destinationY) {
  // An empty rectangle is accepted before the bounds are looked at, so it does nothing even when
  // its position lies outside.
  if (width < 1 || height < 1) return;
  auto outside = [](long x, long y, long w, long h, const vpixmap *p) {
    return x < 0 || y < 0 || x + w > p->width || y + h > p->height;
  };
  if (outside(sourceX, sourceY, width, height, source) ||
      outside(destinationX, destinationY, width, height, destination))
    raiseRange("copy rectangle outside the pixmap", "vpixmapCopyRect");
  // A rectangle covering both pixmaps entirely can take the conversion, which copies bytes where
  // the formats allow. An empty source then leaves the destination without representations.
  if (!sourceX && !sourceY && !destinationX && !destinationY && width == source->width &&
      height == source->height && width == destination->width && height == destination->height) {
    _vpixmapConvert(source, destination);
    return;
  }
  copyValues(source, sourceX, sourceY, destination, destinationX, destinationY, width, height);
}

// Where the kept area of a size change starts in the old and the new
// pixmap along one axis: at the start, the centre or the end.
enum Place { START, CENTRE, END };
// Example: shrinking 10 to 4 keeps 4, so CENTRE reads from 3 and END from 6, both writing at 0.
// Growing 4 to 10 reads from 0 and writes at 3 or 6. Since kept is the smaller of the two sizes,
// one of the offsets is 0 each time.
void placeKept(Place place, int oldSize, int newSize, int kept, int *from, int *to) {
  *from = place == CENTRE ? (oldSize - kept) / 2 : place == END ? oldSize - kept : 0;
  *to = place == CENTRE ? (newSize - kept) / 2 : place == END ? newSize - kept : 0;
}

// Either drops the pixels or moves the overlapping part into a Temporary of the new size, placed
// as the mode says. For example, mode bits 2 and 4 together centre the kept part horizontally and
// put it at the end vertically. An unchanged size returns early, so even vpixmapSIZE_DROP then
// keeps the pixels.
void pixmapSetSize(vpixmap *pixmap, int width, int height, int mode, uint32_t fill) {
  checkSize(width, height, "vpixmapSetSize");
  if (width == pixmap->width && height == pixmap->height) return;
  if (pixmap->representations) {
    if (mode == vpixmapSIZE_DROP) {
      dropRepresentations(pixmap);
    } else {
      int keptWidth = std::min<int>(pixmap->width, width), keptHeight = std::min<int>(pixmap->height, height);
      // The two axes' codes as they are: 2 and 3 horizontally, 8 and 4 vertically.
      static const Place horizontal[4] = {START, START, CENTRE, END};
      static const Place vertical[4] = {START, END, CENTRE, START};
      int fromX, toX, fromY, toY;
      placeKept(horizontal[mode & 3], pixmap->width, width, keptWidth, &fromX, &toX);
      placeKept(vertical[(mode >> 2) & 3], pixmap->height, height, keptHeight, &fromY, &toY);
      Temporary temporary(pixmap, width, height, pixmap->depth);
      // The fill comes first so that the kept pixels land on top of it.
      if (mode & vpixmapSIZE_FILL) vpixmapFill(temporary.get(), fill);
      // With none of the four placement bits set nothing is kept: the result is the fill, or the
      // zeroed memory that into allocates.
      if (mode & 15) vpixmapCopyRect(pixmap, temporary.get(), fromX, fromY, keptWidth, keptHeight, toX, toY);
      temporary.into(pixmap);
    }
  }
  // Set last, because the copy above still needs the old size. After into the memory already has
  // the new size while these fields hold the old one, so nothing may touch the pixels in between.
  pixmap->width = static_cast<int16_t>(width);
  pixmap->height = static_cast<int16_t>(height);
}

void pixmapSetRowPad(vpixmap *pixmap, int bits) {
  uint16_t code;
  switch (bits) {
    case 1: code = vpixmapPAD_BIT; break;
    case 8: code = vpixmapPAD_BYTE; break;
    case 16: code = vpixmapPAD_16; break;
    case 32: code = vpixmapPAD_32; break;
    default: raiseArg("row padding is not 1, 8, 16 or 32 bits", "vpixmapSetRowPad");
  }
  setLayout(pixmap, code, vpixmapPAD_MASK);
  // Choosing a padding explicitly ends following the default, even when the padding was already
  // the one asked for and setLayout did nothing.
  pixmap->flags &= static_cast<uint16_t>(~vpixmapFOLLOWS_DEFAULT);
}

void pixmapSetByteOrder(vpixmap *pixmap, int mostSignificantFirst) {
  setLayout(pixmap, mostSignificantFirst ? vpixmapMSB_FIRST : 0, vpixmapMSB_FIRST);
  pixmap->flags &= static_cast<uint16_t>(~vpixmapFOLLOWS_DEFAULT);
}

void pixmapSetRowOrder(vpixmap *pixmap, int bottomUp) {
  setLayout(pixmap, bottomUp ? vpixmapBOTTOM_UP : 0, vpixmapBOTTOM_UP);
  pixmap->flags &= static_cast<uint16_t>(~vpixmapFOLLOWS_DEFAULT);
}

}  // namespace

// The address of this table identifies the pixel memory member: findPixels and the calls to
// vpixmapGetRepresentation here pass it to select that member.
const vringOps vpixmapPixelsOps = {nullptr, nullptr, pixelsInit, pixelsDestroy, pixelsDecline, pixelsDecline};

namespace vpixmapinternal {

// Gives the smallest supported depth that holds the one asked for: 3 becomes 4 and 17 becomes 24.
int roundDepth(int depth) {
  static const int depths[] = {1, 2, 4, 8, 16, 24, 32};
  for (int d : depths)
    if (depth <= d) return d;
  return 32;
}

size_t memoryBytes(const vpixmap *pixmap) {
  return vpixmapGetRowBytes(pixmap) * static_cast<size_t>(pixmap->height);
}

// Finds pixel row 0 and the step to the next row, so callers can address row y as start + y *
// stride in either row order. Example: bottom-up with 3 rows of 4 bytes starts at memory + 8 with
// stride -4, which puts row 2 at memory + 0.
uint8_t *rowZero(const vpixmap *pixmap, uint8_t *memory, ptrdiff_t *stride) {
  size_t rowBytes = vpixmapGetRowBytes(pixmap);
  if (pixmap->flags & vpixmapBOTTOM_UP) {
    *stride = -static_cast<ptrdiff_t>(rowBytes);
    return memory + rowBytes * static_cast<size_t>(pixmap->height - 1);
  }
  *stride = static_cast<ptrdiff_t>(rowBytes);
  return memory;
}

void dropRepresentations(vpixmap *pixmap) {
  // The ring is detached before it is destroyed, so the pixmap never points at members that are
  // being torn down.
  vring *ring = pixmap->representations;
  pixmap->representations = nullptr;
  vringDestroy(ring);
}

vring *findPixels(const vpixmap *pixmap) { return vringFind(pixmap->representations, &vpixmapPixelsOps); }

void pixmapInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  auto *pixmap = reinterpret_cast<vpixmap *>(instance);
  pixmap->representations = nullptr;
  pixmap->width = 10;
  pixmap->height = 10;
  pixmap->depth = 2;
  // The layout bits are copied as well as the follow mark, since the byte calculations read the
  // pixmap's own flags and not the default record.
  pixmap->flags = static_cast<uint16_t>((vpixmapGetDefaultLayout()->flags & vpixmapLAYOUT_MASK) |
                                        vpixmapFOLLOWS_DEFAULT);
}

void pixmapDestroy(vinstance *instance) {
  dropRepresentations(reinterpret_cast<vpixmap *>(instance));
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void pixmapCopy(vobject *sourceObject, vobject *destinationObject) {
  // A pixmap copied onto itself keeps what it has (dropping the
  // destination's pixels would drop the source's).
  if (sourceObject == destinationObject) return;
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  auto *source = reinterpret_cast<vpixmap *>(sourceObject);
  auto *destination = reinterpret_cast<vpixmap *>(destinationObject);
  // The old pixels go before the fields change, as they were sized for the old fields. The new
  // fields must then be in place before the conversion, which compares sizes and allocates the
  // destination's memory from them.
  dropRepresentations(destination);
  destination->width = source->width;
  destination->height = source->height;
  destination->depth = source->depth;
  destination->flags = static_cast<uint16_t>((destination->flags & ~vpixmapSTORED_FLAGS) |
                                             (source->flags & vpixmapSTORED_FLAGS));
  _vpixmapConvert(source, destination);
}

vobject *pixmapCopyInit(vobject *sourceObject, vobject *memory) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  auto *source = reinterpret_cast<vpixmap *>(sourceObject);
  auto *destination = reinterpret_cast<vpixmap *>(memory);
  // The memory is uninitialised: the ring pointer needs a definite value before the guard takes
  // over and before the conversion looks at it.
  destination->representations = nullptr;
  destination->width = source->width;
  destination->height = source->height;
  destination->depth = source->depth;
  // Assigned outright, unlike in pixmapCopy, because there are no earlier flags here to merge
  // with.
  destination->flags = source->flags & vpixmapSTORED_FLAGS;
  BuildingGuard building(destination);
  _vpixmapConvert(source, destination);
  building.release();
  return memory;
}

void pixmapLoadInit(vobject *memory, vresource resource) {
  auto *pixmap = reinterpret_cast<vpixmap *>(memory);
  pixmap->representations = nullptr;
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  _vpixmapLoadPixels(pixmap, resource);
}

void pixmapSetDepth(vpixmap *pixmap, int depth) {
  checkDepth(depth, "vpixmapSetDepth");
  depth = roundDepth(depth);
  // Compared after rounding, so asking for 3 on a depth-4 pixmap changes nothing.
  if (depth == pixmap->depth) return;
  if (pixmap->representations) {
    Temporary temporary(pixmap, pixmap->width, pixmap->height, depth);
    _vpixmapConvert(pixmap, temporary.get());
    temporary.into(pixmap);
  }
  // Temporary::into carries over memory and layout flags but not the depth, so it is set here in
  // both cases.
  pixmap->depth = static_cast<int16_t>(depth);
}

// Replaces the layout bits under mask with value, rearranging existing pixels to match. The value
// must lie within the mask, or the early return could not recognise an unchanged layout.
void setLayout(vpixmap *pixmap, uint16_t value, uint16_t mask) {
  if ((pixmap->flags & mask) == value) return;
  if (pixmap->representations) {
    Temporary temporary(pixmap, pixmap->width, pixmap->height, pixmap->depth);
    vpixmap *moved = temporary.get();
    // Overrides the layout the Temporary chose, which for a follower is the current default, with
    // the pixmap's own bits plus the change. This has to happen before the conversion allocates
    // memory, since the row size depends on the padding.
    moved->flags = static_cast<uint16_t>(((pixmap->flags & ~mask) | value) & vpixmapLAYOUT_MASK);
    _vpixmapConvert(pixmap, moved);
    temporary.into(pixmap);
  }
  pixmap->flags = static_cast<uint16_t>((pixmap->flags & ~mask) | value);
}

// All checks come before the instance is initialised: a constructor that raises gets no destructor
// call, so there must be nothing to clean up yet. The instance is a plain vpixmap even when like
// belongs to a class below it.
Temporary::Temporary(const vpixmap *like, int width, int height, int depth) {
  checkSize(width, height, "vpixmapSetSize");
  checkDepth(depth, "vpixmapSetDepth");
  uint16_t layout = layoutLike(like);
  vinstanceInitInPlace(&pixmap_, vpixmapGetClass());
  pixmap_.width = static_cast<int16_t>(width);
  pixmap_.height = static_cast<int16_t>(height);
  pixmap_.depth = static_cast<int16_t>(roundDepth(depth));
  pixmap_.flags = layout;
}

Temporary::~Temporary() { vinstanceDestroy(&pixmap_.object.instance); }

// Moves the pixel memory to the pixmap, replacing all its representations. Width, height and depth
// are left to the caller, who must set them to the temporary's afterwards.
void Temporary::into(vpixmap *pixmap) {
  vring *member = vpixmapGetRepresentation(&pixmap_, &vpixmapPixelsOps);
  // Forces the allocation for a temporary nobody wrote to, so the pixmap receives zeroed pixels.
  // It must run while the member still belongs to the temporary, whose fields give the right size.
  vpixmapGetBufferPixels(member);
  vringSetCurrent(member);
  // The temporary holds only its pixel memory: taking the member empties it.
  pixmap_.representations = nullptr;
  dropRepresentations(pixmap);
  // vpixmapGetBufferPixels finds the size through this pointer, which would otherwise go on naming
  // the temporary after its destruction.
  member->data = pixmap;
  pixmap->representations = member;
  // The memory is in the temporary's layout, which differs from the
  // pixmap's only when the pixmap follows a default that has changed.
  pixmap->flags = static_cast<uint16_t>((pixmap->flags & ~vpixmapLAYOUT_MASK) | (pixmap_.flags & vpixmapLAYOUT_MASK));
}

}  // namespace vpixmapinternal

// ---- functions ----------------------------------------------------------------------------

vclass *vpixmapGetClass(void) {
  // The default layout is a pixmap of the class.
  auto setDefaultLayout = [](vclass *cls) {
    // Filled in by hand because pixmapInit itself reads its layout from this record.
    defaultLayout.object.instance.isa = cls;
    defaultLayout.object.tag = nullptr;
    defaultLayout.representations = nullptr;
    defaultLayout.width = 10;
    defaultLayout.height = 10;
    defaultLayout.depth = 2;
    // The follow mark stays clear, so the record is not treated as following itself.
    defaultLayout.flags = vpixmapPAD_BYTE;
  };
  return vclassBuildOnce(
      &pixmapClass, vobjectGetClass, vpixmapRECORD_SIZE, sizeof(vpixmap), "vpixmap",
      vobjectStoredSlots({pixmapInit, pixmapDestroy, pixmapCopy, pixmapCopyInit, pixmapLoadInit, pixmapStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vpixmapSLOT_FILL, pixmapFill),
      vclassSlot(vpixmapSLOT_COPY, pixmapCopyPixels),
      vclassSlot(vpixmapSLOT_COPY_RECT, pixmapCopyRect),
      vclassSlot(vpixmapSLOT_CHANGED, pixmapChanged),
      vclassSlot(vpixmapSLOT_GET_REPRESENTATION, pixmapGetRepresentation),
      vclassSlot(vpixmapSLOT_SET_SIZE, pixmapSetSize),
      vclassSlot(vpixmapSLOT_SET_DEPTH, pixmapSetDepth),
      vclassSlot(vpixmapSLOT_SET_ROW_PAD, pixmapSetRowPad),
      vclassSlot(vpixmapSLOT_SET_BYTE_ORDER, pixmapSetByteOrder),
      vclassSlot(vpixmapSLOT_SET_ROW_ORDER, pixmapSetRowOrder),
      setDefaultLayout);
}

vpixmap *vpixmapGetDefaultLayout(void) {
  // Building the class is what fills in the record, so it must happen before the address is handed
  // out. Changing the layout in the record does not rearrange existing followers; those with
  // pixels pick it up at their next size or depth change.
  vpixmapGetClass();
  return &defaultLayout;
}

vpixmap *vpixmapCreate(int width, int height, int depth) {
  // The guard destroys the new pixmap if the size or depth is refused. The result has no pixel
  // memory yet, and its depth is rounded as in roundDepth.
  vinstanceGuard pixmap(vinstanceCreate(vpixmapGetClass()));
  auto *created = reinterpret_cast<vpixmap *>(pixmap.get());
  vpixmapSetSize(created, width, height, vpixmapSIZE_DROP, 0);
  vpixmapSetDepth(created, depth);
  pixmap.release();
  return created;
}

// Brings the memory up to date but does not mark it as changed, so a caller that writes through
// the pointer has to report that with vpixmapChanged. The pointer lasts only until the
// representations are dropped or replaced, as a size, depth or layout change does.
uint8_t *vpixmapGetPixels(vpixmap *pixmap) {
  vring *member = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
  if (!vringIsCurrent(member)) vringUpdate(member);
  return vpixmapGetBufferPixels(member);
}

int vpixmapGetRowPad(const vpixmap *pixmap) {
  static const int bits[4] = {1, 8, 16, 32};
  // The padding code is itself the index, so the table must keep the order of the vpixmapPAD_
  // values.
  return bits[pixmap->flags & vpixmapPAD_MASK];
}

// Rounds a row up to its padding unit. Example: 17 pixels at depth 1 take 3 bytes with bit or byte
// padding and 4 with 16 or 32 bits. Bit padding still starts each row on a whole byte.
size_t vpixmapGetRowBytes(const vpixmap *pixmap) {
  size_t bits = static_cast<size_t>(pixmap->width) * static_cast<size_t>(pixmap->depth);
  switch (pixmap->flags & vpixmapPAD_MASK) {
    case vpixmapPAD_16: return 2 * ((bits + 15) / 16);
    case vpixmapPAD_32: return 4 * ((bits + 31) / 32);
    default: return (bits + 7) / 8;
  }
}

uint8_t *vpixmapGetBufferPixels(vring *member) {
  // Sized from the owner's fields at this moment and never resized afterwards, which is why
  // changes of shape replace the whole member.
  if (!member->value) member->value = vmemAllocZeroed(memoryBytes(static_cast<const vpixmap *>(member->data)));
  return memoryOf(member);
}

// Makes the destination show the source's pixels while keeping the destination's own depth and
// layout. A source without representations empties the destination, whatever its size.
void _vpixmapConvert(vpixmap *source, vpixmap *destination) {
  if (!source->representations) {
    dropRepresentations(destination);
    return;
  }
  if (source->width != destination->width || source->height != destination->height)
    raiseArg("pixmaps of different sizes", "_vpixmapConvert");
  // Byte order matters only for pixels wider than one byte, so up to depth 8 the rows hold the
  // same bytes either way.
  bool sameBytes = source->depth <= 8 || !((source->flags ^ destination->flags) & vpixmapMSB_FIRST);
  if (source->depth != destination->depth || !sameBytes) {
    copyValues(source, 0, 0, destination, 0, 0, source->width, source->height);
  } else {
    uint8_t *from = vpixmapGetPixels(source);
    vring *reading = findPixels(source);
    // The raised count marks the source's member as in use while the destination's member is
    // attached and its memory allocated; the guard lowers it again even if that raises.
    ++reading->counter;
    vguard<vring, vringDecrementCount> lowering(reading);
    // Asks for the buffer without updating it, since its old contents are about to be overwritten.
    uint8_t *to = vpixmapGetBufferPixels(vpixmapGetRepresentation(destination, &vpixmapPixelsOps));
    if ((source->flags ^ destination->flags) & vpixmapLAYOUT_MASK) {
      ptrdiff_t fromStride, toStride;
      const uint8_t *fromRow = rowZero(source, from, &fromStride);
      uint8_t *toRow = rowZero(destination, to, &toStride);
      // Rows may differ only in padding here, and the shorter one still holds every pixel: 17
      // pixels at depth 1 copy 3 bytes between byte and 32-bit padding.
      size_t bytes = std::min(vpixmapGetRowBytes(source), vpixmapGetRowBytes(destination));
      for (ptrdiff_t y = 0; y < source->height; ++y) std::memcpy(toRow + y * toStride, fromRow + y * fromStride, bytes);
    } else if (to != from) {  // a pixmap converted into itself already holds its pixels
      std::memcpy(to, from, memoryBytes(source));
    }
  }
  // Marked only after the pixels are in place, whichever way they were copied.
  vringSetCurrent(findPixels(destination));
}
