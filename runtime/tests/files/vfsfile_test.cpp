// Files: every open mode, the error-number tables through injected errors,
// suspension and reopening under a descriptor cap, text writing with host
// conversion, information, access, removal, exclusive creation and
// localised variants.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vcharset.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"

namespace {

// Writes through the host's stdio, not the code under test, and in binary mode so the bytes arrive
// unchanged. The fatal assertion leaves just this helper; the calling test goes on.
void writeHostFile(const std::string &name, const std::string &content) {
  FILE *file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

// The mask can be read only by setting another one, so the second call puts the old value back.
mode_t umaskNow() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// stat follows symbolic links: a link whose target is missing counts as absent, and a directory
// counts as present.
bool hostFileExists(const std::string &name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0;
}

// A path owned by the test.
struct Path : vfsPathGuard {
  // Parses the text and leaves the destruction to the guard. Together with the conversion below, a
  // temporary Path can be passed straight to a call and lives until that call has returned.
  explicit Path(const char *text) : vfsPathGuard(vfsPathCreateFromString(text)) {}
  operator const vfsPath *() const { return get(); }
};

// Seeks to the start first, so the result is the whole file wherever the handle stood. Afterwards
// the position is at the end, and a caller that wants to write at the start has to seek again.
std::string readAll(vfsFile *file) {
  vfsFileSeek(file, 0, 0);
  std::string text;
  char buffer[64];
  long got;
  while ((got = vfsFileRead(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, (size_t)got);
  return text;
}

// The class and the error number of what `body` raised.
std::string className(const vexClass *exClass) {
  // Comparing classes by their printed path makes a mismatch readable. "(none)" stands for no
  // exception, so that outcome can be compared in the same way.
  if (!exClass) return "(none)";
  char buffer[256];
  vexClassPath(exClass, buffer, sizeof buffer);
  return buffer;
}

class VfsFile : public testing::Test {
 protected:
  // Closes the handles that a test left open, for example after a failed assertion, and then
  // requires that no descriptor is left. The order matters: counted first, handles left open on
  // purpose would be reported as leaks.
  void TearDown() override {
    _vfsFileCloseAll();
    EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  }
};

// ---- open modes ---------------------------------------------------------------

struct ModeCase {
  int mode;
  // Decides whether the case starts from a file holding "abc" or from no file at all.
  bool exists;                // "abc" is there before the open
  const vexClass *openRaises; // null: the open succeeds
  const char *seen;           // what reading from the start finds right after the open
  // Covers the write and the flush together; null means that both succeed.
  const vexClass *writeRaises;
  const char *after;          // the file after writing "XY" at the start and closing
};

// Runs each row on a file of its own. "XY" over "abc" gives "XYc" for read-write, "XY" for create,
// which empties the file first, and "abcXY" for append, which writes at the end even after a seek
// to the start. The text, deny and keep-open flags must not change these results.
TEST_F(VfsFile, EveryOpenModeOpensReadsAndWritesAsItsTableSays) {
  const ModeCase cases[] = {
      {vfsOPEN_READ_ONLY, true, nullptr, "abc", &vexFSIOWriteClass, "abc"},
      {vfsOPEN_READ_ONLY, false, &vexFSNameClass, nullptr, nullptr, nullptr},
      {vfsOPEN_READ_WRITE, true, nullptr, "abc", nullptr, "XYc"},
      {vfsOPEN_READ_WRITE, false, &vexFSNameClass, nullptr, nullptr, nullptr},
      {vfsOPEN_CREATE, true, nullptr, "", nullptr, "XY"},
      {vfsOPEN_CREATE, false, nullptr, "", nullptr, "XY"},
      {vfsOPEN_APPEND, true, nullptr, "abc", nullptr, "abcXY"},
      {vfsOPEN_APPEND, false, nullptr, "", nullptr, "XY"},
      {vfsOPEN_READ_ONLY | vfsOPEN_TEXT, true, nullptr, "abc", &vexFSIOWriteClass, "abc"},
      {vfsOPEN_READ_WRITE | vfsOPEN_TEXT | vfsOPEN_DENY_ALL, true, nullptr, "abc", nullptr, "XYc"},
      {vfsOPEN_CREATE | vfsOPEN_TEXT | vfsOPEN_KEEP_OPEN, true, nullptr, "", nullptr, "XY"},
      {vfsOPEN_APPEND | vfsOPEN_TEXT | vfsOPEN_DENY_WRITE, false, nullptr, "", nullptr, "XY"},
  };
  int index = 0;
  for (const ModeCase &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " on an existing file" : " on a missing file"));
    std::string name = "mode" + std::to_string(index++);
    if (c.exists) writeHostFile(name, "abc");
    Path path(name.c_str());
    vfsFile *file = nullptr;
    EXPECT_EQ(raised([&] { file = vfsFileCreate(path, c.mode); }), c.openRaises);
    if (c.openRaises) {
      EXPECT_EQ(vfsFileCountHandles(), 0);
      // For the rows where the open raises, the name was missing before, so finding it now would
      // mean that the failed open had created it.
      EXPECT_FALSE(hostFileExists(name)) << "a failed open made the file";
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), c.seen);
    // readAll left the position at the end; without this seek a read-write handle would produce
    // "abcXY" instead of "XYc".
    vfsFileSeek(file, 0, 0);
    // Output may wait in the stream's buffer, so the flush belongs to the same body: an error that
    // shows up late still counts as the write's.
    EXPECT_EQ(raised([&] {
                vfsFileWrite("XY", 1, 2, file);
                vfsFileFlush(file);
              }),
              c.writeRaises);
    vfsFileClose(file);
    EXPECT_EQ(readFile(name), c.after);
    if (!c.exists) {
      // A created file is the owner's alone (0600, less the umask).
      mode_t mask = umask(0);
      umask(mask);
      struct stat status;
      ASSERT_EQ(stat(name.c_str(), &status), 0);
      // Bits the process masks out are removed from 0600; with the common mask 022 the result is
      // still 0600.
      EXPECT_EQ(status.st_mode & 0777, 0600u & ~mask);
    }
  }
}

TEST_F(VfsFile, AModeWithoutExactlyOneAccessBitRaisesArgAndOpensNothing) {
  Path path("never");
  // 0 sets no bit, 3, 5, 6 and 12 set two each, and 15 sets four. The last two values carry flags
  // without any access mode. Each must be refused before the file is touched.
  for (int mode : {0, 3, 5, 6, 12, 15, (int)vfsOPEN_KEEP_OPEN, vfsOPEN_TEXT | vfsOPEN_DENY_ALL}) {
    EXPECT_EQ(raised([&] { vfsFileCreate(path, mode); }), &vexArgClass) << mode;
  }
  EXPECT_FALSE(hostFileExists("never"));
  EXPECT_EQ(vfsFileCountHandles(), 0);
}

TEST_F(VfsFile, ShareModesRefuseConflictingOpensWithAccess) {
  writeHostFile("shared", "abc");
  Path path("shared");
  // While this handle is held, opening for writing is refused but another reader gets in. Once
  // both are closed, the same read-write open succeeds, so the denial ends with its handle.
  vfsFile *denyWrite = vfsFileCreate(path, vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE);
  EXPECT_EQ(raised([&] { vfsFileCreate(path, vfsOPEN_READ_WRITE); }), &vexFSAccessClass);
  vfsFile *reader = vfsFileCreate(path, vfsOPEN_READ_ONLY);
  EXPECT_EQ(readAll(reader), "abc");
  vfsFileClose(reader);
  vfsFileClose(denyWrite);
  vfsFileClose(vfsFileCreate(path, vfsOPEN_READ_WRITE));
}

// ---- error numbers ------------------------------------------------------------

struct ErrorCase {
  // One error number with the class that each of the five operations must raise for it. The
  // columns follow the order of the switch in the test below.
  int error;
  // open, exclusive create, information, removal, access (null: answers 0)
  const vexClass *expected[5];
};

// The same number can mean different things to different operations. ENOENT raises the name class
// when opening, the file-name class when creating exclusively, and makes the access test answer 0.
// Numbers without a class of their own in a column raise the general class.
TEST_F(VfsFile, EachErrorNumberRaisesTheClassOfItsOperation) {
  const vexClass *FS = &vexFileSystemClass;
  const ErrorCase cases[] = {
      {ENOENT, {&vexFSNameClass, &vexFSNameFileNameClass, &vexFSNameClass, &vexFSNameFileNameClass, nullptr}},
      {ENXIO, {&vexFSNameClass, FS, FS, FS, FS}},
      {ENOTDIR, {&vexArgClass, &vexArgClass, &vexFSNameClass, &vexFSNameFileNameClass, nullptr}},
      {EINTR, {&vexFSInterruptedClass, &vexFSInterruptedClass, FS, FS, FS}},
      {EIO, {&vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass}},
      {EACCES, {&vexFSAccessClass, &vexFSAccessClass, &vexFSAccessClass, &vexFSAccessClass, nullptr}},
      {EFAULT, {&vexArgClass, &vexArgClass, &vexArgClass, &vexArgClass, nullptr}},
      {EINVAL, {FS, FS, FS, FS, nullptr}},
      {EEXIST, {FS, &vexFSAlreadyExistsClass, FS, FS, FS}},
      {EISDIR, {&vexFSIsDirectoryClass, FS, FS, FS, FS}},
      {ENFILE, {&vexFSMaxFilesOpenClass, &vexFSMaxFilesOpenClass, FS, FS, FS}},
      {EMFILE, {&vexFSMaxFilesOpenClass, &vexFSMaxFilesOpenClass, FS, FS, FS}},
      {ENOSPC, {&vexFSNoSpaceClass, &vexFSNoSpaceClass, FS, FS, FS}},
      {EROFS, {&vexFSReadOnlyClass, &vexFSReadOnlyClass, FS, &vexFSReadOnlyClass, nullptr}},
      {ENAMETOOLONG,
       {&vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass,
        &vexFSMaxPathLengthClass}},
      {EPERM, {FS, FS, FS, FS, FS}},
      {EBUSY, {FS, FS, FS, FS, FS}},
  };
  // One name exists and the other does not, so without the injected fault each operation would
  // succeed and the exception must come from the fault.
  writeHostFile("present", "abc");
  Path present("present");
  Path fresh("fresh");
  const char *operations[] = {"open", "exclusive create", "information", "removal", "access test"};
  for (const ErrorCase &c : cases) {
    for (int operation = 0; operation < 5; ++operation) {
      SCOPED_TRACE(std::string(operations[operation]) + " with errno " + std::to_string(c.error));
      // Starts at a value that is not expected from the access test, so the 0 checked below has to
      // come from vfsAccess itself.
      int answer = -1;
      std::pair<const vexClass *, int> got;
      switch (operation) {
        case 0:
          platformTestFailNext("crtOpen", 1, (DWORD)c.error);
          got = raisedWithErrno([&] { vfsFileCreate(present, vfsOPEN_READ_ONLY); });
          break;
        case 1:
          platformTestFailNext("crtOpen", 1, (DWORD)c.error);
          got = raisedWithErrno([&] { vfsCreateFile(fresh, 0600); });
          break;
        case 2: {
          platformTestFailNext("crtStat", 1, (DWORD)c.error);
          vfsInfo info;
          got = raisedWithErrno([&] { vfsGetInfo(present, &info); });
          break;
        }
        case 3:
          platformTestFailNext("crtRemove", 1, (DWORD)c.error);
          got = raisedWithErrno([&] { vfsRemoveFile(present); });
          break;
        default:
          platformTestFailNext("crtAccess", 1, (DWORD)c.error);
          got = raisedWithErrno([&] { answer = vfsAccess(present, vfsACCESS_READ); });
          break;
      }
      // Drops a fault that an operation did not use up; left armed, it would strike in a later
      // round and blame the wrong operation.
      platformTestClearFaults();
      EXPECT_EQ(className(got.first), className(c.expected[operation]));
      if (got.first) {
        EXPECT_EQ(got.second, c.error) << "the record's error number";
      }
      if (operation == 4 && !c.expected[4]) {
        EXPECT_EQ(answer, 0);
      }
    }
  }
  // The injected faults replace the host calls, so even the removal rounds leave the file whole
  // and the exclusive create leaves nothing behind.
  EXPECT_EQ(readFile("present"), "abc");
  EXPECT_FALSE(hostFileExists("fresh"));
  EXPECT_EQ(vfsFileCountHandles(), 0);
}

// Here the host itself refuses. The plain file used as a directory gives the argument class when
// opened, the name class for information, and a plain 0 from the access test.
TEST_F(VfsFile, RealFailuresRaiseByTheTable) {
  ASSERT_EQ(mkdir("dir", 0700), 0);
  writeHostFile("file", "x");
  Path dir("dir");
  Path file("file");
  Path missing("missing");
  Path underFile("file\\below");
  EXPECT_EQ(raised([&] { vfsFileCreate(dir, vfsOPEN_READ_ONLY); }), &vexFSIsDirectoryClass);
  EXPECT_EQ(raised([&] { vfsFileCreate(underFile, vfsOPEN_CREATE); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vfsCreateFile(file, 0600); }), &vexFSAlreadyExistsClass);
  EXPECT_EQ(readFile("file"), "x") << "an exclusive create touched an existing file";
  // Removing a directory or a missing name raises other classes than the table gives for EISDIR
  // and ENOENT from the remove call, which are the general class and the file-name class.
  EXPECT_EQ(raised([&] { vfsRemoveFile(dir); }), &vexFSIsDirectoryClass);
  EXPECT_TRUE(hostFileExists("dir"));
  EXPECT_EQ(raised([&] { vfsRemoveFile(missing); }), &vexFSNameClass);
  EXPECT_EQ(vfsAccess(missing, vfsACCESS_EXISTS), 0);
  EXPECT_EQ(vfsAccess(underFile, vfsACCESS_EXISTS), 0);
  EXPECT_EQ(vfsAccess(file, vfsACCESS_READ_WRITE), 1);
  vfsInfo info;
  EXPECT_EQ(raised([&] { vfsGetInfo(underFile, &info); }), &vexFSNameClass);
  // The file exists but is no symbolic link, so there is no target to read and the general class
  // is raised.
  EXPECT_EQ(raised([&] { vfsReadLink(file); }), &vexFileSystemClass);
}

TEST_F(VfsFile, RenameReplacesTheNewNameInOneStepOrRaisesAndRenamesNothing) {
  writeHostFile("from", "new");
  writeHostFile("to", "old");
  writeHostFile("target", "kept");
  // The link points to "target", whose contents show later whether a rename went through the link
  // or replaced it.
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(mkdir("dir", 0700), 0);
  Path from("from"), to("to"), link("link"), dir("dir"), missing("missing");
  // Both names exist, and the new one is overwritten without being removed first by the test.
  // After the call the old name must be gone.
  vfsRenameFile(from, to);
  EXPECT_EQ(readFile("to"), "new");
  EXPECT_FALSE(hostFileExists("from"));
  // A link at the new name is replaced itself, never written through.
  vfsRenameFile(to, link);
  EXPECT_EQ(readFile("link"), "new");
  EXPECT_EQ(readFile("target"), "kept");
  EXPECT_EQ(raised([&] { vfsRenameFile(missing, to); }), &vexFSNameFileNameClass);
  EXPECT_EQ(raised([&] { vfsRenameFile(link, dir); }), &vexFSIsDirectoryClass);
  // A refused rename must leave both sides as they were: "link" keeps its contents, and "to",
  // which was renamed away above, does not come back.
  platformTestFailNext("crtRename", 1, EACCES);
  EXPECT_EQ(raised([&] { vfsRenameFile(link, to); }), &vexFSAccessClass);
  EXPECT_EQ(readFile("link"), "new");
  EXPECT_FALSE(hostFileExists("to"));
}

// ---- running out of descriptors ----------------------------------------------

TEST_F(VfsFile, AHundredFilesUnderThirtyTwoDescriptorsReadBackAfterAChangeOfDirectory) {
  // Far more handles than descriptors, so creating file after file forces earlier ones to be
  // suspended. The descriptor count is checked after each step, as a short overrun would not show
  // at the end.
  platformTestLimitDescriptors(32);
  std::vector<vfsFile *> files;
  for (int i = 0; i < 100; ++i) {
    std::string name = "file" + std::to_string(i);
    Path path(name.c_str());
    vfsFile *file = vfsFileCreate(path, vfsOPEN_CREATE);
    // Each file gets a different text and length, so a handle that reopened the wrong file or lost
    // its last bytes is noticed. Nothing is flushed here; suspending a handle must save its data.
    std::string content = "content of " + name + std::string((size_t)i, '#');
    vfsFileWrite(content.data(), 1, (long)content.size(), file);
    files.push_back(file);
    EXPECT_LE(platformTestOpenDescriptorCount(), 32);
  }
  // A handle is counted whether it is open or suspended, while the open count covers just those
  // holding a stream.
  EXPECT_EQ(vfsFileCountHandles(), 100);
  EXPECT_LE(vfsFileCountOpen(), 32);
  ASSERT_EQ(mkdir("elsewhere", 0700), 0);
  Path elsewhere("elsewhere");
  // The paths were relative when the files were created. Moving away before the reads shows
  // whether a reopen still finds them from the directory they were made in.
  vfsSetCurrentDirectory(elsewhere);
  for (int i = 99; i >= 0; --i) {
    std::string name = "file" + std::to_string(i);
    EXPECT_EQ(readAll(files[(size_t)i]), "content of " + name + std::string((size_t)i, '#'));
    EXPECT_LE(platformTestOpenDescriptorCount(), 32);
  }
  // The base directory, not the current one, names the file.
  vfsPath *where = vfsFileGetPath(files[7]);
  vstr *text = vfsPathToString(where);
  std::string printed(text);
  EXPECT_TRUE(printed.ends_with("\\file7") && printed.find("elsewhere") == std::string::npos) << printed;
  vstrDestroy(text);
  vfsPathDestroy(where);
  EXPECT_FALSE(hostFileExists("file7")) << "a reopen created a file in the new current directory";
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_TRUE(std::string(cwd).ends_with("/elsewhere")) << "a reopen left the process in " << cwd;
  for (vfsFile *file : files) vfsFileClose(file);
  EXPECT_EQ(vfsFileCountHandles(), 0);
  // If a reopen changes directory by way of the directory stack, it must also have returned; no
  // entry may be left over.
  EXPECT_EQ(vfsGetDirectoryStackDepth(), 0);
}

// With one descriptor, opening the second file suspends the first at offset 4. Its next read must
// reopen it there and answer "456", not "012". The second handle had read nothing, so it continues
// with "ab".
TEST_F(VfsFile, TheLeastRecentlyOpenedHandleIsSuspendedAndReopensWhereItStopped) {
  writeHostFile("a", "0123456789");
  writeHostFile("b", "abcdefghij");
  platformTestLimitDescriptors(1);
  Path a("a"), b("b");
  vfsFile *first = vfsFileCreate(a, vfsOPEN_READ_ONLY);
  char buffer[8] = {};
  ASSERT_EQ(vfsFileRead(buffer, 1, 4, first), 4);
  vfsFile *second = vfsFileCreate(b, vfsOPEN_READ_ONLY);
  EXPECT_TRUE(first->mode & vfsOPEN_SUSPENDED);
  EXPECT_EQ(first->stream, nullptr);
  EXPECT_EQ(vfsFileRead(buffer, 1, 3, first), 3);  // suspends `second` in turn
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_TRUE(second->mode & vfsOPEN_SUSPENDED);
  EXPECT_FALSE(first->mode & vfsOPEN_SUSPENDED);
  EXPECT_EQ(vfsFileRead(buffer, 1, 2, second), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  vfsFileClose(first);
  vfsFileClose(second);
}

TEST_F(VfsFile, SuspensionPicksTheLeastRecentlyReopenedHandle) {
  platformTestLimitDescriptors(3);
  const char *names[] = {"a", "b", "c", "d", "e"};
  vfsFile *files[5];
  for (int i = 0; i < 5; ++i) writeHostFile(names[i], names[i]);
  // The temporary Path is destroyed as soon as the create call returns, so the handle cannot
  // depend on the caller's path object.
  auto open = [&](int i) { files[i] = vfsFileCreate(Path(names[i]), vfsOPEN_READ_ONLY); };
  auto suspended = [&] {
    std::string which;
    for (int i = 0; i < 5; ++i)
      if (files[i] && (files[i]->mode & vfsOPEN_SUSPENDED)) which += names[i];
    return which;
  };
  // The lambda above tests the pointers, and the array starts without values, so it has to be
  // cleared before the first question.
  for (int i = 0; i < 5; ++i) files[i] = nullptr;
  open(0), open(1), open(2);
  EXPECT_EQ(suspended(), "");
  // The three slots hold a, b and c in that order, so d pushes out a. Reading a pushes out b and
  // makes a the newest, leaving c, d, a. Opening e therefore suspends c, and "bc" is the result,
  // listed by index and not by time.
  open(3);
  EXPECT_EQ(suspended(), "a");
  EXPECT_EQ(readAll(files[0]), "a");  // reopened: b is now the least recent
  EXPECT_EQ(suspended(), "b");
  open(4);
  EXPECT_EQ(suspended(), "bc");
  EXPECT_EQ(vfsFileCountOpen(), 3);
  for (vfsFile *file : files) vfsFileClose(file);
}

// The create mode empties a file on its first opening, but a reopen after suspension must not do
// so again, or "before" would be lost. The position is kept too, so "+after" follows it.
TEST_F(VfsFile, ACreatedFileSuspendedAndReopenedKeepsWhatWasWrittenBefore) {
  platformTestLimitDescriptors(1);
  Path a("a"), b("b");
  vfsFile *created = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFileWrite("before", 1, 6, created);
  vfsFile *other = vfsFileCreate(b, vfsOPEN_CREATE);
  ASSERT_TRUE(created->mode & vfsOPEN_SUSPENDED);
  vfsFileWrite("+after", 1, 6, created);
  EXPECT_EQ(readAll(created), "before+after");
  vfsFileClose(other);
  vfsFileClose(created);
  EXPECT_EQ(readFile("a"), "before+after");
}

// Both descriptors are held by handles that may not be suspended, one through the keep-open flag
// and one through the lock. With nothing left to give up, the third open raises and leaves no
// handle of its own.
TEST_F(VfsFile, KeptOpenAndLockedHandlesAreNeverSuspended) {
  writeHostFile("a", "a");
  writeHostFile("b", "b");
  writeHostFile("c", "c");
  platformTestLimitDescriptors(2);
  Path a("a"), b("b"), c("c");
  vfsFile *kept = vfsFileCreate(a, vfsOPEN_READ_ONLY | vfsOPEN_KEEP_OPEN);
  vfsFile *locked = vfsFileCreate(b, vfsOPEN_READ_ONLY | vfsOPEN_LOCKED);
  EXPECT_EQ(vfsFileIsLocked(locked), 1);
  EXPECT_EQ(vfsFileIsLocked(kept), 0);
  EXPECT_EQ(raised([&] { vfsFileCreate(c, vfsOPEN_READ_ONLY); }), &vexFSMaxFilesOpenClass);
  EXPECT_EQ(vfsFileCountHandles(), 2) << "the failed handle still exists";
  EXPECT_NE(kept->stream, nullptr);
  EXPECT_NE(locked->stream, nullptr);
  // Closing the locked handle frees a descriptor, and the open that failed a moment ago now
  // succeeds.
  vfsFileClose(locked);
  vfsFile *third = vfsFileCreate(c, vfsOPEN_READ_ONLY);
  EXPECT_EQ(readAll(third), "c");
  vfsFileClose(third);
  vfsFileClose(kept);
}

// Suspending a handle means writing out its buffer first. When that flush fails the handle has to
// stay open, since closing it would lose the data; the new open then finds no descriptor and
// raises.
TEST_F(VfsFile, AHandleWhoseDataCannotBeWrittenOutIsNotSuspended) {
  platformTestLimitDescriptors(1);
  Path a("a"), b("b");
  vfsFile *dirty = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFileWrite("pending", 1, 7, dirty);
  platformTestFailNext("crtFflush", 1, ENOSPC);
  EXPECT_EQ(raised([&] { vfsFileCreate(b, vfsOPEN_CREATE); }), &vexFSMaxFilesOpenClass);
  EXPECT_NE(dirty->stream, nullptr);
  // The fault was armed for one call, so this close can write the data, which shows it was still
  // in the stream.
  vfsFileClose(dirty);
  EXPECT_EQ(readFile("a"), "pending");
}

// A failed reopen must not turn the handle into something half open. It stays suspended and
// counted, and when the single fault is used up the next read reopens it normally.
TEST_F(VfsFile, ASuspendedHandleWhoseReopenFailsStaysSuspendedAndCanBeRetried) {
  writeHostFile("a", "first");
  writeHostFile("b", "second");
  platformTestLimitDescriptors(1);
  Path a("a"), b("b");
  vfsFile *first = vfsFileCreate(a, vfsOPEN_READ_ONLY);
  vfsFile *second = vfsFileCreate(b, vfsOPEN_READ_ONLY);
  ASSERT_TRUE(first->mode & vfsOPEN_SUSPENDED);
  platformTestFailNext("crtOpen", 1, EACCES);
  char buffer[8];
  EXPECT_EQ(raised([&] { vfsFileRead(buffer, 1, 5, first); }), &vexFSAccessClass);
  EXPECT_TRUE(first->mode & vfsOPEN_SUSPENDED);
  EXPECT_EQ(vfsFileCountHandles(), 2);
  EXPECT_EQ(readAll(first), "first");
  vfsFileClose(first);
  vfsFileClose(second);
}

TEST_F(VfsFile, ANotSeekableHandleRaisesOnSeekAndReopensWithoutSeeking) {
  writeHostFile("a", "abc");
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_READ_ONLY | vfsOPEN_NOT_SEEKABLE);
  // Origin 0 is valid, so this raises the seek class because of the handle. Origins 3 and -1 raise
  // the argument class even here, which means the origin is judged first.
  EXPECT_EQ(raised([&] { vfsFileSeek(file, 0, 0); }), &vexFSFileSeekClass);
  EXPECT_EQ(raised([&] { vfsFileSeek(file, 0, 3); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vfsFileSeek(file, 0, -1); }), &vexArgClass);
  vfsFileClose(file);

  // Suspended part-way, it reopens at the start: its position is not restored.
  platformTestLimitDescriptors(1);
  Path b("b");
  writeHostFile("b", "xyz");
  vfsFile *stream = vfsFileCreate(a, vfsOPEN_READ_ONLY | vfsOPEN_NOT_SEEKABLE);
  char buffer[4] = {};
  ASSERT_EQ(vfsFileRead(buffer, 1, 2, stream), 2);
  vfsFile *other = vfsFileCreate(b, vfsOPEN_READ_ONLY);
  ASSERT_TRUE(stream->mode & vfsOPEN_SUSPENDED);
  // Two bytes had been read before the suspension. A restored position would leave one byte, "c";
  // reading three bytes, "abc", shows that the handle began again at the start.
  ASSERT_EQ(vfsFileRead(buffer, 1, 3, stream), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  vfsFileClose(other);
  vfsFileClose(stream);
}

// ---- reading and writing -------------------------------------------------------

// ---- mapped views ---------------------------------------------------------------

TEST_F(VfsFile, AViewOfAReaderThatDeniesWritersHoldsWhatReadsGiveAndOutlivesSuspension) {
  std::string contents(3000, '\0');
  // The multiplier is odd, so the pattern runs through all 256 byte values before repeating. Zero
  // bytes and line ends are among them, and a view or read that translated or stopped at one would
  // differ.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13 + 1);
  writeHostFile("f", contents);
  writeHostFile("other", "x");
  Path path("f"), other("other");
  // One descriptor forces the handle into suspension twice: first before the view is made and
  // again while the view exists.
  platformTestLimitDescriptors(1);
  vfsFile *file = vfsFileCreate(path, vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE);
  // Suspended by the next open; the view reopens it first.
  vfsFile *second = vfsFileCreate(other, vfsOPEN_READ_ONLY);
  ASSERT_TRUE(file->mode & vfsOPEN_SUSPENDED);
  vfsView view{};
  ASSERT_EQ(vfsFileMapView(file, &view), 1);
  ASSERT_EQ(view.size, 3000);
  // The first comparison sets the reads against the view, the second sets them against the
  // original. Both run before the view is changed.
  EXPECT_EQ(readAll(file), std::string(reinterpret_cast<char *>(view.bytes), 3000));
  EXPECT_EQ(readAll(file), contents);
  // Changes stay in the view.
  view.bytes[10] ^= 0x55;
  // The byte changed through the view must not reach the file, so the view is private to this
  // process.
  EXPECT_EQ(readFile("f"), contents);

  // Suspended again: the view stays, and still no one here may write.
  EXPECT_EQ(readAll(second), "x");
  ASSERT_TRUE(file->mode & vfsOPEN_SUSPENDED);
  EXPECT_EQ(view.bytes[11], static_cast<unsigned char>(contents[11]));
  // Zero lifts the cap, so the refusal that follows is due to the denied writers and not to a lack
  // of descriptors.
  platformTestLimitDescriptors(0);
  EXPECT_EQ(raised([&] { vfsFileClose(vfsFileCreate(path, vfsOPEN_READ_WRITE)); }), &vexFSAccessClass);
  vfsFileClose(file);
  // The handle is closed, yet writers are still refused: the view itself carries the denial until
  // it is unmapped.
  EXPECT_EQ(raised([&] { vfsFileClose(vfsFileCreate(path, vfsOPEN_READ_WRITE)); }), &vexFSAccessClass);
  vfsFileUnmapView(&view);
  EXPECT_EQ(view.bytes, nullptr);
  // Unmapping cleared the view, so a second call finds nothing to release and is harmless.
  vfsFileUnmapView(&view);
  // The same open that was refused twice now succeeds, which shows that unmapping ended the
  // denial.
  vfsFileClose(vfsFileCreate(path, vfsOPEN_READ_WRITE));
  vfsFileClose(second);
}

// A view needs a read-only handle that denies writers, and a file with contents. The first three
// cases miss the handle condition, the fourth has an empty file, and in the last the system
// refuses. Each answers 0 without raising, so the caller can fall back to reading.
TEST_F(VfsFile, WithoutAViewToGiveMapViewAnswersZeroAndReadsGoOn) {
  writeHostFile("f", "contents");
  writeHostFile("empty", "");
  struct Case {
    const char *name, *path;
    int mode;
    bool refused;  // the system refuses the view
  } cases[] = {
      {"shared reader", "f", vfsOPEN_READ_ONLY, false},
      {"deny-read reader", "f", vfsOPEN_READ_ONLY | vfsOPEN_DENY_READ, false},
      {"writer denying all", "f", vfsOPEN_READ_WRITE | vfsOPEN_DENY_ALL, false},
      {"empty file", "empty", vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE, false},
      {"refused", "f", vfsOPEN_READ_ONLY | vfsOPEN_DENY_ALL, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Path path(c.path);
    vfsFile *file = vfsFileCreate(path, c.mode);
    if (c.refused) platformTestFailNext("crtMapView", 1, ENOMEM);
    // The view starts with a pointer and a size that are plainly not null and zero, so both checks
    // below fail unless the call clears the fields itself.
    vfsView view{reinterpret_cast<unsigned char *>(&view), 99};
    EXPECT_EQ(vfsFileMapView(file, &view), 0);
    EXPECT_EQ(view.bytes, nullptr);
    EXPECT_EQ(view.size, 0);
    EXPECT_EQ(readAll(file), readFile(c.path));
    vfsFileClose(file);
  }
  EXPECT_EQ(raised([&] { vfsFileMapView(nullptr, nullptr); }), &vexArgNullClass);
}

TEST_F(VfsFile, ReadAnswersFewerItemsAtTheEndAndRejectsNegativeSizes) {
  writeHostFile("a", "abcdefg");
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_READ_ONLY);
  char buffer[16];
  // Seven bytes hold three whole items of two. The single byte left over is used up by this call,
  // so the next read finds the end and answers 0.
  EXPECT_EQ(vfsFileRead(buffer, 2, 8, file), 3);  // 3 whole items of 2
  EXPECT_EQ(vfsFileRead(buffer, 1, 4, file), 0);
  // A zero size or count answers 0 without raising; negative ones are refused, in the size as well
  // as in the count.
  EXPECT_EQ(vfsFileRead(buffer, 0, 4, file), 0);
  EXPECT_EQ(vfsFileRead(buffer, 4, 0, file), 0);
  EXPECT_EQ(raised([&] { vfsFileRead(buffer, -1, 4, file); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vfsFileRead(buffer, 1, -4, file); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vfsFileWrite(buffer, -1, 4, file); }), &vexArgRangeClass);
  vfsFileWrite(buffer, 0, 4, file);  // nothing to write: no failure even read-only
  vfsFileFlush(file);                // read-only: nothing
  vfsFileClose(file);
}

TEST_F(VfsFile, ASizeTimesCountThatWrapsIsRefusedBeforeAnyByteMoves) {
  // (2^62 + 1) * 4 wraps to 4 bytes: the stream would move 4 bytes and
  // count 4 whole items.
  const long huge = (1L << 62) + 1;
  writeHostFile("a", "abcdefgh");
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_READ_WRITE);
  char buffer[8] = {};
  // Either factor can be the oversized one, so reading is tried with both orders. A check on just
  // one argument would let the other product wrap.
  EXPECT_EQ(raised([&] { vfsFileRead(buffer, huge, 4, file); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vfsFileRead(buffer, 4, huge, file); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vfsFileWrite("WXYZ", huge, 4, file); }), &vexArgRangeClass);
  // All eight bytes are still read from the start, so the refused calls moved neither data nor the
  // position.
  EXPECT_EQ(vfsFileRead(buffer, 1, 8, file), 8) << "nothing was read or written";
  vfsFileClose(file);
  EXPECT_EQ(readFile("a"), "abcdefgh");
}

// Each failure names the file and the cause in its message.
TEST_F(VfsFile, FailedStreamCallsRaiseTheirIOClasses) {
  using Raised = std::pair<const vexClass *, std::string>;
  // Goes through the stream calls on one handle, failing one after the other. A fault is used up
  // by its call, so the handle remains usable for the next step.
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  platformTestFailNext("crtFwrite", 1, ENOSPC);
  EXPECT_EQ(raisedWithMessage([&] { vfsFileWrite("abc", 1, 3, file); }),
            Raised(&vexFSIOWriteClass, "Cannot write \"a\": No space left on device"));
  platformTestFailNext("crtFputc", 1, ENOSPC);
  // With the internal set no conversion is needed, so the character goes out as it is through the
  // call that has been made to fail.
  vcharSetCodeset(vcharCODESET_INTERNAL);
  EXPECT_EQ(raisedWithMessage([&] { vfsFilePutChar('x', file); }),
            Raised(&vexFSIOWriteClass, "Cannot write \"a\": No space left on device"));
  vfsFileWrite("abc", 1, 3, file);
  platformTestFailNext("crtFflush", 1, EIO);
  EXPECT_EQ(raisedWithMessage([&] { vfsFileFlush(file); }),
            Raised(&vexFSIOErrorClass, "Cannot flush \"a\": Input/output error"));
  platformTestFailNext("crtFseek", 1, EINVAL);
  EXPECT_EQ(raisedWithMessage([&] { vfsFileSeek(file, 0, 0); }),
            Raised(&vexFSFileSeekClass, "Cannot seek in \"a\": Invalid argument"));
  // Standard streams need a flush or a reposition between writing and reading, so a seek that
  // succeeds has to come before the read.
  vfsFileSeek(file, 0, 0);
  // Two failures are armed, so a second attempt within the same read would fail as well.
  platformTestFailNext("crtFread", 2, EIO);
  char buffer[4];
  EXPECT_EQ(raisedWithMessage([&] { vfsFileRead(buffer, 1, 3, file); }),
            Raised(&vexFSIOReadClass, "Cannot read \"a\": Input/output error"));
  vfsFileClose(file);
}

// Putting a file on disk: a full disk is No Space, another failure I/O
// Write, whether the flush or the sync fails; read-only handles do nothing.
TEST_F(VfsFile, SyncRaisesNoSpaceForAFullDiskAndNamesTheFile) {
  using Raised = std::pair<const vexClass *, std::string>;
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  // The full disk gives the no-space class from either call, and another sync error gives the
  // write class. EROFS from the sync is not reported at all: the empty pair stands for no
  // exception.
  struct Case {
    const char *call;
    int error;
    Raised expected;
  } cases[] = {
      {"crtFflush", ENOSPC, {&vexFSNoSpaceClass, "Cannot write \"a\": No space left on device"}},
      {"crtFsync", ENOSPC, {&vexFSNoSpaceClass, "Cannot write \"a\": No space left on device"}},
      {"crtFsync", EIO, {&vexFSIOWriteClass, "Cannot write \"a\": Input/output error"}},
      {"crtFsync", EROFS, {nullptr, ""}},
  };
  for (const Case &c : cases) {
    // Each round adds three bytes before its fault. The file must end with all four groups, twelve
    // bytes, so a failed flush or sync may not drop what was written.
    vfsFileWrite("abc", 1, 3, file);
    platformTestFailNext(c.call, 1, c.error);
    EXPECT_EQ(raisedWithMessage([&] { _vfsFileSync(file); }), c.expected) << c.call << " " << c.error;
    platformTestClearFaults();
  }
  _vfsFileSync(file);
  vfsFileClose(file);
  EXPECT_EQ(readFile("a"), "abcabcabcabc");
  file = vfsFileCreate(a, vfsOPEN_READ_ONLY);
  // A failure is armed before the sync of a read-only handle, and still no exception may come out
  // of it.
  platformTestFailNext("crtStorage", 1, EIO);
  _vfsFileSync(file);
  vfsFileClose(file);
}

// Opening, creating and closing name the file too.
TEST_F(VfsFile, FailedOpensCreatesAndClosesNameTheFileAndTheCause) {
  using Raised = std::pair<const vexClass *, std::string>;
  // The directory does not exist, so even the create mode cannot make the file. The message
  // repeats the path as the test wrote it, with its forward slash.
  Path missing("nowhere/a");
  EXPECT_EQ(raisedWithMessage([&] { vfsFileCreate(missing, vfsOPEN_CREATE); }),
            Raised(&vexFSNameClass, "Cannot open \"nowhere/a\": No such file or directory"));
  Path a("a");
  platformTestFailNext("crtOpen", 1, ENOSPC);
  // The exclusive create says "Cannot create", whereas the handle's create function says "Cannot
  // open", so the wording tells which call failed.
  EXPECT_EQ(raisedWithMessage([&] { vfsCreateFile(a, 0600); }),
            Raised(&vexFSNoSpaceClass, "Cannot create \"a\": No space left on device"));
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFileWrite("lost", 1, 4, file);
  // Closing writes out the rest of the buffer, so a failure here means lost data and is worded and
  // classed as a write error.
  platformTestFailNext("crtFclose", 1, ENOSPC);
  EXPECT_EQ(raisedWithMessage([&] { vfsFileClose(file); }),
            Raised(&vexFSIOWriteClass, "Cannot write \"a\": No space left on device"));
}

// Internal text has one byte per character, and the host set here is UTF-8, so 0xE9 must arrive as
// the two bytes C3 A9. The string, character and scribe writers all have to convert, and they
// write to the same stream in call order.
TEST_F(VfsFile, TextWritersConvertToTheHostSet) {
  vcharSetCodeset(vcharCODESET_UTF8);
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFilePutString("caf\xE9 ", file);
  // The answer is the character as it was passed in, not a byte of its converted form.
  EXPECT_EQ(vfsFilePutChar(0xE9, file), 0xE9);
  vfsFilePutString("", file);
  // 300 characters become 600 bytes. If the text is converted in pieces, no character may be
  // split, dropped or doubled where two pieces meet.
  std::string longText(300, '\xE8');
  vfsFilePutString(longText.c_str(), file);
  vfsFilePutScribe(vscribeCatenate(vscribeLiteral(" x"), vscribeRepeat(0xFC, 2), nullptr), file);
  vfsFilePutScribe(vscribeRepeat(0xE0, 260), file);
  vfsFilePutScribe(vscribeString("!"), file);
  vfsFileClose(file);
  std::string expected = "caf\xC3\xA9 \xC3\xA9";
  for (int i = 0; i < 300; ++i) expected += "\xC3\xA8";
  expected += " x\xC3\xBC\xC3\xBC";
  for (int i = 0; i < 260; ++i) expected += "\xC3\xA0";
  expected += "!";
  EXPECT_EQ(readFile("a"), expected);
}

// When the host set is the internal one, the bytes go out as they are: 0xE9 stays a single byte.
TEST_F(VfsFile, TextWritersPassInternalTextThroughUnconverted) {
  vcharSetCodeset(vcharCODESET_INTERNAL);
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFilePutString("caf\xE9", file);
  vfsFilePutChar('\n', file);
  vfsFilePutScribe(vscribeRepeat('-', 3), file);
  // Wide text cannot go to a byte stream and is refused with the argument class. The dashes stay
  // the last thing in the file, so nothing of it was written.
  EXPECT_EQ(raised([&] { vfsFilePutScribe(vcharScribeToUnicode("wide"), file); }), &vexArgClass);
  vfsFileClose(file);
  EXPECT_EQ(readFile("a"), "caf\xE9\n---");
}

// With one descriptor each write to one file suspends the other. The string, character and scribe
// writers thus all meet a suspended handle, and the final texts "scx" and "cx" show that each
// reopened at the end of what was there.
TEST_F(VfsFile, ASuspendedHandleReopensForEveryKindOfWrite) {
  vcharSetCodeset(vcharCODESET_INTERNAL);
  platformTestLimitDescriptors(1);
  Path a("a"), b("b");
  vfsFile *first = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFile *other = vfsFileCreate(b, vfsOPEN_CREATE);
  vfsFilePutString("s", first);
  vfsFileFlush(other);  // suspended by now: nothing to do
  vfsFilePutChar('c', other);
  vfsFilePutChar('c', first);
  vfsFilePutScribe(vscribeLiteral("x"), other);
  vfsFilePutScribe(vscribeLiteral("x"), first);
  vfsFileClose(first);
  vfsFileClose(other);
  EXPECT_EQ(readFile("a"), "scx");
  EXPECT_EQ(readFile("b"), "cx");
}

// ---- information ------------------------------------------------------------------

TEST_F(VfsFile, InformationDescribesFilesAndDirectories) {
  writeHostFile("plain", "12345");
  writeHostFile(".hidden", "");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  struct stat status;
  // The host's own record is read after the file is written, so the modification time can be
  // compared exactly and not against a clock.
  ASSERT_EQ(stat("plain", &status), 0);
  vfsInfo info;
  vfsGetInfo(Path("plain"), &info);
  EXPECT_EQ(info.kind, vfsKIND_FILE | vfsKIND_ARCHIVE);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.modifyTime.seconds, (int32_t)status.st_mtime);
  // Times are given in whole seconds, so the nanosecond part is zero even where the host keeps
  // finer times.
  EXPECT_EQ(info.modifyTime.nanoseconds, 0u);
  EXPECT_EQ(info.mode & _S_IFMT, (uint32_t)_S_IFREG);
  vfsGetLinkInfo(Path(".hidden"), &info);
  // The leading dot is what marks the file as hidden; it keeps the file and archive bits as well.
  EXPECT_EQ(info.kind, vfsKIND_FILE | vfsKIND_ARCHIVE | vfsKIND_HIDDEN);
  vfsGetInfo(Path("dir"), &info);
  EXPECT_EQ(info.kind, vfsKIND_DIRECTORY);
  vfsGetInfo(Path("\\"), &info);  // the root: no attribute query
  EXPECT_EQ(info.kind, vfsKIND_DIRECTORY);
}

