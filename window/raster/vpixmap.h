// Pixmaps: rectangles of pixel values of one depth in memory with an
// explicit layout, their representations, conversions between layouts and
// depths, raster iterators over their pixels, and their stored form.
//
// A pixmap (vpixmap, a stored object class named "vpixmap") is width x
// height pixels of `depth` bits (1, 2, 4, 8, 16, 24 or 32). Pixel values are
// plain unsigned numbers; what they mean is the business of the layer above
// (images, window/raster/vimage.h).
//
// Memory layout, from the layout flags:
// - bits 0-1, row padding: 0 one bit, 1 a byte, 2 16 bits, 3 32 bits. Bytes
//   per row are ceil(width x depth / 8) for 0 and 1, 2 x ceil(width x depth
//   / 16) for 2, 4 x ceil(width x depth / 32) for 3;
// - bit 2: pixels of 16, 24 and 32 bits are stored most significant byte
//   first when set, least significant first when clear (the host's order
//   never matters);
// - bit 3: rows are stored bottom-up (logical row 0 last in memory);
// - bit 4: the pixmap follows the default layout (it was never given one).
// Pixels of depth 1, 2 and 4 are packed from the most significant bit of a
// byte down; a pixel of 8 bits is one byte.
//
// A pixmap's pixels may exist in several representations at once (its own
// pixel memory and, for instance, native bitmaps): members of one ring, one
// member per operations table. The pixel memory is the member whose table is
// vpixmapPixelsOps: its data word is the pixmap, its value word the memory
// (null until allocated), its flag vpixmapPIXELS_BORROWED marks memory the
// pixmap does not own, its counter counts the rasters and conversions reading
// it. Reading the memory first brings it up to date (vringUpdate); writing
// it makes it the only current member (vringSetCurrent), so the others are
// rebuilt from it when next used. Fresh pixel memory is zero.
//
// Failures raise (runtime/vex.h): "Range" (under "Arg") for a width or
// height outside 1..32767, a depth outside 1..32, a rectangle outside a
// pixmap; "Arg" for a copy between pixmaps of different sizes and a row
// padding other than 1, 8, 16 or 32; Module/Unimplemented "unable to pad less
// than one byte" for a raster on a pixmap of depth 1, 2 or 4 with one-bit
// padding. Stored pixmaps are untrusted: their loader checks every number and
// length against the data (see the stored form below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vring.h"

typedef struct vpixmap {
  vobject object;         // class and tag
  vring *representations; // null while the pixmap has no pixels
  int16_t width;          // 1..32767
  int16_t height;         // 1..32767
  int16_t depth;          // 1, 2, 4, 8, 16, 24 or 32
  uint16_t flags;         // the layout flags below
} vpixmap;

// Layout flags.
enum : uint16_t {
  vpixmapPAD_MASK = 0x3,          // row padding code
  vpixmapPAD_BIT = 0,
  vpixmapPAD_BYTE = 1,
  vpixmapPAD_16 = 2,
  vpixmapPAD_32 = 3,
  vpixmapMSB_FIRST = 0x4,         // wide pixels most significant byte first
  vpixmapBOTTOM_UP = 0x8,         // logical row 0 is the last row in memory
  vpixmapLAYOUT_MASK = 0xF,       // the bits that decide where pixels lie
  vpixmapFOLLOWS_DEFAULT = 0x10,  // never given a layout of its own
  vpixmapSTORED_FLAGS = 0x1F      // what the stored form keeps
};

// The pixel memory member's flag: the memory is not the pixmap's to free.
enum : uint16_t { vpixmapPIXELS_BORROWED = 0x2 };

inline constexpr int vpixmapMAX_SIZE = 32767;

// The operations of the pixel memory member: init clears the member's
// flags, destroy frees the memory unless borrowed, pull and push decline
// (the memory never converts itself; other kinds push into it and pull from
// it).
extern const vringOps vpixmapPixelsOps;

// ---- class slots ----------------------------------------------------------------------
//
// vpixmap holds slots up to 28 (record size vpixmapRECORD_SIZE). Slots 11-17
// are the object's own (init, destroy, copy, init-copy, load-init, store,
// dump); the ones below are reached through the dispatchers further down,
// so a subclass's override runs.

