// The menu window: class data and build, the instance's life, stored form,
// attributes and notifications, opening and closing, placement, pointer
// and key tracking, the selectors, finishing, accelerators, and the hooks
// through which items, item lists and dialogs reach menus.
#include "dialog/menu/vmenu.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "dialog/item/vdialogitem.h"
#include "dialog/menu/vmenunative.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobjectlist.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vcharset.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindowevent.h"
#include "window/app/vapp.h"
#include "window/app/vappshared_int.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/gdi/vfontmsw.h"
#include "window/look/vlaf.h"
#include "window/native/vdrag.h"
#include "window/native/vwindowmsw.h"

namespace {

// Menus are windows here: a subclass of the window class that leaves its rows to an embedded item
// list and its frame, placement and tracking to a table of functions picked for the look when the
// class is built. A menu is placed, then opened by vmenuPopupWithEvent, which replays the opening
// press or key into it; it tracks pointer and keys until finish() closes it, tells the pop-up's
// owner and issues the chosen item. Refreshes and layouts asked of a closed menu wait as flag
// bits. Callbacks may destroy the menu, so finishing and replaying hold a Watching and stop once
// it reports gone.
struct Names {
  const vname *mnemonic, *defaultName, *selection, *state, *size, *enabled, *disabled, *itemList, *menuFlags, *event,
      *menu, *drag, *confirm, *systemFont, *dispatch, *command, *oldValue, *value, *operand, *className;
};

// Interns the names on the first call. The mnemonic name is set last because it doubles as the
// done mark: if interning raises halfway, the field is still null and the next call starts over.
const Names &names() {
  static Names n;
  if (!n.mnemonic) {
    n.defaultName = vnameInternLiteral("Default");
    n.selection = vnameInternLiteral("Selection");
    n.state = vnameInternLiteral("State");
    n.size = vnameInternLiteral("Size");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.itemList = vnameInternLiteral("ItemList");
    n.menuFlags = vnameInternLiteral("vmenuFlags");
    n.event = vnameInternLiteral("Event");
    n.menu = vnameInternLiteral("Menu");
    n.drag = vnameInternLiteral("Drag");
    n.confirm = vnameInternLiteral("Confirm");
    n.systemFont = vnameInternLiteral("SystemFont");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.command = vnameInternLiteral("Command");
    n.oldValue = vnameInternLiteral("OldValue");
    n.value = vnameInternLiteral("Value");
    n.operand = vnameInternLiteral("Operand");
    n.className = vnameInternLiteral("Class");
    n.mnemonic = vnameInternLiteral("Mnemonic");
  }
  return n;
}

// Raises through the exception layer and does not come back, so callers need no return after it.
// The unreachable mark lets functions with a result end in a call to this one.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// ---- the per-look table ------------------------------------------------------------------------

struct LookOps {
  void (*adjustPullDown)(vmenu *menu, vrect *rect, const vrect *anchor);  // 0
  void (*frameMetrics)(vmenu *menu, vmenuFrameMetrics *metrics);          // 1
  void (*drawFrame)(vmenu *menu);                                         // 2
  void (*popupAtPointer)(vmenu *menu, vwindow *window, int x, int y);     // 3
  // A nonzero answer means the look has taken the drag; menuDrag then leaves the highlight alone.
  int (*dragSpecial)(vmenu *menu, vevent *event);                         // 5
  int (*motion)(vmenu *menu, vevent *event);                              // 7
};

// The state shared by all menus. The look table is chosen when the class is built and stays until
// shutdown, whereas lookKind() and lookFlags() ask for the current look each time. The dictionary,
// command space and key map are owned here; fillClassData only passes them on to the class.
struct Module {
  vclass *cls;
  const LookOps *look;
  vdict *attributes;
  vcommandSpace *space;
  vdict *keyMap;
};
constinit Module state = {};

vclass *windowClass() { return vwindowGetClass(); }
vmenu *asMenu(void *object) { return static_cast<vmenu *>(object); }
vwindow *windowOf(vmenu *m) { return &m->window; }
vmenuItemList *listOf(vmenu *m) { return &m->items; }
vobject *listObject(vmenu *m) { return vmenuItemListObject(&m->items); }
int lookKind() { return vlafGetCurrent()->kind; }
uint32_t lookFlags() { return vlafGetCurrent()->flags; }
// Bits of the menu's internal word. The first records that menuOpen took the pointer grab itself,
// so that releaseGrab gives back no other grab; the second records vmenuOpenNative, so that
// vmenuCloseNative closes the item list once.
enum : uint16_t { kGrabbed = 0x1, kOpenNatively = 0x2 };
// Looks at the window only. A menu opened through vmenuOpenNative counts as closed here but as
// open in vmenuIsOpen.
bool isOpen(vmenu *m) { return vwindowIsOpen(&m->window) != 0; }
// Separates the two kinds of menu: menuStyle clears the bit for pop-ups and makePinnedCopy sets
// it. A focusable menu takes no grab, draws no frame of its own and stays open when it finishes.
bool isFocusable(vmenu *m) { return (m->window.state & vwindowSTATE_FOCUSABLE) != 0; }
bool shownNatively(vmenu *m) { return (lookFlags() & vlafNATIVE_MENU_BAR) && m->native; }

// A destroy under a running operation (an item's command that destroys the
// menu) is seen by the operation's watch, which then touches nothing more.
struct Watch {
  vmenu *menu;
  // Set by menuDestroy. From then on the operation may use only its own locals, since the menu's
  // memory is going.
  bool gone;
  Watch *next;
};
constinit Watch *watches = nullptr;
// Lives on the stack of the running operation and links itself at the head of the list. Operations
// nest, so one menu can have several watches at a time, and menuDestroy marks each of them.
struct Watching {
  Watch watch;
  explicit Watching(vmenu *m) : watch{m, false, watches} { watches = &watch; }
  ~Watching() {
    for (Watch **at = &watches; *at; at = &(*at)->next)
      if (*at == &watch) {
        *at = watch.next;
        break;
      }
  }
  bool gone() const { return watch.gone; }
};

void screenBounds(vrect *out) { vwindowGetScreenBounds(out); }

// A far edge that coincides with the screen's still counts as inside: on a screen 1024 wide, x 924
// with width 100 is wholly on it and x 925 is not.
bool whollyOnScreen(const vrect &r) {
  vrect screen;
  screenBounds(&screen);
  return r.x >= screen.x && r.y >= screen.y && r.x + r.width <= screen.x + screen.width &&
         r.y + r.height <= screen.y + screen.height;
}

// A null window means that the point is in root coordinates already and passes through unchanged.
void toScreen(vwindow *window, int x, int y, int *outX, int *outY) {
  if (window)
    vwindowTranslatePoint(window, vwindowGetRoot(), x, y, outX, outY);
  else {
    *outX = x;
    *outY = y;
  }
}

// ---- pending refreshes and layout ----------------------------------------------------------------

void doPendingRefresh(vmenu *m) {
  uint16_t pending = m->flags & (vmenuREFRESH_PENDING | vmenuSTATE_REFRESH_PENDING);
  if (!pending) return;
  // The marks go before the refresh runs, so a request made during it is kept for the next time
  // instead of being wiped. When both marks were set only the full refresh runs.
  m->flags &= static_cast<uint16_t>(~(vmenuREFRESH_PENDING | vmenuSTATE_REFRESH_PENDING));
  if (pending & vmenuREFRESH_PENDING)
    vobjectRefreshAttributes(listObject(m));
  else
    vobjectRefreshAttribute(listObject(m), names().state);
}

void doPendingLayout(vmenu *m) {
  // The pending mark is not cleared here: opPlace does that as its last step, so a layout that
  // raises is tried again. Both calls go through the menu's class, so a subclass can supply its
  // own metrics or placement.
  if (!(m->flags & vmenuLAYOUT_PENDING)) return;
  vmenuFrameMetrics metrics{};
  vmenuGetFrameMetrics(m, &metrics);
  vmenuPlace(m, &metrics);
}

// ---- drawing a highlight change ------------------------------------------------------------------

// Runs a highlight change: drawn at once on a menu drawn since it opened;
// before that on the null device, with the new highlighted row damaged.
template <class Change>
void changeHighlight(vmenu *m, Change change) {
  vdrawSaveBracket saved;
  // Direct drawing needs an open menu that has handled an expose since it opened. Before that the
  // first expose will paint the row anyway, so the change only has to update the list's state.
  bool drawn = (m->flags & vmenuDRAWN) && isOpen(m);
  if (drawn)
    vwindowDrawBegin(windowOf(m), 0);
  else
    vdrawUseNullDevice();
  change();
  // The drawing state is put back before the new row is damaged, so the null device is no longer
  // current by then.
  saved.restore();
  if (!drawn && isOpen(m)) {
    int current = vmenuItemListGetCurrentIndex(listOf(m));
    // The change may have left no row current, which the list reports as -1; then there is nothing
    // to damage.
    if (current >= 0 && current < vmenuItemListCount(listOf(m))) {
      vrect cell;
      vmenuItemListGetItemRect(listOf(m), current, &cell, nullptr);
      vwindowInval(windowOf(m), &cell, 2);
    }
  }
}

// The item at a point of the menu (the rows as laid out), or -1.
int itemIndexAt(vmenu *m, int x, int y) {
  int count = vmenuItemListCount(listOf(m));
  for (int i = 0; i < count; ++i) {
    vrect cell;
    vmenuItemListGetItemRect(listOf(m), i, &cell, nullptr);
    // The x test uses the menu's width and not the cell's, so a row is hit across the whole
    // window. The upper bounds are exclusive, so a point on the border of two rows belongs to one
    // of them.
    if (y >= cell.y && y < cell.y + cell.height && x >= 0 && x < m->window.rect.width) return i;
  }
  return -1;
}

// Expects the event's point in this menu's own window coordinates, with (0, 0) inside and (width,
// height) outside.
bool insideMenu(vmenu *m, const vevent *event) {
  int x = event->u.pointer.x, y = event->u.pointer.y;
  return x >= 0 && y >= 0 && x < m->window.rect.width && y < m->window.rect.height;
}

// Look operation 4: the event's point in the pop-up record's pressed
// rectangle.
bool inPressedRect(vmenu *m, const vevent *event) {
  if (!m->popup) return false;
  int x = 0, y = 0;
  toScreen(windowOf(m), event->u.pointer.x, event->u.pointer.y, &x, &y);
  const vrect &r = m->popup->pressed;
  // An empty rectangle matches no point, which is how a record without a pressed rectangle
  // behaves. For a pressed rectangle at (98, 48) of size 4 by 4, x 98 to 101 and y 48 to 51 match.
  return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// Highlights and activates the item under the pointer (an item with a
// sub-menu opens it: at once for a press, after a rest for a drag).
void trackPointer(vmenu *m, vevent *event) {
  // The highlight must move first, because the sub-menu opened next is the one of the row that is
  // current after the move.
  changeHighlight(m, [&] { vmenuItemListPointerMotion(listOf(m), event); });
  if (vmenuItemListGetCurrentIndex(listOf(m)) >= 0) vmenuItemListOpenSubMenu(listOf(m), event);
}

// ---- push-pins --------------------------------------------------------------------------------------

// In the looks with push-pins a menu whose style has bit 0x40 and that is
// not itself pinned (state bit 0x100) shows a pin item first; choosing it
// makes a pinned copy of the menu that stays open.
bool pinLook() { return (lookFlags() & vlafPUSH_PINS) != 0; }
bool wantsPin(vmenu *m) {
  return pinLook() && (m->window.style & vwindowSTYLE_PINNED) && !(m->window.state & vwindowSTATE_FLAG2);
}
// Relies on the pin standing at index 0 for as long as vmenuHAS_PIN is set; addPin and reattachPin
// move it there and detachPin takes index 0 out.
vmenuItem *pinOf(vmenu *m) {
  return (m->flags & vmenuHAS_PIN) && vmenuItemListCount(&m->items) > 0 ? vmenuItemListItemAt(&m->items, 0) : nullptr;
}
// The pin's data holds the pinned copy, null while there is none. This is the only link from a
// menu to its copy; the copy leads back through its pop-up anchor.
vmenu *pinnedCopyOf(vmenu *m) {
  vmenuItem *pin = pinOf(m);
  return pin ? static_cast<vmenu *>(const_cast<void *>(vmenuItemGetData(pin))) : nullptr;
}

void pinChosen(vmenuItem *pin, vevent *event);
// Tearing off (below).
void tearMenuGone(vmenu *m);
bool tearReleased(vmenu *m, vevent *event);
int dragTearOff(vmenu *m, vevent *event);
int dragNone(vmenu *m, vevent *event);

void addPin(vmenu *m) {
  // Does nothing for a menu that has its pin or should not have one, so it can be called after any
  // change of style or state.
  if ((m->flags & vmenuHAS_PIN) || !wantsPin(m)) return;
  vmenuItem *pin = vmenuItemCreateOfClass(vmenuPushPinItemGetClass());
  vmenuItemSetNotify(pin, pinChosen);
  vmenuItemList *list = &m->items;
  // Until the append succeeds the list does not hold the pin, so it has to be destroyed here.
  try {
    vmenuItemListAppend(list, pin);
  } catch (...) {
    vmenuItemDestroy(pin);
    throw;
  }
  // The append puts the pin last, at count - 1, and the move brings it to the front where pinOf
  // looks for it. The additional row changes the menu's size, hence the pending layout.
  vmenuItemListMove(list, vmenuItemListCount(list) - 1, 0);
  m->flags |= vmenuHAS_PIN | vmenuLAYOUT_PENDING;
}

// Takes the pin out of the list (the caller puts it back or destroys it).
vmenuItem *detachPin(vmenu *m) {
  vmenuItem *pin = pinOf(m);
  if (!pin) return nullptr;
  vmenuItemListRemoveAt(&m->items, 0);
  m->flags = static_cast<uint16_t>((m->flags & ~vmenuHAS_PIN) | vmenuLAYOUT_PENDING);
  return pin;
}

// Takes only a pin that detachPin has returned; it does not look whether the list has one already.
void reattachPin(vmenu *m, vmenuItem *pin) {
  vmenuItemList *list = &m->items;
  vmenuItemListAppend(list, pin);
  vmenuItemListMove(list, vmenuItemListCount(list) - 1, 0);
  m->flags |= vmenuHAS_PIN | vmenuLAYOUT_PENDING;
}

void removePin(vmenu *m) {
  vmenuItem *pin = detachPin(m);
  if (!pin) return;
  // The copy does not outlive the pin. The data is cleared first so that nothing finds a copy that
  // is being destroyed through the pin, and a failure of either destroy does not keep the caller
  // from going on.
  if (auto *copy = static_cast<vmenu *>(const_cast<void *>(vmenuItemGetData(pin)))) {
    pin->data = nullptr;
    vexDiscarding([&] { vmenuDestroy(copy); });
  }
  vexDiscarding([&] { vmenuItemDestroy(pin); });
}

// ---- the instance ----------------------------------------------------------------------------------

void setFields(vmenu *m) {
  // Overwrites the fields without freeing anything, so it is meant for memory that holds no pop-up
  // record or native handle yet.
  m->mnemonic = 0;
  m->flags = vmenuFLAGS_NEW;
  m->selection = nullptr;
  m->popup = nullptr;
  m->native = nullptr;
  m->internal = 0;
}

void adoptList(vmenu *m) { vmenuItemListSetOwner(listOf(m), m); }

void menuStyle(vmenu *m) {
  // A menu starts as a pop-up that takes no focus and asks for the screen below it to be saved.
  // makePinnedCopy later changes the style and these state bits for a copy.
  m->window.style = vmenuSTYLE_POPUP;
  m->window.state = static_cast<uint16_t>((m->window.state | vwindowSTATE_FLAG | vwindowSTATE_SAVE_UNDER) &
                                          ~vwindowSTATE_FOCUSABLE);
}

void menuInit(vinstance *instance) {
  // The window part comes first, because menuStyle changes the style and state that it set up.
  vclassGetSlot(windowClass(), vinstanceSLOT_INIT)(instance);
  vmenu *m = asMenu(instance);
  setFields(m);
  menuStyle(m);
  vmenuItemListInitInPlace(&m->items);
  adoptList(m);
}

void freePopup(vmenu *m) {
  // The pointer is cleared before the memory goes, so calling this again, or on a menu without a
  // record, does nothing.
  if (vmenuPopup *p = std::exchange(m->popup, nullptr)) {
    vmemFree(p->rects);
    vmemFree(p);
  }
}

// Makes the pop-up record on first need. The setters come through here while the getters answer
// empty values without one, so a menu that is only read gets no record. The rectangle array has
// room from the start though its count is 0.
vmenuPopup *popupOf(vmenu *m) {
  if (m->popup) return m->popup;
  auto *p = static_cast<vmenuPopup *>(vmemAlloc(sizeof(vmenuPopup)));
  *p = {};
  p->rects = static_cast<vrect *>(vmemAlloc(sizeof(vrect) * vmenuPOPUP_RECTS_MIN));
  p->capacity = vmenuPOPUP_RECTS_MIN;
  m->popup = p;
  return p;
}

void releaseGrab(vmenu *m) {
  // Gives back only a grab that menuOpen took. The bit is cleared before the ungrab, so a second
  // call, as when a destroyed menu has just been closed, does nothing.
  if (!(m->internal & kGrabbed)) return;
  m->internal &= static_cast<uint16_t>(~kGrabbed);
  vexDiscarding([&] { vwindowUngrabPointer(windowOf(m)); });
}

void menuDestroy(vinstance *instance) {
  vmenu *m = asMenu(instance);
  // A running tear-off goes first, since its record points at this menu and its callbacks would
  // find it there.
  tearMenuGone(m);
  // Every watch is looked at, not just the first match: a finish nested in a replay gives the same
  // menu two of them.
  for (Watch *w = watches; w; w = w->next)
    if (w->menu == m) w->gone = true;
  if (m->native) vexDiscarding([&] { vmenuNativeDestroy(m, 1); });
  // A pinned copy is anchored at the pin of its source menu. The pin's data is cleared when it
  // names this copy, otherwise the source would later use or destroy it again; a pin that already
  // holds a newer copy is left as it is.
  if ((m->flags & vmenuPINNED_COPY) && m->popup && vmenuItemIsItem(m->popup->anchor)) {
    auto *anchorItem = reinterpret_cast<vmenuItem *>(m->popup->anchor);
    if (vmenuItemGetData(anchorItem) == m) anchorItem->data = nullptr;
  }
  // The other direction: a source menu takes its copy along. With the data cleared beforehand, the
  // copy's own destroy finds nothing more to clear in the pin.
  if (vmenu *copy = pinnedCopyOf(m)) {
    pinOf(m)->data = nullptr;
    vexDiscarding([&] { vmenuDestroy(copy); });
  }
  // Closing runs menuClose, which uses the item list and the pop-up record, so it has to come
  // before both are taken down.
  if (isOpen(m)) vexDiscarding([&] { vwindowClose(windowOf(m)); });
  releaseGrab(m);
  freePopup(m);
  // Nothing queued outlives the menu: events naming it or its window go.
  veventWithdrawWindow(windowOf(m));
  veventWithdrawData(m);
  // The list is part of the menu's own memory and has to be ended before the window class's
  // destroy takes the instance down.
  vexDiscarding([&] { vmenuItemListDestroyInPlace(listOf(m)); });
  vclassGetSlot(windowClass(), vinstanceSLOT_DESTROY)(instance);
}

// The Selection of a copy: the item at the same index.
vmenuItem *mappedSelection(vmenu *source, vmenu *to) {
  if (!source->selection) return nullptr;
  // Copied items are new objects, so the selection is carried over by position: item 2 selected in
  // the source becomes item 2 of the copy. A selection no longer in the source's list gives none.
  int index = vmenuItemListIndexOf(listOf(source), source->selection);
  return index >= 0 ? vmenuItemListItemAt(listOf(to), index) : nullptr;
}

void takeFlags(vmenu *to, const vmenu *source) {
  // Takes over only the flags in vmenuFLAGS_COPIED. Layout is marked pending whatever the source's
  // state, so the copy is measured before it is placed or opened.
  to->flags = static_cast<uint16_t>((source->flags & vmenuFLAGS_COPIED) | vmenuLAYOUT_PENDING);
  to->mnemonic = source->mnemonic;
}

void menuCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vmenu *source = asMenu(sourceObject);
  vmenu *to = asMenu(destinationObject);
  vclassGetSlot(windowClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  vobjectCopy(listObject(source), listObject(to));
  // The list has just been overwritten, so it is told its owner again.
  adoptList(to);
  takeFlags(to, source);
  to->selection = mappedSelection(source, to);
  // A pop-up record describes one opening and is not copied; the destination's former record goes.
  freePopup(to);
}

vobject *menuCopyInit(vobject *sourceObject, vobject *memory) {
  vmenu *source = asMenu(sourceObject);
  vmenu *to = asMenu(memory);
  setFields(to);
  // The list is copied before the window part. If the window part then raises, the list is the one
  // thing to undo, which the handler below does.
  vmenuItemListCopyInPlace(&source->items, &to->items);
  try {
    vclassGetSlot(windowClass(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  } catch (...) {
    vexDiscarding([&] { vmenuItemListDestroyInPlace(&to->items); });
    throw;
  }
  // The copy starts without a selection, pop-up record, native handle or internal bits, whatever
  // the source has; the selection and the copied flags follow below.
  setFields(to);
  adoptList(to);
  takeFlags(to, source);
  to->selection = mappedSelection(source, to);
  return memory;
}

void menuLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vmenu *m = asMenu(memory);
  setFields(m);
  // The menu's own entries are read first: one that raises leaves nothing
  // made (the window's part, read later, would keep its title otherwise).
  int32_t flags = 0;
  const bool hasFlags = vresourceTestGetInteger(resource, n.menuFlags, &flags);
  int character = 0;
  const bool hasMnemonic = vresourceTestGetCharacter(resource, n.mnemonic, &character);
  vresource stored;
  if (vresourceTestGet(resource, n.itemList, &stored)) {
    // An "ItemList" of another type is refused before anything has been made, so there is nothing
    // to clean up. Without the entry the menu simply starts empty.
    if (vresourceGetType(resource, n.itemList) != vresDICTIONARY)
      fail(&vexArgClass, "\"ItemList\" is not a dictionary", "vmenuLoad");
    vmenuItemListLoad(&m->items, stored);
  } else {
    vmenuItemListInitInPlace(&m->items);
  }
  try {
    vclassGetSlot(windowClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
    setFields(m);
    // Of the stored word only the enabled bit counts, and only when it is off. Without the entry
    // the menu keeps the flags of a new one.
    if (hasFlags && !(flags & vmenuENABLED)) m->flags &= static_cast<uint16_t>(~vmenuENABLED);
    // Only the low eight bits are kept, as in opSetMnemonic: a character 0x141 would be stored as
    // 0x41.
    if (hasMnemonic) m->mnemonic = static_cast<uint16_t>(character & 0xFF);
    adoptList(m);
    // The store leaves the pin out, so it is made anew here. That has to follow the window part,
    // which supplies the style that wantsPin looks at.
    addPin(m);
  } catch (...) {
    vexDiscarding([&] { vmenuItemListDestroyInPlace(&m->items); });
    throw;
  }
}

void menuStore(vobject *object, vresource resource) {
  const Names &n = names();
  vmenu *m = asMenu(object);
  // An open Win95 menu asked for motion for itself: stored without it.
  bool ownMotion = lookKind() == vlafWIN95 && isOpen(m) && (m->window.state & vwindowSTATE_MOTION) &&
                   !(m->flags & vmenuHAD_MOTION);
  // The bit is cleared in the field itself and not through the motion operation, so the open menu
  // keeps receiving motion. It is set again on both ways out.
  if (ownMotion) m->window.state &= static_cast<uint16_t>(~vwindowSTATE_MOTION);
  try {
    vclassGetSlot(windowClass(), vobjectSLOT_STORE)(object, resource);
  } catch (...) {
    if (ownMotion) m->window.state |= vwindowSTATE_MOTION;
    throw;
  }
  if (ownMotion) m->window.state |= vwindowSTATE_MOTION;
  // Only the enabled bit is written. The other flags describe the running menu, such as pending
  // work, and would mean nothing after a load.
  vresourceSetInteger(resource, n.menuFlags, m->flags & vmenuENABLED);
  if (m->mnemonic)
    vresourceSetCharacter(resource, n.mnemonic, m->mnemonic);
  else
    vresourceRemoveIfPresent(resource, n.mnemonic);
  // The items without the pin, which comes back afterwards.
  vmenuItem *pin = detachPin(m);
  // The pin is out of the list while the list writes itself. When that raises it has to go back
  // before the exception passes on, or the menu would lose its pin and the pin item would leak.
  try {
    vobjectStore(listObject(m), vresourceMake(resource, n.itemList));
  } catch (...) {
    if (pin) reattachPin(m, pin);
    throw;
  }
  // Taking the pin out and putting it back leaves the layout marked pending, so a stored menu is
  // laid out again before its next opening.
  if (pin) reattachPin(m, pin);
}

// ---- attributes, notifications, commands -------------------------------------------------------------

void addOperator(vobject *object, vdict *arguments) {
  // The first window up the leader chain that is not a menu, then the menu.
  vwindow *owner = vwindowGetLeader(windowOf(asMenu(object)));
  while (owner && vmenuIsMenu(&owner->object)) owner = vwindowGetLeader(owner);
  if (owner) vobjectAddOperator(&owner->object, arguments);
  vclassGetSlot(windowClass(), vobjectSLOT_ADD_OPERATOR)(object, arguments);
}

// The values go through the public setters and so through the menu's class, which keeps a
// subclass's overrides and the change notifications at work. Numbers not known here belong to the
// window class.
void setAttributeAt(vobject *object, int number, const void *value) {
  vmenu *m = asMenu(object);
  const Names &n = names();
  switch (number) {
    case vmenuATTRIBUTE_MNEMONIC:
      // A null value leaves the mnemonic as it is; clearing it takes a pointer to a zero byte.
      if (value) vmenuSetMnemonic(m, *static_cast<const unsigned char *>(value));
      return;
    case vmenuATTRIBUTE_DEFAULT:
      vmenuSetDefault(m, static_cast<vmenuItem *>(const_cast<void *>(value)));
      return;
    case vmenuATTRIBUTE_SELECTION:
      vmenuSetSelection(m, static_cast<vmenuItem *>(const_cast<void *>(value)));
      return;
    case vmenuATTRIBUTE_STATE:
      // Names are interned, so comparing pointers is enough. A value that is neither of the two
      // names changes nothing.
      if (value == n.enabled) vmenuEnable(m);
      if (value == n.disabled) vmenuDisable(m);
      return;
    default:
      vclassGetSlot(windowClass(), vobjectSLOT_SET_ATTRIBUTE_AT)(object, number, value);
  }
}

const void *getAttributeAt(vobject *object, int number) {
  vmenu *m = asMenu(object);
  switch (number) {
    case vmenuATTRIBUTE_MNEMONIC:
      // Answers the address of the 16-bit field, not a copy, so the caller sees later changes. The
      // setter reads a single byte through such a pointer, which on little-endian Windows is the
      // low byte holding the character.
      return &m->mnemonic;
    case vmenuATTRIBUTE_DEFAULT:
      return vmenuItemListGetDefaultItem(listOf(m));
    case vmenuATTRIBUTE_SELECTION:
      return m->selection;
    case vmenuATTRIBUTE_STATE:
      return (m->flags & vmenuENABLED) ? names().enabled : names().disabled;
    default:
      return vclassGetSlot(windowClass(), vobjectSLOT_GET_ATTRIBUTE_AT)(object, number);
  }
}

int attributeNumber(vobject *object, const vname *name) {
  vdict *dict = vobjectGetClassAttributeDict(vobjectClassOf(object));
  // The dictionary keeps the numbers in place of pointers, so a plain lookup could not tell a
  // missing name from number 0; the test for presence comes first. -1 stands for a name that is no
  // attribute.
  if (!dict || !vdictContains(dict, name)) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(vdictGet(dict, name)));
}

void menuNotify(vobject *object, const vname *selector, vdict *notification) {
  vmenu *m = asMenu(object);
  const Names &n = names();
  vclassGetSlot(windowClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
  // Looked up in the dictionary of the object's own class, so attributes that a subclass adds are
  // passed to a native menu too.
  int number = attributeNumber(object, selector);
  if (number >= 0 && shownNatively(m)) vmenuNativeMenuChanged(m, number);
  // A changed system font alters the measures of every row. It is turned into a size notification,
  // and that one leads to the layout request below.
  if (selector == n.systemFont) vobjectSendNotify(object, n.size);
  if (number == vmenuATTRIBUTE_STATE) vwindowInvalAll(windowOf(m), 1);
  if (number == vmenuATTRIBUTE_SIZE) vmenuRequestLayout(m);
  // The items hear of the change last, after the menu has repainted or laid itself out.
  vclassGetSlot(vobjectClassOf(listObject(m)), vobjectSLOT_PROPAGATE_NOTIFY)(listObject(m), selector, notification);
}

void menuObserveNotify(vobject *object, const vname *selector, vdict *notification) {
  vmenu *m = asMenu(object);
  const Names &n = names();
  vclassGetSlot(windowClass(), vobjectSLOT_OBSERVE_NOTIFY)(object, selector, notification);
  // A size change reported by an observed object, such as the item list, is treated as one of the
  // menu itself, which ends in a new layout.
  if (selector == n.size) {
    menuNotify(object, selector, notification);
  } else if (selector == n.defaultName) {
    // A default change counts only when it names this menu's list or no list at all; one that
    // names another list is not passed on.
    const void *operand = notification ? vdictGet(notification, n.operand) : nullptr;
    if (!operand || operand == listObject(m)) menuNotify(object, selector, notification);
  }
}

void refreshAttribute(vobject *object, const vname *attribute) {
  vmenu *m = asMenu(object);
  vclassGetSlot(windowClass(), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
  // The window's own part has been refreshed above. The items of a closed menu wait: the mark is
  // worked off by doPendingRefresh before the menu opens or is searched for a key.
  if (isOpen(m))
    vobjectRefreshAttribute(listObject(m), attribute);
  else
    m->flags |= attribute == names().state ? vmenuSTATE_REFRESH_PENDING : vmenuREFRESH_PENDING;
}

void refreshAttributes(vobject *object) {
  vmenu *m = asMenu(object);
  vclassGetSlot(windowClass(), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
  if (isOpen(m))
    vobjectRefreshAttributes(listObject(m));
  else
    m->flags |= vmenuREFRESH_PENDING;
}

void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  vmenu *m = asMenu(object);
  vclassGetSlot(windowClass(), vobjectSLOT_SET_ATTRIBUTE_FROM_DICT)(object, attribute, values);
  // For a closed menu the values are not handed to the items now; the pending mark makes them
  // refresh the attribute themselves later.
  if (isOpen(m))
    vobjectListApplyAttributeDict(&m->items.list, attribute, values);
  else
    m->flags |= attribute == names().state ? vmenuSTATE_REFRESH_PENDING : vmenuREFRESH_PENDING;
}

vevent *eventArgument(vdict *arguments) {
  return arguments ? static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, names().event))) : nullptr;
}

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vmenu *m = asMenu(object);
  vevent *event = eventArgument(arguments);
  // These selectors close the menu or open a sub-menu and need the event for it. They are passed
  // over while the opening event is replayed, or the key that opened the menu could finish it at
  // once.
  if (event && !(m->flags & vmenuREPLAYING)) {
    switch (selector) {
      case vmenuSELECTOR_CONFIRM:
        vmenuFinish(m, event, 1);
        return 1;
      case vmenuSELECTOR_ABANDON:  // and MenuBar
      case vmenuSELECTOR_LEFT:
        vmenuFinish(m, event, 0);
        return 1;
      case vmenuSELECTOR_RIGHT: {
        vmenuItem *current = vmenuItemListGetCurrentItem(listOf(m));
        // Right opens the current item's sub-menu. Without a current item, or when that item opens
        // none, the menu finishes without a choice, as for Left.
        if (!current || !vmenuItemPopupSubMenu(current, event)) vmenuFinish(m, event, 0);
        return 1;
      }
      default:
        break;
    }
  }
  // Moving the highlight needs an enabled menu but no event. For a disabled menu these selectors
  // fall through to the window class.
  if (m->flags & vmenuENABLED) {
    vmenuItemList *list = listOf(m);
    int count = vmenuItemListCount(list);
    switch (selector) {
      case vmenuSELECTOR_BEGIN:
        changeHighlight(m, [&] { vmenuItemListSetCurrentIndex(list, 0, 1); });
        return 1;
      case vmenuSELECTOR_END:
        // With five rows this starts at index 4. In an empty menu count - 1 is -1, the index that
        // stands for no row.
        changeHighlight(m, [&] { vmenuItemListSetCurrentIndex(list, count - 1, -1); });
        return 1;
      case vmenuSELECTOR_UP:
        changeHighlight(m, [&] { vmenuItemListStep(list, -1); });
        return 1;
      case vmenuSELECTOR_DOWN:
        changeHighlight(m, [&] { vmenuItemListStep(list, 1); });
        return 1;
      default:
        break;
    }
  }
  return vclassGetSlot(windowClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

int querySelector(vobject *object, int selector, vdict *arguments) {
  if (selector >= 0 && selector < vmenuSELECTOR_LIMIT) {
    // Every selector number below the limit is reported as enabled, without a look at the menu's
    // own state; the answer is also left in the arguments under "Dispatch".
    if (arguments) vdictSet(arguments, names().dispatch, names().enabled);
    return 1;
  }
  return vclassGetSlot(windowClass(), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
}

void help(vobject *object) {
  // A highlighted item gives its own help; only without one does the menu window answer.
  if (vmenuItem *current = vmenuItemListGetCurrentItem(listOf(asMenu(object)))) {
    vobjectHelp(vmenuItemObject(current));
    return;
  }
  vclassGetSlot(windowClass(), vobjectSLOT_HELP)(object);
}

// ---- opening and closing -------------------------------------------------------------------------------

void menuOpen(vwindow *window) {
  vmenu *m = asMenu(window);
  // A menu shown by the system never opens its window. Its attributes, layout and item list are
  // still brought up to date here, since the native menu shows the same items.
  if (shownNatively(m)) {
    doPendingRefresh(m);
    doPendingLayout(m);
    vmenuItemListOpen(listOf(m));
    return;
  }
  // Leaving early matters for the motion mark below: a second open would find the motion that the
  // first one switched on and take it for the owner's wish.
  if (isOpen(m)) return;
  // Remembers whether motion was wanted before the opening; menuClose switches it off again only
  // if it was not.
  if (window->state & vwindowSTATE_MOTION)
    m->flags |= vmenuHAD_MOTION;
  else
    m->flags &= static_cast<uint16_t>(~vmenuHAD_MOTION);
  if (lookKind() == vlafWIN95) vclassGetSlot(windowClass(), vwindowSLOT_SET_MOTION)(window, 1);
  // The refresh comes before the layout, because fresh attributes such as a font can change the
  // sizes of the rows.
  doPendingRefresh(m);
  doPendingLayout(m);
  if (!whollyOnScreen(window->rect)) vwindowInvalAll(window, 0);
  vclassGetSlot(windowClass(), vwindowSLOT_OPEN)(window);
  vmenuItemListOpen(listOf(m));
  // Both marks are per opening. vmenuJUST_OPENED lets the release of the opening press pass
  // without finishing the menu, and clearing vmenuDRAWN holds highlight drawing back until the
  // first expose.
  m->flags = static_cast<uint16_t>((m->flags | vmenuJUST_OPENED) & ~vmenuDRAWN);
  // A modal menu window already holds the grab its opening took; closing
  // it releases that one.
  if (!isFocusable(m) && !(m->internal & kGrabbed) && !vwindowIsGrabbing(window)) {
    // The bit is set only after the grab has succeeded, so a grab that raises leaves nothing for
    // releaseGrab to undo.
    vwindowGrabPointer(window);
    m->internal |= kGrabbed;
  }
}

void menuClose(vwindow *window) {
  vmenu *m = asMenu(window);
  // Closing a pinned copy makes the pin it came from choosable again; pinChosen disables it for as
  // long as the copy stands.
  if ((m->flags & vmenuPINNED_COPY) && m->popup && m->popup->anchor && vmenuItemIsItem(m->popup->anchor))
    vmenuItemEnable(reinterpret_cast<vmenuItem *>(m->popup->anchor));
  // A failure in closing the list is dropped, because the pointer grab has to be given back
  // whatever happens.
  vexDiscarding([&] { vmenuItemListClose(listOf(m)); });
  releaseGrab(m);
  if (shownNatively(m)) return;
  // Position and rectangle are taken before the window closes; the damage to the root window
  // afterwards uses these saved values.
  bool offScreen = !whollyOnScreen(window->rect);
  vrect was = window->rect;
  vclassGetSlot(windowClass(), vwindowSLOT_CLOSE)(window);
  if (offScreen) {
    vwindow *root = vwindowGetRoot();
    vexDiscarding([&] { vwindowInval(root, &was, 0); });
  }
  // Undoes the motion that menuOpen switched on, unless the owner wanted it before or asked for it
  // while the menu was open; menuSetMotion records the latter in the same mark.
  if (lookKind() == vlafWIN95 && !(m->flags & vmenuHAD_MOTION))
    vclassGetSlot(windowClass(), vwindowSLOT_SET_MOTION)(window, 0);
}

void menuIconify(vwindow *window) { vwindowClose(window); }

// ---- drawing and window events ---------------------------------------------------------------------------

void menuDraw(vwindow *window) {
  vmenu *m = asMenu(window);
  // Only a pop-up draws the look's frame. The bracket around it ends before the items are drawn,
  // so the frame's colours do not carry over to them.
  if (!isFocusable(m)) {
    vdrawSaveBracket saved;
    state.look->drawFrame(m);
  }
  vdrawSaveBracket saved;
  // A disabled menu gives its items entry 1 of the colour scheme as their starting colour,
  // provided the scheme has one (mask bit 0x2).
  if (!(m->flags & vmenuENABLED)) {
    vcolorScheme scheme{};
    vwindowDetermineColors(window, 0x2, &scheme);
    if (scheme.mask & 0x2) vdrawCurrentOps->setColor(scheme.entries[1]);
  }
  vmenuItemListDraw(listOf(m));
}

int menuConfigure(vwindow *window, vevent *event) {
  vmenu *m = asMenu(window);
  vrect before = window->rect;
  int handled = vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_CONFIGURE)(window, event);
  const vrect &after = window->rect;
  bool changed = before.x != after.x || before.y != after.y || before.width != after.width || before.height != after.height;
  // Matters only when the old or the new rectangle reaches beyond the screen. The list is then
  // closed and opened again so that it starts afresh for the new rectangle, and everything is
  // repainted.
  if (changed && isOpen(m) && (!whollyOnScreen(before) || !whollyOnScreen(after))) {
    vmenuItemListClose(listOf(m));
    vmenuItemListOpen(listOf(m));
    vwindowInvalAll(window, 0);
  }
  return handled;
}

int menuExpose(vwindow *window, vevent *event) {
  int handled = vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_EXPOSE)(window, event);
  // Set after the window class has handled the expose. From here on changeHighlight draws at once.
  asMenu(window)->flags |= vmenuDRAWN;
  return handled;
}

int menuButtonDown(vwindow *window, vevent *event) {
  vmenu *m = asMenu(window);
  // This also runs for the replayed opening press, so a menu that opens under the pointer
  // highlights the row there. The test that follows then keeps the replay from finishing the menu.
  if ((m->flags & vmenuENABLED) && insideMenu(m, event)) trackPointer(m, event);
  if (m->flags & vmenuREPLAYING) return 1;
  if (inPressedRect(m, event)) {
    // A second press on the title or row that opened the menu does not close it yet. With the mark
    // gone, the release that follows is no longer taken for that of the opening press and finishes
    // the menu.
    m->flags &= static_cast<uint16_t>(~vmenuJUST_OPENED);
    return 1;
  }
  // A press outside closes without a choice. One inside only highlights; the choice falls at the
  // release.
  if (!insideMenu(m, event)) vmenuFinish(m, event, 0);
  return 1;
}

int menuButtonUp(vwindow *window, vevent *event) {
  vmenu *m = asMenu(window);
  // The release that ends a tear-off comes first, or it would be taken as a choice or as a click
  // outside.
  if (tearReleased(m, event)) return 1;
  if (m->flags & vmenuREPLAYING) return 1;
  if ((m->flags & vmenuJUST_OPENED) && inPressedRect(m, event)) {
    // The release of the opening press over its title or row: the menu
    // stays open, its initial item highlighted.
    m->flags &= static_cast<uint16_t>(~vmenuJUST_OPENED);
    if (vmenuItemListGetCurrentIndex(listOf(m)) < 0)
      changeHighlight(m, [&] { vmenuItemListHighlightInitial(listOf(m)); });
    return 1;
  }
  m->flags &= static_cast<uint16_t>(~vmenuJUST_OPENED);
  // A release inside chooses the current row and one outside chooses nothing. Over a row that
  // cannot be chosen the menu closes as well, since vmenuFinish then finds no item.
  vmenuFinish(m, event, insideMenu(m, event) ? 1 : 0);
  return 1;
}

int menuDrag(vwindow *window, vevent *event) {
  vmenu *m = asMenu(window);
  if (insideMenu(m, event)) {
    // The look is asked before the enabled test, so a disabled menu can still be torn off.
    if (state.look->dragSpecial(m, event)) return 1;
    if (m->flags & vmenuENABLED) trackPointer(m, event);
    return 1;
  }
  // Outside: the highlight goes (and the rows scroll beyond an arrow).
  if (m->flags & vmenuENABLED) changeHighlight(m, [&] { vmenuItemListPointerMotion(listOf(m), event); });
  // The owner may have given rectangles, in root coordinates, over which a drag goes back to it,
  // such as the other titles of a menu bar. The first one that holds the pointer decides.
  if (vmenuPopup *p = m->popup; p && p->drag) {
    int x = 0, y = 0;
    toScreen(window, event->u.pointer.x, event->u.pointer.y, &x, &y);
    for (int i = 0; i < p->count; ++i) {
      const vrect &r = p->rects[i];
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) {
        p->drag(p->anchor, event);
        // The loop has to end right here: the handler may finish this menu, and finishing frees
        // the record that p points to.
        break;
      }
    }
  }
  return 1;
}

int menuMotion(vwindow *window, vevent *event) { return state.look->motion(asMenu(window), event); }

// Keys: accelerators (sub-menus included), then mnemonics, then the
// menu's key bindings.
int menuKeyDown(vwindow *window, vevent *event) {
  vmenu *m = asMenu(window);
  if (shownNatively(m)) return 0;
  // The key that opened the menu is only passed on to the window class's key bindings. It is not
  // looked up as an accelerator or mnemonic, and the "Menu" key itself is not taken.
  if (m->flags & vmenuREPLAYING) {
    if (event->binding == names().menu) return 0;
    return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_KEY_DOWN)(window, event);
  }
  int32_t key = event->u.key.keyWord;
  vmenuItem *item = vmenuFindAcceleratorItem(m, key);
  int modifiers = key & 0xF;
  // A character counts as a mnemonic when typed with no modifier or with exactly the look's
  // mnemonic modifiers; the low four bits of the key word hold the modifiers. With others, say
  // Ctrl where the look uses Alt, it goes on to the bindings.
  if (!item && (modifiers == 0 || modifiers == vlafGetCurrent()->mnemonicModifiers) && event->u.key.character)
    item = vmenuFindMnemonicItem(m, event->u.key.character);
  if (item) {
    vmenu *owner = vmenuItemGetMenu(item);
    // The search covers sub-menus, so the item may belong to another menu. The choice is then made
    // in that menu, whose list has to have the item as current.
    if (owner != m) {
      // An accelerator of a sub-menu: chosen there.
      vmenuItemListSetCurrent(listOf(owner), item);
      vmenuFinish(owner, event, 1);
      return 1;
    }
    int index = vmenuItemListIndexOf(listOf(m), item);
    changeHighlight(m, [&] { vmenuItemListSetCurrentIndex(listOf(m), index, 1); });
    // The list may refuse to make the item current, so this is checked before its sub-menu opens.
    // An item that opens no sub-menu is chosen by the Confirm command below.
    if (vmenuItemListGetCurrentItem(listOf(m)) == item && vmenuItemGetSubMenu(item) &&
        vmenuItemPopupSubMenu(item, event))
      return 1;
    vobjectIssueCommand(&m->window.object, names().confirm, event);
    return 1;
  }
  return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_KEY_DOWN)(window, event);
}

