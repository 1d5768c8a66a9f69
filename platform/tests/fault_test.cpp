// Injected failures: skip, count, disarm, reset.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/testing.h"

namespace {

// Runs `calls` HeapAlloc calls and answers which of them failed, as a string
// of '.' (passed) and 'x' (failed).
std::string heapPattern(int calls) {
  std::string pattern;
  for (int i = 0; i < calls; ++i) {
    void *block = HeapAlloc(GetProcessHeap(), 0, 16);
    pattern += block ? '.' : 'x';
    // After a failed allocation this passes null.
    HeapFree(GetProcessHeap(), 0, block);
  }
  return pattern;
}

TEST(Fault, SkipThenCountThenPassAgain) {
  // Two failures after three passes: calls 1 to 3 pass, 4 and 5 fail, 6 and 7 pass.
  platformTestFailNext("HeapAlloc", 2, ERROR_OUTOFMEMORY, 3);
  EXPECT_EQ(heapPattern(7), "...xx..");
}

TEST(Fault, FailureSetsTheGivenError) {
  platformTestFailNext("HeapAlloc", 1, 1234);
  // Cleared first, so 1234 can only come from the failing call.
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Fault, OnlyTheNamedCallFailsAndZeroDisarms) {
  // Faults are kept by call name, so this one does not touch the HeapAlloc calls below.
  platformTestFailNext("HeapReAlloc", 1, ERROR_OUTOFMEMORY);
  EXPECT_EQ(heapPattern(2), "..");
  platformTestFailNext("HeapAlloc", 5, ERROR_OUTOFMEMORY);
  // A count of 0 replaces the five failures armed just above.
  platformTestFailNext("HeapAlloc", 0, 0);
  EXPECT_EQ(heapPattern(2), "..");
}

TEST(Fault, ResetAndClearDisarmEverything) {
  platformTestFailNext("HeapAlloc", 5, ERROR_OUTOFMEMORY);
  platformTestClearFaults();
  EXPECT_EQ(heapPattern(1), ".");
  // Armed again because the clear above already removed the first fault; otherwise the reset would
  // have nothing to disarm.
  platformTestFailNext("HeapAlloc", 5, ERROR_OUTOFMEMORY);
  platformTestReset(0);
  EXPECT_EQ(heapPattern(1), ".");
  EXPECT_FALSE(platformFaultHit("HeapAlloc"));
}

}  // namespace
