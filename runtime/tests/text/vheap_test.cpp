// Heaps: order under random pushes and pops against std::priority_queue,
// the empty heap, and a heap whose array lost element 0.
#include "runtime/vheap.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "runtime/varray.h"
#include "runtime/vex.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

// Numbers travel as pointer values. 0 would be the null pointer that an empty heap returns, so the
// tests push only numbers from 1 up.
inline void *item(uintptr_t v) { return reinterpret_cast<void *>(v); }
inline uintptr_t number(void *p) { return reinterpret_cast<uintptr_t>(p); }

// b comes out before a when it is smaller: ascending order.
int greater(const void *a, const void *b) { return number(const_cast<void *>(a)) > number(const_cast<void *>(b)); }

TEST(VheapTest, CreateMakesAnEmptyHeap) {
  vheap *heap = vheapCreate();
  // Element 0 is not an item: an empty heap has an array count of 1 and a heap count of 0, and the
  // first item goes to index 1.
  EXPECT_EQ(varrayCount(heap->items), 1);
  EXPECT_EQ(varrayCapacity(heap->items), 10);
  EXPECT_EQ(heap->items[1], nullptr);
  EXPECT_EQ(vheapCount(heap), 0);
  heap->compare = greater;
  // Popping an empty heap must leave element 0 in place, as the count that stays at 1 shows.
  EXPECT_EQ(vheapPop(heap), nullptr);
  EXPECT_EQ(varrayCount(heap->items), 1);
  vheapDestroy(heap);
}

TEST(VheapTest, PopsInAscendingOrder) {
  vheap *heap = vheapCreate();
  heap->compare = greater;
  // The repeated 3 must come out twice; equal items are not merged.
  for (uintptr_t v : {5, 3, 9, 1, 7, 3, 8}) vheapPush(heap, item(v));
  EXPECT_EQ(vheapPeek(heap), item(1));
  std::vector<uintptr_t> popped;
  while (void *p = vheapPop(heap)) popped.push_back(number(p));
  EXPECT_EQ(popped, (std::vector<uintptr_t>{1, 3, 3, 5, 7, 8, 9}));
  EXPECT_EQ(vheapPop(heap), nullptr);
  // The last pop clears the slot it vacates.
  EXPECT_EQ(heap->items[1], nullptr);
  vheapDestroy(heap);
}

TEST(VheapTest, RandomPushesAndPopsMatchAPriorityQueue) {
  std::mt19937 random(42);
  vheap *heap = vheapCreate();
  heap->compare = greater;
  std::priority_queue<uintptr_t, std::vector<uintptr_t>, std::greater<uintptr_t>> model;
  for (int step = 0; step < 20000; step++) {
    // Three steps in five push, so the heap grows over the run while still being popped often, at
    // times when empty.
    if (random() % 5 < 3) {
      uintptr_t v = 1 + random() % 1000;
      vheapPush(heap, item(v));
      model.push(v);
    } else {
      // An empty model expects 0, the number of the null pointer that the pop returns.
      uintptr_t expected = model.empty() ? 0 : model.top();
      if (!model.empty()) model.pop();
      ASSERT_EQ(number(vheapPop(heap)), expected) << step;
    }
    ASSERT_EQ(vheapCount(heap), static_cast<int>(model.size()));
  }
  while (!model.empty()) {
    ASSERT_EQ(number(vheapPop(heap)), model.top());
    model.pop();
  }
  EXPECT_EQ(vheapPop(heap), nullptr);
  vheapDestroy(heap);
}

TEST(VheapTest, AHeapWithoutElementZeroOrCompareRaises) {
  vheap *heap = vheapCreate();
  // The missing compare function is reported on the first push, though one item has nothing to be
  // compared with.
  EXPECT_EQ(raised([&] { vheapPush(heap, item(1)); }), &vexModuleStateClass);
  heap->compare = greater;
  // Setting the count to 0 imitates an array that lost element 0; both pop and push must notice.
  varrayGetHeader(heap->items)->count = 0;
  EXPECT_EQ(raised([&] { vheapPop(heap); }), &vexModuleStateClass);
  EXPECT_EQ(raised([&] { vheapPush(heap, item(1)); }), &vexModuleStateClass);
  // Puts the array back in its normal state before the heap is destroyed.
  varrayGetHeader(heap->items)->count = 1;
  vheapDestroy(heap);
}

}  // namespace
