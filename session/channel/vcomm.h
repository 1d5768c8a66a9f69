// Channels: byte streams between processes, opened to or accepted from an
// address (transport, location, port). The transport name picks a driver
// from a table of registered drivers; every operation on a channel goes
// through that driver's eleven operations. Two drivers are registered when
// the manager starts: the DDE driver under "dde" (the local transport) and
// the socket driver under "tcp" and "udp" (when the socket library loads).
//
// Channels report through one callback each (vcommEVENT_*). Reads never
// block: a read answers what has arrived and leaves the rest of the
// caller's buffer registered as a pending read, filled in order as bytes
// arrive (event 4 for each buffer filled). Drivers report from the event
// loop (a posted event or a window message), never from inside a platform
// callback.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vport.h"

typedef struct vscribe vscribe;
typedef char vstr;
typedef struct vcommChannel vcommChannel;
typedef struct vcommDriver vcommDriver;

// Address flag: location and port were written by the socket driver from a
// native socket address (the native fields hold it); every setter clears it.
inline constexpr uint32_t vcommADDRESS_NATIVE = 2;

typedef struct vcommAddress {
  const vname *transport;  // "dde", "tcp", "udp"; null or "" lets the manager choose
  vstr *location;          // owned or null: host, dotted quad, "*", or the computer name
  vstr *port;              // owned or null: port number, service name, or DDE service name
  uint32_t flags;
  uint32_t nativePort;  // 16 bits in network order
  uint32_t nativeHost;  // IPv4 in network order
} vcommAddress;

// Channel flags.
inline constexpr uint32_t vcommCHANNEL_OPEN = 1;
inline constexpr uint32_t vcommCHANNEL_RELEASED = 2;

// Event codes passed to a channel's callback.
enum {
  vcommEVENT_OPENED = 0,
  vcommEVENT_CLOSED = 1,
  vcommEVENT_READABLE = 2,
  vcommEVENT_WRITABLE = 3,    // all output queued by the driver was handed on
  vcommEVENT_READ_DONE = 4,   // one pending read buffer was filled completely
  vcommEVENT_WRITE_DONE = 5,  // one queued write was delivered completely
  vcommEVENT_EXCEPTION = 6    // the exception chain is still current
};

typedef void (*vcommCallback)(vcommChannel *channel, int event);

struct vcommChannel {
  vcommDriver *driver;
  vcommAddress local;
  vcommAddress remote;  // filled by the caller before vcommOpen
  vcommCallback callback;
  vword owner;       // the client's back pointer; copied to accepted channels
  void *driverData;  // the driver's record for this channel
  uint32_t flags;    // vcommCHANNEL_*
  uint32_t pendingCount;  // queued read buffers
  uint32_t pendingTotal;  // bytes still wanted by all of them
  uint32_t pendingCapacity;  // room in the two arrays
  uint32_t *pendingSizes;    // bytes still wanted by each, oldest first
  char **pendingBuffers;     // where each buffer's next byte goes
};

// Driver operations, in table order.
struct vcommDriver {
  vword reserved;     // zero
  const vname *name;  // "dde", "socket"
  vcommChannel *(*listen)(vcommAddress *address, vcommCallback callback);
  void (*connect)(vcommChannel *channel);
  void (*close)(vcommChannel *channel);
  long (*bytesAvailable)(vcommChannel *channel);
  long (*pendingOutput)(vcommChannel *channel);
  long (*read)(vcommChannel *channel, void *buffer, long count);
  long (*write)(vcommChannel *channel, const void *bytes, long count);
  void (*flush)(vcommChannel *channel);
  int (*wait)(vcommChannel *channel, long nanoseconds, long seconds);
  int (*getOption)(vcommChannel *channel, int option, long *where);
  int (*setOption)(vcommChannel *channel, int option, long value);
};

// ---- exceptions (all under "Communication")

typedef struct vcommAddressException {
  vexException base;
  vcommAddress *address;
} vcommAddressException;

