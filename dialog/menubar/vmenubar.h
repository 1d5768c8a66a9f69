// The menu bar: a dialog item showing a row of menu titles along the top
// of a dialog, each pulling its menu (dialog/menu/vmenu.h) down. It lays
// out and draws its titles per look, or hands itself to the window's native
// menu bar (dialog/menubar/vmswmenu.h) when the look has native menu bars.
// It owns the bar's keyboard: the MenuBar key that activates it, the
// titles' mnemonics, the navigation keys while it is active, and the
// accelerators of every item in its menus.
//
// Class record: the dialog item's words and slots 0-104, the bar's own
// operations in slots 105-114. Word 51 holds the look's title height (in
// both halves).
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "resource/objects/vobjectlist.h"

typedef struct vmenu vmenu;
typedef struct vmenubar vmenubar;

// ---- bar flags ---------------------------------------------------------------------------------------

enum : uint16_t {
  vmenubarRIGHT_LAST = 0x1,      // stored: Motif and CUA put the last title at the right end
  vmenubarFLAG = 0x2,            // stored: set and cleared by vmenubarSetFlag only
  vmenubarLAYOUT_PENDING = 0x4,
  vmenubarACTIVE = 0x8,          // a title is highlighted and the bar takes the navigation keys
  vmenubarMENU_OPEN = 0x10,
  vmenubarHANDING_BACK = 0x20,   // a press or drag from an open menu is handed back to the bar
  vmenubarUSE_NATIVE = 0x40,     // always set
  vmenubarKW = 0x100,            // stored under "vmenubarKWFlag"
  vmenubarKWD = 0x200,           // stored under "vmenubarKWDFlag"
  vmenubarNATIVE = 0x1000,       // shown as the window's native menu bar
  vmenubarNATIVE_TITLES = 0x2000,  // the native bar draws its titles itself
};
inline constexpr uint16_t vmenubarFLAGS_NEW = 0x44;
// The bits a copy takes from its source.
inline constexpr uint16_t vmenubarFLAGS_COPIED = 0x30F;

struct vmenubar {
  vdialogItem item;
  vobjectList menus;        // the menus in title order, owned
  int16_t *positions;       // right edge of each title (item coordinates); heap
  int16_t positionCapacity;
  int16_t positionCount;
  uint16_t barFlags;
  int16_t paddingLeft, paddingRight;
  int16_t belowBaseline, extraSpace;
  int16_t textHeight;
  int16_t highlighted;      // -1 for none in Open Look; -2..-4 MDI window boxes
  int16_t marginLeft, marginRight;
  vrect highlightRect;
  void *native;             // the native bar record, or none
  vwindow *pendingMenuBarKey;  // Windows looks: the window whose MenuBar key press waits for its release
};

// ---- the class ---------------------------------------------------------------------------------------

inline constexpr int vmenubarRECORD_SIZE = vclassRecordSizeFor(114);

typedef void (*vmenubarFunc)(vmenubar *bar);
typedef void (*vmenubarMenuFunc)(vmenubar *bar, vmenu *menu);
typedef void (*vmenubarMoveMenuFunc)(vmenubar *bar, vmenu *menu, int index);
typedef void (*vmenubarIndexFunc)(vmenubar *bar, int index);
typedef void (*vmenubarSetFlagFunc)(vmenubar *bar, int on);
typedef int (*vmenubarTestFunc)(vmenubar *bar);

inline constexpr vclassSlotId<105, vmenubarFunc> vmenubarSLOT_SET_LAYOUT_DIRTY{};
inline constexpr vclassSlotId<106, vmenubarMenuFunc> vmenubarSLOT_ADD_MENU{};
inline constexpr vclassSlotId<107, vmenubarMenuFunc> vmenubarSLOT_REMOVE_MENU{};
inline constexpr vclassSlotId<108, vmenubarMoveMenuFunc> vmenubarSLOT_MOVE_MENU{};
inline constexpr vclassSlotId<109, vmenubarFunc> vmenubarSLOT_LAYOUT{};
inline constexpr vclassSlotId<110, vmenubarIndexFunc> vmenubarSLOT_HILITE_MENU{};
inline constexpr vclassSlotId<111, vmenubarFunc> vmenubarSLOT_UNHILITE_MENU{};
inline constexpr vclassSlotId<112, vmenubarSetFlagFunc> vmenubarSLOT_SET_LAYOUT_FLAG{};
inline constexpr vclassSlotId<113, vmenubarSetFlagFunc> vmenubarSLOT_SET_FLAG{};
inline constexpr vclassSlotId<114, vmenubarTestFunc> vmenubarSLOT_IS_NATIVE{};

