// Bookmarks: up to ten topics the user marked, shared by every browser
// window and every client. Each window's bookmark menu lists them after its
// fixed items with the keys 1 to 9 and 0; the Bookmark Editor (the dialog
// "Bookmark Editor") lists them, reorders them by dragging and deletes the
// chosen ones; they are kept in the application's dictionary of the user
// file under "Bookmarks", which the application writes to disk at a clean
// exit.
//
// A bookmark remembers its topic by document name and node number, and the
// document-set file of the client it was made in, from which a client that
// lacks the document opens it again. Used slots always form a prefix of the
// table; the next bookmark takes the slot at the cursor, which wraps after
// the tenth, so the eleventh replaces the first.
//
// Stored form: "Bookmarks", an array of dictionaries in slot order, each
// with "Entry Name" (string), "Document Name" (string), "Document Path" (a
// stored path) and "Node Number" (integer). The user file comes from
// outside: reading skips what it cannot use (a "Bookmarks" that is no
// array, an element that is no dictionary, one without "Entry Name", one
// whose other keys are missing or of another type) and never raises.
#pragma once

#include <cstdint>

#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "runtime/vfspath.h"
#include "runtime/vstr.h"
#include "server/browser/browser.h"

typedef struct hclientContext hclientContext;

// The table's size and the keys of the menu items, slot by slot.
inline constexpr int bookmarkMAX = 10;
inline constexpr char bookmarkKEYS[] = "1234567890";

// One slot of the table; in use when it has an entry name.
typedef struct bookmarkEntry {
  vstr *entryName;      // the topic's title, or null for an empty slot
  vstr *documentName;   // the title of the topic's document
  vfsPath *documentPath;  // the document-set file of the client it was made in, or null
  int32_t nodeNumber;   // the topic's node index in its document
} bookmarkEntry;

// Reads the bookmarks from the application's dictionary of the user file,
// when there is one, into slots 0, 1, ... (the table made when needed);
// the cursor becomes the count modulo 10.
void bookmarkLoad(void);
// The first call counts the menu's items (the fixed items every bookmark
// menu holds before its bookmarks) and makes the table.
void bookmarkInitMenu(vmenu *menu);
// Rebuilds the window's bookmark menu: the fixed items, then one item per
// bookmark keyed with the command modifier and "1234567890"[i]. An open
// window's menu bar is closed and opened again to take the new keys.
void bookmarkFillMenu(browserDialog *window);
// Bookmarks the topic the window shows (the window slot that adds a
// bookmark): into the slot at the cursor, then every menu and the editor
// are refilled and the table is saved. A window showing nothing beeps.
void bookmarkAdd(browserDialog *window, hclientContext *client);
// Shows bookmark `index` in the window: its document found in the client
// by name, or added to the client from the bookmark's path when the client
// lacks it. A document that cannot be had, or an index outside the used
// slots, beeps; a node number past the document's nodes shows nothing.
// Never raises.
void bookmarkGoTo(browserDialog *window, hclientContext *client, int index);
// Opens the Bookmark Editor for the window (made on first use): the window
// becomes its owner, its list is refilled, and an editor that is not open
// is placed beside the window; then it is raised.
void bookmarkShowEditor(browserDialog *window);
// A browser window closing: an editor it owns is closed and detached.
void bookmarkEditorWindowClosed(browserDialog *window);
// Writes the table into the application's dictionary of the user file,
// when there is one.
void bookmarkSave(void);
// Destroys the editor and frees the table (the module's shutdown does it
// too).
void bookmarkShutdown(void);

// The bookmark entries of the browser's hook table.
void bookmarkFillHooks(browserHooks *hooks);

// ---- the table as it stands -----------------------------------------------------------------------

// The used slots (0 before the table is made) and the slot the next
// bookmark takes.
int bookmarkGetCount(void);
int bookmarkGetCursor(void);
// Slot i (0..9), or null when the table is not made or i is out of range.
const bookmarkEntry *bookmarkGetEntry(int index);
// The fixed item count (-1 until the first menu is counted).
int bookmarkGetFixedItemCount(void);
// The editor, or null before it is made; its owner window, or null.
vdialog *bookmarkGetEditor(void);
browserDialog *bookmarkGetEditorOwner(void);
