// Menus, keyboard accelerators and the MDI system keys.
//
// Menus are objects of the handle table. CreateMenu makes an empty one;
// AppendMenuA, InsertMenuA and ModifyMenuA put entries in it: text entries
// (MF_STRING; "&" before the mnemonic character, "&&" for an "&" itself, a
// tab before the accelerator text shown at the right), separators
// (MF_SEPARATOR, id 0, no text), owner-drawn entries (MF_OWNERDRAW: the
// text argument is the entry's data, handed back in WM_MEASUREITEM and
// WM_DRAWITEM) and popup entries (MF_POPUP: the id argument is the HMENU
// of the sub-menu, which the entry then owns). A menu may hang under
// several entries, but never under itself or one of its sub-menus.
// DeleteMenu and ModifyMenuA destroy a sub-menu the entry owned (ModifyMenuA
// keeps it when the new entry names it again); RemoveMenu only unhangs it.
// DestroyMenu destroys the menu's sub-menus with it.
//
// Entries are named by position (MF_BYPOSITION) or by command id
// (MF_BYCOMMAND, the default), which finds the first entry with that id in
// the menu or, depth first, in its sub-menus; separators and popup entries
// have no command. Every call given a handle that is not a live menu fails
// with ERROR_INVALID_MENU_HANDLE as the last error.
//
// Every top-level window has a system menu, made by the first GetSystemMenu,
// with the window commands in this order: SC_RESTORE,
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
// The menu bar is one row of the frame under the caption (SM_CYMENU
// high), painted with the frame: the titles in the menu font on COLOR_MENU,
// from the left (an entry with MF_HELP and those after it at the right),
// each as wide as its text plus SM_CXMENUCHECK / 2 on each side; the
// mnemonic underlined; grayed titles in COLOR_GRAYTEXT over a
// COLOR_BTNHIGHLIGHT shadow; the title being tracked in COLOR_HIGHLIGHTTEXT
// on COLOR_HIGHLIGHT. An owner-drawn title is measured once (WM_MEASUREITEM
// to the window, until the entry is modified), takes the width measured
// plus the same two margins, and is drawn by the window (WM_DRAWITEM, the
// frame's DC, rcItem in window coordinates). Titles that do not fit in the
// row are not shown. DrawMenuBar paints the row again.
//
// Menu tracking (DefWindowProcA, below): the window's menus open as popup
// windows owned by it, laid out in columns (MF_MENUBREAK starts a new one,
// MF_MENUBARBREAK one with a line before it): rows of SM_CYMENU - 2 for
// text (check mark or radio dot at the left, the default entry in bold,
// the text after a tab at the right of the column, an arrow for a
// sub-menu), 8 for separators, the measured height for owner-drawn ones.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

PLATFORM_DECLARE_HANDLE(HACCEL);

// Entry flags (GetMenuState) and how an entry is named.
#define MF_ENABLED 0x0000
#define MF_STRING 0x0000
#define MF_UNCHECKED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_HILITE 0x0080
#define MF_OWNERDRAW 0x0100
// The check of an entry is a radio dot (CheckMenuRadioItem sets it).
#define MFT_RADIOCHECK 0x0200
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
// The menu's default entry (SetMenuDefaultItem), drawn in bold.
#define MF_DEFAULT 0x1000
#define MF_SYSMENU 0x2000
// In a menu bar: this title and the ones after it sit at the right end.
#define MF_HELP 0x4000
#define MF_RIGHTJUSTIFY 0x4000
#define MF_MOUSESELECT 0x8000
#define ERROR_INVALID_MENU_HANDLE 1401L

