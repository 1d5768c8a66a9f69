// Sessions: states and notifications, the busy bracket, deferred destroy,
// free-when-closed, attributes, pending statements and contexts.
#include "session/service/vsession.h"

#include <utility>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"
#include "session/service/vcontext.h"
#include "session/service/vengine.h"
#include "session/service/vservice.h"
#include "session/service/vservice_int.h"
#include "session/service/vstatement.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap.h"

namespace {

// Filled by vsessionGetClass on the first request for the class and handed out from here
// afterwards.
vclass *sessionClass = nullptr;
const vname *attributeNames[vsessionATTRIBUTE_COUNT] = {};

// The state bits are cleared as a group before a new state is set, so an old state or a leftover
// closing bit cannot stay beside closed.
constexpr uint32_t kStateFlags =
    vsessionFLAG_CLOSED | vsessionFLAG_OPENING | vsessionFLAG_OPEN | vsessionFLAG_CLOSING;

vsession *asSession(void *object) { return static_cast<vsession *>(object); }

// Suits request ids: idKey makes the number itself the pointer value, so it can serve as its own
// hash.
vuword identityHash(const void *key) { return reinterpret_cast<vuword>(key); }

// The result only carries the number and must not be dereferenced; completePendingAsLost casts it
// back to get the id. Id 0 would become a null key, which vsessionFindPending treats as no
// statement.
const void *idKey(uint32_t id) { return reinterpret_cast<const void *>(static_cast<uintptr_t>(id)); }

using BusyGuard = vguard<vsession, vsessionLeaveBusy>;
// A bracket that the guard ends, or none when the session is busy already.
vsession *bracket(vsession *session) { return vsessionEnterBusy(session) ? session : nullptr; }

// Needs an engine to be set: it reads the engine's class without a test, so sessionOpen attaches
// one first.
void callEngine(vsession *session, vclassSlotId<17, vsessionEngineOperationFunc> slot) {
  vsessionEngine *engine = session->priv->engine;
  vclassGetSlot(engine->instance.isa, slot)(engine);
}

// ---- private parts ------------------------------------------------------------------------

vsessionPrivate *makePrivate(const vattrlist *copyFrom) {
  // Zeroed memory leaves engine, contexts and pending null, which other functions test for to
  // learn that there is none yet.
  auto *made = static_cast<vsessionPrivate *>(vmemAllocZeroed(sizeof(vsessionPrivate)));
  try {
    if (copyFrom)
      vattrlistCopyEntries(copyFrom, &made->attributes);
    else
      vattrlistCreate(&made->attributes);
  } catch (...) {
    vmemFree(made);
    throw;
  }
  return made;
}

// Takes every registered context's session away (they are no longer
// served here) and frees the dictionary.
void detachContexts(vsession *session) {
  vdict *contexts = session->priv->contexts;
  if (!contexts) return;
  // The keys are gathered before any context is changed, so no iterator is open on the dictionary
  // while vservicePrimitiveContextSetSession runs.
  std::vector<vservicePrimitiveContext *> taken;
  vdictIterator walk;
  vdictInitIterator(&walk, contexts);
  while (vdictNext(&walk))
    taken.push_back(static_cast<vservicePrimitiveContext *>(const_cast<void *>(vdictIteratorKey(&walk))));
  for (vservicePrimitiveContext *context : taken) vservicePrimitiveContextSetSession(context, nullptr);
  // The link is cut before the dictionary is destroyed, so a later vsessionRemoveContext finds
  // none and does nothing.
  session->priv->contexts = nullptr;
  vdictDestroy(contexts);
}

// Completes every pending statement with status 2. A statement's callback
// may destroy or complete others: each one is completed only while it is
// still registered under its id.
void completePendingAsLost(vsession *session) {
  // Callers must keep the session alive across the callbacks: sessionClosed does it with the busy
  // bracket, sessionDestroy with destroy-pending already set.
  vdict *pending = session->priv->pending;
  if (!pending || vdictCount(pending) == 0) return;
  std::vector<std::pair<uint32_t, vsessionStatement *>> snapshot;
  vdictIterator walk;
  vdictInitIterator(&walk, pending);
  while (vdictNext(&walk))
    snapshot.emplace_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vdictIteratorKey(&walk))),
                          static_cast<vsessionStatement *>(const_cast<void *>(vdictIteratorValue(&walk))));
  for (auto &[id, statement] : snapshot) {
    // Comparing the pointer as well as the id skips an entry that was removed and also one whose
    // id now belongs to another statement. The snapshot pointer is not dereferenced before this
    // test passes.
    if (vsessionFindPending(session, id) != statement) continue;
    // Set anew for each statement because the completion gets a pointer to it and could change it.
    vsessionStatementStatus status = vsessionSTATUS_LOST;
    vsessionStatementComplete(statement, &status);
  }
}

