// The dialog item list: the class and its instance's life, the four
// indices kept across appends, removals, replacements and moves, the
// window's life passed to the items, drawing back to front, pointer
// routing, focus moves and the list's own notifications.
#include "dialog/item/vdialogitemlist.h"

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "dialog/item/vdialogitem_int.h"
#include "dialog/layout/vspring.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"

namespace vdialogiteminternal {

namespace {

// Keeps a dialog's items in an object list together with four item indices, a grabbed item, a
// spring solution and an owner reached through an interface table. The public functions at the end
// resolve items, ask the owner and create instances, while the class slots before them do the
// changing. The list's flags record how far its life has gone, so that an item that joins is
// opened and activated to match and one that leaves is taken back. Changed indices are stored
// first and then announced, and listNotify carries the change on to the items, the key
// dictionaries and the owner. The current confirm item is computed, not stored, so changes that
// can affect it are wrapped to compare it before and after.
constinit vclass *listClass = nullptr;

vdialogItemList *asList(void *object) { return static_cast<vdialogItemList *>(object); }
vclass *superclassOfList() { return vobjectGetListClass(); }

// ---- spring solutions ------------------------------------------------------------------------------

vdialogItemList *clientList(void *client) { return static_cast<vdialogItemList *>(client); }
vdialogItem *clientItem(void *item) { return static_cast<vdialogItem *>(item); }

// The arranger over an item list: the client is the list, the items its
// dialog items (none past the list's count).
vclass *arrangerClass() {
  // Keeps the class between calls, so it is built once. The slot lambdas only cast the untyped
  // client and items and pass on to the vdialogItemListArranger functions near the end.
  static constinit vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vspringArrangerGetClass, vspringArrangerRECORD_SIZE, 0, "vdialogItemListArrangerClass",
      vclassSlot(vspringArrangerSLOT_ITEM_AT,
                 [](void *client, int index) -> void * { return vdialogItemListArrangerItem(clientList(client), index); }),
      vclassSlot(vspringArrangerSLOT_SET_RECT,
                 [](void *client, void *item, const vrect *rect) {
                   vdialogItemListArrangerSetRect(clientList(client), clientItem(item), rect);
                 }),
      vclassSlot(vspringArrangerSLOT_GET_RECT,
                 [](void *client, void *item, vrect *rect) {
                   vdialogItemListArrangerGetRect(clientList(client), clientItem(item), rect);
                 }),
      vclassSlot(vspringArrangerSLOT_MIN_SIZE,
                 [](void *client, void *item, int *width, int *height) {
                   vdialogItemListArrangerMinSize(clientList(client), clientItem(item), width, height);
                 }),
      vclassSlot(vspringArrangerSLOT_NATURAL_SIZE,
                 [](void *client, void *item, int *width, int *height) {
                   vdialogItemListArrangerNaturalSize(clientList(client), clientItem(item), width, height);
                 }),
      vclassSlot(vspringArrangerSLOT_SIZE_HINT,
                 [](void *client, void *item, int *width, int *height) {
                   vdialogItemListArrangerSizeHint(clientList(client), clientItem(item), width, height);
                 }),
      vclassSlot(vspringArrangerSLOT_SPACING, [](void *client, void *first, void *second, int side) {
        return vdialogItemListArrangerSpacing(clientList(client), clientItem(first), clientItem(second), side);
      }));
}

// The solver's operations, the list's own unless a test installs others.
vobject *solutionObject(vspringSolution *solution) { return &solution->object; }
// The entries are matched to vdialogItemListSpringOps by position: destroy, clone, load, store,
// item count, mark stale, arrange, determine size. Keep this order when adding one.
constexpr vdialogItemListSpringOps kSolverSprings = {
    [](vspringSolution *solution) { vspringSolutionDestroy(solution); },
    [](vspringSolution *solution) { return reinterpret_cast<vspringSolution *>(vobjectClone(solutionObject(solution))); },
    // A stored solution must be a vspringSolution, else Arg and what was
    // made is destroyed.
    [](vresource resource) { return vspringSolutionLoad(resource); },
    [](vspringSolution *solution, vresource resource) { vspringSolutionStore(solution, resource); },
    [](vspringSolution *solution) { return vspringSolutionGetItemCount(solution); },
    [](vspringSolution *solution, int flags) { vspringSolutionMarkStale(solution, static_cast<uint16_t>(flags)); },
    [](vdialogItemList *list, vspringSolution *solution, const vrect *rect) {
      vspringSolutionArrange(arrangerClass(), list, solution, rect);
    },
    [](vdialogItemList *list, vspringSolution *solution, int *width, int *height) {
      vspringSolutionDetermineSize(arrangerClass(), list, solution, width, height);
    },
};
// Shared by all lists. A solution is destroyed by the operations installed at that moment, not by
// those that made it, so exchange them while no list holds a solution.
constinit vdialogItemListSpringOps springs = kSolverSprings;

// The pointer is cleared before the destroy runs, so nothing called from there can find the dying
// solution in the list. Does nothing when there is none.
void destroySolution(vdialogItemList *list) {
  if (vspringSolution *solution = std::exchange(list->solution, nullptr))
    vexDiscarding([&] { springs.destroy(solution); });
}

// ---- items ----------------------------------------------------------------------------------------

vdialogItem *itemAt(const vdialogItemList *list, int index) {
  if (index < 0 || index >= vdialogItemListCount(list)) return nullptr;
  return asItem(list->list.begin[index]);
}

int count(const vdialogItemList *list) { return vdialogItemListCount(list); }

vobject *ownerObject(const vdialogItemList *list) { return static_cast<vobject *>(list->owner); }

// Sets the fields of a new, loaded or copied instance: no index, no grab, no solution, and neither
// open nor active. The owner interface is never left null, because the owner functions below read
// it without a test.
void setFields(vdialogItemList *list) {
  list->flags = 0;
  list->focus = list->confirm = list->abandon = list->defaultFocus = -1;
  list->grab = nullptr;
  list->solution = nullptr;
  list->owner = nullptr;
  list->ownerInterface = vdialogItemGetNoneOwnerInterface();
}

bool focusedList(const vdialogItemList *list) { return (list->flags & vdialogItemListFOCUSED) != 0; }

void announceList(vdialogItemList *list, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(vdialogItemListObject(list), attribute, old, value);
}

// The item joins the list: it gets the list, is opened and activated as
// the list is.
void join(vdialogItemList *list, vdialogItem *item) {
  // The item gets its list before it is opened, so that opening can already reach the owner
  // through the list. The superclass must have stored the item by now. Focus and default emphasis
  // are not given here.
  vdialogItemSetItemList(item, list);
  if (list->flags & vdialogItemListOPEN) vdialogItemOpen(item);
  if (list->flags & vdialogItemListACTIVE) vdialogItemActivate(item);
}

// The item leaves its part in the list's life (focus, default emphasis,
// activation, open).
void leave(vdialogItemList *list, vdialogItem *item, int index) {
  // Must run while the item still stands at `index`, since both this test and the current confirm
  // lookup go through the indices.
  if (focusedList(list) && list->focus == index) vdialogItemUnfocus(item);
  if (vdialogItemListGetCurrentConfirm(list) == item && (list->flags & vdialogItemListDEFAULT_SHOWN))
    vdialogItemUnsetDefault(item);
  // Tests the item's own flags rather than the list's, so an item that was never activated or
  // opened is not taken back. Deactivation comes before closing.
  if (item->flags & vdialogItemACTIVE) vdialogItemDeactivate(item);
  if (item->flags & vdialogItemOPEN) vdialogItemClose(item);
}

// Null passes, as the setters use it to clear an index.
void checkItem(const vdialogItemList *list, const vdialogItem *item, const char *procedure) {
  if (item && vdialogItemListIndexOf(list, item) < 0) fail(&vexArgClass, "the item is not in the list", procedure);
}

// ---- keys of Confirm and Abandon ---------------------------------------------------------------------

void registerCommandKeys(vdialogItemList *list, const vname *command, vdialogItem *item) {
  // Points the keys that the owner binds to a command at the item, or clears them when the item is
  // null. Called when the list opens and again whenever the item behind Confirm or Abandon changes
  // in an open list.
  vobject *owner = ownerObject(list);
  if (!owner) return;
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  auto *binding = static_cast<const vcommandKeyBinding *>(vobjectQueryCommandAttribute(owner, names().key, command));
  // Without bound keys the dictionaries stay as they are.
  if (!binding || vcommandGetKeyCount(binding) == 0) return;
  vdict *commands = in->keyCommandDict(list->owner);
  vdict *items = in->keyItemDict(list->owner);
  for (int i = 0; i < vcommandGetKeyCount(binding); ++i) {
    int key = vcommandGetKey(binding, i);
    // keyLookup adds 1, so -1 would become the null key; key 13, for example, is stored under 14.
    if (key == -1) continue;
    // Either dictionary may be absent. One maps the key to the command and the other to the item,
    // and both entries are cleared together.
    if (commands) vdictSet(commands, keyLookup(key), item ? command : nullptr);
    if (items) vdictSet(items, keyLookup(key), item);
  }
}

// Destroys the items and frees the item array of a list whose load or
// copy failed: the instance memory stays the caller's (the loader gives it
// back to its pool).
void releaseItems(vdialogItemList *list) {
  vobjectList *objects = &list->list;
  // The end moves down before the element is destroyed, so the list never shows a dead item. The
  // loop runs from the last item to the first.
  while (objects->end != objects->begin) {
    vobject *element = *--objects->end;
    vexDiscarding([&] { vinstanceDestroy(&element->instance); });
  }
  vmemFree(objects->begin);
  // With all three pointers null the list reads as empty and its freed array cannot be freed
  // again.
  objects->begin = objects->end = objects->limit = nullptr;
}

// ---- the class slots ---------------------------------------------------------------------------------

void listInit(vinstance *instance) {
  vclassGetSlot(superclassOfList(), vinstanceSLOT_INIT)(instance);
  setFields(asList(instance));
}

// Deactivates before closing, and both before the superclass destroys the items, because these
// steps still walk over them. The steps wrapped in vexDiscarding are kept from stopping the
// teardown.
void listDestroy(vinstance *instance) {
  vdialogItemList *list = asList(instance);
  if (list->flags & vdialogItemListACTIVE) vexDiscarding([&] { vdialogItemListDeactivate(list); });
  if (list->flags & vdialogItemListOPEN) vexDiscarding([&] { vdialogItemListClose(list); });
  destroySolution(list);
  list->grab = nullptr;
  vclassGetSlot(superclassOfList(), vinstanceSLOT_DESTROY)(instance);
}

// What a copy takes of the source besides its items: move bits, indices,
// a clone of the solution, the corresponding grab item.
void copyFields(vdialogItemList *source, vdialogItemList *to) {
  // The clone is made before the target's solution is destroyed, so a clone that raises leaves the
  // target with the one it had.
  vspringSolution *solution = source->solution ? springs.clone(source->solution) : nullptr;
  destroySolution(to);
  to->solution = solution;
  // Only the move bits are taken over. Whether the target is open, active, focused or showing its
  // default stays its own.
  to->flags = static_cast<uint16_t>((to->flags & ~vdialogItemListMOVE_BITS) | (source->flags & vdialogItemListMOVE_BITS));
  to->confirm = source->confirm;
  to->abandon = source->abandon;
  to->defaultFocus = source->defaultFocus;
  to->focus = source->focus;
  // The grab is a pointer into the source, so it travels as an index: a grab on the source's item
  // 2 becomes the target's item 2. The items must have been copied in the same order before this.
  int grab = source->grab ? vdialogItemListIndexOf(source, source->grab) : -1;
  to->grab = itemAt(to, grab);
}

void listCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vdialogItemList *to = asList(destinationObject);
  // The target's items go (each closed as it is destroyed), its grab with them.
  to->grab = nullptr;
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  if (!vclassIsSubclass(vobjectClassOf(destinationObject), listClass)) return;
  copyFields(asList(sourceObject), to);
  // The target kept its own state flags, so the new items are opened and activated to match them.
  for (int i = 0; i < count(to); ++i) join(to, itemAt(to, i));
}

