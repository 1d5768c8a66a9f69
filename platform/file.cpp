// The C runtime's descriptor and stream layer over POSIX, with the share
// modes of the toolkit's platform enforced within the process.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_int.h"
#include "platform/testing.h"

namespace platform {

// "\" becomes "/"; the text is otherwise kept.
std::string hostPath(const char *path) {
  std::string host(path);
  for (char &c : host)
    if (c == '\\') c = '/';
  return host;
}

static bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Two separators and a name: a server and share, which this host never has.
bool isNetworkPath(const char *path) {
  return isSeparator(path[0]) && isSeparator(path[1]) && path[2] && !isSeparator(path[2]);
}

}  // namespace platform

namespace {

// One open made through crtOpen and not yet closed, or a mapped view, which
// keeps the place of the open it was made from (its descriptor is then -1).
struct OpenFile {
  int fd;
  dev_t device;
  ino_t inode;
  bool reads, writes;          // this open's access
  bool denyRead, denyWrite;    // what it refuses to other opens
  bool streamed;               // a stream owns the descriptor
  void *view;                  // a view's address, else null
  size_t viewSize;
};

struct FileState {
  std::vector<OpenFile> open;
  int descriptorCap = 0;  // 0: none
  int64_t writesMade = 0;  // writes, renames, links and removes since the reset
  int64_t stopAfter = -1;  // writes after this many are dropped; -1: none
  // Tests: the real home directory of whoever runs them, which no test may
  // reach into (see guardRealHome).
  bool homeGuarded = false;
  dev_t homeDevice = 0;
  ino_t homeInode = 0;
};

// Made on first use and never destroyed (exit callbacks may still close
// files after main).
FileState &fileState() {
  static FileState *state = new FileState;
  return *state;
}

OpenFile *findOpen(int fd) {
  if (fd < 0) return nullptr;
  for (OpenFile &file : fileState().open)
    if (file.fd == fd) return &file;
  return nullptr;
}

void forgetOpen(int fd) {
  if (fd < 0) return;
  std::vector<OpenFile> &open = fileState().open;
  for (size_t i = 0; i < open.size(); ++i)
    if (open[i].fd == fd) {
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The descriptors in use (views hold none).
int descriptorsInUse() {
  int count = 0;
  for (const OpenFile &file : fileState().open)
    if (!file.view) ++count;
  return count;
}

// An armed failure of a crt call: its error becomes errno; the Win32 last
// error stays as it was.
bool crtFault(const char *call) {
  DWORD saved = GetLastError();
  if (!platformFaultHit(call)) return false;
  errno = static_cast<int>(GetLastError());
  SetLastError(saved);
  return true;
}

// A call that puts data towards the disk: its own armed failure, or the
// one armed for the whole group ("crtStorage").
bool storageFault(const char *call) { return crtFault(call) || crtFault("crtStorage"); }

// Counts a write; true when it must be dropped (a simulated crash).
bool dropWrite() {
  FileState &state = fileState();
  ++state.writesMade;
  return state.stopAfter >= 0 && state.writesMade > state.stopAfter;
}

int fail(int error) {
  errno = error;
  return -1;
}

// Checks a path argument and converts it; false with errno when it names
// nothing this host can have.
bool pathArgument(const char *path, std::string *host) {
  if (!path) {
    errno = EINVAL;
    return false;
  }
  if (!*path || platform::isNetworkPath(path)) {
    errno = ENOENT;
    return false;
  }
  *host = platform::hostPath(path);
  return true;
}

// Under the test hooks, a file opened, removed, renamed or linked directly
// in the real home directory (named by NEMBRA_REAL_HOME, which the shared
// test main sets before it moves HOME into the test's scratch folder) ends
// the process with a message: a test that gets there would read or change
// the files of whoever runs the suite ("vnembrausr1.vr" and the like). The
// directory is compared by device and inode, whatever way the path spells
// it.
void guardRealHome(const std::string &host) {
  const FileState &state = fileState();
  if (!state.homeGuarded) return;
  size_t slash = host.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  struct stat status;
  if (stat(parent.c_str(), &status) != 0 || status.st_dev != state.homeDevice || status.st_ino != state.homeInode)
    return;
  std::fprintf(stderr, "a test reached into the real home directory: %s\n", host.c_str());
  std::fflush(stderr);
  std::abort();
}

constexpr int kKnownFlags =
    _O_WRONLY | _O_RDWR | _O_APPEND | _O_CREAT | _O_TRUNC | _O_EXCL | _O_TEXT | _O_BINARY | _O_NOFOLLOW;

}  // namespace

int crtOpen(const char *path, int flags, int share, int permission) {
  int access = flags & (_O_WRONLY | _O_RDWR);
  if (!path || (flags & ~kKnownFlags) || access == (_O_WRONLY | _O_RDWR) ||
      (share != _SH_DENYRW && share != _SH_DENYWR && share != _SH_DENYRD && share != _SH_DENYNO))
    return fail(EINVAL);
  if (crtFault("crtOpen")) return -1;
  FileState &state = fileState();
  if (state.descriptorCap > 0 && descriptorsInUse() >= state.descriptorCap) return fail(EMFILE);
  std::string host;
  if (!pathArgument(path, &host)) return -1;
  guardRealHome(host);

  OpenFile file{};
  file.reads = access != _O_WRONLY;
  file.writes = access != _O_RDONLY;
  file.denyRead = share == _SH_DENYRW || share == _SH_DENYRD;
  file.denyWrite = share == _SH_DENYRW || share == _SH_DENYWR;

  int hostFlags = O_CLOEXEC | (access == _O_RDONLY ? O_RDONLY : access == _O_WRONLY ? O_WRONLY : O_RDWR);
  if (flags & _O_APPEND) hostFlags |= O_APPEND;
  if (flags & _O_CREAT) hostFlags |= O_CREAT;
  if ((flags & _O_CREAT) && (flags & _O_EXCL)) hostFlags |= O_EXCL;
  if (flags & _O_NOFOLLOW) hostFlags |= O_NOFOLLOW;
  // Truncation waits until the share check has passed.
  int fd = open(host.c_str(), hostFlags, static_cast<mode_t>(permission & 07777));
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    close(fd);
    return fail(error);
  }
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return fail(EISDIR);
  }
  file.fd = fd;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  for (const OpenFile &other : state.open) {
    if (other.device != file.device || other.inode != file.inode) continue;
    if ((file.reads && other.denyRead) || (file.writes && other.denyWrite) || (file.denyRead && other.reads) ||
        (file.denyWrite && other.writes)) {
      close(fd);
      return fail(EACCES);
    }
  }
  if ((flags & _O_TRUNC) && file.writes && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    return fail(error);
  }
  state.open.push_back(file);
  return fd;
}

