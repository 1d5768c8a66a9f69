// The dialog item class: class data and build, the instance's life (init,
// destroy, copy, load, store), attributes by number, reactions to
// attribute changes, commands and keys.
#include "dialog/item/vdialogitem.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "dialog/item/vdialogitem_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/item/vdialogitemsub.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobjectload.h"
#include "resource/prefs/vpref.h"
#include "resource/prefs/vprefdict.h"
#include "runtime/vdict.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vappshared_int.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace vdialogiteminternal {

namespace {

// Implements the base class for the things a dialog shows, together with its label, line and box
// subclasses. An item has a small fixed part and an attributes record that attributesOf makes on
// demand. Setters with a visible effect store the value and then announce it; the notification
// reaches itemNotify, where react repaints, moves cursor rectangles or re-registers keys before it
// goes on to the owning list. Opening an item registers its cursor and keys, and closing takes
// them back. Colours missing on the item are sought in its class, then in the owning list or,
// without one, the application. buildClasses has to run before an item exists, because it makes
// the class and the record pool.
constinit Module state = {};
constexpr const char kEmptyTitle[] = "";

vclass *attributedClass() { return vobjectGetAttributedClass(); }
vobject *cursorObject(vcursor *cursor) { return &cursor->image.pixmap.object; }
vobject *imageObject(vimage *image) { return &image->pixmap.object; }
vobject *spaceObject(vcommandSpace *space) { return &space->object; }

void noMenuAttach(vobject *, vwindow *) {}
void noMenuAccelerators(vobject *, vdict *, const void *) {}
int noMenuPopupAtEvent(vobject *, vobject *, vevent *) { return 0; }
int noMenuPopupAgainst(vobject *, vobject *, const vrect *, int, int, vevent *) { return 0; }
int noMenuAccelerator(vobject *, vobject *, vevent *) { return 0; }
int noMenuHelp(vwindow *, int, int) { return 0; }
// Without the menus no stored object can be a menu.
int noMenuIsMenu(const vobject *) { return 0; }
constexpr vdialogItemMenuHooks kNoMenuHooks = {noMenuAttach,      noMenuAccelerators, noMenuPopupAtEvent, noMenuPopupAgainst,
                                               noMenuAccelerator, noMenuHelp,         noMenuIsMenu};
// Held by value: vdialogItemSetMenuHooks copies the caller's table into it, so that table need not
// stay alive.
constinit vdialogItemMenuHooks menuHookTable = kNoMenuHooks;

vdialogItem *ownFocused(vdialogItemList *list) { return vdialogItemListGetFocusItem(list); }
// Scans from index 0 and returns the first shown item whose rectangle contains the point, so of
// two overlapping items the one with the lower index wins. Disabled items are found too. The point
// must be in the same coordinates as the items' rectangles.
vdialogItem *ownItemAt(vdialogItemList *list, int x, int y) {
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if ((item->flags & vdialogItemSHOWN) && vrectContainsPoint(&item->rect, x, y)) return item;
  }
  return nullptr;
}
// The defaults look at the list's own items and do not descend into nested lists.
// vdialogItemSetInnerItemHooks swaps in functions that may.
constinit vdialogItemInnerFocusFunc innerFocus = ownFocused;
constinit vdialogItemInnerAtFunc innerAt = ownItemAt;

// ---- fields ---------------------------------------------------------------------------------------

vword defaultSize(vclass *cls) { return vclassGetSlot(cls, vdialogItemWORD_DEFAULT_SIZE); }

// Writes each field without releasing what was there, so it is meant for fresh memory only. Both
// itemInit and itemLoadInit call it, because loading starts from the superclass's load slot and
// does not pass through itemInit. The default size comes from a class word with the width in the
// high half and the height in the low half.
void setDefaults(vdialogItem *item) {
  item->notify = nullptr;
  item->data = nullptr;
  item->title = kEmptyTitle;
  item->attributes = nullptr;
  item->list = nullptr;
  item->mnemonic = 0;
  item->flags = vdialogItemFLAGS_NEW;
  vword size = defaultSize(vdialogItemClassOf(item));
  item->rect = {0, 0, static_cast<int16_t>(vdialogItemPairHigh(size)), static_cast<int16_t>(vdialogItemPairLow(size))};
}

// Frees the text only when the item owns it; a borrowed title or kEmptyTitle is left alone. Title
// and flag are reset together, so a second call finds nothing to free, and item->title stays a
// readable string.
void freeTitle(vdialogItem *item) {
  if (item->flags & vdialogItemOWNS_TITLE) vmemFree(const_cast<char *>(item->title));
  item->title = kEmptyTitle;
  item->flags &= static_cast<uint16_t>(~vdialogItemOWNS_TITLE);
}

// Errors are discarded so that a teardown in progress goes on with the remaining members.
void detachSpace(vdialogItem *item, vcommandSpace *space) {
  if (space) vexDiscarding([&] { vcommandSpaceRemoveObserver(space, &item->object); });
}

// Everything the attributes record holds, given back; the record goes too.
void releaseAttributes(vdialogItem *item) {
  // The record is taken off the item before its contents are destroyed, so code that reaches the
  // item during the releases below finds no attributes instead of a half-released record.
  vdialogItemAttributes *a = std::exchange(item->attributes, nullptr);
  if (!a) return;
  // Cursor, image and space may be borrowed, and their flag bits tell whether the item has to
  // destroy them. The menu has no such bit, because an item owns its menu in every case. The font
  // is not released here at all: the record merely points to it.
  if ((item->flags & vdialogItemOWNS_CURSOR) && a->cursor)
    vexDiscarding([&] { vinstanceDestroy(&cursorObject(a->cursor)->instance); });
  if ((item->flags & vdialogItemOWNS_IMAGE) && a->image)
    vexDiscarding([&] { vinstanceDestroy(&imageObject(a->image)->instance); });
  if (a->menu) vexDiscarding([&] { vinstanceDestroy(&a->menu->instance); });
  if (a->space) {
    // The item observes its space whether it owns it or not, so it leaves the observers first. A
    // borrowed space lives on and would otherwise keep a pointer to a dead item.
    detachSpace(item, a->space);
    if (item->flags & vdialogItemOWNS_SPACE) vexDiscarding([&] { vinstanceDestroy(&a->space->object.instance); });
  }
  if (a->keyCommands) vdictDestroy(a->keyCommands);
  if (a->keyItems) vdictDestroy(a->keyItems);
  // Colours are counted references: setColour, itemCopy and itemLoadInit each put one reference
  // into the record, and this gives it back.
  if (a->foreground) vcolorRelease(a->foreground);
  if (a->background) vcolorRelease(a->background);
  item->flags &= static_cast<uint16_t>(~(vdialogItemOWNS_CURSOR | vdialogItemOWNS_IMAGE | vdialogItemOWNS_SPACE));
  vpoolFree(state.attributesPool, a);
}

void releaseHeld(vdialogItem *item) {
  releaseAttributes(item);
  freeTitle(item);
}

// ---- the instance ---------------------------------------------------------------------------------

void itemInit(vinstance *instance) {
  // The superclass part comes first, since setDefaults reads the class through the instance.
  vclassGetSlot(attributedClass(), vinstanceSLOT_INIT)(instance);
  setDefaults(asItem(instance));
}

// Teardown runs from the outside in: close the item, withdraw its queued events, release what it
// holds, then let the superclass finish. Closing must come first because it needs the attributes,
// the list and the mnemonic to find the keys and the cursor rectangle it has to unregister.
void itemDestroy(vinstance *instance) {
  vdialogItem *item = asItem(instance);
  if (item->flags & vdialogItemOPEN) vexDiscarding([&] { vdialogItemClose(item); });
  // Nothing queued outlives the item it carries.
  veventWithdrawData(item);
  releaseHeld(item);
  vclassGetSlot(attributedClass(), vinstanceSLOT_DESTROY)(instance);
}

// Returns a clone of an owned object, and the object itself when it is null or borrowed. The cast
// back to T relies on the vobject sitting at the very start of T.
template <class T>
T *cloneOwned(T *object, bool owned, vobject *(*asObject)(T *)) {
  if (!object || !owned) return object;
  return reinterpret_cast<T *>(vobjectClone(asObject(object)));
}

void itemCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying onto itself must stop here: further down the destination's title and attributes are
  // freed, and those would be the source's own.
  if (sourceObject == destinationObject) return;
  vdialogItem *source = asItem(sourceObject);
  vdialogItem *to = asItem(destinationObject);
  // Invalidates the area the destination covers now. The call at the end does the same for the
  // rectangle taken from the source, so both the old and the new place are repainted.
  vdialogItemInval(to, 0);
  vclassGetSlot(attributedClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  vdialogItemAttributes *from = source->attributes;
  uint16_t flags = source->flags;
  // Everything that can fail is made first.
  vinstanceGuard cursor(from && from->cursor && (flags & vdialogItemOWNS_CURSOR)
                            ? &cursorObject(cloneOwned(from->cursor, true, cursorObject))->instance
                            : nullptr);
  vinstanceGuard image(from && from->image && (flags & vdialogItemOWNS_IMAGE)
                           ? &imageObject(cloneOwned(from->image, true, imageObject))->instance
                           : nullptr);
  vinstanceGuard space(from && from->space && (flags & vdialogItemOWNS_SPACE)
                           ? &spaceObject(cloneOwned(from->space, true, spaceObject))->instance
                           : nullptr);
  vinstanceGuard menu(from && from->menu ? &vobjectClone(from->menu)->instance : nullptr);
  vdictGuard keyCommands(from && from->keyCommands ? vdictClone(from->keyCommands) : nullptr);
  vdictGuard keyItems(from && from->keyItems ? vdictClone(from->keyItems) : nullptr);
  // An owned title is duplicated; a borrowed one is shared by pointer further down, so both items
  // then depend on the same text staying alive.
  vmemGuard<char> title((flags & vdialogItemOWNS_TITLE) ? vappinternal::copyText(vscribeLiteral(source->title)) : nullptr);

  to->notify = source->notify;
  to->data = source->data;
  to->mnemonic = source->mnemonic;
  to->rect = source->rect;
  // The destination's old title and record go only after the clones exist. If a clone fails, the
  // guards drop the ones already made and the destination still has its title and attributes.
  freeTitle(to);
  to->title = title.get() ? title.release() : source->title;
  releaseAttributes(to);
  // Must follow freeTitle and releaseAttributes, which read the destination's own ownership bits.
  // With the source's bits in place first, they would destroy borrowed objects or leave owned ones
  // behind.
  to->flags = static_cast<uint16_t>((to->flags & vdialogItemFLAGS_KEPT_BY_COPY) | (flags & vdialogItemFLAGS_COPIED));
  if (from) {
    vdialogItemAttributes *a = attributesOf(to);
    // A filled guard means a clone was made, and the record takes it over; an empty one means the
    // source only borrowed the object, and the pointer is shared. The menu is cloned whenever
    // there is one, as two items cannot own the same menu.
    a->cursor = cursor.get() ? reinterpret_cast<vcursor *>(cursor.release()) : from->cursor;
    a->image = image.get() ? reinterpret_cast<vimage *>(image.release()) : from->image;
    a->space = space.get() ? reinterpret_cast<vcommandSpace *>(space.release()) : from->space;
    a->menu = reinterpret_cast<vobject *>(menu.release());
    a->font = from->font;
    if ((a->foreground = from->foreground)) vcolorRetain(a->foreground);
    if ((a->background = from->background)) vcolorRetain(a->background);
    a->keyCommands = keyCommands.release();
    a->keyItems = keyItems.release();
    a->cursorRect = from->cursorRect;
    // The superclass copy knows nothing of the record, so the destination is entered as an
    // observer of its space and its menu is attached to the destination's window here.
    if (a->space) vcommandSpaceAddObserver(a->space, &to->object);
    if (a->menu) menuHookTable.attach(a->menu, vdialogItemGetWindow(to));
  }
  vdialogItemInval(to, 0);
}

