// The Search dialog and the Search Navigator.
#include "server/dialogs/hsearch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "helpdoc/vhelpquery.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "server/dialogs/kwsearch.h"
#include "server/resource/helpsrv.h"
#include "view/list/vliststr.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

// All zero while no Search dialog is open. The dialog, the list and the document array are
// released together by closeSearch, which takes the whole struct out of gModule in one step.
struct SearchState {
  vdialog *dialog;
  browserDialog *owner;
  hclientContext *client;  // kept, not otherwise used
  // Only the array is owned. The documents belong to others, so hsearchForgetDocuments has to
  // close the dialog before one of them goes away.
  helpdocDocument **documents;  // owned array
  int count;
  // This view and the field below are items found inside the dialog, so both pointers are good
  // only as long as the dialog is.
  vlistview *keywords;
  vlist *list;  // owned
  vtextitem *field;
};

// The navigator's counterpart of SearchState, also all zero when closed. The record owns its
// domain, which closeNavigator has to destroy before it frees the record.
struct NavigatorState {
  vdialog *dialog;
  browserDialog *owner;
  hsearchNavigatorRecord *record;  // owned
};

struct Module {
  SearchState search;
  NavigatorState navigator;
  vclass *textitemClass;
  // Set while stopModule is registered, so opening several dialogs registers it once; stopModule
  // clears it again.
  bool exitHandler;
};
Module gModule;

const vname *N(const char *name) { return vnameInternLiteral(name); }

// Answers null for missing arguments. Callers must therefore check that their own dialog is open
// before comparing, or a null answer would equal a closed dialog's null pointer.
vdialog *dialogOf(vdict *arguments) {
  if (!arguments) return nullptr;
  return static_cast<vdialog *>(const_cast<void *>(vdictGet(arguments, N("Dialog"))));
}

// Destroys the window once the current event is done. The event names the
// window, so a window destroyed meanwhile takes its pending destruction
// with it.
int destroyNow(vevent *event) {
  vinstanceDestroy(reinterpret_cast<vinstance *>(event->data));
  return 1;
}
// Used when the dialog may still be handling the command or event that closes it: the window
// closes now, but its memory stays until the posted event runs. If posting raises, the event was
// not handed over and is destroyed here.
void destroyLater(vdialog *dialog) {
  vwindow *window = &dialog->window;
  if (vwindowIsOpen(window)) vwindowClose(window);
  vevent *event = veventCreate();
  event->priority = 0;
  event->callback = destroyNow;
  event->data = reinterpret_cast<vword>(window);
  event->window = window;
  try {
    veventPostDeferred(event);
  } catch (...) {
    veventDestroy(event);
    throw;
  }
}

// Every command of the two dialogs is always enabled.
int queryEnabled(vcommand *, vdict *arguments) {
  if (arguments) vdictSet(arguments, N("Dispatch"), N("Enabled"));
  return 1;
}

// The guard owns the new space until its function dictionary has been added, so a raise in between
// destroys it; afterwards the caller owns it.
vcommandSpace *commandSpace(const vcommandFunctionEntry *table, int n) {
  vinstanceGuard made(&vcommandSpaceCreate()->object.instance);
  auto *space = reinterpret_cast<vcommandSpace *>(made.get());
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), table, n));
  made.release();
  return space;
}

// Whether the window is still among the browser windows: one destroyed
// without closing (at shut-down) is not asked to remove a hook.
bool isLiveBrowser(browserDialog *window) {
  browserWindowIterator it;
  browserIterateWindows(&it);
  while (browserNextWindow(&it))
    if (it.current == window) return true;
  return false;
}

void stopModule();
void startModule() {
  if (gModule.exitHandler) return;
  vmoduleAddExitHandler(stopModule);
  gModule.exitHandler = true;
}

// ---- the Search dialog ---------------------------------------------------------------------------

void searchOwnerClosed(browserDialog *owner);

