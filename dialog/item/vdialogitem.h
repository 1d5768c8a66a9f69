// Dialog items: the base class of everything that sits in a dialog (labels,
// lines, boxes, buttons, controls, containers, menu bars, views), with the
// label, line and box items made by the same class build.
//
// An item is an attributed object (resource/objects/vobject.h) that knows
// its rectangle (in its item list's coordinates, y up), title, mnemonic,
// cursor, pop-up menu, font, colours, image and command space, and lives in
// an item list (dialog/item/vdialogitemlist.h) owned by a dialog, a
// container or nobody. Everything else it needs (window, inherited cursor,
// font, colours, line width, key dictionaries, visibility, coordinates) it
// asks of the list's owner through the owner interface below; an item in
// no list falls back to the application.
//
// Class record: vobjectAttributedClass's words 0-43, the class defaults in
// words 44-52, the item operations in slots 53-104. Every operation is
// called through the item's own class, so a subclass's override runs.
//
// Pop-up menus: the "Menu" attribute is stored, loaded, cloned and owned;
// the item records the presses that pop it up in the CUA and Win95 looks
// and registers its accelerators, and reaches the menu itself through the
// registration slot vdialogItemSetMenuHooks.
#pragma once

#include <cstdint>

#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

typedef char vname;
typedef struct vscribe vscribe;
typedef struct vdict vdict;
typedef struct vwindow vwindow;
typedef struct vdialogItem vdialogItem;
typedef struct vdialogItemList vdialogItemList;

// ---- flags ---------------------------------------------------------------------------------------

enum : uint16_t {
  vdialogItemSHOWN = 0x1,
  vdialogItemENABLED = 0x2,
  vdialogItemFOCUSABLE = 0x4,
  vdialogItemTEXT_FOCUSABLE = 0x8,
  vdialogItemOPEN = 0x10,
  vdialogItemFOCUSED = 0x20,
  vdialogItemOWNS_TITLE = 0x40,
  vdialogItemBORDER = 0x80,
  vdialogItemIMAGE_MASK = 0x100,
  vdialogItemCLICK_FOCUS = 0x200,
  vdialogItemACTIVE = 0x400,
  vdialogItemOWNS_CURSOR = 0x800,
  vdialogItemOWNS_IMAGE = 0x1000,
  vdialogItemOWNS_SPACE = 0x2000,
  vdialogItemDEFAULT = 0x4000,
};
inline constexpr uint16_t vdialogItemFLAGS_NEW = 0x83;
// The flags the stored form keeps ("Flags").
inline constexpr uint16_t vdialogItemFLAGS_STORED = 0x38F;
// A copy onto an existing item keeps these bits of its own and takes the
// others of the source.
inline constexpr uint16_t vdialogItemFLAGS_KEPT_BY_COPY = 0xC430;
inline constexpr uint16_t vdialogItemFLAGS_COPIED = 0x3BCF;

// ---- the instance --------------------------------------------------------------------------------

typedef void (*vdialogItemNotifyFunc)(vdialogItem *item, vevent *event);

// The optional attributes, made (pooled) on first need and freed with the
// item.
typedef struct vdialogItemAttributes {
  vcursor *cursor;
  vobject *menu;            // the pop-up menu; owned
  vfont *font;
  vcolorShared *foreground;  // one reference held
  vcolorShared *background;  // one reference held
  vimage *image;
  vcommandSpace *space;
  vdict *keyCommands;  // key + 1 -> command name
  vdict *keyItems;     // key + 1 -> item
  vrect cursorRect;    // window coordinates, where the cursor is registered
} vdialogItemAttributes;

struct vdialogItem {
  vobject object;  // class and tag
  vdialogItemNotifyFunc notify;
  const void *data;
  const char *title;  // zero-terminated; owned with vdialogItemOWNS_TITLE
  vdialogItemAttributes *attributes;
  vdialogItemList *list;
  uint16_t mnemonic;  // an 8-bit character; 0 = none
  uint16_t flags;
  vrect rect;
};

// ---- the owner interface -------------------------------------------------------------------------