// Makes a copy in raw memory. itemInit runs first because itemCopy releases the destination's old
// title and record and so needs valid fields. If the copy throws, what the new item has collected
// so far is given back before the error goes on.
vobject *itemCopyInit(vobject *source, vobject *memory) {
  itemInit(&memory->instance);
  try {
    itemCopy(source, memory);
  } catch (...) {
    vexDiscarding([&] { releaseHeld(asItem(memory)); });
    throw;
  }
  // The copy belongs to no list, whichever list holds the source; it has to be added to one to be
  // displayed.
  asItem(memory)->list = nullptr;
  return memory;
}

// ---- the stored form ---------------------------------------------------------------------------------

void readRect(vdialogItem *item, vresource resource) {
  // No stored rectangle is no error: the item keeps the class's default size at 0, 0. A stored one
  // must be an array of exactly four integers.
  vresource stored;
  if (!vresourceTestGet(resource, names().rect, &stored)) return;
  if (vresourceGetType(stored, nullptr) != vresARRAY || vresourceGetElementType(stored) != vresINTEGER ||
      vresourceCount(stored) != 4)
    fail(&vexArgClass, "\"Rect\" is not an array of 4 integers", "vdialogItemLoad");
  int16_t values[4];
  // Values are collected first and assigned together, so a bad one leaves item->rect as it was.
  // Each has to fit 16 bits: 32767 is accepted, while 40000 raises the range error instead of
  // wrapping to a negative number.
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t value = vresourceGetElementInteger(stored, i);
    if (value < INT16_MIN || value > INT16_MAX) fail(&vexArgRangeClass, "a \"Rect\" value does not fit 16 bits", "vdialogItemLoad");
    values[i] = static_cast<int16_t>(value);
  }
  item->rect = {values[0], values[1], values[2], values[3]};
}

// Builds an item from its stored form, where a missing entry leaves the default in place. Loaded
// objects go into the item's record with their ownership bit before the next one is read, so the
// handler at the end can release whatever an unfinished load has gathered.
void itemLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vdialogItem *item = asItem(memory);
  setDefaults(item);
  try {
    int32_t flags;
    // This assignment replaces the whole flag word, so it must come before the lines that add
    // ownership bits. Read later, it would wipe them, and the loaded title, cursor, image and
    // space would not be freed.
    if (vresourceTestGetInteger(resource, n.flags, &flags))
      item->flags = static_cast<uint16_t>(flags & vdialogItemFLAGS_STORED);
    vscribe *title = nullptr;
    if (vresourceTestGetScribe(resource, n.title, &title)) {
      item->title = vappinternal::copyText(title);
      item->flags |= vdialogItemOWNS_TITLE;
    }
    int mnemonic;
    // A mnemonic is kept as one byte, in line with itemSetMnemonic.
    if (vresourceTestGetCharacter(resource, n.mnemonic, &mnemonic)) item->mnemonic = static_cast<uint8_t>(mnemonic);
    readRect(item, resource);
    vresource stored;
    if (vresourceTestGet(resource, n.cursor, &stored)) {
      vcursor *cursor = vcursorLoad(stored);
      attributesOf(item)->cursor = cursor;
      item->flags |= vdialogItemOWNS_CURSOR;
    }
    if (vresourceTestGet(resource, n.menu, &stored)) {
      vobject *menu = vobjectLoadNew(stored);
      // An object that turns out not to be a menu is not in the record yet, so it is destroyed
      // here by hand before the error is raised. With the default hooks isMenu answers 0, so a
      // stored menu is rejected until a menu implementation has been registered.
      if (!menuHookTable.isMenu(menu)) {
        vinstanceDestroy(&menu->instance);
        fail(&vexArgClass, "the stored menu is not a menu", "vdialogItemLoad");
      }
      attributesOf(item)->menu = menu;
    }
    if (vresourceTestGet(resource, n.font, &stored)) {
      vfont *font = vfontLoad(stored);
      attributesOf(item)->font = font;
    }
    if (vresourceTestGet(resource, n.foreground, &stored)) {
      // The reference that comes with the loaded colour goes into the record as it is;
      // releaseAttributes gives it back, so no extra retain is needed.
      vcolorShared *colour = vcolorLoadIntern(stored);
      attributesOf(item)->foreground = colour;
    }
    if (vresourceTestGet(resource, n.background, &stored)) {
      vcolorShared *colour = vcolorLoadIntern(stored);
      attributesOf(item)->background = colour;
    }
    if (vresourceTestGet(resource, n.image, &stored)) {
      vimage *image = vimageLoad(stored);
      attributesOf(item)->image = image;
      item->flags |= vdialogItemOWNS_IMAGE;
    }
    if (vresourceTestGet(resource, n.space, &stored)) {
      vcommandSpace *space = vcommandSpaceLoadNew(stored);
      attributesOf(item)->space = space;
      item->flags |= vdialogItemOWNS_SPACE;
      // Matches the observer that releaseAttributes removes, also when a later step of a derived
      // load fails and vdialogItemReleaseLoaded is used.
      vcommandSpaceAddObserver(space, &item->object);
    }
  } catch (...) {
    vexDiscarding([&] { releaseHeld(item); });
    throw;
  }
}

