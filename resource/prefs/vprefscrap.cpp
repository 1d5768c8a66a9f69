// Dictionary scraps over preference dictionaries, and their iterator.
//
// The scrap keeps local changes in an overlay (name -> native scrap; a
// removed name maps to the overlay itself) and answers every other name
// from the preference dictionary. While it has no overlay and its
// dictionary only mirrors resource levels, it delegates to the scrap of the
// dictionary's top level, so it can be read as that resource dictionary.
#include <cstdint>

#include "resource/prefs/vprefdict.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"

namespace {

// Presents a preference dictionary as a scrap dictionary that can be changed without changing the
// preferences. vprefDictScrapCreate ties a scrap to its dictionary; a get asks the overlay first
// and the dictionary second, set and remove touch the overlay alone, and clear lets go of both.
// The iterator follows the same order in two phases, yields nothing until it is started, and gives
// back what it holds on finish, restart or destruction. Because a removed name is marked with the
// overlay's own address, a stored pointer must be tested for that marker before it is used as a
// scrap.
vclass *scrapClass;
vclass *iteratorClass;

// The cast relies on the delegator being the first member of vprefDictScrap.
vprefDictScrap *scrapOf(vinstance *object) { return reinterpret_cast<vprefDictScrap *>(object); }
vprefDictScrap *selfOf(vdelegatorStack *self) { return scrapOf(vdelegatorStackCurrent(self)); }

// The overlay's value under the name: null when absent; the overlay itself
// for a removed name.
const void *overlayValue(const vprefDictScrap *scrap, const vname *name) {
  return scrap->overlay ? vdictGet(scrap->overlay, name) : nullptr;
}

// Tells a real scrap from both null and the removal marker; callers destroy or reference a stored
// pointer only after this test.
bool isValue(const vprefDictScrap *scrap, const void *stored) { return stored && stored != scrap->overlay; }

// The first call also ends delegation, as scrapNextDelegate gives no delegate while an overlay
// exists. Delegation does not resume after a clear, since that drops the dictionary too.
vdict *ensureOverlay(vprefDictScrap *scrap) {
  if (!scrap->overlay) scrap->overlay = vdictCreate(vnameHash);
  return scrap->overlay;
}

void destroyOverlay(vprefDictScrap *scrap) {
  vdict *overlay = scrap->overlay;
  if (!overlay) return;
  // The field is emptied before any scrap is destroyed, so the scrap no longer points at an
  // overlay that is being taken apart.
  scrap->overlay = nullptr;
  vdictIterator walk;
  vdictInitIterator(&walk, overlay);
  while (vdictNext(&walk)) {
    const void *stored = vdictIteratorValue(&walk);
    // Entries for removed names hold the overlay itself, which is no instance and is freed once,
    // after the walk.
    if (stored && stored != overlay) vinstanceDestroy(static_cast<vinstance *>(const_cast<void *>(stored)));
  }
  vdictDestroy(overlay);
}

// The scrap of the dictionary's preference of that name, or null.
vinstance *preferenceScrap(vprefDict *dict, const vname *name) {
  if (!dict) return nullptr;
  // The hold gives the looked-up reference back on return. The result stays usable because
  // vprefGetHeldScrap makes the scrap keep a reference of its own.
  vprefHold hold{vprefDictLookup(dict, name)};
  return hold.get() ? vprefGetHeldScrap(hold.get()) : nullptr;
}

// ---- the scrap --------------------------------------------------------------------------------

void scrapInit(vinstance *object) {
  vclassGetSlot(vscrapGetDictionaryClass(), vinstanceSLOT_INIT)(object);
  vprefDictScrap *scrap = scrapOf(object);
  scrap->overlay = nullptr;
  scrap->dict = nullptr;
  scrap->delegate = nullptr;
}

void scrapDestroy(vinstance *object) {
  vprefDictScrap *scrap = scrapOf(object);
  if (vprefDict *dict = scrap->dict) {
    scrap->dict = nullptr;
    vprefRelease(&dict->pref);
  }
  destroyOverlay(scrap);
  if (vinstance *delegate = scrap->delegate) {
    scrap->delegate = nullptr;
    vinstanceDestroy(delegate);
  }
  vclassGetSlot(vscrapGetDictionaryClass(), vinstanceSLOT_DESTROY)(object);
}

// Offers at most one delegate: a non-null `previous` means it has been handed out already. The
// dictionary must have been made by a lookup and have a level, because own entries would not show
// in the scrap of the top level.
vinstance *scrapNextDelegate(vinstance *object, vinstance *previous, int) {
  vprefDictScrap *scrap = scrapOf(object);
  if (previous || scrap->overlay) return nullptr;
  vprefDict *dict = scrap->dict;
  if (!dict || !(dict->pref.flags & vprefFLAG_LOOKED_UP) || !dict->levels) return nullptr;
  if (!scrap->delegate) scrap->delegate = vresourceGetScrap(*dict->top, nullptr);
  return scrap->delegate;
}

vinstance *scrapGet(vdelegatorStack *self, const vname *name) {
  vprefDictScrap *scrap = selfOf(self);
  // Presence is tested apart from the value, so that a removed name answers null here instead of
  // falling through to the preference that still exists below.
  if (scrap->overlay && vdictContains(scrap->overlay, name)) {
    const void *stored = overlayValue(scrap, name);
    return isValue(scrap, stored) ? vscrapReferenceCreate(static_cast<vinstance *>(const_cast<void *>(stored)))
                                  : nullptr;
  }
  return preferenceScrap(scrap->dict, name);
}

// The old value goes only once the new one is stored.
void scrapSet(vdelegatorStack *self, const vname *name, vinstance *value) {
  // Ownership of the value is taken before the name is checked, so leaving early on a null name
  // still destroys it.
  vprefInstanceHold hold{value};
  vprefDictScrap *scrap = selfOf(self);
  if (!name)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null name", vexSetProcedureName, "vprefDictScrap set", vexEND);
  vprefInstanceHold native{vscrapMakeNative(hold.release())};
  vdict *overlay = ensureOverlay(scrap);
  const void *old = vdictGet(overlay, name);
  // Until the store has succeeded, `native` stays guarded and the old scrap stays in the overlay;
  // only then does ownership pass to the overlay.
  vdictSet(overlay, name, native.get());
  native.release();
  // After an earlier remove, `old` is the marker and there is nothing to destroy; the set has
  // simply made the name visible again.
  if (isValue(scrap, old)) vinstanceDestroy(static_cast<vinstance *>(const_cast<void *>(old)));
}

// Unlike set, a null name is ignored. The marker is stored without asking whether the dictionary
// has the name, so a preference of that name that turns up later stays hidden as well.
void scrapRemove(vdelegatorStack *self, const vname *name) {
  vprefDictScrap *scrap = selfOf(self);
  if (!name) return;
  vdict *overlay = ensureOverlay(scrap);
  const void *old = vdictGet(overlay, name);
  vdictSet(overlay, name, overlay);
  if (isValue(scrap, old)) vinstanceDestroy(static_cast<vinstance *>(const_cast<void *>(old)));
}

// Empties the scrap, not the preferences: with no dictionary left, each name answers null until a
// new set starts a fresh overlay.
void scrapClear(vdelegatorStack *self) {
  vprefDictScrap *scrap = selfOf(self);
  destroyOverlay(scrap);
  if (vprefDict *dict = scrap->dict) {
    scrap->dict = nullptr;
    vprefRelease(&dict->pref);
  }
}

// ---- the iterator -----------------------------------------------------------------------------

enum { phaseOverlay = 0, phaseNames = 1, phaseDone = 2 };

// `scrap` is borrowed, while `walked` and the reference in `dict` belong to the iterator. `names`
// is initialized only while `dict` is non-null.
typedef struct ScrapIterator {
  vscrapIterator iterator;
  vprefDictScrap *scrap;
  vdict *walked;  // a copy of the overlay, taken at start
  vdictIterator walk;
  vprefDict *dict;  // one reference while the names are walked
  vprefDictIterator names;
  int phase;
  const vname *key;  // the current name, or null
} ScrapIterator;

ScrapIterator *iteratorOf(vinstance *object) { return reinterpret_cast<ScrapIterator *>(object); }

// Can be called repeatedly, as start, finish and destroy all do, because each part is nulled once
// released. The names iterator goes before the reference to the dictionary it walks. The copied
// overlay is freed without destroying its scraps, which belong to the live overlay.
void iteratorRelease(ScrapIterator *iterator) {
  if (iterator->walked) vdictDestroy(iterator->walked);
  iterator->walked = nullptr;
  if (vprefDict *dict = iterator->dict) {
    iterator->dict = nullptr;
    vprefDictDestroyIterator(&iterator->names);
    vprefRelease(&dict->pref);
  }
  iterator->key = nullptr;
}

void iteratorInit(vinstance *object) {
  vclassGetSlot(vscrapGetDictionaryIteratorClass(), vinstanceSLOT_INIT)(object);
  ScrapIterator *iterator = iteratorOf(object);
  iterator->scrap = nullptr;
  iterator->walked = nullptr;
  iterator->walk.dict = nullptr;
  iterator->walk.slot = nullptr;
  iterator->dict = nullptr;
  // Makes a next before any start return 0 without touching the null `scrap`.
  iterator->phase = phaseDone;
  iterator->key = nullptr;
}

void iteratorDestroy(vinstance *object) {
  iteratorRelease(iteratorOf(object));
  vclassGetSlot(vscrapGetDictionaryIteratorClass(), vinstanceSLOT_DESTROY)(object);
}

void iteratorStart(vinstance *object, vdelegatorStack *stack) {
  vclassGetSlot(vscrapGetDictionaryIteratorClass(), vscrapIteratorSLOT_START)(object, stack);
  ScrapIterator *iterator = iteratorOf(object);
  // Drops what an unfinished earlier walk left behind, so an iterator can be started again.
  iteratorRelease(iterator);
  // The search works on a copy, leaving the caller's stack as it was. It finds the scrap of this
  // class even when the iterated object reaches it by delegation.
  vdelegatorStack position = *stack;
  iterator->scrap = scrapOf(vdelegatorFindClass(&position, scrapClass));
  if (iterator->scrap->overlay) {
    iterator->walked = vdictClone(iterator->scrap->overlay);
    vdictInitIterator(&iterator->walk, iterator->walked);
  }
  iterator->phase = phaseOverlay;
}

void iteratorFinish(vinstance *object) {
  ScrapIterator *iterator = iteratorOf(object);
  iteratorRelease(iterator);
  iterator->phase = phaseDone;
  vclassGetSlot(vscrapGetDictionaryIteratorClass(), vscrapIteratorSLOT_FINISH)(object);
}

// Reports local values first, then dictionary names the overlay does not mention. With a, b and d
// in the dictionary, b and c set locally and a removed, the first phase gives b and c, and the
// second skips a and b and gives d.
int iteratorNext(vinstance *object) {
  ScrapIterator *iterator = iteratorOf(object);
  vprefDictScrap *scrap = iterator->scrap;
  if (iterator->phase == phaseOverlay) {
    while (iterator->walked && vdictNext(&iterator->walk)) {
      auto *name = static_cast<const vname *>(vdictIteratorKey(&iterator->walk));
      // The name comes from the copy but its value from the live overlay: a scrap in the copy may
      // have been replaced and destroyed since the start, and a name removed meanwhile is skipped.
      if (isValue(scrap, overlayValue(scrap, name))) {
        iterator->key = name;
        return 1;
      }
    }
    if (iterator->walked) vdictDestroy(iterator->walked);
    iterator->walked = nullptr;
    iterator->phase = phaseNames;
    if (scrap->dict) {
      vprefDictInitIterator(&iterator->names, scrap->dict);
      iterator->dict = scrap->dict;
      // The iterator's own reference keeps the dictionary alive if the scrap is cleared during the
      // walk.
      vprefRetain(&iterator->dict->pref);
    }
  }
  if (iterator->phase == phaseNames) {
    while (iterator->dict && vprefDictIteratorNext(&iterator->names)) {
      const vname *name = vprefDictIteratorGetName(&iterator->names);
      if (scrap->overlay && vdictContains(scrap->overlay, name)) continue;  // changed locally
      iterator->key = name;
      return 1;
    }
    iterator->phase = phaseDone;
  }
  iterator->key = nullptr;
  return 0;
}

// Without a current name the superclass answers. In the overlay phase the value is read afresh, so
// it is null if the name was removed after the last next.
vinstance *iteratorValue(vinstance *object) {
  ScrapIterator *iterator = iteratorOf(object);
  if (!iterator->key)
    return vclassGetSlot(vscrapGetDictionaryIteratorClass(), vscrapCompoundIteratorSLOT_VALUE)(object);
  if (iterator->phase == phaseOverlay) {
    const void *stored = overlayValue(iterator->scrap, iterator->key);
    return isValue(iterator->scrap, stored)
               ? vscrapReferenceCreate(static_cast<vinstance *>(const_cast<void *>(stored)))
               : nullptr;
  }
  // Uses the iterator's own reference, so this works even when the scrap has since been cleared.
  return preferenceScrap(iterator->dict, iterator->key);
}

const vname *iteratorKey(vinstance *object) {
  ScrapIterator *iterator = iteratorOf(object);
  if (!iterator->key)
    return vclassGetSlot(vscrapGetDictionaryIteratorClass(), vscrapDictionaryIteratorSLOT_KEY)(object);
  return iterator->key;
}

}  // namespace

