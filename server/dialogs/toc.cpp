// The table of contents: its classes (indexDialog, doclist, entrylist), the
// row records, section numbers, the two lists' filling and selection, the
// commands and the module.
#include "server/dialogs/toc.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/item/vdialogitemlist.h"
#include "helpdoc/vhelpdoc.h"
#include "resource/objects/vcommand.h"
#include "resource/prefs/vnum.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/resource/helpsrv.h"
#include "window/draw/vdrawutil.h"

namespace {

struct Names {
  const vname *dialog, *state, *enabled, *disabled, *focus, *command;
  const vname *docSets, *entryList, *tableOfContents;
  const vname *closeWindow, *openTopic, *openTopicInNewWindow, *preferences, *search;
};

const Names &names() {
  static Names n;
  // The "Dialog" name is interned last and doubles as the sign that the table is complete: if an
  // earlier line raises, the next call fills the table again.
  if (!n.dialog) {
    n.state = vnameInternLiteral("State");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.focus = vnameInternLiteral("Focus");
    n.command = vnameInternLiteral("Command");
    n.docSets = vnameInternLiteral("Doc Sets");
    n.entryList = vnameInternLiteral("Entry List");
    n.tableOfContents = vnameInternLiteral("Table Of Contents");
    n.closeWindow = vnameInternLiteral("Close Window");
    n.openTopic = vnameInternLiteral("Open Topic");
    n.openTopicInNewWindow = vnameInternLiteral("Open Topic in New Window");
    n.preferences = vnameInternLiteral("Preferences");
    n.search = vnameInternLiteral("Search");
    n.dialog = vnameInternLiteral("Dialog");
  }
  return n;
}

constexpr int kPreparedNumbers = 100;

// The state shared by the lists, the dialog and the commands. It starts zeroed, is filled by start
// and emptied by shutdown. The levels array is scratch space for sectionNumber, so one section
// number must be finished before the next is begun.
struct Module {
  bool started;
  vclass *dialogClass;
  vclass *docListClass;
  vclass *entryListClass;
  indexDialog *dialog;      // the one dialog, or null
  indexDialog *dying;       // forgotten after its owner closed, its destruction posted
  vcommandSpace *space;     // the module's commands (owned)
  vpool *rows;              // the row records
  const char *separator;    // between the levels of a section number
  vstr *numbers[kPreparedNumbers];  // the decimal texts of 0 to 99
  bool newWindow;           // a modifier was held on the press in the Entry List
  vlistSelection *savedDocSets;  // the Doc Sets selection at the start of a gesture
  vlist *savedList;              // the list it belongs to
  int32_t levels[tocMAX_LEVELS];
};

constinit Module gModule = {};

void start();

indexDialog *asIndex(void *object) { return static_cast<indexDialog *>(object); }
vdialogItem *itemOf(vlistview *view) { return &view->item; }

// ---- rows ------------------------------------------------------------------------------------------

tocRow *makeRow(int32_t index, const char *text, size_t length) {
  // The guard owns the text until the record takes it over, so a failing pool allocation does not
  // leak it.
  vstrGuard held(vstrFromBytes(text, length));
  auto *row = static_cast<tocRow *>(vpoolAlloc(gModule.rows));
  row->index = index;
  row->text = held.release();
  return row;
}

void freeRow(tocRow *row) {
  if (!row) return;
  vstrDestroy(std::exchange(row->text, nullptr));
  vpoolFree(gModule.rows, row);
}

// Each cell's value is the address of its tocRow, or 0 where there is none, so callers check for
// null.
tocRow *rowAt(vlist *list, int32_t row) { return reinterpret_cast<tocRow *>(vlistGetCellValue(list, row, 0)); }

// Frees every row record of the list and leaves it without rows.
void freeRows(vlist *list) {
  if (!list) return;
  for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
    freeRow(rowAt(list, r));
    // The cell is zeroed as soon as its record is freed, so the list never leads to a freed row
    // while the rest are being cleared.
    vlistSetCellValue(list, r, 0, 0);
  }
  vlistSetCount(list, 0, vlistROWS);
}

// ---- section numbers -------------------------------------------------------------------------------

bool validIndex(const helpdocDocument *d, int32_t i) { return i >= 0 && i < d->nodeCount; }

// Appends at most the room left (the terminating zero kept).
struct Text {
  // The size must be at least 1, and length stays at or below size - 1. Text that does not fit is
  // cut silently and later appends then add nothing.
  char *buffer;
  int size;
  int length = 0;
  void append(const char *s, size_t n) {
    const size_t room = static_cast<size_t>(size - 1 - length);
    n = std::min(n, room);
    std::memcpy(buffer + length, s, n);
    length += static_cast<int>(n);
    buffer[length] = 0;
  }
  void append(const char *s) { append(s, std::strlen(s)); }
  void number(int32_t value) {
    // The prepared texts serve 0 to 99. Other values, and all values while the table is empty, are
    // printed afresh into a string that is freed on return.
    if (value >= 0 && value < kPreparedNumbers && gModule.numbers[value]) {
      const vstr *s = gModule.numbers[value];
      append(s, vstrLength(s));
      return;
    }
    vstrGuard printed(vstrFromScribe(
        vnumPrintInteger(value, vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 0, -1), nullptr));
    append(printed.get(), vstrLength(printed.get()));
  }
};

