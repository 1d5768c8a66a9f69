// Console and debugger output without a window system.
//
// Until a console is allocated, the standard descriptors stand in for it:
// GetStdHandle answers a handle for each of fds 0, 1 and 2 while it is open.
// AllocConsole opens the process's terminal (/dev/tty) and fails when there
// is none. A test can instead declare a console available: then the
// standard handles stay invalid until AllocConsole (as for a windowed
// program without a console), what is written to the console is kept for the
// test, and console input plays back a scripted key sequence.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_int.h"
#include "platform/testing.h"

namespace {

// Handles of the standard descriptors, and of the allocated console's three
// streams. Small numbers: never null, never INVALID_HANDLE_VALUE.
constexpr uintptr_t kDescriptorHandle = 0x10;
constexpr uintptr_t kConsoleHandle = 0x20;

// Debugger output kept for the tests is bounded: past this, the oldest
// half is dropped so that a long run does not grow without end.
constexpr size_t kSinkLimit = 1u << 20;

struct ConsoleState {
  bool scripted = false;   // the test declared a console
  std::string keys;        // scripted key presses not yet read
  size_t keyPosition = 0;
  bool allocated = false;
  int terminal = -1;       // the terminal of a real allocated console
  std::string output;      // what the scripted console received
  std::string title;
  std::string debugger;    // OutputDebugStringA's sink
  bool debuggerFileTried = false;
  int debuggerFile = -1;
};

ConsoleState &state() {
  static ConsoleState *console = new ConsoleState;
  return *console;
}

void appendBounded(std::string &sink, const char *text, size_t length) {
  sink.append(text, length);
  if (sink.size() > kSinkLimit) sink.erase(0, sink.size() - kSinkLimit / 2);
}

int streamIndex(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE: return 0;
    case STD_OUTPUT_HANDLE: return 1;
    case STD_ERROR_HANDLE: return 2;
    default: return -1;
  }
}

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

enum class Kind { Invalid, Descriptor, Console };

Kind handleKind(HANDLE handle, int *index) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value >= kDescriptorHandle && value < kDescriptorHandle + 3) {
    *index = static_cast<int>(value - kDescriptorHandle);
    return Kind::Descriptor;
  }
  if (value >= kConsoleHandle && value < kConsoleHandle + 3 && state().allocated) {
    *index = static_cast<int>(value - kConsoleHandle);
    return Kind::Console;
  }
  return Kind::Invalid;
}

