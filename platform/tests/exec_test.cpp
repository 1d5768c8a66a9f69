// Starting programs detached (WinExec) and this machine's name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/tests/support/build_paths.h"

namespace {

// Runs `commandLine` with "%d" replaced by a descriptor the program
// inherits to write to; answers WinExec's answer and what the program
// wrote, once it has ended.
std::pair<UINT, std::string> runWriting(const std::string &commandLine) {
  // pipe() puts the read end in out[0] and the write end in out[1].
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  char line[512];
  // commandLine is itself the format, so it must hold exactly one %d: with descriptor 5,
  // /dev/fd/%d becomes /dev/fd/5.
  std::snprintf(line, sizeof line, commandLine.c_str(), out[1]);
  UINT answer = WinExec(line, SW_SHOWNORMAL);
  // This process's own write end must go before the loop; while it is open, read() could never
  // report the end.
  close(out[1]);
  std::string written;
  char buffer[256];
  for (;;) {
    pollfd ready = {out[0], POLLIN, 0};
    // Twenty seconds of silence or a poll error ends the wait with what has arrived, so a hung
    // program fails the comparison instead of blocking the run. A closed pipe also makes poll
    // answer 1, and read() then gives 0.
    if (poll(&ready, 1, 20000) != 1) break;
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    written.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  return {answer, written};
}

TEST(WinExec, StartsAProgramWithItsArgumentsAndLeavesNoChild) {
  auto [answer, written] =
      runWriting(std::string("\"") + PLATFORM_PEER + "\" echo-args /dev/fd/%d \"two words\" plain \"\" tab\there say\"so\"");
  // WinExec reports success with a value above 31; lower values are error codes.
  EXPECT_GT(answer, 31u);
  // One line for each argument after the path: the quoted pair stays whole, "" is an empty line, a
  // tab separates like a space, and quotes inside a word stay.
  EXPECT_EQ(written, "two words\nplain\n\ntab\nhere\nsay\"so\"\n");
  // The middle process was reaped, and the program is nobody's child here.
  errno = 0;
  // With WNOHANG, a running child would give 0 and an unreaped one its pid; only having no child
  // gives -1 with ECHILD.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(WinExec, FindsAProgramBesideThisOneWithoutItsExeEnding) {
  auto [answer, written] = runWriting("platform_peer.EXE echo-args /dev/fd/%d found");
  EXPECT_GT(answer, 31u);
  EXPECT_EQ(written, "found\n");
}

TEST(WinExec, SaysWhyAProgramDidNotStart) {
  // An empty file made without execute permission: it exists but cannot be run.
  std::FILE *file = std::fopen("data.txt", "w");
  std::fclose(file);
  mkdir("folder", 0700);
  struct Case {
    const char *commandLine;
    UINT answer;
  } cases[] = {
      {"no-such-program-at-all", ERROR_FILE_NOT_FOUND},
      {"/no/such/folder/program", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
      {"   ", ERROR_FILE_NOT_FOUND},
      {"./data.txt", ERROR_BAD_FORMAT},
      {"./folder", ERROR_BAD_FORMAT},
      {"./data.txt/program", ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) EXPECT_EQ(WinExec(c.commandLine, SW_SHOWNORMAL), c.answer) << c.commandLine;
  EXPECT_EQ(WinExec(nullptr, SW_SHOWNORMAL), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
  errno = 0;
  // Failed starts must not leave a child behind either.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ComputerName, IsTheHostNameUpToItsFirstDot) {
  char host[256] = {};
  // One byte less than the zeroed array, so even a name that fills it stays terminated.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // strcspn stops at the first dot or at the end: "host.lan" gives "host", and "host" stays whole.
  std::string expected(host, std::strcspn(host, "."));
  char name[256];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  EXPECT_EQ(size, expected.size());
  // Too small a buffer: the size needed, zero included.
  DWORD small = static_cast<DWORD>(expected.size());
  // Room for the letters but not for the zero: with "host", 4 goes in and 5 comes back.
  EXPECT_FALSE(GetComputerNameA(name, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(small, expected.size() + 1);
  EXPECT_FALSE(GetComputerNameA(name, nullptr));
}

}  // namespace
