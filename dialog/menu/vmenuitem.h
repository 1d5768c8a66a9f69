// Menu items: the entries of a menu, in five classes built together (the
// plain item, the separator, the toggle, the push-pin and the sub-menu
// item).
//
// An item is an attributed object (resource/objects/vobject.h): a title
// with an optional mnemonic, an accelerator key, an enabled state, and for
// the special kinds a check mark, a tear-off pin or a cascading sub-menu.
// It owns no window: it lives in the menu item list
// (dialog/menu/vmenuitemlist.h) embedded in its menu and draws into that
// menu's window when the list asks it to. The list's owner is the menu; a
// menu is a window first (struct vmenu begins with a vwindow), so an item
// reaches the menu's window through vmenuItemMenuWindow.
//
// What an item needs of its menu beyond the window (whether it is enabled,
// shown natively or open, its item list, popping it up and finishing it,
// its pop-up record) goes through the menu operations below, which the
// menu class installs when it is built.
//
// Class record: vobjectAttributedClass's words 0-43, the class defaults in
// words 44-46, the item operations in slots 47-68. Every operation is
// called through the item's own class, so a subclass's override runs.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"

typedef char vname;
typedef struct vscribe vscribe;
typedef struct vwindow vwindow;
typedef struct vmenu vmenu;
typedef struct vmenuItem vmenuItem;
typedef struct vmenuItemList vmenuItemList;

// ---- flags ---------------------------------------------------------------------------------------

enum : uint16_t {
  vmenuItemENABLED = 0x1,
  vmenuItemEXCLUSIVE = 0x2,
  vmenuItemTOGGLE_ON = 0x4,
  vmenuItemTOGGLE_CAPABLE = 0x8,
  vmenuItemOWNS_TITLE = 0x10,
  vmenuItemNATIVE_DRAWN = 0x20,   // the native menu draws the item (native-menu layer only)
  vmenuItemCOLUMN_BREAK = 0x40,   // starts a new column in a native menu (item list layout only)
};
inline constexpr uint16_t vmenuItemFLAGS_NEW = 0x1;
// The flags the stored form keeps ("Flags").
inline constexpr uint16_t vmenuItemFLAGS_STORED = 0xF;
// The flags a copy takes from its source.
inline constexpr uint16_t vmenuItemFLAGS_COPIED = 0x1F;

// Pull-right states of a sub-menu item.
enum : int16_t {
  vmenuItemPULL_RIGHT_NONE = 0,
  vmenuItemPULL_RIGHT_SHOWN = 2,
  vmenuItemPULL_RIGHT_PREVIEWED = 4,
};

// ---- the instance --------------------------------------------------------------------------------

typedef void (*vmenuItemNotifyFunc)(vmenuItem *item, vevent *event);

// The optional attributes, made (pooled) on first need and freed with the
// item.
typedef struct vmenuItemAttributes {
  vfont *font;
  vcolorShared *foreground;  // one reference held
  vmenu *subMenu;            // owned
  int16_t pending;           // delayed sub-menu events outstanding
  int16_t pullRight;         // vmenuItemPULL_RIGHT_...
} vmenuItemAttributes;

struct vmenuItem {
  vobject object;  // class and tag
  vmenuItemNotifyFunc notify;
  const void *data;   // the client's word
  const char *title;  // zero-terminated; owned with vmenuItemOWNS_TITLE
  vmenuItemAttributes *attributes;
  vmenuItemList *list;
  int32_t accelerator;  // a key word; 0 = none
  uint8_t mnemonic;     // 0 = none
  uint16_t flags;
};

// What slot 55 answers.
typedef struct vmenuItemSize {
  int16_t reserved;
  int16_t titleWidth;
  int16_t ascent;
  int16_t left;   // room for marks
  int16_t right;  // accelerator text and arrows
} vmenuItemSize;

// ---- the class -------------------------------------------------------------------------------------

inline constexpr int vmenuItemRECORD_SIZE = vclassRecordSizeFor(68);

// Class defaults (words 44-46), from the class preferences.
inline constexpr vclassSlotId<44, vfont *> vmenuItemWORD_FONT{};
inline constexpr vclassSlotId<45, vcolorShared *> vmenuItemWORD_FOREGROUND{};
inline constexpr vclassSlotId<46, vcolorShared *> vmenuItemWORD_FOREGROUND_HILITE{};

