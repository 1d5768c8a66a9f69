// The DDE driver: channels between processes of this computer over the DDE
// management calls, registered as the transport "dde".
//
// A listening channel registers a service name. A client opens a
// conversation with the service on the topic "vcomm" and starts an advise
// loop on an item named after itself (process id and conversation handle
// in hexadecimal). Client bytes travel as synchronous pokes; server bytes
// are queued and announced with DdePostAdvise, which fetches them at once.
//
// Every data item is the bytes of one write followed by a filler whose last
// byte counts the filler (itself included), because the DDE layer may round
// a data handle's size up.
//
// The DDE callback only records what happened on the port and queues the
// port for notification; a posted event of priority 191 then reports to
// the channels (opened, readable, output taken, closed).
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dde/dde.h"
#include "platform/process.h"
#include "runtime/vcharset.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"
#include "session/channel/vcomm.h"
#include "session/channel/vcommdrivers.h"
#include "session/channel/vcommwait.h"

namespace {

// Port kinds.
enum { kListener = 0, kServer = 1, kClient = 2 };

// Port flags.
enum : uint32_t {
  kInUse = 0x01,         // listening, or the advise loop runs
  kOpened = 0x02,        // opened, not yet reported
  kDisconnected = 0x04,  // disconnected, not yet reported
  kInput = 0x08,         // input arrived
  kTaken = 0x10,         // the peer took output
  kQueued = 0x20,        // waiting in a notification list
  kReleased = 0x40       // closed while being notified: freed afterwards
};

constexpr int kNotifyPriority = 191;
// How long a client's advise start and pokes wait for the server's
// acknowledgement. A server serving many clients on a busy machine may take
// seconds to come to a poke; only a server that hangs should end the
// conversation, so the limit is that of a session waiting for its peer.
constexpr DWORD kTransactionMs = 45000;
// The most bytes a client end gathers while it is notified before it sends
// them.
constexpr uint64_t kGatherLimit = 65536;
// Service names are built in a buffer of this size.
constexpr size_t kNameRoom = 48;

struct Block {
  Block *next;
  char *data;   // owned
  char *start;  // the first byte not yet read
  uint32_t size;  // bytes from start on
};

struct Queue {
  Block *first;
  Block *last;
  uint32_t total;
};

struct Port {
  HSZ service;  // listeners only
  HCONV conversation;
  HSZ item;
  int kind;
  uint32_t flags;
  Queue input;
  Queue output;
  vcommChannel *channel;
  int depth;          // notification passes running on it
  uint32_t notified;  // notifications it had, to tell a wait one ran meanwhile
  uint32_t taken;     // blocks the peer took since the last report
  char *arrival;      // received, not yet moved to the input queue
  uint32_t arrivalCount;
  char *gathered;     // a client end's writes made while it is notified, sent as one poke after
  uint32_t gatheredCount;
  Port *next;  // in a notification list
};

// ---- driver state (process-wide, set up once)

struct DdeState {
  bool started;
  const vname *transport;
  const vname *computer;
  DWORD instance;
  HSZ topic;
  vdict *listeners;      // service HSZ -> listening channel
  vdict *conversations;  // HCONV -> channel
  vevent *notification;  // its data heads the list of ports waiting
  bool posted;
  Port *running;  // ports of the notification pass that runs now
};
DdeState dde = {};

Port *portOf(vcommChannel *channel) { return static_cast<Port *>(channel->driverData); }

[[noreturn]] void raiseArg(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, "channel has no DDE port", vexSetProcedureName, procedure, vexEND);
}

Port *requirePort(vcommChannel *channel, const char *procedure) {
  Port *port = portOf(channel);
  if (!port) raiseArg(procedure);
  return port;
}

[[noreturn]] void raiseAddress(vcommAddress *address, const char *message,
                               const vexClass *exClass = &vcommAddressClass) {
  _vexGenerate(exClass, _vcommExceptionSetAddress, address, vexSetMessage, message, vexEND);
}

// ---- queues