vobject *listCopyInit(vobject *sourceObject, vobject *memory) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  vdialogItemList *list = asList(memory);
  // Must come before copyFields, which destroys whatever solution the target holds; here the field
  // has no value yet.
  setFields(list);
  try {
    copyFields(asList(sourceObject), list);
  } catch (...) {
    releaseItems(list);
    throw;
  }
  // The new list is neither open nor active, so the items need their list pointer but none of
  // join's other steps.
  for (int i = 0; i < count(list); ++i) vdialogItemSetItemList(itemAt(list, i), list);
  return memory;
}

// Reads an absent tag as -1, which is how listStore writes an unset index. The range test precedes
// the narrowing to 16 bits: with 3 items, -1 to 2 pass and 3 raises.
int16_t storedIndex(vresource resource, const vname *tag, int items) {
  int32_t value;
  if (!vresourceTestGetInteger(resource, tag, &value)) return -1;
  if (value < -1 || value >= items) fail(&vexArgRangeClass, "a stored item index is out of range", "vdialogItemListLoad");
  return static_cast<int16_t>(value);
}

void listLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(superclassOfList(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vdialogItemList *list = asList(memory);
  setFields(list);
  try {
    // The indices are 16 bits wide, so a longer list could hold items they cannot name.
    if (count(list) > INT16_MAX) fail(&vexArgRangeClass, "too many items", "vdialogItemListLoad");
    // Each element is checked before any code below treats it as a dialog item.
    for (int i = 0; i < count(list); ++i)
      if (!vdialogItemIsItem(list->list.begin[i]))
        fail(&vexArgClass, "a stored list element is not a dialog item", "vdialogItemListLoad");
    // Focus is not read: it stays -1 until listOpen takes it from the default focus.
    list->confirm = storedIndex(resource, n.confirm, count(list));
    list->abandon = storedIndex(resource, n.abandon, count(list));
    list->defaultFocus = storedIndex(resource, n.defaultFocus, count(list));
    vresource stored;
    if (vresourceTestGet(resource, n.solution, &stored)) list->solution = springs.load(stored);
  } catch (...) {
    // The solution goes first, then the items; the error is passed on with the memory still the
    // caller's.
    destroySolution(list);
    releaseItems(list);
    throw;
  }
  // Reached only when everything has loaded, so the items are not linked to a list that is about
  // to be given up.
  for (int i = 0; i < count(list); ++i) vdialogItemSetItemList(itemAt(list, i), list);
}

void listStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(superclassOfList(), vobjectSLOT_STORE)(object, resource);
  vdialogItemList *list = asList(object);
  // An unset index removes its tag, so that storing into a resource used before leaves no old
  // index behind. The focus index is not written.
  auto storeIndex = [&](const vname *tag, int16_t index) {
    if (index >= 0)
      vresourceSetInteger(resource, tag, index);
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeIndex(n.confirm, list->confirm);
  storeIndex(n.abandon, list->abandon);
  storeIndex(n.defaultFocus, list->defaultFocus);
  // The same holds for the solution: a list without one removes the stored entry.
  if (list->solution)
    springs.store(list->solution, vresourceMake(resource, n.solution));
  else
    vresourceRemoveIfPresent(resource, n.solution);
}

int ownAttribute(const vname *selector) {
  const Names &n = names();
  // The order must match the vdialogItemListATTRIBUTE constants, since listNotify switches on the
  // position found here. Names are interned, so comparing pointers is enough.
  const vname *own[] = {n.focus, n.confirm, n.abandon, n.defaultFocus, n.currentConfirm, n.solution};
  for (int i = 0; i < 6; ++i)
    if (selector == own[i]) return i;
  return -1;
}

void listPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  // Changes of the list's own attributes concern the list itself and stop here; any other selector
  // goes to each item.
  if (ownAttribute(selector) >= 0) return;
  vdialogItemList *list = asList(object);
  for (int i = 0; i < count(list); ++i) vobjectPropagateNotify(list->list.begin[i], selector, notification);
}

