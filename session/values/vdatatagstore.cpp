// The stored form of datatags: each class's load and store, and datatag
// references (a group name and a datatag name) for the datatags a
// constructed datatag refers to.
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatag_int.h"
#include "session/values/vdatatagscrap.h"

namespace {

// Every stored key is read through this const view, so the key fields must already be interned by
// _vdatatagInternKeys when a load or store body runs.
const vdatatagManagerState &keys() { return _vdatatagManager; }

// The cast is unchecked. Each caller is the load or store body of one class and names that class's
// own instance type, so a body must not be put in the slot of a class with another layout.
template <class Instance>
Instance *as(vdatatag *datatag) {
  return reinterpret_cast<Instance *>(datatag);
}

// The caller passes the class whose body is running, not the datatag's isa. Starting from isa
// would, for an instance of a subclass, find the running body again and recurse without end.
void superLoad(vclass *cls, vdatatag *datatag, vresource dictionary) {
  vclassGetSlot(vclassGetSuperclass(cls), vdatatagSLOT_LOAD)(datatag, dictionary);
}
void superStore(vclass *cls, vdatatag *datatag, vresource dictionary) {
  vclassGetSlot(vclassGetSuperclass(cls), vdatatagSLOT_STORE)(datatag, dictionary);
}

// "Element": a fresh dictionary holding the element's reference, or absent.
void storeElement(vdatatag *element, vresource dictionary) {
  // The dictionary may hold an earlier store. Without the removal, a datatag whose element is now
  // null would load back with the old element.
  if (element)
    vdatatagStoreReference(element, vresourceCreate(dictionary, keys().keyElement, vresDICTIONARY));
  else
    vresourceRemoveIfPresent(dictionary, keys().keyElement);
}

// A missing entry answers null, which mirrors storeElement. An entry that is present must resolve,
// because vdatatagLoadReference raises when the group or the datatag is not found.
vdatatag *loadElement(vresource dictionary) {
  vresource element = 0;
  if (!vresourceTestGet(dictionary, keys().keyElement, &element)) return nullptr;
  return vdatatagLoadReference(element);
}

}  // namespace

// ---- keys ------------------------------------------------------------------------------

void _vdatatagInternKeys(void) {
  vdatatagManagerState &m = _vdatatagManager;
  // These strings are the stored format, so changing one makes dictionaries already written
  // unreadable. Two keys serve more than one class: Count holds a sized array's count or an
  // opaque's size, and Elements holds named entries for a Dictionary but an array for compounds
  // and unions.
  m.keyClass = vnameGetPredefined(vnameINDEX_Class);
  m.keyFlags = vnameInternLiteral("Flags");
  m.keyScrapClass = vnameInternLiteral("ScrapClass");
  m.keyElement = vnameInternLiteral("Element");
  m.keyCount = vnameInternLiteral("Count");
  m.keyElements = vnameInternLiteral("Elements");
  m.keySelectors = vnameInternLiteral("Selectors");
  m.keyName = vnameInternLiteral("Name");
  m.keyGroup = vnameInternLiteral("Group");
  m.builtinName = vnameInternLiteral("vdatatag");
}

// ---- store -----------------------------------------------------------------------------------

void _vdatatagStore(vdatatag *datatag, vresource dictionary) {
  // The name comes from the instance's isa, so a subclass records itself even though this body is
  // reached through its superclass. vdatatagLoad uses it to pick the class to create.
  vresourceSetTag(dictionary, keys().keyClass, vclassGetName(datatag->instance.isa));
  // The whole flags word goes out, kind bits included, and _vdatatagLoad checks those bits against
  // the class before it accepts the word.
  vresourceSetInteger(dictionary, keys().keyFlags, static_cast<int32_t>(datatag->flags));
  if (datatag->scrapClass)
    vresourceSetTag(dictionary, keys().keyScrapClass, vclassGetName(datatag->scrapClass));
  else
    vresourceRemoveIfPresent(dictionary, keys().keyScrapClass);
}

void _vdatatagPointerStore(vdatatag *datatag, vresource dictionary) {
  // The superclass writes its entries first and this body adds only the element. The array and
  // sized forms below follow the same order.
  superStore(vdatatagGetPointerClass(), datatag, dictionary);
  storeElement(as<vdatatagElementInstance>(datatag)->element, dictionary);
}