// What the owner of an item list (a dialog, a container, nobody) answers
// its items. A table is constant: the list never writes into it.
enum : uint32_t {
  vdialogItemOWNER_VISIBILITY = 0x1,  // isShown and isEnabled are given
  vdialogItemOWNER_DRAWING = 0x2,     // colors and beginDraw are given
  vdialogItemOWNER_TRANSFORM = 0x4,   // transformPoint and transformRect are given
};
typedef struct vdialogItemOwnerInterface {
  uint32_t flags;
  vwindow *(*window)(void *owner);
  vcursor *(*cursor)(void *owner);
  vfont *(*font)(void *owner);
  void (*colorList)(void *owner, uint32_t mask, vcolorShared *const *colours, const int32_t *list, int count,
                    vcolorShared **out);
  int (*lineWidth)(void *owner);
  void (*contentRect)(void *owner, vrect *out);
  void (*visibleRect)(void *owner, vrect *out);
  vdict *(*keyCommandDict)(void *owner);
  vdict *(*keyItemDict)(void *owner);
  int (*isShown)(void *owner);
  int (*isEnabled)(void *owner);
  void (*colors)(void *owner, vcolorScheme *known, uint32_t mask, vcolorScheme *out);
  void (*beginDraw)(void *owner);
  void (*transformPoint)(void *owner, int x, int y, int *outX, int *outY);
  void (*transformRect)(void *owner, const vrect *rect, vrect *out);
} vdialogItemOwnerInterface;

// The table of an item list without an owner: the application's values,
// no window, the whole 16-bit plane visible, key dictionaries refused.
const vdialogItemOwnerInterface *vdialogItemGetNoneOwnerInterface(void);
// The table of a list owned by a window (a dialog): the window's values,
// its client area as content and visible rectangle, its key dictionaries.
const vdialogItemOwnerInterface *vdialogItemGetWindowOwnerInterface(void);

// ---- the class -------------------------------------------------------------------------------------

inline constexpr int vdialogItemRECORD_SIZE = vclassRecordSizeFor(104);

// Class defaults (words 44-52).
inline constexpr vclassSlotId<44, vcursor *> vdialogItemWORD_CURSOR{};
inline constexpr vclassSlotId<45, vfont *> vdialogItemWORD_FONT{};
inline constexpr vclassSlotId<46, vcolorShared *> vdialogItemWORD_FOREGROUND{};
inline constexpr vclassSlotId<47, vcolorShared *> vdialogItemWORD_FOREGROUND_HILITE{};
inline constexpr vclassSlotId<48, vcolorShared *> vdialogItemWORD_BACKGROUND{};
inline constexpr vclassSlotId<49, vcolorShared *> vdialogItemWORD_BACKGROUND_HILITE{};
inline constexpr vclassSlotId<50, vimage *> vdialogItemWORD_IMAGE{};
// Two signed 16-bit values packed as (width << 16 | height).
inline constexpr vclassSlotId<51, vword> vdialogItemWORD_DEFAULT_SIZE{};
// Focus margin << 16 | default-emphasis margin.
inline constexpr vclassSlotId<52, vword> vdialogItemWORD_MARGINS{};

inline constexpr vword vdialogItemPackPair(int high, int low) {
  return (static_cast<vword>(static_cast<uint16_t>(high)) << 16) | static_cast<uint16_t>(low);
}
inline int vdialogItemPairHigh(vword pair) { return static_cast<int16_t>(static_cast<uint16_t>(pair >> 16)); }
inline int vdialogItemPairLow(vword pair) { return static_cast<int16_t>(static_cast<uint16_t>(pair)); }

