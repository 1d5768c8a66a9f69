// The tick count: milliseconds since the platform started, from the
// monotonic clock or, in tests, from a virtual clock that only moves when a
// test or WaitMessage moves it.
#include <cerrno>
#include <ctime>

#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

// Readings all pass through nowMs, which picks the virtual or the real count. Changing clocks
// through switchClock shifts the timers by the jump between the two, while a test's advance moves
// only the count, so timers come nearer.
bool virtualClock = false;
bool heldClock = false;
uint64_t virtualNow = 0;
bool realStarted = false;
uint64_t realStart = 0;

uint64_t monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t realNow() {
  // The first reading fixes the origin, so the real count starts near 0.
  if (!realStarted) {
    realStarted = true;
    realStart = monotonicMs();
  }
  return monotonicMs() - realStart;
}

// Switching clocks keeps every timer's remaining time.
void switchClock(bool toVirtual, uint64_t virtualStart) {
  uint64_t before = platform::nowMs();
  virtualClock = toVirtual;
  if (toVirtual) virtualNow = virtualStart;
  uint64_t after = platform::nowMs();
  // From 5000 to a virtual start of 100 the unsigned difference wraps, and the cast makes it
  // -4900.
  platform::timerShift(static_cast<int64_t>(after - before));
}

}  // namespace

namespace platform {

uint64_t nowMs() { return virtualClock ? virtualNow : realNow(); }

// Sets the count without shifting timers, unlike switchClock.
void clockReset(DWORD startMs) {
  virtualClock = true;
  heldClock = false;
  virtualNow = startMs;
}

void clockHold() {
  if (!virtualClock) switchClock(true, 0);
  heldClock = true;
}

bool clockHeld() { return heldClock; }

void clockAdvanceHeld(uint64_t ms) {
  if (virtualClock) virtualNow += ms;
}

void sleepMs(DWORD ms) {
  // A held clock is not moved by sleeping: the thread really waits instead.
  if (virtualClock && !heldClock) {
    virtualNow += ms;
    return;
  }
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in wait, so the retry sleeps only the rest.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace platform

ULONGLONG GetTickCount64(void) { return platform::nowMs(); }
// Wraps to 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount(void) { return static_cast<DWORD>(platform::nowMs()); }

void platformTestUseVirtualClock(DWORD startMs) { switchClock(true, startMs); }
void platformTestUseRealClock(void) {
  heldClock = false;
  switchClock(false, 0);
}
bool platformTestClockIsVirtual(void) { return virtualClock; }
void platformTestAdvanceClock(DWORD ms) {
  if (virtualClock) virtualNow += ms;
}
