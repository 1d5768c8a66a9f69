// The window class `vwindow`: the toolkit's top-level window, base of
// dialogs and menus. A window holds its geometry (16-bit pixels, measured
// upward from the bottom of the screen), its style and state words, title,
// cursor, icon, font, two colours and command space, a leader window (its
// owner) with the list of windows it leads, and the application it belongs
// to. Its operations are numbered slots of the class record; subclasses and
// the native window layer call and override them by number.
//
// The native window behind an open window is made and driven by the native
// layer, reached only through the registry of window/app/vwindowhooks.h;
// until a native layer installs itself the null module stands in
// (window/app/vwindownull.cpp): it keeps a small record per realised window
// and a table of them, and otherwise only logs what it is asked.
//
// Every attribute change is announced as (attribute name, old value, new
// value): up to the leader or the application, down to the children, where
// a child that sets the attribute itself ignores it.
//
// Events reach a window through the application's handler table, which
// picks the target window, converts the event's coordinates to it and calls
// one of the handler slots 68-81.
#pragma once

#include <cstdint>

#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/app/vapp.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

typedef struct vscribe vscribe;
typedef struct vdict vdict;
typedef char vname;
typedef struct vwindow vwindow;
// The native layer's record of a realised window; only the native layer
// (or the null module) knows what it holds.
typedef struct vwindowMSWRecord vwindowMSWRecord;

// ---- style and state words --------------------------------------------------------------

// Style bits (`vwindowStyle`). The word is stored whole: 0x40 has no meaning
// of its own here (pinned menus set it) and is kept like any other bit.
enum : uint16_t {
  vwindowSTYLE_ERASE = 0x1,            // erase exposed areas
  vwindowSTYLE_CAPTION = 0x2,
  vwindowSTYLE_MOVABLE = 0x4,          // caption and movable
  vwindowSTYLE_RESIZABLE = 0x8,
  vwindowSTYLE_ICONIFY_BOX = 0x10,
  vwindowSTYLE_MAXIMIZE_BOX = 0x20,
  vwindowSTYLE_PINNED = 0x40,          // kept, not read here
  vwindowSTYLE_FRAME = 0x80,
  vwindowSTYLE_MDI_CHILD = 0x100,
  vwindowSTYLE_DIALOG_FRAME = 0x200,
  vwindowSTYLE_CLOSE_GREYED = 0x400,
  vwindowSTYLE_TOOL = 0x800,
};
inline constexpr uint16_t vwindowSTYLE_DEFAULT = 0x3F;

// State bits (`vwindowState`).
enum : uint16_t {
  vwindowSTATE_FLAG = 0x1,          // free flag (slot 92)
  vwindowSTATE_SAVE_UNDER = 0x2,
  vwindowSTATE_MODAL = 0x4,
  vwindowSTATE_FOCUSABLE = 0x8,     // accepts the focus
  vwindowSTATE_OPEN = 0x10,
  vwindowSTATE_ICONIFIED = 0x20,
  vwindowSTATE_MAXIMIZED = 0x40,
  vwindowSTATE_BLOCKED = 0x80,
  vwindowSTATE_FLAG2 = 0x100,       // free flag (slots 59, 60; window-state events 6, 7)
  vwindowSTATE_MOTION = 0x200,      // wants pointer motion without a button
  vwindowSTATE_OWNS_TITLE = 0x400,
  vwindowSTATE_OWNS_CURSOR = 0x800,
  vwindowSTATE_OWNS_ICON = 0x1000,
  vwindowSTATE_OWNS_SPACE = 0x2000,
};
inline constexpr uint16_t vwindowSTATE_DEFAULT = vwindowSTATE_FOCUSABLE;
// The state bits the stored form keeps ("Flags").
inline constexpr uint16_t vwindowSTATE_STORED = 0x30F;
// The state bits a copy takes from its source.
inline constexpr uint16_t vwindowSTATE_COPIED = 0x3FEF;
// The state bits a copy onto an existing window keeps of its own.
inline constexpr uint16_t vwindowSTATE_KEPT_BY_COPY = 0x10 | 0x4000 | 0x8000;

// Change flags of a move (slot 97, geometry events).
enum : int { vwindowMOVED = 0x1, vwindowRESIZED = 0x2 };

