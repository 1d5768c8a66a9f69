// The driver card drawn on a window and into an image through the native
// driver: equal pixel for pixel on true colour and on the 8-bit palette
// display, and equal to its golden picture.
#include "window/tests/nativedraw/window_card_test.h"

namespace windowcard {
namespace {

struct Display {
  const char *name;
  PlatformDisplayMode mode;
};
const Display kDisplays[] = {{"TrueColour", PLATFORM_DISPLAY_TRUE_COLOR}, {"Palette8", PLATFORM_DISPLAY_PALETTE_8}};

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
  std::string name = std::string("driver_card_") + (GetParam().mode == PLATFORM_DISPLAY_TRUE_COLOR ? "true" : "palette");
  expectGoldenPicture(name.c_str(), onScreen);
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowCard, ::testing::ValuesIn(kDisplays),
                         [](const ::testing::TestParamInfo<Display> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace windowcard
