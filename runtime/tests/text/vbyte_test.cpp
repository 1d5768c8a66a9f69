// Byte swapping.
#include "runtime/vbyte.h"

#include <gtest/gtest.h>

namespace {

TEST(VbyteTest, Swap32ReversesTheBytes) {
  EXPECT_EQ(vbyteSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(vbyteSwap32(0xFF000080u), 0x800000FFu);
  EXPECT_EQ(vbyteSwap32(vbyteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
  EXPECT_EQ(vbyteSwap32(0), 0u);
}

}  // namespace
