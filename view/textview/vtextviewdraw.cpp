// Drawing the text view: the frame (background, border, bars), each
// visible line laid out into the module's scratch and drawn run by run
// with its decorations, tabs, invisible characters or key codes, the
// selection highlight in its five styles, and the caret. Geometry of the
// visible lines and the drawing brackets live here too.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "dialog/item/vdialogitemlist.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "view/textview/vtextview_int.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/font/vfont.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"
#include "window/raster/vimage.h"

namespace {

vtextviewModule &module() { return *_vtextviewModule(); }

// Each of the four values is clamped separately to the 16-bit range, so a large one is pinned
// instead of wrapping to a negative number: a width of 40000 becomes 32767. Callers can therefore
// do their sums in wider integers.
vrect rectOf(int64_t x, int64_t y, int64_t w, int64_t h) {
  auto c = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
  return {c(x), c(y), c(w), c(h)};
}

bool isWin95() { return _vtextviewLookKind() == vlafWIN95; }
bool hasBorder(const vtextview *v) { return (v->item.flags & vdialogItemBORDER) != 0; }

// Whether an off-screen buffer of the frame's size is no larger than the
// screen in either direction.
bool fitsScreen(const vrect &frame) {
  vrect screen;
  vwindowGetScreenBounds(&screen);
  return frame.width <= screen.width && frame.height <= screen.height;
}
bool isEnabled(const vtextview *v) { return (v->item.flags & vdialogItemENABLED) != 0; }

// Whole pixels of a 16.16 scratch x (already shifted into the window).
int pixel(int32_t x) { return static_cast<int>(x >> 16); }

// The y axis runs upwards and a rectangle's y is its bottom edge, so the top is y plus height.
// Code that walks the lines starts here and subtracts each line's height.
int contentTop(const vrect &c) { return c.y + c.height; }

// A disabled view uses a parallel set of scheme entries, reached by adding vcolorSchemeDISABLED to
// the normal entry.
vcolorShared *colour(vtextview *v, int entry) {
  return vdialogItemDetermineColor(&v->item, entry + (isEnabled(v) ? 0 : vcolorSchemeDISABLED));
}
vcolorShared *foreground(vtextview *v) { return colour(v, vcolorSchemeFOREGROUND); }
// The enabled state is deliberately not part of this lookup: a disabled view gets the same
// background entry as an enabled one.
vcolorShared *background(vtextview *v) { return vdialogItemDetermineColor(&v->item, vcolorSchemeBACKGROUND); }

// The drawing colour the runs fall back to (black when a dimmed Windows
// view asked for it).
vcolorShared *gRunColour;

// ---- bracket helpers ----------------------------------------------------------------------------------

struct Bracket {
  vtextview *v;
  Bracket(vtextview *view, int clip) : v(view) { _vtextviewBeginDraw(view, clip); }
  ~Bracket() { _vtextviewEndDraw(v); }
  Bracket(const Bracket &) = delete;
  Bracket &operator=(const Bracket &) = delete;
};

// Holds the line cache for one scope. Only the holder whose call really built the cache frees it,
// so a nested holder, such as drawRange called while a cache exists, leaves the outer one's lines
// alone.
struct CacheHold {
  vtextview *v;
  int built;
  explicit CacheHold(vtextview *view) : v(view), built(_vtextviewBuildLineCache(view)) {}
  ~CacheHold() {
    if (built) _vtextviewFreeLineCache(v);
  }
};

// ---- the scratch ----------------------------------------------------------------------------------------

vtextviewScratch &scratch() { return *module().scratch; }

// The scratch index nearest to a pixel offset in the line (0-based from
// the text's own positions): x[i] <= offset < x[i + 1], moved to i + 1
// past the middle of that character.
int32_t nearestIndex(int64_t offset16) {
  vtextviewScratch &s = scratch();
  int32_t last = s.count - 1;
  if (last < 0) return 0;
  for (int32_t i = 0; i < last; ++i) {
    int64_t a = s.positions[i].x, b = s.positions[i + 1].x;
    // An offset left of the first position also ends here with index 0. With neighbours at 10 and
    // 18 pixels the middle is 14: an offset of exactly 14 stays on i, and anything above it moves
    // to i + 1.
    if (offset16 < b) {
      if (offset16 >= a && offset16 > a + (b - a) / 2) return i + 1;
      return i;
    }
  }
  return last;
}

// ---- drawing a run --------------------------------------------------------------------------------------

bool styleHidden(vtextStyle *style) {
  // Only a value of exactly 1 hides the run; a null style or any other answer leaves it shown.
  return style && vtextStyleGetBoolean(style, vtextGetName(vtextNAME_HIDDEN)) == 1;
}

// Each character as two hexadecimal digits and a blank.
int32_t keyCodes(const char *characters, int32_t count, char *out) {
  // The two characters "Ab" become "41 62 ", six bytes without a terminating zero. The caller's
  // buffer must hold three bytes for each character.
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    // Going through unsigned char keeps bytes above 127 from turning into negative indexes into
    // the digit table.
    auto c = static_cast<unsigned char>(characters[i]);
    out[3 * i] = kDigits[c >> 4];
    out[3 * i + 1] = kDigits[c & 15];
    out[3 * i + 2] = ' ';
  }
  return 3 * count;
}

}  // namespace

// ---- geometry ----------------------------------------------------------------------------------------------

