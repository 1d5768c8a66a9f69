// The user's preference file "vnembrausr1.vr" in the home directory: read
// into memory at start-up and written back at exit.
//
// The write-back never loses the file. Under a lock on "vnembrausr1.vr.lock"
// (kept, so two programs ending together take turns; without the lock
// nothing is written), it reads the file on disk whole, puts this run's
// dictionaries and "Preferences" into that copy (the other applications'
// dictionaries stay as the disk has them), writes the result whole to
// "vnembrausr1.vr.new" (created exclusively with mode 0600, so never
// through a link, in the old file's format), closes it, which puts it on
// disk, and renames it over the old file. Whatever fails on the way removes
// the new file and leaves the old one as it was. A file on disk that reads
// as damaged (or not properly closed) is renamed "vnembrausr1.vr.damaged",
// never removed, and the file in memory is written in its place; a file
// the host refuses to read (permissions, descriptors) stays, and nothing is
// written.
#include <cerrno>
#include <string>

#include "platform/file.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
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
// ever written to it). A link that leads nowhere is removed and the file
// made in its place.
class UserFileLock {
 public:
  explicit UserFileLock(const vfsPath *path) {
    char host[vfsPathHOST_BUFFER_SIZE];
    vfsPathToHostBuffer(path, host, sizeof host);
    fd_ = open(host);
    if (fd_ < 0 && errno == ENOENT && crtRemove(host) == 0) fd_ = open(host);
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
    int fd = crtOpen(host, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, kOwnerOnly);
    if (fd < 0 && errno == EEXIST) fd = crtOpen(host, _O_RDWR | _O_BINARY, _SH_DENYNO, 0);
    return fd;
  }
  int fd_ = -1;
};

enum class OnDisk { kMissing, kRead, kDamaged, kRefused };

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
    if (failure && failure->errorNumber == ENOENT)
      outcome = OnDisk::kMissing;
    else if (failure && failure->errorNumber != 0)
      outcome = OnDisk::kRefused;
    else
      outcome = OnDisk::kDamaged;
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
  bool done = vexSucceeds([&] {
    OwnerOnly mode;
    written = vresourceSaveFileAs(root, path, kOwnerOnly);
  });
  if (written && !vexSucceeds([&] { vresourceCloseFile(written); })) done = false;
  return done && written;
}

struct Paths {
  vfsPathGuard main, lock, fresh, damaged;
  Paths()
      : main(homeFile(kUserFile)),
        lock(homeFile(std::string(kUserFile) + ".lock")),
        fresh(homeFile(std::string(kUserFile) + ".new")),
        damaged(homeFile(std::string(kUserFile) + ".damaged")) {}
};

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
    if (!vexSucceeds([&] { _vapplicationMergeUserFile(disk); })) return vapplicationWRITE_FAILED;
    written = disk;
  }
  auto dropNew = [&] { vexSucceeds([&] { vfsRemoveFile(paths.fresh.get()); }); };
  if (!writeWhole(written, paths.fresh.get())) {
    dropNew();
    return vapplicationWRITE_FAILED;
  }
  if (found == OnDisk::kDamaged && !vexSucceeds([&] { vfsRenameFile(paths.main.get(), paths.damaged.get()); })) {
    dropNew();
    return vapplicationWRITE_FAILED;
  }
  if (!vexSucceeds([&] { vfsRenameFile(paths.fresh.get(), paths.main.get()); })) {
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

int _vapplicationWriteUserFile(void) {
  int outcome = vapplicationWRITE_FAILED;
  inMainModule([&] { outcome = writeUserFile(module()); });
  return outcome;
}

void _vapplicationSaveUserPrefs(void) {
  Module &m = module();
  if (m.writeBackDone) return;
  m.writeBackDone = true;
  inMainModule([&] {
    vexSucceeds([&] { writeUserFile(m); });
    closeFiles(m);
  });
}

vresource _vapplicationGetUserFile(void) {
  Module &m = module();
  return m.userFile ? m.userFile->root : 0;
}
