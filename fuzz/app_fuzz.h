// What the targets that run an application share: a scratch home folder
// (removed at exit) in memory where the system has such a file system, the
// toolkit's resource file the build made, and the application started under
// a name with the hook registry empty.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vpref.h"
#include "runtime/tests/support/run_main_for.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"

namespace fuzzapp {

inline char home[64] = "";

inline void removeHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// Starts the application named `name` (a literal) in a home folder of its own.
// The user file is written with a sync of the disk per change stored; in
// memory a sync costs nothing, and the inputs run many times faster.
inline void start(const char *name) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  std::error_code error;
  const char *base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
  std::snprintf(home, sizeof home, "%s/nembra-fuzz-app-XXXXXX", base);
  if (mkdtemp(home)) {
    ::setenv("HOME", home, 1);
    std::atexit(removeHome);
  }
  vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral(name));
  _vapplicationEmptyHooks();
  vapplicationGetCurrent();
}

// A small screen for the process (unless NEMBRA_SCREEN names one): every
// window opened, moved or closed copies the screen, and at the default
// size that copying is most of a server target's time. Call it before
// anything draws.
inline void useSmallScreen() { ::setenv("NEMBRA_SCREEN", "256x192", 0); }

// Puts the platform on its virtual clock: the main loop then moves time on
// to the next timer instead of waiting for it.
inline void useVirtualClock() { platformTestUseVirtualClock(0); }

// Runs the main loop on the virtual clock until two seconds from now, after
// a run has destroyed what it made. A stopped timer leaves its spent event
// queued until its time (it then does nothing); without the loop those
// events pile up run after run, and every withdrawal walks them all.
inline void runOffSpentEvents() { testloop::runMainFor(2000); }

}  // namespace fuzzapp
