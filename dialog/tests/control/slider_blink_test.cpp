// The focus blink of the Windows looks: the focused slider's thumb blinks
// every 0.5 s; closing or destroying the slider stops the timer, so no tick
// reaches it afterwards (ASan watches a destroyed one); a slider destroyed
// with a repeat pending leaves nothing queued either.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"

namespace {

using namespace slidertest;

class BlinkByLook : public SliderTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

TEST_P(BlinkByLook, TheFocusedThumbBlinksUntilTheSliderCloses) {
  vslider *s = slider(R(20, 60, 160, 29), {30, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  vdialogSetFocus(d, vsliderItem(s));
  settle();
  ASSERT_EQ(vsliderGetBlinkingSlider(), s);
  int state = vsliderGetBlinkState();
  wait(490);
  EXPECT_EQ(vsliderGetBlinkState(), state) << "no tick before 0.5 s";
  wait(20);
  EXPECT_NE(vsliderGetBlinkState(), state);
  wait(500);
  EXPECT_EQ(vsliderGetBlinkState(), state);
  EXPECT_TRUE(showsFreshDrawing(d));
  vwindowClose(&d->window);
  settle();
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  state = vsliderGetBlinkState();
  wait(2000);
  EXPECT_EQ(vsliderGetBlinkState(), state) << "no tick after the close";
}

TEST_P(BlinkByLook, UnfocusingStopsTheBlinkWithTheMarkOff) {
  vslider *a = slider(R(20, 60, 160, 29), {30, 0, 100, 0, 1, 10});
  vslider *b = slider(R(20, 120, 160, 29), {30, 0, 100, 0, 1, 10});
  vdialog *d = dialog({a, b});
  vdialogSetFocus(d, vsliderItem(a));
  wait(510);
  vdialogSetFocus(d, vsliderItem(b));
  settle();
  EXPECT_EQ(vsliderGetBlinkingSlider(), b);
  EXPECT_EQ(vsliderGetBlinkState(), 0);
  EXPECT_TRUE(showsFreshDrawing(d));
}

// A focused slider destroyed while its timer runs: the timer no longer
// names it, and time passing reaches nothing.
TEST_P(BlinkByLook, ADestroyedSliderLeavesNoTimerBehind) {
  vslider *s = slider(R(20, 60, 160, 29), {30, 0, 100, 0, 1, 10});
  vdialogItemFocus(vsliderItem(s));
  ASSERT_EQ(vsliderGetBlinkingSlider(), s);
  std::erase(loose, s);
  vsliderDestroy(s);
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  int state = vsliderGetBlinkState();
  wait(1600);
  EXPECT_EQ(vsliderGetBlinkState(), state);
}

INSTANTIATE_TEST_SUITE_P(Looks, BlinkByLook, ::testing::Values("windows", "windows3d", "win95"),
                         [](const auto &info) { return std::string(info.param); });

class MotifBlink : public SliderTest {};

TEST_F(MotifBlink, OtherLooksHaveNoBlink) {
  vslider *s = slider(R(20, 60, 160, 20), {30, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  vdialogSetFocus(d, vsliderItem(s));
  settle();
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  EXPECT_TRUE(showsFreshDrawing(d));
}

// A page part held: its repeat is pending when the dialog (and the slider)
// is destroyed; the step would come later.
TEST_F(MotifBlink, ASliderDestroyedWithARepeatPendingLeavesNothingQueued) {
  vslider *s = slider(R(20, 60, 160, 20), {0, 0, 100, 0, 1, 10});
  vdialog *d = dialog({s});
  press(d, 150, 70);
  ASSERT_EQ(vcontrolGetRepeatingControl(), vsliderControl(s));
  destroy(d);
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
  wait(600);
  release();
  wait(10);
}

}  // namespace
