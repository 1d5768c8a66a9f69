// The file-system manager: start-up and its failures, the program and home
// directories, changing directory and the directory stack, temporary names,
// directory listings and the shutdown hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfs_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vmodule.h"

namespace {

// The text from vfsPathToString belongs to the caller, so it is copied by its stored length into a
// std::string and then destroyed. Tests can compare the result freely without leaking a vstr.
std::string printed(const vfsPath *path) {
  vstr *text = vfsPathToString(path);
  std::string result(text, vstrLength(text));
  vstrDestroy(text);
  return result;
}

// Asks the host itself rather than the manager, so that tests can check the manager's record
// against an independent answer. A failing getcwd gives an empty string, which matches no real
// directory.
std::string hostCwd() {
  char buffer[1024];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The host directory as the toolkit prints it: "/" becomes "\".
std::string native(std::string host) {
  for (char &c : host)
    if (c == '/') c = '\\';
  return host;
}

// Collects the names in the order the scan hands them out. The loop stops at the first null, and
// the extra read after it checks that the end is lasting: reading again must answer null once
// more, not raise or start over. The names are destroyed one by one because the reader hands over
// ownership.
std::vector<std::string> listAll(const vfsPath *directory) {
  std::vector<std::string> names;
  vfsDirectory *scan = vfsOpenDirectory(directory);
  while (vstr *name = vfsReadDirectory(scan)) {
    names.emplace_back(name, vstrLength(name));
    vstrDestroy(name);
  }
  EXPECT_EQ(vfsReadDirectory(scan), nullptr) << "reading after the last entry";
  vfsCloseDirectory(scan);
  return names;
}

// ---- start-up ----------------------------------------------------------------

TEST(VfsStartup, TextsAndDirectoriesStartOnFirstUse) {
  // No vfsStartup call comes first: the getters themselves must bring the manager up.
  EXPECT_STREQ(vfsGetSeparator(), "\\");
  EXPECT_STREQ(vfsGetVolumeSeparator(), ":");
  EXPECT_STREQ(vfsGetRootSeparator(), "\\");
  EXPECT_STREQ(vfsGetCurrentDirectoryName(), ".");
  EXPECT_STREQ(vfsGetParentDirectoryName(), "..");
  // EXPECT_EQ on two char pointers compares addresses, unlike the EXPECT_STREQ lines, so this
  // holds just when both calls answer the same storage.
  EXPECT_EQ(vfsGetSeparator(), vfsGetSeparator()) << "texts are shared, not copied";
  EXPECT_EQ(vfsGetTemplateLetter(), 'X');

  EXPECT_EQ(printed(vfsGetStartupDirectory()), native(hostCwd()));
  EXPECT_EQ(vfsPathCompareMode(vfsGetCurrentDirectory(), vfsGetStartupDirectory(), vfsPathCOMPARE_EXACT), 0);
  // The contents were found equal above; here the pointers must differ. If both names shared one
  // record, changing directory would also move the startup directory.
  EXPECT_NE(vfsGetCurrentDirectory(), vfsGetStartupDirectory()) << "the current directory is its own copy";

  const vfsVolume *volume = vfsGetCurrentVolume();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->drive, -1) << "no drives on this host";
  EXPECT_EQ(volume->name, nullptr);
}

// Makes the host's current-directory query fail once per case. ENOMEM and EACCES have classes of
// their own, while ERANGE and ENOENT stand for the numbers that end in the general system class.
TEST(VfsStartup, CurrentDirectoryFailuresRaiseByErrno) {
  struct Case {
    int error;
    const vexClass *expected;
  } cases[] = {
      {ENOMEM, &vexFSNoMemoryClass},
      {EACCES, &vexFSAccessClass},
      {ERANGE, &vexFSSystemClass},
      {ENOENT, &vexFSSystemClass},
  };
  // The counts are taken once, before the manager has started, and serve every round. That works
  // because each round ends with a shutdown, which brings the pools back to this level.
  size_t paths = vfsPathCountInUse(), volumes = vfsVolumeCountInUse();
  for (const Case &c : cases) {
    platformTestFailNext("crtGetcwd", 1, (DWORD)c.error);
    auto got = raisedWithErrno([] { vfsGetCurrentDirectory(); });
    EXPECT_EQ(got.first, c.expected) << "errno " << c.error;
    EXPECT_EQ(got.second, c.error);
    EXPECT_EQ(vfsVolumeCountInUse(), volumes) << "the failed start freed what it made";
    EXPECT_EQ(vfsPathCountInUse(), paths);
    // The failed start left nothing half made: the next use starts cleanly.
    EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(hostCwd())) << "errno " << c.error;
    // Stops the manager again so that the next case goes through a start. With the manager still
    // running, the next vfsGetCurrentDirectory would have no reason to query the host and the
    // injected failure would not be met.
    _vfsShutdown();
  }
}

