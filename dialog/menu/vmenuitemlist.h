// The menu item list: the ordered menu items (dialog/menu/vmenuitem.h) that
// a menu holds inline. It keeps the menu's default item and its current
// (highlighted) item, lays the items out in rows from the menu's frame
// metrics, clips the rows to the screen and adds scroll arrows when the
// menu is taller than the screen, draws the visible rows, follows the
// pointer with the highlight (scrolling while the pointer rests beyond an
// arrow), moves the highlight with wrap-around, and mirrors every change of
// its items into the menu's native menu through the native hooks
// (dialog/menu/vmenunative.h).
//
// Coordinates are the menu window's (y up): the first item is the top row.
#pragma once

#include <cstdint>

#include "dialog/menu/vmenuitem.h"
#include "resource/objects/vobjectlist.h"

// What a menu's frame adds around and between the rows.
typedef struct vmenuFrameMetrics {
  int16_t reserved;
  int16_t left;    // margins
  int16_t right;
  int16_t bottom;
  int16_t top;
  int16_t minLeftColumn;
  int16_t minRightColumn;
  int16_t belowBaseline;  // row space below the baseline
  int16_t extra;          // extra row space
} vmenuFrameMetrics;

// Layout flags.
enum : int16_t {
  vmenuItemListBOTTOM_ARROW = 0x1,
  vmenuItemListSCROLL_DOWN = 0x2,
  vmenuItemListTOP_ARROW = 0x4,
  vmenuItemListSCROLL_UP = 0x8,
  vmenuItemListSCROLL_FAST = 0x10,
};
inline constexpr int16_t vmenuItemListSCROLL_BITS = 0x1A;
// The height of a scroll-arrow area, and the room every row leaves for two.
inline constexpr int vmenuItemListARROW_AREA = 14;

// The rows as laid out: signed 16-bit values, then one height per item.
typedef struct vmenuItemListGeometry {
  vrect full;     // x left margin, y bottom margin, width of the three columns, height of all rows
  vrect visible;  // the part of full on the screen, less the arrow areas
  int16_t cellX, cellY, cellWidth;
  int16_t rowExtra;
  int16_t titleX;
  int16_t baselineOffset;
  int16_t titleColumn;
  int16_t firstVisible, lastVisible;  // last exclusive
  int16_t bottomRemainder, topOffset;
  int16_t flags;
  int16_t count;
  int16_t rowHeights[1];  // count of them
} vmenuItemListGeometry;

struct vmenuItemList {
  vobjectList list;  // class, tag, items
  int16_t defaultIndex;
  int16_t currentIndex;
  vmenu *owner;
  vmenuItemListGeometry *layout;
};

inline constexpr int vmenuItemListRECORD_SIZE = vclassRecordSizeFor(58);

typedef void (*vmenuItemListFunc)(vmenuItemList *list);
typedef void (*vmenuItemListSetCurrentIndexFunc)(vmenuItemList *list, int index, int direction);
typedef int (*vmenuItemListEventFunc)(vmenuItemList *list, vevent *event);
typedef void (*vmenuItemListLayoutFunc)(vmenuItemList *list, const vmenuFrameMetrics *metrics);
typedef void (*vmenuItemListGetItemRectFunc)(vmenuItemList *list, int index, vrect *cell, vrect *label);
typedef void (*vmenuItemListItemFunc)(vmenuItemList *list, vmenuItem *item);
typedef void (*vmenuItemListSetOwnerFunc)(vmenuItemList *list, vmenu *owner);

inline constexpr vclassSlotId<48, vmenuItemListFunc> vmenuItemListSLOT_OPEN{};
inline constexpr vclassSlotId<49, vmenuItemListFunc> vmenuItemListSLOT_CLOSE{};
inline constexpr vclassSlotId<50, vmenuItemListFunc> vmenuItemListSLOT_DRAW{};
inline constexpr vclassSlotId<51, vmenuItemListSetCurrentIndexFunc> vmenuItemListSLOT_SET_CURRENT_INDEX{};
inline constexpr vclassSlotId<52, vmenuItemListEventFunc> vmenuItemListSLOT_POINTER_MOTION{};
inline constexpr vclassSlotId<53, vmenuItemListEventFunc> vmenuItemListSLOT_OPEN_SUB_MENU{};
inline constexpr vclassSlotId<54, vmenuItemListLayoutFunc> vmenuItemListSLOT_LAYOUT{};
inline constexpr vclassSlotId<55, vmenuItemListGetItemRectFunc> vmenuItemListSLOT_GET_ITEM_RECT{};
inline constexpr vclassSlotId<56, vmenuItemListItemFunc> vmenuItemListSLOT_SET_DEFAULT{};
inline constexpr vclassSlotId<57, vmenuItemListItemFunc> vmenuItemListSLOT_SET_CURRENT{};
inline constexpr vclassSlotId<58, vmenuItemListSetOwnerFunc> vmenuItemListSLOT_SET_OWNER{};

// The class ("vmenuItemList"), built on first use.
vclass *vmenuItemListGetClass(void);

