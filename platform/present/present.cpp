// The presenter: the screen's pixels in one X window, its input to the
// platform.
//
// Output: drawing calls and the window system report each area of the
// screen they write (gdi::screenDamaged); the areas are gathered here and
// copied to the X window at the next look at the message queue or before
// WaitMessage sleeps, with shared memory where the display offers it and
// plain XPutImage otherwise. Expose events add the exposed area. The X
// window only ever shows the screen's own pixels.
//
// Input: the connection's descriptor is watched by WaitMessage; pointer,
// button and key events enter through the scripted-input calls, so they
// reach windows as test input does. Wheel buttons are dropped (the platform
// has no wheel message). Keys are mapped from their unshifted keysym to the
// US keyboard's virtual keys and scan codes. Closing the X window posts
// WM_CLOSE to the active top-level window, then to the task window (the
// first top-level window without an owner that is still alive).
//
// A broken connection (the X server went away) stops presenting and ends
// the desktop session (platform/window.h): the program is asked and told
// (WM_QUERYENDSESSION, WM_ENDSESSION) and ends through its exit callbacks,
// as a closed session ends it, instead of running on unseen.
#include <dlfcn.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gdi/objects_int.h"
#include "platform/platform_int.h"
#include "platform/present/present.h"
#include "platform/present/present_testing.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

// Last: the X headers define macros (None, Bool, True ...) that would
// clash with the platform's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

namespace platform::present {
namespace {

// libX11 and libXext are opened when a display is first asked for, so a
// program that never shows the screen does not pay for loading them at
// start-up. Their functions are called through this table.
#define NEMBRA_X11_CALLS(X)     \
  X(XAllocSizeHints)            \
  X(XChangeProperty)            \
  X(XCloseDisplay)              \
  X(XCreateGC)                  \
  X(XCreateWindow)              \
  X(XDestroyWindow)             \
  X(XEventsQueued)              \
  X(XFlush)                     \
  X(XFree)                      \
  X(XFreeGC)                    \
  X(XInitImage)                 \
  X(XInternAtom)                \
  X(XLookupKeysym)              \
  X(XMapWindow)                 \
  X(XNextEvent)                 \
  X(XOpenDisplay)               \
  X(XPutImage)                  \
  X(XRefreshKeyboardMapping)    \
  X(XSetErrorHandler)           \
  X(XSetIOErrorExitHandler)     \
  X(XSetIOErrorHandler)         \
  X(XSetWMNormalHints)          \
  X(XSetWMProtocols)            \
  X(XStoreName)                 \
  X(XSync)                      \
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
XCalls x11;

// Fills the table once; false (with the reason on stderr) when a library
// or one of its functions is missing.
bool loadX11() {
  static int loaded = 0;  // 0 not tried, 1 loaded, -1 failed
  if (loaded) return loaded > 0;
  loaded = -1;
  void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void *xext = xlib ? dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!xlib || !xext) {
    std::fprintf(stderr, "platform: cannot load %s (%s); the screen is not shown\n",
                 xlib ? "libXext.so.6" : "libX11.so.6", dlerror());
    return false;
  }
  bool complete = true;
  auto find = [&](void *library, const char *name, auto &field) {
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(library, name));
    if (!field) {
      std::fprintf(stderr, "platform: the X library has no %s; the screen is not shown\n", name);
      complete = false;
    }
  };
#define NEMBRA_X_FIND_X11(name) find(xlib, #name, x11.name);
#define NEMBRA_X_FIND_XEXT(name) find(xext, #name, x11.name);
  NEMBRA_X11_CALLS(NEMBRA_X_FIND_X11)
  NEMBRA_XEXT_CALLS(NEMBRA_X_FIND_XEXT)
#undef NEMBRA_X_FIND_X11
#undef NEMBRA_X_FIND_XEXT
  if (!complete) return false;
  loaded = 1;
  return true;
}

// Damaged areas kept apart before they are merged into their bounding box.
constexpr size_t kMaxDamage = 16;

