// List views: the dialog item that shows a list (view/list/vlist.h) as a
// grid of cells in a scrollable content area, with optional scroll bars, a
// keyboard focus cell and a selection the user changes with the pointer and
// the keys.
//
// The view does not own its list: it registers an observer with it (owned
// by the list) and keeps three selections of it: the view's selection S,
// and the previous (P) and working (W) selections a gesture is built in.
// Row heights and column widths come from a geometry (vlistsize) the view
// owns; a cell's geometry size includes the look's cell inset on every
// side, and the rectangle a cell's contents are drawn in is the geometry
// rectangle less that inset.
//
// Scroll values and grid sizes are computed in 64 bits; sizes handed to
// layout saturate at 32767. A grid whose far corner would pass 2^31 - 1
// pixels is refused (Arg/Range) before any size changes.
//
// A copy (vobjectCopy, vobjectClone) shows a clone of the source's list
// with copies of its selections; like any list a view shows, the clone is
// not the view's: its owner (the caller, or a subclass such as the list
// item) destroys it.
//
// Class record: the dialog item's words and slots 0-104, the look's class
// data in words 105 (cell inset | text inset << 16) and 106 (border
// width), the view's own operations in slots 107-147. Drawing operations
// dispatch on the current look each time they run.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "resource/vresource.h"
#include "runtime/vrect.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"

typedef struct vlistview vlistview;
typedef struct vlistviewObserver vlistviewObserver;

// ---- option bits ("Attributes") -------------------------------------------------------------------

enum : uint32_t {
  vlistviewAUTO_SCROLL = 0x1,          // scroll automatically while dragging outside the content
  vlistviewWRAP = 0x4,                 // focus movement wraps around at the edges
  vlistviewADJUST_REMOVES = 0x8,       // an Adjust press on a selected cell removes it
  vlistviewTYPE_AHEAD = 0x10,          // typing selects by prefix
  vlistviewBORDER = 0x20,              // mirrors the item's Border flag
  vlistviewGRAB_SCROLL = 0x40,         // every press scrolls by grabbing
  vlistviewDRAG_ADDS = 0x80,           // dragging adds each cell passed
  vlistviewREORDER_ROWS = 0x100,       // dragging with Drag reorders rows
  vlistviewREORDER_COLUMNS = 0x200,    // dragging with Drag reorders columns
  vlistviewFOCUS_CELL = 0x400,         // the view has a focus cell and shows it
  vlistviewHORIZONTAL_BAR = 0x800,     // horizontal scroll bar present
  vlistviewVERTICAL_BAR = 0x1000,      // vertical scroll bar present
  vlistviewMARGIN_SET = 0x8000,        // ScrollBarMargin set explicitly
  vlistviewHORIZONTAL_LINES = 0x10000,  // grid lines along the rows
  vlistviewVERTICAL_LINES = 0x20000,    // grid lines along the columns
};
inline constexpr uint32_t vlistviewATTRIBUTES_NEW = 0x43D;

// ---- view state bits ----------------------------------------------------------------------------

enum : uint32_t {
  vlistviewSTATE_PLACE_BARS = 0x1,        // scroll bars to be placed
  vlistviewSTATE_UPDATE_RANGES = 0x2,     // scroll ranges to be updated
  vlistviewSTATE_VISIBLE_RANGE = 0x4,     // visible range to be recomputed
  vlistviewSTATE_REORDERING = 0x8,        // a reorder drag is running
  vlistviewSTATE_AUTO_SCROLLING = 0x20,   // automatic scrolling is running
  vlistviewSTATE_TRACKING = 0x200,        // a press is being tracked in the content
  vlistviewSTATE_REMOVING = 0x400,        // the current Adjust gesture removes cells
  vlistviewSTATE_CONTENT_RECT = 0x1000,   // content rectangle to be recomputed
  vlistviewSTATE_KEY_FOCUS = 0x2000,      // the focus was moved by a key
  vlistviewSTATE_AUTO_HEIGHT = 0x10000,   // the row height follows the font
  vlistviewSTATE_AUTO_WIDTH = 0x20000,    // the column width follows the content width
  vlistviewSTATE_NO_FOLLOW = 0x80000,     // selection-follows-focus suppressed
  vlistviewSTATE_SORTING = 0x100000,      // the list is being sorted
};
inline constexpr uint32_t vlistviewSTATE_NEW = 0x31007;

