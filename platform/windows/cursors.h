// Cursors, icons and the system's bitmaps, loaded by name.
//
// Cursors and icons are one kind of object in the handle table: a 32 x 32
// picture made of two 1-bit planes, AND and XOR (AND 1 keeps the screen's
// pixel, AND 0 paints black or, with XOR 1, white; AND 1 with XOR 1 inverts
// the screen), and a hot spot. The built-in ones are shared: every load of
// one name answers the same handle, which the caller does not destroy.
#pragma once

#include "platform/types.h"

// A resource number in the place of a name.
#define MAKEINTRESOURCEA(number) ((LPSTR)(ULONG_PTR)(WORD)(number))
#define IS_INTRESOURCE(name) (((ULONG_PTR)(name) >> 16) == 0)

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// The system's cursors and icons, with a null instance and one of the
// numbers above. Programs carry no resources here: any other name, and any
// name with an instance, answers null (ERROR_RESOURCE_NAME_NOT_FOUND).
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);

// Draws a cursor's or icon's picture with its top-left corner at (x, y) in
// the DC's logical coordinates: the AND plane is combined with the pixels
// under it (SRCAND), then the XOR plane (SRCINVERT), so that '.' keeps the
// screen, '#' paints black, 'o' white and '~' inverts. The DC's colours
// are left as they were. FALSE with ERROR_INVALID_ICON_HANDLE for a handle
// that is neither, or when the DC cannot be drawn into.
#define ERROR_INVALID_ICON_HANDLE 1414L
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Cursors and icons made from bits, at the system size only (32 x 32,
// GetSystemMetrics SM_CXCURSOR and its kin): another size, or missing
// planes, fails with ERROR_INVALID_PARAMETER. Each call makes a new handle,
// which its caller destroys. The instance is not used.
//
// CreateCursor: the AND and XOR planes at 1 bit per pixel, rows of whole
// 16-bit words (4 bytes here), top row first, the leftmost pixel in the
// high bit; the hot spot is kept within the picture.
HCURSOR CreateCursor(HINSTANCE instance, int xHotSpot, int yHotSpot, int width, int height, const void *andPlane,
                     const void *xorPlane);
// CreateIcon: the AND plane as above; the XOR plane at planes x bits per
// pixel, rows of whole 16-bit words: 1 (bits), 32 (colours 0x00RRGGBB as
// CreateBitmap takes them) or, on an indexed display, its own depth (device
// values, shown as the display's colours for them). Icons have their hot
// spot in the middle (16, 16).
HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bitsPerPixel, const BYTE *andPlane,
                 const BYTE *xorPlane);
// CreateIconIndirect: a cursor (fIcon FALSE, with the hot spot, kept within
// the picture) or an icon from two bitmaps, both copied (the caller may
// change or delete them at once). With a colour bitmap the mask is the AND
// plane and the colour bitmap the XOR plane (a monochrome one as bits,
// any other as its colours); without, the mask is twice as high: the AND
// plane above the XOR plane. A mask that is not monochrome counts its light
// pixels as 1. A bitmap that is missing or stale fails with
// ERROR_INVALID_PARAMETER (no mask) or ERROR_INVALID_HANDLE.
typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;
HICON CreateIconIndirect(PICONINFO info);
// Destroy a made cursor or icon (either call takes either). FALSE, changing
// nothing, for a stale handle (ERROR_INVALID_CURSOR_HANDLE or
// ERROR_INVALID_ICON_HANDLE) or a built-in one (ERROR_ACCESS_DENIED).
#define ERROR_INVALID_CURSOR_HANDLE 1402L
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);

// The system's bitmaps (a null instance and an OBM_ number as the name):
// this system has none of its own, so the answer is null unless a test
// registered one under the number (platformTestSetSystemBitmap,
// platform/windows/windows_testing.h); then each load makes a new bitmap
// of it, which the caller deletes.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
