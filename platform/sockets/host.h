// The host's IPv4 sockets and resolver, behind names and structures that
// clash with neither the host's socket headers nor winsock.h: winsock.cpp
// includes this header and winsock.h, host.cpp this header and the host's.
// Failures answer -1 with errno set (the resolver calls answer a Lookup).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

// An IPv4 endpoint; both numbers in network byte order.
struct Endpoint {
  uint32_t host;
  uint16_t port;
};

enum class Kind { Stream, Datagram };

// A new socket, close-on-exec, blocking.
int makeSocket(Kind kind);
int bindTo(int fd, Endpoint local);
int listenOn(int fd, int backlog);
// Waits for the connection on a blocking socket even when a signal
// interrupts it; on a non-blocking one fails with EINPROGRESS.
int connectTo(int fd, Endpoint remote);
// The accepted socket is close-on-exec, and non-blocking when asked.
int acceptFrom(int fd, Endpoint *peer, bool nonBlocking);
// recvfrom; `truncated` tells whether a datagram did not fit.
ssize_t receive(int fd, void *buffer, size_t length, bool peek, Endpoint *from, bool *truncated);
// send or sendto, never raising SIGPIPE.
ssize_t transmit(int fd, const void *bytes, size_t length, const Endpoint *to);
int localEndpoint(int fd, Endpoint *local);
int setNonBlocking(int fd, bool on);
// FIONREAD: bytes ready to read (a datagram socket: the next datagram's).
int bytesReadable(int fd, uint32_t *count);
// The pending error (SO_ERROR), cleared by reading it; 0 when none.
int pendingError(int fd);
enum class Option { ReuseAddress, KeepAlive, Broadcast, ReceiveBuffer, SendBuffer, Type };
int getOption(int fd, Option option, int *value);
int setOption(int fd, Option option, int value);
// Closes at once; `reset` aborts the connection (an RST) instead of
// letting the host finish sending what is queued in the background.
void closeSocket(int fd, bool reset);

// The resolver.
enum class Lookup { Found, NotFound, TryAgain, NoData, Failed };
// The host's addresses (at most `limit`) and its canonical name.
Lookup hostByName(const char *name, size_t limit, std::string *canonical, std::vector<uint32_t> *addresses);
Lookup hostByAddress(uint32_t host, std::string *name);
// A service's port (network byte order) by name, for "tcp" or "udp".
Lookup serviceByName(const char *name, Kind kind, uint16_t *port);
int hostName(char *buffer, size_t size);
// Dotted notation: one to four parts, each decimal, octal (leading 0) or
// hexadecimal (leading 0x); false when the text is none.
bool parseDotted(const char *text, uint32_t *host);

}  // namespace platform::net
