// The virtual printers and the print dialog: printer DCs, their escapes and
// capabilities, documents written as pages and passthrough files, and
// PrintDlgA's records and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/png.h"
#include "platform/gdi/printer_testing.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

using platform::gdi::Picture;

// Every test here starts with NEMBRA_PRINT_DIR set to ".", so output lands in the working
// directory and is expected under paths such as "./headless" and "./headless-1.png". The last test
// unsets the variable, and SetUp sets it again for whichever test comes next.
class Printer : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("NEMBRA_PRINT_DIR", ".", 1); }
  // The caller owns the DC and must pass it to DeleteDC. A null mode leaves the printer's own
  // geometry, 1200 by 1545 printable pixels.
  HDC headless(const DEVMODEA *mode = nullptr) { return CreateDCA("WINSPOOL", "Headless Printer", nullptr, mode); }
};

// A failed read is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller gets a Picture either way, so check its size before probing pixels.
Picture readPage(const std::string &path) {
  Picture p;
  EXPECT_TRUE(platform::gdi::pictureReadPng(path.c_str(), p)) << path;
  return p;
}

TEST_F(Printer, PrinterDcsAreMadeOnlyForKnownNamesBoundedBy32Bytes) {
  EXPECT_EQ(CreateDCA("WINSPOOL", "No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  DEVMODEA mode{};
  std::memset(mode.dmDeviceName, 'A', sizeof mode.dmDeviceName);  // no terminator inside 32 bytes
  // With no device argument the printer's name is taken from the DEVMODE. Here that is 32 times
  // 'A', which matches no printer.
  EXPECT_EQ(CreateDCA("WINSPOOL", nullptr, nullptr, &mode), nullptr);
  // A device name of exactly 32 bytes without a terminator, alone in its
  // memory: read no further than 32 bytes (the sanitizer build sees it).
  std::unique_ptr<char[]> unterminated(new char[32]);
  std::memset(unterminated.get(), 'A', 32);
  EXPECT_EQ(CreateDCA("WINSPOOL", unterminated.get(), nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  std::memset(&mode, 0, sizeof mode);
  std::strcpy(reinterpret_cast<char *>(mode.dmDeviceName), "Headless Printer");
  HDC dc = CreateDCA("WINSPOOL", nullptr, nullptr, &mode);
  ASSERT_NE(dc, nullptr);
  // Exactly one DC is counted, so the refused creations above left none behind.
  EXPECT_EQ(platformTestPrinterDcCount(), 1);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(platformTestPrinterDcCount(), 0);
}

TEST_F(Printer, CapabilitiesAndEscapesDescribeTheGeometryAndLandscapeTurnsIt) {
  DEVMODEA landscape{};
  landscape.dmFields = DM_ORIENTATION;
  landscape.dmOrientation = DMORIENT_LANDSCAPE;
  // At 150 dpi the page of 1275 by 1650 is 8.5 by 11 inches. Across, 30 + 1200 leaves 45 pixels on
  // the right; down, 45 + 1545 leaves 60 at the bottom. Landscape swaps the two members of each
  // pair, the offset included.
  struct Case {
    const DEVMODEA *mode;
    int horz, vert;
    POINT size, offset;
  } cases[] = {{nullptr, 1200, 1545, {1275, 1650}, {30, 45}}, {&landscape, 1545, 1200, {1650, 1275}, {45, 30}}};
  for (const Case &c : cases) {
    HDC dc = headless(c.mode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 150);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 150);
    POINT size{}, offset{};
    // Both escapes take no input, write a POINT through the last argument and return 1. The values
    // are device pixels of the whole sheet, not of the printable area.
    EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
    EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset), 1);
    EXPECT_EQ(size.x, c.size.x);
    EXPECT_EQ(size.y, c.size.y);
    EXPECT_EQ(offset.x, c.offset.x);
    EXPECT_EQ(offset.y, c.offset.y);
    DeleteDC(dc);
  }
}

TEST_F(Printer, QueryEscSupportAnswersForTheEscapesAndPassthroughIsSwitchable) {
  for (bool passthrough : {true, false}) {
    PlatformTestPrinter p = platformTestHeadlessPrinter();
    p.passthrough = passthrough;
    // Setting the list replaces the printers of the round before, so the DC made next sees this
    // round's passthrough flag.
    ASSERT_TRUE(platformTestSetPrinters({p}));
    HDC dc = headless();
    for (int32_t escape : {8, 12, 13, 19, 20, 0}) {
      // 19 is PASSTHROUGH, the one answer that follows the printer's flag. 8, 12 and 13 are
      // supported in both rounds, 20 and 0 in neither.
      int expected = escape == 19 ? passthrough : (escape == 8 || escape == 12 || escape == 13);
      EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<const char *>(&escape), nullptr), expected) << escape;
    }
    // The asked escape needs 4 bytes: 3 answer nothing.
    int32_t passthroughEscape = PASSTHROUGH;
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 3, reinterpret_cast<const char *>(&passthroughEscape), nullptr), 0);
    // The count must fit the buffer's size: 3 bytes after the count in a
    // buffer of 5 is the most, 4 or a buffer too short for the count are
    // refused before anything is written.
    char chunk[5] = {3, 0, 'a', 'b', 'c'};
    // The first two bytes hold the count, 3, low byte first. A size of 4 leaves only 2 bytes for
    // data, so the count does not fit; a size of 1 cannot even hold the count; 5 is exactly 2 + 3
    // and returns the 3 bytes taken.
    EXPECT_EQ(Escape(dc, PASSTHROUGH, 4, chunk, nullptr), SP_ERROR);
    EXPECT_EQ(Escape(dc, PASSTHROUGH, 1, chunk, nullptr), SP_ERROR);
    EXPECT_EQ(Escape(dc, PASSTHROUGH, 5, chunk, nullptr), passthrough ? 3 : SP_ERROR);
    DeleteDC(dc);
  }
  // One entry for both rounds: the refused chunks and the round with passthrough off log nothing.
  EXPECT_EQ(platformTestTakePassthroughLog(), std::vector<int>{3});
  // The file holds only the data, without the two count bytes. No StartDocA was needed for the
  // chunk to reach it.
  std::ifstream in("./headless", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "abc");
  // Other DCs know no escapes.
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  int32_t escape = GETPHYSPAGESIZE;
  EXPECT_EQ(Escape(screen, QUERYESCSUPPORT, 4, reinterpret_cast<const char *>(&escape), nullptr), 0);
  DeleteDC(screen);
}