int32_t _vtextviewCountVisibleLines(vtextview *v) {
  vtext *text = v->text;
  // Line numbers start at 1, so a scrollY outside 1 to lineCount has no lines to count.
  if (!text || v->scrollY > text->lineCount || v->scrollY < 1) return 0;
  int height = vtextviewGetContentRect(v)->height;
  int32_t whole = vtextCountLinesInHeight(text, v->scrollY, height);
  int32_t used = whole ? vtextGetLinesHeight(text, v->scrollY, v->scrollY + whole - 1) : 0;
  // Adds the line cut off by the bottom edge, if the text has one and there is room left. In a
  // height of 100 with lines of 30, three whole lines use 90, so the result is 4.
  if (v->scrollY + whole <= text->lineCount && used < height) ++whole;
  return whole;
}

void _vtextviewGetLineRect(vtextview *v, int32_t first, int32_t last, vrect *out) {
  vtext *text = v->text;
  // Generated before the text is first used, because everything below reads through the pointer.
  if (!text) _vexGenerate(&vtextviewNoTextDataClass, vexEND);
  if (first == -1 || last == -1) {
    vtextSelection *s = v->selection;
    first = s ? vtextGetLineOfPosition(text, s->start) : 1;
    last = s ? vtextGetLineOfPosition(text, s->end) : 1;
  }
  const vrect c = *vtextviewGetContentRect(v);
  int64_t top = contentTop(c);
  if (first >= v->scrollY)
    top -= first > v->scrollY ? vtextGetLinesHeight(text, v->scrollY, first - 1) : 0;
  else
    top += vtextGetLinesHeight(text, first, v->scrollY - 1);
  // A last line before the first gives a rectangle of height zero at the first line's top.
  int64_t height = last >= first ? vtextGetLinesHeight(text, first, last) : 0;
  *out = rectOf(c.x, top - height, c.width, height);
}

// Returns 1 only when this call built the cache, which tells the caller that it must free it. An
// existing cache and a view with no visible lines both give 0, so after a 0 the caller still has
// to test lineCache.
int _vtextviewBuildLineCache(vtextview *v) {
  if (v->lineCache) return 0;
  int32_t visible = _vtextviewCountVisibleLines(v);
  if (visible <= 0) return 0;
  // The count is stored in a 16-bit field, so it is limited before both the allocation and the
  // fill loop use it.
  visible = std::min<int32_t>(visible, INT16_MAX);
  auto *cache = static_cast<vtextLineInfo *>(vmemAlloc(sizeof(vtextLineInfo) * static_cast<size_t>(visible)));
  // Entry i describes text line scrollY + i; drawRange relies on this to recognise the last line
  // of the text.
  for (int32_t i = 0; i < visible; ++i) vtextGetLineInfo(v->text, v->scrollY + i, &cache[i]);
  v->lineCache = cache;
  v->lineCacheCount = static_cast<int16_t>(visible);
  return 1;
}

// Clearing the pointer lets the next build run, since _vtextviewBuildLineCache refuses while a
// cache is set, and makes a repeated call do nothing.
void _vtextviewFreeLineCache(vtextview *v) {
  if (v->lineCache) vmemFree(v->lineCache);
  v->lineCache = nullptr;
  v->lineCacheCount = 0;
}

// A null view forgets the scratch whoever owns it; otherwise only the owner's layout is dropped.
// Resetting the view and line start defeats the reuse test in _vtextviewLayoutLine, so the next
// line is laid out afresh.
void _vtextviewForgetScratch(vtextview *v) {
  vtextviewModule &m = module();
  if (!m.scratch) return;
  if (!v || m.scratch->view == v) {
    m.scratch->view = nullptr;
    m.scratch->lineStart = -1;
    m.scratchView = nullptr;
  }
}

void _vtextviewLayoutLine(vtextview *v, vtextLineInfo *line) {
  vtextviewScratch &s = scratch();
  vtext *text = v->text;
  int lineEndChar = vtextGetLineEndChar(text);
  bool lineEnd = line->length > 0 &&
                 static_cast<unsigned char>(line->characters[line->length - 1]) == static_cast<unsigned>(lineEndChar);
  // Reuse is confined to tracking because the key is just the view and the line's start. A change
  // of characters, styles or scroll position would not be noticed by this test.
  if ((v->flags & vtextviewTRACKING) && s.view == v && s.lineStart == line->start) return;
  int32_t count = line->length;
  vtextLayoutEntry *layout = nullptr;
  if (count > 0)
    layout = vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(text, nullptr, line->characters, &count,
                                                                     line->start, line->startsParagraph ? 0 : 1);
  else
    count = 0;
  // The line-end character gets no position of its own beyond the closing edge. For "ab" plus a
  // line end, count drops from 3 to 2 and three positions are stored: before a, before b, and
  // after b.
  if (lineEnd && count > 0) --count;
  // One position more than there are characters, because the last is the right edge. The end
  // marker is written after them, so the array needs room for one entry beyond
  // vtextviewSCRATCH_POSITIONS.
  int32_t positions = std::min<int32_t>(count + 1, vtextviewSCRATCH_POSITIONS);
  const vrect *c = vtextviewGetContentRect(v);
  // Moves text coordinates into the window and to 16.16. The extra pixel taken off here is put
  // back by the "pixel(x) + 1" in the drawing code: with content x 10 and scrollX 4, a layout x of
  // 20 is stored as 25 and drawn at 26.
  int64_t shift = (static_cast<int64_t>(c->x) - v->scrollX - 1) * 65536;
  for (int32_t i = 0; i < positions; ++i) {
    int64_t x = (layout ? static_cast<int64_t>(layout[i].x) : line->startX) + shift;
    // The limit is just under 16384 pixels either way, so the value fits the fixed-point type and
    // even the difference between two positions fits in 32 bits.
    s.positions[i].x = static_cast<vfixed>(std::clamp<int64_t>(x, -0x3FFFFFFE, 0x3FFFFFFE));
    s.positions[i].style = layout ? layout[i].style : nullptr;
  }
  s.positions[positions] = {vtextviewSCRATCH_END, nullptr};
  s.count = positions;
  s.lineEndChar = lineEnd ? 1 : 0;
  int32_t lastX = s.positions[positions - 1].x;
  // Zero means the view has no setting of its own and the look's option decides. A result of 1
  // stops the highlight at the last character; otherwise a line with a line end is highlighted up
  // to the end marker, which band turns into the text area's right edge.
  int hiliteTo = vtextviewGetHiliteTo(v);
  if (hiliteTo == 0) hiliteTo = vtextviewGetLookOption(4);
  s.hiliteEnd = lineEnd && hiliteTo != 1 ? vtextviewSCRATCH_END : lastX;
  s.lineEnd = lastX;
  s.view = v;
  s.lineStart = line->start;
  module().scratchView = v;
}

