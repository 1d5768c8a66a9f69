// Files: handles over buffered streams, suspended and reopened when the
// process runs out of descriptors; information, access, removal, exclusive
// creation and localised variants.
#include "runtime/vfsfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"

namespace {

// ---- the list of handles ------------------------------------------------------
// Open handles stand at the front, most recently (re)opened first; suspended
// handles at the back. Records come from a process-wide pool made on first
// use and never freed (like the path pools), so a handle made under one
// module can be closed under another.

vpool *filePool = nullptr;
vfsFile *listHead = nullptr;
vfsFile *listTail = nullptr;
// Counts handles that are open as well as those that are suspended; openCount below covers just
// those that hold a stream. _vfsFileSuspend lowers openCount alone, so a caller that gives a
// handle up for good has to lower handleCount itself.
int handleCount = 0;
int openCount = 0;

// -1 until the first open finds out whether host text needs conversion.
int hostNeedsConversion = -1;

constexpr int kChunkSize = 20;

// The size the pool asks for is ignored: it grows by a fixed chunk of kChunkSize records each
// time.
void growPool(vpool *pool, size_t) { vpoolAddChunk(pool, kChunkSize); }

vfsFile *allocRecord() {
  if (!filePool) {
    vpool *pool = vpoolCreate(sizeof(vfsFile));
    vpoolSetGrowFunction(pool, growPool);
    // Published once the pool is fully set up, so a raise while it is being made leaves filePool
    // null and the next call starts again.
    filePool = pool;
  }
  vfsFile *file = static_cast<vfsFile *>(vpoolAlloc(filePool));
  // Pool memory may hold an earlier record. Zeroing gives the state the list code relies on: no
  // stream, no paths and null links, which isLinked reads as "not in the list".
  std::memset(file, 0, sizeof *file);
  return file;
}

// Takes the handle out of the list and clears its links. The head or tail moves just when the
// handle is that end, so a call for a handle that is not in the list changes nothing.
void unlink(vfsFile *file) {
  if (file->previous) file->previous->next = file->next;
  else if (listHead == file) listHead = file->next;
  if (file->next) file->next->previous = file->previous;
  else if (listTail == file) listTail = file->previous;
  file->previous = file->next = nullptr;
}

// A handle that is alone in the list has two null links, so the links are not enough to tell; the
// comparison with the head covers that case.
bool isLinked(const vfsFile *file) { return file->previous || file->next || listHead == file; }

// The handle must not be in the list already, as its old links are overwritten without mending its
// neighbours. In an empty list it becomes the tail too.
void linkFront(vfsFile *file) {
  file->previous = nullptr;
  file->next = listHead;
  if (listHead) listHead->previous = file;
  else listTail = file;
  listHead = file;
}

void linkBack(vfsFile *file) {
  file->next = nullptr;
  file->previous = listTail;
  if (listTail) listTail->next = file;
  else listHead = file;
  listTail = file;
}

// Frees everything a handle owns and its record.
void freeHandle(vfsFile *file) {
  vfsPathDestroy(file->path);
  vfsPathDestroy(file->baseDirectory);
  file->path = file->baseDirectory = nullptr;
  vpoolFree(filePool, file);
}

// ---- exceptions by error number ---------------------------------------------

constexpr const char *kCannotWrite = "Cannot write";
constexpr const char *kCannotSeek = "Cannot seek in";

// The values index ErrorRow::raises, so their order must match the order of the classes in each
// row of kErrorTable, and kOperationCount must stay last.
enum Operation { kOpen, kCreate, kInfo, kRemove, kAccess, kOperationCount };

struct ErrorRow {
  int error;
  // The class each operation raises; null in the access column: answers 0.
  const vexClass *raises[kOperationCount];
};

// Each row gives the classes in the order open, create, information, remove, access. For example,
// EEXIST raises vexFSAlreadyExistsClass from a create but the general vexFileSystemClass from an
// open.
const ErrorRow kErrorTable[] = {
    {ENOENT, {&vexFSNameClass, &vexFSNameFileNameClass, &vexFSNameClass, &vexFSNameFileNameClass, nullptr}},
    {ENXIO, {&vexFSNameClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass}},
    {ENOTDIR, {&vexArgClass, &vexArgClass, &vexFSNameClass, &vexFSNameFileNameClass, nullptr}},
    {EINTR,
     {&vexFSInterruptedClass, &vexFSInterruptedClass, &vexFileSystemClass, &vexFileSystemClass,
      &vexFileSystemClass}},
    {EIO, {&vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass, &vexFSIOErrorClass}},
    {EACCES, {&vexFSAccessClass, &vexFSAccessClass, &vexFSAccessClass, &vexFSAccessClass, nullptr}},
    {EFAULT, {&vexArgClass, &vexArgClass, &vexArgClass, &vexArgClass, nullptr}},
    {EINVAL, {&vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass, nullptr}},
    {EEXIST,
     {&vexFileSystemClass, &vexFSAlreadyExistsClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass}},
    {EISDIR,
     {&vexFSIsDirectoryClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass}},
    {ENFILE,
     {&vexFSMaxFilesOpenClass, &vexFSMaxFilesOpenClass, &vexFileSystemClass, &vexFileSystemClass,
      &vexFileSystemClass}},
    {EMFILE,
     {&vexFSMaxFilesOpenClass, &vexFSMaxFilesOpenClass, &vexFileSystemClass, &vexFileSystemClass,
      &vexFileSystemClass}},
    {ENOSPC,
     {&vexFSNoSpaceClass, &vexFSNoSpaceClass, &vexFileSystemClass, &vexFileSystemClass, &vexFileSystemClass}},
    {EROFS, {&vexFSReadOnlyClass, &vexFSReadOnlyClass, &vexFileSystemClass, &vexFSReadOnlyClass, nullptr}},
    {ENAMETOOLONG,
     {&vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass, &vexFSMaxPathLengthClass,
      &vexFSMaxPathLengthClass}},
};

// The class for the error, or null when the operation answers 0 instead.
const vexClass *classFor(Operation operation, int error) {
  for (const ErrorRow &row : kErrorTable)
    if (row.error == error) return row.raises[operation];
  // An error number without a row still has an answer, the general class, so null comes solely
  // from a null cell in the table.
  return &vexFileSystemClass;
}

[[noreturn]] void raiseClass(const vexClass *exClass, int error) {
  _vexGenerate(exClass, vexSetErrno, error, vexEND);
}

// Raises with a message that names the file and the cause (see
// _vfsErrorMessage).
[[noreturn]] void raiseNamed(const vexClass *exClass, int error, const char *action, const vfsPath *path) {
  // The error arrives by value, so whatever building the message does to errno cannot change the
  // number stored in the exception.
  const char *message = _vfsErrorMessage(action, path, error);
  _vexGenerate(exClass, vexSetErrno, error, vexSetMessage, message, vexEND);
}

// Raises the class of the operation's table for the error number.
[[noreturn]] void raiseFor(Operation operation, int error, const char *action, const vfsPath *path) {
  const vexClass *exClass = classFor(operation, error);
  // Null stands for "answer 0", which makes no sense for a caller that has already decided to
  // raise, so the general class takes its place.
  raiseNamed(exClass ? exClass : &vexFileSystemClass, error, action, path);
}

// Reads errno itself: call it straight after the failed stream call, before anything else can
// overwrite the number.
[[noreturn]] void raiseIO(vfsFile *file, const vexClass *exClass, const char *action) {
  raiseNamed(exClass, errno, action, file->path);
}

// ---- host text --------------------------------------------------------------------

struct HostPath {
  char text[vfsPathHOST_BUFFER_SIZE];
  explicit HostPath(const vfsPath *path) { vfsPathToHostBuffer(path, text, sizeof text); }
};

// The first call asks the character-set module for a scribe and takes a resident one to mean that
// text goes out unchanged. The answer is kept for the life of the process, so a later change of
// character set would not be noticed here.
bool needsConversion() {
  if (hostNeedsConversion < 0) {
    vscribe *probe = vcharScribeToHost("");
    hostNeedsConversion = vscribeIsResident(probe) ? 0 : 1;
    vscribeDestroy(probe);
  }
  return hostNeedsConversion != 0;
}

void writeBytes(vfsFile *file, const void *bytes, size_t count) {
  if (count == 0) return;
  // The byte count is compared in full, so a partial write raises just as a write of nothing does.
  if (crtFwrite(bytes, 1, count, file->stream) != count) raiseIO(file, &vexFSIOWriteClass, kCannotWrite);
}

// Writes `count` internal characters in the host character set. The handle
// is open.
void putText(vfsFile *file, const char *text, size_t count) {
  if (!needsConversion()) {
    writeBytes(file, text, count);
    return;
  }
  vscribeGuard host{vcharScribeToHostSized(text, count)};
  size_t length = vscribeByteLength(host.get());
  if (length == 0) return;
  // A sized scribe already holds its bytes in one piece, so they are written from where they are,
  // and the guard frees the scribe afterwards.
  if (host->flags & (vscribeFLAG_SIZED | vscribeFLAG_SIZED_LITERAL)) {
    writeBytes(file, host->data, host->length);
    return;
  }
  // At most 255 bytes reach this branch, so the stack buffer holds them without a heap string. The
  // scribe leaves its guard first because the copy takes it over; freeing it here as well would
  // free it twice.
  if (length < 256) {
    char buffer[256];
    vscribe *scribe = host.release();
    char *end = static_cast<char *>(vscribeCopyOut(scribe, buffer));
    writeBytes(file, buffer, static_cast<size_t>(end - buffer));
    return;
  }
  vscribe *scribe = host.release();
  vstrGuard converted{vstrFromScribe(scribe, nullptr)};
  writeBytes(file, converted.get(), vstrLength(converted.get()));
}

// ---- suspending and reopening --------------------------------------------------------

// Takes the handle out of service. With `keep`, its position is saved and it
// waits suspended at the back of the list; without, it is closed for good
// and its path and base directory are freed (the record stays for the
// caller). Answers the error number of a failed close of the stream, else 0.
int _vfsFileSuspend(vfsFile *file, bool keep) {
  int closed = 0;
  bool hadStream = file->stream != nullptr;
  if (hadStream) {
    // The position must be read before the close, since it comes from the stream. openStream seeks
    // back to it when the handle is reopened.
    if (keep) file->position = static_cast<long>(crtFtell(file->stream));
    // Zero means success to the callers, so a failed close that left errno at 0 is reported as
    // EIO.
    if (crtFclose(file->stream) != 0) closed = errno ? errno : EIO;
    file->stream = nullptr;
    --openCount;
  }
  // An open handle stands among the open ones at the front and has to leave that place before
  // linkBack puts it at the end. A handle that was never linked skips this.
  if (isLinked(file)) unlink(file);
  if (keep) {
    file->mode |= vfsOPEN_SUSPENDED;
    linkBack(file);
  } else {
    vfsPathDestroy(file->path);
    vfsPathDestroy(file->baseDirectory);
    file->path = file->baseDirectory = nullptr;
  }
  return closed;
}

// 1 when the handle may not be suspended to free a descriptor.
bool mustStayOpen(vfsFile *file) {
  // A handle opened with this flag is never picked by suspendOne, so it holds its descriptor until
  // it is closed.
  if (file->mode & vfsOPEN_KEEP_OPEN) return true;
  bool locked = false;
  vexWITH_HANDLING {
    locked = vfsFileIsLocked(file) == 1;
  } vexON_EXCEPTION {
    // A refused lock test means someone holds it; anything else lets the
    // handle go.
    locked = vexFindException(&vexFSAccessClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  return locked;
}

// Suspends the least recently (re)opened handle that may be closed; false
// when there is none. A handle whose buffered data cannot be written out is
// passed over, so suspending never loses data silently.
bool suspendOne() {
  // Walks from the tail towards the head. Suspended handles gather at the back and have no stream,
  // so they are stepped over, as is a handle that is itself being reopened. The first open one met
  // is the one opened longest ago.
  for (vfsFile *file = listTail; file; file = file->previous) {
    if (!file->stream || mustStayOpen(file)) continue;
    // Flushing first brings a write error out while the stream still exists. After the close the
    // buffered data would be gone, and the result of _vfsFileSuspend is not looked at here.
    if (crtFflush(file->stream) != 0) continue;
    _vfsFileSuspend(file, true);
    return true;
  }
  return false;
}

struct OpenChoice {
  const char *streamMode;
  int flags;
  int share;
};

OpenChoice chooseOpen(int mode, bool reopening) {
  bool text = (mode & vfsOPEN_TEXT) != 0;
  int access = mode & vfsOPEN_ACCESS_MASK;
  // Opening in create mode truncates the file. A handle coming back from suspension must find what
  // it wrote before, so it is reopened for reading and writing instead.
  if (reopening && access == vfsOPEN_CREATE) access = vfsOPEN_READ_WRITE;
  OpenChoice choice{};
  switch (access) {
    case vfsOPEN_READ_ONLY:
      choice.streamMode = text ? "r" : "rb";
      choice.flags = _O_RDONLY;
      break;
    case vfsOPEN_READ_WRITE:
      choice.streamMode = text ? "r+" : "r+b";
      choice.flags = _O_RDWR;
      break;
    case vfsOPEN_CREATE:
      choice.streamMode = text ? "w+" : "w+b";
      choice.flags = _O_RDWR | _O_CREAT | _O_TRUNC;
      break;
    // makeHandle lets just the four known access values through validAccess, so append is the one
    // left for this branch.
    default:  // append
      choice.streamMode = text ? "a+" : "a+b";
      choice.flags = _O_RDWR | _O_CREAT | _O_APPEND;
      break;
  }
  choice.flags |= text ? _O_TEXT : _O_BINARY;
  switch (mode & vfsOPEN_DENY_ALL) {
    case vfsOPEN_DENY_WRITE: choice.share = _SH_DENYWR; break;
    case vfsOPEN_DENY_READ: choice.share = _SH_DENYRD; break;
    case vfsOPEN_DENY_ALL: choice.share = _SH_DENYRW; break;
    default: choice.share = _SH_DENYNO; break;
  }
  return choice;
}

// Opens the handle's stream in the current directory. When this fails, a
// suspended handle stays suspended. A first open with a permission of 0 or
// more creates the file exclusively with it (vfsFileReplace).
void openStream(vfsFile *file, bool reopening, int newPermission) {
  OpenChoice choice = chooseOpen(file->mode, reopening);
  int permission = _S_IREAD | _S_IWRITE;
  if (!reopening && newPermission >= 0) {
    // Exclusive creation fails when the name exists, so there is never old content to cut off and
    // the truncation flag is dropped.
    choice.flags = (choice.flags & ~_O_TRUNC) | _O_EXCL;
    permission = newPermission;
  }
  HostPath host(file->path);
  bool freedOne = false;
  int fd;
  for (;;) {
    fd = crtOpen(host.text, choice.flags, choice.share, permission);
    if (fd >= 0) break;
    int error = errno;
    // Running out of descriptors is answered by suspending one other handle and trying again. This
    // happens once per open: if the second try fails for the same reason, the error goes through
    // the table and raises, so the loop cannot run on.
    if ((error == EMFILE || error == ENFILE) && !freedOne) {
      if (!suspendOne()) raiseNamed(&vexFSMaxFilesOpenClass, error, "Cannot open", file->path);
      freedOne = true;
      continue;
    }
    raiseFor(kOpen, error, "Cannot open", file->path);
  }
  FILE *stream = crtFdopen(fd, choice.streamMode);
  if (!stream) {
    int error = errno;
    // Without a stream nothing else owns the descriptor, so it is closed here. The error number
    // was saved above because this close may change errno.
    crtClose(fd);
    raiseNamed(&vexFileSystemClass, error, "Cannot open", file->path);
  }
  if (!reopening) {
    // Replaces the -1 set by makeHandle with where the stream really starts. A later suspension
    // overwrites it with the position reached by then.
    file->position = static_cast<long>(crtFtell(stream));
  } else {
    // A handle marked as not seekable is carried on without restoring its position; for the others
    // a failed seek would let reads and writes go on at the wrong place.
    if (!(file->mode & vfsOPEN_NOT_SEEKABLE) && crtFseek(stream, file->position, SEEK_SET) != 0) {
      // The handle cannot go on where it stopped: it stays suspended.
      int error = errno;
      crtFclose(stream);
      raiseNamed(&vexFSFileSeekClass, error, "Cannot reopen", file->path);
    }
    // The list and the mode change after the last step that can fail, so a raise above leaves the
    // handle suspended at the back of the list with its position intact, ready for another try.
    unlink(file);
    file->mode &= ~vfsOPEN_SUSPENDED;
  }
  file->stream = stream;
  linkFront(file);
  ++openCount;
}

}  // namespace

namespace {

// Makes the handle's stream open (a first open, or the reopen of a
// suspended handle, in the directory that was current at its creation).
void reopen(vfsFile *file, int newPermission) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "null file", vexEND);
  needsConversion();
  if (file->stream) return;
  // Makes sure that open files are closed when the file-system manager shuts down. A hook that is
  // already set is left in place. The shutdown forgets the hook, so the first open after a restart
  // installs it again.
  if (!vfsGetShutdownHook()) vfsSetShutdownHook(_vfsFileCloseAll);
  bool reopening = (file->mode & vfsOPEN_SUSPENDED) != 0;
  // No change of directory is needed for a first open, whose base directory was just copied from
  // the current one, for an absolute path, which has no base directory, or when the process
  // already stands in the base directory.
  if (!reopening || !file->baseDirectory || vfsPathCompare(file->baseDirectory, vfsGetCurrentDirectory()) == 0) {
    openStream(file, reopening, newPermission);
    return;
  }
  // A relative path means what it meant when the handle was made, so the process moves to that
  // directory for the time of the open and returns afterwards, whether or not the open succeeds.
  vfsPushDirectory(file->baseDirectory);
  // When the open raises, the old directory is restored first. A failure of that restoring is
  // discarded, so the caller learns why the file could not be opened.
  vexWITH_HANDLING {
    openStream(file, reopening, newPermission);
  } vexON_EXCEPTION {
    vexWITH_HANDLING {
      vfsPopDirectory();
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    vexRERAISE();
  } vexEND_HANDLING;
  vfsPopDirectory();
}

}  // namespace

void vfsFileReopen(vfsFile *file) { reopen(file, -1); }

namespace {

// This is what makes suspension invisible to callers: reads, writes, seeks and the like pass
// through here, and a suspended handle is reopened at its saved position before its stream is
// used.
inline void ensureOpen(vfsFile *file) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "null file", vexEND);
  if (!file->stream) vfsFileReopen(file);
}

