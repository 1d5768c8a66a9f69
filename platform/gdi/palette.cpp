// Logical palettes, and their realisation in the system palette of the
// palette display.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/testing.h"

using namespace platform;
using namespace platform::gdi;

namespace {

constexpr UINT kMaxEntries = 1024;
constexpr UINT kSystemEntries = 256;
// The entries between the static colours, which palettes realised in the
// foreground take.
constexpr int kFirstFree = 10, kLastFree = 245;

WindowHooks &hooks() {
  static WindowHooks installed;
  return installed;
}

bool sameColor(const PALETTEENTRY &a, const PALETTEENTRY &b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

// A DC realises in the foreground unless its palette was selected forced
// to the background or its window lies outside the active window's owner
// chain. DCs of no window (memory DCs, DCs of the whole screen) realise in
// the foreground.
bool inForeground(const DcObject &dc) {
  if (dc.state.paletteBackground) return false;
  if (dc.window == 0 || dc.window == ~0u) return true;
  return hooks().inActiveChain && hooks().inActiveChain(dc.window);
}

// A system colour as the display reports it (the light-grey quirk).
PALETTEENTRY reported(PALETTEENTRY e) {
  e.peFlags = 0;
  if (display().lightGreyQuirk && e.peRed == 192 && e.peGreen == 192 && e.peBlue == 192)
    e.peRed = e.peGreen = e.peBlue = 191;
  return e;
}

// The system palette's static entry of the same colour (as reported, so a
// palette built from the reported colours collapses onto them), or -1.
int equalStatic(const PALETTEENTRY &e) {
  const PALETTEENTRY *system = display().system;
  for (int i = 0; i < int(kSystemEntries); ++i) {
    if (i == kFirstFree) i = kLastFree + 1;
    if (sameColor(reported(system[i]), e)) return i;
  }
  return -1;
}

// Realises the palette: each entry gets its device value. In the
// foreground PC_EXPLICIT entries take their low word, entries of a static
// colour collapse onto it (unless PC_NOCOLLAPSE), and the others take the
// free entries afresh in ascending order, then the nearest once none is
// left; in the background every entry but an explicit one takes the
// nearest colour of the system palette. Answers how many system entries
// changed.
UINT realize(PaletteObject &palette, bool foreground) {
  Display &shown = display();
  size_t count = palette.entries.size();
  palette.mapping.assign(count, 0);
  if (palette.stock) {
    for (size_t i = 0; i < count; ++i) palette.mapping[i] = static_cast<uint8_t>(paletteValue(palette, i));
    return 0;
  }
  PALETTEENTRY before[kSystemEntries];
  std::copy(std::begin(shown.system), std::end(shown.system), before);
  int next = kFirstFree;
  bool given = false;  // system entries set, the table of device colours not yet
  for (size_t i = 0; i < count; ++i) {
    const PALETTEENTRY &e = palette.entries[i];
    uint32_t value;
    if (e.peFlags & PC_EXPLICIT) {
      value = (uint32_t(e.peRed) | uint32_t(e.peGreen) << 8) & 0xFF;
    } else if (!foreground) {
      value = nearestDeviceValue(pixelOf(e));
    } else if (int same = (e.peFlags & PC_NOCOLLAPSE) ? -1 : equalStatic(e); same >= 0) {
      value = static_cast<uint32_t>(same);
    } else if (next <= kLastFree) {
      shown.system[next] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
      given = true;
      value = static_cast<uint32_t>(next++);
    } else {
      if (given) systemPaletteChanged(), given = false;
      value = nearestDeviceValue(pixelOf(e));
    }
    palette.mapping[i] = static_cast<uint8_t>(value);
  }
  if (given) systemPaletteChanged();
  UINT changed = 0;
  for (int i = kFirstFree; i <= kLastFree; ++i) changed += !sameColor(before[i], shown.system[i]);
  return changed;
}

}  // namespace

namespace platform::gdi {

void setWindowHooks(const WindowHooks &installed) { hooks() = installed; }

}  // namespace platform::gdi

namespace {

HPALETTE createPalette(const LOGPALETTE *palette) {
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

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE *palette) {
  return logged("CreatePalette", {palette ? palette->palNumEntries : 0}, createPalette(palette));
}

UINT RealizePalette(HDC dc) {
  auto result = [&](UINT n) { return logged("RealizePalette", {logValue(dc)}, n); };
  DcObject *d = findDc(dc);
  if (!d) return result(0);
  PaletteObject *palette = static_cast<PaletteObject *>(handleGet(d->state.palette, HandleKind::Palette));
  if (displayBits() != 8 || !palette) return result(0);
  UINT changed = realize(*palette, inForeground(*d));
  // Every top-level window hears of a change (the realiser: the DC's
  // window, if it has one).
  if (changed && hooks().paletteChanged) hooks().paletteChanged(d->window == ~0u ? 0 : d->window);
  return result(changed);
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

namespace {

UINT setPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
  PaletteObject *p = findPalette(palette);
  if (!p || !entries) return 0;
  if (p->stock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT size = static_cast<UINT>(p->entries.size());
  if (start >= size) return 0;
  if (platformFaultHit("SetPaletteEntries")) return 0;
  count = std::min(count, size - start);
  std::copy_n(entries, count, p->entries.begin() + start);
  return count;
}

}  // namespace

// (Entries changed keep the device values of the last realisation until
// the palette is realised again.)
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
  return logged("SetPaletteEntries", {logValue(palette), start, count},
                setPaletteEntries(palette, start, count, entries));
}

COLORREF GetNearestColor(HDC dc, COLORREF color) {
  auto result = [&](COLORREF c) { return logged("GetNearestColor", {logValue(dc), color}, c); };
  DcObject *d = findDc(dc);
  if (!d) return result(CLR_INVALID);
  const Surface &surface = dcSurface(*d);
  uint32_t value = colorValue(*d, surface, color);
  if (surface.mono()) return result(value ? 0xFFFFFF : 0);
  return result(rgbFromPixel(surface.indexed() ? deviceColor(value) : value));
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
    PALETTEENTRY e;
    if (size == 2) e = index ? PALETTEENTRY{255, 255, 255, 0} : PALETTEENTRY{0, 0, 0, 0};
    else if (size == 16) e = kStaticColors[index < 8 ? index : index + 4];
    else e = shown.system[index];
    entries[i] = reported(e);
  }
  return result(count);
}