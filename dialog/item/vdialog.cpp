// The dialog window: class data and build, the instance's life, layout,
// events routed to items, the focus commands, the MenuBar key state and
// live help.
#include "dialog/item/vdialog.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "dialog/item/vdialogitem_int.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobjectlist.h"
#include "resource/objects/vobjectload.h"
#include "resource/prefs/vpref.h"
#include "resource/prefs/vprefdict.h"
#include "runtime/vdict.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vappshared_int.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

using vdialogiteminternal::fail;

// Interned names used as dictionary keys and as binding values. Code below compares them by
// pointer, as in `selector == n.rect`, so each must come from the intern table and never from a
// plain string.
struct Names {
  const vname *menu, *focus, *confirm, *abandon, *defaultFocus, *solution, *itemList, *dialogFlags, *direction, *text,
      *on, *tag, *dialog, *operatorName, *document, *rect, *oldValue, *value, *operand, *dispatch, *enabled, *menuBar,
      *command, *className, *event;
};

const Names &names() {
  static Names n;
  // `menu` doubles as the "filled" mark, which is why it is interned last. If an intern call
  // throws partway, `menu` is still null and the next call fills the whole table again.
  if (!n.menu) {
    n.focus = vnameInternLiteral("Focus");
    n.confirm = vnameInternLiteral("Confirm");
    n.abandon = vnameInternLiteral("Abandon");
    n.defaultFocus = vnameInternLiteral("DefaultFocus");
    n.solution = vnameInternLiteral("Solution");
    n.itemList = vnameInternLiteral("ItemList");
    n.dialogFlags = vnameInternLiteral("vdialogFlags");
    n.direction = vnameInternLiteral("Direction");
    n.text = vnameInternLiteral("Text");
    n.on = vnameInternLiteral("On");
    n.tag = vnameInternLiteral("Tag");
    n.dialog = vnameInternLiteral("Dialog");
    n.operatorName = vnameInternLiteral("Operator");
    n.document = vnameInternLiteral("Document");
    n.rect = vnameInternLiteral("Rect");
    n.oldValue = vnameInternLiteral("OldValue");
    n.value = vnameInternLiteral("Value");
    n.operand = vnameInternLiteral("Operand");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.enabled = vnameInternLiteral("Enabled");
    n.menuBar = vnameInternLiteral("MenuBar");
    n.command = vnameInternLiteral("Command");
    n.className = vnameInternLiteral("Class");
    n.event = vnameInternLiteral("Event");
    n.menu = vnameInternLiteral("Menu");
  }
  return n;
}

// Holds what is made once for the class. The attributes, command space and key map are built
// before the class itself, because fillClassData reads them from here while the class is being
// built.
struct Module {
  vclass *cls;
  vclass *focusCommand;
  vdict *attributes;
  vcommandSpace *space;
  vdict *keyMap;
  // One pending press for all dialogs: armed by handleButtonDown, followed by dragWithoutGrab, and
  // spent by handleButtonUp.
  vdialogiteminternal::MenuPress cuaPress;
};
constinit Module state = {};

// Process-wide: live help, and the MenuBar key state with its dialog.
constinit bool liveHelpOn = false;
// True while a poll event is queued. It can outlast liveHelpOn: switching help off leaves the last
// poll queued, and that poll clears this flag when it runs.
constinit bool liveHelpPolling = false;
constinit int menuBarState = 0;
// Compared by address only. forgetMenuBarState clears it when the dialog closes or is destroyed,
// so a later dialog at the same address does not inherit its key state.
constinit vdialog *menuBarDialog = nullptr;

// Internal layout states.
enum : uint16_t { kLayoutRunning = 0x1, kFollowUpPosted = 0x2 };

// The overrides below call the inherited behaviour through this class, not through the object's
// own class. The object's own slot holds the override itself, so looking there would call it again
// without end.
vclass *windowClass() { return vwindowGetClass(); }
// A plain pointer cast, used on objects, instances and windows alike. It relies on the window, its
// object and its instance all starting at the dialog's own address, so `window` must stay the
// first member.
vdialog *asDialog(void *object) { return static_cast<vdialog *>(object); }
vdialogItemList *listOf(vdialog *d) { return &d->items; }
vobject *listObject(vdialog *d) { return vdialogItemListObject(&d->items); }

bool windowsLook() {
  int kind = vlafGetCurrent()->kind;
  return kind == vlafWINDOWS || kind == vlafWIN95;
}

// ---- layout ---------------------------------------------------------------------------------------

void performLayout(vdialog *d) {
  // Fitting comes before arranging: a new minimum size may change the window's rectangle, and the
  // items must be placed in the final one. Each pending bit is cleared before its work, so a
  // request made during that work sets it again and is not lost.
  if (d->flags & vdialogSIZE_TO_FIT_PENDING) {
    d->flags &= static_cast<uint16_t>(~vdialogSIZE_TO_FIT_PENDING);
    int width = 0, height = 0;
    vdialogDetermineSize(d, &width, &height);
    // A result with neither side positive leaves the window's minimum alone. One positive side is
    // enough: 0 by 40 is passed on, 0 by 0 is not.
    if (width > 0 || height > 0) vwindowSetMinSize(&d->window, width, height);
  }
  if (d->flags & vdialogARRANGE_PENDING) {
    d->flags &= static_cast<uint16_t>(~vdialogARRANGE_PENDING);
    // The area is in the dialog's own coordinates, so it starts at 0, 0 wherever the window stands
    // on the screen.
    vrect whole = {0, 0, d->window.rect.width, d->window.rect.height};
    vdialogArrange(d, &whole);
  }
}

