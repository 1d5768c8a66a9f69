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

// Rounds a size up to a multiple of `to` (a power of two).
constexpr size_t vportRoundUp(size_t size, size_t to) { return (size + to - 1) & ~(to - 1); }
