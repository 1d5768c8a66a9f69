// List items: a list view with a string list of its own, one column that
// can follow its widest text, and a height asked for in rows.
#include "view/listview/vlistitem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dialog/item/vdialogitem.h"
#include "resource/objects/vobject.h"
#include "resource/objects/vobjectload.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"
#include "window/font/vfont.h"

namespace {

// Both readStored and itemSetVisibleRows refuse a row count above this limit, so a stored item and
// a running one keep the same range.
constexpr int32_t kLargestVisibleRows = 32767;

vclass *itemClass;
vclass *listClass;
// The depth of nested vertical-bar changes of any item: the column is
// fitted after the outermost.
int barDepth;

vlistitem *asItem(void *object) { return static_cast<vlistitem *>(object); }

// Takes the operation from the list view's class instead of the object's own class. Through the
// object's class an override such as itemOpen would find itself again and recurse without end.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vlistviewGetClass(), slot)(args...);
}
// The same for the list's overrides, with the string list's class as the parent.
template <int N, class F, class... A>
auto superList(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vliststrGetClass(), slot)(args...);
}

// Raises the exception and does not come back. _vexGenerate has to leave by throwing, because the
// compiler is told that nothing follows it.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

struct Names {
  const vname *autowidth, *list, *visibleRows, *selectMethod, *atLeastOne, *font;
};
// Interns the tags on first use. Autowidth is the field tested and is filled last, so a first call
// broken off halfway leaves it null and the next call interns the whole set again.
const Names &names() {
  static Names n;
  if (!n.autowidth) {
    n.list = vnameInternLiteral("List");
    n.visibleRows = vnameInternLiteral("VisibleRows");
    n.selectMethod = vnameInternLiteral("SelectMethod");
    n.atLeastOne = vnameInternLiteral("AtLeastOneSelection");
    n.font = vnameInternLiteral("Font");
    n.autowidth = vnameInternLiteral("Autowidth");
  }
  return n;
}

// The stored names of the select methods 1 .. 4.
constexpr const char *kMethodNames[] = {"Free Selection", "One Only Selection", "Rectangular Selection",
                                        "No Selection"};

// Interned names are compared by pointer. The method is the index plus one: "Rectangular
// Selection" at index 2 gives 3. A name outside the table falls back to one-only selection.
int methodOfName(const vname *name) {
  for (int m = 0; m < 4; ++m)
    if (name == vnameInternLiteral(kMethodNames[m])) return m + 1;
  return vlistONE_ONLY_SELECTION;
}

// A view can be handed a list of another class, which has no owner field. The casts to
// vlistitemList in copyOwnFields and itemSetList rely on this test.
bool isItemList(const vlist *list) {
  return list && vinstanceIsKindOf(&list->object.instance, vlistitemGetListClass());
}

bool autowidth(const vlistitem *item) { return (item->itemFlags & vlistitemAUTOWIDTH) != 0; }

int cellInset(vlistitem *item) { return vlistviewGetCellInset(vlistitemClassOf(item)); }
int textInset(vlistitem *item) { return vlistviewGetTextInset(vlistitemClassOf(item)); }

// Rounds a 16.16 fixed-point value to the nearest whole number, halves upwards: 0x18000 (1.5) plus
// 0x8000 is 0x20000, which gives 2, while 0x14000 (1.25) gives 1.
int roundFixed(int64_t v) { return static_cast<int>(std::clamp<int64_t>((v + 0x8000) >> 16, INT32_MIN, INT32_MAX)); }

int32_t naturalWidth(vlistitem *item, int32_t row) {
  int width = 0, height = 0;
  vlistviewGetCellNaturalSize(&item->view, row, 0, &width, &height);
  return width;
}

// The widest text of column 0, kept only above 0.
void measure(vlistitem *item) {
  // This asks for the size of each row's text, so its cost grows with the list. listSetCellValue
  // avoids it wherever the old and new widths of one cell settle the question.
  vlist *list = item->view.list;
  int32_t widest = 0;
  if (list && list->columns > 0)
    for (int32_t row = 0; row < list->rows; ++row) widest = std::max(widest, naturalWidth(item, row));
  item->widest = widest;
}

