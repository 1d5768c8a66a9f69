// A scratch home folder for a benchmark that starts the application (its
// user file goes there), removed at exit; NEMBRAHOME names the build's
// toolkit files unless it is set.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace benchhome {

inline char folder[64];

inline void remove() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Once per process; `pattern` ends in "XXXXXX".
inline void use(const char *pattern) {
  if (folder[0]) return;
  std::snprintf(folder, sizeof folder, "%s", pattern);
  if (mkdtemp(folder)) {
    std::atexit(remove);
    setenv("HOME", folder, 1);
  }
  setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
}

}  // namespace benchhome
