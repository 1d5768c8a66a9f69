// DIB records: display DIBs from a pool drawn through one shared
// bitmap-info template whose colour table is the toolkit palette's, DIBs
// of images with their own tables, device bitmaps made from DIBs (in
// chunks where CreateDIBitmap cannot take more than 64 KB), and DIBs read
// back from device bitmaps and screen areas.
#include <cstddef>
#include <cstring>

#include "platform/types.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowmswdib.h"

namespace {

// State shared by every display DIB, created lazily: the pool by the first _vwindowMSWNewDib, the
// template by the first templateRecord. entryOne holds the palette's real entry 1, so that white
// can stand in its place for a 1-bit record and be undone later.
struct DibState {
  vpool *pool;             // lives for the process: records may outlive the palette
  vwindowMSWDib *layout;   // the template: a record whose table has `room` entries
  int room;
  RGBQUAD entryOne;        // the palette's entry 1, while a 1-bit user has white there
  int badCreate;
  int displayDepth;
};
constinit DibState dib{};

// The largest side that still fits the int16_t width and height staticBits gives its pixmap. 32767
// x 32767 is 1073676289, so its pixel count also fits a 32-bit long.
constexpr int kMaxSide = 32767;
constexpr RGBQUAD kWhite{255, 255, 255, 0};

// The inverse of infoOf, valid only for a pointer that came from a record's header field.
vwindowMSWDib *recordOf(BITMAPINFO *info) {
  return reinterpret_cast<vwindowMSWDib *>(reinterpret_cast<char *>(info) - offsetof(vwindowMSWDib, header));
}
// Works because colors follows header directly in the record, the same layout as a BITMAPINFO.
BITMAPINFO *infoOf(vwindowMSWDib *record) { return reinterpret_cast<BITMAPINFO *>(&record->header); }

// Fields not set here stay zero: no compression, and a colour count of 0, which GDI reads as the
// full table for the bit depth. The positive height means rows run bottom first.
void setHeader(BITMAPINFOHEADER &header, int width, int height, int bits) {
  header = BITMAPINFOHEADER{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
}

void checkSize(int width, int height, const char *procedure) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "bad DIB size", vexSetProcedureName, procedure, vexEND);
}

// The palette's entry count: 0 on true colour or without a palette.
int paletteEntries(void) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  return s.trueColor || !s.colorTable ? 0 : s.colors;
}

// Makes the template on first use and afterwards returns the same one, ignoring firstBits. The
// palette is copied only at creation; later changes arrive entry by entry through
// _vwindowMSWSetTemplateColor.
vwindowMSWDib *templateRecord(int firstBits) {
  if (dib.layout) return dib.layout;
  const int entries = paletteEntries();
  // Room for whatever a DIB of up to 8 bits may index.
  const int room = entries > 256 ? entries : 256;
  const size_t size = offsetof(vwindowMSWDib, colors) + sizeof(RGBQUAD) * static_cast<size_t>(room);
  auto *layout = static_cast<vwindowMSWDib *>(vmemAllocZeroed(size));
  if (!layout)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "can't initialize bitmap template", vexSetProcedureName,
                 "_vwindowMSWSetTemplateColor", vexEND);
  setHeader(layout->header, 0, 0, firstBits);
  // Without a palette only entries 0 and 1 are filled, black and white; the rest of the room stays
  // zero.
  _vwindowMSWFillColorTable(layout->colors, entries ? 8 : 1);
  layout->tableSize = static_cast<uint32_t>(_vwindowMSWTemplateTableSize());
  // Saved before white may overwrite the entry, as _vwindowMSWFillTemplate restores it for deeper
  // records.
  dib.entryOne = layout->colors[1];
  if (firstBits == 1) layout->colors[1] = kWhite;
  dib.layout = layout;
  dib.room = room;
  return layout;
}

uint8_t *allocateBits(size_t stride, int height) {
  return static_cast<uint8_t *>(vmemAllocZeroed(stride * static_cast<size_t>(height)));
}