// Attribute numbers.
enum : int {
  vdialogItemATTRIBUTE_DATA = 0,
  vdialogItemATTRIBUTE_TITLE = 1,
  vdialogItemATTRIBUTE_CURSOR = 2,
  vdialogItemATTRIBUTE_MENU = 3,
  vdialogItemATTRIBUTE_FONT = 4,
  vdialogItemATTRIBUTE_FOREGROUND = 5,
  vdialogItemATTRIBUTE_FOREGROUND_HILITE = 6,
  vdialogItemATTRIBUTE_BACKGROUND = 7,
  vdialogItemATTRIBUTE_BACKGROUND_HILITE = 8,
  vdialogItemATTRIBUTE_COLOR = 9,  // every other colour role
  vdialogItemATTRIBUTE_LINE_WIDTH = 10,
  vdialogItemATTRIBUTE_IMAGE = 11,
  vdialogItemATTRIBUTE_MNEMONIC = 12,
  vdialogItemATTRIBUTE_SHOWN = 13,
  vdialogItemATTRIBUTE_STATE = 14,
  vdialogItemATTRIBUTE_BORDER = 15,
  vdialogItemATTRIBUTE_IMAGE_MASK = 16,
  vdialogItemATTRIBUTE_RECT = 17,
  vdialogItemATTRIBUTE_BOUNDS = 18,
  vdialogItemATTRIBUTE_MIN_SIZE = 19,
};

// Selector numbers ("Select", "Confirm" and "Abandon" share 3).
enum : int {
  vdialogItemSELECT = 3,
  vdialogItemMOVE_FOCUS = 4,
  vdialogItemMENU = 5,
  vdialogItemMENU_BAR = 6,
  vdialogItemACCELERATOR = 7,
  vdialogItemBEGIN = 8,
  vdialogItemEND = 9,
  vdialogItemLEFT = 10,
  vdialogItemRIGHT = 11,
  vdialogItemUP = 12,
  vdialogItemDOWN = 13,
  vdialogItemPAGE_LEFT = 14,
  vdialogItemPAGE_RIGHT = 15,
  vdialogItemPAGE_UP = 16,
  vdialogItemPAGE_DOWN = 17,
  vdialogItemINSERT = 18,
  vdialogItemDELETE = 19,
  vdialogItemUNDO = 20,
  vdialogItemCUT = 21,
  vdialogItemCOPY = 22,
  vdialogItemPASTE = 23,
  vdialogItemCLEAR = 24,
  vdialogItemPRINT = 25,
  vdialogItemFIND = 26,
  vdialogItemMNEMONIC = 27,
};

// Invalidation flag: the area changed in colour or state only.
inline constexpr int vdialogItemINVAL_COLOR = 1;

typedef void (*vdialogItemFunc)(vdialogItem *item);
typedef void (*vdialogItemInvalRectFunc)(vdialogItem *item, const vrect *rect, int flags);
typedef void (*vdialogItemScrollRectFunc)(vdialogItem *item, const vrect *rect, int dx, int dy, int flags);
typedef void (*vdialogItemEventFunc)(vdialogItem *item, vevent *event);
typedef void (*vdialogItemSizeFunc)(vdialogItem *item, int *width, int *height);
typedef int (*vdialogItemSpacingFunc)(vdialogItem *item, vdialogItem *neighbour, int side);
typedef int (*vdialogItemHandlerFunc)(vdialogItem *item, vevent *event);
typedef void (*vdialogItemSetNotifyFunc)(vdialogItem *item, vdialogItemNotifyFunc notify);
typedef void (*vdialogItemSetDataFunc)(vdialogItem *item, const void *data);
typedef void (*vdialogItemSetTitleFunc)(vdialogItem *item, vscribe *title);
typedef void (*vdialogItemSetCursorFunc)(vdialogItem *item, vcursor *cursor);
typedef void (*vdialogItemSetMenuFunc)(vdialogItem *item, vobject *menu);
typedef void (*vdialogItemSetFontFunc)(vdialogItem *item, vfont *font);
typedef void (*vdialogItemSetColorFunc)(vdialogItem *item, vcolorShared *colour);
typedef void (*vdialogItemSetImageFunc)(vdialogItem *item, vimage *image);
typedef void (*vdialogItemSetSpaceFunc)(vdialogItem *item, vcommandSpace *space);
typedef void (*vdialogItemSetListFunc)(vdialogItem *item, vdialogItemList *list);
typedef void (*vdialogItemSetMnemonicFunc)(vdialogItem *item, int character);
typedef void (*vdialogItemSetFlagFunc)(vdialogItem *item, int on);
typedef void (*vdialogItemSetRectFunc)(vdialogItem *item, const vrect *rect);
typedef int (*vdialogItemTestFunc)(vdialogItem *item);
typedef void (*vdialogItemDetermineColorsFunc)(vdialogItem *item, vcolorScheme *known, uint32_t mask,
                                               vcolorScheme *out);

