// The 8-bit character set of the text calls: Windows ANSI (code page 1252).
// Bytes 0x00-0x7F and 0xA0-0xFF are the Unicode characters of the same
// number; 0x80-0x9F hold the code page's punctuation and letters, and its
// five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same number, which no font draws. Internal to
// platform/gdi/ and the tool that makes the built-in raster font.
#pragma once

#include <cstdint>

namespace platform::gdi {

inline uint32_t unicodeOfByte(uint8_t byte) {
  static const uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

}  // namespace platform::gdi
