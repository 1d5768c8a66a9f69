// Menus, keyboard accelerators and the MDI system keys: what the toolkit
// needs of them so far.
//
// Menus are objects of the handle table. CreateMenu makes an empty one; no
// call adds entries yet. Every top-level window has a system menu, made by
// the first GetSystemMenu, with the window commands in this order: SC_RESTORE,
// SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, a separator (id 0), SC_CLOSE.
// Its entries are grayed as the window stands when the menu is read:
// restore for a window that is neither minimised nor maximised, move for a
// maximised one, size unless the window has a thick frame and is neither,
// minimise without WS_MINIMIZEBOX or when minimised, maximise without
// WS_MAXIMIZEBOX or when maximised; EnableMenuItem sets an entry's state
// over that until the menu is next opened (platformTestOpenSystemMenu, in
// platform/windows/windows_testing.h), which grays it as the window stands
// again before the window hears of it. A window's system menu and its menu bar
// (a menu of this table given to CreateWindowExA or SetMenu) are destroyed
// with the window; a menu bar replaced by SetMenu is not.
//
// Accelerator tables are not built yet: no call makes an HACCEL, and
// TranslateAcceleratorA translates nothing (it answers 0, so the caller goes
// on to translate and dispatch the message itself). There are no MDI client
// windows either, so TranslateMDISysAccel translates nothing.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

PLATFORM_DECLARE_HANDLE(HACCEL);

// Menu entry flags (GetMenuState) and how an entry is named.
#define MF_ENABLED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_SEPARATOR 0x0800
#define ERROR_INVALID_MENU_HANDLE 1401L

HMENU CreateMenu(void);
// FALSE for a handle that is not a menu, or a window's system menu (the
// window owns it).
BOOL DestroyMenu(HMENU menu);
// With revert FALSE the window's system menu (made at the first call);
// with TRUE the window's copy is dropped and the answer is null. Null for a
// child window or a handle that is not a window.
HMENU GetSystemMenu(HWND window, BOOL revert);
// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu);
// The command id of the entry at a position: 0 for a separator, (UINT)-1
// for a popup entry, a position outside the menu or a handle that is not a
// menu.
UINT GetMenuItemID(HMENU menu, int position);
// The flags of an entry named by command id (MF_BYCOMMAND) or position
// (MF_BYPOSITION); (UINT)-1 when there is no such entry.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Enables (MF_ENABLED), grays (MF_GRAYED) or disables (MF_DISABLED) an
// entry named by command id or position (flags as GetMenuState's); answers
// the entry's previous MF_GRAYED | MF_DISABLED bits, or (UINT)-1 when there
// is no such entry.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Takes an entry named by command id or position out of the menu; FALSE
// when there is no such entry.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// Ends the tracking of a menu. No menu is ever tracked here: it answers
// TRUE. Also reached as "EndMenu" of the library "USER32" (LoadLibraryA,
// GetProcAddress).
BOOL EndMenu(void);

// Looks the message up in the accelerator table for `window`; when a key
// matches, sends the command to the window and answers non-zero. With no
// accelerator support yet it always answers 0.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG *message);

// Turns the MDI child system-menu keys into system commands for the active
// child of the MDI client window `client`, answering non-zero when it did.
// With no MDI support yet it always answers 0.
BOOL TranslateMDISysAccel(HWND client, MSG *message);
