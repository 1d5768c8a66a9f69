// The help server under load: one vmarlok (server/vmarlok, on the running
// clock, over the local transport) and 10, 50 or 100 client processes at
// once (server/tests/service/load/load_client, each sending its checked
// script of 1,000 requests), as the load test runs them. Reported: the
// requests the server answered per second over the whole round, and its
// resident memory (/proc/<pid>/status VmRSS) before and after the round,
// with its peak (VmHWM). Each run starts a server of its own in a scratch
// home and ends it with SIGTERM.
//
// Run alone: tools/bench.sh --benchmark_filter=ServerLoad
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
pid_t start(const std::vector<std::string> &words, const std::string &folder, const std::string &errors) {
  std::vector<char *> argv;
  for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int none = open("/dev/null", O_WRONLY);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(none, 1);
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

void BM_ServerLoad(benchmark::State &state) {
  const int clients = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/nembra-load-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string folder = pattern;
  mkdir((folder + "/dde").c_str(), 0700);
  std::string error;
  if (!mkhelpdoc::buildText(servertest::kServiceGuide, "guide.vhd.txt", folder + "/guide.vhd", vresourceFORMAT_CHUNK,
                            &error) ||
      !mkhelpdoc::buildText("@set Guide\n@entry document path " + folder + "/guide.vhd\n", "guide.vhs.txt",
                            folder + "/guide.vhs", vresourceFORMAT_CHUNK, &error)) {
    state.SkipWithError(("the guide could not be written: " + error).c_str());
    return;
  }
  std::ofstream(folder + "/notes.txt") << "plain text, no document\n";

  double seconds = 0;
  long before = 0, after = 0, peak = 0;
  bool failed = false;
  std::string firstFailure;
  for (auto _ : state) {
    pid_t server = start({HELP_SERVER_PROGRAM}, folder, folder + "/vmarlok.err");
    // Serving once its reference file is there.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(folder + "/vmarlok.tmp") && std::chrono::steady_clock::now() < deadline)
      poll(nullptr, 0, 5);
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
BENCHMARK(BM_ServerLoad)
    ->ArgName("clients")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
