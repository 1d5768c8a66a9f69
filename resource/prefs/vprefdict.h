// Preference objects: reference-counted values and layered dictionaries.
//
// A value (vprefValue) holds one scrap. A dictionary (vprefDict) maps names
// to further preference objects: its own entries (set explicitly) sit above
// a stack of resource dictionaries (levels); a lookup answers from the own
// entries, then from a weak cache of objects made by earlier lookups, then
// from the levels, the most recently pushed first. Whoever receives an
// object from a lookup or a getter owns one reference and gives it back with
// vprefRelease.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"

typedef char vname;

// ---- objects --------------------------------------------------------------------------------

// Flags of every preference object.
enum : uint32_t {
  vprefFLAG_DESTROY_HELD = 0x01,  // dictionary: destroy held objects with it (root shut-down)
  vprefFLAG_FROM_RESOURCE = 0x02,  // value: came from a resource
  vprefFLAG_SET = 0x04,            // value: a value is set
  vprefFLAG_SCALAR = 0x08,         // value: entered as a scalar by the preference manager
  vprefFLAG_STRUCTURED = 0x10,     // value: entered as a structure by the preference manager
  vprefFLAG_ENTER_PARENT = 0x20,   // dictionary: enter into the parent's own entries at the next level
  vprefFLAG_STORAGE = 0x40,        // dictionary: `storage` holds its storage resource
  vprefFLAG_LOOKED_UP = 0x80,      // dictionary: made by a lookup, never given an own entry
};

typedef struct vpref {
  vinstance instance;  // the class word
  int32_t count;       // references held
  uint32_t flags;      // vprefFLAG_*
} vpref;

typedef struct vprefValue {
  vpref pref;
  vinstance *value;  // the scrap (owned), or null
} vprefValue;

typedef struct vprefDict {
  vpref pref;
  struct vprefDict *parent;  // the enclosing dictionary, or null
  union {
    const vname *name;  // the name in the parent (without vprefFLAG_STORAGE)
    vresource storage;  // the resource that stores it (with vprefFLAG_STORAGE)
  };
  vdict *cache;         // name -> objects made by lookups (no reference held); null until needed
  vdict *own;           // name -> objects held (one reference each; may map to null); null until needed
  vresource *levels;    // resource dictionaries, bottom first; null when empty
  vresource *top;       // the top entry of `levels`
  size_t levelRoom;     // entries allocated in `levels`
} vprefDict;

// Slots of vpref (13-16) and vprefDict (17-19).
typedef void (*vprefReleaseFunc)(vpref *pref);
typedef void (*vprefSetResourceFunc)(vpref *pref, vresource resource);
typedef void (*vprefStoreFunc)(vpref *pref, vresource resource);
typedef vinstance *(*vprefGetScrapFunc)(vpref *pref);
typedef void (*vprefDictSetFunc)(vprefDict *dict, const vname *name, vpref *pref);
typedef vpref *(*vprefDictLookupFunc)(vprefDict *dict, const vname *name);
typedef void (*vprefDictSaveFunc)(vprefDict *dict, const vname *name);
inline constexpr vclassSlotId<13, vprefReleaseFunc> vprefSLOT_RELEASE{};
inline constexpr vclassSlotId<14, vprefSetResourceFunc> vprefSLOT_SET_RESOURCE{};
inline constexpr vclassSlotId<15, vprefStoreFunc> vprefSLOT_STORE{};
inline constexpr vclassSlotId<16, vprefGetScrapFunc> vprefSLOT_GET_SCRAP{};
inline constexpr vclassSlotId<17, vprefDictSetFunc> vprefDictSLOT_SET{};
inline constexpr vclassSlotId<18, vprefDictLookupFunc> vprefDictSLOT_LOOKUP{};
inline constexpr vclassSlotId<19, vprefDictSaveFunc> vprefDictSLOT_SAVE{};
inline constexpr int vprefRECORD_SIZE = vclassRecordSizeFor(16);
inline constexpr int vprefDictRECORD_SIZE = vclassRecordSizeFor(19);

// Class getters; each builds its class on first use.
vclass *vprefGetClass(void);
vclass *vprefGetValueClass(void);
vclass *vprefGetDictClass(void);
vclass *vprefGetDictScrapClass(void);
vclass *vprefGetDictScrapIteratorClass(void);

// A count that no retain or release changes: an object that must never be
// freed by a release (the preference manager's root) carries it.
inline constexpr int32_t vprefCOUNT_PINNED = INT32_MAX;

