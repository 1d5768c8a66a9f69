// Interning names and dictionary set/get/remove at growing sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

// Font description texts that differ in their last few characters, numbers
// `first` on, in a shuffled order as a program or a fuzz run meets them. Shape 0: one of 48
// family and face pairs with a size in hundredths ("family:Times
// face:Bold size:12.25"); shape 1: one family and face with a running size.
// Their hashes differ only in the low bits, so the names crowd into long
// runs of neighbouring slots.
std::vector<std::string> similarTexts(size_t first, size_t count, int shape) {
  static const char *const families[] = {"Helvetica", "Times",   "Courier",  "Symbol",
                                         "Lucida",    "Century", "Palatino", "Bookman"};
  static const char *const faces[] = {"Bold", "Medium", "Italic", "BoldItalic", "Roman", "Light"};
  std::vector<std::string> result;
  result.reserve(count);
  for (size_t i = first; i < first + count; i++) {
    if (shape == 0) {
      size_t hundredths = i / 48;
      result.push_back(std::string("family:") + families[i % 8] + " face:" + faces[i / 8 % 6] +
                       " size:" + std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                       std::to_string(hundredths % 10));
    } else {
      result.push_back("family:Helvetica face:Bold size:" + std::to_string(i));
    }
  }
  std::shuffle(result.begin(), result.end(), std::mt19937(7));
  return result;
}

// Interns every similar name into a new private table (growth included).
void BM_NameInternSimilar(benchmark::State &state) {
  std::vector<std::string> similar = similarTexts(0, static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    vnameTable *table = vnameCreateTable(vnameHashString);
    for (const std::string &text : similar) benchmark::DoNotOptimize(vnameInternIn(table, vscribeString(text.c_str())));
    vnameDestroyTable(table);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NameInternSimilar)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);

// Why the lookups cost what they do, the same for any layout of the slots:
// the slots a lookup of each text visits (average and largest, up to the
// name or the empty slot that ends it), the table's load, and how many
// distinct 32-bit hashes the table's names have.
void countProbes(benchmark::State &state, const vnameTable *table, const std::vector<std::string> &sought) {
  uint64_t total = 0, largest = 0;
  for (const std::string &text : sought) {
    uint32_t index = vnameHashString(text.c_str()) % table->slotCount;
    uint64_t probes = 1;
    for (; table->slots[index] && text != table->slots[index]; probes++)
      index = index + 1 == table->slotCount ? 0 : index + 1;
    total += probes;
    largest = std::max(largest, probes);
  }
  std::vector<uint32_t> hashes;
  for (uint32_t index = 0; index < table->slotCount; index++)
    if (table->slots[index]) hashes.push_back(static_cast<uint32_t>(vnameHash(table->slots[index])));
  std::sort(hashes.begin(), hashes.end());
  state.counters["probes"] = static_cast<double>(total) / static_cast<double>(sought.size());
  state.counters["probes_max"] = static_cast<double>(largest);
  state.counters["load"] = static_cast<double>(vnameTableCount(table)) / table->slotCount;
  state.counters["hashes"] = static_cast<double>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

// Finds similar names in a table that holds n of them: the names it holds
// (third argument 0), or the next n names of the same shape, which it does
// not hold (1: each probe runs to the end of the run it starts in).
void BM_NameFindSimilar(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  int shape = static_cast<int>(state.range(1));
  vnameTable *table = vnameCreateTable(vnameHashString);
  for (const std::string &text : similarTexts(0, n, shape)) vnameInternIn(table, vscribeString(text.c_str()));
  std::vector<std::string> similar = similarTexts(state.range(2) ? n : 0, n, shape);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vnameFindIn(table, vscribeString(similar[i].c_str())));
    if (++i == n) i = 0;
  }
  countProbes(state, table, similar);
  vnameDestroyTable(table);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameFindSimilar)->ArgsProduct({{100000, 1000000}, {0, 1}, {0, 1}});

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
