// What the targets that open dialogs share: the application started on the
// virtual clock with the native layers as the server starts them (dialogs
// open as platform windows, on the screen in memory, never shown), the test
// font, and the window and item list classes.
#pragma once

#include "dialog/item/vdialogitemlist.h"
#include "fuzz/app_fuzz.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/support/test_font.h"

namespace fuzzapp {

// Starts the application named `name` (a literal) that way.
inline void startWithDialogs(const char *name) {
  start(name);
  useVirtualClock();
  vwindowMSWInstall();
  vwindowMSWInstallPreferences();
  vdrawMSWInstallHooks();
  testfont::install();
  vwindowGetClass();
  vdialogItemListGetClass();
}

}  // namespace fuzzapp
