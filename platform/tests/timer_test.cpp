// Timers under the virtual clock: due times, one pending WM_TIMER per
// timer, restart, KillTimer, timer procedures, and WaitMessage moving the
// clock on to the nearest timer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "platform/window.h"

namespace {

// Default processing answers every message, so what these tests see comes from the queue and the
// clock alone.
LRESULT CALLBACK plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT_PTR> fired;
// Records the id of each timer dispatched to it, so the order in `fired` is the order of the
// dispatches.
void CALLBACK timerProc(HWND, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
  fired.push_back(id);
}

class Timers : public testing::Test {
 protected:
  // The listener in testmain has already reset the platform with the clock at 0. The window is
  // never shown, as it is needed only to own timers.
  void SetUp() override {
    fired.clear();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = plain;
    windowClass.lpszClassName = "TimerWindow";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "TimerWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  // The ids of the WM_TIMER messages taken now.
  std::vector<UINT_PTR> due() {
    // The filter takes WM_TIMER alone and leaves other messages queued. Nothing is dispatched, and
    // peeking does not wait, so the virtual clock stays where the test put it.
    std::vector<UINT_PTR> ids;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) ids.push_back(msg.wParam);
    return ids;
  }
  HWND window = nullptr;
};

using Ids = std::vector<UINT_PTR>;

TEST_F(Timers, FireAtTheirVirtualTimesWithOnePendingEach) {
  ASSERT_EQ(SetTimer(window, 1, 100, nullptr), 1u);
  ASSERT_EQ(SetTimer(window, 2, 250, nullptr), 2u);
  // One millisecond short of timer 1's interval; the next step reaches exactly 100, the first
  // moment it is due.
  platformTestAdvanceClock(99);
  EXPECT_EQ(due(), Ids{});
  platformTestAdvanceClock(1);
  EXPECT_EQ(due(), Ids{1});
  EXPECT_EQ(due(), Ids{});
  // Three intervals pass unobserved: still one WM_TIMER for timer 1.
  platformTestAdvanceClock(300);
  MSG msg;
  // Looking twice with PM_NOREMOVE must neither use up the message nor make a second one; due()
  // then finds one for each timer.
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(due(), (Ids{1, 2}));
  EXPECT_EQ(due(), Ids{});
  // The next one is an interval after the last was made.
  platformTestAdvanceClock(100);
  // The clock is at 500. Timer 2's last message was made at 400, so its next is due at 650; on a
  // fixed schedule from 250 it would have come here too.
  EXPECT_EQ(due(), Ids{1});
}

TEST_F(Timers, PostedMessagesComeBeforeTimers) {
  SetTimer(window, 1, 10, nullptr);
  platformTestAdvanceClock(10);
  PostMessageA(window, WM_USER, 0, 0);
  MSG msg;
  // The timer was due before the message was posted, yet the posted one is taken first.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
}

TEST_F(Timers, KillAndRestart) {
  SetTimer(window, 1, 100, nullptr);
  SetTimer(window, 2, 100, nullptr);
  platformTestAdvanceClock(100);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // both pending now
  // Killing withdraws the pending WM_TIMER; setting again restarts.
  EXPECT_TRUE(KillTimer(window, 1));
  EXPECT_FALSE(KillTimer(window, 1));
  SetTimer(window, 2, 100, nullptr);
  // Timer 1's message went with KillTimer and timer 2's with the second SetTimer, whose interval
  // now runs from 100 to 200.
  EXPECT_EQ(due(), Ids{});
  EXPECT_EQ(platformTestTimerCount(), 1);
  platformTestAdvanceClock(99);
  EXPECT_EQ(due(), Ids{});
  platformTestAdvanceClock(1);
  EXPECT_EQ(due(), Ids{2});
}

TEST_F(Timers, WaitMessageMovesTheVirtualClockToTheNearestTimer) {
  platformTestReset(1000);
  // The reset forgot the class and the window of the first SetUp, so both are made again before
  // timers are set on them.
  SetUp();
  SetTimer(window, 1, 700, nullptr);
  SetTimer(window, 2, 300, nullptr);
  // Timer 2 is due at 1300, 1600 and 1900, timer 1 at 1700, so three waits stop at 1300, 1600 and
  // 1700.
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 1300u);
  EXPECT_EQ(due(), Ids{2});
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 1600u);
  EXPECT_EQ(due(), Ids{2});
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 1700u);
  EXPECT_EQ(due(), Ids{1});
  EXPECT_EQ(GetTickCount64(), 1700u);
}

TEST_F(Timers, GetMessageWaitsThroughTheTimer) {
  SetTimer(window, 9, 50, nullptr);
  MSG msg;
  // The queue is empty, so the wait itself must carry the clock from 0 to 50.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_EQ(GetTickCount(), 50u);
}

TEST_F(Timers, TimerProceduresRunOnDispatch) {
  // Without a window the platform chooses the id and the 0 passed is not used; an answer of 0
  // would mean failure.
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 20, timerProc);
  ASSERT_NE(threadTimer, 0u);
  UINT_PTR another = SetTimer(nullptr, 0, 20, timerProc);
  EXPECT_NE(another, threadTimer);
  // Re-setting a thread timer by its id keeps the id.
  EXPECT_EQ(SetTimer(nullptr, another, 35, timerProc), another);
  // The timers fall due at 20 (threadTimer), 30 (the window's) and 35 (another). The first repeats
  // only at 40, so three rounds take each of them once.
  SetTimer(window, 5, 30, timerProc);
  MSG msg;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(timerProc));
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(fired, (Ids{threadTimer, 5, another}));
  // A WM_TIMER made up by hand does not call an arbitrary address.
  msg.hwnd = nullptr;
  // lParam still holds timerProc from the last round; the procedure must not run, because no timer
  // matches this window and id.
  msg.wParam = 12345;
  DispatchMessageA(&msg);
  EXPECT_EQ(fired.size(), 3u);
}

TEST_F(Timers, TimersOfADestroyedWindowVanish) {
  SetTimer(window, 1, 10, nullptr);
  SetTimer(nullptr, 0, 10, nullptr);
  platformTestAdvanceClock(10);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  DestroyWindow(window);
  // The timer set without a window outlives it, and the one message left is that timer's.
  EXPECT_EQ(platformTestTimerCount(), 1);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Timers, SetTimerFailureInjection) {
  // Only the next SetTimer call fails. It must leave no timer behind, and the same call then
  // succeeds.
  platformTestFailNext("SetTimer", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
  EXPECT_EQ(platformTestTimerCount(), 0);
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 1u);
}

TEST(Clock, VirtualClockMovesOnlyWhenMoved) {
  EXPECT_TRUE(platformTestClockIsVirtual());
  EXPECT_EQ(GetTickCount(), 0u);
  platformTestAdvanceClock(1234);
  EXPECT_EQ(GetTickCount(), 1234u);
  // Starts 16 ms below 2^32, so adding 32 gives 0x100000010: the 64-bit count goes on, while the
  // 32-bit one keeps the low half, 0x10.
  platformTestUseVirtualClock(0xFFFFFFF0u);
  platformTestAdvanceClock(0x20);
  EXPECT_EQ(GetTickCount64(), 0x100000010u);
  EXPECT_EQ(GetTickCount(), 0x10u);
  platformTestUseRealClock();
  EXPECT_FALSE(platformTestClockIsVirtual());
  // An hour is 3,600,000 ms, far below the value the virtual clock was left at, so the count must
  // come from another source.
  EXPECT_LT(GetTickCount64(), 3600u * 1000u);
}

}  // namespace
