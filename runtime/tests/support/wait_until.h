// Running the event loop until a condition holds, for tests whose
// callbacks (channel events, session notifications, completions) say when
// to look again: each calls waitCheck(). What a test waits for this way
// shares the test's wait budget (platform/tests/support/wait_bound.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/tests/support/wait_bound.h"
#include "runtime/vevent.h"

namespace testwait {

struct Waiting {
  std::function<bool()> done;
  bool stopping = false;
};

inline Waiting &waiting() {
  static auto *state = new Waiting;
  return *state;
}

}  // namespace testwait

// Stops the loop when the condition being waited for holds.
inline void waitCheck() {
  testwait::Waiting &w = testwait::waiting();
  if (!w.stopping && w.done && w.done()) {
    w.stopping = true;
    veventStopMain();
  }
}

// Runs the event loop until `done` holds (looked at once at the start and
// at every waitCheck()). False, the failure noted, when the test's wait
// budget ran out first.
inline bool waitUntil(std::function<bool()> done) {
  testwait::Waiting &w = testwait::waiting();
  w.done = std::move(done);
  w.stopping = false;
  if (w.done()) {
    w.done = nullptr;
    return true;
  }
  waitbound::WaitBound bound([&w] {
    if (w.stopping) return;
    w.stopping = true;
    veventStopMain();
  });
  if (!bound.expired()) veventRunMain();
  bool reached = w.done();
  w.done = nullptr;
  if (!reached)
    ADD_FAILURE() << "what the test waited for did not come within " << waitbound::kBudgetSeconds
                  << " s (the test's wait budget)";
  return reached;
}
