// List view input: the tracking of a press in five modes, the working
// selection a gesture is built in and committed at its end, focus
// movement, the key commands, scrolling (by the bars, by grabbing, and
// automatically while dragging outside the content) and type-ahead find.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vkey.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vregion.h"
#include "runtime/vtimer.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"
#include "view/listview/vlistviewinput_int.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobject.h"
#include "runtime/vguard.h"
#include "window/app/vappshared_int.h"
#include "window/app/vkeycode.h"
#include "window/look/vlaf.h"

namespace vlistviewinput {

namespace {

// The type-ahead buffer holds this many characters; later ones are dropped
// until it is emptied.
constexpr int kTypeAheadLength = 30;

// What the module keeps of the current press, automatic scrolling and
// type-ahead. Every view named here is forgotten when it closes or is
// destroyed.
struct State {
  // The click count of the last press, handed out by vlistviewGetClickCount to the view in
  // pressView alone. A grab press, the end of a gesture and ClickCountZero set it to zero.
  int clickCount;
  // The point of the last press inside the content. Grab scrolling measures the pointer's travel
  // from here, and the values go back to -1 when a tracked press ends or its view is forgotten.
  int32_t pressX, pressY;
  vlistview *pressView;  // the view of the last press (click count)
  vlistview *trackView;  // the view whose press is being tracked
  // One of the k mode constants, kNone between gestures. It is set before the first step draws
  // anything, because showsWorking reads it to decide which selection the drawing takes.
  int mode;
  // Grab scrolling: the scroll values at the press.
  int32_t grabScrollX, grabScrollY;
  // Automatic scrolling: the timer, its view and the recorded point.
  vtimer *autoTimer;
  // The view the timer scrolls. The timer callback does nothing while this is null, so clearing it
  // is enough to make a late tick harmless.
  vlistview *autoView;
  int32_t autoX, autoY;
  // Type-ahead: the buffer, its view and the timer that empties it.
  char typed[kTypeAheadLength + 1];
  // Characters in use, from 0 to kTypeAheadLength. The array has one element more, so the
  // terminating zero fits even when the buffer is full.
  int typedLength;
  vlistview *typeView;
  vtimer *typeTimer;
  // Set once the shutdown function is registered, so that the two timers, made on demand, do not
  // register it twice.
  bool shutdownAdded;
};
State state = {0, -1, -1, nullptr, nullptr, kNone, 0, 0, nullptr, nullptr, 0, 0, {}, 0, nullptr, nullptr, false};

// Interned names are compared by address here, which is why the binding tests below use plain
// pointer equality and not a string comparison.
const vname *bindingName(const char *text) { return vnameInternLiteral(text); }

vlistview *asView(void *object) { return static_cast<vlistview *>(object); }

// Calls the dialog item class's own entry for a slot. Taking it from that class and not from the
// object's class keeps an override such as buttonDown from calling itself again.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vdialogItemGetClass(), slot)(args...);
}

// The guard for code that clamps to rows - 1 or columns - 1, such as cellAt: with zero rows the
// upper limit would be -1, below the lower one, which std::clamp does not allow.
bool hasCells(const vlistview *v) { return v->list && v->list->rows > 0 && v->list->columns > 0; }
bool isOpen(const vlistview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }

// The rectangle is half open: with x = 10 and width = 5, the points 10 to 14 are inside and 15 is
// not. The sums are made in 64 bits so that a far edge cannot overflow.
bool inside(const vrect &r, int32_t x, int32_t y) {
  return x >= r.x && y >= r.y && int64_t{x} < int64_t{r.x} + r.width && int64_t{y} < int64_t{r.y} + r.height;
}

// Brings a 64-bit intermediate back to 32 bits by saturating, so an extreme scroll sum ends at the
// limit and does not change sign.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The cell under a point of the item's coordinates: the point clamped into
// the content, found from the grid's origin under the current scroll, the
// result clamped to the last row and column.
void cellAt(vlistview *v, int32_t x, int32_t y, int32_t *row, int32_t *column) {
  // A width or height of zero counts as 1 in the clamps below, which keeps their upper limit from
  // falling under the lower one.
  const vrect &c = v->content;
  const int32_t px = std::clamp<int32_t>(x, c.x, c.x + std::max(c.width, int16_t{1}) - 1);
  const int32_t py = std::clamp<int32_t>(y, c.y, c.y + std::max(c.height, int16_t{1}) - 1);
  const int64_t top = int64_t{c.y} + c.height;
  const int64_t dx = int64_t{v->scrollX} + (px - c.x);
  // Item coordinates grow upwards while the grid's grow downwards, so the distance is taken from
  // the content's top edge. With c.y = 0, height 100 and scrollY 40, a point at y = 99 gives 41
  // and one at y = 0 gives 140.
  const int64_t dy = int64_t{v->scrollY} + (top - py);
  int32_t r = 0, col = 0;
  vlistsizeFindCell(v->geometry, 0, 0, clamp32(dx), clamp32(dy), &r, &col);
  *row = std::clamp<int32_t>(r, 0, v->list->rows - 1);
  *column = std::clamp<int32_t>(col, 0, v->list->columns - 1);
}

// The rectangle from the anchor to the cell (rows and columns in order).
void spanned(const vlistview *v, int32_t row, int32_t column, int32_t *r, int32_t *c, int32_t *rows, int32_t *columns) {
  // An anchor of -1 counts as cell 0. The counts include both ends: an anchor in row 5 and a cell
  // in row 2 give r = 2 and rows = 4, that is rows 2 to 5.
  const int32_t ar = std::max(v->anchorRow, 0), ac = std::max(v->anchorColumn, 0);
  *r = std::min(ar, row);
  *c = std::min(ac, column);
  *rows = std::abs(ar - row) + 1;
  *columns = std::abs(ac - column) + 1;
}

// Selects or unselects the block between the anchor and the cell. The anchor is read and left
// alone, so repeated drag steps span from the same corner.
void selectSpan(vlistview *v, vlistSelection *s, int32_t row, int32_t column, bool select) {
  int32_t r, c, rows, columns;
  spanned(v, row, column, &r, &c, &rows, &columns);
  if (select)
    vlistSelectRange(v->list, s, r, c, rows, columns);
  else
    vlistUnselectRange(v->list, s, r, c, rows, columns);
}

// Replaces the contents by one cell. The rectangles are dropped first, since vlistSelectRange
// works on what the selection already holds.
void selectExactly(vlistview *v, vlistSelection *s, int32_t row, int32_t column) {
  emptySelection(s);
  vlistSelectRange(v->list, s, row, column, 1, 1);
}

// The end of a press or drag step: validation, the changed cells drawn as
// the working selection has them, the phase told.
void endStep(vlistview *v, vlistSelection *reference, int phase) {
  // Validation comes before the drawing, so that a cell the validation takes out or puts in is
  // drawn in its final state.
  vlistviewValidateSelection(v, v->workingSelection);
  drawDifferences(v, reference, v->workingSelection);
  vlistviewSelectionChanging(v, phase);
}

// The commit at the end of a selection gesture.
void commit(vlistview *v) {
  vlist *list = v->list;
  // The order matters: the committed selection is complete before the focus moves and before the
  // end phase is told, so code called from either finds the final cells in v->selection.
  vlistCopySelection(list, v->workingSelection, v->selection);
  // The focus cells are redrawn while the working selection still equals
  // the committed one (the drawing shows it until the press ends).
  vlistviewSetFocusCell(v, v->trackedRow, v->trackedColumn);
  emptySelection(v->previousSelection);
  emptySelection(v->workingSelection);
  vlistviewSelectionChanging(v, vlistviewPHASE_END);
}

// ---- the modes' steps ------------------------------------------------------------------------------

void selectPress(vlistview *v, int32_t row, int32_t column) {
  // The press starts a fresh selection of one cell and makes it the anchor for the drag. The
  // committed selection stays as it was and serves as the reference for drawing until commit
  // replaces it.
  selectExactly(v, v->workingSelection, row, column);
  v->anchorRow = row;
  v->anchorColumn = column;
  endStep(v, v->selection, vlistviewPHASE_BEGIN);
}

void selectDrag(vlistview *v, int32_t row, int32_t column) {
  vlist *list = v->list;
  vlistSelection *w = v->workingSelection;
  // The state of the last step is kept as the reference, so that endStep redraws just the cells
  // this step changed and not the whole selection.
  vlistCopySelection(list, w, v->previousSelection);
  const bool adds = (v->attributes & vlistviewDRAG_ADDS) != 0;
  // Without vlistviewDRAG_ADDS the span is rebuilt from nothing, so moving back towards the anchor
  // shrinks it. With the attribute the cells passed over pile up in the working selection.
  if (!adds) emptySelection(w);
  switch (w->method) {
    // With a single allowed cell the drag moves the selection along with the pointer instead of
    // spanning from the anchor.
    case vlistONE_ONLY_SELECTION:
      vlistSelectRange(list, w, row, column, 1, 1);
      break;
    case vlistNO_SELECTION:
      break;
    default:
      if (adds)
        vlistSelectRange(list, w, row, column, 1, 1);
      else
        selectSpan(v, w, row, column, true);
  }
  endStep(v, v->previousSelection, vlistviewPHASE_CONTINUE);
}

// Whether the Adjust press under way takes cells out. adjustPress settles this once, and the drag
// steps keep to it whatever state the cells under the pointer have.
bool removing(const vlistview *v) { return (v->state & vlistviewSTATE_REMOVING) != 0; }

void adjustPress(vlistview *v, int32_t row, int32_t column) {
  vlist *list = v->list;
  vlistSelection *s = v->selection, *w = v->workingSelection;
  // The gesture starts from a copy of the committed selection, so cells outside the adjusted range
  // keep their state.
  vlistCopySelection(list, s, w);
  const int method = s->method;
  // Pressing a selected cell turns the gesture into a removal, provided that the attribute allows
  // it and the method is not the one-cell one.
  if (vlistIsCellSelected(list, s, row, column) && method != vlistONE_ONLY_SELECTION &&
      (v->attributes & vlistviewADJUST_REMOVES)) {
    v->state |= vlistviewSTATE_REMOVING;
    // A rectangular selection keeps its old anchor, and nothing is unselected at the press; the
    // removal begins with the first drag to another cell.
    if (method != vlistRECTANGULAR_SELECTION) {
      v->anchorRow = row;
      v->anchorColumn = column;
      vlistUnselectRange(list, w, row, column, 1, 1);
    }
  } else {
    // Cleared explicitly, because the bit may still be set from an earlier removing gesture and
    // adjustDrag would then unselect.
    v->state &= ~vlistviewSTATE_REMOVING;
    if (method == vlistRECTANGULAR_SELECTION) {
      // Here the rectangle grows from the anchor that is already there to the pressed cell, so the
      // anchor must not be moved first.
      selectSpan(v, w, row, column, true);
    } else {
      v->anchorRow = row;
      v->anchorColumn = column;
      vlistSelectRange(list, w, row, column, 1, 1);
    }
  }
  endStep(v, s, vlistviewPHASE_BEGIN);
}

void adjustDrag(vlistview *v, int32_t row, int32_t column) {
  vlist *list = v->list;
  vlistSelection *w = v->workingSelection;
  vlistCopySelection(list, w, v->previousSelection);
  // Each step starts again from the committed selection, so cells the pointer has left get their
  // old state back. With the anchor in row 2, dragging to row 5 and back to row 3 restores rows 4
  // and 5.
  vlistCopySelection(list, v->selection, w);
  if (w->method == vlistONE_ONLY_SELECTION) {
    if (removing(v))
      vlistUnselectRange(list, w, row, column, 1, 1);
    else
      vlistSelectRange(list, w, row, column, 1, 1);
  } else if (w->method != vlistNO_SELECTION) {
    // The direction chosen at the press applies to the whole block from the anchor to the pointer,
    // which includes cells that were in the other state before.
    selectSpan(v, w, row, column, !removing(v));
  }
  endStep(v, v->previousSelection, vlistviewPHASE_CONTINUE);
}

void extendStep(vlistview *v, int32_t row, int32_t column, bool press) {
  vlist *list = v->list;
  vlistSelection *w = v->workingSelection;
  // At the press there is no earlier step to compare with, so the committed selection is the
  // reference there; on a drag it is the previous working selection.
  if (!press) vlistCopySelection(list, w, v->previousSelection);
  if (v->selection->method == vlistRECTANGULAR_SELECTION) {
    emptySelection(w);
    selectSpan(v, w, row, column, true);
  } else {
    // For the other methods the working selection is simply the committed one. It still has to be
    // filled, because the drawing shows it while the press lasts.
    vlistCopySelection(list, v->selection, w);
  }
  endStep(v, press ? v->selection : v->previousSelection, press ? vlistviewPHASE_BEGIN : vlistviewPHASE_CONTINUE);
}

// Reordering works along one axis: the column matters when columns are moved and the row
// otherwise, so dragging across the other axis leaves the index unchanged.
int reorderIndex(const vlistview *v, int32_t row, int32_t column) {
  return v->reorderWhich == vlistCOLUMNS ? column : row;
}

// Runs the current mode's drag step at a point (auto-scroll repeats it).
void dragStep(vlistview *v, int32_t x, int32_t y) {
  if (state.mode == kGrab) {
    // The content follows the pointer. Moving right by 10 lowers the horizontal scroll by 10, and
    // moving up by 10, where y grows, raises the vertical scroll by 10. Both start from the values
    // at the press, so rounding or clamping in one step does not add up over the drag.
    const int64_t nx = int64_t{state.grabScrollX} + state.pressX - x;
    const int64_t ny = int64_t{state.grabScrollY} + y - state.pressY;
    vlistviewScrollTo(v, clamp32(std::max<int64_t>(nx, 0)), clamp32(std::max<int64_t>(ny, 0)));
    return;
  }
  // The list can lose its cells while the button is held, and cellAt needs at least one row and
  // one column.
  if (!hasCells(v)) return;
  int32_t row, column;
  cellAt(v, x, y, &row, &column);
  // Movement within the tracked cell changes nothing, so the selection is not rebuilt and no phase
  // is told. Automatic scrolling relies on the cell under a resting pointer changing as the
  // content moves.
  if (row == v->trackedRow && column == v->trackedColumn) return;
  v->trackedRow = row;
  v->trackedColumn = column;
  switch (state.mode) {
    case kSelect:
      selectDrag(v, row, column);
      break;
    case kAdjust:
      adjustDrag(v, row, column);
      break;
    case kExtend:
      extendStep(v, row, column, false);
      break;
    case kReorder: {
      const int32_t index = reorderIndex(v, row, column);
      if (index != v->reorderCurrent) {
        // The old index goes to the drawing together with the new one, so the line can be taken
        // from its former place.
        const int32_t from = std::exchange(v->reorderCurrent, index);
        vlistviewDrawReorderLine(v, from, index);
      }
      break;
    }
    default:
      break;
  }
}

// ---- automatic scrolling ---------------------------------------------------------------------------

void autoScrollStep(vlistview *v) {
  if (!hasCells(v)) return;
  const vrect &c = v->content;
  const int32_t x = state.autoX, y = state.autoY;
  // One tick moves by the size of the first visible row or column. Its index is clamped because
  // the list may have shrunk since the visible range was worked out.
  const int32_t rowHeight = vlistsizeGetRowHeight(v->geometry, std::clamp(v->firstRow, 0, v->list->rows - 1));
  const int32_t columnWidth =
      vlistsizeGetColumnWidth(v->geometry, std::clamp(v->firstColumn, 0, v->list->columns - 1));
  // The two axes are independent, so a pointer beyond a corner scrolls diagonally. Beyond the top
  // edge y is large, and the scroll value, which counts downwards, gets smaller.
  int64_t dx = 0, dy = 0;
  if (x < c.x) dx = -columnWidth;
  if (int64_t{x} >= int64_t{c.x} + c.width) dx = columnWidth;
  if (int64_t{y} >= int64_t{c.y} + c.height) dy = -rowHeight;  // above the content
  if (y < c.y) dy = rowHeight;
  vlistviewScrollTo(v, clamp32(std::max<int64_t>(int64_t{v->scrollX} + dx, 0)),
                    clamp32(std::max<int64_t>(int64_t{v->scrollY} + dy, 0)));
  // The recorded point now lies over a different cell, and running the drag step again extends the
  // selection to it without a pointer event.
  dragStep(v, x, y);
}

void autoScrollTick(vtimer *) {
  if (vlistview *v = state.autoView) autoScrollStep(v);
}

// The timer has run out by itself, so it is not stopped here; emptyTypeAhead does the same
// clearing and stops it as well.
void typeAheadExpired(vtimer *) {
  state.typedLength = 0;
  state.typed[0] = 0;
  state.typeView = nullptr;
}

// The timer pointers are cleared as the timers are destroyed, and the whole state goes back to its
// initial values. That includes shutdownAdded, so later use makes new timers and registers this
// function again.
void shutdown(void) {
  if (state.autoTimer) vexDiscarding([&] { vtimerDestroy(std::exchange(state.autoTimer, nullptr)); });
  if (state.typeTimer) vexDiscarding([&] { vtimerDestroy(std::exchange(state.typeTimer, nullptr)); });
  state = State{0, -1, -1, nullptr, nullptr, kNone, 0, 0, nullptr, nullptr, 0, 0, {}, 0, nullptr, nullptr, false};
}

void addShutdown() {
  if (state.shutdownAdded) return;
  vmoduleAddShutdown(shutdown);
  state.shutdownAdded = true;
}

// The timer is created at the first automatic scroll and then reused. It repeats every 10,000,000
// nanoseconds, which is a hundredth of a second.
vtimer *autoTimer() {
  if (!state.autoTimer) {
    addShutdown();
    state.autoTimer = vtimerCreate();
    state.autoTimer->callback = autoScrollTick;
    state.autoTimer->seconds = 0;
    state.autoTimer->nanoseconds = 10000000;
    vtimerSetRepeating(state.autoTimer, 1);
  }
  return state.autoTimer;
}

// The buffer's life is 1 second plus 50,000,000 nanoseconds, 1.05 seconds. This timer is not set
// to repeat; typeAhead starts it again with each character.
vtimer *typeTimer() {
  if (!state.typeTimer) {
    addShutdown();
    state.typeTimer = vtimerCreate();
    state.typeTimer->callback = typeAheadExpired;
    state.typeTimer->seconds = 1;
    state.typeTimer->nanoseconds = 50000000;
  }
  return state.typeTimer;
}

// Called for each drag event outside the content, so it mainly refreshes the recorded point. The
// timer is started when it is not running yet, which keeps a moving pointer from putting off the
// next tick.
void startAutoScroll(vlistview *v, int32_t x, int32_t y) {
  state.autoX = x;
  state.autoY = y;
  state.autoView = v;
  v->state |= vlistviewSTATE_AUTO_SCROLLING;
  vtimer *t = autoTimer();
  if (!vtimerIsRunning(t)) vtimerStart(t);
}

void stopAutoScroll(vlistview *v) {
  v->state &= ~vlistviewSTATE_AUTO_SCROLLING;
  // The timer is shared by the views, so it is stopped only if no other view has taken it over.
  if (state.autoView == v) state.autoView = nullptr;
  if (state.autoTimer && !state.autoView) vtimerStop(state.autoTimer);
}

void emptyTypeAhead() {
  state.typedLength = 0;
  state.typed[0] = 0;
  state.typeView = nullptr;
  if (state.typeTimer) vtimerStop(state.typeTimer);
}

// ---- actions --------------------------------------------------------------------------------------

// Delivers the item's action with the event, or with a plain one.
void deliverAction(vlistview *v, vevent *event) {
  if (event) {
    vdialogItemNotify(&v->item, event);
    return;
  }
  // The substitute event lives for the length of this call. Its destructor destroys it after the
  // notification, also when that is left by an exception.
  struct Made {
    vevent *event = veventCreate();
    ~Made() { veventDestroy(event); }
  } made;
  vdialogItemNotify(&v->item, made.event);
}

// Gives null when there are no arguments; deliverAction then makes an event of its own.
vevent *argumentEvent(vdict *arguments) {
  if (!arguments) return nullptr;
  return static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, vnameInternLiteral("Event"))));
}