// Writes the item into a resource that may already hold an older form of it. Each optional entry
// is therefore either written or removed, so a value the item no longer has does not come back on
// the next load.
void itemStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_STORE)(object, resource);
  vdialogItem *item = asItem(object);
  vresourceSetInteger(resource, n.flags, item->flags & vdialogItemFLAGS_STORED);
  if (item->title && item->title[0])
    vresourceSetString(resource, n.title, item->title, static_cast<uint32_t>(std::strlen(item->title)));
  else
    vresourceRemoveIfPresent(resource, n.title);
  if (item->mnemonic)
    vresourceSetCharacter(resource, n.mnemonic, item->mnemonic);
  else
    vresourceRemoveIfPresent(resource, n.mnemonic);
  // The old entry is removed and an array of four integers is created anew. The order x, y, width,
  // height is the one readRect takes back.
  vresourceRemoveIfPresent(resource, n.rect);
  vresource rect = vresourceCreateArray(resource, n.rect, vresINTEGER, 4);
  const int values[4] = {item->rect.x, item->rect.y, item->rect.width, item->rect.height};
  for (uint32_t i = 0; i < 4; ++i) vresourceSetElementInteger(rect, i, values[i]);
  vdialogItemAttributes *a = item->attributes;
  // Stores the object under the tag when it is present and may be written, else removes the tag.
  // Cursor, image and space are written only when owned; a borrowed one is left out of the stored
  // form. The menu passes true, being owned in every case.
  auto storeObject = [&](const vname *tag, bool write, vobject *stored) {
    if (write && stored)
      vobjectStore(stored, vresourceMake(resource, tag));
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeObject(n.cursor, item->flags & vdialogItemOWNS_CURSOR, a && a->cursor ? cursorObject(a->cursor) : nullptr);
  storeObject(n.menu, true, a ? a->menu : nullptr);
  if (a && a->font)
    vfontStore(a->font, vresourceMake(resource, n.font));
  else
    vresourceRemoveIfPresent(resource, n.font);
  auto storeColour = [&](const vname *tag, vcolorShared *colour) {
    if (colour)
      vcolorStore(&colour->color, vresourceMake(resource, tag));
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeColour(n.foreground, a ? a->foreground : nullptr);
  storeColour(n.background, a ? a->background : nullptr);
  storeObject(n.image, item->flags & vdialogItemOWNS_IMAGE, a && a->image ? imageObject(a->image) : nullptr);
  storeObject(n.space, item->flags & vdialogItemOWNS_SPACE, a && a->space ? spaceObject(a->space) : nullptr);
}

// ---- attributes by number (27, 28) -------------------------------------------------------------------

void setAttributeAt(vobject *object, int number, const void *value) {
  vdialogItem *item = asItem(object);
  const Names &n = names();
  void *given = const_cast<void *>(value);
  switch (number) {
    case vdialogItemATTRIBUTE_DATA:
      vdialogItemSetData(item, value);
      break;
    case vdialogItemATTRIBUTE_TITLE:
      // A null value stands for an empty title.
      vdialogItemSetTitle(item, vscribeString(value ? static_cast<const char *>(value) : ""));
      break;
    case vdialogItemATTRIBUTE_CURSOR:
      vdialogItemSetCursor(item, static_cast<vcursor *>(given));
      break;
    case vdialogItemATTRIBUTE_FONT:
      vdialogItemSetFont(item, static_cast<vfont *>(given));
      break;
    case vdialogItemATTRIBUTE_FOREGROUND:
      vdialogItemSetForeground(item, static_cast<vcolorShared *>(given));
      break;
    case vdialogItemATTRIBUTE_BACKGROUND:
      vdialogItemSetBackground(item, static_cast<vcolorShared *>(given));
      break;
    case vdialogItemATTRIBUTE_IMAGE:
      vdialogItemSetImage(item, static_cast<vimage *>(given));
      break;
    case vdialogItemATTRIBUTE_MNEMONIC:
      // Reads one byte of what value points to. getAttributeAt hands out the address of the 16-bit
      // field, whose first byte is the character on a little-endian machine.
      vdialogItemSetMnemonic(item, value ? static_cast<const unsigned char *>(value)[0] : 0);
      break;
    case vdialogItemATTRIBUTE_SHOWN:
      // Anything other than True hides the item, null included. State below is stricter and
      // ignores a name that is neither Enabled nor Disabled.
      if (value == n.trueName)
        vdialogItemShow(item);
      else
        vdialogItemHide(item);
      break;
    case vdialogItemATTRIBUTE_STATE:
      if (value == n.enabled)
        vdialogItemEnable(item);
      else if (value == n.disabled)
        vdialogItemDisable(item);
      break;
    case vdialogItemATTRIBUTE_BORDER:
      vdialogItemSetBorder(item, value == n.trueName);
      break;
    case vdialogItemATTRIBUTE_IMAGE_MASK:
      vdialogItemSetImageMask(item, value == n.trueName);
      break;
    case vdialogItemATTRIBUTE_RECT:
      if (value) vdialogItemSetRect(item, static_cast<const vrect *>(value));
      break;
    default:
      break;  // Menu, the highlight colours, other roles, LineWidth, Bounds, MinSize
  }
}

// Answers with the item's own values: a null font or colour means that nothing is set on the item
// itself, not that it draws without one. The class, the list and the application are not
// consulted.
const void *getAttributeAt(vobject *object, int number) {
  vdialogItem *item = asItem(object);
  const Names &n = names();
  vdialogItemAttributes *a = item->attributes;
  switch (number) {
    case vdialogItemATTRIBUTE_DATA:
      return item->data;
    case vdialogItemATTRIBUTE_TITLE:
      return item->title;
    case vdialogItemATTRIBUTE_CURSOR:
      return a ? a->cursor : nullptr;
    case vdialogItemATTRIBUTE_FONT:
      return a ? a->font : nullptr;
    case vdialogItemATTRIBUTE_FOREGROUND:
      return a ? a->foreground : nullptr;
    case vdialogItemATTRIBUTE_BACKGROUND:
      return a ? a->background : nullptr;
    case vdialogItemATTRIBUTE_IMAGE:
      return a ? a->image : nullptr;
    case vdialogItemATTRIBUTE_MNEMONIC:
      // Mnemonic and rectangle are returned as addresses inside the item. The result changes with
      // the item and is gone once the item is destroyed.
      return &item->mnemonic;
    case vdialogItemATTRIBUTE_SHOWN:
      return (item->flags & vdialogItemSHOWN) ? n.trueName : n.falseName;
    case vdialogItemATTRIBUTE_STATE:
      return (item->flags & vdialogItemENABLED) ? n.enabled : n.disabled;
    case vdialogItemATTRIBUTE_BORDER:
      return (item->flags & vdialogItemBORDER) ? n.trueName : n.falseName;
    case vdialogItemATTRIBUTE_IMAGE_MASK:
      return (item->flags & vdialogItemIMAGE_MASK) ? n.trueName : n.falseName;
    case vdialogItemATTRIBUTE_RECT:
      return &item->rect;
    default:
      return nullptr;
  }
}

// ---- reactions to attribute changes (29, 30) ----------------------------------------------------------

int attributeIndex(vdialogItem *item, const vname *selector) {
  // Looks the name up in the dictionary of the item's own class, so a subclass can add names. An
  // unknown or null selector gives -1, which matches no case in react or itemPropagateNotify.
  vdict *attributes = vobjectGetClassAttributeDict(vdialogItemClassOf(item));
  if (!selector || !attributes || !vdictContains(attributes, selector)) return -1;
  return vdictGetInteger(attributes, selector);
}

bool displayedWithCursor(vdialogItem *item) {
  return (item->flags & vdialogItemOPEN) && (item->flags & vdialogItemSHOWN) && vdialogItemDetermineCursor(item);
}

// The cursor rectangle in window coordinates: the item's rectangle clipped
// to the owner's visible part.
vrect cursorArea(vdialogItem *item) {
  // Without a list there is no owner to transform through, and the item's rectangle is returned
  // unchanged.
  vrect out = item->rect;
  if (item->list) vdialogItemListTransformRectClipped(item->list, &item->rect, &out);
  return out;
}

// Registers the cursor for the item's visible area and remembers that area. Removing and moving
// have to name the rectangle that was registered, and by then item->rect or the owner's clipping
// may have changed.
void addCursorRect(vdialogItem *item, vcursor *cursor) {
  vwindow *window = vdialogItemGetWindow(item);
  if (!window || !cursor || !vwindowIsOpen(window)) return;
  vrect area = cursorArea(item);
  attributesOf(item)->cursorRect = area;
  vwindowAddCursorRect(window, cursor, &area);
}

void removeCursorRect(vdialogItem *item, vcursor *cursor) {
  vwindow *window = vdialogItemGetWindow(item);
  if (!window || !cursor || !item->attributes || !vwindowIsOpen(window)) return;
  // The remembered area, not a freshly computed one, for the reason given at addCursorRect.
  vrect area = item->attributes->cursorRect;
  vexDiscarding([&] { vwindowRemoveCursorRect(window, cursor, &area); });
}

// The cursor stays the same and only its rectangle changes. The new area is remembered in the
// record before the window is told, so the next move or removal starts from it.
void moveCursorRect(vdialogItem *item) {
  vwindow *window = vdialogItemGetWindow(item);
  vcursor *cursor = vdialogItemDetermineCursor(item);
  if (!window || !cursor || !vwindowIsOpen(window)) return;
  vrect from = attributesOf(item)->cursorRect;
  vrect to = cursorArea(item);
  item->attributes->cursorRect = to;
  vwindowMoveCursorRect(window, cursor, &from, &to);
}

// Passes the notification to the owning list as something it observes. An item outside a list has
// nobody to tell.
void passUp(vdialogItem *item, const vname *selector, vdict *notification) {
  if (item->list) vobjectObserveNotify(vdialogItemListObject(item->list), selector, notification);
}

// Does what an attribute change calls for on the screen and in the key tables. It runs after the
// new value is stored, so the item already shows the new state and the old one is found in the
// notification. Changes of the item itself arrive through itemNotify, changes of its owner through
// itemPropagateNotify.
void react(vdialogItem *item, int index, vdict *notification) {
  const Names &n = names();
  switch (index) {
    case vdialogItemATTRIBUTE_TITLE:
    case vdialogItemATTRIBUTE_FONT:
    case vdialogItemATTRIBUTE_LINE_WIDTH:
    case vdialogItemATTRIBUTE_BORDER:
      // These attributes can alter how much room the item needs, so a MinSize change is sent as
      // well. MinSize has no case in this switch, so it causes no further reaction here.
      vobjectSendNotify(&item->object, n.minSize);
      vdialogItemInval(item, 0);
      break;
    case vdialogItemATTRIBUTE_CURSOR:
      if ((item->flags & vdialogItemOPEN) && (item->flags & vdialogItemSHOWN)) {
        auto *old = static_cast<vcursor *>(const_cast<void *>(vdictGet(notification, n.oldValue)));
        auto *now = static_cast<vcursor *>(const_cast<void *>(vdictGet(notification, n.value)));
        vclass *cls = vdialogItemClassOf(item);
        // Null means the class's cursor, on either side. Going from no cursor to an explicit copy
        // of the class's cursor pointer is therefore no change, and the window is not touched.
        if (!old) old = vclassGetSlot(cls, vdialogItemWORD_CURSOR);
        if (!now) now = vclassGetSlot(cls, vdialogItemWORD_CURSOR);
        if (old != now) {
          removeCursorRect(item, old);
          addCursorRect(item, now);
        }
      }
      break;
    case vdialogItemATTRIBUTE_MENU:
      vobjectSendNotify(&item->object, n.minSize);
      // A closed item has no keys registered; itemOpen will enter those of the menu it finds then.
      // The old menu's keys go before the new one's come in: if both use the same accelerator, the
      // reverse order would erase the new entry.
      if (item->flags & vdialogItemOPEN) {
        if (auto *old = static_cast<vobject *>(const_cast<void *>(vdictGet(notification, n.oldValue))))
          registerMenuKeys(item, old, false);
        if (auto *now = static_cast<vobject *>(const_cast<void *>(vdictGet(notification, n.value))))
          registerMenuKeys(item, now, true);
      }
      break;
    case vdialogItemATTRIBUTE_FOREGROUND:
    case vdialogItemATTRIBUTE_FOREGROUND_HILITE:
    case vdialogItemATTRIBUTE_BACKGROUND:
    case vdialogItemATTRIBUTE_BACKGROUND_HILITE:
    case vdialogItemATTRIBUTE_COLOR:
    case vdialogItemATTRIBUTE_STATE:
      vdialogItemInval(item, vdialogItemINVAL_COLOR);
      break;
    case vdialogItemATTRIBUTE_IMAGE: {
      vobjectSendNotify(&item->object, n.minSize);
      // Both the old and the new picture count. An image without a mask asks for a colour
      // invalidation; a masked image or none passes 0.
      for (const vname *key : {n.oldValue, n.value}) {
        auto *image = static_cast<const vimage *>(vdictGet(notification, key));
        vdialogItemInval(item, image && !image->mask ? vdialogItemINVAL_COLOR : 0);
      }
      break;
    }
    case vdialogItemATTRIBUTE_MNEMONIC:
      if (item->flags & vdialogItemOPEN) {
        // Read as 16-bit values because itemSetMnemonic announces the addresses of two of them.
        // Zero means no mnemonic, so going from 0 to 'a' only registers and going back only
        // unregisters. Old goes before new here as well.
        auto *old = static_cast<const uint16_t *>(vdictGet(notification, n.oldValue));
        auto *now = static_cast<const uint16_t *>(vdictGet(notification, n.value));
        if (old && *old) registerMnemonic(item, *old, false);
        if (now && *now) registerMnemonic(item, *now, true);
      }
      vdialogItemInval(item, 0);
      break;
    case vdialogItemATTRIBUTE_SHOWN: {
      bool shown = (item->flags & vdialogItemSHOWN) != 0;
      if (shown) {
        vdialogItemInval(item, vdialogItemINVAL_COLOR);
      } else {
        // Hidden: invalidated as if still shown, so the area is repainted.
        item->flags |= vdialogItemSHOWN;
        vdialogItemInval(item, 0);
        item->flags &= static_cast<uint16_t>(~vdialogItemSHOWN);
      }
      if (item->flags & vdialogItemOPEN) {
        // A cursor rectangle is registered just while the item is both open and shown. This keeps
        // to that when the shown half changes; itemOpen and itemClose handle the other half.
        vcursor *cursor = vdialogItemDetermineCursor(item);
        if (shown)
          addCursorRect(item, cursor);
        else
          removeCursorRect(item, cursor);
      }
      break;
    }
    case vdialogItemATTRIBUTE_IMAGE_MASK:
      vdialogItemInval(item, 0);
      break;
    case vdialogItemATTRIBUTE_RECT: {
      // The cursor rectangle follows first, then the old place is invalidated from the
      // notification, and last the new place from the item, which already has its new rectangle.
      if (displayedWithCursor(item)) moveCursorRect(item);
      if (auto *old = static_cast<const vrect *>(vdictGet(notification, n.oldValue)))
        vdialogItemInvalRect(item, old, 0);
      vdialogItemInval(item, 0);
      break;
    }
    default:
      break;
  }
}

// The item deals with the change first and then passes it up, also when the selector is unknown to
// it, so the owner hears of everything the item is notified of.
void itemNotify(vobject *object, const vname *selector, vdict *notification) {
  vdialogItem *item = asItem(object);
  react(item, attributeIndex(item, selector), notification);
  passUp(item, selector, notification);
}

// An owner's attribute changed: the item reacts only when no value of its
// own hides the owner's.
void itemPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vdialogItem *item = asItem(object);
  vclass *cls = vdialogItemClassOf(item);
  vdialogItemAttributes *a = item->attributes;
  int index = attributeIndex(item, selector);
  bool reacts = false;
  switch (index) {
    case vdialogItemATTRIBUTE_FONT:
      // The owner's font matters only when neither the class nor the item has one. The colours
      // below follow the same rule: an item with its own Foreground stays as it is when the
      // owner's changes.
      reacts = !vclassGetSlot(cls, vdialogItemWORD_FONT) && !(a && a->font);
      break;
    case vdialogItemATTRIBUTE_FOREGROUND:
      reacts = !vclassGetSlot(cls, vdialogItemWORD_FOREGROUND) && !(a && a->foreground);
      break;
    case vdialogItemATTRIBUTE_BACKGROUND:
      reacts = !vclassGetSlot(cls, vdialogItemWORD_BACKGROUND) && !(a && a->background);
      break;
    case vdialogItemATTRIBUTE_FOREGROUND_HILITE:
      reacts = !vclassGetSlot(cls, vdialogItemWORD_FOREGROUND_HILITE);
      break;
    case vdialogItemATTRIBUTE_BACKGROUND_HILITE:
      reacts = !vclassGetSlot(cls, vdialogItemWORD_BACKGROUND_HILITE);
      break;
    case vdialogItemATTRIBUTE_COLOR:
    case vdialogItemATTRIBUTE_LINE_WIDTH:
      reacts = true;
      break;
    case vdialogItemATTRIBUTE_SHOWN:
      // A hidden item looks the same whether its owner is shown or not, so it does nothing;
      // likewise a disabled item ignores the owner's State.
      reacts = (item->flags & vdialogItemSHOWN) != 0;
      break;
    case vdialogItemATTRIBUTE_STATE:
      reacts = (item->flags & vdialogItemENABLED) != 0;
      break;
    case vdialogItemATTRIBUTE_RECT:
    case vdialogItemATTRIBUTE_BOUNDS:
      // When the owner moves, the item's own rectangle stays the same but its place in the window
      // does not. The cursor rectangle is in window coordinates and has to follow; no repaint is
      // asked for here.
      if (displayedWithCursor(item)) moveCursorRect(item);
      return;
    default:
      return;
  }
  if (reacts) react(item, index, notification);
}

