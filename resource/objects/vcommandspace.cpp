// Command spaces: entries of (attribute, selector dictionary), observers,
// lookup, collection and filtering, copying, loading and storing.
#include "resource/objects/vcommandspace.h"

#include <algorithm>
#include <cstring>

#include "resource/objects/vobject.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

struct Names {
  const vname *command;
  const vname *key;
  const vname *attribute;
  const vname *dictionary;
  const vname *type;
  const vname *classTag;
  const vname *spaceName;
};

// Interned on first use; names last for the process.
const Names &names() {
  static const Names interned{vnameInternLiteral("Command"),    vnameInternLiteral("Key"),
                              vnameInternLiteral("Attribute"),  vnameInternLiteral("Dictionary"),
                              vnameInternLiteral("Type"),       vnameInternLiteral("Class"),
                              vnameInternLiteral("vcommandSpace")};
  return interned;
}

[[noreturn]] void raiseArg(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetProcedureName, procedure, vexEND);
}

vcommandSpace *asSpace(vobject *object) { return reinterpret_cast<vcommandSpace *>(object); }
vcommandSpace *asSpace(vinstance *instance) { return reinterpret_cast<vcommandSpace *>(instance); }

template <int Index, class Fn>
Fn slotOf(const vcommandSpace *space, vclassSlotId<Index, Fn> slot) {
  return vclassGetSlot(vobjectClassOf(&space->object), slot);
}

void initArrays(vcommandSpace *space) {
  space->observers = space->observerRoom;
  space->observersEnd = space->observerRoom;
  space->observersLimit = space->observerRoom + vcommandSpaceOBSERVER_ROOM;
  space->entries = space->entryRoom;
  space->entriesEnd = space->entryRoom;
  space->entriesLimit = space->entryRoom + vcommandSpaceENTRY_ROOM;
}

// Frees a dictionary and, through the attribute's kind, its values.
void freeDict(const vname *attribute, vdict *dict) {
  vcommandDestroyKindDict(vcommandGetAttributeKind(attribute), dict);
}

// Entries taken out of a space: the owned dictionaries (and a heap entry
// array) are freed when this goes, on every exit.
struct DetachedEntries {
  vcommandSpaceEntry room[vcommandSpaceENTRY_ROOM];
  vcommandSpaceEntry *begin = room;
  vcommandSpaceEntry *end = room;
  bool heap = false;

  DetachedEntries() = default;
  DetachedEntries(const DetachedEntries &) = delete;
  DetachedEntries &operator=(const DetachedEntries &) = delete;
  ~DetachedEntries() {
    for (const vcommandSpaceEntry *entry = begin; entry != end; ++entry)
      if (entry->flags & vcommandSpaceENTRY_OWNED) freeDict(entry->attribute, entry->dict);
    if (heap) vmemFree(begin);
  }
  // Takes every entry of the space, which is left empty in its own room.
  void takeAll(vcommandSpace *space) {
    size_t count = vcommandSpaceEntryCount(space);
    if (space->entries == space->entryRoom) {
      std::copy(space->entries, space->entriesEnd, room);
      begin = room;
    } else {
      begin = space->entries;
      heap = true;
    }
    end = begin + count;
    space->entries = space->entriesEnd = space->entryRoom;
    space->entriesLimit = space->entryRoom + vcommandSpaceENTRY_ROOM;
  }
  void takeOne(const vcommandSpaceEntry &entry) { *end++ = entry; }
};

// A deep copy of an owned dictionary: the same hash, each value copied by
// the attribute's kind (the values themselves when it has none).
vdict *copyDict(const vname *attribute, const vdict *source) {
  const vcommandAttributeKind *kind = vcommandGetAttributeKind(attribute);
  if (!kind) return vdictClone(source);
  struct Guard {
    const vname *attribute;
    vdict *dict;
    ~Guard() {
      if (dict) freeDict(attribute, dict);
    }
  } guard{attribute, vdictCreate(source->hash)};
  vdictIterator iterator;
  vdictInitIterator(&iterator, source);
  while (vdictNext(&iterator)) {
    const void *value = vdictIteratorValue(&iterator);
    const void *copy = value ? kind->copy(value) : nullptr;
    try {
      vdictSet(guard.dict, vdictIteratorKey(&iterator), copy);
    } catch (...) {
      if (copy) kind->free(copy);
      throw;
    }
  }
  vdict *dict = guard.dict;
  guard.dict = nullptr;
  return dict;
}

