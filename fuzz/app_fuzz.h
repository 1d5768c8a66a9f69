// What the targets that run an application share: a scratch home folder
// (removed at exit), the toolkit's resource file the build made, and the
// application started under a name with the hook registry empty.
#pragma once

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

inline char home[] = "/tmp/nembra-fuzz-app-XXXXXX";

inline void removeHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// Starts the application named `name` (a literal) in a home folder of its own.
inline void start(const char *name) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  if (mkdtemp(home)) {
    ::setenv("HOME", home, 1);
    std::atexit(removeHome);
  }
  vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral(name));
  _vapplicationEmptyHooks();
  vapplicationGetCurrent();
}

// Puts the platform on its virtual clock: the main loop then moves time on
// to the next timer instead of waiting for it.
inline void useVirtualClock() { platformTestUseVirtualClock(0); }

// Runs the main loop on the virtual clock until two seconds from now, after
// a run has destroyed what it made. A stopped timer leaves its spent event
// queued until its time (it then does nothing); without the loop those
// events pile up run after run, and every withdrawal walks them all.
inline void runOffSpentEvents() { testloop::runMainFor(2000); }

}  // namespace fuzzapp
