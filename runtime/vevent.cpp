// Events and the event loop: records and their pool, posting and stamping,
// the queues, the loop levels, signals and the Windows message pump.
#define vexMODULE_NAME "vevent"

#include "runtime/vevent.h"
#include "runtime/vevent_testing.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vheap.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vsys.h"

#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif

static_assert(sizeof(vevent) == vportEVENT_RECORD_BYTES, "the event record's width on this host is set in vport.h");

veventDispatcherFunc veventDispatcher = veventDispatch;
veventMessagePumpFunc veventMessagePump = veventPumpMessages;
veventTimedWaitFunc veventTimedWait = veventWaitTimed;
veventWaitFunc veventWait = WaitMessage;
veventWakeFunc veventWakeHook = veventWake;
veventMessageDispatcherFunc veventMessageDispatcher = veventDispatchMessage;

HACCEL veventAccelTable = nullptr;
HWND veventAccelWindow = nullptr;
int veventSessionEnding = 0;

namespace {

constexpr int64_t kBillion = vtimeNANOSECONDS_PER_SECOND;
constexpr int64_t kMillion = 1000000;
constexpr int kModalTimerId = 101;
constexpr UINT_PTR kIdleTimerId = 102;
constexpr UINT kModalTimerMs = 200;
constexpr UINT_PTR kWaitTimerId = 1;
constexpr DWORD kMdiFrameExtraBytes = 8;

// Process-wide state: plain data only (nothing to destroy at exit).
bool started = false;
bool sessionEndRaised = false;
vpool *eventPool = nullptr;
vpool *loopPool = nullptr;
vheap *mainQueue = nullptr;
vheap *timerQueue = nullptr;
vheap **deferredQueues = nullptr;  // one per level, made on first use
int deferredCapacity = 0;
vevent *allEvents = nullptr;  // newest first

vtime currentTime = {0, 0};
int64_t sequence = -1;
bool clockStale = false;
int timeMode = 0;
int levels = 0;
int32_t globalStops = 0;
veventLoop mainLoop = {0};

veventHandlerTable defaultTable;
veventHandlerTable *currentTable = nullptr;

// Touched by the signal handler: the pending flag, and a copy of the current
// time in nanoseconds that the handler can read in one load.
std::atomic<int> signalPending{0};
std::atomic<int64_t> currentTimeNs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler reads the time in one load");
vevent *signalEvent = nullptr;

// Set by veventPumpMessages when it stopped at its batch with messages
// still waiting: the pass that ran it must not sleep on them.
bool pumpCut = false;

int64_t toNs(vtime t) { return (int64_t)t.seconds * kBillion + t.nanoseconds; }

// ---- queue orders (non-zero when b comes out before a)
int mainOrder(const void *a, const void *b) {
  const vevent *x = static_cast<const vevent *>(a);
  const vevent *y = static_cast<const vevent *>(b);
  if (x->priority != y->priority) return y->priority > x->priority;
  return vtimeCompare(y->time, x->time) < 0;
}

int timerOrder(const void *a, const void *b) {
  const vevent *x = static_cast<const vevent *>(a);
  const vevent *y = static_cast<const vevent *>(b);
  int c = vtimeCompare(y->time, x->time);
  if (c != 0) return c < 0;
  return y->priority > x->priority;
}

vheap *makeQueue(vheapCompareFunc order) {
  vheap *heap = vheapCreate();
  heap->compare = order;
  return heap;
}

// ---- the clock and stamps
void setCurrentTime(vtime now) {
  if (vtimeCompare(now, currentTime) != 0) {
    currentTime = now;
    sequence = -1;
    currentTimeNs.store(toNs(now), std::memory_order_relaxed);
  }
}

void refreshClock() {
  setCurrentTime(vtimeNow());
  clockStale = false;
}

vtime stamp(vtime base, long seconds, long nanoseconds) {
  ++sequence;
  return vtimeAdd(base, seconds, (long)(nanoseconds + sequence));
}

void enqueue(vheap *queue, vevent *event) {
  event->flags |= veventFLAG_QUEUED;
  vheapPush(queue, event);
}

vevent *dequeue(vheap *queue) {
  vevent *event = static_cast<vevent *>(vheapPop(queue));
  event->flags &= (uint8_t)~veventFLAG_QUEUED;
  return event;
}

vevent *first(const vheap *queue) { return static_cast<vevent *>(vheapPeek(queue)); }

// ---- the list of all events
void link(vevent *event) {
  event->previous = nullptr;
  event->next = allEvents;
  if (allEvents) allEvents->previous = event;
  allEvents = event;
  event->flags |= veventFLAG_LISTED;
}

void unlink(vevent *event) {
  if (!(event->flags & veventFLAG_LISTED)) return;
  if (event->previous)
    event->previous->next = event->next;
  else
    allEvents = event->next;
  if (event->next) event->next->previous = event->previous;
  event->next = event->previous = nullptr;
  event->flags &= (uint8_t)~veventFLAG_LISTED;
}

bool disposable(const vevent *event) { return !(event->flags & veventFLAG_QUEUED) && event->references <= 0; }

// The events being handed to their handlers, innermost first. A handler may
// destroy the event it is given while its dispatcher still looks at it: the
// record stays until the outermost dispatch of it ends, which destroys it
// then (unless it was queued again meanwhile).
struct InHand {
  vevent *event;
  bool destroyed;
  InHand *outer;
};
InHand *inHand = nullptr;

InHand *holding(const vevent *event, InHand *from) {
  for (InHand *hand = from; hand; hand = hand->outer)
    if (hand->event == event) return hand;
  return nullptr;
}

// One dispatch of an event, holding a reference while it lasts when asked
// to; at its end (an exception's way out too) the event is destroyed if it
// was destroyed meanwhile, or is neither queued again nor referenced.
class Dispatching {
 public:
  Dispatching(vevent *event, bool referenced) : hand_{event, false, inHand}, referenced_(referenced) {
    if (referenced_) veventReference(event);
    inHand = &hand_;
  }
  ~Dispatching() {
    inHand = hand_.outer;
    vevent *event = hand_.event;
    if (referenced_) veventRelease(event);
    if (InHand *outer = holding(event, inHand)) {
      outer->destroyed = outer->destroyed || hand_.destroyed;
      return;
    }
    bool requeued = (event->flags & veventFLAG_QUEUED) != 0;
    if (hand_.destroyed ? !requeued : disposable(event)) veventDestroy(event);
  }
  Dispatching(const Dispatching &) = delete;
  Dispatching &operator=(const Dispatching &) = delete;
  vevent *event() const { return hand_.event; }

