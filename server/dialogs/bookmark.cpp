// Bookmarks: the table of ten slots, reading and writing it in the user
// file, every browser window's bookmark menu, adding and showing a
// bookmark, and the Bookmark Editor.
#include "server/dialogs/bookmark.h"

#include <cstring>
#include <utility>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenuitem.h"
#include "helpdoc/vhelpdoc.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "server/client/hclient.h"
#include "server/resource/helpsrv.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistitem.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

struct Names {
  const vname *bookmarks, *entryName, *documentName, *documentPath, *nodeNumber;
  const vname *editor, *listItem, *menuBar, *command, *clear, *closeWindow;
};

const Names &names() {
  static Names n;
  if (!n.bookmarks) {
    n.bookmarks = vnameInternLiteral("Bookmarks");
    n.entryName = vnameInternLiteral("Entry Name");
    n.documentName = vnameInternLiteral("Document Name");
    n.documentPath = vnameInternLiteral("Document Path");
    n.nodeNumber = vnameInternLiteral("Node Number");
    n.editor = vnameInternLiteral("Bookmark Editor");
    n.listItem = vnameInternLiteral("listitem");
    n.menuBar = vnameInternLiteral("Menu Bar");
    n.command = vnameInternLiteral("Command");
    n.clear = vnameInternLiteral("Clear");
    n.closeWindow = vnameInternLiteral("Close Window");
  }
  return n;
}

struct Module {
  bookmarkEntry *table;  // bookmarkMAX slots, or null until made
  int count;             // used slots: 0 .. count - 1
  int cursor;            // the slot the next bookmark takes
  int fixedCount;        // items of the bookmark menu before the bookmarks; -1 until counted
  vdialog *editor;       // made on first use
  vlistitem *list;       // the editor's item tagged "listitem", or null
  browserDialog *owner;  // the editor's window (its Data), or null
};

void **slot = nullptr;

void freeEntry(bookmarkEntry *entry) {
  vstrDestroy(std::exchange(entry->entryName, nullptr));
  vstrDestroy(std::exchange(entry->documentName, nullptr));
  if (vfsPath *path = std::exchange(entry->documentPath, nullptr)) vfsPathDestroy(path);
  entry->nodeNumber = 0;
}

void shutdownData(Module *m) {
  if (vdialog *editor = std::exchange(m->editor, nullptr)) vexDiscarding([&] { vdialogDestroy(editor); });
  m->list = nullptr;
  m->owner = nullptr;
  if (m->table) {
    for (int i = 0; i < bookmarkMAX; ++i) freeEntry(&m->table[i]);
    vmemFree(std::exchange(m->table, nullptr));
  }
  m->count = m->cursor = 0;
}

void moduleShutdown() {
  if (slot && *slot) shutdownData(static_cast<Module *>(*slot));
}

Module *module() {
  if (!slot) slot = vmoduleReserveSlot();
  if (!*slot) {
    // The browser module starts first, so that it ends after this one and
    // the editor goes while the windows it may name still exist.
    browserGetDialogClass();
    vmoduleAllocSlot(slot, sizeof(Module));
    auto *made = static_cast<Module *>(*slot);
    *made = Module{};
    made->fixedCount = -1;
    vmoduleAddShutdown(moduleShutdown);
  }
  return static_cast<Module *>(*slot);
}

// The table, made empty on first use.
bookmarkEntry *table(Module *m) {
  if (!m->table) {
    m->table = static_cast<bookmarkEntry *>(vmemAlloc(sizeof(bookmarkEntry) * bookmarkMAX));
    for (int i = 0; i < bookmarkMAX; ++i) m->table[i] = bookmarkEntry{};
  }
  return m->table;
}

vstr *copyOf(const vstr *s) { return s ? vstrCopy(s) : vstrFromBytes("", 0); }
vscribe *scribeOf(const vstr *s) { return s ? vscribeSized(s, vstrLength(s)) : vscribeLiteral(""); }

// ---- reading and writing the user file ------------------------------------------------------------

