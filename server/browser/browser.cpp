// The browser module: its classes and start, the browser window class
// (load, close, destroy, titles, command states, close hooks), the list of
// all browser windows, the module settings and the browser commands.
#include "server/browser/browser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dialog/button/vbutton.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/menubar/vmenubar.h"
#include "resource/objects/vcommand.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "server/browser/browser_int.h"
#include "server/resource/helpsrv.h"
#include "window/app/vhelp.h"
#include "window/look/vlafimage.h"

namespace browserinternal {

// Turns the stored "Browser" dialog into help windows, each with its own history, command states
// and close hooks, and carries out the commands sent to them. The class getters,
// browserCreateOfClass and the setting functions first call start(), which builds the classes into
// gModule; shutdown() takes that state down again. A new window goes through windowInit to
// windowLoadInit, which finds its items and puts it on the window list. windowClose runs the
// hooks, takes the window off the list and schedules its destruction; windowDestroy frees what the
// record owns. commandIssue finds the target window in the command's arguments and acts on it or
// calls into gHooks.
constinit Module gModule = {};

namespace {

// Stays empty until browserSetHooks fills it. Neither start() nor shutdown() touches it, so it may
// be set before the module starts. A member may be null, so it is tested before it is called.
constinit browserHooks gHooks = {};

}  // namespace

const Names &names() {
  static Names n;
  // The browser name doubles as the mark that the table is complete. It must stay the last one
  // interned: set earlier, it would make a half-filled table look finished if the block were left
  // midway.
  if (!n.browser) {
    n.popupLink = vnameInternLiteral("PopupLink");
    n.helpView = vnameInternLiteral("Help View");
    n.bookmarkMenu = vnameInternLiteral("BookmarkMenu");
    n.menuBar = vnameInternLiteral("Menu Bar");
    n.nextTopic = vnameInternLiteral("Next Topic");
    n.previousTopic = vnameInternLiteral("Previous Topic");
    n.goBack = vnameInternLiteral("Go Back");
    n.sectionPopup = vnameInternLiteral("Section Popup");
    n.copy = vnameInternLiteral("Copy");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.state = vnameInternLiteral("State");
    n.key = vnameInternLiteral("Key");
    n.dialog = vnameInternLiteral("Dialog");
    n.tag = vnameInternLiteral("Tag");
    n.event = vnameInternLiteral("Event");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.minSize = vnameInternLiteral("MinSize");
    n.browser = vnameInternLiteral("Browser");
  }
  return n;
}

const browserHooks &hooks() { return gHooks; }

namespace {

browserDialog *asBrowser(void *object) { return static_cast<browserDialog *>(object); }
vclass *dialogSuper() { return vdialogGetClass(); }

// ---- the window list ---------------------------------------------------------------------------

void listAppend(browserDialog *window) {
  Module &m = gModule;
  // Grows in steps of four, so the fifth window takes the capacity from 4 to 8. The count goes up
  // only after the array has room.
  if (m.windowCount == m.windowCapacity) {
    int capacity = m.windowCapacity + 4;
    m.windows = static_cast<browserDialog **>(vmemRealloc(m.windows, sizeof(browserDialog *) * capacity));
    m.windowCapacity = capacity;
  }
  m.windows[m.windowCount++] = window;
}

void listRemove(browserDialog *window) {
  Module &m = gModule;
  for (int i = 0; i < m.windowCount; ++i) {
    if (m.windows[i] != window) continue;
    // The last window fills the gap, so order is not kept: removing A from A, B, C leaves C, B. A
    // window that is not listed changes nothing, which lets windowClose and windowDestroy both
    // call this for the same window.
    m.windows[i] = m.windows[--m.windowCount];
    return;
  }
}

// ---- the browser window ------------------------------------------------------------------------

vmenu *findBookmarkMenu(vdialog *dialog) {
  // The menu bar is checked for its class before the cast, as the stored dialog could hold another
  // kind of item under that name. Interned names are compared by pointer. Null means that the
  // window has no bookmark menu.
  vdialogItem *item = helpsrvFindItem(dialog, names().menuBar);
  if (!item || !vmenubarIsMenubar(vdialogItemObject(item))) return nullptr;
  auto *bar = reinterpret_cast<vmenubar *>(item);
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) {
    vmenu *menu = vmenubarGetMenuAt(bar, i);
    if (vobjectGetTag(vmenuObject(menu)) == names().bookmarkMenu) return menu;
  }
  return nullptr;
}

vdict *findState(vcommandSpace *space) {
  if (!space) return nullptr;
  for (const vcommandSpaceEntry *e = space->entries; e != space->entriesEnd; ++e)
    if (e->attribute == names().state) return e->dict;
  return nullptr;
}

// The fields of a window not loaded yet: nothing shown, no history.
void clearFields(browserDialog *w) {
  // Pointers are overwritten without being freed, so this belongs only before the window's first
  // allocation. The node index is -1 rather than 0 because 0 is a real topic, the document's
  // first.
  w->sectionPopup = nullptr;
  w->helpView = nullptr;
  w->state = nullptr;
  w->space = nullptr;
  w->clientName = nullptr;
  w->windowId = 0;
  w->history = nullptr;
  w->historyCount = 0;
  w->historyCapacity = 0;
  w->document = nullptr;
  w->nodeIndex = -1;
  w->bookmarkMenu = nullptr;
  w->closeHookCount = 0;
  w->closeHookCapacity = 0;
  w->closeHooks = nullptr;
}

void windowInit(vinstance *instance) {
  // Plain creation becomes a load of the "Browser" dialog resource, so the window's items come
  // from the stored dialog and not from code here.
  vobjectLoadInit(reinterpret_cast<vobject *>(instance), helpsrvGetDialogResource(names().browser));
}

// The stored dialog places the window on the 800 x 600 screen it was drawn
// for, y counting up from the screen's bottom. On a screen of another
// height the window keeps its distance from the top edge instead, where a
// person looks for a new window (not low on a tall screen).
constexpr int kStoredScreenHeight = 600;

void placeFromTheTop(vwindow *window) {
  const vrect &screen = vwindowGetRoot()->rect;
  if (screen.height == kStoredScreenHeight) return;
  vrect r = window->rect;
  // A window stored at y 100 with height 400 has its top 100 below the 600 line. On a screen 1080
  // high starting at y 0 it moves to 1080 - 100 - 400 = 580, again 100 from the top. On one 480
  // high the result would be -20, and the lower limit makes it 0.
  const int fromTop = kStoredScreenHeight - (r.y + r.height);
  r.y = static_cast<int16_t>(std::max(0, screen.y + screen.height - fromTop - r.height));
  vwindowSetRect(window, &r);
}

void windowLoadInit(vobject *object, vresource resource) {
  browserDialog *w = asBrowser(object);
  // Cleared before the dialog class's load, so that a destroy during it finds null pointers to
  // free, and cleared again afterwards, so that nothing the load left in these fields is taken for
  // window state.
  clearFields(w);
  vclassGetSlot(dialogSuper(), vobjectSLOT_LOAD_INIT)(object, resource);
  clearFields(w);
  placeFromTheTop(&w->dialog.window);
  w->history = static_cast<browserHistoryEntry *>(vmemAlloc(sizeof(browserHistoryEntry) * 10));
  w->historyCapacity = 10;

  vdialog *d = &w->dialog;
  vdialogItem *view = helpsrvFindItem(d, names().helpView);
  // An item that is absent or of another class leaves its pointer null, and users of helpView and
  // sectionPopup have to allow for that.
  if (view && vclassIsSubclass(vobjectClassOf(vdialogItemObject(view)), gModule.textviewClass))
    w->helpView = reinterpret_cast<browserTextview *>(view);
  vdialogItem *popup = helpsrvFindItem(d, names().sectionPopup);
  if (popup && vcontrolOptionMenuIsOptionMenu(vdialogItemObject(popup)))
    w->sectionPopup = reinterpret_cast<vcontrolOptionMenu *>(popup);
  w->bookmarkMenu = findBookmarkMenu(d);

  if (w->bookmarkMenu) {
    // The menu is set up before it is filled, and the fill hook finds it through w->bookmarkMenu.
    // At this point w->space and w->state are still null.
    if (gHooks.bookmarkInitMenu) gHooks.bookmarkInitMenu(w->bookmarkMenu);
    if (gHooks.bookmarkFillMenu) gHooks.bookmarkFillMenu(w);
  }
  if (w->sectionPopup) {
    // The window data leads from the popup's menu back to the browser window it belongs to.
    if (vmenu *menu = vcontrolOptionMenuGetMenu(w->sectionPopup)) vwindowSetData(vmenuWindow(menu), w);
  }

  // Each window keeps its command states in a space of its own, so that
  // one window's states never show in another; commands and keys still
  // come from the class space behind it.
  vwindow *window = &d->window;
  vcommandSpace *own = vwindowGetSpace(window);
  // Each window starts from a copy of the shared states, or from an empty dictionary when the
  // shared space has none. The copy is what keeps a later change in one window out of the others.
  vdict *states = gModule.sharedState ? vdictClone(gModule.sharedState) : vdictCreate(vnameHash);
  if (own) {
    // A stored space of the window's own takes the states.
    if (!findState(own)) vcommandSpaceAddDict(own, names().state, states);
    else vdictDestroy(states);
  } else {
    // The guard owns the new space until the window has taken it over; releasing it any earlier
    // would leak the space if a step in between threw.
    vinstanceGuard made(&vcommandSpaceCreate()->object.instance);
    auto *space = reinterpret_cast<vcommandSpace *>(made.get());
    vcommandSpaceAddDict(space, names().state, states);
    vwindowSetSpaceOwned(window, space);
    made.release();
  }
  // Read back from the window, since the space may have just been made. When a stored space
  // already had a state dictionary, w->state is that one and the copy is gone.
  w->space = vwindowGetSpace(window);
  w->state = findState(w->space);
  // The Help View shows the Hand over links as the pointer moves.
  vwindowSetMotion(window, 1);
  // Listed last, so the list holds only windows whose load came this far.
  listAppend(w);
}

void windowDestroy(vinstance *instance) {
  browserDialog *w = asBrowser(instance);
  // The list and popupOwner let go of the window before its memory does. Each owned pointer is
  // nulled as it is freed, and the dialog class's destroy comes last because it ends the record
  // the lines above still use.
  listRemove(w);
  if (gModule.popupOwner == w) gModule.popupOwner = nullptr;
  vmemFree(std::exchange(w->history, nullptr));
  vstrDestroy(std::exchange(w->clientName, nullptr));
  vmemFree(std::exchange(w->closeHooks, nullptr));
  w->closeHookCount = w->closeHookCapacity = 0;
  w->historyCount = w->historyCapacity = 0;
  vclassGetSlot(dialogSuper(), vinstanceSLOT_DESTROY)(instance);
}

// The popup disappears at the next click or key stroke wherever it lands:
// one in a browser window closes it first. The key stroke goes no further;
// the press goes on to what it lands on.
int windowButtonDown(vwindow *window, vevent *event) {
  closeOpenPopup();
  return vclassGetSlot(dialogSuper(), vwindowSLOT_HANDLE_BUTTON_DOWN)(window, event);
}

int windowKeyDown(vwindow *window, vevent *event) {
  if (closeOpenPopup()) return 1;
  return vclassGetSlot(dialogSuper(), vwindowSLOT_HANDLE_KEY_DOWN)(window, event);
}

void windowClose(vwindow *window) {
  browserDialog *w = asBrowser(window);
  closePopupOf(w);
  // The hooks are taken out of the record before any of them runs, so a second close does not run
  // them again. A hook added meanwhile goes into a fresh array and is not called by this close.
  // browserRemoveCloseHook finds none of the taken ones and raises its error.
  browserCloseHookFunc *hooksToRun = std::exchange(w->closeHooks, nullptr);
  int count = std::exchange(w->closeHookCount, 0);
  w->closeHookCapacity = 0;
  vmemGuard<browserCloseHookFunc> held(hooksToRun);
  for (int i = 0; i < count; ++i) hooksToRun[i](w);
  if (gHooks.bookmarkEditorWindowClosed) gHooks.bookmarkEditorWindowClosed(w);
  vclassGetSlot(dialogSuper(), vwindowSLOT_CLOSE)(window);
  // Until here the window is still listed, so the close hooks and the bookmark editor hook see it
  // when they walk the windows.
  listRemove(w);
  // Destroyed once the current event is done; a window destroyed before
  // then (or closed twice) takes its pending destruction with it.
  vinstanceDestroyLater(&window->object.instance);
}

// Help on a browser window (the Help menu's "Help on Help") is the topic of
// the server's own help that the context "Browser" names, shown beside it.
void windowHelp(vobject *object) {
  vstrGuard context(vstrFromScribe(vscribeLiteral("Browser"), nullptr));
  const vstr *contexts[] = {context.get()};
  vhelpSwitchContexts(vhelpGetDefaultWindow(), contexts, 1, vwindowGetRect(browserWindowOf(asBrowser(object))));
}

// Defaults for the class's own slots: a derived class that leaves one unset gets no action there,
// and the slot can still be called.
void nothing(browserDialog *) {}
void nothingAt(browserDialog *, int) {}
void nothingFollow(browserDialog *, helpdocLink *, int, int) {}

// ---- the commands ------------------------------------------------------------------------------

enum : int {
  // These numbers are matched against the selector stored in the command record, so they must
  // agree with the commands that carry them. A new one needs a place both in the test for our
  // selectors and in the switch of commandIssue.
  kClose = 0,
  kNext = 1,
  kPrevious = 2,
  kGoBack = 3,
  kContents = 4,
  kNewWindow = 5,
  kAddBookmark = 6,
  kEditBookmarks = 7,
  kPreferences = 8,
  kSearch = 10,
  kCopy = 11,
};

int commandIssue(vcommand *command, vdict *arguments) {
  const int selector = reinterpret_cast<vcommandSelector *>(command)->selector;
  browserDialog *w = nullptr;
  if (arguments) {
    auto *object = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, names().dialog)));
    // The class check guards the cast: a command may be issued from a dialog that is not a browser
    // window, and then w stays null.
    if (object && vclassIsSubclass(vobjectClassOf(object), gModule.dialogClass))
      w = asBrowser(object);
  }
  // Number 9 is left out on purpose of the test: 8 and 10 are handled here, while 9 or 12 goes on
  // to the selector class, with or without a browser window.
  const bool ours = (selector >= kClose && selector <= kPreferences) || selector == kSearch || selector == kCopy;
  if (!ours) return vclassGetSlot(vcommandGetSelectorClass(), vcommandSLOT_ISSUE)(command, arguments);
  // One of our commands without a browser window counts as handled and does nothing. Past this
  // line arguments cannot be null, since w was found in it; the copy case relies on that.
  if (!w) return 1;
  switch (selector) {
    case kClose:
      vwindowClose(browserWindowOf(w));
      break;
    case kNext:
      // With 5 nodes, index 3 moves to 4 and index 4 stays. The test for 0 or more matters too:
      // without it, -1 would step to 0 and open the first topic.
      if (w->document && w->nodeIndex >= 0 && w->nodeIndex < w->document->nodeCount - 1)
        browserShowNodeIndex(w, w->document, w->nodeIndex + 1, 0);
      break;
    case kPrevious:
      if (w->document && w->nodeIndex > 0) browserShowNodeIndex(w, w->document, w->nodeIndex - 1, 0);
      break;
    case kGoBack:
      if (w->historyCount > 0) {
        // The entry is copied out and taken off before the topic is shown, so the call may change
        // the history array freely. Unlike Next and Previous, this passes browserSHOW_NO_RECORD.
        browserHistoryEntry last = w->history[--w->historyCount];
        browserShowNodeIndex(w, last.document, last.nodeIndex, browserSHOW_NO_RECORD);
      }
      break;
    case kContents:
      browserTableOfContents(w);
      break;
    case kNewWindow:
      browserNewWindow(w);
      break;
    case kAddBookmark:
      browserAddBookmark(w);
      break;
    case kEditBookmarks:
      if (gHooks.bookmarkShowEditor) gHooks.bookmarkShowEditor(w);
      break;
    case kPreferences:
      if (gHooks.preferencesGet) {
        if (vdialog *preferences = gHooks.preferencesGet()) {
          // Placed beside the browser window only when it is not open yet; an open one is raised
          // where it stands.
          if (!vwindowIsOpen(&preferences->window))
            helpsrvPlaceWindow(&preferences->window, vwindowGetRect(browserWindowOf(w)));
          helpsrvRaiseWindow(&preferences->window);
        }
      }
      break;
    case kSearch:
      browserSearch(w);
      break;
    case kCopy:
      if (w->helpView) {
        // Copying is the text view's work: the command is issued again on the Help View with the
        // original tag and event. Without a tag there is nothing to issue.
        auto *tag = static_cast<const vname *>(vdictGet(arguments, names().tag));
        auto *event = static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, names().event)));
        if (tag) vobjectIssueCommand(vtextviewObject(&w->helpView->view), tag, event);
      }
      break;
    default:
      break;
  }
  return 1;
}

