// Arrays: creation errors, growth and shrink policies, deletion orders,
// searches, index checks, caller storage and elements that live inside the
// array being changed.
#include "runtime/varray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/vex.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

// The Array/Index record raised by `body`: (array, index), or (null, -99).
template <class Body>
std::pair<const void *, long> indexError(Body body) {
  std::pair<const void *, long> got{nullptr, -99};
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vexArrayIndexException *>(vexFindException(&vexArrayIndexClass));
    if (record) got = {record->arrayBase.array, record->index};
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

// An int array holding 0, 1, ... count - 1 with the given capacity.
int *sequence(int count, int capacity) {
  int *array = static_cast<int *>(varrayCreate(sizeof(int), count, capacity));
  for (int i = 0; i < count; i++) array[i] = i;
  return array;
}

std::vector<int> contents(const int *array) { return std::vector<int>(array, array + varrayCount(array)); }

void append(int **array, int value) {
  void *moving = *array;
  varrayAppend(&moving, &value, sizeof(int));
  *array = static_cast<int *>(moving);
}

void remove(int **array, int index, int n, int keepOrder) {
  void *moving = *array;
  varrayDelete(&moving, index, n, keepOrder, sizeof(int));
  *array = static_cast<int *>(moving);
}

TEST(VarrayTest, CreateChecksItsArguments) {
  EXPECT_EQ(raised([] { varrayCreate(sizeof(int), -1, 4); }), &vexArgClass);
  EXPECT_EQ(raised([] { varrayCreate(sizeof(int), 5, 4); }), &vexArgClass);
  EXPECT_EQ(raised([] { varrayDestroy(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { varrayCopy(nullptr, 4); }), &vexArgNullClass);
  // A size that cannot be represented is an allocation failure, not a wrap.
  EXPECT_EQ(raised([] { varrayCreate(SIZE_MAX / 2, 0, 4); }), &vexMemoryAllocClass);
  void *array = varrayCreate(sizeof(int), 3, 8);
  varrayHeader *header = varrayGetHeader(array);
  EXPECT_EQ(header->count, 3);
  EXPECT_EQ(header->capacity, 8);
  EXPECT_EQ(header->growStep, 10);
  EXPECT_EQ(header->shrinkPolicy, 5);
  EXPECT_EQ(header->callerStorage, nullptr);
  static_assert(sizeof(header->count) == 4 && sizeof(header->capacity) == 4);
  static_assert(sizeof(header->growStep) == 2 && sizeof(header->shrinkPolicy) == 2);
  varrayDestroy(array);
}

TEST(VarrayTest, GrowthFollowsTheGrowStep) {
  struct Case {
    int capacity, count, step, growBy, expected;
  } cases[] = {
      {0, 0, 10, 1, 10},    // the first append of an empty array
      {10, 10, 10, 1, 20},  // a full array grows by the step
      {10, 0, 10, 25, 35},  // not enough: the needed count plus the step
      {20, 20, -2, 1, 30},  // -2: by half the capacity
      {20, 20, -4, 12, 37}, // 20 + 20/4 is below the 32 needed: 32 + 5
      {0, 0, -2, 3, 3},     // a fraction of nothing: exactly what is needed
      {6, 6, 3, 1, 9},
  };
  for (const Case &c : cases) {
    void *array = varrayCreate(sizeof(int), c.count, c.capacity);
    varraySetGrowStep(array, c.step);
    varrayGrowBy(&array, c.growBy, sizeof(int));
    EXPECT_EQ(varrayCapacity(array), c.expected) << c.capacity << " " << c.step << " " << c.growBy;
    EXPECT_EQ(varrayCount(array), c.count + c.growBy);
    varrayDestroy(array);
  }
}

TEST(VarrayTest, GrowthErrorsAndOverflow) {
  void *array = varrayCreate(sizeof(int), 1, 1);
  EXPECT_EQ(raised([&] { varrayGrowBy(&array, 0, sizeof(int)); }), &vexArgClass);
  EXPECT_EQ(raised([&] { varrayGrowBy(&array, -3, sizeof(int)); }), &vexArgClass);
  EXPECT_EQ(raised([&] { varrayGrowBy(nullptr, 1, sizeof(int)); }), &vexArgClass);
  // A count past 32 bits is refused before anything is allocated or changed.
  EXPECT_EQ(raised([&] { varrayGrowBy(&array, INT32_MAX, sizeof(int)); }), &vexMemoryAllocClass);
  EXPECT_EQ(varrayCount(array), 1);
  EXPECT_EQ(varrayCapacity(array), 1);
  varrayDestroy(array);
}

TEST(VarrayTest, ShrinkPolicies) {
  struct Case {
    int policy, capacity, countAfter, expected;
  } cases[] = {
      {5, 30, 24, 25},   // 6 free: shrinks to capacity - 5
      {5, 30, 18, 20},   // 12 free: count + 5/2
      {5, 30, 26, 30},   // 4 free: kept
      {0, 30, 0, 30},    // never
      {-2, 30, 15, 20},  // f = 10, c = 20, not above 15 + 10
      {-2, 30, 5, 10},   // c = 20 above 5 + 10: count + 30/6
      {-2, 30, 21, 30},  // c = 20 below the count
      {1, 10, 9, 9},
  };
  for (const Case &c : cases) {
    void *array = varrayCreate(sizeof(int), c.capacity, c.capacity);
    varraySetShrinkPolicy(array, c.policy);
    varrayShrinkBy(&array, c.capacity - c.countAfter, sizeof(int));
    EXPECT_EQ(varrayCapacity(array), c.expected) << c.policy << " " << c.countAfter;
    EXPECT_EQ(varrayCount(array), c.countAfter);
    varrayDestroy(array);
  }
}

TEST(VarrayTest, DeleteMovesTheTailOrTheLastElements) {
  int *array = sequence(10, 10);
  varraySetShrinkPolicy(array, 0);
  remove(&array, 2, 1, 0);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 1, 9, 3, 4, 5, 6, 7, 8}));
  remove(&array, 2, 2, 1);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 1, 4, 5, 6, 7, 8}));
  // Fewer than n elements follow: they move down even without keep order.
  remove(&array, 3, 3, 0);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 1, 4, 8}));
  remove(&array, 1, 2, 0);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 8}));
  varrayDestroy(array);
}

