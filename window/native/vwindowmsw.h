// The native window system: every realised toolkit window is a platform
// window with a native record, found from its handle through the window
// table. Start-up reads the display, makes the root window (the screen) and
// the table; realisation chooses the window class, styles, owner and
// creation call of each window and unrealisation destroys it, or parks a
// save-under popup for reuse. The native window services (creation in three
// forms, region exposes, flag accessors, outer size limits), the window
// device-context slots and bitmap DCs, and the frame of the window
// procedure live beside it.
//
// The layer installs itself into the window class's registry with
// vwindowMSWInstall. The modules built after it (native colour, clipboard,
// fonts, events, preferences, cursor and icon images, the palette) reach
// start-up and shutdown through vwindowMSWInstallModules; an absent one is
// skipped and its questions answer "none". The native events (the window
// procedure's start-up) are built and installed from the start.
//
// Window rectangles are the toolkit's (y up from the bottom of the
// screen); with screen height H, (x, y, w, h) is the platform client
// rectangle left x, top H - y - h, right x + w - 1, bottom H - y - 1.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "runtime/vex.h"
#include "runtime/vrect.h"
#include "window/app/vwindow.h"

typedef struct vinput vinput;

// ---- the native record ---------------------------------------------------------------------

// Flags of the record.
enum : uint32_t {
  vwindowMSW_DRAWN = 0x1,            // drawn by an expose once
  vwindowMSW_GRABBING = 0x2,         // on the grab stack
  vwindowMSW_CAPTURE = 0x4,          // holds the pointer grab
  vwindowMSW_INDEPENDENT = 0x8,      // no toolkit window owns it natively
  vwindowMSW_REPAINT_WHOLE = 0x10,   // repaint the whole client area at the next paint
  vwindowMSW_WINDOW_DC = 0x20,       // its DCs cover the whole window, frame included
  vwindowMSW_ERASE_PENDING = 0x40,   // background erased, expose pending (counted)
  vwindowMSW_AUTO_GRAB = 0x80,       // grab taken for a native modal loop or a press
  vwindowMSW_DC0_TAKEN = 0x100,      // DC slot 0 in use
  vwindowMSW_PALETTE_REALIZED = 0x200,
  vwindowMSW_NATIVE_ERASE = 0x400,   // WM_ERASEBKGND paints the background itself
  vwindowMSW_ACTIVE = 0x800,
};
inline constexpr uint32_t vwindowMSW_NEW_FLAGS = 0x608;

// The requested form of a window (its kind) and the form it was created
// in: two numberings, the second inverted.
enum vwindowMSWKind : int { vwindowMSW_KIND_FRAME = 0, vwindowMSW_KIND_MDI_CHILD = 1, vwindowMSW_KIND_ORDINARY = 2 };
enum vwindowMSWCreated : int {
  vwindowMSW_CREATED_ORDINARY = 0,
  vwindowMSW_CREATED_MDI_CHILD = 1,
  vwindowMSW_CREATED_WITH_MENU = 2,
};

// Which default procedure a window's messages go to.
enum : int { vwindowMSW_DEFPROC_WINDOW = 0, vwindowMSW_DEFPROC_MDI_CHILD = 1, vwindowMSW_DEFPROC_FRAME = 2 };

// A list of rectangles with room for four inline.
inline constexpr int vwindowMSW_INLINE_RECTS = 4;
typedef struct vwindowMSWRectList {
  vrect *begin, *end, *limit;
  vrect inlineRects[vwindowMSW_INLINE_RECTS];
} vwindowMSWRectList;

typedef struct vwindowMSWCursorRegion {
  vcursor *cursor;
  vrect rect;
  void *representation;
  HCURSOR handle;
} vwindowMSWCursorRegion;

