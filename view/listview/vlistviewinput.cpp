// The list view's pointer and key handling, focus movement and scrolling.
#include <algorithm>

#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"

namespace {

template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vdialogItemGetClass(), slot)(args...);
}

}  // namespace

int _vlistviewButtonDown(vdialogItem *item, vevent *event) { return super(vdialogItemSLOT_BUTTON_DOWN, item, event); }
int _vlistviewButtonUp(vdialogItem *item, vevent *event) { return super(vdialogItemSLOT_BUTTON_UP, item, event); }
int _vlistviewDrag(vdialogItem *item, vevent *event) { return super(vdialogItemSLOT_DRAG, item, event); }
int _vlistviewKeyDown(vdialogItem *item, vevent *event) { return super(vdialogItemSLOT_KEY_DOWN, item, event); }
int _vlistviewIssueSelector(vobject *object, int selector, vdict *arguments) {
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}
void _vlistviewFocus(vdialogItem *item) { super(vdialogItemSLOT_FOCUS, item); }
void _vlistviewUnfocus(vdialogItem *item) { super(vdialogItemSLOT_UNFOCUS, item); }

void _vlistviewScrollTo(vlistview *view, int32_t x, int32_t y) { _vlistviewApplyScroll(view, x, y); }

void _vlistviewMoveFocus(vlistview *view, int32_t rowDelta, int32_t columnDelta) {
  int32_t rows = _vlistviewRows(view), columns = _vlistviewColumns(view);
  view->focusRow = std::clamp<int32_t>(view->focusRow + rowDelta, 0, std::max(0, rows - 1));
  view->focusColumn = std::clamp<int32_t>(view->focusColumn + columnDelta, 0, std::max(0, columns - 1));
}

void _vlistviewSetFocusCell(vlistview *view, int32_t row, int32_t column) {
  view->focusRow = row;
  view->focusColumn = column;
}

void _vlistviewInputBuildClass(vclass *) {}
void _vlistviewInputForget(vlistview *) {}
bool _vlistviewInputShowsWorking(const vlistview *view) { return (view->state & vlistviewSTATE_TRACKING) != 0; }

int vlistviewGetClickCount(vlistview *) { return 0; }
void vlistviewScrollToCell(vlistview *view, int32_t row, int32_t column) {
  if (!view->list || !view->geometry) return;
  vrectFixed r;
  vlistsizeGetCellRect(view->geometry, row, column, &r);
  vlistviewScrollTo(view, r.x, r.y);
}
void vlistviewShowSelection(vlistview *) {}