// Closes the Search dialog; `ownerClosing` when its owner is running its
// close hooks (which it has already let go of).
void closeSearch(bool ownerClosing, bool now) {
  // The state is emptied before anything is torn down. A nested call made during the teardown
  // finds no dialog and returns, and the command handlers no longer recognise this dialog.
  SearchState s = std::exchange(gModule.search, SearchState{});
  if (!s.dialog) return;
  kwsearchUnbindField();
  // The view lets go of the list before the list is destroyed, because with a deferred destruction
  // the view outlives it.
  if (s.keywords) vlistviewSetList(s.keywords, nullptr);
  if (s.list) vlistDestroy(s.list);
  if (now)
    vdialogDestroy(s.dialog);
  else
    destroyLater(s.dialog);
  // The hook is removed only from an owner that stays open. Otherwise a later close of that window
  // would still call searchOwnerClosed.
  if (s.owner && !ownerClosing && isLiveBrowser(s.owner)) browserRemoveCloseHook(s.owner, searchOwnerClosed);
  vmemFree(s.documents);
}

void searchOwnerClosed(browserDialog *owner) {
  if (gModule.search.dialog && gModule.search.owner == owner) closeSearch(true, false);
}

// The window's close box does what its Close button does.
int searchCloseRequest(vdialog *dialog, vevent *) {
  if (dialog == gModule.search.dialog) closeSearch(false, false);
  return 1;
}

int issueShowTopics(vcommand *, vdict *arguments) { return hsearchShowTopics(arguments); }
int issueCloseDialog(vcommand *, vdict *arguments) { return hsearchCloseDialog(arguments); }

// The number of entries is passed as a literal 2 where the command space is made, so a new entry
// needs that number raised too.
const vcommandFunctionEntry kSearchCommands[] = {
    {"Show Topics", issueShowTopics, queryEnabled},
    {"Close", issueCloseDialog, queryEnabled},
};

// ---- the navigator -------------------------------------------------------------------------------

void navigatorOwnerClosed(browserDialog *owner);

// Works like closeSearch, with the record in place of the list. With a deferred destruction the
// window outlives the record it carries as data, so handlers must reach the record through
// gModule.navigator, which is already empty here, and not through the window's or item's data.
void closeNavigator(bool ownerClosing, bool now) {
  NavigatorState n = std::exchange(gModule.navigator, NavigatorState{});
  if (!n.dialog) return;
  if (now)
    vdialogDestroy(n.dialog);
  else
    destroyLater(n.dialog);
  if (n.record) {
    hdomainDestroy(n.record->domain);
    vmemFree(n.record);
  }
  if (n.owner && !ownerClosing && isLiveBrowser(n.owner)) browserRemoveCloseHook(n.owner, navigatorOwnerClosed);
}

void navigatorOwnerClosed(browserDialog *owner) {
  if (gModule.navigator.dialog && gModule.navigator.owner == owner) closeNavigator(true, false);
}

// Both dialogs are destroyed at once instead of through a posted event. Clearing the flag lets a
// later startModule register the handler again.
void stopModule() {
  closeNavigator(false, true);
  closeSearch(false, true);
  gModule.exitHandler = false;
}

// A result entry of a domain, released when it goes out of scope.
struct HeldResult {
  HeldResult(hdomainDomain *domain, int32_t index) : domain(domain), entry(hdomainGetResult(domain, index)) {}
  ~HeldResult() {
    if (entry) hdomainReleaseResult(domain, entry);
  }
  HeldResult(const HeldResult &) = delete;
  HeldResult &operator=(const HeldResult &) = delete;
  // The entry, raising when the domain answers none within its count.
  hdomainResultEntry *required() const {
    if (!entry) _vexGenerate(&vexValueNullValueClass, vexSetMessage, "NULL entry from help domain.\n", vexEND);
    return entry;
  }
  hdomainDomain *domain;
  hdomainResultEntry *entry;
};

// Shows result i in the owner window.
void showResult(int32_t i) {
  // A result the domain cannot supply is passed over silently here, unlike in
  // hsearchShowNavigator, where required() raises.
  NavigatorState &n = gModule.navigator;
  if (!n.record || !n.owner) return;
  HeldResult result(n.record->domain, i);
  if (!result.entry) return;
  browserShowNodeIndex(n.owner, result.entry->document, result.entry->node, browserSHOW_RECORD);
}