TEST(VarrayTest, IndexesAreChecked) {
  int *array = sequence(5, 5);
  void *moving = array;
  EXPECT_EQ(indexError([&] { varrayOpenGap(&moving, 6, 1, sizeof(int)); }), std::make_pair((const void *)array, 6L));
  EXPECT_EQ(indexError([&] { varrayOpenGap(&moving, -1, 1, sizeof(int)); }), std::make_pair((const void *)array, -1L));
  EXPECT_EQ(indexError([&] { varrayDelete(&moving, 4, 2, 1, sizeof(int)); }), std::make_pair((const void *)array, 4L));
  EXPECT_EQ(indexError([&] { varrayDelete(&moving, -1, 1, 1, sizeof(int)); }), std::make_pair((const void *)array, -1L));
  EXPECT_EQ(indexError([&] { varrayShrinkBy(&moving, 6, sizeof(int)); }), std::make_pair((const void *)array, 5L));
  EXPECT_EQ(indexError([&] { varrayFind(array, &array[0], 1, 6, sizeof(int)); }), std::make_pair((const void *)array, 6L));
  EXPECT_EQ(raised([&] { varrayDelete(&moving, 0, 0, 1, sizeof(int)); }), &vexArgClass);
  EXPECT_EQ(raised([&] { varrayShrinkBy(&moving, -1, sizeof(int)); }), &vexArgClass);
  EXPECT_EQ(raised([&] { varrayFind(nullptr, &array[0], 1, 0, sizeof(int)); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { varrayFind(array, nullptr, 1, 0, sizeof(int)); }), &vexArgNullClass);
  EXPECT_EQ(moving, array);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 1, 2, 3, 4}));
  varrayDestroy(array);
}

TEST(VarrayTest, FindSearchesForwardAndBackward) {
  int values[] = {7, 3, 7, 5, 7};
  int *array = static_cast<int *>(varrayCreate(sizeof(int), 5, 5));
  memcpy(array, values, sizeof values);
  int seven = 7, four = 4;
  EXPECT_EQ(varrayFindIndex(array, &seven, 1, 0, sizeof(int)), 0);
  EXPECT_EQ(varrayFindIndex(array, &seven, 1, 1, sizeof(int)), 2);
  EXPECT_EQ(varrayFindIndex(array, &seven, 0, 5, sizeof(int)), 4);  // from the count: the last element
  EXPECT_EQ(varrayFindIndex(array, &seven, 0, 3, sizeof(int)), 2);
  EXPECT_EQ(varrayFindIndex(array, &seven, 1, 5, sizeof(int)), -1);
  EXPECT_EQ(varrayFindIndex(array, &four, 1, 0, sizeof(int)), -1);
  EXPECT_EQ(varrayFind(array, &seven, 1, 1, sizeof(int)), &array[2]);
  EXPECT_EQ(varrayFind(array, &four, 0, 5, sizeof(int)), nullptr);
  varrayDestroy(array);
}

TEST(VarrayTest, RemoveAllCountsAndKeepsTheRest) {
  for (int keepOrder = 0; keepOrder <= 1; keepOrder++) {
    int values[] = {1, 2, 1, 1};
    void *array = varrayCreate(sizeof(int), 4, 4);
    memcpy(array, values, sizeof values);
    int one = 1;
    EXPECT_EQ(varrayRemoveAll(&array, &one, keepOrder, sizeof(int)), 3);
    EXPECT_EQ(contents(static_cast<int *>(array)), (std::vector<int>{2}));
    varrayDestroy(array);
  }
  // The element may be one of the array's own: it is compared by value.
  int values[] = {4, 6, 4, 4, 9, 4};
  void *array = varrayCreate(sizeof(int), 6, 6);
  memcpy(array, values, sizeof values);
  EXPECT_EQ(varrayRemoveAll(&array, array, 1, sizeof(int)), 4);
  EXPECT_EQ(contents(static_cast<int *>(array)), (std::vector<int>{6, 9}));
  varrayDestroy(array);
}

