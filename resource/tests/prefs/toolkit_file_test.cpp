// The toolkit's resource file the build generates: found from the build's
// programs through NEMBRAHOME and through the program directory, and
// holding the vocabularies the number and date formats and the preferences
// read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "resource/prefs/vinst.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"

namespace {

using restest::N;

// Reads element n of a string array.
std::string element(vresource array, uint32_t n) {
  char buffer[64];
  uint32_t count = 0;
  vresourceGetElementStringRange(array, n, 0, buffer, sizeof buffer, &count);
  return std::string(buffer, count);
}

// What the lookup must find in the generated file.
void expectToolkitContent(vresource root) {
  vresource vnum = vresourceGet(root, N("vnum"));
  for (const char *name : {"DecimalDigits", "BinaryDigits", "OctalDigits", "HexDigits", "NormalFormat", "ExponentFormat"})
    EXPECT_EQ(vresourceGetType(vnum, N(name)), vresDICTIONARY) << name;
  vresource vdate = vresourceGet(root, N("vdate"));
  struct List {
    const char *name;
    uint32_t count;
    const char *first, *last;
  };
  const List lists[] = {{"Meridians", 2, "AM", "PM"},
                        {"Weekdays", 7, "Saturday", "Friday"},
                        {"AbbrevWeekdays", 7, "Sat", "Fri"},
                        {"Months", 12, "January", "December"},
                        {"AbbrevMonths", 12, "Jan", "Dec"}};
  for (const List &list : lists) {
    vresource array = vresourceGet(vdate, N(list.name));
    ASSERT_EQ(vresourceCount(array), list.count) << list.name;
    EXPECT_EQ(element(array, 0), list.first);
    EXPECT_EQ(element(array, list.count - 1), list.last);
  }
  vresource prefs = vresourceGet(root, N("Preferences"));
  for (const char *name : {"vresourceCREATE_ORIGINAL", "vcommlocal", "brokenSocketFionread"})
    EXPECT_EQ(vresourceGetBoolean(prefs, N(name)), 0) << name;
}

// Starts the file system as a program at `program` with the home directory
// inside the test directory.
void startAs(const std::string &program) {
  char here[1024];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::filesystem::create_directories(std::string(here) + "/home");
  setenv("HOME", (std::string(here) + "/home").c_str(), 1);
  platformTestSetModuleFileName(program.c_str());
  char name[] = "prog";
  char *arguments[] = {name, nullptr};
  vfsStartup(1, arguments);
}

// A program outside the build finds the file only through the variable.
TEST(ToolkitFile, FoundThroughTheHomeVariable) {
  char here[1024];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::filesystem::create_directories(std::string(here) + "/apps/bin");
  startAs(std::string(here) + "/apps/bin/prog");
  restest::useToolkitFile();
  expectToolkitContent(vinstGetResource());
}

// A program of the build sits one directory below the build directory, so
// its parent's lib directory holds the file; no variable is needed.
TEST(ToolkitFile, FoundFromAProgramOfTheBuild) {
  unsetenv("NEMBRAHOME");
  startAs(std::string(NEMBRA_TOOLKIT_HOME) + "/resource/some_program");
  expectToolkitContent(vinstGetResource());
}

// Running out of memory while a candidate is examined raises; it never makes
// the lookup pass over the installed file and settle on a scratch file for
// the rest of the process. Opening the file allocates more as the file holds
// more (219 with the looks' key bindings, 400 with the colour chooser's
// dictionary): a child process for each failing allocation, the first 600
// in six slices of 100, each a test of its own.
constexpr int kSlice = 100, kSlices = 6;
class ToolkitFileFailures : public testing::TestWithParam<int> {};

TEST_P(ToolkitFileFailures, NeverSettleOnAScratchFile) {
  restest::useToolkitFile();
  // The resource classes and the file system are started first, so that the
  // failures fall on the lookup itself.
  vfsPath *path = vinstFindFile("vnembra5.vr");
  vresourceCloseFile(vresourceOpenFile(path, vfsOPEN_READ_ONLY));
  vfsPathDestroy(path);
  expectRecoversFromFailedAllocationsForkedIn(
      [] { return vresourceGetType(vinstGetResource(), N("vnum")) == vresDICTIONARY; }, GetParam() * kSlice,
      kSlice, GetParam() == kSlices - 1);
}

INSTANTIATE_TEST_SUITE_P(FailedAllocations, ToolkitFileFailures, testing::Range(0, kSlices));

}  // namespace
