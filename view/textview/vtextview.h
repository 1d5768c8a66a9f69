// Text views: the dialog item that shows a styled text (text/vtext.h) in a
// rectangle, with a caret or a highlighted selection, optional scroll bars
// and margins, and pointer, keyboard and input-method editing.
//
// The view never owns its text: it attaches to one (slot 121), watches it
// through a vtextviewObserver registered with the text, and shows the one
// selection it is given (vtextviewSetSelection).
//
// Coordinates are window coordinates with y growing upwards; lines are laid
// out downwards from the top of the content rectangle
// (vtextviewGetContentRect). Lines count from 1.
//
// Class record: the dialog item's words and slots 0-104, the view's own
// class data in words 105-106 and operations in slots 105-123 below. Word
// 20 holds the class command space, word 21 the class key map.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "resource/objects/vundo.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vrect.h"
#include "text/vtext.h"

typedef struct vtextview vtextview;
typedef struct vtextviewObserver vtextviewObserver;
// The view's key and input-method state (its class: _vtextviewInputClass).
typedef struct vtextviewInput vtextviewInput;

// ---- TextViewFlags -------------------------------------------------------------------------------

enum : uint16_t {
  vtextviewDEFAULT = 0x1,          // set on a new view; no behaviour of its own
  vtextviewNO_AUTO_HSCROLL = 0x2,  // ScrollTo keeps ScrollX unless a scroll bar asks
  vtextviewNO_AUTO_VSCROLL = 0x4,  // ScrollTo keeps ScrollY unless a scroll bar asks
  vtextviewDRAG_DROP_EDIT = 0x8,   // a press inside the selection drags the selected text
  vtextviewPAN = 0x40,             // every press pans the text instead of selecting
  vtextviewHORIZONTAL_BAR = 0x80,
  vtextviewVERTICAL_BAR = 0x100,
  vtextviewAUTO_INSERT = 0x200,  // a press past a line's end inserts line ends and blanks up to it
  vtextviewOFFSCREEN = 0x1000,   // drawing goes through an off-screen image
  vtextviewTRACKING = 0x2000,    // a pointer selection is being tracked; never stored
  vtextviewKEEP_BAR_MARGIN = 0x4000,     // the look never overrides ScrollBarMargin
  vtextviewOBSERVER_GETS_VIEW = 0x8000,  // the observer's operations receive the view
};
// The bits a stored view keeps.
inline constexpr uint16_t vtextviewFLAGS_STORED = static_cast<uint16_t>(~vtextviewTRACKING);

// ---- the mode word -------------------------------------------------------------------------------
//
// Bits 0-1 ScrollTo; bit 2 cursor rectangle registered, bit 3 reserved
// with it; bits 8-9 HiliteTo; bits 10-12 UnfocusHilite; bits 13-15
// FocusHilite; bits 16-23 caret phase; bits 24-31 change nesting count.

enum : uint32_t {
  vtextviewMODE_SCROLL_TO_SHIFT = 0,
  vtextviewMODE_SCROLL_TO_MASK = 0x3,
  vtextviewMODE_CURSOR_REGISTERED = 0x4,
  vtextviewMODE_CURSOR_RESERVED = 0x8,
  vtextviewMODE_HILITE_TO_SHIFT = 8,
  vtextviewMODE_HILITE_TO_MASK = 0x300,
  vtextviewMODE_UNFOCUS_HILITE_SHIFT = 10,
  vtextviewMODE_UNFOCUS_HILITE_MASK = 0x1C00,
  vtextviewMODE_FOCUS_HILITE_SHIFT = 13,
  vtextviewMODE_FOCUS_HILITE_MASK = 0xE000,
  vtextviewMODE_CARET_PHASE_SHIFT = 16,
  vtextviewMODE_CARET_PHASE_MASK = 0xFF0000,
  vtextviewMODE_NESTING_SHIFT = 24,
  vtextviewMODE_NESTING_MASK = 0xFF000000,
};

