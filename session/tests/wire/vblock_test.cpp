// Byte blocks: growth, lent buffers, prepending, moving the contents,
// resizing and adopting appended bytes.
#include "session/wire/vblock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vmem.h"

namespace {

std::string contents(const vblock &block) {
  return std::string(reinterpret_cast<const char *>(block.data) + block.start, block.end - block.start);
}

void put(vblock *block, const char *text) {
  size_t n = std::strlen(text);
  std::memcpy(vblockExtend(block, static_cast<uint32_t>(n)), text, n);
}

// A block holding `text` at `start` in an owned buffer of `capacity`.
vblock holding(const char *text, uint32_t start, uint32_t capacity) {
  vblock block{};
  vblockResize(&block, capacity);
  vblockSetOffset(&block, start);
  put(&block, text);
  return block;
}

TEST(BlockTest, ClearedBlockGetsExactlyWhatItNeeds) {
  vblock block{};
  std::memcpy(vblockExtend(&block, 5), "hello", 5);
  EXPECT_EQ(block.capacity, 5u);
  EXPECT_EQ(contents(block), "hello");
  EXPECT_TRUE(block.flags & vblockOWNS_BUFFER);
  vblockReset(&block);
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(block.capacity, 0u);
}

// Growth by a factor: needed + growth * capacity - capacity.
TEST(BlockTest, GrowthFactorDoublesTheRoom) {
  vblock block{};
  block.flags = vblockGROWTH_FACTOR;
  block.growth = 2.0f;
  vblockResize(&block, 16);
  put(&block, "0123456789abcdef");
  put(&block, "x");
  EXPECT_EQ(block.capacity, 17u + 16u);
  EXPECT_EQ(contents(block), "0123456789abcdefx");
  block.flags &= ~vblockGROWTH_FACTOR;  // an increment of 3 bytes
  block.growth = 3.0f;
  vblockExtend(&block, block.capacity - block.end + 1);
  EXPECT_EQ(block.capacity, block.end + 3);
  vblockDestroy(&block);
}

// Growing past a lent array moves the contents into an owned buffer; the
// array is neither written past nor freed (AddressSanitizer would see).
TEST(BlockTest, LentArrayIsLeftWhenTheBlockOutgrowsIt) {
  unsigned char lent[64];
  std::memset(lent, '.', sizeof lent);
  vblock block{};
  vblockAdopt(&block, lent, sizeof lent);
  vblockSetOffset(&block, 10);
  put(&block, "head");
  EXPECT_EQ(block.data, lent);
  EXPECT_FALSE(block.flags & vblockOWNS_BUFFER);
  std::string more(60, 'm');
  put(&block, more.c_str());
  EXPECT_NE(block.data, lent);
  EXPECT_TRUE(block.flags & vblockOWNS_BUFFER);
  EXPECT_EQ(block.start, 10u);
  EXPECT_EQ(contents(block), "head" + more);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(lent) + 10, 4), "head");
  vblockReset(&block);
}

// Adopting a buffer frees an owned one and leaves the new one unowned.
TEST(BlockTest, AdoptFreesTheOwnedBufferAndOwnsNothing) {
  vblock block{};
  put(&block, "owned");
  vblockSetOffset(&block, 0);
  block.end = block.start;  // emptied by a reader
  unsigned char lent[16];
  vblockAdopt(&block, lent, sizeof lent);
  EXPECT_EQ(block.data, lent);
  EXPECT_FALSE(block.flags & vblockOWNS_BUFFER);
  vblockReset(&block);  // must not free the array

  vblock full = holding("0123456789", 0, 10);
  auto [cls, message] = raisedWithMessage([&] { vblockAdopt(&full, lent, 4); });
  EXPECT_EQ(cls, &vexArgRangeClass);
  EXPECT_EQ(contents(full), "0123456789");
  vblockDestroy(&full);
}

