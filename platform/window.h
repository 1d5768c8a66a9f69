// Window classes, windows, messages and the thread's message queue.
//
// Windows live on one screen (800 x 600 pixels, 96 dots per inch): every
// window draws straight into the screen's pixels through its visible region
// (the part of it not covered by windows above it), with no copy of its own.
// Painting is in platform/windows/paint.h, input (keys, the pointer, focus,
// capture) in platform/windows/input.h, system metrics and colours and the
// frame sizes in platform/windows/metrics.h; this header includes them.
//
// Single-threaded like the toolkit: every call is made on the process's one
// thread, except PostMessageA with WM_NULL, which is also safe from a signal
// handler (it only sets a flag and writes to a self-pipe).
//
// Exception neutrality: window procedures are toolkit code and may leave by
// a C++ exception; every call that reaches one (CreateWindowExA,
// SendMessageA, DispatchMessageA, SetWindowPos, ShowWindow, SetFocus,
// BeginPaint, the queue calls that turn input into messages, ...) leaves
// the platform's state consistent when that happens and lets the exception
// pass: a window is never left half made, half moved or half destroyed, and
// the messages not yet sent are simply not sent.
#pragma once

#include "platform/types.h"

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

typedef WORD ATOM;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO;

typedef struct tagNCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS *lppos;
} NCCALCSIZE_PARAMS;

#define LOWORD(l) ((WORD)((ULONG_PTR)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((ULONG_PTR)(l) >> 16) & 0xFFFF))
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | ((DWORD)((WORD)(high))) << 16))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)MAKELONG(low, high))
#define MAKELRESULT(low, high) ((LRESULT)(DWORD)MAKELONG(low, high))
// The signed coordinates packed into the lParam of pointer messages.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_TIMECHANGE 0x001E
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
// The wheel: wParam's high word the distance turned, WHEEL_DELTA a click
// (positive away from the user), its low word the MK_ flags; lParam the
// pointer in screen coordinates.
#define WM_MOUSEWHEEL 0x020A
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))
#define WM_CAPTURECHANGED 0x0215
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MDIREFRESHMENU 0x0234
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
// On the palette display only: WM_QUERYNEWPALETTE goes to a window being
// activated after its WM_ACTIVATE; WM_PALETTECHANGED to every top-level
// window when a realisation changed the system palette (RealizePalette,
// platform/gdi/gdi.h).
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// WM_ACTIVATE: the low word of wParam; the high word is non-zero when the
// window is minimised.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_MOUSEACTIVATE answers.
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// WM_SETICON kinds.
#define ICON_SMALL 0
#define ICON_BIG 1

// WM_NCCALCSIZE answers (with wParam TRUE): redraw the whole client area
// when its width (or height) changed, or keep the pixels of rgrc[2] at
// rgrc[1].
#define WVR_HREDRAW 0x0100
#define WVR_VREDRAW 0x0200
#define WVR_REDRAW (WVR_HREDRAW | WVR_VREDRAW)
#define WVR_VALIDRECTS 0x0400

// WM_NCHITTEST answers.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

// WM_SYSCOMMAND commands (wParam & 0xFFF0).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOOLWINDOW 0x00000080L

// Class styles. CS_SAVEBITS is accepted and changes nothing: with no copy
// of a window's pixels anywhere, what a window uncovers is repainted.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_SAVEBITS 0x0800

#define CW_USEDEFAULT ((int)0x80000000)

// SetWindowPos: where in the Z order, and flags. SWP_NOCLIENTSIZE and
// SWP_NOCLIENTMOVE are added by the platform to the WINDOWPOS of
// WM_WINDOWPOSCHANGED when the client area kept its size (its place);
// SWP_STATECHANGED when the window was minimised, maximised or restored.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_BROADCAST ((HWND)0xFFFF)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_NOCLIENTSIZE 0x0800
#define SWP_NOCLIENTMOVE 0x1000
#define SWP_STATECHANGED 0x8000

