// The native print job: vprintsysNative prints through a Windows printer
// (the print and print-setup dialogs, a "WINSPOOL" printer DC, and the
// document and page calls), drawing its pages through a copy of the native
// driver with the printer target (flag 2).
//
// Its setup (field `setup`) is a PRINTDLGA record owned by the job, with the
// DEVMODE and DEVNAMES blocks and the printer DC. The stored form adds three
// opaque blocks to vprint's: "MSWPrintDlg" (the 66-byte 32-bit image of the
// record, handles and pointers stored as 0), "MSWDevMode" (148 bytes) and
// "MSWDevNames" (the 8 bytes of offsets).
#pragma once

#include <cstdint>

#include "window/print/vprint.h"

struct tagPDA;
struct vexClass;

// Module/State/"No Default Printer": a document without a printer DC.
extern const vexClass vprintsysNoDefaultPrinterClass;
// Module/State/"Printing Canceled": the document was refused with no error
// (the user cancelled the output file's name).
extern const vexClass vprintsysPrintingCanceledClass;

// vprintsysNative, built on first use.
vclass *vprintsysNativeGetClass(void);

// The stored image of a setup record: 66 bytes, little-endian, the 32-bit
// layout, every handle and pointer 0.
inline constexpr uint32_t vprintsysNativeIMAGE_SIZE = 66;
void vprintsysNativeMakeImage(const struct tagPDA *setup, uint8_t image[66]);
// Reads a stored image into a zeroed record: Flags, the pages and nCopies,
// lStructSize 66; no handles and no hooks.
void vprintsysNativeReadImage(const uint8_t image[66], struct tagPDA *setup);

// Window printing: fills the window class's Print command (a job of the
// class "printclass" names, its print dialog, the window printed on one
// page) and has the window class's build make vprintsysNative.
void vprintInstallWindowPrinting(void);
// The print routine a window's Print command gives its job: prints the
// job's client window when `confirmed`, then destroys the job later.
void _vwindowPrintImage(vprint *job, int confirmed);
