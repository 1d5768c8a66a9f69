// Object lists: an attributed object owning an ordered array of objects,
// stored and loaded with it under "Objects".
#include "resource/objects/vobjectlist.h"

#include <cstdint>
#include <cstring>

#include "resource/objects/vobjectload.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

// Keeps an ordered, growable array of owned objects as a subclass of the attributed object. The
// slots first let the superclass handle its part, then clone, load, store or refresh the elements;
// destruction runs the other way round. From begin to end the array is filled, and from end to
// limit it is spare room. Insertion, removal by object and moving by object find or check a
// position and then use the append, remove and move operations, which are class slots a subclass
// can replace.
vclass *listClass = nullptr;
// Both keys are null until vobjectGetListClass has built the class.
const vname *nameObjects = nullptr;
const vname *nameClass = nullptr;

// Also the least room a cloned or loaded list gets, so short lists can grow a little without
// reallocating.
constexpr int firstRoom = 4;

// The cast relies on the vobject part lying at the start of vobjectList.
vobjectList *asList(vobject *object) { return reinterpret_cast<vobjectList *>(object); }
vclass *superclassOfList() { return vobjectGetAttributedClass(); }

[[noreturn]] void raiseRange(const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, "index out of range", vexSetProcedureName, procedure, vexEND);
}

[[noreturn]] void raiseNotFound(const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetProcedureName, procedure, vexEND);
}

// Accepts 0 to count - 1, so an empty list has no valid index. vobjectListInsert checks for itself
// because there the count is a valid position too.
void checkIndex(const vobjectList *list, int index, const char *procedure) {
  if (index < 0 || index >= vobjectListCount(list)) raiseRange(procedure);
}

// An empty array with room for `room` elements.
void allocateArray(vobjectList *list, int room) {
  list->begin = static_cast<vobject **>(vmemAlloc(static_cast<size_t>(room) * sizeof(vobject *)));
  list->end = list->begin;
  list->limit = list->begin + room;
}

// Destroys the elements, leaving the array empty.
void destroyElements(vobjectList *list) {
  while (list->end != list->begin) {
    // The end moves back before the element is destroyed, so the list no longer contains an object
    // that is being torn down. Elements go from last to first.
    vobject *element = *--list->end;
    vinstanceDestroy(&element->instance);
  }
}

// Elements are destroyed before the block that points to them is freed. The three equal null
// pointers then read as an empty list without room.
void releaseArray(vobjectList *list) {
  destroyElements(list);
  vmemFree(list->begin);
  list->begin = list->end = list->limit = nullptr;
}

// Undoes a half-built array when filling it raises; released once full.
using ArrayGuard = vguard<vobjectList, releaseArray>;

// Appends clones of the source's elements; the array has room for them.
void cloneElements(const vobjectList *source, vobjectList *destination) {
  // From C++17 on, the right side of an assignment is evaluated first, so end advances only once
  // the clone exists. If cloning raises, cleanup then meets no unfilled slot.
  for (vobject **at = source->begin; at != source->end; ++at) *destination->end++ = vobjectClone(*at);
}

// ---- slots -------------------------------------------------------------------------------

void listInit(vinstance *instance) {
  // The slot is taken from the list's superclass by name, not from the instance's class; for an
  // instance of the list class or a subclass, the latter could lead straight back here.
  vclassGetSlot(superclassOfList(), vinstanceSLOT_INIT)(instance);
  allocateArray(asList(reinterpret_cast<vobject *>(instance)), firstRoom);
}

void listDestroy(vinstance *instance) {
  // Reverse order of listInit: the array goes while the base part is still intact.
  releaseArray(asList(reinterpret_cast<vobject *>(instance)));
  vclassGetSlot(superclassOfList(), vinstanceSLOT_DESTROY)(instance);
}

void listCopy(vobject *sourceObject, vobject *destinationObject) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  // A list copied onto itself already holds its elements; destroying them
  // first would clone freed objects.
  if (sourceObject == destinationObject) return;
  vobjectList *source = asList(sourceObject);
  vobjectList *destination = asList(destinationObject);
  destroyElements(destination);
  int count = vobjectListCount(source);
  // A block that is large enough is reused. With capacity 4, a source of 3 keeps the block, while
  // a source of 6 reallocates it to exactly 6.
  if (vobjectListCapacity(destination) < count) {
    auto *grown = static_cast<vobject **>(vmemRealloc(destination->begin, static_cast<size_t>(count) * sizeof(vobject *)));
    // The destination was emptied above, so begin and end both start at the new block, which may
    // have moved.
    destination->begin = destination->end = grown;
    destination->limit = grown + count;
  }
  // On a failure part-way the destination keeps the clones made so far.
  cloneElements(source, destination);
}

vobject *listCopyInit(vobject *sourceObject, vobject *memory) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  vobjectList *source = asList(sourceObject);
  vobjectList *list = asList(memory);
  int count = vobjectListCount(source);
  // Two elements get room for 4, nine get room for 9. The memory is fresh, so there is no earlier
  // array to release.
  allocateArray(list, count > firstRoom ? count : firstRoom);
  ArrayGuard guard(list);
  cloneElements(source, list);
  guard.release();
  return memory;
}

void listLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vobjectList *list = asList(memory);
  // Set before the resource is read, so a raise ahead of the allocation leaves an empty array and
  // not stray pointers.
  list->begin = list->end = list->limit = nullptr;
  vresource objects = vresourceGet(resource, nameObjects);
  uint32_t count = vresourceCount(objects);
  // Keeps the count within int and the array's byte size within INT32_MAX. With eight-byte
  // pointers the largest accepted count is 268435455.
  if (count > static_cast<uint32_t>(INT32_MAX / static_cast<int>(sizeof(vobject *))))
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "stored list is too long", vexSetProcedureName,
                 "vobjectListLoadInit", vexEND);
  allocateArray(list, count > static_cast<uint32_t>(firstRoom) ? static_cast<int>(count) : firstRoom);
  ArrayGuard guard(list);
  // Elements are loaded in stored order. If one fails, the guard destroys those already loaded and
  // frees the array.
  for (uint32_t i = 0; i < count; ++i) *list->end++ = vobjectLoadNew(vresourceGetElement(objects, i));
  guard.release();
}

// Writes the elements by index under the key that listLoadInit reads, so their order survives
// storing and loading.
void listStore(vobject *object, vresource resource) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_STORE)(object, resource);
  vobjectList *list = asList(object);
  uint32_t count = static_cast<uint32_t>(vobjectListCount(list));
  vresource objects = vresourceCreateArray(resource, nameObjects, vresDICTIONARY, count);
  for (uint32_t i = 0; i < count; ++i) {
    vresource element = vresourceCreateArrayElement(objects, i, vresDICTIONARY);
    vobjectStore(list->begin[i], element);
  }
}

// A notification arriving from outside is treated as the list's own, and listNotify then passes it
// to the elements. Lists nested in lists therefore forward it downwards level by level.
void listPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vobjectNotify(object, selector, notification);
}

void listNotify(vobject *object, const vname *selector, vdict *notification) {
  vobjectList *list = asList(object);
  // Count and begin are read again on each pass, so no pointer into the array is held while an
  // element handles the notification.
  for (int i = 0; i < vobjectListCount(list); ++i) vobjectPropagateNotify(list->begin[i], selector, notification);
}

void listRefreshAttribute(vobject *object, const vname *attribute) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
  vobjectList *list = asList(object);
  for (int i = 0; i < vobjectListCount(list); ++i) vobjectRefreshAttribute(list->begin[i], attribute);
}

void listRefreshAttributes(vobject *object) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
  vobjectList *list = asList(object);
  for (int i = 0; i < vobjectListCount(list); ++i) vobjectRefreshAttributes(list->begin[i]);
}

void listAppend(vobjectList *list, vobject *object) {
  if (list->end == list->limit) {
    int count = vobjectListCount(list);
    // Room doubles: 4, 8, 16. A count of zero here means there is no block at all, as after
    // releaseArray, and doubling zero would give no room.
    int room = count > 0 ? count * 2 : firstRoom;
    auto *grown = static_cast<vobject **>(vmemRealloc(list->begin, static_cast<size_t>(room) * sizeof(vobject *)));
    list->begin = grown;
    // Reallocation may move the block, so end is rebuilt from the count taken beforehand.
    list->end = grown + count;
    list->limit = grown + room;
  }
  *list->end++ = object;
}

// The object is taken out but not destroyed, so it belongs to the caller afterwards. The room is
// kept for later appends.
void listRemoveAt(vobjectList *list, int index) {
  checkIndex(list, index, "vobjectListRemoveAt");
  vobject **at = list->begin + index;
  // Removing index 1 of 5 moves 5 - 1 - 1 = 3 pointers down by one. Removing the last element
  // moves none.
  std::memmove(at, at + 1, static_cast<size_t>(list->end - at - 1) * sizeof(vobject *));
  --list->end;
}

void listSetAt(vobjectList *list, int index, vobject *object) {
  checkIndex(list, index, "vobjectListSetAt");
  // The element that stood here is not destroyed; a caller that still needs it has to fetch it
  // before the call.
  list->begin[index] = object;
}

void listMove(vobjectList *list, int from, int to) {
  checkIndex(list, from, "vobjectListMove");
  checkIndex(list, to, "vobjectListMove");
  vobject *moving = list->begin[from];
  // The target is the final position. In A B C D E, moving 1 to 3 shifts C and D down and gives A
  // C D B E; moving 3 to 1 shifts B and C up and gives A D B C E. Equal indexes shift nothing.
  if (from < to)
    std::memmove(list->begin + from, list->begin + from + 1, static_cast<size_t>(to - from) * sizeof(vobject *));
  else if (from > to)
    std::memmove(list->begin + to + 1, list->begin + to, static_cast<size_t>(from - to) * sizeof(vobject *));
  list->begin[to] = moving;
}

}  // namespace