// Settings are tried in order: the view's style for its focus state, the look's option for that
// state, and finally inversion. Zero means "not set" at the first two steps.
int _vtextviewCurrentHiliteStyle(vtextview *v) {
  int style = v->focused ? vtextviewGetFocusHilite(v) : vtextviewGetUnfocusHilite(v);
  if (style == 0) style = vtextviewGetLookOption(v->focused ? 2 : 3);
  return style == 0 ? vtextviewHILITE_INVERT : style;
}

// ---- brackets ------------------------------------------------------------------------------------------------

void _vtextviewBeginDraw(vtextview *v, int clip) {
  // Read before the count is raised, so only the outermost bracket opens the dialog item's
  // drawing; inner ones just save the graphics state.
  int nesting = vtextviewGetNesting(v);
  vdrawCurrentOps->gSave();
  if (nesting == 0) {
    try {
      vdialogItemBeginDraw(&v->item);
    } catch (...) {
      // The destructor-style counterpart will not run for a begin that failed, so the state saved
      // above is restored here. The nesting count has not been raised yet and needs no correction.
      vdrawCurrentOps->gRestore();
      throw;
    }
  }
  // The count shares the mode word with other bits. Stopping at 0xFF keeps an increment from
  // carrying out of its eight bits.
  if (nesting < 0xFF) v->mode += 1u << vtextviewMODE_NESTING_SHIFT;
  if (clip) vdrawCurrentPathOps->rectClip(vtextviewGetContentRect(v), 1);
}

void _vtextviewEndDraw(vtextview *v) {
  // Subtracting from a zero count would borrow from the other bits of the mode word.
  if (vtextviewGetNesting(v) > 0) v->mode -= 1u << vtextviewMODE_NESTING_SHIFT;
  vdrawCurrentOps->gRestore();
}

// ---- highlight bands -----------------------------------------------------------------------------------------

