// The browser module: the window a person reads help in. A browser window
// (browserDialog, loaded from the dialog "Browser") shows one topic of a
// help document at a time in its Help View (a browserTextview), with a
// Section Popup listing the topic's place in the topic tree, a menu bar
// with the bookmark menu, and the commands of "Browser Shared Space"
// (browserCommand): next and previous topic, go back, table of contents,
// new window, bookmarks, preferences, search, copy and close. Each window
// keeps its own history of topics and its own command states (a command
// space of its own holding a copy of the shared State dictionary, so one
// window's "Go Back" never shows in another). A popup link opens its
// topic in the one popup window (popupLinkDialog, loaded from
// "PopupLink"), centred on the click and sized to its text.
//
// The operations a window's client supplies (new window, table of
// contents, search, bookmarks, following a link) are slots 116-121, empty
// here; the per-client subclass fills them. What the module asks of the
// bookmarks, the Preferences dialog, the table of contents and Search goes
// through the hook table below, filled at start-up by whoever provides
// them; an empty entry does nothing.
//
// Class record: vdialog's words and slots 0-115, then 116-121.
#pragma once

#include <cstdint>

#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdocnode.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "view/textview/vtextview.h"

typedef struct browserDialog browserDialog;
typedef struct browserTextview browserTextview;
typedef struct hclientContext hclientContext;
typedef struct vcursor vcursor;

// ---- show flags ------------------------------------------------------------------------------------

enum : int {
  browserSHOW_RECORD = 0x1,     // record the previous topic even when the history setting is not 0
  browserSHOW_RAISE = 0x2,      // raise the window when it is already open
  browserSHOW_NO_RECORD = 0x4,  // never record the previous topic ("Go Back")
};

// The history never holds more than this many topics; a full history
// drops its oldest browserHISTORY_TRIM at once.
inline constexpr int browserHISTORY_LIMIT = 300;
inline constexpr int browserHISTORY_TRIM = 10;

// ---- the instances ---------------------------------------------------------------------------------

// One topic of the history.
typedef struct browserHistoryEntry {
  helpdocDocument *document;
  int32_t nodeIndex;
} browserHistoryEntry;

typedef void (*browserCloseHookFunc)(browserDialog *window);

struct browserDialog {
  vdialog dialog;
  vcontrolOptionMenu *sectionPopup;  // the item tagged "Section Popup", or null
  browserTextview *helpView;         // the item tagged "Help View", or null
  vdict *state;                      // command name -> state, in the window's own space
  vcommandSpace *space;              // the window's own command space (owned)
  vstr *clientName;                  // owned, or null
  int windowId;
  browserHistoryEntry *history;
  int historyCount;
  int historyCapacity;  // at most browserHISTORY_LIMIT
  helpdocDocument *document;  // the document shown, or null
  int32_t nodeIndex;          // -1 while nothing is shown
  vmenu *bookmarkMenu;        // "BookmarkMenu" of the item "Menu Bar", or null
  int closeHookCount;
  int closeHookCapacity;
  browserCloseHookFunc *closeHooks;
};

// The text view of browser and popup windows: read-only, no caret, links
// followed on release.
struct browserTextview {
  vtextview view;
  helpdocLink *trackedLink;  // pressed and being tracked, or null
  int highlighted;           // the tracked link's run shows selected
  vcursor *shownCursor;      // the cursor put over the text area, or null
};

// ---- the class -------------------------------------------------------------------------------------

typedef void (*browserWindowFunc)(browserDialog *window);
typedef void (*browserGoToBookmarkFunc)(browserDialog *window, int index);
// The release point in screen coordinates.
typedef void (*browserFollowLinkFunc)(browserDialog *window, helpdocLink *link, int x, int y);

inline constexpr vclassSlotId<116, browserWindowFunc> browserSLOT_NEW_WINDOW{};
inline constexpr vclassSlotId<117, browserWindowFunc> browserSLOT_TABLE_OF_CONTENTS{};
inline constexpr vclassSlotId<118, browserWindowFunc> browserSLOT_SEARCH{};
inline constexpr vclassSlotId<119, browserWindowFunc> browserSLOT_ADD_BOOKMARK{};
inline constexpr vclassSlotId<120, browserGoToBookmarkFunc> browserSLOT_GO_TO_BOOKMARK{};
inline constexpr vclassSlotId<121, browserFollowLinkFunc> browserSLOT_FOLLOW_LINK{};

