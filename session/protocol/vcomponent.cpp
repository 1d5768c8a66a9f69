// Session components: the component base, the root transport and protocol,
// the channel transport, and the message filters.
#include "session/protocol/vcomponent.h"

#include <cstring>
#include <utility>

#include "runtime/vbyte.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "session/service/vsession.h"
#include "session/values/vsessionscrap.h"

namespace {

// Each class getter below passes the address of its own pointer here to vclassBuildOnce, so the
// built class is kept between calls.
vclass *componentClass = nullptr;
vclass *rootTransportClass = nullptr;
vclass *channelTransportClass = nullptr;
vclass *rootProtocolClass = nullptr;
vclass *rootFilterClass = nullptr;
vclass *messageFilterClass = nullptr;

// Both the size of the stack buffer in readAll and its test for more input: a read of fewer bytes
// than this ends the loop.
constexpr long kReadPiece = 1024;

vsessionComponent *asComponent(void *object) { return static_cast<vsessionComponent *>(object); }
vsessionChannelTransport *asChannelTransport(void *object) { return static_cast<vsessionChannelTransport *>(object); }
vsessionMessageFilter *asMessageFilter(void *object) { return static_cast<vsessionMessageFilter *>(object); }

// The cast holds only for an engine that is the leading part of a vsessionSyntheticEngine. A
// component without an engine yields null, which the getters at the end rule out before they look
// inside.
vsessionSyntheticEngine *syntheticOf(const vsessionComponent *component) {
  return reinterpret_cast<vsessionSyntheticEngine *>(component->engine);
}

// Calls a component slot through the object's own class.
template <int Index, class Fn, class... Arguments>
void call(vsessionComponent *component, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  // A null component is skipped, so the open and close chains end quietly when the engine has no
  // protocol or transport, or the component has no engine.
  if (component) vclassGetSlot(component->instance.isa, slot)(component, arguments...);
}

// Calls the slot as `cls` defines it, on the component.
template <int Index, class Fn, class... Arguments>
void callAs(vclass *cls, vsessionComponent *component, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  // Overrides in the object's own class are bypassed, and unlike call() this does not accept a
  // null component.
  vclassGetSlot(cls, slot)(component, arguments...);
}

// The engine's operation (slot 17 opened or 18 closed) as the root engine
// defines it: the engine marks itself open or closed and tells the session.
template <class Slot>
void engineReports(vsessionComponent *component, Slot slot) {
  // The root engine's slot is used whatever class the engine has. A component not yet attached to
  // an engine reports nothing.
  if (vsessionEngine *engine = component->engine) vclassGetSlot(vsessionEngineRootGetClass(), slot)(engine);
}

// ---- the component base ------------------------------------------------------------------------

void componentInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  asComponent(object)->flags = 0;
  asComponent(object)->engine = nullptr;
}

// The destination is fresh memory of the source's class.
void componentCopy(vsessionComponent *source, vsessionComponent *destination) {
  // Only the class is taken from the source. The init that follows clears the flags and the engine
  // link, so a copy of an open, attached component starts closed and detached.
  destination->instance.isa = source->instance.isa;
  componentInit(&destination->instance);
}

void componentNothing(vsessionComponent *) {}
// The open flag is more than a status: on a transport, _vsessionTransportDeliver passes input on
// only while it is set.
void componentSetOpen(vsessionComponent *component) { component->flags |= vsessionComponentOPEN; }
void componentClearOpen(vsessionComponent *component) { component->flags &= ~vsessionComponentOPEN; }

// ---- the root transport ------------------------------------------------------------------------------

void transportOpen(vsessionComponent *transport) {
  // The root transport has nothing to connect, so opening it reports OPENED at once. The report
  // goes through the object's own class, so a subclass's OPENED runs.
  componentNothing(transport);
  call(transport, vsessionComponentSLOT_OPENED);
}

// Second step of the open chain: transport OPEN, transport OPENED, protocol OPEN, protocol OPENED,
// engine OPEN. The transport is marked open before the protocol starts, because input that arrives
// during the protocol's open would otherwise be dropped.
void transportOpened(vsessionComponent *transport) {
  componentSetOpen(transport);
  call(vsessionComponentGetProtocol(transport), vsessionComponentSLOT_OPEN);
}