// The type of the entry under the tag, or -1 when there is none.
int entryType(vresource dict, const vname *tag) {
  uint32_t count = vresourceCount(dict);
  for (uint32_t i = 0; i < count; ++i)
    if (vresourceGetNthTag(dict, i) == tag) return vresourceGetType(dict, tag);
  return -1;
}

vresource userDict() {
  vapplication *application = vapplicationGetCurrent();
  return application ? vapplicationGetUserPrefDict(application) : 0;
}

// Reads one element into the entry: 1 when it is a whole bookmark, 0 when
// it is to be skipped (the entry then holds nothing).
bool readElement(vresource element, bookmarkEntry *entry) {
  if (vresourceGetType(element, nullptr) != vresDICTIONARY) return false;
  if (entryType(element, names().entryName) != vresSTRING) return false;
  if (entryType(element, names().documentName) != vresSTRING) return false;
  if (entryType(element, names().documentPath) != vresDICTIONARY) return false;
  if (entryType(element, names().nodeNumber) != vresINTEGER) return false;
  bookmarkEntry made{};
  bool whole = vexSucceeds([&] {
    made.documentPath = vfsPathLoad(vresourceGet(element, names().documentPath));
    made.entryName = vstrFromScribe(vresourceGetScribe(element, names().entryName), nullptr);
    made.documentName = vstrFromScribe(vresourceGetScribe(element, names().documentName), nullptr);
    made.nodeNumber = vresourceGetInteger(element, names().nodeNumber);
  });
  if (!whole) {
    freeEntry(&made);
    return false;
  }
  *entry = made;
  return true;
}

void readFrom(Module *m, vresource dict) {
  if (entryType(dict, names().bookmarks) != vresARRAY) return;
  vresource array = vresourceGet(dict, names().bookmarks);
  const uint32_t elements = vresourceCount(array);
  bookmarkEntry *t = table(m);
  for (uint32_t i = 0; i < elements && m->count < bookmarkMAX; ++i) {
    // An element the resource layer cannot even hand out is skipped too.
    bool whole = false;
    vexSucceeds([&] { whole = readElement(vresourceGetElement(array, i), &t[m->count]); });
    if (whole) m->count++;
  }
}

void writeTo(Module *m, vresource dict) {
  vresourceRemoveIfPresent(dict, names().bookmarks);
  vresource array =
      vresourceCreateArray(dict, names().bookmarks, vresDICTIONARY, static_cast<uint32_t>(m->count));
  for (int i = 0; i < m->count; ++i) {
    const bookmarkEntry &e = m->table[i];
    vresource element = vresourceGetElement(array, static_cast<uint32_t>(i));
    vresourceSetScribe(element, names().entryName, scribeOf(e.entryName));
    vresourceSetScribe(element, names().documentName, scribeOf(e.documentName));
    // A bookmark made in a client without a set file has no path to store;
    // the element then lacks it and is passed over when read again.
    if (e.documentPath) vfsPathStore(e.documentPath, vresourceCreate(element, names().documentPath, vresDICTIONARY));
    vresourceSetInteger(element, names().nodeNumber, e.nodeNumber);
  }
}

// ---- menus and the editor ---------------------------------------------------------------------------

bool isLiveWindow(browserDialog *window) {
  browserWindowIterator it;
  browserIterateWindows(&it);
  while (browserNextWindow(&it))
    if (it.current == window) return true;
  return false;
}

void fillEveryMenu() {
  // Collected first: refilling a menu never changes the list of windows,
  // but a walk that calls out is kept apart from it all the same.
  std::vector<browserDialog *> windows;
  browserWindowIterator it;
  browserIterateWindows(&it);
  while (browserNextWindow(&it)) windows.push_back(it.current);
  for (browserDialog *w : windows) bookmarkFillMenu(w);
}