 private:
  InHand hand_;
  bool referenced_;
};

// ---- signals
int signalCallback(vevent *) {
  globalStops += levels;
  mainLoop.stops += levels;
  return 1;
}

void signalHandler(int number) {
  int savedErrno = errno;
  std::signal(number, SIG_DFL);
  if (signalEvent) veventPostSignal(signalEvent);
  errno = savedErrno;
}

// The signals that ask the loops to stop. SIGHUP among them: a server
// whose terminal or session went away ends as for SIGTERM, cleaning up.
// A signal the process was started with ignored (nohup) stays ignored.
void installSignals() {
  static const int numbers[] = {SIGQUIT, SIGTERM, SIGINT, SIGHUP};
  for (int number : numbers) {
    void (*previous)(int) = std::signal(number, signalHandler);
    if (previous != SIG_DFL && previous != SIG_ERR) std::signal(number, previous);
  }
}

// ---- levels
vheap *deferredQueue(int level) {
  if (level < 0 || level >= deferredCapacity) return nullptr;
  return deferredQueues[level];
}

void growDeferred(int level) {
  if (level < deferredCapacity) return;
  int capacity = deferredCapacity;
  while (capacity <= level) capacity *= 2;
  vheap **grown = static_cast<vheap **>(vmemRealloc(deferredQueues, sizeof(vheap *) * (size_t)capacity));
  for (int i = deferredCapacity; i < capacity; ++i) grown[i] = nullptr;
  deferredQueues = grown;
  deferredCapacity = capacity;
}

int currentLevel() { return levels > 0 ? levels - 1 : 0; }

// Consumes the loop's stop request. A loop left by an exception may have
// none; its count and the global count never go below zero.
void moveDeferredDown(int level);

void leaveLevel(veventLoop *loop) {
  moveDeferredDown(levels - 1);
  if (loop->stops > 0) {
    loop->stops--;
    if (globalStops > 0) globalStops--;
  }
  levels--;
}

// A signalled event is due at once: it goes straight to the main queue,
// ordered there by its stamp (the loop's time when the signal came). Through
// the timer queue it would wait for the clock to pass that stamp, which a
// held clock never does by itself.
void moveSignalled() {
  if (!signalPending.exchange(0)) return;
  for (vevent *event = allEvents; event; event = event->next) {
    if (!__atomic_load_n(&event->signalMark, __ATOMIC_RELAXED)) continue;
    __atomic_store_n(&event->signalMark, 0, __ATOMIC_RELAXED);
    if (!(event->flags & veventFLAG_QUEUED)) enqueue(mainQueue, event);
  }
}

// A loop asked to stop takes its level's deferred events due at once, in
// their order, behind what the main queue holds: the loop, and the process
// that ends after it, wait no second for them (under a held clock, no move
// of the clock either).
void moveDeferred(int level) {
  vheap *deferred = deferredQueue(level);
  if (!deferred) return;
  while (vheapCount(deferred) > 0) {
    vevent *event = dequeue(deferred);
    event->time = stamp(currentTime, 0, 0);
    enqueue(mainQueue, event);
  }
}

// A level's deferred events still held when its loop ends (one left by an
// exception) stay deferred, on the level below, rather than wait for the
// next loop of that level.
void moveDeferredDown(int level) {
  vheap *deferred = deferredQueue(level);
  if (level <= 0 || !deferred || vheapCount(deferred) == 0) return;
  if (!deferredQueues[level - 1]) deferredQueues[level - 1] = makeQueue(timerOrder);
  while (vheapCount(deferred) > 0) enqueue(deferredQueues[level - 1], dequeue(deferred));
}

void moveDueTimers() {
  for (;;) {
    vevent *event = first(timerQueue);
    if (!event || vtimeCompare(event->time, currentTime) >= 0) return;
    enqueue(mainQueue, dequeue(timerQueue));
  }
}

// The latest stamp that counts as due. Posts within the current clock tick
// are stamped with the current time plus their sequence number; they are
// due at once, the sequence only orders them. (Compared with the bare
// current time, an event posted by a handler would wait for the clock's
// next tick, so a loop fed by its own handlers would run one event per
// millisecond, and never without a wait under a stopped clock.)
vtime dueLimit() { return sequence > 0 ? vtimeAdd(currentTime, 0, (long)sequence) : currentTime; }

bool isDue(const vevent *event) { return vtimeCompare(event->time, dueLimit()) <= 0; }

// Sleeps until `due` may be reached. The wait is rounded up to the next
// whole millisecond past the stamp: the clock counts milliseconds, a timer
// event moves only once the time is strictly past its stamp, and a stamp
// carries sub-millisecond sequence numbers, so a rounded-down wait would
// return at once and the loop would spin until the clock ticks (for ever
// under a stopped clock).
void waitUntil(vtime due) {
  int64_t remaining = toNs(due) - toNs(currentTime);
  if (remaining < 0) return;
  int64_t wait = (remaining / kMillion + 1) * kMillion;
  veventTimedWait((long)(wait / kBillion), (long)(wait % kBillion));
  clockStale = true;
}

// How long a due deferred event may be passed over by events that come
// before it in the main queue's order: past this it runs next, whatever
// its priority, so a stream of higher-priority work (a server's requests)
// cannot hold deferred work (deferred destructions) back for ever.
constexpr int64_t kDeferredGraceNs = kBillion;

// The queue whose first event the pass dispatches, or null when no event
// is due. Deferred events wait on their level's queue until due; a due one
// runs in the main queue's order (priority, then stamp), or first of all
// once it has been due for kDeferredGraceNs.
bool isOverdue(const vevent *event) { return toNs(currentTime) - toNs(event->time) >= kDeferredGraceNs; }

vheap *nextQueue(int level) {
  vevent *top = first(mainQueue);
  if (top && !isDue(top)) top = nullptr;
  // The stop a signal asked for comes before anything: under load the
  // deferred work that is overdue never runs out.
  if (top == signalEvent) return mainQueue;
  vheap *deferred = deferredQueue(level);
  vevent *held = deferred ? first(deferred) : nullptr;
  if (held && isDue(held)) {
    if (!top || isOverdue(held) || mainOrder(top, held)) return deferred;
  }
  return top ? mainQueue : nullptr;
}

// One pass; answers false when the loop ends.
bool pass(veventLoop *loop, int level) {
  if (loop->stops != 0 && (levels > 1 || vheapCount(mainQueue) == 0)) {
    vheap *deferred = deferredQueue(level);
    if (!deferred || vheapCount(deferred) == 0) return false;
  }
  refreshClock();
  moveSignalled();
  // A loop asked to stop takes its level's deferred events at once, due
  // now: it ends only once they have run.
  if (loop->stops != 0) moveDeferred(level);
  moveDueTimers();

  // Messages wait while a due event above priority 127 is next. One that
  // is not due yet (a deferred event) holds nothing back: the loop is about
  // to sleep, and a message left unread would end every sleep at once.
  // They wait too while an overdue deferred event is next: a batch of
  // messages (a server's requests) may each leave deferred work behind
  // (destructions), and one deferred event taken per batch would let that
  // work pile up without end.
  vheap *from = nextQueue(level);
  vevent *top = from ? first(from) : nullptr;
  pumpCut = false;
  // A loop asked to stop takes no new messages: it ends once what is
  // queued is done, and under steady traffic every batch it took would
  // queue more (the outermost loop ends only with its queue empty).
  // Messages stay for the next loop that runs. Deferred work already
  // overdue runs before another batch is taken.
  bool overdue = top && from != mainQueue && isOverdue(top);
  if (loop->stops == 0 && (!top || top->priority <= veventPRIORITY_DEFAULT) && !overdue) veventMessagePump();
  // The pump took its time, and a held clock may have moved in it (a
  // script's advance is served there): what came due meanwhile (a timer,
  // the stop a signal asked for) is chosen from with what was queued, so
  // it waits behind one batch at most, and a timed sleep counts from the
  // time now, not from before the pump (it would oversleep by as much).
  refreshClock();
  moveSignalled();
  moveDueTimers();

  from = nextQueue(level);
  if (from) {
    top = first(from);
    if (top->priority < veventPRIORITY_UPDATE) {
      veventTimedWait(0, 0);
      clockStale = true;
    }
    Dispatching dispatched(dequeue(from), false);
    vevent *event = dispatched.event();
    vevent *successor = first(mainQueue);
    if (event->type == veventDRAG && successor && successor->type == veventDRAG) {
      event->type = veventDRAG_STEP;
    } else if (event->type == veventMOTION && successor && successor->type == veventMOTION) {
      return true;  // only the last of a run of motion events is delivered
    }
    veventDispatcher(event, currentTable);
    return true;
  }

  if (loop->stops != 0 && vheapCount(mainQueue) == 0) return true;
  // A signal that came after this pass looked for one had its wake-up
  // message taken by the pump above: a sleep now would wait for a message
  // that never comes. The next pass takes the signal instead. One that
  // comes after this test posts a message the sleep has not yet seen.
  if (signalPending.load()) return true;
  // Messages the pump left for the next batch are there already.
  if (pumpCut) return true;
  vevent *timed = first(timerQueue);
  top = first(mainQueue);
  if (top && (!timed || vtimeCompare(top->time, timed->time) <= 0)) timed = top;
  vheap *deferred = deferredQueue(level);
  vevent *held = deferred ? first(deferred) : nullptr;
  if (held && (!timed || vtimeCompare(held->time, timed->time) <= 0)) timed = held;
  if (!timed) {
    veventWait();
    clockStale = true;
  } else {
    waitUntil(timed->time);
  }
  return true;
}

// What a typed constructor adds to a freshly initialised record.
void setType(vevent *event, int type) {
  event->type = type;
  std::memset(&event->u, 0, sizeof event->u);
  if (type == veventUPDATE) event->priority = veventPRIORITY_UPDATE;
}

vevent *createTyped(int type) {
  vevent *event = veventAlloc();
  setType(event, type);
  return event;
}

void initTyped(vevent *event, int type) {
  veventInit(event);
  setType(event, type);
}

// ---- veventProcessPending (1, priority): the run's state lives in the
// caller's frame; the marker event reaches it through its client data, which
// the run clears on its way out should the marker still be queued then.
struct PendingRun {
  veventLoop *loop;
  veventMessagePumpFunc savedPump;
  bool restored;
};

void restorePump(PendingRun *run) {
  if (run->restored) return;
  veventMessagePump = run->savedPump;
  run->restored = true;
}

void pumpNothing(void) {}

int markerCallback(vevent *event) {
  PendingRun *run = reinterpret_cast<PendingRun *>(event->data);
  if (!run) return 1;
  restorePump(run);
  veventStopLoop(run->loop);
  return 1;
}

}  // namespace

