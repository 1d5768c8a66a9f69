// A stored slider loads back as a slider with its values and flags, and
// opened lays its thumb out inside the track even for a stored value
// outside its range; loading a stored object of another class as a slider
// refuses it and keeps nothing.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace slidertest;

class SliderStore : public SliderTest {};

TEST_F(SliderStore, AStoredSliderLoadsBackAndLaysItsThumbOutInsideTheTrack) {
  wintest::Scratch file;
  vslider *s = slider(R(20, 60, 160, 20), {70, -10, 90, 5, 4, 12}, false, true);
  vresource stored = file.dict("slider");
  vobjectStore(vsliderObject(s), stored);
  vslider *loaded = vsliderLoad(stored);
  ASSERT_TRUE(vsliderIsSlider(vsliderObject(loaded)));
  vcontrol *c = vsliderControl(loaded);
  EXPECT_EQ(vcontrolGetValue(c), 70);
  EXPECT_EQ(vcontrolGetMin(c), -10);
  EXPECT_EQ(vcontrolGetMax(c), 90);
  EXPECT_EQ(vcontrolGetView(c), 5);
  EXPECT_EQ(vcontrolGetPage(c), 12);
  EXPECT_TRUE(vcontrolHasMarks(c));
  // A value beyond Max - View, as a stored one may be: the thumb stays in
  // the track, at its end.
  vresource values = vresourceGet(stored, vnameInternLiteral("Values"));
  vresourceSetElementInteger(values, 0, 5000);
  vslider *beyond = vsliderLoad(stored);
  vdialog *d = dialog({loaded, beyond});
  vrect t = track(beyond);
  EXPECT_EQ(vcontrolGetValue(vsliderControl(beyond)), 5000);
  EXPECT_EQ(thumbStart(beyond) + thumbLength(beyond), t.x + t.width);
  EXPECT_GT(thumbStart(loaded), track(loaded).x);
  EXPECT_LT(thumbStart(loaded) + thumbLength(loaded), t.x + t.width);
  EXPECT_TRUE(showsFreshDrawing(d));
}

TEST_F(SliderStore, AnotherClassIsRefusedAsASlider) {
  wintest::Scratch file;
  vcontrol *plain = vcontrolCreate();
  vresource stored = file.dict("control");
  vobjectStore(vcontrolObject(plain), stored);
  vcontrolDestroy(plain);
  EXPECT_EQ(raised([&] { vsliderLoad(stored); }), &vexArgClass);
}

}  // namespace
