// Program entry and exit: splitting the command line, the argument vector's
// growth, start-up (title, empty command line) and the exit callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "platform/window.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"

namespace {

// Command lines are pushed through the splitter and through start-up, and the arguments, vector
// size and task title that result are compared with tables. split() wraps the raw vector of the
// splitter and returns copies, so the table tests have no memory to manage. The exit callback
// tests note the order of calls in `ran` when the process goes on, and write marks to stderr when
// it has to end in a child process.
struct Split {
  std::vector<std::string> arguments;
  int capacity;
  bool nullTerminated;
};

// Splits a private copy of `line` the way start-up does: an array of 8
// entries to begin with.
Split split(const std::string &line) {
  // The splitter takes a non-const pointer, so it gets its own text; the range copied from the
  // string leaves out the terminating null, which is added separately.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  int capacity = 8;
  int count = 0;
  // Passed by address together with its count and capacity, because the splitter may replace the
  // array as it grows. The free at the end must therefore use the pointer as it stands after the
  // call.
  char **vector = static_cast<char **>(std::malloc(capacity * sizeof(char *)));
  vmainSplitCommandLine(text.data(), &vector, &count, &capacity);
  Split result;
  // Copies the arguments into strings, since `text` ends with this function.
  for (int i = 0; i < count; ++i) result.arguments.emplace_back(vector[i]);
  result.capacity = capacity;
  result.nullTerminated = vector[count] == nullptr;
  std::free(vector);
  return result;
}

struct SplitCase {
  const char *name;
  const char *line;
  std::vector<std::string> expected;
};
// googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const SplitCase &c, std::ostream *out) { *out << c.name; }

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheArguments) {
  const SplitCase &c = GetParam();
  Split result = split(c.line);
  EXPECT_EQ(result.arguments, c.expected) << "line: [" << c.line << "]";
  EXPECT_TRUE(result.nullTerminated);
}

// A run of blanks and tabs separates like a single one. A quote groups only at the start of an
// argument: `"a b"` is one argument, while `a"b c` gives `a"b` and `c`. An empty line gives no
// arguments, but the vector still ends with its null entry.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLine,
    testing::Values(SplitCase{"QuotedGroup", "prog \"a b\" c", {"prog", "a b", "c"}},
                    SplitCase{"TwoTabs", "prog a\t\tb", {"prog", "a", "b"}},
                    SplitCase{"MissingClosingQuote", "prog \"text without end", {"prog", "text without end"}},
                    SplitCase{"EmptyQuoted", "prog \"\"", {"prog", ""}},
                    SplitCase{"TwoEmptyQuoted", "prog \"\" \"\"", {"prog", "", ""}},
                    // A quoted argument followed at once by more text.
                    SplitCase{"QuotedThenText", "\"a\"b", {"a", "b"}},
                    // A leading blank: the first scan stops at once.
                    SplitCase{"LeadingBlank", " prog", {"", "prog"}},
                    SplitCase{"LeadingTab", "\tprog x", {"", "prog", "x"}},
                    SplitCase{"OnlyABlank", " ", {""}},
                    // No escapes: backslashes and inner quotes are plain.
                    SplitCase{"BackslashesArePlain", "D:\\dir\\x.exe a\\\"b \\\\server\\share", {"D:\\dir\\x.exe", "a\\\"b", "\\\\server\\share"}},
                    SplitCase{"InnerQuoteIsPlain", "prog a\"b c", {"prog", "a\"b", "c"}},
                    // Separators after a closing quote are skipped; trailing
                    // ones give no empty argument.
                    SplitCase{"SeparatorsAfterQuote", "\"a b\" \t  c   ", {"a b", "c"}},
                    SplitCase{"ProgramOnly", "prog", {"prog"}},
                    SplitCase{"Empty", "", {}}));

