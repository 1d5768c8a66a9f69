// The list view: its class and look data, fields and life cycle, attaching
// lists and selections, the option setters, row and column sizes, scroll
// bars, and the stored form.
#include "view/listview/vlistview.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dialog/control/vscrollbar.h"
#include "dialog/item/vdialogitemsub.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "view/listview/vlistview_int.h"
#include "window/look/vlaf.h"

namespace {

// Raises the exception and does not come back; _vexGenerate has to leave by throwing, because the
// compiler is told that nothing follows it.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

struct Names {
  const vname *font, *minSize, *focusRow, *focusColumn, *attributes, *scrollBarMargin, *hScrollValue,
      *vScrollValue, *constantWidth, *constantHeight;
};

// Font is the field tested and is filled last, so a first call that breaks off halfway is repeated
// in full by the next one.
const Names &names() {
  static Names n;
  if (!n.font) {
    n.minSize = vnameInternLiteral("MinSize");
    n.focusRow = vnameInternLiteral("FocusRow");
    n.focusColumn = vnameInternLiteral("FocusColumn");
    n.attributes = vnameInternLiteral("Attributes");
    n.scrollBarMargin = vnameInternLiteral("ScrollBarMargin");
    n.hScrollValue = vnameInternLiteral("HScrollValue");
    n.vScrollValue = vnameInternLiteral("VScrollValue");
    n.constantWidth = vnameInternLiteral("ConstantWidth");
    n.constantHeight = vnameInternLiteral("ConstantHeight");
    n.font = vnameInternLiteral("Font");
  }
  return n;
}

// The class and the kind of look it was built for. The kind is read once in buildClass, so the
// insets and border width in the class belong to the look that was current then.
struct Module {
  vclass *cls;
  int kind;
} state;

// The look's class data: cell inset, text inset, border width.
struct LookData {
  int cellInset, textInset, borderWidth;
};
// Looks without a case of their own get no cell inset and no border width, but the same text inset
// of 5.
LookData lookData(int kind) {
  switch (kind) {
    case vlafWINDOWS: return {1, 5, 1};
    case vlafMOTIF: return {1, 5, 2};
    case vlafOPEN_LOOK: return {1, 5, 1};
    case vlafCUA: return {2, 5, 2};
    case vlafWIN95: return {1, 5, 2};
    default: return {0, 5, 0};
  }
}

// The look flag that makes bars sit flush against the content.
constexpr uint32_t kLookFlushBars = 0x4000;

vlistview *asView(void *object) { return static_cast<vlistview *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }
// Takes the parent's operation from the dialog item class. Going through the object's own class
// would lead back to the override that is calling.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(itemClass(), slot)(args...);
}

bool isOpen(const vlistview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }

void setAttribute(vlistview *v, uint32_t bit, int on) {
  if (on)
    v->attributes |= bit;
  else
    v->attributes &= ~bit;
}

// Just marks what has to be worked out again. The work itself is left to the layout, so a closed
// view can be changed many times at no cost.
void markStale(vlistview *v) {
  v->state |= vlistviewSTATE_PLACE_BARS | vlistviewSTATE_UPDATE_RANGES | vlistviewSTATE_VISIBLE_RANGE |
              vlistviewSTATE_CONTENT_RECT;
}

// ---- scroll bars (124, 125) ---------------------------------------------------------------------------

void barNotify(vdialogItem *bar, vevent *) {
  // dressBar stores the view as the bar's data; a bar without data is ignored.
  vlistview *v = asView(const_cast<void *>(vdialogItemGetData(bar)));
  if (!v) return;
  vcontrol *c = reinterpret_cast<vcontrol *>(bar);
  // One function serves both bars, so the pointer decides which axis moves while the other keeps
  // its position. The vertical value is read reversed because setBar writes it reversed; mixing
  // the two would turn scrolling upside down.
  if (c == v->horizontalBar)
    vlistviewScrollTo(v, vcontrolGetValue(c), v->scrollY);
  else if (c == v->verticalBar)
    vlistviewScrollTo(v, v->scrollX, vcontrolGetValueReversed(c));
}

// The bar follows the view's colours, item list and states.
void dressBar(vlistview *v, vcontrol *bar) {
  vdialogItem *item = &v->item, *b = &bar->item;
  // If the view has a colour of its own, foreground or background, the bar gets both as determined
  // for the view. Otherwise both are cleared, so that an earlier pair does not stay behind on the
  // bar.
  if (vdialogItemGetForeground(item) || vdialogItemGetBackground(item)) {
    vdialogItemSetForeground(b, vdialogItemDetermineColor(item, vcolorSchemeFOREGROUND));
    vdialogItemSetBackground(b, vdialogItemDetermineColor(item, vcolorSchemeBACKGROUND));
  } else {
    vdialogItemSetForeground(b, nullptr);
    vdialogItemSetBackground(b, nullptr);
  }
  vdialogItemSetNotify(b, barNotify);
  vdialogItemSetData(b, v);
  vdialogItemSetItemList(b, item->list);
}

// Brings a newly made bar to the view's present states. Later changes reach it through the pass-on
// functions made by PASS_TO_BARS.
void matchStates(vlistview *v, vcontrol *bar) {
  vdialogItem *item = &v->item, *b = &bar->item;
  if (item->flags & vdialogItemENABLED)
    vdialogItemEnable(b);
  else
    vdialogItemDisable(b);
  if (item->flags & vdialogItemACTIVE)
    vdialogItemActivate(b);
  else
    vdialogItemDeactivate(b);
  if (item->flags & vdialogItemSHOWN)
    vdialogItemShow(b);
  else
    vdialogItemHide(b);
}

// An open view is redrawn and announces its new minimum size, since a bar takes part in
// viewMinSize. A closed view is just marked, and viewOpen lays it out.
void barChanged(vlistview *v) {
  if (isOpen(v)) {
    _vlistviewInvalContent(v);
    _vlistviewSendMinSize(v);
  }
  v->state |= vlistviewSTATE_PLACE_BARS | vlistviewSTATE_UPDATE_RANGES | vlistviewSTATE_VISIBLE_RANGE |
              vlistviewSTATE_CONTENT_RECT;
}

