// The end of the desktop session. The display the screen is shown on going
// away (platform/present/) ends it: with nobody left to see or use the
// program, it ends the way a closed session ends a program, instead of
// running on unseen.
#include <cstdio>

#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {

void endSession() {
  std::vector<uint32_t> asked = state().topLevel;
  bool refused = false;
  for (uint32_t id : asked)
    if (WindowRef window = hold(id)) refused = !send(window, WM_QUERYENDSESSION, 0, 0) || refused;
  // With the display gone nothing can keep the session: a window that
  // answered FALSE hears of its end like the others.
  if (refused)
    std::fprintf(stderr, "platform: a window answered FALSE to the end of the session; the session ends all the same\n");
  for (uint32_t id : asked)
    if (WindowRef window = hold(id)) send(window, WM_ENDSESSION, TRUE, 0);
  platformExit(0);
}

}  // namespace platform::windows

void platformTestEndSession(void) { platform::windows::endSession(); }
