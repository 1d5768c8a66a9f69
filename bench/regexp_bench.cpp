// Searching 1 MiB of text: by pattern (vregexpSearch beside std::regex) and
// by literal (vregexpSearchLiteral beside std::boyer_moore_horspool_searcher
// and the regexp engine given the same literal). The text is lines of
// pseudo-random lower-case words; the one match sits at its very end, so
// every search reads the whole megabyte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "resource/objects/vregexp.h"
#include "runtime/vscribe.h"

namespace {

// 1,048,576 bytes. sampleText comes out at exactly this length, and the backward texts are cut to
// it as well, so bytes per second compare across the runs.
constexpr size_t textSize = 1 << 20;
const char *const needle = "quizzical";

// Words of 2-9 letters from a-p (so no word contains the needle's "q" or
// "z"), 8-12 words a line; the needle ends the text.
const std::string &sampleText() {
  // Built on the first call and kept until exit, so the references handed out stay valid and later
  // benchmarks do not pay for it again.
  static std::string *text = [] {
    auto *result = new std::string;
    result->reserve(textSize);
    uint32_t seed = 12345;
    auto next = [&seed] {
      // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The upper half is
      // returned because the low bits of such a generator repeat after short periods. With the
      // fixed seed, every run searches the same text.
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    std::string tail = std::string(" ") + needle + " 42\n";
    int wordsInLine = 0;
    // One pass adds at most 9 letters and a separator, 10 bytes, so the 12 held back mean the text
    // cannot outgrow its size. The loop after this one fills the remaining gap with "a" to the
    // byte.
    while (result->size() + 12 + tail.size() < textSize) {
      size_t length = 2 + next() % 8;
      for (size_t i = 0; i < length; i++) result->push_back(static_cast<char>('a' + next() % 16));
      // The limit is drawn again after every word: at eight words the line ends only if the draw
      // gives 0, and at twelve it ends whatever is drawn.
      if (++wordsInLine >= 8 + static_cast<int>(next() % 5)) {
        result->push_back('\n');
        wordsInLine = 0;
      } else {
        result->push_back(' ');
      }
    }
    while (result->size() + tail.size() < textSize) result->push_back('a');
    *result += tail;
    return result;
  }();
  return *text;
}

struct PatternCase {
  const char *name;
  const char *ours;
  const char *standard;  // the same search in std::regex (ECMAScript)
  bool caseSensitive;
};

// Benchmark arguments are indexes into this table, so moving a row changes what Arg(3) means and a
// new row needs a wider DenseRange. In the anchored row only the second alternative can match the
// sample text, where a space stands before the needle.
const PatternCase patterns[] = {
    {"literal", "quizzical", "quizzical", true},
    {"literal-nocase", "QUIZZICAL", "QUIZZICAL", false},
    {"frequent-start", "ical 42", "ical 42", true},
    {"class-repeat", "q[a-z]+l [0-9]+", "q[a-z]+l [0-9]+", true},
    {"anchored-alternatives", "^quizzical|ical 42$", "^quizzical|ical 42$", true},
    {"dot-star", "qu.*42", "qu.*42", true},
};

void BM_RegexpSearch(benchmark::State &state) {
  const PatternCase &c = patterns[state.range(0)];
  const std::string &text = sampleText();
  vregexp *re = vregexpCreate(vscribeLiteral(c.ours));
  vregexpSetCaseSensitive(re, c.caseSensitive);
  long length = 0;
  for (auto _ : state) {
    const char *found = vregexpSearch(re, text.data(), static_cast<long>(text.size()), &length);
    // The text ends in "quizzical 42" and a newline, so a match starts 13 bytes from the end, or 8
    // for "ical 42". The limit of 16 admits both and rejects anything earlier.
    if (!found || found < text.data() + text.size() - 16) state.SkipWithError("not the match at the end");
    benchmark::DoNotOptimize(found);
  }
  vregexpDestroy(re);
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexpSearch)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_RegexpSearchBackward(benchmark::State &state) {
  const PatternCase &c = patterns[state.range(0)];
  // The match sits at the start: the backward search reads the whole text.
  std::string text = std::string(needle) + " 42\n" + sampleText().substr(0, textSize - std::strlen(needle) - 4);
  // Starts past the needle at offsets 0 to 8, so its own "q" stays and no other is left in the
  // text.
  std::replace(text.begin() + 10, text.end(), 'q', 'a');
  vregexp *re = vregexpCreate(vscribeLiteral(c.ours));
  vregexpSetCaseSensitive(re, c.caseSensitive);
  vregexpSetDirection(re, 1);
  long length = 0;
  for (auto _ : state) {
    // A backward search is given the end of the text as its starting point, with the whole length
    // as its range.
    const char *found = vregexpSearch(re, text.data() + text.size(), static_cast<long>(text.size()), &length);
    if (found != text.data()) state.SkipWithError("not the match at the start");
    benchmark::DoNotOptimize(found);
  }
  vregexpDestroy(re);
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Only patterns whose match starts at offset 0 pass the check above; "ical 42" would be found at
// offset 5.
BENCHMARK(BM_RegexpSearchBackward)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_StdRegexSearch(benchmark::State &state) {
  const PatternCase &c = patterns[state.range(0)];
  const std::string &text = sampleText();
  // The text ends in a newline, so without multiline the "$" after "ical 42" could not match
  // before it.
  auto flags = std::regex::ECMAScript | std::regex::multiline;
  if (!c.caseSensitive) flags |= std::regex::icase;
  std::regex re(c.standard, flags);
  for (auto _ : state) {
    std::cmatch match;
    bool found = std::regex_search(text.data(), text.data() + text.size(), match, re);
    if (!found) state.SkipWithError("no match");
    benchmark::DoNotOptimize(match);
  }
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StdRegexSearch)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_LiteralSearch(benchmark::State &state) {
  const std::string &text = sampleText();
  bool caseSensitive = state.range(0) == 0;
  // The upper-case literal occurs nowhere in the text as written, so it is found only if case is
  // really ignored.
  const char *literal = caseSensitive ? needle : "QUIZZICAL";
  for (auto _ : state) {
    const char *found = vregexpSearchLiteral(literal, text.data(), static_cast<long>(text.size()), caseSensitive, 0);
    if (!found) state.SkipWithError("no match");
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(caseSensitive ? "case-sensitive" : "nocase");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LiteralSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LiteralSearchBackward(benchmark::State &state) {
  std::string text = std::string(needle) + sampleText().substr(0, textSize - std::strlen(needle));
  // The copied part ends in "quiz", the first four letters of the sample's own needle; this makes
  // it "auiz".
  std::replace(text.begin() + 10, text.end(), 'q', 'a');
  for (auto _ : state) {
    const char *found = vregexpSearchLiteral(needle, text.data() + text.size(), static_cast<long>(text.size()), 1, 1);
    if (!found) state.SkipWithError("no match");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LiteralSearchBackward)->Unit(benchmark::kMicrosecond);

void BM_StdHorspoolSearch(benchmark::State &state) {
  const std::string &text = sampleText();
  // The searcher builds its skip table here, once, so the loop times the search alone.
  std::boyer_moore_horspool_searcher searcher(needle, needle + std::strlen(needle));
  for (auto _ : state) {
    auto found = std::search(text.begin(), text.end(), searcher);
    if (found == text.end()) state.SkipWithError("no match");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StdHorspoolSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
