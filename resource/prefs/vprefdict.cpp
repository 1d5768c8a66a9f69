// Preference objects: reference-counted values and layered dictionaries.
//
// Bookkeeping kept by every dictionary here: a dictionary's `parent` (and a
// level value's `owner`) is set only while the object sits in that
// dictionary's own entries or cache, so that no object is left pointing at
// a dictionary that is gone. Whatever takes an object out of those tables
// clears the pointer.
#include "resource/prefs/vprefdict.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscribe.h"

namespace {

// A value found in a level: it records the dictionary whose cache holds it.
typedef struct LevelValue {
  vprefValue value;
  vprefDict *owner;  // null once out of the owner's cache
  const vname *name;
} LevelValue;

// The scrap vprefGetHeldScrap answers: it stands for its scrap and keeps the
// preference alive.
typedef struct HeldScrap {
  vdelegator delegator;
  vinstance *scrap;  // owned
  vpref *pref;       // one reference
} HeldScrap;

vclass *prefClass;
vclass *valueClass;
vclass *levelValueClass;
vclass *dictClass;
vclass *nestedDictClass;
vclass *heldScrapClass;

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

vprefDict *asDict(vpref *pref) { return reinterpret_cast<vprefDict *>(pref); }
vpref *asPref(vprefDict *dict) { return &dict->pref; }
vpref *asPref(vinstance *object) { return reinterpret_cast<vpref *>(object); }

int isLevelValue(const vpref *pref) { return vinstanceIsKindOf(&pref->instance, levelValueClass); }

vpref *entryOf(const vdict *table, const vname *name) {
  return table ? static_cast<vpref *>(const_cast<void *>(vdictGet(table, name))) : nullptr;
}

vdict *ensureTable(vdict **table) {
  if (!*table) *table = vdictCreate(vnameHash);
  return *table;
}

// The names of a table (those with a non-null object when `nonNull`).
std::vector<const vname *> namesOf(const vdict *table, bool nonNull) {
  std::vector<const vname *> names;
  if (!table) return names;
  vdictIterator walk;
  vdictInitIterator(&walk, table);
  while (vdictNext(&walk))
    if (!nonNull || vdictIteratorValue(&walk)) names.push_back(static_cast<const vname *>(vdictIteratorKey(&walk)));
  return names;
}

size_t levelCount(const vprefDict *dict) {
  return dict->levels ? static_cast<size_t>(dict->top - dict->levels) + 1 : 0;
}

// Cuts the object's tie to `from` when it has one.
void detach(vpref *pref, vprefDict *from) {
  if (vprefIsDict(pref)) {
    if (asDict(pref)->parent == from) asDict(pref)->parent = nullptr;
  } else if (isLevelValue(pref)) {
    auto *level = reinterpret_cast<LevelValue *>(pref);
    if (level->owner == from) level->owner = nullptr;
  }
}

// Drops the cache entry of the name; the object lives on with whoever holds
// it, cut from the dictionary unless it is `keep` (which is entering the own
// entries under that name).
void dropCached(vprefDict *dict, const vname *name, vpref *keep) {
  if (!dict->cache || !vdictContains(dict->cache, name)) return;
  vpref *cached = entryOf(dict->cache, name);
  vdictRemove(dict->cache, name);
  if (cached && cached != keep) detach(cached, dict);
}

// The name under which the dictionary sits in its parent: its name, or with
// storage the tag of the storage resource in the resource that holds it
// (scanned from the last entry); null when there is none.
const vname *keyOf(const vprefDict *dict) {
  if (!(dict->pref.flags & vprefFLAG_STORAGE)) return dict->name;
  vresource holder = vresourceGetParent(dict->storage);
  if (!holder) return nullptr;
  for (uint32_t n = vresourceCount(holder); n-- > 0;) {
    const vname *tag = nullptr;
    if (vresourceGetNth(holder, n, &tag) == dict->storage) return tag;
  }
  return nullptr;
}

// Makes the dictionary an own entry of its parent under its key (adding a
// reference when it enters) and takes it out of the parent's cache.
void enterIntoParent(vprefDict *dict) {
  vprefDict *parent = dict->parent;
  dict->pref.flags &= ~static_cast<uint32_t>(vprefFLAG_ENTER_PARENT);
  if (!parent) return;
  const vname *key = keyOf(dict);
  if (!key) return;
  vdict *own = ensureTable(&parent->own);
  vpref *old = entryOf(own, key);
  if (old != asPref(dict)) {
    vprefRetain(asPref(dict));
    vprefHold hold{asPref(dict)};
    vdictSet(own, key, dict);
    hold.release();
    if (old) {
      detach(old, parent);
      vprefRelease(old);
    }
  }
  dropCached(parent, key, asPref(dict));
}

// ---- vpref ----------------------------------------------------------------------------------

void prefInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(prefClass), vinstanceSLOT_INIT)(object);
  asPref(object)->count = 1;
  asPref(object)->flags = 0;
}

