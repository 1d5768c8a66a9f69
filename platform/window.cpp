// Window classes and windows.
//
// A window is a record in a table keyed by its handle number. Records are
// shared: every call that hands control to a window procedure holds its own
// reference, so a procedure may destroy its window (or have it destroyed)
// and the call still returns safely; once destroyed the handle is gone from
// the table and every later call on it fails with
// ERROR_INVALID_WINDOW_HANDLE.
#include "platform/window.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/process.h"
#include "platform/testing.h"

namespace {

using platform::Window;
using platform::WindowClass;

constexpr uintptr_t kFirstWindow = 0x20000;
// Atoms run from 0xC000 to 0xFFFF, which gives 16384 registrations, and all of them lie below
// 0x10000, the limit by which isAtom tells an atom from a name pointer.
constexpr ATOM kFirstAtom = 0xC000;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kMaxExtraBytes = 1024;
constexpr size_t kMaxClassName = 255;

// The one shared state behind every call here. Classes and windows are held by shared pointers, so
// erasing an entry ends lookups at once while a call that still holds the record can finish with
// it.
struct WindowState {
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = kFirstAtom;
  std::map<uintptr_t, std::shared_ptr<Window>> windows;  // in creation order
  uintptr_t nextWindow = kFirstWindow;  // never reset: handles are not reused
  uintptr_t foreground = 0;
};

// Built on first use and never deleted, so calls made while the process is exiting, after static
// destructors have begun, still find valid tables.
WindowState &state() {
  static WindowState *windows = new WindowState;
  return *windows;
}

// A class name may be given as an atom (a value below 0x10000).
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Null has to be refused first, because isAtom would take it for atom 0. Leaves the last error
// alone, so callers that report a failure set their own code.
std::shared_ptr<WindowClass> findClass(LPCSTR name) {
  if (!name) return nullptr;
  for (auto &windowClass : state().classes) {
    if (isAtom(name) ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                     : platform::equalNoCase(windowClass->name.c_str(), name))
      return windowClass;
  }
  return nullptr;
}

// The caller must hold its own shared pointer for the length of the call, since the procedure may
// remove the window from the table. The procedure is read once before the call, so replacing it
// through SetWindowLongA inside a message takes effect from the next message.
LRESULT send(const std::shared_ptr<Window> &window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = window->procedure;
  return procedure(platform::handleOf(window->id), message, wParam, lParam);
}

// Takes a window out of every table. Runs once per window, on the normal
// path as well as when a procedure's exception cuts a destruction short.
void removeWindow(Window &window) {
  if (window.destroyed) return;
  // Set before the tables are touched, so that a second call for the same record does nothing. The
  // reference stays valid after the erase below only because the caller still holds a shared
  // pointer to the record.
  window.destroyed = true;
  WindowState &windows = state();
  windows.windows.erase(window.id);
  if (windows.foreground == window.id) windows.foreground = 0;
  platform::liveWindowRemove(window.id);
  platform::queueDropWindow(window.id);
  platform::timerDropWindow(window.id);
}

// Removes the window when the scope is left before it was released: a
// procedure threw and the window must not be left half made or half gone.
struct RemoveUnlessReleased {
  std::shared_ptr<Window> window;
  ~RemoveUnlessReleased() {
    if (window) removeWindow(*window);
  }
};

// Sends WM_DESTROY (unless only the non-client part was ever made), destroys
// the children, sends WM_NCDESTROY, and removes the window.
void destroy(const std::shared_ptr<Window> &window, bool sendDestroy) {
  // Marked before the first message: a procedure that calls DestroyWindow on itself from
  // WM_DESTROY then gets TRUE at once instead of starting the sequence again.
  window->destroying = true;
  window->style &= ~static_cast<LONG>(WS_VISIBLE);
  // This guard is never released here, so it also does the removal on the normal path, after
  // WM_NCDESTROY has been sent. The handle therefore stays usable inside both messages.
  RemoveUnlessReleased remove{window};
  if (sendDestroy) send(window, WM_DESTROY, 0, 0);
  // The ids are gathered first because each DestroyWindow below erases from the map being walked,
  // which would invalidate the iterator. Children are collected after WM_DESTROY, so any that the
  // procedure destroyed itself are no longer listed.
  std::vector<uintptr_t> children;
  for (auto &entry : state().windows)
    if (entry.second->parent == window->id && !entry.second->destroying) children.push_back(entry.first);
  // Destroying one child may run code that destroys a sibling, so each id is checked again just
  // before use.
  for (uintptr_t child : children)
    if (platform::windowAlive(child)) DestroyWindow(platform::handleOf(child));
  // The window can already be marked destroyed here when windowReset ran inside one of the
  // messages; its procedure is then not called again.
  if (!window->destroyed) send(window, WM_NCDESTROY, 0, 0);
}

bool isVisible(const Window &window) { return (window.style & static_cast<LONG>(WS_VISIBLE)) != 0; }

void setVisible(Window &window, bool visible) {
  if (visible) window.style |= static_cast<LONG>(WS_VISIBLE);
  else window.style &= ~static_cast<LONG>(WS_VISIBLE);
}

}  // namespace