struct HeldKey {
  UINT vk;
  UINT scan;
  bool extended;
  unsigned keycode;
};

struct Presenter {
  Display *display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  Atom protocols = 0;
  Atom deleteWindow = 0;
  int width = 0;
  int height = 0;
  Visual *visual = nullptr;
  int depth = 0;
  bool lost = false;
  // Shared memory: one image of the screen's size, its segment attached
  // by the server.
  bool shm = false;
  XShmSegmentInfo shmInfo{};
  XImage *shmImage = nullptr;
  // Without shared memory: the colours last sent (see shadow()).
  std::vector<uint32_t> staging;
  std::vector<RECT> damage;   // reported by drawing: sent where it changed
  std::vector<RECT> exposed;  // asked for by the server: sent whole
  std::vector<HeldKey> held;
  std::string title;
  PlatformTestPresentCounts counts;
};

Presenter *current = nullptr;
int xErrors = 0;  // protocol errors seen (trapped, never fatal)

int onXError(Display *, XErrorEvent *) {
  ++xErrors;
  return 0;
}

// The server went away: the connection is marked broken and every Xlib
// call on it returns at once from here on. Presenting stops at the next
// check, and the session ends.
int onIoError(Display *) { return 0; }
void onIoErrorExit(Display *, void *presenter) { static_cast<Presenter *>(presenter)->lost = true; }

// ---- damage

// Adds an area to a list of areas: one inside another is dropped, and past
// kMaxDamage areas all are merged into their bounding box.
void addArea(std::vector<RECT> &areas, const RECT &area) {
  Presenter *p = current;
  RECT r{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, p->width),
         std::min<LONG>(area.bottom, p->height)};
  if (r.left >= r.right || r.top >= r.bottom) return;
  auto inside = [](const RECT &a, const RECT &b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
  };
  for (const RECT &d : areas)
    if (inside(r, d)) return;
  areas.erase(std::remove_if(areas.begin(), areas.end(), [&](const RECT &d) { return inside(d, r); }), areas.end());
  if (areas.size() >= kMaxDamage) {
    for (const RECT &d : areas)
      r = RECT{std::min(r.left, d.left), std::min(r.top, d.top), std::max(r.right, d.right),
               std::max(r.bottom, d.bottom)};
    areas.clear();
  }
  areas.push_back(r);
}

void onScreenDamage(const RECT &area) {
  if (current) addArea(current->damage, area);
}

// ---- output
//
// The shadow holds the colours the X window was last given (the shared
// image itself, or memory of its own), rows of `width` pixels. A drawing
// call reports its whole clip as damaged; comparing the damaged area with
// the shadow finds what really changed, and only that is sent. Exposed
// areas are sent whatever the shadow holds.

uint32_t *shadow(Presenter &p) {
  return p.shm ? reinterpret_cast<uint32_t *>(p.shmImage->data) : p.staging.data();
}

bool trueColor(const gdi::Surface &screen) { return !screen.mono() && !screen.indexed(); }

// Brings the shadow up to the screen inside `r`; answers the smallest
// rectangle in which it changed (empty when nothing did). `all`: the whole
// of `r` counts as changed. A true-colour screen's rows are compared and
// copied as they are (their pixels hold nothing above the colour); others
// go through their colours into `row` first.
RECT refreshShadow(Presenter &p, const gdi::Surface &screen, const RECT &r, bool all, std::vector<uint32_t> &row) {
  RECT changed{r.right, r.bottom, r.left, r.top};
  uint32_t *base = shadow(p);
  int width = r.right - r.left;
  bool direct = trueColor(screen);
  if (!direct) row.resize(size_t(width));
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t *kept = base + size_t(y) * p.width + r.left;
    const uint32_t *now = row.data();
    if (direct) {
      now = screen.row32(y) + r.left;
    } else {
      for (int x = 0; x < width; ++x) row[size_t(x)] = gdi::surfaceColorAt(screen, r.left + x, y);
    }
    int first = 0, last = width;
    if (!all) {
      if (std::memcmp(kept, now, size_t(width) * 4) == 0) continue;
      while (kept[first] == now[first]) ++first;
      while (kept[last - 1] == now[last - 1]) --last;
    }
    std::memcpy(kept + first, now + first, size_t(last - first) * 4);
    changed.left = std::min<LONG>(changed.left, r.left + first);
    changed.right = std::max<LONG>(changed.right, r.left + last);
    changed.top = std::min<LONG>(changed.top, y);
    changed.bottom = y + 1;
  }
  return changed;
}

