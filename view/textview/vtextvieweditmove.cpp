// Caret, edge and word moves of a text view.
#include <algorithm>
#include <cstdint>

#include "text/vtext_int.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit_int.h"
#include "view/textview/vtextviewtrack_int.h"

namespace {

// Works out where the caret or a selection goes for moves by character, line, edge and word. The
// two slot functions act on the view's own selection: they find a target position, step over
// hidden characters, select the target, scroll to it and store goalX, the horizontal place that
// later line moves aim for. The word move works on whichever selection it is handed and leaves
// scrolling to its caller. Lines count from 1, while character positions count from 0.
constexpr int kScrollBoth = vtextviewSCROLL_HORIZONTAL | vtextviewSCROLL_VERTICAL;

// The text's class decides what a word character is, so the position must name a real character;
// callers here test against the length or zero first.
bool isWordChar(vtext *text, int32_t position) {
  return vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_WORD_CHAR)(text, vtextGetCharPointer(text, position)) != 0;
}

// The x of line offsets in view coordinates less the offset itself.
int32_t viewBase(vtextview *v) { return vtextviewGetContentRect(v)->x - v->scrollX - 1; }

bool caretLineVisible(vtextview *v, int32_t line) {
  return line >= v->scrollY && line < v->scrollY + _vtextviewCountVisibleLines(v);
}

// Selects the caret position, scrolls and shows the caret.
void settleCaret(vtextview *v, int32_t position) {
  vtext *text = v->text;
  vtextClampPosition(text, &position);
  _vtextviewEditSelect(v, position, position);
  vtextSelection *s = v->selection;
  int32_t line = vtextGetLineOfPosition(text, s->start);
  // A caret line already in view is scrolled sideways only, so the lines shown do not jump while
  // the caret moves among them.
  vtextviewScrollToSelection(v, caretLineVisible(v, line) ? vtextviewSCROLL_HORIZONTAL : kScrollBoth);
  if (s->start == s->end && _vtextviewCaretAllowed(v) && vtextviewGetCaretPhase(v) == 0)
    vtextviewSetCaretShown(v, vtextviewCARET_SHOW);
}

}  // namespace

// Positions outside the text, the one at its end included, count as not hidden.
bool _vtextviewEditIsHidden(vtext *text, int32_t position) {
  if (text->mode & vtextMODE_SHOW_HIDDEN) return false;
  if (position < 0 || position >= text->length) return false;
  return _vtextIsHidden(text, position) != 0;
}

int32_t _vtextviewEditLineEnd(vtext *text, int32_t line) {
  if (line >= text->lineCount) return text->length;
  return vtextGetLineStart(text, line + 1) - 1;
}

int32_t _vtextviewEditLastLine(vtext *text, int32_t start, int32_t end) {
  int32_t first = vtextGetLineOfPosition(text, start);
  int32_t last = vtextGetLineOfPosition(text, end);
  if (last > first && vtextGetLineStart(text, last) == end) --last;
  return last;
}

void _vtextviewEditSelect(vtextview *v, int32_t start, int32_t end) {
  vtextSetSelectionRange(v->text, v->selection, start, end);
}

// Direction 0 goes back, 2 forward, 1 up and any other value down. When nothing lies that way the
// function returns before touching selection or goalX.
void _vtextviewMoveCaretSlot(vtextview *v, int direction) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  if (!text || !s) return;
  int32_t position;
  if (direction == 0) {
    position = s->start - 1;
    if (position < 0) return;
    while (position >= 0 && _vtextviewEditIsHidden(text, position)) --position;
    if (position < 0) return;
  } else if (direction == 2) {
    position = s->end;
    while (position < text->length && _vtextviewEditIsHidden(text, position)) ++position;
    // Hidden characters are skipped on both sides of the one visible character stepped over. At
    // the end of the text this step gives length + 1, which the test below turns into no move.
    ++position;
    while (position < text->length && _vtextviewEditIsHidden(text, position)) ++position;
    if (position > text->length) return;
  } else {
    int32_t first = vtextGetLineOfPosition(text, s->start);
    int32_t target = direction == 1 ? first - 1 : first + vtextCountSelectionLines(text, s);
    if (target < 1 || target > text->lineCount) return;
    int32_t base = viewBase(v);
    // A non-empty selection has no single column, so the goal is taken anew from the edge facing
    // the move: its start going up, its end going down.
    if (s->start != s->end)
      v->goalX = static_cast<int16_t>(
          base + vtextGetOffsetOfPosition(text, direction == 1 ? s->start : s->end));
    position = vtextGetPositionAtOffset(text, target, v->goalX - base, nullptr);
    // Keeps the caret before the line's last character; one position further would already belong
    // to the next line.
    if (target < text->lineCount) position = std::min(position, vtextGetLineStart(text, target + 1) - 1);
    int32_t lineStart = vtextGetLineStart(text, target);
    while (position > lineStart && _vtextviewEditIsHidden(text, position)) --position;
    int16_t goal = v->goalX;
    settleCaret(v, position);
    v->goalX = goal;  // kept, so a column holds over short lines
    return;
  }
  settleCaret(v, position);
  // Computed after settleCaret, because viewBase depends on scrollX and the scroll may have
  // changed it.
  v->goalX = static_cast<int16_t>(viewBase(v) + vtextGetOffsetOfPosition(text, v->selection->end));
}