// SetWindowLongA / GetWindowLongA indexes. On this host the value is
// pointer-sized, so a window procedure or user pointer fits.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// PeekMessageA options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Class styles, the window procedure, extra bytes (at most 1024 of each)
// and the class cursor (set by the default WM_SETCURSOR over the client
// area) and background brush (a brush, or a system colour index plus 1,
// painted by the default WM_ERASEBKGND). The name compares without regard
// to case.
ATOM RegisterClassA(const WNDCLASSA *windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// A message number in 0xC000..0xFFFF, the same for every registration of
// one name (compared without regard to case); 0 for an empty name.
UINT RegisterWindowMessageA(LPCSTR name);

// ---- Creation and destruction
//
// These sequences are the window system's contract with window procedures;
// the platform's tests pin them message by message.
//
// CreateWindowExA, for a class that exists and a parent (or owner) that is
// a window:
//  1. The window exists from here on, with its handle, class, procedure,
//     styles, text, extra bytes and rectangle, on top of its siblings and
//     hidden: inside every message below it is fully usable (GetDC,
//     SetWindowLongA, PostMessageA, SetTimer, ...). CW_USEDEFAULT for x
//     places it at (0, 0), for the width makes it 640 x 480. A top-level
//     window that is neither WS_POPUP nor WS_CHILD gets WS_CAPTION and
//     WS_CLIPSIBLINGS; a class with CS_OWNDC gets its own DC now.
//  2. WM_GETMINMAXINFO, for a window with WS_THICKFRAME or one that is
//     neither WS_POPUP nor WS_CHILD: the size is brought within the minimum
//     and maximum tracking sizes.
//  3. WM_NCCREATE (lParam: the CREATESTRUCTA). Zero fails the creation:
//     WM_NCDESTROY follows and the answer is null.
//  4. WM_NCCALCSIZE (wParam FALSE, lParam: the window rectangle, which the
//     procedure makes the client rectangle).
//  5. WM_CREATE (the CREATESTRUCTA). -1 fails the creation: the window is
//     destroyed (WM_DESTROY, WM_NCDESTROY) and the answer is null.
//  6. WM_SIZE and WM_MOVE with the client size and position.
//  7. With WS_VISIBLE, ShowWindow(SW_SHOW) (or SW_SHOWMAXIMIZED,
//     SW_SHOWMINIMIZED for WS_MAXIMIZE, WS_MINIMIZE), sequence below.
// A window destroyed by its own procedure during these answers null.
//
// DestroyWindow:
//  1. A visible window is hidden as SetWindowPos(SWP_HIDEWINDOW | NOMOVE |
//     NOSIZE | NOZORDER | NOACTIVATE) does (WM_WINDOWPOSCHANGING,
//     WM_WINDOWPOSCHANGED); what it uncovers is invalidated with erase.
//     When it was the active window, another one is activated (its owner
//     when that one can be, else the topmost visible top-level window that
//     is not minimised), or none; the focus moves with the activation.
//  2. The windows it owns are destroyed, topmost first, each by this whole
//     sequence.
//  3. WM_DESTROY; then its child windows are destroyed, each by this whole
//     sequence; then WM_NCDESTROY.
//  4. The window leaves every table: its DCs are deleted (a later
//     ReleaseDC of one fails), the capture and the focus are dropped
//     without a message when it held them, its timers are killed and its
//     queued messages removed. The handle is invalid afterwards.
// A procedure that throws during the sequence still leaves the window
// removed.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// ---- Showing, moving and sizing
//
// SetWindowPos(window, insertAfter, x, y, cx, cy, flags):
//  1. WM_WINDOWPOSCHANGING (unless SWP_NOSENDCHANGING) with the WINDOWPOS;
//     the procedure may change it and the window takes the result. The
//     default processing sends WM_GETMINMAXINFO when the size changes for
//     a window that is not minimised and has WS_THICKFRAME or is neither
//     WS_POPUP nor WS_CHILD, and brings the size within the tracking sizes.
//  2. WM_NCCALCSIZE (wParam TRUE) when the window moves, changes size or
//     SWP_FRAMECHANGED is given: rgrc[0] the new window rectangle, rgrc[1]
//     the old one, rgrc[2] the old client rectangle; the procedure leaves
//     the new client rectangle in rgrc[0]. WVR_HREDRAW / WVR_VREDRAW in
//     the answer (or CS_HREDRAW / CS_VREDRAW) repaint the whole client
//     area when its width / height changed; WVR_VALIDRECTS keeps only the
//     pixels of rgrc[2], moved to rgrc[1].
//  3. The change is made at once: position, size, Z order (owned windows
//     stay just above their owner), visibility. Pixels that stay visible
//     move with the window; every window gets what became visible of it
//     added to its update region, with erase (and its frame marked for
//     repainting when part of the frame became visible); the desktop's
//     newly visible parts are painted in COLOR_BACKGROUND.
//  4. Activation, unless SWP_NOACTIVATE, for a visible top-level window
//     (see SetActiveWindow in platform/windows/input.h); a window that
//     was hidden while active hands the activation on as DestroyWindow's
//     step 1 says.
//  5. Unless SWP_NOREDRAW, for the window itself: WM_NCPAINT when its
//     frame needs painting, then WM_ERASEBKGND when its update region asks
//     for erasing (its WM_PAINT comes later, from the queue).
//  6. WM_WINDOWPOSCHANGED with the WINDOWPOS as applied; the default
//     processing sends WM_SIZE (unless SWP_NOCLIENTSIZE and not
//     SWP_STATECHANGED) and WM_MOVE (unless SWP_NOCLIENTMOVE).
// SWP_NOREDRAW invalidates nothing at all (what is on the screen stays).
//
// ShowWindow(window, command): WM_SHOWWINDOW when the visibility changes,
// then the minimise, maximise or restore it asks for, then one
// SetWindowPos as above (SWP_SHOWWINDOW / SWP_HIDEWINDOW, SWP_FRAMECHANGED
// with a change of state; a command that activates brings the window to
// the top in it, the others give SWP_NOACTIVATE | SWP_NOZORDER).
//  - Minimising remembers the normal rectangle and moves the window off
//    the screen to (-32000, -32000), SM_CXMINIMIZED x SM_CYMINIMIZED, with
//    an empty client area; SW_MINIMIZE then activates another window.
//    A top-level window shown minimised has an icon on the desktop (the
//    screen that no window covers): a slot 75 pixels wide and 56 high with
//    the window's icon (WM_SETICON, ICON_BIG before ICON_SMALL; a new one
//    is shown at once), else the class icon, else the built-in
//    IDI_APPLICATION (a window with a navy caption), and the window's
//    text centred under it in the icon title font, cut with "..." when it
//    does not fit; the slots go left to right along the bottom edge of the
//    screen in the order the windows were minimised, a full row going on
//    in the row above. Over its icon the window is found by
//    WindowFromPoint and hit tests as HTCAPTION, so a double-click on the
//    icon restores it (WM_NCLBUTTONDBLCLK, below).
//  - Maximising first sends WM_GETMINMAXINFO; the window takes
//    ptMaxPosition and ptMaxSize.
//  - Restoring goes back to the normal rectangle, or to the maximised
//    state a window was minimised from.
// Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// SetWindowPos with SWP_NOZORDER | SWP_NOACTIVATE (plus SWP_NOREDRAW
// without repaint).
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);

