// The file-system manager: standard directories, the directory stack,
// temporary names and directory listings.
#include "runtime/vfs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vfs_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "runtime/vsys.h"

struct vfsDirectory {
  vfsPath *path;               // the scan's own copy
  HANDLE find;                 // the platform's search
  WIN32_FIND_DATAA entry;      // the entry found last
  int firstPending;            // the entry found by the start is not handed out yet
  int finished;                // the last entry was handed out
  vfsDirectory *previous;      // every open scan, so shutdown can end them
  vfsDirectory *next;
};

namespace {

// The platform calls take at most this much text for a directory.
constexpr int CURRENT_DIRECTORY_BYTES = 256;
constexpr DWORD MODULE_NAME_BYTES = 256;
constexpr size_t HOME_TEXT_BYTES = 256;

constexpr size_t SCAN_CHUNK = 5;
constexpr size_t STACK_CHUNK = 10;

struct StackEntry {
  StackEntry *next;
  vfsPath *directory;
};

// Process-wide state: plain pointers only, so nothing runs at exit but
// _vfsShutdown.
struct State {
  bool started;
  vstr *separator;
  vstr *volumeSeparator;
  vstr *rootText;
  vstr *currentName;
  vstr *parentName;
  int templateLetter;
  vfsPath *startupDirectory;
  vfsPath *currentDirectory;
  vfsVolume *currentVolume;
  bool programLookedUp;  // the program directory was looked for with an argument 0
  vfsPath *programDirectory;
  vstr *programName;
  bool homeFound;
  vfsPath *homeDirectory;
  StackEntry *stack;
  int stackDepth;
  vfsDirectory *scans;
  int argumentCount;
  char **argumentVector;
  bool hasArgumentZero;  // noted at vfsStartup: the vector itself may be gone later
  vfsShutdownHookFunc shutdownHook;
  vpool *scanPool;
  vpool *stackPool;
};

State state;

// The temporary-name generator: one per process, seeded once.
bool tempSeeded;
uint64_t tempState;
unsigned tempCounter;  // wraps harmlessly

void growScans(vpool *pool, size_t) { vpoolAddChunk(pool, SCAN_CHUNK); }
void growStack(vpool *pool, size_t) { vpoolAddChunk(pool, STACK_CHUNK); }

vstr *newText(const char *text) {
  size_t length = std::strlen(text);
  vstr *string = vstrCreate(length);
  std::memcpy(string, text, length + 1);
  return string;
}

void setType(vfsPath *path, int type) { path->type = (path->type & ~vfsPathTYPE_MASK) | type; }
int typeOf(const vfsPath *path) { return path->type & vfsPathTYPE_MASK; }
int storedCount(const vfsPath *path) { return path->elements ? (int)(path->elementsEnd - path->elements) : 0; }

// The platform's current directory as a new path; failures raise by errno.
vfsPath *readCurrentDirectory(void) {
  char buffer[CURRENT_DIRECTORY_BYTES];
  if (!crtGetcwd(buffer, (int)sizeof buffer)) {
    int error = errno;
    const vexClass *exClass = error == ENOMEM   ? &vexFSNoMemoryClass
                              : error == EACCES ? &vexFSAccessClass
                                                : &vexFSSystemClass;
    _vexGenerate(exClass, vexSetErrno, error, vexEND);
  }
  return vfsPathCreateFromHost(buffer);
}

void freeState(void) {
  vstrDestroy(state.separator);
  vstrDestroy(state.volumeSeparator);
  vstrDestroy(state.rootText);
  vstrDestroy(state.currentName);
  vstrDestroy(state.parentName);
  vfsPathDestroy(state.startupDirectory);
  vfsPathDestroy(state.currentDirectory);
  vfsPathDestroy(state.programDirectory);
  vstrDestroy(state.programName);
  vfsPathDestroy(state.homeDirectory);
  vfsVolumeDestroy(state.currentVolume);
  while (StackEntry *entry = state.stack) {
    state.stack = entry->next;
    vfsPathDestroy(entry->directory);
  }
  while (vfsDirectory *scan = state.scans) {
    state.scans = scan->next;
    FindClose(scan->find);
    vfsPathDestroy(scan->path);
  }
  if (state.scanPool) vpoolDestroy(state.scanPool);
  if (state.stackPool) vpoolDestroy(state.stackPool);
  int count = state.argumentCount;
  char **vector = state.argumentVector;
  bool hasArgumentZero = state.hasArgumentZero;
  state = State{};
  // The arguments belong to the process, not to one start of the manager.
  state.argumentCount = count;
  state.argumentVector = vector;
  state.hasArgumentZero = hasArgumentZero;
}

// Looks for the program directory when it has not been found yet and an
// argument 0 is known.
void findProgramDirectory(void) {
  if (state.programLookedUp || !state.hasArgumentZero) return;
  char buffer[MODULE_NAME_BYTES + 1];
  DWORD length = GetModuleFileNameA(nullptr, buffer, MODULE_NAME_BYTES);
  // A name that filled the buffer was cut short: it names no file.
  if (length == 0 || length >= MODULE_NAME_BYTES) _vexGenerate(&vexFSSystemClass, vexEND);
  buffer[length] = 0;
  vfsPathGuard directory{vfsPathCreateFromHost(buffer)};
  setType(directory.get(), vfsPathTYPE_ABSOLUTE);
  vstrGuard name;
  if (storedCount(directory.get()) > 0) {
    name.reset(newText(directory.get()->elementsEnd[-1]));
    vfsPathRemoveLast(directory.get(), 1);
  }
  vfsPathDestroy(state.programDirectory);
  vstrDestroy(state.programName);
  state.programDirectory = directory.release();
  state.programName = name.release();
  state.programLookedUp = true;
}

vfsPath *pathFromHostText(const char *text) {
  if (!*text) return vfsPathCreateFromString(vfsPathCURRENT_NAME);
  return vfsPathCreateFromHost(text);
}

// Text short enough to be a path's.
bool fits(const char *text) { return std::strlen(text) <= vfsPathMAX_TEXT; }

vfsPath *homeFromRegistry(const char *subKey) {
  char buffer[HOME_TEXT_BYTES] = {};
  if (!vsysReadRegistryValue(HKEY_CURRENT_USER, subKey, "HOME", buffer, (DWORD)(sizeof buffer - 1))) return nullptr;
  buffer[sizeof buffer - 1] = 0;
  if (!*buffer || !fits(buffer)) return nullptr;
  return vfsPathCreateFromHost(buffer);
}

vfsPath *lookForHome(void) {
  // 1. HOME, whatever its value.
  if (const char *home = std::getenv("HOME")) {
    if (fits(home)) return pathFromHostText(home);
  }
  // 2. HOMEDRIVE followed by HOMEPATH, on Windows NT.
  if ((GetVersion() & 0x80000000u) == 0) {
    const char *drive = std::getenv("HOMEDRIVE");
    const char *path = std::getenv("HOMEPATH");
    if (drive && path && std::strlen(drive) + std::strlen(path) <= 255 && (*drive || *path)) {
      std::string joined = std::string(drive) + path;
      return vfsPathCreateFromHost(joined.c_str());
    }
  }
  // 3. and 4. The registry.
  if (vfsPath *home = homeFromRegistry("Environment")) return home;
  char key[128];
  std::snprintf(key, sizeof key, "Software\\Morvane\\Nembra %s\\%d.%d", "C", 2, 6);
  if (vfsPath *home = homeFromRegistry(key)) return home;
  // 5. The Windows directory.
  char windows[HOME_TEXT_BYTES];
  UINT length = GetWindowsDirectoryA(windows, (UINT)sizeof windows);
  if (length > 0 && length < sizeof windows) return vfsPathCreateFromHost(windows);
  // 6. The root.
  return vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, nullptr);
}

