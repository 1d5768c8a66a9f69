// Variable-length integers: golden bytes at every length boundary, flag
// handling and the damaged-length guard.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resource/chunk/vvarint_int.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

struct Golden {
  int32_t value;
  std::vector<unsigned char> bytes;
};

// In each row the first byte counts the value bytes after it, and those bytes hold the value high
// byte first in the fewest two's complement bytes. So 0 needs none, 127 fits in 0x7F, but 128
// takes 0x00 0x80, because 0x80 alone already means -128.
const Golden kGolden[] = {
    {0, {0x00}},
    {1, {0x01, 0x01}},
    {127, {0x01, 0x7F}},
    {-1, {0x01, 0xFF}},
    {-128, {0x01, 0x80}},
    {128, {0x02, 0x00, 0x80}},
    {-129, {0x02, 0xFF, 0x7F}},
    {32767, {0x02, 0x7F, 0xFF}},
    {-32768, {0x02, 0x80, 0x00}},
    {32768, {0x03, 0x00, 0x80, 0x00}},
    {-32769, {0x03, 0xFF, 0x7F, 0xFF}},
    {8388607, {0x03, 0x7F, 0xFF, 0xFF}},
    {-8388608, {0x03, 0x80, 0x00, 0x00}},
    {8388608, {0x04, 0x00, 0x80, 0x00, 0x00}},
    {-8388609, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
    {INT32_MAX, {0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
    {INT32_MIN, {0x04, 0x80, 0x00, 0x00, 0x00}},
};

TEST(VarintTest, GoldenBytesAtEveryLengthBoundary) {
  for (const Golden &golden : kGolden) {
    SCOPED_TRACE(golden.value);
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The writer keeps the upper four bits of the first byte, so the 0xEE fill has to be cleared
    // here or its 0xE would show up in the golden comparison.
    buffer[0] = 0;
    vchunkPutInteger(buffer, golden.value);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + golden.bytes.size()), golden.bytes);
    EXPECT_EQ(buffer[golden.bytes.size()], 0xEE) << "wrote past the integer";
    EXPECT_EQ(vchunkIntegerSize(golden.value), static_cast<int>(golden.bytes.size()));
    EXPECT_EQ(vchunkIntegerLength(buffer), static_cast<int>(golden.bytes.size()));
    EXPECT_EQ(vchunkGetInteger(golden.bytes.data()), golden.value);
  }
}

TEST(VarintTest, FlagsAreKeptAndIgnored) {
  // 0x34 is flags 3 over a length of 4; writing 5 replaces just the length, giving 0x31.
  unsigned char buffer[5] = {0x34, 1, 2, 3, 4};
  vchunkPutInteger(buffer, 5);
  EXPECT_EQ(buffer[0], 0x31);
  EXPECT_EQ(buffer[1], 0x05);
  EXPECT_EQ(vchunkGetInteger(buffer), 5);

  unsigned char sized[5] = {0xA0, 0, 0, 0, 0};
  vchunkPutIntegerSized(sized, 21, 2);
  EXPECT_EQ(sized[0], 0xA1);
  EXPECT_EQ(sized[1], 0x15);

  vchunkSetIntegerFlags(sized, 0x5);
  EXPECT_EQ(sized[0], 0x51);
  EXPECT_EQ(vchunkGetInteger(sized), 21);
}

TEST(VarintTest, SizedWritesPadOrTruncate) {
  unsigned char buffer[5] = {0};
  // The size includes the length byte, so 5 means a length of 4 and four value bytes, padded with
  // the sign.
  vchunkPutIntegerSized(buffer, 0, 5);
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 5), (std::vector<unsigned char>{0x04, 0, 0, 0, 0}));
  EXPECT_EQ(vchunkGetInteger(buffer), 0);
  vchunkPutIntegerSized(buffer, -2, 5);
  EXPECT_EQ(vchunkGetInteger(buffer), -2);
  // Too wide for the size: only the low bytes stay.
  vchunkPutIntegerSized(buffer, 0x1234, 2);
  // A size of 2 leaves one value byte, so 0x1234 is cut to 0x34.
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x34);
  EXPECT_EQ(raised([&] { vchunkPutIntegerSized(buffer, 1, 6); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vchunkPutIntegerSized(buffer, 1, 0); }), &vexArgRangeClass);
}

TEST(VarintTest, LongerThanFiveBytesIsRefused) {
  // The length nibble claims five value bytes, one more than an int32_t can hold.
  const unsigned char damaged[8] = {0x05, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(raised([&] { vchunkGetInteger(damaged); }), &vexArgClass);
}

}  // namespace
