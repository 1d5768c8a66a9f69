// Running the event loop until a condition holds, checked by every
// callback of the session tests, and the notifications each session
// received.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "runtime/vevent.h"
#include "session/service/vsession.h"

namespace sesstest {

struct Waiting {
  std::function<bool()> done;
  bool stopping = false;
  std::map<vsession *, std::vector<int>> notified;  // events each session reported
};
inline Waiting &waiting() {
  static auto *w = new Waiting;
  return *w;
}

// Stops the loop when the condition being waited for holds; every callback
// of the tests calls it.
inline void check() {
  Waiting &w = waiting();
  if (!w.stopping && w.done && w.done()) {
    w.stopping = true;
    veventStopMain();
  }
}

// Runs the event loop until `done` holds.
inline void runUntil(std::function<bool()> done) {
  Waiting &w = waiting();
  w.done = std::move(done);
  w.stopping = false;
  if (!w.done()) veventRunMain();
  w.done = nullptr;
}

inline void recordNotify(vsession *session, int *event) {
  waiting().notified[session].push_back(*event);
  check();
}
inline std::vector<int> &notified(vsession *session) { return waiting().notified[session]; }

}  // namespace sesstest
