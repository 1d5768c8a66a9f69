// Device-independent bitmaps: formats, conversions, and the DIB calls.
#include <cstring>
#include <unordered_map>

#include "platform/gdi/blit_int.h"
#include "platform/testing.h"

namespace platform::gdi {
namespace {

// A DIB's layout as read from its header.
struct DibFormat {
  // The direction is held in bottomUp, so that sizes and strides can be worked out without regard
  // to a sign.
  int width = 0, height = 0;  // height positive
  int bpp = 0;
  bool bottomUp = true;
  size_t stride = 0;
  // May be shorter than the depth allows when the header says so; the decoders handle an index
  // beyond the end.
  std::vector<uint32_t> colors;  // indexed depths: the table as pixels
};

// Bytes in a row, rounded up to a multiple of four. A row of 5 pixels at 24 bits is 120 bits: (120
// + 31) / 32 = 4 words, or 16 bytes.
size_t dibStride(int width, int bpp) { return ((size_t(width) * bpp + 31) / 32) * 4; }

// Accepts uncompressed DIBs of the five depths listed. The output is filled only on the way to
// success, apart from width and height, which are set before the check on the number of pixels.
bool parseHeader(const BITMAPINFOHEADER &h, DibFormat &out) {
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 24: case 32: break;
    default: return false;
  }
  // The smallest 32-bit height is refused because its negation two lines below would overflow.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  out.width = h.biWidth;
  out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Multiplied in 64 bits, so a huge size is caught here and cannot wrap around. Later allocations
  // and size sums rely on this limit.
  if (int64_t(out.width) * out.height > kMaxPixels) return false;
  out.bpp = h.biBitCount;
  out.bottomUp = h.biHeight > 0;
  out.stride = dibStride(out.width, out.bpp);
  return true;
}

// The header and, for indexed depths, the colour table that follows it.
bool parseDib(const BITMAPINFO *info, UINT usage, DibFormat &out) {
  if (!info || usage != DIB_RGB_COLORS || !parseHeader(info->bmiHeader, out)) return false;
  if (out.bpp <= 8) {
    DWORD most = 1u << out.bpp;
    // A count of 0 means the full table, 256 entries at 8 bits. A larger count than the depth can
    // index is refused.
    DWORD used = info->bmiHeader.biClrUsed ? info->bmiHeader.biClrUsed : most;
    if (used > most) return false;
    // The table starts where the header says it ends, so longer header versions are stepped over
    // by their own biSize.
    const RGBQUAD *table =
        reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const uint8_t *>(info) + info->bmiHeader.biSize);
    out.colors.resize(used);
    for (DWORD i = 0; i < used; ++i)
      out.colors[i] = uint32_t(table[i].rgbRed) << 16 | uint32_t(table[i].rgbGreen) << 8 | table[i].rgbBlue;
  }
  return true;
}

// The tables GetDIBits writes for indexed depths.
std::vector<uint32_t> standardTable(int bpp) {
  // The result has as many entries as the depth can index: 2, 16 or 256. GetDIBits() relies on
  // this when it writes 0, meaning a full table, to biClrUsed.
  std::vector<uint32_t> table;
  auto add = [&](const PALETTEENTRY &e) { table.push_back(pixelOf(e)); };
  if (bpp == 1) return {0x000000, 0xFFFFFF};
  if (bpp == 4) {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7}) add(kStaticColors[i]);
    table.push_back(0x808080);
    for (int i : {13, 14, 15, 16, 17, 18, 19}) add(kStaticColors[i]);
    return table;
  }
  // Ten static colours, a 6x6x6 colour cube, twenty greys and the other ten static colours: 10 +
  // 216 + 20 + 10 = 256. The cube's steps are 51 apart, from 0 to 255.
  for (int i = 0; i < 10; ++i) add(kStaticColors[i]);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) table.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
  for (int i = 1; i <= 20; ++i) {
    // The greys lie strictly between black and white, which are in the table already: they run
    // from 255 / 21 = 12 to 5100 / 21 = 242.
    uint32_t v = i * 255 / 21;
    table.push_back(v << 16 | v << 8 | v);
  }
  for (int i = 10; i < 20; ++i) add(kStaticColors[i]);
  return table;
}

