// The help server under load: one vmarlok and 100 client processes at once
// (load_client beside this file), more than the service's 64 sessions, so
// the rest wait for a place and must all be served. Each client sends
// 1,000 requests covering every primitive and checks every answer and
// every "Close Window" echo itself; the test checks that each ended with
// status 0, that afterwards no window is left but the ones Open File made
// for standalone documents (every kOpenFileEvery-th client asks for one;
// they outlive their session and are closed here), that the server holds no more descriptors than before (every
// session gone), and that its memory stayed flat: its resident size after
// the load is within kGrowthBoundKiB of what it was after a warm-up round
// of kWarmUpClients clients running the same script. Beside it, one client
// sending one request 10,000 times, over each transport: the server's
// memory after the 10,000th is within kRepeatBoundKiB of where it was after
// the 1,000th.
#include <dirent.h>

#include <fstream>
#include <tuple>

#include "server/tests/service/process/process_fixture.h"

// The load client's program (nembra_test_paths in the CMake file beside
// this one).
extern const char nembraHelpLoadClient[];

namespace {

using namespace proctest;

constexpr int kClients = 100;
constexpr int kWarmUpClients = 10;
constexpr int kRequests = 1000;
// Every how many clients one also asks Open File for a window of its own.
// Each such window holds its set's documents open as resource files, of
// which the server holds a bounded number (past it Open File answers 0):
// a hundred of them would not fit, ten do.
constexpr int kOpenFileEvery = 10;
// Real time the whole load may take under the sanitizers.
constexpr int kLoadSeconds = 1500;
// The server's allowed growth in resident memory from after the warm-up
// to after the load, with the sanitizer's quarantine of freed blocks kept
// small (kQuarantineMiB) so that it does not count as growth: 90,000 more
// requests leaking 100 bytes each would pass it.
constexpr long kGrowthBoundKiB = 24 * 1024;
constexpr int kQuarantineMiB = 4;

// How many descriptors the process holds.
int descriptors(pid_t pid) {
  return static_cast<int>(helptest::namesIn("/proc/" + std::to_string(pid) + "/fd").size());
}

struct Client {
  pid_t pid = 0;
  std::string name, errPath;
  int status = -1;  // the exit status, -1 while running or when killed
};

class ServerLoad : public OverTransport {
 protected:
  // The server's descriptors before any client came.
  int idleDescriptors_ = 0;

  // Starts `count` clients at once, each with `requests` requests; the
  // names start with `prefix`.
  std::vector<Client> startClients(int count, int requests, const std::string &prefix) {
    std::vector<Client> clients(static_cast<size_t>(count));
    std::string folder = std::filesystem::current_path().string();
    std::string number = std::to_string(requests);
    pid_t parent = getpid();
    for (int i = 0; i < count; i++) {
      Client &client = clients[static_cast<size_t>(i)];
      client.name = prefix + std::to_string(i);
      client.errPath = here(client.name + ".err");
      int err = open(client.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      client.pid = fork();
      if (client.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        dup2(err, 2);
        const char *openFile = i % kOpenFileEvery == 0 ? "open-file" : nullptr;
        execl(nembraHelpLoadClient, nembraHelpLoadClient, client.name.c_str(), folder.c_str(), number.c_str(),
              openFile, static_cast<char *>(nullptr));
        _exit(127);
      }
      close(err);
    }
    return clients;
  }

  // Waits for every client to end (kLoadSeconds in all), killing those
  // still running then; each client's failure is reported with its error
  // output.
  void awaitClients(std::vector<Client> &clients) {
    std::map<int, Client *> running;  // by pidfd
    for (Client &client : clients) {
      int handle = static_cast<int>(syscall(SYS_pidfd_open, client.pid, 0));
      ASSERT_GE(handle, 0);
      running[handle] = &client;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLoadSeconds);
    while (!running.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      std::vector<pollfd> ready;
      for (const auto &[handle, client] : running) ready.push_back({handle, POLLIN, 0});
      if (poll(ready.data(), ready.size(), static_cast<int>(left.count())) <= 0) continue;
      for (const pollfd &one : ready) {
        if (!one.revents) continue;
        Client *client = running[one.fd];
        int status = 0;
        if (waitpid(client->pid, &status, 0) == client->pid)
          client->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        close(one.fd);
        running.erase(one.fd);
      }
    }
    for (const auto &[handle, client] : running) {
      kill(client->pid, SIGKILL);
      waitpid(client->pid, nullptr, 0);
      close(handle);
    }
    for (Client &client : clients)
      EXPECT_EQ(client.status, 0) << client.name << ":\n" << helptest::readBytes(client.errPath);
  }

  // Closes the windows Open File made (titled by the topic alone) through
  // their close boxes; fails when other windows are left.
  void closeStandaloneWindows(Server &server, size_t expected) {
    Lines windows = shownWindows(server);
    EXPECT_EQ(titles(windows), Lines(expected, "Intro")) << server.err();
    for (size_t i = 0; i < windows.size(); i++) {
      if (titles({windows[i]}) != Lines{"Intro"}) continue;
      EXPECT_EQ(server.control().ask("close \"Intro\""), Lines{"ok"});
    }
    settle(server, 0);
  }

  // Waits (kWaitMs at most) until the server is idle with `shown`
  // windows shown and, with none, no more descriptors than before the
  // first client came: every session gone and every document closed (a
  // window Open File made holds its document open).
  void settle(Server &server, size_t shown) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (shownWindows(server).size() == shown && (shown || descriptors(server.pid()) <= idleDescriptors_)) return;
      poll(nullptr, 0, 50);
    }
    ADD_FAILURE() << "the server kept " << shownWindows(server).size() << " windows (not " << shown << ") and "
                  << descriptors(server.pid()) << " descriptors (not " << idleDescriptors_ << ")";
  }

