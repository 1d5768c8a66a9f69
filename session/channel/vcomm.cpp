// The channel manager: the driver table, addresses, channels and their open
// list, the choice of transport, and the pending reads that drivers fill.
#include "session/channel/vcomm.h"

#include <cstring>
#include <utility>

#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "runtime/vstr.h"
#include "session/channel/vcommdrivers.h"

// ---- exceptions

namespace {

// Gives the exception as the larger record that carries an address or a channel, or null when its
// class is not exClass or below it. The cast relies on the vexException base being the first
// member of both record types.
template <typename Record>
Record *recordOf(vexException *exception, const vexClass *exClass) {
  if (!vexClassIsSubclass(exception->exClass, exClass)) return nullptr;
  return reinterpret_cast<Record *>(exception);
}

}  // namespace

// The dumps of "Address" and "Channel" print nothing of their own field.
const vexClass vcommCommunicationClass = {&vexRootClass, "Communication", sizeof(vexException), nullptr};
// The size tells how large a record an exception of the class needs, so it must cover the pointer
// that _vcommExceptionSetAddress stores. The classes below it add no field and use the same
// record.
const vexClass vcommAddressClass = {&vcommCommunicationClass, "Address", sizeof(vcommAddressException), nullptr};
const vexClass vcommUnknownTransportClass = {&vcommAddressClass, "UnknownTransport", sizeof(vcommAddressException),
                                             nullptr};
const vexClass vcommNoAnswerClass = {&vcommAddressClass, "NoAnswer", sizeof(vcommAddressException), nullptr};
const vexClass vcommChannelClass = {&vcommCommunicationClass, "Channel", sizeof(vcommChannelException), nullptr};
const vexClass vcommNotOpenClass = {&vcommChannelClass, "NotOpen", sizeof(vcommChannelException), nullptr};
const vexClass vcommReadClass = {&vcommChannelClass, "Read", sizeof(vcommChannelException), nullptr};
const vexClass vcommWriteClass = {&vcommChannelClass, "Write", sizeof(vcommChannelException), nullptr};

// The argument is taken from the list before the class is checked, so the setters after this one
// still find their own arguments when the class does not match. The record keeps the caller's
// pointer, not a copy of the address.
void _vcommExceptionSetAddress(vexException *exception, va_list *arguments) {
  vcommAddress *address = va_arg(*arguments, vcommAddress *);
  if (auto *record = recordOf<vcommAddressException>(exception, &vcommAddressClass)) record->address = address;
}

void _vcommExceptionSetChannel(vexException *exception, va_list *arguments) {
  vcommChannel *channel = va_arg(*arguments, vcommChannel *);
  if (auto *record = recordOf<vcommChannelException>(exception, &vcommChannelClass)) record->channel = channel;
}

// ---- the manager's state

