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

// A palette picture whose colours lie away from the cube (the red top row
// is dithered) drawn plain, mirrored, turned half round, moved partly off
// the target and through a clip mask: every road shows the device values
// the image's device bitmap holds, moved as the matrix says, never the
// colours the platform's nearest palette entry would pick (which may be an
// unused entry showing black); where the moved picture does not reach, the
// target keeps its ground.
TEST_F(PaletteDisplayTest, APictureShowsTheSameDeviceValuesOnEveryRoad) {
  constexpr int kW = 12, kH = 10;
  vimage *pic = image(kW, kH, 8, {0xFFFFFF, 0x000000, 0xD02020, 0x80C0F0});
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &pic->pixmap);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) raster.ops.setAt(&raster, x, y, y == kH - 1 ? 2u : x < 3 && y < 3 ? 1u : (x + y) % 2 ? 0u : 3u);
  vpixmapCloseRaster(&raster);
  vimage *all = bits({"############", "############", "############", "############", "############",
                      "############", "############", "############", "############", "############"});
  // The picture plain, as the blit copies its device bitmap.
  vimage *plain = canvas(kW, kH, 32, 0x40, 0x40, 0x40);
  drawImage(pic, imageMatrix(pic, 0, 0));
  vdrawUseNullDevice();
  const std::vector<uint32_t> shown = values(plain);
  const uint32_t red = shown[0];
  ASSERT_NE(red, 0u) << "the red row shows red on the blit road";
  // The target's ground as the grey fill leaves it.
  vimage *blank = canvas(kW, kH, 32, 0x40, 0x40, 0x40);
  vdrawUseNullDevice();
  const uint32_t ground = values(blank)[0];
  ASSERT_EQ(values(blank), std::vector<uint32_t>(shown.size(), ground));
  struct Case {
    const char *name;
    double x, y, sx, sy, degrees;
    bool flipX, flipY, clipMask;
    int shiftX = 0, shiftY = 0;  // where the unturned picture's top-left lands
  };
  const Case cases[] = {
      {"plain through a clip mask", 0, 0, 1, 1, 0, false, false, true},
      {"mirrored", kW, 0, -1, 1, 0, true, false, false},
      {"mirrored through a clip mask", kW, 0, -1, 1, 0, true, false, true},
      {"turned half round", kW, kH, 1, 1, 180, true, true, false},
      {"turned half round through a clip mask", kW, kH, 1, 1, 180, true, true, true},
      // Only part of the picture shows: its left columns or top rows are
      // cut, so the copied part does not start at the picture's origin.
      {"moved left and down", -3, 2, 1, 1, 0, false, false, false, -3, 2},
      {"moved left and down through a clip mask", -3, 2, 1, 1, 0, false, false, true, -3, 2},
      {"moved right and up through a clip mask", 3, -2, 1, 1, 0, false, false, true, 3, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vimage *im = canvas(kW, kH, 32, 0x40, 0x40, 0x40);
    if (c.clipMask) driver()->setClipMask(_vdrawEngine.driverData, all, 0, 0);
    drawImage(pic, imageMatrix(pic, c.x, c.y, c.sx, c.sy, c.degrees));
    vdrawUseNullDevice();
    std::vector<uint32_t> expected(shown.size(), ground);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        int fromX = x - c.shiftX, fromY = y - c.shiftY;
        if (fromX < 0 || fromX >= kW || fromY < 0 || fromY >= kH) continue;
        expected[size_t(y * kW + x)] =
            shown[size_t((c.flipY ? kH - 1 - fromY : fromY) * kW + (c.flipX ? kW - 1 - fromX : fromX))];
      }
    EXPECT_EQ(values(im), expected);
  }
  // An image drawn into itself turned half round reads its own device
  // bitmap, drawn in this call's target.
  vimage *self = canvas(kW, kH, 32, 0x40, 0x40, 0x40);
  drawImage(pic, imageMatrix(pic, 0, 0));
  drawImage(self, imageMatrix(self, kW, kH, 1, 1, 180));
  vdrawUseNullDevice();
  std::vector<uint32_t> turned(shown.rbegin(), shown.rend());
  EXPECT_EQ(values(self), turned);
}

}  // namespace
}  // namespace drivertest
