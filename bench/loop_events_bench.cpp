// Event loop costs: posting and dispatching plain events, and a timer heap
// of 10,000 timers. The loop runs under the platform's virtual clock, so its
// waits (one per clock tick's worth of events) cost no real time and the
// figures are the loop's own work.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/testing.h"
#include "runtime/vevent.h"
#include "runtime/vtimer.h"

namespace {

void useVirtualClock() {
  static bool done = false;
  if (done) return;
  done = true;
  platformTestUseVirtualClock(0);
  veventStartup();
}

int64_t handled = 0;

int countEvent(vevent *) {
  handled++;
  return 1;
}

int stopMain(vevent *) {
  veventStopMain();
  return 1;
}

// Posts n plain events and a last one that stops the loop, then runs the
// main loop until all are dispatched (and their records back in the pool).
void BM_PostAndDispatch(benchmark::State &state) {
  useVirtualClock();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      vevent *event = veventCreate();
      event->callback = countEvent;
      veventPost(event);
    }
    vevent *stop = veventCreate();
    stop->callback = stopMain;
    stop->priority = 0;
    veventPost(stop);
    veventRunMain();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PostAndDispatch)->Arg(100)->Arg(10000);

// Dispatching one event that posts the next: the steady state of a loop fed
// by its own handlers (every event lands in a queue that holds one item).
int chainLeft = 0;
int chain(vevent *) {
  if (--chainLeft > 0) {
    vevent *next = veventCreate();
    next->callback = chain;
    veventPost(next);
  } else {
    veventStopMain();
  }
  return 1;
}

void BM_PostFromHandlerChain(benchmark::State &state) {
  useVirtualClock();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    chainLeft = count;
    vevent *first = veventCreate();
    first->callback = chain;
    veventPost(first);
    veventRunMain();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PostFromHandlerChain)->Arg(10000);

// Starts 10,000 one-shot timers with intervals spread over ten seconds (in
// a scrambled order, so the heap works) and runs the loop until every one
// has fired.
int timersLeft = 0;
void timerFired(vtimer *) {
  if (--timersLeft == 0) veventStopMain();
}

void BM_TimerHeap10000(benchmark::State &state) {
  useVirtualClock();
  const int count = 10000;
  vtimer *timers[count];
  for (int i = 0; i < count; ++i) {
    timers[i] = vtimerCreate();
    timers[i]->callback = timerFired;
    long ms = (long)((uint32_t)i * 2654435761u % 10000u) + 1;
    timers[i]->seconds = (int32_t)(ms / 1000);
    timers[i]->nanoseconds = (int32_t)(ms % 1000 * 1000000);
  }
  for (auto _ : state) {
    timersLeft = count;
    for (int i = 0; i < count; ++i) vtimerStart(timers[i]);
    veventRunMain();
  }
  for (int i = 0; i < count; ++i) vtimerDestroy(timers[i]);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TimerHeap10000)->Unit(benchmark::kMillisecond);

// 10,000 repeating timers running at once; each iteration is one firing of
// each (the heap stays 10,000 deep while they are rescheduled).
void BM_RepeatingTimers10000(benchmark::State &state) {
  useVirtualClock();
  const int count = 10000;
  vtimer *timers[count];
  for (int i = 0; i < count; ++i) {
    timers[i] = vtimerCreate();
    timers[i]->callback = timerFired;
    timers[i]->nanoseconds = (int32_t)(((uint32_t)i * 2654435761u % 1000u + 1) * 1000000u);
    timers[i]->seconds = 1;
    vtimerSetRepeating(timers[i], 1);
    vtimerStart(timers[i]);
  }
  for (auto _ : state) {
    timersLeft = count;
    veventRunMain();
  }
  for (int i = 0; i < count; ++i) vtimerDestroy(timers[i]);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RepeatingTimers10000)->Unit(benchmark::kMillisecond);

}  // namespace