// The entry of least squared distance, the first of equals; remembers the
// last answer, as neighbouring pixels mostly repeat.
struct Nearest {
  // A reference, so the table must outlive this object and must not change while the last answer
  // is remembered.
  const std::vector<uint32_t> &table;
  // No pixel has this value, because writeRow() masks off the top byte; the first call therefore
  // searches.
  uint32_t lastPixel = 0xFFFFFFFF;
  int lastIndex = 0;

  int operator()(uint32_t p) {
    if (p == lastPixel) return lastIndex;
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < table.size(); ++i) {
      int dr = int((p >> 16) & 0xFF) - int((table[i] >> 16) & 0xFF);
      int dg = int((p >> 8) & 0xFF) - int((table[i] >> 8) & 0xFF);
      int db = int(p & 0xFF) - int(table[i] & 0xFF);
      int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
      // The strict comparison keeps the first of several equal entries. An empty table gives 0.
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
        if (d == 0) break;
      }
    }
    lastPixel = p;
    lastIndex = best;
    return best;
  }
};

// One DIB row decoded: an index through `table` (beyond it: `beyond`), a
// direct colour through `direct`.
template <class Direct>
void decodeRow(const DibFormat &f, const uint8_t *row, uint32_t *out, const std::vector<uint32_t> &table,
               uint32_t beyond, Direct direct) {
  // Applies to stored indices that the table does not cover, such as 12 with a table of ten
  // entries.
  auto color = [&](unsigned index) { return index < table.size() ? table[index] : beyond; };
  for (int x = 0; x < f.width; ++x) {
    switch (f.bpp) {
      // The leftmost pixel is in the highest bit: pixel 10 is in byte 1, shifted down by 7 - 2 =
      // 5. At 4 bits the even pixel is in the upper half of its byte.
      case 1: out[x] = color((row[x >> 3] >> (7 - (x & 7))) & 1); break;
      case 4: out[x] = color((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15); break;
      case 8: out[x] = color(row[x]); break;
      // Direct colours are stored blue first. At 32 bits the fourth byte is ignored.
      case 24: out[x] = direct(uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]); break;
      case 32: out[x] = direct(uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x]); break;
    }
  }
}

// One DIB row as pixels.
void readRow(const DibFormat &f, const uint8_t *row, uint32_t *out) {
  decodeRow(f, row, out, f.colors, 0, [](uint32_t p) { return p; });
}

// DIB pixels as the device values of an indexed display, drawn through a
// palette (DIB_RGB_COLORS): on a palette display table entry i becomes
// the palette's entry i when their colours are equal, else the nearest
// entry, and a direct colour the nearest entry; on fixed colours every
// colour becomes the nearest of them. An index beyond the table is black.
struct DeviceValues {
  // Must stay declared before `black`: members are initialised in this order, and value(), which
  // computes `black`, reads the palette.
  const PaletteObject &palette;
  std::vector<uint32_t> table;
  uint32_t black;
  // Remembers the direct colours already looked up, since each new one costs a search of the
  // palette or of the fixed colours.
  std::unordered_map<uint32_t, uint32_t> direct;

  DeviceValues(const PaletteObject &p, const DibFormat &f) : palette(p), black(value(0)) {
    for (size_t i = 0; i < f.colors.size(); ++i) {
      // An entry that matches the palette at its own position keeps that position. A plain search
      // could land on another entry of the same colour and lose the distinction.
      if (displayBits() == 8 && i < p.entries.size() && pixelOf(p.entries[i]) == f.colors[i])
        table.push_back(paletteValue(p, i));
      else table.push_back(value(f.colors[i]));
    }
  }
  uint32_t value(uint32_t pixel) const {
    if (displayBits() == 8) return paletteValue(palette, nearestEntry(palette, rgbFromPixel(pixel)));
    return nearestDeviceValue(pixel);
  }
  void row(const DibFormat &f, const uint8_t *bits, uint32_t *out) {
    decodeRow(f, bits, out, table, black, [&](uint32_t p) {
      auto found = direct.find(p);
      if (found != direct.end()) return found->second;
      return direct.emplace(p, value(p)).first->second;
    });
  }
};

