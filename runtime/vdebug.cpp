// Debug output: the console streams and plain file streams behind one set of
// stream operations, and the debug log.
//
// A console stream writes to the console (opened on first use), to the
// debugger output and to the log file "vdebug.log" in the current
// directory. Any other stream is a FILE of the C library, and operations on
// it act on that file only.
//
// Formatted console writes go through a line buffer taken from the C
// library's heap, not from the toolkit's allocator, so that debug output
// still works while the toolkit's heap is failing.
#include "runtime/vdebug.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/window.h"
#include "runtime/vdebug_testing.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"

// The console streams are these three objects; every other stream pointer
// is a FILE of the C library.
struct vdebugStream {
  DWORD which;  // the standard handle the stream writes to or reads from
};

namespace {

vdebugStream consoleInput = {STD_INPUT_HANDLE};
vdebugStream consoleOutput = {STD_OUTPUT_HANDLE};
vdebugStream consoleError = {STD_ERROR_HANDLE};

constexpr size_t kHeapLineBufferSize = 24000;
constexpr size_t kStaticLineBufferSize = 500;

const char kNoLogNote[] =
    "\n\nNOTE: a write was just made to the console, it has no matching log file, so\n"
    "NOTE: the size couldn't be check before doing the write, and hence was failed.\n\n";
const char kTooLongNote[] =
    "\n\nNOTE: a write of %d bytes was just made to the console, it was more then\n"
    "NOTE: could be redirected into the console at once.  the data was written to\n"
    "NOTE: the log file.\n\n";

char staticLineBuffer[kStaticLineBufferSize];
char *lineBuffer;
size_t lineBufferSize;

FILE *logFile;
char logName[32];
int logNameKnown;
int exitHookRegistered;

int consoleOpened;
int consoleAllocationTried;
int consoleAllocated;  // the toolkit made the console (it was not inherited)
int exitWaitDone;
HWND consoleWindow;
HANDLE inputHandle;
HANDLE outputHandle;
HANDLE errorHandle;

bool isConsole(const vdebugStream *stream) {
  return stream == &consoleInput || stream == &consoleOutput || stream == &consoleError;
}

FILE *asFile(vdebugStream *stream) { return reinterpret_cast<FILE *>(stream); }

bool isValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void registerExitHook() {
  if (exitHookRegistered) return;
  exitHookRegistered = 1;
  vmainAtExit(_vdebugExit);
}

void ensureLineBuffer() {
  if (lineBuffer) return;
  lineBuffer = static_cast<char *>(std::malloc(kHeapLineBufferSize));
  if (lineBuffer) {
    lineBufferSize = kHeapLineBufferSize;
  } else {
    lineBuffer = staticLineBuffer;
    lineBufferSize = kStaticLineBufferSize;
  }
}

void openConsole() {
  if (consoleOpened) return;
  consoleOpened = 1;
  vsysStartup();  // for the Windows version

  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isValid(output) && !consoleAllocationTried) {
    consoleAllocationTried = 1;
    if (AllocConsole()) consoleAllocated = 1;
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isValid(output)) {
      if (vsysIsWindowsNT) {
        COORD size = {80, 999};
        SetConsoleScreenBufferSize(output, size);
      }
      // A title only this thread uses finds the console's window among the
      // top-level windows; then the console gets its lasting title.
      char title[48];
      std::snprintf(title, sizeof title, "Nembra Debug %u", (unsigned)GetCurrentThreadId());
      SetConsoleTitleA(title);
      consoleWindow = FindWindowA(nullptr, title);
      if (!consoleWindow) consoleWindow = FindWindowA(nullptr, title);
      SetConsoleTitleA("Nembra Debug");
    }
  }
  outputHandle = output;
  inputHandle = GetStdHandle(STD_INPUT_HANDLE);
  errorHandle = GetStdHandle(STD_ERROR_HANDLE);
}

// Writes to the console window and the debugger output. `text` ends with a
// zero; `length` may stop before it.
void writeConsoleAndDebugger(const vdebugStream *stream, const char *text, size_t length) {
  openConsole();
  HANDLE handle = stream == &consoleError ? errorHandle : stream == &consoleOutput ? outputHandle : nullptr;
  if (isValid(handle) && length > 0) {
    DWORD written = 0;
    WriteConsoleA(handle, text, (DWORD)length, &written, nullptr);
  }
  OutputDebugStringA(text);
}

void writeLog(const char *text, size_t length) {
  if (length == 0) return;
  FILE *log = vdebugOpenLog();
  if (!log) return;
  std::fwrite(text, 1, length, log);
  // Flushed at once: the log is most wanted when the process ends badly.
  std::fflush(log);
}

int consoleWrite(vdebugStream *stream, const char *format, va_list arguments) {
  FILE *log = vdebugOpenLog();
  if (!log) {
    writeConsoleAndDebugger(stream, kNoLogNote, sizeof kNoLogNote - 1);
    return 0;
  }

  // The log gets the text whatever its length; the same arguments are then
  // read a second time for the console.
  va_list forLog;
  va_copy(forLog, arguments);
  int length = std::vfprintf(log, format, forLog);
  va_end(forLog);
  std::fflush(log);
  if (length < 0) return 0;

  ensureLineBuffer();
  size_t shown;
  if ((size_t)length + 1 > lineBufferSize) {
    int noted = std::snprintf(lineBuffer, lineBufferSize, kTooLongNote, length);
    shown = noted < 0 ? 0 : std::strlen(lineBuffer);
  } else {
    std::vsnprintf(lineBuffer, lineBufferSize, format, arguments);
    shown = (size_t)length;
  }
  writeConsoleAndDebugger(stream, lineBuffer, shown);
  return length;
}

}  // namespace

