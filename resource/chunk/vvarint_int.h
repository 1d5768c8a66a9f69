// Variable-length integers of the chunk storage format.
//
// One to five bytes: the low four bits of byte 0 give n, the number of value
// bytes that follow (0 to 4); the high four bits are the writer's own flags,
// never looked at here and kept on every rewrite. The value is signed,
// most significant byte first, sign-extended from the top bit of byte 1;
// n = 0 stands for 0. A reader moves on by (byte 0 & 15) + 1 bytes.
#pragma once

#include <cstdint>

// The value at `buffer`; the flag bits are ignored. A count above 4 is a
// damaged integer: it raises Arg with "Variable-length integer is longer
// than 5 bytes.".
int32_t vchunkGetInteger(const unsigned char *buffer);

// The smallest size of `value`: 1 for 0, 2 for -128..127, 3 for
// -32768..32767, 4 for -8388608..8388607, otherwise 5.
int vchunkIntegerSize(int32_t value);

// Writes `value` in its smallest size, keeping the flags of byte 0.
void vchunkPutInteger(unsigned char *buffer, int32_t value);

// Writes `value` in exactly `size` bytes (1 to 5), keeping the flags; a value
// too wide for the size keeps its low size - 1 bytes. A size outside 1..5
// raises Arg/Range.
void vchunkPutIntegerSized(unsigned char *buffer, int32_t value, int size);

// Sets the flag bits of byte 0 to `flags` (0 to 15), keeping the count.
void vchunkSetIntegerFlags(unsigned char *buffer, int flags);

// The total byte size of the integer at `buffer`: (byte 0 & 15) + 1.
inline int vchunkIntegerLength(const unsigned char *buffer) { return (buffer[0] & 15) + 1; }