// Attribute numbers.
enum : int {
  vmenuItemATTRIBUTE_DATA = 0,
  vmenuItemATTRIBUTE_TITLE = 1,
  vmenuItemATTRIBUTE_FONT = 2,
  vmenuItemATTRIBUTE_FOREGROUND = 3,
  vmenuItemATTRIBUTE_FOREGROUND_HILITE = 4,
  vmenuItemATTRIBUTE_COLOR = 5,  // every other colour role
  vmenuItemATTRIBUTE_LINE_WIDTH = 6,
  vmenuItemATTRIBUTE_KEY = 7,
  vmenuItemATTRIBUTE_ACCELERATOR = 8,
  vmenuItemATTRIBUTE_MNEMONIC = 9,
  vmenuItemATTRIBUTE_STATE = 10,
  vmenuItemATTRIBUTE_EXCLUSIVE = 11,
  vmenuItemATTRIBUTE_TOGGLE = 12,
};

typedef void (*vmenuItemFunc)(vmenuItem *item);
typedef void (*vmenuItemEventFunc)(vmenuItem *item, vevent *event);
typedef void (*vmenuItemDrawLabelFunc)(vmenuItem *item, int x, int y);
typedef void (*vmenuItemDrawCellFunc)(vmenuItem *item, const vrect *cell, const vrect *label);
typedef void (*vmenuItemSizeFunc)(vmenuItem *item, vmenuItemSize *size);
typedef void (*vmenuItemSetNotifyFunc)(vmenuItem *item, vmenuItemNotifyFunc notify);
typedef void (*vmenuItemSetDataFunc)(vmenuItem *item, const void *data);
typedef void (*vmenuItemSetTitleFunc)(vmenuItem *item, vscribe *title);
typedef void (*vmenuItemSetFontFunc)(vmenuItem *item, vfont *font);
typedef void (*vmenuItemSetColorFunc)(vmenuItem *item, vcolorShared *colour);
typedef void (*vmenuItemSetSubMenuFunc)(vmenuItem *item, vmenu *subMenu);
typedef void (*vmenuItemSetListFunc)(vmenuItem *item, vmenuItemList *list);
typedef void (*vmenuItemSetKeyFunc)(vmenuItem *item, int32_t key);
typedef void (*vmenuItemSetCharFunc)(vmenuItem *item, int character);
typedef void (*vmenuItemSetFlagFunc)(vmenuItem *item, int on);
typedef void (*vmenuItemDetermineColorsFunc)(vmenuItem *item, vcolorScheme *known, uint32_t mask, vcolorScheme *out);
typedef int (*vmenuItemTestFunc)(vmenuItem *item);

inline constexpr vclassSlotId<47, vmenuItemFunc> vmenuItemSLOT_ENABLE{};
inline constexpr vclassSlotId<48, vmenuItemFunc> vmenuItemSLOT_DISABLE{};
inline constexpr vclassSlotId<49, vmenuItemEventFunc> vmenuItemSLOT_ISSUE{};
inline constexpr vclassSlotId<50, vmenuItemDrawLabelFunc> vmenuItemSLOT_DRAW_LABEL{};
inline constexpr vclassSlotId<51, vmenuItemDrawCellFunc> vmenuItemSLOT_DRAW_HILITED{};
inline constexpr vclassSlotId<52, vmenuItemDrawCellFunc> vmenuItemSLOT_DRAW_UNHILITED{};
inline constexpr vclassSlotId<53, vmenuItemDrawCellFunc> vmenuItemSLOT_DRAW_BUTTON{};
inline constexpr vclassSlotId<54, vmenuItemFunc> vmenuItemSLOT_BEGIN_DRAW{};
inline constexpr vclassSlotId<55, vmenuItemSizeFunc> vmenuItemSLOT_GET_SIZE{};
inline constexpr vclassSlotId<56, vmenuItemSetNotifyFunc> vmenuItemSLOT_SET_NOTIFY{};
inline constexpr vclassSlotId<57, vmenuItemSetDataFunc> vmenuItemSLOT_SET_DATA{};
inline constexpr vclassSlotId<58, vmenuItemSetTitleFunc> vmenuItemSLOT_SET_TITLE{};
inline constexpr vclassSlotId<59, vmenuItemSetFontFunc> vmenuItemSLOT_SET_FONT{};
inline constexpr vclassSlotId<60, vmenuItemSetColorFunc> vmenuItemSLOT_SET_FOREGROUND{};
inline constexpr vclassSlotId<61, vmenuItemSetSubMenuFunc> vmenuItemSLOT_SET_SUB_MENU{};
inline constexpr vclassSlotId<62, vmenuItemSetListFunc> vmenuItemSLOT_SET_ITEM_LIST{};
inline constexpr vclassSlotId<63, vmenuItemSetKeyFunc> vmenuItemSLOT_SET_ACCELERATOR{};
inline constexpr vclassSlotId<64, vmenuItemSetCharFunc> vmenuItemSLOT_SET_MNEMONIC{};
inline constexpr vclassSlotId<65, vmenuItemSetFlagFunc> vmenuItemSLOT_SET_EXCLUSIVE{};
inline constexpr vclassSlotId<66, vmenuItemSetFlagFunc> vmenuItemSLOT_SET_TOGGLE{};
inline constexpr vclassSlotId<67, vmenuItemDetermineColorsFunc> vmenuItemSLOT_DETERMINE_COLORS{};
inline constexpr vclassSlotId<68, vmenuItemTestFunc> vmenuItemSLOT_IS_NATIVELY_DRAWN{};

