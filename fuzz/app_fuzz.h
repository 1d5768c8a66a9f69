// What the targets that run an application share: a scratch home folder
// (removed at exit), the toolkit's resource file the build made, and the
// application started under a name with the hook registry empty.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vpref.h"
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

}  // namespace fuzzapp