int runLayoutEvent(vevent *event) {
  vdialog *d = asDialog(reinterpret_cast<void *>(event->data));
  // A layout event the dialog forgot (it closed meanwhile) does nothing.
  if (d->layoutEvent != event || !vwindowIsOpen(&d->window)) return 1;
  // Marks the run and frees the follow-up slot in one step, so requests made during this run can
  // post one more event. A first run goes 0 to 1; a request inside makes it 3; the end leaves 2;
  // the follow-up then starts as (2 | 1) & ~2 = 1.
  d->layoutState = static_cast<uint16_t>((d->layoutState | kLayoutRunning) & ~kFollowUpPosted);
  // Ends the run even when the layout throws; a running bit left set would turn each later request
  // into a posted follow-up. `layoutEvent` is cleared only if it still names this event, since a
  // follow-up posted during the work has replaced it and must still be recognised when it arrives.
  struct Done {
    vdialog *d;
    vevent *event;
    ~Done() {
      d->layoutState &= static_cast<uint16_t>(~kLayoutRunning);
      if (d->layoutEvent == event) d->layoutEvent = nullptr;
    }
  } done{d, event};
  performLayout(d);
  return 1;
}

vevent *makeLayoutEvent(vdialog *d) {
  vevent *event = veventCreate();
  event->priority = vdialogLAYOUT_PRIORITY;
  event->callback = runLayoutEvent;
  // The dialog's address serves twice: runLayoutEvent finds the dialog by it, and dialogDestroy
  // withdraws events by it.
  event->data = reinterpret_cast<vword>(d);
  // Withdrawn with the window.
  event->window = &d->window;
  return event;
}

void requestLayout(vdialog *d, uint16_t work) {
  // The work is recorded before any test. For a closed window that is all that happens, and
  // dialogOpen does the pending layout later. With an event already outstanding, the new bits join
  // the ones it will handle.
  d->flags |= work;
  if (!vwindowIsOpen(&d->window)) return;
  if (d->layoutState & kLayoutRunning) {
    // Asked during the work: one more event, posted, so an item that
    // resizes on every arrange cannot recurse.
    if (d->layoutState & kFollowUpPosted) return;
    vevent *event = makeLayoutEvent(d);
    // The follow-up takes the place of the running event here. Without that, runLayoutEvent would
    // take it for a forgotten event and drop the work.
    d->layoutEvent = event;
    d->layoutState |= kFollowUpPosted;
    veventPost(event);
    return;
  }
  // One outstanding event is enough, since performLayout reads the bits when it runs and not when
  // it was asked. Three requests in a row still give one event.
  if (d->layoutEvent) return;
  vevent *event = makeLayoutEvent(d);
  // Stored before the dispatch, because runLayoutEvent ignores an event that the dialog does not
  // name as its own.
  d->layoutEvent = event;
  veventDispatchNow(event);
}

// ---- live help --------------------------------------------------------------------------------------

void showHelpUnderPointer() {
  vwindow *window = vwindowGetPointerWindow();
  if (!window || window == vwindowGetRoot() || !vwindowIsOpen(window)) return;
  int x = 0, y = 0;
  vwindowGetPointerPosition(window, &x, &y);
  // The most specific answer wins: first a menu under the pointer, then the innermost item there,
  // and last the window itself.
  if (vdialogiteminternal::menuHooks().help(window, x, y)) return;
  if (vdialogIsDialog(window)) {
    if (vdialogItem *item = vdialogItemListGetInnerItemAt(listOf(asDialog(window)), x, y)) {
      vobjectHelp(vdialogItemObject(item));
      return;
    }
  }
  vobjectHelp(&window->object);
}

int liveHelpPoll(vevent *) {
  // Switching help off does not withdraw the queued poll. The chain ends here, at the next poll,
  // and the cleared flag lets toggleLiveHelp start a new one.
  if (!liveHelpOn) {
    liveHelpPolling = false;
    return 1;
  }
  // The next poll is queued before help is shown, so an exception from a help handler does not end
  // the polling. Only a failure to queue ends it; the event is then destroyed here and the flag
  // cleared.
  vevent *next = veventCreate();
  next->callback = liveHelpPoll;
  try {
    veventPostDelayed(next, 0, vdialogLIVE_HELP_NANOSECONDS);
  } catch (...) {
    liveHelpPolling = false;
    veventDestroy(next);
    throw;
  }
  showHelpUnderPointer();
  return 1;
}

void toggleLiveHelp() {
  liveHelpOn = !liveHelpOn;
  // If help goes off and on again before the queued poll runs, that poll finds it on and carries
  // on. Posting another here would leave two chains running side by side.
  if (!liveHelpOn || liveHelpPolling) return;
  // The poll names no object: it finds the window and item under the
  // pointer afresh each time, so nothing it holds can go stale.
  vevent *event = veventCreate();
  event->callback = liveHelpPoll;
  try {
    veventPostDelayed(event, 0, vdialogLIVE_HELP_NANOSECONDS);
  } catch (...) {
    veventDestroy(event);
    throw;
  }
  // Set only after the post has succeeded, so a failed post does not block the next attempt to
  // start polling.
  liveHelpPolling = true;
}

// ---- the instance -----------------------------------------------------------------------------------

void setFields(vdialog *d) {
  // Puts the dialog's own fields in a known state without freeing anything, so it is only for
  // fresh memory. Copy and load call it first, so that releaseParts finds a null menu if they fail
  // early.
  d->menu = nullptr;
  d->closeHook = nullptr;
  d->flags = vdialogFLAGS_NEW;
  d->layoutState = 0;
  d->layoutEvent = nullptr;
}

// Ties the list to this dialog through the window-owner interface. It is repeated after each init,
// copy and load, when the list has just been made or overwritten.
void adoptList(vdialog *d) { vdialogItemListSetOwner(&d->items, d, vdialogItemGetWindowOwnerInterface()); }

void dialogInit(vinstance *instance) {
  // The window part is set up first here, unlike in copy and load: the list's owner is this
  // dialog, and the window under it should exist by then.
  vclassGetSlot(windowClass(), vinstanceSLOT_INIT)(instance);
  vdialog *d = asDialog(instance);
  setFields(d);
  vdialogItemListInitInPlace(&d->items);
  adoptList(d);
}

void forgetMenuBarState(vdialog *d) {
  if (menuBarDialog != d) return;
  menuBarDialog = nullptr;
  menuBarState = 0;
}