vdebugStream *vdebugGetInputStream(void) { return &consoleInput; }

vdebugStream *vdebugGetOutputStream(void) {
  registerExitHook();
  return &consoleOutput;
}

vdebugStream *vdebugGetErrorStream(void) {
  registerExitHook();
  return &consoleError;
}

vdebugStream *vdebugStreamFromFile(FILE *file) { return reinterpret_cast<vdebugStream *>(file); }

int vdebugWrite(vdebugStream *stream, const char *format, va_list arguments) {
  if (!stream || !format) return 0;
  if (isConsole(stream)) return consoleWrite(stream, format, arguments);
  int length = std::vfprintf(asFile(stream), format, arguments);
  return length < 0 ? 0 : length;
}

int vdebugPrintf(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vdebugWrite(vdebugGetOutputStream(), format, arguments);
  va_end(arguments);
  return length;
}

int vdebugFprintf(vdebugStream *stream, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vdebugWrite(stream, format, arguments);
  va_end(arguments);
  return length;
}

int vdebugVprintf(const char *format, va_list arguments) {
  return vdebugWrite(vdebugGetOutputStream(), format, arguments);
}

int vdebugFputs(const char *text, vdebugStream *stream) {
  if (!stream || !text) return EOF;
  if (!isConsole(stream)) return std::fputs(text, asFile(stream));
  size_t length = std::strlen(text);
  writeConsoleAndDebugger(stream, text, length);
  writeLog(text, length);
  return 0;
}

int vdebugPuts(const char *text) {
  vdebugStream *stream = vdebugGetOutputStream();
  if (vdebugFputs(text, stream) == EOF) return EOF;
  return vdebugFputc('\n', stream) == EOF ? EOF : 0;
}

int vdebugFputc(int character, vdebugStream *stream) {
  if (!stream) return EOF;
  if (!isConsole(stream)) return std::fputc(character, asFile(stream));
  char text[2] = {(char)character, '\0'};
  writeConsoleAndDebugger(stream, text, 1);
  writeLog(text, 1);
  return (unsigned char)character;
}

int vdebugPutchar(int character) { return vdebugFputc(character, vdebugGetOutputStream()); }

int vdebugFflush(vdebugStream *stream) {
  if (!stream) return EOF;
  if (!isConsole(stream)) return std::fflush(asFile(stream));
  return logFile ? std::fflush(logFile) : 0;
}

const vdebugFuncs *vdebugGetFuncs(void) {
  static const vdebugFuncs funcs = {
      vdebugPrintf, vdebugFprintf, vdebugVprintf, vdebugWrite,  vdebugFputs,
      vdebugPuts,   vdebugFputc,   vdebugPutchar, vdebugFflush,
  };
  return &funcs;
}

FILE *vdebugOpenLog(void) {
  if (logFile) return logFile;
  if (logNameKnown) {
    // Closed by the exit hook: later output goes on at the end of the
    // same file.
    logFile = std::fopen(logName, "a");
    return logFile;
  }

  // The first name not taken yet; when all are, the last one is reused.
  char name[sizeof logName];
  std::snprintf(name, sizeof name, "vdebug.log");
  struct stat status;
  for (int number = 0; number <= 99 && stat(name, &status) == 0; ++number) {
    std::snprintf(name, sizeof name, "vdebug%d.log", number);
  }
  logFile = std::fopen(name, "w");
  if (!logFile) return nullptr;
  std::memcpy(logName, name, sizeof logName);
  logNameKnown = 1;
  registerExitHook();
  return logFile;
}

const char *vdebugGetLogName(void) { return logNameKnown ? logName : nullptr; }

void _vdebugExit(void) {
  // The wait happens once per run: the fatal path runs this hook itself
  // and then again among the exit callbacks.
  if (consoleAllocated && !exitWaitDone && isValid(inputHandle)) {
    exitWaitDone = 1;
    if (consoleWindow) {
      if (IsIconic(consoleWindow)) ShowWindow(consoleWindow, SW_RESTORE);
      SetForegroundWindow(consoleWindow);
    }
    if (FlushConsoleInputBuffer(inputHandle)) {
      static const char prompt[] = "Hit a key to exit...\n";
      if (isValid(outputHandle)) {
        DWORD written = 0;
        WriteConsoleA(outputHandle, prompt, sizeof prompt - 1, &written, nullptr);
      }
      for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputA(inputHandle, &record, 1, &count)) break;  // no input will come
        if (count == 1 && record.EventType == KEY_EVENT) break;
      }
    }
  }
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
}

void _vdebugUseStaticLineBuffer(void) {
  if (lineBuffer && lineBuffer != staticLineBuffer) std::free(lineBuffer);
  lineBuffer = staticLineBuffer;
  lineBufferSize = kStaticLineBufferSize;
}
