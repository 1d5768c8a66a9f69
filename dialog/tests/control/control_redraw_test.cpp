// What an open control repaints as its attributes change: the indicator
// at its old and its new place for a new value, none for a range that was
// and stays empty (unless View goes to or from 0), the whole item for
// Exclusive and Marks; the indicator follows the rectangle while open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog/tests/control/control_test.h"

namespace {

using namespace controltest;
using itemtest::Damage;
using itemtest::Recording;

// A control whose indicator is a 4-pixel mark at x + Value - Min.
vclass *markClass() {
  // The pointer is static so that every call hands vclassBuildOnce the same variable, and the
  // class named here is built a single time for all the rows and tests.
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, recordingClass, 0, 0, "controltestMark",
                         vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, [](vcontrol *c) {
                           const vrect &r = c->item.rect;
                           // Worked example: with the item at x 10, Min 0 and Value 5 the mark
                           // starts at 15, and Value 8 puts it at 18. It takes the item's full
                           // height, so a change of the rectangle shows in the mark as well.
                           vrect mark = R(r.x + static_cast<int>(vcontrolGetValueOffset(c)), r.y, 4, r.height);
                           vcontrolSetIndicatorRect(c, &mark);
                         }));
}

class ControlRedraw : public ControlTest {
 protected:
  // A mark control at (10, 10) 100 x 16 in an open list of a recording
  // window, with that range.
  vcontrol *open(int32_t min, int32_t max, int32_t view, int32_t value) {
    vdialogItemList *l = list();
    vcontrol *c = vcontrolCreateOfClass(markClass());
    vrect rect = R(10, 10, 100, 16);
    vdialogItemSetRect(vcontrolItem(c), &rect);
    vcontrolSetMax(c, max);
    vcontrolSetMin(c, min);
    // Max is set a second time because a Max below the current Min is stored as Min. For a range
    // of -5 .. -5 the first call would store 0, and this one reaches -5 once Min has gone down.
    vcontrolSetMax(c, max);
    vcontrolSetView(c, view);
    // The value comes after the range and View, since its setter clamps to them as they stand at
    // the call.
    vcontrolSetValue(c, value);
    vdialogItemListAppend(l, vcontrolItem(c));
    vdialogItemOpen(vcontrolItem(c));
    // Whatever joining the list and opening repainted is dropped here, so a test sees just the
    // damage of its own change.
    Recording::damage().clear();
    return c;
  }
  // Writes each damage as "x,y WxH flags" in the order recorded, so "15,10 4x16 1" is a mark at
  // (15, 10) repainted with flags 1.
  static std::vector<std::string> damage() {
    std::vector<std::string> out;
    for (const Damage &d : Recording::damage())
      out.push_back(std::to_string(d.rect.x) + "," + std::to_string(d.rect.y) + " " + std::to_string(d.rect.width) +
                    "x" + std::to_string(d.rect.height) + " " + std::to_string(d.flags));
    return out;
  }
};

using Damages = std::vector<std::string>;

// Each row opens a new control, makes one change and lists the damage expected, the old place
// before the new. View 20 in 0 .. 50 lowers 40 to 50 - 20 = 30, so the mark goes from 50 to 40. A
// range that opens or empties without moving the value repaints the same place twice.
TEST_F(ControlRedraw, EachChangeRepaintsWhatItMoved) {
  struct Row {
    const char *what;
    int32_t min, max, view, value;
    std::function<void(vcontrol *)> change;
    Damages damage;
  } const rows[] = {
      {"a new value: the old and the new mark", 0, 50, 0, 5, [](vcontrol *c) { vcontrolSetValue(c, 8); },
       {"15,10 4x16 1", "18,10 4x16 1"}},
      {"the same value: nothing", 0, 50, 0, 5, [](vcontrol *c) { vcontrolSetValue(c, 5); }, {}},
      {"Min moves the mark", 0, 50, 0, 5, [](vcontrol *c) { vcontrolSetMin(c, 2); },
       {"15,10 4x16 1", "13,10 4x16 1"}},
      {"Max of a range that was and stays empty: nothing", 5, 5, 0, 5, [](vcontrol *c) { vcontrolSetMax(c, 4); },
       {}},
      {"Max opening an empty range", 5, 5, 0, 5, [](vcontrol *c) { vcontrolSetMax(c, 9); },
       {"10,10 4x16 1", "10,10 4x16 1"}},
      {"View within an empty range: nothing", 0, 10, 20, 0, [](vcontrol *c) { vcontrolSetView(c, 30); }, {}},
      {"View from 0 within an empty range", 5, 5, 0, 5, [](vcontrol *c) { vcontrolSetView(c, 3); },
       {"10,10 4x16 1", "10,10 4x16 1"}},
      {"View to 0 within an empty range", 0, 0, 7, 0, [](vcontrol *c) { vcontrolSetView(c, 0); },
       {"10,10 4x16 1", "10,10 4x16 1"}},
      {"View lowering the value", 0, 50, 0, 40, [](vcontrol *c) { vcontrolSetView(c, 20); },
       {"50,10 4x16 1", "40,10 4x16 1"}},
      {"Increment and Page: nothing", 0, 50, 0, 5,
       [](vcontrol *c) {
         // Both setters share a row, so the empty list has to hold for the two together.
         vcontrolSetIncrement(c, 5);
         vcontrolSetPage(c, 9);
       },
       {}},
      {"Exclusive: the item", 0, 50, 0, 5, [](vcontrol *c) { vcontrolSetExclusive(c, 1); }, {"10,10 100x16 0"}},
      {"Marks: the item, colour only", 0, 50, 0, 5, [](vcontrol *c) { vcontrolSetMarks(c, 1); },
       {"10,10 100x16 1"}},
  };
  for (const Row &row : rows) {
    vcontrol *c = open(row.min, row.max, row.view, row.value);
    row.change(c);
    // The whole list is compared, so a missing, extra or reordered rectangle fails the row.
    EXPECT_EQ(damage(), row.damage) << row.what;
  }
}

TEST_F(ControlRedraw, AClosedControlRepaintsNothingAndTheIndicatorFollowsTheRectWhileOpen) {
  vcontrol *c = open(0, 50, 0, 5);
  vdialogItemClose(vcontrolItem(c));
  vcontrolSetValue(c, 9);
  // The log was last cleared in open(), so this covers the close as well as the new value.
  EXPECT_TRUE(Recording::damage().empty());
  vrect moved = R(30, 40, 100, 20);
  vdialogItemSetRect(vcontrolItem(c), &moved);
  // 15 is still the place of Value 5 at the old rectangle. Neither the new value 9 nor the move
  // has been laid out yet.
  EXPECT_EQ(vcontrolGetIndicatorRect(c)->x, 15) << "closed: the indicator stays";
  vdialogItemOpen(vcontrolItem(c));
  // Opening catches up with both changes at once: 30 + 9 = 39, with the new height of 20.
  EXPECT_EQ(*vcontrolGetIndicatorRect(c), R(39, 40, 4, 20)) << "laid out at open";
  vrect again = R(0, 0, 100, 10);
  vdialogItemSetRect(vcontrolItem(c), &again);
  EXPECT_EQ(*vcontrolGetIndicatorRect(c), R(9, 0, 4, 10)) << "open: the indicator follows";
}

}  // namespace
