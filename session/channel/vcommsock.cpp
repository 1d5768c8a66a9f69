// The socket driver: channels over the socket library (loaded by name), for
// the transports "tcp" (stream sockets) and "udp" (datagram sockets).
//
// Sockets are non-blocking once set up and report to a hidden window of the
// driver, whose window procedure turns the notifications into channel
// events. A stream socket's bytes are received into an input buffer of the
// driver, until the socket would block or the buffer is full, so that no
// read needs the socket's readable count first: they fill pending reads
// first and are otherwise announced as readable, and the readable count is
// what the buffer holds. Stream writes are sent at once and only what the
// socket does not take is queued, to go out when it becomes writable
// again.
//
// Addresses written from socket addresses are marked (vcommADDRESS_NATIVE)
// and carry the numeric port and host; a marked address is not resolved
// again. Location, port and host-name texts are handled in 64-byte
// buffers: longer texts are refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "platform/sockets/winsock.h"
#include "platform/window.h"
#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vguard.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"
#include "session/channel/vcomm.h"
#include "session/channel/vcommdrivers.h"
#include "session/channel/vcommwait.h"

namespace {

constexpr size_t kTextRoom = 64;
constexpr uint32_t kPeekSize = 8192;
// A stream socket's input buffer: the most bytes received ahead of reads.
constexpr uint32_t kInputRoom = 16384;
constexpr uint32_t kFirstOutputBuffer = 8192;
constexpr unsigned short kLingerSeconds = 30;
constexpr int kBacklog = 16;
constexpr LONG kNormalEvents = FD_READ | FD_CLOSE;

// The library's entry points, resolved by name.
struct Winsock {
#define WINSOCK_FIELD(name, type) type name;
  WINSOCK_ENTRY_POINTS(WINSOCK_FIELD)
#undef WINSOCK_FIELD
};

struct SockState {
  bool loaded;
  bool started;  // the library started and the window made
  const vname *tcp;
  const vname *udp;
  const vname *name;  // "socket"
  HMODULE library;
  Winsock ws;
  HWND window;
  char className[32];
  vdict *sockets;  // socket -> channel (socket 0 under -1)
  bool fionreadWorkaround;
};
SockState sock = {};

struct SockData {
  SOCKET socket;
  int type;  // SOCK_STREAM or SOCK_DGRAM
  uint32_t outputPosition;
  char *output;
  uint32_t outputCapacity;
  uint32_t outputPending;
  uint32_t writeCount;
  uint32_t writeCapacity;
  uint32_t *writeSizes;  // unsent bytes of each queued write, oldest first
  sockaddr_in peer;
  char *input;          // stream sockets: received, not yet read (kInputRoom bytes, owned)
  uint32_t inputStart;  // the first byte not yet read
  uint32_t inputEnd;    // past the last byte received
  bool readPosted;      // a notification to read on is posted
  bool closeWaiting;    // the peer closed while bytes were buffered: closed once they are read
};

vcommDriver *driverRecord(void);

SockData *dataOf(vcommChannel *channel) { return static_cast<SockData *>(channel->driverData); }

const void *keyOf(SOCKET socket) { return reinterpret_cast<const void *>(socket == 0 ? (SOCKET)-1 : socket); }

vcommChannel *channelOf(SOCKET socket) {
  if (!sock.sockets) return nullptr;
  return static_cast<vcommChannel *>(const_cast<void *>(vdictGet(sock.sockets, keyOf(socket))));
}

int lastError(void) { return sock.ws.WSAGetLastError(); }

[[noreturn]] void raiseAddress(vcommAddress *address, const char *message, int error = 0) {
  _vexGenerate(&vcommAddressClass, _vcommExceptionSetAddress, address, vexSetMessage, message, vexSetErrno, error,
               vexEND);
}

[[noreturn]] void raiseChannel(const vexClass *exClass, vcommChannel *channel, const char *message, int error) {
  _vexGenerate(exClass, _vcommExceptionSetChannel, channel, vexSetMessage, message, vexSetErrno, error, vexEND);
}

[[noreturn]] void raiseArg(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, "channel has no socket", vexSetProcedureName, procedure, vexEND);
}

SockData *requireData(vcommChannel *channel, const char *procedure) {
  SockData *data = dataOf(channel);
  if (!sock.started || !data) raiseArg(procedure);
  return data;
}


// Closes the socket when a set-up step fails.
struct SocketGuard {
  SOCKET socket;
  ~SocketGuard() {
    if (socket != INVALID_SOCKET) sock.ws.closesocket(socket);
  }
  SOCKET release() { return std::exchange(socket, INVALID_SOCKET); }
};

// ---- names and addresses