// ---- slots ----------------------------------------------------------------------------------------

void sessionInit(vinstance *object) {
  // The inherited init runs first; the session's own fields are then set on top of it.
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  vsession *session = asSession(object);
  session->priv = makePrivate(nullptr);
  session->notify = nullptr;
  session->service = nullptr;
  session->clientData = 0;
  // Closed is the only state sessionOpen accepts, so a new session has to start with it.
  session->flags = vsessionFLAG_CLOSED;
}

// The destination is raw instance memory. Only the inherited init is run, not sessionInit, since
// that would create an empty attribute list where the copied one belongs.
void sessionCopy(vsession *source, vsession *destination) {
  destination->instance.isa = source->instance.isa;
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(&destination->instance);
  // The copy includes "EngineClass", which vsessionSetEngine records, so a clone without an engine
  // still opens with an engine of the class the source had.
  destination->priv = makePrivate(&source->priv->attributes);
  destination->service = nullptr;
  destination->clientData = source->clientData;
  destination->notify = source->notify;
  // State and bracket bits belong to the source alone. A source that is open, busy and
  // free-when-closed (0x184) gives a copy with 0x81.
  destination->flags = vsessionFLAG_CLOSED | (source->flags & vsessionFLAG_FREE_WHEN_CLOSED);
}

void sessionNoOp(vsession *) {}

// The engine the session names ("EngineClass"), or the default engine.
vsessionEngine *makeEngine(vsession *session) {
  // Null when the attribute is not set, which makes _vserviceFindClass choose the default engine
  // class.
  const vname *named = vsessionGetAttributeTag(session, vsessionGetAttributeName(vsessionATTRIBUTE_ENGINE_CLASS));
  vclass *cls = _vserviceFindClass(named, vserviceGetDefaultEngineClass(), vsessionEngineRootGetClass());
  return reinterpret_cast<vsessionEngine *>(vinstanceCreate(cls));
}

// Attaches an engine if there is none and starts its open. The opened state is not set here but by
// sessionOpened. A failure puts the session back to closed and is either reported through the
// callback or raised to the caller, not both.
void sessionOpen(vsession *session) {
  if (!(session->flags & vsessionFLAG_CLOSED)) return;
  // Holds the session across the engine's open and the notification: a destroy asked for in
  // between is only marked and carried out when this function ends.
  BusyGuard busy(bracket(session));
  // Remembered so that a failure removes only an engine made by this call; one the owner attached
  // beforehand stays.
  bool hadEngine = session->priv->engine != nullptr;
  bool failed = false;
  vexWITH_HANDLING {
    session->flags = (session->flags & ~(kStateFlags | vsessionFLAG_NO_ANSWER)) | vsessionFLAG_OPENING;
    if (!session->priv->engine) vsessionSetEngine(session, makeEngine(session));
    callEngine(session, vsessionEngineSLOT_OPEN);
  } vexON_EXCEPTION {
    if (!hadEngine && session->priv->engine) vsessionSetEngine(session, nullptr);
    session->flags = (session->flags & ~kStateFlags) | vsessionFLAG_CLOSED;
    if (vexFindException(&vcommNoAnswerClass)) session->flags |= vsessionFLAG_NO_ANSWER;
    // Without a callback the caller sees the chain, the root class on top.
    if (!session->notify) _vexGenerate(&vexRootClass, vexEND);
    failed = true;
    vexDISCARD();
  } vexEND_HANDLING;
  // Reported outside the handling block, so an exception from the callback is not taken for
  // another failed open. A free-when-closed session is only marked for destruction in there,
  // because busy is still set.
  if (failed) {
    int event = vsessionEVENT_OPEN_FAILED;
    vsessionNotify(session, &event);
  }
}

