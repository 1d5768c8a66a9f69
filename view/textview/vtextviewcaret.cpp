// The text view's interactive state between edits: the caret (where it
// stands, when it shows, how it blinks), the brackets that hide the caret
// or the highlight while a change is drawn, focus, the I-beam area, and
// the scroll bars coupled to the first line and the horizontal offset.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dialog/control/vscrollbar.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/prefs/vnum.h"
#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "view/textview/vtextview_int.h"
#include "window/draw/vdraw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

// The horizontal bar's maximum is one more than this, 20480; scroll offsets set here are clamped
// to 0..20479.
inline constexpr int32_t kLargestScrollX = 20479;
// The look flag that lets a look override ScrollBarMargin.
inline constexpr uint32_t kLookOverridesBarMargin = 0x4000;
// The blink period without a "caretblinkinterval": 0.75 s.
inline constexpr int32_t kBlinkNanoseconds = 750000000;

vtextviewModule &module() { return *_vtextviewModule(); }

vrect rectOf(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

bool isOpen(const vtextview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }
bool isWin95() { return _vtextviewLookKind() == vlafWIN95; }

bool selectionEmpty(const vtextview *v) { return v->selection && v->selection->start == v->selection->end; }

// Replaces just the phase field of the mode word with the low eight bits of the phase, so the
// cursor-rectangle bits kept in the same word survive.
void setPhase(vtextview *v, int phase) {
  v->mode = (v->mode & ~vtextviewMODE_CARET_PHASE_MASK) |
            (static_cast<uint32_t>(phase & 0xFF) << vtextviewMODE_CARET_PHASE_SHIFT);
}

bool drawable(vtextview *v) { return isOpen(v) && vdialogItemIsDisplayed(&v->item); }

// ---- the blink period ------------------------------------------------------------------------------

// "caretblinkinterval" in seconds; anything that is not a number, is
// negative or does not fit 31 bits of seconds keeps 0.75 s.
void blinkPeriod(int32_t *seconds, int32_t *nanoseconds) {
  *seconds = 0;
  *nanoseconds = kBlinkNanoseconds;
  // The outputs already hold 0.75 s here, so each early return below leaves a usable period.
  const char *text = vprefGetString(vprefGetRoot(), vscribeLiteral("caretblinkinterval"));
  if (!text) return;
  const char *end = nullptr;
  double value = -1;
  bool parsed = false;
  vexWITH_HANDLING {
    value = vnumParseReal(text, std::strlen(text), &end);
    parsed = true;
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass)) vexRERAISE();
    vexDISCARD();
  } vexEND_HANDLING;
  // The end pointer must have moved past the start, which rejects text without a leading number.
  // The upper limit keeps the conversion to int32_t in range.
  if (!parsed || !end || end == text || !std::isfinite(value) || value < 0 || value >= 2147483648.0) return;
  // The fraction is rounded to the nearest nanosecond: 1.25 gives 1 s and 250000000 ns. A fraction
  // such as 0.9999999999 would round up to a full second, so it is held at 999999999.
  double whole = std::floor(value);
  *seconds = static_cast<int32_t>(whole);
  *nanoseconds = static_cast<int32_t>(std::min(999999999.0, std::floor((value - whole) * 1e9 + 0.5)));
}

// Runs on each firing of the repeating timer and flips the caret of the view that
// _vtextviewStartBlink recorded.
void blinkTick(vtimer *timer) {
  vtextview *v = module().blinkView;
  if (!v) {
    vtimerStop(timer);
    return;
  }
  // The tick is skipped but the timer keeps running, so blinking picks up by itself once the
  // selection is empty again or the last change bracket closes.
  if (!v->selection || !vdialogItemIsFocusDisplayed(&v->item) || !selectionEmpty(v) || !v->focused || v->hideCount)
    return;
  // Exclusive or with 1 swaps phases 0 and 1.
  vtextviewSetCaretShown(v, vtextviewGetCaretPhase(v) ^ 1);
}

// ---- bars ------------------------------------------------------------------------------------------------