// Highlight styles (FocusHilite, UnfocusHilite).
enum : int {
  vtextviewHILITE_LOOK = 0,     // look option 2 when focused, 3 when not
  vtextviewHILITE_INVERT = 1,   // an inverted block
  vtextviewHILITE_FOOT = 2,     // a one-pixel line at the foot of each band
  vtextviewHILITE_OUTLINE = 3,  // the outline of each band
  vtextviewHILITE_NONE = 4,
  vtextviewHILITE_DOTTED = 5,   // a dotted line at the foot of each band
};

// ScrollTo: where ScrollToSelection puts a selection it scrolls to.
enum : int { vtextviewSCROLL_CENTER = 0, vtextviewSCROLL_TOP = 1, vtextviewSCROLL_BOTTOM = 2 };

// ScrollToSelection flags.
enum : int {
  vtextviewSCROLL_ONLY_STORE = 0x1,  // store the new offsets and notify, without drawing
  vtextviewSCROLL_ALWAYS = 0x2,      // even when the selection is visible
  vtextviewSCROLL_HORIZONTAL = 0x8,
  vtextviewSCROLL_VERTICAL = 0x10,
};

// Notify codes.
enum : int {
  vtextviewNOTIFY_FIRST_LINE = 1,  // ScrollY changed
  vtextviewNOTIFY_SCROLL_X = 2,    // ScrollX changed
  vtextviewNOTIFY_UNFOCUS = 3,     // the focus left the view
  vtextviewNOTIFY_DRAWN = 4,
  vtextviewNOTIFY_SELECTION = 5,
  vtextviewNOTIFY_RELEASE = 6,
  vtextviewNOTIFY_PRESS = 7,
};

// ---- the instance --------------------------------------------------------------------------------

typedef void (*vtextviewNotifyFunc)(vtextview *view, vevent *event, int code);
typedef void (*vtextviewUndoHookFunc)(vtextview *view, vundoAction *action);

struct vtextview {
  vdialogItem item;
  vrect textArea;  // the item rectangle less bars, their gaps and the border inset
  int32_t scrollX;  // pixels, 0..20479
  int32_t scrollY;  // the first visible line, from 1
  int16_t leftMargin;
  int16_t rightMargin;  // blank pixels above the first line (taken off the height)
  vclass *observerClass;
  vtextviewNotifyFunc notify;
  vtextviewUndoHookFunc undoHook;  // or none: finished undo actions are destroyed
  vimage *offscreen;
  vtextLineInfo *lineCache;  // the visible lines, while drawing or tracking
  int16_t lineCacheCount;
  uint8_t hideCount;  // open selection-hidden brackets
  vrect caret;        // y -100 while not placed
  int16_t goalX;
  vrect cursorRect;  // window coordinates, as last registered
  uint32_t mode;     // vtextviewMODE_...
  uint16_t flags;    // TextViewFlags
  int8_t scrollBarMargin;
  vdialogItem *focusedPart;  // the view itself (its text), or one of its bars
  uint8_t focused;
  vtextSelection *selection;
  vtext *text;
  vtextviewObserver *observer;
  vcontrol *horizontalBar;  // vsliderScrollBar, with vtextviewHORIZONTAL_BAR
  vcontrol *verticalBar;    // vsliderScrollBar, with vtextviewVERTICAL_BAR
  vtextviewInput *input;
  vrect frame;  // the text area before the border inset, as the last layout left it
};

// The observer a view registers with its text: a vtextObserver whose data
// is the view.
struct vtextviewObserver {
  vtextObserver observer;
};

// A line rectangle asked of a view without a text: Arg/No Text Data (no
// message).
extern const vexClass vtextviewNoTextDataClass;

// ---- the class -----------------------------------------------------------------------------------

inline constexpr int vtextviewRECORD_SIZE = vclassRecordSizeFor(123);