// ---- start-up

void veventStartup(void) {
  if (started) return;
  started = true;
  veventInitHandlerTable(&defaultTable);
  currentTable = &defaultTable;
  currentTime = vtimeNow();
  currentTimeNs.store(toNs(currentTime), std::memory_order_relaxed);
  sequence = -1;
  mainQueue = makeQueue(mainOrder);
  timerQueue = makeQueue(timerOrder);
  veventDispatcher = veventDispatch;
  mainLoop.stops = 0;
  eventPool = vpoolCreate(sizeof(vevent));
  loopPool = vpoolCreate(sizeof(veventLoop));
  deferredCapacity = 4;
  deferredQueues = static_cast<vheap **>(vmemAllocZeroed(sizeof(vheap *) * 4));
  vsysStartup();
  veventMessagePump = veventPumpMessages;
  veventTimedWait = veventWaitTimed;
  veventWait = WaitMessage;
  veventWakeHook = veventWake;
  vevent *event = veventAlloc();
  event->callback = signalCallback;
  // Above every other priority: a stream of higher-priority work (a
  // channel driver's notifications under traffic) never holds it back.
  event->priority = INT32_MAX;
  event->references = 1;
  signalEvent = event;
  installSignals();
  // The platform's own waits (DDE's synchronous calls) end for the stop
  // too, as the loop's and the channel drivers' waits do.
  platformSetStopQuery(veventIsStopSignalled);
}