// ---- commands (26, 34-40, 43) ----------------------------------------------------------------------------

vobject *ownerObject(vdialogItem *item) { return item->list ? static_cast<vobject *>(item->list->owner) : nullptr; }

// The window adds its operators before the superclass adds the item's, and without a window the
// item's part still happens.
void addOperator(vobject *object, vdict *arguments) {
  if (vwindow *window = vdialogItemGetWindow(asItem(object))) vobjectAddOperator(&window->object, arguments);
  vclassGetSlot(attributedClass(), vobjectSLOT_ADD_OPERATOR)(object, arguments);
}

// Handles the selectors that need an event and leaves the rest to the superclass. Arguments may be
// null; then event is null too, and the selectors go the general way, as do the menu ones when the
// item has no menu.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  vdialogItem *item = asItem(object);
  const Names &n = names();
  vevent *event = arguments ? static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, n.event))) : nullptr;
  vobject *menu = item->attributes ? item->attributes->menu : nullptr;
  if (event && menu && selector == vdialogItemMENU) {
    // Against the item: its rectangle on the screen.
    vrect screen = item->rect;
    // Two steps bring the rectangle to the screen: through the list into window coordinates, then
    // from the window to the root. A missing list or window skips its step.
    if (item->list) vdialogItemListTransformRect(item->list, &item->rect, &screen);
    if (vwindow *window = vdialogItemGetWindow(item)) vwindowTranslateRect(window, vwindowGetRoot(), &screen, &screen);
    menuHookTable.popupAgainst(menu, object, &screen, 4, 12, event);
    return 1;
  }
  if (event && menu && selector == vdialogItemACCELERATOR) {
    menuHookTable.accelerator(menu, object, event);
    return 1;
  }
  if (event && selector == vdialogItemMNEMONIC) {
    // Focus moves before Select is issued, so the command runs with the item already focused,
    // provided the look asks for that and the item is in a list.
    if ((lookFlags() & vlafMNEMONIC_FOCUS) && item->list) vdialogItemListFocusNested(item->list, item);
    vobjectIssueSelector(object, vdialogItemSELECT, arguments);
    return 1;
  }
  return vclassGetSlot(attributedClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

// Reports Dispatch as Enabled whichever selector is asked about. itemKeyDown wants this answer
// before it issues a command for a key; a subclass that refuses some selectors has to override the
// slot.
int querySelector(vobject *, int, vdict *arguments) {
  if (arguments) vdictSet(arguments, names().dispatch, names().enabled);
  return 1;
}

// The search is given the item's own command space and its owner, so a command the item does not
// define can be found further out.
const void *lookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  return vappinternal::lookupCommandVia(object, vdialogItemGetSpace(asItem(object)), ownerObject(asItem(object)), attribute, selector);
}

void collectCommand(vobject *object, const vname *selector, vdict *arguments) {
  vappinternal::collectCommandVia(object, vdialogItemGetSpace(asItem(object)), ownerObject(asItem(object)), selector, arguments);
}

// Unlike lookup and collection, filtering is given the item's own space but no owner.
vdict *filterCommandDict(vobject *object, const vname *attribute, vdict *values) {
  return vappinternal::filterCommandDictVia(object, vdialogItemGetSpace(asItem(object)), attribute, values);
}

void help(vobject *object) {
  vwindow *window = vdialogItemGetWindow(asItem(object));
  vappinternal::sendHelp(object, window ? &window->rect : nullptr);
}

vobject *getOwner(vobject *object) { return ownerObject(asItem(object)); }

// ---- the item operations (53-104) -------------------------------------------------------------------------

void itemOpen(vdialogItem *item) {
  if (item->flags & vdialogItemOPEN) return;
  if (item->flags & vdialogItemSHOWN) addCursorRect(item, vdialogItemDetermineCursor(item));
  item->flags |= vdialogItemOPEN;
  if (item->mnemonic) registerMnemonic(item, item->mnemonic, true);
  if (vcommandSpace *space = vdialogItemGetSpace(item)) vcommandSpaceCollectKeys(space, vdialogItemGetKeyCommandDict(item));
  if (item->attributes && item->attributes->menu) registerMenuKeys(item, item->attributes->menu, true);
}

// Undoes itemOpen. The unregistering steps discard their errors, so one failure does not keep the
// others from running, and the open bit is cleared last.
void itemClose(vdialogItem *item) {
  if (!(item->flags & vdialogItemOPEN)) return;
  if (item->mnemonic) vexDiscarding([&] { registerMnemonic(item, item->mnemonic, false); });
  if (item->attributes && item->attributes->menu)
    vexDiscarding([&] { registerMenuKeys(item, item->attributes->menu, false); });
  // Both key tables are dropped completely; itemOpen collects the command space's keys afresh the
  // next time. Each pointer is nulled before its table is destroyed.
  if (vdialogItemAttributes *a = item->attributes) {
    if (a->keyCommands) vdictDestroy(std::exchange(a->keyCommands, nullptr));
    if (a->keyItems) vdictDestroy(std::exchange(a->keyItems, nullptr));
  }
  if (item->flags & vdialogItemSHOWN) removeCursorRect(item, vdialogItemDetermineCursor(item));
  item->flags &= static_cast<uint16_t>(~vdialogItemOPEN);
}

// Changes one flag and reports it, or does nothing when the flag already has the wanted state. The
// flag is set before the notification because react reads it. The old name comes first: hiding a
// shown item announces True as the old value and False as the new.
void setFlagNotifying(vdialogItem *item, uint16_t bit, bool on, const vname *attribute, const vname *offName,
                      const vname *onName) {
  if (((item->flags & bit) != 0) == on) return;
  if (on)
    item->flags |= bit;
  else
    item->flags &= static_cast<uint16_t>(~bit);
  announce(item, attribute, on ? offName : onName, on ? onName : offName);
}

void itemShow(vdialogItem *i) { setFlagNotifying(i, vdialogItemSHOWN, true, names().shown, names().falseName, names().trueName); }
void itemHide(vdialogItem *i) { setFlagNotifying(i, vdialogItemSHOWN, false, names().shown, names().falseName, names().trueName); }
void itemEnable(vdialogItem *i) { setFlagNotifying(i, vdialogItemENABLED, true, names().state, names().disabled, names().enabled); }
void itemDisable(vdialogItem *i) {
  setFlagNotifying(i, vdialogItemENABLED, false, names().state, names().disabled, names().enabled);
}

// The focused bit is set even if the mark cannot be drawn now, so the item knows its state.
// Drawing requires it to be shown, enabled and open.
void itemFocus(vdialogItem *item) {
  if (item->flags & vdialogItemFOCUSED) return;
  item->flags |= vdialogItemFOCUSED;
  uint16_t wanted = vdialogItemSHOWN | vdialogItemENABLED | vdialogItemOPEN;
  if ((item->flags & wanted) != wanted) return;
  // Drawing on the item replaces the current drawing state, so the caller's state is bracketed
  // around it.
  vdrawSaveBracket saved;
  vdialogItemBeginDraw(item);
  vdialogItemDrawFocus(item);
  saved.restore();
}

void itemUnfocus(vdialogItem *item) {
  if (!(item->flags & vdialogItemFOCUSED)) return;
  item->flags &= static_cast<uint16_t>(~vdialogItemFOCUSED);
  // Enabled is not asked for here, unlike in itemFocus: an item disabled while it had the focus
  // still carries the mark and must have it erased.
  uint16_t wanted = vdialogItemSHOWN | vdialogItemOPEN;
  if ((item->flags & wanted) != wanted) return;
  vdrawSaveBracket saved;
  vdialogItemBeginDraw(item);
  // The mark is erased by drawing it again in the background colour. This has to follow
  // vdialogItemBeginDraw, which sets up the background that is read here.
  vdrawCurrentOps->setColor(vdrawCurrentState->background);
  vdialogItemDrawFocus(item);
  saved.restore();
}

void setBit(vdialogItem *item, uint16_t bit, bool on) {
  if (on)
    item->flags |= bit;
  else
    item->flags &= static_cast<uint16_t>(~bit);
}

// These four change the bit alone, with no notification and no repaint. A caller that wants the
// new state seen has to invalidate the item.
void itemSetDefault(vdialogItem *i) { setBit(i, vdialogItemDEFAULT, true); }
void itemUnsetDefault(vdialogItem *i) { setBit(i, vdialogItemDEFAULT, false); }
void itemActivate(vdialogItem *i) { setBit(i, vdialogItemACTIVE, true); }
void itemDeactivate(vdialogItem *i) { setBit(i, vdialogItemACTIVE, false); }

// Takes a rectangle in the same coordinates as item->rect and invalidates the part of it that is
// visible in the window. An item that is not displayed or has no list or window is skipped, as is
// an area that is clipped away completely.
void itemInvalRect(vdialogItem *item, const vrect *rect, int flags) {
  if (!vdialogItemIsDisplayed(item) || !item->list) return;
  vwindow *window = vdialogItemGetWindow(item);
  if (!window) return;
  vrect area;
  vdialogItemListTransformRectClipped(item->list, rect, &area);
  if (rectEmpty(area)) return;
  vwindowInval(window, &area, flags);
}

// Scrolls the visible part of a rectangle and repaints what comes into sight from its clipped
// parts. Pixels outside the visible part do not exist on the screen, so they cannot be moved and
// must be drawn again.
void itemScrollRect(vdialogItem *item, const vrect *rect, int dx, int dy, int flags) {
  if (!vdialogItemIsDisplayed(item) || !item->list) return;
  vwindow *window = vdialogItemGetWindow(item);
  if (!window) return;
  vrect visible, area;
  vdialogItemListGetVisibleRect(item->list, &visible);
  vdialogItemListTransformRect(item->list, rect, &area);
  vrect shown;
  vrectIntersect(&area, &visible, &shown);
  // A displacement is a difference of points: the origin cancels.
  int x0, y0, x1, y1;
  // Transforming dx, dy alone would add the owner's origin to it. If the list adds 10, 20, then 0,
  // 0 becomes 10, 20 and 3, 0 becomes 13, 20; the difference is 3, 0 again.
  vdialogItemListTransformPoint(item->list, 0, 0, &x0, &y0);
  vdialogItemListTransformPoint(item->list, dx, dy, &x1, &y1);
  int wdx = x1 - x0, wdy = y1 - y0;
  if (!rectEmpty(shown)) vwindowScroll(window, &shown, wdx, wdy, flags);
  // What was hidden and now moves into sight is drawn afresh: the parts of
  // the area outside the visible part, moved and clipped to it.
  const vrect parts[4] = {
      {area.x, area.y, area.width, static_cast<int16_t>(shown.y > area.y ? shown.y - area.y : 0)},
      {area.x, static_cast<int16_t>(shown.y + shown.height), area.width,
       static_cast<int16_t>(area.y + area.height - shown.y - shown.height)},
      {area.x, shown.y, static_cast<int16_t>(shown.x > area.x ? shown.x - area.x : 0), shown.height},
      {static_cast<int16_t>(shown.x + shown.width), shown.y,
       static_cast<int16_t>(area.x + area.width - shown.x - shown.width), shown.height},
  };
  // The strips lie above, below, left and right of the visible part. With an area from y 0 to 100
  // of which 30 to 80 is visible, the lower strip starts at 80 and is 20 high. Scrolling by -10
  // moves it to 70 to 90, and 70 to 80 is invalidated. A side where nothing was clipped gives a
  // strip of no size, which is skipped.
  for (const vrect &part : parts) {
    if (rectEmpty(part)) continue;
    vrect moved, into;
    vrectOffset(&part, wdx, wdy, &moved);
    vrectIntersect(&moved, &shown, &into);
    if (!rectEmpty(into)) vwindowInval(window, &into, flags & ~8);
  }
}

