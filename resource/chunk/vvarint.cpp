// Variable-length integers of the chunk storage format.
#include "resource/chunk/vvarint_int.h"

#include "runtime/vbyte.h"
#include "runtime/vex.h"

// Encodes 32-bit signed integers as a header byte followed by zero to four big-endian payload
// bytes. The header's low four bits hold the payload length and its high four bits hold caller
// flags, so each writer replaces only its own half. Zero has no payload.
int32_t vchunkGetInteger(const unsigned char *buffer) {
  int count = buffer[0] & 15;
  if (count == 0) return 0;
  if (count > 4)
    _vexGenerate(&vexArgClass, vexSetMessage, "Variable-length integer is longer than 5 bytes.", vexEND);
  // Most significant byte first, sign-extended from its top bit.
  auto value = static_cast<uint32_t>(vbyteGetBig(buffer + 1, static_cast<unsigned>(count)));
  // One payload byte 0x80 becomes 0xFFFFFF80, or -128. Four bytes already fill the value, and
  // shifting by 32 would be undefined.
  if (count < 4 && (buffer[1] & 0x80)) value |= 0xFFFFFFFFu << (8 * count);
  return static_cast<int32_t>(value);
}

// Sizes include the header; 128 takes 3 because a lone 0x80 reads back as -128.
int vchunkIntegerSize(int32_t value) {
  if (value == 0) return 1;
  if (value >= -128 && value <= 127) return 2;
  if (value >= -32768 && value <= 32767) return 3;
  if (value >= -8388608 && value <= 8388607) return 4;
  return 5;
}

void vchunkPutIntegerSized(unsigned char *buffer, int32_t value, int size) {
  if (size < 1 || size > 5) _vexGenerate(&vexArgRangeClass, vexSetMessage, "Integer size must be 1 to 5", vexEND);
  int count = size - 1;
  // Keeps existing flags, so the header byte must be initialized beforehand.
  buffer[0] = static_cast<unsigned char>((buffer[0] & 0xF0) | count);
  vbytePutBig(buffer + 1, static_cast<uint32_t>(value), static_cast<unsigned>(count));
}

void vchunkPutInteger(unsigned char *buffer, int32_t value) {
  vchunkPutIntegerSized(buffer, value, vchunkIntegerSize(value));
}

void vchunkSetIntegerFlags(unsigned char *buffer, int flags) {
  buffer[0] = static_cast<unsigned char>(((flags & 15) << 4) | (buffer[0] & 15));
}
