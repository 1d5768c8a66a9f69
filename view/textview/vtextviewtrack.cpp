// Pointer tracking of the text view: presses that place the caret, select
// characters, words or lines, extend a selection, drag the selected text
// to another place or pan the text; the tracking steps while the button is
// held (with auto-scrolling while the pointer is outside the text) and the
// release. One gesture at a time, process-wide.
//
// The highlight follows the pointer by inversion: each step that changes
// the selection removes the old highlight and draws the new one, so the
// pixels after every step equal a fresh drawing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dialog/item/vdialogitemlist.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vtimer.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/native/vwindowmsw.h"

namespace {

// Carries one gesture from the press, through the drag steps and timer ticks, to the release. The
// module's trackingMode tells its kind: 0 none, 1 panning, 2 selecting or dragging text. A
// selecting step turns the pointer into a position, works out the range from the anchor and hands
// it to selectRange, which draws while hideCount keeps the observer from drawing too. Highlights
// and drop marks are inversions, so each has to be drawn a second time, at the same place, before
// what it marks changes. A zeroed record means that no gesture runs.
struct Gesture {
  vtextview *view;  // the view being tracked, or none
  vevent *press;    // the press while it is handled
  // The content rectangle at the press; later steps fetch a fresh one.
  vrect content;
  int32_t anchor;     // the position the selection grows from
  int32_t anchorColumn;  // rectangular: the press's pixel column (x + ScrollX - content x + 1)
  int32_t wordStart;     // by words: the first word's bounds
  int32_t wordEnd;
  bool extend;
  bool rectangular;
  // Set by a press left of the text or by a triple click.
  bool byLines;
  bool byWords;
  // Set for a press bound to neither Select nor Adjust: the gesture runs to its release, but its
  // steps do nothing.
  bool ignore;
  int dragging;  // 0 none, 1 copy, 2 move
  // True while the inverted mark is on screen. It has to be toggled off before drop changes or the
  // text scrolls.
  bool dropShown;
  int32_t drop;  // where the drop mark stands
  // Where the press happened; moving more than 3 pixels from here cancels a pending paste.
  int pressX, pressY;
  // The last pointer place outside the content, from which the timer repeats the step while the
  // mouse rests.
  int lastX, lastY;
  int panX, panY;
  // The scroll position at the press. Each pan step starts from it, so rounding to whole lines
  // doesn't add up.
  int32_t panScrollX, panScrollY;
};

struct TrackState {
  Gesture gesture;
  // Null before _vtextviewTrackSetUp and after _vtextviewTrackShutdown, so its users test it.
  vtimer *autoScroll;
};
TrackState state;

// Interned names are compared with event bindings by pointer, which plain string literals would
// not allow.
const vname *name(const char *text) { return vnameInternLiteral(text); }

vtextviewModule *module() { return _vtextviewModule(); }

// The right and top edges lie outside, which is why trackStep brings an outside pointer back to
// right - 1 or top - 1.
bool contains(const vrect &r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  // Looks the slot up in the dialog item's class, bypassing the text view's own handler, which
  // would otherwise call itself.
  return vclassGetSlot(vdialogItemGetClass(), slot)(args...);
}

vtextview *asView(vdialogItem *item) { return reinterpret_cast<vtextview *>(item); }

// ---- positions ------------------------------------------------------------------------------------

// The last position of a line before its line end.
int32_t lineEndBefore(vtext *text, int32_t line) {
  if (line >= text->lineCount) return text->length;
  int32_t next = vtextGetLineStart(text, line + 1);
  int32_t start = vtextGetLineStart(text, line);
  // The line end character is the last one before the next line: lines starting at 10 and 15 give
  // 14. The last line has no such character and ends at the text's length.
  return std::max(start, next - 1);
}

int32_t lineStartAfter(vtext *text, int32_t line) {
  return line >= text->lineCount ? text->length : vtextGetLineStart(text, line + 1);
}

// Whether the character at the position is a word character.
bool isWord(vtext *text, int32_t position) {
  // Bounds come first, so that wordAround may probe either side without asking for a character
  // outside the text.
  if (position < 0 || position >= text->length) return false;
  return vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_WORD_CHAR)(text, vtextGetCharPointer(text, position)) != 0;
}

