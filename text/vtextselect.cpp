// Selections: the registered table, creation, copying and destruction,
// ranges and modes, selecting lines, and how selections follow edits.
#include <algorithm>

#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"

// Keeps the selections of a text and moves them when the text is edited. A registered selection
// sits in text->selections at its own index, and destroying it leaves a null place for a later
// one, so whoever walks the table must skip nulls. Observers hear of a range change in two phases,
// 0 before and 1 after. After an edit, vtextAdjustSelections works out where the other selections
// belong and _vtextPlaceSelection puts them there.
vtextSelection *_vtextSelectionPoolAlloc(void);
void _vtextSelectionPoolFree(vtextSelection *selection);

vtextSelection *vtextCreateSelection(vtext *text) {
  int32_t index = 0;
  // The scan has no bound of its own: it depends on freeSelections matching the number of null
  // places. With places 0 and 2 taken and 1 null, the new selection gets index 1.
  if (text->freeSelections > 0) {
    while (text->selections[index]) ++index;
    --text->freeSelections;
  } else {
    _vtextAppendTableEntry(reinterpret_cast<void ***>(&text->selections), &text->selectionCount,
                           vtextMAX_SELECTIONS);
    index = text->selectionCount - 1;
  }
  vtextSelection *selection = _vtextSelectionPoolAlloc();
  vtextInitSelection(text, selection);
  // Initialising set the index to -1, so the real one must be stored afterwards.
  selection->index = static_cast<int16_t>(index);
  text->selections[index] = selection;
  vtextSetSelectionRange(text, selection, 0, 0);
  return selection;
}

void vtextDestroySelection(vtext *text, vtextSelection *selection) {
  // An index of -1 marks a selection that was not registered, such as one set up by
  // vtextInitSelection in the caller's own memory; it must not reach the pool.
  if (!selection || selection->index < 0) return;
  if (selection->index < text->selectionCount && text->selections[selection->index] == selection) {
    // The place is emptied and not closed up, because the other selections store their own
    // indexes.
    text->selections[selection->index] = nullptr;
    ++text->freeSelections;
  }
  _vtextSelectionPoolFree(selection);
}

void vtextInitSelection(vtext *text, vtextSelection *selection) {
  *selection = vtextSelection{0, 0, 0, text, -1, vtextSELECTION_NORMAL, -1, -1};
}

void vtextCopySelection(vtext *text, const vtextSelection *source, vtextSelection *destination) {
  // With a null text the copy is made without telling anyone.
  auto notify = [&](int phase) {
    if (text) vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, destination, phase);
  };
  notify(0);
  // The index and the text are not copied, so a registered destination keeps its place in the
  // table. The fields are assigned directly, so even an extending destination takes the source's
  // exact range.
  destination->start = source->start;
  destination->end = source->end;
  destination->length = source->length;
  destination->mode = source->mode;
  destination->startOffset = source->startOffset;
  destination->endOffset = source->endOffset;
  notify(1);
}

void vtextInitSelectionCopy(vtext *text, const vtextSelection *source, vtextSelection *destination) {
  // The destination must hold valid values first, because the phase 0 notification shows it to
  // observers before the copy.
  vtextInitSelection(text, destination);
  vtextCopySelection(destination->text, source, destination);
}

vtextSelection *vtextCloneSelection(vtext *text, const vtextSelection *source) {
  vtextSelection *selection = vtextCreateSelection(text);
  vtextCopySelection(text, source, selection);
  return selection;
}

namespace {
void checkMode(int mode) {
  // Tested first, so that this mode gets its own exception and not the range one.
  if (mode == vtextSELECTION_UNSUPPORTED) _vexGenerate(&vexModuleUnimplementedClass, vexEND);
  if (mode < 0 || mode > vtextSELECTION_EXTENDING) _vexGenerate(&vexArgRangeClass, vexEND);
}
}  // namespace

void vtextSetSelectionMode(vtext *text, vtextSelection *selection, int mode) {
  checkMode(mode);
  if (selection->mode == mode) return;
  // Mode changes are announced with phases 1 and 2, unlike the 0 and 1 of range changes. Setting
  // the present mode again announces nothing.
  if (text) vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_MODE_CHANGED)(text, selection, 1);
  selection->mode = static_cast<uint8_t>(mode);
  if (text) vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_MODE_CHANGED)(text, selection, 2);
}

