// Test hooks of the window system: scripted input, the message log,
// screenshots and counters. Only tests and developer tools include this
// header. platformTestReset (platform/testing.h) clears all of it.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

// ---- Scripted input
//
// Events wait in the order they are scripted. Each has a time on the
// virtual clock: it is due once the clock has reached it (and the events
// before it were taken); a time already past, or 0, means due at once and
// stamped with the present time. WaitMessage moves the clock on to the
// next event's time. Pointer buttons act at the pointer's position at the
// time the event is made into a message.
enum PlatformTestInputKind {
  PLATFORM_INPUT_MOVE,
  PLATFORM_INPUT_BUTTON_DOWN,
  PLATFORM_INPUT_BUTTON_UP,
  PLATFORM_INPUT_KEY_DOWN,
  PLATFORM_INPUT_KEY_UP,
  PLATFORM_INPUT_WHEEL,
};

struct PlatformTestInput {
  PlatformTestInputKind kind;
  int x = 0, y = 0;  // moves: the screen position
  int button = 0;    // buttons: 0 left, 1 right, 2 middle
  int wheel = 0;     // the wheel: the distance turned, WHEEL_DELTA a click away from the user
  UINT key = 0;      // keys: the virtual key
  UINT scan = 0;     // keys: the scan code; 0 takes the key's own
  bool extended = false;
  DWORD time = 0;
};

void platformTestInput(const PlatformTestInput &event);
void platformTestMouseMove(int x, int y, DWORD time = 0);
void platformTestMouseButton(int button, bool down, DWORD time = 0);
void platformTestKey(UINT key, bool down, DWORD time = 0, UINT scan = 0, bool extended = false);
// The wheel turned by `delta` (WHEEL_DELTA a click, positive away from the
// user) at the pointer's position.
void platformTestMouseWheel(int delta, DWORD time = 0);
// A move to (x, y), a press and a release of the button, all due at `time`.
void platformTestClick(int x, int y, int button = 0, DWORD time = 0);
// Scripted events not yet taken.
int platformTestPendingInput(void);

// ---- The message log
//
// While on, every call of a window procedure made by the window system
// (sent, dispatched, or made while creating, moving, painting, ...) is
// noted in the order of the calls, nested calls at the point they start.
// Asked for, the calls of the default procedure (DefWindowProcA, also
// through DefMDIChildProcA and DefFrameProcA) are noted too, marked as
// default processing, so a test sees which messages a procedure passed on.
struct PlatformTestMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool defaultProcessing = false;  // a call of the default procedure
};
// Turns the log on (emptying it) or off; `defaultProcessing` adds the
// default procedure's calls.
void platformTestLogMessages(bool on, bool defaultProcessing = false);
// Everything logged since the last take, which empties the log.
std::vector<PlatformTestMessage> platformTestTakeMessages(void);
// The messages of one window logged since the last take (of them), in
// order; the other windows' entries stay. Default processing is left out
// (and taken).
std::vector<UINT> platformTestTakeWindowMessages(HWND window);
// The messages the window's procedures passed to the default procedure
// since the last take (of them), in order; everything else stays.
std::vector<UINT> platformTestTakeDefaultProcessing(HWND window);

// ---- Screenshots and counters
//
// The screen's pixels inside `area` (null: the whole screen), or under a
// window's rectangle (what is visible there, whoever drew it), as an 8-bit
// RGB PNG file. False when nothing could be written.
// With the cursor overlay on (off by default and after the reset), the
// current cursor (SetCursor) is drawn over the picture where the pointer
// is, placed by its hot spot: the AND plane, then the XOR plane, as the
// screen would show it (the screen's pixels themselves never hold it).
bool platformTestWriteScreenPng(const RECT *area, const char *path);
bool platformTestWriteWindowPng(HWND window, const char *path);
void platformTestSetCursorOverlay(bool on);
// MessageBeep calls since the reset.
int platformTestBeepCount(void);

// ---- The end of the desktop session
//
// Ends the session as the loss of the display does (platform/window.h):
// the queries, the end, then the process's end with status 0.
[[noreturn]] void platformTestEndSession(void);

// ---- Cursors, icons, menus and system bitmaps
//
// A cursor's or icon's picture as its text rows (top row first: '.'
// transparent, '#' black, 'o' white or another colour, '~' inverted) with
// its hot spot, and the colour (0xRRGGBB) each pixel's XOR plane holds;
// false for a handle that is neither.
struct PlatformTestIcon {
  bool icon = false;
  POINT hotSpot{0, 0};
  std::vector<std::string> rows;
  std::vector<uint32_t> colors;  // row after row
};
bool platformTestIconPicture(HANDLE cursorOrIcon, PlatformTestIcon *picture);
// One plane of a cursor or icon as a 32 x 32 8-bit RGB PNG file: the AND
// plane in black (0) and white (1); the XOR plane as its colours, a 1-bit
// one in black and white. The hot spot goes to `hotSpot` when given. False
// for a handle that is neither, or when the file cannot be written.
enum PlatformTestIconPlane { PLATFORM_ICON_AND, PLATFORM_ICON_XOR };
bool platformTestWriteIconPlanePng(HANDLE cursorOrIcon, PlatformTestIconPlane plane, const char *path,
                                   POINT *hotSpot = nullptr);
// Cursors and icons made (CreateCursor, CreateIcon, CreateIconIndirect)
// and not yet destroyed; the built-in ones are not counted.
int platformTestLiveCursorCount(void);
int platformTestLiveIconCount(void);
// Registers a system bitmap under an OBM_ number, as CreateBitmap's width,
// height, bits per pixel and bits (rows of whole 16-bit words, copied):
// LoadBitmapA(null, MAKEINTRESOURCEA(number)) then makes a bitmap of it.
// A size or depth of 0 or null bits withdraws it; the reset withdraws all.
void platformTestSetSystemBitmap(UINT number, int width, int height, UINT bitsPerPixel, const void *bits);
// Opens the window's system menu as a click on its icon would, without
// tracking it: the entries are grayed as the window stands (states set by
// EnableMenuItem are dropped), then the window gets WM_INITMENU (wParam the
// menu) and WM_INITMENUPOPUP (wParam the menu, lParam MAKELPARAM(0, 1)).
// False for a window without a system menu.
bool platformTestOpenSystemMenu(HWND window);
// The menus that exist (CreateMenu's and the system menus).
int platformTestMenuCount(void);
// The accelerator tables that exist (CreateAcceleratorTableA's).
int platformTestAcceleratorTableCount(void);
// A menu's entries in order: the text of a text entry (as given, "&" and
// tab included), the flags GetMenuState answers (without the sub-menu's
// count), the command id, an owner-drawn entry's data, a popup entry's
// sub-menu. False for a handle that is not a live menu.
struct PlatformTestMenuEntry {
  std::string text;
  UINT flags = 0;
  UINT id = 0;
  ULONG_PTR data = 0;
  HMENU subMenu = nullptr;
};
bool platformTestMenuEntries(HMENU menu, std::vector<PlatformTestMenuEntry> *entries);
// DrawMenuBar calls made for the window since it was made; -1 for a
// handle that is not a window.
int platformTestDrawMenuBarCount(HWND window);