void append(Queue *queue, char *data, uint32_t size) {
  Block *block = static_cast<Block *>(vmemAlloc(sizeof(Block)));
  *block = {nullptr, data, data, size};
  if (queue->last)
    queue->last->next = block;
  else
    queue->first = block;
  queue->last = block;
  queue->total += size;
}

void appendCopy(Queue *queue, const void *bytes, uint32_t size) {
  vguard<char, vmemFree> data(static_cast<char *>(vmemAlloc(size)));
  std::memcpy(data.get(), bytes, size);
  append(queue, data.get(), size);
  data.release();
}

void dropFirst(Queue *queue) {
  Block *block = queue->first;
  queue->first = block->next;
  if (!queue->first) queue->last = nullptr;
  queue->total -= block->size;
  vmemFree(block->data);
  vmemFree(block);
}

void freeQueue(Queue *queue) {
  while (queue->first) dropFirst(queue);
}

void freePort(Port *port) {
  freeQueue(&port->input);
  freeQueue(&port->output);
  vmemFree(port->arrival);
  vmemFree(port->gathered);
  vmemFree(port);
}

Port *newPort(void) { return static_cast<Port *>(vmemAllocZeroed(sizeof(Port))); }

// ---- data items

[[noreturn]] void raiseItemFailure(vcommChannel *channel, HDDEDATA data, const char *message) {
  int error = (int)DdeGetLastError(dde.instance);
  if (data) DdeFreeDataHandle(data);
  _vexGenerate(&vcommWriteClass, _vcommExceptionSetChannel, channel, vexSetMessage, message, vexSetErrno, error,
               vexEND);
}

// A data handle holding the bytes and the filler. The handle's size is
// asked after making it: a byte is added when it equals the data's, and
// the filler's count is written into whatever the last byte turns out to be.
HDDEDATA makeItem(const void *bytes, uint32_t count, HSZ item, vcommChannel *channel) {
  BYTE one = 1;
  HDDEDATA data = count ? DdeCreateDataHandle(dde.instance, (LPBYTE)bytes, count, 0, item, CF_TEXT, 0)
                        : DdeCreateDataHandle(dde.instance, &one, 1, 0, item, CF_TEXT, 0);
  if (!data) raiseItemFailure(channel, data, "cannot make a DDE data item");
  DWORD size = DdeGetData(data, nullptr, 0, 0);
  if (size == count) {
    if (!DdeAddData(data, &one, 1, count)) raiseItemFailure(channel, data, "cannot make a DDE data item");
    size = DdeGetData(data, nullptr, 0, 0);
  }
  if (size <= count || size - count > 255)
    raiseItemFailure(channel, data, "DDE data handle rounded beyond what its filler can count");
  BYTE filler = (BYTE)(size - count);
  if (!DdeAddData(data, &filler, 1, size - 1)) raiseItemFailure(channel, data, "cannot make a DDE data item");
  return data;
}

// ---- notification

void postNotification(void);

void queueNotify(Port *port) {
  if (port->flags & kQueued) return;
  port->next = reinterpret_cast<Port *>(dde.notification->data);
  dde.notification->data = reinterpret_cast<vword>(port);
  port->flags |= kQueued;
  postNotification();
}

// Takes the port out of whichever notification list holds it.
void unqueue(Port *port) {
  if (!(port->flags & kQueued)) return;
  port->flags &= ~kQueued;
  for (Port **link : {reinterpret_cast<Port **>(&dde.notification->data), &dde.running}) {
    for (; *link; link = &(*link)->next) {
      if (*link == port) {
        *link = port->next;
        port->next = nullptr;
        return;
      }
    }
  }
}


void deliverInput(Port *port) {
  port->flags &= ~kInput;
  vguard<char, vmemFree> bytes(std::exchange(port->arrival, nullptr));
  uint32_t count = std::exchange(port->arrivalCount, 0);
  if (!count) return;
  long used = vcommTakeQueued(port->channel, bytes.get(), count);
  if ((uint32_t)used == count || !port->channel) return;
  // Pending reads exist only while the input queue is empty, so the bytes
  // left over go behind whatever is queued already.
  appendCopy(&port->input, bytes.get() + used, count - (uint32_t)used);
  _vcommSendEvent(port->channel, vcommEVENT_READABLE);
}

