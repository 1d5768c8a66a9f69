// Window printing: the Print command makes a job of the class "printclass"
// names, runs its print dialog and prints the window (frame copied from
// the screen, client area drawn again) on one page; through a colour
// PostScript job the page is rendered by the outside reader and compared
// with golden pictures (tools/update-golden.sh WindowPrint makes them; they
// assume Debian 12's reader).
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/png.h"
#include "platform/gdi/printer_testing.h"
#include "platform/tests/gdi/golden.h"
#include "platform/windows/windows_testing.h"
#include "window/driver/vdrawmsw.h"
#include "window/print/vprintsys.h"
#include "window/tests/native/native_test.h"
#include "window/tests/print/native/native_test.h"

namespace windowprint {
namespace {

using nativetest::R;

// What the test windows draw: a black frame and a filled square in the
// foreground colour, or nothing; or a raise in the middle of the page.
enum class Drawing { Shapes, Nothing, Raise };
Drawing drawing = Drawing::Shapes;

void drawTestWindow(vwindow *window) {
  if (drawing == Drawing::Nothing) return;
  // Raises only on the page, not when the screen is painted.
  if (drawing == Drawing::Raise && vdrawCurrentDriver != &vdrawMSWDriver) _vexGenerate(&vexValueClass, vexSetMessage, "the drawing failed", vexEND);
  const vrect square[] = {{20, 20, 100, 80}};
  vdrawCurrentPathOps->rectFill(square, 1);
  vdrawCurrentOps->setLineWidth(4);
  const vrect outline[] = {{10, 10, static_cast<int16_t>(window->rect.width - 20),
                            static_cast<int16_t>(window->rect.height - 20)}};
  vdrawCurrentPathOps->rectStroke(outline, 1);
}

vclass *testWindowClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "printtestWindow", vclassSlot(vwindowSLOT_DRAW, drawTestWindow));
}

class WindowPrint : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    ::setenv("NEMBRA_PRINT_DIR", ".", 1);
    NativeTest::SetUp();
    vdrawMSWInstallHooks();
    vprintInstallWindowPrinting();
    drawing = Drawing::Shapes;
    printtest::captured().clear();
    vresource fonts = scratch.dict("fonts");
    vresource family = vresourceCreate(fonts, wintest::N("system"), vresDICTIONARY);
    vresourceSetString(family, wintest::N("medium"), "Courier", 7);
    vprefSetFromResource(vprefGetRoot(), vscribeLiteral("printfontdict"), fonts);
  }

  vwindow *window(vrect rect, bool open = true) {
    auto *w = reinterpret_cast<vwindow *>(vinstanceCreate(testWindowClass()));
    made.push_back(w);
    vwindowSetStyle(w, vwindowSTYLE_DEFAULT);
    vwindowSetRect(w, &rect);
    vwindowSetTitle(w, vscribeLiteral("Printed"));
    if (open) vwindowOpen(w);
    veventFlush();  // its first exposure drawn
    return w;
  }

  // The Print command, then the event loop's turn (the job is destroyed
  // later).
  void print(vwindow *w) {
    printtest::setPref("printclass", printClass);
    vobjectIssueSelector(&w->object, vwindowSELECTOR_PRINT, nullptr);
    veventFlush();
  }

  // The captured PostScript document rendered and compared.
  void expectPage(const char *golden) {
    printtest::Reading r = printtest::readWithGs(printtest::captured(), "printed-page.png", false);
    ASSERT_EQ(r.status, 0) << r.output;
    expectGoldenFile(golden, "printed-page.png");
  }

  wintest::Scratch scratch;
  // Set just before the command: the native window system's start-up
  // enters "vprintsysNative".
  const char *printClass = "printtestCaptureColour";
};

