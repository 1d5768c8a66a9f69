// Parses arbitrary text as an integer and as a double four ways: through
// the fast path of the default parsers (read to the end), through the
// component scanner with the same digit set and formats, and through the
// default parsers with a limit on an exact-size copy without a terminating
// zero (so any read past the limit is caught), which takes the scanner.
//
// Checks:
// - only Num/Syntax and Num/Range are raised;
// - where the fast path and the scanner both succeed they give the same
//   value and the same end; doubles must be identical bit for bit: both
//   paths round the same decimal digits once, correctly (the scanner keeps
//   64 digits and fails when a non-zero digit does not fit, so where it
//   succeeds no digit was lost);
// - the limited parse gives exactly what the scanner gives on the
//   terminated text, failures included.
//
// The formats are the toolkit file's, found through NEMBRAHOME (the build's
// own file unless NEMBRAHOME is already set).
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vnum.h"
#include "runtime/vex.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  bool ok = false;
  double value = 0;
  const char *end = nullptr;
  const vexClass *error = nullptr;
  std::string message;
  const char *position = nullptr;
};

template <class Parse>
Outcome attempt(Parse parse) {
  Outcome out;
  vexWITH_HANDLING {
    out.value = parse(&out.end);
    out.ok = true;
  } vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    out.error = exception->exClass;
    // Anything but a parse failure is a fault.
    check(out.error == &vnumSyntaxClass || out.error == &vnumRangeClass);
    out.message = exception->message ? exception->message : "";
    if (out.error == &vnumSyntaxClass) out.position = reinterpret_cast<vnumSyntaxException *>(exception)->position;
    vexDISCARD();
  } vexEND_HANDLING;
  return out;
}

void checkAgreement(const Outcome &fast, const Outcome &full) {
  if (!fast.ok || !full.ok) return;
  check(std::memcmp(&fast.value, &full.value, sizeof(double)) == 0);
  check(fast.end == full.end);
}

// The same outcome on two copies of one text.
void checkSame(const Outcome &a, const char *textA, const Outcome &b, const char *textB) {
  check(a.ok == b.ok);
  if (a.ok) {
    check(std::memcmp(&a.value, &b.value, sizeof(double)) == 0);
    check(a.end - textA == b.end - textB);
  } else {
    check(a.error == b.error && a.message == b.message);
    check((a.position ? a.position - textA : -1) == (b.position ? b.position - textB : -1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  check(vnumGetNormalFormat()->flags & vnumFormatFLAG_OPTIMIZE_PARSE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<char[]> terminated(new char[size + 1]);
  std::memcpy(terminated.get(), data, size);
  terminated[size] = '\0';
  std::unique_ptr<char[]> exact(new char[size ? size : 1]);
  std::memcpy(exact.get(), data, size);
  const char *text = terminated.get();

  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponent = vnumGetExponentFormat();

  Outcome fastInteger = attempt([&](const char **end) { return vnumParseInteger(text, vnumTO_END, end); });
  Outcome fullInteger = attempt([&](const char **end) {
    return vnumParseIntegerWithFormat(text, vnumTO_END, end, digits, format, exponent, 0);
  });
  Outcome limitedInteger = attempt([&](const char **end) { return vnumParseInteger(exact.get(), size, end); });
  checkAgreement(fastInteger, fullInteger);
  checkSame(fullInteger, text, limitedInteger, exact.get());

  Outcome fastReal = attempt([&](const char **end) { return vnumParseReal(text, vnumTO_END, end); });
  Outcome fullReal = attempt([&](const char **end) {
    return vnumParseRealWithFormat(text, vnumTO_END, end, digits, format, exponent, 0);
  });
  Outcome limitedReal = attempt([&](const char **end) { return vnumParseReal(exact.get(), size, end); });
  checkAgreement(fastReal, fullReal);
  checkSame(fullReal, text, limitedReal, exact.get());
  return 0;
}
