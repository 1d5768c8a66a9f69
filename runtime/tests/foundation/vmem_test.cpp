// Heap allocation: blocks of size 0, cleared blocks, contents kept across a
// resize, and refusals of the heap raised as Memory/Alloc or Memory/Realloc.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"

namespace {

// Blocks are allocated, resized and freed both with a heap that grants the request and with one
// made to refuse it. platformTestFailNext makes the next call of the named heap function fail
// once, and the refusal must arrive as an exception whose record holds the size asked for.
// Repeating a refused request then shows that the failure left nothing behind.
TEST(VmemTest, SizeZeroGivesAUsableOneByteBlock) {
  char *plain = static_cast<char *>(vmemAlloc(0));
  char *zeroed = static_cast<char *>(vmemAllocZeroed(0));
  char *resized = static_cast<char *>(vmemRealloc(nullptr, 0));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(zeroed, nullptr);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(zeroed[0], 0);
  plain[0] = 'a';
  resized[0] = 'b';
  // A resize to 0 does not free the block; one byte remains, and its content must survive.
  resized = static_cast<char *>(vmemRealloc(resized, 0));
  EXPECT_EQ(resized[0], 'b');
  vmemFree(plain);
  vmemFree(zeroed);
  vmemFree(resized);
  vmemFree(nullptr);
}

TEST(VmemTest, ZeroedBlocksAreClearedAndResizeKeepsContents) {
  unsigned char *block = static_cast<unsigned char *>(vmemAllocZeroed(4096));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so shifted contents would
  // be noticed. Entry 40, for example, holds 280 - 256 = 24.
  for (int i = 0; i < 4096; ++i) block[i] = static_cast<unsigned char>(i * 7);
  block = static_cast<unsigned char *>(vmemRealloc(block, 1 << 20));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
  // Only as many bytes as the smaller of the two sizes are kept, so ten are compared after
  // shrinking.
  block = static_cast<unsigned char *>(vmemRealloc(block, 10));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
  vmemFree(block);
}

TEST(VmemTest, RefusedAllocationRaisesAllocWithTheRequestedSize) {
  const struct {
    const char *name;
    void *(*allocate)(size_t);
  } cases[] = {{"vmemAlloc", vmemAlloc}, {"vmemAllocZeroed", vmemAllocZeroed}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The same fault serves both functions, since each gets its memory through HeapAlloc.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    void *block = nullptr;
    bool raised = false;
    vexWITH_HANDLING {
      block = c.allocate(1234);
    } vexON_EXCEPTION {
      vexException *exception = vexFindException(&vexMemoryAllocClass);
      ASSERT_NE(exception, nullptr);
      raised = true;
      EXPECT_EQ(reinterpret_cast<vexMemoryAllocException *>(exception)->requestedSize, 1234u);
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_TRUE(raised);
    // The raise came before the assignment, so the variable keeps its initial null.
    EXPECT_EQ(block, nullptr);
    // The fault is spent: the next request succeeds.
    block = c.allocate(1234);
    EXPECT_NE(block, nullptr);
    vmemFree(block);
  }
}

TEST(VmemTest, RefusedReallocRaisesAndLeavesTheOldBlockToTheCaller) {
  char *block = static_cast<char *>(vmemAlloc(16));
  // Fifteen characters and the terminating null fill the block exactly.
  std::memcpy(block, "fifteen chars..", 16);
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  bool raised = false;
  vexWITH_HANDLING {
    block = static_cast<char *>(vmemRealloc(block, 1 << 16));
  } vexON_EXCEPTION {
    vexException *exception = vexFindException(&vexMemoryReallocClass);
    ASSERT_NE(exception, nullptr);
    raised = true;
    auto *realloc = reinterpret_cast<vexMemoryReallocException *>(exception);
    EXPECT_EQ(realloc->block, block);
    EXPECT_EQ(realloc->requestedSize, size_t{1} << 16);
    EXPECT_EQ(vexFindException(&vexMemoryAllocClass), nullptr);
    vexDISCARD();
  } vexEND_HANDLING;
  // The raise skipped the assignment, so `block` still names the old block. The caller keeps
  // ownership: the contents are intact, and the block can be resized again and must be freed.
  ASSERT_TRUE(raised);
  EXPECT_STREQ(block, "fifteen chars..");
  block = static_cast<char *>(vmemRealloc(block, 1 << 16));
  EXPECT_STREQ(block, "fifteen chars..");
  vmemFree(block);
}

TEST(VmemTest, ReallocOfNoBlockThatIsRefusedRaisesRealloc) {
  // With no old block there is nothing to resize, so the request goes to HeapAlloc and the fault
  // is set there. The exception is Memory/Realloc all the same, with a null block in its record.
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  bool raised = false;
  vexWITH_HANDLING {
    vmemRealloc(nullptr, 40);
  } vexON_EXCEPTION {
    auto *realloc = reinterpret_cast<vexMemoryReallocException *>(vexFindException(&vexMemoryReallocClass));
    ASSERT_NE(realloc, nullptr);
    raised = true;
    EXPECT_EQ(realloc->block, nullptr);
    EXPECT_EQ(realloc->requestedSize, 40u);
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(raised);
}

}  // namespace
