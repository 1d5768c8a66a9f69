// Printers: printer DCs of the "WINSPOOL" driver, their escapes and the
// document and page calls, and the records they and the common print dialog
// (platform/commdlg/commdlg.h) exchange.
//
// The records have their host layout on this 64-bit host. DEVMODEA is 148
// bytes of fixed-width fields on either host. PRINTDLGA and DOCINFOA hold
// host pointers and handles, yet their size fields carry the 32-bit sizes
// the calls check (66 and 20). DEVNAMES is the four 16-bit offsets heading
// its block; the names follow them, each offset counted in bytes from the
// block's start and checked against the block's size before a read.
//
// The printers are virtual (platform/gdi/printer_testing.h): each page a
// document ends is written as "<output>-n.png" (n from 1 in each document),
// the whole physical page with white margins; drawing is clipped to the
// printable area, whose top-left corner is the DC's device origin.
// PASSTHROUGH bytes are appended to "<output>". The output is the
// document's lpszOutput, else the printer's port; a port without a
// directory lies in the print folder (NEMBRA_PRINT_DIR, else "prints"
// under the home folder).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/global.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

#define DM_ORIENTATION 0x00000001L
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
} DEVMODEA;
static_assert(sizeof(DEVMODEA) == 148, "DEVMODEA is 148 bytes");
static_assert(offsetof(DEVMODEA, dmFields) == 40 && offsetof(DEVMODEA, dmOrientation) == 44);
static_assert(offsetof(DEVMODEA, dmFormName) == 70 && offsetof(DEVMODEA, dmBitsPerPel) == 104);

typedef struct tagDEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
} DEVNAMES;
static_assert(sizeof(DEVNAMES) == 8, "DEVNAMES is four 16-bit offsets");

typedef struct _DOCINFOA {
  int cbSize;  // 20, the 32-bit size
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
} DOCINFOA;
#define DOCINFOA_SIZE 20
static_assert(offsetof(DOCINFOA, lpszDocName) == 8 && sizeof(DOCINFOA) == 40, "DOCINFOA as the 64-bit host has it");

typedef UINT_PTR(CALLBACK *LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK *LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPDA {
  DWORD lStructSize;  // 66, the 32-bit size
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
} PRINTDLGA;
#define PRINTDLGA_SIZE 66
static_assert(offsetof(PRINTDLGA, Flags) == 40 && offsetof(PRINTDLGA, nCopies) == 52, "PRINTDLGA host layout");
static_assert(offsetof(PRINTDLGA, hSetupTemplate) == 112 && sizeof(PRINTDLGA) == 120, "PRINTDLGA host layout");

// Escapes.
#define QUERYESCSUPPORT 8
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define PASSTHROUGH 19

#define SP_ERROR (-1)
#define ERROR_INVALID_PRINTER_NAME 1801L

// GetDeviceCaps of a printer DC (besides those gdi.h declares).
#ifndef PHYSICALWIDTH
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#endif

// Escape on a printer DC: QUERYESCSUPPORT (input a 32-bit escape number)
// answers 1 for the escapes below, else 0; GETPHYSPAGESIZE and
// GETPRINTINGOFFSET write a POINT in device pixels and answer 1;
// PASSTHROUGH (input a 16-bit count, then the bytes; the input count is the
// buffer's size, which the count must fit) appends the bytes to the output
// and answers their count, or SP_ERROR when the printer does not take it,
// the count does not fit or the file cannot be written.
// Other escapes, and every escape on another DC, answer 0.
int Escape(HDC dc, int escape, int inCount, LPCSTR in, LPVOID out);
// A document on a printer DC: a job number above 0, or SP_ERROR (last error
// ERROR_INVALID_PARAMETER for a DOCINFOA whose cbSize is not 20, a DC that
// is not a printer's or has a document open).
int StartDocA(HDC dc, const DOCINFOA *info);
// The page: white, drawing clipped to the printable area (between pages
// drawing lands nowhere). SP_ERROR without a document, with a page open,
// or when the page's pixels cannot be had (ERROR_NOT_ENOUGH_MEMORY).
int StartPage(HDC dc);
// Writes the page out and sets the viewport origin back to (0, 0).
// SP_ERROR without a page, or when the file cannot be written.
int EndPage(HDC dc);
// Ends the document (ending its open page first). SP_ERROR without one.
int EndDoc(HDC dc);