// Gives the destination (already initialised, with no entries) a copy of
// the source's entries: its own room when the source's entries are in the
// source's room, else a heap array of the source's capacity.
void copyEntries(const vcommandSpace *source, vcommandSpace *destination) {
  size_t count = vcommandSpaceEntryCount(source);
  if (source->entries != source->entryRoom) {
    size_t capacity = static_cast<size_t>(source->entriesLimit - source->entries);
    vcommandSpaceEntry *array = static_cast<vcommandSpaceEntry *>(vmemAlloc(sizeof(vcommandSpaceEntry) * capacity));
    destination->entries = array;
    destination->entriesEnd = array;
    destination->entriesLimit = array + capacity;
  }
  for (size_t i = 0; i < count; ++i) {
    vcommandSpaceEntry entry = source->entries[i];
    if (entry.flags & vcommandSpaceENTRY_OWNED) entry.dict = copyDict(entry.attribute, entry.dict);
    *destination->entriesEnd++ = entry;
  }
}

// Frees the owned dictionaries and a heap entry array; leaves the space with
// no entries, in its own room.
void clearEntries(vcommandSpace *space) {
  DetachedEntries detached;
  detached.takeAll(space);
}

// Makes room for one more item in an array that starts in the instance's own
// room and doubles on the heap.
template <class T>
void growIfFull(T *&begin, T *&end, T *&limit, T *room) {
  if (end != limit) return;
  size_t count = static_cast<size_t>(end - begin);
  size_t capacity = count * 2;
  T *array;
  if (begin == room) {
    array = static_cast<T *>(vmemAlloc(sizeof(T) * capacity));
    std::memcpy(static_cast<void *>(array), begin, sizeof(T) * count);
  } else {
    array = static_cast<T *>(vmemRealloc(begin, sizeof(T) * capacity));
  }
  begin = array;
  end = array + count;
  limit = array + capacity;
}

vcommandSpaceEntry *findEntry(vcommandSpace *space, const vname *attribute, const vdict *dict) {
  for (vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry)
    if (entry->attribute == attribute && entry->dict == dict) return entry;
  return nullptr;
}

// 1 when the dictionary binds the selector to a non-null value.
bool binds(const vdict *dict, const vname *selector) { return dict && vdictGet(dict, selector) != nullptr; }

// Offers the observer, for every selector of `dict` that `stays` does not
// bind, the value it sees without `dict` (its own lookup).
void revertObserver(vobject *observer, const vname *attribute, const vdict *dict, const vdict *stays) {
  vdictGuard reverted;
  vdictIterator iterator;
  vdictInitIterator(&iterator, dict);
  while (vdictNext(&iterator)) {
    const vname *selector = static_cast<const vname *>(vdictIteratorKey(&iterator));
    if (binds(stays, selector)) continue;
    if (!reverted) reverted.reset(vdictCreate(vnameHash));
    vdictSet(reverted.get(), selector, vobjectLookupCommand(observer, attribute, selector));
  }
  if (reverted) vobjectSetAttributeFromDict(observer, attribute, reverted.get());
}

void revertObservers(vcommandSpace *space, const vname *attribute, const vdict *dict, const vdict *stays) {
  // By index: an observer may add or remove observers while it is told.
  for (size_t i = 0; i < vcommandSpaceObserverCount(space); ++i)
    revertObserver(space->observers[i], attribute, dict, stays);
}

