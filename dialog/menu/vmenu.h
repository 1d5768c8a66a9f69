// The pop-up and pull-down menu: a borderless top-level window that shows
// a list of menu items (dialog/menu/vmenuitem.h) held in its item list
// (dialog/menu/vmenuitemlist.h). Dialog items, dialogs, menu bars, option
// menus, scroll bars and sub-menu items pop menus up; while open a menu
// holds the pointer grab, follows the pointer and the keys, and finishes by
// closing and issuing the chosen item. It also answers accelerator keys for
// the window that owns it, can be pinned (torn off) into a copy that stays
// open, and in the looks with native menus is mirrored by a native menu.
//
// Class record: vwindow's words and slots 0-102, the menu operations in
// slots 103-121. Word 19 is vwindow's attribute dictionary plus the menu's
// five attributes, word 20 a clone of vwindow's command space with the
// menu's selectors under "Command" and the look's key bindings ("Keys" /
// "vmenu" / <look name>) under "Key", word 21 vwindow's key map with those
// bindings collected into it.
//
// Every delayed or posted event a menu makes (the re-posted dismissing
// press, the deferred drawing, the sub-menu delays of its items) is
// withdrawn when the menu or the window it names goes.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "window/app/vwindow.h"

typedef struct vdict vdict;

// ---- flags ---------------------------------------------------------------------------------------

enum : uint16_t {
  vmenuENABLED = 0x1,           // attribute State; the only bit stored under "vmenuFlags"
  vmenuREFRESH_PENDING = 0x2,   // every item attribute to refresh at the next open or search
  vmenuSTATE_REFRESH_PENDING = 0x4,
  vmenuLAYOUT_PENDING = 0x8,
  vmenuPOPUP_FLAG = 0x10,       // the owner callback runs before the chosen item is issued
  vmenuREPLAYING = 0x20,        // an event is being replayed into the menu
  vmenuJUST_OPENED = 0x40,      // the button that opened the menu is still down
  vmenuDRAWN = 0x80,            // drawn at least once since it opened
  vmenuPINNED_COPY = 0x100,
  vmenuHAS_PIN = 0x200,         // the first item is the push-pin item
  vmenuHAD_MOTION = 0x400,      // Win95: the window asked for motion events before the menu opened
};
inline constexpr uint16_t vmenuFLAGS_NEW = 0xF;
// The bits a copy takes from its source (it then sets layout pending).
inline constexpr uint16_t vmenuFLAGS_COPIED = 0x1 | 0x2 | 0x4 | 0x8 | 0x100 | 0x200;

// Window style of a new menu (a pop-up without caption) and of a pinned copy.
inline constexpr int vmenuSTYLE_POPUP = 0x1;
inline constexpr int vmenuSTYLE_PINNED_COPY = 0x847;

// ---- records ---------------------------------------------------------------------------------------

// Called with the pop-up anchor and the finishing event (owner), or with a
// drag event that lies in the hand-back region (drag).
typedef vmenuPopupOwnerFunc vmenuPopupFunc;

// What a menu knows of the object it was popped up from. Rectangles are in
// screen coordinates.
typedef struct vmenuPopup {
  vobject *anchor;
  vmenuPopupFunc owner;
  vmenuPopupFunc drag;
  int16_t count;     // hand-back rectangles in use
  int16_t capacity;  // never below vmenuPOPUP_RECTS_MIN
  vrect pressed;     // the title, button or row the menu came from; empty at first
  vrect *rects;      // the hand-back rectangles
} vmenuPopup;
inline constexpr int vmenuPOPUP_RECTS_MIN = 6;

// The frame metrics are the item list's (vmenuFrameMetrics).

// ---- the class -------------------------------------------------------------------------------------

inline constexpr int vmenuRECORD_SIZE = vclassRecordSizeFor(121);

// Attribute numbers after vwindow's 0-14.
enum : int {
  vmenuATTRIBUTE_MNEMONIC = 15,
  vmenuATTRIBUTE_DEFAULT = 16,
  vmenuATTRIBUTE_SELECTION = 17,
  vmenuATTRIBUTE_STATE = 18,
  vmenuATTRIBUTE_SIZE = 19,
};

// Selector numbers ("MenuBar" shares 6 with "Abandon"); every selector
// below vmenuSELECTOR_LIMIT is always available.
enum : int {
  vmenuSELECTOR_CONFIRM = 5,
  vmenuSELECTOR_ABANDON = 6,
  vmenuSELECTOR_MENU_BAR = 6,
  vmenuSELECTOR_BEGIN = 7,
  vmenuSELECTOR_END = 8,
  vmenuSELECTOR_LEFT = 9,
  vmenuSELECTOR_RIGHT = 10,
  vmenuSELECTOR_UP = 11,
  vmenuSELECTOR_DOWN = 12,
  vmenuSELECTOR_LIMIT = 13,
};

