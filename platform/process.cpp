// The process: command line, program file, version, environment and heap.
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_int.h"
#include "platform/testing.h"

namespace {

// The two flags tell a value not yet looked up from one that is known to be empty, so an empty
// string set by a test is kept and not replaced by the kernel's answer.
struct ProcessState {
  void (*exitProcedure)(int status) = nullptr;
  bool commandLineSet = false;
  std::string commandLine;
  bool moduleFileSet = false;
  std::string moduleFile;
};

// Created on first use and never deleted, so it is still there for code that runs while std::exit
// destroys static objects.
ProcessState &state() {
  static ProcessState *process = new ProcessState;
  return *process;
}

// Arguments joined by one blank; one holding a blank or a tab, or empty,
// in double quotes (the toolkit's splitter knows no escapes, so nothing else
// is changed).
std::string buildCommandLine(const std::vector<std::string> &arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (i) line += ' ';
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    line += argument;
    if (quote) line += '"';
  }
  return line;
}

// Without main() (test programs), the command line comes from the kernel's
// record of the argument vector.
std::string commandLineFromKernel() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  // A zero byte ends each argument in the record. The five bytes a 0 0 b 0 give "a", an empty
  // argument and "b"; start is then 5, the size, so the last zero adds no further argument.
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return buildCommandLine(arguments);
}

// Looks the line up once and returns the stored string itself. GetCommandLineA hands out a pointer
// into it, which holds only until the line is set again or reset.
std::string &commandLine() {
  ProcessState &process = state();
  if (!process.commandLineSet) {
    process.commandLine = commandLineFromKernel();
    process.commandLineSet = true;
  }
  return process.commandLine;
}

const std::string &moduleFile() {
  ProcessState &process = state();
  if (!process.moduleFileSet) {
    std::vector<char> path(4096);
    // readlink writes no terminating zero, so the string is built from the length returned. A
    // failure is stored as an empty path and not tried again until processReset.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    process.moduleFile = length > 0 ? std::string(path.data(), static_cast<size_t>(length)) : std::string();
    process.moduleFileSet = true;
  }
  return process.moduleFile;
}

// The program's one module handle; any non-null value would do.
HINSTANCE const programInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x00400000));
// Only a token: the heap functions below ignore the handle they are given and use the C library's
// allocator.
HANDLE const processHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x00150000));

// Every heap block carries its size in front, so that HeapReAlloc can zero
// exactly the bytes it adds.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// The block must come from HeapAlloc or HeapReAlloc. The header is as wide as the strictest
// alignment, not just a size_t, so the caller's part stays aligned as malloc's result is.
size_t &blockSize(void *block) { return *reinterpret_cast<size_t *>(static_cast<char *>(block) - kHeader); }

}  // namespace

void platformProcessStart(int argc, char **argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv && argv[i]; ++i) arguments.emplace_back(argv[i]);
  ProcessState &process = state();
  // Setting the line and its flag here keeps commandLine() from reading the kernel's record later.
  process.commandLine = buildCommandLine(arguments);
  process.commandLineSet = true;
  platform::ensureWakePipe();
  GetTickCount();  // the tick count counts from here
}