// The palette a DC draws through (the default one without a DC).
const PaletteObject &drawingPalette(const DcObject *dc) {
  // Also falls back to the default palette when the DC's own palette cannot be found, so the
  // caller gets a usable reference either way.
  if (const PaletteObject *p = dc ? dcPalette(*dc) : nullptr) return *p;
  return *findPalette(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
}

// Pixels as one DIB row (indexed depths through `nearest`); the padding
// bits and bytes are written as 0.
void writeRow(const DibFormat &f, const uint32_t *pixels, uint8_t *row, Nearest *nearest) {
  // Clearing is needed for more than the padding: at 1 and 4 bits the pixels are OR-ed into their
  // bytes, and the fourth byte of a 32-bit pixel is not written below.
  std::memset(row, 0, f.stride);
  for (int x = 0; x < f.width; ++x) {
    uint32_t p = pixels[x] & 0xFFFFFF;
    switch (f.bpp) {
      case 1: row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | ((*nearest)(p) & 1) << (7 - (x & 7))); break;
      case 4: row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | ((*nearest)(p) & 15) << ((x & 1) ? 0 : 4)); break;
      case 8: row[x] = static_cast<uint8_t>((*nearest)(p)); break;
      // `nearest` is not touched for direct colours, so an empty table does no harm at these
      // depths.
      case 24:
      case 32: {
        uint8_t *o = row + x * (f.bpp / 8);
        o[0] = static_cast<uint8_t>(p);
        o[1] = static_cast<uint8_t>(p >> 8);
        o[2] = static_cast<uint8_t>(p >> 16);
        break;
      }
    }
  }
}

// Gives colours whatever the surface stores; its counterpart below takes colours and does not
// produce device values, so indexed surfaces are filled through DeviceValues instead.
void surfaceRowToPixels(const Surface &s, int y, uint32_t *out) {
  for (int x = 0; x < s.width; ++x) out[x] = surfaceColorAt(s, x, y);
}

void pixelsToSurfaceRow(Surface &s, int y, const uint32_t *in) {
  uint8_t *row = s.row(y);
  for (int x = 0; x < s.width; ++x) {
    // A monochrome surface keeps only whether a pixel is light. Otherwise the top byte is cleared,
    // so that equal colours compare equal.
    if (s.mono()) setMonoPixel(row, x, pixelIsLight(in[x]));
    else reinterpret_cast<uint32_t *>(row)[x] = in[x] & 0xFFFFFF;
  }
}

// The surface row that DIB scan line `line` stands for.
int surfaceRowOf(const DibFormat &f, int line) { return f.bottomUp ? f.height - 1 - line : line; }

// FALSE is 0, so the calls that return a number of lines can return this directly.
BOOL fail(DWORD error = ERROR_INVALID_PARAMETER) {
  SetLastError(error);
  return FALSE;
}

// Copies DIB scan lines [start, start + lines) into the bitmap, drawn
// through the DC's palette (null: the default palette).
int setLines(BitmapObject &bitmap, const DcObject *dc, const DibFormat &f, UINT start, UINT lines,
             const uint8_t *bits) {
  Surface &s = bitmap.surface;
  // The DIB must describe the whole bitmap, even when only a few of its lines are supplied.
  if (f.width != s.width || f.height != s.height) return fail();
  if (start >= UINT(f.height)) return 0;
  // Lines past the end are left out: with a height of 100, start 90 and 50 lines, 10 are copied.
  // The subtraction cannot wrap, as start has just been checked.
  lines = std::min<UINT>(lines, f.height - start);
  // dibPush() writes the whole surface back to the DIB's memory. Without this read first, lines
  // outside the range would be overwritten with an outdated copy.
  dibPull(bitmap);
  std::vector<uint32_t> pixels(f.width);
  // An indexed surface needs device values, so the rows are decoded straight into it. The buffer
  // of colours above serves the other surfaces.
  if (s.indexed()) {
    DeviceValues values(drawingPalette(dc), f);
    for (UINT k = 0; k < lines; ++k)
      values.row(f, bits + k * f.stride, s.row32(surfaceRowOf(f, static_cast<int>(start + k))));
    return static_cast<int>(lines);
  }
  for (UINT k = 0; k < lines; ++k) {
    // `bits` holds only the lines supplied, so its first row is scan line `start`: the source is
    // stepped by k and the destination by start + k.
    readRow(f, bits + k * f.stride, pixels.data());
    pixelsToSurfaceRow(s, surfaceRowOf(f, static_cast<int>(start + k)), pixels.data());
  }
  dibPush(bitmap);
  return static_cast<int>(lines);
}