// The priority of the press re-posted to the window under a dismissing click.
inline constexpr int vmenuREPOST_PRIORITY = 191;

typedef void (*vmenuFunc)(vmenu *menu);
typedef void (*vmenuWithItemFunc)(vmenu *menu, vmenuItem *item);
typedef void (*vmenuMoveItemFunc)(vmenu *menu, vmenuItem *item, int index);
typedef void (*vmenuMetricsFunc)(vmenu *menu, vmenuFrameMetrics *metrics);
typedef void (*vmenuPlaceFunc)(vmenu *menu, const vmenuFrameMetrics *metrics);
typedef void (*vmenuSetMnemonicFunc)(vmenu *menu, int character);
typedef void (*vmenuSetAnchorFunc)(vmenu *menu, vobject *anchor);
typedef void (*vmenuSetPopupFuncFunc)(vmenu *menu, vmenuPopupFunc function);
typedef void (*vmenuSetFlagFunc)(vmenu *menu, int on);
typedef void (*vmenuSetRectsFunc)(vmenu *menu, const vrect *rects, int count);
typedef void (*vmenuSetRectFunc)(vmenu *menu, const vrect *rect);

inline constexpr vclassSlotId<103, vmenuFunc> vmenuSLOT_ENABLE{};
inline constexpr vclassSlotId<104, vmenuFunc> vmenuSLOT_DISABLE{};
inline constexpr vclassSlotId<105, vmenuFunc> vmenuSLOT_REQUEST_REFRESH{};
inline constexpr vclassSlotId<106, vmenuFunc> vmenuSLOT_REQUEST_STATE_REFRESH{};
inline constexpr vclassSlotId<107, vmenuFunc> vmenuSLOT_REQUEST_LAYOUT{};
inline constexpr vclassSlotId<108, vmenuWithItemFunc> vmenuSLOT_ADD_ITEM{};
inline constexpr vclassSlotId<109, vmenuWithItemFunc> vmenuSLOT_REMOVE_ITEM{};
inline constexpr vclassSlotId<110, vmenuMoveItemFunc> vmenuSLOT_MOVE_ITEM{};
inline constexpr vclassSlotId<111, vmenuMetricsFunc> vmenuSLOT_GET_FRAME_METRICS{};
inline constexpr vclassSlotId<112, vmenuPlaceFunc> vmenuSLOT_PLACE{};
inline constexpr vclassSlotId<113, vmenuSetMnemonicFunc> vmenuSLOT_SET_MNEMONIC{};
inline constexpr vclassSlotId<114, vmenuWithItemFunc> vmenuSLOT_SET_DEFAULT{};
inline constexpr vclassSlotId<115, vmenuWithItemFunc> vmenuSLOT_SET_SELECTION{};
inline constexpr vclassSlotId<116, vmenuSetAnchorFunc> vmenuSLOT_SET_POPUP_ANCHOR{};
inline constexpr vclassSlotId<117, vmenuSetPopupFuncFunc> vmenuSLOT_SET_POPUP_OWNER{};
inline constexpr vclassSlotId<118, vmenuSetFlagFunc> vmenuSLOT_SET_POPUP_FLAG{};
inline constexpr vclassSlotId<119, vmenuSetPopupFuncFunc> vmenuSLOT_SET_POPUP_DRAG_HANDLER{};
inline constexpr vclassSlotId<120, vmenuSetRectsFunc> vmenuSLOT_SET_POPUP_RECTS{};
inline constexpr vclassSlotId<121, vmenuSetRectFunc> vmenuSLOT_SET_POPUP_RECT{};

// The class "vmenu" (built on first use).
vclass *vmenuGetClass(void);

// ---- the instance ----------------------------------------------------------------------------------

struct vmenu {
  vwindow window;
  uint16_t mnemonic;  // an 8-bit character; 0 = none
  uint16_t flags;     // vmenuENABLED ...
  vmenuItemList items;  // owner = the menu
  vmenuItem *selection;  // chosen when the menu last finished, or none
  vmenuPopup *popup;     // made by the pop-up setters, or none
  void *native;          // the native menu's record, or none
  uint16_t internal;     // internal: 0x1 the menu holds the pointer grab, 0x2 open natively
};

vmenu *vmenuCreate(void);
vmenu *vmenuCreateOfClass(vclass *cls);
void vmenuDestroy(vmenu *menu);
// A stored menu (vobjectLoadNew) that must be a menu, else Arg and what was
// made is destroyed.
vmenu *vmenuLoad(vresource resource);
// 1 when the object is a menu (of any menu class).
int vmenuIsMenu(const vobject *object);

vwindow *vmenuWindow(vmenu *menu);
vobject *vmenuObject(vmenu *menu);
inline vmenu *vmenuFromWindow(vwindow *window) { return reinterpret_cast<vmenu *>(window); }
vclass *vmenuClassOf(const vmenu *menu);

