// What the help server's fuzz targets share: the application started as
// the server "vmarlok" (its resource file, lib/vmarlok.vr beside the
// toolkit's, holds the server's dialogs, spaces, keys and preferences),
// with the native layers the server runs on, the native image driver, the
// text module and the root window open.
#pragma once

#include "fuzz/dialog_app_fuzz.h"
#include "server/resource/helpsrv.h"
#include "text/vtext.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"

namespace fuzzserver {

inline void start() {
  fuzzapp::startWithDialogs("vmarlok");
  helpsrvInstallNativeLayers();
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  vtextInitModule();
  vwindowOpen(vwindowGetRoot());
}

}  // namespace fuzzserver