bool validAccess(int mode) {
  int access = mode & vfsOPEN_ACCESS_MASK;
  return access == vfsOPEN_READ_ONLY || access == vfsOPEN_READ_WRITE || access == vfsOPEN_CREATE ||
         access == vfsOPEN_APPEND;
}

// Checks the item size and count of a read or write: neither may be
// negative, and together they must name a byte count that does not wrap
// (the stream would move fewer bytes and still count every item).
void checkItems(long itemSize, long count) {
  if (itemSize < 0 || count < 0) _vexGenerate(&vexArgRangeClass, vexSetMessage, "negative size or count", vexEND);
  // Dividing avoids the overflow that multiplying could cause. With items of 8 bytes, a count of
  // LONG_MAX / 8 passes and one more raises. vfsFileRead depends on this when it works out an
  // offset into the buffer.
  if (itemSize > 0 && count > LONG_MAX / itemSize)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "size times count is too large", vexEND);
}

size_t storedElements(const vfsPath *path) {
  return path->elements ? static_cast<size_t>(path->elementsEnd - path->elements) : 0;
}

bool hasSeparator(const char *text) {
  for (; *text; ++text)
    if (vfsPathIsSeparator(static_cast<unsigned char>(*text))) return true;
  return false;
}

}  // namespace

// ---- handles ------------------------------------------------------------------------