vmenuItemList *vmenuGetItemList(vmenu *menu);
int vmenuGetItemCount(vmenu *menu);
vmenuItem *vmenuGetItemAt(vmenu *menu, int index);
// The index of the item in the menu, or -1.
int vmenuGetItemIndex(vmenu *menu, vmenuItem *item);
int vmenuGetMnemonic(const vmenu *menu);
uint16_t vmenuGetFlags(const vmenu *menu);
int vmenuIsEnabled(const vmenu *menu);
vmenuItem *vmenuGetSelection(const vmenu *menu);
vmenuItem *vmenuGetDefault(vmenu *menu);
// The highlighted item, or none.
vmenuItem *vmenuGetCurrent(vmenu *menu);

// The native menu's record, kept for the native menus; none at first.
void *vmenuGetNative(const vmenu *menu);
void vmenuSetNative(vmenu *menu, void *native);

// ---- slot dispatchers ------------------------------------------------------------------------------

void vmenuEnable(vmenu *menu);
void vmenuDisable(vmenu *menu);
void vmenuRequestRefresh(vmenu *menu);
void vmenuRequestStateRefresh(vmenu *menu);
void vmenuRequestLayout(vmenu *menu);
// The menu's list owns the item from then on.
void vmenuAddItem(vmenu *menu, vmenuItem *item);
// The caller owns the item again.
void vmenuRemoveItem(vmenu *menu, vmenuItem *item);
void vmenuMoveItem(vmenu *menu, vmenuItem *item, int index);
void vmenuGetFrameMetrics(vmenu *menu, vmenuFrameMetrics *metrics);
void vmenuPlace(vmenu *menu, const vmenuFrameMetrics *metrics);
void vmenuSetMnemonic(vmenu *menu, int character);
void vmenuSetDefault(vmenu *menu, vmenuItem *item);
void vmenuSetSelection(vmenu *menu, vmenuItem *item);
void vmenuSetPopupAnchor(vmenu *menu, vobject *anchor);
void vmenuSetPopupOwner(vmenu *menu, vmenuPopupFunc owner);
void vmenuSetPopupFlag(vmenu *menu, int on);
void vmenuSetPopupDragHandler(vmenu *menu, vmenuPopupFunc drag);
void vmenuSetPopupRects(vmenu *menu, const vrect *rects, int count);
void vmenuSetPopupRect(vmenu *menu, const vrect *rect);

// ---- the pop-up record -------------------------------------------------------------------------------

// None, an empty rectangle or 0 without a record.
vobject *vmenuGetPopupAnchor(const vmenu *menu);
vmenuPopupFunc vmenuGetPopupOwner(const vmenu *menu);
vmenuPopupFunc vmenuGetPopupDragHandler(const vmenu *menu);
void vmenuGetPopupRect(const vmenu *menu, vrect *out);
const vrect *vmenuGetPopupRects(const vmenu *menu);
int vmenuGetPopupRectCount(const vmenu *menu);

// ---- placement ---------------------------------------------------------------------------------------

// Alignment codes per axis (window y grows upwards): 1 just before the
// anchor, 3 start edges aligned, 6 centred, 9 just after, 11 end edges
// aligned. Other codes keep the menu's position on that axis.
void vmenuPlaceRelative(vmenu *menu, const vrect *screenRect, int horizontal, int vertical);
void vmenuPlaceAtPoint(vmenu *menu, int x, int y);
void vmenuPlaceForEvent(vmenu *menu, vevent *event);
void vmenuPlaceBelow(vmenu *menu, vwindow *window, const vrect *rect);

// ---- opening, finishing and keys ---------------------------------------------------------------------

// A menu shown by the native menus: pending refreshes and layout done, its
// items opened, the menu counted open without a window; and the undo.
void vmenuOpenNative(vmenu *menu);
void vmenuCloseNative(vmenu *menu);
// 1 while the menu's window is open or the native menus show it.
int vmenuIsOpen(const vmenu *menu);

// Opens the menu and lets it process the event that opened it; answers the
// handler's result (0 for events other than presses and keys).
int vmenuPopupWithEvent(vmenu *menu, vevent *event);
// With confirm set and an enabled menu, chooses the highlighted item when
// it is enabled; otherwise chooses nothing.
void vmenuFinish(vmenu *menu, vevent *event, int confirm);
// Finds the enabled item with the event's key (the menu and its
// sub-menus), highlights it and finishes choosing it: 1 when found.
int vmenuPerformAccelerator(vmenu *menu, vevent *event);
// The enabled item whose accelerator is the key (or the key as it was
// pressed, before the command-key rule), in the menu or its sub-menus.
vmenuItem *vmenuFindAcceleratorItem(vmenu *menu, int32_t key);
vmenuItem *vmenuFindMnemonicItem(vmenu *menu, int character);
// Enters key + 1 -> value for every item with an accelerator (sub-menus
// first, then the menu's own items).
void vmenuRegisterAccelerators(vmenu *menu, vdict *dictionary, const void *value);
