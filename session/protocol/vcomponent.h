// Session components: the protocol and the transport a synthetic engine
// is built from, the channel transport that carries a session over a
// channel, and the filters that cut a byte stream into length-prefixed
// messages.
//
// Classes (global) and the slots each sets:
//   vsessionSyntheticComponent  (vinstance)  flags (open bit), engine
//                               11, 13-18
//     vsessionRootTransport                   15-20
//       vsessionChannelTransport  + channel   11, 12, 14-17, 19, 20
//     vsessionRootProtocol                    15-22
//   vsessionRootFilter          (vinstance)  accumulator    11-14
//     vsessionMessageFilter     + expecting-body flag, expected length
//                                                           11, 13-17
//
// A component reaches its engine through its back-link, and the other
// component through the engine. Open and close run through the components
// in a fixed order: an open runs transport open, transport opened, protocol
// open, protocol opened and then the session; a close runs protocol close,
// transport close, transport closed, protocol closed and then the session.
// A protocol inserts its handshakes by overriding open, opened and close.
//
// The channel transport reads what arrives in pieces of at most 1024 bytes
// into a stack buffer and hands each to the protocol without copying. While
// it reads, the session is busy, so a session destroyed from inside the
// reading (by a handler, or by its own closed notification) goes when the
// reading ends. A close from inside the reading closes the channel but
// keeps its record until the transport is destroyed.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vtime.h"
#include "session/channel/vcomm.h"
#include "session/service/vengine.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"
#include "session/wire/vblock.h"

typedef struct vsessionComponent {
  vinstance instance;
  uint32_t flags;          // vsessionComponentOPEN
  vsessionEngine *engine;  // the owner, or null
} vsessionComponent;

inline constexpr uint32_t vsessionComponentOPEN = 0x01000000;

typedef struct vsessionChannelTransport {
  vsessionComponent component;
  vcommChannel *channel;  // owned, or null
} vsessionChannelTransport;

// A synthetic engine: the root engine's fields, then its two components.
typedef struct vsessionSyntheticEngine {
  vsessionEngine engine;
  vsessionComponent *protocol;   // owned, or null
  vsessionComponent *transport;  // owned, or null
} vsessionSyntheticEngine;

// ---- component slots ---------------------------------------------------------------------

typedef void (*vsessionComponentCopyFunc)(vsessionComponent *source, vsessionComponent *destination);
typedef void (*vsessionComponentOperationFunc)(vsessionComponent *component);
typedef void (*vsessionTransportWriteFunc)(vsessionComponent *transport, vblock *block);
typedef int (*vsessionTransportWaitFunc)(vsessionComponent *transport, const vtime *time);
typedef vinstance *(*vsessionProtocolMakeValueFunc)(vsessionComponent *protocol, vdatatag *datatag);
typedef vinstance *(*vsessionProtocolMakeListFunc)(vsessionComponent *protocol, const vdatataglist *list);
typedef void (*vsessionProtocolInputFunc)(vsessionComponent *protocol, vblock *block);
typedef void (*vsessionProtocolInvokeFunc)(vsessionComponent *protocol, vsessionStatement *statement);

inline constexpr vclassSlotId<13, vsessionComponentCopyFunc> vsessionComponentSLOT_COPY{};
inline constexpr vclassSlotId<14, vsessionComponentOperationFunc> vsessionComponentSLOT_RESERVED{};
inline constexpr vclassSlotId<15, vsessionComponentOperationFunc> vsessionComponentSLOT_OPEN{};
inline constexpr vclassSlotId<16, vsessionComponentOperationFunc> vsessionComponentSLOT_OPENED{};
inline constexpr vclassSlotId<17, vsessionComponentOperationFunc> vsessionComponentSLOT_CLOSE{};
inline constexpr vclassSlotId<18, vsessionComponentOperationFunc> vsessionComponentSLOT_CLOSED{};
// Transports: 19 writes the block's bytes (leaving it empty, its buffer
// freed when it owned it); 20 waits on the channel for at most the time
// (null: no limit), answering 0 when nothing came.
inline constexpr vclassSlotId<19, vsessionTransportWriteFunc> vsessionTransportSLOT_WRITE{};
inline constexpr vclassSlotId<20, vsessionTransportWaitFunc> vsessionTransportSLOT_WAIT{};
// Protocols: 19 and 20 make empty scraps for a value of a datatag and for
// the values of a list; 21 takes received bytes; 22 sends a statement.
inline constexpr vclassSlotId<19, vsessionProtocolMakeValueFunc> vsessionProtocolSLOT_MAKE_VALUE{};
inline constexpr vclassSlotId<20, vsessionProtocolMakeListFunc> vsessionProtocolSLOT_MAKE_LIST{};
inline constexpr vclassSlotId<21, vsessionProtocolInputFunc> vsessionProtocolSLOT_INPUT{};
inline constexpr vclassSlotId<22, vsessionProtocolInvokeFunc> vsessionProtocolSLOT_INVOKE{};

