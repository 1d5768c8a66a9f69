// The user file: seeded from "vuser.vr", written back with mode 0600 into
// what the disk holds, and never lost: a full or failing disk and a crash
// at every step leave the old file or the new one, whole; damaged files are
// kept aside, each of them (up to eight), the user file on disk at every
// step; a refused one is left alone; links planted at the four names are
// never written or opened through; without the lock nothing is written. A
// flush writes the same way at any time, the file staying open, and the
// exit write-back still runs after it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file.h"
#include "runtime/vmain.h"
#include "window/app/vapp_int.h"
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

class UserFile : public AppTest {
 protected:
  std::string path(const char *suffix = "") const { return userFile() + suffix; }
  // An old user file: "other" and "apptest" dictionaries, "Preferences".
  void writeOld(uint32_t format = vresourceFLAG_CHUNK) {
    File old(userFile(), format);
    setString(old.dict({"ApplicationPreferences", "other"}), "value", "other's");
    setString(old.dict({"ApplicationPreferences", "apptest"}), "value", "old");
    setString(old.dict({"Preferences"}), "shared", "old");
  }
  // Starts and gives this run's values.
  vapplication *startAndChange() {
    startAs("apptest.exe");
    vapplication *application = vapplicationGetCurrent();
    setString(vapplicationGetUserPrefDict(application), "value", "new");
    setString(vresourceGet(_vapplicationGetUserFile(), N("Preferences")), "shared", "new");
    return application;
  }
  // The text at a path of tags in a file on disk read whole; "(absent)"
  // when a tag is missing, "(unreadable)" when the file does not open
  // properly closed.
  static std::string stored(const std::string &file, std::initializer_list<const char *> tags) {
    std::string text = "(unreadable)";
    vresource root = 0;
    vexWITH_HANDLING {
      vfsPathGuard at(vfsPathCreateFromHost(file.c_str()));
      root = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
      vresource here = root;
      text.clear();
      for (const char *tag : tags) {
        vresource next;
        if (!vresourceTestGet(here, N(tag), &next)) {
          text = "(absent)";
          break;
        }
        here = next;
      }
      if (text.empty()) {
        vstr *value = nullptr;
        vresourceTestGetString(here, nullptr, &value);
        text = value ? std::string(value, vstrLength(value)) : "(no text)";
        vstrDestroy(value);
      }
    } vexON_EXCEPTION {
      text = "(unreadable)";
      vexDISCARD();
    } vexEND_HANDLING;
    if (root) vresourceCloseFile(root);
    return text;
  }
  std::string appValue(const std::string &file) const { return stored(file, {"ApplicationPreferences", "apptest", "value"}); }
};

// ---- seeding and the mode -------------------------------------------------------------------

class Seeded : public UserFile, public ::testing::WithParamInterface<bool> {};

TEST_P(Seeded, AMissingOrEmptyUserFileStartsFromVuserAndIsWrittenWithModeSixHundred) {
  if (GetParam()) std::ofstream(userFile()).close();  // an empty file
  {
    File seed(home + "/vuser.vr");
    setString(seed.dict({"Preferences"}), "seed", "from vuser");
    setString(seed.dict({"ApplicationPreferences", "other"}), "value", "other's");
  }
  int mask = crtUmask(0277);  // would take the owner's write away
  startAs("apptest.exe");
  vapplication *application = vapplicationGetCurrent();
  EXPECT_EQ(pref("seed"), "from vuser");
  setString(vapplicationGetUserPrefDict(application), "value", "new");
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  crtUmask(mask);
  struct stat status;
  ASSERT_EQ(stat(userFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(stored(userFile(), {"Preferences", "seed"}), "from vuser");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_TRUE(exists(path(".lock")));
  EXPECT_FALSE(exists(path(".new")));
}
INSTANTIATE_TEST_SUITE_P(MissingOrEmpty, Seeded, ::testing::Bool());

// What the disk holds at exit is what this run's dictionaries are merged
// into: another program's dictionary written meanwhile stays.
TEST_F(UserFile, TheWriteBackKeepsWhatOtherProgramsWroteMeanwhile) {
  writeOld(0);
  startAndChange();
  {
    vfsPathGuard at(vfsPathCreateFromHost(userFile().c_str()));
    vresource disk = vresourceOpenFile(at.get(), vfsOPEN_READ_WRITE);
    vresource applications = vresourceGet(disk, N("ApplicationPreferences"));
    setString(vresourceCreate(applications, N("third"), vresDICTIONARY), "value", "third's");
    vresourceCloseFile(disk);
  }
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "third", "value"}), "third's");
  EXPECT_EQ(stored(userFile(), {"Preferences", "shared"}), "new");
  EXPECT_EQ(vresourceTestFile(vfsPathGuard(vfsPathCreateFromHost(userFile().c_str())).get()), vresourceFILE_BTREE)
      << "the old file's format";
}

