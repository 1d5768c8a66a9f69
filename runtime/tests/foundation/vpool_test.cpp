// Pools: chunk growth, the order in which elements are handed out, the
// membership queries, and the pool of pool records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vpool.h"
#include "runtime/vport.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

// The element counts of the chunks a pool adds while elements are taken.
std::vector<size_t> chunkSizes(size_t elementSize, size_t chunks) {
  vpool pool;
  vpoolInit(&pool, elementSize);
  std::vector<size_t> sizes;
  size_t capacity = 0;
  size_t taken = 0;
  while (sizes.size() < chunks) {
    vpoolAlloc(&pool);
    ++taken;
    if (vpoolCapacity(&pool) != capacity) {
      sizes.push_back(vpoolCapacity(&pool) - capacity);
      capacity = vpoolCapacity(&pool);
    }
  }
  EXPECT_EQ(vpoolCountInUse(&pool), taken);
  vpoolDestroy(&pool);
  return sizes;
}

TEST(VpoolTest, ChunksGrowFromTheElementSizeAsGiven) {
  const struct {
    size_t elementSize;
    std::vector<size_t> chunks;
  } cases[] = {
      {20, {5, 6, 7, 8, 10}},
      {16, {6, 7, 8, 10, 12, 15, 18}},
      {64, {3, 4, 5, 6, 7, 8, 10}},
      {100, {2, 3, 4, 5, 6}},
      {1, {66, 82}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.elementSize);
    EXPECT_EQ(chunkSizes(c.elementSize, c.chunks.size()), c.chunks);
  }
}

TEST(VpoolTest, ElementsStepByTheRoundedSize) {
  const struct {
    size_t elementSize;
    size_t step;
  } cases[] = {{1, 8}, {8, 8}, {20, 24}, {25, 32}, {64, 64}};
  for (const auto &c : cases) {
    vpool pool;
    vpoolInit(&pool, c.elementSize);
    EXPECT_EQ(pool.roundedSize, c.step);
    char *first = static_cast<char *>(vpoolAlloc(&pool));
    char *second = static_cast<char *>(vpoolAlloc(&pool));
    EXPECT_EQ(first - second, static_cast<ptrdiff_t>(c.step));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % vportPOOL_ROUNDING, 0u);
    vpoolDestroy(&pool);
  }
}

TEST(VpoolTest, LastElementOfTheNewestChunkComesFirstAndFreedOnesAreReused) {
  vpool pool;
  vpoolInit(&pool, 20);
  std::vector<char *> first;
  for (int i = 0; i < 5; ++i) first.push_back(static_cast<char *>(vpoolAlloc(&pool)));
  // One chunk, handed out from its last element down to its first.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(first[i - 1] - first[i], 24);
  EXPECT_EQ(vpoolCapacity(&pool), 5u);

  vpoolFree(&pool, first[2]);
  vpoolFree(&pool, first[0]);
  EXPECT_EQ(vpoolAlloc(&pool), first[0]);
  EXPECT_EQ(vpoolAlloc(&pool), first[2]);
  EXPECT_EQ(vpoolCapacity(&pool), 5u);

  // The sixth element needs a chunk of 6; its last element comes first.
  char *sixth = static_cast<char *>(vpoolAlloc(&pool));
  char *seventh = static_cast<char *>(vpoolAlloc(&pool));
  EXPECT_EQ(vpoolCapacity(&pool), 11u);
  EXPECT_EQ(sixth - seventh, 24);
  EXPECT_EQ(pool.chunks->end - sixth, 24);
  EXPECT_EQ(vpoolCountInUse(&pool), 7u);
  vpoolDestroy(&pool);
  EXPECT_EQ(pool.elementSize, 0u);
  EXPECT_EQ(vpoolCapacity(&pool), 0u);
}

TEST(VpoolTest, ContainsAndIsAllocated) {
  vpool pool;
  vpoolInit(&pool, 16);
  char *kept = static_cast<char *>(vpoolAlloc(&pool));
  char *freed = static_cast<char *>(vpoolAlloc(&pool));
  vpoolFree(&pool, freed);
  int outside = 0;
  const struct {
    const char *name;
    const void *address;
    int contains;
    int allocated;
  } cases[] = {
      {"handed out", kept, 1, 1},
      {"inside a handed-out element", kept + 5, 1, 1},
      {"freed", freed, 1, 0},
      {"inside a freed element", freed + 9, 1, 0},
      {"never handed out", pool.chunks + 1, 1, 0},
      {"the chunk header", pool.chunks, 0, 0},
      {"the chunk's end", pool.chunks->end, 0, 0},
      {"a stack variable", &outside, 0, 0},
      {"null", nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vpoolContains(&pool, c.address), c.contains);
    EXPECT_EQ(vpoolIsAllocated(&pool, c.address), c.allocated);
  }
  vpoolDestroy(&pool);
}