void reportTaken(Port *port) {
  port->flags &= ~kTaken;
  for (uint32_t taken = std::exchange(port->taken, 0); taken > 0 && port->channel; --taken)
    _vcommDiscarding([&] { _vcommSendEvent(port->channel, vcommEVENT_WRITE_DONE); });
  if (port->channel && !port->output.first) _vcommDiscarding([&] { _vcommSendEvent(port->channel, vcommEVENT_WRITABLE); });
}

// A channel accepted but never opened (its conversation ended before the
// advise loop started) belongs to nobody but the driver: it goes here.
void dropUnopened(vcommChannel *channel) {
  _vcommDiscarding([&] { vcommDestroyChannel(channel); });
}

void closeUnopened(vcommChannel *channel);

void sendGathered(Port *port);

void notify(Port *port) {
  port->depth++;
  port->notified++;
  struct Leave {
    Port *port;
    ~Leave() {
      if (port->depth == 1 && port->gatheredCount) _vcommDiscarding([&] { sendGathered(port); });
      if (--port->depth == 0 && (port->flags & kReleased)) freePort(port);
    }
  } leave{port};
  if (port->channel && (port->flags & kOpened)) {
    port->flags &= ~kOpened;
    _vcommDiscarding([&] { _vcommSendEvent(port->channel, vcommEVENT_OPENED); });
  }
  if (port->channel && (port->flags & kInput)) deliverInput(port);
  if (port->channel && (port->flags & kTaken)) reportTaken(port);
  if (port->channel && (port->flags & kDisconnected) && !(port->flags & kReleased)) {
    port->flags &= ~kDisconnected;
    vcommChannel *channel = port->channel;
    if (channel->flags & vcommCHANNEL_OPEN)
      _vcommDiscarding([&] { vcommClose(channel); });
    else
      closeUnopened(channel);
  }
}

vevent *makeNotificationEvent(void);

int runNotifications(vevent *event) {
  if (dde.notification != event) return 1;  // the driver stopped meanwhile
  // Later notifications go to a fresh event.
  dde.notification = makeNotificationEvent();
  dde.posted = false;
  dde.running = reinterpret_cast<Port *>(std::exchange(event->data, 0));
  // An exception from a readable event leaves the pass: the ports not yet
  // notified wait for the next one.
  struct Requeue {
    ~Requeue() {
      while (Port *port = dde.running) {
        dde.running = port->next;
        port->flags &= ~kQueued;
        if (dde.notification) _vcommDiscarding([&] { queueNotify(port); });
      }
    }
  } requeue;
  while (Port *port = dde.running) {
    dde.running = port->next;
    port->next = nullptr;
    port->flags &= ~kQueued;
    notify(port);
  }
  return 1;
}

void postNotification(void) {
  if (dde.posted) return;
  veventPost(dde.notification);
  dde.posted = true;
}

vevent *makeNotificationEvent(void) {
  vevent *event = veventCreate();
  event->priority = kNotifyPriority;
  event->callback = runNotifications;
  return event;
}

// ---- conversations and ports

vcommChannel *channelOf(HCONV conversation) {
  if (!conversation || !dde.conversations) return nullptr;
  return static_cast<vcommChannel *>(const_cast<void *>(vdictGet(dde.conversations, conversation)));
}

void forgetConversation(HCONV conversation) {
  if (conversation && vdictContains(dde.conversations, conversation)) vdictRemove(dde.conversations, conversation);
}

// Takes the port from the channel and frees it, or leaves that to the
// notification running on it.
void detachPort(vcommChannel *channel, Port *port) {
  unqueue(port);
  freeQueue(&port->input);
  freeQueue(&port->output);
  channel->driverData = nullptr;
  port->channel = nullptr;
  if (port->depth > 0) {
    port->flags |= kReleased;
  } else {
    freePort(port);
  }
}