// ---- application names outside 7 bits -----------------------------------------------------

// The file stores tags as 7-bit characters: an application named "Café"
// keeps its dictionary under an escaped tag, through start, every rebuild
// of the preferences, the write-back and the next run; the dictionaries of
// other applications keep their plain names.
TEST_F(UserFile, AnApplicationNamedOutsideSevenBitsKeepsItsDictionaryThroughWriteBackAndReload) {
  const std::string cafe = "Caf\xC3\xA9";
  // The program's file name is read once per process: the name comes from
  // "RESOURCE_NAME".
  auto startNamed = [&](const std::string &name) {
    vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral(name.c_str()));
    startAs("apptest.exe");
    vapplication *application = vapplicationGetCurrent();
    EXPECT_STREQ(application->name, name.c_str());
    return application;
  };
  writeOld();
  vapplication *application = startNamed(cafe);
  vresource own = vapplicationGetUserPrefDict(application);
  ASSERT_NE(own, 0u);
  setString(own, "value", "caf\xC3\xA9's");
  for (int level = 0; level <= 7; ++level)
    EXPECT_EQ(raised([&] { vapplicationApplyPreferences(application, level); }), nullptr) << level;
  EXPECT_EQ(pref("value"), "caf\xC3\xA9's") << "its dictionary is level 4";
  ASSERT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "Caf%C3%A9", "value"}), "caf\xC3\xA9's");
  EXPECT_EQ(appValue(userFile()), "old");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");

  _vapplicationResetForTests();
  application = startNamed(cafe);
  EXPECT_EQ(pref("value"), "caf\xC3\xA9's") << "read back in the next run";
  vresource applications = vresourceGet(_vapplicationGetUserFile(), N("ApplicationPreferences"));
  EXPECT_EQ(vapplicationGetUserPrefDict(application), vresourceGet(applications, N("Caf%C3%A9")));
  _vapplicationResetForTests();
  startNamed("apptest");
  EXPECT_EQ(pref("value"), "old") << "a 7-bit name is its own tag";
}

// ---- a full or failing disk, a crash ----------------------------------------------------

class FailingDisk : public UserFile, public ::testing::WithParamInterface<int> {};

TEST_P(FailingDisk, AFailureAtEachWriteLeavesTheOldFileByteForByteAndNoNewFile) {
  writeOld();
  startAndChange();
  std::string before = fileBytes(userFile());
  int failures = 0;
  for (int n = 1;; ++n) {
    platformTestFailNext("crtStorage", 1, static_cast<DWORD>(GetParam()), n - 1);
    int outcome = _vapplicationWriteUserFile();
    bool reached = !platformTestFaultPending("crtStorage");
    platformTestClearFaults();
    if (!reached) {
      EXPECT_EQ(outcome, vapplicationWRITE_DONE) << "no write left to fail after " << n - 1;
      break;
    }
    ++failures;
    EXPECT_EQ(outcome, vapplicationWRITE_FAILED) << "write " << n;
    EXPECT_EQ(fileBytes(userFile()), before) << "write " << n;
    EXPECT_FALSE(exists(path(".new"))) << "write " << n;
    ASSERT_LT(n, 10000);
  }
  EXPECT_GT(failures, 2);
  EXPECT_EQ(appValue(userFile()), "new");
}
INSTANTIATE_TEST_SUITE_P(Errors, FailingDisk, ::testing::Values(ENOSPC, EIO),
                         [](const auto &info) { return info.param == ENOSPC ? "NoSpace" : "IOError"; });

