// The bytes on the wire between this process and the demo service, seen by
// a tap that relays the connection; and a peer written from the protocol's
// bytes alone, talking to the demo service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

// Relays one connection to the server's port on a thread of its own and
// keeps what went each way.
class Tap {
 public:
  explicit Tap(uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Tap() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }
  std::string fromClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_[0];
  }
  // What the client sent, once the tap has relayed at least `count` bytes of
  // it (or after ten seconds without them).
  std::string fromClientOnceItHas(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    relayed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_[0].size() >= count; });
    return sent_[0];
  }
  std::string fromServer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_[1];
  }

 private:
  void run() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_ && poll(&waiting, 1, 50) <= 0) {
    }
    if (stop_) return;
    int ends[2] = {accept(listener_, nullptr, nullptr), connectTo(serverPort_)};
    bool open[2] = {true, true};
    while (!stop_ && (open[0] || open[1])) {
      pollfd fds[2] = {{ends[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                       {ends[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t got = read(ends[side], buffer, sizeof buffer);
        if (got <= 0) {
          open[side] = false;
          shutdown(ends[1 - side], SHUT_WR);
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          sent_[side].append(buffer, static_cast<size_t>(got));
        }
        relayed_.notify_all();
        for (ssize_t done = 0; done < got;) {
          ssize_t put = write(ends[1 - side], buffer + done, static_cast<size_t>(got - done));
          if (put <= 0) break;
          done += put;
        }
      }
    }
    close(ends[0]);
    close(ends[1]);
  }

  uint16_t serverPort_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable relayed_;
  std::string sent_[2];  // from the client, from the server
};

std::string resultReply(uint32_t id, const std::string &value) {
  return message(id, 2, hex("12 00 00 00 00") + value);
}

std::string errorReply(uint32_t id, const std::string &text) {
  return message(id, 3, hex("12 03 00 00 00") + std::string{'\x44', '\x02', static_cast<char>(text.size())} + text);
}

const std::string kHello = hex("76 6b 65 6c 2e 70 72 6f 2e 31 00  00 00 00 16  ff ff ff ff  04"
                               "01 01  02 20 20 10 08 40 20  03 01  04 01 01  05 03  06");

class TapTest : public SessionTest {};

TEST_F(TapTest, TheBytesOnTheWire) {
  Demo demo({"tcp"});
  ASSERT_TRUE(demo.ready());
  Tap tap(demoPort(demo));
  vsession *session = sessionTo(demo.reference("tcp"));
  std::string port = std::to_string(tap.port());
  vstrGuard portText(vstrFromScribe(vscribeString(port.c_str()), nullptr));
  vstrGuard here(vstrFromScribe(vscribeLiteral("127.0.0.1"), nullptr));
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), portText.get());
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_LOCATION), P(vdatatagSTRING), here.get());
  vsessionOpen(session);
  waitUntil([&] { return !notified(session).empty(); });
  ASSERT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
  // The server greets without waiting for the client, so the session can open
  // before the tap's thread has taken the client's greeting off its socket.
  EXPECT_EQ(tap.fromClientOnceItHas(kHello.size()), kHello);
  EXPECT_EQ(tap.fromServer(), kHello);

  vsignature *notInterned = vsignatureCreate();
  vsignatureSetName(notInterned, N("noSuchPrimitive"));
  vsignature *notInService = vsignatureCreate();
  vsignatureSetName(notInService, N("Open"));
  Completion completions[4];
  vsessionStatement *statements[] = {
      statementFor(session, demo::signature(demo::kEchoInteger), &completions[0]),
      statementFor(session, demo::signature(demo::kFail), &completions[1]),
      statementFor(session, notInterned, &completions[2]),
      statementFor(session, notInService, &completions[3]),
  };
  vsessionStatementSetArguments(statements[0], 5);
  for (vsessionStatement *statement : statements) vsessionStatementSend(statement);
  waitUntil([&] { return !completions[3].statuses.empty(); });
  EXPECT_EQ(tap.fromClient(), kHello + message(1, 1, nameOperand("echoInteger") + hex("14 05")) +
                                  message(2, 1, nameOperand("fail")) + message(3, 1, nameOperand("noSuchPrimitive")) +
                                  message(4, 1, nameOperand("Open")));
  EXPECT_EQ(tap.fromServer(), kHello + resultReply(1, hex("14 05")) +
                                  errorReply(2, "Asynchronously generated error (fail)") +
                                  errorReply(3, "Unknown primitive name (noSuchPrimitive)") +
                                  errorReply(4, "Unknown primitive in service (Open)"));
  for (vsessionStatement *statement : statements) vsessionStatementDestroy(statement);

  size_t before[2] = {tap.fromClient().size(), tap.fromServer().size()};
  vsessionClose(session);
  waitUntil([&] { return notified(session).size() == 2; });
  EXPECT_EQ(tap.fromClient().substr(before[0]), hex("00 00 00 05 ff ff ff ff 05"));
  EXPECT_EQ(tap.fromServer().substr(before[1]), hex("00 00 00 05 ff ff ff ff 06"));
  vsessionDestroy(session);
  vinstanceDestroy(&notInterned->object.instance);
  vinstanceDestroy(&notInService->object.instance);
}