// Adds a reference; returns the object.
vpref *vprefRetain(vpref *pref);

// Dispatch through the slots.
inline void vprefRelease(vpref *pref) {
  vclassGetSlot(pref->instance.isa, vprefSLOT_RELEASE)(pref);
}
// Scope guards for implementations: each gives back what it holds (releases
// the reference, destroys the instance) at the end of its scope unless
// release() has handed it on.
using vprefHold = vguard<vpref, vprefRelease>;
using vprefInstanceHold = vinstanceGuard;

inline void vprefSetResource(vpref *pref, vresource resource) {
  vclassGetSlot(pref->instance.isa, vprefSLOT_SET_RESOURCE)(pref, resource);
}
inline void vprefStore(vpref *pref, vresource resource) {
  vclassGetSlot(pref->instance.isa, vprefSLOT_STORE)(pref, resource);
}
// A new scrap (the caller destroys it), or null.
inline vinstance *vprefGetScrap(vpref *pref) {
  return vclassGetSlot(pref->instance.isa, vprefSLOT_GET_SCRAP)(pref);
}
inline void vprefDictSet(vprefDict *dict, const vname *name, vpref *pref) {
  vclassGetSlot(dict->pref.instance.isa, vprefDictSLOT_SET)(dict, name, pref);
}
// A reference (the caller releases it), or null.
inline vpref *vprefDictLookup(vprefDict *dict, const vname *name) {
  return vclassGetSlot(dict->pref.instance.isa, vprefDictSLOT_LOOKUP)(dict, name);
}
inline void vprefDictSave(vprefDict *dict, const vname *name) {
  vclassGetSlot(dict->pref.instance.isa, vprefDictSLOT_SAVE)(dict, name);
}

// A value of the class (vprefGetValueClass or a subclass) holding the scrap
// (taken); vprefFLAG_SET when the scrap is not null. Count 1.
vprefValue *vprefValueCreate(vclass *cls, vinstance *scrap);
vprefValue *vprefValueInit(void *memory, vclass *cls, vinstance *scrap);

// 1 when the object is a vprefDict (or a subclass).
int vprefIsDict(const vpref *pref);

// Takes a level out of the dictionary's stack (nothing when it is not
// there), for a resource dictionary that is about to go (its file closes)
// or whose contents are about to be replaced: the objects of the cache that
// came from it are dropped, and the nested dictionaries held or cached under
// its names lose the matching sub-dictionary too, so nothing looks into it
// again. Lookups then answer from the levels that remain.
void vprefRemoveResource(vprefDict *dict, vresource resource);

// The preference's scrap (vprefGetScrap) wrapped so that the scrap keeps a
// reference to the preference until it is destroyed: for a caller that is
// about to release the only reference it has (a value just looked up is
// held by nobody else). Null when the preference has no scrap.
vinstance *vprefGetHeldScrap(vpref *pref);

// ---- dictionary scraps ----------------------------------------------------------------------

// A dictionary scrap standing for a preference dictionary: reads come from
// an overlay of local changes, then from the dictionary; writes go to the
// overlay only.
typedef struct vprefDictScrap {
  vdelegator delegator;
  vdict *overlay;       // name -> native scrap (owned), or the overlay itself for a removed name;
                        // null until the first set or remove
  vprefDict *dict;      // one reference held; null after a clear
  vinstance *delegate;  // the scrap of the dictionary's top level, made on first need (owned)
} vprefDictScrap;

// A new dictionary scrap over the dictionary (adds a reference to it); the
// caller destroys it (vinstanceDestroy).
vinstance *vprefDictScrapCreate(vprefDict *dict);

// ---- iterating names ------------------------------------------------------------------------

typedef struct vprefDictIterator {
  vprefDict *dict;
  int phase;              // 0 own entries, 1 cache, 2 + k the k-th level from the top
  vdict *reported;        // names already reported
  vdictIterator entries;  // over `walked`
  int32_t levelLeft;      // entries left in the current level
  const vname *name;      // the current name
  vdict *walked;          // a copy of the own entries or the cache, taken when their phase starts,
                          // so that setting or looking up names while iterating is safe
} vprefDictIterator;

void vprefDictInitIterator(vprefDictIterator *iterator, vprefDict *dict);
// 1 while a name is available, then 0 on every call.
int vprefDictIteratorNext(vprefDictIterator *iterator);
const vname *vprefDictIteratorGetName(vprefDictIterator *iterator);
vpref *vprefDictIteratorLookup(vprefDictIterator *iterator);
void vprefDictDestroyIterator(vprefDictIterator *iterator);
