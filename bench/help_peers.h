// What the help benchmarks share: the run's one home folder (the client
// finds its home once per process, so every help benchmark must meet the
// server it talks to there), waiting for a process to end, and the Switch
// Keyword round trip through the help-window bridge beside the same
// statement sent on the session directly, with their percentiles.
#pragma once

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_peers.h"
#include "runtime/vevent.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"
#include "window/app/vhelp.h"

namespace helpbench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double usBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

inline double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

// The benchmark's home folder, set before anything looks for the home
// folder; empty when something found another one first. "vmarlok" on the
// PATH is the help stub (a client with no server starts it).
inline const std::string &scratchHome() {
  static std::string *home = [] {
    static char dir[] = "/tmp/nembra-help-bench-XXXXXX";
    auto *made = new std::string(mkdtemp(dir) ? dir : "");
    setenv("HOME", made->c_str(), 1);
    setenv("PATH", (std::string(HELP_STUB_DIRECTORY) + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("VMARLOK_STUB_OWNER", std::to_string(getpid()).c_str(), 1);
    isolateDde();
    vfsPathGuard found(vfsGetHomeDirectory());
    vstrGuard text(vfsPathToHostString(found.get()));
    if (std::string(text.get()) != *made) made->clear();
    return made;
  }();
  return *home;
}

// Waits, at most `ms`, for the process to end (it is not reaped); false
// when it still runs.
inline bool awaitExit(pid_t pid, int ms = 20000) {
  int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return true;
  pollfd ended = {handle, POLLIN, 0};
  bool gone = poll(&ended, 1, ms) == 1;
  close(handle);
  return gone;
}

// ---- a Switch Keyword's round trip ------------------------------------------------------------

struct Trip {
  bool done = false;
  bool failed = false;
  uint16_t expected = 0;  // the result bits a direct request must be answered with
};
inline Trip trip;

inline void stopWhenDone(bool done, bool failed) {
  if (!done && !failed) return;
  trip.done = true;
  trip.failed = failed;
  veventStopMain();
}

// The bridge's proxy hears 1 (shown) when the server shows a window for
// it, then 4 (done); a topic shown again hears 4 alone.
inline void hearCode(vhelpRoot *, vhelpNotifyCode code) { stopWhenDone(code == vhelpNOTIFY_KEYWORD, code < 0); }

inline void hearResult(vsessionStatement *statement, vsessionStatementStatus *status) {
  uint16_t flags = 0;
  if (*status == vsessionSTATUS_RESULT) vsessionStatementGetResults(statement, &flags);
  stopWhenDone(true, flags != trip.expected);
}

// Asks for the keyword through the bridge's proxy and runs the loop until
// it is done; false when it failed.
inline bool viaBridge(vhelpRoot *window, const vstr *keyword, const vrect *rect) {
  trip = Trip{};
  vhelpSwitchKeyword(window, keyword, rect);
  while (!trip.done) veventRunMain();
  return !trip.failed;
}

// Sends the same request as a statement of its own on the session for
// the window `id`; false unless it is answered with `expected`.
inline bool direct(vsession *session, int32_t id, const vstr *keyword, const vrect *rect, uint16_t expected) {
  trip = Trip{};
  trip.expected = expected;
  vsessionStatement *statement = vsessionStatementCreate();
  statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  statement->callback = hearResult;
  vsessionStatementSetSession(statement, session);
  vsessionStatementSetSignature(statement, vhelpprocessGetSwitchKeywordSignature());
  vsessionStatementSetArguments(statement, id, keyword, rect);
  vsessionStatementSend(statement);
  while (!trip.done) veventRunMain();
  return !trip.failed;
}

// The bridge's round trips and the session's, alternating, one of each an
// iteration (the iteration's time is both); their percentiles as
// counters. The bridge's p50 in µs, or -1 when a request failed.
inline double measureRoundTrips(benchmark::State &state, vhelpRoot *window, vsession *session, const vstr *keyword,
                                const vrect *rect, uint16_t expected) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  std::vector<double> bridge, plain;
  bool failed = false;
  for (auto _ : state) {
    Clock::time_point begin = Clock::now();
    failed |= !viaBridge(window, keyword, rect);
    Clock::time_point middle = Clock::now();
    failed |= !direct(session, id, keyword, rect, expected);
    Clock::time_point end = Clock::now();
    bridge.push_back(usBetween(begin, middle));
    plain.push_back(usBetween(middle, end));
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  if (failed) {
    state.SkipWithError("a request failed");
    return -1;
  }
  state.counters["bridge_p50_us"] = percentile(bridge, 0.5);
  state.counters["bridge_p99_us"] = percentile(bridge, 0.99);
  state.counters["session_p50_us"] = percentile(plain, 0.5);
  state.counters["session_p99_us"] = percentile(plain, 0.99);
  state.counters["p50_ratio"] = percentile(bridge, 0.5) / std::max(percentile(plain, 0.5), 1e-9);
  state.counters["p99_ratio"] = percentile(bridge, 0.99) / std::max(percentile(plain, 0.99), 1e-9);
  return percentile(bridge, 0.5);
}

// The stub's bridge p50 (µs) of this run, by transport (0 dde, 1 tcp),
// which the real server's round trips are set beside; 0 until the stub's
// benchmark ran.
inline double stubBridgeP50[2] = {0, 0};

}  // namespace helpbench
