// The event loop: dispatch order, deferred events, nested loops and stop
// requests, exceptions through loop levels, message pumping by priority,
// the handler table and the window procedure's road, signals.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/tests/support/journal.h"
#include "runtime/vevent.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"
#include "runtime/vtimer.h"

namespace {

// A plain event whose callback notes its name (kept in the client data).
int noteName(vevent *event) {
  note(reinterpret_cast<const char *>(event->data));
  return 1;
}

vevent *named(const char *name, int priority = veventPRIORITY_DEFAULT) {
  vevent *event = veventCreate();
  event->callback = noteName;
  event->data = reinterpret_cast<vword>(name);
  event->priority = priority;
  return event;
}

int stopMain(vevent *) {
  note("stop");
  veventStopMain();
  return 1;
}

// Posts an event that stops the main loop; with a priority below every
// other it runs last.
void postStop(int priority = 0) {
  vevent *event = veventCreate();
  event->callback = stopMain;
  event->priority = priority;
  veventPost(event);
}

// Posts an event that stops the main loop `seconds` from now.
void postStopIn(long seconds) {
  vevent *event = veventCreate();
  event->callback = stopMain;
  veventPostDelayed(event, seconds, 0);
}

// A window of the test's own that notes the messages it gets.
LRESULT CALLBACK notingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) {
    note("msg" + std::to_string(message - WM_USER));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND makeWindow(WNDPROC procedure, const char *className) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = className;
  EXPECT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  return window;
}

class Vevent : public testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    veventStartup();
  }
};

// ---- dispatch order

struct OrderCase {
  const char *what;
  int priorities[5];  // 0 ends the list; -1 stands for an update event
  const char *expected;
};

TEST_F(Vevent, DispatchesByPriorityThenTimeThenPostingOrder) {
  static const char *names[] = {"a", "b", "c", "d", "e"};
  const OrderCase cases[] = {
      {"equal priorities keep posting order", {127, 127, 127, 0}, "a b c"},
      {"a higher priority posted later runs first", {127, 127, 127, 128, 0}, "d a b c"},
      {"an update event runs after a plain event posted after it", {-1, 127, 0}, "b a"},
      {"priorities descend, ties by posting order", {5, 200, 5, 200, 0}, "b d a c"},
  };
  for (const OrderCase &c : cases) {
    journal().clear();
    for (int i = 0; i < 5 && c.priorities[i]; ++i) {
      vevent *event = c.priorities[i] == -1 ? veventCreateUpdate() : veventCreate();
      event->callback = noteName;
      event->data = reinterpret_cast<vword>(names[i]);
      if (c.priorities[i] != -1) event->priority = c.priorities[i];
      veventPost(event);
    }
    postStop(1);
    veventRunMain();
    EXPECT_EQ(journal(), std::string(c.expected) + " stop") << c.what;
  }
}

TEST_F(Vevent, MessagesWaitWhileTheFirstEventIsAbove127) {
  HWND window = makeWindow(notingProc, "Noting");
  PostMessageA(window, WM_USER + 1, 0, 0);
  veventPost(named("a"));
  veventPost(named("b"));
  veventPost(named("c"));
  veventPost(named("urgent", 128));
  postStop(1);
  // All posted within one clock tick: all due at once, none waits for the
  // clock (which stands still here).
  veventRunMain();
  EXPECT_EQ(journal(), "urgent msg1 a b c stop");
  EXPECT_EQ(nowMs(), 0);
}

// A first event above 127 that is not due yet holds no message back: the
// loop would otherwise wake for the unread message at once, again and again.
TEST_F(Vevent, AnUrgentEventNotYetDueLetsMessagesThrough) {
  static HWND window;
  window = makeWindow(notingProc, "Noting");
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    vevent *urgent = named("urgent-deferred", 200);
    veventPostDeferred(urgent);
    PostMessageA(window, WM_USER + 5, 0, 0);
    postStopIn(2);
    return 1;
  };
  veventPost(poster);
  veventRunMain();
  EXPECT_EQ(journal(), "msg5 urgent-deferred stop");
}

TEST_F(Vevent, PumpedMessagesGoThroughTheMessageDispatcherAndTheAcceleratorTable) {
  HWND window = makeWindow(notingProc, "Noting");
  static int offered;
  offered = 0;
  veventMessageDispatcher = [](MSG *message) {
    if (message->message >= WM_USER) offered++;
    veventDispatchMessage(message);
  };
  // No accelerator is ever translated yet: the message still reaches the
  // window with a table and its window current.
  veventAccelTable = reinterpret_cast<HACCEL>(1);
  veventAccelWindow = window;
  PostMessageA(window, WM_USER + 2, 0, 0);
  postStop(1);
  veventRunMain();
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(journal(), "msg2 stop");
  veventAccelTable = nullptr;
  veventAccelWindow = nullptr;
}

// A window of a class with 8 extra bytes is taken for an MDI frame: its
// messages are offered to the MDI system keys of the client window kept in
// its first extra word, and (none being translated here) still reach it.
TEST_F(Vevent, MessagesOfAnMdiFrameStillReachTheFrame) {
  HWND client = makeWindow(notingProc, "Client");
  WNDCLASSA frameClass = {};
  frameClass.lpfnWndProc = notingProc;
  frameClass.lpszClassName = "Frame";
  frameClass.cbWndExtra = 8;
  ASSERT_NE(RegisterClassA(&frameClass), 0);
  HWND frame = CreateWindowExA(0, "Frame", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  SetWindowLongA(frame, 0, reinterpret_cast<LONG_PTR>(client));
  EXPECT_EQ(GetClassLongA(frame, GCL_CBWNDEXTRA), 8u);
  EXPECT_EQ(GetClassLongA(client, GCL_CBWNDEXTRA), 0u);
  PostMessageA(frame, WM_USER + 6, 0, 0);
  PostMessageA(client, WM_USER + 7, 0, 0);
  postStop(1);
  veventRunMain();
  EXPECT_EQ(journal(), "msg6 msg7 stop");
}

// ---- pointer events

int noteType(vevent *event) {
  note("t" + std::to_string(event->type) + "@" + std::to_string(event->u.pointer.x));
  return 1;
}

TEST_F(Vevent, MotionRunsCoalesceAndDragRunsBecomeDragSteps) {
  veventHandlerTable table;
  veventInitHandlerTable(&table);
  for (veventFunc &handler : table.handlers) handler = noteType;
  veventSetHandlerTable(&table);
  for (int i = 1; i <= 5; ++i) {
    vevent *motion = veventCreateMotion();
    motion->u.pointer.x = i;
    veventPost(motion);
  }
  for (int i = 6; i <= 7; ++i) {
    vevent *drag = veventCreateDrag();
    drag->u.pointer.x = i;
    veventPost(drag);
  }
  postStop(1);
  veventRunMain();
  EXPECT_EQ(journal(), "t14@5 t3@6 t4@7 stop");
}

// ---- time stamps

TEST_F(Vevent, StampsAddASequenceWithinATickAndFollowTheTimeMode) {
  platformTestAdvanceClock(7);
  veventPost(named("a"));  // the loop has not read the clock since start-up
  vevent *first = veventCreate();
  vevent *second = veventCreate();
  veventPost(first);
  veventPost(second);
  EXPECT_EQ(first->time.nanoseconds + 1, second->time.nanoseconds);
  EXPECT_EQ(first->time.seconds, 0);
  EXPECT_LT(first->time.nanoseconds, 1000000u) << "time mode 0 reads the clock only after a wait";

  veventSetTimeMode(1);
  vevent *third = veventCreate();
  veventPost(third);
  EXPECT_EQ(third->time.nanoseconds, 7000000u) << "the new time restarts the sequence";
  veventSetTimeMode(0);
  postStop(1);
  veventRunMain();
}

// Work posted by handlers within one clock tick is due at once: the
// sequence number in the stamp orders events, it does not delay them.
int chainLeft;
int chainLink(vevent *) {
  note(std::to_string(chainLeft));
  if (--chainLeft > 0) {
    vevent *next = veventCreate();
    next->callback = chainLink;
    veventPost(next);
  } else {
    veventStopMain();
  }
  return 1;
}

TEST_F(Vevent, EventsPostedByHandlersRunWithoutWaitingForTheClock) {
  chainLeft = 5;
  vevent *event = veventCreate();
  event->callback = chainLink;
  veventPost(event);
  veventRunMain();
  EXPECT_EQ(journal(), "5 4 3 2 1");
  EXPECT_EQ(nowMs(), 0) << "no wait was needed";
}

// A timer event is moved once the time is strictly past its stamp; the
// loop's wait reaches that point instead of returning early and spinning.
TEST_F(Vevent, AZeroDelayTimerEventRunsAfterOneTick) {
  vevent *soon = named("soon");
  veventPostDelayed(soon, 0, 0);
  vevent *stop = veventCreate();
  stop->callback = stopMain;
  veventPostDelayed(stop, 0, 0);
  veventRunMain();
  EXPECT_EQ(journal(), "soon stop");
  EXPECT_EQ(nowMs(), 1);
}

// ---- deferred events

TEST_F(Vevent, DeferredEventsAreHeldOneSecond) {
  static long postedAt, deferredAt, plainAt;
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    postedAt = nowMs();
    vevent *deferred = veventCreate();
    deferred->callback = [](vevent *) {
      deferredAt = nowMs();
      veventStopMain();
      return 1;
    };
    veventPostDeferred(deferred);
    vevent *plain = veventCreate();
    plain->callback = [](vevent *) {
      plainAt = nowMs();
      return 1;
    };
    veventPost(plain);
    return 1;
  };
  veventPost(poster);
  veventRunMain();
  EXPECT_GE(deferredAt - postedAt, 1000);
  EXPECT_LE(deferredAt - postedAt, 1002);
  EXPECT_LT(plainAt, deferredAt);
}

