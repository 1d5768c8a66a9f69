// What the text view's source files share: the module record, the drawing
// scratch, drawing brackets and the entry points each part of the view
// offers the others.
#pragma once

#include <cstdint>

#include "runtime/vtimer.h"
#include "view/textview/vtextview.h"

typedef struct vdict vdict;
typedef struct vcommandSpace vcommandSpace;
typedef struct vclipboard vclipboard;

// ---- the drawing scratch -------------------------------------------------------------------------

// At most this many positions of one line are kept; at most
// vtextviewMAX_DRAWN characters are drawn.
inline constexpr int vtextviewSCRATCH_POSITIONS = 1024;
inline constexpr int vtextviewMAX_DRAWN = 1022;
inline constexpr int32_t vtextviewSCRATCH_END = 0x3FFFFFFF;

typedef struct vtextviewScratch {
  // x in 16.16, already shifted by content x - ScrollX - 1; the style that
  // begins there or none. Entry count is the terminator.
  vtextLayoutEntry positions[vtextviewSCRATCH_POSITIONS + 1];
  int32_t count;         // positions copied (characters + 1, at most 1024)
  int32_t hiliteEnd;     // 16.16 x where a highlight running over the line end stops
  int32_t lineEnd;       // 16.16 x of the last position
  int lineEndChar;       // the line ends with the text's line-end character
  vtextview *view;       // whose line the scratch holds, or none
  int32_t lineStart;     // the text position of that line
} vtextviewScratch;

// ---- the module record ---------------------------------------------------------------------------

typedef struct vtextviewModule {
  vclass *cls;
  vclass *observerClass;
  vclass *caseChangeUndoClass;
  vclass *viewUndoClass;
  vcommandSpace *space;
  vdict *lookKeyBindings;
  vdict *keyMap;
  vtextviewScratch *scratch;
  vtextview *scratchView;
  uint8_t pasteOnRelease;
  uint8_t trackingMode;  // 0 none, 1 panning, 2 selecting
  vtimer *blinkTimer;
  vtextview *blinkView;  // the view the blink timer is aimed at
  vevent *keyEvent;      // the key event being handled
  vclipboard *globalClipboard;
  vclipboard *selectionClipboard;
  int32_t lookOptions[5];
  int32_t blinkTime;
  uint8_t hilite;
  // The process-wide scrolling-from-a-bar flag: lifts ScrollTo's 0x2 and
  // 0x4 restrictions.
  uint8_t scrollingFromBar;
  vcolorShared *invisibles;  // the colour of invisible characters, or none
} vtextviewModule;

// The module record (set up by vtextviewGetClass).
vtextviewModule *_vtextviewModule(void);

// ---- geometry and lines (vtextview.cpp, vtextviewdraw.cpp) -----------------------------------------

int _vtextviewLookKind(void);
// Layout on a rectangle (Algorithms of the class: text area, bars, frame).
void _vtextviewLayout(vtextview *view, const vrect *rect);
// The number of visible lines (whole ones plus a partly visible one).
int32_t _vtextviewCountVisibleLines(vtextview *view);
// Lines a..b (or the selection's lines when either is -1); raises "No
// Text Data" without a text.
void _vtextviewGetLineRect(vtextview *view, int32_t first, int32_t last, vrect *out);
// Builds the line cache when there is none: 1 when this call built it.
int _vtextviewBuildLineCache(vtextview *view);
void _vtextviewFreeLineCache(vtextview *view);
// Lays a line out into the scratch.
void _vtextviewLayoutLine(vtextview *view, vtextLineInfo *line);
// Forgets the scratch's line (of this view, or any with none).
void _vtextviewForgetScratch(vtextview *view);
// Draws the selection highlight alone by inversion: 0 when there was no
// non-empty selection to draw. With an explicit range (end -1: a one-pixel
// mark at start) only that band is drawn.
int _vtextviewDrawSelectionHighlight(vtextview *view);
void _vtextviewDrawRangeHighlight(vtextview *view, int32_t start, int32_t end);
// The highlight style in force (focused or not, 0 resolved through the
// look options).
int _vtextviewCurrentHiliteStyle(vtextview *view);

