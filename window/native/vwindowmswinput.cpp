// Keyboard and pointer input: the window procedure hands key, character,
// pointer and mouse-activation messages here, and each becomes a toolkit
// event dispatched at once. Virtual keys become toolkit key codes, MK_
// flags and the key-state word become modifier bits, presses are counted
// into clicks, pointer moves are thinned and cross windows with enter and
// leave events, a press takes an implicit grab until the last button is
// up, and a press that a grab diverted may be forwarded to the window under
// the pointer.
#include <cstdlib>
#include <utility>

#include "runtime/vcharset.h"
#include "runtime/vevent.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/app/vkeycode.h"
#include "window/native/vwindowmswproc_int.h"

using namespace vwindowmsw;
using namespace vwindowmsw::proc;

namespace {

// Who steps scroll bars when the wheel turns, and the lines a click of it
// scrolls.
vwindowMSWWheelFunc wheelHandler = nullptr;
constexpr int kWheelLines = 3;

// Modifier bits of events.
constexpr uint16_t kAlt = 0x1, kCtrl = 0x2, kShift = 0x4;
constexpr uint16_t kLeft = 0x10, kMiddle = 0x20, kRight = 0x40;
constexpr uint16_t kButtons = 0x1F0;
// Bits of the key-state word, placed as the MK_ flags of pointer messages
// would be.
constexpr uint16_t kStateShift = 0x4, kStateCtrl = 0x8, kStateAlt = 0x20, kStateCapsLock = 0x40;
// The button flags of a pointer message's wParam.
constexpr WPARAM kHeld = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

struct Modifiers {
  uint16_t bits;
  int held;  // buttons held, the pressed one left out
  int lock;  // Caps Lock toggled
};

// Modifier bits from a flags word (a pointer message's wParam or the
// key-state word); the button whose press the message is does not count.
Modifiers modifiersOf(UINT message, WPARAM flags) {
  Modifiers m{0, 0, (flags & kStateCapsLock) ? 1 : 0};
  if (flags & kStateAlt) m.bits |= kAlt;
  if (flags & MK_CONTROL) m.bits |= kCtrl;
  if (flags & MK_SHIFT) m.bits |= kShift;
  const struct {
    WPARAM flag;
    UINT press;
    uint16_t bit;
  } buttons[] = {{MK_LBUTTON, WM_LBUTTONDOWN, kLeft}, {MK_MBUTTON, WM_MBUTTONDOWN, kMiddle},
                 {MK_RBUTTON, WM_RBUTTONDOWN, kRight}};
  for (const auto &b : buttons)
    if ((flags & b.flag) && message != b.press) {
      m.bits |= b.bit;
      ++m.held;
    }
  return m;
}

// The key-state word as the message finds the keys.
void readKeyState(LPARAM lParam) {
  uint16_t word = 0;
  if (lParam & (1 << 29)) word |= kStateAlt;
  if (GetKeyState(VK_CAPITAL) & 1) word |= kStateCapsLock;
  if (GetKeyState(VK_SHIFT) < 0) word |= kStateShift;
  if (GetKeyState(VK_CONTROL) < 0) word |= kStateCtrl;
  input().keyState = word;
}

// The modifiers recorded at the previous key message; then the word is
// read again for this one.
Modifiers keyModifiers(UINT message, LPARAM lParam) {
  Modifiers m = modifiersOf(message, input().keyState);
  readKeyState(lParam);
  return m;
}

int scanOf(LPARAM lParam) { return static_cast<int>((lParam >> 16) & 0xFF); }

// A client point of the window's native window in toolkit coordinates.
POINT flipped(vwindow *window, POINT client) { return POINT{client.x, window->rect.height - client.y - 1}; }

POINT clientPoint(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// A screen point in the window's toolkit coordinates.
POINT fromScreen(vwindow *window, POINT screen) {
  ScreenToClient(vwindowGetMSWHandle(window), &screen);
  return flipped(window, screen);
}

// A key event at the pointer's position when the message was sent.
vevent *makeKeyEvent(int type, vwindow *window) {
  vevent *event = type == veventKEY_DOWN ? veventCreateKeyDown() : veventCreateKeyUp();
  DWORD position = GetMessagePos();
  POINT at = fromScreen(window, POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)});
  event->u.key.x = static_cast<int16_t>(at.x);
  event->u.key.y = static_cast<int16_t>(at.y);
  return event;
}

