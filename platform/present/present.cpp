// The presenter: each shown top-level window of the platform as an X
// window of its own, and their input to the platform.
//
// Windows: at every look at the message queue (and before WaitMessage
// sleeps) the top-level windows are gone through: each one shown and not
// minimised has an X window at its place on the screen and of its size
// (the part on the screen), each minimised one's icon has one at its slot,
// stacked as the platform stacks them (icons lowest); a window hidden or
// minimised is unmapped, one destroyed goes. The X windows are
// override-redirect: the platform draws their frames and captions and is
// their window manager. A program with no shown window maps nothing.
//
// Output: drawing calls and the window system report each area of the
// screen they write (gdi::screenDamaged); the areas are gathered here and,
// at the next look at the queue, compared with what each X window was last
// given (its shadow) where the window can be seen; what changed is sent,
// through shared memory where the display offers it and plain XPutImage
// otherwise. Expose events send the exposed area whole; so does mapping.
// An X window only ever shows the screen's own pixels.
//
// Input: the connection's descriptor is watched by WaitMessage; pointer,
// button, wheel and key events enter through the scripted-input calls at
// their root coordinates, which are the screen's, so they reach windows as
// test input does. Keys are mapped from their unshifted keysym to the US
// keyboard's virtual keys and scan codes. A press takes the X focus and
// raises the windows; the focus follows the platform's active window while
// it is with these windows. While the platform has a capture the pointer
// is grabbed, so presses outside every window reach it as they would
// reach a screen of its own. Asking an X window to close (WM_DELETE_WINDOW)
// posts WM_CLOSE to its window.
//
// A broken connection (the X server went away) stops presenting and ends
// the desktop session (platform/window.h): the program is asked and told
// (WM_QUERYENDSESSION, WM_ENDSESSION) and ends through its exit callbacks,
// as a closed session ends it, instead of running on unseen.
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/gdi/objects_int.h"
#include "platform/platform_int.h"
#include "platform/present/present.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

// Last: the X headers' macros would clash with the platform's names.
#include "platform/present/present_int.h"

