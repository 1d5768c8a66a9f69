// Growable arrays addressed by their first element.
//
// An array is a pointer to element 0; a hidden header stands in front of
// it. The element size is not stored: every operation takes it. Operations
// that may move the array take the address of the variable that holds it
// and update it.
//
// Caller storage: a caller may supply the storage of an array (header and
// capacity included, see varrayInitCallerStorage). Such an array moves to
// the heap when it outgrows that storage and moves back when it shrinks
// below the storage's capacity; destroying it never frees the storage.
#pragma once

#include <cstddef>
#include <cstdint>

// The header in front of element 0. Counts are 32-bit whatever the host.
typedef struct alignas(16) varrayHeader {
  void *callerStorage;    // element 0 of the caller's storage, or null
  int32_t count;          // elements in use
  int32_t capacity;       // elements allocated
  int16_t growStep;       // > 0: elements per growth; -k: capacity / k; default 10
  int16_t shrinkPolicy;   // > 0: free elements tolerated; < 0: a fraction; 0: never; default 5
} varrayHeader;

inline constexpr int16_t varrayDEFAULT_GROW_STEP = 10;
inline constexpr int16_t varrayDEFAULT_SHRINK_POLICY = 5;

inline varrayHeader *varrayGetHeader(const void *array) {
  return (varrayHeader *)((char *)array - sizeof(varrayHeader));
}
inline int varrayCount(const void *array) { return varrayGetHeader(array)->count; }
inline int varrayCapacity(const void *array) { return varrayGetHeader(array)->capacity; }

// Bytes of caller storage needed for `capacity` elements (header included).
inline constexpr size_t varrayStorageSize(int capacity, size_t elementSize) {
  return sizeof(varrayHeader) + (size_t)capacity * elementSize;
}

// A heap array; a negative count or a capacity below the count raises Arg.
// Grow step 10, shrink policy 5; the elements are not cleared.
void *varrayCreate(size_t elementSize, int count, int capacity);
// Makes an empty array in caller storage of `storageSize` bytes at `storage`
// (aligned like varrayHeader); its capacity is what fits. Storage too small
// for the header, or misaligned, raises Arg.
void *varrayInitCallerStorage(void *storage, size_t storageSize, size_t elementSize);
// Frees the block unless the array lies in caller storage; null raises Arg/Null.
void varrayDestroy(void *array);
// A heap copy of the header and of the whole capacity that owns its
// storage; null raises Arg/Null, an allocation failure Memory/Alloc.
void *varrayCopy(const void *array, size_t elementSize);

void varraySetGrowStep(void *array, int step);
void varraySetShrinkPolicy(void *array, int policy);
// 1 when the array lies in the caller's storage now.
int varrayIsInCallerStorage(const void *array);

// Adds n elements at the end (n of 0 or less, or a null array, raises Arg);
// returns the first new element (not cleared).
void *varrayGrowBy(void **arrayVariable, int n, size_t elementSize);
// Opens n elements at `index`, moving the rest up; an index outside
// 0..count raises Array/Index; returns the gap.
void *varrayOpenGap(void **arrayVariable, int index, int n, size_t elementSize);
// Removes n elements from the end; n above the count raises Array/Index.
void varrayShrinkBy(void **arrayVariable, int n, size_t elementSize);
// Removes n elements at `index` (n below 1 raises Arg, an index outside
// 0..count - n Array/Index). With keepOrder, or when fewer than n elements
// follow, the following elements move down; otherwise the last n elements
// move into the hole.
void varrayDelete(void **arrayVariable, int index, int n, int keepOrder, size_t elementSize);
// The first element equal byte for byte to `element`, searching forward from
// `start` to the end or backward to element 0 (a backward search from the
// count starts at the last element); null when none.
void *varrayFind(const void *array, const void *element, int forward, int start, size_t elementSize);
// The same, answering the index or -1.
int varrayFindIndex(const void *array, const void *element, int forward, int start, size_t elementSize);
// Deletes every element equal to `element`; answers how many.
int varrayRemoveAll(void **arrayVariable, const void *element, int keepOrder, size_t elementSize);
// Grows by one and copies the element at `source` there; answers it.
void *varrayAppend(void **arrayVariable, const void *source, size_t elementSize);
// Opens a one-element gap at `index` and copies the element at `source` there.
void *varrayInsert(void **arrayVariable, int index, const void *source, size_t elementSize);