// Clears the whole grid first so that exactly one row stays selected; Next and Previous count from
// that row. The last two arguments are extents: one row by one column. The navigator's record must
// exist, as it is used unchecked.
void selectRow(int32_t row) {
  vlistview *view = vlistitemView(gModule.navigator.record->found);
  vlist *list = vlistviewGetList(view);
  vlistSelection *selection = vlistviewGetSelection(view);
  const int32_t rows = vlistGetRowCount(list), columns = vlistGetColumnCount(list);
  if (rows > 0 && columns > 0) vlistUnselectRange(list, selection, 0, 0, rows, columns);
  vlistSelectRange(list, selection, row, 0, 1, 1);
}

// Scrolls the row into view unless it lies strictly inside the visible rows.
void scrollIntoView(int32_t row) {
  vlistview *view = vlistitemView(gModule.navigator.record->found);
  const int32_t first = view->firstRow, last = view->lastRow;
  // The first and last rows count as not visible, so a row on the edge scrolls as well.
  if (first < row && row < last) return;
  const int32_t rows = vlistGetRowCount(vlistviewGetList(view));
  // Puts the row near the middle of the view. With rows 10 to 20 visible, row 30 gives 30 - (20 -
  // 10 - 1) / 2 = 26 as the new top; row 2 gives -2, which the clamp turns into 0.
  int32_t top = row - (last - first - 1) / 2;
  // The inner maximum keeps the upper bound at 0 for an empty list; std::clamp requires a lower
  // bound that is not above the upper one.
  top = std::clamp(top, int32_t{0}, std::max(rows - 1, int32_t{0}));
  vlistviewScrollToCell(view, top, 0);
}

void goToRow(int32_t row) {
  selectRow(row);
  showResult(row);
  scrollIntoView(row);
}

// The guard of the stepping commands: once it answers true, the record can be used without further
// checks. Testing the open dialog first keeps missing arguments from matching a closed navigator.
bool isNavigator(vdict *arguments) {
  return gModule.navigator.dialog && dialogOf(arguments) == gModule.navigator.dialog && gModule.navigator.record;
}

int navigatorCloseRequest(vdialog *dialog, vevent *) {
  if (dialog == gModule.navigator.dialog) closeNavigator(false, false);
  return 1;
}

// Only a double click shows a topic; a single click just moves the selection. The item is compared
// with the current record's list, so a notification from a navigator already replaced and awaiting
// destruction is ignored.
void foundNotify(vdialogItem *item, vevent *) {
  NavigatorState &n = gModule.navigator;
  if (!n.record || !n.record->found || item != vlistitemItem(n.record->found)) return;
  if (vlistviewGetClickCount(vlistitemView(n.record->found)) != 2) return;
  const int32_t row = vlistitemGetSelectedRow(n.record->found);
  if (row >= 0) showResult(row);
}

int issueNext(vcommand *, vdict *arguments) { return hsearchNext(arguments); }
int issuePrevious(vcommand *, vdict *arguments) { return hsearchPrevious(arguments); }
int issueGoTo(vcommand *, vdict *arguments) { return hsearchGoTo(arguments); }
int issueCloseNavigator(vcommand *, vdict *arguments) { return hsearchCloseNavigator(arguments); }

// Made into a command space with a literal count of 4, which must follow any change to this table.
const vcommandFunctionEntry kNavigatorCommands[] = {
    {"Previous", issuePrevious, queryEnabled},
    {"Next", issueNext, queryEnabled},
    {"Go To", issueGoTo, queryEnabled},
    {"Close", issueCloseNavigator, queryEnabled},
};

// ---- searchTextitem ------------------------------------------------------------------------------

void fieldUnfocus(vdialogItem *item) {
  auto *field = reinterpret_cast<vtextitem *>(item);
  vtextSelection *selection = vtextviewGetSelection(vtextitemView(field));
  const int32_t position = selection ? selection->start : 0;
  kwsearchSuppressLookup();
  // The slot is taken from the base text item class by name. Looking it up through the item's own
  // class would find this function again and recurse without end.
  vclassGetSlot(vtextitemGetClass(), vdialogItemSLOT_UNFOCUS)(item);
  kwsearchSetCaret(field, position);
}

}  // namespace

