// Events and the event loop.
//
// Everything runs on one thread, driven by one loop. Work reaches the loop
// as event records: plain events whose behaviour is their own callback, and
// window events that the window layer makes from Windows messages. The loop
// keeps a main queue (higher priority first, then the earlier time stamp), a
// timer queue (earlier time stamp first, then the higher priority) and one
// deferred queue per nesting level (ordered as the timer queue). Each pass:
//   - signal-posted events move to the main queue, due at once, and timer
//     events stamped strictly before the current time to the main queue; a
//     loop asked to stop moves its level's deferred events to the main
//     queue, due at once;
//   - the next event is the main queue's first due one, or the level's
//     first deferred event once due, when it comes first in the main
//     queue's order or has been due for a second (then it runs first
//     whatever its priority: deferred work is never held back for long by
//     a stream of higher-priority work); the stop a signal asks for has a
//     priority above all others and runs before any deferred event;
//   - pending Windows messages are pumped, at most one batch of them,
//     unless the next event has a priority above 127 or the loop is asked
//     to stop (then it runs what is queued and ends; the messages stay for
//     the next loop); a signal cuts the batch short;
//   - the next event is dispatched; otherwise the loop sleeps in
//     WaitMessage, bounded by a timer on the hidden task window when a
//     timed event is pending.
// Loops nest for modal waits; a stop request ends a nested loop once its
// level's deferred queue is empty, and the outermost loop once the main
// queue and its deferred queue are empty as well.
//
// Time stamps are the loop's current time plus a sequence number in
// nanoseconds, so events posted within one clock tick keep their order; an
// event on the main queue is due when its stamp is not later than the
// latest stamp handed out in the current tick. Timer events move to the
// main queue once the time is strictly past their stamp, and the loop's
// timed sleeps last until then (rounded up to the clock's millisecond).
//
// The event record's width on this host: runtime/vport.h.
#pragma once

#include <cstdint>

#include "platform/menu.h"
#include "platform/window.h"
#include "runtime/vport.h"
#include "runtime/vtime.h"

struct vwindow;  // the window layer's window class
typedef char vname;  // an interned name (runtime/vname.h)

// Event types.
enum {
  veventPLAIN = 0,
  veventBUTTON_DOWN = 1,
  veventBUTTON_UP = 2,
  veventDRAG_STEP = 3,  // a drag followed by another drag
  veventDRAG = 4,       // pointer moved with a button down
  veventGEOMETRY = 5,
  veventFOCUS_IN = 6,
  veventFOCUS_OUT = 7,
  veventKEY_DOWN = 8,
  veventKEY_UP = 9,
  veventENTER = 10,
  veventLEAVE = 11,
  veventWINDOW_STATE = 12,
  veventUPDATE = 13,
  veventMOTION = 14,  // pointer moved with no button down
  veventTYPE_COUNT = 15
};

inline constexpr int veventPRIORITY_DEFAULT = 127;
inline constexpr int veventPRIORITY_UPDATE = 63;

// Event flags.
inline constexpr uint8_t veventFLAG_HOOK_PHASE = 4;  // timers: call the pre-fire hook first
inline constexpr uint8_t veventFLAG_QUEUED = 2;
inline constexpr uint8_t veventFLAG_LISTED = 8;  // on the list of all events

typedef struct vevent vevent;
typedef int (*veventFunc)(vevent *event);

// Pointer events (types 1-4, 10, 11, 14). y counts from the window's bottom.
typedef struct veventPointerFields {
  int32_t x;
  int32_t y;
  uint16_t state;  // the modifier word: modifier keys in the low bits, 0x10 << n while button n (0-4) is held
  uint8_t button;  // the buttons held
  uint8_t clickCount;
  uint8_t buttonIndex;  // the button: 0 left, 1 middle, 2 right
} veventPointerFields;

// Key events (types 8, 9): where the pointer was when the key was struck
// and what was struck.
typedef struct veventKeyFields {
  int16_t x;
  int16_t y;
  int32_t virtualKey;  // the native virtual-key code
  int32_t keyWord;     // key code << 16 | modifier bits
  uint8_t character;
} veventKeyFields;