TEST_F(WindowPrint, AColourPostScriptJobPrintsTheWindowAtItsScreenSize) {
  printtest::captureClass(true);
  // 480 pixels on the 96-dpi screen: 360 points.
  window(R(100, 100, 480, 300));
  print(made.back());
  // The page's bounding box: 18 points inside the imageable area's top-left
  // corner, 360 points wide and the window's height of 300 pixels as 225.
  EXPECT_NE(printtest::captured().find("%%BoundingBox: 36 528 402 774"), std::string::npos);
  expectPage("PrintedWindowColour");
  EXPECT_FALSE(vwindowIsBlocked(made.back()));
}

TEST_F(WindowPrint, AWindowDrawingNothingPrintsFrameAndBackground) {
  printtest::captureClass(true);
  drawing = Drawing::Nothing;
  window(R(100, 100, 240, 160));
  print(made.back());
  expectPage("PrintedWindowEmpty");
}

TEST_F(WindowPrint, AWindowPartlyOffTheScreenPrintsOnlyItsVisibleFrame) {
  printtest::captureClass(true);
  window(R(-120, 100, 300, 160));
  print(made.back());
  expectPage("PrintedWindowOffScreen");
}

// Through the native job on the headless printer (150 dpi): the printed
// page compared with its golden picture.
class NativeWindowPrint : public WindowPrint {
 protected:
  platform::gdi::Picture printNative(vwindow *w) {
    printClass = "vprintsysNative";
    platformTestScriptPrintDlg({{true, 0, 0, 0}});
    print(w);
    std::vector<std::string> pages = platformTestTakePrintedPages();
    platform::gdi::Picture page;
    EXPECT_EQ(pages, std::vector<std::string>{"./headless-1.png"});
    if (!pages.empty()) {
      EXPECT_TRUE(platform::gdi::pictureReadPng(pages[0].c_str(), page));
    }
    EXPECT_FALSE(vwindowIsBlocked(w));
    return page;
  }
  // The columns from the first to the last one holding a pixel that is not
  // white, on the row.
  static int inkWidth(const platform::gdi::Picture &page, int row) {
    int first = -1, last = -1;
    for (int x = 0; x < page.width; ++x)
      if (page.at(x, row) != 0xFFFFFFu) {
        if (first < 0) first = x;
        last = x;
      }
    return first < 0 ? 0 : last - first + 1;
  }
};

TEST_F(NativeWindowPrint, A480PixelWindowPrints360PointsWide) {
  vwindow *w = window(R(100, 100, 480, 300));
  vrect outer;
  vwindowGetScreenRect(w, &outer);
  platform::gdi::Picture page = printNative(w);
  // Each screen pixel 72 / 96 points, 150 / 96 printer pixels: the client
  // area's 480 pixels 360 points, 750 printer pixels.
  int row = 45 + 18 * 150 / 72 + outer.height * 150 / 96 / 2;  // the window's middle
  EXPECT_EQ(inkWidth(page, row), outer.width * 150 / 96);
  EXPECT_EQ(inkWidth(page, row) - (outer.width - 480) * 150 / 96, 750);
  expectGoldenPicture("PrintedWindowNative", page);
}

TEST_F(NativeWindowPrint, AWindowDrawingNothingPrintsFrameAndBackground) {
  drawing = Drawing::Nothing;
  platform::gdi::Picture page = printNative(window(R(100, 100, 240, 160)));
  expectGoldenPicture("PrintedWindowNativeEmpty", page);
}

TEST_F(NativeWindowPrint, AWindowPartlyOffTheScreenPrintsOnlyItsVisibleFrame) {
  platform::gdi::Picture page = printNative(window(R(-120, 100, 300, 160)));
  expectGoldenPicture("PrintedWindowNativeOffScreen", page);
}

