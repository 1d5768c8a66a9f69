// Pools of fixed-size records: chunks of elements from the heap, a free
// list threaded through the free elements, and growth by a quarter.
#include "runtime/vpool.h"

#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vport.h"

#if defined(__SANITIZE_ADDRESS__)
#define VPOOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VPOOL_POISON 1
#endif
#endif
#ifdef VPOOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Pool records handed out by vpoolCreate come from this pool.
vpool poolOfPools;
bool poolOfPoolsStarted = false;

vpool *poolRecords() {
  if (!poolOfPoolsStarted) {
    vpoolInit(&poolOfPools, sizeof(vpool));
    poolOfPoolsStarted = true;
  }
  return &poolOfPools;
}

struct FreeElement {
  FreeElement *next;
};

// Under the address sanitizer a free element is poisoned whole, so a read or
// write of a record after its free, or a second free of it, is reported where
// it happens; the free list's links are reached through these two.
FreeElement *nextOf(const FreeElement *element) {
#ifdef VPOOL_POISON
  ASAN_UNPOISON_MEMORY_REGION(element, sizeof(FreeElement));
  FreeElement *next = element->next;
  ASAN_POISON_MEMORY_REGION(element, sizeof(FreeElement));
  return next;
#else
  return element->next;
#endif
}

void linkFree(const vpool *pool, FreeElement *element, FreeElement *next) {
#ifdef VPOOL_POISON
  // A poisoned element is free already: touching it reports the second free.
  *reinterpret_cast<volatile char *>(element) = 0;
  element->next = next;
  ASAN_POISON_MEMORY_REGION(element, pool->roundedSize);
#else
  (void)pool;
  element->next = next;
#endif
}

char *firstElement(vpoolChunk *chunk) { return reinterpret_cast<char *>(chunk + 1); }

size_t chunkCount(const vpool *pool, vpoolChunk *chunk) {
  return static_cast<size_t>(chunk->end - firstElement(chunk)) / pool->roundedSize;
}

// The chunk whose element area holds the address, or null.
bool holds(vpoolChunk *chunk, uintptr_t at) {
  return at >= reinterpret_cast<uintptr_t>(firstElement(chunk)) && at < reinterpret_cast<uintptr_t>(chunk->end);
}

vpoolChunk *chunkHolding(const vpool *pool, const void *address) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (pool->lastFound && holds(pool->lastFound, at)) return pool->lastFound;
  for (vpoolChunk *chunk = pool->chunks; chunk; chunk = chunk->next) {
    if (holds(chunk, at)) return pool->lastFound = chunk;
  }
  return nullptr;
}

bool onFreeList(const vpool *pool, const void *element) {
  for (FreeElement *free = static_cast<FreeElement *>(pool->freeList); free; free = nextOf(free))
    if (free == element) return true;
  return false;
}

[[noreturn]] void raiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void checkElementSize(size_t elementSize, const char *procedure) {
  if (elementSize == 0) raiseRange("element size 0", procedure);
  if (elementSize > SIZE_MAX / 2) raiseRange("element size too large", procedure);
}

}  // namespace

vpool *vpoolCreate(size_t elementSize) {
  // Checked before a record is taken, so a refused size loses none.
  checkElementSize(elementSize, "vpoolCreate");
  vpool *pool = static_cast<vpool *>(vpoolAlloc(poolRecords()));
  vpoolInit(pool, elementSize);
  return pool;
}

void vpoolInit(vpool *pool, size_t elementSize) {
  checkElementSize(elementSize, "vpoolInit");
  pool->elementSize = elementSize;
  pool->roundedSize = vportRoundUp(elementSize, vportPOOL_ROUNDING);
  pool->grow = vpoolGrowDefault;
  pool->chunks = nullptr;
  pool->freeList = nullptr;
  pool->lastFound = nullptr;
}

