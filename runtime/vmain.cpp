// Program entry and exit: the entry values, the argument vector split from
// the process command line, and the exit callbacks.
//
// The entry code uses the C library's allocator directly: it runs before any
// manager is started and after all of them are gone.
#include "runtime/vmain.h"

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "runtime/vsys.h"

HINSTANCE vmainInstance;
int vmainShowCommand;
int vmainArgc;
char **vmainArgv;

namespace {

constexpr int kInitialArgumentCapacity = 8;
constexpr int kExitCallbackLimit = 32;

// The private copy of the command line the arguments point into, and the
// length of the argument array in entries.
char *commandLineCopy;
int argumentCapacity;

vmainExitFunc exitCallbacks[kExitCallbackLimit];
int exitCallbackCount;

// The entry has nothing to fall back on when the allocator refuses: it ends
// the process the way a failed start-up does rather than write through null.
void *allocateOrAbort(size_t size) {
  void *block = std::malloc(size);
  if (!block) crtAbort();
  return block;
}

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

char *skipSeparators(char *p) {
  while (isSeparator(*p)) ++p;
  return p;
}

// Makes room for one more entry after `count`: the array always has space
// for the null entry that ends it.
void ensureRoom(char ***vector, int count, int *capacity) {
  if (*vector && count < *capacity) return;
  int newCapacity = *capacity > 0 ? *capacity : kInitialArgumentCapacity;
  while (newCapacity <= count) newCapacity *= 2;
  void *grown = std::realloc(*vector, (size_t)newCapacity * sizeof(char *));
  if (!grown) crtAbort();
  *vector = static_cast<char **>(grown);
  *capacity = newCapacity;
}

// The title the task gets from the program's path: the part after the last
// backslash, cut at its first dot. A slash separates too: on this host the
// program's path is written with slashes ("./bin/demo" is titled demo).
void setTitleFromProgram(const char *program) {
  const char *name = program;
  for (const char *p = program; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  size_t length = std::strcspn(name, ".");
  char title[128];
  if (length >= sizeof title) length = sizeof title - 1;
  std::memcpy(title, name, length);
  title[length] = '\0';
  vsysSetTaskTitle(title);
}

}  // namespace

void vmainSplitCommandLine(char *text, char ***vector, int *count, int *capacity) {
  ensureRoom(vector, *count, capacity);
  char *p = text;
  while (*p != '\0') {
    char *argument;
    if (*p == '"') {
      argument = ++p;
      while (*p != '\0' && *p != '"') ++p;
      if (*p == '"') {
        *p++ = '\0';
        p = skipSeparators(p);
      }
    } else {
      argument = p;
      while (*p != '\0' && !isSeparator(*p)) ++p;
      if (*p != '\0') {
        *p++ = '\0';
        p = skipSeparators(p);
      }
    }
    (*vector)[(*count)++] = argument;
    ensureRoom(vector, *count, capacity);
  }
  (*vector)[*count] = nullptr;
}

void vmainStartup(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  (void)previous;
  (void)commandLine;  // the whole line, program name included, comes from GetCommandLineA
  vmainInstance = instance;
  vmainShowCommand = showCommand;
  // When the window system ends the process (the desktop session ended),
  // it ends as the program's own end does: exit callbacks first.
  platformSetExitProcedure(vmainExit);

  vsysStartup();

  vmainFreeArguments();  // a repeated start-up does not leak the earlier vector
  argumentCapacity = kInitialArgumentCapacity;
  vmainArgv = static_cast<char **>(allocateOrAbort((size_t)argumentCapacity * sizeof(char *)));
  vmainArgc = 0;

  const char *line = GetCommandLineA();
  if (line && *line) {
    size_t length = std::strlen(line);
    commandLineCopy = static_cast<char *>(allocateOrAbort(length + 1));
    std::memcpy(commandLineCopy, line, length + 1);
    vmainSplitCommandLine(commandLineCopy, &vmainArgv, &vmainArgc, &argumentCapacity);
  }
  if (vmainArgc == 0) crtAbort();
  vmainArgv[vmainArgc] = nullptr;

  if (vmainArgv[0][0] != '\0') setTitleFromProgram(vmainArgv[0]);
}

void vmainFreeArguments(void) {
  std::free(vmainArgv);
  vmainArgv = nullptr;
  vmainArgc = 0;
  argumentCapacity = 0;
  std::free(commandLineCopy);
  commandLineCopy = nullptr;
}

int vmainAtExit(vmainExitFunc function) {
  if (exitCallbackCount >= kExitCallbackLimit) return -1;
  exitCallbacks[exitCallbackCount++] = function;
  return 0;
}

void vmainRunAtExit(void) {
  // Each callback is taken off the list before it runs, so a callback that
  // ends the process itself (through vmainExit) does not run twice, and one
  // registered while the list runs still runs, before the older ones.
  while (exitCallbackCount > 0) {
    vmainExitFunc function = exitCallbacks[--exitCallbackCount];
    exitCallbacks[exitCallbackCount] = nullptr;
    if (function) function();
  }
}

void vmainExit(int status) {
  vmainRunAtExit();
  std::exit(status);
}
