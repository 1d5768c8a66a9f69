// Menus in the handle table, the system menu of each top-level window,
// accelerator tables.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/testing.h"
#include "platform/windows/menus_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

// Keeps menus and accelerator tables as objects behind numeric handles, so nearly every call first
// turns a handle into an object and fails when it is not live. Calls that name an entry resolve it
// by position or by a depth-first search for a command id, then read or change the entry in place.
// System menus are built on demand and their grey state is worked out from the window at each
// read. Measuring, drawing and accelerator translation send messages to window procedures, which
// may destroy windows or change menus, so pointers into a menu must not be kept across a send.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED;
// The flags an entry keeps from the calls that make it.
constexpr UINT kKeptFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK |
                            MF_HILITE | MF_OWNERDRAW | MFT_RADIOCHECK | MF_SEPARATOR | MF_HELP;
constexpr UINT kBitmap = 0x0004;  // MF_BITMAP: not kept here
// Sub-menus below sub-menus: walks by command go no deeper (the insert
// calls refuse cycles; this bounds the walk whatever happens).
constexpr int kMenuDepth = 64;

MenuObject *findMenu(HMENU menu) {
  MenuObject *object = menuOf(menu);
  if (!object) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return object;
}

// The flags of a system menu entry as its window stands now.
UINT systemFlags(const MenuObject &menu, const MenuItem &item) {
  const Window *window = peek(menu.systemOf);
  // Once EnableMenuItem has set an entry's state, that stored state wins over the window's.
  if (!window || item.flags & MF_SEPARATOR || item.stateSet) return item.flags;
  // A maximized window gets Restore enabled but Move, Size and Maximize grey; a minimized one gets
  // Restore and Move enabled but Size and Minimize grey. Close has no case, so the window's state
  // never greys it.
  bool normal = !window->iconic() && !window->zoomed();
  bool gray = false;
  switch (item.id) {
    case SC_RESTORE: gray = normal; break;
    case SC_MOVE: gray = window->zoomed(); break;
    case SC_SIZE: gray = !normal || !(window->style & static_cast<LONG>(WS_THICKFRAME)); break;
    case SC_MINIMIZE: gray = window->iconic() || !(window->style & static_cast<LONG>(WS_MINIMIZEBOX)); break;
    case SC_MAXIMIZE: gray = window->zoomed() || !(window->style & static_cast<LONG>(WS_MAXIMIZEBOX)); break;
  }
  // The grey bit goes only into the answer, so the stored flags need no undoing when the window
  // changes.
  return gray ? item.flags | MF_GRAYED : item.flags;
}

// An entry named by command id (in the menu or its sub-menus) or position:
// the menu holding it and, for one found in a sub-menu, the menu that
// sub-menu hangs from and its position there.
struct Found {
  // Points into the live menu object, so a result must be looked up again after anything that may
  // change or destroy menus.
  MenuObject *menu = nullptr;
  uint32_t handle = 0;
  size_t index = 0;
  // Stays 0 when the entry lies directly in the menu the search started from.
  uint32_t parent = 0;
  size_t parentIndex = 0;
  // Does no bounds check: valid only for a filled result whose menu has not lost entries since.
  MenuItem &item() const { return menu->items[index]; }
};

// Searches depth first in entry order, so a match inside an earlier sub-menu wins over a later
// entry of the same level. Popup entries and separators never match by id. A handle that is not
// live counts as no match.
bool findByCommand(uint32_t handle, UINT id, int depth, Found *found) {
  MenuObject *menu = menuOf(handle);
  if (!menu) return false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem &entry = menu->items[i];
    if (!(entry.flags & (MF_SEPARATOR | MF_POPUP)) && entry.id == id) {
      *found = Found{menu, handle, i};
      return true;
    }
    if (entry.flags & MF_POPUP && depth < kMenuDepth && findByCommand(entry.popup, id, depth + 1, found)) {
      // True only one level above the match, so the parent recorded is the immediate one. For a
      // match two sub-menus down, the outer level sees a different handle and leaves the parent
      // alone.
      if (found->handle == entry.popup) {
        found->parent = handle;
        found->parentIndex = i;
      }
      return true;
    }
  }
  return false;
}

