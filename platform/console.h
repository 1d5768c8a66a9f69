// Console and debugger output, headless: the standard streams stand in for
// the console, and the debugger's output goes to a sink the tests can read.
#pragma once

#include "platform/types.h"

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

typedef struct _COORD {
  short X;
  short Y;
} COORD;

#define KEY_EVENT 0x0001

typedef struct _KEY_EVENT_RECORD {
  BOOL bKeyDown;
  WORD wRepeatCount;
  WORD wVirtualKeyCode;
  WORD wVirtualScanCode;
  char AsciiChar;
  DWORD dwControlKeyState;
} KEY_EVENT_RECORD;

typedef struct _INPUT_RECORD {
  WORD EventType;
  KEY_EVENT_RECORD KeyEvent;
} INPUT_RECORD;

// A console exists only where the process has a terminal; without one
// AllocConsole fails. Once allocated, the standard handles are the
// console's (its output goes to the terminal). A second AllocConsole fails.
BOOL AllocConsole(void);

// The handle of a standard stream: valid while the matching descriptor is
// open, INVALID_HANDLE_VALUE otherwise.
HANDLE GetStdHandle(DWORD which);
BOOL WriteConsoleA(HANDLE console, const void *text, DWORD length, LPDWORD written, LPVOID reserved);
BOOL ReadConsoleInputA(HANDLE console, INPUT_RECORD *records, DWORD length, LPDWORD read);
BOOL FlushConsoleInputBuffer(HANDLE console);
BOOL SetConsoleTitleA(LPCSTR title);
DWORD GetConsoleTitleA(LPSTR buffer, DWORD size);
BOOL SetConsoleScreenBufferSize(HANDLE console, COORD size);

// Appends to the debugger sink (the last MiB is kept) and, outside tests,
// to the file named by NEMBRA_DEBUGGER_OUTPUT when that is set.
void OutputDebugStringA(LPCSTR text);