vclass *vprefGetDictScrapIteratorClass(void) {
  auto superclass = [] {
    vscrapStartStructuredKinds();
    return vscrapGetDictionaryIteratorClass();
  };
  return vclassBuildOnce(&iteratorClass, superclass, vscrapDICTIONARY_ITERATOR_RECORD_SIZE, sizeof(ScrapIterator),
                         "vprefDictScrapIterator",
                         vclassSlot(vinstanceSLOT_INIT, iteratorInit),
                         vclassSlot(vinstanceSLOT_DESTROY, iteratorDestroy),
                         vclassSlot(vscrapIteratorSLOT_START, iteratorStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, iteratorFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, iteratorNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, iteratorValue),
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, iteratorKey));
}

vclass *vprefGetDictScrapClass(void) {
  auto superclass = [] {
    vscrapGetNativeTypeableClass();  // what set makes of the scraps it is handed
    return vscrapGetDictionaryClass();
  };
  // The superclass's record size is enough, as only inherited slots are filled. The iterator class
  // is an argument here, so its getter runs before this class is built.
  return vclassBuildOnce(&scrapClass, superclass, vscrapDICTIONARY_RECORD_SIZE, sizeof(vprefDictScrap),
                         "vprefDictScrap",
                         vclassSlot(vinstanceSLOT_INIT, scrapInit),
                         vclassSlot(vinstanceSLOT_DESTROY, scrapDestroy),
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, scrapNextDelegate),
                         vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, vprefGetDictScrapIteratorClass()),
                         vclassSlot(vscrapCompoundSLOT_CLEAR, scrapClear),
                         vclassSlot(vscrapDictionarySLOT_GET, scrapGet),
                         vclassSlot(vscrapDictionarySLOT_SET, scrapSet),
                         vclassSlot(vscrapDictionarySLOT_REMOVE, scrapRemove));
}

vinstance *vprefDictScrapCreate(vprefDict *dict) {
  vinstance *object = vinstanceCreate(vprefGetDictScrapClass());
  // scrapInit has left `dict` null, so it is filled in here. The caller's own reference is
  // untouched; the added one is given back by scrapClear or scrapDestroy, whichever comes first.
  scrapOf(object)->dict = dict;
  vprefRetain(&dict->pref);
  return object;
}
