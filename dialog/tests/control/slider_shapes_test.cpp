// Sliders of any shape, down to none, in every look: opened, focused,
// drawn, pressed, dragged and driven by keys without a fault, and the
// screen left as a fresh drawing.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"
#include "runtime/vname.h"

namespace {

using namespace slidertest;

class ShapesByLook : public SliderTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

TEST_P(ShapesByLook, SlidersOfAnyShapeDrawAndTakeInput) {
  struct Shape {
    // Length by thickness of a horizontal slider; a vertical one swaps the two, so 70 x 9 becomes
    // 9 wide and 70 high.
    int width, height;
  } const shapes[] = {{0, 0}, {1, 1}, {3, 5}, {12, 4}, {40, 40}, {70, 9}, {250, 31}};
  for (const Shape &shape : shapes) {
    for (bool vertical : {false, true}) {
      for (bool marks : {false, true}) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + (vertical ? " vertical" : "") +
                     (marks ? " marks" : ""));
        int w = vertical ? shape.height : shape.width, h = vertical ? shape.width : shape.height;
        vslider *s = slider(R(0, 0, 10, 10), {40, 0, 100, 5, 7, 20}, vertical, marks);
        vrect rect = R(20, 20, w, h);
        vdialogItemSetRect(vsliderItem(s), &rect);
        vdialog *d = dialog({s}, 300, 300);
        vdialogSetFocus(d, vsliderItem(s));
        settle();
        const vrect &thumb = *vsliderGetThumbRect(s);
        vrect t = track(s);
        EXPECT_GE(thumb.width, 0);
        EXPECT_GE(thumb.height, 0);
        // Containment is asked only when both rectangles have an area: a slider too small for a
        // track or thumb may leave either empty, and then only negative sizes count as wrong.
        if (t.width > 0 && t.height > 0 && thumb.width > 0 && thumb.height > 0) {
          EXPECT_TRUE(vrectContainsRect(&t, &thumb)) << "the thumb lies in the track";
        }
        // Offsets run along x for vertical sliders too, at mid-height. A width of 70 gives 0, 1,
        // 35 and 69; a width of 0 gives 0, 1, 0 and -1, so some presses fall outside the item.
        for (int along : {0, 1, w / 2, w - 1}) {
          press(d, 20 + along, 20 + h / 2);
          // Longer than the 0.2 s before a held page press repeats, so the move below can come in
          // the middle of a repeating press.
          wait(220);
          moveTo(d, 20 + along / 2, 20 + h / 2);
          release();
        }
        vevent *event = veventCreateKeyDown();
        for (const char *key : {"End", "PageDown", "Begin", "Right"})
          vobjectIssueCommand(vsliderObject(s), vnameInternLiteral(key), event);
        veventDestroy(event);
        settle();
        EXPECT_TRUE(showsFreshDrawing(d));
        // Each of the 28 combinations per look gets its own dialog, gone before the next opens.
        destroy(d);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ShapesByLook,
                         ::testing::Values("windows", "windows3d", "motif", "openlook", "openlook3d", "cua", "win95"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
