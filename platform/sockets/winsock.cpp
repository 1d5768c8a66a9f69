// The entry points of wsock32.dll over the host's sockets (host.h).
//
// Every socket made here has a record: its kind, its blocking mode, the
// linger setting the caller asked for, and its WSAAsyncSelect registration
// with the arming state of each notification. A registered socket is
// watched by the message queue (platformWatchDescriptor) for exactly the
// conditions that could post something now; when the queue polls it and
// nothing could be posted (a hang-up with data still unread, say), it is
// set aside until the caller's next call on it, so a condition that lasts
// never makes the queue spin.
#include "platform/sockets/winsock.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_int.h"
#include "platform/sockets/host.h"
#include "platform/testing.h"

namespace {

namespace net = platform::net;

// Implements the Windows Sockets calls as functions that winsockEntryPoint() looks up by name, a
// SOCKET being the host's descriptor number. A socket call gets its record from find(), which
// needs a successful wsStartup first, works through net:: and leaves its error code in the
// thread's last error by way of fail(). For a registered socket, watch() tells the message queue
// what to poll for, the queue calls notify(), and that posts, disarms and watches anew until a
// later call re-arms. Records, startup count and resolver answers share one WinsockState, which
// wsCleanup and socketsReset() empty of sockets.
struct Socket {
  net::Kind kind;
  bool listening = false;
  bool connected = false;  // a stream socket connected, or connecting
  // Mirrors the mode of the host's descriptor, so the two must be changed together.
  bool nonBlocking = false;
  // The linger setting is kept here and looked at when the socket is closed: on with a time of 0
  // means a reset, anything else an ordinary close.
  bool lingerOn = false;
  unsigned short lingerTime = 0;
  // The registration.
  HWND window = nullptr;
  UINT message = 0;
  // Holds just the FD_ bits that notify() can post; wsAsyncSelect masks out the others.
  LONG events = 0;
  // Arming: each notification is posted once, then waits to be re-armed.
  bool readArmed = false;
  // Set again by wsAccept, whatever its outcome.
  bool acceptArmed = false;
  // Set again only by a send that would block, or by a new registration.
  bool writeArmed = false;
  bool closeArmed = false;   // cleared while the peer is gone but data is unread
  bool closePosted = false;  // FD_CLOSE is posted once in a socket's life
  bool setAside = false;     // nothing could be posted: wait for a call
};

// The most addresses a hostent carries.
constexpr size_t kMaxAddresses = 35;

// The resolver's answers live here until the next call of the same kind.
struct HostResult {
  // The entry points into the members beside it, so a HostResult must stay where it is and cannot
  // be copied as a plain value.
  hostent entry;
  std::string name;
  char *aliases[1];
  unsigned char addresses[kMaxAddresses][4];
  char *addressList[kMaxAddresses + 1];
};

struct ServiceResult {
  servent entry;
  std::string name;
  std::string protocol;
  char *aliases[1];
};

struct WinsockState {
  // Successful startups not yet matched by a cleanup; the calls that need a startup fail while it
  // is 0.
  int startups = 0;
  // A map keeps its elements in place when others are added, so a Socket pointer from find() stays
  // good while wsAccept inserts a second record. Erasing that socket ends it.
  std::map<int, Socket> sockets;
  HostResult host;
  ServiceResult service;
};

WinsockState &state() {
  static WinsockState *winsock = new WinsockState;
  return *winsock;
}

// Answers SOCKET_ERROR so that a call can end with "return fail(...)". Calls that answer
// INVALID_SOCKET or null use it for its side effect alone.
int fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// The WSAE code for a host errno.
int errorOf(int hostErrno) {
  switch (hostErrno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // A connection under way is reported as WSAEWOULDBLOCK, the code Windows Sockets programs
    // expect from a non-blocking connect; wsConnect relies on this. EWOULDBLOCK has its own case
    // only where it differs from EAGAIN, as equal case labels do not compile.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    // Sending on a connection already broken gives EPIPE on the host; callers see it as a reset.
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Must come right after the failed host call, before anything else can change errno.
int failHost() { return fail(errorOf(errno)); }

bool started() { return state().startups > 0; }

// The record of a socket this library made, or null with the error set.
Socket *find(SOCKET s) {
  if (!started()) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  // Refused before the cast to int, which could turn a larger number into the descriptor of some
  // other socket. INVALID_SOCKET ends here.
  if (s > static_cast<SOCKET>(INT32_MAX)) {
    SetLastError(WSAENOTSOCK);
    return nullptr;
  }
  // A descriptor the process opened by other means has no record and is refused, so these calls
  // cannot touch it.
  auto found = state().sockets.find(static_cast<int>(s));
  if (found == state().sockets.end()) {
    SetLastError(WSAENOTSOCK);
    return nullptr;
  }
  return &found->second;
}

// ---- addresses

bool readAddress(const struct sockaddr *name, int length, net::Endpoint *endpoint) {
  if (!name || length < static_cast<int>(sizeof(sockaddr_in))) {
    fail(WSAEFAULT);
    return false;
  }
  // Copied out because the caller's buffer need not be aligned for a sockaddr_in.
  sockaddr_in address;
  std::memcpy(&address, name, sizeof address);
  if (address.sin_family != AF_INET) {
    fail(WSAEAFNOSUPPORT);
    return false;
  }
  *endpoint = net::Endpoint{address.sin_addr.s_addr, address.sin_port};
  return true;
}

bool roomForAddress(const struct sockaddr *name, const int *length) {
  return name && length && *length >= static_cast<int>(sizeof(sockaddr_in));
}

// The caller must have checked the buffer with roomForAddress(). *length goes from the room given
// to the size written.
void writeAddress(net::Endpoint endpoint, struct sockaddr *name, int *length) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.host;
  std::memcpy(name, &address, sizeof address);
  *length = sizeof address;
}

// ---- notifications

void watch(int fd, Socket &socket);

// The window gets the socket in wParam, and in lParam the event in the low word and the error in
// the high word.
void post(int fd, const Socket &socket, WORD event, WORD error) {
  PostMessageA(socket.window, socket.message, static_cast<WPARAM>(fd), WSAMAKESELECTREPLY(event, error));
}

// Whether the socket is watched for its peer's hang-up (POLLRDHUP).
bool hangUpWatched(const Socket &socket) {
  // A hang-up lasts, so it is left out once FD_CLOSE was posted, and while data is unread;
  // otherwise poll would report it again at once.
  return socket.kind == net::Kind::Stream && (socket.events & FD_CLOSE) && !socket.closePosted && socket.closeArmed;
}

// The queue found the socket ready for `ready`: post what is armed.
void notify(int fd, short ready, void *) {
  auto found = state().sockets.find(fd);
  if (found == state().sockets.end()) {
    // The record is gone but the queue still had the descriptor; it is dropped there as well.
    platformUnwatchDescriptor(fd);
    return;
  }
  Socket &socket = found->second;
  bool posted = false;
  bool deferred = false;
  if (socket.listening) {
    if ((ready & POLLIN) && (socket.events & FD_ACCEPT) && socket.acceptArmed) {
      // Disarmed although more connections may be waiting: the next wsAccept arms it again, and
      // what is still queued then brings another message.
      socket.acceptArmed = false;
      post(fd, socket, FD_ACCEPT, 0);
      posted = true;
    }
  } else if (socket.kind == net::Kind::Datagram) {
    if ((ready & POLLIN) && (socket.events & FD_READ) && socket.readArmed) {
      socket.readArmed = false;
      post(fd, socket, FD_READ, 0);
      posted = true;
    }
  } else if (socket.connected) {
    // POLLRDHUP means the peer has finished sending, which can happen with its last bytes still
    // unread here.
    bool peerGone = (ready & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    // Readable while a hang-up is watched for and not seen means bytes to
    // read; otherwise the count tells unread bytes from the end of the
    // stream.
    uint32_t unread = 0;
    if (!peerGone && (ready & POLLIN) && hangUpWatched(socket))
      unread = 1;
    else
      net::bytesReadable(fd, &unread);
    // Unread data comes before the close. Say the peer sends 10 bytes and closes: the first pass
    // posts FD_READ and disarms it; the next still sees 10 unread bytes and a hang-up, so it
    // clears closeArmed and posts nothing. When the program has received the bytes, receive() has
    // armed both again, and the following pass finds 0 unread and posts FD_CLOSE.
    if (unread > 0) {
      if ((socket.events & FD_READ) && socket.readArmed) {
        socket.readArmed = false;
        post(fd, socket, FD_READ, 0);
        posted = true;
      } else if (peerGone && socket.closeArmed) {
        // FD_CLOSE waits until the data is read.
        socket.closeArmed = false;
        // Kept apart from setting the whole socket aside: with closeArmed down the hang-up is no
        // longer watched, while an armed FD_WRITE still can be.
        deferred = true;
      }
    } else if (peerGone && (socket.events & FD_CLOSE) && !socket.closePosted) {
      // Reading the pending error clears it, so it is read only when a message will carry it. A
      // reset connection gives WSAECONNRESET, an orderly end 0.
      int error = net::pendingError(fd);
      socket.closePosted = true;
      post(fd, socket, FD_CLOSE, error ? static_cast<WORD>(errorOf(error)) : 0);
      posted = true;
    }
  }
  // Outside the chain above, so one pass can post FD_READ and FD_WRITE together. poll reports
  // POLLHUP and POLLERR unasked, and they release an armed FD_WRITE too.
  if ((ready & (POLLOUT | POLLHUP | POLLERR)) && (socket.events & FD_WRITE) && socket.writeArmed) {
    socket.writeArmed = false;
    post(fd, socket, FD_WRITE, 0);
    posted = true;
  }
  // Whatever made the socket ready and posted nothing lasts (an end of
  // stream, a hang-up, an error) until the caller acts on the socket.
  if (!posted && !deferred) socket.setAside = true;
  // The flags changed above, so the watched conditions are worked out again.
  watch(fd, socket);
}

// Watches the socket for what could be posted now, or not at all.
void watch(int fd, Socket &socket) {
  // Built afresh from the record on each call. Code that changes window, events, listening,
  // connected or an arming flag must therefore call this or touched() afterwards, or the queue
  // goes on polling for the old conditions.
  short wanted = 0;
  if (socket.window && !socket.setAside) {
    if (socket.listening) {
      if ((socket.events & FD_ACCEPT) && socket.acceptArmed) wanted |= POLLIN;
    } else if (socket.kind == net::Kind::Datagram || socket.connected) {
      // A stream socket not yet connected has nothing to read or close.
      if ((socket.events & FD_READ) && socket.readArmed) wanted |= POLLIN;
      if (hangUpWatched(socket)) wanted |= POLLRDHUP;
    }
    if ((socket.events & FD_WRITE) && socket.writeArmed) wanted |= POLLOUT;
  }
  if (wanted) platformWatchDescriptor(fd, wanted, notify, nullptr);
  else platformUnwatchDescriptor(fd);
}

// A call on the socket: whatever was set aside is looked at again.
void touched(int fd, Socket &socket) {
  socket.setAside = false;
  watch(fd, socket);
}

// Called before the descriptor is closed: the host may give the same number to the next socket,
// which must not meet an old watch or record.
void forget(int fd) {
  platformUnwatchDescriptor(fd);
  state().sockets.erase(fd);
}

// ---- the entry points

int WINAPI wsStartup(WORD versionRequested, LPWSADATA data) {
  // Startup failures are answered as the return value itself, not as SOCKET_ERROR with a last
  // error.
  if (platformFaultHit("WSAStartup")) return static_cast<int>(GetLastError());
  if (!data) return WSAEFAULT;
  // The major version is in the low byte. A request for 2.2 (0x0202) gets 1.1, one for 1.0
  // (0x0001) gets 1.0.
  BYTE major = static_cast<BYTE>(versionRequested & 0xFF), minor = static_cast<BYTE>(versionRequested >> 8);
  std::memset(data, 0, sizeof *data);
  data->wVersion = major > 1 || (major == 1 && minor >= 1) ? MAKEWORD(1, 1) : MAKEWORD(1, 0);
  data->wHighVersion = MAKEWORD(1, 1);
  std::strcpy(data->szDescription, "Sockets over the host's IPv4");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 1024;
  data->iMaxUdpDg = 65467;
  // Tested after the data is filled, so a request for 0.x still learns the highest version, but it
  // does not count as a startup.
  if (major < 1) return WSAVERNOTSUPPORTED;
  ++state().startups;
  return 0;
}

int WINAPI wsCleanup(void) {
  WinsockState &winsock = state();
  if (winsock.startups == 0) return fail(WSANOTINITIALISED);
  // Startups nest: after two of them the first cleanup closes nothing, and the second closes the
  // sockets left open, honouring a linger time of 0.
  if (--winsock.startups == 0) {
    for (auto &entry : winsock.sockets) {
      platformUnwatchDescriptor(entry.first);
      net::closeSocket(entry.first, entry.second.lingerOn && entry.second.lingerTime == 0);
    }
    winsock.sockets.clear();
  }
  return 0;
}

int WINAPI wsGetLastError(void) { return static_cast<int>(GetLastError()); }

int WINAPI wsAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  int fd = static_cast<int>(s);
  // The window matters only when events are asked for; with none the call cancels the registration
  // and the window is ignored.
  if (events && !IsWindow(window)) return fail(WSAEINVAL);
  // Registration makes the socket non-blocking, and cancelling it does not turn that back; the
  // program does so with FIONBIO.
  if (!socket->nonBlocking) {
    if (net::setNonBlocking(fd, true) != 0) return failHost();
    socket->nonBlocking = true;
  }
  socket->window = events ? window : nullptr;
  socket->message = message;
  socket->events = events & (FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE);
  // All are armed, so a condition that already holds is posted without waiting for a change.
  // closePosted is left as it is: registering again does not repeat FD_CLOSE.
  socket->readArmed = socket->acceptArmed = socket->writeArmed = socket->closeArmed = true;
  touched(fd, *socket);
  return 0;
}

BOOL WINAPI wsIsBlocking(void) { return FALSE; }

SOCKET WINAPI wsSocket(int af, int type, int protocol) {
  if (!started()) {
    fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (af != AF_INET) {
    fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM && type != SOCK_DGRAM) {
    fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  // Protocol 0 picks the usual one; otherwise it must be TCP for a stream and UDP for a datagram
  // socket.
  if (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)) {
    fail(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  net::Kind kind = type == SOCK_STREAM ? net::Kind::Stream : net::Kind::Datagram;
  int fd = net::makeSocket(kind);
  if (fd < 0) {
    failHost();
    return INVALID_SOCKET;
  }
  Socket record;
  record.kind = kind;
  state().sockets[fd] = record;
  return static_cast<SOCKET>(fd);
}

int WINAPI wsBind(SOCKET s, const struct sockaddr *name, int nameLength) {
  net::Endpoint local;
  // find() runs first, so a bad socket is reported ahead of a bad address.
  if (!find(s) || !readAddress(name, nameLength, &local)) return SOCKET_ERROR;
  return net::bindTo(static_cast<int>(s), local) == 0 ? 0 : failHost();
}

int WINAPI wsListen(SOCKET s, int backlog) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  if (socket->kind != net::Kind::Stream) return fail(WSAEOPNOTSUPP);
  if (net::listenOn(static_cast<int>(s), backlog < 1 ? 1 : backlog) != 0) return failHost();
  // Set before touched(), because watch() reads it to choose between accepting and reading.
  socket->listening = true;
  touched(static_cast<int>(s), *socket);
  return 0;
}

SOCKET WINAPI wsAccept(SOCKET s, struct sockaddr *address, int *addressLength) {
  Socket *listener = find(s);
  if (!listener) return INVALID_SOCKET;
  int fd = static_cast<int>(s);
  // Armed before any check, so a call that fails still brings FD_ACCEPT for connections that are
  // waiting.
  listener->acceptArmed = true;
  touched(fd, *listener);
  if (!listener->listening) {
    fail(WSAEINVAL);
    return INVALID_SOCKET;
  }
  // Checked before accepting; failing afterwards would lose a connection already taken off the
  // queue.
  if (address && !roomForAddress(address, addressLength)) {
    fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  net::Endpoint peer;
  int accepted = net::acceptFrom(fd, &peer, listener->nonBlocking);
  if (accepted < 0) {
    failHost();
    return INVALID_SOCKET;
  }
  // The accepted socket takes the listening socket's mode and registration.
  Socket record = *listener;
  record.listening = false;
  record.connected = true;
  // The linger setting is not passed on, and the notifications start armed, with FD_CLOSE not yet
  // posted for this connection.
  record.lingerOn = false;
  record.lingerTime = 0;
  record.readArmed = record.acceptArmed = record.writeArmed = record.closeArmed = true;
  record.closePosted = record.setAside = false;
  Socket &stored = state().sockets[accepted] = record;
  touched(accepted, stored);
  if (address) writeAddress(peer, address, addressLength);
  return static_cast<SOCKET>(accepted);
}

int WINAPI wsConnect(SOCKET s, const struct sockaddr *name, int nameLength) {
  net::Endpoint remote;
  Socket *socket = find(s);
  if (!socket || !readAddress(name, nameLength, &remote)) return SOCKET_ERROR;
  // The last error is left as platformFaultHit set it, and the record is untouched.
  if (platformFaultHit("connect")) return SOCKET_ERROR;
  int result = net::connectTo(static_cast<int>(s), remote) == 0 ? 0 : failHost();
  int error = result == 0 ? 0 : static_cast<int>(GetLastError());
  // A connection under way counts as connected, so its hang-up or failure is watched for. Once set
  // the flag stays, so a second connect that fails with WSAEISCONN does not clear it.
  socket->connected = socket->connected || result == 0 || error == WSAEWOULDBLOCK;
  touched(static_cast<int>(s), *socket);
  // touched() calls into the queue, which may change the last error, so the outcome of the connect
  // is put back.
  SetLastError(static_cast<DWORD>(error));
  return result;
}

int WINAPI wsClosesocket(SOCKET s) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  int fd = static_cast<int>(s);
  // Read before forget(), which erases the record that socket points to.
  bool reset = socket->lingerOn && socket->lingerTime == 0;
  forget(fd);
  net::closeSocket(fd, reset);
  return 0;
}

// recv and recvfrom: re-arm FD_READ (a peek too) whatever the outcome.
int receive(SOCKET s, char *buffer, int length, int flags, struct sockaddr *from, int *fromLength) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  int fd = static_cast<int>(s);
  // Also arms FD_CLOSE, which notify() may have held back for unread data. Partial reads work the
  // same way: what remains brings another FD_READ.
  socket->readArmed = socket->closeArmed = true;
  touched(fd, *socket);
  if (flags & ~MSG_PEEK) return fail(WSAEOPNOTSUPP);
  if (length < 0 || (length > 0 && !buffer)) return fail(WSAEFAULT);
  if (socket->listening) return fail(WSAENOTCONN);
  bool datagram = socket->kind == net::Kind::Datagram;
  // Checked before receiving, which would take the datagram off the queue. A stream ignores from
  // altogether.
  if (from && datagram && !roomForAddress(from, fromLength)) return fail(WSAEFAULT);
  // A datagram that does not fit is cut, and the call says so.
  uint32_t next = 0;
  // Must be asked before receiving removes the datagram. With 100 bytes waiting and a length of
  // 40, 40 are stored, the sender is written, and the call fails with WSAEMSGSIZE. A blocking call
  // that finds nothing waiting gets 0 here and depends on truncated instead.
  bool tooLong = datagram && net::bytesReadable(fd, &next) == 0 && next > static_cast<uint32_t>(length);
  net::Endpoint sender = {};
  bool truncated = false;
  ssize_t received = net::receive(fd, buffer, static_cast<size_t>(length), (flags & MSG_PEEK) != 0, &sender,
                                  &truncated);
  if (received < 0) return failHost();
  if (from && datagram) writeAddress(sender, from, fromLength);
  if (datagram && (truncated || tooLong)) return fail(WSAEMSGSIZE);
  return static_cast<int>(received);
}

int WINAPI wsRecv(SOCKET s, char *buffer, int length, int flags) {
  return receive(s, buffer, length, flags, nullptr, nullptr);
}

int WINAPI wsRecvfrom(SOCKET s, char *buffer, int length, int flags, struct sockaddr *from, int *fromLength) {
  return receive(s, buffer, length, flags, from, fromLength);
}

// send and sendto: a send that would block re-arms FD_WRITE.
int transmit(SOCKET s, const char *bytes, int length, int flags, const struct sockaddr *to, int toLength) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  int fd = static_cast<int>(s);
  touched(fd, *socket);
  if (flags != 0) return fail(WSAEOPNOTSUPP);
  if (length < 0 || (length > 0 && !bytes)) return fail(WSAEFAULT);
  // A stream socket sends to its peer whatever address is given.
  bool addressed = to && socket->kind == net::Kind::Datagram;
  net::Endpoint destination;
  if (addressed && !readAddress(to, toLength, &destination)) return SOCKET_ERROR;
  ssize_t sent = net::transmit(fd, bytes, static_cast<size_t>(length), addressed ? &destination : nullptr);
  if (sent >= 0) return static_cast<int>(sent);
  // Saved at once, since watch() may change errno.
  int error = errorOf(errno);
  if (error == WSAEWOULDBLOCK) {
    // FD_WRITE follows only a send that would block; successful sends bring none. touched() ran
    // before the flag was set, so the socket has to be watched again.
    socket->writeArmed = true;
    watch(fd, *socket);
  }
  return fail(error);
}

int WINAPI wsSend(SOCKET s, const char *bytes, int length, int flags) {
  return transmit(s, bytes, length, flags, nullptr, 0);
}

int WINAPI wsSendto(SOCKET s, const char *bytes, int length, int flags, const struct sockaddr *to, int toLength) {
  return transmit(s, bytes, length, flags, to, toLength);
}

int WINAPI wsIoctlsocket(SOCKET s, LONG command, uint32_t *argument) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  if (!argument) return fail(WSAEFAULT);
  int fd = static_cast<int>(s);
  if (command == FIONREAD) {
    // The host refuses FIONREAD on a listening TCP socket, so 0 is answered without asking it.
    if (socket->listening) {
      *argument = 0;
      return 0;
    }
    return net::bytesReadable(fd, argument) == 0 ? 0 : failHost();
  }
  if (command == FIONBIO) {
    bool on = *argument != 0;
    // A registered socket cannot be made blocking.
    if (!on && socket->window) return fail(WSAEINVAL);
    if (net::setNonBlocking(fd, on) != 0) return failHost();
    // Recorded only after the host agreed, so record and descriptor stay in step.
    socket->nonBlocking = on;
    return 0;
  }
  return fail(WSAEINVAL);
}

// The host's option behind a Windows Sockets one, for the plain integers.
bool hostOption(int option, net::Option *host) {
  // The two sides' headers may number the same option differently, so it passes through
  // net::Option. SO_LINGER and SO_ERROR have no case here; the callers treat them apart.
  switch (option) {
    case SO_REUSEADDR: *host = net::Option::ReuseAddress; return true;
    case SO_KEEPALIVE: *host = net::Option::KeepAlive; return true;
    case SO_BROADCAST: *host = net::Option::Broadcast; return true;
    case SO_RCVBUF: *host = net::Option::ReceiveBuffer; return true;
    case SO_SNDBUF: *host = net::Option::SendBuffer; return true;
    case SO_TYPE: *host = net::Option::Type; return true;
    default: return false;
  }
}

int WINAPI wsGetsockopt(SOCKET s, int level, int option, char *value, int *valueLength) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  if (level != SOL_SOCKET) return fail(WSAENOPROTOOPT);
  if (!value || !valueLength) return fail(WSAEFAULT);
  int fd = static_cast<int>(s);
  // Answered from the record, because the host's own linger setting is made only when the socket
  // is closed.
  if (option == SO_LINGER) {
    if (*valueLength < static_cast<int>(sizeof(struct linger))) return fail(WSAEFAULT);
    struct linger lingering = {static_cast<unsigned short>(socket->lingerOn ? 1 : 0), socket->lingerTime};
    std::memcpy(value, &lingering, sizeof lingering);
    *valueLength = sizeof lingering;
    return 0;
  }
  int result;
  net::Option host;
  if (option == SO_ERROR) {
    // Reading the error also clears it on the host.
    int error = net::pendingError(fd);
    result = error ? errorOf(error) : 0;
  } else if (hostOption(option, &host)) {
    // With 8192 asked for, Linux reports 16384, which is halved to 8192 again.
    if (net::getOption(fd, host, &result) != 0) return failHost();
    // The host keeps twice the buffer size asked for; report the size.
    if (option == SO_RCVBUF || option == SO_SNDBUF) result /= 2;
  } else {
    return fail(WSAENOPROTOOPT);
  }
  if (*valueLength < static_cast<int>(sizeof result)) return fail(WSAEFAULT);
  std::memcpy(value, &result, sizeof result);
  *valueLength = sizeof result;
  return 0;
}

