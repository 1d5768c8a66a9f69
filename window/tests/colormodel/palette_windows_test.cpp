// The toolkit palette among windows on a palette display: a foreign window
// realising a palette of its own makes toolkit windows repaint, and
// activating a toolkit window realises the toolkit palette again.
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "runtime/vevent.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"
#include "window/gdi/vcolormsw.h"
#include "window/raster/vimage.h"
#include "window/tests/native/native_test.h"

namespace {

// Counts draws of one toolkit window while two windows take turns owning the hardware palette,
// then checks the images made for palette and true-colour displays. The fixture switches the
// display to 8 bits, and countDraw bumps a counter that lives as long as the process, so SetUp
// zeroes it. Each palette step activates a window and pumps events before the toolkit's own flag
// is compared with the system palette read back from the screen.
int &drawCount() {
  static int count = 0;
  return count;
}
void countDraw(vwindow *) { ++drawCount(); }
vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "paletteCounting", vclassSlot(vwindowSLOT_DRAW, countDraw));
}
void nullTarget(vwindow *window, int flags) {
  vdrawSetDevice(flags, window, nullptr, &vdrawDefaultOps, &vdrawNullDriver);
}

LRESULT CALLBACK foreignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class PaletteWindows : public nativetest::NativeTest {
 protected:
  // The display is switched before the base set-up runs, so that set-up already meets a palette
  // display. A failed switch returns here and the base set-up is skipped.
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
    NativeTest::SetUp();
    vwindowInstallDrawing(nullTarget);
    drawCount() = 0;
  }
  vwindow *shown() {
    vwindow *window = reinterpret_cast<vwindow *>(vinstanceCreate(countingClass()));
    made.push_back(window);
    vwindowSetStyle(window, vwindowSTYLE_DEFAULT);
    vrect rect = nativetest::R(50, 50, 120, 80);
    vwindowSetRect(window, &rect);
    vwindowOpen(window);
    // Handles the events of opening now, so the first paint isn't left for the caller's counts.
    veventProcessPending(0, 0);
    return window;
  }
  // A plain platform window with a palette of 236 colours of its own.
  HWND foreign() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = foreignProc;
    wc.lpszClassName = "foreignPalette";
    RegisterClassA(&wc);
    // At 300, 300 it lies clear of the toolkit window near 50, 50, so showing it uncovers nothing
    // there that would need a repaint.
    HWND hwnd = CreateWindowExA(0, "foreignPalette", "foreign", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
    // LOGPALETTE already holds one entry, so 235 more make 236.
    std::vector<unsigned char> bytes(sizeof(LOGPALETTE) + 235 * sizeof(PALETTEENTRY));
    auto *logical = reinterpret_cast<LOGPALETTE *>(bytes.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 236;
    // Red runs from 3 to 238 and green from 250 down to 15, so no cast wraps. PC_NOCOLLAPSE asks
    // for unused system entries instead of matches with colours already there, which pushes the
    // toolkit's colours out.
    for (int i = 0; i < 236; ++i)
      logical->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i + 3), static_cast<BYTE>(250 - i), 77, PC_NOCOLLAPSE};
    foreignPalette = CreatePalette(logical);
    return hwnd;
  }
  static std::vector<PALETTEENTRY> systemPalette() {
    std::vector<PALETTEENTRY> entries(256);
    HDC dc = GetDC(nullptr);
    GetSystemPaletteEntries(dc, 0, 256, entries.data());
    ReleaseDC(nullptr, dc);
    return entries;
  }
  void TearDown() override {
    NativeTest::TearDown();
    if (foreignPalette) DeleteObject(foreignPalette);
  }
  HPALETTE foreignPalette = nullptr;
};