namespace {

// One band of highlight over the line whose band bottom is y, from x0 to
// x1 (16.16 scratch values; x1 the end marker reaches the text area's
// right edge).
void band(vtextview *v, int32_t x0, int32_t x1, int y, int height, int style) {
  if (style == vtextviewHILITE_NONE) return;
  int left = pixel(x0) + 1;
  int right = x1 == vtextviewSCRATCH_END ? v->textArea.x + v->textArea.width : pixel(x1) + 1;
  // The ends can arrive in descending order, for instance when the first x lies beyond the text
  // area's right edge; swapping them keeps the width from going negative.
  if (right < left) std::swap(left, right);
  vrect r = rectOf(left, y, right - left, height);
  vdrawSaveBracket saved;
  // Colour and transfer mode are set before the slot is called, so the slot only has to supply the
  // shape for the style.
  vdrawCurrentOps->setColor(background(v));
  vdrawCurrentOps->setTransferMode(vdrawMODE_XOR_HILITE);
  vtextviewDrawHighlight(v, &r, style);
  saved.restore();
}

// The drop mark of a text drag: one pixel wide, the line's height.
void mark(vtextview *v, int32_t x, int y, int height) {
  vrect r = rectOf(pixel(x) + 1, y, 1, height);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(background(v));
  vdrawCurrentOps->setTransferMode(vdrawMODE_XOR_HILITE);
  vdrawCurrentPathOps->rectFill(&r, 1);
  saved.restore();
}

// The x of a text position on the laid-out line (the scratch's last
// position when it lies beyond it).
int32_t xAt(vtextLineInfo *line, int32_t position) {
  vtextviewScratch &s = scratch();
  // The line-end character and everything after it share the last position. For "ab" plus a line
  // end starting at 10, positions 12 and 13 both give index 2, the right edge of b.
  int32_t i = std::clamp<int32_t>(position - line->start, 0, s.count - 1);
  return s.positions[i].x;
}

// The selected part of a laid-out line: from the selection's start (or
// the line's start) to its end, or to the highlight end when the selection
// runs over the line's end; for a rectangular selection whose rows cover
// the line, between the characters nearest its pixel columns. False when
// nothing of the line is selected.
bool selectedSpan(vtextview *v, vtextLineInfo *line, int32_t start, int32_t end, bool rectangular, int16_t left,
                  int16_t right, int32_t *x0, int32_t *x1) {
  vtextviewScratch &s = scratch();
  int32_t lineEnd = line->start + line->length;
  if (rectangular) {
    vtext *text = v->text;
    // The pixel columns apply to whole rows, so the line is accepted by its line number and not by
    // comparing character positions with the selection's ends.
    int32_t me = vtextGetLineOfPosition(text, line->start);
    if (me < vtextGetLineOfPosition(text, start) || me > vtextGetLineOfPosition(text, end)) return false;
    // The same shift as in _vtextviewLayoutLine, so the selection's columns and the stored
    // positions are compared in the same coordinates.
    int64_t shift = static_cast<int64_t>(vtextviewGetContentRect(v)->x) - v->scrollX - 1;
    int32_t a = nearestIndex((left + shift) * 65536), b = nearestIndex((right + shift) * 65536);
    *x0 = s.positions[std::min(a, b)].x;
    *x1 = s.positions[std::max(a, b)].x;
    // Both columns may round to the same character edge, for instance on a line that ends left of
    // the rectangle; then nothing is selected.
    return *x0 != *x1;
  }
  if (end <= line->start || start >= lineEnd) return false;
  *x0 = start > line->start ? xAt(line, start) : s.positions[0].x;
  // Take a line starting at 10 with length 3 whose last character is the line end. A selection
  // ending at 12 stops after the second character, but one ending at 13 includes the line end and
  // runs to hiliteEnd. On a line without a line end, reaching its last position adds nothing, so
  // the highlight stops at the text.
  if (end < lineEnd || (end == lineEnd && !s.lineEndChar))
    *x1 = xAt(line, end);
  else
    *x1 = s.hiliteEnd;
  return *x1 != *x0;
}

// Bands for [start, end) (end -1: the drop mark at start) over the visible
// lines; 0 when there was nothing to draw.
int drawRange(vtextview *v, int32_t start, int32_t end, bool rectangular, int32_t leftPixel, int32_t rightPixel) {
  vtext *text = v->text;
  if (!text) return 0;
  if (end != -1 && start >= end) return 0;
  CacheHold cache(v);
  // With no visible lines the range still counts as handled: 0 is kept for a missing text or an
  // empty range.
  if (!v->lineCache) return 1;
  const vrect c = *vtextviewGetContentRect(v);
  int style = _vtextviewCurrentHiliteStyle(v);
  int y = contentTop(c);
  int32_t last = end == -1 ? start : end;
  for (int32_t i = 0; i < v->lineCacheCount; ++i) {
    vtextLineInfo *line = &v->lineCache[i];
    y -= line->height;
    int32_t lineEnd = line->start + line->length;
    bool lastLine = v->scrollY + i == text->lineCount;
    // Equality must not stop the loop, because a drop mark can sit exactly at this line's start.
    if (last < line->start) break;
    // A position equal to a line's end belongs to the start of the next line. Only the text's last
    // line has no successor, so it accepts a mark there.
    if (start >= lineEnd && !(lastLine && start == lineEnd)) continue;
    _vtextviewLayoutLine(v, line);
    if (end == -1) {
      mark(v, xAt(line, start), y, line->height);
      break;
    }
    int32_t x0 = 0, x1 = 0;
    if (selectedSpan(v, line, start, end, rectangular, static_cast<int16_t>(leftPixel),
                     static_cast<int16_t>(rightPixel), &x0, &x1))
      band(v, x0, x1, y, line->height, style);
  }
  return 1;
}

}  // namespace

int _vtextviewDrawSelectionHighlight(vtextview *v) {
  vtextSelection *s = v->selection;
  // An empty selection is a caret and has no highlight. For a non-empty one the result is 1 even
  // if none of its lines are visible.
  if (!v->text || !s || s->start >= s->end) return 0;
  bool rectangular = s->mode == vtextSELECTION_RECTANGULAR;
  drawRange(v, s->start, s->end, rectangular, s->startOffset, s->endOffset);
  return 1;
}

void _vtextviewDrawRangeHighlight(vtextview *v, int32_t start, int32_t end) { drawRange(v, start, end, false, 0, 0); }

// ---- slots -------------------------------------------------------------------------------------------------------

void _vtextviewDrawCaretSlot(vtextview *v, const vrect *rect) {
  // For this look the caret is a glyph chosen by focus; only the rectangle's origin is used, and
  // its size has no effect.
  if (_vtextviewLookKind() == vlafOPEN_LOOK) {
    vdrawCurrentPathOps->moveTo(rect->x - 1, rect->y);
    _vlafShowGlyphCharacter(v->focused ? 208 : 209, 0);
    return;
  }
  vdrawCurrentPathOps->rectFill(rect, 1);
}

void _vtextviewDrawBorderSlot(vtextview *v, const vrect *rect) {
  vlafLook *look = vlafGetCurrent();
  bool enabled = isEnabled(v);
  int off = enabled ? 0 : vcolorSchemeDISABLED;
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  if (look->kind == vlafWIN95) {
    // This look frames the whole item instead of the rectangle passed in. Two one-pixel bevels are
    // nested: an item 100 wide gets an outer bevel of 100 and an inner one of 98, each with its
    // own pair of shadow colours.
    vrect outer = v->item.rect;
    vdrawBevelRects(&outer, 1, nullptr, vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_BOTTOM + off),
                    vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_TOP + off));
    vrect inner = rectOf(outer.x + 1, outer.y + 1, outer.width - 2, outer.height - 2);
    vdrawBevelRects(&inner, 1, nullptr, vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_BOTTOM_DARK + off),
                    vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_TOP_DARK + off));
  } else if (look->flags & vlaf3D) {
    // The bevel is one pixel thinner than the border inset, but at least one: an inset of 3 gives
    // a width of 2.
    vdrawCurrentOps->setLineWidth(std::max(1, vtextviewGetBorderInset(v) - 1));
    vdrawBevelRects(rect, 1, nullptr, vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_BOTTOM + off),
                    vdialogItemDetermineColor(&v->item, vcolorSchemeSHADOW_TOP + off));
  } else {
    vcolorShared *frame = vdialogItemDetermineColor(&v->item, vcolorSchemeCOLOR_BORDER + off);
    vdrawBevelRects(rect, 1, nullptr, frame, frame);
  }
  saved.restore();
}