int WINAPI wsSetsockopt(SOCKET s, int level, int option, const char *value, int valueLength) {
  Socket *socket = find(s);
  if (!socket) return SOCKET_ERROR;
  if (level != SOL_SOCKET) return fail(WSAENOPROTOOPT);
  if (!value) return fail(WSAEFAULT);
  if (option == SO_LINGER) {
    struct linger lingering;
    if (valueLength < static_cast<int>(sizeof lingering)) return fail(WSAEFAULT);
    std::memcpy(&lingering, value, sizeof lingering);
    // Nothing is passed to the host; wsClosesocket and wsCleanup act on it later.
    socket->lingerOn = lingering.l_onoff != 0;
    socket->lingerTime = lingering.l_linger;
    return 0;
  }
  net::Option host;
  // hostOption() knows SO_TYPE for reading, so it is refused by name here.
  if (option == SO_TYPE || option == SO_ERROR || !hostOption(option, &host)) return fail(WSAENOPROTOOPT);
  int setting;
  if (valueLength < static_cast<int>(sizeof setting)) return fail(WSAEFAULT);
  std::memcpy(&setting, value, sizeof setting);
  if ((option == SO_RCVBUF || option == SO_SNDBUF) && setting < 0) return fail(WSAEINVAL);
  return net::setOption(static_cast<int>(s), host, setting) == 0 ? 0 : failHost();
}

