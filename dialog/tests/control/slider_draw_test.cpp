// What the slider shows: no thumb when it is disabled or its range is
// empty (its Windows arrows greyed), and CUA ticks only with Marks and a
// spacing above 3 pixels. Pictures of the same dialog are compared, so
// the checks hold whatever the look's colours and glyphs are.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"

namespace {

using namespace slidertest;

class DrawByLook : public SliderTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
  // The client area of a dialog holding one slider as given.
  Picture pictureOf(Range range, bool enabled, vrect *thumb = nullptr, vrect *trackRect = nullptr) {
    vslider *s = slider(R(20, 60, 160, 31), range);
    if (!enabled) vdialogItemDisable(vsliderItem(s));
    vdialog *d = dialog({s});
    if (thumb) *thumb = *vsliderGetThumbRect(s);
    if (trackRect) *trackRect = track(s);
    Picture picture = client(d);
    destroy(d);
    return picture;
  }
  bool cua() const { return std::string(GetParam()) == "cua"; }
  bool windows() const { return std::string(GetParam()).rfind("windows", 0) == 0; }
};

TEST_P(DrawByLook, ADisabledSliderShowsNoThumb) {
  EXPECT_FALSE(platform::gdi::picturesEqual(pictureOf({10, 0, 100, 0, 1, 10}, true),
                                            pictureOf({90, 0, 100, 0, 1, 10}, true)))
      << "enabled, the thumb shows where the value puts it";
  EXPECT_TRUE(platform::gdi::picturesEqual(pictureOf({10, 0, 100, 0, 1, 10}, false),
                                           pictureOf({90, 0, 100, 0, 1, 10}, false)))
      << "disabled, nothing depends on the value";
}

// An empty range: where the thumb would stand the slider looks as it
// does with the thumb elsewhere (CUA: outside the groove, which fills up
// to a shown thumb).
TEST_P(DrawByLook, AnEmptyRangeShowsNoThumb) {
  vrect thumb, trackRect;
  Picture empty = pictureOf({0, 0, 10, 10, 1, 5}, true, &thumb, &trackRect);
  Picture atMin = pictureOf({0, 0, 100, 0, 1, 10}, true);
  Picture elsewhere = pictureOf({100, 0, 100, 0, 1, 10}, true);
  std::vector<vrect> areas;
  if (cua()) {
    // The thumb's rows above and below the groove (9 rows, 4 in).
    areas = {R(thumb.x, thumb.y, thumb.width, 4), R(thumb.x, thumb.y + 13, thumb.width, thumb.height - 13)};
  } else {
    areas = {thumb};
  }
  for (const vrect &area : areas) {
    EXPECT_NE(pixelsIn(empty, area), pixelsIn(atMin, area)) << "a thumb at Min shows there";
    EXPECT_EQ(pixelsIn(empty, area), pixelsIn(elsewhere, area)) << "the empty range shows none";
  }
  if (windows()) {
    // The arrows after the track are greyed.
    vrect arrows = R(trackRect.x + trackRect.width, trackRect.y, 160 - trackRect.width, trackRect.height);
    EXPECT_NE(pixelsIn(empty, arrows), pixelsIn(atMin, arrows));
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, DrawByLook, ::testing::Values("windows", "windows3d", "openlook", "cua", "win95"),
                         [](const auto &info) { return std::string(info.param); });

class CuaTicks : public SliderTest {
 protected:
  const char *look() override { return "cua"; }
  // A slider 120 long (ticks (120 - 30) x Page / (Max - Min - View)
  // apart) at Min, so that the thumb is at the start whatever the range.
  Picture pictureOf(bool marks, int32_t max, int32_t page) {
    vslider *s = slider(R(20, 60, 120, 23), {0, 0, max, 0, 1, page}, false, marks);
    vdialog *d = dialog({s});
    Picture picture = client(d);
    destroy(d);
    return picture;
  }
};

TEST_F(CuaTicks, TicksShowOnlyWithMarksAndASpacingAbove3Pixels) {
  struct Row {
    bool marks;
    int32_t max, page;
    bool ticks;
  } const rows[] = {
      {true, 29, 1, true},    // 90 / 29 = 3.1
      {true, 30, 1, false},   // 3.0
      {true, 10, 1, true},    // 9
      {false, 29, 1, false},  // no Marks
      {false, 10, 5, false},
  };
  for (const Row &row : rows) {
    // Page 0 puts the ticks 0 apart: none.
    bool same = platform::gdi::picturesEqual(pictureOf(row.marks, row.max, row.page), pictureOf(row.marks, row.max, 0));
    EXPECT_EQ(!same, row.ticks) << "marks " << row.marks << " max " << row.max << " page " << row.page;
  }
}

}  // namespace