void fillEditorList(Module *m) {
  if (!m->list) return;
  vlist *list = vlistitemGetList(m->list);
  vlistview *view = vlistitemView(m->list);
  // The rows are those of the table from now on: no old choice stays.
  if (list->rows > 0 && list->columns > 0 && view->selection)
    vlistUnselectRange(list, view->selection, 0, 0, list->rows, list->columns);
  vlistitemSetRowCount(m->list, m->count);
  auto *strings = reinterpret_cast<vliststr *>(list);
  for (int i = 0; i < m->count; ++i) vliststrSetCellString(strings, i, 0, scribeOf(m->table[i].entryName));
}

void menuItemChosen(vmenuItem *item, vevent *) {
  auto *window = static_cast<browserDialog *>(const_cast<void *>(vmenuItemGetData(item)));
  Module *m = module();
  if (!window || !window->bookmarkMenu || m->fixedCount < 0) return;
  const int position = vmenuGetItemIndex(window->bookmarkMenu, item);
  if (position < m->fixedCount) return;
  browserGoToBookmark(window, position - m->fixedCount);
}

void closeEditor(Module *m) {
  if (m->editor && vwindowIsOpen(&m->editor->window)) vwindowClose(&m->editor->window);
  m->owner = nullptr;
  if (m->editor) vwindowSetData(&m->editor->window, nullptr);
}

void moveBookmark(Module *m, int from, int to) {
  bookmarkEntry moved = m->table[from];
  if (from < to)
    std::memmove(&m->table[from], &m->table[from + 1], sizeof(bookmarkEntry) * static_cast<size_t>(to - from));
  else
    std::memmove(&m->table[to + 1], &m->table[to], sizeof(bookmarkEntry) * static_cast<size_t>(from - to));
  m->table[to] = moved;
}

// The list item's action: the end of a reorder drag moves the bookmark as
// the view moved its row; otherwise a double click shows the chosen
// bookmark in the editor's window.
void editorListNotify(vdialogItem *item, vevent *) {
  Module *m = module();
  auto *view = reinterpret_cast<vlistview *>(item);
  if ((view->attributes & (vlistviewREORDER_ROWS | vlistviewREORDER_COLUMNS)) &&
      (view->state & vlistviewSTATE_REORDERING)) {
    const int32_t from = view->reorderStart, to = view->reorderCurrent;
    if (view->reorderWhich != vlistROWS || from == to || from < 0 || to < 0 || from >= m->count || to >= m->count)
      return;
    moveBookmark(m, from, to);
    fillEveryMenu();
    return;
  }
  if (vlistviewGetClickCount(view) != 2) return;
  int32_t row = -1, column = -1;
  vlistGetFirstSelected(view->list, view->selection, &row, &column);
  if (row < 0 || row >= m->count || !m->owner || !isLiveWindow(m->owner)) return;
  browserGoToBookmark(m->owner, row);
}

int commandClose(vcommand *, vdict *) {
  closeEditor(module());
  return 1;
}

int commandClear(vcommand *, vdict *) {
  Module *m = module();
  if (!m->list || !m->table) return 1;
  vlist *list = vlistitemGetList(m->list);
  vlistSelection *selection = vlistitemView(m->list)->selection;
  int kept = 0;
  for (int i = 0; i < m->count; ++i) {
    const bool chosen = i < list->rows && list->columns > 0 && vlistIsCellSelected(list, selection, i, 0);
    if (chosen) {
      freeEntry(&m->table[i]);
    } else {
      m->table[kept++] = std::exchange(m->table[i], bookmarkEntry{});
    }
  }
  for (int i = kept; i < m->count; ++i) m->table[i] = bookmarkEntry{};
  m->count = kept;
  m->cursor = kept % bookmarkMAX;
  fillEveryMenu();
  fillEditorList(m);
  bookmarkSave();
  return 1;
}

int commandEnabled(vcommand *, vdict *arguments) {
  if (arguments) vdictSet(arguments, vnameInternLiteral("Dispatch"), vnameInternLiteral("Enabled"));
  return 1;
}

// The Clear button's action. "Clear" is also an edit command of every
// dialog item, which would take it before the editor's own command, so the
// button issues it to the editor directly.
void clearButtonNotify(vdialogItem *, vevent *event) {
  Module *m = module();
  if (m->editor) vobjectIssueCommand(&m->editor->window.object, names().clear, event);
}