// The largest size a window can have.
inline constexpr int vwindowSIZE_MAX = 32767;

// Window-state event sub-types (event type 12).
enum : int {
  vwindowSTATE_EVENT_NONE = 0,
  vwindowSTATE_EVENT_CLOSE_REQUEST = 1,
  vwindowSTATE_EVENT_MAXIMIZED = 2,
  vwindowSTATE_EVENT_UNMAXIMIZED = 3,
  vwindowSTATE_EVENT_ICONIFIED = 4,
  vwindowSTATE_EVENT_DEICONIFIED = 5,
  vwindowSTATE_EVENT_FLAG2_SET = 6,
  vwindowSTATE_EVENT_FLAG2_CLEARED = 7,
};

// Selector numbers the window answers itself.
enum : int { vwindowSELECTOR_CLOSE = 3, vwindowSELECTOR_PRINT = 4 };

// ---- the instance -------------------------------------------------------------------------

typedef void (*vwindowNotifyFunc)(vwindow *window, vevent *event);

typedef struct vwindowSize {
  int16_t width, height;
} vwindowSize;

// What a window holds beyond its fixed fields, made (from a pool) when one
// of them is first set.
typedef struct vwindowExtension {
  vcursor *cursor;
  vimage *icon;
  vfont *font;
  vcolorShared *foreground;  // one reference held
  vcolorShared *background;  // one reference held
  vcommandSpace *space;
  vwindow **children;        // the windows this one leads: begin,
  vwindow **childrenEnd;     // end of the used part,
  vwindow **childrenLimit;   // end of the allocation (4 entries at first, doubling)
  vwindow *mdiClient;        // the MDI client of a frame window (the native layer's)
} vwindowExtension;

inline constexpr int vwindowCHILDREN_FIRST = 4;

struct vwindow {
  vobject object;                  // class and tag
  vwindowNotifyFunc notify;        // or null
  const void *data;                // one client word
  const char *title;               // zero-terminated; owned when vwindowSTATE_OWNS_TITLE
  vwindowExtension *extension;     // null until a field of it is set
  uint16_t style;                  // vwindowSTYLE_...
  uint16_t state;                  // vwindowSTATE_...
  vrect rect;                      // x, y, width, height
  vrect restoreRect;               // the rectangle before maximizing
  vwindowSize minSize;
  vwindowSize maxSize;
  vwindow *leader;                 // or null
  vapplication *application;
  vwindowMSWRecord *native;        // null while there is no native window
};

// ---- the class ------------------------------------------------------------------------------
//
// vwindow keeps vobjectAttributedClass's words 0-43 (19 the attribute
// dictionary, 20 the class command space, 21 the class key map), adds the
// class defaults in words 44-50 and operations in slots 51-102.

inline constexpr int vwindowRECORD_SIZE = vclassRecordSizeFor(102);

// Class defaults, null at first and set per class by slot 10.
inline constexpr vclassSlotId<44, vcursor *> vwindowWORD_CURSOR{};
inline constexpr vclassSlotId<45, vimage *> vwindowWORD_ICON{};
inline constexpr vclassSlotId<46, vfont *> vwindowWORD_FONT{};
inline constexpr vclassSlotId<47, vcolorShared *> vwindowWORD_FOREGROUND{};
inline constexpr vclassSlotId<48, vcolorShared *> vwindowWORD_FOREGROUND_HILITE{};
inline constexpr vclassSlotId<49, vcolorShared *> vwindowWORD_BACKGROUND{};
inline constexpr vclassSlotId<50, vcolorShared *> vwindowWORD_BACKGROUND_HILITE{};

// Attribute numbers (the attribute dictionary, slots 27 and 28).
enum : int {
  vwindowATTRIBUTE_DATA = 0,
  vwindowATTRIBUTE_TITLE = 1,
  vwindowATTRIBUTE_CURSOR = 2,
  vwindowATTRIBUTE_BLOCK_CURSOR = 3,
  vwindowATTRIBUTE_ICON = 4,
  vwindowATTRIBUTE_FONT = 5,
  vwindowATTRIBUTE_FOREGROUND = 6,
  vwindowATTRIBUTE_FOREGROUND_HILITE = 7,
  vwindowATTRIBUTE_BACKGROUND = 8,
  vwindowATTRIBUTE_BACKGROUND_HILITE = 9,
  vwindowATTRIBUTE_COLOR = 10,  // every other colour role
  vwindowATTRIBUTE_LINE_WIDTH = 11,
  vwindowATTRIBUTE_RECT = 12,
  vwindowATTRIBUTE_MIN_SIZE = 13,
  vwindowATTRIBUTE_MAX_SIZE = 14,
};