// ---- records

vevent *veventAlloc(void) {
  veventStartup();
  vevent *event = static_cast<vevent *>(vpoolAlloc(eventPool));
  veventInit(event);
  return event;
}

void veventInit(vevent *event) {
  veventStartup();
  std::memset(event, 0, sizeof *event);
  event->time = currentTime;
  event->priority = veventPRIORITY_DEFAULT;
  link(event);
}

vevent *veventCopy(vevent *event) {
  veventStartup();
  vevent *copy = static_cast<vevent *>(vpoolAlloc(eventPool));
  std::memcpy(copy, event, sizeof *copy);
  copy->signalMark = 0;
  copy->flags &= (uint8_t) ~(veventFLAG_QUEUED | veventFLAG_LISTED);
  copy->references = 0;
  link(copy);
  return copy;
}

void veventDestroy(vevent *event) {
  if (event->flags & veventFLAG_QUEUED)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "a queued event cannot be destroyed", vexSetProcedureName,
                 "veventDestroy", vexEND);
  // The signal event lives as long as the process; a record no longer on
  // the list of events (one initialised in place) was destroyed already.
  if (event == signalEvent || !(event->flags & veventFLAG_LISTED)) return;
  // An event being dispatched goes when its dispatch ends.
  if (InHand *hand = holding(event, inHand)) {
    hand->destroyed = true;
    return;
  }
  unlink(event);
  if (eventPool && vpoolContains(eventPool, event)) vpoolFree(eventPool, event);
}