typedef void (*vpixmapFillFunc)(vpixmap *pixmap, uint32_t value);
typedef void (*vpixmapCopyFunc)(vpixmap *source, vpixmap *destination);
typedef void (*vpixmapCopyRectFunc)(vpixmap *source, vpixmap *destination, int sourceX, int sourceY, int width,
                                    int height, int destinationX, int destinationY);
typedef void (*vpixmapChangedFunc)(vpixmap *pixmap);
typedef vring *(*vpixmapGetRepresentationFunc)(vpixmap *pixmap, const vringOps *ops);
typedef void (*vpixmapSetSizeFunc)(vpixmap *pixmap, int width, int height, int mode, uint32_t fill);
typedef void (*vpixmapSetIntFunc)(vpixmap *pixmap, int value);

inline constexpr vclassSlotId<19, vpixmapFillFunc> vpixmapSLOT_FILL{};
inline constexpr vclassSlotId<20, vpixmapCopyFunc> vpixmapSLOT_COPY{};
inline constexpr vclassSlotId<21, vpixmapCopyRectFunc> vpixmapSLOT_COPY_RECT{};
inline constexpr vclassSlotId<22, vpixmapChangedFunc> vpixmapSLOT_CHANGED{};
inline constexpr vclassSlotId<23, vpixmapGetRepresentationFunc> vpixmapSLOT_GET_REPRESENTATION{};
inline constexpr vclassSlotId<24, vpixmapSetSizeFunc> vpixmapSLOT_SET_SIZE{};
inline constexpr vclassSlotId<25, vpixmapSetIntFunc> vpixmapSLOT_SET_DEPTH{};
inline constexpr vclassSlotId<26, vpixmapSetIntFunc> vpixmapSLOT_SET_ROW_PAD{};
inline constexpr vclassSlotId<27, vpixmapSetIntFunc> vpixmapSLOT_SET_BYTE_ORDER{};
inline constexpr vclassSlotId<28, vpixmapSetIntFunc> vpixmapSLOT_SET_ROW_ORDER{};

inline constexpr int vpixmapRECORD_SIZE = vclassRecordSizeFor(28);

// The class, built on first use together with the default-layout pixmap.
vclass *vpixmapGetClass(void);

inline vclass *vpixmapClassOf(const vpixmap *pixmap) { return pixmap->object.instance.isa; }

// Sets every pixel to the value (the bits that fit the depth). Depths other
// than 24 write whole bytes or 16- and 32-bit units, padding included, in
// the pixmap's byte order.
inline void vpixmapFill(vpixmap *pixmap, uint32_t value) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_FILL)(pixmap, value);
}
// Converts the source's pixel values into the destination, which keeps its
// depth and layout (narrowing keeps the low bits). "Arg" when the sizes
// differ.
inline void vpixmapCopy(vpixmap *source, vpixmap *destination) {
  vclassGetSlot(vpixmapClassOf(source), vpixmapSLOT_COPY)(source, destination);
}
// Copies a rectangle of values. A width or height below 1 does nothing;
// otherwise both rectangles must lie inside their pixmaps ("Range").
inline void vpixmapCopyRect(vpixmap *source, vpixmap *destination, int sourceX, int sourceY, int width, int height,
                            int destinationX, int destinationY) {
  vclassGetSlot(vpixmapClassOf(source), vpixmapSLOT_COPY_RECT)(source, destination, sourceX, sourceY, width, height,
                                                               destinationX, destinationY);
}
// Marks the pixel memory, when there is one, the only current
// representation: callers that wrote the memory directly call it.
inline void vpixmapChanged(vpixmap *pixmap) { vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_CHANGED)(pixmap); }
// The ring member with that operations table; when there is none one is
// added (data = the pixmap) and made the ring's entry.
inline vring *vpixmapGetRepresentation(vpixmap *pixmap, const vringOps *ops) {
  return vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_GET_REPRESENTATION)(pixmap, ops);
}