typedef void (*vwindowFunc)(vwindow *window);
typedef void (*vwindowInvalFunc)(vwindow *window, const vrect *rect, int flags);
typedef void (*vwindowScrollFunc)(vwindow *window, const vrect *rect, int dx, int dy, int flags);
typedef void (*vwindowNotifyEventFunc)(vwindow *window, vevent *event);
typedef void (*vwindowDrawBeginFunc)(vwindow *window, int targetFlags);
// 1 when the event is handled, 0 when not.
typedef int (*vwindowHandlerFunc)(vwindow *window, vevent *event);
typedef void (*vwindowSetNotifyFunc)(vwindow *window, vwindowNotifyFunc notify);
typedef void (*vwindowSetDataFunc)(vwindow *window, const void *data);
typedef void (*vwindowSetTitleFunc)(vwindow *window, vscribe *title);
typedef void (*vwindowSetCursorFunc)(vwindow *window, vcursor *cursor);
typedef void (*vwindowSetIconFunc)(vwindow *window, vimage *icon);
typedef void (*vwindowSetFontFunc)(vwindow *window, vfont *font);
typedef void (*vwindowSetColorFunc)(vwindow *window, vcolorShared *colour);
typedef void (*vwindowSetSpaceFunc)(vwindow *window, vcommandSpace *space);
typedef void (*vwindowSetStyleFunc)(vwindow *window, int style);
typedef void (*vwindowSetFlagFunc)(vwindow *window, int on);
typedef void (*vwindowSetRectFunc)(vwindow *window, const vrect *rect);
typedef void (*vwindowSetSizeFunc)(vwindow *window, int width, int height);
typedef void (*vwindowSetLeaderFunc)(vwindow *window, vwindow *leader);
typedef void (*vwindowSetApplicationFunc)(vwindow *window, vapplication *application);
// S: a working scheme the caller fills with the entries it knows (it is
// changed); M: the wanted entries; O: receives them.
typedef void (*vwindowDetermineColorsFunc)(vwindow *window, vcolorScheme *known, uint32_t mask, vcolorScheme *out);