void prefRelease(vpref *pref) {
  if (pref->count == vprefCOUNT_PINNED) return;
  if (--pref->count == 0) vinstanceDestroy(&pref->instance);
}

void prefSetResource(vpref *, vresource) {}
void prefStore(vpref *, vresource) {}
vinstance *prefGetScrap(vpref *) { return nullptr; }

// ---- values ---------------------------------------------------------------------------------

void valueInit(vinstance *object) {
  vclassGetSlot(prefClass, vinstanceSLOT_INIT)(object);
  reinterpret_cast<vprefValue *>(object)->value = nullptr;
}

void valueDestroy(vinstance *object) {
  auto *value = reinterpret_cast<vprefValue *>(object);
  vinstance *scrap = value->value;
  value->value = nullptr;
  if (scrap) vinstanceDestroy(scrap);
  vclassGetSlot(prefClass, vinstanceSLOT_DESTROY)(object);
}

bool valueIsSet(const vprefValue *value) { return (value->pref.flags & vprefFLAG_SET) != 0; }

void valueSetResource(vpref *pref, vresource resource) {
  auto *value = reinterpret_cast<vprefValue *>(pref);
  if (valueIsSet(value)) raiseArg("Preference Value already set.", "vprefSetResource");
  value->value = vresourceGetScrap(resource, nullptr);
  value->pref.flags |= vprefFLAG_SET | vprefFLAG_FROM_RESOURCE;
}

void valueStore(vpref *pref, vresource resource) {
  auto *value = reinterpret_cast<vprefValue *>(pref);
  if (!valueIsSet(value) || !value->value) raiseArg("Preference Value not set.", "vprefStore");
  vresourceSetScrap(resource, nullptr, value->value);
}

vinstance *valueGetScrap(vpref *pref) {
  auto *value = reinterpret_cast<vprefValue *>(pref);
  if (!valueIsSet(value)) raiseArg("Preference Value not set.", "vprefGetScrap");
  return value->value ? vscrapReferenceCreate(value->value) : nullptr;
}

void levelValueInit(vinstance *object) {
  valueInit(object);
  reinterpret_cast<LevelValue *>(object)->owner = nullptr;
  reinterpret_cast<LevelValue *>(object)->name = nullptr;
}

void levelValueDestroy(vinstance *object) {
  auto *level = reinterpret_cast<LevelValue *>(object);
  vprefDict *owner = level->owner;
  if (owner && owner->cache && vdictGet(owner->cache, level->name) == level) vdictRemove(owner->cache, level->name);
  level->owner = nullptr;
  valueDestroy(object);
}

// ---- dictionaries ---------------------------------------------------------------------------

void dictInit(vinstance *object) {
  vclassGetSlot(prefClass, vinstanceSLOT_INIT)(object);
  vprefDict *dict = asDict(asPref(object));
  dict->parent = nullptr;
  dict->name = nullptr;
  dict->cache = nullptr;
  dict->own = nullptr;
  dict->levels = nullptr;
  dict->top = nullptr;
  dict->levelRoom = 0;
}

// The non-null objects of a table.
std::vector<vpref *> objectsOf(const vdict *table) {
  std::vector<vpref *> objects;
  if (!table) return objects;
  vdictIterator walk;
  vdictInitIterator(&walk, table);
  while (vdictNext(&walk))
    if (auto *pref = static_cast<vpref *>(const_cast<void *>(vdictIteratorValue(&walk)))) objects.push_back(pref);
  return objects;
}

// Takes the dictionary's tables away: they are the caller's to free.
void takeTables(vprefDict *dict, vdict **cache, vdict **own) {
  *cache = dict->cache;
  *own = dict->own;
  dict->cache = nullptr;
  dict->own = nullptr;
}

