// The text view's input object: it switches input-method input of the
// view on and off, tells the input method where the view and its caret
// are, and turns composition updates into real edits of the text, shown
// in two temporary styles (inverted and underlined) until the input method
// commits them or another edit overlaps them.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dialog/item/vdialogitemlist.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "view/textview/vtextviewtrack_int.h"

namespace {

// Keeps a composition as a range of the text, given by start and length, with a clause inside it
// counted from that start. An update edits the text at an offset from the start, restyles the
// range, then moves the start past committed characters. Flags separate the module's own work from
// outside edits: INSERTING marks its own replacement and BUSY the ending of a composition, and the
// text-change hook checks both. The two styles are shared by the input objects of all views, so
// set-up has to run before an update applies them.
struct InputState {
  vclass *cls;
  vtextStyle *underline;
  vtextStyle *invert;
};
InputState state;

vtextviewInput *asInput(vinput *input) { return reinterpret_cast<vtextviewInput *>(input); }

bool has(const vtextviewInput *in, uint32_t flag) { return (in->flags & flag) != 0; }
void set(vtextviewInput *in, uint32_t flag, bool on) { in->flags = on ? (in->flags | flag) : (in->flags & ~flag); }

// A new object is enabled but has no view until _vtextviewCreateInput sets one; applyUpdate
// ignores updates without a view.
void inputInit(vinstance *instance) {
  vtextviewInput *in = reinterpret_cast<vtextviewInput *>(instance);
  in->view = nullptr;
  in->flags = _vtextviewINPUT_ENABLED;
  in->start = in->length = in->cursor = in->clauseStart = in->clauseLength = 0;
  vclassGetSlot(vinputGetDefaultClass(), vinstanceSLOT_INIT)(instance);
}

// The style runs this module added are fixed: they never grow at their
// ends, so text typed next to a composition is not styled.
void applyFixed(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  if (end <= start) return;
  vtextApplyStyle(text, style, start, end);
  vtextTagIterator it;
  vtextTagIteratorInit(&it, text, vtextStyleKind(), start);
  while (vtextTagIteratorNext(&it)) {
    vtextRun *run = vtextTagIteratorGet(&it);
    if (vtextGetTagStart(&run->tag) > start) break;
    // The run is recognised by its style and by ending exactly where the new one ends; runs
    // starting after the range's start end the search.
    if (run->data == style && vtextGetTagEnd(&run->tag) == end) {
      run->tag.startWord |= vtextTagFIXED;
      run->tag.endWord |= vtextTagFIXED;
    }
  }
  vtextRelayoutRange(text, start, end);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, start, end);
}

