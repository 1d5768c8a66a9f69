// The stored control: the six values and the four low flag bits reload as
// stored (a value outside its range kept until the next setter), "Values"
// of another shape and negative steps refuse the load, and copies take the
// source's fields and low five flag bits; a copy that fails leaves its
// memory to the one that cloned.
#include <gtest/gtest.h>

#include <climits>

#include "dialog/tests/control/control_test.h"
#include "dialog/tests/support/refusing_menu.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace controltest;

class ControlStore : public ControlTest {
 protected:
  // Adds a loaded or cloned control to the list that TearDown destroys, and returns it so that the
  // call can wrap the one that makes it. Pass each control once, and none made by control(), which
  // is in the list already.
  vcontrol *keep(vcontrol *c) {
    controls.push_back(c);
    return c;
  }
  // Replaces the stored "Values" array. The order of the elements is Value, Min, Max, View,
  // Increment, Page.
  static void setValues(vresource stored, std::initializer_list<int32_t> values) {
    // The array that vobjectStore or an earlier call left has to go first, so that the new one can
    // be created under the same name with its own length.
    vresourceRemoveIfPresent(stored, N("Values"));
    vresource array = vresourceCreateArray(stored, N("Values"), vresINTEGER, static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (int32_t v : values) vresourceSetElementInteger(array, i++, v);
  }
};

// Stores a control, loads it back and compares field by field. The rows take in both ends of 32
// bits, the largest steps and a range with no room in it.
TEST_F(ControlStore, TheSixValuesAndTheLowFourFlagBitsReload) {
  struct Row {
    int32_t min, max, view, value, increment, page;
    uint16_t flags;
  } const rows[] = {
      {0, 100, 10, 42, 3, 20, 0},
      {INT32_MIN, INT32_MAX, 32767, INT32_MIN, 32767, 0, vcontrolVERTICAL | vcontrolMARKS},
      {-5, -5, 0, -5, 0, 32767, vcontrolEXCLUSIVE},
  };
  for (const Row &row : rows) {
    wintest::Scratch file;
    vcontrol *c = ranged(row.min, row.max, row.view, row.value);
    vcontrolSetIncrement(c, row.increment);
    vcontrolSetPage(c, row.page);
    vcontrolSetVertical(c, (row.flags & vcontrolVERTICAL) != 0);
    vcontrolSetExclusive(c, (row.flags & vcontrolEXCLUSIVE) != 0);
    vcontrolSetMarks(c, (row.flags & vcontrolMARKS) != 0);
    c->controlFlags |= vcontrolTRACKING;  // never stored
    vresource stored = file.dict("control");
    vobjectStore(vcontrolObject(c), stored);
    // The expected bits come from the live control and not from row.flags, so low bits the row
    // does not name are compared too. The mask drops vcontrolTRACKING, set just above.
    EXPECT_EQ(vresourceGetInteger(stored, N("vcontrolFlags")), vcontrolGetFlags(c) & 0xF);
    vcontrol *loaded = keep(vcontrolLoad(stored));
    // Compared with what the control holds, since ranged() sets the value through the clamping
    // setter.
    EXPECT_EQ(vcontrolGetValue(loaded), vcontrolGetValue(c));
    EXPECT_EQ(vcontrolGetMin(loaded), row.min);
    EXPECT_EQ(vcontrolGetMax(loaded), row.max);
    EXPECT_EQ(vcontrolGetView(loaded), row.view);
    EXPECT_EQ(vcontrolGetIncrement(loaded), row.increment);
    EXPECT_EQ(vcontrolGetPage(loaded), row.page);
    EXPECT_EQ(vcontrolGetFlags(loaded), vcontrolGetFlags(c) & 0xF);
    // A loaded control has not been laid out, so its indicator is the item's whole rectangle.
    EXPECT_EQ(*vcontrolGetIndicatorRect(loaded), *vdialogItemGetRect(vcontrolItem(loaded)));
    EXPECT_EQ(vcontrolGetPart(loaded), nullptr);
  }
}

// The loaded word is the stored integer & 0xF: 0x1F gives 0xF, 0x10 gives 0, and 0x7FFFFFF4 gives
// 4. Higher bits and the sign do not make the load fail.
TEST_F(ControlStore, StoredFlagsReplaceTheWholeWordWithTheirLowFourBits) {
  struct Row {
    int32_t stored;
    uint16_t loaded;
  } const rows[] = {{0x0, 0x0}, {0xF, 0xF}, {0x10, 0x0}, {0x1F, 0xF}, {-1, 0xF}, {0x7FFFFFF4, 0x4}};
  for (const Row &row : rows) {
    wintest::Scratch file;
    vresource stored = file.dict("control");
    // Storing a real control first gives a complete dictionary, so the flags are the one entry
    // that differs from a normal load.
    vobjectStore(vcontrolObject(control()), stored);
    vresourceSetInteger(stored, N("vcontrolFlags"), row.stored);
    vcontrol *loaded = keep(vcontrolLoad(stored));
    EXPECT_EQ(vcontrolGetFlags(loaded), row.loaded) << std::hex << row.stored;
  }
}

// Loading takes the six values as they are, without the clamping that the setters do.
TEST_F(ControlStore, AStoredValueOutsideItsRangeIsKeptUntilTheNextSetter) {
  wintest::Scratch file;
  vresource stored = file.dict("control");
  vobjectStore(vcontrolObject(control()), stored);
  // Value 500 in 0 .. 100 with View 10; Min above Max.
  setValues(stored, {500, 0, 100, 10, 1, 5});
  vcontrol *loaded = keep(vcontrolLoad(stored));
  EXPECT_EQ(vcontrolGetValue(loaded), 500);
  // Increment has no part in the range, so its setter leaves the value out of range. The setter
  // that ends this is one that clamps the value.
  vcontrolSetIncrement(loaded, 2);
  EXPECT_EQ(vcontrolGetValue(loaded), 500);
  // The upper limit is Max - View = 100 - 10 = 90. Asking for 501 and not the 500 already held
  // makes it a real change.
  vcontrolSetValue(loaded, 501);
  EXPECT_EQ(vcontrolGetValue(loaded), 90);
  // The mixed value of a toggle: -1 with Min 0.
  setValues(stored, {-1, 0, 1, 0, 1, 1});
  vcontrol *mixed = keep(vcontrolLoad(stored));
  EXPECT_EQ(vcontrolGetValue(mixed), -1);
  // Reversed is Min + Max - View - Value = 0 + 1 - 0 + 1 = 2. The result is not clamped either,
  // and lies above Max.
  EXPECT_EQ(vcontrolGetValueReversed(mixed), 2);
}

// The class raised depends on the entry: a wrong type or length and a bad Increment or Page raise
// vexArgClass, a bad View raises vexArgRangeClass. The steps may be 0 to 32767.
TEST_F(ControlStore, ValuesOfAnotherShapeOrNegativeStepsRefuseTheLoad) {
  wintest::Scratch file;
  vresource stored = file.dict("control");
  vobjectStore(vcontrolObject(control()), stored);
  struct Row {
    const char *what;
    int length;               // integers, or -1 for a string, -2 for a dictionary
    std::vector<int32_t> values;
    // Null for a row that must load.
    const vexClass *raises;
  } const rows[] = {
      {"five", 5, {0, 0, 1, 0, 1}, &vexArgClass},
      {"seven", 7, {0, 0, 1, 0, 1, 1, 0}, &vexArgClass},
      {"none", 0, {}, &vexArgClass},
      {"a string", -1, {}, &vexArgClass},
      {"a dictionary", -2, {}, &vexArgClass},
      {"negative View", 6, {0, 0, 100, -1, 1, 1}, &vexArgRangeClass},
      {"View above 16 bits", 6, {0, 0, 100, 32768, 1, 1}, &vexArgRangeClass},
      {"negative Increment", 6, {0, 0, 100, 0, -1, 1}, &vexArgClass},
      {"negative Page", 6, {0, 0, 100, 0, 1, INT32_MIN}, &vexArgClass},
      {"Page above 16 bits", 6, {0, 0, 100, 0, 1, 65536}, &vexArgClass},
      {"the largest steps", 6, {0, 0, 100, 32767, 32767, 32767}, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Each row makes the entry anew with its own type or length, so the last row's entry is
    // removed first.
    vresourceRemoveIfPresent(stored, N("Values"));
    // The string has six characters, as many as the array has elements, so its type and not its
    // length must be what refuses it.
    if (row.length == -1)
      vresourceSetString(stored, N("Values"), "123456", 6);
    else if (row.length == -2)
      vresourceCreate(stored, N("Values"), vresDICTIONARY);
    else {
      vresource array = vresourceCreateArray(stored, N("Values"), vresINTEGER, static_cast<uint32_t>(row.length));
      for (uint32_t i = 0; i < row.values.size(); ++i) vresourceSetElementInteger(array, i, row.values[i]);
    }
    // Stays null when the load raises, so a control is kept for destruction just when one was
    // returned.
    vcontrol *loaded = nullptr;
    EXPECT_EQ(raised([&] { loaded = vcontrolLoad(stored); }), row.raises);
    if (loaded) keep(loaded);
  }
  // A stored object of another class is refused before anything is made.
  vresource other = file.dict("other");
  // The dictionary is complete for a plain item, so it is the class that is refused.
  vobjectStore(vdialogItemObject(item()), other);
  EXPECT_EQ(raised([&] { vcontrolLoad(other); }), &vexArgClass);
}

TEST_F(ControlStore, CopiesTakeEveryFieldAndTheLowFiveFlagBits) {
  vcontrol *source = ranged(-10, 300, 20, 77);
  vcontrolSetIncrement(source, 4);
  vcontrolSetPage(source, 40);
  vcontrolSetExclusive(source, 1);
  // 0x100 lies above the low five bits and must not reach a copy, while vcontrolTRACKING, which a
  // store drops, is copied.
  source->controlFlags |= vcontrolTRACKING | 0x100;
  vcontrol *clone = keep(reinterpret_cast<vcontrol *>(vobjectClone(vcontrolObject(source))));
  EXPECT_EQ(vcontrolGetValue(clone), 77);
  EXPECT_EQ(vcontrolGetMin(clone), -10);
  EXPECT_EQ(vcontrolGetMax(clone), 300);
  EXPECT_EQ(vcontrolGetView(clone), 20);
  EXPECT_EQ(vcontrolGetIncrement(clone), 4);
  EXPECT_EQ(vcontrolGetPage(clone), 40);
  EXPECT_EQ(vcontrolGetFlags(clone), vcontrolEXCLUSIVE | vcontrolTRACKING);
  // A copy onto a control keeps the destination's bits above 0x1F.
  vcontrol *onto = control();
  // The flags are written directly, so the rectangle is not turned and nothing is sent.
  // vcontrolVERTICAL is within the low five bits and 0x200 above them, which gives the copy one
  // bit to replace and one to keep.
  onto->controlFlags = 0x200 | vcontrolVERTICAL;
  vobjectCopy(vcontrolObject(source), vcontrolObject(onto));
  // The result is (old & ~0x1F) | (source & 0x1F): 0x200 stays, vcontrolVERTICAL goes, and the
  // source's 0x100 is not taken.
  EXPECT_EQ(vcontrolGetFlags(onto), 0x200 | vcontrolEXCLUSIVE | vcontrolTRACKING);
  EXPECT_EQ(vcontrolGetValue(onto), 77);
  EXPECT_EQ(vcontrolGetPage(onto), 40);
}

// The menu of the source makes the clone raise after its record has been allocated, so the record
// must be released on the way out, and by one owner alone.
TEST_F(ControlStore, AFailedCloneFreesItsRecordOnce) {
  vcontrol *source = control();
  vdialogItemSetMenu(&source->item, vmenuObject(vmenuCreateOfClass(dialogtest::refusingMenuClass())));
  EXPECT_EQ(raised([&] { vobjectClone(vcontrolObject(source)); }), &vexArgClass);
  // Freed twice, the record would be handed out twice.
  vcontrol *first = control();
  // Both controls stay alive until TearDown, so they must be different records.
  vcontrol *second = control();
  EXPECT_NE(first, second);
}

}  // namespace