// The flag goes first, so a delivery loop still running on this transport stops before it hands
// over more input.
void transportClose(vsessionComponent *transport) {
  componentClearOpen(transport);
  call(transport, vsessionComponentSLOT_CLOSED);
}

// Passes the close upwards to the protocol. The open flag is not touched here, so whoever calls
// this must have cleared it already, as transportClose and the channel's close event do.
void transportClosed(vsessionComponent *transport) {
  componentNothing(transport);
  call(vsessionComponentGetProtocol(transport), vsessionComponentSLOT_CLOSED);
}

// Written data is dropped, but the block is still emptied, so the caller finds it consumed as it
// does after a channel write.
void transportDiscard(vsessionComponent *, vblock *block) { vblockReset(block); }
// Returns 0, the same answer the channel transport gives when it has no open channel to wait on.
int transportWaitNothing(vsessionComponent *, const vtime *) { return 0; }

// ---- the root protocol ---------------------------------------------------------------------------------

void protocolOpen(vsessionComponent *protocol) {
  // The root protocol has no handshake, so it counts as opened immediately. A protocol that must
  // exchange messages first has to delay its OPENED until they are done.
  componentNothing(protocol);
  call(protocol, vsessionComponentSLOT_OPENED);
}

// Last step of the open chain: the protocol is marked open before the engine hears of it and tells
// the session.
void protocolOpened(vsessionComponent *protocol) {
  componentSetOpen(protocol);
  engineReports(protocol, vsessionEngineSLOT_OPEN);
}

// Closing starts at the protocol and goes down to the transport. The transport's CLOSED then comes
// back up through protocolClosed to the engine, so the session is told after the transport has
// finished.
void protocolClose(vsessionComponent *protocol) {
  componentClearOpen(protocol);
  call(vsessionComponentGetTransport(protocol), vsessionComponentSLOT_CLOSE);
}

// Last step of the close chain. It is also reached when the channel closes by itself, in which
// case protocolClose never ran and the protocol's own open flag has not been cleared by it.
void protocolClosed(vsessionComponent *protocol) {
  componentNothing(protocol);
  engineReports(protocol, vsessionEngineSLOT_CLOSE);
}

// Makes a scrap for a single datatag. The guard destroys the scrap if the slot raises; on success
// release() hands it to the caller, who then owns it.
vinstance *protocolMakeValue(vsessionComponent *, vdatatag *datatag) {
  vinstanceGuard scrap(vinstanceCreate(vsessionEngineScrapClass()));
  vdelegatorStack stack = vdelegatorStackOf(scrap.get());
  vclassGetSlot(scrap->isa, vsessionEngineScrapSLOT_SET_SINGLE)(&stack, datatag);
  return scrap.release();
}

// Same ownership as protocolMakeValue, for a list of datatags. The cast drops const only because
// the slot's parameter is not declared const.
vinstance *protocolMakeList(vsessionComponent *, const vdatataglist *list) {
  vinstanceGuard scrap(vinstanceCreate(vsessionEngineScrapClass()));
  vdelegatorStack stack = vdelegatorStackOf(scrap.get());
  vclassGetSlot(scrap->isa, vsessionEngineScrapSLOT_SET_LIST)(&stack, const_cast<vdatataglist *>(list));
  return scrap.release();
}

// The root protocol takes no bytes from the block, so _vsessionTransportDeliver throws the input
// away after this one call.
void protocolInputNothing(vsessionComponent *, vblock *) {}
void protocolInvokeNothing(vsessionComponent *, vsessionStatement *) {}

// ---- the channel transport -----------------------------------------------------------------------------

void unlink(vsessionChannelTransport *transport) { transport->channel = nullptr; }

// A null channel tells channelTransportOpen to create one of its own, unless a begetter sets an
// accepted one first.
void channelTransportInit(vinstance *object) {
  componentInit(object);
  asChannelTransport(object)->channel = nullptr;
}