// A record of pooled memory given back on every exit unless released.
struct DibGuard {
  vwindowMSWDib *record;
  ~DibGuard() {
    if (record) _vwindowMSWFreeDib(record);
  }
};

// The template handed back once GDI is done with it.
struct TemplateUse {
  // Harmless for a record with its own table: the release ignores anything but the template.
  BITMAPINFO *info;
  ~TemplateUse() { _vwindowMSWReleaseTemplate(info); }
};

// A pooled DC given back, when this scope took it.
struct PooledDC {
  HDC dc = nullptr;
  // Set only after the DC has been obtained, so a creation that raises gives nothing back, and a
  // caller's DC is left alone.
  bool owned = false;
  ~PooledDC() {
    if (owned) vwindowFreeMSWDC(dc);
  }
};

// A copy of the record's pixels with each palette index replaced by its
// nearest static colour (an index beyond the palette reads as black).
uint8_t *staticBits(const vwindowMSWDib *record, size_t stride) {
  // Reader and writer share one layout, so pixels are visited in the same order on both sides and
  // the bottom-first rows need no special care. The record's own pixels stay unchanged and can be
  // mapped again after a palette change.
  const vcolorMSWState &s = *_vcolorMSWGetState();
  const int width = record->header.biWidth, height = record->header.biHeight;
  uint8_t *out = allocateBits(stride, height);
  vpixmap layout{};
  layout.width = static_cast<int16_t>(width);
  layout.height = static_cast<int16_t>(height);
  layout.depth = static_cast<int16_t>(record->header.biBitCount);
  layout.flags = vpixmapPAD_32;
  vpixmapRaster reader, writer;
  _vpixmapInitRaster(&reader, &layout, record->bits);
  _vpixmapInitRaster(&writer, &layout, out);
  // Falls back to index 0 when there is no static table or the black index lies outside the
  // palette; without a table every pixel is written as 0.
  const uint32_t black = s.staticIndex && s.black < static_cast<uint32_t>(s.colors) ? s.staticIndex[s.black] : 0;
  for (long n = static_cast<long>(width) * height; n > 0; --n) {
    const uint32_t value = reader.ops.getNext(&reader);
    writer.ops.setNext(&writer, s.staticIndex && value < static_cast<uint32_t>(s.colors) ? s.staticIndex[value] : black);
  }
  return out;
}

// The record's rows: the caller's, or zeroed ones it owns (the record
// freed when they cannot be had).
vwindowMSWDib *withBits(vwindowMSWDib *record, uint8_t *bits) {
  if (bits) {
    record->bits = bits;
    return record;
  }
  // Until the guard is released, a raise in the allocation frees the record. ownsBits is still 0
  // then, so only the record itself is given back.
  DibGuard guard{record};
  record->bits = allocateBits(_vwindowMSWDibStride(record->header.biBitCount, record->header.biWidth),
                              record->header.biHeight);
  record->ownsBits = 1;
  guard.record = nullptr;
  return record;
}

[[noreturn]] void setBitsFailed(void) {
  _vexGenerate(&vexReturnNullClass, vexSetMessage, "SetDIBits failed", vexSetProcedureName, "_vwindowMSWDdbFromDib",
               vexSetErrno, static_cast<int>(GetLastError()), vexEND);
}

}  // namespace

// Depths 2 to 4 become 4, 5 to 8 become 8, and 16 or 32 become 24.
int _vwindowMSWDepthClass(int depth) { return depth < 2 ? 1 : depth < 5 ? 4 : depth > 8 ? 24 : 8; }

// Rounds the bits up to whole bytes, then the bytes up to a multiple of 4. A 1-bit row 33 pixels
// wide takes 5 bytes and is padded to 8; a 24-bit row of 5 pixels takes 15 and is padded to 16.
size_t _vwindowMSWDibStride(int depth, int width) {
  return ((static_cast<size_t>(depth) * static_cast<size_t>(width) + 7) / 8 + 3) / 4 * 4;
}

