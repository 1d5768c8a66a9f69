// The text view's observer: it hears every change of the attached text and
// turns it into the least redrawing that keeps the view right. Before an
// insertion or deletion it takes a snapshot of the edited line; afterwards
// it redraws only the changed part of that line when the line kept its
// shape, otherwise from the edited line downwards, and updates the scroll
// bars, the caret and the selection highlight.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/vmem.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/font/vfont.h"

namespace {

// Filled once by vtextviewObserverGetClass from the callbacks in this namespace. An edit passes
// through them in pairs: the will-callback pushes a snapshot of the line, and the did-callback
// pops it and compares it with the line as it has become. Layout, style and selection callbacks
// need no snapshot and work from the current state. Glyph measuring reads one shared layout
// scratch, so a line has to be laid out there before its x positions mean anything.
vclass *observerClass;

// ---- the edit snapshot stack ---------------------------------------------------------------------

struct LineMetrics {
  // Height and descent are whole pixels; the two x values are 16.16 fixed-point and go through
  // floorPixels or ceilPixels before they meet a rectangle.
  int32_t height;
  int32_t descent;
  vfixed startX;
  vfixed endX;
};

// Stays all zero when the view had no text, so that the matching pop still finds a record.
struct Snapshot {
  // Counted from 1, like scrollY.
  int32_t line;
  int32_t lineStart;
  int32_t lines;
  // In characters from lineStart, not in pixels.
  int32_t column;
  // The count before the edit. If it differs afterwards, the lines below the edited one have
  // moved.
  int32_t lineCount;
  LineMetrics metrics;
  LineMetrics previous;
  // Both extents are pixels relative to the x where the deleted range began. They stay 0 for
  // insertions and when text->view is 2.
  int32_t leftExtent;   // <= 0
  int32_t rightExtent;  // >= 0
};

// Six records inline; deeper nesting grows a heap stack, freed when the
// depth comes back.
constexpr int kInline = 6;
struct Stack {
  Snapshot inlineRecords[kInline];
  // Holds the records from depth kInline upwards, so record number at lives in heap[at - kInline].
  Snapshot *heap;
  int32_t capacity;  // of the heap stack
  int32_t depth;
} stack;

// The record comes back with stale contents, and a pointer into the heap part dies with the next
// push that grows it or the pop that frees it.
Snapshot *pushSnapshot() {
  int32_t at = stack.depth;
  if (at < kInline) {
    ++stack.depth;
    return &stack.inlineRecords[at];
  }
  // With six records in use and no heap, at is 6 and the heap gets 8 places; the fifteenth record,
  // at 14, doubles that to 16.
  if (at >= kInline + stack.capacity) {
    int32_t grown = stack.capacity ? stack.capacity * 2 : 8;
    stack.heap = static_cast<Snapshot *>(vmemRealloc(stack.heap, sizeof(Snapshot) * static_cast<size_t>(grown)));
    stack.capacity = grown;
  }
  ++stack.depth;
  return &stack.heap[at - kInline];
}

// The matching record, or null when a did-notification came without its
// will-notification.
bool popSnapshot(Snapshot *out) {
  if (stack.depth <= 0) return false;
  int32_t at = --stack.depth;
  *out = at < kInline ? stack.inlineRecords[at] : stack.heap[at - kInline];
  // The record was copied out above, so the heap can go as soon as the remaining records fit
  // inline: popping the seventh leaves depth 6 and frees it.
  if (stack.depth <= kInline && stack.heap) {
    vmemFree(stack.heap);
    stack.heap = nullptr;
    stack.capacity = 0;
  }
  return true;
}

// ---- helpers ---------------------------------------------------------------------------------------

vtextview *viewOf(vobject *receiver) {
  // The callbacks may be handed the view itself or a separate observer record, and the two need
  // different routes to the view.
  if (vtextviewIsTextview(receiver)) return reinterpret_cast<vtextview *>(receiver);
  return _vtextviewOfObserver(reinterpret_cast<vtextviewObserver *>(receiver));
}

LineMetrics metricsOf(const vtextLineInfo &info) { return LineMetrics{info.height, info.descent, info.startX, info.endX}; }

// endX is left out on purpose: an ordinary edit changes the line's width, while the pixels before
// the edit stay put as long as these three values agree.
bool sameShape(const LineMetrics &a, const LineMetrics &b) {
  return a.height == b.height && a.descent == b.descent && a.startX == b.startX;
}

// Rounds towards minus infinity, also for negative values: -1.5 gives -2. A left edge therefore
// never lands inside the glyph.
int32_t floorPixels(vfixed x) { return static_cast<int32_t>(x >> 16); }
// Widened to 64 bits so that adding 0xFFFF can't overflow. 0x10000 gives 1 and 0x10001 gives 2.
int32_t ceilPixels(vfixed x) { return static_cast<int32_t>((static_cast<int64_t>(x) + 0xFFFF) >> 16); }

// The scratch's x of character i of the laid-out line (the last one past
// its end).
vfixed scratchX(int32_t i) {
  vtextviewScratch *scratch = _vtextviewModule()->scratch;
  int32_t count = scratch->count;
  if (count <= 0) return 0;
  if (i >= count) i = count - 1;
  if (i < 0) i = 0;
  return scratch->positions[i].x;
}

// The scratch holds one position more than there are characters, the last being the line's end: a
// count of 6 means 5 characters.
int32_t scratchLength() {
  vtextviewScratch *scratch = _vtextviewModule()->scratch;
  return scratch->count > 0 ? scratch->count - 1 : 0;
}

// The font of the style in force at position i of the scratch.
vfont *fontAt(vtext *text, int32_t i) {
  vtextviewScratch *scratch = _vtextviewModule()->scratch;
  vtextStyle *style = nullptr;
  // Walks back to the nearest position that carries a style, since a null entry means the earlier
  // style still holds. An empty scratch skips the loop and yields the default font.
  for (int32_t k = std::min(i, scratch->count - 1); k >= 0 && !style; --k) style = scratch->positions[k].style;
  return style ? vtextStyleDetermineFont(style) : vtextGetDefaultFont(text);
}

// How far the glyphs of characters [from, to) of the laid-out line reach
// left of x[from] (<= 0, 16.16) and right of x[to] (>= 0).
void measure(vtext *text, const char *characters, int32_t from, int32_t to, vfixed *left, vfixed *right) {
  *left = 0;
  *right = 0;
  int32_t length = scratchLength();
  // Ranges past the line are cut to it, and a reversed range becomes empty, which leaves both
  // results at 0.
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  if (text->view == 2) return;  // key codes: three characters each, measured by their positions
  vfixed origin = scratchX(from), end = scratchX(to);
  // Looks at the whole range and not just its ends, because a glyph further in may have a box that
  // reaches beyond them.
  for (int32_t i = from; i < to; ++i) {
    vrectFixed box{0, 0, 0, 0};
    vfont *font = fontAt(text, i);
    if (font && vfontMetrics.stringBounds) vfontMetrics.stringBounds(font, characters + i, 1, &box);
    vfixed x = scratchX(i);
    *left = std::min(*left, static_cast<vfixed>(x + box.x - origin));
    *right = std::max(*right, static_cast<vfixed>(x + box.x + box.width - end));
  }
}

// Lays line `line` out into the scratch afresh; false without such a line.
bool layOut(vtextview *view, int32_t line, vtextLineInfo *info) {
  vtext *text = view->text;
  // On failure info is not filled and the scratch keeps what it held, so callers have to test the
  // result unless the line is known to exist.
  if (line < 1 || line > text->lineCount) return false;
  vtextGetLineInfo(text, line, info);
  _vtextviewForgetScratch(view);
  _vtextviewLayoutLine(view, info);
  return true;
}

bool isOpenAndShown(vtextview *view) {
  return vdialogItemIsOpen(&view->item) && vdialogItemIsShown(&view->item);
}

void invalidate(vtextview *view, const vrect &rect, int flags) {
  // Callers may pass rectangles that clipping has reduced to nothing.
  if (rect.width <= 0 || rect.height <= 0) return;
  vdialogItemInvalRect(&view->item, &rect, flags);
}

// Also resets goalX to the new caret x. selectionChanged calls vtextviewPlaceCaret directly
// instead and so leaves goalX as it was.
void placeCaret(vtextview *view) {
  vtextviewPlaceCaret(view);
  view->goalX = view->caret.x;
}

// ---- before and after an edit ------------------------------------------------------------------

void beforeEdit(vobject *receiver, int32_t position, int32_t count, bool deletion) {
  // afterEdit makes the same test, so an empty edit neither pushes nor pops and the pairs stay
  // matched.
  if (count == 0) return;
  vtextview *view = viewOf(receiver);
  vtext *text = view->text;
  _vtextviewInputTextWillChange(view, position, count);
  // Pushed before the test for a text, because the did-notification will pop a record either way.
  Snapshot *s = pushSnapshot();
  std::memset(s, 0, sizeof *s);
  if (!text) return;
  int32_t first = std::clamp(position, 0, text->length);
  // Deletions arrive with a negative count: removing 3 characters at 10 means count -3 and last
  // 13.
  int32_t last = deletion ? std::clamp(position - count, first, text->length) : first;
  s->line = vtextGetLineOfPosition(text, first);
  s->lineStart = vtextGetLineStart(text, s->line);
  s->lines = vtextGetLineOfPosition(text, last) - s->line + 1;
  s->column = first - s->lineStart;
  s->lineCount = text->lineCount;
  vtextLineInfo info;
  vtextGetLineInfo(text, s->line, &info);
  s->metrics = metricsOf(info);
  if (s->line > 1) {
    vtextLineInfo before;
    vtextGetLineInfo(text, s->line - 1, &before);
    s->previous = metricsOf(before);
  }
  if (deletion && text->view != 2) {
    // The pixels the deleted characters covered, within their line.
    _vtextviewForgetScratch(view);
    // The deleted glyphs have to be measured now, as their characters and styles are gone once the
    // did-notification comes.
    _vtextviewLayoutLine(view, &info);
    // A deletion that runs over several lines is measured on its first line alone.
    int32_t end = std::min(last - s->lineStart, info.length);
    vfixed left, right;
    measure(text, info.characters, s->column, end, &left, &right);
    // Relative to the deleted range's start: its own width counts on the right.
    s->leftExtent = floorPixels(left);
    // measure counts from the range's end, so the range's own width is added. A range 12 pixels
    // wide whose last glyph overhangs by 2 gives 14.
    s->rightExtent = ceilPixels(right + scratchX(end) - scratchX(s->column));
    // The layout describes text that is about to change and must not be taken for the edited line
    // later.
    _vtextviewForgetScratch(view);
  }
}

void afterEdit(vobject *receiver, int32_t position, int32_t count, bool deletion) {
  if (count == 0) return;
  vtextview *view = viewOf(receiver);
  Snapshot s;
  // Popped before the test for an open, shown view, so that a hidden view takes its record off the
  // stack too.
  if (!popSnapshot(&s)) return;
  vtext *text = view->text;
  if (!text || !isOpenAndShown(view)) return;
  const int32_t length = std::abs(count);
  const int32_t first = std::clamp(position, 0, text->length);
  // Read below as the last line that needs redrawing; a negative value sets no such limit, and
  // everything under the edited line is redrawn.
  const int32_t changed = vtextChangedLine;

  // The edited line now, and whether the edit stayed at its column.
  int32_t line = s.line, column = s.column;
  bool sameLine = false;
  // The recorded line no longer exists, for example because it was joined to the one above, so
  // work goes on with the line before it.
  if (text->lineCount < line) {
    line = std::max(1, line - 1);
    column = first - vtextGetLineStart(text, line);
  } else {
    // Tells whether the line still starts where it did relative to the edit. If an edit at column
    // 3 now sits at column 5 of the same line, relaying moved the line's start, and redrawing has
    // to begin one line higher.
    int32_t now = first - vtextGetLineStart(text, line);
    if (now == s.column) {
      sameLine = true;
    } else if (line > 1) {
      line -= 1;
      column = first - vtextGetLineStart(text, line);
    } else {
      column = now;
    }
  }
  if (column < 0) {
    // The edit starts on an earlier line than recorded: redraw from there.
    line = vtextGetLineOfPosition(text, first);
    column = first - vtextGetLineStart(text, line);
    sameLine = false;
  }
  // One more than the difference in line counts, so a value above 1 means that lines were added or
  // removed.
  const int32_t linesChanged = std::abs(text->lineCount - s.lineCount) + 1;
  const int32_t visible = _vtextviewCountVisibleLines(view);
  bool updateBars = false;

  // Nothing on screen changes when the edit lies below the last visible line or its effects end
  // above the first one. Scroll bars are handled after this block, since they may change all the
  // same.
  if (!(line >= view->scrollY + visible || (changed >= 0 && changed < view->scrollY))) {
    vrect content = *vtextviewGetContentRect(view);
    // y grows upwards, so content.y is the bottom edge and the top is the sum.
    const int32_t contentTop = content.y + content.height;
    vrect band = content;
    vrect lineRect{content.x, content.y, content.width, 0};
    if (line < view->scrollY) {
      // Above the view: every visible line may have moved.
      lineRect.height = 0;
    } else {
      const int32_t above = vtextGetLinesHeight(text, view->scrollY, line - 1);
      vtextLineInfo info;
      layOut(view, line, &info);
      // With contentTop 300, 40 pixels of lines above and a height of 16, the line covers 244 to
      // 260. With content.y at 0, the band below it is 244 pixels high.
      const int32_t lineTop = contentTop - above;
      const int32_t foot = lineTop - info.height;
      band.height = std::max(0, foot - content.y);
      lineRect.y = std::max<int32_t>(foot, content.y);
      lineRect.height = std::max(0, std::min(lineTop, contentTop) - lineRect.y);
      const LineMetrics now = metricsOf(info);
      const int32_t lineLength = scratchLength();
      const int32_t right = lineRect.x + lineRect.width;
      auto startAt = [&](vfixed x) {
        // Takes one pixel of margin and stays within the content. A start beyond the right edge
        // leaves width 0, which invalidate drops.
        int32_t left = std::max<int32_t>(content.x, floorPixels(x) - 1);
        lineRect.x = std::min(left, right);
        lineRect.width = right - lineRect.x;
      };
      // Stays 0 on the last line. An eighth of it serves as slack to the left where no following
      // glyph can be measured; 16 pixels give 2.
      const int32_t nextHeight = line < text->lineCount ? vtextGetLinesHeight(text, line + 1, line + 1) : 0;
      if (!sameLine) {
        // The edit moved up a line. Its left part may stay untouched if that line kept its shape;
        // otherwise lineRect remains the full width.
        if (line == s.line - 1 && sameShape(now, s.previous)) {
          vfixed left, ignored;
          measure(text, info.characters, column, lineLength, &left, &ignored);
          startAt(scratchX(column) + std::min<vfixed>(left, 0));
        }
      } else if (lineLength < column) {
        // The line now ends before the edit's column, so redrawing starts from its end.
        column = lineLength;
        if (sameShape(now, s.metrics))
          startAt(scratchX(column) - (line < text->lineCount ? (nextHeight << 16) / 8 : 0));
      } else if (now.height == s.metrics.height && now.descent == s.metrics.descent) {
        if (now.startX == s.metrics.startX) {
          vfixed reach;
          if (deletion) {
            vfixed left, ignored;
            measure(text, info.characters, column, lineLength, &left, &ignored);
            // The old glyphs have to be erased and the ones that moved up drawn, so the further
            // reach counts: -2 against -0.5 gives -2.
            reach = std::min<vfixed>(static_cast<vfixed>(s.leftExtent) << 16, left);
          } else {
            int32_t end = std::min(column + length, lineLength);
            vfixed inserted, after, ignored;
            measure(text, info.characters, column, end, &inserted, &ignored);
            if (end < lineLength) {
              measure(text, info.characters, end, lineLength, &after, &ignored);
              // The reach was relative to x[end]; adding the inserted width makes it relative to
              // the column. After 10 inserted pixels, an overhang of -3 becomes 7 and has no
              // effect.
              after += scratchX(end) - scratchX(column);
            } else {
              after = -((nextHeight << 16) / 8);
            }
            reach = std::min(inserted, after);
          }
          startAt(scratchX(column) + std::min<vfixed>(reach, 0));
        } else if (now.endX - s.metrics.endX == now.startX - s.metrics.startX && changed == line &&
                   (line != text->lineCount || s.line == s.lineCount)) {
          // The line moved as a whole (centred or right-aligned): from its
          // left edge to the right reach of the edit.
          vfixed ignored, reach, before;
          // The position from which the right reach is counted: the edit's column after a
          // deletion, the end of the new characters after an insertion.
          int32_t at;
          if (deletion) {
            measure(text, info.characters, 0, column, &ignored, &before);
            reach = std::max<vfixed>(static_cast<vfixed>(s.rightExtent) << 16, before);
            at = column;
          } else {
            int32_t end = std::min(column + length, lineLength);
            vfixed inserted;
            measure(text, info.characters, column, end, &ignored, &inserted);
            measure(text, info.characters, 0, column, &ignored, &before);
            reach = std::max(inserted, before);
            at = end;
          }
          // The old line reached as far right as its end did; keep both.
          vfixed end = std::max(scratchX(at) + reach, scratchX(lineLength) + (s.metrics.endX - now.endX));
          int32_t limit = std::min(right, ceilPixels(end) + 1);
          lineRect.width = std::max(0, limit - lineRect.x);
        }
      }
      // Lines below move when the edited line changed height or the line
      // count changed, whatever the text reports as relaid.
      const bool shifted = (sameLine && now.height != s.metrics.height) || text->lineCount != s.lineCount;
      if (changed < 0 || shifted) {
        // all of the band
      } else if (changed == text->lineCount) {
        // With the edit on the last line before and after, nothing lies below it to redraw.
        if (!(line == text->lineCount && s.line == s.lineCount)) {
          updateBars = true;
        } else {
          band.height = 0;
        }
      } else if (changed == line) {
        band.height = 0;
      } else {
        int32_t below = vtextGetLinesHeight(text, line + 1, changed);
        // The moved lines hang from the top of the band. A band at y 0, 244 high, with 48 pixels
        // of relaid lines becomes y 196, height 48.
        band.y = band.y + band.height - std::min<int32_t>(below, band.height);
        band.height = std::min<int32_t>(below, band.height);
      }
    }
    const int flags = length == 1 ? (4 | 1) : (2 | 1);
    // An edit above the view shifts everything visible. lineRect has no height in this case and is
    // dropped.
    if (line < view->scrollY) band = content;
    invalidate(view, lineRect, flags);
    if (band.height > 0) invalidate(view, band, flags);
    placeCaret(view);
  }
  // If the whole text fits both before and after the edit, the bars are left alone.
  if ((visible < text->lineCount || visible < s.lineCount) && (linesChanged > 1 || updateBars))
    _vtextviewUpdateScrollBars(view);
}

void willInsert(vobject *receiver, int32_t position, int32_t count) { beforeEdit(receiver, position, count, false); }
void willDelete(vobject *receiver, int32_t position, int32_t count) {
  beforeEdit(receiver, position, count, true);
}
void inserted(vobject *receiver, int32_t position, int32_t count) { afterEdit(receiver, position, count, false); }
void deleted(vobject *receiver, int32_t position, int32_t count) { afterEdit(receiver, position, count, true); }

// ---- layout, style and selection changes ------------------------------------------------------------

void scrollBackWhenPast(vtextview *view) {
  // Relaying can leave fewer lines than scrollY, which would put the view past the end of the
  // text.
  if (view->text && view->text->lineCount < view->scrollY) vtextviewScrollToSelection(view, 24);
}

// Any line may have moved, so the whole text area is redrawn. Scrolling comes first, because the
// caret and the bars depend on the final scroll position.
void layoutChanged(vtextview *view) {
  if (!view->text) return;
  scrollBackWhenPast(view);
  if (vdialogItemIsOpen(&view->item)) invalidate(view, view->textArea, 1);
  placeCaret(view);
  _vtextviewUpdateScrollBars(view);
}

void rulerChanged(vobject *receiver, vtextRuler *, int32_t, int32_t) { layoutChanged(viewOf(receiver)); }
void recalculated(vobject *receiver) { layoutChanged(viewOf(receiver)); }

// The pixels of positions [start, end) of one line: from start's x to
// end's (the line's end when end lies past it).
vrect pixelsOfLine(vtextview *view, int32_t line, int32_t start, int32_t end) {
  vtext *text = view->text;
  vrect rect;
  // Supplies the vertical extent and the left limit; x and width are narrowed below.
  _vtextviewGetLineRect(view, line, line, &rect);
  vtextLineInfo info;
  if (!layOut(view, line, &info)) return vrect{0, 0, 0, 0};
  int32_t from = std::clamp(start - info.start, 0, scratchLength());
  // An end past the line stands for the line's end, which lets styleChanged pass text->length for
  // the first of several lines.
  int32_t to = std::clamp(end - info.start, from, scratchLength());
  vfixed left, right;
  measure(text, info.characters, from, to, &left, &right);
  // Includes the overhang of the glyphs plus one pixel of margin on either side.
  int32_t x0 = floorPixels(scratchX(from) + left) - 1;
  int32_t x1 = ceilPixels(scratchX(to) + right) + 1;
  rect.x = std::max<int32_t>(rect.x, x0);
  rect.width = std::max(0, x1 - rect.x);
  return rect;
}

void styleChanged(vobject *receiver, vtextStyle *, int32_t start, int32_t end) {
  vtextview *view = viewOf(receiver);
  vtext *text = view->text;
  if (!text) return;
  scrollBackWhenPast(view);
  if (vdialogItemIsOpen(&view->item)) {
    // During composition just the restyled range is redrawn, line by line; otherwise the whole
    // text area is.
    if (_vtextviewInputIsComposing(view)) {
      const vrect content = *vtextviewGetContentRect(view);
      auto clipped = [&](vrect r) {
        // Computed in full integers and narrowed to 16 bits after clipping. Rectangles that don't
        // overlap the content come out with width or height 0.
        int32_t x0 = std::max(r.x, content.x), y0 = std::max(r.y, content.y);
        int32_t x1 = std::min(r.x + r.width, content.x + content.width);
        int32_t y1 = std::min(r.y + r.height, content.y + content.height);
        return vrect{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(std::max(0, x1 - x0)),
                     static_cast<int16_t>(std::max(0, y1 - y0))};
      };
      start = std::clamp(start, 0, text->length);
      end = std::clamp(end, start, text->length);
      int32_t first = vtextGetLineOfPosition(text, start), last = vtextGetLineOfPosition(text, end);
      if (first == last) {
        invalidate(view, clipped(pixelsOfLine(view, first, start, end)), 3);
      } else {
        invalidate(view, clipped(pixelsOfLine(view, first, start, text->length)), 3);
        // Whole lines lie between the two ends when they are at least two lines apart.
        if (last - first > 1) {
          vrect between;
          _vtextviewGetLineRect(view, first + 1, last - 1, &between);
          invalidate(view, clipped(between), 6);
        }
        invalidate(view, clipped(pixelsOfLine(view, last, vtextGetLineStart(text, last), end)), 3);
      }
      _vtextviewForgetScratch(view);
    } else {
      invalidate(view, view->textArea, 1);
    }
  }
  placeCaret(view);
  _vtextviewUpdateScrollBars(view);
}

void selectionModeChanged(vobject *receiver, vtextSelection *selection, int phase) {
  vtextview *view = viewOf(receiver);
  if (selection != view->selection) return;
  vtextviewChangeBracket(view, phase == 1 ? 1 : 2);
}

void selectionChanged(vobject *receiver, vtextSelection *selection, int phase) {
  vtextview *view = viewOf(receiver);
  // The text may report other selections than the one this view shows.
  if (!selection || selection != view->selection) return;
  if (phase == 1) scrollBackWhenPast(view);
  if (!vdialogItemIsShown(&view->item)) return;
  vtextviewModule *module = _vtextviewModule();
  vevent *event = module->keyEvent;
  // Taken away while this change is handled, so that work started from here doesn't see the same
  // key event. The destructor puts it back on every way out.
  module->keyEvent = nullptr;
  struct Restore {
    vtextviewModule *module;
    vevent *event;
    ~Restore() { module->keyEvent = event; }
  } restore{module, event};
  // selectRange raises hideCount while it draws the highlight itself; the client still hears of
  // the change.
  if (view->hideCount > 0) {
    if (phase == 1) vtextviewNotify(view, event, vtextviewNOTIFY_SELECTION);
    return;
  }
  if (vdialogItemIsOpen(&view->item) && view->text) {
    // The caret may stand one pixel left of the content, outside the
    // highlight's clip: it is hidden and placed outside the bracket.
    if (phase == 0) vtextviewSetCaretShown(view, vtextviewCARET_HIDE);
    {
      _vtextviewBeginDraw(view, 1);
      struct End {
        vtextview *view;
        ~End() { _vtextviewEndDraw(view); }
      } end{view};
      // The highlight is an inversion, so the same call removes the old one in phase 0 and draws
      // the new one in phase 1.
      _vtextviewDrawSelectionHighlight(view);
    }
    if (phase == 1) vtextviewPlaceCaret(view);
  } else if (phase == 1) {
    vtextviewPlaceCaret(view);
  }
  if (phase == 1) vtextviewNotify(view, event, vtextviewNOTIFY_SELECTION);
}

void textDestroyed(vobject *receiver) {
  // Detaches the view, so that it keeps no pointer to a text that is going away.
  vtextview *view = viewOf(receiver);
  vtextviewSetText(view, nullptr);
}

}  // namespace