void wordAround(vtext *text, int32_t position, int32_t *start, int32_t *end) {
  // In "ab, cd" position 1 gives 0 to 2, while position 2, the comma, gives 2 to 3: a character
  // outside words stands alone. At the end of the text, with no word character there, the range is
  // empty.
  int32_t s = position, e = position;
  if (isWord(text, position)) {
    while (s > 0 && isWord(text, s - 1)) --s;
    while (e < text->length && isWord(text, e)) ++e;
  } else if (position < text->length) {
    e = position + 1;
  }
  *start = s;
  *end = e;
}

// ---- drawing helpers -----------------------------------------------------------------------------

struct DrawBracket {
  // Pairs begin and end of drawing, so that leaving the scope early still ends it.
  vtextview *view;
  explicit DrawBracket(vtextview *v) : view(v) { _vtextviewBeginDraw(view, 1); }
  ~DrawBracket() { _vtextviewEndDraw(view); }
};

bool drawable(vtextview *view) { return vdialogItemIsOpen(&view->item) && vdialogItemIsShown(&view->item); }

void toggleDropMark(vtextview *view, int32_t position) {
  // Skipping this while hidden or closed is harmless to the pairing as long as the view's state
  // doesn't change between the two toggles.
  if (!drawable(view)) return;
  DrawBracket bracket(view);
  _vtextviewDrawRangeHighlight(view, position, -1);
}

// Replaces the view's selection range (and a rectangular selection's pixel
// columns, when given) without the observer drawing it: the old highlight
// is removed and the new one drawn here.
void selectRange(vtextview *view, int32_t start, int32_t end, int32_t left = -1, int32_t right = -1) {
  vtextSelection *selection = view->selection;
  const bool columns = left >= 0;
  // An unchanged range returns at once, which spares the screen two inversions on pointer moves
  // within one character.
  if (selection->start == start && selection->end == end &&
      (!columns || (selection->startOffset == left && selection->endOffset == right)))
    return;
  // Decided once, so that removing the old highlight and drawing the new one happen together or
  // not at all.
  bool draw = drawable(view);
  if (draw) {
    DrawBracket bracket(view);
    // Has to run while the selection still holds the old range, as the inversion covers what the
    // selection says now.
    _vtextviewDrawSelectionHighlight(view);
  }
  {
    // Setting the range reaches the observer's selectionChanged, which would invert the same
    // pixels again. With the count raised it just notifies the client. The destructor lowers the
    // count even when setting the range raises an exception.
    ++view->hideCount;
    struct Lower {
      vtextview *view;
      ~Lower() { --view->hideCount; }
    } lower{view};
    vtextSetSelectionRange(view->text, selection, start, end);
    if (columns) {
      // The offsets are 16 bits wide, so larger columns are cut to 32767.
      selection->startOffset = static_cast<int16_t>(std::min(left, 0x7FFF));
      selection->endOffset = static_cast<int16_t>(std::min(right, 0x7FFF));
    }
  }
  if (draw) {
    DrawBracket bracket(view);
    _vtextviewDrawSelectionHighlight(view);
  }
}

// ---- auto-scrolling ------------------------------------------------------------------------------

void trackStep(vtextview *view, int x, int y);

void autoScrollTick(vtimer *) {
  Gesture &g = state.gesture;
  // The timer may fire once more after the gesture has ended; it then stops itself.
  if (!g.view || module()->trackingMode != 2) {
    vtimerStop(state.autoScroll);
    return;
  }
  // Repeats the step at the last outside point, so scrolling and selecting go on without mouse
  // movement.
  trackStep(g.view, g.lastX, g.lastY);
}

void stopAutoScroll() {
  if (state.autoScroll && vtimerIsRunning(state.autoScroll)) vtimerStop(state.autoScroll);
}

// ---- gestures ------------------------------------------------------------------------------------

