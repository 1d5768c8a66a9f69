// The help protocol: the time from a client's first request, with no
// server running, to its first reply, and where it goes. The client starts
// the help stub (session/tests/help/stub) as "vmarlok", polls for its
// reference file once a second, opens its session, sends "Client Info"
// and asks "Switch Keyword". A thread watching the home folder stamps when the stub
// reached its main (its log appears) and when it published its file, which
// splits the time into: starting the program, the server's start-up until
// it publishes, the client's poll wait (and reading the file), and the
// session's opening with the first round trip. The client's CPU time over
// the whole request shows that it sleeps through the wait.
//
// Beside it, writing and reading the reference file alone.
//
// And a Switch Keyword's round trip through the help-window bridge (the
// request to its last notification, 1 then 4) against a running stub,
// over dde and over tcp, beside the same statement sent on the same
// session directly, the two alternating in one run.
//
// Run alone (tools/bench.sh --benchmark_filter=Help): the home folder is
// found once per process, and must be this benchmark's scratch folder.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/help_peers.h"
#include "runtime/vevent.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"
#include "window/app/vhelp.h"

namespace {

using helpbench::Clock;
using helpbench::msBetween;
using helpbench::scratchHome;

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
         usage.ru_stime.tv_usec / 1e3;
}

// When names first appeared in a folder (made or moved in), as a thread
// watching it saw them.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string &folder) {
    watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~FolderWatch() {
    ssize_t ignored = write(stop_[1], "x", 1);
    (void)ignored;
    thread_.join();
    close(watch_);
    close(stop_[0]);
    close(stop_[1]);
  }
  bool seen(const std::string &name, Clock::time_point *when) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = first_.find(name);
    if (found == first_.end()) return false;
    *when = found->second;
    return true;
  }

 private:
  void run() {
    for (;;) {
      pollfd ready[2] = {{watch_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) continue;
      Clock::time_point now = Clock::now();
      if (ready[1].revents) return;
      alignas(inotify_event) char events[4096];
      ssize_t length;
      while ((length = read(watch_, events, sizeof events)) > 0) {
        for (char *at = events; at < events + length;) {
          auto *event = reinterpret_cast<inotify_event *>(at);
          if (event->len) {
            std::lock_guard<std::mutex> lock(mutex_);
            first_.emplace(event->name, now);
          }
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
  }
  int watch_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> first_;
};

struct Request {
  bool answered = false;
  bool failed = false;
  bool closed = false;
};
Request request;

void hearAnswers() {
  static const vhelpclientHooks hooks = {
      nullptr,
      [](int32_t, const vsignature *, uint16_t) {
        request.answered = true;
        veventStopMain();
      },
      nullptr,
      [](int32_t, const vsignature *, vsessionStatementStatus) {
        request.failed = true;
        veventStopMain();
      },
  };
  vhelpclientSetHooks(&hooks);
}

pid_t lastStub(const std::string &home) {
  std::ifstream log(home + "/vmarlok.log");
  pid_t pid = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("start ", 0) == 0) pid = static_cast<pid_t>(std::stol(line.substr(6)));
  return pid;
}

// Ends the stub through the shutdown primitive and waits until it is gone.
void shutDown(vsession *session, const std::string &home) {
  pid_t stub = lastStub(home);
  session->notify = [](vsession *s, int *event) {
    _vhelpNembraSessionNotify(s, event);
    if (*event != vsessionEVENT_OPENED) {
      request.closed = true;
      veventStopMain();
    }
  };
  vsessionSend(session, vhelpclientCreateStatement(session, vkelGetShutdownSignature(), 0));
  while (!request.closed) veventRunMain();
  if (stub) helpbench::awaitExit(stub);
  std::remove((home + "/vmarlok.log").c_str());
}

void BM_HelpFirstReplyWithoutAServer(benchmark::State &state) {
  const std::string &home = scratchHome();
  if (home.empty()) {
    state.SkipWithError("the home folder was found before this benchmark set it: run it alone");
    return;
  }
  hearAnswers();
  std::vector<double> total, started, startUp, pollWait, firstRoundTrip, cpu;
  for (auto _ : state) {
    request = Request{};
    FolderWatch watch(home);
    double cpuBefore = cpuMs();
    Clock::time_point begin = Clock::now();
    vsession *session = vhelpclientGetSession(1, "bench", "");
    Clock::time_point connected = Clock::now();
    if (!session) {
      state.SkipWithError("no session to the help stub");
      return;
    }
    vsessionStatement *ask = vhelpclientCreateStatement(session, vhelpprocessGetSwitchKeywordSignature(), 1);
    vstrGuard keyword(vstrFromScribe(vscribeString("index"), nullptr));
    vrect rect{0, 0, 100, 100};
    vsessionStatementSetArguments(ask, 1, keyword.get(), &rect);
    vsessionStatementSend(ask);
    while (!request.answered && !request.failed) veventRunMain();
    Clock::time_point replied = Clock::now();
    double cpuUsed = cpuMs() - cpuBefore;
    Clock::time_point mainReached, published;
    if (request.failed || !watch.seen("vmarlok.log", &mainReached) || !watch.seen("vmarlok.tmp", &published)) {
      state.SkipWithError("the request failed or the stub's steps were not seen");
      return;
    }
    state.SetIterationTime(msBetween(begin, replied) / 1e3);
    total.push_back(msBetween(begin, replied));
    started.push_back(msBetween(begin, mainReached));
    startUp.push_back(msBetween(mainReached, published));
    pollWait.push_back(msBetween(published, connected));
    firstRoundTrip.push_back(msBetween(connected, replied));
    cpu.push_back(cpuUsed);
    state.PauseTiming();
    shutDown(session, home);
    state.ResumeTiming();
  }
  auto mean = [](const std::vector<double> &values) {
    double sum = 0;
    for (double value : values) sum += value;
    return values.empty() ? 0 : sum / values.size();
  };
  state.counters["total_ms"] = mean(total);
  state.counters["exec_to_main_ms"] = mean(started);
  state.counters["server_startup_ms"] = mean(startUp);
  state.counters["poll_wait_ms"] = mean(pollWait);
  state.counters["open_and_reply_ms"] = mean(firstRoundTrip);
  state.counters["client_cpu_ms"] = mean(cpu);
}
BENCHMARK(BM_HelpFirstReplyWithoutAServer)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Writing the reference file (temporary name, rename) and reading it back.
void BM_HelpPublishAndReadReference(benchmark::State &state) {
  if (scratchHome().empty()) {
    state.SkipWithError("the home folder was found before this benchmark set it: run it alone");
    return;
  }
  vguard<vservice, vserviceDestroy> service(vserviceCreate());
  vinstance *reference = vserviceGetReference(service.get());
  for (auto _ : state) {
    vhelpprocessPublishReference(reference);
    vinstance *read = vhelpprocessReadReference();
    benchmark::DoNotOptimize(read);
    if (read) vinstanceDestroy(read);
  }
  vhelpprocessRemoveReference();
  vinstanceDestroy(reference);
}
BENCHMARK(BM_HelpPublishAndReadReference)->Unit(benchmark::kMicrosecond);

// ---- the bridge's round trip beside the session's ---------------------------------------------

void BM_HelpBridgeKeywordRoundTrip(benchmark::State &state) {
  const std::string &home = scratchHome();
  if (home.empty()) {
    state.SkipWithError("the home folder was found before this benchmark set it: run it alone");
    return;
  }
  setenv("VMARLOK_TRANSPORT", state.range(0) ? "tcp" : "", 1);
  auto *window = reinterpret_cast<vhelpRoot *>(vinstanceCreate(vhelpNembraGetClass()));
  vhelpSetNotify(window, helpbench::hearCode);
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  vstrGuard keyword(vstrFromScribe(vscribeString("index"), nullptr));
  // The stub answers the id plus the width: exactly both result bits set
  // (3) whatever id the proxy got (each repetition makes a new one).
  vrect rect{0, 0, static_cast<int16_t>(3 - id), 20};
  // The first request starts the stub and opens the session.
  bool answered = helpbench::viaBridge(window, keyword.get(), &rect);
  vsession *session = vhelpclientCurrentSession();
  if (!answered || !session) {
    state.SkipWithError("no answer from the help stub");
    vhelpDestroy(window);
    return;
  }
  double p50 = helpbench::measureRoundTrips(state, window, session, keyword.get(), &rect, 3);
  if (p50 > 0) helpbench::stubBridgeP50[state.range(0) ? 1 : 0] = p50;
  vhelpDestroy(window);
  request = Request{};
  shutDown(session, home);
}
BENCHMARK(BM_HelpBridgeKeywordRoundTrip)
    ->ArgName("tcp")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
