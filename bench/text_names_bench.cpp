// Interning names and dictionary set/get/remove at growing sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

std::vector<std::string> texts(size_t count, const char *prefix) {
  std::vector<std::string> result;
  result.reserve(count);
  for (size_t i = 0; i < count; i++) result.push_back(prefix + std::to_string(i));
  return result;
}

// Looking up names that exist: the common case (a literal interned again).
void BM_NameInternExisting(benchmark::State &state) {
  std::vector<std::string> words = texts(static_cast<size_t>(state.range(0)), "existing");
  for (const std::string &word : words) vnameIntern(vscribeString(word.c_str()));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnameIntern(vscribeString(words[i].c_str())));
    if (++i == words.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameInternExisting)->Arg(1000)->Arg(100000);

// Adding new names to a private table (growth included), then dropping it.
void BM_NameInternNew(benchmark::State &state) {
  std::vector<std::string> words = texts(static_cast<size_t>(state.range(0)), "new");
  for (auto _ : state) {
    vnameTable *table = vnameCreateTable(vnameHashString);
    for (const std::string &word : words) benchmark::DoNotOptimize(vnameInternIn(table, vscribeString(word.c_str())));
    vnameDestroyTable(table);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NameInternNew)->Arg(1000)->Arg(100000);

// Pointer-like keys: distinct multiples of 8 spread over the address space
// (multiplying by an odd constant is a bijection modulo 2^61).
inline const void *keyOf(size_t i) {
  uint64_t spread = ((i + 1) * 0x9E3779B97F4A7C15ull) & ((1ull << 61) - 1);
  return reinterpret_cast<const void *>(spread << 3);
}

// Consecutive 8-byte addresses, as records carved from one block would be.
// Their hashes (address / 4) fill every second slot and then, once they
// wrap past the slot count, the slots between: one cluster as long as the
// table, which every removal and every miss walks to its end. The sizes
// where that happens (1000, 10^6) show it.
inline const void *sequentialKey(size_t i) { return reinterpret_cast<const void *>((i + 1) * 8); }

void BM_DictSet(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    vdict *dict = vdictCreate(vdictHashPointer);
    for (size_t i = 0; i < n; i++) vdictSet(dict, keyOf(i), keyOf(i));
    vdictDestroy(dict);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictSet)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

void BM_DictGet(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  vdict *dict = vdictCreate(vdictHashPointer);
  for (size_t i = 0; i < n; i++) vdictSet(dict, keyOf(i), keyOf(i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vdictGet(dict, keyOf(i)));
    if (++i == n) i = 0;
  }
  vdictDestroy(dict);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DictGet)->RangeMultiplier(10)->Range(1000, 1000000);

// Removes every key (backward shifts) from a filled dictionary.
void BM_DictRemove(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    vdict *dict = vdictCreate(vdictHashPointer);
    for (size_t i = 0; i < n; i++) vdictSet(dict, keyOf(i), keyOf(i));
    state.ResumeTiming();
    for (size_t i = 0; i < n; i++) vdictRemove(dict, keyOf(i));
    state.PauseTiming();
    vdictDestroy(dict);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictRemove)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

void BM_DictRemoveSequentialKeys(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    vdict *dict = vdictCreate(vdictHashPointer);
    for (size_t i = 0; i < n; i++) vdictSet(dict, sequentialKey(i), sequentialKey(i));
    state.ResumeTiming();
    for (size_t i = 0; i < n; i++) vdictRemove(dict, sequentialKey(i));
    state.PauseTiming();
    vdictDestroy(dict);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictRemoveSequentialKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Name keys hash with the stored hash: one load per lookup.
void BM_DictGetNameKeys(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::string> words = texts(n, "key");
  std::vector<const vname *> names;
  vdict *dict = vdictCreate(vnameHash);
  for (const std::string &word : words) {
    names.push_back(vnameIntern(vscribeString(word.c_str())));
    vdictSet(dict, names.back(), names.back());
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vdictGet(dict, names[i]));
    if (++i == n) i = 0;
  }
  vdictDestroy(dict);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DictGetNameKeys)->Arg(1000)->Arg(100000);

}  // namespace