// Start 9 and 20 bytes: 9 bytes go in front without moving anything; one
// more moves the contents to the back when there is room behind them, else
// into a new buffer, and the room is right in front of them.
TEST(BlockTest, PrependUsesTheRoomInFrontThenMovesTheContents) {
  const char *body = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    uint32_t capacity;
    bool moved;  // to the back of the same buffer
  } cases[] = {{40, true}, {29, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capacity);
    vblock block = holding(body, 9, c.capacity);
    unsigned char *data = block.data;
    std::memcpy(vblockPrepend(&block, 9), "123456789", 9);
    EXPECT_EQ(block.start, 0u);
    EXPECT_EQ(block.data, data);
    auto *room = static_cast<unsigned char *>(vblockPrepend(&block, 1));
    *room = '0';
    EXPECT_EQ(room + 1, block.data + block.start + 1);
    EXPECT_EQ(contents(block), std::string("0123456789") + body);
    EXPECT_EQ(block.data == data, c.moved);
    if (c.moved) {
      EXPECT_EQ(block.end, c.capacity);
    }
    vblockDestroy(&block);
  }
}

// A prepend that needs a new buffer grows it as an extension would: a
// negative or NaN growth factor adds nothing beyond room for the header
// and the contents.
TEST(BlockTest, PrependGrowsByAnyGrowthFactor) {
  struct Case {
    const char *name;
    float growth;
    uint32_t capacity;  // after prepending 3 bytes to 16 at start 0 in 16
  } cases[] = {
      {"doubling", 2.0f, 3 + 32},
      {"a half", 0.5f, 3 + 16},
      {"negative", -2.0f, 3 + 16},
      {"not a number", std::nanf(""), 3 + 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vblock block = holding("0123456789abcdef", 0, 16);
    block.flags |= vblockGROWTH_FACTOR;
    block.growth = c.growth;
    std::memcpy(vblockPrepend(&block, 3), "xyz", 3);
    EXPECT_EQ(contents(block), "xyz0123456789abcdef");
    EXPECT_EQ(block.capacity, c.capacity);
    vblockDestroy(&block);
  }
}

// A cleared block given room in front, and a prepend into a lent buffer
// without room: both end with the header right before the body.
TEST(BlockTest, PrependIntoHeadRoomAndIntoALentBuffer) {
  vblock block{};
  vblockSetOffset(&block, 73);  // an empty block moved past its buffer grows to hold the offset
  EXPECT_GE(block.capacity, 73u);
  put(&block, "body");
  std::memcpy(vblockPrepend(&block, 4), "head", 4);
  EXPECT_EQ(contents(block), "headbody");
  EXPECT_EQ(block.start, 69u);
  vblockDestroy(&block);

  unsigned char lent[8];
  vblock small{};
  vblockAdopt(&small, lent, sizeof lent);
  put(&small, "12345678");
  std::memcpy(vblockPrepend(&small, 3), "abc", 3);
  EXPECT_EQ(contents(small), "abc12345678");
  EXPECT_NE(small.data, lent);
  vblockDestroy(&small);
}

// Moving the contents forward grows the buffer when they would reach its
// end, also when the contents do not start at 0 (where a resize bound of
// start + end would refuse it); moving them back is a signed move.
TEST(BlockTest, SetOffsetMovesTheContentsBothWays) {
  struct Case {
    uint32_t start, capacity, offset;
  } cases[] = {{0, 10, 73}, {5, 15, 6}, {5, 15, 9}, {9, 40, 2}, {9, 40, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " -> " << c.offset);
    vblock block = holding("0123456789", c.start, c.capacity);
    vblockSetOffset(&block, c.offset);
    EXPECT_EQ(block.start, c.offset);
    EXPECT_EQ(block.end, c.offset + 10);
    EXPECT_LE(block.end, block.capacity);
    EXPECT_EQ(contents(block), "0123456789");
    vblockDestroy(&block);
  }
}

TEST(BlockTest, ResizeKeepsItsBoundAndTheContents) {
  vblock block = holding("0123456789", 5, 20);
  auto [cls, message] = raisedWithMessage([&] { vblockResize(&block, 19); });  // below start + end = 20
  EXPECT_EQ(cls, &vexArgRangeClass);
  EXPECT_EQ(message, "Cannot shrink block\n");
  EXPECT_EQ(block.capacity, 20u);
  vblockResize(&block, 64);
  EXPECT_EQ(block.capacity, 64u);
  EXPECT_EQ(contents(block), "0123456789");
  vblockDestroy(&block);

  unsigned char lent[32];
  vblock borrowed{};
  vblockAdopt(&borrowed, lent, sizeof lent);
  vblockSetOffset(&borrowed, 3);
  put(&borrowed, "abc");
  vblockResize(&borrowed, 48);
  EXPECT_NE(borrowed.data, lent);
  EXPECT_TRUE(borrowed.flags & vblockOWNS_BUFFER);
  EXPECT_EQ(borrowed.start, 3u);
  EXPECT_EQ(contents(borrowed), "abc");
  vblockDestroy(&borrowed);
}

// Adopting bytes into an empty block takes them without a copy; into a
// non-empty one copies and frees them (LeakSanitizer checks the free).
TEST(BlockTest, AppendAdoptsIntoAnEmptyBlockElseCopies) {
  vblock block{};
  auto *given = static_cast<char *>(vmemAlloc(6));
  std::memcpy(given, "adopt!", 6);
  vblockAppend(&block, given, 6, 1);
  EXPECT_EQ(block.data, reinterpret_cast<unsigned char *>(given));
  EXPECT_EQ(block.capacity, 6u);
  EXPECT_TRUE(block.flags & vblockOWNS_BUFFER);

  auto *more = static_cast<char *>(vmemAlloc(4));
  std::memcpy(more, "more", 4);
  vblockAppend(&block, more, 4, 1);
  EXPECT_EQ(contents(block), "adopt!more");
  vblockAppend(&block, "+copy", 5, 0);
  EXPECT_EQ(contents(block), "adopt!more+copy");
  vblockDestroy(&block);
}

// A reader's operations: a lent buffer read through, consumed a piece at a
// time and past its end refused; its end held short and given back; its
// buffer taken out, which leaves the block without one.
TEST(BlockTest, ReadersConsumeHoldAndTakeTheContents) {
  char text[] = "0123456789";
  vblock block{};
  block.flags = vblockGROWTH_FACTOR;
  vblockLend(&block, text, 10);
  EXPECT_EQ(block.capacity, 10u);
  EXPECT_FALSE(block.flags & vblockOWNS_BUFFER);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(vblockConsume(&block, 3)), 3), "012");
  vblockSetEnd(&block, 6);
  EXPECT_EQ(contents(block), "345");
  auto [cls, message] = raisedWithMessage([&] { vblockConsume(&block, 4); });
  EXPECT_EQ(cls, &vexArgRangeClass);
  EXPECT_EQ(contents(block), "345") << "a refused consumption takes nothing";
  EXPECT_EQ(raisedWithMessage([&] { vblockSetEnd(&block, 2); }).first, &vexArgRangeClass) << "before the start";
  EXPECT_EQ(raisedWithMessage([&] { vblockSetEnd(&block, 11); }).first, &vexArgRangeClass) << "past the buffer";
  vblockSetEnd(&block, 10);
  vblockConsumeAll(&block);
  EXPECT_EQ(vblockGetSize(&block), 0u);

  vblock owned = holding("abc", 2, 8);
  owned.flags |= vblockGROWTH_FACTOR;
  vblock taken = vblockTake(&owned);
  EXPECT_EQ(contents(taken), "abc");
  EXPECT_TRUE(taken.flags & vblockOWNS_BUFFER);
  EXPECT_EQ(owned.data, nullptr);
  EXPECT_EQ(owned.start + owned.end + owned.capacity, 0u);
  EXPECT_EQ(owned.flags, vblockGROWTH_FACTOR) << "the growth is kept, the ownership went";
  vblockDestroy(&owned);  // frees nothing: LeakSanitizer sees the taken buffer freed once
  vblockDestroy(&taken);
}

}  // namespace
