// The dialog item list: the ordered items of a dialog or a container, held
// inline by its owner. Index 0 is the frontmost item: hit testing runs from
// index 0 upward, drawing from the last index down to 0, focus moves follow
// the index order. The list owns its items and keeps the focus, confirm,
// abandon and default focus indices, the grab item, the spring solution
// (owned) and the owner with its owner interface; it passes the window's
// life (open, close, activation, focus, default emphasis) to its items and
// announces its own changes (Focus, Confirm, Abandon, DefaultFocus,
// CurrentConfirm, Solution) to its owner.
//
// The list arranges its items and determines its size with its spring
// solution (dialog/layout/vspring.h), through an arranger over the list: a
// solution made for more items than the list holds arranges nothing and
// determines the size 0, 0.
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "resource/objects/vobjectlist.h"

typedef struct vspringSolution vspringSolution;

enum : uint16_t {
  vdialogItemListMOVED_FORWARD = 0x1,
  vdialogItemListMOVED_BACKWARD = 0x2,
  vdialogItemListMOVED_TEXT = 0x4,
  vdialogItemListMOVED_WRAPPED = 0x8,
  vdialogItemListFOCUSED = 0x10,
  vdialogItemListOPEN = 0x20,
  vdialogItemListACTIVE = 0x40,
  vdialogItemListDEFAULT_SHOWN = 0x80,
  vdialogItemListCLOSING = 0x100,
};
inline constexpr uint16_t vdialogItemListMOVE_BITS = 0xF;

struct vdialogItemList {
  vobjectList list;  // class, tag, items
  uint16_t flags;
  int16_t focus;
  int16_t confirm;
  int16_t abandon;
  int16_t defaultFocus;
  vdialogItem *grab;
  vspringSolution *solution;
  void *owner;
  const vdialogItemOwnerInterface *ownerInterface;
};

// Attribute numbers of the list.
enum : int {
  vdialogItemListATTRIBUTE_FOCUS = 0,
  vdialogItemListATTRIBUTE_CONFIRM = 1,
  vdialogItemListATTRIBUTE_ABANDON = 2,
  vdialogItemListATTRIBUTE_DEFAULT_FOCUS = 3,
  vdialogItemListATTRIBUTE_CURRENT_CONFIRM = 4,
  vdialogItemListATTRIBUTE_SOLUTION = 5,
};

inline constexpr int vdialogItemListRECORD_SIZE = vclassRecordSizeFor(68);

typedef void (*vdialogItemListFunc)(vdialogItemList *list);
typedef int (*vdialogItemListHandlerFunc)(vdialogItemList *list, vevent *event);
typedef void (*vdialogItemListMoveFocusFunc)(vdialogItemList *list, int n, int textOnly);
typedef void (*vdialogItemListArrangeFunc)(vdialogItemList *list, const vrect *rect);
typedef void (*vdialogItemListSizeFunc)(vdialogItemList *list, int *width, int *height);
typedef void (*vdialogItemListIndexFunc)(vdialogItemList *list, int index);
typedef void (*vdialogItemListItemFunc)(vdialogItemList *list, vdialogItem *item);
typedef void (*vdialogItemListSolutionFunc)(vdialogItemList *list, vspringSolution *solution);
typedef void (*vdialogItemListOwnerFunc)(vdialogItemList *list, void *owner,
                                         const vdialogItemOwnerInterface *ownerInterface);

inline constexpr vclassSlotId<48, vdialogItemListFunc> vdialogItemListSLOT_OPEN{};
inline constexpr vclassSlotId<49, vdialogItemListFunc> vdialogItemListSLOT_CLOSE{};
inline constexpr vclassSlotId<50, vdialogItemListFunc> vdialogItemListSLOT_FOCUS{};
inline constexpr vclassSlotId<51, vdialogItemListFunc> vdialogItemListSLOT_UNFOCUS{};
inline constexpr vclassSlotId<52, vdialogItemListFunc> vdialogItemListSLOT_SHOW_DEFAULT{};
inline constexpr vclassSlotId<53, vdialogItemListFunc> vdialogItemListSLOT_HIDE_DEFAULT{};
inline constexpr vclassSlotId<54, vdialogItemListFunc> vdialogItemListSLOT_ACTIVATE{};
inline constexpr vclassSlotId<55, vdialogItemListFunc> vdialogItemListSLOT_DEACTIVATE{};
inline constexpr vclassSlotId<56, vdialogItemListFunc> vdialogItemListSLOT_DRAW{};
inline constexpr vclassSlotId<57, vdialogItemListHandlerFunc> vdialogItemListSLOT_BUTTON_DOWN{};
inline constexpr vclassSlotId<58, vdialogItemListHandlerFunc> vdialogItemListSLOT_POINTER_MOTION{};
inline constexpr vclassSlotId<59, vdialogItemListMoveFocusFunc> vdialogItemListSLOT_MOVE_FOCUS{};
inline constexpr vclassSlotId<60, vdialogItemListArrangeFunc> vdialogItemListSLOT_ARRANGE{};
inline constexpr vclassSlotId<61, vdialogItemListSizeFunc> vdialogItemListSLOT_DETERMINE_SIZE{};
inline constexpr vclassSlotId<62, vdialogItemListIndexFunc> vdialogItemListSLOT_SET_FOCUS_INDEX{};
inline constexpr vclassSlotId<63, vdialogItemListItemFunc> vdialogItemListSLOT_SET_CONFIRM{};
inline constexpr vclassSlotId<64, vdialogItemListItemFunc> vdialogItemListSLOT_SET_ABANDON{};
inline constexpr vclassSlotId<65, vdialogItemListItemFunc> vdialogItemListSLOT_SET_DEFAULT_FOCUS{};
inline constexpr vclassSlotId<66, vdialogItemListItemFunc> vdialogItemListSLOT_SET_GRAB{};
inline constexpr vclassSlotId<67, vdialogItemListSolutionFunc> vdialogItemListSLOT_SET_SOLUTION{};
inline constexpr vclassSlotId<68, vdialogItemListOwnerFunc> vdialogItemListSLOT_SET_OWNER{};

