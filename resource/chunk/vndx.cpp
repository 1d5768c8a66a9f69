// Index sets: rows of fixed-width words, their free-row search and their
// stored form.
#include "resource/chunk/vndx_int.h"

#include <cstring>

#include "resource/chunk/vvarint_int.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"

namespace {

[[noreturn]] void raiseRange() { _vndxRaiseRange(); }

[[noreturn]] void raiseDamaged(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

// Reads variable-length integers from a bounded buffer.
struct Reader {
  const unsigned char *data;
  int32_t size;
  int32_t offset;

  int32_t remaining() const { return size - offset; }

  // The checks run before the value is decoded or the offset moves, so a raise leaves the offset
  // where it was and the offset never passes `size`. The first one also guards the length lookup,
  // which needs at least one byte to look at.
  int32_t integer() {
    if (offset >= size) raiseDamaged("Index set data ends too early.");
    int length = vchunkIntegerLength(data + offset);
    if (length > 5) raiseDamaged("Variable-length integer is longer than 5 bytes.");
    if (length > size - offset) raiseDamaged("Index set data ends too early.");
    int32_t value = vchunkGetInteger(data + offset);
    offset += length;
    return value;
  }
};

// Does no range check: callers pass a row they have checked or one inside their own loop bounds.
// The pointer goes stale when grow replaces the block, so it must not be kept across vndxAddRow.
uint32_t *rowAt(const vndx *set, int32_t row) { return set->words + static_cast<size_t>(row - 1) * set->width; }

// Tests against the capacity and not the highest row, so a free row passes too.
void checkRow(const vndx *set, int32_t row) {
  if (row < 1 || row > set->capacity) raiseRange();
}

// Storage of `rows` free rows in one block: the free-row bits (all set; the
// bits past the last row clear), then the words.
struct Storage {
  uint64_t *bits;
  uint32_t *words;
};

// For 100 rows, bitWords is 2: the first bit word is all ones and the second has its low 36 bits
// set. The bits come first so that they get the allocation's own alignment, and one vmemFree of
// `bits` releases both parts.
Storage freeRows(int32_t rows, int32_t width) {
  const size_t bitWords = (static_cast<size_t>(rows) + 63) / 64;
  const size_t count = static_cast<size_t>(rows) * width;
  auto *bits = static_cast<uint64_t *>(vmemAllocZeroed(bitWords * sizeof(uint64_t) + count * sizeof(uint32_t)));
  for (size_t i = 0; i < static_cast<size_t>(rows) / 64; ++i) bits[i] = ~uint64_t{0};
  if (rows % 64) bits[rows / 64] = (uint64_t{1} << (rows % 64)) - 1;
  auto *words = reinterpret_cast<uint32_t *>(bits + bitWords);
  for (int32_t r = 0; r < rows; ++r) words[static_cast<size_t>(r) * width] = vndxFREE_ROW_VALUE;
  return Storage{bits, words};
}

// Takes a 0-based index: 70 is bit 6 of bit word 1. The bit must agree with the row's first word,
// so whatever changes that word has to call this as well, or the free-row search and the words
// disagree.
void markRow(vndx *set, int32_t index, bool free) {
  const uint64_t bit = uint64_t{1} << (index % 64);
  if (free)
    set->freeBits[index / 64] |= bit;
  else
    set->freeBits[index / 64] &= ~bit;
}

// The index of the first free row at or after `start`, else the capacity:
// 64 rows a step, so that filling a hole and then searching past every row
// in use stays cheap.
int32_t firstFree(const vndx *set, int32_t start) {
  if (start >= set->capacity) return set->capacity;
  const size_t words = (static_cast<size_t>(set->capacity) + 63) / 64;
  size_t w = static_cast<size_t>(start) / 64;
  // Masks off the rows before `start` in its own bit word: for 70, bits 0 to 5 of word 1 are
  // dropped. Later words are taken whole.
  uint64_t bits = set->freeBits[w] & (~uint64_t{0} << (start % 64));
  while (!bits) {
    if (++w >= words) return set->capacity;
    bits = set->freeBits[w];
  }
  // The loop ends only with a bit set, which __builtin_ctzll needs, as its result for 0 is
  // undefined. Bits past the last row are kept clear, so the result is below the capacity.
  return static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
}

// Does not check its arguments; vndxCreate and vndxRead do that first. If the storage cannot be
// allocated, the record is freed before the exception goes on.
vndx *makeSet(int32_t rows, int32_t width) {
  auto *set = static_cast<vndx *>(vmemAllocZeroed(sizeof(vndx)));
  try {
    Storage storage = freeRows(rows, width);
    set->freeBits = storage.bits;
    set->words = storage.words;
  } catch (...) {
    vmemFree(set);
    throw;
  }
  set->capacity = rows;
  set->width = width;
  set->searchStart = 0;
  set->highest = -1;
  set->changed = 0;
  return set;
}

// Doubles the capacity; the new rows are free.
void grow(vndx *set) {
  // Divides instead of multiplying so that the test cannot overflow; passing it keeps the doubled
  // capacity times the width within int32_t.
  if (set->capacity > INT32_MAX / 2 / set->width)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "Index set is full.", vexEND);
  int32_t capacity = set->capacity * 2;
  // Allocated before the set is touched, so a failure here leaves the set as it was.
  Storage storage = freeRows(capacity, set->width);
  uint32_t *words = storage.words;
  uint64_t *bits = storage.bits;
  std::memcpy(words, set->words, static_cast<size_t>(set->capacity) * set->width * sizeof(uint32_t));
  // The old rows keep their state; the new ones are free.
  std::memcpy(bits, set->freeBits, (static_cast<size_t>(set->capacity) / 64) * sizeof(uint64_t));
  // The last, partly used bit word cannot be copied whole: its bits past the old capacity are
  // clear, but they now stand for new, free rows. With 100 old rows, word 0 is copied above and
  // bits 64 to 99 are carried over one by one, leaving 100 to 127 set.
  for (int32_t i = set->capacity / 64 * 64; i < set->capacity; ++i)
    if (!(set->freeBits[i / 64] >> (i % 64) & 1)) bits[i / 64] &= ~(uint64_t{1} << (i % 64));
  // Frees the old words too, so both copies must be done by now.
  vmemFree(set->freeBits);
  set->words = words;
  set->freeBits = bits;
  set->capacity = capacity;
}

}  // namespace

