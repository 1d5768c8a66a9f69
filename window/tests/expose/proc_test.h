// What the window procedure's tests share: painting windows whose event
// slots write down what they are handed ("state 0", "configure 6",
// "enter", "focus-in", "expose", ...) before the default handling runs
// (a close request is only written down, so the window stays), a pump of
// the platform queue, and handlers that throw on request.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "window/tests/expose/expose_test.h"

namespace proctest {

using namespace exposetest;

struct Heard {
  vwindow *window;
  std::string what;
};
inline std::vector<Heard> &heard() {
  static auto *all = new std::vector<Heard>;
  return *all;
}
// The event types whose handler raises Arg (the test's exception).
inline std::set<int> &throwing() {
  static auto *types = new std::set<int>;
  return *types;
}

inline std::string describe(const vevent *event) {
  switch (event->type) {
    case veventGEOMETRY: return "configure " + std::to_string(event->u.geometry.flags);
    case veventWINDOW_STATE: return "state " + std::to_string(event->u.windowState);
    case veventUPDATE: return "expose";
    case veventENTER: return "enter";
    case veventLEAVE: return "leave";
    case veventFOCUS_IN: return "focus-in";
    case veventFOCUS_OUT: return "focus-out";
    default: return "type " + std::to_string(event->type);
  }
}

template <class Slot>
int heardSlot(vwindow *window, vevent *event) {
  heard().push_back({window, describe(event)});
  if (throwing().count(event->type))
    _vexGenerate(&vexArgClass, vexSetMessage, ("from the " + describe(event) + " handler").c_str(), vexEND);
  if (event->type == veventWINDOW_STATE && event->u.windowState == vwindowSTATE_EVENT_CLOSE_REQUEST) return 1;
  return vclassGetSlot(vwindowGetClass(), Slot{})(window, event);
}

inline vclass *hearingClass() {
  static vclass *cls = nullptr;
  using C = decltype(vwindowSLOT_HANDLE_CONFIGURE);
  using S = decltype(vwindowSLOT_HANDLE_STATE);
  using E = decltype(vwindowSLOT_HANDLE_EXPOSE);
  using En = decltype(vwindowSLOT_HANDLE_ENTER);
  using L = decltype(vwindowSLOT_HANDLE_LEAVE);
  using I = decltype(vwindowSLOT_HANDLE_FOCUS_IN);
  using O = decltype(vwindowSLOT_HANDLE_FOCUS_OUT);
  return vclassBuildOnce(&cls, paintingClass, 0, 0, "procHearing",
                         vclassSlot(vwindowSLOT_HANDLE_CONFIGURE, heardSlot<C>),
                         vclassSlot(vwindowSLOT_HANDLE_STATE, heardSlot<S>),
                         vclassSlot(vwindowSLOT_HANDLE_EXPOSE, heardSlot<E>),
                         vclassSlot(vwindowSLOT_HANDLE_ENTER, heardSlot<En>),
                         vclassSlot(vwindowSLOT_HANDLE_LEAVE, heardSlot<L>),
                         vclassSlot(vwindowSLOT_HANDLE_FOCUS_IN, heardSlot<I>),
                         vclassSlot(vwindowSLOT_HANDLE_FOCUS_OUT, heardSlot<O>));
}

// Dispatches what waits in the platform queue (paints included) until
// nothing is left.
inline void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class ProcTest : public ExposeTest {
 protected:
  void SetUp() override {
    ExposeTest::SetUp();
    heard().clear();
    throwing().clear();
  }
  void TearDown() override {
    throwing().clear();
    ExposeTest::TearDown();
    heard().clear();
  }

  // A hearing window of that style at that rectangle, not yet open.
  vwindow *hearing(vrect rect, int style = vwindowSTYLE_DEFAULT) {
    return madeOf(hearingClass(), rect, style, "h");
  }
  // The same, opened and painted, with nothing heard yet.
  vwindow *shown(vrect rect, int style = vwindowSTYLE_DEFAULT) {
    vwindow *window = hearing(rect, style);
    vwindowOpen(window);
    pump();
    heard().clear();
    draws().clear();
    return window;
  }

  // What the window heard since the last take, which forgets it.
  static std::vector<std::string> take(vwindow *window) {
    std::vector<std::string> out;
    std::vector<Heard> &all = heard();
    for (auto at = all.begin(); at != all.end();) {
      if (at->window == window) {
        out.push_back(at->what);
        at = all.erase(at);
      } else {
        ++at;
      }
    }
    return out;
  }
  // Only the state and configure events among them.
  static std::vector<std::string> takeChanges(vwindow *window) {
    std::vector<std::string> out;
    for (const std::string &what : take(window))
      if (what.rfind("state", 0) == 0 || what.rfind("configure", 0) == 0) out.push_back(what);
    return out;
  }
};

using Strings = std::vector<std::string>;

}  // namespace proctest