TEST_F(PaletteWindows, AForeignPaletteRepaintsToolkitWindowsAndActivationRealisesTheToolkitPaletteAgain) {
  vwindow *window = shown();
  HWND hwnd = nativetest::hwndOf(window);
  const vcolorMSWState &s = *_vcolorMSWGetState();
  ASSERT_NE(s.palette, nullptr);
  // Holds s by reference, so each call compares the current logical palette with a fresh reading
  // of the system one.
  auto cubeShown = [&] {
    std::vector<PALETTEENTRY> system = systemPalette();
    // 10 to 134 are the 125 entries of the 5 x 5 x 5 cube; the entries below 10 are left out.
    for (int i = 10; i < 135; ++i)
      if (system[i].peRed != s.logical->palPalEntry[i].peRed || system[i].peGreen != s.logical->palPalEntry[i].peGreen ||
          system[i].peBlue != s.logical->palPalEntry[i].peBlue)
        return false;
    return true;
  };
  // Activation (WM_QUERYNEWPALETTE) keeps the toolkit palette realised.
  SetActiveWindow(hwnd);
  veventProcessPending(0, 0);
  EXPECT_TRUE(_vcolorMSWKeepRealized());
  EXPECT_TRUE(cubeShown());
  // A foreign window realises its own palette in the foreground.
  HWND other = foreign();
  SetActiveWindow(other);
  // Zeroed after the activation, so only draws from the realisation onwards count.
  drawCount() = 0;
  HDC dc = GetDC(other);
  // FALSE lets the palette be realised as a foreground one, since its window is active.
  HPALETTE previous = SelectPalette(dc, foreignPalette, FALSE);
  EXPECT_GT(RealizePalette(dc), 0u);
  // Deselects the foreign palette so that TearDown can delete it; the system entries it took stay
  // changed.
  SelectPalette(dc, previous, FALSE);
  ReleaseDC(other, dc);
  veventProcessPending(0, 0);
  EXPECT_FALSE(_vcolorMSWKeepRealized()) << "WM_PALETTECHANGED from a foreign window";
  EXPECT_FALSE(cubeShown());
  EXPECT_GE(drawCount(), 1) << "the toolkit window repainted in the foreign palette";
  // Activating the toolkit window again realises the toolkit palette.
  SetActiveWindow(hwnd);
  veventProcessPending(0, 0);
  EXPECT_TRUE(_vcolorMSWKeepRealized());
  EXPECT_TRUE(cubeShown());
  DestroyWindow(other);
}

// Screen-compatible images take the display's depth class and, on indexed
// displays, the device colours as their palette.
TEST_F(PaletteWindows, CompatibleImagesFollowTheDisplay) {
  vimage *image = vwindowCreateCompatibleImage(7, 3);
  vinstanceGuard hold(&image->pixmap.object.instance);
  EXPECT_EQ(image->pixmap.depth, 8);
  EXPECT_EQ(image->pixmap.width, 7);
  // The pad is in bits: 7 pixels of 8 bits are 56, so a row takes 64.
  EXPECT_EQ(vpixmapGetRowPad(&image->pixmap), 32);
  EXPECT_EQ(image->pixmap.flags & (vpixmapMSB_FIRST | vpixmapBOTTOM_UP), 0);
  ASSERT_NE(image->palette, nullptr);
  ASSERT_EQ(image->palette->count, 256);
  const vcolorMSWState &s = *_vcolorMSWGetState();
  EXPECT_EQ(vcolorGetRed(&image->palette->colors[20]), s.device[20].red);
  EXPECT_NE(image->palette, s.deviceColors) << "a copy of its own";
}

// Sets no display of its own, so it runs on the one the base fixture provides.
class TrueColourWindows : public nativetest::NativeTest {};

TEST_F(TrueColourWindows, CompatibleImagesAreDirectColourWithoutAPalette) {
  vimage *image = vwindowCreateCompatibleImage(2, 2);
  vinstanceGuard hold(&image->pixmap.object.instance);
  EXPECT_EQ(image->pixmap.depth, 24);
  EXPECT_TRUE(image->imageFlags & vimageNO_PALETTE);
  EXPECT_EQ(image->palette, nullptr);
  EXPECT_EQ(vpixmapGetRowPad(&image->pixmap), 32);
}

}  // namespace
