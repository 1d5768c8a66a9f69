// Menus in the handle table, the system menu of each top-level window.
#include <vector>

#include "platform/menu.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED;

struct MenuItem {
  UINT id = 0;
  UINT flags = 0;
  bool stateSet = false;  // a system menu entry's state set by EnableMenuItem
};

struct MenuObject : HandleObject {
  std::vector<MenuItem> items;
  uint32_t systemOf = 0;  // the window whose system menu it is
};

MenuObject *findMenu(HMENU menu) {
  auto *object = static_cast<MenuObject *>(handleGet(handleValue(menu), HandleKind::Menu));
  if (!object) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return object;
}

// The flags of a system menu entry as its window stands now.
UINT systemFlags(const MenuObject &menu, const MenuItem &item) {
  const Window *window = peek(menu.systemOf);
  if (!window || item.flags & MF_SEPARATOR || item.stateSet) return item.flags;
  bool normal = !window->iconic() && !window->zoomed();
  bool gray = false;
  switch (item.id) {
    case SC_RESTORE: gray = normal; break;
    case SC_MOVE: gray = window->zoomed(); break;
    case SC_SIZE: gray = !normal || !(window->style & static_cast<LONG>(WS_THICKFRAME)); break;
    case SC_MINIMIZE: gray = window->iconic() || !(window->style & static_cast<LONG>(WS_MINIMIZEBOX)); break;
    case SC_MAXIMIZE: gray = window->zoomed() || !(window->style & static_cast<LONG>(WS_MAXIMIZEBOX)); break;
  }
  return gray ? item.flags | MF_GRAYED : item.flags;
}

// The entry named by command id or position, or null.
MenuItem *findItem(MenuObject &menu, UINT item, UINT flags) {
  for (size_t i = 0; i < menu.items.size(); ++i) {
    MenuItem &entry = menu.items[i];
    bool match = flags & MF_BYPOSITION ? i == item : !(entry.flags & (MF_SEPARATOR | MF_POPUP)) && entry.id == item;
    if (match) return &entry;
  }
  return nullptr;
}

}  // namespace

void dropMenus(Window &window) {
  if (window.systemMenu) handleRemove(window.systemMenu);
  window.systemMenu = 0;
  uint32_t bar = handleValue(window.menu);
  if (bar && handleGet(bar, HandleKind::Menu)) handleRemove(bar);
  window.menu = nullptr;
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
  if (object->systemOf) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  handleRemove(handleValue(menu));
  return TRUE;
}

HMENU GetSystemMenu(HWND handle, BOOL revert) {
  WindowRef window = findWindow(handle);
  if (!window || window->child()) return nullptr;
  if (revert) {
    if (window->systemMenu) handleRemove(window->systemMenu);
    window->systemMenu = 0;
    return nullptr;
  }
  if (!handleGet(window->systemMenu, HandleKind::Menu)) {
    auto menu = std::make_shared<MenuObject>();
    menu->systemOf = window->id;
    menu->items = {{SC_RESTORE, 0}, {SC_MOVE, 0}, {SC_SIZE, 0}, {SC_MINIMIZE, 0},
                   {SC_MAXIMIZE, 0}, {0, MF_SEPARATOR}, {SC_CLOSE, 0}};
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
  if (!object || position < 0 || static_cast<size_t>(position) >= object->items.size()) return static_cast<UINT>(-1);
  const MenuItem &item = object->items[static_cast<size_t>(position)];
  return item.flags & MF_POPUP ? static_cast<UINT>(-1) : item.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuObject *object = findMenu(menu);
  const MenuItem *entry = object ? findItem(*object, item, flags) : nullptr;
  if (!entry) return static_cast<UINT>(-1);
  return object->systemOf ? systemFlags(*object, *entry) : entry->flags;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  MenuObject *object = findMenu(menu);
  MenuItem *entry = object ? findItem(*object, item, enable) : nullptr;
  if (!entry) return static_cast<UINT>(-1);
  UINT previous = (object->systemOf ? systemFlags(*object, *entry) : entry->flags) & kStateBits;
  entry->flags = (entry->flags & ~kStateBits) | (enable & kStateBits);
  entry->stateSet = true;
  return previous;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
  MenuObject *object = findMenu(menu);
  MenuItem *entry = object ? findItem(*object, item, flags) : nullptr;
  if (!entry) return FALSE;
  object->items.erase(object->items.begin() + (entry - object->items.data()));
  return TRUE;
}

BOOL EndMenu(void) { return TRUE; }

bool platformTestOpenSystemMenu(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return false;
  HMENU menu = GetSystemMenu(handle, FALSE);
  auto *object = menu ? findMenu(menu) : nullptr;
  if (!object) return false;
  for (MenuItem &entry : object->items) {
    entry.stateSet = false;
    entry.flags &= ~kStateBits;
  }
  send(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  if (window->gone()) return true;
  send(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 1));
  return true;
}

int platformTestMenuCount(void) { return handleCount(HandleKind::Menu); }
