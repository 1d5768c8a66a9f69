// What the menu item and item list files share: interned names, the look
// the classes were built for, the menu operations and the rows' geometry.
#pragma once

#include <cstdint>

#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "runtime/vex.h"

namespace vmenuiteminternal {

struct Names {
  const vname *data, *title, *font, *foreground, *foregroundHilite, *lineWidth, *key, *accelerator, *mnemonic,
      *state, *exclusive, *toggle, *enabled, *disabled, *trueName, *falseName, *on, *off, *flags, *subMenu, *size,
      *defaultName, *systemFont, *oldValue, *value, *itemList, *classes;
};
const Names &names(void);

[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure);

// The look kind and flags the classes were built for.
int lookKind(void);
uint32_t lookFlags(void);
// The menu operations (the defaults until the menu class installs its own).
const vmenuItemMenuOps &menuOps(void);
// The look uses native menus and the menu has one.
bool shownNatively(vmenu *menu);
// 1 when the item is drawn by the native menu (flag 0x20 with a native menu).
bool nativeDraws(vmenuItem *item);

// Rows: the top edge of a row in the menu's coordinates, from the layout.
// Visible rows only; others are placed as if the list scrolled to them.
int rowTop(const vmenuItemListGeometry *g, int index);
// The separator class (the list bounds exclusive groups with it).
vclass *separatorClass(void);

inline int16_t clamp16(int value) {
  return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

}  // namespace vmenuiteminternal