// Removes a composition style from a range; no run there is no fault.
void removeQuietly(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  // The end is clamped against the clamped start, so the range never runs backwards: in a text of
  // 10, 8 to 15 becomes 8 to 10 and 12 to 15 becomes the empty 10 to 10.
  start = std::clamp(start, 0, text->length);
  end = std::clamp(end, start, text->length);
  vexWITH_HANDLING {
    vtextRemoveStyleFromRange(text, start, end, style);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

void removeBothStyles(vtext *text, int32_t start, int32_t end) {
  removeQuietly(text, state.invert, start, end);
  removeQuietly(text, state.underline, start, end);
}

// Ends the composition: its styles go from the whole text and the input
// method drops it.
void endComposition(vtextviewInput *in) {
  vtext *text = in->view ? in->view->text : nullptr;
  set(in, _vtextviewINPUT_BUSY, true);
  // BUSY stays on until the input method has been reset, on failure too. An update arriving
  // meanwhile is ignored by applyUpdate, and the caret area is not sent.
  struct Clear {
    vtextviewInput *in;
    ~Clear() { set(in, _vtextviewINPUT_BUSY, false); }
  } clear{in};
  set(in, _vtextviewINPUT_COMPOSING, false);
  // The whole text is cleared, not just start and length, so no composition style is left wherever
  // its run lies. The characters themselves stay as ordinary text.
  if (text) removeBothStyles(text, 0, text->length);
  vinputResetComposition(&in->input);
  in->length = in->clauseStart = in->clauseLength = 0;
}

void placeCaretAt(vtextview *view, int32_t position) {
  vtext *text = view->text;
  if (!view->selection) return;
  // A position outside the text, a negative one included, means the end of the text.
  if (position < 0 || position > text->length) position = text->length;
  vtextSetSelectionRange(text, view->selection, position, position);
}

// The composition ends before the caret moves; with COMPOSING off, the next caret area sent takes
// its start from the caret again.
void abandon(vtextviewInput *in, int32_t caret) {
  endComposition(in);
  placeCaretAt(in->view, caret);
}

// Moves the clause back, or shortens it, by `count` characters deleted at
// `at` (offsets from the composition start).
void adjustClause(vtextviewInput *in, int32_t at, int32_t count) {
  // For a clause of 3 at offset 4: deleting 2 at 1 only moves it to 2; deleting 3 at 2 takes one
  // of its characters and leaves 2 at offset 2; deleting at 7 or later changes nothing.
  if (count <= 0 || in->clauseLength <= 0) return;
  int32_t end = in->clauseStart + in->clauseLength;
  if (at + count <= in->clauseStart) {
    in->clauseStart -= count;
  } else if (at < end) {
    int32_t overlap = std::min(end, at + count) - std::max(in->clauseStart, at);
    in->clauseLength -= std::max(0, overlap);
    if (at < in->clauseStart) in->clauseStart = at;
  }
}

void startComposition(vinput *input) {
  vtextviewInput *in = asInput(input);
  vtextview *view = in->view;
  in->start = in->cursor = (view && view->selection) ? view->selection->start : 0;
  in->length = in->clauseStart = in->clauseLength = 0;
  // Flags left from an earlier composition are cleared; a BUSY still set would make applyUpdate
  // drop every update.
  in->flags &= ~(_vtextviewINPUT_BUSY | _vtextviewINPUT_COMPOSING | _vtextviewINPUT_INSERTING);
}

// Reads the characters back and compares them. A failure while reading counts as a mismatch, and a
// count of zero matches when nothing is read.
bool insertedLiterally(vtext *text, int32_t at, const char *characters, int32_t count) {
  char room[128];
  // Up to 128 bytes fit the local array; only a longer buffer comes from the heap, and the guard
  // tells them apart by comparing the pointers.
  char *buffer = count <= static_cast<int32_t>(sizeof room) ? room : static_cast<char *>(vmemAlloc(static_cast<size_t>(count)));
  struct Free {
    char *buffer, *room;
    ~Free() {
      if (buffer != room) vmemFree(buffer);
    }
  } release{buffer, room};
  bool equal = false;
  vexWITH_HANDLING {
    int32_t got = vtextCopyRange(text, at, at + count, buffer, count);
    equal = got == count && std::memcmp(buffer, characters, static_cast<size_t>(count)) == 0;
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  return equal;
}

// Works in a fixed order: replace characters, check that the text took them as given, style them,
// advance past committed ones, then place the caret. Without characters the edit and its check are
// skipped.
void applyUpdate(vinput *input, const vtextviewCompositionUpdate *u) {
  vtextviewInput *in = asInput(input);
  vtextview *view = in->view;
  if (!u || has(in, _vtextviewINPUT_BUSY) || !view || !view->text || !view->selection) return;
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  int32_t start = in->start;
  // The length before the update is kept because in->length changes below, while the caret after
  // an abandoned update is counted from the old one: start 5, length 3 and a growth of 2 put it at
  // 10.
  const int32_t length = in->length;
  const int32_t insertCount = std::max(0, u->insertCount);
  const int32_t deleteCount = std::max(0, u->deleteCount);
  if (u->characters) {
    // During a composition a selection is only collapsed to the start, since the update names its
    // own deletions. Otherwise the selected text is replaced: it is deleted as an undo step of its
    // own and the composition starts where it stood.
    if (selection->end > selection->start) {
      if (has(in, _vtextviewINPUT_COMPOSING)) {
        vtextSetSelectionRange(text, selection, in->start, in->start);
      } else {
        vtextDeleteSelection(text, selection);
        _vtextviewCloseUndoGroup(view, "Delete");
        in->start = start = selection->start;
      }
    }
    const int32_t at = in->start + u->offset;
    const int32_t before = text->length;
    int32_t deleted = 0;
    bool beyond = u->offset < 0 || at > text->length;
    if ((deleteCount > 0 || insertCount > 0) && !beyond) {
      vtextSelection *work = vtextCreateSelection(text);
      struct Drop {
        vtext *text;
        vtextSelection *work;
        ~Drop() { vtextDestroySelection(text, work); }
      } drop{text, work};
      // The deletion stops at the text's end: asking for 5 at position 8 of a text of 10 deletes
      // 2, and the later sums use that 2.
      const int32_t to = std::min(at + deleteCount, text->length);
      deleted = to - at;
      vtextSetSelectionRange(text, work, at, to);
      set(in, _vtextviewINPUT_INSERTING, true);
      // While INSERTING is on, _vtextviewInputTextWillChange returns early; otherwise this
      // replacement could pass for an outside edit and end the composition it belongs to.
      struct Clear {
        vtextviewInput *in;
        ~Clear() { set(in, _vtextviewINPUT_INSERTING, false); }
      } clear{in};
      vtextReplaceSelection(text, work, u->characters, insertCount);
      _vtextviewCloseUndoGroup(view, "IM Insert");
      // An update may delete past the composition: it never counts fewer
      // than no characters, nor more than the text holds after its start.
      in->length = std::clamp(in->length + insertCount - deleted, 0, std::max(0, text->length - in->start));
      adjustClause(in, u->offset, deleted);
    }
    // Inserting 3 and deleting 2 must grow the text by exactly 1. Four extra characters of indent
    // would make it 5 and abandon the composition. Reading back also catches a change that keeps
    // the count but alters characters.
    const int32_t grown = text->length - before;
    if (beyond || grown != insertCount - deleted || !insertedLiterally(text, at, u->characters, insertCount)) {
      // The text did not take the characters as they were (overstrike,
      // auto indent), or the change lay beyond it.
      abandon(in, beyond ? start - 1 : start + grown + length);
      return;
    }
  }
  // Even without attributes an update keeps the composition going if it lies past the start, or if
  // it inserts nothing and its further count is above zero.
  bool composing = u->offset > 0 || (insertCount == 0 && u->further > 0);
  if (insertCount > 0 && u->attributes) {
    const int32_t at = in->start + u->offset;
    // An update without characters only restyles what is there, so the old styles have to go
    // before the new ones are applied.
    if (!u->characters) {
      removeBothStyles(text, at, at + insertCount);
    }
    bool clauseFound = false;
    // Neighbours with equal attributes share one pass: 2 2 1 1 1 gives an underlined run of two
    // and an inverted run of three.
    for (int32_t i = 0; i < insertCount;) {
      int32_t j = i;
      while (j < insertCount && u->attributes[j] == u->attributes[i]) ++j;
      const uint8_t value = u->attributes[i];
      // Clamped to the text: an update may name offsets outside it.
      const int32_t from = std::clamp(at + i, 0, text->length), to = std::clamp(at + j, from, text->length);
      // Bit 0x1 inverts and the first such run becomes the clause; the exact value 4 inverts
      // without marking a clause. Bit 0x2 underlines as well, so 3 gets both styles.
      if (value & 0x1) {
        applyFixed(text, state.invert, from, to);
        if (!clauseFound) {
          clauseFound = true;
          in->clauseStart = from - in->start;
          in->clauseLength = to - from;
        }
        composing = true;
      } else if (value == 4) {
        applyFixed(text, state.invert, from, to);
        composing = true;
      }
      if (value & 0x2) {
        applyFixed(text, state.underline, from, to);
        composing = true;
      }
      i = j;
    }
    // A clause starting outside the composition or reaching past the text is dropped; with a
    // length of 0, adjustClause leaves it alone.
    if (in->clauseStart < 0 || in->clauseStart > in->length ||
        in->start + in->clauseStart + in->clauseLength > text->length)
      in->clauseStart = in->clauseLength = 0;
  }
  set(in, _vtextviewINPUT_COMPOSING, composing);
  in->start += std::max(0, u->committed);
  // The local start is still the one before the commit, and the cursor is counted from there:
  // start 5, 3 committed and cursor 3 put the caret at 8, where in->start now stands too.
  if (u->characters || in->length > 0) placeCaretAt(view, start + u->cursor);
  if (u->committed > 0) {
    vtextviewScrollToSelection(view, 24);
    in->length = in->clauseStart = in->clauseLength = 0;
  } else if (in->length > 0) {
    vtextviewScrollToSelection(view, 24);
  }
  in->cursor = u->cursor;
  // The next line move aims for the column where the composition left the caret.
  view->goalX = view->caret.x;
}

// Nothing is released here beyond what the base class holds: the view is only pointed to and the
// styles are shared.
void inputDestroy(vinstance *instance) { vclassGetSlot(vinputGetDefaultClass(), vinstanceSLOT_DESTROY)(instance); }

// Both tests are false for a view without an input object, so callers may use view->input once
// either holds. Enabled is this module's own switch, active the state kept by the base input.
bool enabled(const vtextview *view) { return view->input && has(view->input, _vtextviewINPUT_ENABLED); }
bool active(const vtextview *view) { return view->input && (view->input->input.flags & vinputACTIVE); }

vtextStyle *makeStyle(int name) {
  vtextStyle *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  vtextAttributesSetBoolean(&style->object, vtextGetName(name), 1);
  return style;
}

}  // namespace

vclass *_vtextviewGetInputClass(void) {
  return vclassBuildOnce(&state.cls, vinputGetDefaultClass, vinputRECORD_SIZE, sizeof(vtextviewInput),
                         "_vtextviewInputClass", vclassSlot(vinstanceSLOT_INIT, inputInit),
                         vclassSlot(vinstanceSLOT_DESTROY, inputDestroy),
                         vclassSlot(vtextviewInputSLOT_START, startComposition),
                         vclassSlot(vtextviewInputSLOT_UPDATE, applyUpdate));
}

// Gives null before set-up and after shutdown.
vtextStyle *_vtextviewGetInputStyle(int invert) { return invert ? state.invert : state.underline; }

void _vtextviewInputSetUp(void) {
  _vtextviewGetInputClass();
  if (!state.underline) state.underline = makeStyle(vtextNAME_UNDERLINE);
  // Relies on the name numbering: the invert name has to stay directly after the underline name.
  if (!state.invert) state.invert = makeStyle(vtextNAME_UNDERLINE + 1);  // "Invert"
}

void _vtextviewInputShutdown(void) {
  // The pointer is cleared before the style is destroyed, so a second shutdown does nothing and a
  // later set-up makes new styles.
  if (vtextStyle *style = std::exchange(state.underline, nullptr)) vinstanceDestroy(&style->object.instance);
  if (vtextStyle *style = std::exchange(state.invert, nullptr)) vinstanceDestroy(&style->object.instance);
}

void _vtextviewCreateInput(vtextview *view) {
  if (view->input) return;
  vtextviewInput *in = reinterpret_cast<vtextviewInput *>(vinstanceCreate(_vtextviewGetInputClass()));
  in->view = view;
  view->input = in;
}

void _vtextviewDestroyInput(vtextview *view) {
  // The view lets go of its input first, so anything that looks at the view during deactivation
  // finds none.
  vtextviewInput *in = std::exchange(view->input, nullptr);
  if (!in) return;
  vinputDeactivate(&in->input);
  vinstanceDestroy(&in->input.instance);
}

void _vtextviewInputActivate(vtextview *view) {
  vdialogItemList *list = vdialogItemGetItemList(&view->item);
  vwindow *window = vdialogItemGetWindow(&view->item);
  if (!list || !enabled(view) || !window) return;
  // The window is set before activation, and the areas are sent after it, because both area
  // functions return at once while the input is inactive.
  vinputSetWindow(&view->input->input, window);
  vinputActivate(&view->input->input);
  if (view->text) {
    _vtextviewInputSetCaretArea(view);
    _vtextviewInputSetClientArea(view);
  }
}

void _vtextviewInputDeactivate(vtextview *view) {
  if (view->input) vinputDeactivate(&view->input->input);
}

void _vtextviewInputFocusChanged(vtextview *view, int in) {
  if (!enabled(view)) return;
  if (in)
    vinputNotifyFocusIn(&view->input->input);
  else
    vinputNotifyFocusOut(&view->input->input);
}

void _vtextviewInputSetClientArea(vtextview *view) {
  if (!active(view)) return;
  vrect area = *vtextviewGetContentRect(view);
  if (vdialogItemList *list = vdialogItemGetItemList(&view->item)) {
    vrect out;
    vdialogItemListTransformRectClipped(list, &area, &out);
    area = out;
  }
  vinputSetClientArea(&view->input->input, area.x, area.y, area.width, area.height);
}

void _vtextviewInputSetCaretArea(vtextview *view) {
  vdialogItemList *list = vdialogItemGetItemList(&view->item);
  vtextviewInput *in = view->input;
  vtext *text = view->text;
  if (!list || !active(view) || !view->selection || !text) return;
  if (has(in, _vtextviewINPUT_BUSY)) return;
  // Outside a composition the start follows the caret; during one it has to stay put, since update
  // offsets count from it.
  if (!has(in, _vtextviewINPUT_COMPOSING)) in->start = view->selection->start;
  const vrect content = *vtextviewGetContentRect(view);
  const int32_t position = std::clamp(view->selection->start, 0, text->length);
  const int32_t line = vtextGetLineOfPosition(text, position);
  vrect band;
  _vtextviewGetLineRect(view, line, line, &band);
  vtextLineInfo info;
  vtextGetLineInfo(text, line, &info);
  int x = content.x + vtextGetOffsetOfPosition(text, position) - view->scrollX;
  // The point sent is at the lower edge of the caret's line, converted by the item list. The last
  // value sent is the height above the baseline: height 16 with descent 4 gives 12.
  int top = band.y + band.height;
  int wx = x, wy = top;
  vdialogItemListTransformPoint(list, x, top, &wx, &wy);
  vinputSetCaretArea(&in->input, wx, wy, info.height, info.height - info.descent);
}

void _vtextviewInputEndComposition(vtextview *view) {
  if (view->input && has(view->input, _vtextviewINPUT_COMPOSING)) endComposition(view->input);
}

int _vtextviewInputIsComposing(vtextview *view) {
  return enabled(view) && has(view->input, _vtextviewINPUT_COMPOSING) ? 1 : 0;
}

// A positive count is an insertion at the position, a negative one a deletion beginning there. An
// outside edit either ends the composition or moves its start.
void _vtextviewInputTextWillChange(vtextview *view, int32_t position, int32_t count) {
  vtextviewInput *in = view->input;
  if (!in || !active(view) || !enabled(view) || !view->text || count == 0) return;
  if (has(in, _vtextviewINPUT_INSERTING)) return;
  const int32_t end = in->start + in->length;
  if (has(in, _vtextviewINPUT_COMPOSING)) {
    // Only edits reaching inside count. For a composition from 5 to 8, inserting at 6 ends it but
    // at 5 or 8 does not; deleting 2 at 7 ends it, deleting 2 at 3 does not.
    bool overlaps = count > 0 ? (position > in->start && position < end)
                              : (position < end && position - count > in->start);
    if (overlaps) {
      endComposition(in);
      return;
    }
  }
  if (has(in, _vtextviewINPUT_BUSY)) return;
  // Edits wholly before the start shift it: from 5, inserting 3 at 5 gives 8 and deleting 2 at 3
  // gives 3.
  if (count > 0 ? position <= in->start : position - count <= in->start) in->start += count;
}

void vtextviewSetInputEnabled(vtextview *view, int on) {
  _vtextviewCreateInput(view);
  vtextviewInput *in = view->input;
  const bool now = has(in, _vtextviewINPUT_ENABLED);
  const bool wanted = on != 0;
  // The input method hears of the switch only when it changes something for a focused view in an
  // item list. Focus-out is sent while the flag is still on, focus-in once it is on again.
  const bool tell = vdialogItemGetItemList(&view->item) && view->focused && now != wanted;
  if (tell && !wanted) vinputNotifyFocusOut(&in->input);
  set(in, _vtextviewINPUT_ENABLED, wanted);
  if (tell && wanted) vinputNotifyFocusIn(&in->input);
}