// The class ("vdialogItemList"), built on first use.
vclass *vdialogItemListGetClass(void);

inline vclass *vdialogItemListClassOf(const vdialogItemList *list) { return list->list.object.instance.isa; }
inline vobject *vdialogItemListObject(vdialogItemList *list) { return &list->list.object; }

// A new empty list without an owner; destroy it with vdialogItemListDestroy.
vdialogItemList *vdialogItemListCreate(void);
void vdialogItemListDestroy(vdialogItemList *list);
// Caller memory (the size of a vdialogItemList) made an empty list.
vdialogItemList *vdialogItemListInitInPlace(void *memory);
// Caller memory made a copy of the source (no owner, the none interface).
vdialogItemList *vdialogItemListCopyInPlace(vdialogItemList *source, void *memory);
// Caller memory loaded from a stored list: through the object loader into
// the memory when the resource names a class (which must be
// vdialogItemList, else "Undefined Class"), else as a plain list. Every
// stored element must be a dialog item, else Arg and nothing is kept.
vdialogItemList *vdialogItemListLoad(void *memory, vresource resource);

inline int vdialogItemListCount(const vdialogItemList *list) { return vobjectListCount(&list->list); }
// The item at the index, or none outside 0..count-1.
vdialogItem *vdialogItemListItemAt(const vdialogItemList *list, int index);
// The index of the item, -1 when it is not in the list.
int vdialogItemListIndexOf(const vdialogItemList *list, const vdialogItem *item);

// Slot dispatchers.
#define vdialogItemList_SLOT(l, slot, ...) vclassGetSlot(vdialogItemListClassOf(l), slot)(l, ##__VA_ARGS__)
inline void vdialogItemListOpen(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_OPEN); }
inline void vdialogItemListClose(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_CLOSE); }
inline void vdialogItemListFocus(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_FOCUS); }
inline void vdialogItemListUnfocus(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_UNFOCUS); }
inline void vdialogItemListShowDefault(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_SHOW_DEFAULT); }
inline void vdialogItemListHideDefault(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_HIDE_DEFAULT); }
inline void vdialogItemListActivate(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_ACTIVATE); }
inline void vdialogItemListDeactivate(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_DEACTIVATE); }
inline void vdialogItemListDraw(vdialogItemList *l) { vdialogItemList_SLOT(l, vdialogItemListSLOT_DRAW); }
inline int vdialogItemListButtonDown(vdialogItemList *l, vevent *e) {
  return vdialogItemList_SLOT(l, vdialogItemListSLOT_BUTTON_DOWN, e);
}
inline int vdialogItemListPointerMotion(vdialogItemList *l, vevent *e) {
  return vdialogItemList_SLOT(l, vdialogItemListSLOT_POINTER_MOTION, e);
}
inline void vdialogItemListMoveFocus(vdialogItemList *l, int n, int textOnly) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_MOVE_FOCUS, n, textOnly);
}
inline void vdialogItemListArrange(vdialogItemList *l, const vrect *r) { vdialogItemList_SLOT(l, vdialogItemListSLOT_ARRANGE, r); }
inline void vdialogItemListDetermineSize(vdialogItemList *l, int *w, int *h) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_DETERMINE_SIZE, w, h);
}
inline void vdialogItemListSetFocusIndex(vdialogItemList *l, int i) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_FOCUS_INDEX, i);
}
inline void vdialogItemListSetConfirm(vdialogItemList *l, vdialogItem *i) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_CONFIRM, i);
}
inline void vdialogItemListSetAbandon(vdialogItemList *l, vdialogItem *i) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_ABANDON, i);
}
inline void vdialogItemListSetDefaultFocus(vdialogItemList *l, vdialogItem *i) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_DEFAULT_FOCUS, i);
}
inline void vdialogItemListSetGrab(vdialogItemList *l, vdialogItem *i) { vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_GRAB, i); }
inline void vdialogItemListSetSolution(vdialogItemList *l, vspringSolution *s) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_SOLUTION, s);
}
inline void vdialogItemListSetOwner(vdialogItemList *l, void *owner, const vdialogItemOwnerInterface *in) {
  vdialogItemList_SLOT(l, vdialogItemListSLOT_SET_OWNER, owner, in);
}
#undef vdialogItemList_SLOT