// The address's text in the host character set, in a 64-byte buffer; an
// empty text when there is none. Longer texts are refused.
void hostText(const vstr *text, char (&out)[kTextRoom], vcommAddress *address, const char *what) {
  out[0] = 0;
  if (!text || !*text) return;
  vscribe *host = vcharScribeToHost(text);
  if (vscribeLength(host) >= kTextRoom) {
    vscribeDestroy(host);
    raiseAddress(address, what);
  }
  vcharCopyScribe(host, out);
}

// This host's name: the official name when the resolver knows one.
void thisHost(char (&out)[kTextRoom]) {
  out[0] = 0;
  if (sock.ws.gethostname(out, (int)sizeof out) != 0) out[0] = 0;
  out[sizeof out - 1] = 0;
  if (!out[0]) return;
  if (hostent *entry = sock.ws.gethostbyname(out)) {
    if (entry->h_name && std::strlen(entry->h_name) < sizeof out) std::strcpy(out, entry->h_name);
  }
}

// A port text: a number when it begins with a digit, else a service name.
unsigned short resolvePort(const char *text, int type, vcommAddress *address) {
  if (*text >= '0' && *text <= '9') {
    unsigned long value = std::strtoul(text, nullptr, 10);
    if (value > 0xFFFF) raiseAddress(address, "port number out of range");
    return sock.ws.htons((unsigned short)value);
  }
  servent *entry = sock.ws.getservbyname(text, type == SOCK_DGRAM ? "udp" : "tcp");
  if (!entry) raiseAddress(address, "getservbyname() failed", lastError());
  return (unsigned short)entry->s_port;
}

// A location text: a dotted address when it begins with a digit, "*" for
// the broadcast address, else a host name.
uint32_t resolveHost(const char *text, vcommAddress *address) {
  if (*text >= '0' && *text <= '9') return sock.ws.inet_addr(text);
  if (std::strcmp(text, "*") == 0) return INADDR_BROADCAST;
  hostent *entry = sock.ws.gethostbyname(text);
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0] || entry->h_length != 4)
    raiseAddress(address, "gethostbyname() failed", lastError());
  uint32_t host;
  std::memcpy(&host, entry->h_addr_list[0], sizeof host);
  return host;
}

// A host's last byte (in network order) of 255: a broadcast address.
bool isBroadcast(uint32_t host) { return (reinterpret_cast<const unsigned char *>(&host))[3] == 255; }

void enableBroadcast(SOCKET socket, vcommAddress *address) {
  int on = 1;
  if (sock.ws.setsockopt(socket, SOL_SOCKET, SO_BROADCAST, (const char *)&on, sizeof on) != 0)
    raiseAddress(address, "setsockopt (...,SO_BROADCAST,...) failed", lastError());
}

sockaddr_in socketAddress(uint32_t host, unsigned short port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = port;
  address.sin_addr.s_addr = host;
  return address;
}

// Writes the address from a socket address and marks it; the location is
// `text` when given, else the host's name or its dotted quad.
void formatAddress(vcommAddress *address, const sockaddr_in &from, int type, const char *text) {
  vcommSetAddressTransport(address, type == SOCK_DGRAM ? sock.udp : sock.tcp);
  char port[16];
  std::snprintf(port, sizeof port, "%d", (int)sock.ws.ntohs(from.sin_port));
  vcommSetAddressPort(address, vscribeString(port));
  char location[kTextRoom];
  if (text) {
    std::snprintf(location, sizeof location, "%s", text);
  } else {
    hostent *entry = sock.ws.gethostbyaddr((const char *)&from.sin_addr, 4, AF_INET);
    if (entry && entry->h_name && std::strlen(entry->h_name) < sizeof location) {
      std::strcpy(location, entry->h_name);
    } else {
      const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&from.sin_addr.s_addr);
      std::snprintf(location, sizeof location, "%lu.%lu.%lu.%lu", (unsigned long)bytes[0], (unsigned long)bytes[1],
                    (unsigned long)bytes[2], (unsigned long)bytes[3]);
    }
  }
  vcommSetAddressLocation(address, vcharScribeFromHost(location));
  address->nativePort = from.sin_port;
  address->nativeHost = from.sin_addr.s_addr;
  address->flags |= vcommADDRESS_NATIVE;
}

sockaddr_in nativeOf(const vcommAddress *address) {
  return socketAddress(address->nativeHost, (unsigned short)address->nativePort);
}

// ---- start-up

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool loadWinsock(void) {
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA("wsock32.dll");
  SetErrorMode(mode);
  if ((uintptr_t)library < 32) return false;
  Winsock ws = {};
#define WINSOCK_RESOLVE(entry, type)                                         \
  ws.entry = reinterpret_cast<type>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, #entry))); \
  if (!ws.entry) {                                                           \
    FreeLibrary(library);                                                    \
    return false;                                                            \
  }
  WINSOCK_ENTRY_POINTS(WINSOCK_RESOLVE)
#undef WINSOCK_RESOLVE
  sock.library = library;
  sock.ws = ws;
  return true;
}