// Each limit of a printer's geometry: the last value taken and the first
// refused.
TEST_F(Printer, RefusesGeometryOutOfRange) {
  struct Row {
    const char *name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(PlatformTestPrinter &);
    bool taken;
  } rows[] = {
      {"printable area reaching the page's edge", [](PlatformTestPrinter &p) { p.printableWidth = p.width - p.offsetX; },
       true},
      {"printable area one past it", [](PlatformTestPrinter &p) { p.printableWidth = p.width - p.offsetX + 1; },
       false},
      {"offset 0", [](PlatformTestPrinter &p) { p.offsetX = 0; }, true},
      {"offset -1", [](PlatformTestPrinter &p) { p.offsetX = -1; }, false},
      {"1 dpi", [](PlatformTestPrinter &p) { p.dpiY = 1; }, true},
      {"0 dpi", [](PlatformTestPrinter &p) { p.dpiY = 0; }, false},
      {"10000 dpi", [](PlatformTestPrinter &p) { p.dpiX = 10000; }, true},
      {"10001 dpi", [](PlatformTestPrinter &p) { p.dpiX = 10001; }, false},
      {"a page of 2^26 pixels",
       [](PlatformTestPrinter &p) {
         // 8192 * 8192 is 67108864, exactly 2^26. The row after it adds one line of 8192 pixels
         // and is refused.
         p.width = 8192;
         p.height = 8192;
       },
       true},
      {"a page one row more",
       [](PlatformTestPrinter &p) {
         p.width = 8192;
         p.height = 8193;
       },
       false},
      {"a name of 31 characters", [](PlatformTestPrinter &p) { p.name = std::string(31, 'n'); }, true},
      {"a name of 32", [](PlatformTestPrinter &p) { p.name = std::string(32, 'n'); }, false},
  };
  for (const Row &row : rows) {
    // Each row changes a fresh copy of the headless printer, so only the changed members can
    // decide the answer and no row depends on the one before.
    PlatformTestPrinter p = platformTestHeadlessPrinter();
    row.change(p);
    EXPECT_EQ(platformTestSetPrinters({p}), row.taken) << row.name;
  }
}

