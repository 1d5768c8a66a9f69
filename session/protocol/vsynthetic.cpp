// The synthetic engine (a protocol and a transport) and the default engine.
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vtime.h"
#include "session/protocol/vcomponent.h"
#include "session/protocol/vkelprodef.h"
#include "session/service/vengine.h"
#include "session/service/vservice_int.h"
#include "session/service/vsession.h"

namespace {

// Both class pointers start null and are filled by the GetClass functions below through
// vclassBuildOnce, which takes their addresses.
vclass *syntheticClass = nullptr;
vclass *defaultClass = nullptr;

// The synchronous open and close of a session without callback wait this
// long at a time.
constexpr vtime kWait = {0, 45};

vsessionSyntheticEngine *asSynthetic(void *object) { return static_cast<vsessionSyntheticEngine *>(object); }

const vname *protocolAttribute() { return vsessionGetAttributeName(vsessionATTRIBUTE_PROTOCOL_CLASS); }
const vname *transportAttribute() { return vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT_CLASS); }

// Raises Arg instead of returning null, so callers use the result unchecked. An engine lacks a
// protocol after syntheticInit until a component is set or syntheticOpen chooses one.
vsessionComponent *requireProtocol(vsessionSyntheticEngine *engine) {
  if (!engine->protocol) _vexGenerate(&vexArgClass, vexSetMessage, "Engine has no protocol", vexEND);
  return engine->protocol;
}

// Accepts null. The back pointer is cleared first, so the component's own destroy slot finds no
// engine to call back into while that engine is being taken apart or is changing components. The
// engine's field is left to the caller.
void destroyComponent(vsessionComponent *component) {
  if (!component) return;
  component->engine = nullptr;
  vinstanceDestroy(&component->instance);
}

// The fields must be null before the first vsessionSyntheticEngineSetComponent, which destroys
// whatever component the field already holds.
void syntheticInit(vinstance *object) {
  vclassGetSlot(vsessionEngineRootGetClass(), vinstanceSLOT_INIT)(object);
  asSynthetic(object)->protocol = nullptr;
  asSynthetic(object)->transport = nullptr;
}

void syntheticDestroy(vinstance *object) {
  vsessionSyntheticEngine *engine = asSynthetic(object);
  if (vsession *session = engine->engine.session) {
    // The nested destroy comes back here with no session attached and does the whole teardown, so
    // the engine must not be touched after this call.
    vsessionSetEngine(session, nullptr);  // detaches and destroys it again
    return;
  }
  // The fields are emptied before either component is destroyed, so a call that reaches the engine
  // meanwhile finds no component rather than one half destroyed. The root's destroy comes last,
  // since it ends the instance itself.
  vsessionComponent *transport = engine->transport, *protocol = engine->protocol;
  engine->transport = engine->protocol = nullptr;
  destroyComponent(transport);
  destroyComponent(protocol);
  vclassGetSlot(vsessionEngineRootGetClass(), vinstanceSLOT_DESTROY)(object);
}

// Copies the choice of components, not their state: the destination gets new instances of the same
// classes. A source with no protocol or transport gives a destination without one.
void syntheticCopy(vsessionEngine *source, vsessionEngine *destination) {
  vclassGetSlot(vsessionEngineRootGetClass(), vsessionEngineSLOT_COPY)(source, destination);
  vsessionSyntheticEngine *from = asSynthetic(source), *to = asSynthetic(destination);
  // The destination is fresh memory and the root's copy sets only its own fields, so these must be
  // nulled before the setter looks at them. That copy also leaves the session null, so the setter
  // writes no session attributes here.
  to->protocol = to->transport = nullptr;
  vsessionSyntheticEngineSetComponent(to, protocolAttribute(), from->protocol ? from->protocol->instance.isa : nullptr);
  vsessionSyntheticEngineSetComponent(to, transportAttribute(),
                                      from->transport ? from->transport->instance.isa : nullptr);
}

// Replaces the root's plain scrap with one the protocol makes, so that the value goes straight
// into the protocol's own form. syntheticMakeArguments does the same for a list.
vinstance *syntheticMakeResult(vsessionEngine *engine, vdatatag *datatag) {
  vsessionComponent *protocol = requireProtocol(asSynthetic(engine));
  return vclassGetSlot(protocol->instance.isa, vsessionProtocolSLOT_MAKE_VALUE)(protocol, datatag);
}