// Redraw modes.
enum : int16_t {
  vlistviewREDRAW_SCROLL = 0,      // scroll the window contents on geometry changes
  vlistviewREDRAW_INVALIDATE = 1,  // invalidate
  vlistviewREDRAW_NONE = 2,        // do not redraw
};

// Selection-change phases.
enum : int { vlistviewPHASE_BEGIN = 1, vlistviewPHASE_CONTINUE = 2, vlistviewPHASE_END = 3 };

// ---- the instance -------------------------------------------------------------------------------

// Draws a cell's contents inside the rectangle with the drawing state
// prepared (clipped to the content, the text colour set) and leaves the
// state as it found it.
typedef void (*vlistviewDrawCellFunc)(vlistview *view, int32_t row, int32_t column, int selected,
                                      const vrect *rect);
// Told of a selection gesture: phase 1 begin, 2 continue, 3 end.
typedef void (*vlistviewSelectionNotifyFunc)(vlistview *view, int phase);
// May adjust a working selection before it is shown.
typedef void (*vlistviewSelectionValidateFunc)(vlistview *view, vlistSelection *selection);

struct vlistview {
  vdialogItem item;
  int32_t firstRow, firstColumn;  // the first visible row and column
  int32_t lastRow, lastColumn;    // the last (possibly partly) visible row and column
  // The first visible column's left edge minus the horizontal scroll value
  // (0 or negative) and the vertical scroll value minus the first visible
  // row's top (0 or positive). Kept in 32 bits: a row or column may be
  // taller or wider than 16 bits hold.
  int32_t leftOffset, topOffset;
  int16_t redrawMode;
  vrect content;  // the cell area: the item rectangle less border and bars
  int32_t focusRow, focusColumn;
  uint32_t attributes;
  uint32_t state;
  // A drag that reorders rows or columns: the start and current index, and
  // which (vlistROWS or vlistCOLUMNS).
  int32_t reorderStart, reorderCurrent, reorderWhich;
  vlistviewDrawCellFunc drawCell;
  vlistviewSelectionNotifyFunc selectionNotify;    // or none
  vlistviewSelectionValidateFunc selectionValidate;  // or none
  int32_t scrollX, scrollY;                // pixels scrolled from the grid's top-left corner
  int32_t appliedScrollX, appliedScrollY;  // the scroll position last applied to the window
  uint8_t changeGuardBegin;     // a begin callback is being made for an outside change
  uint8_t changeGuardValidate;  // a validate callback is being made for an outside change
  int32_t anchorRow, anchorColumn;  // where the last selection gesture started
  int16_t scrollBarMargin;          // gap between content and scroll bars
  int32_t trackedRow, trackedColumn;  // the cell under the pointer when last tracked
  vlistsize *geometry;                // owned
  int32_t gridOriginX, gridOriginY;   // window position of the grid's top-left corner
  vclass *observerClass;
  vlistviewObserver *observer;  // registered with the list, owned by it
  vlist *list;                  // or none; not owned
  vcontrol *horizontalBar;      // or none; owned
  vcontrol *verticalBar;        // or none; owned
  vlistSelection *selection;          // S
  vlistSelection *previousSelection;  // P
  vlistSelection *workingSelection;   // W
};

// The observer keeping a view in step with its list: its owner field is
// the view.
struct vlistviewObserver {
  vlistObserver observer;
};

// ---- the class ----------------------------------------------------------------------------------

inline constexpr int vlistviewRECORD_SIZE = vclassRecordSizeFor(147);

// The look's class data.
inline constexpr vclassSlotId<105, vword> vlistviewWORD_INSETS{};        // cell inset | text inset << 16
inline constexpr vclassSlotId<106, vword> vlistviewWORD_BORDER_WIDTH{};

typedef void (*vlistviewRectFunc)(vlistview *view, const vrect *rect);
typedef vlistviewDrawCellFunc (*vlistviewGetDrawCellFunc)(vlistview *view);
typedef void (*vlistviewPointFunc)(vlistview *view, int32_t x, int32_t y);
typedef void (*vlistviewCellSelectedRectFunc)(vlistview *view, int32_t row, int32_t column, int selected,
                                              const vrect *rect);
