// Many clients of the help server connected at once (crowd_client beside
// this file: one process, a session for each client, all open before any
// asks): 1,000 clients of one set, over each transport, are each answered
// Switch Keyword 3, the server sharing the set's files among them; clients
// of more different files than the server may hold open are answered
// while there is room, and the others are told (their requests fail, and
// the server says why on its error output), never answered as if nothing
// matched.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include "server/tests/service/process/process_fixture.h"

// The crowd client's program (nembra_test_paths in the CMake file beside
// this one).
extern const char nembraHelpCrowdClient[];

namespace {

using namespace proctest;

constexpr int kCrowd = 1000;
// Real time the crowd may take under the sanitizers.
constexpr int kCrowdSeconds = 1200;
// Descriptors each process needs beyond one a session.
constexpr rlim_t kSpareDescriptors = 200;

// What crowd_client tallied.
struct Tally {
  int open = -1, three = -1, otherwise = -1, failed = -1;
};
Tally tallyOf(const std::string &line) {
  Tally t;
  std::sscanf(line.c_str(), "%d open at once; answered 3: %d; answered otherwise: %d; failed: %d", &t.open, &t.three,
              &t.otherwise, &t.failed);
  return t;
}

int count(const std::string &text, const std::string &part) {
  int found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) found++;
  return found;
}

class Crowd : public OverTransport {
 protected:
  // Lets this process and the ones it starts hold a descriptor a session
  // for `sessions` sessions; false when the hard limit is lower.
  static bool roomFor(int sessions) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    rlim_t wanted = static_cast<rlim_t>(sessions) + kSpareDescriptors;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }

  // A server on the running clock, as for its users (the windows the
  // clients close are destroyed while the crowd goes on), serving once its
  // reference file is there.
  Server &serve(const std::string &transport) {
    std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=16").c_str(), 1);
    Server &server = startServer({"-u", "NEMBRA_CLOCK", HELP_SERVER_PROGRAM}, transport, "/usr/bin/env");
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    EXPECT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }))
        << "no reference file was published";
    EXPECT_TRUE(server.alive()) << server.err();
    return server;
  }

  // Runs crowd_client with the arguments to its end: its exit status (-1
  // when it was killed at the time limit); its output and error output in
  // `out` and `err`. While it runs, the most descriptors the server held
  // are noted in `serverDescriptors`.
  int runCrowd(const std::vector<std::string> &arguments, pid_t server, std::string *out, std::string *err) {
    std::string outPath = here("crowd.out"), errPath = here("crowd.err");
    std::vector<std::string> words{nembraHelpCrowdClient};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int outFile = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(outFile, 1);
      dup2(errFile, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(outFile);
    close(errFile);
    int status = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kCrowdSeconds);
    for (;;) {
      int held = static_cast<int>(helptest::namesIn("/proc/" + std::to_string(server) + "/fd").size());
      serverDescriptors = std::max(serverDescriptors, held);
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      helptest::awaitExit(pid, 500);
    }
    *out = helptest::readBytes(outPath);
    *err = helptest::readBytes(errPath);
    return status;
  }

  int serverDescriptors = 0;
};

// 1,000 clients of one set connected at once, each answered Switch Keyword
// 3 for "one"; the server then ends in order on SIGTERM.
TEST_P(Crowd, AThousandClientsAtOnceAreEachAnswered) {
  if (!roomFor(kCrowd)) GTEST_SKIP() << "the descriptor limit is below " << kCrowd + kSpareDescriptors;
  Server &server = serve(GetParam());
  ASSERT_TRUE(server.alive());
  std::string out, err;
  auto began = std::chrono::steady_clock::now();
  int status = runCrowd({std::to_string(kCrowd), std::filesystem::current_path().string()}, server.pid(), &out, &err);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(status, 0) << err;
  Tally tally = tallyOf(out);
  EXPECT_EQ(tally.three, kCrowd) << out << err;
  std::printf("%d clients at once over %s: %.1f s; the server held at most %d descriptors, %ld KiB at its peak\n",
              kCrowd, GetParam().c_str(), seconds, serverDescriptors, statusField(server.pid(), "VmHWM"));
  ASSERT_TRUE(server.alive()) << server.err();
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  EXPECT_EQ(server.err(), "");
  EXPECT_FALSE(helptest::exists(reference()));
}

INSTANTIATE_TEST_SUITE_P(Transports, Crowd, testing::Values("dde", "tcp"), transportName);

using CrowdOfFiles = Crowd;

// 140 clients, each of a document file of its own, more than the server
// may hold open: the first are answered 3 until the files run out, every
// other one's Switch Keyword fails (status 3, an error reply) and the
// server writes a line for each saying why.
TEST_P(CrowdOfFiles, ClientsPastTheFilesTheServerMayHoldOpenAreTold) {
  constexpr int kClients = 140;
  for (int i = 0; i < kClients; i++)
    writeDocument("@document Own " + std::to_string(i) + "\n@topic 1 intro Intro\n@keywords one\nText.\n",
                  "set" + std::to_string(i) + ".vhs");
  Server &server = serve(GetParam());
  ASSERT_TRUE(server.alive());
  std::string out, err;
  int status = runCrowd({std::to_string(kClients), std::filesystem::current_path().string(), "own-sets"},
                        server.pid(), &out, &err);
  EXPECT_EQ(status, 1) << out << err;
  Tally tally = tallyOf(out);
  EXPECT_GT(tally.three, 100) << out;
  EXPECT_GT(tally.failed, 0) << out;
  EXPECT_EQ(tally.three + tally.failed, kClients) << out;
  EXPECT_EQ(tally.otherwise, 0) << out;
  EXPECT_EQ(count(err, "failed with status 3\n"), tally.failed) << err;
  std::string said = server.err();
  EXPECT_EQ(count(said, "could not all be opened: Too many resource files open.\n"), tally.failed) << said;
  EXPECT_EQ(count(said, "\n"), tally.failed) << said;
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
}

INSTANTIATE_TEST_SUITE_P(Transports, CrowdOfFiles, testing::Values("dde"), transportName);

}  // namespace