vinstance *syntheticMakeArguments(vsessionEngine *engine, const vdatataglist *list) {
  vsessionComponent *protocol = requireProtocol(asSynthetic(engine));
  return vclassGetSlot(protocol->instance.isa, vsessionProtocolSLOT_MAKE_LIST)(protocol, list);
}

// The argument is a vtime limit passed as an untyped pointer. Without a transport the answer is 0,
// the same as a wait that brought nothing.
vword syntheticWait(vsessionEngine *engine, void *argument) {
  vsessionComponent *transport = asSynthetic(engine)->transport;
  if (!transport) return 0;
  return vclassGetSlot(transport->instance.isa, vsessionTransportSLOT_WAIT)(transport,
                                                                            static_cast<const vtime *>(argument));
}

// The component the session's attribute names: installed when it differs
// from the one held; the attribute set to the held one's class otherwise.
void chooseComponent(vsessionSyntheticEngine *engine, vsession *session, const vname *attribute,
                     vsessionComponent *held, vclass *fallback, vclass *base) {
  // Three cases. A name in the attribute wins, and a held component of that very class is kept
  // with its state. No name and nothing held installs the fallback. No name but a held component
  // writes its class name to the session, so the attribute tells what is in use. Names are
  // compared by address, not by text.
  const vname *name = vsessionGetAttributeTag(session, attribute);
  if (name) {
    if (!held || vclassGetName(held->instance.isa) != name)
      vsessionSyntheticEngineSetComponent(engine, attribute, _vserviceFindClass(name, nullptr, base));
  } else if (!held) {
    vsessionSyntheticEngineSetComponent(engine, attribute, fallback);
  } else {
    vsessionSetAttribute(session, attribute, vdatatagGetPrimitive(vdatatagTAG), vclassGetName(held->instance.isa));
  }
}

// Waits on the transport while the session has the state flag, at most
// kWait at a time, until a wait brings nothing.
void waitWhile(vsession *session, uint32_t flag) {
  vtime limit = kWait;
  // The loop can end with the flag still set, so a caller must not take its return as proof that
  // the session has opened or closed.
  while (session->flags & flag)
    if (!vsessionEngineControl(session, &limit)) break;
}

// Settles both components, then opens only the transport; the protocol is not called from here.
// Arg is raised when no session is attached, because the choice of components reads the session's
// attributes.
void syntheticOpen(vsessionEngine *base) {
  vsessionSyntheticEngine *engine = asSynthetic(base);
  vsession *session = base->session;
  if (!session) _vexGenerate(&vexArgClass, vexSetMessage, "Engine has no session", vexEND);
  chooseComponent(engine, session, protocolAttribute(), engine->protocol, vsessionDefaultProtocolGetClass(),
                  vsessionRootProtocolGetClass());
  chooseComponent(engine, session, transportAttribute(), engine->transport, vsessionChannelTransportGetClass(),
                  vsessionRootTransportGetClass());
  // Read only now, since chooseComponent may have replaced the transport.
  vsessionComponent *transport = engine->transport;
  vclassGetSlot(transport->instance.isa, vsessionComponentSLOT_OPEN)(transport);
  // A session with a callback returns at once and so does an accepted one; others wait here for
  // the opening to finish.
  if (!session->notify && !(session->flags & _vsessionFLAG_ACCEPTED)) waitWhile(session, vsessionFLAG_OPENING);
}

// Closing starts at the protocol, not the transport: with the default protocol a close request
// goes to the peer first, and the transport closes on the answer.
void syntheticClose(vsessionEngine *base) {
  vsessionSyntheticEngine *engine = asSynthetic(base);
  vsession *session = base->session;
  vsessionComponent *protocol = requireProtocol(engine);
  // Entered after the protocol check, so a raise there leaves nothing to undo. The guard holds
  // null when there is no session or it could not be entered; otherwise the session stays busy
  // through the wait below and is released on every way out, a raise included.
  vguard<vsession, vsessionLeaveBusy> busy(session && vsessionEnterBusy(session) ? session : nullptr);
  vclassGetSlot(protocol->instance.isa, vsessionComponentSLOT_CLOSE)(protocol);
  if (session && !session->notify) waitWhile(session, vsessionFLAG_CLOSING);
}

void syntheticSend(vsessionEngine *engine, vsessionStatement *statement) {
  vsessionComponent *protocol = requireProtocol(asSynthetic(engine));
  vclassGetSlot(protocol->instance.isa, vsessionProtocolSLOT_INVOKE)(protocol, statement);
}

void syntheticNothing(vsessionEngine *) {}