void menuSetStyle(vwindow *window, int style) {
  vmenu *m = asMenu(window);
  bool pinnedBefore = (window->style & vwindowSTYLE_PINNED) != 0;
  bool pinnedAfter = (style & vwindowSTYLE_PINNED) != 0;
  // The old style has to be read before this call and the pin handled after it: wantsPin in addPin
  // looks at the style as it now is.
  vclassGetSlot(windowClass(), vwindowSLOT_SET_STYLE)(window, style);
  if (!pinLook() || (window->state & vwindowSTATE_FLAG2) || pinnedBefore == pinnedAfter) return;
  if (pinnedAfter)
    addPin(m);
  else
    removePin(m);
}

void menuSetFlag2(vwindow *window) {
  // A menu that is itself pinned shows no pin, so the pin goes, and with it any pinned copy it
  // holds.
  removePin(asMenu(window));
  vclassGetSlot(windowClass(), vwindowSLOT_SET_FLAG2)(window);
}

void menuClearFlag2(vwindow *window) {
  // The state bit has to be cleared first, since addPin refuses a menu that still carries it.
  vclassGetSlot(windowClass(), vwindowSLOT_CLEAR_FLAG2)(window);
  addPin(asMenu(window));
}

void menuSetMotion(vwindow *window, int on) {
  vmenu *m = asMenu(window);
  // The recorded wish takes effect at the close: menuClose leaves motion on when the mark is set
  // and switches it off when it is not.
  if (lookKind() == vlafWIN95 && isOpen(m)) {
    // Recorded only: the open menu asked for motion itself.
    if (on)
      m->flags |= vmenuHAD_MOTION;
    else
      m->flags &= static_cast<uint16_t>(~vmenuHAD_MOTION);
    return;
  }
  vclassGetSlot(windowClass(), vwindowSLOT_SET_MOTION)(window, on);
}