// Shut-down: destroys every object reachable from the dictionary's tables
// exactly once, whatever their counts. One object may sit in several tables
// of the tree (two dictionaries, a cache and an own entry, two names, even
// an ancestor of its holder), so the whole tree is gathered first, every
// table is taken away and every tie cut, and only then is each object
// destroyed: none of those destroys reaches into a table or an object.
void destroyTree(vprefDict *dict) {
  std::vector<vpref *> gathered;
  std::unordered_set<vpref *> seen{asPref(dict)};
  std::vector<vprefDict *> dicts{dict};
  for (size_t at = 0; at < dicts.size(); ++at) {
    vdict *cache;
    vdict *own;
    takeTables(dicts[at], &cache, &own);
    for (vdict *table : {cache, own}) {
      if (!table) continue;
      for (vpref *pref : objectsOf(table)) {
        if (!seen.insert(pref).second) continue;
        gathered.push_back(pref);
        if (vprefIsDict(pref)) dicts.push_back(asDict(pref));
      }
      vdictDestroy(table);
    }
  }
  // Every parent or owner a gathered object points at is gathered too (an
  // object points only at a dictionary whose tables hold it).
  for (vpref *pref : gathered) {
    if (vprefIsDict(pref))
      asDict(pref)->parent = nullptr;
    else if (isLevelValue(pref))
      reinterpret_cast<LevelValue *>(pref)->owner = nullptr;
  }
  for (vpref *pref : gathered) vinstanceDestroy(&pref->instance);
}

void dictDestroy(vinstance *object) {
  vprefDict *dict = asDict(asPref(object));
  if (dict->pref.flags & vprefFLAG_DESTROY_HELD) {
    destroyTree(dict);
  } else {
    vdict *cache;
    vdict *own;
    takeTables(dict, &cache, &own);
    // Cached objects live on with whoever holds them, cut from this
    // dictionary; held ones are given back.
    for (vpref *pref : objectsOf(cache)) detach(pref, dict);
    if (cache) vdictDestroy(cache);
    std::vector<vpref *> held = objectsOf(own);
    if (own) vdictDestroy(own);
    for (vpref *pref : held) {
      detach(pref, dict);
      vprefRelease(pref);
    }
  }
  vmemFree(dict->levels);
  dict->levels = nullptr;
  dict->top = nullptr;
  dict->levelRoom = 0;
  vclassGetSlot(prefClass, vinstanceSLOT_DESTROY)(object);
}

void nestedDictDestroy(vinstance *object) {
  vprefDict *dict = asDict(asPref(object));
  vprefDict *parent = dict->parent;
  if (parent && parent->cache) {
    // The name is the key while the dictionary has no storage; with storage
    // the entry is found by its object, which needs no resource access.
    if (!(dict->pref.flags & vprefFLAG_STORAGE)) {
      if (vdictGet(parent->cache, dict->name) == dict) vdictRemove(parent->cache, dict->name);
    } else {
      vdictIterator walk;
      vdictInitIterator(&walk, parent->cache);
      while (vdictNext(&walk)) {
        if (vdictIteratorValue(&walk) == dict) {
          vdictRemove(parent->cache, vdictIteratorKey(&walk));
          break;
        }
      }
    }
  }
  dict->parent = nullptr;
  dictDestroy(object);
}

void dictSetResource(vpref *pref, vresource resource) {
  vprefDict *dict = asDict(pref);
  if (vresourceGetType(resource, nullptr) != vresDICTIONARY)
    raiseArg("resource is not a vresourceDICT.", "vprefSetResource");

  // The level goes on top; one already in the stack moves there.
  size_t count = levelCount(dict);
  size_t at = count;
  for (size_t i = 0; i < count; ++i)
    if (dict->levels[i] == resource) at = i;
  if (at < count) {
    std::memmove(dict->levels + at, dict->levels + at + 1, (count - 1 - at) * sizeof(vresource));
    dict->levels[count - 1] = resource;
  } else {
    if (count == dict->levelRoom) {
      size_t room = dict->levelRoom ? dict->levelRoom * 2 : 4;
      dict->levels = static_cast<vresource *>(vmemRealloc(dict->levels, room * sizeof(vresource)));
      dict->levelRoom = room;
    }
    dict->levels[count] = resource;
    ++count;
  }
  dict->top = dict->levels + count - 1;

  // Own entries the level also has: nested dictionaries take the level's
  // dictionary of that name; anything else gives way to the level's value.
  for (const vname *name : namesOf(dict->own, true)) {
    vpref *held = entryOf(dict->own, name);
    vresource entry = 0;
    if (!held || !vresourceTestGet(resource, name, &entry)) continue;
    if (vprefIsDict(held) && vresourceGetType(entry, nullptr) == vresDICTIONARY) {
      vprefSetResource(held, entry);
    } else {
      vdictSet(dict->own, name, nullptr);
      detach(held, dict);
      vprefRelease(held);
    }
  }
  // Cached objects the level shadows are made again by the next lookup.
  for (const vname *name : namesOf(dict->cache, false)) {
    vresource entry = 0;
    if (vresourceTestGet(resource, name, &entry)) dropCached(dict, name, nullptr);
  }
  if (dict->pref.flags & vprefFLAG_ENTER_PARENT) enterIntoParent(dict);
}

