// Display modes: what the display reports in each.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

// Puts the display into each mode and checks what DCs then report: capabilities, resolution,
// system palette and nearest colours. The display cannot be changed while DCs exist, so a round
// resets, sets the mode, creates its DC and deletes it before the next round. The main test is
// driven by a table of expected values per mode. The others cover refused settings, the return to
// defaults on reset, the light grey quirk and an injected failure.
struct Mode {
  PlatformDisplayMode mode;
  int bits, numColors, sizePalette, reserved;
  bool palette;
  std::vector<COLORREF> system;  // the system palette entries reported (true colour, palette: a sample)
};

// In index order, with light grey at 7 and dark grey at 8. The 256-entry palette holds the first
// eight at 0 to 7 and the last eight at 248 to 255, so red is 9 here and 249 there.
constexpr COLORREF kSixteen[16] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                                   RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
                                   RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
                                   RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// Drops the flags, so entries compare by colour alone.
COLORREF rgbOf(const PALETTEENTRY &e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

TEST(DisplayMode, CapabilitiesAndSystemColoursPerMode) {
  // NUMCOLORS is -1 in true colour, and in palette mode it is 20, the static colours, not the 256
  // entries.
  const Mode modes[] = {
      {PLATFORM_DISPLAY_TRUE_COLOR, 32, -1, 0, 0, false, {}},
      {PLATFORM_DISPLAY_PALETTE_8, 8, 20, 256, 20, true, {}},
      {PLATFORM_DISPLAY_FIXED_4, 4, 16, 0, 0, false, std::vector<COLORREF>(std::begin(kSixteen), std::end(kSixteen))},
      {PLATFORM_DISPLAY_MONO_1, 1, 2, 0, 0, false, {RGB(0, 0, 0), RGB(255, 255, 255)}},
  };
  for (const Mode &m : modes) {
    for (int dpi : {96, 120}) {
      SCOPED_TRACE(testing::Message() << "mode " << m.mode << " at " << dpi);
      platformTestReset();
      ASSERT_TRUE(platformTestSetDisplay(m.mode, dpi));
      EXPECT_EQ(platformTestDisplayMode(), m.mode);
      HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
      EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), m.bits);
      EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
      EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), m.numColors);
      EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), m.sizePalette);
      EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), m.reserved);
      EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, m.palette);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), dpi);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
      // Millimetres, so the same pixels measure less at a higher resolution. The figures fit 800
      // by 600: 800 * 25.4 / 96 is 211.7, and 800 * 25.4 / 120 is 169.3.
      EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), dpi == 96 ? 212 : 169);
      EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), dpi == 96 ? 159 : 127);
      // A memory DC reports the display.
      HDC memory = CreateCompatibleDC(dc);
      EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), m.bits);
      EXPECT_FALSE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR)) << "DCs exist";
      DeleteDC(memory);

      // With no buffer the call answers the number of entries, which sizes the vector. True colour
      // still reports 256 here although its SIZEPALETTE is 0.
      UINT size = GetSystemPaletteEntries(dc, 0, 0, nullptr);
      std::vector<PALETTEENTRY> entries(size);
      ASSERT_EQ(GetSystemPaletteEntries(dc, 0, size, entries.data()), size);
      // An empty list in the table selects the check of the 256-entry palette.
      if (!m.system.empty()) {
        ASSERT_EQ(size, m.system.size());
        for (UINT i = 0; i < size; ++i) EXPECT_EQ(rgbOf(entries[i]), m.system[i]) << "entry " << i;
      } else {
        // The static colours at both ends, black between.
        ASSERT_EQ(size, 256u);
        for (UINT i = 0; i < 8; ++i) {
          EXPECT_EQ(rgbOf(entries[i]), kSixteen[i]);
          EXPECT_EQ(rgbOf(entries[248 + i]), kSixteen[8 + i]);
        }
        // The static colours take ten slots at each end, 0 to 9 and 246 to 255, so 10 and 245 are
        // the first and last black ones between.
        EXPECT_EQ(rgbOf(entries[8]), RGB(192, 220, 192));
        EXPECT_EQ(rgbOf(entries[246]), RGB(255, 251, 240));
        EXPECT_EQ(rgbOf(entries[10]), RGB(0, 0, 0));
        EXPECT_EQ(rgbOf(entries[245]), RGB(0, 0, 0));
      }
      // A part from the middle, and beyond the end.
      PALETTEENTRY last{1, 1, 1, 1};
      // Five are asked for but one is left, so the count is cut to 1 and the single entry is room
      // enough. It is white in every mode, and its preset flags of 1 must be overwritten with 0.
      EXPECT_EQ(GetSystemPaletteEntries(dc, size - 1, 5, &last), 1u);
      EXPECT_EQ(rgbOf(last), RGB(255, 255, 255));
      EXPECT_EQ(last.peFlags, 0);
      EXPECT_EQ(GetSystemPaletteEntries(dc, size, 1, &last), 0u);
      DeleteDC(dc);
    }
  }
}

TEST(DisplayMode, OnlyKnownResolutionsAndModes) {
  // Near misses are refused, not rounded to a resolution that is known.
  for (int dpi : {71, 73, 95, 97, 119, 121})
    EXPECT_FALSE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8, dpi)) << dpi;
  EXPECT_FALSE(platformTestSetDisplay(static_cast<PlatformDisplayMode>(4)));
  EXPECT_EQ(platformTestDisplayMode(), PLATFORM_DISPLAY_TRUE_COLOR);
  // Differs from the defaults in both depth and resolution, so the checks after the reset prove
  // that both are restored.
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_MONO_1, 120));
  platformTestReset();
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32) << "the reset goes back to true colour";
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  DeleteDC(dc);
}

TEST(DisplayMode, LightGreyQuirkAndInjectedFailure) {
  for (PlatformDisplayMode mode : {PLATFORM_DISPLAY_PALETTE_8, PLATFORM_DISPLAY_FIXED_4}) {
    platformTestReset();
    ASSERT_TRUE(platformTestSetDisplay(mode));
    // The quirk alters only what is reported: entry 7 reads 191 in each channel, while matching
    // still finds the real 192.
    platformTestSetLightGreyQuirk(true);
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    PALETTEENTRY grey;
    ASSERT_EQ(GetSystemPaletteEntries(dc, 7, 1, &grey), 1u);
    EXPECT_EQ(rgbOf(grey), RGB(191, 191, 191));
    EXPECT_EQ(GetNearestColor(dc, RGB(191, 191, 191)), RGB(192, 192, 192)) << "drawn as the real grey";
    platformTestFailNext("GetSystemPaletteEntries", 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 1, &grey), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 1, &grey), 1u) << "one failure only";
    DeleteDC(dc);
  }
}

}  // namespace