vwindowMSWDib *_vwindowMSWNewDib(int depth, int width, int height, uint8_t *bits) {
  checkSize(width, height, "_vwindowMSWNewDib");
  // The larger of the two depths picks the class: a 4-bit request on an 8-bit display gives 8, on
  // a 16-bit display 24. Until the display depth is set it is 0 and raises nothing.
  if (depth != 1) depth = _vwindowMSWDepthClass(depth > dib.displayDepth ? depth : dib.displayDepth);
  if (!dib.pool) dib.pool = vpoolCreate(sizeof(vwindowMSWDib));
  auto *record = static_cast<vwindowMSWDib *>(vpoolAlloc(dib.pool));
  std::memset(record, 0, sizeof *record);
  // Must be set before withBits, whose guard frees through _vwindowMSWFreeDib, and that chooses
  // pool or heap by this flag.
  record->pooled = 1;
  setHeader(record->header, width, height, depth);
  return withBits(record, bits);
}

vwindowMSWDib *_vwindowMSWImageDib(uint16_t flags, vimage *image, int width, int height, uint8_t *bits) {
  checkSize(width, height, "_vwindowMSWImageDib");
  const int depth = _vwindowMSWDepthClass(image->pixmap.depth);
  const vcolorPalette *source = (image->imageFlags & vimageNO_PALETTE) ? nullptr : image->palette;
  // An 8-bit image with a palette gets 256 entries, or 1024 bytes of table; true colour gets none.
  const size_t entries = depth < 24 && source ? size_t{1} << depth : 0;
  const size_t size = offsetof(vwindowMSWDib, colors) + sizeof(RGBQUAD) * (entries ? entries : 1);
  auto *record = static_cast<vwindowMSWDib *>(vmemAllocZeroed(size));
  record->flags = flags;
  record->tableSize = static_cast<uint32_t>(sizeof(RGBQUAD) * entries);
  setHeader(record->header, width, height, depth);
  // A palette longer than the table is cut off; a shorter one leaves the remaining entries zero,
  // which is black.
  const size_t count = source && source->count < entries ? source->count : entries;
  for (size_t i = 0; i < count; ++i) {
    uint16_t red, green, blue;
    vcolorGetRGB(&source->colors[i], &red, &green, &blue);
    record->colors[i] = RGBQUAD{static_cast<BYTE>(blue >> 8), static_cast<BYTE>(green >> 8),
                                static_cast<BYTE>(red >> 8), 0};
  }
  return withBits(record, bits);
}

// Caller-supplied rows are left to the caller, and a device bitmap held in the record is not
// deleted here.
void _vwindowMSWFreeDib(vwindowMSWDib *record) {
  if (!record) return;
  if (record->ownsBits) vmemFree(record->bits);
  if (record->pooled)
    vpoolFree(dib.pool, record);
  else
    vmemFree(record);
}

// There is one template, so filling it for another display DIB overwrites the previous contents.
// Use the result and release it before the next fill.
BITMAPINFO *_vwindowMSWFillTemplate(vwindowMSWDib *record) {
  if (!record->pooled) return infoOf(record);
  const int bits = record->header.biBitCount;
  vwindowMSWDib *layout = templateRecord(bits);
  layout->header.biWidth = record->header.biWidth;
  layout->header.biHeight = record->header.biHeight;
  layout->header.biBitCount = static_cast<WORD>(bits);
  layout->bits = record->bits;
  layout->flags = static_cast<uint16_t>((layout->flags & ~vwindowMSWDIB_MAP_STATIC) |
                                        (record->flags & vwindowMSWDIB_MAP_STATIC));
  // Entry 1 is set on each fill, so a 1-bit record's white does not leak into the next 8-bit one.
  layout->colors[1] = bits == 1 ? kWhite : dib.entryOne;
  return infoOf(layout);
}

// Drops the image size and the pointer to rows that may soon be freed; the colour table stays for
// the next use.
void _vwindowMSWReleaseTemplate(BITMAPINFO *info) {
  if (!info) return;
  vwindowMSWDib *record = recordOf(info);
  if (record != dib.layout) return;
  record->header.biSizeImage = 0;
  record->bits = nullptr;
}

