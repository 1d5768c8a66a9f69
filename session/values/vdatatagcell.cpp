// Value cells: integer cells by kind, alignments and the Compound layout.
#include "session/values/vdatatagcell.h"

#include <algorithm>
#include <cstdint>

#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"

namespace {

using Storage = vdatatagStorage;
// The 32-bit kinds take the whole int32_t range because their values travel as int32_t.
// UnsignedInteger shares it, so a cell of 0xFFFFFFFF reads back as -1.
constexpr int32_t kIntMin = INT32_MIN, kIntMax = INT32_MAX;

}  // namespace

// By kind, in kind order.
const vdatatagKindFacts vdatatagKinds[vdatatagKIND_COUNT] = {
    {4, 4, Storage::integer, 0, 1},                                                  // Boolean
    {1, 1, Storage::integer, 0, 255},                                                // Character
    {1, 1, Storage::integer, -128, 127},                                             // Byte
    {1, 1, Storage::integer, 0, 255},                                                // UnsignedByte
    {2, 2, Storage::integer, -32768, 32767},                                         // Short
    {2, 2, Storage::integer, 0, 65535},                                              // UnsignedShort
    {4, 4, Storage::integer, kIntMin, kIntMax},                                      // Integer
    {4, 4, Storage::integer, kIntMin, kIntMax},                                      // UnsignedInteger
    {8, 4, Storage::longlong, 0, 0},                                                 // Longlong
    {8, 4, Storage::longlong, 0, 0},                                                 // UnsignedLonglong
    {4, 4, Storage::integer, kIntMin, kIntMax},                                      // Fixed
    {sizeof(float), 4, Storage::real, 0, 0},                                         // SingleFloat
    {sizeof(double), alignof(double), Storage::real, 0, 0},                          // DoubleFloat
    {vdatatagPOINTER_CELL_SIZE, alignof(void *), Storage::pointer, 0, 0},            // String
    {vdatatagPOINTER_CELL_SIZE, alignof(void *), Storage::pointer, 0, 0},            // Tag
    {0, 1, Storage::none, 0, 0},                                                     // Opaque
    {vdatatagPOINTER_CELL_SIZE, alignof(void *), Storage::pointer, 0, 0},            // Datatag
    {0, 1, Storage::none, 0, 0},                                                     // List
    {vdatatagPOINTER_CELL_SIZE, alignof(void *), Storage::pointer, 0, 0},            // Scrap
    {vdatatagPOINTER_CELL_SIZE, alignof(void *), Storage::pointer, 0, 0},            // Pointer
    {0, 4, Storage::none, 0, 0},                                                     // Array
    {0, 0, Storage::inPlace, 0, 0},                                                  // SizedArray
    {0, 1, Storage::inPlace, 0, 0},                                                  // SizedOpaque
    {vdatatagDICTIONARY_CELL_SIZE, alignof(vdict), Storage::inPlace, 0, 0},          // Dictionary
    {0, 0, Storage::inPlace, 0, 0},                                                  // Compound
    {0, 0, Storage::none, 0, 0},                                                     // Union
};

// A kind is eight flag bits, so codes up to 255 can arrive while the table has 26 entries; the
// range check keeps the index inside it. The fallback alignment must not be 0, or
// vdatatagGetAlignment would go on to its switch and handle an unknown code as a Union.
const vdatatagKindFacts &vdatatagKindFactsOf(int kind) {
  static const vdatatagKindFacts unknown{0, 1, Storage::none, 0, 0};
  return kind >= 0 && kind < vdatatagKIND_COUNT ? vdatatagKinds[kind] : unknown;
}

// The storage decides, not the width: Longlong is 8 wide in the table but answers 0 here.
size_t vdatatagIntegerWidth(int kind) {
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  return facts.storage == Storage::integer ? facts.width : 0;
}