namespace {

// A new handle on a copy of the path, opened at once; see vfsFileCreate,
// and openStream for `newPermission`.
vfsFile *makeHandle(const vfsPath *path, int mode, int newPermission) {
  if (!path) _vexGenerate(&vexArgNullClass, vexSetMessage, "null path", vexEND);
  if (!validAccess(mode)) _vexGenerate(&vexArgClass, vexSetMessage, "bad file mode", vexEND);
  vfsPathGuard copy{vfsPathCopy(path)};
  const vfsVolume *current = vfsGetCurrentVolume();
  // Pins the path to the drive that is current now, so that a later change of drive does not lead
  // a reopen to a file of the same name elsewhere.
  if (!copy->volume && current && current->name) vfsPathSetVolumeName(copy.get(), current->name);
  vfsPathGuard base;
  // An absolute path needs no base directory, and its absence is how reopen and vfsFileGetPath
  // recognise one.
  if ((copy->type & vfsPathTYPE_MASK) != vfsPathTYPE_ABSOLUTE) base.reset(vfsPathCopy(vfsGetCurrentDirectory()));
  // Both copies are held by guards until the record exists, so a raise from the allocation frees
  // them.
  vfsFile *file = allocRecord();
  file->path = copy.release();
  file->baseDirectory = base.release();
  file->position = -1;
  // A suspended flag passed in by the caller would make the first open look like a reopen, which
  // would seek to the position -1 and skip the creation of the file.
  file->mode = mode & ~vfsOPEN_SUSPENDED;
  // A handle whose first open fails no longer exists.
  vexWITH_HANDLING {
    reopen(file, newPermission);
  } vexON_EXCEPTION {
    if (file->stream) {
      crtFclose(file->stream);
      file->stream = nullptr;
      --openCount;
    }
    if (isLinked(file)) unlink(file);
    freeHandle(file);
    vexRERAISE();
  } vexEND_HANDLING;
  // Counted after the open has succeeded, so the failure path above has no count to take back.
  ++handleCount;
  return file;
}

}  // namespace