TEST(VfsStartup, RecoversFromEachFailedAllocation) {
  char program[] = "prog";
  static char *arguments[] = {program, nullptr};
  platformTestSetModuleFileName("/opt/nembra/bin/helpsrv");
  // A start that fails part-way must free what it made: the records it
  // leaves in the shared path and volume pools would never be freed.
  static bool leftRecords = false;
  // The callback answers false when the start raised, and true when it succeeded with the right
  // program directory and no attempt so far left records behind. The lambdas capture nothing,
  // which is why the vector and the flag are static.
  expectRecoversFromEachFailedAllocation(
      [] {
        size_t paths = vfsPathCountInUse(), volumes = vfsVolumeCountInUse();
        if (raised([] { vfsStartup(1, arguments); })) {
          // The flag is sticky: one leaking attempt keeps it set, so the later successful attempt
          // answers false as well and the leak cannot be hidden by a clean finish.
          leftRecords |= vfsPathCountInUse() != paths || vfsVolumeCountInUse() != volumes;
          return false;
        }
        return !leftRecords && vfsGetCurrentDirectory() != nullptr &&
               printed(vfsGetProgramDirectory()) == "\\opt\\nembra\\bin";
      },
      24);
}

// A count of zero with a good vector and a count of one with a null vector are both refused with
// the null-argument class.
TEST(VfsStartup, ArgumentsAreChecked) {
  char program[] = "prog";
  char *arguments[] = {program, nullptr};
  EXPECT_EQ(raised([&] { vfsStartup(0, arguments); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { vfsStartup(1, nullptr); }), &vexArgNullClass);
}

// The module file's last element is dropped to get the directory: /opt/nembra/bin/helpsrv gives
// \opt\nembra\bin.
TEST(VfsStartup, ProgramDirectoryAndNameComeFromTheModuleFile) {
  platformTestSetModuleFileName("/opt/nembra/bin/helpsrv");
  char program[] = "helpsrv";
  char *arguments[] = {program, nullptr};
  vfsStartup(1, arguments);
  const vfsPath *directory = vfsGetProgramDirectory();
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(printed(directory), "\\opt\\nembra\\bin");
  // The type field is masked before the comparison, so other bits in it do not disturb the check
  // for an absolute path.
  EXPECT_EQ(directory->type & vfsPathTYPE_MASK, vfsPathTYPE_ABSOLUTE);
  EXPECT_STREQ(vfsGetProgramName(), "helpsrv");

  // After a restart the program directory is found again, without reading
  // the vector, which the entry may have freed by then.
  _vfsShutdown();
  // Clearing argument zero makes a second reading visible: a start that finds null there uses the
  // startup directory instead, and the expected text would no longer match.
  arguments[0] = nullptr;
  EXPECT_EQ(printed(vfsGetProgramDirectory()), "\\opt\\nembra\\bin");
}

// Dropping the last element of bin/helpsrv leaves the one element bin. The leading separator in
// the printed \bin comes from the absolute type, not from the module file's text.
TEST(VfsStartup, RelativeModuleFileIsMarkedAbsolute) {
  platformTestSetModuleFileName("bin/helpsrv");
  char program[] = "helpsrv";
  char *arguments[] = {program, nullptr};
  vfsStartup(1, arguments);
  EXPECT_EQ(printed(vfsGetProgramDirectory()), "\\bin");
}

// A vector whose first element is null is accepted, unlike a null vector. The program directory
// then equals the startup directory, and the program name stays null because nothing supplies one.
TEST(VfsStartup, WithoutArgumentZeroTheStartupDirectoryStandsIn) {
  EXPECT_EQ(vfsGetProgramDirectory(), nullptr) << "no argument vector yet";
  char *arguments[] = {nullptr};
  vfsStartup(1, arguments);
  ASSERT_NE(vfsGetProgramDirectory(), nullptr);
  EXPECT_EQ(vfsPathCompareMode(vfsGetProgramDirectory(), vfsGetStartupDirectory(), vfsPathCOMPARE_EXACT), 0);
  EXPECT_EQ(vfsGetProgramName(), nullptr);
}

// The failure is injected for one call, so the second vfsStartup reads the module file normally.
// No shutdown stands between the two: the failed start must itself leave the manager ready to be
// started again.
TEST(VfsStartup, UnreadableModuleFileRaisesAndLeavesTheManagerStopped) {
  char program[] = "helpsrv";
  char *arguments[] = {program, nullptr};
  platformTestFailNext("GetModuleFileNameA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(raised([&] { vfsStartup(1, arguments); }), &vexFSSystemClass);
  platformTestSetModuleFileName("/x/helpsrv");
  vfsStartup(1, arguments);
  EXPECT_EQ(printed(vfsGetProgramDirectory()), "\\x");
}

// The module name is 309 characters long: a slash, 300 letters and the eight of /helpsrv. Raising
// is required because a truncated name would lose its last element at the wrong place.
TEST(VfsStartup, ModuleFileNameThatDoesNotFitRaises) {
  platformTestSetModuleFileName(("/" + std::string(300, 'd') + "/helpsrv").c_str());
  char program[] = "helpsrv";
  char *arguments[] = {program, nullptr};
  EXPECT_EQ(raised([&] { vfsStartup(1, arguments); }), &vexFSSystemClass)
      << "a cut-short name would give a wrong program directory";
}

// ---- the home directory --------------------------------------------------------

struct HomeCase {
  const char *name;
  // Null and the empty string are different inputs here: null removes the variable, while an empty
  // value is set and can still answer.
  const char *home;       // null: unset
  const char *homeDrive;  // null: unset
  const char *homePath;   // null: unset
  const char *environmentKey;  // registry "Environment" HOME, or null
  const char *productKey;      // registry "Software\Morvane\Nembra C\2.6" HOME, or null
  const char *expected;        // printed
  // The number of the drive letter counted from A as 1, so H: is 8 and E: is 5. Zero means that
  // the home path has no volume.
  int drive;
};

// googletest finds this overload and prints a failing parameter by its name instead of dumping the
// bytes of the structure.
void PrintTo(const HomeCase &c, std::ostream *out) { *out << c.name; }

class VfsHome : public testing::TestWithParam<HomeCase> {};

// Passing null must actively unset the variable, or a value from the surrounding environment or an
// earlier case in the same process would answer in its place.
void setOrUnset(const char *name, const char *value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

// Sets up the sources a case names, then checks which one answered. The lookup caches its result,
// so the environment and registry must be prepared before the first vfsFindHomeDirectory call.
TEST_P(VfsHome, FirstSourceThatAnswers) {
  const HomeCase &c = GetParam();
  setOrUnset("HOME", c.home);
  setOrUnset("HOMEDRIVE", c.homeDrive);
  setOrUnset("HOMEPATH", c.homePath);
  if (c.environmentKey) platformTestRegistrySetString(HKEY_CURRENT_USER, "Environment", "HOME", c.environmentKey);
  if (c.productKey)
    platformTestRegistrySetString(HKEY_CURRENT_USER, "Software\\Morvane\\Nembra C\\2.6", "HOME", c.productKey);

  const vfsPath *home = vfsFindHomeDirectory();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(printed(home), c.expected);
  // A home without a volume is folded to drive 0, matching the table, so the check needs no
  // separate branch for a null volume.
  int drive = home->volume ? home->volume->drive : 0;
  EXPECT_EQ(drive, c.drive);

  // Found once: later changes of the sources are not seen.
  setenv("HOME", "/elsewhere", 1);
  // The same pointer comes back although HOME has changed, which shows that the cached record is
  // answered and not an equal one made anew.
  EXPECT_EQ(vfsFindHomeDirectory(), home);
  vfsPath *copy = vfsGetHomeDirectory();
  EXPECT_NE(copy, home) << "the getter hands out a copy";
  EXPECT_EQ(vfsPathCompareMode(copy, home, vfsPathCOMPARE_EXACT), 0);
  // The copy belongs to the caller, unlike the result of vfsFindHomeDirectory, which stays with
  // the manager and is not destroyed here.
  vfsPathDestroy(copy);
}

// Longer than any path's text (a leaked object: no global destructor).
const char *longHome() {
  // HomeCase keeps just the pointer, so the text behind c_str must stay in place for as long as
  // the parameter table is used.
  static const std::string *text = new std::string("/" + std::string(300, 'h'));
  return text->c_str();
}

// The order of the sources is HOME, then HOMEDRIVE together with HOMEPATH, then the Environment
// key, then the product key, then the root. A drive or a path alone does not count: H: without a
// path falls through to E:\env, drive 5. An empty HOME answers "." and ends the search, whereas an
// empty registry value is skipped. A HOME of 301 characters is skipped too.
INSTANTIATE_TEST_SUITE_P(
    Chain, VfsHome,
    testing::Values(
        HomeCase{"Home", "/home/me", "H:", "\\users\\me", "E:\\env", "\\soft", "\\home\\me", 0},
        HomeCase{"EmptyHomeStillAnswers", "", "H:", "\\users\\me", nullptr, nullptr, ".", 0},
        HomeCase{"DriveAndPath", nullptr, "H:", "\\users\\me", "E:\\env", nullptr, "H:\\users\\me", 8},
        HomeCase{"DriveWithoutPath", nullptr, "H:", nullptr, "E:\\env", nullptr, "E:\\env", 5},
        HomeCase{"PathWithoutDrive", nullptr, nullptr, "\\users\\me", nullptr, "\\soft", "\\soft", 0},
        HomeCase{"EnvironmentKeyBeforeProductKey", nullptr, nullptr, nullptr, "/env/home", "\\soft", "\\env\\home", 0},
        HomeCase{"ProductKey", nullptr, nullptr, nullptr, nullptr, "\\soft\\home", "\\soft\\home", 0},
        HomeCase{"EmptyRegistryValueFallsThrough", nullptr, nullptr, nullptr, "", "\\soft", "\\soft", 0},
        HomeCase{"NothingAnywhereGivesTheRoot", nullptr, nullptr, nullptr, nullptr, nullptr, "\\", 0},
        HomeCase{"OverlongHomeFallsThrough", longHome(), nullptr, nullptr, nullptr, nullptr, "\\", 0}),
    [](const testing::TestParamInfo<HomeCase> &info) { return std::string(info.param.name); });

// Shutdown must drop the cached home directory; otherwise the second lookup would still print
// \first.
TEST(VfsHomeLookup, IsMadeAgainAfterShutdown) {
  setenv("HOME", "/first", 1);
  EXPECT_EQ(printed(vfsFindHomeDirectory()), "\\first");
  _vfsShutdown();
  setenv("HOME", "/second", 1);
  EXPECT_EQ(printed(vfsFindHomeDirectory()), "\\second");
}

// ---- changing directory ------------------------------------------------------------

class VfsDirectories : public testing::Test {
 protected:
  // Builds a, a/b and a plain file in the current directory. The mkdir calls must succeed, so each
  // test needs a directory where these names are still free. A failed assertion here makes
  // googletest skip the test body.
  void SetUp() override {
    ASSERT_EQ(mkdir("a", 0700), 0);
    ASSERT_EQ(mkdir("a/b", 0700), 0);
    std::ofstream("file") << "x";
    // Recorded from the host before any test moves, as the base for the absolute paths and for
    // checking where the process ends up.
    start = hostCwd();
  }
  std::string start;
};

// The argument is just "a", yet the record must be the full absolute path. Storing the relative
// argument would leave a record that depends on the directory it is meant to describe.
TEST_F(VfsDirectories, RelativeChangeIsReadBackFromThePlatform) {
  vfsPathGuard a{vfsPathCreateFromString("a")};
  vfsSetCurrentDirectory(a.get());
  EXPECT_EQ(hostCwd(), start + "/a");
  EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(start + "/a"));
  EXPECT_EQ(vfsGetCurrentDirectory()->type & vfsPathTYPE_MASK, vfsPathTYPE_ABSOLUTE);
}

TEST_F(VfsDirectories, AbsoluteChangeIsRecordedAsGivenUnlessItHasDotElements) {
  vfsPathGuard b{vfsPathCreateFromHost((start + "/a/b").c_str())};
  vfsSetCurrentDirectory(b.get());
  EXPECT_EQ(vfsPathCompareMode(vfsGetCurrentDirectory(), b.get(), vfsPathCOMPARE_EXACT), 0);

  // \...\a\b\..\.. names the start; recording it as written would make it
  // compare unequal to the start directory.
  vfsPathGuard up{vfsPathCreateFromHost((start + "/a/b/../..").c_str())};
  vfsSetCurrentDirectory(up.get());
  EXPECT_EQ(hostCwd(), start);
  EXPECT_EQ(vfsPathCompareMode(vfsGetCurrentDirectory(), vfsGetStartupDirectory(), vfsPathCOMPARE_EXACT), 0);
}

// The argument is the very record that the call replaces. The setter must therefore finish reading
// it before it frees or overwrites the old value.
TEST_F(VfsDirectories, SettingTheRecordedDirectoryItselfIsSafe) {
  vfsPathGuard a{vfsPathCreateFromString("a")};
  vfsSetCurrentDirectory(a.get());
  vfsSetCurrentDirectory(vfsGetCurrentDirectory());
  EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(start + "/a"));
}

TEST_F(VfsDirectories, PushThenPopRestoresTheDirectoryExactly) {
  // A copy is needed because the manager owns the current-directory record and replaces it during
  // the pushes; a kept pointer would not preserve the old value.
  vfsPathGuard before{vfsPathCopy(vfsGetCurrentDirectory())};
  vfsPathGuard a{vfsPathCreateFromString("a")};
  vfsPathGuard b{vfsPathCreateFromString("b")};
  vfsPushDirectory(a.get());
  // The relative b is resolved against the directory the first push entered, so the process ends
  // in a/b and two directories are saved.
  vfsPushDirectory(b.get());
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 2);
  EXPECT_EQ(hostCwd(), start + "/a/b");

  vfsPopDirectory();
  EXPECT_EQ(hostCwd(), start + "/a");
  EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(start + "/a"));
  vfsPopDirectory();
  EXPECT_EQ(hostCwd(), start);
  EXPECT_EQ(vfsPathCompareMode(vfsGetCurrentDirectory(), before.get(), vfsPathCOMPARE_EXACT), 0);
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 0);

  // Popping an empty stack raises and leaves the current directory where it was.
  EXPECT_EQ(raised([] { vfsPopDirectory(); }), &vexFSUserRequestClass);
  EXPECT_EQ(hostCwd(), start);
}