// Makes or removes one bar; the member pointer picks which. Asking for the state the view is
// already in does nothing, so callers may repeat a request freely.
void setBar(vlistview *v, vcontrol *vlistview::*field, bool vertical, int on) {
  vcontrol *&bar = v->*field;
  if ((bar != nullptr) == (on != 0)) return;
  if (isOpen(v)) vdialogItemInval(&v->item, 0);
  if (!on) {
    vcontrol *old = bar;
    // The field is emptied before the bar is closed and destroyed, so that code running meanwhile
    // finds no bar instead of a dying one.
    bar = nullptr;
    if (isOpen(v)) {
      // The Windows bar's frame reaches one pixel below its rectangle: what
      // it drew goes with it.
      vrect drawn;
      vrectInset(&old->item.rect, -1, -1, &drawn);
      vdialogItemInvalRect(&v->item, &drawn, 0);
      vdialogItemClose(&old->item);
    }
    vcontrolDestroy(old);
    barChanged(v);
    return;
  }
  // The new bar is set up completely before the view's field points to it. If a step throws, the
  // bar is destroyed and the view is still without one.
  vcontrol *made = vsliderControl(vsliderScrollBarCreate());
  try {
    if (vertical) vcontrolSetVertical(made, 1);
    dressBar(v, made);
    vcontrolSetMin(made, 0);
    // The range starts as 0 to 0; barChanged marks the ranges as stale, and the layout fills them
    // in later.
    vcontrolSetMax(made, 0);
    vcontrolSetIncrement(made, 1);
    if (vertical)
      vcontrolSetValueReversed(made, v->scrollY);
    else
      vcontrolSetValue(made, v->scrollX);
    // A margin given through setScrollBarMargin is kept. Otherwise, in a look with flush bars, a
    // bordered view that is not 3D gets the negative second metric: a metric of 1 gives -1. A 3D
    // look or a view without a border gets 0.
    if (!(v->attributes & vlistviewMARGIN_SET) && (vlafGetCurrent()->flags & kLookFlushBars)) {
      bool threeD = (vlafGetCurrent()->flags & vlaf3D) != 0;
      v->scrollBarMargin =
          static_cast<int16_t>(threeD || !(v->item.flags & vdialogItemBORDER) ? 0 : -vlafGetCurrent()->secondMetric);
    }
    // A bar made on a closed view stays closed; viewOpen opens it together with the view.
    if (isOpen(v)) {
      vdialogItemOpen(&made->item);
      vdialogItemSetFocusable(&made->item, 1);
    }
    matchStates(v, made);
  } catch (...) {
    vcontrolDestroy(made);
    throw;
  }
  bar = made;
  barChanged(v);
}

void setHorizontalBar(vlistview *v, int on) {
  setBar(v, &vlistview::horizontalBar, false, on);
  // The attribute is taken from the bar that exists, not from the request, so the bit and the bar
  // agree after the call.
  setAttribute(v, vlistviewHORIZONTAL_BAR, v->horizontalBar != nullptr);
}
void setVerticalBar(vlistview *v, int on) {
  setBar(v, &vlistview::verticalBar, true, on);
  setAttribute(v, vlistviewVERTICAL_BAR, v->verticalBar != nullptr);
}

template <class F>
void eachBar(vlistview *v, F f) {
  if (v->horizontalBar) f(&v->horizontalBar->item);
  if (v->verticalBar) f(&v->verticalBar->item);
}

// ---- lists and selections (126, 127) -------------------------------------------------------------------

void dropList(vlistview *v) {
  vlist *old = v->list;
  if (!old) return;
  vlistObserver *observer = v->observer ? &v->observer->observer : nullptr;
  // The fields are cleared before the list is called, so that a callback sees a view without a
  // list. The observer goes before the selections, and the selections go while the list they
  // belong to still exists.
  v->observer = nullptr;
  vlistSelection *s = v->selection, *p = v->previousSelection, *w = v->workingSelection;
  v->selection = v->previousSelection = v->workingSelection = nullptr;
  v->list = nullptr;
  if (observer) vlistRemoveObserver(old, observer);
  if (w) vlistDestroySelection(old, w);
  if (p) vlistDestroySelection(old, p);
  if (s) vlistDestroySelection(old, s);
}

void setList(vlistview *v, vlist *list) {
  int method = 0;
  uint16_t flags = 0;
  // Method and options are carried over when one list directly replaces another. Through a null
  // list they are lost: a rectangular selection, then no list, then a new list ends as free
  // selection.
  if (v->list && list && v->selection) {
    method = v->selection->method;
    flags = v->selection->flags & (vlistSelectionAT_LEAST_ONE | vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS);
  }
  // The old list is dropped even when the same list is set again, so that too gives empty
  // selections and scroll position 0.
  dropList(v);
  if (list) {
    // Until vlistAddObserver succeeds the observer belongs to this function, which destroys it on
    // failure. The view then has no list, as the old one has already been dropped.
    auto *observer = reinterpret_cast<vlistObserver *>(vinstanceCreate(v->observerClass));
    observer->owner = v;
    observer->flags |= vlistObserverFLAG_OWNED;
    try {
      vlistAddObserver(list, observer);
    } catch (...) {
      vinstanceDestroy(&observer->object.instance);
      throw;
    }
    // setSelection does nothing without a list and checks that the selection belongs to it, so the
    // list is entered first. The previous and working selections are made first as well, because
    // setSelection passes its method on to them.
    v->list = list;
    v->observer = reinterpret_cast<vlistviewObserver *>(observer);
    v->previousSelection = vlistCreateSelection(list);
    v->workingSelection = vlistCreateSelection(list);
    vlistviewSetSelection(v, vlistCreateSelection(list));
    vlistSetSelectMethod(list, v->selection, method ? method : vlistFREE_SELECTION);
    for (vlistSelection *s : {v->selection, v->previousSelection, v->workingSelection}) {
      vlistSetSelectionAtLeastOne(list, s, (flags & vlistSelectionAT_LEAST_ONE) != 0);
      vlistSetSelectionWholeRows(list, s, (flags & vlistSelectionWHOLE_ROWS) != 0);
      vlistSetSelectionWholeColumns(list, s, (flags & vlistSelectionWHOLE_COLUMNS) != 0);
    }
    v->scrollX = v->scrollY = 0;
    if (_vlistviewHasCells(v)) {
      // The geometry knows every row and column of the list.
      vrectFixed r;
      // The rectangle is not used. The call is made for its effect on the geometry, which is asked
      // about the list's last cell: row 9, column 0 for ten rows of one column.
      vlistsizeGetCellRect(v->geometry, _vlistviewRows(v) - 1, _vlistviewColumns(v) - 1, &r);
    }
  }
  markStale(v);
  if (isOpen(v)) {
    _vlistviewUpdateLayout(v);
    if (list) {
      // A focus cell beyond the list is clamped when the list is attached.
      v->focusRow = std::clamp<int32_t>(v->focusRow, 0, std::max(0, _vlistviewRows(v) - 1));
      // Focus column 12 in a list of five columns becomes 4. In an empty list the upper bound is
      // max(0, -1) = 0, so the focus becomes 0 and not -1. A closed view gets the same treatment
      // in viewOpen.
      v->focusColumn = std::clamp<int32_t>(v->focusColumn, 0, std::max(0, _vlistviewColumns(v) - 1));
    }
  }
  _vlistviewInvalContent(v);
  eachBar(v, [](vdialogItem *b) { vdialogItemInval(b, 0); });
}

