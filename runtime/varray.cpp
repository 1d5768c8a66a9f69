// Growable arrays with a hidden header.
#include "runtime/varray.h"

#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"

namespace {

// Implements growable arrays whose callers hold a pointer to the first element, with the header
// lying directly in front of it. Operations that may change the capacity take the address of the
// caller's variable, because the block can move and the variable is then updated. Additions go
// through ensureCapacity and removals through shrink, and both use reallocate to change the block.
// An array may begin in storage supplied by the caller, move to the heap when it outgrows that,
// and return once the shrink policy asks for a small enough capacity.
constexpr size_t kHeaderSize = sizeof(varrayHeader);

inline char *blockOf(void *array) { return (char *)array - kHeaderSize; }
inline void *arrayOf(void *block) { return (char *)block + kHeaderSize; }
inline char *elementAt(void *array, long index, size_t elementSize) {
  return (char *)array + (size_t)index * elementSize;
}

[[noreturn]] void raiseIndex(const void *array, long index) {
  _vexGenerate(&vexArrayIndexClass, _varraySetArrayArg, array, _varraySetIndexArg, index, vexEND);
}

[[noreturn]] void raiseArg(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

void checkArray(const void *array) {
  if (!array) _vexGenerate(&vexArgNullClass, vexSetMessage, "null array", vexEND);
}

// Zero must be refused before any capacity is computed, since blockBytes and
// varrayInitCallerStorage divide by the element size.
void checkElementSize(size_t elementSize) {
  if (elementSize == 0) raiseArg("element size 0");
}

// Bytes of a block of `capacity` elements; Memory/Alloc when that does not fit
// in a size.
size_t blockBytes(int64_t capacity, size_t elementSize) {
  // Dividing the limit instead of multiplying the capacity keeps the test itself from overflowing.
  // Capacity 0 is valid and yields a block holding just the header.
  if (capacity < 0 || (capacity > 0 && (size_t)capacity > (SIZE_MAX - kHeaderSize) / elementSize))
    _vexGenerate(&vexMemoryAllocClass, vexSetMessage, "array too large", vexEND);
  return kHeaderSize + (size_t)capacity * elementSize;
}

// The callerStorage field has three states: null for an array with no caller storage, the array's
// own address while it lives there, and another address while it is on the heap but may still
// return.
inline bool inCallerStorage(const void *array) { return varrayGetHeader(array)->callerStorage == array; }

// Moves or reallocates the array to a capacity of `capacity` elements (at
// least its count). Answers the array's new address.
void *reallocate(void *array, int32_t capacity, size_t elementSize) {
  varrayHeader *header = varrayGetHeader(array);
  size_t bytes = blockBytes(capacity, elementSize);
  if (inCallerStorage(array)) {
    // Out of the caller's storage into a heap block of its own; the caller's
    // storage keeps its header (and its capacity) for the way back.
    char *block = (char *)vmemAlloc(bytes);
    // The copied header still carries callerStorage, which is how the heap array remembers its way
    // back. Only the counted elements are copied; the spare room stays unset.
    memcpy(block, blockOf(array), kHeaderSize + (size_t)header->count * elementSize);
    void *moved = arrayOf(block);
    varrayGetHeader(moved)->capacity = capacity;
    return moved;
  }
  // The old address may be invalid from here on, so callers must store the returned one.
  char *block = (char *)vmemRealloc(blockOf(array), bytes);
  void *moved = arrayOf(block);
  varrayGetHeader(moved)->capacity = capacity;
  return moved;
}

// Makes room for `needed` elements in all.
void ensureCapacity(void **arrayVariable, int64_t needed, size_t elementSize) {
  void *array = *arrayVariable;
  varrayHeader *header = varrayGetHeader(array);
  if (needed <= header->capacity) return;
  if (needed > INT32_MAX) _vexGenerate(&vexMemoryAllocClass, vexSetMessage, "array too large", vexEND);
  int64_t capacity = header->capacity;
  // A positive step adds that many elements, a negative one adds a fraction of the capacity, and 0
  // grows to exactly what is needed. With capacity 10, step 8 adds 8 and step -2 adds 10 / 2 = 5.
  int64_t increment = header->growStep > 0 ? header->growStep
                      : header->growStep < 0 ? capacity / -(int64_t)header->growStep
                                             : 0;
  int64_t grown = capacity + increment;
  // A large request gets the increment on top: capacity 10, step 8 and 30 needed give 38, while 11
  // needed gives 18.
  if (grown < needed) grown = needed + increment;
  // Still enough room, because needed was checked against the same limit above.
  if (grown > INT32_MAX) grown = INT32_MAX;
  *arrayVariable = reallocate(array, (int32_t)grown, elementSize);
}

// The capacity the shrink policy asks for, or -1 for none.
int64_t shrunkCapacity(const varrayHeader *header) {
  int64_t s = header->shrinkPolicy, capacity = header->capacity, count = header->count;
  if (s > 0) {
    // With s = 8 and capacity 40, a count of 35 keeps the block since 32 would not hold it, a
    // count of 30 gives 32, and a count of 10 gives 10 + 4 = 14.
    int64_t c = capacity - s;
    if (c < count) return -1;
    return c > count + s ? count + s / 2 : c;
  }
  if (s < 0) {
    // A negative policy works with a fraction of the capacity. With s = -3 and capacity 40, f is
    // 10: a count of 25 gives 30, and a count of 10 gives 10 + 40 / 8 = 15.
    int64_t f = capacity / (1 - s);
    int64_t c = capacity - f;
    if (c < count) return -1;
    return c > count + f ? count + capacity / (2 - 2 * s) : c;
  }
  return -1;
}

// Applies the shrink policy after a removal.
void shrink(void **arrayVariable, size_t elementSize) {
  void *array = *arrayVariable;
  varrayHeader *header = varrayGetHeader(array);
  if (inCallerStorage(array)) return;  // the caller's storage cannot shrink
  int64_t capacity = shrunkCapacity(header);
  // A small capacity can make the fraction 0, which asks for the present capacity and so changes
  // nothing.
  if (capacity < 0 || capacity >= header->capacity) return;
  void *storage = header->callerStorage;
  if (storage) {
    // This reads the header left in the caller's storage, so that storage must outlive the array
    // even while the elements are on the heap.
    varrayHeader *home = varrayGetHeader(storage);
    // An array with caller storage is not trimmed on the heap. It keeps its heap block until the
    // policy asks for less than the storage's capacity, then moves back in one step.
    if (capacity < home->capacity && header->count <= home->capacity) {
      // Back into the caller's storage, whose capacity is restored.
      int32_t homeCapacity = home->capacity;
      // Copying the header brings back the current count, grow step and shrink policy, but also
      // overwrites the storage's capacity with the heap block's. Hence the value saved before and
      // restored after.
      memcpy(blockOf(storage), blockOf(array), kHeaderSize + (size_t)header->count * elementSize);
      home->capacity = homeCapacity;
      vmemFree(blockOf(array));
      *arrayVariable = storage;
    }
    return;
  }
  *arrayVariable = reallocate(array, (int32_t)capacity, elementSize);
}

// A copy of an element that may lie inside the array being changed.
struct ElementCopy {
  char *heap = nullptr;
  alignas(16) char local[64];
  ~ElementCopy() {
    if (heap) vmemFree(heap);
  }
  // The result is valid as long as this object lives. Elements of up to 64 bytes need no
  // allocation. Call it once per object, as a second large copy would lose the first heap pointer.
  const void *take(const void *element, size_t elementSize) {
    char *buffer = local;
    if (elementSize > sizeof local) buffer = heap = (char *)vmemAlloc(elementSize);
    memcpy(buffer, element, elementSize);
    return buffer;
  }
};

// Tests against the whole block, header and spare capacity included, not just the counted
// elements. An element that merely touches either end does not overlap.
bool overlapsArray(const void *array, const void *element, size_t elementSize) {
  const char *start = blockOf((void *)array);
  const char *end = (const char *)array + (size_t)varrayGetHeader(array)->capacity * elementSize;
  const char *p = (const char *)element;
  return p + elementSize > start && p < end;
}

}  // namespace

// The counted elements are not initialised here; the caller must fill them before reading them.
void *varrayCreate(size_t elementSize, int count, int capacity) {
  checkElementSize(elementSize);
  if (count < 0) raiseArg("negative array count");
  if (capacity < count) raiseArg("array capacity below its count");
  char *block = (char *)vmemAlloc(blockBytes(capacity, elementSize));
  varrayHeader *header = (varrayHeader *)block;
  header->callerStorage = nullptr;
  header->count = count;
  header->capacity = capacity;
  header->growStep = varrayDEFAULT_GROW_STEP;
  header->shrinkPolicy = varrayDEFAULT_SHRINK_POLICY;
  return arrayOf(block);
}

void *varrayInitCallerStorage(void *storage, size_t storageSize, size_t elementSize) {
  checkElementSize(elementSize);
  if (!storage) _vexGenerate(&vexArgNullClass, vexSetMessage, "null storage", vexEND);
  if ((uintptr_t)storage % alignof(varrayHeader) != 0) raiseArg("misaligned array storage");
  if (storageSize < kHeaderSize) raiseArg("array storage too small");
  // A remainder too small for an element is left unused. Storage that holds just the header gives
  // capacity 0, so the first addition moves to the heap.
  size_t capacity = (storageSize - kHeaderSize) / elementSize;
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  varrayHeader *header = (varrayHeader *)storage;
  void *array = arrayOf(storage);
  header->callerStorage = array;
  header->count = 0;
  header->capacity = (int32_t)capacity;
  header->growStep = varrayDEFAULT_GROW_STEP;
  header->shrinkPolicy = varrayDEFAULT_SHRINK_POLICY;
  return array;
}

void varrayDestroy(void *array) {
  checkArray(array);
  // Caller storage belongs to the caller and is left alone, also when the array had moved out of
  // it and its heap block is freed here.
  if (!inCallerStorage(array)) vmemFree(blockOf(array));
}

void *varrayCopy(const void *array, size_t elementSize) {
  checkArray(array);
  checkElementSize(elementSize);
  const varrayHeader *header = varrayGetHeader(array);
  // The copy keeps the full capacity, grow step and shrink policy. Its link to caller storage is
  // cleared, or it could later shrink into the original's storage.
  size_t bytes = blockBytes(header->capacity, elementSize);
  char *block = (char *)vmemAlloc(bytes);
  memcpy(block, blockOf((void *)array), bytes);
  ((varrayHeader *)block)->callerStorage = nullptr;
  return arrayOf(block);
}

void varraySetGrowStep(void *array, int step) {
  checkArray(array);
  // The header field has 16 bits, so the range is checked before the cast could change the value.
  if (step < INT16_MIN || step > INT16_MAX) _vexGenerate(&vexArgRangeClass, vexSetMessage, "grow step out of range", vexEND);
  varrayGetHeader(array)->growStep = (int16_t)step;
}

void varraySetShrinkPolicy(void *array, int policy) {
  checkArray(array);
  if (policy < INT16_MIN || policy > INT16_MAX)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "shrink policy out of range", vexEND);
  varrayGetHeader(array)->shrinkPolicy = (int16_t)policy;
}