void invalItem(const void *item, int flags) {
  if (item) vdialogItemInval(asItem(const_cast<void *>(item)), flags);
}

void listNotify(vobject *object, const vname *selector, vdict *notification) {
  vdialogItemList *list = asList(object);
  const Names &n = names();
  // Either value may be null, meaning no item before or after the change.
  auto *old = static_cast<vdialogItem *>(const_cast<void *>(vdictGet(notification, n.oldValue)));
  auto *now = static_cast<vdialogItem *>(const_cast<void *>(vdictGet(notification, n.value)));
  bool open = (list->flags & vdialogItemListOPEN) != 0;
  switch (ownAttribute(selector)) {
    case vdialogItemListATTRIBUTE_FOCUS:
      // In a list without the focus the index changes silently, and listFocus gives the focus to
      // the item later. The old item loses it before the new one gets it.
      if (focusedList(list)) {
        if (old) vdialogItemUnfocus(old);
        if (now) vdialogItemFocus(now);
      }
      break;
    case vdialogItemListATTRIBUTE_CONFIRM:
      // Only redraws. The keys follow the current confirm item, which may be the focused one, and
      // are handled under that attribute.
      if (open) {
        invalItem(old, 0);
        invalItem(now, 0);
      }
      break;
    case vdialogItemListATTRIBUTE_ABANDON:
      if (open) {
        // A null new item clears the Abandon keys.
        registerCommandKeys(list, n.abandon, now);
        invalItem(old, 0);
        invalItem(now, 0);
      }
      break;
    case vdialogItemListATTRIBUTE_CURRENT_CONFIRM:
      // The keys are moved whenever the list is open, but the emphasis only while it is shown.
      if (open) registerCommandKeys(list, n.confirm, now);
      if (list->flags & vdialogItemListDEFAULT_SHOWN) {
        if (old) vdialogItemUnsetDefault(old);
        if (now) vdialogItemSetDefault(now);
      }
      break;
    default:
      break;
  }
  // The owner hears of the change last, when the items already show it.
  if (vobject *owner = ownerObject(list)) vobjectObserveNotify(owner, selector, notification);
}

void listObserveNotify(vobject *object, const vname *selector, vdict *) {
  vdialogItemList *list = asList(object);
  // Only a changed minimum size matters, and only to a list with a solution to recompute.
  if (selector != names().minSize || !list->solution) return;
  springs.markStale(list->solution, 0x8 | 0x10);
  // Announces the solution with the same pointer as old and new value: the object stays, its
  // result does not.
  announceList(list, names().solution, list->solution, list->solution);
}

// Calls `change`, then announces a changed current confirm item.
template <class Change>
void keepingCurrentConfirm(vdialogItemList *list, const Change &change) {
  // Both lookups are needed because focus, confirm index and the focused flag all take part. If
  // the focus leaves item 2, which takes Confirm, for item 4, which does not, and the confirm
  // index is 0, the change from item 2 to item 0 is announced.
  vdialogItem *before = vdialogItemListGetCurrentConfirm(list);
  change();
  vdialogItem *after = vdialogItemListGetCurrentConfirm(list);
  if (before != after) announceList(list, names().currentConfirm, before, after);
}

// Sets the focus index; announces Focus and a changed current confirm.
void setFocusIndex(vdialogItemList *list, int index) {
  // Setting the same index announces nothing. The old item is looked up before the index changes,
  // and the new index is in place when Focus is announced. The caller checks the range and deals
  // with the move bits.
  if (index == list->focus) return;
  vdialogItem *old = itemAt(list, list->focus);
  keepingCurrentConfirm(list, [&] {
    list->focus = static_cast<int16_t>(index);
    announceList(list, names().focus, old, itemAt(list, index));
  });
}

void listAppend(vobjectList *objects, vobject *object) {
  vdialogItemList *list = asList(objects);
  // Both checks come before the superclass call, so a refused object leaves the list as it was.
  if (!vdialogItemIsItem(object)) fail(&vexArgClass, "only dialog items join an item list", "vdialogItemListAppend");
  // At most 32767 items fit, which keeps the largest index, 32766, within 16 bits.
  if (count(list) >= INT16_MAX) fail(&vexArgRangeClass, "the item list is full", "vdialogItemListAppend");
  vclassGetSlot(superclassOfList(), vobjectListSLOT_APPEND)(objects, object);
  join(list, asItem(object));
}