void dictStore(vpref *pref, vresource resource) {
  vprefDict *dict = asDict(pref);
  vresourceType type = vresourceGetType(resource, nullptr);
  if (type != vresDICTIONARY && type != vresUNTYPED)
    raiseArg("resource cannot be converted to a vresourceDICT", "vprefStore");
  if (!dict->own || vdictCount(dict->own) == 0) return;
  for (const vname *name : namesOf(dict->own, false)) {
    vresource entry = vresourceMake(resource, name);
    if (vpref *held = entryOf(dict->own, name)) vprefStore(held, entry);
  }
  dict->storage = resource;
  dict->pref.flags |= vprefFLAG_STORAGE;
}

vinstance *dictGetScrap(vpref *pref) { return vprefDictScrapCreate(asDict(pref)); }

void dictSet(vprefDict *dict, const vname *name, vpref *pref) {
  // A dictionary set into itself or into one below it would become its own
  // ancestor, and every walk up the tree (a save, entering the parents)
  // would go round for ever.
  if (pref && vprefIsDict(pref))
    for (vprefDict *at = dict; at; at = at->parent)
      if (asPref(at) == pref) raiseArg("A dictionary cannot be set into itself or below itself.", "vprefDictSet");
  dict->pref.flags &= ~static_cast<uint32_t>(vprefFLAG_LOOKED_UP);
  vdict *own = ensureTable(&dict->own);
  vpref *old = entryOf(own, name);
  if (pref) vprefRetain(pref);
  vprefHold hold{pref};
  vdictSet(own, name, pref);
  hold.release();
  // The new object is entered before the old one goes, so setting an object
  // again under its own name keeps it alive.
  if (old) {
    if (old != pref) detach(old, dict);
    vprefRelease(old);
  }
  if (pref && vprefIsDict(pref)) {
    vprefDict *child = asDict(pref);
    child->parent = dict;
    // The name replaces a storage: the dictionary's storage is now found
    // through its new parent.
    child->pref.flags &= ~static_cast<uint32_t>(vprefFLAG_STORAGE | vprefFLAG_ENTER_PARENT);
    child->name = name;
  }
  dropCached(dict, name, pref);

  // Every dictionary on the way to the root holds the one below it.
  for (vprefDict *at = dict; at->parent; at = at->parent) {
    const vname *key = keyOf(at);
    if (!key || entryOf(at->parent->own, key)) break;
    enterIntoParent(at);
  }
}

vpref *dictLookup(vprefDict *dict, const vname *name) {
  if (vpref *held = entryOf(dict->own, name)) return vprefRetain(held);
  if (vpref *cached = entryOf(dict->cache, name)) return vprefRetain(cached);
  size_t count = levelCount(dict);
  size_t found = count;
  vinstance *scrap = nullptr;
  for (size_t i = count; i-- > 0;) {
    if (vresourceTestGetScrap(dict->levels[i], name, &scrap)) {
      found = i;
      break;
    }
  }
  if (found == count) return nullptr;
  vprefInstanceHold scrapHold{scrap};

  vpref *result;
  if (vresourceGetType(dict->levels[found], name) != vresDICTIONARY) {
    vprefValue *value = vprefValueCreate(levelValueClass, scrapHold.release());
    auto *level = reinterpret_cast<LevelValue *>(value);
    level->owner = dict;
    level->name = name;
    result = &value->pref;
  } else {
    vprefDict *nested = asDict(asPref(vinstanceCreate(nestedDictClass)));
    vprefHold hold{asPref(nested)};
    // Every level up to the one found that has a dictionary of that name,
    // bottom first, so the nested dictionary sees the same layering.
    for (size_t i = 0; i <= found; ++i) {
      vresource entry = 0;
      if (vresourceTestGet(dict->levels[i], name, &entry) && vresourceGetType(entry, nullptr) == vresDICTIONARY)
        vprefSetResource(asPref(nested), entry);
    }
    nested->pref.flags |= vprefFLAG_LOOKED_UP | vprefFLAG_ENTER_PARENT;
    nested->name = name;
    nested->parent = dict;
    result = hold.release();
  }
  vprefHold hold{result};
  vdictSet(ensureTable(&dict->cache), name, result);
  return hold.release();
}