// The callback runs first, then the command named by the tag; an item can have both. The tag is
// read after the callback, so a callback that changes it decides which command is issued, and one
// that destroys the item leaves this code reading freed memory.
void itemNotifyEvent(vdialogItem *item, vevent *event) {
  if (item->notify) item->notify(item, event);
  if (item->object.tag) vobjectIssueCommand(&item->object, item->object.tag, event);
}

// A plain item asks for no room of its own; subclasses with contents override the size slots.
void zeroSize(vdialogItem *, int *width, int *height) {
  *width = 0;
  *height = 0;
}

// The usual gap to a neighbour is 5. For a bordered item under a look with the tested flag, 3D
// looks put items edge to edge, and the others return a negative gap so that adjoining borders
// overlap: a secondMetric of 1 gives -1.
int itemSpacing(vdialogItem *item, vdialogItem *, int) {
  vlafLook *look = vlafGetCurrent();
  if ((look->flags & 0x4000) && (item->flags & vdialogItemBORDER)) return (look->flags & vlaf3D) ? 0 : -look->secondMetric;
  return 5;
}

void keepSize(vdialogItem *, int *, int *) {}
void drawNothing(vdialogItem *) {}

// Prepares drawing for the item. A displayed item starts from its list's settings and puts its own
// on top through the SetDrawColors slot. Otherwise the null device is selected and colours, font
// and line width are resolved in full, so the item's metrics can be used although nothing appears
// on the screen.
void itemBeginDraw(vdialogItem *item) {
  if ((item->flags & vdialogItemSHOWN) && (item->flags & vdialogItemOPEN) && item->list) {
    vdialogItemListBeginDraw(item->list);
    if (!(item->flags & vdialogItemENABLED)) {
      vcolorScheme scheme{};
      vcolorScheme known{};
      // The mask names the entries wanted, one bit each: 0xA is binary 1010, so entries 1 and 3
      // are asked for, the pair used for a disabled item. Entries not found have no bit in
      // scheme.mask, and what the list has set stays.
      vdialogItemListDetermineColors(item->list, &known, 0xA, &scheme);
      if (scheme.mask & 0x2) vdrawCurrentOps->setColor(scheme.entries[1]);
      if (scheme.mask & 0x8) vdrawSetBackground(scheme.entries[3]);
    }
    vdialogItemSetDrawColors(item);
    return;
  }
  vdrawUseNullDevice();
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(item, 0x5, &scheme);
  if (scheme.mask & 0x1) vdrawCurrentOps->setColor(scheme.entries[0]);
  if (scheme.mask & 0x4) vdrawSetBackground(scheme.entries[2]);
  if (vfont *font = vdialogItemDetermineFont(item)) vdrawCurrentOps->setFont(font);
  vdrawCurrentOps->setLineWidth(vdialogItemDetermineLineWidth(item));
}

// Applies only what the item or its class defines; for the rest, the colours and font that
// itemBeginDraw took from the list stay in force. It therefore needs the list's drawing setup to
// have been done before.
void itemSetDrawColors(vdialogItem *item) {
  vclass *cls = vdialogItemClassOf(item);
  vdialogItemAttributes *a = item->attributes;
  vcolorShared *foreground = a && a->foreground ? a->foreground : vclassGetSlot(cls, vdialogItemWORD_FOREGROUND);
  vcolorShared *background = a && a->background ? a->background : vclassGetSlot(cls, vdialogItemWORD_BACKGROUND);
  vfont *font = a && a->font ? a->font : vclassGetSlot(cls, vdialogItemWORD_FONT);
  if (foreground || background) {
    if (item->flags & vdialogItemENABLED) {
      if (foreground) vdrawCurrentOps->setColor(foreground);
      if (background) vdrawSetBackground(background);
    } else {
      vcolorScheme scheme{};
      vcolorScheme known{};
      // A disabled item with a colour of its own uses the derived entries 1 and 3, not the plain
      // foreground and background.
      vdialogItemDetermineColorsByMask(item, &known, 0xA, &scheme);
      if (scheme.mask & 0x2) vdrawCurrentOps->setColor(scheme.entries[1]);
      if (scheme.mask & 0x8) vdrawSetBackground(scheme.entries[3]);
    }
  }
  if (font) vdrawCurrentOps->setFont(font);
}

int noHandling(vdialogItem *, vevent *) { return 0; }

// Pops the item's menu up for a pointer event: the event in the owner's
// coordinates, then the menu's own placement for it.
int popupForPress(vdialogItem *item, vobject *menu, vevent *event) {
  // The event is copied because its coordinates get changed; the caller's event stays in the
  // item's coordinates for whoever handles it next. Drop destroys the copy also when the menu
  // throws.
  vevent *copy = veventCopy(event);
  struct Drop {
    vevent *event;
    ~Drop() { veventDestroy(event); }
  } drop{copy};
  if (item->list) vdialogItemListTransformEvent(item->list, copy);
  menuHookTable.popupAtEvent(menu, &item->object, copy);
  // The press counts as handled whatever the menu answered.
  return 1;
}

// Gives the menu only if the item has one and the event's binding is the interned name "Menu".
// Null tells the button handlers that the event is not for them.
vobject *pressMenu(vdialogItem *item, const vevent *event) {
  vobject *menu = item->attributes ? item->attributes->menu : nullptr;
  return menu && event->binding == names().menu ? menu : nullptr;
}

// A press whose binding is "Menu" belongs to the item's menu: CUA and
// Win95 pop it up on the release, the other looks at once.
int itemButtonDown(vdialogItem *item, vevent *event) {
  vobject *menu = pressMenu(item, event);
  if (!menu) return 0;
  switch (lookKind()) {
    // Remembers the press for itemButtonUp and consumes the event. There is one record per look
    // for the whole module, so a new press replaces the one before.
    case vlafCUA:
      armMenuPress(state.cuaPress, event);
      return 1;
    case vlafWIN95:
      armMenuPress(state.win95Press, event);
      return 1;
    default:
      return popupForPress(item, menu, event);
  }
}

// The CUA release pops up only near the press and before the double-click
// interval (and 4 seconds) is over; Win95 on any release of an armed press.
inline constexpr int64_t kItemPressLimit = 4 * int64_t{vtimeNANOSECONDS_PER_SECOND};

int itemButtonUp(vdialogItem *item, vevent *event) {
  vobject *menu = pressMenu(item, event);
  if (!menu) return 0;
  // In a look that keeps no press the menu was already popped up on the button's way down, so its
  // release is left unhandled.
  MenuPress *press = lookKind() == vlafCUA ? &state.cuaPress : lookKind() == vlafWIN95 ? &state.win95Press : nullptr;
  if (!press) return 0;
  // A limit of 0 makes menuPressCounts skip the checks of distance and time, which is how Win95
  // accepts a slow or distant release.
  if (!menuPressCounts(*press, event, lookKind() == vlafCUA ? kItemPressLimit : 0)) return 0;
  // Disarmed before the menu pops up, so a further release that arrives meanwhile does not count
  // for the same press.
  disarmMenuPress(*press);
  return popupForPress(item, menu, event);
}

// CUA: a pointer that leaves the press by more than 2 pixels cancels it.
int itemDrag(vdialogItem *, vevent *event) {
  if (lookKind() != vlafCUA) return 0;
  return trackMenuPress(state.cuaPress, event);
}

// Turns a key into a command. An open item's own key table takes precedence over a binding the
// event already carries; a closed item has no table and uses that binding. A result of 0 tells the
// caller that the key is still unhandled.
int itemKeyDown(vdialogItem *item, vevent *event) {
  const Names &n = names();
  const vname *found = nullptr;
  if (item->flags & vdialogItemOPEN) found = vdialogItemLookupKeyCommand(item, event->u.key.keyWord);
  if (found) event->binding = found;
  const vname *binding = event->binding;
  if (!binding) return 0;
  // The two tests differ on a missing answer: Dispatch must be reported as Enabled, while State
  // stops the command only if it is reported as Disabled.
  if (vobjectQueryCommandAttribute(&item->object, n.dispatch, binding) != n.enabled) return 0;
  if (vobjectQueryCommandAttribute(&item->object, n.state, binding) == n.disabled) return 0;
  return vobjectIssueCommand(&item->object, binding, event);
}

void itemSetNotify(vdialogItem *item, vdialogItemNotifyFunc notify) { item->notify = notify; }

// The pointer is kept as given and is neither copied nor freed by the item. The change is
// announced even if the pointer is the same.
void itemSetData(vdialogItem *item, const void *data) {
  const void *old = std::exchange(item->data, data);
  announce(item, names().data, old, data);
}

void itemSetTitle(vdialogItem *item, vscribe *text) {
  // The shared helper decides whether the item ends up owning the text; the first callback records
  // that in the flags, the second sends the notification with the old and new text.
  vappinternal::replaceTitle(
      &item->title, (item->flags & vdialogItemOWNS_TITLE) != 0, text,
      [&](bool owned) { setBit(item, vdialogItemOWNS_TITLE, owned); },
      [&](const char *old, const char *now) { announce(item, names().title, old, now); });
}

// Stores an owned-or-shared object field; the old one is destroyed when it
// was owned and differs.
template <class T>
void setObjectField(vdialogItem *item, T *vdialogItemAttributes::*field, uint16_t ownedBit, T *value,
                    const vname *attribute, vobject *(*asObject)(T *)) {
  vdialogItemAttributes *a = attributesOf(item);
  T *old = a->*field;
  bool wasOwned = (item->flags & ownedBit) != 0;
  a->*field = value;
  // The given object is taken as borrowed. Setting a pointer the item already owned therefore
  // hands it back: the bit is cleared, the object is not destroyed, and the caller must now look
  // after it.
  item->flags &= static_cast<uint16_t>(~ownedBit);
  // The old object is destroyed when the function is left, thus after the notification. Those
  // notified can still use it, and react needs the old cursor to remove its rectangle. An
  // exception from a listener does not leak it.
  struct Drop {
    T *object;
    vobject *(*asObject)(T *);
    ~Drop() {
      if (object) vexDiscarding([&] { vinstanceDestroy(&asObject(object)->instance); });
    }
  } drop{wasOwned && old && old != value ? old : nullptr, asObject};
  announce(item, attribute, old, value);
}

void itemSetCursor(vdialogItem *item, vcursor *cursor) {
  setObjectField(item, &vdialogItemAttributes::cursor, vdialogItemOWNS_CURSOR, cursor, names().cursor, cursorObject);
}

