// The common dialogs: PrintDlgA, ChooseColorA and CommDlgExtendedError. The
// print records (PRINTDLGA, DEVMODEA, DEVNAMES) are in
// platform/gdi/printer.h.
//
// PrintDlgA shows the print dialog, or the print-setup dialog with
// PD_PRINTSETUP, as a modal window owned by hwndOwner: the enabled hook
// (lpfnPrintHook, or lpfnSetupHook for the setup dialog) receives
// WM_INITDIALOG (lParam the record) and then every message of the dialog
// window first, WM_DESTROY last; a hook answering non-zero handled the
// message. While it is up, the thread's messages are dispatched. What the
// user does there is scripted for tests (platform/commdlg/commdlg_testing.h);
// without a script the dialog confirms its defaults with all pages at once.
//
// The printer shown is the one hDevMode names (dmDeviceName), else the one
// hDevNames names; when they name none, or one that is not there, the
// default printer. On confirmation hDevMode and
// hDevNames hold that printer's blocks (new movable blocks, the old ones
// freed, when they are missing or too small), nFromPage and nToPage the
// pages with PD_PAGENUMS (cleared for all pages), and with PD_RETURNDC hDC
// a new DC of the printer. With PD_RETURNDEFAULT no dialog is shown: the
// default printer's blocks are made (hDevMode and hDevNames must be null)
// and, with PD_RETURNDC, its DC.
//
// FALSE when the user cancelled (CommDlgExtendedError 0) or on failure:
// CDERR_STRUCTSIZE for lStructSize other than 66, CDERR_INITIALIZATION
// when the dialog could not be made, PDERR_NODEFAULTPRN without any printer,
// PDERR_PRINTERNOTFOUND when the printer went while the dialog was up,
// CDERR_MEMALLOCFAILURE when a block could not be had.
#pragma once

#include "platform/gdi/printer.h"

#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_COLLATE 0x00000010
#define PD_PRINTTOFILE 0x00000020
#define PD_PRINTSETUP 0x00000040
#define PD_NOWARNING 0x00000080
#define PD_RETURNDC 0x00000100
#define PD_RETURNIC 0x00000200
#define PD_RETURNDEFAULT 0x00000400
#define PD_SHOWHELP 0x00000800
#define PD_ENABLEPRINTHOOK 0x00001000
#define PD_ENABLESETUPHOOK 0x00002000
#define PD_USEDEVMODECOPIES 0x00040000

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_MEMALLOCFAILURE 0x0009
#define PDERR_NODEFAULTPRN 0x1008
#define PDERR_PRINTERNOTFOUND 0x100B

#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif

BOOL PrintDlgA(PRINTDLGA *dialog);

// ChooseColorA shows the colour dialog in the same modal window and loop as
// PrintDlgA: owned by hwndOwner (going when it goes), the enabled hook
// (lpfnHook with CC_ENABLEHOOK) receiving WM_INITDIALOG (lParam the record)
// and then every message of the dialog window first, WM_DESTROY last, and
// the thread's messages and timers dispatched while it is up.
//
// The dialog starts from rgbResult's RGB bytes with CC_RGBINIT (else
// black) and shows the 16 custom colours of lpCustColors. It opens compact,
// or full width with the custom-colour part when CC_FULLOPEN is given or
// its "Define Custom Colors" button (WM_COMMAND 719) is pressed; that
// button is then disabled. The "Add to Custom Colors" button (WM_COMMAND
// 712), in the custom-colour part only, puts the current colour into the
// next custom slot, from the first one, after the sixteenth the first
// again. CC_SHOWHELP asks for a Help button (the script does not press it).
// A hook answering non-zero to a WM_COMMAND keeps the dialog from acting on
// it.
//
// On OK (TRUE) rgbResult holds the chosen colour and lpCustColors the 16
// custom colours as the dialog left them. Cancelled, also when its window
// went before an answer, FALSE with CommDlgExtendedError 0, and the record
// and lpCustColors are left as they were. Failures, FALSE:
// CDERR_STRUCTSIZE for lStructSize other than 36, CDERR_INITIALIZATION
// without lpCustColors or when the dialog could not be made or run (also
// when platformTestFailNext("ChooseColorA", ...) is armed), CDERR_DIALOGFAILURE
// when nobody is there to answer it (tests script the person,
// platform/commdlg/commdlg_testing.h).
#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010

typedef UINT_PTR(CALLBACK *LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// Host layout on this 64-bit host; lStructSize carries the 32-bit size.
typedef struct tagCHOOSECOLORA {
  DWORD lStructSize;  // 36, the 32-bit size
  HWND hwndOwner;
  HWND hInstance;  // a dialog template's module: no templates here, unused
  COLORREF rgbResult;
  COLORREF *lpCustColors;  // 16 colours
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;  // unused, as hInstance
} CHOOSECOLORA;
#define CHOOSECOLORA_SIZE 36
static_assert(offsetof(CHOOSECOLORA, rgbResult) == 24 && offsetof(CHOOSECOLORA, Flags) == 40, "CHOOSECOLORA host layout");
static_assert(offsetof(CHOOSECOLORA, lpfnHook) == 56 && sizeof(CHOOSECOLORA) == 72, "CHOOSECOLORA host layout");

BOOL ChooseColorA(CHOOSECOLORA *dialog);

DWORD CommDlgExtendedError(void);