void setKey(vevent *event, WPARAM virtualKey, uint16_t code, uint16_t modifiers, uint8_t character) {
  event->u.key.virtualKey = static_cast<int32_t>(virtualKey);
  event->u.key.keyWord = static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | modifiers);
  event->u.key.character = character;
}

bool isCharacterMessage(UINT message) {
  return message == WM_CHAR || message == WM_DEADCHAR || message == WM_SYSCHAR || message == WM_SYSDEADCHAR;
}

LRESULT answer(const Found &found, int handled, UINT message, WPARAM wParam, LPARAM lParam) {
  return handled ? 0 : defaultProcedure(found, message, wParam, lParam);
}

LRESULT keyDown(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  Modifiers m = keyModifiers(message, lParam);
  if (message == WM_SYSKEYDOWN && wParam == VK_TAB) m.bits &= static_cast<uint16_t>(~kAlt);
  uint16_t code = in.keyTable[wParam & 0xFF];
  bool extended = (lParam & (1 << 24)) != 0;
  if (extended && (code == vkeyALT_LEFT || code == vkeyCTRL_LEFT)) ++code;  // the right-hand key
  if (extended && code == vkeyRETURN) code = vkeyENTER;
  if (code >= 'A' && code <= 'Z' && !(m.bits & kShift)) code += 0x20;
  // The character this key makes, when it is queued already.
  uint8_t character = 0;
  MSG queued;
  bool isChar = false;
  if (PeekMessageA(&queued, found.hwnd, WM_CHAR, WM_SYSDEADCHAR, PM_NOREMOVE | PM_NOYIELD) &&
      queued.lParam == lParam && isCharacterMessage(queued.message)) {
    character = static_cast<uint8_t>(vcharFromHost(static_cast<int>(queued.wParam & 0xFF)));
    isChar = queued.message == WM_CHAR;
  }
  if (code == 0) {
    UINT plain = (m.bits & kCtrl) ? MapVirtualKeyA(static_cast<UINT>(wParam), MAPVK_VK_TO_CHAR) : 0;
    code = plain ? static_cast<uint16_t>(vcharFromHost(static_cast<int>(plain & 0xFF))) : character;
  }
  vevent *event = makeKeyEvent(veventKEY_DOWN, found.window);
  setKey(event, wParam, code, m.bits, isChar ? character : 0);
  int scan = scanOf(lParam);
  in.scanCharacter[scan] = character;
  in.scanCode[scan] = code;
  in.scanHandled[scan] = 0;
  int handled = dispatchFor(found.window, event);
  if (message == WM_SYSKEYDOWN && wParam == VK_F6 && vwindowIsModal(found.window)) handled = 1;
  in.scanHandled[scan] = handled;
  return answer(found, handled, message, wParam, lParam);
}

LRESULT keyUp(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  Modifiers m = keyModifiers(message, lParam);
  int scan = scanOf(lParam);
  uint16_t code = std::exchange(in.scanCode[scan], 0);
  uint8_t character = std::exchange(in.scanCharacter[scan], 0);
  in.scanHandled[scan] = 0;
  vevent *event = makeKeyEvent(veventKEY_UP, found.window);
  setKey(event, wParam, code, m.bits, character);
  return answer(found, dispatchFor(found.window, event), message, wParam, lParam);
}

// The pointer events' common fields.
void setPointer(vevent *event, POINT at, uint16_t modifiers, int held, int clicks) {
  event->u.pointer.x = at.x;
  event->u.pointer.y = at.y;
  event->u.pointer.state = modifiers;
  event->u.pointer.button = static_cast<uint8_t>(held);
  event->u.pointer.clickCount = static_cast<uint8_t>(clicks);
}

