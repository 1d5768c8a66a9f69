// Test hook of the system settings: the fonts SystemParametersInfoA
// reports, changed as the user would change them. Only tests include it.
#pragma once

#include "platform/gdi/gdi.h"

// The fonts to report from now on; a null entry keeps the font reported
// now. The icon title's goes to SPI_GETICONTITLELOGFONT, the others to
// their fields of SPI_GETNONCLIENTMETRICS.
struct PlatformTestSystemFonts {
  const LOGFONTA *iconTitle = nullptr;
  const LOGFONTA *menu = nullptr;
  const LOGFONTA *status = nullptr;
  const LOGFONTA *message = nullptr;
};
// Changes the fonts, then sends WM_WININICHANGE (wParam 0, lParam 0) to
// every top-level window, as a change of the desktop settings does.
// platformTestReset puts the fonts back.
void platformTestSetSystemFonts(const PlatformTestSystemFonts &fonts);