// Drawing brackets: the first nested one opens the drawing state
// (vdialogItemBeginDraw), the last closes it. Clipped to the content
// rectangle when asked.
void _vtextviewBeginDraw(vtextview *view, int clipToContent);
void _vtextviewEndDraw(vtextview *view);

// ---- caret, focus, bars (vtextviewcaret*.cpp) ----------------------------------------------------

void _vtextviewUpdateScrollBars(vtextview *view);
void _vtextviewRegisterCursorRect(vtextview *view);
void _vtextviewUnregisterCursorRect(vtextview *view);
// 1 when the caret may be shown now.
int _vtextviewCaretAllowed(vtextview *view);
void _vtextviewCreateBlinkTimer(void);
void _vtextviewStartBlink(vtextview *view);
void _vtextviewStopBlink(vtextview *view);
// Forgets every piece of module state that names the view.
void _vtextviewForgetView(vtextview *view);
void _vtextviewFocusSlot(vdialogItem *item);
void _vtextviewUnfocusSlot(vdialogItem *item);
void _vtextviewChangeBracketSlot(vtextview *view, int phase);
void _vtextviewSetCaretShownSlot(vtextview *view, int mode);
void _vtextviewPlaceCaretSlot(vtextview *view);
int _vtextviewScrollToSlot(vtextview *view, int32_t line, int32_t x);
void _vtextviewScrollToSelectionSlot(vtextview *view, int flags);

// ---- drawing slots (vtextviewdraw*.cpp) ------------------------------------------------------------

void _vtextviewDrawSlot(vdialogItem *item);
void _vtextviewDrawCaretSlot(vtextview *view, const vrect *rect);
void _vtextviewDrawBorderSlot(vtextview *view, const vrect *rect);
void _vtextviewDrawLineSlot(vtextview *view, vtextLineInfo *line);
void _vtextviewDrawRunDecorationSlot(vtextview *view, const char *characters, int32_t count, vtextStyle *style);
void _vtextviewDrawBackgroundSlot(vtextview *view, const vrect *rect);
void _vtextviewDrawHighlightSlot(vtextview *view, const vrect *rect, int style);
void _vtextviewSetRunAppearanceSlot(vtextview *view, vtextStyle *style);

// ---- pointer tracking and scrolling steps (vtextviewtrack*.cpp) -----------------------------------

int _vtextviewButtonDown(vdialogItem *item, vevent *event);
int _vtextviewButtonUp(vdialogItem *item, vevent *event);
int _vtextviewDrag(vdialogItem *item, vevent *event);
// Module set-up: the auto-scroll timer; shutdown destroys it.
void _vtextviewTrackSetUp(void);
void _vtextviewTrackShutdown(void);
// The view closes or dies: gestures, timers and cached lines naming it go.
void _vtextviewTrackForget(vtextview *view);

// ---- input (vtextviewinput*.cpp) ------------------------------------------------------------------

void _vtextviewInputSetUp(void);
void _vtextviewInputShutdown(void);
void _vtextviewCreateInput(vtextview *view);
void _vtextviewDestroyInput(vtextview *view);
void _vtextviewInputActivate(vtextview *view);
void _vtextviewInputDeactivate(vtextview *view);
void _vtextviewInputFocusChanged(vtextview *view, int in);
void _vtextviewInputSetClientArea(vtextview *view);
void _vtextviewInputSetCaretArea(vtextview *view);
// Ends any composition in the view's text.
void _vtextviewInputEndComposition(vtextview *view);
// 1 while a composition is in the text.
int _vtextviewInputIsComposing(vtextview *view);

// ---- clipboards and undo (vtextviewclip*.cpp) ------------------------------------------------------

void _vtextviewClipSetUp(void);
void _vtextviewClipShutdown(void);
// Pending deliveries for the view are dropped.
void _vtextviewClipForget(vtextview *view);

// ---- observer (vtextviewobserve*.cpp) --------------------------------------------------------------

// The view the observer serves.
inline vtextview *_vtextviewOfObserver(vtextviewObserver *observer) {
  return reinterpret_cast<vtextview *>(observer->observer.data);
}