// Sets no last error, and leaves the result untouched when nothing is found. Positions count only
// the entries of the menu itself, while ids also reach into its sub-menus.
bool findItem(uint32_t handle, UINT item, UINT flags, Found *found) {
  MenuObject *menu = menuOf(handle);
  if (!menu) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return false;
    *found = Found{menu, handle, item};
    return true;
  }
  return findByCommand(handle, item, 0, found);
}

// The entry a call names; false (with ERROR_INVALID_MENU_HANDLE for a menu
// that is not live) when there is none.
bool lookUp(HMENU menu, UINT item, UINT flags, Found *found) {
  // The last error is set only for a bad menu handle; a missing entry in a live menu gives a plain
  // false.
  return findMenu(menu) && findItem(handleValue(menu), item, flags, found);
}

// Takes the entry out of its menu; answers its sub-menu (0 for none).
uint32_t takeOut(const Found &found) {
  // Read before the erase, which destroys the entry. The sub-menu itself stays alive, and the
  // caller decides whether to destroy it.
  uint32_t popup = found.item().flags & MF_POPUP ? found.item().popup : 0;
  found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index));
  return popup;
}

// Whether `menu` is `target` or holds it below its popup entries.
bool holds(uint32_t menu, uint32_t target, int depth) {
  // Compared before the handle is looked up, so a menu counts as holding itself and cannot be put
  // into itself.
  if (menu == target) return true;
  MenuObject *object = menuOf(menu);
  if (!object || depth >= kMenuDepth) return false;
  for (const MenuItem &entry : object->items)
    if (entry.flags & MF_POPUP && holds(entry.popup, target, depth + 1)) return true;
  return false;
}

// Destroys a menu and the menus below it. A handle that is no longer live is skipped, so a
// sub-menu hung from two entries is removed once and passed over the second time.
void destroyTree(uint32_t menu, int depth) {
  MenuObject *object = menuOf(menu);
  if (!object) return;
  // The sub-menu handles are copied out first, because removing the menu from the table may free
  // the object that lists them.
  std::vector<uint32_t> popups;
  for (const MenuItem &entry : object->items)
    if (entry.flags & MF_POPUP) popups.push_back(entry.popup);
  handleRemove(menu);
  if (depth < kMenuDepth)
    for (uint32_t popup : popups) destroyTree(popup, depth + 1);
}

// The entry the arguments of AppendMenuA, InsertMenuA and ModifyMenuA
// describe; false (with the last error) when they describe none.
bool makeEntry(uint32_t menu, UINT flags, UINT_PTR id, LPCSTR item, MenuItem *entry) {
  // Refused before anything else is read, since with this flag the item argument would be a bitmap
  // handle and not text.
  if (flags & kBitmap) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *entry = MenuItem{};
  entry->flags = flags & kKeptFlags;
  if (flags & MF_SEPARATOR) {
    // A separator has neither sub-menu nor owner data, so these flags are dropped; otherwise later
    // code would read a popup handle or data that was never filled in.
    entry->flags &= ~(MF_POPUP | MF_OWNERDRAW);
    return true;
  }
  if (flags & MF_POPUP) {
    // With MF_POPUP the id argument carries the sub-menu's handle instead of a command id.
    uint32_t popup = handleValue(reinterpret_cast<const void *>(id));
    if (!menuOf(popup)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    // Refuses a cycle: if A already holds B, hanging A from B fails here. The menu passed in must
    // therefore be the one that really receives the entry, which may be a sub-menu of the one the
    // caller named.
    if (holds(popup, menu, 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    entry->popup = popup;
  } else {
    entry->id = static_cast<UINT>(id);
  }
  // For an owner-drawn entry the pointer is kept as an opaque value and never read as text.
  // Otherwise the text is copied, and a null pointer leaves it empty.
  if (flags & MF_OWNERDRAW) entry->data = reinterpret_cast<ULONG_PTR>(item);
  else if (item) entry->text = item;
  return true;
}

}  // namespace

MenuObject *menuOf(uint32_t menu) { return static_cast<MenuObject *>(handleGet(menu, HandleKind::Menu)); }

// Callers that report or act on an entry's state go through here, because the stored flags of a
// system menu entry lack the grey that comes from its window.
UINT entryFlags(const MenuObject &menu, const MenuItem &item) {
  return menu.systemOf ? systemFlags(menu, item) : item.flags;
}

// Splits at the first tab and strips the ampersands. "Save &As\tF12" gives the label "Save As",
// mnemonic 5 and accelerator "F12"; "A && B" gives "A & B" and no mnemonic. A lone ampersand at
// the very end is kept as text.
MenuText splitMenuText(const std::string &text) {
  MenuText out;
  size_t tab = text.find('\t');
  std::string label = text.substr(0, tab);
  if (tab != std::string::npos) out.accelerator = text.substr(tab + 1);
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      ++i;
      // The index counts characters of the stripped label, not of the source text, and must be
      // taken before the character is appended. Only the first marked character counts.
      if (label[i] != '&' && out.mnemonic < 0) out.mnemonic = static_cast<int>(out.label.size());
    }
    out.label += label[i];
  }
  return out;
}

