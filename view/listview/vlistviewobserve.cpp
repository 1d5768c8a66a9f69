// The observer that keeps a list view in step with its list: row heights
// and column widths move with their rows and columns, the focus cell stays
// on its row or column, exactly the affected part of the window is
// repainted or scrolled, and a change of the view's selection made by
// program code reaches the view's callbacks as a user's gesture does.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "dialog/item/vdialogitem.h"
#include "runtime/vclass.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"
#include "view/listview/vlistviewinput_int.h"

namespace {

using namespace vlistviewinput;

vlistview *viewOf(vlistObserver *observer) { return static_cast<vlistview *>(observer->owner); }

bool isOpen(const vlistview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }

void markStale(vlistview *v) { v->state |= vlistviewSTATE_VISIBLE_RANGE | vlistviewSTATE_UPDATE_RANGES; }

void recompute(vlistview *v) {
  _vlistviewComputeVisibleRange(v);
  _vlistviewUpdateScrollBars(v);
}

int32_t countOf(const vlist *list, int which) { return which == vlistCOLUMNS ? list->columns : list->rows; }

// The visible range's end along the axis.
int32_t lastVisible(const vlistview *v, int which) { return which == vlistCOLUMNS ? v->lastColumn : v->lastRow; }

// The part of the content from the leading edge of row (column) `index`
// to the content's far edge, or an empty rectangle.
vrect areaFrom(vlistview *v, int32_t index, int which) {
  const vrect &c = v->content;
  vrect cell;
  const int32_t row = which == vlistCOLUMNS ? std::max(v->firstRow, 0) : index;
  const int32_t column = which == vlistCOLUMNS ? index : std::max(v->firstColumn, 0);
  _vlistviewCellRect(v, row, column, &cell);
  vrect area = c;
  if (which == vlistCOLUMNS) {
    const int32_t left = std::clamp<int32_t>(cell.x, c.x, c.x + c.width);
    area.x = static_cast<int16_t>(left);
    area.width = static_cast<int16_t>(c.x + c.width - left);
  } else {
    const int32_t top = std::clamp<int32_t>(cell.y + cell.height, c.y, c.y + c.height);
    area.height = static_cast<int16_t>(top - c.y);
  }
  return area;
}

void invalRect(vlistview *v, const vrect &r) {
  if (r.width > 0 && r.height > 0) vdialogItemInvalRect(&v->item, &r, 0);
}

// The pixels rows (columns) index .. index + count - 1 take.
int64_t extentOf(vlistview *v, int32_t index, int32_t count, int which) {
  if (count <= 0) return 0;
  vrectFixed first, last;
  if (which == vlistCOLUMNS) {
    vlistsizeGetCellRect(v->geometry, 0, index, &first);
    vlistsizeGetCellRect(v->geometry, 0, index + count - 1, &last);
    return int64_t{last.x} + last.width - first.x;
  }
  vlistsizeGetCellRect(v->geometry, index, 0, &first);
  vlistsizeGetCellRect(v->geometry, index + count - 1, 0, &last);
  return int64_t{last.y} + last.height - first.y;
}

// The focus moved along the axis; the selection does not follow it while
// a one-only selection is empty.
void moveFocusTo(vlistview *v, int32_t index, int which) {
  const bool quiet = v->selection && v->selection->method == vlistONE_ONLY_SELECTION && v->selection->count == 0;
  const int32_t row = which == vlistCOLUMNS ? v->focusRow : index;
  const int32_t column = which == vlistCOLUMNS ? index : v->focusColumn;
  setFocusQuietly(v, row, column, quiet);
}

int32_t focusOf(const vlistview *v, int which) { return which == vlistCOLUMNS ? v->focusColumn : v->focusRow; }

// ---- the handlers ---------------------------------------------------------------------------------

void cellChanged(vlistObserver *o, int32_t row, int32_t column) {
  vlistview *v = viewOf(o);
  if (isOpen(v)) _vlistviewInvalCell(v, row, column);
}

void inserted(vlistObserver *o, int32_t index, int32_t count, int which) {
  vlistview *v = viewOf(o);
  vlist *list = v->list;
  markStale(v);
  vlistsizeInsert(v->geometry, index, count, which);
  const int32_t total = countOf(list, which);
  if (isOpen(v)) {
    if (count == total && index == 0) {
      _vlistviewInvalContent(v);
    } else if (index <= lastVisible(v, which) && v->redrawMode != vlistviewREDRAW_NONE) {
      // Rows inserted above the visible range move every visible row too:
      // the area then starts at the content's top.
      const vrect area = areaFrom(v, index, which);
      if (v->redrawMode == vlistviewREDRAW_INVALIDATE) {
        invalRect(v, area);
      } else if (area.width > 0 && area.height > 0) {
        const int64_t by = extentOf(v, index, count, which);
        if (by >= (which == vlistCOLUMNS ? area.width : area.height))
          invalRect(v, area);
        else if (which == vlistCOLUMNS)
          vdialogItemScrollRect(&v->item, &area, static_cast<int>(by), 0, 0);
        else
          vdialogItemScrollRect(&v->item, &area, 0, static_cast<int>(-by), 0);
      }
    }
    _vlistviewSendMinSize(v);
  }
  // The focus stays on its row (column); a focus in a list that had none
  // of them stays where it is.
  const int32_t focus = focusOf(v, which);
  if (focus >= index && focus < total - count) moveFocusTo(v, focus + count, which);
  recompute(v);
}

void deleted(vlistObserver *o, int32_t index, int32_t count, int which) {
  vlistview *v = viewOf(o);
  vlist *list = v->list;
  markStale(v);
  const bool cellsLeft = list->rows > 0 && list->columns > 0;
  // Rows deleted above the visible range move every visible row too.
  if (isOpen(v) && index <= lastVisible(v, which) && v->redrawMode != vlistviewREDRAW_NONE) {
    if (!cellsLeft) {
      _vlistviewInvalContent(v);
    } else {
      const vrect area = areaFrom(v, index, which);
      const int64_t by = extentOf(v, index, count, which);
      if (v->redrawMode == vlistviewREDRAW_INVALIDATE || by >= (which == vlistCOLUMNS ? area.width : area.height)) {
        invalRect(v, area);
      } else if (area.width > 0 && area.height > 0) {
        vrect strip = area;
        if (which == vlistCOLUMNS) {
          vdialogItemScrollRect(&v->item, &area, static_cast<int>(-by), 0, 0);
          strip.x = static_cast<int16_t>(area.x + area.width - by);
          strip.width = static_cast<int16_t>(by);
        } else {
          vdialogItemScrollRect(&v->item, &area, 0, static_cast<int>(by), 0);
          strip.height = static_cast<int16_t>(by);
        }
        invalRect(v, strip);
      }
    }
  }
  vlistsizeDelete(v->geometry, index, count, which);
  if (isOpen(v)) {
    _vlistviewApplyScroll(v, v->scrollX, v->scrollY);
    _vlistviewSendMinSize(v);
  }
  // A focus after the deleted rows (columns) moves up with its row; one
  // inside them goes to the row that took their place, or the last.
  const int32_t focus = focusOf(v, which);
  const int32_t remaining = countOf(list, which);
  if (focus >= index) {
    int64_t to = focus >= int64_t{index} + count ? int64_t{focus} - count : std::min(index, remaining - 1);
    moveFocusTo(v, static_cast<int32_t>(std::max<int64_t>(to, 0)), which);
  }
  recompute(v);
}

// While the list sorts, the end of the sort invalidates the content once.
bool sorting(const vlistview *v) { return (v->state & vlistviewSTATE_SORTING) != 0; }

void exchanged(vlistObserver *o, int32_t first, int32_t second, int32_t count, int which) {
  vlistview *v = viewOf(o);
  vlistsizeExchange(v->geometry, first, second, count, which);
  if (!sorting(v)) _vlistviewInvalContent(v);
}

void moved(vlistObserver *o, int32_t from, int32_t to, int32_t count, int which) {
  vlistview *v = viewOf(o);
  vlistsizeMove(v->geometry, from, to, count, which);
  if (!sorting(v)) _vlistviewInvalContent(v);
}

// A sort's new order at once (view/list/vlist.h): what the sort's moves
// and exchanges do to the geometry, in one step. Selection changes the
// sort announces meanwhile are passed over, as during the steps.
int acceptsOrder(vlistObserver *o, int32_t count, int which) {
  vlistsize *geometry = viewOf(o)->geometry;
  return geometry && _vlistsizeTakesOrder(geometry, count, which);
}

void tookOrder(vlistObserver *o, const int32_t *order, int32_t count, int which) {
  vlistview *v = viewOf(o);
  _vlistsizePermute(v->geometry, order, count, which);
  if (!sorting(v)) _vlistviewInvalContent(v);
}

void clearGuard(vlistview *v) {
  v->changeGuardBegin = 0;
  v->changeGuardValidate = 0;
}

void selectionChangedFor(vlistview *v, vlistSelection *selection, int phase) {
  if (selection != v->selection || !isOpen(v) || (v->state & vlistviewSTATE_SORTING)) return;
  vlist *list = v->list;
  ClickCountZero zero;
  if (phase == 0) {
    if (v->changeGuardBegin || v->changeGuardValidate) return;
    vlistCopySelection(list, v->selection, v->workingSelection);
    v->changeGuardBegin = 1;
    struct Clear {
      vlistview *v;
      ~Clear() { v->changeGuardBegin = 0; }
    } clear{v};
    vlistviewSelectionChanging(v, vlistviewPHASE_BEGIN);
    return;
  }
  struct Clear {
    vlistview *v;
    ~Clear() { clearGuard(v); }
  } clear{v};
  if (!v->changeGuardValidate) {
    v->changeGuardValidate = 1;
    vlistviewValidateSelection(v, v->selection);
    v->changeGuardValidate = 0;
  }
  if (!v->changeGuardBegin) {
    v->changeGuardBegin = 1;
    vlistviewSelectionChanging(v, vlistviewPHASE_END);
  }
  if (!v->list) return;
  _vlistviewDrawDifference(v, v->workingSelection, v->selection, v->selection);
  emptySelection(v->workingSelection);
  if (v->selection->method == vlistONE_ONLY_SELECTION && v->selection->count > 0) {
    int32_t row, column;
    vlistGetFirstSelected(list, v->selection, &row, &column);
    vlistviewSetFocusCell(v, row, column);
  }
}

void selectionChanged(vlistObserver *o, vlistSelection *selection, int phase) {
  selectionChangedFor(viewOf(o), selection, phase);
}

void selectMethodChanged(vlistObserver *o, vlistSelection *selection, int method) {
  vlistview *v = viewOf(o);
  if (selection != v->selection) return;
  for (vlistSelection *s : {v->previousSelection, v->workingSelection}) s->method = static_cast<int16_t>(method);
}

void selectionFlagsChanged(vlistObserver *o, vlistSelection *selection) {
  vlistview *v = viewOf(o);
  if (selection != v->selection) return;
  constexpr uint16_t kFlags = vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS | vlistSelectionAT_LEAST_ONE;
  for (vlistSelection *s : {v->previousSelection, v->workingSelection})
    s->flags = static_cast<uint16_t>((s->flags & ~kFlags) | (selection->flags & kFlags));
}

void storageChanged(vlistObserver *o) {
  vlistview *v = viewOf(o);
  _vlistviewInvalContent(v);
  recompute(v);
}

void countChanged(vlistObserver *o, int32_t oldCount, int32_t newCount, int which) {
  vlistview *v = viewOf(o);
  vlist *list = v->list;
  markStale(v);
  if (!isOpen(v) || oldCount == newCount) return;
  _vlistviewComputeVisibleRange(v);
  const int32_t other = which == vlistCOLUMNS ? list->rows : list->columns;
  const bool hadCells = oldCount > 0 && other > 0, hasCells = newCount > 0 && other > 0;
  if (hadCells != hasCells) {
    _vlistviewInvalContent(v);
    _vlistviewSendMinSize(v);
    // Emptied, the offset goes; filled again, it starts from there.
    _vlistviewApplyScroll(v, v->scrollX, v->scrollY);
    return;
  }
  if (newCount < oldCount) {
    _vlistviewInvalContent(v);
  } else if (oldCount <= lastVisible(v, which)) {
    invalRect(v, areaFrom(v, oldCount, which));
  }
  if (newCount > 0 && focusOf(v, which) >= newCount) moveFocusTo(v, newCount - 1, which);
  recompute(v);
  _vlistviewSendMinSize(v);
  _vlistviewApplyScroll(v, v->scrollX, v->scrollY);
}

void listDestroyed(vlistObserver *o) { vlistviewSetList(viewOf(o), nullptr); }

void sort(vlistObserver *o, int phase) {
  vlistview *v = viewOf(o);
  if (phase == 0) {
    selectionChangedFor(v, v->selection, 0);
    v->state |= vlistviewSTATE_SORTING;
    return;
  }
  v->state &= ~vlistviewSTATE_SORTING;
  selectionChangedFor(v, v->selection, 1);
  if (isOpen(v)) _vlistviewInvalContent(v);
}

vclass *observerClass;

}  // namespace

