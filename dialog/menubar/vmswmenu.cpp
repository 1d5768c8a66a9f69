// Native menus: bar and menu records, entries kept in step with the
// toolkit's menus and items, command ids, the accelerator table, and the
// window's menu messages turned back into toolkit choices.
#include "dialog/menubar/vmswmenu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"
#include "window/app/vkeycode.h"
#include "window/app/vwindow.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/driver/vdrawmsw.h"
#include "window/gdi/vfontmsw.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/look/vlafkey.h"
#include "window/native/vwindowmsw.h"

namespace {

// State shared by all native bars. The two draw flags are fixed at startup and are not both set,
// because the Windows one wins. tracked names the single menu whose native popup is open. It is
// set on WM_INITMENUPOPUP and cleared through forgetTracked, so vmenuOpenNative is paired with
// vmenuCloseNative.
struct Module {
  bool started;
  vpool *barPool, *menuPool;
  int columnHeight;
  bool windowsDrawsAll, toolkitDrawsAll;
  HMENU placeholder;
  vmenu *tracked;
} state;

void forgetTracked();

// A null result means the menu has no native side. Most entry points below test for it first and
// then do nothing, which lets the toolkit report changes for menus that were never shown natively.
vmswmenuRecord *recordOf(vmenu *menu) { return menu ? static_cast<vmswmenuRecord *>(vmenuGetNative(menu)) : nullptr; }
vmswmenuBarRecord *barRecordOf(vmenubar *bar) { return static_cast<vmswmenuBarRecord *>(bar->native); }

const void *idKey(uint32_t id) { return vmswmenuIdKey(id); }

// Takes the key out of the dictionary when it is there.
void dropKey(vdict *dict, const void *key) {
  if (vdictContains(dict, key)) vdictRemove(dict, key);
}

int lookKind() { return vlafGetCurrent()->kind; }

// Only the low byte counts: a value of 0x0A03 reads as 3 and fails, while 0x0004 passes.
bool windowsFour() { return (vsysWindowsVersion & 0xFF) >= 4; }
bool isNT() { return vsysIsWindowsNT != 0; }
// True only when the system is neither NT nor version 4 or later. On it the accelerator table is a
// plain entry array, and command() does the checks and menu setup for an accelerator itself.
bool win32s() { return !isNT() && !windowsFour(); }

// ---- who draws ------------------------------------------------------------------------------------

bool systemColours(vcolorShared *const entries[24]) {
  static const struct {
    int entry, index;
  } kRoles[] = {{vcolorSchemeFOREGROUND, 15},
                {vcolorSchemeBACKGROUND, 14},
                {vcolorSchemeFOREGROUND_HILITE, 18},
                {vcolorSchemeBACKGROUND_HILITE, 17}};
  // One missing or differing colour is enough to fail. The caller then has the toolkit draw the
  // entry, since the platform could not show that colour.
  for (const auto &role : kRoles) {
    vcolorShared *c = entries[role.entry];
    if (!c || !vlafColorIsSystemColor(&c->color, role.index)) return false;
  }
  return true;
}

bool isSeparator(vmenuItem *item) { return vmenuItemClassOf(item) == vmenuSeparatorItemGetClass(); }

// ---- entry text -----------------------------------------------------------------------------------

std::string markedTitle(const char *title, int mnemonic) {
  // The mark goes before the first exact match, and case matters: "Save As" with 'A' becomes "Save
  // &As", but with 'a' it becomes "S&ave As". A mnemonic that is not in the title leaves the text
  // unmarked.
  std::string text = title ? title : "";
  if (mnemonic) {
    size_t at = text.find(static_cast<char>(mnemonic));
    if (at != std::string::npos) text.insert(at, "&");
  }
  return text;
}

std::string entryText(vmenuItem *item) {
  // Windows sets whatever follows the tab in a column of its own, so the key name goes after it.
  // The name string belongs to this function and is destroyed once copied. An item without an
  // accelerator, or whose key has no name, gets the title alone.
  std::string text = markedTitle(vmenuItemGetTitle(item), vmenuItemGetMnemonic(item));
  if (int32_t key = vmenuItemGetAccelerator(item)) {
    if (vstr *name = vlafKeyBindingString(static_cast<uint32_t>(key))) {
      text += '\t';
      text.append(reinterpret_cast<const char *>(name), vstrLength(name));
      vstrDestroy(name);
    }
  }
  return text;
}

// ---- ids --------------------------------------------------------------------------------------------

uint32_t takeId(vmswmenuBarRecord *bar) {
  // Fresh ids are handed out first. Once nextId has passed the last id it stays there, and each
  // further call searches from the first id for one with no item, so ids released by forgetItemId
  // come back into use. vmswmenuNO_ID means that every id is taken.
  if (bar->nextId <= vmswmenuLAST_ID) return bar->nextId++;
  for (uint32_t id = vmswmenuFIRST_ID; id <= vmswmenuLAST_ID; ++id)
    if (!vdictGet(bar->idItems, idKey(id))) return id;
  return vmswmenuNO_ID;
}

int positionOf(vmenuItem *item) {
  vmenu *menu = vmenuItemGetMenu(item);
  return menu ? vmenuGetItemIndex(menu, item) : -1;
}

void requestBarRedraw(vmswmenuBarRecord *bar) {
  if (bar && bar->owner) vmswmenuBarRedraw(bar->owner, 0);
}

void markDefault(vmenu *menu) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  vmenuItem *item = vmenuGetDefault(menu);
  // The default entry is named by position (the TRUE argument), and -1 clears it. Because it is a
  // position, it has to be set again after entries are filled in or moved.
  SetMenuDefaultItem(r->menu, item ? static_cast<UINT>(vmenuGetItemIndex(menu, item)) : static_cast<UINT>(-1), TRUE);
}

}  // namespace

// ---- who draws ------------------------------------------------------------------------------------

int vmswmenuItemIsOwnerDrawn(vmenuItem *item) {
  // The tests run from the widest to the narrowest: the two startup preferences, then the item's
  // class, colours and font. Whichever test decides, a separator is never owner-drawn.
  if (state.windowsDrawsAll) return 0;
  if (state.toolkitDrawsAll) return isSeparator(item) ? 0 : 1;
  if (isSeparator(item)) return 0;
  vclass *cls = vmenuItemClassOf(item);
  // The class is compared exactly, so an item of a class derived from one of these three counts as
  // foreign and is drawn by the toolkit, which knows how that class draws itself.
  if (cls != vmenuItemGetClass() && cls != vmenuToggleItemGetClass() && cls != vmenuSubMenuItemGetClass()) return 1;
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x505, &scheme);
  if (!systemColours(scheme.entries)) return 1;
  return vwindowMatchesMSWSystemFont(vmenuItemDetermineFont(item), 1) ? 0 : 1;
}

// The answer holds for the whole title row, not for single menus. Callers keep it in
// vmenubarNATIVE_TITLES, which decides whether a title is handed over as text or as a menu
// pointer.
int vmswmenuBarIsOwnerDrawn(vmenubar *bar) {
  if (state.windowsDrawsAll) return 0;
  if (state.toolkitDrawsAll) return 1;
  vcolorScheme scheme{};
  vdialogItemDetermineColors(&bar->item, 0x505, &scheme);
  if (!systemColours(scheme.entries)) return 1;
  return vwindowMatchesMSWSystemFont(vdialogItemDetermineFont(&bar->item), 1) ? 0 : 1;
}

// ---- accelerator tables ------------------------------------------------------------------------------

