// What the control tests share: a control class that records the value
// notifications it hears ("Value 5 -> 9", "Vertical False -> True"), and
// controls made and destroyed with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialog.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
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

// Controls in an open dialog driven by scripted input on the virtual clock.
class DialogControlTest : public ControlTest {
 protected:
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    ControlTest::TearDown();
  }
  // A dialog of that client size at (60, 60), not yet open.
  vdialog *dialog(int width = 200, int height = 120) {
    vdialog *d = dialogtest::newDialog(width, height);
    dialogs.push_back(d);
    return d;
  }
  // The control joins the dialog, which destroys it.
  void adopt(vdialog *d, vcontrol *c) {
    std::erase(controls, c);
    vdialogAddItem(d, vcontrolItem(c));
  }
  void open(vdialog *d) {
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
  }
  // Runs the main loop for that many milliseconds of virtual time.
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
  }
  // Scripted input at a point of the dialog's window (y up); a zero time
  // is due at once.
  static void moveTo(vdialog *d, int x, int y, DWORD time = 0) {
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(at.x, at.y, time);
  }
  static void press(vdialog *d, int x, int y, DWORD time = 0) {
    moveTo(d, x, y, time);
    platformTestMouseButton(0, true, time);
  }
  static void release(DWORD time = 0) { platformTestMouseButton(0, false, time); }
  // The pixels of the dialog's client area as the screen shows them (32
  // bits each, top row first).
  static std::vector<uint32_t> clientPixels(vdialog *d) { return dialogtest::clientPixels(&d->window); }
  // What the screen shows now equals a fresh drawing of the whole dialog.
  static void expectFreshDrawing(vdialog *d) {
    settle();
    std::vector<uint32_t> shown = clientPixels(d);
    vrect all = R(0, 0, 2000, 2000);
    vwindowInval(&d->window, &all, 0);
    settle();
    std::vector<uint32_t> fresh = clientPixels(d);
    ASSERT_EQ(shown.size(), fresh.size());
    RECT client{};
    GetClientRect(nativetest::hwndOf(&d->window), &client);
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i] != fresh[i]) {
        ADD_FAILURE() << "the screen differs from a fresh drawing first at (" << i % client.right << ", "
                      << i / client.right << ") from the top left: " << std::hex << shown[i] << " for " << fresh[i];
        return;
      }
  }
  std::vector<vdialog *> dialogs;
};

}  // namespace controltest
