// DDE clients of the demo service that hold up nobody: one whose
// conversation ends before the server reported it opened (its session
// fails at once, the next client is served, SIGTERM ends the server), and
// one that says nothing once its session is opening (the next client is
// served while the server waits for it). And a client of either transport
// that says nothing while the server waits for its hello: SIGTERM ends the
// server all the same.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cctype>

#include "platform/dde/rendezvous.h"
#include "platform/dde/wire.h"
#include "platform/tests/support/wait_bound.h"
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;
namespace dde = platform::dde;

void sendMessage(int fd, const dde::Message &message) {
  for (const std::vector<uint8_t> &packet : dde::encode(message))
    ASSERT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
}

// The next packet from the server: its size, 0 when the connection ended,
// -1 when nothing came within the tests' wait budget.
ssize_t nextPacket(int fd, std::vector<uint8_t> &buffer) {
  buffer.resize(dde::kMaxPacket);
  for (;;) {
    auto left = waitbound::deadline() - std::chrono::steady_clock::now();
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) != 1)
      return -1;
    ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return got < 0 ? 0 : got;
  }
}

// Reads until the server ends the connection; false when it did not within
// the tests' wait budget.
bool endedByServer(int fd) {
  std::vector<uint8_t> buffer;
  for (ssize_t got; (got = nextPacket(fd, buffer)) != 0;)
    if (got < 0) return false;
  return true;
}

// Reads the server's messages until one of the type arrives; false when
// the connection ended or nothing came within the tests' wait budget.
bool receivedFromServer(int fd, dde::MessageType type) {
  std::vector<uint8_t> buffer;
  dde::Reader reader;
  for (ssize_t got; (got = nextPacket(fd, buffer)) > 0;) {
    dde::Message message;
    dde::Reader::Result result = reader.feed(buffer.data(), static_cast<size_t>(got), &message);
    if (result == dde::Reader::Result::Invalid) return false;
    if (result == dde::Reader::Result::Complete && message.type == type) return true;
  }
  return false;
}

// The endpoint of the demo's DDE service, and its name.
std::string demoEndpoint(const Demo &demo, std::string *service) {
  vsession *probe = sessionTo(demo.reference("dde"));
  *service = drain(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT)));
  vsessionDestroy(probe);
  std::string directory, problem;
  if (!dde::rendezvousDirectory(&directory, &problem)) return "";
  std::string folded = *service;
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> endpoints = dde::serviceEndpoints(directory, dde::serviceKey(folded));
  return endpoints.size() == 1 ? endpoints[0] : "";
}

// A conversation's first two messages: the initiate and the advise start.
void initiateAndAdvise(int fd, const std::string &service) {
  dde::Message initiate;
  initiate.type = dde::MessageType::Initiate;
  initiate.pid = static_cast<uint32_t>(getpid());
  initiate.service = service;
  initiate.topic = "vcomm";
  sendMessage(fd, initiate);
  dde::Message advise;
  advise.type = dde::MessageType::AdviseStart;
  advise.id = 1;
  advise.format = CF_TEXT;
  advise.item = "rawclient";
  sendMessage(fd, advise);
}

// A session to the demo opens and an echo is answered.
void servedNext(const Demo &demo) {
  vsession *session = sessionTo(demo.reference("dde"));
  vsessionOpen(session);
  waitUntil([&] { return !notified(session).empty(); });
  ASSERT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
  Completion completion;
  int32_t answer = 0;
  completion.onResult = [&](vsessionStatement *statement) { vsessionStatementGetResults(statement, &answer); };
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kEchoInteger), &completion);
  vsessionStatementSetArguments(statement, 41);
  vsessionStatementSend(statement);
  waitUntil([&] { return !completion.statuses.empty(); });
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_RESULT});
  EXPECT_EQ(answer, 41);
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

class DdeEarlyEnd : public SessionTest {};

TEST_F(DdeEarlyEnd, AConversationEndedBeforeItOpenedHoldsUpNobody) {
  Demo demo({"dde"});
  ASSERT_TRUE(demo.ready());
  std::string service;
  std::string endpoint = demoEndpoint(demo, &service);
  ASSERT_FALSE(endpoint.empty());
  // The first client's initiate, advise start and a packet that breaks the
  // format reach the server together (it is stopped meanwhile), so that
  // one pass of its traffic opens the conversation and ends it.
  ASSERT_EQ(kill(demo.pid(), SIGSTOP), 0);
  siginfo_t stopped{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(demo.pid()), &stopped, WSTOPPED | WNOWAIT), 0);
  int first = dde::connectEndpoint(endpoint);
  ASSERT_GE(first, 0);
  initiateAndAdvise(first, service);
  const uint8_t broken[] = {0xEE};
  ASSERT_EQ(send(first, broken, sizeof broken, MSG_NOSIGNAL), 1);
  ASSERT_EQ(kill(demo.pid(), SIGCONT), 0);
  EXPECT_TRUE(endedByServer(first));
  close(first);

  servedNext(demo);
  // Nothing holds the server: it ends on SIGTERM, by itself.
  int status = demo.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST_F(DdeEarlyEnd, AClientSilentWhileItsSessionOpensHoldsUpNobody) {
  Demo demo({"dde"});
  ASSERT_TRUE(demo.ready());
  std::string service;
  std::string endpoint = demoEndpoint(demo, &service);
  ASSERT_FALSE(endpoint.empty());
  int silent = dde::connectEndpoint(endpoint);
  ASSERT_GE(silent, 0);
  initiateAndAdvise(silent, service);
  // The server's hello: its session of this client now waits for the
  // client's.
  ASSERT_TRUE(receivedFromServer(silent, dde::MessageType::AdviseData));
  servedNext(demo);
  close(silent);
  int status = demo.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A client that connects, takes the server's hello and says nothing: the
// server's session of it waits for the client's hello.
int silentClient(const Demo &demo, const std::string &transport) {
  if (transport == "dde") {
    std::string service;
    std::string endpoint = demoEndpoint(demo, &service);
    int fd = endpoint.empty() ? -1 : dde::connectEndpoint(endpoint);
    if (fd < 0) return -1;
    initiateAndAdvise(fd, service);
    EXPECT_TRUE(receivedFromServer(fd, dde::MessageType::AdviseData));
    return fd;
  }
  int fd = connectTo(demoPort(demo));
  char byte;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 1) << "no hello from the server";
  return fd;
}

class SilentClient : public SessionTest, public testing::WithParamInterface<const char *> {};

TEST_P(SilentClient, HoldsNoServerPastSIGTERM) {
  Demo demo({GetParam()});
  ASSERT_TRUE(demo.ready());
  int silent = silentClient(demo, GetParam());
  ASSERT_GE(silent, 0);
  // The server waits for the client up to 45 s; the signal ends the wait,
  // and the server, well before the peer's 20 s bound on its end.
  int status = demo.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  close(silent);
}

INSTANTIATE_TEST_SUITE_P(Transports, SilentClient, testing::Values("tcp", "dde"));

}  // namespace