// The resource that stores the dictionary, made from its parent's storage
// when it has none of its own.
vresource storageOf(vprefDict *dict) {
  if (dict->pref.flags & vprefFLAG_STORAGE) return dict->storage;
  vprefDict *parent = dict->parent;
  if (!parent)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "No resource set for root of hierarchy.", vexSetProcedureName,
                 "vprefDictSave", vexEND);
  vresource parentStorage = storageOf(parent);
  const vname *name = dict->name;
  enterIntoParent(dict);
  vresource storage = vresourceMake(parentStorage, name);
  dict->storage = storage;
  dict->pref.flags |= vprefFLAG_STORAGE;
  return storage;
}

void dictSave(vprefDict *dict, const vname *name) {
  vresource storage = storageOf(dict);
  // Looked up before the entry is made, so that a name that is not found
  // leaves no empty entry behind.
  vprefHold hold{vprefDictLookup(dict, name)};
  if (!hold.get()) raiseArg("pref not found.", "vprefDictSave");
  vprefStore(hold.get(), vresourceMake(storage, name));
}

// ---- held scraps ----------------------------------------------------------------------------

void heldInit(vinstance *object) {
  vclassGetSlot(vdelegatorGetClass(), vinstanceSLOT_INIT)(object);
  reinterpret_cast<HeldScrap *>(object)->scrap = nullptr;
  reinterpret_cast<HeldScrap *>(object)->pref = nullptr;
}

void heldDestroy(vinstance *object) {
  auto *held = reinterpret_cast<HeldScrap *>(object);
  if (held->scrap) vinstanceDestroy(held->scrap);
  held->scrap = nullptr;
  if (held->pref) vprefRelease(held->pref);
  held->pref = nullptr;
  vclassGetSlot(vdelegatorGetClass(), vinstanceSLOT_DESTROY)(object);
}

vinstance *heldNextDelegate(vinstance *object, vinstance *previous, int) {
  return previous ? nullptr : reinterpret_cast<HeldScrap *>(object)->scrap;
}

vclass *levelValueGetClass() {
  return vclassBuildOnce(&levelValueClass, vprefGetValueClass, vprefRECORD_SIZE, sizeof(LevelValue), nullptr,
                         vclassSlot(vinstanceSLOT_INIT, levelValueInit),
                         vclassSlot(vinstanceSLOT_DESTROY, levelValueDestroy));
}

vclass *nestedDictGetClass() {
  return vclassBuildOnce(&nestedDictClass, vprefGetDictClass, vprefDictRECORD_SIZE, sizeof(vprefDict), nullptr,
                         vclassSlot(vinstanceSLOT_DESTROY, nestedDictDestroy));
}

vclass *heldScrapGetClass() {
  return vclassBuildOnce(&heldScrapClass, vdelegatorGetClass, vdelegatorRECORD_SIZE, sizeof(HeldScrap), nullptr,
                         vclassSlot(vinstanceSLOT_INIT, heldInit),
                         vclassSlot(vinstanceSLOT_DESTROY, heldDestroy),
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, heldNextDelegate));
}

}  // namespace

// ---- classes ----------------------------------------------------------------------------------

vclass *vprefGetClass(void) {
  return vclassBuildOnce(&prefClass, vinstanceGetClass, vprefRECORD_SIZE, sizeof(vpref), "vpref",
                         vclassSlot(vinstanceSLOT_INIT, prefInit),
                         vclassSlot(vprefSLOT_RELEASE, prefRelease),
                         vclassSlot(vprefSLOT_SET_RESOURCE, prefSetResource),
                         vclassSlot(vprefSLOT_STORE, prefStore),
                         vclassSlot(vprefSLOT_GET_SCRAP, prefGetScrap));
}