// Word 51: the title height of the look, in both halves.
inline constexpr vclassSlotId<51, vword> vmenubarWORD_TITLE_HEIGHT{};

// The class "vmenubar" (built on first use; in a look with native menu
// bars the first build sets up the native menus).
vclass *vmenubarGetClass(void);

inline vclass *vmenubarClassOf(const vmenubar *bar) { return bar->item.object.instance.isa; }
inline vdialogItem *vmenubarItem(vmenubar *bar) { return &bar->item; }
inline vobject *vmenubarObject(vmenubar *bar) { return &bar->item.object; }
// 1 when the object is a menu bar (of any bar class).
int vmenubarIsMenubar(const vobject *object);
// 1 when the bar, opened in the window, shows as the window's native menu
// bar (in its frame): the look has native bars, the bar takes one, the
// native menus are started and the window shows no other bar.
int vmenubarOpensNatively(vmenubar *bar, vwindow *window);

vmenubar *vmenubarCreate(void);
void vmenubarDestroy(vmenubar *bar);
// A stored bar (vobjectLoadNew) that must be a menu bar, else Arg and what
// was made is destroyed.
vmenubar *vmenubarLoad(vresource resource);

inline int vmenubarGetMenuCount(const vmenubar *bar) { return vobjectListCount(&bar->menus); }
vmenu *vmenubarGetMenuAt(const vmenubar *bar, int index);
// The index of the menu, or -1.
int vmenubarGetMenuIndex(const vmenubar *bar, vmenu *menu);
inline uint16_t vmenubarGetFlags(const vmenubar *bar) { return bar->barFlags; }
inline int vmenubarGetHighlighted(const vmenubar *bar) { return bar->highlighted; }

// ---- slot dispatchers --------------------------------------------------------------------------------

#define vmenubar_SLOT(b, slot, ...) vclassGetSlot(vmenubarClassOf(b), slot)(b, ##__VA_ARGS__)
inline void vmenubarSetLayoutDirty(vmenubar *b) { vmenubar_SLOT(b, vmenubarSLOT_SET_LAYOUT_DIRTY); }
// The bar owns the menu from then on.
inline void vmenubarAddMenu(vmenubar *b, vmenu *m) { vmenubar_SLOT(b, vmenubarSLOT_ADD_MENU, m); }
// The caller owns the menu again; a menu not in the bar changes nothing.
inline void vmenubarRemoveMenu(vmenubar *b, vmenu *m) { vmenubar_SLOT(b, vmenubarSLOT_REMOVE_MENU, m); }
inline void vmenubarMoveMenu(vmenubar *b, vmenu *m, int index) { vmenubar_SLOT(b, vmenubarSLOT_MOVE_MENU, m, index); }
inline void vmenubarLayout(vmenubar *b) { vmenubar_SLOT(b, vmenubarSLOT_LAYOUT); }
inline void vmenubarHiliteMenu(vmenubar *b, int index) { vmenubar_SLOT(b, vmenubarSLOT_HILITE_MENU, index); }
inline void vmenubarUnhiliteMenu(vmenubar *b) { vmenubar_SLOT(b, vmenubarSLOT_UNHILITE_MENU); }
inline void vmenubarSetLayoutFlag(vmenubar *b, int on) { vmenubar_SLOT(b, vmenubarSLOT_SET_LAYOUT_FLAG, on); }
inline void vmenubarSetFlag(vmenubar *b, int on) { vmenubar_SLOT(b, vmenubarSLOT_SET_FLAG, on); }
inline int vmenubarIsNative(vmenubar *b) { return vmenubar_SLOT(b, vmenubarSLOT_IS_NATIVE); }
#undef vmenubar_SLOT

// Lays the titles out when a layout is pending.
void vmenubarEnsureLayout(vmenubar *bar);
// Title i's highlight rectangle (item coordinates).
void vmenubarGetTitleRect(vmenubar *bar, int index, vrect *out);
// The title under a point of the item's coordinates, or -1.
int vmenubarFindTitle(vmenubar *bar, int x, int y);
// Pulls the highlighted title's menu down (nothing when none can open).
void vmenubarPullDown(vmenubar *bar, vevent *event);
// Closes an open menu of the bar and deactivates it.
void vmenubarClose(vmenubar *bar);
