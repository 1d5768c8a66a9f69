// The help server under load: one vmarlok (server/vmarlok, on the running
// clock, over the local transport) and 10, 50 or 100 client processes at
// once (server/tests/service/load/load_client, each sending its checked
// script of 1,000 requests), as the load test runs them. Reported: the
// requests the server answered per second over the whole round, and its
// resident memory (/proc/<pid>/status VmRSS) before and after the round,
// with its peak (VmHWM). Each run starts a server of its own in a scratch
// home and ends it with SIGTERM.
//
// BM_ServerRepeat: one client repeating one request 10,000 times (the load
// client's repeat-close, Close Window for a window it never showed, or
// repeat-keyword, Switch Keyword for its one window), over dde and over
// tcp. Reported: the bytes of resident memory the server gained per
// request from after the first 1,000 requests to after the 10,000th (0
// when nothing stays behind), the requests per second, and the seconds
// SIGTERM then took to end the server.
//
// Run alone: tools/bench.sh --benchmark_filter='ServerLoad|ServerRepeat'
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "resource/vresource.h"
#include "server/tests/support/service_guide.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace {

constexpr int kRequests = 1000;
// Real time a round may take.
constexpr int kRoundSeconds = 300;

long statusField(pid_t pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Starts the program with the arguments, HOME and the local transport's
// folder in `folder`, its output thrown away and its error output in the
// file `errors`.
pid_t start(const std::vector<std::string> &words, const std::string &folder, const std::string &errors,
            int input = -1, int output = -1) {
  std::vector<char *> argv;
  for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int none = open("/dev/null", O_RDWR);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(input >= 0 ? input : none, 0);
    dup2(output >= 0 ? output : none, 1);
    dup2(err, 2);
    setenv("HOME", folder.c_str(), 1);
    setenv("NEMBRA_DDE_DIR", (folder + "/dde").c_str(), 1);
    setenv("NEMBRA_PRESENT", "off", 1);
    setenv("PATH", folder.c_str(), 1);  // a client never starts a server
    unsetenv("NEMBRA_CLOCK");
    unsetenv("NEMBRA_CONTROL");
    unsetenv("VMARLOK_TRANSPORT");
    unsetenv("DISPLAY");
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Starts the program as start() does, its standard input and output piped
// to this process: the pipe's ends in `in` (to write) and `out` (to read).
pid_t startPiped(const std::vector<std::string> &words, const std::string &folder, const std::string &errors,
                 int *in, int *out) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return -1;
  }
  pid_t pid = start(words, folder, errors, toChild[0], fromChild[1]);
  close(toChild[0]);
  close(fromChild[1]);
  *in = toChild[1];
  *out = fromChild[0];
  return pid;
}

// The next line from the descriptor, "" when it ends or `ms` pass first.
std::string readLine(int fd, int ms) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char c = 0;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

// Waits for the process to end: its exit status, or -1.
int awaitExit(pid_t pid, int ms) {
  int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended = {handle, POLLIN, 0};
    poll(&ended, 1, ms);
    close(handle);
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch folder with the guide, its set and a text file that is no
// document, as the load client wants them; "" (the state told why) when it
// could not be made.
std::string scratchWithGuide(benchmark::State &state) {
  char pattern[] = "/tmp/nembra-load-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no scratch folder");
    return "";
  }
  std::string folder = pattern;
  mkdir((folder + "/dde").c_str(), 0700);
  std::string error;
  if (!mkhelpdoc::buildText(servertest::kServiceGuide, "guide.vhd.txt", folder + "/guide.vhd", vresourceFORMAT_CHUNK,
                            &error) ||
      !mkhelpdoc::buildText("@set Guide\n@entry document path " + folder + "/guide.vhd\n", "guide.vhs.txt",
                            folder + "/guide.vhs", vresourceFORMAT_CHUNK, &error)) {
    state.SkipWithError(("the guide could not be written: " + error).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return "";
  }
  std::ofstream(folder + "/notes.txt") << "plain text, no document\n";
  return folder;
}

// Starts the server in the folder over the transport and waits for its
// reference file: its pid, or -1.
pid_t startServer(const std::string &folder, const char *transport) {
  std::vector<std::string> words{HELP_SERVER_PROGRAM};
  if (transport) words = {"/usr/bin/env", "VMARLOK_TRANSPORT=" + std::string(transport), HELP_SERVER_PROGRAM};
  pid_t server = start(words, folder, folder + "/vmarlok.err");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(folder + "/vmarlok.tmp") && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 5);
  return std::filesystem::exists(folder + "/vmarlok.tmp") ? server : -1;
}