vclass *vobjectGetListClass(void) {
  // Interning is part of building the class, so the keys are there before a list is stored or
  // loaded.
  auto internKeys = [](vclass *) {
    nameObjects = vnameInternLiteral("Objects");
    nameClass = vnameInternLiteral("Class");
  };
  return vclassBuildOnce(
      &listClass, vobjectGetAttributedClass, vobjectLIST_RECORD_SIZE, sizeof(vobjectList), "vobjectList", internKeys,
      vobjectStoredSlots({listInit, listDestroy, listCopy, listCopyInit, listLoadInit, listStore}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, listPropagateNotify),
      vclassSlot(vobjectSLOT_NOTIFY, listNotify),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, listRefreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, listRefreshAttributes),
      vclassSlot(vobjectListSLOT_APPEND, listAppend),
      vclassSlot(vobjectListSLOT_REMOVE_AT, listRemoveAt),
      vclassSlot(vobjectListSLOT_SET_AT, listSetAt),
      vclassSlot(vobjectListSLOT_MOVE, listMove));
}

// The list still owns the returned object.
vobject *vobjectListAt(const vobjectList *list, int index) {
  checkIndex(list, index, "vobjectListAt");
  return list->begin[index];
}

vobjectList *vobjectListCloneInto(vobjectList *list, void *memory) {
  return asList(vobjectCopyIntoClass(&list->object, memory, vobjectGetListClass()));
}

vobjectList *vobjectListLoadInto(void *memory, vresource resource) {
  // Fetched first because building the class also interns nameClass, which the test below needs.
  vclass *cls = vobjectGetListClass();
  const vname *className = nullptr;
  if (vresourceTestGetTag(resource, nameClass, &className)) {
    // The memory is used as a list afterwards: a file that names another
    // kind of object there is refused rather than trusted.
    vclass *stored = vobjectLoadClass(resource);
    if (!vclassIsSubclass(stored, cls))
      _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, "resource object's class is not a list class",
                   vobjectSetClassNameArg, vclassGetName(stored), vexSetProcedureName, "vobjectListLoadInto",
                   vexEND);
  }
  // The memory holds a vobjectList: a stored subclass with fields of its own
  // would be written past it, and is refused there.
  return asList(vobjectLoadIntoClassOrOwn(memory, cls, resource));
}

void vobjectListApplyAttributeDict(vobjectList *list, const vname *attribute, vdict *values) {
  // Each element filters the dictionary through its own class's command space, so the same values
  // can have different effects on different elements.
  for (int i = 0; i < vobjectListCount(list); ++i) vobjectApplyAttributeDict(list->begin[i], attribute, values);
}

void vobjectListInsert(vobjectList *list, vobject *object, int index) {
  // Checked before appending, so a bad index leaves the object the caller's.
  if (index < 0 || index > vobjectListCount(list)) raiseRange("vobjectListInsert");
  vobjectListAppend(list, object);
  // Inserting at 1 into three elements appends at 3 and then moves 3 to 1. With an index equal to
  // the old count the move changes nothing.
  vobjectListMove(list, vobjectListCount(list) - 1, index);
}

// Takes out the first occurrence without destroying it; an object that is not in the list raises.
void vobjectListRemove(vobjectList *list, vobject *object) {
  int index = vobjectListIndex(list, object);
  if (index < 0) raiseNotFound("vobjectListRemove");
  vobjectListRemoveAt(list, index);
}

void vobjectListMoveObject(vobjectList *list, vobject *object, int index) {
  int from = vobjectListIndex(list, object);
  if (from < 0) raiseNotFound("vobjectListMoveObject");
  // The index is the position after the move, from 0 to count - 1; the default move slot raises
  // for others.
  vobjectListMove(list, from, index);
}

// Compares by identity, not by content, and gives the first match or -1.
int vobjectListIndex(const vobjectList *list, const vobject *object) {
  for (vobject **at = list->begin; at != list->end; ++at)
    if (*at == object) return static_cast<int>(at - list->begin);
  return -1;
}

// Tags are interned names, so comparing pointers is enough. A null tag finds the first untagged
// element.
int vobjectListIndexOfTag(const vobjectList *list, const vname *tag) {
  for (vobject **at = list->begin; at != list->end; ++at)
    if ((*at)->tag == tag) return static_cast<int>(at - list->begin);
  return -1;
}

vobject *vobjectListFindTag(const vobjectList *list, const vname *tag) {
  int index = vobjectListIndexOfTag(list, tag);
  return index < 0 ? nullptr : list->begin[index];
}

// Pairs elements by position, as between a list and its clone: the object at index 2 gives the
// other list's element 2. A null object gives null, but an object not in the list raises.
vobject *vobjectListGetCorresponding(const vobjectList *list, const vobject *object, const vobjectList *other) {
  if (!object) return nullptr;
  int index = vobjectListIndex(list, object);
  if (index < 0) raiseNotFound("vobjectListGetCorresponding");
  // The other list may be shorter, so the index is checked against that list as well.
  checkIndex(other, index, "vobjectListGetCorresponding");
  return other->begin[index];
}
