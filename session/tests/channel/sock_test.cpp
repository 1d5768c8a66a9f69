// The socket driver within one process: how addresses are resolved and
// refused, listening on an ephemeral port, socket number 0, the library
// missing or not starting, notifications of a closed socket that must not
// reach the next socket given its number, buffer options and the readable
// count's workaround.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sockets/winsock.h"
#include "platform/testing.h"
#include "resource/prefs/vpref.h"
#include "session/tests/channel/channel_test.h"

namespace {

using namespace chantest;

using SocketDriver = ChannelTest;

// Location and port texts: a leading digit means a number, "*" the
// broadcast address (datagrams only), anything else a name to look up.
TEST_F(SocketDriver, ConnectingResolvesOrRefusesTheAddress) {
  vcommChannel *listener = keep(listenOn("tcp"));
  const std::string port = listener->local.port;
  vcommChannel *gone = listenOn("tcp");
  const std::string closedPort = gone->local.port;
  vcommDestroyChannel(gone);

  struct Row {
    const char *transport;
    std::string location;
    std::string port;
    const char *message;  // null: it opens
    int error;
  };
  const Row rows[] = {
      {"tcp", "127.0.0.1", port, nullptr, 0},
      {"tcp", "localhost", port, nullptr, 0},
      {"udp", "*", "9", nullptr, 0},
      {"tcp", "*", port, "Cannot use a broadcast address as location for non-datagram transport", 0},
      {"tcp", "127.0.0.1", "", "address has no port", 0},
      {"tcp", "127.0.0.1", "65536", "port number out of range", 0},
      {"tcp", "127.0.0.1", "no-such-service-here", "getservbyname() failed", 0},
      {"tcp", "127.0.0.1", closedPort, "connect() failed", WSAECONNREFUSED},
      {"tcp", std::string(64, 'h'), port, "location text too long", 0},
      {"tcp", "127.0.0.1", std::string(64, '1'), "port text too long", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.transport) + " " + row.location.substr(0, 16) + ":" + row.port.substr(0, 16));
    vcommChannel *channel = keep(channelTo(row.transport, row.location, row.port));
    const vexClass *exClass = nullptr;
    std::string message;
    int error = 0;
    vexWITH_HANDLING {
      vcommOpen(channel);
    } vexON_EXCEPTION {
      exClass = vexGetCurrentException()->exClass;
      message = vexGetCurrentException()->message ? vexGetCurrentException()->message : "";
      error = vexGetCurrentException()->errorNumber;
      vexDISCARD();
    } vexEND_HANDLING;
    if (!row.message) {
      EXPECT_EQ(exClass, nullptr) << message;
      EXPECT_TRUE(channel->flags & vcommCHANNEL_OPEN);
      EXPECT_TRUE(channel->remote.flags & vcommADDRESS_NATIVE);
      EXPECT_EQ(std::string(channel->remote.port), row.port);
      EXPECT_EQ(channel->local.transport, N(row.transport));
      if (row.location == "*") {
        EXPECT_EQ(channel->remote.nativeHost, INADDR_BROADCAST);
      }
    } else {
      EXPECT_EQ(exClass, &vcommAddressClass);
      EXPECT_EQ(message, row.message);
      if (row.error) {
        EXPECT_EQ(error, row.error);
      }
      EXPECT_FALSE(channel->flags & vcommCHANNEL_OPEN);
      EXPECT_EQ(channel->driverData, nullptr);
    }
  }
}

// The largest port number is taken: the connection goes to port 65535,
// refused there or accepted by whoever listens on it.
TEST_F(SocketDriver, PortNumberSixtyFiveThousandFiveHundredThirtyFiveIsTaken) {
  vcommChannel *channel = keep(channelTo("tcp", "127.0.0.1", "65535"));
  auto [exClass, message] = raisedWithMessage([&] { vcommOpen(channel); });
  EXPECT_TRUE(exClass == nullptr || message == "connect() failed") << message;
  EXPECT_TRUE(channel->remote.flags & vcommADDRESS_NATIVE);
  EXPECT_EQ(channel->remote.nativePort, 0xFFFFu);  // 65535 reads the same in either byte order
}

// A datagram to a broadcast address (a host whose last byte is 255) is
// sent: broadcasting is switched on for the socket, whether the address
// was given at the open or later, before a write.
TEST_F(SocketDriver, ADatagramToABroadcastAddressIsSent) {
  vcommChannel *listener = keep(listenOn("udp"));
  const std::string port = listener->local.port;
  auto sent = [](vcommChannel *channel) {
    long count = 0;
    auto [exClass, message] = raisedWithMessage([&] { count = vcommWrite(channel, "sent", 4); });
    EXPECT_EQ(exClass, nullptr) << message;
    return count;
  };
  vcommChannel *atOpen = keep(channelTo("udp", "127.255.255.255", port));
  vcommOpen(atOpen);
  EXPECT_EQ(sent(atOpen), 4);
  vcommChannel *later = keep(channelTo("udp", "127.0.0.1", port));
  vcommOpen(later);
  vcommSetAddressLocation(&later->remote, vscribeLiteral("127.255.255.255"));
  EXPECT_EQ(sent(later), 4);
}

