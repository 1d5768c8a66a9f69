// Times in nanoseconds and seconds.
#include "runtime/vtime.h"

#include "platform/window.h"

namespace {

constexpr int64_t kBillion = vtimeNANOSECONDS_PER_SECOND;

// Splits n into whole seconds (rounded toward minus infinity) and the
// nanoseconds left over (0 to 999999999).
void split(int64_t n, int64_t *seconds, int64_t *rest) {
  int64_t q = n / kBillion, r = n % kBillion;
  if (r < 0) {
    r += kBillion;
    q--;
  }
  *seconds = q;
  *rest = r;
}

// Seconds wrap like 32-bit arithmetic; nanoseconds may lie anywhere a sum
// of two normalised parts can put them.
vtime make(uint64_t seconds, int64_t nanoseconds) {
  int64_t carry, rest;
  split(nanoseconds, &carry, &rest);
  vtime result;
  result.nanoseconds = (uint32_t)rest;
  result.seconds = (int32_t)(uint32_t)(seconds + (uint64_t)carry);
  return result;
}

}  // namespace

vtime vtimeNow(void) {
  ULONGLONG ms = GetTickCount64();
  vtime result;
  result.seconds = (int32_t)(ms / 1000);
  result.nanoseconds = (uint32_t)(ms % 1000) * 1000000u;
  return result;
}

vtime vtimeAdd(vtime time, long seconds, long nanoseconds) {
  int64_t carry, rest;
  split(nanoseconds, &carry, &rest);
  return make((uint64_t)(int64_t)time.seconds + (uint64_t)seconds + (uint64_t)carry, (int64_t)time.nanoseconds + rest);
}

vtime vtimeSubtract(vtime time, long seconds, long nanoseconds) {
  int64_t carry, rest;
  split(nanoseconds, &carry, &rest);
  return make((uint64_t)(int64_t)time.seconds - (uint64_t)seconds - (uint64_t)carry, (int64_t)time.nanoseconds - rest);
}

void vtimeDifference(vtime a, vtime b, long *seconds, long *nanoseconds) {
  int64_t s = (int64_t)a.seconds - b.seconds;
  int64_t n = (int64_t)a.nanoseconds - (int64_t)b.nanoseconds;
  if (n < 0) {
    n += kBillion;
    s--;
  }
  if (seconds) *seconds = s;
  if (nanoseconds) *nanoseconds = n;
}

int vtimeCompare(vtime a, vtime b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds ? -1 : 1;
  return 0;
}