int varrayIsInCallerStorage(const void *array) {
  checkArray(array);
  return inCallerStorage(array);
}

void *varrayGrowBy(void **arrayVariable, int n, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  if (n <= 0) raiseArg("array growth of 0 or less");
  checkElementSize(elementSize);
  // Held in 64 bits so that count + n cannot wrap before ensureCapacity checks it.
  int64_t count = varrayGetHeader(*arrayVariable)->count;
  ensureCapacity(arrayVariable, count + n, elementSize);
  // The header is looked up again because growing may have moved it.
  varrayGetHeader(*arrayVariable)->count = (int32_t)(count + n);
  return elementAt(*arrayVariable, count, elementSize);
}

void *varrayOpenGap(void **arrayVariable, int index, int n, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  checkElementSize(elementSize);
  int32_t count = varrayGetHeader(*arrayVariable)->count;
  // An index equal to the count is allowed and opens the gap at the end.
  if (index < 0 || index > count) raiseIndex(*arrayVariable, index);
  if (n <= 0) raiseArg("array gap of 0 or less");
  ensureCapacity(arrayVariable, (int64_t)count + n, elementSize);
  void *array = *arrayVariable;
  // The ranges may overlap. With 5 elements, index 2 and n 3, elements 2 to 4 move to 5 to 7, and
  // the gap must be filled by the caller.
  memmove(elementAt(array, (long)index + n, elementSize), elementAt(array, index, elementSize),
          (size_t)(count - index) * elementSize);
  varrayGetHeader(array)->count = count + n;
  return elementAt(array, index, elementSize);
}

