// What the list view's sources share beyond the public header: the class
// operations the input and observer sources fill, and the layout, range,
// invalidation and drawing helpers they call.
#pragma once

#include <cstdint>

#include "view/listview/vlistview.h"

// ---- filled by the input source (vlistviewinput.cpp) ------------------------------------------------

// Slots 78, 79, 80, 83 of the view.
int _vlistviewButtonDown(vdialogItem *item, vevent *event);
int _vlistviewButtonUp(vdialogItem *item, vevent *event);
int _vlistviewDrag(vdialogItem *item, vevent *event);
int _vlistviewKeyDown(vdialogItem *item, vevent *event);
// Slot 34.
int _vlistviewIssueSelector(vobject *object, int selector, vdict *arguments);
// Slots 59 and 60.
void _vlistviewFocus(vdialogItem *item);
void _vlistviewUnfocus(vdialogItem *item);
// Slots 109, 118, 119.
void _vlistviewScrollTo(vlistview *view, int32_t x, int32_t y);
void _vlistviewMoveFocus(vlistview *view, int32_t rowDelta, int32_t columnDelta);
void _vlistviewSetFocusCell(vlistview *view, int32_t row, int32_t column);
// Called once while the class is built, after its slots are set: the
// command space, key dictionary and key map.
void _vlistviewInputBuildClass(vclass *cls);
// The module state naming the view (last press, auto-scroll, type-ahead)
// forgets it: called when the view closes and when it is destroyed.
void _vlistviewInputForget(vlistview *view);
// True while a press other than grab scrolling is tracked in the view: the
// drawing then shows the working selection.
bool _vlistviewInputShowsWorking(const vlistview *view);

// ---- the view's own helpers (vlistview*.cpp) ----------------------------------------------------------

// The look kind the class was built for.
int _vlistviewLookKind(void);
// The class's cell inset, text inset and border width of the view.
int _vlistviewCellInset(vlistview *view);
int _vlistviewTextInset(vlistview *view);
int _vlistviewBorderWidth(vlistview *view);

// Cells of the list, 0 without one.
int32_t _vlistviewRows(const vlistview *view);
int32_t _vlistviewColumns(const vlistview *view);
inline bool _vlistviewHasCells(const vlistview *view) {
  return _vlistviewRows(view) > 0 && _vlistviewColumns(view) > 0;
}

// Layout: the content rectangle from the item rectangle and the insets;
// the bars placed along it; the bars' ranges from the grid and the
// content; the visible range and grid origin from the scroll values.
void _vlistviewComputeContentRect(vlistview *view);
void _vlistviewPlaceBars(vlistview *view);
void _vlistviewUpdateScrollBars(vlistview *view);
void _vlistviewComputeVisibleRange(vlistview *view);
// All of the above that are stale (state 0x1000, 0x1, 0x2, 0x4).
void _vlistviewUpdateLayout(vlistview *view);
// The grid size in 64 bits (15 x 15 without cells).
void _vlistviewGridSize64(vlistview *view, int64_t *width, int64_t *height);
// The largest scroll values the content allows (never below 0).
int64_t _vlistviewMaxScrollX(vlistview *view);
int64_t _vlistviewMaxScrollY(vlistview *view);
// Stores the scroll values clamped to the range (before opening: as
// given, not below 0), recomputes the visible range, gives the bars their
// values and, unless the redraw mode is 2, scrolls or invalidates the
// content for the change. The scrolled slot (110) is told the change.
void _vlistviewApplyScroll(vlistview *view, int64_t x, int64_t y);

// Sends "MinSize" for the view.
void _vlistviewSendMinSize(vlistview *view);

// The window rectangle of a cell under the current scroll (the geometry
// rectangle, inset included), saturated to 16 bits.
void _vlistviewCellRect(vlistview *view, int32_t row, int32_t column, vrect *out);
// Whether the cell lies in the visible range.
bool _vlistviewCellVisible(const vlistview *view, int32_t row, int32_t column);
// Invalidation of a visible cell, row or column (open, no automatic
// scrolling, in the visible range), and of the whole content; none while
// the list is sorted (state 0x100000): the sort's end invalidates it all.
void _vlistviewInvalCell(vlistview *view, int32_t row, int32_t column);
void _vlistviewInvalRow(vlistview *view, int32_t row);
void _vlistviewInvalColumn(vlistview *view, int32_t column);
void _vlistviewInvalContent(vlistview *view);
// Draws one cell at once (with the focus frame when it is the focus
// cell), as the selection shown has it.
void _vlistviewDrawCellNow(vlistview *view, int32_t row, int32_t column);
// The selection the drawing shows: W while a press other than grab
// scrolling is tracked, else S.
vlistSelection *_vlistviewShownSelection(vlistview *view);
// Whether the focus frame is drawn now.
bool _vlistviewShowsFocusCell(vlistview *view);
// Redraws the cells that differ between two selections (as `shown` has
// them), within the visible range.
void _vlistviewDrawDifference(vlistview *view, vlistSelection *a, vlistSelection *b, vlistSelection *shown);

// Class build steps of the layout and drawing sources.
void _vlistviewFillLayoutSlots(vclass *cls);
void _vlistviewFillDrawSlots(vclass *cls);