// The view takes the selection over and destroys the one it replaces. Without a list the call has
// no effect and the selection stays the caller's.
void setSelection(vlistview *v, vlistSelection *selection) {
  if (!v->list) return;
  if (selection && selection->list != v->list)
    fail(&vexArgClass, "the selection belongs to another list", "vlistviewSetSelection");
  vlistSelection *old = v->selection;
  // The difference is drawn while both selections exist, so that just the cells that differ need
  // drawing.
  if (old && selection && isOpen(v)) _vlistviewDrawDifference(v, old, selection, selection);
  v->selection = selection;
  // The two helper selections follow the method of the main one. With a null selection there is no
  // method to pass on, and they keep theirs.
  if (selection) {
    vlistSetSelectMethod(v->list, v->previousSelection, selection->method);
    vlistSetSelectMethod(v->list, v->workingSelection, selection->method);
  }
  if (old && old != selection) vlistDestroySelection(v->list, old);
}

// ---- sizes (129, 130) -----------------------------------------------------------------------------------

int32_t defaultSize(vlistview *v, bool rows) {
  vlistsize *g = v->geometry;
  int32_t d = rows ? g->defaultHeight : g->defaultWidth;
  if (d < 0) d = rows ? g->fixedHeight : g->fixedWidth;
  if (d < 0)
    fail(&vexModuleClass, rows ? "Cannot determine default height." : "Cannot determine default width.",
         rows ? "vlistviewSetRowHeight" : "vlistviewSetColumnWidth");
  return d;
}

// Row or column sizes (index -1 / -2: all of them) as the geometry keeps
// them, with the redraw the mode asks for.
void applySize(vlistview *v, bool rows, int32_t index, int64_t size) {
  if (size > INT32_MAX) fail(&vexArgRangeClass, "a row or column size does not fit 32 bits", "vlistviewSetRowHeight");
  vlistsize *g = v->geometry;
  const int32_t s = static_cast<int32_t>(size);
  const bool all = index < 0;
  // The grid must stay within 31 bits: checked before anything changes.
  const int64_t count = std::max<int64_t>(rows ? g->rows : g->columns, rows ? _vlistviewRows(v) : _vlistviewColumns(v));
  // The larger of the geometry's count and the list's count is used. 100000 rows of height 30000
  // would make 3000000000 pixels, more than 2147483647, and are refused while the old sizes still
  // stand.
  if (all && size * count > INT32_MAX)
    fail(&vexArgRangeClass, "the grid would pass 2^31 - 1 pixels", rows ? "vlistviewSetRowHeight" : "vlistviewSetColumnWidth");
  int32_t old = 0;
  if (all) {
    // The default is set along with the rows, because defaultSize, constantSize and
    // deriveAutoSizes read the default to learn the common size.
    if (rows) {
      vlistsizeSetDefaultHeight(g, s);
      vlistsizeSetRowHeight(g, vlistsizeALL_ROWS, s);
    } else {
      vlistsizeSetDefaultWidth(g, s);
      vlistsizeSetColumnWidth(g, vlistsizeALL_COLUMNS, s);
    }
  } else {
    old = rows ? vlistsizeGetRowHeight(g, index) : vlistsizeGetColumnWidth(g, index);
    // An unchanged single size ends here, so it causes neither a redraw nor new scroll ranges.
    if (old == s) return;
    if (rows)
      vlistsizeSetRowHeight(g, index, s);
    else
      vlistsizeSetColumnWidth(g, index, s);
  }
  // On a closed view the marks are enough; viewOpen does the layout.
  v->state |= vlistviewSTATE_VISIBLE_RANGE | vlistviewSTATE_UPDATE_RANGES;
  if (!isOpen(v)) return;
  _vlistviewComputeVisibleRange(v);
  _vlistviewUpdateScrollBars(v);
  if (v->redrawMode != vlistviewREDRAW_NONE) {
    if (all || v->redrawMode == vlistviewREDRAW_INVALIDATE) {
      _vlistviewInvalContent(v);
    } else {
      // The cells after the changed one move by the difference; the
      // changed one and what the move uncovers are drawn afresh.
      vrect cell;
      // Taken after the change, so it is the cell's new rectangle. The other coordinate is the
      // first visible one, as the row or column itself is what matters.
      _vlistviewCellRect(v, rows ? index : v->firstRow, rows ? v->firstColumn : index, &cell);
      const vrect &c = v->content;
      int64_t diff = static_cast<int64_t>(s) - old;
      vrect after;
      if (rows) {
        // The rows below, from the content's bottom to the lower of the
        // row's old and new bottom edges: the move stays inside the area.
        int64_t top = cell.y + std::max<int64_t>(0, int64_t{s} - old);
        vrectSet(c.x, c.y, c.width, static_cast<int>(std::clamp<int64_t>(top - c.y, 0, c.height)), &after);
        if (after.height > 0) vdialogItemScrollRect(&v->item, &after, 0, static_cast<int>(-std::clamp<int64_t>(diff, -32767, 32767)), 0);
        _vlistviewInvalRow(v, index);
        if (diff < 0) {
          vrect strip;
          vrectSet(c.x, c.y, c.width, static_cast<int>(std::min<int64_t>(-diff, c.height)), &strip);
          vdialogItemInvalRect(&v->item, &strip, 0);
        }
      } else {
        // The smaller width marks where the moving part begins. For a column at x 10, going from
        // 50 to 80 starts at 60 and moves right by 30, while going from 80 to 50 also starts at 60
        // and moves left by 30.
        int64_t right = cell.x + std::min<int64_t>(old, s);
        int64_t from = std::clamp<int64_t>(right, c.x, c.x + c.width);
        vrectSet(static_cast<int>(from), c.y, static_cast<int>(c.x + c.width - from), c.height, &after);
        if (after.width > 0) vdialogItemScrollRect(&v->item, &after, static_cast<int>(std::clamp<int64_t>(diff, -32767, 32767)), 0, 0);
        _vlistviewInvalColumn(v, index);
        // A narrower column pulls the others to the left and uncovers a strip at the right end:
        // from 80 to 50 it is 30 wide, or the whole content if that is narrower.
        if (diff < 0) {
          vrect strip;
          int w = static_cast<int>(std::min<int64_t>(-diff, c.width));
          vrectSet(c.x + c.width - w, c.y, w, c.height, &strip);
          vdialogItemInvalRect(&v->item, &strip, 0);
        }
      }
    }
  }
  // The position was chosen for the old grid, so it is requested again now that the size has
  // changed.
  vlistviewScrollTo(v, v->scrollX, v->scrollY);
}

// Turns a size as callers give it into the one the geometry keeps: 16 with a cell inset of 1
// becomes 18. A 0 stays 0, so a hidden row takes no room for insets, and -1 stands for the
// default, which contains the insets already.
int64_t withInset(vlistview *v, bool rows, int32_t size) {
  if (size == -1) return defaultSize(v, rows);
  if (size == 0) return 0;
  if (size < 0) fail(&vexArgRangeClass, "a row height or column width must not be negative", "vlistviewSetRowHeight");
  return int64_t{size} + 2 * _vlistviewCellInset(v);
}

void setRowHeight(vlistview *v, int32_t row, int32_t height) {
  if (row < -1) fail(&vexArgRangeClass, "no such row", "vlistviewSetRowHeight");
  int64_t h = withInset(v, true, height);
  // An explicit height ends the automatic one; otherwise the next font change would overwrite it.
  // The flag is cleared after withInset, so a height refused there leaves the automatic height on.
  v->state &= ~vlistviewSTATE_AUTO_HEIGHT;
  applySize(v, true, row == -1 ? -1 : row, h);
}

