// The drivers' wait timer.
#include "session/channel/vcommwait.h"

#include <climits>

#include "runtime/vex.h"

namespace {

// Keeps a zero or negative wait at 1 ms, and stops a huge one from being cut short by the cast to
// UINT.
UINT clampMs(long long ms) { return ms < 1 ? 1 : ms > INT_MAX ? (UINT)INT_MAX : (UINT)ms; }

}  // namespace

vcommWaitTimer::vcommWaitTimer(HWND window, long nanoseconds, long seconds) : window_(window) {
  // Widened first so that seconds * 1000 cannot overflow a 32-bit long. Part milliseconds are
  // dropped: 1 s and 2500000 ns give 1002.
  long long ms = (long long)seconds * 1000 + nanoseconds / 1000000;
  deadline_ = GetTickCount64() + (ULONGLONG)(ms < 0 ? 0 : ms);
  id_ = SetTimer(window, ID, clampMs(ms), nullptr);
  if (!id_)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "cannot set the wait timer", vexSetProcedureName,
                 "vcommWait", vexEND);
}

vcommWaitTimer::~vcommWaitTimer() { KillTimer(window_, id_); }

bool vcommWaitTimer::isMine(const MSG &message) const {
  return message.message == WM_TIMER && message.hwnd == window_ && message.wParam == id_;
}

bool vcommWaitTimer::rearm() {
  ULONGLONG now = GetTickCount64();
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (now >= deadline_) return false;
  // Without a window the timer is a thread timer whose id SetTimer chose.
  UINT_PTR id = SetTimer(window_, id_, clampMs((long long)(deadline_ - now)), nullptr);
  if (!id)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "cannot set the wait timer", vexSetProcedureName,
                 "vcommWait", vexEND);
  // A thread timer may come back under a new id, which isMine and the destructor must then use.
  id_ = id;
  return true;
}
