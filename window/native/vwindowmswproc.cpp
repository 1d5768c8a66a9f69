// The window procedure of every toolkit window: it finds the toolkit
// window of a message (through a one-entry cache, the window table, or the
// window being created), lets the window's message hook answer first, and
// hands what it does not handle to the default procedure the window's form
// calls for.
#include "window/native/vwindowmsw_int.h"
#include "window/native/vwindowmsw_testing.h"

using namespace vwindowmsw;

namespace {

struct Cache {
  HWND hwnd;
  vwindow *window;
  int defProc;
  HWND client;
};
constinit Cache cache{};
constinit vwindowMSWProcedureObserver observer = nullptr;

LRESULT defaultProcedure(const Cache &found, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (found.defProc) {
    case vwindowMSW_DEFPROC_WINDOW:
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case vwindowMSW_DEFPROC_MDI_CHILD:
      return DefMDIChildProcA(hwnd, message, wParam, lParam);
    default:
      return DefFrameProcA(hwnd, found.client, message, wParam, lParam);
  }
}

// The toolkit window of the message, or null.
vwindow *findWindow(HWND hwnd) {
  if (hwnd == cache.hwnd && cache.window && vwindowIsOpen(cache.window)) return cache.window;
  vwindow *window = vwindowFindMSWWindow(hwnd);
  if (window && !vwindowIsOpen(window)) window = nullptr;
  if (!window) {
    // The window being created, while its handle is not known yet (or is
    // this one): messages of other windows are not its.
    vwindow *creating = state().creating;
    if (creating && creating->native && (!recordOf(creating)->hwnd || recordOf(creating)->hwnd == hwnd))
      window = creating;
  }
  return window;
}

}  // namespace

LRESULT CALLBACK _vwindowWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Another toolkit process ran out of GDI objects: this one frees its
  // caches, unless the broadcast is its own. Every toolkit window answers
  // it, open or not.
  if (gdi::cacheMessage(message, lParam)) return 0;
  vwindow *window = findWindow(hwnd);
  if (!window) {
    if (message == WM_DESTROY || message == WM_USER + 2) _vwindowMSWForgetWindow(hwnd);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  vwindowMSWRecord *record = recordOf(window);
  vwindow *client = window->extension ? window->extension->mdiClient : nullptr;
  cache = Cache{hwnd, window, client ? record->defProc : vwindowMSW_DEFPROC_WINDOW, vwindowGetMSWHandle(client)};
  const Cache found = cache;
  if (record->hook)
    if (LRESULT answer = record->hook(window, hwnd, message, wParam, lParam)) return answer;
  if (observer) observer(window, hwnd, message);
  switch (message) {
    case WM_DESTROY: {
      LRESULT answer = defaultProcedure(found, hwnd, message, wParam, lParam);
      _vwindowMSWForgetWindow(hwnd);
      return answer;
    }
    case WM_USER + 2:
      _vwindowMSWForgetWindow(hwnd);
      return 0;
    default:
      return defaultProcedure(found, hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK _vwindowRootWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void _vwindowMSWForgetWindow(HWND) { cache = Cache{}; }

void _vwindowMSWObserveProcedure(vwindowMSWProcedureObserver function) { observer = function; }