// Set-size modes: what happens to the pixels of a pixmap that has them.
// Mode 0 drops them. Otherwise the kept area (the smaller width by the
// smaller height) is placed by bits 0-1 horizontally and bits 2-3
// vertically, and with vpixmapSIZE_FILL the rest is the fill value first.
// The horizontal and vertical codes differ: 2 is the horizontal centre and 3
// its end, while 4 is the vertical end and 8 its centre; the start is 0 or
// 1 horizontally, 0 or 12 vertically.
enum : int {
  vpixmapSIZE_DROP = 0,
  vpixmapSIZE_START = 1,    // horizontal start (vertical start too)
  vpixmapSIZE_CENTRE = 2,   // horizontal centre
  vpixmapSIZE_END = 3,      // horizontal end
  vpixmapSIZE_V_END = 4,    // vertical end
  vpixmapSIZE_V_CENTRE = 8, // vertical centre
  vpixmapSIZE_V_START = 12, // vertical start
  vpixmapSIZE_FILL = 16
};

// Width and height 1..32767 ("Range"); an unchanged size does nothing.
inline void vpixmapSetSize(vpixmap *pixmap, int width, int height, int mode, uint32_t fill) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_SET_SIZE)(pixmap, width, height, mode, fill);
}
// 1..32 ("Range"), rounded up to the next of 1, 2, 4, 8, 16, 24, 32; the
// values are converted (low bits kept when narrowing).
inline void vpixmapSetDepth(vpixmap *pixmap, int depth) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_SET_DEPTH)(pixmap, depth);
}
// 1, 8, 16 or 32 bits ("Arg" otherwise). The three layout setters move the
// pixels into the new layout and clear vpixmapFOLLOWS_DEFAULT.
inline void vpixmapSetRowPad(vpixmap *pixmap, int bits) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_SET_ROW_PAD)(pixmap, bits);
}
inline void vpixmapSetByteOrder(vpixmap *pixmap, int mostSignificantFirst) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_SET_BYTE_ORDER)(pixmap, mostSignificantFirst);
}
inline void vpixmapSetRowOrder(vpixmap *pixmap, int bottomUp) {
  vclassGetSlot(vpixmapClassOf(pixmap), vpixmapSLOT_SET_ROW_ORDER)(pixmap, bottomUp);
}

// ---- functions --------------------------------------------------------------------------

// A new pixmap without pixels (the sizes are checked as set-size checks them).
vpixmap *vpixmapCreate(int width, int height, int depth);
// The pixmap whose layout new pixmaps copy: byte padding, least significant
// byte first, top-down rows until the native layer sets its own at start-up
// (with the three layout setters).
vpixmap *vpixmapGetDefaultLayout(void);
// The pixel memory, brought up to date and allocated when absent. It is not
// marked current: a caller that writes it calls vpixmapChanged afterwards.
uint8_t *vpixmapGetPixels(vpixmap *pixmap);
// The row padding in bits: 1, 8, 16 or 32.
int vpixmapGetRowPad(const vpixmap *pixmap);
// Bytes per row by the padding rule above.
size_t vpixmapGetRowBytes(const vpixmap *pixmap);
// A pixel memory member's memory, allocated (zeroed) for its pixmap when it
// has none.
uint8_t *vpixmapGetBufferPixels(vring *member);

// Converts the source's pixels into the destination (of the same size): a
// source without representations leaves the destination without any; equal
// depths (and, above 8 bits, equal byte orders) copy memory, one block for
// equal layouts and row by row otherwise; anything else goes value by value
// through two rasters. The destination's pixel memory ends the only current
// representation.
void _vpixmapConvert(vpixmap *source, vpixmap *destination);

// ---- raster iterators -------------------------------------------------------------------
//
// A raster walks the pixels of one pixmap and reads and writes them as
// unsigned numbers: 0..2^depth - 1, any 32-bit word at depth 32. Writes keep
// the bits that fit (other pixels of a shared byte untouched). A raster is a
// record on the caller's stack; its eleven operations are copied into it from
// one of seventeen tables, chosen once for the depth and layout, so each call
// does no test beyond its own row bookkeeping. Positions are not checked:
// seeking, reading or walking outside width x height pixels is outside the
// contract.
//
// Walking: next from the last pixel of a row goes to pixel 0 of the next
// logical row, previous from pixel 0 to the last pixel of the previous row;
// next row and previous row keep the column. Top-down layouts of 8 bits and
// more whose rows have no gap walk memory as one run; the others keep row
// bounds.