// A peer that knows nothing of this code, only the protocol's bytes.
std::string readExactly(int fd, size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    char buffer[512];
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

void writeAll(int fd, const std::string &bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A connection to the demo service over which both hellos went; -1 (the
// failure noted) when it could not be made.
int greetedConnection(const Demo &demo) {
  int fd = connectTo(demoPort(demo));
  EXPECT_GE(fd, 0);
  if (fd < 0) return -1;
  writeAll(fd, kHello);
  EXPECT_EQ(readExactly(fd, kHello.size()), kHello);
  return fd;
}

TEST_F(TapTest, APeerWrittenFromTheBytesAlone) {
  Demo demo({"tcp"});
  ASSERT_TRUE(demo.ready());
  int fd = greetedConnection(demo);
  ASSERT_GE(fd, 0);
  struct Exchange {
    std::string request;
    std::string reply;
  } exchanges[] = {
      {message(7, 1, nameOperand("echoString") + hex("44 02 07") + "interop"),
       resultReply(7, hex("44 03 07") + "interop")},
      {message(8, 1, nameOperand("echoRect") + hex("15 01 00 15 ff ff 14 03 16 00 01 00 00")),
       resultReply(8, hex("14 01 14 ff 14 03 15 00 01"))},
      {message(9, 1, nameOperand("echoUnsignedShort") + hex("11 ff ff")), resultReply(9, hex("11 ff ff"))},
      {message(10, 1, nameOperand("null")), message(10, 2, hex("12 00 00 00 00"))},
  };
  for (const Exchange &exchange : exchanges) {
    writeAll(fd, exchange.request);
    EXPECT_EQ(readExactly(fd, exchange.reply.size()), exchange.reply);
  }
  writeAll(fd, hex("00 00 00 05 ff ff ff ff 05"));
  EXPECT_EQ(readExactly(fd, 9), hex("00 00 00 05 ff ff ff ff 06"));
  close(fd);
}

// A configuration message with an option the server does not know, then,
// in a write of its own, a request: the option is refused, and the request
// is still answered on the same connection.
TEST_F(TapTest, AnUnknownConfigurationOptionDoesNotEndTheConnection) {
  Demo demo({"tcp"});
  ASSERT_TRUE(demo.ready());
  int fd = greetedConnection(demo);
  ASSERT_GE(fd, 0);
  uint32_t id = 20;
  for (const char *options : {"01 01 06 09", "01 01 09 00 06"}) {
    SCOPED_TRACE(options);
    writeAll(fd, message(0xFFFFFFFF, 4, hex(options)));
    writeAll(fd, message(++id, 1, nameOperand("echoInteger") + hex("14 05")));
    EXPECT_EQ(readExactly(fd, resultReply(id, hex("14 05")).size()), resultReply(id, hex("14 05")));
  }
  close(fd);
}

}  // namespace