void dialogDestroy(vinstance *instance) {
  vdialog *d = asDialog(instance);
  // Closing comes first, while the items and the menu still exist, because dialogClose walks the
  // item list. Exceptions are dropped here and below, so one failing part does not keep the rest
  // from being released.
  if (vwindowIsOpen(&d->window)) vexDiscarding([&] { vwindowClose(&d->window); });
  // dialogClose does this too, but it does not run for a window that is already closed.
  forgetMenuBarState(d);
  // Nothing queued outlives the dialog: its layout event targets it.
  d->layoutEvent = nullptr;
  veventWithdrawWindow(&d->window);
  veventWithdrawData(d);
  vexDiscarding([&] { vinstanceDestroy(&listObject(d)->instance); });
  // The field is emptied before the menu is destroyed, so nothing that runs during the destruction
  // finds a dying menu in the dialog.
  if (vobject *menu = std::exchange(d->menu, nullptr)) vexDiscarding([&] { vinstanceDestroy(&menu->instance); });
  vclassGetSlot(windowClass(), vinstanceSLOT_DESTROY)(instance);
}

void attachMenu(vdialog *d, vobject *menu) {
  if (menu) vdialogiteminternal::menuHooks().attach(menu, &d->window);
}

void dialogCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying a dialog onto itself must stop here: the steps below replace and destroy the
  // destination's menu, which would also be the source's.
  if (sourceObject == destinationObject) return;
  vdialog *source = asDialog(sourceObject);
  vdialog *to = asDialog(destinationObject);
  vclassGetSlot(windowClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  // The clone is made under a guard before the destination's menu is touched, so a failed clone
  // leaves the old menu in place. Each dialog owns its own menu; the two never share one.
  vinstanceGuard menu(source->menu ? &vobjectClone(source->menu)->instance : nullptr);
  to->closeHook = source->closeHook;
  vobject *old = std::exchange(to->menu, reinterpret_cast<vobject *>(menu.release()));
  attachMenu(to, to->menu);
  if (old) vexDiscarding([&] { vinstanceDestroy(&old->instance); });
  // Only the bits within vdialogFLAGS_NEW come from the source. The destination keeps its other
  // bits.
  to->flags = static_cast<uint16_t>((to->flags & ~vdialogFLAGS_NEW) | (source->flags & vdialogFLAGS_NEW));
  vobjectCopy(listObject(source), listObject(to));
  adoptList(to);
}

// Copies and loads make the dialog's own parts first and the window part
// last: the window's part cleans up after itself when it fails, and the
// instance memory is the caller's to give back (destroying the instance
// here would give it back twice).
void releaseParts(vdialog *d, bool listMade) {
  if (listMade) vexDiscarding([&] { vinstanceDestroy(&listObject(d)->instance); });
  if (vobject *menu = std::exchange(d->menu, nullptr)) vexDiscarding([&] { vinstanceDestroy(&menu->instance); });
}