void menuSetLeader(vwindow *window, vwindow *leader) {
  vclassGetSlot(windowClass(), vwindowSLOT_SET_LEADER)(window, leader);
  adoptList(asMenu(window));
}

// ---- the menu operations (103-121) ---------------------------------------------------------------------

void setEnabled(vmenu *m, bool on) {
  // Enabling an enabled menu sends no notification, so observers hear of real changes only.
  if (((m->flags & vmenuENABLED) != 0) == on) return;
  if (on)
    m->flags |= vmenuENABLED;
  else
    m->flags &= static_cast<uint16_t>(~vmenuENABLED);
  const Names &n = names();
  // Old and new value are both given as names. menuNotify answers a State change with a repaint
  // and passes it to a native menu.
  vobjectSendValueNotify(&m->window.object, n.state, on ? n.disabled : n.enabled, on ? n.enabled : n.disabled);
}

void opEnable(vmenu *m) { setEnabled(m, true); }
void opDisable(vmenu *m) { setEnabled(m, false); }

void opRequestRefresh(vmenu *m) {
  if (isOpen(m))
    vobjectRefreshAttributes(&m->window.object);
  else
    m->flags |= vmenuREFRESH_PENDING;
}

void opRequestStateRefresh(vmenu *m) {
  if (isOpen(m))
    vobjectRefreshAttribute(&m->window.object, names().state);
  else
    m->flags |= vmenuSTATE_REFRESH_PENDING;
}