// A datagram channel resolves a changed destination at its next write. One
// that cannot be resolved is refused, and the channel still sends to the
// next destination given.
TEST_F(SocketDriver, ADatagramDestinationThatCannotBeResolvedLeavesTheChannelWorking) {
  vcommChannel *listener = keep(listenOn("udp"));
  const std::string port = listener->local.port;
  vcommChannel *sender = keep(channelTo("udp", "127.0.0.1", port));
  vcommOpen(sender);
  vcommSetAddressPort(&sender->remote, vscribeLiteral("no-such-service-here"));
  auto [exClass, message] = raisedWithMessage([&] { vcommWrite(sender, "lost", 4); });
  EXPECT_EQ(exClass, &vcommAddressClass);
  EXPECT_EQ(message, "getservbyname() failed");
  vcommSetAddressPort(&sender->remote, vscribeString(port.c_str()));
  EXPECT_EQ(vcommWrite(sender, "sent", 4), 4);
  ASSERT_TRUE(waitUntil([&] { return countOf(listener, vcommEVENT_READABLE) > 0; }));
  char got[8];
  EXPECT_EQ(vcommRead(listener, got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "sent");
}

// A listener without a port gets one from the system, written into its
// local address as decimal text; a connection to it is accepted with the
// listener's callback and owner.
TEST_F(SocketDriver, AListenerWithoutAPortGetsOneAndAcceptsWithItsOwner) {
  for (const char *transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    vcommChannel *listener = keep(listenOn(transport));
    ASSERT_NE(listener->local.port, nullptr);
    const std::string port = listener->local.port;
    EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(std::stol(port), 0);
    EXPECT_EQ(listener->local.transport, N(transport));
    EXPECT_EQ(listener->driver->name, N("socket"));
    if (std::string(transport) == "tcp") {
      listener->owner = 42;
      vcommOpen(keep(channelTo("tcp", "127.0.0.1", port)));
      vcommChannel *server = acceptNext();
      ASSERT_NE(server, nullptr);
      EXPECT_EQ(server->owner, 42);
      EXPECT_EQ(server->callback, listener->callback);
      EXPECT_TRUE(server->flags & vcommCHANNEL_OPEN);
      EXPECT_EQ(std::string(server->local.port), port);
    }
  }
}

// The socket numbered 0 is found by its notifications like any other.
TEST_F(SocketDriver, SocketNumberZeroWorks) {
  vcommInitModule();
  vcommDestroyChannel(listenOn("tcp"));  // the library started, its window made
  close(0);
  vcommChannel *listener = keep(listenOn("tcp"));
  char target[64] = {};
  ASSERT_GT(readlink("/proc/self/fd/0", target, sizeof target - 1), 0);
  ASSERT_EQ(std::string(target).rfind("socket:", 0), 0u) << "the listener has socket 0";
  vcommChannel *client = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(client);
  vcommChannel *server = acceptNext();
  ASSERT_NE(server, nullptr);
  char got[2];
  EXPECT_EQ(vcommRead(server, got, 2), 0);
  vcommWrite(client, "ok", 2);
  ASSERT_TRUE(waitUntil([&] { return countOf(server, vcommEVENT_READ_DONE) == 1; }));
  EXPECT_EQ(std::string(got, 2), "ok");
}

// Without the socket library there are no "tcp" and "udp" transports; an
// address without a transport then goes to "dde".
TEST_F(SocketDriver, WithoutTheLibraryThereAreNoSocketTransports) {
  platformTestFailNext("LoadLibraryA", 1, ERROR_MOD_NOT_FOUND);
  vcommInitModule();
  for (const char *transport : {"tcp", "udp"})
    EXPECT_EQ(raised([&] { vcommDestroyChannel(listenOn(transport)); }), &vcommUnknownTransportClass) << transport;
  vcommChannel *channel = keep(channelTo("", "", "nobody"));
  EXPECT_EQ(raised([&] { vcommOpen(channel); }), &vcommAddressClass) << "no DDE server answers";
  EXPECT_EQ(channel->remote.transport, N("dde"));
}

// A library that does not start refuses the first listen or connect; a
// later one starts it.
TEST_F(SocketDriver, ALibraryThatDoesNotStartRefusesUntilItDoes) {
  platformTestFailNext("WSAStartup", 2, WSASYSNOTREADY);
  auto [exClass, message] = raisedWithMessage([] { vcommDestroyChannel(listenOn("tcp")); });
  EXPECT_EQ(exClass, &vcommAddressClass);
  EXPECT_EQ(message, "could not initialize Windows Sockets.");
  EXPECT_EQ(raised([] { vcommDestroyChannel(listenOn("tcp")); }), nullptr);
}

// A socket closed while its notifications wait in the queue gives its
// number to the next socket; the waiting close notice must not close that
// one.
TEST_F(SocketDriver, NoticesOfAClosedSocketDoNotReachTheNextWithItsNumber) {
  vcommChannel *listener = keep(listenOn("tcp"));
  vcommChannel *first = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(first);
  vcommChannel *server = acceptNext();
  ASSERT_NE(server, nullptr);
  vcommClose(server);
  // Let the queue look at the sockets until the first end's close notice
  // is posted; take the notices out and put them back to see it.
  bool closeNoticed = false;
  for (int look = 0; look < 50 && !closeNoticed; ++look) {
    std::vector<MSG> notices;
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_REMOVE)) notices.push_back(message);
    for (const MSG &notice : notices) {
      closeNoticed |= WSAGETSELECTEVENT(notice.lParam) == FD_CLOSE;
      PostMessageA(notice.hwnd, notice.message, notice.wParam, notice.lParam);
    }
    if (!closeNoticed) WaitMessage();
  }
  ASSERT_TRUE(closeNoticed);
  vcommClose(first);
  vcommChannel *second = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(second);
  vcommChannel *secondServer = acceptNext();
  ASSERT_NE(secondServer, nullptr);
  ASSERT_TRUE(second->flags & vcommCHANNEL_OPEN) << "closed by a notice of the socket before it";
  char got[5];
  EXPECT_EQ(vcommRead(second, got, 5), 0);
  vcommWrite(secondServer, "still", 5);
  ASSERT_TRUE(waitUntil(
      [&] { return countOf(second, vcommEVENT_READ_DONE) == 1 || countOf(second, vcommEVENT_CLOSED) == 1; }));
  EXPECT_EQ(countOf(second, vcommEVENT_CLOSED), 0);
  EXPECT_EQ(std::string(got, 5), "still");
}