void setColumnWidth(vlistview *v, int32_t column, int32_t width) {
  // All columns are addressed with -2. The -1 that means all rows in setRowHeight is refused here.
  if (column < -2 || column == -1) fail(&vexArgRangeClass, "no such column", "vlistviewSetColumnWidth");
  int64_t w = withInset(v, false, width);
  v->state &= ~vlistviewSTATE_AUTO_WIDTH;
  applySize(v, false, column == -2 ? -2 : column, w);
}

// The automatic sizes: the row height from the font, the column width
// from the content width.
void deriveAutoSizes(vlistview *v) {
  const int inset = _vlistviewCellInset(v);
  if (v->state & vlistviewSTATE_AUTO_HEIGHT) {
    vfont *font = vdialogItemDetermineFont(&v->item);
    // The font height is 16.16 fixed point and is rounded: 13.5 (0xD8000) becomes 14, and with a
    // cell inset of 1 the row is 16 high. Without a font the height is 0 and gets no inset.
    int64_t h = font ? (int64_t{vfontGetHeight(font)} + 0x8000) >> 16 : 0;
    h = h > 0 ? h + 2 * inset : 0;
    // The size is applied if it differs from the default, or if a table of single sizes exists
    // that it has to replace. Otherwise a repeated call costs no redraw.
    if (v->geometry->defaultHeight != h || v->geometry->heightTable) applySize(v, true, -1, h);
  }
  if (v->state & vlistviewSTATE_AUTO_WIDTH) {
    // The content rectangle is measured; whether it is stale stays as it was.
    const uint32_t stale = v->state & vlistviewSTATE_CONTENT_RECT;
    _vlistviewComputeContentRect(v);
    v->state |= stale;
    // Content 200 wide with an inset of 1 leaves 198 and gives a column of 200. Content of 2 or
    // less leaves nothing inside the insets, and the width becomes 0.
    int64_t w = int64_t{v->content.width} - 2 * inset;
    w = w > 0 ? w + 2 * inset : 0;
    if (v->geometry->defaultWidth != w || v->geometry->widthTable) applySize(v, false, -2, w);
  }
}

// ---- geometry (146) and the other setters ---------------------------------------------------------------

void setGeometry(vlistview *v, vlistsize *geometry) {
  if (!geometry) fail(&vexArgClass, "a list view needs a geometry", "vlistviewSetGeometry");
  vlistsize *old = v->geometry;
  v->geometry = geometry;
  if (old && old != geometry) vlistsizeDestroy(old);
  _vlistviewInvalContent(v);
  // As in setList, the call is made for its effect on the new geometry, which has to know the
  // list's last row and column.
  if (_vlistviewHasCells(v)) {
    vrectFixed r;
    vlistsizeGetCellRect(geometry, _vlistviewRows(v) - 1, _vlistviewColumns(v) - 1, &r);
  }
  v->state |= vlistviewSTATE_VISIBLE_RANGE | vlistviewSTATE_UPDATE_RANGES;
}

void setScrollBarMargin(vlistview *v, int margin) {
  if (margin < INT16_MIN || margin > INT16_MAX)
    fail(&vexArgRangeClass, "a scroll bar margin must fit 16 bits", "vlistviewSetScrollBarMargin");
  v->scrollBarMargin = static_cast<int16_t>(margin);
  // Marks the margin as chosen by the caller, so that setBar no longer replaces it with the look's
  // value.
  v->attributes |= vlistviewMARGIN_SET;
  markStale(v);
  if (isOpen(v)) {
    _vlistviewUpdateLayout(v);
    vdialogItemInval(&v->item, 0);
  }
}

void setLines(vlistview *v, uint32_t bit, int on) {
  setAttribute(v, bit, on);
  _vlistviewInvalContent(v);
}

void setFocusCellOn(vlistview *v, int on) {
  bool was = (v->attributes & vlistviewFOCUS_CELL) != 0;
  setAttribute(v, vlistviewFOCUS_CELL, on);
  if (on) {
    // The focus cell may lie beyond a list that shrank while the option was off. It is brought
    // back inside before it is redrawn.
    v->focusRow = std::clamp<int32_t>(v->focusRow, 0, std::max(0, _vlistviewRows(v) - 1));
    v->focusColumn = std::clamp<int32_t>(v->focusColumn, 0, std::max(0, _vlistviewColumns(v) - 1));
  }
  if (was != (on != 0) && isOpen(v)) {
    if (_vlistviewHasCells(v))
      _vlistviewInvalCell(v, v->focusRow, v->focusColumn);
    else
      _vlistviewInvalContent(v);
  }
}

void setDragReorder(vlistview *v, int which) {
  // Both bits are cleared first, so rows and columns cannot be reorderable together: 1 chooses
  // rows, 2 columns, and another value neither.
  v->attributes &= ~(vlistviewREORDER_ROWS | vlistviewREORDER_COLUMNS);
  if (which == 1) v->attributes |= vlistviewREORDER_ROWS;
  if (which == 2) v->attributes |= vlistviewREORDER_COLUMNS;
}

// Notification is for open views. Validation below does not look at that, so a closed view has its
// selection checked too.
void selectionChanging(vlistview *v, int phase) {
  if (isOpen(v) && v->selectionNotify) v->selectionNotify(v, phase);
}
void validateSelection(vlistview *v, vlistSelection *selection) {
  if (v->selectionValidate) v->selectionValidate(v, selection);
}

// Answers -1 for both, meaning that the plain view knows no natural size for a cell. A subclass
// that can measure its cells overrides this, as vlistitem does.
void getCellNaturalSize(vlistview *, int32_t, int32_t, int *width, int *height) {
  if (width) *width = -1;
  if (height) *height = -1;
}

// ---- item operations ------------------------------------------------------------------------------------

void viewNotify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_NOTIFY, object, selector, notification);
  vlistview *v = asView(object);
  // A font change alters the height asked for just when the height is automatic; with a constant
  // one there is no new minimum size to report.
  if (selector == names().font) {
    deriveAutoSizes(v);
    if (v->state & vlistviewSTATE_AUTO_HEIGHT) _vlistviewSendMinSize(v);
  }
}

void viewOpen(vdialogItem *item) {
  vlistview *v = asView(item);
  super(vdialogItemSLOT_OPEN, item);
  // The bars are opened after the view itself and before the layout, which is to place them.
  eachBar(v, [](vdialogItem *b) {
    vdialogItemOpen(b);
    vdialogItemSetFocusable(b, 1);
  });
  markStale(v);
  // The sizes come before the layout, because the visible rows and the scroll ranges depend on
  // them.
  deriveAutoSizes(v);
  _vlistviewUpdateLayout(v);
  if (_vlistviewHasCells(v)) {
    vrectFixed r;
    vlistsizeGetCellRect(v->geometry, _vlistviewRows(v) - 1, _vlistviewColumns(v) - 1, &r);
    // A focus cell that was loaded, or set while the view was closed, may lie outside the list.
    // Subtracting one without a lower guard is right here, because HasCells promises a row and a
    // column.
    v->focusRow = std::clamp<int32_t>(v->focusRow, 0, _vlistviewRows(v) - 1);
    v->focusColumn = std::clamp<int32_t>(v->focusColumn, 0, _vlistviewColumns(v) - 1);
  }
  // Nothing is on the window yet: the first drawing shows the position.
  v->appliedScrollX = v->scrollX;
  v->appliedScrollY = v->scrollY;
  vlistviewScrollTo(v, v->scrollX, v->scrollY);
}

