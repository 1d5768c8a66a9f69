// The wait timer the drivers' wait operations set on a window: timer id 1,
// set again after every message the wait dispatches, for the time that is
// left. A nested wait on the same window and id (from a callback the
// outer wait dispatched, or an event loop run inside one) replaces or kills
// that timer; setting it again keeps the outer wait's limit.
#pragma once

#include "platform/window.h"

class vcommWaitTimer {
 public:
  // Module/Limit when the timer cannot be set.
  vcommWaitTimer(HWND window, long nanoseconds, long seconds);
  ~vcommWaitTimer();
  vcommWaitTimer(const vcommWaitTimer &) = delete;
  vcommWaitTimer &operator=(const vcommWaitTimer &) = delete;

  // 1 when `message` is this wait's timer going off.
  bool isMine(const MSG &message) const;
  // After a dispatched message: 0 when the time is up, else 1 with the
  // timer set again for what is left.
  bool rearm();

  static constexpr UINT_PTR ID = 1;

 private:
  HWND window_;
  UINT_PTR id_;
  ULONGLONG deadline_;
};