// The item owns the menu from here on, without a flag to say so. The menu is attached to the
// window before the change is announced, and the old one is destroyed afterwards because react
// still has to unregister its keys.
void itemSetMenu(vdialogItem *item, vobject *menu) {
  vdialogItemAttributes *a = attributesOf(item);
  vobject *old = a->menu;
  a->menu = menu;
  if (menu) menuHookTable.attach(menu, vdialogItemGetWindow(item));
  struct Drop {
    vobject *object;
    ~Drop() {
      if (object) vexDiscarding([&] { vinstanceDestroy(&object->instance); });
    }
  } drop{old && old != menu ? old : nullptr};
  announce(item, names().menu, old, menu);
}

// The font is stored as a plain pointer with no count or ownership, so it has to outlive its use
// by the item.
void itemSetFont(vdialogItem *item, vfont *font) {
  vfont *old = item->attributes ? item->attributes->font : nullptr;
  if (old == font) return;
  attributesOf(item)->font = font;
  announce(item, names().font, old, font);
}

void setColour(vdialogItem *item, vcolorShared *vdialogItemAttributes::*field, vcolorShared *colour,
               const vname *attribute) {
  vcolorShared *old = item->attributes ? item->attributes->*field : nullptr;
  if (old == colour) return;
  // The new colour gets its reference before it is stored; the old one loses its own when the
  // function is left, after the notification that still mentions it. Null removes the item's
  // colour, so the class's or owner's shows again.
  if (colour) vcolorRetain(colour);
  attributesOf(item)->*field = colour;
  struct Release {
    vcolorShared *colour;
    ~Release() {
      if (colour) vcolorRelease(colour);
    }
  } release{old};
  announce(item, attribute, old, colour);
}

void itemSetForeground(vdialogItem *i, vcolorShared *c) {
  setColour(i, &vdialogItemAttributes::foreground, c, names().foreground);
}
void itemSetBackground(vdialogItem *i, vcolorShared *c) {
  setColour(i, &vdialogItemAttributes::background, c, names().background);
}

void itemSetImage(vdialogItem *item, vimage *image) {
  setObjectField(item, &vdialogItemAttributes::image, vdialogItemOWNS_IMAGE, image, names().image, imageObject);
}

void itemSetSpace(vdialogItem *item, vcommandSpace *space) {
  vdialogItemAttributes *a = attributesOf(item);
  vcommandSpace *old = a->space;
  // The observer is removed even if the same space is set again, since it is added anew below;
  // otherwise the item would be entered twice. Only a different, owned space is destroyed.
  if (old) {
    detachSpace(item, old);
    if ((item->flags & vdialogItemOWNS_SPACE) && old != space)
      vexDiscarding([&] { vinstanceDestroy(&old->object.instance); });
  }
  a->space = space;
  // The new space counts as borrowed. vdialogItemSetSpaceOwned sets the bit again after this slot
  // has run.
  item->flags &= static_cast<uint16_t>(~vdialogItemOWNS_SPACE);
  if (space) vcommandSpaceAddObserver(space, &item->object);
}

void itemSetItemList(vdialogItem *item, vdialogItemList *list) {
  // The list is stored first, because the window that the menu is attached to is found through it.
  item->list = list;
  if (item->attributes && item->attributes->menu) menuHookTable.attach(item->attributes->menu, vdialogItemGetWindow(item));
}

void itemSetMnemonic(vdialogItem *item, int character) {
  uint16_t now = static_cast<uint8_t>(character);
  if (now == item->mnemonic) return;
  // The old value is kept in a local of the same 16-bit type as the field, since the notification
  // carries addresses and react reads both through the same type. That address is valid only while
  // announce runs.
  uint16_t old = item->mnemonic;
  item->mnemonic = now;
  announce(item, names().mnemonic, &old, &item->mnemonic);
}

void itemSetFocusable(vdialogItem *i, int on) { setBit(i, vdialogItemFOCUSABLE, on != 0); }
void itemSetClickFocus(vdialogItem *i, int on) { setBit(i, vdialogItemCLICK_FOCUS, on != 0); }
void itemSetTextFocusable(vdialogItem *i, int on) { setBit(i, vdialogItemTEXT_FOCUSABLE, on != 0); }
void itemSetBorder(vdialogItem *i, int on) {
  setFlagNotifying(i, vdialogItemBORDER, on != 0, names().border, names().falseName, names().trueName);
}
void itemSetImageMask(vdialogItem *i, int on) {
  setFlagNotifying(i, vdialogItemIMAGE_MASK, on != 0, names().imageMask, names().falseName, names().trueName);
}

// An equal rectangle sends nothing. For a real change the old one lives in a local during the
// notification, where react uses it to repaint the place the item has left.
void itemSetRect(vdialogItem *item, const vrect *rect) {
  if (vrectEqual(&item->rect, rect)) return;
  vrect old = item->rect;
  item->rect = *rect;
  announce(item, names().rect, &old, &item->rect);
}

int takesNoConfirm(vdialogItem *) { return 0; }

// Resolves colours from the inside out. The item and then its class fill the entries that known
// still lacks, and the rest is left to the list or, without one, to the application. An entry
// already in known is not replaced, so a caller can fix colours in advance.
void itemDetermineColors(vdialogItem *item, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vclass *cls = vdialogItemClassOf(item);
  vdialogItemAttributes *a = item->attributes;
  auto enter = [&](int entry, vcolorShared *colour) {
    if ((known->mask >> entry) & 1u) return;
    if (!colour) return;
    known->entries[entry] = colour;
    known->mask |= 1u << entry;
  };
  enter(vcolorSchemeFOREGROUND, a && a->foreground ? a->foreground : vclassGetSlot(cls, vdialogItemWORD_FOREGROUND));
  enter(vcolorSchemeFOREGROUND_HILITE, vclassGetSlot(cls, vdialogItemWORD_FOREGROUND_HILITE));
  enter(vcolorSchemeBACKGROUND, a && a->background ? a->background : vclassGetSlot(cls, vdialogItemWORD_BACKGROUND));
  enter(vcolorSchemeBACKGROUND_HILITE, vclassGetSlot(cls, vdialogItemWORD_BACKGROUND_HILITE));
  if (item->list) {
    vdialogItemListDetermineColors(item->list, known, mask, out);
    return;
  }
  vapplication *application = vapplicationGetCurrent();
  vclassGetSlot(vapplicationClassOf(application), vapplicationSLOT_DETERMINE_COLORS)(application, known, mask, out);
}

// ---- class defaults and the build ------------------------------------------------------------------------

// Slot 10: the superclass's font and colours when it is an item class;
// then "Classes" / the class's name.
void applyClassPrefs(vclass *cls) {
  vappinternal::applyClassPrefs(cls, state.item, vdialogItemWORD_FONT, vdialogItemWORD_FOREGROUND,
                                vdialogItemWORD_FOREGROUND_HILITE, vdialogItemWORD_BACKGROUND,
                                vdialogItemWORD_BACKGROUND_HILITE);
}

// Builds the attribute dictionary, command space and key map that the item class is filled with.
// They stay in guards until the last one is made and go into the module together; if a step
// throws, m.attributes is still null and the next build starts over.
void makeClassData(Module &m) {
  const Names &n = names();
  vclass *superclass = attributedClass();
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  vdictResize(attributes.get(), 40);
  // The role names with even numbers share the one COLOR number. The table below goes in
  // afterwards, as it gives the foreground and background names numbers of their own.
  for (int role = 0; role < vcolorSchemeENTRY_COUNT; role += 2)
    vdictSetInteger(attributes.get(), vcolorSchemeGetRoleName(role), vdialogItemATTRIBUTE_COLOR);
  // The numbers must agree with the vdialogItemATTRIBUTE constants, because the switches in
  // setAttributeAt, getAttributeAt and react work on them.
  static const vobjectNamedValue kAttributes[] = {
      {"Data", 0},     {"Title", 1},       {"Cursor", 2},     {"Menu", 3},        {"Font", 4},
      {"Foreground", 5}, {"ForegroundHilite", 6}, {"Background", 7}, {"BackgroundHilite", 8}, {"LineWidth", 10},
      {"Image", 11},   {"Mnemonic", 12},   {"Shown", 13},     {"State", 14},      {"Border", 15},
      {"ImageMask", 16}, {"Rect", 17},      {"Bounds", 18},    {"MinSize", 19},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));

  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  // Names with the same number are one selector: Confirm and Abandon arrive as 3, like Select, so
  // an item reacts to them as to being selected. The numbers have to match the selector constants
  // tested in issueSelector.
  static const vcommandSelectorEntry kSelectors[] = {
      {"Select", 3},     {"Confirm", 3},   {"Abandon", 3},   {"MoveFocus", 4}, {"Menu", 5},     {"MenuBar", 6},
      {"Accelerator", 7}, {"Begin", 8},    {"End", 9},       {"Left", 10},     {"Right", 11},   {"Up", 12},
      {"Down", 13},      {"PageLeft", 14}, {"PageRight", 15}, {"PageUp", 16},   {"PageDown", 17}, {"Insert", 18},
      {"Delete", 19},    {"Undo", 20},     {"Cut", 21},      {"Copy", 22},     {"Paste", 23},   {"Clear", 24},
      {"Print", 25},     {"Find", 26},     {"Mnemonic", 27},
  };
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, static_cast<int>(std::size(kSelectors))));
  // The space takes the dictionary over when it is added, and only then does the guard let go; an
  // error in the call still has the dictionary destroyed.
  vcommandSpaceAddDict(reinterpret_cast<vcommandSpace *>(space.get()), n.command, commands.get());
  (void)commands.release();
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, reinterpret_cast<vcommandSpace *>(space.get())));
  m.attributes = attributes.release();
  m.space = reinterpret_cast<vcommandSpace *>(space.release());
  m.keyMap = keyMap.release();
}

void fillClassData(vclass *cls) {
  vappinternal::setClassData(cls, {state.attributes, state.space, state.keyMap});
  // Null words mean that the class decides nothing, so the look-ups go on to the owner. Subclasses
  // and class preferences fill in what they want to fix.
  vclassSetSlot(cls, vdialogItemWORD_CURSOR, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_FONT, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_FOREGROUND, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_FOREGROUND_HILITE, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_BACKGROUND, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_BACKGROUND_HILITE, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_IMAGE, nullptr);
  vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(100, 100));
  // The high half is the margin for the focus mark, the low half the one for the default mark. At
  // 0, vdialogItemInval adds nothing around the item.
  vclassSetSlot(cls, vdialogItemWORD_MARGINS, vdialogItemPackPair(0, 0));
}