// The positions of every node of the document among its siblings, each
// chain walked once. A walk stops after as many steps as there are nodes,
// so a damaged chain that loops ends.
std::vector<int32_t> positionsOf(const helpdocDocument *d) {
  const int32_t n = std::max<int32_t>(d->nodeCount, 0);
  // A node that no chain reaches keeps position 1, the same answer positionOf gives for it.
  std::vector<int32_t> out(static_cast<size_t>(n), 1);
  // If node 0 leads to 3 and 3 leads to 7 through nextSibling, the walk gives them positions 1, 2
  // and 3. An index outside the document ends it.
  auto walk = [&](int32_t first) {
    int32_t p = 1;
    for (int32_t i = first, steps = 0; validIndex(d, i) && steps < n; i = d->nodes[i].nextSibling, ++steps)
      out[static_cast<size_t>(i)] = p++;
  };
  if (n > 0) walk(0);
  // The children's chains come after the walk from node 0: a node with a
  // parent takes its place in its parent's chain.
  for (int32_t i = 0; i < n; ++i) {
    if (validIndex(d, d->nodes[i].firstChild)) walk(d->nodes[i].firstChild);
  }
  return out;
}

// Finds a single position without a table by walking the siblings from the parent's first child,
// or from node 0 for a node without a valid parent. The cost grows with the number of siblings, so
// filling a whole list uses positionsOf instead.
int32_t positionOf(const helpdocDocument *d, int32_t index) {
  const helpdocNode &node = d->nodes[index];
  const int32_t n = d->nodeCount;
  const int32_t first = validIndex(d, node.parent) ? d->nodes[node.parent].firstChild : 0;
  int32_t p = 1;
  for (int32_t i = first, steps = 0; validIndex(d, i) && steps < n; i = d->nodes[i].nextSibling, ++steps, ++p)
    if (i == index) return p;
  return 1;
}

// Writes the section number of node `index` into the text; `positions`
// (or null) holds every node's position.
void sectionNumber(const helpdocDocument *d, int32_t index, const int32_t *positions, Text &text) {
  if (!d || !d->nodes || !validIndex(d, index)) {
    text.append("***");
    return;
  }
  int32_t *levels = gModule.levels;
  int count = 0;
  // Climbs from the node to its root, so the levels are gathered innermost first and written in
  // reverse. For the third child of the second root the array holds 3, 2 and the text becomes
  // "2.3". The step limit ends a parent chain that loops.
  for (int32_t i = index, steps = 0; validIndex(d, i) && steps < d->nodeCount; i = d->nodes[i].parent, ++steps) {
    const int32_t p = positions ? positions[i] : positionOf(d, i);
    if (count < tocMAX_LEVELS) levels[count++] = p;
    else levels[tocMAX_LEVELS - 1] = p;
  }
  for (int l = count - 1; l >= 0; --l) {
    text.number(levels[l]);
    if (l > 0) text.append(gModule.separator);
  }
}

// The row text of a node: its section number, two blanks and its title.
int rowText(const helpdocDocument *d, int32_t index, const int32_t *positions, char *buffer) {
  // The buffer must have room for tocTEXT_LIMIT characters. A node that cannot be resolved still
  // gets a row, made of "***" and the two blanks, and a title that is too long is cut.
  Text text{buffer, tocTEXT_LIMIT};
  buffer[0] = 0;
  sectionNumber(d, index, positions, text);
  text.append("  ");
  if (d && d->nodes && validIndex(d, index) && d->nodes[index].title) {
    const vstr *title = d->nodes[index].title;
    text.append(title, vstrLength(title));
  }
  return text.length;
}

[[noreturn]] void nullEntry() {
  _vexGenerate(&vexValueNullValueClass, vexSetMessage, "NULL entry from help domain.\n", vexSetProcedureName,
               "tocFillEntryList", vexEND);
}

// ---- the lists -------------------------------------------------------------------------------------

vlist *listOf(vlistview *view) { return view ? vlistviewGetList(view) : nullptr; }

// Withholds a view's selection-change function for the scope: the view
// reports the changes the lists' refilling makes to its selection as if
// the user made them.
struct Quiet {
  // The function in force is remembered and put back by the destructor, also when filling raises.
  // A null view is accepted and nothing happens.
  vlistview *view;
  vlistviewSelectionNotifyFunc notify;
  explicit Quiet(vlistview *v) : view(v), notify(v ? v->selectionNotify : nullptr) {
    if (view) vlistviewSetSelectionNotify(view, nullptr);
  }
  ~Quiet() {
    if (view) vlistviewSetSelectionNotify(view, notify);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;
};

// One row per document entry of the client, with its name, sorted by text.
void fillDocSets(indexDialog *d) {
  vlist *list = listOf(d->docSets);
  if (!list) return;
  Quiet quiet(d->docSets);
  // The old records are freed before the client is looked at, so a dialog without a client ends up
  // with an empty list.
  freeRows(list);
  if (!d->client) return;
  const int32_t n = hclientGetDocumentCount(d->client);
  vlistSetCount(list, n, vlistROWS);
  for (int32_t i = 0; i < n; ++i) {
    const vstr *name = hclientGetDocumentName(d->client, i);
    // The index is the document's number in the client, taken before the sort. Afterwards row
    // numbers no longer match document numbers, which is why the selected rows are resolved by
    // their text.
    vlistSetCellValue(list, i, 0, reinterpret_cast<vword>(makeRow(i, name ? name : "", name ? vstrLength(name) : 0)));
  }
  vlistSortByText(list, vlistROWS, 0, nullptr);
}

// Gives the result back to its domain on each way out of the scope, including an exception. The
// domain must outlive it; with a null entry nothing is released.
struct ResultHeld {
  hdomainDomain *domain;
  hdomainResultEntry *entry;
  ~ResultHeld() {
    if (entry) hdomainReleaseResult(domain, entry);
  }
};

// One row per result of the domain, in result order.
void fillEntryList(indexDialog *d) {
  vlist *list = listOf(d->entryList);
  if (!list) return;
  Quiet quiet(d->entryList);
  // The rows refer to results of the previous domain by number, so they are dropped even when no
  // new domain follows.
  freeRows(list);
  if (!d->domain) return;
  const int32_t n = hdomainCountResults(d->domain);
  vlistSetCount(list, n, vlistROWS);
  char buffer[tocTEXT_LIMIT];
  const helpdocDocument *positionsFor = nullptr;
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < n; ++i) {
    ResultHeld held{d->domain, hdomainGetResult(d->domain, i)};
    // Ends the filling with an exception; the rows made so far stay in the list and are freed by
    // the next freeRows.
    if (!held.entry) nullEntry();
    helpdocDocument *document = held.entry->document;
    // Nodes are loaded only when a result needs them, and before positionsOf, which reads them.
    if (document && !document->nodes) helpdocLoadNodes(document);
    // The positions are worked out anew only when the document differs from that of the previous
    // result. A run of topics from one document thus shares one table, instead of walking the
    // sibling chains for each row.
    if (document != positionsFor) {
      positions = document ? positionsOf(document) : std::vector<int32_t>();
      positionsFor = document;
    }
    const int length = rowText(document, held.entry->node, positions.empty() ? nullptr : positions.data(), buffer);
    vlistSetCellValue(list, i, 0, reinterpret_cast<vword>(makeRow(i, buffer, static_cast<size_t>(length))));
  }
}

