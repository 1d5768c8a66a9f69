// Parses arbitrary format text. The first byte chooses the argument set: all
// text pointers (the keys s, N and L; "*" is rewritten to a digit and c is
// switched off, since they take integers), or all integers (the key c and
// "*"; the text keys are switched off). S, which takes a scribe, is always
// off. The result is read under a bound into a guarded buffer.
//
// fuzz-links: nembra_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vformat.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr size_t maxArguments = 64;
constexpr size_t readBound = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vformatFunc textKey = vformatGetFunction('s');
  static vformatFunc nameKey = vformatGetFunction('N');
  static vformatFunc literalKey = vformatGetFunction('L');
  static vformatFunc characterKey = vformatGetFunction('c');
  if (size < 1) return 0;
  bool integers = data[0] & 1;
  std::string format((const char *)data + 1, size - 1);
  // Every "%" consumes at most two arguments (width and precision by "*",
  // or one for the key).
  size_t percents = 0;
  for (char c : format) percents += c == '%';
  if (percents * 3 > maxArguments) return 0;

  vformatRegister('S', nullptr);
  vformatRegister('s', integers ? nullptr : textKey);
  vformatRegister('N', integers ? nullptr : nameKey);
  vformatRegister('L', integers ? nullptr : literalKey);
  vformatRegister('c', integers ? characterKey : nullptr);
  if (!integers)
    for (char &c : format)
      if (c == '*') c = '7';

  std::vector<char> exact(format.begin(), format.end());
  vscribe *formatScribe = vscribeSized(exact.empty() ? nullptr : exact.data(), exact.size());
  vscribe *result;
  if (integers) {
    int a = (int)(size % 23) - 11;
    result = vformatScribe(formatScribe, a, 65, 3, -2, 7, 0xE9, 1, 0, 12, -40, a, 66, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                           35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55);
  } else {
    const char *t = "text";
    result = vformatScribe(formatScribe, t, "", "longer text", t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                           t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                           t, t, t, t, t, t, t, t, t, t, t, t, t);
  }
  size_t length = vscribeLengthBounded(result, readBound);
  check(length <= readBound);
  std::vector<char> buffer(readBound + 16, 'G');
  char *end = (char *)vscribeCopyOutBounded(result, buffer.data(), readBound);
  check((size_t)(end - buffer.data()) == length);
  for (size_t i = readBound; i < buffer.size(); i++) check(buffer[i] == 'G');
  check(vscribeCountInUse() == 0);
  return 0;
}
