// Value cells: how a value typed by a datatag lies in memory, and how the
// cells of a Compound's members are laid out.
//
// Cells by kind on this host (size in bytes, alignment):
//   Boolean 4, 4 (0 or 1)          Longlong, UnsignedLonglong 8, 4
//   Character 1, 1                 Fixed 4, 4 (16.16)
//   Byte, UnsignedByte 1, 1        SingleFloat 4, 4
//   Short, UnsignedShort 2, 2      DoubleFloat 8, 8
//   Integer, UnsignedInteger 4, 4
//   String, Tag, Datatag, Scrap, Pointer: one pointer (8, 8): a counted
//     string, a name, a datatag, a scrap, the pointed-to cell (or null)
//   SizedArray: the element cells back to back; the element's alignment
//   SizedOpaque: the bytes; alignment 1
//   Dictionary: a vdict record (sizeof, alignof vdict), entry name -> word
//   Compound: the member cells at aligned offsets; the largest member
//     alignment, at least 1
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

typedef struct vdatatag vdatatag;
typedef struct vdatataglist vdatataglist;

inline constexpr size_t vdatatagPOINTER_CELL_SIZE = sizeof(void *);
inline constexpr size_t vdatatagDICTIONARY_CELL_SIZE = sizeof(vdict);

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