vdialog *editor(Module *m) {
  if (m->editor) return m->editor;
  // The classes the stored dialog names are found by name once built.
  vlistitemGetClass();
  vbuttonGetClass();
  vdialog *made = helpsrvLoadDialog(names().editor);
  struct Undo {
    vdialog *dialog;
    ~Undo() {
      if (dialog) vdialogDestroy(dialog);
    }
  } undo{made};
  static const vcommandFunctionEntry kCommands[] = {
      {"Close Window", commandClose, commandEnabled},
      {"Clear", commandClear, commandEnabled},
  };
  vcommandSpace *space = vcommandSpaceCreate();
  vwindowSetSpaceOwned(&made->window, space);
  vcommandSpaceAddDict(space, names().command, vcommandCreateFunctionDict(vcommandGetFunctionClass(), kCommands, 2));
  vdialogItem *item = helpsrvFindItem(made, names().listItem);
  vlistitem *list = item && vlistitemIsListItem(vdialogItemObject(item)) ? reinterpret_cast<vlistitem *>(item) : nullptr;
  if (list) vdialogItemSetNotify(item, editorListNotify);
  if (vdialogItem *clear = helpsrvFindItem(made, names().clear)) vdialogItemSetNotify(clear, clearButtonNotify);
  m->editor = std::exchange(undo.dialog, nullptr);
  m->list = list;
  return m->editor;
}

}  // namespace

// ---- the interface ---------------------------------------------------------------------------------

void bookmarkLoad(void) {
  Module *m = module();
  // What the file holds replaces the table.
  bookmarkEntry *t = table(m);
  for (int i = 0; i < bookmarkMAX; ++i) freeEntry(&t[i]);
  m->count = 0;
  vresource dict = userDict();
  if (dict) readFrom(m, dict);
  m->cursor = m->count % bookmarkMAX;
  fillEveryMenu();
  fillEditorList(m);
}

void bookmarkInitMenu(vmenu *menu) {
  Module *m = module();
  if (m->fixedCount < 0 && menu) m->fixedCount = vmenuGetItemCount(menu);
  table(m);
}

void bookmarkFillMenu(browserDialog *window) {
  Module *m = module();
  vmenu *menu = window ? window->bookmarkMenu : nullptr;
  if (!menu || m->fixedCount < 0) return;
  while (vmenuGetItemCount(menu) > m->fixedCount) {
    vmenuItem *item = vmenuGetItemAt(menu, vmenuGetItemCount(menu) - 1);
    vmenuRemoveItem(menu, item);
    vmenuItemDestroy(item);
  }
  for (int i = 0; i < m->count; ++i) {
    vmenuItem *item = vmenuItemCreateOfClass(vmenuItemGetClass());
    vinstanceGuard held(&vmenuItemObject(item)->instance);
    vmenuItemSetNotify(item, menuItemChosen);
    vmenuItemSetData(item, window);
    vmenuItemSetAccelerator(item, (static_cast<int32_t>(bookmarkKEYS[i]) << 16) | 0x8);
    vmenuItemSetTitle(item, scribeOf(m->table[i].entryName));
    vmenuAddItem(menu, item);
    held.release();
  }
  if (vwindowIsOpen(browserWindowOf(window))) {
    if (vdialogItem *bar = helpsrvFindItem(browserDialogOf(window), names().menuBar)) {
      vdialogItemClose(bar);
      vdialogItemOpen(bar);
    }
  }
}