typedef void (*vlistviewCellRectFunc)(vlistview *view, int32_t row, int32_t column, const vrect *rect);
typedef void (*vlistviewTwoFunc)(vlistview *view, int32_t first, int32_t second);
typedef void (*vlistviewCellSizeFunc)(vlistview *view, int32_t row, int32_t column, int *width, int *height);
typedef void (*vlistviewIntFunc)(vlistview *view, int value);
typedef void (*vlistviewSelectionFunc)(vlistview *view, vlistSelection *selection);
typedef void (*vlistviewTwoSelectionsFunc)(vlistview *view, vlistSelection *cells, vlistSelection *selection);
typedef void (*vlistviewSetListFunc)(vlistview *view, vlist *list);
typedef void (*vlistviewSetSelectionNotifyFunc)(vlistview *view, vlistviewSelectionNotifyFunc function);
typedef void (*vlistviewSetDrawCellFunctionFunc)(vlistview *view, vlistviewDrawCellFunc function);
typedef void (*vlistviewSetSelectionValidateFunc)(vlistview *view, vlistviewSelectionValidateFunc function);
typedef void (*vlistviewGetGridSizeFunc)(vlistview *view, int32_t *width, int32_t *height);
typedef void (*vlistviewGetInsetsFunc)(vlistview *view, int *left, int *top, int *right, int *bottom);
typedef void (*vlistviewSetGeometryFunc)(vlistview *view, vlistsize *geometry);

inline constexpr vclassSlotId<107, vlistviewRectFunc> vlistviewSLOT_DRAW_BORDER{};
inline constexpr vclassSlotId<108, vlistviewGetDrawCellFunc> vlistviewSLOT_GET_DEFAULT_DRAW_CELL{};
inline constexpr vclassSlotId<109, vlistviewPointFunc> vlistviewSLOT_SCROLL_TO{};
inline constexpr vclassSlotId<110, vlistviewPointFunc> vlistviewSLOT_SCROLLED{};
inline constexpr vclassSlotId<111, vlistviewCellSelectedRectFunc> vlistviewSLOT_DRAW_CELL_BACKGROUND{};
inline constexpr vclassSlotId<112, vlistviewCellRectFunc> vlistviewSLOT_DRAW_GRID_LINES{};
inline constexpr vclassSlotId<113, vlistviewCellSelectedRectFunc> vlistviewSLOT_DRAW_CELL{};
inline constexpr vclassSlotId<114, vlistviewCellRectFunc> vlistviewSLOT_DRAW_SELECTED{};
inline constexpr vclassSlotId<115, vlistviewCellRectFunc> vlistviewSLOT_DRAW_FOCUS_CELL{};
inline constexpr vclassSlotId<116, vlistviewTwoFunc> vlistviewSLOT_DRAW_REORDER_LINE{};
inline constexpr vclassSlotId<117, vlistviewCellSizeFunc> vlistviewSLOT_GET_CELL_NATURAL_SIZE{};
inline constexpr vclassSlotId<118, vlistviewTwoFunc> vlistviewSLOT_MOVE_FOCUS{};
inline constexpr vclassSlotId<119, vlistviewTwoFunc> vlistviewSLOT_SET_FOCUS_CELL{};
inline constexpr vclassSlotId<120, vlistviewIntFunc> vlistviewSLOT_SELECTION_CHANGING{};
inline constexpr vclassSlotId<121, vlistviewSelectionFunc> vlistviewSLOT_VALIDATE_SELECTION{};
inline constexpr vclassSlotId<122, vlistviewSelectionFunc> vlistviewSLOT_INVAL_CELLS{};
inline constexpr vclassSlotId<123, vlistviewTwoSelectionsFunc> vlistviewSLOT_DRAW_CELLS{};
inline constexpr vclassSlotId<124, vlistviewIntFunc> vlistviewSLOT_SET_HORIZONTAL_BAR{};
inline constexpr vclassSlotId<125, vlistviewIntFunc> vlistviewSLOT_SET_VERTICAL_BAR{};
inline constexpr vclassSlotId<126, vlistviewSetListFunc> vlistviewSLOT_SET_LIST{};
inline constexpr vclassSlotId<127, vlistviewSelectionFunc> vlistviewSLOT_SET_SELECTION{};
inline constexpr vclassSlotId<128, vlistviewSetSelectionNotifyFunc> vlistviewSLOT_SET_SELECTION_NOTIFY{};
inline constexpr vclassSlotId<129, vlistviewTwoFunc> vlistviewSLOT_SET_ROW_HEIGHT{};
inline constexpr vclassSlotId<130, vlistviewTwoFunc> vlistviewSLOT_SET_COLUMN_WIDTH{};
inline constexpr vclassSlotId<131, vlistviewIntFunc> vlistviewSLOT_SET_SCROLL_BAR_MARGIN{};
inline constexpr vclassSlotId<132, vlistviewSetDrawCellFunctionFunc> vlistviewSLOT_SET_DRAW_CELL_FUNCTION{};
inline constexpr vclassSlotId<133, vlistviewSetSelectionValidateFunc> vlistviewSLOT_SET_SELECTION_VALIDATE{};
inline constexpr vclassSlotId<134, vlistviewIntFunc> vlistviewSLOT_SET_AUTO_SCROLL{};
inline constexpr vclassSlotId<135, vlistviewIntFunc> vlistviewSLOT_SET_WRAP{};
inline constexpr vclassSlotId<136, vlistviewIntFunc> vlistviewSLOT_SET_GRAB_SCROLL{};
inline constexpr vclassSlotId<137, vlistviewIntFunc> vlistviewSLOT_SET_TYPE_AHEAD{};
inline constexpr vclassSlotId<138, vlistviewIntFunc> vlistviewSLOT_SET_FOCUS_CELL_ON{};
inline constexpr vclassSlotId<139, vlistviewIntFunc> vlistviewSLOT_SET_DRAG_ADDS{};
inline constexpr vclassSlotId<140, vlistviewIntFunc> vlistviewSLOT_SET_ADJUST_REMOVES{};
inline constexpr vclassSlotId<141, vlistviewIntFunc> vlistviewSLOT_SET_DRAG_REORDER{};
inline constexpr vclassSlotId<142, vlistviewGetGridSizeFunc> vlistviewSLOT_GET_GRID_SIZE{};
inline constexpr vclassSlotId<143, vlistviewGetInsetsFunc> vlistviewSLOT_GET_INSETS{};
inline constexpr vclassSlotId<144, vlistviewIntFunc> vlistviewSLOT_SET_HORIZONTAL_LINES{};
inline constexpr vclassSlotId<145, vlistviewIntFunc> vlistviewSLOT_SET_VERTICAL_LINES{};
inline constexpr vclassSlotId<146, vlistviewSetGeometryFunc> vlistviewSLOT_SET_GEOMETRY{};
inline constexpr vclassSlotId<147, vlistviewIntFunc> vlistviewSLOT_SET_REDRAW_MODE{};