void opRequestLayout(vmenu *m) {
  // The mark has to be set first, because doPendingLayout does nothing without it. On a closed
  // menu it stays until the menu is placed or opened.
  m->flags |= vmenuLAYOUT_PENDING;
  if (isOpen(m)) doPendingLayout(m);
}

void opAddItem(vmenu *m, vmenuItem *item) {
  vmenuItemListAppend(listOf(m), item);
  // The size notification is what brings the new layout: menuNotify turns it into a layout
  // request.
  vobjectSendNotify(&m->window.object, names().size);
}

void opRemoveItem(vmenu *m, vmenuItem *item) {
  int index = vmenuItemListIndexOf(listOf(m), item);
  if (index < 0) fail(&vexArgClass, "the item is not in the menu", "vmenuRemoveItem");
  // Cleared without a notification and before the removal, so the menu does not keep pointing at
  // an item that its caller may destroy next.
  if (m->selection == item) m->selection = nullptr;
  vmenuItemListRemoveAt(listOf(m), index);
  vobjectSendNotify(&m->window.object, names().size);
}

void opMoveItem(vmenu *m, vmenuItem *item, int to) {
  int index = vmenuItemListIndexOf(listOf(m), item);
  if (index < 0) fail(&vexArgClass, "the item is not in the menu", "vmenuMoveItem");
  vmenuItemListMove(listOf(m), index, to);
  vwindowInvalAll(windowOf(m), 0);
}

void opGetFrameMetrics(vmenu *m, vmenuFrameMetrics *metrics) {
  int lineWidth = vwindowDetermineLineWidth(windowOf(m));
  *metrics = {};
  // Every side starts at the width of one line. The look's function then scales or replaces these
  // values, so it must not assume zeros.
  metrics->left = metrics->right = metrics->bottom = metrics->top = static_cast<int16_t>(lineWidth);
  state.look->frameMetrics(m, metrics);
}

void opPlace(vmenu *m, const vmenuFrameMetrics *metrics) {
  vmenuItemList *list = listOf(m);
  vmenuItemListLayout(list, metrics);
  const vmenuItemListGeometry *g = vmenuItemListGetLayout(list);
  // The outer size is the laid-out content plus the frame: content of 120 by 80 with 3 pixels on
  // each side makes a window of 126 by 86.
  int width = g->full.width + metrics->left + metrics->right;
  int height = g->full.height + metrics->bottom + metrics->top;
  vwindow *window = windowOf(m);
  if (isFocusable(m)) {
    // Gives a focusable menu a fixed size by making minimum and maximum equal. The minimum drops
    // to 0 first so that it does not exceed the maximum in between: going from 200 to 100 wide, a
    // maximum of 100 would meet the old minimum of 200.
    vwindowSetMinSize(window, 0, 0);
    vwindowSetMaxSize(window, width, height);
    vwindowSetMinSize(window, width, height);
  } else {
    vrect r = window->rect;
    // A pop-up keeps its top edge while its height changes. As y grows upwards, y has to move: at
    // y 100 and height 50 the top is 150, so a new height of 80 gives y 70.
    int top = r.y + r.height;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.y = static_cast<int16_t>(top - height);
    vwindowSetRect(window, &r);
  }
  vwindowInvalAll(window, 0);
  // Cleared as the last step; if something above raises, the layout remains pending.
  m->flags &= static_cast<uint16_t>(~vmenuLAYOUT_PENDING);
}

void opSetMnemonic(vmenu *m, int character) {
  uint16_t now = static_cast<uint16_t>(character & 0xFF);
  if (now == m->mnemonic) return;
  uint16_t old = m->mnemonic;
  m->mnemonic = now;
  // The values are passed as addresses, and the old one is a local, so a receiver must not keep
  // that pointer after the notification.
  vobjectSendValueNotify(&m->window.object, names().mnemonic, &old, &m->mnemonic);
}

void opSetDefault(vmenu *m, vmenuItem *item) { vmenuItemListSetDefault(listOf(m), item); }

void opSetSelection(vmenu *m, vmenuItem *item) {
  vmenuItem *old = m->selection;
  if (old == item) return;
  m->selection = item;
  vobjectSendValueNotify(&m->window.object, names().selection, old, item);
}

void opSetPopupAnchor(vmenu *m, vobject *anchor) { popupOf(m)->anchor = anchor; }
void opSetPopupOwner(vmenu *m, vmenuPopupFunc owner) { popupOf(m)->owner = owner; }
// Decides when finish() calls the pop-up's owner: before the item is issued when the flag is set,
// after it otherwise. The flag lasts for one opening, as finish() clears it once the menu is
// closed.
void opSetPopupFlag(vmenu *m, int on) {
  if (on)
    m->flags |= vmenuPOPUP_FLAG;
  else
    m->flags &= static_cast<uint16_t>(~vmenuPOPUP_FLAG);
}
void opSetPopupDragHandler(vmenu *m, vmenuPopupFunc drag) { popupOf(m)->drag = drag; }