void vtextSetSelectionModeQuietly(vtext *, vtextSelection *selection, int mode) {
  checkMode(mode);
  selection->mode = static_cast<uint8_t>(mode);
}

void _vtextSetSelectionRangeDefault(vtext *text, vtextSelection *selection, int32_t start, int32_t end) {
  // Positions are clamped to the text: a range past it would make the next
  // edit work outside the characters.
  vtextClampPosition(text, &start);
  vtextClampPosition(text, &end);
  // While the editing flag is set, phase 0 is left out here; vtextAdjustSelections sends it when
  // called with position -1.
  if (!_vtextModule()->editing)
    vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, selection, 0);
  if (start > end) std::swap(start, end);
  // The new range is united with the old one, so an extending selection cannot shrink: 5 to 10
  // extended by 8 to 20 becomes 5 to 20. The swap above must come first, or the minimum and
  // maximum would be taken of reversed ends.
  if (selection->mode == vtextSELECTION_EXTENDING) {
    start = std::min(selection->start, start);
    end = std::max(selection->end, end);
  }
  selection->start = start;
  selection->end = end;
  selection->length = end - start;
  selection->startOffset = selection->endOffset = -1;
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, selection, 1);
}

void _vtextSelectLinesDefault(vtext *text, vtextSelection *selection, int32_t first, int32_t last, int how) {
  if (first == -1) {
    first = vtextGetLineOfPosition(text, selection->start);
    last = first + vtextCountSelectionLines(text, selection) - 1;
  }
  // 2 keeps the first line, 3 and 4 the last, and 5 widens to whole paragraphs. Other values leave
  // the lines as given.
  if (how == 2) last = first;
  else if (how == 3 || how == 4) first = last;
  else if (how == 5) {
    vtextGetParagraphBounds(text, first, &first, nullptr);
    vtextGetParagraphBounds(text, last, nullptr, &last);
  }
  int32_t start = vtextGetLineStart(text, first);
  int32_t end = last >= text->lineCount ? text->length : vtextGetLineStart(text, last + 1);
  // The line end is left out only when there is one.
  if (how == 4 && end > start && *vtextGetCharPointer(text, end - 1) == static_cast<char>(vtextGetLineEndChar(text)))
    --end;
  vtextSetSelectionRange(text, selection, start, end);
}

void vtextAdjustSelections(vtext *text, vtextSelection *edited, int32_t position, int32_t delta) {
  // By index, reading the table again each time: an observer may destroy
  // a selection meanwhile.
  for (int32_t i = 0; i < text->selectionCount; ++i) {
    vtextSelection *selection = text->selections[i];
    if (!selection || selection == edited) continue;
    // This is the call before an edit: the other selections are announced with phase 0 and nothing
    // moves.
    if (position == -1) {
      vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, selection, 0);
      continue;
    }
    int32_t start = selection->start, end = selection->end;
    if (delta >= 0) {
      // Inserting 3 characters at 10 turns 10 to 14 into 10 to 17 and 4 to 10 into 4 to 13, so
      // text added at either edge joins the selection. An empty selection at 10 would grow by the
      // same rule, so its end is put back on its start.
      bool empty = start == end;
      if (start > position) start += delta;
      if (end >= position) end += delta;
      if (empty) end = start;
    } else {
      // For a removal, position is the end of the removed part and q its start. With position 15
      // and delta -5, q is 10: 12 to 20 becomes 10 to 15, and 12 to 14 collapses to 10.
      int32_t q = position + delta;
      if (start > position) start += delta;
      else if (start > q) start = q;
      if (end >= position) end += delta;
      else if (end > q) end = q;
    }
    if (start != selection->start || end != selection->end) _vtextPlaceSelection(text, selection, start, end);
  }
}

void _vtextPlaceSelection(vtext *text, vtextSelection *selection, int32_t start, int32_t end) {
  // An extending selection would unite the new range with the old one and
  // keep positions the edit removed: edits place it exactly.
  uint8_t mode = selection->mode;
  if (mode == vtextSELECTION_EXTENDING) selection->mode = vtextSELECTION_NORMAL;
  // Puts the mode back on leaving the function, also through a C++ exception. If an observer set a
  // mode other than normal meanwhile, that one stays.
  struct Restore {
    vtextSelection *selection;
    uint8_t mode;
    ~Restore() {
      if (selection->mode == vtextSELECTION_NORMAL) selection->mode = mode;
    }
  } restore{selection, mode};
  vtextSetSelectionRange(text, selection, start, end);
}