int commandQuery(vcommand *, vdict *arguments) {
  // The answer is enabled whatever the window shows, so commandIssue has to check for itself that
  // there is a document, a neighbouring topic or a history entry.
  if (arguments) vdictSet(arguments, names().dispatch, names().enabled);
  return 1;
}

// ---- the module --------------------------------------------------------------------------------

void shutdown() {
  Module &m = gModule;
  if (m.popup) {
    // The pointer is cleared before the popup is destroyed, so that code reached from the
    // destruction no longer finds it. The popup goes first, while the space and the cursors still
    // exist.
    vdialog *popup = std::exchange(m.popup, nullptr);
    m.popupOwner = nullptr;
    vdialogDestroy(popup);
  }
  // The keys and the shared states belong to this space and go with it; their pointers are only
  // cleared. The key map is a separate copy and is destroyed on its own.
  if (m.space) vinstanceDestroy(&std::exchange(m.space, nullptr)->object.instance);
  m.keys = nullptr;
  m.sharedState = nullptr;
  if (m.classKeyMap) vdictDestroy(std::exchange(m.classKeyMap, nullptr));
  // Frees the array alone, not the windows in it.
  vmemFree(std::exchange(m.windows, nullptr));
  m.windowCount = m.windowCapacity = 0;
  // The hand cursor was loaded for this module and is destroyed here; the other came from the
  // look's own cursors and is only forgotten.
  if (m.hand) vinstanceDestroy(&std::exchange(m.hand, nullptr)->image.pixmap.object.instance);
  m.ibeam = nullptr;
  m.started = false;
}

