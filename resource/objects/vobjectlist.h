// Object lists: an attributed object that owns an ordered array of objects.
//
// The list stores and loads its elements with itself (under "Objects", an
// array of dictionaries in list order), copies them deeply, passes
// attribute refreshes and notifications on to them, and offers indexed
// append, removal, replacement and moving. Destroying the list destroys its
// elements; removing or replacing one hands it back to the caller alive.
#pragma once

#include "resource/objects/vobject.h"

typedef struct vobjectList {
  vobject object;    // class and tag
  vobject **begin;   // the element array (heap block)
  vobject **end;     // one past the last element
  vobject **limit;   // end of the allocated array
} vobjectList;

// Record size (words): slots up to 47.
inline constexpr int vobjectLIST_RECORD_SIZE = vclassRecordSizeFor(47);

typedef void (*vobjectListAppendFunc)(vobjectList *list, vobject *object);
typedef void (*vobjectListRemoveAtFunc)(vobjectList *list, int index);
typedef void (*vobjectListSetAtFunc)(vobjectList *list, int index, vobject *object);
typedef void (*vobjectListMoveFunc)(vobjectList *list, int from, int to);

inline constexpr vclassSlotId<44, vobjectListAppendFunc> vobjectListSLOT_APPEND{};
inline constexpr vclassSlotId<45, vobjectListRemoveAtFunc> vobjectListSLOT_REMOVE_AT{};
inline constexpr vclassSlotId<46, vobjectListSetAtFunc> vobjectListSLOT_SET_AT{};
inline constexpr vclassSlotId<47, vobjectListMoveFunc> vobjectListSLOT_MOVE{};

// The class ("vobjectList"), built on first use.
vclass *vobjectGetListClass(void);

inline int vobjectListCount(const vobjectList *list) { return static_cast<int>(list->end - list->begin); }
inline int vobjectListCapacity(const vobjectList *list) { return static_cast<int>(list->limit - list->begin); }
// The element at an index; Arg/Range outside 0..count-1.
vobject *vobjectListAt(const vobjectList *list, int index);

// Appends; a full array doubles its room. The list owns the object.
inline void vobjectListAppend(vobjectList *list, vobject *object) {
  vclassGetSlot(list->object.instance.isa, vobjectListSLOT_APPEND)(list, object);
}
// Removes the element at the index (later ones move down); the element is
// not destroyed. Arg/Range outside 0..count-1.
inline void vobjectListRemoveAt(vobjectList *list, int index) {
  vclassGetSlot(list->object.instance.isa, vobjectListSLOT_REMOVE_AT)(list, index);
}
// Replaces the element at the index; the old one is not destroyed.
// Arg/Range outside 0..count-1.
inline void vobjectListSetAt(vobjectList *list, int index, vobject *object) {
  vclassGetSlot(list->object.instance.isa, vobjectListSLOT_SET_AT)(list, index, object);
}
// Moves the element at `from` to `to`; those between shift by one towards
// `from`. Arg/Range when either index is outside 0..count-1.
inline void vobjectListMove(vobjectList *list, int from, int to) {
  vclassGetSlot(list->object.instance.isa, vobjectListSLOT_MOVE)(list, from, to);
}

// The caller's memory becomes a vobjectList copy of the list.
vobjectList *vobjectListCloneInto(vobjectList *list, void *memory);
// The memory holds a vobjectList. With a "Class" in the resource the stored
// class decides; it must be vobjectList or below it and its instances no
// larger than a vobjectList, else "Undefined Class" before anything is
// written. Otherwise the memory becomes a plain vobjectList loaded from it.
vobjectList *vobjectListLoadInto(void *memory, vresource resource);
// vobjectApplyAttributeDict on every element.
void vobjectListApplyAttributeDict(vobjectList *list, const vname *attribute, vdict *values);
// Appends, then moves the new last element to the index.
void vobjectListInsert(vobjectList *list, vobject *object, int index);
// Removes the object (not destroyed); Arg when it is not in the list.
void vobjectListRemove(vobjectList *list, vobject *object);
// Moves the object to the index; Arg when it is not in the list.
void vobjectListMoveObject(vobjectList *list, vobject *object, int index);
// The index of the object (by identity), -1 when absent.
int vobjectListIndex(const vobjectList *list, const vobject *object);
// The index of the first element tagged `tag`, -1 when none.
int vobjectListIndexOfTag(const vobjectList *list, const vname *tag);
// The first element tagged `tag`, or null.
vobject *vobjectListFindTag(const vobjectList *list, const vname *tag);
// The element of `other` at the index the object has in the list; null for
// a null object; Arg when the object is not in the list, Arg/Range when the
// other list is too short.
vobject *vobjectListGetCorresponding(const vobjectList *list, const vobject *object, const vobjectList *other);
