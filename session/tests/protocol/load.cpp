// Load on one demo service (examples/session): 100 client processes on
// each of its transports, tcp and dde, all at once, each making 1,000 calls
// (16 in flight) and checking that every call came back once with its own
// value; four rounds, with the server's heap in use measured after each.
// The heap must not grow after the second round, and the server must end
// on SIGTERM with nothing leaked. Beside the clients, 64 connections on
// each transport stay silent from before the first round to the end: the
// DDE ones hold all the room the service keeps for connections that have
// not initiated, until the server closes them (10 s), and hold up nobody
// for longer.
// Labelled "slow": ./test.sh leaves it out; ./test.sh -L slow runs it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "platform/dde/rendezvous.h"

#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

constexpr int kClients = 100;
constexpr int kCalls = 1000;

// Runs the event loop until `done` holds, without the tests' wait budget:
// the rounds between the server's heap measures last minutes.
void runUntilDone(std::function<bool()> done) {
  testwait::Waiting &w = testwait::waiting();
  w.done = std::move(done);
  w.stopping = false;
  if (!w.done()) veventRunMain();
  w.done = nullptr;
}

// The server's heap in use, asked of it over a session.
int64_t serverHeap(const Demo &demo, const char *transport) {
  vsession *session = sessionTo(demo.reference(transport));
  vsessionOpen(session);
  runUntilDone([&] { return !notified(session).empty(); });
  Completion completion;
  int64_t bytes = -1;
  completion.onResult = [&](vsessionStatement *statement) { vsessionStatementGetResults(statement, &bytes); };
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kHeapInUse), &completion);
  vsessionStatementSend(statement);
  runUntilDone([&] { return !completion.statuses.empty(); });
  vsessionStatementDestroy(statement);
  vsessionClose(session);
  runUntilDone([&] { return notified(session).size() == 2; });
  vsessionDestroy(session);
  waiting().notified.clear();
  return bytes;
}

struct Client {
  const char *transport;
  pid_t pid;
  FILE *output;
};

// Runs kClients clients on each transport of the demo at once; answers how
// many did not report "ok".
int round(const Demo &demo, const std::vector<const char *> &transports) {
  std::vector<Client> clients;
  for (const char *transport : transports)
    for (int i = 0; i < kClients; ++i) {
      int out[2];
      if (pipe(out) != 0) return kClients * static_cast<int>(transports.size());
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_addclose(&actions, out[0]);
      std::string program = SESSION_DEMO_PROGRAM, mode = "call", calls = std::to_string(kCalls);
      std::string text = demo.port(transport);
      char *argv[] = {program.data(), mode.data(), text.data(), calls.data(), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = 0;
      posix_spawn_file_actions_destroy(&actions);
      close(out[1]);
      clients.push_back(Client{transport, pid, fdopen(out[0], "r")});
    }
  int failed = 0;
  for (auto &[transport, pid, output] : clients) {
    char line[256] = {};
    bool ok = output && std::fgets(line, sizeof line, output) &&
              std::string(line) == "ok " + std::to_string(kCalls) + "\n";
    if (output) std::fclose(output);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!ok || status != 0) {
      ++failed;
      std::printf("a client on %s failed (status %d): %s", transport, status, line);
    }
  }
  return failed;
}

constexpr int kSilent = 64;

// A connection to the demo's DDE service that says nothing, or -1.
int silentDdeConnection(const Demo &demo) {
  vsession *probe = sessionTo(demo.reference("dde"));
  std::string service = drain(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT)));
  vsessionDestroy(probe);
  for (char &c : service) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string directory, problem;
  if (!platform::dde::rendezvousDirectory(&directory, &problem)) return -1;
  std::vector<std::string> endpoints =
      platform::dde::serviceEndpoints(directory, platform::dde::serviceKey(service));
  return endpoints.size() == 1 ? platform::dde::connectEndpoint(endpoints[0]) : -1;
}

class SessionLoad : public SessionTest {};

TEST_F(SessionLoad, AHundredClientsOfAThousandCallsEachOnBothTransportsAtOnceBesideSilentConnections) {
  Demo demo({"tcp", "dde"});
  ASSERT_TRUE(demo.ready());
  int64_t before = serverHeap(demo, "tcp");
  std::vector<int> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(silentDdeConnection(demo));
    silent.push_back(connectTo(demoPort(demo)));
  }
  EXPECT_EQ(std::count(silent.begin(), silent.end(), -1), 0) << "silent connections not made";
  std::vector<int64_t> after;
  for (int r = 0; r < 4; ++r) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(round(demo, {"tcp", "dde"}), 0) << "round " << r + 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    after.push_back(serverHeap(demo, "tcp"));
    std::printf("round %d: %.1f s, server heap in use %lld bytes\n", r + 1, seconds,
                static_cast<long long>(after.back()));
  }
  std::printf("server heap in use: %lld bytes at the start, %lld %lld %lld %lld after each round\n",
              static_cast<long long>(before), static_cast<long long>(after[0]), static_cast<long long>(after[1]),
              static_cast<long long>(after[2]), static_cast<long long>(after[3]));
  RecordProperty("heap_after_round_2", std::to_string(after[1]));
  RecordProperty("heap_after_round_4", std::to_string(after[3]));
  // Flat after the second round: pools and tables grow to what they keep at
  // their busiest, and how busy a round gets varies with the machine's speed
  // and load, so the peak can take more than one round to reach (some 85 KB
  // between the first round and the third seen on a fast machine, flat from
  // the third to the seventh; once some 35 KB in the fourth). The last two
  // rounds' 400 sessions and 400,000 calls may add only such peaks: far less
  // than a byte per call or a small record per session would.
  EXPECT_LE(after[3], after[1] + 64 * 1024);
  // Nothing unreachable either: the leak check at the server's exit would
  // end it with another status.
  int status = demo.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  for (int fd : silent)
    if (fd >= 0) close(fd);
}

}  // namespace