namespace {

void dropAccelerators(vmswmenuBarRecord *r) {
  if (!r->accelerators) return;
  // The event loop may still be using this table, so its two globals are cleared before the table
  // is released. Otherwise they would refer to freed memory.
  if (veventAccelTable == r->accelerators) {
    veventAccelTable = nullptr;
    veventAccelWindow = nullptr;
  }
  // accelEntries, not the Windows version, tells how the table was made: an array from vmemAlloc
  // goes back to vmemFree, a real handle to DestroyAcceleratorTable.
  if (r->accelEntries) {
    vmemFree(r->accelEntries);
    r->accelEntries = nullptr;
  } else {
    DestroyAcceleratorTable(r->accelerators);
  }
  r->accelerators = nullptr;
}

// The bar's table made again from its keys, the one it had destroyed first:
// a bar holds at most one table, which its destruction destroys. On Win32s
// the table is an entry array of our own, noted so that it is freed as
// such however the version reads later.
void rebuildAccelerators(vmswmenuBarRecord *r) {
  // This has to be read before dropAccelerators, which clears veventAccelTable when it is this
  // bar's table. Read afterwards, the answer would always be false and the new table might not be
  // put into use.
  bool current = r->accelerators && veventAccelTable == r->accelerators;
  dropAccelerators(r);
  r->accelerators = CreateMSWAccelTable(r->idKeys);
  r->accelEntries = r->accelerators && win32s() ? r->accelerators : nullptr;
  // A bar that its window is showing also takes over the event loop's table, which covers a bar
  // that had no keys until now. If no key is left, the globals get a null table.
  if (current || (r->window && GetMenu(r->window) == r->bar)) {
    veventAccelTable = r->accelerators;
    veventAccelWindow = r->window;
  }
}

}  // namespace

// ---- menus ------------------------------------------------------------------------------------------

HMENU vmswmenuCreate(vmenu *menu, vmswmenuBarRecord *bar, HMENU existing) {
  // A menu that already has a record keeps its popup, so calling this twice is harmless. For the
  // same reason, refilling an existing popup works only after vmswmenuDestroy has dropped the old
  // record.
  if (vmswmenuRecord *r = recordOf(menu)) return r->menu;
  HMENU handle = existing;
  // A popup handed in is emptied and filled again, so its handle stays valid for whoever holds it.
  // DeleteMenu also destroys popups hanging under the entries; submenus without a record get new
  // ones during the refill.
  if (handle) {
    while (GetMenuItemCount(handle) > 0) DeleteMenu(handle, 0, MF_BYPOSITION);
  } else {
    handle = CreateMenu();
    if (!handle) return nullptr;
  }
  auto *r = static_cast<vmswmenuRecord *>(vpoolAlloc(state.menuPool));
  *r = vmswmenuRecord{handle, 0, bar};
  // The record must be in place before the loop, since vmswmenuInsertMenuItem looks it up and
  // returns without it. Submenus are created from there, so one call builds the whole tree. With a
  // null bar the popup stays empty, because inserting needs the bar's dictionaries.
  vmenuSetNative(menu, r);
  for (int i = 0; i < vmenuGetItemCount(menu); ++i) vmswmenuInsertMenuItem(menu, vmenuGetItemAt(menu, i), -1);
  markDefault(menu);
  return handle;
}

namespace {

void forgetItemId(vmswmenuBarRecord *bar, vmenuItem *item) {
  // An item does not know its command id, so the ids handed out so far are searched for the entry
  // that carries it. The id leaves both dictionaries together; a key left in idKeys would put an
  // accelerator without an item into the next table.
  if (!bar) return;
  // The id whose entry carries the item.
  for (uint32_t id = vmswmenuFIRST_ID; id < std::min<uint32_t>(bar->nextId, vmswmenuLAST_ID + 1); ++id)
    if (vdictGet(bar->idItems, idKey(id)) == item) {
      dropKey(bar->idItems, idKey(id));
      dropKey(bar->idKeys, idKey(id));
      return;
    }
}

}  // namespace

// Drops the toolkit's side of a menu and of its submenus, but not the menu's own popup handle,
// which the caller destroys or reuses. With flag set, command ids are released and the popup is
// emptied. With 0 both stay, as when the popup is to be filled again later.
void vmswmenuDestroy(vmenu *menu, int flag) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  for (int i = 0; i < vmenuGetItemCount(menu); ++i) {
    vmenuItem *item = vmenuGetItemAt(menu, i);
    vmenuItemSetNativeDrawn(item, 0);
    vmenuItemSetColumnBreak(item, 0);
    if (vmenu *sub = vmenuItemGetSubMenu(item)) {
      if (vmswmenuRecord *subRecord = recordOf(sub)) {
        // The submenu's handle is read from its record, so the map entry has to go before the
        // recursive call frees that record.
        if (r->bar) dropKey(r->bar->menus, subRecord->menu);
        vmswmenuDestroy(sub, flag);
      }
    } else if (flag) {
      forgetItemId(r->bar, item);
    }
  }
  if (flag)
    while (GetMenuItemCount(r->menu) > 0) RemoveMenu(r->menu, 0, MF_BYPOSITION);
  vmenuSetPopupAnchor(menu, nullptr);
  vmenuSetNative(menu, nullptr);
  vpoolFree(state.menuPool, r);
}

// position is an index, -1 to append, or -2 to rewrite the entry that the item already has. For -2
// the index comes from the toolkit's list, so list and popup must be in the same order when this
// is called.
void vmswmenuInsertMenuItem(vmenu *menu, vmenuItem *item, int position) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r || !r->bar) return;
  vmswmenuBarRecord *bar = r->bar;
  bool inPlace = position == -2;
  UINT at = static_cast<UINT>(inPlace ? vmenuGetItemIndex(menu, item) : position);
  UINT flags = MF_BYPOSITION;
  UINT_PTR id = 0;
  HMENU oldPopup = nullptr;
  if (inPlace) {
    // A rewritten submenu entry keeps its popup handle. The submenu's record and the bar's map
    // both refer to that handle, and messages are matched to menus through it.
    UINT st = GetMenuState(r->menu, at, MF_BYPOSITION);
    if (st != static_cast<UINT>(-1) && (st & MF_POPUP)) {
      oldPopup = nullptr;
      // The popup handle hangs under the entry; find it through the bar's map.
      vmenu *sub = vmenuItemGetSubMenu(item);
      vmswmenuRecord *subRecord = recordOf(sub);
      if (!subRecord) {
        // Its old popup goes with the rewrite (ModifyMenuA destroys it).
      } else {
        oldPopup = subRecord->menu;
      }
    }
  }
  vmenu *sub = vmenuItemGetSubMenu(item);
  if (sub) {
    flags |= MF_POPUP;
    HMENU popup = oldPopup;
    if (!popup) {
      // A new popup is entered in the bar's map at once. menuOfHandle finds menus only there, so
      // messages for a popup missing from the map would be ignored.
      popup = vmswmenuCreate(sub, bar, nullptr);
      if (!popup) return;
      vmenuSetPopupAnchor(sub, &item->object);
      vdictSet(bar->menus, popup, sub);
    }
    id = reinterpret_cast<UINT_PTR>(popup);
  }
  bool ownerDrawn = vmswmenuItemIsOwnerDrawn(item) != 0;
  // The flag is set for entries the platform draws and taken back for owner-drawn ones.
  // WM_MENUSELECT reads it to tell an item about its highlight when no draw message will do so.
  vmenuItemSetNativeDrawn(item, 1);
  if (ownerDrawn && !isSeparator(item)) {
    flags |= MF_OWNERDRAW;
    vmenuItemSetNativeDrawn(item, 0);
  } else if (isSeparator(item)) {
    flags |= MF_SEPARATOR;
  }
  if (vmenuItemIsToggleOn(item)) flags |= MF_CHECKED;
  // The break is also noted on the menu's record, so that vmswmenuMoveItem knows that a change of
  // order calls for a new layout.
  if (vmenuItemGetFlags(item) & vmenuItemCOLUMN_BREAK) {
    flags |= MF_MENUBARBREAK;
    r->flags |= vmswmenuCOLUMN_BREAK;
  }
  // An entry is usable only when both it and its menu are enabled, so an enabled item in a
  // disabled menu is still grayed.
  if (!vmenuItemIsEnabled(item) || !vmenuIsEnabled(menu)) flags |= MF_GRAYED;
  if (!sub && !isSeparator(item)) {
    uint32_t commandId = 0;
    if (inPlace) {
      // A rewrite keeps the entry's command id, read back from the platform. An id of 0, which the
      // entry put in by vmswmenuMoveItem has, or -1 for an entry without one, leads to a new id
      // below.
      commandId = GetMenuItemID(r->menu, static_cast<int>(at));
      if (!vmenuItemGetAccelerator(item)) dropKey(bar->idKeys, idKey(commandId));
    }
    if (!inPlace || commandId == 0 || commandId == static_cast<UINT>(-1)) {
      commandId = takeId(bar);
      if (commandId == vmswmenuNO_ID)
        _vexGenerate(&vexModuleStateClass, vexSetMessage, "Too many menu items, no more IDs", vexSetProcedureName,
                     "vmswmenuInsertMenuItem", vexEND);
      vdictSet(bar->idItems, idKey(commandId), item);
    }
    // The key is stored under the same id as the item. This only records it: the platform sees it
    // once rebuildAccelerators makes a table from idKeys.
    if (int32_t key = vmenuItemGetAccelerator(item))
      vdictSet(bar->idKeys, idKey(commandId), reinterpret_cast<const void *>(static_cast<intptr_t>(key)));
    id = commandId;
  }
  std::string text;
  const char *data;
  // An owner-drawn entry carries the item's address, which Windows hands back as itemData in the
  // measure and draw messages. The item must therefore outlive its entry. Text, by contrast, is
  // copied by the call, so a local string will do.
  if ((flags & MF_OWNERDRAW) || (flags & MF_SEPARATOR)) {
    data = reinterpret_cast<const char *>(item);
  } else {
    text = entryText(item);
    data = text.c_str();
  }
  if (inPlace)
    ModifyMenuA(r->menu, at, flags, id, data);
  else
    InsertMenuA(r->menu, at, flags, id, data);
  // The radio mark needs an entry that already exists, so it is set after the insert. The range
  // covers just this one position, which leaves the marks of the neighbouring entries as they are.
  if (lookKind() == vlafWIN95 && vmenuItemIsToggleOn(item) && vmenuItemIsExclusive(item)) {
    UINT p = static_cast<UINT>(vmenuGetItemIndex(menu, item));
    CheckMenuRadioItem(r->menu, p, p, p, MF_BYPOSITION);
  }
  requestBarRedraw(bar);
}