// An image header over the shadow.
bool shadowImage(Presenter &p, XImage &image) {
  std::memset(&image, 0, sizeof image);
  image.width = p.width;
  image.height = p.height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char *>(shadow(p));
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = p.depth;
  image.bytes_per_line = p.width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = p.visual->red_mask;
  image.green_mask = p.visual->green_mask;
  image.blue_mask = p.visual->blue_mask;
  return x11.XInitImage(&image) != 0;
}

[[noreturn]] void stopLost();

// Copies what changed in the damaged areas, and the exposed areas, to the
// X window.
void flush() {
  Presenter *p = current;
  if (!p || (p->damage.empty() && p->exposed.empty())) return;
  const gdi::Surface &screen = gdi::screenSurface();
  int width = std::min(p->width, screen.width), height = std::min(p->height, screen.height);
  std::vector<RECT> damaged, exposed;
  damaged.swap(p->damage);
  exposed.swap(p->exposed);
  XImage image;
  bool plain = !p->shm && shadowImage(*p, image);
  std::vector<uint32_t> row;
  bool sent = false;
  auto send = [&](RECT r, bool all) {
    r.right = std::min<LONG>(r.right, width);
    r.bottom = std::min<LONG>(r.bottom, height);
    if (r.left >= r.right || r.top >= r.bottom) return;
    RECT changed = refreshShadow(*p, screen, r, all, row);
    if (changed.left >= changed.right || changed.top >= changed.bottom) return;
    int w = changed.right - changed.left, h = changed.bottom - changed.top;
    if (p->shm)
      x11.XShmPutImage(p->display, p->window, p->gc, p->shmImage, changed.left, changed.top, changed.left, changed.top,
                   unsigned(w), unsigned(h), False);
    else if (plain)
      x11.XPutImage(p->display, p->window, p->gc, &image, changed.left, changed.top, changed.left, changed.top,
                unsigned(w), unsigned(h));
    sent = true;
    p->counts.puts++;
    p->counts.pixels += int64_t(w) * h;
  };
  for (const RECT &r : exposed) send(r, true);
  for (const RECT &r : damaged) send(r, false);
  if (!sent) return;
  // The shared image is written again only once the server has read it.
  if (p->shm) x11.XSync(p->display, False);
  else x11.XFlush(p->display);
  if (p->lost) stopLost();
}

// ---- the window's title

// The task window: the first top-level window without an owner still
// alive; null when there is none.
windows::Window *taskWindow() {
  for (uint32_t id : windows::state().created) {
    windows::Window *w = windows::peek(id);
    if (w && !w->child() && !w->owner && !w->parent) return w;
  }
  return nullptr;
}

std::string programName() {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, std::min<DWORD>(n, sizeof path - 1));
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void updateTitle() {
  Presenter *p = current;
  const windows::Window *task = taskWindow();
  std::string wanted = task && !task->text.empty() ? task->text : programName();
  if (wanted == p->title) return;
  p->title = wanted;
  x11.XStoreName(p->display, p->window, wanted.c_str());
  Atom utf8 = x11.XInternAtom(p->display, "UTF8_STRING", False);
  Atom netName = x11.XInternAtom(p->display, "_NET_WM_NAME", False);
  x11.XChangeProperty(p->display, p->window, netName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(wanted.data()), static_cast<int>(wanted.size()));
}

// ---- input

struct KeyOf {
  UINT vk;
  UINT scan;  // 0: the key's own
  bool extended;
};

