// Attribute resolution of dialog items: the owner tables (a window's and
// nobody's), the chains own value, class default, owner, application, the
// visibility tests and the key dictionaries of an open item.
#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitem_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "window/app/vwindowevent.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/native/vwindowmsw.h"

namespace vdialogiteminternal {

namespace {

// Finds the attributes of a dialog item by asking one level after another until one of them has an
// answer. An owner is reached through a table of functions and an untyped owner pointer, both held
// by the item's list; kWindow serves a window, and kNone stands in where there is no list or no
// table. ownerInterfaceOf and ownerOf supply that pair, and the determine functions call through
// it. Cursor and font take the first non-null answer, while colour queries go through
// vdialogItemDetermineColorsByMask. The key dictionary functions need an open item, and the two
// getters create their dictionary on first use.
vapplication *application() { return vapplicationGetCurrent(); }

// ---- nobody's table -----------------------------------------------------------------------------

vwindow *noneWindow(void *) { return nullptr; }
vcursor *noneCursor(void *) { return vapplicationDetermineCursor(application()); }
vfont *noneFont(void *) { return vapplicationDetermineFont(application()); }
void noneColorList(void *, uint32_t mask, vcolorShared *const *colours, const int32_t *list, int count,
                   vcolorShared **out) {
  vapplicationDetermineColorList(application(), mask, colours, list, count, out);
}
int noneLineWidth(void *) { return vapplicationDetermineLineWidth(application()); }
// With no owner nothing bounds the item, so both area entries of kNone answer a rectangle at 0, 0
// whose sides are the largest signed 16-bit value.
void wholePlane(void *, vrect *out) { *out = {0, 0, 32767, 32767}; }
// Raises rather than answering null, so a caller that goes through kNone for a key dictionary gets
// no value to test.
[[noreturn]] vdict *noKeys(void *) { fail(&vexArgClass, "an item in no dialog has no key dictionaries", "vdialogItemGetKeyDict"); }
int always(void *) { return 1; }
// Dispatches through the class of the current application, so an application class that overrides
// the colour slot also decides for items without an owner.
void noneColors(void *, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vapplication *a = application();
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_DETERMINE_COLORS)(a, known, mask, out);
}
// The null device is selected before any attribute is set, as there is no owner to draw on.
// Colours and font are skipped when the application answers null; the line width is a number and
// is set regardless.
void noneBeginDraw(void *) {
  vdrawUseNullDevice();
  vapplication *a = application();
  vcolorShared *foreground = vapplicationDetermineColor(a, vcolorSchemeFOREGROUND);
  vcolorShared *background = vapplicationDetermineColor(a, vcolorSchemeBACKGROUND);
  if (foreground) vdrawCurrentOps->setColor(foreground);
  if (background) vdrawSetBackground(background);
  if (vfont *font = vapplicationDetermineFont(a)) vdrawCurrentOps->setFont(font);
  vdrawCurrentOps->setLineWidth(vapplicationDetermineLineWidth(a));
}
void identityPoint(void *, int x, int y, int *outX, int *outY) {
  *outX = x;
  *outY = y;
}
void copyRect(void *, const vrect *rect, vrect *out) { *out = *rect; }

constexpr vdialogItemOwnerInterface kNone = {
    vdialogItemOWNER_VISIBILITY | vdialogItemOWNER_DRAWING,
    noneWindow, noneCursor, noneFont, noneColorList, noneLineWidth, wholePlane, wholePlane, noKeys, noKeys,
    always, always, noneColors, noneBeginDraw, identityPoint, copyRect,
};

// ---- a window's table (a dialog) ----------------------------------------------------------------------

vwindow *windowOf(void *owner) { return static_cast<vwindow *>(owner); }
// The window functions cast the untyped owner without a check, so kWindow may only be paired with
// an owner that really is a vwindow.
vwindow *windowWindow(void *owner) { return windowOf(owner); }
vcursor *windowCursor(void *owner) { return vwindowDetermineCursor(windowOf(owner)); }
vfont *windowFont(void *owner) { return vwindowDetermineFont(windowOf(owner)); }
void windowColorList(void *owner, uint32_t mask, vcolorShared *const *colours, const int32_t *list, int count,
                     vcolorShared **out) {
  vwindowDetermineColorList(windowOf(owner), mask, colours, list, count, out);
}
int windowLineWidth(void *owner) { return vwindowDetermineLineWidth(windowOf(owner)); }
// Drops the window's own position: a window at 50, 40 of 200 by 100 gives 0, 0, 200, 100.
void windowArea(void *owner, vrect *out) {
  const vrect *rect = vwindowGetRect(windowOf(owner));
  *out = {0, 0, rect->width, rect->height};
}
vdict *windowKeyCommands(void *owner) { return vwindowGetKeyCommandDict(windowOf(owner)); }
vdict *windowKeyItems(void *owner) { return vwindowGetKeyItemDict(windowOf(owner)); }
void windowColors(void *owner, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vwindow *w = windowOf(owner);
  vclassGetSlot(vwindowClassOf(w), vwindowSLOT_DETERMINE_COLORS)(w, known, mask, out);
}
void windowBeginDraw(void *owner) { vwindowDrawBegin(windowOf(owner), 0); }

// The entries are positional. The last two, for points and rectangles, are null here, whereas
// kNone fills them with plain copies, so code calling them through a table must allow for null.
constexpr vdialogItemOwnerInterface kWindow = {
    vdialogItemOWNER_VISIBILITY | vdialogItemOWNER_DRAWING,
    windowWindow, windowCursor, windowFont, windowColorList, windowLineWidth, windowArea, windowArea,
    windowKeyCommands, windowKeyItems, always, always, windowColors, windowBeginDraw, nullptr, nullptr,
};

void checkOpen(const vdialogItem *item, const char *procedure) {
  if (!(item->flags & vdialogItemOPEN)) fail(&vexArgNotOpenClass, "the item is not open", procedure);
}

}  // namespace

