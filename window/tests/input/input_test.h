// What the pointer, grab and input tests share: recording windows whose
// pointer and key slots keep a copy of every event they are handed (the
// answer of a slot can be set per event type), cursors that a test cursor
// hook turns into the platform's built-in cursors, and the platform's
// scripted input run through the window procedure.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window/native/vwindowmsw.h"
#include "window/raster/vcursor.h"
#include "window/tests/expose/proc_test.h"

namespace inputtest {

using namespace proctest;

struct Got {
  vwindow *window;
  vevent event;  // a copy
};
inline std::vector<Got> &got() {
  static auto *all = new std::vector<Got>;
  return *all;
}
// The answer a slot gives for an event type; absent: the class's own.
inline std::map<int, int> &answers() {
  static auto *all = new std::map<int, int>;
  return *all;
}
// Run inside every recorded slot (empty: nothing).
inline std::function<void(vwindow *, vevent *)> &during() {
  static auto *hook = new std::function<void(vwindow *, vevent *)>;
  return *hook;
}

template <class Slot>
int recordSlot(vwindow *window, vevent *event) {
  got().push_back({window, *event});
  if (during()) during()(window, event);
  auto answer = answers().find(event->type);
  if (answer != answers().end()) return answer->second;
  return vclassGetSlot(vwindowGetClass(), Slot{})(window, event);
}

inline vclass *recordingClass() {
  static vclass *cls = nullptr;
  using En = decltype(vwindowSLOT_HANDLE_ENTER);
  using L = decltype(vwindowSLOT_HANDLE_LEAVE);
  using BD = decltype(vwindowSLOT_HANDLE_BUTTON_DOWN);
  using BU = decltype(vwindowSLOT_HANDLE_BUTTON_UP);
  using D = decltype(vwindowSLOT_HANDLE_DRAG);
  using DQ = decltype(vwindowSLOT_HANDLE_DRAG_QUEUED);
  using M = decltype(vwindowSLOT_HANDLE_MOTION);
  using KD = decltype(vwindowSLOT_HANDLE_KEY_DOWN);
  using KU = decltype(vwindowSLOT_HANDLE_KEY_UP);
  return vclassBuildOnce(&cls, paintingClass, 0, 0, "inputRecording", vclassSlot(vwindowSLOT_HANDLE_ENTER, recordSlot<En>),
                         vclassSlot(vwindowSLOT_HANDLE_LEAVE, recordSlot<L>),
                         vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, recordSlot<BD>),
                         vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, recordSlot<BU>),
                         vclassSlot(vwindowSLOT_HANDLE_DRAG, recordSlot<D>),
                         vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, recordSlot<DQ>),
                         vclassSlot(vwindowSLOT_HANDLE_MOTION, recordSlot<M>),
                         vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, recordSlot<KD>),
                         vclassSlot(vwindowSLOT_HANDLE_KEY_UP, recordSlot<KU>));
}

// Three test cursors and the built-in platform cursor each stands for.
struct TestCursors {
  vcursor *cursors[3] = {};
  HCURSOR handles[3] = {};
  int locked[3] = {};
};
inline TestCursors &testCursors() {
  static auto *all = new TestCursors;
  return *all;
}
inline int cursorIndex(vcursor *cursor) {
  for (int i = 0; i < 3; ++i)
    if (testCursors().cursors[i] == cursor) return i;
  return -1;
}
inline HCURSOR testCursorHandle(vcursor *cursor) {
  int i = cursorIndex(cursor);
  return i < 0 ? nullptr : testCursors().handles[i];
}
inline void *lockTestCursor(vcursor *cursor, HCURSOR *handle) {
  int i = cursorIndex(cursor);
  *handle = testCursorHandle(cursor);
  if (i < 0) return nullptr;
  ++testCursors().locked[i];
  return &testCursors().locked[i];
}
inline void unlockTestCursor(void *representation) { --*static_cast<int *>(representation); }

class InputTest : public ProcTest {
 protected:
  void SetUp() override {
    ProcTest::SetUp();
    got().clear();
    answers().clear();
    during() = nullptr;
    TestCursors &c = testCursors();
    c = TestCursors{};
    const char *ids[3] = {IDC_CROSS, IDC_IBEAM, IDC_SIZEALL};
    for (int i = 0; i < 3; ++i) {
      c.cursors[i] = vcursorCreate(16, 16, 2);
      c.handles[i] = LoadCursorA(nullptr, ids[i]);
    }
    vwindowMSWModules modules{};
    modules.eventsStartup = vwindowStartupEvents;
    modules.cursorHandle = testCursorHandle;
    modules.lockCursor = lockTestCursor;
    modules.unlockCursor = unlockTestCursor;
    vwindowMSWInstallModules(&modules);
  }
  void TearDown() override {
    during() = nullptr;
    ProcTest::TearDown();
    vwindowMSWInstallModules(nullptr);
    for (vcursor *&cursor : testCursors().cursors) vinstanceDestroy(&std::exchange(cursor, nullptr)->image.pixmap.object.instance);
    got().clear();
    answers().clear();
  }

  // An open recording window; nothing recorded yet.
  vwindow *recording(vrect rect, int state = vwindowSTATE_FOCUSABLE, int style = vwindowSTYLE_DEFAULT) {
    vwindow *window = madeOf(recordingClass(), rect, style, "r");
    window->state = static_cast<uint16_t>((window->state & ~0xFF) | state);
    vwindowOpen(window);
    pump();
    got().clear();
    heard().clear();
    return window;
  }

  // The events a window recorded since the last take, which forgets them.
  static std::vector<vevent> take(vwindow *window) {
    std::vector<vevent> out;
    std::vector<Got> &all = got();
    for (auto at = all.begin(); at != all.end();) {
      if (at->window == window) {
        out.push_back(at->event);
        at = all.erase(at);
      } else {
        ++at;
      }
    }
    return out;
  }
  static std::vector<int> typesOf(const std::vector<vevent> &events) {
    std::vector<int> out;
    for (const vevent &event : events) out.push_back(event.type);
    return out;
  }

  // Runs the scripted input to its end on the virtual clock.
  static void play() {
    for (;;) {
      pump();
      if (!platformTestPendingInput()) break;
      WaitMessage();
    }
    pump();
  }
  // The events of one type a window recorded since the last take, which
  // forgets all its events.
  static std::vector<vevent> takeOfType(vwindow *window, int type) {
    std::vector<vevent> out;
    for (const vevent &event : take(window))
      if (event.type == type) out.push_back(event);
    return out;
  }

  // The screen point of a window point (toolkit coordinates: y up from the
  // bottom of the client area).
  static POINT screenPoint(vwindow *window, int x, int y) {
    POINT point{x, window->rect.height - y - 1};
    ClientToScreen(hwndOf(window), &point);
    return point;
  }
};

}  // namespace inputtest