vclass *hsearchGetTextitemClass(void) {
  return vclassBuildOnce(&gModule.textitemClass, vtextitemGetClass, vtextitemRECORD_SIZE, sizeof(vtextitem),
                         "searchTextitem", vclassSlot(vdialogItemSLOT_UNFOCUS, fieldUnfocus));
}

vdialog *hsearchGetDialog(void) { return gModule.search.dialog; }
vdialog *hsearchGetNavigator(void) { return gModule.navigator.dialog; }
browserDialog *hsearchGetDialogOwner(void) { return gModule.search.owner; }
browserDialog *hsearchGetNavigatorOwner(void) { return gModule.navigator.owner; }
// The count pointer may be null. The array is null when no dialog is open and also when the dialog
// was opened over no documents, and it is freed when the dialog closes.
helpdocDocument *const *hsearchGetDocuments(int *count) {
  if (count) *count = gModule.search.count;
  return gModule.search.documents;
}
hsearchNavigatorRecord *hsearchGetNavigatorRecord(void) { return gModule.navigator.record; }

// Collects name pointers in a vector, then copies them into the list and sorts. A single
// document's keywords are taken as they come; several documents are merged through a hash table
// that drops repeats. Null documents are skipped, and no documents give a list of no rows.
void hsearchFillKeywords(vlist *list, helpdocDocument *const *documents, int count) {
  std::vector<const char *> names;
  if (count == 1 && documents[0]) {
    helpdocDocument *d = documents[0];
    helpdocLoadKeywords(d);
    names.reserve(size_t(d->keywordCount));
    for (int32_t k = 0; k < d->keywordCount; ++k) names.push_back(d->keywordRecords[k].name);
  } else if (count > 1) {
    // Every keyword once, by its exact text.
    size_t total = 0;
    // A first pass loads every document and adds up the keyword counts, because the table below
    // does not grow and has to be sized before the first insertion.
    for (int i = 0; i < count; ++i) {
      helpdocDocument *d = documents[i];
      if (!d) continue;
      helpdocLoadNodes(d);
      helpdocLoadKeywords(d);
      total += size_t(d->keywordCount);
    }
    // The documents intern their keywords with the string hash, stored
    // before each name: an open table keyed by it finds repeats without
    // hashing again.
    int bits = 4;
    while ((size_t{1} << bits) < total * 2) ++bits;
    // A power of two, at least 16 and at least twice the total: 100 keywords need 200 and get 256
    // slots. The table is thus at most half full, so each probe meets either its own name or an
    // empty slot and the loop below ends.
    const size_t slots = size_t{1} << bits;
    std::vector<const char *> table(slots, nullptr);
    names.reserve(total);
    for (int i = 0; i < count; ++i) {
      helpdocDocument *d = documents[i];
      if (!d) continue;
      for (int32_t k = 0; k < d->keywordCount; ++k) {
        const char *name = d->keywordRecords[k].name;
        // The stored hash spread over the table's bits (its low bits follow
        // the names' last characters).
        const uint64_t spread = uint64_t(vnameHash(name)) * 0x9E3779B97F4A7C15ull;
        // The top bits pick the starting slot: with 256 slots the shift is 56 and leaves 0 to 255.
        // A slot held by another name moves the probe on by one, and the mask wraps 255 back to 0.
        for (size_t at = size_t(spread >> (64 - bits));; at = (at + 1) & (slots - 1)) {
          const char *held = table[at];
          if (!held) {
            table[at] = name;
            names.push_back(name);
            break;
          }
          // The pointer test spares a string comparison when both entries share one name. Equal
          // text at different addresses is a repeat too and is dropped, so the first one found
          // stays.
          if (held == name || std::strcmp(held, name) == 0) break;
        }
      }
    }
  }
  const auto rows = static_cast<int32_t>(names.size());
  // The cells hold the names themselves and are their own texts.
  vlistSetCellTextFunction(list, [](vlist *l, int32_t row, int32_t column) {
    return reinterpret_cast<const char *>(vlistGetCellValue(l, row, column));
  });
  vlistSetCount(list, rows, vlistROWS);
  if (rows > 0) vlistSetCount(list, 1, vlistCOLUMNS);
  // The cells point into the documents' own keyword records, with no copies made, so the list must
  // be gone before those documents are.
  for (int32_t r = 0; r < rows; ++r) vlistSetCellValue(list, r, 0, reinterpret_cast<vword>(names[size_t(r)]));
  if (rows > 1) vlistSortByText(list, vlistROWS, 0, vcharCompareFolded);
}

