// Debug output: where console writes go (console, debugger, log), the log's
// name and life, long writes, the exit hook's wait, and file streams.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdebug.h"
#include "runtime/vdebug_testing.h"
#include "runtime/vmain.h"

namespace {

// Any entry of that name counts, a directory included, since only the result of stat is looked at.
bool exists(const std::string &name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0;
}

// Opening the stream cuts an existing file. The default text is not empty, so a log that was
// appended to instead of recreated would show "old" in its contents.
void touch(const std::string &name, const char *text = "old") {
  std::ofstream(name) << text;
}

// Compared for equality with the whole console and debugger output, so each space and line break
// here has to match the runtime's text.
const char kNoLogNote[] =
    "\n\nNOTE: a write was just made to the console, it has no matching log file, so\n"
    "NOTE: the size couldn't be check before doing the write, and hence was failed.\n\n";

// The length is the byte count of the formatted text, not of the format string. It is the only
// part of the note that varies.
std::string tooLongNote(int length) {
  return "\n\nNOTE: a write of " + std::to_string(length) +
         " bytes was just made to the console, it was more then\n"
         "NOTE: could be redirected into the console at once.  the data was written to\n"
         "NOTE: the log file.\n\n";
}

// A console the toolkit allocates itself (the standard handles are not
// there until it does), whose output the test reads back.
class ToolkitConsole : public testing::Test {
 protected:
  // The argument is the key input the console will hold. An empty string queues none, so a test
  // that needs keys calls this again with its own.
  void SetUp() override { platformTestConsoleAvailable(""); }
};

TEST_F(ToolkitConsole, FormattedWriteGoesToConsoleDebuggerAndLog) {
  // The count is of formatted characters: "abc-42|" is 7, and 3.14159 rounded to "3.14" and padded
  // to width 5 brings it to 12.
  EXPECT_EQ(vdebugPrintf("%s-%d|%5.2f", "abc", 42, 3.14159), 12);
  EXPECT_EQ(vdebugFprintf(vdebugGetErrorStream(), "[%c%c]", 'o', 'k'), 4);
  EXPECT_TRUE(platformTestConsoleAllocated());
  EXPECT_EQ(platformTestTakeConsoleOutput(), "abc-42| 3.14[ok]");
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "abc-42| 3.14[ok]");
  ASSERT_STREQ(vdebugGetLogName(), "vdebug.log");
  EXPECT_EQ(readFile("vdebug.log"), "abc-42| 3.14[ok]");
}

TEST_F(ToolkitConsole, UnformattedWritesAndPuts) {
  vdebugPuts("line");
  vdebugFputs("text", vdebugGetOutputStream());
  // An empty string must leave no trace. The expected output below goes straight from "text" to
  // "!".
  vdebugFputs("", vdebugGetOutputStream());
  vdebugFputc('!', vdebugGetErrorStream());
  vdebugPutchar('\n');
  EXPECT_EQ(platformTestTakeConsoleOutput(), "line\ntext!\n");
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "line\ntext!\n");
  EXPECT_EQ(readFile("vdebug.log"), "line\ntext!\n");
}

// A va_list can only be started inside a variadic function, so the table's v-entries are reached
// through this helper. It passes on the function's result after ending the list.
int callWithList(int (*function)(const char *, va_list), const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = function(format, arguments);
  va_end(arguments);
  return result;
}

// Overload for entries that also take a stream. The type of the function pointer picks between the
// two helpers.
int callWithList(int (*function)(vdebugStream *, const char *, va_list), vdebugStream *stream, const char *format,
                 ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = function(stream, format, arguments);
  va_end(arguments);
  return result;
}

// Each entry writes a digit of its own, so a swapped or missing one shows up as a changed
// sequence. Only puts adds a line break, hence the one after 6.
TEST_F(ToolkitConsole, OperationsTableInItsOrder) {
  const vdebugFuncs *funcs = vdebugGetFuncs();
  vdebugStream *out = vdebugGetOutputStream();
  funcs->printf("%d", 1);
  funcs->fprintf(out, "%d", 2);
  callWithList(funcs->vprintf, "%d", 3);
  callWithList(funcs->vfprintf, out, "%d", 4);
  funcs->fputs("5", out);
  funcs->puts("6");
  funcs->fputc('7', out);
  funcs->putchar('8');
  EXPECT_EQ(funcs->fflush(out), 0);
  EXPECT_EQ(platformTestTakeConsoleOutput(), "123456\n78");
  EXPECT_EQ(readFile("vdebug.log"), "123456\n78");
}

