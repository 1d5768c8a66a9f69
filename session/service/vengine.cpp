// The root engine and the root begetter.
#include "session/service/vengine.h"

#include "runtime/vex.h"
#include "session/values/vsessionscrap.h"

namespace {

vclass *engineRootClass = nullptr;
vclass *begetterRootClass = nullptr;

vsessionEngine *asEngine(void *object) { return static_cast<vsessionEngine *>(object); }
vserviceBegetter *asBegetter(void *object) { return static_cast<vserviceBegetter *>(object); }

// These two name vinstance's class outright rather than the object's own. Going through
// object->isa would find the subclass's init or destroy again and recurse without end.
void instanceInit(vinstance *object) { vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object); }
void instanceDestroy(vinstance *object) { vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object); }

// ---- the root engine ------------------------------------------------------------------------------

void engineInit(vinstance *object) {
  instanceInit(object);
  vsessionEngine *engine = asEngine(object);
  engine->flags = 0;
  engine->session = nullptr;
  engine->owner = 0;
}

void engineDestroy(vinstance *object) {
  vsessionEngine *engine = asEngine(object);
  // Attached: the session detaches the engine and destroys it again.
  if (engine->session) {
    // The nested destroy finds the session null and finishes the work, so returning at once is
    // required: running on would destroy the instance a second time.
    vsessionSetEngine(engine->session, nullptr);
    return;
  }
  instanceDestroy(object);
}

// The destination is fresh memory of the source's class.
void engineCopy(vsessionEngine *source, vsessionEngine *destination) {
  // engineInit does not run for a copy, so every field has to be set here, and a field added to
  // the engine needs a line here too. The copy of an open, attached engine is closed and detached;
  // only the owner carries over.
  destination->instance.isa = source->instance.isa;
  instanceInit(&destination->instance);
  destination->flags = 0;
  destination->session = nullptr;
  destination->owner = source->owner;
}

vinstance *engineMakeResult(vsessionEngine *, vdatatag *datatag) {
  // The guard destroys the scrap if setting it up raises; release then hands it to the caller, who
  // owns it.
  vinstanceGuard scrap(vinstanceCreate(vsessionEngineScrapClass()));
  vdelegatorStack stack = vdelegatorStackOf(scrap.get());
  vclassGetSlot(scrap->isa, vsessionEngineScrapSLOT_SET_SINGLE)(&stack, datatag);
  return scrap.release();
}

// Works like engineMakeResult, but sets the scrap up for a list of values instead of a single one.
vinstance *engineMakeArguments(vsessionEngine *, const vdatataglist *list) {
  vinstanceGuard scrap(vinstanceCreate(vsessionEngineScrapClass()));
  vdelegatorStack stack = vdelegatorStackOf(scrap.get());
  // The cast is there because the slot takes a list that is not const.
  vclassGetSlot(scrap->isa, vsessionEngineScrapSLOT_SET_LIST)(&stack, const_cast<vdatataglist *>(list));
  return scrap.release();
}

// The root engine has nothing to wait on, so it reports at once that nothing came.
vword engineWait(vsessionEngine *, void *) { return 0; }

void engineOpen(vsessionEngine *engine) {
  // The flag is set before the session is told, so code run by the session's opened slot already
  // sees the engine as open. engineClose keeps the same order, and its session sees the engine as
  // closed.
  engine->flags |= vsessionEngineOPEN;
  if (vsession *session = engine->session) vclassGetSlot(session->instance.isa, vsessionSLOT_OPENED)(session);
}

void engineClose(vsessionEngine *engine) {
  engine->flags &= ~vsessionEngineOPEN;
  if (vsession *session = engine->session) vclassGetSlot(session->instance.isa, vsessionSLOT_CLOSED)(session);
}

int engineIsOpen(vsessionEngine *engine) { return (engine->flags & vsessionEngineOPEN) ? 1 : 0; }

void engineSend(vsessionEngine *, vsessionStatement *) {}
void engineNothing(vsessionEngine *) {}

// ---- the root begetter ------------------------------------------------------------------------------

void begetterInit(vinstance *object) {
  instanceInit(object);
  vserviceBegetter *begetter = asBegetter(object);
  vattrlistCreate(&begetter->attributes);
  begetter->flags = 0;
  begetter->service = nullptr;
  begetter->owner = 0;
}

// A begetter that is still started is stopped first, through the object's own class so that a
// subclass's stop runs. At that point its attributes still exist; they go only afterwards.
void begetterDestroy(vinstance *object) {
  vserviceBegetter *begetter = asBegetter(object);
  if (begetter->flags & vserviceBegetterSTARTED)
    vclassGetSlot(object->isa, vserviceBegetterSLOT_STOP)(begetter);
  vattrlistDestroyEntries(&begetter->attributes);
  instanceDestroy(object);
}

// The destination is fresh memory of the source's class.
void begetterCopy(vserviceBegetter *source, vserviceBegetter *destination) {
  // As with engines, init does not run for a copy, so each field is set here. The attributes and
  // the owner carry over, while the copy is stopped and belongs to no service, even when the
  // source is running.
  destination->instance.isa = source->instance.isa;
  instanceInit(&destination->instance);
  vattrlistCopyEntries(&source->attributes, &destination->attributes);
  destination->flags = 0;
  destination->service = nullptr;
  destination->owner = source->owner;
}