void bookmarkAdd(browserDialog *window, hclientContext *client) {
  Module *m = module();
  helpdocDocument *document = window ? window->document : nullptr;
  if (!document || window->nodeIndex < 0 || window->nodeIndex >= document->nodeCount || !document->nodes) {
    vwindowBeep();
    return;
  }
  bookmarkEntry made{};
  struct Free {
    bookmarkEntry *entry;
    ~Free() {
      if (entry) freeEntry(entry);
    }
  } undo{&made};
  made.documentName = copyOf(document->title);
  if (const vfsPath *path = client ? client->docSetPath : nullptr) {
    if ((path->type & vfsPathTYPE_MASK) == vfsPathTYPE_RELATIVE)
      made.documentPath = vfsPathResolve(vfsGetCurrentDirectory(), path);
    else
      made.documentPath = vfsPathCopy(path);
  }
  made.entryName = copyOf(document->nodes[window->nodeIndex].title);
  made.nodeNumber = window->nodeIndex;
  undo.entry = nullptr;

  bookmarkEntry *t = table(m);
  freeEntry(&t[m->cursor]);
  t[m->cursor] = made;
  if (m->cursor >= m->count) m->count = m->cursor + 1;
  m->cursor = (m->cursor + 1) % bookmarkMAX;
  fillEveryMenu();
  fillEditorList(m);
  bookmarkSave();
}

void bookmarkGoTo(browserDialog *window, hclientContext *client, int index) {
  Module *m = module();
  if (!window || !client || !m->table || index < 0 || index >= m->count) {
    vwindowBeep();
    return;
  }
  const bookmarkEntry &entry = m->table[index];
  helpdocDocument *document = nullptr;
  bool had = vexSucceeds([&] { document = hclientFindDocument(client, entry.documentName); });
  if (!had && entry.documentPath) {
    vexSucceeds([&] {
      hclientAddDocumentFromFile(client, entry.documentName, entry.documentPath);
      document = hclientFindDocument(client, entry.documentName);
    });
  }
  if (!document) {
    vwindowBeep();
    return;
  }
  const int32_t node = entry.nodeNumber;
  if (!vexSucceeds([&] { browserShowNodeIndex(window, document, node, browserSHOW_RECORD); })) vwindowBeep();
}

void bookmarkShowEditor(browserDialog *window) {
  if (!window) return;
  Module *m = module();
  table(m);
  vdialog *e = editor(m);
  m->owner = window;
  vwindowSetData(&e->window, window);
  fillEditorList(m);
  if (!vwindowIsOpen(&e->window)) helpsrvPlaceWindow(&e->window, vwindowGetRect(browserWindowOf(window)));
  helpsrvRaiseWindow(&e->window);
}

void bookmarkEditorWindowClosed(browserDialog *window) {
  if (!slot || !*slot) return;
  Module *m = module();
  if (m->owner && m->owner == window) closeEditor(m);
}

void bookmarkSave(void) {
  Module *m = module();
  if (!m->table) return;
  vresource dict = userDict();
  if (!dict) return;
  writeTo(m, dict);
  // On disk at once, so that a bookmark just made outlives a crash. A
  // write that fails keeps the old file; the exit write-back tries again.
  vapplicationFlushUserPrefs();
}

void bookmarkShutdown(void) { moduleShutdown(); }

void bookmarkFillHooks(browserHooks *hooks) {
  hooks->bookmarkInitMenu = bookmarkInitMenu;
  hooks->bookmarkFillMenu = bookmarkFillMenu;
  hooks->bookmarkAdd = bookmarkAdd;
  hooks->bookmarkGoTo = bookmarkGoTo;
  hooks->bookmarkShowEditor = bookmarkShowEditor;
  hooks->bookmarkEditorWindowClosed = bookmarkEditorWindowClosed;
}

int bookmarkGetCount(void) { return slot && *slot ? module()->count : 0; }
int bookmarkGetCursor(void) { return slot && *slot ? module()->cursor : 0; }
const bookmarkEntry *bookmarkGetEntry(int index) {
  if (!slot || !*slot) return nullptr;
  Module *m = module();
  if (!m->table || index < 0 || index >= bookmarkMAX) return nullptr;
  return &m->table[index];
}
int bookmarkGetFixedItemCount(void) { return slot && *slot ? module()->fixedCount : -1; }
vdialog *bookmarkGetEditor(void) { return slot && *slot ? module()->editor : nullptr; }
browserDialog *bookmarkGetEditorOwner(void) { return slot && *slot ? module()->owner : nullptr; }
