// Byte order.
#pragma once

#include <cstdint>

// The value with its four bytes in reverse order.
inline constexpr uint32_t vbyteSwap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}