// Every column as wide as the widest text, and at least the content.
void fit(vlistitem *item) {
  if (!item->view.list) return;
  // With a widest text of 60 and a text inset of 5 the text wants 70. Content 200 wide with a cell
  // inset of 1 offers 198, and the larger wins. The base setter adds the cell inset on both sides
  // again, so the column ends up 200 wide. The lower bound 0 also keeps out -1, which that setter
  // reads as "default width".
  const int64_t wanted = 2 * int64_t{textInset(item)} + std::max(item->widest, 0);
  const int64_t filling = int64_t{item->view.content.width} - 2 * int64_t{cellInset(item)};
  const int64_t width = std::clamp<int64_t>(std::max(wanted, filling), 0, 32767);
  vlistviewSetColumnWidth(&item->view, vlistsizeALL_COLUMNS, static_cast<int32_t>(width));
}

// Lays the view out once, then fits the column.
void layOutAndFit(vlistitem *item) {
  // fit reads the content width, which a new rectangle or scroll bar has made stale. On an open
  // view the layout therefore has to come first; a closed one is fitted to the content width it
  // has.
  if (item->view.item.flags & vdialogItemOPEN) _vlistviewUpdateLayout(&item->view);
  fit(item);
}

// ---- the list's operations ------------------------------------------------------------------------

void listInit(vinstance *instance) {
  superList(vinstanceSLOT_INIT, instance);
  reinterpret_cast<vlistitemList *>(instance)->owner = nullptr;
}

void listLoadInit(vobject *memory, vresource resource) {
  // The memory is still raw here. The owner is cleared before the base loads the cells, because
  // listSetCellValue reads it if a cell is set during loading. It is cleared again afterwards so
  // that the loaded list starts without an item.
  reinterpret_cast<vlistitemList *>(memory)->owner = nullptr;
  superList(vobjectSLOT_LOAD_INIT, memory, resource);
  reinterpret_cast<vlistitemList *>(memory)->owner = nullptr;
}

// With an owner whose column follows its widest text, the widest text is
// kept up to date around the change of a text of column 0.
void listSetCellValue(vlist *list, int32_t row, int32_t column, vword value) {
  vlistitem *item = reinterpret_cast<vlistitemList *>(list)->owner;
  // Only column 0 of the list attached to a live item with Autowidth needs the bookkeeping. The
  // other cases, a null value among them, go straight to the base.
  if (!item || !autowidth(item) || !value || column != 0 || item->view.list != list ||
      (item->itemFlags & vlistitemDESTROYING)) {
    superList(vlistSLOT_SET_CELL_VALUE, list, row, column, value);
    return;
  }
  // The old width has to be read before the base replaces the text. A cell outside the list counts
  // as 0 wide.
  const bool inside = row >= 0 && row < list->rows && column < list->columns;
  const int32_t old = inside ? naturalWidth(item, row) : 0;
  superList(vlistSLOT_SET_CELL_VALUE, list, row, column, value);
  const int32_t now = naturalWidth(item, row);
  // With a widest text of 80, changing an 80 wide cell to 50 may leave another row as the widest,
  // so the column is measured again. Changing it to 100 just raises the record, and changing a 50
  // wide cell to 40 alters nothing.
  if (inside && old >= item->widest && now < old) {
    measure(item);
    fit(item);
  } else if (now > item->widest) {
    item->widest = now;
    fit(item);
  }
}

// ---- the item's operations ------------------------------------------------------------------------

void itemInit(vinstance *instance) {
  super(vinstanceSLOT_INIT, instance);
  vlistitem *item = asItem(instance);
  item->itemFlags = vlistitemAUTOWIDTH;
  item->widest = 0;
  item->visibleRows = 0;
  // The bar is made while there is no list yet, so itemSetVerticalBar does not try to fit the
  // column.
  vlistviewSetVerticalBar(&item->view, 1);
  vlistviewSetList(&item->view, vlistitemCreateList(item));
  // This has to follow the attaching of the list: the base creates the selection then and, with no
  // earlier list, gives it free selection.
  vlistSetSelectMethod(item->view.list, item->view.selection, vlistONE_ONLY_SELECTION);
}