void opSetPopupRects(vmenu *m, const vrect *rects, int count) {
  // The upper limit comes from the record, which keeps count and capacity in 16 bits. A null array
  // is accepted only for a count of 0, which empties the list.
  if (count < 0 || count > INT16_MAX || (count > 0 && !rects))
    fail(&vexArgClass, "a bad list of hand-back rectangles", "vmenuSetPopupRects");
  vmenuPopup *p = popupOf(m);
  if (count > p->capacity) {
    // The new array is allocated before the old one goes, so running out of memory leaves the
    // record as it was. Nothing is carried over, since the copy below overwrites it all.
    auto *grown = static_cast<vrect *>(vmemAlloc(sizeof(vrect) * static_cast<size_t>(count)));
    vmemFree(p->rects);
    p->rects = grown;
    p->capacity = static_cast<int16_t>(count);
  }
  // A move and not a copy, because vmenuGetPopupRects hands out the record's own array and a
  // caller may pass it back.
  if (count > 0) std::memmove(p->rects, rects, sizeof(vrect) * static_cast<size_t>(count));
  p->count = static_cast<int16_t>(count);
}

void opSetPopupRect(vmenu *m, const vrect *rect) { popupOf(m)->pressed = rect ? *rect : vrect{}; }

// ---- per-look operations --------------------------------------------------------------------------------

void keepInsideHorizontally(vrect *r) {
  vrect screen;
  screenBounds(&screen);
  // Keeps 4 pixels free at the sides. On a screen 1024 wide the limit is 1020, so a menu at x 950
  // with width 100 moves to x 920. The left side is checked last and wins for a menu wider than
  // the screen.
  int right = screen.x + screen.width - 4;
  if (r->x + r->width > right) r->x = static_cast<int16_t>(right - r->width);
  if (r->x < screen.x + 4) r->x = static_cast<int16_t>(screen.x + 4);
}

void adjustNone(vmenu *, vrect *rect, const vrect *) { keepInsideHorizontally(rect); }

// Windows, Win95, CUA: a pull-down that would leave the bottom of the
// screen from a title in the lower half opens upwards.
void adjustWindows(vmenu *, vrect *rect, const vrect *anchor) {
  vrect screen;
  screenBounds(&screen);
  int top = rect->y + rect->height;
  // Both conditions have to hold: the bottom lies below the screen and the top lies in its lower
  // half. On a screen 768 high, a menu of height 200 at y -40 has its top at 160, below 384, and
  // is moved up.
  if (rect->y < screen.y && top < screen.y + screen.height / 2) {
    vrect moved = *anchor;
    moved.y = static_cast<int16_t>(moved.y - 2 * vlafGetCurrent()->secondMetric);
    vrect placed;
    vrectPlace(rect, &moved, 3, 9, &placed);
    // Only y is taken from the new placement, so the menu keeps the horizontal position that it
    // had below its title.
    rect->y = placed.y;
  }
  keepInsideHorizontally(rect);
}

int fontDescent(vmenu *m) {
  vfont *font = vwindowDetermineFont(windowOf(m));
  // The descent is a 16.16 fixed-point number, rounded to the nearest pixel by adding a half:
  // 0x38000 (3.5) gives 4 and 0x34000 (3.25) gives 3. Without a font the answer is 0.
  return font ? static_cast<int>((vfontMetrics.descent(font) + 0x8000) >> 16) : 0;
}

void metricsNone(vmenu *, vmenuFrameMetrics *) {}

void metricsWindows(vmenu *m, vmenuFrameMetrics *f) {
  int line = vwindowDetermineLineWidth(windowOf(m));
  // One more line at the right and the bottom makes room for the shadow that frameWindows draws.
  // With a line width of 1 the sides become left 1, top 1, right 2 and bottom 2.
  f->right = static_cast<int16_t>(f->right + line);
  f->bottom = static_cast<int16_t>(f->bottom + line);
  f->belowBaseline = static_cast<int16_t>(fontDescent(m) + 2);
  // A native menu gets no side frame. This has to come after the right side was widened above.
  if (m->native) f->left = f->right = 0;
}

void metricsWin95(vmenu *m, vmenuFrameMetrics *f) {
  // Replaces the line width set beforehand. The 3 pixels match the three one-pixel rings that
  // frameWin95 draws, so the two have to change together.
  f->left = f->right = f->bottom = f->top = 3;
  if (m->native) f->left = f->right = 0;
  f->belowBaseline = static_cast<int16_t>(fontDescent(m) + 3);
  int leading = 0;
  if (vfont *font = vwindowDetermineFont(windowOf(m))) {
    if (const TEXTMETRICA *metrics = vfontGetMSWTextMetrics(font)) leading = metrics->tmExternalLeading;
  }
  f->extra = static_cast<int16_t>(1 + leading);
}

void metricsMotif(vmenu *m, vmenuFrameMetrics *f) {
  int line = vwindowDetermineLineWidth(windowOf(m));
  // Scales the line width that opGetFrameMetrics has put in: a width of 1 gives 4 at the left and
  // right, and 2 at the top and bottom.
  f->left = static_cast<int16_t>(f->left * 4);
  f->right = static_cast<int16_t>(f->right * 4);
  f->bottom = static_cast<int16_t>(f->bottom * 2);
  f->top = static_cast<int16_t>(f->top * 2);
  f->belowBaseline = static_cast<int16_t>(fontDescent(m) + line + 1);
  f->extra = static_cast<int16_t>(fontDescent(m) + line);
}

void metricsOpenLook(vmenu *m, vmenuFrameMetrics *f) {
  f->left = f->right = 10;
  f->bottom = 14;
  f->top = 7;
  f->belowBaseline = static_cast<int16_t>(fontDescent(m) + 4);
  f->extra = static_cast<int16_t>(fontDescent(m) - 1);
}

void metricsCua(vmenu *m, vmenuFrameMetrics *f) {
  int line = vwindowDetermineLineWidth(windowOf(m));
  f->left = f->right = static_cast<int16_t>(6 * line);
  f->bottom = f->top = static_cast<int16_t>(2 * line);
  f->belowBaseline = static_cast<int16_t>(fontDescent(m) + line);
  f->extra = static_cast<int16_t>(line);
}

vrect wholeOf(vmenu *m) { return {0, 0, m->window.rect.width, m->window.rect.height}; }
vcolorShared *colourOf(vmenu *m, int entry) { return vwindowDetermineColor(windowOf(m), entry); }

// Colour-scheme entries of the frames.
enum : int { kBackground = 2, kShadowTop = 4, kShadowBottom = 6, kColorBorder = 16 };

void frameNone(vmenu *m) {
  vrect r = wholeOf(m);
  vdrawFrameRects(&r, 1);
}

void frameWindows(vmenu *m) {
  vrect r = wholeOf(m);
  // Without a border colour the frame is drawn in whatever colour is current.
  if (vcolorShared *border = colourOf(m, kColorBorder)) vdrawCurrentOps->setColor(border);
  vdrawFrameRects(&r, 1);
  // The shadow line 2 pixels inside the bottom and right edges.
  vdrawFillRect(r.x + 2, r.y + 1, r.width - 3, 1);
  vdrawFillRect(r.x + r.width - 2, r.y + 1, 1, r.height - 3);
}

void frameWin95(vmenu *m) {
  vrect r = wholeOf(m);
  vcolorShared *top = colourOf(m, kShadowTop), *bottom = colourOf(m, kShadowBottom);
  vcolorShared *border = colourOf(m, kColorBorder), *background = colourOf(m, kBackground);
  // The colour pairs from the outermost ring inwards. Each pass draws one ring and then shrinks
  // the rectangle by a pixel on every side: 100 by 60 at (0, 0) becomes 98 by 58 at (1, 1), then
  // 96 by 56 at (2, 2).
  vcolorShared *pairs[3][2] = {{background, border}, {top, bottom}, {background, background}};
  for (auto &pair : pairs) {
    vdrawBevelRects(&r, 1, nullptr, pair[0], pair[1]);
    r = {static_cast<int16_t>(r.x + 1), static_cast<int16_t>(r.y + 1), static_cast<int16_t>(std::max(0, r.width - 2)),
         static_cast<int16_t>(std::max(0, r.height - 2))};
  }
}

void frameBevel(vmenu *m) {
  vrect r = wholeOf(m);
  vdrawBevelRects(&r, 1, nullptr, colourOf(m, kShadowTop), colourOf(m, kShadowBottom));
}

void frameOpenLook(vmenu *m) {
  if (lookFlags() & vlaf3D)
    frameBevel(m);
  else
    frameNone(m);
}

void popupAtPointNone(vmenu *m, vwindow *window, int x, int y) {
  int sx = 0, sy = 0;
  toScreen(window, x, y, &sx, &sy);
  // Centres the menu on the pointer horizontally. The width used here is current because
  // vmenuPlaceForEvent lays the menu out before it calls the look.
  vmenuPlaceAtPoint(m, sx - m->window.rect.width / 2, sy);
}

void popupBelowSquare(vmenu *m, vwindow *window, int x, int y) {
  // The pointer is treated like a small title of 9 by 9 pixels with the menu pulled down below it.
  // The square is lowered by the look's second metric: for a point (100, 200) and a metric of 2 it
  // starts at (96, 194).
  vrect square = {static_cast<int16_t>(x - 4), static_cast<int16_t>(y - 4 - vlafGetCurrent()->secondMetric), 9, 9};
  vmenuPlaceBelow(m, window ? window : vwindowGetRoot(), &square);
}

int motionNone(vmenu *, vevent *) { return 0; }

int motionWin95(vmenu *m, vevent *event) {
  if (insideMenu(m, event)) {
    if (m->flags & vmenuENABLED) trackPointer(m, event);
  } else if (m->flags & vmenuENABLED) {
    // Outside the menu only the highlight is updated, without opening a sub-menu. The event counts
    // as handled in any case, even for a disabled menu.
    changeHighlight(m, [&] { vmenuItemListPointerMotion(listOf(m), event); });
  }
  return 1;
}

// The entries stand in the order of the LookOps fields. Win95 alone follows the pointer without a
// button, and Motif alone takes a drag for tearing off.
constexpr LookOps kNone = {adjustNone, metricsNone, frameNone, popupAtPointNone, dragNone, motionNone};
constexpr LookOps kWindows = {adjustWindows, metricsWindows, frameWindows, popupBelowSquare, dragNone, motionNone};
constexpr LookOps kWin95 = {adjustWindows, metricsWin95, frameWin95, popupBelowSquare, dragNone, motionWin95};
constexpr LookOps kMotif = {adjustNone, metricsMotif, frameBevel, popupAtPointNone, dragTearOff, motionNone};
constexpr LookOps kOpenLook = {adjustNone, metricsOpenLook, frameOpenLook, popupAtPointNone, dragNone, motionNone};
constexpr LookOps kCua = {adjustWindows, metricsCua, frameBevel, popupBelowSquare, dragNone, motionNone};

const LookOps *lookTable() {
  switch (lookKind()) {
    case vlafWINDOWS:
      return &kWindows;
    case vlafWIN95:
      return &kWin95;
    case vlafMOTIF:
      return &kMotif;
    case vlafOPEN_LOOK:
      return &kOpenLook;
    case vlafCUA:
      return &kCua;
    default:
      return &kNone;
  }
}

// ---- placement ---------------------------------------------------------------------------------------------

void setPlaced(vmenu *m, const vrect &r) { vwindowSetRect(windowOf(m), &r); }

void keepInsideScreen(vrect *r) {
  vrect screen;
  screenBounds(&screen);
  // Leaves a margin of 4 pixels all round: a screen of 1024 by 768 at (0, 0) gives an area of 1016
  // by 760 at (4, 4). A tiny screen gives an empty area and not a negative one.
  vrect inset = {static_cast<int16_t>(screen.x + 4), static_cast<int16_t>(screen.y + 4),
                 static_cast<int16_t>(std::max(0, screen.width - 8)), static_cast<int16_t>(std::max(0, screen.height - 8))};
  vrectMoveInside(r, &inset, r);
}

// ---- finishing -------------------------------------------------------------------------------------------------

// Re-posts the press that closed the menu to the window under the pointer,
// so the click reaches it too.
void repostPress(vmenu *m, vevent *event) {
  vwindow *under = vwindowGetPointerWindow();
  if (!under || under == vwindowGetRoot() || under == windowOf(m)) return;
  // A window that takes the focus has the press already: the window layer
  // passes a press over it on when the grab that held the press goes.
  // Posting it too would deliver the click twice.
  if (under->state & vwindowSTATE_FOCUSABLE) return;
  if (vapplication *app = vwindowGetApplication(under))
    vclassGetSlot(vobjectClassOf(&app->object), vapplicationSLOT_SET_BUTTON_WINDOW)(app, under);
  // The caller still owns the original event, so a copy is changed and posted.
  vevent *copy = veventCopy(event);
  try {
    // The point is relative to the window that got the press and has to be turned into coordinates
    // of the window under the pointer. An event without a window counts as one in the menu.
    vwindowTranslateEvent(event->window ? event->window : windowOf(m), under, copy);
    copy->priority = vmenuREPOST_PRIORITY;
    // The binding was found for the menu's window and must not be carried over to the other one.
    copy->binding = nullptr;
    // Once posted, the copy belongs to the queue; it is destroyed here only when something raised
    // before that.
    veventPost(copy);
  } catch (...) {
    veventDestroy(copy);
    throw;
  }
}

