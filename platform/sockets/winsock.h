// Windows Sockets 1.1, the part the toolkit's socket driver uses, over the
// host's IPv4 sockets.
//
// The calls are not linked by name: a program reaches them the way it
// reaches an optional system library, through LoadLibraryA("wsock32.dll")
// and GetProcAddress (platform/process.h), so that the transports simply
// do not exist when the load fails (tests make it fail with
// platformTestFailNext("LoadLibraryA", ...)). The library exports exactly
// the entry points of WINSOCK_ENTRY_POINTS below; each has a pointer type
// LPFN_<NAME IN CAPITALS> declared here. GetProcAddress of any other name
// fails.
//
// The types and macros here carry the Windows Sockets names and values
// (SOL_SOCKET is 0xFFFF, FIONREAD 0x4004667F ...), which differ from the
// host's: a file that includes this header must not include the host's
// socket headers (<sys/socket.h>, <netinet/in.h>, <sys/ioctl.h> ...).
//
// Behaviour, where the host differs from what a caller of these calls
// expects:
// - A SOCKET is the host's descriptor number; 0 is a valid socket.
//   INVALID_SOCKET (all bits set) marks a failure. Only sockets made by
//   socket() and accept() are accepted; any other value fails with
//   WSAENOTSOCK.
// - Failures answer SOCKET_ERROR (or INVALID_SOCKET, or null) and set the
//   error WSAGetLastError reads (the same word as GetLastError) to a WSAE
//   code mapped from the host's errno. A call that would block answers
//   WSAEWOULDBLOCK, which is never anything worse.
// - Only AF_INET with SOCK_STREAM or SOCK_DGRAM exists.
// - The socket and resolver calls fail with WSANOTINITIALISED before
//   WSAStartup (and after the WSACleanup that balances the last WSAStartup,
//   which closes every socket still open); the byte-order conversions,
//   inet_addr, WSAGetLastError and WSAIsBlocking work at any time.
// - Resolver calls (gethostbyname, gethostbyaddr, getservbyname) answer
//   a structure in storage of the library's own, one hostent shared by the
//   two host calls and one servent: it stays valid until the next call of
//   the same kind, which overwrites it. Never free or change it.
// - Blocking calls (connect on a blocking socket, and recv, send, accept
//   on one) block the thread without running any message loop, so
//   WSAIsBlocking is always FALSE whenever any other code could ask.
// - closesocket never blocks the thread, whatever SO_LINGER says: a linger
//   time is not waited for (the host sends what is left in the background),
//   while SO_LINGER on with a time of 0 still resets the connection.
// - SO_RCVBUF and SO_SNDBUF read back the size that was set (the host keeps
//   twice the size for its own bookkeeping, not reported here).
//
// WSAAsyncSelect: the socket becomes non-blocking; its notifications are
// posted (PostMessageA(window, message, socket,
// WSAMAKESELECTREPLY(event, error))) when the message queue polls the
// socket, that is from PeekMessageA, GetMessageA or WaitMessage, which
// wakes for them. Each kind is posted once and then waits to be re-armed:
// - FD_READ when data can be read; re-armed by recv or recvfrom (MSG_PEEK
//   included), after which it is posted again while data remains.
// - FD_ACCEPT when a connection is waiting; re-armed by accept.
// - FD_WRITE when the socket is writable after the registration, and again
//   when it is writable after a send or sendto that failed with
//   WSAEWOULDBLOCK.
// - FD_CLOSE once, when the peer has closed or reset the connection and
//   every byte it sent has been read (error 0 for an orderly close,
//   WSAECONNRESET for a reset).
// A new WSAAsyncSelect replaces the previous registration and arms every
// kind it names again, except that FD_CLOSE is never posted twice for one
// socket. An event mask of 0 cancels the notifications (the socket stays
// non-blocking). A socket accepted from a listening socket with a
// registration inherits it (and is non-blocking).
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/window.h"

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~(SOCKET)0))
#define SOCKET_ERROR (-1)

#ifndef MAKEWORD
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#endif

// WSAStartup.
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
} WSADATA, *LPWSADATA;

// Addresses. Numbers in them are in network byte order.
#define AF_INET 2
#define PF_INET AF_INET

#define SOCK_STREAM 1
#define SOCK_DGRAM 2

#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_LOOPBACK ((uint32_t)0x7F000001)
#define INADDR_BROADCAST ((uint32_t)0xFFFFFFFF)
#define INADDR_NONE ((uint32_t)0xFFFFFFFF)

struct in_addr {
  uint32_t s_addr;
};

