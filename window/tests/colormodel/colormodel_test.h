// What the colour model tests share: a fixture that starts the native
// colour layer afresh on the display as the platform sets it up, a brute
// force nearest-colour search to hold the grid against, and small pixmap
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vscribe.h"
#include "window/color/vcolor.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vcolormsw_testing.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vpixmap.h"

namespace colortest {

// The distance of the colour search: 14-bit components.
inline int64_t distance(const vcolorMSWDeviceColor &d, uint16_t red, uint16_t green, uint16_t blue) {
  int64_t r = d.red / 4 - red / 4, g = d.green / 4 - green / 4, b = d.blue / 4 - blue / 4;
  return r * r + g * g + b * b;
}

// The nearest candidate by looking at every one; ties to the earlier entry.
inline uint32_t bruteNearest(const std::vector<vcolorMSWDeviceColor> &colours, uint16_t red, uint16_t green,
                             uint16_t blue) {
  int64_t least = -1;
  uint32_t chosen = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (!(colours[i].flags & vcolorMSWDEVICE_CANDIDATE)) continue;
    int64_t d = distance(colours[i], red, green, blue);
    if (least < 0 || d < least) least = d, chosen = static_cast<uint32_t>(i);
  }
  return chosen;
}


// A colour with the given RGB, RGB deltas and maximum dot dither.
inline vcolor colourOf(uint16_t red, uint16_t green, uint16_t blue, uint16_t delta, uint16_t maxDot) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, red, green, blue);
  vcolorSetRGBDeltas(&colour, delta, delta, delta);
  vcolorSetMaxDotDither(&colour, maxDot);
  return colour;
}

// A pixmap destroyed at the end of the scope, with a raster open on it.
struct Pixels {
  vpixmap *pixmap;
  vpixmapRaster raster;
  Pixels(int width, int height, int depth) : pixmap(vpixmapCreate(width, height, depth)) {
    vpixmapOpenRaster(&raster, pixmap);
  }
  ~Pixels() {
    vpixmapCloseRaster(&raster);
    vinstanceDestroy(&pixmap->object.instance);
  }
  Pixels(const Pixels &) = delete;
  Pixels &operator=(const Pixels &) = delete;
  uint32_t at(int x, int y) { return raster.ops.getAt(&raster, x, y); }
  void set(int x, int y, uint32_t value) { raster.ops.setAt(&raster, x, y, value); }
};

class Test : public testing::Test {
 protected:
  void SetUp() override {
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
  }
  // The display the layer starts on (before anything made a DC).
  static void display(PlatformDisplayMode mode) { ASSERT_TRUE(platformTestSetDisplay(mode)); }
  void TearDown() override {
    _vwindowMSWSetDisplayDepth(0);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    for (const char *name : preferences) vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeLiteral(""));
    platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR);
  }
  // Sets a root preference for this test (an empty value unsets it).
  void setPreference(const char *name, const char *value) {
    vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeLiteral(value));
    preferences.push_back(name);
  }
  std::vector<const char *> preferences;
  static vcolorMSWState &state() { return *_vcolorMSWGetState(); }
  static vcolorMSWState &start() {
    _vcolorMSWStartup();
    return state();
  }
  // Starts the layer on the display as the native layer does: the DIB
  // records told its depth, the toolkit palette in pooled DCs. The tear-down
  // forgets the depth.
  vcolorMSWState &startOn(PlatformDisplayMode mode) {
    display(mode);
    vcolorMSWState &s = start();
    _vwindowMSWSetDisplayDepth(s.depth);
    static const vwindowMSWPaletteHooks road{[] { return _vcolorMSWGetState()->palette; },
                                             [](HDC dc, int always) { _vcolorMSWRealizePalette(dc, always); }};
    vwindowMSWInstallPalette(&road);
    return s;
  }
};

}  // namespace colortest
