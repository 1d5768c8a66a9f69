// The table of contents: one dialog in the whole server ("Table Of
// Contents", class indexDialog) that shows, for the browser window that
// asked for it last, every topic of that window's client's documents,
// numbered by its place in the topic tree (2.3.1), and the list of those
// documents. Choosing documents in "Doc Sets" (a doclist) limits the topics
// in "Entry List" (an entrylist) to them; a topic opens in the owner window
// or, with a modifier held on the double click or through "Open Topic in
// New Window", in a new window of the client beside the dialog. Search
// opens the Search dialog over the chosen documents (all of them when none
// is chosen). The dialog follows the last window that asked for it, is
// hidden by "Close Window", and is destroyed when its owner window closes.
//
// The Preferences and Search dialogs are reached through the browser's hook
// table (browserGetHooks), never directly.
//
// Class records: indexDialog has vdialog's record (slots 0-115); doclist
// and entrylist have vlistview's (slots 0-147).
#pragma once

#include <cstdint>

#include "dialog/item/vdialog.h"
#include "helpdoc/vhelpdomain.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vstr.h"
#include "view/listview/vlistview.h"

typedef struct hclientContext hclientContext;
typedef struct browserDialog browserDialog;

// One row of either list: the row's place when it was made (the result
// index in the Entry List, the document entry in Doc Sets) and its text
// (owned). Both lists hold one record per row in column 0.
typedef struct tocRow {
  int32_t index;
  vstr *text;
} tocRow;

// The table-of-contents dialog.
typedef struct indexDialog {
  vdialog dialog;
  hdomainDomain *domain;     // owned, or null
  vdict *commandState;       // command name -> Enabled/Disabled (held by the dialog's space)
  hclientContext *client;    // not owned, or null
  browserDialog *owner;      // not owned, or null
  vlistview *docSets;        // the item "Doc Sets", or null
  vlistview *entryList;      // the item "Entry List", or null
} indexDialog;

// The section number's levels: a deeper node keeps its top-level position
// and the positions of the nearest tocMAX_LEVELS - 1 levels above it.
inline constexpr int tocMAX_LEVELS = 26;
// The section number and title of a row are built within this many bytes
// (the terminating zero included); a longer title is cut.
inline constexpr int tocTEXT_LIMIT = 512;

// The classes, starting the module on first use.
vclass *tocGetDialogClass(void);
vclass *tocGetDocListClass(void);
vclass *tocGetEntryListClass(void);

// Shows the table of contents for the client's window (the browser hook
// tocShow): loaded on first need; moved to the window when another one
// owned it (the domain then rebuilt from every document of the client that
// loads); the documents and the window's current topic selected; placed
// beside the window and raised.
void tocShow(hclientContext *client, browserDialog *window);
// The documents are about to close: a dialog whose domain holds one of them
// forgets its client and their documents (the domain goes, both lists
// empty), as when its client is gone.
void tocForgetDocuments(helpdocDocument *const *documents, int count);

// The one dialog, or null.
indexDialog *tocGetDialog(void);

// The section number of the node ("***" for none) written to `buffer`
// (zero-terminated, cut to `size`); the length written.
int tocSectionNumber(helpdocDocument *document, const helpdocNode *node, char *buffer, int size);
// The node's 1-based place among its siblings (a top-level node: in the
// chain from node 0; one not on that chain counts 1).
int32_t tocNodePosition(helpdocDocument *document, const helpdocNode *node);

// The text of a list's row record in column 0 (the lists' cell text).
const char *tocListCellText(vlist *list, int32_t row, int32_t column);

// A new command space holding the commands "Close Window", "Open Topic",
// "Open Topic in New Window", "Preferences" and "Search", in that order,
// under "Command".
vcommandSpace *tocMakeCommandSpace(void);

// Destroys the dialog, the module's command space and the row records.
void tocShutdown(void);