// The exclusive create answers no handle: it leaves an empty file and no open descriptor, as the
// last check confirms.
TEST_F(VfsFile, RemoveAndExclusiveCreate) {
  Path made("made");
  vfsCreateFile(made, 0600);
  EXPECT_TRUE(hostFileExists("made"));
  EXPECT_EQ(readFile("made"), "");
  EXPECT_EQ(vfsAccess(made, vfsACCESS_EXISTS), 1);
  vfsRemoveFile(made);
  EXPECT_FALSE(hostFileExists("made"));
  EXPECT_EQ(vfsAccess(made, vfsACCESS_EXISTS), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

// A replacing create never writes through what stood at the name: a planted
// symbolic link goes (its target stays as it was), a file reached by a second
// name too; the new file has the mode asked for and is opened once.
TEST_F(VfsFile, ReplaceCreatesANewFileInPlaceOfWhateverStoodAtTheName) {
  // Four starting points are prepared: a symbolic link to the victim, a second hard link to it, a
  // link to a name that does not exist, and a name with nothing behind it. Writing through any of
  // the first two would change the victim's contents.
  writeHostFile("victim", "precious");
  ASSERT_EQ(chmod("victim", 0644), 0);
  ASSERT_EQ(symlink("victim", "linked"), 0);
  ASSERT_EQ(link("victim", "second"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  for (const char *name : {"linked", "second", "dangling", "fresh"}) {
    SCOPED_TRACE(name);
    Path path(name);
    // The last argument lets one open pass and arms the failure for the one after it.
    platformTestFailNext("crtOpen", 1, EACCES, 1);  // a second open would fail
    vfsFile *file = vfsFileReplace(path, vfsOPEN_CREATE | vfsOPEN_DENY_ALL, 0640);
    platformTestClearFaults();
    vfsFileWrite("new", 1, 3, file);
    vfsFileClose(file);
    struct stat status;
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // regular file behind it.
    ASSERT_EQ(lstat(name, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mode asked for is cut by the process mask: 0640 stays 0640 under 022 but becomes 0600
    // under 077.
    EXPECT_EQ(status.st_mode & 0777, 0640u & ~umaskNow());
    EXPECT_EQ(readFile(name), "new");
    EXPECT_EQ(readFile("victim"), "precious");
  }
  struct stat status;
  ASSERT_EQ(stat("victim", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  // Writing through the dangling link would have created its target, so the target must still be
  // missing.
  EXPECT_FALSE(hostFileExists("nowhere"));

  // What cannot be replaced is left alone: a directory, a file still open.
  ASSERT_EQ(mkdir("dir", 0700), 0);
  Path dir("dir"), victim("victim");
  EXPECT_EQ(raised([&] { vfsFileReplace(dir, vfsOPEN_CREATE, 0600); }), &vexFSIsDirectoryClass);
  // While this handle is open, the replacement is refused with the access class and the file keeps
  // its contents.
  vfsFile *open = vfsFileCreate(victim, vfsOPEN_READ_ONLY);
  EXPECT_EQ(raised([&] { vfsFileReplace(victim, vfsOPEN_CREATE, 0600); }), &vexFSAccessClass);
  vfsFileClose(open);
  EXPECT_EQ(readFile("victim"), "precious");
  // Replacing makes a new file, so a mode other than create is an argument error, even for an
  // existing name.
  EXPECT_EQ(raised([&] { vfsFileReplace(victim, vfsOPEN_READ_WRITE, 0600); }), &vexArgClass);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

TEST_F(VfsFile, GetPathAnswersAnAbsolutePath) {
  writeHostFile("a", "");
  Path relative("a");
  vfsFile *file = vfsFileCreate(relative, vfsOPEN_READ_ONLY);
  vfsPath *got = vfsFileGetPath(file);
  // Builds the expected path independently: the current directory with the file name appended. The
  // copy, like the answer of vfsFileGetPath, belongs to the test and has to be destroyed.
  vfsPath *expected = vfsPathCopy(vfsGetCurrentDirectory());
  vfsPathAppendStrings(expected, "a", nullptr);
  EXPECT_EQ(vfsPathCompare(got, expected), 0);
  vfsPathDestroy(got);
  vfsFileClose(file);
  vfsFile *absolute = vfsFileCreate(expected, vfsOPEN_READ_ONLY);
  got = vfsFileGetPath(absolute);
  EXPECT_EQ(vfsPathCompareMode(got, expected, vfsPathCOMPARE_EXACT), 0);
  // A handle opened by an absolute path keeps no base directory, because its path does not depend
  // on one.
  EXPECT_EQ(absolute->baseDirectory, nullptr);
  vfsPathDestroy(got);
  vfsFileClose(absolute);
  vfsPathDestroy(expected);
}

TEST_F(VfsFile, TheFileSystemShutdownClosesEveryHandleAndKeepsTheirData) {
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFileWrite("kept", 1, 4, file);
  // Opening a file has registered the close-all function as the file system's shutdown hook; the
  // test did not set it. Through it the shutdown reaches the handles.
  EXPECT_EQ(vfsGetShutdownHook(), &_vfsFileCloseAll);
  _vfsShutdown();
  EXPECT_EQ(vfsFileCountHandles(), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  // The data was neither flushed nor closed by the test, so the hook must have written it out when
  // closing.
  EXPECT_EQ(readFile("a"), "kept");
  // The file system starts again, and so does the hook.
  vfsFileClose(vfsFileCreate(a, vfsOPEN_READ_ONLY));
  EXPECT_EQ(vfsGetShutdownHook(), &_vfsFileCloseAll);
}

// The handle is gone even though the close raised, so a caller must not close it a second time
// after catching the exception.
TEST_F(VfsFile, AFailedCloseStillFreesTheHandleAndRaisesIOWrite) {
  Path a("a");
  vfsFile *file = vfsFileCreate(a, vfsOPEN_CREATE);
  vfsFileWrite("lost", 1, 4, file);
  platformTestFailNext("crtFclose", 1, ENOSPC);
  EXPECT_EQ(raised([&] { vfsFileClose(file); }), &vexFSIOWriteClass);
  EXPECT_EQ(vfsFileCountHandles(), 0);
}

TEST_F(VfsFile, AFailedAllocationLeavesNoHandleDescriptorOrPathBehind) {
  Path a("a");
  vfsFileClose(vfsFileCreate(a, vfsOPEN_CREATE));  // starts every manager on the way
  // Taken after the first create and close, so records that stay for the life of the managers are
  // part of the base level and not counted as leaks.
  size_t paths = vfsPathCountInUse();
  int failures = 0;
  // Each round lets a growing number of allocations pass and fails the next one, which moves the
  // failure step by step through open, write and path. Rounds beyond the last allocation succeed,
  // so the final check makes sure that some round really failed.
  for (int skip = 0; skip < 12; ++skip) {
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *got = raised([&] {
      vfsFile *file = vfsFileCreate(a, vfsOPEN_APPEND);
      // The guard closes the handle when the write or the path call raises, so the counts below
      // test the library and not the test's own clean-up.
      vguard<vfsFile, vfsFileClose> closer(file);
      vfsFilePutString("x", file);
      vfsPathDestroy(vfsFileGetPath(file));
    });
    platformTestClearFaults();
    if (got) ++failures;
    EXPECT_EQ(vfsFileCountHandles(), 0) << "allocation " << skip;
    EXPECT_EQ(platformTestOpenDescriptorCount(), 0) << "allocation " << skip;
    EXPECT_EQ(vfsPathCountInUse(), paths) << "allocation " << skip;
  }
  EXPECT_GT(failures, 0) << "no allocation failed";
}

// ---- localised variants --------------------------------------------------------------

class Localized : public VfsFile {
 protected:
  // Lays out a plain file with an empty locale directory beside it; the tests add the language
  // directories they need. The inherited TearDown still closes handles and counts descriptors.
  void SetUp() override {
    ASSERT_EQ(mkdir("dir", 0700), 0);
    ASSERT_EQ(mkdir("dir/locale", 0700), 0);
    writeHostFile("dir/app.vr", "plain");
  }
  // Sets LANG just before opening, since the language is taken from the environment. Null removes
  // the variable, which is a different case from setting it to an empty value.
  std::string openedText(const char *language) {
    if (language) setenv("LANG", language, 1);
    else unsetenv("LANG");
    vfsFile *file = vfsFileOpen(Path("dir\\app.vr"), vfsOPEN_READ_ONLY);
    std::string text = readAll(file);
    vfsFileClose(file);
    return text;
  }
};

TEST_F(Localized, TheLanguageVariantIsOpenedWhenItExists) {
  ASSERT_EQ(mkdir("dir/locale/fr", 0700), 0);
  writeHostFile("dir/locale/fr/app.vr", "fr");
  // There is no fr_FR directory yet, so the short form fr is found. German has no directory at
  // all, and the path itself is opened.
  EXPECT_EQ(openedText("fr_FR"), "fr");
  EXPECT_EQ(openedText(nullptr), "plain");
  EXPECT_EQ(openedText("de_DE"), "plain");
  ASSERT_EQ(mkdir("dir/locale/fr_FR", 0700), 0);
  writeHostFile("dir/locale/fr_FR/app.vr", "fr_FR");
  // The codeset after the dot is ignored, and the full name now wins over the short one because
  // both directories exist.
  EXPECT_EQ(openedText("fr_FR.ISO8859-1"), "fr_FR");
  EXPECT_EQ(openedText("fr"), "fr");
  // An empty language, and one that contains a separator and a parent element, both end at the
  // plain file.
  EXPECT_EQ(openedText(""), "plain");
  EXPECT_EQ(openedText("..\\fr"), "plain");
}

TEST_F(Localized, AVariantThatCannotBeOpenedFallsBackToThePathItself) {
  ASSERT_EQ(mkdir("dir/locale/de", 0700), 0);
  // The variant's name exists as a directory, so finding it succeeds and opening it fails. That
  // failure must not reach the caller, who gets the plain file.
  ASSERT_EQ(mkdir("dir/locale/de/app.vr", 0700), 0);  // exists, but is no file
  EXPECT_EQ(openedText("de_DE.UTF-8"), "plain");
}

TEST_F(Localized, FindLocalizedTriesTheFullThenTheShortLanguage) {
  ASSERT_EQ(mkdir("dir/locale/de", 0700), 0);
  writeHostFile("dir/locale/de/app.vr", "de");
  Path path("dir\\app.vr");
  // No de_DE directory exists, so the search goes on to de. The found path is new and belongs to
  // the caller; null means that no variant exists.
  vfsPath *found = vfsFindLocalized(path, vstrConcat("de_DE.ISO8859-1", nullptr, nullptr));
  ASSERT_NE(found, nullptr);
  vstr *text = vfsPathToString(found);
  EXPECT_STREQ(text, "dir\\locale\\de\\app.vr");
  vstrDestroy(text);
  vfsPathDestroy(found);
  EXPECT_EQ(vfsFindLocalized(path, vstrConcat("fr", nullptr, nullptr)), nullptr);
  writeHostFile("top.vr", "");
  ASSERT_EQ(mkdir("locale", 0700), 0);
  ASSERT_EQ(mkdir("locale/de", 0700), 0);
  writeHostFile("locale/de/top.vr", "");
  // The path is a single name, so the locale directory is looked for beside it, in the current
  // directory, and the answer stays relative.
  found = vfsFindLocalized(Path("top.vr"), vstrConcat("de", nullptr, nullptr));
  ASSERT_NE(found, nullptr);
  text = vfsPathToString(found);
  EXPECT_STREQ(text, "locale\\de\\top.vr");
  vstrDestroy(text);
  vfsPathDestroy(found);
  // The root has no last element that could name a file below a language directory, so the answer
  // is null.
  EXPECT_EQ(vfsFindLocalized(Path("\\"), vstrConcat("de", nullptr, nullptr)), nullptr);
}

}  // namespace