// A permission of -1 asks openStream for an ordinary open, which truncates an existing file in
// create mode and uses the default read and write permission.
vfsFile *vfsFileCreate(const vfsPath *path, int mode) { return makeHandle(path, mode, -1); }

vfsFile *vfsFileReplace(const vfsPath *path, int mode, int permission) {
  if (!path) _vexGenerate(&vexArgNullClass, vexSetMessage, "null path", vexEND);
  if ((mode & vfsOPEN_ACCESS_MASK) != vfsOPEN_CREATE || permission < 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "bad file mode", vexEND);
  HostPath host(path);
  // A file that is not there needs no removing. Should the name appear again before makeHandle
  // opens it, the exclusive creation fails with EEXIST instead of writing into that file.
  if (crtRemove(host.text) != 0 && errno != ENOENT) raiseFor(kOpen, errno, "Cannot replace", path);
  return makeHandle(path, mode, permission);
}

// Tries the variant for the language in LANG first. A failure on the way, even one to open a
// variant that exists, is discarded, and the path as given is opened instead.
vfsFile *vfsFileOpen(const vfsPath *path, int mode) {
  const char *language = std::getenv("LANG");
  if (language && path) {
    vfsFile *variant = nullptr;
    vexWITH_HANDLING {
      vscribe *copy = vcharScribeFromHost(language);
      vfsPathGuard found{vfsFindLocalized(path, vstrFromScribe(copy, nullptr))};
      if (found) variant = vfsFileCreate(found.get(), mode);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    if (variant) return variant;
  }
  return vfsFileCreate(path, mode);
}

void vfsFileClose(vfsFile *file) {
  if (!file) return;
  // The path outlives the handle: it names the file when the close fails.
  vfsPath *path = std::exchange(file->path, nullptr);
  int error = _vfsFileSuspend(file, false);
  --handleCount;
  vpoolFree(filePool, file);
  // The message is made while the path still exists, and _vfsErrorMessage interns its text, so it
  // stays valid after the path is destroyed.
  const char *message = error != 0 ? _vfsErrorMessage(kCannotWrite, path, error) : nullptr;
  vfsPathDestroy(path);
  // Raised last, when the record is already back in the pool: the handle is gone even when the
  // close fails, and the caller must not close it again.
  if (error != 0) _vexGenerate(&vexFSIOWriteClass, vexSetErrno, error, vexSetMessage, message, vexEND);
}

vfsPath *vfsFileGetPath(const vfsFile *file) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "null file", vexEND);
  // For a relative path the elements are appended to the directory kept at creation: a base of
  // \a\b and a path of c\d give \a\b\c\d. Either way the caller owns the new path.
  if (!file->baseDirectory) return vfsPathCopy(file->path);
  vfsPathGuard result{vfsPathCopy(file->baseDirectory)};
  size_t count = storedElements(file->path);
  for (size_t i = 0; i < count; ++i) vfsPathAppendStrings(result.get(), file->path->elements[i], nullptr);
  vfsPath *path = result.release();
  return path;
}

