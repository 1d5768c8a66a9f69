// Window classes and windows: the records, creation and destruction, window
// longs and text, the tree of windows and its queries.
#include <algorithm>
#include <cstring>

#include "platform/gdi/objects_int.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

// Used together when a creation gives CW_USEDEFAULT as its width; the caller's height is then
// ignored.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kMaxExtraBytes = 1024;
// The limit for registered message names as well as class names, without the terminator.
constexpr size_t kMaxClassName = 255;
constexpr UINT kFirstRegisteredMessage = 0xC000;

// A class name may be given as an atom (a value below 0x10000).
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Looks a class up by atom or, ignoring case, by name. It leaves the last error alone, because its
// callers report a missing class with different codes or with none.
std::shared_ptr<WindowClass> findClass(LPCSTR name) {
  if (!name) return nullptr;
  for (auto &windowClass : state().classes) {
    if (isAtom(name) ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                     : equalNoCase(windowClass->name.c_str(), name))
      return windowClass;
  }
  return nullptr;
}

// An id that is not in the list is ignored, so callers need not know whether it was there.
void eraseId(std::vector<uint32_t> &list, uint32_t id) {
  auto found = std::find(list.begin(), list.end(), id);
  if (found != list.end()) list.erase(found);
}

// Takes a window, and the children it still has, out of every table. Runs
// once per window, on the normal path as well as when a procedure's
// exception cuts a creation or destruction short; it sends nothing.
void removeWindow(Window &window) {
  // A Removal may reach a window that its parent's removal has already taken out; the second call
  // must do nothing.
  if (window.destroyed) return;
  // A copy, because each child's removal erases its id from window.children while the loop runs.
  std::vector<uint32_t> children = window.children;
  for (uint32_t child : children)
    if (WindowRef record = hold(child)) removeWindow(*record);
  // Records what is visible while the window still counts; apply() at the end compares against
  // this to repaint what the window covered.
  Exposure exposure;
  window.destroyed = true;
  WindowState &s = state();
  eraseId(s.created, window.id);
  // siblings() finds the parent through the handle table, so a child must leave its list while the
  // parent's handle still exists. That is why children are removed before their parent.
  eraseId(siblings(window), window.id);
  // Windows it still owns (a destruction cut short) pass to its owner.
  for (uint32_t id : s.topLevel)
    if (Window *owned = peek(id); owned && owned->owner == window.id) owned->owner = window.owner;
  forgetWindow(window.id);
  dropViews(window.id);
  dropMenus(window);
  liveWindowRemove(window.id);
  queueDropWindow(window.id);
  inputDropWindow(window.id);
  timerDropWindow(window.id);
  // The handle goes after the other tables have been cleared, so the calls above can still look
  // the window up by its id. The record itself lives on while someone holds a WindowRef.
  handleRemove(window.id);
  exposure.apply();
}

// Removes the window when the scope is left while it is still set.
struct Removal {
  // Set while the window is to be removed on leaving the scope, by return or by exception.
  // Clearing it keeps the window; removing one that is already gone does nothing.
  WindowRef window;
  ~Removal() {
    if (window) removeWindow(*window);
  }
};

}  // namespace

WindowState &state() {
  // The first use also installs the hooks through which the GDI side asks about the active chain
  // and announces palette changes. The state is never freed, so references to it stay good until
  // the process ends.
  static WindowState *windows = [] {
    gdi::WindowHooks hooks;
    hooks.inActiveChain = inActiveChain;
    hooks.paletteChanged = paletteChanged;
    gdi::setWindowHooks(hooks);
    return new WindowState;
  }();
  return *windows;
}

// Shares ownership, so the record outlives a procedure that destroys the window. Use this instead
// of peek() wherever a message is sent and the record is needed afterwards.
WindowRef hold(uint32_t id) {
  return std::static_pointer_cast<Window>(handleShared(id, HandleKind::Window));
}

// The kind is checked by the lookup, which makes the static cast valid. The pointer owns nothing:
// do not keep it across a call that can run a window procedure.
Window *peek(uint32_t id) { return static_cast<Window *>(handleGet(id, HandleKind::Window)); }