vclass *vprefGetValueClass(void) {
  return vclassBuildOnce(&valueClass, vprefGetClass, vprefRECORD_SIZE, sizeof(vprefValue), "vprefValue",
                         vclassSlot(vinstanceSLOT_INIT, valueInit),
                         vclassSlot(vinstanceSLOT_DESTROY, valueDestroy),
                         vclassSlot(vprefSLOT_SET_RESOURCE, valueSetResource),
                         vclassSlot(vprefSLOT_STORE, valueStore),
                         vclassSlot(vprefSLOT_GET_SCRAP, valueGetScrap),
                         [](vclass *) { levelValueGetClass(); });
}

vclass *vprefGetDictClass(void) {
  auto superclass = [] {
    vprefGetValueClass();  // the level values lookups make
    return vprefGetClass();
  };
  return vclassBuildOnce(&dictClass, superclass, vprefDictRECORD_SIZE, sizeof(vprefDict), "vprefDict",
                         vclassSlot(vinstanceSLOT_INIT, dictInit),
                         vclassSlot(vinstanceSLOT_DESTROY, dictDestroy),
                         vclassSlot(vprefSLOT_SET_RESOURCE, dictSetResource),
                         vclassSlot(vprefSLOT_STORE, dictStore),
                         vclassSlot(vprefSLOT_GET_SCRAP, dictGetScrap),
                         vclassSlot(vprefDictSLOT_SET, dictSet),
                         vclassSlot(vprefDictSLOT_LOOKUP, dictLookup),
                         vclassSlot(vprefDictSLOT_SAVE, dictSave),
                         [](vclass *) {
                           nestedDictGetClass();
                           vprefGetDictScrapClass();
                         });
}

// ---- objects ----------------------------------------------------------------------------------

vpref *vprefRetain(vpref *pref) {
  if (pref->count != vprefCOUNT_PINNED) ++pref->count;
  return pref;
}

int vprefIsDict(const vpref *pref) { return pref && dictClass && vinstanceIsKindOf(&pref->instance, dictClass); }

vprefValue *vprefValueCreate(vclass *cls, vinstance *scrap) {
  vprefInstanceHold hold{scrap};
  auto *value = reinterpret_cast<vprefValue *>(vinstanceCreate(cls));
  value->value = hold.release();
  if (value->value) value->pref.flags |= vprefFLAG_SET;
  return value;
}

vprefValue *vprefValueInit(void *memory, vclass *cls, vinstance *scrap) {
  vprefInstanceHold hold{scrap};
  auto *value = reinterpret_cast<vprefValue *>(vinstanceInitInPlace(memory, cls));
  value->value = hold.release();
  if (value->value) value->pref.flags |= vprefFLAG_SET;
  return value;
}

vinstance *vprefGetHeldScrap(vpref *pref) {
  vprefInstanceHold scrap{vprefGetScrap(pref)};
  if (!scrap.get() || vprefIsDict(pref)) return scrap.release();  // a dictionary scrap holds its own reference
  auto *held = reinterpret_cast<HeldScrap *>(vinstanceCreate(heldScrapGetClass()));
  held->scrap = scrap.release();
  held->pref = vprefRetain(pref);
  return &held->delegator.instance;
}

void vprefRemoveResource(vprefDict *dict, vresource resource) {
  size_t count = levelCount(dict);
  size_t at = count;
  for (size_t i = 0; i < count; ++i)
    if (dict->levels[i] == resource) at = i;
  if (at == count) return;
  std::memmove(dict->levels + at, dict->levels + at + 1, (count - 1 - at) * sizeof(vresource));
  if (--count == 0) {
    vmemFree(dict->levels);
    dict->levels = nullptr;
    dict->top = nullptr;
    dict->levelRoom = 0;
  } else {
    dict->top = dict->levels + count - 1;
  }
  // Nested dictionaries took their levels from the level's own
  // dictionaries of their names.
  for (const vname *name : namesOf(dict->own, true)) {
    vpref *held = entryOf(dict->own, name);
    vresource entry = 0;
    if (vprefIsDict(held) && vresourceTestGet(resource, name, &entry)) vprefRemoveResource(asDict(held), entry);
  }
  for (const vname *name : namesOf(dict->cache, false)) {
    vresource entry = 0;
    if (!vresourceTestGet(resource, name, &entry)) continue;
    vpref *cached = entryOf(dict->cache, name);
    if (cached && vprefIsDict(cached)) vprefRemoveResource(asDict(cached), entry);
    dropCached(dict, name, nullptr);
  }
}

