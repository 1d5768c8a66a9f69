// Prints a tick line every half second from a repeating timer until the
// process receives SIGTERM (or SIGINT, SIGQUIT, SIGHUP): the event loop's signal
// handling then stops the main loop, and the program ends with status 0.
//
//   timer_example [interval-ms] [ticks]
// With a tick count, the program also stops by itself after that many ticks.
#include <cstdio>
#include <cstdlib>

#include "runtime/vevent.h"
#include "runtime/vmain.h"
#include "runtime/vtimer.h"

namespace {

long tickLimit = 0;

void tick(vtimer *timer) {
  long count = ++timer->data;
  std::printf("tick %ld\n", count);
  std::fflush(stdout);
  if (tickLimit > 0 && count >= tickLimit) veventStopMain();
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  long intervalMs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 500;
  if (intervalMs <= 0) intervalMs = 500;
  tickLimit = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;

  vtimer *timer = vtimerCreate();
  timer->callback = tick;
  timer->seconds = (int32_t)(intervalMs / 1000);
  timer->nanoseconds = (int32_t)(intervalMs % 1000 * 1000000);
  vtimerSetRepeating(timer, 1);
  vtimerStart(timer);

  veventRunMain();

  std::printf("stopped after %ld ticks\n", (long)timer->data);
  std::fflush(stdout);
  vtimerDestroy(timer);
  vmainExit(0);
}
