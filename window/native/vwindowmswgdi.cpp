// The native layer's road to the GDI helpers of window/gdi.
#include <cstdint>

#include "window/gdi/vwindowgdi.h"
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

// The idle pooled DCs stay: window/gdi offers no call that deletes them.
void shutdown(void) {
  _vwindowFlushObjectCaches(1);
  _vwindowMSWSetCacheBroadcast(nullptr, 0);
  _vwindowMSWDeleteIdleDCs();
}

int cacheMessage(UINT message, LPARAM lParam) { return _vwindowMSWCacheMessage(message, lParam); }

}  // namespace vwindowmsw::gdi
