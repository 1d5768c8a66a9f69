// Timers. A timer has a due tick; when the queue is looked at after that
// tick the timer gets a pending WM_TIMER (at most one at a time) and its next
// due tick is one interval later. The pending WM_TIMER is not a queued
// message: PeekMessageA answers it after the posted messages, and KillTimer
// or re-setting the timer withdraws it.
#include <climits>

#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

// Ids made for timers without a window.
constexpr UINT_PTR kFirstThreadTimer = 0x7FF0;

struct TimerState {
  std::vector<platform::Timer> timers;
  uint64_t nextOrder = 0;
  UINT_PTR nextThreadTimer = kFirstThreadTimer;
};

TimerState &state() {
  static TimerState *timers = new TimerState;
  return *timers;
}

platform::Timer *find(uintptr_t window, UINT_PTR id) {
  for (platform::Timer &timer : state().timers)
    if (timer.window == window && timer.id == id) return &timer;
  return nullptr;
}

}  // namespace

namespace platform {

std::vector<Timer> &timers() { return state().timers; }

void timersGenerateDue() {
  uint64_t now = nowMs();
  for (Timer &timer : state().timers)
    if (!timer.pending && now >= timer.due) {
      timer.pending = true;
      timer.due = now + timer.elapse;
    }
}

bool timerDueNotPending() {
  uint64_t now = nowMs();
  for (const Timer &timer : state().timers)
    if (!timer.pending && now >= timer.due) return true;
  return false;
}

bool timerNextDue(uint64_t *due) {
  bool found = false;
  for (const Timer &timer : state().timers)
    if (!timer.pending && (!found || timer.due < *due)) {
      *due = timer.due;
      found = true;
    }
  return found;
}

void timerConsumed(uintptr_t window, UINT_PTR id) {
  if (Timer *timer = find(window, id)) timer->pending = false;
}

bool timerMatches(uintptr_t window, UINT_PTR id, TIMERPROC procedure) {
  Timer *timer = find(window, id);
  return timer && timer->procedure == procedure;
}

void timerDropWindow(uintptr_t id) {
  std::vector<Timer> &all = state().timers;
  for (auto it = all.begin(); it != all.end();) it = it->window == id ? all.erase(it) : it + 1;
}

void timerShift(int64_t deltaMs) {
  for (Timer &timer : state().timers) timer.due = static_cast<uint64_t>(static_cast<int64_t>(timer.due) + deltaMs);
}

void timerReset() { state().timers.clear(); }

}  // namespace platform

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  uintptr_t owner = platform::handleId(window);
  if (owner && !platform::windowAlive(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (platformFaultHit("SetTimer")) return 0;
  // An interval of 0 would make a timer due at every look.
  if (elapse < 1) elapse = 1;
  if (elapse > static_cast<UINT>(INT_MAX)) elapse = static_cast<UINT>(INT_MAX);
  TimerState &timers = state();
  platform::Timer *timer = owner || id ? find(owner, id) : nullptr;
  if (!timer) {
    if (!owner) {
      // A thread timer gets an id of its own, never one still in use.
      do id = timers.nextThreadTimer++;
      while (id == 0 || find(0, id));
    }
    timers.timers.push_back(platform::Timer{owner, id, elapse, procedure, 0, false, timers.nextOrder++});
    timer = &timers.timers.back();
  }
  // Setting an existing timer again restarts it and withdraws its pending
  // WM_TIMER.
  timer->elapse = elapse;
  timer->procedure = procedure;
  timer->due = platform::nowMs() + elapse;
  timer->pending = false;
  if (owner) return id ? id : 1;
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::vector<platform::Timer> &all = state().timers;
  uintptr_t owner = platform::handleId(window);
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->window == owner && it->id == id) {
      all.erase(it);
      return TRUE;
    }
  SetLastError(owner && !platform::windowAlive(owner) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
  return FALSE;
}

int platformTestTimerCount(void) { return static_cast<int>(state().timers.size()); }
