// Pools of fixed-size records, grown in chunks and never shrunk until the
// pool is destroyed.
#pragma once

#include <cstddef>

typedef struct vpool vpool;
// Must add at least one chunk; `newestCount` is the element count of the
// newest chunk, 0 when there is none.
typedef void (*vpoolGrowFunc)(vpool *pool, size_t newestCount);

typedef struct vpoolChunk {
  struct vpoolChunk *next;
  char *end;  // end of this chunk's elements
  // the elements follow, each `roundedSize` bytes
} vpoolChunk;

struct vpool {
  size_t elementSize;  // as asked for; 0 after a reset
  size_t roundedSize;  // a multiple of vportPOOL_ROUNDING: the step between elements
  vpoolGrowFunc grow;
  vpoolChunk *chunks;  // newest first
  void *freeList;      // the first word of a free element links to the next
  // The chunk that held the address last asked about, asked first next
  // time: freeing a run of neighbours finds their chunk at once.
  mutable vpoolChunk *lastFound;
};

vpool *vpoolCreate(size_t elementSize);
// Element size 0 raises Arg/Range.
void vpoolInit(vpool *pool, size_t elementSize);
void *vpoolAlloc(vpool *pool);
void vpoolFree(vpool *pool, void *element);
// A count of 0 raises Arg/Range.
void vpoolAddChunk(vpool *pool, size_t count);
void vpoolSetGrowFunction(vpool *pool, vpoolGrowFunc grow);
// Frees the chunks and resets the pool; a record from vpoolCreate goes back
// to the pool of pool records (a second destroy of it does nothing).
void vpoolDestroy(vpool *pool);
size_t vpoolCountInUse(const vpool *pool);
size_t vpoolCapacity(const vpool *pool);
int vpoolContains(const vpool *pool, const void *address);
int vpoolIsAllocated(const vpool *pool, const void *address);
// The default grow function.
void vpoolGrowDefault(vpool *pool, size_t newestCount);