void buildClasses() {
  Module &m = gModule;
  vclassBuildOnce(&m.commandClass, vcommandGetSelectorClass, vcommandSelectorRECORD_SIZE, sizeof(vcommandSelector),
                  "browserCommand", vclassSlot(vcommandSLOT_ISSUE, commandIssue),
                  vclassSlot(vcommandSLOT_QUERY, commandQuery));

  // "Browser Shared Space": its own entries, the dialog class's entries
  // behind them, and the "Browser" keys.
  vinstanceGuard spaceHeld(&helpsrvLoadCommandSpace(vnameInternLiteral("Browser Shared Space"))->object.instance);
  auto *space = reinterpret_cast<vcommandSpace *>(spaceHeld.get());
  vcommandSpace *dialogSpace = vobjectGetClassCommandSpace(vdialogGetClass());
  if (dialogSpace) {
    // entriesEnd lies one past the last entry, so the pointer steps down before each use.
    for (const vcommandSpaceEntry *e = dialogSpace->entriesEnd; e != dialogSpace->entries;) {
      --e;
      vcommandSpaceAddEntry(space, e->attribute, e->dict);
    }
  }
  vdict *keys = helpsrvLoadKeyDict(names().browser);
  {
    // The space owns the keys once added; until then they are ours.
    struct KeysHeld {
      vdict *keys;
      ~KeysHeld() {
        if (keys) vcommandDestroyKeyDict(keys);
      }
    } held{keys};
    vcommandSpaceAddDict(space, names().key, keys);
    held.keys = nullptr;
  }
  // The browser keys are inverted into a copy, so that the dialog class's own map, used by other
  // dialogs, does not gain them.
  vdict *map = vdictClone(vobjectGetClassKeyMap(vdialogGetClass()));
  vcommandInvertKeyDict(keys, map);

  vclassBuildOnce(&m.dialogClass, vdialogGetClass, browserDialogRECORD_SIZE, sizeof(browserDialog), "browserDialog",
                  vclassSlot(vinstanceSLOT_INIT, windowInit), vclassSlot(vinstanceSLOT_DESTROY, windowDestroy),
                  vclassSlot(vobjectSLOT_LOAD_INIT, windowLoadInit), vclassSlot(vwindowSLOT_CLOSE, windowClose),
                  vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, windowButtonDown),
                  vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, windowKeyDown), vclassSlot(vobjectSLOT_HELP, windowHelp),
                  vclassSlot(browserSLOT_NEW_WINDOW, nothing), vclassSlot(browserSLOT_TABLE_OF_CONTENTS, nothing),
                  vclassSlot(browserSLOT_SEARCH, nothing), vclassSlot(browserSLOT_ADD_BOOKMARK, nothing),
                  vclassSlot(browserSLOT_GO_TO_BOOKMARK, nothingAt),
                  vclassSlot(browserSLOT_FOLLOW_LINK, nothingFollow));
  vclassSetSlot(m.dialogClass, vobjectSLOT_COMMAND_SPACE, space);
  vclassSetSlot(m.dialogClass, vobjectSLOT_KEY_MAP, map);
  // The guard gives up the space only now, when the class slot refers to it and gModule takes it
  // for shutdown() to destroy.
  m.space = reinterpret_cast<vcommandSpace *>(spaceHeld.release());
  m.keys = keys;
  m.classKeyMap = map;
  // Points into the shared space, or is null when that has no state entry; windowLoadInit copies
  // it for each window.
  m.sharedState = findState(m.space);

  buildPopupClass();
  buildTextviewClasses();

  m.ibeam = vlafGetCursor(1);
  m.hand = helpsrvLoadCursor(vnameInternLiteral("Hand"));
  m.clickCount = 1;
  m.historyMode = 0;
}

}  // namespace

