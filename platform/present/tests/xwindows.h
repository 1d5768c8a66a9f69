// What the presenter's tests ask of the X server as another program would:
// the top-level windows mapped on it, and a window of another program.
// Include it last: it brings the X headers, whose macros would clash with
// the platform's names.
#pragma once

#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xtest {

struct XPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XPlace &other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// The top-level windows mapped on the display, bottom first.
inline std::vector<XPlace> mappedTopLevels(Display *x) {
  XSync(x, False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<XPlace> out;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
      out.push_back(XPlace{a.x, a.y, a.width, a.height});
  }
  if (children) XFree(children);
  return out;
}

// A window of another program in one colour, mapped on top.
inline ::Window otherProgramsWindow(Display *x, int left, int top, int width, int height, unsigned long colour) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = colour;
  ::Window window = XCreateWindow(x, DefaultRootWindow(x), left, top, unsigned(width), unsigned(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                  &attributes);
  XMapRaised(x, window);
  XSync(x, False);
  return window;
}

}  // namespace xtest