vobject *dialogCopyInit(vobject *sourceObject, vobject *memory) {
  vdialog *source = asDialog(sourceObject);
  vdialog *to = asDialog(memory);
  setFields(to);
  // Stands outside the `try` because there is nothing to release if it fails. Once it returns the
  // list is complete, which is why the handler below can pass `true` to releaseParts.
  vdialogItemListCopyInPlace(&source->items, &to->items);
  try {
    if (source->menu) to->menu = vobjectClone(source->menu);
    vclassGetSlot(windowClass(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  } catch (...) {
    releaseParts(to, true);
    throw;
  }
  // Owner and menu are attached only after the window part has been made, since both refer to this
  // dialog's window.
  adoptList(to);
  attachMenu(to, to->menu);
  to->closeHook = source->closeHook;
  to->flags = static_cast<uint16_t>((to->flags & ~vdialogFLAGS_NEW) | (source->flags & vdialogFLAGS_NEW));
  return memory;
}

// The stored item list: a class it names must be vdialogItemList or below
// it, else Arg.
void loadList(vdialog *d, vresource resource) {
  const Names &n = names();
  vresource stored;
  // A resource without "ItemList" is valid and gives an empty list. An entry of another type, or
  // one that names an unknown or unrelated class, is refused before any list is made.
  if (!vresourceTestGet(resource, n.itemList, &stored)) {
    vdialogItemListInitInPlace(&d->items);
    return;
  }
  if (vresourceGetType(resource, n.itemList) != vresDICTIONARY)
    fail(&vexArgClass, "\"ItemList\" is not a dictionary", "vdialogLoad");
  const vname *className = nullptr;
  // The class name is optional. Without it the entry is read as a plain dialog item list.
  if (vresourceTestGetTag(stored, n.className, &className)) {
    vclass *named = vclassFindByName(vnameScribe(className));
    if (!named || !vclassIsSubclass(named, vdialogItemListGetClass()))
      fail(&vexArgClass, "\"ItemList\" is not a dialog item list", "vdialogLoad");
  }
  vdialogItemListLoad(&d->items, stored);
}

void dialogLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vdialog *d = asDialog(memory);
  setFields(d);
  // Tells the handler how far the load got. Destroying the list before loadList has finished would
  // act on memory that was never set up.
  bool listMade = false;
  try {
    vresource stored;
    if (vresourceTestGet(resource, n.menu, &stored)) {
      vobject *menu = vobjectLoadNew(stored);
      if (!vdialogiteminternal::menuHooks().isMenu(menu)) {
        // Destroyed by hand because it is not yet in `d->menu`, so releaseParts would not find it.
        vinstanceDestroy(&menu->instance);
        fail(&vexArgClass, "the stored menu is not a menu", "vdialogLoad");
      }
      d->menu = menu;
    }
    loadList(d, resource);
    listMade = true;
    vclassGetSlot(windowClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  } catch (...) {
    releaseParts(d, listMade);
    throw;
  }
  // The window's load set its fields: the dialog's are set again.
  d->closeHook = nullptr;
  d->flags = vdialogFLAGS_NEW;
  adoptList(d);
  attachMenu(d, d->menu);
}

void dialogStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(windowClass(), vobjectSLOT_STORE)(object, resource);
  vdialog *d = asDialog(object);
  // Without a menu the entry is removed rather than skipped: when a resource is written a second
  // time, an old menu left there would return at the next load.
  if (d->menu)
    vobjectStore(d->menu, vresourceMake(resource, n.menu));
  else
    vresourceRemoveIfPresent(resource, n.menu);
  // The entry is always 0. dialogLoadInit sets the flags itself and does not read it back.
  vresourceSetInteger(resource, n.dialogFlags, 0);
  vobjectStore(listObject(d), vresourceMake(resource, n.itemList));
}

// ---- attributes, notifications, commands --------------------------------------------------------------

void addOperator(vobject *object, vdict *arguments) {
  vclassGetSlot(windowClass(), vobjectSLOT_ADD_OPERATOR)(object, arguments);
  // "Document" is the window at the top of the leader chain: for a dialog led by B, which is led
  // by A, it is A. A dialog without a leader is its own document.
  vwindow *top = &asDialog(object)->window;
  while (vwindow *leader = vwindowGetLeader(top)) top = leader;
  vdictSet(arguments, names().document, top);
  vdictSet(arguments, names().dialog, object);
}

void setAttributeAt(vobject *object, int number, const void *value) {
  vdialog *d = asDialog(object);
  vdialogItem *item = static_cast<vdialogItem *>(const_cast<void *>(value));
  switch (number) {
    // These two cannot be set by attribute number: the call returns without effect and without
    // reaching the window class. They have their own operations, setMenu and setSolution.
    case vdialogATTRIBUTE_MENU:
    case vdialogATTRIBUTE_SOLUTION:
      return;
    case vdialogATTRIBUTE_FOCUS:
      vdialogSetFocus(d, item);
      return;
    case vdialogATTRIBUTE_CONFIRM:
      vdialogSetConfirm(d, item);
      return;
    case vdialogATTRIBUTE_ABANDON:
      vdialogSetAbandon(d, item);
      return;
    case vdialogATTRIBUTE_DEFAULT_FOCUS:
      vdialogSetDefaultFocus(d, item);
      return;
    default:
      vclassGetSlot(windowClass(), vobjectSLOT_SET_ATTRIBUTE_AT)(object, number, value);
  }
}

const void *getAttributeAt(vobject *object, int number) {
  vdialogItemList *list = listOf(asDialog(object));
  switch (number) {
    case vdialogATTRIBUTE_MENU:
    case vdialogATTRIBUTE_SOLUTION:
      return nullptr;
    case vdialogATTRIBUTE_FOCUS:
      return vdialogItemListGetFocusItem(list);
    case vdialogATTRIBUTE_CONFIRM:
      return vdialogItemListGetConfirmItem(list);
    case vdialogATTRIBUTE_ABANDON:
      return vdialogItemListGetAbandonItem(list);
    case vdialogATTRIBUTE_DEFAULT_FOCUS:
      return vdialogItemListGetDefaultFocusItem(list);
    default:
      return vclassGetSlot(windowClass(), vobjectSLOT_GET_ATTRIBUTE_AT)(object, number);
  }
}

int attributeNumber(vobject *object, const vname *selector) {
  vdict *attributes = vobjectGetClassAttributeDict(vobjectClassOf(object));
  // -1 stands for "no such attribute", so the range test in dialogObserveNotify turns it away
  // without a separate check.
  if (!selector || !attributes || !vdictContains(attributes, selector)) return -1;
  return static_cast<int>(vdictGetInteger(attributes, selector));
}

void dialogNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(windowClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
  vdialog *d = asDialog(object);
  const Names &n = names();
  // Only a change of size asks for a new arrangement. Moving the window from 10, 10 to 50, 10 at
  // the same 200 by 100 leaves the items where they are, since their area always starts at 0, 0.
  if (selector == n.rect && notification) {
    auto *old = static_cast<const vrect *>(vdictGet(notification, n.oldValue));
    auto *now = static_cast<const vrect *>(vdictGet(notification, n.value));
    if (old && now && (old->width != now->width || old->height != now->height)) vdialogRequestArrange(d);
  } else if (selector == n.solution) {
    vdialogRequestSizeToFit(d);
  }
  // The list hears about each notification last, after the dialog has dealt with it.
  vobjectPropagateNotify(listObject(d), selector, notification);
}

void dialogObserveNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(windowClass(), vobjectSLOT_OBSERVE_NOTIFY)(object, selector, notification);
  int number = attributeNumber(object, selector);
  // Passes the item list's attribute changes on as the dialog's own, from Focus through Solution.
  // Menu lies outside the range because setMenu reports it itself. A new Solution on the list thus
  // reaches dialogNotify, which asks for a size-to-fit.
  if (number < vdialogATTRIBUTE_FOCUS || number > vdialogATTRIBUTE_SOLUTION || !notification) return;
  // The dialog may observe other objects too; only changes whose operand is its own item list are
  // repeated.
  if (vdictGet(notification, names().operand) != listObject(asDialog(object))) return;
  vobjectNotify(object, selector, notification);
}

void refreshAttribute(vobject *object, const vname *attribute) {
  vclassGetSlot(windowClass(), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
  vobjectRefreshAttribute(listObject(asDialog(object)), attribute);
}

void refreshAttributes(vobject *object) {
  vclassGetSlot(windowClass(), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
  vobjectRefreshAttributes(listObject(asDialog(object)));
}

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vdialog *d = asDialog(object);
  const Names &n = names();
  switch (selector) {
    case vdialogSELECTOR_MOVE_FOCUS:
      if (arguments && vdictContains(arguments, n.direction)) {
        // The direction was stored as a small integer in a pointer-sized value, see `synthetic`.
        // Going through the signed type of that width brings -1 back as -1.
        int steps = static_cast<int>(static_cast<intptr_t>(vdictGetInteger(arguments, n.direction)));
        // Only the presence of "Text" counts, not its value, which is why `synthetic` leaves the
        // entry out altogether when it is not wanted.
        vdialogItemListMoveFocus(listOf(d), steps, vdictContains(arguments, n.text) ? 1 : 0);
      }
      return 1;
    case vdialogSELECTOR_NOTHING:
      return 1;
    case vdialogSELECTOR_LIVE_HELP:
      toggleLiveHelp();
      return 1;
    case vdialogSELECTOR_MENU:
      // The popup needs both a menu and the event that caused the command. If either is missing,
      // the command goes on to the window class instead of ending here.
      if (d->menu && arguments) {
        if (auto *event = static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, names().event)))) {
          // Centred on the dialog.
          vrect whole = {0, 0, d->window.rect.width, d->window.rect.height}, screen;
          vwindowTranslateRect(&d->window, vwindowGetRoot(), &whole, &screen);
          vdialogiteminternal::menuHooks().popupAgainst(d->menu, &d->window.object, &screen, 6, 6, event);
          return 1;
        }
      }
      return vclassGetSlot(windowClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
    default:
      return vclassGetSlot(windowClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
  }
}