// An index after the removal of `removed`: equal becomes -1, larger
// decreases by 1.
int16_t afterRemoval(int16_t index, int removed) {
  // After removing 2, index 1 stays, 2 becomes -1 and 3 becomes 2; an unset -1 stays -1.
  if (index == removed) return -1;
  return index > removed ? static_cast<int16_t>(index - 1) : index;
}

void listRemoveAt(vobjectList *objects, int index) {
  vdialogItemList *list = asList(objects);
  vdialogItem *item = itemAt(list, index);
  if (!item) {
    vclassGetSlot(superclassOfList(), vobjectListSLOT_REMOVE_AT)(objects, index);  // raises Range
    return;
  }
  // Must come before the removal, while the indices still name this item. It then loses its list
  // pointer and the grab, so neither side keeps a link to the other.
  leave(list, item, index);
  vdialogItemSetItemList(item, nullptr);
  if (list->grab == item) list->grab = nullptr;
  vclassGetSlot(superclassOfList(), vobjectListSLOT_REMOVE_AT)(objects, index);
  list->focus = afterRemoval(list->focus, index);
  list->confirm = afterRemoval(list->confirm, index);
  list->abandon = afterRemoval(list->abandon, index);
  list->defaultFocus = afterRemoval(list->defaultFocus, index);
  // A solution covers the first items of the list up to its count. With a count of 3, removing
  // item 2 destroys it, while removing item 3 leaves it valid.
  if (list->solution && springs.itemCount(list->solution) > index) destroySolution(list);
}

void listSetAt(vobjectList *objects, int index, vobject *object) {
  vdialogItemList *list = asList(objects);
  vdialogItem *old = itemAt(list, index);
  if (!old) {
    vclassGetSlot(superclassOfList(), vobjectListSLOT_SET_AT)(objects, index, object);  // raises Range
    return;
  }
  if (!vdialogItemIsItem(object)) fail(&vexArgClass, "only dialog items join an item list", "vdialogItemListSetAt");
  // The old item gives up its part here while it can still be found in the list, in nearly the
  // steps of leave. The difference is that the focus index is cleared too.
  if (vdialogItemListGetCurrentConfirm(list) == old && (list->flags & vdialogItemListDEFAULT_SHOWN))
    vdialogItemUnsetDefault(old);
  if (focusedList(list) && list->focus == index) {
    vdialogItemUnfocus(old);
    // The new item does not inherit the focus. The confirm, abandon and default focus indices
    // stay, so it takes over those parts from the old item.
    list->focus = -1;
  }
  if (old->flags & vdialogItemACTIVE) vdialogItemDeactivate(old);
  if (old->flags & vdialogItemOPEN) vdialogItemClose(old);
  if (list->grab == old) list->grab = nullptr;
  vclassGetSlot(superclassOfList(), vobjectListSLOT_SET_AT)(objects, index, object);
  join(list, asItem(object));
  // The positions covered are the same, so the solution is kept and marked stale, with two more
  // bits than a changed minimum size needs.
  if (list->solution) {
    springs.markStale(list->solution, 0x2 | 0x4 | 0x8 | 0x10);
    announceList(list, names().solution, list->solution, list->solution);
  }
}

// Follows one item through a move. From 1 to 3, index 1 becomes 3, 2 becomes 1, 3 becomes 2, and 0
// and 4 stay. From 3 to 1, index 3 becomes 1, 1 becomes 2 and 2 becomes 3. An unset index stays
// unset.
int16_t afterMove(int16_t index, int from, int to) {
  if (index < 0) return index;
  if (index == from) return static_cast<int16_t>(to);
  if (from < to && index > from && index <= to) return static_cast<int16_t>(index - 1);
  if (to < from && index >= to && index < from) return static_cast<int16_t>(index + 1);
  return index;
}

void listMove(vobjectList *objects, int from, int to) {
  vdialogItemList *list = asList(objects);
  // The superclass moves the element first; should it raise, the indices are still those of the
  // old order.
  vclassGetSlot(superclassOfList(), vobjectListSLOT_MOVE)(objects, from, to);
  list->focus = afterMove(list->focus, from, to);
  list->confirm = afterMove(list->confirm, from, to);
  list->abandon = afterMove(list->abandon, from, to);
  list->defaultFocus = afterMove(list->defaultFocus, from, to);
  if (from != to && list->solution) {
    int covered = springs.itemCount(list->solution);
    // Reordering matters when either end lies among the covered items. With a count of 2, a move
    // from 4 to 5 keeps the solution and one from 4 to 1 destroys it.
    if (covered > from || covered > to) destroySolution(list);
  }
}

// ---- the list's own operations (48-68) -------------------------------------------------------------------

void listOpen(vdialogItemList *list) {
  // Opening twice does nothing, so keys and items are not registered again.
  if (list->flags & vdialogItemListOPEN) return;
  registerCommandKeys(list, names().confirm, vdialogItemListGetCurrentConfirm(list));
  registerCommandKeys(list, names().abandon, itemAt(list, list->abandon));
  // Each opening starts at the default focus, whatever was focused before. The index is set
  // directly, without an announcement.
  list->focus = list->defaultFocus;
  for (int i = 0; i < count(list); ++i) vdialogItemOpen(itemAt(list, i));
  // Set after the items are opened, so listNotify treats the list as closed while they open.
  list->flags |= vdialogItemListOPEN;
}

void listClose(vdialogItemList *list) {
  if (!(list->flags & vdialogItemListOPEN)) return;
  // While this bit is set listArrange does nothing, so items that change as they close cause no
  // new layout.
  list->flags |= vdialogItemListCLOSING;
  // Each item is closed on its own through vexDiscarding, so that a failure in one does not keep
  // the rest open.
  for (int i = 0; i < count(list); ++i) vexDiscarding([&] { vdialogItemClose(itemAt(list, i)); });
  list->flags &= static_cast<uint16_t>(~(vdialogItemListCLOSING | vdialogItemListOPEN));
}

void listFocus(vdialogItemList *list) {
  if (focusedList(list)) return;
  // The focused flag alone can change the current confirm item, hence the wrapper. Gaining the
  // focus also forgets the last move's bits.
  keepingCurrentConfirm(list, [&] {
    list->flags = static_cast<uint16_t>((list->flags & ~vdialogItemListMOVE_BITS) | vdialogItemListFOCUSED);
    if (vdialogItem *item = itemAt(list, list->focus)) vdialogItemFocus(item);
  });
}