typedef struct vcommChannelException {
  vexException base;
  vcommChannel *channel;
} vcommChannelException;

extern const vexClass vcommCommunicationClass;
extern const vexClass vcommAddressClass;           // a driver refuses an address
extern const vexClass vcommUnknownTransportClass;  // Address/UnknownTransport
// Address/NoAnswer: a connect found the other end there but not answering
// in time (the connect timed out, or the service held no room for it);
// every other failure to connect means nobody listens at the address.
extern const vexClass vcommNoAnswerClass;
extern const vexClass vcommChannelClass;           // a driver fails on a channel
extern const vexClass vcommNotOpenClass;           // Channel/NotOpen
extern const vexClass vcommReadClass;              // Channel/Read
extern const vexClass vcommWriteClass;             // Channel/Write

// Argument setters: a vcommAddress * and a vcommChannel *.
void _vcommExceptionSetAddress(vexException *exception, va_list *arguments);
void _vcommExceptionSetChannel(vexException *exception, va_list *arguments);

// ---- start-up and drivers

// Starts the manager (every operation that needs it does so on first use):
// the event manager first, the pools and the driver table, then the DDE
// driver and the socket driver.
void vcommInitModule(void);
// A second registration under the same name replaces the first.
void vcommRegisterDriver(const vname *transport, vcommDriver *driver);
// The local transport: "dde".
const vname *vcommGetLocalTransport(void);
// Module shutdown: closes every open channel through its driver, newest
// first, discarding failures; sends no events.
void vcommExitModule(void);

// ---- addresses

// A cleared record from the manager's address pool.
vcommAddress *vcommCreateAddress(void);
void vcommInitAddress(vcommAddress *address);
// Transport as is; location and port fresh copies (the target's old ones
// freed); the target's native flag cleared; native fields not copied.
void vcommCopyAddress(const vcommAddress *from, vcommAddress *to);
void vcommClearAddress(vcommAddress *address);
// Clears it and gives a pool record back to the pool.
void vcommFreeAddress(vcommAddress *address);
void vcommSetAddressTransport(vcommAddress *address, const vname *transport);
// Each consumes the scribe (null sets the field to null).
void vcommSetAddressLocation(vcommAddress *address, vscribe *location);
void vcommSetAddressPort(vcommAddress *address, vscribe *port);

// ---- channels

vcommChannel *vcommCreateChannel(void);
void vcommClearChannel(vcommChannel *channel);
// Once: closes an open channel, clears both addresses, frees the pending
// arrays. A second release does nothing.
void vcommReleaseChannel(vcommChannel *channel);
// Releases it and gives a pool record back to the pool.
void vcommDestroyChannel(vcommChannel *channel);
// A new listening channel (open, listed).
vcommChannel *vcommListen(vcommAddress *address, vcommCallback callback);
// Connects a channel whose remote address, callback and owner are set;
// nothing when it is open already. Sends event 0.
void vcommOpen(vcommChannel *channel);
// Nothing when not open; otherwise unlists it, closes it through the
// driver, clears the open bit and sends event 1.
void vcommClose(vcommChannel *channel);
// Each raises NotOpen on a channel that is not open.
long vcommBytesAvailable(vcommChannel *channel);
long vcommRead(vcommChannel *channel, void *buffer, long count);
long vcommWrite(vcommChannel *channel, const void *bytes, long count);
int vcommWait(vcommChannel *channel, long nanoseconds, long seconds);

// ---- for drivers

// Appends a pending read buffer wanting `count` bytes.
void vcommQueueBuffer(vcommChannel *channel, void *buffer, long count);
// Fills the pending read buffers, oldest first, from newly arrived bytes;
// sends event 4 for each buffer completed; answers the bytes used.
long vcommTakeQueued(vcommChannel *channel, const void *bytes, long count);

// ---- for tests

// The open list's count and capacity.
void _vcommGetOpenList(uint32_t *count, uint32_t *capacity);