// Redraws the focus cell (the content for an empty list).
void redrawFocus(vlistview *v) {
  if (!isOpen(v)) return;
  if (!hasCells(v)) {
    _vlistviewInvalContent(v);
    return;
  }
  _vlistviewDrawCellNow(v, v->focusRow, v->focusColumn);
}

// The cell's grid rectangle.
vrectFixed gridRect(vlistview *v, int32_t row, int32_t column) {
  vrectFixed g;
  vlistsizeGetCellRect(v->geometry, row, column, &g);
  return g;
}

// Scrolls by the smallest amount that shows the whole cell.
void scrollToShow(vlistview *v, int32_t row, int32_t column) {
  if (!hasCells(v)) return;
  const vrectFixed g = gridRect(v, row, column);
  // An axis on which the cell already fits keeps its scroll value. With a view 100 wide at scroll
  // 0, a cell at 80 with width 50 ends at 130 and gives 30. A cell at 200 with width 150 would
  // give 250, and the minimum takes 200, so a cell too wide for the view shows its left edge.
  int64_t x = v->scrollX, y = v->scrollY;
  const int64_t w = v->content.width, h = v->content.height;
  if (g.x < x)
    x = g.x;
  else if (int64_t{g.x} + g.width > x + w)
    x = std::min<int64_t>(g.x, int64_t{g.x} + g.width - w);
  if (g.y < y)
    y = g.y;
  else if (int64_t{g.y} + g.height > y + h)
    y = std::min<int64_t>(g.y, int64_t{g.y} + g.height - h);
  if (x != v->scrollX || y != v->scrollY) vlistviewScrollTo(v, clamp32(x), clamp32(y));
}

