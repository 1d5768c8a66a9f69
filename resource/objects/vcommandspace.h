// Command spaces: the ordered table in which a class, a window, a dialog or
// the application binds values to selectors, one dictionary per attribute.
//
// An entry is (attribute name, name-keyed dictionary selector to value,
// flags). Under "Command" the values are commands, under "Key" key bindings,
// under "Title" counted strings, under "State", "Toggle" and "Name" names
// (resource/objects/vcommand.h, vcommandGetAttributeKind). Entries keep the order in
// which they were added, except that a removal moves the last entry into the
// freed place. An owned dictionary (vcommandSpaceAddDict, loading, copying)
// is freed with its values when its entry goes or the space is destroyed.
//
// Attributed objects observe a space: when a dictionary is added, removed or
// replaced, each observer is offered the new value for its tag (its slot 38),
// or the value it sees without the dictionary (its slot 36). Observers are
// not owned; remove one before destroying it.
//
// Stored form: the object's dictionary ("Class" = "vcommandSpace", "Tag"),
// "Type" = "vcommandSpace", and "Dictionary", an array with one dictionary
// per owned entry: "Attribute" (a tag) and "Dictionary" (selector to value,
// written by the attribute's kind). Loading also takes the bare array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vcommand.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"

typedef char vname;

enum : uint16_t {
  vcommandSpaceENTRY_OWNED = 0x1  // the space frees the dictionary with its values
};

typedef struct vcommandSpaceEntry {
  const vname *attribute;
  vdict *dict;
  uint16_t flags;
} vcommandSpaceEntry;

inline constexpr int vcommandSpaceOBSERVER_ROOM = 2;
inline constexpr int vcommandSpaceENTRY_ROOM = 4;

// The arrays start in the instance's own room and move to the heap (doubling)
// when full; an instance is therefore never moved or copied bytewise.
typedef struct vcommandSpace {
  vobject object;
  vobject **observers;
  vobject **observersEnd;
  vobject **observersLimit;
  vcommandSpaceEntry *entries;
  vcommandSpaceEntry *entriesEnd;
  vcommandSpaceEntry *entriesLimit;
  vobject *observerRoom[vcommandSpaceOBSERVER_ROOM];
  vcommandSpaceEntry entryRoom[vcommandSpaceENTRY_ROOM];
} vcommandSpace;

// Walks the entries in order.
typedef struct vcommandSpaceIterator {
  const vcommandSpaceEntry *end;
  const vcommandSpaceEntry *current;  // the next entry to visit
} vcommandSpaceIterator;

// ---- slots (the record holds slots up to 23) ---------------------------------------

typedef void (*vcommandSpaceObserverFunc)(vcommandSpace *space, vobject *observer);
typedef void (*vcommandSpaceEntryFunc)(vcommandSpace *space, const vname *attribute, vdict *dict);
typedef void (*vcommandSpaceReplaceEntryFunc)(vcommandSpace *space, const vname *attribute, vdict *oldDict,
                                              vdict *newDict);

inline constexpr vclassSlotId<19, vcommandSpaceObserverFunc> vcommandSpaceSLOT_ADD_OBSERVER{};
inline constexpr vclassSlotId<20, vcommandSpaceObserverFunc> vcommandSpaceSLOT_REMOVE_OBSERVER{};
inline constexpr vclassSlotId<21, vcommandSpaceEntryFunc> vcommandSpaceSLOT_ADD_ENTRY{};
inline constexpr vclassSlotId<22, vcommandSpaceEntryFunc> vcommandSpaceSLOT_REMOVE_ENTRY{};
inline constexpr vclassSlotId<23, vcommandSpaceReplaceEntryFunc> vcommandSpaceSLOT_REPLACE_ENTRY{};

inline constexpr int vcommandSpaceRECORD_SIZE = vclassRecordSizeFor(23);

// The class, named "vcommandSpace" (built with the command module).
vclass *vcommandGetSpaceClass(void);