void varrayShrinkBy(void **arrayVariable, int n, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  checkElementSize(elementSize);
  varrayHeader *header = varrayGetHeader(*arrayVariable);
  if (n < 0) raiseArg("negative array shrink");
  if (n > header->count) raiseIndex(*arrayVariable, (long)n - 1);
  // Removing 0 elements is accepted and still applies the shrink policy.
  header->count -= n;
  shrink(arrayVariable, elementSize);
}

void varrayDelete(void **arrayVariable, int index, int n, int keepOrder, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  checkElementSize(elementSize);
  if (n < 1) raiseArg("array deletion of less than 1 element");
  void *array = *arrayVariable;
  varrayHeader *header = varrayGetHeader(array);
  int32_t count = header->count;
  // Comparing with count - n avoids an overflow in index + n, and refuses every index when n
  // exceeds the count.
  if (index < 0 || index > count - n) raiseIndex(array, index);
  int32_t following = count - index - n;
  // Without keepOrder the last n elements fill the hole: with 10 elements, deleting 3 at index 2
  // copies 7 to 9 into 2 to 4. If fewer than n follow, that source would overlap the hole, so they
  // are moved down instead.
  if (keepOrder || following < n) {
    memmove(elementAt(array, index, elementSize), elementAt(array, (long)index + n, elementSize),
            (size_t)following * elementSize);
  } else {
    memcpy(elementAt(array, index, elementSize), elementAt(array, (long)count - n, elementSize),
           (size_t)n * elementSize);
  }
  header->count = count - n;
  shrink(arrayVariable, elementSize);
}