namespace {

// The manager's one record, kept in its module slot. Null pointers mean that the part is not made
// yet or has been freed, and the code that gives records back to the pools tests for that.
struct CommData {
  uint32_t openCount;
  uint32_t openCapacity;
  vcommChannel **open;  // oldest first
  vdict *drivers;       // transport name -> driver
  vpool *addressPool;
  vpool *channelPool;
  // Seeded with "dde" by moduleData, then replaced by the name that _ddeInit answers.
  const vname *localTransport;   // the DDE driver's
  const vname *socketTransport;  // the socket driver's first
  // Set only after both drivers' start-up has returned, so a start-up that raised is tried again
  // on the next use.
  bool driversStarted;
};

void **commSlot = nullptr;
// Set while the drivers register themselves, so that their registration
// does not start them again.
bool startingDrivers = false;

// Frees what the record holds but not the record itself. Each pointer is nulled as it is taken, so
// a second call finds nothing left. It serves both a failed start and the module's shutdown.
void freeState(CommData *data) {
  vmemFree(std::exchange(data->open, nullptr));
  data->openCount = data->openCapacity = 0;
  if (vdict *drivers = std::exchange(data->drivers, nullptr)) vdictDestroy(drivers);
  if (vpool *pool = std::exchange(data->addressPool, nullptr)) vpoolDestroy(pool);
  if (vpool *pool = std::exchange(data->channelPool, nullptr)) vpoolDestroy(pool);
}

// The manager's record, made on first use, without starting the drivers. Code that runs while the
// drivers register must come here, since started() promises nothing more at that time.
CommData *moduleData(void) {
  if (!commSlot) commSlot = vmoduleReserveSlot();
  if (!*commSlot) {
    // The event manager starts first, so that it shuts down after this one.
    veventStartup();
    vmoduleAllocSlot(commSlot, sizeof(CommData));
    auto *data = static_cast<CommData *>(*commSlot);
    // Cleared before anything that can raise, because freeState in the handler below reads every
    // pointer.
    std::memset(data, 0, sizeof *data);
    try {
      // Keyed by the vname pointer and not by its letters, so a transport has to be given as an
      // interned name to be found.
      data->drivers = vdictCreate(vdictHashPointer);
      data->addressPool = vpoolCreate(sizeof(vcommAddress));
      data->channelPool = vpoolCreate(sizeof(vcommChannel));
      data->localTransport = vnameInternLiteral("dde");
      data->socketTransport = vnameInternLiteral("tcp");
      vmoduleAddShutdown(vcommExitModule);
    } catch (...) {
      freeState(data);
      throw;
    }
  }
  return static_cast<CommData *>(*commSlot);
}

// The manager with its drivers started.
CommData *started(void) {
  vcommInitModule();
  return static_cast<CommData *>(*commSlot);
}

// Guards every call that goes through channel->driver: a cleared channel has no driver until
// vcommListen or vcommOpen sets one.
void requireOpen(vcommChannel *channel) {
  if (!(channel->flags & vcommCHANNEL_OPEN))
    _vexGenerate(&vcommNotOpenClass, _vcommExceptionSetChannel, channel, vexSetMessage, "channel is not open",
                 vexEND);
}

// ---- the open list

// Room for one more entry: a full list grows to twice its count plus two.
void reserveOpenEntry(CommData *data) {
  // The capacity runs 0, 2, 6, 14, 30 as channels are added one by one to an empty list.
  if (data->openCount < data->openCapacity) return;
  uint32_t capacity = data->openCount * 2 + 2;
  data->open = static_cast<vcommChannel **>(vmemRealloc(data->open, capacity * sizeof(vcommChannel *)));
  data->openCapacity = capacity;
}

void listOpen(CommData *data, vcommChannel *channel) {
  reserveOpenEntry(data);
  data->open[data->openCount++] = channel;
}

// Searches from the newest entry back; the last entry takes the found one's
// place. With more than 8 left and fewer than half the entries used, the
// array is halved.
void unlistOpen(CommData *data, vcommChannel *channel) {
  for (uint32_t i = data->openCount; i-- > 0;) {
    if (data->open[i] != channel) continue;
    // The order is not kept: taking A out of A, B, C leaves C, B. For the last entry this only
    // lowers the count.
    data->open[i] = data->open[--data->openCount];
    // Count here is already the lowered one. With room for 30, dropping to 14 entries gives 28 <
    // 30 and halves the room to 15, which still holds them all.
    if (data->openCount > 8 && data->openCount * 2 < data->openCapacity) {
      uint32_t capacity = data->openCapacity / 2;
      data->open = static_cast<vcommChannel **>(vmemRealloc(data->open, capacity * sizeof(vcommChannel *)));
      data->openCapacity = capacity;
    }
    return;
  }
}

// ---- choosing the transport

vcommDriver *lookUp(CommData *data, vcommAddress *address) {
  // Runs inside withDriver's guarded first try, so a transport nobody registered counts as a
  // failed try. With "tcp" chosen but no socket driver registered, the exception raised here leads
  // on to "dde".
  auto *driver = static_cast<vcommDriver *>(const_cast<void *>(vdictGet(data->drivers, address->transport)));
  if (!driver)
    _vexGenerate(&vcommUnknownTransportClass, _vcommExceptionSetAddress, address, vexSetMessage,
                 "no driver for the transport", vexEND);
  return driver;
}

// Calls `operation` with the driver of the address's transport. Without a
// transport, one is chosen ("dde" first when the preference "vcommlocal"
// has a text, else "tcp") and written into the address, and the other is
// tried once, unguarded, when the first fails.
template <class Operation>
void withDriver(CommData *data, vcommAddress *address, Operation operation) {
  // For a transport the caller named, fallback stays equal to it, and the handler below takes that
  // as the sign to raise again instead of trying another.
  const vname *fallback = address->transport;
  if (!address->transport || !*address->transport) {
    const char *local = vprefGetString(vprefGetRoot(), vscribeLiteral("vcommlocal"));
    if (local && *local) {
      address->transport = data->localTransport;
      fallback = data->socketTransport;
    } else {
      address->transport = data->socketTransport;
      fallback = data->localTransport;
    }
  }
  bool failed = false;
  vexWITH_HANDLING {
    operation(lookUp(data, address));
  } vexON_EXCEPTION {
    if (fallback == address->transport) vexRERAISE();
    vexDISCARD();
    failed = true;
  } vexEND_HANDLING;
  if (!failed) return;
  // The address keeps the fallback's name afterwards, even if this second try raises as well.
  address->transport = fallback;
  operation(lookUp(data, address));
}

// Only the two arrays are freed; the buffers they point to belong to the readers. With the
// capacity back at zero, the next vcommQueueBuffer allocates anew.
void freePending(vcommChannel *channel) {
  vmemFree(std::exchange(channel->pendingSizes, nullptr));
  vmemFree(std::exchange(channel->pendingBuffers, nullptr));
  channel->pendingCount = channel->pendingTotal = channel->pendingCapacity = 0;
}

}  // namespace