typedef struct vpixmapRaster vpixmapRaster;

typedef struct vpixmapRasterOps {
  void (*seek)(vpixmapRaster *raster, int x, int y);
  void (*next)(vpixmapRaster *raster);
  void (*previous)(vpixmapRaster *raster);
  void (*nextRow)(vpixmapRaster *raster);
  void (*previousRow)(vpixmapRaster *raster);
  uint32_t (*get)(vpixmapRaster *raster);
  uint32_t (*getNext)(vpixmapRaster *raster);
  uint32_t (*getAt)(vpixmapRaster *raster, int x, int y);
  void (*set)(vpixmapRaster *raster, uint32_t value);
  void (*setNext)(vpixmapRaster *raster, uint32_t value);
  void (*setAt)(vpixmapRaster *raster, int x, int y, uint32_t value);
} vpixmapRasterOps;

struct vpixmapRaster {
  vpixmapRasterOps ops;  // copied from the chosen table
  vpixmap *pixmap;
  vring *member;         // the pixel memory member; null for a raster over other memory
  uint8_t *row0;         // logical row 0 (the last row in memory when bottom-up)
  ptrdiff_t stride;      // from one logical row to the next (negative when bottom-up)
  uint8_t *at;           // the byte of the position
  uint8_t *rowStart;     // the position's row
  uint8_t *rowEnd;       // 8 bits and more: past the row's last pixel; fewer: the byte of its last pixel
  int shift;             // 1, 2 and 4 bits: the position's shift within its byte
  int lastShift;         // 1, 2 and 4 bits: the shift of a row's last pixel, where next leaves the row
};

// Opens a raster on the pixmap's pixel memory (brought up to date, allocated
// when absent, its counter raised) at (0, 0). Until the raster's first write
// the pixel memory does not become the only current representation, so a
// raster that only reads leaves native copies current.
void vpixmapOpenRaster(vpixmapRaster *raster, vpixmap *pixmap);
// Lowers the pixel memory's counter; a raster without a member is ignored.
// An open raster held to the end of a scope: vguard<vpixmapRaster,
// vpixmapCloseRaster>.
void vpixmapCloseRaster(vpixmapRaster *raster);
// A raster over `memory` laid out as the pixmap says (not necessarily the
// pixmap's own), without a member, at (0, 0).
void _vpixmapInitRaster(vpixmapRaster *raster, vpixmap *pixmap, uint8_t *memory);
// The operation table for the pixmap's depth and layout.
const vpixmapRasterOps *_vpixmapChooseRaster(const vpixmap *pixmap);

// ---- stored form ------------------------------------------------------------------------
//
// A dictionary: what every object stores, "Type" the tag "vpixmap", "Width",
// "Height", "Depth", "Flags" (layout bits 0-4), and the pixels when there
// are any: "RLE_CompressImage" when run-length coding saves at least a
// quarter, else "Bits" (the pixel memory as laid out by "Flags").
//
// The run-length stream covers the pixels in logical order (row 0 first,
// rows joined without padding) as packets that start with a signed count
// byte c: 1..127 a literal of c values; negative one value standing for -c
// pixels; 0 an empty packet. A value is one byte up to 8 bits, else three
// (bits 16-23, 8-15, 0-7: the top byte of a 32-bit value is not kept).
//
// Loading checks what it reads: width and height 1..32767 ("Range"), a depth
// of the seven, "Bits" holding at least the bytes the layout needs, and a
// stream whose packets are whole and cover exactly width x height pixels
// ("Arg", before any pixel memory is allocated). A "Flags" with
// vpixmapFOLLOWS_DEFAULT puts the pixmap (its pixels, if any) into the
// current default layout.

// Reads the geometry and pixels of a stored pixmap into one whose other
// fields are set; it starts without representations.
void _vpixmapLoadPixels(vpixmap *pixmap, vresource resource);
// The run-length stream of the pixels (a vmemAlloc block) and its length,
// or null and 0 when the coder gives up: its buffer holds one byte per
// pixel (three for pixels of more than 8 bits), and a packet that might not
// fit ends the coding.
uint8_t *_vpixmapCompressRLE(vpixmap *pixmap, size_t *length);