// Makes sure one exclusive-or inverts Foreground/ForegroundHilite over
// Background/BackgroundHilite as a plain item resolves them; a colour the
// check replaces goes to the class when it has one, else the application.
void checkXorColours(vclass *cls) {
  vcolorScheme scheme{};
  vapplication *application = vapplicationGetCurrent();
  vcolorScheme known{};
  vcolorShared *own[4] = {vclassGetSlot(cls, vdialogItemWORD_FOREGROUND),
                          vclassGetSlot(cls, vdialogItemWORD_FOREGROUND_HILITE),
                          vclassGetSlot(cls, vdialogItemWORD_BACKGROUND),
                          vclassGetSlot(cls, vdialogItemWORD_BACKGROUND_HILITE)};
  const int entries[4] = {vcolorSchemeFOREGROUND, vcolorSchemeFOREGROUND_HILITE, vcolorSchemeBACKGROUND,
                          vcolorSchemeBACKGROUND_HILITE};
  // The class's own colours are put into known first, so the application supplies just the ones
  // the class lacks. The mask 0x505 below has bits 0, 2, 8 and 10, the four entries wanted.
  for (int i = 0; i < 4; ++i)
    if (own[i]) {
      known.entries[entries[i]] = own[i];
      known.mask |= 1u << entries[i];
    }
  vclassGetSlot(vapplicationClassOf(application), vapplicationSLOT_DETERMINE_COLORS)(application, &known, 0x505, &scheme);
  // Two rows of two: foreground and its highlight, then background and its highlight. This is the
  // 2 by 2 grid given to the check; if one of them is missing there is nothing to compare, and the
  // function leaves before it has taken a reference.
  vcolorShared *grid[4] = {scheme.entries[0], scheme.entries[8], scheme.entries[2], scheme.entries[10]};
  for (vcolorShared *c : grid)
    if (!c) return;
  vcolorShared *before[4] = {grid[0], grid[1], grid[2], grid[3]};
  // The grid holds a reference to each colour while the check may exchange entries. The loop below
  // gives back whatever each place holds at the end, exchanged or not.
  for (vcolorShared *c : grid) vcolorRetain(c);
  vwindowCheckXorColors(grid, 2, 2);
  for (int i = 0; i < 4; ++i) {
    if (grid[i] != before[i]) {
      switch (i) {
        case 0: if (own[0]) vappinternal::setClassColour(cls, vdialogItemWORD_FOREGROUND, grid[i]); else vapplicationSetColor(application, 0, grid[i]); break;
        case 1: if (own[1]) vappinternal::setClassColour(cls, vdialogItemWORD_FOREGROUND_HILITE, grid[i]); else vapplicationSetColor(application, 8, grid[i]); break;
        case 2: if (own[2]) vappinternal::setClassColour(cls, vdialogItemWORD_BACKGROUND, grid[i]); else vapplicationSetColor(application, 2, grid[i]); break;
        default: if (own[3]) vappinternal::setClassColour(cls, vdialogItemWORD_BACKGROUND_HILITE, grid[i]); else vapplicationSetColor(application, 10, grid[i]); break;
      }
    }
    vcolorRelease(grid[i]);
  }
}

// Builds a subclass of the item class once and keeps it in the given cache. state.item must exist
// by then. The default size is set before fill runs, so fill may still change it.
template <class Fill>
vclass *spawnKind(vclass **cache, const char *name, int width, int height, Fill fill) {
  return vclassBuildOnce(cache, state.item, 0, 0, name, [&](vclass *cls) {
    vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(width, height));
    fill(cls);
  });
}

// Builds the item class and its three subclasses on first use. The box class is made last, so its
// presence is the sign that the building work got through to it. After a failure the next call
// continues, since the data, the pool and the classes are each made only if not there yet.
vclass *buildClasses() {
  Module &m = state;
  if (m.box) return m.item;
  // Building can lead back here, for instance when something it calls asks for the item class.
  // That inner call gets what exists so far, possibly null, instead of starting a second build.
  // Done clears the mark also when an exception leaves the function.
  if (m.building) return m.item;
  m.building = true;
  struct Done {
    bool *flag;
    ~Done() { *flag = false; }
  } done{&m.building};
  names();
  if (!m.attributes) makeClassData(m);
  if (!m.attributesPool) m.attributesPool = vpoolCreate(sizeof(vdialogItemAttributes));
  vclassBuildOnce(
      &m.item, attributedClass, vdialogItemRECORD_SIZE, sizeof(vdialogItem), "vdialogItem", fillClassData,
      vclassSlot(vclassSLOT_NAME_CHANGED, applyClassPrefs),
      vobjectStoredSlots({itemInit, itemDestroy, itemCopy, itemCopyInit, itemLoadInit, itemStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_ADD_OPERATOR, addOperator), vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, itemPropagateNotify), vclassSlot(vobjectSLOT_NOTIFY, itemNotify),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
      vclassSlot(vobjectSLOT_LOOKUP_COMMAND, lookupCommand), vclassSlot(vobjectSLOT_COLLECT_COMMAND, collectCommand),
      vclassSlot(vobjectSLOT_FILTER_COMMAND_DICT, filterCommandDict), vclassSlot(vobjectSLOT_HELP, help),
      vclassSlot(vobjectSLOT_GET_OWNER, getOwner), vclassSlot(vdialogItemSLOT_OPEN, itemOpen),
      vclassSlot(vdialogItemSLOT_CLOSE, itemClose), vclassSlot(vdialogItemSLOT_SHOW, itemShow),
      vclassSlot(vdialogItemSLOT_HIDE, itemHide), vclassSlot(vdialogItemSLOT_ENABLE, itemEnable),
      vclassSlot(vdialogItemSLOT_DISABLE, itemDisable), vclassSlot(vdialogItemSLOT_FOCUS, itemFocus),
      vclassSlot(vdialogItemSLOT_UNFOCUS, itemUnfocus), vclassSlot(vdialogItemSLOT_SET_DEFAULT, itemSetDefault),
      vclassSlot(vdialogItemSLOT_UNSET_DEFAULT, itemUnsetDefault), vclassSlot(vdialogItemSLOT_ACTIVATE, itemActivate),
      vclassSlot(vdialogItemSLOT_DEACTIVATE, itemDeactivate), vclassSlot(vdialogItemSLOT_INVAL_RECT, itemInvalRect),
      vclassSlot(vdialogItemSLOT_SCROLL_RECT, itemScrollRect), vclassSlot(vdialogItemSLOT_NOTIFY, itemNotifyEvent),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, zeroSize), vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, zeroSize),
      vclassSlot(vdialogItemSLOT_GET_SPACING, itemSpacing), vclassSlot(vdialogItemSLOT_GET_SIZE_HINT, keepSize),
      vclassSlot(vdialogItemSLOT_DRAW, drawNothing), vclassSlot(vdialogItemSLOT_DRAW_FOCUS, drawNothing),
      vclassSlot(vdialogItemSLOT_DRAW_DEFAULT, drawNothing), vclassSlot(vdialogItemSLOT_DRAW_ABANDON, drawNothing),
      vclassSlot(vdialogItemSLOT_BEGIN_DRAW, itemBeginDraw),
      vclassSlot(vdialogItemSLOT_SET_DRAW_COLORS, itemSetDrawColors),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, itemButtonDown), vclassSlot(vdialogItemSLOT_BUTTON_UP, itemButtonUp),
      vclassSlot(vdialogItemSLOT_DRAG, itemDrag), vclassSlot(vdialogItemSLOT_DRAG_QUEUED, itemDrag),
      vclassSlot(vdialogItemSLOT_POINTER_MOTION, noHandling), vclassSlot(vdialogItemSLOT_KEY_DOWN, itemKeyDown),
      vclassSlot(vdialogItemSLOT_KEY_UP, noHandling), vclassSlot(vdialogItemSLOT_SET_NOTIFY, itemSetNotify),
      vclassSlot(vdialogItemSLOT_SET_DATA, itemSetData), vclassSlot(vdialogItemSLOT_SET_TITLE, itemSetTitle),
      vclassSlot(vdialogItemSLOT_SET_CURSOR, itemSetCursor), vclassSlot(vdialogItemSLOT_SET_MENU, itemSetMenu),
      vclassSlot(vdialogItemSLOT_SET_FONT, itemSetFont), vclassSlot(vdialogItemSLOT_SET_FOREGROUND, itemSetForeground),
      vclassSlot(vdialogItemSLOT_SET_BACKGROUND, itemSetBackground), vclassSlot(vdialogItemSLOT_SET_IMAGE, itemSetImage),
      vclassSlot(vdialogItemSLOT_SET_SPACE, itemSetSpace), vclassSlot(vdialogItemSLOT_SET_ITEM_LIST, itemSetItemList),
      vclassSlot(vdialogItemSLOT_SET_MNEMONIC, itemSetMnemonic),
      vclassSlot(vdialogItemSLOT_SET_FOCUSABLE, itemSetFocusable),
      vclassSlot(vdialogItemSLOT_SET_CLICK_FOCUS, itemSetClickFocus),
      vclassSlot(vdialogItemSLOT_SET_TEXT_FOCUSABLE, itemSetTextFocusable),
      vclassSlot(vdialogItemSLOT_SET_BORDER, itemSetBorder), vclassSlot(vdialogItemSLOT_SET_IMAGE_MASK, itemSetImageMask),
      vclassSlot(vdialogItemSLOT_SET_RECT, itemSetRect), vclassSlot(vdialogItemSLOT_TAKES_CONFIRM, takesNoConfirm),
      vclassSlot(vdialogItemSLOT_DETERMINE_COLORS, itemDetermineColors));
  vlafTrackSystemColors(vlafWINDOWS, m.item);
  vlafTrackSystemColors(vlafWIN95, m.item);
  vlafTrackSystemColors(vlafCUA, m.item);
  vlafSetClassSystemColor(vlafWINDOWS, 1, m.item, 0, 8);
  vlafSetClassSystemColor(vlafWINDOWS, 1, m.item, 2, 7);
  vlafSetClassSystemColor(vlafWIN95, 1, m.item, 0, 8);
  vlafSetClassSystemColor(vlafWIN95, 1, m.item, 2, 7);
  vlafSetClassSystemColor(vlafCUA, -1, m.item, 0, 30);
  vlafSetClassSystemColor(vlafCUA, -1, m.item, 2, 31);
  applyClassPrefs(m.item);
  // Runs after the class preferences are read, because it checks the colours the class ends up
  // with.
  checkXorColours(m.item);
  spawnKind(&m.label, "vdialogLabelItem", 12, 12, fillLabelClass);
  spawnKind(&m.line, "vdialogLineItem", 100, 100, fillLineClass);
  spawnKind(&m.box, "vdialogBoxItem", 100, 100, fillBoxClass);
  for (vclass *cls : {m.label, m.box}) {
    for (int kindOf : {vlafWINDOWS, vlafWIN95}) {
      vlafSetClassSystemColor(kindOf, cls == m.box ? 1 : -1, cls, 0, -1);
      vlafSetClassSystemColor(kindOf, cls == m.box ? 1 : -1, cls, 2, -1);
    }
    vlafSetClassSystemColor(vlafCUA, -1, cls, 0, -1);
    vlafSetClassSystemColor(vlafCUA, -1, cls, 2, -1);
  }
  vlafSetClassSystemColor(vlafWINDOWS, 0, m.line, 0, 12);
  vlafSetClassSystemColor(vlafCUA, 0, m.line, 0, 12);
  vlafSetClassSystemColor(vlafWIN95, 1, m.line, 0, -1);
  vlafSetClassSystemColor(vlafWIN95, 1, m.line, 2, -1);
  // The bindings are preferences of the classes' names, made after the
  // names: the classes read their preferences again.
  for (vclass *cls : {m.label, m.line, m.box}) applyClassPrefs(cls);
  return m.item;
}

}  // namespace

Module &module(void) { return state; }