// The virtual key of a keysym (as the key gives it without modifiers); vk
// 0 for keys the platform does not know.
KeyOf mapKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return {UINT('A' + (sym - XK_a)), 0, false};
  if (sym >= XK_A && sym <= XK_Z) return {UINT('A' + (sym - XK_A)), 0, false};
  if (sym >= XK_0 && sym <= XK_9) return {UINT('0' + (sym - XK_0)), 0, false};
  if (sym >= XK_F1 && sym <= XK_F12) return {UINT(VK_F1 + (sym - XK_F1)), 0, false};
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return {UINT(VK_NUMPAD0 + (sym - XK_KP_0)), 0, false};
  switch (sym) {
    case XK_Escape: return {VK_ESCAPE, 0, false};
    case XK_Tab: case XK_ISO_Left_Tab: return {VK_TAB, 0, false};
    case XK_BackSpace: return {VK_BACK, 0, false};
    case XK_Return: return {VK_RETURN, 0, false};
    case XK_space: return {VK_SPACE, 0, false};
    case XK_Shift_L: return {VK_SHIFT, 0x2A, false};
    case XK_Shift_R: return {VK_SHIFT, 0x36, false};
    case XK_Control_L: return {VK_CONTROL, 0, false};
    case XK_Control_R: return {VK_CONTROL, 0, true};
    case XK_Alt_L: case XK_Meta_L: return {VK_MENU, 0, false};
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return {VK_MENU, 0, true};
    case XK_Super_L: return {VK_LWIN, 0, true};
    case XK_Super_R: return {VK_RWIN, 0, true};
    case XK_Menu: return {VK_APPS, 0, true};
    case XK_Caps_Lock: return {VK_CAPITAL, 0, false};
    case XK_Num_Lock: return {VK_NUMLOCK, 0, false};
    case XK_Scroll_Lock: return {VK_SCROLL, 0, false};
    case XK_Pause: return {VK_PAUSE, 0x45, false};
    case XK_Print: return {VK_SNAPSHOT, 0x37, true};
    case XK_Home: return {VK_HOME, 0, true};
    case XK_End: return {VK_END, 0, true};
    case XK_Prior: return {VK_PRIOR, 0, true};
    case XK_Next: return {VK_NEXT, 0, true};
    case XK_Up: return {VK_UP, 0, true};
    case XK_Down: return {VK_DOWN, 0, true};
    case XK_Left: return {VK_LEFT, 0, true};
    case XK_Right: return {VK_RIGHT, 0, true};
    case XK_Insert: return {VK_INSERT, 0, true};
    case XK_Delete: return {VK_DELETE, 0, true};
    case XK_KP_Home: return {VK_HOME, 0, false};
    case XK_KP_End: return {VK_END, 0, false};
    case XK_KP_Prior: return {VK_PRIOR, 0, false};
    case XK_KP_Next: return {VK_NEXT, 0, false};
    case XK_KP_Up: return {VK_UP, 0, false};
    case XK_KP_Down: return {VK_DOWN, 0, false};
    case XK_KP_Left: return {VK_LEFT, 0, false};
    case XK_KP_Right: return {VK_RIGHT, 0, false};
    case XK_KP_Begin: return {VK_CLEAR, 0, false};
    case XK_KP_Insert: return {VK_INSERT, 0, false};
    case XK_KP_Delete: return {VK_DELETE, 0, false};
    case XK_KP_Decimal: return {VK_DECIMAL, 0, false};
    case XK_KP_Enter: return {VK_RETURN, 0, true};
    case XK_KP_Divide: return {VK_DIVIDE, 0, true};
    case XK_KP_Multiply: return {VK_MULTIPLY, 0, false};
    case XK_KP_Subtract: return {VK_SUBTRACT, 0, false};
    case XK_KP_Add: return {VK_ADD, 0, false};
    case XK_minus: return {VK_OEM_MINUS, 0, false};
    case XK_equal: return {VK_OEM_PLUS, 0, false};
    case XK_bracketleft: return {VK_OEM_4, 0, false};
    case XK_bracketright: return {VK_OEM_6, 0, false};
    case XK_semicolon: return {VK_OEM_1, 0, false};
    case XK_apostrophe: return {VK_OEM_7, 0, false};
    case XK_grave: return {VK_OEM_3, 0, false};
    case XK_backslash: return {VK_OEM_5, 0, false};
    case XK_comma: return {VK_OEM_COMMA, 0, false};
    case XK_period: return {VK_OEM_PERIOD, 0, false};
    case XK_slash: return {VK_OEM_2, 0, false};
    default: return {0, 0, false};
  }
}

