// 16.16 fixed point: conversion limits, products and the absolute value.
#include "runtime/vfixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Expected values are raw 16.16 bit patterns, so a negative result shows as its two's complement:
// -131071 is 0xFFFE0001. Out-of-range input and the infinities stop at the nearest end of the
// range, and NaN gives 0.
TEST(VfixedTest, FromDoubleClampsAndTruncates) {
  struct Case {
    double value;
    uint32_t expected;
  } cases[] = {
      {1.5, 0x00018000},
      {-40000.0, 0x80000000},
      {40000.0, 0x7FFFFFFF},
      {-32768.0, 0x80000000},
      {-32768.00001, 0x80000000},
      {32767.99998474121, 0x7FFFFFFF},
      {32767.9999999, 0x7FFFFFFF},
      {-1.99999, 0xFFFE0001},  // toward zero: -131071
      {1.99999, 0x0001FFFF},
      {0.0, 0},
      {-0.0, 0},
      {1.0 / 65536 / 2, 0},
      {std::numeric_limits<double>::infinity(), 0x7FFFFFFF},
      {-std::numeric_limits<double>::infinity(), 0x80000000},
      {std::nan(""), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(static_cast<uint32_t>(vfixedFromDouble(c.value)), c.expected) << c.value;
  EXPECT_EQ(vfixedToDouble(0x00018000), 1.5);
  EXPECT_EQ(vfixedFromInt(-3), -3 * 65536);
}

// A product is taken on the raw values and shifted down by 16 bits: 0.5 * 0.5 is 0x8000 * 0x8000 =
// 0x40000000, which shifts to 0x4000. For 256 * 256 the raw product is 2^48, the shift leaves
// 2^32, and the low 32 bits kept are 0: a product wraps where a conversion clamps.
TEST(VfixedTest, MultiplyUsesMagnitudesAndTheSign) {
  struct Case {
    uint32_t a, b, expected;
  } cases[] = {
      {0x00018000, 0x00020000, 0x00030000},  // 1.5 * 2
      {0xFFFE8000, 0x00020000, 0xFFFD0000},  // -1.5 * 2
      {0xFFFE8000, 0xFFFE0000, 0x00030000},  // -1.5 * -2
      {0x00008000, 0x00008000, 0x00004000},  // 0.5 * 0.5
      {0x00000001, 0x00000001, 0x00000000},  // below the smallest step
      {0x80000000, 0x00010000, 0x80000000},  // the most negative value times 1
      {0x01000000, 0x01000000, 0x00000000},  // 256 * 256 wraps
      {0x00000000, 0x80000000, 0x00000000},
  };
  for (const auto &c : cases)
    EXPECT_EQ(static_cast<uint32_t>(vfixedMultiply(static_cast<vfixed>(c.a), static_cast<vfixed>(c.b))), c.expected)
        << std::hex << c.a << " " << c.b;
}

TEST(VfixedTest, AbsOfTheMostNegativeValueSaturates) {
  EXPECT_EQ(vfixedAbs(-0x18000), 0x18000);
  EXPECT_EQ(vfixedAbs(0x18000), 0x18000);
  EXPECT_EQ(vfixedAbs(0), 0);
  // The most negative value has no positive counterpart in 32 bits, so the result is the largest
  // value, one step short of the true magnitude.
  EXPECT_EQ(vfixedAbs(vfixedMIN), vfixedMAX);
}

}  // namespace