void start() {
  if (gModule.started) return;
  // The classes whose resources the windows load by class name.
  vdialogItemListGetClass();
  vbuttonGetClass();
  vmenuGetClass();
  vmenuItemListGetClass();
  vmenuItemGetClass();
  vmenuSeparatorItemGetClass();
  vmenubarGetClass();
  vcontrolOptionMenuGetClass();
  vtextviewGetClass();
  names();
  // Takes the started mark back when building the classes throws, so that the next call tries
  // again.
  struct Starting {
    bool done = false;
    ~Starting() {
      if (!done) gModule.started = false;
    }
  } starting;
  // Set before the build, so that a call to start() from inside it returns at once instead of
  // building again. The shutdown is registered only after the build has succeeded.
  gModule.started = true;
  buildClasses();
  starting.done = true;
  vmoduleAddShutdown(shutdown);
}

}  // namespace browserinternal

using namespace browserinternal;

// ---- the classes -------------------------------------------------------------------------------------

vclass *browserGetDialogClass(void) {
  // The class field is null until buildClasses has run, so this getter, like the four after it,
  // starts the module first.
  start();
  return gModule.dialogClass;
}
vclass *browserGetTextviewClass(void) {
  start();
  return gModule.textviewClass;
}
vclass *browserGetPopupDialogClass(void) {
  start();
  return gModule.popupClass;
}
vclass *browserGetPopupTextviewClass(void) {
  start();
  return gModule.popupTextviewClass;
}
vclass *browserGetCommandClass(void) {
  start();
  return gModule.commandClass;
}