void offerObservers(vcommandSpace *space, const vname *attribute, vdict *dict) {
  for (size_t i = 0; i < vcommandSpaceObserverCount(space); ++i)
    vobjectSetAttributeFromDict(space->observers[i], attribute, dict);
}

// ---- slots ------------------------------------------------------------------------------

void spaceInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  initArrays(asSpace(instance));
}

void spaceDestroy(vinstance *instance) {
  vcommandSpace *space = asSpace(instance);
  clearEntries(space);
  if (space->observers != space->observerRoom) vmemFree(space->observers);
  space->observers = space->observersEnd = space->observersLimit = space->observerRoom;
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void spaceCopy(vobject *sourceObject, vobject *destinationObject) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  if (sourceObject == destinationObject) return;
  vcommandSpace *source = asSpace(sourceObject);
  vcommandSpace *destination = asSpace(destinationObject);
  {
    // The old entries leave the space before anyone is told, so every
    // observer sees the space without them and no freed dictionary stays
    // reachable from it.
    DetachedEntries detached;
    detached.takeAll(destination);
    for (const vcommandSpaceEntry *entry = detached.begin; entry != detached.end; ++entry)
      revertObservers(destination, entry->attribute, entry->dict, nullptr);
  }
  copyEntries(source, destination);
  for (size_t i = 0; i < vcommandSpaceEntryCount(destination); ++i) {
    vcommandSpaceEntry entry = destination->entries[i];
    offerObservers(destination, entry.attribute, entry.dict);
  }
}

vobject *spaceCopyInit(vobject *sourceObject, vobject *memory) {
  vobject *object = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  vcommandSpace *space = asSpace(memory);
  initArrays(space);
  try {
    copyEntries(asSpace(sourceObject), space);
  } catch (...) {
    clearEntries(space);
    throw;
  }
  return object;
}

void spaceLoadInit(vobject *memory, vresource resource) {
  vcommandSpace *space = asSpace(memory);
  initArrays(space);
  // A bare array holds the entries alone: it has no "Tag" to read (asking an
  // array for a tag would try to make it a dictionary), so the tag is null.
  bool dictionary = vresourceGetType(resource, nullptr) == vresDICTIONARY;
  if (dictionary)
    vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  else
    memory->tag = nullptr;
  const Names &n = names();
  try {
    vresource array = dictionary ? vresourceGet(resource, n.dictionary) : resource;
    uint32_t count = vresourceCount(array);
    if (count > vcommandSpaceENTRY_ROOM) {
      vcommandSpaceEntry *entries = static_cast<vcommandSpaceEntry *>(vmemAlloc(sizeof(vcommandSpaceEntry) * count));
      space->entries = space->entriesEnd = entries;
      space->entriesLimit = entries + count;
    }
    for (uint32_t i = 0; i < count; ++i) {
      vresource element = vresourceGetElement(array, i);
      const vname *attribute = vresourceGetTag(element, n.attribute);
      vresource stored = vresourceGet(element, n.dictionary);
      vdict *dict = vcommandLoadKindDict(vcommandGetAttributeKind(attribute), stored);
      *space->entriesEnd++ = vcommandSpaceEntry{attribute, dict, vcommandSpaceENTRY_OWNED};
    }
  } catch (...) {
    clearEntries(space);
    throw;
  }
}

// The dictionary's selectors bound to non-null values, in the order of their
// texts, so a store writes the same file whatever the dictionary's history.
struct SortedSelectors {
  const vname **names = nullptr;
  size_t count = 0;

  explicit SortedSelectors(const vdict *dict) {
    names = static_cast<const vname **>(vmemAlloc(sizeof(const vname *) * (vdictCount(dict) + 1)));
    vdictIterator iterator;
    vdictInitIterator(&iterator, dict);
    while (vdictNext(&iterator))
      if (vdictIteratorValue(&iterator)) names[count++] = static_cast<const vname *>(vdictIteratorKey(&iterator));
    std::sort(names, names + count, [](const vname *a, const vname *b) { return std::strcmp(a, b) < 0; });
  }
  SortedSelectors(const SortedSelectors &) = delete;
  SortedSelectors &operator=(const SortedSelectors &) = delete;
  ~SortedSelectors() { vmemFree(names); }
};

void spaceStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vcommandSpace *space = asSpace(object);
  const Names &n = names();
  vresourceSetTag(resource, n.type, n.spaceName);
  uint32_t owned = 0;
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry)
    if (entry->flags & vcommandSpaceENTRY_OWNED) ++owned;
  vresource array = vresourceCreateArray(resource, n.dictionary, vresDICTIONARY, owned);
  uint32_t i = 0;
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry) {
    if (!(entry->flags & vcommandSpaceENTRY_OWNED)) continue;
    vresource element = vresourceCreateArrayElement(array, i++, vresDICTIONARY);
    vresourceSetTag(element, n.attribute, entry->attribute);
    vresource stored = vresourceCreate(element, n.dictionary, vresDICTIONARY);
    const vcommandAttributeKind *kind = vcommandGetAttributeKind(entry->attribute);
    if (!kind) continue;
    SortedSelectors selectors(entry->dict);
    for (size_t k = 0; k < selectors.count; ++k)
      kind->store(vdictGet(entry->dict, selectors.names[k]), vresourceMake(stored, selectors.names[k]));
  }
}

void spaceAddObserver(vcommandSpace *space, vobject *observer) {
  growIfFull(space->observers, space->observersEnd, space->observersLimit, space->observerRoom);
  *space->observersEnd++ = observer;
}

void spaceRemoveObserver(vcommandSpace *space, vobject *observer) {
  for (vobject **at = space->observers; at != space->observersEnd; ++at) {
    if (*at != observer) continue;
    *at = *(space->observersEnd - 1);
    --space->observersEnd;
    return;
  }
  raiseArg("vcommandSpaceRemoveObserver");
}

// Every entry holds a dictionary (lookups read it without checking).
void checkEntry(const vname *attribute, const vdict *dict, const char *procedure) {
  if (!attribute || !dict)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "an entry needs an attribute and a dictionary", vexSetProcedureName,
                 procedure, vexEND);
}

void spaceAddEntry(vcommandSpace *space, const vname *attribute, vdict *dict) {
  checkEntry(attribute, dict, "vcommandSpaceAddEntry");
  growIfFull(space->entries, space->entriesEnd, space->entriesLimit, space->entryRoom);
  *space->entriesEnd++ = vcommandSpaceEntry{attribute, dict, 0};
  offerObservers(space, attribute, dict);
}

void spaceRemoveEntry(vcommandSpace *space, const vname *attribute, vdict *dict) {
  vcommandSpaceEntry *entry = findEntry(space, attribute, dict);
  if (!entry) raiseArg("vcommandSpaceRemoveEntry");
  DetachedEntries detached;
  detached.takeOne(*entry);
  *entry = *(space->entriesEnd - 1);
  --space->entriesEnd;
  // From here the space no longer holds the entry; an owned dictionary is
  // freed on every exit.
  revertObservers(space, attribute, dict, nullptr);
}

void spaceReplaceEntry(vcommandSpace *space, const vname *attribute, vdict *oldDict, vdict *newDict) {
  vcommandSpaceEntry *entry = findEntry(space, attribute, oldDict);
  if (!entry) raiseArg("vcommandSpaceReplaceEntry");
  checkEntry(attribute, newDict, "vcommandSpaceReplaceEntry");
  if (newDict == oldDict) {
    entry->flags = static_cast<uint16_t>(entry->flags & ~vcommandSpaceENTRY_OWNED);
    return;
  }
  DetachedEntries detached;
  detached.takeOne(vcommandSpaceEntry{attribute, oldDict, entry->flags});
  entry->dict = newDict;
  entry->flags = static_cast<uint16_t>(entry->flags & ~vcommandSpaceENTRY_OWNED);
  for (size_t i = 0; i < vcommandSpaceObserverCount(space); ++i) {
    revertObserver(space->observers[i], attribute, oldDict, newDict);
    vobjectSetAttributeFromDict(space->observers[i], attribute, newDict);
  }
}

}  // namespace