TEST(SplitCommandLine, GrowsByDoublingAndKeepsRoomForTheNullEntry) {
  // The null entry needs a place too, so the capacity must exceed the number of arguments. Seven
  // and the null fill 8 entries; eight need a ninth, so the array doubles to 16; sixteen need a
  // seventeenth, which gives 32.
  struct {
    int arguments;
    int capacity;
  } cases[] = {{7, 8}, {8, 16}, {15, 16}, {16, 32}, {20, 32}};
  for (const auto &c : cases) {
    std::string line = "prog";
    std::vector<std::string> expected = {"prog"};
    // The program name is the first argument, so the loop adds one fewer than c.arguments.
    for (int i = 1; i < c.arguments; ++i) {
      line += " a" + std::to_string(i);
      expected.push_back("a" + std::to_string(i));
    }
    Split result = split(line);
    EXPECT_EQ(result.arguments, expected);
    EXPECT_EQ(result.capacity, c.capacity) << c.arguments << " arguments";
    EXPECT_TRUE(result.nullTerminated);
  }
}

TEST(SplitCommandLine, AppendsToAVectorInUse) {
  // Count and capacity carry over from one call to the next. Five arguments and then four make
  // nine, which with the null entry no longer fit into 8, so the array grows during the second
  // call and must keep the entries of the first.
  int capacity = 8;
  int count = 0;
  char **vector = static_cast<char **>(std::malloc(capacity * sizeof(char *)));
  char first[] = "a b c d e";
  char second[] = "f g h i";
  vmainSplitCommandLine(first, &vector, &count, &capacity);
  vmainSplitCommandLine(second, &vector, &count, &capacity);
  ASSERT_EQ(count, 9);
  EXPECT_STREQ(vector[4], "e");
  EXPECT_STREQ(vector[8], "i");
  EXPECT_EQ(vector[9], nullptr);
  std::free(vector);
}

// ---- start-up

struct TitleCase {
  const char *name;
  const char *commandLine;
  const char *title;
  std::vector<std::string> arguments;
};

void PrintTo(const TitleCase &c, std::ostream *out) { *out << c.name; }

class Startup : public testing::TestWithParam<TitleCase> {};

TEST_P(Startup, SplitsTheCommandLineAndTitlesTheTask) {
  const TitleCase &c = GetParam();
  platformTestSetCommandLine(c.commandLine);
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));
  // The third parameter must have no effect: the arguments come from the command line set above,
  // and "ignored" must not appear among them.
  vmainStartup(instance, nullptr, const_cast<char *>("ignored"), 7);
  EXPECT_EQ(vmainInstance, instance);
  EXPECT_EQ(vmainShowCommand, 7);
  ASSERT_EQ(vmainArgc, static_cast<int>(c.arguments.size()));
  for (int i = 0; i < vmainArgc; ++i) EXPECT_EQ(vmainArgv[i], c.arguments[i]);
  EXPECT_EQ(vmainArgv[vmainArgc], nullptr);

  // The title is checked twice, as the runtime answers it and as the task window itself carries
  // it.
  EXPECT_STREQ(vsysGetTaskTitle(), c.title);
  char text[200] = "";
  GetWindowTextA(vsysGetTaskWindow(), text, sizeof text);
  EXPECT_STREQ(text, c.title);

  vmainFreeArguments();
  EXPECT_EQ(vmainArgv, nullptr);
}

// The title is the program name after its last slash or backslash, cut at the first dot:
// `D:\Tools\My.Prog.exe` gives `My` and `./build/examples/demo.bin` gives `demo`. `.hidden` has
// nothing before its first dot, so its title is empty.
INSTANTIATE_TEST_SUITE_P(
    Programs, Startup,
    testing::Values(TitleCase{"PathWithDots", "D:\\Tools\\My.Prog.exe", "My", {"D:\\Tools\\My.Prog.exe"}},
                    TitleCase{"PathAndArguments", "D:\\dir\\server.exe -noserver x", "server", {"D:\\dir\\server.exe", "-noserver", "x"}},
                    TitleCase{"PlainName", "server", "server", {"server"}},
                    TitleCase{"QuotedPathWithBlank", "\"C:\\Program Files\\help.exe\" \"a b\"", "help", {"C:\\Program Files\\help.exe", "a b"}},
                    TitleCase{"DotFirst", ".hidden", "", {".hidden"}},
                    TitleCase{"HostPath", "./build/examples/demo.bin x", "demo", {"./build/examples/demo.bin", "x"}},
                    // An empty program name leaves the title as it was.
                    TitleCase{"EmptyProgramName", " x", "Nembra", {"", "x"}}));