void endGesture(vtextview *view) {
  // The timer stops before the record is cleared, since its ticks depend on the record.
  stopAutoScroll();
  Gesture &g = state.gesture;
  if (g.view == view) g = Gesture{};
  view->flags &= static_cast<uint16_t>(~vtextviewTRACKING);
  _vtextviewForgetScratch(view);
}

// The pixel column of a window x (scroll-independent).
int32_t columnOf(vtextview *view, int x) { return std::max(0, x + view->scrollX - vtextviewGetContentRect(view)->x + 1); }

// The selection under the pointer (at window x), from the anchor.
void selectTo(vtextview *view, int32_t position, int32_t line, int x) {
  Gesture &g = state.gesture;
  vtext *text = view->text;
  int32_t start, end;
  if (g.rectangular) {
    // Columns include scrollX, so the anchor's column stays valid when the view scrolls. With x
    // 50, scrollX 30 and content x 10 the column is 71.
    const int32_t column = columnOf(view, x);
    // Positions and columns are ordered separately: the pointer can be below the anchor and still
    // left of it.
    selectRange(view, std::min(g.anchor, position), std::max(g.anchor, position), std::min(g.anchorColumn, column),
                std::max(g.anchorColumn, column));
    return;
  }
  if (g.byLines) {
    int32_t anchorLine = vtextGetLineOfPosition(text, g.anchor);
    int32_t upper = std::min(anchorLine, line), lower = std::max(anchorLine, line);
    start = vtextGetLineStart(text, upper);
    // Takes in the line end of the lowest line, so whole lines are selected whichever way the
    // pointer went.
    end = lineStartAfter(text, lower);
  } else if (g.byWords) {
    int32_t ws, we;
    // A position lies between two characters. Going back, the character after it counts; going
    // forward, the one before it, so at position 10 the word around character 9 is taken.
    wordAround(text, position < g.anchor ? std::max(0, position) : std::max(0, position - 1), &ws, &we);
    // Back at the anchor no second word is added, and the word first pressed alone remains.
    if (position == g.anchor) ws = we = position;
    // The first word stays inside the range in either direction.
    start = std::min({g.wordStart, ws, position});
    end = std::max({g.wordEnd, we, position});
  } else {
    start = std::min(g.anchor, position);
    end = std::max(g.anchor, position);
  }
  selectRange(view, start, end);
}

