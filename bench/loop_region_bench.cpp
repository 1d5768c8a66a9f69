// Region combination: cleaning, intersecting and subtracting lists of 1,000
// and 10,000 random rectangles (a window-sized plane, rectangles up to 100
// pixels on a side, so they overlap a good deal).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/vregion.h"

namespace {

std::vector<vrect> randomRects(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> origin(0, 3999), size(1, 100);
  std::vector<vrect> rects(count);
  for (vrect &r : rects)
    r = vrect{(int16_t)origin(random), (int16_t)origin(random), (int16_t)size(random), (int16_t)size(random)};
  return rects;
}

// One combination per iteration; the result's size is reported.
void runCombine(benchmark::State &state, const std::vector<vrect> &a, const std::vector<vrect> &b, int markA,
                int markB, int wanted) {
  int count = 0;
  for (auto _ : state) {
    vrect *result = vregionCombine(a.data(), b.data(), (int)a.size(), (int)b.size(), markA, markB, wanted, &count);
    benchmark::DoNotOptimize(result);
    vregionFree(result);
  }
  state.counters["result_rects"] = count;
  state.SetItemsProcessed(state.iterations() * (int64_t)(a.size() + b.size()));
}

// n overlapping rectangles made into a clean region (the union of one list).
void BM_RegionUnion(benchmark::State &state) {
  runCombine(state, randomRects((size_t)state.range(0), 1), {}, 1, 1, 1);
}
BENCHMARK(BM_RegionUnion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Two lists of n/2 rectangles each: their intersection.
void BM_RegionIntersect(benchmark::State &state) {
  size_t half = (size_t)state.range(0) / 2;
  runCombine(state, randomRects(half, 2), randomRects(half, 3), 1, 2, 3);
}
BENCHMARK(BM_RegionIntersect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Two lists of n/2 rectangles each: the first minus the second.
void BM_RegionDifference(benchmark::State &state) {
  size_t half = (size_t)state.range(0) / 2;
  runCombine(state, randomRects(half, 4), randomRects(half, 5), 1, 2, 1);
}
BENCHMARK(BM_RegionDifference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