TEST_F(WindowPrint, AClosedWindowRaisesNotOpenAndTheCommandDestroysTheJob) {
  vwindow *closed = window(R(100, 100, 200, 100), false);
  platformTestScriptPrintDlg({{true, 0, 0, 0}});
  printtest::setPref("printclass", "vprintsysNative");
  EXPECT_EQ(raised([&] { vobjectIssueSelector(&closed->object, vwindowSELECTOR_PRINT, nullptr); }),
            &vexArgNotOpenClass);
  veventFlush();
  EXPECT_EQ(platformTestTakePrintDlgCount(), 1);  // the native job's dialog ran
  EXPECT_EQ(platformTestPrinterDcCount(), 0);     // the job and its printer DC are gone
  EXPECT_TRUE(platformTestTakePrintedPages().empty());
}

// The event loop goes on under the modal dialog, and a timer destroys the
// window before the person confirms, then opens a new window of the same
// class, which may take the destroyed one's memory. An open window owns its
// dialog, so destroying it cancels the dialog; one that is not open may own
// none, and the confirmed dialog's routine answers "Not Open" without
// reading it. Either way nothing is printed, the new window not in the
// destroyed one's place, and the job goes.
vwindow *destroyedByTimer, *madeByTimer;
TEST_F(WindowPrint, AWindowDestroyedWhileTheDialogRunsIsNotRead) {
  printtest::setPref("printclass", "vprintsysNative");
  struct Row {
    bool open;
    const vexClass *raises;
  } rows[] = {{true, nullptr}, {false, &vexArgNotOpenClass}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.open ? "open" : "not open");
    destroyedByTimer = window(R(100, 100, 200, 100), row.open);
    made.pop_back();  // destroyed by the timer
    platformTestScriptPrintDlg({{true, 0, 0, 100}});
    ASSERT_NE(SetTimer(nullptr, 0, 50,
                       [](HWND, UINT, UINT_PTR id, DWORD) {
                         KillTimer(nullptr, id);
                         vwindowDestroy(destroyedByTimer);
                         madeByTimer = reinterpret_cast<vwindow *>(vinstanceCreate(testWindowClass()));
                         const vrect rect = R(100, 100, 200, 100);
                         vwindowSetRect(madeByTimer, &rect);
                         vwindowOpen(madeByTimer);
                       }),
              0u);
    EXPECT_EQ(raised([&] { vobjectIssueSelector(&destroyedByTimer->object, vwindowSELECTOR_PRINT, nullptr); }),
              row.raises);
    veventFlush();
    made.push_back(madeByTimer);
    EXPECT_EQ(platformTestTakePrintDlgCount(), 1);
    EXPECT_EQ(platformTestPrinterDcCount(), 0);
    EXPECT_TRUE(platformTestTakeDocuments().empty());
    EXPECT_TRUE(platformTestTakePrintedPages().empty());
  }
}

TEST_F(WindowPrint, AFailureMidPageEndsPageAndDocumentBeepsOnceAndUnblocks) {
  printClass = "vprintsysNative";
  drawing = Drawing::Raise;
  vwindow *w = window(R(100, 100, 200, 100));
  platformTestScriptPrintDlg({{true, 0, 0, 0}});
  int beeps = platformTestBeepCount();
  print(w);  // nothing passed on
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
  EXPECT_FALSE(vwindowIsBlocked(w));
  // The page begun was ended and written, the document ended.
  EXPECT_EQ(platformTestTakePrintedPages(), std::vector<std::string>{"./headless-1.png"});
  EXPECT_EQ(platformTestPrinterDcCount(), 0);
  // The document is named after the window that owns the job.
  auto docs = platformTestTakeDocuments();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].name, "Printed");
}

TEST_F(WindowPrint, ACancelledDialogPrintsNothing) {
  printClass = "vprintsysNative";
  vwindow *w = window(R(100, 100, 200, 100));
  platformTestScriptPrintDlg({{false, 0, 0, 0}});
  print(w);
  EXPECT_TRUE(platformTestTakeDocuments().empty());
  EXPECT_EQ(platformTestPrinterDcCount(), 0);
  EXPECT_FALSE(vwindowIsBlocked(w));
}

}  // namespace
}  // namespace windowprint
