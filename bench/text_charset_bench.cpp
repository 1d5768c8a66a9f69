// Conversion throughput over 10 MB of text: UTF-8 in both directions and
// ISO 8859-1 in both directions, plus the folded form used for matching.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/vcharset.h"
#include "runtime/vscribe.h"

namespace {

constexpr size_t textSize = 10u << 20;

// Internal text with a realistic share of accented letters and punctuation
// from the upper half, no zero bytes.
const std::string &internalText() {
  // Built on first use and kept until the process ends, so the benchmarks share one input.
  static std::string *text = [] {
    std::string *s = new std::string(textSize, ' ');
    // A fixed seed gives the same text in every run, which keeps results comparable.
    uint32_t seed = 12345;
    for (size_t i = 0; i < textSize; i++) {
      seed = seed * 1103515245u + 12345u;
      // A value from 0 to 255 that picks the kind of character: below 200 a lower-case letter (199
      // gives 'r'), 200 to 229 a byte from 0xC8 to 0xE5, 230 to 249 a space, and the last six
      // 0x93.
      unsigned r = (seed >> 16) & 0xFF;
      (*s)[i] = (char)(r < 200 ? 'a' + r % 26 : (r < 230 ? 0xC0 + r % 64 : (r < 250 ? ' ' : 0x93)));
    }
    return s;
  }();
  return *text;
}

// Times making the scribe and copying it out together, with a new scribe for each pass.
void drain(benchmark::State &state, vscribe *(*make)(const char *, size_t), const std::string &input,
           size_t outputUnitSize) {
  // One untimed conversion finds the output's length, which can differ from the input's.
  size_t length = vscribeLength(make(input.data(), input.size()));
  // The length counts units, so it is scaled to bytes: two per unit for BM_ToUnicode, one for the
  // others.
  std::vector<char> buffer(length * outputUnitSize + 8);
  for (auto _ : state) {
    vscribe *scribe = make(input.data(), input.size());
    benchmark::DoNotOptimize(vscribeCopyOut(scribe, buffer.data()));
  }
  // Counts input bytes, not output bytes.
  state.SetBytesProcessed((int64_t)(state.iterations() * input.size()));
}

void BM_ToUTF8(benchmark::State &state) { drain(state, vcharScribeToUTF8Sized, internalText(), 1); }
BENCHMARK(BM_ToUTF8)->Unit(benchmark::kMillisecond);

void BM_FromUTF8(benchmark::State &state) {
  // Encoded once from the internal text, outside the timed loop, so only decoding is measured.
  static std::string *utf8 = [] {
    const std::string &in = internalText();
    vscribe *scribe = vcharScribeToUTF8Sized(in.data(), in.size());
    std::string *out = new std::string(vscribeLength(scribe), '\0');
    vscribeCopyOut(scribe, out->data());
    return out;
  }();
  drain(state, vcharScribeFromUTF8Sized, *utf8, 1);
}
BENCHMARK(BM_FromUTF8)->Unit(benchmark::kMillisecond);

void BM_ToLatin1(benchmark::State &state) { drain(state, vcharScribeToLatin1Sized, internalText(), 1); }
BENCHMARK(BM_ToLatin1)->Unit(benchmark::kMillisecond);

void BM_FromLatin1(benchmark::State &state) { drain(state, vcharScribeFromLatin1Sized, internalText(), 1); }
BENCHMARK(BM_FromLatin1)->Unit(benchmark::kMillisecond);

// The zero-terminated form: the end is found while converting.
void BM_ToLatin1Terminated(benchmark::State &state) {
  const std::string &in = internalText();
  // One byte per input character, so this relies on the conversion never lengthening the text.
  std::vector<char> buffer(in.size());
  for (auto _ : state) benchmark::DoNotOptimize(vscribeCopyOut(vcharScribeToLatin1(in.c_str()), buffer.data()));
  // Holds because the text has no zero byte: the conversion runs through all 10,485,760 bytes.
  state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_ToLatin1Terminated)->Unit(benchmark::kMillisecond);

void BM_Folded(benchmark::State &state) {
  const std::string &in = internalText();
  // As above, the folded form must not be longer than its input.
  std::vector<char> buffer(in.size());
  for (auto _ : state) benchmark::DoNotOptimize(vscribeCopyOut(vcharScribeFolded(in.c_str()), buffer.data()));
  state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_Folded)->Unit(benchmark::kMillisecond);

void BM_ToUnicode(benchmark::State &state) { drain(state, vcharScribeToUnicodeSized, internalText(), 2); }
BENCHMARK(BM_ToUnicode)->Unit(benchmark::kMillisecond);

}  // namespace
