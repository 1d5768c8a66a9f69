// Foundation costs: pool allocation patterns, guarded regions on the normal
// path, and raising to a handler one frame up or through nested frames.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vpool.h"

namespace {

// Takes n elements, then gives them back newest first.
void BM_PoolAllocFreeLifo(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  vpool pool;
  vpoolInit(&pool, 40);
  std::vector<void *> elements(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) elements[i] = vpoolAlloc(&pool);
    for (size_t i = count; i-- > 0;) vpoolFree(&pool, elements[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  vpoolDestroy(&pool);
}
BENCHMARK(BM_PoolAllocFreeLifo)->Arg(16)->Arg(1024);

// Keeps a working set and replaces every other element in turn, the way
// short-lived records (events, strings) churn beside long-lived ones.
void BM_PoolChurnInterleaved(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  vpool pool;
  vpoolInit(&pool, 24);
  std::vector<void *> live(count);
  for (size_t i = 0; i < count; ++i) live[i] = vpoolAlloc(&pool);
  size_t next = 0;
  for (auto _ : state) {
    vpoolFree(&pool, live[next]);
    live[next] = vpoolAlloc(&pool);
    benchmark::DoNotOptimize(live[next]);
    next = (next + 2) % count;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  vpoolDestroy(&pool);
}
BENCHMARK(BM_PoolChurnInterleaved)->Arg(64)->Arg(4096);

// A fresh pool filled from nothing: the cost of growing chunk by chunk.
void BM_PoolGrowFromEmpty(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    vpool pool;
    vpoolInit(&pool, 16);
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(vpoolAlloc(&pool));
    vpoolDestroy(&pool);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PoolGrowFromEmpty)->Arg(1000)->Arg(100000);

// Push and pop of a frame around code that does not raise.
void BM_GuardedRegionNormalPath(benchmark::State &state) {
  int value = 0;
  for (auto _ : state) {
    vexWITH_HANDLING {
      benchmark::DoNotOptimize(++value);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
  }
}
BENCHMARK(BM_GuardedRegionNormalPath);

[[noreturn, gnu::noinline]] void raiseRange() { _vexGenerate(&vexArgRangeClass, vexSetMessage, "bench", vexEND); }

// A raise caught by the frame directly above it.
void BM_RaiseCaughtOneFrameUp(benchmark::State &state) {
  for (auto _ : state) {
    vexWITH_HANDLING {
      raiseRange();
    } vexON_EXCEPTION {
      benchmark::DoNotOptimize(vexFindException(&vexArgClass));
      vexDISCARD();
    } vexEND_HANDLING;
  }
}
BENCHMARK(BM_RaiseCaughtOneFrameUp);

// `depth` guarded regions, each in its own function; the innermost raises
// and every handler but the outermost cleans up and re-raises.
[[gnu::noinline]] void nested(int depth) {
  if (depth < 0) return;
  if (depth > 0) {
    vexWITH_HANDLING {
      nested(depth - 1);
    } vexON_EXCEPTION {
      vexRERAISE();
    } vexEND_HANDLING;
  } else {
    raiseRange();
  }
}

void BM_RaiseThroughNestedFrames(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vexWITH_HANDLING {
      nested(depth);
    } vexON_EXCEPTION {
      benchmark::DoNotOptimize(vexFindException(&vexArgRangeClass));
      vexDISCARD();
    } vexEND_HANDLING;
  }
}
BENCHMARK(BM_RaiseThroughNestedFrames)->Arg(1)->Arg(4)->Arg(16);

// The same depth of plain function calls without handlers in between: the
// jump unwinds through them to the single frame.
[[gnu::noinline]] void plainNested(int depth) {
  if (depth < 0) return;
  if (depth > 0) {
    plainNested(depth - 1);
    benchmark::ClobberMemory();
  } else {
    raiseRange();
  }
}

void BM_RaiseThroughPlainCalls(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vexWITH_HANDLING {
      plainNested(depth);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
  }
}
BENCHMARK(BM_RaiseThroughPlainCalls)->Arg(4)->Arg(16);

}  // namespace