void vmswmenuSaveState(vmenu *menu, vmenuNativeState *saved) {
  // A menu without a record is saved as all zeros, and vmswmenuRestoreState takes a zero first
  // word as nothing to restore.
  vmswmenuRecord *r = recordOf(menu);
  *saved = vmenuNativeState{};
  if (!r) return;
  saved->words[0] = reinterpret_cast<vword>(r->menu);
  saved->words[1] = reinterpret_cast<vword>(r->bar);
  saved->words[2] = reinterpret_cast<vword>(vmenuGetPopupAnchor(menu));
}

void vmswmenuRestoreState(vmenu *menu, const vmenuNativeState *saved) {
  if (!saved->words[0]) return;
  auto *bar = reinterpret_cast<vmswmenuBarRecord *>(saved->words[1]);
  // The saved popup is filled again under a new record, so the old record must have been dropped
  // in between. Refilling hands out command ids, and the accelerator table is made from those, so
  // it is rebuilt afterwards.
  vmswmenuCreate(menu, bar, reinterpret_cast<HMENU>(saved->words[0]));
  vmenuSetPopupAnchor(menu, reinterpret_cast<vobject *>(saved->words[2]));
  if (bar && bar->owner) rebuildAccelerators(bar);
}

void vmswmenuRemoveItem(vmenu *menu, vmenuItem *item) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  // The position is looked up in the toolkit's list, so the item must still be in its menu when
  // this is called. For an item that is no longer there, no entry is deleted.
  int at = vmenuGetItemIndex(menu, item);
  if (vmenu *sub = vmenuItemGetSubMenu(item)) {
    if (vmswmenuRecord *subRecord = recordOf(sub)) {
      if (r->bar) dropKey(r->bar->menus, subRecord->menu);
      vmswmenuDestroy(sub, 1);
    }
  } else {
    forgetItemId(r->bar, item);
  }
  vmenuItemSetNativeDrawn(item, 0);
  if (at >= 0) DeleteMenu(r->menu, static_cast<UINT>(at), MF_BYPOSITION);
  requestBarRedraw(r->bar);
}

void vmswmenuMoveItem(vmenu *menu, int from, int to) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  // The list has already moved the item, and only the popup is brought into line here. RemoveMenu
  // detaches a submenu's popup without destroying it, so the rewrite below can hang the same popup
  // in the new place.
  RemoveMenu(r->menu, static_cast<UINT>(from), MF_BYPOSITION);
  int last = vmenuGetItemCount(menu) - 1;
  InsertMenuA(r->menu, to >= last ? static_cast<UINT>(-1) : static_cast<UINT>(to), MF_BYPOSITION | MF_STRING, 0,
              "modify me");
  vmswmenuInsertMenuItem(menu, vmenuGetItemAt(menu, to), -2);
  markDefault(menu);
  if (r->flags & vmswmenuCOLUMN_BREAK) vmenuRequestLayout(menu);
}

void vmswmenuEnableItem(vmenuItem *item, int on) {
  vmenu *menu = vmenuItemGetMenu(item);
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  bool enabled = on && vmenuIsEnabled(menu);
  EnableMenuItem(r->menu, static_cast<UINT>(positionOf(item)), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  requestBarRedraw(r->bar);
}

void vmswmenuCheckItem(vmenuItem *item, int on) {
  vmenu *menu = vmenuItemGetMenu(item);
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  UINT p = static_cast<UINT>(positionOf(item));
  // When the radio mark cannot be set, control falls through to the plain check mark. Turning an
  // item off takes the plain path too, whatever the look.
  if (lookKind() == vlafWIN95 && on && vmenuItemIsExclusive(item) && CheckMenuRadioItem(r->menu, p, p, p, MF_BYPOSITION))
    return;
  CheckMenuItem(r->menu, p, MF_BYPOSITION | (on ? MF_CHECKED : MF_UNCHECKED));
}

void vmswmenuSetDefaultItem(vmenu *menu, vmenuItem *item) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  SetMenuDefaultItem(r->menu, item ? static_cast<UINT>(vmenuGetItemIndex(menu, item)) : static_cast<UINT>(-1), TRUE);
}

void vmswmenuItemChanged(vmenu *menu, vmenuItem *item, int attribute) {
  if (!recordOf(menu)) return;
  // These attributes go into the entry's text or into the choice of who draws it, so the entry is
  // written again and that choice made anew. The other attributes change nothing here.
  switch (attribute) {
    case vmenuItemATTRIBUTE_TITLE:
    case vmenuItemATTRIBUTE_FONT:
    case vmenuItemATTRIBUTE_FOREGROUND:
    case vmenuItemATTRIBUTE_FOREGROUND_HILITE:
    case vmenuItemATTRIBUTE_COLOR:
    case vmenuItemATTRIBUTE_LINE_WIDTH:
    case vmenuItemATTRIBUTE_ACCELERATOR:
      vmswmenuInsertMenuItem(menu, item, -2);
      break;
    case vmenuItemATTRIBUTE_MNEMONIC:
      // The mnemonic is part of the entry only as the & in platform-drawn text. For an owner-drawn
      // entry it is read from the item when a key arrives or the label is drawn.
      if (vmenuItemGetFlags(item) & vmenuItemNATIVE_DRAWN) vmswmenuInsertMenuItem(menu, item, -2);
      break;
    default:
      break;
  }
}