bool isKeypadDigitKeysym(KeySym sym) { return (sym >= XK_KP_0 && sym <= XK_KP_9) || sym == XK_KP_Decimal; }

void movePointer(int x, int y) {
  Presenter *p = current;
  platformTestMouseMove(std::clamp(x, 0, p->width - 1), std::clamp(y, 0, p->height - 1));
  p->counts.inputs++;
}

void keyEvent(XKeyEvent &event, bool pressed) {
  Presenter *p = current;
  KeySym sym = x11.XLookupKeysym(&event, 0);
  // With Num Lock on, the keypad gives its digits.
  if (event.state & Mod2Mask) {
    KeySym shifted = x11.XLookupKeysym(&event, 1);
    if (isKeypadDigitKeysym(shifted)) sym = shifted;
  }
  KeyOf key = mapKeysym(sym);
  if (!key.vk) return;
  auto found = std::find_if(p->held.begin(), p->held.end(),
                            [&](const HeldKey &h) { return h.keycode == event.keycode; });
  if (pressed) {
    if (found == p->held.end()) p->held.push_back(HeldKey{key.vk, key.scan, key.extended, event.keycode});
  } else {
    if (found == p->held.end()) return;  // pressed before the window had the keyboard
    key = KeyOf{found->vk, found->scan, found->extended};  // released as it was pressed
    p->held.erase(found);
  }
  platformTestKey(key.vk, pressed, 0, key.scan, key.extended);
  p->counts.inputs++;
}

// The keyboard went elsewhere: the keys still down are released, since
// their releases will not come here.
void releaseHeld() {
  Presenter *p = current;
  std::vector<HeldKey> held;
  held.swap(p->held);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    platformTestKey(it->vk, false, 0, it->scan, it->extended);
    p->counts.inputs++;
  }
}

void closeRequested() {
  HWND active = GetActiveWindow();
  windows::Window *task = taskWindow();
  uint32_t taskId = task ? task->id : 0;
  if (active && windows::idOf(active) != taskId) PostMessageA(active, WM_CLOSE, 0, 0);
  if (taskId) PostMessageA(handleOf(taskId), WM_CLOSE, 0, 0);
}

void handle(XEvent &event) {
  Presenter *p = current;
  switch (event.type) {
    case Expose:
      addArea(p->exposed, RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                               event.xexpose.y + event.xexpose.height});
      p->counts.exposes++;
      break;
    case MotionNotify:
      movePointer(event.xmotion.x, event.xmotion.y);
      break;
    case ButtonPress:
    case ButtonRelease: {
      // X buttons 1, 2, 3 are left, middle, right; 4 and up are the wheel.
      int button = event.xbutton.button == Button1 ? 0 : event.xbutton.button == Button3 ? 1
                 : event.xbutton.button == Button2 ? 2 : -1;
      if (button < 0) break;
      movePointer(event.xbutton.x, event.xbutton.y);
      platformTestMouseButton(button, event.type == ButtonPress);
      p->counts.inputs++;
      break;
    }
    case KeyPress:
    case KeyRelease:
      keyEvent(event.xkey, event.type == KeyPress);
      break;
    case FocusOut:
      if (event.xfocus.detail != NotifyInferior) releaseHeld();
      break;
    case MappingNotify:
      x11.XRefreshKeyboardMapping(&event.xmapping);
      break;
    case ClientMessage:
      if (event.xclient.message_type == p->protocols && Atom(event.xclient.data.l[0]) == p->deleteWindow)
        closeRequested();
      break;
    default:
      break;
  }
}

