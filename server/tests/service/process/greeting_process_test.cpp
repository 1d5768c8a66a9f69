// The greeting time of the help service as a real process, over the local
// transport and tcp: connections that never finish their hello, or trickle
// it a byte a second, are closed once it has passed; a client past its
// hello is not cut in the middle of a later message.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

#include "platform/dde/rendezvous.h"
#include "platform/dde/wire.h"
#include "server/tests/service/process/process_fixture.h"
#include "session/protocol/vkelprodef.h"

namespace {

using namespace proctest;

// Reads what the server sent until `count` bytes have come (false when the
// connection ended or nothing came within the tests' wait).
bool readBytesFrom(int fd, size_t count, std::string *got = nullptr) {
  std::string bytes;
  while (bytes.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    char buffer[256];
    if (poll(&ready, 1, kWaitMs) != 1) return false;
    ssize_t n = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
    if (n <= 0) return false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (got) *got = bytes;
  return true;
}

// Whether the server has ended the connection: -1 while it is open and
// nothing waits, 0 once ended (what came before is read and dropped).
int closedByServer(int fd, int ms = 0) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, ms) != 1) return -1;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return 0;
  }
}

// A raw client over tcp: connected to the service's port at the address
// the reference file gives.
int tcpConnection() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(referenceAttribute(vsessionATTRIBUTE_PORT).c_str())));
  if (inet_pton(AF_INET, referenceAttribute(vsessionATTRIBUTE_LOCATION).c_str(), &address.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace dde = platform::dde;

void sendPackets(int fd, const dde::Message &message) {
  for (const std::vector<uint8_t> &packet : dde::encode(message))
    ASSERT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
}

// A raw connection to the service's endpoint in the rendezvous folder.
int ddeConnection(std::string *service) {
  *service = referenceAttribute(vsessionATTRIBUTE_PORT);
  std::string directory, problem;
  if (!dde::rendezvousDirectory(&directory, &problem)) return -1;
  std::string folded = *service;
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> endpoints = dde::serviceEndpoints(directory, dde::serviceKey(folded));
  return endpoints.size() == 1 ? dde::connectEndpoint(endpoints[0]) : -1;
}

// The conversation's first messages, as the channel driver sends them: the
// initiate and the advise start on the client's item. True once the server
// has sent its hello (the advise data that carries it).
bool ddeConversation(int fd, const std::string &service) {
  dde::Message initiate;
  initiate.type = dde::MessageType::Initiate;
  initiate.pid = static_cast<uint32_t>(getpid());
  initiate.service = service;
  initiate.topic = "vcomm";
  sendPackets(fd, initiate);
  dde::Message advise;
  advise.type = dde::MessageType::AdviseStart;
  advise.id = 1;
  advise.format = 1;  // CF_TEXT
  advise.item = "rawclient";
  sendPackets(fd, advise);
  dde::Reader reader;
  std::vector<uint8_t> packet(dde::kMaxPacket);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kWaitMs) != 1) return false;
    ssize_t got = recv(fd, packet.data(), packet.size(), 0);
    if (got <= 0) return false;
    dde::Message message;
    if (reader.feed(packet.data(), static_cast<size_t>(got), &message) == dde::Reader::Result::Complete &&
        message.type == dde::MessageType::AdviseData)
      return true;
  }
}

// One byte of the hello as the channel driver pokes a write: the byte and
// a filler that counts itself.
void ddePokeByte(int fd, uint32_t id, unsigned char byte) {
  dde::Message poke;
  poke.type = dde::MessageType::Poke;
  poke.id = id;
  poke.format = 1;
  poke.item = "rawclient";
  poke.data = {byte, 1};
  sendPackets(fd, poke);
}

// How a client greets, or does not: what it does once connected (false
// when that failed) and at each second after.
struct GreetingCase {
  const char *name;
  const char *transport;
  bool (*connected)(int fd, const std::string &service);
  void (*eachSecond)(int fd, int second);
};

void PrintTo(const GreetingCase &c, std::ostream *out) { *out << c.name; }

