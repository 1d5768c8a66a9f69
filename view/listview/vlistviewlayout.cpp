// List view layout: the insets and the content rectangle, the scroll bars'
// places and ranges, the visible range, cell rectangles on the window,
// invalidation and applying a scroll position. Positions on the grid are
// computed in 64 bits and narrowed only when they become window
// rectangles.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"
#include "window/look/vlaf.h"

namespace {

bool isOpen(const vlistview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }
bool hasBorder(const vlistview *v) { return (v->item.flags & vdialogItemBORDER) != 0; }
bool barsOnLeft() { return (vlafGetCurrent()->flags & vlafLEFT_SCROLL_BAR) != 0; }
bool win95() { return _vlistviewLookKind() == vlafWIN95; }

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so a huge list yields a far
// position rather than a negative one.
int32_t clamp32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A missing bar counts as 0 x 0, so the layout code can call this without testing for the bar
// first.
void barNaturalSize(vcontrol *bar, int *width, int *height) {
  *width = *height = 0;
  if (bar) vdialogItemGetNaturalSize(&bar->item, width, height);
}

// A window rectangle from 64-bit edges (x left, bottom, width, height),
// cut to the content grown by a margin so that it narrows to 16 bits
// without moving what is visible.
vrect narrowRect(const vlistview *v, int64_t x, int64_t y, int64_t width, int64_t height) {
  // The 64 extra units keep the edges of a cut rectangle outside the content, where they cannot be
  // seen. With content from 0 to 300, a cell spanning -100000 to 100000 becomes -64 to 364, while
  // a cell that lies wholly within the grown area keeps its exact place and size. The result may
  // therefore reach past the content, and code that invalidates has to clip it again.
  constexpr int64_t kMargin = 64;
  const vrect &c = v->content;
  int64_t left = std::max<int64_t>(x, c.x - kMargin), right = std::min<int64_t>(x + width, c.x + c.width + kMargin);
  int64_t bottom = std::max<int64_t>(y, c.y - kMargin), top = std::min<int64_t>(y + height, c.y + c.height + kMargin);
  vrect out;
  if (right <= left || top <= bottom) {
    // Wholly off the content: an empty rectangle at its place.
    vrectSet(static_cast<int>(std::clamp<int64_t>(x, -32768, 32767)),
             static_cast<int>(std::clamp<int64_t>(y, -32768, 32767)), 0, 0, &out);
    return out;
  }
  vrectSet(static_cast<int>(left), static_cast<int>(bottom), static_cast<int>(right - left),
           static_cast<int>(top - bottom), &out);
  return out;
}

// ---- slots 142 and 143 ------------------------------------------------------------------------------------

void getGridSize(vlistview *v, int32_t *width, int32_t *height) {
  // Either output pointer may be null. The size is computed in 64 bits and saturated, so a caller
  // here sees at most INT32_MAX for a larger grid.
  int64_t w = 0, h = 0;
  _vlistviewGridSize64(v, &w, &h);
  if (width) *width = clamp32(w);
  if (height) *height = clamp32(h);
}

// Distances from the item's edges to the content. Each bar adds its thickness and the margin on
// its own side: a border of 1, a bar 16 high and a margin of 1 give a bottom inset of 18. Under
// Win95 the border is left out here, and _vlistviewComputeContentRect adds it, so a change on one
// side needs its match on the other.
void getInsets(vlistview *v, int *left, int *top, int *right, int *bottom) {
  const int border = hasBorder(v) && !win95() ? _vlistviewBorderWidth(v) : 0;
  int l = border, t = border, r = border, b = border;
  int w = 0, h = 0;
  if (v->horizontalBar) {
    barNaturalSize(v->horizontalBar, &w, &h);
    b += h + v->scrollBarMargin;
  }
  if (v->verticalBar) {
    barNaturalSize(v->verticalBar, &w, &h);
    (barsOnLeft() ? l : r) += w + v->scrollBarMargin;
  }
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
}

}  // namespace