class Crash : public UserFile, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Crash, ACrashAtEveryStepLeavesAProperlyClosedFileWithTheOldTreeOrTheNew) {
  writeOld(GetParam());
  startAndChange();
  int olds = 0;
  for (int64_t n = 0;; ++n) {
    int64_t base = platformTestWriteCount();
    platformTestStopWritesAfter(base + n);
    _vapplicationWriteUserFile();
    int64_t made = platformTestWriteCount() - base;
    platformTestStopWritesAfter(-1);
    std::string value = appValue(userFile());
    if (made <= n) {
      EXPECT_EQ(value, "new") << "the whole write-back ran";
      break;
    }
    EXPECT_TRUE(value == "old" || value == "new") << "crash after " << n << " writes: " << value;
    EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
    if (value == "old") ++olds;
    // Put the old file back for the next step when the new one got there.
    if (value == "new") writeOld(GetParam());
    ASSERT_LT(n, 100000);
  }
  EXPECT_GT(olds, 2);
}
INSTANTIATE_TEST_SUITE_P(Formats, Crash, ::testing::Values(0u, uint32_t{vresourceFLAG_CHUNK}),
                         [](const auto &info) { return info.param ? "Chunk" : "BTree"; });

// ---- damaged and refused files ----------------------------------------------------------

struct DamageCase {
  const char *label;
  void (*damage)(const std::string &file);
};
void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.label; }

class Damaged : public UserFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, ADamagedFileIsKeptAsideAndTheFileInMemoryWrittenInItsPlace) {
  writeOld();
  GetParam().damage(userFile());
  std::string damaged = fileBytes(userFile());
  vapplication *application = startAndChange();
  EXPECT_EQ(pref("shared"), "new") << "the damaged file gave nothing";
  (void)application;
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  EXPECT_EQ(fileBytes(path(".damaged")), damaged);
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "(absent)");
}

void flipByte(const std::string &file, long offset, unsigned char bits) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekg(offset);
  char c = 0;
  io.get(c);
  io.seekp(offset);
  io.put(static_cast<char>(c | bits));
}

const DamageCase kDamage[] = {
    {"NotAResourceFile", [](const std::string &f) { std::ofstream(f, std::ios::trunc) << "not a resource file"; }},
    {"ChunkFileNotProperlyClosed", [](const std::string &f) { flipByte(f, 0, 0x20); }},
    {"Truncated", [](const std::string &f) { std::filesystem::resize_file(f, 600); }},
};
INSTANTIATE_TEST_SUITE_P(Rows, Damaged, ::testing::ValuesIn(kDamage),
                         [](const auto &info) { return std::string(info.param.label); });

// Each damaged file is kept: the newest at ".damaged", the earlier ones one
// place up each time, none renamed over another; eight are kept, and only a
// ninth removes the oldest.
TEST_F(UserFile, EveryDamagedFileIsKeptUpToEightTheOldestRemovedFirst) {
  startAndChange();
  auto copy = [&](int place) { return path(".damaged") + (place > 1 ? std::to_string(place) : ""); };
  for (int k = 1; k <= 10; ++k) {
    std::ofstream(userFile(), std::ios::trunc) << "damaged #" << k;
    ASSERT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE) << k;
    EXPECT_EQ(appValue(userFile()), "new") << k;
    for (int place = 1; place <= 9; ++place) {
      int holds = k - place + 1;  // the damage this place holds now
      if (place <= 8 && holds >= 1)
        EXPECT_EQ(fileBytes(copy(place)), "damaged #" + std::to_string(holds)) << k << " at " << place;
      else
        EXPECT_FALSE(exists(copy(place))) << k << " at " << place;
    }
  }
}

