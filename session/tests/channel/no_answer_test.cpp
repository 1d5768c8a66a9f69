// Why a connect failed, over both stream transports: an other end that is
// there but does not answer in time raises Address/NoAnswer, one where
// nobody listens raises Address itself, so that a caller can tell a slow
// server from a gone one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/dde/rendezvous.h"
#include "platform/sockets/winsock.h"
#include "platform/testing.h"
#include "session/tests/channel/channel_test.h"

namespace {

using namespace chantest;

class ConnectFailure : public ChannelTest {
 protected:
  void TearDown() override {
    if (stuck_ >= 0) close(stuck_);
    if (!stuckPath_.empty()) unlink(stuckPath_.c_str());
    ChannelTest::TearDown();
  }
  // A DDE endpoint of the service that listens, but whose process never
  // comes to take a connection.
  void listenWithoutTaking(const std::string &service) {
    stuck_ = platform::dde::listenForService(std::getenv("NEMBRA_DDE_DIR"), platform::dde::serviceKey(service), 99,
                                             0, &stuckPath_);
    ASSERT_GE(stuck_, 0);
  }
  // A tcp port nobody listens on any more.
  std::string closedPort() {
    vcommChannel *gone = listenOn("tcp");
    std::string port = gone->local.port;
    vcommDestroyChannel(gone);
    return port;
  }

 private:
  int stuck_ = -1;
  std::string stuckPath_;
};

TEST_F(ConnectFailure, ASlowOtherEndRaisesNoAnswerAndAGoneOneAddress) {
  struct Row {
    const char *what;
    const char *transport;
    std::function<std::string()> arrange;  // answers the port to connect to
    const vexClass *raised;
  };
  const Row rows[] = {
      {"dde: a listener that takes nothing in the time", "dde",
       [&] {
         listenWithoutTaking("stuck");
         platformTestDdeTimeOutConnects(1);
         return std::string("stuck");
       },
       &vcommNoAnswerClass},
      {"dde: nobody serves the name", "dde", [] { return std::string("nobody"); }, &vcommAddressClass},
      {"tcp: the connect timed out", "tcp",
       [&] {
         std::string port = keep(listenOn("tcp"))->local.port;
         platformTestFailNext("connect", 1, WSAETIMEDOUT);
         return port;
       },
       &vcommNoAnswerClass},
      {"tcp: the connect was refused", "tcp", [&] { return closedPort(); }, &vcommAddressClass},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string port = row.arrange();
    vcommChannel *client = keep(channelTo(row.transport, "", port));
    EXPECT_EQ(raised([&] { vcommOpen(client); }), row.raised);
    EXPECT_FALSE(client->flags & vcommCHANNEL_OPEN);
    EXPECT_EQ(client->driverData, nullptr);
  }
}

}  // namespace