int buttonIndex(UINT message) {
  switch (message) {
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 2;
    default:
      return 0;
  }
}

bool within(int a, int b, int half) { return std::abs(a - b) <= half; }

// The toolkit window of a native window, when it is open.
vwindow *openWindowOf(HWND hwnd) {
  vwindow *window = hwnd ? vwindowFindMSWWindow(hwnd) : nullptr;
  return window && vwindowIsOpen(window) ? window : nullptr;
}

// The window under the pointer changed: a leave for the old one, an enter
// for the new one, each at the pointer's place in its own window.
void crossWindows(HWND under, POINT screen, const Modifiers &m) {
  Input &in = input();
  vwindow *left = in.pointerWindow;
  vwindow *entered = openWindowOf(under);
  in.pointerHwnd = under;
  in.pointerWindow = entered;
  if (left && vwindowIsOpen(left)) {
    vevent *leave = veventCreateLeave();
    setPointer(leave, fromScreen(left, screen), m.bits, m.held, in.click.count);
    dispatchFor(left, leave);
  }
  // The leave's handler may have closed the window entered.
  if (entered && in.pointerWindow == entered && vwindowIsOpen(entered)) {
    vevent *enter = veventCreateEnter();
    setPointer(enter, fromScreen(entered, screen), m.bits, m.held, in.click.count);
    dispatchFor(entered, enter);
  }
}

// A DC owner mark that no drawing uses.
constexpr uintptr_t kForwardMark = 0x6;

// Gives the DC back unless something took it from the mark meanwhile.
void releaseMarked(vwindow *window, HWND hwnd, HDC dc) {
  if (openWindowOf(hwnd) != window) return;
  vwindowMSWRecord *record = recordOf(window);
  for (int slot = 0; slot < vwindowMSW_DC_SLOTS; ++slot)
    if (record->dcs[slot] == dc && record->dcOwners[slot] == kForwardMark) {
      vwindowReleaseMSWDC(window, dc);
      return;
    }
}

UINT nonClientPress(UINT message) {
  switch (message) {
    case WM_MBUTTONDOWN: return WM_NCMBUTTONDOWN;
    case WM_RBUTTONDOWN: return WM_NCRBUTTONDOWN;
    default: return WM_NCLBUTTONDOWN;
  }
}

void activate(vwindow *window, HWND hwnd) {
  vwindowMSWRecord *record = window ? recordOf(window) : nullptr;
  if (record && record->created == vwindowMSW_CREATED_MDI_CHILD) {
    HWND client = GetParent(hwnd);
    HWND frame = client ? GetParent(client) : nullptr;
    if (frame && GetActiveWindow() != frame) SetActiveWindow(frame);
    if (client) SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(hwnd), 0);
  } else if (GetActiveWindow() != hwnd) {
    SetActiveWindow(hwnd);
  }
}

}  // namespace

