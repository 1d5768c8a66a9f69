// Vtimer on the event loop, at virtual times: one-shot and repeating
// timers, stop, restart and destroy from inside the callback, the pre-fire
// hook, timers in caller memory, and SIGTERM from a timer callback.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/testing.h"
#include "platform/window.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/tests/support/journal.h"
#include "runtime/vevent.h"
#include "runtime/vevent_testing.h"
#include "runtime/vmain.h"
#include "runtime/vtimer.h"

namespace {

// Notes the virtual time of each firing.
void noteTime(vtimer *) { note(std::to_string(nowMs())); }

// Ends the main loop at a virtual time in milliseconds.
void stopMainAt(long ms) {
  vevent *stop = veventCreate();
  stop->callback = [](vevent *) {
    veventStopMain();
    return 1;
  };
  veventPostDelayed(stop, ms / 1000, ms % 1000 * 1000000);
}

void setInterval(vtimer *timer, long ms) {
  timer->seconds = (int32_t)(ms / 1000);
  timer->nanoseconds = (int32_t)(ms % 1000 * 1000000);
}

class Vtimer : public testing::Test {
 protected:
  void SetUp() override { journal().clear(); }
};

// A firing comes once the time is past the due stamp: the loop's clock
// counts milliseconds, so a timer of n ms started at t fires at t + n + 1.
TEST_F(Vtimer, AOneShotTimerFiresOnceAndCanBeRestartedFromItsCallback) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 200);
  timer->callback = [](vtimer *t) {
    note(std::to_string(nowMs()) + (vtimerIsRunning(t) ? "+running" : ""));
    if (++t->data == 1) vtimerStart(t);
  };
  vtimerStart(timer);
  EXPECT_TRUE(vtimerIsRunning(timer));
  stopMainAt(1000);
  veventRunMain();
  EXPECT_EQ(journal(), "201 402");
  EXPECT_FALSE(vtimerIsRunning(timer));
  vtimerDestroy(timer);
}

// The next firing counts from the time read at the start of the pass that
// fired, not from when the callback ended: a callback taking 50 ms does not
// stretch a 100 ms period.
TEST_F(Vtimer, ARepeatingTimerKeepsItsPeriodWhenTheCallbackTakesTime) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  timer->callback = [](vtimer *t) {
    noteTime(t);
    platformTestAdvanceClock(50);  // the callback's own work
    if (++t->data == 4) vtimerStop(t);
  };
  vtimerStart(timer);
  stopMainAt(2000);
  veventRunMain();
  EXPECT_EQ(journal(), "101 202 303 404");
  EXPECT_FALSE(vtimerIsRunning(timer));
  vtimerDestroy(timer);
}

TEST_F(Vtimer, ALatePassShiftsLaterFirings) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  timer->callback = [](vtimer *t) {
    noteTime(t);
    if (++t->data == 3) vtimerStop(t);
  };
  vtimerStart(timer);
  // Something else keeps the loop busy until 250 ms.
  vevent *busy = veventCreate();
  busy->callback = [](vevent *) {
    platformTestAdvanceClock(200);
    return 1;
  };
  veventPostDelayed(busy, 0, 50000000);
  stopMainAt(1000);
  veventRunMain();
  EXPECT_EQ(journal(), "251 352 453");
  vtimerDestroy(timer);
}

TEST_F(Vtimer, ARepeatingTimerRestartedInItsCallbackRunsOnWithTheNewEvent) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  timer->callback = [](vtimer *t) {
    noteTime(t);
    if (t->data++ == 0) {
      vtimerStop(t);
      t->nanoseconds = 300000000;
      vtimerStart(t);
    }
    if (t->data == 3) vtimerStop(t);
  };
  vtimerStart(timer);
  stopMainAt(2000);
  veventRunMain();
  EXPECT_EQ(journal(), "101 402 703") << "one event per firing: the old one was not reposted";
  vtimerDestroy(timer);
}

TEST_F(Vtimer, DestroyInsideTheCallbackWaitsForTheCallbackToReturn) {
  static int fired;
  fired = 0;
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  timer->callback = [](vtimer *t) {
    fired++;
    vtimerDestroy(t);
    // Still ours until the callback returns (the address checker watches).
    EXPECT_NE(t->flags & vtimerDESTROY_REQUESTED, 0u);
    t->data = 7;
  };
  vtimerStart(timer);
  stopMainAt(1000);
  veventRunMain();
  EXPECT_EQ(fired, 1) << "a destroyed timer is not rescheduled";
  vtimer *next = vtimerCreate();
  EXPECT_EQ(next, timer) << "the record went back to the pool";
  vtimerDestroy(next);
}