// Guards own the array, the dialog and the list while they are being built, so a raise up to that
// point leaves gModule.search empty. Once the state is stored it owns them, and closeSearch does
// the cleaning up.
void hsearchShowDialog(browserDialog *owner, hclientContext *client, helpdocDocument **documents, int count) {
  startModule();
  closeSearch(false, false);
  if (count < 0) count = 0;
  SearchState s{};
  s.owner = owner;
  s.client = client;
  s.count = count;
  // The caller's array is copied because the dialog stays open after this call returns. A count of
  // 0 allocates nothing.
  vmemGuard<helpdocDocument *> array(
      count ? static_cast<helpdocDocument **>(vmemAlloc(sizeof(helpdocDocument *) * size_t(count))) : nullptr);
  std::copy(documents, documents + count, array.get());
  // Called only for their effect: the classes have to exist before the dialog is loaded, since its
  // items are made from them.
  vlistviewGetClass();
  vtextitemGetClass();
  hsearchGetTextitemClass();
  vinstanceGuard dialog(reinterpret_cast<vinstance *>(helpsrvLoadDialog(N("Search"))));
  vdialog *d = reinterpret_cast<vdialog *>(dialog.get());
  vdialogItem *view = helpsrvFindItem(d, N("keyword listview"));
  vdialogItem *field = helpsrvFindItem(d, N("search field"));
  // The kinds are checked here because the casts further down reinterpret the items without any
  // test of their own.
  if (!view || !vlistviewIsListView(vdialogItemObject(view)) || !field ||
      !vtextitemIsTextitem(vdialogItemObject(field)))
    _vexGenerate(&vexArgClass, vexSetMessage, "the Search dialog lacks its keyword list or field", vexEND);
  vwindowSetSpaceOwned(&d->window, commandSpace(kSearchCommands, 2));
  vdialogSetCloseHook(d, searchCloseRequest);
  vinstanceGuard list(&vlistCreate(nullptr)->object.instance);
  s.list = reinterpret_cast<vlist *>(list.get());
  hsearchFillKeywords(s.list, array.get(), count);
  s.keywords = reinterpret_cast<vlistview *>(view);
  s.field = reinterpret_cast<vtextitem *>(field);
  vlistviewSetList(s.keywords, s.list);
  // Added after the steps that build the dialog. Only assignments and guard releases follow before
  // the state is stored, so the hook does not remain on the owner without a dialog behind it.
  browserAddCloseHook(owner, searchOwnerClosed);
  s.dialog = d;
  s.documents = array.release();
  list.release();
  dialog.release();
  gModule.search = s;
  // From here on the state holds everything: a failure closes it.
  try {
    kwsearchBindField(s.field, s.keywords);
    vwindowSetData(&d->window, s.field);
    vwindowSetLeader(&d->window, browserWindowOf(owner));
    helpsrvPlaceWindow(&d->window, vwindowGetRect(browserWindowOf(owner)));
    vwindowOpen(&d->window);
  } catch (...) {
    // Destroyed at once, so the cleanup does not depend on posting another event, which could
    // itself raise.
    closeSearch(false, true);
    throw;
  }
}