// ---- start-up and drivers

void vcommInitModule(void) {
  CommData *data = moduleData();
  // _ddeInit calls vcommRegisterDriver, which comes back here; startingDrivers ends that recursion
  // before the drivers are started a second time.
  if (data->driversStarted || startingDrivers) return;
  startingDrivers = true;
  // Resets the mark also when a driver's start-up raises; otherwise no later call would start the
  // drivers.
  struct Done {
    ~Done() { startingDrivers = false; }
  } done;
  data->localTransport = _ddeInit();
  _sockInit();
  data->driversStarted = true;
}

void vcommRegisterDriver(const vname *transport, vcommDriver *driver) {
  // The built-in drivers go in first, so a driver registered from outside under "dde" or "tcp"
  // replaces theirs rather than being replaced.
  vcommInitModule();
  vdictSet(moduleData()->drivers, transport, driver);
}

const vname *vcommGetLocalTransport(void) { return started()->localTransport; }

void vcommExitModule(void) {
  if (!commSlot || !*commSlot) return;
  auto *data = static_cast<CommData *>(*commSlot);
  // Calls the driver directly instead of vcommClose, which would take entries out of the list
  // during the walk and send events.
  for (uint32_t i = data->openCount; i-- > 0;) {
    vcommChannel *channel = data->open[i];
    _vcommDiscarding([&] { channel->driver->close(channel); });
  }
  freeState(data);
}

// ---- addresses

vcommAddress *vcommCreateAddress(void) {
  auto *address = static_cast<vcommAddress *>(vpoolAlloc(started()->addressPool));
  vcommInitAddress(address);
  return address;
}

// Overwrites without freeing, so it is for new records or ones already through vcommClearAddress;
// the texts of any other would leak.
void vcommInitAddress(vcommAddress *address) { std::memset(address, 0, sizeof *address); }

void vcommCopyAddress(const vcommAddress *from, vcommAddress *to) {
  if (from == to) {
    to->flags &= ~vcommADDRESS_NATIVE;
    return;
  }
  // Both copies are made before the target is touched, so an exception leaves the target as it
  // was.
  vstr *location = from->location ? vstrCopy(from->location) : nullptr;
  vstr *port = nullptr;
  try {
    port = from->port ? vstrCopy(from->port) : nullptr;
  } catch (...) {
    vstrDestroy(location);
    throw;
  }
  vstrDestroy(std::exchange(to->location, location));
  vstrDestroy(std::exchange(to->port, port));
  to->transport = from->transport;
  to->flags &= ~vcommADDRESS_NATIVE;
}

// Frees only the two texts; transport, flags and native fields stay.
void vcommClearAddress(vcommAddress *address) {
  vstrDestroy(std::exchange(address->location, nullptr));
  vstrDestroy(std::exchange(address->port, nullptr));
}

void vcommFreeAddress(vcommAddress *address) {
  vcommClearAddress(address);
  vcommInitAddress(address);
  if (commSlot && *commSlot) {
    auto *data = static_cast<CommData *>(*commSlot);
    // An address that lies inside a channel or on the stack is not in the pool and is only
    // cleared. The pool is null once freeState has run.
    if (data->addressPool && vpoolContains(data->addressPool, address)) vpoolFree(data->addressPool, address);
  }
}

