// The default window procedure.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/gdi/gdi.h"
#include "platform/windows/menus_int.h"
#include "platform/windows/state_int.h"

using namespace platform;
using namespace platform::windows;

namespace {


// The class background over the DC's drawable area: a system colour index
// plus 1, or a brush.
LRESULT eraseBackground(const Window &window, HDC dc) {
  HBRUSH background = window.windowClass->background;
  RECT box;
  // Answering 0 reports the background as not erased: when the class has no brush, the clip box
  // cannot be had, or the brush cannot be selected below.
  if (!background || GetClipBox(dc, &box) == ERROR) return 0;
  uintptr_t value = reinterpret_cast<uintptr_t>(background);
  // Small values are not handles but a colour index plus 1: COLOR_WINDOW + 1 arrives as 6 and is
  // painted with system colour 5. This test must come before the value is used as a GDI object.
  if (value <= COLOR_INFOBK + 1) {
    fillSolid(dc, box.left, box.top, box.right, box.bottom, sysColor(static_cast<int>(value) - 1));
    return 1;
  }
  HGDIOBJ old = SelectObject(dc, background);
  if (!old) return 0;
  PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, PATCOPY);
  SelectObject(dc, old);
  return 1;
}

// Minimised is tested first, so a window that is both minimised and maximised reports
// SIZE_MINIMIZED.
WPARAM sizeKind(const Window &window) {
  return window.iconic() ? SIZE_MINIMIZED : window.zoomed() ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// The command for a press on a title bar box, or 0 when the hit is no box; WM_NCLBUTTONDOWN relies
// on that 0 to remember no press.
WPARAM boxCommand(const Window &window, int hit) {
  switch (hit) {
    case HTCLOSE: return SC_CLOSE;
    case HTMINBUTTON: return SC_MINIMIZE;
    case HTMAXBUTTON: return window.zoomed() ? SC_RESTORE : SC_MAXIMIZE;
    default: return 0;
  }
}

// Moves (SC_MOVE) or sizes (SC_SIZE, `side` 1..8) the window after the
// pointer until the left button comes up.
void track(const WindowRef &window, UINT command, int side) {
  if (window->iconic() || window->zoomed()) return;
  HWND handle = handleOf(window->id);
  // Any send may run a procedure that destroys the window. The held reference keeps the object
  // readable, and gone() is asked after each such step before going on.
  send(window, WM_ENTERSIZEMOVE, 0, 0);
  if (window->gone()) return;
  // A procedure that throws in the loop leaves no capture behind.
  struct Capture {
    uint32_t window;
    // The destructor also runs on ordinary exits. Comparing the count with the one taken here
    // tells an exception thrown during the loop from one already in flight, so normal exits leave
    // the capture to the code after the loop.
    int unwinding = std::uncaught_exceptions();
    ~Capture() {
      if (std::uncaught_exceptions() > unwinding && state().capture == window) state().capture = 0;
    }
  } capture{window->id};
  SetCapture(handle);
  POINT start = cursorPosition();
  // Each step is worked out from this starting rectangle and the pointer's whole distance from the
  // start, not from the last step, so limits met on the way do not add up to a drift.
  const RECT from = window->rect;
  // Sides run 1 left, 2 right, 3 top, 4 top left, 5 top right, 6 bottom, 7 bottom left, 8 bottom
  // right; 7 therefore moves the left and bottom edges.
  bool left = side == 1 || side == 4 || side == 7, right = side == 2 || side == 5 || side == 8;
  bool top = side >= 3 && side <= 5, bottom = side >= 6;
  auto place = [&](const RECT &r) {
    SetWindowPos(handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (;;) {
    MSG message;
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      // The quit message was taken from the queue here, so it is posted again with its exit code
      // for the program's own loop to end on.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (window->gone()) return;
    if (message.message == WM_MOUSEMOVE || message.message == WM_LBUTTONUP) {
      int dx = message.pt.x - start.x, dy = message.pt.y - start.y;
      RECT r = from;
      if (command == SC_MOVE) {
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
      } else {
        // A dragged edge stops at the opposite one, so the size never turns negative: left 100,
        // right 300 and dx 250 give left 300 and width 0.
        if (left) r.left = std::min(r.left + dx, r.right);
        if (right) r.right = std::max(r.right + dx, r.left);
        if (top) r.top = std::min(r.top + dy, r.bottom);
        if (bottom) r.bottom = std::max(r.bottom + dy, r.top);
      }
      place(r);
      if (window->gone()) return;
      if (message.message == WM_LBUTTONUP) break;
    } else if (message.message == WM_KEYDOWN && (message.wParam == VK_ESCAPE || message.wParam == VK_RETURN)) {
      // Escape puts the window back where it began; Return keeps the place reached so far.
      if (message.wParam == VK_ESCAPE) place(from);
      if (window->gone()) return;
      break;
    } else if (!(message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) &&
               !(message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST)) {
      // Painting, timers and the like still reach their windows while tracking; other keyboard and
      // mouse messages are dropped.
      DispatchMessageA(&message);
      if (window->gone()) return;
    }
  }
  // Another window may have taken the capture during the loop, and it must not lose it here.
  if (state().capture == window->id) ReleaseCapture();
  send(window, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRef window = findWindow(handle);
  if (!window) return 0;
  logDefaultProcessing(window->id, message, wParam, lParam);
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: {
      // Both forms start from the proposed window rectangle, which is overwritten in place with
      // the client rectangle.
      RECT *rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam)->rgrc[0] : reinterpret_cast<RECT *>(lParam);
      if (rect)
        *rect = clientOfWindow(*rect, window->style, window->exStyle, window->menu != nullptr, window->iconic());
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      WINDOWPOS *position = reinterpret_cast<WINDOWPOS *>(lParam);
      if (position && !(position->flags & SWP_NOSIZE) && !window->iconic() && asksMinMax(window->style)) {
        MINMAXINFO limits = queryMinMax(window);
        POINT low = limits.ptMinTrackSize, high = limits.ptMaxTrackSize;
        // The upper limit is raised to the lower one when they cross, since std::clamp is
        // undefined for a reversed range: limits 112 and 80 give exactly 112.
        position->cx = std::clamp<int>(position->cx, low.x, std::max(low.x, high.x));
        position->cy = std::clamp<int>(position->cy, low.y, std::max(low.y, high.y));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS *position = reinterpret_cast<const WINDOWPOS *>(lParam);
      if (!position) return 0;
      // WM_SIZE and WM_MOVE come from here, so a procedure that keeps WM_WINDOWPOSCHANGED to
      // itself does not get them from this call. A change of state sends WM_SIZE even when the
      // client size stayed the same.
      RECT size = clientSize(*window);
      if (!(position->flags & SWP_NOCLIENTSIZE) || (position->flags & SWP_STATECHANGED))
        send(window, WM_SIZE, sizeKind(*window), MAKELPARAM(size.right, size.bottom));
      if (!(position->flags & SWP_NOCLIENTMOVE))
        send(window, WM_MOVE, 0, MAKELPARAM(window->client.left, window->client.top));
      return 0;
    }
    case WM_ACTIVATE:
      // A non-zero high word means the window is minimised, and then it does not take the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) setFocus(window->id);
      return 0;
    case WM_NCACTIVATE:
      window->activeFrame = wParam != 0;
      paintFrame(*window);
      return TRUE;
    case WM_NCPAINT: paintFrame(*window); return 0;
    case WM_ERASEBKGND: return eraseBackground(*window, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Beginning and ending the paint validates the update region; otherwise WM_PAINT would keep
      // coming.
      if (BeginPaint(handle, &paint)) EndPaint(handle, &paint);
      return 0;
    }
    case WM_NCHITTEST: return hitTest(*window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // The parent is asked first, and through its own default processing its parents in turn; a
    // non-zero answer keeps this window's class cursor from being set.
    case WM_SETCURSOR:
      if (window->child())
        if (WindowRef parent = hold(window->parent); parent && send(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT && window->windowClass->cursor) {
        SetCursor(window->windowClass->cursor);
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEWHEEL:
      if (window->child())
        if (WindowRef parent = hold(window->parent)) return send(parent, WM_MOUSEWHEEL, wParam, lParam);
      return 0;
    case WM_MOUSEACTIVATE:
      if (window->child())
        if (WindowRef parent = hold(window->parent))
          if (LRESULT answer = send(parent, WM_MOUSEACTIVATE, wParam, lParam)) return answer;
      return MA_ACTIVATE;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) {
        send(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 0;
      }
      if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT && (window->style & static_cast<LONG>(WS_THICKFRAME))) {
        // The hit codes HTLEFT to HTBOTTOMRIGHT (10 to 17) become sides 1 to 8 in the command's
        // low four bits: HTBOTTOMLEFT, 16, gives side 7.
        send(window, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + 1), lParam);
        return 0;
      }
      [[fallthrough]];
    case WM_NCLBUTTONDBLCLK:
      // A press on the menu bar, the second of a double-click too, tracks it.
      if (wParam == HTMENU) {
        send(window, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam);
        return 0;
      }
      if (message == WM_NCLBUTTONDBLCLK && wParam == HTCAPTION && window->iconic()) {
        send(window, WM_SYSCOMMAND, SC_RESTORE, lParam);
        return 0;
      }
      // A press only remembers the box. The command is sent when the button comes up over the same
      // box; a press elsewhere clears the memory.
      window->pressedBox = boxCommand(*window, static_cast<int>(wParam)) ? static_cast<int>(wParam) : 0;
      return 0;
    case WM_NCLBUTTONUP: {
      int pressed = window->pressedBox;
      window->pressedBox = 0;
      if (pressed && pressed == static_cast<int>(wParam)) send(window, WM_SYSCOMMAND, boxCommand(*window, pressed), lParam);
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam says Alt is held; F10 alone also arrives as a system key, without it.
      if (wParam == VK_F4 && (lParam & (1 << 29))) send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      if (wParam == VK_TAB && (lParam & (1 << 29))) switchWindow();
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
      // Alt or F10 pressed and released with nothing between: the menu bar.
      if ((wParam == VK_MENU || wParam == VK_F10) && releasedAlone(static_cast<UINT>(wParam)))
        if (WindowRef top = hold(topLevelOf(*window)->id)) send(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    // Alt+Space and control characters open no menu title here. The command goes to the top-level
    // window, as the focus may be in a child.
    case WM_SYSCHAR:
      // Alt and a character: the title of that mnemonic.
      if ((lParam & (1 << 29)) && wParam > ' ' && wParam <= 0xFF)
        if (WindowRef top = hold(topLevelOf(*window)->id)) send(top, WM_SYSCOMMAND, SC_KEYMENU, wParam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits carry a hit code or a side and are masked off to find the command:
      // 0xF007 is SC_SIZE with side 7.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: send(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(handle, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(handle, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(handle, SW_RESTORE); break;
        case SC_MOUSEMENU:
          trackMenuBarByPointer(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          break;
        // The character from WM_SYSCHAR, or 0 when Alt or F10 was pressed alone.
        case SC_KEYMENU: trackMenuBarByKey(window, static_cast<int>(lParam & 0xFF)); break;
        case SC_MOVE:
        case SC_SIZE: track(window, static_cast<UINT>(wParam & 0xFFF0), static_cast<int>(wParam & 0x000F)); break;
        default: break;
      }
      return 0;
    // Destruction happens only in this default, so a procedure that handles WM_CLOSE itself can
    // keep its window.
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SETTEXT:
      window->text = lParam ? reinterpret_cast<const char *>(lParam) : "";
      paintFrame(*window);
      repaintIcon(window->id);
      return TRUE;
    case WM_GETTEXT: {
      char *buffer = reinterpret_cast<char *>(lParam);
      if (!buffer || wParam == 0) return 0;
      // The size in wParam includes the terminator: "Hello" into 4 bytes copies "Hel" and a zero,
      // and answers 3.
      size_t length = window->text.size() < wParam ? window->text.size() : wParam - 1;
      std::memcpy(buffer, window->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    case WM_SETICON: {
      // The kind is also the index into the window's icons, so other values are turned away first.
      // The previous handle goes back to the sender and is not destroyed here.
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      HICON old = window->icons[wParam];
      window->icons[wParam] = reinterpret_cast<HICON>(lParam);
      repaintIcon(window->id);  // a minimised window shows it on the desktop
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      return reinterpret_cast<LRESULT>(window->icons[wParam]);
    default: return 0;
  }
}

LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)client;
  return DefWindowProcA(window, message, wParam, lParam);
}