int WINAPI wsGetsockname(SOCKET s, struct sockaddr *name, int *nameLength) {
  if (!find(s)) return SOCKET_ERROR;
  if (!roomForAddress(name, nameLength)) return fail(WSAEFAULT);
  net::Endpoint local;
  if (net::localEndpoint(static_cast<int>(s), &local) != 0) return failHost();
  writeAddress(local, name, nameLength);
  return 0;
}

int lookupError(net::Lookup lookup) {
  switch (lookup) {
    case net::Lookup::NotFound: return WSAHOST_NOT_FOUND;
    case net::Lookup::TryAgain: return WSATRY_AGAIN;
    case net::Lookup::NoData: return WSANO_DATA;
    default: return WSANO_RECOVERY;
  }
}

// Fills the shared hostent; answers it.
struct hostent *hostAnswer(const std::string &name, const std::vector<uint32_t> &addresses) {
  HostResult &result = state().host;
  result.name = name;
  result.aliases[0] = nullptr;
  // At most 35 addresses are taken, which leaves the 36th pointer for the closing null.
  size_t count = addresses.size() < kMaxAddresses ? addresses.size() : kMaxAddresses;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(result.addresses[i], &addresses[i], 4);
    result.addressList[i] = reinterpret_cast<char *>(result.addresses[i]);
  }
  result.addressList[count] = nullptr;
  // Taken after the assignment above, which may have moved the string's text. An answer kept from
  // an earlier call is overwritten.
  result.entry.h_name = result.name.data();
  result.entry.h_aliases = result.aliases;
  result.entry.h_addrtype = AF_INET;
  result.entry.h_length = 4;
  result.entry.h_addr_list = result.addressList;
  return &result.entry;
}