TEST_F(Printer, PagesAreWholePhysicalPagesWithWhiteMarginsAndClippedInk) {
  HDC dc = headless();
  DOCINFOA info{};
  info.cbSize = DOCINFOA_SIZE;
  info.lpszDocName = "Doc";
  EXPECT_GT(StartDocA(dc, &info), 0);
  // The refusal leaves the first document open, since StartPage below still succeeds.
  EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);  // one at a time
  EXPECT_GT(StartPage(dc), 0);
  // Logical (0, 0) is the printable area's corner; a black page everywhere.
  EXPECT_TRUE(PatBlt(dc, -100, -100, 2000, 2000, BLACKNESS));
  // This comes after the drawing, so it moves no ink. It is there to give EndPage an origin to
  // reset.
  SetViewportOrgEx(dc, -30, -45, nullptr);
  EXPECT_GT(EndPage(dc), 0);
  // Starting at 1, 1 keeps a GetViewportOrgEx that wrote nothing from passing for a reset origin.
  POINT origin{1, 1};
  GetViewportOrgEx(dc, &origin);
  EXPECT_EQ(origin.x, 0);  // EndPage set it back
  EXPECT_EQ(origin.y, 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  auto pages = platformTestTakePrintedPages();
  ASSERT_EQ(pages, std::vector<std::string>{"./headless-1.png"});
  Picture page = readPage(pages[0]);
  // The size is asserted, not just expected, because the probes below index into the picture.
  ASSERT_EQ(page.width, 1275);
  ASSERT_EQ(page.height, 1650);
  // Ink must fill x from 30 to 1229 (30 + 1200 - 1) and y from 45 to 1589 (45 + 1545 - 1). Each
  // pair of probes sits on both sides of one edge. The black rectangle runs from device -70, -55
  // to past the sheet's far edges, so the white margins can come only from clipping.
  struct Probe {
    int x, y;
    uint32_t pixel;
  } probes[] = {{29, 100, 0xFFFFFF}, {30, 100, 0},       {1229, 100, 0},       {1230, 100, 0xFFFFFF},
                {100, 44, 0xFFFFFF}, {100, 45, 0},       {100, 1589, 0},       {100, 1590, 0xFFFFFF}};
  for (const Probe &p : probes) EXPECT_EQ(page.at(p.x, p.y), p.pixel) << p.x << "," << p.y;
  auto docs = platformTestTakeDocuments();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Doc");
  EXPECT_EQ(docs[0].output, "./headless");
  DeleteDC(dc);
}

