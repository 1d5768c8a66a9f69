// The editing algorithms of a text view that rewrite characters:
// transpose, whole lines, duplicate, case change, shift and align, sort.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "dialog/item/vdialogitem.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit_int.h"
#include "view/textview/vtextviewtrack_int.h"

namespace {

constexpr int kScrollBoth = vtextviewSCROLL_HORIZONTAL | vtextviewSCROLL_VERTICAL;

std::string copyRange(vtext *text, int32_t start, int32_t end) {
  std::string out(static_cast<size_t>(std::max(0, end - start)), '\0');
  if (!out.empty()) out.resize(static_cast<size_t>(vtextCopyRange(text, start, end, out.data(), end - start)));
  return out;
}

// A selection registered with the text (it follows edits), destroyed with
// the holder.
struct WorkingCopy {
  vtext *text;
  vtextSelection *selection;
  WorkingCopy(vtext *t, const vtextSelection *from) : text(t), selection(vtextCloneSelection(t, from)) {
    vtextSetSelectionModeQuietly(text, selection, vtextSELECTION_NORMAL);
  }
  ~WorkingCopy() { vtextDestroySelection(text, selection); }
  WorkingCopy(const WorkingCopy &) = delete;
  WorkingCopy &operator=(const WorkingCopy &) = delete;
};

// The view's highlight hidden while lines are processed: every batch the
// processing puts back moves the selection, and a shown highlight would be
// inverted off and on again over the visible lines for each of them. Shown
// again (once) on every exit.
struct HiddenHighlight {
  vtextview *view;
  bool shown = false;
  explicit HiddenHighlight(vtextview *v) : view(v) { vtextviewChangeBracket(view, vtextviewBRACKET_BEGIN); }
  void show() {
    shown = true;
    vtextviewChangeBracket(view, vtextviewBRACKET_END);
  }
  ~HiddenHighlight() {
    if (!shown) vexDiscarding([&] { vtextviewChangeBracket(view, vtextviewBRACKET_END); });
  }
  HiddenHighlight(const HiddenHighlight &) = delete;
  HiddenHighlight &operator=(const HiddenHighlight &) = delete;
};

void replaceRange(vtext *text, vtextSelection *s, int32_t start, int32_t end, const std::string &with) {
  vtextSetSelectionRange(text, s, start, end);
  vtextReplaceSelection(text, s, with.data(), static_cast<int32_t>(with.size()));
}

// ---- the case-change undo action ------------------------------------------------------------------

struct CaseUndo {
  vundoAction action;
  vtextview *view;
  int32_t start, end;  // the range changed
  int command;
  char *saved;  // the characters before the change
  int32_t savedLength;
};

vclass *gCaseUndoClass;

void caseUndoInit(vinstance *instance) {
  vclassGetSlot(vundoGetActionClass(), vinstanceSLOT_INIT)(instance);
  auto *undo = reinterpret_cast<CaseUndo *>(instance);
  undo->view = nullptr;
  undo->start = undo->end = 0;
  undo->command = 0;
  undo->saved = nullptr;
  undo->savedLength = 0;
}

void caseUndoDestroy(vinstance *instance) {
  auto *undo = reinterpret_cast<CaseUndo *>(instance);
  if (undo->saved) vmemFree(undo->saved);
  undo->saved = nullptr;
  vclassGetSlot(vundoGetActionClass(), vinstanceSLOT_DESTROY)(instance);
}

void save(CaseUndo *undo, vtext *text) {
  std::string now = copyRange(text, undo->start, undo->end);
  char *copy = static_cast<char *>(vmemAlloc(now.size() + 1));
  std::memcpy(copy, now.data(), now.size());
  if (undo->saved) vmemFree(undo->saved);
  undo->saved = copy;
  undo->savedLength = static_cast<int32_t>(now.size());
}

void caseUndoPerform(vundoAction *action) {
  auto *undo = reinterpret_cast<CaseUndo *>(action);
  vtextview *v = undo->view;
  if (v && v->text && undo->end <= v->text->length) {
    vtext *text = v->text;
    vtextSelection *range = vtextCreateSelection(text);
    struct Destroy {
      vtext *text;
      vtextSelection *s;
      ~Destroy() { vtextDestroySelection(text, s); }
    } destroy{text, range};
    vtextSetSelectionRange(text, range, undo->start, undo->end);
    if (action->state == vundoSTATE_DONE) {
      vtextReplaceSelection(text, range, undo->saved, undo->savedLength);
    } else if (action->state == vundoSTATE_UNDONE) {
      save(undo, text);
      _vtextviewEditChangeCase(v, range, undo->command, true);
    }
  }
  vclassGetSlot(vundoGetActionClass(), vundoSLOT_PERFORM)(action);
}

const char *caseUndoName(vundoAction *) { return "Case Change"; }

vclass *caseUndoClass() {
  return vclassBuildOnce(&gCaseUndoClass, vundoGetActionClass, vundoRECORD_SIZE, sizeof(CaseUndo),
                         "_vtextviewCaseUndoAction", vclassSlot(vinstanceSLOT_INIT, caseUndoInit),
                         vclassSlot(vinstanceSLOT_DESTROY, caseUndoDestroy),
                         vclassSlot(vundoSLOT_GET_ACTION_NAME, caseUndoName),
                         vclassSlot(vundoSLOT_PERFORM, caseUndoPerform));
}

// ---- line processing callbacks --------------------------------------------------------------------
//
// The callbacks take no data: the operation in progress is kept here for
// the one processing run at a time.

struct CaseRun {
  vtext *text;
  int command;
} gCase;

int caseLine(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *) {
  if (!source) return 0;
  if (*count < length) return 1;
  bool inWord = false;
  for (int32_t i = 0; i < length; ++i)
    output[i] = static_cast<char>(_vtextviewEditCaseOf(gCase.text, gCase.command, source + i, &inWord));
  *count = length;
  return 0;
}

struct ShiftRun {
  int amount;
  bool align;
  bool first;
  int32_t firstBlanks;
} gShift;

int shiftLine(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *) {
  if (!source) return 0;
  int32_t blanks = 0;
  while (blanks < length && source[blanks] == ' ') ++blanks;
  int32_t want = blanks;
  if (gShift.align) {
    if (gShift.first) gShift.firstBlanks = blanks;
    want = gShift.firstBlanks;
  } else {
    want = std::max<int32_t>(0, blanks + gShift.amount);
  }
  int32_t rest = length - blanks;
  if (*count < want + rest) return 1;
  std::memset(output, ' ', static_cast<size_t>(want));
  std::memcpy(output + want, source + blanks, static_cast<size_t>(rest));
  *count = want + rest;
  gShift.first = false;
  return 0;
}

// A line of the sorted block: where its characters lie in the text (a
// display line lies in one chunk, which the sort leaves as it is). Lines compare by their first min(length a, length b) bytes,
// unsigned.
struct SortLine {
  uint64_t key;     // its first eight bytes, the first the most significant (lines of eight or more)
  const char *characters;
  int32_t length;   // the characters as the text held them, line end included when it has one
  bool addedLineEnd;  // the text's last line, lent a line end for the reassembly
};

constexpr int32_t kKeyBytes = 8;

uint64_t keyOf(const char *characters, int32_t length) {
  uint64_t key = 0;
  for (int32_t i = 0; i < kKeyBytes; ++i)
    key = key << 8 | (i < length ? static_cast<unsigned char>(characters[i]) : 0u);
  return key;
}

// Two lines of eight bytes or more whose first eight differ compare by
// their keys, as the bytes would (the sort reads the text only when they
// do not decide).
int compareLines(const SortLine &a, const SortLine &b) {
  if (a.length >= kKeyBytes && b.length >= kKeyBytes && a.key != b.key) return a.key < b.key ? -1 : 1;
  size_t n = static_cast<size_t>(std::min(a.length, b.length));
  return std::memcmp(a.characters, b.characters, n);
}

// A merge sort: the comparison is not a strict weak order (a prefix line
// equals lines that differ among themselves), so a sort that relies on one
// may read past its range.
void sortLines(std::vector<SortLine> &lines) {
  std::vector<SortLine> scratch(lines.size());
  for (size_t width = 1; width < lines.size(); width *= 2) {
    for (size_t low = 0; low < lines.size(); low += 2 * width) {
      size_t mid = std::min(low + width, lines.size()), high = std::min(low + 2 * width, lines.size());
      size_t i = low, j = mid, k = low;
      while (i < mid && j < high) scratch[k++] = compareLines(lines[j], lines[i]) < 0 ? lines[j++] : lines[i++];
      while (i < mid) scratch[k++] = lines[i++];
      while (j < high) scratch[k++] = lines[j++];
    }
    lines.swap(scratch);
  }
}

}  // namespace

