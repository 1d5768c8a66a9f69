// Integer division rounded down, up or to nearest, for the geometry and
// font code (C++ division rounds toward zero). Internal to platform/gdi/.
#pragma once

namespace platform::gdi {

// The divisor is positive in all three.
template <typename T>
constexpr T floorDiv(T a, T b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
template <typename T>
constexpr T ceilDiv(T a, T b) {
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}
// Halves round up.
template <typename T>
constexpr T roundDiv(T a, T b) {
  return floorDiv<T>(2 * a + b, 2 * b);
}

}  // namespace platform::gdi