// ---- Queries
//
// Rectangles: GetWindowRect in screen coordinates; GetClientRect is (0, 0,
// width, height) of the client area. A child window's position is in its
// parent's client coordinates. AdjustWindowRectEx (platform/windows/
// metrics.h) gives the window rectangle of a client rectangle.
BOOL GetWindowRect(HWND window, RECT *rect);
BOOL GetClientRect(HWND window, RECT *rect);
BOOL ClientToScreen(HWND window, POINT *point);
BOOL ScreenToClient(HWND window, POINT *point);
// The topmost visible, enabled window (the deepest child) whose rectangle
// holds the point; on the desktop, the minimised window whose icon holds
// it; else null.
HWND WindowFromPoint(POINT point);
// GW_HWNDFIRST .. GW_HWNDPREV walk the window's siblings in Z order (top
// first; top-level windows are siblings of each other), GW_OWNER gives the
// owner, GW_CHILD the topmost child.
HWND GetWindow(HWND window, UINT relation);
// The topmost child of the window, or with null the topmost top-level
// window.
HWND GetTopWindow(HWND window);
// The parent of a child window, the owner of a WS_POPUP window, else null.
HWND GetParent(HWND window);
// The menu bar handle of a top-level window (the HMENU given at creation
// or by SetMenu); a window with one has a menu bar row in its frame.
// SetMenu changes the frame as SetWindowPos(SWP_FRAMECHANGED) does.
HMENU GetMenu(HWND window);
BOOL SetMenu(HWND window, HMENU menu);