// The classes, all five built on the first call of any getter.
vclass *vmenuItemGetClass(void);
vclass *vmenuSeparatorItemGetClass(void);
vclass *vmenuToggleItemGetClass(void);
vclass *vmenuPushPinItemGetClass(void);
vclass *vmenuSubMenuItemGetClass(void);

inline vclass *vmenuItemClassOf(const vmenuItem *item) { return item->object.instance.isa; }
inline vobject *vmenuItemObject(vmenuItem *item) { return &item->object; }
// 1 when the object is a menu item (of any item class).
int vmenuItemIsItem(const vobject *object);
// A new item of the class (a menu item class, else Arg).
vmenuItem *vmenuItemCreateOfClass(vclass *cls);
void vmenuItemDestroy(vmenuItem *item);
// A stored item (vobjectLoadNew) that must be a menu item, else Arg and
// what was made is destroyed.
vmenuItem *vmenuItemLoad(vresource resource);

// ---- slot dispatchers ------------------------------------------------------------------------------

#define vmenuItem_SLOT(item, slot, ...) vclassGetSlot(vmenuItemClassOf(item), slot)(item, ##__VA_ARGS__)
inline void vmenuItemEnable(vmenuItem *i) { vmenuItem_SLOT(i, vmenuItemSLOT_ENABLE); }
inline void vmenuItemDisable(vmenuItem *i) { vmenuItem_SLOT(i, vmenuItemSLOT_DISABLE); }
inline void vmenuItemIssue(vmenuItem *i, vevent *e) { vmenuItem_SLOT(i, vmenuItemSLOT_ISSUE, e); }
inline void vmenuItemDrawLabel(vmenuItem *i, int x, int y) { vmenuItem_SLOT(i, vmenuItemSLOT_DRAW_LABEL, x, y); }
inline void vmenuItemDrawHilited(vmenuItem *i, const vrect *cell, const vrect *label) {
  vmenuItem_SLOT(i, vmenuItemSLOT_DRAW_HILITED, cell, label);
}
inline void vmenuItemDrawUnhilited(vmenuItem *i, const vrect *cell, const vrect *label) {
  vmenuItem_SLOT(i, vmenuItemSLOT_DRAW_UNHILITED, cell, label);
}
inline void vmenuItemDrawButton(vmenuItem *i, const vrect *cell, const vrect *label) {
  vmenuItem_SLOT(i, vmenuItemSLOT_DRAW_BUTTON, cell, label);
}
inline void vmenuItemBeginDraw(vmenuItem *i) { vmenuItem_SLOT(i, vmenuItemSLOT_BEGIN_DRAW); }
inline void vmenuItemGetSize(vmenuItem *i, vmenuItemSize *s) { vmenuItem_SLOT(i, vmenuItemSLOT_GET_SIZE, s); }
inline void vmenuItemSetNotify(vmenuItem *i, vmenuItemNotifyFunc f) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_NOTIFY, f); }
inline void vmenuItemSetData(vmenuItem *i, const void *d) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_DATA, d); }
// Consumes the scribe: a literal's text is borrowed, any other copied.
inline void vmenuItemSetTitle(vmenuItem *i, vscribe *t) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_TITLE, t); }
inline void vmenuItemSetFont(vmenuItem *i, vfont *f) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_FONT, f); }
inline void vmenuItemSetForeground(vmenuItem *i, vcolorShared *c) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_FOREGROUND, c); }
// The item owns the sub-menu from then on; the old one is destroyed.
inline void vmenuItemSetSubMenu(vmenuItem *i, vmenu *m) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_SUB_MENU, m); }
inline void vmenuItemSetItemList(vmenuItem *i, vmenuItemList *l) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_ITEM_LIST, l); }
inline void vmenuItemSetAccelerator(vmenuItem *i, int32_t key) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_ACCELERATOR, key); }
inline void vmenuItemSetMnemonic(vmenuItem *i, int c) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_MNEMONIC, c); }
inline void vmenuItemSetExclusive(vmenuItem *i, int on) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_EXCLUSIVE, on); }
inline void vmenuItemSetToggle(vmenuItem *i, int on) { vmenuItem_SLOT(i, vmenuItemSLOT_SET_TOGGLE, on); }
inline void vmenuItemDetermineColorsByMask(vmenuItem *i, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vmenuItem_SLOT(i, vmenuItemSLOT_DETERMINE_COLORS, known, mask, out);
}
inline int vmenuItemIsNativelyDrawn(vmenuItem *i) { return vmenuItem_SLOT(i, vmenuItemSLOT_IS_NATIVELY_DRAWN); }
#undef vmenuItem_SLOT

