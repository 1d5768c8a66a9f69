// Logical palettes on the true-colour display.
#include <algorithm>

#include "platform/gdi/objects_int.h"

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
  if (!findDc(dc)) return 0;
  if (!entries) return kSystemEntries;
  if (start >= kSystemEntries) return 0;
  count = std::min(count, kSystemEntries - start);
  for (UINT i = 0; i < count; ++i) {
    UINT index = start + i;
    entries[i] = index < 10 ? kStaticColors[index]
                 : index >= kSystemEntries - 10 ? kStaticColors[index - (kSystemEntries - 20)]
                                                : PALETTEENTRY{0, 0, 0, 0};
  }
  return count;
}
