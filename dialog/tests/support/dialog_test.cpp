#include "dialog/tests/support/dialog_test.h"

#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/look/vlaf_testing.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"

namespace dialogtest {

void startNativeLayers(void) {
  vwindowMSWInstall();
  vwindowMSWInstallPreferences();
  vdrawMSWInstallHooks();
  // The window class's start registers the driver and opens the screen.
  vwindowGetClass();
  vwindowOpen(vwindowGetRoot());
}

void useLook(const char *laf, std::initializer_list<const char *> switches) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral(laf));
  for (const char *name : switches) vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeLiteral("1"));
  _vlafResetForTesting();
  vlafGetCurrent();
}

POINT windowToScreen(vwindow *window, int x, int y) {
  HWND hwnd = nativetest::hwndOf(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT point{x, client.bottom - 1 - y};
  ClientToScreen(hwnd, &point);
  return point;
}

void DialogTest::SetUp() {
  NativeTest::SetUp();
  startNativeLayers();
}

void DialogTest::TearDown() {
  if (vdrawCurrentState) {
    vdrawCurrentOps->gRestoreAll();
    vdrawUseNullDevice();
  }
  NativeTest::TearDown();
  _vlafResetForTesting();
}

vwindow *DialogTest::window(int width, int height) {
  vwindow *w = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, R(40, 40, width, height));
  veventProcessPending(0, 0);
  return w;
}

}  // namespace dialogtest
