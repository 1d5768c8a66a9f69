// Sessions to the demo service in another process.
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

class DemoTransport : public SessionTest, public testing::WithParamInterface<const char *> {};

TEST_P(DemoTransport, EchoesAnInteger) {
  Demo demo({GetParam()});
  ASSERT_TRUE(demo.ready());
  vsession *session = sessionTo(demo.reference(GetParam()));
  vsessionOpen(session);
  runUntil([&] { return !notified(session).empty(); });
  ASSERT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
  Completion completion;
  int32_t got = 0;
  completion.onResult = [&](vsessionStatement *statement) { vsessionStatementGetResults(statement, &got); };
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kEchoInteger), &completion);
  vsessionStatementSetArguments(statement, 42);
  vsessionStatementSend(statement);
  runUntil([&] { return !completion.statuses.empty(); });
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{0});
  EXPECT_EQ(got, 42);
  vsessionStatementDestroy(statement);
  vsessionClose(session);
  runUntil([&] { return notified(session).size() == 2; });
  EXPECT_EQ(notified(session).back(), vsessionEVENT_CLOSED);
  vsessionDestroy(session);
}

INSTANTIATE_TEST_SUITE_P(Transports, DemoTransport, testing::Values("tcp", "dde"));

}  // namespace