// The common end of every way out of a menu, with a null item for leaving without a choice. Nearly
// each step can run outside code that destroys the menu, so the watch is asked again before the
// menu is touched.
void finish(vmenu *m, vevent *event, vmenuItem *item) {
  Watching watch(m);
  // An exclusive toggle is only ever switched on here, while any other is inverted. This comes
  // before the item is issued, so its command sees the new state.
  if (item && vmenuItemIsToggleCapable(item))
    vmenuItemSetToggle(item, vmenuItemIsExclusive(item) ? 1 : !vmenuItemIsToggleOn(item));
  if (watch.gone()) return;
  changeHighlight(m, [&] { vmenuItemListSetCurrentIndex(listOf(m), -1, 0); });
  // The pinned copy shows the same toggles.
  if (vmenu *copy = pinnedCopyOf(m)) vwindowInvalAll(windowOf(copy), 0);
  // The pop-up closes, and so gives up its grab, before the command runs; a dialog opened by the
  // command can then take the pointer. A pinned menu stays open.
  if (!isFocusable(m)) vwindowClose(windowOf(m));
  if (watch.gone()) return;
  // Anchor and owner are copied out now because the record may be freed or replaced by the calls
  // that follow.
  vmenuPopup *p = m->popup;
  vobject *anchor = p ? p->anchor : nullptr;
  vmenuPopupFunc owner = p ? p->owner : nullptr;
  if (owner && (m->flags & vmenuPOPUP_FLAG)) owner(anchor, event);
  if (watch.gone()) return;
  // This runs for a null item as well, so leaving without a choice clears the previous selection.
  vmenuSetSelection(m, item);
  if (item) {
    vmenuItemIssue(item, event);
    if (watch.gone()) return;
    vwindowNotifyEvent(windowOf(m), event);
    if (watch.gone()) return;
  }
  if (owner && !(m->flags & vmenuPOPUP_FLAG)) owner(anchor, event);
  if (watch.gone()) return;
  // A press that closed the menu is passed on only if the menu is still closed; a command or owner
  // may have opened it again.
  if (!isOpen(m) && event && event->type == veventBUTTON_DOWN) repostPress(m, event);
  // The pop-up record ends with the opening it was made for. A menu that has been opened again in
  // the meantime keeps the record now in use.
  if (!isOpen(m)) {
    m->flags &= static_cast<uint16_t>(~vmenuPOPUP_FLAG);
    freePopup(m);
  }
}

// ---- the pinned copy ---------------------------------------------------------------------------------------

// Makes the pinned copy of the source menu, stores it as the pin's Data
// and makes the pin its anchor. It opens at the source menu's position, or
// with its top-left pixel at the point (x, top) of the root window when
// `at` is set.
void makePinnedCopy(vmenu *source, vmenuItem *pin, bool at, int x, int top) {
  vmenu *copy = asMenu(vobjectClone(&source->window.object));
  // The guard destroys the half-made copy if a step raises before the release below.
  vinstanceGuard held(&copy->window.object.instance);
  copy->flags |= vmenuPINNED_COPY;
  // The cloned pin must not name a pinned copy: the next call removes this pin through removePin,
  // which would destroy any menu its data points to.
  if (vmenuItem *ownPin = pinOf(copy)) ownPin->data = nullptr;
  vwindowSetFlag2(vmenuWindow(copy));  // takes the copy's own pin away
  vwindowSetStyle(vmenuWindow(copy), vmenuSTYLE_PINNED_COPY);
  // Now the copy is an ordinary window that takes the focus. This has to be set before vmenuPlace,
  // which goes by it when choosing between a fixed size and a pop-up rectangle.
  copy->window.state = static_cast<uint16_t>((copy->window.state & ~vwindowSTATE_FLAG) | vwindowSTATE_FOCUSABLE);
  if (source->flags & vmenuPINNED_COPY) vwindowSetLeader(vmenuWindow(copy), vmenuWindow(source));
  vmenuFrameMetrics metrics{};
  vmenuGetFrameMetrics(copy, &metrics);
  vmenuPlace(copy, &metrics);
  // The position is the bottom-left corner while the top row is given. For top 500 and height 120,
  // y is 381, and the rows 381 to 500 make up the 120.
  if (at)
    vwindowSetPosition(vmenuWindow(copy), x, top - copy->window.rect.height + 1);  // y counts up
  else
    vwindowSetPosition(vmenuWindow(copy), source->window.rect.x, source->window.rect.y);
  vmenuSetPopupAnchor(copy, &pin->object);
  // From here on the pin holds the copy. If the opening below raises, the copy can still be found
  // through the pin and is destroyed with it.
  held.release();
  pin->data = copy;
  vwindowOpen(vmenuWindow(copy));
}

void destroyPinnedCopy(vmenuItem *pin) {
  if (auto *old = static_cast<vmenu *>(const_cast<void *>(vmenuItemGetData(pin)))) {
    // Cleared first, so the pin no longer names the copy while it is destroyed. Unlike in
    // removePin, an error is passed on to the caller.
    pin->data = nullptr;
    vmenuDestroy(old);
  }
}

void pinChosen(vmenuItem *pin, vevent *) {
  vmenu *source = vmenuItemGetMenu(pin);
  if (!source) return;
  // Choosing the pin again replaces the former copy, so a menu has one pinned copy at most.
  destroyPinnedCopy(pin);
  makePinnedCopy(source, pin, false, 0, 0);
  // Outside Motif the pin stays disabled until the copy closes, when menuClose enables it again.
  if (lookKind() != vlafMOTIF) vmenuItemDisable(pin);
}

// ---- tearing off ---------------------------------------------------------------------------------------------

// In the Motif look the pin is a tear-off line: a Drag-bound drag in the
// menu drags a picture of the menu across the screen, and the release
// leaves a pinned copy there. Only one window-system drag runs at a time,
// so one record serves.
struct Tear {
  vmenu *menu;    // the menu torn off; null when none
  vdrag *drag;    // running until the release
  vimage *image;  // the menu's picture the drag shows
  bool dropped;   // the drag reported a drop at (x, top), root coordinates
  int x, top;
};
constinit Tear tear = {};

// Releases the drag (ending it without a drop when it still runs) and the
// picture.
void releaseTear() {
  // The record is emptied before the drag is destroyed, so a callback that the destroying sets off
  // no longer matches tear.drag and does nothing.
  Tear was = std::exchange(tear, Tear{});
  if (was.drag) vexDiscarding([&] { vdragDestroy(was.drag); });
  if (was.image) vexDiscarding([&] { vinstanceDestroy(reinterpret_cast<vinstance *>(was.image)); });
}

// Goes by the drag's source, which the code takes as set only while the drag is under way; a drag
// object without one has ended.
bool tearDragRunning() { return tear.drag && tear.drag->source; }

void drawTearImage(vdrag *drag, const vrect *rect) {
  // Drags other than the current tear-off, and one whose picture is gone, draw nothing.
  if (drag != tear.drag || !tear.image) return;
  vdrawCurrentPathOps->moveTo(rect->x, rect->y);
  vdrawImageAtPoint(tear.image);
}

// The drop only records where: the menu finishes at the release that
// follows, once the drag has let go of the window it is dropped on.
void tearDropped(vdrag *drag, vwindow *, vwindow *target, vevent *event) {
  if (drag != tear.drag) return;
  tear.dropped = true;
  // The point is relative to the target window and is kept in root coordinates, since the target
  // may be gone by the time the copy is placed.
  toScreen(target, event->u.pointer.x, event->u.pointer.y, &tear.x, &tear.top);
}

// The menu as it shows on screen (frame and items in its own colours, font
// and line width), drawn into an image of its size.
vimage *renderMenu(vmenu *m) {
  vwindow *window = windowOf(m);
  const int width = window->rect.width, height = window->rect.height;
  // The guard keeps the image until the end, so a drawing step that raises does not leak it.
  vinstanceGuard held(reinterpret_cast<vinstance *>(vwindowCreateCompatibleImage(width, height)));
  auto *image = reinterpret_cast<vimage *>(held.get());
  vdrawSaveBracket bracket;
  vdrawUseImageDevice(image, 0);
  // The image device does not know the menu's attributes, so colours, font and line width are set
  // by hand before the frame and the items are drawn.
  vcolorShared *background = vwindowDetermineColor(window, vcolorSchemeBACKGROUND);
  vdrawCurrentOps->setColor(background);
  vdrawFillRect(0, 0, width, height);
  vdrawCurrentOps->setColor(vwindowDetermineColor(window, vcolorSchemeFOREGROUND));
  vdrawSetBackground(background);
  vdrawCurrentOps->setFont(vwindowDetermineFont(window));
  vdrawCurrentOps->setLineWidth(vwindowDetermineLineWidth(window));
  {
    vdrawSaveBracket frame;
    state.look->drawFrame(m);
  }
  vmenuItemListDraw(listOf(m));
  bracket.restore();
  return reinterpret_cast<vimage *>(held.release());
}

// Look operation 5 in Motif: a Drag-bound drag inside a menu with a
// tear-off line starts tearing it off.
int dragTearOff(vmenu *m, vevent *event) {
  // Answering 0 leaves the drag to ordinary tracking. The event has to belong to this very window,
  // as its point becomes the hot spot in the menu's picture.
  if (event->binding != names().drag || !insideMenu(m, event) || event->window != windowOf(m)) return 0;
  vmenuItem *pin = pinOf(m);
  if (!pin) return 0;
  if (tear.menu && !tearDragRunning()) releaseTear();  // a drag that ended unheard
  // Another tear-off still runs, and there is only one record for it.
  if (tear.menu) return 0;
  destroyPinnedCopy(pin);
  vimage *image = renderMenu(m);
  vdrag *drag = nullptr;
  // Until the record takes the image over, nothing else would free it if creating the drag fails.
  try {
    drag = vdragCreate();
  } catch (...) {
    vexDiscarding([&] { vinstanceDestroy(reinterpret_cast<vinstance *>(image)); });
    throw;
  }
  // Filled before the callbacks are set and the drag starts, because both callbacks compare their
  // drag with this record.
  tear = {m, drag, image, false, 0, 0};
  try {
    vdragSetDrawFunc(drag, drawTearImage);
    vdragSetDropFunc(drag, tearDropped);
    vdragSetSize(drag, m->window.rect.width, m->window.rect.height);
    // The place where the menu was taken hold of stays under the pointer, so the picture starts
    // out exactly over the menu.
    vdragSetHotSpot(drag, event->u.pointer.x, event->u.pointer.y);
    vdragStart(drag, event);
  } catch (...) {
    releaseTear();
    throw;
  }
  return 1;
}

int dragNone(vmenu *, vevent *) { return 0; }

// A menu destroyed while torn off ends the drag without a drop.
void tearMenuGone(vmenu *m) {
  if (tear.menu == m) releaseTear();
}

// The release that ended the drag: the drag and picture go, the menu
// finishes without choosing, and a drop leaves a pinned copy there.
void finishTear(vmenu *m, vevent *event) {
  // The drop's place is copied out because releasing empties the record. Of this copy only the
  // flag and the point may be used afterwards; its drag and image are gone.
  const Tear was = tear;
  releaseTear();
  Watching watch(m);
  vmenuFinish(m, event, 0);
  if (watch.gone() || !was.dropped) return;
  // The pin is looked up only now, since finishing may have run code that changed the menu's
  // items.
  vmenuItem *pin = pinOf(m);
  if (!pin) return;
  destroyPinnedCopy(pin);
  if (watch.gone()) return;
  makePinnedCopy(m, pin, true, was.x, was.top);
}

bool tearReleased(vmenu *m, vevent *event) {
  // While the drag still runs, the release is not yet the one that ends it, and the menu handles
  // the event as usual.
  if (tear.menu != m || tearDragRunning()) return false;
  finishTear(m, event);
  return true;
}

// ---- accelerators --------------------------------------------------------------------------------------------

const void *keyLookup(int32_t key) {
  // A key word w stands in the dictionary as w + 1, so 0x41 is found under 0x42. The sum is made
  // in 64 bits so that the largest 32-bit word does not overflow.
  return reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(key) + 1));
}

// ---- the hooks for items, lists and dialogs --------------------------------------------------------------------

vmenu *menuOrNull(vobject *object) { return object && vmenuIsMenu(object) ? asMenu(object) : nullptr; }

void hookAttach(vobject *object, vwindow *window) {
  if (vmenu *m = menuOrNull(object)) vwindowSetLeader(windowOf(m), window);
}

void hookAccelerators(vobject *object, vdict *dict, const void *value) {
  if (vmenu *m = menuOrNull(object)) vmenuRegisterAccelerators(m, dict, value);
}

// Like the other hooks, answers 0 for an object that is no menu, so the caller can go on to
// something else.
int hookPopupAtEvent(vobject *object, vobject *anchor, vevent *event) {
  vmenu *m = menuOrNull(object);
  if (!m) return 0;
  vmenuPlaceForEvent(m, event);
  // A small square around the pointer serves as the pressed rectangle: a press at (100, 50) gives
  // x 98 to 101 and y 48 to 51. Releasing the button there leaves the menu open instead of
  // choosing the row beneath.
  vrect pressed = {static_cast<int16_t>(event->u.pointer.x - 2), static_cast<int16_t>(event->u.pointer.y - 2), 4, 4};
  if (event->window) vwindowTranslateRect(event->window, vwindowGetRoot(), &pressed, &pressed);
  vmenuSetPopupRect(m, &pressed);
  // An anchor set beforehand is kept; the one passed in is only the fallback.
  if (!vmenuGetPopupAnchor(m)) vmenuSetPopupAnchor(m, anchor);
  vmenuPopupWithEvent(m, event);
  return 1;
}