void stopWinsock(void) {
  if (sock.window) DestroyWindow(std::exchange(sock.window, nullptr));
  if (sock.className[0]) UnregisterClassA(sock.className, vmainInstance);
  sock.className[0] = 0;
  if (sock.started) sock.ws.WSACleanup();
  sock.started = false;
}

// Starts the library (version 1.1, else 1.0, granted exactly) and makes the
// window; 0 when the library does not start.
bool startWinsock(void) {
  if (sock.started) return true;
  WSADATA data;
  WORD version = MAKEWORD(1, 1);
  if (sock.ws.WSAStartup(version, &data) != 0) {
    version = MAKEWORD(1, 0);
    if (sock.ws.WSAStartup(version, &data) != 0) return false;
  }
  if (data.wVersion != version) {
    sock.ws.WSACleanup();
    return false;
  }
  sock.started = true;
  try {
    sock.fionreadWorkaround =
        (!vsysIsWindowsNT && std::strncmp(data.szDescription, "Microsoft Windows Sockets", 25) == 0) ||
        vprefGetString(vprefGetRoot(), vscribeLiteral("brokenSocketFionread")) != nullptr;
    std::snprintf(sock.className, sizeof sock.className, "_socket%d", (int)(intptr_t)vmainInstance);
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = vmainInstance;
    windowClass.lpszClassName = sock.className;
    if (!RegisterClassA(&windowClass)) {
      sock.className[0] = 0;
      _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot register the socket window class",
                   vexSetProcedureName, "_sockStartup", vexEND);
    }
    sock.window = CreateWindowExA(0, sock.className, "_socket", 0, 0, 0, 1, 1, nullptr, nullptr, vmainInstance,
                                  nullptr);
    if (!sock.window)
      _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot make the socket window", vexSetProcedureName,
                   "_sockStartup", vexEND);
  } catch (...) {
    stopWinsock();
    throw;
  }
  return true;
}

void requireStarted(vcommAddress *address) {
  if (!startWinsock()) raiseAddress(address, "could not initialize Windows Sockets.");
}

void sockExit(void) {
  stopWinsock();
  if (sock.sockets) vdictDestroy(std::exchange(sock.sockets, nullptr));
}

// ---- reading

uint32_t buffered(const SockData *data) { return data->inputEnd - data->inputStart; }

// Receives into a stream socket's input buffer until the socket would
// block (a read shorter than the room left took all there was), the stream
// ended or the buffer is full; answers whether a byte came. A failure other
// than would-block raises Read "read() failed" (what came before it stays).
bool fill(vcommChannel *channel, SockData *data) {
  if (!data->input) data->input = static_cast<char *>(vmemAlloc(kInputRoom));
  if (data->inputStart == data->inputEnd) {
    data->inputStart = data->inputEnd = 0;
  } else if (data->inputStart > 0) {
    std::memmove(data->input, data->input + data->inputStart, buffered(data));
    data->inputEnd -= data->inputStart;
    data->inputStart = 0;
  }
  bool came = false;
  while (data->inputEnd < kInputRoom) {
    int room = (int)(kInputRoom - data->inputEnd);
    int n = sock.ws.recv(data->socket, data->input + data->inputEnd, room, 0);
    if (n < 0) {
      int error = lastError();
      if (error == WSAEWOULDBLOCK) break;
      raiseChannel(&vcommReadClass, channel, "read() failed", error);
    }
    if (n == 0) break;
    data->inputEnd += (uint32_t)n;
    came = true;
    if (n < room) break;
  }
  return came;
}

// Copies at most `count` buffered bytes; answers how many.
long takeBuffered(SockData *data, char *to, long count) {
  long amount = (long)buffered(data) < count ? (long)buffered(data) : count;
  if (amount > 0) std::memcpy(to, data->input + data->inputStart, (size_t)amount);
  data->inputStart += (uint32_t)amount;
  return amount;
}

// The bytes a read answers at once: for a stream socket what its buffer
// holds (received first when it is empty), with the workaround no more
// than a peek would find; for a datagram socket the next datagram's size.
long readableCount(vcommChannel *channel, SockData *data) {
  uint32_t count = 0;
  if (data->type == SOCK_STREAM) {
    if (!buffered(data)) fill(channel, data);
    count = buffered(data);
  } else if (sock.ws.ioctlsocket(data->socket, FIONREAD, &count) != 0) {
    raiseChannel(&vcommReadClass, channel, "ioctl() failed", lastError());
  }
  if (sock.fionreadWorkaround && count > kPeekSize) count = kPeekSize;
  return (long)count;
}