namespace {

void grayEvery(vmenu *menu) {
  // The menu must have a record, which the callers have checked. Entries are addressed by list
  // index, so popup and list must agree in order.
  vmswmenuRecord *r = recordOf(menu);
  for (int i = 0; i < vmenuGetItemCount(menu); ++i) {
    vmenuItem *item = vmenuGetItemAt(menu, i);
    bool on = vmenuIsEnabled(menu) && vmenuItemIsEnabled(item);
    EnableMenuItem(r->menu, static_cast<UINT>(i), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  }
}

}  // namespace

void vmswmenuMenuChanged(vmenu *menu, int attribute) {
  vmswmenuRecord *r = recordOf(menu);
  if (!r) return;
  vmenubar *owner = r->bar ? r->bar->owner : nullptr;
  // A menu found in the bar is one of its titles and has an entry in the title row. A submenu
  // gives -1, and only its state matters here, since that state grays its entries.
  int index = owner ? vmenubarGetMenuIndex(owner, menu) : -1;
  if (index >= 0) {
    bool titles = (owner->barFlags & vmenubarNATIVE_TITLES) != 0;
    if (attribute == vwindowATTRIBUTE_TITLE || (attribute == vmenuATTRIBUTE_MNEMONIC && titles)) {
      vmswmenuBarInsertMenu(owner, menu, -2);
      return;
    }
    if (attribute == vmenuATTRIBUTE_STATE) {
      bool on = vmenuIsEnabled(menu) && vdialogItemIsEnabled(&owner->item);
      EnableMenuItem(r->bar->bar, static_cast<UINT>(index), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
      grayEvery(menu);
      requestBarRedraw(r->bar);
    }
    return;
  }
  if (attribute == vmenuATTRIBUTE_STATE) grayEvery(menu);
}

// ---- bars -------------------------------------------------------------------------------------------

vmswmenuBarRecord *vmswmenuBarCreate(vmenubar *bar) {
  // A second call returns the existing record, so callers need not check whether the bar is native
  // already.
  if (bar->native) return barRecordOf(bar);
  HMENU handle = CreateMenu();
  if (!handle) return nullptr;
  auto *r = static_cast<vmswmenuBarRecord *>(vpoolAlloc(state.barPool));
  *r = vmswmenuBarRecord{};
  r->bar = handle;
  r->nextId = vmswmenuFIRST_ID;
  r->idItems = vdictCreate(vdictHashPointer);
  r->menus = vdictCreate(vdictHashPointer);
  r->idKeys = vdictCreate(vdictHashPointer);
  r->owner = bar;
  // The record must hang on the bar, and the title flag below must be settled, before the menus go
  // in: vmswmenuBarInsertMenu finds the record through the bar and reads the flag to choose
  // between text and owner drawing.
  bar->native = r;
  if (vmswmenuBarIsOwnerDrawn(bar)) bar->barFlags &= ~vmenubarNATIVE_TITLES;
  else bar->barFlags |= vmenubarNATIVE_TITLES;
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) vmswmenuBarInsertMenu(bar, vmenubarGetMenuAt(bar, i), -1);
  rebuildAccelerators(r);
  return r;
}

void vmswmenuBarDestroy(vmenubar *bar) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return;
  // The menus go first because releasing their ids needs the dictionaries, which are destroyed
  // further down. The accelerator table goes before the window's menu too, so the event loop stops
  // using it.
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) vmswmenuDestroy(vmenubarGetMenuAt(bar, i), 1);
  bar->barFlags &= ~vmenubarNATIVE_TITLES;
  dropAccelerators(r);
  vdictDestroy(r->idItems);
  vdictDestroy(r->menus);
  vdictDestroy(r->idKeys);
  DestroyMenu(r->bar);
  // By now this bar's menus have lost their records. A tracked menu without one therefore belonged
  // here and is closed, while one that still has a record belongs to another bar and stays open.
  if (state.tracked && !recordOf(state.tracked)) forgetTracked();
  bar->native = nullptr;
  vpoolFree(state.barPool, r);
}

void vmswmenuBarInsertMenu(vmenubar *bar, vmenu *menu, int position) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return;
  bool inPlace = position == -2;
  int index = vmenubarGetMenuIndex(bar, menu);
  UINT flags = MF_BYPOSITION | MF_POPUP;
  if (!vmenuIsEnabled(menu) || !vdialogItemIsEnabled(&bar->item)) flags |= MF_GRAYED;
  HMENU popup = nullptr;
  // A menu that has a popup already keeps it. vmswmenuBarMoveMenu relies on this when it empties
  // the title row and puts every title back.
  if (vmswmenuRecord *existing = recordOf(menu)) popup = existing->menu;
  if (!popup) {
    popup = vmswmenuCreate(menu, r, nullptr);
    if (!popup) return;
    vdictSet(r->menus, popup, menu);
    vmenuSetPopupAnchor(menu, &bar->item.object);
  }
  std::string text;
  const char *data;
  if (bar->barFlags & vmenubarNATIVE_TITLES) {
    text = markedTitle(vwindowGetTitle(vmenuWindow(menu)), vmenuGetMnemonic(menu));
    data = text.c_str();
  } else {
    flags |= MF_OWNERDRAW;
    data = reinterpret_cast<const char *>(menu);
  }
  // For -2 the position comes from the bar's list. An index of -1 passed in becomes the largest
  // UINT, which InsertMenuA takes as the end of the row.
  UINT at = inPlace ? static_cast<UINT>(index) : static_cast<UINT>(position);
  if (inPlace)
    ModifyMenuA(r->bar, at, flags, reinterpret_cast<UINT_PTR>(popup), data);
  else
    InsertMenuA(r->bar, at, flags, reinterpret_cast<UINT_PTR>(popup), data);
  // The menu's items may have added keys to idKeys, so the table is made again. With neither a
  // table nor a key there is nothing to make, and the step is skipped.
  if (r->accelerators || vdictCount(r->idKeys)) rebuildAccelerators(r);
  vmswmenuBarRedraw(bar, 0);
}

void vmswmenuBarRemoveMenu(vmenubar *bar, vmenu *menu) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  vmswmenuRecord *m = recordOf(menu);
  if (!r || !m) return;
  int index = vmenubarGetMenuIndex(bar, menu);
  // The handle is copied out because vmswmenuDestroy frees the record it is read from. RemoveMenu
  // only detaches the popup, so DestroyMenu has to release it afterwards.
  HMENU popup = m->menu;
  dropKey(r->menus, popup);
  vmswmenuDestroy(menu, 1);
  if (index >= 0) RemoveMenu(r->bar, static_cast<UINT>(index), MF_BYPOSITION);
  DestroyMenu(popup);
  rebuildAccelerators(r);
  vmswmenuBarRedraw(bar, 0);
}

void vmswmenuBarMoveMenu(vmenubar *bar, vmenu *menu, int index) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r || !recordOf(menu)) return;
  // The bar's list has moved the menu already. The platform cannot name a
  // title by its popup, so the title row is laid again in the list's order
  // (RemoveMenu keeps the popups, which the titles take back).
  (void)index;
  while (GetMenuItemCount(r->bar) > 0) RemoveMenu(r->bar, 0, MF_BYPOSITION);
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) vmswmenuBarInsertMenu(bar, vmenubarGetMenuAt(bar, i), -1);
  vmswmenuBarRedraw(bar, 0);
}

void vmswmenuBarChanged(vmenubar *bar, int attribute) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return;
  if (attribute == vdialogItemATTRIBUTE_FONT || attribute == vdialogItemATTRIBUTE_FOREGROUND ||
      attribute == vdialogItemATTRIBUTE_BACKGROUND) {
    bool titles = !vmswmenuBarIsOwnerDrawn(bar);
    bool had = (bar->barFlags & vmenubarNATIVE_TITLES) != 0;
    // The titles are rewritten when the choice of who draws them changes, or when the platform
    // draws them and the font changed. If a new font no longer matches the system's, titles is
    // false while had is true, and every title turns owner-drawn.
    if (titles != had || (attribute == vdialogItemATTRIBUTE_FONT && titles)) {
      if (titles) bar->barFlags |= vmenubarNATIVE_TITLES;
      else bar->barFlags &= ~vmenubarNATIVE_TITLES;
      for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) vmswmenuBarInsertMenu(bar, vmenubarGetMenuAt(bar, i), -2);
    }
  } else if (attribute == vdialogItemATTRIBUTE_STATE) {
    bool on = vdialogItemIsEnabled(&bar->item);
    for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) {
      bool menuOn = on && vmenuIsEnabled(vmenubarGetMenuAt(bar, i));
      EnableMenuItem(r->bar, static_cast<UINT>(i), MF_BYPOSITION | (menuOn ? MF_ENABLED : MF_GRAYED));
    }
    vmswmenuBarRedraw(bar, vmswmenuREDRAW_NOW);
  }
}