inline constexpr int browserDialogRECORD_SIZE = vclassRecordSizeFor(121);

// The class "browserDialog", starting the module on first use (with the
// classes "popupLinkDialog", "browserTextview", "popupTextview" and
// "browserCommand").
vclass *browserGetDialogClass(void);
vclass *browserGetTextviewClass(void);
vclass *browserGetPopupDialogClass(void);
vclass *browserGetPopupTextviewClass(void);
vclass *browserGetCommandClass(void);

inline vclass *browserClassOf(const browserDialog *w) { return w->dialog.window.object.instance.isa; }
inline vdialog *browserDialogOf(browserDialog *w) { return &w->dialog; }
inline vwindow *browserWindowOf(browserDialog *w) { return &w->dialog.window; }
inline vobject *browserObjectOf(browserDialog *w) { return &w->dialog.window.object; }
// 1 when the window is a browser window (of any browser class).
int browserIsBrowser(const vwindow *window);

// A new browser window of the class (browserDialog or a subclass; Arg
// otherwise), loaded from the dialog "Browser".
browserDialog *browserCreateOfClass(vclass *cls);

#define browser_SLOT(w, slot, ...) vclassGetSlot(browserClassOf(w), slot)(w, ##__VA_ARGS__)
inline void browserNewWindow(browserDialog *w) { browser_SLOT(w, browserSLOT_NEW_WINDOW); }
inline void browserTableOfContents(browserDialog *w) { browser_SLOT(w, browserSLOT_TABLE_OF_CONTENTS); }
inline void browserSearch(browserDialog *w) { browser_SLOT(w, browserSLOT_SEARCH); }
inline void browserAddBookmark(browserDialog *w) { browser_SLOT(w, browserSLOT_ADD_BOOKMARK); }
inline void browserGoToBookmark(browserDialog *w, int i) { browser_SLOT(w, browserSLOT_GO_TO_BOOKMARK, i); }
inline void browserFollowLink(browserDialog *w, helpdocLink *l, int x, int y) {
  browser_SLOT(w, browserSLOT_FOLLOW_LINK, l, x, y);
}
#undef browser_SLOT

// ---- windows ---------------------------------------------------------------------------------------

// Stores the state (Enabled or Disabled) under the command name in the
// window's State dictionary and offers State {name: state} to the window,
// so that the menu items and buttons bound to the command follow it.
void browserSetCommandState(browserDialog *window, const vname *command, const vname *state);
// The state stored for the command name, or null.
const vname *browserGetCommandState(browserDialog *window, const vname *command);
// "<client name>: <title>" with a client name, else the title alone (or
// the empty text for none).
void browserSetTitle(browserDialog *window, const vstr *title);
void browserSetWindowId(browserDialog *window, int id);
inline int browserGetWindowId(const browserDialog *window) { return window->windowId; }
// Replace the client name (copied; the scribe form consumes its scribe);
// a window showing a node is titled again.
void browserSetClientName(browserDialog *window, const vstr *name);
void browserSetClientNameScribe(browserDialog *window, vscribe *name);
// Close hooks run in order of installation when the window closes, then
// are forgotten. Removing one that is not installed raises Arg "the
// notify wasn't installed" and changes nothing.
void browserAddCloseHook(browserDialog *window, browserCloseHookFunc hook);
void browserRemoveCloseHook(browserDialog *window, browserCloseHookFunc hook);

// The list of all browser windows (loaded and not yet closed).
typedef struct browserWindowIterator {
  int index;
  browserDialog *current;
} browserWindowIterator;
void browserIterateWindows(browserWindowIterator *iterator);
// 1 with the iterator at the next window, 0 at the end.
int browserNextWindow(browserWindowIterator *iterator);
int browserCountWindows(void);
// Removes the window from the list (the last window takes its place).
void browserForgetWindow(browserDialog *window);