int mnemonicOf(const std::string &text) {
  MenuText split = splitMenuText(text);
  if (split.mnemonic < 0) return 0;
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 can be. The result is lower case, so callers must compare with a lower-case key; 0 means
  // no mnemonic.
  return std::tolower(static_cast<unsigned char>(split.label[static_cast<size_t>(split.mnemonic)]));
}

// Both handles are cleared along with the menus, so the window does not go on naming menus that
// have been removed.
void dropMenus(Window &window) {
  if (window.systemMenu) handleRemove(window.systemMenu);
  window.systemMenu = 0;
  destroyTree(handleValue(window.menu), 0);
  window.menu = nullptr;
}

// Asks the owner once per entry and answers later calls from the stored size. On false the size is
// left unwritten.
bool measureEntry(const WindowRef &owner, uint32_t menu, size_t index, SIZE *size) {
  MenuObject *object = menuOf(menu);
  if (!object || index >= object->items.size()) return false;
  MenuItem &entry = object->items[index];
  if (!entry.measured) {
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, entry.flags & MF_POPUP ? entry.popup : entry.id, 0,
                              static_cast<UINT>(GetSystemMetrics(SM_CYMENU) - 2), entry.data};
    send(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
    // The window procedure may have changed or destroyed the menu during the send, so the earlier
    // reference may dangle and the entry is fetched again by index.
    object = menuOf(menu);
    if (owner->gone() || !object || index >= object->items.size()) return false;
    MenuItem &again = object->items[index];
    again.measured = true;
    // Sizes a procedure gives are kept within the screen's reach.
    again.size = SIZE{static_cast<LONG>(std::min<UINT>(measure.itemWidth, 4096)),
                      static_cast<LONG>(std::min<UINT>(measure.itemHeight, 4096))};
    *size = again.size;
    return true;
  }
  *size = entry.size;
  return true;
}