void itemDestroy(vinstance *instance) {
  vlistitem *item = asItem(instance);
  // The flag goes up first, so that a text changed during the teardown no longer measures or fits
  // the dying item.
  item->itemFlags |= vlistitemDESTROYING;
  // Detaching through the item's own operation also destroys the list. The base teardown merely
  // lets go of its list, so this has to happen before it.
  vexDiscarding([&] { vlistviewSetList(&item->view, nullptr); });
  super(vinstanceSLOT_DESTROY, instance);
}

// Copies the Autowidth bit alone and leaves the target's other flags as they are. The cloned list
// has to report to the target; reporting to the source would measure the wrong item.
void copyOwnFields(const vlistitem *from, vlistitem *to) {
  to->visibleRows = from->visibleRows;
  to->widest = from->widest;
  to->itemFlags = static_cast<uint16_t>((to->itemFlags & ~vlistitemAUTOWIDTH) | (from->itemFlags & vlistitemAUTOWIDTH));
  if (isItemList(to->view.list)) reinterpret_cast<vlistitemList *>(to->view.list)->owner = to;
}

void itemCopy(vobject *source, vobject *target) {
  if (source == target) return;
  super(vobjectSLOT_COPY, source, target);
  copyOwnFields(asItem(source), asItem(target));
}

vobject *itemCopyInit(vobject *source, vobject *memory) {
  // The memory is first made a complete new item, because the copy starts by detaching and
  // destroying the target's list. If the copy fails, that complete item can be torn down in the
  // normal way.
  itemInit(&memory->instance);
  try {
    itemCopy(source, memory);
  } catch (...) {
    itemDestroy(&memory->instance);
    throw;
  }
  vlistitem *item = asItem(memory);
  // The widest text is measured on the copy itself, with its own list and the font determined for
  // it, and replaces the value taken over from the source.
  if (autowidth(item)) measure(item);
  return memory;
}

// What the item's own tags hold, read and checked before anything is made.
struct Stored {
  bool hasAutowidth = false, autowidth = false;
  int32_t visibleRows = 0;
  bool hasMethod = false;
  int method = vlistONE_ONLY_SELECTION;
  bool hasAtLeastOne = false, atLeastOne = false;
};

// Optional tags that are absent keep the defaults in Stored. A VisibleRows of 40000 raises
// Arg/Range here, before a list or an item exists that would need undoing.
Stored readStored(vresource resource) {
  const Names &n = names();
  Stored s;
  int32_t value = 0;
  if (vresourceTestGetInteger(resource, n.autowidth, &value)) s.hasAutowidth = true, s.autowidth = value != 0;
  if (vresourceTestGetInteger(resource, n.visibleRows, &value)) {
    if (value < 0 || value > kLargestVisibleRows)
      fail(&vexArgRangeClass, "a stored list item's VisibleRows does not fit 0 .. 32767", "vlistitemLoad");
    s.visibleRows = value;
  }
  const vname *method = nullptr;
  if (vresourceTestGetTag(resource, n.selectMethod, &method)) s.hasMethod = true, s.method = methodOfName(method);
  if (vresourceTestGetInteger(resource, n.atLeastOne, &value)) s.hasAtLeastOne = true, s.atLeastOne = value != 0;
  return s;
}

void destroyList(vlist *list) {
  if (list) vexDiscarding([&] { vlistDestroy(list); });
}

void itemLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  const Stored s = readStored(resource);
  // The stored list is loaded first: nothing of the item is made when it
  // is refused.
  vlist *loaded = nullptr;
  vresource entry;
  if (vresourceTestGet(resource, n.list, &entry))
    loaded = reinterpret_cast<vlist *>(vobjectLoadNewOfClass(
        entry, vlistitemGetListClass(), "a list item's \"List\" is not a vlistitemList", "vlistitemLoad"));
  // Owns the loaded list until the view takes it over. If the base load throws, the destructor
  // destroys the list; the exchange further down empties the holder so that the list is not
  // destroyed twice.
  struct Held {
    vlist *list;
    ~Held() { destroyList(list); }
  } held{loaded};
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vlistitem *item = asItem(memory);
  item->widest = 0;
  item->visibleRows = 0;
  item->itemFlags = vlistitemAUTOWIDTH;
  vlistview *view = &item->view;
  // The base load has already made the bars. They are noted here and set again once the list is
  // attached: the bars themselves stay, but itemSetVerticalBar then has a list to fit the column
  // to.
  const bool horizontal = view->horizontalBar != nullptr, vertical = view->verticalBar != nullptr;
  // Without the tag Autowidth stays on; just a stored 0 turns it off. The width -1 marks that
  // nothing is being measured, as in itemSetAutowidth.
  if (s.hasAutowidth && !s.autowidth) {
    item->itemFlags &= static_cast<uint16_t>(~vlistitemAUTOWIDTH);
    item->widest = -1;
  }
  vlist *list = std::exchange(held.list, nullptr);
  if (!list) list = vlistitemCreateList(item);
  vlistviewSetList(view, list);
  vlistviewSetHorizontalBar(view, horizontal);
  vlistviewSetVerticalBar(view, vertical);
  item->visibleRows = s.visibleRows;
  // Method and at-least-one are applied after the list is attached, since attaching makes a new
  // selection and would lose them.
  vlistSetSelectMethod(list, view->selection, s.method);
  if (s.hasAtLeastOne) vlistSetSelectionAtLeastOne(list, view->selection, s.atLeastOne);
  if (autowidth(item) && loaded) measure(item);
}

void itemStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vlistitem *item = asItem(object);
  vlist *list = item->view.list;
  vlistSelection *s = item->view.selection;
  // VisibleRows, the list and AtLeastOneSelection are written conditionally. Without the removal,
  // an older value in the same resource would survive a store that leaves the tag out.
  for (const vname *tag : {n.visibleRows, n.list, n.selectMethod, n.atLeastOne, n.autowidth})
    vresourceRemoveIfPresent(resource, tag);
  if (item->visibleRows > 0) vresourceSetInteger(resource, n.visibleRows, item->visibleRows);
  if (list) vobjectStore(&list->object, vresourceCreate(resource, n.list, vresDICTIONARY));
  // The clamp keeps the index within the four names: a method of 0 is stored as "Free Selection".
  const int method = s ? std::clamp<int>(s->method, 1, 4) : vlistONE_ONLY_SELECTION;
  vresourceSetTag(resource, n.selectMethod, vnameInternLiteral(kMethodNames[method - 1]));
  if (s && (s->flags & vlistSelectionAT_LEAST_ONE)) vresourceSetInteger(resource, n.atLeastOne, 1);
  vresourceSetInteger(resource, n.autowidth, autowidth(item) ? 1 : 0);
}

void itemPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vlistitem *item = asItem(object);
  // A new font changes the width of the texts, so the old record is worthless and column 0 is
  // measured from scratch before the base passes the news on.
  if (selector == names().font && autowidth(item)) {
    measure(item);
    fit(item);
  }
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, notification);
}

void itemOpen(vdialogItem *dialogItem) {
  super(vdialogItemSLOT_OPEN, dialogItem);
  vlistitem *item = asItem(dialogItem);
  if (autowidth(item)) layOutAndFit(item);
}

void itemNaturalSize(vdialogItem *dialogItem, int *width, int *height) {
  vlistitem *item = asItem(dialogItem);
  vlistsize *g = item->view.geometry;
  // Without a row height the base could not tell how tall the rows are. A font 16 pixels high with
  // a cell inset of 1 gives a default of 18. A height set earlier is left alone.
  if (g && g->defaultHeight < 0 && g->fixedHeight < 0) {
    const int font = roundFixed(vfontGetHeight(vdialogItemDetermineFont(dialogItem)));
    vlistsizeSetDefaultHeight(g, font + 2 * cellInset(item));
  }
  super(vdialogItemSLOT_GET_NATURAL_SIZE, dialogItem, width, height);
}