// The class "vlistview" (building the module on first use).
vclass *vlistviewGetClass(void);
// The class "vlistviewObserver".
vclass *vlistviewGetObserverClass(void);

inline vclass *vlistviewClassOf(const vlistview *view) { return view->item.object.instance.isa; }
inline vdialogItem *vlistviewItem(vlistview *view) { return &view->item; }
inline vobject *vlistviewObject(vlistview *view) { return &view->item.object; }
// 1 when the object is a list view (of any list view class).
int vlistviewIsListView(const vobject *object);

vlistview *vlistviewCreate(void);
// A new view of the class (a list view class, else Arg).
vlistview *vlistviewCreateOfClass(vclass *cls);
void vlistviewDestroy(vlistview *view);
// A stored view (vobjectLoadNew) that must be a list view, else Arg and
// what was made is destroyed.
vlistview *vlistviewLoad(vresource resource);

// ---- slot dispatchers ---------------------------------------------------------------------------

#define vlistview_SLOT(v, slot, ...) vclassGetSlot(vlistviewClassOf(v), slot)(v, ##__VA_ARGS__)
inline void vlistviewDrawBorder(vlistview *v, const vrect *r) { vlistview_SLOT(v, vlistviewSLOT_DRAW_BORDER, r); }
inline vlistviewDrawCellFunc vlistviewGetDefaultDrawCell(vlistview *v) {
  return vlistview_SLOT(v, vlistviewSLOT_GET_DEFAULT_DRAW_CELL);
}
inline void vlistviewScrollTo(vlistview *v, int32_t x, int32_t y) { vlistview_SLOT(v, vlistviewSLOT_SCROLL_TO, x, y); }
inline void vlistviewScrolled(vlistview *v, int32_t dx, int32_t dy) {
  vlistview_SLOT(v, vlistviewSLOT_SCROLLED, dx, dy);
}
inline void vlistviewDrawCellBackground(vlistview *v, int32_t row, int32_t column, int selected, const vrect *r) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_CELL_BACKGROUND, row, column, selected, r);
}
inline void vlistviewDrawGridLines(vlistview *v, int32_t row, int32_t column, const vrect *r) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_GRID_LINES, row, column, r);
}
inline void vlistviewDrawCell(vlistview *v, int32_t row, int32_t column, int selected, const vrect *r) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_CELL, row, column, selected, r);
}
inline void vlistviewDrawSelected(vlistview *v, int32_t row, int32_t column, const vrect *r) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_SELECTED, row, column, r);
}
inline void vlistviewDrawFocusCell(vlistview *v, int32_t row, int32_t column, const vrect *r) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_FOCUS_CELL, row, column, r);
}
inline void vlistviewDrawReorderLine(vlistview *v, int32_t from, int32_t to) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_REORDER_LINE, from, to);
}
inline void vlistviewGetCellNaturalSize(vlistview *v, int32_t row, int32_t column, int *width, int *height) {
  vlistview_SLOT(v, vlistviewSLOT_GET_CELL_NATURAL_SIZE, row, column, width, height);
}
inline void vlistviewMoveFocus(vlistview *v, int32_t rowDelta, int32_t columnDelta) {
  vlistview_SLOT(v, vlistviewSLOT_MOVE_FOCUS, rowDelta, columnDelta);
}
inline void vlistviewSetFocusCell(vlistview *v, int32_t row, int32_t column) {
  vlistview_SLOT(v, vlistviewSLOT_SET_FOCUS_CELL, row, column);
}
inline void vlistviewSelectionChanging(vlistview *v, int phase) {
  vlistview_SLOT(v, vlistviewSLOT_SELECTION_CHANGING, phase);
}
inline void vlistviewValidateSelection(vlistview *v, vlistSelection *s) {
  vlistview_SLOT(v, vlistviewSLOT_VALIDATE_SELECTION, s);
}
inline void vlistviewInvalCells(vlistview *v, vlistSelection *s) { vlistview_SLOT(v, vlistviewSLOT_INVAL_CELLS, s); }
inline void vlistviewDrawCells(vlistview *v, vlistSelection *cells, vlistSelection *selection) {
  vlistview_SLOT(v, vlistviewSLOT_DRAW_CELLS, cells, selection);
}
inline void vlistviewSetHorizontalBar(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_HORIZONTAL_BAR, on); }
inline void vlistviewSetVerticalBar(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_VERTICAL_BAR, on); }
// The view does not take the list: it registers its observer with it.
inline void vlistviewSetList(vlistview *v, vlist *list) { vlistview_SLOT(v, vlistviewSLOT_SET_LIST, list); }
// The view takes the selection (of its list) and destroys the old one.
inline void vlistviewSetSelection(vlistview *v, vlistSelection *s) { vlistview_SLOT(v, vlistviewSLOT_SET_SELECTION, s); }
inline void vlistviewSetSelectionNotify(vlistview *v, vlistviewSelectionNotifyFunc f) {
  vlistview_SLOT(v, vlistviewSLOT_SET_SELECTION_NOTIFY, f);
}
// Row -1: every row; height -1: the geometry's default height.
inline void vlistviewSetRowHeight(vlistview *v, int32_t row, int32_t height) {
  vlistview_SLOT(v, vlistviewSLOT_SET_ROW_HEIGHT, row, height);
}
// Column -2: every column; width -1: the geometry's default width.
inline void vlistviewSetColumnWidth(vlistview *v, int32_t column, int32_t width) {
  vlistview_SLOT(v, vlistviewSLOT_SET_COLUMN_WIDTH, column, width);
}
inline void vlistviewSetScrollBarMargin(vlistview *v, int margin) {
  vlistview_SLOT(v, vlistviewSLOT_SET_SCROLL_BAR_MARGIN, margin);
}
inline void vlistviewSetDrawCellFunction(vlistview *v, vlistviewDrawCellFunc f) {
  vlistview_SLOT(v, vlistviewSLOT_SET_DRAW_CELL_FUNCTION, f);
}
inline void vlistviewSetSelectionValidate(vlistview *v, vlistviewSelectionValidateFunc f) {
  vlistview_SLOT(v, vlistviewSLOT_SET_SELECTION_VALIDATE, f);
}
inline void vlistviewSetAutoScroll(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_AUTO_SCROLL, on); }
inline void vlistviewSetWrap(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_WRAP, on); }
inline void vlistviewSetGrabScroll(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_GRAB_SCROLL, on); }
inline void vlistviewSetTypeAhead(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_TYPE_AHEAD, on); }
inline void vlistviewSetFocusCellOn(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_FOCUS_CELL_ON, on); }
inline void vlistviewSetDragAdds(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_DRAG_ADDS, on); }
inline void vlistviewSetAdjustRemoves(vlistview *v, int on) {
  vlistview_SLOT(v, vlistviewSLOT_SET_ADJUST_REMOVES, on);
}
// 0 none, 1 rows, 2 columns.
inline void vlistviewSetDragReorder(vlistview *v, int which) { vlistview_SLOT(v, vlistviewSLOT_SET_DRAG_REORDER, which); }
// The far corner of the last cell; 15, 15 for an empty list.
inline void vlistviewGetGridSize(vlistview *v, int32_t *width, int32_t *height) {
  vlistview_SLOT(v, vlistviewSLOT_GET_GRID_SIZE, width, height);
}
inline void vlistviewGetInsets(vlistview *v, int *left, int *top, int *right, int *bottom) {
  vlistview_SLOT(v, vlistviewSLOT_GET_INSETS, left, top, right, bottom);
}
inline void vlistviewSetHorizontalLines(vlistview *v, int on) {
  vlistview_SLOT(v, vlistviewSLOT_SET_HORIZONTAL_LINES, on);
}
inline void vlistviewSetVerticalLines(vlistview *v, int on) { vlistview_SLOT(v, vlistviewSLOT_SET_VERTICAL_LINES, on); }
// The view takes the geometry and destroys the old one.
inline void vlistviewSetGeometry(vlistview *v, vlistsize *g) { vlistview_SLOT(v, vlistviewSLOT_SET_GEOMETRY, g); }
inline void vlistviewSetRedrawMode(vlistview *v, int mode) { vlistview_SLOT(v, vlistviewSLOT_SET_REDRAW_MODE, mode); }
#undef vlistview_SLOT