void *varrayFind(const void *array, const void *element, int forward, int start, size_t elementSize) {
  int index = varrayFindIndex(array, element, forward, start, elementSize);
  return index < 0 ? nullptr : elementAt((void *)array, index, elementSize);
}

// Elements are compared byte by byte, so padding inside them counts too. A start equal to the
// count is valid: forward finds nothing, and backward begins at the last element, or returns -1
// for an empty array.
int varrayFindIndex(const void *array, const void *element, int forward, int start, size_t elementSize) {
  if (!array || !element) _vexGenerate(&vexArgNullClass, vexSetMessage, "null array or element", vexEND);
  checkElementSize(elementSize);
  int32_t count = varrayGetHeader(array)->count;
  if (start < 0 || start > count) raiseIndex(array, start);
  if (forward) {
    for (int32_t i = start; i < count; i++)
      if (memcmp(elementAt((void *)array, i, elementSize), element, elementSize) == 0) return i;
  } else {
    for (int32_t i = start == count ? count - 1 : start; i >= 0; i--)
      if (memcmp(elementAt((void *)array, i, elementSize), element, elementSize) == 0) return i;
  }
  return -1;
}

int varrayRemoveAll(void **arrayVariable, const void *element, int keepOrder, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable || !element)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null array or element", vexEND);
  checkElementSize(elementSize);
  // The element may lie in the array itself, which the deletions change.
  ElementCopy copy;
  const void *wanted = copy.take(element, elementSize);
  int removed = 0;
  int index = 0;
  // The index stays put after a deletion, because another element has taken that place and must be
  // tested as well. The array is read through the variable each time since a deletion may move it.
  while ((index = varrayFindIndex(*arrayVariable, wanted, 1, index, elementSize)) >= 0) {
    varrayDelete(arrayVariable, index, 1, keepOrder, elementSize);
    removed++;
  }
  return removed;
}

void *varrayAppend(void **arrayVariable, const void *source, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  if (!source) _vexGenerate(&vexArgNullClass, vexSetMessage, "null element", vexEND);
  ElementCopy copy;
  // Growing may release the block that holds the source, so such an element is copied out first.
  if (overlapsArray(*arrayVariable, source, elementSize)) source = copy.take(source, elementSize);
  void *slot = varrayGrowBy(arrayVariable, 1, elementSize);
  memcpy(slot, source, elementSize);
  return slot;
}

void *varrayInsert(void **arrayVariable, int index, const void *source, size_t elementSize) {
  if (!arrayVariable || !*arrayVariable) raiseArg("null array");
  if (!source) _vexGenerate(&vexArgNullClass, vexSetMessage, "null element", vexEND);
  ElementCopy copy;
  // Even without a move of the block, opening the gap shifts elements under the source pointer:
  // inserting element 2 at index 0 would otherwise read the former element 1.
  if (overlapsArray(*arrayVariable, source, elementSize)) source = copy.take(source, elementSize);
  void *slot = varrayOpenGap(arrayVariable, index, 1, elementSize);
  memcpy(slot, source, elementSize);
  return slot;
}