int querySelector(vobject *object, int selector, vdict *arguments) {
  // Answers from the selector number alone, without looking at the dialog. The state goes back
  // through "Dispatch" in the arguments; without arguments the caller learns only that the
  // selector is known.
  if (selector >= 0 && selector <= vdialogSELECTOR_LIVE_HELP) {
    if (arguments) vdictSet(arguments, names().dispatch, names().enabled);
    return 1;
  }
  return vclassGetSlot(windowClass(), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
}

void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  vclassGetSlot(windowClass(), vobjectSLOT_SET_ATTRIBUTE_FROM_DICT)(object, attribute, values);
  vobjectListApplyAttributeDict(&listOf(asDialog(object))->list, attribute, values);
}

// ---- the window's life and drawing --------------------------------------------------------------------

bool defaultFollowsFocus() { return (vlafGetCurrent()->flags & vlafDEFAULT_FOLLOWS_ACTIVATION) != 0; }

void dialogOpen(vwindow *window) {
  if (vwindowIsOpen(window)) return;
  vdialog *d = asDialog(window);
  // Attributes are refreshed and pending layout is done while the window is still closed, so it
  // opens at its fitted size with the items in place. Requests made before opening have only left
  // their bits, and this is where they are served.
  vobjectRefreshAttributes(&window->object);
  performLayout(d);
  vclassGetSlot(windowClass(), vwindowSLOT_OPEN)(window);
  // Items open after their window and, in dialogClose, close before it.
  vdialogItemListOpen(listOf(d));
  // In looks where the default follows activation, handleFocusIn and handleFocusOut show and hide
  // the default mark instead.
  if (!defaultFollowsFocus()) vdialogItemListShowDefault(listOf(d));
}

void dialogClose(vwindow *window) {
  if (!vwindowIsOpen(window)) return;
  vdialog *d = asDialog(window);
  // Any layout event still queued no longer matches and will do nothing. Resetting the state lets
  // a reopened dialog start with no run or follow-up on record. The pending bits in `flags` stay
  // and are served by the next dialogOpen.
  d->layoutEvent = nullptr;
  d->layoutState = 0;
  vdialogItemList *list = listOf(d);
  // Undoes the visible states in order: default mark, focus, activation, then the items
  // themselves. Each step is guarded on its own, so an item that throws in one does not keep the
  // later steps, or the window's close, from running.
  vexDiscarding([&] { vdialogItemListHideDefault(list); });
  vexDiscarding([&] { vdialogItemListUnfocus(list); });
  vexDiscarding([&] { vdialogItemListDeactivate(list); });
  vexDiscarding([&] { vdialogItemListClose(list); });
  forgetMenuBarState(d);
  vclassGetSlot(windowClass(), vwindowSLOT_CLOSE)(window);
}

void dialogDraw(vwindow *window) { vdialogItemListDraw(listOf(asDialog(window))); }

// ---- events -------------------------------------------------------------------------------------------

int handleState(vwindow *window, vevent *event) {
  vdialog *d = asDialog(window);
  // The hook is asked only about close requests. A non-zero answer means it has dealt with the
  // request, and the window class does not see it; with zero the normal handling goes on.
  if (event->u.windowState == vwindowSTATE_EVENT_CLOSE_REQUEST && d->closeHook && d->closeHook(d, event)) return 1;
  return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_STATE)(window, event);
}

// The dialog's own menu, for a pointer event whose binding is "Menu".
vobject *pressMenu(vdialog *d, const vevent *event) { return d->menu && event->binding == names().menu ? d->menu : nullptr; }

int handleButtonDown(vwindow *window, vevent *event) {
  vdialog *d = asDialog(window);
  // Items come first, so a Menu press on an item that takes it does not also open the dialog's
  // menu.
  if (vdialogItemListButtonDown(listOf(d), event)) return 1;
  // A Menu press on no item: CUA pops the menu up on the release, the
  // other looks at once, as an item does.
  if (vobject *menu = pressMenu(d, event)) {
    if (vdialogiteminternal::lookKind() == vlafCUA) {
      vdialogiteminternal::armMenuPress(state.cuaPress, event);
      return 1;
    }
    vdialogiteminternal::menuHooks().popupAtEvent(menu, &window->object, event);
    return 1;
  }
  return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_BUTTON_DOWN)(window, event);
}

// The dialog's CUA release: near the press, within 3 seconds and the
// double-click interval.
inline constexpr int64_t kDialogPressLimit = 3 * int64_t{vtimeNANOSECONDS_PER_SECOND};

int handleButtonUp(vwindow *window, vevent *event) {
  vdialog *d = asDialog(window);
  vdialogItemList *list = listOf(d);
  // An item with the grab gets the release wherever the pointer is; handleDrag does the same for
  // moves. The CUA menu is considered only when no item holds the grab.
  if (list->grab) return vdialogItemButtonUp(list->grab, event);
  if (vdialogiteminternal::lookKind() != vlafCUA) return 0;
  vobject *menu = pressMenu(d, event);
  if (!menu || !vdialogiteminternal::menuPressCounts(state.cuaPress, event, kDialogPressLimit)) return 0;
  // The press is spent before the menu opens, so the same press cannot count for a second release.
  vdialogiteminternal::disarmMenuPress(state.cuaPress);
  vdialogiteminternal::menuHooks().popupAtEvent(menu, &window->object, event);
  return 1;
}

// Without a grab item, CUA follows a pending Menu press as items do.
int dragWithoutGrab(vevent *event) {
  if (vdialogiteminternal::lookKind() != vlafCUA) return 0;
  return vdialogiteminternal::trackMenuPress(state.cuaPress, event);
}

int handleDrag(vwindow *window, vevent *event) {
  vdialogItemList *list = listOf(asDialog(window));
  return list->grab ? vdialogItemDrag(list->grab, event) : dragWithoutGrab(event);
}

