// Private state shared by the files of the platform layer. Nothing outside
// platform/ includes this header.
//
// Every piece of state lives in an object made on first use and never
// destroyed, so that exit callbacks running after main still find it intact
// and no global has a destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/types.h"
#include "platform/window.h"

namespace platform {

// Handles are small increasing numbers, never addresses, and never reused
// within a run: a stale handle is detected instead of reaching a new object.
inline uintptr_t handleId(HWND window) { return reinterpret_cast<uintptr_t>(window); }
inline HWND handleOf(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Case-insensitive comparison of ASCII names (class, key, value names).
bool equalNoCase(const char *a, const char *b);

// ---- clock.cpp
uint64_t nowMs();
void clockReset(DWORD startMs);

// ---- window.cpp
struct WindowClass {
  std::string name;
  ATOM atom;
  UINT style;
  WNDPROC procedure;
  int classExtra;
  int windowExtra;
  HINSTANCE instance;
  HICON icon;
};

struct Window {
  uintptr_t id;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC procedure;
  std::string text;
  int x, y, width, height;
  LONG style;
  LONG exStyle;
  LONG_PTR userData;
  LONG_PTR childId;
  HINSTANCE instance;
  uintptr_t parent;
  HICON icons[2];
  bool iconic;
  std::vector<unsigned char> extra;
  bool destroying;  // inside DestroyWindow
  bool destroyed;   // gone from the window table; the record only outlives
                    // it while a call on it is still running
};

// The live window of a handle (holding the record alive for the caller), or
// null with ERROR_INVALID_WINDOW_HANDLE as the last error.
std::shared_ptr<Window> findWindow(HWND window);
bool windowAlive(uintptr_t id);
void windowReset();
int windowCount();

// ---- queue.cpp
// Drops every queued message of a destroyed window.
void queueDropWindow(uintptr_t id);
void queueReset();
// Creates the self-pipe that wakes WaitMessage (once per process).
void ensureWakePipe();
// The table of live window ids that the signal-safe WM_NULL post reads.
void liveWindowAdd(uintptr_t id);
void liveWindowRemove(uintptr_t id);
void liveWindowReset();

// ---- timer.cpp
struct Timer {
  uintptr_t window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC procedure;
  uint64_t due;     // tick at which the next WM_TIMER is made
  bool pending;     // a WM_TIMER is waiting in the queue
  uint64_t order;   // creation order, for a stable delivery order
};
std::vector<Timer> &timers();
// Marks every due timer as having a pending WM_TIMER.
void timersGenerateDue();
// True when a timer is due but has no pending WM_TIMER yet.
bool timerDueNotPending();
// The earliest due time of the timers that can still make a WM_TIMER.
bool timerNextDue(uint64_t *due);
// Takes a pending WM_TIMER off its timer (PM_REMOVE) and schedules the next.
void timerConsumed(uintptr_t window, UINT_PTR id);
bool timerMatches(uintptr_t window, UINT_PTR id, TIMERPROC procedure);
void timerDropWindow(uintptr_t id);
void timerShift(int64_t deltaMs);
void timerReset();

// ---- sockets/, dde/
// The entry point of wsock32.dll named `name`, or null.
FARPROC winsockEntryPoint(const char *name);
void socketsReset();
void moduleReset();
void ddeReset();

// ---- descriptors (queue.cpp)
bool descriptorsWatched();

// ---- handles.cpp, gdi/
// Empties the handle table, then makes the graphics stock objects again
// and clears the screen.
void graphicsReset();
// ---- file.cpp: no descriptor cap, no stopped writes, the write count at 0
void fileReset();

// ---- process.cpp, console.cpp, registry.cpp, fault.cpp
void processReset();
void consoleReset();
void registryReset();
void faultReset();
// True once a test has reset the platform: the debugger output then stays in
// its sink and is not copied to NEMBRA_DEBUGGER_OUTPUT.
bool inTestMode();

}  // namespace platform
