// The host's side of the socket calls: thin wrappers over the system's
// socket and resolver functions (see host.h).
#include "platform/sockets/host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

// Translates between the neutral Endpoint, Kind, Option and Lookup and the system's own
// structures, then makes the system call. Nothing is remembered between calls; a socket is known
// by its descriptor alone, which the caller owns from makeSocket() or acceptFrom() until
// closeSocket(). Endpoint numbers are copied as they stand, with no byte swap in either direction.
// Accepting, receiving and sending are repeated when a signal interrupts them, while errno or a
// Lookup carries other failures to the caller.
sockaddr_in toHost(Endpoint endpoint) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.host;
  return address;
}

Endpoint fromHost(const sockaddr_in &address) { return Endpoint{address.sin_addr.s_addr, address.sin_port}; }

// False leaves *name unset; getOption() and setOption() then fail with ENOPROTOOPT before using
// it.
bool hostOption(Option option, int *level, int *name) {
  *level = SOL_SOCKET;
  switch (option) {
    case Option::ReuseAddress: *name = SO_REUSEADDR; return true;
    case Option::KeepAlive: *name = SO_KEEPALIVE; return true;
    case Option::Broadcast: *name = SO_BROADCAST; return true;
    case Option::ReceiveBuffer: *name = SO_RCVBUF; return true;
    case Option::SendBuffer: *name = SO_SNDBUF; return true;
    case Option::Type: *name = SO_TYPE; return true;
  }
  return false;
}

// The guarded codes are not defined by every system's netdb.h. Statuses without a case, such as
// EAI_MEMORY, become Failed.
Lookup lookupOf(int status) {
  switch (status) {
    case 0: return Lookup::Found;
    case EAI_NONAME: return Lookup::NotFound;
    case EAI_AGAIN: return Lookup::TryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA: return Lookup::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return Lookup::NoData;
#endif
    case EAI_SERVICE: return Lookup::NotFound;
    default: return Lookup::Failed;
  }
}

}  // namespace

int makeSocket(Kind kind) {
  return socket(AF_INET, (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
}

int bindTo(int fd, Endpoint local) {
  sockaddr_in address = toHost(local);
  return bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

int listenOn(int fd, int backlog) { return listen(fd, backlog); }

int connectTo(int fd, Endpoint remote) {
  sockaddr_in address = toHost(remote);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return 0;
  if (errno != EINTR) return -1;
  // Interrupted: the connection goes on in the background; wait for it.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) {
    errno = EINPROGRESS;
    return -1;
  }
  // Calling connect() again would fail with EALREADY. The socket turns writable when the attempt
  // ends, well or badly, so the outcome is then read from SO_ERROR: a refused one gives
  // ECONNREFUSED, moved to errno.
  pollfd waiting = {fd, POLLOUT, 0};
  while (poll(&waiting, 1, -1) < 0)
    if (errno != EINTR) return -1;
  int error = pendingError(fd);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int acceptFrom(int fd, Endpoint *peer, bool nonBlocking) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  int accepted;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is asked
  // for here.
  do accepted = accept4(fd, reinterpret_cast<sockaddr *>(&address), &length,
                        SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
  while (accepted < 0 && errno == EINTR);
  if (accepted >= 0 && peer) *peer = fromHost(address);
  return accepted;
}

// recvmsg() is used because its msg_flags reports a cut datagram: 10 bytes into a buffer of 4
// return 4 with MSG_TRUNC set. If the system gives no sender, as for a stream, *from becomes zero.
// The outputs are written only on success.
ssize_t receive(int fd, void *buffer, size_t length, bool peek, Endpoint *from, bool *truncated) {
  sockaddr_in address = {};
  iovec vector = {buffer, length};
  msghdr message = {};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  ssize_t received;
  do received = recvmsg(fd, &message, peek ? MSG_PEEK : 0);
  while (received < 0 && errno == EINTR);
  if (received < 0) return -1;
  if (truncated) *truncated = (message.msg_flags & MSG_TRUNC) != 0;
  if (from) *from = fromHost(address);
  return received;
}

// May send fewer bytes than asked for on a stream; the count tells. A broken connection gives
// EPIPE instead of a signal.
ssize_t transmit(int fd, const void *bytes, size_t length, const Endpoint *to) {
  ssize_t sent;
  if (to) {
    sockaddr_in address = toHost(*to);
    do sent = sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&address), sizeof address);
    while (sent < 0 && errno == EINTR);
  } else {
    do sent = send(fd, bytes, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
  }
  return sent;
}

int localEndpoint(int fd, Endpoint *local) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) return -1;
  *local = fromHost(address);
  return 0;
}

int setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

int bytesReadable(int fd, uint32_t *count) {
  int available = 0;
  if (ioctl(fd, FIONREAD, &available) != 0) return -1;
  *count = available > 0 ? static_cast<uint32_t>(available) : 0;
  return 0;
}

int pendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // A failure of the query itself is answered as the error, so callers have one value to test.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int getOption(int fd, Option option, int *value) {
  int level, name;
  if (!hostOption(option, &level, &name)) {
    errno = ENOPROTOOPT;
    return -1;
  }
  socklen_t length = sizeof *value;
  return getsockopt(fd, level, name, value, &length);
}

int setOption(int fd, Option option, int value) {
  int level, name;
  if (!hostOption(option, &level, &name)) {
    errno = ENOPROTOOPT;
    return -1;
  }
  return setsockopt(fd, level, name, &value, sizeof value);
}

void closeSocket(int fd, bool reset) {
  // Without a linger time close() returns at once; with one of 0 it resets.
  ::linger lingering = {reset ? 1 : 0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
  close(fd);
}

// The stream hint keeps the resolver from listing an address once per socket type; repeats that
// remain are dropped and the order is kept. Of the results only the first carries the canonical
// name. A lookup that yields no IPv4 address answers NoData.
Lookup hostByName(const char *name, size_t limit, std::string *canonical, std::vector<uint32_t> *addresses) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *found = nullptr;
  Lookup result = lookupOf(getaddrinfo(name, nullptr, &hints, &found));
  if (result != Lookup::Found) return result;
  canonical->assign(found->ai_canonname ? found->ai_canonname : name);
  addresses->clear();
  for (addrinfo *entry = found; entry && addresses->size() < limit; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    uint32_t host = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t known : *addresses) seen = seen || known == host;
    if (!seen) addresses->push_back(host);
  }
  freeaddrinfo(found);
  return addresses->empty() ? Lookup::NoData : Lookup::Found;
}

Lookup hostByAddress(uint32_t host, std::string *name) {
  sockaddr_in address = toHost(Endpoint{host, 0});
  char text[NI_MAXHOST];
  // Without NI_NAMEREQD an address that has no name would succeed with its dotted text.
  int status = getnameinfo(reinterpret_cast<sockaddr *>(&address), sizeof address, text, sizeof text, nullptr, 0,
                           NI_NAMEREQD);
  if (status != 0) return lookupOf(status);
  name->assign(text);
  return Lookup::Found;
}

Lookup serviceByName(const char *name, Kind kind, uint16_t *port) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo *found = nullptr;
  // getaddrinfo() also takes a decimal number as a service, so a caller who wants names only must
  // refuse numbers first, as wsGetservbyname does.
  Lookup result = lookupOf(getaddrinfo(nullptr, name, &hints, &found));
  if (result != Lookup::Found) return result;
  *port = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_port;
  freeaddrinfo(found);
  return Lookup::Found;
}

// A name cut to the buffer may lack its zero; callers see to that themselves.
int hostName(char *buffer, size_t size) { return gethostname(buffer, size); }

// Shorter forms let the last part fill the remaining bytes: 10.1 is 10.0.0.1. The result is in
// network byte order.
bool parseDotted(const char *text, uint32_t *host) {
  in_addr address;
  if (inet_aton(text, &address) == 0) return false;
  *host = address.s_addr;
  return true;
}

}  // namespace platform::net