// ---- iterating names --------------------------------------------------------------------------

namespace {

enum { phaseOwn = 0, phaseCache = 1, phaseLevels = 2, phaseDone = -1 };

void dropWalked(vprefDictIterator *iterator) {
  if (iterator->walked) vdictDestroy(iterator->walked);
  iterator->walked = nullptr;
}

// Starts walking a copy of the table of the current phase.
void startTable(vprefDictIterator *iterator) {
  dropWalked(iterator);
  const vdict *table = iterator->phase == phaseOwn ? iterator->dict->own : iterator->dict->cache;
  if (table) {
    iterator->walked = vdictClone(table);
    vdictInitIterator(&iterator->entries, iterator->walked);
  }
}

// Reports the name unless it was reported already.
bool report(vprefDictIterator *iterator, const vname *name) {
  if (vdictContains(iterator->reported, name)) return false;
  vdictSet(iterator->reported, name, name);
  iterator->name = name;
  return true;
}

[[noreturn]] void raiseComplete(const char *procedure) { raiseArg("Iteration complete.", procedure); }

}  // namespace

void vprefDictInitIterator(vprefDictIterator *iterator, vprefDict *dict) {
  iterator->dict = dict;
  iterator->phase = phaseOwn;
  iterator->reported = nullptr;
  iterator->entries.dict = nullptr;
  iterator->entries.slot = nullptr;
  iterator->levelLeft = -1;
  iterator->name = nullptr;
  iterator->walked = nullptr;
  iterator->reported = vdictCreate(vnameHash);
  try {
    startTable(iterator);
  } catch (...) {
    vprefDictDestroyIterator(iterator);
    throw;
  }
}

int vprefDictIteratorNext(vprefDictIterator *iterator) {
  vprefDict *dict = iterator->dict;
  for (;;) {
    if (iterator->phase == phaseDone) {
      iterator->name = nullptr;
      return 0;
    }
    if (iterator->phase == phaseOwn || iterator->phase == phaseCache) {
      const vdict *live = iterator->phase == phaseOwn ? dict->own : dict->cache;
      while (iterator->walked && vdictNext(&iterator->entries)) {
        auto *name = static_cast<const vname *>(vdictIteratorKey(&iterator->entries));
        // Read in the live table: an entry dropped since the copy is skipped.
        if (entryOf(live, name) && report(iterator, name)) return 1;
      }
      ++iterator->phase;
      if (iterator->phase == phaseCache)
        startTable(iterator);
      else
        dropWalked(iterator);
      continue;
    }
    size_t fromTop = static_cast<size_t>(iterator->phase - phaseLevels);
    size_t count = levelCount(dict);
    if (fromTop > count) raiseComplete("vprefDictIteratorNext");
    if (fromTop == count) {
      iterator->phase = phaseDone;
      continue;
    }
    vresource level = dict->levels[count - 1 - fromTop];
    if (iterator->levelLeft < 0) iterator->levelLeft = static_cast<int32_t>(vresourceCount(level));
    while (iterator->levelLeft > 0) {
      --iterator->levelLeft;
      if (report(iterator, vresourceGetNthTag(level, static_cast<uint32_t>(iterator->levelLeft)))) return 1;
    }
    ++iterator->phase;
    iterator->levelLeft = -1;
  }
}

const vname *vprefDictIteratorGetName(vprefDictIterator *iterator) {
  if (iterator->phase == phaseDone) raiseComplete("vprefDictIteratorGetName");
  if (iterator->phase >= phaseLevels &&
      static_cast<size_t>(iterator->phase - phaseLevels) >= levelCount(iterator->dict))
    raiseComplete("vprefDictIteratorGetName");
  return iterator->name;
}

vpref *vprefDictIteratorLookup(vprefDictIterator *iterator) {
  return vprefDictLookup(iterator->dict, vprefDictIteratorGetName(iterator));
}

void vprefDictDestroyIterator(vprefDictIterator *iterator) {
  dropWalked(iterator);
  if (iterator->reported) vdictDestroy(iterator->reported);
  iterator->reported = nullptr;
  iterator->name = nullptr;
  iterator->phase = phaseDone;
}