int crtClose(int fd) {
  OpenFile *file = findOpen(fd);
  if (!file || file->streamed) return fail(EBADF);
  forgetOpen(fd);
  bool injected = crtFault("crtClose");
  int error = errno;
  if (close(fd) != 0) return -1;
  if (injected) return fail(error);
  return 0;
}

int64_t crtRead(int fd, void *buffer, int64_t size) {
  if (!buffer || size < 0) return fail(EINVAL);
  if (crtFault("crtRead")) return -1;
  return read(fd, buffer, static_cast<size_t>(size));
}

int64_t crtWrite(int fd, const void *buffer, int64_t size) {
  if (!buffer || size < 0) return fail(EINVAL);
  if (storageFault("crtWrite")) return -1;
  if (dropWrite()) return size;
  return write(fd, buffer, static_cast<size_t>(size));
}

int64_t crtLseek(int fd, int64_t offset, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return fail(EINVAL);
  if (crtFault("crtLseek")) return -1;
  return lseek(fd, static_cast<off_t>(offset), whence);
}

FILE *crtFdopen(int fd, const char *mode) {
  if (!mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  OpenFile *file = findOpen(fd);
  if (!file || file->streamed) {
    errno = EBADF;
    return nullptr;
  }
  if (crtFault("crtFdopen")) return nullptr;
  FILE *stream = fdopen(fd, mode);
  if (stream) file->streamed = true;
  return stream;
}

int crtFclose(FILE *stream) {
  if (!stream) {
    errno = EINVAL;
    return EOF;
  }
  forgetOpen(fileno(stream));
  bool injected = crtFault("crtFclose");
  int error = errno;
  if (fclose(stream) != 0) return EOF;
  if (injected) {
    errno = error;
    return EOF;
  }
  return 0;
}

size_t crtFread(void *buffer, size_t size, size_t count, FILE *stream) {
  if (crtFault("crtFread")) return 0;
  return fread(buffer, size, count, stream);
}

size_t crtFwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
  if (storageFault("crtFwrite")) return 0;
  if (dropWrite()) return count;
  return fwrite(buffer, size, count, stream);
}