vndx *vndxCreate(int32_t rows, int32_t width) {
  if (rows < 1 || width < 1 || width > vndxMAX_WIDTH) raiseRange();
  // The same limit as in grow, so a new set's word count fits an int32_t with room for one
  // doubling.
  if (rows > INT32_MAX / 2 / width) raiseRange();
  return makeSet(rows, width);
}

vndx *vndxCreateDefault(int32_t width) { return vndxCreate(vndxDEFAULT_ROWS, width); }

void vndxDestroy(vndx *set) {
  if (!set) return;
  vmemFree(set->freeBits);  // the block holding the words too
  vmemFree(set);
}

int32_t vndxAddRow(vndx *set) {
  int32_t index = firstFree(set, set->searchStart);
  if (index >= set->capacity) {
    // When nothing is free, the first row that grow adds has the old capacity as its index.
    index = set->capacity;
    grow(set);
  }
  // Clears what an earlier use left in the row and replaces the free marker, as a first word of 0
  // counts as in use. The address is computed after grow, which may have moved the words.
  std::memset(set->words + static_cast<size_t>(index) * set->width, 0, set->width * sizeof(uint32_t));
  markRow(set, index, false);
  set->searchStart = index + 1;
  if (index > set->highest) set->highest = index;
  set->changed = 1;
  return index + 1;
}

void vndxFreeRow(vndx *set, int32_t row) {
  checkRow(set, row);
  rowAt(set, row)[0] = vndxFREE_ROW_VALUE;
  int32_t index = row - 1;
  markRow(set, index, true);
  if (index < set->searchStart) set->searchStart = index;
  // Does not look further down for a row in use. With rows 1 to 3 in use, freeing 2 and then 3
  // leaves `highest` at 1, which is the free row 2; vndxWrite then stores just its marker and
  // vndxNext skips it.
  if (index == set->highest) set->highest = index - 1;
  set->changed = 1;
}

void vndxSetWord(vndx *set, int32_t row, int32_t word, uint32_t value) {
  checkRow(set, row);
  if (word < 0 || word >= set->width) raiseRange();
  rowAt(set, row)[word] = value;
  // Word 0 doubles as the free marker, so storing vndxFREE_ROW_VALUE there frees the row and
  // another value puts it in use.
  if (word == 0) markRow(set, row - 1, value == vndxFREE_ROW_VALUE);
  set->changed = 1;
}

