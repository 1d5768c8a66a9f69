// Packed arrays: sequences of 32-bit values kept in one chunk of a chunk
// file at the smallest bit width that holds every value stored so far.
//
// The chunk's data: a class byte, then the elements. Bits 0-2 of the class
// byte are the element class c (element width 2^c bits: 1, 2, 4, 8, 16, 32
// or 64), bits 3-5 the number of bits used in the last data byte (0 when it
// is full or there is no partial byte), bits 6-7 zero. Element i starts at
// bit i * 2^c of the element bytes: classes 0-2 fill each byte from its
// least significant bit, classes 4-6 are big-endian. Class 4 reads
// sign-extended; class 6 reads its low 32 bits and writes the value
// sign-extended to 64 bits. An array with no elements has no chunk (id 0).
//
// A value that no longer fits moves the array to a new, wider chunk; an
// array never narrows. Operations that change an array return its chunk id,
// which may differ from the one passed in: the caller stores the returned id
// in place of the old one. Bits the layout leaves unused (the tail of the
// last byte, elements added by a resize) are written as zero.
//
// Failures: Arg/Range without a message for a chunk of 0 where an array is
// needed and for an index out of range; Arg naming what is wrong for a
// damaged array (a class byte of class 7, a chunk too short for its class
// byte) and for a count whose array would not fit in a chunk.
#pragma once

#include <cstdint>

#include "resource/chunk/chunk_int.h"

enum : int { _vresArrayCLASS_COUNT = 7 };

// The element class `value` needs: 0 and 1 -> 0; 2, 3 -> 1; 4..15 -> 2;
// 16..255 -> 3; any other value of -32768..32767 -> 4; every other -> 5.
int _vresArrayClassFor(int32_t value);

// The data size of `count` elements of the class in `*classByte` (class byte
// included); rewrites bits 3-5 of the byte for that count and clears bits
// 6-7.
int32_t _vresArrayByteSize(int32_t count, unsigned char *classByte);

// The element count of data of `dataSize` bytes that start with `classByte`.
int32_t _vresArrayCount(int32_t dataSize, unsigned char classByte);

// 0 for chunk 0, else the element count of the array in `chunk`.
int32_t _vresArrayGetCount(vchunkFile *file, vchunkID chunk);

// Element `index` (below the count).
int32_t _vresArrayGet(vchunkFile *file, vchunkID chunk, int32_t index);

// The element count (0 for chunk 0), and element `index` in `*value` when
// the index is below it (else `*value` is left alone); one pin of the chunk.
int32_t _vresArrayRead(vchunkFile *file, vchunkID chunk, int32_t index, int32_t *value);

// The first index from `from` on whose element is `value`, or -1; the
// element count (0 for chunk 0) goes to `*count`. One pin of the chunk.
int32_t _vresArrayFind(vchunkFile *file, vchunkID chunk, int32_t value, int32_t from, int32_t *count);

// Stores `value` at `index` (below the count), widening the array first when
// the value needs a wider class. Returns the array's chunk id.
vchunkID _vresArraySet(vchunkFile *file, vchunkID chunk, int32_t index, int32_t value);

// Inserts `value` at `index` (0 to the count; the count appends); later
// elements move up. Always moves the array to a new chunk, whose id it
// returns.
vchunkID _vresArrayInsert(vchunkFile *file, vchunkID chunk, int32_t index, int32_t value);

// Removes element `index`; later elements move down. Returns the array's
// chunk id, 0 when it became empty.
vchunkID _vresArrayRemove(vchunkFile *file, vchunkID chunk, int32_t index);

// Sets the element count; added elements read 0 (callers store a value into
// each before reading it). Chunk 0 grows into a class-0 array. Returns the
// array's chunk id, 0 for count 0.
vchunkID _vresArrayResize(vchunkFile *file, vchunkID chunk, int32_t count);

// Frees the array's chunk (nothing for 0).
void _vresArrayFree(vchunkFile *file, vchunkID chunk);
