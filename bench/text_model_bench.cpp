// The text model beside __gnu_cxx::crope (libstdc++) and a gap buffer, on
// texts of 80-character lines (79 letters and a line feed):
// - TypeMidText: typing at a caret that starts in the middle of a 1 MB and a
//   50 MB text (a line feed after every 79 letters), one character per
//   iteration;
// - RandomEdits: inserts and deletes of 1-100 characters at random
//   positions of a 10 MB text, alternating so its length stays put;
// - TypeMidTextWithRuns: the same typing in 1 MB carrying 10,000 style
//   runs (50 characters every 100), to compare with TypeMidText;
// - RunIteratorWalk: the run iterator over the whole of that text;
// - RelayoutStyledShortLines: laying out again 256 KB of 10-character
//   lines, each with a style run over its middle (every line starts run
//   iterators in a chunk full of run references);
// - LineQueries: the line of a random position and the start of a random
//   line over 1,000,000 lines, beside binary search in a std::vector of
//   line starts;
// - AppendBlocks: appending n blocks of 80 characters to a new text (what
//   a loader of n "TextData" strings does), n from 4,096 to 65,536: the
//   time grows with n (the complexity fit says N), not with n squared.
#include <benchmark/benchmark.h>

#include <ext/rope>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/text_bench.h"
#include "runtime/vmem.h"
#include "text/vtext.h"

namespace {

using textbench::lines;
using textbench::textOf;

char typed(int64_t i) { return i % 80 == 79 ? '\n' : 'x'; }

// A gap buffer: the characters before the gap, the gap, the characters
// after it; the gap moves to each edit and doubles the buffer when full.
struct GapBuffer {
  std::vector<char> buffer;
  size_t gapStart = 0, gapEnd = 0;