void _vtextviewDrawBackgroundSlot(vtextview *v, const vrect *rect) {
  // Nothing is painted in this case, so whatever already lies under the view remains as its
  // background.
  if (isWin95() && !isEnabled(v)) return;
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(background(v));
  vdrawCurrentPathOps->rectFill(rect, 1);
  saved.restore();
}

void _vtextviewDrawHighlightSlot(vtextview *, const vrect *rect, int style) {
  // A copy, because two of the styles reduce the height to one pixel. As y is the bottom edge, the
  // pixel row kept is the foot of the line.
  vrect r = *rect;
  switch (style) {
    case vtextviewHILITE_INVERT:
      vdrawCurrentPathOps->rectFill(&r, 1);
      break;
    case vtextviewHILITE_FOOT:
      r.height = 1;
      vdrawCurrentPathOps->rectFill(&r, 1);
      break;
    case vtextviewHILITE_OUTLINE: {
      vdrawSaveBracket saved;
      vdrawCurrentOps->setLineWidth(0);
      vdrawCurrentPathOps->rectStroke(&r, 1);
      saved.restore();
      break;
    }
    case vtextviewHILITE_DOTTED: {
      r.height = 1;
      // Used as the dash phase, this ties the dots to even columns whatever the start: from x 6
      // the first dot is at 6, from x 7 the pattern starts in a gap and the first dot is at 8.
      // Adjoining bands thus continue one pattern. The bit test also gives 1 for negative odd x.
      int parity = r.x & 1;
      vdrawSaveBracket saved;
      static const float kDash[2] = {1, 1};
      vdrawCurrentOps->setDash(2, kDash, parity);
      vdrawCurrentOps->setLineWidth(0);
      vdrawCurrentPathOps->newPath();
      vdrawCurrentPathOps->moveTo(r.x, r.y);
      vdrawCurrentPathOps->lineTo(r.x + r.width - parity, r.y);
      vdrawCurrentPathOps->stroke();
      saved.restore();
      break;
    }
    default:
      break;
  }
}

void _vtextviewSetRunAppearanceSlot(vtextview *, vtextStyle *style) {
  // Without a style only the colour is reset; the font in force stays.
  if (!style) {
    if (gRunColour) vdrawCurrentOps->setColor(gRunColour);
    return;
  }
  vfont *font = vclassGetSlot(vobjectClassOf(&style->object), vtextStyleSLOT_DETERMINE_FONT)(style);
  if (font) vdrawCurrentOps->setFont(font);
  auto *c = reinterpret_cast<vcolorShared *>(vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_COLOR)));
  // A style without a colour draws in the view's own, not in whatever the
  // run before it left.
  if (c)
    vdrawCurrentOps->setColor(c);
  else if (gRunColour)
    vdrawCurrentOps->setColor(gRunColour);
}

void _vtextviewDrawRunDecorationSlot(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  vtext *text = v->text;
  bool hidden = styleHidden(style);
  bool shownHidden = hidden && text && (text->mode & vtextMODE_SHOW_HIDDEN);
  // A hidden run returns before anything is drawn and leaves the current point where it was.
  if (hidden && !shownHidden) return;
  bool underline = style && vtextStyleGetBoolean(style, vtextGetName(vtextNAME_UNDERLINE)) == 1;
  bool strike = style && vtextStyleGetBoolean(style, vtextGetName(vtextNAME_STRIKETHRU)) == 1;
  bool invert = style && vtextStyleGetBoolean(style, vnameInternLiteral("Invert")) == 1;
  bool decorated = underline || strike || invert || shownHidden;
  double sx = 0, sy = 0;
  vdrawGetCurrentPointFloat(&sx, &sy);
  auto *graphic = style ? reinterpret_cast<vtextGraphic *>(
                              vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_GRAPHIC)))
                        : nullptr;
  // A graphic takes the place of the run's characters. The point is then set from the saved start
  // plus the graphic's width, so the advance does not depend on where the graphic's own drawing
  // left it.
  if (graphic) {
    vclassGetSlot(vobjectClassOf(&graphic->object), vtextGraphicSLOT_DRAW)(graphic);
    vdrawCurrentPathOps->moveToFloat(sx + graphic->width, sy);
  } else if (count > 0) {
    vdrawCurrentPathOps->show(characters, count);
  }
  if (!decorated) return;
  double ex = 0, ey = 0;
  // The start and end points give the run's extent as it was really drawn, so the decorations need
  // no separate measuring.
  vdrawGetCurrentPointFloat(&ex, &ey);
  vfont *font = vdrawCurrentState->attributes->font;
  int32_t ascent = style ? vtextAttributesGetInteger(&style->object, vtextGetName(vtextNAME_ASCENT)) : -1;
  // An attribute of -1 means that the style sets none and the font's metric is used. Adding 0x8000
  // rounds the 16.16 value to the nearest pixel: 11.5 becomes 12.
  if (ascent == -1) ascent = font ? static_cast<int32_t>((vfontMetrics.ascent(font) + 0x8000) >> 16) : 0;
  int32_t descent = style ? vtextAttributesGetInteger(&style->object, vtextGetName(vtextNAME_DESCENT)) : -1;
  if (descent == -1) descent = font ? static_cast<int32_t>((vfontMetrics.descent(font) + 0x8000) >> 16) : 0;
  int x0 = static_cast<int>(sx), x1 = static_cast<int>(ex), y = static_cast<int>(ey);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(0);
  if (underline || shownHidden) {
    // The inner bracket keeps the dash pattern of a shown hidden run from reaching the
    // strike-through, which is solid.
    vdrawSaveBracket dotted;
    if (shownHidden) {
      static const float kDash[2] = {1, 1};
      vdrawCurrentOps->setDash(2, kDash, 0);
    }
    vdrawCurrentPathOps->newPath();
    vdrawCurrentPathOps->moveTo(x0, y - 1);
    vdrawCurrentPathOps->lineTo(x1, y - 1);
    vdrawCurrentPathOps->stroke();
    dotted.restore();
  }
  if (strike) {
    // Roughly the middle of the small letters: with an ascent of 12 the line lies 4 pixels above
    // the baseline.
    int at = y + ascent / 2 - 2;
    vdrawCurrentPathOps->newPath();
    vdrawCurrentPathOps->moveTo(x0, at);
    vdrawCurrentPathOps->lineTo(x1, at);
    vdrawCurrentPathOps->stroke();
  }
  if (invert) {
    vrect r = rectOf(std::min(x0, x1), y - descent, std::abs(x1 - x0), ascent + descent);
    vdrawCurrentOps->setColor(background(v));
    vdrawCurrentOps->setTransferMode(vdrawMODE_XOR_HILITE);
    vdrawCurrentPathOps->rectFill(&r, 1);
  }
  saved.restore();
  // The decorations above move the current point with their own paths, so it is put back at the
  // end of the run.
  vdrawCurrentPathOps->moveToFloat(ex, ey);
}

