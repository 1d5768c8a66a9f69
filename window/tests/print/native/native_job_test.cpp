// The native print job: page setup from the printer's geometry, the print
// and setup dialogs, documents, passthrough bytes and the stored form.
#include <cstring>
#include <functional>

#include "platform/gdi/png.h"
#include "runtime/vevent.h"
#include "runtime/vmem.h"
#include "runtime/vtimer.h"
#include "window/draw/vdraw_int.h"
#include "window/tests/print/native/native_test.h"

namespace printtest {
namespace {

void expectRect(const vrectFloat &r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, w);
  EXPECT_FLOAT_EQ(r.height, h);
}

// ---- page setup

TEST_F(NativeTest, PageSetupTakesTheImageablePartWithTheLeftMarginAsX) {
  PlatformTestPrinter p = platformTestHeadlessPrinter();
  p.width = 2550, p.height = 3300, p.offsetX = 75, p.offsetY = 75;
  p.printableWidth = 2400, p.printableHeight = 3150, p.dpiX = p.dpiY = 300;
  ASSERT_TRUE(platformTestSetPrinters({p}));
  vprint *job = make(vprintsysNativeGetClass());
  expectRect(job->paper, 0, 0, 612, 792);
  expectRect(job->page, 18, 18, 576, 756);
  POINT origin;
  GetViewportOrgEx(setupOf(job)->hDC, &origin);
  EXPECT_EQ(origin.x, -75);
  EXPECT_EQ(origin.y, -75);
}

TEST_F(NativeTest, OnTheDefaultPrinterPageXIsTheLeftMargin) {
  // Offset (30, 45), far margins (45, 60) at 150 dpi: a page whose x were
  // the right-hand margin would put the ink 7.2 points right of the
  // printable area, its right edge cut off.
  vprint *job = make(vprintsysNativeGetClass());
  expectRect(job->paper, 0, 0, 612, 792);
  expectRect(job->page, 14.4f, 28.8f, 576, 741.6f);
  EXPECT_LE(job->page.x + job->page.width, 612 - 45 * 72 / 150.0f);
}

TEST_F(NativeTest, WithoutAPrinterTheJobHasNoDcAndBeginDocRaisesNoDefaultPrinter) {
  ASSERT_TRUE(platformTestSetPrinters({}));
  vprint *job = make(vprintsysNativeGetClass());
  ASSERT_NE(setupOf(job), nullptr);
  EXPECT_EQ(setupOf(job)->hDC, nullptr);
  expectRect(job->page, 18, 7.92f, 594, 784.08f);  // the defaults stay
  EXPECT_EQ(raised([&] { vprintBeginDoc(job); }), &vprintsysNoDefaultPrinterClass);
  EXPECT_EQ(job->flags, 0u);
}

// ---- dialogs

struct DialogNote {
  int calls = 0, confirmed = -1;
};
DialogNote &note() {
  static DialogNote n;
  return n;
}
void noteCallback(vprint *, int confirmed) {
  note().calls++;
  note().confirmed = confirmed;
}

TEST_F(NativeTest, PrintDialogSetsThePageRange) {
  struct Case {
    PlatformTestPrintDlgAnswer answer;
    int32_t first, last;
  } cases[] = {{{true, 2, 3, 0}, 1, 2}, {{true, 0, 0, 0}, 0, -1}, {{true, 1, 1, 0}, 0, 0}};
  for (const Case &c : cases) {
    vprint *job = make(vprintsysNativeGetClass());
    vprintSetFirstPage(job, 7);
    platformTestScriptPrintDlg({c.answer});
    note() = {};
    vprintSetPrintCallback(job, noteCallback);
    vprintPrintDialog(job);
    EXPECT_EQ(note().calls, 1);
    EXPECT_EQ(note().confirmed, 1);
    EXPECT_EQ(job->firstPage, c.first);
    EXPECT_EQ(job->lastPage, c.last);
    EXPECT_NE(setupOf(job)->hDC, nullptr);
  }
}

TEST_F(NativeTest, FlagsCarryOverByTheThreeWayXor) {
  vprint *job = make(vprintsysNativeGetClass());
  EXPECT_EQ(setupOf(job)->Flags, DWORD(0x3100));
  // Pages, then all, then pages again: PD_PAGENUMS is remembered, kept
  // while the dialog clears it and dropped when the dialog sets it again.
  struct Step {
    bool print;
    PlatformTestPrintDlgAnswer answer;
    DWORD flags;
  } steps[] = {{true, {true, 2, 3, 0}, 0x3102}, {true, {true, 0, 0, 0}, 0x3102},
               {true, {true, 2, 3, 0}, 0x3100}, {false, {true, 0, 0, 0}, 0x3100}};
  for (const Step &s : steps) {
    platformTestScriptPrintDlg({s.answer});
    if (s.print) vprintPrintDialog(job);
    else vprintSetupDialog(job);
    EXPECT_EQ(setupOf(job)->Flags, s.flags);
  }
}

TEST_F(NativeTest, CancelCallsBackWithZeroAndLeavesNoDc) {
  vprint *job = make(vprintsysNativeGetClass());
  platformTestScriptPrintDlg({{false, 0, 0, 50}});
  note() = {};
  vprintSetSetupCallback(job, noteCallback);
  vprintSetupDialog(job);
  EXPECT_EQ(note().calls, 1);
  EXPECT_EQ(note().confirmed, 0);
  EXPECT_EQ(setupOf(job)->hDC, nullptr);
  EXPECT_EQ(setupOf(job)->Flags, DWORD(0x3100));
  EXPECT_EQ(platformTestPrinterDcCount(), 0);
  EXPECT_EQ(raised([&] { vprintBeginDoc(job); }), &vprintsysNoDefaultPrinterClass);
  EXPECT_EQ(job->flags & vprintDOCUMENT_OPEN, 0u);
}

TEST_F(NativeTest, TheDialogRunsItsHookAndToolkitTimersWhileItWaits) {
  vprint *job = make(vprintsysNativeGetClass());
  static int fired = 0;
  fired = 0;
  vtimer *timer = vtimerCreate();
  timer->callback = [](vtimer *) { fired++; };
  timer->nanoseconds = 200 * 1000 * 1000;
  vtimerStart(timer);
  platformTestScriptPrintDlg({{true, 0, 0, 1000}});
  platformTestTakePrintDlgHookLog();
  vprintPrintDialog(job);
  vtimerDestroy(timer);
  EXPECT_EQ(fired, 1);
  auto log = platformTestTakePrintDlgHookLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), UINT(WM_INITDIALOG));
  EXPECT_EQ(log.back(), UINT(WM_DESTROY));
  EXPECT_NE(std::find(log.begin(), log.end(), UINT(WM_TIMER)), log.end());
  EXPECT_EQ(platformTestTimerCount(), 0);  // the modal hook's timer went with the dialog
}