  explicit GapBuffer(const std::string &characters) : buffer(characters.size() * 2) {
    std::memcpy(buffer.data(), characters.data(), characters.size());
    gapStart = characters.size();
    gapEnd = buffer.size();
  }
  size_t length() const { return buffer.size() - (gapEnd - gapStart); }
  void moveGap(size_t to) {
    if (to < gapStart) {
      size_t n = gapStart - to;
      std::memmove(buffer.data() + gapEnd - n, buffer.data() + to, n);
      gapStart -= n, gapEnd -= n;
    } else if (to > gapStart) {
      size_t n = to - gapStart;
      std::memmove(buffer.data() + gapStart, buffer.data() + gapEnd, n);
      gapStart += n, gapEnd += n;
    }
  }
  void insert(size_t at, const char *characters, size_t n) {
    moveGap(at);
    if (gapEnd - gapStart < n) {
      size_t after = buffer.size() - gapEnd, grown = std::max(buffer.size() * 2, buffer.size() + n);
      std::vector<char> bigger(grown);
      std::memcpy(bigger.data(), buffer.data(), gapStart);
      std::memcpy(bigger.data() + grown - after, buffer.data() + gapEnd, after);
      buffer.swap(bigger);
      gapEnd = grown - after;
    }
    std::memcpy(buffer.data() + gapStart, characters, n);
    gapStart += n;
  }
  void erase(size_t at, size_t n) {
    moveGap(at);
    gapEnd += n;
  }
};

// ---- typing at the caret ------------------------------------------------------------------

// Types one character per iteration at a caret in the middle of the text,
// then destroys the text.
void typeMidText(benchmark::State &state, vtext *text) {
  vtextSelection *caret = vtextCreateSelection(text);
  vtextSetSelectionRange(text, caret, text->length / 2, text->length / 2);
  int64_t i = 0;
  for (auto _ : state) vtextTypeChar(text, caret, typed(i++));
  benchmark::DoNotOptimize(text->length);
  state.SetItemsProcessed(state.iterations());
  vtextDestroy(text);
}

void BM_TextTypeMidText(benchmark::State &state) {
  typeMidText(state, textOf(lines(static_cast<size_t>(state.range(0)))));
}

void BM_RopeTypeMidText(benchmark::State &state) {
  std::string characters = lines(static_cast<size_t>(state.range(0)));
  __gnu_cxx::crope rope(characters.data(), characters.size());
  size_t caret = rope.size() / 2;
  int64_t i = 0;
  for (auto _ : state) rope.insert(caret++, typed(i++));
  benchmark::DoNotOptimize(rope.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_GapTypeMidText(benchmark::State &state) {
  GapBuffer gap(lines(static_cast<size_t>(state.range(0))));
  size_t caret = gap.length() / 2;
  int64_t i = 0;
  for (auto _ : state) {
    char c = typed(i++);
    gap.insert(caret++, &c, 1);
  }
  benchmark::DoNotOptimize(gap.length());
  state.SetItemsProcessed(state.iterations());
}

// 1 MB with 10,000 style runs of one style, 50 characters every 100.
vtext *styledText() {
  vtext *text = textOf(lines(1 << 20));
  vtextStyle *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  style->flags |= vtextStyleOWNED;
  vtextAddStyle(text, style);
  for (int32_t i = 0; i < 10000; ++i) vtextApplyStyle(text, style, i * 100, i * 100 + 50);
  return text;
}

void BM_TextTypeMidTextWithRuns(benchmark::State &state) { typeMidText(state, styledText()); }

void BM_TextRunIteratorWalk(benchmark::State &state) {
  vtext *text = styledText();
  for (auto _ : state) {
    vtextRunIterator iterator;
    vtextRunIteratorInit(&iterator, text, vtextStyleKind(), 0);
    int64_t changes = 0;
    while (vtextRunIteratorNext(&iterator)) ++changes;
    vtextRunIteratorFree(&iterator);
    benchmark::DoNotOptimize(changes);
  }
  state.SetItemsProcessed(state.iterations() * 20000);
  vtextDestroy(text);
}

// 256 KB of 10-character lines (9 letters and a line feed), each line's
// columns 2 to 6 in one style.
void BM_TextRelayoutStyledShortLines(benchmark::State &state) {
  std::string characters(256 << 10, 'a');
  for (size_t i = 0; i < characters.size(); ++i)
    characters[i] = i % 10 == 9 ? '\n' : static_cast<char>('a' + i % 26);
  vtext *text = textOf(characters);
  vtextStyle *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  style->flags |= vtextStyleOWNED;
  vtextAddStyle(text, style);
  const int32_t lineCount = static_cast<int32_t>(characters.size() / 10);
  for (int32_t i = 0; i < lineCount; ++i) vtextApplyStyle(text, style, i * 10 + 2, i * 10 + 6);
  for (auto _ : state) vtextRecalc(text);
  state.SetItemsProcessed(state.iterations() * lineCount);
  vtextDestroy(text);
}

BENCHMARK(BM_TextTypeMidText)->Arg(1 << 20)->Arg(50 << 20);
BENCHMARK(BM_TextRelayoutStyledShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextTypeMidTextWithRuns);
BENCHMARK(BM_TextRunIteratorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RopeTypeMidText)->Arg(1 << 20)->Arg(50 << 20);
BENCHMARK(BM_GapTypeMidText)->Arg(1 << 20)->Arg(50 << 20);

// ---- random edits -------------------------------------------------------------------------

constexpr size_t kEditText = 10 << 20;

// Alternating inserts and deletes: (position fraction, count) pairs the
// three structures replay alike.
struct Edit {
  double where;
  int32_t count;
};

const std::vector<Edit> &edits() {
  static std::vector<Edit> *made = [] {
    auto *out = new std::vector<Edit>;
    std::mt19937 random(50);
    std::uniform_real_distribution<double> where(0, 1);
    std::uniform_int_distribution<int32_t> count(1, 100);
    for (int i = 0; i < 4096; ++i) out->push_back({where(random), count(random)});
    return out;
  }();
  return *made;
}

const std::string &insertion() {
  static std::string *made = new std::string(lines(100));
  return *made;
}

template <class Insert, class Erase>
void replay(benchmark::State &state, size_t length, Insert insert, Erase erase) {
  const std::vector<Edit> &all = edits();
  size_t i = 0;
  int32_t pendingDelete = 0;
  for (auto _ : state) {
    const Edit &edit = all[i++ % all.size()];
    if (pendingDelete == 0) {
      size_t at = static_cast<size_t>(edit.where * static_cast<double>(length));
      insert(at, insertion().data(), static_cast<size_t>(edit.count));
      length += static_cast<size_t>(edit.count);
      pendingDelete = edit.count;
    } else {
      size_t at = static_cast<size_t>(edit.where * static_cast<double>(length - pendingDelete));
      erase(at, static_cast<size_t>(pendingDelete));
      length -= static_cast<size_t>(pendingDelete);
      pendingDelete = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TextRandomEdits(benchmark::State &state) {
  vtext *text = textOf(lines(kEditText));
  vtextSelection *selection = vtextCreateSelection(text);
  replay(
      state, kEditText,
      [&](size_t at, const char *characters, size_t n) {
        vtextSetSelectionRange(text, selection, static_cast<int32_t>(at), static_cast<int32_t>(at));
        vtextReplaceSelection(text, selection, characters, static_cast<int32_t>(n));
      },
      [&](size_t at, size_t n) {
        vtextSetSelectionRange(text, selection, static_cast<int32_t>(at), static_cast<int32_t>(at + n));
        vtextDeleteSelection(text, selection);
      });
  vtextDestroy(text);
}

void BM_RopeRandomEdits(benchmark::State &state) {
  std::string characters = lines(kEditText);
  __gnu_cxx::crope rope(characters.data(), characters.size());
  replay(
      state, kEditText, [&](size_t at, const char *s, size_t n) { rope.insert(at, s, n); },
      [&](size_t at, size_t n) { rope.erase(at, n); });
}

void BM_GapRandomEdits(benchmark::State &state) {
  GapBuffer gap(lines(kEditText));
  replay(
      state, kEditText, [&](size_t at, const char *s, size_t n) { gap.insert(at, s, n); },
      [&](size_t at, size_t n) { gap.erase(at, n); });
}

BENCHMARK(BM_TextRandomEdits);
BENCHMARK(BM_RopeRandomEdits);
BENCHMARK(BM_GapRandomEdits);

// ---- line queries -------------------------------------------------------------------------

constexpr int32_t kLines = 1000000;

struct LineTexts {
  vtext *text;
  std::vector<int32_t> starts;
  std::vector<int32_t> positions, lineNumbers;
};

const LineTexts &lineTexts() {
  static LineTexts *made = [] {
    auto *out = new LineTexts;
    out->text = textOf(lines(static_cast<size_t>(kLines) * 80));
    for (int32_t i = 0; i < kLines; ++i) out->starts.push_back(i * 80);
    std::mt19937 random(50);
    std::uniform_int_distribution<int32_t> position(0, kLines * 80 - 1), line(1, kLines);
    for (int i = 0; i < 1 << 16; ++i) {
      out->positions.push_back(position(random));
      out->lineNumbers.push_back(line(random));
    }
    return out;
  }();
  return *made;
}

// One query per iteration over the prepared random positions or lines.
template <class Query>
void queries(benchmark::State &state, const std::vector<int32_t> &(*arguments)(const LineTexts &), Query query) {
  const LineTexts &t = lineTexts();
  const std::vector<int32_t> &all = arguments(t);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(query(t, all[i++ & 0xFFFF]));
}

const std::vector<int32_t> &positions(const LineTexts &t) { return t.positions; }
const std::vector<int32_t> &lineNumbers(const LineTexts &t) { return t.lineNumbers; }

void BM_TextLineOfPosition(benchmark::State &state) {
  queries(state, positions, [](const LineTexts &t, int32_t p) { return vtextGetLineOfPosition(t.text, p); });
}

void BM_VectorLineOfPosition(benchmark::State &state) {
  queries(state, positions, [](const LineTexts &t, int32_t p) {
    return std::upper_bound(t.starts.begin(), t.starts.end(), p) - t.starts.begin();
  });
}

void BM_TextLineStart(benchmark::State &state) {
  queries(state, lineNumbers, [](const LineTexts &t, int32_t line) { return vtextGetLineStart(t.text, line); });
}

void BM_VectorLineStart(benchmark::State &state) {
  queries(state, lineNumbers, [](const LineTexts &t, int32_t line) { return t.starts[static_cast<size_t>(line - 1)]; });
}

BENCHMARK(BM_TextLineOfPosition);
BENCHMARK(BM_VectorLineOfPosition);
BENCHMARK(BM_TextLineStart);
BENCHMARK(BM_VectorLineStart);

void BM_TextAppendBlocks(benchmark::State &state) {
  textbench::startText();
  const std::string line = lines(80);
  const int64_t blocks = state.range(0);
  for (auto _ : state) {
    vtext *text = vtextCreate(vtextGetClass());
    for (int64_t i = 0; i < blocks; ++i) {
      char *block = static_cast<char *>(vmemAlloc(line.size()));
      std::memcpy(block, line.data(), line.size());
      vtextAppendBlock(text, block, static_cast<int32_t>(line.size()), static_cast<int32_t>(line.size()));
    }
    state.PauseTiming();
    vtextDestroy(text);
    state.ResumeTiming();
  }
  state.SetComplexityN(blocks);
  state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_TextAppendBlocks)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
