// The thread's message queue, the wake-up from signal handlers, and the
// descriptors watched by WaitMessage.
//
// Posted messages wait in order of posting. Each carries a sequence number,
// and every look at the queue (PeekMessageA, GetMessageA) records the latest
// one: WaitMessage returns only for messages posted after that, for a timer
// that has come due, or for a watched descriptor that is ready.
//
// PostMessageA with WM_NULL is the one call that may come from a signal
// handler. It allocates nothing and takes no lock: it notes the window in a
// fixed table of lock-free slots and writes one byte to a non-blocking
// self-pipe, which wakes a WaitMessage sleeping in poll(). The next look at
// the queue turns the noted windows into queued WM_NULL messages. A WM_NULL
// is a wake-up and carries no parameters; several posted to one window
// before the queue is looked at arrive as one.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/platform_int.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

using platform::handleId;
using platform::handleOf;

// ---- state shared with signal handlers: atomics in static storage only.

static_assert(std::atomic<uintptr_t>::is_always_lock_free, "signal-safe posting needs lock-free words");
static_assert(std::atomic<int>::is_always_lock_free, "signal-safe posting needs lock-free words");

// Ids of the live windows, readable from a signal handler. Should there be
// more live windows than slots, unknown handles are accepted there and
// checked when the message is queued.
constexpr int kLiveSlots = 1024;
std::atomic<uintptr_t> liveWindows[kLiveSlots];
std::atomic<bool> liveOverflow;

// Windows with a WM_NULL posted from a signal handler, not yet queued.
constexpr int kWakeSlots = 16;
std::atomic<uintptr_t> wakeWindows[kWakeSlots];
std::atomic<bool> wakeThread;  // a WM_NULL thread message (or slots overflowed)
volatile sig_atomic_t wakePending = 0;
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

// The stop query of the platform's own waits (platformSetStopQuery).
int (*stopQuery)(void) = nullptr;

bool liveContains(uintptr_t id) {
  for (auto &slot : liveWindows)
    if (slot.load(std::memory_order_relaxed) == id) return true;
  return false;
}

// ---- the queue proper: main-line code only.

struct Posted {
  MSG message;
  uint64_t sequence;
};

struct Watch {
  int descriptor;
  short events;
  PlatformDescriptorCallback callback;
  void *data;
  uint64_t generation;
};

// What one poll of the watched descriptors works in: kept between polls so
// that a poll allocates nothing once warm; one per nesting level, since a
// callback may look at the queue again.
struct PollScratch {
  std::vector<pollfd> fds;
  std::vector<Watch> watched;
};

struct QueueState {
  std::deque<Posted> posted;
  uint64_t sequence = 0;    // of the latest post
  uint64_t lastLooked = 0;  // the sequence at the last look at the queue
  bool quit = false;
  int quitCode = 0;
  uint64_t quitSequence = 0;
  std::vector<Watch> watches;                 // in no particular order
  std::unordered_map<int, size_t> watchIndex;  // descriptor -> its place in watches
  uint64_t watchGeneration = 0;
  std::vector<std::unique_ptr<PollScratch>> scratch;
  size_t pollDepth = 0;
  void (*idleHook)(void *) = nullptr;
  void *idleData = nullptr;
};

QueueState &queue() {
  static QueueState *state = new QueueState;
  return *state;
}

void enqueue(uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam) {
  QueueState &q = queue();
  MSG msg = {};
  msg.hwnd = handleOf(window);
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  msg.pt = platform::cursorPosition();
  q.posted.push_back(Posted{msg, ++q.sequence});
}

