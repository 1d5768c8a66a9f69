// The process: command line, program file, version, environment, heap, and
// the C runtime's abnormal end.
#pragma once

#include "platform/types.h"

// The entry point every program provides (the toolkit's runtime defines it).
// The platform's own main() builds the command line and calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The whole command line, program name included, as built by main() from the
// argument vector: arguments joined by one blank, an argument that holds a
// blank or a tab, or is empty, wrapped in double quotes. Never null.
LPSTR GetCommandLineA(void);

// The running executable's full path; returns its length, or the buffer size
// (truncated, zero-terminated) when it does not fit; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
// This host has no system directory: always 0, ERROR_PATH_NOT_FOUND.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// An NT-style version word: major 4, minor 0, build 1381 in the high word,
// bit 31 clear.
DWORD GetVersion(void);

DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);

// Starts a program detached from this process: the first word of the
// command line (in double quotes when it holds blanks) names it, the rest
// is split into its arguments the way main() joined them (blanks and tabs
// separate; a word that begins with a double quote runs to the next one,
// blanks included, and loses the quotes). A name without a slash
// is looked for in this program's directory, then along PATH; a name
// ending in ".exe" that is not found is tried without it. The new process
// is nobody's child here (no zombie is left) and has its own session.
// Answers 33 when the program started; ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT (not a program) when it did
// not; 0 when no process could be made. `show` is not used.
UINT WinExec(LPCSTR commandLine, UINT show);

// This machine's name: the host name up to its first dot. On entry *size is
// the buffer's size; on success the name is copied with its zero and *size
// becomes its length. When it does not fit: FALSE, ERROR_BUFFER_OVERFLOW,
// *size the size needed, zero included.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);

// Libraries loaded by name: "wsock32.dll", whose entry points
// platform/sockets/winsock.h lists, and "user32.dll", which exports
// "EndMenu" (platform/menu.h). Names compare without regard to case, ".dll"
// may be left out; any other name fails with ERROR_MOD_NOT_FOUND. Loads are counted; FreeLibrary undoes one.
// GetProcAddress of a name the library does not export fails with
// ERROR_PROC_NOT_FOUND. The error mode is kept and answered, nothing more:
// no dialog box is ever shown here.
// A procedure of unknown type: cast it to the entry point's own pointer type
// (void (*)(void) converts to every function pointer type without a warning).
typedef void(WINAPI *FARPROC)(void);
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
UINT SetErrorMode(UINT mode);

// Length of the value without its zero when it fits (the value is copied);
// the size needed, zero included, when it does not; 0 when the variable is
// not set (last error ERROR_ENVVAR_NOT_FOUND).
#define ERROR_ENVVAR_NOT_FOUND 203L
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// The process heap. HeapAlloc answers null on failure (last error set);
// the fault hooks of platform/testing.h can make it fail on purpose.
#define HEAP_ZERO_MEMORY 0x00000008
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t size);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, size_t size);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size the block was last allocated with.
size_t HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// The C runtime's abort as the toolkit's platform has it: no clean-up, exit
// status 3.
[[noreturn]] void crtAbort(void);

// How the process ends when the window system ends it (the end of the
// desktop session, platform/window.h): through `exitProcedure` with the
// status, which the toolkit's runtime sets to its exit (the program's exit
// callbacks, then the standard library's exit); through the standard
// library's exit while none is set (null puts that back).
void platformSetExitProcedure(void (*exitProcedure)(int status));

// Called by main() before WinMain: records the argument vector from which the
// command line and the program file name are made. Exposed for main() only.
void platformProcessStart(int argc, char **argv);
// The command line after the program name and the blanks that follow it:
// what main() hands to WinMain. Points into GetCommandLineA's text.
LPSTR platformCommandLineTail(void);
