// Byte order: numbers read from and written to bytes in a stated order,
// whatever the host's own. "Big" is most significant byte first (the
// resource files' records, the session protocol's message length), "little"
// least significant byte first (the session protocol's request ids, the
// value encoding's numbers). The bytes need no alignment.
#pragma once

#include <cstdint>

// The value with its four bytes in reverse order.
inline constexpr uint32_t vbyteSwap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// ---- any width from 1 to 8 bytes (fields whose width the data gives) ----------------------

inline uint64_t vbyteGetBig(const void *bytes, unsigned width) {
  const auto *at = static_cast<const unsigned char *>(bytes);
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value = (value << 8) | at[i];
  return value;
}

inline uint64_t vbyteGetLittle(const void *bytes, unsigned width) {
  const auto *at = static_cast<const unsigned char *>(bytes);
  uint64_t value = 0;
  for (unsigned i = width; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

// The low `width` bytes of the value.
inline void vbytePutBig(void *bytes, uint64_t value, unsigned width) {
  auto *at = static_cast<unsigned char *>(bytes);
  for (unsigned i = width; i > 0; --i, value >>= 8) at[i - 1] = static_cast<unsigned char>(value);
}

inline void vbytePutLittle(void *bytes, uint64_t value, unsigned width) {
  auto *at = static_cast<unsigned char *>(bytes);
  for (unsigned i = 0; i < width; ++i, value >>= 8) at[i] = static_cast<unsigned char>(value);
}

// ---- 16 and 32 bits -------------------------------------------------------------------------

inline uint16_t vbyteGetBig16(const void *bytes) { return static_cast<uint16_t>(vbyteGetBig(bytes, 2)); }
inline uint16_t vbyteGetLittle16(const void *bytes) { return static_cast<uint16_t>(vbyteGetLittle(bytes, 2)); }
inline uint32_t vbyteGetBig32(const void *bytes) { return static_cast<uint32_t>(vbyteGetBig(bytes, 4)); }
inline uint32_t vbyteGetLittle32(const void *bytes) { return static_cast<uint32_t>(vbyteGetLittle(bytes, 4)); }

inline void vbytePutBig16(void *bytes, uint16_t value) { vbytePutBig(bytes, value, 2); }
inline void vbytePutLittle16(void *bytes, uint16_t value) { vbytePutLittle(bytes, value, 2); }
inline void vbytePutBig32(void *bytes, uint32_t value) { vbytePutBig(bytes, value, 4); }
inline void vbytePutLittle32(void *bytes, uint32_t value) { vbytePutLittle(bytes, value, 4); }