void viewClose(vdialogItem *item) {
  vlistview *v = asView(item);
  // Input state is dropped while the view is still open, and the bars are closed before the view
  // they sit in.
  _vlistviewInputForget(v);
  eachBar(v, [](vdialogItem *b) { vdialogItemClose(b); });
  super(vdialogItemSLOT_CLOSE, item);
}

// Makes an operation that changes the view first and then does the same to its bars, so that a bar
// does not stay shown, enabled or active without its view.
#define PASS_TO_BARS(name, slot, op)                   \
  void name(vdialogItem *item) {                       \
    super(slot, item);                                 \
    eachBar(asView(item), [](vdialogItem *b) { op(b); }); \
  }
PASS_TO_BARS(viewShow, vdialogItemSLOT_SHOW, vdialogItemShow)
PASS_TO_BARS(viewHide, vdialogItemSLOT_HIDE, vdialogItemHide)
PASS_TO_BARS(viewEnable, vdialogItemSLOT_ENABLE, vdialogItemEnable)
PASS_TO_BARS(viewDisable, vdialogItemSLOT_DISABLE, vdialogItemDisable)
PASS_TO_BARS(viewActivate, vdialogItemSLOT_ACTIVATE, vdialogItemActivate)
PASS_TO_BARS(viewDeactivate, vdialogItemSLOT_DEACTIVATE, vdialogItemDeactivate)
#undef PASS_TO_BARS

int saturate(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, 0, 32767)); }

// The insets are the floor. A horizontal bar can raise the width and a vertical one the height,
// each along its own length, and the larger value wins. Either result pointer may be null.
void viewMinSize(vdialogItem *item, int *width, int *height) {
  vlistview *v = asView(item);
  int left = 0, top = 0, right = 0, bottom = 0;
  vlistviewGetInsets(v, &left, &top, &right, &bottom);
  int64_t w = int64_t{left} + right, h = int64_t{top} + bottom;
  if (v->horizontalBar) {
    int bw = 0, bh = 0;
    vdialogItemGetMinSize(&v->horizontalBar->item, &bw, &bh);
    w = std::max<int64_t>(w, bw);
  }
  if (v->verticalBar) {
    int bw = 0, bh = 0;
    vdialogItemGetMinSize(&v->verticalBar->item, &bw, &bh);
    h = std::max<int64_t>(h, bh);
  }
  if (width) *width = saturate(w);
  if (height) *height = saturate(h);
}

void viewNaturalSize(vdialogItem *item, int *width, int *height) {
  vlistview *v = asView(item);
  int32_t gw = 0, gh = 0;
  // Asked through the class, so a subclass can answer with another grid; vlistitem gives its
  // visible rows and its widest text this way.
  vlistviewGetGridSize(v, &gw, &gh);
  int left = 0, top = 0, right = 0, bottom = 0;
  vlistviewGetInsets(v, &left, &top, &right, &bottom);
  int64_t w = int64_t{gw} + left + right, h = int64_t{gh} + top + bottom;
  // The Win95 border lies inside the insets: the grid needs room inside it.
  if (_vlistviewLookKind() == vlafWIN95 && (item->flags & vdialogItemBORDER)) {
    // The border counts once on each side: a border width of 2 adds 4 to the width and 4 to the
    // height.
    w += 2 * _vlistviewBorderWidth(v);
    h += 2 * _vlistviewBorderWidth(v);
  }
  if (width) *width = saturate(w);
  if (height) *height = saturate(h);
}

// Does nothing on purpose of the slot: it replaces the dialog item's own focus drawing.
void viewDrawFocus(vdialogItem *) {}

void viewSetFont(vdialogItem *item, vfont *font) {
  // The base stores the font first, because deriveAutoSizes asks for the font determined for the
  // item.
  super(vdialogItemSLOT_SET_FONT, item, font);
  deriveAutoSizes(asView(item));
}

void viewSetForeground(vdialogItem *item, vcolorShared *colour) {
  super(vdialogItemSLOT_SET_FOREGROUND, item, colour);
  vlistview *v = asView(item);
  // The colour is determined afresh after the base has stored the new one, instead of passing the
  // argument on. A null argument thus still gives the bars the colour the view itself ends up
  // with.
  eachBar(v, [v](vdialogItem *b) {
    vdialogItemSetForeground(b, vdialogItemDetermineColor(&v->item, vcolorSchemeFOREGROUND));
  });
}

void viewSetBackground(vdialogItem *item, vcolorShared *colour) {
  super(vdialogItemSLOT_SET_BACKGROUND, item, colour);
  vlistview *v = asView(item);
  eachBar(v, [v](vdialogItem *b) {
    vdialogItemSetBackground(b, vdialogItemDetermineColor(&v->item, vcolorSchemeBACKGROUND));
  });
}

void viewSetItemList(vdialogItem *item, vdialogItemList *list) {
  super(vdialogItemSLOT_SET_ITEM_LIST, item, list);
  // The bars have to be in the same item list as the view. The sizes are derived again afterwards,
  // since the font determined for the item may be another one now.
  eachBar(asView(item), [list](vdialogItem *b) { vdialogItemSetItemList(b, list); });
  markStale(asView(item));
  deriveAutoSizes(asView(item));
}

void viewSetBorder(vdialogItem *item, int on) {
  vlistview *v = asView(item);
  // Read before the base changes the flag; afterwards the old state is lost and a redraw could not
  // be avoided for an unchanged border.
  const bool changed = ((item->flags & vdialogItemBORDER) != 0) != (on != 0);
  super(vdialogItemSLOT_SET_BORDER, item, on);
  setAttribute(v, vlistviewBORDER, on);
  markStale(v);
  if (changed && isOpen(v)) {
    vdialogItemInval(item, 0);
    deriveAutoSizes(v);
    _vlistviewUpdateLayout(v);
  }
}

void viewSetRect(vdialogItem *item, const vrect *rect) {
  super(vdialogItemSLOT_SET_RECT, item, rect);
  vlistview *v = asView(item);
  markStale(v);
  // An automatic column width follows the content width, so a new rectangle can change it. It is
  // settled before the layout uses it.
  deriveAutoSizes(v);
  if (isOpen(v)) {
    _vlistviewUpdateLayout(v);
    vlistviewScrollTo(v, v->scrollX, v->scrollY);
  }
}

// ---- life (11-16) ------------------------------------------------------------------------------------------