bool fullyVisible(vlistview *v, int32_t row, int32_t column) {
  const vrectFixed g = gridRect(v, row, column);
  return g.x >= v->scrollX && g.y >= v->scrollY &&
         int64_t{g.x} + g.width <= int64_t{v->scrollX} + v->content.width &&
         int64_t{g.y} + g.height <= int64_t{v->scrollY} + v->content.height;
}

// An arrow: the focus one cell on, the cell shown.
void arrow(vlistview *v, int32_t dr, int32_t dc) {
  // The state bit marks that the focus moves by a key while the focus change runs. It is cleared
  // by a destructor so that an exception cannot leave it set.
  v->state |= vlistviewSTATE_KEY_FOCUS;
  struct Clear {
    vlistview *v;
    ~Clear() { v->state &= ~vlistviewSTATE_KEY_FOCUS; }
  } clear{v};
  // The target may lie one past the list, such as row -1. vlistviewSetFocusCell turns it into a
  // distance and the movement clamps or wraps it, so the scrolling below reads the focus the view
  // ended up with.
  vlistviewSetFocusCell(v, v->focusRow + dr, v->focusColumn + dc);
  scrollToShow(v, v->focusRow, v->focusColumn);
}

// Type-ahead: the character added to the buffer, the best prefix match
// made the selection and the focus.
void typeAhead(vlistview *v, char character) {
  // Characters typed into another view do not carry over: the buffer starts empty for this one.
  if (state.typeView != v) {
    state.typedLength = 0;
    state.typeView = v;
  }
  if (state.typedLength < kTypeAheadLength) state.typed[state.typedLength++] = character;
  state.typed[state.typedLength] = 0;
  vlist *list = v->list;
  int32_t currentRow = -1, currentColumn = -1;
  // The match is compared with the selection only when exactly one cell is selected. Otherwise the
  // values stay at -1, which no match equals, so a match replaces a larger selection.
  if (vlistCountSelected(list, v->selection) == 1) vlistGetFirstSelected(list, v->selection, &currentRow, &currentColumn);
  int32_t row = 0, column = 0;
  const int found = vlistFindString(list, state.typed, &row, &column, 0, 0, 0);
  if (found && (row != currentRow || column != currentColumn)) {
    // The selection is changed before the focus. When the focus arrives its cell is already
    // selected, so setFocusCell has no reason to change a one-cell selection a second time.
    changeSelection(v, [&](vlistSelection *w) { selectExactly(v, w, row, column); });
    if (!fullyVisible(v, row, column)) vlistviewScrollToCell(v, row, column);
    vlistviewSetFocusCell(v, row, column);
  }
  vtimer *t = typeTimer();
  // Restarting measures the time from the latest character, so steady typing keeps building one
  // prefix.
  vtimerStop(t);
  vtimerStart(t);
}

}  // namespace

