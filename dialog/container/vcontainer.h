// Containers: the dialog item that holds an item list of its own, a
// framed, optionally titled and optionally scrolling area inside a dialog.
// Its items live in the container's content coordinates; the container maps
// them into its owner's coordinates through its owner interface, draws them
// clipped to its interior, passes pointer and key events down, takes part
// in focus moves and lays its items out with its own spring solution.
//
// Groups (vcontainerGroup) report their items' actions through the group
// (the group's selection becomes the acting item, then the group's own
// action runs) and lay items out without a solution as a grid. Exclusive
// groups (vcontainerExclusiveGroup) hold controls only and keep exactly one
// of them at value 1: radio buttons.
//
// The content bounds' x and y are where the content's origin lies in the
// owner's coordinates; width and height are the content's extent. Along a
// scrolling direction the origin lies between (interior end - extent) and
// the interior start, and the scroll bar's value is interior start -
// origin.
//
// Class record: the dialog item's words and slots 0-104, the container's
// operations in slots 105-117. Building the container class fills the
// dialog items' inner-item registration point: the focused item and the
// item under a point descend into containers.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/vresource.h"
#include "runtime/vrect.h"

typedef struct vcontainer vcontainer;
typedef struct vspringSolution vspringSolution;

// ---- container flags ----------------------------------------------------------------------------------

enum : uint16_t {
  vcontainerFLAT = 0x1,
  vcontainerSCROLL_X = 0x4,
  vcontainerSCROLL_Y = 0x8,
  vcontainerMEASURE_PENDING = 0x10,  // the content size is to be measured
  vcontainerARRANGE_PENDING = 0x20,  // an arrange waits for the container to open
};
inline constexpr uint16_t vcontainerFLAGS_NEW = 0x30;
// The bits kept in stored containers ("vcontainerFlags").
inline constexpr uint16_t vcontainerFLAGS_STORED = 0xD;
// The bits a copy takes from its source.
inline constexpr uint16_t vcontainerFLAGS_COPIED = 0x3D;

// ---- the instance --------------------------------------------------------------------------------------

struct vcontainer {
  vdialogItem item;
  vrect interior;  // where the content is seen, in the owner's coordinates
  vrect bounds;    // the content's origin (owner coordinates) and extent
  uint16_t containerFlags;
  int16_t measuredWidth;   // the size the content needs, from its solution
  int16_t measuredHeight;
  vdialogItem *selection;  // the selected item (groups)
  vcontrol *horizontalBar;  // present with ScrollX
  vcontrol *verticalBar;    // present with ScrollY
  vdialogItemList content;  // the items; owner = the container
};

// Attribute numbers (after the dialog item's; "Bounds", 18, is the content
// bounds here).
enum : int {
  vcontainerATTRIBUTE_CONTENT = 20,
  vcontainerATTRIBUTE_FLAT = 21,
  vcontainerATTRIBUTE_SCROLL_X = 22,
  vcontainerATTRIBUTE_SCROLL_Y = 23,
  vcontainerATTRIBUTE_FOCUS = 24,
  vcontainerATTRIBUTE_DEFAULT_FOCUS = 25,
  vcontainerATTRIBUTE_SOLUTION = 26,
  vcontainerATTRIBUTE_SELECTION = 27,
};

// Scroll bars step by 5 pixels a line and 25 a page.
inline constexpr int vcontainerSCROLL_INCREMENT = 5;
inline constexpr int vcontainerSCROLL_PAGE = 25;

// ---- the class -----------------------------------------------------------------------------------------

inline constexpr int vcontainerRECORD_SIZE = vclassRecordSizeFor(117);