void closeUnopened(vcommChannel *channel) {
  if (Port *port = portOf(channel)) {
    forgetConversation(port->conversation);
    DdeDisconnect(port->conversation);
    detachPort(channel, port);
  }
  dropUnopened(channel);
}

// ---- the DDE callback

void acceptConnection(HCONV conversation, HSZ service) {
  vcommChannel *listener = static_cast<vcommChannel *>(const_cast<void *>(vdictGet(dde.listeners, service)));
  if (!listener || !portOf(listener)) raiseArg("_ddeAcceptConnection");
  vguard<vcommChannel, vcommDestroyChannel> channel(vcommCreateChannel());
  channel->callback = listener->callback;
  channel->owner = listener->owner;
  vcommCopyAddress(&listener->local, &channel->local);
  vguard<Port, freePort> port(newPort());
  port->conversation = conversation;
  port->channel = channel.get();
  vdictSet(dde.conversations, conversation, channel.get());
  channel->driverData = port.release();
  channel.release();
}

void adviseStart(HCONV conversation, HSZ item) {
  vcommChannel *channel = channelOf(conversation);
  if (!channel) return;
  Port *port = requirePort(channel, "_ddeAdviseStart");
  if (port->kind != kListener || (port->flags & kInUse)) return;  // a second advise start changes nothing
  port->kind = kServer;
  port->item = item;
  port->flags |= kInUse;
  char name[256];
  DdeQueryStringA(dde.instance, item, name, sizeof name, CP_WINANSI);
  vcommSetAddressTransport(&channel->remote, channel->local.transport);
  vcommSetAddressLocation(&channel->remote, channel->local.location ? vscribeString(channel->local.location) : nullptr);
  vcommSetAddressPort(&channel->remote, vscribeString(name));
  // Opened without its callback, so that no event is sent from inside the
  // DDE layer; the notification reports it.
  vcommCallback callback = std::exchange(channel->callback, nullptr);
  struct Restore {
    vcommChannel *channel;
    vcommCallback callback;
    ~Restore() { channel->callback = callback; }
  } restore{channel, callback};
  vcommOpen(channel);
  port->flags |= kOpened;
  queueNotify(port);
}

HDDEDATA provideData(HCONV conversation) {
  vcommChannel *channel = channelOf(conversation);
  if (!channel) return nullptr;
  Port *port = requirePort(channel, "_ddeProvideData");
  Block *block = port->output.first;
  if (!block) return nullptr;
  HDDEDATA data = makeItem(block->start, block->size, port->item, channel);
  dropFirst(&port->output);
  port->flags |= kTaken;
  port->taken++;
  queueNotify(port);
  return data;
}

// Appends the data of an item to the port's arrival buffer. An item whose
// filler count does not fit inside it is refused, and the conversation
// ends.
HDDEDATA receiveData(HCONV conversation, HDDEDATA data) {
  vcommChannel *channel = channelOf(conversation);
  if (!channel) return (HDDEDATA)DDE_FACK;
  Port *port = requirePort(channel, "_ddeReceiveData");
  // Nothing is taken once the conversation is ending: after a refused item
  // the stream cannot be trusted.
  if (port->flags & kDisconnected) return (HDDEDATA)DDE_FNOTPROCESSED;
  DWORD size = 0;
  LPBYTE bytes = data ? DdeAccessData(data, &size) : nullptr;
  if (!bytes) return (HDDEDATA)DDE_FACK;
  struct Unaccess {
    HDDEDATA data;
    ~Unaccess() { DdeUnaccessData(data); }
  } unaccess{data};
  if (size == 0) return (HDDEDATA)DDE_FACK;
  DWORD filler = bytes[size - 1];
  if (filler == 0 || filler > size) {
    port->flags |= kDisconnected;
    queueNotify(port);
    return (HDDEDATA)DDE_FNOTPROCESSED;
  }
  uint32_t count = size - filler;
  if (count > UINT32_MAX - port->arrivalCount)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "too many bytes arrived", vexEND);
  if (count) {
    port->arrival = static_cast<char *>(vmemRealloc(port->arrival, port->arrivalCount + count));
    std::memcpy(port->arrival + port->arrivalCount, bytes, count);
    port->arrivalCount += count;
  }
  port->flags |= kInput;
  queueNotify(port);
  return (HDDEDATA)DDE_FACK;
}