// GWL_HWNDPARENT reads the owner of a top-level window (the parent of a
// child); setting it gives a top-level window a new owner (not itself or
// one it owns), which then stays below it. GWL_STYLE keeps the bits the
// window system owns (WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE); a change of
// the frame styles takes effect at the next SetWindowPos with
// SWP_FRAMECHANGED. Other non-negative indexes read and write the window's
// extra bytes, a pointer-sized value at a byte offset that must fit.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongA(HWND window, int index);
// Sends WM_SETTEXT; the default processing stores the text and repaints
// the caption.
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
// A top-level window by class name and/or title (either may be null), the
// first made of those that match.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// A value of a window's class: with GCL_CBWNDEXTRA, the bytes of extra data
// that each window of the class has. 0 (with the last error set) for a
// window that does not exist or an index not known here. The event loop
// reads it to recognise MDI frames, whose classes have 8 extra bytes.
#define GCL_CBWNDEXTRA (-18)
DWORD GetClassLongA(HWND window, int index);

// ---- Messages
//
// SendMessageA calls the window procedure at once and answers what it
// answers (0 for a window that does not exist); procedures may send in
// turn, to any depth. HWND_BROADCAST sends to every top-level window, in
// Z order, and answers TRUE.
//
// The end of the desktop session, when the X display the screen is shown
// on goes away (platform/present/present.h): every top-level window,
// hidden ones too, in Z order, gets WM_QUERYENDSESSION (wParam and lParam
// 0); then each of them still alive gets WM_ENDSESSION (wParam TRUE,
// lParam 0), also when one answered FALSE (with the display gone the
// session cannot go on; the refusal is noted on the standard error); then
// the process ends with status 0 through the exit procedure
// (platformSetExitProcedure, platform/process.h): the program's exit
// callbacks run.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The default processing. Beyond what the comments above say:
//  - WM_NCCREATE answers TRUE; WM_NCCALCSIZE takes the frame (borders,
//    caption, menu bar) off the rectangle; WM_GETMINMAXINFO keeps the
//    defaults it was sent with; WM_ACTIVATE gives the focus to an activated
//    window that is not minimised; WM_NCACTIVATE repaints the frame active
//    or inactive and answers TRUE; WM_NCPAINT paints the frame: a black
//    line, the border (COLOR_ACTIVEBORDER / COLOR_INACTIVEBORDER for
//    WS_THICKFRAME, COLOR_BTNFACE for a dialog frame), the caption bar in
//    COLOR_ACTIVECAPTION / COLOR_INACTIVECAPTION with the window's text and
//    its close, minimise and maximise boxes, the menu bar in COLOR_MENU;
//    WM_ERASEBKGND fills the update area with the class background and
//    answers 1 (0 without a background); WM_PAINT validates through
//    BeginPaint and EndPaint;
//  - WM_NCHITTEST answers where a screen point lies (HTCLIENT, HTCAPTION,
//    HTCLOSE, HTMINBUTTON, HTMAXBUTTON, HTMENU, HTLEFT .. HTBOTTOMRIGHT for
//    a thick frame, HTBORDER for another frame, HTNOWHERE outside);
//  - WM_SETCURSOR: a child asks its parent first (a non-zero answer ends
//    it); over the client area the class cursor is set and the answer is
//    TRUE; elsewhere FALSE. WM_MOUSEACTIVATE: a child asks its parent, else
//    MA_ACTIVATE;
//  - WM_NCLBUTTONDOWN (or WM_NCLBUTTONDBLCLK) on a caption box, then
//    WM_NCLBUTTONUP on the same box, send WM_SYSCOMMAND SC_CLOSE /
//    SC_MINIMIZE / SC_MAXIMIZE (SC_RESTORE for a maximised window);
//    WM_NCLBUTTONDOWN on the caption sends SC_MOVE, on a thick frame
//    SC_SIZE plus the side (1 left, 2 right, 3 top, 4 top left, 5 top
//    right, 6 bottom, 7 bottom left, 8 bottom right); WM_NCLBUTTONDBLCLK
//    on the caption of a minimised window (its icon) sends SC_RESTORE;
//  - WM_SYSCOMMAND SC_MOVE and SC_SIZE move or size a window that is
//    neither minimised nor maximised with the pointer: WM_ENTERSIZEMOVE,
//    the capture taken, then a loop of its own over the queue in which each
//    pointer move places the window (SetWindowPos, SWP_NOZORDER |
//    SWP_NOACTIVATE) by how far the pointer went, until the left button
//    comes up (or Return; Escape puts the window back where it was); other
//    input is dropped, other messages dispatched; then the capture goes and
//    WM_EXITSIZEMOVE. WM_QUIT ends the loop and is posted again; WM_SYSKEYDOWN with F4 sends SC_CLOSE;
//    WM_SYSKEYDOWN with Tab (Alt down, bit 29 of lParam) switches windows
//    (see Alt+Tab in platform/windows/input.h); a press on the menu bar,
//    Alt or F10 pressed and released alone, and Alt with a character track
//    the menu bar (WM_SYSCOMMAND SC_MOUSEMENU and SC_KEYMENU, see
//    platform/menu.h);
//    WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MINIMIZE, SC_MAXIMIZE and
//    SC_RESTORE show the window so; WM_CLOSE destroys the window;
//  - WM_QUERYENDSESSION answers TRUE; WM_ENDSESSION answers 0; WM_SETTEXT, WM_GETTEXT,
//    WM_GETTEXTLENGTH, WM_SETICON and WM_GETICON keep the text and icons;
//  - everything else answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// MDI. No MDI client window class exists here, so nothing answers the
// WM_MDI* messages (sent to another window they answer what its procedure
// answers), and the default procedures of MDI children and frames are
// DefWindowProcA's (the frame's `client` is not used).
typedef struct tagMDICREATESTRUCTA {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;
  int x;
  int y;
  int cx;
  int cy;
  DWORD style;
  LPARAM lParam;
} MDICREATESTRUCTA;
LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam);