// The directory must be saved on the stack only if the change succeeds. A leftover entry would
// make the caller's next pop return to a directory it never left.
TEST_F(VfsDirectories, FailedPushLeavesStackAndDirectoryAlone) {
  vfsPathGuard missing{vfsPathCreateFromString("missing")};
  EXPECT_EQ(raised([&] { vfsPushDirectory(missing.get()); }), &vexFSNameClass);
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 0) << "a push that raised must not need a pop";
  EXPECT_EQ(hostCwd(), start);
  EXPECT_EQ(raised([] { vfsPopDirectory(); }), &vexFSUserRequestClass);
}

// The push saves a/b, which is then removed, so the pop cannot go back there. It raises, but the
// entry is gone afterwards; keeping it would make each later pop fail on the same directory and
// block the entries below.
TEST_F(VfsDirectories, PopOfAVanishedDirectoryStillDropsIt) {
  vfsPathGuard b{vfsPathCreateFromHost((start + "/a/b").c_str())};
  vfsPathGuard a{vfsPathCreateFromHost((start + "/a").c_str())};
  vfsSetCurrentDirectory(b.get());
  vfsPushDirectory(a.get());
  ASSERT_EQ(rmdir((start + "/a/b").c_str()), 0);
  EXPECT_EQ(raised([] { vfsPopDirectory(); }), &vexFSNameClass);
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 0);
}

