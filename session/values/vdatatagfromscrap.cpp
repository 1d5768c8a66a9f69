// The datatag of a scrap: a description of the value a scrap holds, worked
// out from the kinds along its delegates.
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"

namespace {

using DatatagGuard = vguard<vdatatag, _vdatatagDestroyUngrouped>;

// Runs only when a walk is left early; the finished walks below release the iterator and destroy
// it themselves.
void destroyIterator(vinstance *iterator) { vscrapIteratorDestroy(iterator); }
using IteratorGuard = vguard<vinstance, destroyIterator>;

// The datatag of a scrap that a get or an iterator answered, which is then
// destroyed.
vdatatag *fromTaken(vinstance *scrap) {
  // The guard keeps the scrap alive while its datatag is worked out and destroys it on return. A
  // null scrap gives a null datatag.
  vdatatagScrapGuard taken(scrap);
  return taken ? vdatatagFromScrap(taken.get()) : nullptr;
}

// Predefined datatags belong to the built-in group, so _vdatatagDestroyUngrouped leaves them alone
// and they can sit in a result beside newly made ones.
vdatatag *primitive(int kind) { return vdatatagGetPrimitive(kind); }

}  // namespace

// The guard destroys the new datatag if reading the block's size raises.
vdatatag *_vdatatagFromBlockScrap(vdelegatorStack *stack) {
  DatatagGuard made(vdatatagCreate(vdatatagSIZED_OPAQUE));
  vdatatagSetSizedOpaqueSize(made.get(), static_cast<int32_t>(vscrapBlockGetSize(*stack)));
  return made.release();
}

// Recurses through fromTaken into vdatatagFromScrap for the pointed-to value. The element is null
// when there is no scrap or its kind has no rule.
vdatatag *_vdatatagFromPointerScrap(vdelegatorStack *stack) {
  DatatagGuard made(vdatatagCreate(vdatatagPOINTER));
  vdatatagSetPointerElement(made.get(), fromTaken(vabstractPointerGet(*stack)));
  return made.release();
}

// An array of dictionaries becomes a Compound of one Dictionary per item,
// typed for the array-of-dictionaries scrap; any other array a SizedArray
// whose element is item 0's datatag (the other items are not looked at).
vdatatag *_vdatatagFromArrayScrap(vdelegatorStack *stack) {
  uint32_t count = vscrapArrayGetCount(*stack);
  // Without an item 0 there is nothing to describe, so no element is set.
  if (count == 0) {
    DatatagGuard made(vdatatagCreate(vdatatagSIZED_ARRAY));
    return made.release();
  }
  DatatagGuard first(fromTaken(vscrapArrayGetAt(*stack, 0)));
  // Three Integers give a SizedArray of count 3 with element Integer. An item 0 without a datatag
  // also comes here and leaves the element null.
  if (!first || vdatatagGetKind(first.get()) != vdatatagDICTIONARY) {
    DatatagGuard made(vdatatagCreate(vdatatagSIZED_ARRAY));
    // Set before first is released, so that a raise here still destroys the element's datatag.
    vdatatagSetSizedArrayCount(made.get(), static_cast<int32_t>(count));
    vdatatagSetSizedArrayElement(made.get(), first.release());
    return made.release();
  }
  DatatagGuard made(vdatatagCreate(vdatatagCOMPOUND));
  vdatataglist *members = vdatatagGetCompoundMembers(made.get());
  // Append first, release after: until the append succeeds the guard must own the datatag, and
  // afterwards it is reached through made, whose guard destroys members too. Keeping both would
  // destroy it twice.
  vdatataglistAppend(members, first.get());
  first.release();
  for (uint32_t i = 1; i < count; ++i) {
    DatatagGuard member(fromTaken(vscrapArrayGetAt(*stack, i)));
    vdatataglistAppend(members, member.get());
    member.release();
  }
  // The scrap class is what tells this Compound from one that _vdatatagFromCompoundScrap makes of
  // the same members.
  vdatatagSetScrapClass(made.get(), vdatatagMyScrap());
  return made.release();
}

// Each value is described recursively and entered under its key. An entry stays guarded until
// vdatatagDictSet has taken it in.
vdatatag *_vdatatagFromDictionaryScrap(vdelegatorStack *stack) {
  DatatagGuard made(vdatatagCreate(vdatatagDICTIONARY));
  IteratorGuard items(vscrapCompoundIteratorCreate(*stack));
  while (vscrapIteratorNext(items.get())) {
    const vname *name = vscrapIteratorKey(items.get());
    DatatagGuard entry(fromTaken(vscrapIteratorValue(items.get())));
    vdatatagDictSet(made.get(), name, entry.get());
    entry.release();
  }
  vscrapIteratorDestroy(items.release());
  return made.release();
}

