// Window classes, windows, messages and the thread's message queue.
//
// Single-threaded like the toolkit: every call is made on the process's one
// thread, except PostMessageA with WM_NULL, which is also safe from a signal
// handler (it only sets a flag and writes to a self-pipe).
//
// Exception neutrality: window procedures are toolkit code and may leave by
// a C++ exception; every call that reaches one (CreateWindowExA,
// SendMessageA, DispatchMessageA, SetWindowPos, ...) leaves the platform's
// state consistent when that happens and lets the exception pass.
#pragma once

#include "platform/types.h"

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

typedef WORD ATOM;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS;

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_MOUSEACTIVATE 0x0021
#define WM_QUERYDRAGICON 0x0037
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_USER 0x0400

// WM_MOUSEACTIVATE answers.
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// WM_SETICON kinds.
#define ICON_SMALL 0
#define ICON_BIG 1

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_EX_TOOLWINDOW 0x00000080L

#define CW_USEDEFAULT ((int)0x80000000)

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// SetWindowLongA / GetWindowLongA indexes. On this host the value is
// pointer-sized, so a window procedure or user pointer fits.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

// PeekMessageA options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

ATOM RegisterClassA(const WNDCLASSA *windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Sends WM_NCCREATE, then WM_CREATE to the window procedure before it
// returns; a window procedure answering -1 to WM_CREATE (or 0 to
// WM_NCCREATE) fails the creation, which destroys the window and returns null.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY then WM_NCDESTROY, removes the window's queued messages
// and timers; the handle is invalid afterwards.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow(void);
// Sends WM_WINDOWPOSCHANGING (the procedure may change the WINDOWPOS it is
// handed; the window takes the result), then WM_WINDOWPOSCHANGED.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND window, RECT *rect);
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongA(HWND window, int index);
// Sends WM_SETTEXT; the default processing stores the text.
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
// A top-level window by class name and/or title (either may be null).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// A value of a window's class: with GCL_CBWNDEXTRA, the bytes of extra data
// that each window of the class has. 0 (with the last error set) for a
// window that does not exist or an index not known here. The event loop
// reads it to recognise MDI frames, whose classes have 8 extra bytes.
#define GCL_CBWNDEXTRA (-18)
DWORD GetClassLongA(HWND window, int index);

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message queue. A null window in PostMessageA posts a thread message;
// posting to a window that does not exist fails.
//
// WM_NULL is a wake-up and always takes the signal-safe way: it carries no
// parameters (wParam and lParam arrive as 0), it is queued the next time the
// queue is looked at, and several posted to one window before that arrive as
// one.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Posted messages first, in posting order, then WM_QUIT (whatever the
// filters), then pending WM_TIMERs. A null window takes every message of
// the thread, (HWND)-1 only thread messages. Also runs the callbacks of
// ready watched descriptors.
BOOL PeekMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Waits (through WaitMessage) until a message is there; answers 0 for
// WM_QUIT, -1 when the filter window is gone, else non-zero.
BOOL GetMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG *message);
LRESULT DispatchMessageA(const MSG *message);
// Returns when something new can be read: a message posted since the last
// look at the queue, a due timer, or a registered descriptor that is ready
// (its callback has then run). Socket notifications (WSAAsyncSelect) and
// DDE traffic come this way: their descriptors are watched, and their
// callbacks post the messages. Under the virtual clock it never sleeps: it
// moves the clock on to the nearest timer instead. When under the virtual
// clock nothing can ever come (no timer that can fire, no watched
// descriptor, nothing new posted), it prints a diagnostic to stderr and
// ends the process through crtAbort: a test that would hang fails instead.
// With watched descriptors but no timer it waits for them up to 10 real
// seconds (a peer process may still write) before giving up the same way.
BOOL WaitMessage(void);

// Timers: WM_TIMER is made when a timer is due and the queue is looked at
// (PeekMessageA, GetMessageA); at most one WM_TIMER per timer is pending,
// and the next is due one interval after it was made. wParam is the id,
// lParam the TIMERPROC; DispatchMessageA calls that procedure (only while
// the timer exists with it) instead of the window's. A null window makes a
// new id unless `id` names an existing thread timer. Setting an existing
// timer again restarts it and withdraws its pending WM_TIMER. An interval
// of 0 counts as 1 ms.
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// Milliseconds since the platform started: a monotonic clock, or the
// virtual clock in tests.
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);

// Descriptors that later layers (sockets, pipes) want watched by
// WaitMessage. The callback runs from PeekMessageA/GetMessageA/WaitMessage
// when the descriptor is ready for one of the poll() events asked for; it
// normally posts a message. Watching a descriptor again replaces its entry.
// A descriptor found closed (POLLNVAL) is reported once, then dropped.
typedef void (*PlatformDescriptorCallback)(int descriptor, short readyEvents, void *data);
void platformWatchDescriptor(int descriptor, short events, PlatformDescriptorCallback callback, void *data);
void platformUnwatchDescriptor(int descriptor);
