// What the text benchmarks share: the application started once in a
// scratch home folder with the test font and the text module, texts of
// 80-character lines (79 letters and a line feed), and texts made from
// characters.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "resource/prefs/vpref.h"
#include "runtime/vscribe.h"
#include "text/vtext.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"
#include "window/tests/support/test_font.h"

namespace textbench {

inline void startText() {
  static bool started = false;
  if (started) return;
  started = true;
  static char home[] = "/tmp/nembra-bench-text-XXXXXX";
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  if (mkdtemp(home)) {
    ::setenv("HOME", home, 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(home, ignored);
    });
  }
  testfont::install();
  vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral("textbench"));
  _vapplicationEmptyHooks();
  vapplicationGetCurrent();
  vtextInitModule();
}

inline std::string lines(size_t n) {
  std::string out(n, 'a');
  for (size_t i = 0; i < n; ++i) out[i] = i % 80 == 79 ? '\n' : static_cast<char>('a' + i % 26);
  return out;
}

inline vtext *textOf(const std::string &characters) {
  startText();
  vtext *text = vtextCreate(vtextGetClass());
  vtextSelection *selection = vtextCreateSelection(text);
  vtextReplaceSelection(text, selection, characters.data(), static_cast<int32_t>(characters.size()));
  vtextDestroySelection(text, selection);
  return text;
}

}  // namespace textbench