void drainPipe() {
  int fd = wakeRead.load();
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Turns what signal handlers noted into queued WM_NULL messages.
void drainWake() {
  if (!wakePending) return;
  wakePending = 0;
  drainPipe();
  if (wakeThread.exchange(false)) enqueue(0, WM_NULL, 0, 0);
  for (auto &slot : wakeWindows) {
    uintptr_t id = slot.exchange(0);
    if (id && platform::windowAlive(id)) enqueue(id, WM_NULL, 0, 0);
  }
}

// Signal-safe: atomics, write() and nothing else.
BOOL postWake(uintptr_t id) {
  if (id) {
    if (!liveContains(id) && !liveOverflow.load()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    bool noted = false;
    for (auto &slot : wakeWindows) {
      uintptr_t current = slot.load();
      if (current == id) {
        noted = true;
        break;
      }
      if (current == 0 && (slot.compare_exchange_strong(current, id) || current == id)) {
        noted = true;
        break;
      }
    }
    // Too many windows at once: a thread WM_NULL still wakes the loop.
    if (!noted) wakeThread.store(true);
  } else {
    wakeThread.store(true);
  }
  wakePending = 1;
  int fd = wakeWrite.load();
  if (fd >= 0) {
    int savedErrno = errno;
    char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);  // a full pipe is awake already
    (void)ignored;
    errno = savedErrno;
  }
  return TRUE;
}

// The watch of the descriptor, or null.
const Watch *findWatch(int descriptor) {
  QueueState &q = queue();
  auto found = q.watchIndex.find(descriptor);
  return found == q.watchIndex.end() ? nullptr : &q.watches[found->second];
}

// Runs the callbacks of the watched descriptors that poll() finds ready
// within `timeout` milliseconds (-1: no limit). Answers whether a callback
// ran. The self-pipe is polled too, so a signal ends the wait.
bool pollDescriptors(int timeout) {
  QueueState &q = queue();
  if (q.scratch.size() <= q.pollDepth) q.scratch.push_back(std::make_unique<PollScratch>());
  PollScratch &scratch = *q.scratch[q.pollDepth];
  struct Depth {
    size_t &depth;
    explicit Depth(size_t &d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(q.pollDepth);
  std::vector<pollfd> &fds = scratch.fds;
  std::vector<Watch> &watched = scratch.watched;  // callbacks may change the list
  watched.assign(q.watches.begin(), q.watches.end());
  fds.clear();
  int pipe = wakeRead.load();
  if (pipe >= 0) fds.push_back(pollfd{pipe, POLLIN, 0});
  for (const Watch &watch : watched) fds.push_back(pollfd{watch.descriptor, watch.events, 0});
  if (fds.empty()) return false;
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready <= 0) return false;  // timeout, or EINTR: the caller looks again
  size_t first = pipe >= 0 ? 1 : 0;
  if (pipe >= 0 && (fds[0].revents & POLLIN)) drainPipe();
  bool ran = false;
  for (size_t i = 0; i < watched.size(); ++i) {
    short revents = fds[first + i].revents;
    if (!revents) continue;
    const Watch &watch = watched[i];
    auto stillWatched = [&]() {
      const Watch *current = findWatch(watch.descriptor);
      return current && current->generation == watch.generation;
    };
    if (!stillWatched()) continue;
    ran = true;
    watch.callback(watch.descriptor, revents, watch.data);
    // A closed descriptor can never become ready again: stop watching it.
    if ((revents & POLLNVAL) && stillWatched()) platformUnwatchDescriptor(watch.descriptor);
  }
  return ran;
}

// A look at the queue: signal posts queued, due timers marked; everything
// there now counts as seen. Ready descriptors are served by the caller
// when the queue has nothing for it (lookAtDescriptors).
void look() {
  if (platform::presentPass) platform::presentPass();
  if (platform::controlPass) platform::controlPass();
  drainWake();
  platform::timersGenerateDue();
  QueueState &q = queue();
  q.lastLooked = q.sequence;
}

// Serves the watched descriptors that are ready now, and looks again.
// False when nothing is watched.
bool lookAtDescriptors() {
  if (queue().watches.empty()) return false;
  pollDescriptors(0);
  look();
  return true;
}

bool somethingNew() {
  QueueState &q = queue();
  if (q.quit && q.quitSequence > q.lastLooked) return true;
  if (!q.posted.empty() && q.posted.back().sequence > q.lastLooked) return true;
  if (platform::windowsSomethingNew(q.lastLooked)) return true;
  return platform::timerDueNotPending();
}

// The nearest time at which a timer or a scripted input event comes due.
bool nextDue(uint64_t *due) {
  bool timed = platform::timerNextDue(due);
  uint64_t input = 0;
  if (platform::inputNextDue(&input) && (!timed || input < *due)) {
    *due = input;
    timed = true;
  }
  return timed;
}

[[noreturn]] void deadlock() {
  static const char text[] =
      "platform: WaitMessage would wait forever: no timer, no scripted input, no watched descriptor and no "
      "posted message can wake it, and the idle hook changed nothing (virtual clock)\n";
  ssize_t ignored = write(2, text, sizeof text - 1);
  (void)ignored;
  crtAbort();
}

// How long a wait under the virtual clock may block for a watched
// descriptor when nothing else can come (a peer process may still write).
constexpr int kVirtualDescriptorWaitMs = 10000;

}  // namespace

namespace platform {

void (*presentPass)() = nullptr;
void (*controlPass)() = nullptr;
bool (*controlWait)() = nullptr;
int (*controlDescriptor)(short *events) = nullptr;
void (*controlReady)(short revents) = nullptr;

bool queueIdle() {
  QueueState &q = queue();
  if (!q.posted.empty() || q.quit) return false;
  if (platform::windowsSomethingNew(0)) return false;  // input or painting waits
  if (platform::timerDueNotPending()) return false;
  for (const Timer &timer : timers())
    if (timer.pending) return false;
  return true;
}

void ensureWakePipe() {
  if (wakeRead.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wakeRead.store(fds[0]);
  wakeWrite.store(fds[1]);
}

void liveWindowAdd(uintptr_t id) {
  for (auto &slot : liveWindows) {
    uintptr_t expected = 0;
    if (slot.compare_exchange_strong(expected, id)) return;
  }
  liveOverflow.store(true);
}

void liveWindowRemove(uintptr_t id) {
  for (auto &slot : liveWindows) {
    uintptr_t expected = id;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void liveWindowReset() {
  for (auto &slot : liveWindows) slot.store(0);
  liveOverflow.store(false);
}

int wakeDescriptor() { return wakeRead.load(); }

void takeWakeups() { drainWake(); }

bool stopAsked() { return stopQuery && stopQuery() != 0; }

uint64_t queueNextSequence() { return ++queue().sequence; }

void queueDropWindow(uintptr_t id) {
  std::deque<Posted> &posted = queue().posted;
  for (auto it = posted.begin(); it != posted.end();)
    it = it->message.hwnd == handleOf(id) ? posted.erase(it) : it + 1;
}

void queueReset() {
  ensureWakePipe();
  wakePending = 0;
  drainPipe();
  wakeThread.store(false);
  for (auto &slot : wakeWindows) slot.store(0);
  QueueState &q = queue();
  q.posted.clear();
  q.quit = false;
  q.quitCode = 0;
  q.lastLooked = q.sequence;
  q.watches.clear();
  q.watchIndex.clear();
  q.idleHook = nullptr;
  q.idleData = nullptr;
}

bool descriptorsWatched() { return !queue().watches.empty(); }

}  // namespace platform

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NULL) return postWake(handleId(window));
  if (platformFaultHit("PostMessageA")) return FALSE;
  platform::ensureWakePipe();
  if (window && !platform::windowAlive(handleId(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  enqueue(handleId(window), message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  QueueState &q = queue();
  q.quit = true;
  q.quitCode = exitCode;
  q.quitSequence = ++q.sequence;
}

namespace {

// The first message for the filter, taken when `removing`; the queue has
// been looked at.
bool takeMessage(MSG *message, uintptr_t filter, UINT filterMin, UINT filterMax, bool removing) {
  auto taken = [&]() {
    if (removing) platform::noteMessageTaken(*message);
    return true;
  };
  QueueState &q = queue();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!platform::messageWindowMatches(handleId(it->message.hwnd), filter) ||
        !platform::messageInRange(it->message.message, filterMin, filterMax))
      continue;
    *message = it->message;
    if (removing) q.posted.erase(it);
    return taken();
  }
  // WM_QUIT comes once the posted messages are taken, whatever the filter.
  if (q.quit) {
    std::memset(message, 0, sizeof *message);
    message->message = WM_QUIT;
    message->wParam = static_cast<WPARAM>(q.quitCode);
    message->time = GetTickCount();
    message->pt = platform::cursorPosition();
    if (removing) q.quit = false;
    return taken();
  }
  if (platform::inputMessage(message, filter, filterMin, filterMax, removing)) return taken();
  if (platform::messageInRange(WM_PAINT, filterMin, filterMax) && platform::paintMessage(message, filter))
    return taken();
  if (platform::messageInRange(WM_TIMER, filterMin, filterMax)) {
    const platform::Timer *found = nullptr;
    for (const platform::Timer &timer : platform::timers())
      if (timer.pending && platform::messageWindowMatches(timer.window, filter) && (!found || timer.order < found->order))
        found = &timer;
    if (found) {
      std::memset(message, 0, sizeof *message);
      message->hwnd = handleOf(found->window);
      message->message = WM_TIMER;
      message->wParam = found->id;
      message->lParam = reinterpret_cast<LPARAM>(found->procedure);
      message->time = GetTickCount();
      message->pt = platform::cursorPosition();
      if (removing) platform::timerConsumed(found->window, found->id);
      return taken();
    }
  }
  return false;
}

}  // namespace

// The watched descriptors are polled only when nothing else is there for
// the filter: a loop taking messages one after the other polls once, when
// it has taken them all.
BOOL PeekMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t filter = handleId(window);
  if (filter && filter != static_cast<uintptr_t>(-1) && !platform::windowAlive(filter)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool removing = (remove & PM_REMOVE) != 0;
  look();
  if (takeMessage(message, filter, filterMin, filterMax, removing)) return TRUE;
  return lookAtDescriptors() && takeMessage(message, filter, filterMin, filterMax, removing) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    if (PeekMessageA(message, window, filterMin, filterMax, PM_REMOVE)) return message->message != WM_QUIT;
    uintptr_t filter = handleId(window);
    if (filter && filter != static_cast<uintptr_t>(-1) && !platform::windowAlive(filter)) return -1;
    WaitMessage();
  }
}

LRESULT DispatchMessageA(const MSG *message) {
  if (!message) return 0;
  uintptr_t window = handleId(message->hwnd);
  if (message->message == WM_TIMER && message->lParam) {
    // Only a procedure that a live timer was set with is called: a WM_TIMER
    // posted by hand with an arbitrary address does not run it.
    TIMERPROC procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    if (platform::timerMatches(window, message->wParam, procedure)) {
      procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
      return 0;
    }
  }
  if (!window) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WaitMessage(void) {
  platform::ensureWakePipe();
  for (;;) {
    if (platform::presentPass) platform::presentPass();
    if (platform::controlPass) platform::controlPass();
    drainWake();
    if (somethingNew()) return TRUE;
    if (platform::controlWait && platform::controlWait()) continue;
    // The held clock moves only when asked to: the wait is for descriptors
    // alone (the control socket among them), however long it takes.
    bool held = platform::clockHeld();
    bool isVirtual = platformTestClockIsVirtual() && !held;
    uint64_t due = 0;
    bool timed = !held && nextDue(&due);
    int timeout = -1;
    if (isVirtual) {
      timeout = 0;
    } else if (timed) {
      uint64_t now = platform::nowMs();
      uint64_t wait = due > now ? due - now : 0;
      timeout = wait > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(wait);
    }
    if (pollDescriptors(timeout)) return TRUE;
    if (!isVirtual) continue;
    drainWake();
    if (somethingNew()) return TRUE;
    // Nothing is there now: the virtual clock jumps to the nearest timer
    // or scripted input.
    if (timed) {
      uint64_t now = platform::nowMs();
      if (due > now) platformTestAdvanceClock(static_cast<DWORD>(due - now));
      return TRUE;
    }
    // Nothing is scheduled: the test's idle hook may script more.
    QueueState &q = queue();
    if (q.idleHook) {
      q.idleHook(q.idleData);
      drainWake();
      if (somethingNew() || nextDue(&due)) continue;
    }
    if (platform::descriptorsWatched()) {
      if (pollDescriptors(kVirtualDescriptorWaitMs)) return TRUE;
      drainWake();
      if (somethingNew()) return TRUE;
    }
    deadlock();
  }
}

void platformSetStopQuery(int (*query)(void)) { stopQuery = query; }

void platformTestSetIdleHook(void (*hook)(void *data), void *data) {
  queue().idleHook = hook;
  queue().idleData = data;
}

void platformWatchDescriptor(int descriptor, short events, PlatformDescriptorCallback callback, void *data) {
  if (descriptor < 0 || !callback) return;
  QueueState &q = queue();
  auto found = q.watchIndex.find(descriptor);
  if (found != q.watchIndex.end()) {
    Watch &existing = q.watches[found->second];
    // The same watch again changes nothing, not even its generation.
    if (existing.events == events && existing.callback == callback && existing.data == data) return;
    existing = Watch{descriptor, events, callback, data, ++q.watchGeneration};
    return;
  }
  q.watchIndex.emplace(descriptor, q.watches.size());
  q.watches.push_back(Watch{descriptor, events, callback, data, ++q.watchGeneration});
}

void platformUnwatchDescriptor(int descriptor) {
  QueueState &q = queue();
  auto found = q.watchIndex.find(descriptor);
  if (found == q.watchIndex.end()) return;
  size_t place = found->second;
  q.watchIndex.erase(found);
  if (place + 1 != q.watches.size()) {
    q.watches[place] = q.watches.back();
    q.watchIndex[q.watches[place].descriptor] = place;
  }
  q.watches.pop_back();
}
