// Sessions: one connection between this process and a remote party.
//
// A session holds the attributes that say where the other end is
// ("Transport", "Location", "Port") and how to talk to it ("EngineClass",
// "ProtocolClass", "TransportClass"), owns the engine that does the talking
// (session/service/vengine.h), keeps the statements that wait for a reply
// and the invocation contexts of the requests being served, and reports
// its life to its owner through one notification callback:
//   0 opened; 1 opening failed (closed before it was open); 2 closed after
//   having been open. With event 1 the flag no-answer tells a failure whose
//   other end is there but did not answer in time (a connect that timed
//   out, a service that held no room for it) from one where nobody listens
//   (refused, no such endpoint, the process gone): only the second shows
//   the other end is gone.
// A session bound to a local service lets the other end call that
// service's primitives.
//
// Class "vsession" (global), below vinstance, slots 0-20:
//   11 init, 12 destroy, 13 copy (source, destination), 14 reserved,
//   15 open, 16 close, 17 opened (the engine reports the connection up),
//   18 closed (the engine reports it down, or that opening failed),
//   19 send (statement), 20 engine control (argument) -> word.
//
// States: closed, opening and open exclude each other; closing is set
// beside opening or open while a close is under way. Opening an open or
// opening session, and closing a closed or closing one, do nothing.
//
// Ownership and re-entrance, without reference counts:
// - free-when-closed: the session destroys itself right after a
//   notification that finds it closed; its owner forgets it inside that
//   callback. Destroying such a session directly raises Arg.
// - the busy bracket: an operation that calls out while it still needs the
//   session sets busy (when it is not set yet) and, at its end, destroys
//   the session when a destroy was asked for meanwhile (destroy-pending),
//   or else clears busy. Destroying a busy session only marks it.
// - statements pending when the session closes complete with status 2
//   before the closed notification; contexts being served lose their
//   session, so their reply raises "Invalid session".
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "session/values/varg.h"
#include "session/values/vattrlist.h"
#include "session/values/vdatatag.h"

typedef struct vsession vsession;
typedef struct vservice vservice;
typedef struct vsessionEngine vsessionEngine;
typedef struct vsessionStatement vsessionStatement;
typedef struct vservicePrimitiveContext vservicePrimitiveContext;

// The owner's callback: the session and a pointer to the event word.
typedef void (*vsessionNotifyFunc)(vsession *session, int *event);

typedef struct vsessionPrivate {
  vsessionEngine *engine;  // owned, or null
  vdict *contexts;         // context -> context (pointer hash), made on first use
  vdict *pending;          // request id -> statement, made on first use
  vattrlist attributes;
} vsessionPrivate;

struct vsession {
  vinstance instance;
  vsessionNotifyFunc notify;  // or null
  uint32_t flags;             // vsessionFLAG_*
  vservice *service;          // the local service the other end may call, or null
  vsessionPrivate *priv;
  vword clientData;  // the owner's; copied by slot 13
};

enum : uint32_t {
  vsessionFLAG_CLOSED = 0x1,
  vsessionFLAG_OPENING = 0x2,
  vsessionFLAG_OPEN = 0x4,
  vsessionFLAG_CLOSING = 0x8,
  vsessionFLAG_FREE_WHEN_CLOSED = 0x80,
  vsessionFLAG_BUSY = 0x100,
  vsessionFLAG_DESTROY_PENDING = 0x200,
  // Set when the open failed because the other end did not answer in time
  // (the transport raised Communication/Address/NoAnswer); cleared when an
  // open starts.
  vsessionFLAG_NO_ANSWER = 0x800,
};

enum : int {
  vsessionEVENT_OPENED = 0,
  vsessionEVENT_OPEN_FAILED = 1,
  vsessionEVENT_CLOSED = 2,
};

// Indexes of the attribute names (vsessionGetAttributeName).
enum : int {
  vsessionATTRIBUTE_LOCATION = 0,         // String
  vsessionATTRIBUTE_PLATFORM = 1,         // Tag
  vsessionATTRIBUTE_PORT = 2,             // String
  vsessionATTRIBUTE_TRANSPORT = 3,        // Tag: "dde", "tcp", "udp"
  vsessionATTRIBUTE_BEGETTER_CLASS = 4,   // Tag
  vsessionATTRIBUTE_ENGINE_CLASS = 5,     // Tag
  vsessionATTRIBUTE_PROTOCOL_CLASS = 6,   // Tag
  vsessionATTRIBUTE_TRANSPORT_CLASS = 7,  // Tag
  vsessionATTRIBUTE_COUNT = 8
};

// ---- slots -----------------------------------------------------------------------------