void channelTransportDestroy(vinstance *object) {
  vsessionChannelTransport *transport = asChannelTransport(object);
  // The link is cut and the callback cleared before the channel is destroyed, so a close reported
  // during the destroy cannot call back into a transport that is itself being torn down.
  if (vcommChannel *channel = std::exchange(transport->channel, nullptr)) {
    channel->callback = nullptr;
    vcommDestroyChannel(channel);
  }
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

// Copies the session's transport, location and port attributes into the channel's remote address,
// ahead of vcommOpen. Missing location or port attributes leave those parts of the address as they
// were.
void fillRemoteAddress(vcommChannel *channel, vsession *session) {
  const vname *transport =
      session ? vsessionGetAttributeTag(session, vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT)) : nullptr;
  // The transport is set in each case, to the predefined empty name when there is no session or
  // the attribute is absent.
  vcommSetAddressTransport(&channel->remote, transport ? transport : vnameGetPredefined(vnameINDEX_Empty));
  if (!session) return;
  if (vscribe *location = vsessionGetAttributeText(session, vsessionGetAttributeName(vsessionATTRIBUTE_LOCATION)))
    vcommSetAddressLocation(&channel->remote, location);
  if (vscribe *port = vsessionGetAttributeText(session, vsessionGetAttributeName(vsessionATTRIBUTE_PORT)))
    vcommSetAddressPort(&channel->remote, port);
}

void channelTransportOpen(vsessionComponent *component) {
  vsessionChannelTransport *transport = asChannelTransport(component);
  // A closed channel can still be linked here, because a close during a busy session keeps the
  // record. It is dropped now, without reporting anything, so that reopening starts with a new
  // channel.
  if (transport->channel && !(transport->channel->flags & vcommCHANNEL_OPEN)) {
    vcommChannel *dead = transport->channel;
    unlink(transport);
    dead->callback = nullptr;
    vcommDestroyChannel(dead);
  }
  if (vcommChannel *channel = transport->channel) {
    // Handed over open by a begetter that accepted it.
    if (!channel->callback) channel->callback = _vsessionChannelTransportEvent;
    // An adopted channel is already open and this path does not call vcommOpen, so the OPENED
    // chain is run directly instead of waiting for an event.
    transportOpen(component);
    return;
  }
  // Owner, callback and link are all in place before vcommOpen, since the OPENED event finds the
  // transport through them and then runs the chain. On failure the channel is destroyed and the
  // caller gets a vexArg exception. The addresses in the pending exception records are cleared
  // first, because they may point into that channel.
  vcommChannel *channel = vcommCreateChannel();
  vexWITH_HANDLING {
    channel->owner = reinterpret_cast<vword>(transport);
    channel->callback = _vsessionChannelTransportEvent;
    fillRemoteAddress(channel, vsessionComponentGetSession(component));
    transport->channel = channel;
    vcommOpen(channel);
  } vexON_EXCEPTION {
    _vsessionForgetAddresses();
    if (transport->channel == channel) unlink(transport);
    channel->callback = nullptr;
    vcommDestroyChannel(channel);
    _vexGenerate(&vexArgClass, vexSetMessage, "Cannot open channel", vexEND);
  } vexEND_HANDLING;
}

// Three cases: no open channel, where the close chain runs at once; a busy session, where the
// channel is closed but its record kept; and an idle session, where the channel is destroyed.
void channelTransportClose(vsessionComponent *component) {
  vsessionChannelTransport *transport = asChannelTransport(component);
  vcommChannel *channel = transport->channel;
  if (!channel || !(channel->flags & vcommCHANNEL_OPEN)) {
    // Nothing is open, so no channel will report: the chain runs now.
    componentClearOpen(component);
    // The root's CLOSED is named explicitly, as in the channel's own close event, so both ways of
    // closing tell the protocol through the same step.
    callAs(vsessionRootTransportGetClass(), component, vsessionComponentSLOT_CLOSED);
    return;
  }
  vsession *session = vsessionComponentGetSession(component);
  // readAll marks the session busy and tests channel->flags after each delivery. Destroying the
  // channel from inside a protocol handler would leave that test reading freed memory.
  if (session && (session->flags & vsessionFLAG_BUSY)) {
    // The record stays: a reading loop may still be on it.
    vcommClose(channel);
    return;
  }
  // The transport forgets the channel before it goes. The callback stays set, unlike in
  // channelTransportDestroy, so a close reported during the destroy can still reach the event
  // function through the channel's owner.
  unlink(transport);
  vcommDestroyChannel(channel);
}

