// What the files of the window procedure share: the procedure's process
// state, the window a message was found for with its default procedure,
// and the handlers of each concern (focus and painting, size and frame,
// session end and the task window). Internal to window/native/.
#pragma once

#include "window/native/vwindowmsw_int.h"

namespace vwindowmsw::proc {

// The procedure's state, one per process.
struct ProcState {
  int focusNesting;        // raised while a default procedure handles WM_SETFOCUS
  int closing;             // a close of the session or the task window is being decided
  UINT sysCommand;         // wParam & 0xFFF0 of the WM_SYSCOMMAND whose default procedure runs
  HWND sysCommandWindow;   // the window it was sent to
  HRGN paintRegion;        // the update region while BeginPaint runs
  int cancelsQuit;         // start-up settings
  int timeMode;
  WNDPROC taskPrevious;    // the task window's procedure before ours
};
ProcState &procState(void);

// The input state the window procedure keeps for the pointer and key
// messages (made into events by the input layer).
struct Input {
  vwindow *implicitGrab;     // the window of the last button press
  HWND pointerHwnd;          // the native window under the pointer
  vwindow *pointerWindow;    // and its toolkit window
  LPARAM lastPointer;        // screen position of the last non-client pointer move
  int motionSkip;            // pointer moves to drop (a non-client press starts a move or size loop)
  int eatNextButtonUp;       // drop the next button release
  int buttonDownPriority;    // the default priority of a button-down event
  int doubleClickHalfWidth, doubleClickHalfHeight;
  int wheelRest;  // the wheel's turn short of a whole click, kept for the next
  // The modifier keys as the last key message found them (read again
  // after each key message's own modifiers are taken: they lag one
  // message behind).
  uint16_t keyState;
  // The last button press: where, when and how many clicks it counted.
  struct {
    HWND hwnd;
    int x, y;
    LONG time;
    int count;
  } click;
  // Toolkit key codes by virtual key.
  uint16_t keyTable[256];
  // What each scan code's key-down made: its character and key code, and
  // whether its handler took it.
  uint8_t scanCharacter[256];
  uint16_t scanCode[256];
  int32_t scanHandled[256];
};
Input &input(void);


// The window a message was found for.
struct Found {
  HWND hwnd;
  vwindow *window;
  int defProc;  // vwindowMSW_DEFPROC_...
  HWND client;  // the MDI client's native window
};
LRESULT defaultProcedure(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);

// Dispatches an event made for the window at once; the answer of its handler.
int dispatchFor(vwindow *window, vevent *event);
void postState(vwindow *window, int subType);

// ---- focus, painting and the palette (vwindowmswpaint.cpp)
LRESULT onSetFocus(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onKillFocus(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onPaint(const Found &found);
LRESULT onEraseBackground(const Found &found, HDC dc);
LRESULT onPalette(const Found &found, UINT message, WPARAM wParam);

// ---- size, frame and system menu (vwindowmswframe.cpp)
LRESULT onSize(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onMinMaxInfo(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onCalcSize(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onPositionChanged(const Found &found, WPARAM wParam, LPARAM lParam);
// Geometry resynchronisation: a configure event when the native window's
// client area no longer matches the window's rectangle.
void resynchronize(vwindow *window, HWND hwnd);
LRESULT onSysCommand(const Found &found, WPARAM wParam, LPARAM lParam);
void prepareSystemMenu(vwindow *window, HWND hwnd, HMENU menu);

// ---- keyboard and pointer input (vwindowmswinput.cpp)
void initKeyTable(void);
LRESULT onKey(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onCharacter(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onMouseMove(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onButtonDown(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onButtonUp(const Found &found, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onMouseActivate(const Found &found, WPARAM wParam, LPARAM lParam);
LRESULT onMouseWheel(const Found &found, WPARAM wParam, LPARAM lParam);

// ---- session end and settings (vwindowmswsession.cpp)
LRESULT onQueryEndSession(void);
void onSettingsChanged(LPARAM lParam);

}  // namespace vwindowmsw::proc