namespace vwindowmsw::proc {

void initKeyTable(void) {
  Input &in = input();
  uint16_t *table = in.keyTable;
  for (int i = 0; i < 256; ++i) table[i] = 0;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<uint16_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<uint16_t>(c);
  for (int n = 0; n < 24; ++n) table[VK_F1 + n] = vkeyFunction(n + 1);
  for (int n = 0; n < 10; ++n) table[VK_NUMPAD0 + n] = vkeyKeypadDigit(n);
  static constexpr struct {
    uint8_t virtualKey;
    uint16_t code;
  } kNamed[] = {
      {VK_CANCEL, vkeyCANCEL},      {VK_BACK, vkeyBACKSPACE},        {VK_TAB, vkeyTAB},
      {VK_CLEAR, vkeyCLEAR},        {VK_RETURN, vkeyRETURN},         {VK_SHIFT, vkeySHIFT_LEFT},
      {VK_CONTROL, vkeyCTRL_LEFT},  {VK_MENU, vkeyALT_LEFT},         {VK_PAUSE, vkeyPAUSE},
      {VK_CAPITAL, vkeyCAPS_LOCK},  {VK_ESCAPE, vkeyESCAPE},         {VK_PRIOR, vkeyPAGE_UP},
      {VK_NEXT, vkeyPAGE_DOWN},     {VK_END, vkeyEND},               {VK_HOME, vkeyHOME},
      {VK_LEFT, vkeyLEFT},          {VK_UP, vkeyUP},                 {VK_RIGHT, vkeyRIGHT},
      {VK_DOWN, vkeyDOWN},          {VK_SELECT, vkeySELECT},         {VK_PRINT, vkeyPRINT},
      {VK_EXECUTE, vkeyEXECUTE},    {VK_INSERT, vkeyINSERT},         {VK_DELETE, vkeyDELETE},
      {VK_HELP, vkeyHELP},          {VK_LWIN, vkeyWINDOWS_LEFT},     {VK_RWIN, vkeyWINDOWS_RIGHT},
      {VK_APPS, vkeyMENU},          {VK_MULTIPLY, vkeyKEYPAD_MULTIPLY}, {VK_ADD, vkeyKEYPAD_ADD},
      {VK_SEPARATOR, vkeyKEYPAD_SEPARATOR}, {VK_SUBTRACT, vkeyKEYPAD_SUBTRACT}, {VK_DECIMAL, vkeyKEYPAD_DECIMAL},
      {VK_DIVIDE, vkeyKEYPAD_DIVIDE}, {VK_NUMLOCK, vkeyNUM_LOCK},   {VK_SCROLL, vkeySCROLL_LOCK},
  };
  for (const auto &entry : kNamed) table[entry.virtualKey] = entry.code;
  for (int32_t &handled : in.scanHandled) handled = 0;
}

LRESULT onKey(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) return keyDown(found, message, wParam, lParam);
  return keyUp(found, message, wParam, lParam);
}

LRESULT onCharacter(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  int scan = scanOf(lParam);
  // A character of a key-down: passed on only when the key-down was not
  // handled.
  if (in.scanCharacter[scan]) return answer(found, in.scanHandled[scan], message, wParam, lParam);
  // A character with no key-down of its own.
  Modifiers m = keyModifiers(message, lParam);
  int c = static_cast<int>(wParam & 0xFF);
  uint16_t code = c < 32 ? in.keyTable[c] : static_cast<uint16_t>(vcharFromHost(c));
  vevent *event = makeKeyEvent(veventKEY_DOWN, found.window);
  setKey(event, 0, code, m.bits, message == WM_CHAR ? static_cast<uint8_t>(vcharFromHost(c)) : 0);
  return answer(found, dispatchFor(found.window, event), message, wParam, lParam);
}

LRESULT onMouseMove(const Found &found, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  POINT screen = clientPoint(lParam);
  ClientToScreen(found.hwnd, &screen);
  LPARAM packed = MAKELPARAM(screen.x, screen.y);
  POINT last = clientPoint(in.lastPointer);
  bool held = (wParam & kHeld) != 0;
  if (packed == in.lastPointer ||
      (in.motionSkip > 0 && held && within(screen.x, last.x, in.doubleClickHalfWidth) &&
       within(screen.y, last.y, in.doubleClickHalfHeight))) {
    if (in.motionSkip > 0) --in.motionSkip;
    return defaultProcedure(found, WM_MOUSEMOVE, wParam, lParam);
  }
  in.motionSkip = 0;
  in.lastPointer = packed;
  int type = veventMOTION;
  if (!held) {
    if (!(found.window->state & vwindowSTATE_MOTION)) return defaultProcedure(found, WM_MOUSEMOVE, wParam, lParam);
  } else {
    MSG next;
    type = PeekMessageA(&next, found.hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE | PM_NOYIELD) &&
                   (next.wParam & kHeld)
               ? veventDRAG_STEP
               : veventDRAG;
  }
  Modifiers m = modifiersOf(WM_MOUSEMOVE, wParam);
  HWND under = WindowFromPoint(screen);
  if (under != in.pointerHwnd) crossWindows(under, screen, m);
  if (vwindowIsOpen(found.window)) {
    vevent *event = type == veventMOTION ? veventCreateMotion() : type == veventDRAG ? veventCreateDrag() : veventCreateDragStep();
    setPointer(event, flipped(found.window, clientPoint(lParam)), m.bits, m.held, in.click.count);
    dispatchFor(found.window, event);
  }
  return defaultProcedure(found, WM_MOUSEMOVE, wParam, lParam);
}

