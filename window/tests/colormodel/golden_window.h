// What the golden pictures per display mode share: the four display modes
// with their picture names, and a white window to paint into whose DC has
// the toolkit palette realised, as the native layer's palette road does.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/gdi/gdi_testing.h"
#include "platform/window.h"
#include "window/gdi/vcolormsw.h"

namespace colortest {

struct DisplayMode {
  PlatformDisplayMode mode;
  const char *name;  // in the picture's name
};

inline void PrintTo(const DisplayMode &display, std::ostream *out) { *out << display.name; }

inline auto goldenDisplays() {
  return testing::Values(DisplayMode{PLATFORM_DISPLAY_TRUE_COLOR, "truecolour"},
                         DisplayMode{PLATFORM_DISPLAY_PALETTE_8, "palette8"},
                         DisplayMode{PLATFORM_DISPLAY_FIXED_4, "fixed4"}, DisplayMode{PLATFORM_DISPLAY_MONO_1, "mono1"});
}
inline std::string displayName(const testing::TestParamInfo<DisplayMode> &info) { return info.param.name; }

// A visible popup of that size at (20, 20), painted white; its DC holds the
// toolkit palette when the display has one. Start the colour layer first.
struct GoldenWindow {
  HWND window = nullptr;
  HDC dc = nullptr;
  RECT all;
  GoldenWindow(int width, int height) : all{0, 0, width, height} {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kClass;
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, kClass, "", WS_POPUP | WS_VISIBLE, 20, 20, width, height, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(window, nullptr);
    if (!window) return;
    dc = GetDC(window);
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    if (HPALETTE palette = _vcolorMSWGetState()->palette) {
      SelectPalette(dc, palette, FALSE);
      _vcolorMSWRealizePalette(dc, 1);
    }
  }
  ~GoldenWindow() {
    if (window) {
      ReleaseDC(window, dc);
      DestroyWindow(window);
    }
    UnregisterClassA(kClass, nullptr);
  }
  GoldenWindow(const GoldenWindow &) = delete;
  GoldenWindow &operator=(const GoldenWindow &) = delete;
  static constexpr const char *kClass = "colourGolden";
};

}  // namespace colortest
