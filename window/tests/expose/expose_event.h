// The expose event of a window dispatched at once, as the window procedure
// dispatches it after a paint: for the expose tests and the benchmark.
#pragma once

#include "runtime/vevent.h"
#include "window/app/vwindow.h"

inline int vwindowTestExposeNow(vwindow *window) {
  vevent event;
  veventInitUpdate(&event);
  event.window = window;
  int handled = veventDispatchNow(&event);
  veventDestroy(&event);
  return handled;
}
