// The user's preference file "vnembrausr1.vr" in the home directory: read
// into memory at start-up and written back at exit; a flush writes it the
// same way at any time before, the file staying open.
//
// The write-back never loses the file. Under a lock on "vnembrausr1.vr.lock"
// (kept, so two programs ending together take turns; without the lock
// nothing is written; opened without following links, and a link standing
// at its name is replaced by the lock file itself), it reads the file on
// disk whole, puts this run's dictionaries and "Preferences" into that copy
// (the other applications' dictionaries stay as the disk has them), writes
// the result whole to "vnembrausr1.vr.new" (created exclusively with mode
// 0600, so never through a link, in the old file's format), closes it,
// which puts it on disk, and renames it over the old file. Whatever fails on
// the way removes the new file and leaves the old one as it was. A file the
// host refuses to read (permissions, descriptors) stays, and nothing is
// written.
//
// A file on disk that reads as damaged (or not properly closed) is kept as
// evidence, never removed, and the file in memory is written in its place.
// The kept copies are "vnembrausr1.vr.damaged" (the newest),
// "vnembrausr1.vr.damaged2", ... up to "vnembrausr1.vr.damaged8" (the
// oldest): a new copy moves the others one place up, none is ever renamed
// over another, and only when all eight places are taken is the oldest
// removed. The damaged file gets its copy's name as a second name (a link)
// before the new file is renamed over it, so at every instant the user file
// is on disk, damaged or new; where the volume has no links it is renamed
// instead, and its copy stands until the new file takes its place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdebug.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vexnote.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vmain.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "window/app/vapp.h"
#include "window/app/vapp_int.h"
#include "window/app/vapp_testing.h"

namespace vappinternal {

namespace {

constexpr const char *kUserFile = "vnembrausr1.vr";
constexpr const char *kSeedFile = "vuser.vr";
constexpr int kOwnerOnly = _S_IREAD | _S_IWRITE;
// Copies of damaged user files kept at most.
constexpr int kDamagedKept = 8;

// home + name.
vfsPath *homeFile(const std::string &name) {
  vfsPathGuard path(vfsGetHomeDirectory());
  vfsPathAppendStrings(path.get(), name.c_str(), nullptr);
  return path.release();
}

// The file's tree copied into the user file, which is empty; on failure
// the user file is emptied again.
void seedFrom(vresource user) {
  vresource seed = 0;
  vexSucceeds([&] {
    vfsPathGuard path(homeFile(kSeedFile));
    seed = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  });
  if (!seed) return;
  if (!vexSucceeds([&] { vresourceCopyTree(seed, user); }))
    vexSucceeds([&] {
      for (uint32_t n = vresourceCount(user); n-- > 0;) vresourceRemove(user, vresourceGetNthTag(user, n));
    });
  vexSucceeds([&] { vresourceCloseFile(seed); });
}

// Files are created with exactly the mode asked for: the umask is lifted
// while they are made.
class OwnerOnly {
 public:
  OwnerOnly() : saved_(crtUmask(0)) {}
  ~OwnerOnly() { crtUmask(saved_); }
  OwnerOnly(const OwnerOnly &) = delete;
  OwnerOnly &operator=(const OwnerOnly &) = delete;

