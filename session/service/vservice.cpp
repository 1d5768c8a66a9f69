// Services and primitives; the conversions the service sources share.
#include "session/service/vservice.h"

#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/service/vengine.h"
#include "session/service/vservice_int.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap.h"
#include "session/wire/vrepdef.h"

namespace {

// Both pointers stay null until the matching GetClass function hands their address to
// vclassBuildOnce, so code that needs a class goes through that function and does not read these
// directly.
vclass *serviceClass = nullptr;
vclass *primitiveClass = nullptr;

// The casts hold because instance is the first member of both structs, so an object and its
// vinstance share one address; keep it first.
vservice *asService(void *object) { return static_cast<vservice *>(object); }
vservicePrimitive *asPrimitive(void *object) { return static_cast<vservicePrimitive *>(object); }

const vname *attributeName(int index) { return vsessionGetAttributeName(index); }
vdatatag *tagDatatag() { return vdatatagGetPrimitive(vdatatagTAG); }

// Tells a scrap of the wire class, which goes through the vrepdef encoder and decoder, from one
// that vscrapConvert can handle; the shared functions at the end branch on it.
bool isWire(vinstance *scrap) { return vinstanceIsKindOf(scrap, _vrepdefScrapGetClass()); }

// ---- services ------------------------------------------------------------------------------------

void serviceInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  vservice *service = asService(object);
  // Zeroed memory gives the service no begetter, a session count of 0 and a null session array,
  // which is what vserviceIsEnabled and serviceDestroy expect of a service that was never enabled.
  auto *priv = static_cast<vservicePrivate *>(vmemAllocZeroed(sizeof(vservicePrivate)));
  service->priv = priv;
  service->ownSession = nullptr;
  // These record which parts were completed, so that the handler below undoes just those; a null
  // ownSession does the same for the session.
  bool listMade = false, dictionaryMade = false;
  try {
    vattrlistCreate(&priv->attributes);
    listMade = true;
    vdictInit(&service->primitives, vnameHash);
    dictionaryMade = true;
    service->ownSession = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
    // The service's own session is the template for accepted sessions, so the engine class is
    // named here. With no defaults registered the getter raises, and creating the service fails
    // through the handler below.
    vsessionSetAttribute(service->ownSession, attributeName(vsessionATTRIBUTE_ENGINE_CLASS), tagDatatag(),
                         vclassGetName(vserviceGetDefaultEngineClass()));
    const vname *anonymous = vnameInternLiteral("Anonymous");
    vserviceSetAttribute(service, vnameGetPredefined(vnameINDEX_Name), tagDatatag(), anonymous);
    vserviceSetAttribute(service, vnameGetPredefined(vnameINDEX_Title), tagDatatag(), anonymous);
    vserviceSetAttribute(service, attributeName(vsessionATTRIBUTE_PLATFORM), tagDatatag(),
                         vnameInternLiteral("Windows/NT"));
  } catch (...) {
    if (service->ownSession) vsessionDestroy(service->ownSession);
    if (dictionaryMade) vdictDestroy(&service->primitives);
    if (listMade) vattrlistDestroyEntries(&priv->attributes);
    vmemFree(priv);
    throw;
  }
  // Set last, so that the handler above destroys a session without the flag, just as
  // serviceDestroy clears it before destroying one.
  service->ownSession->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
}

void serviceDestroy(vinstance *object) {
  vservice *service = asService(object);
  vservicePrivate *priv = service->priv;
  // The begetter goes first, since it is what binds new sessions to the service while the loop
  // below empties the list. It is taken out of priv before it is destroyed, so the attribute
  // getters and vserviceIsEnabled already see none.
  if (vserviceBegetter *begetter = std::exchange(priv->begetter, nullptr)) vinstanceDestroy(&begetter->instance);
  // Each session is unbound before it is destroyed: one that is busy only
  // marks itself for destruction and must not keep the walk going.
  while (priv->sessionCount) {
    // The loop ends because vsessionSetService with a null service takes the session out of this
    // list and lowers sessionCount; the array may not be read through an old index after that
    // call.
    vsession *session = priv->sessions[priv->sessionCount - 1];
    // Without the flag, a session that closes on the way down is not also freed by its closing,
    // and the vsessionDestroy below still has a live object.
    session->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
    vsessionSetService(session, nullptr);
    vsessionDestroy(session);
  }
  vmemFree(std::exchange(priv->sessions, nullptr));
  vdictIterator walk;
  vdictInitIterator(&walk, &service->primitives);
  // Entries stay in the table during the walk so the iterator remains valid. They point at
  // destroyed primitives until vdictDestroy below, so no lookup may come between.
  while (vdictNext(&walk))
    vservicePrimitiveDestroy(asPrimitive(const_cast<void *>(vdictIteratorValue(&walk))));
  vattrlistDestroyEntries(&priv->attributes);
  vsession *own = std::exchange(service->ownSession, nullptr);
  own->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
  vsessionDestroy(own);
  vdictDestroy(&service->primitives);
  vmemFree(std::exchange(service->priv, nullptr));
  // The parent's destroy comes last because the steps above still use the object's fields.
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object);
}