inline constexpr vclassSlotId<53, vdialogItemFunc> vdialogItemSLOT_OPEN{};
inline constexpr vclassSlotId<54, vdialogItemFunc> vdialogItemSLOT_CLOSE{};
inline constexpr vclassSlotId<55, vdialogItemFunc> vdialogItemSLOT_SHOW{};
inline constexpr vclassSlotId<56, vdialogItemFunc> vdialogItemSLOT_HIDE{};
inline constexpr vclassSlotId<57, vdialogItemFunc> vdialogItemSLOT_ENABLE{};
inline constexpr vclassSlotId<58, vdialogItemFunc> vdialogItemSLOT_DISABLE{};
inline constexpr vclassSlotId<59, vdialogItemFunc> vdialogItemSLOT_FOCUS{};
inline constexpr vclassSlotId<60, vdialogItemFunc> vdialogItemSLOT_UNFOCUS{};
inline constexpr vclassSlotId<61, vdialogItemFunc> vdialogItemSLOT_SET_DEFAULT{};
inline constexpr vclassSlotId<62, vdialogItemFunc> vdialogItemSLOT_UNSET_DEFAULT{};
inline constexpr vclassSlotId<63, vdialogItemFunc> vdialogItemSLOT_ACTIVATE{};
inline constexpr vclassSlotId<64, vdialogItemFunc> vdialogItemSLOT_DEACTIVATE{};
inline constexpr vclassSlotId<65, vdialogItemInvalRectFunc> vdialogItemSLOT_INVAL_RECT{};
inline constexpr vclassSlotId<66, vdialogItemScrollRectFunc> vdialogItemSLOT_SCROLL_RECT{};
inline constexpr vclassSlotId<67, vdialogItemEventFunc> vdialogItemSLOT_NOTIFY{};
inline constexpr vclassSlotId<68, vdialogItemSizeFunc> vdialogItemSLOT_GET_MIN_SIZE{};
inline constexpr vclassSlotId<69, vdialogItemSizeFunc> vdialogItemSLOT_GET_NATURAL_SIZE{};
inline constexpr vclassSlotId<70, vdialogItemSpacingFunc> vdialogItemSLOT_GET_SPACING{};
inline constexpr vclassSlotId<71, vdialogItemSizeFunc> vdialogItemSLOT_GET_SIZE_HINT{};
inline constexpr vclassSlotId<72, vdialogItemFunc> vdialogItemSLOT_DRAW{};
inline constexpr vclassSlotId<73, vdialogItemFunc> vdialogItemSLOT_DRAW_FOCUS{};
inline constexpr vclassSlotId<74, vdialogItemFunc> vdialogItemSLOT_DRAW_DEFAULT{};
inline constexpr vclassSlotId<75, vdialogItemFunc> vdialogItemSLOT_DRAW_ABANDON{};
inline constexpr vclassSlotId<76, vdialogItemFunc> vdialogItemSLOT_BEGIN_DRAW{};
inline constexpr vclassSlotId<77, vdialogItemFunc> vdialogItemSLOT_SET_DRAW_COLORS{};
inline constexpr vclassSlotId<78, vdialogItemHandlerFunc> vdialogItemSLOT_BUTTON_DOWN{};
inline constexpr vclassSlotId<79, vdialogItemHandlerFunc> vdialogItemSLOT_BUTTON_UP{};
inline constexpr vclassSlotId<80, vdialogItemHandlerFunc> vdialogItemSLOT_DRAG{};
inline constexpr vclassSlotId<81, vdialogItemHandlerFunc> vdialogItemSLOT_DRAG_QUEUED{};
inline constexpr vclassSlotId<82, vdialogItemHandlerFunc> vdialogItemSLOT_POINTER_MOTION{};
inline constexpr vclassSlotId<83, vdialogItemHandlerFunc> vdialogItemSLOT_KEY_DOWN{};
inline constexpr vclassSlotId<84, vdialogItemHandlerFunc> vdialogItemSLOT_KEY_UP{};
inline constexpr vclassSlotId<85, vdialogItemSetNotifyFunc> vdialogItemSLOT_SET_NOTIFY{};
inline constexpr vclassSlotId<86, vdialogItemSetDataFunc> vdialogItemSLOT_SET_DATA{};
inline constexpr vclassSlotId<87, vdialogItemSetTitleFunc> vdialogItemSLOT_SET_TITLE{};
inline constexpr vclassSlotId<88, vdialogItemSetCursorFunc> vdialogItemSLOT_SET_CURSOR{};
inline constexpr vclassSlotId<89, vdialogItemSetMenuFunc> vdialogItemSLOT_SET_MENU{};
inline constexpr vclassSlotId<90, vdialogItemSetFontFunc> vdialogItemSLOT_SET_FONT{};
inline constexpr vclassSlotId<91, vdialogItemSetColorFunc> vdialogItemSLOT_SET_FOREGROUND{};
inline constexpr vclassSlotId<92, vdialogItemSetColorFunc> vdialogItemSLOT_SET_BACKGROUND{};
inline constexpr vclassSlotId<93, vdialogItemSetImageFunc> vdialogItemSLOT_SET_IMAGE{};
inline constexpr vclassSlotId<94, vdialogItemSetSpaceFunc> vdialogItemSLOT_SET_SPACE{};
inline constexpr vclassSlotId<95, vdialogItemSetListFunc> vdialogItemSLOT_SET_ITEM_LIST{};
inline constexpr vclassSlotId<96, vdialogItemSetMnemonicFunc> vdialogItemSLOT_SET_MNEMONIC{};
inline constexpr vclassSlotId<97, vdialogItemSetFlagFunc> vdialogItemSLOT_SET_FOCUSABLE{};
inline constexpr vclassSlotId<98, vdialogItemSetFlagFunc> vdialogItemSLOT_SET_CLICK_FOCUS{};
inline constexpr vclassSlotId<99, vdialogItemSetFlagFunc> vdialogItemSLOT_SET_TEXT_FOCUSABLE{};
inline constexpr vclassSlotId<100, vdialogItemSetFlagFunc> vdialogItemSLOT_SET_BORDER{};
inline constexpr vclassSlotId<101, vdialogItemSetFlagFunc> vdialogItemSLOT_SET_IMAGE_MASK{};
inline constexpr vclassSlotId<102, vdialogItemSetRectFunc> vdialogItemSLOT_SET_RECT{};
inline constexpr vclassSlotId<103, vdialogItemTestFunc> vdialogItemSLOT_TAKES_CONFIRM{};
inline constexpr vclassSlotId<104, vdialogItemDetermineColorsFunc> vdialogItemSLOT_DETERMINE_COLORS{};