// One write length for one kind of line buffer. The last field is the expected outcome: true when
// the text itself reaches the console, false when the too-long note replaces it.
struct LongWrite {
  bool staticBuffer;
  int length;
  bool fitsConsole;
};
// Found by GoogleTest through the parameter's type, so a failure names the buffer and length
// instead of raw bytes.
void PrintTo(const LongWrite &c, std::ostream *out) {
  *out << (c.staticBuffer ? "static buffer, " : "heap buffer, ") << c.length;
}

class LongWrites : public testing::TestWithParam<LongWrite> {
 protected:
  void SetUp() override { platformTestConsoleAvailable(""); }
};

TEST_P(LongWrites, GoWholeToTheLogAndANoteToTheConsoleWhenTooLong) {
  const LongWrite &c = GetParam();
  // The buffer is chosen before the first write of the test, so that write already meets the
  // smaller limit.
  if (c.staticBuffer) _vdebugUseStaticLineBuffer();
  std::string text(c.length, 'x');
  // A different last character reveals a lost or overwritten tail. This needs a length of at least
  // 1, because back() on an empty string is undefined.
  text.back() = 'y';
  // The full length is returned even when the console gets only the note, since the log still
  // takes the whole text.
  EXPECT_EQ(vdebugPrintf("%s", text.c_str()), c.length);
  EXPECT_EQ(readFile("vdebug.log"), text);
  std::string shown = c.fitsConsole ? text : tooLongNote(c.length);
  EXPECT_EQ(platformTestTakeConsoleOutput(), shown);
  EXPECT_EQ(platformTestTakeDebuggerOutput(), shown);
}

// The pairs sit on either side of each limit: 23999 fits and 24000 does not with the heap buffer,
// 499 fits and 500 does not with the static one. 30000 is well past both.
INSTANTIATE_TEST_SUITE_P(Lengths, LongWrites,
                         testing::Values(LongWrite{false, 23999, true}, LongWrite{false, 24000, false},
                                         LongWrite{false, 30000, false}, LongWrite{true, 499, true},
                                         LongWrite{true, 500, false}, LongWrite{true, 30000, false}));

// ---- the log file

struct LogNameCase {
  int taken;  // how many of "vdebug.log", "vdebug0.log", ... exist already
  // The log name expected after the first write.
  const char *name;
};
void PrintTo(const LogNameCase &c, std::ostream *out) { *out << c.taken << " taken"; }

class LogName : public testing::TestWithParam<LogNameCase> {};

TEST_P(LogName, FirstWriteCreatesTheFirstFreeName) {
  const LogNameCase &c = GetParam();
  // The unnumbered name comes first and the numbers trail by one: with 3 taken, the loop makes
  // vdebug.log, vdebug0.log and vdebug1.log, leaving vdebug2.log as the first free name.
  for (int i = 0; i < c.taken; ++i) touch(i == 0 ? "vdebug.log" : "vdebug" + std::to_string(i - 1) + ".log");
  // No toolkit console is set up in this suite, so the write goes to the inherited standard
  // output. Capturing keeps it out of the test report.
  testing::internal::CaptureStdout();
  vdebugPrintf("new");
  testing::internal::GetCapturedStdout();
  ASSERT_STREQ(vdebugGetLogName(), c.name);
  EXPECT_EQ(readFile(c.name), "new");  // created afresh: an old one is cut
}

// 100 taken leaves just vdebug99.log free. 101 covers the plain name and all of 0 to 99.
INSTANTIATE_TEST_SUITE_P(Taken, LogName,
                         testing::Values(LogNameCase{0, "vdebug.log"}, LogNameCase{1, "vdebug0.log"},
                                         LogNameCase{3, "vdebug2.log"}, LogNameCase{99, "vdebug98.log"},
                                         LogNameCase{100, "vdebug99.log"},
                                         // All taken: the last name is used again.
                                         LogNameCase{101, "vdebug99.log"}));

TEST_F(ToolkitConsole, NoLogFileMeansANoteAndNothingWritten) {
  // Every name is taken by a directory: the last one cannot be made a file.
  mkdir("vdebug.log", 0755);
  for (int i = 0; i <= 99; ++i) mkdir(("vdebug" + std::to_string(i) + ".log").c_str(), 0755);
  // Returns 0, not the 6 characters of "lost 1", because nothing of the text was written anywhere.
  EXPECT_EQ(vdebugPrintf("lost %d", 1), 0);
  // Opening the log directly fails too, but adds no second note: the output below holds exactly
  // one.
  EXPECT_EQ(vdebugOpenLog(), nullptr);
  EXPECT_EQ(platformTestTakeConsoleOutput(), kNoLogNote);
  EXPECT_EQ(platformTestTakeDebuggerOutput(), kNoLogNote);
}