// ---- accessors and support ------------------------------------------------------------------------

inline const char *vmenuItemGetTitle(const vmenuItem *item) { return item->title; }
inline const void *vmenuItemGetData(const vmenuItem *item) { return item->data; }
inline int32_t vmenuItemGetAccelerator(const vmenuItem *item) { return item->accelerator; }
inline int vmenuItemGetMnemonic(const vmenuItem *item) { return item->mnemonic; }
inline uint16_t vmenuItemGetFlags(const vmenuItem *item) { return item->flags; }
inline vmenuItemList *vmenuItemGetItemList(const vmenuItem *item) { return item->list; }
inline vmenuItemNotifyFunc vmenuItemGetNotify(const vmenuItem *item) { return item->notify; }
inline int vmenuItemIsEnabled(const vmenuItem *item) { return (item->flags & vmenuItemENABLED) != 0; }
inline int vmenuItemIsToggleCapable(const vmenuItem *item) { return (item->flags & vmenuItemTOGGLE_CAPABLE) != 0; }
// Read as off / not exclusive unless the item is toggle-capable.
inline int vmenuItemIsToggleOn(const vmenuItem *item) {
  return (item->flags & (vmenuItemTOGGLE_CAPABLE | vmenuItemTOGGLE_ON)) == (vmenuItemTOGGLE_CAPABLE | vmenuItemTOGGLE_ON);
}
inline int vmenuItemIsExclusive(const vmenuItem *item) {
  return (item->flags & (vmenuItemTOGGLE_CAPABLE | vmenuItemEXCLUSIVE)) == (vmenuItemTOGGLE_CAPABLE | vmenuItemEXCLUSIVE);
}
// Own values (none without an attributes record).
vfont *vmenuItemGetFont(const vmenuItem *item);
vcolorShared *vmenuItemGetForeground(const vmenuItem *item);
vmenu *vmenuItemGetSubMenu(const vmenuItem *item);
int vmenuItemGetPullRightState(const vmenuItem *item);
int vmenuItemGetPendingCount(const vmenuItem *item);