void trackStep(vtextview *view, int x, int y) {
  Gesture &g = state.gesture;
  if (g.ignore || !view->text || !view->selection) return;
  vtext *text = view->text;
  const vrect content = *vtextviewGetContentRect(view);
  // By lines, y alone chooses the line; holding x at the left edge also keeps the step from
  // scrolling sideways.
  if (g.byLines) x = content.x;
  int dy = 0, dx = 0;
  if (contains(content, x, y)) {
    stopAutoScroll();
  } else {
    g.lastX = x;
    g.lastY = y;
    if (state.autoScroll && !vtimerIsRunning(state.autoScroll)) vtimerStart(state.autoScroll);
    const int bottom = content.y, top = content.y + content.height;
    if (y < bottom) {
      // y grows upwards, so a pointer under the content scrolls towards later lines. The step is
      // at least one line, even if the bar reports 0.
      dy = view->verticalBar ? std::max<int32_t>(1, vcontrolGetIncrement(view->verticalBar)) : 1;
      y = bottom;
    } else if (y >= top) {
      dy = -(view->verticalBar ? std::max<int32_t>(1, vcontrolGetIncrement(view->verticalBar)) : 1);
      y = top - 1;
    }
    const int right = content.x + content.width;
    if (x >= right) {
      int32_t line = 0, position = 0;
      vtextviewPositionFromPoint(view, content.x, y, &position, &line);
      // The x in window coordinates where the line's text ends; it limits how far the view may
      // scroll right.
      int32_t endX = content.x - view->scrollX + vtextGetOffsetOfPosition(text, lineEndBefore(text, line));
      int step = view->horizontalBar ? std::max<int32_t>(1, vcontrolGetIncrement(view->horizontalBar)) : 20;
      // Scrolls until the line's end plus 5 pixels is visible, slowing down near it. With the edge
      // at 300, the end at 310 and a step of 20, 15 pixels are missing, so dx is 5.
      if (endX + 5 > right) dx = endX + 5 - right < step ? 5 : step;
      x = right - 1;
    } else if (x < content.x) {
      // Nothing lies left of scroll position 0.
      if (view->scrollX > 0)
        dx = -(view->horizontalBar ? std::max<int32_t>(1, vcontrolGetIncrement(view->horizontalBar)) : 20);
      x = content.x;
    }
  }
  if (dy || dx) {
    // The lower bound of 1 also serves a text that reports no lines.
    int32_t line = std::clamp<int32_t>(view->scrollY + dy, 1, std::max<int32_t>(1, text->lineCount));
    uint8_t held = module()->scrollingFromBar;
    module()->scrollingFromBar = 1;
    struct Restore {
      uint8_t held;
      ~Restore() { _vtextviewModule()->scrollingFromBar = held; }
    } restore{held};
    // The mark goes before the scroll; otherwise its inverted pixels would move with the text and
    // the next toggle would miss them.
    if (g.dropShown) {
      toggleDropMark(view, g.drop);
      g.dropShown = false;
    }
    vtextviewScrollTo(view, line, view->scrollX + dx);
  }
  int32_t position = 0, line = 1;
  // Asked after scrolling and with the pointer brought back inside, so the selection reaches into
  // the newly shown text.
  vtextviewPositionFromPoint(view, x, y, &position, &line);
  if (g.dragging) {
    // The mark already stands here; toggling it twice would just flicker.
    if (g.dropShown && g.drop == position) return;
    if (g.dropShown) toggleDropMark(view, g.drop);
    g.drop = position;
    toggleDropMark(view, g.drop);
    g.dropShown = true;
    return;
  }
  selectTo(view, position, line, x);
}

void startSelection(vtextview *view, vevent *event) {
  Gesture &g = state.gesture;
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  _vtextviewForgetScratch(view);
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  // Comes before any position is worked out, so the press can land on the blanks and lines it
  // adds.
  if (view->flags & vtextviewAUTO_INSERT) _vtextviewAutoInsert(view, x, y);
  g = Gesture{};
  g.view = view;
  g.content = *vtextviewGetContentRect(view);
  g.pressX = g.lastX = x;
  g.pressY = g.lastY = y;
  g.extend = event->binding == name("Adjust");
  // Provisional: it becomes 0 below unless the press falls inside the selection.
  g.dragging = (view->flags & vtextviewDRAG_DROP_EDIT) ? 1 : 0;
  g.rectangular = selection->mode == vtextSELECTION_RECTANGULAR;
  const bool atLineStarts = vtextGetColumn(text, selection->start) == 0 && vtextGetColumn(text, selection->end) == 0;
  // A press more than 4 pixels left of the content selects lines. Extending does so just when both
  // ends of the selection stand at line starts, since other selections would lose their partial
  // lines.
  g.byLines = x < g.content.x - 4 && !g.rectangular && !(g.extend && !atLineStarts);
  view->flags |= vtextviewTRACKING;
  if (!g.byLines) g.byLines = event->u.pointer.clickCount == 3 && !g.rectangular && !g.extend;
  // A press bound to Drag ends here; what remains of it is the paste on release.
  if (event->binding != name("Select") && event->binding != name("Adjust")) {
    g.ignore = true;
    return;
  }
  int32_t position = 0, line = 1;
  vtextviewPositionFromPoint(view, g.byLines ? g.content.x : x, y, &position, &line);
  g.anchor = position;
  g.anchorColumn = columnOf(view, x);
  // A position at the end of the selection counts as outside, so a press there starts a new
  // selection.
  const bool inside = selection->end > selection->start && position >= selection->start && position < selection->end;
  if (g.dragging && inside) {
    // Pressing inside with Adjust moves the text; with Select it copies.
    if (g.extend) g.dragging = 2;
    g.rectangular = g.extend = g.byLines = false;
  } else {
    g.dragging = 0;
  }
  // Hidden before a mark or highlight is drawn; the release shows it again if the selection is
  // empty.
  if (drawable(view)) vtextviewSetCaretShown(view, vtextviewCARET_HIDE);
  if (g.dragging) {
    g.drop = position;
    toggleDropMark(view, g.drop);
    g.dropShown = true;
    return;
  }
  if (g.extend) {
    // The end away from the press stays; the step selects from it to the
    // pointer.
    g.anchor = position > selection->start ? selection->start : selection->end;
    // By lines the kept end is the start of the line after the selection:
    // the anchor is the end of the selection's own last line.
    if (g.byLines && g.anchor == selection->end && g.anchor > selection->start) --g.anchor;
  } else if (event->u.pointer.clickCount == 2 && position == selection->start && !g.rectangular) {
    // The first click left the selection starting here, so a second click at another position
    // doesn't select a word.
    g.byWords = true;
    int32_t under = position;
    // A click just behind a word takes that word: in "ab cd" position 2 is the blank, so the
    // search starts at 1 and finds 0 to 2.
    if (under > 0 && !isWord(text, under) && isWord(text, under - 1)) --under;
    wordAround(text, under, &g.wordStart, &g.wordEnd);
    g.anchor = g.wordStart;
  }
  view->goalX = static_cast<int16_t>(g.content.x - view->scrollX + vtextGetOffsetOfPosition(text, g.anchor));
  trackStep(view, g.byLines ? g.content.x : x, y);
  // The step may have scrolled and reached another position. Selecting again at the pressed
  // position leaves a plain press with an empty range there.
  if (!g.byLines && !g.byWords && !g.extend) selectTo(view, position, line, x);
}