inline constexpr vclassSlotId<51, vwindowFunc> vwindowSLOT_OPEN{};
inline constexpr vclassSlotId<52, vwindowFunc> vwindowSLOT_CLOSE{};
inline constexpr vclassSlotId<53, vwindowFunc> vwindowSLOT_ICONIFY{};
inline constexpr vclassSlotId<54, vwindowFunc> vwindowSLOT_DEICONIFY{};
inline constexpr vclassSlotId<55, vwindowFunc> vwindowSLOT_MAXIMIZE{};
inline constexpr vclassSlotId<56, vwindowFunc> vwindowSLOT_UNMAXIMIZE{};
inline constexpr vclassSlotId<57, vwindowFunc> vwindowSLOT_BLOCK{};
inline constexpr vclassSlotId<58, vwindowFunc> vwindowSLOT_UNBLOCK{};
inline constexpr vclassSlotId<59, vwindowFunc> vwindowSLOT_SET_FLAG2{};
inline constexpr vclassSlotId<60, vwindowFunc> vwindowSLOT_CLEAR_FLAG2{};
inline constexpr vclassSlotId<61, vwindowFunc> vwindowSLOT_LOWER{};
inline constexpr vclassSlotId<62, vwindowFunc> vwindowSLOT_RAISE{};
inline constexpr vclassSlotId<63, vwindowInvalFunc> vwindowSLOT_INVAL{};
inline constexpr vclassSlotId<64, vwindowScrollFunc> vwindowSLOT_SCROLL{};
inline constexpr vclassSlotId<65, vwindowNotifyEventFunc> vwindowSLOT_NOTIFY_EVENT{};
inline constexpr vclassSlotId<66, vwindowFunc> vwindowSLOT_DRAW{};
inline constexpr vclassSlotId<67, vwindowDrawBeginFunc> vwindowSLOT_DRAW_BEGIN{};
inline constexpr vclassSlotId<68, vwindowHandlerFunc> vwindowSLOT_HANDLE_CONFIGURE{};
inline constexpr vclassSlotId<69, vwindowHandlerFunc> vwindowSLOT_HANDLE_STATE{};
inline constexpr vclassSlotId<70, vwindowHandlerFunc> vwindowSLOT_HANDLE_EXPOSE{};
inline constexpr vclassSlotId<71, vwindowHandlerFunc> vwindowSLOT_HANDLE_ENTER{};
inline constexpr vclassSlotId<72, vwindowHandlerFunc> vwindowSLOT_HANDLE_LEAVE{};
inline constexpr vclassSlotId<73, vwindowHandlerFunc> vwindowSLOT_HANDLE_BUTTON_DOWN{};
inline constexpr vclassSlotId<74, vwindowHandlerFunc> vwindowSLOT_HANDLE_BUTTON_UP{};
inline constexpr vclassSlotId<75, vwindowHandlerFunc> vwindowSLOT_HANDLE_DRAG{};
inline constexpr vclassSlotId<76, vwindowHandlerFunc> vwindowSLOT_HANDLE_DRAG_QUEUED{};
inline constexpr vclassSlotId<77, vwindowHandlerFunc> vwindowSLOT_HANDLE_MOTION{};
inline constexpr vclassSlotId<78, vwindowHandlerFunc> vwindowSLOT_HANDLE_FOCUS_IN{};
inline constexpr vclassSlotId<79, vwindowHandlerFunc> vwindowSLOT_HANDLE_FOCUS_OUT{};
inline constexpr vclassSlotId<80, vwindowHandlerFunc> vwindowSLOT_HANDLE_KEY_DOWN{};
inline constexpr vclassSlotId<81, vwindowHandlerFunc> vwindowSLOT_HANDLE_KEY_UP{};
inline constexpr vclassSlotId<82, vwindowSetNotifyFunc> vwindowSLOT_SET_NOTIFY{};
inline constexpr vclassSlotId<83, vwindowSetDataFunc> vwindowSLOT_SET_DATA{};
inline constexpr vclassSlotId<84, vwindowSetTitleFunc> vwindowSLOT_SET_TITLE{};
inline constexpr vclassSlotId<85, vwindowSetCursorFunc> vwindowSLOT_SET_CURSOR{};
inline constexpr vclassSlotId<86, vwindowSetIconFunc> vwindowSLOT_SET_ICON{};
inline constexpr vclassSlotId<87, vwindowSetFontFunc> vwindowSLOT_SET_FONT{};
inline constexpr vclassSlotId<88, vwindowSetColorFunc> vwindowSLOT_SET_FOREGROUND{};
inline constexpr vclassSlotId<89, vwindowSetColorFunc> vwindowSLOT_SET_BACKGROUND{};
inline constexpr vclassSlotId<90, vwindowSetSpaceFunc> vwindowSLOT_SET_SPACE{};
inline constexpr vclassSlotId<91, vwindowSetStyleFunc> vwindowSLOT_SET_STYLE{};
inline constexpr vclassSlotId<92, vwindowSetFlagFunc> vwindowSLOT_SET_FLAG{};
inline constexpr vclassSlotId<93, vwindowSetFlagFunc> vwindowSLOT_SET_SAVE_UNDER{};
inline constexpr vclassSlotId<94, vwindowSetFlagFunc> vwindowSLOT_SET_MODAL{};
inline constexpr vclassSlotId<95, vwindowSetFlagFunc> vwindowSLOT_SET_FOCUSABLE{};
inline constexpr vclassSlotId<96, vwindowSetFlagFunc> vwindowSLOT_SET_MOTION{};
inline constexpr vclassSlotId<97, vwindowSetRectFunc> vwindowSLOT_SET_RECT{};
inline constexpr vclassSlotId<98, vwindowSetSizeFunc> vwindowSLOT_SET_MIN_SIZE{};
inline constexpr vclassSlotId<99, vwindowSetSizeFunc> vwindowSLOT_SET_MAX_SIZE{};
inline constexpr vclassSlotId<100, vwindowSetLeaderFunc> vwindowSLOT_SET_LEADER{};
inline constexpr vclassSlotId<101, vwindowSetApplicationFunc> vwindowSLOT_SET_APPLICATION{};
inline constexpr vclassSlotId<102, vwindowDetermineColorsFunc> vwindowSLOT_DETERMINE_COLORS{};

