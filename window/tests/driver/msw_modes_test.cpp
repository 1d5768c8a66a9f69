// Transfer modes: how each mixes the drawing colour with the destination,
// on colour images and on masks, and the golden picture of all eighteen.
#include <functional>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

// The sixteen Boolean mixes of source S and destination D, in mode order.
const std::function<uint32_t(uint32_t, uint32_t)> kMixes[16] = {
    [](uint32_t, uint32_t) { return 0u; },
    [](uint32_t s, uint32_t d) { return s & d; },
    [](uint32_t s, uint32_t d) { return s & ~d; },
    [](uint32_t s, uint32_t) { return s; },
    [](uint32_t s, uint32_t d) { return ~s & d; },
    [](uint32_t, uint32_t d) { return d; },
    [](uint32_t s, uint32_t d) { return s ^ d; },
    [](uint32_t s, uint32_t d) { return s | d; },
    [](uint32_t s, uint32_t d) { return ~(s | d); },
    [](uint32_t s, uint32_t d) { return ~(s ^ d); },
    [](uint32_t, uint32_t d) { return ~d; },
    [](uint32_t s, uint32_t d) { return s | ~d; },
    [](uint32_t s, uint32_t) { return ~s; },
    [](uint32_t s, uint32_t d) { return ~s | d; },
    [](uint32_t s, uint32_t d) { return ~(s & d); },
    [](uint32_t, uint32_t) { return ~0u; },
};

vcolorShared *hilite = nullptr;

TEST_F(DriverTest, EachTransferModeMixesTheColourWithTheDestination) {
  const uint32_t destination = 0x3366CC, source = 0x5AA50F, background = 0x0F0F0F, highlight = 0x00FF00;
  hilite = colour(0x00, 0xFF, 0x00);
  vdrawMSWSetHilite([] { return hilite; });
  vimage *im = image(18, 1, 32);
  vpixmapFill(&im->pixmap, destination);
  drawInto(im);
  setColour(0x5A, 0xA5, 0x0F);
  vcolorShared *b = colour(0x0F, 0x0F, 0x0F);
  vdrawSetBackground(b);
  vcolorRelease(b);
  for (int mode = 0; mode <= vdrawMODE_LAST; ++mode) {
    ops()->setTransferMode(mode);
    fillRect(mode, 0, 1, 1);
  }
  vdrawMSWSetHilite(nullptr);
  vcolorRelease(hilite);
  std::vector<uint32_t> got = values(im);
  for (int mode = 0; mode < 16; ++mode)
    EXPECT_EQ(got[mode], kMixes[mode](source, destination) & 0xFFFFFF) << "mode " << mode;
  EXPECT_EQ(got[16], destination ^ source ^ highlight) << "mode 16: the highlight background";
  EXPECT_EQ(got[17], destination ^ source ^ background) << "mode 17: the state's background";
}

TEST_F(DriverTest, OnAMaskEveryColourIsTheSetBit) {
  // Pairs of bits 0 1, each pair mixed by one mode.
  vimage *mask = image(32, 1, 1);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &mask->pixmap);
  for (int x = 1; x < 32; x += 2) raster.ops.setAt(&raster, x, 0, 1);
  vpixmapCloseRaster(&raster);
  drawInto(mask, vdrawTargetMASK);
  setColour(0x40, 0x00, 0x00);  // a dark colour: still the set bit
  for (int mode = 0; mode < 16; ++mode) {
    ops()->setTransferMode(mode);
    fillRect(2 * mode, 0, 2, 1);
  }
  vdrawUseNullDevice();
  std::vector<uint32_t> got = values(mask);
  for (int mode = 0; mode < 16; ++mode)
    for (uint32_t d = 0; d < 2; ++d)
      EXPECT_EQ(got[size_t(2 * mode) + d], kMixes[mode](1, d) & 1) << "mode " << mode << " over " << d;
}

TEST_F(DriverTest, GoldenTransferModes) {
  // Four bands of colour; each mode's column paints one colour across them.
  vimage *im = image(18 * 8, 32, 24);
  drawInto(im);
  const uint8_t bands[4][3] = {{0, 0, 0}, {255, 255, 255}, {0x33, 0x66, 0xCC}, {0xCC, 0x99, 0x33}};
  for (int i = 0; i < 4; ++i) {
    setColour(bands[i][0], bands[i][1], bands[i][2]);
    fillRect(0, 24 - 8 * i, 18 * 8, 8);
  }
  setColour(0x5A, 0xA5, 0x0F);
  for (int mode = 0; mode <= vdrawMODE_LAST; ++mode) {
    ops()->setTransferMode(mode);
    fillRect(8 * mode + 1, 3, 6, 26);
  }
  expectGoldenImage("driver_transfer_modes", im);
}

}  // namespace
}  // namespace drivertest