// Moves or copies the dragged text to the drop point: the characters are
// inserted there directly (the global clipboard still gets a copy; a
// refused copy does not stop the drop).
void dropText(vtextview *view) {
  Gesture &g = state.gesture;
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  int32_t start = selection->start, end = selection->end, drop = g.drop;
  // Dropping the text into itself or at either of its ends would change nothing.
  if (drop >= start && drop <= end) return;
  int32_t count = end - start;
  char *characters = static_cast<char *>(vmemAlloc(static_cast<size_t>(count) + 1));
  struct Free {
    char *p;
    ~Free() { vmemFree(p); }
  } release{characters};
  // The characters are copied before the deletion below removes them, and count becomes what was
  // really copied.
  count = vtextCopyRange(text, start, end, characters, count);
  vexWITH_HANDLING {
    _vtextviewClipCopy(view, _vtextviewCLIP_GLOBAL, start, end);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  if (g.dragging == 2) {
    int32_t dropEnd = drop;
    // The drop point was found in the text before the deletion. Moving 5 to 10 to position 20 has
    // to land at 15, because five characters before it disappear.
    vtextAdjustRangeForEdit(&drop, &dropEnd, end, -count);
    vtextDeleteSelection(text, selection);
    _vtextviewCloseUndoGroup(view, "Cut");
  }
  // An empty range at the drop point, so the insertion replaces nothing.
  vtextSetSelectionRange(text, selection, drop, drop);
  _vtextviewInsertAtSelection(view, characters, count, "Paste");
}

}  // namespace

// ---- the slots -------------------------------------------------------------------------------------