// The class, built on first use (which also initialises the root window).
vclass *vwindowGetDefaultClass(void);
vclass *vwindowGetClass(void);
// The static window that stands for the whole screen.
vwindow *vwindowGetRoot(void);

inline vclass *vwindowClassOf(const vwindow *window) { return window->object.instance.isa; }
inline vobject *vwindowObject(vwindow *window) { return &window->object; }
// A new window of the class (vwindowGetClass() or a subclass); the caller
// destroys it with vwindowDestroy.
vwindow *vwindowCreate(void);
vwindow *vwindowCreateOfClass(vclass *cls);
void vwindowDestroy(vwindow *window);
// A window made from a stored form (vobjectLoadNew), which must name
// vwindow or a subclass of it (else Arg).
vwindow *vwindowLoad(vresource resource);
void vwindowStore(vwindow *window, vresource resource);

// ---- slot dispatchers ---------------------------------------------------------------------

#define vwindow_SLOT(name, slot, ...) vclassGetSlot(vwindowClassOf(name), slot)(name, ##__VA_ARGS__)

inline void vwindowOpen(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_OPEN); }
inline void vwindowClose(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_CLOSE); }
inline void vwindowIconify(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_ICONIFY); }
inline void vwindowDeiconify(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_DEICONIFY); }
inline void vwindowMaximize(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_MAXIMIZE); }
inline void vwindowUnmaximize(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_UNMAXIMIZE); }
inline void vwindowBlock(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_BLOCK); }
inline void vwindowUnblock(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_UNBLOCK); }
inline void vwindowSetFlag2(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_SET_FLAG2); }
inline void vwindowClearFlag2(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_CLEAR_FLAG2); }
inline void vwindowLower(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_LOWER); }
inline void vwindowRaise(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_RAISE); }
inline void vwindowInval(vwindow *w, const vrect *rect, int flags) { vwindow_SLOT(w, vwindowSLOT_INVAL, rect, flags); }
inline void vwindowScroll(vwindow *w, const vrect *rect, int dx, int dy, int flags) {
  vwindow_SLOT(w, vwindowSLOT_SCROLL, rect, dx, dy, flags);
}
inline void vwindowNotifyEvent(vwindow *w, vevent *event) { vwindow_SLOT(w, vwindowSLOT_NOTIFY_EVENT, event); }
inline void vwindowDraw(vwindow *w) { vwindow_SLOT(w, vwindowSLOT_DRAW); }
inline void vwindowDrawBegin(vwindow *w, int targetFlags) { vwindow_SLOT(w, vwindowSLOT_DRAW_BEGIN, targetFlags); }
inline void vwindowSetNotify(vwindow *w, vwindowNotifyFunc notify) { vwindow_SLOT(w, vwindowSLOT_SET_NOTIFY, notify); }
inline void vwindowSetData(vwindow *w, const void *data) { vwindow_SLOT(w, vwindowSLOT_SET_DATA, data); }
// Consumes the scribe. A literal or name scribe's text is borrowed; any
// other is copied into a title the window owns.
inline void vwindowSetTitle(vwindow *w, vscribe *title) { vwindow_SLOT(w, vwindowSLOT_SET_TITLE, title); }
inline void vwindowSetCursor(vwindow *w, vcursor *cursor) { vwindow_SLOT(w, vwindowSLOT_SET_CURSOR, cursor); }
inline void vwindowSetIcon(vwindow *w, vimage *icon) { vwindow_SLOT(w, vwindowSLOT_SET_ICON, icon); }
inline void vwindowSetFont(vwindow *w, vfont *font) { vwindow_SLOT(w, vwindowSLOT_SET_FONT, font); }
inline void vwindowSetForeground(vwindow *w, vcolorShared *c) { vwindow_SLOT(w, vwindowSLOT_SET_FOREGROUND, c); }
inline void vwindowSetBackground(vwindow *w, vcolorShared *c) { vwindow_SLOT(w, vwindowSLOT_SET_BACKGROUND, c); }
inline void vwindowSetSpace(vwindow *w, vcommandSpace *space) { vwindow_SLOT(w, vwindowSLOT_SET_SPACE, space); }
inline void vwindowSetStyle(vwindow *w, int style) { vwindow_SLOT(w, vwindowSLOT_SET_STYLE, style); }
inline void vwindowSetFlag(vwindow *w, int on) { vwindow_SLOT(w, vwindowSLOT_SET_FLAG, on); }
inline void vwindowSetSaveUnder(vwindow *w, int on) { vwindow_SLOT(w, vwindowSLOT_SET_SAVE_UNDER, on); }
inline void vwindowSetModal(vwindow *w, int on) { vwindow_SLOT(w, vwindowSLOT_SET_MODAL, on); }
inline void vwindowSetFocusable(vwindow *w, int on) { vwindow_SLOT(w, vwindowSLOT_SET_FOCUSABLE, on); }
inline void vwindowSetMotion(vwindow *w, int on) { vwindow_SLOT(w, vwindowSLOT_SET_MOTION, on); }
inline void vwindowSetRect(vwindow *w, const vrect *rect) { vwindow_SLOT(w, vwindowSLOT_SET_RECT, rect); }
inline void vwindowSetMinSize(vwindow *w, int width, int height) {
  vwindow_SLOT(w, vwindowSLOT_SET_MIN_SIZE, width, height);
}
inline void vwindowSetMaxSize(vwindow *w, int width, int height) {
  vwindow_SLOT(w, vwindowSLOT_SET_MAX_SIZE, width, height);
}
// A leader that would close a cycle (the window itself or a window it
// leads, however deep) raises Arg and changes nothing.
inline void vwindowSetLeader(vwindow *w, vwindow *leader) { vwindow_SLOT(w, vwindowSLOT_SET_LEADER, leader); }
inline void vwindowSetApplication(vwindow *w, vapplication *a) { vwindow_SLOT(w, vwindowSLOT_SET_APPLICATION, a); }