TEST(VarrayTest, AppendAndInsertFromInsideAGrowingArray) {
  int *array = sequence(10, 10);
  void *moving = array;
  // The source lies in the block that the growth moves.
  varrayAppend(&moving, static_cast<int *>(moving) + 3, sizeof(int));
  varrayInsert(&moving, 0, static_cast<int *>(moving) + 9, sizeof(int));
  array = static_cast<int *>(moving);
  EXPECT_EQ(contents(array), (std::vector<int>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3}));
  int *gap = static_cast<int *>(varrayOpenGap(&moving, 12, 2, sizeof(int)));
  EXPECT_EQ(gap, static_cast<int *>(moving) + 12);
  EXPECT_EQ(varrayCount(moving), 14);
  varrayDestroy(moving);
}

TEST(VarrayTest, CopyTakesTheWholeCapacity) {
  int *array = sequence(3, 6);
  array[4] = 44;  // beyond the count, inside the capacity
  int *copy = static_cast<int *>(varrayCopy(array, sizeof(int)));
  EXPECT_NE(copy, array);
  EXPECT_EQ(varrayCapacity(copy), 6);
  EXPECT_EQ(contents(copy), contents(array));
  EXPECT_EQ(copy[4], 44);
  copy[0] = 100;
  EXPECT_EQ(array[0], 0);
  varrayDestroy(copy);
  varrayDestroy(array);
}

TEST(VarrayTest, CallerStorageMovesOutAndBack) {
  alignas(varrayHeader) unsigned char storage[varrayStorageSize(4, sizeof(int))];
  int *array = static_cast<int *>(varrayInitCallerStorage(storage, sizeof storage, sizeof(int)));
  EXPECT_EQ(reinterpret_cast<unsigned char *>(array), storage + sizeof(varrayHeader));
  EXPECT_EQ(varrayCapacity(array), 4);
  EXPECT_TRUE(varrayIsInCallerStorage(array));
  for (int i = 0; i < 4; i++) append(&array, i);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(array), storage + sizeof(varrayHeader));
  append(&array, 4);  // outgrows the storage
  EXPECT_FALSE(varrayIsInCallerStorage(array));
  EXPECT_EQ(varrayGetHeader(array)->callerStorage, storage + sizeof(varrayHeader));
  EXPECT_EQ(varrayCapacity(array), 14);
  for (int i = 5; i < 14; i++) append(&array, i);
  // A shrink that stays above the storage's capacity keeps the heap block.
  void *moving = array;
  varrayShrinkBy(&moving, 11, sizeof(int));  // would be 3 + 5/2 = 5 slots
  EXPECT_FALSE(varrayIsInCallerStorage(moving));
  EXPECT_EQ(varrayCapacity(moving), 14);
  // Shrinking below the storage's capacity brings it home.
  varrayShrinkBy(&moving, 2, sizeof(int));  // 1 + 5/2 = 3 slots
  array = static_cast<int *>(moving);
  EXPECT_TRUE(varrayIsInCallerStorage(array));
  EXPECT_EQ(varrayCapacity(array), 4);
  EXPECT_EQ(contents(array), (std::vector<int>{0}));
  // A copy owns its storage.
  int *copy = static_cast<int *>(varrayCopy(array, sizeof(int)));
  EXPECT_FALSE(varrayIsInCallerStorage(copy));
  EXPECT_EQ(varrayGetHeader(copy)->callerStorage, nullptr);
  varrayDestroy(copy);
  varrayDestroy(array);  // frees nothing
  // Destroying an array that left its storage frees the heap block.
  array = static_cast<int *>(varrayInitCallerStorage(storage, sizeof storage, sizeof(int)));
  for (int i = 0; i < 6; i++) append(&array, i);
  EXPECT_FALSE(varrayIsInCallerStorage(array));
  varrayDestroy(array);
}

TEST(VarrayTest, CallerStorageMustFitAHeader) {
  alignas(varrayHeader) unsigned char storage[64];
  EXPECT_EQ(raised([&] { varrayInitCallerStorage(storage, sizeof(varrayHeader) - 1, 4); }), &vexArgClass);
  EXPECT_EQ(raised([&] { varrayInitCallerStorage(storage + 1, 40, 4); }), &vexArgClass);
  void *array = varrayInitCallerStorage(storage, sizeof(varrayHeader), 4);
  EXPECT_EQ(varrayCapacity(array), 0);
  varrayDestroy(array);
}

}  // namespace