// Walks like the dictionary version but drops the keys: a member is known only by its position,
// which follows the iterator's order.
vdatatag *_vdatatagFromCompoundScrap(vdelegatorStack *stack) {
  DatatagGuard made(vdatatagCreate(vdatatagCOMPOUND));
  vdatataglist *members = vdatatagGetCompoundMembers(made.get());
  IteratorGuard items(vscrapCompoundIteratorCreate(*stack));
  while (vscrapIteratorNext(items.get())) {
    DatatagGuard member(fromTaken(vscrapIteratorValue(items.get())));
    vdatataglistAppend(members, member.get());
    member.release();
  }
  vscrapIteratorDestroy(items.release());
  return made.release();
}

namespace {

// The class is held as a getter, so the table asks for no class until a scrap is matched. The
// answer gets the stack standing at the delegate whose kind matched.
struct KindRule {
  vclass *(*kind)(void);
  vdatatag *(*answer)(vdelegatorStack *stack);
};

// In this order: arrays and dictionaries before the compounds they derive
// from. A union has no rule; the walk goes on past it.
const KindRule rules[] = {
    {vscrapGetIntegerClass, [](vdelegatorStack *) { return primitive(vdatatagINTEGER); }},
    {vscrapGetBooleanClass, [](vdelegatorStack *) { return primitive(vdatatagBOOLEAN); }},
    {vscrapGetCharacterClass, [](vdelegatorStack *) { return primitive(vdatatagCHARACTER); }},
    {vscrapGetFloatClass, [](vdelegatorStack *) { return primitive(vdatatagDOUBLE_FLOAT); }},
    {vscrapGetFixedClass, [](vdelegatorStack *) { return primitive(vdatatagFIXED); }},
    {vscrapGetStringClass, [](vdelegatorStack *) { return primitive(vdatatagSTRING); }},
    {vscrapGetTagClass, [](vdelegatorStack *) { return primitive(vdatatagTAG); }},
    {vabstractDatatag, [](vdelegatorStack *) { return primitive(vdatatagDATATAG); }},
    {vabstractLonglong, [](vdelegatorStack *) { return primitive(vdatatagLONGLONG); }},
    {vabstractScrap, [](vdelegatorStack *) { return primitive(vdatatagSCRAP); }},
    {vscrapGetBlockClass, _vdatatagFromBlockScrap},
    {vabstractPointer, _vdatatagFromPointerScrap},
    {vscrapGetArrayClass, _vdatatagFromArrayScrap},
    {vscrapGetDictionaryClass, _vdatatagFromDictionaryScrap},
    {vscrapGetCompoundClass, _vdatatagFromCompoundScrap},
};

}  // namespace

// The result may be a predefined datatag or a new one, so release it with
// _vdatatagDestroyUngrouped, which handles both. Null means that no delegate's kind had a rule.
vdatatag *vdatatagFromScrap(vinstance *scrap) {
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexEND);
  vdatatagInitModule();
  vdelegatorStack stack = _vdatatagStackOf(scrap);
  for (;;) {
    vdelegatorFindClass(&stack, vscrapGetConvertibleClass());
    if (vclass *kind = vscrapClassGetKind(vdelegatorStackCurrent(&stack)->isa)) {
      // The first matching rule wins, so a rule for a subclass must stand before the rule for its
      // superclass.
      for (const KindRule &rule : rules)
        if (vclassIsSubclass(kind, rule.kind())) return rule.answer(&stack);
    }
    if (!vdelegatorStepStack(&stack, 0)) return nullptr;
  }
}

// Grouped datatags are left to their group: for a SizedArray of Integer only the array goes. An
// ungrouped member must be referred to from one place only, or it would be destroyed twice.
void _vdatatagDestroyUngrouped(vdatatag *datatag) {
  if (!datatag || datatag->group) return;
  vdatatagIterator members;
  vdatatagIterInit(&members, datatag);
  while (vdatatagIterNext(&members)) _vdatatagDestroyUngrouped(vdatatagIterGet(&members));
  // Comes last because the iterator reads the members out of this datatag.
  vdatatagDestroy(datatag);
}