// A stream of higher-priority work, each event posting the next one (a
// server's requests arriving without a pause), holds a low-priority
// deferred event back for one second past its due time at most; a
// not-yet-due deferred event of high priority holds back no due work.
long streamLeft;

// One event of the stream: a millisecond's work, then the next event.
int streamStep(vevent *) {
  platformTestAdvanceClock(1);
  if (--streamLeft > 0) {
    vevent *next = veventCreate();
    next->priority = 191;
    next->callback = streamStep;
    veventPost(next);
  } else {
    postStop(0);
  }
  return 1;
}

TEST_F(Vevent, DeferredEventsRunWithinASecondOfBeingDueUnderAStreamOfWork) {
  static long postedAt, deferredAt;
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    postedAt = nowMs();
    vevent *deferred = named("deferred", 0);
    deferred->callback = [](vevent *) {
      deferredAt = nowMs();
      return 1;
    };
    veventPostDeferred(deferred);
    veventPostDeferred(named("urgent-deferred", 250));
    streamLeft = 5000;
    vevent *stream = veventCreate();
    stream->priority = 191;
    stream->callback = streamStep;
    veventPost(stream);
    return 1;
  };
  veventPost(poster);
  veventRunMain();
  EXPECT_EQ(streamLeft, 0);
  EXPECT_GE(deferredAt - postedAt, 1000);
  EXPECT_LE(deferredAt - postedAt, 2002) << "the stream ran to its end first";
  EXPECT_EQ(journal(), "urgent-deferred stop");
}

// A stream of messages (a server's requests over a socket, each taking a
// millisecond and leaving two deferred destructions behind) does not pile
// deferred work up: the loop reads messages in batches, and a deferred
// event overdue by a second runs before the next batch, so what waits is
// about what two seconds of the stream left (4,000 events), however long
// the stream runs. Taking one deferred event per batch of 64 messages
// instead, 20,000 would be waiting at the end.
struct MessageStream {
  long left = 0;
  long pending = 0, mostPending = 0;
  HWND window = nullptr;
} stream;

int deferredRan(vevent *) {
  stream.pending--;
  return 1;
}

LRESULT CALLBACK streamProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
  platformTestAdvanceClock(1);
  for (int i = 0; i < 2; ++i) {
    vevent *deferred = veventCreate();
    deferred->callback = deferredRan;
    veventPostDeferred(deferred);
    stream.pending++;
  }
  stream.mostPending = std::max(stream.mostPending, stream.pending);
  if (--stream.left > 0) {
    PostMessageA(window, WM_USER, 0, 0);
  } else {
    postStop(0);
  }
  return 0;
}

TEST_F(Vevent, DeferredWorkDoesNotPileUpUnderAStreamOfMessages) {
  stream = MessageStream{};
  stream.window = makeWindow(streamProc, "Stream");
  stream.left = 10000;
  PostMessageA(stream.window, WM_USER, 0, 0);
  veventRunMain();
  EXPECT_EQ(stream.left, 0);
  EXPECT_LE(stream.mostPending, 2 * 2000 + 2 * veventPUMP_BATCH);
  EXPECT_GE(stream.mostPending, 2 * 1000) << "nothing waits less than the second deferred work is held";
  postStopIn(3);
  veventRunMain();
  EXPECT_EQ(stream.pending, 0);
}

// Withdrawing a window's events takes them from every queue (posted,
// timed, deferred) and leaves the others in their order.
TEST_F(Vevent, WithdrawingAWindowsEventsLeavesTheOthersInOrder) {
  static int windows[2];
  static struct vwindow *const gone = reinterpret_cast<struct vwindow *>(&windows[0]);
  static struct vwindow *const kept = reinterpret_cast<struct vwindow *>(&windows[1]);
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    auto post = [](const char *name, struct vwindow *window, int how) {
      vevent *event = named(name);
      event->window = window;
      if (how == 0) veventPost(event);
      if (how == 1) veventPostDelayed(event, 0, 500000000);
      if (how == 2) veventPostDeferred(event);
    };
    post("a", kept, 0);
    post("x", gone, 0);
    post("b", nullptr, 0);
    post("y", gone, 1);
    post("c", kept, 1);
    post("z", gone, 2);
    post("d", kept, 2);
    post("w", gone, 0);
    veventWithdrawWindow(gone);
    veventWithdrawWindow(nullptr);  // nothing
    postStopIn(2);
    return 1;
  };
  veventPost(poster);
  veventRunMain();
  EXPECT_EQ(journal(), "a b c d stop");
}

// Withdrawing the events that carry an object (as their client data) takes
// them from every queue and leaves the others in their order.
TEST_F(Vevent, WithdrawingTheEventsCarryingAnObjectLeavesTheOthersInOrder) {
  static const char gone[] = "x";
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    auto post = [](const char *name, int how) {
      vevent *event = named(name);
      if (how == 0) veventPost(event);
      if (how == 1) veventPostDelayed(event, 0, 500000000);
      if (how == 2) veventPostDeferred(event);
    };
    post("a", 0);
    post(gone, 0);
    post("b", 1);
    post(gone, 1);
    post(gone, 2);
    post("c", 2);
    veventWithdrawData(gone);
    veventWithdrawData(nullptr);  // nothing
    postStopIn(2);
    return 1;
  };
  veventPost(poster);
  veventRunMain();
  EXPECT_EQ(journal(), "a b c stop");
}