void listUnfocus(vdialogItemList *list) {
  if (!focusedList(list)) return;
  // The focus index is kept, so a later listFocus returns to the same item. With the flag gone,
  // the current confirm falls back to the confirm index.
  keepingCurrentConfirm(list, [&] {
    list->flags &= static_cast<uint16_t>(~(vdialogItemListFOCUSED | vdialogItemListMOVE_BITS));
    if (vdialogItem *item = itemAt(list, list->focus)) vdialogItemUnfocus(item);
  });
}

void listShowDefault(vdialogItemList *list) {
  if (list->flags & vdialogItemListDEFAULT_SHOWN) return;
  // Set before the item is told; from now on listNotify moves the emphasis along with the current
  // confirm item.
  list->flags |= vdialogItemListDEFAULT_SHOWN;
  if (vdialogItem *item = vdialogItemListGetCurrentConfirm(list)) vdialogItemSetDefault(item);
}

void listHideDefault(vdialogItemList *list) {
  if (!(list->flags & vdialogItemListDEFAULT_SHOWN)) return;
  // Cleared first, so listNotify no longer hands the emphasis on, then the item that has it loses
  // it.
  list->flags &= static_cast<uint16_t>(~vdialogItemListDEFAULT_SHOWN);
  if (vdialogItem *item = vdialogItemListGetCurrentConfirm(list)) vdialogItemUnsetDefault(item);
}

void listActivate(vdialogItemList *list) {
  if (list->flags & vdialogItemListACTIVE) return;
  for (int i = 0; i < count(list); ++i) vdialogItemActivate(itemAt(list, i));
  // An item appended during the loop would still find the list inactive, as the flag follows the
  // items.
  list->flags |= vdialogItemListACTIVE;
}

void listDeactivate(vdialogItemList *list) {
  if (!(list->flags & vdialogItemListACTIVE)) return;
  for (int i = 0; i < count(list); ++i) vdialogItemDeactivate(itemAt(list, i));
  list->flags &= static_cast<uint16_t>(~vdialogItemListACTIVE);
}

bool meets(const vrect &rect, const std::vector<vrect> &damage) {
  for (const vrect &part : damage)
    if (vrectIntersects(&rect, &part)) return true;
  return false;
}

// Two margins packed in one class word: the high half is for the focus, the low half for the
// default emphasis. listDraw uses them to grow an item's rectangle.
vword marginsOf(vdialogItem *item) { return vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_MARGINS); }

// Remembers the colour, background and font it starts with and puts them back after each item, so
// what one item sets does not reach the next.
void listDraw(vdialogItemList *list) {
  vdrawGState *state = vdrawCurrentState;
  vcolorShared *colour = state->foreground;
  vcolorShared *background = state->background;
  vfont *font = state->attributes ? state->attributes->font : nullptr;
  vcolorScheme disabled{};
  vcolorScheme known{};
  // 0xA asks for entries 1 and 3, the foreground and background set below for disabled items.
  vdialogItemListDetermineColors(list, &known, 0xA, &disabled);
  const vrect *rects = nullptr;
  int n = 0;
  vdrawCurrentOps->getDeviceClipRects(&rects, &n);
  // Copied before any item draws, so the tests below do not depend on the returned array staying
  // as it is. A count of 0 or less gives no damage, and no item is drawn.
  std::vector<vrect> damage(rects, rects + (n > 0 ? n : 0));
  // The last item is drawn first, so item 0 ends up on top. listButtonDown searches from item 0
  // for the same reason.
  for (int i = count(list) - 1; i >= 0; --i) {
    vdialogItem *item = itemAt(list, i);
    if (!(item->flags & vdialogItemSHOWN)) continue;
    // A focused item may mark its focus outside its rectangle, so damage in that margin must
    // redraw it too.
    vrect area = (item->flags & vdialogItemFOCUSED) ? grown(item->rect, vdialogItemPairHigh(marginsOf(item))) : item->rect;
    if (!meets(area, damage)) continue;
    // Set before the item's own draw colours, which can still replace them. The mask is tested
    // because an entry may not have been resolved.
    if (!(item->flags & vdialogItemENABLED)) {
      if (disabled.mask & 0x2) vdrawCurrentOps->setColor(disabled.entries[1]);
      if (disabled.mask & 0x8) vdrawSetBackground(disabled.entries[3]);
    }
    vdialogItemSetDrawColors(item);
    vdialogItemDraw(item);
    // Read again, since the item may have left another state current. A starting value that was
    // null is not restored.
    state = vdrawCurrentState;
    if (state->foreground != colour && colour) vdrawCurrentOps->setColor(colour);
    if (state->background != background && background) vdrawSetBackground(background);
    vfont *now = state->attributes ? state->attributes->font : nullptr;
    if (now != font && font) vdrawCurrentOps->setFont(font);
  }
  // Drawn after all items, so that no neighbour painted later covers the emphasis outside the
  // item's rectangle. The item's own default flag must be set, not just its role.
  vdialogItem *confirm = vdialogItemListGetCurrentConfirm(list);
  if (confirm && (confirm->flags & vdialogItemSHOWN) && (confirm->flags & vdialogItemDEFAULT) &&
      meets(grown(confirm->rect, vdialogItemPairLow(marginsOf(confirm))), damage))
    vdialogItemDrawDefault(confirm);
  // Unlike the items, the abandon mark is not tested against the damage.
  vdialogItem *abandon = itemAt(list, list->abandon);
  if (abandon && (abandon->flags & vdialogItemSHOWN)) vdialogItemDrawAbandon(abandon);
}