int _vtextviewButtonDown(vdialogItem *item, vevent *event) {
  vtextview *view = asView(item);
  if (!view->text) return 0;
  vtextviewModule *m = module();
  // A second button pressed during a gesture is swallowed, which leaves the running one
  // undisturbed.
  if (m->trackingMode != 0) return 1;
  if (view->focusedPart && view->focusedPart != &view->item) {
    // The view takes the focus part over before the old part is told, so code run by the unfocus
    // already sees the new state.
    vdialogItem *part = std::exchange(view->focusedPart, &view->item);
    vdialogItemUnfocus(part);
  }
  m->trackingMode = 0;
  m->pasteOnRelease = 0;
  _vtextviewStopBlink(view);
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  int handled = 0;
  bool started = false;
  if (contains(view->textArea, x, y)) {
    Gesture &g = state.gesture;
    if ((view->flags & vtextviewPAN) || event->binding == name("Grab")) {
      g = Gesture{};
      g.view = view;
      g.press = event;
      g.panX = x;
      g.panY = y;
      g.panScrollX = view->scrollX;
      g.panScrollY = view->scrollY;
      vtextviewNotify(view, event, vtextviewNOTIFY_PRESS);
      m->trackingMode = 1;
      // The event belongs to this call, so the pointer must not outlive it.
      g.press = nullptr;
      return 1;
    }
    if (event->binding == name("Menu")) return super(vdialogItemSLOT_BUTTON_DOWN, item, event);
    if (!view->selection) return 0;
    // Marks a paste of the selection clipboard; _vtextviewDrag cancels it once the pointer moves
    // away.
    if (event->binding == name("Drag")) m->pasteOnRelease = 1;
    vtextviewNotify(view, event, vtextviewNOTIFY_PRESS);
    // Set before the first step, because an auto-scroll tick stops the timer in any other mode.
    m->trackingMode = 2;
    // After a failure mode and gesture are reset; otherwise the test at the top would swallow
    // every later press.
    vexWITH_HANDLING {
      startSelection(view, event);
    } vexON_EXCEPTION {
      m->trackingMode = 0;
      endGesture(view);
      vexRERAISE();
    } vexEND_HANDLING;
    handled = 1;
    started = true;
  } else {
    for (vcontrol *bar : {view->horizontalBar, view->verticalBar}) {
      if (!bar || !contains(bar->item.rect, x, y)) continue;
      // The bar gets the grab, so that the following drag goes to it and not to the text.
      if (vdialogItemList *list = vdialogItemGetItemList(&view->item)) vdialogItemListSetGrab(list, &bar->item);
      handled = vdialogItemButtonDown(&bar->item, event);
      break;
    }
  }
  // Where a selection gesture did start, the release restarts the blinking.
  if (!started && vtextviewGetBlinkTime() > 0) _vtextviewStartBlink(view);
  return handled;
}

int _vtextviewDrag(vdialogItem *item, vevent *event) {
  vtextview *view = asView(item);
  vtextviewModule *m = module();
  Gesture &g = state.gesture;
  int handled;
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  if (m->trackingMode == 1 && g.view == view && view->text) {
    vtext *text = view->text;
    int distance = std::abs(y - g.panY);
    int32_t n = vtextCountLinesInHeight(text, g.panScrollY, distance);
    int32_t line = y < g.panY ? g.panScrollY - n : g.panScrollY + n;
    line = std::clamp<int32_t>(line, 1, std::max<int32_t>(1, text->lineCount));
    vtextviewScrollTo(view, line, g.panScrollX + g.panX - x);
    handled = 1;
  } else if (m->trackingMode == 2 && g.view == view) {
    trackStep(view, x, y);
    handled = 1;
  } else {
    handled = super(vdialogItemSLOT_DRAG, item, event);
  }
  // Up to 3 pixels of movement still count as a click.
  if (m->pasteOnRelease && (std::abs(x - g.pressX) > 3 || std::abs(y - g.pressY) > 3)) m->pasteOnRelease = 0;
  return handled;
}