// Lays the source's attributes over the list, each copied by its kind.
void layOver(vattrlist *list, const vattrlist *source) {
  // Names found in both lists take the source's value and datatag, and names found just in the
  // list stay. With Title "A" and Port "1" in the list and Title "B" in the source, the result is
  // Title "B" and Port "1".
  vattrlistIterator walk;
  vattrlistIterate(&walk, source);
  while (vattrlistNext(&walk)) {
    const vname *name = vattrlistIteratorName(&walk);
    vdatatag *datatag = vattrlistIteratorDatatag(&walk);
    // Without a datatag there is no kind to copy by, so the list keeps what it had under that
    // name.
    if (!datatag) continue;
    // This has to happen while the list still holds the old datatag: once a new one is in, nothing
    // would tell that the old word was, for example, an owned string.
    vattrlistFreeValue(list, name);
    const void *word = vdictIteratorValue(&walk.entries);
    int kind = vdatatagGetKind(datatag);
    // A nonzero width marks an integer kind, so the integer sizes share this one path and the
    // switch need not list them.
    if (vdatatagIntegerWidth(kind)) {
      vattrlistSetInteger(list, name, datatag, vdictIteratorInteger(&walk.entries));
      continue;
    }
    switch (kind) {
      case vdatatagSINGLE_FLOAT:
      case vdatatagDOUBLE_FLOAT:
        vattrlistSetReal(list, name, datatag, vdictIteratorFloat(&walk.entries));
        break;
      case vdatatagSTRING:
        // The value is already freed; the entry is rewritten before anything
        // can raise, so it never names freed memory.
        vattrlistSetPointer(list, name, datatag, nullptr);
        // The list gets its own copy, because the list and the source each free their strings.
        if (word) vattrlistSetPointer(list, name, datatag, vstrCopy(static_cast<const vstr *>(word)));
        break;
      case vdatatagSCRAP: {
        // As for strings, the entry is made null first, since creating and converting the copy can
        // both raise.
        vattrlistSetPointer(list, name, datatag, nullptr);
        if (!word) break;
        // The guard owns the new scrap until release hands it to the list, so a failing conversion
        // destroys it.
        vinstanceGuard copy(vscrapNativeTypeableCreate());
        vscrapConvert(vdelegatorStackOf(static_cast<vinstance *>(const_cast<void *>(word))),
                      vdelegatorStackOf(copy.get()));
        vattrlistSetPointer(list, name, datatag, copy.release());
        break;
      }
      default:
        // Other kinds, such as Tag, share the word itself; for a Tag that is an interned name
        // which neither list owns.
        vattrlistSetPointer(list, name, datatag, word);
        break;
    }
  }
}

// ---- primitives ------------------------------------------------------------------------------------

void primitiveInit(vinstance *object) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(object);
  vservicePrimitive *primitive = asPrimitive(object);
  primitive->signature = nullptr;
  primitive->clientData = 0;
  primitive->handler = nullptr;
  // A new primitive can be invoked at once but has no handler yet, so the default invoke raises
  // Arg until its creator sets one.
  primitive->invoke = _vservicePrimitiveInvoke;
}

// Neither the signature nor the client data is released here: the signature is not owned, and
// clientData belongs to the creator.
void primitiveDestroy(vinstance *object) { vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(object); }

// ---- the exception -------------------------------------------------------------------------------------

void dumpService(const vexException *exception, vdebugStream *stream) {
  auto *record = reinterpret_cast<const vserviceException *>(exception);
  vdebugFprintf(stream, "\tvservice: 0x%p, \"%s\"\n", static_cast<const void *>(record->service), record->title);
}