void itemSetRect(vdialogItem *dialogItem, const vrect *rect) {
  super(vdialogItemSLOT_SET_RECT, dialogItem, rect);
  vlistitem *item = asItem(dialogItem);
  if (autowidth(item)) layOutAndFit(item);
}

void itemCellNaturalSize(vlistview *view, int32_t row, int32_t column, int *width, int *height) {
  *width = 0;
  *height = -1;
  vlist *list = view->list;
  if (!list || row < 0 || column < 0 || row >= list->rows || column >= list->columns) return;
  const char *text = vlistGetCellText(list, row, column);
  // No text, an empty text or no font counts as width 0, so measure can take the maximum without
  // special cases. The height stays -1: this operation gives none.
  if (!text || !*text) return;
  vfont *font = vdialogItemDetermineFont(&view->item);
  if (!font) return;
  *width = roundFixed(vfontStringWidth(font, text, std::strlen(text)));
}

void itemSetVerticalBar(vlistview *view, int on) {
  ++barDepth;
  // The destructor lowers the depth even when the base throws. A depth left too high would stop
  // the fitting for good.
  struct Depth {
    ~Depth() { --barDepth; }
  } depth;
  super(vlistviewSLOT_SET_VERTICAL_BAR, view, on);
  vlistitem *item = asItem(view);
  if (barDepth == 1 && autowidth(item) && view->list) layOutAndFit(item);
}

void itemSetList(vlistview *view, vlist *list) {
  vlist *old = view->list;
  // The owner is set before the base attaches the list, so that the list is already linked while
  // the view lays itself out.
  if (isItemList(list)) reinterpret_cast<vlistitemList *>(list)->owner = asItem(view);
  super(vlistviewSLOT_SET_LIST, view, list);
  // The old list is destroyed after the base has removed its observer and selections, which need
  // the list alive. Setting the same list again must not destroy it. Its owner is cleared first,
  // so that a dying list no longer reaches the item.
  if (old && old != list) {
    if (isItemList(old)) reinterpret_cast<vlistitemList *>(old)->owner = nullptr;
    destroyList(old);
  }
}

void itemGridSize(vlistview *view, int32_t *width, int32_t *height) {
  super(vlistviewSLOT_GET_GRID_SIZE, view, width, height);
  vlistitem *item = asItem(view);
  // Ten visible rows of height 18 ask for 180, whatever the list holds. If neither a default nor a
  // fixed height is known, the base's height stays.
  if (item->visibleRows > 0) {
    const vlistsize *g = view->geometry;
    const int32_t rowHeight = g->defaultHeight >= 0 ? g->defaultHeight : g->fixedHeight;
    if (rowHeight >= 0)
      *height = static_cast<int32_t>(std::min<int64_t>(int64_t{item->visibleRows} * rowHeight, INT32_MAX));
  }
  // A widest text of 60 with cell inset 1 and text inset 5 asks for 2 * (1 + 5) + 60 = 72, the
  // column width that fit arrives at for the text alone.
  if (autowidth(item))
    *width = static_cast<int32_t>(
        std::min<int64_t>(2 * (int64_t{cellInset(item)} + textInset(item)) + std::max(item->widest, 0), INT32_MAX));
}

vlist *itemCreateList(vlistitem *) { return reinterpret_cast<vlist *>(vlistCreate(vlistitemGetListClass())); }

void itemSetAutowidth(vlistitem *item, int on) {
  if (on) {
    // Measuring is needed just on the change from off to on, since the record is kept up to date
    // while the option is on. Turning it off leaves the column at its present width.
    const bool was = autowidth(item);
    item->itemFlags |= vlistitemAUTOWIDTH;
    if (!was && item->view.list) {
      measure(item);
      fit(item);
    }
    return;
  }
  item->widest = -1;
  item->itemFlags &= static_cast<uint16_t>(~vlistitemAUTOWIDTH);
}