void _vtextviewDrawLineSlot(vtextview *v, vtextLineInfo *line) {
  vtext *text = v->text;
  vtextviewScratch &s = scratch();
  // Three limits apply: the line's length, the capacity of the conversion buffer below, and the
  // characters that have a position. The line-end character is added back because the layout
  // removed it from s.count.
  int32_t count = std::min<int32_t>({line->length, vtextviewMAX_DRAWN, s.count - 1 + (s.lineEndChar ? 1 : 0)});
  count = std::max<int32_t>(count, 0);
  double bx = 0, by = 0;
  vdrawGetCurrentPointFloat(&bx, &by);
  // The caller passes the bottom of the line's band through the current point; the baseline lies
  // above it by the descent.
  int bandBottom = static_cast<int>(by);
  int baseline = bandBottom + line->descent;
  vtextStyle *current = s.positions[0].style;
  vtextviewSetRunAppearance(v, current);
  // Clamping gives the line end, and the index after it, the right edge of the last character.
  auto xOf = [&](int32_t i) { return s.positions[std::clamp<int32_t>(i, 0, s.count - 1)].x; };
  auto moveToIndex = [&](int32_t i) { vdrawCurrentPathOps->moveTo(pixel(xOf(i)) + 1, baseline); };
  moveToIndex(0);
  int mode = text->view;
  int lineEndChar = vtextGetLineEndChar(text);
  bool showHidden = (text->mode & vtextMODE_SHOW_HIDDEN) != 0;
  static char converted[3 * vtextviewMAX_DRAWN + 3];
  int32_t runStart = 0;
  // Draws the pending characters from runStart up to end at their laid-out x, in the current
  // style. runStart moves on even when nothing was pending.
  auto flush = [&](int32_t end) {
    if (end > runStart) {
      moveToIndex(runStart);
      const char *chars = line->characters + runStart;
      int32_t n = end - runStart;
      if (mode == 2) n = keyCodes(chars, n, converted), chars = converted;
      vtextviewDrawRunDecoration(v, chars, n, current);
    }
    runStart = end;
  };
  // The extra round at i == count has no character; it exists to flush the last run.
  for (int32_t i = 0; i <= count; ++i) {
    vtextStyle *next = i > 0 && i < s.count ? s.positions[i].style : nullptr;
    if (i == count || next) {
      // The pending characters must be drawn before the style changes, or they would appear in the
      // next run's font and colour. A null style entry means that the current style goes on.
      flush(i);
      if (next && next != current) {
        current = next;
        vtextviewSetRunAppearance(v, current);
      }
    }
    // In key-code mode tabs and line ends are shown as codes like everything else, so no character
    // is singled out.
    if (i == count || mode == 2) continue;
    auto c = static_cast<unsigned char>(line->characters[i]);
    bool treated = !styleHidden(current) || showHidden;
    bool lastLineEnd = i == line->length - 1 && static_cast<int>(c) == lineEndChar;
    vimage *image = nullptr;
    if (mode == 1 && treated) image = vtextGetInvisibleImageAt(c, vdrawCurrentState->attributes->font);
    // These characters are left out of the runs. In "ab", tab, "c" the tab flushes "ab" and sets
    // runStart to 3, and "c" is later drawn at its own stored x, so the tab's gap comes from the
    // layout without drawing anything.
    bool special = treated && ((c == 9 && lineEndChar == 10) || image || lastLineEnd);
    if (!special) continue;
    flush(i);
    if (mode == 1 && image) {
      vdrawSaveBracket saved;
      if (module().invisibles) vdrawCurrentOps->setColor(module().invisibles);
      int x = pixel(xOf(i)) + 1;
      // A blank is shown as a dot of 2 by 2 pixels, two to the right of its x and two above the
      // baseline.
      if (c == ' ') {
        vrect dot = rectOf(x + 2, baseline + 2, 2, 2);
        vdrawCurrentPathOps->rectFill(&dot, 1);
      } else {
        // The image's shape in the Invisibles colour: its transparency
        // mask, or the image itself when it is a mask.
        vdrawCurrentPathOps->moveTo(x, baseline);
        if (image->mask)
          vdrawCurrentPathOps->imageMaskAtPoint(image->mask);
        else if (image->pixmap.depth == 1)
          vdrawCurrentPathOps->imageMaskAtPoint(image);
        else
          vdrawCurrentPathOps->imageAtPoint(image);
      }
      saved.restore();
    }
    runStart = i + 1;
  }
  vtextSelection *sel = v->selection;
  int32_t x0 = 0, x1 = 0;
  // Highlighted after the runs, since the band is combined with the pixels already drawn. A view
  // whose hideCount is not zero shows its text without it.
  if (sel && sel->start < sel->end && v->hideCount == 0 &&
      selectedSpan(v, line, sel->start, sel->end, sel->mode == vtextSELECTION_RECTANGULAR, sel->startOffset,
                   sel->endOffset, &x0, &x1))
    band(v, x0, x1, bandBottom, line->height, _vtextviewCurrentHiliteStyle(v));
  moveToIndex(count);
}

