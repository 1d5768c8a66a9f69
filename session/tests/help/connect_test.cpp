// Finding the server: an existing reference file, starting the program
// and polling for its file, and the one-second waits in the message queue.
#include "platform/window.h"
#include "runtime/vsys.h"
#include "session/tests/help/help_test.h"

namespace {

using namespace helptest;

class Connect : public HelpTest {};

// Without a reference file nothing is read; the program is started only
// when the caller allows it and it can be found, and no wait is spent when
// it cannot.
TEST_F(Connect, WithoutAFileTheServerIsStartedOnlyWhenAllowedAndFound) {
  std::string empty = home() + "/../empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  findServerIn(empty);
  EXPECT_EQ(vhelpprocessStartServer(), 0);
  EXPECT_EQ(vhelpprocessConnect(1), nullptr);
  useSilentServer();
  EXPECT_EQ(vhelpprocessStartServer(), 1);
  EXPECT_EQ(vhelpprocessConnect(0), nullptr);
  EXPECT_EQ(GetTickCount(), 0u) << "no wait was spent";
}

TEST_F(Connect, AnExistingFileIsReadWithoutStartingTheServer) {
  findServerIn(home());  // no program to start: a start would fail
  vinstanceGuard published(serviceReference());
  ASSERT_EQ(vhelpprocessPublishReference(published.get()), 1);
  vinstance *reference = vhelpprocessConnect(1);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(attributesOf(reference), attributesOf(published.get()));
  vinstanceDestroy(reference);
  EXPECT_EQ(GetTickCount(), 0u);
}

// A started program that never publishes is given twelve one-second waits.
TEST_F(Connect, AServerThatNeverPublishesIsGivenTwelveSeconds) {
  useSilentServer();
  EXPECT_EQ(vhelpprocessConnect(1), nullptr);
  EXPECT_EQ(GetTickCount(), 12000u);
}

// A started server whose file appears in the fourth second is read after
// the fourth wait. The file is published from a look at the message queue:
// a descriptor that is always ready runs at every look, and as the
// virtual clock would at that point, it moves the clock on to the end of
// the wait under way.
vinstance *toPublish = nullptr;

TEST_F(Connect, AFilePublishedInTheFourthSecondIsReadAfterTheFourthWait) {
  useSilentServer();
  vinstanceGuard published(serviceReference());
  toPublish = published.get();
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  platformWatchDescriptor(
      ready[0], POLLIN,
      [](int, short, void *) {
        DWORD now = GetTickCount();
        if (now >= 3000 && toPublish) {
          EXPECT_EQ(vhelpprocessPublishReference(toPublish), 1);
          toPublish = nullptr;
        }
        platformTestAdvanceClock(1000 - now % 1000);
      },
      nullptr);
  vinstance *reference = vhelpprocessConnect(1);
  platformUnwatchDescriptor(ready[0]);
  close(ready[0]);
  close(ready[1]);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(GetTickCount(), 4000u);
  EXPECT_EQ(attributesOf(reference), attributesOf(published.get()));
  vinstanceDestroy(reference);
}

// ---- the wait ---------------------------------------------------------------------------------

int dispatched = 0;

LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER || message == WM_TIMER) ++dispatched;
  return DefWindowProcA(window, message, wParam, lParam);
}

// The wait takes its own timer's message and nothing else: posted messages
// and another timer's message stay queued, undispatched, for the event
// loop; its timer is gone afterwards.
TEST_F(Connect, AWaitTakesOnlyItsTimerAndLeavesTheRestQueued) {
  vsysStartup();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = countingProc;
  windowClass.lpszClassName = "helpCounting";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "helpCounting", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(vsysGetTaskWindow(), WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 0, 0));
  ASSERT_NE(SetTimer(window, 7, 500, nullptr), 0u);
  int timers = platformTestTimerCount();

  vhelpprocessWaitSeconds(2);
  EXPECT_EQ(GetTickCount(), 2000u);
  vhelpprocessWaitSeconds(0);
  EXPECT_EQ(GetTickCount(), 2000u);
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(platformTestTimerCount(), timers);

  std::vector<UINT> left;
  MSG message;
  while (left.size() < 4 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    left.push_back(message.message);
    if (message.message == WM_TIMER) {
      EXPECT_EQ(message.wParam, 7u);
    }
  }
  EXPECT_EQ(left, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_TIMER}));
}

// A timer that cannot be set ends the wait, and a client's connection,
// with Module/Limit; nothing is left behind.
TEST_F(Connect, AWaitWithoutATimerRaisesModuleLimit) {
  useSilentServer();
  vsysStartup();
  int timers = platformTestTimerCount();
  platformTestFailNext("SetTimer", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([] { vhelpprocessWaitSeconds(1); }), &vexModuleLimitClass);
  platformTestFailNext("SetTimer", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([] { vhelpprocessConnect(1); }), &vexModuleLimitClass);
  EXPECT_EQ(platformTestTimerCount(), timers);
}

}  // namespace