void vcommSetAddressTransport(vcommAddress *address, const vname *transport) {
  address->transport = transport;
  address->flags &= ~vcommADDRESS_NATIVE;
}

namespace {

void setText(vcommAddress *address, vstr **field, vscribe *text) {
  // The new text is made before the old one is freed, so the scribe may read from the field's
  // present string, and a failure leaves the field unchanged.
  vstr *made = text ? vstrFromScribe(text, nullptr) : nullptr;
  vstrDestroy(std::exchange(*field, made));
  address->flags &= ~vcommADDRESS_NATIVE;
}

}  // namespace

void vcommSetAddressLocation(vcommAddress *address, vscribe *location) {
  setText(address, &address->location, location);
}

void vcommSetAddressPort(vcommAddress *address, vscribe *port) { setText(address, &address->port, port); }

// ---- channels

vcommChannel *vcommCreateChannel(void) {
  auto *channel = static_cast<vcommChannel *>(vpoolAlloc(started()->channelPool));
  vcommClearChannel(channel);
  return channel;
}

// Frees nothing and also wipes the released bit, so use it on a new record or one already
// released.
void vcommClearChannel(vcommChannel *channel) { std::memset(channel, 0, sizeof *channel); }

void vcommReleaseChannel(vcommChannel *channel) {
  if (channel->flags & vcommCHANNEL_RELEASED) return;
  // Set before the close, so that a release made from the closed event's callback returns at once
  // instead of starting over.
  channel->flags |= vcommCHANNEL_RELEASED;
  // The addresses and the arrays go also when the close raises.
  struct Clear {
    vcommChannel *channel;
    ~Clear() {
      vcommClearAddress(&channel->local);
      vcommClearAddress(&channel->remote);
      freePending(channel);
    }
  } clear{channel};
  vcommClose(channel);
}

void vcommDestroyChannel(vcommChannel *channel) {
  // Gives the record back last, after the release has finished with it, and also when the release
  // raises. A channel that did not come from the pool is only released.
  struct GiveBack {
    vcommChannel *channel;
    ~GiveBack() {
      if (!commSlot || !*commSlot) return;
      auto *data = static_cast<CommData *>(*commSlot);
      if (data->channelPool && vpoolContains(data->channelPool, channel)) vpoolFree(data->channelPool, channel);
    }
  } giveBack{channel};
  vcommReleaseChannel(channel);
}

vcommChannel *vcommListen(vcommAddress *address, vcommCallback callback) {
  CommData *data = started();
  // Room is made before the driver acts, so running out of memory here cannot leave a channel that
  // is listening but missing from the list.
  reserveOpenEntry(data);
  vcommChannel *channel = nullptr;
  withDriver(data, address, [&](vcommDriver *driver) {
    channel = driver->listen(address, callback);
    channel->driver = driver;
  });
  // A callback the driver has set already is kept.
  if (!channel->callback) channel->callback = callback;
  channel->flags |= vcommCHANNEL_OPEN;
  listOpen(data, channel);
  return channel;
}

void vcommOpen(vcommChannel *channel) {
  if (channel->flags & vcommCHANNEL_OPEN) return;
  CommData *data = started();
  reserveOpenEntry(data);
  // The operation may run twice, once for each transport, so the driver is set anew in each try
  // and ends as the one that connected.
  withDriver(data, &channel->remote, [&](vcommDriver *driver) {
    channel->driver = driver;
    driver->connect(channel);
  });
  channel->flags |= vcommCHANNEL_OPEN;
  listOpen(data, channel);
  // An exception from the callback reaches the caller; the channel stays open.
  _vcommSendEvent(channel, vcommEVENT_OPENED);
}

void vcommClose(vcommChannel *channel) {
  if (!(channel->flags & vcommCHANNEL_OPEN)) return;
  // Unlisted before the driver closes it, so that vcommExitModule cannot close it a second time
  // even if this close raises.
  unlistOpen(started(), channel);
  {
    // Closed also when the driver's close raises (no event is sent then).
    struct ClearOpen {
      vcommChannel *channel;
      ~ClearOpen() { channel->flags &= ~vcommCHANNEL_OPEN; }
    } clearOpen{channel};
    channel->driver->close(channel);
  }
  // Sent after the open bit is cleared, so the callback sees a closed channel and may call
  // vcommOpen on it again.
  _vcommSendEvent(channel, vcommEVENT_CLOSED);
}

