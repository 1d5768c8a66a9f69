// Console and debugger output: the standard descriptors as the console, the
// scripted console of the tests, and AllocConsole without a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/testing.h"

namespace {

// The body runs in the death test's child process, so setsid and _Exit leave the test runner
// untouched. Status 2 marks a setsid that failed, which keeps it apart from 1, an expectation that
// did not hold.
TEST(ConsoleDeathTest, AllocConsoleFailsWithoutATerminal) {
  // A new session has no controlling terminal, so /dev/tty cannot be opened.
  EXPECT_EXIT(
      {
        if (setsid() < 0) std::_Exit(2);
        std::_Exit(!AllocConsole() && !platformTestConsoleAllocated() && GetLastError() != 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ConsoleDeathTest, ClosedDescriptorsHaveNoHandle) {
  // Descriptor 0 is closed in the child alone, so the runner keeps its input. Standard error stays
  // open and must still give a handle: one closed descriptor does not spoil the others.
  EXPECT_EXIT(
      {
        close(0);
        bool ok = GetStdHandle(STD_INPUT_HANDLE) == INVALID_HANDLE_VALUE &&
                  GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Console, StandardOutputStandsInForTheConsole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // This copy is the way back to the real standard output once descriptor 1 has become the pipe.
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[1], 1), 1);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  BOOL ok = WriteConsoleA(output, "hello", 5, &written, nullptr);
  // Standard output comes back before the checks below, because gtest prints its failures there
  // and they would otherwise go into the pipe.
  dup2(saved, 1);
  close(saved);
  // With descriptor 1 restored, this is the last write end here. Closing it lets the read below
  // see end of file instead of blocking if nothing was written.
  close(fds[1]);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, 5u);
  char text[16] = {};
  EXPECT_EQ(read(fds[0], text, sizeof text), 5);
  EXPECT_STREQ(text, "hello");
  close(fds[0]);
  EXPECT_FALSE(WriteConsoleA(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
  EXPECT_FALSE(WriteConsoleA(GetStdHandle(STD_INPUT_HANDLE), "x", 1, &written, nullptr));
}

TEST(Console, ScriptedConsoleCapturesOutputAndPlaysKeys) {
  // Three keys are scripted; the reads below take them as two and then one.
  platformTestConsoleAvailable("aZ\r");
  // A windowed program has no console until it allocates one.
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(AllocConsole());
  EXPECT_TRUE(platformTestConsoleAllocated());
  EXPECT_FALSE(AllocConsole());

  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  COORD size = {80, 999};
  EXPECT_TRUE(SetConsoleScreenBufferSize(output, size));
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleA(output, "Hit a key", 9, &written, nullptr));
  // Standard error shares the capture with standard output, in order of writing: "Hit a key" and
  // then "!".
  ASSERT_TRUE(WriteConsoleA(GetStdHandle(STD_ERROR_HANDLE), "!", 1, &written, nullptr));
  EXPECT_EQ(platformTestTakeConsoleOutput(), "Hit a key!");
  // Taking the output also empties it.
  EXPECT_EQ(platformTestTakeConsoleOutput(), "");

  // Flushing keeps the scripted keys: they are pressed later.
  EXPECT_TRUE(FlushConsoleInputBuffer(input));
  INPUT_RECORD records[2];
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleInputA(input, records, 2, &read));
  ASSERT_EQ(read, 2u);
  EXPECT_EQ(records[0].EventType, KEY_EVENT);
  EXPECT_TRUE(records[0].KeyEvent.bKeyDown);
  EXPECT_EQ(records[0].KeyEvent.AsciiChar, 'a');
  // The key code is the capital letter even though the character typed is a small 'a'.
  EXPECT_EQ(records[0].KeyEvent.wVirtualKeyCode, 'A');
  EXPECT_EQ(records[1].KeyEvent.AsciiChar, 'Z');
  ASSERT_TRUE(ReadConsoleInputA(input, records, 2, &read));
  ASSERT_EQ(read, 1u);
  EXPECT_EQ(records[0].KeyEvent.wVirtualKeyCode, 0x0D);
  // No key left: fail at once rather than wait for ever.
  EXPECT_FALSE(ReadConsoleInputA(input, records, 2, &read));
  // The count was 1 after the read before, so a failed read must set it to 0 itself.
  EXPECT_EQ(read, 0u);
}

TEST(Console, TitleRoundTripsAndTruncates) {
  ASSERT_TRUE(SetConsoleTitleA("Nembra Debug"));
  // Seven bytes hold six characters and the terminator, so "Nembra Debug" is cut to "Nembra" and
  // the result counts 6.
  char title[7];
  EXPECT_EQ(GetConsoleTitleA(title, sizeof title), 6u);
  EXPECT_STREQ(title, "Nembra");
}

TEST(Console, DebuggerOutputGoesToTheSink) {
  OutputDebugStringA("first ");
  OutputDebugStringA("second\n");
  // A null string adds nothing and leaves the text already gathered in place.
  OutputDebugStringA(nullptr);
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "first second\n");
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "");
  OutputDebugStringA("x");
  // The reset drops the "x" that nobody has taken yet.
  platformTestReset(0);
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "");
}

}  // namespace