// Runs the query over the dialog's documents. Without a result it beeps and leaves the dialog open
// for another try; otherwise the dialog closes and the domain with its results passes to the
// navigator.
int hsearchShowTopics(vdict *arguments) {
  SearchState &s = gModule.search;
  if (!s.dialog || dialogOf(arguments) != s.dialog) return 1;
  // The parser writes into the text it is given: it gets a copy of its own.
  vstrGuard text(vtextitemGetString(s.field));
  vwindow *window = &s.dialog->window;
  vwindowBlock(window);
  // Lifts the block on every way out, including a raise and the return without results. It is
  // declared before the domain's guard, so the domain is destroyed first and the window unblocked
  // last.
  struct Unblock {
    vwindow *window;
    ~Unblock() {
      if (window) vwindowUnblock(window);
    }
  } unblock{window};
  hdomainDomain *domain = hdomainCreate();
  struct Domain {
    hdomainDomain *domain;
    ~Domain() {
      if (domain) hdomainDestroy(domain);
    }
  } held{domain};
  hdomainAddDocuments(domain, s.documents, s.count);
  hdomainSetConstraint(domain, hqueryParse(text.get()));
  if (hdomainCountResults(domain) == 0) {
    vwindowBeep();
    return 1;
  }
  // Copied out because s refers to gModule.search itself, which closeSearch empties before the
  // navigator needs the owner.
  browserDialog *owner = s.owner;
  std::string query(text.get());
  // Both guards are disarmed by hand here: the domain must survive for the navigator, and the
  // window has to be unblocked while it is still open, before closeSearch closes it.
  hdomainDomain *found = std::exchange(held.domain, nullptr);
  vwindowUnblock(std::exchange(unblock.window, nullptr));
  closeSearch(false, false);
  hsearchShowNavigator(owner, found, query.c_str());
  return 1;
}

int hsearchCloseDialog(vdict *arguments) {
  if (gModule.search.dialog && dialogOf(arguments) == gModule.search.dialog) closeSearch(false, false);
  return 1;
}

void hsearchForgetDocuments(helpdocDocument *const *documents, int count) {
  // True when the two arrays share at least one document; the closing ones are searched afresh for
  // each entry of the list.
  auto holds = [&](helpdocDocument *const *list, int n) {
    for (int i = 0; i < n; ++i)
      if (std::find(documents, documents + count, list[i]) != documents + count) return true;
    return false;
  };
  if (count <= 0) return;
  const SearchState &s = gModule.search;
  if (s.dialog && holds(s.documents, s.count)) closeSearch(false, false);
  const NavigatorState &n = gModule.navigator;
  // Results name their documents by pointer, so the whole navigator goes even if only one of its
  // domain's documents closes.
  if (n.dialog && n.record && n.record->domain && holds(n.record->domain->documents, n.record->domain->documentCount))
    closeNavigator(false, false);
}

