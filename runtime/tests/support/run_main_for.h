// Running the main loop for a stretch of time: a delayed event stops it.
// On the virtual clock the loop moves time on to each timer in turn.
#pragma once

#include "runtime/vevent.h"

namespace testloop {

inline void runMainFor(long ms) {
  vevent *stop = veventCreate();
  stop->callback = [](vevent *) {
    veventStopMain();
    return 1;
  };
  veventPostDelayed(stop, ms / 1000, ms % 1000 * 1000000);
  veventRunMain();
}

}  // namespace testloop