HDDEDATA CALLBACK ddeCallback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                              ULONG_PTR data1, ULONG_PTR data2) {
  if (type == XTYP_DISCONNECT) {
    if (vcommChannel *channel = channelOf(conversation)) {
      if (Port *port = portOf(channel)) {
        port->flags |= kDisconnected;
        queueNotify(port);
      }
    }
    return nullptr;
  }
  if (DdeCmpStringHandles(hsz1, dde.topic) != 0) return nullptr;
  switch (type) {
    case XTYP_CONNECT:
      return (HDDEDATA)(uintptr_t)(vdictContains(dde.listeners, hsz2) ? TRUE : FALSE);
    case XTYP_CONNECT_CONFIRM:
      acceptConnection(conversation, hsz2);
      return (HDDEDATA)1;
    case XTYP_ADVSTART:
      adviseStart(conversation, hsz2);
      return (HDDEDATA)1;
    case XTYP_ADVSTOP:
      if (vcommChannel *channel = channelOf(conversation))
        if (Port *port = portOf(channel)) port->flags &= ~kInUse;
      return (HDDEDATA)1;
    case XTYP_ADVREQ:
      return provideData(conversation);
    case XTYP_POKE:
    case XTYP_ADVDATA:
      return receiveData(conversation, data);
    default:
      return nullptr;
  }
}

// ---- names

// The text of a scribe of the host character set, refused when it does
// not fit the name buffer.
void hostName(const vstr *text, char (&name)[kNameRoom], vcommAddress *address) {
  vscribe *host = vcharScribeToHost(text);
  if (vscribeLength(host) >= kNameRoom) {
    vscribeDestroy(host);
    raiseAddress(address, "DDE service name too long");
  }
  vcharCopyScribe(host, name);
}

// ---- operations

vcommChannel *ddeListen(vcommAddress *address, vcommCallback callback) {
  char name[kNameRoom];
  if (address->port && *address->port)
    hostName(address->port, name, address);
  else
    std::snprintf(name, sizeof name, "vcomm%lx", (unsigned long)GetTickCount());
  HSZ service = DdeCreateStringHandleA(dde.instance, name, CP_WINANSI);
  if (!service) raiseAddress(address, "cannot make the DDE service name");
  if (!DdeNameService(dde.instance, service, nullptr, DNS_REGISTER)) {
    DdeFreeStringHandle(dde.instance, service);
    raiseAddress(address, "cannot register the DDE service name");
  }
  struct Unregister {
    HSZ service;
    ~Unregister() {
      if (!service) return;
      DdeNameService(dde.instance, service, nullptr, DNS_UNREGISTER);
      DdeFreeStringHandle(dde.instance, service);
    }
  } unregister{service};
  vguard<vcommChannel, vcommDestroyChannel> channel(vcommCreateChannel());
  vcommSetAddressPort(&channel->local, vscribeString(name));
  vcommSetAddressTransport(&channel->local, address->transport);
  vcommSetAddressLocation(&channel->local, vnameScribe(dde.computer));
  channel->callback = callback;
  vguard<Port, freePort> port(newPort());
  port->service = service;
  port->kind = kListener;
  port->flags = kInUse;
  port->channel = channel.get();
  vdictSet(dde.listeners, service, channel.get());
  channel->driverData = port.release();
  unregister.service = nullptr;
  return channel.release();
}

