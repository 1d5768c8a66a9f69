// The platform calls of the native window layer, and its road to the GDI
// helpers of window/gdi (pooled DCs, the object caches, the broadcast).
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/window.h"

// Stand-ins until the platform declares these (cursor, icon and menu
// objects, the MDI numbers).
#ifndef WM_MDICREATE
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIGETACTIVE 0x0229
typedef struct tagMDICREATESTRUCTA {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;
  int x;
  int y;
  int cx;
  int cy;
  DWORD style;
  LPARAM lParam;
} MDICREATESTRUCTA;
inline LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}
inline LRESULT DefFrameProcA(HWND window, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}
#endif
#ifndef MF_BYCOMMAND
inline HMENU CreateMenu(void) { return nullptr; }
inline BOOL DestroyMenu(HMENU) { return FALSE; }
inline HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }
#endif
#ifndef IDC_ARROW
#define MAKEINTRESOURCEA(number) ((LPSTR)(ULONG_PTR)(WORD)(number))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
inline HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
inline HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
#endif
#ifndef LINECAPS
#define LINECAPS 30
#endif

namespace vwindowmsw::gdi {
// A pooled screen (memory 0) or memory DC, and its return.
HDC createDC(int memory);
void freeDC(HDC dc);
// The pooled DC whose owner is `owner`, or null.
HDC findDC(uintptr_t owner);
HGDIOBJ stockBitmap(void);
// Start-up: the table of object caches (4 records), the root's handle and
// the broadcast's message. Shutdown: the pooled DCs deleted, the caches
// flushed and freed.
void startup(HWND root, UINT cacheMessage);
void shutdown(void);
// A broadcast of the cached-objects message arrived with that lParam.
void cacheMessage(LPARAM lParam);
}  // namespace vwindowmsw::gdi