// Every view field to its new value (the geometry through slot 146).
void initFields(vlistview *v) {
  // Clears the view's own part alone: the dialog item in front is already initialised, and fields
  // of a subclass lie behind. Clearing comes first, so that releaseFields finds null for whatever
  // has not been made yet.
  std::memset(reinterpret_cast<char *>(v) + sizeof(vdialogItem), 0, sizeof(vlistview) - sizeof(vdialogItem));
  v->observerClass = vlistviewGetObserverClass();
  v->redrawMode = vlistviewREDRAW_SCROLL;
  v->state = vlistviewSTATE_NEW;
  v->reorderStart = v->reorderCurrent = -1;
  v->reorderWhich = vlistROWS;
  vlistsize *g = vlistsizeCreate();
  try {
    vlistviewSetGeometry(v, g);
  } catch (...) {
    // If setting the geometry throws, it is destroyed here just when the view has not taken it
    // over; otherwise releaseFields does it.
    if (v->geometry != g) vlistsizeDestroy(g);
    throw;
  }
  v->drawCell = vlistviewGetDefaultDrawCell(v);
}

// Destroys what the view owns and sets the fields to null, so it may run on a half-built view. The
// list is merely detached, not destroyed.
void releaseFields(vlistview *v) {
  if (v->geometry) vlistsizeDestroy(v->geometry);
  v->geometry = nullptr;
  dropList(v);
  if (v->horizontalBar) vcontrolDestroy(v->horizontalBar);
  if (v->verticalBar) vcontrolDestroy(v->verticalBar);
  v->horizontalBar = v->verticalBar = nullptr;
}

void viewInit(vinstance *instance) {
  super(vinstanceSLOT_INIT, instance);
  vlistview *v = asView(instance);
  // The base is initialised outside the try: if it fails, nothing of the view exists yet. From
  // here on a failure releases the view's fields first and then the base.
  try {
    initFields(v);
    vdialogItemSetTextFocusable(&v->item, 1);
    // Set before the border, because viewSetBorder writes its own bit into the attributes and this
    // assignment would overwrite it.
    v->attributes = vlistviewATTRIBUTES_NEW;
    vdialogItemSetBorder(&v->item, 1);
    vdialogItemSetFocusable(&v->item, 1);
    vdialogItemSetClickFocus(&v->item, 1);
    deriveAutoSizes(v);
  } catch (...) {
    releaseFields(v);
    super(vinstanceSLOT_DESTROY, instance);
    throw;
  }
}

void viewDestroy(vinstance *instance) {
  vlistview *v = asView(instance);
  _vlistviewInputForget(v);
  releaseFields(v);
  super(vinstanceSLOT_DESTROY, instance);
}

// A selection of another list copied into one of this list: method,
// flags and cells.
void copySelectionAcross(vlist *list, vlistSelection *from, vlistSelection *to) {
  if (!from || !to) return;
  vlistSetSelectMethod(list, to, from->method);
  vlistSetSelectionAtLeastOne(list, to, (from->flags & vlistSelectionAT_LEAST_ONE) != 0);
  vlistSetSelectionWholeRows(list, to, (from->flags & vlistSelectionWHOLE_ROWS) != 0);
  vlistSetSelectionWholeColumns(list, to, (from->flags & vlistSelectionWHOLE_COLUMNS) != 0);
  for (int32_t i = 0; i < from->count; ++i) {
    const vrectFixed &r = from->rects[i];
    // The rectangles count columns in x and rows in y: x 0, y 3, width 1, height 2 selects rows 3
    // and 4 of column 0.
    vlistSelectRange(list, to, r.y, r.x, r.height, r.width);
  }
}

void viewCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vlistview *from = asView(sourceObject), *to = asView(destinationObject);
  // The target gives up its list and bars first. They belong to its old state, and the steps below
  // attach a clone and make new bars.
  vlistviewSetList(to, nullptr);
  setHorizontalBar(to, 0);
  setVerticalBar(to, 0);
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  vlistsize *geometry = to->geometry;
  vlistviewObserver *observer = to->observer;
  // The plain fields.
  to->firstRow = from->firstRow;
  to->firstColumn = from->firstColumn;
  to->lastRow = from->lastRow;
  to->lastColumn = from->lastColumn;
  to->leftOffset = from->leftOffset;
  to->topOffset = from->topOffset;
  to->redrawMode = from->redrawMode;
  to->content = from->content;
  to->focusRow = from->focusRow;
  to->focusColumn = from->focusColumn;
  // The bar bits are left out, because the setters at the end set them together with the bars.
  to->attributes = from->attributes & ~(vlistviewHORIZONTAL_BAR | vlistviewVERTICAL_BAR);
  // Tracking, reordering and the other actions in progress belong to the source and must not start
  // on the copy. The layout marks are added, since the copy has to be laid out for itself.
  to->state = (from->state & ~(vlistviewSTATE_TRACKING | vlistviewSTATE_REORDERING | vlistviewSTATE_AUTO_SCROLLING |
                               vlistviewSTATE_SORTING | vlistviewSTATE_REMOVING)) |
              vlistviewSTATE_PLACE_BARS | vlistviewSTATE_UPDATE_RANGES | vlistviewSTATE_VISIBLE_RANGE |
              vlistviewSTATE_CONTENT_RECT;
  to->drawCell = from->drawCell;
  to->selectionNotify = from->selectionNotify;
  to->selectionValidate = from->selectionValidate;
  to->anchorRow = from->anchorRow;
  to->anchorColumn = from->anchorColumn;
  to->scrollBarMargin = from->scrollBarMargin;
  to->observerClass = from->observerClass;
  to->geometry = geometry;
  to->observer = observer;
  vlistsize *clone = reinterpret_cast<vlistsize *>(vobjectClone(&from->geometry->object));
  // The clone replaces the target's own geometry, which is destroyed by this call. It comes before
  // the list, because attaching a list asks the geometry about its last cell.
  vlistviewSetGeometry(to, clone);
  if (from->list) {
    vlist *list = reinterpret_cast<vlist *>(vobjectClone(&from->list->object));
    try {
      // Attaching creates three empty selections; they have to exist before the source's cells can
      // be copied into them.
      vlistviewSetList(to, list);
      copySelectionAcross(list, from->selection, to->selection);
      copySelectionAcross(list, from->previousSelection, to->previousSelection);
      copySelectionAcross(list, from->workingSelection, to->workingSelection);
    } catch (...) {
      if (to->list == list) vlistviewSetList(to, nullptr);
      vlistDestroy(list);
      throw;
    }
  }
  // Made after the attributes and the margin are copied, because setBar looks at the margin mark
  // and the border to decide whether to choose a margin.
  if (from->horizontalBar) setHorizontalBar(to, 1);
  if (from->verticalBar) setVerticalBar(to, 1);
  // Set after the list, since attaching it puts the position back to 0.
  to->scrollX = from->scrollX;
  to->scrollY = from->scrollY;
}

vobject *viewCopyInit(vobject *source, vobject *memory) {
  // The memory becomes a complete new view first, so that viewCopy has a geometry to replace and
  // viewDestroy can clean up if the copy fails.
  viewInit(&memory->instance);
  try {
    viewCopy(source, memory);
  } catch (...) {
    viewDestroy(&memory->instance);
    throw;
  }
  return memory;
}