// The service's title as text, without allocating (the setter runs inside
// a raise): a Tag's name or a String's characters, else empty.
const char *titleOf(vservice *service) {
  // The private part is null once serviceDestroy has released it, and such a service has no title
  // left to read.
  if (!service || !service->priv) return "";
  vattrlist *attributes = &service->priv->attributes;
  const vname *title = vnameGetPredefined(vnameINDEX_Title);
  vdatatag *datatag = vdatatagDictLookup(attributes->datatags, title);
  const void *word = vdictGet(&attributes->values, title);
  if (!datatag || !word) return "";
  int kind = vdatatagGetKind(datatag);
  // The word is a pointer to characters for these two kinds alone; an integer's word read this way
  // would be a wild address. A service fresh from vserviceCreate answers "Anonymous", held as a
  // Tag.
  return kind == vdatatagTAG || kind == vdatatagSTRING ? static_cast<const char *>(word) : "";
}

}  // namespace

const vexClass vserviceExceptionClass = {&vexRootClass, "Service", sizeof(vserviceException), dumpService};
// The size is the same as the parent's because _vserviceExceptionSetService writes the service and
// title into a record of any subclass.
const vexClass vserviceCannotEnableClass = {&vserviceExceptionClass, "CannotEnable", sizeof(vserviceException),
                                            nullptr};

void _vserviceExceptionSetService(vexException *exception, va_list *arguments) {
  // The argument is taken before the class check, even if it then goes unused: the setters that
  // follow read the same list, and skipping it would hand them the service pointer as their own
  // argument.
  auto *service = va_arg(*arguments, vservice *);
  if (!vexClassIsSubclass(exception->exClass, &vserviceExceptionClass)) return;
  auto *record = reinterpret_cast<vserviceException *>(exception);
  record->service = service;
  // At most 63 characters are copied, and strncpy writes no terminator when the title fills that
  // room, so the last byte is set by hand. A title of 100 characters keeps its first 63.
  std::strncpy(record->title, titleOf(service), sizeof record->title - 1);
  record->title[sizeof record->title - 1] = '\0';
}

// ---- services ------------------------------------------------------------------------------------------

vclass *vserviceGetClass(void) {
  // Building this class also builds the primitive class through the last argument.
  return vclassBuildOnce(&serviceClass, vinstanceGetClass, vinstanceRECORD_SIZE, sizeof(vservice), "vservice",
                         vclassSlot(vinstanceSLOT_INIT, serviceInit),
                         vclassSlot(vinstanceSLOT_DESTROY, serviceDestroy),
                         [](vclass *) { vservicePrimitiveGetClass(); });
}

vservice *vserviceCreate(void) { return asService(vinstanceCreate(vserviceGetClass())); }

void vserviceDestroy(vservice *service) { vinstanceDestroy(&service->instance); }

void vserviceSetAttributeV(vservice *service, const vname *name, vdatatag *datatag, varglist *values) {
  vattrlistSetFromArgs(&service->priv->attributes, name, datatag, values);
  // A null datatag removes the attribute and takes no values, so there is nothing to check.
  // Otherwise the attribute has already been set when surplus values are found.
  if (datatag) vargExpectEnd(values, datatag);
}

vscribe *vserviceGetAttributeText(vservice *service, const vname *name) {
  // A null answer from the begetter falls through to the service's own list. The own session's
  // attributes are not consulted here, unlike in vserviceGetReference.
  if (vserviceBegetter *begetter = service->priv->begetter)
    if (vscribe *text = vserviceBegetterGetAttributeText(begetter, name)) return text;
  return vattrlistGetText(&service->priv->attributes, name);
}

const vname *vserviceGetAttributeTag(vservice *service, const vname *name) {
  if (vserviceBegetter *begetter = service->priv->begetter)
    if (const vname *tag = vserviceBegetterGetAttributeTag(begetter, name)) return tag;
  return vattrlistGetTag(&service->priv->attributes, name);
}

