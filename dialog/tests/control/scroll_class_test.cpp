// The scroll bar as the slider it is: its class chain, the slider's
// operations answering the bar's track, thumb length and move in every
// look, and the one focus blink that sliders and bars share.
#include <gtest/gtest.h>

#include <string>

#include "dialog/control/vslider.h"
#include "dialog/control/vslider_int.h"
#include "dialog/tests/control/scroll_test.h"
#include "runtime/vtimer.h"
#include "window/look/vlafimage.h"

namespace {

using namespace scrolltest;

class ScrollClass : public ScrollTest {};

TEST_F(ScrollClass, ABarIsASliderIsAControlIsADialogItem) {
  vclass *bar = vsliderScrollBarGetClass();
  EXPECT_EQ(vclassGetName(bar), vnameInternLiteral("vsliderScrollBar"));
  const vclass *chain[] = {vsliderGetClass(), vcontrolGetClass(), vdialogItemGetClass()};
  const vclass *at = bar;
  for (const vclass *expected : chain) {
    at = vclassGetSuperclass(at);
    EXPECT_EQ(at, expected);
  }
}

class ScrollAsSlider : public ScrollLooks {};

// A 200 x t bar at (20, 30) (t the look's default thickness): the slider's
// dispatchers answer the bar's track, its thumb length and its move.
TEST_P(ScrollAsSlider, TheSlidersOperationsAnswerTheBars) {
  vslider *probe = vsliderScrollBarCreate();
  const int t = vsliderControl(probe)->item.rect.height;
  vsliderDestroy(probe);
  vdialog *d = nullptr;
  vcontrol *c = barIn(&d, R(20, 30, 200, t), false, {0, 100, 50, 30, 1, 10}, 240, 120);
  vslider *s = sliderOf(c);
  ASSERT_TRUE(vsliderIsSlider(vcontrolObject(c)));
  const int lw = vdialogItemDetermineLineWidth(vcontrolItem(c));
  const bool threeD = (vlafGetCurrent()->flags & vlaf3D) != 0;
  // The track and the thumb length (thickness 16, track 150, View 50 of a
  // range of 100) of the look's bar: none of them is the slider's.
  vrect track{}, expected{};
  int thumb = 0;
  switch (kind()) {
    case vlafWINDOWS: {
      const int g = vlafGetGlyph(72)->pixmap.width;
      expected = R(20 + g - 1, 30, 200 - 2 * g + 2, t);
      thumb = g;  // whatever View is
      break;
    }
    case vlafMOTIF: {
      const int inset = t - 2 * lw;
      expected = R(20 + lw + inset, 30 + lw, 200 - 2 * lw - 2 * inset, inset);
      thumb = 75;
      break;
    }
    case vlafOPEN_LOOK:
      expected = R(27, 32, 186, 15);
      thumb = threeD ? 48 : 49;
      break;
    case vlafCUA:
      expected = R(20 + lw + 18, 30 + lw, 200 - 2 * lw - 36, t - 2 * lw);
      thumb = 75;
      break;
    case vlafWIN95: {
      const int g = vlafGetGlyph(138)->pixmap.width;
      expected = R(20 + g, 30, 200 - 2 * g, t);
      thumb = 75;
      break;
    }
  }
  vsliderGetTrackRect(s, &track);
  EXPECT_TRUE(vrectEqual(&track, &expected))
      << track.x << "," << track.y << " " << track.width << "x" << track.height;
  EXPECT_EQ(vsliderAdjustLength(s, 16, 150), thumb);
  // The bar's move, to Min: the CUA decrement arrow turns unavailable, the
  // Open Look proportion indicator moves with the elevator (the slider's
  // own move would leave both as they were), and the Windows thumb meets
  // the arrow's edge.
  vsliderMoveToValue(s, 0);
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(actions(), 0) << "a move reports nothing";
  runFor(5);
  EXPECT_EQ(differencesFromFresh(d, c, 240, 120), 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, ScrollAsSlider, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Looks2D, ScrollAsSlider, ::testing::ValuesIn(kLooks2D),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- one blink for sliders and bars -------------------------------------------------------------------------

class ScrollBlink : public ScrollLooks {};

TEST_P(ScrollBlink, AFocusedBarBlinksWithTheSlidersTimerAndLeavesNoTickWhenDestroyed) {
  vdialog *d = nullptr;
  vcontrol *c = barIn(&d, R(20, 30, 200, 17), false, {0, 100, 10, 50, 1, 10}, 240, 120);
  vslider *plain = vsliderCreate();
  const vrect place = R(20, 70, 100, 23);
  vdialogItemSetRect(vsliderItem(plain), &place);
  vdialogAddItem(d, vsliderItem(plain));
  runFor(5);
  vtimer *timer = vsliderinternal::shared.blink;
  ASSERT_NE(timer, nullptr);
  // The bar takes the slider's timer, and the slider's state blinks for it.
  vdialogItemFocus(vcontrolItem(c));
  EXPECT_EQ(vsliderGetBlinkingSlider(), sliderOf(c));
  EXPECT_TRUE(vtimerIsRunning(timer));
  runFor(510);
  EXPECT_EQ(vsliderGetBlinkState(), 1);
  // A slider focused next takes the one timer over; the bar's focus back
  // takes it again.
  vdialogItemUnfocus(vcontrolItem(c));
  EXPECT_EQ(vsliderGetBlinkState(), 0);
  vdialogItemFocus(vsliderItem(plain));
  EXPECT_EQ(vsliderGetBlinkingSlider(), plain);
  vdialogItemUnfocus(vsliderItem(plain));
  vdialogItemFocus(vcontrolItem(c));
  EXPECT_EQ(vsliderGetBlinkingSlider(), sliderOf(c));
  EXPECT_EQ(vsliderinternal::shared.blink, timer);
  runFor(510);
  // Destroyed focused while blinking: the timer stops and serves no one,
  // and the clock running on reaches nothing freed.
  std::erase(dialogs, d);
  vdialogDestroy(d);
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
  EXPECT_FALSE(vtimerIsRunning(timer));
  runFor(1200);
  EXPECT_EQ(vsliderGetBlinkingSlider(), nullptr);
}

constexpr dialogtest::Look kBlinkingLooks[] = {{"Windows", "windows"}, {"Win95", "win95"}};
INSTANTIATE_TEST_SUITE_P(Looks, ScrollBlink, ::testing::ValuesIn(kBlinkingLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
