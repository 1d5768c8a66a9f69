// The socket library reached by name: loading, start-up, error codes, the
// notification rules of WSAAsyncSelect, options, closing, and the resolver.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/sockets/winsock.h"
#include "platform/testing.h"
#include "platform/tests/support/wait_bound.h"
#include "platform/window.h"

namespace {

// The entry points, resolved the way a caller of the library does.
struct Winsock {
// The entry point list is expanded twice, here into one null pointer per name and in load() into
// one lookup per name, so the members and the names looked up cannot drift apart.
#define FIELD(name, type) type name = nullptr;
  WINSOCK_ENTRY_POINTS(FIELD)
#undef FIELD
};

// Answers true only if every name was found. A missing name does not stop the loop of lookups: its
// pointer stays null and the rest are still resolved.
bool load(HMODULE module, Winsock *ws) {
  bool all = true;
#define RESOLVE(name, type)                                              \
  ws->name = reinterpret_cast<type>(GetProcAddress(module, #name));      \
  all = all && ws->name != nullptr;
  WINSOCK_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
  return all;
}

constexpr UINT kNote = WM_USER + 7;

// One notification taken apart: the message's wParam is the socket, and lParam carries the event
// and the error. Tests compare whole lists of these, so an extra or repeated notification fails as
// surely as a missing one.
struct Note {
  SOCKET socket;
  WORD event;
  WORD error;
  bool operator==(const Note &other) const {
    return socket == other.socket && event == other.event && error == other.error;
  }
};

// Lets gtest print the fields when two lists differ, instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Note &note) {
  return out << "{socket " << note.socket << ", event " << note.event << ", error " << note.error << "}";
}

using Notes = std::vector<Note>;

// Waits, outside the queue, until the descriptor is ready for `events`.
bool ready(SOCKET s, short events) {
  pollfd entry = {static_cast<int>(s), events, 0};
  // poll also reports errors and hang-ups that were not asked for, so a count of 1 is not enough:
  // one of the wanted events must be set. The wait ends after 10 seconds, and no window message is
  // consumed.
  return poll(&entry, 1, 10000) == 1 && (entry.revents & events);
}

// Each test gets one start-up of the library and one window that receives the notifications.
// Actions go through `ws`, and their effects are read back with take() when they must already be
// there, or with waitFor() when the loopback may need a moment.
class Sockets : public testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("wsock32.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(load(module, &ws));
    WSADATA data;
    // Start-up comes before any socket call, which would otherwise fail with WSANOTINITIALISED.
    ASSERT_EQ(ws.WSAStartup(MAKEWORD(1, 1), &data), 0);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "SocketNotes";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "SocketNotes", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  // Balances the single start-up, so the library ends here and closes the sockets a test left
  // open.
  void TearDown() override { ws.WSACleanup(); }

  // Every notification the queue has for the window now.
  Notes take() {
    Notes notes;
    MSG msg;
    // Never blocks, and the filter takes kNote alone, so other messages for the window stay in the
    // queue. An empty answer means that nothing was posted up to now, not that nothing will come.
    while (PeekMessageA(&msg, window, kNote, kNote, PM_REMOVE))
      notes.push_back(Note{msg.wParam, WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
    return notes;
  }
  // Takes notifications until one of `event` for `s` is among them (the
  // loopback may deliver a moment later); answers all taken. The failure is
  // noted when the test's wait budget runs out first.
  Notes waitFor(SOCKET s, WORD event) {
    Notes all;
    waitbound::WaitBound bound;
    for (;;) {
      for (const Note &note : take()) all.push_back(note);
      // Looks through everything gathered so far, not just the last batch. Since the whole list is
      // answered, a caller that compares it with a single note also proves that nothing else
      // arrived before it.
      for (const Note &note : all)
        if (note.socket == s && note.event == event) return all;
      if (bound.expired()) {
        ADD_FAILURE() << "notification " << event << " for socket " << s << " did not come within "
                      << waitbound::kBudgetSeconds << " s (the test's wait budget)";
        return all;
      }
      // Sleeps until a new message comes. The queue was just emptied of notifications by take(),
      // so the next round has something new to look at.
      WaitMessage();
    }
  }
  // `port` is stored as given and so must already be in network order; the tests pass 0, for which
  // the system picks a port.
  static sockaddr_in loopback(unsigned short port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = port;
    // Swaps 0x7F000001 into network order, so that the bytes in memory read 127, 0, 0, 1 on a
    // little-endian machine.
    address.sin_addr.s_addr = __builtin_bswap32(INADDR_LOOPBACK);
    return address;
  }
  // A listening stream socket on an ephemeral loopback port.
  SOCKET listener(sockaddr_in *bound) {
    SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    *bound = loopback(0);
    EXPECT_EQ(ws.bind(s, reinterpret_cast<sockaddr *>(bound), sizeof *bound), 0);
    int length = sizeof *bound;
    // Binding to port 0 leaves the choice to the system; this writes the chosen port into the
    // caller's address, which can then be used to connect.
    EXPECT_EQ(ws.getsockname(s, reinterpret_cast<sockaddr *>(bound), &length), 0);
    EXPECT_EQ(ws.listen(s, 16), 0);
    return s;
  }
  // A connected pair: the client end and the accepted end.
  void connected(SOCKET *client, SOCKET *server) {
    sockaddr_in address;
    SOCKET l = listener(&address);
    *client = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Works on one thread because the listening socket's queue completes the connection before
    // accept is called.
    ASSERT_EQ(ws.connect(*client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    *server = ws.accept(l, nullptr, nullptr);
    ASSERT_NE(*server, INVALID_SOCKET);
    // The accepted end lives on without its listener. Both ends are still blocking here, until a
    // test registers them or sets FIONBIO.
    ws.closesocket(l);
  }
  // Sends blocks of `size` bytes until the socket would block; answers the
  // bytes sent.
  size_t fill(SOCKET s, size_t size) {
    // The socket must be non-blocking, by registration or by FIONBIO; on a blocking one the last
    // send would never return.
    std::string block(size, 'f');
    size_t sent = 0;
    for (;;) {
      int n = ws.send(s, block.data(), static_cast<int>(block.size()), 0);
      if (n == SOCKET_ERROR) break;
      // A send may take only part of a block, so the bytes accepted are added up, not the blocks.
      sent += static_cast<size_t>(n);
    }
    // Makes sure that a full buffer ended the loop and not some other failure. That refused send
    // is also what arms the next FD_WRITE of a registered socket.
    EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
    return sent;
  }
  // Reads until `count` bytes came (the socket is blocking), or until none
  // came for a while.
  std::string readExactly(SOCKET s, size_t count) {
    std::string got;
    char buffer[4096];
    // Waiting for data first keeps the blocking recv from hanging. The result is shorter than
    // `count` after an end of stream, an error or a 10-second silence, so callers compare its
    // size.
    while (got.size() < count && ready(s, POLLIN)) {
      // Asks for no more than is still missing, so bytes after the first `count` stay in the
      // socket for the test to read.
      int n = ws.recv(s, buffer, static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  HMODULE module = nullptr;
  Winsock ws;
  HWND window = nullptr;
};

// Runs without the fixture, whose own load would upset the counting of loads below.
TEST(SocketLibrary, LoadsByNameAndResolvesItsEntryPointsOnly) {
  HMODULE module = LoadLibraryA("WSOCK32");
  ASSERT_NE(module, nullptr);
  // Callers in the old style take a handle below 32 for an error code, so a real module must lie
  // at or above it.
  EXPECT_GE(reinterpret_cast<uintptr_t>(module), 32u);
  Winsock ws;
  EXPECT_TRUE(load(module, &ws));
  EXPECT_EQ(GetProcAddress(module, "select"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // The socket names belong to the library's module alone and are not found through the program's
  // own.
  EXPECT_EQ(GetProcAddress(GetModuleHandleA(nullptr), "socket"), nullptr);

  EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // Loads are counted: the library goes with the last FreeLibrary.
  EXPECT_EQ(LoadLibraryA("wsock32.dll"), module);
  // Two loads were made, under two spellings of the name. The first release leaves the entry
  // points in place, the second removes them, and a third has nothing left to release.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetProcAddress(module, "socket"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "socket"), nullptr);
  EXPECT_FALSE(FreeLibrary(module));

  // Only the next load fails; the one after it succeeds again.
  platformTestFailNext("LoadLibraryA", 1, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("wsock32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_NE(LoadLibraryA("wsock32.dll"), nullptr);

  // Each call answers the mode that was set before it, so the second one shows what the first
  // stored.
  EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), 0u);
  EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

TEST(SocketLibrary, StartupGrantsTheVersionAskedUpToOneOne) {
  Winsock ws;
  ASSERT_TRUE(load(LoadLibraryA("wsock32.dll"), &ws));
  // Nothing but the byte-order calls works before start-up.
  EXPECT_EQ(ws.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(ws.WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(ws.gethostbyname("localhost"), nullptr);
  EXPECT_EQ(ws.htons(0x1234), 0x3412);
  // A cleanup without a start-up is an error, and must not push the count below zero.
  EXPECT_EQ(ws.WSACleanup(), SOCKET_ERROR);

  // A request above 1.1 is granted 1.1, and one between 1.0 and 1.1 is granted as asked. Version
  // 0.9 is refused, yet the data is still filled in, with 1.0 as the version. MAKEWORD takes the
  // major number first.
  struct Case {
    WORD asked;
    int answer;
    WORD granted;
  } cases[] = {
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(2, 2), 0, MAKEWORD(1, 1)},
      {MAKEWORD(1, 0), 0, MAKEWORD(1, 0)},
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, MAKEWORD(1, 0)},
  };
  for (const Case &c : cases) {
    WSADATA data;
    EXPECT_EQ(ws.WSAStartup(c.asked, &data), c.answer) << c.asked;
    EXPECT_EQ(data.wVersion, c.granted) << c.asked;
    EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
  }
  // Three start-ups succeeded: the third cleanup ends the library, and with
  // it every socket still open.
  SOCKET s = ws.socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  // The refused 0.9 was not counted. After two of the three cleanups the library still works, as
  // the close and the new socket show.
  EXPECT_EQ(ws.WSACleanup(), 0);
  EXPECT_EQ(ws.WSACleanup(), 0);
  EXPECT_EQ(ws.closesocket(s), 0);
  s = ws.socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(ws.WSACleanup(), 0);
  // The socket's value is the descriptor itself, so fcntl can tell that the last cleanup really
  // closed it. Nothing may open a descriptor in between, or the number could be in use again.
  EXPECT_EQ(fcntl(static_cast<int>(s), F_GETFD), -1);
  EXPECT_EQ(ws.closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSANOTINITIALISED);

  platformTestFailNext("WSAStartup", 1, WSASYSNOTREADY);
  WSADATA data;
  // The error is the return value itself, and a failed start-up leaves the library unstarted.
  EXPECT_EQ(ws.WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
  EXPECT_EQ(ws.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
}

TEST_F(Sockets, FailuresReportTheirWindowsSocketsCodes) {
  sockaddr_in bound;
  SOCKET l = listener(&bound);
  SOCKET other = ws.socket(AF_INET, SOCK_STREAM, 0);
  SOCKET udp = ws.socket(AF_INET, SOCK_DGRAM, 0);
  // A port that nobody listens on: one the system gave and took back.
  sockaddr_in closed = loopback(0);
  SOCKET probe = ws.socket(AF_INET, SOCK_STREAM, 0);
  ws.bind(probe, reinterpret_cast<sockaddr *>(&closed), sizeof closed);
  int length = sizeof closed;
  ws.getsockname(probe, reinterpret_cast<sockaddr *>(&closed), &length);
  ws.closesocket(probe);
  uint32_t one = 1;
  // Non-blocking, so that the recv on this socket below fails at once instead of waiting for a
  // datagram.
  ws.ioctlsocket(udp, FIONBIO, &one);
  char byte;
  int option;

  // Each call fails alone, so that no later call can hide its error.
  struct Call {
    const char *what;
    // Calls that answer a socket are mapped to -1 on failure, so one comparison with SOCKET_ERROR
    // serves the whole table.
    std::function<int()> run;
    int error;
  };
  std::vector<Call> calls = {
      {"socket of another family", [&] { return ws.socket(23, SOCK_STREAM, 0) == INVALID_SOCKET ? -1 : 0; },
       WSAEAFNOSUPPORT},
      {"socket of another type", [&] { return ws.socket(AF_INET, 3, 0) == INVALID_SOCKET ? -1 : 0; },
       WSAESOCKTNOSUPPORT},
      {"socket of another protocol",
       [&] { return ws.socket(AF_INET, SOCK_STREAM, IPPROTO_UDP) == INVALID_SOCKET ? -1 : 0; }, WSAEPROTONOSUPPORT},
      {"bind to a port in use", [&] { return ws.bind(other, reinterpret_cast<sockaddr *>(&bound), sizeof bound); },
       WSAEADDRINUSE},
      {"bind with a short address", [&] { return ws.bind(other, reinterpret_cast<sockaddr *>(&bound), 8); },
       WSAEFAULT},
      {"connect to a closed port",
       [&] { return ws.connect(other, reinterpret_cast<sockaddr *>(&closed), sizeof closed); }, WSAECONNREFUSED},
      {"recv that would block", [&] { return ws.recv(udp, &byte, 1, 0); }, WSAEWOULDBLOCK},
      {"close a descriptor that is no socket", [&] { return ws.closesocket(1); }, WSAENOTSOCK},
      {"close a value out of range", [&] { return ws.closesocket(INVALID_SOCKET); }, WSAENOTSOCK},
      {"unknown option",
       [&] {
         // The size goes in as the buffer's capacity. It is large enough here, so only the unknown
         // option can be at fault; the next entry claims 2 bytes, which is too few for the linger
         // structure.
         int size = sizeof option;
         return ws.getsockopt(l, SOL_SOCKET, 0x4242, reinterpret_cast<char *>(&option), &size);
       },
       WSAENOPROTOOPT},
      {"option buffer too small",
       [&] {
         int size = 2;
         return ws.getsockopt(l, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&option), &size);
       },
       WSAEFAULT},
      {"accept on a socket that does not listen",
       [&] { return ws.accept(udp, nullptr, nullptr) == INVALID_SOCKET ? -1 : 0; }, WSAEINVAL},
  };
  for (const Call &call : calls) {
    // Clears the error of the call before, so that a call which fails without setting its own code
    // is caught.
    SetLastError(0);
    EXPECT_EQ(call.run(), SOCKET_ERROR) << call.what;
    EXPECT_EQ(ws.WSAGetLastError(), call.error) << call.what;
  }
}

TEST_F(Sockets, AcceptAndReadNotificationsComeOnceUntilReArmed) {
  sockaddr_in address;
  SOCKET l = listener(&address);
  // Registering also makes the listener non-blocking, which the accept on an empty queue relies on
  // further down.
  ASSERT_EQ(ws.WSAAsyncSelect(l, window, kNote, FD_ACCEPT), 0);
  EXPECT_EQ(take(), Notes{});
  SOCKET first = ws.socket(AF_INET, SOCK_STREAM, 0);
  SOCKET second = ws.socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(ws.connect(first, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(ws.connect(second, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // Two connections lead to a single notification. A further one needs an accept first, and comes
  // only if a connection is still waiting then.
  EXPECT_EQ(waitFor(l, FD_ACCEPT), (Notes{{l, FD_ACCEPT, 0}}));
  EXPECT_EQ(take(), Notes{});  // two are waiting, but accept has not re-armed it
  sockaddr_in peer;
  int length = sizeof peer;
  SOCKET s = ws.accept(l, reinterpret_cast<sockaddr *>(&peer), &length);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(length, static_cast<int>(sizeof peer));
  EXPECT_EQ(peer.sin_addr.s_addr, __builtin_bswap32(INADDR_LOOPBACK));
  EXPECT_EQ(take(), (Notes{{l, FD_ACCEPT, 0}}));  // re-armed, one still waits
  SOCKET s2 = ws.accept(l, nullptr, nullptr);
  ASSERT_NE(s2, INVALID_SOCKET);
  EXPECT_EQ(take(), Notes{});
  // Accepting again finds nothing: the non-blocking listener says so.
  EXPECT_EQ(ws.accept(l, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

  // FD_WRITE comes once for a writable socket after registration.
  ASSERT_EQ(ws.WSAAsyncSelect(s, window, kNote, FD_READ | FD_WRITE | FD_CLOSE), 0);
  EXPECT_EQ(take(), (Notes{{s, FD_WRITE, 0}}));
  EXPECT_EQ(take(), Notes{});

  ASSERT_EQ(ws.send(first, "abcdef", 6, 0), 6);
  EXPECT_EQ(waitFor(s, FD_READ), (Notes{{s, FD_READ, 0}}));
  EXPECT_EQ(take(), Notes{});
  char buffer[8];
  // A peek re-arms FD_READ, which comes again while data remains.
  EXPECT_EQ(ws.recv(s, buffer, 2, MSG_PEEK), 2);
  EXPECT_EQ(take(), (Notes{{s, FD_READ, 0}}));
  // Of the 6 bytes sent, the peek took none and this read takes 3. The 3 left bring another
  // FD_READ; the read of those leaves nothing, and so no notification follows it.
  EXPECT_EQ(ws.recv(s, buffer, 3, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(take(), (Notes{{s, FD_READ, 0}}));
  EXPECT_EQ(ws.recv(s, buffer, 8, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "def");
  EXPECT_EQ(take(), Notes{});
  EXPECT_EQ(ws.recv(s, buffer, 8, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

  // The peer's orderly close: one FD_CLOSE, no FD_READ for the end.
  ASSERT_EQ(ws.closesocket(first), 0);
  EXPECT_EQ(waitFor(s, FD_CLOSE), (Notes{{s, FD_CLOSE, 0}}));
  // Zero bytes mark the orderly end. Reading it does not bring FD_CLOSE a second time.
  EXPECT_EQ(ws.recv(s, buffer, 8, 0), 0);
  EXPECT_EQ(take(), Notes{});
  EXPECT_EQ(ws.closesocket(s), 0);
  EXPECT_EQ(ws.closesocket(s2), 0);
  EXPECT_EQ(ws.closesocket(second), 0);
}

// On Linux, poll reports a hang-up for a stream socket that is neither connected nor listening.
// Passed on as it is, that would look like FD_CLOSE.
TEST_F(Sockets, AStreamSocketNotYetConnectedOrListeningSaysNothing) {
  // As a listening socket is set up: registered, then listening.
  SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  ASSERT_EQ(ws.bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(ws.WSAAsyncSelect(s, window, kNote, FD_READ | FD_CLOSE), 0);
  EXPECT_EQ(take(), Notes{});
  // A new registration replaces the events of the old one, and listening without a client gives
  // nothing to accept.
  ASSERT_EQ(ws.WSAAsyncSelect(s, window, kNote, FD_ACCEPT), 0);
  ASSERT_EQ(ws.listen(s, 16), 0);
  EXPECT_EQ(take(), Notes{});
}

TEST_F(Sockets, CloseNotificationWaitsUntilTheDataIsRead) {
  SOCKET client, server;
  connected(&client, &server);
  ASSERT_EQ(ws.WSAAsyncSelect(server, window, kNote, FD_READ | FD_CLOSE), 0);
  ASSERT_EQ(ws.send(client, "xyz", 3, 0), 3);
  ASSERT_EQ(ws.closesocket(client), 0);
  // Without this wait the test could pass just because the end had not arrived yet. Now both the
  // data and the end are there, and FD_READ must still come alone.
  ASSERT_TRUE(ready(server, POLLRDHUP));  // the end of the stream is here too
  EXPECT_EQ(waitFor(server, FD_READ), (Notes{{server, FD_READ, 0}}));
  EXPECT_EQ(take(), Notes{});
  char buffer[8];
  EXPECT_EQ(ws.recv(server, buffer, 2, 0), 2);
  EXPECT_EQ(take(), (Notes{{server, FD_READ, 0}}));
  // The read of the third and last byte brings FD_CLOSE at once; no recv that answers 0 is needed
  // first.
  EXPECT_EQ(ws.recv(server, buffer, 8, 0), 1);
  EXPECT_EQ(take(), (Notes{{server, FD_CLOSE, 0}}));
  EXPECT_EQ(take(), Notes{});
}

TEST_F(Sockets, AResetConnectionClosesWithItsError) {
  SOCKET client, server;
  connected(&client, &server);
  ASSERT_EQ(ws.WSAAsyncSelect(server, window, kNote, FD_READ | FD_CLOSE), 0);
  // Linger switched on with a time of zero makes the close reset the connection instead of ending
  // it in order, and the reset must show in the notification's error.
  struct linger abort = {1, 0};
  ASSERT_EQ(ws.setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&abort), sizeof abort), 0);
  ASSERT_EQ(ws.closesocket(client), 0);
  EXPECT_EQ(waitFor(server, FD_CLOSE), (Notes{{server, FD_CLOSE, WSAECONNRESET}}));
  EXPECT_EQ(take(), Notes{});
}

TEST_F(Sockets, WriteNotificationFollowsASendThatWouldBlock) {
  SOCKET client, server;
  connected(&client, &server);
  // Small buffers on both ends keep the number of bytes needed to fill the connection low.
  int size = 4096;
  ws.setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&size), sizeof size);
  ws.setsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), sizeof size);
  ASSERT_EQ(ws.WSAAsyncSelect(client, window, kNote, FD_WRITE), 0);
  EXPECT_EQ(take(), (Notes{{client, FD_WRITE, 0}}));
  // Full: nothing to say until room comes back. The loopback may still be
  // moving what was sent, which makes room on its own (on a loaded machine
  // it often does): that room is announced, and it is real, as the next
  // fill shows. The socket is filled until a look finds it full.
  size_t sent = fill(client, 1024);
  bool full = false;
  for (int round = 0; round < 100; ++round) {
    Notes notes = take();
    // The assignment is meant: `full` becomes true when no notification came, which ends the loop.
    // After 100 rounds without that, the test fails instead of running on.
    if ((full = notes.empty())) break;
    EXPECT_EQ(notes, (Notes{{client, FD_WRITE, 0}}));
    size_t more = fill(client, 1024);
    EXPECT_GT(more, 0u) << "room was announced that was not there";
    sent += more;
  }
  ASSERT_TRUE(full) << "the socket never stayed full";
  // The peer (blocking, not registered) reads it all; room comes back.
  EXPECT_EQ(readExactly(server, sent).size(), sent);
  // The send refused at the end of the last fill armed this one. It comes without another send, as
  // soon as the peer's reading has made room.
  EXPECT_EQ(waitFor(client, FD_WRITE), (Notes{{client, FD_WRITE, 0}}));
  EXPECT_EQ(take(), Notes{});
  EXPECT_EQ(ws.send(client, "x", 1, 0), 1);
  EXPECT_EQ(take(), Notes{});  // only a send that would block re-arms it
}

TEST_F(Sockets, DatagramsNotifyPerReadAndReportTheSender) {
  SOCKET a = ws.socket(AF_INET, SOCK_DGRAM, 0);
  SOCKET b = ws.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in aAddress = loopback(0), bAddress = loopback(0);
  ASSERT_EQ(ws.bind(a, reinterpret_cast<sockaddr *>(&aAddress), sizeof aAddress), 0);
  ASSERT_EQ(ws.bind(b, reinterpret_cast<sockaddr *>(&bAddress), sizeof bAddress), 0);
  int length = sizeof aAddress;
  ws.getsockname(a, reinterpret_cast<sockaddr *>(&aAddress), &length);
  ws.getsockname(b, reinterpret_cast<sockaddr *>(&bAddress), &length);
  ASSERT_EQ(ws.WSAAsyncSelect(a, window, kNote, FD_READ | FD_WRITE | FD_CLOSE), 0);
  EXPECT_EQ(take(), (Notes{{a, FD_WRITE, 0}}));
  ASSERT_EQ(ws.sendto(b, "hello", 5, 0, reinterpret_cast<sockaddr *>(&aAddress), sizeof aAddress), 5);
  ASSERT_EQ(ws.sendto(b, "world!", 6, 0, reinterpret_cast<sockaddr *>(&aAddress), sizeof aAddress), 6);
  // Two datagrams were sent, but one notification comes until the first read, as with streams.
  EXPECT_EQ(waitFor(a, FD_READ), (Notes{{a, FD_READ, 0}}));
  uint32_t next = 0;
  EXPECT_EQ(ws.ioctlsocket(a, FIONREAD, &next), 0);
  // Counts the next datagram alone, 5 bytes for "hello", and not the 11 bytes of both.
  EXPECT_EQ(next, 5u);
  // A datagram longer than the buffer is cut, and the call says so.
  char buffer[16] = {};
  sockaddr_in from = {};
  length = sizeof from;
  // Although the call fails, the first 3 bytes and the sender's address are filled in. The rest of
  // the datagram is lost: the next read starts with "world!" and not with "lo".
  EXPECT_EQ(ws.recvfrom(a, buffer, 3, 0, reinterpret_cast<sockaddr *>(&from), &length), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(from.sin_port, bAddress.sin_port);
  EXPECT_EQ(from.sin_addr.s_addr, bAddress.sin_addr.s_addr);
  // take() does not wait, so the second datagram must have arrived before it is called.
  ASSERT_TRUE(ready(a, POLLIN));
  // The read that failed with WSAEMSGSIZE re-arms FD_READ just like a successful one.
  EXPECT_EQ(take(), (Notes{{a, FD_READ, 0}}));
  EXPECT_EQ(ws.recvfrom(a, buffer, sizeof buffer, 0, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(buffer, 6), "world!");
  EXPECT_EQ(take(), Notes{});
  // Without an address a datagram socket has nowhere to send.
  EXPECT_EQ(ws.send(b, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEDESTADDRREQ);
}

TEST_F(Sockets, SocketValueZeroWorks) {
  // Keeps standard input aside. The system gives out the lowest free number, so the first socket
  // made after close(0) becomes 0; nothing may open a descriptor between the two.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  SOCKET zero = ws.socket(AF_INET, SOCK_DGRAM, 0);
  SOCKET other = ws.socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = loopback(0);
  ws.bind(zero, reinterpret_cast<sockaddr *>(&address), sizeof address);
  int length = sizeof address;
  ws.getsockname(zero, reinterpret_cast<sockaddr *>(&address), &length);
  // The results are gathered and not asserted here, because an ASSERT would end the test before
  // descriptor 0 is put back.
  bool ok = zero == 0 && ws.WSAAsyncSelect(zero, window, kNote, FD_READ) == 0 &&
            ws.sendto(other, "0", 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof address) == 1;
  // Waits only if the datagram was sent; otherwise the whole wait budget would be spent on
  // nothing.
  Notes notes = ok ? waitFor(zero, FD_READ) : Notes{};
  char byte = 0;
  int received = ws.recv(zero, &byte, 1, 0);
  int closed = ws.closesocket(zero);
  // Restores standard input for the tests that follow; from here on an assertion may end the test.
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(ok);
  EXPECT_EQ(notes, (Notes{{0, FD_READ, 0}}));
  EXPECT_EQ(received, 1);
  EXPECT_EQ(closed, 0);
}

TEST_F(Sockets, CloseNeverWaitsForTheLingerTime) {
  SOCKET client, server;
  connected(&client, &server);
  // Linger on with 30 seconds: a close that honoured it with unsent data would take far longer
  // than the 10 seconds allowed below.
  struct linger lingering = {1, 30};
  ASSERT_EQ(ws.setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&lingering), sizeof lingering), 0);
  struct linger back = {};
  int length = sizeof back;
  ASSERT_EQ(ws.getsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&back), &length), 0);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 30);
  // Fill every buffer on the way: the peer reads nothing yet.
  uint32_t one = 1;
  ws.ioctlsocket(client, FIONBIO, &one);
  size_t sent = fill(client, 8192);
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(ws.closesocket(client), 0);
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_LT(waited, std::chrono::seconds(10));
  // What was queued still arrives, then the orderly end.
  EXPECT_EQ(readExactly(server, sent).size(), sent);
  char byte;
  EXPECT_TRUE(ready(server, POLLIN));
  // An answer of 0 is the orderly end; a close that dropped the queued data with a reset would
  // give an error instead.
  EXPECT_EQ(ws.recv(server, &byte, 1, 0), 0);
}

TEST_F(Sockets, OptionsReadBackWhatWasSet) {
  SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
  SOCKET d = ws.socket(AF_INET, SOCK_DGRAM, 0);
  auto get = [&](SOCKET socket, int option) {
    // Starts at -1, so a call that succeeds without writing the value is noticed.
    int value = -1, length = sizeof value;
    EXPECT_EQ(ws.getsockopt(socket, SOL_SOCKET, option, reinterpret_cast<char *>(&value), &length), 0) << option;
    EXPECT_EQ(length, static_cast<int>(sizeof value));
    return value;
  };
  // Hands back the result unchecked, since some of the calls below are expected to fail.
  auto set = [&](SOCKET socket, int option, int value) {
    return ws.setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<char *>(&value), sizeof value);
  };
  EXPECT_EQ(get(s, SO_TYPE), SOCK_STREAM);
  EXPECT_EQ(get(d, SO_TYPE), SOCK_DGRAM);
  for (int option : {SO_REUSEADDR, SO_KEEPALIVE, SO_BROADCAST}) {
    EXPECT_EQ(set(s, option, 1), 0) << option;
    // Any value but zero counts as on, so the test does not ask for exactly 1.
    EXPECT_NE(get(s, option), 0) << option;
    EXPECT_EQ(set(s, option, 0), 0) << option;
    EXPECT_EQ(get(s, option), 0) << option;
  }
  EXPECT_EQ(set(s, SO_RCVBUF, 16384), 0);
  // Linux stores twice the buffer size it is given and reports the doubled value, so the library
  // has to answer the size that was set.
  EXPECT_EQ(get(s, SO_RCVBUF), 16384);
  EXPECT_EQ(set(s, SO_SNDBUF, 32768), 0);
  EXPECT_EQ(get(s, SO_SNDBUF), 32768);
  EXPECT_EQ(get(s, SO_ERROR), 0);
  EXPECT_EQ(set(s, SO_TYPE, SOCK_DGRAM), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(ws.setsockopt(s, IPPROTO_TCP, 1, "\1\0\0\0", 4), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAENOPROTOOPT);

  // A registered socket stays non-blocking.
  ASSERT_EQ(ws.WSAAsyncSelect(d, window, kNote, FD_READ), 0);
  uint32_t off = 0;
  EXPECT_EQ(ws.ioctlsocket(d, FIONBIO, &off), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL);
  // Registering for no events ends the registration, and only then can the socket be made blocking
  // again.
  ASSERT_EQ(ws.WSAAsyncSelect(d, window, kNote, 0), 0);
  EXPECT_EQ(ws.ioctlsocket(d, FIONBIO, &off), 0);
}

TEST_F(Sockets, ResolverAnswersLiveUntilTheNextCallOfTheirKind) {
  hostent *local = ws.gethostbyname("localhost");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->h_addrtype, AF_INET);
  EXPECT_EQ(local->h_length, 4);
  ASSERT_NE(local->h_addr_list[0], nullptr);
  uint32_t first;
  // Copies the address out, because the next host call writes over the structure that `local`
  // points to.
  std::memcpy(&first, local->h_addr_list[0], 4);
  EXPECT_EQ(first, __builtin_bswap32(INADDR_LOOPBACK));
  EXPECT_EQ(local->h_aliases[0], nullptr);

  // The next host call answers the same storage with its own result.
  uint32_t other = __builtin_bswap32(0x0A000102);  // 10.0.1.2
  hostent *numeric = ws.gethostbyname("10.0.1.2");
  ASSERT_EQ(numeric, local);
  std::memcpy(&first, numeric->h_addr_list[0], 4);
  EXPECT_EQ(first, other);
  EXPECT_EQ(numeric->h_addr_list[1], nullptr);

  uint32_t loop = __builtin_bswap32(INADDR_LOOPBACK);
  hostent *named = ws.gethostbyaddr(reinterpret_cast<char *>(&loop), 4, AF_INET);
  // Lookups by name and by address share one structure, so this call has replaced the numeric
  // answer as well.
  ASSERT_EQ(named, local);
  EXPECT_STREQ(named->h_name, "localhost");
  EXPECT_EQ(ws.gethostbyaddr(reinterpret_cast<char *>(&loop), 4, 23), nullptr);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEAFNOSUPPORT);

  EXPECT_EQ(ws.gethostbyname("no-such-host.invalid"), nullptr);
  int error = ws.WSAGetLastError();
  // Which of the three comes depends on how the machine's resolver is set up and whether it
  // reaches a server.
  EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA) << error;

  servent *web = ws.getservbyname("http", "tcp");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(ws.ntohs(static_cast<unsigned short>(web->s_port)), 80);
  EXPECT_STREQ(web->s_proto, "tcp");
  servent *domain = ws.getservbyname("domain", "udp");
  // Services share one structure too, so the checks on "http" have to come before this lookup. The
  // port is kept in network order, hence ntohs.
  ASSERT_EQ(domain, web);
  EXPECT_EQ(ws.ntohs(static_cast<unsigned short>(domain->s_port)), 53);
  EXPECT_STREQ(domain->s_proto, "udp");
  // A number or an empty text is not a service name, even where the system's resolver would take
  // it for a port.
  for (const char *none : {"80", "", "no-such-service"}) {
    EXPECT_EQ(ws.getservbyname(none, "tcp"), nullptr) << none;
    EXPECT_EQ(ws.WSAGetLastError(), WSANO_DATA) << none;
  }
  EXPECT_EQ(ws.getservbyname("http", "icmp"), nullptr);

  char name[256];
  ASSERT_EQ(ws.gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  // One byte has no room for a name and its zero, which is an error and not a silent cut.
  EXPECT_EQ(ws.gethostname(name, 1), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEFAULT);
}

TEST_F(Sockets, DottedAddressesParse) {
  struct Case {
    const char *text;
    uint32_t host;  // host byte order
  } cases[] = {
      {"127.0.0.1", 0x7F000001}, {"10.1", 0x0A000001},         {"0x7f.0.0.2", 0x7F000002},
      {"010.0.0.1", 0x08000001}, {"1.2.3", 0x01020003},        {"3232235777", 0xC0A80101},
      {"", INADDR_NONE},         {"1.2.3.256", INADDR_NONE},   {"localhost", INADDR_NONE},
      {"1..2", INADDR_NONE},     {"255.255.255.255", INADDR_NONE},
  };
  for (const Case &c : cases) EXPECT_EQ(ws.ntohl(ws.inet_addr(c.text)), c.host) << c.text;
  EXPECT_EQ(ws.inet_addr(nullptr), INADDR_NONE);
}

}  // namespace
