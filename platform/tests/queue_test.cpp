// The message queue: order, filters, WM_QUIT, WaitMessage and its wake-up
// sources (signal-posted WM_NULL, watched descriptors), and the deadlock
// guard of the virtual clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

std::vector<UINT> dispatched;

LRESULT CALLBACK plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  dispatched.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

class Queue : public testing::Test {
 protected:
  void SetUp() override {
    dispatched.clear();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = plain;
    windowClass.lpszClassName = "QueueWindow";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    first = CreateWindowExA(0, "QueueWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    second = CreateWindowExA(0, "QueueWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    dispatched.clear();
  }
  // Drains the queue with the given filter, answering (window, message) in
  // the order taken.
  std::vector<std::pair<HWND, UINT>> take(HWND window, UINT low, UINT high) {
    std::vector<std::pair<HWND, UINT>> taken;
    MSG msg;
    while (PeekMessageA(&msg, window, low, high, PM_REMOVE)) taken.emplace_back(msg.hwnd, msg.message);
    return taken;
  }
  HWND first = nullptr;
  HWND second = nullptr;
};

using Taken = std::vector<std::pair<HWND, UINT>>;

TEST_F(Queue, PostedMessagesComeInOrderAndFiltersPickFromThem) {
  PostMessageA(first, WM_USER + 1, 11, 12);
  PostMessageA(second, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);
  PostMessageA(first, WM_USER + 4, 0, 0);
  PostMessageA(second, WM_USER + 5, 0, 0);

  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, first);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 12);

  EXPECT_EQ(take(first, 0, 0), (Taken{{first, WM_USER + 1}, {first, WM_USER + 4}}));
  EXPECT_EQ(take(nullptr, WM_USER + 3, WM_USER + 5), (Taken{{nullptr, WM_USER + 3}, {second, WM_USER + 5}}));
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{second, WM_USER + 2}}));
}

TEST_F(Queue, ThreadMessagesOnlyFilterAndDispatch) {
  PostMessageA(first, WM_USER, 0, 0);
  PostMessageA(nullptr, WM_USER + 1, 0, 0);
  EXPECT_EQ(take(reinterpret_cast<HWND>(intptr_t{-1}), 0, 0), (Taken{{nullptr, WM_USER + 1}}));
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_USER}));
}

TEST_F(Queue, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  PostQuitMessage(5);
  PostMessageA(first, WM_USER, 0, 0);
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  // WM_QUIT passes any filter.
  EXPECT_EQ(GetMessageA(&msg, first, WM_USER, WM_USER), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, WaitMessageReturnsForMessagesPostedSinceTheLastLook) {
  PostMessageA(first, WM_USER, 0, 0);
  EXPECT_TRUE(WaitMessage());
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE) == FALSE);  // a look; nothing for `second`
  SetTimer(nullptr, 0, 500, nullptr);
  // The message for `first` was seen: WaitMessage waits for the timer.
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 500u);
}

TEST_F(Queue, WaitMessageWithNothingToWaitForDies) {
  PostMessageA(first, WM_USER, 0, 0);
  MSG msg;
  PeekMessageA(&msg, second, 0, 0, PM_REMOVE);
  // The alarm turns a wait that never ends into a failure instead of a hang.
  EXPECT_EXIT((alarm(60), WaitMessage()), testing::ExitedWithCode(3), "WaitMessage would wait forever");
}

HWND signalTarget;
void postFromHandler(int) { PostMessageA(signalTarget, WM_NULL, 0, 0); }

struct SignalHandler {
  explicit SignalHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
  }
  ~SignalHandler() { sigaction(SIGUSR1, &previous, nullptr); }
  struct sigaction previous;
};

TEST_F(Queue, WmNullFromASignalHandlerWakesWaitMessage) {
  SignalHandler handler(postFromHandler);
  signalTarget = first;
  raise(SIGUSR1);
  raise(SIGUSR1);  // two posts before a look arrive as one wake-up
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{first, WM_NULL}}));
  signalTarget = nullptr;
  raise(SIGUSR1);
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{nullptr, WM_NULL}}));
}

TEST_F(Queue, WmNullFromAnotherThreadsSignalWakesABlockedWait) {
  // Under the real clock with nothing else to wait for, WaitMessage blocks
  // in poll() until the self-pipe is written. The alarm turns a missed
  // wake-up into a failure instead of a hang.
  platformTestUseRealClock();
  SignalHandler handler(postFromHandler);
  signalTarget = second;
  alarm(30);
  std::thread poster([] { raise(SIGUSR1); });  // the handler runs on that thread
  EXPECT_TRUE(WaitMessage());
  poster.join();
  alarm(0);
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{second, WM_NULL}}));
}

TEST_F(Queue, WmNullForADestroyedWindowIsDropped) {
  SignalHandler handler(postFromHandler);
  signalTarget = first;
  raise(SIGUSR1);
  DestroyWindow(first);
  PostMessageA(second, WM_USER, 0, 0);
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{second, WM_USER}}));
}

struct PipeSeen {
  int descriptor = -1;
  short events = 0;
  char byte = 0;
  HWND post = nullptr;
};

void onReadable(int descriptor, short events, void *data) {
  PipeSeen *seen = static_cast<PipeSeen *>(data);
  seen->descriptor = descriptor;
  seen->events = events;
  ASSERT_EQ(read(descriptor, &seen->byte, 1), 1);
  PostMessageA(seen->post, WM_USER + 7, 0, 0);
}

TEST_F(Queue, AWatchedDescriptorWakesWaitMessageAndRunsItsCallback) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PipeSeen seen;
  seen.post = first;
  platformWatchDescriptor(fds[0], POLLIN, onReadable, &seen);
  // A timer further away must not be jumped to while the pipe is ready.
  SetTimer(first, 1, 1000, nullptr);
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(seen.descriptor, fds[0]);
  EXPECT_TRUE(seen.events & POLLIN);
  EXPECT_EQ(seen.byte, 'z');
  EXPECT_EQ(GetTickCount(), 0u);
  EXPECT_EQ(take(nullptr, WM_USER, WM_USER + 10), (Taken{{first, WM_USER + 7}}));

  // PeekMessageA serves ready descriptors too; unwatched ones are left alone.
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  EXPECT_EQ(take(nullptr, WM_USER, WM_USER + 10), (Taken{{first, WM_USER + 7}}));
  EXPECT_EQ(seen.byte, 'y');
  platformUnwatchDescriptor(fds[0]);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(take(nullptr, WM_USER, WM_USER + 10).empty());
  close(fds[0]);
  close(fds[1]);
}

void countCalls(int, short, void *data) { ++*static_cast<int *>(data); }

TEST_F(Queue, AClosedWatchedDescriptorIsReportedOnceAndDropped) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  int calls = 0;
  platformWatchDescriptor(fds[0], POLLIN, countCalls, &calls);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(calls, 1);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(calls, 1);
}

TEST_F(Queue, PostFailureInjection) {
  platformTestFailNext("PostMessageA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(PostMessageA(first, WM_USER, 0, 0));
  // WM_NULL never takes the ordinary way, so it cannot be made to fail.
  platformTestFailNext("PostMessageA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(PostMessageA(first, WM_NULL, 0, 0));
  EXPECT_EQ(take(nullptr, 0, 0), (Taken{{first, WM_NULL}}));
}

}  // namespace