// The flag decides whether begetterDestroy calls stop. A subclass that replaces start without
// setting it, directly or through this function, gets no stop when destroyed.
void begetterStart(vserviceBegetter *begetter) { begetter->flags |= vserviceBegetterSTARTED; }
void begetterStop(vserviceBegetter *begetter) { begetter->flags &= ~vserviceBegetterSTARTED; }
int begetterIsStarted(vserviceBegetter *begetter) { return (begetter->flags & vserviceBegetterSTARTED) ? 1 : 0; }
void begetterNothing(vserviceBegetter *) {}

}  // namespace

// The base that other engines build on. Used by itself it opens and closes at once by changing its
// flag and telling the session, and it drops statements given to send.
vclass *vsessionEngineRootGetClass(void) {
  return vclassBuildOnce(&engineRootClass, vinstanceGetClass, vsessionEngineRECORD_SIZE, sizeof(vsessionEngine),
                         "vsessionEngineRoot",
                         vclassSlot(vinstanceSLOT_INIT, engineInit),
                         vclassSlot(vinstanceSLOT_DESTROY, engineDestroy),
                         vclassSlot(vsessionEngineSLOT_COPY, engineCopy),
                         vclassSlot(vsessionEngineSLOT_MAKE_RESULT, engineMakeResult),
                         vclassSlot(vsessionEngineSLOT_MAKE_ARGUMENTS, engineMakeArguments),
                         vclassSlot(vsessionEngineSLOT_WAIT, engineWait),
                         vclassSlot(vsessionEngineSLOT_OPEN, engineOpen),
                         vclassSlot(vsessionEngineSLOT_CLOSE, engineClose),
                         vclassSlot(vsessionEngineSLOT_IS_OPEN, engineIsOpen),
                         vclassSlot(vsessionEngineSLOT_SEND, engineSend),
                         vclassSlot(vsessionEngineSLOT_RESERVED, engineNothing));
}

// The base for begetters: it keeps attributes and the started flag, but start and stop do nothing
// beyond that flag.
vclass *vserviceBegetterRootGetClass(void) {
  return vclassBuildOnce(&begetterRootClass, vinstanceGetClass, vserviceBegetterRECORD_SIZE, sizeof(vserviceBegetter),
                         "vserviceBegetterRoot",
                         vclassSlot(vinstanceSLOT_INIT, begetterInit),
                         vclassSlot(vinstanceSLOT_DESTROY, begetterDestroy),
                         vclassSlot(vserviceBegetterSLOT_COPY, begetterCopy),
                         vclassSlot(vserviceBegetterSLOT_START, begetterStart),
                         vclassSlot(vserviceBegetterSLOT_STOP, begetterStop),
                         vclassSlot(vserviceBegetterSLOT_IS_STARTED, begetterIsStarted),
                         vclassSlot(vserviceBegetterSLOT_RESERVED, begetterNothing));
}

void vserviceBegetterSetAttributeV(vserviceBegetter *begetter, const vname *name, vdatatag *datatag,
                                   varglist *values) {
  vattrlistSetFromArgs(&begetter->attributes, name, datatag, values);
  // With a datatag, arguments left over after the value count as a mistake in the call. With a
  // null datatag no value is expected and the end of the list is not checked.
  if (datatag) vargExpectEnd(values, datatag);
}

vscribe *vserviceBegetterGetAttributeText(vserviceBegetter *begetter, const vname *name) {
  return vattrlistGetText(&begetter->attributes, name);
}

const vname *vserviceBegetterGetAttributeTag(vserviceBegetter *begetter, const vname *name) {
  return vattrlistGetTag(&begetter->attributes, name);
}

// ---- defaults ----------------------------------------------------------------------------------

namespace {

// Constant initialisation makes this empty before any dynamic initialiser runs. A registration
// made from another source file during start-up therefore is not wiped out later, whatever the
// order of the files.
vserviceDefaults registeredDefaults = {};

// Must not return: the two getters below call through the pointer straight after their check. The
// procedure named in the exception is the registration that did not happen, not the getter that
// noticed it.
[[noreturn]] void noDefault(const char *what) {
  _vexGenerate(&vexModuleStartupClass, vexSetMessage, what, vexSetProcedureName, "vserviceRegisterDefaults", vexEND);
}

}  // namespace

// Copies the whole struct, so the caller's may be a local. A second call replaces both entries,
// also with null where its own are null.
void vserviceRegisterDefaults(const vserviceDefaults *defaults) { registeredDefaults = *defaults; }

// Each default is checked only when it is asked for, so a registration with an engine but no
// begetter serves this call and raises ModuleStartup only in vserviceGetDefaultBegetterClass. The
// class itself comes from calling the registered function.
vclass *vserviceGetDefaultEngineClass(void) {
  if (!registeredDefaults.engineClass) noDefault("no default engine class is registered");
  return registeredDefaults.engineClass();
}

vclass *vserviceGetDefaultBegetterClass(void) {
  if (!registeredDefaults.begetterClass) noDefault("no default begetter class is registered");
  return registeredDefaults.begetterClass();
}
