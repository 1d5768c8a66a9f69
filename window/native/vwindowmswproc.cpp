// The window procedure of every toolkit window: it finds the toolkit
// window of a message (through a one-entry cache, the window table, or the
// window being created), lets the window's message hook answer first, turns
// the messages it knows into toolkit events dispatched at once, and hands
// the rest to the default procedure the window's form calls for. Focus and
// painting, size and frame, and the session's end live in files of their
// own (vwindowmswpaint.cpp, vwindowmswframe.cpp, vwindowmswsession.cpp).
#include "platform/clipboard.h"
#include "runtime/vevent.h"
#include "window/gdi/vcolormsw.h"
#include "window/native/vclpbdsys.h"
#include "window/native/vwindowmsw_testing.h"
#include "window/native/vwindowmswproc_int.h"

using namespace vwindowmsw;
using namespace vwindowmsw::proc;

namespace {

constinit Found cache{};
constinit ProcState procRecord{};
constinit Input inputState{};
constinit vwindowMSWProcedureObserver observer = nullptr;

// The toolkit window of the message, or null.
vwindow *findWindow(HWND hwnd) {
  if (hwnd == cache.hwnd && cache.window && vwindowIsOpen(cache.window)) return cache.window;
  vwindow *window = vwindowFindMSWWindow(hwnd);
  if (window && !vwindowIsOpen(window)) window = nullptr;
  if (!window) {
    // The window being created, while its handle is not known yet (or is
    // this one): messages of other windows are not its.
    vwindow *creating = vwindowmsw::state().creating;
    if (creating && creating->native && (!recordOf(creating)->hwnd || recordOf(creating)->hwnd == hwnd))
      window = creating;
  }
  return window;
}

LRESULT onSetCursor(const Found &found, WPARAM wParam, LPARAM lParam) {
  if (LOWORD(lParam) != HTCLIENT) return defaultProcedure(found, WM_SETCURSOR, wParam, lParam);
  DWORD position = GetMessagePos();
  POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  ScreenToClient(found.hwnd, &point);
  RECT client;
  GetClientRect(found.hwnd, &client);
  _vwindowMSWSetCursorAt(found.window, point.x, client.bottom - point.y - 1);
  return 0;
}

LRESULT onMDIActivate(const Found &found, WPARAM wParam, LPARAM lParam) {
  // The child being activated without a menu bar of its own: the frame
  // puts its own menu bar back.
  if (reinterpret_cast<HWND>(lParam) == found.hwnd && !vwindowGetMSWChildMenuBar(found.window))
    if (HWND client = vwindowGetMSWHandle(vwindowGetMSWClient(_vwindowFindFrame(found.window))))
      SendMessageA(GetParent(client), WM_USER + 4, 0, 0);
  return defaultProcedure(found, WM_MDIACTIVATE, wParam, lParam);
}

}  // namespace

namespace vwindowmsw::proc {

ProcState &procState(void) { return procRecord; }
Input &input(void) { return inputState; }

LRESULT defaultProcedure(const Found &found, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (found.defProc) {
    case vwindowMSW_DEFPROC_WINDOW:
      return DefWindowProcA(found.hwnd, message, wParam, lParam);
    case vwindowMSW_DEFPROC_MDI_CHILD:
      return DefMDIChildProcA(found.hwnd, message, wParam, lParam);
    default:
      return DefFrameProcA(found.hwnd, found.client, message, wParam, lParam);
  }
}

int dispatchFor(vwindow *window, vevent *event) {
  event->window = window;
  return veventDispatchNow(event);
}

void postState(vwindow *window, int subType) {
  vevent *event = veventCreateWindowState();
  event->u.windowState = static_cast<uint8_t>(subType);
  dispatchFor(window, event);
}

}  // namespace vwindowmsw::proc