#undef vwindow_SLOT

// ---- state ---------------------------------------------------------------------------------

inline int vwindowIsOpen(const vwindow *w) { return (w->state & vwindowSTATE_OPEN) != 0; }
inline int vwindowIsIconified(const vwindow *w) { return (w->state & vwindowSTATE_ICONIFIED) != 0; }
inline int vwindowIsMaximized(const vwindow *w) { return (w->state & vwindowSTATE_MAXIMIZED) != 0; }
inline int vwindowIsBlocked(const vwindow *w) { return (w->state & vwindowSTATE_BLOCKED) != 0; }
inline int vwindowIsModal(const vwindow *w) { return (w->state & vwindowSTATE_MODAL) != 0; }
inline const vrect *vwindowGetRect(const vwindow *w) { return &w->rect; }
inline const char *vwindowGetTitle(const vwindow *w) { return w->title; }
inline vwindow *vwindowGetLeader(const vwindow *w) { return w->leader; }
inline vapplication *vwindowGetApplication(const vwindow *w) { return w->application; }

// ---- public operations ---------------------------------------------------------------------

// Slot 63 with (0, 0, width, height).
void vwindowInvalAll(vwindow *window, int flags);
// Slot 97 with the other two values unchanged.
void vwindowSetPosition(vwindow *window, int x, int y);
void vwindowSetSize(vwindow *window, int width, int height);
// Slot 91 with the style or-ed with the bits.
void vwindowAddStyle(vwindow *window, int bits);
// Slot 90, then the space is the window's.
void vwindowSetSpaceOwned(vwindow *window, vcommandSpace *space);
vcommandSpace *vwindowGetSpace(const vwindow *window);
// The extension's fields, null without one.
vcursor *vwindowGetCursor(const vwindow *window);
vimage *vwindowGetIcon(const vwindow *window);
vfont *vwindowGetFont(const vwindow *window);
vcolorShared *vwindowGetForeground(const vwindow *window);
vcolorShared *vwindowGetBackground(const vwindow *window);

