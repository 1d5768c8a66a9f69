// System metrics, system colours, system parameters and the frame sizes.
// Included by platform/window.h.
//
// The frame of a window, from the outside in:
//  - the border: SM_CXFRAME (4) for WS_THICKFRAME, else SM_CXDLGFRAME (3)
//    for WS_DLGFRAME (part of WS_CAPTION) or WS_EX_DLGMODALFRAME, else
//    SM_CXBORDER (1) for WS_BORDER, else none; the same width on all four
//    sides;
//  - the caption, with WS_CAPTION: SM_CYCAPTION (19) rows, SM_CYSMCAPTION
//    (15) for WS_EX_TOOLWINDOW, its last row a line;
//  - the menu bar, for a top-level window with a menu: SM_CYMENU (19) rows.
// AdjustWindowRectEx and the default WM_NCCALCSIZE both follow this; the
// sizing border is the border multiplier (SPI_GETBORDER, 1) wider than the
// dialog frame.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/types.h"

// Grows a client rectangle into the window rectangle of a window with
// these styles (and a menu bar when `menu`).
BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_CMOUSEBUTTONS 43
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_CXMINIMIZED 57
#define SM_CYMINIMIZED 58
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
// 0 for an index not listed above.
int GetSystemMetrics(int index);

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
// One grey colour scheme (the desktop black, as the screen starts), as
// SetSysColors (platform/windows/settings.h) changes it; 0 for an index
// beyond COLOR_INFOBK.
DWORD GetSysColor(int index);

typedef struct tagNONCLIENTMETRICSA {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTA lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTA lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTA lfMenuFont;
  LOGFONTA lfStatusFont;
  LOGFONTA lfMessageFont;
} NONCLIENTMETRICSA;

#define SPI_GETBORDER 0x0005
#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETNONCLIENTMETRICS 0x0029
// SPI_GETBORDER: the border width multiplier (1) into the int at `param`.
// SPI_GETICONTITLELOGFONT: the icon titles' font into the LOGFONTA at
// `param` (uiParam its size, or 0): the stock DEFAULT_GUI_FONT's.
// SPI_GETNONCLIENTMETRICS: the frame's metrics and fonts into the
// NONCLIENTMETRICSA at `param`, whose cbSize must be its size (uiParam that
// size too, or 0). The sizes are those of GetSystemMetrics: iBorderWidth
// the border multiplier (SM_CXFRAME - SM_CXDLGFRAME), iScrollWidth
// SM_CXVSCROLL, iScrollHeight SM_CYHSCROLL, iCaptionWidth SM_CXSIZE,
// iCaptionHeight SM_CYCAPTION without the line under the bar,
// iSmCaptionWidth SM_CXSMSIZE, iSmCaptionHeight SM_CYSMCAPTION without its
// line, iMenuWidth SM_CXMENUSIZE, iMenuHeight SM_CYMENUSIZE. The caption
// font is the stock system font's (SYSTEM_FONT), the small caption, menu,
// status and message fonts the stock DEFAULT_GUI_FONT's (unless a test
// changed them, platform/windows/settings_testing.h); the frame paints
// its caption texts in those fonts.
// Other actions, and a null or mis-sized `param`, fail (FALSE,
// ERROR_INVALID_PARAMETER) without writing anything.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID param, UINT winIni);
