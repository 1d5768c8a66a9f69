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

// The system's bitmaps (a null instance and an OBM_ number as the name):
// this system has none of its own, so the answer is null unless a test
// registered one under the number (platformTestSetSystemBitmap,
// platform/windows/windows_testing.h); then each load makes a new bitmap
// of it, which the caller deletes.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
