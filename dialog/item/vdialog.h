// The dialog: a window that holds dialog items. It embeds an item list
// (dialog/item/vdialogitemlist.h) owned by the dialog through the window
// owner table, lays its items out with the list's spring solution whenever
// its size or its solution changes, and turns the window's events into item
// events: pointer events go to the frontmost enabled item under the pointer
// (the list routes them), key events to the item registered for the key (a
// mnemonic or a menu key), then to the focused item, then to the window's
// key commands. It adds the focus-moving commands, a command class that
// forwards any command to the innermost focused item, and live help.
//
// Class record: vwindow's words and slots 0-102, the dialog operations in
// slots 103-115. Word 19 is a copy of vwindow's attribute dictionary with
// the dialog's attributes, word 20 a clone of vwindow's command space with
// the dialog's commands under "Command" and the look's key bindings
// ("Keys" / "vdialog" / <look name>) under "Key", word 21 vwindow's key map
// with those bindings collected into it.
//
// The dialog's pop-up menu: the "Menu" field is stored, loaded, cloned and
// owned; a Menu press on no item pops it up (CUA on the release, near the
// press and within 3 seconds and the double-click interval), as does the
// "Menu" selector with an event, through the items' menu registration slot
// (vdialogItemSetMenuHooks).
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/app/vwindow.h"

typedef struct vdialog vdialog;

// Asked first on a close request; a non-zero answer consumes the request.
typedef int (*vdialogCloseHookFunc)(vdialog *dialog, vevent *event);

// Dialog flags: layout work waiting for the next layout event (or for the
// dialog to open).
enum : uint16_t {
  vdialogSIZE_TO_FIT_PENDING = 0x1,
  vdialogARRANGE_PENDING = 0x2,
};
inline constexpr uint16_t vdialogFLAGS_NEW = 0x3;

struct vdialog {
  vwindow window;
  vobject *menu;  // owned, or null
  vdialogCloseHookFunc closeHook;
  uint16_t flags;
  uint16_t layoutState;  // internal: a layout running, a follow-up posted
  vdialogItemList items;
  vevent *layoutEvent;  // the layout event outstanding (running or posted), or null
};

// Attribute numbers after vwindow's 0-14.
enum : int {
  vdialogATTRIBUTE_MENU = 15,
  vdialogATTRIBUTE_FOCUS = 16,
  vdialogATTRIBUTE_CONFIRM = 17,
  vdialogATTRIBUTE_ABANDON = 18,
  vdialogATTRIBUTE_DEFAULT_FOCUS = 19,
  vdialogATTRIBUTE_SOLUTION = 20,
};

// Selector numbers ("MoveFocus" and "PopFocus" share 5).
enum : int {
  vdialogSELECTOR_MOVE_FOCUS = 5,
  vdialogSELECTOR_MENU = 6,
  vdialogSELECTOR_NOTHING = 7,
  vdialogSELECTOR_LIVE_HELP = 8,
};

// The priority of the event that performs pending layout.
inline constexpr int vdialogLAYOUT_PRIORITY = 191;
// Live help polls the item under the pointer this often.
inline constexpr long vdialogLIVE_HELP_NANOSECONDS = 500000000;

inline constexpr int vdialogRECORD_SIZE = vclassRecordSizeFor(115);

typedef void (*vdialogItemOpFunc)(vdialog *dialog, vdialogItem *item);
typedef void (*vdialogMoveItemFunc)(vdialog *dialog, vdialogItem *item, int index);
typedef void (*vdialogArrangeFunc)(vdialog *dialog, const vrect *rect);
typedef void (*vdialogDetermineSizeFunc)(vdialog *dialog, int *width, int *height);
typedef void (*vdialogSetMenuFunc)(vdialog *dialog, vobject *menu);
typedef void (*vdialogSetCloseHookFunc)(vdialog *dialog, vdialogCloseHookFunc hook);
typedef void (*vdialogSetSolutionFunc)(vdialog *dialog, vspringSolution *solution);