// Items that take the pointer: Shown and Enabled (a hidden item takes no
// click), the point inside the rectangle, right and top edges excluded.
bool takesPointer(const vdialogItem *item, int x, int y) {
  uint16_t wanted = vdialogItemSHOWN | vdialogItemENABLED;
  if ((item->flags & wanted) != wanted) return false;
  const vrect &r = item->rect;
  // With x 10 and width 20, points 10 to 29 are inside and 30 is not, so adjoining items never
  // share a point.
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

int listButtonDown(vdialogItemList *list, vevent *event) {
  int x = event->u.pointer.x, y = event->u.pointer.y;
  for (int i = 0; i < count(list); ++i) {
    vdialogItem *item = itemAt(list, i);
    if (!takesPointer(item, x, y)) continue;
    // Set before the item sees the press, so its handler runs with the grab and can still replace
    // it through the set-grab slot.
    list->grab = item;
    // The focus moves even if the item then declines the press.
    if (item->flags & vdialogItemCLICK_FOCUS) vdialogItemListSetFocusIndex(list, i);
    // An item that returns 0 lets the press through to the next item under the pointer, which
    // takes over the grab.
    if (vdialogItemButtonDown(item, event)) return 1;
  }
  // Nobody took the press, so no grab is left from the items that were tried.
  list->grab = nullptr;
  return 0;
}

int listPointerMotion(vdialogItemList *list, vevent *event) {
  int x = event->u.pointer.x, y = event->u.pointer.y;
  for (int i = 0; i < count(list); ++i) {
    vdialogItem *item = itemAt(list, i);
    // Motion goes to the first item under the pointer that accepts it, and leaves grab and focus
    // alone.
    if (takesPointer(item, x, y) && vdialogItemPointerMotion(item, event)) return 1;
  }
  return 0;
}

// All wanted bits must be set; a text-only move asks for one more.
bool canFocus(const vdialogItem *item, int textOnly) {
  uint16_t wanted = vdialogItemENABLED | vdialogItemFOCUSABLE | (textOnly ? vdialogItemTEXT_FOCUSABLE : 0);
  return (item->flags & wanted) == wanted;
}

void listMoveFocus(vdialogItemList *list, int n, int textOnly) {
  // The move bits describe the latest attempt, even one that finds no item: its direction, whether
  // it was text only and whether it wrapped. An n of 0 counts as backward.
  list->flags &= static_cast<uint16_t>(~vdialogItemListMOVE_BITS);
  list->flags |= n > 0 ? vdialogItemListMOVED_FORWARD : vdialogItemListMOVED_BACKWARD;
  if (textOnly) list->flags |= vdialogItemListMOVED_TEXT;
  int total = count(list);
  if (total == 0) {
    list->flags |= vdialogItemListMOVED_WRAPPED;
    return;
  }
  // The remainder keeps the sign of n. With 5 items, 7 becomes 2 and -7 becomes -2, both marked as
  // wrapped.
  int s = n % total;
  if (n != s) list->flags |= vdialogItemListMOVED_WRAPPED;
  int start = list->focus;
  bool focused = start >= 0 && start < total;
  int position;
  if (!focused) {
    // Without a focus, a multiple of the count must still land inside: with 5 items, n of 5 steps
    // from -1 to 4, and -5 steps from 5 to 0. An n of 0 looks for the first item.
    if (s == 0) s = n == 0 ? 1 : (n > 0 ? total : -total);
    // Starts just outside the list, so a step of 1 reaches item 0 and a step of -1 the last item.
    position = s > 0 ? -1 : total;
  } else {
    // A whole number of rounds ends where it began: the first step wraps to the start and the walk
    // returns with the focus unchanged.
    if (s == 0) s = n > 0 ? total : -total;
    position = start;
  }
  // Each step visits a new item when s and total are coprime; bound the
  // walk by the number of items so that any other step ends too.
  for (int steps = 0; steps <= total; ++steps) {
    int next = position + s;
    if (next >= total || next < 0) {
      list->flags |= vdialogItemListMOVED_WRAPPED;
      // From no focus the walk stops at the end of the list. From a focused item it goes round:
      // with 5 items, 4 plus 2 gives 1, and 0 minus 1 gives 4.
      if (!focused) return;
      next = ((next % total) + total) % total;
    }
    position = next;
    // Back at the start without finding another item that can take the focus.
    if (focused && position == start) return;
    vdialogItem *item = itemAt(list, position);
    if (canFocus(item, textOnly)) {
      // Uses the inner setter, because the public slot would clear the move bits just set.
      setFocusIndex(list, position);
      return;
    }
  }
}

void listArrange(vdialogItemList *list, const vrect *rect) {
  if (list->solution && !(list->flags & vdialogItemListCLOSING)) springs.arrange(list, list->solution, rect);
}

void listDetermineSize(vdialogItemList *list, int *width, int *height) {
  // Without a solution there is nothing to measure, and the size is 0 by 0.
  if (!list->solution) {
    *width = 0;
    *height = 0;
    return;
  }
  springs.determineSize(list, list->solution, width, height);
}

void listSetFocusIndex(vdialogItemList *list, int index) {
  // -1 is allowed and takes the focus away from every item.
  if (index < -1 || index >= count(list)) fail(&vexArgRangeClass, "focus index out of range", "vdialogItemListSetFocusIndex");
  // A focus set directly is not a move, so the bits of the last one are dropped.
  list->flags &= static_cast<uint16_t>(~vdialogItemListMOVE_BITS);
  setFocusIndex(list, index);
}

// Shared by the three setters below; `field` selects the index to change and null clears it. The
// new index is stored before the attribute is announced, and a changed current confirm is
// announced after that.
void setIndexed(vdialogItemList *list, int16_t vdialogItemList::*field, vdialogItem *item, const vname *attribute,
                const char *procedure) {
  checkItem(list, item, procedure);
  int index = item ? vdialogItemListIndexOf(list, item) : -1;
  if (index == list->*field) return;
  vdialogItem *old = itemAt(list, list->*field);
  keepingCurrentConfirm(list, [&] {
    list->*field = static_cast<int16_t>(index);
    announceList(list, attribute, old, item);
  });
}

void listSetConfirm(vdialogItemList *l, vdialogItem *i) {
  setIndexed(l, &vdialogItemList::confirm, i, names().confirm, "vdialogItemListSetConfirm");
}
void listSetAbandon(vdialogItemList *l, vdialogItem *i) {
  setIndexed(l, &vdialogItemList::abandon, i, names().abandon, "vdialogItemListSetAbandon");
}
void listSetDefaultFocus(vdialogItemList *l, vdialogItem *i) {
  setIndexed(l, &vdialogItemList::defaultFocus, i, names().defaultFocus, "vdialogItemListSetDefaultFocus");
}

void listSetGrab(vdialogItemList *list, vdialogItem *item) { list->grab = item; }

void listSetSolution(vdialogItemList *list, vspringSolution *solution) {
  // The list owns the solution it is given. The new one is in place when the change is announced,
  // and the old one is destroyed only afterwards, so observers can still read it. Setting the same
  // pointer again announces but destroys nothing.
  vspringSolution *old = std::exchange(list->solution, solution);
  announceList(list, names().solution, old, solution);
  if (old && old != solution) vexDiscarding([&] { springs.destroy(old); });
}

void listSetOwner(vdialogItemList *list, void *owner, const vdialogItemOwnerInterface *ownerInterface) {
  list->owner = owner;
  // A null table is replaced by the none table, which keeps the interface pointer usable in a list
  // without an owner.
  list->ownerInterface = ownerInterface ? ownerInterface : vdialogItemGetNoneOwnerInterface();
  // The list pointer has not changed; it is set again so that every item runs its own handling
  // with the new owner in place.
  for (int i = 0; i < count(list); ++i) vdialogItemSetItemList(itemAt(list, i), list);
}

// Ties the functions above to their slots. Those that replace a superclass slot call the inherited
// one themselves where they need it, as listAppend and listRemoveAt do.
vclass *buildListClass() {
  return vclassBuildOnce(
      &listClass, superclassOfList, vdialogItemListRECORD_SIZE, sizeof(vdialogItemList), "vdialogItemList",
      [](vclass *) { names(); },
      vobjectStoredSlots({listInit, listDestroy, listCopy, listCopyInit, listLoadInit, listStore}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, listPropagateNotify), vclassSlot(vobjectSLOT_NOTIFY, listNotify),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, listObserveNotify), vclassSlot(vobjectListSLOT_APPEND, listAppend),
      vclassSlot(vobjectListSLOT_REMOVE_AT, listRemoveAt), vclassSlot(vobjectListSLOT_SET_AT, listSetAt),
      vclassSlot(vobjectListSLOT_MOVE, listMove), vclassSlot(vdialogItemListSLOT_OPEN, listOpen),
      vclassSlot(vdialogItemListSLOT_CLOSE, listClose), vclassSlot(vdialogItemListSLOT_FOCUS, listFocus),
      vclassSlot(vdialogItemListSLOT_UNFOCUS, listUnfocus), vclassSlot(vdialogItemListSLOT_SHOW_DEFAULT, listShowDefault),
      vclassSlot(vdialogItemListSLOT_HIDE_DEFAULT, listHideDefault),
      vclassSlot(vdialogItemListSLOT_ACTIVATE, listActivate), vclassSlot(vdialogItemListSLOT_DEACTIVATE, listDeactivate),
      vclassSlot(vdialogItemListSLOT_DRAW, listDraw), vclassSlot(vdialogItemListSLOT_BUTTON_DOWN, listButtonDown),
      vclassSlot(vdialogItemListSLOT_POINTER_MOTION, listPointerMotion),
      vclassSlot(vdialogItemListSLOT_MOVE_FOCUS, listMoveFocus), vclassSlot(vdialogItemListSLOT_ARRANGE, listArrange),
      vclassSlot(vdialogItemListSLOT_DETERMINE_SIZE, listDetermineSize),
      vclassSlot(vdialogItemListSLOT_SET_FOCUS_INDEX, listSetFocusIndex),
      vclassSlot(vdialogItemListSLOT_SET_CONFIRM, listSetConfirm),
      vclassSlot(vdialogItemListSLOT_SET_ABANDON, listSetAbandon),
      vclassSlot(vdialogItemListSLOT_SET_DEFAULT_FOCUS, listSetDefaultFocus),
      vclassSlot(vdialogItemListSLOT_SET_GRAB, listSetGrab), vclassSlot(vdialogItemListSLOT_SET_SOLUTION, listSetSolution),
      vclassSlot(vdialogItemListSLOT_SET_OWNER, listSetOwner));
}

}  // namespace

}  // namespace vdialogiteminternal