 private:
  int saved_;
};

// The lock of the write-back: one byte of "vnembrausr1.vr.lock", taken with
// _LK_LOCK (ten tries, a second apart). The file is made exclusively when
// it is missing; one that stands there is opened for writing (nothing is
// ever written to it), never through a link: a link at the name, whether it
// leads to a file or nowhere, is removed (the link itself) and the file
// made in its place.
class UserFileLock {
 public:
  explicit UserFileLock(const vfsPath *path) {
    char host[vfsPathHOST_BUFFER_SIZE];
    vfsPathToHostBuffer(path, host, sizeof host);
    fd_ = open(host);
    // ENOENT: the file went between the two opens.
    if (fd_ < 0 && (errno == ENOENT || (errno == ELOOP && crtRemove(host) == 0))) fd_ = open(host);
    if (fd_ < 0) return;
    if (crtLocking(fd_, _LK_LOCK, 1) != 0) {
      crtClose(fd_);
      fd_ = -1;
    }
  }
  ~UserFileLock() {
    if (fd_ < 0) return;
    crtLseek(fd_, 0, SEEK_SET);
    crtLocking(fd_, _LK_UNLCK, 1);
    crtClose(fd_);
  }
  UserFileLock(const UserFileLock &) = delete;
  UserFileLock &operator=(const UserFileLock &) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  static int open(const char *host) {
    OwnerOnly mode;
    int fd = crtOpen(host, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOFOLLOW, _SH_DENYNO, kOwnerOnly);
    if (fd < 0 && errno == EEXIST) fd = crtOpen(host, _O_RDWR | _O_BINARY | _O_NOFOLLOW, _SH_DENYNO, 0);
    return fd;
  }
  int fd_ = -1;
};

enum class OnDisk { kMissing, kRead, kDamaged, kRefused };

// Why the last write of the user file failed: the system's reason, for the
// exit write-back to say.
char gWriteFailure[256];

void noteFailure(int error, const char *message) {
  const char *why = error != 0 ? std::strerror(error) : message && *message ? message : "the system gave no reason";
  std::snprintf(gWriteFailure, sizeof gWriteFailure, "%s", why);
}

// Notes the raised exception's error number or message.
void noteRaised(const vexException *raised) {
  noteFailure(raised ? raised->errorNumber : 0, raised ? raised->message : nullptr);
}

// Reads the file on disk into memory. An empty file holds nothing and
// counts as missing; a failure of the host with an error number (no
// permission, no descriptor, a read error) is a refusal; anything else
// means the contents are at fault.
OnDisk readDisk(const vfsPath *path, vresource *root) {
  OnDisk outcome = OnDisk::kRead;
  vexWITH_HANDLING {
    vfsInfo info;
    vfsGetInfo(path, &info);
    if ((info.kind & 7) == vfsKIND_FILE && info.size == 0)
      outcome = OnDisk::kMissing;
    else
      *root = vresourceOpenFileInMemory(path);
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass)) vexRERAISE();
    vexException *failure = vexFindException(&vexFileSystemClass);
    if (failure && failure->errorNumber == ENOENT) {
      outcome = OnDisk::kMissing;
    } else if (failure && failure->errorNumber != 0) {
      outcome = OnDisk::kRefused;
      noteFailure(failure->errorNumber, nullptr);
    } else {
      outcome = OnDisk::kDamaged;
    }
    vexDISCARD();
  } vexEND_HANDLING;
  return outcome;
}

void closeMemoryFile(vresource root) {
  if (root) vexSucceeds([&] { vresourceCloseMemoryFile(root); });
}

// Writes the tree whole into a new file at `path` (made exclusively, mode
// 0600, in the tree's format) and closes it. False on any failure.
bool writeWhole(vresource root, const vfsPath *path) {
  vresource written = 0;
  bool done = vexSucceedsNoting(
      [&] {
        OwnerOnly mode;
        written = vresourceSaveFileAs(root, path, kOwnerOnly);
      },
      noteRaised);
  if (written && !vexSucceedsNoting([&] { vresourceCloseFile(written); }, noteRaised)) done = false;
  return done && written;
}

struct Paths {
  vfsPathGuard main, lock, fresh;
  Paths()
      : main(homeFile(kUserFile)),
        lock(homeFile(std::string(kUserFile) + ".lock")),
        fresh(homeFile(std::string(kUserFile) + ".new")) {}
};

// The host path of kept copy `place` (1 the newest).
std::string damagedCopy(int place) {
  std::string name = std::string(kUserFile) + ".damaged";
  if (place > 1) name += std::to_string(place);
  vfsPathGuard path(homeFile(name));
  char host[vfsPathHOST_BUFFER_SIZE];
  vfsPathToHostBuffer(path.get(), host, sizeof host);
  return host;
}

// Something stands at the name (a file, or a link that leads to one); only
// a name the host reports missing is free.
bool taken(const std::string &host) {
  crtStatRecord status;
  return crtStat(host.c_str(), &status) == 0 || errno != ENOENT;
}

// The damaged file has a second name at copy 1 already (a write-back that
// stopped between the link and the rename): the same file, not a link to it.
bool keptAlready(const char *main) {
  crtStatRecord file, copy;
  return crtStat(main, &file) == 0 && file.links > 1 && crtStat(damagedCopy(1).c_str(), &copy) == 0 &&
         copy.device == file.device && copy.inode == file.inode;
}

