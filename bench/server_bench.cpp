// The help server as a real process (<build>/server/vmarlok), started here
// with the run's home folder as its own, its control socket there and the
// held clock (NEMBRA_CLOCK=virtual): the presenter stays off, so nothing
// depends on a display, and no timer comes due by itself, so the control
// socket's "idle" answers as soon as the requests' work and the paints
// it caused are done, not when some periodic timer happens to be quiet.
//
// Cold start to the first topic drawn: from the exec to the "idle" that
// answers after this process's Switch Keyword showed a topic (result 3).
// Nothing polls: the reference file and the control socket are awaited on
// the home folder's changes, the answers on the sockets. Split into the
// server's start-up until it publishes its reference file (and its control
// socket is connected), the client's session call (which starts opening
// the session), the request's answer (the session's opening and Client
// Info go before it), and the drawing until idle.
//
// Switch Keyword round trips against the real server over dde and over
// tcp: the same keyword to the same window, whose topic is shown already
// (result 2), through the help-window bridge and as a statement on the
// session, beside BM_HelpBridgeKeywordRoundTrip against the stub of the
// same run (registered before these, so it runs first).
//
// Run alone (tools/bench.sh --benchmark_filter='Help|Server'): the home
// folder is found once per process, and must be this benchmark's scratch
// folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/help_peers.h"
#include "platform/tests/support/control_client.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vguard.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "server/tests/support/service_guide.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/app/vhelp.h"
#if NEMBRA_HAVE_PRESENT
#include "bench/map_watch.h"
#include "platform/present/tests/xvfb.h"
#endif

