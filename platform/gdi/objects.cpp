// Graphics objects: lookups, stock objects, brushes, deletion and
// descriptions.
#include <algorithm>
#include <cstring>

#include "platform/gdi/font_int.h"
#include "platform/gdi/objects_int.h"
#include "platform/gdi/printer_int.h"
#include "platform/platform_int.h"
#include "platform/testing.h"

namespace platform::gdi {

// The order carries meaning: paletteValue turns a position in the stock palette's copy of this
// table into a device value, 0 to 9 unchanged and 10 to 19 plus 236, so entry 10 becomes 246 and
// entry 19 becomes 255.
const PALETTEENTRY kStaticColors[20] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0},
    {0x00, 0x00, 0x80, 0}, {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0},
    {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0x00, 0},
    {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

namespace {

constexpr int kStockCount = 18;

// Handle values, indexed by the stock constants. A zero slot means there is no object for that
// number: GetStockObject answers null for it and stockCount leaves it out.
struct Stock {
  uint32_t objects[kStockCount] = {};
  uint32_t bitmap = 0;  // the 1 x 1 monochrome bitmap of new memory DCs
  bool made = false;
};

// Allocated once and never freed, so calls made while other statics are destroyed at exit still
// find it.
Stock &stock() {
  static Stock *objects = new Stock;
  return *objects;
}

// The stock mark is what makes deleteObject answer TRUE while leaving the object in the table.
template <typename T>
uint32_t addStock(HandleKind kind, std::shared_ptr<T> object) {
  object->stock = true;
  return handleAdd(kind, std::move(object));
}

uint32_t stockBrush(UINT style, COLORREF color) {
  auto brush = std::make_shared<BrushObject>();
  brush->log = LOGBRUSH{style, color, 0};
  return addStock(HandleKind::Brush, brush);
}

// getObject copies out `log`, while the pen's own style and brush repeat the same values beside
// it, so both forms have to be filled in together.
uint32_t stockPen(UINT style, COLORREF color) {
  auto pen = std::make_shared<PenObject>();
  pen->log = LOGPEN{style, POINT{0, 0}, color};
  pen->style = style;
  pen->brush.log = LOGBRUSH{BS_SOLID, color, 0};
  return addStock(HandleKind::Pen, pen);
}

// Forgets the previous stock handles without removing their objects, so it belongs at first use or
// after handleReset has run.
void makeStock() {
  Stock &s = stock();
  s = Stock{};
  // Set before anything is added, so a lookup that went through madeStock during the setup would
  // not start it over.
  s.made = true;
  s.objects[WHITE_BRUSH] = stockBrush(BS_SOLID, RGB(255, 255, 255));
  s.objects[LTGRAY_BRUSH] = stockBrush(BS_SOLID, RGB(192, 192, 192));
  s.objects[GRAY_BRUSH] = stockBrush(BS_SOLID, RGB(128, 128, 128));
  s.objects[DKGRAY_BRUSH] = stockBrush(BS_SOLID, RGB(64, 64, 64));
  s.objects[BLACK_BRUSH] = stockBrush(BS_SOLID, RGB(0, 0, 0));
  s.objects[NULL_BRUSH] = stockBrush(BS_NULL, 0);
  s.objects[WHITE_PEN] = stockPen(0, RGB(255, 255, 255));
  s.objects[BLACK_PEN] = stockPen(0, RGB(0, 0, 0));
  s.objects[NULL_PEN] = stockPen(PS_NULL, 0);
  for (int font : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                   SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
    auto object = std::make_shared<FontObject>();
    object->log = stockFontLog(font);
    s.objects[font] = addStock(HandleKind::Font, object);
  }
  auto palette = std::make_shared<PaletteObject>();
  palette->entries.assign(std::begin(kStaticColors), std::end(kStaticColors));
  s.objects[DEFAULT_PALETTE] = addStock(HandleKind::Palette, palette);
  auto bitmap = std::make_shared<BitmapObject>();
  surfaceAllocate(bitmap->surface, 1, 1, 1);
  s.bitmap = addStock(HandleKind::Bitmap, bitmap);
}

// Makes the stock objects on first demand. The lookups go through here, so graphics calls work
// even if no reset has run yet.
Stock &madeStock() {
  Stock &s = stock();
  if (!s.made) makeStock();
  return s;
}

// The cast is unchecked: T must be the type stored under `kind`. The result is a plain pointer
// that gives the caller no share in the object's lifetime.
template <typename T>
T *find(const void *handle, HandleKind kind) {
  madeStock();
  HandleObject *object = handleGet(handleValue(handle), kind);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return static_cast<T *>(object);
}

// Hatch lines through the pattern's pixel (0, 0); bit x of row y is
// column x.
const uint8_t kHatches[6][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                             // HS_HORIZONTAL
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},        // HS_VERTICAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},        // HS_FDIAGONAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},        // HS_BDIAGONAL
    {0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},        // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},        // HS_DIAGCROSS
};

}  // namespace