long vfsFileRead(void *buffer, long itemSize, long count, vfsFile *file) {
  checkItems(itemSize, count);
  // Returns before the handle is looked at, so reading nothing neither reopens a suspended file
  // nor complains about a null one.
  if (itemSize == 0 || count == 0) return 0;
  ensureOpen(file);
  // The end-of-file mark of an earlier read would make the checks below take a failed read for the
  // end of the file.
  crtClearerr(file->stream);
  size_t size = static_cast<size_t>(itemSize);
  size_t wanted = static_cast<size_t>(count);
  size_t got = crtFread(buffer, size, wanted, file->stream);
  // A short read that is not the end of the file gets one more try for the rest. With 10 items of
  // 4 bytes wanted and 6 read, the second call asks for 4 items at byte 24. If that is short too,
  // without an end of file, it raises.
  if (got < wanted && !crtFeof(file->stream)) {
    got += crtFread(static_cast<char *>(buffer) + got * size, size, wanted - got, file->stream);
    if (got < wanted && !crtFeof(file->stream)) raiseIO(file, &vexFSIOReadClass, "Cannot read");
  }
  return static_cast<long>(got);
}

void vfsFileWrite(const void *buffer, long itemSize, long count, vfsFile *file) {
  checkItems(itemSize, count);
  if (itemSize == 0 || count == 0) return;
  ensureOpen(file);
  size_t wanted = static_cast<size_t>(count);
  if (crtFwrite(buffer, static_cast<size_t>(itemSize), wanted, file->stream) != wanted)
    raiseIO(file, &vexFSIOWriteClass, kCannotWrite);
}