// Handles the events Xlib has read already (`reading`: and those waiting
// on the connection).
void takeEvents(bool reading) {
  Presenter *p = current;
  while (p && !p->lost && x11.XEventsQueued(p->display, reading ? QueuedAfterReading : QueuedAlready) > 0) {
    XEvent event;
    x11.XNextEvent(p->display, &event);
    handle(event);
    p = current;
  }
  if (p && p->lost) stopLost();
}

void onReadable(int, short, void *) { takeEvents(true); }

// The pass run at every look at the queue.
void pass() {
  if (!current) return;
  takeEvents(false);
  if (!current) return;
  updateTitle();
  flush();
  if (current) takeEvents(false);  // a sync may have read events
}

// ---- start and stop

void release(Presenter *p) {
  if (p->display) {
    platformUnwatchDescriptor(ConnectionNumber(p->display));
    // On a broken connection these only free what Xlib holds.
    if (p->shmImage) x11.XShmDetach(p->display, &p->shmInfo);
    if (p->gc) x11.XFreeGC(p->display, p->gc);
    if (p->window) x11.XDestroyWindow(p->display, p->window);
    if (p->shmImage) {
      p->shmImage->data = nullptr;
      XDestroyImage(p->shmImage);
    }
    x11.XCloseDisplay(p->display);
  }
  if (p->shmInfo.shmaddr) shmdt(p->shmInfo.shmaddr);
  delete p;
}

void stop() {
  Presenter *p = current;
  if (!p) return;
  current = nullptr;
  presentPass = nullptr;
  gdi::setScreenDamageHook(nullptr);
  release(p);
}

void stopLost() {
  std::fprintf(stderr, "platform: the X display went away; the desktop session ends\n");
  stop();
  windows::endSession();
}

bool attachSharedMemory(Presenter &p) {
  if (!x11.XShmQueryExtension(p.display)) return false;
  p.shmImage = x11.XShmCreateImage(p.display, p.visual, p.depth, ZPixmap, nullptr, &p.shmInfo, p.width, p.height);
  if (!p.shmImage) return false;
  size_t bytes = size_t(p.shmImage->bytes_per_line) * p.height;
  bool ok = p.shmImage->bits_per_pixel == 32 && p.shmImage->bytes_per_line == p.width * 4;
  if (ok) {
    p.shmInfo.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    ok = p.shmInfo.shmid >= 0;
  }
  if (ok) {
    void *at = shmat(p.shmInfo.shmid, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
      ok = false;
    } else {
      p.shmInfo.shmaddr = p.shmImage->data = static_cast<char *>(at);
      p.shmInfo.readOnly = True;
      int errorsBefore = xErrors;
      ok = x11.XShmAttach(p.display, &p.shmInfo) != 0;
      x11.XSync(p.display, False);
      ok = ok && xErrors == errorsBefore;  // a remote display refuses the segment
    }
  }
  // Gone once both sides have let go of it, even if the process dies.
  if (p.shmInfo.shmid >= 0) shmctl(p.shmInfo.shmid, IPC_RMID, nullptr);
  if (!ok) {
    if (p.shmInfo.shmaddr) shmdt(p.shmInfo.shmaddr);
    p.shmInfo.shmaddr = nullptr;
    p.shmImage->data = nullptr;
    XDestroyImage(p.shmImage);
    p.shmImage = nullptr;
  }
  return ok;
}