int _vtextviewEditCaseOf(vtext *text, int command, const char *character, bool *inWord) {
  int c = static_cast<unsigned char>(*character);
  switch (command) {
    case vtextviewSELECT_UPPER_CASE: return vcharUpper(c);
    case vtextviewSELECT_LOWER_CASE: return vcharLower(c);
    case vtextviewSELECT_CAPITALIZE: {
      bool word = vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_WORD_CHAR)(text, character) != 0;
      bool first = word && !*inWord;
      *inWord = word;
      return word ? (first ? vcharUpper(c) : vcharLower(c)) : c;
    }
    case vtextviewSELECT_TOGGLE_CASE: {
      int upper = vcharUpper(c), lower = vcharLower(c);
      if (upper != c) return upper;  // a lower-case letter
      if (lower != c) return lower;
      return c;
    }
    default: return c;
  }
}

void _vtextviewEditTranspose(vtextview *v, int type) {
  vtext *text = v->text;
  WorkingCopy w(text, v->selection);
  vtextSelection *s = w.selection;
  bool changed = false;
  if (type == 0) {
    int32_t start = s->start, end = s->end;
    if (start > 0 && end < text->length) {
      std::string before = copyRange(text, start - 1, start), at = copyRange(text, end, end + 1);
      replaceRange(text, s, end, end + 1, before);
      replaceRange(text, s, start - 1, start, at);
      changed = true;
    }
  } else if (type == 1) {
    if (_vtextviewEditWordMove(v, s, false, true, false) && s->end > s->start) {
      int32_t aStart = s->start, aEnd = s->end;
      std::string first = copyRange(text, aStart, aEnd);
      vtextSetSelectionRange(text, s, aEnd, aEnd);
      if (_vtextviewEditWordMove(v, s, true, true, false) && s->end > s->start) {
        std::string second = copyRange(text, s->start, s->end);
        replaceRange(text, s, s->start, s->end, first);
        replaceRange(text, s, aStart, aEnd, second);
        changed = true;
      }
    }
  } else {
    int32_t line = vtextGetLineOfPosition(text, s->start);
    if (line < text->lineCount) {
      // The lines' characters change places; their line ends stay, so the
      // last line, which has none, swaps as well as any other.
      int32_t aStart = vtextGetLineStart(text, line), aEnd = _vtextviewEditLineEnd(text, line);
      int32_t bStart = vtextGetLineStart(text, line + 1), bEnd = _vtextviewEditLineEnd(text, line + 1);
      std::string a = copyRange(text, aStart, aEnd), b = copyRange(text, bStart, bEnd);
      replaceRange(text, s, bStart, bEnd, a);
      replaceRange(text, s, aStart, aEnd, b);
      changed = true;
    }
  }
  if (changed) _vtextviewCloseUndoGroup(v, "Transpose");
  vtextviewScrollToSelection(v, kScrollBoth);
}