void _vdatatagArrayStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetArrayClass(), datatag, dictionary);
  storeElement(as<vdatatagElementInstance>(datatag)->element, dictionary);
}

void _vdatatagSizedArrayStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetSizedArrayClass(), datatag, dictionary);
  auto *sized = as<vdatatagSizedArrayInstance>(datatag);
  // The count is written even when it is zero, because the load reads this key without testing for
  // it.
  vresourceSetInteger(dictionary, keys().keyCount, sized->count);
  storeElement(sized->element, dictionary);
}

void _vdatatagSizedOpaqueStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetSizedOpaqueClass(), datatag, dictionary);
  vresourceSetInteger(dictionary, keys().keyCount, as<vdatatagSizedOpaqueInstance>(datatag)->size);
}

void _vdatatagDictStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetDictClass(), datatag, dictionary);
  const vdict *entries = &as<vdatatagDictInstance>(datatag)->entries;
  // An empty Dictionary is stored as no Elements entry at all, which the load reads as empty.
  // Removing the key also drops members left by an earlier store into the same dictionary.
  if (vdictCount(entries) == 0) {
    vresourceRemoveIfPresent(dictionary, keys().keyElements);
    return;
  }
  vresource elements = vresourceCreate(dictionary, keys().keyElements, vresDICTIONARY);
  vdictIterator walk;
  vdictInitIterator(&walk, entries);
  while (vdictNext(&walk)) {
    // The member's name becomes the name of its sub-dictionary, so the load gets it back from
    // vresourceGetNth and no separate name entry is written.
    auto *name = static_cast<const vname *>(vdictIteratorKey(&walk));
    auto *entry = static_cast<vdatatag *>(const_cast<void *>(vdictIteratorValue(&walk)));
    vdatatagStoreReference(entry, vresourceCreate(elements, name, vresDICTIONARY));
  }
}

void _vdatatagCompoundStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetCompoundClass(), datatag, dictionary);
  const vdatataglist *members = &as<vdatatagCompoundInstance>(datatag)->members;
  uint32_t count = vdatataglistCount(members);
  if (count == 0) {
    vresourceRemoveIfPresent(dictionary, keys().keyElements);
    return;
  }
  // An array is used because member order matters here. Three members land at indexes 0, 1 and 2,
  // and the load appends them in that same order.
  vresource elements = vresourceCreateArray(dictionary, keys().keyElements, vresDICTIONARY, count);
  for (uint32_t i = 0; i < count; ++i)
    vdatatagStoreReference(vdatataglistGet(members, i), vresourceCreateArrayElement(elements, i, vresDICTIONARY));
}

void _vdatatagUnionStore(vdatatag *datatag, vresource dictionary) {
  superStore(vdatatagGetUnionClass(), datatag, dictionary);
  auto *choice = as<vdatatagUnionInstance>(datatag);
  uint32_t count = vdatataglistCount(&choice->members);
  if (count == 0) {
    // Both arrays go together, since the load needs the pair.
    vresourceRemoveIfPresent(dictionary, keys().keyElements);
    vresourceRemoveIfPresent(dictionary, keys().keySelectors);
    return;
  }
  vresource elements = vresourceCreateArray(dictionary, keys().keyElements, vresDICTIONARY, count);
  // Selectors runs parallel to Elements. For members A and B with selectors 5 and 9, Elements
  // holds A, B and Selectors holds 5, 9, and the load joins them again by index.
  vresource selectors = vresourceCreateArray(dictionary, keys().keySelectors, vresINTEGER, count);
  for (uint32_t i = 0; i < count; ++i) {
    vdatatagStoreReference(vdatataglistGet(&choice->members, i),
                           vresourceCreateArrayElement(elements, i, vresDICTIONARY));
    vresourceSetElementInteger(selectors, i, choice->selectors[i]);
  }
}

// ---- load ------------------------------------------------------------------------------------