  // A round of `count` clients; nothing is left after it.
  void round(Server &server, int count, const std::string &prefix) {
    auto began = std::chrono::steady_clock::now();
    std::vector<Client> clients = startClients(count, kRequests, prefix);
    awaitClients(clients);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%d clients x %d requests over %s: %.1f s (%.0f requests/s)\n", count, kRequests,
                GetParam().c_str(), seconds, count * kRequests / seconds);
    ASSERT_TRUE(server.alive()) << server.err();
    size_t standalone = static_cast<size_t>((count + kOpenFileEvery - 1) / kOpenFileEvery);
    settle(server, standalone);
    closeStandaloneWindows(server, standalone);
  }
};

TEST_P(ServerLoad, HundredClientsAreAllServedAndNothingIsLeft) {
  // The sanitizer's quarantine of freed blocks would look like growth.
  std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=" + std::to_string(kQuarantineMiB)).c_str(), 1);
  // The server runs on the running clock, as it does for its users: what
  // it defers (the destruction of closed windows, a second later) is done
  // while the load goes on. On the held clock it would pile up until the
  // clock moved, which it does only when the server is idle, never during
  // the load. env starts it with the held clock taken away.
  Server &server = startServer({"-u", "NEMBRA_CLOCK", HELP_SERVER_PROGRAM}, GetParam(), "/usr/bin/env");
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  ASSERT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }))
      << "no reference file was published";
  ASSERT_TRUE(server.alive()) << server.err();
  EXPECT_EQ(server.control().ask("presenting"), (Lines{"no", "ok"}));
  idleDescriptors_ = descriptors(server.pid());
  long idle = statusField(server.pid(), "VmRSS");

  round(server, kWarmUpClients, "w");
  ASSERT_FALSE(HasFailure());
  long warm = statusField(server.pid(), "VmRSS");

  round(server, kClients, "c");
  ASSERT_FALSE(HasFailure());
  long loaded = statusField(server.pid(), "VmRSS");
  std::printf("server resident: %ld KiB idle, %ld KiB after the warm-up, %ld KiB after the load (peak %ld KiB)\n",
              idle, warm, loaded, statusField(server.pid(), "VmHWM"));
  EXPECT_LE(loaded - warm, kGrowthBoundKiB) << "the server grew from " << warm << " KiB to " << loaded << " KiB";

  // The server still answers, and ends in order.
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(keyword(session, 1, "one"), 3);
  shutdown(session);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  EXPECT_FALSE(helptest::exists(reference()));
}

// Over the local transport only: the round over tcp would double the
// test's minutes under the sanitizers for the same server work.
INSTANTIATE_TEST_SUITE_P(Transports, ServerLoad, testing::Values("dde"), transportName);

// ---- one request again and again --------------------------------------------------------------

