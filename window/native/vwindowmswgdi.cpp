// The native layer's road to the GDI helpers of window/gdi.
#include <cstdint>

#include "runtime/vsys.h"
#include "window/app/vwindow.h"
#include "window/color/vcolorscheme.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmsw_int.h"
#include "window/native/vwindowmswplatform.h"

namespace vwindowmsw::gdi {

HDC createDC(int memory) { return vwindowCreateMSWDC(memory); }
void freeDC(HDC dc) { vwindowFreeMSWDC(dc); }
HDC findDC(uintptr_t owner) { return vwindowFindMSWDC(reinterpret_cast<void *>(owner)); }
HGDIOBJ stockBitmap(void) { return _vwindowMSWStockBitmap(); }

void startup(HWND root, UINT cacheMessage) {
  _vwindowMSWCacheTableStartup();
  _vwindowMSWSetCacheBroadcast(root, cacheMessage);
}

// The pooled DCs go last, in use or not: one DeleteDC refuses raises once
// everything else is given back.
void shutdown(void) {
  _vcolorMSWFreeObjects();
  vwindowMSWInstallPalette(nullptr);
  _vwindowFlushObjectCaches(1);
  _vwindowMSWSetCacheBroadcast(nullptr, 0);
  _vwindowMSWDeletePooledDCs();
}

int cacheMessage(UINT message, LPARAM lParam) { return _vwindowMSWCacheMessage(message, lParam); }

namespace {

HPALETTE toolkitPalette(void) { return _vcolorMSWGetState()->palette; }
void realizeToolkitPalette(HDC dc, int always) { _vcolorMSWRealizePalette(dc, always); }
constexpr vwindowMSWPaletteHooks kPaletteRoad{toolkitPalette, realizeToolkitPalette};

// A window-bound bitmap reads its window's contents through these: the
// toolkit window of the handle and its DC (none for a handle not realised).
HDC windowDC(HWND hwnd) {
  vwindow *window = vwindowFindMSWWindow(hwnd);
  return window ? vwindowGetMSWDC(window, 0) : nullptr;
}
void releaseWindowDC(HWND hwnd, HDC dc) {
  if (vwindow *window = vwindowFindMSWWindow(hwnd)) vwindowReleaseMSWDC(window, dc);
}
constexpr vimageMSWWindowHooks kWindowRoad{windowDC, releaseWindowDC};

}  // namespace

void startColour(void) {
  const State &s = state();
  _vcolorMSWSetTaskWindow(vsysGetTaskWindow());
  _vwindowMSWSetDisplayDepth(s.depth);
  _vwindowMSWSetBadCreateDIBitmap(s.badDIB);
  _vcolorMSWStartup();
  vwindowMSWInstallPalette(&kPaletteRoad);
  vimageMSWInstallWindowHooks(&kWindowRoad);
}

int isMonochrome(void) { return _vcolorMSWIsMonochrome(); }

void updateBackground(vwindow *window) {
  vcolorScheme scheme{};
  vwindowDetermineColors(window, 4, &scheme);
  if (vcolorShared *background = scheme.entries[2]) _vcolorMSWUpdateMember(background, &_vcolorMSWBrushKind);
}

}  // namespace vwindowmsw::gdi