void barMoved(vdialogItem *barItem, vevent *) {
  auto *v = static_cast<vtextview *>(const_cast<void *>(vdialogItemGetData(barItem)));
  if (!v) return;
  auto *bar = reinterpret_cast<vcontrol *>(barItem);
  vtextviewModule &m = module();
  // The old value is kept and put back by the destructor, so a nested bar movement does not lower
  // the flag early and an exception does not leave it raised.
  uint8_t was = m.scrollingFromBar;
  m.scrollingFromBar = 1;
  struct Lower {
    vtextviewModule &m;
    uint8_t was;
    ~Lower() { m.scrollingFromBar = was; }
  } lower{m, was};
  if (bar == v->verticalBar) {
    // The vertical bar counts from the far end, so the value is turned back into a first line.
    // With maximum 100, view 10 and value 60 the line is 100 - 10 - 60 + 1 = 31. The sum is done
    // in 64 bits and clamped before it is narrowed.
    int64_t line = static_cast<int64_t>(vcontrolGetMax(bar)) - vcontrolGetView(bar) - vcontrolGetValue(bar) + 1;
    vtextviewScrollTo(v, static_cast<int32_t>(std::clamp<int64_t>(line, 1, INT32_MAX)), v->scrollX);
  } else if (bar == v->horizontalBar) {
    vtextviewScrollTo(v, v->scrollY, vcontrolGetValue(bar));
  }
}

// The look may override the gap between the text area and the bars.
void lookBarMargin(vtextview *v) {
  if (v->flags & vtextviewKEEP_BAR_MARGIN) return;
  vlafLook *look = vlafGetCurrent();
  if (!(look->flags & kLookOverridesBarMargin)) return;
  bool border = (v->item.flags & vdialogItemBORDER) != 0;
  // A 3D look or a view without a border gets no gap. Otherwise the margin is the negated border
  // inset: an inset of 2 gives -2.
  v->scrollBarMargin = static_cast<int8_t>((look->flags & vlaf3D) || !border ? 0 : -vtextviewGetBorderInset(v));
}

// Creates a bar that reports to barMoved with the view as its data, then brings it to the view's
// current state. A bar can be added to a view that is already open, hidden, disabled or active, so
// each of these is copied over.
vcontrol *makeBar(vtextview *v, bool vertical) {
  vcontrol *bar = vsliderControl(vsliderScrollBarCreate());
  vdialogItem *item = &bar->item;
  vdialogItemSetNotify(item, barMoved);
  vdialogItemSetData(item, v);
  if (vertical) {
    vcontrolSetVertical(bar, 1);
    vcontrolSetMax(bar, 1);
    vcontrolSetMin(bar, 1);
  } else {
    // This range is fixed: _vtextviewUpdateScrollBars later changes the view, value and page of
    // the horizontal bar but not its limits.
    vcontrolSetMin(bar, 0);
    vcontrolSetMax(bar, 20480);
    vcontrolSetIncrement(bar, 20);
  }
  vdialogItemSetItemList(item, v->item.list);
  if (!(v->item.flags & vdialogItemENABLED)) vdialogItemDisable(item);
  if (!(v->item.flags & vdialogItemSHOWN)) vdialogItemHide(item);
  if (isOpen(v)) {
    vdialogItemOpen(item);
    vdialogItemSetFocusable(item, 1);
  }
  if (v->item.flags & vdialogItemACTIVE) vdialogItemActivate(item);
  return bar;
}

// Adds or removes one bar. Asking for the state already in force returns before the layout and
// redraw at the end.
void setBar(vtextview *v, bool vertical, int on) {
  vcontrol *&bar = vertical ? v->verticalBar : v->horizontalBar;
  uint16_t flag = vertical ? vtextviewVERTICAL_BAR : vtextviewHORIZONTAL_BAR;
  if (on && !bar) {
    v->flags |= flag;
    lookBarMargin(v);
    bar = makeBar(v, vertical);
  } else if (!on && bar) {
    // The focused part, the view's own field and the list's grab may all name the bar, so each is
    // redirected or cleared before the bar is destroyed.
    if (v->focusedPart == &bar->item) v->focusedPart = &v->item;
    vcontrol *gone = bar;
    bar = nullptr;
    v->flags &= static_cast<uint16_t>(~flag);
    if (v->item.list && v->item.list->grab == &gone->item) vdialogItemListSetGrab(v->item.list, nullptr);
    vcontrolDestroy(gone);
  } else {
    return;
  }
  _vtextviewLayout(v, &v->item.rect);
  vdialogItemInval(&v->item, 0);
}