void defaultInit(vinstance *object) {
  syntheticInit(object);
  vsessionSyntheticEngine *engine = asSynthetic(object);
  try {
    vsessionSyntheticEngineSetComponent(engine, protocolAttribute(), vsessionDefaultProtocolGetClass());
    vsessionSyntheticEngineSetComponent(engine, transportAttribute(), vsessionChannelTransportGetClass());
  } catch (...) {
    // If the transport cannot be made, the protocol already installed would be left behind, so it
    // is destroyed before the exception goes on. If the protocol itself failed, the field is still
    // null and this does nothing.
    destroyComponent(engine->protocol);
    throw;
  }
}

}  // namespace

// IS_OPEN is not replaced, so it still reads the root's open flag. The open and close functions
// here replace the root's, which change that flag and tell the session, and do neither themselves.
vclass *vsessionSyntheticEngineGetClass(void) {
  return vclassBuildOnce(&syntheticClass, vsessionEngineRootGetClass, vsessionEngineRECORD_SIZE,
                         sizeof(vsessionSyntheticEngine), "vsessionSyntheticEngine",
                         vclassSlot(vinstanceSLOT_INIT, syntheticInit),
                         vclassSlot(vinstanceSLOT_DESTROY, syntheticDestroy),
                         vclassSlot(vsessionEngineSLOT_COPY, syntheticCopy),
                         vclassSlot(vsessionEngineSLOT_MAKE_RESULT, syntheticMakeResult),
                         vclassSlot(vsessionEngineSLOT_MAKE_ARGUMENTS, syntheticMakeArguments),
                         vclassSlot(vsessionEngineSLOT_WAIT, syntheticWait),
                         vclassSlot(vsessionEngineSLOT_OPEN, syntheticOpen),
                         vclassSlot(vsessionEngineSLOT_CLOSE, syntheticClose),
                         vclassSlot(vsessionEngineSLOT_SEND, syntheticSend),
                         vclassSlot(vsessionEngineSLOT_RESERVED, syntheticNothing));
}

vclass *vsessionDefaultEngineGetClass(void) {
  // Its protocol and transport classes first.
  auto superclass = [] {
    vsessionDefaultProtocolGetClass();
    vsessionChannelTransportGetClass();
    return vsessionSyntheticEngineGetClass();
  };
  return vclassBuildOnce(&defaultClass, superclass, vsessionEngineRECORD_SIZE, 0, "vsessionDefaultEngine",
                         vclassSlot(vinstanceSLOT_INIT, defaultInit));
}

void vsessionSyntheticEngineSetComponent(vsessionSyntheticEngine *engine, const vname *attribute, vclass *cls) {
  // Any attribute other than the protocol's selects the transport, so callers must pass one of the
  // two.
  vsessionComponent **field = attribute == protocolAttribute() ? &engine->protocol : &engine->transport;
  if (cls) {
    // The new component is made before the old one is destroyed: if creation raises, the engine
    // keeps the component it had.
    auto *made = reinterpret_cast<vsessionComponent *>(vinstanceCreate(cls));
    made->engine = &engine->engine;
    destroyComponent(*field);
    *field = made;
  } else {
    *field = nullptr;
  }
  // Keeps the attached session's attribute in step with the engine. An engine not yet attached
  // skips this, and chooseComponent brings the two together on open.
  if (vsession *session = engine->engine.session)
    vsessionSetAttribute(session, attribute, vdatatagGetPrimitive(vdatatagTAG), cls ? vclassGetName(cls) : nullptr);
}

// ---- the defaults registered with service ------------------------------------------------------

// The default engine and the channel begetter are what sessions and
// services get when they name none: registered with service before the
// program runs. The library's link interface names this symbol
// (session/CMakeLists.txt), so that every program linking the library keeps
// this file, and with it the registration.
namespace {

// Hands over the functions that get the classes, not the classes, so none has to be built while
// static initialisation runs. The local struct may go out of scope because the registration copies
// it.
int registerDefaults() {
  const vserviceDefaults defaults = {vsessionDefaultEngineGetClass, vserviceBegetterChannelGetClass};
  vserviceRegisterDefaults(&defaults);
  return 1;
}

}  // namespace

extern "C" {
// A const at namespace scope has internal linkage in C++, even inside an extern "C" block. This
// declaration gives the symbol external linkage, which the linker needs to find it by name.
extern const int _vsessionProtocolDefaultsRegistered;
const int _vsessionProtocolDefaultsRegistered = registerDefaults();
}
