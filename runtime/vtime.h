// Times: nanoseconds (0 to 999999999) then seconds, in that order.
#pragma once

#include <cstdint>

typedef struct vtime {
  uint32_t nanoseconds;
  int32_t seconds;
} vtime;

inline constexpr uint32_t vtimeNANOSECONDS_PER_SECOND = 1000000000u;

// The time since the program started, from the platform's monotonic
// millisecond clock (GetTickCount64).
vtime vtimeNow(void);
// The sum; nanoseconds normalised by carrying whole seconds (any sign).
vtime vtimeAdd(vtime time, long seconds, long nanoseconds);
// The difference; nanoseconds normalised to 0..999999999 by borrowing.
vtime vtimeSubtract(vtime time, long seconds, long nanoseconds);
// a minus b, with a borrow when the nanoseconds would be negative.
void vtimeDifference(vtime a, vtime b, long *seconds, long *nanoseconds);
// Negative, zero or positive as a is before, at or after b.
int vtimeCompare(vtime a, vtime b);
