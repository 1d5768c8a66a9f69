// The clipboard shared by every program of the desktop.
//
// A program opens the clipboard for one of its windows (or none), empties
// it to become its owner, puts data on it in numbered formats and closes
// it. Data is a global memory block (platform/global.h), which then
// belongs to the clipboard. A null block promises the format instead
// (delayed rendering): the first GetClipboardData of it sends
// WM_RENDERFORMAT (wParam the format) to the owner, which answers with
// SetClipboardData; when the owner window is destroyed with promises left,
// it gets WM_RENDERALLFORMATS first, and what it did not render is dropped.
// While it answers either message the owner may call SetClipboardData
// without opening the clipboard. Emptying the clipboard sends
// WM_DESTROYCLIPBOARD to the owner it had.
//
// OpenClipboard can be made to fail (platformTestFailNext("OpenClipboard",
// ...)); platform/clipboard_testing.h acts as another program.
#pragma once

#include "platform/global.h"
#include "platform/types.h"

#define CF_TEXT 1

#define ERROR_CLIPBOARD_NOT_OPEN 1418L

// FALSE with ERROR_ACCESS_DENIED while another window or program has the
// clipboard open (opening it again for the window that has it succeeds),
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
BOOL OpenClipboard(HWND window);
// FALSE (ERROR_CLIPBOARD_NOT_OPEN) when this program has not opened it.
BOOL CloseClipboard(void);
// Needs the clipboard open: frees every format and makes the opening
// window the owner.
BOOL EmptyClipboard(void);
// Needs the clipboard open, or the owner answering a render message. A
// block replaces what the format held and is answered; null promises the
// format (for an owner window) and answers null with ERROR_SUCCESS. Format
// 0 and a block that is stale or the clipboard's already are refused (null,
// ERROR_INVALID_PARAMETER or ERROR_INVALID_HANDLE).
HANDLE SetClipboardData(UINT format, HANDLE data);
// Needs the clipboard open: the format's block (the clipboard's; read it
// between GlobalLock and GlobalUnlock), a promise rendered first; null when
// the format is not there or was not rendered.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The formats on the clipboard, promises included.
int CountClipboardFormats(void);
// The owner window; null when there is none or it is another program's.
HWND GetClipboardOwner(void);