// Names longer than a host name can be are not looked up.
constexpr size_t kMaxName = 255;

// What every resolver call checks first.
bool mayResolve(const void *argument) {
  if (!started()) {
    fail(WSANOTINITIALISED);
    return false;
  }
  if (!argument) {
    fail(WSAEFAULT);
    return false;
  }
  return true;
}

struct hostent *WINAPI wsGethostbyname(const char *name) {
  if (!mayResolve(name)) return nullptr;
  char own[kMaxName + 1];
  if (!*name) {
    // The empty name is this host.
    if (net::hostName(own, sizeof own) != 0) {
      fail(WSANO_RECOVERY);
      return nullptr;
    }
    // hostName() may leave a cut name without its zero.
    own[kMaxName] = '\0';
    name = own;
  }
  if (std::strlen(name) > kMaxName) {
    fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  std::string canonical;
  std::vector<uint32_t> addresses;
  net::Lookup lookup = net::hostByName(name, kMaxAddresses, &canonical, &addresses);
  if (lookup != net::Lookup::Found) {
    fail(lookupError(lookup));
    return nullptr;
  }
  return hostAnswer(canonical, addresses);
}

struct hostent *WINAPI wsGethostbyaddr(const char *address, int length, int type) {
  if (!mayResolve(address)) return nullptr;
  // Too short an address is a bad pointer argument, WSAEFAULT; one longer than 4 is taken for
  // another family.
  if (length < 4) {
    fail(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET || length != 4) {
    fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  uint32_t host;
  std::memcpy(&host, address, 4);
  std::string name;
  net::Lookup lookup = net::hostByAddress(host, &name);
  if (lookup != net::Lookup::Found) {
    fail(lookupError(lookup));
    return nullptr;
  }
  return hostAnswer(name, std::vector<uint32_t>{host});
}

int WINAPI wsGethostname(char *name, int length) {
  if (!started()) return fail(WSANOTINITIALISED);
  if (!name || length <= 0) return fail(WSAEFAULT);
  char own[kMaxName + 1] = {};
  // One byte less than the array, which was zeroed, so the last byte stays zero even if the name
  // is cut.
  if (net::hostName(own, sizeof own - 1) != 0) return failHost();
  size_t size = std::strlen(own);
  // The name must fit with its zero: 6 characters need a length of 7. Nothing is written
  // otherwise.
  if (size >= static_cast<size_t>(length)) return fail(WSAEFAULT);
  std::memcpy(name, own, size + 1);
  return 0;
}

struct servent *WINAPI wsGetservbyname(const char *name, const char *protocol) {
  if (!mayResolve(name)) return nullptr;
  // A number is not a service name; neither is a protocol other than these.
  bool numeric = *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
  // A null protocol is looked up as tcp, and the answer says so.
  bool udp = protocol && std::strcmp(protocol, "udp") == 0;
  if (!*name || numeric || std::strlen(name) > kMaxName || (protocol && !udp && std::strcmp(protocol, "tcp") != 0)) {
    fail(WSANO_DATA);
    return nullptr;
  }
  uint16_t port = 0;
  net::Lookup lookup = net::serviceByName(name, udp ? net::Kind::Datagram : net::Kind::Stream, &port);
  if (lookup != net::Lookup::Found) {
    // A service that is not known is reported as WSANO_DATA here, not as an unknown host.
    fail(lookup == net::Lookup::NotFound ? WSANO_DATA : lookupError(lookup));
    return nullptr;
  }
  ServiceResult &result = state().service;
  result.name = name;
  result.protocol = udp ? "udp" : "tcp";
  result.aliases[0] = nullptr;
  result.entry.s_name = result.name.data();
  result.entry.s_aliases = result.aliases;
  // Still in network byte order, as callers expect of s_port.
  result.entry.s_port = static_cast<short>(port);
  result.entry.s_proto = result.protocol.data();
  return &result.entry;
}

uint32_t WINAPI wsInetAddr(const char *text) {
  uint32_t host;
  if (!text || !net::parseDotted(text, &host)) return INADDR_NONE;
  return host;
}

// Swapping twice gives the value back, so the table uses the same function for ntohs: 0x0050
// becomes 0x5000 and returns.
unsigned short WINAPI wsHtons(unsigned short value) { return static_cast<unsigned short>((value >> 8) | (value << 8)); }
uint32_t WINAPI wsHtonl(uint32_t value) { return __builtin_bswap32(value); }

struct EntryPoint {
  const char *name;
  FARPROC procedure;
};

// Forgets the function's type so that one table can hold them all; whoever calls the pointer must
// cast it back to the exact signature.
template <typename F>
FARPROC entry(F function) {
  return reinterpret_cast<FARPROC>(function);
}

const EntryPoint kEntryPoints[] = {
    {"WSAStartup", entry(wsStartup)},
    {"WSACleanup", entry(wsCleanup)},
    {"WSAGetLastError", entry(wsGetLastError)},
    {"WSAAsyncSelect", entry(wsAsyncSelect)},
    {"WSAIsBlocking", entry(wsIsBlocking)},
    {"socket", entry(wsSocket)},
    {"bind", entry(wsBind)},
    {"listen", entry(wsListen)},
    {"accept", entry(wsAccept)},
    {"connect", entry(wsConnect)},
    {"closesocket", entry(wsClosesocket)},
    {"recv", entry(wsRecv)},
    {"recvfrom", entry(wsRecvfrom)},
    {"send", entry(wsSend)},
    {"sendto", entry(wsSendto)},
    {"ioctlsocket", entry(wsIoctlsocket)},
    {"getsockopt", entry(wsGetsockopt)},
    {"setsockopt", entry(wsSetsockopt)},
    {"getsockname", entry(wsGetsockname)},
    {"gethostbyname", entry(wsGethostbyname)},
    {"gethostbyaddr", entry(wsGethostbyaddr)},
    {"gethostname", entry(wsGethostname)},
    {"getservbyname", entry(wsGetservbyname)},
    {"inet_addr", entry(wsInetAddr)},
    {"htons", entry(wsHtons)},
    {"ntohs", entry(wsHtons)},
    {"htonl", entry(wsHtonl)},
    {"ntohl", entry(wsHtonl)},
};

}  // namespace

namespace platform {

// Names are compared with case, and an unknown one gives null. The name itself must not be null.
FARPROC winsockEntryPoint(const char *name) {
  for (const EntryPoint &entryPoint : kEntryPoints)
    if (std::strcmp(entryPoint.name, name) == 0) return entryPoint.procedure;
  return nullptr;
}

// Sockets vanish with the reset, closed at once.
void socketsReset() {
  WinsockState &winsock = state();
  for (auto &entry : winsock.sockets) {
    platformUnwatchDescriptor(entry.first);
    // Linger settings are ignored here, unlike in wsCleanup.
    net::closeSocket(entry.first, false);
  }
  winsock.sockets.clear();
  // Drops nested startups as well, so a program has to call WSAStartup again before its next
  // socket.
  winsock.startups = 0;
}

}  // namespace platform
