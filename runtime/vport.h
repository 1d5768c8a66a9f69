// Choices that follow from this host's word size. The toolkit's numbers keep
// their documented values everywhere; only internal words widen to the size
// of a pointer. Every such choice is made here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 8 && sizeof(long) == 8, "the toolkit is built for LP64 hosts");

// A record word: wide enough for a pointer or a function pointer.
typedef intptr_t vword;
typedef uintptr_t vuword;
inline constexpr size_t vportWORD_SIZE = sizeof(vword);

// Pools step their elements by multiples of this (the natural alignment of a
// word here), not of 4.
inline constexpr size_t vportPOOL_ROUNDING = 8;

// The exception stack holds this many records of the root exception class;
// its size in bytes follows from the root record's size.
inline constexpr int vportEXCEPTION_STACK_ROOT_RECORDS = 32;

// Class records: a header of this many words, operation slots after it.
inline constexpr int vportCLASS_HEADER_WORDS = 10;

// A class record's size (header word 6, and the size given to vclassSpawn)
// counts words of this host: a record holding slots up to k has k + 1. The
// instance size (header word 7) counts bytes.
inline constexpr size_t vportClassRecordWords(int lastSlot) { return (size_t)lastSlot + 1; }

// The delegation stack keeps its 16-bit top and mark; its 12 entries are
// pointers, so the record is 104 bytes here.
inline constexpr int vportDELEGATION_STACK_ENTRIES = 12;
inline constexpr size_t vportDELEGATION_STACK_BYTES = 2 * sizeof(int16_t) + 4 /* padding */ +
                                                      vportDELEGATION_STACK_ENTRIES * sizeof(void *);

// The event record carries 68 bytes of fields on a 32-bit host; here its
// pointers, functions, client-data word and binding name are 8 bytes, and
// the list of all events is doubly linked (destroying an event then walks
// nothing), which makes the record 96 bytes. Every number in it keeps its
// documented width.
inline constexpr size_t vportEVENT_RECORD_BYTES = 96;

// Scrap values keep their documented widths: booleans and integers are
// int32_t, a fixed is a 16.16 int32_t, a character travels as an int of
// which the low 8 bits count, block offsets, sizes, counts and array indexes
// are uint32_t; integers print with "%ld" after widening to long.

// Counts and sizes that stored or transmitted layouts give as 32 bits stay
// 32 bits (the counted string's long length, varray's count and capacity,
// name-table hashes); counts that only live in memory may be size_t.

// Rounds a size up to a multiple of `to` (a power of two).
constexpr size_t vportRoundUp(size_t size, size_t to) { return (size + to - 1) & ~(to - 1); }