int hookPopupAgainst(vobject *object, vobject *anchor, const vrect *screenRect, int horizontal, int vertical,
                     vevent *event) {
  vmenu *m = menuOrNull(object);
  if (!m) return 0;
  vmenuPlaceRelative(m, screenRect, horizontal, vertical);
  if (!vmenuGetPopupAnchor(m)) vmenuSetPopupAnchor(m, anchor);
  vmenuPopupWithEvent(m, event);
  return 1;
}

int hookAccelerator(vobject *object, vobject *anchor, vevent *event) {
  vmenu *m = menuOrNull(object);
  if (!m) return 0;
  // The anchor is needed before the search, since a match finishes the menu and hands the anchor
  // to the pop-up's owner.
  if (!vmenuGetPopupAnchor(m)) vmenuSetPopupAnchor(m, anchor);
  return vmenuPerformAccelerator(m, event);
}

int hookHelp(vwindow *window, int x, int y) {
  vmenu *m = window ? menuOrNull(&window->object) : nullptr;
  if (!m) return 0;
  // The row under the point gives the help, not the highlighted one; between or beside the rows
  // the menu itself does.
  int index = itemIndexAt(m, x, y);
  if (index >= 0)
    vobjectHelp(vmenuItemObject(vmenuItemListItemAt(listOf(m), index)));
  else
    vobjectHelp(&window->object);
  return 1;
}

int hookIsMenu(const vobject *object) { return vmenuIsMenu(object); }

constexpr vdialogItemMenuHooks kItemHooks = {hookAttach,      hookAccelerators, hookPopupAtEvent, hookPopupAgainst,
                                             hookAccelerator, hookHelp,         hookIsMenu};

int opsIsEnabled(vmenu *m) { return vmenuIsEnabled(m); }
int opsIsOpen(vmenu *m) { return vmenuIsOpen(m); }
int opsIsNative(vmenu *m) { return m->native ? 1 : 0; }
vmenuItemList *opsItemList(vmenu *m) { return listOf(m); }
vobject *opsGetAnchor(vmenu *m) { return vmenuGetPopupAnchor(m); }
void opsGetPopupRect(vmenu *m, vrect *out) { vmenuGetPopupRect(m, out); }
int opsGetPopupRects(vmenu *m, const vrect **rects) {
  *rects = vmenuGetPopupRects(m);
  return vmenuGetPopupRectCount(m);
}

constexpr vmenuItemMenuOps kMenuOps = {opsIsEnabled,          opsIsOpen,          opsIsNative,      opsItemList,
                                       vmenuPopupWithEvent,   vmenuFinish,        vmenuSetPopupAnchor,
                                       vmenuSetPopupOwner,    vmenuSetPopupFlag,  vmenuSetPopupDragHandler,
                                       vmenuSetPopupRects,    vmenuSetPopupRect,  opsGetAnchor,
                                       opsGetPopupRect,       opsGetPopupRects,   vmenuPlaceRelative};

// ---- class data and the build ------------------------------------------------------------------------------

void makeClassData(Module &m) {
  const Names &n = names();
  vclass *superclass = windowClass();
  // A copy is extended, because the window class goes on using its own dictionary. The guards hold
  // all three parts until each has been made, so a failure partway leaves the module without any
  // of them.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  // These numbers are what setAttributeAt and getAttributeAt switch on and what attributeNumber
  // reads back, so they have to agree with the vmenuATTRIBUTE constants.
  static const vobjectNamedValue kAttributes[] = {
      {"Mnemonic", 15}, {"Default", 16}, {"Selection", 17}, {"State", 18}, {"Size", 19},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));
  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  vcommandSpace *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  static const vcommandSelectorEntry kSelectors[] = {
      {"Confirm", vmenuSELECTOR_CONFIRM}, {"Abandon", vmenuSELECTOR_ABANDON}, {"Begin", vmenuSELECTOR_BEGIN},
      {"End", vmenuSELECTOR_END},         {"Left", vmenuSELECTOR_LEFT},       {"Right", vmenuSELECTOR_RIGHT},
      {"Up", vmenuSELECTOR_UP},           {"Down", vmenuSELECTOR_DOWN},       {"MenuBar", vmenuSELECTOR_MENU_BAR},
  };
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, static_cast<int>(std::size(kSelectors))));
  // The space takes the dictionary over. The guard lets go only after the call, so the dictionary
  // is freed here if adding it raises.
  vcommandSpaceAddDict(spaceOf, n.command, commands.get());
  (void)commands.release();
  // The look's bindings: "Keys" / "vmenu" / the look's name.
  const char *const keyPath[] = {"vmenu", vlafGetCurrent()->name};
  vappinternal::addKeyBindings(spaceOf, vappinternal::loadKeyBindings(keyPath, 2));
  // The key map is made from the finished space, so the look's bindings have to be in it by now.
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, spaceOf));
  // Nothing below can raise, so the three parts arrive together. buildClass takes a non-null
  // dictionary as the sign that all of them are there.
  m.attributes = attributes.release();
  m.space = reinterpret_cast<vcommandSpace *>(space.release());
  m.keyMap = keyMap.release();
}

void fillClassData(vclass *cls) { vappinternal::setClassData(cls, {state.attributes, state.space, state.keyMap}); }

void bindSystemColours(vclass *cls) {
  // The bindings are made for all three kinds, whichever look is current; the system font is
  // followed in Win95 alone.
  for (int kind : {vlafWINDOWS, vlafWIN95, vlafCUA}) {
    vlafTrackSystemColors(kind, cls);
    vlafSetClassSystemColor(kind, -1, cls, 0, 15);
    vlafSetClassSystemColor(kind, -1, cls, 2, 14);
    vlafSetClassSystemColor(kind, -1, cls, 8, 18);
    vlafSetClassSystemColor(kind, -1, cls, 10, 17);
  }
  vlafTrackSystemFont(vlafWIN95, cls, 1);
}

void shutdown(void) {
  // Each pointer is cleared as its object goes, so a second shutdown or a later build does not
  // meet a stale one.
  if (state.space) vexDiscarding([&] { vinstanceDestroy(&std::exchange(state.space, nullptr)->object.instance); });
  if (state.keyMap) vdictDestroy(std::exchange(state.keyMap, nullptr));
  if (state.attributes) vdictDestroy(std::exchange(state.attributes, nullptr));
  vdialogItemSetMenuHooks(nullptr);
  vmenuItemSetMenuOps(nullptr);
  vmenuItemSetMenuCheck(nullptr);
  // With no class, vmenuIsMenu answers 0 for every object, and the next vmenuGetClass builds
  // everything again, with the table of the look then current.
  state.cls = nullptr;
  state.look = nullptr;
}

vclass *buildClass() {
  Module &m = state;
  if (m.cls) return m.cls;
  names();
  vmenuItemGetClass();
  vmenuItemListGetClass();
  m.look = lookTable();
  // Class data left by an earlier attempt that failed in the build below is used again and not
  // made twice.
  if (!m.attributes) makeClassData(m);
  vclassBuildOnce(
      &m.cls, windowClass, vmenuRECORD_SIZE, sizeof(vmenu), "vmenu", fillClassData,
      vobjectStoredSlots({menuInit, menuDestroy, menuCopy, menuCopyInit, menuLoadInit, menuStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_ADD_OPERATOR, addOperator), vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt), vclassSlot(vobjectSLOT_NOTIFY, menuNotify),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, menuObserveNotify),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict), vclassSlot(vobjectSLOT_HELP, help),
      vclassSlot(vwindowSLOT_OPEN, menuOpen), vclassSlot(vwindowSLOT_CLOSE, menuClose),
      vclassSlot(vwindowSLOT_ICONIFY, menuIconify), vclassSlot(vwindowSLOT_DRAW, menuDraw),
      vclassSlot(vwindowSLOT_HANDLE_CONFIGURE, menuConfigure), vclassSlot(vwindowSLOT_HANDLE_EXPOSE, menuExpose),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, menuButtonDown), vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, menuButtonUp),
      vclassSlot(vwindowSLOT_HANDLE_DRAG, menuDrag), vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, menuDrag),
      vclassSlot(vwindowSLOT_HANDLE_MOTION, menuMotion), vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, menuKeyDown),
      vclassSlot(vwindowSLOT_SET_STYLE, menuSetStyle), vclassSlot(vwindowSLOT_SET_MOTION, menuSetMotion),
      vclassSlot(vwindowSLOT_SET_FLAG2, menuSetFlag2), vclassSlot(vwindowSLOT_CLEAR_FLAG2, menuClearFlag2),
      vclassSlot(vwindowSLOT_SET_LEADER, menuSetLeader), vclassSlot(vmenuSLOT_ENABLE, opEnable),
      vclassSlot(vmenuSLOT_DISABLE, opDisable), vclassSlot(vmenuSLOT_REQUEST_REFRESH, opRequestRefresh),
      vclassSlot(vmenuSLOT_REQUEST_STATE_REFRESH, opRequestStateRefresh),
      vclassSlot(vmenuSLOT_REQUEST_LAYOUT, opRequestLayout), vclassSlot(vmenuSLOT_ADD_ITEM, opAddItem),
      vclassSlot(vmenuSLOT_REMOVE_ITEM, opRemoveItem), vclassSlot(vmenuSLOT_MOVE_ITEM, opMoveItem),
      vclassSlot(vmenuSLOT_GET_FRAME_METRICS, opGetFrameMetrics), vclassSlot(vmenuSLOT_PLACE, opPlace),
      vclassSlot(vmenuSLOT_SET_MNEMONIC, opSetMnemonic), vclassSlot(vmenuSLOT_SET_DEFAULT, opSetDefault),
      vclassSlot(vmenuSLOT_SET_SELECTION, opSetSelection), vclassSlot(vmenuSLOT_SET_POPUP_ANCHOR, opSetPopupAnchor),
      vclassSlot(vmenuSLOT_SET_POPUP_OWNER, opSetPopupOwner), vclassSlot(vmenuSLOT_SET_POPUP_FLAG, opSetPopupFlag),
      vclassSlot(vmenuSLOT_SET_POPUP_DRAG_HANDLER, opSetPopupDragHandler),
      vclassSlot(vmenuSLOT_SET_POPUP_RECTS, opSetPopupRects), vclassSlot(vmenuSLOT_SET_POPUP_RECT, opSetPopupRect),
      bindSystemColours);
  // The hooks go in only after the class exists, because items and dialogs may call them from then
  // on.
  vdialogItemSetMenuHooks(&kItemHooks);
  vmenuItemSetMenuOps(&kMenuOps);
  vmenuItemSetMenuCheck([](vobject *object) { return vmenuIsMenu(object); });
  vmoduleAddShutdown(shutdown);
  return m.cls;
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------------

vclass *vmenuGetClass(void) { return buildClass(); }

vmenu *vmenuCreate(void) { return vmenuCreateOfClass(vmenuGetClass()); }

vmenu *vmenuCreateOfClass(vclass *cls) {
  // A missing class is refused as well. The call to vmenuGetClass builds the menu class when this
  // is its first use.
  if (!cls || !vclassIsSubclass(cls, vmenuGetClass())) fail(&vexArgClass, "not a menu class", "vmenuCreateOfClass");
  return asMenu(vinstanceCreate(cls));
}

void vmenuDestroy(vmenu *menu) { vinstanceDestroy(&menu->window.object.instance); }

vmenu *vmenuLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vmenuGetClass(), "the stored object is not a menu", "vmenuLoad");
  return asMenu(object);
}

int vmenuIsMenu(const vobject *object) {
  // Does not build the class: as long as there is none, no object can be a menu.
  return object && state.cls && vclassIsSubclass(vobjectClassOf(object), state.cls) ? 1 : 0;
}

vwindow *vmenuWindow(vmenu *menu) { return &menu->window; }
vobject *vmenuObject(vmenu *menu) { return &menu->window.object; }
vclass *vmenuClassOf(const vmenu *menu) { return menu->window.object.instance.isa; }
vmenuItemList *vmenuGetItemList(vmenu *menu) { return &menu->items; }
int vmenuGetItemCount(vmenu *menu) { return vmenuItemListCount(&menu->items); }
vmenuItem *vmenuGetItemAt(vmenu *menu, int index) { return vmenuItemListItemAt(&menu->items, index); }
int vmenuGetItemIndex(vmenu *menu, vmenuItem *item) { return vmenuItemListIndexOf(&menu->items, item); }
int vmenuGetMnemonic(const vmenu *menu) { return menu->mnemonic; }
uint16_t vmenuGetFlags(const vmenu *menu) { return menu->flags; }
int vmenuIsEnabled(const vmenu *menu) { return (menu->flags & vmenuENABLED) != 0; }
vmenuItem *vmenuGetSelection(const vmenu *menu) { return menu->selection; }
vmenuItem *vmenuGetDefault(vmenu *menu) { return vmenuItemListGetDefaultItem(&menu->items); }
vmenuItem *vmenuGetCurrent(vmenu *menu) { return vmenuItemListGetCurrentItem(&menu->items); }
void *vmenuGetNative(const vmenu *menu) { return menu->native; }
// Only stores the handle. In a look with native menu bars a non-null handle makes menuOpen,
// menuClose and the key handling leave the window aside, and menuDestroy takes the native menu
// down.
void vmenuSetNative(vmenu *menu, void *native) { menu->native = native; }

