// The C runtime's descriptor layer: share modes, exclusive create, streams,
// status and removal, injected errors and the descriptor cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

void writeFile(const char *path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string readFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ShareCase {
  const char *name;
  int firstAccess, firstShare, secondAccess, secondShare;
  bool allowed;
};

// Keeps the test names that CTest lists stable (no raw bytes of the record).
void PrintTo(const ShareCase &c, std::ostream *out) { *out << c.name; }

class ShareModes : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareModes, SecondOpenOfTheSameFileFollowsTheFirstOnesShareMode) {
  const ShareCase &c = GetParam();
  writeFile("f", "data");
  // A second name for the same file: the table goes by the file, not the name.
  ASSERT_EQ(link("f", "alias"), 0);
  int first = crtOpen("f", c.firstAccess | _O_BINARY, c.firstShare, 0);
  ASSERT_GE(first, 0);
  errno = 0;
  int second = crtOpen("alias", c.secondAccess | _O_TRUNC | _O_BINARY, c.secondShare, 0);
  if (c.allowed) {
    EXPECT_GE(second, 0);
    if (second >= 0) {
      EXPECT_EQ(crtClose(second), 0);
    }
  } else {
    EXPECT_EQ(second, -1);
    EXPECT_EQ(errno, EACCES);
    // The refused open truncated nothing.
    EXPECT_EQ(readFile("f"), "data");
  }
  EXPECT_EQ(crtClose(first), 0);
  // Once the first is closed, nothing stands in the way.
  second = crtOpen("alias", c.secondAccess, c.secondShare, 0);
  EXPECT_GE(second, 0);
  EXPECT_EQ(crtClose(second), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShareModes,
    testing::Values(ShareCase{"ReadersShare", _O_RDONLY, _SH_DENYNO, _O_RDONLY, _SH_DENYNO, true},
                    ShareCase{"ReaderLetsWriterIn", _O_RDONLY, _SH_DENYNO, _O_RDWR, _SH_DENYNO, true},
                    ShareCase{"DenyWriteReadersShare", _O_RDONLY, _SH_DENYWR, _O_RDONLY, _SH_DENYWR, true},
                    ShareCase{"DenyWriteRefusesWriter", _O_RDONLY, _SH_DENYWR, _O_WRONLY, _SH_DENYNO, false},
                    ShareCase{"DenyReadRefusesReader", _O_RDONLY, _SH_DENYRD, _O_RDONLY, _SH_DENYNO, false},
                    ShareCase{"DenyReadLetsWriterIn", _O_WRONLY, _SH_DENYRD, _O_WRONLY, _SH_DENYNO, true},
                    ShareCase{"WriterRefusesDenyWrite", _O_WRONLY, _SH_DENYNO, _O_RDONLY, _SH_DENYWR, false},
                    ShareCase{"DenyReadBesideWriter", _O_WRONLY, _SH_DENYNO, _O_WRONLY, _SH_DENYRD, true},
                    ShareCase{"ReaderRefusesDenyRead", _O_RDONLY, _SH_DENYNO, _O_RDWR, _SH_DENYRD, false},
                    ShareCase{"DenyAllRefusesReader", _O_RDWR, _SH_DENYRW, _O_RDONLY, _SH_DENYNO, false},
                    ShareCase{"ReaderRefusesDenyAll", _O_RDONLY, _SH_DENYNO, _O_RDWR, _SH_DENYRW, false}),
    [](const testing::TestParamInfo<ShareCase> &info) { return std::string(info.param.name); });

TEST(CrtOpen, ExclusiveCreateMakesANewFileOnlyOnce) {
  int fd = crtOpen("new", _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtWrite(fd, "abc", 3), 3);
  EXPECT_EQ(crtClose(fd), 0);
  struct crtStatRecord status;
  ASSERT_EQ(crtStat("new", &status), 0);
  EXPECT_EQ(status.mode & 0777, 0600);

  errno = 0;
  EXPECT_EQ(crtOpen("new", _O_RDWR | _O_CREAT | _O_EXCL | _O_TRUNC, _SH_DENYNO, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile("new"), "abc");
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

TEST(CrtOpen, CreateTruncatesAppendAddsAndBothSeparatorsName) {
  ASSERT_EQ(mkdir("sub", 0700), 0);
  writeFile("sub/f", "old contents");
  int fd = crtOpen("sub\\f", _O_RDWR | _O_CREAT | _O_TRUNC, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtWrite(fd, "new", 3), 3);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("sub/f"), "new");

  fd = crtOpen("sub/f", _O_RDWR | _O_CREAT | _O_APPEND, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtLseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(crtWrite(fd, "+", 1), 1);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("sub/f"), "new+");
}

TEST(CrtOpen, RefusesWhatItCannotOpen) {
  ASSERT_EQ(mkdir("dir", 0700), 0);
  struct Case {
    const char *path;
    int flags, share, error;
  } cases[] = {
      {"missing", _O_RDONLY, _SH_DENYNO, ENOENT},
      {"", _O_RDONLY, _SH_DENYNO, ENOENT},
      {"\\\\server\\share\\f", _O_RDWR | _O_CREAT, _SH_DENYNO, ENOENT},
      {"dir", _O_RDONLY, _SH_DENYNO, EISDIR},
      {"dir", _O_RDWR, _SH_DENYNO, EISDIR},
      {"x", _O_RDWR | _O_WRONLY | _O_CREAT, _SH_DENYNO, EINVAL},
      {"x", _O_RDWR | _O_CREAT | 0x20000, _SH_DENYNO, EINVAL},
      {"x", _O_RDWR | _O_CREAT, 0, EINVAL},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(crtOpen(c.path, c.flags, c.share, 0600), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  EXPECT_NE(access("x", F_OK), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

TEST(CrtStreams, StreamOverADescriptorReadsWritesSeeksAndReleasesTheFile) {
  int fd = crtOpen("s", _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYRW, 0600);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(fd, "w+b");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(crtFwrite("hello world", 1, 11, stream), 11u);
  EXPECT_EQ(crtFputc('!', stream), '!');
  EXPECT_EQ(crtFflush(stream), 0);
  EXPECT_EQ(crtFtell(stream), 12);
  EXPECT_EQ(crtFseek(stream, 6, SEEK_SET), 0);
  char buffer[16] = {};
  EXPECT_EQ(crtFread(buffer, 1, sizeof buffer, stream), 6u);
  EXPECT_STREQ(buffer, "world!");
  EXPECT_TRUE(crtFeof(stream));
  crtClearerr(stream);
  EXPECT_FALSE(crtFeof(stream));
  // The stream owns the descriptor: no second stream, no bare close.
  EXPECT_EQ(crtFdopen(fd, "rb"), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(crtClose(fd), -1);
  EXPECT_EQ(errno, EBADF);
  // Denied to everyone else while the stream is open.
  EXPECT_EQ(crtOpen("s", _O_RDONLY, _SH_DENYNO, 0), -1);
  EXPECT_EQ(crtFclose(stream), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  fd = crtOpen("s", _O_RDONLY, _SH_DENYNO, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
  // A descriptor that crtOpen did not make is not ours to close or wrap.
  EXPECT_EQ(crtClose(fd), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(crtFdopen(fd, "rb"), nullptr);
  EXPECT_EQ(errno, EBADF);
}

TEST(CrtStatus, StatAccessAndRemove) {
  ASSERT_EQ(mkdir("dir", 0700), 0);
  // A size past 32 bits, without writing it.
  int fd = crtOpen("big", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);
  EXPECT_EQ(crtClose(fd), 0);

  struct crtStatRecord status;
  ASSERT_EQ(crtStat("big", &status), 0);
  EXPECT_EQ(status.mode & _S_IFMT, _S_IFREG);
  EXPECT_EQ(status.size, 5000000000LL);
  EXPECT_GT(status.modifyTime, 0);
  ASSERT_EQ(crtStat("dir\\", &status), 0);
  EXPECT_EQ(status.mode & _S_IFMT, _S_IFDIR);
  EXPECT_EQ(crtStat("missing", &status), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crtStat("big\\x", &status), -1);
  EXPECT_EQ(errno, ENOTDIR);

  EXPECT_EQ(crtAccess("big", _A_EXIST), 0);
  EXPECT_EQ(crtAccess("big", _A_READWRITE), 0);
  EXPECT_EQ(crtAccess("missing", _A_READ), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crtAccess("big", 1), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(crtRemove("dir"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(access("dir", F_OK), 0);
  EXPECT_EQ(crtRemove("big"), 0);
  EXPECT_NE(access("big", F_OK), 0);
  EXPECT_EQ(crtRemove("big"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A file still open cannot be removed, whatever its share mode; a symbolic
// link goes itself and leaves its target alone.
TEST(CrtStatus, RemoveRefusesOpenFilesAndRemovesLinksNotTheirTargets) {
  writeFile("target", "kept");
  ASSERT_EQ(symlink("target", "link"), 0);
  int fd = crtOpen("target", _O_RDONLY, _SH_DENYNO, 0);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(crtRemove("target"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crtRemove("link"), 0);
  struct stat status;
  EXPECT_NE(lstat("link", &status), 0);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("target"), "kept");
  EXPECT_EQ(crtRemove("target"), 0);
  EXPECT_NE(access("target", F_OK), 0);
}

TEST(CrtMapView, AViewHoldsTheFilesBytesKeepsItsChangesAndKeepsWritersOut) {
  std::string contents(5000, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + 3);
  writeFile("f", contents);
  int fd = crtOpen("f", _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(fd, "rb");
  ASSERT_NE(stream, nullptr);
  int64_t size = 0;
  auto *view = static_cast<unsigned char *>(crtMapView(crtFileno(stream), &size));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(size, 5000);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(view), 5000), contents);
  // The process's changes stay in its view.
  view[0] ^= 0xFF;
  view[4999] ^= 0xFF;
  EXPECT_EQ(readFile("f"), contents);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 1);

  // The view outlives the descriptor and keeps its place in the share table.
  EXPECT_EQ(crtFclose(stream), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  EXPECT_EQ(view[1], static_cast<unsigned char>(contents[1]));
  errno = 0;
  EXPECT_EQ(crtOpen("f", _O_RDWR | _O_TRUNC, _SH_DENYNO, 0), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crtRemove("f"), -1);
  EXPECT_EQ(errno, EACCES);
  int reader = crtOpen("f", _O_RDONLY, _SH_DENYWR, 0);
  EXPECT_GE(reader, 0);
  EXPECT_EQ(crtClose(reader), 0);

  EXPECT_EQ(crtUnmapView(view), 0);
  EXPECT_EQ(crtUnmapView(view), -1);
  EXPECT_EQ(errno, EINVAL);
  int writer = crtOpen("f", _O_RDWR, _SH_DENYNO, 0);
  EXPECT_GE(writer, 0);
  EXPECT_EQ(crtClose(writer), 0);
  EXPECT_EQ(readFile("f"), contents);
}

TEST(CrtMapView, OnlyReadersThatDenyWritersGetAView) {
  writeFile("f", "contents");
  writeFile("empty", "");
  struct Case {
    const char *name, *path;
    int flags, share;
    DWORD injected;  // armed on "crtMapView" when not 0
    int error;
  } cases[] = {
      {"shared reader", "f", _O_RDONLY, _SH_DENYNO, 0, EACCES},
      {"deny-read reader", "f", _O_RDONLY, _SH_DENYRD, 0, EACCES},
      {"writer", "f", _O_RDWR, _SH_DENYRW, 0, EACCES},
      {"empty file", "empty", _O_RDONLY, _SH_DENYWR, 0, EINVAL},
      {"refused by the system", "f", _O_RDONLY, _SH_DENYRW, ENOMEM, ENOMEM},
  };
  for (const Case &c : cases) {
    int fd = crtOpen(c.path, c.flags, c.share, 0);
    ASSERT_GE(fd, 0) << c.name;
    if (c.injected) platformTestFailNext("crtMapView", 1, c.injected);
    int64_t size = -1;
    errno = 0;
    EXPECT_EQ(crtMapView(fd, &size), nullptr) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_EQ(size, -1) << c.name;
    EXPECT_EQ(crtClose(fd), 0) << c.name;
  }
  int64_t size = 0;
  EXPECT_EQ(crtMapView(12345, &size), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(crtUnmapView(&size), -1);
  EXPECT_EQ(errno, EINVAL);
  // Nothing was left in the share table.
  int writer = crtOpen("f", _O_RDWR, _SH_DENYNO, 0);
  EXPECT_GE(writer, 0);
  EXPECT_EQ(crtClose(writer), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

// A rename replaces what stands at the new name, a link itself and not its
// target; directories and open files are refused and left where they were.
TEST(CrtStatus, RenameReplacesTheNewNameAndRefusesDirectoriesAndOpenFiles) {
  writeFile("new", "new text");
  writeFile("old", "old text");
  ASSERT_EQ(crtRename("new", "old"), 0);
  EXPECT_EQ(readFile("old"), "new text");
  EXPECT_NE(access("new", F_OK), 0);

  writeFile("target", "kept");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(crtRename("old", "link"), 0);
  struct stat status;
  ASSERT_EQ(lstat("link", &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(readFile("link"), "new text");
  EXPECT_EQ(readFile("target"), "kept");

  ASSERT_EQ(mkdir("dir", 0700), 0);
  EXPECT_EQ(crtRename("link", "dir"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(crtRename("dir", "moved"), -1);
  EXPECT_EQ(errno, EISDIR);
  int fd = crtOpen("target", _O_RDONLY, _SH_DENYNO, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtRename("target", "moved"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crtRename("link", "target"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("target"), "kept");
  EXPECT_EQ(readFile("link"), "new text");
  EXPECT_EQ(crtRename("missing", "moved"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A link gives the file a second name and replaces nothing: a file or a
// symbolic link at the new name refuses it, and a symbolic link at the old
// name is linked itself, never followed.
TEST(CrtStatus, LinkGivesASecondNameAndReplacesNothing) {
  writeFile("file", "text");
  ASSERT_EQ(crtLink("file", "second"), 0);
  struct stat first, second;
  ASSERT_EQ(stat("file", &first), 0);
  ASSERT_EQ(stat("second", &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  ASSERT_EQ(crtRemove("file"), 0);
  EXPECT_EQ(readFile("second"), "text");

  writeFile("taken", "kept");
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  for (const char *taken : {"taken", "dangling"}) {
    errno = 0;
    EXPECT_EQ(crtLink("second", taken), -1) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(readFile("taken"), "kept");

  ASSERT_EQ(symlink("second", "link"), 0);
  ASSERT_EQ(crtLink("link", "linked"), 0);
  struct stat linked;
  ASSERT_EQ(lstat("linked", &linked), 0);
  EXPECT_TRUE(S_ISLNK(linked.st_mode)) << "the link itself, not its target";

  ASSERT_EQ(mkdir("dir", 0700), 0);
  EXPECT_EQ(crtLink("dir", "dir2"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(crtLink("missing", "other"), -1);
  EXPECT_EQ(errno, ENOENT);
  platformTestFailNext("crtLink", 1, EPERM);
  EXPECT_EQ(crtLink("second", "third"), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(access("third", F_OK), 0);
}

// Without following links, a symbolic link at the name fails the open with
// ELOOP, whether it leads to a file or nowhere, and with _O_CREAT too;
// nothing is made or opened through it.
TEST(CrtOpen, NoFollowRefusesALinkAtTheName) {
  writeFile("target", "kept");
  ASSERT_EQ(symlink("target", "toFile"), 0);
  ASSERT_EQ(symlink("nowhere", "toNothing"), 0);
  for (const char *name : {"toFile", "toNothing"})
    for (int flags : {_O_RDWR, _O_RDWR | _O_CREAT, _O_RDONLY}) {
      errno = 0;
      EXPECT_EQ(crtOpen(name, flags | _O_NOFOLLOW, _SH_DENYNO, 0600), -1) << name << " " << flags;
      EXPECT_EQ(errno, ELOOP) << name << " " << flags;
    }
  EXPECT_NE(access("nowhere", F_OK), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  int fd = crtOpen("target", _O_RDWR | _O_NOFOLLOW, _SH_DENYNO, 0);
  EXPECT_GE(fd, 0) << "a file of its own opens";
  EXPECT_EQ(crtClose(fd), 0);
}

// The mask takes bits from files created afterwards, and the old mask comes
// back to the caller that restores it.
TEST(CrtStatus, UmaskTakesBitsFromCreatedFiles) {
  int saved = crtUmask(077);
  int fd = crtOpen("masked", _O_RDWR | _O_CREAT, _SH_DENYNO, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(crtUmask(0), 077);
  fd = crtOpen("open", _O_RDWR | _O_CREAT, _SH_DENYNO, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(crtUmask(saved), 0);
  struct stat status;
  ASSERT_EQ(stat("masked", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat("open", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
}

TEST(CrtDirectory, ChangesAndReadsTheCurrentDirectoryWithoutDrives) {
  ASSERT_EQ(mkdir("a", 0700), 0);
  ASSERT_EQ(mkdir("a/b", 0700), 0);
  char start[4096];
  ASSERT_NE(crtGetcwd(start, sizeof start), nullptr);
  EXPECT_EQ(crtChdir("a\\b"), 0);
  char now[4096];
  ASSERT_EQ(crtGetcwd(now, sizeof now), now);
  EXPECT_EQ(std::string(now), std::string(start) + "/a/b");
  EXPECT_EQ(crtGetcwd(now, 2), nullptr);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(crtChdir("missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crtChdir(start), 0);

  EXPECT_EQ(crtGetDrive(), 0);
  EXPECT_EQ(crtChdrive(3), -1);
  EXPECT_EQ(crtGetDrive(), 0);
}

// Errors a root-run test cannot provoke for real, each through the call
// that reports it.
TEST(CrtFaults, InjectedErrorsBecomeErrnoForTheArmedCallOnce) {
  writeFile("f", "contents");
  int fd = crtOpen("f", _O_RDWR, _SH_DENYNO, 0);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(fd, "r+b");
  ASSERT_NE(stream, nullptr);
  char buffer[8], cwd[4096];
  struct crtStatRecord status;
  int opened = -1;  // what a passing open made, closed after each case
  FILE *wrapped = nullptr;
  auto wrap = [&] {
    opened = crtOpen("f", _O_RDONLY, _SH_DENYNO, 0);
    wrapped = crtFdopen(opened, "rb");
    return wrapped == nullptr;
  };
  struct Case {
    const char *call;
    int error;
    std::function<bool()> fails;  // true when the call reported failure
  } cases[] = {
      {"crtOpen", EACCES, [&] { return (opened = crtOpen("f", _O_RDONLY, _SH_DENYNO, 0)) == -1; }},
      {"crtOpen", EMFILE, [&] { return (opened = crtOpen("f", _O_RDONLY, _SH_DENYNO, 0)) == -1; }},
      {"crtOpen", ENOSPC, [&] { return (opened = crtOpen("g", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600)) == -1; }},
      {"crtOpen", EROFS, [&] { return (opened = crtOpen("g", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600)) == -1; }},
      {"crtOpen", EINTR, [&] { return (opened = crtOpen("f", _O_RDONLY, _SH_DENYNO, 0)) == -1; }},
      {"crtFdopen", ENOMEM, wrap},
      {"crtStat", EIO, [&] { return crtStat("f", &status) == -1; }},
      {"crtStat", ENAMETOOLONG, [&] { return crtStat("f", &status) == -1; }},
      {"crtAccess", EACCES, [] { return crtAccess("f", _A_READ) == -1; }},
      {"crtGetcwd", EACCES, [&] { return crtGetcwd(cwd, sizeof cwd) == nullptr; }},
      {"crtChdir", EACCES, [] { return crtChdir(".") == -1; }},
      {"crtFread", EIO, [&] { return crtFread(buffer, 1, 4, stream) == 0; }},
      {"crtFseek", EIO, [&] { return crtFseek(stream, 0, SEEK_SET) == -1; }},
      {"crtFwrite", ENOSPC, [&] { return crtFwrite("x", 1, 1, stream) == 0; }},
      {"crtFputc", EIO, [&] { return crtFputc('x', stream) == EOF; }},
      {"crtFflush", ENOSPC, [&] { return crtFflush(stream) == EOF; }},
      {"crtRemove", EROFS, [] { return crtRemove("f") == -1; }},
  };
  for (Case &c : cases) {
    SetLastError(1234);
    platformTestFailNext(c.call, 1, static_cast<DWORD>(c.error));
    errno = 0;
    EXPECT_TRUE(c.fails()) << c.call;
    EXPECT_EQ(errno, c.error) << c.call;
    EXPECT_EQ(GetLastError(), 1234u) << c.call;
    if (opened >= 0) {  // a failed wrap leaves its descriptor open
      EXPECT_EQ(crtClose(opened), 0) << c.call;
    }
    opened = -1;
    // One failure only: the next call goes through (but the removal is the
    // last case: the file stays for the other cases).
    if (std::strcmp(c.call, "crtRemove") == 0) break;
    EXPECT_FALSE(c.fails()) << c.call;
    if (wrapped) {
      EXPECT_EQ(crtFclose(wrapped), 0);
    } else if (opened >= 0) {
      EXPECT_EQ(crtClose(opened), 0);
    }
    wrapped = nullptr;
    opened = -1;
  }
  EXPECT_EQ(access("f", F_OK), 0);  // the failed remove removed nothing
  EXPECT_EQ(crtFclose(stream), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

TEST(CrtFaults, AFailedCloseStillReleasesTheFile) {
  int fd = crtOpen("f", _O_RDWR | _O_CREAT, _SH_DENYRW, 0600);
  ASSERT_GE(fd, 0);
  platformTestFailNext("crtClose", 1, EIO);
  EXPECT_EQ(crtClose(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);

  fd = crtOpen("f", _O_RDWR, _SH_DENYRW, 0600);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(fd, "r+b");
  ASSERT_NE(stream, nullptr);
  platformTestFailNext("crtFclose", 1, ENOSPC);
  EXPECT_EQ(crtFclose(stream), EOF);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
  fd = crtOpen("f", _O_RDWR, _SH_DENYRW, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
}

// The writes, flushes and syncs fail as one group: the n-th of them,
// whichever call it is, and the ones after it up to the count; then the
// disk takes data again and nothing that failed was written.
TEST(CrtFaults, StorageFaultsCountWritesFlushesAndSyncsTogether) {
  int fd = crtOpen("f", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(fd, "r+b");
  ASSERT_NE(stream, nullptr);
  platformTestFailNext("crtStorage", 3, ENOSPC, 2);
  struct Step {
    const char *call;
    std::function<bool()> fails;
    bool expectFailure;
  } steps[] = {
      {"crtFwrite a", [&] { return crtFwrite("a", 1, 1, stream) != 1; }, false},
      {"crtFflush", [&] { return crtFflush(stream) != 0; }, false},
      {"crtFputc b", [&] { return crtFputc('b', stream) == EOF; }, true},
      {"crtFsync", [&] { return crtFsync(stream) != 0; }, true},
      {"crtFwrite c", [&] { return crtFwrite("c", 1, 1, stream) != 1; }, true},
      {"crtFwrite d", [&] { return crtFwrite("d", 1, 1, stream) != 1; }, false},
      {"crtFsync again", [&] { return crtFsync(stream) != 0; }, false},
  };
  bool failed = false;
  for (Step &step : steps) {
    EXPECT_EQ(platformTestFaultPending("crtStorage"), !failed) << step.call;
    errno = 0;
    EXPECT_EQ(step.fails(), step.expectFailure) << step.call;
    if (step.expectFailure) {
      EXPECT_EQ(errno, ENOSPC) << step.call;
      failed = true;
    }
  }
  EXPECT_EQ(crtFclose(stream), 0);
  EXPECT_EQ(readFile("f"), "ad");

  // A call's own fault goes first and leaves the group's count alone.
  fd = crtOpen("f", _O_RDWR, _SH_DENYNO, 0);
  ASSERT_GE(fd, 0);
  platformTestFailNext("crtStorage", 1, EIO);
  platformTestFailNext("crtWrite", 1, ENOSPC);
  errno = 0;
  EXPECT_EQ(crtWrite(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(crtWrite(fd, "x", 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(crtWrite(fd, "x", 1), 1);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("f"), "xd");
}

// A simulated crash: writes after the n-th are dropped although they report
// success; what was handed over before stays, also when a stream flushes it
// later; reads see the file as it is.
TEST(CrtFaults, StoppedWritesReachNoFileButReportSuccess) {
  int fd = crtOpen("raw", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  FILE *stream = crtFdopen(crtOpen("buffered", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600), "r+b");
  ASSERT_NE(stream, nullptr);
  int64_t before = platformTestWriteCount();
  platformTestStopWritesAfter(before + 2);
  EXPECT_EQ(crtWrite(fd, "12", 2), 2);
  EXPECT_EQ(crtFwrite("ab", 1, 2, stream), 2u);  // still in the stream's buffer
  EXPECT_EQ(crtWrite(fd, "34", 2), 2);
  EXPECT_EQ(crtFputc('c', stream), 'c');
  EXPECT_EQ(crtFflush(stream), 0);
  EXPECT_EQ(platformTestWriteCount(), before + 4);
  EXPECT_EQ(readFile("raw"), "12");
  EXPECT_EQ(readFile("buffered"), "ab");
  EXPECT_EQ(crtLseek(fd, 0, SEEK_SET), 0);
  char buffer[8] = {};
  EXPECT_EQ(crtRead(fd, buffer, sizeof buffer), 2);

  platformTestStopWritesAfter(-1);
  EXPECT_EQ(crtWrite(fd, "56", 2), 2);
  EXPECT_EQ(crtFclose(stream), 0);
  EXPECT_EQ(crtClose(fd), 0);
  EXPECT_EQ(readFile("raw"), "1256");
}

// The crash reaches the directory too: a rename, link or removal past the stop
// reports success and changes nothing; one that fails its checks is no
// write and is not counted.
TEST(CrtFaults, StoppedWritesDropRenamesLinksAndRemovesToo) {
  writeFile("a", "old");
  writeFile("b", "new");
  writeFile("c", "gone?");
  int64_t before = platformTestWriteCount();
  errno = 0;
  EXPECT_EQ(crtRemove("missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platformTestWriteCount(), before);
  platformTestStopWritesAfter(before + 1);
  EXPECT_EQ(crtRemove("c"), 0);  // the last write that reaches the disk
  EXPECT_EQ(crtRename("b", "a"), 0);
  EXPECT_EQ(crtRemove("a"), 0);
  EXPECT_EQ(crtLink("b", "d"), 0);
  EXPECT_EQ(platformTestWriteCount(), before + 4);
  EXPECT_NE(access("d", F_OK), 0);
  EXPECT_NE(access("c", F_OK), 0);
  EXPECT_EQ(readFile("a"), "old");
  EXPECT_EQ(readFile("b"), "new");
  platformTestStopWritesAfter(-1);
  EXPECT_EQ(crtRename("b", "a"), 0);
  EXPECT_EQ(readFile("a"), "new");
  EXPECT_NE(access("b", F_OK), 0);
}

// Locks belong to one open: a second open of the same file, in this process
// too, is kept out until the first unlocks or closes. _LK_LOCK tries ten
// times, a second apart on the clock, before it gives up.
TEST(CrtLocking, LocksKeepOtherOpensOutUntilUnlockedOrClosed) {
  int first = crtOpen("lock", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  int second = crtOpen("lock", _O_RDWR, _SH_DENYNO, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(crtLocking(first, _LK_NBLCK, 1), 0);
  errno = 0;
  EXPECT_EQ(crtLocking(second, _LK_NBLCK, 1), -1);
  EXPECT_EQ(errno, EACCES);
  DWORD start = GetTickCount();
  errno = 0;
  EXPECT_EQ(crtLocking(second, _LK_LOCK, 1), -1);
  EXPECT_EQ(errno, EDEADLOCK);
  EXPECT_EQ(GetTickCount() - start, 9000u);
  // Another range is free.
  EXPECT_EQ(crtLseek(second, 1, SEEK_SET), 1);
  EXPECT_EQ(crtLocking(second, _LK_NBLCK, 1), 0);
  EXPECT_EQ(crtLocking(second, _LK_UNLCK, 1), 0);
  EXPECT_EQ(crtLseek(second, 0, SEEK_SET), 0);

  EXPECT_EQ(crtLocking(first, _LK_UNLCK, 1), 0);
  start = GetTickCount();
  EXPECT_EQ(crtLocking(second, _LK_LOCK, 1), 0);
  EXPECT_EQ(GetTickCount(), start);
  EXPECT_EQ(crtClose(second), 0);  // closing ends the lock
  EXPECT_EQ(crtLocking(first, _LK_NBLCK, 1), 0);
  EXPECT_EQ(crtClose(first), 0);
}

TEST(CrtLocking, RefusesBadArgumentsAndForeignDescriptors) {
  int fd = crtOpen("lock", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  ASSERT_GE(fd, 0);
  struct Case {
    int fd, mode;
    int64_t count;
    int error;
  } cases[] = {{fd, 3, 1, EINVAL}, {fd, -1, 1, EINVAL}, {fd, _LK_LOCK, -1, EINVAL}, {fd + 100, _LK_NBLCK, 1, EBADF}};
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(crtLocking(c.fd, c.mode, c.count), -1);
    EXPECT_EQ(errno, c.error);
  }
  platformTestFailNext("crtLocking", 1, ENOLCK);
  errno = 0;
  EXPECT_EQ(crtLocking(fd, _LK_NBLCK, 1), -1);
  EXPECT_EQ(errno, ENOLCK);
  EXPECT_EQ(crtLocking(fd, _LK_NBLCK, 1), 0);
  EXPECT_EQ(crtClose(fd), 0);
}

TEST(CrtDescriptorCap, OpensFailWithEmfileOnceTheCapIsReached) {
  platformTestLimitDescriptors(32);
  int fds[32];
  for (int i = 0; i < 32; ++i) {
    std::string name = "f" + std::to_string(i);
    fds[i] = crtOpen(name.c_str(), _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
    ASSERT_GE(fds[i], 0) << i;
  }
  // A stream keeps its descriptor in use.
  FILE *stream = crtFdopen(fds[0], "r+b");
  ASSERT_NE(stream, nullptr);
  errno = 0;
  EXPECT_EQ(crtOpen("f0", _O_RDONLY, _SH_DENYNO, 0), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(crtOpen("extra", _O_RDWR | _O_CREAT, _SH_DENYNO, 0600), -1);
  EXPECT_NE(access("extra", F_OK), 0);

  EXPECT_EQ(crtFclose(stream), 0);
  int again = crtOpen("f0", _O_RDONLY, _SH_DENYNO, 0);
  EXPECT_GE(again, 0);
  EXPECT_EQ(crtOpen("f1", _O_RDONLY, _SH_DENYNO, 0), -1);

  platformTestLimitDescriptors(0);
  int past = crtOpen("f1", _O_RDONLY, _SH_DENYNO, 0);
  EXPECT_GE(past, 0);
  EXPECT_EQ(crtClose(past), 0);
  EXPECT_EQ(crtClose(again), 0);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(crtClose(fds[i]), 0);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

}  // namespace

namespace {

// The shared test main moves HOME into the test's own folder and names the
// home it found in NEMBRA_REAL_HOME; a file opened, removed, renamed or
// linked directly in that directory ends the test (here a folder of the
// test stands for it). Deeper folders of it, status reads and every other
// directory are left alone.
TEST(RealHomeDeathTest, ATestThatReachesIntoTheRealHomeEnds) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(getenv("HOME")), std::string(here) + "/home");
  std::string real = std::string(here) + "/real-home";
  // A death test's child runs the test again from the start, in the same folder.
  mkdir(real.c_str(), 0700);
  mkdir((real + "/deeper").c_str(), 0700);
  writeFile((real + "/vnembrausr1.vr").c_str(), "theirs");
  setenv("NEMBRA_REAL_HOME", real.c_str(), 1);
  platformTestReset(0);
  std::string file = real + "/vnembrausr1.vr", spelled = std::string(here) + "/./real-home//vnembrausr1.vr";
  const std::function<void()> reaches[] = {
      [&] { crtOpen(file.c_str(), _O_RDONLY, _SH_DENYNO, 0); },
      [&] { crtOpen(spelled.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC, _SH_DENYNO, 0600); },
      [&] { crtOpen((real + "/new").c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYNO, 0600); },
      [&] { crtRemove(file.c_str()); },
      [&] { crtRename(file.c_str(), "moved"); },
      [&] { crtRename("mine", file.c_str()); },
      [&] { crtLink(file.c_str(), "linked"); },
  };
  writeFile("mine", "mine");
  for (size_t i = 0; i < std::size(reaches); ++i)
    EXPECT_DEATH(reaches[i](), "a test reached into the real home directory: .*real-home") << "case " << i;
  EXPECT_EQ(readFile(file.c_str()), "theirs");
  EXPECT_NE(access((real + "/new").c_str(), F_OK), 0);

  struct crtStatRecord status;
  EXPECT_EQ(crtStat(file.c_str(), &status), 0);
  int fd = crtOpen((real + "/deeper/file").c_str(), _O_RDWR | _O_CREAT, _SH_DENYNO, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
  fd = crtOpen("mine", _O_RDWR, _SH_DENYNO, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(crtClose(fd), 0);
  unsetenv("NEMBRA_REAL_HOME");
  platformTestReset(0);
  fd = crtOpen(file.c_str(), _O_RDONLY, _SH_DENYNO, 0);
  EXPECT_GE(fd, 0) << "no real home named, nothing guarded";
  EXPECT_EQ(crtClose(fd), 0);
}

}  // namespace