// The message queue. A null window in PostMessageA posts a thread message;
// posting to a window that does not exist fails.
//
// WM_NULL is a wake-up and always takes the signal-safe way: it carries no
// parameters (wParam and lParam arrive as 0), it is queued the next time the
// queue is looked at, and several posted to one window before that arrive as
// one.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// In this order: posted messages, in posting order; WM_QUIT (whatever the
// filters); input (keys and the pointer, one event at a time, made into a
// message when it is reached: see platform/windows/input.h); WM_PAINT for
// the first window, parents before children and top-level windows in Z
// order, whose update region is not empty or whose frame needs painting
// (WM_PAINT is never removed: it comes until the window is validated);
// then pending WM_TIMERs. A null window takes every message of the thread,
// (HWND)-1 only thread messages. Also runs the callbacks of ready watched
// descriptors. A message taken with PM_REMOVE sets what GetMessageTime and
// GetMessagePos answer.
BOOL PeekMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Waits (through WaitMessage) until a message is there; answers 0 for
// WM_QUIT, -1 when the filter window is gone, else non-zero.
BOOL GetMessageA(MSG *message, HWND window, UINT filterMin, UINT filterMax);
// Posts the character of a key-down (WM_CHAR, or WM_SYSCHAR for
// WM_SYSKEYDOWN) as the US keyboard makes it from the key state at the time
// the key-down was taken from the queue: Shift and Caps Lock for letters,
// Shift for the other keys, Ctrl+letter as 1..26, Ctrl+[, \, ] as 27..29,
// Return 13 (Ctrl+Return 10), Backspace 8 (Ctrl+Backspace 127), Tab 9,
// Escape 27, the keypad's digits and operators; nothing with Ctrl and Alt
// together. The character carries the key-down's lParam. Answers non-zero
// for the four key messages, 0 for any other.
BOOL TranslateMessage(const MSG *message);
LRESULT DispatchMessageA(const MSG *message);
// The time (virtual-clock milliseconds) and screen position of the pointer
// (x in the low word, y in the high word) of the last message taken from
// the queue, or of the input being made into a message while its
// WM_NCHITTEST, WM_MOUSEACTIVATE and WM_SETCURSOR are sent.
LONG GetMessageTime(void);
DWORD GetMessagePos(void);
// Returns when something new can be read: a message posted since the last
// look at the queue, scripted input that has come due, a window that has
// come to need painting, a due timer, or a registered descriptor that is
// ready (its callback has then run). Socket notifications (WSAAsyncSelect)
// and DDE traffic come this way: their descriptors are watched, and their
// callbacks post the messages. Under the virtual clock it never sleeps: it
// moves the clock on to the nearest timer or scripted input instead. When
// under the virtual clock nothing is scheduled, it calls the test's idle
// hook (platform/testing.h); when that changes nothing either and no
// descriptor is watched, it prints a diagnostic to stderr and ends the
// process through crtAbort: a test that would hang fails instead. With
// watched descriptors it waits for them up to 10 real seconds (a peer
// process may still write) before giving up the same way. Under the held
// clock (NEMBRA_CLOCK=virtual, platform/control/control.h) it never moves
// the clock and never gives up: it waits for its descriptors (the control
// socket among them) for as long as it takes, and only a client's advance
// makes timers due.
BOOL WaitMessage(void);