void veventReference(vevent *event) { event->references++; }

void veventRelease(vevent *event) {
  if (event->references > 0) event->references--;
}

int veventGetReferenceCount(const vevent *event) { return event->references; }

vevent *veventCreate(void) { return createTyped(veventPLAIN); }
void veventInitPlain(vevent *event) { initTyped(event, veventPLAIN); }
vevent *veventCreateButtonDown(void) { return createTyped(veventBUTTON_DOWN); }
void veventInitButtonDown(vevent *event) { initTyped(event, veventBUTTON_DOWN); }
vevent *veventCreateButtonUp(void) { return createTyped(veventBUTTON_UP); }
void veventInitButtonUp(vevent *event) { initTyped(event, veventBUTTON_UP); }
vevent *veventCreateDragStep(void) { return createTyped(veventDRAG_STEP); }
void veventInitDragStep(vevent *event) { initTyped(event, veventDRAG_STEP); }
vevent *veventCreateDrag(void) { return createTyped(veventDRAG); }
void veventInitDrag(vevent *event) { initTyped(event, veventDRAG); }
vevent *veventCreateGeometry(void) { return createTyped(veventGEOMETRY); }
void veventInitGeometry(vevent *event) { initTyped(event, veventGEOMETRY); }
vevent *veventCreateFocusIn(void) { return createTyped(veventFOCUS_IN); }
void veventInitFocusIn(vevent *event) { initTyped(event, veventFOCUS_IN); }
vevent *veventCreateFocusOut(void) { return createTyped(veventFOCUS_OUT); }
void veventInitFocusOut(vevent *event) { initTyped(event, veventFOCUS_OUT); }
vevent *veventCreateKeyDown(void) { return createTyped(veventKEY_DOWN); }
void veventInitKeyDown(vevent *event) { initTyped(event, veventKEY_DOWN); }
vevent *veventCreateKeyUp(void) { return createTyped(veventKEY_UP); }
void veventInitKeyUp(vevent *event) { initTyped(event, veventKEY_UP); }
vevent *veventCreateEnter(void) { return createTyped(veventENTER); }
void veventInitEnter(vevent *event) { initTyped(event, veventENTER); }
vevent *veventCreateLeave(void) { return createTyped(veventLEAVE); }
void veventInitLeave(vevent *event) { initTyped(event, veventLEAVE); }
vevent *veventCreateWindowState(void) { return createTyped(veventWINDOW_STATE); }
void veventInitWindowState(vevent *event) { initTyped(event, veventWINDOW_STATE); }
vevent *veventCreateUpdate(void) { return createTyped(veventUPDATE); }
void veventInitUpdate(vevent *event) { initTyped(event, veventUPDATE); }
vevent *veventCreateMotion(void) { return createTyped(veventMOTION); }
void veventInitMotion(vevent *event) { initTyped(event, veventMOTION); }

// ---- posting

namespace {

void refreshForPost() {
  if (clockStale || timeMode == 1) refreshClock();
}

void requireUnqueued(vevent *event, const char *procedure) {
  if (event->flags & veventFLAG_QUEUED)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "the event is already queued", vexSetProcedureName, procedure,
                 vexEND);
}

}  // namespace

void veventPost(vevent *event) {
  veventStartup();
  requireUnqueued(event, "veventPost");
  refreshForPost();
  event->time = stamp(currentTime, 0, 0);
  enqueue(mainQueue, event);
}