// The client entry that holds the document, or -1.
int32_t entryOf(hclientContext *client, const helpdocDocument *document) {
  // Compares addresses only, so a document the client has not got in memory is not found, even if
  // it is listed by name.
  for (int32_t i = 0; i < client->documentCount; ++i)
    if (client->documents[i].document == document) return i;
  return -1;
}

// A selection of the view's list holding the rows, given to the view with
// its selection-change function withheld.
void setRows(vlistview *view, const std::vector<int32_t> &rows) {
  vlist *list = listOf(view);
  if (!list) return;
  // A fresh selection, given the selecting method of the one it replaces so that the view behaves
  // as before. With no rows it stays empty, which clears what the user had chosen.
  vlistSelection *selection = vlistCreateSelection(list);
  vlistSetSelectMethod(list, selection, view->selection->method);
  for (int32_t r : rows) vlistSelectRange(list, selection, r, 0, 1, 1);
  Quiet quiet(view);
  vlistviewSetSelection(view, selection);
  vlistviewShowSelection(view);
}

// Selects, in Doc Sets, the row named as each document of the domain, and
// in the Entry List the row of result k (none for -1).
void selectDocumentsAndNode(indexDialog *d, int32_t k) {
  if (vlist *list = listOf(d->docSets)) {
    std::vector<int32_t> rows;
    if (d->domain && d->client) {
      for (int32_t i = 0; i < d->domain->documentCount; ++i) {
        const int32_t entry = entryOf(d->client, d->domain->documents[i]);
        if (entry < 0) continue;
        const vstr *name = hclientGetDocumentName(d->client, entry);
        // The sort has moved the rows, so the document is sought by name, with lengths compared
        // first to keep memcmp within both texts. The first match ends the search, so documents of
        // the same name lead to the same row.
        for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
          const tocRow *row = rowAt(list, r);
          if (row && name && vstrLength(row->text) == vstrLength(name) &&
              std::memcmp(row->text, name, vstrLength(name)) == 0) {
            rows.push_back(r);
            break;
          }
        }
      }
    }
    setRows(d->docSets, rows);
  }
  if (vlist *list = listOf(d->entryList)) {
    std::vector<int32_t> rows;
    // The Entry List is not sorted, so result k stands in row k. A number outside the list selects
    // nothing.
    if (k >= 0 && k < vlistGetRowCount(list)) rows.push_back(k);
    setRows(d->entryList, rows);
  }
}

int64_t selectedTopics(indexDialog *d) {
  vlist *list = listOf(d->entryList);
  return list ? vlistCountSelected(list, d->entryList->selection) : 0;
}

// Both open commands are enabled while a topic is selected and disabled otherwise. The new state
// is stored and offered only when it differs from the stored one, so frequent calls are cheap;
// without a state dictionary it is offered each time.
void updateOpenCommands(indexDialog *d) {
  const Names &n = names();
  const vname *state = selectedTopics(d) > 0 ? n.enabled : n.disabled;
  for (const vname *command : {n.openTopic, n.openTopicInNewWindow}) {
    if (d->commandState && vdictGet(d->commandState, command) == state) continue;
    if (d->commandState) vdictSet(d->commandState, command, state);
    vobjectOfferAttribute(vdialogObject(&d->dialog), n.state, command, state);
  }
}

// The result of the first selected row of the Entry List, or null; release
// it with hdomainReleaseResult.
hdomainResultEntry *selectedTopic(indexDialog *d) {
  vlist *list = listOf(d->entryList);
  if (!list || !d->domain) return nullptr;
  // A negative row means that nothing is selected. The record's own index, not the row number,
  // picks the result from the domain.
  int32_t row, column;
  vlistGetFirstSelected(list, d->entryList->selection, &row, &column);
  if (row < 0) return nullptr;
  const tocRow *record = rowAt(list, row);
  return record ? hdomainGetResult(d->domain, record->index) : nullptr;
}

// Keeps the window blocked for the length of a scope; the destructor unblocks it on an early
// return or an exception too.
struct Blocked {
  vwindow *window;
  explicit Blocked(vwindow *w) : window(w) { vwindowBlock(window); }
  ~Blocked() { vwindowUnblock(window); }
  Blocked(const Blocked &) = delete;
  Blocked &operator=(const Blocked &) = delete;
};

using DomainGuard = vguard<hdomainDomain, hdomainDestroy>;

