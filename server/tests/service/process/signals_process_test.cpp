// The help server as a real process under traffic: SIGTERM, SIGINT and
// SIGHUP end it cleanly, over the local transport and tcp, while twenty
// clients send without pause (flood_client.cpp).
#include <cstdio>
#include <tuple>

#include "platform/tests/support/peer_process.h"
#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

constexpr int kFloodClients = 20;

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
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(server.pid(), number), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
  std::printf("%s, signal %d under %d clients: the server ended %.3f s after it\n", transport.c_str(), number,
              kFloodClients, took.count());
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