namespace {

int clientHeight(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r.bottom - r.top;
}

// Keeps the client area's height when the bar row appears or goes.
// The client area keeps its size and its place: the frame grows (or
// shrinks) at its top by the bar's height, so a window placed before its
// bar appeared (its first showing) stays where it was placed, but its top
// never goes above the screen's.
void keepClientSize(HWND hwnd, int before) {
  int after = clientHeight(hwnd);
  if (after == before) return;
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  // If the client height falls from 400 to 380 when a 20-pixel bar appears, a frame with top 100
  // and height 450 gets top 80 and height 470. With a top of 10 the result would be -10, so the
  // top becomes 0 and the frame grows downwards by the rest.
  int top = outer.top - (before - after), height = outer.bottom - outer.top + (before - after);
  if (top < 0) top = 0;
  MoveWindow(hwnd, outer.left, top, outer.right - outer.left, height, TRUE);
}

LRESULT hook(vwindow *window, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  return vmswmenuHandleMessage(window, message, wParam, lParam);
}

// The placeholder an MDI frame shows while no child's bar is shown: one
// empty disabled entry, made once.
HMENU placeholder() {
  if (!state.placeholder) {
    state.placeholder = CreateMenu();
    if (state.placeholder) AppendMenuA(state.placeholder, MF_STRING | MF_GRAYED, 0, "");
  }
  return state.placeholder;
}

void install(vwindow *window, vmenubar *bar) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  HWND hwnd = vwindowGetMSWHandle(window);
  r->window = hwnd;
  // barOfWindow reads this setting, so the hook can turn the window's messages into toolkit calls
  // only once both are in place. They are set even when the window has no handle yet; only showing
  // the bar needs one.
  vwindowSetMSWChildMenuBar(window, bar);
  vwindowSetMSWMessageHook(window, hook);
  if (!hwnd) return;
  // The height must be taken before the menu is set, since it is what keepClientSize brings the
  // client area back to.
  int before = clientHeight(hwnd);
  if (vwindow *client = vwindowGetMSWClient(window)) {
    // An MDI frame: the client shows the bar (no Part makes one yet).
    SendMessageA(vwindowGetMSWHandle(client), WM_MDISETMENU, reinterpret_cast<WPARAM>(r->bar), 0);
    vmswmenuBarRedraw(bar, vmswmenuREDRAW_NOW);
  } else {
    SetMenu(hwnd, r->bar);
  }
  keepClientSize(hwnd, before);
}

// Takes the bar out of the window: an MDI frame shows the placeholder.
void uninstall(vwindow *window, vmswmenuBarRecord *r) {
  HWND hwnd = vwindowGetMSWHandle(window);
  if (!hwnd) return;
  int before = clientHeight(hwnd);
  if (vwindow *client = vwindowGetMSWClient(window)) {
    SendMessageA(vwindowGetMSWHandle(client), WM_MDISETMENU, reinterpret_cast<WPARAM>(placeholder()), 0);
    // The window's menu is cleared only while it is still this bar, so another bar installed in
    // the meantime is left in place. SetMenu does not destroy the old handle, which remains the
    // record's.
    DrawMenuBar(hwnd);
  } else if (GetMenu(hwnd) == r->bar) {
    SetMenu(hwnd, nullptr);
  }
  keepClientSize(hwnd, before);
}

}  // namespace

void vmswmenuBarAttach(vwindow *window, vmenubar *bar) {
  if (!barRecordOf(bar) || !window) return;
  switch (vwindowGetMSWKind(window)) {
    case 0:  // a frame: its own bar unless it shows a child's
      vwindowSetMSWFrameMenuBar(window, bar);
      install(window, bar);
      break;
    case 1:  // an MDI child: the frame shows it when the child is active
      vwindowSetMSWChildMenuBar(window, bar);
      vwindowSetMSWMessageHook(window, hook);
      break;
    default:
      install(window, bar);
      break;
  }
  // This comes after the switch because it copies the record's window, which install fills in, to
  // the event loop.
  vmswmenuBarActivate(bar);
}

void vmswmenuBarDetach(vmenubar *bar, vwindow *window) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r || !window) return;
  if (vwindowGetMSWKind(window) != 1) uninstall(window, r);
  // Each of the window's two bar settings is cleared only if it names this bar, so detaching an
  // old bar does not remove one that has replaced it.
  if (vwindowGetMSWChildMenuBar(window) == bar) vwindowSetMSWChildMenuBar(window, nullptr);
  if (vwindowGetMSWFrameMenuBar(window) == bar) vwindowSetMSWFrameMenuBar(window, nullptr);
  vwindowSetMSWMessageHook(window, nullptr);
  if (veventAccelTable && veventAccelTable == r->accelerators) {
    veventAccelTable = nullptr;
    veventAccelWindow = nullptr;
  }
  // Without a window, later redraw requests for this bar return without posting anything.
  r->window = nullptr;
}

void vmswmenuBarActivate(vmenubar *bar) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return;
  // The event loop holds one table at a time, so activating a bar displaces the one before it. A
  // bar without keys stores null, which turns accelerators off.
  veventAccelTable = r->accelerators;
  veventAccelWindow = r->window;
}

void vmswmenuBarDeactivate(vmenubar *bar) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return;
  // Only the bar whose table is in use clears the globals. Deactivating a bar late therefore
  // leaves the table of a newly activated one alone.
  if (veventAccelTable == r->accelerators && r->accelerators) {
    veventAccelTable = nullptr;
    veventAccelWindow = nullptr;
  }
}

int vmswmenuBarRedraw(vmenubar *bar, int flags) {
  vmswmenuBarRecord *r = barRecordOf(bar);
  if (!r) return 0;
  if (flags & vmswmenuREDRAW_NOW) {
    if (r->window) DrawMenuBar(r->window);
    r->flags &= ~vmswmenuREDRAW_PENDING;
    return 0;
  }
  // Requests are gathered: the first posts a message and sets the pending flag, and those that
  // follow return 1 until the message is handled. Adding five items to a shown bar thus costs one
  // redraw.
  if (r->flags & vmswmenuREDRAW_PENDING) return 1;
  if (!r->window) return 0;
  r->flags |= vmswmenuREDRAW_PENDING;
  PostMessageA(r->window, vmswmenuREDRAW_MESSAGE, 0, 0);
  return 0;
}

// ---- accelerators ------------------------------------------------------------------------------------

namespace {

// The virtual key and the modifier bits it adds; 0 when the key has none.
int virtualKeyOf(int code, int *extraModifiers) {
  *extraModifiers = 0;
  static const struct {
    uint16_t code;
    uint8_t vk;
  } kNamed[] = {
      {vkeyCANCEL, VK_CANCEL}, {vkeyBACKSPACE, VK_BACK}, {vkeyTAB, VK_TAB},      {vkeyCLEAR, VK_CLEAR},
      {vkeyRETURN, VK_RETURN}, {vkeyPAUSE, VK_PAUSE},    {vkeyESCAPE, VK_ESCAPE}, {vkeyPAGE_UP, VK_PRIOR},
      {vkeyPAGE_DOWN, VK_NEXT}, {vkeyPRIOR, VK_PRIOR},   {vkeyNEXT, VK_NEXT},    {vkeyEND, VK_END},
      {vkeyHOME, VK_HOME},     {vkeyLEFT, VK_LEFT},      {vkeyUP, VK_UP},        {vkeyRIGHT, VK_RIGHT},
      {vkeyDOWN, VK_DOWN},     {vkeySELECT, VK_SELECT},  {vkeyPRINT, VK_PRINT},  {vkeyEXECUTE, VK_EXECUTE},
      {vkeyINSERT, VK_INSERT}, {vkeyDELETE, VK_DELETE},  {vkeyHELP, VK_HELP},    {vkeyENTER, VK_RETURN},
      {vkeyKEYPAD_MULTIPLY, VK_MULTIPLY}, {vkeyKEYPAD_ADD, VK_ADD}, {vkeyKEYPAD_SEPARATOR, VK_SEPARATOR},
      {vkeyKEYPAD_SUBTRACT, VK_SUBTRACT}, {vkeyKEYPAD_DECIMAL, VK_DECIMAL}, {vkeyKEYPAD_DIVIDE, VK_DIVIDE},
  };
  // The lookup goes from named keys to function keys, keypad digits and plain characters. A code
  // listed in the table never reaches the keyboard layout lookup, which could give it extra
  // modifiers.
  for (const auto &entry : kNamed)
    if (entry.code == code) return entry.vk;
  for (int n = 1; n <= 24; ++n)
    if (code == vkeyFunction(n)) return VK_F1 + n - 1;
  for (int n = 0; n < 10; ++n)
    if (code == vkeyKeypadDigit(n)) return VK_NUMPAD0 + n;
  if (code > 0 && code < 256) {
    // The answer depends on the current keyboard layout; -1 means that the layout cannot type the
    // character. The low byte is the virtual key and the high byte the keys held with it. On a US
    // layout '?' gives the slash key plus Shift, which adds 0x4 to the modifiers.
    SHORT scan = VkKeyScanA(static_cast<CHAR>(code));
    if (scan == -1) return 0;
    int shift = (scan >> 8) & 0xFF;
    if (shift & 1) *extraModifiers |= 0x4;
    if (shift & 2) *extraModifiers |= 0x2;
    if (shift & 4) *extraModifiers |= 0x1;
    return scan & 0xFF;
  }
  return 0;
}

}  // namespace

