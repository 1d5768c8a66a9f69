// Observers: the observer class, the text's observer table, and the ten
// notifications the text sends through its slots 40-49.
#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"

namespace {

// Keeps a per-text table of observer pointers and delivers events to it by virtual slot dispatch.
// Code that changes a text calls the text class's notify slots; these lead to thin wrappers that
// share one loop over the table, which looks up the matching slot in the observer's own class.
// Adding and removing edit that same table and its count of free entries, and may run between two
// steps of the loop. A module-wide counter silences delivery for every text at once.
vtextObserver *asObserver(vinstance *instance) { return reinterpret_cast<vtextObserver *>(instance); }

// The superclass initializer runs first, then the observer's own fields start out detached,
// unmuted and not forwarding.
void observerInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  vtextObserver *observer = asObserver(instance);
  observer->data = nullptr;
  observer->flags = 0;
  observer->forward = 0;
  observer->text = nullptr;
}

// Of the observer's own fields only data is carried over, so a copy is not attached to the
// source's text and does not take on its flags.
void observerCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  reinterpret_cast<vtextObserver *>(destination)->data = reinterpret_cast<vtextObserver *>(source)->data;
}

// Both slots come from the class already set in memory, so a subclass's overrides run.
// Initializing first matters because the copy slot leaves flags, forward and text untouched.
vobject *observerCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(vobjectClassOf(memory), vinstanceSLOT_INIT)(&memory->instance);
  vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY)(source, memory);
  return memory;
}

// Calls the observer slot on every entry of the table in order, by index
// and reading the table again each time: an observer removed meanwhile is
// skipped, one added meanwhile is safe and hears the next notification.
template <int Slot, class Fn, class... Args>
void notifyAll(vtext *text, vclassSlotId<Slot, Fn> slot, Args... arguments) {
  // Events raised while the counter is nonzero are dropped, not queued for later.
  if (_vtextModule()->notificationsOff) return;
  // Count and table pointer are read afresh on each pass because a callback may grow or move the
  // table. An entry placed at a higher index meanwhile is still reached in this round.
  for (int32_t i = 0; i < text->observerCount; ++i) {
    vtextObserver *observer = text->observers[i];
    if (!observer || (observer->flags & vtextObserverMUTED)) continue;
    // With forwarding on and data set, the function found in the observer's class receives data as
    // its first argument in place of the observer; null data falls back to the observer.
    vobject *receiver = observer->forward && observer->data ? observer->data : &observer->object;
    vclassGetSlot(vobjectClassOf(&observer->object), slot)(receiver, arguments...);
  }
}

void notifyInserted(vtext *text, int32_t position, int32_t count) {
  notifyAll(text, vtextObserverSLOT_INSERTED, position, count);
}
void notifyDeleted(vtext *text, int32_t position, int32_t count) {
  notifyAll(text, vtextObserverSLOT_DELETED, position, count);
}
void notifyWillInsert(vtext *text, int32_t position, int32_t count) {
  notifyAll(text, vtextObserverSLOT_WILL_INSERT, position, count);
}
void notifyWillDelete(vtext *text, int32_t position, int32_t count) {
  notifyAll(text, vtextObserverSLOT_WILL_DELETE, position, count);
}
void notifyRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  notifyAll(text, vtextObserverSLOT_RULER_CHANGED, ruler, first, last);
}
void notifyStyle(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  notifyAll(text, vtextObserverSLOT_STYLE_CHANGED, style, start, end);
}
void notifyMode(vtext *text, vtextSelection *selection, int phase) {
  notifyAll(text, vtextObserverSLOT_SELECTION_MODE_CHANGED, selection, phase);
}
void notifyRecalculated(vtext *text) { notifyAll(text, vtextObserverSLOT_RECALCULATED); }
void notifySelection(vtext *text, vtextSelection *selection, int phase) {
  notifyAll(text, vtextObserverSLOT_SELECTION_CHANGED, selection, phase);
}
void notifyDestroyed(vtext *text) { notifyAll(text, vtextObserverSLOT_TEXT_DESTROYED); }

}  // namespace