int browserIsBrowser(const vwindow *window) {
  // Does not start the module: before the first start the class is null and the answer is 0, as it
  // is for a null window.
  return window && gModule.dialogClass && vclassIsSubclass(vobjectClassOf(&window->object), gModule.dialogClass);
}

browserDialog *browserCreateOfClass(vclass *cls) {
  start();
  // The class must derive from the browser window class, because the new instance is used as a
  // browserDialog record. start() has to come first, or there would be no class to compare with.
  if (!cls || !vclassIsSubclass(cls, gModule.dialogClass))
    _vexGenerate(&vexArgClass, vexSetMessage, "not a browser window class", vexSetProcedureName,
                 "browserCreateOfClass", vexEND);
  return reinterpret_cast<browserDialog *>(vinstanceCreate(cls));
}

// ---- windows -----------------------------------------------------------------------------------------

void browserSetCommandState(browserDialog *window, const vname *command, const vname *state) {
  // Recorded in the window's own dictionary for later queries, then offered to the window so that
  // its items can follow. The offer is made even when there is no dictionary.
  if (window->state) vdictSet(window->state, command, state);
  vobjectOfferAttribute(browserObjectOf(window), names().state, command, state);
}

const vname *browserGetCommandState(browserDialog *window, const vname *command) {
  return window->state ? static_cast<const vname *>(vdictGet(window->state, command)) : nullptr;
}