WindowRef findWindow(HWND handle) {
  WindowRef window = hold(idOf(handle));
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

LRESULT send(const WindowRef &window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A record can be held past the window's removal; its procedure must then hear nothing more. The
  // 0 returned looks like an ordinary answer, so callers that go on must check gone() themselves.
  if (window->destroyed) return 0;
  // Logged before the call, so messages the procedure sends in turn come after this one in the
  // log.
  logMessage(window->id, message, wParam, lParam);
  return window->procedure(handleOf(window->id), message, wParam, lParam);
}

// The result refers to the live list. Copy it before looping over it if the loop can create,
// destroy or reorder windows.
std::vector<uint32_t> &siblings(const Window &window) {
  if (window.parent)
    if (Window *parent = peek(window.parent)) return parent->children;
  return state().topLevel;
}

Window *topLevelOf(Window &window) {
  Window *current = &window;
  // Follows parents only, not owners: an owned popup is its own top-level window.
  while (current->parent) {
    Window *parent = peek(current->parent);
    if (!parent) break;
    current = parent;
  }
  return current;
}

// Adds up the client corners of all ancestors. For a child whose parent has its client at (10, 20)
// inside a top-level window with its client at (103, 122), the origin is (113, 142). A top-level
// window gets (0, 0).
POINT parentOrigin(const Window &window) {
  POINT origin{0, 0};
  for (uint32_t id = window.parent; id;) {
    Window *parent = peek(id);
    if (!parent) break;
    origin.x += parent->client.left;
    origin.y += parent->client.top;
    id = parent->parent;
  }
  return origin;
}

RECT screenRect(const Window &window) {
  POINT o = parentOrigin(window);
  return RECT{window.rect.left + o.x, window.rect.top + o.y, window.rect.right + o.x, window.rect.bottom + o.y};
}

RECT screenClient(const Window &window) {
  POINT o = parentOrigin(window);
  return RECT{window.client.left + o.x, window.client.top + o.y, window.client.right + o.x,
              window.client.bottom + o.y};
}

void collectTree(Window &window, std::vector<uint32_t> &out) {
  out.push_back(window.id);
  for (uint32_t child : window.children)
    if (Window *record = peek(child)) collectTree(*record, out);
}

std::vector<uint32_t> ownedWindows(uint32_t owner) {
  std::vector<uint32_t> owned;
  // Walks up from each top-level window instead of down from the owner, which yields the result in
  // Z order. If A owns B and B owns C, both B and C are found for A. The walk ends only because
  // owner chains have no cycles, which setOwner ensures.
  for (uint32_t id : state().topLevel) {
    Window *window = peek(id);
    for (uint32_t up = window ? window->owner : 0; up;) {
      if (up == owner) {
        owned.push_back(id);
        break;
      }
      Window *next = peek(up);
      up = next ? next->owner : 0;
    }
  }
  return owned;
}

void destroy(const WindowRef &window) {
  // A procedure may call DestroyWindow on its own window while handling WM_DESTROY; this stops the
  // sequence from starting over.
  if (window->destroying || window->destroyed) return;
  window->destroying = true;
  // Takes the window out of the tables on every way out of this function, so its handle still
  // works while WM_NCDESTROY is handled.
  Removal removal{window};
  WindowState &s = state();
  // Hiding comes first, while the window and its children are still whole. It can send messages,
  // and so can the steps after it, hence the repeated checks of `destroyed`.
  if (window->visible())
    setWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (window->destroyed) return;
  // The activation moves on before the owned windows and children go, while the owner link that
  // activateOther follows is still in place.
  if (s.active == window->id) activateOther(window->id);
  if (window->destroyed) return;
  // Owned windows first, topmost first; each takes the ones it owns.
  for (uint32_t id : ownedWindows(window->id)) {
    // The ids are a snapshot, and destroying one window can remove or re-own others. The owner is
    // therefore checked again, which also leaves indirectly owned windows to the destroy() of
    // their direct owner.
    WindowRef owned = hold(id);
    if (owned && owned->owner == window->id) destroy(owned);
  }
  clipboardOwnerDestroying(window->id);
  if (window->destroyed) return;
  // A parent hears WM_DESTROY before its children do and WM_NCDESTROY after them, so it can still
  // reach the children in the first and finds them gone in the second.
  send(window, WM_DESTROY, 0, 0);
  std::vector<uint32_t> children = window->children;
  for (uint32_t id : children)
    if (WindowRef child = hold(id)) destroy(child);
  send(window, WM_NCDESTROY, 0, 0);
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

namespace platform {

// The range check comes before the narrowing: on a 64-bit build 0x100000001 would otherwise be cut
// to 1 and could match another window.
bool windowAlive(uintptr_t id) { return id <= 0xFFFFFFFFu && peek(static_cast<uint32_t>(id)) != nullptr; }

void windowReset() {
  WindowState &s = state();
  // Nothing is sent here. Marking the records makes send() refuse any further message to a window
  // that a running call still holds.
  for (uint32_t id : s.created)
    if (Window *window = peek(id)) window->destroyed = true;
  s.created.clear();
  s.topLevel.clear();
  s.classes.clear();
  s.nextAtom = 0xC000;
  s.freeAtoms.clear();
  s.active = s.focus = s.capture = 0;
  s.cursor = nullptr;
  s.views.clear();
  s.registeredMessages.clear();
  s.beeps = 0;
  s.minimised.clear();
  s.iconsShown.clear();
  s.switchOrder.clear();
  cursorsReset();
  inputReset();
  logReset();
}

// Child windows are counted as well as top-level ones.
int windowCount() { return static_cast<int>(state().created.size()); }

}  // namespace platform

int platformTestWindowCount(void) { return platform::windowCount(); }

ATOM RegisterClassA(const WNDCLASSA *windowClass) {
  // Everything is validated before anything is stored, so a refused registration leaves no trace.
  // The isAtom test comes before the name is read, since such a value is a number and not a
  // pointer to text.
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || isAtom(windowClass->lpszClassName) ||
      !*windowClass->lpszClassName || std::strlen(windowClass->lpszClassName) > kMaxClassName ||
      windowClass->cbWndExtra < 0 || windowClass->cbWndExtra > kMaxExtraBytes || windowClass->cbClsExtra < 0 ||
      windowClass->cbClsExtra > kMaxExtraBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (platformFaultHit("RegisterClassA")) return 0;
  if (findClass(windowClass->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowState &s = state();
  // An unregistered class gives its atom back: a program registering and
  // unregistering a class over and over never runs out.
  if (s.nextAtom == 0 && s.freeAtoms.empty()) {  // every atom in use
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto record = std::make_shared<WindowClass>();
  record->name = windowClass->lpszClassName;
  if (!s.freeAtoms.empty()) {
    record->atom = s.freeAtoms.back();
    s.freeAtoms.pop_back();
  } else {
    record->atom = s.nextAtom++;
  }
  record->style = windowClass->style;
  record->procedure = windowClass->lpfnWndProc;
  record->classExtra = windowClass->cbClsExtra;
  record->windowExtra = windowClass->cbWndExtra;
  record->instance = windowClass->hInstance;
  record->icon = windowClass->hIcon;
  record->cursor = windowClass->hCursor;
  record->background = windowClass->hbrBackground;
  s.classes.push_back(record);
  return record->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  std::shared_ptr<WindowClass> windowClass = findClass(className);
  if (!windowClass) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  WindowState &s = state();
  // Windows share the class record, so comparing pointers finds its users. One live window, child
  // or hidden included, is enough to refuse.
  for (uint32_t id : s.created)
    if (Window *window = peek(id); window && window->windowClass == windowClass) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  // The class's DC is shared by its windows and belongs to none of them, so it has to go with the
  // class.
  if (windowClass->classDc) releaseView(handleOfValue<HDC>(windowClass->classDc));
  s.classes.erase(std::find(s.classes.begin(), s.classes.end(), windowClass));
  s.freeAtoms.push_back(windowClass->atom);
  return TRUE;
}

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name || std::strlen(name) > kMaxClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<std::string> &names = state().registeredMessages;
  // The position in the list is the message number, so names must not be removed or reordered: the
  // first name gets 0xC000, the third 0xC002. Asking again for a name, in any case, gives the same
  // number.
  for (size_t i = 0; i < names.size(); ++i)
    if (equalNoCase(names[i].c_str(), name)) return kFirstRegisteredMessage + static_cast<UINT>(i);
  // 0x4000 names fill 0xC000 to 0xFFFF; one more would leave the 16-bit range.
  if (names.size() >= 0x4000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  names.emplace_back(name);
  return kFirstRegisteredMessage + static_cast<UINT>(names.size() - 1);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (platformFaultHit("CreateWindowExA")) return nullptr;
  std::shared_ptr<WindowClass> windowClass = findClass(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  WindowRef parentWindow;
  // findWindow has already set the last error for a bad parent handle.
  if (parent && !(parentWindow = findWindow(parent))) return nullptr;
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentWindow) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  uint32_t id = handleAdd(HandleKind::Window, window);
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  WindowState &s = state();
  window->id = id;
  window->windowClass = windowClass;
  window->procedure = windowClass->procedure;
  window->text = windowName ? windowName : "";
  // The window is built hidden and in its normal state. These bits are kept aside and take effect
  // through ShowWindow at the end, once the procedure has handled WM_CREATE.
  DWORD shown = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  style &= ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  // A window that is neither child nor popup gets a caption whether or not the caller asked for
  // one.
  if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  window->style = static_cast<LONG>(style);
  window->exStyle = static_cast<LONG>(exStyle);
  window->instance = instance;
  if (child) {
    window->parent = parentWindow->id;
    // For a child the menu argument carries its id, not a menu; GetMenu therefore answers null for
    // children.
    window->childId = reinterpret_cast<LONG_PTR>(menu);
  } else {
    // Owners are top-level windows: if a child is given as the parent, the top-level window it
    // sits in becomes the owner.
    window->owner = parentWindow ? topLevelOf(*parentWindow)->id : 0;
    window->menu = menu;
  }
  // A default x overrides y too, so (CW_USEDEFAULT, 50) places the window at (0, 0).
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  window->rect = placedRect(x, y, width, height);
  window->client = window->rect;
  window->normal = window->rect;
  window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
  s.created.push_back(id);
  // New windows start at the top of their siblings' Z order.
  siblings(*window).insert(siblings(*window).begin(), id);
  liveWindowAdd(id);
  // Armed before the first message can be sent. Every early return below, and an exception from
  // the procedure, then takes the half-made window out of the tables again.
  Removal removal{window};
  if (windowClass->style & CS_OWNDC) window->ownDc = handleValue(makeOwnDc(id));
  HWND handle = handleOf(id);

  // CREATESTRUCTA lists height before width and y before x. The values are those after defaults
  // and clamping, and the style lacks the bits put aside in `shown`.
  CREATESTRUCTA create = {param, instance, menu, parent, window->rect.bottom - window->rect.top,
                          window->rect.right - window->rect.left, window->rect.top, window->rect.left,
                          window->style, windowName, className, exStyle};
  if (asksMinMax(window->style)) {
    MINMAXINFO limits = queryMinMax(window);
    // The procedure may have destroyed the window during any message. This check is needed after
    // each one before the record is used further; the returned null tells the caller that no
    // window was made.
    if (window->gone() || window->destroying) return nullptr;
    // std::clamp needs its lower bound not above the upper one, and the procedure may answer
    // anything. With a minimum of 112 and a maximum of 50 the upper bound is raised to 112, so the
    // minimum wins.
    create.cx = std::clamp<int>(create.cx, limits.ptMinTrackSize.x, std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
    create.cy = std::clamp<int>(create.cy, limits.ptMinTrackSize.y, std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
    window->rect = placedRect(window->rect.left, window->rect.top, create.cx, create.cy);
    window->client = window->normal = window->rect;
  }
  // A refusal in WM_NCCREATE gets WM_NCDESTROY but no WM_DESTROY, because WM_CREATE was never
  // sent. The tables are cleared by `removal`.
  if (!send(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    send(window, WM_NCDESTROY, 0, 0);
    return nullptr;
  }
  if (window->gone() || window->destroying) return nullptr;
  // The procedure receives the window rectangle and shrinks it in place to the client area, in the
  // parent's client coordinates. keptRect then turns a reversed answer into an empty rectangle and
  // limits a huge one.
  RECT client = window->rect;
  send(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  if (window->gone() || window->destroying) return nullptr;
  window->client = keptRect(client);
  if (send(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    // destroy() brings its own Removal and sends the full sequence, since the window has already
    // seen WM_CREATE.
    removal.window = nullptr;
    destroy(window);
    return nullptr;
  }
  if (window->gone() || window->destroying) return nullptr;
  RECT size = clientSize(*window);
  // Sent for hidden windows too, so a procedure can lay out its contents before the window is
  // first shown.
  send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(size.right, size.bottom));
  if (window->gone() || window->destroying) return nullptr;
  send(window, WM_MOVE, 0, MAKELPARAM(window->client.left, window->client.top));
  if (window->gone() || window->destroying) return nullptr;
  if (shown & WS_VISIBLE) {
    // WS_MAXIMIZE is tested first and wins when both state bits are given.
    ShowWindow(handle, (shown & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                       : (shown & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                               : SW_SHOW);
    if (window->gone() || window->destroying) return nullptr;
  }
  // The window is complete: disarming the removal is what lets it outlive this call.
  removal.window = nullptr;
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  destroy(window);  // a window already on its way out just goes on
  return TRUE;
}

BOOL IsWindow(HWND handle) { return platform::windowAlive(handleId(handle)) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND handle) {
  Window *window = peek(idOf(handle));
  // Climbs to the top-level window; one hidden ancestor is enough for FALSE. Being covered by
  // other windows makes no difference.
  for (; window; window = window->parent ? peek(window->parent) : nullptr) {
    if (!window->visible()) return FALSE;
    if (!window->parent) return TRUE;
  }
  return FALSE;
}

BOOL IsIconic(HWND handle) {
  Window *window = peek(idOf(handle));
  return window && window->iconic() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND handle) {
  Window *window = peek(idOf(handle));
  return window && window->zoomed() ? TRUE : FALSE;
}

namespace {

// The handle is checked before the pointer, so a bad handle with a null rectangle reports the
// handle error.
BOOL answerRect(HWND handle, RECT *rect, RECT (*of)(const Window &)) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = of(*window);
  return TRUE;
}

}  // namespace

BOOL GetWindowRect(HWND handle, RECT *rect) { return answerRect(handle, rect, screenRect); }
// The left and top of the answer are always 0; ClientToScreen gives the place on the screen.
BOOL GetClientRect(HWND handle, RECT *rect) { return answerRect(handle, rect, clientSize); }

namespace {

BOOL shiftPoint(HWND handle, POINT *point, int sign) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With the client area at (100, 50) on the screen, sign 1 turns (5, 5) into (105, 55) and sign
  // -1 turns it back.
  RECT client = screenClient(*window);
  point->x += sign * client.left;
  point->y += sign * client.top;
  return TRUE;
}

// The right and bottom edges are outside, so two windows side by side never both hold a point on
// their shared edge.
bool contains(const RECT &r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible, enabled child of `window` holding the point.
Window *deepest(Window &window, POINT point) {
  // Children are stored topmost first, so the first match is the one in front. Hidden and disabled
  // children are passed over, and the point falls to whatever lies behind them, in the end to
  // `window` itself.
  for (uint32_t id : window.children) {
    Window *child = peek(id);
    if (child && child->visible() && !(child->style & static_cast<LONG>(WS_DISABLED)) &&
        contains(screenRect(*child), point))
      return deepest(*child, point);
  }
  return &window;
}

}  // namespace

BOOL ClientToScreen(HWND handle, POINT *point) { return shiftPoint(handle, point, 1); }
BOOL ScreenToClient(HWND handle, POINT *point) { return shiftPoint(handle, point, -1); }

HWND WindowFromPoint(POINT point) {
  // Unlike a disabled child, a disabled top-level window is still found.
  for (uint32_t id : state().topLevel) {
    Window *window = peek(id);
    if (window && window->visible() && contains(screenRect(*window), point))
      return handleOf(deepest(*window, point)->id);
  }
  // No shown window holds the point, but the icon of a minimised one may.
  return handleOf(iconAt(point));
}

HWND GetWindow(HWND handle, UINT relation) {
  WindowRef window = findWindow(handle);
  if (!window) return nullptr;
  // Owner and child are answered before the sibling list is searched, because they do not depend
  // on it.
  if (relation == GW_OWNER) return handleOf(window->owner);
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : handleOf(window->children.front());
  const std::vector<uint32_t> &list = siblings(*window);
  auto at = std::find(list.begin(), list.end(), window->id);
  // A live window is in its own sibling list, so the list has a front and a back here. Next means
  // further down the Z order, previous further up.
  switch (relation) {
    case GW_HWNDFIRST: return handleOf(list.front());
    case GW_HWNDLAST: return handleOf(list.back());
    case GW_HWNDNEXT: return at + 1 < list.end() ? handleOf(*(at + 1)) : nullptr;
    case GW_HWNDPREV: return at > list.begin() ? handleOf(*(at - 1)) : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND GetTopWindow(HWND handle) {
  // Without a handle the question is about the top-level windows.
  if (!handle) return state().topLevel.empty() ? nullptr : handleOf(state().topLevel.front());
  return GetWindow(handle, GW_CHILD);
}

HWND GetParent(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return nullptr;
  if (window->child()) return handleOf(window->parent);
  // The owner is reported only for popups; other owned top-level windows answer null, though
  // GetWindow with GW_OWNER finds their owner.
  return (window->style & static_cast<LONG>(WS_POPUP)) ? handleOf(window->owner) : nullptr;
}

HMENU GetMenu(HWND handle) {
  Window *window = peek(idOf(handle));
  return window && !window->child() ? window->menu : nullptr;
}

BOOL SetMenu(HWND handle, HMENU menu) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  if (window->child()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The new menu must be in place before the frame change, which works out the client area anew
  // with or without a menu bar. The previous menu is only detached here, not destroyed.
  window->menu = menu;
  return setWindowPos(window, nullptr, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace {

// A window's own bytes: a pointer-sized value at a byte offset that fits.
bool extraSlot(Window &window, int index) {
  // The sign is tested before the cast, since a negative index would become a huge size. With 16
  // extra bytes and an 8-byte LONG_PTR, offsets 0 to 8 fit and 9 does not.
  return index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window.extra.size();
}

// The bits of the style the window system keeps to itself.
constexpr LONG kSystemStyle = static_cast<LONG>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);

bool setOwner(Window &window, LONG_PTR value) {
  Window *owner = value ? peek(idOf(reinterpret_cast<HWND>(value))) : nullptr;
  // A value of 0 is valid and leaves the window without an owner; a handle that names no live
  // window is refused.
  if (value && !owner) return false;
  if (owner) owner = topLevelOf(*owner);
  if (owner) {  // not itself, nor a window it owns
    if (owner == &window) return false;
    // Taking an owned window as owner would close a loop, and walks up the owner chain, such as
    // the one in ownedWindows, would never end.
    for (uint32_t id : ownedWindows(window.id))
      if (id == owner->id) return false;
  }
  Exposure exposure;
  window.owner = owner ? owner->id : 0;
  const std::vector<uint32_t> &list = siblings(window);
  auto at = std::find(list.begin(), list.end(), window.id);
  // Asks for the place the window already has, just below the sibling above it. The call is made
  // for zPlace's other effect, which puts owned windows above their owners under the new relation.
  zPlace(window, at == list.begin() ? HWND_TOP : handleOf(*(at - 1)));
  exposure.apply();
  return true;
}

}  // namespace

LONG_PTR GetWindowLongA(HWND handle, int index) {
  WindowRef window = findWindow(handle);
  if (!window) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(handleOf(window->child() ? window->parent : window->owner));
    case GWL_ID: return window->childId;
    case GWL_STYLE: return window->style;
    case GWL_EXSTYLE: return window->exStyle;
    case GWL_USERDATA: return window->userData;
    default: break;
  }
  // Named indices are negative, so an unknown one fails here as well as an offset past the extra
  // bytes.
  if (!extraSlot(*window, index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&value, window->extra.data() + index, sizeof value);
  return value;
}

// Returns the previous value, so 0 can mean either a failure or an old value of 0.
LONG_PTR SetWindowLongA(HWND handle, int index, LONG_PTR value) {
  WindowRef window = findWindow(handle);
  if (!window) return 0;
  LONG_PTR old;
  switch (index) {
    case GWL_WNDPROC:
      // send() calls the procedure without testing it, so a null one must never be stored.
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
    case GWL_HWNDPARENT:
      // Read before setOwner changes it. A child's parent cannot be changed this way.
      old = reinterpret_cast<LONG_PTR>(handleOf(window->child() ? window->parent : window->owner));
      if (window->child() || !setOwner(*window, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      return old;
    case GWL_ID:
      old = window->childId;
      window->childId = value;
      return old;
    case GWL_STYLE:
      old = window->style;
      // Visibility and the minimised and maximised states come from the current style, whatever
      // the caller passes: a shown window given a value without WS_VISIBLE stays shown. Changing
      // them here would bypass the messages and repainting that go with them.
      window->style = (static_cast<LONG>(value) & ~kSystemStyle) | (window->style & kSystemStyle);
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
  std::memcpy(&old, window->extra.data() + index, sizeof old);
  std::memcpy(window->extra.data() + index, &value, sizeof value);
  return old;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  // The text is not stored here: the procedure receives WM_SETTEXT and its answer decides the
  // result.
  return send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR buffer, int size) {
  WindowRef window = findWindow(handle);
  if (!window || !buffer || size <= 0) return 0;
  // Leaves an empty string in the buffer if the procedure handles WM_GETTEXT without writing
  // anything.
  buffer[0] = '\0';
  return static_cast<int>(send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::shared_ptr<WindowClass> windowClass;
  if (className) {
    windowClass = findClass(className);
    if (!windowClass) return nullptr;
  }
  // Searches in creation order, so of several matches the oldest window is returned, not the
  // topmost. A null name matches everything; a given title must match exactly, case included, and
  // is compared with the record without sending WM_GETTEXT.
  for (uint32_t id : state().created) {
    const Window *window = peek(id);
    if (!window || window->child()) continue;
    if (windowClass && window->windowClass != windowClass) continue;
    if (windowName && window->text != windowName) continue;
    return handleOf(window->id);
  }
  return nullptr;
}

DWORD GetClassLongA(HWND handle, int index) {
  WindowRef window = findWindow(handle);
  if (!window) return 0;
  if (index != GCL_CBWNDEXTRA) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<DWORD>(window->windowClass->windowExtra);
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (handle == HWND_BROADCAST) {
    // A copy, because procedures may create, destroy or reorder windows during the broadcast.
    // Windows destroyed meanwhile are skipped and new ones are not told.
    std::vector<uint32_t> all = state().topLevel;
    for (uint32_t id : all)
      if (WindowRef window = hold(id)) send(window, message, wParam, lParam);
    return TRUE;
  }
  WindowRef window = findWindow(handle);
  if (!window) return 0;
  return send(window, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!procedure) return 0;
  // Calls the procedure directly, bypassing send(): a replaced procedure passing a message on to
  // the previous one adds no second log entry here.
  return procedure(handle, message, wParam, lParam);
}