// Interns the names on first use and returns the same set afterwards. Interning gives one pointer
// per text, which lets the rest of the code compare names with ==.
const Names &names(void) {
  static Names n;
  // data is the last name filled in below, so it tells that the set is complete, and an
  // interrupted run is repeated. A new name has to be added above that last line.
  if (!n.data) {
    n.title = vnameInternLiteral("Title");
    n.cursor = vnameInternLiteral("Cursor");
    n.menu = vnameInternLiteral("Menu");
    n.font = vnameInternLiteral("Font");
    n.foreground = vnameInternLiteral("Foreground");
    n.foregroundHilite = vnameInternLiteral("ForegroundHilite");
    n.background = vnameInternLiteral("Background");
    n.backgroundHilite = vnameInternLiteral("BackgroundHilite");
    n.lineWidth = vnameInternLiteral("LineWidth");
    n.image = vnameInternLiteral("Image");
    n.mnemonic = vnameInternLiteral("Mnemonic");
    n.shown = vnameInternLiteral("Shown");
    n.state = vnameInternLiteral("State");
    n.border = vnameInternLiteral("Border");
    n.imageMask = vnameInternLiteral("ImageMask");
    n.rect = vnameInternLiteral("Rect");
    n.bounds = vnameInternLiteral("Bounds");
    n.minSize = vnameInternLiteral("MinSize");
    n.flags = vnameInternLiteral("Flags");
    n.space = vnameInternLiteral("Space");
    n.command = vnameInternLiteral("Command");
    n.operand = vnameInternLiteral("Operand");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.trueName = vnameInternLiteral("True");
    n.falseName = vnameInternLiteral("False");
    n.key = vnameInternLiteral("Key");
    n.classes = vnameInternLiteral("Classes");
    n.event = vnameInternLiteral("Event");
    n.focus = vnameInternLiteral("Focus");
    n.confirm = vnameInternLiteral("Confirm");
    n.abandon = vnameInternLiteral("Abandon");
    n.defaultFocus = vnameInternLiteral("DefaultFocus");
    n.currentConfirm = vnameInternLiteral("CurrentConfirm");
    n.solution = vnameInternLiteral("Solution");
    n.itemCount = vnameInternLiteral("ItemCount");
    n.select = vnameInternLiteral("Select");
    n.menuBar = vnameInternLiteral("MenuBar");
    n.accelerator = vnameInternLiteral("Accelerator");
    n.oldValue = vnameInternLiteral("OldValue");
    n.value = vnameInternLiteral("Value");
    n.data = vnameInternLiteral("Data");
  }
  return n;
}

// Raises the error with its message and the name of the procedure. Callers rely on it not
// returning: the code after a call assumes that the tested condition holds.
void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

vdialogItem *asItem(void *object) { return static_cast<vdialogItem *>(object); }

// Returns the item's record and makes an empty one first if there is none. Functions that merely
// read should test item->attributes instead, so that plain items go without a record. The pool
// must exist, which buildClasses sees to.
vdialogItemAttributes *attributesOf(vdialogItem *item) {
  if (!item->attributes) {
    auto *a = static_cast<vdialogItemAttributes *>(vpoolAlloc(state.attributesPool));
    *a = {};
    item->attributes = a;
  }
  return item->attributes;
}

void announce(vdialogItem *item, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(&item->object, attribute, old, value);
}

uint32_t lookFlags(void) { return vlafGetCurrent()->flags; }
int lookKind(void) { return vlafGetCurrent()->kind; }

const vdialogItemMenuHooks &menuHooks(void) { return menuHookTable; }

// Grows the rectangle on all sides by insetting it with a negative margin: 10, 10 with size 20 by
// 20 and margin 2 becomes 8, 8 with size 24 by 24.
vrect grown(const vrect &rect, int margin) {
  if (!margin) return rect;
  vrect out;
  vrectInset(&rect, -margin, -margin, &out);
  return out;
}

// Negative sizes count as empty as well; itemScrollRect relies on that when it computes strips by
// subtraction.
bool rectEmpty(const vrect &rect) { return rect.width <= 0 || rect.height <= 0; }

void armMenuPress(MenuPress &press, const vevent *event) {
  press.x = event->u.pointer.x;
  press.y = event->u.pointer.y;
  press.time = event->time;
  press.moved = false;
  press.armed = true;
}

int trackMenuPress(MenuPress &press, const vevent *event) {
  if (!press.armed) return 0;
  int dx = event->u.pointer.x - press.x, dy = event->u.pointer.y - press.y;
  // Once set, moved stays set until the next press is armed, so bringing the pointer back does not
  // revive the press. A distance of 2 pixels in either direction is still accepted, 3 is not.
  if (dx > 2 || dx < -2 || dy > 2 || dy < -2) press.moved = true;
  return 1;
}

// Decides whether a release completes the armed press. A limit of 0 asks only that the press is
// armed and has not moved. Otherwise the release must also be within 2 pixels of the press and
// come before both the given limit and the double-click interval have passed.
bool menuPressCounts(const MenuPress &press, const vevent *release, int64_t limitNanoseconds) {
  if (!press.armed || press.moved) return false;
  if (limitNanoseconds == 0) return true;
  // The release is measured itself, since the pointer may have moved without a drag event being
  // seen by trackMenuPress.
  int dx = release->u.pointer.x - press.x, dy = release->u.pointer.y - press.y;
  if (dx >= 3 || dx <= -3 || dy >= 3 || dy <= -3) return false;
  // Seconds are widened to 64 bits before the multiplication, which would overflow 32. The
  // nanosecond difference may be negative: from 10 s 900000000 ns to 11 s 100000000 ns gives
  // 1000000000 - 800000000 = 200000000 ns.
  int64_t elapsed = (int64_t{release->time.seconds} - press.time.seconds) * vtimeNANOSECONDS_PER_SECOND +
                    (int64_t{release->time.nanoseconds} - press.time.nanoseconds);
  return elapsed < limitNanoseconds && elapsed < int64_t{vapplicationGetDoubleClickInterval()};
}

// Enters or removes the menu's accelerators in the owner's two tables: one maps the key to the
// command "Accelerator", the other to the item that gets it. Both have to change together. Passing
// null in place of the value switches the keys off. An item without a list has no owner tables and
// is skipped.
void registerMenuKeys(vdialogItem *item, vobject *menu, bool on) {
  if (!item->list) return;
  const vdialogItemOwnerInterface *in = ownerInterfaceOf(item);
  void *owner = ownerOf(item);
  // Accelerator keys issue "Accelerator" on the item that owns the menu.
  if (vdict *commands = in->keyCommandDict(owner))
    menuHookTable.registerAccelerators(menu, commands, on ? names().accelerator : nullptr);
  if (vdict *items = in->keyItemDict(owner)) menuHookTable.registerAccelerators(menu, items, on ? item : nullptr);
}

void registerMnemonic(vdialogItem *item, int character, bool on) {
  // Mnemonics exist only in looks that have the flag; in the others the character is stored but no
  // key is entered.
  if (!item->list || !(lookFlags() & vlafMNEMONICS)) return;
  const vdialogItemOwnerInterface *in = ownerInterfaceOf(item);
  void *owner = ownerOf(item);
  vdict *commands = in->keyCommandDict(owner);
  vdict *items = in->keyItemDict(owner);
  // The key combines the character with the look's modifiers, and the same combination is needed
  // to take the entry out again.
  int32_t key = vdialogItemMnemonicKey(character, vlafGetCurrent()->mnemonicModifiers);
  if (commands) vdictSet(commands, keyLookup(key), on ? names().mnemonic : nullptr);
  if (items) vdictSet(items, keyLookup(key), on ? item : nullptr);
}

}  // namespace vdialogiteminternal

using namespace vdialogiteminternal;

// Gives back the title and the attributes record and nothing more. It neither closes the item nor
// runs the superclass's destruction, so it suits an item whose loading broke off, not a finished
// one.
void vdialogItemReleaseLoaded(vdialogItem *item) { releaseHeld(item); }

// ---- public ---------------------------------------------------------------------------------------

vclass *vdialogItemGetClass(void) { return buildClasses(); }
vclass *vdialogLabelItemGetClass(void) {
  buildClasses();
  return state.label;
}
vclass *vdialogLineItemGetClass(void) {
  buildClasses();
  return state.line;
}
vclass *vdialogBoxItemGetClass(void) {
  buildClasses();
  return state.box;
}

// Null is not an item. Subclasses of the item class count as items.
int vdialogItemIsItem(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vdialogItemGetClass());
}

vdialogItem *vdialogItemCreateOfClass(vclass *cls) {
  if (!cls || !vclassIsSubclass(cls, vdialogItemGetClass()))
    fail(&vexArgClass, "not a dialog item class", "vdialogItemCreateOfClass");
  return asItem(vinstanceCreate(cls));
}

void vdialogItemDestroy(vdialogItem *item) { vinstanceDestroy(&item->object.instance); }

vdialogItem *vdialogItemLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vdialogItemGetClass(), "the stored object is not a dialog item",
                            "vdialogItemLoad");
  return asItem(object);
}

void vdialogItemInval(vdialogItem *item, int flags) {
  vword margins = vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_MARGINS);
  vrect area = item->rect;
  // The two margins add up. With margins 2 and 3, an item at 10, 10 of size 50 by 20 that is
  // focused and the default invalidates 5, 5 with size 60 by 30, which covers marks drawn outside
  // its rectangle.
  if (item->flags & vdialogItemFOCUSED) area = grown(area, vdialogItemPairHigh(margins));
  if (item->flags & vdialogItemDEFAULT) area = grown(area, vdialogItemPairLow(margins));
  vdialogItemInvalRect(item, &area, flags);
}

void vdialogItemSetSpaceOwned(vdialogItem *item, vcommandSpace *space) {
  vdialogItemSetSpace(item, space);
  // Has to come after the setter, because itemSetSpace clears the bit for each space it stores.
  item->flags |= vdialogItemOWNS_SPACE;
}

// These getters return what is set on the item itself and null otherwise. For the value in effect,
// with class and owner taken into account, the Determine functions are the ones to call.
vcursor *vdialogItemGetCursor(const vdialogItem *item) { return item->attributes ? item->attributes->cursor : nullptr; }
vobject *vdialogItemGetMenu(const vdialogItem *item) { return item->attributes ? item->attributes->menu : nullptr; }
vfont *vdialogItemGetFont(const vdialogItem *item) { return item->attributes ? item->attributes->font : nullptr; }
vcolorShared *vdialogItemGetForeground(const vdialogItem *item) {
  return item->attributes ? item->attributes->foreground : nullptr;
}
vcolorShared *vdialogItemGetBackground(const vdialogItem *item) {
  return item->attributes ? item->attributes->background : nullptr;
}
vimage *vdialogItemGetImage(const vdialogItem *item) { return item->attributes ? item->attributes->image : nullptr; }
vcommandSpace *vdialogItemGetSpace(const vdialogItem *item) {
  return item->attributes ? item->attributes->space : nullptr;
}

// Puts the character in the upper 16 bits and the modifiers in the lower. The letters A to Z are
// folded to lower case, so both cases give the same key: 'S' with modifiers 4 becomes 0x73 shifted
// up plus 4, or 0x00730004.
int32_t vdialogItemMnemonicKey(int character, int modifiers) {
  int c = static_cast<uint8_t>(character);
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return static_cast<int32_t>((static_cast<uint32_t>(c) << 16) | static_cast<uint16_t>(modifiers));
}

// Null brings the do-nothing table back. Items that are to be loaded with menus need the real
// table set beforehand, because itemLoadInit asks it whether the stored object is a menu.
void vdialogItemSetMenuHooks(const vdialogItemMenuHooks *hooks) { menuHookTable = hooks ? *hooks : kNoMenuHooks; }

// Each function is replaced separately, and a null argument restores the default for that one
// alone.
void vdialogItemSetInnerItemHooks(vdialogItemInnerFocusFunc focused, vdialogItemInnerAtFunc at) {
  innerFocus = focused ? focused : ownFocused;
  innerAt = at ? at : ownItemAt;
}

vdialogItem *vdialogItemListGetInnerFocusItem(vdialogItemList *list) { return innerFocus(list); }
vdialogItem *vdialogItemListGetInnerItemAt(vdialogItemList *list, int x, int y) { return innerAt(list, x, y); }