// Bytes left in the buffer after a read are announced again, as a read of
// a socket with bytes left announces them: one notification at a time.
// Once the buffer is read empty, a close of the peer that waited for that
// is reported.
void announceLeft(SockData *data) {
  if (!buffered(data)) {
    if (data->closeWaiting &&
        PostMessageA(sock.window, WM_USER, (WPARAM)data->socket, WSAMAKESELECTREPLY(FD_CLOSE, 0)))
      data->closeWaiting = false;
    return;
  }
  if (data->readPosted) return;
  if (PostMessageA(sock.window, WM_USER, (WPARAM)data->socket, WSAMAKESELECTREPLY(FD_READ, 0)))
    data->readPosted = true;
}

void readable(vcommChannel *channel, SockData *data) {
  data->readPosted = false;
  bool failed = false;
  vexWITH_HANDLING {
    if (data->type == SOCK_STREAM) fill(channel, data);
    while (data->type == SOCK_STREAM && channel->pendingTotal && dataOf(channel) == data) {
      if (!buffered(data) && !fill(channel, data)) break;
      long used = vcommTakeQueued(channel, data->input + data->inputStart, buffered(data));
      if (dataOf(channel) != data || used == 0) break;
      data->inputStart += (uint32_t)used;
    }
  } vexON_EXCEPTION {
    failed = true;
    // The chain is still current while the channel hears of it.
    _vcommDiscarding([&] { _vcommSendEvent(channel, vcommEVENT_EXCEPTION); });
    vexDISCARD();
  } vexEND_HANDLING;
  if (failed || dataOf(channel) != data || channel->pendingTotal) return;
  if (data->type == SOCK_STREAM ? buffered(data) > 0 : readableCount(channel, data) > 0) {
    _vcommSendEvent(channel, vcommEVENT_READABLE);
  } else {
    // Nothing readable: a peek asks for the next arrival to be reported.
    char byte;
    sock.ws.recv(data->socket, &byte, 1, MSG_PEEK);
  }
}

// ---- writing

// Sends from a stream socket until everything went or the socket would
// block; answers the bytes sent, or -1 (error set) when a send failed
// before any byte went.
long sendStream(SockData *data, const char *bytes, long count) {
  long sent = 0;
  while (sent < count) {
    int n = sock.ws.send(data->socket, bytes + sent, (int)(count - sent), 0);
    if (n < 0) return sent ? sent : -1;
    sent += n;
  }
  return sent;
}

void selectEvents(SockData *data, LONG events) { sock.ws.WSAAsyncSelect(data->socket, sock.window, WM_USER, events); }

// Queues `count` bytes behind the output already pending.
void queueOutput(SockData *data, const char *bytes, uint32_t count) {
  if (count > UINT32_MAX - data->outputPending)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "too much output queued", vexEND);
  bool wasPending = data->outputPending != 0;
  if (data->writeCount == data->writeCapacity) {
    uint32_t capacity = data->writeCapacity ? data->writeCapacity * 2 : 8;
    data->writeSizes = static_cast<uint32_t *>(vmemRealloc(data->writeSizes, capacity * sizeof(uint32_t)));
    data->writeCapacity = capacity;
  }
  if (data->outputCapacity - data->outputPosition - data->outputPending < count) {
    if (data->outputPending) std::memmove(data->output, data->output + data->outputPosition, data->outputPending);
    data->outputPosition = 0;
    if (data->outputCapacity - data->outputPending < count) {
      if (!data->output) {
        uint32_t capacity = count > kFirstOutputBuffer ? count : kFirstOutputBuffer;
        data->output = static_cast<char *>(vmemAlloc(capacity));
        data->outputCapacity = capacity;
      } else {
        uint64_t wanted = count < data->outputCapacity ? (uint64_t)data->outputCapacity * 2
                                                       : (uint64_t)data->outputCapacity + count;
        if (wanted > UINT32_MAX) wanted = (uint64_t)data->outputPending + count;
        char *grown = nullptr;
        vexWITH_HANDLING {
          grown = static_cast<char *>(vmemRealloc(data->output, (size_t)wanted));
        } vexON_EXCEPTION {
          if (!vexFindException(&vexMemoryClass)) vexRERAISE();
          vexDISCARD();
          wanted = (uint64_t)data->outputPending + count;
          grown = static_cast<char *>(vmemRealloc(data->output, (size_t)wanted));
        } vexEND_HANDLING;
        data->output = grown;
        data->outputCapacity = (uint32_t)wanted;
      }
    }
  }
  data->writeSizes[data->writeCount++] = count;
  std::memcpy(data->output + data->outputPosition + data->outputPending, bytes, count);
  data->outputPending += count;
  if (!wasPending) selectEvents(data, FD_READ | FD_WRITE | FD_CLOSE);
}