// Builds the dialog under guards, fills the list with the topic titles, then stores the state and
// opens the window, in the same order as hsearchShowDialog. The query text is not used.
void hsearchShowNavigator(browserDialog *owner, hdomainDomain *domain, const char *) {
  startModule();
  // Takes the domain before anything that can raise, since the caller has given it up with the
  // call.
  struct Domain {
    hdomainDomain *domain;
    ~Domain() {
      if (domain) hdomainDestroy(domain);
    }
  } held{domain};
  closeNavigator(false, false);
  // One result shows in the owner and the navigator would close at once:
  // it is not made (loading and filling it cost more than the request).
  if (hdomainCountResults(domain) == 1) {
    // Declared after the domain's guard, so the entry is released before the domain it came from
    // is destroyed.
    HeldResult result(domain, 0);
    hdomainResultEntry *entry = result.required();
    browserShowNodeIndex(owner, entry->document, entry->node, browserSHOW_RECORD);
    return;
  }
  vmemGuard<hsearchNavigatorRecord> record(
      static_cast<hsearchNavigatorRecord *>(vmemAllocZeroed(sizeof(hsearchNavigatorRecord))));
  vlistitemGetClass();
  vinstanceGuard dialog(reinterpret_cast<vinstance *>(helpsrvLoadDialog(N("Search Navigator"))));
  vdialog *d = reinterpret_cast<vdialog *>(dialog.get());
  vdialogItem *item = helpsrvFindItem(d, N("Found Items"));
  if (!item || !vlistitemIsListItem(vdialogItemObject(item)))
    _vexGenerate(&vexArgClass, vexSetMessage, "the Search Navigator lacks its Found Items list", vexEND);
  vwindowSetSpaceOwned(&d->window, commandSpace(kNavigatorCommands, 4));
  vdialogSetCloseHook(d, navigatorCloseRequest);
  auto *found = reinterpret_cast<vlistitem *>(item);
  record.get()->found = found;
  vdialogItemSetNotify(item, foundNotify);
  vdialogItemSetData(item, record.get());
  vwindowSetData(&d->window, found);

  const int32_t rows = hdomainCountResults(domain);
  // Row i of the list stands for result i of the domain. Next, Previous and Go To pass a selected
  // row straight on as a result index, so the rows must not be sorted or filtered.
  vlistitemSetRowCount(found, rows);
  auto *strings = reinterpret_cast<vliststr *>(vlistitemGetList(found));
  for (int32_t i = 0; i < rows; ++i) {
    HeldResult result(domain, i);
    hdomainResultEntry *entry = result.required();
    helpdocDocument *document = entry->document;
    // The titles are read from the node table, which has to be loaded first. A node index outside
    // it gives an empty title, so the row still exists and the numbering holds.
    helpdocLoadNodes(document);
    const vstr *title = entry->node >= 0 && entry->node < document->nodeCount ? document->nodes[entry->node].title
                                                                                : nullptr;
    vliststrSetCellString(strings, i, 0, vscribeString(title ? title : ""));
  }

  browserAddCloseHook(owner, navigatorOwnerClosed);
  // Ownership moves in two steps, the domain from its guard into the record and then the record
  // into the state, after which closeNavigator frees both.
  record.get()->domain = std::exchange(held.domain, nullptr);
  NavigatorState n{d, owner, record.release()};
  dialog.release();
  gModule.navigator = n;
  try {
    vwindowSetData(&d->window, n.record);
    vwindowSetLeader(&d->window, browserWindowOf(owner));
    // The first result is shown and selected before the navigator opens, so Next then leads to the
    // second one.
    if (rows > 0) {
      showResult(0);
      selectRow(0);
    }
    if (rows == 1) {
      closeNavigator(false, false);
      return;
    }
    helpsrvPlaceWindow(&d->window, vwindowGetRect(browserWindowOf(owner)));
    vwindowOpen(&d->window);
  } catch (...) {
    closeNavigator(false, true);
    throw;
  }
}

// Without a selection it starts at the first row. On the last row nothing happens, as the stepping
// does not wrap: with 5 rows, row 4 stays where it is.
int hsearchNext(vdict *arguments) {
  if (!isNavigator(arguments)) return 1;
  vlistitem *found = gModule.navigator.record->found;
  const int32_t rows = vlistGetRowCount(vlistitemGetList(found));
  const int32_t row = vlistitemGetSelectedRow(found);
  if (row < 0) {
    if (rows > 0) goToRow(0);
  } else if (row + 1 < rows) {
    goToRow(row + 1);
  }
  return 1;
}

// The mirror of hsearchNext: row 3 leads to row 2, and row 0 stays.
int hsearchPrevious(vdict *arguments) {
  if (!isNavigator(arguments)) return 1;
  vlistitem *found = gModule.navigator.record->found;
  const int32_t rows = vlistGetRowCount(vlistitemGetList(found));
  const int32_t row = vlistitemGetSelectedRow(found);
  if (row < 0) {
    // Without a selection Previous starts from the end.
    if (rows > 0) goToRow(rows - 1);
  } else if (row > 0) {
    goToRow(row - 1);
  }
  return 1;
}

// Shows the selected result again without moving the selection or scrolling the list, which brings
// the owner back after it has gone to another topic. Without a selection nothing happens.
int hsearchGoTo(vdict *arguments) {
  if (!isNavigator(arguments)) return 1;
  const int32_t row = vlistitemGetSelectedRow(gModule.navigator.record->found);
  if (row >= 0) showResult(row);
  return 1;
}

int hsearchCloseNavigator(vdict *arguments) {
  if (gModule.navigator.dialog && dialogOf(arguments) == gModule.navigator.dialog) closeNavigator(false, false);
  return 1;
}