namespace platform::present {

XCalls x11;
Presenter *current = nullptr;

namespace {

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

// Areas kept apart before they are merged into their bounding box.
constexpr size_t kMaxAreas = 16;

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

bool empty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

RECT intersection(const RECT &a, const RECT &b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

RECT offsetRect(const RECT &r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Adds an area, cut to `bounds`, to a list of areas: one inside another is
// dropped, and past kMaxAreas all are merged into their bounding box.
void addArea(std::vector<RECT> &areas, const RECT &area, const RECT &bounds) {
  RECT r = intersection(area, bounds);
  if (empty(r)) return;
  auto inside = [](const RECT &a, const RECT &b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
  };
  for (const RECT &d : areas)
    if (inside(r, d)) return;
  areas.erase(std::remove_if(areas.begin(), areas.end(), [&](const RECT &d) { return inside(d, r); }), areas.end());
  if (areas.size() >= kMaxAreas) {
    for (const RECT &d : areas)
      r = RECT{std::min(r.left, d.left), std::min(r.top, d.top), std::max(r.right, d.right),
               std::max(r.bottom, d.bottom)};
    areas.clear();
  }
  areas.push_back(r);
}

void onScreenDamage(const RECT &area) {
  if (current) addArea(current->damage, area, RECT{0, 0, current->width, current->height});
}

Shown *shownOfX(Presenter &p, ::Window x) {
  for (auto &s : p.shown)
    if (s->x == x) return s.get();
  return nullptr;
}

Shown *shownOf(Presenter &p, uint32_t window, bool icon) {
  for (auto &s : p.shown)
    if (s->window == window && s->icon == icon) return s.get();
  return nullptr;
}

void noteTime(Time time) {
  if (current && time) current->lastTime = time;
}

// ---- the windows

std::string latin1ToUtf8(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void nameWindow(Presenter &p, Shown &s, const std::string &title) {
  s.title = title;
  x11.XStoreName(p.display, s.x, title.c_str());
  std::string utf8 = latin1ToUtf8(title);
  x11.XChangeProperty(p.display, s.x, p.netName, p.utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(utf8.data()), static_cast<int>(utf8.size()));
}

Shown *makeShown(Presenter &p, uint32_t window, bool icon, const RECT &place) {
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // what shows is always the screen's pixels
  attributes.bit_gravity = NorthWestGravity;
  // What is covered is asked for again (Expose) when uncovered: the
  // server keeps nothing, so nothing stale can come back.
  attributes.backing_store = NotUseful;
  attributes.save_under = False;
  attributes.override_redirect = True;
  attributes.event_mask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                          KeyReleaseMask | FocusChangeMask;
  ::Window x = x11.XCreateWindow(p.display, p.root, place.left, place.top, unsigned(place.right - place.left),
                                 unsigned(place.bottom - place.top), 0, p.depth, InputOutput, p.visual,
                                 CWBackPixmap | CWBitGravity | CWBackingStore | CWSaveUnder | CWOverrideRedirect |
                                     CWEventMask,
                                 &attributes);
  if (!x) return nullptr;
  auto s = std::make_unique<Shown>();
  s->window = window;
  s->icon = icon;
  s->x = x;
  s->place = place;
  s->whole = true;
  s->shadow.assign(size_t(place.right - place.left) * size_t(place.bottom - place.top), 0);
  x11.XSetWMProtocols(p.display, x, &p.deleteWindow, 1);
  p.shown.push_back(std::move(s));
  return p.shown.back().get();
}

void forgetX(Presenter &p, ::Window x) {
  if (p.focus == x) {
    p.focus = 0;
    p.focusDropped = x;
  }
  if (p.grabWindow == x) {
    p.grabbed = false;  // the server ends a grab whose window cannot be seen
    p.grabWindow = 0;
  }
}

// Brings an X window to the place: a move keeps what it shows (it moves
// along), a new size keeps the top-left part of its shadow when the place
// still starts at the same corner of the window.
void placeShown(Presenter &p, Shown &s, const RECT &place, POINT offset) {
  int oldWidth = s.place.right - s.place.left, oldHeight = s.place.bottom - s.place.top;
  int width = place.right - place.left, height = place.bottom - place.top;
  bool sized = width != oldWidth || height != oldHeight;
  bool shifted = offset.x != s.offset.x || offset.y != s.offset.y;
  if (sized || shifted) {
    std::vector<uint32_t> shadow(size_t(width) * size_t(height), 0);
    if (!shifted)
      for (int y = 0; y < std::min(height, oldHeight); ++y)
        std::memcpy(shadow.data() + size_t(y) * width, s.shadow.data() + size_t(y) * oldWidth,
                    size_t(std::min(width, oldWidth)) * 4);
    else
      s.whole = true;
    s.shadow.swap(shadow);
    s.exposed.clear();
    x11.XMoveResizeWindow(p.display, s.x, place.left, place.top, unsigned(width), unsigned(height));
  } else if (place.left != s.place.left || place.top != s.place.top) {
    x11.XMoveWindow(p.display, s.x, place.left, place.top);
  }
  s.place = place;
  s.offset = offset;
}

void takeFocus(Presenter &p, Shown &s, Time time) {
  x11.XSetInputFocus(p.display, s.x, RevertToPointerRoot, time);
  p.focus = s.x;
  p.focusDropped = 0;
  p.focusOurs = true;
}

// Brings the X windows in line with the platform's top-level windows.
void reconcile() {
  Presenter &p = *current;
  const RECT screen{0, 0, p.width, p.height};
  for (auto &s : p.shown) s->wanted = false;
  std::vector<Shown *> order;  // top first
  std::vector<Shown *> newlyMapped;
  auto want = [&](uint32_t window, bool icon, const RECT &rect) {
    RECT place = intersection(rect, screen);
    if (empty(place)) return;
    POINT offset{place.left - rect.left, place.top - rect.top};
    Shown *s = shownOf(p, window, icon);
    if (!s) {
      s = makeShown(p, window, icon, place);
      if (!s) return;
      s->offset = offset;
    } else {
      placeShown(p, *s, place, offset);
    }
    s->wanted = true;
    order.push_back(s);
    if (!s->mapped) {
      x11.XMapWindow(p.display, s->x);
      s->mapped = true;
      s->whole = true;
      newlyMapped.push_back(s);
    }
  };
  windows::WindowState &state = windows::state();
  for (uint32_t id : state.topLevel) {
    windows::Window *w = windows::peek(id);
    if (w && !w->child() && w->visible() && !w->iconic()) want(id, false, windows::screenRect(*w));
  }
  for (const windows::IconSlot &icon : windows::iconSlots()) want(icon.window, true, icon.slot);
  // The rest: hidden or minimised windows are unmapped; icons no longer
  // shown and windows gone are destroyed.
  for (auto it = p.shown.begin(); it != p.shown.end();) {
    Shown &s = **it;
    if (s.wanted) {
      ++it;
      continue;
    }
    forgetX(p, s.x);
    if (s.icon || !windows::peek(s.window)) {
      x11.XDestroyWindow(p.display, s.x);
      it = p.shown.erase(it);
      continue;
    }
    if (s.mapped) {
      x11.XUnmapWindow(p.display, s.x);
      s.mapped = false;
      s.exposed.clear();
    }
    ++it;
  }
  // Titles: the window's own, as the icon's.
  for (Shown *s : order) {
    const windows::Window *w = windows::peek(s->window);
    std::string title = w && !w->text.empty() ? w->text : p.program;
    if (title != s->title) nameWindow(p, *s, title);
  }
  // Stacking: the platform's order; above other programs' windows after a
  // press or when the active window changed.
  std::vector<::Window> xs;
  for (Shown *s : order) xs.push_back(s->x);
  bool activeChanged = state.active != p.active;
  p.active = state.active;
  if (p.raise || activeChanged) {
    if (!xs.empty()) x11.XRaiseWindow(p.display, xs.front());
    p.stacked.clear();
  }
  p.raise = false;
  if (xs != p.stacked) {
    if (xs.size() > 1) x11.XRestackWindows(p.display, xs.data(), static_cast<int>(xs.size()));
    p.stacked = xs;
  }
  // The keyboard: a window that comes up active takes it; while it is with
  // these windows it follows the active one.
  Shown *active = shownOf(p, state.active, false);
  if (active && active->mapped) {
    bool fresh = std::find(newlyMapped.begin(), newlyMapped.end(), active) != newlyMapped.end();
    if (fresh || (p.focusOurs && p.focus != active->x)) takeFocus(p, *active, CurrentTime);
  }
  // The capture: the pointer is grabbed while the platform has one.
  uint32_t capture = state.capture;
  Shown *grab = nullptr;
  if (capture && !order.empty()) {
    windows::Window *w = windows::peek(capture);
    windows::Window *top = w ? windows::topLevelOf(*w) : nullptr;
    grab = top ? shownOf(p, top->id, false) : nullptr;
    if (!grab || !grab->mapped) grab = order.front();
  }
  if (!grab) {
    p.grabTried = 0;
    if (p.grabbed) {
      x11.XUngrabPointer(p.display, CurrentTime);
      p.grabbed = false;
      p.grabWindow = 0;
    }
  } else if ((!p.grabbed || p.grabWindow != grab->x) && p.grabTried != capture) {
    int answer = x11.XGrabPointer(p.display, grab->x, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    p.grabbed = answer == GrabSuccess;
    p.grabWindow = p.grabbed ? grab->x : 0;
    if (!p.grabbed) p.grabTried = capture;  // another program holds the pointer: not asked again
  }
}

// ---- output
//
// A shadow holds the colours its X window was last given. A drawing call
// reports its whole clip as damaged; comparing the damaged area with the
// shadow finds what really changed, and only that is sent. Exposed areas
// are sent whatever the shadow holds.

bool trueColor(const gdi::Surface &screen) { return !screen.mono() && !screen.indexed(); }

// Brings the shadow up to the screen inside `r` (screen coordinates, within
// the place); answers the smallest rectangle in which it changed (empty
// when nothing did). `all`: the whole of `r` counts as changed. A
// true-colour screen's rows are compared and copied as they are (their
// pixels hold nothing above the colour); others go through their colours
// into `row` first.
RECT refreshShadow(Shown &s, const gdi::Surface &screen, const RECT &r, bool all, std::vector<uint32_t> &row) {
  RECT changed{r.right, r.bottom, r.left, r.top};
  int stride = s.place.right - s.place.left;
  int width = r.right - r.left;
  bool direct = trueColor(screen);
  if (!direct) row.resize(size_t(width));
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t *kept = s.shadow.data() + size_t(y - s.place.top) * stride + (r.left - s.place.left);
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

// An image header over a shadow.
bool shadowImage(const Presenter &p, Shown &s, XImage &image) {
  std::memset(&image, 0, sizeof image);
  image.width = s.place.right - s.place.left;
  image.height = s.place.bottom - s.place.top;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char *>(s.shadow.data());
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = p.depth;
  image.bytes_per_line = image.width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = p.visual->red_mask;
  image.green_mask = p.visual->green_mask;
  image.blue_mask = p.visual->blue_mask;
  return x11.XInitImage(&image) != 0;
}

// Sends the shadow's pixels of `r` (screen coordinates) to the X window:
// through the shared image (screen-sized, the pixels copied in at their
// screen place) or straight from the shadow.
void put(Presenter &p, Shown &s, const RECT &r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = r.left - s.place.left, y = r.top - s.place.top;
  int stride = s.place.right - s.place.left;
  if (p.shm) {
    auto *staging = reinterpret_cast<uint32_t *>(p.shmImage->data);
    for (int row = 0; row < h; ++row)
      std::memcpy(staging + size_t(r.top + row) * p.width + r.left, s.shadow.data() + size_t(y + row) * stride + x,
                  size_t(w) * 4);
    x11.XShmPutImage(p.display, s.x, p.gc, p.shmImage, r.left, r.top, x, y, unsigned(w), unsigned(h), False);
  } else {
    XImage image;
    if (!shadowImage(p, s, image)) return;
    x11.XPutImage(p.display, s.x, p.gc, &image, x, y, x, y, unsigned(w), unsigned(h));
  }
  p.counts.puts++;
  p.counts.pixels += int64_t(w) * h;
}

[[noreturn]] void stopLost();

// What can be seen of a shown window on the platform's screen.
gdi::Region visibleOf(const Shown &s) {
  if (s.icon) {
    gdi::Region slot(s.place);
    slot.combine(slot, windows::desktop(), gdi::RegionOp::And);
    return slot;
  }
  const windows::Window *w = windows::peek(s.window);
  return w ? w->visibleWindow : gdi::Region();
}

// Copies what changed in the damaged areas, the exposed areas and the
// windows whose contents are unknown to the X windows.
void flush() {
  Presenter *p = current;
  if (!p) return;
  std::vector<RECT> damaged;
  damaged.swap(p->damage);
  const gdi::Surface &screen = gdi::screenSurface();
  const RECT bounds{0, 0, std::min(p->width, screen.width), std::min(p->height, screen.height)};
  std::vector<uint32_t> row;
  bool sent = false;
  auto send = [&](Shown &s, RECT r, bool all) {
    r = intersection(intersection(r, s.place), bounds);
    if (empty(r)) return;
    RECT changed = refreshShadow(s, screen, r, all, row);
    if (empty(changed)) return;
    put(*p, s, changed);
    sent = true;
  };
  for (auto &shown : p->shown) {
    Shown &s = *shown;
    if (!s.mapped) continue;
    std::vector<RECT> exposed;
    exposed.swap(s.exposed);
    for (const RECT &r : exposed) send(s, offsetRect(r, s.place.left, s.place.top), true);
    if (!s.whole && damaged.empty()) continue;
    gdi::Region visible = visibleOf(s);
    if (s.whole) {
      s.whole = false;
      if (!visible.empty()) send(s, visible.box(), true);
    }
    for (const RECT &d : damaged) {
      gdi::Region seen(d);
      seen.combine(seen, visible, gdi::RegionOp::And);
      if (!seen.empty()) send(s, seen.box(), false);
    }
  }
  if (!sent) return;
  // The shared image is written again only once the server has read it.
  if (p->shm) x11.XSync(p->display, False);
  else x11.XFlush(p->display);
  if (p->lost) stopLost();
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

// The pointer at a point of the root window, which is the screen's. A
// button or the wheel brings the pointer to its own place first; where the
// pointer is there already no move is made, so a drag's last move is not
// followed by one that goes nowhere (the toolkit takes a move followed by
// another as one of a queue and waits for the last).
void movePointer(int x, int y) {
  Presenter *p = current;
  POINT at{std::clamp(x, 0, p->width - 1), std::clamp(y, 0, p->height - 1)};
  // The program may have put the pointer elsewhere since (SetCursorPos).
  POINT now{};
  bool there = p->pointerKnown && at.x == p->pointer.x && at.y == p->pointer.y &&
               (platformTestPendingInput() > 0 || (GetCursorPos(&now) && now.x == at.x && now.y == at.y));
  if (there) return;
  p->pointer = at;
  p->pointerKnown = true;
  platformTestMouseMove(at.x, at.y);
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

// A button: 1, 2, 3 are left, middle, right; 4 and 5 the wheel turned away
// from the user and towards, a click each (on the press); the others are
// not the platform's.
void buttonEvent(XButtonEvent &event, bool pressed) {
  Presenter *p = current;
  if (event.button == Button4 || event.button == Button5) {
    if (!pressed) return;
    movePointer(event.x_root, event.y_root);
    platformTestMouseWheel(event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
    p->counts.inputs++;
    return;
  }
  int button = event.button == Button1 ? 0 : event.button == Button3 ? 1 : event.button == Button2 ? 2 : -1;
  if (button < 0) return;
  if (pressed) {
    // A press on one of the windows gives them the keyboard and brings them
    // above other programs' windows, as a window manager would.
    if (Shown *s = shownOfX(*p, event.window); s && s->mapped) {
      if (!p->focusOurs || p->focus != s->x) takeFocus(*p, *s, event.time);
      p->raise = true;
    }
  }
  movePointer(event.x_root, event.y_root);
  platformTestMouseButton(button, pressed);
  p->counts.inputs++;
}

void focusOut(XFocusChangeEvent &event) {
  Presenter *p = current;
  if (event.detail == NotifyInferior || event.detail == NotifyPointer) return;
  bool ours = false;
  if (event.mode != NotifyGrab) {
    ::Window focus = 0;
    int revert = 0;
    x11.XGetInputFocus(p->display, &focus, &revert);
    ours = shownOfX(*p, focus) != nullptr;
    // Our window with the keyboard went away and the focus fell back to
    // the pointer or to nothing: no other program took it, so the window
    // this program makes active next takes it.
    if (event.window == p->focusDropped && (focus == PointerRoot || focus == None)) ours = p->focusOurs;
  }
  if (event.window == p->focusDropped) p->focusDropped = 0;
  p->focusOurs = ours;
  if (!ours) releaseHeld();
}

void handle(XEvent &event) {
  Presenter *p = current;
  if (selectionEvent(*p, event)) return;
  switch (event.type) {
    case Expose:
      if (Shown *s = shownOfX(*p, event.xexpose.window); s && s->mapped) {
        RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                  event.xexpose.y + event.xexpose.height};
        addArea(s->exposed, area, RECT{0, 0, s->place.right - s->place.left, s->place.bottom - s->place.top});
      }
      p->counts.exposes++;
      break;
    case MotionNotify:
      noteTime(event.xmotion.time);
      if (event.xmotion.same_screen) movePointer(event.xmotion.x_root, event.xmotion.y_root);
      break;
    case ButtonPress:
    case ButtonRelease:
      noteTime(event.xbutton.time);
      if (event.xbutton.same_screen) buttonEvent(event.xbutton, event.type == ButtonPress);
      break;
    case KeyPress:
    case KeyRelease:
      noteTime(event.xkey.time);
      keyEvent(event.xkey, event.type == KeyPress);
      break;
    case FocusIn:
      if (shownOfX(*p, event.xfocus.window) && event.xfocus.detail != NotifyPointer) p->focusOurs = true;
      break;
    case FocusOut:
      focusOut(event.xfocus);
      break;
    case MappingNotify:
      x11.XRefreshKeyboardMapping(&event.xmapping);
      break;
    case ClientMessage:
      if (event.xclient.message_type == p->protocols && Atom(event.xclient.data.l[0]) == p->deleteWindow)
        if (Shown *s = shownOfX(*p, event.xclient.window)) PostMessageA(handleOf(s->window), WM_CLOSE, 0, 0);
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
  reconcile();
  flush();
  if (!current) return;
  takeEvents(false);  // a sync may have read events
  // What the pass asked of the server goes now, not when the buffer fills.
  if (current) x11.XFlush(current->display);
}

// ---- start and stop

void release(Presenter *p) {
  if (p->display) {
    platformUnwatchDescriptor(ConnectionNumber(p->display));
    // On a broken connection these only free what Xlib holds.
    selectionStop(*p);
    if (p->shmImage) x11.XShmDetach(p->display, &p->shmInfo);
    if (p->gc) x11.XFreeGC(p->display, p->gc);
    for (auto &s : p->shown) x11.XDestroyWindow(p->display, s->x);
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

std::string programName() {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, std::min<DWORD>(n, sizeof path - 1));
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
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
  p->screenNumber = DefaultScreen(display);
  p->root = RootWindow(display, p->screenNumber);
  p->visual = DefaultVisual(display, p->screenNumber);
  p->depth = DefaultDepth(display, p->screenNumber);
  // The screen's pixels are 0x00RRGGBB words: the display must take them
  // as they are.
  if (p->visual->c_class != TrueColor || (p->depth != 24 && p->depth != 32) || p->visual->red_mask != 0xFF0000 ||
      p->visual->green_mask != 0xFF00 || p->visual->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst) {
    std::fprintf(stderr, "platform: the X display has no 24-bit true-colour visual; the screen is not shown\n");
    release(p);
    return false;
  }
  // The screen takes the display's size unless its size was chosen before.
  gdi::offerScreenSize(DisplayWidth(display, p->screenNumber), DisplayHeight(display, p->screenNumber));
  const gdi::Surface &screen = gdi::screenSurface();
  p->width = screen.width;
  p->height = screen.height;
  if (p->width <= 0 || p->height <= 0) {  // the screen's memory could not be had
    std::fprintf(stderr, "platform: the screen has no pixels; it is not shown\n");
    release(p);
    return false;
  }
  p->protocols = x11.XInternAtom(display, "WM_PROTOCOLS", False);
  p->deleteWindow = x11.XInternAtom(display, "WM_DELETE_WINDOW", False);
  p->utf8 = x11.XInternAtom(display, "UTF8_STRING", False);
  p->netName = x11.XInternAtom(display, "_NET_WM_NAME", False);
  p->gc = x11.XCreateGC(display, p->root, 0, nullptr);
  p->program = programName();
  // Held keys repeat as presses alone, as on the platform.
  Bool detectable = False;
  x11.XkbSetDetectableAutoRepeat(display, True, &detectable);
  if (sharedMemory) p->shm = attachSharedMemory(*p);
  current = p;
  selectionStart(*p);
  x11.XFlush(display);
  if (p->lost) {  // gone at once: the program goes on without it
    std::fprintf(stderr, "platform: the X display went away at once; the screen is not shown\n");
    stop();
    return false;
  }
  platformTestUseRealClock();
  gdi::setScreenDamageHook(onScreenDamage);
  presentPass = pass;
  platformWatchDescriptor(ConnectionNumber(display), POLLIN, onReadable, nullptr);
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

namespace {

unsigned long mappedX(HWND window, bool icon) {
  if (!present::current) return 0;
  present::Shown *s = present::shownOf(*present::current, windows::idOf(window), icon);
  return s && s->mapped ? s->x : 0;
}

}  // namespace

unsigned long platformTestPresentWindowOf(HWND window) { return mappedX(window, false); }

unsigned long platformTestPresentIconOf(HWND window) { return mappedX(window, true); }

bool platformTestPresentUsesSharedMemory(void) { return present::current && present::current->shm; }

void platformTestPresentSync(void) {
  if (!present::current) return;
  present::pass();
  if (!present::current) return;
  present::x11.XSync(present::current->display, False);
  if (present::current->lost) present::stopLost();
  // Exposures the sync brought are served at once.
  present::pass();
}

PlatformTestPresentCounts platformTestPresentCounts(void) {
  return present::current ? present::current->counts : PlatformTestPresentCounts{};
}