typedef void (*vtextviewRectFunc)(vtextview *view, const vrect *rect);
typedef void (*vtextviewLineFunc)(vtextview *view, vtextLineInfo *line);
typedef void (*vtextviewRunFunc)(vtextview *view, const char *characters, int32_t count, vtextStyle *style);
typedef void (*vtextviewHighlightFunc)(vtextview *view, const vrect *rect, int style);
typedef void (*vtextviewStyleFunc)(vtextview *view, vtextStyle *style);
typedef void (*vtextviewIntegerFunc)(vtextview *view, int value);
typedef void (*vtextviewFunc)(vtextview *view);
typedef int (*vtextviewScrollToFunc)(vtextview *view, int32_t line, int32_t x);
typedef void (*vtextviewSetTextFunc)(vtextview *view, vtext *text);
typedef void (*vtextviewRectOutFunc)(vtextview *view, vrect *out);
typedef void (*vtextviewNotifySlotFunc)(vtextview *view, vevent *event, int code);

// Class data: the border inset (3 in 3-D looks but Win95, else 2) and the
// I-beam pointer shape of the look.
inline constexpr vclassSlotId<105, vword> vtextviewWORD_BORDER_INSET{};
inline constexpr vclassSlotId<106, vcursor *> vtextviewWORD_IBEAM{};
inline constexpr vclassSlotId<107, vtextviewRectFunc> vtextviewSLOT_DRAW_CARET{};
inline constexpr vclassSlotId<108, vtextviewRectFunc> vtextviewSLOT_DRAW_BORDER{};
inline constexpr vclassSlotId<109, vtextviewLineFunc> vtextviewSLOT_DRAW_LINE{};
inline constexpr vclassSlotId<110, vtextviewRunFunc> vtextviewSLOT_DRAW_RUN_DECORATION{};
inline constexpr vclassSlotId<111, vtextviewRectFunc> vtextviewSLOT_DRAW_BACKGROUND{};
inline constexpr vclassSlotId<112, vtextviewHighlightFunc> vtextviewSLOT_DRAW_HIGHLIGHT{};
inline constexpr vclassSlotId<113, vtextviewStyleFunc> vtextviewSLOT_SET_RUN_APPEARANCE{};
inline constexpr vclassSlotId<114, vtextviewIntegerFunc> vtextviewSLOT_CHANGE_BRACKET{};
inline constexpr vclassSlotId<115, vtextviewIntegerFunc> vtextviewSLOT_SET_CARET_SHOWN{};
inline constexpr vclassSlotId<116, vtextviewFunc> vtextviewSLOT_PLACE_CARET{};
inline constexpr vclassSlotId<117, vtextviewScrollToFunc> vtextviewSLOT_SCROLL_TO{};
inline constexpr vclassSlotId<118, vtextviewIntegerFunc> vtextviewSLOT_SCROLL_TO_SELECTION{};
inline constexpr vclassSlotId<119, vtextviewIntegerFunc> vtextviewSLOT_MOVE_CARET{};
inline constexpr vclassSlotId<120, vtextviewIntegerFunc> vtextviewSLOT_MOVE_CARET_TO_EDGE{};
inline constexpr vclassSlotId<121, vtextviewSetTextFunc> vtextviewSLOT_SET_TEXT{};
inline constexpr vclassSlotId<122, vtextviewRectOutFunc> vtextviewSLOT_GET_WINDOW_TEXT_RECT{};
inline constexpr vclassSlotId<123, vtextviewNotifySlotFunc> vtextviewSLOT_NOTIFY{};

// Change bracket phases (slot 114); vtextviewBRACKET_QUIET changes the
// count without drawing.
enum : int { vtextviewBRACKET_BEGIN = 1, vtextviewBRACKET_END = 2, vtextviewBRACKET_QUIET = 0x4 };
// Caret modes (slot 115).
enum : int { vtextviewCARET_HIDE = 0, vtextviewCARET_SHOW = 1, vtextviewCARET_REDRAW = 2 };

// The class "vtextview"; the first call sets up the module.
vclass *vtextviewGetClass(void);
// The class "vtextviewObserver".
vclass *vtextviewObserverGetClass(void);

inline vclass *vtextviewClassOf(const vtextview *view) { return view->item.object.instance.isa; }
inline vdialogItem *vtextviewItem(vtextview *view) { return &view->item; }
inline vobject *vtextviewObject(vtextview *view) { return &view->item.object; }
// 1 when the object is a text view (of any text view class).
int vtextviewIsTextview(const vobject *object);

