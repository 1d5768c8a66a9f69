// Times: the clock since start, normalisation of sums and differences.
#include "runtime/vtime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

#include "platform/testing.h"

namespace {

// Exercises the clock and the arithmetic on second and nanosecond pairs, mainly through tables of
// inputs and expected results. The helper builds a value from literal parts without normalising
// it, so each expected value has to be written in normal form. That form keeps nanoseconds in 0 to
// 999999999 and lets only the seconds go negative: one nanosecond before zero is (-1, 999999999).
vtime at(int32_t seconds, uint32_t nanoseconds) {
  vtime t;
  t.seconds = seconds;
  t.nanoseconds = nanoseconds;
  return t;
}

TEST(VtimeTest, LayoutIsNanosecondsThenSeconds) {
  static_assert(sizeof(vtime) == 8);
  static_assert(offsetof(vtime, nanoseconds) == 0 && offsetof(vtime, seconds) == 4);
}

// Advancing the test clock by 61234 ms must split into 61 whole seconds and 234 ms, which is
// 234000000 ns.
TEST(VtimeTest, NowFollowsTheMillisecondClock) {
  vtime start = vtimeNow();
  EXPECT_EQ(start.seconds, 0);
  EXPECT_EQ(start.nanoseconds, 0u);
  platformTestAdvanceClock(61234);
  vtime later = vtimeNow();
  EXPECT_EQ(later.seconds, 61);
  EXPECT_EQ(later.nanoseconds, 234000000u);
}

// The amounts may be negative or exceed a second. For example, 5.5 s plus 3500000000 ns carries to
// exactly 9 s.
TEST(VtimeTest, AddAndSubtractNormalise) {
  struct Case {
    vtime time;
    long seconds, nanoseconds;
    bool add;
    vtime expected;
  } cases[] = {
      {at(0, 900000000), 0, 200000000, true, at(1, 100000000)},
      {at(5, 0), 1, 999999999, true, at(6, 999999999)},
      {at(5, 500000000), 0, 3500000000L, true, at(9, 0)},
      {at(5, 500000000), 0, -700000000, true, at(4, 800000000)},
      {at(5, 100), -2, -2000000000L, true, at(1, 100)},
      {at(1, 100000000), 0, 200000000, false, at(0, 900000000)},
      {at(3, 0), 1, 1, false, at(1, 999999999)},
      {at(0, 0), 0, 1, false, at(-1, 999999999)},
      {at(2, 0), 0, -1500000000L, false, at(3, 500000000)},
      {at(1, 0), 0, 5000000000L, false, at(-4, 0)},
  };
  for (const auto &c : cases) {
    vtime got = c.add ? vtimeAdd(c.time, c.seconds, c.nanoseconds) : vtimeSubtract(c.time, c.seconds, c.nanoseconds);
    EXPECT_EQ(got.seconds, c.expected.seconds) << c.seconds << " " << c.nanoseconds << " " << c.add;
    EXPECT_EQ(got.nanoseconds, c.expected.nanoseconds) << c.seconds << " " << c.nanoseconds << " " << c.add;
  }
}

// Only the nanosecond range is checked here; the seconds are left open.
TEST(VtimeTest, ExtremeArgumentsStayNormalised) {
  vtime got = vtimeAdd(at(0, 999999999), 0, LONG_MAX);
  EXPECT_LT(got.nanoseconds, 1000000000u);
  got = vtimeSubtract(at(0, 0), LONG_MIN, LONG_MIN);
  EXPECT_LT(got.nanoseconds, 1000000000u);
}

TEST(VtimeTest, DifferenceBorrows) {
  long seconds = 0, nanoseconds = 0;
  // Two seconds less 100 ns borrows one second, giving 1 and 999999900. The reversed call gives -2
  // and +100.
  vtimeDifference(at(5, 100), at(3, 200), &seconds, &nanoseconds);
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(nanoseconds, 999999900);
  vtimeDifference(at(3, 200), at(5, 100), &seconds, &nanoseconds);
  EXPECT_EQ(seconds, -2);
  EXPECT_EQ(nanoseconds, 100);
  vtimeDifference(at(7, 5), at(7, 5), &seconds, &nanoseconds);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(nanoseconds, 0);
  EXPECT_LT(vtimeCompare(at(1, 5), at(1, 6)), 0);
  EXPECT_GT(vtimeCompare(at(2, 0), at(1, 999999999)), 0);
  EXPECT_EQ(vtimeCompare(at(2, 3), at(2, 3)), 0);
}

}  // namespace
