// What the control tests share: a control class that records the value
// notifications it hears ("Value 5 -> 9", "Vertical False -> True"), and
// controls made and destroyed with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "dialog/tests/item/item_test.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"

namespace controltest {

using itemtest::N;
using itemtest::R;

inline std::vector<std::string> &notes() {
  static std::vector<std::string> log;
  return log;
}

// Slot 30 of the recording class: the control's reactions, then a note
// for each value notification of the control's own attributes.
inline void recordNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(vcontrolGetClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
  const void *old = notification ? vdictGet(notification, N("OldValue")) : nullptr;
  const void *now = notification ? vdictGet(notification, N("Value")) : nullptr;
  for (const char *integer : {"Value", "Min", "Max", "View", "Increment", "Page"})
    if (selector == N(integer) && old && now)
      notes().push_back(std::string(integer) + " " + std::to_string(*static_cast<const int32_t *>(old)) + " -> " +
                        std::to_string(*static_cast<const int32_t *>(now)));
  for (const char *flag : {"Vertical", "Exclusive"})
    if (selector == N(flag) && old && now)
      notes().push_back(std::string(flag) + " " + static_cast<const char *>(old) + " -> " +
                        static_cast<const char *>(now));
}

inline vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vcontrolGetClass, 0, 0, "controltestRecording",
                         vclassSlot(vobjectSLOT_NOTIFY, recordNotify));
}

class ControlTest : public itemtest::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    notes().clear();
  }
  void TearDown() override {
    for (auto at = controls.rbegin(); at != controls.rend(); ++at) vcontrolDestroy(*at);
    controls.clear();
    ItemTest::TearDown();
  }
  // A recording control (or one of the class) destroyed after the test.
  vcontrol *control(vclass *cls = nullptr, vrect rect = R(10, 10, 100, 16)) {
    vcontrol *made = vcontrolCreateOfClass(cls ? cls : recordingClass());
    vdialogItemSetRect(vcontrolItem(made), &rect);
    controls.push_back(made);
    return made;
  }
  // A control with the range set (Max first, so that Min may rise).
  vcontrol *ranged(int32_t min, int32_t max, int32_t view, int32_t value = 0) {
    vcontrol *c = control();
    vcontrolSetMax(c, max);
    vcontrolSetMin(c, min);
    vcontrolSetMax(c, max);
    vcontrolSetView(c, view);
    vcontrolSetValue(c, value);
    notes().clear();
    return c;
  }
  std::vector<vcontrol *> controls;
};

}  // namespace controltest