// The state passed in is extended with the entry's own flags. The message gets copies of the
// entry's values, and nothing is read from the menu after the send.
void drawEntry(const WindowRef &owner, uint32_t menu, size_t index, HDC dc, const RECT &rect, UINT action,
               UINT state) {
  MenuObject *object = menuOf(menu);
  if (!object || index >= object->items.size()) return;
  const MenuItem &entry = object->items[index];
  UINT flags = entryFlags(*object, entry);
  if (flags & MF_GRAYED) state |= ODS_GRAYED;
  if (flags & MF_DISABLED) state |= ODS_DISABLED;
  if (flags & MF_CHECKED) state |= ODS_CHECKED;
  if (flags & MF_DEFAULT) state |= ODS_DEFAULT;
  DRAWITEMSTRUCT draw{ODT_MENU, 0, entry.flags & MF_POPUP ? entry.popup : entry.id, action, state,
                      handleOfValue<HWND>(menu), dc, rect, entry.data};
  send(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

HMENU CreateMenu(void) {
  uint32_t value = handleAdd(HandleKind::Menu, std::make_shared<MenuObject>());
  if (!value) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handleOfValue<HMENU>(value);
}

BOOL DestroyMenu(HMENU menu) {
  MenuObject *object = findMenu(menu);
  if (!object) return FALSE;
  // A system menu belongs to its window and goes away through GetSystemMenu with revert set or
  // through dropMenus.
  if (object->systemOf) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  destroyTree(handleValue(menu), 0);
  return TRUE;
}

HMENU GetSystemMenu(HWND handle, BOOL revert) {
  WindowRef window = findWindow(handle);
  if (!window || window->child()) return nullptr;
  // Reverting only discards the menu and answers null; the next call without revert builds a fresh
  // one with the standard entries.
  if (revert) {
    if (window->systemMenu) handleRemove(window->systemMenu);
    window->systemMenu = 0;
    return nullptr;
  }
  if (!handleGet(window->systemMenu, HandleKind::Menu)) {
    auto menu = std::make_shared<MenuObject>();
    // The window is held by id, not by pointer, so a menu that outlives its window finds none and
    // falls back to its stored flags.
    menu->systemOf = window->id;
    for (UINT id : {UINT{SC_RESTORE}, UINT{SC_MOVE}, UINT{SC_SIZE}, UINT{SC_MINIMIZE}, UINT{SC_MAXIMIZE}, 0u, UINT{SC_CLOSE}}) {
      MenuItem entry;
      entry.id = id;
      // The id 0 in the list stands for the separator before Close.
      entry.flags = id ? 0 : MF_SEPARATOR;
      menu->items.push_back(entry);
    }
    window->systemMenu = handleAdd(HandleKind::Menu, std::move(menu));
  }
  return handleOfValue<HMENU>(window->systemMenu);
}

int GetMenuItemCount(HMENU menu) {
  MenuObject *object = findMenu(menu);
  return object ? static_cast<int>(object->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuObject *object = findMenu(menu);
  // Popup entries give the same -1 as a bad position, so a caller cannot tell the two apart from
  // the result.
  if (!object || position < 0 || static_cast<size_t>(position) >= object->items.size()) return static_cast<UINT>(-1);
  const MenuItem &item = object->items[static_cast<size_t>(position)];
  return item.flags & MF_POPUP ? static_cast<UINT>(-1) : item.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Found found;
  if (!lookUp(menu, item, flags, &found)) return static_cast<UINT>(-1);
  UINT state = entryFlags(*found.menu, found.item());
  if (state & MF_POPUP) {
    MenuObject *sub = menuOf(found.item().popup);
    // Capped at 255 to fit the byte above the flags. A plain popup (0x10) with 3 entries gives
    // 0x0310.
    size_t count = sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0;
    state = (state & 0xFF) | static_cast<UINT>(count << 8);
  }
  return state;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  Found found;
  if (!lookUp(menu, item, enable, &found)) return static_cast<UINT>(-1);
  MenuItem &entry = found.item();
  // The previous state is the one shown, including grey derived from the window, so it has to be
  // read before the new bits are stored.
  UINT previous = entryFlags(*found.menu, entry) & kStateBits;
  entry.flags = (entry.flags & ~kStateBits) | (enable & kStateBits);
  // Without this mark the window's state would keep overriding what the caller set in a system
  // menu.
  entry.stateSet = true;
  return previous;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
  Found found;
  if (!lookUp(menu, item, flags, &found)) return FALSE;
  // The sub-menu that hung from the entry stays alive and is the caller's to destroy, unlike with
  // DeleteMenu.
  takeOut(found);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
  Found found;
  if (!lookUp(menu, item, flags, &found)) return FALSE;
  destroyTree(takeOut(found), 0);
  return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  MenuObject *object = findMenu(menu);
  if (!object) return FALSE;
  Found found{object, handleValue(menu), object->items.size()};
  // A position at or past the end appends. With 3 entries, position 7 keeps index 3, while
  // position 1 or any command id is looked up, and an id that is not found fails the call.
  if (!(flags & MF_BYPOSITION) || position < object->items.size()) {
    if (!findItem(handleValue(menu), position, flags, &found)) return FALSE;
  }
  MenuItem entry;
  if (!makeEntry(found.handle, flags, id, item, &entry)) return FALSE;
  // A command id found in a sub-menu puts the new entry there, just before the one found, not in
  // the menu the caller passed.
  found.menu->items.insert(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index), entry);
  return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) {
  // The largest UINT is past any real position, so the insert falls through to its append case.
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, item);
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  Found found;
  MenuItem entry;
  if (!lookUp(menu, position, flags, &found)) return FALSE;
  if (!makeEntry(found.handle, flags, id, item, &entry)) return FALSE;
  MenuItem &old = found.item();
  // The old sub-menu is destroyed only when the new entry does not carry the same one. It is noted
  // before the overwrite, which loses the old handle.
  uint32_t dropped = old.flags & MF_POPUP && old.popup != entry.popup ? old.popup : 0;
  // The kept flags leave out MF_DEFAULT, so it is carried over here or a change of text would lose
  // the menu's default entry.
  entry.flags |= old.flags & MF_DEFAULT;
  old = entry;
  destroyTree(dropped, 0);
  return TRUE;
}

// Answers the earlier check bit, 0 or MF_CHECKED, or -1 when no entry is found.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  Found found;
  if (!lookUp(menu, item, check, &found)) return static_cast<DWORD>(-1);
  MenuItem &entry = found.item();
  DWORD previous = entry.flags & MF_CHECKED;
  entry.flags = (entry.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Found from, to, checked;
  // All three entries must lie in the same menu, and they are resolved before anything changes, so
  // a failed call leaves the marks as they were.
  if (!lookUp(menu, first, flags, &from) || !findItem(handleValue(menu), last, flags, &to) ||
      !findItem(handleValue(menu), check, flags, &checked) || from.menu != to.menu || checked.menu != from.menu)
    return FALSE;
  // Also rejects a reversed range: with first at 4 and last at 2, no index passes both tests.
  if (checked.index < from.index || checked.index > to.index) return FALSE;
  for (size_t i = from.index; i <= to.index; ++i) {
    MenuItem &entry = from.menu->items[i];
    if (i == checked.index) entry.flags |= MF_CHECKED | MFT_RADIOCHECK;
    else entry.flags &= ~MF_CHECKED;
  }
  return TRUE;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  MenuObject *object = findMenu(menu);
  if (!object) return FALSE;
  // One past the last index matches no entry, so an item of -1 clears the default without choosing
  // a new one.
  size_t chosen = object->items.size();
  if (item != static_cast<UINT>(-1)) {
    Found found;
    // An id found in a sub-menu is refused, as the default is set only among this menu's own
    // entries.
    if (!findItem(handleValue(menu), item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &found) || found.menu != object)
      return FALSE;
    chosen = found.index;
  }
  for (size_t i = 0; i < object->items.size(); ++i) {
    MenuItem &entry = object->items[i];
    entry.flags = i == chosen ? entry.flags | MF_DEFAULT : entry.flags & ~MF_DEFAULT;
  }
  return TRUE;
}

BOOL DrawMenuBar(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  window->menuBarDraws++;
  paintMenuBar(window);
  return TRUE;
}

bool platformTestOpenSystemMenu(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return false;
  HMENU menu = GetSystemMenu(handle, FALSE);
  auto *object = menu ? findMenu(menu) : nullptr;
  if (!object) return false;
  // States set earlier are dropped before the messages go out, so the entries follow the window
  // again and only what the handlers now set counts.
  for (MenuItem &entry : object->items) {
    entry.stateSet = false;
    entry.flags &= ~kStateBits;
  }
  send(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  if (window->gone()) return true;
  // The high word 1 tells the procedure that the popup is the window's system menu.
  send(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 1));
  return true;
}

int platformTestMenuCount(void) { return handleCount(HandleKind::Menu); }

int platformTestAcceleratorTableCount(void) { return handleCount(HandleKind::Accelerator); }

bool platformTestMenuEntries(HMENU menu, std::vector<PlatformTestMenuEntry> *entries) {
  MenuObject *object = menuOf(menu);
  if (!object || !entries) return false;
  entries->clear();
  for (const MenuItem &entry : object->items)
    entries->push_back(PlatformTestMenuEntry{entry.text, entryFlags(*object, entry), entry.id, entry.data,
                                             handleOfValue<HMENU>(entry.popup)});
  return true;
}

int platformTestDrawMenuBarCount(HWND handle) {
  Window *window = peek(idOf(handle));
  return window ? window->menuBarDraws : -1;
}

// ---- Accelerator tables

namespace platform::windows {
namespace {

constexpr int kMostAccelerators = 32767;

struct AccelObject : HandleObject {
  std::vector<ACCEL> entries;
};

// The modifiers held now, as an entry's flags.
BYTE heldModifiers() {
  BYTE held = 0;
  // GetKeyState sets the top bit of its signed result while a key is down, so a negative value
  // means held.
  if (GetKeyState(VK_SHIFT) < 0) held |= FSHIFT;
  if (GetKeyState(VK_CONTROL) < 0) held |= FCONTROL;
  if (GetKeyState(VK_MENU) < 0) held |= FALT;
  return held;
}

bool matches(const ACCEL &entry, const MSG &message) {
  constexpr BYTE kModifiers = FSHIFT | FCONTROL | FALT;
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. The
      // mask keeps FVIRTKEY and other flag bits out of the comparison.
      return (entry.fVirt & FVIRTKEY) && entry.key == message.wParam &&
             (entry.fVirt & kModifiers) == heldModifiers();
    case WM_CHAR:
    case WM_SYSCHAR:
      // A character entry names the character; Alt is the only modifier
      // it asks about.
      return !(entry.fVirt & FVIRTKEY) && entry.key == message.wParam &&
             ((entry.fVirt & FALT) != 0) == ((heldModifiers() & FALT) != 0);
    default: return false;
  }
}

}  // namespace
}  // namespace platform::windows

