// Native menus: a menu bar shown as the window's own menu bar, its menus
// and their items mirrored into platform menus, popups and commands. The
// toolkit objects stay the masters: the platform menus are rebuilt from
// them and hold nothing of their own but the command ids.
//
// Set up the first time a menu bar class is built in a look with native
// menu bars: it then fills the menus' native hook table
// (dialog/menu/vmenunative.h), so that menus and items keep their native
// side in step with every change.
#pragma once

#include <cstdint>

#include "dialog/menu/vmenunative.h"
#include "dialog/menubar/vmenubar.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "runtime/vdict.h"

typedef struct vmenu vmenu;
typedef struct vmenuItem vmenuItem;

// One per natively shown bar.
typedef struct vmswmenuBarRecord {
  HMENU bar;
  HACCEL accelerators;
  HWND window;
  vdict *idItems;    // command id -> menu item
  vdict *menus;      // popup handle -> vmenu
  vdict *idKeys;     // command id -> accelerator key word
  uint32_t nextId;   // from 0x400
  uint32_t flags;    // vmswmenuREDRAW_PENDING
  vmenubar *owner;
  void *accelEntries;  // the entry array standing in for the table on Win32s, else none
} vmswmenuBarRecord;

enum : uint32_t { vmswmenuREDRAW_PENDING = 0x2 };
enum : uint32_t { vmswmenuCOLUMN_BREAK = 0x1 };

// One per menu shown natively (the menu's native field).
typedef struct vmswmenuRecord {
  HMENU menu;
  uint32_t flags;  // vmswmenuCOLUMN_BREAK
  vmswmenuBarRecord *bar;
} vmswmenuRecord;

inline constexpr uint32_t vmswmenuFIRST_ID = 0x400;
inline constexpr uint32_t vmswmenuLAST_ID = 0xEFFF;
inline constexpr uint32_t vmswmenuNO_ID = 0xF000;
// The posted redraw.
inline constexpr UINT vmswmenuREDRAW_MESSAGE = 0x406;  // WM_USER + 6
inline constexpr UINT vmswmenuCHECK_BAR_MESSAGE = 0x404;  // WM_USER + 4
inline constexpr int vmswmenuREDRAW_NOW = 0x4;

// Sets the module up (once): reads the drawing preferences and installs
// the menus' native hooks.
void vmswmenuStartup(void);
int vmswmenuIsStarted(void);
// Takes the hooks out and destroys the placeholder menu (the module's
// shutdown); the record pools stay for records given back later.
void vmswmenuShutdown(void);

int vmswmenuItemIsOwnerDrawn(vmenuItem *item);
int vmswmenuBarIsOwnerDrawn(vmenubar *bar);
HMENU vmswmenuCreate(vmenu *menu, vmswmenuBarRecord *bar, HMENU existing);
void vmswmenuDestroy(vmenu *menu, int flag);
void vmswmenuInsertMenuItem(vmenu *menu, vmenuItem *item, int position);
void vmswmenuSaveState(vmenu *menu, vmenuNativeState *state);
void vmswmenuRestoreState(vmenu *menu, const vmenuNativeState *state);
void vmswmenuRemoveItem(vmenu *menu, vmenuItem *item);
void vmswmenuMoveItem(vmenu *menu, int from, int to);
void vmswmenuEnableItem(vmenuItem *item, int on);
void vmswmenuCheckItem(vmenuItem *item, int on);
void vmswmenuSetDefaultItem(vmenu *menu, vmenuItem *item);
void vmswmenuItemChanged(vmenu *menu, vmenuItem *item, int attribute);
void vmswmenuMenuChanged(vmenu *menu, int attribute);

vmswmenuBarRecord *vmswmenuBarCreate(vmenubar *bar);
void vmswmenuBarDestroy(vmenubar *bar);
void vmswmenuBarInsertMenu(vmenubar *bar, vmenu *menu, int position);
void vmswmenuBarRemoveMenu(vmenubar *bar, vmenu *menu);
void vmswmenuBarMoveMenu(vmenubar *bar, vmenu *menu, int index);
// Attribute numbers of the dialog item (Font, Foreground, Background, State).
void vmswmenuBarChanged(vmenubar *bar, int attribute);
void vmswmenuBarAttach(vwindow *window, vmenubar *bar);
void vmswmenuBarDetach(vmenubar *bar, vwindow *window);
void vmswmenuBarActivate(vmenubar *bar);
void vmswmenuBarDeactivate(vmenubar *bar);
// Answers 1 when a redraw was already pending.
int vmswmenuBarRedraw(vmenubar *bar, int flags);
// None for an empty dictionary; Return/Null when the platform refuses.
HACCEL CreateMSWAccelTable(vdict *idKeys);

// The window's menu messages; 0 leaves the message to the window.
LRESULT vmswmenuHandleMessage(vwindow *window, UINT message, WPARAM wParam, LPARAM lParam);

// A command id as the key of the id dictionaries (spread past the pointer
// hash's shift, so that neighbouring ids do not collide).
inline const void *vmswmenuIdKey(uint32_t id) { return reinterpret_cast<const void *>(static_cast<uintptr_t>(id) << 4); }

// Test seam: the next id a record hands out in sequence.
void vmswmenuTestSetNextId(vmenubar *bar, uint32_t next);
// The popup the native loop currently tracks, or none.
vmenu *vmswmenuTrackedMenu(void);