// The flags word replaces the kind that init set. A stored kind that does
// not fit the datatag's class is refused: the accessors trust the kind to
// tell them the datatag's layout, so a Pointer-class datatag claiming to be
// a Dictionary would have them read past its end.
void _vdatatagLoad(vdatatag *datatag, vresource dictionary) {
  // Read before the flags are replaced, because this is the kind that init gave the class and the
  // only thing the stored kind can be checked against.
  int before = vdatatagGetKind(datatag);
  auto flags = static_cast<uint32_t>(vresourceGetInteger(dictionary, keys().keyFlags));
  int kind = static_cast<int>(flags & vdatatagKIND_MASK);
  // From vdatatagPOINTER upwards the kinds must be equal. Below it, another primitive kind is
  // accepted: a datatag that init gave kind 0 may load as any kind under vdatatagPRIMITIVE_COUNT,
  // but not as a Pointer.
  bool fits = before >= vdatatagPOINTER ? kind == before : kind < vdatatagPRIMITIVE_COUNT;
  if (!fits) _vdatatagRaiseMismatched("Stored kind does not match the datatag class", datatag);
  datatag->flags = flags;
  const vname *scrapClass = nullptr;
  // Cleared first, so a dictionary without a ScrapClass entry leaves null and not the value from
  // before the load.
  datatag->scrapClass = nullptr;
  if (vresourceTestGetTag(dictionary, keys().keyScrapClass, &scrapClass) && scrapClass)
    datatag->scrapClass = vclassFindByName(vnameScribe(scrapClass));
}

void _vdatatagPointerLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetPointerClass(), datatag, dictionary);
  // The old pointer is overwritten without a release, because the element is a datatag found in
  // its group and is not owned by this one.
  as<vdatatagElementInstance>(datatag)->element = loadElement(dictionary);
}

void _vdatatagArrayLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetArrayClass(), datatag, dictionary);
  as<vdatatagElementInstance>(datatag)->element = loadElement(dictionary);
}

void _vdatatagSizedArrayLoad(vdatatag *datatag, vresource dictionary) {
  // The superclass's load can raise, so it runs before any field of this class is changed.
  superLoad(vdatatagGetSizedArrayClass(), datatag, dictionary);
  auto *sized = as<vdatatagSizedArrayInstance>(datatag);
  sized->count = vresourceGetInteger(dictionary, keys().keyCount);
  sized->element = loadElement(dictionary);
}

void _vdatatagSizedOpaqueLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetSizedOpaqueClass(), datatag, dictionary);
  as<vdatatagSizedOpaqueInstance>(datatag)->size = vresourceGetInteger(dictionary, keys().keyCount);
}

void _vdatatagDictLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetDictClass(), datatag, dictionary);
  vdict *entries = &as<vdatatagDictInstance>(datatag)->entries;
  // The new table is made before the old one is destroyed, so entries does not hold a dead table
  // while vdictInit runs. The load replaces the old members and does not merge with them.
  vdict fresh;
  vdictInit(&fresh, vnameHash);
  vdictDestroy(entries);
  *entries = fresh;
  vresource elements = 0;
  if (!vresourceTestGet(dictionary, keys().keyElements, &elements)) return;
  uint32_t count = vresourceCount(elements);
  for (uint32_t n = 0; n < count; ++n) {
    const vname *name = nullptr;
    vresource reference = vresourceGetNth(elements, n, &name);
    // Each name is keyed to a datatag found in its group. A reference that cannot be resolved
    // raises here, with the earlier entries already set.
    vdictSet(entries, name, vdatatagLoadReference(reference));
  }
}

void _vdatatagCompoundLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetCompoundClass(), datatag, dictionary);
  vdatataglist *members = &as<vdatatagCompoundInstance>(datatag)->members;
  // Empties the list but keeps its storage. The members are not destroyed, since the list only
  // points at them.
  members->end = members->start;
  vresource elements = 0;
  if (!vresourceTestGet(dictionary, keys().keyElements, &elements)) return;
  uint32_t count = vresourceCount(elements);
  vdatataglistReserve(members, count);
  for (uint32_t i = 0; i < count; ++i)
    vdatataglistAppend(members, vdatatagLoadReference(vresourceGetElement(elements, i)));
}

