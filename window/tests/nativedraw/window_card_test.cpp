// The driver card drawn on a window and into an image through the native
// driver: equal pixel for pixel on true colour, the 8-bit palette display,
// the 16 fixed colours and monochrome, and equal to its golden picture.
#include "window/tests/nativedraw/displays.h"
#include "window/tests/nativedraw/window_card_test.h"

namespace windowcard {
namespace {

using nativedrawtest::Display;

class WindowCard : public WindowCardTest, public ::testing::WithParamInterface<Display> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(GetParam().mode));
    WindowCardTest::SetUp();
  }
};

TEST_P(WindowCard, GoldenCardOnAWindowEqualsTheCardInAnImage) {
  vwindow *w = window(kCardWidth, kCardHeight);
  drawOn(w);
  drawCard();
  vdrawUseNullDevice();
  platform::gdi::Picture onScreen = screenPicture(w);
  vimage *im = image(kCardWidth, kCardHeight);
  drawInto(im);
  drawCard();
  vdrawUseNullDevice();
  platform::gdi::Picture inImage = deviceBitmapPicture(im);
  EXPECT_EQ(firstDifference(onScreen, inImage), "") << "window, then image";
  const PlatformDisplayMode mode = GetParam().mode;
  std::string name = std::string("driver_card_") + (mode == PLATFORM_DISPLAY_TRUE_COLOR  ? "true"
                                                    : mode == PLATFORM_DISPLAY_PALETTE_8 ? "palette"
                                                    : mode == PLATFORM_DISPLAY_FIXED_4   ? "fixed4"
                                                                                         : "mono1");
  expectGoldenPicture(name.c_str(), onScreen);
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowCard, ::testing::ValuesIn(nativedrawtest::kDisplays),
                         nativedrawtest::displayName);

}  // namespace
}  // namespace windowcard