// Items join and leave through the object list's operations.
inline void vdialogItemListAppend(vdialogItemList *l, vdialogItem *item) { vobjectListAppend(&l->list, &item->object); }
inline void vdialogItemListRemoveAt(vdialogItemList *l, int index) { vobjectListRemoveAt(&l->list, index); }
inline void vdialogItemListSetAt(vdialogItemList *l, int index, vdialogItem *item) {
  vobjectListSetAt(&l->list, index, &item->object);
}
inline void vdialogItemListMove(vdialogItemList *l, int from, int to) { vobjectListMove(&l->list, from, to); }

// The item's index (Arg when it is not in the list), then slot 62.
void vdialogItemListSetFocusItem(vdialogItemList *list, vdialogItem *item);
// Focuses the item, first focusing the containers above it; 1 when done.
int vdialogItemListFocusNested(vdialogItemList *list, vdialogItem *item);
vdialogItem *vdialogItemListGetFocusItem(const vdialogItemList *list);
vdialogItem *vdialogItemListGetConfirmItem(const vdialogItemList *list);
vdialogItem *vdialogItemListGetAbandonItem(const vdialogItemList *list);
vdialogItem *vdialogItemListGetDefaultFocusItem(const vdialogItemList *list);
// The focused item when the list has the focus and it takes Confirm, else
// the confirm item.
vdialogItem *vdialogItemListGetCurrentConfirm(const vdialogItemList *list);
inline vspringSolution *vdialogItemListGetSolution(const vdialogItemList *list) { return list->solution; }

// ---- through the owner interface ---------------------------------------------------------------------

// Whether the owner is shown and enabled (1 for a table without them).
int vdialogItemListOwnerIsShown(const vdialogItemList *list);
int vdialogItemListOwnerIsEnabled(const vdialogItemList *list);
void vdialogItemListDetermineColors(vdialogItemList *list, vcolorScheme *known, uint32_t mask, vcolorScheme *out);
void vdialogItemListBeginDraw(vdialogItemList *list);
void vdialogItemListTransformPoint(vdialogItemList *list, int x, int y, int *outX, int *outY);
void vdialogItemListTransformRect(vdialogItemList *list, const vrect *rect, vrect *out);
void vdialogItemListTransformRectClipped(vdialogItemList *list, const vrect *rect, vrect *out);
void vdialogItemListTransformEvent(vdialogItemList *list, vevent *event);
void vdialogItemListGetVisibleRect(vdialogItemList *list, vrect *out);
void vdialogItemListGetContentRect(vdialogItemList *list, vrect *out);

// ---- spring solutions ----------------------------------------------------------------------------------

// What the list's arranger answers the solver: the item at an index (none
// past the count), rectangles, sizes and spacing.
vdialogItem *vdialogItemListArrangerItem(vdialogItemList *list, int index);
void vdialogItemListArrangerSetRect(vdialogItemList *list, vdialogItem *item, const vrect *rect);
void vdialogItemListArrangerGetRect(vdialogItemList *list, vdialogItem *item, vrect *out);
void vdialogItemListArrangerMinSize(vdialogItemList *list, vdialogItem *item, int *width, int *height);
void vdialogItemListArrangerNaturalSize(vdialogItemList *list, vdialogItem *item, int *width, int *height);
void vdialogItemListArrangerSizeHint(vdialogItemList *list, vdialogItem *item, int *width, int *height);
// The larger of each item's spacing towards the other (the second asked
// with the mirrored side); a missing first item counts as INT_MIN.
int vdialogItemListArrangerSpacing(vdialogItemList *list, vdialogItem *first, vdialogItem *second, int side);

// What the list asks of a solution. Stale marks: 0x2 items, 0x4 item
// rectangles, 0x8 minimum sizes, 0x10 natural sizes. The list uses the
// spring solver's (dialog/layout/vspring.h) unless a test installs a table
// of its own.
typedef struct vdialogItemListSpringOps {
  void (*destroy)(vspringSolution *solution);
  vspringSolution *(*clone)(vspringSolution *solution);
  // A stored solution; raises on a malformed one.
  vspringSolution *(*load)(vresource resource);
  void (*store)(vspringSolution *solution, vresource resource);
  int (*itemCount)(vspringSolution *solution);
  void (*markStale)(vspringSolution *solution, int flags);
  void (*arrange)(vdialogItemList *list, vspringSolution *solution, const vrect *rect);
  void (*determineSize)(vdialogItemList *list, vspringSolution *solution, int *width, int *height);
} vdialogItemListSpringOps;
// Null installs the solver's operations again.
void vdialogItemListSetSpringOps(const vdialogItemListSpringOps *ops);