void vserviceAddPrimitive(vservice *service, vservicePrimitive *primitive) {
  const vname *name = primitive->signature ? vsignatureGetName(primitive->signature) : nullptr;
  if (!name) {
    vservicePrimitiveDestroy(primitive);  // taken, on failure too
    _vexGenerate(&vexArgClass, vexSetMessage, "A primitive needs a named signature", vexEND);
  }
  // Fetched before vdictSet replaces the entry, as the pointer would otherwise be lost.
  auto *old = asPrimitive(const_cast<void *>(vdictGet(&service->primitives, name)));
  vdictSet(&service->primitives, name, primitive);
  // The old primitive goes after the table names the new one, so the table does not point at a
  // destroyed object. Adding the same primitive twice must not destroy it, hence the comparison.
  if (old && old != primitive) vservicePrimitiveDestroy(old);
}

vservicePrimitive *vserviceFindPrimitive(vservice *service, const vname *name) {
  // The primitive remains the service's; the pointer goes stale when another is added under the
  // same name or the service is destroyed.
  return asPrimitive(const_cast<void *>(vdictGet(&service->primitives, name)));
}

void vserviceEnable(vservice *service) {
  if (vserviceIsEnabled(service)) return;
  vexWITH_HANDLING {
    vservicePrivate *priv = service->priv;
    if (!priv->begetter) {
      const vname *named = vserviceGetAttributeTag(service, attributeName(vsessionATTRIBUTE_BEGETTER_CLASS));
      // The default getter runs even when the attribute names a class, so defaults must be
      // registered in either case.
      vclass *cls = _vserviceFindClass(named, vserviceGetDefaultBegetterClass(), vserviceBegetterRootGetClass());
      // Stored before it is started, so a begetter whose start fails stays with the service and
      // the next enable tries the same one again. Changing "BegetterClass" after this point has no
      // effect on the service.
      priv->begetter = reinterpret_cast<vserviceBegetter *>(vinstanceCreate(cls));
    }
    priv->begetter->service = service;
    vclassGetSlot(priv->begetter->instance.isa, vserviceBegetterSLOT_START)(priv->begetter);
  } vexON_EXCEPTION {
    _vexGenerate(&vserviceCannotEnableClass, _vserviceExceptionSetService, service, vexSetErrno, 0, vexEND);
  } vexEND_HANDLING;
}

void vserviceDisable(vservice *service) {
  // The begetter is stopped but kept, so a later enable restarts it and its attributes still take
  // precedence over the service's.
  if (vserviceBegetter *begetter = service->priv->begetter)
    vclassGetSlot(begetter->instance.isa, vserviceBegetterSLOT_STOP)(begetter);
}

int vserviceIsEnabled(vservice *service) {
  vserviceBegetter *begetter = service->priv->begetter;
  return begetter && vclassGetSlot(begetter->instance.isa, vserviceBegetterSLOT_IS_STARTED)(begetter) ? 1 : 0;
}

vinstance *vserviceGetReference(vservice *service) {
  vattrlist local;
  vattrlistCopyEntries(&service->priv->attributes, &local);
  // The guard can only come after the copy, because local holds nothing valid to destroy until
  // vattrlistCopyEntries has filled it.
  vguard<vattrlist, vattrlistDestroyEntries> localGuard(&local);
  // Order decides precedence, as each layer overwrites the one before. With Title "A" on the
  // service, "B" on its own session and "C" on the begetter, the reference says "C"; before the
  // first enable it says "B".
  layOver(&local, &service->ownSession->priv->attributes);
  if (vserviceBegetter *begetter = service->priv->begetter) layOver(&local, &begetter->attributes);
  // Declared after localGuard, so it is destroyed before the list it was made from.
  vinstanceGuard dictionary(vdatatagCreateValueScrap(local.datatags, &local.values));
  vinstanceGuard native(vscrapNativeTypeableCreate());
  vscrapConvert(vdelegatorStackOf(dictionary.get()), vdelegatorStackOf(native.get()));
  return native.release();
}

// ---- primitives ----------------------------------------------------------------------------------------

vclass *vservicePrimitiveGetClass(void) {
  return vclassBuildOnce(&primitiveClass, vinstanceGetClass, vinstanceRECORD_SIZE, sizeof(vservicePrimitive),
                         "vservicePrimitive",
                         vclassSlot(vinstanceSLOT_INIT, primitiveInit),
                         vclassSlot(vinstanceSLOT_DESTROY, primitiveDestroy));
}

vservicePrimitive *vservicePrimitiveCreate(void) { return asPrimitive(vinstanceCreate(vservicePrimitiveGetClass())); }

vservicePrimitive *vservicePrimitiveInitInPlace(void *storage) {
  return asPrimitive(vinstanceInitInPlace(storage, vservicePrimitiveGetClass()));
}