int _vtextviewButtonUp(vdialogItem *item, vevent *event) {
  vtextview *view = asView(item);
  vtextviewModule *m = module();
  Gesture &g = state.gesture;
  if (m->trackingMode == 1) {
    // Mode and record are cleared before the client is notified, so it finds no gesture running.
    m->trackingMode = 0;
    g = Gesture{};
    vtextviewNotify(view, event, vtextviewNOTIFY_RELEASE);
    if (vtextviewGetBlinkTime() > 0) _vtextviewStartBlink(view);
    return 1;
  }
  if (m->trackingMode != 2 || g.view != view) return super(vdialogItemSLOT_BUTTON_UP, item, event);
  // Copied because the Finish destructor clears the live record; within the block dropText still
  // reads the live one.
  const Gesture ended = g;
  {
    // Everything the gesture set is undone on every way out.
    struct Finish {
      vtextview *view;
      ~Finish() {
        endGesture(view);
        _vtextviewModule()->trackingMode = 0;
      }
    } finish{view};
    // The mark is removed before dropping, while the text under it is still the text it was drawn
    // on.
    if (ended.dropShown) toggleDropMark(view, ended.drop);
    g.dropShown = false;
    if (ended.dragging && view->text && view->selection) dropText(view);
  }
  if (view->selection && view->selection->start == view->selection->end && drawable(view))
    vtextviewSetCaretShown(view, vtextviewCARET_SHOW);
  vtextviewPlaceCaret(view);
  int hilite = vtextviewGetHilite();
  if ((hilite == 1 || hilite == 2) && !vwindowIsMonochrome() && vdialogItemIsOpen(&view->item))
    vdialogItemInvalRect(&view->item, &view->textArea, 1);
  vtextviewNotify(view, event, vtextviewNOTIFY_RELEASE);
  if (vtextviewGetBlinkTime() > 0) _vtextviewStartBlink(view);
  // Either the pending paste is requested, or a non-empty selection is offered to the selection
  // clipboard, but not both.
  if (m->pasteOnRelease && !_vtextviewInputIsComposing(view)) {
    m->pasteOnRelease = 0;
    _vtextviewClipRequest(view, _vtextviewCLIP_SELECTION);
  } else if (view->selection && view->selection->end > view->selection->start && view->text) {
    m->pasteOnRelease = 0;
    _vtextviewClipCopy(view, _vtextviewCLIP_SELECTION, view->selection->start, view->selection->end);
  }
  return 1;
}

void _vtextviewTrackSetUp(void) {
  // A second call keeps the existing timer.
  if (state.autoScroll) return;
  vtimer *timer = vtimerCreate();
  timer->seconds = 0;
  // Ten milliseconds between scroll steps; _vtextviewTrackShutdown destroys the timer.
  timer->nanoseconds = 10000000;
  timer->callback = autoScrollTick;
  vtimerSetRepeating(timer, 1);
  vtimerSetHook(timer, [] { vwindowFlushRequests(); });
  state.autoScroll = timer;
}

void _vtextviewTrackShutdown(void) {
  // The pointer is cleared before the timer is destroyed, so stopAutoScroll can't reach a dying
  // timer.
  if (vtimer *timer = std::exchange(state.autoScroll, nullptr)) vtimerDestroy(timer);
  state.gesture = Gesture{};
}

void _vtextviewTrackForget(vtextview *view) {
  // Another view's gesture is left running. For its own view this also resets the mode, without
  // which later presses would be swallowed.
  if (state.gesture.view != view) return;
  stopAutoScroll();
  state.gesture = Gesture{};
  _vtextviewModule()->trackingMode = 0;
  _vtextviewModule()->pasteOnRelease = 0;
  view->flags &= static_cast<uint16_t>(~vtextviewTRACKING);
}

vtextview *_vtextviewTrackedView(void) { return state.gesture.view; }

void vtextviewPositionFromPoint(vtextview *view, int x, int y, int32_t *position, int32_t *line) {
  vtext *text = view->text;
  // Raises an exception instead of returning, so callers test for a text first.
  if (!text)
    _vexGenerate(&vexArgClass, vexSetMessage, "this textview has no text\n", vexSetProcedureName,
                 "vtextviewPositionFromPoint", vexEND);
  const vrect content = *vtextviewGetContentRect(view);
  const int top = content.y + content.height;
  int32_t at;
  if (text->lineCount < view->scrollY) {
    at = 1;
  } else {
    at = view->scrollY + vtextCountLinesInHeight(text, view->scrollY, std::max(0, top - y));
    at = std::min(at, text->lineCount);
  }
  int32_t found = vtextGetPositionAtOffset(text, at, view->scrollX + x - content.x, nullptr);
  // Keeps the position in front of the line end character, so a click far to the right stays on
  // this line.
  found = std::clamp(found, vtextGetLineStart(text, at), lineEndBefore(text, at));
  // Either result may be left out by passing null.
  if (position) *position = found;
  if (line) *line = at;
}