void browserSetTitle(browserDialog *window, const vstr *title) {
  const char *text = title ? title : "";
  // With the client name "Editor" and the title "Printing" the window shows "Editor: Printing";
  // without a client name, just "Printing". A null title counts as empty.
  vscribe *scribe = window->clientName
                        ? vscribeCatenate(vscribeString(window->clientName), vscribeLiteral(": "),
                                          vscribeString(text), nullptr)
                        : vscribeString(text);
  vwindowSetTitle(browserWindowOf(window), scribe);
}

void browserSetWindowId(browserDialog *window, int id) { window->windowId = id; }

namespace {
void retitle(browserDialog *window) {
  helpdocDocument *d = window->document;
  // The client name is part of the title, so a change of name composes it anew from the current
  // topic. With no topic shown (index -1) the old title stays.
  if (d && d->nodes && window->nodeIndex >= 0 && window->nodeIndex < d->nodeCount)
    browserSetTitle(window, d->nodes[window->nodeIndex].title);
}
}  // namespace

void browserSetClientName(browserDialog *window, const vstr *name) {
  // Copied before the old name is destroyed, so the caller may pass the window's current name.
  // Null removes the name.
  vstr *copy = name ? vstrCopy(name) : nullptr;
  vstrDestroy(std::exchange(window->clientName, copy));
  retitle(window);
}

