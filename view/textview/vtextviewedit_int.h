// What the edit commands share with the rest of the text view.
#pragma once

#include <cstdint>

#include "view/textview/vtextviewedit.h"

// Module set-up: the edit command dictionary; shutdown frees it (and takes
// it out of the class command space).
void _vtextviewEditSetUp(void);
void _vtextviewEditShutdown(void);
// The class command space (the dialog item's with the edit commands and
// the look's key bindings) and key map, set on the new class.
void _vtextviewEditBuildClass(vclass *cls);

// The class slots: the dispatcher (34), the query (35), KeyDown (83), the
// caret moves (119) and edge moves (120).
int _vtextviewIssueSelectorSlot(vobject *object, int selector, vdict *arguments);
int _vtextviewQuerySelectorSlot(vobject *object, int selector, vdict *arguments);
int _vtextviewKeyDownSlot(vdialogItem *item, vevent *event);
void _vtextviewMoveCaretSlot(vtextview *view, int direction);
void _vtextviewMoveCaretToEdgeSlot(vtextview *view, int direction);

// ---- helpers of the algorithms (vtextvieweditmove.cpp, vtextvieweditlines.cpp) ------------------

// Whether the character at the position is hidden (a Hidden style while
// hidden text is not shown).
bool _vtextviewEditIsHidden(vtext *text, int32_t position);
// The end of the line before its line end (the text's end on the last line).
int32_t _vtextviewEditLineEnd(vtext *text, int32_t line);
// The selection's last line: an end just after a line end does not count
// the following line.
int32_t _vtextviewEditLastLine(vtext *text, int32_t start, int32_t end);
// Copies the range to the global clipboard: false, with a beep, when the
// system clipboard refused it (another program holds it open).
bool _vtextviewEditCopy(vtextview *view, int32_t start, int32_t end);
// Sets the view's selection to the range (the selection's own mode joins).
void _vtextviewEditSelect(vtextview *view, int32_t start, int32_t end);
// Word moves (forward or backward); select: the word at the new position
// is selected; extend: joined to the old selection. 1 when a position was
// found.
int _vtextviewEditWordMove(vtextview *view, vtextSelection *selection, bool forward, bool select, bool extend);
void _vtextviewEditTranspose(vtextview *view, int type);  // 0 characters, 1 words, 2 lines
void _vtextviewEditWholeLines(vtextview *view);
void _vtextviewEditDuplicate(vtextview *view, bool lines);
// Case command 53-56 over the selection; replaying: an undo action runs it
// (no undo recorded, no group closed).
void _vtextviewEditChangeCase(vtextview *view, vtextSelection *selection, int command, bool replaying);
void _vtextviewEditShift(vtextview *view, int amount, bool align);
void _vtextviewEditSortLines(vtextview *view);
// The case translation of the command for one character; for Capitalize,
// `inWord` carries whether the previous character was a word character.
int _vtextviewEditCaseOf(vtext *text, int command, const char *character, bool *inWord);
