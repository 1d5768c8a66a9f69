// Statements: arguments, sending, completion and results.
#include "session/service/vstatement.h"

#include <utility>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "session/service/vengine.h"
#include "session/service/vservice_int.h"
#include "session/service/vsession.h"
#include "session/values/vdatatagscrap.h"

namespace {

// Carries one remote call through its life: session, signature and arguments go in, sending hands
// the statement to the session, and completion records the outcome and runs the callback or keeps
// the result. Request id, state and ownership bits share the flags word, so each change masks its
// own part. Sending needs both session and signature, and the signature has to come before the
// arguments, which are encoded by its datatags. A failed send goes through the same completion as
// a reply, so the owner learns of it in one place.
vclass *statementClass = nullptr;

vsessionStatement *asStatement(void *object) { return static_cast<vsessionStatement *>(object); }

[[noreturn]] void raiseArg(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetProcedureName, procedure, vexEND);
}

// Replaces bits 24 to 27 only; the id below and the ownership bits above survive. State 5 becomes
// 0x05000000.
void setState(vsessionStatement *statement, uint32_t state) {
  statement->flags = (statement->flags & ~vsessionStatementSTATE_MASK) | (state << vsessionStatementSTATE_SHIFT);
}

void destroyScrap(vinstance **scrap) {
  // The field is cleared before the scrap is destroyed, so it never points at a destroyed one; a
  // null field is left alone.
  if (vinstance *gone = std::exchange(*scrap, nullptr)) vinstanceDestroy(gone);
}

void statementInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  vsessionStatement *statement = asStatement(object);
  statement->session = nullptr;
  statement->signature = nullptr;
  statement->arguments = nullptr;
  statement->result = nullptr;
  // Zero means no request id, state NEW and no ownership bits.
  statement->flags = 0;
  statement->callback = nullptr;
  statement->clientData = 0;
}

void statementDestroy(vinstance *object) {
  vsessionStatement *statement = asStatement(object);
  // Held by a completion or a reply in progress: whoever holds it destroys
  // it when it lets go.
  if (statement->flags & vsessionStatementHELD) {
    // Returning before the superclass's slot keeps the statement whole for its holder; the flag
    // makes vsessionStatementComplete destroy it later.
    statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
    return;
  }
  // An id other than 0 means the session may still list this statement, so it is taken off before
  // its memory goes.
  if (statement->session && vsessionStatementGetId(statement)) vsessionRemovePending(statement->session, statement);
  destroyScrap(&statement->result);
  destroyScrap(&statement->arguments);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

// An empty argument scrap for the list: the session's engine's, or a plain
// engine scrap.
vinstance *emptyArguments(vsessionStatement *statement) {
  // The session set at this moment decides the kind of scrap. Without session or engine, the root
  // engine class's slot runs with a null engine.
  vsessionEngine *engine = statement->session ? statement->session->priv->engine : nullptr;
  vclass *cls = engine ? engine->instance.isa : vsessionEngineRootGetClass();
  return vclassGetSlot(cls, vsessionEngineSLOT_MAKE_ARGUMENTS)(engine, &statement->signature->arguments);
}

}  // namespace

vclass *vsessionStatementGetClass(void) {
  return vclassBuildOnce(&statementClass, vinstanceGetClass, vinstanceRECORD_SIZE, sizeof(vsessionStatement),
                         "vsessionStatement",
                         vclassSlot(vinstanceSLOT_INIT, statementInit),
                         vclassSlot(vinstanceSLOT_DESTROY, statementDestroy));
}

vsessionStatement *vsessionStatementCreate(void) { return asStatement(vinstanceCreate(vsessionStatementGetClass())); }

vsessionStatement *vsessionStatementInitInPlace(void *storage) {
  return asStatement(vinstanceInitInPlace(storage, vsessionStatementGetClass()));
}

void vsessionStatementDestroy(vsessionStatement *statement) { vinstanceDestroy(&statement->instance); }

void vsessionStatementSetSession(vsessionStatement *statement, vsession *session) {
  // Pending (2) and lost (3) both have bit 25.
  if (statement->flags & 0x02000000) raiseArg("vsessionStatementSetSession");
  statement->session = session;
}

void vsessionStatementSetSignature(vsessionStatement *statement, vsignature *signature) {
  // Existing arguments were encoded by the old signature's datatags and would not match another
  // one.
  if (statement->arguments) raiseArg("vsessionStatementSetSignature");
  statement->signature = signature;
}

