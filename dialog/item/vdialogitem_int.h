// What the item files share: the interned names, the module record, the
// attributes record made on need, notifications and the look's flags.
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "runtime/vex.h"
#include "runtime/vpool.h"

namespace vdialogiteminternal {

struct Names {
  const vname *data, *title, *cursor, *menu, *font, *foreground, *foregroundHilite, *background,
      *backgroundHilite, *lineWidth, *image, *mnemonic, *shown, *state, *border, *imageMask, *rect, *bounds,
      *minSize, *flags, *space, *command, *operand, *dispatch, *enabled, *disabled, *trueName, *falseName, *key,
      *classes, *event, *focus, *confirm, *abandon, *defaultFocus, *currentConfirm, *solution, *itemCount, *select,
      *menuBar, *accelerator, *oldValue, *value;
};
const Names &names(void);

// A pending press with the Menu binding (CUA and Win95 pop the menu up on
// the release): where and when, whether the pointer moved away since, and
// whether a release may pop the menu up.
struct MenuPress {
  int x = 0, y = 0;
  vtime time = {};
  bool moved = true;
  bool armed = false;
};

// Records a press in the record (armed, not moved).
void armMenuPress(MenuPress &press, const vevent *event);
// Marks the press moved when the pointer is more than 2 pixels away on
// either axis; 1 when the record is armed.
int trackMenuPress(MenuPress &press, const vevent *event);
// 1 when the record is armed and not moved, the release within 2 pixels of
// the press on both axes and earlier than the limit (nanoseconds) and the
// double-click interval; a zero limit skips the distance and time tests.
bool menuPressCounts(const MenuPress &press, const vevent *release, int64_t limitNanoseconds);
inline void disarmMenuPress(MenuPress &press) {
  press.moved = true;
  press.armed = false;
}

struct Module {
  vclass *item, *label, *line, *box;
  MenuPress cuaPress, win95Press;
  vdict *attributes;
  vcommandSpace *space;
  vdict *keyMap;
  vpool *attributesPool;
  bool building;
};
Module &module(void);

[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure);

vdialogItem *asItem(void *object);
// The attributes record, made on first need.
vdialogItemAttributes *attributesOf(vdialogItem *item);
void announce(vdialogItem *item, const vname *attribute, const void *old, const void *value);

// The current look's flags and kind (built on first use).
uint32_t lookFlags(void);
int lookKind(void);

// The owner interface of the item's list (the none table in no list).
const vdialogItemOwnerInterface *ownerInterfaceOf(const vdialogItem *item);
void *ownerOf(const vdialogItem *item);

// The lookup key of a key word in a key dictionary (key + 1, the word
// sign-extended as the window's dictionaries store it).
inline const void *keyLookup(int32_t key) {
  return reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(key) + 1));
}

// The menu and inner-item registration slots.
const vdialogItemMenuHooks &menuHooks(void);

// Opens and closes an item's key and cursor registrations (slots 53, 54).
void registerMnemonic(vdialogItem *item, int character, bool on);
// The menu's accelerators in the owner's key dictionaries: "Accelerator"
// and the item (on), or none (off).
void registerMenuKeys(vdialogItem *item, vobject *menu, bool on);

// Rectangles.
vrect grown(const vrect &rect, int margin);
bool rectEmpty(const vrect &rect);

// The item classes' label, line and box slots (vdialogitemkinds.cpp).
void fillLabelClass(vclass *cls);
void fillLineClass(vclass *cls);
void fillBoxClass(vclass *cls);

}  // namespace vdialogiteminternal
