// DDE clients of the demo service that hold up nobody: one whose
// conversation ends before the server reported it opened (its session
// fails at once, the next client is served, SIGTERM ends the server), and
// one that says nothing once its session is opening (the next client is
// served while the server waits for it). And a client of either transport
// that says nothing while the server waits for its hello: SIGTERM ends the
// server all the same. And 200 clients at once of a service in this
// process, each opened beside the others; and a client whose DDE connect or
// advise start waits for a partner that never answers, which SIGTERM ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/dde/rendezvous.h"
#include "platform/dde/wire.h"
#include "platform/tests/support/wait_bound.h"
#include "runtime/vtimer.h"
#include "session/protocol/vbegetter_testing.h"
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

// The endpoint of the DDE service of the reference (taken), and its name.
std::string endpointOf(vinstance *reference, std::string *service) {
  vsession *probe = sessionTo(reference);
  *service = drain(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT)));
  vsessionDestroy(probe);
  std::string directory, problem;
  if (!dde::rendezvousDirectory(&directory, &problem)) return "";
  std::string folded = *service;
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> endpoints = dde::serviceEndpoints(directory, dde::serviceKey(folded));
  return endpoints.size() == 1 ? endpoints[0] : "";
}

std::string demoEndpoint(const Demo &demo, std::string *service) { return endpointOf(demo.reference("dde"), service); }

// A client's message of the type and id on its item "rawclient".
dde::Message onItem(dde::MessageType type, uint32_t id) {
  dde::Message message;
  message.type = type;
  message.id = id;
  message.format = CF_TEXT;
  message.item = "rawclient";
  return message;
}

// A conversation's first two messages: the initiate and the advise start.
void initiateAndAdvise(int fd, const std::string &service) {
  dde::Message initiate;
  initiate.type = dde::MessageType::Initiate;
  initiate.pid = static_cast<uint32_t>(getpid());
  initiate.service = service;
  initiate.topic = "vcomm";
  sendMessage(fd, initiate);
  sendMessage(fd, onItem(dde::MessageType::AdviseStart, 1));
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

// Runs the event loop until `done` holds, looking every 10 ms of the
// platform clock: what is waited for here reports through no callback.
bool pollUntil(std::function<bool()> done) {
  vtimer *look = vtimerCreate();
  look->nanoseconds = 10000000;
  vtimerSetRepeating(look, 1);
  look->callback = [](vtimer *) { waitCheck(); };
  vtimerStart(look);
  bool reached = waitUntil(std::move(done));
  vtimerDestroy(look);
  return reached;
}

// 200 DDE clients connect at once to a service in this process whose
// sessions have no callback, and say their hello only once every one has
// the server's. Each accepted session is opened beside the others: none
// inside another's open, which (waiting there for its client's hello)
// opened the clients that came meanwhile one inside the other, 200 deep.
// Every client is answered, and every session opens on its client's hello.
TEST_F(SessionTest, TwoHundredClientsAtOnceAreOpenedOneBesideTheOther) {
  constexpr size_t kClients = 200;
  vservice *service = serviceOn("dde");
  service->ownSession->notify = nullptr;
  vserviceEnable(service);
  std::string name;
  std::string endpoint = endpointOf(vserviceGetReference(service), &name);
  ASSERT_FALSE(endpoint.empty());
  _vserviceBegetterTestResetDeepestOpen();
  std::vector<int> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(dde::connectEndpoint(endpoint));
    ASSERT_GE(clients.back(), 0);
    initiateAndAdvise(clients.back(), name);
  }
  EXPECT_TRUE(pollUntil([&] { return service->priv->sessionCount == kClients; }));
  EXPECT_EQ(_vserviceBegetterTestDeepestOpen(), 1);
  size_t answered = 0;
  for (int fd : clients) answered += receivedFromServer(fd, dde::MessageType::AdviseData);
  EXPECT_EQ(answered, kClients);
  dde::Message hello = onItem(dde::MessageType::Poke, 2);
  hello.data.assign(vkelprodefHello, vkelprodefHello + vkelprodefHELLO_SIZE);
  hello.data.push_back(1);  // the driver's filler: one byte that counts itself
  for (int fd : clients) sendMessage(fd, hello);
  EXPECT_TRUE(pollUntil([&] {
    size_t open = 0;
    for (uint32_t i = 0; i < service->priv->sessionCount; ++i)
      open += (service->priv->sessions[i]->flags & vsessionFLAG_OPEN) != 0;
    return open == kClients;
  }));
  for (int fd : clients) close(fd);
  vserviceDestroy(service);
}

