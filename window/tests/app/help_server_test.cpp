// The bridge against the real help server "vmarlok" (started by the first
// request, as a client of an installed server starts it), over the local
// transport and tcp: a keyword the client has no documents for is refused
// (the test program's client finds no help file set, so the server holds
// no documents for it), and the bridge's shutdown ends the server, which
// takes its reference file with it.
#include <chrono>
#include <thread>

#include "window/tests/app/helpbridge_test.h"

namespace {

using namespace bridgetest;

class HelpBridgeOnServer : public HelpBridgeTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    HelpBridgeTest::SetUp();
    setenv("PATH", (std::string(HELP_SERVER_DIRECTORY) + ":/usr/bin:/bin").c_str(), 1);
    setenv("VMARLOK_TRANSPORT", GetParam() == "dde" ? "" : GetParam().c_str(), 1);
  }

  // Asks the server to shut down and waits (real time) for its reference
  // file to go.
  bool shutDownServer() {
    vhelpShutdownServer(vhelpGetDefaultWindow());
    for (int i = 0; i < 400; ++i) {
      veventFlush();
      if (!helptest::exists(reference())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

// A keyword without topics for the client shows nothing: the request
// fails; the shutdown then ends the server.
TEST_P(HelpBridgeOnServer, AKeywordWithoutTopicsFailsAndTheShutdownEndsTheServer) {
  expectStart();
  vhelpRoot *window = proxy();
  vstrGuard word(counted("no such keyword anywhere"));
  vhelpSwitchKeyword(window, word.get(), nullptr);
  ASSERT_TRUE(awaitCodes(window, 1));
  EXPECT_EQ(codes()[idOf(window)], std::vector<int>{vhelpNOTIFY_FAILED});
  EXPECT_TRUE(helptest::exists(reference())) << "the server started and published";
  EXPECT_TRUE(shutDownServer());
}

INSTANTIATE_TEST_SUITE_P(Transports, HelpBridgeOnServer, testing::Values("dde", "tcp"),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
