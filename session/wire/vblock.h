// Byte blocks: the growable byte buffers in which session messages are
// built and parsed.
//
// The contents of a block lie between two offsets into its buffer, `start`
// and `end`: writers append at the end, readers consume from the front by
// advancing the start, and a header is prepended into room left in front
// of the contents, so a message body is never copied to make room for it.
//
// A block owns its buffer or borrows one from its caller (a small array in
// the caller's frame, lent with vblockAdopt). The first growth of a
// borrowed buffer moves the contents, at the same offsets, into a new owned
// buffer; the borrowed one is never written to again by the block nor
// freed by it.
//
// Growth: a block whose growth is a factor (flag vblockGROWTH_FACTOR) grows
// to needed + growth * capacity - capacity bytes, one whose growth is an
// increment to needed + growth bytes, where needed is the end after the
// operation (products truncated toward zero). A cleared block (all fields
// zero) has no buffer, grows by an increment of 0 and so gets exactly what
// it needs. Sizes are unsigned 32-bit: an operation whose contents would
// not fit 32 bits raises Arg/Range; a failed allocation raises Memory. On
// every failure the block is left as it was.
//
// Offsets beyond the buffer are never created: an empty block moved past
// its capacity by vblockSetOffset grows to hold the new offset.
#pragma once

#include <cstdint>

typedef struct vblock {
  unsigned char *data;  // the buffer, or null
  uint32_t start;       // offset of the first byte of the contents
  uint32_t end;         // offset just past the last byte of the contents
  uint32_t capacity;    // size of the buffer
  uint32_t flags;       // the two bits below; the others belong to the record embedding the block
  float growth;         // a factor of the capacity, or a number of bytes added
} vblock;

enum : uint32_t {
  vblockOWNS_BUFFER = 0x10000000,    // the block frees its buffer
  vblockGROWTH_FACTOR = 0x20000000,  // `growth` multiplies the capacity
};

// The number of bytes between start and end.
inline uint32_t vblockGetSize(const vblock *block) { return block->end - block->start; }
// The first byte of the contents.
inline unsigned char *vblockGetStart(const vblock *block) { return block->data + block->start; }

// Frees an owned buffer; data, start, end and capacity become 0, flags and
// growth stay.
void vblockReset(vblock *block);
// Frees the buffer when owned; the fields are left as they are.
void vblockDestroy(vblock *block);
// Frees an owned old buffer and lends the block `buffer` of `capacity`
// bytes, which the block does not own; start and end stay. Contents that
// would end past the new capacity raise Arg/Range (nothing changes).
void vblockAdopt(vblock *block, void *buffer, uint32_t capacity);
// Moves the contents so that they begin at `offset` (before or after the
// current start), growing the buffer when they would reach its end.
void vblockSetOffset(vblock *block, uint32_t offset);
// Sets the capacity; a capacity below start + end raises Arg/Range "Cannot
// shrink block\n" (a bound callers rely on, stricter than the contents
// need). A borrowed buffer is replaced by an owned one.
void vblockResize(vblock *block, uint32_t capacity);
// Room for `count` new bytes at the end, which the caller fills.
void *_vblockExtendGrowing(vblock *block, uint32_t count);
inline void *vblockExtend(vblock *block, uint32_t count) {
  if (count > block->capacity - block->end) return _vblockExtendGrowing(block, count);
  void *room = block->data + block->end;
  block->end += count;
  return room;
}
// Room for `count` new bytes directly in front of the contents, which the
// caller fills: made by moving the contents to the back of the buffer or
// into a new one when the room in front is short.
void *vblockPrepend(vblock *block, uint32_t count);
// Lends the block `buffer`, which holds `count` bytes of contents (start
// 0, end and capacity `count`); an owned old buffer is freed and the block
// does not own the new one.
void vblockLend(vblock *block, void *buffer, uint32_t count);
// Consumes `count` bytes from the front of the contents and answers where
// they lie (valid while the buffer is); Arg/Range when fewer are there.
[[noreturn]] void _vblockConsumedPastTheEnd(void);
inline unsigned char *vblockConsume(vblock *block, uint32_t count) {
  if (count > block->end - block->start) _vblockConsumedPastTheEnd();
  unsigned char *at = block->data + block->start;
  block->start += count;
  return at;
}
// Consumes all of the contents.
inline void vblockConsumeAll(vblock *block) { block->start = block->end; }
// Moves the end of the contents to `end`, between the start and the
// capacity (Arg/Range otherwise): a reader holds the block to a part of its
// contents while it reads that part, and gives it its old end after.
void vblockSetEnd(vblock *block, uint32_t end);
// Takes the buffer and the contents out of the block and answers them as a
// block; the block is left with neither (start, end and capacity 0, not
// owning), its growth and its other flags kept.
vblock vblockTake(vblock *block);
// Appends a copy of `count` bytes. With `adopt` set, `bytes` came from
// vmemAlloc and the block takes them over: an empty block makes them its
// owned buffer without a copy; otherwise they are copied and freed.
void vblockAppend(vblock *block, const void *bytes, uint32_t count, int adopt);