void vsessionStatementSetArgumentsV(vsessionStatement *statement, varglist *values) {
  if (!statement->signature) raiseArg("vsessionStatementSetArguments");
  // The new scrap is built and filled apart from the statement, so if encoding raises, the earlier
  // arguments stay in place.
  vinstanceGuard scrap(emptyArguments(statement));
  {
    vinstanceGuard encoder(vdatatagCreateArgumentEncoder(&statement->signature->arguments, values));
    vargExpectEnd(values, nullptr);
    _vserviceEncode(encoder.get(), scrap.get());
  }
  destroyScrap(&statement->arguments);
  statement->arguments = scrap.release();
}

void vsessionStatementSend(vsessionStatement *statement) {
  if (!statement->session || !statement->signature) raiseArg("vsessionStatementSend");
  vsession *session = statement->session;
  // The guard holds the session itself, since completion below may destroy the statement. It gets
  // null when vsessionEnterBusy answers false, and it lasts until after that completion.
  vguard<vsession, vsessionLeaveBusy> busy(vsessionEnterBusy(session) ? session : nullptr);
  bool failed = false;
  vexWITH_HANDLING {
    vsessionSend(session, statement);
  } vexON_EXCEPTION {
    failed = true;
    vexDISCARD();
  } vexEND_HANDLING;
  // Completion waits until the handler has ended, so the callback runs outside it. With
  // free-after-completion set, the statement can be gone before this function returns.
  if (failed) {
    vsessionStatementStatus status = vsessionSTATUS_NOT_SENT;
    vsessionStatementComplete(statement, &status);
  }
}

void vsessionStatementComplete(vsessionStatement *statement, vsessionStatementStatus *status) {
  if (vsessionStatementGetState(statement) == vsessionStatementLOST) return;
  // The keep bit is masked off first, so 0x8003 counts as 3, an error reply. An unknown status
  // leaves the state unchanged.
  switch (*status & ~vsessionSTATUS_KEEP) {
    case vsessionSTATUS_RESULT:
      setState(statement, vsessionStatementDONE);
      break;
    case vsessionSTATUS_NOT_SENT:
      setState(statement, vsessionStatementFAILED);
      break;
    case vsessionSTATUS_LOST:
      setState(statement, vsessionStatementLOST);
      break;
    case vsessionSTATUS_ERROR:
      setState(statement, vsessionStatementERROR);
      break;
    default:
      break;
  }
  // Held while the callback runs, so that a destroy it asks for waits for
  // the end of the completion.
  bool wasHeld = statement->flags & vsessionStatementHELD;
  statement->flags |= vsessionStatementHELD;
  vexWITH_HANDLING {
    if (statement->callback) {
      statement->callback(statement, status);
    } else if (statement->result && !(statement->flags & vsessionStatementRESULT_KEPT)) {
      // The field is emptied first, so if the conversion raises, it stays null instead of naming
      // the old scrap.
      vinstance *result = std::exchange(statement->result, nullptr);
      statement->result = _vserviceMakeNative(result);
      statement->flags |= vsessionStatementRESULT_KEPT;
    }
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  if (!wasHeld) statement->flags &= ~vsessionStatementHELD;
  // The status is read again because the callback may have set the keep bit through the pointer.
  if (*status & vsessionSTATUS_KEEP) return;
  // If an outer holder remains, the statement is only unregistered here and the free flag stays
  // set for that holder.
  if ((statement->flags & vsessionStatementFREE_AFTER_COMPLETION) && !(statement->flags & vsessionStatementHELD)) {
    vsessionStatementDestroy(statement);
    return;
  }
  if (statement->session)
    vsessionRemovePending(statement->session, statement);
  else
    statement->flags &= ~vsessionStatementID_MASK;
}

void vsessionStatementGetResultsV(vsessionStatement *statement, varglist *locations) {
  // DONE is the highest state, so this one comparison refuses all the others, error replies
  // included.
  if (vsessionStatementGetState(statement) < vsessionStatementDONE || !statement->result)
    raiseArg("vsessionStatementGetResults");
  // The scrap is made over the caller's locations, so decoding into it delivers the value there.
  vinstanceGuard into(vdatatagCreateScrapOf(statement->signature->result, locations));
  vargExpectEnd(locations, statement->signature->result);
  _vserviceDecode(statement->result, into.get());
}

vsessionStatement *vkelCreateShutdownStatement(vsession *session) {
  // The guard destroys the statement if a setter raises; release then hands it to the caller.
  vinstanceGuard made(&vsessionStatementCreate()->instance);
  vsessionStatementSetSession(asStatement(made.get()), session);
  vsessionStatementSetSignature(asStatement(made.get()), vkelGetShutdownSignature());
  return asStatement(made.release());
}