// Timers: WM_TIMER is made when a timer is due and the queue is looked at
// (PeekMessageA, GetMessageA); at most one WM_TIMER per timer is pending,
// and the next is due one interval after it was made. wParam is the id,
// lParam the TIMERPROC; DispatchMessageA calls that procedure (only while
// the timer exists with it) instead of the window's. A null window makes a
// new id unless `id` names an existing thread timer. Setting an existing
// timer again restarts it and withdraws its pending WM_TIMER. An interval
// of 0 counts as 1 ms.
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// Milliseconds since the platform started: a monotonic clock, or the
// virtual clock in tests.
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);

// Descriptors that later layers (sockets, pipes) want watched by
// WaitMessage. The callback runs from PeekMessageA/GetMessageA/WaitMessage
// when the descriptor is ready for one of the poll() events asked for; it
// normally posts a message. Watching a descriptor again replaces its entry.
// A descriptor found closed (POLLNVAL) is reported once, then dropped.
typedef void (*PlatformDescriptorCallback)(int descriptor, short readyEvents, void *data);
void platformWatchDescriptor(int descriptor, short events, PlatformDescriptorCallback callback, void *data);
void platformUnwatchDescriptor(int descriptor);

// The platform's own synchronous waits (DdeConnect, DdeClientTransaction)
// wake for a signal (the WM_NULL its handler posts, queued for the loop)
// and ask this query each time they wake: once it answers non-zero they
// end as their time-out would. The event loop sets it to its test of a
// stop that a signal asked for. Null (the start): never.
void platformSetStopQuery(int (*query)(void));

#include "platform/windows/cursors.h"
#include "platform/windows/input.h"
#include "platform/windows/metrics.h"
#include "platform/windows/paint.h"
