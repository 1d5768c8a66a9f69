// What the presenter's files share: the X library's calls (loaded when a
// display is first asked for) and the presenter's state. Internal to
// platform/present/.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/present/present_testing.h"
#include "platform/types.h"

// Last: the X headers define macros (None, Bool, True ...) that would
// clash with the platform's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

namespace platform::present {

// libX11 and libXext are opened when a display is first asked for, so a
// program that never shows the screen does not pay for loading them at
// start-up. Their functions are called through this table.
#define NEMBRA_X11_CALLS(X)     \
  X(XChangeProperty)            \
  X(XCheckIfEvent)              \
  X(XCloseDisplay)              \
  X(XConvertSelection)          \
  X(XCreateGC)                  \
  X(XCreateWindow)              \
  X(XDeleteProperty)            \
  X(XDestroyWindow)             \
  X(XEventsQueued)              \
  X(XExtendedMaxRequestSize)    \
  X(XFlush)                     \
  X(XFree)                      \
  X(XFreeGC)                    \
  X(XGetInputFocus)             \
  X(XGetSelectionOwner)         \
  X(XGetWindowProperty)         \
  X(XGrabPointer)               \
  X(XInitImage)                 \
  X(XInternAtom)                \
  X(XLookupKeysym)              \
  X(XMapWindow)                 \
  X(XMaxRequestSize)            \
  X(XMoveResizeWindow)          \
  X(XMoveWindow)                \
  X(XNextEvent)                 \
  X(XOpenDisplay)               \
  X(XPutImage)                  \
  X(XRaiseWindow)               \
  X(XRefreshKeyboardMapping)    \
  X(XRestackWindows)            \
  X(XSendEvent)                 \
  X(XSetErrorHandler)           \
  X(XSetInputFocus)             \
  X(XSetIOErrorExitHandler)     \
  X(XSetIOErrorHandler)         \
  X(XSetSelectionOwner)         \
  X(XSetWMProtocols)            \
  X(XStoreName)                 \
  X(XSync)                      \
  X(XUngrabPointer)             \
  X(XUnmapWindow)               \
  X(XkbSetDetectableAutoRepeat)

#define NEMBRA_XEXT_CALLS(X) \
  X(XShmAttach)              \
  X(XShmCreateImage)         \
  X(XShmDetach)              \
  X(XShmPutImage)            \
  X(XShmQueryExtension)

struct XCalls {
#define NEMBRA_X_FIELD(name) decltype(&::name) name = nullptr;
  NEMBRA_X11_CALLS(NEMBRA_X_FIELD)
  NEMBRA_XEXT_CALLS(NEMBRA_X_FIELD)
#undef NEMBRA_X_FIELD
};
extern XCalls x11;

struct HeldKey {
  UINT vk;
  UINT scan;
  bool extended;
  unsigned keycode;
};

// One X window: a shown top-level window of the platform, or the icon of a
// minimised one, at its place on the screen.
struct Shown {
  uint32_t window = 0;  // the platform's window (of an icon: the minimised window)
  bool icon = false;
  ::Window x = 0;
  RECT place{};    // the part of the screen it shows (screen coordinates)
  POINT offset{};  // the place's corner less the window's (or slot's)
  bool mapped = false;
  bool wanted = false;  // scratch: still wanted in this pass
  bool whole = false;   // its contents are unknown: everything seen is sent
  // What the X window was last given: rows of the place's width.
  std::vector<uint32_t> shadow;
  std::vector<RECT> exposed;  // asked for by the server (window coordinates)
  std::string title;
};

// The X CLIPBOARD selection (selection.cpp).
struct Selection {
  ::Window window = 0;   // owns the selection and receives conversions
  bool owned = false;    // this program owns CLIPBOARD
  Time ownedSince = 0;
  Atom clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, incr = 0, property = 0;
};

struct Presenter {
  Display *display = nullptr;
  int screenNumber = 0;
  ::Window root = 0;
  GC gc = nullptr;
  Atom protocols = 0;
  Atom deleteWindow = 0;
  Atom utf8 = 0;
  Atom netName = 0;
  int width = 0;  // the platform's screen
  int height = 0;
  Visual *visual = nullptr;
  int depth = 0;
  bool lost = false;
  // Shared memory: one image of the screen's size, its segment attached
  // by the server, through which every window's pixels go.
  bool shm = false;
  XShmSegmentInfo shmInfo{};
  XImage *shmImage = nullptr;
  std::vector<std::unique_ptr<Shown>> shown;
  std::vector<::Window> stacked;  // the mapped windows as X was last told to stack them, top first
  std::vector<RECT> damage;       // reported by drawing (screen coordinates): sent where it changed
  std::vector<HeldKey> held;
  // The keyboard: whether one of these windows has the X focus, which one
  // was last given it, and the platform's active window last seen.
  bool focusOurs = false;
  ::Window focus = 0;
  // The X window that had the keyboard when it was unmapped or destroyed:
  // the display's focus falling back from it is this program's own doing.
  ::Window focusDropped = 0;
  uint32_t active = 0;
  bool raise = false;  // a press: the windows come above other programs'
  // The pointer grab standing for the platform's capture.
  bool grabbed = false;
  ::Window grabWindow = 0;
  uint32_t grabTried = 0;  // the capture a grab was refused for
  Time lastTime = 0;       // the newest server time seen in an event
  POINT pointer{};         // where the platform was last told the pointer is
  bool pointerKnown = false;
  Selection selection;
  std::string program;
  PlatformTestPresentCounts counts;
};

extern Presenter *current;

// selection.cpp
void selectionStart(Presenter &p);
void selectionStop(Presenter &p);
// An event for the selection's window; false when it is not one.
bool selectionEvent(Presenter &p, XEvent &event);

}  // namespace platform::present
