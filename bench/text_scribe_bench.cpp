// Scribe and counted-string costs: making and draining scribes, compounds
// within and beyond the pooled part list, pooled versus heap strings, and
// handing an owned string over without a copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

void BM_StringScribeDrain(benchmark::State &state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  char *buffer = new char[text.size() + 1];
  for (auto _ : state) {
    vscribe *scribe = vscribeString(text.c_str());
    benchmark::DoNotOptimize(vscribeCopyOut(scribe, buffer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  delete[] buffer;
}
BENCHMARK(BM_StringScribeDrain)->Arg(8)->Arg(256)->Arg(64 << 10);

// A compound of n short parts drained into a counted string.
void BM_CompoundToString(benchmark::State &state) {
  const int parts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vscribe *compound = nullptr;
    for (int i = 0; i < parts; i++) compound = vscribeAppend(compound, vscribeLiteral("part "));
    vstr *string = vstrFromScribe(compound, nullptr);
    benchmark::DoNotOptimize(string);
    vstrDestroy(string);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * parts));
}
BENCHMARK(BM_CompoundToString)->Arg(3)->Arg(6)->Arg(64);

void BM_CreateDestroy(benchmark::State &state) {
  const size_t length = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    vstr *string = vstrCreate(length);
    benchmark::DoNotOptimize(string);
    vstrDestroy(string);
  }
}
BENCHMARK(BM_CreateDestroy)->Arg(6)->Arg(62)->Arg(63)->Arg(255);

// Drains a counted-string scribe: taken over without a copy.
void BM_OwnedStringHandOver(benchmark::State &state) {
  vstr *string = vstrCreate(static_cast<size_t>(state.range(0)));
  memset(string, 'o', vstrLength(string));
  for (auto _ : state) {
    string = vstrFromScribe(vstrScribe(string), nullptr);
    benchmark::DoNotOptimize(string);
  }
  vstrDestroy(string);
}
BENCHMARK(BM_OwnedStringHandOver)->Arg(4096);

}  // namespace