size_t growCalls[8];
int growCallCount;

void growByThree(vpool *pool, size_t newestCount) {
  growCalls[growCallCount++] = newestCount;
  vpoolAddChunk(pool, 3);
}

TEST(VpoolTest, GrowFunctionIsGivenTheNewestChunkCount) {
  vpool pool;
  vpoolInit(&pool, 32);
  vpoolSetGrowFunction(&pool, growByThree);
  vpoolAddChunk(&pool, 2);
  for (int i = 0; i < 8; ++i) vpoolAlloc(&pool);
  ASSERT_EQ(growCallCount, 2);
  EXPECT_EQ(growCalls[0], 2u);
  EXPECT_EQ(growCalls[1], 3u);
  EXPECT_EQ(vpoolCapacity(&pool), 8u);
  vpoolDestroy(&pool);
}

TEST(VpoolTest, SizeZeroAndEmptyChunksAreRefused) {
  const struct {
    const char *name;
    void (*call)();
  } cases[] = {
      {"vpoolInit",
       [] {
         vpool pool;
         vpoolInit(&pool, 0);
       }},
      {"vpoolCreate", [] { vpoolCreate(0); }},
      {"vpoolAddChunk",
       [] {
         vpool pool;
         vpoolInit(&pool, 8);
         vpoolAddChunk(&pool, 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool raised = false;
    vexWITH_HANDLING {
      c.call();
    } vexON_EXCEPTION {
      raised = vexFindException(&vexArgRangeClass) != nullptr;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_TRUE(raised);
  }
}

TEST(VpoolTest, DestroyedPoolRecordsGoBackToThePoolOfPoolsOnce) {
  vpool *pool = vpoolCreate(24);
  EXPECT_EQ(pool->elementSize, 24u);
  vpoolAlloc(pool);
  vpoolDestroy(pool);
  // The record is handed out again.
  vpool *again = vpoolCreate(8);
  EXPECT_EQ(again, pool);
  vpoolDestroy(again);
  // A second destroy of a returned record must not put it back twice.
  vpoolDestroy(again);
  vpool *a = vpoolCreate(8);
  vpool *b = vpoolCreate(8);
  EXPECT_NE(a, b);
  vpoolDestroy(a);
  vpoolDestroy(b);

  // A pool initialised in place is reset but never joins the pool of pools.
  vpool local;
  vpoolInit(&local, 16);
  vpoolAlloc(&local);
  vpoolDestroy(&local);
  vpool *c = vpoolCreate(8);
  vpool *d = vpoolCreate(8);
  EXPECT_NE(c, &local);
  EXPECT_NE(d, &local);
  vpoolDestroy(c);
  vpoolDestroy(d);
}

TEST(VpoolTest, ARefusedCreateTakesNoPoolRecord) {
  vpool *pool = vpoolCreate(8);
  vpoolDestroy(pool);  // its record is the next one handed out
  for (size_t size : {size_t{0}, SIZE_MAX})
    EXPECT_EQ(raised([size] { vpoolCreate(size); }), &vexArgRangeClass) << size;
  vpool *again = vpoolCreate(8);
  EXPECT_EQ(again, pool);
  vpoolDestroy(again);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VPOOL_TEST_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VPOOL_TEST_POISON 1
#endif
#endif

#ifdef VPOOL_TEST_POISON
// Under the address sanitizer a free element is poisoned: a read of a record
// after its free and a second free are reported where they happen, while the
// pool's own walks of its free list stay quiet.
TEST(VpoolDeathTest, FreedElementsArePoisonedUnderTheAddressSanitizer) {
  vpool *pool = vpoolCreate(24);
  auto *first = static_cast<uint64_t *>(vpoolAlloc(pool));
  auto *second = static_cast<uint64_t *>(vpoolAlloc(pool));
  second[2] = 7;
  vpoolFree(pool, first);
  EXPECT_EQ(vpoolIsAllocated(pool, first), 0);
  EXPECT_EQ(vpoolIsAllocated(pool, second), 1);
  EXPECT_EQ(vpoolCountInUse(pool), 1u);
  EXPECT_EQ(second[2], 7u) << "a live neighbour stays readable";
  EXPECT_DEATH(vpoolFree(pool, first), "use-after-poison");
  EXPECT_DEATH((void)*static_cast<volatile uint64_t *>(first + 1), "use-after-poison");
  EXPECT_EQ(vpoolAlloc(pool), first) << "taken again, it is usable";
  first[2] = 1;
  vpoolDestroy(pool);
}
#endif