// The layout of a DIB section's memory.
DibFormat memoryFormat(const DibMemory &m) {
  DibFormat f;
  parseHeader(m.header, f);
  // The stored header has a positive height, which parseHeader() reads as bottom-up. The real
  // direction is kept apart and must be put back here.
  f.bottomUp = m.bottomUp;
  for (const RGBQUAD &q : m.colors) f.colors.push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue);
  return f;
}

}  // namespace

HBITMAP createCompatibleBitmap(DcObject *dc, int width, int height) {
  // The display's format, or monochrome for a memory DC holding a
  // monochrome bitmap.
  int bits = displayBits();
  bool mono = bits == 1 || (dc && dc->memory && dcSurface(*dc).mono());
  auto bitmap = std::make_shared<BitmapObject>();
  // Indexed bitmaps also use 32 bits a pixel; the index set further down tells the drawing code
  // that these are device values.
  if (!surfaceAllocate(bitmap->surface, width, height, mono ? 1 : 32)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!mono && displayIndexed()) bitmap->surface.index = bits;
  return addObject<HBITMAP>(HandleKind::Bitmap, bitmap);
}

void dibPull(BitmapObject &bitmap) {
  // Without a converted copy there is nothing to bring up to date. A 32-bit section draws directly
  // in its own memory.
  if (!bitmap.shadowed()) return;
  DibFormat f = memoryFormat(*bitmap.dib);
  std::vector<uint32_t> pixels(f.width);
  for (int line = 0; line < f.height; ++line) {
    readRow(f, bitmap.dib->bits.get() + line * f.stride, pixels.data());
    pixelsToSurfaceRow(bitmap.surface, surfaceRowOf(f, line), pixels.data());
  }
}