// Counts from the current first line, so the result can change with the scroll position when line
// heights differ. Without a text it is 0.
int32_t wholeLinesFitting(vtextview *v) {
  if (!v->text) return 0;
  return vtextCountLinesInHeight(v->text, v->scrollY, vtextviewGetContentRect(v)->height);
}

// ---- the caret ------------------------------------------------------------------------------------------

void drawCaretNow(vtextview *v) {
  _vtextviewBeginDraw(v, 0);
  struct End {
    vtextview *v;
    ~End() { _vtextviewEndDraw(v); }
  } end{v};
  vdrawSaveBracket saved;
  const vrect *content = vtextviewGetContentRect(v);
  // The clip reaches one pixel left of the content because a caret at offset 0 in an unscrolled
  // view stands at content x - 1.
  vrect clip = rectOf(content->x - 1, content->y, content->width + 1, content->height);
  vdrawCurrentPathOps->rectClip(&clip, 1);
  // The caret is drawn by exclusive or, so drawing it a second time in the same place erases it.
  // Callers must therefore draw once per phase change.
  vdrawCurrentOps->setTransferMode(vdrawMODE_XOR_BACKGROUND);
  vdrawCurrentOps->setColor(vdialogItemDetermineColor(&v->item, vcolorSchemeFOREGROUND));
  vdrawSetBackground(vdialogItemDetermineColor(&v->item, vcolorSchemeBACKGROUND));
  vtextviewDrawCaret(v, &v->caret);
  saved.restore();
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------------

int _vtextviewCaretAllowed(vtextview *v) {
  if (!v->text || !selectionEmpty(v) || v->hideCount) return 0;
  // A y of -100 is the mark _vtextviewPlaceCaretSlot stores when the caret is on no visible line.
  if (v->caret.width <= 0 || v->caret.y == -100) return 0;
  bool focus = v->focused != 0;
  // Under this look, being the list's focus item is enough, even when the view's own focused field
  // is not set.
  if (!focus && _vtextviewLookKind() == vlafOPEN_LOOK && v->item.list)
    focus = vdialogItemListGetFocusItem(v->item.list) == &v->item;
  if (!focus) return 0;
  return isOpen(v) && vdialogItemIsDisplayed(&v->item) && vdialogItemIsEnabled(&v->item);
}

// Keeps the recorded phase and the pixels in step. A redraw paints the caret without changing the
// phase, and paints nothing when the caret is hidden.
void _vtextviewSetCaretShownSlot(vtextview *v, int mode) {
  int phase = vtextviewGetCaretPhase(v);
  if (mode == vtextviewCARET_REDRAW) {
    if (!phase) return;
  } else {
    // Drawing again for an unchanged phase would invert the caret away.
    if (phase == mode) return;
    // Hiding is not subject to this test, so a caret already on screen can still be erased after
    // focus or the empty selection is gone.
    if (mode == vtextviewCARET_SHOW && !_vtextviewCaretAllowed(v)) return;
    setPhase(v, mode);
  }
  if (drawable(v)) drawCaretNow(v);
}

void _vtextviewPlaceCaretSlot(vtextview *v) {
  // While the view is tracking, the caret keeps its old place and phase.
  if (!isOpen(v) || !v->text || (v->flags & vtextviewTRACKING)) return;
  vtext *text = v->text;
  vrect place = rectOf(0, -100, 0, 0);
  if (v->selection) {
    int32_t position = std::clamp(v->selection->start, 0, text->length);
    int32_t line = vtextGetLineOfPosition(text, position);
    int32_t visible = _vtextviewCountVisibleLines(v);
    int32_t index = line - v->scrollY + 1;
    if (index >= 1 && index <= visible) {
      const vrect *content = vtextviewGetContentRect(v);
      int contentX = content->x;
      int32_t above = line > v->scrollY ? vtextGetLinesHeight(text, v->scrollY, line - 1) : 0;
      int32_t height = vtextGetLinesHeight(text, line, line);
      int32_t offset = vtextGetOffsetOfPosition(text, position);
      int top = v->textArea.y + v->textArea.height;
      // y grows upwards here, so heights are subtracted from the top of the text area. With area y
      // 10 and height 200, 30 above, margin 2 and line height 15, the caret's y is 210 - 30 - 2 -
      // 15 = 163, or 162 under the Windows 95 look.
      int y = top - above - v->rightMargin - height - (isWin95() ? 1 : 0);
      // With content x 12, scroll offset 40 and text offset 100, x is 12 - 40 - 1 + 100 = 71. The
      // clamp is needed because rectangles hold 16-bit coordinates and a far caret would wrap
      // round into view.
      int64_t x = static_cast<int64_t>(contentX) - v->scrollX - 1 + offset;
      place = rectOf(static_cast<int>(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)), y, 1, height);
    }
  }
  const vrect &old = v->caret;
  bool changed = old.x != place.x || old.y != place.y || old.width != place.width || old.height != place.height;
  // The caret must be erased while its old rectangle is still stored; changing the rectangle first
  // would leave the old mark on screen and invert the wrong place.
  if (changed) {
    vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
    v->caret = place;
  }
  if (place.y == -100) {
    vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
  } else {
    vtextviewSetCaretShown(v, vtextviewCARET_SHOW);
  }
  _vtextviewInputSetCaretArea(v);
}