// The second half of the pair is the platform's own error code, not a host errno: 2 for the
// missing name and 267 for the plain file. A refused change also keeps the old record.
TEST_F(VfsDirectories, RealRefusalsRaiseByTheirCode) {
  vfsPathGuard missing{vfsPathCreateFromString("missing")};
  vfsPathGuard file{vfsPathCreateFromString("file")};
  auto got = raisedWithErrno([&] { vfsSetCurrentDirectory(missing.get()); });
  EXPECT_EQ(got.first, &vexFSNameClass);
  EXPECT_EQ(got.second, 2);
  got = raisedWithErrno([&] { vfsSetCurrentDirectory(file.get()); });
  EXPECT_EQ(got.first, &vexFSIsDirectoryClass);
  EXPECT_EQ(got.second, 267);
  EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(start)) << "the record is kept after a refusal";
}

// Injects each code once into the platform call. Several codes share the name class, while 31 and
// 8 check that a code without a class of its own ends in the general file-system class.
TEST_F(VfsDirectories, PlatformErrorCodesChooseTheException) {
  struct Case {
    DWORD code;
    const vexClass *expected;
  } cases[] = {
      {2, &vexFSNameClass},          {3, &vexFSNameClass},
      {53, &vexFSNameClass},         {123, &vexFSNameClass},
      {5, &vexFSAccessClass},        {206, &vexFSMaxPathLengthClass},
      {267, &vexFSIsDirectoryClass}, {31, &vexFileSystemClass},
      {8, &vexFileSystemClass},
  };
  vfsPathGuard a{vfsPathCreateFromString("a")};
  for (const Case &c : cases) {
    platformTestFailNext("SetCurrentDirectoryA", 1, c.code);
    auto got = raisedWithErrno([&] { vfsSetCurrentDirectory(a.get()); });
    EXPECT_EQ(got.first, c.expected) << "code " << c.code;
    EXPECT_EQ(got.second, (int)c.code) << "the code is the record's error number";
    EXPECT_EQ(hostCwd(), start);
  }
}