int vfsFilePutChar(int character, vfsFile *file) {
  ensureOpen(file);
  if (!needsConversion()) {
    // Just the low byte is written, while the caller gets its argument back unchanged: 0x141
    // writes 0x41 and returns 0x141.
    if (crtFputc(character & 0xFF, file->stream) == EOF) raiseIO(file, &vexFSIOWriteClass, kCannotWrite);
  } else {
    char one = static_cast<char>(character);
    putText(file, &one, 1);
  }
  return character;
}

void vfsFilePutString(const char *text, vfsFile *file) {
  ensureOpen(file);
  if (!text) return;
  putText(file, text, std::strlen(text));
}

void vfsFilePutScribe(vscribe *scribe, vfsFile *file) {
  // The scribe belongs to this function from the start, so it is freed on the early raises too,
  // such as the one for a null file.
  vscribeGuard guard{scribe};
  if (!scribe) return;
  if (scribe->characterSize != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "wide characters cannot be written as text", vexEND);
  ensureOpen(file);
  // These scribes carry a zero-terminated text, which is written from where it is without a copy;
  // the guard frees the scribe on return.
  if (scribe->flags & (vscribeFLAG_STRING | vscribeFLAG_LITERAL | vscribeFLAG_NAME | vscribeFLAG_OWNS_STRING)) {
    const char *text = static_cast<const char *>(scribe->data);
    if (text) putText(file, text, std::strlen(text));
    return;
  }
  size_t length = vscribeLength(scribe);
  guard.release();
  if (length < 256) {
    char buffer[256];
    char *end = static_cast<char *>(vscribeCopyOutBounded(scribe, buffer, sizeof buffer));
    putText(file, buffer, static_cast<size_t>(end - buffer));
    return;
  }
  vstrGuard text{vstrFromScribe(scribe, nullptr)};
  putText(file, text.get(), vstrLength(text.get()));
}

void vfsFileSeek(vfsFile *file, long offset, int whence) {
  // Checked first because the value indexes kWhence below: 0, 1 and 2 stand for the start, the
  // current position and the end.
  if (whence < 0 || whence > 2) _vexGenerate(&vexArgClass, vexSetMessage, "bad seek origin", vexEND);
  ensureOpen(file);
  if (file->mode & vfsOPEN_NOT_SEEKABLE) raiseClass(&vexFSFileSeekClass, 0);
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (crtFseek(file->stream, offset, kWhence[whence]) != 0) raiseIO(file, &vexFSFileSeekClass, kCannotSeek);
}

long vfsFileTell(vfsFile *file) {
  ensureOpen(file);
  int64_t position = crtFtell(file->stream);
  if (position < 0) raiseIO(file, &vexFSFileSeekClass, kCannotSeek);
  return static_cast<long>(position);
}

void vfsFileFlush(vfsFile *file) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "null file", vexEND);
  // A suspended handle has no stream and its data was written out when that was closed, so there
  // is nothing to flush and no need to reopen it.
  if ((file->mode & vfsOPEN_ACCESS_MASK) == vfsOPEN_READ_ONLY || !file->stream) return;
  if (crtFflush(file->stream) != 0) raiseIO(file, &vexFSIOErrorClass, "Cannot flush");
}