void channelTransportWrite(vsessionComponent *component, vblock *block) {
  vsessionChannelTransport *transport = asChannelTransport(component);
  // Start and size are read before vblockTake moves the contents out of the block. From then on
  // the caller's block no longer holds the data, even if the write raises.
  const unsigned char *bytes = vblockGetStart(block);
  uint32_t count = vblockGetSize(block);
  vblock taken = vblockTake(block);
  // Frees the buffer on each way out, exceptions included, but only if the block owned it. The
  // pointer freed is taken.data, not bytes, because the start of the unread data need not be the
  // start of the buffer.
  vmemGuard<unsigned char> owned((taken.flags & vblockOWNS_BUFFER) ? taken.data : nullptr);
  vcommChannel *channel = transport->channel;
  // Tested before the size, so even an empty write raises when there is no channel.
  if (!channel)
    _vexGenerate(&vcommNotOpenClass, _vcommExceptionSetChannel, channel, vexSetMessage, "Transport has no channel",
                 vexEND);
  // An empty block is accepted and sends nothing.
  if (count) vcommWrite(channel, bytes, count);
}

// Returns 0 at once if nothing is open. The arguments of vcommWait are nanoseconds, then seconds,
// so a null time means a wait of 1000000 seconds, about eleven and a half days, rather than an
// endless one.
int channelTransportWait(vsessionComponent *component, const vtime *time) {
  vcommChannel *channel = asChannelTransport(component)->channel;
  if (!channel || !(channel->flags & vcommCHANNEL_OPEN)) return 0;
  if (!time) return vcommWait(channel, 0, 1000000);
  return vcommWait(channel, static_cast<long>(time->nanoseconds), time->seconds);
}