HACCEL CreateAcceleratorTableA(ACCEL *entries, int count) {
  // A table with no entries is refused too, so a live table has at least one.
  if (!entries || count <= 0 || count > kMostAccelerators) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platformFaultHit("CreateAcceleratorTableA")) return nullptr;
  auto table = std::make_shared<AccelObject>();
  // The entries are copied, so the caller may free or reuse its array afterwards.
  table->entries.assign(entries, entries + count);
  uint32_t value = handleAdd(HandleKind::Accelerator, std::move(table));
  if (!value) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handleOfValue<HACCEL>(value);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  if (!handleGet(handleValue(table), HandleKind::Accelerator)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  handleRemove(handleValue(table));
  return TRUE;
}

int TranslateAcceleratorA(HWND handle, HACCEL table, MSG *message) {
  auto *object = static_cast<AccelObject *>(handleGet(handleValue(table), HandleKind::Accelerator));
  WindowRef window = findWindow(handle);
  if (!object || !window || !message) return 0;
  UINT id = 0;
  bool matched = false;
  // The first matching entry wins, so order in the table matters when two entries name the same
  // key.
  for (const ACCEL &entry : object->entries)
    if (matches(entry, *message)) {
      id = entry.cmd;
      matched = true;
      break;
    }
  if (!matched) return 0;
  // A child window has no menu bar, its menu field being used for the child's id. With 0 the
  // search finds nothing and the command is sent without a menu check.
  uint32_t bar = window->child() ? 0 : handleValue(window->menu);
  Found found;
  if (findByCommand(bar, id, 0, &found)) {
    // The menu is told as if it were opened, so that it brings its entries
    // up to date before the command is looked at.
    send(window, WM_INITMENU, static_cast<WPARAM>(bar), 0);
    // Only the sub-menu that directly holds the entry is announced; an entry in the bar itself has
    // no parent and skips this.
    if (!window->gone() && found.parent)
      send(window, WM_INITMENUPOPUP, static_cast<WPARAM>(found.handle),
           MAKELPARAM(static_cast<UINT>(found.parentIndex), 0));
    // The handlers may have rebuilt the menu, so the entry is searched for again. If the window or
    // the entry is gone, the key still counts as handled but no command is sent.
    if (window->gone() || !findByCommand(bar, id, 0, &found)) return 1;
    // A disabled command swallows its key: answering 1 keeps the caller from passing it on as
    // ordinary input.
    if (entryFlags(*found.menu, found.item()) & (MF_GRAYED | MF_DISABLED)) return 1;
  }
  // The high word 1 marks the command as coming from an accelerator rather than from a menu. A
  // command that is in no menu is sent as well.
  send(window, WM_COMMAND, MAKEWPARAM(id, 1), 0);
  return 1;
}
