// Invocation contexts.
#include "session/service/vcontext.h"

#include <utility>

#include "runtime/vex.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"

namespace {

vclass *contextClass = nullptr;

vservicePrimitiveContext *asContext(void *object) { return static_cast<vservicePrimitiveContext *>(object); }

void contextInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  vservicePrimitiveContext *context = asContext(object);
  context->primitive = nullptr;
  context->session = nullptr;
  context->arguments = nullptr;
  context->result = nullptr;
}

// Each field is emptied before its object is let go, so code reached from these calls finds null
// and cannot release it twice. Leaving the session comes first, so the session no longer lists a
// context whose scraps are going.
void contextDestroy(vinstance *object) {
  vservicePrimitiveContext *context = asContext(object);
  if (vsession *session = std::exchange(context->session, nullptr)) vsessionRemoveContext(session, context);
  if (vinstance *scrap = std::exchange(context->arguments, nullptr)) vinstanceDestroy(scrap);
  if (vinstance *scrap = std::exchange(context->result, nullptr)) vinstanceDestroy(scrap);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

// With the base class a reply or an error reply sends nothing, yet answer still destroys the
// context.
void sendNothing(vservicePrimitiveContext *) {}

// Sends through `slot` (13 or 14) and destroys the context.
template <class Slot>
void answer(vservicePrimitiveContext *context, Slot slot, const char *procedure) {
  // Checked before anything is sent. The raise leaves the context whole, so it still has to be
  // destroyed by someone.
  if (!context->session)
    _vexGenerate(&vexArgClass, vexSetMessage, "Invalid session", vexSetProcedureName, procedure, vexEND);
  // The slot is a template parameter because slots 13 and 14 are distinct types. If sending
  // raises, the destroy below is not reached; a reply that fails inside an invoke therefore leaves
  // a context that can still carry the error reply.
  vclassGetSlot(context->instance.isa, slot)(context);
  vinstanceDestroy(&context->instance);
}

}  // namespace

vclass *vservicePrimitiveContextGetClass(void) {
  return vclassBuildOnce(&contextClass, vinstanceGetClass, vservicePrimitiveContextRECORD_SIZE,
                         sizeof(vservicePrimitiveContext), "_vservicePrimitiveContext",
                         vclassSlot(vinstanceSLOT_INIT, contextInit),
                         vclassSlot(vinstanceSLOT_DESTROY, contextDestroy),
                         vclassSlot(vservicePrimitiveContextSLOT_SEND_ERROR, sendNothing),
                         vclassSlot(vservicePrimitiveContextSLOT_SEND_REPLY, sendNothing));
}

void vservicePrimitiveContextSetSession(vservicePrimitiveContext *context, vsession *session) {
  // Without this test, setting the same session again would remove the registration and add it
  // anew.
  if (session == context->session) return;
  if (context->session) vsessionRemoveContext(context->session, context);
  if (session) vsessionAddContext(session, context);
  context->session = session;
}

void vservicePrimitiveContextInvoke(vservicePrimitiveContext *context) {
  // A primitive that is null or has no invoke function raises inside the block, so it ends in an
  // error reply like a failing handler. After a normal return the context must not be touched, as
  // the reply has usually destroyed it.
  bool failed = false;
  vexWITH_HANDLING {
    vservicePrimitiveInvokeFunc invoke = context->primitive ? context->primitive->invoke : nullptr;
    if (!invoke) _vexGenerate(&vexArgClass, vexSetMessage, "No primitive handler", vexEND);
    invoke(context);
  } vexON_EXCEPTION {
    failed = true;
    vexDISCARD();
  } vexEND_HANDLING;
  // Sent after the handling block has ended, so an exception from the error reply itself goes to
  // the caller instead of being caught and discarded above.
  if (failed) vservicePrimitiveContextFail(context);
}

void vservicePrimitiveContextReply(vservicePrimitiveContext *context) {
  answer(context, vservicePrimitiveContextSLOT_SEND_REPLY, "vservicePrimitiveContextReply");
}

void vservicePrimitiveContextFail(vservicePrimitiveContext *context) {
  answer(context, vservicePrimitiveContextSLOT_SEND_ERROR, "vservicePrimitiveContextFail");
}