// ---- shared steps ---------------------------------------------------------------------------------

ClickCountZero::ClickCountZero() : saved_(std::exchange(state.clickCount, 0)) {}
// Puts back the count saved by the constructor. In between, code asking for the click count sees
// 0, as for a selection change that does not come from a click.
ClickCountZero::~ClickCountZero() { state.clickCount = saved_; }

// Frees the rectangles but leaves the method and flags, so the selection remains usable under the
// same rules. The pointer is cleared, since the same selection may be emptied again.
void emptySelection(vlistSelection *selection) {
  vregionFixedFree(selection->rects);
  selection->rects = nullptr;
  selection->count = 0;
}

void drawDifferences(vlistview *view, vlistSelection *reference, vlistSelection *shown) {
  vlist *list = view->list;
  // The exclusive-or holds the cells selected in exactly one of the two. Equal selections give a
  // count of 0 and nothing is drawn.
  vlistSelection *changed = vlistXorSelections(list, reference, shown);
  struct Drop {
    vlist *list;
    vlistSelection *s;
    ~Drop() { vexDiscarding([&] { vlistDestroySelection(list, s); }); }
  } drop{list, changed};
  if (changed->count > 0) vlistviewDrawCells(view, changed, shown);
}

// For a missing or empty list the focus becomes 0, 0, because the upper limit is held at 0 instead
// of -1.
void clampFocus(vlistview *view) {
  const int32_t rows = view->list ? view->list->rows : 0, columns = view->list ? view->list->columns : 0;
  view->focusRow = std::clamp(view->focusRow, 0, std::max(rows - 1, 0));
  view->focusColumn = std::clamp(view->focusColumn, 0, std::max(columns - 1, 0));
}

void setFocusQuietly(vlistview *view, int32_t row, int32_t column, bool quiet) {
  // The earlier value of the bit is kept, so a quiet call inside a stretch that already had it set
  // does not clear it too early.
  const bool was = (view->state & vlistviewSTATE_NO_FOLLOW) != 0;
  if (quiet) view->state |= vlistviewSTATE_NO_FOLLOW;
  struct Restore {
    vlistview *v;
    bool was, quiet;
    ~Restore() {
      if (quiet && !was) v->state &= ~vlistviewSTATE_NO_FOLLOW;
    }
  } restore{view, was, quiet};
  vlistviewSetFocusCell(view, row, column);
}

// True while the view's press is tracked in a mode other than grabbing. A grab fills no working
// selection, so the drawing must go on using the committed one.
bool showsWorking(const vlistview *view) {
  return (view->state & vlistviewSTATE_TRACKING) && state.trackView == view && state.mode != kGrab;
}