int handleDragQueued(vwindow *window, vevent *event) {
  vdialogItemList *list = listOf(asDialog(window));
  if (!list->grab) return dragWithoutGrab(event);
  return vclassGetSlot(vdialogItemClassOf(list->grab), vdialogItemSLOT_DRAG_QUEUED)(list->grab, event);
}

int handleMotion(vwindow *window, vevent *event) { return vdialogItemListPointerMotion(listOf(asDialog(window)), event); }

int handleFocusIn(vwindow *window, vevent *) {
  vdialogItemList *list = listOf(asDialog(window));
  // Focus can arrive before dialogOpen has reached its own list open, since the window is opened
  // first. The items must be open before they can be activated and focused.
  if (!(list->flags & vdialogItemListOPEN)) vdialogItemListOpen(list);
  vdialogItemListActivate(list);
  vdialogItemListFocus(list);
  if (defaultFollowsFocus()) vdialogItemListShowDefault(list);
  return 1;
}

int handleFocusOut(vwindow *window, vevent *) {
  vdialogItemList *list = listOf(asDialog(window));
  // The reverse of handleFocusIn: default mark, focus, activation.
  if (defaultFollowsFocus()) vdialogItemListHideDefault(list);
  vdialogItemListUnfocus(list);
  vdialogItemListDeactivate(list);
  return 1;
}

// The MenuBar key in the Windows looks: pressed and released with no other
// key between, it reaches the menu bar item; a second press and release
// toggles back without reaching it.
void menuBarKeyDown(vdialog *d, const vname *binding) {
  // Next state on a press. A first press gives 1; after a full press and release (2) it gives 3.
  // States 1 and 3 map to themselves, so key repeat while the key is held changes nothing.
  static constexpr int kNext[4] = {1, 1, 3, 3};
  if (binding == names().menuBar) {
    if (menuBarDialog == d) {
      menuBarState = kNext[menuBarState & 3];
    } else {
      // A press in another dialog starts a fresh cycle at 1, whatever the earlier dialog had
      // reached.
      menuBarState = 1;
      menuBarDialog = d;
    }
  } else {
    // Another key breaks the sequence. MenuBar down (1), F down (0), MenuBar up then finds 0, and
    // the release is kept from the key item.
    menuBarState = 0;
    menuBarDialog = d;
  }
}

// Whether the key item may have the release.
bool menuBarKeyUp(vdialog *d, const vname *binding) {
  // Next state on a release. Press 1, release: allowed, now 2; press 3, release: refused, now 0;
  // the press after that starts again at 1. Only a release from state 1 is allowed.
  static constexpr int kNext[4] = {0, 2, 0, 0};
  if (binding == names().menuBar) {
    // The press went to another dialog, so this release belongs to no sequence here.
    if (menuBarDialog != d) return false;
    bool allowed = menuBarState == 1;
    menuBarState = kNext[menuBarState & 3];
    return allowed;
  }
  // Releasing any key but Menu ends the sequence. A Menu release leaves the state as it is, and
  // neither holds back the key item.
  if (binding != names().menu) {
    menuBarState = 0;
    menuBarDialog = d;
  }
  return true;
}

vdialogItem *keyItem(vwindow *window, vevent *event) {
  auto *item = static_cast<vdialogItem *>(vwindowLookupKeyItem(window, static_cast<uint32_t>(event->u.key.keyWord)));
  // A disabled item counts as none, so the key goes on to the focused item and then to the window.
  return item && vdialogItemIsEnabled(item) ? item : nullptr;
}

vdialogItem *focusedItem(vdialog *d) {
  vdialogItem *item = vdialogItemListGetFocusItem(listOf(d));
  return item && vdialogItemIsEnabled(item) ? item : nullptr;
}

int handleKeyDown(vwindow *window, vevent *event) {
  vdialog *d = asDialog(window);
  // The window's own key table overrides the event's binding, and only when it has an entry;
  // otherwise the binding the event came with stays.
  if (const vname *bound = vwindowLookupKeyCommand(window, static_cast<uint32_t>(event->u.key.keyWord)))
    event->binding = bound;
  // Tracked before any item sees the key, so the sequence stays right even when an item uses the
  // key up.
  if (windowsLook()) menuBarKeyDown(d, event->binding);
  // The key goes to the item bound to it, then to the focused item, then to the window class. Only
  // a result of exactly 1 stops it on the way.
  if (vdialogItem *item = keyItem(window, event))
    if (vdialogItemKeyDown(item, event) == 1) return 1;
  if (vdialogItem *item = focusedItem(d))
    if (vdialogItemKeyDown(item, event) == 1) return 1;
  return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_KEY_DOWN)(window, event);
}

int handleKeyUp(vwindow *window, vevent *event) {
  vdialog *d = asDialog(window);
  if (const vname *bound = vwindowLookupKeyCommand(window, static_cast<uint32_t>(event->u.key.keyWord)))
    event->binding = bound;
  // The MenuBar rule holds back only the key item. A refused release still goes to the focused
  // item and the window class.
  bool keyItemMay = windowsLook() ? menuBarKeyUp(d, event->binding) : true;
  if (keyItemMay)
    if (vdialogItem *item = keyItem(window, event))
      if (vdialogItemKeyUp(item, event) == 1) return 1;
  if (vdialogItem *item = focusedItem(d))
    if (vdialogItemKeyUp(item, event) == 1) return 1;
  return vclassGetSlot(windowClass(), vwindowSLOT_HANDLE_KEY_UP)(window, event);
}

// ---- the dialog operations (103-115) ------------------------------------------------------------------

void checkMember(vdialog *d, vdialogItem *item, const char *procedure) {
  // Stops the operation before anything changes. removeItem and moveItem use the index without
  // testing it again, so it must not be -1 when they get there.
  if (!item || vdialogItemListIndexOf(listOf(d), item) < 0) fail(&vexArgClass, "the item is not in the dialog", procedure);
}

void addItem(vdialog *d, vdialogItem *item) {
  // The item joins the list before it is invalidated, so that it has a window to redraw in.
  // removeItem goes the other way round for the same reason.
  vdialogItemListAppend(listOf(d), item);
  vdialogItemInval(item, vdialogItemINVAL_COLOR);
}

