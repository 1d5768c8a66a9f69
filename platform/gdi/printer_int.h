// Printer DCs as the DC calls see them. Internal to platform/gdi/ and
// platform/commdlg/.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/printer.h"
#include "platform/gdi/printer_testing.h"
#include "platform/gdi/surface_int.h"

namespace platform::gdi {

struct DcObject;

struct PrinterDc {
  PlatformTestPrinter printer;  // turned for landscape
  Surface page;                 // the whole physical page while one is open, else empty
  bool document = false;
  bool pageOpen = false;
  int pageNumber = 0;           // pages ended in the open document
  std::string output;           // the open document's output, else the port's path
};

// The printer of a device name (bounded by 32 bytes), or null.
const PlatformTestPrinter *findPrinter(const char *name, size_t bound);
// The default printer, or null when there is none.
const PlatformTestPrinter *defaultPrinter(void);
// The path of a printer's port: one without a directory in the print folder.
std::string portPath(const std::string &port);

// A new DC of a device (not a memory DC), drawing on the screen until its
// owner gives it a surface.
HDC createDeviceDc();
HDC createPrinterDc(const char *device, const void *devmode);
int printerDeviceCaps(const PrinterDc &printer, int index);

void printerReset();

}  // namespace platform::gdi