// The classes, built together on first use.
vclass *vdialogItemGetClass(void);
vclass *vdialogLabelItemGetClass(void);
vclass *vdialogLineItemGetClass(void);
vclass *vdialogBoxItemGetClass(void);

inline vclass *vdialogItemClassOf(const vdialogItem *item) { return item->object.instance.isa; }
inline vobject *vdialogItemObject(vdialogItem *item) { return &item->object; }
// 1 when the object is a dialog item (of any item class).
int vdialogItemIsItem(const vobject *object);
// A new item of the class (a dialog item class, else Arg).
vdialogItem *vdialogItemCreateOfClass(vclass *cls);
void vdialogItemDestroy(vdialogItem *item);
// A stored item (vobjectLoadNew) that must be a dialog item, else Arg and
// what was made is destroyed.
vdialogItem *vdialogItemLoad(vresource resource);

// ---- slot dispatchers ------------------------------------------------------------------------------

#define vdialogItem_SLOT(item, slot, ...) vclassGetSlot(vdialogItemClassOf(item), slot)(item, ##__VA_ARGS__)
inline void vdialogItemOpen(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_OPEN); }
inline void vdialogItemClose(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_CLOSE); }
inline void vdialogItemShow(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_SHOW); }
inline void vdialogItemHide(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_HIDE); }
inline void vdialogItemEnable(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_ENABLE); }
inline void vdialogItemDisable(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DISABLE); }
inline void vdialogItemFocus(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_FOCUS); }
inline void vdialogItemUnfocus(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_UNFOCUS); }
inline void vdialogItemSetDefault(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_DEFAULT); }
inline void vdialogItemUnsetDefault(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_UNSET_DEFAULT); }
inline void vdialogItemActivate(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_ACTIVATE); }
inline void vdialogItemDeactivate(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DEACTIVATE); }
inline void vdialogItemInvalRect(vdialogItem *i, const vrect *r, int flags) {
  vdialogItem_SLOT(i, vdialogItemSLOT_INVAL_RECT, r, flags);
}
inline void vdialogItemScrollRect(vdialogItem *i, const vrect *r, int dx, int dy, int flags) {
  vdialogItem_SLOT(i, vdialogItemSLOT_SCROLL_RECT, r, dx, dy, flags);
}
inline void vdialogItemNotify(vdialogItem *i, vevent *event) { vdialogItem_SLOT(i, vdialogItemSLOT_NOTIFY, event); }
inline void vdialogItemGetMinSize(vdialogItem *i, int *w, int *h) { vdialogItem_SLOT(i, vdialogItemSLOT_GET_MIN_SIZE, w, h); }
inline void vdialogItemGetNaturalSize(vdialogItem *i, int *w, int *h) {
  vdialogItem_SLOT(i, vdialogItemSLOT_GET_NATURAL_SIZE, w, h);
}
inline int vdialogItemGetSpacing(vdialogItem *i, vdialogItem *n, int side) {
  return vdialogItem_SLOT(i, vdialogItemSLOT_GET_SPACING, n, side);
}
inline void vdialogItemGetSizeHint(vdialogItem *i, int *w, int *h) { vdialogItem_SLOT(i, vdialogItemSLOT_GET_SIZE_HINT, w, h); }
inline void vdialogItemDraw(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DRAW); }
inline void vdialogItemDrawFocus(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DRAW_FOCUS); }
inline void vdialogItemDrawDefault(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DRAW_DEFAULT); }
inline void vdialogItemDrawAbandon(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_DRAW_ABANDON); }
inline void vdialogItemBeginDraw(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_BEGIN_DRAW); }
inline void vdialogItemSetDrawColors(vdialogItem *i) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_DRAW_COLORS); }
inline int vdialogItemButtonDown(vdialogItem *i, vevent *e) { return vdialogItem_SLOT(i, vdialogItemSLOT_BUTTON_DOWN, e); }
inline int vdialogItemButtonUp(vdialogItem *i, vevent *e) { return vdialogItem_SLOT(i, vdialogItemSLOT_BUTTON_UP, e); }
inline int vdialogItemDrag(vdialogItem *i, vevent *e) { return vdialogItem_SLOT(i, vdialogItemSLOT_DRAG, e); }
inline int vdialogItemPointerMotion(vdialogItem *i, vevent *e) {
  return vdialogItem_SLOT(i, vdialogItemSLOT_POINTER_MOTION, e);
}
inline int vdialogItemKeyDown(vdialogItem *i, vevent *e) { return vdialogItem_SLOT(i, vdialogItemSLOT_KEY_DOWN, e); }
inline int vdialogItemKeyUp(vdialogItem *i, vevent *e) { return vdialogItem_SLOT(i, vdialogItemSLOT_KEY_UP, e); }
inline void vdialogItemSetNotify(vdialogItem *i, vdialogItemNotifyFunc f) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_NOTIFY, f); }
inline void vdialogItemSetData(vdialogItem *i, const void *d) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_DATA, d); }
// Consumes the scribe: a literal's text is borrowed, any other copied.
inline void vdialogItemSetTitle(vdialogItem *i, vscribe *t) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_TITLE, t); }
inline void vdialogItemSetCursor(vdialogItem *i, vcursor *c) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_CURSOR, c); }
// The item owns the menu from then on.
inline void vdialogItemSetMenu(vdialogItem *i, vobject *m) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_MENU, m); }
inline void vdialogItemSetFont(vdialogItem *i, vfont *f) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_FONT, f); }
inline void vdialogItemSetForeground(vdialogItem *i, vcolorShared *c) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_FOREGROUND, c); }
inline void vdialogItemSetBackground(vdialogItem *i, vcolorShared *c) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_BACKGROUND, c); }
inline void vdialogItemSetImage(vdialogItem *i, vimage *m) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_IMAGE, m); }
inline void vdialogItemSetSpace(vdialogItem *i, vcommandSpace *s) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_SPACE, s); }
inline void vdialogItemSetItemList(vdialogItem *i, vdialogItemList *l) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_ITEM_LIST, l); }
inline void vdialogItemSetMnemonic(vdialogItem *i, int c) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_MNEMONIC, c); }
inline void vdialogItemSetFocusable(vdialogItem *i, int on) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_FOCUSABLE, on); }
inline void vdialogItemSetClickFocus(vdialogItem *i, int on) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_CLICK_FOCUS, on); }
inline void vdialogItemSetTextFocusable(vdialogItem *i, int on) {
  vdialogItem_SLOT(i, vdialogItemSLOT_SET_TEXT_FOCUSABLE, on);
}
inline void vdialogItemSetBorder(vdialogItem *i, int on) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_BORDER, on); }
inline void vdialogItemSetImageMask(vdialogItem *i, int on) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_IMAGE_MASK, on); }
inline void vdialogItemSetRect(vdialogItem *i, const vrect *r) { vdialogItem_SLOT(i, vdialogItemSLOT_SET_RECT, r); }
inline int vdialogItemTakesConfirm(vdialogItem *i) { return vdialogItem_SLOT(i, vdialogItemSLOT_TAKES_CONFIRM); }
inline void vdialogItemDetermineColorsByMask(vdialogItem *i, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vdialogItem_SLOT(i, vdialogItemSLOT_DETERMINE_COLORS, known, mask, out);
}
#undef vdialogItem_SLOT

