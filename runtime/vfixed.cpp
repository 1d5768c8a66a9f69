// 16.16 fixed point.
#include "runtime/vfixed.h"

#include <cmath>

namespace {
constexpr double kLargest = 0x7FFFFFFF / 65536.0;  // 32767.99998474121
}

vfixed vfixedFromDouble(double value) {
  // NaN fails both range tests below, and converting it to an integer would be undefined, so it
  // has to be caught first.
  if (std::isnan(value)) return 0;
  if (value < -32768.0) return vfixedMIN;
  if (value > kLargest) return vfixedMAX;
  return (vfixed)(value * 65536.0);  // truncates toward zero
}

double vfixedToDouble(vfixed value) { return value / 65536.0; }

vfixed vfixedMultiply(vfixed a, vfixed b) {
  // Magnitudes as unsigned, so that the most negative value has one too.
  uint32_t ma = a < 0 ? 0u - (uint32_t)a : (uint32_t)a;
  uint32_t mb = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
  uint32_t high = ma >> 16, low = ma & 0xFFFFu;
  // Splitting one factor avoids a 64-bit product. For 1.5 times -0.5, ma is 0x18000 and mb 0x8000:
  // 0x8000 + 0 + 0x4000 gives 0xC000, negated to -0.75.
  uint32_t product = high * mb + low * (mb >> 16) + ((low * (mb & 0xFFFFu)) >> 16);
  if ((a < 0) != (b < 0)) product = 0u - product;
  return (vfixed)product;
}

vfixed vfixedAbs(vfixed value) {
  if (value == vfixedMIN) return vfixedMAX;
  return value < 0 ? -value : value;
}