typedef void (*vsessionCopyFunc)(vsession *source, vsession *destination);
typedef void (*vsessionOperationFunc)(vsession *session);
typedef void (*vsessionSendFunc)(vsession *session, vsessionStatement *statement);
// For the synthetic engine the argument is a vtime * (or null: no limit).
typedef vword (*vsessionEngineControlFunc)(vsession *session, void *argument);

inline constexpr vclassSlotId<13, vsessionCopyFunc> vsessionSLOT_COPY{};
inline constexpr vclassSlotId<14, vsessionOperationFunc> vsessionSLOT_RESERVED{};
inline constexpr vclassSlotId<15, vsessionOperationFunc> vsessionSLOT_OPEN{};
inline constexpr vclassSlotId<16, vsessionOperationFunc> vsessionSLOT_CLOSE{};
inline constexpr vclassSlotId<17, vsessionOperationFunc> vsessionSLOT_OPENED{};
inline constexpr vclassSlotId<18, vsessionOperationFunc> vsessionSLOT_CLOSED{};
inline constexpr vclassSlotId<19, vsessionSendFunc> vsessionSLOT_SEND{};
inline constexpr vclassSlotId<20, vsessionEngineControlFunc> vsessionSLOT_ENGINE_CONTROL{};
inline constexpr int vsessionRECORD_SIZE = vclassRecordSizeFor(20);

// ---- the class ---------------------------------------------------------------------------

// Built on first use, with the statement class.
vclass *vsessionGetClass(void);
// vinstanceDestroy.
void vsessionDestroy(vsession *session);
// A new closed session of the same class from instance memory of that
// class, filled by slot 13: the attributes (copied), callback, client data
// and free-when-closed flag of the given one; no engine, no service.
vsession *vsessionClone(vsession *session);

// The operations, called through the session's class.
inline void vsessionOpen(vsession *session) { vclassGetSlot(session->instance.isa, vsessionSLOT_OPEN)(session); }
inline void vsessionClose(vsession *session) { vclassGetSlot(session->instance.isa, vsessionSLOT_CLOSE)(session); }
inline void vsessionSend(vsession *session, vsessionStatement *statement) {
  vclassGetSlot(session->instance.isa, vsessionSLOT_SEND)(session, statement);
}
inline vword vsessionEngineControl(vsession *session, void *argument) {
  return vclassGetSlot(session->instance.isa, vsessionSLOT_ENGINE_CONTROL)(session, argument);
}

// ---- attributes ------------------------------------------------------------------------------

// Sets the attribute from the value arguments of its datatag; a null
// datatag removes it.
void vsessionSetAttributeV(vsession *session, const vname *name, vdatatag *datatag, varglist *values);
template <class... Values>
void vsessionSetAttribute(vsession *session, const vname *name, vdatatag *datatag, Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  vsessionSetAttributeV(session, name, datatag, &list);
}
// A new scribe of the value, or null when there is none.
vscribe *vsessionGetAttributeText(vsession *session, const vname *name);
// The value as an interned name, or null.
const vname *vsessionGetAttributeTag(vsession *session, const vname *name);
// Name `index` of the table above, all interned on the first call;
// Arg/Range outside 0-7.
const vname *vsessionGetAttributeName(int index);

// ---- links --------------------------------------------------------------------------------------

// Attaches the engine (null: none), sets "EngineClass" to its class's name
// (removes it for null), and detaches and destroys the engine held before.
void vsessionSetEngine(vsession *session, vsessionEngine *engine);
// Applies a service reference (a native scrap of a Dictionary value, as
// vserviceGetReference makes it) to the attributes; consumes the scrap.
void vsessionSetReference(vsession *session, vinstance *reference);
// Binds the session to a local service (null: none).
void vsessionSetService(vsession *session, vservice *service);
// Calls the callback with the event; then a session that is closed and
// free-when-closed clears that flag and destroys itself.
void vsessionNotify(vsession *session, int *event);

// ---- pending statements and contexts -----------------------------------------------------------

// Registers the statement under the id (low 24 bits) and marks it pending.
void vsessionAddPending(vsession *session, uint32_t id, vsessionStatement *statement);
// Unregisters it when it is registered; clears its request id in any case.
void vsessionRemovePending(vsession *session, vsessionStatement *statement);
// The statement pending under the id, or null.
vsessionStatement *vsessionFindPending(vsession *session, uint32_t id);
void vsessionAddContext(vsession *session, vservicePrimitiveContext *context);
void vsessionRemoveContext(vsession *session, vservicePrimitiveContext *context);

// ---- the busy bracket ------------------------------------------------------------------------------

// Sets busy and answers 1 when it was not set (the caller then ends the
// bracket), else 0.
int vsessionEnterBusy(vsession *session);
// Ends a bracket the caller began: destroys the session when a destroy was
// asked for meanwhile, else clears busy. Never raises (a failure of the
// destroy is printed on the debug error stream).
void vsessionLeaveBusy(vsession *session);