// The menu that owns the item's list, or none.
vmenu *vmenuItemGetMenu(const vmenuItem *item);
// Per-look: whether the pointer or keys may highlight the item.
int vmenuItemIsSelectable(vmenuItem *item);
// Flag 0x1, but 0 while the item's menu is disabled.
int vmenuItemIsDrawnEnabled(vmenuItem *item);
// Own font, class font, the menu window's font, the application's.
vfont *vmenuItemDetermineFont(vmenuItem *item);
vcolorShared *vmenuItemDetermineColor(vmenuItem *item, int index);
void vmenuItemDetermineColors(vmenuItem *item, uint32_t mask, vcolorScheme *out);
// As above; an item not drawn enabled reads the disabled entries.
void vmenuItemDetermineDrawColors(vmenuItem *item, uint32_t mask, vcolorScheme *out);
int vmenuItemDetermineLineWidth(vmenuItem *item);
// Damage in, and scrolling of, the menu's window (nothing without a menu).
void vmenuItemInvalRect(vmenuItem *item, const vrect *rect, int flags);
void vmenuItemScrollRect(vmenuItem *item, const vrect *rect, int dx, int dy, int flags);
// The item's row, damaged with the flags.
void vmenuItemInval(vmenuItem *item, int flags);
// Opens the sub-menu beside the item (after 50 ms of rest for a drag); 1
// when it did or will.
int vmenuItemPopupSubMenu(vmenuItem *item, vevent *event);
void vmenuItemSetNativeDrawn(vmenuItem *item, int on);
void vmenuItemSetColumnBreak(vmenuItem *item, int on);

// The process-wide hook, called with (item, event) before the item's own
// notify function whenever an enabled item is chosen; null for none.
void vmenuItemSetIssueHook(vmenuItemNotifyFunc hook);
vmenuItemNotifyFunc vmenuItemGetIssueHook(void);

// The look's metric words (0 the left column, 1 the separator padding, 2 the
// cascade arrow width, 3 the horizontal inset of the row a sub-menu pops up
// from, 4 unused).
int vmenuItemGetLookMetric(int word);

// ---- what items and lists ask of their menu ------------------------------------------------------------

// A menu is a window first.
inline vwindow *vmenuItemMenuWindow(vmenu *menu) { return reinterpret_cast<vwindow *>(menu); }

// The callbacks of a menu's pop-up record: the owner callback, called with
// (anchor, finishing event), and the drag callback, called with (anchor,
// drag event) for drags in the hand-back region.
typedef void (*vmenuPopupOwnerFunc)(vobject *anchor, vevent *event);
typedef void (*vmenuPopupDragFunc)(vobject *anchor, vevent *event);

// The menu operations items and item lists use, installed by the menu class
// when it is built. Until then a menu counts as enabled, closed and not
// shown natively, has no list, and pops up and finishes nothing.
typedef struct vmenuItemMenuOps {
  int (*isEnabled)(vmenu *menu);
  int (*isOpen)(vmenu *menu);
  // Whether the menu has a native menu (the native-menu field is set).
  int (*isNative)(vmenu *menu);
  vmenuItemList *(*itemList)(vmenu *menu);
  // Opens the menu and lets it process the event; the handler's answer.
  int (*popupWithEvent)(vmenu *menu, vevent *event);
  // Finishes the menu, choosing the highlighted item when confirm is set.
  void (*finish)(vmenu *menu, vevent *event, int confirm);
  void (*setPopupAnchor)(vmenu *menu, vobject *anchor);
  void (*setPopupOwner)(vmenu *menu, vmenuPopupOwnerFunc owner);
  void (*setPopupFlag)(vmenu *menu, int on);
  void (*setPopupDragHandler)(vmenu *menu, vmenuPopupDragFunc handler);
  void (*setPopupRects)(vmenu *menu, const vrect *rects, int count);
  void (*setPopupRect)(vmenu *menu, const vrect *rect);
  vobject *(*getPopupAnchor)(vmenu *menu);
  // The pressed rectangle (screen), empty without a pop-up record.
  void (*getPopupRect)(vmenu *menu, vrect *out);
  // The hand-back rectangles (screen) and their count; 0 without a record.
  int (*getPopupRects)(vmenu *menu, const vrect **rects);
  // Places the menu against a screen rectangle with the horizontal and
  // vertical alignment codes, kept 4 pixels inside the screen.
  void (*placeRelative)(vmenu *menu, const vrect *rect, int horizontal, int vertical);
} vmenuItemMenuOps;
// Null installs the defaults again.
void vmenuItemSetMenuOps(const vmenuItemMenuOps *ops);
const vmenuItemMenuOps *vmenuItemGetMenuOps(void);
// What a stored "SubMenu" must be: 1 when the loaded object is a menu. The
// default accepts an object of the class named "vmenu" or below it; null
// puts the default back.
typedef int (*vmenuItemIsMenuFunc)(vobject *object);
void vmenuItemSetMenuCheck(vmenuItemIsMenuFunc check);