// Menu messages.
//  - WM_INITMENU (wParam the menu bar) when tracking starts;
//    WM_INITMENUPOPUP (wParam the popup, lParam MAKELPARAM(its position in
//    the menu it hangs from, TRUE for the system menu)) before a popup opens.
//  - WM_MENUSELECT, each time the highlight moves: wParam MAKEWPARAM(the id
//    of a command entry or the position of a popup entry, the entry's
//    flags with MF_HILITE, and MF_MOUSESELECT when the pointer moved it),
//    lParam the menu holding the entry; when tracking ends
//    MAKEWPARAM(0, 0xFFFF) and a null menu.
//  - WM_MENUCHAR for a character no mnemonic of the current menu matches:
//    wParam MAKEWPARAM(the character, MF_POPUP in a popup, 0 in the bar),
//    lParam the menu; the answer MAKELRESULT(position, MNC_*).
//  - WM_COMMAND: wParam MAKEWPARAM(id, 0) posted for an entry chosen from a
//    menu, MAKEWPARAM(id, 1) sent for an accelerator; lParam 0.
//  - WM_MEASUREITEM and WM_DRAWITEM (wParam 0, lParam the record) for
//    owner-drawn entries, sent to the window whose menu it is.
//  - WM_ENTERIDLE (wParam MSGF_MENU, lParam the innermost popup window, or
//    null while only the bar is lit), sent whenever the tracking finds the
//    queue empty, before it waits: what the window's program serves
//    besides messages (its own queues, timers, signals) is served
//    meanwhile; EndMenu from there ends the tracking without a wait.
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_COMMAND 0x0111
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define MSGF_MENU 2

#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3

// Owner-drawn entries. For a menu, CtlType is ODT_MENU, CtlID 0, itemID the
// entry's id (a popup entry's: its sub-menu's handle value) and itemData
// the entry's data; WM_MEASUREITEM comes with itemHeight set to the row
// height of a text entry and itemWidth 0, and the window sets both.
// WM_DRAWITEM's hwndItem is the menu, hDC the DC to draw with (the
// frame's for a bar title, the popup's for an entry), rcItem the entry's
// rectangle in that DC.
#define ODT_MENU 1
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT;

HMENU CreateMenu(void);
// FALSE for a handle that is not a menu, or a window's system menu (the
// window owns it). The sub-menus of its popup entries go with it.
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
// (MF_BYPOSITION); (UINT)-1 when there is no such entry. A popup entry
// answers its flags in the low byte and its sub-menu's entry count in the
// high byte.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Enables (MF_ENABLED), grays (MF_GRAYED) or disables (MF_DISABLED) an
// entry named by command id or position (flags as GetMenuState's); answers
// the entry's previous MF_GRAYED | MF_DISABLED bits, or (UINT)-1 when there
// is no such entry.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Takes an entry named by command id or position out of the menu; FALSE
// when there is no such entry. A sub-menu of the entry is not destroyed.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// RemoveMenu, then the entry's sub-menu is destroyed.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// A new entry at the end (flags and arguments as above). FALSE, with
// ERROR_INVALID_MENU_HANDLE, for a menu or an MF_POPUP sub-menu that is not
// a live menu, and with ERROR_INVALID_PARAMETER for a sub-menu that would
// hang under itself or for MF_BITMAP entries, which are not kept here.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item);
// A new entry before the one named by `position` (MF_BYPOSITION: a
// position; one at or past the end, (UINT)-1 say, appends) or by command id; FALSE
// when there is no such entry, else as AppendMenuA.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item);
// Replaces the entry named as InsertMenuA's is, keeping its place and its
// default mark; an owner-drawn entry is measured again.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item);
// Sets (MF_CHECKED) or clears (MF_UNCHECKED) an entry's check; answers the
// previous MF_CHECKED bit, or (UINT)-1 when there is no such entry.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Over the entries from `first` to `last` (positions with MF_BYPOSITION,
// else the entries of those two command ids, which must be in one menu):
// `check` gets a radio check, every other one is unchecked. FALSE when an
// entry is missing or `check` is not among them.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// Makes the entry (a command id, or a position when `byPosition`) the
// menu's only default entry; (UINT)-1 leaves it with none. FALSE when there
// is no such entry in the menu itself.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// Paints the window's menu bar row again (nothing for a window without
// one); FALSE for a handle that is not a window.
BOOL DrawMenuBar(HWND window);
// The screen rectangle of the entry at `position` of the window's menu bar
// (FALSE when the title is not shown), or of a popup that the window's
// tracking has open; FALSE for any other menu.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT *rect);
// Ends the menu tracking that is going on (it ends before its next message
// is read, as Escape would end it: no command). TRUE whether or not a menu
// was tracked. Also reached as "EndMenu" of the library "USER32"
// (LoadLibraryA, GetProcAddress).
BOOL EndMenu(void);