// Withdrawing by callback and object takes exactly the events carrying
// both, wherever they sit in a queue (first, middle, last, alone) and
// however many there are, answers their number, and leaves every other
// event (the same object under another callback too) in its order.
TEST_F(Vevent, WithdrawingByCallbackTakesExactlyTheMatchingEventsFromAnyPlace) {
  static const char *const kNames[] = {"a", "b", "c", "d", "e", "f", "g"};
  static const char gone[] = "x";
  static const auto noteOther = [](vevent *event) {
    note(std::string("other-") + reinterpret_cast<const char *>(event->data));
    return 1;
  };
  struct Case {
    int count;            // events posted
    std::vector<int> at;  // the places of the matching ones
    bool other;           // one more with the object under another callback, posted last
  };
  const Case cases[] = {
      {1, {0}, false},    {2, {0}, false},    {2, {1}, false},       {7, {0}, false}, {7, {3}, false},
      {7, {6}, false},    {7, {0, 6}, false}, {7, {1, 2, 5}, false}, {7, {}, false},  {3, {2}, true},
      {1, {}, true},      {7, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " events, " << c.at.size() << " matching, other " << c.other);
    journal().clear();
    std::string expected;
    for (int i = 0; i < c.count; ++i) {
      const bool match = std::find(c.at.begin(), c.at.end(), i) != c.at.end();
      veventPost(named(match ? gone : kNames[i]));
      if (!match) expected += std::string(expected.empty() ? "" : " ") + kNames[i];
    }
    if (c.other) {
      vevent *event = named(gone);
      event->callback = noteOther;
      veventPost(event);
      expected += std::string(expected.empty() ? "" : " ") + "other-x";
    }
    EXPECT_EQ(veventWithdrawCallback(noteName, gone), static_cast<int>(c.at.size()));
    EXPECT_EQ(veventWithdrawCallback(noteName, gone), 0) << "nothing left to withdraw";
    postStop(0);
    veventRunMain();
    EXPECT_EQ(journal(), expected + (expected.empty() ? "" : " ") + "stop");
  }
}

// ---- stop requests and nested loops

TEST_F(Vevent, StopMainEndsOnceTheQueueIsEmptyAndTimersDoNotKeepItRunning) {
  vevent *later = named("later");
  veventPostDelayed(later, 10, 0);
  veventPost(named("a"));
  veventStopMain();
  veventPost(named("b"));
  veventRunMain();
  EXPECT_EQ(journal(), "a b");
  EXPECT_LT(nowMs(), 10000);
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(veventIsQuitPending(), 1) << "no level runs";
  // The timer event is still queued: a later run dispatches it.
  vevent *stopper = veventCreate();
  stopper->callback = stopMain;
  veventPostDelayed(stopper, 11, 0);
  veventRunMain();
  EXPECT_EQ(journal(), "a b later stop");
}

TEST_F(Vevent, AStoppedNestedLoopLeavesTheMainQueueToTheOuterLoop) {
  vevent *outer = veventCreate();
  outer->callback = [](vevent *) {
    veventPost(named("queued"));
    veventLoop *loop = veventCreateLoop();
    veventStopLoop(loop);
    veventRunLoop(loop);
    note("nested-done@" + std::to_string(veventGetLevelCount()));
    veventDestroyLoop(loop);
    postStop(1);
    return 1;
  };
  veventPost(outer);
  veventRunMain();
  EXPECT_EQ(journal(), "nested-done@1 queued stop");
}

TEST_F(Vevent, NestedLoopsRunEventsAndStopFromInside) {
  static veventLoop *nested;
  vevent *outer = veventCreate();
  outer->callback = [](vevent *) {
    nested = veventCreateLoop();
    vevent *inner = veventCreate();
    inner->callback = [](vevent *) {
      note("inner@" + std::to_string(veventGetLevelCount()));
      // A stop of the main loop from a nested level does not end this one.
      veventStopMain();
      note("quit" + std::to_string(veventIsQuitPending()));
      veventStopLoop(nested);
      note("quit" + std::to_string(veventIsQuitPending()));
      return 1;
    };
    veventPost(inner);
    veventRunLoop(nested);
    veventDestroyLoop(nested);
    note("back@" + std::to_string(veventGetLevelCount()));
    veventPost(named("after"));
    return 1;
  };
  veventPost(outer);
  veventRunMain();
  EXPECT_EQ(journal(), "inner@2 quit0 quit1 back@1 after");
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(veventGetMainLoop()->stops, 0) << "the main loop consumed its stop request";
}

TEST_F(Vevent, DeferredEventsBelongToTheLevelThatPostedThem) {
  static veventLoop *nested;
  vevent *outer = veventCreate();
  outer->callback = [](vevent *) {
    nested = veventCreateLoop();
    vevent *inner = veventCreate();
    inner->callback = [](vevent *) {
      vevent *deferred = named("deferred");
      veventPostDeferred(deferred);
      vevent *stop = veventCreate();
      stop->callback = [](vevent *) {
        veventStopLoop(nested);
        return 1;
      };
      veventPostDelayed(stop, 2, 0);
      return 1;
    };
    veventPost(inner);
    veventRunLoop(nested);
    veventDestroyLoop(nested);
    note("nested-done");
    postStop(1);
    return 1;
  };
  veventPost(outer);
  veventRunMain();
  EXPECT_EQ(journal(), "deferred nested-done stop");
}

TEST_F(Vevent, AnExceptionPassesThroughNestedLevelsAndLeavesTheLoopUsable) {
  static int levelsAtCatch;
  vevent *outer = veventCreate();
  outer->callback = [](vevent *) {
    vevent *middle = veventCreate();
    middle->callback = [](vevent *) {
      vevent *raising = veventCreate();
      raising->callback = [](vevent *) -> int {
        _vexGenerate(&vexArgRangeClass, vexSetMessage, "from a handler", vexEND);
      };
      veventPost(raising);
      veventLoop *innermost = veventCreateLoop();
      vguard<veventLoop, veventDestroyLoop> free(innermost);
      veventRunLoop(innermost);
      return 1;
    };
    veventPost(middle);
    veventLoop *loop = veventCreateLoop();
    vexWITH_HANDLING {
      veventRunLoop(loop);
    } vexON_EXCEPTION {
      levelsAtCatch = veventGetLevelCount();
      if (vexFindException(&vexArgRangeClass)) note("caught-in-outer-handler");
      vexRERAISE();
    } vexEND_HANDLING;
    return 1;
  };
  veventPost(outer);
  const vexClass *got = raised([] { veventRunMain(); });
  EXPECT_EQ(got, &vexArgRangeClass);
  EXPECT_EQ(levelsAtCatch, 1) << "the nested levels were left on the way";
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(_vexGetTopHandler()->previous, nullptr) << "every loop frame was popped";

  journal().clear();
  veventPost(named("again"));
  postStop(1);
  veventRunMain();
  EXPECT_EQ(journal(), "again stop");
}