typedef void (*vcontainerItemFunc)(vcontainer *container, vdialogItem *item);
typedef void (*vcontainerMoveItemFunc)(vcontainer *container, vdialogItem *item, int index);
typedef void (*vcontainerArrangeFunc)(vcontainer *container, const vrect *rect);
typedef void (*vcontainerSizeFunc)(vcontainer *container, int *width, int *height);
typedef void (*vcontainerSetRectFunc)(vcontainer *container, const vrect *rect);
typedef void (*vcontainerSetFlagFunc)(vcontainer *container, int on);
typedef void (*vcontainerSetSolutionFunc)(vcontainer *container, vspringSolution *solution);

inline constexpr vclassSlotId<105, vcontainerItemFunc> vcontainerSLOT_ADD_ITEM{};
inline constexpr vclassSlotId<106, vcontainerItemFunc> vcontainerSLOT_REMOVE_ITEM{};
inline constexpr vclassSlotId<107, vcontainerMoveItemFunc> vcontainerSLOT_MOVE_ITEM{};
inline constexpr vclassSlotId<108, vcontainerArrangeFunc> vcontainerSLOT_ARRANGE{};
inline constexpr vclassSlotId<109, vcontainerSizeFunc> vcontainerSLOT_DETERMINE_SIZE{};
inline constexpr vclassSlotId<110, vcontainerSetRectFunc> vcontainerSLOT_SET_BOUNDS{};
inline constexpr vclassSlotId<111, vcontainerSetFlagFunc> vcontainerSLOT_SET_FLAT{};
inline constexpr vclassSlotId<112, vcontainerSetFlagFunc> vcontainerSLOT_SET_SCROLL_X{};
inline constexpr vclassSlotId<113, vcontainerSetFlagFunc> vcontainerSLOT_SET_SCROLL_Y{};
inline constexpr vclassSlotId<114, vcontainerItemFunc> vcontainerSLOT_SET_FOCUS{};
inline constexpr vclassSlotId<115, vcontainerItemFunc> vcontainerSLOT_SET_DEFAULT_FOCUS{};
inline constexpr vclassSlotId<116, vcontainerSetSolutionFunc> vcontainerSLOT_SET_SOLUTION{};
inline constexpr vclassSlotId<117, vcontainerItemFunc> vcontainerSLOT_SET_SELECTION{};

// The three classes "vcontainer", "vcontainerGroup" and
// "vcontainerExclusiveGroup", built together on first use.
vclass *vcontainerGetClass(void);
vclass *vcontainerGroupGetClass(void);
vclass *vcontainerExclusiveGroupGetClass(void);
// Makes sure the classes exist.
void vcontainerStartup(void);

inline vclass *vcontainerClassOf(const vcontainer *c) { return c->item.object.instance.isa; }
inline vdialogItem *vcontainerItem(vcontainer *c) { return &c->item; }
inline vobject *vcontainerObject(vcontainer *c) { return &c->item.object; }
// 1 when the object is a container (of any container class).
int vcontainerIsContainer(const vobject *object);

vcontainer *vcontainerCreate(void);
vcontainer *vcontainerGroupCreate(void);
vcontainer *vcontainerExclusiveGroupCreate(void);
// A new container of the class (a container class, else Arg).
vcontainer *vcontainerCreateOfClass(vclass *cls);
void vcontainerDestroy(vcontainer *container);
// A stored container (vobjectLoadNew) that must be a container, else Arg
// and what was made is destroyed.
vcontainer *vcontainerLoad(vresource resource);

// ---- slot dispatchers ----------------------------------------------------------------------------------