void _vdatatagUnionLoad(vdatatag *datatag, vresource dictionary) {
  superLoad(vdatatagGetUnionClass(), datatag, dictionary);
  auto *choice = as<vdatatagUnionInstance>(datatag);
  choice->members.end = choice->members.start;
  // The selectors are reset together with the members, so the appends below start both from empty
  // and position i in one still belongs to position i in the other.
  _vdatatagUnionResetSelectors(choice);
  vresource elements = 0;
  vresource selectors = 0;
  // A union needs both arrays. If either is missing it loads with no members, just as an empty one
  // does.
  if (!vresourceTestGet(dictionary, keys().keyElements, &elements) ||
      !vresourceTestGet(dictionary, keys().keySelectors, &selectors))
    return;
  uint32_t count = vresourceCount(elements);
  vdatataglistReserve(&choice->members, count);
  for (uint32_t i = 0; i < count; ++i) {
    vdatatag *member = vdatatagLoadReference(vresourceGetElement(elements, i));
    // Member and selector go in through one call so that they stay paired. The loop is counted on
    // Elements alone, so Selectors must be at least as long, as the store makes it.
    _vdatatagUnionAppend(datatag, member, vresourceGetElementInteger(selectors, i));
  }
}

// ---- references --------------------------------------------------------------------------------

void vdatatagStoreReference(vdatatag *datatag, vresource dictionary) {
  // The group is tested before its name because the second test reads through it. Both come before
  // the first write, so a refused datatag leaves no half-written reference.
  if (!datatag->group)
    _vexGenerate(&vdatatagIncompleteClass, vexSetMessage, "Datatags must be grouped before they are stored",
                 _vdatatagExceptionSetArg2, datatag, vexEND);
  if (!datatag->group->name)
    _vexGenerate(&vdatatagIncompleteClass, vexSetMessage, "Group must be named before datatags are stored",
                 _vdatatagExceptionSetArg2, datatag, vexEND);
  vresourceSetTag(dictionary, keys().keyName, datatag->name);
  vresourceSetTag(dictionary, keys().keyGroup, datatag->group->name);
}

vdatatag *vdatatagLoadReference(vresource dictionary) {
  // This can be the first call into the module, so initialisation comes before the keys are read.
  vdatatagInitModule();
  const vname *name = vresourceGetTag(dictionary, keys().keyName);
  const vname *groupName = vresourceGetTag(dictionary, keys().keyGroup);
  vdatatagGroup *group = vdatatagFindGroup(groupName);
  if (!group)
    _vexGenerate(&vdatatagUnknownClass, vexSetMessage, "Datatag group not found", _vdatatagExceptionSetArg1, groupName,
                 vexEND);
  // This only looks up and creates nothing. A datatag must already be in its group when something
  // that refers to it is loaded, so elements have to be loaded before the pointers, arrays and
  // compounds built from them.
  vdatatag *datatag = vdatatagFindInGroup(group, name);
  if (!datatag)
    _vexGenerate(&vdatatagUnknownClass, vexSetMessage, "Datatag not found in group", _vdatatagExceptionSetArg1, name,
                 vexEND);
  return datatag;
}

// ---- whole datatags ------------------------------------------------------------------------------

void vdatatagStore(vdatatag *datatag, vresource dictionary) {
  // Dispatch goes through the instance's own class, whose body then calls up the superclass chain.
  vclassGetSlot(datatag->instance.isa, vdatatagSLOT_STORE)(datatag, dictionary);
}

vdatatag *vdatatagLoad(vresource dictionary) {
  vdatatagInitModule();
  const vname *className = vresourceGetTag(dictionary, keys().keyClass);
  vclass *cls = className ? vclassFindByName(vnameScribe(className)) : nullptr;
  // The subclass test is what makes the cast to vdatatag and the use of the load slot below valid.
  // A missing class name, an unknown class and a class of another family all raise the same
  // exception.
  if (!cls || !vclassIsSubclass(cls, vdatatagGetDefaultClass()))
    _vexGenerate(&vdatatagUnknownClass, vexSetMessage, "Not a datatag class", _vdatatagExceptionSetArg1, className,
                 vexEND);
  // The guard destroys the new instance if the load raises, for example on a kind that does not
  // fit. On success the caller owns the result, and nothing in this function names or groups it.
  vguard<vdatatag, vdatatagDestroy> made(reinterpret_cast<vdatatag *>(vinstanceCreate(cls)));
  vclassGetSlot(cls, vdatatagSLOT_LOAD)(made.get(), dictionary);
  return made.release();
}