namespace platform {

// Sets the last error itself on a miss, so callers just return their failure value. The returned
// pointer is the reference that keeps the record alive across messages.
std::shared_ptr<Window> findWindow(HWND handle) {
  WindowState &windows = state();
  auto found = windows.windows.find(handleId(handle));
  if (found == windows.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return found->second;
}

// Unlike findWindow, leaves the last error unchanged, which suits checks where a missing window is
// an ordinary answer.
bool windowAlive(uintptr_t id) { return state().windows.count(id) != 0; }

// Windows vanish without a word to their procedures; records still held by
// a running call see themselves destroyed.
void windowReset() {
  // The window and atom counters are left running, so a handle or atom kept from before the reset
  // does not match anything made after it.
  WindowState &windows = state();
  for (auto &entry : windows.windows) entry.second->destroyed = true;
  windows.windows.clear();
  windows.classes.clear();
  windows.foreground = 0;
}

int windowCount() { return static_cast<int>(state().windows.size()); }

}  // namespace platform

ATOM RegisterClassA(const WNDCLASSA *windowClass) {
  // The order of the tests matters: the name is checked for null and for an atom value before it
  // is read as a string. Extra byte counts of 0 to 1024 are accepted.
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || isAtom(windowClass->lpszClassName) ||
      !*windowClass->lpszClassName || std::strlen(windowClass->lpszClassName) > kMaxClassName ||
      windowClass->cbWndExtra < 0 || windowClass->cbWndExtra > kMaxExtraBytes || windowClass->cbClsExtra < 0 ||
      windowClass->cbClsExtra > kMaxExtraBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (platformFaultHit("RegisterClassA")) return 0;
  // The comparison ignores case, so registering "Editor" after "EDITOR" fails as a duplicate.
  if (findClass(windowClass->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowState &windows = state();
  // The counter is 16 bits wide: after 0xFFFF is handed out it wraps to 0, which is also the
  // failure answer, and registration stops there for good. Unregistering a class does not give its
  // atom back.
  if (windows.nextAtom == 0) {  // every atom used
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto record = std::make_shared<WindowClass>();
  record->name = windowClass->lpszClassName;
  record->atom = windows.nextAtom++;
  record->style = windowClass->style;
  record->procedure = windowClass->lpfnWndProc;
  record->classExtra = windowClass->cbClsExtra;
  record->windowExtra = windowClass->cbWndExtra;
  record->instance = windowClass->hInstance;
  record->icon = windowClass->hIcon;
  windows.classes.push_back(record);
  return record->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  std::shared_ptr<WindowClass> windowClass = findClass(className);
  if (!windowClass) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  WindowState &windows = state();
  // A class still used by a window stays registered. The records are compared by identity, so it
  // does not matter whether the class was named by string or by atom.
  for (auto &entry : windows.windows)
    if (entry.second->windowClass == windowClass) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  for (auto it = windows.classes.begin(); it != windows.classes.end(); ++it)
    if (*it == windowClass) {
      windows.classes.erase(it);
      break;
    }
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (platformFaultHit("CreateWindowExA")) return nullptr;
  std::shared_ptr<WindowClass> windowClass = findClass(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // The last error has already been set by findWindow when the parent does not exist.
  if (parent && !platform::findWindow(parent)) return nullptr;
  WindowState &windows = state();
  auto window = std::make_shared<Window>();
  // Ids go up by 4, so the first windows are 0x20000, 0x20004 and 0x20008. The id only grows,
  // which makes the map's key order the creation order that FindWindowA relies on.
  window->id = windows.nextWindow;
  windows.nextWindow += 4;
  window->windowClass = windowClass;
  window->procedure = windowClass->procedure;
  window->text = windowName ? windowName : "";
  // The default in x decides for y too, and the default in width decides for height: x =
  // CW_USEDEFAULT with y = 50 still gives (0, 0).
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  window->x = x;
  window->y = y;
  // Negative sizes become 0, so a window's right edge is never left of its left edge. SetWindowPos
  // keeps the same rule.
  window->width = width < 0 ? 0 : width;
  window->height = height < 0 ? 0 : height;
  // WS_VISIBLE is held back until WM_SHOWWINDOW has been sent, so the window counts as hidden
  // during the creation messages. The CREATESTRUCTA below still carries the style as requested.
  window->style = static_cast<LONG>(style & ~static_cast<DWORD>(WS_VISIBLE));
  window->exStyle = static_cast<LONG>(exStyle);
  window->instance = instance;
  // The parent is kept as an id rather than a shared pointer, so a child does not keep its
  // parent's record alive.
  window->parent = platform::handleId(parent);
  window->childId = reinterpret_cast<LONG_PTR>(menu);
  window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
  // Entered in the table before the first message, so that the procedure can already use the
  // handle in WM_NCCREATE, for example to store a pointer with SetWindowLongA.
  windows.windows[window->id] = window;
  platform::liveWindowAdd(window->id);
  HWND handle = platform::handleOf(window->id);

  // From here until the release at the end, an exception from the procedure or an early return
  // removes the window. If the procedure has already destroyed it, the guard does nothing.
  RemoveUnlessReleased remove{window};
  // The values follow the field order of CREATESTRUCTA, with height before width and y before x.
  // The structure lives on this stack frame, so a procedure must not keep the pointer after the
  // message.
  CREATESTRUCTA create = {param,        instance, menu, parent, window->height, window->width, window->y,
                          window->x,    static_cast<LONG>(style), windowName, className, exStyle};
  LRESULT accepted = send(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create));
  if (window->destroyed || window->destroying) return nullptr;
  // A refused WM_NCCREATE gets only WM_NCDESTROY, since WM_CREATE was never sent. The guard is
  // released first because destroy has its own.
  if (!accepted) {
    remove.window = nullptr;
    destroy(window, false);
    return nullptr;
  }
  // Only -1 fails the creation. The window has seen WM_CREATE by now, so it gets WM_DESTROY as
  // well, unless the procedure already destroyed it.
  if (send(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    if (!window->destroyed && !window->destroying) {
      remove.window = nullptr;
      destroy(window, true);
    }
    return nullptr;
  }
  if (window->destroyed || window->destroying) return nullptr;
  if (style & WS_VISIBLE) {
    // Sent before the visible bit is set: IsWindowVisible still answers FALSE inside this message,
    // and the procedure may destroy the window here.
    send(window, WM_SHOWWINDOW, TRUE, 0);
    if (window->destroyed || window->destroying) return nullptr;
    setVisible(*window, true);
  }
  remove.window = nullptr;
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  if (window->destroying) return TRUE;  // already on its way out
  destroy(window, true);
  return TRUE;
}

BOOL IsWindow(HWND handle) { return platform::windowAlive(platform::handleId(handle)) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND handle) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  return window && isVisible(*window) ? TRUE : FALSE;
}

BOOL IsIconic(HWND handle) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  return window && window->iconic ? TRUE : FALSE;
}

// The command is first reduced to three decisions, namely visibility, minimised state and
// activation, which are then applied in order. The answer is the earlier visibility, so FALSE does
// not by itself mean failure.
BOOL ShowWindow(HWND handle, int command) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  bool visible;
  int iconic = -1;  // -1: unchanged
  bool activate = false;
  switch (command) {
    case SW_HIDE: visible = false; break;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_RESTORE:
    case SW_SHOWMAXIMIZED: visible = true; iconic = 0; activate = true; break;
    // The commands without activation leave another foreground window in place, and SW_SHOW and
    // SW_SHOWNA leave the minimised state as it was.
    case SW_SHOWNOACTIVATE: visible = true; iconic = 0; break;
    case SW_SHOW: visible = true; activate = true; break;
    case SW_SHOWNA: visible = true; break;
    case SW_SHOWMINIMIZED: visible = true; iconic = 1; activate = true; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: visible = true; iconic = 1; break;
    // An unknown command leaves before any message is sent or any state changes.
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  bool wasVisible = isVisible(*window);
  if (visible != wasVisible) {
    // The message goes out only when visibility really changes, and before the change is stored,
    // so an exception from the procedure leaves the old state whole.
    send(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (window->destroyed) return wasVisible ? TRUE : FALSE;
    setVisible(*window, visible);
  }
  if (iconic >= 0) window->iconic = iconic != 0;
  WindowState &windows = state();
  // Activating takes the foreground. Hiding or minimising the window that holds it leaves no
  // foreground window: SW_MINIMIZE on the foreground window sets it to 0.
  if (activate) windows.foreground = window->id;
  else if ((!visible || iconic == 1) && windows.foreground == window->id) windows.foreground = 0;
  return wasVisible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  state().foreground = window->id;
  return TRUE;
}

HWND GetForegroundWindow(void) { return platform::handleOf(state().foreground); }

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  WINDOWPOS position = {handle, insertAfter, x, y, width, height, flags};
  // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers are replaced by the current ones, so the
  // procedure sees real values in WM_WINDOWPOSCHANGING and not ignored arguments.
  if (flags & SWP_NOMOVE) {
    position.x = window->x;
    position.y = window->y;
  }
  if (flags & SWP_NOSIZE) {
    position.cx = window->width;
    position.cy = window->height;
  }
  send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
  // Nothing has been stored yet, so a window destroyed by its own procedure, or an exception from
  // it, leaves no half-applied move.
  if (window->destroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The procedure may have changed the position, the size or the flags.
  if (!(position.flags & SWP_NOMOVE)) {
    // The flags tested here are those in the structure, not the argument: a procedure that adds
    // SWP_NOMOVE to it cancels the move.
    window->x = position.x;
    window->y = position.y;
  }
  if (!(position.flags & SWP_NOSIZE)) {
    window->width = position.cx < 0 ? 0 : position.cx;
    window->height = position.cy < 0 ? 0 : position.cy;
  }
  if (position.flags & SWP_SHOWWINDOW) setVisible(*window, true);
  // Applied after the show flag, so the window ends hidden when both are given.
  if (position.flags & SWP_HIDEWINDOW) setVisible(*window, false);
  if (!(position.flags & SWP_NOACTIVATE) && (position.flags & SWP_SHOWWINDOW)) state().foreground = window->id;
  // The structure is refilled with what was really stored, after clamping: a requested width of -5
  // is reported as 0 in WM_WINDOWPOSCHANGED.
  position.x = window->x;
  position.y = window->y;
  position.cx = window->width;
  position.cy = window->height;
  send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT *rect) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Right and bottom are position plus size, one past the last pixel: a default window at (0, 0)
  // gives 0, 0, 640, 480.
  rect->left = window->x;
  rect->top = window->y;
  rect->right = window->x + window->width;
  rect->bottom = window->y + window->height;
  return TRUE;
}

namespace {

// A window's own bytes: a pointer-sized value at a byte offset that fits.
bool extraSlot(Window &window, int index) {
  // The sign is tested before the conversion to size_t, which would turn a negative index into a
  // huge one. With 8-byte pointers and 8 extra bytes only index 0 fits, since 4 + 8 is 12.
  return index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window.extra.size();
}

}  // namespace

// The negative indexes name fixed fields and the others are byte offsets into the extra bytes. A
// stored 0 looks the same as a failure, so a caller that must tell them apart clears the last
// error beforehand and reads it afterwards.
LONG_PTR GetWindowLongA(HWND handle, int index) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWL_ID: return window->childId;
    case GWL_STYLE: return window->style;
    case GWL_EXSTYLE: return window->exStyle;
    case GWL_USERDATA: return window->userData;
    default: break;
  }
  if (!extraSlot(*window, index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because the offset need not be aligned for a pointer-sized value.
  std::memcpy(&value, window->extra.data() + index, sizeof value);
  return value;
}

LONG_PTR SetWindowLongA(HWND handle, int index, LONG_PTR value) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return 0;
  LONG_PTR old;
  switch (index) {
    case GWL_WNDPROC:
      // A null procedure is refused because send calls the stored pointer without checking it.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(window->procedure);
      window->procedure = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_ID:
      old = window->childId;
      window->childId = value;
      return old;
    case GWL_STYLE:
      old = window->style;
      window->style = static_cast<LONG>(value);
      return old;
    case GWL_EXSTYLE:
      old = window->exStyle;
      window->exStyle = static_cast<LONG>(value);
      return old;
    case GWL_USERDATA:
      old = window->userData;
      window->userData = value;
      return old;
    default: break;
  }
  if (!extraSlot(*window, index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // The old value must be read before the new one is written over the same bytes, as it is the
  // answer.
  std::memcpy(&old, window->extra.data() + index, sizeof old);
  std::memcpy(window->extra.data() + index, &value, sizeof value);
  return old;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return FALSE;
  // The text goes through the window's procedure, so one that handles WM_SETTEXT itself decides
  // what is stored and whether the call succeeds.
  return send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR buffer, int size) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window || !buffer || size <= 0) return 0;
  // Emptied first, so the caller has a terminated string even when the procedure ignores
  // WM_GETTEXT. The size counts the terminator.
  buffer[0] = '\0';
  return static_cast<int>(send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::shared_ptr<WindowClass> windowClass;
  if (className) {
    windowClass = findClass(className);
    if (!windowClass) return nullptr;
  }
  // The walk goes in creation order, so the first match is the oldest window. Titles must match
  // exactly, including case, and a null class or title matches everything.
  for (auto &entry : state().windows) {
    const Window &window = *entry.second;
    if (window.parent || (window.style & static_cast<LONG>(WS_CHILD))) continue;
    if (windowClass && window.windowClass != windowClass) continue;
    if (windowName && window.text != windowName) continue;
    return platform::handleOf(window.id);
  }
  return nullptr;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // This local reference keeps the record alive if the procedure destroys the window while
  // handling the message.
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return 0;
  return send(window, message, wParam, lParam);
}

// Calls the given procedure without looking the window up. A replacement procedure uses it to pass
// messages on to the one it got from SetWindowLongA.
LRESULT CallWindowProcA(WNDPROC procedure, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!procedure) return 0;
  return procedure(handle, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = platform::findWindow(handle);
  if (!window) return 0;
  switch (message) {
    // A non-zero answer is needed here: CreateWindowExA takes 0 as a refusal.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
      window->text = lParam ? reinterpret_cast<const char *>(lParam) : "";
      return TRUE;
    case WM_GETTEXT: {
      char *buffer = reinterpret_cast<char *>(lParam);
      if (!buffer || wParam == 0) return 0;
      // wParam is the buffer size with the terminator. For a text of 6 characters, a size of 7
      // copies all 6, while a size of 4 copies 3 and answers 3.
      size_t length = window->text.size() < wParam ? window->text.size() : wParam - 1;
      std::memcpy(buffer, window->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    // The handle is no longer valid after this call, but the local reference still holds the
    // record until the return.
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETICON: {
      // wParam indexes the icon array directly, so values other than the two kinds must be turned
      // away first.
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      // The icon being replaced is the answer, and it is not freed here, so the caller decides
      // what becomes of it.
      HICON old = window->icons[wParam];
      window->icons[wParam] = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      return reinterpret_cast<LRESULT>(window->icons[wParam]);
    default: return 0;
  }
}

int platformTestWindowCount(void) { return platform::windowCount(); }

DWORD GetClassLongA(HWND handle, int index) {
  std::shared_ptr<platform::Window> window = platform::findWindow(handle);
  if (!window) return 0;
  // Any index but GCL_CBWNDEXTRA is an error. A class without extra bytes also answers 0, so only
  // the last error tells the two apart.
  if (index != GCL_CBWNDEXTRA || !window->windowClass) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<DWORD>(window->windowClass->windowExtra);
}