// A handler that caught an exception without discarding it leaves it
// current: the loop raises it again once it ends, so it is not lost.
TEST_F(Vevent, AnExceptionCaughtButNotDiscardedIsRaisedWhenTheLoopEnds) {
  vevent *catcher = veventCreate();
  catcher->callback = [](vevent *) {
    vexWITH_HANDLING {
      _vexGenerate(&vexArgNullClass, vexSetMessage, "kept", vexEND);
    } vexON_EXCEPTION {
      note("caught");
    } vexEND_HANDLING;
    return 1;
  };
  veventPost(catcher);
  veventPost(named("after"));
  veventStopMain();
  EXPECT_EQ(raised([] { veventRunMain(); }), &vexArgNullClass);
  EXPECT_EQ(journal(), "caught after");
  EXPECT_EQ(veventGetLevelCount(), 0);
}

// ---- waits

TEST_F(Vevent, WaitsThroughTheTaskWindowTimerOrWaitMessage) {
  static long timedMs;
  static int plainWaits;
  timedMs = -1;
  plainWaits = 0;
  veventTimedWait = [](long seconds, long nanoseconds) {
    if (timedMs < 0) timedMs = seconds * 1000 + nanoseconds / 1000000;
    veventWaitTimed(seconds, nanoseconds);
  };
  vevent *half = named("half");
  veventPostDelayed(half, 0, 500000000);
  {
    vevent *stop = veventCreate();
    stop->callback = stopMain;
    veventPostDelayed(stop, 0, 600000000);
  }
  veventRunMain();
  EXPECT_EQ(timedMs, 501) << "the first wait: until just past the half-second stamp";
  EXPECT_GE(nowMs(), 600);
  EXPECT_LE(nowMs(), 602);
  EXPECT_EQ(journal(), "half stop");
  EXPECT_EQ(platformTestTimerCount(), 0) << "the wait timer was killed";

  // With nothing queued at all, the loop sleeps in WaitMessage.
  veventWait = []() -> BOOL {
    plainWaits++;
    veventStopMain();
    return TRUE;
  };
  veventRunMain();
  EXPECT_EQ(plainWaits, 1);
  veventWait = WaitMessage;
  veventTimedWait = veventWaitTimed;
}

TEST_F(Vevent, TheTimedWaitSleepsOnATaskWindowTimerAndReportsAFailedTimer) {
  long before = nowMs();
  veventWaitTimed(0, 999999);  // below one millisecond: no wait
  EXPECT_EQ(nowMs(), before);
  veventWaitTimed(0, 250000000);
  EXPECT_EQ(nowMs(), before + 250);
  EXPECT_EQ(platformTestTimerCount(), 0);
  platformTestFailNext("SetTimer", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([] { veventWaitTimed(1, 0); }), &vexModuleLimitClass);
}

// A wait longer than the window timer can hold is cut to the longest one
// (the loop wakes early and waits again), not wrapped to a short one; and
// the timer set for a wait is the one killed, with or without the task
// window (gone once the system layer has shut down).
TEST_F(Vevent, TheTimedWaitKeepsLongWaitsLongAndKillsItsOwnTimer) {
  long before = nowMs();
  veventWaitTimed(4294967, 297000000);  // 2^32 + 1 ms
  EXPECT_EQ(nowMs() - before, (long)INT_MAX);
  EXPECT_EQ(platformTestTimerCount(), 0);

  vsysShutdown();
  ASSERT_EQ(vsysGetTaskWindow(), nullptr);
  before = nowMs();
  veventWaitTimed(0, 5000000);
  EXPECT_EQ(nowMs(), before + 5);
  EXPECT_EQ(platformTestTimerCount(), 0) << "the wait's timer outlived the wait";
}

// After a wait inside the pass (the zero wait before an event below
// priority 63) the clock is stale: the next post reads it again. Without a
// wait, time mode 0 stamps with the time read at the start of the pass.
TEST_F(Vevent, APostAfterTheLoopWaitedReadsTheClockAgain) {
  struct Case {
    int priority;
    long expectedMs;  // the probe's stamp, counted from the event's start
  };
  static long startMs, stampMs;
  const Case cases[] = {{10, 5}, {127, 0}};
  for (const Case &c : cases) {
    vevent *event = veventCreate();
    event->priority = c.priority;
    event->callback = [](vevent *) {
      startMs = nowMs();
      platformTestAdvanceClock(5);  // the handler's own work
      vevent *probe = veventCreate();
      veventPost(probe);
      stampMs = (long)probe->time.seconds * 1000 + (long)(probe->time.nanoseconds / 1000000);
      return 1;
    };
    veventPost(event);
    postStop(0);
    veventRunMain();
    EXPECT_EQ(stampMs - startMs, c.expectedMs) << "priority " << c.priority;
  }
}

// A raise made while cleaning up after an earlier raise goes to an older
// frame than the loop's; the level is left on that way too.
TEST_F(Vevent, ARaiseFromCleanUpCodeStillLeavesTheLoopLevel) {
  vevent *event = veventCreate();
  event->callback = [](vevent *) -> int {
    try {
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "first", vexEND);
    } catch (...) {
      _vexGenerate(&vexArgNullClass, vexSetMessage, "raised while cleaning up", vexEND);
    }
  };
  veventPost(event);
  EXPECT_EQ(raised([] { veventRunMain(); }), &vexArgNullClass);
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(_vexGetTopHandler()->previous, nullptr);
}

// ---- handler table, dispatch now, window procedure road

int handledKeys;
int keyHandler(vevent *event) {
  handledKeys++;
  return event->u.key.virtualKey;
}

LRESULT CALLBACK keyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    vevent *event = veventCreateKeyDown();
    event->u.key.virtualKey = (int32_t)wParam;
    return veventDispatchNow(event);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Vevent, TheWindowProcedureDispatchesThroughTheCurrentHandlerTable) {
  veventHandlerTable table;
  veventInitHandlerTable(&table);
  table.handlers[veventKEY_DOWN] = keyHandler;
  veventHandlerTable *previous = veventSetHandlerTable(&table);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->handlers[veventKEY_DOWN](nullptr), 1) << "the default handler answers 1";

  HWND window = makeWindow(keyProc, "Keys");
  handledKeys = 0;
  EXPECT_EQ(SendMessageA(window, WM_KEYDOWN, 42, 0), 42);
  PostMessageA(window, WM_KEYDOWN, 7, 0);
  postStop(1);
  veventRunMain();
  EXPECT_EQ(handledKeys, 2);
  EXPECT_EQ(veventSetHandlerTable(previous), &table);
}

TEST_F(Vevent, DispatchCallsTheTableWhenTheCallbackDeclines) {
  struct Case {
    int callbackResult;  // -1: no callback
    bool withTable;
    int expected;
  };
  static int callbackResult;
  veventHandlerTable table;
  veventInitHandlerTable(&table);
  table.handlers[veventPLAIN] = [](vevent *) { return 9; };
  const Case cases[] = {{-1, true, 9}, {0, true, 9}, {5, true, 5}, {0, false, 0}, {-1, false, 0}};
  for (const Case &c : cases) {
    vevent *event = veventCreate();
    callbackResult = c.callbackResult;
    if (c.callbackResult >= 0) event->callback = [](vevent *) { return callbackResult; };
    EXPECT_EQ(veventDispatch(event, c.withTable ? &table : nullptr), c.expected)
        << "callback " << c.callbackResult << " table " << c.withTable;
    veventDestroy(event);
  }
}