// Geometry events (type 5).
typedef struct veventGeometryFields {
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  uint8_t flags;
} veventGeometryFields;

struct vevent {
  int32_t signalMark;  // non-zero while waiting to move to the main queue
  int32_t type;
  vtime time;  // when due; also the place among equals
  veventFunc callback;
  int32_t priority;  // higher runs first
  uint8_t flags;
  vword data;  // client data for the callback
  int32_t references;
  vevent *next;  // the list of all events, newest first
  vevent *previous;
  struct vwindow *window;  // target window; null for plain events
  // An interned name the window layer's routing sets: the mouse binding
  // of a pointer event, the command selector of a key event. Every
  // constructor clears it; a copy keeps it.
  const vname *binding;
  union {
    veventPointerFields pointer;
    veventKeyFields key;
    veventGeometryFields geometry;
    uint8_t windowState;
  } u;
};

// The 15 per-type handlers and a flags byte.
inline constexpr uint8_t veventTABLE_NOT_HEAP = 2;
typedef struct veventHandlerTable {
  veventFunc handlers[veventTYPE_COUNT];
  uint8_t flags;
} veventHandlerTable;

// A loop: its count of pending stop requests.
typedef struct veventLoop {
  int32_t stops;
} veventLoop;

// ---- records
vevent *veventAlloc(void);
// Type 0, stamped now, priority 127, no callback or client data, no
// references; puts the record on the list of all events. A record in hand
// that is still on the list must be destroyed before it is initialised
// again.
void veventInit(vevent *event);
vevent *veventCopy(vevent *event);
// Takes the event off the list; a pool record goes back to the pool, a
// record in the caller's memory is left to the caller. A queued event
// cannot be destroyed (Module/State); destroying an event again does
// nothing, so a handler may destroy the event it was given.
void veventDestroy(vevent *event);
void veventReference(vevent *event);
void veventRelease(vevent *event);
int veventGetReferenceCount(const vevent *event);

// Constructors: a pool record, or a record in hand. Each clears the
// binding and the type-specific fields.
vevent *veventCreate(void);
void veventInitPlain(vevent *event);
vevent *veventCreateButtonDown(void);
void veventInitButtonDown(vevent *event);
vevent *veventCreateButtonUp(void);
void veventInitButtonUp(vevent *event);
vevent *veventCreateDragStep(void);
void veventInitDragStep(vevent *event);
vevent *veventCreateDrag(void);
void veventInitDrag(vevent *event);
vevent *veventCreateGeometry(void);
void veventInitGeometry(vevent *event);
vevent *veventCreateFocusIn(void);
void veventInitFocusIn(vevent *event);
vevent *veventCreateFocusOut(void);
void veventInitFocusOut(vevent *event);
vevent *veventCreateKeyDown(void);
void veventInitKeyDown(vevent *event);
vevent *veventCreateKeyUp(void);
void veventInitKeyUp(vevent *event);
vevent *veventCreateEnter(void);
void veventInitEnter(vevent *event);
vevent *veventCreateLeave(void);
void veventInitLeave(vevent *event);
vevent *veventCreateWindowState(void);
void veventInitWindowState(vevent *event);
vevent *veventCreateUpdate(void);  // priority 63
void veventInitUpdate(vevent *event);
vevent *veventCreateMotion(void);
void veventInitMotion(vevent *event);

// ---- posting
void veventPost(vevent *event);
void veventPostDelayed(vevent *event, long seconds, long nanoseconds);
// Due one second after posting, on the current level's deferred queue.
void veventPostDeferred(vevent *event);
void veventRepost(vevent *event);
// Safe in a signal handler: allocates nothing and takes no sequence number.
void veventPostSignal(vevent *event);
// Takes every queued event whose target is the window (posted, timed or
// deferred, at any level) out of its queue and destroys it; the others keep
// their order. The window layer calls it as it destroys a window, so no
// event outlives the window it names.
void veventWithdrawWindow(const struct vwindow *window);
// The same for every queued event whose client data is the object: an
// object that posts events (or runs timers) carrying itself withdraws them
// as it is destroyed.
void veventWithdrawData(const void *object);
// Only the queued events with that callback whose client data is the
// object; answers how many were withdrawn.
int veventWithdrawCallback(veventFunc callback, const void *object);
int veventDispatchNow(vevent *event);