TEST_F(VfsDirectories, VolumesWithoutDrivesFallThrough) {
  // A drive cannot be made current here: the change is refused before the
  // directory is touched.
  vfsPathGuard onDrive{vfsPathCreateFromString("D:\\a")};
  EXPECT_EQ(raised([&] { vfsSetCurrentDirectory(onDrive.get()); }), &vexFSUserRequestClass);
  // Asked directly, the volume change answers 0 for a drive instead of raising; it is the
  // directory change above that turns the refusal into an exception.
  EXPECT_EQ(vfsSetCurrentVolume(onDrive->volume), 0);

  // A server and share needs no drive change and leaves the current volume
  // alone; this host has no shares, so the directory change itself fails.
  vfsPathGuard share{vfsPathCreateFromString("\\\\srv\\share\\x")};
  ASSERT_NE(share->volume, nullptr);
  EXPECT_EQ(vfsSetCurrentVolume(share->volume), 1);
  auto got = raisedWithErrno([&] { vfsSetCurrentDirectory(share.get()); });
  EXPECT_EQ(got.first, &vexFSNameClass);
  EXPECT_EQ(got.second, 53);
  EXPECT_EQ(vfsGetCurrentVolume()->drive, -1);
  EXPECT_EQ(vfsGetCurrentVolume()->name, nullptr);

  // The current volume itself is already current.
  EXPECT_EQ(vfsSetCurrentVolume(vfsGetCurrentVolume()), 1);
}

