// The process: command line, program file, environment, heap, abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/testing.h"

namespace {

// Drives the process calls of the platform layer and compares their answers, last errors and
// buffer contents with fixed expectations. The command line cases hand an argument vector to
// platformProcessStart, then read back the joined line and its tail, so the start call has to come
// first. The module name and environment tests probe buffer sizes right at the limit, where one
// byte decides between success and truncation. The heap tests follow one block through growth and
// failure, and the abort test runs in a child process.
struct CommandLineCase {
  const char *name;
  std::vector<std::string> arguments;
  const char *line;
  const char *tail;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, IsBuiltFromTheArgumentVector) {
  const CommandLineCase &c = GetParam();
  // The pointers borrow the strings held by the test parameter, which outlives this test body. The
  // closing null is not counted in the argument count passed below.
  std::vector<char *> argv;
  for (const std::string &argument : c.arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  platformProcessStart(static_cast<int>(c.arguments.size()), argv.data());
  EXPECT_STREQ(GetCommandLineA(), c.line);
  EXPECT_STREQ(platformCommandLineTail(), c.tail);
}

// An argument is quoted when it is empty or holds a blank or a tab; backslashes and inner quotes
// are copied as they are. The tail starts after the program and its separator, so a quoted program
// with "-x" leaves "-x".
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(CommandLineCase{"ProgramOnly", {"prog"}, "prog", ""},
                    CommandLineCase{"Plain", {"prog", "a", "b"}, "prog a b", "a b"},
                    CommandLineCase{"Blank", {"prog", "a b", "c"}, "prog \"a b\" c", "\"a b\" c"},
                    CommandLineCase{"Tab", {"prog", "a\tb"}, "prog \"a\tb\"", "\"a\tb\""},
                    CommandLineCase{"Empty", {"prog", ""}, "prog \"\"", "\"\""},
                    CommandLineCase{"QuotedProgram", {"/opt/my dir/prog", "-x"}, "\"/opt/my dir/prog\" -x", "-x"},
                    CommandLineCase{"BackslashAndQuoteUnchanged", {"prog", "C:\\dir\\file", "a\"b"}, "prog C:\\dir\\file a\"b",
                                    "C:\\dir\\file a\"b"}),
    [](const testing::TestParamInfo<CommandLineCase> &info) { return std::string(info.param.name); });

TEST(Process, CommandLineWithoutMainComesFromTheKernel) {
  // Only a part of the line is looked for, since the directory and the options depend on how the
  // test run was started.
  std::string line = GetCommandLineA();
  EXPECT_NE(line.find("platform_tests"), std::string::npos) << line;
}

TEST(Process, ModuleFileNameTruncatesAndZeroTerminates) {
  platformTestSetModuleFileName("/opt/nembra/bin/helpsrv");  // 23 characters
  char buffer[64];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), 23u);
  EXPECT_STREQ(buffer, "/opt/nembra/bin/helpsrv");

  // Exactly the length: no room for the zero, so it is cut by one.
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(0);
  // With 23 bytes, 22 characters and the zero are stored and the answer is the buffer size, 23.
  // That equals the answer for the full name, so the last error is what tells the two apart.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 23), 23u);
  EXPECT_STREQ(buffer, "/opt/nembra/bin/helpsr");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The filler byte just behind the stated size must survive.
  EXPECT_EQ(buffer[23], 'x');

  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 24), 23u);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t{0x1234}), buffer, sizeof buffer), 0u);
}

TEST(Process, ModuleFileNameIsTheRunningExecutable) {
  char buffer[4096];
  DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '/');
  EXPECT_NE(std::string(buffer).find("platform_tests"), std::string::npos);
  EXPECT_EQ(GetModuleHandleA("platform_tests"), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleHandleA("no-such-module.dll"), nullptr);
}

TEST(Process, EnvironmentVariableSizeRules) {
  ASSERT_TRUE(SetEnvironmentVariableA("NEMBRA_TEST_VALUE", "abcdef"));
  char buffer[16];
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "abcdef");
  // Fits only with its zero: 7 is enough, 6 is not (the size needed comes back).
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", buffer, 7), 6u);
  std::strcpy(buffer, "keep");
  // Success answers the length without the zero, 6; a buffer too small answers the size needed
  // with it, 7, and leaves the old text in place.
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", buffer, 6), 7u);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", nullptr, 0), 7u);

  // A null value removes the variable, unlike the empty string further down.
  ASSERT_TRUE(SetEnvironmentVariableA("NEMBRA_TEST_VALUE", nullptr));
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  // Set but empty is not missing.
  ASSERT_TRUE(SetEnvironmentVariableA("NEMBRA_TEST_VALUE", ""));
  // A missing variable and an empty one both answer 0, so the last error is cleared first to show
  // which case it was.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("NEMBRA_TEST_VALUE", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
}

TEST(Process, HeapReAllocZeroesOnlyTheAddedBytes) {
  HANDLE heap = GetProcessHeap();
  unsigned char *block = static_cast<unsigned char *>(HeapAlloc(heap, 0, 4));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 4);
  block = static_cast<unsigned char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, block), 4096u);
  EXPECT_EQ(block[3], 0xAB);
  // Bytes 0 to 3 belong to the old block; zeroing starts at 4. The assertion stops at the first
  // wrong byte instead of reporting thousands.
  for (int i = 4; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_TRUE(HeapFree(heap, 0, block));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(Process, HeapFailuresLeaveTheOldBlockIntact) {
  HANDLE heap = GetProcessHeap();
  char *block = static_cast<char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 8));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[7], 0);
  std::strcpy(block, "kept");
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  // The result is not stored in block, because the old pointer is still needed for the check and
  // for the free.
  EXPECT_EQ(HeapReAlloc(heap, 0, block, 1 << 20), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_STREQ(block, "kept");
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, SIZE_MAX), nullptr);
  HeapFree(heap, 0, block);
}

TEST(ProcessDeathTest, CrtAbortEndsWithStatusThreeAndNoCleanUp) {
  // The handler is registered in the child process only. The pattern accepts nothing but empty
  // error output, so a handler that ran would fail the test even with exit status 3.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("clean-up ran", stderr); });
        crtAbort();
      },
      testing::ExitedWithCode(3), "^$");
}

}  // namespace