TEST_F(Vevent, HandlerTablesCopyAndDestroyByTheirHeapMark) {
  veventHandlerTable *heap = veventCreateHandlerTable();
  veventHandlerTable embedded;
  veventInitHandlerTable(&embedded);
  embedded.handlers[3] = keyHandler;
  veventCopyHandlerTable(&embedded, heap);
  EXPECT_EQ(heap->handlers[3], keyHandler);
  EXPECT_EQ(heap->flags & veventTABLE_NOT_HEAP, 0) << "the destination keeps its own mark";
  veventCopyHandlerTable(heap, &embedded);
  EXPECT_NE(embedded.flags & veventTABLE_NOT_HEAP, 0);
  veventDestroyHandlerTable(&embedded);  // not heap-allocated: left alone
  veventDestroyHandlerTable(heap);       // freed (the leak checker watches)
}

TEST_F(Vevent, DispatchNowKeepsReferencedOrQueuedEventsAndDestroysTheRest) {
  static vevent *kept;
  vevent *referenced = veventCreate();
  veventReference(referenced);
  EXPECT_EQ(veventDispatchNow(referenced), 1) << "the default handler answered";
  EXPECT_EQ(veventGetReferenceCount(referenced), 1);
  veventRelease(referenced);
  veventRelease(referenced);  // never below zero, never destroys
  EXPECT_EQ(veventGetReferenceCount(referenced), 0);
  veventDestroy(referenced);

  vevent *reposting = veventCreate();
  reposting->callback = [](vevent *event) {
    if (kept) return 1;
    kept = event;
    veventPost(event);
    return 1;
  };
  veventDispatchNow(reposting);
  EXPECT_NE(kept->flags & veventFLAG_QUEUED, 0);
  EXPECT_EQ(raised([] { veventDestroy(kept); }), &vexModuleStateClass) << "a queued event cannot be destroyed";
  // A handler that destroys the event it is given: the loop does not
  // destroy it a second time (the address checker watches).
  vevent *selfDestroying = veventCreate();
  selfDestroying->callback = [](vevent *event) {
    veventDestroy(event);
    return 1;
  };
  veventPost(selfDestroying);
  EXPECT_EQ(raised([] { veventPost(kept); }), &vexModuleStateClass) << "nor be queued twice";
  postStop(1);
  veventRunMain();  // dispatches it again and destroys it
}

// A handler that destroys the event it is given and makes a new one, which
// may take the freed record: the dispatcher, looking at its event after the
// handler, must not take the new event for it and destroy that.
TEST_F(Vevent, AHandlerMayDestroyItsEventAndKeepANewOne) {
  static vevent *made;
  for (bool now : {false, true}) {
    SCOPED_TRACE(now ? "veventDispatchNow" : "the loop");
    made = nullptr;
    vevent *event = veventCreate();
    event->callback = [](vevent *given) {
      veventDestroy(given);
      made = veventCreate();
      return 1;
    };
    if (now) {
      veventDispatchNow(event);
    } else {
      veventPost(event);
      postStop(1);
      veventRunMain();
    }
    ASSERT_NE(made, nullptr);
    vevent *next = veventCreate();
    EXPECT_NE(next, made) << "the kept event was destroyed with the dispatched one";
    veventDestroy(next);
    veventDestroy(made);
  }
}

TEST_F(Vevent, CopiesAndRecordsInHandStartClean) {
  vevent *geometry = veventCreateGeometry();
  geometry->u.geometry.width = 30;
  geometry->priority = 9;
  veventReference(geometry);
  vevent *copy = veventCopy(geometry);
  EXPECT_EQ(copy->type, veventGEOMETRY);
  EXPECT_EQ(copy->u.geometry.width, 30);
  EXPECT_EQ(copy->priority, 9);
  EXPECT_EQ(veventGetReferenceCount(copy), 0);
  EXPECT_EQ(copy->flags & veventFLAG_QUEUED, 0);
  veventRelease(geometry);
  veventDestroy(geometry);
  veventDestroy(copy);

  // A record in the caller's memory: all fields set by its constructor, and
  // a destroy after dispatch only takes it off the list of events.
  vevent inHand;
  std::memset(&inHand, 0xAB, sizeof inHand);
  veventInitUpdate(&inHand);
  EXPECT_EQ(inHand.type, veventUPDATE);
  EXPECT_EQ(inHand.priority, veventPRIORITY_UPDATE);
  EXPECT_EQ(inHand.u.pointer.x, 0);
  EXPECT_EQ(inHand.callback, nullptr);
  veventPost(&inHand);
  postStop(0);
  veventRunMain();
  EXPECT_EQ(inHand.flags & veventFLAG_LISTED, 0);
}

// Every constructor, pool record or record in hand, clears the routing's
// binding and the key fields; a copy keeps them.
struct ConstructorCase {
  const char *name;
  vevent *(*create)(void);
  void (*init)(vevent *);
  int type;
};

TEST_F(Vevent, ConstructorsClearTheBindingAndCopiesKeepIt) {
  static const char interned[] = "Select";
  const ConstructorCase cases[] = {
      {"plain", veventCreate, veventInitPlain, veventPLAIN},
      {"button down", veventCreateButtonDown, veventInitButtonDown, veventBUTTON_DOWN},
      {"button up", veventCreateButtonUp, veventInitButtonUp, veventBUTTON_UP},
      {"drag step", veventCreateDragStep, veventInitDragStep, veventDRAG_STEP},
      {"drag", veventCreateDrag, veventInitDrag, veventDRAG},
      {"geometry", veventCreateGeometry, veventInitGeometry, veventGEOMETRY},
      {"focus in", veventCreateFocusIn, veventInitFocusIn, veventFOCUS_IN},
      {"focus out", veventCreateFocusOut, veventInitFocusOut, veventFOCUS_OUT},
      {"key down", veventCreateKeyDown, veventInitKeyDown, veventKEY_DOWN},
      {"key up", veventCreateKeyUp, veventInitKeyUp, veventKEY_UP},
      {"enter", veventCreateEnter, veventInitEnter, veventENTER},
      {"leave", veventCreateLeave, veventInitLeave, veventLEAVE},
      {"window state", veventCreateWindowState, veventInitWindowState, veventWINDOW_STATE},
      {"update", veventCreateUpdate, veventInitUpdate, veventUPDATE},
      {"motion", veventCreateMotion, veventInitMotion, veventMOTION},
  };
  for (const ConstructorCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A pool record that held a routed key event before.
    vevent *used = c.create();
    used->binding = interned;
    used->u.key = {1, 2, 3, 4, 5};
    veventDestroy(used);
    vevent *pooled = c.create();
    EXPECT_EQ(pooled->type, c.type);
    EXPECT_EQ(pooled->binding, nullptr);
    EXPECT_EQ(pooled->u.key.virtualKey, 0);
    EXPECT_EQ(pooled->u.key.keyWord, 0);
    EXPECT_EQ(pooled->u.key.character, 0);

    pooled->binding = interned;
    pooled->u.key = {-7, 9, 0x41, (int32_t)0x00410002, 'a'};
    vevent *copy = veventCopy(pooled);
    EXPECT_EQ(copy->binding, interned);
    EXPECT_EQ(copy->u.key.x, -7);
    EXPECT_EQ(copy->u.key.y, 9);
    EXPECT_EQ(copy->u.key.virtualKey, 0x41);
    EXPECT_EQ(copy->u.key.keyWord, 0x00410002);
    EXPECT_EQ(copy->u.key.character, 'a');
    veventDestroy(copy);
    veventDestroy(pooled);

    vevent inHand;
    std::memset(&inHand, 0xAB, sizeof inHand);
    c.init(&inHand);
    EXPECT_EQ(inHand.type, c.type);
    EXPECT_EQ(inHand.binding, nullptr);
    EXPECT_EQ(inHand.u.key.keyWord, 0);
    veventDestroy(&inHand);
  }
}