inline vclass *vmenuItemListClassOf(const vmenuItemList *list) { return list->list.object.instance.isa; }
inline vobject *vmenuItemListObject(vmenuItemList *list) { return &list->list.object; }

// Caller memory (the size of a vmenuItemList) made an empty list.
vmenuItemList *vmenuItemListInitInPlace(void *memory);
// Caller memory made a copy of the source (no owner, no layout).
vmenuItemList *vmenuItemListCopyInPlace(vmenuItemList *source, void *memory);
// Caller memory loaded from a stored list: through the object loader when
// the resource names a class (vmenuItemList or below it, no larger), else as
// a plain list. Every stored element must be a menu item, else Arg and
// nothing is kept.
vmenuItemList *vmenuItemListLoad(void *memory, vresource resource);
// Destroys a list in caller memory (its items too); the memory stays.
void vmenuItemListDestroyInPlace(vmenuItemList *list);

inline int vmenuItemListCount(const vmenuItemList *list) { return vobjectListCount(&list->list); }
// The item at the index, or none outside 0..count-1.
vmenuItem *vmenuItemListItemAt(const vmenuItemList *list, int index);
// The index of the item, -1 when it is not in the list.
int vmenuItemListIndexOf(const vmenuItemList *list, const vmenuItem *item);

#define vmenuItemList_SLOT(l, slot, ...) vclassGetSlot(vmenuItemListClassOf(l), slot)(l, ##__VA_ARGS__)
inline void vmenuItemListOpen(vmenuItemList *l) { vmenuItemList_SLOT(l, vmenuItemListSLOT_OPEN); }
inline void vmenuItemListClose(vmenuItemList *l) { vmenuItemList_SLOT(l, vmenuItemListSLOT_CLOSE); }
inline void vmenuItemListDraw(vmenuItemList *l) { vmenuItemList_SLOT(l, vmenuItemListSLOT_DRAW); }
inline void vmenuItemListSetCurrentIndex(vmenuItemList *l, int index, int direction) {
  vmenuItemList_SLOT(l, vmenuItemListSLOT_SET_CURRENT_INDEX, index, direction);
}
inline int vmenuItemListPointerMotion(vmenuItemList *l, vevent *e) {
  return vmenuItemList_SLOT(l, vmenuItemListSLOT_POINTER_MOTION, e);
}
inline int vmenuItemListOpenSubMenu(vmenuItemList *l, vevent *e) {
  return vmenuItemList_SLOT(l, vmenuItemListSLOT_OPEN_SUB_MENU, e);
}
inline void vmenuItemListLayout(vmenuItemList *l, const vmenuFrameMetrics *m) {
  vmenuItemList_SLOT(l, vmenuItemListSLOT_LAYOUT, m);
}
// Range outside 0..count-1; either output may be null.
inline void vmenuItemListGetItemRect(vmenuItemList *l, int index, vrect *cell, vrect *label) {
  vmenuItemList_SLOT(l, vmenuItemListSLOT_GET_ITEM_RECT, index, cell, label);
}
// Arg when the item is not in the list (none clears).
inline void vmenuItemListSetDefault(vmenuItemList *l, vmenuItem *item) {
  vmenuItemList_SLOT(l, vmenuItemListSLOT_SET_DEFAULT, item);
}
inline void vmenuItemListSetCurrent(vmenuItemList *l, vmenuItem *item) {
  vmenuItemList_SLOT(l, vmenuItemListSLOT_SET_CURRENT, item);
}
inline void vmenuItemListSetOwner(vmenuItemList *l, vmenu *owner) { vmenuItemList_SLOT(l, vmenuItemListSLOT_SET_OWNER, owner); }
#undef vmenuItemList_SLOT

// Items join and leave through the object list's operations.
inline void vmenuItemListAppend(vmenuItemList *l, vmenuItem *item) { vobjectListAppend(&l->list, &item->object); }
inline void vmenuItemListRemoveAt(vmenuItemList *l, int index) { vobjectListRemoveAt(&l->list, index); }
inline void vmenuItemListSetAt(vmenuItemList *l, int index, vmenuItem *item) {
  vobjectListSetAt(&l->list, index, &item->object);
}
inline void vmenuItemListMove(vmenuItemList *l, int from, int to) { vobjectListMove(&l->list, from, to); }

inline vmenu *vmenuItemListGetOwner(const vmenuItemList *list) { return list->owner; }
inline int vmenuItemListGetDefaultIndex(const vmenuItemList *list) { return list->defaultIndex; }
inline int vmenuItemListGetCurrentIndex(const vmenuItemList *list) { return list->currentIndex; }
vmenuItem *vmenuItemListGetDefaultItem(const vmenuItemList *list);
vmenuItem *vmenuItemListGetCurrentItem(const vmenuItemList *list);
// The layout, or an all-zero one before the first.
const vmenuItemListGeometry *vmenuItemListGetLayout(const vmenuItemList *list);
// The look's initial highlight.
void vmenuItemListHighlightInitial(vmenuItemList *list);
// Moves the highlight n selectable items on, wrapping at the ends.
void vmenuItemListStep(vmenuItemList *list, int n);