// Forgets the client the dialog was filled for and its documents: the
// domain goes, both lists empty.
void forgetClient(indexDialog *d) {
  // The client and domain are cleared before the two fill calls, because those empty a list when
  // its source is null. The commands come last, as they depend on what is selected by then.
  d->client = nullptr;
  if (d->domain) hdomainDestroy(std::exchange(d->domain, nullptr));
  fillDocSets(d);
  fillEntryList(d);
  updateOpenCommands(d);
}

// The dialog's client while it lives. The shared window serves whichever
// client asked last, so the client the dialog was filled for can be
// destroyed while its window stays open: then the dialog forgets it and
// its documents.
hclientContext *liveClient(indexDialog *d) {
  // The stored pointer is only compared with the clients that exist now, never followed, since it
  // may outlive its client. Callers run this before they use d->client or d->domain, and must
  // expect both to be null after a null answer.
  if (!d->client) return nullptr;
  hclientIterator it;
  hclientIterate(&it);
  while (hclientNext(&it))
    if (it.current == d->client) return d->client;
  forgetClient(d);
  return nullptr;
}

// Replaces the domain by one over the documents chosen in Doc Sets (in
// selection order), or none when none is chosen, and refills the topics.
void rebuildFromDocSets(indexDialog *d) {
  if (!liveClient(d)) return;
  Blocked blocked(vdialogWindow(&d->dialog));
  vlist *list = listOf(d->docSets);
  // The new domain is built aside under a guard. If building it raises, the guard destroys it and
  // the dialog keeps its former domain and topics.
  DomainGuard made(nullptr);
  if (list && d->client && vlistCountSelected(list, d->docSets->selection) > 0) {
    made.reset(hdomainCreate());
    vlistSelectionIterator it;
    vlistBeginSelectionIteration(list, &it, d->docSets->selection);
    // Ends the iteration even when adding a document raises.
    struct End {
      vlistSelectionIterator *it;
      ~End() { vlistEndSelectionIteration(it); }
    } end{&it};
    while (vlistNextSelectedCell(&it)) {
      const tocRow *row = rowAt(list, it.reportedRow);
      if (!row) continue;
      helpdocDocument *document = nullptr;
      // A name the client lost or a document that does not load is left out.
      vexSucceeds([&] { document = hclientFindDocument(d->client, row->text); });
      if (document) hdomainAddDocument(made.get(), document);
    }
  }
  if (d->domain) hdomainDestroy(std::exchange(d->domain, nullptr));
  // With nothing chosen the guard is empty, the domain becomes null and the Entry List is left
  // without rows. The refill must follow the exchange, since it reads d->domain.
  d->domain = made.release();
  fillEntryList(d);
}

// ---- the lists' classes ----------------------------------------------------------------------------