void _vlistviewFillLayoutSlots(vclass *cls) {
  vclassSetSlot(cls, vlistviewSLOT_GET_GRID_SIZE, getGridSize);
  vclassSetSlot(cls, vlistviewSLOT_GET_INSETS, getInsets);
}

// The far edges of the last cell are the size of the whole grid. Without cells there is no last
// cell to ask for (the index would be -1), so a fixed 15 x 15 is given. Both pointers are written
// unconditionally and must not be null.
void _vlistviewGridSize64(vlistview *view, int64_t *width, int64_t *height) {
  if (!_vlistviewHasCells(view)) {
    *width = *height = 15;
    return;
  }
  vrectFixed r;
  vlistsizeGetCellRect(view->geometry, _vlistviewRows(view) - 1, _vlistviewColumns(view) - 1, &r);
  *width = int64_t{r.x} + r.width;
  *height = int64_t{r.y} + r.height;
}

// Largest offset that still fills the content: a grid 500 wide in a content 300 wide gives 200,
// and one that fits gives 0. It reads the stored content rectangle, which has to be current before
// the call.
int64_t _vlistviewMaxScrollX(vlistview *view) {
  int64_t w = 0, h = 0;
  _vlistviewGridSize64(view, &w, &h);
  return std::max<int64_t>(0, w - view->content.width);
}

int64_t _vlistviewMaxScrollY(vlistview *view) {
  int64_t w = 0, h = 0;
  _vlistviewGridSize64(view, &w, &h);
  return std::max<int64_t>(0, h - view->content.height);
}

void _vlistviewComputeContentRect(vlistview *view) {
  int left = 0, top = 0, right = 0, bottom = 0;
  vlistviewGetInsets(view, &left, &top, &right, &bottom);
  const vrect &r = view->item.rect;
  int64_t x = int64_t{r.x} + left, y = int64_t{r.y} + bottom;
  int64_t w = int64_t{r.width} - left - right, h = int64_t{r.height} - top - bottom;
  // The insets leave the border out under this look, so it is taken off all four sides here: the
  // origin moves in by one width and the size shrinks by two.
  if (win95() && hasBorder(view)) {
    const int b = _vlistviewBorderWidth(view);
    x += b;
    y += b;
    w -= 2 * b;
    h -= 2 * b;
  }
  // An empty content rectangle counts as 0 x 0.
  vrectSet(static_cast<int>(x), static_cast<int>(y), static_cast<int>(std::max<int64_t>(w, 0)),
           static_cast<int>(std::max<int64_t>(h, 0)), &view->content);
  view->state &= ~vlistviewSTATE_CONTENT_RECT;
}

// The bars lie against the edges of the outer rectangle, so the margin counted in the insets stays
// free between bar and content. The horizontal bar gives up the vertical one's width and the
// vertical bar starts above the horizontal one, which leaves the corner empty. For an outer
// rectangle of 200 x 100 at 0, 0 and bars 16 thick, with the vertical bar on the right, they get
// 184 x 16 at 0, 0 and 16 x 84 at 184, 16.
void _vlistviewPlaceBars(vlistview *view) {
  view->state &= ~vlistviewSTATE_PLACE_BARS;
  if (!view->horizontalBar && !view->verticalBar) return;
  vrect outer = view->item.rect;
  // Under Win95 the bars lie inside the border, which frames the whole item.
  if (win95() && hasBorder(view)) {
    const int b = _vlistviewBorderWidth(view);
    vrectInset(&outer, b, b, &outer);
  }
  int hw = 0, hh = 0, vw = 0, vh = 0;
  barNaturalSize(view->horizontalBar, &hw, &hh);
  barNaturalSize(view->verticalBar, &vw, &vh);
  if (!view->verticalBar) vw = 0;
  if (!view->horizontalBar) hh = 0;
  const bool left = barsOnLeft();
  if (view->horizontalBar) {
    vrect r;
    vrectSet(outer.x + (left ? vw : 0), outer.y, std::max(0, outer.width - vw), hh, &r);
    vdialogItemSetRect(&view->horizontalBar->item, &r);
  }
  if (view->verticalBar) {
    vrect r;
    vrectSet(left ? outer.x : outer.x + outer.width - vw, outer.y + hh, vw, std::max(0, outer.height - hh), &r);
    vdialogItemSetRect(&view->verticalBar->item, &r);
  }
}

