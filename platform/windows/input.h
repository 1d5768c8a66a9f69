// Keyboard and pointer input, activation, focus, capture and the cursor.
// Included by platform/window.h.
//
// Input comes from a script that tests write (platform/windows/
// windows_testing.h): pointer moves, button presses and releases, key
// presses and releases, each at a time on the virtual clock. The queue
// takes the events in order, one at a time, once their time has come
// (WaitMessage moves the clock on to the next one), and makes each into a
// message when it reaches it, after the posted messages:
//
// Pointer events: the target is the capture window when there is one;
// otherwise the topmost visible window under the pointer (on the desktop,
// the minimised window whose icon is there: WindowFromPoint), whose
// WM_NCHITTEST says where the point lies (no window: the event only moves
// the pointer). Without capture, in this order:
//  1. a press on a window whose top-level window is not active sends it
//     WM_MOUSEACTIVATE (wParam the top-level window, lParam the hit code
//     and the button-down message); MA_ACTIVATE and MA_ACTIVATEANDEAT
//     activate the top-level window (WA_CLICKACTIVE), MA_NOACTIVATEANDEAT
//     and MA_ACTIVATEANDEAT eat the press;
//  2. WM_SETCURSOR (wParam the window, lParam the hit code and the
//     message);
//  3. unless eaten: the client message (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...,
//     client coordinates in lParam, MK_ flags in wParam) for HTCLIENT, else
//     the non-client one (WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, ..., the hit
//     code in wParam, screen coordinates in lParam). A second press of the
//     same button on the same window within GetDoubleClickTime and
//     SM_CXDOUBLECLK x SM_CYDOUBLECLK gives the double-click message to a
//     class with CS_DBLCLKS.
// With capture every pointer message goes to the capture window as a
// client message, with no hit test, activation or WM_SETCURSOR.
//
// Wheel events give WM_MOUSEWHEEL to the window under the pointer (the
// capture window when there is one), with no activation or WM_SETCURSOR;
// the default procedure of a child window passes it to the parent.
//
// Key events go to the focus window as WM_KEYDOWN / WM_KEYUP, or as
// WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is down without Ctrl (and for F10);
// with no focus window, to the active window as the WM_SYS kinds. lParam:
// repeat count 1, the scan code in bits 16-23, the extended bit 24, Alt
// down in bit 29, the key was already down in bit 30, a release in bit 31.
//
// Alt+Tab switches windows: WM_SYSKEYDOWN with VK_TAB and Alt down reaches
// the default procedure (or, with no window to take the keys, the input
// layer itself), which brings the next window of the switch forward: the
// shown, enabled top-level windows that no window owns, tool windows left
// out, in the Z order of the switch's first Tab. The first Tab takes the
// one below the active window (the top one when none is active), each
// further Tab while Alt stays down the one after, round to the first; a
// minimised one is sent WM_SYSCOMMAND SC_RESTORE, and the window is
// activated (coming to the top) when it is not active then. Alt's release
// ends the switch.
//
// GetAsyncKeyState follows the events as they are made into messages;
// GetKeyState follows the messages as they are taken from the queue
// (PM_REMOVE), so it tells the state at the time of the message being
// handled.
#pragma once

#include "platform/types.h"

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// The wParam flags of client pointer messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// MapVirtualKeyA kinds.
#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2

// The key's state: the high bit (a negative answer) while it is down, bit
// 0 toggled by every press (meaningful for Caps Lock, Num Lock, Scroll
// Lock). VK_SHIFT, VK_CONTROL and VK_MENU follow both keys of their kind,
// the left and right codes each one (the scan code 0x36 or the extended
// bit says right); VK_LBUTTON, VK_RBUTTON and VK_MBUTTON the buttons.
SHORT GetKeyState(int key);
// 0x8000 while the key is down now.
SHORT GetAsyncKeyState(int key);
// The US keyboard's scan code of a virtual key (MAPVK_VK_TO_VSC), the
// virtual key of a scan code (MAPVK_VSC_TO_VK), or the character a key
// gives without modifiers (MAPVK_VK_TO_CHAR: capitals for letters); 0 when
// there is none.
UINT MapVirtualKeyA(UINT code, UINT kind);
// The key of the US keyboard that types a character: the virtual key in
// the low byte, in the high byte the modifiers it needs (1 Shift, 2 Ctrl);
// -1 for a character no key types.
SHORT VkKeyScanA(CHAR character);
// 500 ms.
UINT GetDoubleClickTime(void);

// Activation. The active window is a top-level window (for a child window
// its top-level window is meant). Activating B while A is active: B is
// raised to the top (WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED) when it
// is not there, then WM_NCACTIVATE(FALSE) and WM_ACTIVATE(WA_INACTIVE, B)
// to A, WM_ACTIVATEAPP(TRUE) to every top-level window when nothing was
// active, WM_NCACTIVATE(TRUE) and WM_ACTIVATE(WA_ACTIVE or WA_CLICKACTIVE,
// A) to B, whose default processing gives B the focus. Activating nothing
// ends with WM_ACTIVATEAPP(FALSE) to every top-level window and the focus
// dropped. The new state holds before the first message is sent.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow(void);
// The same as SetActiveWindow and GetActiveWindow: this process owns the
// whole screen.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow(void);
// WM_KILLFOCUS (wParam the new focus) to the window losing the focus, then
// WM_SETFOCUS (wParam the old one) to the window gaining it; a window whose
// top-level window is not active activates it first. Null takes the focus
// away. Answers the previous focus window.
HWND SetFocus(HWND window);
HWND GetFocus(void);

// Capture: the window gets every pointer message (see above). Taking it
// from another window sends that one WM_CAPTURECHANGED (lParam the new
// window); so does ReleaseCapture (lParam null).
HWND SetCapture(HWND window);
BOOL ReleaseCapture(void);
HWND GetCapture(void);

// The pointer and the cursor shown with it. Cursors are handles the caller
// owns; the window system only remembers which one is current. SetCursorPos
// puts the pointer at the place at once; no pointer message comes of it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor(void);
BOOL GetCursorPos(POINT *point);
BOOL SetCursorPos(int x, int y);

// A sound on a real system; here it is counted (platform/windows/
// windows_testing.h).
BOOL MessageBeep(UINT type);