int crtFputc(int character, FILE *stream) {
  if (storageFault("crtFputc")) return EOF;
  if (dropWrite()) return character & 0xFF;
  return fputc(character, stream);
}

int crtFseek(FILE *stream, int64_t offset, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return fail(EINVAL);
  if (crtFault("crtFseek")) return -1;
  return fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t crtFtell(FILE *stream) { return ftello(stream); }

int crtFflush(FILE *stream) {
  if (storageFault("crtFflush")) return EOF;
  return fflush(stream);
}

int crtFsync(FILE *stream) {
  if (!stream) return fail(EINVAL);
  if (storageFault("crtFsync")) return -1;
  if (fflush(stream) != 0) return -1;
  // Tests cannot tell the system's cache from the disk (crashes are
  // simulated above the system): under the test hooks nobody waits for it.
  if (platform::inTestMode()) return 0;
  return fsync(fileno(stream));
}

int crtFeof(FILE *stream) { return feof(stream); }
void crtClearerr(FILE *stream) { clearerr(stream); }

int crtFileno(FILE *stream) {
  if (!stream) return fail(EINVAL);
  return fileno(stream);
}

void *crtMapView(int fd, int64_t *size) {
  if (!size) {
    errno = EINVAL;
    return nullptr;
  }
  OpenFile *file = findOpen(fd);
  if (!file) {
    errno = EBADF;
    return nullptr;
  }
  if (file->writes || !file->denyWrite) {
    errno = EACCES;
    return nullptr;
  }
  if (crtFault("crtMapView")) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0) return nullptr;
  if (status.st_size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  size_t length = static_cast<size_t>(status.st_size);
  // Private and writable: the process's changes are copied away from the
  // file's pages, which the read-only descriptor could not change anyway.
  void *view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) return nullptr;
  OpenFile held = *file;
  held.fd = -1;
  held.streamed = false;
  held.view = view;
  held.viewSize = length;
  fileState().open.push_back(held);
  *size = static_cast<int64_t>(length);
  return view;
}

int crtUnmapView(void *view) {
  std::vector<OpenFile> &open = fileState().open;
  for (size_t i = 0; view && i < open.size(); ++i)
    if (open[i].view == view) {
      size_t length = open[i].viewSize;
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      return munmap(view, length);
    }
  return fail(EINVAL);
}

int crtStat(const char *path, struct crtStatRecord *status) {
  if (!path || !status) return fail(EINVAL);
  if (crtFault("crtStat")) return -1;
  std::string host;
  if (!pathArgument(path, &host)) return -1;
  struct stat hostStatus;
  if (stat(host.c_str(), &hostStatus) != 0) return -1;
  *status = crtStatRecord{};
  status->device = static_cast<uint32_t>(hostStatus.st_dev);
  status->inode = static_cast<uint64_t>(hostStatus.st_ino);
  status->mode = static_cast<uint16_t>(hostStatus.st_mode & 0xFFFF);
  status->links = static_cast<int16_t>(hostStatus.st_nlink > 0x7FFF ? 0x7FFF : hostStatus.st_nlink);
  status->userId = static_cast<int16_t>(static_cast<uint16_t>(hostStatus.st_uid));
  status->groupId = static_cast<int16_t>(static_cast<uint16_t>(hostStatus.st_gid));
  status->size = static_cast<int64_t>(hostStatus.st_size);
  status->accessTime = static_cast<int64_t>(hostStatus.st_atime);
  status->modifyTime = static_cast<int64_t>(hostStatus.st_mtime);
  status->changeTime = static_cast<int64_t>(hostStatus.st_ctime);
  return 0;
}

int crtAccess(const char *path, int mode) {
  if (!path || (mode != _A_EXIST && mode != _A_WRITE && mode != _A_READ && mode != _A_READWRITE)) return fail(EINVAL);
  if (crtFault("crtAccess")) return -1;
  std::string host;
  if (!pathArgument(path, &host)) return -1;
  int hostMode = mode == _A_EXIST ? F_OK : 0;
  if (mode & _A_WRITE) hostMode |= W_OK;
  if (mode & _A_READ) hostMode |= R_OK;
  return access(host.c_str(), hostMode);
}

int crtRemove(const char *path) {
  if (!path) return fail(EINVAL);
  if (crtFault("crtRemove")) return -1;
  std::string host;
  if (!pathArgument(path, &host)) return -1;
  guardRealHome(host);
  struct stat status;
  if (lstat(host.c_str(), &status) != 0) return -1;
  if (S_ISDIR(status.st_mode)) return fail(EISDIR);
  // That platform removes no file that is open; a symbolic link is a file of
  // its own, whatever it points at.
  for (const OpenFile &file : fileState().open)
    if (file.device == status.st_dev && file.inode == status.st_ino) return fail(EACCES);
  if (dropWrite()) return 0;
  return unlink(host.c_str());
}