vclass *_vcommandSpaceBuildClass(vclass **cache) {
  return vclassBuildOnce(
      cache, vobjectGetClass, vcommandSpaceRECORD_SIZE, sizeof(vcommandSpace), "vcommandSpace",
      vobjectStoredSlots({spaceInit, spaceDestroy, spaceCopy, spaceCopyInit, spaceLoadInit, spaceStore}),
      vclassSlot(vcommandSpaceSLOT_ADD_OBSERVER, spaceAddObserver),
      vclassSlot(vcommandSpaceSLOT_REMOVE_OBSERVER, spaceRemoveObserver),
      vclassSlot(vcommandSpaceSLOT_ADD_ENTRY, spaceAddEntry),
      vclassSlot(vcommandSpaceSLOT_REMOVE_ENTRY, spaceRemoveEntry),
      vclassSlot(vcommandSpaceSLOT_REPLACE_ENTRY, spaceReplaceEntry));
}

vcommandSpace *vcommandSpaceCreate(void) {
  return reinterpret_cast<vcommandSpace *>(vinstanceCreate(vcommandGetSpaceClass()));
}

void vcommandSpaceAddObserver(vcommandSpace *space, vobject *observer) {
  slotOf(space, vcommandSpaceSLOT_ADD_OBSERVER)(space, observer);
}

void vcommandSpaceRemoveObserver(vcommandSpace *space, vobject *observer) {
  slotOf(space, vcommandSpaceSLOT_REMOVE_OBSERVER)(space, observer);
}

void vcommandSpaceAddEntry(vcommandSpace *space, const vname *attribute, vdict *dict) {
  slotOf(space, vcommandSpaceSLOT_ADD_ENTRY)(space, attribute, dict);
}

void vcommandSpaceRemoveEntry(vcommandSpace *space, const vname *attribute, vdict *dict) {
  slotOf(space, vcommandSpaceSLOT_REMOVE_ENTRY)(space, attribute, dict);
}

void vcommandSpaceReplaceEntry(vcommandSpace *space, const vname *attribute, vdict *oldDict, vdict *newDict) {
  slotOf(space, vcommandSpaceSLOT_REPLACE_ENTRY)(space, attribute, oldDict, newDict);
}

void vcommandSpaceAddDict(vcommandSpace *space, const vname *attribute, vdict *dict) {
  // The entry this call adds: looked for among the entries added since, so
  // that an older entry of the same pair is never taken for it.
  const size_t before = vcommandSpaceEntryCount(space);
  auto added = [&]() -> vcommandSpaceEntry * {
    for (vcommandSpaceEntry *entry = space->entries + before; entry < space->entriesEnd; ++entry)
      if (entry->attribute == attribute && entry->dict == dict) return entry;
    return nullptr;
  };
  try {
    vcommandSpaceAddEntry(space, attribute, dict);
  } catch (...) {
    // A failed add leaves no entry and the dictionary with the caller, who
    // frees it: an entry left behind, owned or not, would be freed or read
    // after that. Observers already told are told again without it.
    if (vcommandSpaceEntry *entry = added()) {
      *entry = *(space->entriesEnd - 1);
      --space->entriesEnd;
      vexDiscarding([&] { revertObservers(space, attribute, dict, nullptr); });
    }
    throw;
  }
  if (vcommandSpaceEntry *entry = added())
    entry->flags = static_cast<uint16_t>(entry->flags | vcommandSpaceENTRY_OWNED);
}