// A DDE client waits in DdeConnect for a partner that never answers its
// initiate, or in DdeClientTransaction for one that never acknowledges its
// advise start. SIGTERM, sent once the partner has the request, ends the
// wait as its time-out would (within 1 s of real time), and the loop then
// ends at once: the program exits with status 0.
enum class DdeWait { Connect, Transaction };

void PrintTo(DdeWait wait, std::ostream *out) { *out << (wait == DdeWait::Connect ? "connect" : "transaction"); }

HDDEDATA CALLBACK nothingAnswered(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// The next message on a blocking connection, or an Ack for none.
dde::Message received(int fd) {
  std::vector<uint8_t> buffer(dde::kMaxPacket);
  dde::Reader reader;
  dde::Message message;
  ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
  if (got <= 0 || reader.feed(buffer.data(), static_cast<size_t>(got), &message) != dde::Reader::Result::Complete)
    message = dde::Message();
  return message;
}

[[noreturn]] void waitThenSigterm(DdeWait wait) {
  veventStartup();
  std::string directory, problem, path;
  if (!dde::rendezvousDirectory(&directory, &problem)) _exit(2);
  int listener = dde::listenForService(directory, dde::serviceKey("mute"), 1, 0, &path);
  if (listener < 0 || fcntl(listener, F_SETFL, 0) != 0) _exit(2);  // the partner blocks in accept
  static std::atomic<std::chrono::steady_clock::time_point> sent{};
  // The partner: takes the request and stays silent, its connection open;
  // the signal goes to the process, which only the waiting thread takes.
  std::thread partner([listener, wait] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // (Connections that end at once, looking whether the endpoint is alive,
    // come and go first.)
    int fd;
    while ((fd = accept(listener, nullptr, nullptr)) >= 0 && received(fd).type != dde::MessageType::Initiate) close(fd);
    if (fd < 0) _exit(3);
    if (wait == DdeWait::Transaction) {
      dde::Message reply;
      reply.type = dde::MessageType::InitiateReply;
      reply.accepted = true;
      sendMessage(fd, reply);
      if (received(fd).type != dde::MessageType::AdviseStart) _exit(3);
    }
    sent = std::chrono::steady_clock::now();
    kill(getpid(), SIGTERM);
  });
  DWORD instance = 0;
  if (DdeInitializeA(&instance, nothingAnswered, APPCMD_FILTERINITS, 0) != DMLERR_NO_ERROR) _exit(2);
  HSZ service = DdeCreateStringHandleA(instance, "mute", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance, "vcomm", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, service, topic, nullptr);
  bool ended = wait == DdeWait::Connect
                   ? conversation == nullptr
                   : conversation && !DdeClientTransaction(nullptr, 0, conversation, topic, CF_TEXT, XTYP_ADVSTART,
                                                           45000, nullptr);
  auto took = std::chrono::steady_clock::now() - sent.load();
  partner.join();
  if (!ended) _exit(4);
  if (took > std::chrono::seconds(1)) _exit(5);
  veventRunMain();  // the stop the signal asked for ends it at once
  _exit(0);
}

class DdeWaitSignal : public SessionTest, public testing::WithParamInterface<DdeWait> {};

TEST_P(DdeWaitSignal, SigtermEndsTheWaitAndTheProgramWithStatus0) {
  EXPECT_EXIT(waitThenSigterm(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Waits, DdeWaitSignal, testing::Values(DdeWait::Connect, DdeWait::Transaction),
                         [](const testing::TestParamInfo<DdeWait> &info) {
                           return info.param == DdeWait::Connect ? "connect" : "transaction";
                         });

INSTANTIATE_TEST_SUITE_P(Transports, SilentClient, testing::Values("tcp", "dde"));

}  // namespace