void _vfsFileSync(vfsFile *file) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "null file", vexEND);
  if ((file->mode & vfsOPEN_ACCESS_MASK) == vfsOPEN_READ_ONLY || !file->stream) return;
  int error = 0;
  // The flush comes first: it hands the stream's buffer to the system, and the sync can cover just
  // what the system already has. EINVAL and EROFS from the sync are ignored, as they tell of a
  // file that cannot be synced rather than of lost data.
  if (crtFflush(file->stream) != 0) error = errno;
  else if (crtFsync(file->stream) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (error != 0)
    raiseNamed(error == ENOSPC ? &vexFSNoSpaceClass : &vexFSIOWriteClass, error, kCannotWrite, file->path);
}

int vfsFileMapView(vfsFile *file, vfsView *view) {
  if (!view) _vexGenerate(&vexArgNullClass, vexSetMessage, "null view", vexEND);
  // Emptied before anything can fail, so after a raise or an answer of 0 the view can still be
  // given to vfsFileUnmapView, which then does nothing.
  view->bytes = nullptr;
  view->size = 0;
  ensureOpen(file);
  // A view is given just for a file opened for reading with writing by others denied, so that its
  // bytes hold still while mapped. An answer of 0 is no error; the caller can read the file
  // instead.
  if ((file->mode & vfsOPEN_ACCESS_MASK) != vfsOPEN_READ_ONLY || !(file->mode & vfsOPEN_DENY_WRITE)) return 0;
  int64_t size = 0;
  void *bytes = crtMapView(crtFileno(file->stream), &size);
  if (!bytes) return 0;
  // The view stores its size as a long, so a larger file is unmapped again and reported as having
  // no view.
  if (size > LONG_MAX) {
    crtUnmapView(bytes);
    return 0;
  }
  view->bytes = static_cast<unsigned char *>(bytes);
  view->size = static_cast<long>(size);
  return 1;
}

void vfsFileUnmapView(vfsView *view) {
  if (!view || !view->bytes) return;
  crtUnmapView(view->bytes);
  view->bytes = nullptr;
  view->size = 0;
}

int vfsFileIsLocked(vfsFile *file) {
  if (file->mode & vfsOPEN_LOCKED) return 1;
  return vfsFileTestLock(file, 0, 0);
}

int vfsFileTestLock(vfsFile *, long offset, long length) {
  if (offset < 0 || length < 0) _vexGenerate(&vexArgRangeClass, vexSetMessage, "negative lock range", vexEND);
  // The handle is not examined: a range that passes the check answers 0. For vfsFileIsLocked this
  // means that the flag in the mode decides alone.
  return 0;
}

int vfsFileCountHandles(void) { return handleCount; }
int vfsFileCountOpen(void) { return openCount; }

void _vfsFileCloseAll(void) {
  while (listHead) {
    vfsFile *file = listHead;
    // Unlinks the head, so each round shortens the list and the loop ends. A close error is not
    // raised, and the remaining files are still closed.
    _vfsFileSuspend(file, false);
    --handleCount;
    vpoolFree(filePool, file);
  }
}

// ---- paths ------------------------------------------------------------------------------

void vfsCreateFile(const vfsPath *path, int permission) {
  HostPath host(path);
  // Exclusive creation makes an existing file fail with EEXIST, which the create column turns into
  // vexFSAlreadyExistsClass; its content is not touched.
  int fd = crtOpen(host.text, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, permission);
  if (fd < 0) raiseFor(kCreate, errno, "Cannot create", path);
  crtClose(fd);
}

const char *_vfsErrorMessage(const char *action, const vfsPath *path, int error) {
  // The bare action is the fallback: when building the full text raises, the error being reported
  // still gets a message. A full one reads: Cannot open "\a\b.txt": No such file or directory.
  const char *message = action;
  vexWITH_HANDLING {
    std::string text = action;
    if (path) {
      HostPath host(path);
      text += " \"";
      text += host.text;
      text += "\"";
    }
    text += ": ";
    text += error != 0 ? std::strerror(error) : "the system gave no reason";
    message = vnameInternLiteral(text.c_str());
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  return message;
}

namespace {

void fillInfo(const vfsPath *path, vfsInfo *info, Operation operation) {
  if (!info) _vexGenerate(&vexArgNullClass, vexSetMessage, "null information record", vexEND);
  HostPath host(path);
  crtStatRecord status{};
  if (crtStat(host.text, &status) != 0)
    raiseFor(operation == kRemove ? kInfo : operation, errno, "Cannot read the information of", path);
  switch (status.mode & _S_IFMT) {
    case _S_IFREG: info->kind = vfsKIND_FILE; break;
    case _S_IFDIR: info->kind = vfsKIND_DIRECTORY; break;
    default: info->kind = vfsKIND_OTHER; break;
  }
  info->mode = status.mode;
  info->groupId = status.groupId;
  info->userId = status.userId;
  info->changeTime = vtime{0, static_cast<int32_t>(status.changeTime)};
  info->modifyTime = vtime{0, static_cast<int32_t>(status.modifyTime)};
  info->size = static_cast<uint64_t>(status.size);
  // The attributes are extra flags on top of the kind. A path without elements, such as a root, is
  // not asked for them, and a failed query leaves the kind without flags.
  if (storedElements(path) > 0) {
    DWORD attributes = GetFileAttributesA(host.text);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_HIDDEN) info->kind |= vfsKIND_HIDDEN;
      if (attributes & FILE_ATTRIBUTE_ARCHIVE) info->kind |= vfsKIND_ARCHIVE;
      if (attributes & FILE_ATTRIBUTE_SYSTEM) info->kind |= vfsKIND_SYSTEM;
    }
  }
}

}  // namespace

