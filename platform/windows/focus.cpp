// Activation, the keyboard focus, the capture and the cursor.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/process.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

void tellApplication(BOOL active) {
  std::vector<uint32_t> all = state().topLevel;
  for (uint32_t id : all)
    if (WindowRef window = hold(id)) send(window, WM_ACTIVATEAPP, active, static_cast<LPARAM>(GetCurrentThreadId()));
}

// A window that can take the activation handed on to it.
bool canActivate(const Window *window) {
  return window && window->visible() && !window->iconic() && !(window->style & static_cast<LONG>(WS_DISABLED));
}

bool insideOf(uint32_t id, const Window &outer) {
  for (Window *window = peek(id); window; window = window->parent ? peek(window->parent) : nullptr)
    if (window == &outer) return true;
  return false;
}

}  // namespace

void activate(uint32_t id, int how) {
  WindowState &s = state();
  uint32_t target = 0;
  if (id) {
    Window *window = peek(id);
    if (!window) return;
    target = topLevelOf(*window)->id;
  }
  if (target == s.active) return;
  WindowRef next = hold(target);
  if (next && next->visible() && !onTop(*next)) {
    setWindowPos(next, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (next->gone() || target == s.active) return;
  }
  WindowRef old = hold(s.active);
  s.active = target;
  HWND nextHandle = handleOf(target);
  if (old) {
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->iconic() ? 1 : 0), reinterpret_cast<LPARAM>(nextHandle));
  }
  if (!next) {
    tellApplication(FALSE);
    if (s.active == 0 && s.focus) setFocus(0);
    return;
  }
  if (!old) tellApplication(TRUE);
  if (next->gone() || s.active != target) return;  // a procedure moved the activation on
  send(next, WM_NCACTIVATE, TRUE, 0);
  send(next, WM_ACTIVATE, MAKEWPARAM(how, next->iconic() ? 1 : 0),
       reinterpret_cast<LPARAM>(old ? handleOf(old->id) : nullptr));
  // On the palette display the window may now realise its palette in the
  // foreground.
  if (gdi::displayBits() == 8 && !next->gone() && s.active == target) send(next, WM_QUERYNEWPALETTE, 0, 0);
}

bool inActiveChain(uint32_t id) {
  Window *window = peek(id);
  if (!window) return false;
  uint32_t top = topLevelOf(*window)->id;
  // (At most one step per window: owner chains cannot loop.)
  size_t steps = state().created.size();
  for (Window *w = peek(state().active); w && steps; w = w->owner ? peek(w->owner) : nullptr, --steps)
    if (w->id == top) return true;
  return false;
}

void paletteChanged(uint32_t realiser) {
  std::vector<uint32_t> all = state().topLevel;
  for (uint32_t id : all)
    if (WindowRef window = hold(id)) send(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(handleOf(realiser)), 0);
}

// The active window is going (destroyed, hidden or minimised): the
// topmost other top-level window that is shown and enabled takes the
// activation, and with it the keys, as on a desktop. Its owner is not
// preferred: an owner the user does not see as a window of its own (an
// application's task window) would take the keys from the window under.
void activateOther(uint32_t leaving) {
  uint32_t next = 0;
  std::vector<uint32_t> owned = ownedWindows(leaving);
  for (uint32_t id : state().topLevel) {
    if (id == leaving || std::find(owned.begin(), owned.end(), id) != owned.end()) continue;
    if (canActivate(peek(id))) {
      next = id;
      break;
    }
  }
  activate(next, WA_ACTIVE);
}

void setFocus(uint32_t id) {
  WindowState &s = state();
  if (id) {
    Window *window = peek(id);
    if (!window) return;
    uint32_t top = topLevelOf(*window)->id;
    if (s.active != top) {
      activate(top, WA_ACTIVE);
      if (!peek(id)) return;
    }
  }
  if (s.focus == id) return;
  WindowRef old = hold(s.focus);
  s.focus = id;
  if (old) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handleOf(id)), 0);
  if (id && s.focus == id)
    if (WindowRef window = hold(id)) send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old ? handleOf(old->id) : nullptr), 0);
}

void forgetWindow(uint32_t id) {
  WindowState &s = state();
  if (s.active == id) s.active = 0;
  if (s.capture == id) s.capture = 0;
  if (Window *window = peek(id); window && insideOf(s.focus, *window)) s.focus = 0;
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

HWND SetActiveWindow(HWND handle) {
  HWND previous = handleOf(state().active);
  if (handle && !findWindow(handle)) return nullptr;
  activate(idOf(handle), WA_ACTIVE);
  return previous;
}

HWND GetActiveWindow(void) { return handleOf(state().active); }

BOOL SetForegroundWindow(HWND handle) {
  if (!findWindow(handle)) return FALSE;
  activate(idOf(handle), WA_ACTIVE);
  return TRUE;
}

HWND GetForegroundWindow(void) { return GetActiveWindow(); }

HWND SetFocus(HWND handle) {
  HWND previous = handleOf(state().focus);
  if (handle && !findWindow(handle)) return nullptr;
  setFocus(idOf(handle));
  return previous;
}

HWND GetFocus(void) { return handleOf(state().focus); }

HWND SetCapture(HWND handle) {
  WindowState &s = state();
  HWND previous = handleOf(s.capture);
  WindowRef window = findWindow(handle);
  if (!window) return nullptr;
  WindowRef old = hold(s.capture);
  s.capture = window->id;
  if (old && old != window) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
  return previous;
}

BOOL ReleaseCapture(void) {
  WindowState &s = state();
  WindowRef old = hold(s.capture);
  s.capture = 0;
  if (old) send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture(void) { return handleOf(state().capture); }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = state().cursor;
  state().cursor = cursor;
  return previous;
}

HCURSOR GetCursor(void) { return state().cursor; }

BOOL MessageBeep(UINT type) {
  state().beeps++;
  return TRUE;
}

int platformTestBeepCount(void) { return state().beeps; }
