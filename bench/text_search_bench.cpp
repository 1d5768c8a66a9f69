// Search and the stored form of texts:
// - TextSearchForward, TextSearchBackward: a literal found only at the far
//   end of 50 MB of 80-character lines, forward from the start and backward
//   from the end, beside std::boyer_moore_horspool_searcher over the same
//   characters in one std::string (backward: over reverse iterators with
//   the reversed pattern);
// - TextSearchRegexp: an expression found only at the end of 10 MB, beside
//   std::regex (ECMAScript, multiline) over the same characters;
// - TextStore, TextLoad: a 10 MB text stored into a dictionary of a
//   resource file in memory, and loaded from it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>

#include "bench/text_bench.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vname.h"
#include "text/vtext.h"

namespace {

using textbench::lines;
using textbench::textOf;

constexpr size_t kSearchText = 50u << 20;
constexpr size_t kRegexpText = 10u << 20;
constexpr size_t kStoredText = 10u << 20;
const char kNeedle[] = "NEEDLE-IN-THE-HAY";

// Lines with the needle in the first line and in the last.
std::string hay(size_t n) {
  std::string characters = lines(n);
  const size_t length = sizeof kNeedle - 1;
  characters.replace(10, length, kNeedle);
  characters.replace(n - 10 - length, length, kNeedle);
  return characters;
}

struct Hay {
  std::string characters;
  vtext *text;
};
Hay &searchHay() {
  static Hay *made = new Hay{hay(kSearchText), nullptr};
  if (!made->text) made->text = textOf(made->characters);
  return *made;
}

// From 100 characters inside either end, so that each search crosses the
// whole text to the needle at the other end.
void TextSearchForward(benchmark::State &state) {
  Hay &h = searchHay();
  int32_t found = 0;
  for (auto _ : state) benchmark::DoNotOptimize(found = vtextSearch(h.text, 100, kNeedle, nullptr, 0, 1, nullptr, 1));
  if (found != h.text->length - 10 - static_cast<int32_t>(sizeof kNeedle - 1)) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSearchText));
}
BENCHMARK(TextSearchForward)->Unit(benchmark::kMillisecond);

void TextSearchBackward(benchmark::State &state) {
  Hay &h = searchHay();
  int32_t found = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(found = vtextSearch(h.text, h.text->length - 100, kNeedle, nullptr, 0, 2, nullptr, 1));
  if (found != 10) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSearchText));
}
BENCHMARK(TextSearchBackward)->Unit(benchmark::kMillisecond);

void TextSearchForwardStdHorspool(benchmark::State &state) {
  Hay &h = searchHay();
  const std::string needle = kNeedle;
  std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  size_t found = 0;
  for (auto _ : state) {
    auto at = std::search(h.characters.begin() + 100, h.characters.end(), searcher);
    benchmark::DoNotOptimize(found = static_cast<size_t>(at - h.characters.begin()));
  }
  if (found != kSearchText - 10 - needle.size()) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSearchText));
}
BENCHMARK(TextSearchForwardStdHorspool)->Unit(benchmark::kMillisecond);

void TextSearchBackwardStdHorspool(benchmark::State &state) {
  Hay &h = searchHay();
  const std::string needle = kNeedle;
  const std::string reversed(needle.rbegin(), needle.rend());
  std::boyer_moore_horspool_searcher searcher(reversed.begin(), reversed.end());
  size_t found = 0;
  for (auto _ : state) {
    auto at = std::search(h.characters.rbegin() + 100, h.characters.rend(), searcher);
    benchmark::DoNotOptimize(found = static_cast<size_t>(h.characters.rend() - at) - reversed.size());
  }
  if (found != 10) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSearchText));
}
BENCHMARK(TextSearchBackwardStdHorspool)->Unit(benchmark::kMillisecond);

// An expression of a set, a repeat and digits, matching only the last line.
const char kExpression[] = "z[0-9]+x";
std::string regexpHay() {
  std::string characters = lines(kRegexpText);
  characters.replace(kRegexpText - 20, 8, "z123456x");
  return characters;
}

void TextSearchRegexp(benchmark::State &state) {
  static vtext *text = textOf(regexpHay());
  int32_t found = 0;
  for (auto _ : state) benchmark::DoNotOptimize(found = vtextSearch(text, 0, kExpression, nullptr, 0, 3, nullptr, 1));
  if (found != static_cast<int32_t>(kRegexpText) - 20) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRegexpText));
}
BENCHMARK(TextSearchRegexp)->Unit(benchmark::kMillisecond);

void TextSearchRegexpStdRegex(benchmark::State &state) {
  static std::string *characters = new std::string(regexpHay());
  const std::regex expression(kExpression, std::regex::ECMAScript | std::regex::multiline);
  size_t found = 0;
  for (auto _ : state) {
    std::smatch match;
    std::regex_search(characters->cbegin(), characters->cend(), match, expression);
    benchmark::DoNotOptimize(found = static_cast<size_t>(match.position(0)));
  }
  if (found != kRegexpText - 20) state.SkipWithError("not found");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRegexpText));
}
BENCHMARK(TextSearchRegexpStdRegex)->Unit(benchmark::kMillisecond);

struct Stored {
  vresource file;
  vtext *text;
};
Stored &stored() {
  static Stored *made = nullptr;
  if (!made) {
    vtext *text = textOf(lines(kStoredText));
    made = new Stored{vresourceCreateScratch(), text};
  }
  return *made;
}

void TextStore(benchmark::State &state) {
  Stored &s = stored();
  const vname *tag = vnameInternLiteral("stored");
  for (auto _ : state) vobjectStore(&s.text->object, vresourceCreate(s.file, tag, vresDICTIONARY));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStoredText));
}
BENCHMARK(TextStore)->Unit(benchmark::kMillisecond);

void TextLoad(benchmark::State &state) {
  Stored &s = stored();
  const vname *tag = vnameInternLiteral("loaded");
  vresource dict = vresourceCreate(s.file, tag, vresDICTIONARY);
  vobjectStore(&s.text->object, dict);
  for (auto _ : state) {
    vobject *text = vobjectLoadNew(dict);
    state.PauseTiming();
    vinstanceDestroy(&text->instance);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStoredText));
}
BENCHMARK(TextLoad)->Unit(benchmark::kMillisecond);

}  // namespace