void *vpoolAlloc(vpool *pool) {
  if (!pool->freeList) {
    pool->grow(pool, pool->chunks ? chunkCount(pool, pool->chunks) : 0);
    if (!pool->freeList)
      _vexGenerate(&vexArgClass, vexSetMessage, "the grow function added no elements", vexSetProcedureName,
                   "vpoolAlloc", vexEND);
  }
  FreeElement *element = static_cast<FreeElement *>(pool->freeList);
  pool->freeList = nextOf(element);
#ifdef VPOOL_POISON
  ASAN_UNPOISON_MEMORY_REGION(element, pool->roundedSize);
#endif
  return element;
}

void vpoolFree(vpool *pool, void *element) {
  if (!element) return;
  FreeElement *free = static_cast<FreeElement *>(element);
  linkFree(pool, free, static_cast<FreeElement *>(pool->freeList));
  pool->freeList = free;
}

void vpoolAddChunk(vpool *pool, size_t count) {
  if (count == 0) raiseRange("chunk of 0 elements", "vpoolAddChunk");
  if (count > (SIZE_MAX - sizeof(vpoolChunk)) / pool->roundedSize)
    raiseRange("chunk too large", "vpoolAddChunk");
  vpoolChunk *chunk = static_cast<vpoolChunk *>(vmemAlloc(sizeof(vpoolChunk) + count * pool->roundedSize));
  char *element = firstElement(chunk);
  chunk->end = element + count * pool->roundedSize;
  chunk->next = pool->chunks;
  pool->chunks = chunk;
  // First to last, so the last element is handed out first.
  for (; element < chunk->end; element += pool->roundedSize) vpoolFree(pool, element);
}

void vpoolSetGrowFunction(vpool *pool, vpoolGrowFunc grow) { pool->grow = grow ? grow : vpoolGrowDefault; }

void vpoolDestroy(vpool *pool) {
  vpool *records = poolRecords();
  bool isRecord = pool != records && vpoolContains(records, pool);
  // A record already returned is on the free list and holds a link: leave it.
  if (isRecord && !vpoolIsAllocated(records, pool)) return;
  vpoolChunk *chunk = pool->chunks;
  while (chunk) {
    vpoolChunk *next = chunk->next;
    vmemFree(chunk);
    chunk = next;
  }
  pool->chunks = nullptr;
  pool->freeList = nullptr;
  pool->lastFound = nullptr;
  pool->elementSize = 0;
  if (isRecord) vpoolFree(records, pool);
}

size_t vpoolCapacity(const vpool *pool) {
  size_t capacity = 0;
  for (vpoolChunk *chunk = pool->chunks; chunk; chunk = chunk->next) capacity += chunkCount(pool, chunk);
  return capacity;
}

size_t vpoolCountInUse(const vpool *pool) {
  size_t free = 0;
  for (FreeElement *element = static_cast<FreeElement *>(pool->freeList); element; element = nextOf(element)) ++free;
  return vpoolCapacity(pool) - free;
}

int vpoolContains(const vpool *pool, const void *address) { return chunkHolding(pool, address) ? 1 : 0; }

int vpoolIsAllocated(const vpool *pool, const void *address) {
  vpoolChunk *chunk = chunkHolding(pool, address);
  if (!chunk) return 0;
  // An address inside an element stands for that element.
  uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(firstElement(chunk));
  const char *element = firstElement(chunk) + offset / pool->roundedSize * pool->roundedSize;
  return onFreeList(pool, element) ? 0 : 1;
}

void vpoolGrowDefault(vpool *pool, size_t newestCount) {
  if (pool->elementSize == 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "the pool has been destroyed", vexSetProcedureName, "vpoolAlloc",
                 vexEND);
  size_t count;
  if (newestCount == 0) {
    count = 64 / pool->elementSize + 2;
  } else {
    size_t quarter = newestCount / 4;
    count = newestCount + (quarter ? quarter : 1);
  }
  vpoolAddChunk(pool, count);
}
