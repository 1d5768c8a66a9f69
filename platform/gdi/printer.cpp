// Virtual printers: printer DCs on a page of their own, the escapes, and
// documents whose pages become PNG files and whose passthrough bytes are
// appended to the output file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gdi/objects_int.h"
#include "platform/gdi/png.h"
#include "platform/gdi/printer_int.h"
#include "platform/platform_int.h"
#include "platform/registry.h"
#include "platform/testing.h"

namespace platform::gdi {
namespace {

// Runs virtual printers in memory: createPrinterDc attaches a printer record to a new DC,
// StartDocA, StartPage, EndPage and EndDoc move that record through documents and pages, and
// Escape answers geometry queries and appends raw bytes to a file. A page is drawn on a surface of
// its own, which writePage saves as a PNG and then drops. The printers and the logs of pages, byte
// counts and documents sit in one process-wide state that the platformTest functions set and
// drain. Pages open only inside a document; a call out of order gets SP_ERROR with
// ERROR_INVALID_PARAMETER.
struct PrinterState {
  std::vector<PlatformTestPrinter> printers;
  std::vector<std::string> pages;
  std::vector<int> passthrough;
  std::vector<PlatformTestDocument> documents;
  int liveDcs = 0;
};

// Made at first use and kept: no destructor runs at exit.
PrinterState &state() {
  static PrinterState *s = [] {
    auto *made = new PrinterState;
    made->printers.push_back(platformTestHeadlessPrinter());
    return made;
  }();
  return *s;
}

bool geometryValid(const PlatformTestPrinter &p) {
  if (p.name.empty() || p.name.size() >= CCHDEVICENAME || p.port.empty()) return false;
  // The product is taken in 64 bits, since two large int sides could overflow before the
  // comparison.
  if (p.width <= 0 || p.height <= 0 || int64_t(p.width) * p.height > kMaxPixels) return false;
  if (p.offsetX < 0 || p.offsetY < 0 || p.printableWidth <= 0 || p.printableHeight <= 0) return false;
  if (int64_t(p.offsetX) + p.printableWidth > p.width || int64_t(p.offsetY) + p.printableHeight > p.height)
    return false;
  // A resolution above 0 also keeps printerDeviceCaps from dividing by zero.
  return p.dpiX > 0 && p.dpiY > 0 && p.dpiX <= 10000 && p.dpiY <= 10000;
}

// Offsets and resolutions turn with the sides, so the printable area stays inside the page: 1275 x
// 1650 with offset (30, 45) becomes 1650 x 1275 with offset (45, 30).
PlatformTestPrinter turned(const PlatformTestPrinter &p) {
  PlatformTestPrinter t = p;
  std::swap(t.width, t.height);
  std::swap(t.offsetX, t.offsetY);
  std::swap(t.printableWidth, t.printableHeight);
  std::swap(t.dpiX, t.dpiY);
  return t;
}

// The environment is read at each call, so a change takes effect with the next path asked for.
// mkdir makes only the last directory of the path; its parents must exist.
std::string printFolder() {
  const char *dir = std::getenv("NEMBRA_PRINT_DIR");
  std::string folder;
  if (dir && *dir) {
    folder = dir;
  } else {
    const char *home = std::getenv("HOME");
    folder = std::string(home && *home ? home : ".") + "/prints";
  }
  ::mkdir(folder.c_str(), 0777);  // an existing folder stays as it is
  return folder;
}

void whiten(Surface &page) {
  for (int y = 0; y < page.height; ++y) {
    uint32_t *row = page.row32(y);
    for (int x = 0; x < page.width; ++x) row[x] = 0xFFFFFF;
  }
}

// The pointer is borrowed from the DC. This sets the last error only for a DC that exists but is
// not a printer's.
PrinterDc *printerOf(HDC dc) {
  DcObject *d = findDc(dc);
  if (!d) return nullptr;
  if (!d->printer) SetLastError(ERROR_INVALID_PARAMETER);
  return d->printer.get();
}

// Writes the open page as "<output>-n.png"; its pixels go until the next
// page (drawing between pages lands nowhere).
bool writePage(DcObject &dc, PrinterDc &p) {
  // The page is closed and its number used up before the write, so a failed write still ends the
  // page. With output "job" the second page goes to "job-2.png".
  p.pageOpen = false;
  p.pageNumber++;
  std::string path = p.output + "-" + std::to_string(p.pageNumber) + ".png";
  bool written = pictureWritePng(pictureOf(p.page, p.page.rect()), path.c_str());
  p.page = Surface{};
  dc.clipStale = true;
  if (!written) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  state().pages.push_back(path);
  return true;
}

// The DC's end: a page the program left open is not written.
struct LiveCount {
  LiveCount() { state().liveDcs++; }
  ~LiveCount() { state().liveDcs--; }
};

// make_shared remembers the type it built, so the count falls when the DC's pointer to the base
// PrinterDc lets go, without a virtual destructor.
struct CountedPrinterDc : PrinterDc {
  LiveCount counted;
};

}  // namespace

// The name may lack a terminator within bound, and the match is exact, case included. The result
// points into the printer list, so it must not be kept across platformTestSetPrinters or
// printerReset.
const PlatformTestPrinter *findPrinter(const char *name, size_t bound) {
  if (!name) return nullptr;
  size_t length = strnlen(name, bound);
  for (const PlatformTestPrinter &p : state().printers)
    if (p.name.size() == length && std::memcmp(p.name.data(), name, length) == 0) return &p;
  return nullptr;
}

const PlatformTestPrinter *defaultPrinter(void) {
  if (state().printers.empty()) return nullptr;
  // WIN.INI's "device": name, driver, port.
  char entry[256];
  GetProfileStringA("windows", "device", "", entry, sizeof entry);
  if (!entry[0]) return &state().printers.front();
  const char *comma = std::strchr(entry, ',');
  size_t length = comma ? size_t(comma - entry) : std::strlen(entry);
  // An entry naming an unknown printer gives null; only an empty entry falls back to the first
  // printer.
  return length < CCHDEVICENAME ? findPrinter(entry, length) : nullptr;
}

std::string portPath(const std::string &port) {
  if (port.find('/') != std::string::npos) return port;
  return printFolder() + "/" + port;
}

HDC createPrinterDc(const char *device, const void *devmode) {
  const auto *mode = static_cast<const DEVMODEA *>(devmode);
  // A device name wins over the one in the DEVMODE, which is looked at only when device is null.
  const PlatformTestPrinter *found =
      device ? findPrinter(device, CCHDEVICENAME)
             : mode ? findPrinter(reinterpret_cast<const char *>(mode->dmDeviceName), CCHDEVICENAME) : nullptr;
  if (!found) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  auto printer = std::make_shared<CountedPrinterDc>();
  // dmOrientation counts only when its bit in dmFields is set. The printer is copied, so later
  // changes to the list do not reach this DC.
  printer->printer = mode && (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE
                         ? turned(*found)
                         : *found;
  // This reference stays good after the std::move below, which hands over the pointer and leaves
  // the record where it is.
  const PlatformTestPrinter &p = printer->printer;
  HDC dc = createDeviceDc();
  if (!dc) return nullptr;
  DcObject *d = findDc(dc);
  d->printer = std::move(printer);
  // The headless printer gets the origin (30, 45) and the clip (30, 45, 1230, 1590).
  setDcView(dc, POINT{p.offsetX, p.offsetY},
            Region(RECT{p.offsetX, p.offsetY, p.offsetX + p.printableWidth, p.offsetY + p.printableHeight}));
  return dc;
}

int printerDeviceCaps(const PrinterDc &printer, int index) {
  const PlatformTestPrinter &p = printer.printer;
  switch (index) {
    case HORZRES: return p.printableWidth;
    case VERTRES: return p.printableHeight;
    case LOGPIXELSX: return p.dpiX;
    case LOGPIXELSY: return p.dpiY;
    // Millimetres are pixels * 25.4 / dpi, scaled by ten to stay in integers and rounded down:
    // 1200 * 254 / 1500 gives 203.
    case HORZSIZE: return int(int64_t(p.printableWidth) * 254 / (int64_t(p.dpiX) * 10));
    case VERTSIZE: return int(int64_t(p.printableHeight) * 254 / (int64_t(p.dpiY) * 10));
    case PHYSICALWIDTH: return p.width;
    case PHYSICALHEIGHT: return p.height;
    case PHYSICALOFFSETX: return p.offsetX;
    case PHYSICALOFFSETY: return p.offsetY;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LINECAPS: return LC_POLYLINE | LC_MARKER | LC_POLYMARKER | LC_WIDE | LC_STYLED | LC_WIDESTYLED | LC_INTERIORS;
    case COLORRES: return 24;
  }
  return 0;
}

// liveDcs is left alone, because DCs still open will each lower it when they end.
void printerReset() {
  PrinterState &s = state();
  s.printers.assign(1, platformTestHeadlessPrinter());
  s.pages.clear();
  s.passthrough.clear();
  s.documents.clear();
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

int Escape(HDC dc, int escape, int inCount, LPCSTR in, LPVOID out) {
  DcObject *d = findDc(dc);
  if (!d || !d->printer) return 0;
  PrinterDc &p = *d->printer;
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (!in || inCount < 4) return 0;
      int32_t asked;
      // Copied rather than read through a cast, since the caller's bytes need not be aligned.
      std::memcpy(&asked, in, sizeof asked);
      return asked == QUERYESCSUPPORT || asked == GETPHYSPAGESIZE || asked == GETPRINTINGOFFSET ||
                     (asked == PASSTHROUGH && p.printer.passthrough)
                 ? 1
                 : 0;
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (!out) return SP_ERROR;
      POINT point = escape == GETPHYSPAGESIZE ? POINT{p.printer.width, p.printer.height}
                                              : POINT{p.printer.offsetX, p.printer.offsetY};
      std::memcpy(out, &point, sizeof point);
      return 1;
    }
    case PASSTHROUGH: {
      if (!p.printer.passthrough || !in) return SP_ERROR;
      // The buffer is a 16-bit count and that many bytes; `inCount` is its
      // size, so the count may not reach past it.
      uint16_t count;
      if (inCount < static_cast<int>(sizeof count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
      }
      std::memcpy(&count, in, sizeof count);
      // With inCount 10 the count may be at most 8, the bytes left after the two it takes itself.
      if (count > inCount - static_cast<int>(sizeof count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
      }
      // Outside a document the bytes go to the port's own file.
      std::string path = p.document ? p.output : portPath(p.printer.port);
      FILE *file = std::fopen(path.c_str(), "ab");
      if (!file) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SP_ERROR;
      }
      size_t written = std::fwrite(in + sizeof count, 1, count, file);
      // Buffered bytes may reach the file only at the close, so its result decides success as
      // well. The log entry below is made even when the write failed.
      bool closed = std::fclose(file) == 0;
      state().passthrough.push_back(count);
      if (written != count || !closed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SP_ERROR;
      }
      return count;
    }
  }
  return 0;
}

int StartDocA(HDC dc, const DOCINFOA *info) {
  PrinterDc *p = printerOf(dc);
  if (!p) return SP_ERROR;
  if (!info || info->cbSize != DOCINFOA_SIZE || p->document) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // Tested before any field changes, so an injected failure leaves no document open.
  if (platformFaultHit("StartDocA")) return SP_ERROR;
  p->output = info->lpszOutput && *info->lpszOutput ? std::string(info->lpszOutput) : portPath(p->printer.port);
  p->document = true;
  p->pageOpen = false;
  p->pageNumber = 0;
  state().documents.push_back(PlatformTestDocument{info->lpszDocName ? info->lpszDocName : "", p->output});
  // The job number is the length of the document log, so it starts again at 1 after
  // platformTestTakeDocuments empties the log.
  return static_cast<int>(state().documents.size());
}

int StartPage(HDC dc) {
  PrinterDc *p = printerOf(dc);
  if (!p) return SP_ERROR;
  if (!p->document || p->pageOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (platformFaultHit("StartPage")) return SP_ERROR;
  // The surface covers the whole physical page, not just the printable part, so that the margins
  // appear in the PNG.
  if (!surfaceAllocate(p->page, p->printer.width, p->printer.height, 32)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return SP_ERROR;
  }
  // Fresh surface memory is zeroed, which would be a black page.
  whiten(p->page);
  p->pageOpen = true;
  findDc(dc)->clipStale = true;
  return 1;
}

int EndPage(HDC dc) {
  DcObject *d = findDc(dc);
  PrinterDc *p = printerOf(dc);
  if (!p) return SP_ERROR;
  if (!p->pageOpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // The driver sets the DC's attributes back, as real ones may.
  d->state.viewportOrigin = POINT{0, 0};
  return writePage(*d, *p) ? 1 : SP_ERROR;
}

int EndDoc(HDC dc) {
  DcObject *d = findDc(dc);
  PrinterDc *p = printerOf(dc);
  if (!p) return SP_ERROR;
  if (!p->document) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (platformFaultHit("EndDoc")) {
    p->document = false;  // the document is gone all the same
    return SP_ERROR;
  }
  // With no page open there is nothing to write, and that counts as success. The document ends
  // below even when the write fails.
  bool written = !p->pageOpen || writePage(*d, *p);
  p->document = false;
  return written ? 1 : SP_ERROR;
}

PlatformTestPrinter platformTestHeadlessPrinter(void) {
  PlatformTestPrinter p;
  p.name = "Headless Printer";
  p.port = "headless";
  p.width = 1275;
  p.height = 1650;
  p.offsetX = 30;
  p.offsetY = 45;
  p.printableWidth = 1200;
  p.printableHeight = 1545;
  p.dpiX = p.dpiY = 150;
  return p;
}

// All printers are checked before the list is replaced. An empty list is accepted and leaves no
// default printer.
bool platformTestSetPrinters(const std::vector<PlatformTestPrinter> &printers) {
  for (const PlatformTestPrinter &p : printers)
    if (!geometryValid(p)) return false;
  state().printers = printers;
  return true;
}

// Each take hands over the whole list and leaves an empty one in its place.
std::vector<std::string> platformTestTakePrintedPages(void) { return std::exchange(state().pages, {}); }
std::vector<int> platformTestTakePassthroughLog(void) { return std::exchange(state().passthrough, {}); }
std::vector<PlatformTestDocument> platformTestTakeDocuments(void) { return std::exchange(state().documents, {}); }
int platformTestPrinterDcCount(void) { return state().liveDcs; }