void _vlistviewComputeVisibleRange(vlistview *view) {
  view->state &= ~vlistviewSTATE_VISIBLE_RANGE;
  const vrect &c = view->content;
  const int32_t rows = _vlistviewRows(view), columns = _vlistviewColumns(view);
  if (rows <= 0 || columns <= 0) {
    view->firstRow = view->firstColumn = view->lastRow = view->lastColumn = 0;
    view->leftOffset = view->topOffset = 0;
  } else {
    int32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    vlistsizeFindCell(view->geometry, 0, 0, clamp32(int64_t{view->scrollX} - 1), view->scrollY, &r0, &c0);
    vlistsizeFindCell(view->geometry, 0, 0, clamp32(int64_t{view->scrollX} + c.width),
                      clamp32(int64_t{view->scrollY} + c.height), &r1, &c1);
    // The last cell is limited to the list first and the first cell then to the last, so first
    // never exceeds last and both are valid indexes whatever the search returned.
    view->lastRow = std::clamp(r1, 0, rows - 1);
    view->lastColumn = std::clamp(c1, 0, columns - 1);
    view->firstRow = std::clamp(r0, 0, view->lastRow);
    view->firstColumn = std::clamp(c0, 0, view->lastColumn);
    vrectFixed first;
    vlistsizeGetCellRect(view->geometry, view->firstRow, view->firstColumn, &first);
    // The two offsets have opposite signs. A first column starting at 100 with scrollX 130 gives
    // -30; a first row starting at 60 with scrollY 70 gives 10. _vlistviewUpdateScrollBars tests
    // them with these signs.
    view->leftOffset = clamp32(int64_t{first.x} - view->scrollX);
    view->topOffset = clamp32(int64_t{view->scrollY} - first.y);
  }
  // Window position of the grid's top left corner. Grid rows count downwards while window y grows
  // upwards, so the vertical origin starts at the content's top edge and rises as the list scrolls
  // down.
  view->gridOriginX = clamp32(int64_t{c.x} - view->scrollX);
  view->gridOriginY = clamp32(int64_t{c.y} + c.height + view->scrollY);
}

void _vlistviewUpdateScrollBars(vlistview *view) {
  view->state &= ~vlistviewSTATE_UPDATE_RANGES;
  if (!view->horizontalBar && !view->verticalBar) return;
  int64_t w = 0, h = 0;
  _vlistviewGridSize64(view, &w, &h);
  const vrect &c = view->content;
  // The increments below depend on the first visible cell, so a stale range is recomputed before
  // it is read.
  if (view->state & vlistviewSTATE_VISIBLE_RANGE) _vlistviewComputeVisibleRange(view);
  const bool cells = _vlistviewHasCells(view);
  if (vcontrol *bar = view->horizontalBar) {
    // When the first column is partly scrolled off, one step takes the width of the column after
    // it, limited to the last visible one. The vertical bar does the same with rows.
    int32_t column = view->firstColumn + (view->leftOffset < 0 ? 1 : 0);
    int32_t step = cells ? vlistsizeGetColumnWidth(view->geometry, std::min(column, view->lastColumn)) : 1;
    vcontrolSetMin(bar, 0);
    vcontrolSetMax(bar, clamp32(w));
    vcontrolSetView(bar, c.width);
    vcontrolSetPage(bar, c.width);
    vcontrolSetIncrement(bar, std::clamp<int32_t>(step, 1, 32767));
    vcontrolSetValue(bar, view->scrollX);
  }
  if (vcontrol *bar = view->verticalBar) {
    int32_t row = view->firstRow + (view->topOffset > 0 ? 1 : 0);
    int32_t step = cells ? vlistsizeGetRowHeight(view->geometry, std::min(row, view->lastRow)) : 1;
    vcontrolSetMin(bar, 0);
    vcontrolSetMax(bar, clamp32(h));
    vcontrolSetView(bar, c.height);
    vcontrolSetPage(bar, c.height);
    vcontrolSetIncrement(bar, std::clamp<int32_t>(step, 1, 32767));
    vcontrolSetValueReversed(bar, view->scrollY);
  }
}