HACCEL CreateMSWAccelTable(vdict *idKeys) {
  if (!idKeys || vdictCount(idKeys) == 0) return nullptr;
  std::vector<ACCEL> entries;
  vdictIterator it;
  vdictInitIterator(&it, idKeys);
  while (vdictNext(&it)) {
    // The shift undoes the packing of the id into a dictionary key, so it must stay in step with
    // vmswmenuIdKey.
    auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vdictIteratorKey(&it)) >> 4);
    auto key = static_cast<int32_t>(reinterpret_cast<intptr_t>(vdictIteratorValue(&it)));
    if (!key) continue;
    // The key word has the code in its upper half and the modifiers in its lower. For 0x00730002
    // the code is 's' and the modifier bit 0x2, which on a US layout gives virtual key 0x53 with
    // FVIRTKEY and FCONTROL.
    int modifiers = key & 0xFFFF;
    // Bit 0x8 has no accelerator flag of its own. It is replaced by the modifier that the
    // preferences name as the command key.
    if (modifiers & 0x8) modifiers = (modifiers & ~0x8) | vprefGetCommandKey();
    int extra = 0;
    int vk = virtualKeyOf((key >> 16) & 0xFFFF, &extra);
    if (!vk) continue;
    modifiers |= extra;
    BYTE flags = FVIRTKEY;
    if (modifiers & 0x2) flags |= FCONTROL;
    if (modifiers & 0x1) flags |= FALT;
    if (modifiers & 0x4) flags |= FSHIFT;
    entries.push_back(ACCEL{flags, static_cast<WORD>(vk), static_cast<WORD>(id)});
  }
  // Keys no virtual key stands for make no entry: no entry, no table.
  if (entries.empty()) return nullptr;
  // The returned handle is really a pointer to the array here, so it must be released with
  // vmemFree. rebuildAccelerators notes it in accelEntries for that purpose.
  if (win32s()) {
    // The entry array itself, ended by an all-zero entry, stands for the table.
    auto *array = static_cast<ACCEL *>(vmemAlloc(sizeof(ACCEL) * (entries.size() + 1)));
    std::copy(entries.begin(), entries.end(), array);
    array[entries.size()] = ACCEL{};
    return reinterpret_cast<HACCEL>(array);
  }
  HACCEL table = CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
  if (!table)
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "CreateAcceleratorTable failed", vexSetProcedureName,
                 "CreateMSWAccelTable", vexEND);
  return table;
}

// ---- messages ------------------------------------------------------------------------------------------

namespace {

vmenubar *barOfWindow(vwindow *window) {
  auto *bar = static_cast<vmenubar *>(vwindowGetMSWChildMenuBar(window));
  // A bar without a native record counts as none, so messages that arrive after vmswmenuBarDestroy
  // are ignored.
  return bar && bar->native ? bar : nullptr;
}

vmenu *menuOfHandle(vmswmenuBarRecord *r, HMENU handle) {
  return handle ? static_cast<vmenu *>(const_cast<void *>(vdictGet(r->menus, handle))) : nullptr;
}

// The tracked popup's native open is undone when tracking leaves it.
void forgetTracked() {
  if (vmenu *menu = state.tracked) {
    // The pointer is cleared before the close, so if closing the menu leads back here, there is
    // nothing left to close a second time.
    state.tracked = nullptr;
    vmenuCloseNative(menu);
  }
}

LRESULT command(vmenubar *bar, vmswmenuBarRecord *r, WPARAM wParam) {
  // The low word is the command id, and a high word of 1 marks an accelerator. An id whose item is
  // gone gives no item, and the message is left unhandled.
  uint32_t id = LOWORD(wParam);
  bool accelerator = HIWORD(wParam) == 1;
  auto *item = static_cast<vmenuItem *>(const_cast<void *>(vdictGet(r->idItems, idKey(id))));
  if (!item) return 0;
  vmenu *menu = vmenuItemGetMenu(item);
  if (!menu) return 0;
  // Elsewhere Windows prepares the menu before it sends an accelerator's command and holds back
  // disabled entries. Here that is done by hand: a disabled item or menu ends the command,
  // otherwise the two init messages are sent so the menu is set up as if it had been opened.
  if (accelerator && win32s()) {
    if (!vmenuItemIsEnabled(item) || !vmenuIsEnabled(menu)) return 1;
    if (r->window) {
      SendMessageA(r->window, WM_INITMENU, reinterpret_cast<WPARAM>(r->bar), 0);
      if (vmswmenuRecord *m = recordOf(menu))
        SendMessageA(r->window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m->menu), 0);
    }
  }
  vevent *event;
  // The item is issued with an event of the kind the toolkit's own menus would see: a key press
  // carrying the item's key for an accelerator, or a button release at the cursor for a choice
  // from the menu.
  if (accelerator) {
    event = veventCreateKeyDown();
    event->u.key.keyWord = vmenuItemGetAccelerator(item);
    int code = (event->u.key.keyWord >> 16) & 0xFFFF;
    if (code > 0 && code < 256) event->u.key.character = static_cast<uint8_t>(code);
  } else {
    event = veventCreateButtonUp();
    POINT p{};
    GetCursorPos(&p);
    event->u.pointer.x = p.x;
    event->u.pointer.y = p.y;
  }
  event->window = vdialogItemGetWindow(&bar->item);
  // The event is destroyed on leaving, also by an exception, but only when nobody has taken a
  // reference to it. One that a command has kept stays alive.
  struct Drop {
    vevent *e;
    ~Drop() {
      if (veventGetReferenceCount(e) == 0) veventDestroy(e);
    }
  } drop{event};
  // The toggle changes before the command runs, so the command sees the new state. An exclusive
  // item is only ever turned on here, so choosing it again leaves it on; other toggles flip.
  if (vmenuItemIsToggleCapable(item)) vmenuItemSetToggle(item, vmenuItemIsExclusive(item) ? 1 : !vmenuItemIsToggleOn(item));
  if (state.tracked == menu) forgetTracked();
  vmenuSetSelection(menu, item);
  // Issuing comes last, after the menu is closed and its selection set. Nothing uses the item, the
  // menu or the bar afterwards, so a command may change them.
  vmenuItemIssue(item, event);
  return 1;
}

LRESULT menuChar(vmenubar *bar, vmswmenuBarRecord *r, WPARAM wParam, LPARAM lParam) {
  int character = LOWORD(wParam) & 0xFF;
  if (character == 0xA0) character = 0;
  auto menuHandle = reinterpret_cast<HMENU>(lParam);
  bool popup = (HIWORD(wParam) & MF_POPUP) != 0;
  int found = -1;
  vevent *event = veventCreateKeyDown();
  event->u.key.character = static_cast<uint8_t>(character);
  event->u.key.keyWord = vdialogItemMnemonicKey(character, 0);
  event->window = vdialogItemGetWindow(&bar->item);
  struct Drop {
    vevent *e;
    ~Drop() {
      if (veventGetReferenceCount(e) == 0) veventDestroy(e);
    }
  } drop{event};
  int handled = 0;
  if (!popup && menuHandle == r->bar) {
    // When the platform draws the titles it matches their & marks itself. Only owner-drawn titles,
    // whose text Windows does not have, are searched here.
    if (!(bar->barFlags & vmenubarNATIVE_TITLES) && character) {
      for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) {
        int m = vmenuGetMnemonic(vmenubarGetMenuAt(bar, i));
        // Both characters go through vdialogItemMnemonicKey, so they are compared in the same
        // form. The first title that matches wins.
        if (m && vdialogItemMnemonicKey(m, 0) == vdialogItemMnemonicKey(character, 0)) {
          found = i;
          break;
        }
      }
    }
  } else if (vmenu *menu = menuOfHandle(r, menuHandle)) {
    if (character)
      if (vmenuItem *item = vmenuFindMnemonicItem(menu, character)) found = vmenuGetItemIndex(menu, item);
  } else {
    return 0;
  }
  if (handled) return 0;
  // Windows reads the upper word 2 as an order to carry out the entry at the position in the lower
  // word, so index 3 returns 0x20003. Returning 0 means that no entry matched.
  return found >= 0 ? static_cast<LRESULT>(0x20000 | found) : 0;
}