struct sockaddr {
  unsigned short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  unsigned short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};

// Resolver results (see above for who owns them).
struct hostent {
  char *h_name;
  char **h_aliases;  // null-terminated
  short h_addrtype;
  short h_length;
  char **h_addr_list;  // null-terminated; each h_length bytes, network order
};

struct servent {
  char *s_name;
  char **s_aliases;  // null-terminated
  short s_port;      // network byte order
  char *s_proto;
};

// Socket options.
#define SOL_SOCKET 0xFFFF
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

struct linger {
  unsigned short l_onoff;
  unsigned short l_linger;  // seconds
};

// recv and recvfrom flags.
#define MSG_PEEK 0x2

// ioctlsocket commands; the argument is a 32-bit word.
#define FIONREAD ((LONG)0x4004667F)
#define FIONBIO ((LONG)0x8004667Eu)

// WSAAsyncSelect events and the parts of a notification's lParam.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_ACCEPT 0x08
#define FD_CLOSE 0x20

#define WSAMAKESELECTREPLY(event, error) ((LPARAM)(DWORD)(((WORD)(event)) | ((DWORD)(WORD)(error)) << 16))
#define WSAGETSELECTEVENT(lParam) ((WORD)((DWORD)(lParam)&0xFFFF))
#define WSAGETSELECTERROR(lParam) ((WORD)((DWORD)(lParam) >> 16))

// Error codes.
#define WSABASEERR 10000
#define WSAEINTR (WSABASEERR + 4)
#define WSAEBADF (WSABASEERR + 9)
#define WSAEACCES (WSABASEERR + 13)
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEMFILE (WSABASEERR + 24)
#define WSAEWOULDBLOCK (WSABASEERR + 35)
#define WSAEINPROGRESS (WSABASEERR + 36)
#define WSAEALREADY (WSABASEERR + 37)
#define WSAENOTSOCK (WSABASEERR + 38)
#define WSAEDESTADDRREQ (WSABASEERR + 39)
#define WSAEMSGSIZE (WSABASEERR + 40)
#define WSAEPROTOTYPE (WSABASEERR + 41)
#define WSAENOPROTOOPT (WSABASEERR + 42)
#define WSAEPROTONOSUPPORT (WSABASEERR + 43)
#define WSAESOCKTNOSUPPORT (WSABASEERR + 44)
#define WSAEOPNOTSUPP (WSABASEERR + 45)
#define WSAEPFNOSUPPORT (WSABASEERR + 46)
#define WSAEAFNOSUPPORT (WSABASEERR + 47)
#define WSAEADDRINUSE (WSABASEERR + 48)
#define WSAEADDRNOTAVAIL (WSABASEERR + 49)
#define WSAENETDOWN (WSABASEERR + 50)
#define WSAENETUNREACH (WSABASEERR + 51)
#define WSAENETRESET (WSABASEERR + 52)
#define WSAECONNABORTED (WSABASEERR + 53)
#define WSAECONNRESET (WSABASEERR + 54)
#define WSAENOBUFS (WSABASEERR + 55)
#define WSAEISCONN (WSABASEERR + 56)
#define WSAENOTCONN (WSABASEERR + 57)
#define WSAESHUTDOWN (WSABASEERR + 58)
#define WSAETIMEDOUT (WSABASEERR + 60)
#define WSAECONNREFUSED (WSABASEERR + 61)
#define WSAENAMETOOLONG (WSABASEERR + 63)
#define WSAEHOSTDOWN (WSABASEERR + 64)
#define WSAEHOSTUNREACH (WSABASEERR + 65)
#define WSASYSNOTREADY (WSABASEERR + 91)
#define WSAVERNOTSUPPORTED (WSABASEERR + 92)
#define WSANOTINITIALISED (WSABASEERR + 93)
#define WSAHOST_NOT_FOUND (WSABASEERR + 1001)
#define WSATRY_AGAIN (WSABASEERR + 1002)
#define WSANO_RECOVERY (WSABASEERR + 1003)
#define WSANO_DATA (WSABASEERR + 1004)