// ---- processing pending work

// Both run a nested level, as from a handler of the running loop.
TEST_F(Vevent, ProcessPendingZeroHandsOverMessagesOnly) {
  static HWND window;
  window = makeWindow(notingProc, "Noting");
  vevent *handler = veventCreate();
  handler->callback = [](vevent *) {
    veventPost(named("queued"));
    PostMessageA(window, WM_USER + 3, 0, 0);
    veventProcessPending(0, 0);
    note("returned@" + std::to_string(veventGetLevelCount()));
    postStop(1);
    return 1;
  };
  veventPost(handler);
  veventRunMain();
  EXPECT_EQ(journal(), "msg3 returned@1 queued stop");
}

TEST_F(Vevent, ProcessPendingOneRunsDueEventsAheadOfItsMarkerWithoutMessages) {
  static HWND window;
  window = makeWindow(notingProc, "Noting");
  vevent *handler = veventCreate();
  handler->priority = 250;
  handler->callback = [](vevent *) {
    veventPost(named("high", 200));
    veventPost(named("low", 10));
    PostMessageA(window, WM_USER + 4, 0, 0);
    platformTestAdvanceClock(1);
    veventProcessPending(1, 100);
    note("returned");
    if (veventMessagePump != veventPumpMessages) note("pump-not-restored");
    postStop(1);
    return 1;
  };
  veventPost(handler);
  veventRunMain();
  EXPECT_EQ(journal(), "high returned msg4 low stop");
}

TEST_F(Vevent, TheModalDialogHookKeepsEventsRunning) {
  HWND dialog = makeWindow(notingProc, "Dialog");
  EXPECT_EQ(veventModalDialogHook(dialog, WM_CREATE, 0, 0), 1);
  EXPECT_EQ(platformTestTimerCount(), 1);
  veventPost(named("under-dialog"));
  platformTestAdvanceClock(1);
  EXPECT_EQ(veventModalDialogHook(dialog, WM_TIMER, 101, 0), 1);
  EXPECT_EQ(journal(), "under-dialog");
  EXPECT_EQ(veventModalDialogHook(dialog, WM_TIMER, 5, 0), 0);
  EXPECT_EQ(veventModalDialogHook(dialog, WM_DESTROY, 0, 0), 1);
  EXPECT_EQ(platformTestTimerCount(), 0);
  EXPECT_EQ(veventModalDialogHook(dialog, WM_PAINT, 0, 0), 0);
}

TEST_F(Vevent, FlushHandlesWhatIsQueuedAndReturns) {
  veventPost(named("a"));
  veventPost(named("b"));
  veventFlush();
  EXPECT_EQ(journal(), "a b");
  EXPECT_EQ(veventGetLevelCount(), 0);
}

// ---- the end of the Windows session, as the window layer drives it

LRESULT CALLBACK sessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER + 9) return DefWindowProcA(window, message, wParam, lParam);
  veventBeginSessionEnd(1);
  note("ending" + std::to_string(veventSessionEnding));
  veventPost(named("pending-work"));
  postStop(1);
  veventRunForSessionEnd();
  note("quit" + std::to_string(veventIsQuitPending()));
  veventStopMain();
  veventEndSessionEnd();
  note("ending" + std::to_string(veventSessionEnding));
  return 0;
}

TEST_F(Vevent, SessionEndRunsTheMainLoopAgainThenStopsIt) {
  HWND window = makeWindow(sessionProc, "Session");
  PostMessageA(window, WM_USER + 9, 0, 0);
  veventRunMain();
  EXPECT_EQ(journal(), "ending1 pending-work stop quit0 ending0");
  EXPECT_EQ(veventGetLevelCount(), 0);
}

// A close of the task window (mode 0) raises the answer as the end of the
// session (mode 1) does; lowering it clears the mode.
TEST_F(Vevent, TheSessionEndAnswerIsRaisedInEitherMode) {
  EXPECT_EQ(veventIsSessionEndRaised(), 0);
  for (int mode : {0, 1}) {
    veventBeginSessionEnd(mode);
    EXPECT_EQ(veventIsSessionEndRaised(), 1) << mode;
    EXPECT_EQ(veventSessionEnding, mode);
    veventEndSessionEnd();
    EXPECT_EQ(veventIsSessionEndRaised(), 0) << mode;
    EXPECT_EQ(veventSessionEnding, 0);
  }
}

// ---- signals

class VeventSignals : public Vevent, public testing::WithParamInterface<int> {};