class Greeting : public ProcessTest, public testing::WithParamInterface<GreetingCase> {};
using GreetedClient = ProcessTest;

// The connection is held for the greeting time (10 s of the platform
// clock, its last millisecond included: a timer runs once the clock is past
// its time) and closed after it; the service still answers a client that
// greets.
TEST_P(Greeting, AConnectionThatDoesNotFinishItsHelloInTimeIsClosed) {
  const GreetingCase &c = GetParam();
  Server &server = startServing(c.transport);
  std::string service;
  int fd = std::string(c.transport) == "tcp" ? tcpConnection() : ddeConnection(&service);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(c.connected(fd, service));
  for (int second = 1; second < vkelprodefGREETING_SECONDS; second++) {
    EXPECT_EQ(server.control().ask("advance 1000"), Lines{"ok"});
    if (c.eachSecond) c.eachSecond(fd, second);
  }
  EXPECT_EQ(server.control().ask("advance 999"), Lines{"ok"});
  EXPECT_EQ(closedByServer(fd), -1) << "closed before its time";
  EXPECT_EQ(server.control().ask("advance 2"), Lines{"ok"});
  EXPECT_EQ(closedByServer(fd, kWaitMs), 0) << "still open past its time";
  close(fd);
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(keyword(session, 1, "one"), 3);
  EXPECT_EQ(server.err(), "");
}

bool readsTheTcpHello(int fd, const std::string &) { return readBytesFrom(fd, vkelprodefHELLO_SIZE); }

void sendsAHelloByte(int fd, int second) {
  ASSERT_EQ(send(fd, vkelprodefHello + second - 1, 1, MSG_NOSIGNAL), 1);
}

bool nothing(int, const std::string &) { return true; }

bool ddeReadsTheHello(int fd, const std::string &service) { return ddeConversation(fd, service); }

void pokesAHelloByte(int fd, int second) {
  ddePokeByte(fd, static_cast<uint32_t>(second + 1), vkelprodefHello[second - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, Greeting,
    testing::Values(GreetingCase{"tcp_silent_after_the_servers_hello", "tcp", readsTheTcpHello, nullptr},
                    GreetingCase{"tcp_a_byte_a_second", "tcp", readsTheTcpHello, sendsAHelloByte},
                    GreetingCase{"dde_never_initiating", "dde", nothing, nullptr},
                    GreetingCase{"dde_silent_after_the_servers_hello", "dde", ddeReadsTheHello, nullptr},
                    GreetingCase{"dde_a_byte_a_second", "dde", ddeReadsTheHello, pokesAHelloByte}),
    [](const testing::TestParamInfo<GreetingCase> &info) { return std::string(info.param.name); });

// A client that has greeted is never cut by the greeting time: one whose
// next message comes in two parts half a minute apart is answered (an
// invoke of a primitive the service does not have: an error reply).
TEST_F(GreetedClient, IsNotCutInTheMiddleOfAMessage) {
  Server &server = startServing("tcp");
  int fd = tcpConnection();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, vkelprodefHello, vkelprodefHELLO_SIZE, MSG_NOSIGNAL), static_cast<ssize_t>(vkelprodefHELLO_SIZE));
  ASSERT_TRUE(readBytesFrom(fd, vkelprodefHELLO_SIZE));
  // Length 13, request 1, invoke, the name "bogus" in ISO 8859-1.
  const unsigned char invoke[] = {0, 0, 0, 13, 1, 0, 0, 0, 1, 0x44, 2, 5, 'b', 'o', 'g', 'u', 's'};
  ASSERT_EQ(send(fd, invoke, 7, MSG_NOSIGNAL), 7);
  EXPECT_EQ(server.control().ask("advance 30000"), Lines{"ok"});
  EXPECT_EQ(closedByServer(fd), -1);
  ASSERT_EQ(send(fd, invoke + 7, sizeof invoke - 7, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof invoke - 7));
  std::string reply;
  ASSERT_TRUE(readBytesFrom(fd, 9, &reply)) << "no answer";
  EXPECT_EQ(static_cast<unsigned char>(reply[8]), 3) << "not an error reply";
  close(fd);
}

}  // namespace
