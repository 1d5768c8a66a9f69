// The native layer's road to the GDI helpers.
#include <cstdint>

#include "window/native/vwindowmswplatform.h"

namespace vwindowmsw::gdi {

HDC createDC(int memory) {
  return memory ? CreateCompatibleDC(nullptr) : CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
}
void freeDC(HDC dc) { DeleteDC(dc); }
HDC findDC(uintptr_t) { return nullptr; }
HGDIOBJ stockBitmap(void) { return nullptr; }
void startup(HWND, UINT) {}
void shutdown(void) {}
void cacheMessage(LPARAM) {}

}  // namespace vwindowmsw::gdi