void vfsGetLinkInfo(const vfsPath *path, vfsInfo *info) { fillInfo(path, info, kInfo); }

// This platform reports no symbolic links, so the entry is its own target.
void vfsGetInfo(const vfsPath *path, vfsInfo *info) { fillInfo(path, info, kInfo); }

int vfsAccess(const vfsPath *path, int accessMode) {
  HostPath host(path);
  if (crtAccess(host.text, accessMode) == 0) return 1;
  int error = errno;
  const vexClass *exClass = classFor(kAccess, error);
  // A null class marks the errors that simply mean "no", such as ENOENT or EACCES. Others, such as
  // EIO, leave the question open and raise.
  if (!exClass) return 0;
  raiseNamed(exClass, error, "Cannot test access to", path);
}

void vfsRemoveFile(const vfsPath *path) {
  vfsInfo info;
  vfsGetInfo(path, &info);
  // The mask strips the hidden, archive and system flags that fillInfo may have added, so a hidden
  // directory is recognised as well.
  if ((info.kind & 7) == vfsKIND_DIRECTORY) raiseNamed(&vexFSIsDirectoryClass, EISDIR, "Cannot remove", path);
  HostPath host(path);
  if (crtRemove(host.text) != 0) raiseFor(kRemove, errno, "Cannot remove", path);
}

void vfsRenameFile(const vfsPath *from, const vfsPath *to) {
  HostPath fromHost(from);
  HostPath toHost(to);
  if (crtRename(fromHost.text, toHost.text) == 0) return;
  int error = errno;
  // Handled apart because the remove column used below would give EISDIR the general class.
  if (error == EISDIR) raiseNamed(&vexFSIsDirectoryClass, error, "Cannot rename", from);
  raiseFor(kRemove, error, "Cannot rename", from);
}

vfsPath *vfsReadLink(const vfsPath *) {
  _vexGenerate(&vexFileSystemClass, vexSetMessage, "symbolic links do not exist here", vexEND);
}

vfsPath *vfsFindLocalized(const vfsPath *path, vstr *language) {
  // The function owns the language text from here on and frees it on each way out, also when there
  // is no path.
  vstrGuard owned{language};
  if (!path || !language) return nullptr;
  // Only the language and territory count: a code-set suffix is dropped.
  std::string full(language, vstrLength(language));
  // Cuts the text at an embedded zero, which a counted string may contain.
  full = full.substr(0, std::strlen(full.c_str()));
  if (size_t dot = full.find('.'); dot != std::string::npos) full.resize(dot);
  // Candidates go from the closest to the broadest: "de_DE.UTF-8" gives "de_DE" and then "de".
  // Without an underscore the second stays empty and the loop skips it.
  std::string candidates[2] = {full, std::string()};
  if (size_t underscore = full.find('_'); underscore != std::string::npos) candidates[1] = full.substr(0, underscore);
  size_t count = storedElements(path);
  if (count == 0) return nullptr;
  // Points into the caller's path, not into the variant, so it stays valid when the variant's last
  // element is removed below.
  const char *name = path->elements[count - 1];
  for (const std::string &candidate : candidates) {
    // An empty candidate, or one that would name another directory, is no
    // language.
    if (candidate.empty() || hasSeparator(candidate.c_str())) continue;
    vfsPathGuard variant{vfsPathCopy(path)};
    vfsPathRemoveLast(variant.get(), 1);
    // Puts the language directory next to the file: \docs\help.txt becomes
    // \docs\locale\de\help.txt.
    vfsPathAppendStrings(variant.get(), "locale", candidate.c_str(), name, nullptr);
    if ((variant->type & vfsPathTYPE_MASK) != vfsPathTYPE_ABSOLUTE) variant->type = vfsPathTYPE_RELATIVE;
    // Stays 0 when the access test raises, so a candidate that cannot be checked counts as absent
    // and the next one is tried.
    int exists = 0;
    vexWITH_HANDLING {
      exists = vfsAccess(variant.get(), vfsACCESS_EXISTS);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    if (exists == 1) {
      return variant.release();
    }
  }
  return nullptr;
}