// ---- functions ---------------------------------------------------------------------------------------

// The item's rectangle grown by the class focus margin when focused and by
// the default margin when it shows the default emphasis, to slot 65.
void vdialogItemInval(vdialogItem *item, int flags);
// Slot 94, then the item owns the space.
void vdialogItemSetSpaceOwned(vdialogItem *item, vcommandSpace *space);

inline const vrect *vdialogItemGetRect(const vdialogItem *item) { return &item->rect; }
inline const char *vdialogItemGetTitle(const vdialogItem *item) { return item->title; }
inline int vdialogItemGetMnemonic(const vdialogItem *item) { return item->mnemonic; }
inline const void *vdialogItemGetData(const vdialogItem *item) { return item->data; }
inline uint16_t vdialogItemGetFlags(const vdialogItem *item) { return item->flags; }
inline vdialogItemList *vdialogItemGetItemList(const vdialogItem *item) { return item->list; }
inline int vdialogItemIsOpen(const vdialogItem *item) { return (item->flags & vdialogItemOPEN) != 0; }
inline int vdialogItemIsFocused(const vdialogItem *item) { return (item->flags & vdialogItemFOCUSED) != 0; }

// Own values (no inheritance; none without an attributes record).
vcursor *vdialogItemGetCursor(const vdialogItem *item);
vobject *vdialogItemGetMenu(const vdialogItem *item);
vfont *vdialogItemGetFont(const vdialogItem *item);
vcolorShared *vdialogItemGetForeground(const vdialogItem *item);
vcolorShared *vdialogItemGetBackground(const vdialogItem *item);
vimage *vdialogItemGetImage(const vdialogItem *item);
vcommandSpace *vdialogItemGetSpace(const vdialogItem *item);