// Must walk the same integers as vndxWrite, in the same order and with the same skip of free rows,
// because the caller's buffer is sized from this result. The sum is 64-bit so that the limit can
// be tested before narrowing.
int32_t vndxSize(const vndx *set) {
  int32_t rows = vndxRowCount(set);
  int64_t size = vchunkIntegerSize(1) + vchunkIntegerSize(0) + vchunkIntegerSize(rows) + vchunkIntegerSize(set->width);
  for (int32_t row = 1; row <= rows; ++row) {
    const uint32_t *words = rowAt(set, row);
    size += vchunkIntegerSize(static_cast<int32_t>(words[0]));
    if (words[0] == vndxFREE_ROW_VALUE) continue;
    for (int32_t w = 1; w < set->width; ++w) size += vchunkIntegerSize(static_cast<int32_t>(words[w]));
  }
  if (size > INT32_MAX - 16)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "Index set is too large to store.", vexEND);
  return static_cast<int32_t>(size);
}

void vndxWrite(vndx *set, unsigned char *buffer) {
  int32_t rows = vndxRowCount(set);
  auto put = [&buffer](int32_t value) {
    buffer[0] = 0;  // no flags
    vchunkPutInteger(buffer, value);
    buffer += vchunkIntegerLength(buffer);
  };
  put(1);
  put(0);
  put(rows);
  put(set->width);
  for (int32_t row = 1; row <= rows; ++row) {
    const uint32_t *words = rowAt(set, row);
    put(static_cast<int32_t>(words[0]));
    if (words[0] == vndxFREE_ROW_VALUE) continue;
    for (int32_t w = 1; w < set->width; ++w) put(static_cast<int32_t>(words[w]));
  }
  set->changed = 0;
}

vndx *vndxRead(const unsigned char *data, int32_t size) {
  if (!data || size < 0) raiseDamaged("Index set data is missing.");
  Reader reader{data, size, 0};
  reader.integer();  // format word: any value
  reader.integer();  // reserved word: any value
  int32_t rows = reader.integer();
  int32_t width = reader.integer();
  if (width < 1 || width > vndxMAX_WIDTH) raiseDamaged("Index set row width is out of range.");
  // Every row takes at least one byte.
  if (rows < 0 || rows > reader.remaining()) raiseDamaged("Index set row count is more than its data holds.");
  // A count of 0 still gets one free row, since doubling a capacity of 0 would never grow it.
  vndx *set = makeSet(rows > 0 ? rows : 1, width);
  try {
    for (int32_t row = 1; row <= rows; ++row) {
      uint32_t *words = rowAt(set, row);
      words[0] = static_cast<uint32_t>(reader.integer());
      // makeSet marked the rows free, so the bit is cleared for each row whose stored first word
      // is not the marker. The other words of a free row are not stored and stay 0.
      markRow(set, row - 1, words[0] == vndxFREE_ROW_VALUE);
      if (words[0] == vndxFREE_ROW_VALUE) continue;
      for (int32_t w = 1; w < width; ++w) words[w] = static_cast<uint32_t>(reader.integer());
    }
  } catch (...) {
    vndxDestroy(set);
    throw;
  }
  // Gives -1 for no rows, the value for an empty set. The search start of 0 lets vndxAddRow find
  // free rows among those read.
  set->highest = rows - 1;
  set->searchStart = 0;
  set->changed = 0;
  return set;
}

void vndxInitIterator(vndxIterator *iterator, const vndx *set) {
  iterator->set = set;
  iterator->row = 0;
}

// The last row number returned is also the 0-based index of the next row, so it can be compared
// with `highest` directly: after row 3, index 3 is row 4. At the end the position is set so that
// calling again returns 0 while the set is unchanged.
int32_t vndxNext(vndxIterator *iterator) {
  const vndx *set = iterator->set;
  while (iterator->row <= set->highest) {
    ++iterator->row;
    if (rowAt(set, iterator->row)[0] != vndxFREE_ROW_VALUE) return iterator->row;
  }
  iterator->row = set->highest + 1;
  return 0;
}

// Lets the inline vndxGetWord raise without its header including runtime/vex.h.
void _vndxRaiseRange(void) { _vexGenerate(&vexArgRangeClass, vexEND); }