bool writeAll(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// A key-down event for one character of input.
void keyEvent(char c, INPUT_RECORD *record) {
  std::memset(record, 0, sizeof *record);
  record->EventType = KEY_EVENT;
  record->KeyEvent.bKeyDown = TRUE;
  record->KeyEvent.wRepeatCount = 1;
  WORD code = 0;
  if (c >= 'a' && c <= 'z') code = static_cast<WORD>(c - 'a' + 'A');
  else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') code = static_cast<WORD>(c);
  else if (c == '\r' || c == '\n') code = 0x0D;
  else if (c == '\t') code = 0x09;
  else if (c == 27) code = 0x1B;
  record->KeyEvent.wVirtualKeyCode = code;
  record->KeyEvent.AsciiChar = c;
}

void debuggerFileAppend(const char *text, size_t length) {
  ConsoleState &console = state();
  if (!console.debuggerFileTried) {
    console.debuggerFileTried = true;
    const char *path = std::getenv("NEMBRA_DEBUGGER_OUTPUT");
    if (path && *path) console.debuggerFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (console.debuggerFile >= 0) writeAll(console.debuggerFile, text, length);
}

}  // namespace

BOOL AllocConsole(void) {
  if (platformFaultHit("AllocConsole")) return FALSE;
  ConsoleState &console = state();
  if (console.allocated) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!console.scripted) {
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    console.terminal = terminal;
  }
  console.allocated = true;
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  int index = streamIndex(which);
  if (index < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ConsoleState &console = state();
  if (console.allocated) return reinterpret_cast<HANDLE>(kConsoleHandle + static_cast<uintptr_t>(index));
  if (console.scripted || !descriptorOpen(index)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(kDescriptorHandle + static_cast<uintptr_t>(index));
}

BOOL WriteConsoleA(HANDLE handle, const void *text, DWORD length, LPDWORD written, LPVOID reserved) {
  if (written) *written = 0;
  int index = 0;
  Kind kind = handleKind(handle, &index);
  if (kind == Kind::Invalid || index == 0 || (!text && length)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (platformFaultHit("WriteConsoleA")) return FALSE;
  ConsoleState &console = state();
  const char *data = static_cast<const char *>(text);
  bool ok;
  if (kind == Kind::Console && console.scripted) {
    console.output.append(data, length);
    ok = true;
  } else {
    ok = writeAll(kind == Kind::Console ? console.terminal : index, data, length);
  }
  if (!ok) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (written) *written = length;
  return TRUE;
}

BOOL ReadConsoleInputA(HANDLE handle, INPUT_RECORD *records, DWORD length, LPDWORD read) {
  if (read) *read = 0;
  int index = 0;
  Kind kind = handleKind(handle, &index);
  if (kind == Kind::Invalid || index != 0 || !records || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ConsoleState &console = state();
  DWORD count = 0;
  if (kind == Kind::Console && console.scripted) {
    // No key will ever come after the script: fail instead of waiting.
    if (console.keyPosition >= console.keys.size()) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    while (count < length && console.keyPosition < console.keys.size())
      keyEvent(console.keys[console.keyPosition++], &records[count++]);
  } else {
    int fd = kind == Kind::Console ? console.terminal : 0;
    if (!isatty(fd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    char c;
    ssize_t got;
    do got = ::read(fd, &c, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    keyEvent(c, &records[count++]);
  }
  if (read) *read = count;
  return TRUE;
}

// Keys of a scripted console stand for keys pressed later, so flushing
// keeps them.
BOOL FlushConsoleInputBuffer(HANDLE handle) {
  int index = 0;
  Kind kind = handleKind(handle, &index);
  if (kind == Kind::Invalid || index != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ConsoleState &console = state();
  if (kind == Kind::Console && console.scripted) return TRUE;
  int fd = kind == Kind::Console ? console.terminal : 0;
  if (!isatty(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL SetConsoleTitleA(LPCSTR title) {
  if (!title) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state().title = title;
  return TRUE;
}

DWORD GetConsoleTitleA(LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::string &title = state().title;
  size_t copied = title.size() < size ? title.size() : size - 1;
  std::memcpy(buffer, title.data(), copied);
  buffer[copied] = '\0';
  return static_cast<DWORD>(copied);
}

BOOL SetConsoleScreenBufferSize(HANDLE handle, COORD size) {
  int index = 0;
  if (handleKind(handle, &index) == Kind::Invalid || size.X <= 0 || size.Y <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  size_t length = std::strlen(text);
  appendBounded(state().debugger, text, length);
  if (!platform::inTestMode()) debuggerFileAppend(text, length);
}

std::string platformTestTakeDebuggerOutput(void) {
  std::string taken;
  taken.swap(state().debugger);
  return taken;
}

void platformTestConsoleAvailable(const char *keys) {
  ConsoleState &console = state();
  console.scripted = true;
  console.keys = keys ? keys : "";
  console.keyPosition = 0;
}

std::string platformTestTakeConsoleOutput(void) {
  std::string taken;
  taken.swap(state().output);
  return taken;
}

bool platformTestConsoleAllocated(void) { return state().allocated; }

namespace platform {

void consoleReset() {
  ConsoleState &console = state();
  if (console.terminal >= 0) close(console.terminal);
  if (console.debuggerFile >= 0) close(console.debuggerFile);
  console = ConsoleState();
}

}  // namespace platform