// Never answers null: a missing list and a list without a table both lead to kNone, so callers can
// call through the result directly.
const vdialogItemOwnerInterface *ownerInterfaceOf(const vdialogItem *item) {
  return item->list && item->list->ownerInterface ? item->list->ownerInterface : &kNone;
}

// May be null, or belong to a list without a table; the functions of kNone ignore the pointer, so
// the pair still works.
void *ownerOf(const vdialogItem *item) { return item->list ? item->list->owner : nullptr; }

}  // namespace vdialogiteminternal

using namespace vdialogiteminternal;

const vdialogItemOwnerInterface *vdialogItemGetNoneOwnerInterface(void) { return &kNone; }
const vdialogItemOwnerInterface *vdialogItemGetWindowOwnerInterface(void) { return &kWindow; }

// ---- chains ----------------------------------------------------------------------------------------------

vcursor *vdialogItemDetermineCursor(vdialogItem *item) {
  if (vcursor *own = vdialogItemGetCursor(item)) return own;
  if (vcursor *cls = vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_CURSOR)) return cls;
  // An item without a list goes straight to the application below. That last line also catches an
  // owner that answers null.
  if (item->list) {
    if (vcursor *inherited = ownerInterfaceOf(item)->cursor(ownerOf(item))) return inherited;
  }
  return vapplicationDetermineCursor(vapplicationGetCurrent());
}

vfont *vdialogItemDetermineFont(vdialogItem *item) {
  if (vfont *own = vdialogItemGetFont(item)) return own;
  if (vfont *cls = vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_FONT)) return cls;
  if (item->list) {
    if (vfont *inherited = ownerInterfaceOf(item)->font(ownerOf(item))) return inherited;
  }
  return vapplicationDetermineFont(vapplicationGetCurrent());
}

// The chain ends at the class: neither owner nor application is asked, so the result can be null.
vimage *vdialogItemDetermineImage(vdialogItem *item) {
  if (vimage *own = vdialogItemGetImage(item)) return own;
  return vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_IMAGE);
}

// There is no own or class value for the line width; the owner comes first.
int vdialogItemDetermineLineWidth(vdialogItem *item) {
  if (item->list) return ownerInterfaceOf(item)->lineWidth(ownerOf(item));
  return vapplicationDetermineLineWidth(vapplicationGetCurrent());
}

vcolorShared *vdialogItemDetermineColor(vdialogItem *item, int index) {
  if (index < 0 || index >= vcolorSchemeENTRY_COUNT)
    fail(&vexArgRangeClass, "colour index out of range", "vdialogItemDetermineColor");
  vcolorScheme known{}, out{};
  // Asks for a single entry, for example mask 8 for index 3. An entry that no level supplied is
  // missing from the answered mask and becomes null.
  vdialogItemDetermineColorsByMask(item, &known, 1u << index, &out);
  return (out.mask >> index) & 1u ? out.entries[index] : nullptr;
}

void vdialogItemDetermineColors(vdialogItem *item, uint32_t mask, vcolorScheme *out) {
  vcolorScheme known{};
  vdialogItemDetermineColorsByMask(item, &known, mask & vcolorSchemeALL, out);
}

void vdialogItemDetermineDrawColors(vdialogItem *item, uint32_t mask, vcolorScheme *out) {
  // Only the item's own flag decides here; unlike vdialogItemIsEnabled, the owner is not asked.
  if (item->flags & vdialogItemENABLED) {
    vdialogItemDetermineColors(item, mask, out);
    return;
  }
  // Keeps the odd-numbered entries and replaces each requested even one by its odd neighbour: mask
  // 0x5 becomes 0xF after the shift and 0xA after the masking.
  vdialogItemDetermineColors(item, (mask | mask << 1) & 0xAAAAAA, out);
  vcolorSchemeUseDisabled(out);
}