// Sends queued output, oldest write first; reports each write delivered.
// Stops at a write the socket did not take whole.
void sendQueued(vcommChannel *channel, SockData *data) {
  while (data->outputPending) {
    const char *from = data->output + data->outputPosition;
    uint32_t size = data->writeSizes[0];
    long sent;
    if (data->type == SOCK_DGRAM) {
      int n = sock.ws.sendto(data->socket, from, (int)size, 0, (const sockaddr *)&data->peer, sizeof data->peer);
      if (n < 0) raiseChannel(&vcommWriteClass, channel, "sendto() failed", lastError());
      sent = size;
    } else {
      sent = sendStream(data, from, size);
      if (sent < 0) sent = 0;
    }
    data->outputPosition += (uint32_t)sent;
    data->outputPending -= (uint32_t)sent;
    data->writeSizes[0] -= (uint32_t)sent;
    if (data->writeSizes[0]) return;
    std::memmove(data->writeSizes, data->writeSizes + 1, (data->writeCount - 1) * sizeof(uint32_t));
    data->writeCount--;
    _vcommDiscarding([&] { _vcommSendEvent(channel, vcommEVENT_WRITE_DONE); });
    if (dataOf(channel) != data) return;
  }
  vmemFree(std::exchange(data->output, nullptr));
  vmemFree(std::exchange(data->writeSizes, nullptr));
  data->outputCapacity = data->outputPosition = 0;
  data->writeCount = data->writeCapacity = 0;
  selectEvents(data, kNormalEvents);
}

// ---- set-up

void setupPort(SOCKET socket, vcommChannel *channel, const sockaddr_in &local, const sockaddr_in *peer,
               const char *localText, const char *peerText) {
  int on = 1;
  sock.ws.setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, (const char *)&on, sizeof on);
  sock.ws.setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, (const char *)&on, sizeof on);
  linger lingering = {1, kLingerSeconds};
  sock.ws.setsockopt(socket, SOL_SOCKET, SO_LINGER, (const char *)&lingering, sizeof lingering);
  int type = SOCK_STREAM;
  int size = sizeof type;
  sock.ws.getsockopt(socket, SOL_SOCKET, SO_TYPE, (char *)&type, &size);

  auto *data = static_cast<SockData *>(vmemAllocZeroed(sizeof(SockData)));
  data->socket = socket;
  data->type = type;
  channel->driverData = data;
  channel->driver = driverRecord();
  formatAddress(&channel->local, local, type, localText);
  if (peer) {
    formatAddress(&channel->remote, *peer, type, peerText);
    data->peer = *peer;
  } else {
    data->peer = local;
    vcommClearAddress(&channel->remote);
    vcommSetAddressTransport(&channel->remote, channel->local.transport);
  }
  channel->remote.flags |= vcommADDRESS_NATIVE;
  vdictSet(sock.sockets, keyOf(socket), channel);
  selectEvents(data, kNormalEvents);
}

// Undoes setupPort on a channel that is not handed out: the socket stays
// with the caller's guard.
void forgetPort(vcommChannel *channel) {
  SockData *data = dataOf(channel);
  if (!data) return;
  if (sock.sockets && vdictContains(sock.sockets, keyOf(data->socket))) vdictRemove(sock.sockets, keyOf(data->socket));
  vmemFree(data);
  channel->driverData = nullptr;
}

SOCKET newSocket(int type, vcommAddress *address) {
  SOCKET socket = sock.ws.socket(AF_INET, type, 0);
  if (socket == INVALID_SOCKET) raiseAddress(address, "socket() failed", lastError());
  return socket;
}

sockaddr_in boundAddress(SOCKET socket, vcommAddress *address) {
  sockaddr_in bound = {};
  int length = sizeof bound;
  if (sock.ws.getsockname(socket, (sockaddr *)&bound, &length) != 0)
    raiseAddress(address, "getsockname() failed", lastError());
  return bound;
}

void bindTo(SOCKET socket, const sockaddr_in &where, vcommAddress *address) {
  if (sock.ws.bind(socket, (const sockaddr *)&where, sizeof where) != 0)
    raiseAddress(address, "bind() failed", lastError());
}

// ---- accepting

void accepting(vcommChannel *listener, SockData *data) {
  sockaddr_in peer = {};
  int length = sizeof peer;
  SOCKET socket = sock.ws.accept(data->socket, (sockaddr *)&peer, &length);
  if (socket == INVALID_SOCKET) {
    int error = lastError();
    if (error == WSAEWOULDBLOCK) return;
    vexWITH_HANDLING {
      raiseChannel(&vcommChannelClass, listener, "accept() failed", error);
    } vexON_EXCEPTION {
      _vcommDiscarding([&] { _vcommSendEvent(listener, vcommEVENT_EXCEPTION); });
      vexDISCARD();
    } vexEND_HANDLING;
    return;
  }
  SocketGuard guard{socket};
  vexWITH_HANDLING {
    vguard<vcommChannel, vcommDestroyChannel> channel(vcommCreateChannel());
    channel->callback = listener->callback;
    channel->owner = listener->owner;
    struct Forget {
      vcommChannel *channel;
      ~Forget() {
        if (channel) forgetPort(channel);
      }
    } forget{channel.get()};
    setupPort(socket, channel.get(), data->peer, &peer, listener->local.location, nullptr);
    forget.channel = nullptr;
    guard.release();
    vcommChannel *accepted = channel.release();
    vcommOpen(accepted);
  } vexON_EXCEPTION {
    _vcommDiscarding([&] { _vcommSendEvent(listener, vcommEVENT_EXCEPTION); });
    vexDISCARD();
  } vexEND_HANDLING;
}