void removeItem(vdialog *d, vdialogItem *item) {
  checkMember(d, item, "vdialogRemoveItem");
  vdialogItemInval(item, 0);
  vdialogItemListRemoveAt(listOf(d), vdialogItemListIndexOf(listOf(d), item));
}

void moveItem(vdialog *d, vdialogItem *item, int index) {
  checkMember(d, item, "vdialogMoveItem");
  vdialogItemListMove(listOf(d), vdialogItemListIndexOf(listOf(d), item), index);
  vdialogItemInval(item, vdialogItemINVAL_COLOR);
}

void arrange(vdialog *d, const vrect *rect) { vdialogItemListArrange(listOf(d), rect); }
void determineSize(vdialog *d, int *width, int *height) { vdialogItemListDetermineSize(listOf(d), width, height); }

void setMenu(vdialog *d, vobject *menu) {
  // The dialog takes ownership of the new menu. Passing null removes the current one.
  vobject *old = d->menu;
  d->menu = menu;
  attachMenu(d, menu);
  // The old menu is destroyed on leaving the function and not sooner, because the notification
  // below still carries it as the old value. It also goes when the notification throws. Setting
  // the same menu again leaves `object` null, so the menu in use is not destroyed.
  struct Drop {
    vobject *object;
    ~Drop() {
      if (object) vexDiscarding([&] { vinstanceDestroy(&object->instance); });
    }
  } drop{old && old != menu ? old : nullptr};
  vobjectSendValueNotify(&d->window.object, names().menu, old, menu);
}

void setCloseHook(vdialog *d, vdialogCloseHookFunc hook) { d->closeHook = hook; }
void setFocus(vdialog *d, vdialogItem *item) { vdialogItemListSetFocusItem(listOf(d), item); }
void setConfirm(vdialog *d, vdialogItem *item) { vdialogItemListSetConfirm(listOf(d), item); }
void setAbandon(vdialog *d, vdialogItem *item) { vdialogItemListSetAbandon(listOf(d), item); }
void setDefaultFocus(vdialog *d, vdialogItem *item) { vdialogItemListSetDefaultFocus(listOf(d), item); }
void setGrab(vdialog *d, vdialogItem *item) { vdialogItemListSetGrab(listOf(d), item); }
void setSolution(vdialog *d, vspringSolution *solution) { vdialogItemListSetSolution(listOf(d), solution); }

// ---- the focus command class ---------------------------------------------------------------------------

vdialogItem *innermostFocus(vdialog *d) { return vdialogItemListGetInnerFocusItem(listOf(d)); }

// Sends a command on to the item that holds the focus. The issue and query slots share this body
// and differ only in `Road`, so both choose the same target by the same rules.
template <int (*Road)(vobject *, const vname *, vdict *)>
int forwardToFocus(vcommand *, vdict *arguments) {
  const Names &n = names();
  if (!arguments) return 0;
  auto *tag = static_cast<const vname *>(vdictGet(arguments, n.tag));
  auto *dialogObject = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, n.dialog)));
  // Dictionary values are untyped pointers, so the class is tested before the object is used as a
  // dialog. The "Dialog" entry is the one addOperator puts in. Anything missing gives 0, not an
  // error.
  if (!tag || !dialogObject || !vclassIsSubclass(vobjectClassOf(dialogObject), vdialogGetClass())) return 0;
  vdialogItem *target = innermostFocus(asDialog(dialogObject));
  if (!target) return 0;
  // The item becomes the operator, so the command named by the tag acts on the item and not on the
  // object it was issued to.
  vdictSet(arguments, n.operatorName, vdialogItemObject(target));
  return Road(vdialogItemObject(target), tag, arguments);
}

// ---- class data and the build ---------------------------------------------------------------------------

vcommand *synthetic(const vname *selector, int direction, bool text) {
  const Names &n = names();
  auto *command = reinterpret_cast<vcommand *>(vinstanceCreate(vcommandGetSyntheticClass()));
  // Owns the command until it is complete, so a failing selector or value does not leak it.
  vinstanceGuard held(&command->instance);
  vcommandAddSyntheticSelector(command, selector);
  // The integer travels in the pointer's bits and is not a real name, so it must never be
  // dereferenced; issueSelector reads it back as an integer.
  vcommandAddSyntheticValue(command, n.direction,
                            reinterpret_cast<const vname *>(static_cast<intptr_t>(direction)));
  if (text) vcommandAddSyntheticValue(command, n.text, n.on);
  (void)held.release();
  return command;
}

void makeClassData(Module &m) {
  const Names &n = names();
  vclass *superclass = windowClass();
  // Works on copies of the window class's tables, so the dialog's additions do not appear in plain
  // windows. Every part stays under a guard until the end: if a step throws, `m` is untouched and
  // the next build starts over.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  // The numbers continue the window's attributes and are the ones setAttributeAt and
  // getAttributeAt switch on.
  static const vobjectNamedValue kAttributes[] = {
      {"Menu", 15}, {"Focus", 16}, {"Confirm", 17}, {"Abandon", 18}, {"DefaultFocus", 19}, {"Solution", 20},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));

  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  vcommandSpace *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  // PopFocus shares MoveFocus's selector, so in this class both move the focus alike; only the
  // command names differ.
  static const vcommandSelectorEntry kSelectors[] = {
      {"MoveFocus", vdialogSELECTOR_MOVE_FOCUS}, {"PopFocus", vdialogSELECTOR_MOVE_FOCUS},
      {"Menu", vdialogSELECTOR_MENU},            {"LiveHelp", vdialogSELECTOR_LIVE_HELP},
  };
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, static_cast<int>(std::size(kSelectors))));
  const vname *moveFocus = vnameInternLiteral("MoveFocus");
  const vname *popFocus = vnameInternLiteral("PopFocus");
  // Ready-made commands that need no arguments from the caller. FocusTextPrev, for example, is
  // MoveFocus with Direction -1 and Text present, which issueSelector turns into one step back
  // with the text argument 1.
  struct Synthetic {
    const char *name;
    const vname *selector;
    int direction;
    bool text;
  } const kSynthetic[] = {
      {"FocusNext", moveFocus, 1, false},    {"FocusPrev", moveFocus, -1, false},
      {"FocusTextNext", moveFocus, 1, true}, {"FocusTextPrev", moveFocus, -1, true},
      {"FocusNextPop", popFocus, 1, false},  {"FocusPrevPop", popFocus, -1, false},
  };
  for (const Synthetic &s : kSynthetic)
    vdictSet(commands.get(), vnameInternLiteral(s.name), synthetic(s.selector, s.direction, s.text));
  // The space takes the dictionary over, so the guard lets go only after the call has succeeded.
  vcommandSpaceAddDict(spaceOf, n.command, commands.get());
  (void)commands.release();
  // The look's bindings: "Keys" / "vdialog" / the look's name.
  const char *const keyPath[] = {"vdialog", vlafGetCurrent()->name};
  vappinternal::addKeyBindings(spaceOf, vappinternal::loadKeyBindings(keyPath, 2));
  // Made last, since it is derived from the space and has to take in the key bindings just added.
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, spaceOf));
  // Nothing below can throw, so the three fields are filled together or not at all. That lets
  // buildClass test `attributes` alone.
  m.attributes = attributes.release();
  m.space = reinterpret_cast<vcommandSpace *>(space.release());
  m.keyMap = keyMap.release();
}