long vcommBytesAvailable(vcommChannel *channel) {
  requireOpen(channel);
  return channel->driver->bytesAvailable(channel);
}

// A short answer leaves the rest of the buffer pending: over DDE, asking for 100 bytes when 30 are
// there answers 30 and queues the 70 from buffer + 30 on. The buffer must stay valid until it is
// filled or the channel is released.
long vcommRead(vcommChannel *channel, void *buffer, long count) {
  requireOpen(channel);
  return channel->driver->read(channel, buffer, count);
}

// Zero need not mean failure. The DDE driver answers 0 on the accepting end, where the write is
// queued and reported later by an event, and the full count on the connecting end.
long vcommWrite(vcommChannel *channel, const void *bytes, long count) {
  requireOpen(channel);
  return channel->driver->write(channel, bytes, count);
}

int vcommWait(vcommChannel *channel, long nanoseconds, long seconds) {
  requireOpen(channel);
  return channel->driver->wait(channel, nanoseconds, seconds);
}

// ---- pending reads

void vcommQueueBuffer(vcommChannel *channel, void *buffer, long count) {
  // Empty requests are dropped, so each entry wants at least one byte and vcommTakeQueued moves
  // forward on each round.
  if (count <= 0) return;
  // Compared by subtraction because adding first could wrap; pendingTotal stays the exact sum of
  // pendingSizes.
  if ((unsigned long)count > UINT32_MAX - channel->pendingTotal)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "too many bytes pending", vexSetProcedureName,
                 "vcommQueueBuffer", vexEND);
  if (channel->pendingCount == channel->pendingCapacity) {
    uint32_t capacity = channel->pendingCapacity ? channel->pendingCapacity * 2 : 4;
    channel->pendingSizes =
        static_cast<uint32_t *>(vmemRealloc(channel->pendingSizes, capacity * sizeof(uint32_t)));
    channel->pendingBuffers = static_cast<char **>(vmemRealloc(channel->pendingBuffers, capacity * sizeof(char *)));
    // Raised only after both arrays have grown, so if the second allocation raises, the recorded
    // capacity is still true of both.
    channel->pendingCapacity = capacity;
  }
  channel->pendingSizes[channel->pendingCount] = (uint32_t)count;
  channel->pendingBuffers[channel->pendingCount] = static_cast<char *>(buffer);
  channel->pendingCount++;
  channel->pendingTotal += (uint32_t)count;
}

// With reads of 4 and 10 bytes pending and 6 arriving, the first takes 4 and is complete, the
// second takes 2 and still wants 8, pendingTotal falls from 14 to 8 and the answer is 6. An answer
// below count means the pending reads ran out, and the caller must keep the remaining bytes.
long vcommTakeQueued(vcommChannel *channel, const void *bytes, long count) {
  const char *from = static_cast<const char *>(bytes);
  long used = 0;
  uint32_t completed = 0;
  while (used < count && completed < channel->pendingCount) {
    uint32_t wanted = channel->pendingSizes[completed];
    uint32_t amount = (unsigned long)(count - used) < wanted ? (uint32_t)(count - used) : wanted;
    std::memcpy(channel->pendingBuffers[completed], from + used, amount);
    used += amount;
    channel->pendingSizes[completed] -= amount;
    channel->pendingTotal -= amount;
    if (channel->pendingSizes[completed] == 0)
      completed++;
    else
      channel->pendingBuffers[completed] += amount;
  }
  // The completed entries leave the arrays before any event is sent, so a callback that reads
  // again appends to a consistent queue.
  if (completed) {
    uint32_t left = channel->pendingCount - completed;
    std::memmove(channel->pendingSizes, channel->pendingSizes + completed, left * sizeof(uint32_t));
    std::memmove(channel->pendingBuffers, channel->pendingBuffers + completed, left * sizeof(char *));
    channel->pendingCount = left;
  }
  // A callback that releases the channel ends the reports.
  for (uint32_t i = 0; i < completed && !(channel->flags & vcommCHANNEL_RELEASED); ++i)
    _vcommDiscarding([&] { _vcommSendEvent(channel, vcommEVENT_READ_DONE); });
  return used;
}

// ---- for tests

void _vcommGetOpenList(uint32_t *count, uint32_t *capacity) {
  // Starts the manager if need be. Three channels opened from an empty, unallocated list show as
  // count 3, capacity 6.
  CommData *data = started();
  *count = data->openCount;
  *capacity = data->openCapacity;
}
