// Signed 16.16 fixed-point numbers.
#pragma once

#include <cstdint>

typedef int32_t vfixed;

inline constexpr vfixed vfixedONE = 0x10000;
inline constexpr vfixed vfixedMIN = INT32_MIN;
inline constexpr vfixed vfixedMAX = INT32_MAX;

// Below -32768.0 gives vfixedMIN, above the largest 16.16 value vfixedMAX;
// others are multiplied by 65536 and truncated toward zero. NaN gives 0.
vfixed vfixedFromDouble(double value);
double vfixedToDouble(vfixed value);
inline constexpr vfixed vfixedFromInt(int value) { return (vfixed)((uint32_t)value << 16); }
// The product of the magnitudes shifted right by 16 (wrapping on overflow),
// negated when exactly one operand is negative.
vfixed vfixedMultiply(vfixed a, vfixed b);
// The absolute value; vfixedMIN, whose magnitude has no 16.16 form, gives
// vfixedMAX.
vfixed vfixedAbs(vfixed value);