// A crash at every step of replacing a damaged file (writes, renames, the
// link and the removal of the oldest copy, counted together): the user file
// is on disk at every instant, damaged or new, or, on a volume without
// links, its copy holds the damage; no earlier copy is lost or overwritten,
// and the copies keep their order (the eighth may go once all eight places
// are taken).
struct DamagedCrashCase {
  const char *label;
  int earlier;  // copies on disk before
  bool links;   // the volume makes links
};
void PrintTo(const DamagedCrashCase &c, std::ostream *out) { *out << c.label; }

class DamagedCrash : public UserFile, public ::testing::WithParamInterface<DamagedCrashCase> {};

TEST_P(DamagedCrash, AtEveryStepTheUserFileOrItsCopyHoldsTheDamageAndNoCopyIsLost) {
  const DamagedCrashCase &c = GetParam();
  startAndChange();
  auto copy = [&](int place) { return path(".damaged") + (place > 1 ? std::to_string(place) : ""); };
  auto earlier = [](int n) { return "earlier #" + std::to_string(n); };  // 1 the oldest
  int completed = 0;
  for (int64_t n = 0;; ++n) {
    for (int place = 1; place <= 9; ++place) std::filesystem::remove(copy(place));
    for (int i = 1; i <= c.earlier; ++i) std::ofstream(copy(c.earlier - i + 1)) << earlier(i);
    std::ofstream(userFile(), std::ios::trunc) << "damaged";
    if (!c.links) platformTestFailNext("crtLink", 1000, EPERM);
    int64_t base = platformTestWriteCount();
    platformTestStopWritesAfter(base + n);
    int outcome = _vapplicationWriteUserFile();
    int64_t made = platformTestWriteCount() - base;
    platformTestStopWritesAfter(-1);
    platformTestClearFaults();
    SCOPED_TRACE("crash after " + std::to_string(n) + " writes");
    std::vector<std::string> copies;  // newest first
    for (int place = 1; place <= 9; ++place)
      if (exists(copy(place))) copies.push_back(fileBytes(copy(place)));
    EXPECT_LE(copies.size(), 8u);
    bool mainThere = exists(userFile());
    std::string main = mainThere ? fileBytes(userFile()) : "(missing)";
    EXPECT_TRUE(mainThere || !c.links) << "the user file is on disk at every instant";
    EXPECT_TRUE(main == "damaged" || appValue(userFile()) == "new" || (!c.links && !mainThere)) << main;
    bool damageKept = main == "damaged";
    std::vector<std::string> older;  // the earlier copies still on disk, newest first
    for (const std::string &text : copies)
      if (text == "damaged")
        damageKept = true;
      else
        older.push_back(text);
    EXPECT_TRUE(damageKept) << "the damaged file or a copy of it";
    // The earlier copies, newest first, the oldest possibly removed when all
    // eight places were taken.
    std::vector<std::string> expected;
    for (int i = c.earlier; i >= 1; --i) expected.push_back(earlier(i));
    if (c.earlier == 8 && older.size() == 7) expected.pop_back();
    EXPECT_EQ(older, expected);
    if (made <= n) {
      EXPECT_EQ(outcome, vapplicationWRITE_DONE);
      EXPECT_EQ(appValue(userFile()), "new");
      ASSERT_FALSE(copies.empty());
      EXPECT_EQ(copies.front(), "damaged") << "the newest copy first";
      break;
    }
    ++completed;
    ASSERT_LT(n, 100000);
  }
  EXPECT_GT(completed, 2);
}

