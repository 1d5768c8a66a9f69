// The display's mode, its device colours, and the graphics call log.
#include <algorithm>

#include "platform/gdi/objects_int.h"

namespace platform::gdi {
namespace {

struct CallLog {
  bool on = false;
  std::vector<PlatformTestGdiCall> calls;
};

// The log is allocated once and not freed, so it stays usable while other statics are destroyed at
// exit.
CallLog &callLog() {
  static CallLog *log = new CallLog;
  return *log;
}

// The colours of the device values, kept in step with the mode and the
// system palette.
uint32_t colorTable[256];

}  // namespace

Display &display() {
  static Display *state = nullptr;
  if (!state) {
    // The pointer is set before displayReset() runs, because that function calls display() again;
    // otherwise the call would recurse without end.
    state = new Display;
    displayReset();
  }
  return *state;
}

int displayBits() {
  switch (display().mode) {
    case PLATFORM_DISPLAY_PALETTE_8: return 8;
    case PLATFORM_DISPLAY_FIXED_4: return 4;
    case PLATFORM_DISPLAY_MONO_1: return 1;
    default: return 32;
  }
}

// Zero for 1 and 32 bits means there are no device values to search, so nearestDeviceValue() then
// returns 0.
int deviceColorCount() {
  switch (displayBits()) {
    case 8: return 256;
    case 4: return 16;
    default: return 0;
  }
}

uint32_t deviceColor(uint32_t value) {
  // Called for its side effect: the first use fills colorTable through displayReset().
  display();
  return colorTable[value & 0xFF];
}

const uint32_t *deviceColors() {
  display();
  return colorTable;
}

void systemPaletteChanged() {
  const Display &d = display();
  for (int i = 0; i < 256; ++i) {
    // The 16 fixed colours skip entries 8 to 11 of the static colours: value 7 takes entry 7,
    // value 8 entry 12 and value 15 entry 19.
    if (d.mode == PLATFORM_DISPLAY_FIXED_4) colorTable[i] = i < 16 ? pixelOf(kStaticColors[i < 8 ? i : i + 4]) : 0;
    else colorTable[i] = pixelOf(d.system[i]);
  }
}

uint32_t nearestDeviceValue(uint32_t pixel) {
  int count = deviceColorCount();
  int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  uint32_t best = 0;
  int bestDistance = INT32_MAX;
  // An exact match ends the search early. The strict comparison below gives ties to the lowest
  // value.
  for (int i = 0; i < count && bestDistance; ++i) {
    uint32_t c = colorTable[i];
    int dr = int((c >> 16) & 0xFF) - r, dg = int((c >> 8) & 0xFF) - g, db = int(c & 0xFF) - b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

uint32_t surfaceColorAt(const Surface &surface, int x, int y) {
  if (surface.mono()) return monoPixel(surface.row(y), x) ? 0xFFFFFF : 0;
  uint32_t value = surface.row32(y)[x];
  return surface.indexed() ? deviceColor(value & surface.keep()) : value & 0xFFFFFF;
}

void displayReset() {
  Display &d = display();
  d.mode = PLATFORM_DISPLAY_TRUE_COLOR;
  d.dpi = 96;
  d.lightGreyQuirk = false;
  // The static colours fill both ends of the palette: 0 to 9 take entries 0 to 9, and 246 to 255
  // take entries 10 to 19.
  for (int i = 0; i < 256; ++i)
    d.system[i] = i < 10 ? kStaticColors[i] : i >= 246 ? kStaticColors[i - 236] : PALETTEENTRY{0, 0, 0, 0};
  callLog().on = false;
  callLog().calls.clear();
  systemPaletteChanged();
}

bool gdiLogging() { return callLog().on; }

// Appends even when logging is off; callers test gdiLogging() first to avoid it.
void gdiLog(const char *name, std::initializer_list<long long> arguments, long long result) {
  callLog().calls.push_back(PlatformTestGdiCall{name, std::vector<long long>(arguments), result});
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

bool platformTestSetDisplay(PlatformDisplayMode mode, int dpi) {
  // The range test relies on the true colour mode being the lowest enum value and mono the
  // highest. Refusals leave the display untouched.
  if ((dpi != 72 && dpi != 96 && dpi != 120) || mode < PLATFORM_DISPLAY_TRUE_COLOR || mode > PLATFORM_DISPLAY_MONO_1) return false;
  // DCs and bitmaps made for the old display would not fit the new one.
  if (handleCount(HandleKind::DC) + handleCount(HandleKind::MemoryDC) > 0 || handleCount(HandleKind::Bitmap) > 1)
    return false;
  Display &d = display();
  d.mode = mode;
  d.dpi = dpi;
  // Must follow the mode change, since the table is built from d.mode.
  systemPaletteChanged();
  screenReset();
  return true;
}

PlatformDisplayMode platformTestDisplayMode(void) { return display().mode; }

void platformTestSetLightGreyQuirk(bool on) { display().lightGreyQuirk = on; }

// Switching either way discards recorded calls, so take them before turning logging off.
void platformTestLogGdiCalls(bool on) {
  callLog().on = on;
  callLog().calls.clear();
}

std::vector<PlatformTestGdiCall> platformTestTakeGdiCalls(void) {
  std::vector<PlatformTestGdiCall> taken;
  // The swap empties the log but leaves logging on or off as it was.
  taken.swap(callLog().calls);
  return taken;
}