void browserSetClientNameScribe(browserDialog *window, vscribe *name) {
  // The text is built before the old name is destroyed, since the scribe may refer to it.
  vstr *copy = name ? vstrFromScribe(name, nullptr) : nullptr;
  vstrDestroy(std::exchange(window->clientName, copy));
  retitle(window);
}

void browserAddCloseHook(browserDialog *window, browserCloseHookFunc hook) {
  if (window->closeHookCount == window->closeHookCapacity) {
    int capacity = window->closeHookCapacity + 4;
    window->closeHooks = static_cast<browserCloseHookFunc *>(
        vmemRealloc(window->closeHooks, sizeof(browserCloseHookFunc) * capacity));
    window->closeHookCapacity = capacity;
  }
  // Duplicates are not filtered: a hook added twice runs twice. Hooks run in the order they were
  // added.
  window->closeHooks[window->closeHookCount++] = hook;
}

void browserRemoveCloseHook(browserDialog *window, browserCloseHookFunc hook) {
  for (int i = 0; i < window->closeHookCount; ++i) {
    if (window->closeHooks[i] != hook) continue;
    // Closes the gap and keeps the order of the rest: removing index 1 of 5 moves 5 - 1 - 1 = 3
    // entries down. Only the first match goes, so a hook added twice needs two removals.
    std::memmove(&window->closeHooks[i], &window->closeHooks[i + 1],
                 sizeof(browserCloseHookFunc) * (window->closeHookCount - i - 1));
    --window->closeHookCount;
    return;
  }
  _vexGenerate(&vexArgClass, vexSetMessage, "the notify wasn't installed", vexSetProcedureName,
               "browserRemoveCloseHook", vexEND);
}

void browserIterateWindows(browserWindowIterator *iterator) {
  iterator->index = 0;
  iterator->current = nullptr;
}

int browserNextWindow(browserWindowIterator *iterator) {
  // The index is checked against the current count on every call, as windows may come and go
  // during a walk. Two windows give 1, 1 and then 0 with a null current. Since a removal moves the
  // last window into the gap, positions do not outlast it.
  if (iterator->index < 0 || iterator->index >= gModule.windowCount) {
    iterator->current = nullptr;
    return 0;
  }
  iterator->current = gModule.windows[iterator->index++];
  return 1;
}

// A closed window waiting for its destruction is no longer counted.
int browserCountWindows(void) { return gModule.windowCount; }

void browserForgetWindow(browserDialog *window) {
  for (int i = 0; i < gModule.windowCount; ++i) {
    if (gModule.windows[i] != window) continue;
    // Takes the window off the list in the same way as listRemove and leaves the window itself
    // untouched; an unlisted one is ignored.
    gModule.windows[i] = gModule.windows[--gModule.windowCount];
    return;
  }
}

void browserSetClickCount(int count) {
  // Started first because the start sets the default of 1: a count of 2 set before it would be
  // overwritten later. The history mode, with its default of 0, follows the same rule.
  start();
  gModule.clickCount = count;
}
int browserGetClickCount(void) {
  start();
  return gModule.clickCount;
}
void browserSetHistoryMode(int mode) {
  start();
  gModule.historyMode = mode;
}
int browserGetHistoryMode(void) {
  start();
  return gModule.historyMode;
}

// The whole table is copied, so the caller's may go away afterwards, and later changes to it have
// no effect here. Null clears every hook.
void browserSetHooks(const browserHooks *table) { gHooks = table ? *table : browserHooks{}; }
const browserHooks *browserGetHooks(void) { return &gHooks; }