struct Stored {
  int32_t focusRow, focusColumn, attributes, margin;
};

// Reads and checks the stored values before anything is made, so that a
// refused load has nothing of the view's to undo.
Stored readStored(vresource resource) {
  const Names &n = names();
  Stored s{};
  s.focusRow = vresourceGetInteger(resource, n.focusRow);
  s.focusColumn = vresourceGetInteger(resource, n.focusColumn);
  s.attributes = vresourceGetInteger(resource, n.attributes);
  s.margin = vresourceGetInteger(resource, n.scrollBarMargin);
  if (s.focusRow < 0 || s.focusColumn < 0)
    fail(&vexArgRangeClass, "a stored focus cell must not be negative", "vlistviewLoad");
  if (s.margin < INT16_MIN || s.margin > INT16_MAX)
    fail(&vexArgRangeClass, "a stored ScrollBarMargin must fit 16 bits", "vlistviewLoad");
  return s;
}

void viewLoadInit(vobject *memory, vresource resource) {
  Stored s = readStored(resource);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vlistview *v = asView(memory);
  try {
    initFields(v);
    v->focusRow = s.focusRow;
    v->focusColumn = s.focusColumn;
    // Attributes and margin are entered before the bars are made: setBar keeps the stored margin
    // if the margin mark is set. The bar bits are masked out and come back through the setters, so
    // they agree with the bars.
    v->attributes = static_cast<uint32_t>(s.attributes) & ~(vlistviewHORIZONTAL_BAR | vlistviewVERTICAL_BAR);
    v->scrollBarMargin = static_cast<int16_t>(s.margin);
    // The scroll position is not read from the resource; a loaded view starts at the top left.
    v->scrollX = v->scrollY = 0;
    setHorizontalBar(v, (s.attributes & vlistviewHORIZONTAL_BAR) != 0);
    setVerticalBar(v, (s.attributes & vlistviewVERTICAL_BAR) != 0);
    vdialogItemSetBorder(&v->item, (s.attributes & vlistviewBORDER) != 0);
    deriveAutoSizes(v);
  } catch (...) {
    // The view's part is released first and then what the base has loaded, in the reverse order of
    // their making.
    releaseFields(v);
    vdialogItemReleaseLoaded(&v->item);
    throw;
  }
}

// The way back from withInset: a kept height of 18 with an inset of 1 gives 16. An automatic or
// unknown size gives -1, and a size smaller than its insets gives 0.
int32_t constantSize(vlistview *v, bool rows) {
  if (v->state & (rows ? vlistviewSTATE_AUTO_HEIGHT : vlistviewSTATE_AUTO_WIDTH)) return -1;
  vlistsize *g = v->geometry;
  int32_t d = rows ? g->defaultHeight : g->defaultWidth;
  if (d < 0) d = rows ? g->fixedHeight : g->fixedWidth;
  if (d < 0) return -1;
  return std::max(0, d - 2 * _vlistviewCellInset(v));
}

void viewStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vlistview *v = asView(object);
  uint32_t attributes = v->attributes & ~(vlistviewHORIZONTAL_BAR | vlistviewVERTICAL_BAR);
  // The bits are taken from the bars that exist at this moment, and viewLoadInit makes the bars
  // from them.
  if (v->horizontalBar) attributes |= vlistviewHORIZONTAL_BAR;
  if (v->verticalBar) attributes |= vlistviewVERTICAL_BAR;
  vresourceSetInteger(resource, n.focusRow, v->focusRow);
  vresourceSetInteger(resource, n.focusColumn, v->focusColumn);
  vresourceSetInteger(resource, n.attributes, static_cast<int32_t>(attributes));
  vresourceSetInteger(resource, n.hScrollValue, v->scrollX);
  vresourceSetInteger(resource, n.vScrollValue, v->scrollY);
  vresourceSetInteger(resource, n.scrollBarMargin, v->scrollBarMargin);
  vresourceSetInteger(resource, n.constantWidth, constantSize(v, false));
  vresourceSetInteger(resource, n.constantHeight, constantSize(v, true));
}

// ---- the class ----------------------------------------------------------------------------------------------

void fillClassData(vclass *cls) {
  LookData d = lookData(state.kind);
  // Two insets share one class word, the text inset in the upper 16 bits and the cell inset in the
  // lower: 5 and 1 give 5 * 65536 + 1 = 327681.
  vclassSetSlot(cls, vlistviewWORD_INSETS,
                (static_cast<vword>(static_cast<uint16_t>(d.textInset)) << 16) | static_cast<uint16_t>(d.cellInset));
  vclassSetSlot(cls, vlistviewWORD_BORDER_WIDTH, static_cast<vword>(d.borderWidth));
}