void sessionClose(vsession *session) {
  if (session->flags & (vsessionFLAG_CLOSED | vsessionFLAG_CLOSING)) return;
  // Set before the engine is called, so a close requested again from inside returns at the test
  // above.
  session->flags |= vsessionFLAG_CLOSING;
  // With no engine to report the end of the connection, the session runs its own closed slot,
  // through its class so that an override is honoured.
  if (!session->priv->engine) {
    vclassGetSlot(session->instance.isa, vsessionSLOT_CLOSED)(session);
    return;
  }
  vsessionEngine *engine = session->priv->engine;
  // Nothing may touch the session after this call: the engine may report closed from within it,
  // and that can destroy the session.
  vclassGetSlot(engine->instance.isa, vsessionEngineSLOT_CLOSE)(engine);
}

void sessionOpened(vsession *session) {
  // A report that comes late (the session closed meanwhile) changes nothing.
  if (!(session->flags & vsessionFLAG_OPENING)) return;
  // A closing bit is kept: opening with closing (0xA) becomes open with closing (0xC).
  session->flags = (session->flags & ~vsessionFLAG_OPENING) | vsessionFLAG_OPEN;
  int event = vsessionEVENT_OPENED;
  vsessionNotify(session, &event);
}

// The order matters: state first, then contexts, pending statements and last the owner's callback,
// which therefore finds a closed session whose earlier requests are settled.
void sessionClosed(vsession *session) {
  if (session->flags & vsessionFLAG_CLOSED) return;
  // Chosen before the flags are rewritten, as the opening bit is what tells the events apart: 0xA
  // gives event 1, 0xC gives event 2.
  int event = (session->flags & vsessionFLAG_OPENING) ? vsessionEVENT_OPEN_FAILED : vsessionEVENT_CLOSED;
  session->flags = (session->flags & ~kStateFlags) | vsessionFLAG_CLOSED;
  // A statement's callback may ask for the session's destruction while the steps below still need
  // it; the bracket puts that off until the notification is done.
  BusyGuard busy(bracket(session));
  detachContexts(session);
  completePendingAsLost(session);
  vsessionNotify(session, &event);
}

void sessionSend(vsession *session, vsessionStatement *statement) {
  vsessionEngine *engine = session->priv->engine;
  // A send without an engine does not raise. The statement completes at once with the not-sent
  // status, so its owner learns of it the same way as of other outcomes.
  if (!engine) {
    vsessionStatementStatus status = vsessionSTATUS_NOT_SENT;
    vsessionStatementComplete(statement, &status);
    return;
  }
  vclassGetSlot(engine->instance.isa, vsessionEngineSLOT_SEND)(engine, statement);
}

vword sessionEngineControl(vsession *session, void *argument) {
  vsessionEngine *engine = session->priv->engine;
  // There is no statement here to carry a status, so the missing engine is raised as an exception.
  if (!engine) _vexGenerate(&vexArgClass, vexSetMessage, "Session has no engine", vexEND);
  return vclassGetSlot(engine->instance.isa, vsessionEngineSLOT_WAIT)(engine, argument);
}

