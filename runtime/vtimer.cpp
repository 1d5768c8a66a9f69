// Timers on the event loop's timer queue.
#include "runtime/vtimer.h"

#include <exception>
#include <utility>

#include "runtime/vmodule.h"
#include "runtime/vpool.h"

namespace {

// Made on first use; forgotten (and freed) by a module exit handler, after
// which events of old timers find no pool and do nothing.
vpool *timerPool = nullptr;

void forgetPool(void) {
  if (!timerPool) return;
  vpoolDestroy(timerPool);
  timerPool = nullptr;
}

void startPool() {
  veventStartup();
  if (timerPool) return;
  timerPool = vpoolCreate(sizeof(vtimer));
  vmoduleAddExitHandler(forgetPool);
}

void doNothing(vtimer *) {}

void release(vtimer *timer) {
  if (!(timer->flags & vtimerNOT_POOLED) && timerPool) vpoolFree(timerPool, timer);
}

// When an exception leaves the hook or the callback, the loop destroys the
// event it was dispatching: a timer still holding that event forgets it and
// stops, so it never touches the destroyed record.
struct DetachOnException {
  vtimer *timer;
  vevent *event;
  int exceptionsAtEntry = std::uncaught_exceptions();
  ~DetachOnException() {
    if (std::uncaught_exceptions() == exceptionsAtEntry || !timer) return;
    if (timer->event == event && !(event->flags & veventFLAG_QUEUED)) vtimerStop(timer);
  }
};

// Clears the in-callback mark and carries out a destroy asked for meanwhile,
// on every way out of the hook or the callback. A firing inside a running
// callback (the callback restarted its timer and runs a nested loop) leaves
// both to that outer callback, which still uses the timer after it; a
// destroy asked for meanwhile only stops the timer there, so its event is
// neither rescheduled nor left pointing at the timer.
struct InCallback {
  vtimer *timer;
  DetachOnException *detach;
  bool nested;
  InCallback(vtimer *t, DetachOnException *d) : timer(t), detach(d), nested((t->flags & vtimerIN_CALLBACK) != 0) {
    timer->flags |= vtimerIN_CALLBACK;
  }
  ~InCallback() {
    if (nested) {
      if (timer->flags & vtimerDESTROY_REQUESTED) vtimerStop(timer);
      return;
    }
    timer->flags &= ~vtimerIN_CALLBACK;
    if (timer->flags & vtimerDESTROY_REQUESTED) {
      detach->timer = nullptr;
      vtimerDestroy(timer);
    }
  }
};

int fire(vevent *event) {
  vtimer *timer = reinterpret_cast<vtimer *>(event->data);
  if (!timer || !timerPool || !(timer->flags & vtimerRUNNING)) return 1;
  DetachOnException detach{timer, event};
  if ((timer->flags & vtimerHAS_HOOK) && (event->flags & veventFLAG_HOOK_PHASE)) {
    event->flags &= (uint8_t)~veventFLAG_HOOK_PHASE;
    {
      // A destroy asked for by the hook waits until it returns, as inside
      // the callback.
      InCallback guard(timer, &detach);
      if (timer->hook) timer->hook();
    }
    if (!detach.timer) return 1;
    // The hook may have stopped or restarted the timer.
    if (timer->event == event && (timer->flags & vtimerRUNNING)) veventRepost(event);
    return 1;
  }
  // A one-shot timer is no longer running once it fires (the event it
  // forgets is destroyed by the loop after this dispatch).
  if (!(timer->flags & vtimerREPEATING)) vtimerStop(timer);
  {
    InCallback guard(timer, &detach);
    timer->callback(timer);
  }
  if (!detach.timer) return 1;
  if ((timer->flags & vtimerRUNNING) && (timer->flags & vtimerREPEATING) && timer->event == event) {
    if (timer->flags & vtimerHAS_HOOK) event->flags |= veventFLAG_HOOK_PHASE;
    veventPostDelayed(event, timer->seconds, timer->nanoseconds);
  }
  return 1;
}

}  // namespace

vtimer *vtimerCreate(void) {
  startPool();
  vtimer *timer = static_cast<vtimer *>(vpoolAlloc(timerPool));
  vtimerInit(timer);
  timer->flags &= ~vtimerNOT_POOLED;
  return timer;
}

void vtimerInit(vtimer *timer) {
  startPool();
  timer->hook = nullptr;
  timer->callback = doNothing;
  timer->seconds = 0;
  timer->nanoseconds = 0;
  timer->data = 0;
  timer->event = nullptr;
  timer->flags = vtimerNOT_POOLED;
}

void vtimerStart(vtimer *timer) {
  if (timer->flags & vtimerRUNNING) vtimerStop(timer);
  vevent *event = veventCreate();
  event->callback = fire;
  event->data = reinterpret_cast<vword>(timer);
  if (timer->flags & vtimerHAS_HOOK) event->flags |= veventFLAG_HOOK_PHASE;
  timer->event = event;
  timer->flags |= vtimerRUNNING;
  veventPostDelayed(event, timer->seconds, timer->nanoseconds);
}

void vtimerStop(vtimer *timer) {
  if (!(timer->flags & vtimerRUNNING)) return;
  vevent *event = std::exchange(timer->event, nullptr);
  timer->flags &= ~vtimerRUNNING;
  if (!event) return;
  // A queued event leaves its queue now: left there until its time came
  // (to find no timer and do nothing), a timer restarted often (a server's
  // idle timer, restarted by every request) would keep one such event per
  // restart for a whole interval. The event being dispatched (the timer is
  // stopped from its own callback) is in no queue and forgets the timer.
  if (veventWithdrawCallback(fire, timer) == 0) event->data = 0;
}

void vtimerDestroy(vtimer *timer) {
  if (timer->flags & vtimerIN_CALLBACK) {
    timer->flags |= vtimerDESTROY_REQUESTED;
    return;
  }
  vtimerStop(timer);
  release(timer);
}

void vtimerSetHook(vtimer *timer, vtimerHookFunc hook) {
  timer->hook = hook;
  if (hook)
    timer->flags |= vtimerHAS_HOOK;
  else
    timer->flags &= ~vtimerHAS_HOOK;
}

void vtimerSetRepeating(vtimer *timer, int repeating) {
  if (repeating)
    timer->flags |= vtimerREPEATING;
  else
    timer->flags &= ~vtimerREPEATING;
}

int vtimerIsRunning(const vtimer *timer) { return (timer->flags & vtimerRUNNING) ? 1 : 0; }
