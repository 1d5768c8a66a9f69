// Formatter costs: building the pieces of a format (no character copied)
// and building plus draining the result into a buffer.
#include <benchmark/benchmark.h>

#include "runtime/vformat.h"
#include "runtime/vscribe.h"

namespace {

void BM_FormatBuildOnly(benchmark::State &state) {
  for (auto _ : state) {
    vscribe *result = vformatLiteral("name %s, title %-12s, code %c, %.3s", "alpha", "beta", 'x', "gammadelta");
    benchmark::DoNotOptimize(result);
    vscribeDestroy(result);
  }
}
BENCHMARK(BM_FormatBuildOnly);

void BM_FormatAndDrain(benchmark::State &state) {
  char buffer[256];
  for (auto _ : state) {
    vscribe *result = vformatLiteral("name %s, title %-12s, code %c, %.3s", "alpha", "beta", 'x', "gammadelta");
    benchmark::DoNotOptimize(vscribeCopyOutBounded(result, buffer, sizeof buffer));
  }
}
BENCHMARK(BM_FormatAndDrain);

// A long format with many literal stretches: the compound grows past the
// pooled part list.
void BM_FormatManyPieces(benchmark::State &state) {
  char buffer[1024];
  for (auto _ : state) {
    vscribe *result = vformatLiteral("%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s", "a", "b", "c", "d", "e",
                                     "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p");
    benchmark::DoNotOptimize(vscribeCopyOutBounded(result, buffer, sizeof buffer));
  }
}
BENCHMARK(BM_FormatManyPieces);

}  // namespace