namespace {

// The highlight drawn by inversion in a bracket clipped to the content: 0
// when there was none to draw. The caret is drawn outside that clip (it
// may stand one pixel left of the content).
int drawHighlightClipped(vtextview *v) {
  // Nothing can be drawn, but the answer still tells whether a highlight exists, so the bracket
  // does not turn to the caret for a non-empty selection.
  if (!drawable(v)) return v->text && v->selection && v->selection->start < v->selection->end;
  _vtextviewBeginDraw(v, 1);
  struct End {
    vtextview *v;
    ~End() { _vtextviewEndDraw(v); }
  } end{v};
  return _vtextviewDrawSelectionHighlight(v);
}

}  // namespace

// Brackets nest through hideCount. The outermost begin inverts the highlight away or, when there
// is none, hides the caret; the matching end does the reverse with the selection as it then is. A
// quiet bracket counts without drawing.
void _vtextviewChangeBracketSlot(vtextview *v, int phase) {
  bool quiet = (phase & vtextviewBRACKET_QUIET) != 0;
  int which = phase & 3;
  if (which == vtextviewBRACKET_BEGIN) {
    if (v->hideCount == 0 && !quiet && !drawHighlightClipped(v)) vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
    // The count stops at 255, since wrapping to 0 would read as no open bracket.
    if (v->hideCount < 0xFF) ++v->hideCount;
  } else if (which == vtextviewBRACKET_END) {
    // The count drops first because _vtextviewCaretAllowed refuses to show the caret while it is
    // above 0.
    if (v->hideCount > 0) --v->hideCount;
    if (v->hideCount == 0 && !quiet && !drawHighlightClipped(v)) vtextviewSetCaretShown(v, vtextviewCARET_SHOW);
  }
}

void _vtextviewCreateBlinkTimer(void) {
  vtextviewModule &m = module();
  // A second call keeps the existing timer. The period set below is a starting value that
  // _vtextviewStartBlink replaces.
  if (m.blinkTimer) return;
  m.blinkTimer = vtimerCreate();
  m.blinkTimer->callback = blinkTick;
  m.blinkTimer->seconds = 0;
  m.blinkTimer->nanoseconds = kBlinkNanoseconds;
  vtimerSetRepeating(m.blinkTimer, 1);
}