void measure(vmenubar *bar, vmswmenuBarRecord *r, MEASUREITEMSTRUCT *m) {
  auto *data = reinterpret_cast<vobject *>(m->itemData);
  if (!data) return;
  if (vmenuIsMenu(data)) {
    vmenu *menu = reinterpret_cast<vmenu *>(data);
    vfont *font = vdialogItemDetermineFont(&bar->item);
    // Font sizes are 16.16 fixed point, and adding half before the shift rounds to the nearest
    // pixel: 12.5 is 0xC8000, which becomes 0xD0000 and then 13.
    int fh = font ? static_cast<int>((vfontGetHeight(font) + 0x8000) >> 16) : 0;
    int height = GetSystemMetrics(SM_CYMENUSIZE);
    if (!height) height = GetSystemMetrics(SM_CYMENU);
    height = std::max(height, fh + 2);
    int check = GetSystemMetrics(SM_CXMENUCHECK) + (windowsFour() ? 0 : 2);
    const char *title = vwindowGetTitle(vmenuWindow(menu));
    int w = font && title ? static_cast<int>((vfontStringWidth(font, title, std::strlen(title)) + 0x8000) >> 16) : 0;
    // Windows widens an owner-drawn entry by the check mark, so that much is taken off beforehand.
    // With a title 40 wide, font height 13 and check width 13 this gives 40 + 13 - 12 = 41. The
    // result never falls below 0.
    m->itemWidth = static_cast<UINT>(std::max(0, w + fh - 2 * (check / 2)));
    m->itemHeight = static_cast<UINT>(height);
    return;
  }
  (void)r;
  auto *item = reinterpret_cast<vmenuItem *>(data);
  vmenu *menu = vmenuItemGetMenu(item);
  if (!menu) return;
  vrect row{}, label{};
  // The toolkit's own layout gives the size: the height of the item's row and the width of the
  // whole menu window, so all entries come out equally wide. Each is at least 1.
  vmenuItemListGetItemRect(vmenuGetItemList(menu), vmenuGetItemIndex(menu, item), &row, &label);
  m->itemHeight = static_cast<UINT>(std::max<int>(row.height, 1));
  m->itemWidth = static_cast<UINT>(std::max<int>(vwindowGetRect(vmenuWindow(menu))->width, 1));
}

// Owner-drawn entries are drawn by the toolkit on the message's DC, saved
// before and restored after, with the null device current at the end.
void drawEntry(vmenubar *bar, DRAWITEMSTRUCT *d) {
  auto *data = reinterpret_cast<vobject *>(d->itemData);
  if (!data) return;
  int saved = SaveDC(d->hDC);
  uintptr_t record[vdrawMSWCallerDC_WORDS] = {};
  record[vdrawMSWCallerDC_DC] = reinterpret_cast<uintptr_t>(d->hDC);
  RECT clip{};
  GetClipBox(d->hDC, &clip);
  // The surface must reach past both the entry and the clip box, since the height is also used to
  // turn y around. With height 200, an entry from 40 to 60 starts at y 200 - 60 = 140.
  record[vdrawMSWCallerDC_WIDTH] = static_cast<uintptr_t>(std::max<LONG>(d->rcItem.right, clip.right));
  record[vdrawMSWCallerDC_HEIGHT] = static_cast<uintptr_t>(std::max<LONG>(d->rcItem.bottom, clip.bottom));
  int height = static_cast<int>(record[vdrawMSWCallerDC_HEIGHT]);
  // The entry's rectangle in drawing coordinates (y up from the bottom).
  vrect cell{static_cast<int16_t>(d->rcItem.left), static_cast<int16_t>(height - d->rcItem.bottom),
             static_cast<int16_t>(d->rcItem.right - d->rcItem.left), static_cast<int16_t>(d->rcItem.bottom - d->rcItem.top)};
  bool selected = (d->itemState & ODS_SELECTED) != 0;
  try {
    vwindowDrawOnMSWDC(record);
    vdrawSaveBracket bracket;
    if (vmenuIsMenu(data)) {
      vmenu *menu = reinterpret_cast<vmenu *>(data);
      vcolorScheme scheme{};
      vdialogItemDetermineColors(&bar->item, 0x505, &scheme);
      vcolorShared *fill = scheme.entries[selected ? vcolorSchemeBACKGROUND_HILITE : vcolorSchemeBACKGROUND];
      vcolorShared *ink = scheme.entries[selected ? vcolorSchemeFOREGROUND_HILITE : vcolorSchemeFOREGROUND];
      if (fill) vdrawCurrentOps->setColor(fill);
      vdrawCurrentPathOps->rectFill(&cell, 1);
      if (ink) vdrawCurrentOps->setColor(ink);
      if (vfont *font = vdialogItemDetermineFont(&bar->item)) vdrawCurrentOps->setFont(font);
      const char *title = vwindowGetTitle(vmenuWindow(menu));
      if (title) {
        if (d->itemState & ODS_GRAYED) {
          vcolorScheme dim{};
          vdialogItemDetermineColors(&bar->item, 0x6, &dim);
          vlafDrawDimmedString(title, vmenuGetMnemonic(menu), &cell, vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y, &dim);
        } else {
          vlafDrawMnemonicString(title, vmenuGetMnemonic(menu), &cell, vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y);
        }
      }
    } else {
      auto *item = reinterpret_cast<vmenuItem *>(data);
      vmenu *menu = vmenuItemGetMenu(item);
      // The item draws in its list's coordinates: moved so that its cell
      // lands on the entry's rectangle.
      vrect listCell = cell, label = cell;
      if (menu) vmenuItemListGetItemRect(vmenuGetItemList(menu), vmenuGetItemIndex(menu, item), &listCell, &label);
      // If the entry's cell is at y 140 and the list has the item at y 20, drawing moves up by
      // 120. The item can then use its ordinary list coordinates.
      vdrawCurrentOps->translate(cell.x - listCell.x, cell.y - listCell.y);
      // A full draw paints background, label, default button and highlight. Otherwise only the
      // selection has changed, and just the highlight is drawn or taken off; a separator has none.
      if (d->itemAction & ODA_DRAWENTIRE) {
        vmenuItemBeginDraw(item);
        vcolorScheme scheme{};
        vmenuItemDetermineDrawColors(item, 0x5, &scheme);
        vdrawSaveBracket fill;
        if (scheme.entries[vcolorSchemeBACKGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeBACKGROUND]);
        vdrawCurrentPathOps->rectFill(&listCell, 1);
        fill.restore();
        if (scheme.entries[vcolorSchemeFOREGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeFOREGROUND]);
        vmenuItemDrawLabel(item, label.x, label.y);
        if (d->itemState & ODS_DEFAULT) vmenuItemDrawButton(item, &listCell, &label);
        if (selected && !isSeparator(item)) vmenuItemDrawHilited(item, &listCell, &label);
      } else if (!isSeparator(item)) {
        vmenuItemBeginDraw(item);
        if (selected) vmenuItemDrawHilited(item, &listCell, &label);
        else vmenuItemDrawUnhilited(item, &listCell, &label);
      }
    }
    bracket.restore();
  } catch (...) {
    // The DC belongs to the message, so it is given up and restored before the exception goes on.
    // Otherwise the toolkit would go on drawing to a DC that is no longer valid.
    vdrawUseNullDevice();
    RestoreDC(d->hDC, saved);
    throw;
  }
  vdrawUseNullDevice();
  RestoreDC(d->hDC, saved);
}

// A press or release over the native bar reaches the bar's button
// handlers as a pointer event with the modifier keys' state.
void pressOnBar(vmenubar *bar, UINT message, LPARAM lParam) {
  bool down = message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN;
  bool right = message == WM_NCRBUTTONDOWN || message == WM_NCRBUTTONUP;
  vevent *event = down ? veventCreateButtonDown() : veventCreateButtonUp();
  struct Drop {
    vevent *e;
    ~Drop() {
      if (veventGetReferenceCount(e) == 0) veventDestroy(e);
    }
  } drop{event};
  event->window = vdialogItemGetWindow(&bar->item);
  // The casts keep the sign: on a monitor left of the main one, 0xFFF6 means -10 and not 65526.
  event->u.pointer.x = static_cast<int16_t>(LOWORD(lParam));
  event->u.pointer.y = static_cast<int16_t>(HIWORD(lParam));
  event->u.pointer.buttonIndex = right ? 2 : 0;
  uint16_t state = 0;
  // A negative result means that the key is down. The bits are those used for accelerators: 0x4
  // Shift, 0x2 Control, 0x1 Alt.
  if (GetKeyState(VK_SHIFT) < 0) state |= 0x4;
  if (GetKeyState(VK_MENU) < 0) state |= 0x1;
  if (GetKeyState(VK_CONTROL) < 0) state |= 0x2;
  event->u.pointer.state = state;
  if (down) vdialogItemButtonDown(&bar->item, event);
  else vdialogItemButtonUp(&bar->item, event);
}

}  // namespace

