// Services and primitives: named operations other processes may call.
//
// A service is a set of primitives, each a signature paired with a handler.
// The process offering it creates it, sets its attributes ("Transport",
// and "Port" and "Location" where wanted), adds its primitives, sets the
// notification callback of its own session (every accepted session
// inherits it) and enables it: enabling makes a begetter that listens on a
// channel and turns every accepted connection into a session bound to the
// service. The service's reference, an attribute list in a native scrap,
// tells a client how to reach it.
//
// A request arriving on a session is run through an invocation context
// (session/service/vcontext.h): the default invoke calls the handler with
// the primitive, the session and the argument scrap, keeps the handler's
// result scrap and replies; a handler that raises gets the error reply
// sent for it. Handlers unpack their arguments with
// vservicePrimitiveGetArguments and build their result with
// vservicePrimitiveReturnResult.
//
// Ownership: a service owns its own session (free-when-closed; the
// template of every accepted session), its primitives, its begetter and
// the sessions bound to it, which it destroys with itself.
//
// Classes "vservice" and "vservicePrimitive" (global), below vinstance.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "session/service/vcontext.h"
#include "session/service/vsession.h"
#include "session/service/vsignature.h"
#include "session/values/varg.h"
#include "session/values/vattrlist.h"

typedef struct vserviceBegetter vserviceBegetter;

typedef struct vservicePrivate {
  vserviceBegetter *begetter;  // owned, or null: made by the first enable
  uint32_t sessionCount;
  uint32_t sessionRoom;
  vsession **sessions;  // the bound sessions in order of binding
  vattrlist attributes;
} vservicePrivate;

typedef struct vservice {
  vinstance instance;
  vsession *ownSession;  // owned: the template of accepted sessions
  vdict primitives;      // signature name -> vservicePrimitive, owned
  vservicePrivate *priv;
} vservice;

typedef struct vservicePrimitive vservicePrimitive;

// The handler: the primitive, the session the request came on and the
// argument scrap (the context's); answers a result scrap that passes to the
// context, or null when the primitive has no result.
typedef vinstance *(*vservicePrimitiveHandler)(vservicePrimitive *primitive, vsession *session, vinstance *arguments);
typedef void (*vservicePrimitiveInvokeFunc)(vservicePrimitiveContext *context);

struct vservicePrimitive {
  vinstance instance;
  vsignature *signature;  // not owned; its name is the primitive's
  vword clientData;       // the creator's
  vservicePrimitiveHandler handler;
  vservicePrimitiveInvokeFunc invoke;  // _vservicePrimitiveInvoke unless replaced
};

// ---- services ---------------------------------------------------------------------------

vclass *vserviceGetClass(void);
// A service named "Anonymous" (Name and Title) on "Windows/NT" (Platform),
// whose own session names the default engine.
vservice *vserviceCreate(void);
void vserviceDestroy(vservice *service);

// Sets a service attribute from the value arguments of its datatag; a null
// datatag removes it.
void vserviceSetAttributeV(vservice *service, const vname *name, vdatatag *datatag, varglist *values);
template <class... Values>
void vserviceSetAttribute(vservice *service, const vname *name, vdatatag *datatag, Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  vserviceSetAttributeV(service, name, datatag, &list);
}
// The begetter's value when it has one, else the service's own (or null).
vscribe *vserviceGetAttributeText(vservice *service, const vname *name);
const vname *vserviceGetAttributeTag(vservice *service, const vname *name);

// The service takes the primitive (Arg, the primitive destroyed, when its
// signature has no name); one already under its name is destroyed.
void vserviceAddPrimitive(vservice *service, vservicePrimitive *primitive);
// The primitive of that name, or null.
vservicePrimitive *vserviceFindPrimitive(vservice *service, const vname *name);

// Makes the begetter (the class "BegetterClass" names, else the channel
// begetter) on the first call and starts it; Service/CannotEnable above the
// cause when that fails. Enabling an enabled service does nothing.
void vserviceEnable(vservice *service);
void vserviceDisable(vservice *service);
int vserviceIsEnabled(vservice *service);

// A new native scrap (the caller's) of the service's attributes, laid over
// by its own session's and then its begetter's.
vinstance *vserviceGetReference(vservice *service);

// ---- primitives ------------------------------------------------------------------------------

vclass *vservicePrimitiveGetClass(void);
vservicePrimitive *vservicePrimitiveCreate(void);
vservicePrimitive *vservicePrimitiveInitInPlace(void *storage);
void vservicePrimitiveDestroy(vservicePrimitive *primitive);
// The handler's result; Arg "No primitive handler set" without a handler.
vinstance *vservicePrimitiveCallHandler(vservicePrimitive *primitive, vsession *session, vinstance *arguments);
// The default invoke: the handler's result into the context, then the reply.
void _vservicePrimitiveInvoke(vservicePrimitiveContext *context);

// Writes each argument through its out-location, in the order of the
// signature's argument datatags. A String arrives as a new counted string
// the handler frees. When decoding fails part way, the out-locations hold
// what was decoded so far and cleared cells (null pointers, zero counts)
// for the rest, so the handler can free them; the exception passes on.
void vservicePrimitiveGetArgumentsV(vservicePrimitive *primitive, vinstance *arguments, varglist *locations);
template <class... Locations>
void vservicePrimitiveGetArguments(vservicePrimitive *primitive, vinstance *arguments, Locations... locations) {
  auto packed = vargPack(locations...);
  varglist list = packed.list();
  vservicePrimitiveGetArgumentsV(primitive, arguments, &list);
}
// A result scrap of the signature's result datatag holding the values
// (one for a scalar), made by the session's engine.
vinstance *vservicePrimitiveReturnResultV(vservicePrimitive *primitive, vsession *session, varglist *values);
template <class... Values>
vinstance *vservicePrimitiveReturnResult(vservicePrimitive *primitive, vsession *session, Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  return vservicePrimitiveReturnResultV(primitive, session, &list);
}

// ---- exceptions ------------------------------------------------------------------------------

// The record keeps a copy of the service's title: the service may be gone
// by the time the chain is printed.
inline constexpr size_t vserviceEXCEPTION_TITLE_ROOM = 64;
typedef struct vserviceException {
  vexException base;
  const vservice *service;  // as given; printed, never followed
  char title[vserviceEXCEPTION_TITLE_ROOM];
} vserviceException;

// "Service", under the root; dump: "\tvservice: 0x%p, \"%s\"\n".
extern const vexClass vserviceExceptionClass;
// "CannotEnable", under "Service".
extern const vexClass vserviceCannotEnableClass;
// The argument setter: a `vservice *`.
void _vserviceExceptionSetService(vexException *exception, va_list *arguments);