// ---- temporary names -------------------------------------------------------------

bool allDigits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(VfsTempName, ReplacesEveryLetterWithDigits) {
  // The templates are char arrays and not literals because the function writes into its argument.
  char first[] = "AnonymousXXXXXX";
  char second[] = "AnonymousXXXXXX";
  EXPECT_EQ(vfsMakeTempName(first), first) << "changed in place";
  vfsMakeTempName(second);
  std::string a = first, b = second;
  ASSERT_EQ(a.size(), std::strlen("AnonymousXXXXXX"));
  ASSERT_EQ(b.size(), a.size());
  EXPECT_EQ(a.substr(0, 9), "Anonymous");
  EXPECT_TRUE(allDigits(a.substr(9))) << a;
  EXPECT_TRUE(allDigits(b.substr(9))) << b;

  // The letters need not stand together at the end: positions 2 and 5 are template letters here,
  // and the characters around them must survive unchanged.
  char mixed[] = "a.X.bXc";
  vfsMakeTempName(mixed);
  EXPECT_EQ(std::string(mixed).substr(0, 2), "a.");
  EXPECT_EQ(std::string(mixed).substr(3, 2), ".b");
  EXPECT_EQ(mixed[6], 'c');
  char none[] = "plain";
  EXPECT_STREQ(vfsMakeTempName(none), "plain");
  EXPECT_EQ(raised([] { vfsMakeTempName(nullptr); }), &vexArgNullClass);
}