TEST_F(Printer, StartDocFailuresAndWrongRecords) {
  HDC dc = headless();
  DOCINFOA info{};
  info.cbSize = 40;  // the host size is not the size the call checks
  EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  info.cbSize = DOCINFOA_SIZE;
  // Arms a single failure of the next StartDocA with the given error. The size has to be right by
  // now, so that the access error cannot be mistaken for the parameter error above.
  platformTestFailNext("StartDocA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // no document was started
  EXPECT_TRUE(platformTestTakeDocuments().empty());
  DeleteDC(dc);
}

TEST_F(Printer, StretchDIBitsDrawsOnThePageAndFailsWhenArmed) {
  HDC dc = headless();
  DOCINFOA info{};
  info.cbSize = DOCINFOA_SIZE;
  StartDocA(dc, &info);
  // Between pages nothing is drawn.
  uint32_t blue[4] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  // The same 2 by 2, 32-bit picture as bmi below, so a call that draws nothing here differs from
  // the later one only in having no open page.
  BITMAPINFO one{};
  one.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  PatBlt(dc, 0, 0, 50, 50, BLACKNESS);
  StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, blue, &one, DIB_RGB_COLORS, SRCCOPY);
  Rectangle(dc, 0, 0, 20, 20);
  // With a document open but no page started there is no pixel to read, so the answer is
  // CLR_INVALID rather than a colour.
  EXPECT_EQ(platformTestGetPixel(dc, 5, 5), CLR_INVALID);
  StartPage(dc);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 2;
  bmi.bmiHeader.biHeight = 2;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  uint32_t bits[4] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  // The result counts source scan lines, 2, not the 10 rows covered on the page.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
  // A 32-bit DIB pixel keeps blue in its low byte, while a COLORREF keeps red there. 0x0000FF in
  // the bits therefore reads back as RGB(0, 0, 255).
  EXPECT_EQ(platformTestGetPixel(dc, 5, 5), RGB(0, 0, 255));
  platformTestFailNext("StretchDIBits", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(StretchDIBits(dc, 20, 0, 10, 10, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
  // The failed call aimed at x 20 to 29, where nothing else was drawn, so the page must still be
  // white there.
  EXPECT_EQ(platformTestGetPixel(dc, 25, 5), RGB(255, 255, 255));
  DeleteDC(dc);
}

// ---- the print dialog

HGLOBAL block(const void *bytes, size_t size) {
  // The handle passes to the caller, who stores it in a PRINTDLGA and frees it through release or
  // GlobalFree.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  std::memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

std::string deviceName(HGLOBAL mode) {
  auto *m = static_cast<const DEVMODEA *>(GlobalLock(mode));
  // The name field may fill all 32 bytes without a terminator, so the length is bounded. The copy
  // is made before the block is unlocked.
  std::string name(reinterpret_cast<const char *>(m->dmDeviceName), strnlen(reinterpret_cast<const char *>(m->dmDeviceName), 32));
  GlobalUnlock(mode);
  return name;
}

// Frees whichever of the three handles are set, but does not clear them, so call it once per
// record.
void release(PRINTDLGA &pd) {
  if (pd.hDC) DeleteDC(pd.hDC);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

UINT_PTR CALLBACK quietHook(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(Printer, ReturnDefaultMakesTheDefaultPrintersBlocksWithoutADialog) {
  PRINTDLGA pd{};
  pd.lStructSize = PRINTDLGA_SIZE;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(platformTestTakePrintDlgCount(), 0);
  EXPECT_EQ(deviceName(pd.hDevMode), "Headless Printer");
  EXPECT_EQ(GlobalSize(pd.hDevMode), 148u);
  // The offsets count from the start of the block, so each string is found by adding its offset to
  // names.
  auto *names = static_cast<const char *>(GlobalLock(pd.hDevNames));
  DEVNAMES offsets;
  std::memcpy(&offsets, names, sizeof offsets);
  EXPECT_STREQ(names + offsets.wDriverOffset, "winspool");
  EXPECT_STREQ(names + offsets.wDeviceOffset, "Headless Printer");
  EXPECT_STREQ(names + offsets.wOutputOffset, "headless");
  GlobalUnlock(pd.hDevNames);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 1200);
  release(pd);

  // The WIN.INI entry names the default printer.
  platformTestProfileSet("windows", "device", "Other,winspool,other");
  PRINTDLGA none{};
  none.lStructSize = PRINTDLGA_SIZE;
  none.Flags = PD_RETURNDEFAULT;
  EXPECT_FALSE(PrintDlgA(&none));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(PDERR_NODEFAULTPRN));
}

TEST_F(Printer, PrintDlgFailures) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(PRINTDLGA);  // the host size is refused
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
  pd.lStructSize = PRINTDLGA_SIZE;
  // The armed error code is 0; the caller learns of the failure through CommDlgExtendedError as
  // CDERR_INITIALIZATION.
  platformTestFailNext("PrintDlgA", 1, 0);
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
  ASSERT_TRUE(platformTestSetPrinters({}));
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(PDERR_NODEFAULTPRN));
  // All three calls failed before a dialog was counted.
  EXPECT_EQ(platformTestTakePrintDlgCount(), 0);
}

TEST_F(Printer, TheBlocksNameThePrinterReadInsideThemElseTheDefault) {
  // An offset past the block names nothing readable: the dialog shows the
  // default printer, here none.
  ASSERT_TRUE(platformTestSetPrinters({}));
  // The block is just these 8 bytes, so the device offset of 200 lies far outside it.
  DEVNAMES names{8, 200, 8, 0};
  PRINTDLGA pd{};
  pd.lStructSize = PRINTDLGA_SIZE;
  pd.hDevNames = block(&names, sizeof names);
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(PDERR_NODEFAULTPRN));
  PlatformTestPrinter other = platformTestHeadlessPrinter();
  other.name = "Other Printer";
  // The first printer listed acts as the default. With "Other Printer" in front, getting "Headless
  // Printer" below proves the name came from the block and not from the fallback.
  ASSERT_TRUE(platformTestSetPrinters({other, platformTestHeadlessPrinter()}));
  // A name running to the block's end without a terminator is read only
  // inside the block.
  char bytes[8 + 16];
  DEVNAMES at{8, 8, 8, 0};
  std::memcpy(bytes, &at, 8);
  // The 16 characters fill bytes 8 to 23, the last of the block, leaving no room for a terminator.
  std::memcpy(bytes + 8, "Headless Printer", 16);
  GlobalFree(pd.hDevNames);
  pd.hDevNames = block(bytes, sizeof bytes);
  platformTestScriptPrintDlg({{true, 0, 0, 0}});
  EXPECT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(deviceName(pd.hDevMode), "Headless Printer");
  // A DEVMODE naming a printer that went: the default one.
  auto *mode = static_cast<DEVMODEA *>(GlobalLock(pd.hDevMode));
  std::strcpy(reinterpret_cast<char *>(mode->dmDeviceName), "Gone Printer");
  GlobalUnlock(pd.hDevMode);
  platformTestScriptPrintDlg({{true, 0, 0, 0}});
  EXPECT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(deviceName(pd.hDevMode), "Other Printer");
  release(pd);
}

TEST_F(Printer, ScriptedDialogsRunAWindowWithTheHookAndAnswer) {
  // An answer holds whether the dialog is confirmed, the first and last page, and the wait in
  // milliseconds. Pages 2 to 3 set PD_PAGENUMS and both page fields; pages 0 to 0 leave the flag
  // clear; the third case cancels.
  struct Case {
    PlatformTestPrintDlgAnswer answer;
    BOOL result;
    DWORD pageNums;
    WORD from, to;
  } cases[] = {{{true, 2, 3, 500}, TRUE, PD_PAGENUMS, 2, 3}, {{true, 0, 0, 200}, TRUE, 0, 0, 0}, {{false, 0, 0, 100}, FALSE, 0, 0, 0}};
  for (const Case &c : cases) {
    platformTestScriptPrintDlg({c.answer});
    PRINTDLGA pd{};
    pd.lStructSize = PRINTDLGA_SIZE;
    pd.Flags = PD_RETURNDC | PD_ENABLEPRINTHOOK;
    pd.lpfnPrintHook = quietHook;
    DWORD before = GetTickCount();
    EXPECT_EQ(PrintDlgA(&pd), c.result);
    // The equality is exact, so the tick count has to advance by the scripted wait and nothing
    // more.
    EXPECT_EQ(GetTickCount() - before, c.answer.waitMs);
    EXPECT_EQ(platformTestTakePrintDlgCount(), 1);
    auto log = platformTestTakePrintDlgHookLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), UINT(WM_INITDIALOG));
    EXPECT_EQ(log.back(), UINT(WM_DESTROY));
    EXPECT_EQ(pd.Flags & PD_PAGENUMS, c.pageNums);
    if (c.result) {
      EXPECT_NE(pd.hDC, nullptr);
      EXPECT_EQ(pd.nFromPage, c.from);
      EXPECT_EQ(pd.nToPage, c.to);
    } else {
      EXPECT_EQ(pd.hDC, nullptr);
      // Cancelling and failing both return FALSE. An extended error of 0 is what tells a cancel
      // apart.
      EXPECT_EQ(CommDlgExtendedError(), 0u);
    }
    release(pd);
    EXPECT_EQ(platformTestWindowCount(), 0);
  }
}

}  // namespace