// Brings the stale parts up to date in order of dependence: the content rectangle and bars, then
// the visible range, then the bar ranges. A new content rectangle marks both later steps as stale,
// because they are computed from it. With no flag set the call does nothing.
void _vlistviewUpdateLayout(vlistview *view) {
  const uint32_t layout = vlistviewSTATE_CONTENT_RECT | vlistviewSTATE_PLACE_BARS;
  if (view->state & layout) {
    _vlistviewComputeContentRect(view);
    _vlistviewPlaceBars(view);
    view->state |= vlistviewSTATE_VISIBLE_RANGE | vlistviewSTATE_UPDATE_RANGES;
  }
  if (view->state & vlistviewSTATE_VISIBLE_RANGE) _vlistviewComputeVisibleRange(view);
  if (view->state & vlistviewSTATE_UPDATE_RANGES) _vlistviewUpdateScrollBars(view);
}

void _vlistviewApplyScroll(vlistview *view, int64_t x, int64_t y) {
  // A closed view only stores the offset, kept from going negative. No upper limit is applied,
  // since the layout it depends on is not brought up to date here.
  if (!isOpen(view)) {
    view->scrollX = clamp32(std::max<int64_t>(0, x));
    view->scrollY = clamp32(std::max<int64_t>(0, y));
    return;
  }
  if (!_vlistviewHasCells(view)) {
    // Nothing to scroll: the offset goes, so the cells a list gets again
    // start at the top rather than past its end.
    view->scrollX = view->scrollY = 0;
    view->appliedScrollX = view->appliedScrollY = 0;
    if (view->horizontalBar) vcontrolSetValue(view->horizontalBar, 0);
    if (view->verticalBar) vcontrolSetValueReversed(view->verticalBar, 0);
    return;
  }
  // The limits below come from the content rectangle, so the layout must be current before the
  // position is clamped.
  _vlistviewUpdateLayout(view);
  x = std::clamp<int64_t>(x, 0, _vlistviewMaxScrollX(view));
  y = std::clamp<int64_t>(y, 0, _vlistviewMaxScrollY(view));
  // This is the change since the last position, which vlistviewScrolled receives. It is separate
  // from dx and dy further down, which measure from the position last applied to the picture.
  const int64_t changeX = x - view->scrollX, changeY = y - view->scrollY;
  view->scrollX = static_cast<int32_t>(x);
  view->scrollY = static_cast<int32_t>(y);
  if (changeX || changeY) vlistviewScrolled(view, clamp32(changeX), clamp32(changeY));
  if (view->horizontalBar) vcontrolSetValue(view->horizontalBar, view->scrollX);
  if (view->verticalBar) vcontrolSetValueReversed(view->verticalBar, view->scrollY);
  _vlistviewComputeVisibleRange(view);
  // Leaving here keeps the applied position behind, so the next call that redraws makes up the
  // whole distance. After going from 0 to 40 without redrawing, a move to 60 reports a change of
  // 20 but shifts the picture by 60.
  if (view->redrawMode == vlistviewREDRAW_NONE) return;
  const int64_t dx = x - view->appliedScrollX, dy = y - view->appliedScrollY;
  view->appliedScrollX = view->scrollX;
  view->appliedScrollY = view->scrollY;
  if (!dx && !dy) return;
  const vrect &c = view->content;
  // A move of a full content width or height leaves nothing of the old picture to shift, so the
  // whole content is invalidated instead.
  if (view->redrawMode == vlistviewREDRAW_INVALIDATE || std::llabs(dx) >= c.width || std::llabs(dy) >= c.height) {
    _vlistviewInvalContent(view);
    return;
  }
  // Scrolling right moves the picture left; scrolling down moves it up.
  vdialogItemScrollRect(&view->item, &c, static_cast<int>(-dx), static_cast<int>(dy), 0);
}