void itemSetVisibleRows(vlistitem *item, int rows) {
  if (rows < 0 || rows > kLargestVisibleRows)
    fail(&vexArgRangeClass, "visible rows do not fit 0 .. 32767", "vlistitemSetVisibleRows");
  if (rows == item->visibleRows) return;
  item->visibleRows = rows;
  _vlistviewSendMinSize(&item->view);
}

// Builds both classes, whichever getter is called first. The overrides take their parents from
// vlistviewGetClass and vliststrGetClass.
void buildClasses() {
  vlistviewGetClass();
  vclassBuildOnce(&listClass, vliststrGetClass, vliststrRECORD_SIZE, sizeof(vlistitemList), "vlistitemList",
                  vclassSlot(vinstanceSLOT_INIT, listInit), vclassSlot(vobjectSLOT_LOAD_INIT, listLoadInit),
                  vclassSlot(vlistSLOT_SET_CELL_VALUE, listSetCellValue));
  vclassBuildOnce(
      &itemClass, vlistviewGetClass, vlistitemRECORD_SIZE, sizeof(vlistitem), "vlistitem",
      vclassSlot(vinstanceSLOT_INIT, itemInit), vclassSlot(vinstanceSLOT_DESTROY, itemDestroy),
      vclassSlot(vobjectSLOT_COPY, itemCopy), vclassSlot(vobjectSLOT_COPY_INIT, itemCopyInit),
      vclassSlot(vobjectSLOT_LOAD_INIT, itemLoadInit), vclassSlot(vobjectSLOT_STORE, itemStore),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, itemPropagateNotify), vclassSlot(vdialogItemSLOT_OPEN, itemOpen),
      vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, itemNaturalSize), vclassSlot(vdialogItemSLOT_SET_RECT, itemSetRect),
      vclassSlot(vlistviewSLOT_GET_CELL_NATURAL_SIZE, itemCellNaturalSize),
      vclassSlot(vlistviewSLOT_SET_VERTICAL_BAR, itemSetVerticalBar), vclassSlot(vlistviewSLOT_SET_LIST, itemSetList),
      vclassSlot(vlistviewSLOT_GET_GRID_SIZE, itemGridSize), vclassSlot(vlistitemSLOT_CREATE_LIST, itemCreateList),
      vclassSlot(vlistitemSLOT_SET_AUTOWIDTH, itemSetAutowidth),
      vclassSlot(vlistitemSLOT_SET_VISIBLE_ROWS, itemSetVisibleRows));
}

}  // namespace

vclass *vlistitemGetClass(void) {
  if (!itemClass) buildClasses();
  return itemClass;
}

vclass *vlistitemGetListClass(void) {
  if (!listClass) buildClasses();
  return listClass;
}

vlistitem *vlistitemCreate(void) { return reinterpret_cast<vlistitem *>(vlistviewCreateOfClass(vlistitemGetClass())); }

void vlistitemDestroy(vlistitem *item) { vlistviewDestroy(&item->view); }

int vlistitemIsListItem(const vobject *object) {
  return object && vinstanceIsKindOf(&object->instance, vlistitemGetClass());
}

int32_t vlistitemGetSelectedRow(vlistitem *item) {
  vlist *list = item->view.list;
  vlistSelection *s = item->view.selection;
  // An empty selection is answered before the list is asked for a first cell, so -1 means no list,
  // no selection or nothing selected.
  if (!list || !s || s->count == 0) return -1;
  int32_t row = -1, column = -1;
  vlistGetFirstSelected(list, s, &row, &column);
  return row;
}

void vlistitemSetRowCount(vlistitem *item, int32_t rows) {
  vlist *list = item->view.list;
  if (!list) return;
  vlistSetCount(list, rows, vlistROWS);
  // Rows without a column hold no cells. Columns that exist already are left alone, even when
  // there are several.
  if (list->columns == 0) vlistSetCount(list, 1, vlistCOLUMNS);
}