// ---- resolution (own value, class default, owner, application) ------------------------------------

vcursor *vdialogItemDetermineCursor(vdialogItem *item);
vfont *vdialogItemDetermineFont(vdialogItem *item);
vimage *vdialogItemDetermineImage(vdialogItem *item);
int vdialogItemDetermineLineWidth(vdialogItem *item);
// Entry `index` (0..23), or none.
vcolorShared *vdialogItemDetermineColor(vdialogItem *item, int index);
void vdialogItemDetermineColors(vdialogItem *item, uint32_t mask, vcolorScheme *out);
// A disabled item reads its disabled variants in the even entries.
void vdialogItemDetermineDrawColors(vdialogItem *item, uint32_t mask, vcolorScheme *out);
void vdialogItemDetermineColorList(vdialogItem *item, uint32_t mask, vcolorShared *const *colours,
                                   const int32_t *list, int count, vcolorShared **out);

// The owner's window, or none in no item list.
vwindow *vdialogItemGetWindow(vdialogItem *item);
inline vwindow *vdialogItemGetDialog(vdialogItem *item) { return vdialogItemGetWindow(item); }

int vdialogItemIsShown(vdialogItem *item);
int vdialogItemIsEnabled(vdialogItem *item);
int vdialogItemIsDisplayed(vdialogItem *item);
int vdialogItemIsFocusDisplayed(vdialogItem *item);

