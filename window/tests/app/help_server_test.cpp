// The bridge against the real help server "vmarlok" (started by the first
// request, as a client of an installed server starts it), over the local
// transport and tcp. The test program's client, "wintest", finds its help
// file set as any client does, "wintest.vhs" in the installation's lib
// folder: the demo client's set of the sample documents, which the server
// finds in its own installation. A keyword without topics is refused; a
// keyword with topics is shown; a window closed in the server (its close
// box clicked through the server's control socket) tells its proxy; the
// bridge's shutdown ends the server, which takes its reference file with
// it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/tests/support/control_client.h"
#include "window/tests/app/helpbridge_test.h"

namespace {

using namespace bridgetest;

class HelpBridgeOnServer : public HelpBridgeTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    HelpBridgeTest::SetUp();
    setenv("PATH", (std::string(HELP_SERVER_DIRECTORY) + ":/usr/bin:/bin").c_str(), 1);
    setenv("VMARLOK_TRANSPORT", GetParam() == "dde" ? "" : GetParam().c_str(), 1);
    // The server the client starts opens its control socket here.
    setenv("NEMBRA_CONTROL", (root + "/vmarlok-%p.sock").c_str(), 1);
    if (!helptest::exists(lib + "/wintest.vhs"))
      std::filesystem::copy_file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/helpdemo.vhs", lib + "/wintest.vhs");
  }
  void TearDown() override {
    control_.reset();
    // A server a failed test left running is asked to go.
    if (helptest::exists(reference())) shutDownServer();
    unsetenv("NEMBRA_CONTROL");
    HelpBridgeTest::TearDown();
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

  // The control socket of the server the client started (the one socket in
  // the scratch folder).
  controltest::Client &control() {
    if (!control_) {
      std::string socket;
      for (const auto &entry : std::filesystem::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("vmarlok-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".sock")
          socket = entry.path().string();
      }
      EXPECT_NE(socket, "") << "the server opened no control socket";
      control_ = std::make_unique<controltest::Client>(socket, 20000);
    }
    return *control_;
  }
  // The titles of the server's shown windows that start with `start`, once
  // it is idle.
  std::vector<std::string> shownTitles(const std::string &start) {
    EXPECT_EQ(control().ask("idle"), std::vector<std::string>{"ok"});
    std::vector<std::string> found;
    for (const std::string &line : control().ask("windows")) {
      size_t open = line.find('"'), close = line.rfind('"');
      if (open == std::string::npos || close <= open || line.substr(close + 1).find(" shown") == std::string::npos)
        continue;
      std::string title = line.substr(open + 1, close - open - 1);
      if (title.rfind(start, 0) == 0) found.push_back(title);
    }
    return found;
  }

 private:
  std::unique_ptr<controltest::Client> control_;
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

// The stub's rows "keyword shown" and "window closed by the server" against
// the real server: the keyword's topic is shown (shown, then keyword) on
// the proxy's own window; closing that window in the server notifies the
// proxy closed and clears its shown flag, so destroying it sends nothing.
TEST_P(HelpBridgeOnServer, AKeywordIsShownAndTheServerClosingItsWindowTellsTheProxy) {
  expectStart();
  vhelpRoot *window = proxy();
  vstrGuard word(counted("bookmarks"));
  vhelpSwitchKeyword(window, word.get(), nullptr);
  ASSERT_TRUE(awaitCodes(window, 2));
  EXPECT_EQ(codes()[idOf(window)], (std::vector<int>{vhelpNOTIFY_SHOWN, vhelpNOTIFY_KEYWORD}));
  EXPECT_NE(reinterpret_cast<vhelpNembraWindow *>(window)->flags & vhelpNembraWindowFLAG_SHOWN, 0u);
  std::vector<std::string> titles = shownTitles("wintest: ");
  ASSERT_EQ(titles, std::vector<std::string>{"wintest: Bookmarks"});

  EXPECT_EQ(control().ask("close \"" + titles[0] + "\""), std::vector<std::string>{"ok"});
  ASSERT_TRUE(awaitCodes(window, 3));
  EXPECT_EQ(codes()[idOf(window)], (std::vector<int>{vhelpNOTIFY_SHOWN, vhelpNOTIFY_KEYWORD, vhelpNOTIFY_CLOSED}));
  EXPECT_EQ(reinterpret_cast<vhelpNembraWindow *>(window)->flags & vhelpNembraWindowFLAG_SHOWN, 0u);
  EXPECT_TRUE(shownTitles("wintest: ").empty());
  vhelpDestroy(window);
  EXPECT_TRUE(shutDownServer());
}

INSTANTIATE_TEST_SUITE_P(Transports, HelpBridgeOnServer, testing::Values("dde", "tcp"),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