void veventPostDelayed(vevent *event, long seconds, long nanoseconds) {
  veventStartup();
  requireUnqueued(event, "veventPostDelayed");
  refreshForPost();
  event->time = stamp(currentTime, seconds, nanoseconds);
  enqueue(timerQueue, event);
}

void veventPostDeferred(vevent *event) {
  veventStartup();
  requireUnqueued(event, "veventPostDeferred");
  int level = currentLevel();
  growDeferred(level);
  if (!deferredQueues[level]) deferredQueues[level] = makeQueue(timerOrder);
  event->time = stamp(currentTime, 1, 0);
  enqueue(deferredQueues[level], event);
}

void veventRepost(vevent *event) {
  veventStartup();
  requireUnqueued(event, "veventRepost");
  event->time = stamp(event->time, 0, 0);
  enqueue(timerQueue, event);
}

void veventPostSignal(vevent *event) {
  // Runs inside signal handlers: no allocation, no counter, one clock read
  // from the copy the loop keeps. An event already marked or queued is left
  // alone (its stamp must not change while it sits in a queue).
  if (__atomic_load_n(&event->signalMark, __ATOMIC_RELAXED) || (event->flags & veventFLAG_QUEUED)) return;
  int64_t now = currentTimeNs.load(std::memory_order_relaxed);
  event->time.seconds = (int32_t)(now / kBillion);
  event->time.nanoseconds = (uint32_t)(now % kBillion);
  __atomic_store_n(&event->signalMark, 1, __ATOMIC_RELAXED);
  if (signalPending.exchange(1)) return;
  if (veventWakeHook) veventWakeHook();
}

namespace {

// The queue without the matching events (their number answered): popped
// whole and pushed back, the same comparisons giving the same order. The
// heap's storage is read first, so a queue holding no match (the common
// case: every instance destroyed asks) is left as it is without a rebuild.
// `match` is asked more than once per event: it must have no side effects.
template <class Match>
int withdrawMatching(vheap *queue, const Match &match) {
  if (!queue) return 0;
  int count = vheapCount(queue);
  bool any = false;
  for (int i = 1; i <= count && !any; ++i) any = match(static_cast<const vevent *>(queue->items[i]));
  if (!any) return 0;
  vevent **kept = static_cast<vevent **>(vmemAlloc(sizeof(vevent *) * (size_t)(count > 0 ? count : 1)));
  int keep = 0;
  int withdrawn = 0;
  while (vheapCount(queue) > 0) {
    vevent *event = static_cast<vevent *>(vheapPop(queue));
    if (match(event)) {
      event->flags &= (uint8_t)~veventFLAG_QUEUED;
      veventDestroy(event);
      ++withdrawn;
    } else {
      kept[keep++] = event;
    }
  }
  for (int i = 0; i < keep; ++i) vheapPush(queue, kept[i]);
  vmemFree(kept);
  return withdrawn;
}

// Every queue: main, timers and each level's deferred queue.
template <class Match>
int withdrawEverywhere(const Match &match) {
  int withdrawn = withdrawMatching(mainQueue, match) + withdrawMatching(timerQueue, match);
  for (int level = 0; level < deferredCapacity; ++level) withdrawn += withdrawMatching(deferredQueues[level], match);
  return withdrawn;
}

}  // namespace

int _veventCountQueued(void) {
  int count = 0;
  for (vheap *queue : {mainQueue, timerQueue})
    if (queue) count += vheapCount(queue);
  for (int level = 0; level < deferredCapacity; ++level)
    if (deferredQueues[level]) count += vheapCount(deferredQueues[level]);
  return count;
}

void veventWithdrawWindow(const struct vwindow *window) {
  if (!window || !mainQueue) return;
  withdrawEverywhere([window](const vevent *event) { return event->window == window; });
}

void veventWithdrawData(const void *object) {
  if (!object || !mainQueue) return;
  vword data = reinterpret_cast<vword>(object);
  withdrawEverywhere([data](const vevent *event) { return event->data == data; });
}

int veventWithdrawCallback(veventFunc callback, const void *object) {
  if (!object || !mainQueue) return 0;
  vword data = reinterpret_cast<vword>(object);
  return withdrawEverywhere(
      [callback, data](const vevent *event) { return event->callback == callback && event->data == data; });
}

int veventDispatchNow(vevent *event) {
  veventStartup();
  Dispatching dispatched(event, true);
  return veventDispatcher(event, currentTable);
}

// ---- loops

veventLoop *veventCreateLoop(void) {
  veventStartup();
  veventLoop *loop = static_cast<veventLoop *>(vpoolAlloc(loopPool));
  veventInitLoop(loop);
  return loop;
}

void veventDestroyLoop(veventLoop *loop) {
  if (loop && loop != &mainLoop && loopPool && vpoolContains(loopPool, loop)) vpoolFree(loopPool, loop);
}

