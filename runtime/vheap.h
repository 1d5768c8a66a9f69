// Binary heaps of pointers ordered by a caller's compare function (the
// event queues are built on them).
#pragma once

// Non-zero when `b` must come out before `a`.
typedef int (*vheapCompareFunc)(const void *a, const void *b);

// The items live in a varray whose element 0 holds no item: element 1 is
// the first item, and reads as null when the heap is empty.
typedef struct vheap {
  void **items;  // a varray of pointers
  vheapCompareFunc compare;  // set by the caller after vheapCreate
} vheap;

// An empty heap: array count 1, capacity 10, element 1 cleared.
vheap *vheapCreate(void);
void vheapDestroy(vheap *heap);
// Adds the item and sifts it up while compare (parent, item) is non-zero. A
// heap without a compare function raises Module/State.
void vheapPush(vheap *heap, void *item);
// Removes and answers the first item; null (and no change) when empty. A
// heap whose array lost element 0 raises Module/State.
void *vheapPop(vheap *heap);
// The first item without removing it; null when empty.
void *vheapPeek(const vheap *heap);
// Items in the heap.
int vheapCount(const vheap *heap);