LRESULT vmswmenuHandleMessage(vwindow *window, UINT message, WPARAM wParam, LPARAM lParam) {
  vmenubar *bar = barOfWindow(window);
  if (!bar) return 0;
  vmswmenuBarRecord *r = barRecordOf(bar);
  switch (message) {
    case WM_INITMENU:
    case WM_CLOSE:
      // A popup still marked as tracked is left over from earlier tracking. It is closed before a
      // new round begins or the window closes.
      forgetTracked();
      return 0;
    case WM_INITMENUPOPUP: {
      if (HIWORD(lParam)) return 0;  // the system menu
      vmenu *menu = menuOfHandle(r, reinterpret_cast<HMENU>(wParam));
      if (!menu) return 0;
      // The popup tracked before is closed first. The new one is noted only after vmenuOpenNative
      // returns, so a failed open leaves nothing to close.
      if (state.tracked != menu) forgetTracked();
      vmenuOpenNative(menu);
      state.tracked = menu;
      return 1;
    }
    case WM_MENUSELECT: {
      UINT flags = HIWORD(wParam);
      auto handle = reinterpret_cast<HMENU>(lParam);
      // This pair is how Windows reports that the menu has been closed. The popup and the
      // highlighted title are both reset.
      if (flags == 0xFFFF && !handle) {
        forgetTracked();
        if (bar->barFlags & vmenubarACTIVE) vmenubarUnhiliteMenu(bar);
        return 1;
      }
      // For an entry with a popup the low word is its position, while for a command entry it is
      // the id. That is why it serves as a title index here and as a dictionary key further down.
      if (handle == r->bar && (flags & MF_POPUP)) {
        int index = LOWORD(wParam);
        if (index >= 0 && index < vmenubarGetMenuCount(bar)) vmenubarHiliteMenu(bar, index);
        return 1;
      }
      vmenu *menu = menuOfHandle(r, handle);
      // The selection is on a command entry of another menu, so the tracked popup has been left:
      // its selection is cleared and it is closed.
      if (menu && state.tracked && menu != state.tracked && !(flags & MF_POPUP)) {
        vmenuSetSelection(state.tracked, nullptr);
        forgetTracked();
      }
      // A highlighted entry the platform draws still tells its item.
      if (menu && (flags & MF_HILITE) && !(flags & (MF_POPUP | MF_SEPARATOR)))
        if (auto *item = static_cast<vmenuItem *>(const_cast<void *>(vdictGet(r->idItems, idKey(LOWORD(wParam))))))
          if (vmenuItemGetFlags(item) & vmenuItemNATIVE_DRAWN) {
            const vrect empty{0, 0, 0, 0};
            vmenuItemDrawHilited(item, &empty, &empty);
          }
      return menu ? 1 : 0;
    }
    case WM_COMMAND:
      // A nonzero lParam means that a control sent the command, and ids above the last one handed
      // out by takeId are not menu items of this bar.
      if (lParam != 0 || LOWORD(wParam) > vmswmenuLAST_ID) return 0;
      return command(bar, r, wParam);
    case WM_MENUCHAR:
      if (HIWORD(wParam) & MF_SYSMENU) return 0;
      return menuChar(bar, r, wParam, lParam);
    case WM_MEASUREITEM: {
      auto *m = reinterpret_cast<MEASUREITEMSTRUCT *>(lParam);
      // Controls such as list boxes send the same message to their window. Only menu entries carry
      // a toolkit object in itemData, so anything else must be turned away before it is read.
      if (!m || m->CtlType != ODT_MENU) return 0;
      measure(bar, r, m);
      return 1;
    }
    case WM_DRAWITEM: {
      auto *d = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
      if (!d || d->CtlType != ODT_MENU) return 0;
      drawEntry(bar, d);
      return 1;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
      if (wParam == HTMENU && (bar->barFlags & vmenubarNATIVE)) pressOnBar(bar, message, lParam);
      return 0;
    case WM_ENTERIDLE:
      // The menu's tracking has read all its queue: the event loop's queues
      // (sessions, timers, a signal) are served meanwhile, and a stop of
      // the loops ends the menu so that they get to it.
      if (wParam == MSGF_MENU && veventServeModalIdle()) EndMenu();
      return 0;
    case WM_MDIACTIVATE:
      // An MDI child activated while iconic shows its bar.
      if (IsIconic(vwindowGetMSWHandle(window))) vmswmenuBarActivate(bar);
      return 0;
    case vmswmenuCHECK_BAR_MESSAGE:
      // The frame checks which bar to show: its own, no child's being
      // shown (no Part makes MDI children yet).
      if (vwindowGetMSWKind(window) == 0) install(window, bar);
      return 1;
    case vmswmenuREDRAW_MESSAGE:
      if (r->window) DrawMenuBar(r->window);
      // Clearing the flag lets the next change post a new message. Were it left set, later
      // requests would be taken as already pending and the bar would no longer be redrawn.
      r->flags &= ~vmswmenuREDRAW_PENDING;
      return 1;
    default:
      return 0;
  }
}

// ---- module -----------------------------------------------------------------------------------------

namespace {

// The entries are matched to the hook record by position, so their order must follow the
// declaration of vmenuNativeHooks. Through this table the menu code reaches the native side once
// startup has installed it.
const vmenuNativeHooks kHooks = {
    vmswmenuItemIsOwnerDrawn, vmswmenuDestroy,     vmswmenuInsertMenuItem, vmswmenuSaveState,
    vmswmenuRestoreState,     vmswmenuRemoveItem,  vmswmenuMoveItem,       vmswmenuEnableItem,
    vmswmenuCheckItem,        vmswmenuSetDefaultItem, vmswmenuItemChanged, vmswmenuMenuChanged,
};

// Present whatever its value: stored as a resource, or given as text.
bool present(const char *name) {
  return vprefGetResource(vprefGetRoot(), vscribeLiteral(name)) != 0 ||
         vprefGetString(vprefGetRoot(), vscribeLiteral(name)) != nullptr;
}

}  // namespace

void vmswmenuStartup(void) {
  if (state.started) return;
  // The pools outlive a shutdown: records of bars destroyed later go back
  // to them.
  if (!state.barPool) state.barPool = vpoolCreate(sizeof(vmswmenuBarRecord));
  if (!state.menuPool) state.menuPool = vpoolCreate(sizeof(vmswmenuRecord));
  const vrect *screen = vwindowGetRect(vwindowGetRoot());
  // Dividing before multiplying drops the last digit of the height: 1080 gives 972, and 768 gives
  // 9 * 76 = 684.
  state.columnHeight = 9 * (screen->height / 10);
  state.windowsDrawsAll = present("nativedrawmenubar");
  // When both preferences are present, the one for Windows drawing wins.
  state.toolkitDrawsAll = !state.windowsDrawsAll && present("nembradrawmenubar");
  vmenuNativeSetHooks(&kHooks);
  state.started = true;
  vmoduleAddShutdown(vmswmenuShutdown);
}

int vmswmenuIsStarted(void) { return state.started ? 1 : 0; }

void vmswmenuShutdown(void) {
  if (!state.started) return;
  // The hooks go first, so the menu code makes no further calls into this module. The pools and
  // the bars' records are kept, and clearing started allows a later startup.
  vmenuNativeSetHooks(nullptr);
  if (state.placeholder) DestroyMenu(state.placeholder);
  state.placeholder = nullptr;
  state.tracked = nullptr;
  state.started = false;
}

void vmswmenuTestSetNextId(vmenubar *bar, uint32_t next) {
  // Setting a number past the last id makes takeId search for released ids at once, without
  // thousands of items having to be made.
  if (vmswmenuBarRecord *r = barRecordOf(bar)) r->nextId = next;
}

vmenu *vmswmenuTrackedMenu(void) { return state.tracked; }
