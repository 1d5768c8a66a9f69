// Images drawn on the 8-bit palette display: the native driver draws into
// the image's device bitmap, which holds palette indices, so raster
// operations work on device values as they do on the screen.
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

class PaletteDisplayTest : public DriverTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
    DriverTest::SetUp();
  }
  // The toolkit palette's entry nearest a colour, and an entry's colour:
  // realised, the toolkit palette's indices are the device values.
  static UINT indexOf(COLORREF colour) { return GetNearestPaletteIndex(_vcolorMSWGetState()->palette, colour); }
  static uint32_t colourAt(UINT index) {
    PALETTEENTRY entry{};
    GetPaletteEntries(_vcolorMSWGetState()->palette, index, 1, &entry);
    return uint32_t(entry.peRed) << 16 | uint32_t(entry.peGreen) << 8 | entry.peBlue;
  }
};

TEST_F(PaletteDisplayTest, ImagesHoldDeviceValuesWhileDrawn) {
  vimage *im = image(4, 1, 32);
  drawInto(im);
  setColour(255, 0, 0);
  fillRect(0, 0, 4, 1);
  setColour(255, 255, 255);
  ops()->setTransferMode(vdrawMODE_XOR);
  fillRect(0, 0, 2, 1);
  ops()->setTransferMode(vdrawMODE_COPY);
  setColour(0, 0, 255);
  fillRect(3, 0, 1, 1);
  vring *member = vringFind(im->pixmap.representations, &_vimageMSWDdbKind.ring);
  ASSERT_NE(member, nullptr);
  BITMAP bitmap{};
  ASSERT_GT(GetObjectA(_vimageMSWBitmap(member), sizeof bitmap, &bitmap), 0);
  EXPECT_EQ(bitmap.bmBitsPixel, 8) << "the image's device bitmap holds palette indices";
  vdrawUseNullDevice();
  UINT red = indexOf(RGB(255, 0, 0)), white = indexOf(RGB(255, 255, 255)), blue = indexOf(RGB(0, 0, 255));
  // Exclusive or of the device values, not of the colours (which would be
  // cyan).
  uint32_t mixed = colourAt(red ^ white);
  ASSERT_NE(mixed, 0x00FFFFu);
  EXPECT_EQ(values(im), (std::vector<uint32_t>{mixed, mixed, colourAt(red), colourAt(blue)}));
}

}  // namespace
}  // namespace drivertest