vclass *buildClass() {
  if (state.cls) return state.cls;
  names();
  itemClass();
  // The kind has to be known before the class is built, because fillClassData picks the insets and
  // the border width by it.
  state.kind = vlafGetCurrent()->kind;
  vclassBuildOnce(
      &state.cls, itemClass, vlistviewRECORD_SIZE, sizeof(vlistview), "vlistview", fillClassData,
      vobjectStoredSlots({viewInit, viewDestroy, viewCopy, viewCopyInit, viewLoadInit, viewStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}), vclassSlot(vobjectSLOT_NOTIFY, viewNotify),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, _vlistviewIssueSelector),
      vclassSlot(vdialogItemSLOT_OPEN, viewOpen), vclassSlot(vdialogItemSLOT_CLOSE, viewClose),
      vclassSlot(vdialogItemSLOT_SHOW, viewShow), vclassSlot(vdialogItemSLOT_HIDE, viewHide),
      vclassSlot(vdialogItemSLOT_ENABLE, viewEnable), vclassSlot(vdialogItemSLOT_DISABLE, viewDisable),
      vclassSlot(vdialogItemSLOT_ACTIVATE, viewActivate), vclassSlot(vdialogItemSLOT_DEACTIVATE, viewDeactivate),
      vclassSlot(vdialogItemSLOT_FOCUS, _vlistviewFocus), vclassSlot(vdialogItemSLOT_UNFOCUS, _vlistviewUnfocus),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, viewMinSize),
      vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, viewNaturalSize),
      vclassSlot(vdialogItemSLOT_DRAW_FOCUS, viewDrawFocus),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, _vlistviewButtonDown),
      vclassSlot(vdialogItemSLOT_BUTTON_UP, _vlistviewButtonUp), vclassSlot(vdialogItemSLOT_DRAG, _vlistviewDrag),
      vclassSlot(vdialogItemSLOT_KEY_DOWN, _vlistviewKeyDown), vclassSlot(vdialogItemSLOT_SET_FONT, viewSetFont),
      vclassSlot(vdialogItemSLOT_SET_FOREGROUND, viewSetForeground),
      vclassSlot(vdialogItemSLOT_SET_BACKGROUND, viewSetBackground),
      vclassSlot(vdialogItemSLOT_SET_ITEM_LIST, viewSetItemList),
      vclassSlot(vdialogItemSLOT_SET_BORDER, viewSetBorder), vclassSlot(vdialogItemSLOT_SET_RECT, viewSetRect),
      vclassSlot(vlistviewSLOT_SCROLL_TO, _vlistviewScrollTo),
      vclassSlot(vlistviewSLOT_SCROLLED, [](vlistview *, int32_t, int32_t) {}),
      vclassSlot(vlistviewSLOT_GET_CELL_NATURAL_SIZE, getCellNaturalSize),
      vclassSlot(vlistviewSLOT_MOVE_FOCUS, _vlistviewMoveFocus),
      vclassSlot(vlistviewSLOT_SET_FOCUS_CELL, _vlistviewSetFocusCell),
      vclassSlot(vlistviewSLOT_SELECTION_CHANGING, selectionChanging),
      vclassSlot(vlistviewSLOT_VALIDATE_SELECTION, validateSelection),
      vclassSlot(vlistviewSLOT_SET_HORIZONTAL_BAR, setHorizontalBar),
      vclassSlot(vlistviewSLOT_SET_VERTICAL_BAR, setVerticalBar), vclassSlot(vlistviewSLOT_SET_LIST, setList),
      vclassSlot(vlistviewSLOT_SET_SELECTION, setSelection),
      vclassSlot(vlistviewSLOT_SET_SELECTION_NOTIFY,
                 [](vlistview *v, vlistviewSelectionNotifyFunc f) { v->selectionNotify = f; }),
      vclassSlot(vlistviewSLOT_SET_ROW_HEIGHT, setRowHeight),
      vclassSlot(vlistviewSLOT_SET_COLUMN_WIDTH, setColumnWidth),
      vclassSlot(vlistviewSLOT_SET_SCROLL_BAR_MARGIN, setScrollBarMargin),
      vclassSlot(vlistviewSLOT_SET_DRAW_CELL_FUNCTION,
                 [](vlistview *v, vlistviewDrawCellFunc f) { v->drawCell = f; }),
      vclassSlot(vlistviewSLOT_SET_SELECTION_VALIDATE,
                 [](vlistview *v, vlistviewSelectionValidateFunc f) { v->selectionValidate = f; }),
      vclassSlot(vlistviewSLOT_SET_AUTO_SCROLL, [](vlistview *v, int on) { setAttribute(v, vlistviewAUTO_SCROLL, on); }),
      vclassSlot(vlistviewSLOT_SET_WRAP, [](vlistview *v, int on) { setAttribute(v, vlistviewWRAP, on); }),
      vclassSlot(vlistviewSLOT_SET_GRAB_SCROLL, [](vlistview *v, int on) { setAttribute(v, vlistviewGRAB_SCROLL, on); }),
      vclassSlot(vlistviewSLOT_SET_TYPE_AHEAD, [](vlistview *v, int on) { setAttribute(v, vlistviewTYPE_AHEAD, on); }),
      vclassSlot(vlistviewSLOT_SET_FOCUS_CELL_ON, setFocusCellOn),
      vclassSlot(vlistviewSLOT_SET_DRAG_ADDS, [](vlistview *v, int on) { setAttribute(v, vlistviewDRAG_ADDS, on); }),
      vclassSlot(vlistviewSLOT_SET_ADJUST_REMOVES,
                 [](vlistview *v, int on) { setAttribute(v, vlistviewADJUST_REMOVES, on); }),
      vclassSlot(vlistviewSLOT_SET_DRAG_REORDER, setDragReorder),
      vclassSlot(vlistviewSLOT_SET_HORIZONTAL_LINES,
                 [](vlistview *v, int on) { setLines(v, vlistviewHORIZONTAL_LINES, on); }),
      vclassSlot(vlistviewSLOT_SET_VERTICAL_LINES, [](vlistview *v, int on) { setLines(v, vlistviewVERTICAL_LINES, on); }),
      vclassSlot(vlistviewSLOT_SET_GEOMETRY, setGeometry),
      vclassSlot(vlistviewSLOT_SET_REDRAW_MODE, [](vlistview *v, int mode) {
        if (mode < 0 || mode > 2) fail(&vexArgRangeClass, "a redraw mode is 0, 1 or 2", "vlistviewSetRedrawMode");
        v->redrawMode = static_cast<int16_t>(mode);
      }));
  // The layout, drawing and input sources add their own operations to the finished class. The
  // class pointer is set by now, so a call to vlistviewGetClass from there returns at once instead
  // of building again.
  _vlistviewFillLayoutSlots(state.cls);
  _vlistviewFillDrawSlots(state.cls);
  // CUA: the view's background follows entry 7 of the look's colour table.
  if (state.kind == vlafCUA) vlafSetClassSystemColor(vlafCUA, -1, state.cls, vcolorSchemeBACKGROUND, 7);
  _vlistviewInputBuildClass(state.cls);
  vclassGetSlot(state.cls, vclassSLOT_NAME_CHANGED)(state.cls);
  return state.cls;
}

}  // namespace

// ---- shared with the other sources ---------------------------------------------------------------------------

int _vlistviewLookKind(void) {
  // The kind has no meaning until the class is built, so the build is made sure of first.
  buildClass();
  return state.kind;
}
// Read from the class of this very object, so a subclass can carry insets of its own.
int _vlistviewCellInset(vlistview *view) { return vlistviewGetCellInset(vlistviewClassOf(view)); }
int _vlistviewTextInset(vlistview *view) { return vlistviewGetTextInset(vlistviewClassOf(view)); }
int _vlistviewBorderWidth(vlistview *view) { return vlistviewGetBorderWidth(vlistviewClassOf(view)); }

// A view without a list counts as 0 rows, so callers that want the last row test for cells first
// or bound the result at 0.
int32_t _vlistviewRows(const vlistview *view) { return view->list ? view->list->rows : 0; }
int32_t _vlistviewColumns(const vlistview *view) { return view->list ? view->list->columns : 0; }

void _vlistviewSendMinSize(vlistview *view) { vobjectSendNotify(&view->item.object, names().minSize); }

// ---- public -----------------------------------------------------------------------------------------------------

vclass *vlistviewGetClass(void) { return buildClass(); }

int vlistviewIsListView(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vlistviewGetClass());
}

vlistview *vlistviewCreate(void) { return asView(vinstanceCreate(vlistviewGetClass())); }

vlistview *vlistviewCreateOfClass(vclass *cls) {
  // Checked before anything is created: an object of another class would be used as a vlistview
  // although it lacks the fields.
  if (!cls || !vclassIsSubclass(cls, vlistviewGetClass()))
    fail(&vexArgClass, "the class is not a list view class", "vlistviewCreateOfClass");
  return asView(vinstanceCreate(cls));
}

void vlistviewDestroy(vlistview *view) { vinstanceDestroy(&view->item.object.instance); }

vlistview *vlistviewLoad(vresource resource) {
  return asView(
      vobjectLoadNewOfClass(resource, vlistviewGetClass(), "the stored object is not a list view", "vlistviewLoad"));
}
