// The idle rules of a serving server as a real process on the held clock:
// it ends 300 s after start-up even with an Open File window open; a topic
// shown stops the timer; the last window's close, the client's or a
// user's, starts it again.
#include <tuple>

#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

using Idle = OverTransport;

// The timer's second (it runs once the clock is past its time): the loop
// is asked to stop and the process ends without the clock moving again,
// the deferred destructions run at once; status 0 (while a server whose
// timer has stopped lives on well past 600 s).
void expectEndingAt300(Server &server) {
  server.control().ask("advance 1001");
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
}

// Open File never stops the timer: alive at 299 s, gone at 300 s with its
// window open, status 0 and the reference file removed.
TEST_P(Idle, AServerEndsAt300SecondsWithAnOpenFileWindowOpen) {
  Server &server = startServing(GetParam());
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(openFile(session, 0, here("guide.vhs"), 0, vrect{0, 0, 0, 0}), 2);
  ASSERT_EQ(titles(shownWindows(server)), Lines{"Intro"});

  EXPECT_EQ(server.control().ask("advance 299000"), Lines{"ok"});
  EXPECT_TRUE(server.alive());
  EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  expectEndingAt300(server);
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(server.err(), "");
}

// A topic shown at 200 s stops the timer: alive long past 300 s. Closing
// the last window starts it again from then, whether the client asked for
// the close or a user clicked the window's close box (the client hears the
// same echo either way): alive 299 s later, gone at 300 s.
class IdleAfterClose : public ProcessTest, public testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(IdleAfterClose, ATopicShownStopsTheTimerAndTheLastCloseStartsIt) {
  const bool byCloseBox = std::get<1>(GetParam());
  Server &server = startServing(std::get<0>(GetParam()));
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(server.control().ask("advance 200000"), Lines{"ok"});
  ASSERT_EQ(keyword(session, 7, "one"), 3);
  EXPECT_EQ(server.control().ask("advance 400000"), Lines{"ok"});
  EXPECT_TRUE(server.alive());
  EXPECT_EQ(titles(shownWindows(server)), Lines{"reader: Intro"});

  if (byCloseBox) {
    EXPECT_EQ(server.control().ask("close \"reader: Intro\""), Lines{"ok"});
  } else {
    closeWindow(session, 7);
  }
  ASSERT_TRUE(waitUntil([] { return echoed().size() == 1; }));
  EXPECT_EQ(echoed(), std::vector<int32_t>{7});
  EXPECT_TRUE(shownWindows(server).empty());
  EXPECT_EQ(server.control().ask("advance 299000"), Lines{"ok"});
  EXPECT_TRUE(server.alive());
  EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  expectEndingAt300(server);
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Closers, IdleAfterClose, testing::Combine(testing::Values("dde", "tcp"), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>> &info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_CloseBox" : "_Client");
                         });

INSTANTIATE_TEST_SUITE_P(Transports, Idle, testing::Values("dde", "tcp"), transportName);

}  // namespace