vclass *vlistviewGetObserverClass(void) {
  // Registered with the slots in place: the list keeps them to see that
  // the class is still the one that takes orders.
  auto takesOrders = [](vclass *cls) { _vlistRegisterOrderTaker(cls, acceptsOrder, tookOrder); };
  return vclassBuildOnce(&observerClass, vlistGetObserverClass, vlistObserverRECORD_SIZE, sizeof(vlistviewObserver),
                         "vlistviewObserver", vclassSlot(vlistObserverSLOT_CELL_CHANGED, cellChanged),
                         vclassSlot(vlistObserverSLOT_INSERTED, inserted), vclassSlot(vlistObserverSLOT_DELETED, deleted),
                         vclassSlot(vlistObserverSLOT_EXCHANGED, exchanged), vclassSlot(vlistObserverSLOT_MOVED, moved),
                         vclassSlot(vlistObserverSLOT_SELECTION_CHANGED, selectionChanged),
                         vclassSlot(vlistObserverSLOT_SELECT_METHOD_CHANGED, selectMethodChanged),
                         vclassSlot(vlistObserverSLOT_SELECTION_FLAGS_CHANGED, selectionFlagsChanged),
                         vclassSlot(vlistObserverSLOT_STORAGE_CHANGED, storageChanged),
                         vclassSlot(vlistObserverSLOT_COUNT_CHANGED, countChanged),
                         vclassSlot(vlistObserverSLOT_LIST_DESTROYED, listDestroyed),
                         vclassSlot(vlistObserverSLOT_SORT, sort), takesOrders);
}