namespace {

// The checks a rename and a link share: both paths given and converted, the
// call's armed fault, and the status of what stands at the old name (a link
// itself); false with errno when one fails.
bool twoPaths(const char *call, const char *oldPath, const char *newPath, std::string *from, std::string *to,
              struct stat *source) {
  if (!oldPath || !newPath) {
    errno = EINVAL;
    return false;
  }
  if (crtFault(call)) return false;
  if (!pathArgument(oldPath, from) || !pathArgument(newPath, to)) return false;
  guardRealHome(*from);
  guardRealHome(*to);
  return lstat(from->c_str(), source) == 0;
}

}  // namespace

int crtRename(const char *oldPath, const char *newPath) {
  std::string from, to;
  struct stat source;
  if (!twoPaths("crtRename", oldPath, newPath, &from, &to, &source)) return -1;
  struct stat target;
  bool targetExists = lstat(to.c_str(), &target) == 0;
  if (S_ISDIR(source.st_mode) || (targetExists && S_ISDIR(target.st_mode))) return fail(EISDIR);
  for (const OpenFile &file : fileState().open) {
    if (file.device == source.st_dev && file.inode == source.st_ino) return fail(EACCES);
    if (targetExists && file.device == target.st_dev && file.inode == target.st_ino) return fail(EACCES);
  }
  if (dropWrite()) return 0;
  return rename(from.c_str(), to.c_str());
}

int crtLink(const char *oldPath, const char *newPath) {
  std::string from, to;
  struct stat source;
  if (!twoPaths("crtLink", oldPath, newPath, &from, &to, &source)) return -1;
  if (S_ISDIR(source.st_mode)) return fail(EISDIR);
  struct stat target;
  if (lstat(to.c_str(), &target) == 0) return fail(EEXIST);
  if (dropWrite()) return 0;
  return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0);
}

int crtLocking(int fd, int mode, int64_t nbytes) {
  if ((mode != _LK_UNLCK && mode != _LK_LOCK && mode != _LK_NBLCK) || nbytes < 0) return fail(EINVAL);
  if (!findOpen(fd)) return fail(EBADF);
  if (crtFault("crtLocking")) return -1;
  off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return -1;
  struct flock range{};
  range.l_type = mode == _LK_UNLCK ? F_UNLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = static_cast<off_t>(nbytes);
  constexpr int kTries = 10;
  constexpr DWORD kPauseMs = 1000;
  for (int attempt = 1;; ++attempt) {
    if (fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES) return -1;
    if (mode != _LK_LOCK) return fail(EACCES);
    if (attempt == kTries) return fail(EDEADLOCK);
    platform::sleepMs(kPauseMs);
  }
}

int crtUmask(int mask) { return static_cast<int>(umask(static_cast<mode_t>(mask & 0777))); }

char *crtGetcwd(char *buffer, int size) {
  if (!buffer || size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  if (crtFault("crtGetcwd")) return nullptr;
  return getcwd(buffer, static_cast<size_t>(size));
}

int crtChdir(const char *path) {
  if (!path) return fail(EINVAL);
  if (crtFault("crtChdir")) return -1;
  std::string host;
  if (!pathArgument(path, &host)) return -1;
  return chdir(host.c_str());
}

int crtGetDrive(void) { return 0; }

int crtChdrive(int drive) { return fail(EACCES); }

void platformTestLimitDescriptors(int count) { fileState().descriptorCap = count > 0 ? count : 0; }

int platformTestOpenDescriptorCount(void) { return descriptorsInUse(); }

void platformTestStopWritesAfter(int64_t count) { fileState().stopAfter = count >= 0 ? count : -1; }

int64_t platformTestWriteCount(void) { return fileState().writesMade; }

namespace platform {

void fileReset() {
  FileState &state = fileState();
  const char *home = std::getenv("NEMBRA_REAL_HOME");
  struct stat status;
  state.homeGuarded = home && *home && stat(home, &status) == 0;
  state.homeDevice = state.homeGuarded ? status.st_dev : 0;
  state.homeInode = state.homeGuarded ? status.st_ino : 0;
  state.descriptorCap = 0;
  state.writesMade = 0;
  state.stopAfter = -1;
}

}  // namespace platform
