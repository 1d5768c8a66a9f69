// Runs every character-set conversion over arbitrary bytes, in the sized
// form over an exact-size copy (so a read past the run is caught) and in the
// terminated form, and checks that the output stays within what the input
// can produce, that length and copy agree under a bound, and that a bounded
// copy never writes past its bound.
//
// fuzz-links: nembra_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/vcharset.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Conversion {
  vscribe *(*terminated)(const char *);
  vscribe *(*sized)(const char *, size_t);
  size_t maxGrowth;  // output units per input byte at most
};

const Conversion conversions[] = {
    {vcharScribeFromLatin1, vcharScribeFromLatin1Sized, 1},
    {vcharScribeToLatin1, vcharScribeToLatin1Sized, 1},
    {vcharScribeFromMacRoman, vcharScribeFromMacRomanSized, 1},
    {vcharScribeToMacRoman, vcharScribeToMacRomanSized, 1},
    {vcharScribeFromASCII, vcharScribeFromASCIISized, 1},
    {vcharScribeToASCII, vcharScribeToASCIISized, 1},
    {vcharScribeToUnicode, vcharScribeToUnicodeSized, 1},
    {vcharScribeFromUTF8, vcharScribeFromUTF8Sized, 1},
    {vcharScribeToUTF8, vcharScribeToUTF8Sized, 3},
    {vcharScribeFromGreek, vcharScribeFromGreekSized, 1},
    {vcharScribeToGreek, vcharScribeToGreekSized, 1},
    {vcharScribeFromShiftJIS, vcharScribeFromShiftJISSized, 1},
    {vcharScribeToShiftJIS, vcharScribeToShiftJISSized, 2},
    {vcharScribeFromEUCJP, vcharScribeFromEUCJPSized, 1},
    {vcharScribeToEUCJP, vcharScribeToEUCJPSized, 2},
};

// Reads the scribe whole, then a second one bounded by `bound`; returns the
// whole output's length in units.
size_t readAndCheck(vscribe *whole, vscribe *bounded, size_t inputLength, size_t maxGrowth, size_t bound) {
  size_t unit = whole->characterSize;
  size_t length = vscribeLength(whole);
  check(length <= inputLength * maxGrowth);
  std::vector<uint8_t> out((length + 1) * unit);
  uint8_t *end = (uint8_t *)vscribeCopyOut(whole, out.data());
  check((size_t)(end - out.data()) == length * unit);

  size_t boundedLength = vscribeLengthBounded(bounded, bound);
  check(boundedLength <= bound && boundedLength <= length);
  std::vector<uint8_t> buffer(bound * unit + 16, 0x5A);
  end = (uint8_t *)vscribeCopyOutBounded(bounded, buffer.data(), bound);
  check((size_t)(end - buffer.data()) == boundedLength * unit);
  for (size_t i = bound * unit; i < buffer.size(); i++) check(buffer[i] == 0x5A);
  // The bounded output is a prefix of the whole one.
  check(memcmp(buffer.data(), out.data(), boundedLength * unit) == 0);
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t bound = data[0];
  data++;
  size--;
  // The sized forms over an exact-size heap copy.
  std::vector<char> exact(data, data + size);
  const char *text = exact.empty() ? nullptr : exact.data();
  // The terminated forms over a zero-terminated copy.
  std::vector<char> terminated(data, data + size);
  terminated.push_back(0);
  size_t untilZero = strlen(terminated.data());

  for (const Conversion &c : conversions) {
    readAndCheck(c.sized(text, size), c.sized(text, size), size, c.maxGrowth, bound);
    readAndCheck(c.terminated(terminated.data()), c.terminated(terminated.data()), untilZero, c.maxGrowth, bound);
  }

  // 16-bit input: the bytes taken in pairs.
  std::vector<uint16_t> wide(size / 2);
  if (!wide.empty()) memcpy(wide.data(), data, wide.size() * 2);
  readAndCheck(vcharScribeFromUnicodeSized(wide.data(), wide.size()),
               vcharScribeFromUnicodeSized(wide.data(), wide.size()), wide.size(), 1, bound);
  wide.push_back(0);
  size_t wideUntilZero = 0;
  while (wide[wideUntilZero]) wideUntilZero++;
  readAndCheck(vcharScribeFromUnicode(wide.data()), vcharScribeFromUnicode(wide.data()), wideUntilZero, 1, bound);

  // Internal text survives UTF-8 and 16-bit Unicode unchanged.
  if (size) {
    vscribe *utf8 = vcharScribeToUTF8Sized(text, size);
    std::vector<char> encoded(vscribeLength(utf8));
    vscribeCopyOut(utf8, encoded.data());
    vscribe *back = vcharScribeFromUTF8Sized(encoded.data(), encoded.size());
    std::vector<char> decoded(vscribeLength(back));
    vscribeCopyOut(back, decoded.data());
    check(decoded == exact);

    vscribe *sixteen = vcharScribeToUnicodeSized(text, size);
    std::vector<uint16_t> units(vscribeLength(sixteen));
    vscribeCopyOut(sixteen, units.data());
    vscribe *back16 = vcharScribeFromUnicodeSized(units.data(), units.size());
    std::vector<char> decoded16(vscribeLength(back16));
    vscribeCopyOut(back16, decoded16.data());
    check(decoded16 == exact);
  }
  check(vscribeCountInUse() == 0);
  return 0;
}