void _vtextviewStartBlink(vtextview *v) {
  vtextviewModule &m = module();
  // The view is recorded even when there is no timer to start.
  m.blinkView = v;
  if (!m.blinkTimer) return;
  int32_t seconds, nanoseconds;
  // The preference is read at each start, so a changed value takes effect the next time a view
  // gains focus.
  blinkPeriod(&seconds, &nanoseconds);
  m.blinkTimer->seconds = seconds;
  m.blinkTimer->nanoseconds = nanoseconds;
  // A period of zero means a steady caret, so the timer is stopped instead of being run without a
  // pause.
  if (seconds == 0 && nanoseconds == 0) {
    vtimerStop(m.blinkTimer);
    return;
  }
  vtimerStart(m.blinkTimer);
}

void _vtextviewStopBlink(vtextview *v) {
  vtextviewModule &m = module();
  // A view that no longer owns the timer must not stop another view's blinking. Passing no view
  // stops it whoever owns it.
  if (m.blinkView != v && v) return;
  if (m.blinkTimer) vtimerStop(m.blinkTimer);
  m.blinkView = nullptr;
}

void _vtextviewForgetView(vtextview *v) {
  vtextviewModule &m = module();
  if (m.blinkView == v) _vtextviewStopBlink(v);
  _vtextviewTrackForget(v);
  _vtextviewClipForget(v);
  _vtextviewForgetScratch(v);
}

// ---- focus ------------------------------------------------------------------------------------------------

void _vtextviewFocusSlot(vdialogItem *item) {
  auto *v = reinterpret_cast<vtextview *>(item);
  _vtextviewInputFocusChanged(v, 1);
  v->focusedPart = &v->item;
  // A view that is already focused skips the bracket and the blink restart but still reaches the
  // inherited focus handling below.
  if (!v->focused) {
    _vtextviewStartBlink(v);
    // The highlight style depends on focus, so the old highlight is removed before the field
    // changes and the new one is drawn after it. With an empty selection the end of the bracket is
    // also what shows the caret.
    vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
    v->focused = 1;
    vtextviewChangeBracket(v, vtextviewBRACKET_END);
  }
  vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_FOCUS)(item);
}

void _vtextviewUnfocusSlot(vdialogItem *item) {
  auto *v = reinterpret_cast<vtextview *>(item);
  _vtextviewInputFocusChanged(v, 0);
  if (v->focused) {
    // The notification goes out while the view still counts as focused, together with the key
    // event being handled, if there is one.
    if (vdialogItemIsEnabled(item)) vtextviewNotify(v, module().keyEvent, vtextviewNOTIFY_UNFOCUS);
    _vtextviewStopBlink(v);
    vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
    v->focused = 0;
    vtextviewChangeBracket(v, vtextviewBRACKET_END);
  }
  vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_UNFOCUS)(item);
}

// ---- cursor rectangle ---------------------------------------------------------------------------------

void _vtextviewRegisterCursorRect(vtextview *v) {
  // Either bit blocks a second registration, so one removal is enough to undo it.
  if (v->mode & (vtextviewMODE_CURSOR_REGISTERED | vtextviewMODE_CURSOR_RESERVED)) return;
  if (!isOpen(v)) return;
  vwindow *window = vdialogItemGetWindow(&v->item);
  if (!window || !vdialogIsDialog(window)) return;
  if (!vdialogItemIsDisplayed(&v->item) || !vdialogItemIsEnabled(&v->item)) return;
  vcursor *ibeam = vtextviewGetIBeam(v);
  if (!ibeam) return;
  vrect area;
  vtextviewGetWindowTextRect(v, &area);
  if (area.width <= 0 || area.height <= 0) return;
  vwindowAddCursorRect(window, ibeam, &area);
  // The rectangle is kept because removal must name the one that was registered, even if the
  // layout has changed since.
  v->cursorRect = area;
  v->mode = (v->mode | vtextviewMODE_CURSOR_REGISTERED) & ~vtextviewMODE_CURSOR_RESERVED;
}

void _vtextviewUnregisterCursorRect(vtextview *v) {
  if (!(v->mode & (vtextviewMODE_CURSOR_REGISTERED | vtextviewMODE_CURSOR_RESERVED))) return;
  vwindow *window = vdialogItemGetWindow(&v->item);
  if (window) vwindowRemoveCursorRect(window, vtextviewGetIBeam(v), &v->cursorRect);
  // The bits are cleared even when the window is gone, so the view can register again later.
  v->mode &= ~(vtextviewMODE_CURSOR_REGISTERED | vtextviewMODE_CURSOR_RESERVED);
}