TEST(VfsTempName, DigitsRunOutAndStartAgain) {
  // More letters than any number has digits: the digits repeat in order.
  char name[] = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
  vfsMakeTempName(name);
  std::string text = name;
  ASSERT_TRUE(allDigits(text));
  // Finds the shortest shift at which the text equals its own beginning. For 123123 a shift of 3
  // compares the last three characters with the first three and fits. If no shift up to ten fits,
  // the loop leaves 11 and the check below fails.
  size_t period = 1;
  while (period <= 10 && text.compare(period, std::string::npos, text, 0, text.size() - period) != 0) ++period;
  EXPECT_LE(period, 10u) << text << " is not one number of at most ten digits repeated";
}

TEST(VfsTempName, SuccessiveNamesDiffer) {
  // A fixed seed makes the 200 names the same on each run, so the check for duplicates cannot fail
  // by chance.
  _vfsSeedTempNames(20261212);
  std::set<std::string> names;
  for (int i = 0; i < 200; i++) {
    char name[] = "AnonymousXXXXXXXXXX";
    names.insert(vfsMakeTempName(name));
  }
  EXPECT_EQ(names.size(), 200u);
}

// Draws three numbers from a known seed, seeds again, and draws with a temporary name made before
// each number. Equal sequences show that the names neither consumed a number nor set a new seed.
TEST(VfsTempName, LeavesTheStandardGeneratorAlone) {
  std::srand(7);
  int expected[3] = {std::rand(), std::rand(), std::rand()};
  std::srand(7);
  int got[3];
  for (int &value : got) {
    char name[] = "tmpXXXXXX";
    vfsMakeTempName(name);
    value = std::rand();
  }
  EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(expected, expected + 3))
      << "temporary names must not reseed or draw from the process's generator";
}

// ---- listings --------------------------------------------------------------------

TEST(VfsListing, HandsOutEveryEntryWithDotAndDotDot) {
  ASSERT_EQ(mkdir("dir", 0700), 0);
  ASSERT_EQ(mkdir("dir/sub", 0700), 0);
  std::ofstream("dir/one") << "1";
  std::ofstream("dir/two") << "2";
  vfsPathGuard dir{vfsPathCreateFromString("dir")};
  std::vector<std::string> names = listAll(dir.get());
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  // The order after the two dot entries is up to the host, so the names are compared without
  // order. A multiset is used because a set would hide a name handed out twice.
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            (std::multiset<std::string>{".", "..", "one", "sub", "two"}));

  // An empty directory still has its two entries.
  vfsPathGuard sub{vfsPathCreateFromString("dir\\sub")};
  EXPECT_EQ(listAll(sub.get()), (std::vector<std::string>{".", ".."}));
}

TEST(VfsListing, AbsoluteAndRootPaths) {
  std::ofstream("marker") << "m";
  vfsPathGuard here{vfsPathCopy(vfsGetCurrentDirectory())};
  std::vector<std::string> names = listAll(here.get());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{".", "..", "marker"}));

  // An absolute path with no elements is the root; the null ends the argument list straight away.
  vfsPathGuard root{vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, nullptr)};
  std::vector<std::string> top = listAll(root.get());
  std::set<std::string> expected{".", ".."};
  // The standard iterator leaves out the dot entries, so they are put into the expected set by
  // hand.
  for (const auto &entry : std::filesystem::directory_iterator("/")) expected.insert(entry.path().filename().string());
  EXPECT_EQ(std::set<std::string>(top.begin(), top.end()), expected) << "the root's pattern is \\*.*";
}

TEST(VfsListing, APathPrintedLongerThanParsedTextIsListedWhole) {
  // Built element by element, the path prints to more than 255 characters.
  std::string outer(200, 'o'), inner(100, 'i');
  ASSERT_EQ(mkdir(outer.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((outer + "/" + inner).c_str(), 0700), 0);
  std::ofstream(outer + "/" + inner + "/marker") << "m";
  // The elements have 200 and 100 characters, so each is a legal file name, and with the separator
  // the path prints to 301.
  vfsPathGuard dir{vfsPathCreateFromStrings(vfsPathTYPE_RELATIVE, outer.c_str(), inner.c_str(), nullptr)};
  ASSERT_GT(printed(dir.get()).size(), vfsPathMAX_TEXT);
  std::vector<std::string> names = listAll(dir.get());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{".", "..", "marker"}));
}