bool start(const char *displayName, bool sharedMemory) {
  stop();
  if (!loadX11()) return false;
  x11.XSetErrorHandler(onXError);
  x11.XSetIOErrorHandler(onIoError);
  Display *display = x11.XOpenDisplay(displayName);
  if (!display) {
    std::fprintf(stderr, "platform: cannot open the X display \"%s\"; the screen is not shown\n",
                 displayName ? displayName : "");
    return false;
  }
  auto *p = new Presenter;
  p->display = display;
  x11.XSetIOErrorExitHandler(display, onIoErrorExit, p);
  int screenNumber = DefaultScreen(display);
  p->visual = DefaultVisual(display, screenNumber);
  p->depth = DefaultDepth(display, screenNumber);
  // The screen's pixels are 0x00RRGGBB words: the display must take them
  // as they are.
  if (p->visual->c_class != TrueColor || (p->depth != 24 && p->depth != 32) || p->visual->red_mask != 0xFF0000 ||
      p->visual->green_mask != 0xFF00 || p->visual->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst) {
    std::fprintf(stderr, "platform: the X display has no 24-bit true-colour visual; the screen is not shown\n");
    release(p);
    return false;
  }
  const gdi::Surface &screen = gdi::screenSurface();
  p->width = screen.width;
  p->height = screen.height;
  if (p->width <= 0 || p->height <= 0) {  // the screen's memory could not be had
    std::fprintf(stderr, "platform: the screen has no pixels; it is not shown\n");
    release(p);
    return false;
  }
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // what shows is always the screen's pixels
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                          KeyReleaseMask | FocusChangeMask;
  p->window = x11.XCreateWindow(display, RootWindow(display, screenNumber), 0, 0, unsigned(p->width),
                            unsigned(p->height), 0, p->depth, InputOutput, p->visual,
                            CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  XSizeHints *hints = x11.XAllocSizeHints();
  if (hints) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = p->width;
    hints->min_height = hints->max_height = p->height;
    x11.XSetWMNormalHints(display, p->window, hints);
    x11.XFree(hints);
  }
  p->protocols = x11.XInternAtom(display, "WM_PROTOCOLS", False);
  p->deleteWindow = x11.XInternAtom(display, "WM_DELETE_WINDOW", False);
  x11.XSetWMProtocols(display, p->window, &p->deleteWindow, 1);
  p->gc = x11.XCreateGC(display, p->window, 0, nullptr);
  // Held keys repeat as presses alone, as on the platform.
  Bool detectable = False;
  x11.XkbSetDetectableAutoRepeat(display, True, &detectable);
  if (sharedMemory) p->shm = attachSharedMemory(*p);
  if (!p->shm) p->staging.assign(size_t(p->width) * p->height, 0);
  current = p;
  updateTitle();
  x11.XMapWindow(display, p->window);
  x11.XFlush(display);
  if (p->lost) {  // gone before the screen was ever shown: the program goes on without it
    std::fprintf(stderr, "platform: the X display went away at once; the screen is not shown\n");
    stop();
    return false;
  }
  platformTestUseRealClock();
  gdi::setScreenDamageHook(onScreenDamage);
  presentPass = pass;
  platformWatchDescriptor(ConnectionNumber(display), POLLIN, onReadable, nullptr);
  addArea(p->exposed, RECT{0, 0, p->width, p->height});
  return true;
}

}  // namespace
}  // namespace platform::present

using namespace platform;

bool platformPresentFromEnvironment(void) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  if (const char *present = std::getenv("NEMBRA_PRESENT")) {
    std::string value(present);
    for (char &c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "off") return false;
  }
  return present::start(display, true);
}

bool platformTestPresentStart(const char *display, bool sharedMemory) {
  return present::start(display, sharedMemory);
}

void platformTestPresentStop(void) { present::stop(); }

bool platformTestPresenting(void) { return present::current != nullptr; }

unsigned long platformTestPresentWindow(void) { return present::current ? present::current->window : 0; }

bool platformTestPresentUsesSharedMemory(void) { return present::current && present::current->shm; }

void platformTestPresentSync(void) {
  if (!present::current) return;
  present::pass();
  if (!present::current) return;
  present::x11.XSync(present::current->display, False);
  if (present::current->lost) present::stopLost();
}

PlatformTestPresentCounts platformTestPresentCounts(void) {
  return present::current ? present::current->counts : PlatformTestPresentCounts{};
}