// The module settings: the click count that follows a link (1 at start)
// and the history setting (0 at start: every topic change is recorded;
// otherwise only changes shown with browserSHOW_RECORD).
void browserSetClickCount(int count);
int browserGetClickCount(void);
void browserSetHistoryMode(int mode);
int browserGetHistoryMode(void);

// ---- topics ----------------------------------------------------------------------------------------

// Shows the node (of the document's loaded node table) in the window:
// records the previous topic as the flags and the history setting say,
// makes the node current, builds its text into the Help View, sets the
// command states, the title and the Section Popup, and opens the window
// (or raises it with browserSHOW_RAISE). 1 when shown; 0 when the node's
// text cannot be made (the node is then current and the previous topic
// recorded, the old text still shown).
int browserShowNode(browserDialog *window, helpdocDocument *document, helpdocNode *node, int flags);
// The node at that index (the node table loaded when needed); a document
// without nodes or an index out of range shows nothing and answers 0.
int browserShowNodeIndex(browserDialog *window, helpdocDocument *document, int32_t index, int flags);
// Before documents close: every live browser window that shows one of them,
// has a text of one on show (a topic that could not be made leaves the one
// before it) or holds one in its history closes (its dialogs and popup with
// it), and the dialogs' hook lets go of them. A window's text, and a topic
// it goes back to, would otherwise read a closed document.
void browserForgetDocuments(helpdocDocument *const *documents, int count);
// Refills the Section Popup: the node's ancestors from the top, the node
// (chosen), then its children.
void browserFillSectionPopup(browserDialog *window, helpdocDocument *document, helpdocNode *node);

// Puts the cursor (or none) over the view's text area when it differs from
// the one shown there; a view whose window is closed changes nothing.
void browserSetCursor(browserTextview *view, vcursor *cursor);
// Selects the tracked link's run while the pointer is over it, nothing
// while it is off it.
void browserTrackLink(browserTextview *view, vevent *event);

// ---- the popup window ------------------------------------------------------------------------------

// Shows the node in the popup window (loaded from "PopupLink" on first
// need), sized to its text and centred on the screen point (x, y), kept on
// the screen; the window becomes its owner. Nothing happens when the
// node's text cannot be made.
void browserShowPopup(browserDialog *window, helpdocDocument *document, helpdocNode *node, int x, int y);
// Sizes the popup window to its text.
void browserSizePopup(vdialog *popup);
// The popup window, or null; its owner, or null.
vdialog *browserGetPopup(void);
browserDialog *browserGetPopupOwner(void);

// ---- what the module asks of the server's dialogs --------------------------------------------------

typedef struct browserHooks {
  // Bookmarks: prepare a window's bookmark menu (the first call counts its
  // fixed items), rebuild it, add the window's topic, show bookmark i, open
  // the Bookmark Editor for the window, and a window closing.
  void (*bookmarkInitMenu)(vmenu *menu);
  void (*bookmarkFillMenu)(browserDialog *window);
  void (*bookmarkAdd)(browserDialog *window, hclientContext *client);
  void (*bookmarkGoTo)(browserDialog *window, hclientContext *client, int index);
  void (*bookmarkShowEditor)(browserDialog *window);
  void (*bookmarkEditorWindowClosed)(browserDialog *window);
  // The Preferences dialog (made on first use): the module places it
  // beside the window when it is not open, then shows it.
  vdialog *(*preferencesGet)(void);
  // The Table Of Contents for the client and the window.
  void (*tocShow)(hclientContext *client, browserDialog *window);
  // The Search dialog for the window over the client's documents.
  void (*searchShow)(browserDialog *window, hclientContext *client, helpdocDocument **documents, int count);
  // The documents are about to close: the dialogs let go of them.
  void (*documentsClosing)(helpdocDocument *const *documents, int count);
} browserHooks;

// Replaces the whole table (null empties it).
void browserSetHooks(const browserHooks *hooks);
const browserHooks *browserGetHooks(void);