// A missing name, a plain file and a refused search all raise the same class when the scan is
// opened. The cause stays available in the error number, checked for the refused search.
TEST(VfsListing, DirectoriesThatCannotBeListed) {
  std::ofstream("file") << "x";
  vfsPathGuard missing{vfsPathCreateFromString("missing")};
  vfsPathGuard file{vfsPathCreateFromString("file")};
  EXPECT_EQ(raised([&] { vfsOpenDirectory(missing.get()); }), &vexFSNameDirectoryNameClass);
  EXPECT_EQ(raised([&] { vfsOpenDirectory(file.get()); }), &vexFSNameDirectoryNameClass);
  platformTestFailNext("FindFirstFileA", 1, ERROR_ACCESS_DENIED);
  vfsPathGuard here{vfsPathCreateFromString(".")};
  auto got = raisedWithErrno([&] { vfsOpenDirectory(here.get()); });
  EXPECT_EQ(got.first, &vexFSNameDirectoryNameClass);
  EXPECT_EQ(got.second, (int)ERROR_ACCESS_DENIED);
}

// Null means the end of the list, so a failure reported as null would pass for a complete listing.
// The scan still exists after the exception and has to be closed by its owner.
TEST(VfsListing, AFailedNextEntryRaisesInsteadOfEndingTheList) {
  std::ofstream("one") << "1";
  vfsPathGuard here{vfsPathCreateFromString(".")};
  vfsDirectory *scan = vfsOpenDirectory(here.get());
  vstr *first = vfsReadDirectory(scan);
  EXPECT_STREQ(first, ".");
  vstrDestroy(first);
  platformTestFailNext("FindNextFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(raised([&] { vfsReadDirectory(scan); }), &vexFileSystemClass);
  vfsCloseDirectory(scan);
}

TEST(VfsListing, ShutdownEndsScansLeftOpen) {
  size_t pathsBefore = vfsPathCountInUse();
  vfsGetCurrentDirectory();
  vfsPathGuard here{vfsPathCreateFromString(".")};
  // The two scans are dropped without being closed, so shutdown alone has to release them and the
  // paths they hold.
  vfsOpenDirectory(here.get());
  vfsOpenDirectory(here.get());
  _vfsShutdown();
  EXPECT_EQ(vfsPathCountInUse(), pathsBefore + 1) << "only the test's own path is left";
}

// ---- shutdown ----------------------------------------------------------------------

int hookCalls;

TEST(VfsShutdown, CallsTheHookOnceAndStartsAgain) {
  // The counter lives outside the test because the hook is a lambda without captures. The counts
  // below are taken before the manager makes any records.
  hookCalls = 0;
  size_t pathsBefore = vfsPathCountInUse();
  size_t volumesBefore = vfsVolumeCountInUse();
  ASSERT_EQ(mkdir("a", 0700), 0);
  vfsPathGuard a{vfsPathCreateFromString("a")};
  // The push and the home lookup fill the stack and the cache, so shutdown has saved directories
  // and a home record to free.
  vfsPushDirectory(a.get());
  vfsFindHomeDirectory();
  vfsSetShutdownHook([] { hookCalls++; });
  EXPECT_NE(vfsGetShutdownHook(), nullptr);

  // The manager's shutdown runs with the module's.
  vmoduleDestroy(vmoduleGetCurrent());
  EXPECT_EQ(hookCalls, 1);
  _vfsShutdown();
  EXPECT_EQ(hookCalls, 1) << "a stopped manager has nothing to shut down";
  EXPECT_EQ(vfsPathCountInUse(), pathsBefore + 1) << "every directory record was freed";
  EXPECT_EQ(vfsVolumeCountInUse(), volumesBefore);

  // Shutdown also forgets the hook. The getters below start the manager anew, and the final
  // shutdown therefore leaves the count at one.
  EXPECT_EQ(vfsGetShutdownHook(), nullptr);
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 0);
  EXPECT_EQ(printed(vfsGetCurrentDirectory()), native(hostCwd()));
  _vfsShutdown();
  EXPECT_EQ(hookCalls, 1);
}

}  // namespace
