// Byte blocks: growth, prepending, moving the contents, lending buffers.
#include "session/wire/vblock.h"

#include <cstdint>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"

namespace {

[[noreturn]] void raiseRange(const char *message) { _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexEND); }

bool owns(const vblock *block) { return (block->flags & vblockOWNS_BUFFER) != 0; }

// A size computed wide, refused when it does not fit the block's 32 bits.
uint32_t fitting(uint64_t size) {
  if (size > UINT32_MAX) raiseRange("Block too large");
  return static_cast<uint32_t>(size);
}

// The capacity a block grows to from `base`, the capacity the growth is
// added to: the growth times the old capacity less the old capacity for a
// factor, the growth for an increment. A negative or NaN growth adds
// nothing; the result is never below `least`, and never past the 32 bits
// a block can hold (`least` past them raises).
uint32_t grownFrom(const vblock *block, uint64_t base, uint64_t least) {
  fitting(least);
  double growth = block->growth > 0 ? static_cast<double>(block->growth) : 0.0;
  double grown = static_cast<double>(base);
  if (block->flags & vblockGROWTH_FACTOR)
    grown += growth * block->capacity - block->capacity;
  else
    grown += growth;
  if (!(grown > static_cast<double>(least))) return static_cast<uint32_t>(least);
  if (grown >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(grown);  // truncated toward zero
}

// The capacity a block grows to when its contents must reach `needed`.
uint32_t grownCapacity(const vblock *block, uint64_t needed) { return grownFrom(block, needed, needed); }

// Gives the block a buffer of `capacity` bytes holding its contents at the
// same offsets: an owned buffer is reallocated, a borrowed one replaced.
void setCapacity(vblock *block, uint32_t capacity) {
  if (owns(block)) {
    block->data = static_cast<unsigned char *>(vmemRealloc(block->data, capacity));
  } else {
    auto *fresh = static_cast<unsigned char *>(vmemAlloc(capacity));
    if (block->end > block->start) std::memcpy(fresh + block->start, block->data + block->start, block->end - block->start);
    block->data = fresh;
    block->flags |= vblockOWNS_BUFFER;
  }
  block->capacity = capacity;
}

// Room for the contents to end at `needed`.
void ensureEnd(vblock *block, uint64_t needed) {
  if (needed > block->capacity) setCapacity(block, grownCapacity(block, needed));
}

void freeOwned(vblock *block) {
  if (owns(block) && block->data) vmemFree(block->data);
}

void freeBytes(void *bytes) { vmemFree(bytes); }

}  // namespace

void vblockReset(vblock *block) {
  freeOwned(block);
  block->data = nullptr;
  block->start = block->end = block->capacity = 0;
}

void vblockDestroy(vblock *block) { freeOwned(block); }

void vblockAdopt(vblock *block, void *buffer, uint32_t capacity) {
  if (block->end > capacity || block->start > block->end) raiseRange("Block contents do not fit the buffer");
  freeOwned(block);
  block->data = static_cast<unsigned char *>(buffer);
  block->capacity = capacity;
  block->flags &= ~vblockOWNS_BUFFER;
}

void vblockSetOffset(vblock *block, uint32_t offset) {
  int64_t delta = static_cast<int64_t>(offset) - block->start;
  if (delta == 0) return;
  uint32_t size = vblockGetSize(block);
  uint64_t newEnd = static_cast<uint64_t>(offset) + size;
  if (size == 0) {
    // Only the offsets move, but never past the buffer: a later prepend
    // writes in front of the start.
    if (offset > block->capacity) setCapacity(block, fitting(offset));
    block->start = block->end = offset;
    return;
  }
  // Grown to capacity + delta, which always holds the moved contents.
  if (delta > 0 && newEnd >= block->capacity) setCapacity(block, fitting(block->capacity + static_cast<uint64_t>(delta)));
  std::memmove(block->data + offset, block->data + block->start, size);
  block->start = offset;
  block->end = static_cast<uint32_t>(newEnd);
}

void vblockResize(vblock *block, uint32_t capacity) {
  if (capacity < static_cast<uint64_t>(block->start) + block->end) raiseRange("Cannot shrink block\n");
  setCapacity(block, capacity);
}

// vblockExtend when the buffer must grow.
void *_vblockExtendGrowing(vblock *block, uint32_t count) {
  ensureEnd(block, static_cast<uint64_t>(block->end) + count);
  void *room = block->data + block->end;
  block->end += count;
  return room;
}

void *vblockPrepend(vblock *block, uint32_t count) {
  uint32_t size = vblockGetSize(block);
  if (block->start < count) {
    if (block->capacity - block->end >= count) {
      // To the very back of the buffer.
      uint32_t shift = block->capacity - block->end;
      if (size) std::memmove(block->data + block->start + shift, block->data + block->start, size);
      block->start += shift;
      block->end += shift;
    } else {
      // Room for the header beside the old capacity, grown as an extension
      // grows; a growth factor below 1 still leaves room for the contents.
      uint64_t base = static_cast<uint64_t>(count) - block->start + block->capacity;
      uint32_t capacity = grownFrom(block, base, static_cast<uint64_t>(count) + size);
      auto *fresh = static_cast<unsigned char *>(vmemAlloc(capacity));
      if (size) std::memcpy(fresh + count, block->data + block->start, size);
      freeOwned(block);
      block->data = fresh;
      block->capacity = capacity;
      block->flags |= vblockOWNS_BUFFER;
      block->start = count;
      block->end = count + size;
    }
  }
  block->start -= count;
  return block->data + block->start;
}

void vblockAppend(vblock *block, const void *bytes, uint32_t count, int adopt) {
  vguard<void, freeBytes> adopted(adopt ? const_cast<void *>(bytes) : nullptr);
  if (adopt && block->start == block->end) {
    freeOwned(block);
    block->data = static_cast<unsigned char *>(adopted.release());
    block->start = 0;
    block->end = block->capacity = count;
    block->flags |= vblockOWNS_BUFFER;
    return;
  }
  if (count == 0) return;
  std::memcpy(vblockExtend(block, count), bytes, count);
}

void vblockLend(vblock *block, void *buffer, uint32_t count) {
  freeOwned(block);
  block->data = static_cast<unsigned char *>(buffer);
  block->start = 0;
  block->end = block->capacity = count;
  block->flags &= ~vblockOWNS_BUFFER;
}

void _vblockConsumedPastTheEnd(void) { raiseRange("Consumed past the block's contents"); }

void vblockSetEnd(vblock *block, uint32_t end) {
  if (end < block->start || end > block->capacity) raiseRange("Block end outside the buffer");
  block->end = end;
}

vblock vblockTake(vblock *block) {
  vblock taken = *block;
  block->data = nullptr;
  block->start = block->end = block->capacity = 0;
  block->flags &= ~vblockOWNS_BUFFER;
  return taken;
}