[[noreturn]] void raiseForDirectoryCode(DWORD code) {
  const vexClass *exClass;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      exClass = &vexFSNameClass;
      break;
    case ERROR_ACCESS_DENIED:
      exClass = &vexFSAccessClass;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      exClass = &vexFSMaxPathLengthClass;
      break;
    case ERROR_DIRECTORY:
      exClass = &vexFSIsDirectoryClass;
      break;
    default:
      exClass = &vexFileSystemClass;
      break;
  }
  _vexGenerate(exClass, vexSetErrno, (int)code, vexEND);
}

// 1 when an element of the path is "." or "..": such a path is not a
// faithful record of where the process stands.
bool hasDotElements(const vfsPath *path) {
  for (vstr **element = path->elements; element && element != path->elementsEnd; ++element) {
    if (!std::strcmp(*element, ".") || !std::strcmp(*element, "..")) return true;
  }
  return false;
}

uint64_t nextTempNumber(void) {
  // splitmix64: every seed gives a full-period sequence.
  tempState += 0x9E3779B97F4A7C15ull;
  uint64_t z = tempState;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// ---- start-up ----------------------------------------------------------------

void vfsStartupOnce(void) {
  if (state.started) return;
  // Everything is built into a fresh record; a raise part-way frees what was
  // made and leaves the manager unstarted.
  struct Undo {
    bool armed = true;
    ~Undo() {
      if (armed) freeState();
    }
  } undo;
  state.scanPool = vpoolCreate(sizeof(vfsDirectory));
  vpoolSetGrowFunction(state.scanPool, growScans);
  state.stackPool = vpoolCreate(sizeof(StackEntry));
  vpoolSetGrowFunction(state.stackPool, growStack);
  state.separator = newText(vfsPathSEPARATOR_TEXT);
  state.volumeSeparator = newText(vfsPathVOLUME_SEPARATOR_TEXT);
  state.rootText = newText(vfsPathROOT_TEXT);
  state.currentName = newText(vfsPathCURRENT_NAME);
  state.parentName = newText(vfsPathPARENT_NAME);
  state.templateLetter = 'X';
  {
    vguard<vfsVolume, vfsVolumeDestroy> volume{vfsVolumeCreate()};
    int drive = crtGetDrive();
    if (drive >= 1 && drive <= 26) {
      char letter[2] = {(char)('A' + drive - 1), 0};
      vfsVolumeSetName(volume.get(), letter);
      volume->drive = drive;
    }
    state.currentVolume = volume.release();
  }
  state.startupDirectory = readCurrentDirectory();
  state.currentDirectory = vfsPathCopy(state.startupDirectory);
  findProgramDirectory();
  vmoduleAddShutdown(_vfsShutdown);
  state.started = true;
  undo.armed = false;
}

void vfsStartup(int argumentCount, char **argumentVector) {
  if (argumentCount == 0 || !argumentVector) _vexGenerate(&vexArgNullClass, vexEND);
  state.argumentCount = argumentCount;
  state.argumentVector = argumentVector;
  state.hasArgumentZero = argumentCount > 0 && argumentVector[0] != nullptr;
  vfsStartupOnce();
  findProgramDirectory();
  if (!state.programDirectory) {
    state.programDirectory = vfsPathCopy(state.startupDirectory);
  }
}

void _vfsShutdown(void) {
  if (!state.started) return;
  vfsShutdownHookFunc hook = state.shutdownHook;
  state.shutdownHook = nullptr;
  // The hook runs while the directories are still there: closing files may
  // change directory.
  if (hook) hook();
  freeState();
}

// ---- texts -------------------------------------------------------------------

const vstr *vfsGetSeparator(void) {
  vfsStartupOnce();
  return state.separator;
}

const vstr *vfsGetVolumeSeparator(void) {
  vfsStartupOnce();
  return state.volumeSeparator;
}

const vstr *vfsGetRootSeparator(void) {
  vfsStartupOnce();
  return state.rootText;
}

const vstr *vfsGetCurrentDirectoryName(void) {
  vfsStartupOnce();
  return state.currentName;
}

const vstr *vfsGetParentDirectoryName(void) {
  vfsStartupOnce();
  return state.parentName;
}

int vfsGetTemplateLetter(void) {
  vfsStartupOnce();
  return state.templateLetter;
}

// ---- directories -----------------------------------------------------------------

const vfsPath *vfsGetStartupDirectory(void) {
  vfsStartupOnce();
  return state.startupDirectory;
}

const vfsPath *vfsGetCurrentDirectory(void) {
  vfsStartupOnce();
  return state.currentDirectory;
}

const vfsPath *vfsGetProgramDirectory(void) {
  vfsStartupOnce();
  findProgramDirectory();
  return state.programDirectory;
}

const vstr *vfsGetProgramName(void) {
  vfsGetProgramDirectory();
  return state.programName;
}

const vfsPath *vfsFindHomeDirectory(void) {
  vfsStartupOnce();
  if (!state.homeFound) {
    state.homeDirectory = lookForHome();
    state.homeFound = true;
  }
  return state.homeDirectory;
}

vfsPath *vfsGetHomeDirectory(void) { return vfsPathCopy(vfsFindHomeDirectory()); }

// ---- volumes -----------------------------------------------------------------------

const vfsVolume *vfsGetCurrentVolume(void) {
  vfsStartupOnce();
  return state.currentVolume;
}

int vfsSetCurrentVolume(const vfsVolume *volume) {
  vfsStartupOnce();
  if (!volume) _vexGenerate(&vexArgNullClass, vexEND);
  if (volume->name && vfsPathIsSeparator(volume->name[0]) && vfsPathIsSeparator(volume->name[1])) return 1;
  if (vfsVolumeCompare(volume, state.currentVolume) == 0) return 1;
  crtChdrive(volume->drive);
  int drive = crtGetDrive();
  if (drive != volume->drive || drive < 1 || drive > 26) return 0;
  char letter[2] = {(char)('A' + drive - 1), 0};
  vfsVolumeSetName(state.currentVolume, letter);
  state.currentVolume->drive = drive;
  return 1;
}

// ---- the current directory -------------------------------------------------------

void vfsSetCurrentDirectory(const vfsPath *path) {
  vfsStartupOnce();
  if (!path) _vexGenerate(&vexArgNullClass, vexEND);
  if (path->volume && !vfsSetCurrentVolume(path->volume)) _vexGenerate(&vexFSUserRequestClass, vexEND);
  char host[vfsPathHOST_BUFFER_SIZE];
  vfsPathToHostBuffer(path, host, sizeof host);
  if (!SetCurrentDirectoryA(host)) raiseForDirectoryCode(GetLastError());
  // The path may be the recorded directory itself: make the new record
  // before letting the old one go.
  vfsPath *current = typeOf(path) == vfsPathTYPE_ABSOLUTE && !hasDotElements(path) ? vfsPathCopy(path)
                                                                                    : readCurrentDirectory();
  vfsPathDestroy(state.currentDirectory);
  state.currentDirectory = current;
}

void vfsPushDirectory(const vfsPath *path) {
  vfsStartupOnce();
  vfsPathGuard saved{vfsPathCopy(state.currentDirectory)};
  StackEntry *entry = (StackEntry *)vpoolAlloc(state.stackPool);
  entry->directory = saved.release();
  entry->next = state.stack;
  state.stack = entry;
  state.stackDepth++;
  struct Unpush {
    StackEntry *entry;
    ~Unpush() {
      if (!entry) return;
      state.stack = entry->next;
      state.stackDepth--;
      vfsPathDestroy(entry->directory);
      vpoolFree(state.stackPool, entry);
    }
  } unpush{entry};
  vfsSetCurrentDirectory(path);
  unpush.entry = nullptr;
}

void vfsPopDirectory(void) {
  vfsStartupOnce();
  StackEntry *entry = state.stack;
  if (!entry) _vexGenerate(&vexFSUserRequestClass, vexEND);
  state.stack = entry->next;
  state.stackDepth--;
  vfsPathGuard directory{entry->directory};
  vpoolFree(state.stackPool, entry);
  vfsSetCurrentDirectory(directory.get());
}

int vfsGetDirectoryStackDepth(void) {
  vfsStartupOnce();
  return state.stackDepth;
}

// ---- unique names ------------------------------------------------------------------

void _vfsSeedTempNames(unsigned long seed) {
  tempState = seed;
  tempSeeded = true;
}

char *vfsMakeTempName(char *nameTemplate) {
  if (!nameTemplate) _vexGenerate(&vexArgNullClass, vexEND);
  int letter = vfsGetTemplateLetter();
  tempCounter += 50;
  if (!tempSeeded) {
    _vfsSeedTempNames((unsigned long)std::time(nullptr) + tempCounter +
                      ((unsigned long)getpid() << 32));
  }
  long number = (long)(nextTempNumber() >> 33);
  char digits[24];
  int count = std::snprintf(digits, sizeof digits, "%ld", number);
  for (int i = 0; i < count; i++) digits[i] = (char)vcharFromHost((unsigned char)digits[i]);
  int next = 0;
  for (char *c = nameTemplate; *c; ++c) {
    if (*c != letter) continue;
    *c = digits[next];
    next = (next + 1) % count;
  }
  return nameTemplate;
}

// ---- directory listings ----------------------------------------------------------------

vfsDirectory *vfsOpenDirectory(const vfsPath *path) {
  vfsStartupOnce();
  if (!path) _vexGenerate(&vexArgNullClass, vexEND);
  vstrGuard native{vfsPathToString(path)};
  size_t length = vstrLength(native.get());
  const char *pattern = length > 0 && native.get()[length - 1] == vfsPathSEPARATOR ? "*.*" : "\\*.*";
  // A path built element by element may print longer than parsed text can
  // be; the pattern is made whole, never cut short to another directory.
  std::string text(native.get(), length);
  text += pattern;
  std::vector<char> host(3 * text.size() + 1);
  vfsNativeToHost(text.c_str(), host.data(), host.size());

  vfsPathGuard copy{vfsPathCopy(path)};
  vfsDirectory *scan = (vfsDirectory *)vpoolAlloc(state.scanPool);
  std::memset(scan, 0, sizeof *scan);
  scan->find = FindFirstFileA(host.data(), &scan->entry);
  if (scan->find == INVALID_HANDLE_VALUE) {
    int code = (int)GetLastError();
    vpoolFree(state.scanPool, scan);
    _vexGenerate(&vexFSNameDirectoryNameClass, vexSetErrno, code, vexEND);
  }
  scan->path = copy.release();
  scan->firstPending = 1;
  scan->next = state.scans;
  if (state.scans) state.scans->previous = scan;
  state.scans = scan;
  return scan;
}

vstr *vfsReadDirectory(vfsDirectory *scan) {
  if (!scan) _vexGenerate(&vexArgNullClass, vexEND);
  if (scan->finished) return nullptr;
  if (scan->firstPending) {
    scan->firstPending = 0;
  } else if (!FindNextFileA(scan->find, &scan->entry)) {
    DWORD code = GetLastError();
    // Only the end of the list ends it quietly; anything else is a failure
    // to list, not an empty rest.
    if (code != ERROR_NO_MORE_FILES) _vexGenerate(&vexFileSystemClass, vexSetErrno, (int)code, vexEND);
    scan->finished = 1;
    return nullptr;
  }
  scan->entry.cFileName[MAX_PATH - 1] = 0;
  return vstrFromScribe(vcharScribeFromHost(scan->entry.cFileName), nullptr);
}

void vfsCloseDirectory(vfsDirectory *scan) {
  if (!scan) return;
  FindClose(scan->find);
  vfsPathDestroy(scan->path);
  if (scan->previous) scan->previous->next = scan->next;
  else state.scans = scan->next;
  if (scan->next) scan->next->previous = scan->previous;
  vpoolFree(state.scanPool, scan);
}

// ---- shutdown hook --------------------------------------------------------------------

void vfsSetShutdownHook(vfsShutdownHookFunc hook) {
  vfsStartupOnce();
  state.shutdownHook = hook;
}

vfsShutdownHookFunc vfsGetShutdownHook(void) {
  vfsStartupOnce();
  return state.shutdownHook;
}