vclass *vtextviewObserverGetClass(void) {
  return vclassBuildOnce(&observerClass, vtextObserverGetClass, vtextObserverRECORD_SIZE, sizeof(vtextviewObserver),
                         "vtextviewObserver",
                         vclassSlot(vtextObserverSLOT_INSERTED, inserted),
                         vclassSlot(vtextObserverSLOT_DELETED, deleted),
                         vclassSlot(vtextObserverSLOT_WILL_INSERT, willInsert),
                         vclassSlot(vtextObserverSLOT_WILL_DELETE, willDelete),
                         vclassSlot(vtextObserverSLOT_RULER_CHANGED, rulerChanged),
                         vclassSlot(vtextObserverSLOT_STYLE_CHANGED, styleChanged),
                         vclassSlot(vtextObserverSLOT_SELECTION_MODE_CHANGED, selectionModeChanged),
                         vclassSlot(vtextObserverSLOT_RECALCULATED, recalculated),
                         vclassSlot(vtextObserverSLOT_SELECTION_CHANGED, selectionChanged),
                         vclassSlot(vtextObserverSLOT_TEXT_DESTROYED, textDestroyed));
}

// Zero unless an edit stands between its will-notification and its did-notification.
int32_t _vtextviewObserverDepth(void) { return stack.depth; }