void _vtextFillNotifySlots(vclass *cls) {
  vclassSetSlot(cls, vtextSLOT_NOTIFY_INSERTED, notifyInserted);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_DELETED, notifyDeleted);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_WILL_INSERT, notifyWillInsert);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_WILL_DELETE, notifyWillDelete);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_RULER_CHANGED, notifyRuler);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_STYLE_CHANGED, notifyStyle);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_SELECTION_MODE_CHANGED, notifyMode);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_RECALCULATED, notifyRecalculated);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_SELECTION_CHANGED, notifySelection);
  vclassSetSlot(cls, vtextSLOT_NOTIFY_DESTROYED, notifyDestroyed);
}

// The empty defaults let the delivery loop call any slot without checking whether a subclass
// filled it.
vclass *_vtextBuildObserverClass(vtextModule *module) {
  return vclassBuildOnce(
      &module->observerClass, vobjectGetClass, vtextObserverRECORD_SIZE, sizeof(vtextObserver), "vtextObserver",
      vclassSlot(vinstanceSLOT_INIT, observerInit), vclassSlot(vobjectSLOT_COPY, observerCopy),
      vclassSlot(vobjectSLOT_COPY_INIT, observerCopyInit),
      // The notifications do nothing until a subclass overrides them.
      vclassSlot(vtextObserverSLOT_INSERTED, [](vobject *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_DELETED, [](vobject *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_WILL_INSERT, [](vobject *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_WILL_DELETE, [](vobject *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_RULER_CHANGED, [](vobject *, vtextRuler *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_STYLE_CHANGED, [](vobject *, vtextStyle *, int32_t, int32_t) {}),
      vclassSlot(vtextObserverSLOT_SELECTION_MODE_CHANGED, [](vobject *, vtextSelection *, int) {}),
      vclassSlot(vtextObserverSLOT_RECALCULATED, [](vobject *) {}),
      vclassSlot(vtextObserverSLOT_SELECTION_CHANGED, [](vobject *, vtextSelection *, int) {}),
      vclassSlot(vtextObserverSLOT_TEXT_DESTROYED, [](vobject *) {}));
}

vclass *vtextObserverGetClass(void) {
  vtextGetClass();
  return _vtextModule()->observerClass;
}

void vtextAddObserver(vtext *text, vtextObserver *observer) {
  int32_t index = -1;
  // The first observer goes to index 1; entry 0 stays null and is not counted in freeObservers.
  if (!text->observers) {
    text->observers = static_cast<vtextObserver **>(vmemAllocZeroed(sizeof(vtextObserver *) * 2));
    text->observerCount = 2;
    index = 1;
  } else if (text->freeObservers > 0) {
    // Cleared entries are reused from the top down, stopping before 0. With three entries and
    // entry 1 cleared, the scan tries 2, takes 1, and freeObservers drops from 1 to 0.
    for (int32_t i = text->observerCount - 1; i >= 1 && index < 0; --i)
      if (!text->observers[i]) index = i;
    --text->freeObservers;
  } else {
    _vtextAppendTableEntry(reinterpret_cast<void ***>(&text->observers), &text->observerCount,
                           vtextMAX_TABLE_ENTRIES);
    index = text->observerCount - 1;
  }
  text->observers[index] = observer;
  observer->text = text;
}

void vtextRemoveObserver(vtext *text, vtextObserver *observer) {
  for (int32_t i = 0; i < text->observerCount; ++i) {
    if (text->observers[i] != observer) continue;
    // The entry is nulled, not closed up, so the indexes of a running notification stay valid.
    text->observers[i] = nullptr;
    ++text->freeObservers;
    observer->text = nullptr;
    // Destruction comes last, after the table and the back pointer have let go of the observer,
    // since it must not be touched afterwards.
    if (observer->flags & vtextObserverOWNED) vinstanceDestroy(&observer->object.instance);
    return;
  }
  // Reached only when no entry matched.
  _vexGenerate(&vtextObserverAlreadyRemovedClass, vexEND);
}

// Calls nest and must be paired: after two suspends and one resume the counter is 1 and delivery
// stays off.
void vtextSuspendNotifications(void) { ++_vtextModule()->notificationsOff; }
void vtextResumeNotifications(void) { --_vtextModule()->notificationsOff; }