// ---- notifications

void handle(SOCKET socket, WORD event) {
  vcommChannel *channel = channelOf(socket);
  if (!channel) return;
  SockData *data = dataOf(channel);
  if (!data) return;
  switch (event) {
    case FD_READ:
      readable(channel, data);
      break;
    case FD_WRITE:
      sendQueued(channel, data);
      if (dataOf(channel) == data && !data->outputPending)
        _vcommDiscarding([&] { _vcommSendEvent(channel, vcommEVENT_WRITABLE); });
      break;
    case FD_ACCEPT:
      accepting(channel, data);
      break;
    case FD_CLOSE:
      // Bytes received before the close are read first, as they would be
      // from the socket.
      if (buffered(data)) {
        data->closeWaiting = true;
        break;
      }
      _vcommDiscarding([&] { vcommClose(channel); });
      break;
    default:
      break;
  }
}

// A notification that came while a blocking call ran: the socket above the
// event code in the event's client data.
int deferredNotification(vevent *event) {
  vuword word = (vuword)event->data;
  handle((SOCKET)(word >> 16), (WORD)(word & 0xFFFF));
  return 1;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
  SOCKET socket = (SOCKET)wParam;
  if (socket == INVALID_SOCKET || !channelOf(socket)) return 0;
  WORD event = WSAGETSELECTEVENT(lParam);
  if (sock.ws.WSAIsBlocking()) {
    vevent *later = veventCreate();
    later->callback = deferredNotification;
    later->data = (vword)(((vuword)socket << 16) | event);
    veventPost(later);
    return 0;
  }
  handle(socket, event);
  return 0;
}

// Notifications of a socket being closed that are still queued are taken
// out: its number may be given to the next socket made, which must not
// receive them. The others go back in their order.
void withdrawNotifications(SOCKET socket) {
  MSG *kept = nullptr;
  size_t count = 0, capacity = 0;
  MSG message;
  while (PeekMessageA(&message, sock.window, WM_USER, WM_USER, PM_REMOVE)) {
    if ((SOCKET)message.wParam == socket) continue;
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      kept = static_cast<MSG *>(vmemRealloc(kept, capacity * sizeof(MSG)));
    }
    kept[count++] = message;
  }
  for (size_t i = 0; i < count; ++i) PostMessageA(sock.window, WM_USER, kept[i].wParam, kept[i].lParam);
  vmemFree(kept);
}

// ---- operations

vcommChannel *sockListen(vcommAddress *address, vcommCallback callback) {
  requireStarted(address);
  int type = address->transport == sock.udp ? SOCK_DGRAM : SOCK_STREAM;
  SocketGuard guard{newSocket(type, address)};
  if (!(address->flags & vcommADDRESS_NATIVE)) {
    char port[kTextRoom], location[kTextRoom], self[kTextRoom];
    hostText(address->port, port, address, "port text too long");
    hostText(address->location, location, address, "location text too long");
    unsigned short nativePort = port[0] ? resolvePort(port, type, address) : 0;
    uint32_t host = INADDR_ANY;
    if (location[0]) {
      thisHost(self);
      if (std::strcmp(location, self) != 0) host = resolveHost(location, address);
    }
    address->nativePort = nativePort;
    address->nativeHost = host;
    address->flags |= vcommADDRESS_NATIVE;
  }
  bindTo(guard.socket, nativeOf(address), address);
  sockaddr_in bound = boundAddress(guard.socket, address);

  vguard<vcommChannel, vcommDestroyChannel> channel(vcommCreateChannel());
  struct Forget {
    vcommChannel *channel;
    ~Forget() {
      if (channel) forgetPort(channel);
    }
  } forget{channel.get()};
  char localText[kTextRoom];
  if (address->location && *address->location)
    hostText(address->location, localText, address, "location text too long");
  else
    thisHost(localText);
  setupPort(guard.socket, channel.get(), bound, nullptr, localText, nullptr);
  channel->callback = callback;
  if (type == SOCK_STREAM) {
    sock.ws.WSAAsyncSelect(guard.socket, sock.window, WM_USER, FD_ACCEPT);
    if (sock.ws.listen(guard.socket, kBacklog) != 0) raiseAddress(address, "listen() failed", lastError());
  }
  forget.channel = nullptr;
  guard.release();
  return channel.release();
}

