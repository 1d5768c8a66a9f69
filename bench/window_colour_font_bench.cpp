// Interning distinct colours into the shared colour table beside a
// std::unordered_map of the same keys, and finding fonts among 500 faces,
// cached and uncached.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"
#include "window/font/vfont_testing.h"

namespace {

// Sizes read as numbers in the toolkit file's formats.
const int kToolkitHome = setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);

// Distinct RGB values in a random order.
std::vector<vcolor> distinctColours(size_t count) {
  std::vector<vcolor> colours(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint32_t>(i) * 2654435761u;  // a bijection: all distinct
    vcolorInit(&colours[i]);
    vcolorSetRGB(&colours[i], static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(i >> 16));
  }
  std::shuffle(colours.begin(), colours.end(), std::mt19937(1));
  return colours;
}

uint64_t keyOf(const vcolor &c) {
  return uint64_t{c.component[0]} | uint64_t{c.component[1]} << 16 | uint64_t{c.component[2]} << 32;
}

// Every colour interned into an empty table (inserted), then released.
void BM_ColourInternDistinct(benchmark::State &state) {
  std::vector<vcolor> colours = distinctColours(static_cast<size_t>(state.range(0)));
  std::vector<vcolorShared *> shared(colours.size());
  for (auto _ : state) {
    for (size_t i = 0; i < colours.size(); ++i) shared[i] = vcolorIntern(&colours[i]);
    state.PauseTiming();
    for (vcolorShared *s : shared) vcolorRelease(s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ColourInternDistinct)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same keys inserted into a std::unordered_map.
void BM_ColourUnorderedMapInsert(benchmark::State &state) {
  std::vector<vcolor> colours = distinctColours(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<uint64_t, const vcolor *> map;
    for (const vcolor &c : colours) map.emplace(keyOf(c), &c);
    benchmark::DoNotOptimize(map.size());
    state.PauseTiming();
    map = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ColourUnorderedMapInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Interning colours the table already holds (a lookup and a retain).
void BM_ColourInternExisting(benchmark::State &state) {
  std::vector<vcolor> colours = distinctColours(static_cast<size_t>(state.range(0)));
  std::vector<vcolorShared *> shared;
  for (const vcolor &c : colours) shared.push_back(vcolorIntern(&c));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vcolorIntern(&colours[i]));
    vcolorRelease(shared[i]);
    if (++i == colours.size()) i = 0;
  }
  for (vcolorShared *s : shared) vcolorRelease(s);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColourInternExisting)->Arg(10000)->Arg(100000);

void BM_ColourUnorderedMapFind(benchmark::State &state) {
  std::vector<vcolor> colours = distinctColours(static_cast<size_t>(state.range(0)));
  std::unordered_map<uint64_t, const vcolor *> map;
  for (const vcolor &c : colours) map.emplace(keyOf(c), &c);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keyOf(colours[i])));
    if (++i == colours.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColourUnorderedMapFind)->Arg(10000)->Arg(100000);

// A fresh registry of 500 faces: 50 families of 10 faces ("w0 medium" ...
// "w9 medium"), each at 10, 12 and 14 points for one driver.
void register500Faces() {
  _vfontResetForTests();
  int driver = vfontRegisterDriver();
  for (int f = 0; f < 50; ++f) {
    std::string family = "Family" + std::to_string(f);
    vfontFamily *fam = vfontRegisterFamily(vnameInternLiteral(family.c_str()), vnameInternLiteral("misc"),
                                           vnameInternLiteral("latin1"), 0, driver);
    for (int w = 0; w < 10; ++w) {
      std::string name = "w" + std::to_string(w) + " medium";
      vfontFace *face = vfontRegisterFace(fam, vnameInternLiteral(name.c_str()), driver);
      for (float size : {10.0f, 12.0f, 14.0f}) {
        vmatrix m{size, 0, 0, size, 0, 0};
        vfontRegisterSize(face, &m, driver);
      }
    }
  }
  vfontSetDefaultSpec(vscribeLiteral("family:Family0-face:medium"));
}

// The same specification again: answered from the find cache.
void BM_FontFindCached(benchmark::State &state) {
  register500Faces();
  const char *spec = "family:Family37-face:w4-face:medium";
  vfontFind(vscribeLiteral(spec));
  for (auto _ : state) benchmark::DoNotOptimize(vfontFind(vscribeLiteral(spec)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FontFindCached);

// A specification not in the find cache: parsed and filtered over every
// face (the registry, and with it the cache, is rebuilt after each round of
// 4096 distinct texts; the texts themselves are interned names by then, as
// the specifications a program uses again and again are).
void BM_FontFindUncached(benchmark::State &state) {
  std::vector<std::string> specs;
  for (int i = 0; i < 4096; ++i)
    specs.push_back("family:Family" + std::to_string(i % 50) + "-face:w" + std::to_string(i % 10) +
                    (i % 3 ? "-size:12-x" : "-x") + std::to_string(i));
  size_t i = specs.size();
  for (auto _ : state) {
    if (i == specs.size()) {
      state.PauseTiming();
      register500Faces();
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(vfontFind(vscribeString(specs[i++].c_str())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FontFindUncached);

}  // namespace
