// Keyword search: the Search dialog, which lists the keywords of a set of
// documents and takes a query, and the Search Navigator, which lists the
// titles of the topics a query found and steps through them in a browser
// window (its owner). At most one of each exists in the server; opening
// one closes the previous one, and each closes when its owner closes.
//
// The dialogs come from "Dialogs"/"Search" (the list view "keyword
// listview", the field "search field" of the class searchTextitem, the
// buttons "Show Topics" and "Close") and "Dialogs"/"Search Navigator" (the
// list item "Found Items", the buttons "Previous", "Next", "Go To" and
// "Close"); each command finds its dialog under Dialog in its context.
#pragma once

#include <cstdint>

#include "dialog/item/vdialog.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain.h"
#include "server/browser/browser.h"
#include "view/list/vlist.h"
#include "view/listview/vlistitem.h"
#include "view/textview/vtextitem.h"

typedef struct hclientContext hclientContext;

// The navigator's record: the dialog's data and its list item's data.
typedef struct hsearchNavigatorRecord {
  vlistitem *found;        // "Found Items"
  hdomainDomain *domain;   // owned
} hsearchNavigatorRecord;

// The class "searchTextitem": a text item that, when it loses the focus,
// records the start of its selection as the keyword field's caret, so a
// keyword chosen in the list afterwards goes where the caret was.
vclass *hsearchGetTextitemClass(void);

// Closes an open Search dialog and opens a new one beside the owner over
// the documents (the array is copied; the documents stay their owner's),
// its keyword list filled and the field bound to it.
void hsearchShowDialog(browserDialog *owner, hclientContext *client, helpdocDocument **documents, int count);
// Closes an open navigator and shows the domain's results for the owner:
// result 0 is shown in the owner and selected; with exactly one result the
// navigator closes at once, otherwise it opens beside the owner. The
// navigator owns the domain from the call on (also when the call raises).
// A missing result raises Value/Null Value "NULL entry from help domain.\n".
void hsearchShowNavigator(browserDialog *owner, hdomainDomain *domain, const char *query);
// The documents are about to close: a Search dialog over one of them, and a
// navigator whose domain holds one, close.
void hsearchForgetDocuments(helpdocDocument *const *documents, int count);

// The dialogs as they stand (null when closed).
vdialog *hsearchGetDialog(void);
vdialog *hsearchGetNavigator(void);
browserDialog *hsearchGetDialogOwner(void);
browserDialog *hsearchGetNavigatorOwner(void);
// The Search dialog's documents and the navigator's record.
helpdocDocument *const *hsearchGetDocuments(int *count);
hsearchNavigatorRecord *hsearchGetNavigatorRecord(void);

// Fills a plain list (vlistCreate) with one row per distinct keyword of
// the documents: one column whose cells hold the names themselves (which
// stay the documents') and are their own texts, sorted by their text
// ignoring case and accents, equal ones in the order found.
void hsearchFillKeywords(vlist *list, helpdocDocument *const *documents, int count);

// The commands, each finding its dialog under Dialog in the arguments
// (nothing happens for another dialog or none); each answers 1.
int hsearchShowTopics(vdict *arguments);
int hsearchCloseDialog(vdict *arguments);
int hsearchNext(vdict *arguments);
int hsearchPrevious(vdict *arguments);
int hsearchGoTo(vdict *arguments);
int hsearchCloseNavigator(vdict *arguments);