DcObject *findDc(HDC dc) {
  madeStock();
  HandleKind kind;
  HandleObject *object = handleGetAny(handleValue(dc), &kind);
  // DCs come in two kinds, which is why this does not go through find. `kind` is read only once an
  // object is known to exist.
  if (!object || (kind != HandleKind::DC && kind != HandleKind::MemoryDC)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<DcObject *>(object);
}
RegionObject *findRegion(HRGN region) { return find<RegionObject>(region, HandleKind::Region); }
BitmapObject *findBitmap(HBITMAP bitmap) { return find<BitmapObject>(bitmap, HandleKind::Bitmap); }
BrushObject *findBrush(HBRUSH brush) { return find<BrushObject>(brush, HandleKind::Brush); }
PaletteObject *findPalette(HPALETTE palette) { return find<PaletteObject>(palette, HandleKind::Palette); }

// Writes `*kind` only on success, so callers must test the returned pointer before they read it.
// `found` starts as None, which sends a failed lookup to the default case.
GdiObject *findObject(HGDIOBJ object, HandleKind *kind) {
  madeStock();
  HandleKind found = HandleKind::None;
  HandleObject *live = handleGetAny(handleValue(object), &found);
  switch (found) {
    case HandleKind::Pen: case HandleKind::Brush: case HandleKind::DC: case HandleKind::Palette:
    case HandleKind::Font: case HandleKind::Bitmap: case HandleKind::Region: case HandleKind::MemoryDC:
      *kind = found;
      return static_cast<GdiObject *>(live);
    default:  // stale, or not a graphics object
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

bool creationFails(const char *call) { return platformFaultHit(call); }

// Smallest sum of squared channel differences; at most 3 * 255 * 255 = 195075, well within an int.
// The strict comparison lets the first of equal or duplicate entries win. An empty palette also
// gives 0, which is no valid index there, so callers rule that case out beforehand.
size_t nearestEntry(const PaletteObject &palette, COLORREF color) {
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  size_t best = 0;
  int bestDistance = INT32_MAX;
  for (size_t i = 0; i < palette.entries.size(); ++i) {
    const PALETTEENTRY &e = palette.entries[i];
    int d = (e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g) + (e.peBlue - b) * (e.peBlue - b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The top byte of the colour chooses its reading: 0x01 takes the low 16 bits as an index into the
// DC's palette, 0x02 the palette's nearest entry, anything else the plain RGB value. With the
// stock palette 0x01000003 gives entry 3, (128, 128, 0). A missing or empty palette gives 0 for
// the first two.
uint32_t resolveColor(const DcObject &dc, COLORREF color) {
  uint32_t kind = color >> 24;
  if (kind == 0x01 || kind == 0x02) {
    const PaletteObject *palette =
        static_cast<const PaletteObject *>(handleGet(dc.state.palette, HandleKind::Palette));
    if (!palette || palette->entries.empty()) return 0;
    size_t index = kind == 0x01 ? color & 0xFFFF : nearestEntry(*palette, color & 0xFFFFFF);
    const PALETTEENTRY &e = palette->entries[index < palette->entries.size() ? index : 0];
    return pixelOf(e);
  }
  return pixelFromRgb(color & 0xFFFFFF);
}

// A monochrome surface gets a whole word of ones or zeros, so whichever bit is taken from the
// value, it is the right one.
uint32_t surfaceValue(const Surface &surface, uint32_t pixel) {
  if (surface.mono()) return pixelIsLight(pixel) ? ~0u : 0u;
  return pixel;
}

// An empty palette counts as none, so a caller holding a non-null result may use entry 0 without
// checking.
const PaletteObject *dcPalette(const DcObject &dc) {
  auto *palette = static_cast<const PaletteObject *>(handleGet(dc.state.palette, HandleKind::Palette));
  return palette && !palette->entries.empty() ? palette : nullptr;
}

// The first rule that applies wins: the palette's mapping where it reaches this entry, then an
// explicit index, then the stock positions, then the nearest device colour. Past the end of the
// mapping, `entry` must be a valid index into the entries.
uint32_t paletteValue(const PaletteObject &palette, size_t entry) {
  if (entry < palette.mapping.size()) return palette.mapping[entry];
  const PALETTEENTRY &e = palette.entries[entry];
  // An explicit entry holds a device index in its red and green bytes instead of a colour. Only
  // the low 8 bits survive: red 0x12 with green 0x01 forms 0x0112 and gives 0x12.
  if (e.peFlags & PC_EXPLICIT) return (uint32_t(e.peRed) | uint32_t(e.peGreen) << 8) & 0xFF;
  if (palette.stock && palette.entries.size() == 20) return static_cast<uint32_t>(entry < 10 ? entry : entry + 236);
  return nearestDeviceValue(pixelOf(e));
}

// The counterpart of colorValue for callers without a DC: the default palette stands in for a
// selected one, and the top byte of the colour is dropped, so palette indices are not understood
// here.
uint32_t screenColorValue(COLORREF color) {
  const Surface &screen = screenSurface();
  if (!screen.indexed()) return surfaceValue(screen, pixelFromRgb(color & 0xFFFFFF));
  if (displayBits() != 8) return nearestDeviceValue(pixelFromRgb(color & 0xFFFFFF));
  const auto *palette = static_cast<const PaletteObject *>(handleGet(madeStock().objects[DEFAULT_PALETTE], HandleKind::Palette));
  return paletteValue(*palette, nearestEntry(*palette, color & 0xFFFFFF));
}

uint32_t colorValue(const DcObject &dc, const Surface &surface, COLORREF color) {
  if (!surface.indexed()) return surfaceValue(surface, resolveColor(dc, color));
  // A palette display draws every colour through the DC's palette as
  // realised: an index names its entry, other colours take the nearest.
  const PaletteObject *palette = dcPalette(dc);
  if (displayBits() == 8 && palette) {
    size_t size = palette->entries.size(), entry;
    // An index past the end falls back to entry 0, as in resolveColor.
    if ((color >> 24) == 0x01) entry = (color & 0xFFFF) < size ? color & 0xFFFF : 0;
    else entry = nearestEntry(*palette, color & 0xFFFFFF);
    return paletteValue(*palette, entry);
  }
  // Fixed colours: the nearest of them (palette colours read from the
  // palette first).
  return nearestDeviceValue(resolveColor(dc, color));
}

// Yields one of three forms: hollow, a single value, or an 8 x 8 tile already aligned to surface
// coordinates. Colours are resolved now, so a later change of the DC's colours, palette or origins
// needs a new pattern. A null brush is treated like BS_NULL.
Pattern makePattern(DcObject &dc, const BrushObject *brush, const Surface &surface) {
  Pattern pattern;
  if (!brush || brush->log.lbStyle == BS_NULL) {
    pattern.hollow = true;
    return pattern;
  }
  uint32_t color = colorValue(dc, surface, brush->log.lbColor);
  if (brush->log.lbStyle == BS_SOLID) {
    pattern.value = color;
    return pattern;
  }
  pattern.solid = false;
  // Surface pixel (x, y) shows the brush's pixel ((x - ox) & 7, (y - oy) & 7).
  int ox = (dc.state.brushOrigin.x & 7) + (dc.origin.x & 7), oy = (dc.state.brushOrigin.y & 7) + (dc.origin.y & 7);
  uint32_t text = colorValue(dc, surface, dc.state.textColor);
  uint32_t background = colorValue(dc, surface, dc.state.bkColor);
  // Only hatches have gaps to leave out; a monochrome pattern paints both its colours even in
  // TRANSPARENT mode.
  bool transparent = brush->log.lbStyle == BS_HATCHED && dc.state.bkMode == TRANSPARENT;
  pattern.masked = transparent;
  // Line bits are or-ed in below, so the rows have to start empty.
  std::fill(std::begin(pattern.paints), std::end(pattern.paints), 0);
  for (int y = 0; y < 8; ++y) {
    int py = (y - oy) & 7;
    for (int x = 0; x < 8; ++x) {
      int px = (x - ox) & 7;
      uint32_t value;
      if (brush->log.lbStyle == BS_HATCHED) {
        bool line = (kHatches[brush->log.lbHatch][py] >> px) & 1;
        value = line ? color : background;
        if (line) pattern.paints[y] = static_cast<uint8_t>(pattern.paints[y] | (1 << x));
      } else if (brush->monoPattern) {
        // Set bits take the background colour and clear bits the text colour, the usual GDI rule
        // for monochrome bitmaps.
        value = brush->pattern[py][px] ? background : text;
      } else if (brush->patternIndex) {
        // Device values onto a surface of the same values as they are,
        // onto any other as the display's colours for them.
        uint32_t device = brush->pattern[py][px];
        value = surface.index == brush->patternIndex ? device
                                                     : colorValue(dc, surface, rgbFromPixel(deviceColor(device)));
      } else {
        value = colorValue(dc, surface, rgbFromPixel(brush->pattern[py][px]));
      }
      pattern.tile[y][x] = value;
    }
  }
  return pattern;
}

uint32_t stockBitmap() { return madeStock().bitmap; }

// The extra one is the bitmap kept outside the array: 6 brushes, 3 pens, 7 fonts and a palette
// make 17, and with it 18.
int stockCount() {
  const Stock &s = madeStock();
  return static_cast<int>(std::count_if(std::begin(s.objects), std::end(s.objects), [](uint32_t v) { return v; })) + 1;
}

void objectsReset() {
  fontsReset();
  displayReset();
  stock().made = false;
  makeStock();
  screenReset();
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

HGDIOBJ GetStockObject(int object) {
  Stock &s = madeStock();
  if (object < 0 || object >= kStockCount || !s.objects[object]) return nullptr;
  return handleOfValue<HGDIOBJ>(s.objects[object]);
}

namespace {

// DCs are found by findObject but refused here. The stock test comes before the holder count, so
// deleting a stock object succeeds even while it is held; another object with holders is refused
// and stays alive.
BOOL deleteObject(HGDIOBJ object) {
  HandleKind kind;
  GdiObject *found = findObject(object, &kind);
  if (!found || kind == HandleKind::DC || kind == HandleKind::MemoryDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found->stock) return TRUE;
  if (found->holders > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // `found` must not be used after this, since the table may have held the last reference.
  handleRemove(handleValue(object));
  return TRUE;
}

}  // namespace

// The deletion runs while the arguments are evaluated, so logged receives the finished result.
BOOL DeleteObject(HGDIOBJ object) { return logged("DeleteObject", {logValue(object)}, deleteObject(object)); }

DWORD GetObjectType(HGDIOBJ object) {
  HandleKind kind;
  // The cast relies on HandleKind having the same numbers as the public OBJ_ constants.
  return findObject(object, &kind) ? static_cast<DWORD>(kind) : 0;
}

namespace {

// Builds the complete description first and then copies as much as fits. A null buffer asks for
// the size needed, whatever `size` is, as long as it is not negative.
int getObject(HGDIOBJ object, int size, LPVOID buffer) {
  HandleKind kind;
  GdiObject *found = findObject(object, &kind);
  if (!found) return 0;
  if (size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The description, then at most `size` bytes of it.
  union {
    DIBSECTION dib;
    BITMAP bitmap;
    LOGBRUSH brush;
    LOGPEN pen;
    LOGFONTA font;
    WORD entries;
  } out;
  // Fields not set below, and padding, reach the caller as zeros.
  std::memset(&out, 0, sizeof out);
  int needed;
  switch (kind) {
    case HandleKind::Bitmap: {
      auto *bitmap = static_cast<BitmapObject *>(found);
      const Surface &s = bitmap->surface;
      BITMAP &b = out.dib.dsBm;
      b.bmWidth = s.width;
      b.bmHeight = s.height;
      b.bmPlanes = 1;
      b.bmBitsPixel = static_cast<WORD>(s.depth());
      // Rows are rounded up to whole 16-bit words: 17 monochrome pixels give (17 + 15) / 16 = 2
      // words, or 4 bytes.
      b.bmWidthBytes = ((s.width * s.depth() + 15) / 16) * 2;
      needed = sizeof(BITMAP);
      if (bitmap->dib) {
        b.bmBitsPixel = bitmap->dib->header.biBitCount;
        b.bmWidthBytes = static_cast<LONG>(bitmap->dib->stride);
        b.bmBits = bitmap->dib->bits.get();
        out.dib.dsBmih = bitmap->dib->header;
        if (!bitmap->dib->bottomUp) out.dib.dsBmih.biHeight = -out.dib.dsBmih.biHeight;
        // A buffer too small for a DIBSECTION gets just the BITMAP, which is its first member, so
        // the copy from the start of the union serves both.
        if (!buffer || size >= int(sizeof(DIBSECTION))) needed = sizeof(DIBSECTION);
      }
      break;
    }
    case HandleKind::Brush:
      out.brush = static_cast<BrushObject *>(found)->log;
      needed = sizeof(LOGBRUSH);
      break;
    case HandleKind::Pen: {
      auto *pen = static_cast<PenObject *>(found);
      // An extended pen's description varies in length with its dash entries and has no place in
      // the union, so the size and buffer handling is left to that function.
      if (pen->extended) return describeExtendedPen(*pen, size, buffer);
      out.pen = pen->log;
      needed = sizeof(LOGPEN);
      break;
    }
    case HandleKind::Font:
      out.font = static_cast<FontObject *>(found)->log;
      needed = sizeof(LOGFONTA);
      break;
    case HandleKind::Palette:
      out.entries = static_cast<WORD>(static_cast<PaletteObject *>(found)->entries.size());
      needed = sizeof(WORD);
      break;
    // DCs and regions are valid objects but have no description to give.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  if (!buffer) return needed;
  // `size` was checked to be non-negative, so the count cannot turn into a huge one in memcpy. A
  // size of 0 copies nothing and answers 0.
  int count = std::min(size, needed);
  std::memcpy(buffer, &out, count);
  return count;
}

}  // namespace

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  return logged("GetObjectA", {logValue(object), size}, getObject(object, size, buffer));
}

namespace platform::gdi {

// On failure the last error is set and `brush` may be partly filled, so the caller should drop it.
// Pattern pixels are copied into the brush, which therefore does not depend on the bitmap
// afterwards.
bool brushFromLog(const LOGBRUSH &log, BrushObject &brush) {
  brush.log = log;
  switch (log.lbStyle) {
    case BS_SOLID:
    case BS_NULL:
      return true;
    case BS_HATCHED:
      // Keeps makePattern's index within the six rows of kHatches. The field is unsigned, so a
      // hatch of -1 passed to CreateHatchBrush becomes a huge number and is refused as well.
      if (log.lbHatch <= HS_DIAGCROSS) return true;
      break;
    case BS_PATTERN: {
      BitmapObject *bitmap = findBitmap(reinterpret_cast<HBITMAP>(log.lbHatch));
      // findBitmap has already set the last error.
      if (!bitmap) return false;
      dibPull(*bitmap);
      const Surface &s = bitmap->surface;
      brush.monoPattern = s.mono();
      // A device bitmap of an indexed display keeps its device values, as
      // the display's own brushes do: an index standing for no colour of
      // its own (an exclusive-or of two indices) is drawn as that index.
      brush.patternIndex = s.index;
      // makePattern looks this colour up for patterns too, so whatever the caller left in the
      // field is replaced.
      brush.log.lbColor = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // A bitmap smaller than the tile repeats, a width of 3 giving columns 0 1 2 0 1 2 0 1;
          // of a larger one only the first 8 columns and rows are used.
          int sx = x % s.width, sy = y % s.height;
          brush.pattern[y][x] = s.mono()      ? monoPixel(s.row(sy), sx)
                                : s.indexed() ? s.row32(sy)[sx] & s.keep()
                                              : surfaceColorAt(s, sx, sy);
        }
      return true;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace platform::gdi

namespace {

HBRUSH createBrush(const LOGBRUSH *log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto brush = std::make_shared<BrushObject>();
  if (!brushFromLog(*log, *brush)) return nullptr;
  return addObject<HBRUSH>(HandleKind::Brush, brush);
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH log{BS_SOLID, color, 0};
  // The injected failure is tested first, so an armed call makes no brush, yet its null result is
  // still logged.
  return logged("CreateSolidBrush", {color}, creationFails("CreateSolidBrush") ? nullptr : createBrush(&log));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH log{BS_HATCHED, color, static_cast<UINT_PTR>(hatch)};
  return logged("CreateHatchBrush", {hatch, color}, creationFails("CreateHatchBrush") ? nullptr : createBrush(&log));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  LOGBRUSH log{BS_PATTERN, 0, reinterpret_cast<UINT_PTR>(bitmap)};
  return logged("CreatePatternBrush", {logValue(bitmap)},
                creationFails("CreatePatternBrush") ? nullptr : createBrush(&log));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH *log) {
  // A null description is logged as style -1 and colour 0, so nothing is read through it before
  // createBrush refuses it.
  return logged("CreateBrushIndirect", {log ? static_cast<long long>(log->lbStyle) : -1, log ? log->lbColor : 0},
                creationFails("CreateBrushIndirect") ? nullptr : createBrush(log));
}

namespace platform {

namespace gdi {
// Returned by reference so that callers can both count and reset it.
int &screenWriteCount() {
  static int count = 0;
  return count;
}
}  // namespace gdi

void graphicsReset() {
  // The handle table has to be cleared before the stock objects are made again, or their new
  // handles would go with the old ones.
  handleReset();
  gdi::objectsReset();
  // Comes after the screen's reset, so any write counted during it is dropped too.
  gdi::screenWriteCount() = 0;
  gdi::printerReset();
}

}  // namespace platform