#define vcontainer_SLOT(c, slot, ...) vclassGetSlot(vcontainerClassOf(c), slot)(c, ##__VA_ARGS__)
// The container owns the item from then on.
inline void vcontainerAddItem(vcontainer *c, vdialogItem *i) { vcontainer_SLOT(c, vcontainerSLOT_ADD_ITEM, i); }
// The caller owns the item again.
inline void vcontainerRemoveItem(vcontainer *c, vdialogItem *i) { vcontainer_SLOT(c, vcontainerSLOT_REMOVE_ITEM, i); }
inline void vcontainerMoveItem(vcontainer *c, vdialogItem *i, int index) {
  vcontainer_SLOT(c, vcontainerSLOT_MOVE_ITEM, i, index);
}
inline void vcontainerArrange(vcontainer *c, const vrect *r) { vcontainer_SLOT(c, vcontainerSLOT_ARRANGE, r); }
inline void vcontainerDetermineSize(vcontainer *c, int *w, int *h) {
  vcontainer_SLOT(c, vcontainerSLOT_DETERMINE_SIZE, w, h);
}
inline void vcontainerSetBounds(vcontainer *c, const vrect *r) { vcontainer_SLOT(c, vcontainerSLOT_SET_BOUNDS, r); }
inline void vcontainerSetFlat(vcontainer *c, int on) { vcontainer_SLOT(c, vcontainerSLOT_SET_FLAT, on); }
inline void vcontainerSetScrollX(vcontainer *c, int on) { vcontainer_SLOT(c, vcontainerSLOT_SET_SCROLL_X, on); }
inline void vcontainerSetScrollY(vcontainer *c, int on) { vcontainer_SLOT(c, vcontainerSLOT_SET_SCROLL_Y, on); }
inline void vcontainerSetFocus(vcontainer *c, vdialogItem *i) { vcontainer_SLOT(c, vcontainerSLOT_SET_FOCUS, i); }
inline void vcontainerSetDefaultFocus(vcontainer *c, vdialogItem *i) {
  vcontainer_SLOT(c, vcontainerSLOT_SET_DEFAULT_FOCUS, i);
}
// The content owns the solution from then on.
inline void vcontainerSetSolution(vcontainer *c, vspringSolution *s) {
  vcontainer_SLOT(c, vcontainerSLOT_SET_SOLUTION, s);
}
inline void vcontainerSetSelection(vcontainer *c, vdialogItem *i) {
  vcontainer_SLOT(c, vcontainerSLOT_SET_SELECTION, i);
}
#undef vcontainer_SLOT

// ---- accessors -----------------------------------------------------------------------------------------

inline vdialogItemList *vcontainerGetContent(vcontainer *c) { return &c->content; }
inline const vrect *vcontainerGetInterior(const vcontainer *c) { return &c->interior; }
inline const vrect *vcontainerGetBounds(const vcontainer *c) { return &c->bounds; }
inline uint16_t vcontainerGetFlags(const vcontainer *c) { return c->containerFlags; }
inline int vcontainerIsFlat(const vcontainer *c) { return (c->containerFlags & vcontainerFLAT) != 0; }
inline int vcontainerIsScrollX(const vcontainer *c) { return (c->containerFlags & vcontainerSCROLL_X) != 0; }
inline int vcontainerIsScrollY(const vcontainer *c) { return (c->containerFlags & vcontainerSCROLL_Y) != 0; }
inline vdialogItem *vcontainerGetSelection(const vcontainer *c) { return c->selection; }
inline vcontrol *vcontainerGetHorizontalBar(const vcontainer *c) { return c->horizontalBar; }
inline vcontrol *vcontainerGetVerticalBar(const vcontainer *c) { return c->verticalBar; }
inline vdialogItem *vcontainerGetFocus(const vcontainer *c) { return vdialogItemListGetFocusItem(&c->content); }
inline vdialogItem *vcontainerGetDefaultFocus(const vcontainer *c) {
  return vdialogItemListGetDefaultFocusItem(&c->content);
}
inline int vcontainerCount(const vcontainer *c) { return vdialogItemListCount(&c->content); }
inline vdialogItem *vcontainerItemAt(const vcontainer *c, int index) {
  return vdialogItemListItemAt(&c->content, index);
}

// The owner interface a container gives its content.
const vdialogItemOwnerInterface *vcontainerGetOwnerInterface(void);
// The function a group gives each of its items as its action: the group's
// selection becomes the item, then the group's own action runs with the
// event.
void vcontainerGroupNotify(vdialogItem *item, vevent *event);