void listLoadInit(vobject *memory, vresource resource) {
  // The view's own load runs first; the list is then made and stays in Held until the view has it,
  // so a failure in between destroys it.
  vclassGetSlot(vlistviewGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  auto *view = reinterpret_cast<vlistview *>(memory);
  vlist *list = vlistCreate(nullptr);
  struct Held {
    vlist *list;
    ~Held() {
      if (list) vlistDestroy(list);
    }
  } held{list};
  vlistSetCount(list, 1, vlistCOLUMNS);
  // The cell values are record addresses, not text, so the list needs this function to get at the
  // strings, for instance when Doc Sets is sorted by text.
  vlistSetCellTextFunction(list, tocListCellText);
  vlistviewSetList(view, list);
  held.list = nullptr;
  // Only the Entry List is held to one row at a time, as the open commands act on a single topic;
  // Doc Sets keeps its method. This follows vlistviewSetList because it changes the view's
  // selection within the new list.
  if (vclassIsSubclass(vobjectClassOf(memory), gModule.entryListClass))
    vlistSetSelectMethod(list, view->selection, vlistONE_ONLY_SELECTION);
}

void listDestroy(vinstance *instance) {
  auto *view = reinterpret_cast<vlistview *>(instance);
  if (vlist *list = view->list) {
    // A selection saved from this list must go while the list still exists, since destroying it
    // needs the list; left behind, it would refer to a list that is gone.
    if (gModule.savedList == list) {
      vlistDestroySelection(list, std::exchange(gModule.savedDocSets, nullptr));
      gModule.savedList = nullptr;
    }
    // The list does not own its records, so they go back to the pool first. The view then lets go
    // of the list before that is destroyed.
    freeRows(list);
    vlistviewSetList(view, nullptr);
    vlistDestroy(list);
  }
  vclassGetSlot(vlistviewGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void listDrawCell(vlistview *view, int32_t row, int32_t column, int, const vrect *rect) {
  if (!view->list) return;
  const char *text = tocListCellText(view->list, row, column);
  if (!text) return;
  const int inset = vlistviewGetTextInset(vlistviewClassOf(view));
  vrect r;
  // The text starts after the inset and loses the same amount of width: a cell at x 0 with width
  // 120 and inset 4 gives x 4 and width 116. A cell narrower than its inset gets width 0, not a
  // negative one.
  vrectSet(rect->x + inset, rect->y, std::max(0, rect->width - inset), rect->height, &r);
  vdrawStringInRect(text, static_cast<int>(std::strlen(text)), &r, vdrawSTRING_CENTER_Y);
}

int entryButtonDown(vdialogItem *item, vevent *event) {
  // Alt, Control, Shift or the command modifier on the press opens the
  // topic of a double click in a new window.
  if (event && (event->u.pointer.state & 0xF)) gModule.newWindow = true;
  return vclassGetSlot(vlistviewGetClass(), vdialogItemSLOT_BUTTON_DOWN)(item, event);
}

int entryButtonUp(vdialogItem *item, vevent *event) {
  // The flag is cleared after the list view's own button-up has returned, so a selection change
  // reported during the release still sees it. The next press then starts without it.
  struct Clear {
    ~Clear() { gModule.newWindow = false; }
  } clear;
  return vclassGetSlot(vlistviewGetClass(), vdialogItemSLOT_BUTTON_UP)(item, event);
}

// ---- selection changes -----------------------------------------------------------------------------

indexDialog *dialogOfView(vlistview *view) {
  // The Data word is set by dialogLoadInit for both lists; callers still check for null.
  return asIndex(const_cast<void *>(vdialogItemGetData(itemOf(view))));
}

void entryListChanged(vlistview *view, int phase) {
  indexDialog *d = dialogOfView(view);
  // Only the end of a selection gesture counts; the phases before it leave the commands as they
  // are.
  if (!d || phase != vlistviewPHASE_END) return;
  // A double click issues the same command a button or menu would, so the topic is opened by
  // openTopic or openTopicInNewWindow alone. The event is made for this one call and destroyed
  // right after it.
  if (vlistviewGetClickCount(view) == 2) {
    vevent *event = veventCreate();
    struct Held {
      vevent *event;
      ~Held() { veventDestroy(event); }
    } held{event};
    vobjectIssueCommand(vdialogObject(&d->dialog),
                        gModule.newWindow ? names().openTopicInNewWindow : names().openTopic, event);
  }
  updateOpenCommands(d);
}

// The selection is destroyed together with the list it came from, so the two module fields are set
// and cleared as a pair.
void forgetSavedSelection() {
  if (gModule.savedDocSets) vlistDestroySelection(gModule.savedList, std::exchange(gModule.savedDocSets, nullptr));
  gModule.savedList = nullptr;
}

void docSetsChanged(vlistview *view, int phase) {
  indexDialog *d = dialogOfView(view);
  vlist *list = view->list;
  if (!d || !list) return;
  if (phase == vlistviewPHASE_BEGIN) {
    // Drops what a gesture without an end may have left before the current selection is copied.
    forgetSavedSelection();
    gModule.savedDocSets = vlistCloneSelection(list, view->selection);
    gModule.savedList = list;
    return;
  }
  if (phase != vlistviewPHASE_END) return;
  // The saved selection is used only if it came from this list, and is taken out of the module so
  // that it is destroyed once.
  vlistSelection *before = gModule.savedList == list ? std::exchange(gModule.savedDocSets, nullptr) : nullptr;
  gModule.savedList = nullptr;
  bool changed = true;
  if (before) {
    // The rows in just one of the two selections are the difference. Going from rows 1 and 3 to
    // rows 1 and 4 leaves 3 and 4, so the topics are rebuilt; the same rows again leave none, and
    // the Entry List keeps its rows and selection. Without a saved selection a change is assumed.
    vlistSelection *diff = vlistXorSelections(list, before, view->selection);
    changed = vlistCountSelected(list, diff) > 0;
    vlistDestroySelection(list, diff);
    vlistDestroySelection(list, before);
  }
  if (!changed) return;
  rebuildFromDocSets(d);
  updateOpenCommands(d);
}

// ---- the dialog class ------------------------------------------------------------------------------

vlistview *findList(vdialog *dialog, const vname *tag, vclass *cls) {
  vdialogItem *item = helpsrvFindItem(dialog, tag);
  // An item that is missing or of another class answers null, which the rest of the code takes as
  // a dialog without that list. The class check is also what makes the cast valid.
  if (!item || !vclassIsSubclass(vobjectClassOf(vdialogItemObject(item)), cls)) return nullptr;
  return reinterpret_cast<vlistview *>(item);
}

// Called on both sides of the base load: before it, so that a notification arriving meanwhile
// finds null fields, and after it, so that they are null whatever the load wrote there.
void clearFields(indexDialog *d) {
  d->domain = nullptr;
  d->commandState = nullptr;
  d->client = nullptr;
  d->owner = nullptr;
  d->docSets = nullptr;
  d->entryList = nullptr;
}

void ownerClosed(browserDialog *window);

void dialogLoadInit(vobject *object, vresource resource) {
  indexDialog *d = asIndex(object);
  clearFields(d);
  vclassGetSlot(vdialogGetClass(), vobjectSLOT_LOAD_INIT)(object, resource);
  clearFields(d);
  const Names &n = names();
  vwindow *window = vdialogWindow(&d->dialog);
  // The command states live in the dialog's own space, which takes the
  // module's commands too.
  vcommandSpace *own = vwindowGetSpace(window);
  vdict *state = nullptr;
  if (own) {
    // A "State" dictionary that came with the dialog is kept and used; a new one is made below
    // only if there is none.
    for (const vcommandSpaceEntry *e = own->entries; e != own->entriesEnd; ++e)
      if (e->attribute == n.state) state = e->dict;
    for (const vcommandSpaceEntry *e = gModule.space->entries; e != gModule.space->entriesEnd; ++e)
      vcommandSpaceAddEntry(own, e->attribute, e->dict);
    if (!state) {
      state = vdictCreate(vnameHash);
      vcommandSpaceAddDict(own, n.state, state);
    }
  } else {
    // A window without a space gets a new one. The guard keeps it until the window has taken it,
    // and StateHeld keeps the dictionary until the space has, so each has one holder if a step
    // raises.
    vinstanceGuard made(&vcommandSpaceCreate()->object.instance);
    auto *space = reinterpret_cast<vcommandSpace *>(made.get());
    for (const vcommandSpaceEntry *e = gModule.space->entries; e != gModule.space->entriesEnd; ++e)
      vcommandSpaceAddEntry(space, e->attribute, e->dict);
    state = vdictCreate(vnameHash);
    {
      struct StateHeld {
        vdict *dict;
        ~StateHeld() {
          if (dict) vdictDestroy(dict);
        }
      } held{state};
      vcommandSpaceAddDict(space, n.state, state);
      held.dict = nullptr;
    }
    vwindowSetSpaceOwned(window, space);
    made.release();
  }
  // Set before the closing updateOpenCommands, which records the first state of the two open
  // commands here.
  d->commandState = state;

  d->docSets = findList(&d->dialog, n.docSets, gModule.docListClass);
  d->entryList = findList(&d->dialog, n.entryList, gModule.entryListClass);
  if (d->entryList) {
    vlistviewSetSelectionNotify(d->entryList, entryListChanged);
    // The Data word is the callbacks' way back from a list to its dialog.
    vdialogItemSetData(itemOf(d->entryList), d);
  }
  if (d->docSets) {
    vlistviewSetSelectionNotify(d->docSets, docSetsChanged);
    vdialogItemSetData(itemOf(d->docSets), d);
  }
  updateOpenCommands(d);
}

// The module's pointers are cleared first, so tocShow cannot find a dialog that is going away. The
// close hook is taken off an owner that is still there, as it would otherwise stay on that window
// after the dialog is gone; a failure there does not stop the rest.
void dialogDestroy(vinstance *instance) {
  indexDialog *d = asIndex(instance);
  if (gModule.dialog == d) gModule.dialog = nullptr;
  if (gModule.dying == d) gModule.dying = nullptr;
  if (browserDialog *owner = std::exchange(d->owner, nullptr))
    vexSucceeds([&] { browserRemoveCloseHook(owner, ownerClosed); });
  d->client = nullptr;
  if (d->domain) hdomainDestroy(std::exchange(d->domain, nullptr));
  vclassGetSlot(vdialogGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void dialogNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(vdialogGetClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
  // The commands are brought up to date after the dialog's own handling of the focus change.
  if (selector == names().focus) updateOpenCommands(asIndex(object));
}

// The owner window is closing: the dialog goes with it (the window has
// already taken its hooks off, so this one is not removed again).
void ownerClosed(browserDialog *window) {
  indexDialog *d = gModule.dialog;
  if (!d || d->owner != window) return;
  // Cleared before the close so that dialogDestroy leaves the hook alone. With gModule.dialog null
  // as well, a tocShow before the posted destruction loads a new dialog, while the dying pointer
  // lets shutdown destroy this one.
  d->owner = nullptr;
  d->client = nullptr;
  gModule.dialog = nullptr;
  if (vwindowIsOpen(vdialogWindow(&d->dialog))) vwindowClose(vdialogWindow(&d->dialog));
  gModule.dying = d;
  // Destroyed once the current event is done; destroying it before then
  // withdraws the pending destruction.
  vinstanceDestroyLater(&d->dialog.window.object.instance);
}

// ---- the commands ----------------------------------------------------------------------------------

indexDialog *commandDialog(vdict *arguments) {
  // The command's "Dialog" argument names the dialog it was issued in. Anything else there, or
  // nothing, gives null, and the command then does nothing but still answers 1.
  if (!arguments) return nullptr;
  auto *object = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, names().dialog)));
  if (!object || !vclassIsSubclass(vobjectClassOf(object), gModule.dialogClass)) return nullptr;
  return asIndex(object);
}

int closeWindow(vcommand *, vdict *arguments) {
  if (indexDialog *d = commandDialog(arguments)) vwindowClose(vdialogWindow(&d->dialog));
  return 1;
}

int openTopic(vcommand *, vdict *arguments) {
  indexDialog *d = commandDialog(arguments);
  // liveClient comes before the selection is read, as it may empty the lists and drop the domain.
  // Without an owner there is no window to show the topic in.
  if (!d || !d->owner || !liveClient(d)) return 1;
  Blocked blocked(vdialogWindow(&d->dialog));
  // The domain may be null here; selectedTopic then answers null too and nothing is released.
  ResultHeld held{d->domain, selectedTopic(d)};
  if (held.entry) browserShowNodeIndex(d->owner, held.entry->document, held.entry->node, browserSHOW_RECORD);
  return 1;
}

int openTopicInNewWindow(vcommand *, vdict *arguments) {
  indexDialog *d = commandDialog(arguments);
  // No owner is needed here, since the window comes from the client.
  if (!d || !liveClient(d)) return 1;
  Blocked blocked(vdialogWindow(&d->dialog));
  ResultHeld held{d->domain, selectedTopic(d)};
  if (!held.entry) return 1;
  browserDialog *window = hclientGetWindow(d->client, 0);
  // Placed by the dialog's rectangle before the topic is shown in it.
  helpsrvPlaceWindow(browserWindowOf(window), vwindowGetRect(vdialogWindow(&d->dialog)));
  browserShowNodeIndex(window, held.entry->document, held.entry->node, browserSHOW_RECORD);
  return 1;
}

int preferences(vcommand *, vdict *arguments) {
  indexDialog *d = commandDialog(arguments);
  const browserHooks *hooks = browserGetHooks();
  if (!d || !hooks || !hooks->preferencesGet) return 1;
  vdialog *prefs = hooks->preferencesGet();
  if (!prefs) return 1;
  // An open Preferences dialog stays where the user put it; only a closed one is placed next to
  // this dialog. Both are raised.
  if (!vwindowIsOpen(vdialogWindow(prefs)))
    helpsrvPlaceWindow(vdialogWindow(prefs), vwindowGetRect(vdialogWindow(&d->dialog)));
  helpsrvRaiseWindow(vdialogWindow(prefs));
  return 1;
}

int search(vcommand *, vdict *arguments) {
  indexDialog *d = commandDialog(arguments);
  const browserHooks *hooks = browserGetHooks();
  if (!d || !d->owner || !hooks || !hooks->searchShow || !liveClient(d)) return 1;
  // Holds the documents to search: those chosen in Doc Sets, or all of the client's when none is
  // chosen. One that cannot be found or loaded is left out, so the count may be lower than the
  // number of rows.
  std::vector<helpdocDocument *> documents;
  vlist *list = listOf(d->docSets);
  if (list && vlistCountSelected(list, d->docSets->selection) > 0) {
    vlistSelectionIterator it;
    vlistBeginSelectionIteration(list, &it, d->docSets->selection);
    struct End {
      vlistSelectionIterator *it;
      ~End() { vlistEndSelectionIteration(it); }
    } end{&it};
    while (vlistNextSelectedCell(&it)) {
      const tocRow *row = rowAt(list, it.reportedRow);
      helpdocDocument *document = nullptr;
      if (row) vexSucceeds([&] { document = hclientFindDocument(d->client, row->text); });
      if (document) documents.push_back(document);
    }
  } else {
    for (int32_t i = 0; i < hclientGetDocumentCount(d->client); ++i) {
      helpdocDocument *document = nullptr;
      if (vexSucceeds([&] { document = hclientGetDocument(d->client, i); })) documents.push_back(document);
    }
  }
  // The array belongs to this function's vector and is gone when the command returns.
  hooks->searchShow(d->owner, d->client, documents.data(), static_cast<int>(documents.size()));
  return 1;
}

// ---- the module ------------------------------------------------------------------------------------

void shutdown() {
  Module &m = gModule;
  // The dialogs go before the pool, because a list being destroyed gives its records back to it.
  // dialogDestroy clears both module pointers on the way.
  if (m.dialog) vdialogDestroy(&m.dialog->dialog);
  if (m.dying) vdialogDestroy(&m.dying->dialog);
  forgetSavedSelection();
  if (m.space) vinstanceDestroy(&std::exchange(m.space, nullptr)->object.instance);
  if (m.rows) vpoolDestroy(std::exchange(m.rows, nullptr));
  for (vstr *&s : m.numbers) vstrDestroy(std::exchange(s, nullptr));
  m.newWindow = false;
  // Lets a later start fill the module again. The class pointers are not cleared here.
  m.started = false;
}

// Both list classes share loading, destruction and drawing; only the entry list watches the mouse
// button, to note a modifier. The class pointers must be set before a dialog is loaded, as
// listLoadInit and findList compare against them.
void buildClasses() {
  Module &m = gModule;
  vclassBuildOnce(&m.docListClass, vlistviewGetClass, vlistviewRECORD_SIZE, sizeof(vlistview), "doclist",
                  vclassSlot(vobjectSLOT_LOAD_INIT, listLoadInit), vclassSlot(vinstanceSLOT_DESTROY, listDestroy),
                  vclassSlot(vlistviewSLOT_DRAW_CELL, listDrawCell));
  vclassBuildOnce(&m.entryListClass, vlistviewGetClass, vlistviewRECORD_SIZE, sizeof(vlistview), "entrylist",
                  vclassSlot(vobjectSLOT_LOAD_INIT, listLoadInit), vclassSlot(vinstanceSLOT_DESTROY, listDestroy),
                  vclassSlot(vlistviewSLOT_DRAW_CELL, listDrawCell),
                  vclassSlot(vdialogItemSLOT_BUTTON_DOWN, entryButtonDown),
                  vclassSlot(vdialogItemSLOT_BUTTON_UP, entryButtonUp));
  vclassBuildOnce(&m.dialogClass, vdialogGetClass, vdialogRECORD_SIZE, sizeof(indexDialog), "indexDialog",
                  vclassSlot(vobjectSLOT_LOAD_INIT, dialogLoadInit), vclassSlot(vinstanceSLOT_DESTROY, dialogDestroy),
                  vclassSlot(vobjectSLOT_NOTIFY, dialogNotify));
}

void start() {
  Module &m = gModule;
  if (m.started) return;
  // The classes whose stored items the dialog loads by class name.
  vdialogItemListGetClass();
  vdialogLabelItemGetClass();
  vbuttonGetClass();
  vlistviewGetClass();
  browserGetDialogClass();
  names();
  // If a later step raises, the destructor runs shutdown, which copes with fields not yet filled,
  // and the next call begins afresh.
  struct Starting {
    bool done = false;
    ~Starting() {
      if (!done) shutdown();
    }
  } starting;
  // Set before the work so that a call to start from within it returns at once.
  m.started = true;
  buildClasses();
  m.rows = vpoolCreate(sizeof(tocRow));
  m.separator = ".";
  for (int i = 0; i < kPreparedNumbers; ++i)
    m.numbers[i] =
        vstrFromScribe(vnumPrintInteger(i, vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 0, -1), nullptr);
  m.space = tocMakeCommandSpace();
  starting.done = true;
  vmoduleAddShutdown(shutdown);
}

}  // namespace

vclass *tocGetDialogClass(void) {
  // The class pointer is null until the module has started, so each class getter starts it first.
  start();
  return gModule.dialogClass;
}
vclass *tocGetDocListClass(void) {
  start();
  return gModule.docListClass;
}
vclass *tocGetEntryListClass(void) {
  start();
  return gModule.entryListClass;
}

// Null before the first tocShow and again once the owner window has closed; asking does not start
// the module.
indexDialog *tocGetDialog(void) { return gModule.dialog; }

// The text belongs to the row record and is valid only until the list is refilled or destroyed.
const char *tocListCellText(vlist *list, int32_t row, int32_t column) {
  if (column != 0 || row < 0 || row >= vlistGetRowCount(list)) return nullptr;
  const tocRow *record = rowAt(list, row);
  return record ? record->text : nullptr;
}

// Returns the length written, without the terminating zero. A size of 4 turns "2.13" into "2.1"
// and answers 3. No table of positions is made for a single node, so each level is counted by
// positionOf.
int tocSectionNumber(helpdocDocument *document, const helpdocNode *node, char *buffer, int size) {
  start();
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  Text text{buffer, size};
  int32_t index = -1;
  // The index comes from the node's address, so a node outside the document's array leaves -1,
  // which is written as "***".
  if (document && node && document->nodes && node >= document->nodes && node < document->nodes + document->nodeCount)
    index = static_cast<int32_t>(node - document->nodes);
  sectionNumber(document, index, nullptr, text);
  return text.length;
}

// Counts from 1, and answers 1 as well for a node that is not in the document's array.
int32_t tocNodePosition(helpdocDocument *document, const helpdocNode *node) {
  if (!document || !node || !document->nodes || node < document->nodes || node >= document->nodes + document->nodeCount)
    return 1;
  return positionOf(document, static_cast<int32_t>(node - document->nodes));
}

vcommandSpace *tocMakeCommandSpace(void) {
  // The names must match those in names(), since commands are issued and enabled under these. Each
  // function answers 1 even when it has nothing to do.
  static const vcommandFunctionEntry kCommands[] = {
      {"Close Window", closeWindow, nullptr},
      {"Open Topic", openTopic, nullptr},
      {"Open Topic in New Window", openTopicInNewWindow, nullptr},
      {"Preferences", preferences, nullptr},
      {"Search", search, nullptr},
  };
  vinstanceGuard made(&vcommandSpaceCreate()->object.instance);
  auto *space = reinterpret_cast<vcommandSpace *>(made.get());
  vcommandSpaceAddDict(space, names().command,
                       vcommandCreateFunctionDict(vcommandGetFunctionClass(), kCommands,
                                                  static_cast<int>(std::size(kCommands))));
  // The caller becomes the owner; until here the guard destroys the space if filling it raises.
  return reinterpret_cast<vcommandSpace *>(made.release());
}

void tocShow(hclientContext *client, browserDialog *window) {
  start();
  if (!client || !window) return;
  Module &m = gModule;
  if (!m.dialog) {
    vdialog *loaded = helpsrvLoadDialog(names().tableOfContents);
    // The dialog comes from a resource, so its class is checked before the cast. One of the wrong
    // class is destroyed before the exception, and gModule.dialog stays null.
    if (!vclassIsSubclass(vdialogClassOf(loaded), m.dialogClass)) {
      vdialogDestroy(loaded);
      _vexGenerate(&vexArgClass, vexSetMessage, "the Table Of Contents is no indexDialog", vexSetProcedureName,
                   "tocShow", vexEND);
    }
    m.dialog = asIndex(loaded);
  }
  indexDialog *d = m.dialog;
  // Stays -1 when the window shows no node of the domain, and the Entry List then ends up with
  // nothing selected.
  int32_t k = -1;
  auto findCurrent = [&] {
    if (d->domain && window->document && window->document->nodes && validIndex(window->document, window->nodeIndex))
      k = hdomainFindResult(d->domain, window->document, &window->document->nodes[window->nodeIndex]);
  };
  // For the same window and a living, unchanged client the domain is kept, including a choice made
  // in Doc Sets. If the client is gone, liveClient empties the dialog and the other branch fills
  // it again.
  if (d->owner == window && liveClient(d) == client) {
    findCurrent();
  } else {
    // The old hook is removed even when the window stays the same and only the client differs, so
    // the hook is not added twice.
    if (browserDialog *old = std::exchange(d->owner, nullptr))
      vexSucceeds([&] { browserRemoveCloseHook(old, ownerClosed); });
    if (d->domain) hdomainDestroy(std::exchange(d->domain, nullptr));
    d->client = client;
    d->owner = window;
    browserAddCloseHook(window, ownerClosed);
    DomainGuard made(hdomainCreate());
    for (int32_t i = 0; i < hclientGetDocumentCount(client); ++i) {
      helpdocDocument *document = nullptr;
      // A document that fails to load is left out of the domain, yet fillDocSets still lists its
      // name; its row is then not selected.
      if (vexSucceeds([&] { document = hclientGetDocument(client, i); })) hdomainAddDocument(made.get(), document);
    }
    d->domain = made.release();
    hdomainCountResults(d->domain);
    findCurrent();
    fillDocSets(d);
    fillEntryList(d);
  }
  // Runs after the lists are filled, as it looks the rows up in them. Doc Sets is set to match the
  // domain in both cases.
  selectDocumentsAndNode(d, k);
  updateOpenCommands(d);
  helpsrvPlaceWindow(vdialogWindow(&d->dialog), vwindowGetRect(browserWindowOf(window)));
  helpsrvRaiseWindow(vdialogWindow(&d->dialog));
}

void tocForgetDocuments(helpdocDocument *const *documents, int count) {
  indexDialog *d = gModule.dialog;
  if (!d || !d->domain || count <= 0) return;
  const hdomainDomain *domain = d->domain;
  bool holds = false;
  // Compares addresses and stops at the first hit. A single document in common is enough to forget
  // the client and empty both lists, because the domain would otherwise keep pointing at it.
  for (int32_t i = 0; i < domain->documentCount && !holds; ++i)
    holds = std::find(documents, documents + count, domain->documents[i]) != documents + count;
  if (holds) forgetClient(d);
}

void tocShutdown(void) {
  // Does nothing for a module that never started or was already shut down.
  if (gModule.started) shutdown();
}
