// The sanitizer build registers only a program's own globals and strings
// with AddressSanitizer, leaving out the records of the undefined-behaviour
// checks (cmake/sanitize_globals.c): a read past a global array or past a
// string is still reported, and so is undefined behaviour, whose check reads
// its records.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace {

int sevenNumbers[7];

// Through a pointer, so that only AddressSanitizer knows the array's end.
template <class T>
int readAt(const T *values, int index) {
  return values[index];
}

int add(int a, int b) { return a + b; }

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(SanitizedGlobals, ReadsPastAGlobalArrayOrAStringAreReported) {
  if (!kSanitized) GTEST_SKIP() << "not a sanitizer build";
  EXPECT_EQ(readAt(sevenNumbers, 6), 0);
  EXPECT_DEATH(std::printf("%d\n", readAt(sevenNumbers, 7)), "global-buffer-overflow");
  const char *text = "seven";
  EXPECT_EQ(readAt(text, 5), 0);
  EXPECT_DEATH(std::printf("%d\n", readAt(text, 6)), "global-buffer-overflow");
}

TEST(SanitizedGlobals, UndefinedBehaviourIsReportedWithItsPlace) {
  if (!kSanitized) GTEST_SKIP() << "not a sanitizer build";
  EXPECT_EQ(add(INT_MAX - 1, 1), INT_MAX);
  EXPECT_DEATH(std::printf("%d\n", add(INT_MAX, 1)),
               "sanitized_globals_test.cpp:[0-9]+:[0-9]+: runtime error: signed integer overflow");
}

}  // namespace