void _vtextviewMoveCaretToEdgeSlot(vtextview *v, int direction) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  if (!text || !s) return;
  bool empty = s->start == s->end;
  int32_t line = vtextGetLineOfPosition(text, s->start);
  int32_t target = 0;
  switch (direction) {
    case 0:
      target = vtextGetLineStart(text, line);
      // A caret already at the edge turns the move into a page step in the same direction.
      if (empty && s->start == target) {
        _vtextviewPageStep(v, 0);
        return;
      }
      break;
    case 2: {
      int32_t lineStart = vtextGetLineStart(text, line);
      target = _vtextviewEditLineEnd(text, line);
      while (target > lineStart && _vtextviewEditIsHidden(text, target - 1)) --target;
      if (empty && s->start == target) {
        _vtextviewPageStep(v, 2);
        return;
      }
      break;
    }
    case 1: {
      if (line == 1) return;
      // Paging moves the top; when it no longer moves the caret stays.
      while (line == v->scrollY) {
        int32_t was = v->scrollY;
        _vtextviewPageStep(v, 1);
        if (v->scrollY == was) break;
      }
      target = vtextGetLineStart(text, std::clamp<int32_t>(v->scrollY, 1, text->lineCount));
      break;
    }
    case 3: {
      int32_t last = line + vtextCountSelectionLines(text, s) - 1;
      if (last >= text->lineCount) return;
      int32_t bottom = 0;
      for (;;) {
        int32_t fit = vtextCountLinesInHeight(text, v->scrollY, vtextviewGetContentRect(v)->height);
        // At least one line is counted even when the content is too low for a whole one. With
        // scrollY 10 and a fit of 5 the bottom line is 14, or the text's last line if that comes
        // sooner.
        bottom = std::min(v->scrollY + std::max<int32_t>(fit, 1) - 1, text->lineCount);
        if (last != bottom) break;
        int32_t was = v->scrollY;
        _vtextviewPageStep(v, 3);
        if (v->scrollY == was) break;
      }
      target = vtextGetLineStart(text, bottom);
      break;
    }
    default:
      return;
  }
  _vtextviewEditSelect(v, target, target);
  v->goalX = static_cast<int16_t>(viewBase(v) + vtextGetOffsetOfPosition(text, v->selection->end));
  vtextviewScrollToSelection(v, kScrollBoth);
}

// Returns 1 when a word was found. The selection is set in either case: without a word it goes to
// the text's end or start. In "ab cd", a forward move from 1 with select gives 3 to 5.
int _vtextviewEditWordMove(vtextview *v, vtextSelection *s, bool forward, bool select, bool extend) {
  vtext *text = v->text;
  const int32_t length = text->length;
  // A hidden character is no word character, yet the loops that run through a word also pass
  // hidden ones, so a word with hidden characters inside stays whole.
  auto word = [&](int32_t p) { return isWordChar(text, p) && !_vtextviewEditIsHidden(text, p); };
  auto hidden = [&](int32_t p) { return _vtextviewEditIsHidden(text, p); };
  int32_t c;
  bool found;
  if (forward) {
    c = extend ? s->end : s->start;
    while (c < length && (hidden(c) || word(c))) ++c;
    while (c < length && !word(c)) ++c;
    found = c < length;
  } else {
    c = s->start;
    while (c > 0 && !word(c - 1)) --c;
    found = c > 0;
    while (c > 0 && (hidden(c - 1) || word(c - 1))) --c;
  }
  int32_t end = c;
  if (select)
    while (end < length && (hidden(end) || word(end))) ++end;
  if (extend) {
    int was = s->mode;
    vtextSetSelectionModeQuietly(text, s, vtextSELECTION_EXTENDING);
    // The caller's selection keeps its own mode: the extending mode lasts for the one range change
    // and is put back on every exit.
    struct Restore {
      vtext *text;
      vtextSelection *s;
      int was;
      ~Restore() { vtextSetSelectionModeQuietly(text, s, was); }
    } restore{text, s, was};
    vtextSetSelectionRange(text, s, c, end);
  } else {
    vtextSetSelectionRange(text, s, c, end);
  }
  return found ? 1 : 0;
}