vtextview *vtextviewCreate(void);
// A new view of the class (a text view class, else Arg).
vtextview *vtextviewCreateOfClass(vclass *cls);
void vtextviewDestroy(vtextview *view);
// A stored view (vobjectLoadNew) that must be a text view, else Arg and
// what was made is destroyed.
vtextview *vtextviewLoad(vresource resource);

// ---- slot dispatchers ----------------------------------------------------------------------------

#define vtextview_SLOT(v, slot, ...) vclassGetSlot(vtextviewClassOf(v), slot)(v, ##__VA_ARGS__)
inline int vtextviewGetBorderInset(const vtextview *v) {
  return static_cast<int16_t>(vclassGetSlot(vtextviewClassOf(v), vtextviewWORD_BORDER_INSET));
}
inline vcursor *vtextviewGetIBeam(const vtextview *v) { return vclassGetSlot(vtextviewClassOf(v), vtextviewWORD_IBEAM); }
inline void vtextviewDrawCaret(vtextview *v, const vrect *r) { vtextview_SLOT(v, vtextviewSLOT_DRAW_CARET, r); }
inline void vtextviewDrawBorder(vtextview *v, const vrect *r) { vtextview_SLOT(v, vtextviewSLOT_DRAW_BORDER, r); }
inline void vtextviewDrawLine(vtextview *v, vtextLineInfo *l) { vtextview_SLOT(v, vtextviewSLOT_DRAW_LINE, l); }
inline void vtextviewDrawRunDecoration(vtextview *v, const char *c, int32_t n, vtextStyle *s) {
  vtextview_SLOT(v, vtextviewSLOT_DRAW_RUN_DECORATION, c, n, s);
}
inline void vtextviewDrawBackground(vtextview *v, const vrect *r) { vtextview_SLOT(v, vtextviewSLOT_DRAW_BACKGROUND, r); }
inline void vtextviewDrawHighlight(vtextview *v, const vrect *r, int style) {
  vtextview_SLOT(v, vtextviewSLOT_DRAW_HIGHLIGHT, r, style);
}
inline void vtextviewSetRunAppearance(vtextview *v, vtextStyle *s) { vtextview_SLOT(v, vtextviewSLOT_SET_RUN_APPEARANCE, s); }
inline void vtextviewChangeBracket(vtextview *v, int phase) { vtextview_SLOT(v, vtextviewSLOT_CHANGE_BRACKET, phase); }
inline void vtextviewSetCaretShown(vtextview *v, int mode) { vtextview_SLOT(v, vtextviewSLOT_SET_CARET_SHOWN, mode); }
inline void vtextviewPlaceCaret(vtextview *v) { vtextview_SLOT(v, vtextviewSLOT_PLACE_CARET); }
inline int vtextviewScrollTo(vtextview *v, int32_t line, int32_t x) { return vtextview_SLOT(v, vtextviewSLOT_SCROLL_TO, line, x); }
inline void vtextviewScrollToSelection(vtextview *v, int flags) {
  vtextview_SLOT(v, vtextviewSLOT_SCROLL_TO_SELECTION, flags);
}
inline void vtextviewMoveCaret(vtextview *v, int direction) { vtextview_SLOT(v, vtextviewSLOT_MOVE_CARET, direction); }
inline void vtextviewMoveCaretToEdge(vtextview *v, int direction) {
  vtextview_SLOT(v, vtextviewSLOT_MOVE_CARET_TO_EDGE, direction);
}
inline void vtextviewSetText(vtextview *v, vtext *t) { vtextview_SLOT(v, vtextviewSLOT_SET_TEXT, t); }
inline void vtextviewGetWindowTextRect(vtextview *v, vrect *out) { vtextview_SLOT(v, vtextviewSLOT_GET_WINDOW_TEXT_RECT, out); }
inline void vtextviewNotify(vtextview *v, vevent *e, int code) { vtextview_SLOT(v, vtextviewSLOT_NOTIFY, e, code); }
#undef vtextview_SLOT

// ---- functions -----------------------------------------------------------------------------------