LRESULT CALLBACK _vwindowWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Another toolkit process ran out of GDI objects: this one frees its
  // caches, unless the broadcast is its own. Every toolkit window answers
  // it, open or not.
  if (gdi::cacheMessage(message, lParam)) return 0;
  // The clipboard window's messages. Another program is asking for the
  // text: a render that fails leaves the promise unrendered, so that
  // program finds no text and the toolkit keeps its own.
  if (hwnd == _vclpbdsysGetWindow()) {
    switch (message) {
      case WM_RENDERFORMAT:
        vexSucceeds([&] { _vclpbdsysRenderText(static_cast<UINT>(wParam)); });
        return 0;
      case WM_RENDERALLFORMATS:
        vexSucceeds([] { _vclpbdsysRenderText(CF_TEXT); });
        return 0;
      case WM_DESTROYCLIPBOARD:
        if (vclpbdsys *system = _vclpbdsysGetSystem()) _vclpbdsysClear(&system->clipboard);
        return 0;
    }
  }
  vwindow *window = findWindow(hwnd);
  if (!window) {
    switch (message) {
      case WM_DESTROY:
      case WM_USER + 2:
        _vwindowMSWForgetWindow(hwnd);
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  vwindowMSWRecord *record = recordOf(window);
  vwindow *client = window->extension ? window->extension->mdiClient : nullptr;
  cache = Found{hwnd, window, client ? record->defProc : vwindowMSW_DEFPROC_WINDOW, vwindowGetMSWHandle(client)};
  const Found found = cache;
  if (record->hook)
    if (LRESULT answer = record->hook(window, hwnd, message, wParam, lParam)) return answer;
  if (observer) observer(window, hwnd, message);
  switch (message) {
    case WM_DESTROY: {
      LRESULT answer = defaultProcedure(found, message, wParam, lParam);
      _vwindowMSWForgetWindow(hwnd);
      return answer;
    }
    case WM_SIZE:
      return onSize(found, message, wParam, lParam);
    case WM_SETFOCUS:
      return onSetFocus(found, wParam, lParam);
    case WM_KILLFOCUS:
      return onKillFocus(found, wParam, lParam);
    case WM_PAINT:
      return onPaint(found);
    case WM_CLOSE:
      postState(window, vwindowSTATE_EVENT_CLOSE_REQUEST);
      return 0;
    case WM_QUERYENDSESSION:
      return onQueryEndSession();
    case WM_QUIT:
      veventStopMain();
      return 0;
    case WM_ERASEBKGND:
      return onEraseBackground(found, reinterpret_cast<HDC>(wParam));
    case WM_SHOWWINDOW:
      if (wParam && !vwindowIsIconified(window)) postState(window, vwindowSTATE_EVENT_NONE);
      return defaultProcedure(found, message, wParam, lParam);
    case WM_WININICHANGE:
      if (modules().systemSettingsChanged) modules().systemSettingsChanged();
      if (lParam == 0) onSettingsChanged(lParam);
      return 0;
    case WM_SYSCOLORCHANGE:
      if (modules().systemSettingsChanged) modules().systemSettingsChanged();
      _vcolorMSWSystemColorsChanged();
      return defaultProcedure(found, message, wParam, lParam);
    case WM_TIMECHANGE:
      return 0;
    case WM_SETCURSOR:
      return onSetCursor(found, wParam, lParam);
    case WM_GETMINMAXINFO:
      return onMinMaxInfo(found, wParam, lParam);
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(vwindowGetMSWIcon(window));
    case WM_WINDOWPOSCHANGED:
      return onPositionChanged(found, wParam, lParam);
    case WM_USER + 1:
      resynchronize(window, hwnd);
      return 0;
    case WM_NCCALCSIZE:
      return onCalcSize(found, wParam, lParam);
    case WM_NCMOUSEMOVE:
      input().lastPointer = lParam;
      return defaultProcedure(found, message, wParam, lParam);
    case WM_NCLBUTTONDOWN:
      input().motionSkip = 1;
      return defaultProcedure(found, message, wParam, lParam);
    case WM_SYSCOMMAND:
      return onSysCommand(found, wParam, lParam);
    case WM_INITMENU:
      return 0;
    case WM_INITMENUPOPUP:
      if (HIWORD(lParam)) prepareSystemMenu(window, hwnd, reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_MDIACTIVATE:
      return onMDIActivate(found, wParam, lParam);
    case WM_RENDERFORMAT:
    case WM_RENDERALLFORMATS:
    case WM_DESTROYCLIPBOARD:
      return 0;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      return onPalette(found, message, wParam);
    case WM_USER:
      return SendMessageA(hwnd, WM_SYSCOMMAND, wParam | SC_MOUSEMENU, lParam);
    case WM_USER + 2:
      _vwindowMSWForgetWindow(hwnd);
      return 0;
    case WM_USER + 5:
      UpdateWindow(hwnd);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return onKey(found, message, wParam, lParam);
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
      return onCharacter(found, message, wParam, lParam);
    case WM_MOUSEMOVE:
      return onMouseMove(found, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      return onButtonDown(found, message, wParam, lParam);
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      return onButtonUp(found, message, wParam, lParam);
    case WM_MOUSEACTIVATE:
      return onMouseActivate(found, wParam, lParam);
    case WM_MOUSEWHEEL:
      return onMouseWheel(found, wParam, lParam);
    default:
      return defaultProcedure(found, message, wParam, lParam);
  }
}

LRESULT CALLBACK _vwindowRootWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void _vwindowMSWForgetWindow(HWND hwnd) {
  Input &in = input();
  if (in.implicitGrab && vwindowGetMSWHandle(in.implicitGrab) == hwnd) in.implicitGrab = nullptr;
  if (hwnd && in.pointerHwnd == hwnd) {
    in.pointerHwnd = nullptr;
    in.pointerWindow = nullptr;
  }
  cache = Found{};
}

void _vwindowMSWPostGeometry(vwindow *window, const vrect *rect, int flags) {
  vevent *event = veventCreateGeometry();
  event->u.geometry = veventGeometryFields{rect->x, rect->y, rect->width, rect->height,
                                           static_cast<uint8_t>(flags | 4)};
  dispatchFor(window, event);
}

void _vwindowMSWObserveProcedure(vwindowMSWProcedureObserver function) { observer = function; }