// A wait answers 0 when its time runs out with nothing for the driver, and
// 1 once a notification came and was handled.
TEST_F(SocketDriver, AWaitEndsWithTheTimeOrTheFirstNotification) {
  vcommChannel *listener = keep(listenOn("tcp"));
  vcommChannel *client = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(client);
  vcommChannel *server = acceptNext();
  ASSERT_NE(server, nullptr);
  DWORD start = GetTickCount();
  EXPECT_EQ(vcommWait(client, 500000000, 0), 0);
  EXPECT_GE(GetTickCount() - start, 500u);
  char got[3];
  EXPECT_EQ(vcommRead(client, got, 3), 0);
  vcommWrite(server, "hey", 3);
  start = GetTickCount();
  while (countOf(client, vcommEVENT_READ_DONE) == 0) ASSERT_EQ(vcommWait(client, 0, 5), 1);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(std::string(got, 3), "hey");
}

// Options 1 and 2 are the receive and send buffer sizes; option 0 is
// answered without a value; others are not handled.
TEST_F(SocketDriver, OptionsSetAndReadTheBufferSizes) {
  vcommChannel *listener = keep(listenOn("tcp"));
  vcommChannel *client = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(client);
  vcommDriver *driver = client->driver;
  for (int option : {1, 2}) {
    EXPECT_EQ(driver->setOption(client, option, 8192), 1);
    long value = 0;
    EXPECT_EQ(driver->getOption(client, option, &value), 1);
    EXPECT_EQ(value, 8192);
  }
  long untouched = -5;
  EXPECT_EQ(driver->getOption(client, 0, &untouched), 1);
  EXPECT_EQ(untouched, -5);
  EXPECT_EQ(driver->getOption(client, 3, &untouched), 0);
  EXPECT_EQ(driver->setOption(client, 3, 1), 0);
}

// With the preference "brokenSocketFionread", the readable count is no more
// than a peek of 8192 bytes finds: a reader that takes what is counted on
// each readable event gets the bytes in pieces of at most that.
TEST_F(SocketDriver, TheReadableCountWorkaroundCapsItAtAPeek) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("brokenSocketFionread"), vscribeLiteral("1"));
  vcommChannel *listener = keep(listenOn("tcp"));
  vcommChannel *client = keep(channelTo("tcp", "127.0.0.1", listener->local.port));
  vcommOpen(client);
  vcommChannel *server = acceptNext();
  ASSERT_NE(server, nullptr);
  const std::string bytes = patternBytes(20000);
  std::string got;
  long largest = 0;
  events().hook = [&](vcommChannel *channel, int event) {
    if (channel != server || event != vcommEVENT_READABLE) return;
    for (long available; (available = vcommBytesAvailable(server)) > 0;) {
      largest = std::max(largest, available);
      std::string piece((size_t)available, '\0');
      EXPECT_EQ(vcommRead(server, piece.data(), available), available);
      got += piece;
    }
  };
  vcommWrite(client, bytes.data(), (long)bytes.size());
  ASSERT_TRUE(waitUntil([&] { return got.size() == bytes.size(); }));
  EXPECT_EQ(largest, 8192);
  EXPECT_TRUE(got == bytes);
}

}  // namespace