void _vtextviewDrawSlot(vdialogItem *item) {
  auto *v = reinterpret_cast<vtextview *>(item);
  vtext *text = v->text;
  const vrect content = *vtextviewGetContentRect(v);
  CacheHold cache(v);
  // The paint has the drawing state open: this bracket only counts.
  v->mode += 1u << vtextviewMODE_NESTING_SHIFT;
  // Lowers the count on every way out, including the early return for an empty frame and an
  // exception. It is destroyed before the cache holder declared above it.
  struct Close {
    vtextview *v;
    ~Close() { v->mode -= 1u << vtextviewMODE_NESTING_SHIFT; }
  } close{v};
  vdrawSaveBracket outer;
  int kind = _vtextviewLookKind();
  vrect frame = v->textArea;
  if (hasBorder(v) && kind != vlafWIN95) {
    // The text area excludes the border, so the frame grows by the inset on all sides: with an
    // inset of 2 a width of 100 becomes 104. The excluded look draws its border from the item's
    // rectangle and needs no growth.
    int inset = vtextviewGetBorderInset(v);
    frame = rectOf(frame.x - inset, frame.y - inset, frame.width + 2 * inset, frame.height + 2 * inset);
  }
  bool offscreen = (v->flags & vtextviewOFFSCREEN) != 0;
  // A frame wider or taller than the screen draws on the screen: it cannot
  // be seen whole, and its buffer would take memory in proportion to its
  // area, which a stored item can make gigabytes.
  if (offscreen && !fitsScreen(frame)) {
    offscreen = false;
    if (vimage *kept = v->offscreen) {
      // The field is cleared before the image is destroyed, so the view does not point to a dead
      // image meanwhile.
      v->offscreen = nullptr;
      vinstanceDestroy(reinterpret_cast<vinstance *>(kept));
    }
  }
  // Which visible lines meet the damage.
  int32_t visible = v->lineCache ? v->lineCacheCount : 0;
  // Every line starts as wanted. That stays so for off-screen drawing, where the buffer is filled
  // completely, and when the device reports no clip rectangles.
  std::vector<char> wanted(static_cast<size_t>(std::max<int32_t>(visible, 0)), 1);
  if (!offscreen) {
    const vrect *rects = nullptr;
    int n = 0;
    vdrawCurrentOps->getDeviceClipRects(&rects, &n);
    if (rects && n > 0) {
      int y = contentTop(content);
      for (int32_t i = 0; i < visible; ++i) {
        int h = v->lineCache[i].height;
        // Only the vertical extents are compared, and strictly: a line covering 40 to 52 does not
        // meet a rectangle that starts at 52.
        y -= h;
        bool meets = false;
        for (int k = 0; k < n && !meets; ++k)
          meets = rects[k].y < y + h && rects[k].y + rects[k].height > y;
        wanted[static_cast<size_t>(i)] = meets ? 1 : 0;
      }
    }
  }
  if (!offscreen) {
    vtextviewDrawBackground(v, &frame);
    if (hasBorder(v)) vtextviewDrawBorder(v, &frame);
  }
  // The bars are drawn on the window before any switch to the buffer, so they are not part of the
  // buffered image.
  for (vcontrol *bar : {v->horizontalBar, v->verticalBar}) {
    if (!bar || !(bar->item.flags & vdialogItemSHOWN) || !vdrawRectIsVisible(&bar->item.rect)) continue;
    vdrawSaveBracket colours;
    vdialogItemSetDrawColors(&bar->item);
    vdialogItemDraw(&bar->item);
    colours.restore();
  }
  // Optional so that the fallback below can close this saved state, return to the window's device
  // and open a new one in its place.
  std::optional<vdrawSaveBracket> device;
  device.emplace();
  if (offscreen) {
    // There is nothing to buffer, but the drawn notification is still sent, as on the normal path.
    if (frame.width <= 0 || frame.height <= 0) {
      device->restore();
      outer.restore();
      vtextviewNotify(v, nullptr, vtextviewNOTIFY_DRAWN);
      return;
    }
    // This border follows the item's rectangle, not the frame, so it goes straight to the window
    // and not into a buffer that has just the frame's size.
    if (kind == vlafWIN95 && hasBorder(v)) vtextviewDrawBorder(v, &frame);
    vimage *image = v->offscreen;
    // The buffer is kept between paints and replaced only when the frame's size has changed.
    if (image && (image->pixmap.width != frame.width || image->pixmap.height != frame.height)) {
      v->offscreen = nullptr;
      vinstanceDestroy(reinterpret_cast<vinstance *>(image));
      image = nullptr;
    }
    // Remembered before the device changes, then set again on the image so that both ways of
    // drawing start from the same colour and font.
    vcolorShared *fg = vdrawCurrentState->foreground;
    vfont *font = vdrawCurrentState->attributes->font;
    // A buffer the window system cannot provide (a frame of more pixels
    // than a bitmap may hold) leaves the view drawing on the screen, as
    // without off-screen drawing, instead of ending the program.
    vexWITH_HANDLING {
      if (!image) image = v->offscreen = vwindowCreateCompatibleImage(frame.width, frame.height);
      vdrawUseImageDevice(image, 0);
    } vexON_EXCEPTION {
      if (!vexFindException(&vexReturnNullClass)) vexRERAISE();
      vexDISCARD();
      offscreen = false;
    } vexEND_HANDLING;
    if (offscreen) {
      // Puts the frame's corner at the image's origin, so all code below can go on using window
      // coordinates.
      vdrawCurrentOps->translate(-frame.x, -frame.y);
      if (fg) vdrawCurrentOps->setColor(fg);
      if (font) vdrawCurrentOps->setFont(font);
      vdrawSetBackground(background(v));
      {
        vdrawSaveBracket fill;
        vdrawCurrentOps->setColor(background(v));
        vdrawCurrentPathOps->rectFill(&frame, 1);
        fill.restore();
      }
      if (hasBorder(v) && kind != vlafWIN95) vtextviewDrawBorder(v, &frame);
    } else {
      // Back on the window's device, drawing as a view without a buffer.
      device->restore();
      device.reset();
      // Without a kept buffer, the next off-screen paint tries to create one again.
      if (v->offscreen) {
        v->offscreen = nullptr;
        vinstanceDestroy(reinterpret_cast<vinstance *>(image));
      }
      device.emplace();
      vtextviewDrawBackground(v, &frame);
      if (hasBorder(v)) vtextviewDrawBorder(v, &frame);
    }
  }
  vdrawCurrentPathOps->rectClip(&content, 1);
  gRunColour = foreground(v);
  // A disabled view of this look is dimmed in two cases. If its disabled colour is also the
  // background colour, text drawn in it would vanish, so the runs use black instead.
  if (kind == vlafWINDOWS && !isEnabled(v)) {
    vcolorShared *disabled = vdialogItemDetermineColor(item, vcolorSchemeFOREGROUND + vcolorSchemeDISABLED);
    vcolorShared *back = background(v);
    if (disabled == vcolorGetBlack()) {
      vlafDimRect(&content);
    } else if (disabled == back) {
      vlafDimRect(&content);
      gRunColour = vcolorGetBlack();
    }
  }
  vdrawCurrentOps->setColor(gRunColour);
  if (text) {
    int y = contentTop(content);
    for (int32_t i = 0; i < visible; ++i) {
      vtextLineInfo *line = &v->lineCache[i];
      // The height is subtracted before the test, because a skipped line still takes up its space.
      y -= line->height;
      if (!wanted[static_cast<size_t>(i)]) continue;
      // The scratch holds a single line, so each layout must be followed by the drawing of that
      // line before the next one overwrites it.
      _vtextviewLayoutLine(v, line);
      vdrawCurrentPathOps->moveTo(0, y);
      vtextviewDrawLine(v, line);
    }
  }
  device->restore();
  // The finished image reaches the window in one copy, after the window's device has been
  // restored.
  if (offscreen) {
    vdrawSaveBracket copy;
    vdrawCurrentPathOps->moveTo(frame.x, frame.y);
    vdrawCurrentPathOps->imageAtPoint(v->offscreen);
    copy.restore();
  }
  outer.restore();
  // The colour is valid only during this paint; afterwards the appearance slot leaves the current
  // colour alone for runs without one.
  gRunColour = nullptr;
  // The caret needs an empty selection, its visible phase and an enabled view. It is drawn on the
  // window after the copy, so the buffer does not contain it.
  if (text && v->selection && v->selection->start == v->selection->end && vtextviewGetCaretPhase(v) &&
      isEnabled(v)) {
    vdrawSaveBracket caret;
    // A caret left of the content gets one extra pixel of clip on that side. With content x 10 and
    // caret x 9 the clip starts at 9, and its right edge stays where it was.
    vrect clip = rectOf(content.x - (v->caret.x < content.x ? 1 : 0), content.y,
                        content.width + (v->caret.x < content.x ? 1 : 0), content.height);
    vdrawCurrentPathOps->rectClip(&clip, 1);
    vdrawCurrentOps->setTransferMode(vdrawMODE_XOR_BACKGROUND);
    vdrawCurrentOps->setColor(vdialogItemDetermineColor(item, vcolorSchemeFOREGROUND));
    vdrawSetBackground(vdialogItemDetermineColor(item, vcolorSchemeBACKGROUND));
    vtextviewDrawCaret(v, &v->caret);
    caret.restore();
  }
  vtextviewNotify(v, nullptr, vtextviewNOTIFY_DRAWN);
}
