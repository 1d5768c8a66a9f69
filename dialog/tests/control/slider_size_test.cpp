// The slider's sizes per look: new sliders take the look's default size,
// and the minimum and natural sizes, which layout never goes below, turn
// with a vertical slider and thicken with Marks where the look draws them.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"

namespace {

using namespace slidertest;

struct Sizes {
  const char *laf;
  int defaultWidth, defaultHeight;
  int minWidth, minHeight, marksHeight;
};

class SizeByLook : public SliderTest, public ::testing::WithParamInterface<Sizes> {
 protected:
  const char *look() override { return GetParam().laf; }
};

TEST_P(SizeByLook, SizesFollowTheLookTheOrientationAndMarks) {
  const Sizes &want = GetParam();
  vslider *s = vsliderCreate();
  loose.push_back(s);
  EXPECT_EQ(vdialogItemGetRect(vsliderItem(s))->width, want.defaultWidth);
  EXPECT_EQ(vdialogItemGetRect(vsliderItem(s))->height, want.defaultHeight);
  struct Row {
    bool vertical, marks;
    int width, height;
  } const rows[] = {
      {false, false, want.minWidth, want.minHeight},
      {true, false, want.minHeight, want.minWidth},
      {false, true, want.minWidth, want.marksHeight},
      {true, true, want.marksHeight, want.minWidth},
  };
  for (const Row &row : rows) {
    vcontrolSetVertical(vsliderControl(s), row.vertical);
    vcontrolSetMarks(vsliderControl(s), row.marks);
    int w = -1, h = -1, nw = -1, nh = -1;
    vdialogItemGetMinSize(vsliderItem(s), &w, &h);
    vdialogItemGetNaturalSize(vsliderItem(s), &nw, &nh);
    EXPECT_EQ(w, row.width) << row.vertical << row.marks;
    EXPECT_EQ(h, row.height) << row.vertical << row.marks;
    EXPECT_EQ(nw, w);
    EXPECT_EQ(nh, h);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, SizeByLook,
                         ::testing::Values(Sizes{"windows", 63, 23, 63, 23, 23}, Sizes{"motif", 48, 16, 48, 16, 16},
                                           Sizes{"openlook", 32, 19, 32, 15, 20}, Sizes{"cua", 51, 17, 32, 17, 23},
                                           Sizes{"win95", 63, 21, 71, 29, 31}),
                         [](const auto &info) { return std::string(info.param.laf); });

}  // namespace
