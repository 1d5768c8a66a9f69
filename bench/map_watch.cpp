/*
 * Selects substructure events on the root window over its own Xlib connection and reads map
 * notices from that connection's queue. Calling forget before the action under test drops older
 * maps, so awaitMapped then reports a newer one. Without a connection, forget does nothing and
 * awaitMapped returns false.
 */
#include "bench/map_watch.h"

#include <poll.h>

#include <chrono>

#include <X11/Xlib.h>

namespace {

Display *x(void *display) { return static_cast<Display *>(display); }

}  // namespace

MapWatch::MapWatch(const std::string &display) {
  Display *opened = XOpenDisplay(display.c_str());
  if (!opened) return;
  XSelectInput(opened, DefaultRootWindow(opened), SubstructureNotifyMask);
  XSync(opened, False);
  display_ = opened;
}

MapWatch::~MapWatch() {
  if (display_) XCloseDisplay(x(display_));
}

void MapWatch::forget() {
  if (!display_) return;
  XSync(x(display_), False);
  XEvent event;
  while (XPending(x(display_))) XNextEvent(x(display_), &event);
}

bool MapWatch::awaitMapped(int ms) {
  if (!display_) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Queue first: Xlib may already have read events off the socket, and poll would not report
    // those.
    while (XPending(x(display_))) {
      XEvent event;
      XNextEvent(x(display_), &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{ConnectionNumber(x(display_)), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
}
