// The window procedure's size and frame messages: window-state events of
// WM_SIZE, size limits, the frame calculation, the geometry
// resynchronisation that makes configure events, system commands and the
// preparation of the system menu.
#include <algorithm>
#include <utility>

#include "window/app/vwindowhooks.h"
#include "window/native/vwindowmswproc_int.h"

namespace vwindowmsw::proc {

namespace {

// Sizes Windows can take.
constexpr int kMaxTrackSize = 8191;

// The system command whose default procedure runs, and its window, kept
// for the life of the guard and cleared afterwards.
class Command {
 public:
  // The default procedure can run a modal loop of its own, as a move or size drag does. Messages
  // handled inside that loop find the command and its window in the shared procState().
  Command(UINT command, HWND hwnd) {
    procState().sysCommand = command;
    procState().sysCommandWindow = hwnd;
  }
  ~Command() {
    procState().sysCommand = 0;
    procState().sysCommandWindow = nullptr;
  }
  // A copied guard would clear the shared state at its own end, while the first one's command
  // still runs.
  Command(const Command &) = delete;
  Command &operator=(const Command &) = delete;
};

// A client rectangle of the new client area made a toolkit rectangle of it.
void damageClientPart(vwindow *window, const RECT &part, const RECT &client) {
  if (rectEmpty(part)) return;
  vrect damaged;
  // Platform rectangles count down from the top, toolkit ones up from the bottom. With a client of
  // top 100 and bottom 400, a part from 100 to 130 gets y = 400 - 130 = 270 and height 30.
  vrectSet(part.left - client.left, client.bottom - part.bottom, part.right - part.left, part.bottom - part.top,
           &damaged);
  vwindowInval(window, &damaged, 0);
}

// A frame window with an MDI client: keeps what stays of the old client
// area and damages what the MDI client does not cover.
LRESULT frameCalcSize(const Found &found, NCCALCSIZE_PARAMS *params) {
  // The default procedure has already run, so entry 0 is the new client area and entry 2 the old
  // one. Both are copied because the entries are rewritten below.
  const RECT now = params->rgrc[0];
  const RECT old = params->rgrc[2];
  int nowWidth = now.right - now.left, nowHeight = now.bottom - now.top;
  int oldWidth = old.right - old.left, oldHeight = old.bottom - old.top;
  bool sameSize = nowWidth == oldWidth && nowHeight == oldHeight;
  if (sameSize && now.left == old.left && now.top == old.top) return 0;
  if (!sameSize) {
    // Shrinking uncovers nothing, so Windows would send no paint message. Invalidating one pixel
    // makes one come.
    if (nowWidth <= oldWidth && nowHeight <= oldHeight) {
      RECT corner{0, 0, 1, 1};
      InvalidateRect(found.hwnd, &corner, FALSE);
    }
    _vwindowMSWSetRepaintWhole(found.window, 1);
  }
  HWND activeChild = reinterpret_cast<HWND>(SendMessageA(found.client, WM_MDIGETACTIVE, 0, 0));
  if (activeChild && IsZoomed(activeChild)) {
    // Empty destination and source rectangles keep Windows from copying any old pixels.
    params->rgrc[1] = RECT{};
    params->rgrc[2] = RECT{};
  } else {
    // Entry 1 is the destination of the kept pixels; entry 2 still holds the old client area as
    // their source.
    params->rgrc[1] = rectCommon(now, old);
    RECT mdi;
    GetWindowRect(found.client, &mdi);
    // The strips above and below the MDI client, clamped to the old area. With old 100 to 400 and
    // MDI client 130 to 380 they are 100 to 130 and 380 to 400; a strip without height is dropped
    // by damageClientPart.
    damageClientPart(found.window, RECT{old.left, old.top, old.right, std::min(mdi.top, old.bottom)}, now);
    damageClientPart(found.window, RECT{old.left, std::max(mdi.bottom, old.top), old.right, old.bottom}, now);
  }
  // Without this answer Windows would ignore entries 1 and 2.
  return WVR_VALIDRECTS;
}

}  // namespace

// Events are posted only where the toolkit's own state disagrees with the message, so plain
// resizing posts none.
LRESULT onSize(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  vwindow *window = found.window;
  switch (wParam) {
    case SIZE_RESTORED:
      if (vwindowIsIconified(window))
        postState(window, vwindowSTATE_EVENT_DEICONIFIED);
      else if (vwindowIsMaximized(window))
        postState(window, vwindowSTATE_EVENT_UNMAXIMIZED);
      break;
    case SIZE_MINIMIZED:
      if (!vwindowIsIconified(window)) postState(window, vwindowSTATE_EVENT_ICONIFIED);
      break;
    case SIZE_MAXIMIZED:
      // An iconified window that comes back maximized can post two events, leaving the icon state
      // first.
      if (vwindowIsIconified(window)) postState(window, vwindowSTATE_EVENT_DEICONIFIED);
      if (!vwindowIsMaximized(window)) postState(window, vwindowSTATE_EVENT_MAXIMIZED);
      break;
  }
  return defaultProcedure(found, message, wParam, lParam);
}

LRESULT onMinMaxInfo(const Found &found, WPARAM wParam, LPARAM lParam) {
  vwindow *window = found.window;
  auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
  info->ptMaxTrackSize.x = std::min(_vwindowMSWMaxOuterWidth(window), kMaxTrackSize);
  info->ptMaxTrackSize.y = std::min(_vwindowMSWMaxOuterHeight(window), kMaxTrackSize);
  info->ptMinTrackSize.x = std::max(_vwindowMSWMinOuterWidth(window), 0);
  info->ptMinTrackSize.y = std::max(_vwindowMSWMinOuterHeight(window), 0);
  // The track limits must be set before this, since they also cap the maximized size: 1936 with a
  // limit of 800 becomes 800.
  info->ptMaxSize.x = std::min(info->ptMaxSize.x, info->ptMaxTrackSize.x);
  info->ptMaxSize.y = std::min(info->ptMaxSize.y, info->ptMaxTrackSize.y);
  return defaultProcedure(found, WM_GETMINMAXINFO, wParam, lParam);
}

LRESULT onCalcSize(const Found &found, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = defaultProcedure(found, WM_NCCALCSIZE, wParam, lParam);
  // With wParam zero, lParam points to a single RECT, so the cast below would be wrong.
  if (!wParam || !isNewStyleWindows()) return answer;
  auto *params = reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam);
  if (recordOf(found.window)->kind != vwindowMSW_KIND_FRAME || !found.client) {
    // Both flags clear means moved and sized at once, as when the left edge is dragged; the whole
    // window is then redrawn.
    if (!(params->lppos->flags & (SWP_NOSIZE | SWP_NOMOVE))) answer |= WVR_HREDRAW | WVR_VREDRAW;
    return answer;
  }
  return frameCalcSize(found, params);
}

