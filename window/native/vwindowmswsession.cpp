// The end of the Windows session and the hidden task window: the answer to
// WM_QUERYENDSESSION, the task window's subclass procedure (a close from
// the task list issues the application's Quit command), settings changes,
// and the native events' start-up that reads the settings once and
// subclasses the task window.
#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/native/vwindowmswprefs.h"
#include "window/native/vwindowmswproc_int.h"

namespace vwindowmsw::proc {

namespace {

constexpr int kSessionEndPriority = 255;

// The application's Quit command, issued; 0 when it has none.
int issueQuit(void) {
  vapplication *application = vapplicationGetCurrent();
  if (!application) return 0;
  return vobjectIssueCommand(&application->object, vnameInternLiteral("Quit"), nullptr);
}

// The end of a close of the task window: the main loop runs once more;
// when no Quit handler lowered the answer meanwhile, it stops.
int finishClose(vevent *) {
  veventRunForSessionEnd();
  if (veventIsSessionEndRaised()) veventStopMain();
  veventEndSessionEnd();
  return 1;
}

LRESULT closeTaskWindow(void) {
  ProcState &s = procState();
  if (s.closing) {
    MessageBeep(0);
    return 0;
  }
  struct Closing {
    Closing() { procState().closing = 1; }
    ~Closing() { procState().closing = 0; }
  } closing;
  if (s.cancelsQuit) veventBeginSessionEnd(0);
  if (!issueQuit()) {
    if (s.cancelsQuit) veventEndSessionEnd();
    veventStopMain();
  } else if (veventIsQuitPending()) {
    if (s.cancelsQuit) veventEndSessionEnd();
  } else if (s.cancelsQuit) {
    vevent *event = veventCreate();
    event->priority = kSessionEndPriority;
    event->callback = finishClose;
    veventPost(event);
  }
  return 0;
}

void sendNotify(vwindow *window, const char *selector) {
  vobjectSendNotify(vwindowObject(window), vnameInternLiteral(selector));
}

// Gives the task window its procedure back.
void shutdownEvents(void) {
  ProcState &s = procState();
  if (!s.taskPrevious) return;
  if (HWND task = vsysGetTaskWindow(); task && IsWindow(task))
    SetWindowLongA(task, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(s.taskPrevious));
  s.taskPrevious = nullptr;
}

}  // namespace

LRESULT onQueryEndSession(void) {
  ProcState &s = procState();
  s.closing = 1;
  if (s.cancelsQuit) veventBeginSessionEnd(1);
  bool yes, stop = true, pump = true;
  if (!issueQuit()) {
    yes = true;
  } else if (!veventIsQuitPending() && s.cancelsQuit) {
    // The Quit handlers may lower the answer, now or while the main loop
    // runs once more.
    yes = veventIsSessionEndRaised();
    if (yes) {
      veventRunForSessionEnd();
      yes = veventIsSessionEndRaised();
      pump = false;
    }
  } else if (s.cancelsQuit) {
    yes = veventIsSessionEndRaised();
    stop = !yes;
  } else {
    // Without cancels-quit nothing raises the answer and no Quit handler
    // can refuse: the session may end when Quit stopped the main loop.
    yes = veventIsQuitPending();
    stop = !yes;
  }
  if (s.cancelsQuit) veventEndSessionEnd();
  if (!yes) {
    s.closing = 0;
    return FALSE;
  }
  if (stop) veventStopMain();
  if (pump) veventProcessPending(0, 0);
  return TRUE;
}

void onSettingsChanged(LPARAM) {
  _vfontMSWSystemFontsChanged();
  vapplication *application = vapplicationGetCurrent();
  if (!application) return;
  vclass *menuClass = vclassFindByName(vscribeLiteral("vmenu"));
  auto isMenu = [&](vwindow *window) {
    return menuClass && vinstanceIsKindOf(&vwindowObject(window)->instance, menuClass);
  };
  vapplicationWindowIterator windows;
  vapplicationInitWindowIterator(&windows, application);
  while (vapplicationNextWindow(&windows)) {
    vwindow *window = vapplicationGetIteratorWindow(&windows);
    sendNotify(window, "SystemFont");
    sendNotify(window, "Solution");
    if (isMenu(window)) sendNotify(window, "Size");
    if (vwindowExtension *extension = window->extension)
      for (vwindow **child = extension->childrenEnd; child != extension->children;)
        if (isMenu(*--child)) sendNotify(*child, "SystemFont");
  }
}

}  // namespace vwindowmsw::proc

using namespace vwindowmsw;
using namespace vwindowmsw::proc;

LRESULT CALLBACK _vwindowTaskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return closeTaskWindow();
    case WM_USER + 3:
      input().eatNextButtonUp = 0;
      break;
  }
  WNDPROC previous = procState().taskPrevious;
  return previous ? CallWindowProcA(previous, hwnd, message, wParam, lParam)
                  : DefWindowProcA(hwnd, message, wParam, lParam);
}

void vwindowStartupEvents(void) {
  ProcState &s = procState();
  if (preferenceSet("cancelsquit")) s.cancelsQuit = 1;
  s.timeMode = preferenceSet("uselocaltime") ? 1 : preferenceSet("usedisplaytime") ? 2 : 0;
  veventSetTimeMode(s.timeMode);
  if (preferenceSet("nofulldrag")) _vwindowMSWSetFullDrag(0);
  vsysStartup();
  HWND task = vsysGetTaskWindow();
  if (task && !s.taskPrevious)
    s.taskPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongA(task, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(_vwindowTaskWindowProc)));
  initKeyTable();
  vevent *press = veventCreateButtonDown();
  input().buttonDownPriority = press->priority;
  veventDestroy(press);
  input().doubleClickHalfWidth = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
  input().doubleClickHalfHeight = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  vmoduleAddShutdown(shutdownEvents);
}