void BM_ServerLoad(benchmark::State &state) {
  const int clients = static_cast<int>(state.range(0));
  std::string folder = scratchWithGuide(state);
  if (folder.empty()) return;

  double seconds = 0;
  long before = 0, after = 0, peak = 0;
  bool failed = false;
  std::string firstFailure;
  for (auto _ : state) {
    pid_t server = startServer(folder, nullptr);
    before = statusField(server, "VmRSS");
    auto began = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < clients; i++)
      pids.push_back(start({SERVER_LOAD_CLIENT, "c" + std::to_string(i), folder, std::to_string(kRequests)}, folder,
                           folder + "/c" + std::to_string(i) + ".err"));
    // One limit for the whole round.
    for (pid_t pid : pids) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(began + std::chrono::seconds(kRoundSeconds) -
                                                                        std::chrono::steady_clock::now());
      if (awaitExit(pid, static_cast<int>(std::max<long>(left.count(), 0))) != 0) {
        if (!failed) {
          std::ifstream err(folder + "/c" + std::to_string(&pid - pids.data()) + ".err");
          std::getline(err, firstFailure);
          if (firstFailure.empty()) firstFailure = "a client was still running when the round's time ran out";
        }
        failed = true;
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    after = statusField(server, "VmRSS");
    peak = statusField(server, "VmHWM");
    kill(server, SIGTERM);
    if (awaitExit(server, 20000) != 0) {
      if (!failed) firstFailure = "the server did not end with status 0";
      failed = true;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (failed) state.SkipWithError(firstFailure.c_str());
  state.counters["requests_per_s"] = clients * kRequests / seconds;
  state.counters["rss_before_kib"] = static_cast<double>(before);
  state.counters["rss_after_kib"] = static_cast<double>(after);
  state.counters["rss_peak_kib"] = static_cast<double>(peak);
}
constexpr int kRepeatRequests = 10000;
constexpr int kRepeatWarmUp = 1000;
const char *const kTransports[] = {"dde", "tcp"};
const char *const kRepeated[] = {"close", "keyword"};

void BM_ServerRepeat(benchmark::State &state) {
  const char *transport = kTransports[state.range(0)];
  const std::string kind = kRepeated[state.range(1)];
  state.SetLabel(kind + " over " + transport);
  std::string folder = scratchWithGuide(state);
  if (folder.empty()) return;
  long warm = 0, loaded = 0;
  double seconds = 0, ending = 0;
  std::string failure;
  for (auto _ : state) {
    pid_t server = startServer(folder, transport);
    if (server < 0) {
      failure = "the server published no reference file";
      break;
    }
    int in = -1, out = -1;
    pid_t client = startPiped({SERVER_LOAD_CLIENT, "r", folder, std::to_string(kRepeatRequests), "repeat-" + kind},
                              folder, folder + "/r.err", &in, &out);
    const int ms = kRoundSeconds * 1000;
    std::string first = readLine(out, ms);
    auto began = std::chrono::steady_clock::now();
    warm = statusField(server, "VmRSS");
    if (write(in, "\n", 1) != 1) failure = "the client stopped reading";
    std::string last = readLine(out, ms);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    loaded = statusField(server, "VmRSS");
    if (write(in, "\n", 1) != 1 && failure.empty()) failure = "the client stopped reading";
    close(in);
    close(out);
    if ((first != "paused " + std::to_string(kRepeatWarmUp) || last != "paused " + std::to_string(kRepeatRequests) ||
         awaitExit(client, ms) != 0) &&
        failure.empty()) {
      std::ifstream err(folder + "/r.err");
      std::getline(err, failure);
      if (failure.empty()) failure = "the client did not end with status 0";
    }
    state.SetIterationTime(seconds);
    auto stopping = std::chrono::steady_clock::now();
    kill(server, SIGTERM);
    if (awaitExit(server, 20000) != 0 && failure.empty()) failure = "the server did not end with status 0";
    ending = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  const int measured = kRepeatRequests - kRepeatWarmUp;
  state.counters["bytes_per_request"] = static_cast<double>(loaded - warm) * 1024 / measured;
  state.counters["requests_per_s"] = seconds > 0 ? measured / seconds : 0;
  state.counters["rss_after_1000_kib"] = static_cast<double>(warm);
  state.counters["rss_after_10000_kib"] = static_cast<double>(loaded);
  state.counters["sigterm_s"] = ending;
}
BENCHMARK(BM_ServerRepeat)
    ->ArgNames({"transport", "request"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_ServerLoad)
    ->ArgName("clients")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