// The windows a window leads. The iterator walks a snapshot taken when it
// starts: a child destroyed or re-led meanwhile is neither skipped, repeated
// nor read after it is freed (it is passed over). A walk is registered
// while it runs: finish it with vwindowFinishChildIterator on every exit
// (running it to its end finishes it too).
typedef struct vwindowChildIterator {
  vwindow **snapshot;  // null for an empty list
  int count;
  int position;
  vwindow *window;     // the current child
  vwindow *leader;
  struct vwindowChildIterator *nextWalk;  // the other walks in progress
  int active;
} vwindowChildIterator;
void vwindowInitChildIterator(vwindowChildIterator *iterator, vwindow *window);
// 1 with the iterator at the next child still led by the window, 0 at the
// end (the snapshot freed).
int vwindowNextChild(vwindowChildIterator *iterator);
void vwindowFinishChildIterator(vwindowChildIterator *iterator);
inline vwindow *vwindowGetChildIteratorWindow(const vwindowChildIterator *iterator) { return iterator->window; }
// How many windows it leads.
int vwindowGetChildCount(const vwindow *window);

// Inheritance along the leader chain to the application.
vcursor *vwindowDetermineCursor(vwindow *window);
vcursor *vwindowDetermineBlockCursor(vwindow *window);
vimage *vwindowDetermineIcon(vwindow *window);
vfont *vwindowDetermineFont(vwindow *window);
int vwindowDetermineLineWidth(vwindow *window);

// Colour resolution for the window: slot 102 then the application's. The
// colours stay valid while the application lives.
vcolorShared *vwindowDetermineColor(vwindow *window, int index);
void vwindowDetermineColors(vwindow *window, uint32_t mask, vcolorScheme *out);
void vwindowDetermineColorList(vwindow *window, uint32_t mask, vcolorShared *const *colours, const int32_t *list,
                               int count, vcolorShared **out);
// 1 when one XOR pixel value highlights every colour of the grid (rows x
// columns colours, row by row); a grid under 2 rows or 2 columns passes.
// On a palette display the check may give repeated cells private copies
// of their colours (their reference moving to the copy), so the grid is
// the caller's to change.
int vwindowCheckXorColors(vcolorShared **colours, int rows, int columns);

// Appends a dictionary to the scratch array of system colours and stores
// in it a colour of those components and that maximum dither dot size.
vresource vwindowMakeColorResource(uint16_t red, uint16_t green, uint16_t blue, uint16_t ditherSize);
// The same file's integer 0 under "Tag": the placeholder that stands for
// no colour.
vresource vwindowGetColorPlaceholder(void);

// ---- coordinates ---------------------------------------------------------------------------

// (x + from.x - to.x, y + from.y - to.y), then the MDI adjustment.
void vwindowTranslatePoint(vwindow *from, vwindow *to, int x, int y, int *outX, int *outY);
// The origin translated the same way; the size kept.
void vwindowTranslateRect(vwindow *from, vwindow *to, const vrect *rect, vrect *out);
// The event's window becomes `to`; the position of a pointer or key event
// is converted; everything else is kept.
void vwindowTranslateEvent(vwindow *from, vwindow *to, vevent *event);

// ---- the window system -----------------------------------------------------------------------

// Starts it when it has not started (the root window opens at the screen's
// size).
void vwindowStartup(void);
int vwindowIsStarted(void);
// The screen's rectangle (the root window's once started).
void vwindowGetScreenBounds(vrect *out);
// Gives the window a native window when it has none.
void vwindowRealize(vwindow *window);

// ---- grabs and key commands (through the registry) ------------------------------------------

// The top of the grab stack, or null.
vwindow *vwindowGetGrabWindow(void);
int vwindowIsGrabbing(vwindow *window);
void vwindowModalGrab(vwindow *window);
void vwindowModalUngrab(vwindow *window);
// The window's key-command dictionary (key word + 1 -> selector), or null
// when the native layer keeps none.
vdict *vwindowGetKeyCommandDict(vwindow *window);
// The selector bound to the key word in the window's own dictionary, else
// in its class's key map; null when none.
const vname *vwindowLookupKeyCommand(vwindow *window, uint32_t keyWord);

// ---- module hooks (optional callbacks nothing in the toolkit sets) -------------------------

void vwindowSetOpenHook(vwindowFunc hook);
void vwindowSetCloseHook(vwindowFunc hook);
void vwindowSetResizeHook(vwindowFunc hook);
void vwindowSetCloseRequestHook(vwindowFunc hook);
vwindowFunc vwindowGetResizeHook(void);
vwindowFunc vwindowGetCloseRequestHook(void);

// The interned selector "Close".
const vname *vwindowGetCloseSelector(void);