// Frees place 1: the copies from there up to the first free place move up
// one (renames from the top down, each onto a free name, so a stop at any
// step loses none and keeps their order); with every place taken the
// oldest is removed first. False when the host refuses a step.
bool makeRoomForCopy() {
  int free = 1;
  while (free <= kDamagedKept && taken(damagedCopy(free))) ++free;
  if (free > kDamagedKept) {
    free = kDamagedKept;
    if (crtRemove(damagedCopy(free).c_str()) != 0) return false;
  }
  for (int place = free; place > 1; --place)
    if (crtRename(damagedCopy(place - 1).c_str(), damagedCopy(place).c_str()) != 0) return false;
  return true;
}

// Puts the new file in the damaged one's place and keeps the damaged one as
// copy 1. False, the damaged file still the user file, when a step fails.
bool replaceDamaged(const Paths &paths) {
  char main[vfsPathHOST_BUFFER_SIZE], fresh[vfsPathHOST_BUFFER_SIZE];
  vfsPathToHostBuffer(paths.main.get(), main, sizeof main);
  vfsPathToHostBuffer(paths.fresh.get(), fresh, sizeof fresh);
  if (!keptAlready(main)) {
    if (!makeRoomForCopy()) return false;
    std::string copy = damagedCopy(1);
    // The free place may hold a link that leads nowhere, which is no copy.
    crtRemove(copy.c_str());
    // Without links the copy is the damaged file renamed: the user file is
    // missing until the rename below, and its copy stands meanwhile.
    if (crtLink(main, copy.c_str()) != 0 && (errno == EEXIST || crtRename(main, copy.c_str()) != 0)) return false;
  }
  return crtRename(fresh, main) == 0;
}

int writeUserFile(Module &m) {
  if (!m.userFile) return vapplicationWRITE_NO_FILE;
  if (m.userFile->count > 1) return vapplicationWRITE_SHARED;
  Paths paths;
  UserFileLock lock(paths.lock.get());
  if (!lock.held()) return vapplicationWRITE_NO_LOCK;
  vresource disk = 0;
  OnDisk found = readDisk(paths.main.get(), &disk);
  if (found == OnDisk::kRefused) return vapplicationWRITE_REFUSED;
  struct Closing {
    vresource *root;
    ~Closing() { closeMemoryFile(*root); }
  } closing{&disk};
  // Without a file on disk (or with a damaged one) the file in memory is
  // all there is: it is written whole, as read at start-up (or seeded from
  // "vuser.vr") and changed by this run.
  vresource written = m.userFile->root;
  if (found == OnDisk::kRead) {
    bool merged = vexSucceedsNoting([&] { _vapplicationMergeUserFile(disk); }, noteRaised);
    if (!merged) return vapplicationWRITE_FAILED;
    written = disk;
  }
  auto dropNew = [&] { vexSucceeds([&] { vfsRemoveFile(paths.fresh.get()); }); };
  if (!writeWhole(written, paths.fresh.get())) {
    dropNew();
    return vapplicationWRITE_FAILED;
  }
  bool replaced = true;
  if (found == OnDisk::kDamaged) {
    replaced = replaceDamaged(paths);
    if (!replaced) noteFailure(errno, nullptr);
  } else {
    replaced = vexSucceedsNoting([&] { vfsRenameFile(paths.fresh.get(), paths.main.get()); }, noteRaised);
  }
  if (!replaced) {
    dropNew();
    return vapplicationWRITE_FAILED;
  }
  return vapplicationWRITE_DONE;
}

// The module's levels leave the current root; its files close.
void closeFiles(Module &m) {
  withdrawLevel(m.userPreferences);
  if (m.defaultApp) withdrawLevel(m.defaultApp->userDict);
  if (vapplicationFile *user = m.userFile) {
    m.userFile = nullptr;
    m.userPreferences = m.userApplications = 0;
    releaseFileRecord(user);
  }
  if (vapplicationFile *toolkit = m.toolkitFile) {
    m.toolkitFile = nullptr;
    releaseFileRecord(toolkit);
  }
  if (vresource levelOne = m.levelOne) {
    withdrawLevel(levelOne);
    m.levelOne = 0;
    vresourceCloseMemoryFile(levelOne);
  }
}

}  // namespace

