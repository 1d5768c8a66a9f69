// The held clock: WaitMessage waits for descriptors instead of moving the
// clock on to the next timer; only an advance makes the timer due.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

// The counter behind data goes up only when a byte was really read. Reading it also empties the
// pipe, so the descriptor does not stay ready.
void readOne(int descriptor, short, void *data) {
  char byte;
  if (read(descriptor, &byte, 1) == 1) ++*static_cast<int *>(data);
}

TEST(HeldClock, WaitMessageWaitsForDescriptorsAndLeavesTheClockAlone) {
  platform::clockHold();
  ASSERT_TRUE(platform::clockHeld());
  DWORD start = GetTickCount();
  ASSERT_NE(SetTimer(nullptr, 0, 100, nullptr), 0u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int heard = 0;
  platformWatchDescriptor(fds[0], POLLIN, readOne, &heard);
  // The byte is in the pipe before the wait starts. With the clock held, the 100 ms timer could
  // not end that wait.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(GetTickCount(), start);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // 99 of the 100 ms leave the timer not yet due; the single millisecond after that reaches it
  // exactly.
  platform::clockAdvanceHeld(99);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  platform::clockAdvanceHeld(1);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_TIMER));
  EXPECT_EQ(GetTickCount(), start + 100);
  // The watch goes before the descriptor is closed and before heard, which it points to, leaves
  // scope.
  platformUnwatchDescriptor(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

TEST(HeldClock, IsLetGoByTheRealClockAndTheReset) {
  platform::clockHold();
  platformTestUseRealClock();
  EXPECT_FALSE(platform::clockHeld());
  // Holding again after the switch to the real clock makes the clock virtual once more, so the
  // reset below has a hold to undo.
  platform::clockHold();
  EXPECT_TRUE(platformTestClockIsVirtual());
  platformTestReset();
  EXPECT_FALSE(platform::clockHeld());
}

}  // namespace