// ---- documents

TEST_F(NativeTest, DocumentNamesComeFromTheJobElseTheApplication) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintSetDocumentName(job, "Report");
  vprintBeginDoc(job);
  vprintEndDoc(job);
  vapplicationSetTitle(vapplicationGetCurrent(), vscribeLiteral("The App"));
  vprintSetDocumentName(job, nullptr);
  vprintBeginDoc(job);
  vprintEndDoc(job);
  auto docs = platformTestTakeDocuments();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].name, "Report");
  EXPECT_EQ(docs[1].name, "The App");
  EXPECT_EQ(docs[0].output, "./headless");
}

TEST_F(NativeTest, SpoolingWritesToPrintfileAndNeedsIt) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintSetSpool(job, 1);
  EXPECT_EQ(raisedWithMessage([&] { vprintBeginDoc(job); }),
            std::make_pair(&vexModuleStateClass, std::string("unable to get printfile preference")));
  EXPECT_EQ(job->flags & (vprintDOCUMENT_OPEN | vprintOPEN), 0u);
  setPref("printfile", "spooled.prn");
  vprintBeginDoc(job);
  vprintBeginPage(job);
  vprintEndPage(job);
  vprintEndDoc(job);
  EXPECT_EQ(platformTestTakePrintedPages(), std::vector<std::string>{"spooled.prn-1.png"});
}

