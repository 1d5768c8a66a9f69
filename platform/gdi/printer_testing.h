// Test hooks of the virtual printers (platform/gdi/printer.h). Only tests
// and fuzz targets include this header.
//
// Injected failures (platformTestFailNext): "StartDocA" makes StartDocA
// answer SP_ERROR with the armed last error (0 stands for an output file
// name the user cancelled); "StretchDIBits" makes StretchDIBits answer 0
// with the armed last error, drawing nothing; "PrintDlgA" makes PrintDlgA
// fail with CDERR_INITIALIZATION.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/printer.h"

// One virtual printer: its name (at most 31 characters), port, and
// geometry in device pixels of the portrait page (a DEVMODE asking for
// landscape turns it).
struct PlatformTestPrinter {
  std::string name;
  std::string port;
  int width = 0, height = 0;                     // the physical page
  int offsetX = 0, offsetY = 0;                  // the printing offset: the printable area's corner
  int printableWidth = 0, printableHeight = 0;   // HORZRES, VERTRES
  int dpiX = 0, dpiY = 0;                        // LOGPIXELSX, LOGPIXELSY
  bool passthrough = true;                       // PASSTHROUGH supported
};

// "Headless Printer" on port "headless": US letter at 150 dpi (1275 x
// 1650), printing offset (30, 45) and printable 1200 x 1545 (far margins
// 45 and 60), PASSTHROUGH supported.
PlatformTestPrinter platformTestHeadlessPrinter(void);
// "Small Printer" on port "small": 400 x 300 pixels at 144 dpi, the
// printable area 10 pixels in from the top left (380 x 280): pages small
// enough for tests to compare whole.
inline PlatformTestPrinter platformTestSmallPrinter(void) {
  PlatformTestPrinter small;
  small.name = "Small Printer";
  small.port = "small";
  small.width = 400, small.height = 300;
  small.offsetX = 10, small.offsetY = 10;
  small.printableWidth = 380, small.printableHeight = 280;
  small.dpiX = small.dpiY = 144;
  return small;
}
// Replaces the printers (the first is the default one unless the WIN.INI
// entry "device" of "windows" names another). The reset puts the headless
// printer back as the only one. Printers out of range (a page above 2^26
// pixels, a printable area outside the page, a resolution not within
// 1..10000 dpi, a name empty or of 32 characters or more) are refused:
// false, nothing changed.
bool platformTestSetPrinters(const std::vector<PlatformTestPrinter> &printers);

// Pages written since the last take (their paths), which empties the list.
std::vector<std::string> platformTestTakePrintedPages(void);
// Byte counts of the PASSTHROUGH escapes since the last take.
std::vector<int> platformTestTakePassthroughLog(void);
// Documents started since the last take: their names and outputs.
struct PlatformTestDocument {
  std::string name;
  std::string output;
};
std::vector<PlatformTestDocument> platformTestTakeDocuments(void);
// Printer DCs alive.
int platformTestPrinterDcCount(void);