void _vlistviewCellRect(vlistview *view, int32_t row, int32_t column, vrect *out) {
  vrectFixed r;
  vlistsizeGetCellRect(view->geometry, row, column, &r);
  const vrect &c = view->content;
  // Turns grid positions into window ones, flipping the vertical direction. With content at y 20
  // and 100 high, scrollY 30 and a cell 20 high at grid y 40, the top is 110 and the bottom 90,
  // ten below the content's top edge at 120.
  const int64_t left = int64_t{c.x} - view->scrollX + r.x;
  const int64_t top = int64_t{c.y} + c.height + view->scrollY - r.y;
  *out = narrowRect(view, left, top - r.height, r.width, r.height);
}

// Compares with the stored range, which must be current; mayInval refreshes it for the
// invalidating functions. The test for cells is needed because an empty list stores the range 0 to
// 0, which would otherwise let cell 0, 0 pass.
bool _vlistviewCellVisible(const vlistview *view, int32_t row, int32_t column) {
  return _vlistviewHasCells(view) && row >= view->firstRow && row <= view->lastRow && column >= view->firstColumn &&
         column <= view->lastColumn;
}

namespace {

// While the list is sorted nothing is invalidated piecemeal: the end of
// the sort invalidates the whole content once.
bool mayInval(vlistview *v) {
  // Also refuses while the view scrolls automatically. Callers run this before they look at the
  // visible range, because it refreshes a stale one.
  if (!isOpen(v) || (v->state & (vlistviewSTATE_AUTO_SCROLLING | vlistviewSTATE_SORTING))) return false;
  if (v->state & vlistviewSTATE_VISIBLE_RANGE) _vlistviewUpdateLayout(v);
  return true;
}

// Cell rectangles can reach past the content by the margin of narrowRect, so without this cut the
// bars and the border could be invalidated too.
void invalClipped(vlistview *v, const vrect &r) {
  vrect shown;
  vrectIntersect(&r, &v->content, &shown);
  if (shown.width > 0 && shown.height > 0) vdialogItemInvalRect(&v->item, &shown, 0);
}

}  // namespace

void _vlistviewInvalCell(vlistview *view, int32_t row, int32_t column) {
  if (!mayInval(view) || !_vlistviewCellVisible(view, row, column)) return;
  vrect r;
  _vlistviewCellRect(view, row, column, &r);
  invalClipped(view, r);
}

// Only the vertical place comes from the cell; the width is the content's, so the empty area
// beside the last column is covered as well.
void _vlistviewInvalRow(vlistview *view, int32_t row) {
  if (!mayInval(view) || !_vlistviewHasCells(view) || row < view->firstRow || row > view->lastRow) return;
  vrect r;
  _vlistviewCellRect(view, row, view->firstColumn, &r);
  vrectSet(view->content.x, r.y, view->content.width, r.height, &r);
  invalClipped(view, r);
}

// Takes the horizontal place from the first visible row's cell and the content's full height, so
// the space below the last row is included.
void _vlistviewInvalColumn(vlistview *view, int32_t column) {
  if (!mayInval(view) || !_vlistviewHasCells(view) || column < view->firstColumn || column > view->lastColumn)
    return;
  vrect r;
  _vlistviewCellRect(view, view->firstRow, column, &r);
  vrectSet(r.x, view->content.y, r.width, view->content.height, &r);
  invalClipped(view, r);
}

// Does not go through mayInval, so it still works during automatic scrolling. It needs only the
// content rectangle, not the visible range.
void _vlistviewInvalContent(vlistview *view) {
  if (!isOpen(view) || (view->state & vlistviewSTATE_SORTING)) return;
  if (view->state & vlistviewSTATE_CONTENT_RECT) _vlistviewComputeContentRect(view);
  if (view->content.width > 0 && view->content.height > 0) vdialogItemInvalRect(&view->item, &view->content, 0);
}