// The message and error number of the State exception the body raises;
// "(none)" when it raises none or another.
std::pair<std::string, int> stateRaised(const std::function<void()> &body) {
  std::pair<std::string, int> got{"(none)", 0};
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *e = vexGetCurrentException();
    if (e->exClass == &vexModuleStateClass) got = {e->message ? e->message : "", e->errorNumber};
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

TEST_F(NativeTest, StartDocFailuresCloseTheDocument) {
  vprint *job = make(vprintsysNativeGetClass());
  platformTestFailNext("StartDocA", 1, 0);
  EXPECT_EQ(raised([&] { vprintBeginDoc(job); }), &vprintsysPrintingCanceledClass);
  EXPECT_EQ(job->flags, 0u);
  platformTestFailNext("StartDocA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(stateRaised([&] { vprintBeginDoc(job); }), std::make_pair(std::string("StartDoc Failed"), 5));
  EXPECT_EQ(job->flags, 0u);
  EXPECT_TRUE(platformTestTakeDocuments().empty());
}

// Page, document and passthrough calls the print system refuses raise
// State with the call's name and the system's error, after the job's page
// or document state has ended: the job can go on or be ended cleanly.
TEST_F(NativeTest, RefusedPageAndDocumentCallsRaiseAfterEndingTheirState) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintBeginDoc(job);
  platformTestFailNext("StartPage", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(stateRaised([&] { vprintBeginPage(job); }), std::make_pair(std::string("StartPage Failed"), 8));
  EXPECT_EQ(job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN), unsigned(vprintDOCUMENT_OPEN));
  vprintBeginPage(job);  // the next page goes through
  vprintEndPage(job);
  platformTestFailNext("EndDoc", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(stateRaised([&] { vprintEndDoc(job); }), std::make_pair(std::string("EndDoc Failed"), 5));
  EXPECT_EQ(job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN), 0u);
  EXPECT_EQ(platformTestTakePrintedPages(), std::vector<std::string>{"./headless-1.png"});

  // Spooled into a folder that does not exist: neither the page nor the
  // passthrough bytes can be written.
  vprintSetSpool(job, 1);
  setPref("printfile", "no-such-folder/spooled.prn");
  vprintBeginDoc(job);
  vprintBeginPage(job);
  EXPECT_EQ(stateRaised([&] { vprintEndPage(job); }), std::make_pair(std::string("EndPage Failed"), 5));
  EXPECT_EQ(job->flags & (vprintDOCUMENT_OPEN | vprintPAGE_OPEN), unsigned(vprintDOCUMENT_OPEN));
  const char bytes[] = "raw";
  EXPECT_EQ(stateRaised([&] { vprintWriteRaw(job, bytes, 3, 1); }),
            std::make_pair(std::string("PASSTHROUGH Failed"), 5));
  vprintEndDoc(job);
  EXPECT_TRUE(platformTestTakePrintedPages().empty());
}

TEST_F(NativeTest, WriteRawSendsChunksThroughPassthroughWhenTheDriverTakesIt) {
  std::string bytes(70000, 'x');
  for (bool passthrough : {true, false}) {
    PlatformTestPrinter p = platformTestHeadlessPrinter();
    p.passthrough = passthrough;
    ASSERT_TRUE(platformTestSetPrinters({p}));
    vprint *job = make(vprintsysNativeGetClass());
    vprintBeginDoc(job);
    vprintWriteRaw(job, bytes.data(), 35000, 2);
    vprintEndDoc(job);
    std::vector<int> expected;
    if (passthrough) expected = {32767, 32767, 4466};
    EXPECT_EQ(platformTestTakePassthroughLog(), expected);
  }
  EXPECT_EQ(fileText("./headless"), bytes);
}

TEST_F(NativeTest, TwoIdenticalPagesGiveIdenticalPictures) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintBeginDoc(job);
  for (int page = 0; page < 2; ++page) {
    vprintBeginPage(job);
    // Logical coordinates count from the physical page's corner: the
    // origin is set again after every EndPage.
    PatBlt(setupOf(job)->hDC, 100, 200, 40, 30, BLACKNESS);
    vprintEndPage(job);
  }
  vprintEndDoc(job);
  auto pages = platformTestTakePrintedPages();
  ASSERT_EQ(pages.size(), 2u);
  platform::gdi::Picture a, b;
  ASSERT_TRUE(platform::gdi::pictureReadPng(pages[0].c_str(), a));
  ASSERT_TRUE(platform::gdi::pictureReadPng(pages[1].c_str(), b));
  EXPECT_TRUE(platform::gdi::picturesEqual(a, b));
  EXPECT_EQ(a.at(100, 200), 0u);
  EXPECT_EQ(a.at(99, 200), 0xFFFFFFu);
}

TEST_F(NativeTest, PagesOutsideTheRangeMakeNoPage) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintSetFirstPage(job, 1);
  vprintSetLastPage(job, 1);
  vprintBeginDoc(job);
  for (int page = 0; page < 3; ++page) {
    vprintBeginPage(job);
    vprintEndPage(job);
  }
  vprintEndDoc(job);
  EXPECT_EQ(platformTestTakePrintedPages(), std::vector<std::string>{"./headless-1.png"});
}