// Builds the class record into *cache (vclassBuildOnce); the command module
// calls it once at start-up (and destroys it again when its start-up fails
// later on).
vclass *_vcommandSpaceBuildClass(vclass **cache);

// A new empty space (vinstanceCreate); destroy it with vinstanceDestroy.
vcommandSpace *vcommandSpaceCreate(void);

// ---- operations, called through the space's own class -------------------------------

// Appends an observer (an attributed object).
void vcommandSpaceAddObserver(vcommandSpace *space, vobject *observer);
// Removes it, moving the last observer into its place; Arg when it is not one.
void vcommandSpaceRemoveObserver(vcommandSpace *space, vobject *observer);
// Appends an entry the space does not own, then offers the dictionary to every
// observer. Arg/Null for a null attribute or dictionary.
void vcommandSpaceAddEntry(vcommandSpace *space, const vname *attribute, vdict *dict);
// Removes the entry (attribute, dict), reverts the observers, frees an owned
// dictionary. Arg when the space holds no such entry.
void vcommandSpaceRemoveEntry(vcommandSpace *space, const vname *attribute, vdict *dict);
// Puts `newDict` in place of `oldDict` (an owned old dictionary is freed); the
// entry is not owned afterwards, also when both are the same dictionary. Arg
// when the space holds no entry (attribute, oldDict); Arg/Null for a null
// new dictionary.
void vcommandSpaceReplaceEntry(vcommandSpace *space, const vname *attribute, vdict *oldDict, vdict *newDict);

// ---- further operations --------------------------------------------------------------

// vcommandSpaceAddEntry, then the new entry is owned. When the add raises
// (the entries cannot grow, an observer raises), the space keeps no entry
// for it and the dictionary stays the caller's.
void vcommandSpaceAddDict(vcommandSpace *space, const vname *attribute, vdict *dict);
// A space loaded from a resource: through vobjectLoadNew when the resource has
// a "Class" tag (a stored subclass comes back as itself), else a plain space.
// A stored class that is not vcommandSpace or below it raises "Undefined
// Class" before anything is made.
vcommandSpace *vcommandSpaceLoadNew(vresource resource);
// The same into caller memory the size of a plain space: a stored subclass
// whose instances are larger is refused ("Undefined Class") as well.
vcommandSpace *vcommandSpaceLoadInto(void *memory, vresource resource);
// The memory becomes a copy of the space (without its observers).
vcommandSpace *vcommandSpaceCloneInto(const vcommandSpace *space, void *memory);

void vcommandSpaceInitIterator(vcommandSpaceIterator *iterator, const vcommandSpace *space);
// The next entry, or null at the end.
const vcommandSpaceEntry *vcommandSpaceNextEntry(vcommandSpaceIterator *iterator);
inline size_t vcommandSpaceEntryCount(const vcommandSpace *space) {
  return static_cast<size_t>(space->entriesEnd - space->entries);
}
inline size_t vcommandSpaceObserverCount(const vcommandSpace *space) {
  return static_cast<size_t>(space->observersEnd - space->observers);
}

// The value bound to the selector by the first entry of that attribute that
// binds it to a non-null value; null when none.
const void *vcommandSpaceLookup(const vcommandSpace *space, const vname *attribute, const vname *selector);
// dictionary[entry's attribute] = value for every entry (in order) binding the
// selector to a non-null value; a later entry of one attribute wins.
void vcommandSpaceCollect(const vcommandSpace *space, const vname *selector, vdict *dict);
// The dictionary without the selectors that entries of `attribute` or of
// "Command" bind to non-null values: the very dictionary when nothing goes,
// else a new one the caller frees (vdictDestroy). The given one never changes.
vdict *vcommandSpaceFilterDict(const vcommandSpace *space, const vname *attribute, vdict *dict);
// vcommandInvertKeyDict for every "Key" entry, in order.
void vcommandSpaceCollectKeys(const vcommandSpace *space, vdict *lookup);