void vservicePrimitiveDestroy(vservicePrimitive *primitive) { vinstanceDestroy(&primitive->instance); }

vinstance *vservicePrimitiveCallHandler(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  if (!primitive->handler) _vexGenerate(&vexArgClass, vexSetMessage, "No primitive handler set", vexEND);
  return primitive->handler(primitive, session, arguments);
}

void _vservicePrimitiveInvoke(vservicePrimitiveContext *context) {
  // If the handler raises, the context's result is left as it was and no reply is sent from here;
  // the exception passes to the caller.
  vinstance *result = vservicePrimitiveCallHandler(context->primitive, context->session, context->arguments);
  // The new result is in the context before the old one is destroyed, and before the reply below.
  // A primitive without a result stores null here.
  if (vinstance *old = std::exchange(context->result, result)) vinstanceDestroy(old);
  vservicePrimitiveContextReply(context);
}

void vservicePrimitiveGetArgumentsV(vservicePrimitive *primitive, vinstance *arguments, varglist *locations) {
  // The primitive must have its signature by now: it is read without a check, and primitiveInit
  // leaves it null.
  vinstanceGuard decoder(vdatatagCreateArgumentDecoder(&primitive->signature->arguments, locations));
  // Surplus locations are reported before decoding starts.
  vargExpectEnd(locations, nullptr);
  _vserviceDecode(arguments, decoder.get());
}

vinstance *vservicePrimitiveReturnResultV(vservicePrimitive *primitive, vsession *session, varglist *values) {
  vdatatag *datatag = primitive->signature->result;
  // Without a result datatag no engine is needed, so this path works even with a null session;
  // passing values for such a primitive is an error.
  if (!datatag) {
    vargExpectEnd(values, nullptr);
    return nullptr;
  }
  vsessionEngine *engine = session ? session->priv->engine : nullptr;
  if (!engine) _vexGenerate(&vexArgClass, vexSetMessage, "Session has no engine", vexEND);
  // The engine picks the kind of scrap, so the result may be a wire scrap or an ordinary one;
  // _vserviceEncode below tells them apart. The guards destroy both scraps if a later step raises.
  vinstanceGuard result(vclassGetSlot(engine->instance.isa, vsessionEngineSLOT_MAKE_RESULT)(engine, datatag));
  vinstanceGuard value(vdatatagCreateValueScrapV(datatag, values));
  vargExpectEnd(values, datatag);
  _vserviceEncode(value.get(), result.get());
  return result.release();
}

// ---- shared ---------------------------------------------------------------------------------------------

vclass *_vserviceFindClass(const vname *name, vclass *fallback, vclass *base) {
  // The fallback is returned as given, without the subclass check below.
  if (!name) return fallback;
  vclass *cls = vclassFindByName(vnameScribe(name));
  // The caller will use slots that base defines, so a class outside its tree is refused like an
  // unknown one. A "BegetterClass" of "vservice" names a real class but still raises, as it is not
  // below the root begetter.
  if (!cls || !vclassIsSubclass(cls, base))
    _vexGenerate(&vexArgNotUnderstoodClass, vexSetMessage, "No such class", vclassSetSelectorArg, name, vexEND);
  return cls;
}

void _vserviceEncode(vinstance *value, vinstance *into) {
  // The destination decides here, while _vserviceDecode looks at the source: in each case it is
  // the side that may hold wire data.
  if (isWire(into))
    vrepdefEncode(vdelegatorStackOf(value), into);
  else
    vscrapConvert(vdelegatorStackOf(value), vdelegatorStackOf(into));
}

void _vserviceDecode(vinstance *from, vinstance *into) {
  if (isWire(from))
    vrepdefDecode(from, vdelegatorStackOf(into));
  else
    vscrapConvert(vdelegatorStackOf(from), vdelegatorStackOf(into));
}

vinstance *_vserviceMakeNative(vinstance *scrap) {
  if (!isWire(scrap)) return vscrapMakeNative(scrap);
  // Takes ownership of the wire scrap, which is destroyed on return and also when decoding raises;
  // the caller goes on with the returned scrap alone.
  vinstanceGuard given(scrap);
  vinstanceGuard native(vscrapNativeTypeableCreate());
  vrepdefDecode(scrap, vdelegatorStackOf(native.get()));
  return native.release();
}