void _vtextviewEditWholeLines(vtextview *v) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  int32_t first = vtextGetLineOfPosition(text, s->start);
  vtextSelectLines(text, s, first, _vtextviewEditLastLine(text, s->start, s->end), 1);
  vtextviewScrollToSelection(v, kScrollBoth);
}

void _vtextviewEditDuplicate(vtextview *v, bool lines) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  if (lines) _vtextviewEditWholeLines(v);
  // The copy is inserted also when the clipboard refused it.
  _vtextviewEditCopy(v, s->start, s->end);
  std::string copied = copyRange(text, s->start, s->end);
  int32_t first = vtextGetLineOfPosition(text, s->start);
  int32_t n = _vtextviewEditLastLine(text, s->start, s->end) - first + 1;
  int32_t at = first + n <= text->lineCount ? vtextGetLineStart(text, first + n) : text->length;
  int32_t newFirst = first + n;
  // Past a last line without a line end the copy starts a line of its own.
  if (at == text->length && text->length > 0 &&
      *vtextGetCharPointer(text, text->length - 1) != static_cast<char>(vtextGetLineEndChar(text)))
    copied.insert(copied.begin(), static_cast<char>(vtextGetLineEndChar(text)));
  _vtextviewEditSelect(v, at, at);
  if (!_vtextviewInsertAtSelection(v, copied.data(), static_cast<int32_t>(copied.size()), "Paste")) return;
  newFirst = std::min(newFirst, text->lineCount);
  vtextSelectLines(text, s, newFirst, std::min(newFirst + n - 1, text->lineCount), 1);
}

void _vtextviewEditChangeCase(vtextview *v, vtextSelection *selection, int command, bool replaying) {
  vtext *text = v->text;
  if (!replaying) {
    auto *undo = reinterpret_cast<CaseUndo *>(vinstanceCreate(caseUndoClass()));
    vinstanceGuard held(&undo->action.instance);
    undo->view = v;
    undo->start = selection->start;
    undo->end = selection->end;
    undo->command = command;
    save(undo, text);
    undo->action.state = vundoSTATE_DONE;
    if (!text->undo) text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    vundoActionListAppend(text->undo, &undo->action);
    (void)held.release();
  }
  // The characters keep their count, so the selection is put back over
  // them after the lines were replaced.
  const int32_t start = selection->start, end = selection->end;
  {
    HiddenHighlight hidden(v);
    {
      WorkingCopy w(text, selection);
      vtextSetSelectionModeQuietly(text, w.selection, selection->mode);
      gCase = {text, command};
      vtextProcessLines(text, w.selection, caseLine, 0, 0);
    }
    vtextSetSelectionRange(text, selection, start, end);
    hidden.show();
  }
  vtextRecalc(text);
  if (!replaying) _vtextviewCloseUndoGroup(v, "Case Change");
  if (vdialogItemIsOpen(&v->item) && v->selection) {
    vrect lines, content = *vtextviewGetContentRect(v), both;
    _vtextviewGetLineRect(v, -1, -1, &lines);
    vrectIntersect(&lines, &content, &both);
    if (both.width > 0 && both.height > 0) vdialogItemInvalRect(&v->item, &both, 1);
  }
  vtextviewScrollToSelection(v, kScrollBoth);
}