const DamagedCrashCase kDamagedCrashes[] = {
    {"FirstDamage", 0, true},
    {"ThirdDamage", 2, true},
    {"AllPlacesTaken", 8, true},
    {"ThirdDamageWithoutLinks", 2, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, DamagedCrash, ::testing::ValuesIn(kDamagedCrashes),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(UserFile, AFileTheHostRefusesStaysAndNothingIsWritten) {
  writeOld();
  startAndChange();
  std::string before = fileBytes(userFile());
  // The lock file is made by the first open (or found by the second, once
  // made); every open after it fails: no permission, then no descriptor
  // left.
  for (int error : {EACCES, EMFILE}) {
    platformTestFailNext("crtOpen", 100, static_cast<DWORD>(error), exists(path(".lock")) ? 2 : 1);
    EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_REFUSED) << error;
    platformTestClearFaults();
    EXPECT_EQ(fileBytes(userFile()), before);
    EXPECT_FALSE(exists(path(".new")));
    EXPECT_FALSE(exists(path(".damaged")));
  }
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "new");
}

// ---- the lock -------------------------------------------------------------------------------

TEST_F(UserFile, WithoutTheLockAfterTenTriesNothingIsWritten) {
  writeOld();
  startAndChange();
  std::string before = fileBytes(userFile());
  int held = crtOpen(path(".lock").c_str(), _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(crtLocking(held, _LK_NBLCK, 1), 0);
  DWORD start = GetTickCount();
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_NO_LOCK);
  EXPECT_EQ(GetTickCount() - start, 9000u) << "ten tries, a second apart";
  EXPECT_EQ(fileBytes(userFile()), before);
  crtClose(held);
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "new");
}

TEST_F(UserFile, ASharedUserFileIsNotWritten) {
  writeOld();
  startAndChange();
  std::string before = fileBytes(userFile());
  vappinternal::module().userFile->count++;
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_SHARED);
  vappinternal::module().userFile->count--;
  EXPECT_EQ(fileBytes(userFile()), before);
}

// ---- flushing ---------------------------------------------------------------------------

// A flush writes this run's dictionaries into the file on disk, as the exit
// write-back would, and keeps the user file open: a fresh read of the disk
// holds them, other programs' dictionaries stay, and later changes go on
// into the same file in memory.
TEST_F(UserFile, AFlushWritesWhatWasSetAndKeepsTheUserFileOpen) {
  writeOld();
  vapplication *application = startAndChange();
  vresource inMemory = _vapplicationGetUserFile();
  EXPECT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_EQ(stored(userFile(), {"Preferences", "shared"}), "new");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  EXPECT_FALSE(exists(path(".new")));
  struct stat status;
  ASSERT_EQ(stat(userFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  EXPECT_EQ(_vapplicationGetUserFile(), inMemory) << "still open";
  setString(vapplicationGetUserPrefDict(application), "value", "newer");
  EXPECT_EQ(pref("value"), "newer");
  EXPECT_EQ(appValue(userFile()), "new") << "written only by the next flush";
  EXPECT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "newer");
}

// A flush does not take the exit write-back's place: at exit the file is
// written again with what changed after the flush. The program exits in a
// process of its own.
TEST_F(UserFile, TheExitWriteBackStillRunsAfterAFlushAndWritesLaterChanges) {
  writeOld();
  EXPECT_EXIT(
      {
        vapplication *application = startAndChange();
        if (vapplicationFlushUserPrefs() != vapplicationWRITE_DONE || appValue(userFile()) != "new") vmainExit(2);
        setString(vapplicationGetUserPrefDict(application), "value", "later");
        setString(vresourceGet(_vapplicationGetUserFile(), N("Preferences")), "shared", "later");
        vmainExit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(appValue(userFile()), "later");
  EXPECT_EQ(stored(userFile(), {"Preferences", "shared"}), "later");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
}

// With nothing changed since the last flush a flush writes the same tree
// again; with no file on disk it writes the file in memory, as read at
// start-up.
TEST_F(UserFile, AFlushWithNothingChangedWritesTheSameTree) {
  writeOld();
  startAs("apptest.exe");
  vapplicationGetUserPrefDict(vapplicationGetCurrent());  // only looked at
  ASSERT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "old");
  EXPECT_EQ(stored(userFile(), {"Preferences", "shared"}), "old");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  std::string once = fileBytes(userFile());
  ASSERT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(fileBytes(userFile()), once);

  std::filesystem::remove(userFile());
  ASSERT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "old");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
}

// Before the module starts, and once the exit write-back has closed the
// user file, there is nothing to flush and nothing on disk changes.
TEST_F(UserFile, WithoutAUserFileInMemoryAFlushWritesNothing) {
  writeOld();
  std::string before = fileBytes(userFile());
  EXPECT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_NO_FILE);
  startAndChange();
  _vapplicationSaveUserPrefs();
  std::string written = fileBytes(userFile());
  EXPECT_NE(written, before);
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_NO_FILE);
  EXPECT_EQ(fileBytes(userFile()), written);
}