// ---- loops
veventLoop *veventCreateLoop(void);
void veventDestroyLoop(veventLoop *loop);
void veventInitLoop(veventLoop *loop);
void veventRunLoop(veventLoop *loop);
void veventStopLoop(veventLoop *loop);
void veventRunMain(void);
void veventStopMain(void);
int veventIsQuitPending(void);
// 1 from the moment a signal (SIGQUIT, SIGTERM, SIGINT, SIGHUP) asks the
// loops to stop until a loop's pass hands them that request: a wait that
// runs no loop of its own (a channel driver's) ends early for it, so that
// the loop gets to it.
int veventIsStopSignalled(void);
void veventFlush(void);
void veventProcessPending(int flag, int priority);
LRESULT CALLBACK veventModalDialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// For a modal loop of the platform's that has run out of messages (a menu
// being tracked: WM_ENTERIDLE): dispatches the due events, as a loop's
// passes would (a channel's notifications, timers, a signal's stop), and
// sets a one-shot timer on the task window for the next timed event, so
// that the modal loop's wait ends for it. Answers 1 when the loops are
// asked to stop (the modal loop should end, so that they get to it).
int veventServeModalIdle(void);
void veventRunForSessionEnd(void);
// Raises the session-end answer and records the mode (1 for the end of
// the Windows session, 0 for a close of the task window); handlers of the
// application's Quit command refuse by lowering it (veventEndSessionEnd).
void veventBeginSessionEnd(int value);
void veventEndSessionEnd(void);
// 1 while the session-end answer is raised.
int veventIsSessionEndRaised(void);
void veventSetTimeMode(int mode);
// Active loop levels (0 when no loop runs).
int veventGetLevelCount(void);
// The main loop's record.
veventLoop *veventGetMainLoop(void);

// ---- handlers
veventHandlerTable *veventSetHandlerTable(veventHandlerTable *table);
veventHandlerTable *veventGetHandlerTable(void);
void veventInitHandlerTable(veventHandlerTable *table);
// A heap-allocated table of default handlers.
veventHandlerTable *veventCreateHandlerTable(void);
void veventCopyHandlerTable(const veventHandlerTable *source, veventHandlerTable *destination);
void veventDestroyHandlerTable(veventHandlerTable *table);
int veventDispatch(vevent *event, veventHandlerTable *table);
int veventDefaultHandler(vevent *event);

// ---- Windows messages
// The most messages one pump hands over. One that leaves messages waiting
// lets its pass look at the clock, the timers and the stop request again
// before it dispatches, and the loop pumps again at the next pass without
// sleeping.
inline constexpr int veventPUMP_BATCH = 64;
void veventPumpMessages(void);
void veventDispatchMessage(MSG *message);
void veventWaitTimed(long seconds, long nanoseconds);
void veventWake(void);

// ---- replaceable hooks
typedef int (*veventDispatcherFunc)(vevent *event, veventHandlerTable *table);
typedef void (*veventMessagePumpFunc)(void);
typedef void (*veventTimedWaitFunc)(long seconds, long nanoseconds);
typedef BOOL (*veventWaitFunc)(void);
typedef void (*veventWakeFunc)(void);
typedef void (*veventMessageDispatcherFunc)(MSG *message);

extern veventDispatcherFunc veventDispatcher;
extern veventMessagePumpFunc veventMessagePump;
extern veventTimedWaitFunc veventTimedWait;
extern veventWaitFunc veventWait;
extern veventWakeFunc veventWakeHook;
extern veventMessageDispatcherFunc veventMessageDispatcher;

// Made current by the native menu layer; null when there is none.
extern HACCEL veventAccelTable;
extern HWND veventAccelWindow;
// Set while the window layer answers the end of the Windows session.
extern int veventSessionEnding;

// Starts the manager; every other operation does so on first use.
void veventStartup(void);
