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

// Window handles are values of the handle table (platform/handles_int.h): a
// stale handle is detected instead of reaching a new window.
inline uintptr_t handleId(HWND window) { return reinterpret_cast<uintptr_t>(window); }
inline HWND handleOf(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Case-insensitive comparison of ASCII names (class, key, value names).
bool equalNoCase(const char *a, const char *b);

// ---- present/: the screen shown on a display
// Set while the screen is presented: run at every look at the queue and
// before WaitMessage sleeps, it shows the screen's damaged areas and turns
// the display's queued events into input. Null otherwise.
extern void (*presentPass)();

// The clipboard shared with the display's other programs: `clipboardChanged`
// runs when this program has put data on the clipboard (closed it after
// emptying it); `clipboardRefresh` runs before this program looks at the
// clipboard (opens it, asks for its formats) and may put another program's
// text on it. Null without a display.
extern void (*clipboardChanged)();
extern void (*clipboardRefresh)();

// ---- control/: the control socket
// Set while the control socket is open. `controlPass` runs at every look at
// the queue (it notes what the top-level windows did); `controlWait` runs
// when WaitMessage finds nothing new and is about to sleep: it answers the
// requests that wait for the program to be idle and may move the held
// clock. It answers true when it changed anything, and WaitMessage then
// looks again before sleeping.
extern void (*controlPass)();
extern bool (*controlWait)();
// For the platform's own waits (a DDE call waiting for its partner) while
// the clock is held: the control socket's descriptor to poll beside their
// own (its listener, or the connection it serves; -1 for none), and the
// call for it when poll finds it ready. A script's advance reaches such a
// wait so, and the wait's time-out, counted on the held clock, runs out.
extern int (*controlDescriptor)(short *events);
extern void (*controlReady)(short revents);
// Nothing waits in the queue: no posted message, no WM_QUIT, no input or
// painting, no timer that is due or has a WM_TIMER waiting.
bool queueIdle();

// ---- clock.cpp
uint64_t nowMs();
void clockReset(DWORD startMs);
// The held clock: virtual, and moved only by clockAdvanceHeld (a client of
// the control socket asking for it). WaitMessage then sleeps on its
// descriptors instead of moving the clock on to the next timer, and the
// platform's own pauses (sleepMs) take real time without moving it.
void clockHold();
bool clockHeld();
void clockAdvanceHeld(uint64_t ms);
// Waits `ms` milliseconds; under the virtual clock the clock moves on by
// that much at once instead.
void sleepMs(DWORD ms);

// ---- windows/
// Whether a window with this handle value is alive.
bool windowAlive(uintptr_t id);
// Forgets every window, class, DC view and scripted input without a word
// to the procedures (records still held by a running call see themselves
// destroyed). The handle table is emptied by graphicsReset.
void windowReset();
int windowCount();
// The system colours and fonts back to their start (windows/settings.cpp).
void settingsReset();
// The clipboard's text as another program reads it (windows/clipboard.cpp):
// CF_TEXT up to its first zero, a promise rendered by its owner first;
// false when the clipboard is open or holds no text.
bool clipboardTextForOthers(std::string *text);
// Another program's write of the clipboard: the clipboard emptied
// (WM_DESTROYCLIPBOARD to the owner it had), then, when `text` is given,
// CF_TEXT with a final zero. False when the clipboard is open.
bool clipboardPutForeignText(const std::string *text);

// What the queue takes from the window system. Filters as PeekMessageA
// has them: `filter` a window id, 0 for all, -1 for thread messages only.
inline bool messageInRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  if (filterMin <= filterMax) return message >= filterMin && message <= filterMax;
  return message >= filterMin || message <= filterMax;
}
inline bool messageWindowMatches(uintptr_t window, uintptr_t filter) {
  if (filter == 0) return true;
  if (filter == static_cast<uintptr_t>(-1)) return window == 0;
  return window == filter;
}
// The next input message that passes the filters, making the next due
// scripted event into one when none is waiting (which may call window
// procedures). With `remove` it is taken, and the key state follows it.
bool inputMessage(MSG *message, uintptr_t filter, UINT filterMin, UINT filterMax, bool remove);
// WM_PAINT for the first window that needs painting and passes the filter.
bool paintMessage(MSG *message, uintptr_t filter);
// Whether input or painting became ready after queue sequence `since`.
bool windowsSomethingNew(uint64_t since);
// The time of the next scripted event that is not yet due.
bool inputNextDue(uint64_t *due);
// A message was taken from the queue: GetMessageTime and GetMessagePos
// answer its time and position from now on.
void noteMessageTaken(const MSG &message);
// The pointer's screen position.
POINT cursorPosition();

// ---- windows/clipboard.cpp
// An empty clipboard, nobody holding it (the blocks go with the handle table).
void clipboardReset();

// ---- queue.cpp
// A new number of the queue's sequence: what is made with it counts as new
// for WaitMessage until the queue is next looked at.
uint64_t queueNextSequence();
// Drops every queued message of a destroyed window.
void queueDropWindow(uintptr_t id);
void queueReset();
// Creates the self-pipe that wakes WaitMessage (once per process).
void ensureWakePipe();
// The table of live window ids that the signal-safe WM_NULL post reads.
void liveWindowAdd(uintptr_t id);
void liveWindowRemove(uintptr_t id);
void liveWindowReset();
// For the platform's own waits: the self-pipe's reading end (-1 before it
// is made), taking what signal handlers posted into the queue (as a look
// at the queue does), and whether the stop query answers non-zero.
int wakeDescriptor();
void takeWakeups();
bool stopAsked();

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
// The print dialogs' script, counts and last error.
void commdlgReset();
// ---- file.cpp: no descriptor cap, no stopped writes, the write count at 0
void fileReset();

// ---- process.cpp, console.cpp, registry.cpp, fault.cpp
void processReset();
// Ends the process with the status through the exit procedure
// (platformSetExitProcedure), or the standard library's exit.
[[noreturn]] void platformExit(int status);
void consoleReset();
void registryReset();
// Reads the registry seed file when it has not been read since the reset.
void registrySeed();
// ---- profile.cpp: a seed replaces the value the seeds had for the key
void profileSeed(const char *section, const char *key, const char *value);
void profileReset();
void faultReset();
// True once a test has reset the platform: the debugger output then stays in
// its sink and is not copied to NEMBRA_DEBUGGER_OUTPUT.
bool inTestMode();

}  // namespace platform