// The entry points, as pointer types.
typedef int(WINAPI *LPFN_WSASTARTUP)(WORD versionRequested, LPWSADATA data);
typedef int(WINAPI *LPFN_WSACLEANUP)(void);
typedef int(WINAPI *LPFN_WSAGETLASTERROR)(void);
typedef int(WINAPI *LPFN_WSAASYNCSELECT)(SOCKET s, HWND window, UINT message, LONG events);
typedef BOOL(WINAPI *LPFN_WSAISBLOCKING)(void);
typedef SOCKET(WINAPI *LPFN_SOCKET)(int af, int type, int protocol);
typedef int(WINAPI *LPFN_BIND)(SOCKET s, const struct sockaddr *name, int nameLength);
typedef int(WINAPI *LPFN_LISTEN)(SOCKET s, int backlog);
typedef SOCKET(WINAPI *LPFN_ACCEPT)(SOCKET s, struct sockaddr *address, int *addressLength);
typedef int(WINAPI *LPFN_CONNECT)(SOCKET s, const struct sockaddr *name, int nameLength);
typedef int(WINAPI *LPFN_CLOSESOCKET)(SOCKET s);
typedef int(WINAPI *LPFN_RECV)(SOCKET s, char *buffer, int length, int flags);
typedef int(WINAPI *LPFN_RECVFROM)(SOCKET s, char *buffer, int length, int flags, struct sockaddr *from,
                                   int *fromLength);
typedef int(WINAPI *LPFN_SEND)(SOCKET s, const char *buffer, int length, int flags);
typedef int(WINAPI *LPFN_SENDTO)(SOCKET s, const char *buffer, int length, int flags, const struct sockaddr *to,
                                 int toLength);
typedef int(WINAPI *LPFN_IOCTLSOCKET)(SOCKET s, LONG command, uint32_t *argument);
typedef int(WINAPI *LPFN_GETSOCKOPT)(SOCKET s, int level, int option, char *value, int *valueLength);
typedef int(WINAPI *LPFN_SETSOCKOPT)(SOCKET s, int level, int option, const char *value, int valueLength);
typedef int(WINAPI *LPFN_GETSOCKNAME)(SOCKET s, struct sockaddr *name, int *nameLength);
typedef struct hostent *(WINAPI *LPFN_GETHOSTBYNAME)(const char *name);
typedef struct hostent *(WINAPI *LPFN_GETHOSTBYADDR)(const char *address, int length, int type);
typedef int(WINAPI *LPFN_GETHOSTNAME)(char *name, int length);
typedef struct servent *(WINAPI *LPFN_GETSERVBYNAME)(const char *name, const char *protocol);
typedef uint32_t(WINAPI *LPFN_INET_ADDR)(const char *text);
typedef unsigned short(WINAPI *LPFN_HTONS)(unsigned short value);
typedef unsigned short(WINAPI *LPFN_NTOHS)(unsigned short value);
typedef uint32_t(WINAPI *LPFN_HTONL)(uint32_t value);
typedef uint32_t(WINAPI *LPFN_NTOHL)(uint32_t value);

// Every entry point wsock32.dll exports here, as X(name, pointer type):
// lets a caller resolve the whole table in one loop.
#define WINSOCK_ENTRY_POINTS(X)               \
  X(WSAStartup, LPFN_WSASTARTUP)              \
  X(WSACleanup, LPFN_WSACLEANUP)              \
  X(WSAGetLastError, LPFN_WSAGETLASTERROR)    \
  X(WSAAsyncSelect, LPFN_WSAASYNCSELECT)      \
  X(WSAIsBlocking, LPFN_WSAISBLOCKING)        \
  X(socket, LPFN_SOCKET)                      \
  X(bind, LPFN_BIND)                          \
  X(listen, LPFN_LISTEN)                      \
  X(accept, LPFN_ACCEPT)                      \
  X(connect, LPFN_CONNECT)                    \
  X(closesocket, LPFN_CLOSESOCKET)            \
  X(recv, LPFN_RECV)                          \
  X(recvfrom, LPFN_RECVFROM)                  \
  X(send, LPFN_SEND)                          \
  X(sendto, LPFN_SENDTO)                      \
  X(ioctlsocket, LPFN_IOCTLSOCKET)            \
  X(getsockopt, LPFN_GETSOCKOPT)              \
  X(setsockopt, LPFN_SETSOCKOPT)              \
  X(getsockname, LPFN_GETSOCKNAME)            \
  X(gethostbyname, LPFN_GETHOSTBYNAME)        \
  X(gethostbyaddr, LPFN_GETHOSTBYADDR)        \
  X(gethostname, LPFN_GETHOSTNAME)            \
  X(getservbyname, LPFN_GETSERVBYNAME)        \
  X(inet_addr, LPFN_INET_ADDR)                \
  X(htons, LPFN_HTONS)                        \
  X(ntohs, LPFN_NTOHS)                        \
  X(htonl, LPFN_HTONL)                        \
  X(ntohl, LPFN_NTOHL)