LRESULT onPositionChanged(const Found &found, WPARAM wParam, LPARAM lParam) {
  const auto *position = reinterpret_cast<const WINDOWPOS *>(lParam);
  // The default procedure sends WM_SIZE from here, so onSize posts its state events before the
  // geometry is compared.
  LRESULT answer = defaultProcedure(found, WM_WINDOWPOSCHANGED, wParam, lParam);
  // Neither moved nor sized, and the frame unchanged: nothing to tell.
  if ((position->flags & (SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED)) != (SWP_NOSIZE | SWP_NOMOVE))
    resynchronize(found.window, found.hwnd);
  return answer;
}

void resynchronize(vwindow *window, HWND hwnd) {
  if (vwindowIsIconified(window) || window == vwindowmsw::state().creating) return;
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  RECT client;
  GetClientRect(hwnd, &client);
  vwindow *root = vwindowGetRoot();
  int x = origin.x;
  // The toolkit's y is the distance from the screen's bottom to the client's: screen height 1080,
  // client top 200 and height 300 give 580.
  int y = root->rect.height - client.bottom - origin.y;
  _vwindowMDIAdjustPoint(root, window, &x, &y);
  int flags = 0;
  // Bit 1 means moved, bit 2 sized; with neither, nothing is posted.
  if (x != window->rect.x || y != window->rect.y) flags |= 1;
  if (client.right != window->rect.width || client.bottom != window->rect.height) flags |= 2;
  if (!flags) return;
  vrect rect;
  vrectSet(x, y, client.right, client.bottom, &rect);
  _vwindowMSWPostGeometry(window, &rect, flags);
}

LRESULT onSysCommand(const Found &found, WPARAM wParam, LPARAM lParam) {
  // Windows uses the low four bits itself: a title bar drag arrives as 0xF012 and is compared as
  // SC_MOVE, 0xF010. The default procedure still gets the full wParam.
  UINT command = static_cast<UINT>(wParam & 0xFFF0);
  Command running(command, found.hwnd);
  if (command == SC_MOVE && !(found.window->style & vwindowSTYLE_MOVABLE)) return 0;
  return defaultProcedure(found, WM_SYSCOMMAND, wParam, lParam);
}

void prepareSystemMenu(vwindow *window, HWND hwnd, HMENU menu) {
  int style = window->style;
  auto enable = [&](UINT command, bool on) { EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(SC_CLOSE, !(style & vwindowSTYLE_CLOSE_GREYED));
  if (!(style & vwindowSTYLE_MOVABLE)) enable(SC_MOVE, false);
  // Only windows with a dialog frame have entries removed.
  if (!(recordOf(window)->exStyle & WS_EX_DLGMODALFRAME)) return;
  RemoveMenu(menu, SC_SIZE, MF_BYCOMMAND);
  if (style & (vwindowSTYLE_ICONIFY_BOX | vwindowSTYLE_MAXIMIZE_BOX)) {
    bool zoomed = IsZoomed(hwnd), iconic = IsIconic(hwnd);
    enable(SC_RESTORE, zoomed || iconic);
    enable(SC_MAXIMIZE, (style & vwindowSTYLE_MAXIMIZE_BOX) && !zoomed);
    enable(SC_MINIMIZE, (style & vwindowSTYLE_ICONIFY_BOX) && !iconic);
    return;
  }
  for (UINT command : {SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE}) RemoveMenu(menu, command, MF_BYCOMMAND);
  // From the last entry to the first: restore and task-list entries go, and
  // the separator before the close entry or before a task-list entry.
  for (int at = GetMenuItemCount(menu) - 1; at >= 0; --at) {
    UINT id = GetMenuItemID(menu, at);
    bool separatorGoes = id == SC_CLOSE || id == SC_TASKLIST;
    if (id == SC_RESTORE || id == SC_TASKLIST) RemoveMenu(menu, static_cast<UINT>(at), MF_BYPOSITION);
    // GetMenuItemID answers 0 for a separator.
    if (separatorGoes && at > 0 && GetMenuItemID(menu, at - 1) == 0) {
      RemoveMenu(menu, static_cast<UINT>(at - 1), MF_BYPOSITION);
      // The separator's removal moved the later entries up by one, so its position is skipped too:
      // from 5, the next one looked at is 3.
      --at;
    }
  }
}

}  // namespace vwindowmsw::proc