// The exit write-back says on the error stream when it leaves the file on
// disk as it was (the disk full, the rename refused), with the file's path
// and the system's reason; one that writes the file says nothing.
TEST_F(UserFile, AnExitWriteBackThatFailsSaysSoAndKeepsTheOldFile) {
  struct Case {
    const char *label;
    const char *call;
    int error;
    const char *reason;
  };
  const Case cases[] = {
      {"the disk full", "crtStorage", ENOSPC, "No space left on device"},
      {"the rename refused", "crtRename", EACCES, "Permission denied"},
      {"written", nullptr, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    writeOld();
    startAndChange();
    std::string before = fileBytes(userFile());
    if (c.call) platformTestFailNext(c.call, 1000, static_cast<DWORD>(c.error));
    platformTestTakeDebuggerOutput();
    _vapplicationSaveUserPrefs();
    platformTestClearFaults();
    std::string said = platformTestTakeDebuggerOutput();
    if (c.reason) {
      EXPECT_EQ(said, "the user file " + userFile() + " could not be written (it stays as it was): " + c.reason + "\n");
      EXPECT_EQ(fileBytes(userFile()), before);
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(appValue(userFile()), "new");
    }
    _vapplicationResetForTests();
  }
}

// A flush that fails (the disk full, the rename refused) leaves the old
// file byte for byte and no new file; the next flush, or the exit
// write-back, writes this run's dictionaries.
struct FlushFailure {
  const char *label;
  const char *call;
  int error;
};
void PrintTo(const FlushFailure &c, std::ostream *out) { *out << c.label; }

class FailedFlush : public UserFile, public ::testing::WithParamInterface<FlushFailure> {
 protected:
  // The armed failure makes a flush fail; the old file and no new one stay.
  // False, with the reason reported, when anything else happened.
  ::testing::AssertionResult flushFails() {
    std::string before = fileBytes(userFile());
    platformTestFailNext(GetParam().call, 1, static_cast<DWORD>(GetParam().error));
    int outcome = vapplicationFlushUserPrefs();
    bool reached = !platformTestFaultPending(GetParam().call);
    platformTestClearFaults();
    if (!reached) return ::testing::AssertionFailure() << "the flush never made the call";
    if (outcome != vapplicationWRITE_FAILED) return ::testing::AssertionFailure() << "outcome " << outcome;
    if (fileBytes(userFile()) != before) return ::testing::AssertionFailure() << "the old file changed";
    if (exists(path(".new"))) return ::testing::AssertionFailure() << "a new file was left";
    return ::testing::AssertionSuccess();
  }
};

TEST_P(FailedFlush, LeavesTheOldFileAndTheNextFlushWrites) {
  writeOld();
  startAndChange();
  ASSERT_TRUE(flushFails());
  EXPECT_EQ(appValue(userFile()), "old");
  EXPECT_EQ(vapplicationFlushUserPrefs(), vapplicationWRITE_DONE);
  EXPECT_EQ(appValue(userFile()), "new");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
}

// The exit write-back still runs after a failed flush and writes this run's
// dictionaries, those changed after the flush too. The program exits in a
// process of its own.
TEST_P(FailedFlush, TheExitWriteBackStillRunsAfterItAndWritesLaterChanges) {
  writeOld();
  EXPECT_EXIT(
      {
        vapplication *application = startAndChange();
        if (!flushFails()) vmainExit(2);
        setString(vapplicationGetUserPrefDict(application), "value", "later");
        vmainExit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(appValue(userFile()), "later");
  EXPECT_EQ(stored(userFile(), {"Preferences", "shared"}), "new");
  EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  EXPECT_FALSE(exists(path(".new")));
}

const FlushFailure kFlushFailures[] = {
    {"DiskFull", "crtStorage", ENOSPC},
    {"DiskFailing", "crtStorage", EIO},
    {"RenameRefused", "crtRename", EACCES},
};
INSTANTIATE_TEST_SUITE_P(Rows, FailedFlush, ::testing::ValuesIn(kFlushFailures),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- links at the four names -------------------------------------------------------------

struct LinkCase {
  const char *label;
  const char *name;       // the suffix of the name the link is planted at
  bool targetExists;      // the link leads to a file (else nowhere)
  bool damagedMain;       // the user file is damaged (so ".damaged" is used)
};
void PrintTo(const LinkCase &c, std::ostream *out) { *out << c.label; }

class PlantedLinks : public UserFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedLinks, AreNeverWrittenThrough) {
  const LinkCase &c = GetParam();
  std::string target = root + "/target";
  writeOld();
  if (c.damagedMain) std::ofstream(userFile(), std::ios::trunc) << "damaged";
  if (c.targetExists) {
    if (std::string(c.name).empty()) {
      // The user file itself is the link: its target is a sound user file.
      std::filesystem::rename(userFile(), target);
    } else {
      std::ofstream(target) << "keep";
    }
  }
  std::string targetBefore = c.targetExists ? fileBytes(target) : "";
  ASSERT_EQ(symlink(target.c_str(), path(c.name).c_str()), 0);
  startAndChange();
  EXPECT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  if (c.targetExists)
    EXPECT_EQ(fileBytes(target), targetBefore);
  else
    EXPECT_FALSE(exists(target)) << "made through the link";
  struct stat status;
  ASSERT_EQ(lstat(userFile().c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the user file is a file of its own";
  EXPECT_EQ(appValue(userFile()), "new");
  // Every name the write-back uses is a file of its own or nothing: the
  // lock too is opened without following a link, which it replaces.
  for (const char *suffix : {".lock", ".new", ".damaged"}) {
    struct stat own;
    EXPECT_TRUE(lstat(path(suffix).c_str(), &own) != 0 || S_ISREG(own.st_mode)) << suffix;
  }
  if (!c.damagedMain) {
    EXPECT_EQ(stored(userFile(), {"ApplicationPreferences", "other", "value"}), "other's");
  }
}

const LinkCase kLinks[] = {
    {"UserFileLinkedToASoundFile", "", true, false},
    {"LockLeadingNowhere", ".lock", false, false},
    {"LockLeadingToAFile", ".lock", true, false},
    {"NewLeadingNowhere", ".new", false, false},
    {"NewLeadingToAFile", ".new", true, false},
    {"DamagedLeadingNowhere", ".damaged", false, true},
    {"DamagedLeadingToAFile", ".damaged", true, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, PlantedLinks, ::testing::ValuesIn(kLinks),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
