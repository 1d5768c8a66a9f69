// Invocation contexts: one incoming request carried through a primitive.
//
// A context holds the primitive, the session the request came on, the
// argument scrap and the result scrap. Invoking it runs the primitive's
// invoke function, which calls the handler, keeps its result and replies;
// when the primitive raises, the context sends the error reply instead.
// The reply and the error reply destroy the context.
//
// While a context has a session it is registered with it. When the session
// closes while the request is still being served (a handler running a
// nested event loop), the session takes its contexts' session away: the
// reply then raises Arg "Invalid session", the error reply that follows
// raises it again out of vservicePrimitiveContextInvoke, and neither
// destroys the context. Whoever keeps such a context (a replaced invoke
// function can) destroys it.
//
// Class "_vservicePrimitiveContext" (global), below vinstance: 11 init
// (every field null), 12 destroy (unregisters, destroys both scraps),
// 13 send error reply, 14 send reply; here both send nothing. The protocol
// subclasses it with the request id and the two sending operations.
#pragma once

#include "runtime/vclass.h"

typedef struct vsession vsession;
typedef struct vservicePrimitive vservicePrimitive;

typedef struct vservicePrimitiveContext {
  vinstance instance;
  vservicePrimitive *primitive;  // not owned
  vsession *session;             // not owned; registered with it while set
  vinstance *arguments;          // owned
  vinstance *result;             // owned
} vservicePrimitiveContext;

typedef void (*vservicePrimitiveContextSendFunc)(vservicePrimitiveContext *context);
inline constexpr vclassSlotId<13, vservicePrimitiveContextSendFunc> vservicePrimitiveContextSLOT_SEND_ERROR{};
inline constexpr vclassSlotId<14, vservicePrimitiveContextSendFunc> vservicePrimitiveContextSLOT_SEND_REPLY{};
inline constexpr int vservicePrimitiveContextRECORD_SIZE = vclassRecordSizeFor(14);

vclass *vservicePrimitiveContextGetClass(void);
// Moves the registration from the old session to the new one (null: none).
void vservicePrimitiveContextSetSession(vservicePrimitiveContext *context, vsession *session);
// Runs the primitive's invoke function; when it raises, the error reply
// (vservicePrimitiveContextFail), and the exception is discarded.
void vservicePrimitiveContextInvoke(vservicePrimitiveContext *context);
// Sends the reply (slot 14) and destroys the context; Arg "Invalid
// session" when the context has no session.
void vservicePrimitiveContextReply(vservicePrimitiveContext *context);
// The same with the error reply (slot 13).
void vservicePrimitiveContextFail(vservicePrimitiveContext *context);