LRESULT onButtonDown(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  vwindow *window = found.window;
  Modifiers m = modifiersOf(message, wParam);
  POINT client = clientPoint(lParam);
  POINT screen = client;
  ClientToScreen(found.hwnd, &screen);
  // Under a grab, a press over another window that could take it is
  // passed on: over a toolkit window that accepts the focus it may be
  // forwarded there; over a foreign one it never is on this platform.
  bool passedOn = false, forwards = false;
  HWND under = nullptr;
  vwindow *underWindow = nullptr;
  if (vwindowGetGrabWindow()) {
    under = WindowFromPoint(screen);
    if (under && under != found.hwnd) {
      underWindow = openWindowOf(under);
      if (!underWindow) {
        passedOn = true;
        forwards = !isNewStyleWindows();
      } else if (underWindow->state & vwindowSTATE_FOCUSABLE) {
        passedOn = true;
        forwards = true;
      }
    }
  }
  if (!passedOn && !(m.bits & kButtons)) {
    if (vwindow *previous = std::exchange(in.implicitGrab, nullptr)) _vwindowMSWEndAutoGrab(previous);
    in.implicitGrab = window;
    _vwindowMSWBeginAutoGrab(window);
  }
  int index = buttonIndex(message);
  POINT at = flipped(window, client);
  LONG time = GetMessageTime();
  LONG interval = static_cast<LONG>(vapplicationGetDoubleClickInterval() / 1000000u);
  if (in.click.hwnd == found.hwnd && time - in.click.time <= interval &&
      within(at.x, in.click.x, in.doubleClickHalfWidth) && within(at.y, in.click.y, in.doubleClickHalfHeight)) {
    ++in.click.count;
  } else {
    in.click.hwnd = found.hwnd;
    in.click.x = at.x;
    in.click.y = at.y;
    in.click.count = 1;
  }
  in.click.time = time;
  vevent *event = veventCreateButtonDown();
  setPointer(event, at, static_cast<uint16_t>(m.bits | (kLeft << index)), m.held + 1, in.click.count);
  event->u.pointer.buttonIndex = static_cast<uint8_t>(index);
  if (passedOn) {
    vwindow *grab = vwindowGetGrabWindow();
    dispatchFor(window, event);
    if (forwards && vwindowGetGrabWindow() != grab) _vwindowMSWForwardClick(underWindow, under, message, wParam, screen);
    return 0;
  }
  dispatchFor(window, event);
  return defaultProcedure(found, message, wParam, lParam);
}

LRESULT onButtonUp(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  if (in.eatNextButtonUp) {
    in.eatNextButtonUp = 0;
    // Where the release would be lost with the press it belonged to, it
    // comes again.
    if (!isNewStyleWindows()) PostMessageA(found.hwnd, message, wParam, lParam);
    return 0;
  }
  Modifiers m = modifiersOf(message, wParam);
  vevent *event = veventCreateButtonUp();
  setPointer(event, flipped(found.window, clientPoint(lParam)), m.bits, m.held, in.click.count);
  event->u.pointer.buttonIndex = static_cast<uint8_t>(buttonIndex(message));
  if (message == WM_LBUTTONUP) in.motionSkip = 0;
  if (!(m.bits & kButtons))
    if (vwindow *grabbed = std::exchange(in.implicitGrab, nullptr)) _vwindowMSWEndAutoGrab(grabbed);
  dispatchFor(found.window, event);
  return defaultProcedure(found, message, wParam, lParam);
}