void openUserFile(Module &m) {
  vfsPathGuard path(homeFile(kUserFile));
  vresource root = 0;
  skipping([&] { root = vresourceOpenFileInMemory(path.get()); });
  if (!root) root = vresourceCreateScratch();
  vapplicationFile *record = newFileRecord(root, vapplicationFILE_CLOSE_MEMORY);
  try {
    if (vresourceCount(root) == 0) seedFrom(root);
    m.userPreferences = makeDictionaryAt(root, names().preferences);
    m.userApplications = makeDictionaryAt(root, names().applicationPreferences);
  } catch (...) {
    m.userPreferences = m.userApplications = 0;
    vexDiscarding([&] { releaseFileRecord(record); });
    throw;
  }
  m.userFile = record;
}

void registerWriteBack(Module &m) {
  if (m.writeBackRegistered) return;
  // Each storage format registers, with its first file, an exit callback
  // that closes every file of the format still open. A scratch file of
  // each, made and closed now, makes both of those callbacks older than the
  // write-back; exit callbacks run newest first, so the write-back finds
  // the user file still open, also when a program first opens a file of
  // the other format later on.
  for (int format : {vresourceFORMAT_BTREE, vresourceFORMAT_CHUNK}) {
    const vresourceOperations *operations = vresourceGetOperations(format);
    vresource scratch = operations->CreateScratch();
    operations->CloseMemoryFile(scratch);
  }
  if (vmainAtExit(_vapplicationSaveUserPrefs) != 0) vmoduleAddExitHandler(_vapplicationSaveUserPrefs);
  m.writeBackRegistered = true;
}

void closeModuleFiles(Module &m) { closeFiles(m); }

}  // namespace vappinternal

using namespace vappinternal;

void _vapplicationMergeUserFile(vresource root) {
  Module &m = module();
  if (!m.userFile) return;
  const Names &n = names();
  vresource applications = makeDictionaryAt(root, n.applicationPreferences);
  vdictIterator at;
  vdictInitIterator(&at, m.savedNames);
  while (vdictNext(&at)) {
    auto *name = static_cast<const vname *>(vdictIteratorKey(&at));
    vresource ours = dictionaryAt(m.userApplications, name);
    if (ours) vresourceCopyTree(ours, makeDictionaryAt(applications, name));
  }
  vresourceCopyTree(m.userPreferences, makeDictionaryAt(root, n.preferences));
}

namespace {

// The user file belongs to the process: it is written and closed in the
// main module, whichever application is current.
template <class Body>
void inMainModule(Body body) {
  vmodule *before = vmoduleGetCurrent();
  vmoduleSetCurrent(vmoduleGetMain());
  vexSucceeds(body);
  if (!before->shutDown) vmoduleSetCurrent(before);
}

}  // namespace

int vapplicationFlushUserPrefs(void) {
  int outcome = vapplicationWRITE_FAILED;
  inMainModule([&] { outcome = writeUserFile(module()); });
  return outcome;
}

int _vapplicationWriteUserFile(void) { return vapplicationFlushUserPrefs(); }

namespace {

// Says on the error stream that the exit write-back left the user file on
// disk as it was, and why (nothing is said when it wrote the file, or had
// nothing to write).
void reportWriteBack(int outcome) {
  const char *why = nullptr;
  switch (outcome) {
    case vapplicationWRITE_NO_LOCK: why = "its lock could not be had"; break;
    case vapplicationWRITE_REFUSED:
    case vapplicationWRITE_FAILED: why = gWriteFailure[0] ? gWriteFailure : "the system gave no reason"; break;
    default: return;
  }
  char where[vfsPathHOST_BUFFER_SIZE] = "";
  vexSucceeds([&] {
    vfsPathGuard path(homeFile(kUserFile));
    vfsPathToHostBuffer(path.get(), where, sizeof where);
  });
  vdebugStream *stream = vdebugGetErrorStream();
  vdebugFprintf(stream, "the user file %s could not be written (it stays as it was): %s\n", where, why);
  vdebugFflush(stream);
}

}  // namespace

void _vapplicationSaveUserPrefs(void) {
  Module &m = module();
  if (m.writeBackDone) return;
  m.writeBackDone = true;
  inMainModule([&] {
    gWriteFailure[0] = 0;
    int outcome = vapplicationWRITE_FAILED;
    if (!vexSucceeds([&] { outcome = writeUserFile(m); })) noteFailure(0, nullptr);
    vexSucceeds([&] { reportWriteBack(outcome); });
    closeFiles(m);
  });
}

vresource _vapplicationGetUserFile(void) {
  Module &m = module();
  return m.userFile ? m.userFile->root : 0;
}