void sockConnect(vcommChannel *channel) {
  vcommAddress *remote = &channel->remote;
  requireStarted(remote);
  if ((channel->flags & vcommCHANNEL_OPEN) || channel->driverData) return;
  char location[kTextRoom], port[kTextRoom];
  hostText(remote->location, location, remote, "location text too long");
  if (!location[0]) thisHost(location);
  hostText(remote->port, port, remote, "port text too long");
  if (!port[0]) raiseAddress(remote, "address has no port");
  int type = remote->transport == sock.udp ? SOCK_DGRAM : SOCK_STREAM;
  SocketGuard guard{newSocket(type, remote)};

  unsigned short localPort = 0;
  if (!(channel->local.flags & vcommADDRESS_NATIVE) && channel->local.port && *channel->local.port) {
    char text[kTextRoom];
    hostText(channel->local.port, text, &channel->local, "port text too long");
    localPort = resolvePort(text, type, &channel->local);
  }
  bindTo(guard.socket, socketAddress(INADDR_ANY, localPort), remote);
  sockaddr_in local = boundAddress(guard.socket, remote);

  if (!(remote->flags & vcommADDRESS_NATIVE)) {
    unsigned short nativePort = resolvePort(port, type, remote);
    uint32_t host = resolveHost(location, remote);
    if (host == INADDR_BROADCAST && type == SOCK_STREAM)
      raiseAddress(remote, "Cannot use a broadcast address as location for non-datagram transport");
    if (type == SOCK_DGRAM && isBroadcast(host)) enableBroadcast(guard.socket, remote);
    remote->nativePort = nativePort;
    remote->nativeHost = host;
    remote->flags |= vcommADDRESS_NATIVE;
  }
  sockaddr_in peer = nativeOf(remote);
  if (type == SOCK_STREAM && sock.ws.connect(guard.socket, (const sockaddr *)&peer, sizeof peer) != 0) {
    int error = lastError();
    // A peer that never answered may be alive but slow; a refusal (or any
    // other failure) means nobody listens there.
    if (error == WSAETIMEDOUT)
      _vexGenerate(&vcommNoAnswerClass, _vcommExceptionSetAddress, remote, vexSetMessage, "connect() timed out",
                   vexSetErrno, error, vexEND);
    raiseAddress(remote, "connect() failed", error);
  }
  char self[kTextRoom];
  thisHost(self);
  struct Forget {
    vcommChannel *channel;
    ~Forget() {
      if (channel) forgetPort(channel);
    }
  } forget{channel};
  setupPort(guard.socket, channel, local, &peer, self, location);
  forget.channel = nullptr;
  guard.release();
}

void sockClose(vcommChannel *channel) {
  SockData *data = requireData(channel, "_sockClose");
  sock.ws.WSAAsyncSelect(data->socket, sock.window, 0, 0);
  sock.ws.closesocket(data->socket);
  withdrawNotifications(data->socket);
  if (vdictContains(sock.sockets, keyOf(data->socket))) vdictRemove(sock.sockets, keyOf(data->socket));
  channel->driverData = nullptr;
  vmemFree(data->output);
  vmemFree(data->writeSizes);
  vmemFree(data->input);
  vmemFree(data);
}

long sockBytesAvailable(vcommChannel *channel) {
  return readableCount(channel, requireData(channel, "_sockBytesAvailable"));
}

long sockPendingOutput(vcommChannel *channel) { return (long)requireData(channel, "_sockPendingOutput")->outputPending; }

long sockRead(vcommChannel *channel, void *buffer, long count) {
  if (channel->pendingCount) {
    vcommQueueBuffer(channel, buffer, count);
    return 0;
  }
  SockData *data = requireData(channel, "_sockRead");
  if (count <= 0) return 0;
  char *to = static_cast<char *>(buffer);
  if (data->type == SOCK_DGRAM) {
    sockaddr_in from = {};
    int length = sizeof from;
    int n = sock.ws.recvfrom(data->socket, to, count > INT32_MAX ? INT32_MAX : (int)count, 0, (sockaddr *)&from,
                             &length);
    if (n < 0) {
      int error = lastError();
      if (error == WSAEWOULDBLOCK) return 0;
      raiseChannel(&vcommReadClass, channel, "recvfrom() failed", error);
    }
    data->peer = from;
    formatAddress(&channel->remote, from, data->type, nullptr);
    return n;
  }
  if (!buffered(data)) fill(channel, data);
  long got = takeBuffered(data, to, count);
  if (got < count) vcommQueueBuffer(channel, to + got, count - got);
  announceLeft(data);
  return got;
}