LRESULT onMouseWheel(const Found &found, WPARAM wParam, LPARAM lParam) {
  Input &in = input();
  in.wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
  int clicks = in.wheelRest / WHEEL_DELTA;
  in.wheelRest -= clicks * WHEEL_DELTA;
  if (!wheelHandler || !vwindowIsOpen(found.window))
    return defaultProcedure(found, WM_MOUSEWHEEL, wParam, lParam);
  if (clicks) {
    POINT client = clientPoint(lParam);
    ScreenToClient(found.hwnd, &client);
    POINT at = flipped(found.window, client);
    wheelHandler(found.window, at.x, at.y, -clicks * kWheelLines);
  }
  return 0;
}

LRESULT onMouseActivate(const Found &found, WPARAM wParam, LPARAM lParam) {
  vwindow *window = found.window;
  bool focusable = (window->state & vwindowSTATE_FOCUSABLE) != 0;
  vwindow *grab = vwindowGetGrabWindow();
  if (!grab) return focusable ? defaultProcedure(found, WM_MOUSEACTIVATE, wParam, lParam) : MA_NOACTIVATE;
  if (grab == vwindowGetRoot()) {
    MessageBeep(0);
    return MA_NOACTIVATEANDEAT;
  }
  HWND grabHwnd = vwindowGetMSWHandle(grab);
  if (grabHwnd != GetActiveWindow()) {
    if (window != grab) {
      SetActiveWindow(grabHwnd);
      return MA_NOACTIVATEANDEAT;
    }
    return focusable ? defaultProcedure(found, WM_MOUSEACTIVATE, wParam, lParam) : MA_NOACTIVATE;
  }
  if (window != grab) {
    MessageBeep(0);
    return MA_NOACTIVATEANDEAT;
  }
  // "This window is the grab window": activated, as the platform reads 0.
  return 0;
}

}  // namespace vwindowmsw::proc

void _vwindowMSWForwardClick(vwindow *window, HWND hwnd, UINT message, WPARAM wParam, POINT screen) {
  if (isNewStyleWindows() && !window) return;
  Input &in = input();
  LRESULT hit = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  vwindow *target = window;
  HWND targetHwnd = hwnd;
  bool grabInvolved = false;
  vwindow *grab = vwindowGetGrabWindow();
  if ((!window || hit != HTCLIENT) && grab && vwindowIsOpen(grab) && grab != window) {
    if (vwindowIsModal(grab)) {
      if (window) return;
    } else {
      target = grab;
      targetHwnd = vwindowGetMSWHandle(grab);
      hit = HTCLIENT;
      grabInvolved = true;
    }
  }
  UINT forwarded = message;
  WPARAM forwardedW = wParam;
  LPARAM position;
  if (hit == HTCLIENT) {
    POINT client = screen;
    ScreenToClient(targetHwnd, &client);
    position = MAKELPARAM(client.x, client.y);
  } else {
    forwarded = nonClientPress(message);
    forwardedW = static_cast<WPARAM>(hit);
    position = MAKELPARAM(screen.x, screen.y);
  }
  activate(target, targetHwnd);
  if (target && hit == HTCLIENT && !grabInvolved && openWindowOf(targetHwnd) == target) {
    // What the target still has to do (its repaint after the activation
    // among it) is done before it sees the press.
    HDC dc = vwindowGetMSWDC(target, kForwardMark);
    veventProcessPending(1, in.buttonDownPriority);
    releaseMarked(target, targetHwnd, dc);
  }
  PostMessageA(targetHwnd, forwarded, forwardedW, position);
  PostMessageA(vsysGetTaskWindow(), WM_USER + 3, 0, 0);
  in.eatNextButtonUp = 1;
}

void _vwindowMSWSetWheelHandler(vwindowMSWWheelFunc handler) { wheelHandler = handler; }