// ---- functions ----------------------------------------------------------------------------------

// The click count of the last press when it was in this view, else 0.
int vlistviewGetClickCount(vlistview *view);
// Scrolls so that the cell's top-left corner becomes the content's
// top-left corner as far as the scroll range allows.
void vlistviewScrollToCell(vlistview *view, int32_t row, int32_t column);
// Scrolls to the first selected cell unless a selected cell is visible.
void vlistviewShowSelection(vlistview *view);

inline vlist *vlistviewGetList(const vlistview *view) { return view->list; }
inline vlistSelection *vlistviewGetSelection(const vlistview *view) { return view->selection; }
inline vlistsize *vlistviewGetGeometry(const vlistview *view) { return view->geometry; }
inline uint32_t vlistviewGetAttributes(const vlistview *view) { return view->attributes; }
inline vcontrol *vlistviewGetHorizontalBar(const vlistview *view) { return view->horizontalBar; }
inline vcontrol *vlistviewGetVerticalBar(const vlistview *view) { return view->verticalBar; }
inline const vrect *vlistviewGetContentRect(const vlistview *view) { return &view->content; }
inline int32_t vlistviewGetFocusRow(const vlistview *view) { return view->focusRow; }
inline int32_t vlistviewGetFocusColumn(const vlistview *view) { return view->focusColumn; }

// The look's class data of a view class.
inline int vlistviewGetCellInset(const vclass *cls) {
  return static_cast<int16_t>(static_cast<uint16_t>(vclassGetSlot(cls, vlistviewWORD_INSETS)));
}
inline int vlistviewGetTextInset(const vclass *cls) {
  return static_cast<int16_t>(static_cast<uint16_t>(vclassGetSlot(cls, vlistviewWORD_INSETS) >> 16));
}
inline int vlistviewGetBorderWidth(const vclass *cls) {
  return static_cast<int>(vclassGetSlot(cls, vlistviewWORD_BORDER_WIDTH));
}