// A load client repeating one request (load_client's repeat-close or
// repeat-keyword), its standard input and output piped to the test: it
// stops after its first 1,000 requests and after the last ("paused <n>")
// and goes on once the test writes a line.
class RepeatingClient {
 public:
  RepeatingClient(const std::string &kind, int requests, const std::string &errPath) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::string folder = std::filesystem::current_path().string(), number = std::to_string(requests);
    std::string mode = "repeat-" + kind;
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err, 2);
      execl(nembraHelpLoadClient, nembraHelpLoadClient, "r", folder.c_str(), number.c_str(), mode.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(err);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  RepeatingClient(const RepeatingClient &) = delete;
  ~RepeatingClient() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The next line the client writes ("" when it ended or took longer than
  // kLoadSeconds).
  std::string line() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLoadSeconds);
    for (;;) {
      size_t newline = read_.find('\n');
      if (newline != std::string::npos) {
        std::string got = read_.substr(0, newline);
        read_.erase(0, newline + 1);
        return got;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd ready = {out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
      char bytes[256];
      ssize_t got = read(out_, bytes, sizeof bytes);
      if (got <= 0) return "";
      read_.append(bytes, static_cast<size_t>(got));
    }
  }
  void goOn() { EXPECT_EQ(write(in_, "\n", 1), 1); }
  // The exit status, or -1.
  int awaitExit() {
    if (!helptest::awaitExit(pid_, kWaitMs)) return -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, status_ = -1;
  std::string read_;
};

// The server's allowed growth in resident memory from after a client's
// first 1,000 requests to after its 10,000th, the sanitizer's quarantine of
// freed blocks kept at 1 MiB (full after the first requests, so that it
// does not count as growth): what stays allocated per request past the
// first thousand, 230 bytes each at most.
constexpr long kRepeatBoundKiB = 2 * 1024;
constexpr int kRepeatRequests = 10000;
constexpr int kRepeatWarmUp = 1000;

class RepeatedRequests : public ProcessTest,
                         public testing::WithParamInterface<std::tuple<std::string, std::string>> {};

// One client sends 10,000 Close Window requests for a window it never
// showed (each makes a window, closes it and echoes the id), or 10,000
// Switch Keyword requests for its one window, as fast as the answers come;
// the server's memory stays where it was after the first 1,000. The server
// runs on the running clock, as for its users: what it leaves for later
// (the destruction of closed windows) happens while the client goes on.
TEST_P(RepeatedRequests, LeaveTheServersMemoryWhereTheFirstThousandLeftIt) {
  const auto &[transport, kind] = GetParam();
  std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=1").c_str(), 1);
  Server &server = startServer({"-u", "NEMBRA_CLOCK", HELP_SERVER_PROGRAM}, transport, "/usr/bin/env");
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  ASSERT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }))
      << "no reference file was published";
  ASSERT_TRUE(server.alive()) << server.err();

  std::string errPath = here("repeating.err");
  RepeatingClient client(kind, kRepeatRequests, errPath);
  ASSERT_EQ(client.line(), "paused " + std::to_string(kRepeatWarmUp)) << helptest::readBytes(errPath);
  long warm = statusField(server.pid(), "VmRSS");
  client.goOn();
  ASSERT_EQ(client.line(), "paused " + std::to_string(kRepeatRequests)) << helptest::readBytes(errPath);
  long loaded = statusField(server.pid(), "VmRSS");
  client.goOn();
  EXPECT_EQ(client.awaitExit(), 0) << helptest::readBytes(errPath);
  std::printf("%s over %s: server resident %ld KiB after %d requests, %ld KiB after %d (%.0f bytes a request)\n",
              kind.c_str(), transport.c_str(), warm, kRepeatWarmUp, loaded, kRepeatRequests,
              (loaded - warm) * 1024.0 / (kRepeatRequests - kRepeatWarmUp));
  EXPECT_LE(loaded - warm, kRepeatBoundKiB) << "the server grew from " << warm << " KiB to " << loaded << " KiB";

  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  EXPECT_FALSE(helptest::exists(reference()));
}

INSTANTIATE_TEST_SUITE_P(TransportsAndRequests, RepeatedRequests,
                         testing::Combine(testing::Values("dde", "tcp"), testing::Values("close", "keyword")),
                         [](const testing::TestParamInfo<std::tuple<std::string, std::string>> &info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });

}  // namespace