// A copy of the text area in a static rectangle (overwritten by the next
// call).
const vrect *vtextviewGetTextRect(vtextview *view);
// A static rectangle: the text area with LeftMargin added to x and taken
// off the width, RightMargin (and one pixel more under Win95) taken off the
// height.
const vrect *vtextviewGetContentRect(vtextview *view);
// ChangeBracket 1, the selection stored, ChangeBracket 2, PlaceCaret.
void vtextviewSetSelection(vtextview *view, vtextSelection *selection);
// Stores UnfocusHilite (0..7) and invalidates the text area.
void vtextviewSetUnfocusHilite(vtextview *view, int style);
void vtextviewSetInputEnabled(vtextview *view, int on);
// The line and position under a point (window coordinates); the line may
// be null. Arg "this textview has no text\n" without a text.
void vtextviewPositionFromPoint(vtextview *view, int x, int y, int32_t *position, int32_t *line);
// Create or destroy a scroll bar.
void vtextviewSetHorizontalBar(vtextview *view, int on);
void vtextviewSetVerticalBar(vtextview *view, int on);
// The view's notify function (called by Notify) and its undo hook.
void vtextviewSetNotify(vtextview *view, vtextviewNotifyFunc notify);
void vtextviewSetUndoHook(vtextview *view, vtextviewUndoHookFunc hook);

inline vtext *vtextviewGetText(const vtextview *v) { return v->text; }
inline vtextSelection *vtextviewGetSelection(const vtextview *v) { return v->selection; }
inline uint16_t vtextviewGetFlags(const vtextview *v) { return v->flags; }
inline int32_t vtextviewGetScrollX(const vtextview *v) { return v->scrollX; }
inline int32_t vtextviewGetScrollY(const vtextview *v) { return v->scrollY; }
inline vcontrol *vtextviewGetHorizontalBar(const vtextview *v) { return v->horizontalBar; }
inline vcontrol *vtextviewGetVerticalBar(const vtextview *v) { return v->verticalBar; }
inline const vrect *vtextviewGetCaretRect(const vtextview *v) { return &v->caret; }
inline int vtextviewGetCaretPhase(const vtextview *v) {
  return static_cast<int>((v->mode & vtextviewMODE_CARET_PHASE_MASK) >> vtextviewMODE_CARET_PHASE_SHIFT);
}
inline int vtextviewGetNesting(const vtextview *v) { return static_cast<int>(v->mode >> vtextviewMODE_NESTING_SHIFT); }
inline int vtextviewGetScrollToMode(const vtextview *v) { return static_cast<int>(v->mode & vtextviewMODE_SCROLL_TO_MASK); }
inline int vtextviewGetHiliteTo(const vtextview *v) {
  return static_cast<int>((v->mode & vtextviewMODE_HILITE_TO_MASK) >> vtextviewMODE_HILITE_TO_SHIFT);
}
inline int vtextviewGetUnfocusHilite(const vtextview *v) {
  return static_cast<int>((v->mode & vtextviewMODE_UNFOCUS_HILITE_MASK) >> vtextviewMODE_UNFOCUS_HILITE_SHIFT);
}
inline int vtextviewGetFocusHilite(const vtextview *v) {
  return static_cast<int>((v->mode & vtextviewMODE_FOCUS_HILITE_MASK) >> vtextviewMODE_FOCUS_HILITE_SHIFT);
}
// Setters of the packed fields; the view is redrawn by the caller.
void vtextviewSetScrollToMode(vtextview *view, int mode);
void vtextviewSetHiliteTo(vtextview *view, int hiliteTo);
void vtextviewSetFocusHilite(vtextview *view, int style);
// Sets TextViewFlags as they are (the bar bits create or destroy no bar).
void vtextviewSetFlags(vtextview *view, uint16_t flags);
void vtextviewSetMargins(vtextview *view, int left, int right);
void vtextviewSetScrollBarMargin(vtextview *view, int margin);

// The look options 0-4 the module read, and its BlinkTime and Hilite.
int vtextviewGetLookOption(int index);
int32_t vtextviewGetBlinkTime(void);
int vtextviewGetHilite(void);