void ddeConnect(vcommChannel *channel) {
  if ((channel->flags & vcommCHANNEL_OPEN) || channel->driverData) return;
  vcommAddress *remote = &channel->remote;
  if (remote->location && *remote->location) {
    if (std::strcmp(remote->location, dde.computer) != 0) raiseAddress(remote, "DDE reaches only this computer");
  } else {
    vcommSetAddressLocation(remote, vnameScribe(dde.computer));
  }
  if (!remote->port || !*remote->port) raiseAddress(remote, "DDE driver needs address port specified");
  char name[kNameRoom];
  hostName(remote->port, name, remote);
  HSZ service = DdeCreateStringHandleA(dde.instance, name, CP_WINANSI);
  HCONV conversation = service ? DdeConnect(dde.instance, service, dde.topic, nullptr) : nullptr;
  UINT connectError = service && !conversation ? DdeGetLastError(dde.instance) : DMLERR_NO_ERROR;
  if (service) DdeFreeStringHandle(dde.instance, service);
  // A server that lives but had no room or no answer in time is not gone.
  if (!conversation && connectError == DMLERR_BUSY)
    raiseAddress(remote, "the DDE server did not answer in time", &vcommNoAnswerClass);
  if (!conversation) raiseAddress(remote, "no DDE server answers");

  char item[64];
  std::snprintf(item, sizeof item, "%lx%lx", (unsigned long)GetCurrentProcessId(),
                (unsigned long)(uintptr_t)conversation);
  vcommSetAddressTransport(&channel->local, dde.transport);
  vcommSetAddressLocation(&channel->local, vnameScribe(dde.computer));
  vcommSetAddressPort(&channel->local, vscribeString(item));

  HSZ itemHandle = DdeCreateStringHandleA(dde.instance, item, CP_WINANSI);
  Port *port = nullptr;
  bool entered = false;
  vexWITH_HANDLING {
    if (!itemHandle) raiseAddress(remote, "cannot make the DDE item name");
    port = newPort();
    port->conversation = conversation;
    port->item = itemHandle;
    port->kind = kClient;
    port->flags = kInUse;
    port->channel = channel;
    channel->driverData = port;
    vdictSet(dde.conversations, conversation, channel);
    entered = true;
    if (!DdeClientTransaction(nullptr, 0, conversation, itemHandle, CF_TEXT, XTYP_ADVSTART, kTransactionMs,
                              nullptr)) {
      if (DdeGetLastError(dde.instance) == DMLERR_ADVACKTIMEOUT)
        raiseAddress(remote, "the DDE server did not start the advise loop in time", &vcommNoAnswerClass);
      raiseAddress(remote, "cannot start the DDE advise loop");
    }
  } vexON_EXCEPTION {
    // Nothing of the conversation is left on either side.
    if (entered) forgetConversation(conversation);
    DdeDisconnect(conversation);
    if (itemHandle) DdeFreeStringHandle(dde.instance, itemHandle);
    if (port) detachPort(channel, port);
    vexRERAISE();
  } vexEND_HANDLING;
}

