// Reads a fuzz input byte by byte; past its end every byte reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteReader {
  const uint8_t *data;
  size_t size;
  bool more() const { return size > 0; }
  uint8_t byte() {
    if (!size) return 0;
    size--;
    return *data++;
  }
};
