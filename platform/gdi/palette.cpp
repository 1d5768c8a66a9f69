// Logical palettes on the true-colour display.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/testing.h"

using namespace platform;
using namespace platform::gdi;

namespace {

constexpr UINT kMaxEntries = 1024;
constexpr UINT kSystemEntries = 256;

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE *palette) {
  if (creationFails("CreatePalette")) return nullptr;
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
      palette->palNumEntries > kMaxEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<PaletteObject>();
  object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return addObject<HPALETTE>(HandleKind::Palette, object);
}

UINT RealizePalette(HDC dc) {
  findDc(dc);
  return 0;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries) {
  PaletteObject *p = findPalette(palette);
  if (!p) return 0;
  UINT size = static_cast<UINT>(p->entries.size());
  if (!entries) return size;
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy_n(p->entries.begin() + start, count, entries);
  return count;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
  PaletteObject *p = findPalette(palette);
  if (!p || !entries) return 0;
  if (p->stock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT size = static_cast<UINT>(p->entries.size());
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy_n(entries, count, p->entries.begin() + start);
  return count;
}

COLORREF GetNearestColor(HDC dc, COLORREF color) {
  DcObject *d = findDc(dc);
  if (!d) return CLR_INVALID;
  uint32_t pixel = resolveColor(*d, color);
  if (dcSurface(*d).mono()) pixel = pixelIsLight(pixel) ? 0xFFFFFF : 0;
  return rgbFromPixel(pixel);
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  PaletteObject *p = findPalette(palette);
  if (!p) return CLR_INVALID;
  return static_cast<UINT>(nearestEntry(*p, color & 0xFFFFFF));
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY *entries) {
  auto result = [&](UINT n) { return logged("GetSystemPaletteEntries", {logValue(dc), start, count}, n); };
  if (!findDc(dc)) return result(0);
  // The entries the display reports: the system palette (true colour: the
  // static colours around black), the fixed colours, or black and white.
  const Display &shown = display();
  UINT size = displayBits() == 4 ? 16 : displayBits() == 1 ? 2 : kSystemEntries;
  if (!entries) return result(size);
  if (platformFaultHit("GetSystemPaletteEntries")) return result(0);
  if (start >= size) return result(0);
  count = std::min(count, size - start);
  for (UINT i = 0; i < count; ++i) {
    UINT index = start + i;
    PALETTEENTRY &e = entries[i];
    if (size == 2) e = index ? PALETTEENTRY{255, 255, 255, 0} : PALETTEENTRY{0, 0, 0, 0};
    else if (size == 16) e = kStaticColors[index < 8 ? index : index + 4];
    else e = shown.system[index];
    e.peFlags = 0;
    if (shown.lightGreyQuirk && e.peRed == 192 && e.peGreen == 192 && e.peBlue == 192) e.peRed = e.peGreen = e.peBlue = 191;
  }
  return result(count);
}