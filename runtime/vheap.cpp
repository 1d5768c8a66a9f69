// Binary heaps of pointers.
#include "runtime/vheap.h"

#include "runtime/varray.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"

namespace {

// Keeps a binary heap in a varray from element 1 up, so the parent of element i is i/2 and its
// children are 2i and 2i+1. A push appends a slot and sifts the item up; a pop takes element 1 and
// sifts the last item down from the top. Both follow the caller's compare, and both store the
// array pointer back after resizing, since the array may move.
constexpr int kInitialCapacity = 10;

void checkHeap(const vheap *heap) {
  if (!heap || !heap->items) _vexGenerate(&vexArgNullClass, vexSetMessage, "null heap", vexEND);
}

}  // namespace

vheap *vheapCreate(void) {
  vheap *heap = (vheap *)vmemAlloc(sizeof(vheap));
  heap->compare = nullptr;
  // If the array cannot be made, the record is freed before the raise goes on to the caller.
  vexWITH_HANDLING {
    heap->items = (void **)varrayCreate(sizeof(void *), 1, kInitialCapacity);
  } vexON_EXCEPTION {
    vmemFree(heap);
    vexRERAISE();
  } vexEND_HANDLING;
  heap->items[0] = nullptr;
  // This slot lies past the count of 1 but within the capacity of 10.
  heap->items[1] = nullptr;
  return heap;
}

void vheapDestroy(vheap *heap) {
  checkHeap(heap);
  varrayDestroy(heap->items);
  vmemFree(heap);
}

void vheapPush(vheap *heap, void *item) {
  checkHeap(heap);
  if (!heap->compare) _vexGenerate(&vexModuleStateClass, vexSetMessage, "heap without a compare function", vexEND);
  if (varrayCount(heap->items) < 1)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "heap array lost its element 0", vexEND);
  void *array = heap->items;
  varrayGrowBy(&array, 1, sizeof(void *));
  void **items = heap->items = (void **)array;
  // With 5 items already held, the new slot is 6, and its parents are 3 and then 1.
  int index = varrayCount(items) - 1;
  // Sift up: the parent moves down while the item must come out before it.
  while (index > 1 && heap->compare(items[index / 2], item)) {
    items[index] = items[index / 2];
    index /= 2;
  }
  items[index] = item;
}

void *vheapPop(vheap *heap) {
  checkHeap(heap);
  int count = varrayCount(heap->items);
  if (count < 1) _vexGenerate(&vexModuleStateClass, vexSetMessage, "heap array lost its element 0", vexEND);
  if (count == 1) return nullptr;
  void *first = heap->items[1];
  void *last = heap->items[count - 1];
  void *array = heap->items;
  varrayShrinkBy(&array, 1, sizeof(void *));
  void **items = heap->items = (void **)array;
  int n = count - 1;  // element 0 and the items left
  if (n > 1) {
    // Sift the last item down from the top.
    int index = 1;
    for (;;) {
      int child = 2 * index;
      if (child >= n) break;
      // The right child is looked at only below n, which keeps the item being moved out of the
      // comparison.
      if (child + 1 < n && heap->compare(items[child], items[child + 1])) child++;
      if (!heap->compare(last, items[child])) break;
      items[index] = items[child];
      index = child;
    }
    items[index] = last;
  } else if (varrayCapacity(items) > 1) {
    items[1] = nullptr;  // an empty heap reads null at element 1
  }
  return first;
}

void *vheapPeek(const vheap *heap) {
  checkHeap(heap);
  return varrayCount(heap->items) > 1 ? heap->items[1] : nullptr;
}

int vheapCount(const vheap *heap) {
  checkHeap(heap);
  int count = varrayCount(heap->items);
  return count > 0 ? count - 1 : 0;
}
