// Number printing and parsing by the toolkit's stored formats, against the C
// library's snprintf, strtol and strtod on the same values. The toolkit's
// resource file is the one the build writes, found through NEMBRAHOME unless
// the environment names another installation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "resource/prefs/vnum.h"
#include "runtime/vformat.h"
#include "runtime/vscribe.h"

namespace {

// Set before any benchmark runs (a plain int: nothing to destroy at exit).
const int kToolkitHome = setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);

// Entry i of kIntegerTexts and kRealTexts spells entry i of kIntegers and kReals, so the printing
// and the parsing runs work on the same values. Change a number and its text together.
const int kIntegers[] = {0, 7, -42, 1234, -98765, 2147483647, -2147483647, 31415926};
const double kReals[] = {0.5, -12.25, 3.14159265358979, 1e9, 6.02214076e23, -1.5e-12, 100, 0.001};
const char *const kIntegerTexts[] = {"0", "7", "-42", "1234", "-98765", "2147483647", "-2147483647", "31415926"};
const char *const kRealTexts[] = {"0.5", "-12.25", "3.14159265358979", "1e9", "6.02214076e23", "-1.5e-12", "100",
                                  "0.001"};
// The length of all four arrays above, and the modulus of every loop below: iteration 7 takes the
// last entry and iteration 8 the first again. A larger count would read past their ends.
constexpr int kCount = 8;

// The digit set and the format are fetched before the loop, so the clock covers the printing and
// the copy into the buffer but not the lookups.
void BM_PrintIntegerFormat(benchmark::State &state) {
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  char buffer[64];
  int i = 0;
  for (auto _ : state) {
    vscribe *number = vnumPrintInteger(kIntegers[i++ % kCount], digits, format, nullptr, 0, -1);
    // The copy is timed on purpose: snprintf also leaves its characters in a caller's buffer, so
    // both sides end at the same point.
    benchmark::DoNotOptimize(vscribeCopyOutBounded(number, buffer, sizeof buffer));
  }
}
BENCHMARK(BM_PrintIntegerFormat);

void BM_PrintIntegerFormatter(benchmark::State &state) {
  // Called ahead of the loop, which keeps whatever it sets up out of the timed iterations.
  vnumStartup();
  char buffer[64];
  int i = 0;
  for (auto _ : state) {
    vscribe *text = vformatLiteral("%d", kIntegers[i++ % kCount]);
    benchmark::DoNotOptimize(vscribeCopyOutBounded(text, buffer, sizeof buffer));
  }
}
BENCHMARK(BM_PrintIntegerFormatter);

void BM_PrintIntegerSnprintf(benchmark::State &state) {
  char buffer[64];
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%d", kIntegers[i++ % kCount]));
}
BENCHMARK(BM_PrintIntegerSnprintf);

void BM_PrintRealDefault(benchmark::State &state) {
  vnumStartup();
  char buffer[64];
  int i = 0;
  for (auto _ : state) {
    vscribe *number = vnumPrintRealDefault(kReals[i++ % kCount]);
    benchmark::DoNotOptimize(vscribeCopyOutBounded(number, buffer, sizeof buffer));
  }
}
BENCHMARK(BM_PrintRealDefault);

void BM_PrintRealSnprintf(benchmark::State &state) {
  char buffer[64];
  int i = 0;
  // Fifteen significant digits are enough to give 3.14159265358979 back in full. The form depends
  // on the size: 1e9 prints as 1000000000, while 6.02214076e23 prints as 6.02214076e+23.
  for (auto _ : state) benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%.15g", kReals[i++ % kCount]));
}
BENCHMARK(BM_PrintRealSnprintf);

void BM_ParseIntegerFast(benchmark::State &state) {
  vnumStartup();
  int i = 0;
  // Takes only the text, with no digit set or format; BM_ParseIntegerScanner reads the same texts
  // with those passed in, so the two results show what the general route costs.
  for (auto _ : state) benchmark::DoNotOptimize(vnumParseInteger(kIntegerTexts[i++ % kCount], vnumTO_END, nullptr));
}
BENCHMARK(BM_ParseIntegerFast);

void BM_ParseIntegerScanner(benchmark::State &state) {
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponent = vnumGetExponentFormat();
  int i = 0;
  for (auto _ : state) {
    const char *text = kIntegerTexts[i++ % kCount];
    benchmark::DoNotOptimize(vnumParseIntegerWithFormat(text, vnumTO_END, nullptr, digits, format, exponent, 0));
  }
}
BENCHMARK(BM_ParseIntegerScanner);

void BM_ParseIntegerStrtol(benchmark::State &state) {
  int i = 0;
  // With base 10 and no end pointer, strtol reads up to the terminating zero of each text.
  for (auto _ : state) benchmark::DoNotOptimize(strtol(kIntegerTexts[i++ % kCount], nullptr, 10));
}
BENCHMARK(BM_ParseIntegerStrtol);

void BM_ParseRealFast(benchmark::State &state) {
  vnumStartup();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vnumParseReal(kRealTexts[i++ % kCount], vnumTO_END, nullptr));
}
BENCHMARK(BM_ParseRealFast);

void BM_ParseRealScanner(benchmark::State &state) {
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponent = vnumGetExponentFormat();
  int i = 0;
  for (auto _ : state) {
    const char *text = kRealTexts[i++ % kCount];
    // Differs from the integer scanner run in the function called, in the texts and in the last
    // argument, which is 1 here and 0 there.
    benchmark::DoNotOptimize(vnumParseRealWithFormat(text, vnumTO_END, nullptr, digits, format, exponent, 1));
  }
}
BENCHMARK(BM_ParseRealScanner);

void BM_ParseRealStrtod(benchmark::State &state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(strtod(kRealTexts[i++ % kCount], nullptr));
}
BENCHMARK(BM_ParseRealStrtod);

}  // namespace
