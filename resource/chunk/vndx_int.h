// Index sets: tables of rows of a fixed number of 32-bit words.
//
// Row numbers start at 1. A free row has vndxFREE_ROW_VALUE as its first
// word. The set keeps its capacity (256 rows for a default set, doubled when
// full), a search start for free rows, the 0-based index of the highest row
// in use (-1 for none; the row number of the highest row in use minus 1) and
// a changed flag.
//
// Stored form (the data of a chunk): variable-length integers 1, 0, the
// number of rows written (highest + 1), the row width; then for each row from
// the first to the highest in use its first word and, unless that word is
// vndxFREE_ROW_VALUE, its other words, each a variable-length integer.
//
// Failures raise (runtime/vex.h): Arg/Range for a row or word index out of
// range, Arg naming what is wrong for damaged stored data.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t vndxFREE_ROW_VALUE = 0x80000000u;

enum : int32_t {
  vndxDEFAULT_ROWS = 256,
  vndxMAX_WIDTH = 64  // widest row a stored set may declare
};

typedef struct vndx {
  int32_t capacity;     // rows allocated
  int32_t width;        // words per row
  int32_t searchStart;  // 0-based index where the search for a free row starts
  int32_t highest;      // 0-based index of the highest row in use, -1 for none
  uint32_t *words;      // capacity * width words; row r starts at (r - 1) * width
  uint64_t *freeBits;   // bit i set when the row of index i is free (its first word vndxFREE_ROW_VALUE);
                        // the allocated block, the words following the bits
  int changed;
} vndx;

typedef struct vndxIterator {
  const vndx *set;
  int32_t row;  // the current row number, 0 before the first
} vndxIterator;

// A set of `rows` free rows (at least 1) of `width` words (1 to
// vndxMAX_WIDTH); other values raise Arg/Range.
vndx *vndxCreate(int32_t rows, int32_t width);
// vndxCreate(vndxDEFAULT_ROWS, width).
vndx *vndxCreateDefault(int32_t width);
void vndxDestroy(vndx *set);

// Takes the first free row at or after the search start (growing the set
// when none is free), zeroes its words, marks the set changed and returns
// the row number.
int32_t vndxAddRow(vndx *set);
// Frees the row (first word vndxFREE_ROW_VALUE); moves the search start back
// to it when lower; when it was the highest row in use, that index drops by
// one. A row out of 1..capacity raises Arg/Range.
void vndxFreeRow(vndx *set, int32_t row);
// 1 when 1 <= row <= capacity and the row is not free.
inline int vndxRowExists(const vndx *set, int32_t row) {
  if (row < 1 || row > set->capacity) return 0;
  return set->words[static_cast<size_t>(row - 1) * set->width] != vndxFREE_ROW_VALUE ? 1 : 0;
}

// Raises Arg/Range (for a row or word out of range).
[[noreturn]] void _vndxRaiseRange(void);

// Word `word` of `row`. Row out of 1..capacity or word out of 0..width-1
// raises Arg/Range. vndxSetWord also marks the set changed.
inline uint32_t vndxGetWord(const vndx *set, int32_t row, int32_t word) {
  if (row < 1 || row > set->capacity || word < 0 || word >= set->width) _vndxRaiseRange();
  return set->words[static_cast<size_t>(row - 1) * set->width + word];
}
void vndxSetWord(vndx *set, int32_t row, int32_t word, uint32_t value);

// The number of rows the stored form holds: highest + 1.
inline int32_t vndxRowCount(const vndx *set) { return set->highest + 1; }

// Byte size of the stored form.
int32_t vndxSize(const vndx *set);
// Writes the stored form (vndxSize bytes) into `buffer`; clears the changed
// flag.
void vndxWrite(vndx *set, unsigned char *buffer);
// A set read from `size` bytes of stored form. Its capacity is the number of
// rows written (1 when that is 0); the set is not marked changed. Every
// field is checked against `size`; damaged data raises Arg naming what is
// wrong.
vndx *vndxRead(const unsigned char *data, int32_t size);

// Visits the rows in use in ascending order up to the highest row in use.
void vndxInitIterator(vndxIterator *iterator, const vndx *set);
// The next row number in use, or 0 at the end.
int32_t vndxNext(vndxIterator *iterator);