// ---- scroll bars -----------------------------------------------------------------------------------------

void _vtextviewUpdateScrollBars(vtextview *v) {
  const vrect *content = vtextviewGetContentRect(v);
  if (vcontrol *bar = v->verticalBar) {
    int32_t lines = v->text ? std::max(v->text->lineCount, 1) : 1;
    int32_t fit = v->text ? wholeLinesFitting(v) : 1;
    // The first line can lie past the end after the text has shrunk; the count of fitting lines
    // means nothing then, so 1 is used.
    if (v->text && v->text->lineCount < v->scrollY) fit = 1;
    fit = std::min<int32_t>(fit, 32767);
    vcontrolSetMax(bar, lines);
    vcontrolSetMin(bar, 1);
    // The view is one line less than fits while the page is the full count: with 20 lines fitting
    // they are 19 and 20. Both are kept at 1 or more.
    vcontrolSetView(bar, std::max(1, fit - 1));
    vcontrolSetValueReversed(bar, v->scrollY);
    vcontrolSetPage(bar, std::max(1, fit));
  }
  if (vcontrol *bar = v->horizontalBar) {
    int width = std::clamp<int>(content->width, 0, 32767);
    vcontrolSetView(bar, width);
    vcontrolSetValue(bar, v->scrollX);
    vcontrolSetPage(bar, width);
  }
}

void vtextviewSetHorizontalBar(vtextview *view, int on) { setBar(view, false, on); }
void vtextviewSetVerticalBar(vtextview *view, int on) { setBar(view, true, on); }

// ---- scrolling --------------------------------------------------------------------------------------------

int _vtextviewScrollToSlot(vtextview *v, int32_t line, int32_t x) {
  vtext *text = v->text;
  if (!text) return 0;
  vtextviewModule &m = module();
  int32_t count = std::max(text->lineCount, 1);
  int32_t fit = wholeLinesFitting(v);
  // The last first line still fills the view: 100 lines with 20 fitting give 81. A text shorter
  // than the view gives 1.
  int32_t largest = std::clamp(count - fit + 1, 1, count);
  line = std::max(std::min(line, largest), 1);
  x = std::clamp(x, 0, kLargestScrollX);
  if (!m.scrollingFromBar) {
    // The requested position is replaced by the current one, so a blocked direction counts as not
    // moved.
    if (v->flags & vtextviewNO_AUTO_HSCROLL) x = v->scrollX;
    if (v->flags & vtextviewNO_AUTO_VSCROLL) line = v->scrollY;
  }
  int32_t oldLine = v->scrollY, oldX = v->scrollX;
  v->scrollY = line;
  // The goal column is relative to the view, so it moves against the scroll to stay over the same
  // text: goal 50 becomes 30 when the offset goes from 0 to 20.
  v->goalX = static_cast<int16_t>(v->goalX + oldX - x);
  v->scrollX = x;
  // A horizontal move takes precedence: when both directions change, the one notification sent is
  // the horizontal one.
  int moved = x != oldX ? 2 : line != oldLine ? 1 : 0;
  if (!moved) return 0;
  // The caret is erased at its stored rectangle before the pixels are shifted; otherwise its image
  // would travel with the text and a later erase would miss it.
  vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
  if (isOpen(v)) {
    vrect content = *vtextviewGetContentRect(v);
    int flags = (v->flags & vtextviewTRACKING) ? 7 : 3;
    int32_t step = std::abs(line - oldLine);
    // A short move shifts the existing pixels, a long one repaints the content. With 20 lines
    // fitting, up to 17 lines are shifted and 18 or more repainted. A purely horizontal move is
    // shifted whatever the fit.
    if (step < fit - 2 || (step == 0)) {
      int32_t dy = 0;
      if (line > oldLine)
        dy = vtextGetLinesHeight(text, oldLine, line - 1);
      else if (line < oldLine)
        dy = -vtextGetLinesHeight(text, line, oldLine - 1);
      vdialogItemScrollRect(&v->item, &content, oldX - x, dy, flags);
    } else {
      vdialogItemInvalRect(&v->item, &content, flags);
    }
  }
  vtextviewNotify(v, nullptr, moved == 2 ? vtextviewNOTIFY_SCROLL_X : vtextviewNOTIFY_FIRST_LINE);
  _vtextviewUpdateScrollBars(v);
  vtextviewPlaceCaret(v);
  return 1;
}