// Key dictionaries of an open item ("Not Open" for a closed one).
vdict *vdialogItemGetKeyCommandDict(vdialogItem *item);
vdict *vdialogItemGetKeyItemDict(vdialogItem *item);
int vdialogItemHasKeyItemDict(vdialogItem *item);
const vname *vdialogItemLookupKeyCommand(vdialogItem *item, int32_t key);
vdialogItem *vdialogItemLookupKeyItem(vdialogItem *item, int32_t key);

// The key word of a character with modifiers: the lower-cased character in
// the high 16 bits, as a signed 32-bit key word.
int32_t vdialogItemMnemonicKey(int character, int modifiers);

// ---- registration points -------------------------------------------------------------------------------

// What the menus add to items and dialogs: attaching a menu to a window,
// its accelerators, popping it up and live help over a menu. The menu
// module installs them when its class is built; until then a menu is
// stored and owned only. Every function takes the menu as an object and
// answers 0 for an object that is not a menu.
typedef struct vdialogItemMenuHooks {
  // Makes the window the menu's leader.
  void (*attach)(vobject *menu, vwindow *window);
  // Enters key + 1 -> value for every accelerator of the menu and its
  // sub-menus into the dictionary.
  void (*registerAccelerators)(vobject *menu, vdict *dictionary, const void *value);
  // A pop-up for a pointer event: placed for the event, the pressed
  // rectangle the 4 x 4 square around the pointer, the anchor given unless
  // the menu has one, then opened with the event.
  int (*popupAtEvent)(vobject *menu, vobject *anchor, vevent *event);
  // A pop-up placed against a rectangle of the screen with the alignment
  // codes, anchored as above, opened with the event.
  int (*popupAgainst)(vobject *menu, vobject *anchor, const vrect *screenRect, int horizontal, int vertical,
                      vevent *event);
  // The key event as the menu's accelerator (the anchor given when the
  // menu has none): 1 when an item took it.
  int (*accelerator)(vobject *menu, vobject *anchor, vevent *event);
  // Live help at a point of a window: 1 when the window is a menu (the
  // item at that height, else the menu, has shown its help).
  int (*help)(vwindow *window, int x, int y);
  // 1 when the object is a menu: a stored "Menu" must be one.
  int (*isMenu)(const vobject *object);
} vdialogItemMenuHooks;
void vdialogItemSetMenuHooks(const vdialogItemMenuHooks *hooks);

// The inner item of an item list: its focused item, or the item under a
// point, descending into containers. Until the container class fills the
// slot, the answer is the list's own item.
typedef vdialogItem *(*vdialogItemInnerFocusFunc)(vdialogItemList *list);
typedef vdialogItem *(*vdialogItemInnerAtFunc)(vdialogItemList *list, int x, int y);
void vdialogItemSetInnerItemHooks(vdialogItemInnerFocusFunc focused, vdialogItemInnerAtFunc at);
vdialogItem *vdialogItemListGetInnerFocusItem(vdialogItemList *list);
vdialogItem *vdialogItemListGetInnerItemAt(vdialogItemList *list, int x, int y);