long sockWrite(vcommChannel *channel, const void *bytes, long count) {
  SockData *data = requireData(channel, "_sockWrite");
  if (count < 0 || count > INT32_MAX)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "write count out of range", vexSetProcedureName, "_sockWrite",
                 vexEND);
  const char *from = static_cast<const char *>(bytes);
  if (data->type == SOCK_STREAM) {
    if (data->outputPending) {
      sendQueued(channel, data);
      if (dataOf(channel) != data) return 0;
      if (data->outputPending) {
        queueOutput(data, from, (uint32_t)count);
        return 0;
      }
    }
    long sent = sendStream(data, from, count);
    if (sent < 0) {
      int error = lastError();
      if (error != WSAEWOULDBLOCK) raiseChannel(&vcommWriteClass, channel, "write() failed", error);
      sent = 0;
    }
    if (sent < count) queueOutput(data, from + sent, (uint32_t)(count - sent));
    return sent;
  }
  vcommAddress *remote = &channel->remote;
  if (!(remote->flags & vcommADDRESS_NATIVE)) {
    // The socket stays open when the destination cannot be resolved: the
    // channel is still the caller's, and another destination may follow.
    char location[kTextRoom], port[kTextRoom];
    hostText(remote->location, location, remote, "location text too long");
    if (!location[0]) thisHost(location);
    hostText(remote->port, port, remote, "port text too long");
    if (!port[0]) raiseAddress(remote, "address has no port");
    unsigned short nativePort = resolvePort(port, SOCK_DGRAM, remote);
    uint32_t host = resolveHost(location, remote);
    if (isBroadcast(host)) enableBroadcast(data->socket, remote);
    remote->nativePort = nativePort;
    remote->nativeHost = host;
    remote->flags |= vcommADDRESS_NATIVE;
    data->peer = nativeOf(remote);
  }
  int n = sock.ws.sendto(data->socket, from, (int)count, 0, (const sockaddr *)&data->peer, sizeof data->peer);
  if (n < 0) raiseChannel(&vcommWriteClass, channel, "sendto() failed", lastError());
  return n;
}

void sockFlush(vcommChannel *channel) { sendQueued(channel, requireData(channel, "_sockFlush")); }

// Waits for a message of the driver's window: dispatches it and answers 1;
// answers 0 when the time is up first, or once a signal asked the loops to
// stop. Messages of other windows that come meanwhile are dispatched too
// and the wait goes on: the traffic of other drivers (DDE's, say) must not
// wait behind a session that waits for its peer here, nor behind the
// sessions opened, one inside the other, while it does.
int sockWait(vcommChannel *channel, long nanoseconds, long seconds) {
  requireData(channel, "_sockWait");
  vcommWaitTimer timer(sock.window, nanoseconds, seconds);
  MSG message;
  for (;;) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Asked after the look at the queue: a signal that comes later posts
      // a message that WaitMessage wakes for.
      if (veventIsStopSignalled()) return 0;
      WaitMessage();
      continue;
    }
    if (timer.isMine(message)) return 0;
    DispatchMessageA(&message);
    if (message.hwnd == sock.window) return 1;
    if (veventIsStopSignalled() || !timer.rearm()) return 0;
  }
}

int sockGetOption(vcommChannel *channel, int option, long *where) {
  SockData *data = requireData(channel, "_sockGetOption");
  if (option == 0) return 1;
  if (option != 1 && option != 2) return 0;
  int value = 0;
  int size = sizeof value;
  if (sock.ws.getsockopt(data->socket, SOL_SOCKET, option == 1 ? SO_RCVBUF : SO_SNDBUF, (char *)&value, &size) != 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "getsockopt() failed", vexSetErrno, lastError(), vexEND);
  *where = value;
  return 1;
}

int sockSetOption(vcommChannel *channel, int option, long value) {
  SockData *data = requireData(channel, "_sockSetOption");
  if (option != 1 && option != 2) return 0;
  int size = (int)value;
  return sock.ws.setsockopt(data->socket, SOL_SOCKET, option == 1 ? SO_RCVBUF : SO_SNDBUF, (const char *)&size,
                            sizeof size) == 0
             ? 1
             : 0;
}

vcommDriver sockDriver = {0,        nullptr,   sockListen, sockConnect, sockClose,     sockBytesAvailable, sockPendingOutput,
                          sockRead, sockWrite, sockFlush,  sockWait,    sockGetOption, sockSetOption};

vcommDriver *driverRecord(void) { return &sockDriver; }

}  // namespace

void _sockInit(void) {
  if (!sock.loaded) {
    sock.tcp = vnameInternLiteral("tcp");
    sock.udp = vnameInternLiteral("udp");
    sock.name = vnameInternLiteral("socket");
    if (!loadWinsock()) return;
    sock.sockets = vdictCreate(vdictHashPointer);
    sock.loaded = true;
    vmoduleAddExitHandler(sockExit);
  }
  sockDriver.name = sock.name;
  vcommRegisterDriver(sock.tcp, &sockDriver);
  vcommRegisterDriver(sock.udp, &sockDriver);
}

const vname *_sockGetTransport(void) {
  vcommInitModule();
  return vnameInternLiteral("tcp");
}