using namespace vdialogiteminternal;

vclass *vdialogItemListGetClass(void) {
  vdialogItemGetClass();
  return buildListClass();
}

vdialogItemList *vdialogItemListCreate(void) {
  return asList(vinstanceCreate(vdialogItemListGetClass()));
}

void vdialogItemListDestroy(vdialogItemList *list) { vinstanceDestroy(&list->list.object.instance); }

vdialogItemList *vdialogItemListInitInPlace(void *memory) {
  return asList(vinstanceInitInPlace(memory, vdialogItemListGetClass()));
}

vdialogItemList *vdialogItemListCopyInPlace(vdialogItemList *source, void *memory) {
  return asList(vobjectCopyIntoClass(&source->list.object, memory, vdialogItemListGetClass()));
}

vdialogItemList *vdialogItemListLoad(void *memory, vresource resource) {
  return asList(vobjectLoadIntoClassOrOwn(memory, vdialogItemListGetClass(), resource));
}

vdialogItem *vdialogItemListItemAt(const vdialogItemList *list, int index) { return itemAt(list, index); }

int vdialogItemListIndexOf(const vdialogItemList *list, const vdialogItem *item) {
  // Null gives -1, so it can stand for no item in the callers.
  return item ? vobjectListIndex(&list->list, &item->object) : -1;
}

void vdialogItemListSetFocusItem(vdialogItemList *list, vdialogItem *item) {
  checkItem(list, item, "vdialogItemListSetFocusItem");
  vdialogItemListSetFocusIndex(list, item ? vdialogItemListIndexOf(list, item) : -1);
}

// Focuses an item inside nested lists. When the owner is itself an item, its container is focused
// first, outermost list before inner ones. Every level is checked on the way out before any focus
// is set on the way back, so a result of 0 means that no list was changed.
int vdialogItemListFocusNested(vdialogItemList *list, vdialogItem *item) {
  if (!(item->flags & vdialogItemFOCUSABLE) || !list->owner) return 0;
  vobject *owner = static_cast<vobject *>(list->owner);
  if (vdialogItemIsItem(owner)) {
    vdialogItem *container = asItem(owner);
    if (!container->list || !vdialogItemListFocusNested(container->list, container)) return 0;
  }
  vdialogItemListSetFocusItem(list, item);
  return 1;
}

vdialogItem *vdialogItemListGetFocusItem(const vdialogItemList *list) { return itemAt(list, list->focus); }
vdialogItem *vdialogItemListGetConfirmItem(const vdialogItemList *list) { return itemAt(list, list->confirm); }
vdialogItem *vdialogItemListGetAbandonItem(const vdialogItemList *list) { return itemAt(list, list->abandon); }
vdialogItem *vdialogItemListGetDefaultFocusItem(const vdialogItemList *list) {
  return itemAt(list, list->defaultFocus);
}

// In a focused list, a focused item that takes Confirm comes before the confirm index. With
// confirm index 0 and such an item focused at 3, this gives item 3, and item 0 again once the list
// loses the focus.
vdialogItem *vdialogItemListGetCurrentConfirm(const vdialogItemList *list) {
  if (focusedList(list)) {
    vdialogItem *focused = itemAt(list, list->focus);
    if (focused && vdialogItemTakesConfirm(focused)) return focused;
  }
  return itemAt(list, list->confirm);
}

// ---- through the owner interface -----------------------------------------------------------------------

int vdialogItemListOwnerIsShown(const vdialogItemList *list) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  // Both the flag and the function are needed; an owner that does not answer counts as shown.
  return (in->flags & vdialogItemOWNER_VISIBILITY) && in->isShown ? in->isShown(list->owner) : 1;
}

int vdialogItemListOwnerIsEnabled(const vdialogItemList *list) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  return (in->flags & vdialogItemOWNER_VISIBILITY) && in->isEnabled ? in->isEnabled(list->owner) : 1;
}

