// The native-menu hooks: the installed table, or the defaults that treat
// every menu as not shown natively.
#include "dialog/menu/vmenunative.h"

namespace {

// Takes the item without reading it, so that the answer is the same for an item that has no menu
// yet.
int ownerDrawn(vmenuItem *) { return 1; }
void noDestroy(vmenu *, int) {}
void noInsert(vmenu *, vmenuItem *, int) {}
// Clears the caller's record, so that a save made while no native layer is installed hands back
// zero words instead of leftovers. A null state is skipped.
void noSave(vmenu *, vmenuNativeState *state) {
  if (state) *state = {};
}
void noRestore(vmenu *, const vmenuNativeState *) {}
void noRemove(vmenu *, vmenuItem *) {}
void noMove(vmenu *, int, int) {}
void noItemFlag(vmenuItem *, int) {}
void noDefault(vmenu *, vmenuItem *) {}
void noItemChanged(vmenu *, vmenuItem *, int) {}
void noMenuChanged(vmenu *, int) {}

// The entries are positional and must follow the field order of vmenuNativeHooks. noItemFlag
// stands twice because enableItem and checkItem share a signature.
constexpr vmenuNativeHooks kDefaults = {ownerDrawn, noDestroy,  noInsert,   noSave,        noRestore,    noRemove,
                                        noMove,     noItemFlag, noItemFlag, noDefault,     noItemChanged, noMenuChanged};
// Constant-initialized, so the hooks can already be called from another file's static
// constructors.
constinit vmenuNativeHooks table = kDefaults;
constinit bool installed = false;

}  // namespace

// A table that leaves an entry null gets the default for it.
template <class F>
void fill(F &entry, F fallback) {
  if (!entry) entry = fallback;
}

// Replaces the whole table: an entry left null gets its default, not the function of an earlier
// install. This lets the inline calls go through the table without null checks.
void vmenuNativeSetHooks(const vmenuNativeHooks *hooks) {
  table = hooks ? *hooks : kDefaults;
  // Follows the pointer alone, so a table full of null entries still counts as installed.
  installed = hooks != nullptr;
  fill(table.itemIsOwnerDrawn, kDefaults.itemIsOwnerDrawn);
  fill(table.destroy, kDefaults.destroy);
  fill(table.insertMenuItem, kDefaults.insertMenuItem);
  fill(table.saveState, kDefaults.saveState);
  fill(table.restoreState, kDefaults.restoreState);
  fill(table.removeItem, kDefaults.removeItem);
  fill(table.moveItem, kDefaults.moveItem);
  fill(table.enableItem, kDefaults.enableItem);
  fill(table.checkItem, kDefaults.checkItem);
  fill(table.setDefaultItem, kDefaults.setDefaultItem);
  fill(table.itemChanged, kDefaults.itemChanged);
  fill(table.menuChanged, kDefaults.menuChanged);
}

const vmenuNativeHooks *vmenuNativeGetHooks(void) { return &table; }

int vmenuNativeIsInstalled(void) { return installed ? 1 : 0; }