TEST_F(NativeTest, APageDrawsThroughThePrinterTarget) {
  vprint *job = make(vprintsysNativeGetClass());
  vprintBeginDoc(job);
  vprintBeginPage(job);
  // The job is the target: its bounds are the physical page, its user
  // space in points from the page's bottom-left corner.
  const vrect *bounds = vdrawCurrentDriver->getDeviceBounds(_vdrawEngine.driverData);
  EXPECT_EQ(bounds->width, 1275);
  EXPECT_EQ(bounds->height, 1650);
  const vrect square[] = {{72, 72, 72, 36}};  // one inch by half an inch, an inch off the bottom left
  vdrawCurrentPathOps->rectFill(square, 1);
  vprintEndPage(job);
  vprintEndDoc(job);
  auto pages = platformTestTakePrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  platform::gdi::Picture page;
  ASSERT_TRUE(platform::gdi::pictureReadPng(pages[0].c_str(), page));
  // 150 dpi: x from 150 to 299, y (rows from the top) from 1650 - 225 to 1650 - 151.
  EXPECT_EQ(page.at(150, 1500 - 75), 0u);
  EXPECT_EQ(page.at(299, 1500 - 1), 0u);
  EXPECT_EQ(page.at(149, 1450), 0xFFFFFFu);
  EXPECT_EQ(page.at(300, 1450), 0xFFFFFFu);
  EXPECT_EQ(page.at(200, 1500), 0xFFFFFFu);
  EXPECT_EQ(page.at(200, 1424), 0xFFFFFFu);
}

// ---- the stored form

std::string opaque(vresource r, const char *tag) {
  uint32_t length = 0;
  void *bytes = nullptr;
  if (!vresourceTestGetOpaque(r, N(tag), &length, &bytes)) return "absent";
  std::string out(static_cast<const char *>(bytes), length);
  vmemFree(bytes);
  return out;
}