TEST_P(VeventSignals, ASignalEndsTheMainLoop) {
  static int number;
  number = GetParam();
  vevent *sender = veventCreate();
  sender->callback = [](vevent *) {
    note("send");
    kill(getpid(), number);
    return 1;
  };
  veventPostDelayed(sender, 0, 300000000);
  veventRunMain();
  EXPECT_EQ(journal(), "send");
  EXPECT_EQ(veventGetLevelCount(), 0);
  // The handler put the default handling back.
  EXPECT_EQ(std::signal(number, SIG_DFL), SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Numbers, VeventSignals, testing::Values(SIGINT, SIGTERM, SIGQUIT, SIGHUP));

// A signal that comes after a pass has looked for one, while the message
// pump runs, has its wake-up message taken by that very pump. The loop must
// still see it before it sleeps: with nothing queued it would sleep for
// ever, with a timer queued until the timer. The pump hook sends the
// signal from inside the pump, once.
struct LateSignalCase {
  const char *name;
  long timerSeconds;  // 0: nothing else queued
};

void PrintTo(const LateSignalCase &c, std::ostream *out) { *out << c.name; }

class VeventLateSignal : public Vevent, public testing::WithParamInterface<LateSignalCase> {
 protected:
  void TearDown() override { veventMessagePump = veventPumpMessages; }
};

TEST_P(VeventLateSignal, ASignalDuringThePumpEndsTheLoopWithoutSleeping) {
  static bool sent;
  sent = false;
  veventMessagePump = [] {
    if (!sent) {
      sent = true;
      note("signal");
      raise(SIGTERM);
    }
    veventPumpMessages();
  };
  if (GetParam().timerSeconds) veventPostDelayed(named("timer"), GetParam().timerSeconds, 0);
  DWORD before = GetTickCount();
  veventRunMain();
  EXPECT_EQ(journal(), "signal");
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_LT(GetTickCount() - before, 1000u) << "the loop slept although a signal had come";
}

INSTANTIATE_TEST_SUITE_P(Waits, VeventLateSignal,
                         testing::Values(LateSignalCase{"nothing_queued", 0}, LateSignalCase{"timer_in_an_hour", 3600}),
                         [](const testing::TestParamInfo<LateSignalCase> &info) { return info.param.name; });

// Steady traffic: a socket whose peer sends without pause (each message
// handled reads a chunk and the peer at once sends the next, so the queue
// is never found empty), each message costing 1 ms of the platform clock,
// while a 100 ms timer runs. The timer fires every period within one pump
// batch of its time; at 2 s its callback raises SIGTERM, which ends the
// loop while the traffic still flows (within 1 s of real time; past that
// the peer stops sending, so a loop that never looks up ends all the same
// and the test fails instead of hanging).
struct SteadyTraffic {
  int fds[2] = {-1, -1};  // ours, the peer's
  HWND window = nullptr;
  bool signalled = false;
  std::chrono::steady_clock::time_point signalledAt;
  bool cut = false;  // the peer stopped sending before the loop ended
  long handled = 0;
  std::vector<DWORD> firings;
};
SteadyTraffic *traffic = nullptr;

constexpr UINT kTrafficMessage = WM_USER + 7;
constexpr DWORD kTrafficMs = 2000;
constexpr int kPeriodMs = 100;

void trafficReady(int fd, short, void *) {
  platformUnwatchDescriptor(fd);
  PostMessageA(traffic->window, kTrafficMessage, 0, 0);
}

void peerSends() {
  char chunk[512] = {};
  ASSERT_EQ(send(traffic->fds[1], chunk, sizeof chunk, MSG_DONTWAIT), static_cast<ssize_t>(sizeof chunk));
}

LRESULT CALLBACK trafficProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kTrafficMessage) return DefWindowProcA(window, message, wParam, lParam);
  char chunk[512];
  if (recv(traffic->fds[0], chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return 0;
  traffic->handled++;
  platformTestAdvanceClock(1);
  bool late = GetTickCount() > 3 * kTrafficMs ||
              (traffic->signalled && std::chrono::steady_clock::now() - traffic->signalledAt > std::chrono::seconds(1));
  if (late) {
    traffic->cut = true;
    return 0;
  }
  peerSends();
  platformWatchDescriptor(traffic->fds[0], POLLIN, trafficReady, nullptr);
  return 0;
}

TEST_F(Vevent, UnderSteadyTrafficTimersKeepTheirPeriodAndSigtermEndsTheLoop) {
  SteadyTraffic state;
  traffic = &state;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, state.fds), 0);
  state.window = makeWindow(trafficProc, "SteadyTraffic");
  peerSends();
  platformWatchDescriptor(state.fds[0], POLLIN, trafficReady, nullptr);
  DWORD start = GetTickCount();
  vtimer *timer = vtimerCreate();
  timer->nanoseconds = kPeriodMs * 1000000;
  vtimerSetRepeating(timer, 1);
  timer->data = start;
  timer->callback = [](vtimer *t) {
    traffic->firings.push_back(GetTickCount());
    if (GetTickCount() - static_cast<DWORD>(t->data) < kTrafficMs || traffic->signalled) return;
    traffic->signalled = true;
    traffic->signalledAt = std::chrono::steady_clock::now();
    raise(SIGTERM);
  };
  vtimerStart(timer);
  veventRunMain();
  vtimerDestroy(timer);
  platformUnwatchDescriptor(state.fds[0]);
  close(state.fds[0]);
  close(state.fds[1]);
  DestroyWindow(state.window);
  traffic = nullptr;

  EXPECT_TRUE(state.signalled);
  EXPECT_FALSE(state.cut) << "the loop did not end while the traffic flowed";
  EXPECT_GT(state.handled, static_cast<long>(kTrafficMs)) << "the traffic was not served meanwhile";
  // Each firing is due one period after the one before (the first, one
  // after the start); it comes within one batch of messages, 1 ms each,
  // and the clock's millisecond.
  ASSERT_FALSE(state.firings.empty());
  DWORD previous = start;
  for (DWORD firing : state.firings) {
    EXPECT_GE(firing - previous, static_cast<DWORD>(kPeriodMs));
    EXPECT_LE(firing - previous, static_cast<DWORD>(kPeriodMs + veventPUMP_BATCH + 1)) << "at " << firing - start;
    previous = firing;
  }
  EXPECT_GE(state.firings.size(), static_cast<size_t>(kTrafficMs / (kPeriodMs + veventPUMP_BATCH + 1)));
}

// Traffic from many peers that queues work of its own as it is served, as
// a server's does: each peer sends without pause (the next chunk as soon
// as one is handled, a millisecond of the platform clock each), and each
// chunk handled queues an event. At 2 s the chunk handled raises SIGTERM, which must
// end the loop while the traffic still flows (within 1 s of real time;
// past that the peers stop sending, so a loop that never looks up ends all
// the same and the test fails instead of hanging).
//  - "deferred work": each chunk is read by the message's window
//    procedure and leaves a deferred event (a window's destruction, due a
//    second later); with twenty peers a batch of messages leaves far more
//    than a pass runs, so some are always overdue;
//  - "driver notifications": the message only posts an event of priority
//    191 (a channel driver's notification, run before any message is
//    pumped), which reads the chunk; one is always queued.
struct QueuedWorkCase {
  const char *name;
  bool deferred;  // else the notification reads
};

void PrintTo(const QueuedWorkCase &c, std::ostream *out) { *out << c.name; }

struct Crowd {
  static constexpr int kPeers = 20;
  int fds[kPeers][2] = {};  // ours, the peer's
  HWND window = nullptr;
  bool deferred = false;
  bool signalled = false;
  std::chrono::steady_clock::time_point signalledAt;
  bool cut = false;
  long handled = 0;
  long leftAfterTheLoop = 0;  // queued work that had not run when the loop ended
  long queued = 0;
};
Crowd *crowd = nullptr;

constexpr UINT kCrowdMessage = WM_USER + 8;

int peerOf(int fd) {
  for (int i = 0; i < Crowd::kPeers; ++i)
    if (crowd->fds[i][0] == fd) return i;
  return -1;
}

void crowdReady(int fd, short, void *) {
  platformUnwatchDescriptor(fd);
  PostMessageA(crowd->window, kCrowdMessage, static_cast<WPARAM>(peerOf(fd)), 0);
}

void crowdSends(int peer) {
  char chunk[64] = {};
  ASSERT_EQ(send(crowd->fds[peer][1], chunk, sizeof chunk, MSG_DONTWAIT), static_cast<ssize_t>(sizeof chunk));
}

// Reads the peer's chunk and has it send the next, unless the traffic is
// over.
void serveChunk(int peer) {
  char chunk[64];
  if (recv(crowd->fds[peer][0], chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return;
  crowd->handled++;
  platformTestAdvanceClock(1);
  if (GetTickCount() >= 2000 && !crowd->signalled) {
    crowd->signalled = true;
    crowd->signalledAt = std::chrono::steady_clock::now();
    raise(SIGTERM);
  }
  bool late = GetTickCount() > 6000 ||
              (crowd->signalled && std::chrono::steady_clock::now() - crowd->signalledAt > std::chrono::seconds(1));
  if (late) {
    crowd->cut = true;
    return;
  }
  crowdSends(peer);
  platformWatchDescriptor(crowd->fds[peer][0], POLLIN, crowdReady, nullptr);
}

int queuedWorkRuns(vevent *) {
  crowd->queued--;
  return 1;
}

int notificationRuns(vevent *event) {
  crowd->queued--;
  serveChunk(static_cast<int>(event->data));
  return 1;
}

LRESULT CALLBACK crowdProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kCrowdMessage) return DefWindowProcA(window, message, wParam, lParam);
  int peer = static_cast<int>(wParam);
  vevent *work = veventCreate();
  crowd->queued++;
  if (crowd->deferred) {
    work->callback = queuedWorkRuns;
    veventPostDeferred(work);
    serveChunk(peer);
  } else {
    work->callback = notificationRuns;
    work->priority = 191;
    work->data = static_cast<vword>(peer);
    veventPost(work);
  }
  return 0;
}