void ddeClose(vcommChannel *channel) {
  Port *port = requirePort(channel, "_ddeClose");
  // Bytes written before the close go before it.
  if (port->gatheredCount) _vcommDiscarding([&] { sendGathered(port); });
  if (port->service) {
    // A later listener of the same name took the entry over: it stays.
    if (vdictGet(dde.listeners, port->service) == channel) vdictRemove(dde.listeners, port->service);
    DdeNameService(dde.instance, port->service, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(dde.instance, port->service);
  } else if (port->conversation) {
    forgetConversation(port->conversation);
    DdeDisconnect(port->conversation);
    if (port->kind == kClient && port->item) DdeFreeStringHandle(dde.instance, port->item);
  }
  detachPort(channel, port);
}

long ddeBytesAvailable(vcommChannel *channel) {
  Port *port = portOf(channel);
  return port ? (long)port->input.total : 0;
}

long ddePendingOutput(vcommChannel *channel) {
  Port *port = portOf(channel);
  return port ? (long)port->output.total : 0;
}

long ddeRead(vcommChannel *channel, void *buffer, long count) {
  if (channel->pendingCount) {
    vcommQueueBuffer(channel, buffer, count);
    return 0;
  }
  Port *port = requirePort(channel, "_ddeRead");
  if (count <= 0) return 0;
  char *to = static_cast<char *>(buffer);
  long copied = 0;
  while (copied < count && port->input.first) {
    Block *block = port->input.first;
    uint32_t amount = (unsigned long)(count - copied) < block->size ? (uint32_t)(count - copied) : block->size;
    std::memcpy(to + copied, block->start, amount);
    copied += amount;
    if (amount == block->size) {
      dropFirst(&port->input);
    } else {
      block->start += amount;
      block->size -= amount;
      port->input.total -= amount;
    }
  }
  if (copied < count) vcommQueueBuffer(channel, to + copied, count - copied);
  return copied;
}

// Sends the bytes as one poke. Refused or timed out: the peer may hold
// part of the stream or none of it, so the channel cannot go on; it closes
// at the next notification, and Write is raised.
void poke(Port *port, vcommChannel *channel, const void *bytes, uint32_t count) {
  HDDEDATA data = makeItem(bytes, count, port->item, channel);
  if (DdeClientTransaction((LPBYTE)data, (DWORD)-1, port->conversation, port->item, CF_TEXT, XTYP_POKE,
                           kTransactionMs, nullptr))
    return;
  UINT error = DdeGetLastError(dde.instance);
  port->flags |= kDisconnected;
  queueNotify(port);
  _vexGenerate(&vcommWriteClass, _vcommExceptionSetChannel, channel, vexSetMessage, "DDE poke failed",
               vexSetErrno, (int)error, vexSetProcedureName, "_ddeWrite", vexEND);
}

// Sends what a client end gathered while it was notified.
void sendGathered(Port *port) {
  vmemGuard<char> bytes(std::exchange(port->gathered, nullptr));
  uint32_t count = std::exchange(port->gatheredCount, 0);
  if (!count || !port->channel || (port->flags & kDisconnected)) return;
  poke(port, port->channel, bytes.get(), count);
}

long ddeWrite(vcommChannel *channel, const void *bytes, long count) {
  Port *port = requirePort(channel, "_ddeWrite");
  if (port->flags & kDisconnected) return 0;
  if (count < 0 || (unsigned long)count >= UINT32_MAX)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "write count out of range", vexSetProcedureName, "_ddeWrite",
                 vexEND);
  if (port->kind == kServer) {
    appendCopy(&port->output, bytes, (uint32_t)count);
    DdePostAdvise(dde.instance, dde.topic, port->item);
    return 0;
  }
  // While the channel hears from its port (a readable event, say), what it
  // writes is gathered and goes as one poke when the report is over, so that
  // the requests a batch of replies sets off cost one transaction.
  if (port->depth > 0 && !(port->flags & kReleased)) {
    if ((uint64_t)port->gatheredCount + (uint64_t)count > kGatherLimit) sendGathered(port);
    if ((uint64_t)count <= kGatherLimit) {
      port->gathered = static_cast<char *>(vmemRealloc(port->gathered, port->gatheredCount + (uint32_t)count + 1));
      if (count) std::memcpy(port->gathered + port->gatheredCount, bytes, (size_t)count);
      port->gatheredCount += (uint32_t)count;
      return count;
    }
  }
  poke(port, channel, bytes, (uint32_t)count);
  return count;
}

void ddeFlush(vcommChannel *) {}

// A port other than `port` waiting to be notified, in the pass that runs
// now or in the next, or null.
Port *otherQueued(Port *port) {
  Port *next = dde.notification ? reinterpret_cast<Port *>(dde.notification->data) : nullptr;
  for (Port *list : {dde.running, next})
    for (Port *other = list; other; other = other->next)
      if (other != port) return other;
  return nullptr;
}