// Removes the module's raw pointers to the view. Each is tested by itself, since the view may be
// the last pressed, the tracked, the scrolling or the typed-into one independently.
void forget(vlistview *view) {
  if (state.pressView == view) {
    state.pressView = nullptr;
    state.clickCount = 0;
  }
  if (state.trackView == view) {
    state.trackView = nullptr;
    state.mode = kNone;
    state.pressX = state.pressY = -1;
  }
  if (state.autoView == view) {
    state.autoView = nullptr;
    if (state.autoTimer) vtimerStop(state.autoTimer);
  }
  if (state.typeView == view) emptyTypeAhead();
  view->state &= ~(vlistviewSTATE_TRACKING | vlistviewSTATE_AUTO_SCROLLING | vlistviewSTATE_NO_FOLLOW);
}

// ---- pointer ---------------------------------------------------------------------------------------

int buttonDown(vdialogItem *item, vevent *event) {
  vlistview *v = asView(item);
  const vname *binding = event->binding;
  // Without cells there is nothing to select or track, but the Menu binding still reaches the
  // dialog item's own handling.
  if (!hasCells(v)) return binding == bindingName("Menu") ? super(vdialogItemSLOT_BUTTON_DOWN, item, event) : 0;
  if (v->attributes & vlistviewTYPE_AHEAD) emptyTypeAhead();
  // A second button pressed during a gesture is consumed here, so the mode and anchor of the first
  // press stay in force.
  if (v->state & vlistviewSTATE_TRACKING) return 1;
  const int32_t x = event->u.pointer.x, y = event->u.pointer.y;
  if (!inside(v->content, x, y)) {
    // A press outside the content may hit a scroll bar. The item list's grab is given to the bar
    // before the bar gets the press; the other case returns 0 for an unhandled press.
    for (vcontrol *bar : {v->horizontalBar, v->verticalBar}) {
      if (!bar || !inside(bar->item.rect, x, y)) continue;
      if (item->list) vdialogItemListSetGrab(item->list, &bar->item);
      return vdialogItemButtonDown(&bar->item, event);
    }
    return 0;
  }
  v->state |= vlistviewSTATE_TRACKING;
  state.pressX = x;
  state.pressY = y;
  state.trackView = v;
  int mode;
  if (binding == bindingName("Grab") || (v->attributes & vlistviewGRAB_SCROLL)) {
    state.clickCount = 0;
    mode = kGrab;
  } else if (binding == bindingName("Menu")) {
    // A menu press is not tracked here, so the tracking set above is undone before the dialog item
    // handles it.
    v->state &= ~vlistviewSTATE_TRACKING;
    state.trackView = nullptr;
    return super(vdialogItemSLOT_BUTTON_DOWN, item, event);
  } else {
    state.clickCount = event->u.pointer.clickCount;
    state.pressView = v;
    if (binding == bindingName("Select"))
      mode = kSelect;
    else if (binding == bindingName("Adjust"))
      mode = kAdjust;
    else if (binding == bindingName("Extend"))
      mode = kExtend;
    else if (binding == bindingName("Drag") && (v->attributes & (vlistviewREORDER_ROWS | vlistviewREORDER_COLUMNS)))
      mode = kReorder;
    else
      mode = kIgnore;
  }
  // Under the Motif look a rectangular selection ignores Adjust.
  if (mode == kAdjust && v->selection->method == vlistRECTANGULAR_SELECTION && vlafGetCurrent()->kind == vlafMOTIF)
    mode = kIgnore;
  // From here on showsWorking answers for this press, so each mode below that is not a grab has to
  // fill the working selection.
  state.mode = mode;
  int32_t row = 0, column = 0;
  cellAt(v, x, y, &row, &column);
  v->trackedRow = row;
  v->trackedColumn = column;
  switch (mode) {
    case kGrab:
      state.grabScrollX = v->scrollX;
      state.grabScrollY = v->scrollY;
      break;
    case kSelect: {
      vlist *list = v->list;
      // A cell that is already selected is missing from the differences selectPress draws, as it
      // is selected before and after. It is therefore drawn separately.
      if (vlistIsCellSelected(list, v->selection, row, column)) {
        vlistSelection *cell = vlistCreateSelection(list);
        struct Drop {
          vlist *list;
          vlistSelection *s;
          ~Drop() { vexDiscarding([&] { vlistDestroySelection(list, s); }); }
        } drop{list, cell};
        vlistSelectRange(list, cell, row, column, 1, 1);
        vlistviewDrawCells(v, cell, v->selection);
      }
      if ((row != v->focusRow || column != v->focusColumn) && isOpen(v) && hasCells(v) &&
          v->focusRow < v->list->rows && v->focusColumn < v->list->columns)
        _vlistviewDrawCellNow(v, v->focusRow, v->focusColumn);
      selectPress(v, row, column);
      break;
    }
    case kAdjust:
      adjustPress(v, row, column);
      break;
    case kExtend:
      extendStep(v, row, column, true);
      break;
    case kReorder:
      v->state |= vlistviewSTATE_REORDERING;
      v->reorderWhich = (v->attributes & vlistviewREORDER_ROWS) ? vlistROWS : vlistCOLUMNS;
      // Start and current index begin equal, which buttonUp takes to mean that nothing is to be
      // moved.
      v->reorderStart = v->reorderCurrent = reorderIndex(v, row, column);
      vlistviewDrawReorderLine(v, -1, v->reorderStart);
      vlistCopySelection(v->list, v->selection, v->workingSelection);
      break;
    case kIgnore:
      // The drawing shows the working selection while the press lasts.
      vlistCopySelection(v->list, v->selection, v->workingSelection);
      break;
    default:
      break;
  }
  return 1;
}

int drag(vdialogItem *item, vevent *event) {
  vlistview *v = asView(item);
  // Drags that do not belong to a press tracked by this view go to the dialog item.
  if (!(v->state & vlistviewSTATE_TRACKING) || state.trackView != v) return super(vdialogItemSLOT_DRAG, item, event);
  const int32_t x = event->u.pointer.x, y = event->u.pointer.y;
  // A grab moves the content with the pointer even outside it, so it takes no part in automatic
  // scrolling. For the other modes, coming back inside stops the timer.
  if (state.mode != kGrab) {
    if (inside(v->content, x, y)) {
      if (v->state & vlistviewSTATE_AUTO_SCROLLING) stopAutoScroll(v);
    } else if (v->attributes & vlistviewAUTO_SCROLL) {
      startAutoScroll(v, x, y);
    }
  }
  dragStep(v, x, y);
  return 1;
}

