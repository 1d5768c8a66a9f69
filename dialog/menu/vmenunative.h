// The native-menu hooks: what menus, menu items and item lists ask of the
// layer that mirrors them into the window system's own menus. That layer
// sits above this folder, so it installs its functions here when it is set
// up (the first menu bar class built in a look with native menu bars);
// until then every hook does nothing and answers "not native".
#pragma once

#include "runtime/vport.h"

typedef struct vmenu vmenu;
typedef struct vmenuItem vmenuItem;

// What the save hook records of a menu shown natively, for the restore.
typedef struct vmenuNativeState {
  vword words[3];
} vmenuNativeState;

typedef struct vmenuNativeHooks {
  // 1 when the toolkit must draw the item (owner-drawn), 0 when the native
  // menu can. The default answers 1.
  int (*itemIsOwnerDrawn)(vmenuItem *item);
  // Releases the menu's native side; with the flag also its entries and ids.
  void (*destroy)(vmenu *menu, int flag);
  // Inserts (position -1 appends, -2 rewrites in place, else the index).
  void (*insertMenuItem)(vmenu *menu, vmenuItem *item, int position);
  void (*saveState)(vmenu *menu, vmenuNativeState *state);
  void (*restoreState)(vmenu *menu, const vmenuNativeState *state);
  void (*removeItem)(vmenu *menu, vmenuItem *item);
  void (*moveItem)(vmenu *menu, int from, int to);
  void (*enableItem)(vmenuItem *item, int on);
  void (*checkItem)(vmenuItem *item, int on);
  // None marks no default item.
  void (*setDefaultItem)(vmenu *menu, vmenuItem *item);
  void (*itemChanged)(vmenu *menu, vmenuItem *item, int attribute);
  void (*menuChanged)(vmenu *menu, int attribute);
} vmenuNativeHooks;

// Copies the table in; null puts the defaults back.
void vmenuNativeSetHooks(const vmenuNativeHooks *hooks);
const vmenuNativeHooks *vmenuNativeGetHooks(void);
// 1 once a native layer installed its hooks.
int vmenuNativeIsInstalled(void);

// The calls, through the table.
inline int vmenuNativeItemIsOwnerDrawn(vmenuItem *item) { return vmenuNativeGetHooks()->itemIsOwnerDrawn(item); }
inline void vmenuNativeDestroy(vmenu *menu, int flag) { vmenuNativeGetHooks()->destroy(menu, flag); }
inline void vmenuNativeInsertMenuItem(vmenu *menu, vmenuItem *item, int position) {
  vmenuNativeGetHooks()->insertMenuItem(menu, item, position);
}
inline void vmenuNativeSaveState(vmenu *menu, vmenuNativeState *state) { vmenuNativeGetHooks()->saveState(menu, state); }
inline void vmenuNativeRestoreState(vmenu *menu, const vmenuNativeState *state) {
  vmenuNativeGetHooks()->restoreState(menu, state);
}
inline void vmenuNativeRemoveItem(vmenu *menu, vmenuItem *item) { vmenuNativeGetHooks()->removeItem(menu, item); }
inline void vmenuNativeMoveItem(vmenu *menu, int from, int to) { vmenuNativeGetHooks()->moveItem(menu, from, to); }
inline void vmenuNativeEnableItem(vmenuItem *item, int on) { vmenuNativeGetHooks()->enableItem(item, on); }
inline void vmenuNativeCheckItem(vmenuItem *item, int on) { vmenuNativeGetHooks()->checkItem(item, on); }
inline void vmenuNativeSetDefaultItem(vmenu *menu, vmenuItem *item) { vmenuNativeGetHooks()->setDefaultItem(menu, item); }
inline void vmenuNativeItemChanged(vmenu *menu, vmenuItem *item, int attribute) {
  vmenuNativeGetHooks()->itemChanged(menu, item, attribute);
}
inline void vmenuNativeMenuChanged(vmenu *menu, int attribute) { vmenuNativeGetHooks()->menuChanged(menu, attribute); }
