// The display's mode, its device colours, and the graphics call log.
#include <algorithm>

#include "platform/gdi/objects_int.h"

namespace platform::gdi {
namespace {

struct CallLog {
  bool on = false;
  std::vector<PlatformTestGdiCall> calls;
};

CallLog &callLog() {
  static CallLog *log = new CallLog;
  return *log;
}

uint32_t pixelOf(const PALETTEENTRY &e) { return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue; }

}  // namespace

Display &display() {
  static Display *state = nullptr;
  if (!state) {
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

int deviceColorCount() {
  switch (displayBits()) {
    case 8: return 256;
    case 4: return 16;
    default: return 0;
  }
}

uint32_t deviceColor(uint32_t value) {
  if (displayBits() == 4) {
    value &= 15;
    return pixelOf(kStaticColors[value < 8 ? value : value + 4]);
  }
  return pixelOf(display().system[value & 0xFF]);
}

void displayReset() {
  Display &d = display();
  d.mode = PLATFORM_DISPLAY_TRUE_COLOR;
  d.dpi = 96;
  d.lightGreyQuirk = false;
  for (int i = 0; i < 256; ++i)
    d.system[i] = i < 10 ? kStaticColors[i] : i >= 246 ? kStaticColors[i - 236] : PALETTEENTRY{0, 0, 0, 0};
  callLog().on = false;
  callLog().calls.clear();
}

bool gdiLogging() { return callLog().on; }

void gdiLog(const char *name, std::initializer_list<long long> arguments, long long result) {
  callLog().calls.push_back(PlatformTestGdiCall{name, std::vector<long long>(arguments), result});
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

bool platformTestSetDisplay(PlatformDisplayMode mode, int dpi) {
  if ((dpi != 96 && dpi != 120) || mode < PLATFORM_DISPLAY_TRUE_COLOR || mode > PLATFORM_DISPLAY_MONO_1) return false;
  // DCs and bitmaps made for the old display would not fit the new one.
  if (handleCount(HandleKind::DC) + handleCount(HandleKind::MemoryDC) > 0 || handleCount(HandleKind::Bitmap) > 1)
    return false;
  Display &d = display();
  d.mode = mode;
  d.dpi = dpi;
  screenReset();
  return true;
}

PlatformDisplayMode platformTestDisplayMode(void) { return display().mode; }

void platformTestSetLightGreyQuirk(bool on) { display().lightGreyQuirk = on; }

void platformTestLogGdiCalls(bool on) {
  callLog().on = on;
  callLog().calls.clear();
}

std::vector<PlatformTestGdiCall> platformTestTakeGdiCalls(void) {
  std::vector<PlatformTestGdiCall> taken;
  taken.swap(callLog().calls);
  return taken;
}