void _vtextviewPageStep(vtextview *view, int direction) {
  vtext *text = view->text;
  if (!text) return;
  const vrect content = *vtextviewGetContentRect(view);
  vtextviewModule *m = _vtextviewModule();
  uint8_t held = m->scrollingFromBar;
  m->scrollingFromBar = 1;
  struct Restore {
    vtextviewModule *m;
    uint8_t held;
    ~Restore() { m->scrollingFromBar = held; }
  } restore{m, held};
  switch (direction) {
    case 0:
      vtextviewScrollTo(view, view->scrollY, std::max(0, view->scrollX - content.width));
      break;
    case 2:
      vtextviewScrollTo(view, view->scrollY, std::min(20479, view->scrollX + content.width));
      break;
    case 1: {
      int32_t n = vtextCountLinesInHeight(text, view->scrollY - 1, -content.height);
      // Moves by at least one line, even when a single line is taller than the content.
      vtextviewScrollTo(view, std::max<int32_t>(1, view->scrollY - std::max<int32_t>(1, n)), view->scrollX);
      break;
    }
    default: {
      int32_t n = vtextCountLinesInHeight(text, view->scrollY, content.height);
      vtextviewScrollTo(view, view->scrollY + std::max<int32_t>(1, n), view->scrollX);
      break;
    }
  }
}

// Auto insert: a press right of a line's end or below the last line adds
// line ends and blanks up to the pressed point.
void _vtextviewAutoInsert(vtextview *view, int x, int y) {
  // The characters are gathered in a fixed buffer and inserted in one go; both loops stop at its
  // 1024 places.
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  if (!text || !selection) return;
  const vrect content = *vtextviewGetContentRect(view);
  const int top = content.y + content.height;
  int32_t visibleBelow = vtextCountLinesInHeight(text, view->scrollY, std::max(0, top - y));
  int32_t line = view->scrollY + visibleBelow;
  char buffer[1024];
  int32_t count = 0;
  int32_t at;
  int32_t runX;
  if (line > text->lineCount) {
    // Below the last line: one line end per line between.
    int32_t below = top - y - vtextGetLinesHeight(text, view->scrollY, text->lineCount);
    int32_t lineHeight = std::max(1, vtextGetLinesHeight(text, text->lineCount, text->lineCount));
    // A started line counts in full: 40 pixels below the last line at 16 pixels each need 3 line
    // ends.
    int32_t ends = std::max(1, below / lineHeight + (below % lineHeight ? 1 : 0));
    ends = std::min<int32_t>(ends, 1024);
    for (int32_t i = 0; i < ends && count < 1024; ++i) buffer[count++] = static_cast<char>(vtextGetLineEndChar(text));
    at = text->length;
    runX = content.x;
  } else {
    // Blanks go in front of the line end character, so the line grows and isn't split.
    at = lineEndBefore(text, line);
    runX = content.x - view->scrollX + vtextGetOffsetOfPosition(text, at);
    // The press hit existing text and nothing has to be filled.
    if (x <= runX) return;
  }
  int32_t blank = 0;
  {
    vfont *font = vtextGetDefaultFont(text);
    int bx = 0, by = 0;
    if (font) vfontStringAdvance(font, " ", 1, &bx, &by);
    blank = bx;
  }
  // Adds blanks until the end is within half a blank of the press: from 100 with 8-pixel blanks, a
  // press at 121 gets 3 and ends at 124. Without a font the width is 0, and the loop would not
  // advance.
  if (blank > 0)
    while (count < 1024 && runX + blank / 2 < x) {
      buffer[count++] = ' ';
      runX += blank;
    }
  if (count == 0) return;
  // An empty range at the insertion point, so the replacement removes nothing.
  vtextSetSelectionRange(text, selection, at, at);
  vtextReplaceSelection(text, selection, buffer, count);
}