int buttonUp(vdialogItem *item, vevent *event) {
  vlistview *v = asView(item);
  if (!(v->state & vlistviewSTATE_TRACKING) || state.trackView != v) return super(vdialogItemSLOT_BUTTON_UP, item, event);
  // Keeps setFocusCell from selecting the focus cell during the commit. Otherwise, under a
  // one-cell selection, a tracked cell that validation has left unselected would be selected after
  // all.
  v->state |= vlistviewSTATE_NO_FOLLOW;
  const int mode = state.mode;
  if (hasCells(v)) {
    switch (mode) {
      case kSelect:
      case kAdjust:
      case kExtend:
        commit(v);
        break;
      case kReorder:
        if (v->reorderStart != v->reorderCurrent)
          vlistMoveOne(v->list, v->reorderStart, v->reorderCurrent, v->reorderWhich);
        else if (v->reorderWhich == vlistCOLUMNS)
          _vlistviewInvalColumn(v, v->reorderStart);
        else
          _vlistviewInvalRow(v, v->reorderStart);
        break;
      case kIgnore:
        emptySelection(v->workingSelection);
        break;
      default:
        break;
    }
  }
  if (v->state & vlistviewSTATE_AUTO_SCROLLING) {
    autoScrollStep(v);
    stopAutoScroll(v);
  }
  // Tracking ends before the action is delivered, so anything drawn by the action shows the
  // committed selection. The click count and pressView are still set, which lets the action ask
  // for them.
  v->state &= ~(vlistviewSTATE_TRACKING | vlistviewSTATE_NO_FOLLOW);
  if (mode != kGrab) {
    deliverAction(v, event);
    // The action may have closed or destroyed the view.
    if (state.trackView != v) return 1;
  }
  if (mode == kReorder) {
    // Kept until the action has seen the finished reorder.
    const int32_t current = v->reorderCurrent;
    v->state &= ~vlistviewSTATE_REORDERING;
    v->reorderStart = v->reorderCurrent = 0;
    v->reorderWhich = 0;
    if (v->list) emptySelection(v->workingSelection);
    if (hasCells(v)) v->reorderWhich == vlistCOLUMNS ? _vlistviewInvalColumn(v, current) : _vlistviewInvalRow(v, current);
  }
  state.pressX = state.pressY = -1;
  state.clickCount = 0;
  state.pressView = nullptr;
  state.trackView = nullptr;
  state.mode = kNone;
  if ((v->attributes & vlistviewFOCUS_CELL) && vdialogItemIsFocusDisplayed(item)) redrawFocus(v);
  return 1;
}

// ---- focus -----------------------------------------------------------------------------------------

void focus(vdialogItem *item) {
  // The superclass runs first, so the cell is redrawn in the new focus state.
  super(vdialogItemSLOT_FOCUS, item);
  redrawFocus(asView(item));
}

void unfocus(vdialogItem *item) {
  super(vdialogItemSLOT_UNFOCUS, item);
  vlistview *v = asView(item);
  // Losing the focus drops a half-typed prefix, so that typing after a return starts a new search.
  if (state.typeView == v) emptyTypeAhead();
  redrawFocus(v);
}

void moveFocus(vlistview *view, int32_t rowDelta, int32_t columnDelta) {
  if (!hasCells(view)) {
    clampFocus(view);
    return;
  }
  const bool wrap = (view->attributes & vlistviewWRAP) != 0;
  const int32_t rows = view->list->rows, columns = view->list->columns;
  // The target is taken from the focus as it stands, which a change of the
  // list may have left past the end.
  auto step = [&](int32_t at, int32_t delta, int32_t count, auto size) {
    // A target beyond an end goes to the far end when wrapping, not on by the remainder. With 10
    // rows, row 9 plus 1 gives 0 with wrapping and 9 without; row 8 plus 5 gives the same results.
    int64_t n = int64_t{at} + delta;
    if (n >= count) n = wrap ? 0 : count - 1;
    if (n < 0) n = wrap ? count - 1 : 0;
    // An axis that is not moved is only brought into range; a focus on a hidden row stays there
    // while the column changes.
    if (delta == 0) return static_cast<int32_t>(n);
    // Hidden rows or columns (size 0) are skipped in the direction moved,
    // at most one full pass.
    const int dir = delta > 0 ? 1 : -1;
    // The search starts at the target itself. With row 4 hidden, going down from row 3 tries 4,
    // finds size 0 and takes 5.
    int64_t probe = n;
    for (int32_t passed = 0; passed < count; ++passed) {
      if (size(static_cast<int32_t>(probe)) != 0) return static_cast<int32_t>(probe);
      int64_t next = probe + dir;
      if (next >= count || next < 0) {
        if (!wrap) break;
        next = next < 0 ? count - 1 : 0;
      }
      probe = next;
    }
    // Nothing visible was found in that direction, so the target in range is used even though it
    // is hidden.
    return static_cast<int32_t>(n);
  };
  vlistsize *g = view->geometry;
  view->focusRow = step(view->focusRow, rowDelta, rows, [&](int32_t r) { return vlistsizeGetRowHeight(g, r); });
  view->focusColumn =
      step(view->focusColumn, columnDelta, columns, [&](int32_t c) { return vlistsizeGetColumnWidth(g, c); });
}

// Redraws a focus cell: the whole row or column under whole-row or
// whole-column selections.
void redrawFocusAt(vlistview *v, int32_t row, int32_t column) {
  // The old focus position may lie past the end of a list that has become smaller, so it is
  // checked against the present size before drawing.
  if (!isOpen(v) || !hasCells(v) || row < 0 || column < 0 || row >= v->list->rows || column >= v->list->columns) return;
  const uint16_t flags = v->selection ? v->selection->flags : 0;
  if (flags & vlistSelectionWHOLE_ROWS) {
    for (int32_t c = std::max(v->firstColumn, 0); c <= std::min(v->lastColumn, v->list->columns - 1); ++c)
      _vlistviewDrawCellNow(v, row, c);
  } else if (flags & vlistSelectionWHOLE_COLUMNS) {
    for (int32_t r = std::max(v->firstRow, 0); r <= std::min(v->lastRow, v->list->rows - 1); ++r)
      _vlistviewDrawCellNow(v, r, column);
  } else {
    _vlistviewDrawCellNow(v, row, column);
  }
}

void setFocusCell(vlistview *view, int32_t row, int32_t column) {
  // The old position is kept for redrawing, since the movement below changes the view's fields.
  // The request is passed on as a distance, so clamping, wrapping and hidden cells are dealt with
  // in one place.
  const int32_t oldRow = view->focusRow, oldColumn = view->focusColumn;
  if ((view->attributes & vlistviewFOCUS_CELL) && (row != oldRow || column != oldColumn))
    vlistviewMoveFocus(view, row - oldRow, column - oldColumn);
  if (!hasCells(view)) return;
  vlist *list = view->list;
  const int32_t r = view->focusRow, c = view->focusColumn;
  // Under a one-cell selection the selected cell follows the focus. vlistviewSTATE_NO_FOLLOW
  // suspends this for callers that settle the selection themselves.
  if (view->selection->method == vlistONE_ONLY_SELECTION && !(view->state & vlistviewSTATE_NO_FOLLOW) &&
      r >= 0 && c >= 0 && r < list->rows && c < list->columns && !vlistIsCellSelected(list, view->selection, r, c))
    changeSelection(view, [&](vlistSelection *w) { selectExactly(view, w, r, c); });
  if (oldRow != view->focusRow || oldColumn != view->focusColumn) redrawFocusAt(view, oldRow, oldColumn);
  // The new focus cell is redrawn even if the focus has not moved; commit counts on this to show
  // the tracked cell again.
  redrawFocusAt(view, view->focusRow, view->focusColumn);
}