namespace {

// 1 when the resource is a dictionary holding a "Class" tag.
bool hasClassTag(vresource resource) {
  if (vresourceGetType(resource, nullptr) != vresDICTIONARY) return false;
  vresource entry = 0;
  return vresourceTestGet(resource, names().classTag, &entry) && vresourceGetType(entry, nullptr) == vresTAG;
}

// A stored class that is not a command space is refused before anything is
// made of it: its load would not build a space.
void checkStoredSpaceClass(vresource resource, const char *procedure) {
  vclass *cls = vobjectLoadClass(resource);
  if (vclassIsSubclass(cls, vcommandGetSpaceClass())) return;
  _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, "resource object's class is not a command space",
               vexSetProcedureName, procedure, vobjectSetClassNameArg, vclassGetName(cls), vexEND);
}

}  // namespace

vcommandSpace *vcommandSpaceLoadNew(vresource resource) {
  vclass *cls = vcommandGetSpaceClass();
  if (hasClassTag(resource)) {
    checkStoredSpaceClass(resource, "vcommandSpaceLoadNew");
    return asSpace(vobjectLoadNew(resource));
  }
  void *memory = vclassAllocInstanceMemory(cls);
  vcommandSpace *space = static_cast<vcommandSpace *>(memory);
  space->object.instance.isa = cls;
  try {
    vclassGetSlot(cls, vobjectSLOT_LOAD_INIT)(&space->object, resource);
  } catch (...) {
    vclassFreeInstanceMemory(cls, memory);
    throw;
  }
  return space;
}

vcommandSpace *vcommandSpaceLoadInto(void *memory, vresource resource) {
  vclass *cls = vcommandGetSpaceClass();
  if (hasClassTag(resource)) {
    // The memory holds a plain space: a stored subclass must fit in it.
    checkStoredSpaceClass(resource, "vcommandSpaceLoadInto");
  }
  return asSpace(vobjectLoadIntoClassOrOwn(memory, cls, resource));
}

vcommandSpace *vcommandSpaceCloneInto(const vcommandSpace *space, void *memory) {
  vclass *cls = vcommandGetSpaceClass();
  vcommandSpace *copy = static_cast<vcommandSpace *>(memory);
  copy->object.instance.isa = cls;
  return asSpace(vclassGetSlot(cls, vobjectSLOT_COPY_INIT)(const_cast<vobject *>(&space->object), &copy->object));
}

void vcommandSpaceInitIterator(vcommandSpaceIterator *iterator, const vcommandSpace *space) {
  iterator->current = space->entries;
  iterator->end = space->entriesEnd;
}

const vcommandSpaceEntry *vcommandSpaceNextEntry(vcommandSpaceIterator *iterator) {
  if (iterator->current == iterator->end) return nullptr;
  return iterator->current++;
}

const void *vcommandSpaceLookup(const vcommandSpace *space, const vname *attribute, const vname *selector) {
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry) {
    if (entry->attribute != attribute) continue;
    if (const void *value = vdictGet(entry->dict, selector)) return value;
  }
  return nullptr;
}

void vcommandSpaceCollect(const vcommandSpace *space, const vname *selector, vdict *dict) {
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry)
    if (const void *value = vdictGet(entry->dict, selector)) vdictSet(dict, entry->attribute, value);
}

vdict *vcommandSpaceFilterDict(const vcommandSpace *space, const vname *attribute, vdict *dict) {
  const vname *command = names().command;
  vdictGuard result;
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry) {
    if (entry->attribute != attribute && entry->attribute != command) continue;
    vdictIterator iterator;
    vdictInitIterator(&iterator, entry->dict);
    while (vdictNext(&iterator)) {
      if (!vdictIteratorValue(&iterator)) continue;
      const void *selector = vdictIteratorKey(&iterator);
      vdict *current = result ? result.get() : dict;
      if (!vdictContains(current, selector)) continue;
      if (!result) result.reset(vdictClone(dict));
      vdictRemove(result.get(), selector);
    }
  }
  if (!result) return dict;
  return result.release();
}

void vcommandSpaceCollectKeys(const vcommandSpace *space, vdict *lookup) {
  const vname *key = names().key;
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry)
    if (entry->attribute == key) vcommandInvertKeyDict(entry->dict, lookup);
}