void _vtextviewEditShift(vtextview *v, int amount, bool align) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  int32_t first = vtextGetLineOfPosition(text, s->start);
  int32_t last = _vtextviewEditLastLine(text, s->start, s->end);
  {
    HiddenHighlight hidden(v);
    {
      WorkingCopy w(text, s);
      vtextSelectLines(text, w.selection, first, last, 5);
      gShift = {amount, align, true, 0};
      vtextProcessLines(text, w.selection, shiftLine, vtextPROCESS_PLAIN, 0);
    }
    vtextSelectLines(text, s, first, last, 5);
    hidden.show();
  }
  _vtextviewCloseUndoGroup(v, align ? "Align" : "Shift");
  vtextviewScrollToSelection(v, kScrollBoth);
}

void _vtextviewEditSortLines(vtextview *v) {
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  int32_t first = vtextGetLineOfPosition(text, s->start);
  int32_t last = _vtextviewEditLastLine(text, s->start, s->end);
  int32_t ignored;
  vtextGetParagraphBounds(text, first, &first, &ignored);
  vtextGetParagraphBounds(text, last, &ignored, &last);
  first = std::clamp<int32_t>(first, 1, text->lineCount);
  last = std::clamp<int32_t>(last, first, text->lineCount);
  const char lineEnd = static_cast<char>(vtextGetLineEndChar(text));
  const int32_t blockStart = vtextGetLineStart(text, first);
  const bool endsText = last == text->lineCount;
  const int32_t blockEnd = endsText ? text->length : vtextGetLineStart(text, last + 1);
  // The lines are sorted as places in the text's chunks; a line that
  // would not lie in one piece is read into a copy of its own.
  std::deque<std::string> copies;
  std::vector<SortLine> lines;
  bool unterminated = false;
  lines.reserve(static_cast<size_t>(last - first + 1));
  for (int32_t line = first, start = blockStart; line <= last; ++line) {
    int32_t end = line < last ? vtextGetLineStart(text, line + 1) : blockEnd;
    const char *characters = vtextGetCharPointer(text, start);
    if (end - start > 1 && vtextGetCharPointer(text, end - 1) != characters + (end - start - 1)) {
      copies.push_back(copyRange(text, start, end));
      characters = copies.back().data();
    }
    SortLine entry{keyOf(characters, end - start), characters, end - start, false};
    // The text's unterminated last line gets a line end for the reassembly
    // (sorted into the block it would otherwise join the line after it);
    // it compares by the characters it has. A line that wraps ends without
    // a line end too, and keeps its characters as they are.
    if (line == text->lineCount && (entry.length == 0 || characters[entry.length - 1] != lineEnd)) {
      entry.addedLineEnd = true;
      unterminated = true;
    }
    lines.push_back(entry);
    start = end;
  }
  sortLines(lines);
  // Whether a line, as reassembled, ends with a line end.
  auto endsWithLineEnd = [&](const SortLine &line) {
    return line.addedLineEnd || (line.length > 0 && line.characters[line.length - 1] == lineEnd);
  };
  // The block still ends the text without a line end: the line sorted last
  // gives up its line end, or, when it is a wrapped piece that has none,
  // the last line takes back the one it was lent.
  if (unterminated && !endsWithLineEnd(lines.back())) {
    for (SortLine &line : lines) line.addedLineEnd = false;
    unterminated = false;
  }
  size_t total = 0;
  for (const SortLine &line : lines) total += static_cast<size_t>(line.length) + (line.addedLineEnd ? 1 : 0);
  std::string sorted;
  sorted.reserve(total);
  for (const SortLine &line : lines) {
    sorted.append(line.characters, static_cast<size_t>(line.length));
    if (line.addedLineEnd) sorted += lineEnd;
  }
  if (unterminated) sorted.pop_back();
  {
    WorkingCopy w(text, s);
    replaceRange(text, w.selection, blockStart, blockEnd, sorted);
  }
  vtextSelectLines(text, s, first, std::min(last, text->lineCount), 5);
  _vtextviewCloseUndoGroup(v, "Sort Lines");
  vtextviewScrollToSelection(v, kScrollBoth);
}
