// List items: the ready-made list dialog item. A list view that owns a
// string list of its own (a vlistitemList), shows one column of texts with
// a vertical scroll bar, selects one row at a time by default, can size
// its column to its widest text (Autowidth) and can ask for the height of
// a number of rows (VisibleRows).
//
// Stored form, after the view's tags: "VisibleRows" (written only above
// 0; a stored value outside 0 .. 32767 raises Arg/Range), "List" (the
// item's list with its cells; a stored object of another class raises
// Arg), "SelectMethod" ("Free Selection", "One Only Selection",
// "Rectangular Selection" or "No Selection"; any other is one-only),
// "AtLeastOneSelection" (1, written only when set) and "Autowidth" (0 or
// 1).
#pragma once

#include <cstdint>

#include "view/list/vliststr.h"
#include "view/listview/vlistview.h"

typedef struct vlistitem vlistitem;
typedef struct vlistitemList vlistitemList;

enum : uint16_t {
  vlistitemAUTOWIDTH = 0x1,   // the column follows the widest text
  vlistitemDESTROYING = 0x4,  // the item is being destroyed
};

struct vlistitem {
  vlistview view;
  int32_t widest;       // the widest text of column 0 with Autowidth; -1 after it is turned off
  int32_t visibleRows;  // the rows the item asks room for; 0 none
  uint16_t itemFlags;
};

// The item's own string list: it tells its owner of changed texts.
struct vlistitemList {
  vliststr list;
  vlistitem *owner;  // or none
};

typedef vlist *(*vlistitemCreateListFunc)(vlistitem *item);
typedef void (*vlistitemSetIntFunc)(vlistitem *item, int value);

inline constexpr vclassSlotId<148, vlistitemCreateListFunc> vlistitemSLOT_CREATE_LIST{};
inline constexpr vclassSlotId<149, vlistitemSetIntFunc> vlistitemSLOT_SET_AUTOWIDTH{};
inline constexpr vclassSlotId<150, vlistitemSetIntFunc> vlistitemSLOT_SET_VISIBLE_ROWS{};
inline constexpr int vlistitemRECORD_SIZE = vclassRecordSizeFor(150);

// The classes "vlistitem" and "vlistitemList", built together on first use.
vclass *vlistitemGetClass(void);
vclass *vlistitemGetListClass(void);

vlistitem *vlistitemCreate(void);
void vlistitemDestroy(vlistitem *item);
// 1 when the object is a list item.
int vlistitemIsListItem(const vobject *object);

inline vclass *vlistitemClassOf(const vlistitem *item) { return item->view.item.object.instance.isa; }
inline vlistview *vlistitemView(vlistitem *item) { return &item->view; }
inline vdialogItem *vlistitemItem(vlistitem *item) { return &item->view.item; }
inline vlist *vlistitemGetList(const vlistitem *item) { return item->view.list; }
inline int vlistitemGetAutowidth(const vlistitem *item) { return (item->itemFlags & vlistitemAUTOWIDTH) != 0; }
inline int32_t vlistitemGetVisibleRows(const vlistitem *item) { return item->visibleRows; }
inline int32_t vlistitemGetWidest(const vlistitem *item) { return item->widest; }

// A new vlistitemList without owner (slot 148).
inline vlist *vlistitemCreateList(vlistitem *item) {
  return vclassGetSlot(vlistitemClassOf(item), vlistitemSLOT_CREATE_LIST)(item);
}
inline void vlistitemSetAutowidth(vlistitem *item, int on) {
  vclassGetSlot(vlistitemClassOf(item), vlistitemSLOT_SET_AUTOWIDTH)(item, on);
}
// Rows 0 .. 32767 (Arg/Range otherwise); a change sends "MinSize".
inline void vlistitemSetVisibleRows(vlistitem *item, int rows) {
  vclassGetSlot(vlistitemClassOf(item), vlistitemSLOT_SET_VISIBLE_ROWS)(item, rows);
}

// The row of the first selected cell, -1 when nothing is selected.
int32_t vlistitemGetSelectedRow(vlistitem *item);
// The list gets that many rows, and one column when it has none.
void vlistitemSetRowCount(vlistitem *item, int32_t rows);
