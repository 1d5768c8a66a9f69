// The main of every test program.
//
// Each test runs in its own process (CTest starts one per test) and in a
// fresh temporary directory, so files a test makes ("vdebug.log" and the
// like) never meet another test's. HOME names "home" in that directory
// (not made: a test that wants a home makes it), so the toolkit's files in
// the home directory ("vnembrausr1.vr", "vuser.vr" ...) are never those of
// whoever runs the suite; the platform ends a test that still reaches into
// the real home directory (NEMBRA_REAL_HOME, platform/file.cpp). Before every test the platform is reset
// with the virtual clock on: no test sleeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/testing.h"

namespace {

class PlatformReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { platformTestReset(0); }
};

// The directory is made by the test process and inherited, through the
// environment, by the children that death tests start, so a test can read
// what its dying child wrote. Answers the directory when this process made
// it (and so must remove it), else an empty string.
std::string enterScratchDirectory() {
  if (const char *inherited = std::getenv("NEMBRA_TEST_DIR")) {
    if (chdir(inherited) != 0) std::perror("chdir");
    return std::string();
  }
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/nembra-test-XXXXXX";
  char *dir = mkdtemp(pattern.data());
  if (!dir) return std::string();
  setenv("NEMBRA_TEST_DIR", dir, 1);
  // DDE instances of this test, and the programs it starts, meet in a
  // rendezvous directory of their own, never another test's.
  setenv("NEMBRA_DDE_DIR", (std::string(dir) + "/dde").c_str(), 1);
  if (const char *home = std::getenv("HOME")) setenv("NEMBRA_REAL_HOME", home, 1);
  setenv("HOME", (std::string(dir) + "/home").c_str(), 1);
  if (chdir(dir) != 0) std::perror("chdir");
  return dir;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // Death tests re-run the test binary rather than fork a copy of a process
  // whose platform state (pipes, handlers) is already set up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string scratch = enterScratchDirectory();
  // The child of a death test gets no listener events, so the reset above
  // never runs there: start every process from the reset state, with the
  // virtual clock on, so a child cannot sleep or wait forever either.
  platformTestReset(0);
  testing::UnitTest::GetInstance()->listeners().Append(new PlatformReset);
  int status = RUN_ALL_TESTS();
  if (!scratch.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  return status;
}