void _vwindowMSWSetTemplateColor(int index, RGBQUAD colour) {
  // Comes before the range check, because room is 0 until the template exists.
  vwindowMSWDib *layout = templateRecord(8);
  if (index < 0 || index >= dib.room)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "bad colour table index", vexSetProcedureName,
                 "_vwindowMSWSetTemplateColor", vexEND);
  // While the template is set for a 1-bit record its entry 1 must stay white, so the new colour is
  // only remembered; the next fill for a deeper record puts it in the table.
  if (index == 1) {
    dib.entryOne = colour;
    if (layout->header.biBitCount == 1) return;
  }
  layout->colors[index] = colour;
}

size_t _vwindowMSWTemplateTableSize(void) {
  const int entries = paletteEntries();
  return sizeof(RGBQUAD) * static_cast<size_t>(entries ? entries : 2);
}

void _vwindowMSWFillColorTable(RGBQUAD *table, int depth) {
  const int entries = paletteEntries();
  if (depth == 1 || !entries) {
    table[0] = RGBQUAD{0, 0, 0, 0};
    table[1] = kWhite;
    return;
  }
  std::memcpy(table, _vcolorMSWGetState()->colorTable, sizeof(RGBQUAD) * static_cast<size_t>(entries));
}

// Three roads lead to the bitmap: chunks through SetDIBits, a refill of the record's own bitmap,
// or CreateDIBitmap. The guards return the template and any DC taken here on every exit, raises
// included.
HBITMAP _vwindowMSWDdbFromDib(vwindowMSWDib *record, HDC given, int mapIndices) {
  TemplateUse use{_vwindowMSWFillTemplate(record)};
  BITMAPINFO *info = use.info;
  const int width = record->header.biWidth, height = record->header.biHeight;
  const int depth = record->header.biBitCount;
  const size_t stride = _vwindowMSWDibStride(depth, width);
  const size_t imageSize = stride * static_cast<size_t>(height);
  info->bmiHeader.biSizeImage = static_cast<DWORD>(imageSize);
  PooledDC pooled;
  pooled.dc = given;
  if (!given) {
    // A fresh memory DC holds a monochrome bitmap, so a bitmap made compatible with it is 1 bit
    // deep; the screen DC gives the display's depth.
    pooled.dc = vwindowCreateMSWDC(depth == 1 ? 1 : 0);
    pooled.owned = true;
  }
  HDC dc = pooled.dc;
  const bool mapping = mapIndices && _vcolorMSWGetState()->paletteDisplay;
  if (mapping && _vcolorMSWPaletteChanged()) _vcolorMSWRealizePalette(dc, 0);
  // Palette indices drawn as their nearest static colours, on every road.
  vmemGuard<uint8_t> mapped;
  const uint8_t *bits = record->bits;
  if (mapping && (record->flags & vwindowMSWDIB_MAP_STATIC) && depth <= 8) {
    mapped.reset(staticBits(record, stride));
    bits = mapped.get();
  }
  if (dib.badCreate && imageSize > 0xFFFF) {
    // Each chunk needs at least one whole row; a wider row would make the line count below 0. At
    // 24 bits a width of 21845 still fits exactly, 21846 does not.
    if (stride > 65536)
      _vexGenerate(&vexArgClass, vexSetMessage, "DIB row too wide", vexSetProcedureName, "_vwindowMSWDdbFromDib",
                   vexEND);
    const UINT lines = static_cast<UINT>(65536 / stride);
    HBITMAP bitmap = vwindowCreateMSWCompatibleBitmap(dc, width, height);
    // A 640 x 480 image at 8 bits has 640-byte rows, so 102 rows go per call: four full chunks,
    // then 72 rows from row 408. The start row counts from the bottom, matching the row order in
    // memory.
    for (UINT start = 0; start < static_cast<UINT>(height); start += lines) {
      const UINT count = static_cast<UINT>(height) - start < lines ? static_cast<UINT>(height) - start : lines;
      if (SetDIBits(dc, bitmap, start, count, bits + stride * start, info, DIB_RGB_COLORS) == 0) {
        DeleteObject(bitmap);
        setBitsFailed();
      }
    }
    return bitmap;
  }
  if (record->bitmap) {
    if (SetDIBits(dc, record->bitmap, 0, static_cast<UINT>(height), bits, info, DIB_RGB_COLORS) == 0) setBitsFailed();
    // This is the record's existing handle, not a new bitmap the caller could delete
    // independently.
    return record->bitmap;
  }
  // Two tries stop before the ladder's raising step, so a failure reaches the caller as null.
  return vwindowMSWCreate(
      "DIBITMAP", [&] { return CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS); }, 2);
}

