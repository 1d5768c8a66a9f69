// A browser window's menu held open in the help server as a real process
// (pulled down, or its bar left lit after Escape): the menu's own loop
// serves what the main loop serves, so a new client is answered, over the
// local transport and tcp, and SIGTERM ends the server, while the menu
// stays as it was.
#include <chrono>
#include <cstdio>
#include <tuple>

#include "platform/tests/support/peer_process.h"
#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

// The window lines of the menus shown (popups have no title).
Lines menusShown(Server &server) {
  Lines menus;
  for (const std::string &line : server.control().lines("windows"))
    if (titles({line}) == Lines{""} && frameOf(line).shown) menus.push_back(line);
  return menus;
}

class HeldMenu : public ProcessTest, public testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(HeldMenu, ANewClientIsAnsweredAndSigtermEndsTheServer) {
  const std::string transport = std::get<0>(GetParam());
  const bool barOnly = std::get<1>(GetParam());
  Server &server = startServing(transport);
  // A client that comes with no menu held: the real time from its start
  // to its first answer, beside which the late one's is printed. It stays,
  // as the late one does, asking nothing more.
  auto started = std::chrono::steady_clock::now();
  PeerProcess early(HELP_FLOOD_CLIENT, {"early", here("guide.vhs"), "quiet"});
  ASSERT_EQ(early.line(), "serving") << server.err();
  std::chrono::duration<double> earlyTook = std::chrono::steady_clock::now() - started;
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(keyword(session, 1, "one"), 3);
  // The reader's window, opened last, is on top of the early client's.
  Lines shown = containing(shownWindows(server), "\"reader: Intro\"");
  ASSERT_EQ(shown.size(), 1u) << server.err();
  Frame frame = frameOf(shown[0]);
  // The first title of the bar, below the caption (19) inside the border
  // (4).
  std::string title = "click " + std::to_string(frame.x + 4 + 12) + " " + std::to_string(frame.y + 4 + 19 + 9);
  ASSERT_EQ(server.control().ask(title), Lines{"ok"});
  EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  ASSERT_EQ(menusShown(server).size(), 1u) << "no menu pulled down";
  if (barOnly) {
    ASSERT_EQ(server.control().ask("key Escape"), Lines{"ok"});
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
    EXPECT_TRUE(menusShown(server).empty());
  }

  // A client that comes now is answered.
  started = std::chrono::steady_clock::now();
  PeerProcess client(HELP_FLOOD_CLIENT, {"late", here("guide.vhs"), "quiet"});
  EXPECT_EQ(client.line(), "serving") << server.err();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("%s, menu %s: a new client was answered %.3f s after its start (%.3f s with no menu held)\n",
              transport.c_str(), barOnly ? "bar lit" : "pulled down", took.count(), earlyTook.count());

  // The menu was held all the while: still shown, or, with the bar lit,
  // Down pulls it down again.
  if (barOnly) {
    ASSERT_EQ(server.control().ask("key Down"), Lines{"ok"});
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  }
  EXPECT_EQ(menusShown(server).size(), 1u) << "the menu was not held";

  // The signal ends the server, the menu still held; the clients hear
  // their sessions end.
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(server.err(), "");
  for (PeerProcess *peer : {&early, &client}) {
    int ended = peer->wait();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "wait status " << ended;
  }
}

INSTANTIATE_TEST_SUITE_P(Menus, HeldMenu, testing::Combine(testing::Values("dde", "tcp"), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>> &info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_BarLit" : "_PulledDown");
                         });

}  // namespace