// The log's name outlives the hook. Choosing a name anew would move "after" to vdebug0.log, and
// recreating the file would lose "before ".
TEST_F(ToolkitConsole, AfterTheExitHookALaterWriteAppendsToTheSameLog) {
  vdebugPrintf("before ");
  _vdebugExit();
  vdebugPrintf("after");
  EXPECT_STREQ(vdebugGetLogName(), "vdebug.log");
  _vdebugExit();
  EXPECT_EQ(readFile("vdebug.log"), "before after");
}

// ---- the exit hook

TEST_F(ToolkitConsole, ExitHookPromptsAndWaitsForAKeyOnce) {
  // Two keys are queued, so that reading one can be told from reading both.
  platformTestConsoleAvailable("ab");
  vdebugPrintf("x");
  // Taking the output also empties it. Without this the "x" would precede the prompt in the next
  // comparison.
  platformTestTakeConsoleOutput();
  vmainRunAtExit();  // the hook was registered by the first write
  EXPECT_EQ(platformTestTakeConsoleOutput(), "Hit a key to exit...\n");
  // The fatal path runs the hook once more; it does not wait again.
  _vdebugExit();
  EXPECT_EQ(platformTestTakeConsoleOutput(), "");

  // One key was read; the next is still there.
  INPUT_RECORD record;
  DWORD count = 0;
  ASSERT_TRUE(ReadConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &count));
  EXPECT_EQ(record.KeyEvent.AsciiChar, 'b');
}

// The output is captured before the first write, which therefore finds a standard output and
// allocates no console. The exact comparison also shows that no prompt was printed.
TEST(ExitHook, WithoutAToolkitConsoleItDoesNotWait) {
  testing::internal::CaptureStdout();
  vdebugPrintf("to the inherited output");
  _vdebugExit();
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "to the inherited output");
  EXPECT_FALSE(platformTestConsoleAllocated());
}

TEST(ExitHookDeath, ExitWaitsForAKeyThenEnds) {
  // EXPECT_EXIT runs this in a child process, so ending the process leaves the test program
  // running.
  auto body = [] {
    platformTestConsoleAvailable("k");
    // Registered first, so it runs last: shows the parent what the console
    // got, the prompt included.
    vmainAtExit([] {
      std::string shown = platformTestTakeConsoleOutput();
      // The parent can match only the child's standard error, so the console text is copied there.
      // The braces mark its two ends, showing that nothing else was written around it.
      std::fprintf(stderr, "{%s}", shown.c_str());
    });
    vdebugFprintf(vdebugGetErrorStream(), "to the console");
    vmainExit(4);
  };
  // The text is a regular expression, so braces and dots are escaped. The exit code must come
  // through the hooks unchanged.
  EXPECT_EXIT(body(), testing::ExitedWithCode(4), "\\{to the consoleHit a key to exit\\.\\.\\.\n\\}");
}

// ---- streams of the C library and the inherited standard streams

TEST(Streams, AFileStreamNeverTouchesConsoleOrLog) {
  // The temporary file is open for both writing and reading, and is removed when closed.
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  vdebugStream *stream = vdebugStreamFromFile(file);
  testing::internal::CaptureStdout();
  EXPECT_EQ(vdebugFprintf(stream, "%s=%d;", "n", 5), 4);
  vdebugFputs("text", stream);
  vdebugFputc('\n', stream);
  EXPECT_EQ(vdebugFflush(stream), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A log gets its name only when a write goes to the console streams, so it is still null here.
  EXPECT_EQ(vdebugGetLogName(), nullptr);
  EXPECT_FALSE(exists("vdebug.log"));
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "");

  // A stream open for update has to be repositioned or flushed between writing and reading. This
  // also goes back to the start for fgets.
  std::rewind(file);
  char text[32] = "";
  ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
  EXPECT_STREQ(text, "n=5;text\n");
  std::fclose(file);
}

// The two streams stay apart on their own descriptors, but the debugger and the log receive both
// in the order written, with nothing between them.
TEST(Streams, InheritedOutputAndErrorAreTheStandardDescriptors) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  vdebugPrintf("out %d", 1);
  vdebugFprintf(vdebugGetErrorStream(), "err %d", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "err 2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "out 1");
  EXPECT_EQ(platformTestTakeDebuggerOutput(), "out 1err 2");
  EXPECT_EQ(readFile("vdebug.log"), "out 1err 2");
}

}  // namespace