TEST_F(NativeTest, StoreWritesTheThreeBlocksAndLoadMakesTheDcFromTheDevMode) {
  vprint *job = make(vprintsysNativeGetClass());
  platformTestScriptPrintDlg({{true, 2, 5, 0}});
  vprintPrintDialog(job);
  vresource stored = scratch.dict("job");
  vobjectStore(&job->object, stored);
  std::string image = opaque(stored, "MSWPrintDlg");
  // 66 bytes: lStructSize, Flags 0x3102, pages 2 to 5, nMaxPage 0xFFFF, no
  // handle or pointer.
  const unsigned char golden[66] = {66, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x31,
                                    0, 0, 2, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(image, std::string(reinterpret_cast<const char *>(golden), 66));
  EXPECT_EQ(opaque(stored, "MSWDevMode").size(), 148u);
  EXPECT_EQ(opaque(stored, "MSWDevNames").size(), 8u);

  platformTestScriptPrintDlg({});
  auto *loaded = reinterpret_cast<vprint *>(vobjectLoadNew(stored));
  jobs.push_back(loaded);
  PRINTDLGA *pd = setupOf(loaded);
  ASSERT_NE(pd->hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(pd->hDC, HORZRES), 1200);
  EXPECT_EQ(pd->Flags, DWORD(0x3102));
  EXPECT_EQ(pd->nFromPage, 2);
  EXPECT_EQ(pd->nToPage, 5);
  EXPECT_NE(pd->lpfnPrintHook, nullptr);
  EXPECT_EQ(GlobalSize(pd->hDevNames), 8u);
  expectRect(loaded->page, 14.4f, 28.8f, 576, 741.6f);
}

const vrectFloat kLetter = {0, 0, 612, 792};

// Stored blocks are outside input: each case stores the blocks given over
// a stored job and loads it back.
TEST_F(NativeTest, StoredBlocksOfAnyShapeLoadSafely) {
  struct Case {
    const char *name;
    int printDlg, devMode, devNames;  // lengths; -1 absent
    const char *device;               // the DEVMODE's name
    bool dc;
    DWORD flags;
    DWORD stored = 0x3102;
    const char *shown = nullptr;  // the loaded DEVMODE's name, when checked
    int namesSize = -1;           // the loaded DEVNAMES block's size (0: none), when checked
  } cases[] = {
      {"whole", 66, 148, 8, "Headless Printer", true, 0x3102, 0x3102, "Headless Printer", 8},
      {"short print record: the default printer", 65, 148, 8, "Headless Printer", true, 0x3100},
      {"long print record", 67, 148, 8, "Headless Printer", true, 0x3100},
      {"names alone: the default printer's blocks", 66, -1, 8, "", true, 0x3102},
      {"short devmode: the default printer's", 66, 147, 8, "A printer name of 31 characters", true, 0x3102, 0x3102,
       "Headless Printer"},
      {"long devmode: the default printer's", 66, 149, 8, "A printer name of 31 characters", true, 0x3102, 0x3102,
       "Headless Printer"},
      {"short names: none kept", 66, 148, 7, "Headless Printer", true, 0x3102, 0x3102, "Headless Printer", 0},
      {"long names: none kept", 66, 148, 9, "Headless Printer", true, 0x3102, 0x3102, "Headless Printer", 0},
      {"31-character name, the longest", 66, 148, 8, "A printer name of 31 characters", true, 0x3102, 0x3102,
       "A printer name of 31 characters", 8},
      {"32 characters: read as the first 31", 66, 148, 8, "A printer name of 31 characters.", true, 0x3102, 0x3102,
       "A printer name of 31 characters"},
      {"absent printer: no DC", 66, 148, 8, "Gone Printer", false, 0x3102},
      {"unterminated name", 66, 148, -1, "0123456789012345678901234567890123456789", false, 0x3102},
      // Bits asking one call for something are dropped: stored, they would
      // make every later dialog fail (no dialog with blocks held) or show
      // the setup dialog for the print dialog.
      {"request bits", 66, 148, 8, "Headless Printer", true, 0x3102, 0x0542},
  };
  PlatformTestPrinter longest = platformTestHeadlessPrinter();
  longest.name = "A printer name of 31 characters";
  ASSERT_TRUE(platformTestSetPrinters({platformTestHeadlessPrinter(), longest}));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vresource r = scratch.dict(c.name);
    vresourceStoreFloatRect(&kLetter, vresourceMake(r, N("Paper")));
    vresourceStoreFloatRect(&kLetter, vresourceMake(r, N("Page")));
    vresourceSetInteger(r, N("Flags"), 0);
    vresourceSetTag(r, N("Class"), N("vprintsysNative"));
    std::string image(std::max(c.printDlg, 0), '\0');
    if (c.printDlg >= 34) {
      image[0] = 66;
      image[20] = static_cast<char>(c.stored & 0xFF), image[21] = static_cast<char>(c.stored >> 8);
    }
    if (c.printDlg >= 0) vresourceSetOpaque(r, N("MSWPrintDlg"), image.data(), uint32_t(image.size()));
    std::string mode(std::max(c.devMode, 0), '\0');
    std::memcpy(mode.data(), c.device, std::min<size_t>(std::strlen(c.device), mode.size()));
    if (c.devMode >= 0) vresourceSetOpaque(r, N("MSWDevMode"), mode.data(), uint32_t(mode.size()));
    const char names[9] = {8, 0, 17, 0, 34, 0, 0, 0, 0};  // 9: room for the long row
    if (c.devNames >= 0) vresourceSetOpaque(r, N("MSWDevNames"), names, uint32_t(c.devNames));
    vprintsysNativeGetClass();
    auto *loaded = reinterpret_cast<vprint *>(vobjectLoadNew(r));
    jobs.push_back(loaded);
    PRINTDLGA *pd = setupOf(loaded);
    EXPECT_EQ(pd->hDC != nullptr, c.dc);
    EXPECT_EQ(pd->Flags, c.flags);
    if (c.shown) {
      ASSERT_NE(pd->hDevMode, nullptr);
      auto *mode = static_cast<const DEVMODEA *>(GlobalLock(pd->hDevMode));
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(mode->dmDeviceName)), c.shown);
      GlobalUnlock(pd->hDevMode);
    }
    if (c.namesSize >= 0) {
      EXPECT_EQ(pd->hDevNames ? int(GlobalSize(pd->hDevNames)) : 0, c.namesSize);
    }
    if (!c.dc) {
      EXPECT_EQ(raised([&] { vprintBeginDoc(loaded); }), &vprintsysNoDefaultPrinterClass);
    }
    // A later dialog works, with the printer the job has or the default one.
    platformTestScriptPrintDlg({{true, 2, 3, 0}});
    vprintPrintDialog(loaded);
    EXPECT_NE(pd->hDC, nullptr);
    EXPECT_EQ(loaded->firstPage, 1);
  }
}

}  // namespace
}  // namespace printtest