class VeventQueuedWork : public Vevent, public testing::WithParamInterface<QueuedWorkCase> {};

TEST_P(VeventQueuedWork, UnderTrafficThatQueuesWorkSigtermEndsTheLoop) {
  Crowd state;
  crowd = &state;
  state.deferred = GetParam().deferred;
  state.window = makeWindow(crowdProc, "Crowd");
  for (int i = 0; i < Crowd::kPeers; ++i) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, state.fds[i]), 0);
    crowdSends(i);
    platformWatchDescriptor(state.fds[i][0], POLLIN, crowdReady, nullptr);
  }
  veventRunMain();
  state.leftAfterTheLoop = state.queued;
  for (auto &pair : state.fds) {
    platformUnwatchDescriptor(pair[0]);
    close(pair[0]);
    close(pair[1]);
  }
  DestroyWindow(state.window);
  crowd = nullptr;

  EXPECT_TRUE(state.signalled);
  EXPECT_FALSE(state.cut) << "the loop did not end while the traffic flowed";
  EXPECT_GE(state.handled, 2000L) << "the traffic was not served until the signal";
  EXPECT_EQ(state.leftAfterTheLoop, 0) << "the loop ended with its own work queued";
}

INSTANTIATE_TEST_SUITE_P(Kinds, VeventQueuedWork,
                         testing::Values(QueuedWorkCase{"deferred_work", true},
                                         QueuedWorkCase{"driver_notifications", false}),
                         [](const testing::TestParamInfo<QueuedWorkCase> &info) { return info.param.name; });

// A loop asked to stop runs its level's deferred events at once: neither
// the loop nor a flush at shut-down waits a second for them (under a clock
// that moves only when asked, they would wait for ever). A message that
// comes after the stop is left for the next loop.
TEST_F(Vevent, AStoppedLoopRunsDeferredEventsAtOnceAndTakesNoNewMessages) {
  static HWND window;
  window = makeWindow(notingProc, "Noting");
  vevent *poster = veventCreate();
  poster->callback = [](vevent *) {
    veventPostDeferred(named("deferred"));
    veventStopMain();
    PostMessageA(window, WM_USER + 3, 0, 0);
    veventPost(named("queued"));
    return 1;
  };
  veventPost(poster);
  DWORD before = GetTickCount();
  veventRunMain();
  EXPECT_EQ(journal(), "queued deferred");
  EXPECT_EQ(GetTickCount(), before) << "the loop waited for the deferred event's second";

  veventPostDeferred(named("at-shut-down"));
  veventFlush();
  EXPECT_EQ(journal(), "queued deferred msg3 at-shut-down");
  EXPECT_EQ(GetTickCount(), before);
}

// The clock moves while messages are pumped (their work takes time; a
// script's advance of a held clock is served there): the sleep that
// follows counts from the time after the pump, so a timer due in a second
// runs at its time, not half a second late.
TEST_F(Vevent, ATimedSleepAfterThePumpCountsFromTheTimeAfterIt) {
  static HWND window;
  static DWORD firedAt;
  window = makeWindow([](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_USER + 9) return DefWindowProcA(hwnd, message, wParam, lParam);
    platformTestAdvanceClock(500);
    return 0;
  }, "SlowMessage");
  DWORD start = GetTickCount();
  vevent *timer = veventCreate();
  timer->callback = [](vevent *) {
    firedAt = GetTickCount();
    veventStopMain();
    return 1;
  };
  veventPostDelayed(timer, 1, 0);
  PostMessageA(window, WM_USER + 9, 0, 0);
  veventRunMain();
  // Due once the clock is past its stamp: the next millisecond.
  EXPECT_EQ(firedAt - start, 1001u);
}

// A modal loop of the platform's inside a handler (a menu's tracking) that
// has run out of messages asks the event loop to serve its queues: what is
// due runs, a timed event wakes the modal loop's wait at its time, and once
// a signal has asked the loops to stop the answer says so (the modal loop
// ends, and the main loop after it).
TEST_F(Vevent, AModalLoopServesTheQueuesWhenIdleAndEndsForASignal) {
  vevent *modal = veventCreate();
  modal->callback = [](vevent *) {
    veventPost(named("posted"));
    vevent *timed = veventCreate();
    timed->callback = [](vevent *) {
      note("timed@" + std::to_string(GetTickCount()));
      raise(SIGTERM);
      return 1;
    };
    veventPostDelayed(timed, 1, 0);
    for (;;) {
      MSG message;
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
        continue;
      }
      if (veventServeModalIdle()) break;
      WaitMessage();
    }
    note("modal-ended");
    return 1;
  };
  DWORD start = GetTickCount();
  veventPost(modal);
  veventRunMain();
  EXPECT_EQ(journal(), "posted timed@" + std::to_string(start + 1001) + " modal-ended");
  EXPECT_EQ(veventGetLevelCount(), 0);
}

// What a signal handler does: marks the event and stamps it with the loop's
// time, takes no sequence number, wakes the loop once while a signal is
// pending; the loop runs the event at once, without waiting for the clock
// to pass its stamp.
TEST_F(Vevent, APostedSignalTakesNoSequenceWakesOnceAndRunsAtOnce) {
  static int wakes;
  wakes = 0;
  veventWakeHook = [] { wakes++; };
  vevent *before = veventCreate();
  veventPost(before);
  vevent *signalled = named("signalled");
  veventPostSignal(signalled);
  veventPostSignal(signalled);  // already marked: left alone
  vevent *after = veventCreate();
  veventPost(after);
  EXPECT_EQ(after->time.nanoseconds, before->time.nanoseconds + 1) << "the signal took a sequence number";
  EXPECT_EQ(vtimeCompare(signalled->time, before->time), 0) << "stamped with the loop's time";
  EXPECT_NE(signalled->signalMark, 0);
  EXPECT_EQ(signalled->flags & veventFLAG_QUEUED, 0);
  EXPECT_EQ(wakes, 1);

  vevent *stop = veventCreate();
  stop->callback = stopMain;
  veventPostDelayed(stop, 0, 1000000);
  veventRunMain();
  EXPECT_EQ(journal(), "signalled stop");
  veventWakeHook = veventWake;
}

// A signal with nothing else to do ends the loop without a wait: the clock
// stays where it was (a clock that moves only when asked, as a script's
// held clock does, would otherwise keep the loop waiting for ever).
TEST_F(Vevent, ASignalEndsTheLoopWithoutMovingTheClock) {
  DWORD before = GetTickCount();
  raise(SIGTERM);
  veventRunMain();
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(GetTickCount(), before) << "the loop waited for the clock to pass the signal's stamp";
}

// The first event operation starts the manager; a stop requested before
// anything else is not lost to it.
TEST(VeventFirstUse, AStopRequestedFirstEndsTheFirstRun) {
  veventStopMain();
  veventRunMain();
  EXPECT_EQ(veventGetLevelCount(), 0);
  EXPECT_EQ(veventGetMainLoop()->stops, 0);
}

TEST(VeventSignalHandling, AnApplicationsOwnHandlerWins) {
  static int own;
  own = 0;
  std::signal(SIGTERM, [](int) { own++; });
  veventStartup();
  raise(SIGTERM);
  EXPECT_EQ(own, 1);
}

}  // namespace
