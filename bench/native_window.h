// A realised window (400 x 300 at (100, 100) unless `rect` says) over the
// native window layer, for the benchmarks that drive the window procedure
// or draw on a window; the application's user file goes to a scratch home
// folder made from `pattern` (ending in "XXXXXX"), removed at exit.
#pragma once

#include "bench/scratch_home.h"

#include "resource/prefs/vpref.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/support/test_font.h"

namespace benchwindow {

inline vwindow *openNative(const char *pattern, vrect rect = {100, 100, 400, 300}) {
  benchhome::use(pattern);
  vwindowMSWInstall();
  testfont::install();
  vapplicationGetCurrent();
  vwindowStartup();
  vwindow *window = vwindowCreate();
  vwindowSetStyle(window, 0);
  vwindowSetRect(window, &rect);
  vwindowOpen(window);
  return window;
}

// The native layers as the server starts them, in the Win95 look, with the
// root window open; the user file goes to a scratch home from `pattern`.
inline void startWin95(const char *pattern) {
  benchhome::use(pattern);
  vwindowMSWInstall();
  vwindowMSWInstallPreferences();
  vdrawMSWInstallHooks();
  testfont::install();
  vapplicationGetCurrent();
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral("win95"));
  vwindowGetClass();
  vwindowOpen(vwindowGetRoot());
}

}  // namespace benchwindow