// ---- scrolling -------------------------------------------------------------------------------------

void scrollTo(vlistview *view, int32_t x, int32_t y) { _vlistviewApplyScroll(view, x, y); }

// ---- keys ------------------------------------------------------------------------------------------

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vlistview *v = asView(object);
  if (v->attributes & vlistviewTYPE_AHEAD) emptyTypeAhead();
  auto base = [&] { return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments); };
  if (!hasCells(v)) return base();
  vlist *list = v->list;
  const int32_t rows = list->rows, columns = list->columns;
  // The list may have changed since the focus was set, and the commands below index cells with it,
  // so it is brought into range first.
  clampFocus(v);
  const int32_t fr = v->focusRow, fc = v->focusColumn;
  vevent *event = argumentEvent(arguments);
  bool moved = true;
  switch (selector) {
    case vdialogItemSELECT: {
      if (!(v->attributes & vlistviewFOCUS_CELL)) return base();
      vlistSelection *s = v->selection;
      changeSelection(v, [&](vlistSelection *w) {
        if (vlistIsCellSelected(list, w, fr, fc)) {
          // The command toggles the focus cell, except that a one-cell selection that must keep at
          // least one cell is not emptied.
          if (!(w->method == vlistONE_ONLY_SELECTION && (w->flags & vlistSelectionAT_LEAST_ONE)))
            vlistUnselectRange(list, w, fr, fc, 1, 1);
        } else {
          vlistSelectRange(list, w, fr, fc, 1, 1);
        }
      });
      // The action is skipped when the method allows no selection. Afterwards the list is looked
      // at again, because the action may have taken it away.
      if (s->method != vlistNO_SELECTION) {
        deliverAction(v, event);
        if (!v->list) return 1;
      }
      redrawFocus(v);
      return 1;
    }
    case vdialogItemBEGIN:
      vlistviewScrollToCell(v, 0, 0);
      vlistviewSetFocusCell(v, 0, 0);
      break;
    case vdialogItemEND:
      vlistviewScrollToCell(v, rows - 1, columns - 1);
      vlistviewSetFocusCell(v, rows - 1, columns - 1);
      break;
    case vdialogItemLEFT:
    case vdialogItemRIGHT:
    case vdialogItemUP:
    case vdialogItemDOWN: {
      if (!(v->attributes & vlistviewFOCUS_CELL)) return base();
      static constexpr int32_t kRows[] = {0, 0, -1, 1}, kColumns[] = {-1, 1, 0, 0};
      // The table index is the distance from vdialogItemLEFT, so the tables rely on the four
      // selectors being consecutive in the order left, right, up, down.
      const int at = selector - vdialogItemLEFT;
      arrow(v, kRows[at], kColumns[at]);
      break;
    }
    case vdialogItemPAGE_LEFT:
    case vdialogItemPAGE_RIGHT: {
      // A page is the visible span less one column, so some columns stay in view. With columns 8
      // to 12 visible and the focus in 10, left gives 10 + 8 - 12 + 1 = 7 and right gives 10 + 12
      // - 8 - 1 = 13.
      int64_t c = selector == vdialogItemPAGE_LEFT
                      ? int64_t{fc} + v->firstColumn - v->lastColumn + 1
                      : std::min<int64_t>(int64_t{fc} + v->lastColumn - v->firstColumn - 1, columns - 1);
      c = std::clamp<int64_t>(c, 0, columns - 1);
      vlistviewScrollTo(v, gridRect(v, 0, static_cast<int32_t>(c)).x, v->scrollY);
      vlistviewSetFocusCell(v, fr, static_cast<int32_t>(c));
      break;
    }
    case vdialogItemPAGE_UP:
    case vdialogItemPAGE_DOWN: {
      // A top row that is not cut off lets the page be one row longer. With rows 15 to 24 visible
      // and the focus in 20, up gives 12 and down 28 when the offset is 0, and 13 and 27
      // otherwise.
      const int flush = v->topOffset == 0 ? 1 : 0;
      int64_t r = selector == vdialogItemPAGE_UP
                      ? std::max<int64_t>(0, int64_t{fr} + v->firstRow - v->lastRow - flush + 2)
                      : std::min<int64_t>(rows - 1, int64_t{fr} + v->lastRow - v->firstRow + flush - 2);
      r = std::clamp<int64_t>(r, 0, rows - 1);
      vlistviewScrollTo(v, v->scrollX, gridRect(v, static_cast<int32_t>(r), 0).y);
      vlistviewSetFocusCell(v, static_cast<int32_t>(r), fc);
      break;
    }
    case 28:
    case 29:
    case 30:
    case 31: {
      // "Extend Select Right", "Left", "Up", "Down".
      static constexpr int32_t kRows[] = {0, 0, -1, 1}, kColumns[] = {1, -1, 0, 0};
      const int at = selector - 28;
      // The focus moves quietly, as the selection is set from the anchor just below; following the
      // focus would select its cell alone first. The anchor is not moved, so repeated commands
      // span from the same cell.
      setFocusQuietly(v, fr + kRows[at], fc + kColumns[at], true);
      scrollToShow(v, v->focusRow, v->focusColumn);
      const int32_t row = v->focusRow, column = v->focusColumn;
      changeSelection(v, [&](vlistSelection *w) { selectSpan(v, w, row, column, true); });
      return 1;
    }
    case 32: {
      // "Trigger Action": a double click on the view.
      {
        // While the action runs, vlistviewGetClickCount returns 2 for this view, which lets an
        // action written for double clicks serve the keyboard too.
        const int savedCount = state.clickCount;
        vlistview *savedView = state.pressView;
        state.clickCount = 2;
        state.pressView = v;
        struct Restore {
          int count;
          vlistview *view;
          vlistview *self;
          ~Restore() {
            state.clickCount = count;
            // The action may have destroyed the view: forgotten, not restored.
            if (state.pressView == self) state.pressView = view;
          }
        } restore{savedCount, savedView, v};
        deliverAction(v, event);
      }
      // The begin and end phases are then told with a click count of 0, so they do not pass for a
      // double click.
      ClickCountZero zero;
      vlistviewSelectionChanging(v, vlistviewPHASE_BEGIN);
      vlistviewSelectionChanging(v, vlistviewPHASE_END);
      return 1;
    }
    default:
      moved = false;
  }
  if (!moved) return base();
  // Under a one-cell selection moving the focus also moves the selection, so the action is
  // delivered as it is after a click.
  if (v->selection && v->selection->method == vlistONE_ONLY_SELECTION) deliverAction(v, event);
  return 1;
}

