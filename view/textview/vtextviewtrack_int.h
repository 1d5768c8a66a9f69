// What the text view's tracking, observer, input and clipboard files share
// beyond the view's own internal header: clipboard requests and copies, the
// undo groups, insertion at the selection, paging, and the input object's
// part in edits.
#pragma once

#include <cstdint>

#include "view/textview/vtextview_int.h"
#include "window/native/vinput.h"

// ---- clipboards and undo (vtextviewclip*.cpp) ------------------------------------------------------

enum : int { _vtextviewCLIP_GLOBAL = 0, _vtextviewCLIP_SELECTION = 1 };

// Asks the clipboard to deliver its contents to the view: the paste
// handler replaces the view's selection with them (undo group "Paste").
// A request remembers its view; deliveries follow in request order.
void _vtextviewClipRequest(vtextview *view, int which);
// Puts the characters [start, end) of the view's text on the clipboard as
// a native string scrap.
void _vtextviewClipCopy(vtextview *view, int which, int32_t start, int32_t end);
// Replaces the view's selection with the characters and closes the undo
// group; a text that would pass its length limit stays unchanged and the
// display beeps. 1 when inserted.
int _vtextviewInsertAtSelection(vtextview *view, const char *characters, int32_t count, const char *group);
// Closes the text's pending undo list under the name: wrapped in a view
// undo action, performed once and handed to the view's undo hook
// (destroyed without one). Nothing without a pending list.
void _vtextviewCloseUndoGroup(vtextview *view, const char *name);
vclass *_vtextviewGetUndoActionClass(void);
// The requests waiting for a delivery (for tests).
int32_t _vtextviewCountClipRequests(void);

// ---- tracking (vtextviewtrack*.cpp) -----------------------------------------------------------------

// A page step: 0 left, 1 up, 2 right, 3 down, as a scroll bar would.
void _vtextviewPageStep(vtextview *view, int direction);
// Auto insert for a press at the point (TextViewFlags 0x200).
void _vtextviewAutoInsert(vtextview *view, int x, int y);
// The view of the gesture being tracked, or none.
vtextview *_vtextviewTrackedView(void);

// ---- observer (vtextviewobserve*.cpp) ---------------------------------------------------------------

// The depth of the edit snapshot stack (for tests).
int32_t _vtextviewObserverDepth(void);

// ---- input (vtextviewinput*.cpp) --------------------------------------------------------------------

// Called by the observer before every insertion or deletion of the text: a
// composition that the edit overlaps ends, one after it moves.
void _vtextviewInputTextWillChange(vtextview *view, int32_t position, int32_t count);

// The input object: the platform's input-method context with the view's
// composition state.
enum : uint32_t {
  _vtextviewINPUT_ENABLED = 0x1,
  _vtextviewINPUT_BUSY = 0x2,       // an update is being applied: nested notifications are ignored
  _vtextviewINPUT_COMPOSING = 0x4,  // composition characters are in the text
  _vtextviewINPUT_INSERTING = 0x8,  // the view inserts composition characters itself
};

struct vtextviewInput {
  vinput input;
  vtextview *view;
  uint32_t flags;
  int32_t start;   // text position where the composition begins
  int32_t length;  // composition characters in the text
  int32_t cursor;  // the input method's cursor offset of the last update
  int32_t clauseStart;  // the converted clause, from the composition start (0 when none)
  int32_t clauseLength;
};

// A composition update (the argument of slot 14): at `offset` within the
// composition, `deleteCount` characters go and `insertCount` come (the
// characters, or none for an attribute-only update); `committed` leading
// characters are final; `further` only decides whether a composition
// remains; `attributes` has a byte per inserted character (or none).
typedef struct vtextviewCompositionUpdate {
  int32_t offset;
  int32_t deleteCount;
  int32_t insertCount;
  int32_t committed;
  int32_t further;
  const char *characters;
  int32_t cursor;
  const uint8_t *attributes;
} vtextviewCompositionUpdate;

typedef void (*vtextviewInputStartFunc)(vinput *input);
typedef void (*vtextviewInputUpdateFunc)(vinput *input, const vtextviewCompositionUpdate *update);
inline constexpr vclassSlotId<13, vtextviewInputStartFunc> vtextviewInputSLOT_START{};
inline constexpr vclassSlotId<14, vtextviewInputUpdateFunc> vtextviewInputSLOT_UPDATE{};

// "_vtextviewInputClass", and the two styles compositions are shown in.
vclass *_vtextviewGetInputClass(void);
vtextStyle *_vtextviewGetInputStyle(int invert);
