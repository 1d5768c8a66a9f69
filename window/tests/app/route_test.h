// What the routing tests share: a window class that records every handler
// slot it is called on (and its raise) with what the event looked like
// then, events in the test's hands dispatched through the current handler
// table, a fake grab installed through the registry, and key bindings
// entered as the command space would enter them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "window/app/vwindow.h"
#include "window/app/vwindowevent.h"
#include "window/app/vwindowhooks.h"
#include "window/tests/app/window_test.h"

namespace routetest {

using wintest::N;
using wintest::R;

// A slot call on a recording window: the slot (62 for a raise), the
// window, the event's position and modifier word (pointer) or key word
// (key) and binding, and the application current while the slot ran.
struct Hit {
  int slot;
  vwindow *window;
  int x, y;
  uint32_t modifiers;
  std::string binding;
  vapplication *current;
};

inline std::vector<Hit> &hits() {
  static std::vector<Hit> recorded;
  return recorded;
}
// What the recording slots answer.
inline int &answer() {
  static int value = 1;
  return value;
}

inline bool isKey(const vevent *event) { return event->type == veventKEY_DOWN || event->type == veventKEY_UP; }

template <int Slot>
int recordSlot(vwindow *window, vevent *event) {
  Hit hit{Slot, window, 0, 0, 0, event->binding ? event->binding : "", vapplicationGetCurrent()};
  if (isKey(event)) {
    hit.x = event->u.key.x;
    hit.y = event->u.key.y;
    hit.modifiers = static_cast<uint32_t>(event->u.key.keyWord);
  } else {
    hit.x = event->u.pointer.x;
    hit.y = event->u.pointer.y;
    hit.modifiers = event->u.pointer.state;
  }
  if (event->type == veventGEOMETRY) hit.x = hit.y = 0;
  hits().push_back(hit);
  return answer();
}

inline void recordRaise(vwindow *window) { hits().push_back({62, window, 0, 0, 0, "", vapplicationGetCurrent()}); }

// vwindow with every handler slot (68-81) and the raise recorded.
inline vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vwindowGetClass, 0, 0, "routeRecording", vclassSlot(vwindowSLOT_RAISE, recordRaise),
      vclassSlot(vwindowSLOT_HANDLE_CONFIGURE, recordSlot<68>), vclassSlot(vwindowSLOT_HANDLE_STATE, recordSlot<69>),
      vclassSlot(vwindowSLOT_HANDLE_EXPOSE, recordSlot<70>), vclassSlot(vwindowSLOT_HANDLE_ENTER, recordSlot<71>),
      vclassSlot(vwindowSLOT_HANDLE_LEAVE, recordSlot<72>),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, recordSlot<73>),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, recordSlot<74>), vclassSlot(vwindowSLOT_HANDLE_DRAG, recordSlot<75>),
      vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, recordSlot<76>),
      vclassSlot(vwindowSLOT_HANDLE_MOTION, recordSlot<77>), vclassSlot(vwindowSLOT_HANDLE_FOCUS_IN, recordSlot<78>),
      vclassSlot(vwindowSLOT_HANDLE_FOCUS_OUT, recordSlot<79>),
      vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, recordSlot<80>), vclassSlot(vwindowSLOT_HANDLE_KEY_UP, recordSlot<81>));
}

// An event record in the test's hands, of a type, for a window, at a
// position (pointer or key events).
struct Event {
  vevent e;
  Event(int type, vwindow *window, int x = 0, int y = 0) {
    static void (*const init[veventTYPE_COUNT])(vevent *) = {
        veventInitPlain,     veventInitButtonDown, veventInitButtonUp, veventInitDragStep, veventInitDrag,
        veventInitGeometry,  veventInitFocusIn,    veventInitFocusOut, veventInitKeyDown,  veventInitKeyUp,
        veventInitEnter,     veventInitLeave,      veventInitWindowState, veventInitUpdate, veventInitMotion};
    init[type](&e);
    e.window = window;
    if (isKey(&e)) {
      e.u.key.x = static_cast<int16_t>(x);
      e.u.key.y = static_cast<int16_t>(y);
    } else if (type != veventGEOMETRY && type != veventWINDOW_STATE) {
      e.u.pointer.x = x;
      e.u.pointer.y = y;
    }
  }
  ~Event() { veventDestroy(&e); }
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;
  // Through the current handler table, as the window procedure does.
  int dispatch() { return veventDispatchNow(&e); }
};

// Dispatches the event: the one slot call it made.
inline Hit routeOnce(Event &event) {
  hits().clear();
  event.dispatch();
  EXPECT_EQ(hits().size(), 1u);
  return hits().empty() ? Hit{} : hits().back();
}

// The fake grab: the window on top of the grab stack, or none.
inline vwindow *&grabbing() {
  static vwindow *window = nullptr;
  return window;
}
inline vwindow *fakeGrabWindow() { return grabbing(); }
inline int fakeIsGrabbing(vwindow *window) { return window && window == grabbing(); }

// The key word of a key code and modifiers.
inline uint32_t keyWord(uint32_t code, uint32_t modifiers) { return code << 16 | modifiers; }
// Binds the key word to the selector in a key dictionary, as a command
// space's "Key" entries are entered.
inline void bindKey(vdict *keys, uint32_t word, const char *selector) {
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  vcommandAddKey(binding, static_cast<int>(word));
  vcommandRegisterKeys(binding, N(selector), keys);
  vcommandDestroyKeyBinding(binding);
}
// A command space whose "State" entry binds the selector to "Disabled".
inline vcommandSpace *disabling(const char *selector) {
  vcommandSpace *space = vcommandSpaceCreate();
  vdict *states = vdictCreate(vnameHash);
  vdictSet(states, N(selector), N("Disabled"));
  vcommandSpaceAddDict(space, N("State"), states);
  return space;
}

class RouteTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    hits().clear();
    answer() = 1;
    grabbing() = nullptr;
    vwindowInstallGrab(fakeGrabWindow, fakeIsGrabbing, nullptr, nullptr);
  }
  void TearDown() override {
    grabbing() = nullptr;
    WindowTest::TearDown();
  }
  // A recording window (or one of `cls`) with that rectangle, open.
  vwindow *openAt(int x, int y, int width = 200, int height = 100, vclass *cls = nullptr) {
    vwindow *window = make(cls ? cls : recordingClass());
    vrect rect = R(x, y, width, height);
    vwindowSetRect(window, &rect);
    vwindowOpen(window);
    return window;
  }
};

}  // namespace routetest
