// Runs the window class's tests over the native window layer: every reset
// of the window registry installs the layer again.
#include "window/app/vwindow_testing.h"
#include "window/native/vwindowmsw.h"

namespace {
const bool installed = [] {
  _vwindowSetResetInstaller(vwindowMSWInstall);
  return true;
}();
}  // namespace
