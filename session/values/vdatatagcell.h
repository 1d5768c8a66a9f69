// Value cells: how a value typed by a datatag lies in memory, and how the
// cells of a Compound's members are laid out.
//
// Cells by kind on this host: the table vdatatagKinds below gives each
// kind's cell size, alignment, how its value is passed and kept, and the
// range of an integer cell. In short: the integer kinds, Fixed and the
// reals have cells of their width (64-bit integers aligned to 4); String,
// Tag, Datatag, Scrap and Pointer one pointer (a counted string, a name, a
// datatag, a scrap, the pointed-to cell or null); a SizedArray its element
// cells back to back, with the element's alignment; a SizedOpaque its bytes;
// a Dictionary a vdict record (entry name -> word); a Compound its member
// cells at aligned offsets, with the largest member alignment, at least 1.
// Opaque, List, Array and Union have no cell (their alignments: 1, 1, 4 and
// the largest member's); they cannot be members of a Compound or elements
// of a SizedArray.
//
// A Compound places each member at the next multiple of the member's
// alignment and rounds its size up to the largest member alignment: four
// Shorts lie at 0, 2, 4, 6 (size 8, alignment 2); { Short, Longlong } at 0
// and 4 (size 12: 64-bit integers align to 4); { Byte, DoubleFloat } at 0
// and 8 (size 16).
//
// Cells are read and written through the helpers below (memcpy), never by
// a typed dereference: a Longlong cell at offset 4 is not 8-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/vdict.h"
#include "runtime/vrect.h"
#include "session/values/vdatatag.h"

inline constexpr size_t vdatatagPOINTER_CELL_SIZE = sizeof(void *);
inline constexpr size_t vdatatagDICTIONARY_CELL_SIZE = sizeof(vdict);

// ---- the kinds' facts ----------------------------------------------------------------------

// How a kind's value is passed as a value argument and kept in a word (of
// a Dictionary value, of an attribute list).
enum class vdatatagStorage : uint8_t {
  none,      // no cell: Opaque, List, Array, Union
  integer,   // a cell of at most 32 bits, passed as an int: Boolean, Character, Byte to UnsignedInteger, Fixed
  longlong,  // a 64-bit integer cell: Longlong, UnsignedLonglong (no word holds one)
  real,      // SingleFloat, DoubleFloat: passed as a double
  pointer,   // a one-pointer cell: String, Tag, Datatag, Scrap, Pointer
  inPlace,   // passed and kept as the address of the cell: SizedArray, SizedOpaque, Dictionary, Compound
};

// What each kind's cell is, in one place.
typedef struct vdatatagKindFacts {
  size_t width;      // the cell's size; 0 without a cell or when the datatag gives it (SizedArray, SizedOpaque, Compound)
  size_t alignment;  // 0 when the element or members give it (SizedArray, Compound, Union)
  vdatatagStorage storage;
  int32_t low, high;  // the values an integer cell holds (the whole int for the 32-bit kinds)
} vdatatagKindFacts;

extern const vdatatagKindFacts vdatatagKinds[vdatatagKIND_COUNT];

// The facts of a kind; a code outside 0..25 has those of a kind without a
// cell (alignment 1).
const vdatatagKindFacts &vdatatagKindFactsOf(int kind);

// The help rectangle travels as a Compound of four Shorts; a vrect is its
// cell.
static_assert(offsetof(vrect, x) == 0 && offsetof(vrect, y) == 2 && offsetof(vrect, width) == 4 &&
                  offsetof(vrect, height) == 6 && sizeof(vrect) == 8,
              "a vrect is the cell of a Compound of four Shorts");

template <class T>
inline T vdatatagCellGet(const void *cell) {
  T value;
  std::memcpy(&value, cell, sizeof value);
  return value;
}

template <class T>
inline void vdatatagCellPut(void *cell, T value) {
  std::memcpy(cell, &value, sizeof value);
}

// The width of the cell of Boolean, the integer kinds up to 32 bits and
// Fixed; 0 for any other kind.
size_t vdatatagIntegerWidth(int kind);
// The value of such a cell as a 32-bit integer: Byte and Short
// sign-extended, Character, UnsignedByte and UnsignedShort zero-extended,
// the 32-bit kinds as they are.
int32_t vdatatagCellGetInteger(int kind, const void *cell);
// Stores the value cut to the kind's width.
void vdatatagCellPutInteger(int kind, void *cell, int32_t value);

// The alignment of a datatag's value, 1 or more.
size_t vdatatagGetAlignment(vdatatag *datatag);
// The largest alignment among the list's datatags, at least 1.
size_t _vdatatagListGetAlignment(const vdatataglist *list);
// The largest alignment among the members a member iteration visits, at
// least 1.
size_t _vdatatagGetMembersAlignment(vdatatag *datatag);
// The size of a Compound value of those members. A member without a cell
// raises Scrap/Unimplemented.
size_t vdatatagGetCompoundSize(const vdatataglist *members);

// Where a member of that alignment starts after a member that started at
// `offset` with `size` bytes (the first member starts at 0).
inline size_t vdatatagNextOffset(size_t offset, size_t size, size_t alignment) {
  size_t next = offset + size;
  if (alignment > 1 && next % alignment) next += alignment - next % alignment;
  return next;
}