void fillClassData(vclass *cls) { vappinternal::setClassData(cls, {state.attributes, state.space, state.keyMap}); }

vclass *buildClass() {
  Module &m = state;
  if (m.cls) return m.cls;
  names();
  vdialogItemGetClass();
  // If an earlier build made the data but failed on the class, the data is used again instead of
  // being made twice and leaked.
  if (!m.attributes) makeClassData(m);
  vclassBuildOnce(
      &m.cls, windowClass, vdialogRECORD_SIZE, sizeof(vdialog), "vdialog", fillClassData,
      vobjectStoredSlots({dialogInit, dialogDestroy, dialogCopy, dialogCopyInit, dialogLoadInit, dialogStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_ADD_OPERATOR, addOperator), vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt), vclassSlot(vobjectSLOT_NOTIFY, dialogNotify),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, dialogObserveNotify),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict), vclassSlot(vwindowSLOT_OPEN, dialogOpen),
      vclassSlot(vwindowSLOT_CLOSE, dialogClose), vclassSlot(vwindowSLOT_DRAW, dialogDraw),
      vclassSlot(vwindowSLOT_HANDLE_STATE, handleState), vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, handleButtonDown),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, handleButtonUp), vclassSlot(vwindowSLOT_HANDLE_DRAG, handleDrag),
      vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, handleDragQueued), vclassSlot(vwindowSLOT_HANDLE_MOTION, handleMotion),
      vclassSlot(vwindowSLOT_HANDLE_FOCUS_IN, handleFocusIn), vclassSlot(vwindowSLOT_HANDLE_FOCUS_OUT, handleFocusOut),
      vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, handleKeyDown), vclassSlot(vwindowSLOT_HANDLE_KEY_UP, handleKeyUp),
      vclassSlot(vdialogSLOT_ADD_ITEM, addItem), vclassSlot(vdialogSLOT_REMOVE_ITEM, removeItem),
      vclassSlot(vdialogSLOT_MOVE_ITEM, moveItem), vclassSlot(vdialogSLOT_ARRANGE, arrange),
      vclassSlot(vdialogSLOT_DETERMINE_SIZE, determineSize), vclassSlot(vdialogSLOT_SET_MENU, setMenu),
      vclassSlot(vdialogSLOT_SET_CLOSE_HOOK, setCloseHook), vclassSlot(vdialogSLOT_SET_FOCUS, setFocus),
      vclassSlot(vdialogSLOT_SET_CONFIRM, setConfirm), vclassSlot(vdialogSLOT_SET_ABANDON, setAbandon),
      vclassSlot(vdialogSLOT_SET_DEFAULT_FOCUS, setDefaultFocus), vclassSlot(vdialogSLOT_SET_GRAB, setGrab),
      vclassSlot(vdialogSLOT_SET_SOLUTION, setSolution));
  return m.cls;
}

}  // namespace

vclass *vdialogGetClass(void) { return buildClass(); }

vclass *vdialogGetFocusCommandClass(void) {
  // Both slots run forwardToFocus, one with the issue call and one with the query call, so a query
  // answers for the same item that the command would reach.
  return vclassBuildOnce(&state.focusCommand, vcommandGetClass, 0, 0, "vdialogFocusCommandClass",
                         vclassSlot(vcommandSLOT_ISSUE, forwardToFocus<vobjectIssueCommandDict>),
                         vclassSlot(vcommandSLOT_QUERY, forwardToFocus<vobjectQueryCommandDict>));
}

int vdialogIsDialog(const vwindow *window) {
  return window && vclassIsSubclass(vobjectClassOf(&window->object), vdialogGetClass());
}

vdialog *vdialogCreate(void) { return vdialogCreateOfClass(vdialogGetClass()); }

vdialog *vdialogCreateOfClass(vclass *cls) {
  // Refuses null and unrelated classes before creating anything, because the result is cast to a
  // dialog without a further check.
  if (!cls || !vclassIsSubclass(cls, vdialogGetClass())) fail(&vexArgClass, "not a dialog class", "vdialogCreateOfClass");
  return asDialog(vinstanceCreate(cls));
}

void vdialogDestroy(vdialog *dialog) { vinstanceDestroy(&dialog->window.object.instance); }

vdialog *vdialogLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vdialogGetClass(), "the stored object is not a dialog", "vdialogLoad");
  return asDialog(object);
}

void vdialogRequestArrange(vdialog *dialog) { requestLayout(dialog, vdialogARRANGE_PENDING); }
void vdialogRequestSizeToFit(vdialog *dialog) {
  // Arranging is asked for as well because fitting may leave the size as it was. No Rect change
  // would then be reported, and the items would keep their old places.
  requestLayout(dialog, vdialogSIZE_TO_FIT_PENDING | vdialogARRANGE_PENDING);
}

int vdialogIsLiveHelpOn(void) { return liveHelpOn ? 1 : 0; }