inline constexpr int vsessionComponentRECORD_SIZE = vclassRecordSizeFor(18);
inline constexpr int vsessionTransportRECORD_SIZE = vclassRecordSizeFor(20);
inline constexpr int vsessionProtocolRECORD_SIZE = vclassRecordSizeFor(22);

vclass *vsessionSyntheticComponentGetClass(void);
vclass *vsessionRootTransportGetClass(void);
vclass *vsessionChannelTransportGetClass(void);
vclass *vsessionRootProtocolGetClass(void);

// The transport's channel becomes the given one, whose owner becomes the
// transport (null: none).
void vsessionChannelTransportSetChannel(vsessionChannelTransport *transport, vcommChannel *channel);
// The callback of every channel the transport opens or adopts.
void _vsessionChannelTransportEvent(vcommChannel *channel, int event);
// Hands received bytes to the transport's protocol (slot 21) as the
// channel transport's reading does: an exception raised while one message
// is handled ends that pass and is discarded, and the bytes after the
// message are handed on in the next; the bytes go while the transport is
// open. The block is empty afterwards and owns no buffer.
void _vsessionTransportDeliver(vsessionComponent *transport, vblock *block);
// Takes the address out of every Communication/Address record of the
// current chain: the address lived in a channel or a record about to be
// freed, and the chain must not point into it.
void _vsessionForgetAddresses(void);

// The engine's components (null when the component has no engine).
vsessionComponent *vsessionComponentGetProtocol(const vsessionComponent *component);
vsessionComponent *vsessionComponentGetTransport(const vsessionComponent *component);
// The session the component's engine serves, or null.
vsession *vsessionComponentGetSession(const vsessionComponent *component);

// ---- synthetic and default engines, the channel begetter --------------------------------------

vclass *vsessionSyntheticEngineGetClass(void);
// The synthetic engine with the default protocol and the channel transport:
// the engine of a session that names none.
vclass *vsessionDefaultEngineGetClass(void);
// The begetter that listens at the service's address: the begetter of a
// service that names none.
vclass *vserviceBegetterChannelGetClass(void);

// The attribute name (vsessionATTRIBUTE_PROTOCOL_CLASS or _TRANSPORT_CLASS)
// picks the component; a class makes a new one (the one held so far is
// destroyed), null stores none (the one held so far is left to the caller).
// An attached engine names the class in the session's attribute.
void vsessionSyntheticEngineSetComponent(vsessionSyntheticEngine *engine, const vname *attribute, vclass *cls);

// ---- filters ----------------------------------------------------------------------------------------

typedef struct vsessionFilter {
  vinstance instance;
  vblock accumulator;  // bytes of a unit split across inputs
} vsessionFilter;

typedef struct vsessionMessageFilter {
  vsessionFilter filter;
  int32_t expectingBody;
  uint32_t expected;  // the body's length, while expecting it
} vsessionMessageFilter;

typedef void (*vsessionFilterBlockFunc)(vsessionFilter *filter, vblock *block);
typedef int (*vsessionFilterSetExpectedFunc)(vsessionFilter *filter, uint32_t length);
typedef uint32_t (*vsessionFilterNeededFunc)(vsessionFilter *filter);

// 13 feed: takes at most one unit from the input; 14 unit: handles one
// whole unit; 15 set expected length (answers whether a body is expected);
// 16 needed size; 17 message: one whole body.
inline constexpr vclassSlotId<13, vsessionFilterBlockFunc> vsessionFilterSLOT_FEED{};
inline constexpr vclassSlotId<14, vsessionFilterBlockFunc> vsessionFilterSLOT_UNIT{};
inline constexpr vclassSlotId<15, vsessionFilterSetExpectedFunc> vsessionFilterSLOT_SET_EXPECTED{};
inline constexpr vclassSlotId<16, vsessionFilterNeededFunc> vsessionFilterSLOT_NEEDED{};
inline constexpr vclassSlotId<17, vsessionFilterBlockFunc> vsessionFilterSLOT_MESSAGE{};
inline constexpr int vsessionRootFilterRECORD_SIZE = vclassRecordSizeFor(14);
inline constexpr int vsessionMessageFilterRECORD_SIZE = vclassRecordSizeFor(17);

vclass *vsessionRootFilterGetClass(void);
vclass *vsessionMessageFilterGetClass(void);
// Empties the accumulator and expects a length again.
void vsessionMessageFilterReset(vsessionMessageFilter *filter);
