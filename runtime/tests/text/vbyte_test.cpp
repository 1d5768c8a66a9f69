// Byte order: swapping, and numbers read and written in either order.
#include "runtime/vbyte.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(VbyteTest, Swap32ReversesTheBytes) {
  EXPECT_EQ(vbyteSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(vbyteSwap32(0xFF000080u), 0x800000FFu);
  EXPECT_EQ(vbyteSwap32(vbyteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
  EXPECT_EQ(vbyteSwap32(0), 0u);
}

// The same bytes read in each order, at an odd address; written back, they
// come out as they were, and the bytes around them are left alone.
TEST(VbyteTest, NumbersInEitherOrder) {
  const unsigned char bytes[] = {0x00, 0x81, 0x02, 0x03, 0xF4, 0x05, 0x06, 0x07, 0x08, 0x00};
  const unsigned char *at = bytes + 1;
  EXPECT_EQ(vbyteGetBig16(at), 0x8102u);
  EXPECT_EQ(vbyteGetLittle16(at), 0x0281u);
  EXPECT_EQ(vbyteGetBig32(at), 0x810203F4u);
  EXPECT_EQ(vbyteGetLittle32(at), 0xF4030281u);
  EXPECT_EQ(vbyteGetBig(at, 1), 0x81u);
  EXPECT_EQ(vbyteGetBig(at, 8), 0x810203F405060708u);
  EXPECT_EQ(vbyteGetLittle(at, 8), 0x08070605F4030281u);
  EXPECT_EQ(vbyteGetBig(at, 0), 0u);

  unsigned char out[10] = {};
  vbytePutBig16(out + 1, 0x8102);
  vbytePutBig32(out + 3, 0x03F40506u);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
            (std::vector<unsigned char>{0x00, 0x81, 0x02, 0x03, 0xF4, 0x05, 0x06, 0x00}));
  vbytePutLittle16(out + 1, 0x0281);
  vbytePutLittle32(out + 3, 0x0605F403u);
  vbytePutLittle(out + 7, 0x0807, 2);
  vbytePutBig(out + 9, 0xABCD, 1);  // the low byte only
  EXPECT_EQ(std::vector<unsigned char>(out, out + 10),
            (std::vector<unsigned char>{0x00, 0x81, 0x02, 0x03, 0xF4, 0x05, 0x06, 0x07, 0x08, 0xCD}));
}

}  // namespace
