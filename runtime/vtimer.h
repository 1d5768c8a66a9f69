// Timers: a function called after an interval, once or repeatedly, from the
// event loop. The owner fills the record (callback, interval, client data,
// repeating flag) and starts it; starting schedules a plain event on the
// loop's timer queue whose callback fires the timer. A timer may be
// stopped, restarted or destroyed at any time, also from its own callback.
//
// A repeating timer's next firing is one interval after the loop's current
// time when it fired (the time read at the start of that pass), so a late
// pass shifts every later firing.
#pragma once

#include <cstdint>

#include "runtime/vevent.h"
#include "runtime/vport.h"

typedef struct vtimer vtimer;
typedef void (*vtimerFunc)(vtimer *timer);
typedef void (*vtimerHookFunc)(void);

// Timer flags.
inline constexpr uint32_t vtimerRUNNING = 1;
inline constexpr uint32_t vtimerDESTROY_REQUESTED = 4;
inline constexpr uint32_t vtimerIN_CALLBACK = 8;
inline constexpr uint32_t vtimerREPEATING = 16;
inline constexpr uint32_t vtimerHAS_HOOK = 32;
inline constexpr uint32_t vtimerNOT_POOLED = 64;  // in the caller's memory

struct vtimer {
  vtimerHookFunc hook;  // called before each firing's callback (vtimerSetHook)
  vtimerFunc callback;
  int32_t seconds;  // the interval
  int32_t nanoseconds;
  vword data;  // for the owner
  vevent *event;  // the scheduled event while running
  uint32_t flags;
};

// A pool record, initialised as by vtimerInit but pool-allocated.
vtimer *vtimerCreate(void);
// Caller memory: no hook, a callback that does nothing, zero interval, no
// data, no event; one-shot and not running.
void vtimerInit(vtimer *timer);
void vtimerStart(vtimer *timer);
void vtimerStop(vtimer *timer);
// Inside the timer's own callback this only asks for the destruction,
// which happens once the callback returns. A timer in caller memory is
// stopped and otherwise left alone.
void vtimerDestroy(vtimer *timer);
void vtimerSetHook(vtimer *timer, vtimerHookFunc hook);

// Convenience for owners: the repeating flag.
void vtimerSetRepeating(vtimer *timer, int repeating);
int vtimerIsRunning(const vtimer *timer);