inline constexpr vclassSlotId<103, vdialogItemOpFunc> vdialogSLOT_ADD_ITEM{};
inline constexpr vclassSlotId<104, vdialogItemOpFunc> vdialogSLOT_REMOVE_ITEM{};
inline constexpr vclassSlotId<105, vdialogMoveItemFunc> vdialogSLOT_MOVE_ITEM{};
inline constexpr vclassSlotId<106, vdialogArrangeFunc> vdialogSLOT_ARRANGE{};
inline constexpr vclassSlotId<107, vdialogDetermineSizeFunc> vdialogSLOT_DETERMINE_SIZE{};
inline constexpr vclassSlotId<108, vdialogSetMenuFunc> vdialogSLOT_SET_MENU{};
inline constexpr vclassSlotId<109, vdialogSetCloseHookFunc> vdialogSLOT_SET_CLOSE_HOOK{};
inline constexpr vclassSlotId<110, vdialogItemOpFunc> vdialogSLOT_SET_FOCUS{};
inline constexpr vclassSlotId<111, vdialogItemOpFunc> vdialogSLOT_SET_CONFIRM{};
inline constexpr vclassSlotId<112, vdialogItemOpFunc> vdialogSLOT_SET_ABANDON{};
inline constexpr vclassSlotId<113, vdialogItemOpFunc> vdialogSLOT_SET_DEFAULT_FOCUS{};
inline constexpr vclassSlotId<114, vdialogItemOpFunc> vdialogSLOT_SET_GRAB{};
inline constexpr vclassSlotId<115, vdialogSetSolutionFunc> vdialogSLOT_SET_SOLUTION{};

// The class "vdialog" (built on first use with the module).
vclass *vdialogGetClass(void);
// "vdialogFocusCommandClass": issuing or querying a command of it forwards
// the command named by "Tag" to the innermost focused item of the dialog
// given as "Dialog" (as "Operator"); without either nothing happens.
vclass *vdialogGetFocusCommandClass(void);

inline vclass *vdialogClassOf(const vdialog *d) { return d->window.object.instance.isa; }
inline vwindow *vdialogWindow(vdialog *d) { return &d->window; }
inline vobject *vdialogObject(vdialog *d) { return &d->window.object; }
inline vdialogItemList *vdialogGetItemList(vdialog *d) { return &d->items; }
// 1 when the window is a dialog (of any dialog class).
int vdialogIsDialog(const vwindow *window);

vdialog *vdialogCreate(void);
vdialog *vdialogCreateOfClass(vclass *cls);
void vdialogDestroy(vdialog *dialog);
// A stored dialog that must be of the dialog class or below it, else Arg
// and what was made is destroyed.
vdialog *vdialogLoad(vresource resource);

#define vdialog_SLOT(d, slot, ...) vclassGetSlot(vdialogClassOf(d), slot)(d, ##__VA_ARGS__)
inline void vdialogAddItem(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_ADD_ITEM, i); }
inline void vdialogRemoveItem(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_REMOVE_ITEM, i); }
inline void vdialogMoveItem(vdialog *d, vdialogItem *i, int index) { vdialog_SLOT(d, vdialogSLOT_MOVE_ITEM, i, index); }
inline void vdialogArrange(vdialog *d, const vrect *r) { vdialog_SLOT(d, vdialogSLOT_ARRANGE, r); }
inline void vdialogDetermineSize(vdialog *d, int *w, int *h) { vdialog_SLOT(d, vdialogSLOT_DETERMINE_SIZE, w, h); }
// The dialog owns the menu from then on; the old one is destroyed.
inline void vdialogSetMenu(vdialog *d, vobject *m) { vdialog_SLOT(d, vdialogSLOT_SET_MENU, m); }
inline void vdialogSetCloseHook(vdialog *d, vdialogCloseHookFunc f) { vdialog_SLOT(d, vdialogSLOT_SET_CLOSE_HOOK, f); }
inline void vdialogSetFocus(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_SET_FOCUS, i); }
inline void vdialogSetConfirm(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_SET_CONFIRM, i); }
inline void vdialogSetAbandon(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_SET_ABANDON, i); }
inline void vdialogSetDefaultFocus(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_SET_DEFAULT_FOCUS, i); }
inline void vdialogSetGrab(vdialog *d, vdialogItem *i) { vdialog_SLOT(d, vdialogSLOT_SET_GRAB, i); }
// The dialog's list owns the solution from then on.
inline void vdialogSetSolution(vdialog *d, vspringSolution *s) { vdialog_SLOT(d, vdialogSLOT_SET_SOLUTION, s); }
#undef vdialog_SLOT

inline vdialogItem *vdialogGetFocus(vdialog *d) { return vdialogItemListGetFocusItem(&d->items); }
inline vobject *vdialogGetMenu(const vdialog *d) { return d->menu; }
inline vdialogCloseHookFunc vdialogGetCloseHook(const vdialog *d) { return d->closeHook; }

// Layout requests: an arrange (a new width or height), or a size to fit
// and an arrange (a new solution). Performed at once through a layout
// event when the dialog is open, else when it opens; a request made while
// the layout runs posts one more layout event.
void vdialogRequestArrange(vdialog *dialog);
void vdialogRequestSizeToFit(vdialog *dialog);

// Live help, one switch for the process: while on, the item (or window)
// under the pointer shows its help every half second.
int vdialogIsLiveHelpOn(void);
