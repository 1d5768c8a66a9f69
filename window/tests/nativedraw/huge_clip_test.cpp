// Clips to paths far larger than the target, drawn through the native
// driver: the clip's mask covers only the target, and the pixels on the
// target are those the path itself fills.
#include <functional>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

class HugeClipTest : public DriverTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;

  // A wedge between two lines crossing the target, its far corners
  // thousands of units beyond it: bounds of about 16000 x 20000 units.
  static void wedge() {
    path()->newPath();
    path()->moveToFloat(-16000, -3990);
    path()->lineToFloat(33.85, 18.46);
    path()->lineToFloat(-5293, 16000);
    path()->closePath();
  }
  // A circle of radius 16000 whose edge crosses the target's top rows:
  // bounds of 32000 x 32000 units.
  static void hugeCircle() {
    path()->newPath();
    path()->arc(32, 40 - 16000, 16000, 0, 360, 1);
  }
  // A 32-bit target cleared to black that takes the device clip, both
  // clips its bounds.
  vimage *target() {
    vimage *im = image(kWidth, kHeight, 32);
    drawInto(im, vdrawTargetDEVICE_CLIP);
    ops()->initClip();
    ops()->initDeviceClip();
    setColour(0, 0, 0);
    fillRect(0, 0, kWidth, kHeight);
    setColour(0xF0, 0xD0, 0x40);
    return im;
  }
};

TEST_F(HugeClipTest, AClipToAPathBeyondTheTargetIsAMaskOfTheTargetWithThePathsPixels) {
  struct Row {
    const char *what;
    void (*path)();
    void (*clip)();
    vdrawPath *(*clipPath)();
    vrect maskBounds;  // the path's bounds on the target, rows from the top
  };
  auto clip = [] { path()->clip(vdrawFILL_WINDING); };
  auto deviceClip = [] { path()->deviceClip(vdrawFILL_WINDING); };
  auto stateClip = []() -> vdrawPath * { return vdrawCurrentState->clip; };
  auto engineDeviceClip = []() -> vdrawPath * { return _vdrawEngine.deviceClip; };
  const Row rows[] = {
      {"wedge, device clip", wedge, deviceClip, engineDeviceClip, R(0, 0, 34, kHeight)},
      {"circle, device clip", hugeCircle, deviceClip, engineDeviceClip, R(0, 8, kWidth, 40)},
      {"wedge, clip", wedge, clip, stateClip, R(0, 0, 34, kHeight)},
      {"circle, clip", hugeCircle, clip, stateClip, R(0, 8, kWidth, 40)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // What the path fills by itself, without a mask.
    vimage *filled = target();
    row.path();
    path()->fill(vdrawFILL_WINDING);
    std::vector<uint32_t> expected = values(filled);
    vdrawUseNullDevice();

    vimage *clipped = target();
    row.path();
    row.clip();
    const vdrawPath *mask = row.clipPath();
    ASSERT_EQ(vdrawPathKind(mask), vdrawPathMASK);
    EXPECT_EQ(text(mask->bounds), text(row.maskBounds)) << "the mask ends at the target";
    const vimage *bits = vdrawPathMaskImage(mask);
    EXPECT_EQ(bits->pixmap.width, row.maskBounds.width);
    EXPECT_EQ(bits->pixmap.height, row.maskBounds.height);
    fillRect(0, 0, kWidth, kHeight);
    EXPECT_EQ(values(clipped), expected);
    EXPECT_NE(inkBox(clipped).width, 0) << "the path reaches the target";
    EXPECT_NE(value(clipped, 0, 0), value(clipped, kWidth - 1, kHeight - 1)) << "and does not cover it";
    vdrawUseNullDevice();
  }
}

// Paths whose bounds begin at the target's right edge or one pixel before
// it, reaching thousands of units beyond: beside the target nothing is
// left (no mask at all); over its last column a mask one pixel wide lets
// that column through and nothing else.
TEST_F(HugeClipTest, APathAtTheTargetsRightEdgeClipsToTheColumnsItCovers) {
  struct Row {
    const char *what;
    int left;  // where the path's bounds begin
  };
  const Row rows[] = {
      {"beside the target", kWidth},
      {"over the last column", kWidth - 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vimage *im = target();
    path()->newPath();
    path()->moveToFloat(row.left, -9000);
    path()->lineToFloat(kWidth + 9000, 0);
    path()->lineToFloat(row.left, 9000);
    path()->closePath();
    path()->deviceClip(vdrawFILL_WINDING);
    const vdrawPath *clip = _vdrawEngine.deviceClip;
    if (row.left >= kWidth) {
      EXPECT_EQ(vdrawPathKind(clip), vdrawPathRECTS);
      EXPECT_TRUE(clip->bounds.width < 1 || clip->bounds.height < 1);
      fillRect(0, 0, kWidth, kHeight);
      EXPECT_EQ(inkBox(im).width, 0);
    } else {
      ASSERT_EQ(vdrawPathKind(clip), vdrawPathMASK);
      EXPECT_EQ(text(clip->bounds), text(R(kWidth - 1, 0, 1, kHeight)));
      const vimage *bits = vdrawPathMaskImage(clip);
      EXPECT_EQ(bits->pixmap.width, 1);
      EXPECT_EQ(bits->pixmap.height, kHeight);
      fillRect(0, 0, kWidth, kHeight);
      EXPECT_EQ(text(inkBox(im)), text(R(kWidth - 1, 0, 1, kHeight))) << "ink in the last column only";
      for (int y = 0; y < kHeight; ++y) EXPECT_NE(value(im, kWidth - 1, y), 0u) << "row " << y;
    }
    vdrawUseNullDevice();
  }
}

}  // namespace
}  // namespace drivertest