int32_t vdatatagCellGetInteger(int kind, const void *cell) {
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  // A negative low bound marks a signed kind: the byte 0xFF reads as -1 for Byte (low -128) and as
  // 255 for UnsignedByte (low 0).
  bool signedCell = facts.low < 0;
  // A kind without integer storage is read as 32 bits, so four bytes must then be readable at the
  // cell.
  switch (facts.storage == Storage::integer ? facts.width : 4) {
    case 1:
      return signedCell ? vdatatagCellGet<int8_t>(cell) : vdatatagCellGet<uint8_t>(cell);
    case 2:
      return signedCell ? vdatatagCellGet<int16_t>(cell) : vdatatagCellGet<uint16_t>(cell);
    default:
      return vdatatagCellGet<int32_t>(cell);
  }
}

// The value is not compared with the kind's low and high. The casts keep the low bits: 300 put
// into a Byte cell leaves 44, while -1 leaves 0xFF, which vdatatagCellGetInteger turns back into
// -1.
void vdatatagCellPutInteger(int kind, void *cell, int32_t value) {
  switch (vdatatagIntegerWidth(kind)) {
    case 1:
      vdatatagCellPut(cell, static_cast<uint8_t>(value));
      break;
    case 2:
      vdatatagCellPut(cell, static_cast<uint16_t>(value));
      break;
    default:
      vdatatagCellPut(cell, value);
      break;
  }
}

size_t vdatatagGetAlignment(vdatatag *datatag) {
  int kind = vdatatagGetKind(datatag);
  // Only SizedArray, Compound and Union have 0 in the table and reach the switch. The other kinds
  // end the recursion here: a Pointer answers its own cell's alignment without looking at its
  // element.
  if (size_t alignment = vdatatagKindFactsOf(kind).alignment) return alignment;
  switch (kind) {
    case vdatatagSIZED_ARRAY: {
      vdatatag *element = vdatatagGetSizedArrayElement(datatag);
      // Nested arrays recurse to the innermost element, so a SizedArray of SizedArrays of Short
      // aligns to 2. An unset element counts as 1, which adds no padding.
      return element ? vdatatagGetAlignment(element) : 1;
    }
    case vdatatagCOMPOUND:
      return _vdatatagListGetAlignment(vdatatagGetCompoundMembers(datatag));
    default:
      return _vdatatagGetMembersAlignment(datatag);  // Union
  }
}

// Entries must not be null, since the kind is read from each one. Starting at 1 gives an empty
// Compound alignment 1.
size_t _vdatatagListGetAlignment(const vdatataglist *list) {
  size_t largest = 1;
  for (vdatatag **member = list->start; member != list->end; ++member)
    largest = std::max(largest, vdatatagGetAlignment(*member));
  return largest;
}

size_t _vdatatagGetMembersAlignment(vdatatag *datatag) {
  size_t largest = 1;
  vdatatagIterator iterator;
  vdatatagIterInit(&iterator, datatag);
  while (vdatatagIterNext(&iterator)) {
    vdatatag *member = vdatatagIterGet(&iterator);
    // Unlike the list walk above, a null member is skipped here.
    if (member) largest = std::max(largest, vdatatagGetAlignment(member));
  }
  return largest;
}

// For { Byte, DoubleFloat, Short } the members start at 0, 8 and 16; the end at 18 is rounded up
// to 24, a multiple of 8. An empty list gives 0.
size_t vdatatagGetCompoundSize(const vdatataglist *members) {
  size_t offset = 0;
  size_t size = 0;
  for (vdatatag **member = members->start; member != members->end; ++member) {
    // Offset and size still describe the previous member here, so the offset has to move on before
    // the size is replaced.
    offset = vdatatagNextOffset(offset, size, vdatatagGetAlignment(*member));
    size = _vdatatagGetValueSize(*member);
  }
  // The final rounding keeps later elements aligned when such Compounds lie back to back in a
  // SizedArray.
  return vdatatagNextOffset(offset, size, _vdatatagListGetAlignment(members));
}