// Having no arguments at all is fatal, unlike the empty program name in the table above. The empty
// pattern accepts any output on stderr.
TEST(StartupDeath, EmptyCommandLineAbortsWithStatusThree) {
  platformTestSetCommandLine("");
  EXPECT_EXIT(vmainStartup(nullptr, nullptr, nullptr, 1), testing::ExitedWithCode(3), "");
}

// ---- exit callbacks

std::vector<int> ran;
// Callbacks take no arguments, so each number gets a function of its own that can be told apart in
// `ran`.
template <int N>
void record() {
  ran.push_back(N);
}

// A fold over the comma operator runs from left to right, so the callbacks are registered in
// ascending order and results[i] belongs to record<i>.
template <int... N>
void registerAll(std::integer_sequence<int, N...>, std::vector<int> *results) {
  (results->push_back(vmainAtExit(record<N>)), ...);
}

TEST(ExitCallbacks, RunNewestFirstAndTheThirtyThirdIsRefused) {
  std::vector<int> results;
  registerAll(std::make_integer_sequence<int, 33>(), &results);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(results[32], -1);

  vmainRunAtExit();
  std::vector<int> expected;
  for (int i = 31; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(ran, expected);  // 32 never ran

  // The list is spent: running it again calls nothing.
  ran.clear();
  vmainRunAtExit();
  EXPECT_TRUE(ran.empty());
}

void registersAnother() {
  ran.push_back(100);
  vmainAtExit(record<101>);
}

// The callback added during the run is then the newest one left, so 101 comes directly after 100
// and before the older 1.
TEST(ExitCallbacks, OneRegisteredWhileTheListRunsStillRuns) {
  vmainAtExit(record<1>);
  vmainAtExit(registersAnother);
  vmainAtExit(record<3>);
  vmainRunAtExit();
  EXPECT_EQ(ran, (std::vector<int>{3, 100, 101, 1}));
}

FILE *pending;
void say1() { std::fputs("[1]", stderr); }
void say2() { std::fputs("[2]", stderr); }
void say3() { std::fputs("[3]", stderr); }
void exitAgain() {
  std::fputs("[again]", stderr);
  vmainExit(9);
}

TEST(ExitCallbacksDeath, ExitRunsThemThenEndsThroughTheLibrarysExit) {
  auto body = [] {
    // Buffered, not flushed: only the library's exit writes it out.
    pending = std::fopen("pending.txt", "w");
    std::fputs("flushed at exit", pending);
    vmainAtExit(say1);
    vmainAtExit(say2);
    vmainAtExit(say3);
    vmainExit(42);
  };
  // Anchored at both ends, so the marks must appear newest first with nothing else on stderr.
  EXPECT_EXIT(body(), testing::ExitedWithCode(42), "^\\[3\\]\\[2\\]\\[1\\]$");
  std::ifstream in("pending.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "flushed at exit");
}

// The exit inside the callback carries on with those that have not run yet, here only say1, and
// neither [3] nor [again] is repeated. Its status 9 replaces the 0 of the first call.
TEST(ExitCallbacksDeath, ExitFromACallbackRunsEachCallbackOnce) {
  auto body = [] {
    vmainAtExit(say1);
    vmainAtExit(exitAgain);
    vmainAtExit(say3);
    vmainExit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(9), "^\\[3\\]\\[again\\]\\[1\\]$");
}

// The window system ending the process (the end of the desktop session,
// when the display goes away) ends it as the program's own exit does.
TEST(ExitCallbacksDeath, TheEndOfTheDesktopSessionRunsThem) {
  // The body does not call vmainExit; ending the session alone must run the callback and give
  // status 0.
  platformTestSetCommandLine("program");
  auto body = [] {
    vmainStartup(nullptr, nullptr, const_cast<char *>(""), 1);
    vmainAtExit(say1);
    platformTestEndSession();
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "^\\[1\\]$");
}

}  // namespace
