// The control's value model: clamping by the setters and the notifications
// they send, the range-empty flag, the limits of View, Increment and Page,
// the reversed value, the flag setters and attributes by name.
#include <gtest/gtest.h>

#include <climits>

#include "dialog/tests/control/control_test.h"

namespace {

using namespace controltest;
using Notes = std::vector<std::string>;

// Adds nothing to ControlTest. control() and ranged() make controls of the recording class by
// default, so notes() holds what their setters reported.
class ControlValue : public ControlTest {};

// The initial range 0 .. 1 with View 0 has room for two values, 0 and 1, and so is not empty.
TEST_F(ControlValue, ANewControlHoldsTheInitialValues) {
  vcontrol *c = control();
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(vcontrolGetMin(c), 0);
  EXPECT_EQ(vcontrolGetMax(c), 1);
  EXPECT_EQ(vcontrolGetView(c), 0);
  EXPECT_EQ(vcontrolGetIncrement(c), 1);
  EXPECT_EQ(vcontrolGetPage(c), 1);
  EXPECT_EQ(vcontrolGetFlags(c), 0);
  EXPECT_EQ(vcontrolGetPart(c), nullptr);
  EXPECT_TRUE(c->item.flags & vdialogItemFOCUSABLE);
  EXPECT_TRUE(vcontrolIsControl(vcontrolObject(c)));
  EXPECT_FALSE(vcontrolIsControl(vdialogItemObject(item())));
  // The class asked for must be a control class. The plain item class is refused with an
  // exception, not with a null result.
  EXPECT_EQ(raised([] { vcontrolCreateOfClass(vdialogItemGetClass()); }), &vexArgClass);
}

// A value is held between Min and Max - View, or at Min when that limit is below it. In 0 .. 100
// with View 10, asking for 95 stores 90; in -50 .. -10 with View 5, asking for -14 stores -15. In
// the last row Max - View would not fit in 32 bits, and the value stays at Min.
TEST_F(ControlValue, SetValueClampsToMinAndMaxLessViewAndReportsTheStoredValue) {
  struct Row {
    int32_t min, max, view, from, set, stored;
    bool notified;
  } const rows[] = {
      {0, 100, 10, 0, 95, 90, true},
      {0, 100, 10, 50, -5, 0, true},
      {0, 100, 10, 0, 90, 90, true},
      {0, 100, 10, 0, 91, 90, true},
      {0, 100, 10, 0, 0, 0, false},   // unchanged: no notification
      {0, 100, 10, 90, 1000, 90, false},
      {0, 100, 0, 0, 100, 100, true},  // View 0: Max itself is reachable
      {-50, -10, 5, -50, -14, -15, true},
      // The arithmetic in 64 bits: the ends of 32 bits.
      {INT32_MIN, INT32_MAX, 32767, 0, INT32_MAX, INT32_MAX - 32767, true},
      {INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, INT32_MIN, true},
      {INT32_MIN, INT32_MIN, 32767, INT32_MIN, INT32_MAX, INT32_MIN, false},
  };
  for (const Row &row : rows) {
    vcontrol *c = ranged(row.min, row.max, row.view, row.from);
    // The start must be a value ranged() did not clamp, or the rest of the row would measure from
    // another place.
    ASSERT_EQ(vcontrolGetValue(c), row.from);
    vcontrolSetValue(c, row.set);
    EXPECT_EQ(vcontrolGetValue(c), row.stored) << row.min << ".." << row.max << " view " << row.view << " set " << row.set;
    Notes expected;
    // The note carries the stored value, not the one asked for: setting 95 from 0 reports "Value 0
    // -> 90".
    if (row.notified) expected.push_back("Value " + std::to_string(row.from) + " -> " + std::to_string(row.stored));
    EXPECT_EQ(notes(), expected) << "set " << row.set;
    // vcontrolStoreValue clamps alike and sends nothing.
    notes().clear();
    // Stores the starting value again. The result is 1 when that changes the value and 0 when the
    // control held it already, as in the rows where the setter changed nothing.
    EXPECT_EQ(vcontrolStoreValue(c, row.from), row.from != row.stored ? 1 : 0);
    EXPECT_EQ(vcontrolGetValue(c), row.from);
    EXPECT_TRUE(notes().empty());
  }
}

// The range counts as empty when Max - View is not above Min, and the value is then Min. With Min
// 0 and View 10, Max 10 is empty, while Max 11 leaves the values 0 and 1. Min and Max never cross:
// the one being set stops at the other.
TEST_F(ControlValue, MinMaxAndViewSettersKeepTheValueInsideAndSetTheRangeEmptyFlag) {
  struct Row {
    const char *what;
    int32_t min, max, view, value;
    char setter;  // 'n' Min, 'x' Max, 'v' View
    int32_t set;
    int32_t min2, max2, view2, value2;
    bool empty;
    const char *note;  // the setter's notification, or ""
  } const rows[] = {
      {"Max below Min stores Min", 10, 100, 0, 50, 'x', 5, 10, 10, 0, 10, true, "Max 100 -> 10"},
      {"Min above Max stores Max", 10, 100, 0, 50, 'n', 500, 100, 100, 0, 100, true, "Min 10 -> 100"},
      {"Min raises the value silently", 0, 100, 0, 5, 'n', 20, 20, 100, 0, 20, false, "Min 0 -> 20"},
      {"Max lowers the value to Max - View", 0, 100, 10, 90, 'x', 50, 0, 50, 10, 40, false, "Max 100 -> 50"},
      {"Max at Min + View empties the range", 0, 100, 10, 90, 'x', 10, 0, 10, 10, 0, true, "Max 100 -> 10"},
      {"Max one above Min + View", 0, 100, 10, 90, 'x', 11, 0, 11, 10, 1, false, "Max 100 -> 11"},
      {"View beyond the range puts the value at Min", 20, 100, 0, 70, 'v', 200, 20, 100, 200, 20, true,
       "View 0 -> 200"},
      {"View equal to Max - Min", 20, 100, 0, 70, 'v', 80, 20, 100, 80, 20, true, "View 0 -> 80"},
      {"View one less than Max - Min", 20, 100, 0, 70, 'v', 79, 20, 100, 79, 21, false, "View 0 -> 79"},
      {"View back to 0 clears the flag", 0, 10, 20, 0, 'v', 0, 0, 10, 0, 0, false, "View 20 -> 0"},
      {"an unchanged Min sends nothing", 0, 10, 0, 3, 'n', 0, 0, 10, 0, 3, false, ""},
      {"an unchanged View sends nothing", 0, 10, 4, 3, 'v', 4, 0, 10, 4, 3, false, ""},
      {"Max at the bottom of 32 bits", INT32_MIN, 0, 100, 0, 'x', INT32_MIN, INT32_MIN, INT32_MIN, 100, INT32_MIN,
       true, "Max 0 -> -2147483648"},
      {"View at the top of 32 bits", 0, INT32_MAX, 0, INT32_MAX, 'v', 32767, 0, INT32_MAX, 32767, INT32_MAX - 32767,
       false, "View 0 -> 32767"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // ranged() clears the notes at its end, so what follows is the work of the one setter chosen
    // by the row's letter.
    vcontrol *c = ranged(row.min, row.max, row.view, row.value);
    if (row.setter == 'n') vcontrolSetMin(c, row.set);
    if (row.setter == 'x') vcontrolSetMax(c, row.set);
    if (row.setter == 'v') vcontrolSetView(c, row.set);
    EXPECT_EQ(vcontrolGetMin(c), row.min2);
    EXPECT_EQ(vcontrolGetMax(c), row.max2);
    EXPECT_EQ(vcontrolGetView(c), row.view2);
    // The value may move here although no "Value" note is expected. A listener that follows the
    // value has to watch the range notifications too.
    EXPECT_EQ(vcontrolGetValue(c), row.value2);
    EXPECT_EQ(vcontrolIsRangeEmpty(c) != 0, row.empty);
    // An empty note stands for no notification at all, so it becomes an empty list and not a list
    // holding one empty string. The list must match exactly, which also catches an unexpected
    // "Value" note.
    EXPECT_EQ(notes(), row.note[0] ? Notes{row.note} : Notes{});
  }
}

// The three steps may be 0 to 32767, both included. Outside that, View raises vexArgRangeClass,
// while Increment and Page raise vexArgClass.
TEST_F(ControlValue, NegativeOrOversizedStepsRaiseAndChangeNothing) {
  struct Row {
    char setter;  // 'v' View, 'i' Increment, 'p' Page
    int32_t set;
    const vexClass *raises;
  } const rows[] = {
      {'v', -1, &vexArgRangeClass}, {'v', INT32_MIN, &vexArgRangeClass}, {'v', 32768, &vexArgRangeClass},
      {'v', 32767, nullptr},        {'v', 0, nullptr},
      {'i', -1, &vexArgClass},      {'i', 32768, &vexArgClass},          {'i', 32767, nullptr},
      {'i', 0, nullptr},
      {'p', -1, &vexArgClass},      {'p', 32768, &vexArgClass},          {'p', 32767, nullptr},
      {'p', 0, nullptr},
  };
  for (const Row &row : rows) {
    // The range is wide enough that even View 32767 leaves the value alone: 100000 - 32767 =
    // 67233, well above 7. A successful row therefore sends a single note.
    vcontrol *c = ranged(0, 100000, 5, 7);
    // Increment and Page get values other than their initial 1, so a setter that fell back to the
    // initial value would show.
    vcontrolSetIncrement(c, 3);
    vcontrolSetPage(c, 9);
    notes().clear();
    const vexClass *got = raised([&] {
      if (row.setter == 'v') vcontrolSetView(c, row.set);
      if (row.setter == 'i') vcontrolSetIncrement(c, row.set);
      if (row.setter == 'p') vcontrolSetPage(c, row.set);
    });
    EXPECT_EQ(got, row.raises) << row.setter << " " << row.set;
    // After a refused set all four fields are checked, not just the one named, and no listener may
    // have been told of a change.
    if (row.raises) {
      EXPECT_EQ(vcontrolGetView(c), 5);
      EXPECT_EQ(vcontrolGetIncrement(c), 3);
      EXPECT_EQ(vcontrolGetPage(c), 9);
      EXPECT_EQ(vcontrolGetValue(c), 7);
      EXPECT_TRUE(notes().empty());
    } else {
      int now = row.setter == 'v' ? vcontrolGetView(c) : row.setter == 'i' ? vcontrolGetIncrement(c) : vcontrolGetPage(c);
      EXPECT_EQ(now, row.set);
      const char *name = row.setter == 'v' ? "View" : row.setter == 'i' ? "Increment" : "Page";
      // These are the starting values given above (View 5, Increment 3, Page 9), and must change
      // together with them.
      int was = row.setter == 'v' ? 5 : row.setter == 'i' ? 3 : 9;
      EXPECT_EQ(notes(), (Notes{std::string(name) + " " + std::to_string(was) + " -> " + std::to_string(row.set)}));
    }
  }
}

// The reversed value is Min + Max - View - Value: for 30 in 0 .. 100 with View 10 it is 60. An
// empty range reads Min instead, since 5 + 5 - 3 - 5 = 2 would lie below the range. The last row
// needs more than 32 bits if Max - Min is taken first.
TEST_F(ControlValue, TheReversedValueCountsFromTheOtherEnd) {
  struct Row {
    int32_t min, max, view, value, reversed;
  } const rows[] = {
      {0, 100, 10, 0, 90}, {0, 100, 10, 90, 0}, {0, 100, 10, 30, 60},
      {-20, 20, 0, -20, 20}, {5, 5, 3, 5, 5},  // an empty range reads Min
      {INT32_MIN, INT32_MAX, 0, INT32_MIN, INT32_MAX},
  };
  for (const Row &row : rows) {
    vcontrol *c = ranged(row.min, row.max, row.view, row.value);
    EXPECT_EQ(vcontrolGetValueReversed(c), row.reversed) << row.value;
    // The mapping is its own inverse, so 60 gives 100 - 10 - 60 = 30 again. The control still
    // holds row.value, and setting its reversed value must not move it.
    vcontrolSetValueReversed(c, row.reversed);
    EXPECT_EQ(vcontrolGetValue(c), row.value) << row.reversed;
  }
}

TEST_F(ControlValue, VerticalTurnsTheRectangleAndExclusiveAndMarksSetTheirBits) {
  vcontrol *c = control(nullptr, R(5, 7, 100, 16));
  vcontrolSetVertical(c, 1);
  // Turning swaps width and height and keeps the origin at (5, 7).
  EXPECT_EQ(*vdialogItemGetRect(vcontrolItem(c)), R(5, 7, 16, 100));
  EXPECT_TRUE(vcontrolIsVertical(c));
  vcontrolSetVertical(c, 1);  // no change: the rectangle stays
  EXPECT_EQ(*vdialogItemGetRect(vcontrolItem(c)), R(5, 7, 16, 100));
  vcontrolSetVertical(c, 0);
  EXPECT_EQ(*vdialogItemGetRect(vcontrolItem(c)), R(5, 7, 100, 16));
  vcontrolSetExclusive(c, 1);
  vcontrolSetExclusive(c, 0);
  vcontrolSetMarks(c, 1);  // no notification
  // Five setters changed something, but Marks reports nothing, and neither does the repeated
  // Vertical. That leaves four notes, in the order of the calls.
  EXPECT_EQ(notes(), (Notes{"Vertical False -> True", "Vertical True -> False", "Exclusive False -> True",
                            "Exclusive True -> False"}));
  EXPECT_EQ(vcontrolGetFlags(c), vcontrolMARKS);
}

// Setting by name goes through the same limits as the setters. Integers are passed and returned by
// address, and flags as names.
TEST_F(ControlValue, AttributesByName) {
  vcontrol *c = ranged(0, 100, 10, 4);
  vobject *o = vcontrolObject(c);
  const int32_t fifty = 50, big = 1000, minus = -3, seven = 7;
  vobjectSetAttribute(o, N("Value"), &fifty);
  EXPECT_EQ(vcontrolGetValue(c), 50);
  vobjectSetAttribute(o, N("Value"), &big);
  // 1000 is clamped to Max - View = 100 - 10 = 90, and reading by name gives the stored value as
  // well.
  EXPECT_EQ(vcontrolGetValue(c), 90);
  EXPECT_EQ(*static_cast<const int32_t *>(vobjectGetAttribute(o, N("Value"))), 90);
  vobjectSetAttribute(o, N("Min"), &minus);
  EXPECT_EQ(*static_cast<const int32_t *>(vobjectGetAttribute(o, N("Min"))), -3);
  vobjectSetAttribute(o, N("Max"), &big);
  EXPECT_EQ(*static_cast<const int32_t *>(vobjectGetAttribute(o, N("Max"))), 1000);
  vobjectSetAttribute(o, N("View"), &seven);
  vobjectSetAttribute(o, N("Increment"), &seven);
  vobjectSetAttribute(o, N("Page"), &fifty);
  EXPECT_EQ(vcontrolGetView(c), 7);
  EXPECT_EQ(vcontrolGetIncrement(c), 7);
  EXPECT_EQ(vcontrolGetPage(c), 50);
  // A bad step raises the same class by name as through its own setter.
  EXPECT_EQ(raised([&] { vobjectSetAttribute(o, N("View"), &minus); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vobjectSetAttribute(o, N("Page"), &minus); }), &vexArgClass);
  // Write-only and ignored attributes read none.
  for (const char *name : {"View", "Increment", "Page", "Selection"})
    EXPECT_EQ(vobjectGetAttribute(o, N(name)), nullptr) << name;
  vobjectSetAttribute(o, N("Selection"), &fifty);
  // Still 90: the 50 given for "Selection" is ignored, and the new Min, Max and View above left
  // the value inside its range, whose limit is now 1000 - 7 = 993.
  EXPECT_EQ(vcontrolGetValue(c), 90);
  // Flags by name: only "True" sets them.
  vobjectSetAttribute(o, N("Vertical"), N("True"));
  // Names are compared by pointer, so the getter must return the very name that N() gives, not a
  // string with equal text.
  EXPECT_EQ(vobjectGetAttribute(o, N("Vertical")), N("True"));
  // Another name clears the flag, which was on; it does not leave it as it was.
  vobjectSetAttribute(o, N("Vertical"), N("Yes"));
  EXPECT_EQ(vobjectGetAttribute(o, N("Vertical")), N("False"));
  vobjectSetAttribute(o, N("Exclusive"), N("True"));
  EXPECT_EQ(vobjectGetAttribute(o, N("Exclusive")), N("True"));
  // The item's own attributes still reach the item.
  vobjectSetAttribute(o, N("Title"), "named");
  // A title is a string and not a name, so its text is compared.
  EXPECT_STREQ(static_cast<const char *>(vobjectGetAttribute(o, N("Title"))), "named");
}

TEST_F(ControlValue, ToggleReadsOnForAnyNonZeroValueAndSetsOneOnlyForOn) {
  struct Row {
    int32_t value;
    const char *reads;
  } const reads[] = {{0, "Off"}, {1, "On"}, {-1, "On"}, {7, "On"}};
  for (const Row &row : reads) {
    // Min is -1 so that the mixed value -1 is not clamped to 0 before it is read.
    vcontrol *c = ranged(-1, 10, 0, row.value);
    EXPECT_EQ(vobjectGetAttribute(vcontrolObject(c), N("Toggle")), N(row.reads)) << row.value;
  }
  struct Set {
    const char *name;
    int32_t stored;
  } const sets[] = {{"On", 1}, {"Off", 0}, {"True", 0}, {"on", 0}};
  for (const Set &set : sets) {
    // Starts from 5, so that an ignored name would show as 5. "True" and "on" store 0, which means
    // the name has to be exactly "On" to store 1.
    vcontrol *c = ranged(-1, 10, 0, 5);
    vobjectSetAttribute(vcontrolObject(c), N("Toggle"), N(set.name));
    EXPECT_EQ(vcontrolGetValue(c), set.stored) << set.name;
  }
}

}  // namespace