namespace {

using helpbench::Clock;
using helpbench::msBetween;

constexpr int kWaitMs = 20000;

bool exists(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The guide's document and its set in the home folder, written once; the
// set's path, or "" when they could not be written.
const std::string &guideSet() {
  static std::string *set = [] {
    const std::string &home = helpbench::scratchHome();
    std::string document = home + "/guide.vhd", made = home + "/guide.vhs", error;
    bool written =
        !home.empty() &&
        mkhelpdoc::buildText(servertest::kServiceGuide, "guide.vhd.txt", document, vresourceFORMAT_CHUNK, &error) &&
        mkhelpdoc::buildText("@set Guide\n@entry document path " + document + "\n", "guide.vhs.txt", made,
                             vresourceFORMAT_CHUNK, &error);
    if (!written) std::fprintf(stderr, "the guide could not be written: %s\n", error.c_str());
    return new std::string(written ? made : "");
  }();
  return *set;
}

// Runs until `done` holds, the process `pid` ended, or kWaitMs passed,
// waking on the folder's changes and the process's end only; whether
// `done` held.
template <class Done>
bool awaitInFolder(const std::string &folder, pid_t pid, Done done) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  bool held = done();
  while (!held && Clock::now() < end) {
    pollfd ready[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (poll(ready, ended >= 0 ? 2 : 1, std::max(left, 0)) < 0) continue;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
    held = done();
    if (ready[1].revents) break;
  }
  close(watch);
  if (ended >= 0) close(ended);
  return held;
}

// One server process: started over a transport ("" dde, "tcp"), its
// control socket, and its end.
class Server {
 public:
  ~Server() { end(); }

  // Forks and execs the server; false when that failed.
  bool start(bool tcp) {
    const std::string &home = helpbench::scratchHome();
    errPath_ = home + "/vmarlok.err";
    setenv("NEMBRA_CLOCK", "virtual", 1);
    setenv("NEMBRA_CONTROL", (home + "/vmarlok-%p.sock").c_str(), 1);
    setenv("VMARLOK_TRANSPORT", tcp ? "tcp" : "", 1);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char program[] = HELP_SERVER_PROGRAM;
    char *argv[] = {program, nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      int none = open("/dev/null", O_WRONLY);
      dup2(none, 1);
      dup2(err, 2);
      execv(argv[0], argv);
      _exit(127);
    }
    close(err);
    unsetenv("NEMBRA_CONTROL");
    unsetenv("NEMBRA_CLOCK");
    if (pid_ < 0) pid_ = 0;
    socket_ = home + "/vmarlok-" + std::to_string(pid_) + ".sock";
    return pid_ > 0;
  }

  // Waits for the reference file and the control socket, and connects to
  // the socket; false when the server did not get there.
  bool awaitPublished() {
    const std::string &home = helpbench::scratchHome();
    std::string reference = home + "/vmarlok.tmp";
    if (!awaitInFolder(home, pid_, [&] { return exists(reference) && exists(socket_); })) return false;
    control_ = std::make_unique<controltest::Client>(socket_, kWaitMs);
    return control_->connected();
  }

  bool ask(const std::string &request, controltest::Lines *lines = nullptr) {
    if (!control_) return false;
    controltest::Lines answer = control_->ask(request);
    if (lines) *lines = answer;
    return !answer.empty() && answer.back() == "ok";
  }

  // Whether a shown window has the title (the client's name, a colon and
  // the topic's).
  bool shows(const std::string &title) {
    controltest::Lines windows;
    if (!ask("windows", &windows)) return false;
    for (const std::string &line : windows) {
      if (line.find(" \"" + title + "\" ") != std::string::npos && line.find(" shown") != std::string::npos)
        return true;
    }
    return false;
  }

  // Asks the server to end through the shutdown primitive on `session`
  // (SIGTERM without one, or with `bySignal`), waits for it to go without
  // moving its held clock, and runs this process's loop until the session
  // is closed. The exit status, or -1; endedMs() is the real time from the
  // request to the end.
  int end(vsession *session = nullptr, bool bySignal = false) {
    if (pid_ <= 0) return status_;
    if (session) {
      sessionClosed() = false;
      session->notify = [](vsession *s, int *event) {
        _vhelpNembraSessionNotify(s, event);
        if (*event != vsessionEVENT_OPENED) {
          sessionClosed() = true;
          veventStopMain();
        }
      };
    }
    Clock::time_point asked = Clock::now();
    if (session && !bySignal) vsessionSend(session, vhelpclientCreateStatement(session, vkelGetShutdownSignature(), 0));
    else kill(pid_, SIGTERM);
    if (!helpbench::awaitExit(pid_, kWaitMs)) kill(pid_, SIGKILL);
    endedMs_ = msBetween(asked, Clock::now());
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
    control_.reset();
    if (session)
      while (!sessionClosed()) veventRunMain();
    return status_;
  }

  std::string err() const { return readAll(errPath_); }
  double endedMs() const { return endedMs_; }

 private:
  static bool &sessionClosed() {
    static bool closed = false;
    return closed;
  }
  pid_t pid_ = 0;
  int status_ = -1;
  double endedMs_ = 0;
  std::string socket_, errPath_;
  std::unique_ptr<controltest::Client> control_;
};

// Why a benchmark cannot run, or "".
std::string unready() {
  if (helpbench::scratchHome().empty()) return "the home folder was found before this benchmark set it: run it alone";
  if (guideSet().empty()) return "the guide's documents could not be written";
  if (vhelpprocessReferenceExists()) return "a server still publishes its reference file in the home folder";
  return "";
}

// ---- cold start to the first topic drawn ------------------------------------------------------

void BM_ServerColdStartToFirstTopic(benchmark::State &state) {
  std::string why = unready();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  bool tcp = state.range(0) != 0;
  vstrGuard keyword(vstrFromScribe(vscribeString("one"), nullptr));
  vrect rect{0, 0, 0, 0};
  std::vector<double> total, published, opened, answered, drawn;
  for (auto _ : state) {
    Server server;
    Clock::time_point begin = Clock::now();
    if (!server.start(tcp) || !server.awaitPublished()) {
      state.SkipWithError(("the server did not publish its service: " + server.err()).c_str());
      return;
    }
    Clock::time_point at1 = Clock::now();
    vsession *session = vhelpclientGetSession(0, "bench", guideSet().c_str());
    Clock::time_point at2 = Clock::now();
    if (!session || !helpbench::direct(session, 1, keyword.get(), &rect, vhelpRESULT_SHOWN | vhelpRESULT_SUCCEEDED)) {
      state.SkipWithError(("the keyword was not shown: " + server.err()).c_str());
      server.end(session);
      return;
    }
    Clock::time_point at3 = Clock::now();
    bool idle = server.ask("idle");
    Clock::time_point at4 = Clock::now();
    if (!idle || !server.shows("bench: Intro")) {
      state.SkipWithError(("the topic was not drawn: " + server.err()).c_str());
      server.end(session);
      return;
    }
    state.SetIterationTime(msBetween(begin, at4) / 1e3);
    total.push_back(msBetween(begin, at4));
    published.push_back(msBetween(begin, at1));
    opened.push_back(msBetween(at1, at2));
    answered.push_back(msBetween(at2, at3));
    drawn.push_back(msBetween(at3, at4));
    if (server.end(session) != 0) {
      state.SkipWithError(("the server did not end with status 0: " + server.err()).c_str());
      return;
    }
  }
  using helpbench::percentile;
  state.counters["p50_ms"] = percentile(total, 0.5);
  state.counters["min_ms"] = percentile(total, 0);
  state.counters["p90_ms"] = percentile(total, 0.9);
  state.counters["max_ms"] = percentile(total, 1);
  state.counters["exec_to_published_p50_ms"] = percentile(published, 0.5);
  state.counters["get_session_p50_ms"] = percentile(opened, 0.5);
  state.counters["keyword_answer_p50_ms"] = percentile(answered, 0.5);
  state.counters["answer_to_idle_p50_ms"] = percentile(drawn, 0.5);
}
BENCHMARK(BM_ServerColdStartToFirstTopic)
    ->ArgName("tcp")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#if NEMBRA_HAVE_PRESENT

// ---- beside Qt 6's help viewer ----------------------------------------------------------------

// Exec to the first topic drawn as above, over dde, with the screen shown
// on an Xvfb of the run's own, beside Qt 6's help viewer (assistant) from
// its exec to its window mapped on the same X server, started each time
// with a fresh home folder: five starts each, taken in turn (goal: ours at
// most half of it, p50).
void BM_ServerColdStartBesideQtHelpViewer(benchmark::State &state) {
  std::string why = unready();
  if (!why.empty()) return state.SkipWithError(why.c_str());
  if (access(QT_HELP_VIEWER_PROGRAM, X_OK) != 0)
    return state.SkipWithError("Qt 6's help viewer is not installed (tools/ensure-deps.sh bench)");
  xtest::Xvfb xvfb;
  if (!xvfb.start()) return state.SkipWithError("Xvfb cannot start");
  MapWatch watch(xvfb.display());
  if (!watch.connected()) return state.SkipWithError("the X server takes no connection");
  vstrGuard keyword(vstrFromScribe(vscribeString("one"), nullptr));
  vrect rect{0, 0, 0, 0};
  std::vector<double> ours, viewer;
  for (auto _ : state) {
    Server server;
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    Clock::time_point begin = Clock::now();
    bool started = server.start(false);
    unsetenv("DISPLAY");
    if (!started || !server.awaitPublished())
      return state.SkipWithError(("the server did not publish its service: " + server.err()).c_str());
    vsession *session = vhelpclientGetSession(0, "bench", guideSet().c_str());
    if (!session || !helpbench::direct(session, 1, keyword.get(), &rect, vhelpRESULT_SHOWN | vhelpRESULT_SUCCEEDED) ||
        !server.ask("idle") || !server.shows("bench: Intro")) {
      server.end(session);
      return state.SkipWithError(("the topic was not drawn: " + server.err()).c_str());
    }
    ours.push_back(msBetween(begin, Clock::now()));
    if (server.end(session) != 0)
      return state.SkipWithError(("the server did not end with status 0: " + server.err()).c_str());

    char home[] = "/tmp/nembra-viewer-XXXXXX";
    if (!mkdtemp(home)) return state.SkipWithError("no home folder for the viewer");
    watch.forget();
    begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", home, 1);
      setenv("DISPLAY", xvfb.display().c_str(), 1);
      for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        unsetenv(name);
      int none = open("/dev/null", O_WRONLY);
      dup2(none, 1);
      dup2(none, 2);
      execl(QT_HELP_VIEWER_PROGRAM, "assistant", static_cast<char *>(nullptr));
      _exit(127);
    }
    bool mapped = pid > 0 && watch.awaitMapped(kWaitMs);
    Clock::time_point at = Clock::now();
    if (pid > 0) {
      kill(pid, SIGTERM);
      if (!helpbench::awaitExit(pid, kWaitMs)) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!mapped) return state.SkipWithError("the viewer mapped no window");
    viewer.push_back(msBetween(begin, at));
    state.SetIterationTime((ours.back() + viewer.back()) / 1e3);
  }
  using helpbench::percentile;
  state.counters["ours_p50_ms"] = percentile(ours, 0.5);
  state.counters["ours_min_ms"] = percentile(ours, 0);
  state.counters["viewer_p50_ms"] = percentile(viewer, 0.5);
  state.counters["viewer_min_ms"] = percentile(viewer, 0);
  state.counters["ours_vs_viewer_p50"] = percentile(ours, 0.5) / percentile(viewer, 0.5);
}
BENCHMARK(BM_ServerColdStartBesideQtHelpViewer)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif  // NEMBRA_HAVE_PRESENT

// ---- shutdown to exit --------------------------------------------------------------------------

// The real time from the request to end (the shutdown primitive, or
// SIGTERM) to the server's exit, a topic shown in a window of a client's
// (goal: under 100 ms), the held clock never moved.
void BM_ServerShutdownToExit(benchmark::State &state) {
  std::string why = unready();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  bool tcp = state.range(0) != 0, bySignal = state.range(1) != 0;
  vstrGuard keyword(vstrFromScribe(vscribeString("one"), nullptr));
  vrect rect{0, 0, 0, 0};
  std::vector<double> ended;
  for (auto _ : state) {
    Server server;
    if (!server.start(tcp) || !server.awaitPublished()) {
      state.SkipWithError(("the server did not publish its service: " + server.err()).c_str());
      return;
    }
    vsession *session = vhelpclientGetSession(0, "bench", guideSet().c_str());
    if (!session || !helpbench::direct(session, 1, keyword.get(), &rect, vhelpRESULT_SHOWN | vhelpRESULT_SUCCEEDED) ||
        !server.ask("idle")) {
      state.SkipWithError(("the keyword was not shown: " + server.err()).c_str());
      server.end(session);
      return;
    }
    if (server.end(session, bySignal) != 0) {
      state.SkipWithError(("the server did not end with status 0: " + server.err()).c_str());
      return;
    }
    state.SetIterationTime(server.endedMs() / 1e3);
    ended.push_back(server.endedMs());
  }
  using helpbench::percentile;
  state.counters["p50_ms"] = percentile(ended, 0.5);
  state.counters["min_ms"] = percentile(ended, 0);
  state.counters["max_ms"] = percentile(ended, 1);
}
BENCHMARK(BM_ServerShutdownToExit)
    ->ArgNames({"tcp", "signal"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Switch Keyword round trips ---------------------------------------------------------------

// The same keyword to the same window, its topic shown already (result 2),
// through the bridge and on the session; its bridge p50 over the stub's of
// the same run and transport (goal: at most 1.5).
void BM_ServerKeywordRoundTrip(benchmark::State &state) {
  std::string why = unready();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  bool tcp = state.range(0) != 0;
  Server server;
  if (!server.start(tcp) || !server.awaitPublished()) {
    state.SkipWithError(("the server did not publish its service: " + server.err()).c_str());
    return;
  }
  // The bridge sends on the session this process opened, with the guide.
  vsession *session = vhelpclientGetSession(0, "bench", guideSet().c_str());
  auto *window = reinterpret_cast<vhelpRoot *>(vinstanceCreate(vhelpNembraGetClass()));
  vhelpSetNotify(window, helpbench::hearCode);
  vstrGuard keyword(vstrFromScribe(vscribeString("one"), nullptr));
  vrect rect{0, 0, 0, 0};
  // The first request makes the window and shows the topic.
  if (!session || vhelpclientCurrentSession() != session || !helpbench::viaBridge(window, keyword.get(), &rect) ||
      !server.ask("idle") || !server.shows("bench: Intro")) {
    state.SkipWithError(("the first request did not show the topic: " + server.err()).c_str());
    vhelpDestroy(window);
    server.end(session);
    return;
  }
  double p50 = helpbench::measureRoundTrips(state, window, session, keyword.get(), &rect, vhelpRESULT_SUCCEEDED);
  double stub = helpbench::stubBridgeP50[tcp ? 1 : 0];
  if (p50 > 0 && stub > 0) {
    state.counters["stub_bridge_p50_us"] = stub;
    state.counters["vs_stub_p50"] = p50 / stub;
  }
  vhelpDestroy(window);
  server.ask("idle");
  int status = server.end(session);
  if (status != 0)
    state.SkipWithError(("the server ended with status " + std::to_string(status) + ": " + server.err()).c_str());
}
BENCHMARK(BM_ServerKeywordRoundTrip)
    ->ArgName("tcp")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