// Menu tracking, run by DefWindowProcA:
//  - WM_NCLBUTTONDOWN (or WM_NCLBUTTONDBLCLK) on HTMENU sends
//    WM_SYSCOMMAND(SC_MOUSEMENU | HTMENU, the point); WM_SYSKEYUP of Alt or F10 when no other key or button was
//    pressed since that key went down sends WM_SYSCOMMAND(SC_KEYMENU, 0);
//    WM_SYSCHAR with Alt held sends WM_SYSCOMMAND(SC_KEYMENU, the
//    character).
//  - WM_SYSCOMMAND SC_MOUSEMENU and SC_KEYMENU track the window's menu bar
//    (a window without one beeps for a character and does nothing else):
//    WM_INITMENU; then the title under the pointer opens, or, from the
//    keyboard, the title of the character's mnemonic opens (WM_MENUCHAR
//    asked when no title has it; a beep and the end when it answers
//    nothing), or the first title is highlighted.
// While tracking, the window holds the capture and the tracking reads the
// queue itself: every key and pointer message is the menu's, every other
// message is dispatched (timers, posted messages and painting go on), and
// the window hears WM_ENTERIDLE each time the queue runs dry.
// Pointer: moving over a title opens it once a menu is open or the button
// is down; moving over an entry highlights it and opens its sub-menu; a
// button released over a command entry (or a command title of the bar)
// that is not grayed or disabled chooses it; a press on the open title, or a press or release outside
// the menus and the bar, ends the tracking, and that click (the press and
// its release) is eaten.
// Keys: Left and Right go to the neighbouring title (wrapping; its menu
// opens when one was open) or, in a sub-menu, back to its parent and into
// an entry's sub-menu; Up and Down move through the entries (skipping
// separators, wrapping) or open the highlighted title; Return opens or
// chooses (a command title too); Escape closes the innermost popup, or ends the tracking when
// none is open; Alt or F10 end it; a character chooses the entry (or
// title) whose mnemonic it is (several with it: the next one is
// highlighted), else WM_MENUCHAR decides. The end: popups closed, the bar
// repainted, WM_MENUSELECT(MAKEWPARAM(0, 0xFFFF), null), the capture
// released, and WM_COMMAND(MAKEWPARAM(id, 0), 0) posted for a choice.

// Accelerators. fVirt: FVIRTKEY when `key` is a virtual key (else a
// character, matched against WM_CHAR, or WM_SYSCHAR with FALT), and the
// modifiers that must be held, no more and no fewer.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL;

// A table holding a copy of the entries (at least one, at most 32767);
// null with ERROR_INVALID_PARAMETER for none or a null array.
HACCEL CreateAcceleratorTableA(ACCEL *entries, int count);
// FALSE for a handle that is not a live table.
BOOL DestroyAcceleratorTable(HACCEL table);

// For WM_KEYDOWN and WM_SYSKEYDOWN (virtual-key entries) and WM_CHAR and
// WM_SYSCHAR (character entries) whose key and modifiers match an entry of
// the table: when the command is an entry of the window's menu bar (or of
// its popups), the window first gets WM_INITMENU (the bar) and
// WM_INITMENUPOPUP (the popup holding it), as if the menu were opened;
// then, unless the entry is grayed or disabled by then, WM_COMMAND
// (MAKEWPARAM(id, 1), 0) is sent. Answers non-zero when an entry matched
// (the message is then used up, even when no command was sent), 0 when
// none did or the table or window is not live.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG *message);

// Turns the MDI child system-menu keys into system commands for the active
// child of the MDI client window `client`, answering non-zero when it did.
// With no MDI support yet it always answers 0.
BOOL TranslateMDISysAccel(HWND client, MSG *message);