// Called first for every message of the window; non-zero answers it.
typedef LRESULT (*vwindowMSWMessageHook)(vwindow *window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr int vwindowMSW_DC_SLOTS = 4;

struct vwindowMSWRecord {
  uint32_t flags;
  vwindowMSWRectList damage;
  vwindowMSWRectList erase;
  vevent *pendingExpose;
  vwindowMSWCursorRegion *cursorRegions, *cursorRegionsEnd, *cursorRegionsLimit;
  vdict *keyCommands;
  vdict *keyItems;
  vwindowMSWMessageHook hook;
  void *childMenuBar;
  void *frameMenuBar;
  uintptr_t dcOwners[vwindowMSW_DC_SLOTS];
  HDC dcs[vwindowMSW_DC_SLOTS];
  HWND hwnd;
  HWND owner;          // the parent given at creation
  HWND restoreOwner;   // put back when the parked popup is given back
  HCURSOR cursor;
  HICON icon;
  DWORD style, exStyle;
  HMENU systemMenu;
  int defProc;         // vwindowMSW_DEFPROC_...
  vwindowMSWKind kind;
  vwindowMSWCreated created;
  int16_t frameLeft, frameRight, frameTop, frameBottom;
  uint32_t savedFlags;
  vinput *inputContext;
  vwindow *window;
};

// ---- the layer --------------------------------------------------------------------------------

// Installs the layer into the window class's and the application's
// registries (native operations, the window walk, the MDI entries, the
// input-method hooks of the class build).
void vwindowMSWInstall(void);

// The modules built after this layer. Every entry may be null (absent).
typedef struct vwindowMSWModules {
  void (*colorStartup)(void);        // native colour
  void (*clipboardStartup)(void);
  void (*fontStartup)(void);
  void (*eventsStartup)(void);       // native events
  void (*freePreferenceTables)(void);  // the native preference tables, at shutdown
  int (*isMonochrome)(void);
  // A cursor's and an icon image's platform handles (null: none).
  HCURSOR (*cursorHandle)(vcursor *cursor);
  // A cursor region's hold on a cursor: the cursor's platform
  // representation brought up to date and locked (its handle out), and its
  // unlock. Without them a region takes `cursorHandle`'s handle.
  void *(*lockCursor)(vcursor *cursor, HCURSOR *handle);
  void (*unlockCursor)(void *representation);
  HICON (*iconHandle)(vimage *icon);
  // Brings the window's background colour's native forms up to date.
  void (*updateBackground)(vwindow *window);
  // The Windows colours or settings changed (WM_SYSCOLORCHANGE,
  // WM_WININICHANGE): the look's images taken from the system go stale.
  void (*systemSettingsChanged)(void);
} vwindowMSWModules;
// The table is copied; null puts back the modules built so far (the
// native events' start-up, vwindowStartupEvents), every other entry absent.
void vwindowMSWInstallModules(const vwindowMSWModules *modules);
// The table in force: a module built later copies it, sets its own entry
// and installs the copy.
const vwindowMSWModules *vwindowMSWGetModules(void);

// ---- the window system (started on first use) -------------------------------------------------

// vwindowStartup and vwindowRealize (window/app/vwindow.h) reach these
// through the registry.
void vwindowMSWStartup(void);
void vwindowUnrealize(vwindow *window);
// The realised window with that handle, or null (null before start-up).
vwindow *vwindowFindMSWWindow(HWND hwnd);
// The window's outer rectangle in toolkit coordinates; its own rectangle
// when it is not realised.
void vwindowGetScreenRect(vwindow *window, vrect *out);
// Platform style and extended style for a window's style and state words.
void _vwindowComputeMSWStyle(int style, int state, DWORD *outStyle, DWORD *outExStyle);
vwindowMSWKind _vwindowDetermineKind(vwindow *window);
vwindow *_vwindowFindFrame(vwindow *window);
// The window class of index 0-3 (save-under, ordinary), registered on
// first use: its name.
const char *_vwindowMSWClassName(int index);
// Display facts read at start-up.
int vwindowGetMSWDepth(void);
int vwindowGetMSWScreenHeight(void);
// The registered message of the cached-objects broadcast.
UINT vwindowGetMSWCacheMessage(void);
// The window being created (null outside creation).
vwindow *_vwindowMSWCreating(void);

// ---- native window services ---------------------------------------------------------------------

HWND _vwindowMSWCreateWindow(vwindow *window, const char *className, const char *title, const RECT *rect,
                             HINSTANCE instance);
void _vwindowMSWDestroyWindow(vwindow *window);
void _vwindowMSWExposeRegion(vwindow *window, HWND hwnd, HRGN region, const RECT *bounds, int flags);
// Windows are dragged whole (on until the native events' start-up reads
// "nofulldrag"): a window without the focus is exposed by the bounds of
// what it uncovers rather than the region's rectangles.
int _vwindowMSWFullDrag(void);
void _vwindowMSWSetFullDrag(int on);
HWND vwindowGetMSWHandle(vwindow *window);
HICON vwindowGetMSWIcon(vwindow *window);
vwindow *vwindowGetMSWClient(vwindow *window);
int vwindowGetMSWKind(vwindow *window);
int _vwindowMSWGetMDIForm(vwindow *window, vwindow **client);
int _vwindowMSWRepaintWhole(vwindow *window);
void _vwindowMSWSetRepaintWhole(vwindow *window, int on);
void vwindowSetMSWWindowDC(vwindow *window, int on);
int _vwindowMSWWindowDC(vwindow *window);
int _vwindowMSWPaletteRealized(vwindow *window);
void _vwindowMSWSetPaletteRealized(vwindow *window, int on);
int _vwindowMSWNativeErase(vwindow *window);
void _vwindowMSWSetNativeErase(vwindow *window, int on);
void _vwindowMSWSetErasePending(vwindow *window, int on);
// How many windows have the erase-pending flag.
int _vwindowMSWErasePendingCount(void);
void vwindowSetMSWActive(vwindow *window, int on);
vinput *_vwindowMSWInputContext(vwindow *window);
void vwindowSetMSWMessageHook(vwindow *window, vwindowMSWMessageHook hook);
vwindowMSWMessageHook _vwindowMSWMessageHook(vwindow *window);
void vwindowSetMSWChildMenuBar(vwindow *window, void *menuBar);
void *vwindowGetMSWChildMenuBar(vwindow *window);
void vwindowSetMSWFrameMenuBar(vwindow *window, void *menuBar);
void *vwindowGetMSWFrameMenuBar(vwindow *window);
int _vwindowMSWMaxOuterWidth(vwindow *window);
int _vwindowMSWMinOuterWidth(vwindow *window);
int _vwindowMSWMaxOuterHeight(vwindow *window);
int _vwindowMSWMinOuterHeight(vwindow *window);
void _vwindowMSWSetCursorAt(vwindow *window, int x, int y);
void _vwindowMSWInvalidateWithChildren(vwindow *window, const vrect *rect, int flags);

// ---- pointer, focus, grabs and screen questions --------------------------------------------------
//
// Every entry starts the window system first; one on a window raises
// Arg/Not Open when the window is not open.

// Arg/Grab: grabbing a window already on the grab stack ("already
// grabbing"), ungrabbing one without the pointer grab or the server grab at
// 0 ("not grabbing").
extern const vexClass vexArgGrabClass;

// The toolkit window under the pointer when the pointer is in its client
// area, else the root window.
vwindow *vwindowGetPointerWindow(void);
// The window with the focus; null before start-up.
vwindow *vwindowGetFocusWindow(void);
// The pointer in the window's coordinates (y up from the bottom).
void vwindowGetPointerPosition(vwindow *window, int *x, int *y);
// To that point of the window; with no window, by (x, y) from where it is
// (y up).
void vwindowWarpPointer(vwindow *window, int x, int y);
void vwindowBeep(void);
void vwindowSyncRequests(void);
void vwindowFlushRequests(void);
void vwindowGetScreenResolution(double *x, double *y);
int vwindowIsMonochrome(void);
// A new image of the screen's depth class (1, 4, 8 or 24): without a
// palette on a true-colour display, else with the device colours as its
// palette (a copy); 32-bit row padding, least significant byte first,
// top-down rows.
vimage *vwindowCreateCompatibleImage(int width, int height);
// A compatible image of the window's size whose pixels are read from what
// the window shows at each use, never an earlier copy (Arg/Not Open for a
// window that is not open).
vimage *vwindowCreateScreenImage(vwindow *window);
// A compatible image of what the window shows in the rectangle (window
// coordinates, y up; Arg for an empty one); vwindowFreeImage destroys it.
vimage *vwindowReadImage(vwindow *window, const vrect *rect);
void vwindowFreeImage(vimage *image);
// An image whose pixels are read from the bitmap on demand (it owns the
// bitmap then); null for a handle that is no bitmap or a size outside
// 1..32767. The load gives null when there is no such bitmap.
vimage *_vwindowMSWImageFromBitmap(HBITMAP bitmap);
vimage *_vwindowMSWLoadBitmapImage(HINSTANCE instance, LPCSTR name);
// Between a client rectangle and the frame rectangle around it (direction
// 0), or back (1), with the window's frame widths.
void _vwindowFrameRect(vwindow *window, const vrect *rect, vrect *out, int direction);
// Places the window's frame against the other's by vrectPlace's codes,
// kept on the screen.
void vwindowPlace(vwindow *window, vwindow *other, int horizontal, int vertical);

// The grab stack. A grab that holds the pointer captures the mouse (unless
// "nograb"); a modal window takes an entry without it (unless
// "modalgrab"). vwindowGetGrabWindow, vwindowIsGrabbing, vwindowModalGrab
// and vwindowModalUngrab (window/app/vwindow.h) reach the stack.
void vwindowGrabPointer(vwindow *window);
void vwindowUngrabPointer(vwindow *window);
void _vwindowMSWModalGrab(vwindow *window);
void _vwindowMSWModalUngrab(vwindow *window);
// Value when the window is not on the stack; the entries above it move
// down.
void _vwindowRemoveGrab(vwindow *window);
// The window grabs the pointer from a press (or a native modal loop) to
// the end, and what it had before is put back.
void _vwindowMSWBeginAutoGrab(vwindow *window);
void _vwindowMSWEndAutoGrab(vwindow *window);
void vwindowGrabServer(void);
void vwindowUngrabServer(void);
int _vwindowMSWServerGrabCount(void);

// Cursor regions: the region added last among those holding the pointer
// gives the cursor. Removing or moving one that is not there raises Arg.
void vwindowAddCursorRect(vwindow *window, vcursor *cursor, const vrect *rect);
void vwindowRemoveCursorRect(vwindow *window, vcursor *cursor, const vrect *rect);
void vwindowMoveCursorRect(vwindow *window, vcursor *cursor, const vrect *from, const vrect *to);

// The window's key-to-command and key-to-item dictionaries (keyed by the
// key word + 1), made on first use; lookups.
vdict *_vwindowMSWKeyCommandDict(vwindow *window);
vdict *vwindowGetKeyItemDict(vwindow *window);
const vname *_vwindowMSWLookupKeyCommand(vwindow *window, uint32_t key);
void *vwindowLookupKeyItem(vwindow *window, uint32_t key);

// The window table's open windows: a position before the first slot, then
// the next open window (1) or the end (0).
void _vwindowInitTableIterator(uint32_t *position);
int _vwindowNextOpenWindow(uint32_t *position, vwindow **window);

// ---- window device contexts ------------------------------------------------------------------------

// The owner is a mark of the caller's (at most vwindowMSW_LAST_DC_MARK) or
// the address of its DC-use word, whose bits the window takes away when it
// gives the DC back itself (unrealised, destroyed).
inline constexpr uintptr_t vwindowMSW_LAST_DC_MARK = 0xFFFF;
HDC vwindowGetMSWDC(vwindow *window, uintptr_t owner);
void vwindowReleaseMSWDC(vwindow *window, HDC dc);
void _vwindowMSWForgetDCOwner(vwindow *window, uintptr_t owner);
// Gives back slots 1-3; slot 0 keeps its DC and its owner loses bit 1 (and
// bit 2 with `keep`).
void _vwindowReleaseMSWDCs(vwindow *window, int keep);

// Reading from a bitmap or a window while drawing into a target.
enum : int {
  vwindowMSW_BITMAP_DC_MEMORY = 0,     // a pooled memory DC was taken
  vwindowMSW_BITMAP_DC_BORROWED = 1,   // the bitmap was taken out of the DC that owns it
  vwindowMSW_BITMAP_DC_TARGET = 2,     // the bitmap is the target itself
  vwindowMSW_BITMAP_DC_WINDOW = 3,     // a window DC was taken
};
typedef struct vwindowMSWBitmapDC {
  int state;
  vwindow *window;
  HBITMAP bitmap;
  HGDIOBJ previous;
  HDC owner;
  HDC target;
} vwindowMSWBitmapDC;
void _vwindowMSWBitmapDCInit(vwindowMSWBitmapDC *record);
void _vwindowMSWBitmapDCSetBitmap(vwindowMSWBitmapDC *record, HBITMAP bitmap);
void _vwindowMSWBitmapDCSetWindow(vwindowMSWBitmapDC *record, vwindow *window);
void _vwindowMSWBitmapDCSetTarget(vwindowMSWBitmapDC *record, HDC target);
HDC _vwindowMSWBitmapDCBegin(vwindowMSWBitmapDC *record);
void _vwindowMSWBitmapDCEnd(vwindowMSWBitmapDC *record, HDC dc);

// ---- damage, expose and scrolling ----------------------------------------------------------------------
//
// A realised window keeps what it must redraw in its damage list and what
// must be cleared to the background first in its erase list (toolkit
// rectangles: y up from the bottom of the client area), in step with the
// platform update region; an expose draws the damage in one pass. These are
// the window class's inval, scroll and expose slots (63, 64, 70) and the
// clearing of the lists.

// Flags of inval (and of scroll, for the strips it uncovers).
enum : int {
  vwindowMSW_INVAL_NO_ERASE = 0x1,
  vwindowMSW_INVAL_DEFERRED = 0x2,  // posts WM_USER+5, answered with UpdateWindow
  vwindowMSW_INVAL_NOW = 0x4,       // UpdateWindow at once
  vwindowMSW_INVAL_IGNORE = 0x8,
  vwindowMSW_INVAL_RECORD = 0x10,   // the lists only: the platform is not told
};
// Adds the rectangle to the lists (nothing for vrectStaticEmpty, by
// address) and to the platform update region. A realised window that is
// not open is made anew instead (unrealised and realised: a new handle).
void _vwindowInval(vwindow *window, const vrect *rect, int flags);
// Moves the contents of the rectangle by (dx, dy) (dy > 0 up) on the
// screen and damages what the move uncovered or could not fill.
void _vwindowScroll(vwindow *window, const vrect *rect, int dx, int dy, int flags);
// The expose: erases and draws the damage, clipped to it; answers 1.
int _vwindowHandleExpose(vwindow *window, vevent *event);
// Moves the parts of a list that lie inside the rectangle with a scroll,
// clipped to the rectangle.
void _vwindowScrollDamage(vwindowMSWRectList *list, const vrect *rect, int dx, int dy);
// Empties both lists.
void _vwindowMSWClearDamage(vwindow *window);

// ---- the window procedure ----------------------------------------------------------------------------

LRESULT CALLBACK _vwindowWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK _vwindowRootWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the procedure's cached references to the window of that handle:
// the lookup cache, and the pointer's references to it (the window of the
// last press, the window under the pointer).
void _vwindowMSWForgetWindow(HWND hwnd);
// Forwards a press that a grab diverted to the window under the pointer
// (its toolkit window, or null for a foreign one): activated, and handed
// the press (the grab window instead, outside a toolkit window's client
// area), whose release is then eaten.
void _vwindowMSWForwardClick(vwindow *window, HWND hwnd, UINT message, WPARAM wParam, POINT screen);
// Makes a configure event (flags | 4, the rectangle) for the window and
// dispatches it at once.
void _vwindowMSWPostGeometry(vwindow *window, const vrect *rect, int flags);
// The wheel turned over an open window (WM_MOUSEWHEEL): the handler gets
// the window, the pointer in its coordinates and the lines to scroll,
// three a click, positive towards the text's end (the wheel turned
// towards the user). Null (the start) leaves the wheel to the default
// procedure.
typedef void (*vwindowMSWWheelFunc)(vwindow *window, int x, int y, int lines);
void _vwindowMSWSetWheelHandler(vwindowMSWWheelFunc handler);
// The subclass procedure of the hidden task window.
LRESULT CALLBACK _vwindowTaskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The native events' start-up, run by the window system's start-up: reads
// "cancelsquit", the time mode ("uselocaltime", "usedisplaytime",
// "usenormaltime") and "nofulldrag", subclasses the task window and reads
// the double-click distance; a module shutdown gives the task window its
// procedure back.
void vwindowStartupEvents(void);