void vdialogItemListDetermineColors(vdialogItemList *list, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  // An owner that draws fills the scheme itself. The others take plain colour lists, so the
  // schemes are converted on the way in and out.
  if (in->flags & vdialogItemOWNER_DRAWING) {
    in->colors(list->owner, known, mask, out);
    return;
  }
  int32_t indexes[vcolorSchemeENTRY_COUNT];
  int n = vcolorSchemeListFromMask(mask & vcolorSchemeALL, indexes);
  vcolorShared *given[vcolorSchemeENTRY_COUNT] = {};
  int m = 0;
  // Packs the known colours without gaps, in order of their entry: a known mask of 0xA puts entry
  // 1 in given[0] and entry 3 in given[1].
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if ((known->mask >> i) & 1u) given[m++] = known->entries[i];
  vcolorShared *resolved[vcolorSchemeENTRY_COUNT] = {};
  in->colorList(list->owner, known->mask, given, indexes, n, resolved);
  *out = {};
  vcolorSchemeSetEntries(out, indexes, n, resolved);
}

void vdialogItemListGetContentRect(vdialogItemList *list, vrect *out) {
  // Called without testing a flag or the pointer, so every owner table must supply contentRect;
  // the same goes for visibleRect below.
  list->ownerInterface->contentRect(list->owner, out);
}

void vdialogItemListGetVisibleRect(vdialogItemList *list, vrect *out) {
  list->ownerInterface->visibleRect(list->owner, out);
}

void vdialogItemListBeginDraw(vdialogItemList *list) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  if (in->flags & vdialogItemOWNER_DRAWING) {
    in->beginDraw(list->owner);
    return;
  }
  vwindow *window = in->window(list->owner);
  // A hidden owner, or one without a window, gets the none table's beginDraw, so the caller can go
  // on drawing either way.
  if (!vdialogItemListOwnerIsShown(list) || !window) {
    vdialogItemGetNoneOwnerInterface()->beginDraw(nullptr);
    return;
  }
  vwindowDrawBegin(window, 0);
  vrect visible, content;
  in->visibleRect(list->owner, &visible);
  in->contentRect(list->owner, &content);
  const vrect *whole = vwindowGetRect(window);
  // Clips before moving the origin, because the visible rectangle is used in the window's
  // coordinates here. A fully visible window needs no clip.
  if (visible.x > 0 || visible.y > 0 || visible.width < whole->width || visible.height < whole->height)
    vdrawCurrentPathOps->rectClip(&visible, 1);
  // Lets items draw in the list's coordinates: with the content at 10, 20, an item at 5, 5 appears
  // at 15, 25.
  if (content.x || content.y) vdrawCurrentOps->translate(content.x, content.y);
}

// Turns a point of the list into one of the owner, by the owner's function if it has one, else by
// adding the content origin. This matches the shift made in vdialogItemListBeginDraw.
void vdialogItemListTransformPoint(vdialogItemList *list, int x, int y, int *outX, int *outY) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  if ((in->flags & vdialogItemOWNER_TRANSFORM) && in->transformPoint) {
    in->transformPoint(list->owner, x, y, outX, outY);
    return;
  }
  vrect content;
  in->contentRect(list->owner, &content);
  *outX = x + content.x;
  *outY = y + content.y;
}

void vdialogItemListTransformRect(vdialogItemList *list, const vrect *rect, vrect *out) {
  const vdialogItemOwnerInterface *in = list->ownerInterface;
  if ((in->flags & vdialogItemOWNER_TRANSFORM) && in->transformRect) {
    in->transformRect(list->owner, rect, out);
    return;
  }
  vrect content;
  in->contentRect(list->owner, &content);
  vrectOffset(rect, content.x, content.y, out);
}

// The intersection is taken after the transform, since the visible rectangle is in the owner's
// coordinates.
void vdialogItemListTransformRectClipped(vdialogItemList *list, const vrect *rect, vrect *out) {
  vrect moved, visible;
  vdialogItemListTransformRect(list, rect, &moved);
  list->ownerInterface->visibleRect(list->owner, &visible);
  vrectIntersect(&moved, &visible, out);
}

// Changes the event in place, so a second call would shift it again. The types listed carry a
// pointer position; others are left untouched.
void vdialogItemListTransformEvent(vdialogItemList *list, vevent *event) {
  switch (event->type) {
    case veventBUTTON_DOWN:
    case veventBUTTON_UP:
    case veventDRAG_STEP:
    case veventDRAG:
    case veventMOTION: {
      int x, y;
      vdialogItemListTransformPoint(list, event->u.pointer.x, event->u.pointer.y, &x, &y);
      event->u.pointer.x = x;
      event->u.pointer.y = y;
      break;
    }
    default:
      break;
  }
}

// ---- the arranger's callbacks ---------------------------------------------------------------------------

vdialogItem *vdialogItemListArrangerItem(vdialogItemList *list, int index) { return itemAt(list, index); }

void vdialogItemListArrangerSetRect(vdialogItemList *, vdialogItem *item, const vrect *rect) {
  // An unchanged rectangle is not set again, so arranging a layout that already fits does not
  // trouble the items.
  if (!vrectEqual(&item->rect, rect)) vdialogItemSetRect(item, rect);
}

void vdialogItemListArrangerGetRect(vdialogItemList *, vdialogItem *item, vrect *out) { *out = item->rect; }

void vdialogItemListArrangerMinSize(vdialogItemList *, vdialogItem *item, int *width, int *height) {
  vdialogItemGetMinSize(item, width, height);
}

void vdialogItemListArrangerNaturalSize(vdialogItemList *, vdialogItem *item, int *width, int *height) {
  vdialogItemGetNaturalSize(item, width, height);
}

void vdialogItemListArrangerSizeHint(vdialogItemList *, vdialogItem *item, int *width, int *height) {
  vdialogItemGetSizeHint(item, width, height);
}

// Asks both neighbours and takes the larger wish: 8 from the first and 12 from the second give 12.
// The second sees the border from its other side, so 1 and 2 change places, as do 5 and 6. A
// missing neighbour counts as INT_MIN and never wins over a real answer; with both missing the
// result is INT_MIN.
int vdialogItemListArrangerSpacing(vdialogItemList *, vdialogItem *first, vdialogItem *second, int side) {
  static constexpr int kMirror[8] = {0, 2, 1, 3, 4, 6, 5, 7};
  int mirrored = side >= 0 && side < 8 ? kMirror[side] : side;
  int a = first ? vdialogItemGetSpacing(first, second, side) : INT_MIN;
  int b = second ? vdialogItemGetSpacing(second, first, mirrored) : INT_MIN;
  return a > b ? a : b;
}

// Copies the table, so the caller's need not outlive the call. Null brings back the solver's own
// operations.
void vdialogItemListSetSpringOps(const vdialogItemListSpringOps *ops) { springs = ops ? *ops : kSolverSprings; }
