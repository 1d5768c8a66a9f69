// The help server as a real process under traffic: SIGTERM, SIGINT and
// SIGHUP end it cleanly, over the local transport and tcp, while twenty
// clients send without pause (flood_client.cpp).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/tests/support/peer_process.h"
#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

constexpr int kFloodClients = 20;

// The processor time (user and system, in seconds) a running process has
// used so far, from /proc; -1 when it cannot be read.
double processorSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t name = text.rfind(')');
  if (name == std::string::npos) return -1;
  std::istringstream fields(text.substr(name + 1));
  std::string field;
  long long ticks = 0;
  // After the name: the state is the first field, user and system time
  // the 12th and 13th.
  for (int i = 1; i <= 13 && fields >> field; i++)
    if (i >= 12) ticks += std::stoll(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The processor time of the children this process has waited for.
double childrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class UnderTraffic : public ProcessTest, public testing::WithParamInterface<std::tuple<std::string, int>> {};

// Every client has had an answer and sends on; the signal then ends the
// server: status 0, its reference file and control socket removed, the
// user file written (its owner's alone), nothing on the error output. The
// clients hear their sessions end. The real time from the signal to the
// server's end is printed (the figure the loop's fairness is judged by).
TEST_P(UnderTraffic, ASignalEndsTheServerCleanlyWhileClientsSendWithoutPause) {
  const std::string transport = std::get<0>(GetParam());
  const int number = std::get<1>(GetParam());
  Server &server = startServing(transport);
  std::vector<std::unique_ptr<PeerProcess>> clients;
  for (int i = 0; i < kFloodClients; i++)
    clients.push_back(std::make_unique<PeerProcess>(
        HELP_FLOOD_CLIENT, std::vector<std::string>{"flood" + std::to_string(i), here("guide.vhs")}));
  for (auto &client : clients) ASSERT_EQ(client->line(), "serving") << server.err();
  double reaped = childrenSeconds(), before = processorSeconds(server.pid());
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(server.pid(), number), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
  // Its processor time from the signal to its end: the real time less
  // what a busy machine kept it waiting.
  std::printf("%s, signal %d under %d clients: the server ended %.3f s after it, using %.2f s of processor time\n",
              transport.c_str(), number, kFloodClients, took.count(), childrenSeconds() - reaped - before);
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_FALSE(helptest::exists(server.socketPath()));
  struct stat status;
  ASSERT_EQ(lstat((home() + "/vnembrausr1.vr").c_str(), &status), 0) << "the user file was not written";
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(server.err(), "");
  for (auto &client : clients) {
    int ended = client->wait();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "wait status " << ended;
  }
}

std::string signalCaseName(const testing::TestParamInfo<std::tuple<std::string, int>> &info) {
  int number = std::get<1>(info.param);
  return std::get<0>(info.param) + (number == SIGHUP ? "_Sighup" : number == SIGINT ? "_Sigint" : "_Sigterm");
}

INSTANTIATE_TEST_SUITE_P(Signals, UnderTraffic,
                         testing::Combine(testing::Values("dde", "tcp"), testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         signalCaseName);

}  // namespace