void veventInitLoop(veventLoop *loop) { loop->stops = 0; }

void veventRunLoop(veventLoop *loop) {
  veventStartup();
  vexException *atEntry = vexGetCurrentException();
  vexHandler frame;
  _vexPushHandlerForLoop(&frame, "undefined_tag", "vevent", __LINE__);
  int level = levels++;
  try {
    try {
      growDeferred(level);
      if (loop->stops != 0) veventMessagePump();
      while (pass(loop, level)) {
      }
    } catch (const vexJump &) {
      throw;
    } catch (...) {
      _vexAbandonFrame(&frame);
      leaveLevel(loop);
      throw;
    }
    _vexPopHandler(&frame, "undefined_tag", "vevent", __LINE__);
  } catch (const vexJump &jump) {
    // The level is left before the jump is looked at: one aimed at an older
    // frame (raised by clean-up code during the unwinding) passes on from
    // _vexReceive.
    leaveLevel(loop);
    _vexReceive(&frame, jump);
    vexRERAISE();
  }
  leaveLevel(loop);
  vexException *now = vexGetCurrentException();
  if (now && now != atEntry) vexRERAISE();
}

void veventStopLoop(veventLoop *loop) {
  veventStartup();  // start-up clears the main loop's record: stop after it
  loop->stops++;
  globalStops++;
}

void veventRunMain(void) { veventRunLoop(&mainLoop); }

void veventStopMain(void) { veventStopLoop(&mainLoop); }

int veventIsQuitPending(void) { return globalStops >= levels ? 1 : 0; }

int veventIsStopSignalled(void) {
  if (!signalEvent) return 0;
  return __atomic_load_n(&signalEvent->signalMark, __ATOMIC_RELAXED) || (signalEvent->flags & veventFLAG_QUEUED) ? 1 : 0;
}

int veventGetLevelCount(void) { return levels; }

veventLoop *veventGetMainLoop(void) { return &mainLoop; }

void veventFlush(void) {
  if (!started) return;
  veventStopMain();
  vevent *marker = veventCreate();
  marker->callback = [](vevent *) { return 1; };
  veventPost(marker);
  veventRunMain();
}

void veventProcessPending(int flag, int priority) {
  veventStartup();
  PendingRun run = {veventCreateLoop(), nullptr, true};
  vevent *marker = nullptr;
  struct Cleanup {
    PendingRun *run;
    vevent **marker;
    ~Cleanup() {
      restorePump(run);
      if (vevent *event = *marker) {
        event->data = 0;
        veventRelease(event);
        if (disposable(event)) veventDestroy(event);
      }
      veventDestroyLoop(run->loop);
    }
  } cleanup{&run, &marker};
  if (flag == 0) {
    veventStopLoop(run.loop);
  } else {
    run.savedPump = veventMessagePump;
    run.restored = false;
    veventMessagePump = pumpNothing;
    marker = veventCreate();
    marker->priority = priority;
    marker->callback = markerCallback;
    marker->data = reinterpret_cast<vword>(&run);
    veventReference(marker);
    veventPost(marker);
  }
  veventRunLoop(run.loop);
}

LRESULT CALLBACK veventModalDialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_CREATE:
    case WM_INITDIALOG:
      SetTimer(window, kModalTimerId, kModalTimerMs, nullptr);
      return 1;
    case WM_DESTROY:
      KillTimer(window, kModalTimerId);
      return 1;
    case WM_TIMER:
      if (wParam != kModalTimerId) return 0;
      veventProcessPending(1, 0);
      return 1;
    default:
      return 0;
  }
}

namespace {

// The modal loop's wake-up for a timed event: once.
void CALLBACK idleTimerFired(HWND window, UINT, UINT_PTR id, DWORD) { KillTimer(window, id); }

}  // namespace

int veventServeModalIdle(void) {
  veventStartup();
  veventProcessPending(1, 0);
  refreshClock();
  vevent *timed = first(timerQueue);
  vevent *queued = first(mainQueue);
  if (queued && (!timed || vtimeCompare(queued->time, timed->time) < 0)) timed = queued;
  vheap *deferred = deferredQueue(currentLevel());
  vevent *held = deferred ? first(deferred) : nullptr;
  if (held && (!timed || vtimeCompare(held->time, timed->time) < 0)) timed = held;
  HWND task = vsysGetTaskWindow();
  if (timed) {
    // Rounded up past the stamp, as the loop's own timed waits are.
    int64_t remaining = toNs(timed->time) - toNs(currentTime);
    int64_t ms = remaining < 0 ? 1 : remaining / kMillion + 1;
    SetTimer(task, kIdleTimerId, ms > INT_MAX ? (UINT)INT_MAX : (UINT)ms, idleTimerFired);
  } else {
    KillTimer(task, kIdleTimerId);
  }
  // A stop of every running level (a signal's, the main loop's alone when
  // it is the only one); none runs: nothing to end for.
  return (levels > 0 && globalStops >= levels) || veventIsStopSignalled() ? 1 : 0;
}