// Steps over the program name and the blanks after it: "my prog" -x 1 in that quoting gives -x 1.
// The result points into the stored line; with no arguments it is an empty string, not null.
LPSTR platformCommandLineTail(void) {
  char *line = GetCommandLineA();
  char *p = line;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    // Steps over the closing quote; if there is none, p already stands on the terminating zero and
    // must not move.
    if (*p) ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

LPSTR GetCommandLineA(void) { return commandLine().data(); }

void platformTestSetCommandLine(const char *line) {
  state().commandLine = line ? line : "";
  state().commandLineSet = true;
}

void platformTestSetModuleFileName(const char *path) {
  state().moduleFile = path ? path : "";
  state().moduleFileSet = true;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module && module != programInstance) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (platformFaultHit("GetModuleFileNameA")) return 0;
  const std::string &path = moduleFile();
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less, to leave room for the zero. A path of 10 characters fits a size of 11 and
  // returns 10; with a size of 10, nine characters and a zero are written and 10 is returned, so a
  // result equal to size means the path was cut.
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  // The call always fails, but a caller that ignores the result still finds a terminated string.
  if (buffer && size > 0) buffer[0] = '\0';
  SetLastError(ERROR_PATH_NOT_FOUND);
  return 0;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return programInstance;
  // The program itself, by its file name with or without the extension.
  const std::string &path = moduleFile();
  // Without a slash, npos + 1 wraps to 0 and the whole path is taken. The stem ends at the first
  // dot, so tool.v2.bin answers to tool.v2.bin, tool and tool.exe.
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string stem = base.substr(0, base.find('.'));
  if (platform::equalNoCase(name, base.c_str()) || platform::equalNoCase(name, stem.c_str()) ||
      platform::equalNoCase(name, (stem + ".exe").c_str()))
    return programInstance;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetVersion(void) { return 0x05650004u; }

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char *value = std::getenv(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  size_t length = std::strlen(value);
  // Success returns the length without the zero, otherwise the size needed with it. For abc, a
  // size of 4 returns 3; a size of 3 writes nothing and returns 4.
  if (buffer && length < size) {
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
  }
  return static_cast<DWORD>(length + 1);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!name || !*name || std::strchr(name, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null value removes the variable, which also succeeds when it was not set.
  int result = value ? setenv(name, value, 1) : unsetenv(name);
  if (result != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetProcessHeap(void) { return processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t size) {
  if (platformFaultHit("HeapAlloc")) return nullptr;
  // Keeps kHeader + size from wrapping round to a small allocation. A size of 0 still gives a
  // non-null block, since the header is always allocated.
  if (size > SIZE_MAX - kHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char *raw = static_cast<char *>((flags & HEAP_ZERO_MEMORY) ? std::calloc(1, kHeader + size)
                                                             : std::malloc(kHeader + size));
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *block = raw + kHeader;
  blockSize(block) = size;
  return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, size_t size) {
  if (!block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platformFaultHit("HeapReAlloc")) return nullptr;
  if (size > SIZE_MAX - kHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Read before realloc, which may free the old header; the new size then overwrites it. Growing
  // from 10 to 16 bytes with HEAP_ZERO_MEMORY clears the 6 bytes from offset 10.
  size_t old = blockSize(block);
  char *raw = static_cast<char *>(std::realloc(static_cast<char *>(block) - kHeader, kHeader + size));
  if (!raw) {
    // The old block is untouched and still the caller's.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *moved = raw + kHeader;
  blockSize(moved) = size;
  if ((flags & HEAP_ZERO_MEMORY) && size > old) std::memset(static_cast<char *>(moved) + old, 0, size - old);
  return moved;
}

size_t HeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
  if (!block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Zero is a valid block size, so failure is reported as the largest size_t.
    return static_cast<size_t>(-1);
  }
  return blockSize(const_cast<void *>(block));
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  if (block) std::free(static_cast<char *>(block) - kHeader);
  return TRUE;
}

// Ends at once: no exit procedure, atexit handlers or static destructors run, and stdio buffers
// are not flushed.
void crtAbort(void) { _exit(3); }

void platformSetExitProcedure(void (*exitProcedure)(int status)) { state().exitProcedure = exitProcedure; }

namespace platform {

// The procedure runs before any atexit handler; if it returns, the process still ends with the
// same status.
void platformExit(int status) {
  if (void (*procedure)(int) = state().exitProcedure) procedure(status);
  std::exit(status);
}

// The next use looks both values up afresh. The exit procedure is kept.
void processReset() {
  ProcessState &process = state();
  process.commandLineSet = false;
  process.commandLine.clear();
  process.moduleFileSet = false;
  process.moduleFile.clear();
}

}  // namespace platform