void sessionDestroy(vinstance *object) {
  vsession *session = asSession(object);
  // Covers a repeated request, both while a busy session waits for its bracket to end and while
  // the teardown below is running.
  if (session->flags & vsessionFLAG_DESTROY_PENDING) return;
  if (session->flags & vsessionFLAG_BUSY) {
    session->flags |= vsessionFLAG_DESTROY_PENDING;
    return;
  }
  // Tested after busy, so destroying a busy free-when-closed session marks it instead of raising;
  // vsessionLeaveBusy drops the flag before it destroys.
  if (session->flags & vsessionFLAG_FREE_WHEN_CLOSED)
    _vexGenerate(&vexArgClass, vexSetProcedureName, "vsessionDestroy", vexEND);
  session->flags |= vsessionFLAG_DESTROY_PENDING;
  vsessionSetService(session, nullptr);
  // Must come while priv still exists, since detaching the engine also removes the "EngineClass"
  // attribute.
  vsessionSetEngine(session, nullptr);
  // A session destroyed while statements still wait for their replies
  // (its owner destroyed it without closing it) loses them: they complete
  // as lost, so none keeps a pointer to this session.
  detachContexts(session);
  completePendingAsLost(session);
  // Once priv is null, vsessionFindPending and vsessionRemoveContext answer as if nothing were
  // registered, instead of reading freed memory.
  vsessionPrivate *priv = std::exchange(session->priv, nullptr);
  vattrlistDestroyEntries(&priv->attributes);
  if (priv->pending) vdictDestroy(priv->pending);
  vmemFree(priv);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

// ---- references -------------------------------------------------------------------------------------

// One entry of a decoded reference onto the session's attributes; the
// attributes take strings and scraps over.
void takeReferenceEntry(vattrlist *attributes, const vname *name, vdatatag *datatag, vdict *values) {
  // The old value goes first, because the calls below store a new one under the same name.
  vattrlistFreeValue(attributes, name);
  int kind = vdatatagGetKind(datatag);
  if (kind == vdatatagSINGLE_FLOAT || kind == vdatatagDOUBLE_FLOAT) {
    vattrlistSetReal(attributes, name, vdatatagGetPrimitive(vdatatagSINGLE_FLOAT), vdictGetFloat(values, name));
  } else if (vdatatagIntegerWidth(kind)) {
    vattrlistSetInteger(attributes, name, datatag, vdictGetInteger(values, name));
  } else {
    // The attribute list becomes the owner of the word. The entry is then set to null so that
    // freeReferenceValues skips it and the value is not freed twice.
    vattrlistSetPointer(attributes, name, datatag, vdictGet(values, name));
    vdictSet(values, name, nullptr);  // taken
  }
}

// Frees what a decoded reference still owns.
void freeReferenceValues(vdatatag *datatags, vdict *values) {
  vdictIterator walk;
  vdictInitIterator(&walk, values);
  while (vdictNext(&walk)) {
    vdatatag *datatag = vdatatagDictLookup(datatags, static_cast<const vname *>(vdictIteratorKey(&walk)));
    auto *word = const_cast<void *>(vdictIteratorValue(&walk));
    // A null word is a value already taken or not present; without a datatag there is no telling
    // what the word holds.
    if (!datatag || !word) continue;
    if (vdatatagGetKind(datatag) == vdatatagSTRING) vstrDestroy(static_cast<vstr *>(word));
    if (vdatatagGetKind(datatag) == vdatatagSCRAP) vinstanceDestroy(static_cast<vinstance *>(word));
  }
}

}  // namespace

// ---- the class ----------------------------------------------------------------------------------------

vclass *vsessionGetClass(void) {
  return vclassBuildOnce(&sessionClass, vinstanceGetClass, vsessionRECORD_SIZE, sizeof(vsession), "vsession",
                         vclassSlot(vinstanceSLOT_INIT, sessionInit),
                         vclassSlot(vinstanceSLOT_DESTROY, sessionDestroy),
                         vclassSlot(vsessionSLOT_COPY, sessionCopy),
                         vclassSlot(vsessionSLOT_RESERVED, sessionNoOp),
                         vclassSlot(vsessionSLOT_OPEN, sessionOpen),
                         vclassSlot(vsessionSLOT_CLOSE, sessionClose),
                         vclassSlot(vsessionSLOT_OPENED, sessionOpened),
                         vclassSlot(vsessionSLOT_CLOSED, sessionClosed),
                         vclassSlot(vsessionSLOT_SEND, sessionSend),
                         vclassSlot(vsessionSLOT_ENGINE_CONTROL, sessionEngineControl),
                         [](vclass *) { vsessionStatementGetClass(); });
}

void vsessionDestroy(vsession *session) { vinstanceDestroy(&session->instance); }

vsession *vsessionClone(vsession *session) {
  vclass *cls = session->instance.isa;
  // Memory and copy function both come from the instance's own class, so a subclass gets its full
  // size and its own slot 13.
  void *memory = vclassAllocInstanceMemory(cls);
  try {
    vclassGetSlot(cls, vsessionSLOT_COPY)(session, asSession(memory));
  } catch (...) {
    // The copy did not finish, so the memory is given back without running the destroy slot on a
    // half-built session.
    vclassFreeInstanceMemory(cls, memory);
    throw;
  }
  return asSession(memory);
}

// ---- attributes ---------------------------------------------------------------------------------------------

void vsessionSetAttributeV(vsession *session, const vname *name, vdatatag *datatag, varglist *values) {
  vattrlistSetFromArgs(&session->priv->attributes, name, datatag, values);
  // Rejects arguments left over after the value; a removal has no value, so it is not checked.
  if (datatag) vargExpectEnd(values, datatag);
}

vscribe *vsessionGetAttributeText(vsession *session, const vname *name) {
  return vattrlistGetText(&session->priv->attributes, name);
}

const vname *vsessionGetAttributeTag(vsession *session, const vname *name) {
  return vattrlistGetTag(&session->priv->attributes, name);
}