void veventRunForSessionEnd(void) { veventRunMain(); }

// The answer is a flag of its own: mode 0 (a close of the task window)
// raises it too.
void veventBeginSessionEnd(int value) {
  veventSessionEnding = value;
  sessionEndRaised = true;
}

void veventEndSessionEnd(void) {
  veventSessionEnding = 0;
  sessionEndRaised = false;
}

int veventIsSessionEndRaised(void) { return sessionEndRaised ? 1 : 0; }

void veventSetTimeMode(int mode) { timeMode = mode; }

// ---- handlers

int veventDefaultHandler(vevent *) { return 1; }

veventHandlerTable *veventSetHandlerTable(veventHandlerTable *table) {
  veventStartup();
  veventHandlerTable *previous = currentTable;
  currentTable = table;
  return previous;
}

veventHandlerTable *veventGetHandlerTable(void) {
  veventStartup();
  return currentTable;
}

void veventInitHandlerTable(veventHandlerTable *table) {
  for (veventFunc &handler : table->handlers) handler = veventDefaultHandler;
  table->flags = veventTABLE_NOT_HEAP;
}

veventHandlerTable *veventCreateHandlerTable(void) {
  veventHandlerTable *table = static_cast<veventHandlerTable *>(vmemAlloc(sizeof(veventHandlerTable)));
  veventInitHandlerTable(table);
  table->flags = 0;
  return table;
}

void veventCopyHandlerTable(const veventHandlerTable *source, veventHandlerTable *destination) {
  std::memcpy(destination->handlers, source->handlers, sizeof destination->handlers);
}

void veventDestroyHandlerTable(veventHandlerTable *table) {
  if (!table || (table->flags & veventTABLE_NOT_HEAP)) return;
  if (table == currentTable) currentTable = &defaultTable;
  vmemFree(table);
}

int veventDispatch(vevent *event, veventHandlerTable *table) {
  int result = 0;
  if (event->callback) {
    result = event->callback(event);
    if (result) return result;
  }
  if (table && event->type >= 0 && event->type < veventTYPE_COUNT && table->handlers[event->type])
    return table->handlers[event->type](event);
  return result;
}

// ---- Windows messages

// At most one batch: under steady traffic the queue is never found empty,
// and a pump that ran until it was would hold back every timer, event and
// stop request for as long as the traffic lasts.
void veventPumpMessages(void) {
  MSG message;
  for (int taken = 0; PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); ++taken) {
    // A signal's stop is taken at once, not after the batch's requests.
    if (taken == veventPUMP_BATCH || signalPending.load()) {
      pumpCut = true;
      return;
    }
    GetMessageA(&message, nullptr, 0, 0);
    veventMessageDispatcher(&message);
  }
}

void veventDispatchMessage(MSG *message) {
  if (veventAccelTable && veventAccelWindow &&
      TranslateAcceleratorA(veventAccelWindow, veventAccelTable, message))
    return;
  // The toolkit's MDI frames: a class with 8 bytes of window extra data,
  // whose first word holds the frame's MDI client window.
  if (message->hwnd && GetClassLongA(message->hwnd, GCL_CBWNDEXTRA) == kMdiFrameExtraBytes) {
    HWND client = reinterpret_cast<HWND>(GetWindowLongA(message->hwnd, 0));
    if (TranslateMDISysAccel(client, message)) return;
  }
  TranslateMessage(message);
  DispatchMessageA(message);
}

void veventWaitTimed(long seconds, long nanoseconds) {
  long ms = seconds * 1000 + nanoseconds / 1000000;
  if (ms < 1) return;
  // A window timer holds at most INT_MAX ms: a longer wait ends early and
  // the loop waits again, where a wrapped interval would end far too soon.
  if (ms > INT_MAX) ms = INT_MAX;
  HWND window = vsysGetTaskWindow();
  UINT_PTR id = SetTimer(window, kWaitTimerId, (UINT)ms, nullptr);
  if (!id)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "cannot set the loop's wait timer", vexSetProcedureName,
                 "veventWaitTimed", vexEND);
  // Without the task window (after the system layer's shut-down) the timer
  // is a thread timer with an id of its own: kill the one that was set.
  struct Kill {
    HWND window;
    UINT_PTR id;
    ~Kill() { KillTimer(window, id); }
  } kill{window, id};
  WaitMessage();
}

void veventWake(void) { PostMessageA(vsysGetTaskWindow(), WM_NULL, 0, 0); }