void vdialogItemDetermineColorList(vdialogItem *item, uint32_t mask, vcolorShared *const *colours,
                                   const int32_t *list, int count, vcolorShared **out) {
  vcolorScheme known{};
  if (colours) {
    // One colour per set bit of the mask, lowest first, into the scheme's
    // parallel array.
    vcolorShared *array[vcolorSchemeENTRY_COUNT] = {};
    // Counts the colours used so far, not the entries: mask 0xA with two colours puts the first in
    // entry 1 and the second in entry 3.
    int next = 0;
    for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
      if ((mask >> i) & 1u) array[i] = colours[next++];
    vcolorSchemeSetArray(&known, mask & vcolorSchemeALL, array);
  }
  vcolorScheme result{};
  // The index list serves twice, as a mask for the query and then to pick the answers for out.
  // Without colours nothing is known beforehand and the mask argument has no effect.
  vdialogItemDetermineColorsByMask(item, &known, vcolorSchemeMaskFromList(list, count), &result);
  vcolorSchemeGetEntries(&result, list, count, out);
}

vwindow *vdialogItemGetWindow(vdialogItem *item) {
  if (!item->list) return nullptr;
  return ownerInterfaceOf(item)->window(ownerOf(item));
}

// An item in no list is judged by its own flag alone; otherwise the owner must be shown too.
int vdialogItemIsShown(vdialogItem *item) {
  return (item->flags & vdialogItemSHOWN) && (!item->list || vdialogItemListOwnerIsShown(item->list));
}

int vdialogItemIsEnabled(vdialogItem *item) {
  return (item->flags & vdialogItemENABLED) && (!item->list || vdialogItemListOwnerIsEnabled(item->list));
}

int vdialogItemIsDisplayed(vdialogItem *item) { return vdialogItemIsShown(item) && (item->flags & vdialogItemOPEN); }

int vdialogItemIsFocusDisplayed(vdialogItem *item) {
  uint16_t wanted = vdialogItemSHOWN | vdialogItemENABLED | vdialogItemOPEN | vdialogItemFOCUSED;
  // The four own flags are compared in one step before the owners are asked, so an item lacking
  // one of them costs no further calls.
  return (item->flags & wanted) == wanted && vdialogItemIsShown(item) && vdialogItemIsEnabled(item);
}

// ---- key dictionaries -------------------------------------------------------------------------------------

vdict *vdialogItemGetKeyCommandDict(vdialogItem *item) {
  checkOpen(item, "vdialogItemGetKeyCommandDict");
  vdialogItemAttributes *a = attributesOf(item);
  // Asking creates the dictionary; vdialogItemHasKeyItemDict reads the attributes without creating
  // anything.
  if (!a->keyCommands) a->keyCommands = vdictCreate(vdictHashPointer);
  return a->keyCommands;
}

vdict *vdialogItemGetKeyItemDict(vdialogItem *item) {
  checkOpen(item, "vdialogItemGetKeyItemDict");
  vdialogItemAttributes *a = attributesOf(item);
  if (!a->keyItems) a->keyItems = vdictCreate(vdictHashPointer);
  return a->keyItems;
}

int vdialogItemHasKeyItemDict(vdialogItem *item) {
  checkOpen(item, "vdialogItemHasKeyItemDict");
  return item->attributes && item->attributes->keyItems;
}

const vname *vdialogItemLookupKeyCommand(vdialogItem *item, int32_t key) {
  checkOpen(item, "vdialogItemLookupKeyCommand");
  // The whole search is passed as a function of the key word, so for each word tried the item's
  // own dictionary comes before the key map of its class.
  return _vwindowLookupKeyAsEither(static_cast<uint32_t>(key), [item](uint32_t word) -> const vname * {
    const int k = static_cast<int32_t>(word);
    if (item->attributes && item->attributes->keyCommands)
      if (const vname *found = vcommandLookupKey(item->attributes->keyCommands, k)) return found;
    vdict *classKeys = vobjectGetClassKeyMap(vdialogItemClassOf(item));
    return classKeys ? vcommandLookupKey(classKeys, k) : nullptr;
  });
}

vdialogItem *vdialogItemLookupKeyItem(vdialogItem *item, int32_t key) {
  checkOpen(item, "vdialogItemLookupKeyItem");
  // There is no class level for key items, so nothing is left to search without a dictionary. The
  // function below relies on this test when it uses keyItems unchecked.
  if (!item->attributes || !item->attributes->keyItems) return nullptr;
  return _vwindowLookupKeyAsEither(static_cast<uint32_t>(key), [item](uint32_t word) {
    return static_cast<vdialogItem *>(
        const_cast<void *>(vdictGet(item->attributes->keyItems, keyLookup(static_cast<int32_t>(word)))));
  });
}