// Calls through the class of the given menu and not the base class, so an operation that a
// subclass overrides is used by the code above as well.
#define vmenu_SLOT(m, slot, ...) vclassGetSlot(vmenuClassOf(m), slot)(m, ##__VA_ARGS__)
void vmenuEnable(vmenu *m) { vmenu_SLOT(m, vmenuSLOT_ENABLE); }
void vmenuDisable(vmenu *m) { vmenu_SLOT(m, vmenuSLOT_DISABLE); }
void vmenuRequestRefresh(vmenu *m) { vmenu_SLOT(m, vmenuSLOT_REQUEST_REFRESH); }
void vmenuRequestStateRefresh(vmenu *m) { vmenu_SLOT(m, vmenuSLOT_REQUEST_STATE_REFRESH); }
void vmenuRequestLayout(vmenu *m) { vmenu_SLOT(m, vmenuSLOT_REQUEST_LAYOUT); }
void vmenuAddItem(vmenu *m, vmenuItem *item) { vmenu_SLOT(m, vmenuSLOT_ADD_ITEM, item); }
void vmenuRemoveItem(vmenu *m, vmenuItem *item) { vmenu_SLOT(m, vmenuSLOT_REMOVE_ITEM, item); }
void vmenuMoveItem(vmenu *m, vmenuItem *item, int index) { vmenu_SLOT(m, vmenuSLOT_MOVE_ITEM, item, index); }
void vmenuGetFrameMetrics(vmenu *m, vmenuFrameMetrics *metrics) { vmenu_SLOT(m, vmenuSLOT_GET_FRAME_METRICS, metrics); }
void vmenuPlace(vmenu *m, const vmenuFrameMetrics *metrics) { vmenu_SLOT(m, vmenuSLOT_PLACE, metrics); }
void vmenuSetMnemonic(vmenu *m, int character) { vmenu_SLOT(m, vmenuSLOT_SET_MNEMONIC, character); }
void vmenuSetDefault(vmenu *m, vmenuItem *item) { vmenu_SLOT(m, vmenuSLOT_SET_DEFAULT, item); }
void vmenuSetSelection(vmenu *m, vmenuItem *item) { vmenu_SLOT(m, vmenuSLOT_SET_SELECTION, item); }
void vmenuSetPopupAnchor(vmenu *m, vobject *anchor) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_ANCHOR, anchor); }
void vmenuSetPopupOwner(vmenu *m, vmenuPopupFunc owner) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_OWNER, owner); }
void vmenuSetPopupFlag(vmenu *m, int on) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_FLAG, on); }
void vmenuSetPopupDragHandler(vmenu *m, vmenuPopupFunc drag) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_DRAG_HANDLER, drag); }
void vmenuSetPopupRects(vmenu *m, const vrect *rects, int count) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_RECTS, rects, count); }
void vmenuSetPopupRect(vmenu *m, const vrect *rect) { vmenu_SLOT(m, vmenuSLOT_SET_POPUP_RECT, rect); }
#undef vmenu_SLOT

// Reading makes no record: a menu without one answers null, an empty rectangle or a count of 0.
vobject *vmenuGetPopupAnchor(const vmenu *menu) { return menu->popup ? menu->popup->anchor : nullptr; }
vmenuPopupFunc vmenuGetPopupOwner(const vmenu *menu) { return menu->popup ? menu->popup->owner : nullptr; }
vmenuPopupFunc vmenuGetPopupDragHandler(const vmenu *menu) { return menu->popup ? menu->popup->drag : nullptr; }
void vmenuGetPopupRect(const vmenu *menu, vrect *out) { *out = menu->popup ? menu->popup->pressed : vrect{}; }
const vrect *vmenuGetPopupRects(const vmenu *menu) { return menu->popup ? menu->popup->rects : nullptr; }
int vmenuGetPopupRectCount(const vmenu *menu) { return menu->popup ? menu->popup->count : 0; }

void vmenuPlaceRelative(vmenu *menu, const vrect *screenRect, int horizontal, int vertical) {
  // The layout comes first because the placement is worked out from the menu's size. Only the
  // horizontal position is corrected afterwards; the vertical one stays as asked.
  doPendingLayout(menu);
  vrect r;
  vrectPlace(&menu->window.rect, screenRect, horizontal, vertical, &r);
  keepInsideHorizontally(&r);
  setPlaced(menu, r);
}

void vmenuPlaceAtPoint(vmenu *menu, int x, int y) {
  doPendingLayout(menu);
  vrect r = menu->window.rect;
  vmenuItemList *list = listOf(menu);
  if (vmenuItemListCount(list) > 0) {
    // Without a default item the first row is used.
    int index = std::max(0, vmenuItemListGetDefaultIndex(list));
    vrect cell;
    vmenuItemListGetItemRect(list, index, &cell, nullptr);
    // The reference point is moved back by the cell's offset so that the default row comes to the
    // point. For a point (300, 200) and a cell at (3, 40) it is (297, 160).
    vrect point = {static_cast<int16_t>(x - cell.x), static_cast<int16_t>(y - cell.y), 0, 0};
    vrectPlace(&menu->window.rect, &point, 3, 3, &r);
  } else {
    // An empty menu has no row to align, so its lower left corner goes to the point.
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
  }
  keepInsideScreen(&r);
  setPlaced(menu, r);
}

void vmenuPlaceBelow(vmenu *menu, vwindow *window, const vrect *rect) {
  doPendingLayout(menu);
  vrect anchor = *rect;
  // The rectangle is in the window's coordinates; with no window it is taken as root coordinates
  // already.
  if (window) vwindowTranslateRect(window, vwindowGetRoot(), rect, &anchor);
  vrect r;
  vrectPlace(&menu->window.rect, &anchor, (lookFlags() & vlafCENTRE_POPUPS) ? 6 : 3, 1, &r);
  state.look->adjustPullDown(menu, &r, &anchor);
  setPlaced(menu, r);
}

void vmenuPlaceForEvent(vmenu *menu, vevent *event) {
  // Makes sure the class is built, since state.look is used below.
  vmenuGetClass();
  doPendingLayout(menu);
  switch (event->type) {
    case veventBUTTON_DOWN:
    case veventBUTTON_UP:
    case veventDRAG_STEP:
    case veventDRAG:
    case veventENTER:
    case veventLEAVE:
      state.look->popupAtPointer(menu, event->window, event->u.pointer.x, event->u.pointer.y);
      break;
    default: {
      vrect anchor;
      // These events have no pointer position but belong to a window, so the menu is placed
      // against that whole window. For anything else the screen takes its place.
      bool onWindow = event->window && (event->type == veventGEOMETRY || event->type == veventFOCUS_IN ||
                                        event->type == veventFOCUS_OUT || event->type == veventKEY_DOWN ||
                                        event->type == veventKEY_UP || event->type == veventWINDOW_STATE ||
                                        event->type == veventUPDATE);
      if (onWindow) {
        vrect whole = {0, 0, event->window->rect.width, event->window->rect.height};
        vwindowTranslateRect(event->window, vwindowGetRoot(), &whole, &anchor);
      } else {
        screenBounds(&anchor);
      }
      vrect r;
      vrectPlace(&menu->window.rect, &anchor, 6, 6, &r);
      keepInsideScreen(&r);
      setPlaced(menu, r);
    }
  }
}

int vmenuPopupWithEvent(vmenu *menu, vevent *event) {
  vwindowOpen(windowOf(menu));
  // Only a press or a key is replayed. For another event, or none, the menu is simply open and the
  // answer is 0.
  if (!event || (event->type != veventBUTTON_DOWN && event->type != veventKEY_DOWN)) return 0;
  Watching watch(menu);
  vevent *copy = veventCopy(event);
  // Destroys the copy on every way out, including an exception from a handler.
  struct Drop {
    vevent *event;
    ~Drop() { veventDestroy(event); }
  } drop{copy};
  vwindowTranslateEvent(event->window ? event->window : vwindowGetRoot(), windowOf(menu), copy);
  // Tells the handlers that this is the opening event: a press may highlight or open a sub-menu
  // and a key may move the highlight, but neither finishes the menu.
  menu->flags |= vmenuREPLAYING;
  int answer = 0;
  try {
    if (copy->type == veventBUTTON_DOWN) {
      answer = vclassGetSlot(vmenuClassOf(menu), vwindowSLOT_HANDLE_BUTTON_DOWN)(windowOf(menu), copy);
    } else {
      answer = vclassGetSlot(vmenuClassOf(menu), vwindowSLOT_HANDLE_KEY_DOWN)(windowOf(menu), copy);
      // After opening by key a row should be highlighted even if the key itself moved nothing. The
      // watch is asked first, since the handler may have destroyed the menu.
      if (!watch.gone() && vmenuItemListGetCurrentIndex(listOf(menu)) < 0)
        changeHighlight(menu, [&] { vmenuItemListHighlightInitial(listOf(menu)); });
    }
  } catch (...) {
    // The mark has to go after an error too, or the menu would ignore every later press and
    // release.
    if (!watch.gone()) menu->flags &= static_cast<uint16_t>(~vmenuREPLAYING);
    throw;
  }
  if (!watch.gone()) menu->flags &= static_cast<uint16_t>(~vmenuREPLAYING);
  return answer;
}

void vmenuFinish(vmenu *menu, vevent *event, int confirm) {
  vmenuItem *item = nullptr;
  // A disabled menu, no current row or a disabled row turns a confirm into leaving without a
  // choice; the menu still closes.
  if (confirm && (menu->flags & vmenuENABLED)) {
    vmenuItem *current = vmenuItemListGetCurrentItem(listOf(menu));
    if (current && vmenuItemIsEnabled(current)) item = current;
  }
  finish(menu, event, item);
}

namespace {

vmenuItem *findAccelerator(vmenu *menu, int32_t key) {
  // Pending changes have to be applied first, because they may alter the enabled state that is
  // tested below. Each sub-menu does the same when the search reaches it.
  doPendingRefresh(menu);
  vmenuItemList *list = listOf(menu);
  int count = vmenuItemListCount(list);
  for (int i = 0; i < count; ++i) {
    vmenuItem *item = vmenuItemListItemAt(list, i);
    // The menu's own items are all tried before any sub-menu, so its own accelerator wins over the
    // same key further down.
    if (vmenuItemIsEnabled(item) && vmenuItemGetAccelerator(item) == key) return item;
  }
  for (int i = 0; i < count; ++i)
    if (vmenu *sub = vmenuItemGetSubMenu(vmenuItemListItemAt(list, i)))
      if (vmenuItem *found = findAccelerator(sub, key)) return found;
  return nullptr;
}

}  // namespace

vmenuItem *vmenuFindAcceleratorItem(vmenu *menu, int32_t key) {
  // Zero means no accelerator. Without this test, key 0 would match the first enabled item that
  // has none.
  if (key == 0) return nullptr;
  return _vwindowLookupKeyAsEither(static_cast<uint32_t>(key), [menu](uint32_t word) {
    return findAccelerator(menu, static_cast<int32_t>(word));
  });
}

vmenuItem *vmenuFindMnemonicItem(vmenu *menu, int character) {
  if (character == 0) return nullptr;
  doPendingRefresh(menu);
  vmenuItemList *list = listOf(menu);
  // Both sides are folded, so 'f' finds the mnemonic 'F'. With equal mnemonics the first enabled
  // item wins, and sub-menus are not searched.
  int wanted = vcharFold(character);
  for (int i = 0; i < vmenuItemListCount(list); ++i) {
    vmenuItem *item = vmenuItemListItemAt(list, i);
    int mnemonic = vmenuItemGetMnemonic(item);
    if (mnemonic && vmenuItemIsEnabled(item) && vcharFold(mnemonic) == wanted) return item;
  }
  return nullptr;
}

int vmenuPerformAccelerator(vmenu *menu, vevent *event) {
  vmenuItem *item = vmenuFindAcceleratorItem(menu, event->u.key.keyWord);
  if (!item) return 0;
  vmenu *owner = vmenuItemGetMenu(item);
  if (!owner) return 0;
  // The item has to be current in its own menu, since vmenuFinish takes the current item as the
  // choice. This works on a closed menu as well.
  vmenuItemListSetCurrent(listOf(owner), item);
  vmenuFinish(owner, event, 1);
  return 1;
}

void vmenuRegisterAccelerators(vmenu *menu, vdict *dictionary, const void *value) {
  vmenuItemList *list = listOf(menu);
  int count = vmenuItemListCount(list);
  // The sub-menus go in first, so an entry of this menu with the same key is written later and
  // replaces theirs, the same precedence that findAccelerator gives.
  for (int i = 0; i < count; ++i)
    if (vmenu *sub = vmenuItemGetSubMenu(vmenuItemListItemAt(list, i)))
      vmenuRegisterAccelerators(sub, dictionary, value);
  for (int i = 0; i < count; ++i) {
    int32_t key = vmenuItemGetAccelerator(vmenuItemListItemAt(list, i));
    // Items without an accelerator, key 0, are left out.
    if (key) vdictSet(dictionary, keyLookup(key), value);
  }
}

void vmenuOpenNative(vmenu *menu) {
  doPendingRefresh(menu);
  doPendingLayout(menu);
  vmenuItemListOpen(listOf(menu));
  // Set last, so an opening that raised does not count as open.
  menu->internal |= kOpenNatively;
}

void vmenuCloseNative(vmenu *menu) {
  // Closing without a native opening does nothing, so the list is not closed a second time.
  if (!(menu->internal & kOpenNatively)) return;
  menu->internal &= static_cast<uint16_t>(~kOpenNatively);
  vmenuItemListClose(listOf(menu));
}

int vmenuIsOpen(const vmenu *menu) {
  return vwindowIsOpen(&menu->window) || (menu->internal & kOpenNatively) ? 1 : 0;
}