void _vtextviewScrollToSelectionSlot(vtextview *v, int flags) {
  vtext *text = v->text;
  vtextSelection *selection = v->selection;
  if (!text || !selection) return;
  const vrect content = *vtextviewGetContentRect(v);
  bool onlyStore = (flags & vtextviewSCROLL_ONLY_STORE) != 0;
  bool always = (flags & vtextviewSCROLL_ALWAYS) != 0;
  if ((flags & vtextviewSCROLL_VERTICAL) && !(v->flags & vtextviewNO_AUTO_VSCROLL)) {
    int32_t line = vtextGetLineOfPosition(text, std::clamp(selection->start, 0, text->length));
    int32_t index = line - v->scrollY + 1;
    int32_t whole = wholeLinesFitting(v);
    // Only whole lines count as visible, so a selection starting in a partly visible last line
    // still causes a scroll.
    if (index < 1 || index > whole || always) {
      int32_t target = line;
      int mode = vtextviewGetScrollToMode(v);
      if (mode == vtextviewSCROLL_CENTER)
        target = line - vtextCountLinesInHeight(text, line, -(content.height / 2)) + 1;
      else if (mode == vtextviewSCROLL_BOTTOM)
        target = line - vtextCountLinesInHeight(text, line, -content.height) + 1;
      target = std::clamp(target, 1, std::max(text->lineCount, 1));
      if (target != v->scrollY) {
        // Storing alone changes the first line and notifies, without drawing, updating the bars or
        // moving the caret.
        if (onlyStore) {
          v->scrollY = target;
          vtextviewNotify(v, nullptr, vtextviewNOTIFY_FIRST_LINE);
        } else {
          vtextviewScrollTo(v, target, v->scrollX);
          vtextviewPlaceCaret(v);
        }
      }
    }
  }
  if ((flags & vtextviewSCROLL_HORIZONTAL) && !(v->flags & vtextviewNO_AUTO_HSCROLL)) {
    // The horizontal step works from the caret's x, so the caret is first placed for the current
    // selection and first line.
    vtextviewPlaceCaret(v);
    int caretX = v->caret.x;
    bool inside = caretX >= content.x + 2 && caretX <= content.x + content.width - 2;
    // A caret at least two pixels inside both edges needs no scroll. An empty text with a leftover
    // offset goes on, so that it can be scrolled back.
    if (inside && (text->length > 0 || v->scrollX == 0) && !always) return;
    int64_t s = vtextGetSelectionStartOffset(text, selection);
    int64_t e = vtextGetSelectionEndOffset(text, selection);
    int64_t w = content.width;
    int64_t x;
    // The selection can end left of where it starts when it spans lines. The caret is then put two
    // pixels from the right edge, and if both ends fit, the view shifts on until the end is two
    // pixels from the left. Width 200, start 150 and end 50 give a shift of 96.
    if (e < s) {
      x = static_cast<int64_t>(v->scrollX) + caretX - content.x - w + 2;
      if (e + w - s - 4 > 0) x += e + w - s - 4;
    } else {
      // The start goes two pixels from the left edge. If the whole selection fits, the offset is
      // reduced until its end is two pixels from the right: width 200, start 50 and end 150 reduce
      // it by 96. A wider selection keeps its start in view.
      x = static_cast<int64_t>(v->scrollX) + caretX - content.x - 2;
      if (s + w - e - 4 > 0) x -= s + w - e - 4;
    }
    int32_t target = static_cast<int32_t>(std::clamp<int64_t>(x, 0, kLargestScrollX));
    if (onlyStore) {
      v->scrollX = target;
      vtextviewNotify(v, nullptr, vtextviewNOTIFY_SCROLL_X);
    } else {
      vtextviewScrollTo(v, v->scrollY, target);
      vtextviewPlaceCaret(v);
    }
  }
}