vwindowMSWDib *vwindowGetMSWBitmap(HDC dc, HBITMAP bitmap, int depth, int x, int y, int width, int height) {
  checkSize(width, height, "vwindowGetMSWBitmap");
  struct Made {
    HBITMAP bitmap = nullptr;
    ~Made() {
      if (bitmap) DeleteObject(bitmap);
    }
  } made;
  if (!bitmap) {
    made.bitmap = vwindowCreateMSWCompatibleBitmap(dc, width, height);
    bitmap = made.bitmap;
    HDC memory = vwindowCreateMSWDC(1);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    // GetDIBits requires that the bitmap not be selected in a DC, so it is taken out before the
    // read below.
    SelectObject(memory, previous);
    vwindowFreeMSWDC(memory);
  }
  DibGuard guard{_vwindowMSWNewDib(depth, width, height, nullptr)};
  // The read-back rows have the record's depth, raised as it was.
  const int bits = guard.record->header.biBitCount;
  const size_t colours = bits < 24 ? size_t{1} << bits : 0;
  // GetDIBits also writes a colour table behind the header, up to 256 entries, while a pooled
  // record has space for one. The separate header takes it and is dropped on return.
  vmemGuard<BITMAPINFO> info(static_cast<BITMAPINFO *>(
      vmemAllocZeroed(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * (colours ? colours : 1))));
  setHeader(info.get()->bmiHeader, width, height, bits);
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), guard.record->bits, info.get(), DIB_RGB_COLORS) == 0)
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "GetDIBBits failed", vexSetProcedureName, "vwindowGetMSWBitmap",
                 vexSetErrno, static_cast<int>(GetLastError()), vexEND);
  vwindowMSWDib *record = guard.record;
  guard.record = nullptr;
  return record;
}

// A null handle fails GetObjectA and raises, so the call below always reads the bitmap and never
// copies a screen area.
vwindowMSWDib *_vwindowMSWDibFromBitmap(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "not a bitmap", vexSetProcedureName, "_vwindowMSWDibFromBitmap", vexEND);
  PooledDC pooled;
  pooled.dc = vwindowCreateMSWDC(0);
  pooled.owned = true;
  // Planes times bits per plane gives the depth: 4 planes of 1 bit count as 4, one plane of 32
  // bits as 24.
  return vwindowGetMSWBitmap(pooled.dc, bitmap, _vwindowMSWDepthClass(description.bmPlanes * description.bmBitsPixel),
                             0, 0, description.bmWidth, description.bmHeight);
}

// With the default three tries the last failure raises instead of answering null. The caller owns
// the bitmap.
HBITMAP vwindowCreateMSWCompatibleBitmap(HDC dc, int width, int height) {
  return vwindowMSWCreate("BITMAP", [&] { return CreateCompatibleBitmap(dc, width, height); });
}

void _vwindowMSWSetBadCreateDIBitmap(int flag) { dib.badCreate = flag; }
int _vwindowMSWBadCreateDIBitmap(void) { return dib.badCreate; }
// Affects only records made afterwards; existing ones keep the depth in their header.
void _vwindowMSWSetDisplayDepth(int depth) { dib.displayDepth = depth; }

// Must not run between a fill and its release, as the BITMAPINFO handed out lies inside the freed
// template. The pool is kept.
void _vwindowMSWDibShutdown(void) {
  vmemFree(dib.layout);
  dib.layout = nullptr;
  dib.room = 0;
}