const vname *vsessionGetAttributeName(int index) {
  if (index < 0 || index >= vsessionATTRIBUTE_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Attribute index out of range", vexEND);
  // Entry 0 doubles as the mark that the table is complete. The loop fills from index 7 down to 0,
  // so if interning raises midway the next call starts again.
  if (!attributeNames[0]) {
    // The order must match the vsessionATTRIBUTE_ indexes, for example index 2 for "Port".
    static const char *const texts[vsessionATTRIBUTE_COUNT] = {
        "Location", "Platform", "Port", "Transport", "BegetterClass", "EngineClass", "ProtocolClass", "TransportClass"};
    for (int i = vsessionATTRIBUTE_COUNT - 1; i >= 0; --i) attributeNames[i] = vnameInternLiteral(texts[i]);
  }
  return attributeNames[index];
}

// ---- links ----------------------------------------------------------------------------------------------------

void vsessionSetEngine(vsession *session, vsessionEngine *engine) {
  vsessionEngine *old = session->priv->engine;
  // Setting the engine already held must stop here, or the code below would destroy the engine it
  // has just attached.
  if (engine == old) return;
  // Fetched before any link changes, so a failure while interning the names leaves the old engine
  // in place.
  const vname *attribute = vsessionGetAttributeName(vsessionATTRIBUTE_ENGINE_CLASS);
  if (engine) engine->session = session;
  session->priv->engine = engine;
  if (engine)
    vsessionSetAttribute(session, attribute, vdatatagGetPrimitive(vdatatagTAG), vclassGetName(engine->instance.isa));
  else
    vsessionSetAttribute(session, attribute, nullptr);
  // The old engine is destroyed last, when the session already points to the new one, and with its
  // own session link cleared so that its destroy finds no session to report to.
  if (old) {
    old->session = nullptr;
    vinstanceDestroy(&old->instance);
  }
}

// Decodes the dictionary into a temporary vdict through a bound scrap, then moves the entries one
// by one into the attributes. Attributes the reference does not name keep their values.
void vsessionSetReference(vsession *session, vinstance *reference) {
  // The guard makes the call consume the scrap also when an exception leaves the function.
  vinstanceGuard given(reference);
  _vserviceDatatagGuard datatags(vdatatagFromScrap(reference));
  if (!datatags || vdatatagGetKind(datatags.get()) != vdatatagDICTIONARY)
    _vexGenerate(&vexArgClass, vexSetMessage, "A service reference is a dictionary", vexEND);
  // Zero until the bound scrap sets it up: there is nothing to free before.
  vdict values{};
  // Used on success and on failure. A null keys field means the dictionary was never set up, and
  // then there is nothing to free.
  auto release = [&] {
    if (!values.keys) return;
    freeReferenceValues(datatags.get(), &values);
    vdictDestroy(&values);
  };
  try {
    {
      vinstanceGuard bound(vdatatagCreateBoundScrap(datatags.get(), &values));
      _vserviceDecode(reference, bound.get());
    }
    // The reference is no longer needed once its values are decoded; the datatags are held
    // separately and stay valid for the walk.
    given.reset();
    vattrlist *attributes = &session->priv->attributes;
    vdictIterator walk;
    vdictInitIterator(&walk, &values);
    while (vdictNext(&walk)) {
      const auto *name = static_cast<const vname *>(vdictIteratorKey(&walk));
      vdatatag *datatag = vdatatagDictLookup(datatags.get(), name);
      // Only datatags that outlive the reference's own: the predefined ones
      // every attribute of a reference has.
      if (!datatag || !datatag->group) continue;
      takeReferenceEntry(attributes, name, datatag, &values);
    }
  } catch (...) {
    release();
    throw;
  }
  // Frees the strings and scraps of entries the walk skipped; the taken ones are null by now.
  release();
}

void vsessionSetService(vsession *session, vservice *service) {
  vservice *old = session->service;
  if (service == old) return;
  // Room is made before the old binding is touched, so an allocation that raises leaves the
  // session bound as it was. The array grows 0, 4, 8, 16.
  if (service) {
    vservicePrivate *priv = service->priv;
    if (priv->sessionCount == priv->sessionRoom) {
      uint32_t room = priv->sessionRoom ? priv->sessionRoom * 2 : 4;
      priv->sessions = static_cast<vsession **>(vmemRealloc(priv->sessions, room * sizeof(vsession *)));
      priv->sessionRoom = room;
    }
  }
  if (old) {
    vservicePrivate *priv = old->priv;
    for (uint32_t i = priv->sessionCount; i-- > 0;) {
      if (priv->sessions[i] != session) continue;
      // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves C,
      // B.
      priv->sessions[i] = priv->sessions[--priv->sessionCount];
      break;
    }
  }
  if (service) service->priv->sessions[service->priv->sessionCount++] = session;
  session->service = service;
}

void vsessionNotify(vsession *session, int *event) {
  // Keeps the session readable after the callback, even if the callback destroyed it. When an
  // outer bracket exists, this one does nothing and the outer one ends it.
  BusyGuard busy(bracket(session));
  if (session->notify) session->notify(session, event);
  if ((session->flags & vsessionFLAG_CLOSED) && (session->flags & vsessionFLAG_FREE_WHEN_CLOSED)) {
    // Cleared first so that the session goes through this only once. Busy is set at this point, so
    // the destroy below only marks, and the real one follows when the bracket ends.
    session->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
    vsessionDestroy(session);
  }
}

// ---- pending statements and contexts ------------------------------------------------------------------------------

void vsessionAddPending(vsession *session, uint32_t id, vsessionStatement *statement) {
  vsessionPrivate *priv = session->priv;
  if (!priv->pending) priv->pending = vdictCreate(identityHash);
  // Only the low 24 bits are the id: 0x05000007 is registered as 7. The higher bits would
  // otherwise spill into the statement's state bits below.
  id &= vsessionStatementID_MASK;
  vdictSet(priv->pending, idKey(id), statement);
  // Id and state share one word with other flags, so both fields are emptied before the new values
  // are put in and the rest is kept.
  statement->flags = (statement->flags & ~(vsessionStatementID_MASK | vsessionStatementSTATE_MASK)) |
                     (vsessionStatementPENDING << vsessionStatementSTATE_SHIFT) | id;
}

void vsessionRemovePending(vsession *session, vsessionStatement *statement) {
  // Read before the next line clears it, as it is the key needed for the removal.
  uint32_t id = vsessionStatementGetId(statement);
  statement->flags &= ~vsessionStatementID_MASK;
  // The pointer comparison keeps a statement from removing another one that has since been
  // registered under the same id.
  if (id && vsessionFindPending(session, id) == statement) vdictRemove(session->priv->pending, idKey(id));
}

vsessionStatement *vsessionFindPending(vsession *session, uint32_t id) {
  vdict *pending = session->priv ? session->priv->pending : nullptr;
  if (!pending || id == 0) return nullptr;
  return static_cast<vsessionStatement *>(const_cast<void *>(vdictGet(pending, idKey(id))));
}

void vsessionAddContext(vsession *session, vservicePrimitiveContext *context) {
  vsessionPrivate *priv = session->priv;
  if (!priv->contexts) priv->contexts = vdictCreate(vdictHashPointer);
  // The dictionary serves as a set: the context is its own key, so adding it twice leaves one
  // entry.
  vdictSet(priv->contexts, context, context);
}

void vsessionRemoveContext(vsession *session, vservicePrimitiveContext *context) {
  vdict *contexts = session->priv ? session->priv->contexts : nullptr;
  // A context that is not registered, or was already detached by a close, is ignored.
  if (contexts && vdictContains(contexts, context)) vdictRemove(contexts, context);
}

// ---- the busy bracket ----------------------------------------------------------------------------------------------

int vsessionEnterBusy(vsession *session) {
  // Brackets are not counted. An inner caller gets 0 and must not call vsessionLeaveBusy, or it
  // would end the bracket the outer operation still relies on.
  if (session->flags & vsessionFLAG_BUSY) return 0;
  session->flags |= vsessionFLAG_BUSY;
  return 1;
}

// The caller must not use the session after this, since it may be gone.
void vsessionLeaveBusy(vsession *session) {
  if (!(session->flags & vsessionFLAG_DESTROY_PENDING)) {
    session->flags &= ~vsessionFLAG_BUSY;
    return;
  }
  // The destroy was asked for already: a free-when-closed session does not
  // refuse it now.
  session->flags &= ~(vsessionFLAG_BUSY | vsessionFLAG_DESTROY_PENDING | vsessionFLAG_FREE_WHEN_CLOSED);
  // This runs as the cleanup of a guard, possibly while another exception is passing through, so a
  // failure is printed and dropped here.
  vexWITH_HANDLING {
    vsessionDestroy(session);
  } vexON_EXCEPTION {
    vexDumpChain(nullptr);
    vexDISCARD();
  } vexEND_HANDLING;
}