// A callback that restarts its timer and runs a nested loop sees the timer
// fire again inside it. A destroy asked for in that inner firing waits for
// the outermost callback to return.
TEST_F(Vtimer, ADestroyAskedForInANestedFiringWaitsForTheOutermostCallback) {
  static veventLoop *nested;
  for (int repeating = 0; repeating <= 1; ++repeating) {
    journal().clear();
    vtimer *timer = vtimerCreate();
    setInterval(timer, 10);
    vtimerSetRepeating(timer, repeating);
    timer->callback = [](vtimer *t) {
      if (t->data++ == 0) {
        vtimerStart(t);
        nested = veventCreateLoop();
        veventRunLoop(nested);
        veventDestroyLoop(nested);
        vtimer *other = vtimerCreate();
        EXPECT_NE(other, t) << "the timer was freed under its running callback";
        vtimerDestroy(other);
        EXPECT_NE(t->flags & vtimerDESTROY_REQUESTED, 0u);
        EXPECT_NE(t->flags & vtimerIN_CALLBACK, 0u);
        note("outer-done");
      } else {
        note("nested");
        vtimerDestroy(t);
        veventStopLoop(nested);
      }
    };
    vtimerStart(timer);
    stopMainAt(1000);
    veventRunMain();
    EXPECT_EQ(journal(), "nested outer-done") << "repeating " << repeating;
    vtimer *next = vtimerCreate();
    EXPECT_EQ(next, timer) << "destroyed once the outermost callback returned";
    vtimerDestroy(next);
  }
}

TEST_F(Vtimer, StopThenStartBeforeTheOldDueTimeFiresOnce) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 300);
  timer->callback = noteTime;
  vtimerStart(timer);
  platformTestAdvanceClock(100);
  veventSetTimeMode(1);  // posts read the clock: the restart counts from 100
  vtimerStop(timer);
  EXPECT_FALSE(vtimerIsRunning(timer));
  vtimerStart(timer);
  vtimerStart(timer);  // restarting a running timer replaces its event
  veventSetTimeMode(0);
  stopMainAt(1000);
  veventRunMain();
  EXPECT_EQ(journal(), "401");
  vtimerDestroy(timer);
}

// A stopped timer's event leaves the queues: a timer restarted many times
// within its interval (a server's idle timer, restarted by each request)
// keeps one event waiting, not one per restart; stopped, none. Stopped
// from its own callback it still fires no more.
TEST_F(Vtimer, StoppingATimerTakesItsEventOutOfTheQueues) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 300000);
  const int before = _veventCountQueued();
  for (int i = 0; i < 1000; ++i) {
    vtimerStart(timer);
    vtimerStop(timer);
    vtimerStart(timer);
  }
  EXPECT_EQ(_veventCountQueued(), before + 1);
  vtimerStop(timer);
  EXPECT_EQ(_veventCountQueued(), before);

  setInterval(timer, 10);
  timer->callback = [](vtimer *t) {
    noteTime(t);
    vtimerSetRepeating(t, 0);
    vtimerStop(t);
  };
  vtimerSetRepeating(timer, 1);
  vtimerStart(timer);
  stopMainAt(100);
  veventRunMain();
  EXPECT_EQ(journal(), "11");
  EXPECT_EQ(_veventCountQueued(), before);
  vtimerDestroy(timer);
}

TEST_F(Vtimer, AHookRunsBeforeEachFiringsCallback) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  vtimerSetHook(timer, [] { note("hook"); });
  EXPECT_NE(timer->flags & vtimerHAS_HOOK, 0u);
  timer->callback = [](vtimer *t) {
    note("fire");
    if (++t->data == 2) vtimerStop(t);
  };
  vtimerStart(timer);
  stopMainAt(1000);
  veventRunMain();
  EXPECT_EQ(journal(), "hook fire hook fire");
  vtimerSetHook(timer, nullptr);
  EXPECT_EQ(timer->flags & vtimerHAS_HOOK, 0u);
  vtimerDestroy(timer);
}

TEST_F(Vtimer, ATimerInCallerMemoryIsNeverPooled) {
  vtimer own;
  vtimerInit(&own);
  EXPECT_EQ(own.flags, vtimerNOT_POOLED);
  EXPECT_EQ(own.event, nullptr);
  setInterval(&own, 50);
  own.callback = noteTime;
  vtimerStart(&own);
  vtimerDestroy(&own);  // stops it; the memory stays the caller's
  EXPECT_FALSE(vtimerIsRunning(&own));
  vtimer *pooled = vtimerCreate();
  EXPECT_NE(pooled, &own);
  EXPECT_EQ(pooled->flags & vtimerNOT_POOLED, 0u);
  vtimerDestroy(pooled);
  stopMainAt(500);
  veventRunMain();
  EXPECT_EQ(journal(), "") << "the stopped timer's event came due and did nothing";
}

TEST_F(Vtimer, AnExceptionFromTheCallbackStopsTheTimerSafely) {
  vtimer *timer = vtimerCreate();
  setInterval(timer, 100);
  vtimerSetRepeating(timer, 1);
  timer->callback = [](vtimer *) { _vexGenerate(&vexArgRangeClass, vexSetMessage, "tick failed", vexEND); };
  vtimerStart(timer);
  EXPECT_EQ(raised([] { veventRunMain(); }), &vexArgRangeClass);
  EXPECT_FALSE(vtimerIsRunning(timer));
  EXPECT_EQ(timer->event, nullptr);
  vtimerStop(timer);
  vtimerStart(timer);  // usable again
  vtimerDestroy(timer);
}

TEST(VtimerDeathTest, SigtermFromATimerCallbackEndsTheMainLoopAndTheProgramWithStatus0) {
  EXPECT_EXIT(
      {
        vtimer *timer = vtimerCreate();
        setInterval(timer, 100);
        vtimerSetRepeating(timer, 1);
        timer->callback = [](vtimer *t) {
          if (++t->data == 3) raise(SIGTERM);
        };
        vtimerStart(timer);
        veventRunMain();
        vmainExit(timer->data == 3 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