// Reads what has arrived, a piece at a time, and hands it to the protocol.
// After a read shorter than a piece everything announced was taken, and
// the channel is not asked again: bytes that arrive later are announced as
// readable anew. After a whole piece it is asked again (a handler that ran
// the event loop meanwhile may have read on, so nothing is read blindly).
// A read that fails or comes short ends the loop; the exception is
// discarded.
void readAll(vsessionChannelTransport *transport, vcommChannel *channel) {
  // With 2500 bytes waiting the loop reads 1024, 1024 and 452, and stops because 452 is less than
  // a piece. With exactly 1024 it reads once, asks again, and stops when nothing is available.
  vsessionComponent *component = &transport->component;
  vsession *session = vsessionComponentGetSession(component);
  // The busy mark is given back only if vsessionEnterBusy returned nonzero here. Otherwise, or
  // without a session, the guard holds null and leaves the mark alone.
  vguard<vsession, vsessionLeaveBusy> busy(session && vsessionEnterBusy(session) ? session : nullptr);
  vexWITH_HANDLING {
    while (channel->flags & vcommCHANNEL_OPEN) {
      long available = vcommBytesAvailable(channel);
      if (available <= 0) break;
      if (available > kReadPiece) available = kReadPiece;
      unsigned char buffer[kReadPiece];
      long got = vcommRead(channel, buffer, available);
      // This also catches a negative result, so the cast to an unsigned size below sees only
      // positive counts.
      if (got < available) _vexGenerate(&vexArgClass, vexSetMessage, "Short read", vexEND);
      vblock block{};
      // The block merely borrows the stack buffer, which is gone after this round. A protocol that
      // needs bytes later has to copy them, as messageFilterFeed does with its accumulator.
      vblockLend(&block, buffer, static_cast<uint32_t>(got));
      _vsessionTransportDeliver(component, &block);
      if (got < kReadPiece) break;
    }
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

// ---- the filters ----------------------------------------------------------------------------------------

void filterInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  // An all-zero block is an empty one, so filterDestroy can run on a filter that was never fed.
  std::memset(&reinterpret_cast<vsessionFilter *>(object)->accumulator, 0, sizeof(vblock));
}

void filterDestroy(vinstance *object) {
  vblockDestroy(&reinterpret_cast<vsessionFilter *>(object)->accumulator);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

void filterNothing(vsessionFilter *, vblock *) {}

void messageFilterInit(vinstance *object) {
  filterInit(object);
  vsessionMessageFilter *filter = asMessageFilter(object);
  // Partial units are gathered here piece by piece. The growth factor of 2 lets the buffer grow by
  // doubling, so a long body that arrives in many small pieces is not reallocated for each.
  filter->filter.accumulator.flags = vblockGROWTH_FACTOR;
  filter->filter.accumulator.growth = 2.0f;
  filter->expectingBody = 0;
  filter->expected = 0;
}

// Goes through the filter's own class, so a subclass can replace single steps such as NEEDED or
// MESSAGE, and returns the slot's result. The filter must not be null.
template <int Index, class Fn, class... Arguments>
auto callFilter(vsessionFilter *filter, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  return vclassGetSlot(filter->instance.isa, slot)(filter, arguments...);
}

// Handles at most one unit, a 4-byte length or a body, per call and leaves the rest in the input,
// so the caller repeats it while input remains. Say 3 bytes come, then 6: the first call stores 3;
// the second needs 4 - 3 = 1, completes a length of 5, say, and leaves 5 bytes. The next call
// passes those on as the body.
void messageFilterFeed(vsessionFilter *filter, vblock *input) {
  vblock *accumulator = &filter->accumulator;
  uint32_t have = vblockGetSize(accumulator);
  uint32_t unit = callFilter(filter, vsessionFilterSLOT_NEEDED);
  uint32_t needed = unit > have ? unit - have : 0;
  uint32_t size = vblockGetSize(input);
  // Too little for a whole unit: all of it is copied, since the input may be a borrowed buffer,
  // and the input is marked consumed.
  if (size < needed) {
    vblockAppend(accumulator, vblockGetStart(input), size, 0);
    vblockConsumeAll(input);
    return;
  }
  // Part of the unit is already stored, so the missing bytes are added to make it contiguous
  // before it is handled.
  if (have) {
    vblockAppend(accumulator, vblockConsume(input, needed), needed, 0);
    // The unit leaves the accumulator before it is handled, so input that
    // arrives while it is handled starts a fresh one.
    vblock whole = vblockTake(accumulator);
    vguard<vblock, vblockDestroy> held(&whole);
    callFilter(filter, vsessionFilterSLOT_UNIT, &whole);
    return;
  }
  // The whole unit lies in the input, so it is lent to the handler without copying. The handler
  // must not keep the pointer.
  vblock lent{};
  vblockLend(&lent, vblockConsume(input, needed), needed);
  callFilter(filter, vsessionFilterSLOT_UNIT, &lent);
}

void messageFilterUnit(vsessionFilter *filter, vblock *block) {
  vsessionMessageFilter *message = asMessageFilter(filter);
  if (!message->expectingBody) {
    // The length is four bytes, high byte first: 00 00 01 02 means a body of 258 bytes. It counts
    // the body alone, not these four bytes.
    uint32_t length = vbyteGetBig32(vblockConsume(block, 4));
    if (!callFilter(filter, vsessionFilterSLOT_SET_EXPECTED, length)) {
      // A length of 0: the empty body is whole already.
      vblock empty{};
      callFilter(filter, vsessionFilterSLOT_MESSAGE, &empty);
    }
    return;
  }
  // The state returns to expecting a length before the message is handled. If the handler raises,
  // or feeds more input, the filter is already at the right place for the next message.
  message->expectingBody = 0;
  message->expected = 0;
  callFilter(filter, vsessionFilterSLOT_MESSAGE, block);
}

// Returns nonzero if a body is to follow. For 0 the filter stays in the length state, and
// messageFilterUnit delivers an empty message itself.
int messageFilterSetExpected(vsessionFilter *filter, uint32_t length) {
  vsessionMessageFilter *message = asMessageFilter(filter);
  message->expected = length;
  message->expectingBody = length != 0;
  return message->expectingBody;
}

// Size of the next unit: 4 for a length, otherwise the announced body size. messageFilterFeed
// subtracts what it has stored from this.
uint32_t messageFilterNeeded(vsessionFilter *filter) {
  vsessionMessageFilter *message = asMessageFilter(filter);
  return message->expectingBody ? message->expected : 4;
}

}  // namespace

// ---- classes ----------------------------------------------------------------------------------------------

vclass *vsessionSyntheticComponentGetClass(void) {
  // The base gives its subclasses a component that changes its open flag but passes nothing on.
  // The chain from transport to protocol to engine is added by the root classes.
  return vclassBuildOnce(&componentClass, vinstanceGetClass, vsessionComponentRECORD_SIZE, sizeof(vsessionComponent),
                         "vsessionSyntheticComponent",
                         vclassSlot(vinstanceSLOT_INIT, componentInit),
                         vclassSlot(vsessionComponentSLOT_COPY, componentCopy),
                         vclassSlot(vsessionComponentSLOT_RESERVED, componentNothing),
                         vclassSlot(vsessionComponentSLOT_OPEN, componentNothing),
                         vclassSlot(vsessionComponentSLOT_OPENED, componentSetOpen),
                         vclassSlot(vsessionComponentSLOT_CLOSE, componentClearOpen),
                         vclassSlot(vsessionComponentSLOT_CLOSED, componentNothing));
}

vclass *vsessionRootTransportGetClass(void) {
  // The size argument is 0 because the root transport adds no fields: its functions work on a
  // plain vsessionComponent.
  return vclassBuildOnce(&rootTransportClass, vsessionSyntheticComponentGetClass, vsessionTransportRECORD_SIZE, 0,
                         "vsessionRootTransport",
                         vclassSlot(vsessionComponentSLOT_OPEN, transportOpen),
                         vclassSlot(vsessionComponentSLOT_OPENED, transportOpened),
                         vclassSlot(vsessionComponentSLOT_CLOSE, transportClose),
                         vclassSlot(vsessionComponentSLOT_CLOSED, transportClosed),
                         vclassSlot(vsessionTransportSLOT_WRITE, transportDiscard),
                         vclassSlot(vsessionTransportSLOT_WAIT, transportWaitNothing));
}

vclass *vsessionChannelTransportGetClass(void) {
  // CLOSED is not listed here: this transport calls the root transport's version by name. OPENED
  // is listed again with the root's function.
  return vclassBuildOnce(&channelTransportClass, vsessionRootTransportGetClass, vsessionTransportRECORD_SIZE,
                         sizeof(vsessionChannelTransport), "vsessionChannelTransport",
                         vclassSlot(vinstanceSLOT_INIT, channelTransportInit),
                         vclassSlot(vinstanceSLOT_DESTROY, channelTransportDestroy),
                         vclassSlot(vsessionComponentSLOT_RESERVED, componentNothing),
                         vclassSlot(vsessionComponentSLOT_OPEN, channelTransportOpen),
                         vclassSlot(vsessionComponentSLOT_OPENED, transportOpened),
                         vclassSlot(vsessionComponentSLOT_CLOSE, channelTransportClose),
                         vclassSlot(vsessionTransportSLOT_WRITE, channelTransportWrite),
                         vclassSlot(vsessionTransportSLOT_WAIT, channelTransportWait));
}

vclass *vsessionRootProtocolGetClass(void) {
  // Adds no fields either. INPUT and INVOKE do nothing here, so a working protocol has to supply
  // both.
  return vclassBuildOnce(&rootProtocolClass, vsessionSyntheticComponentGetClass, vsessionProtocolRECORD_SIZE, 0,
                         "vsessionRootProtocol",
                         vclassSlot(vsessionComponentSLOT_OPEN, protocolOpen),
                         vclassSlot(vsessionComponentSLOT_OPENED, protocolOpened),
                         vclassSlot(vsessionComponentSLOT_CLOSE, protocolClose),
                         vclassSlot(vsessionComponentSLOT_CLOSED, protocolClosed),
                         vclassSlot(vsessionProtocolSLOT_MAKE_VALUE, protocolMakeValue),
                         vclassSlot(vsessionProtocolSLOT_MAKE_LIST, protocolMakeList),
                         vclassSlot(vsessionProtocolSLOT_INPUT, protocolInputNothing),
                         vclassSlot(vsessionProtocolSLOT_INVOKE, protocolInvokeNothing));
}

vclass *vsessionRootFilterGetClass(void) {
  // FEED and UNIT ignore their block at this level; the class provides the accumulator and its
  // cleanup.
  return vclassBuildOnce(&rootFilterClass, vinstanceGetClass, vsessionRootFilterRECORD_SIZE, sizeof(vsessionFilter),
                         "vsessionRootFilter",
                         vclassSlot(vinstanceSLOT_INIT, filterInit),
                         vclassSlot(vinstanceSLOT_DESTROY, filterDestroy),
                         vclassSlot(vsessionFilterSLOT_FEED, filterNothing),
                         vclassSlot(vsessionFilterSLOT_UNIT, filterNothing));
}

vclass *vsessionMessageFilterGetClass(void) {
  // MESSAGE does nothing by default, so complete messages are dropped unless a subclass defines
  // that slot.
  return vclassBuildOnce(&messageFilterClass, vsessionRootFilterGetClass, vsessionMessageFilterRECORD_SIZE,
                         sizeof(vsessionMessageFilter), "vsessionMessageFilter",
                         vclassSlot(vinstanceSLOT_INIT, messageFilterInit),
                         vclassSlot(vsessionFilterSLOT_FEED, messageFilterFeed),
                         vclassSlot(vsessionFilterSLOT_UNIT, messageFilterUnit),
                         vclassSlot(vsessionFilterSLOT_SET_EXPECTED, messageFilterSetExpected),
                         vclassSlot(vsessionFilterSLOT_NEEDED, messageFilterNeeded),
                         vclassSlot(vsessionFilterSLOT_MESSAGE, filterNothing));
}

// Drops a partly received unit and takes the next byte as the start of a length. It suits a new
// stream; in the middle of a message it would read body bytes as a length.
void vsessionMessageFilterReset(vsessionMessageFilter *filter) {
  vblockReset(&filter->filter.accumulator);
  filter->expectingBody = 0;
  filter->expected = 0;
}

// ---- links and events ------------------------------------------------------------------------------------

void vsessionChannelTransportSetChannel(vsessionChannelTransport *transport, vcommChannel *channel) {
  // The transport owns the channel from here on, as its destroy slot shows. The callback is left
  // alone: channelTransportOpen fills it in if it is null, so an accepted channel reports nothing
  // to the transport until then.
  transport->channel = channel;
  if (channel) channel->owner = reinterpret_cast<vword>(transport);
}

void _vsessionChannelTransportEvent(vcommChannel *channel, int event) {
  auto *transport = reinterpret_cast<vsessionChannelTransport *>(channel->owner);
  // A channel whose owner was set to 0 belongs to no transport, and its events are ignored.
  if (!transport) return;
  vsessionComponent *component = &transport->component;
  switch (event) {
    case vcommEVENT_OPENED:
      call(component, vsessionComponentSLOT_OPENED);
      break;
    case vcommEVENT_CLOSED:
      // The channel closed, by request or by itself. The open flag is cleared first, so no more
      // input is delivered while the protocol and engine are told.
      componentClearOpen(component);
      callAs(vsessionRootTransportGetClass(), component, vsessionComponentSLOT_CLOSED);
      break;
    case vcommEVENT_READABLE:
      readAll(transport, channel);
      break;
    // The pending exceptions are only dumped; the transport's state does not change.
    case vcommEVENT_EXCEPTION:
      vexDumpChain(nullptr);
      break;
    default:
      break;
  }
}

// Hands a block to the protocol and uses it up: the guard destroys it and leftover bytes are lost.
// A protocol that returns normally is called just once, so it must take all it wants in that call.
void _vsessionTransportDeliver(vsessionComponent *transport, vblock *block) {
  vguard<vblock, vblockDestroy> held(block);
  while (vblockGetSize(block) && (transport->flags & vsessionComponentOPEN)) {
    // After an exception the rest is offered again only if something was consumed. Of 10 bytes, a
    // handler that takes 4 and raises is called again with 6; if it then raises with 6 still left,
    // the loop ends.
    uint32_t before = vblockGetSize(block);
    bool raised = false;
    vexWITH_HANDLING {
      call(vsessionComponentGetProtocol(transport), vsessionProtocolSLOT_INPUT, block);
    } vexON_EXCEPTION {
      raised = true;
      vexDISCARD();
    } vexEND_HANDLING;
    // What raised without taking a byte would raise again.
    if (!raised || vblockGetSize(block) == before) break;
  }
  vblockReset(block);
}

void _vsessionForgetAddresses(void) {
  // Walks from the current exception through the older ones and clears the address pointer in
  // address exceptions. Call it before the address they may refer to is freed, or later handlers
  // could follow a dangling pointer.
  for (vexException *record = vexGetCurrentException(); record; record = record->older)
    if (vexClassIsSubclass(record->exClass, &vcommAddressClass))
      reinterpret_cast<vcommAddressException *>(record)->address = nullptr;
}

// Null without an engine, and also when the engine has no protocol yet; call() accepts both.
vsessionComponent *vsessionComponentGetProtocol(const vsessionComponent *component) {
  return component->engine ? syntheticOf(component)->protocol : nullptr;
}

vsessionComponent *vsessionComponentGetTransport(const vsessionComponent *component) {
  return component->engine ? syntheticOf(component)->transport : nullptr;
}

// Null for a component that has no engine or whose engine has no session, so callers test the
// result before using it.
vsession *vsessionComponentGetSession(const vsessionComponent *component) {
  return component->engine ? component->engine->session : nullptr;
}
