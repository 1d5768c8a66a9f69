// The entry points of wsock32.dll. Not yet working: every call fails.
#include "platform/sockets/winsock.h"

#include <cstring>

#include "platform/internal.h"
#include "platform/testing.h"

namespace {

int WINAPI wsStartup(WORD, LPWSADATA) {
  if (platformFaultHit("WSAStartup")) return static_cast<int>(GetLastError());
  return WSASYSNOTREADY;
}
int WINAPI wsCleanup(void) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsGetLastError(void) { return static_cast<int>(GetLastError()); }
int WINAPI wsAsyncSelect(SOCKET, HWND, UINT, LONG) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
BOOL WINAPI wsIsBlocking(void) { return FALSE; }
SOCKET WINAPI wsSocket(int, int, int) { SetLastError(WSANOTINITIALISED); return INVALID_SOCKET; }
int WINAPI wsBind(SOCKET, const struct sockaddr *, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsListen(SOCKET, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
SOCKET WINAPI wsAccept(SOCKET, struct sockaddr *, int *) { SetLastError(WSANOTINITIALISED); return INVALID_SOCKET; }
int WINAPI wsConnect(SOCKET, const struct sockaddr *, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsClosesocket(SOCKET) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsRecv(SOCKET, char *, int, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsRecvfrom(SOCKET, char *, int, int, struct sockaddr *, int *) {
  SetLastError(WSANOTINITIALISED);
  return SOCKET_ERROR;
}
int WINAPI wsSend(SOCKET, const char *, int, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsSendto(SOCKET, const char *, int, int, const struct sockaddr *, int) {
  SetLastError(WSANOTINITIALISED);
  return SOCKET_ERROR;
}
int WINAPI wsIoctlsocket(SOCKET, LONG, uint32_t *) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsGetsockopt(SOCKET, int, int, char *, int *) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsSetsockopt(SOCKET, int, int, const char *, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
int WINAPI wsGetsockname(SOCKET, struct sockaddr *, int *) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
struct hostent *WINAPI wsGethostbyname(const char *) { SetLastError(WSANOTINITIALISED); return nullptr; }
struct hostent *WINAPI wsGethostbyaddr(const char *, int, int) { SetLastError(WSANOTINITIALISED); return nullptr; }
int WINAPI wsGethostname(char *, int) { SetLastError(WSANOTINITIALISED); return SOCKET_ERROR; }
struct servent *WINAPI wsGetservbyname(const char *, const char *) { SetLastError(WSANOTINITIALISED); return nullptr; }
uint32_t WINAPI wsInetAddr(const char *) { return INADDR_NONE; }
unsigned short WINAPI wsHtons(unsigned short value) { return static_cast<unsigned short>((value >> 8) | (value << 8)); }
uint32_t WINAPI wsHtonl(uint32_t value) { return __builtin_bswap32(value); }

struct EntryPoint {
  const char *name;
  FARPROC procedure;
};

template <typename F>
FARPROC entry(F function) {
  return reinterpret_cast<FARPROC>(function);
}

const EntryPoint kEntryPoints[] = {
    {"WSAStartup", entry(wsStartup)},       {"WSACleanup", entry(wsCleanup)},
    {"WSAGetLastError", entry(wsGetLastError)}, {"WSAAsyncSelect", entry(wsAsyncSelect)},
    {"WSAIsBlocking", entry(wsIsBlocking)}, {"socket", entry(wsSocket)},
    {"bind", entry(wsBind)},                {"listen", entry(wsListen)},
    {"accept", entry(wsAccept)},            {"connect", entry(wsConnect)},
    {"closesocket", entry(wsClosesocket)},  {"recv", entry(wsRecv)},
    {"recvfrom", entry(wsRecvfrom)},        {"send", entry(wsSend)},
    {"sendto", entry(wsSendto)},            {"ioctlsocket", entry(wsIoctlsocket)},
    {"getsockopt", entry(wsGetsockopt)},    {"setsockopt", entry(wsSetsockopt)},
    {"getsockname", entry(wsGetsockname)},  {"gethostbyname", entry(wsGethostbyname)},
    {"gethostbyaddr", entry(wsGethostbyaddr)}, {"gethostname", entry(wsGethostname)},
    {"getservbyname", entry(wsGetservbyname)}, {"inet_addr", entry(wsInetAddr)},
    {"htons", entry(wsHtons)},              {"ntohs", entry(wsHtons)},
    {"htonl", entry(wsHtonl)},              {"ntohl", entry(wsHtonl)},
};

}  // namespace

namespace platform {

FARPROC winsockEntryPoint(const char *name) {
  for (const EntryPoint &entryPoint : kEntryPoints)
    if (std::strcmp(entryPoint.name, name) == 0) return entryPoint.procedure;
  return nullptr;
}

void socketsReset() {}

}  // namespace platform