namespace {

// Throws an int from the first message, the type EXPECT_THROW names below.
UINT_PTR CALLBACK throwingHook(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) throw 7;
  return 0;
}

TEST_F(Printer, AHookLeavingByAnExceptionTakesTheDialogWindowAlong) {
  PRINTDLGA pd{};
  pd.lStructSize = PRINTDLGA_SIZE;
  pd.Flags = PD_RETURNDC | PD_ENABLEPRINTHOOK;
  pd.lpfnPrintHook = throwingHook;
  EXPECT_THROW(PrintDlgA(&pd), int);
  EXPECT_EQ(platformTestWindowCount(), 0);
  // WM_INITDIALOG only: the window went without calling the hook again.
  EXPECT_EQ(platformTestTakePrintDlgHookLog(), std::vector<UINT>{WM_INITDIALOG});
  EXPECT_EQ(pd.hDC, nullptr);
}

}  // namespace

namespace {

TEST_F(Printer, UnscriptedTheDialogConfirmsAllPagesAndPagesGoToThePrintFolder) {
  PRINTDLGA pd{};
  pd.lStructSize = PRINTDLGA_SIZE;
  // PD_PAGENUMS goes in set and must come back clear, which shows that the dialog chose all pages
  // rather than leaving the caller's flag alone.
  pd.Flags = PD_RETURNDC | PD_PAGENUMS;
  DWORD before = GetTickCount();
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(pd.Flags & PD_PAGENUMS, 0u);
  EXPECT_LE(GetTickCount() - before, 1u);
  // Without NEMBRA_PRINT_DIR: "prints" under the home folder, made when
  // missing.
  ::unsetenv("NEMBRA_PRINT_DIR");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ::setenv("HOME", here, 1);
  DOCINFOA info{};
  info.cbSize = DOCINFOA_SIZE;
  // The DC was made while the variable still held ".", yet the page is expected under HOME. The
  // folder is thus looked up after the DC is created, not fixed with it.
  ASSERT_GT(StartDocA(pd.hDC, &info), 0);
  StartPage(pd.hDC);
  EndPage(pd.hDC);
  EndDoc(pd.hDC);
  EXPECT_EQ(platformTestTakePrintedPages(), std::vector<std::string>{std::string(here) + "/prints/headless-1.png"});
  Picture page = readPage(std::string(here) + "/prints/headless-1.png");
  EXPECT_EQ(page.width, 1275);
  release(pd);
}

}  // namespace
