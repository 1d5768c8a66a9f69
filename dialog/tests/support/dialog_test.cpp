/*
 * Brings up the native window and drawing layers for a test, gives it a look, windows and dialogs
 * to work on, and reads back what the screen shows. SetUp installs the layers before the test body
 * runs; useLook then stores preferences and rebuilds the look record from them. Pixels come from
 * the screen itself, so pending paints have to be handled before a capture, which settle does.
 */
#include "dialog/tests/support/dialog_test.h"

#include "resource/prefs/vpref.h"
#include "runtime/tests/support/run_main_for.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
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
  // The application applies the colour scheme "laf" names, as it does when
  // a program starts with the preference set.
  vapplicationApplyPreferences(vapplicationGetCurrent(), 7);
  // Drops a look record built earlier, so that the next call builds one from the preferences just
  // set.
  _vlafResetForTesting();
  vlafGetCurrent();
}

POINT windowToScreen(vwindow *window, int x, int y) {
  HWND hwnd = nativetest::hwndOf(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  // In a client area 100 high, y 0 becomes row 99 and y 99 becomes row 0.
  POINT point{x, client.bottom - 1 - y};
  ClientToScreen(hwnd, &point);
  return point;
}

void runMainFor(long ms) { testloop::runMainFor(ms); }

vdialog *newDialog(int width, int height) {
  vdialog *d = vdialogCreate();
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
  vrect rect = R(60, 60, width, height);
  vwindowSetRect(&d->window, &rect);
  return d;
}

void settle() {
  runMainFor(0);
  nativetest::pump();
  veventProcessPending(0, 0);
  // Handling the toolkit's events can put new messages in the platform's queue, hence the second
  // pump.
  nativetest::pump();
}

std::vector<uint32_t> screenPixels(RECT area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  BITMAPINFO info{};
  // The negative height puts the top row first in memory; at 32 bits a pixel, rows have no
  // padding, so width * height words cover the picture.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  // The section owns these bits and DeleteObject frees them, so they are copied out first.
  std::vector<uint32_t> out(static_cast<const uint32_t *>(bits),
                            static_cast<const uint32_t *>(bits) + size_t(width) * size_t(height));
  // A bitmap must be out of the device context before it is deleted.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return out;
}

std::vector<uint32_t> clientPixels(vwindow *window) {
  HWND hwnd = nativetest::hwndOf(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return screenPixels(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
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