// Waits until the port is queued for notification, was notified meanwhile
// (by a wait nested in this one), or its conversation ended, and notifies
// it; other ports queued meanwhile are notified as they come, so a session
// that waits for its peer holds up no other channel. A port whose
// conversation ended is seen also when it was queued already: nothing more
// will come on it. Once a signal asked the loops to stop, the wait ends
// as if its time were up.
int ddeWait(vcommChannel *channel, long nanoseconds, long seconds) {
  Port *port = requirePort(channel, "_ddeWait");
  uint32_t notified = port->notified;
  bool arrived = false;
  {
    vcommWaitTimer timer(vsysGetTaskWindow(), nanoseconds, seconds);
    MSG message;
    for (;;) {
      // What the peer is waited for may be among what was gathered.
      if (portOf(channel) == port && port->gatheredCount) sendGathered(port);
      if (portOf(channel) != port || (port->flags & (kQueued | kDisconnected)) || port->notified != notified) {
        arrived = true;
        break;
      }
      // One other port at a time, and a message between two of them: the
      // traffic that brings acknowledgements must not wait behind a
      // stream of notifications.
      bool servedOther = false;
      if (Port *other = otherQueued(port)) {
        unqueue(other);
        _vcommDiscarding([&] { notify(other); });
        if (!timer.rearm()) break;
        servedOther = true;
      }
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Asked after the look at the queue: a signal that comes later
        // posts a message that WaitMessage wakes for.
        if (veventIsStopSignalled()) break;
        if (!servedOther) WaitMessage();
        continue;
      }
      if (timer.isMine(message)) break;
      DispatchMessageA(&message);
      if (veventIsStopSignalled() || !timer.rearm()) break;
    }
  }
  if (portOf(channel) != port) return 1;
  if (!(port->flags & (kQueued | kDisconnected))) return arrived ? 1 : 0;
  unqueue(port);
  notify(port);
  return 1;
}

int ddeGetOption(vcommChannel *, int, long *) { return 0; }
int ddeSetOption(vcommChannel *, int, long) { return 0; }

vcommDriver ddeDriver = {0,       nullptr,  ddeListen, ddeConnect, ddeClose,     ddeBytesAvailable, ddePendingOutput,
                         ddeRead, ddeWrite, ddeFlush,  ddeWait,    ddeGetOption, ddeSetOption};

void ddeExit(void) {
  if (!dde.started) return;
  dde.started = false;
  if (dde.topic) DdeFreeStringHandle(dde.instance, dde.topic);
  DdeUninitialize(dde.instance);
  if (dde.listeners) vdictDestroy(dde.listeners);
  if (dde.conversations) vdictDestroy(dde.conversations);
  if (dde.notification && !dde.posted) veventDestroy(dde.notification);
  dde = DdeState{};
}

void startDde(void) {
  dde.transport = vnameInternLiteral("dde");
  char computer[65];
  DWORD size = sizeof computer;
  dde.computer = vnameInternLiteral(GetComputerNameA(computer, &size) ? computer : "");
  DWORD instance = 0;
  if (DdeInitializeA(&instance, ddeCallback, APPCMD_FILTERINITS, 0) != DMLERR_NO_ERROR)
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot initialise the DDE library", vexSetProcedureName,
                 "_ddeInit", vexEND);
  dde.instance = instance;
  dde.started = true;
  try {
    dde.topic = DdeCreateStringHandleA(instance, "vcomm", CP_WINANSI);
    if (!dde.topic)
      _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot make the DDE topic name", vexSetProcedureName,
                   "_ddeInit", vexEND);
    dde.listeners = vdictCreate(vdictHashPointer);
    dde.conversations = vdictCreate(vdictHashPointer);
    dde.notification = makeNotificationEvent();
    vmoduleAddExitHandler(ddeExit);
  } catch (...) {
    ddeExit();
    throw;
  }
}

}  // namespace

const vname *_ddeInit(void) {
  if (!dde.started) startDde();
  ddeDriver.name = dde.transport;
  vcommRegisterDriver(dde.transport, &ddeDriver);
  return dde.transport;
}