int keyDown(vdialogItem *item, vevent *event) {
  // The superclass has the first choice, so keys bound to commands do not end up in the type-ahead
  // buffer.
  if (super(vdialogItemSLOT_KEY_DOWN, item, event)) return 1;
  vlistview *v = asView(item);
  if (!(v->attributes & vlistviewTYPE_AHEAD) || !hasCells(v)) return 0;
  const uint8_t character = event->u.key.character;
  // Keys without a character and Control combinations are left unhandled, so they can have a
  // meaning elsewhere.
  if (character == 0 || (event->u.key.keyWord & vkeyMODIFIER_CONTROL)) return 0;
  typeAhead(v, static_cast<char>(character));
  return 1;
}

}  // namespace vlistviewinput

// ---- public functions -----------------------------------------------------------------------------

int vlistviewGetClickCount(vlistview *view) {
  // A view other than the last pressed one gets 0, as does null, so a count belonging to another
  // view is not reported.
  return view && vlistviewinput::state.pressView == view ? vlistviewinput::state.clickCount : 0;
}

void vlistviewScrollToCell(vlistview *view, int32_t row, int32_t column) {
  if (!view->list || row < 0 || column < 0) return;
  vrectFixed g;
  // The cell's grid position becomes the requested scroll position, which asks for the cell at the
  // top left of the content even if it is already visible.
  vlistsizeGetCellRect(view->geometry, row, column, &g);
  vlistviewScrollTo(view, g.x, g.y);
}

void vlistviewShowSelection(vlistview *view) {
  vlist *list = view->list;
  if (!list || !view->selection || view->selection->count == 0) return;
  const vlistSelection *s = view->selection;
  for (int32_t i = 0; i < s->count; ++i) {
    const vrectFixed &r = s->rects[i];
    // The rectangles are in cells, with y as the first row and height as the row count. One with y
    // = 3 and height 2 covers rows 3 and 4: it meets a view starting at row 4, since 5 > 4, but
    // not one starting at row 5.
    const bool rowsMeet = int64_t{r.y} <= view->lastRow && int64_t{r.y} + r.height > view->firstRow;
    const bool columnsMeet = int64_t{r.x} <= view->lastColumn && int64_t{r.x} + r.width > view->firstColumn;
    // One rectangle partly in view is enough, and the view then stays where it is.
    if (rowsMeet && columnsMeet) return;
  }
  int32_t row, column;
  vlistGetFirstSelected(list, view->selection, &row, &column);
  vlistviewScrollToCell(view, row, column);
}

// ---- the class's commands and keys ----------------------------------------------------------------

void _vlistviewInputBuildClass(vclass *cls) {
  vclass *superclass = vdialogItemGetClass();
  // The superclass's command space is cloned, so the commands and keys added below belong to this
  // class and leave the dialog item's own set alone.
  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  vcommandSpace *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  // The numbers 28 to 32 are the ones issueSelector switches on, and both places have to be
  // changed together.
  static const vcommandSelectorEntry kSelectors[] = {
      {"Select", vdialogItemSELECT},  {"Extend Select Right", 28}, {"Extend Select Left", 29},
      {"Extend Select Up", 30},       {"Extend Select Down", 31},  {"Trigger Action", 32},
  };
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, static_cast<int>(std::size(kSelectors))));
  // The guard gives up the dictionary after it has been added, so a failure in adding still
  // destroys it.
  vcommandSpaceAddDict(spaceOf, vnameInternLiteral("Command"), commands.get());
  (void)commands.release();
  // "Trigger Action" on Return and the keypad's Enter, the extending
  // commands on Shift with the arrows.
  vguard<vdict, vcommandDestroyKeyDict> keys(vdictCreate(vnameHash));
  auto key = [](uint16_t code, unsigned modifiers) {
    // A key is packed with its code in the upper 16 bits and the modifiers in the lower ones. The
    // shift is done unsigned, so a large code does not overflow a signed value.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | modifiers));
  };
  auto bind = [&](const char *command, std::initializer_list<int> codes) {
    vcommandKeyBinding *binding = vcommandCreateKeyBinding();
    for (int code : codes) vcommandAddKey(binding, code);
    vdictSet(keys.get(), vnameInternLiteral(command), binding);
  };
  bind("Trigger Action", {key(vkeyRETURN, 0), key(vkeyENTER, 0)});
  bind("Extend Select Right", {key(vkeyRIGHT, vkeyMODIFIER_SHIFT)});
  bind("Extend Select Left", {key(vkeyLEFT, vkeyMODIFIER_SHIFT)});
  bind("Extend Select Up", {key(vkeyUP, vkeyMODIFIER_SHIFT)});
  bind("Extend Select Down", {key(vkeyDOWN, vkeyMODIFIER_SHIFT)});
  vappinternal::addKeyBindings(spaceOf, keys.release());
  // The key map is made after the bindings have been added to the command space it is built from.
  // The guards keep both until the class's slots take them over.
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, spaceOf));
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, reinterpret_cast<vcommandSpace *>(space.release()));
  vclassSetSlot(cls, vobjectSLOT_KEY_MAP, keyMap.release());
}

// ---- the class's slots ----------------------------------------------------------------------------

int _vlistviewButtonDown(vdialogItem *item, vevent *event) { return vlistviewinput::buttonDown(item, event); }
int _vlistviewButtonUp(vdialogItem *item, vevent *event) { return vlistviewinput::buttonUp(item, event); }
int _vlistviewDrag(vdialogItem *item, vevent *event) { return vlistviewinput::drag(item, event); }
int _vlistviewKeyDown(vdialogItem *item, vevent *event) { return vlistviewinput::keyDown(item, event); }
int _vlistviewIssueSelector(vobject *object, int selector, vdict *arguments) {
  return vlistviewinput::issueSelector(object, selector, arguments);
}
void _vlistviewFocus(vdialogItem *item) { vlistviewinput::focus(item); }
void _vlistviewUnfocus(vdialogItem *item) { vlistviewinput::unfocus(item); }
void _vlistviewScrollTo(vlistview *view, int32_t x, int32_t y) { vlistviewinput::scrollTo(view, x, y); }
void _vlistviewMoveFocus(vlistview *view, int32_t rowDelta, int32_t columnDelta) {
  vlistviewinput::moveFocus(view, rowDelta, columnDelta);
}
void _vlistviewSetFocusCell(vlistview *view, int32_t row, int32_t column) {
  vlistviewinput::setFocusCell(view, row, column);
}
// Must run before a view's memory goes away, because the module keeps plain pointers to views and
// its timer callback uses one of them.
void _vlistviewInputForget(vlistview *view) { vlistviewinput::forget(view); }
bool _vlistviewInputShowsWorking(const vlistview *view) { return vlistviewinput::showsWorking(view); }