// The reverse of dibPull(): writes the whole surface to the section's memory. At indexed depths a
// colour not in the table becomes its nearest entry. Changes made to the memory since the last
// pull are overwritten, so pull before drawing.
void dibPush(BitmapObject &bitmap) {
  if (!bitmap.shadowed()) return;
  DibFormat f = memoryFormat(*bitmap.dib);
  // One object serves the whole bitmap, so the remembered answer carries over from row to row.
  Nearest nearest{f.colors};
  std::vector<uint32_t> pixels(f.width);
  for (int line = 0; line < f.height; ++line) {
    surfaceRowToPixels(bitmap.surface, surfaceRowOf(f, line), pixels.data());
    writeRow(f, pixels.data(), bitmap.dib->bits.get() + line * f.stride, &nearest);
  }
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

namespace {

HBITMAP createDIBitmap(HDC dc, const BITMAPINFOHEADER *header, DWORD init, const void *bits, const BITMAPINFO *info,
                       UINT usage) {
  if (creationFails("CreateDIBitmap")) return nullptr;
  DcObject *d = nullptr;
  if (dc && !(d = findDc(dc))) return nullptr;
  DibFormat size;
  // The header gives the size of the bitmap to make, not its depth, which follows the display or
  // the DC. The data, if any, is described separately by `info`.
  if (!header || !parseHeader(*header, size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DibFormat f;
  // `bits` and `info` are checked only when the caller asks for the bitmap to be filled, and
  // before anything is created.
  if ((init & CBM_INIT) && (!bits || !parseDib(info, usage, f))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP handle = createCompatibleBitmap(d, size.width, size.height);
  if (!handle || !(init & CBM_INIT)) return handle;
  // setLines() refuses data whose size differs from the bitmap's. The new bitmap is then deleted,
  // and the error is set after the deletion so that this cannot replace it.
  if (setLines(*findBitmap(handle), d, f, 0, f.height, static_cast<const uint8_t *>(bits)) <= 0) {
    DeleteObject(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return handle;
}

int setDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info, UINT usage) {
  DcObject *d = nullptr;
  // A null DC is allowed and means the default palette; a handle that is not a DC fails.
  if (dc && !(d = findDc(dc))) return 0;
  BitmapObject *b = findBitmap(bitmap);
  if (!b) return 0;
  DibFormat f;
  if (!bits || !parseDib(info, usage, f)) return fail();
  if (platformFaultHit("SetDIBits")) return 0;
  return setLines(*b, d, f, start, lines, static_cast<const uint8_t *>(bits));
}

int getDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  DcObject *d = findDc(dc);
  if (!d) return 0;
  BitmapObject *b = findBitmap(bitmap);
  if (!b) return 0;
  if (!info || usage != DIB_RGB_COLORS) return fail();
  if (platformFaultHit("GetDIBits")) return 0;
  const Surface &s = b->surface;
  BITMAPINFOHEADER &h = info->bmiHeader;
  // No buffer and a bit count of 0 is the question form: the header is filled in and no colour
  // table is written. A DIB section reports the depth of its memory, not that of the surface it is
  // drawn on.
  if (!bits && h.biBitCount == 0) {
    int bpp = b->dib ? b->dib->header.biBitCount : s.depth();
    h = BITMAPINFOHEADER{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(dibStride(s.width, bpp) * s.height);
    return s.height;
  }
  DibFormat f;
  // The caller chooses the depth and the row order, but the size has to be the bitmap's own.
  if (!parseHeader(h, f) || f.width != s.width || f.height != s.height) return fail();
  // The size of the whole image, even when fewer lines are asked for.
  h.biSizeImage = static_cast<DWORD>(f.stride * f.height);
  // From a bitmap of the palette display, 8-bit rows hold the indices of
  // the DC palette's entries the device values stand for (the first entry
  // realised there, else the nearest), with the palette as their table.
  bool logical = s.indexed() && displayBits() == 8 && f.bpp == 8;
  std::vector<uint8_t> entryOf;
  if (logical) {
    const PaletteObject &palette = drawingPalette(d);
    size_t used = std::min<size_t>(palette.entries.size(), 256);
    f.colors.assign(256, 0);
    for (size_t i = 0; i < used; ++i) f.colors[i] = pixelOf(palette.entries[i]);
    // The reverse of the palette's realisation: for each of the 256 device values, the palette
    // entry to write into the DIB. It is worked out once, so each pixel costs one lookup.
    entryOf.assign(256, 0);
    std::vector<bool> found(256, false);
    for (size_t i = 0; i < used; ++i) {
      uint32_t value = paletteValue(palette, i);
      // Several entries can share a device value. The first is kept, so the result does not depend
      // on later duplicates.
      if (!found[value]) entryOf[value] = static_cast<uint8_t>(i), found[value] = true;
    }
    for (uint32_t value = 0; value < 256; ++value)
      if (!found[value]) entryOf[value] = static_cast<uint8_t>(nearestEntry(palette, rgbFromPixel(deviceColor(value))));
  } else if (f.bpp <= 8) {
    f.colors = standardTable(f.bpp);
  }
  if (f.bpp <= 8) {
    // The full table for the depth is written, not just the entries in use, so the caller's
    // structure needs room for 256 entries at 8 bits and 16 at 4 bits.
    RGBQUAD *table = reinterpret_cast<RGBQUAD *>(reinterpret_cast<uint8_t *>(info) + h.biSize);
    for (size_t i = 0; i < f.colors.size(); ++i)
      table[i] = RGBQUAD{static_cast<BYTE>(f.colors[i]), static_cast<BYTE>(f.colors[i] >> 8),
                         static_cast<BYTE>(f.colors[i] >> 16), 0};
    h.biClrUsed = 0;
  }
  // Without a buffer the call ends here, with the header and the table filled in.
  if (!bits) return s.height;
  if (start >= UINT(f.height)) return 0;
  lines = std::min<UINT>(lines, f.height - start);
  // The program may have written to a section's memory directly; the surface is refreshed so that
  // the rows read below include that.
  dibPull(*b);
  Nearest nearest{f.colors};
  std::vector<uint32_t> pixels(f.width);
  for (UINT k = 0; k < lines; ++k) {
    int row = surfaceRowOf(f, static_cast<int>(start + k));
    uint8_t *out = static_cast<uint8_t *>(bits) + k * f.stride;
    if (logical) {
      // Only f.width bytes are written below, so the padding must be cleared first.
      std::memset(out, 0, f.stride);
      for (int x = 0; x < f.width; ++x) out[x] = entryOf[s.row32(row)[x] & 0xFF];
      continue;
    }
    surfaceRowToPixels(s, row, pixels.data());
    writeRow(f, pixels.data(), out, &nearest);
  }
  return static_cast<int>(lines);
}

}  // namespace

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage) {
  // A null header is logged as size 0 by 0; the call itself then refuses it. The result is an
  // argument of logged(), so the work is finished before the logging starts.
  long long width = header ? header->biWidth : 0, height = header ? header->biHeight : 0;
  return logged("CreateDIBitmap", {logValue(dc), width, height, init, usage},
                createDIBitmap(dc, header, init, bits, info, usage));
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info,
              UINT usage) {
  return logged("SetDIBits", {logValue(dc), logValue(bitmap), start, lines, usage},
                setDIBits(dc, bitmap, start, lines, bits, info, usage));
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  return logged("GetDIBits", {logValue(dc), logValue(bitmap), start, lines, usage},
                getDIBits(dc, bitmap, start, lines, bits, info, usage));
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop) {
  if (creationFails("StretchDIBits")) return 0;
  Drawing d;
  if (!d.begin(dc)) return 0;
  DibFormat f;
  if (!bits || !parseDib(info, usage, f)) return fail();
  // The operation's code is in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (sourceWidth == 0 || sourceHeight == 0) return fail();
  // The DIB as a colour surface, top row first.
  // (On an indexed surface: its device values, as SetDIBits makes them.)
  Surface picture;
  // The whole DIB is converted, even when a small part of it is drawn, so `bits` must hold all its
  // rows.
  if (!surfaceAllocate(picture, f.width, f.height, 32)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (d.surface().indexed()) {
    picture.index = d.surface().index;
    DeviceValues values(drawingPalette(d.dc), f);
    for (int line = 0; line < f.height; ++line)
      values.row(f, static_cast<const uint8_t *>(bits) + line * f.stride, picture.row32(surfaceRowOf(f, line)));
  } else {
    for (int line = 0; line < f.height; ++line)
      readRow(f, static_cast<const uint8_t *>(bits) + line * f.stride, picture.row32(surfaceRowOf(f, line)));
  }
  Source from;
  from.surface = &picture;
  from.byLightness = true;
  d.convert(from);
  // Source y counts from the bottom row of a bottom-up DIB.
  // (A negative height takes the same rows mirrored.)
  int64_t top = f.bottomUp ? int64_t(f.height) - sourceY - sourceHeight : sourceY;
  stretch(d, x, y, width, height, from, sourceX, top, sourceWidth, sourceHeight, code);
  return sourceHeight < 0 ? -sourceHeight : sourceHeight;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section, DWORD offset) {
  if (creationFails("CreateDIBSection")) return nullptr;
  // Cleared before the checks, so the caller finds null after a later failure.
  if (bits) *bits = nullptr;
  if (dc && !findDc(dc)) return nullptr;
  DibFormat f;
  // Sections backed by a file mapping are not supported, so a section handle is refused.
  if (section || !parseDib(info, usage, f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto memory = std::make_unique<DibMemory>();
  memory->header = info->bmiHeader;
  // The header is kept in one standard form: basic size, positive height and the table held apart.
  // memoryFormat() depends on it.
  memory->header.biSize = sizeof(BITMAPINFOHEADER);
  memory->header.biHeight = f.height;
  memory->header.biSizeImage = static_cast<DWORD>(f.stride * f.height);
  memory->bottomUp = f.bottomUp;
  for (uint32_t c : f.colors)
    memory->colors.push_back(RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0});
  memory->stride = f.stride;
  // The trailing parentheses fill the memory with zeros. The non-throwing form gives null, so a
  // lack of memory is reported through SetLastError() like other failures.
  memory->bits.reset(new (std::nothrow) uint8_t[f.stride * f.height]());
  if (!memory->bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObject>();
  uint8_t *base = memory->bits.get();
  if (f.bpp == 32) {
    ptrdiff_t stride = static_cast<ptrdiff_t>(f.stride);
    // Surface row 0 is the top one, so a bottom-up section starts at its last row and steps
    // backwards. With a height of 3 and a stride of 16, row 0 is at byte 32 and row 2 at byte 0.
    if (f.bottomUp) surfaceAttach(bitmap->surface, f.width, f.height, 32, base + (f.height - 1) * stride, -stride);
    else surfaceAttach(bitmap->surface, f.width, f.height, 32, base, stride);
  } else if (!surfaceAllocate(bitmap->surface, f.width, f.height, 32)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Has to come before dibPull(), which reads the memory through the bitmap. Moving the pointer
  // does not move the pixels, so `base` and the attached surface stay valid.
  bitmap->dib = std::move(memory);
  // The surface starts as the memory says (a zero index may not be black).
  dibPull(*bitmap);
  HBITMAP handle = addObject<HBITMAP>(HandleKind::Bitmap, bitmap);
  // The address is handed out only with a handle. The bitmap owns the memory, so the address is
  // good only as long as the bitmap exists.
  if (handle && bits) *bits = base;
  return handle;
}
