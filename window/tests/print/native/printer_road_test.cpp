// The native driver's printer road on a native job's pages: images drawn
// with StretchDIBits in bands that halve when the printer refuses them,
// images turned by other than a right angle printed through their coverage
// mask, text painted as a mask, clip rectangles on a page whose printable
// area is offset. (The bands' heights, mask regions and the clip mask are
// tested with the driver, window/tests/driver/msw_printer_test.cpp.)
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/tests/gdi/golden.h"
#include "runtime/vex.h"
#include "window/draw/vdraw_int.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"
#include "window/tests/print/native/native_test.h"
#include "window/tests/support/test_pictures.h"

namespace printtest {
namespace {

using platform::gdi::Picture;

constexpr uint32_t kWhite = 0xFFFFFF;

// A small printer keeps the pages small: 400 x 300 pixels at 144 dpi, the
// printable area 10 pixels in from the top left.
class PrinterRoad : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_TRUE(platformTestSetPrinters({platformTestSmallPrinter()}));
  }
  void TearDown() override {
    platformTestClearFaults();
    NativeTest::TearDown();
    for (vimage *image : images) vinstanceDestroy(&image->pixmap.object.instance);
  }

  // A 24-bit image of quadrants (red top left, green top right, blue bottom
  // left, yellow bottom right) with a black frame.
  vimage *image(int width, int height) {
    vimage *im = vimageCreate(width, height, 2);
    images.push_back(im);
    vpixmapSetDepth(&im->pixmap, 24);
    vimageSetNoPalette(im, 1);
    testpictures::paintQuadrants(im);
    return im;
  }

  // The image's top-left corner at device (x, y), each pixel `scale`
  // device pixels, turned by `degrees` counter-clockwise about that corner.
  static vmatrixFixed placing(const vimage *image, double x, double y, double scale, double degrees) {
    return testpictures::imagePlacement(image, x, y, scale, scale, degrees);
  }
  static void drawImage(vimage *image, const vmatrixFixed &m) {
    _vdrawSyncState(vdrawSYNC_IMAGE);
    vdrawCurrentDriver->drawImage(_vdrawEngine.driverData, image, &m);
  }

  // One page drawn by `draw` on a native job; its picture.
  Picture page(const std::function<void()> &draw) {
    vprint *job = make(vprintsysNativeGetClass());
    vprintBeginDoc(job);
    vprintBeginPage(job);
    draw();
    vprintEndPage(job);
    vprintEndDoc(job);
    std::vector<std::string> pages = platformTestTakePrintedPages();
    Picture out;
    EXPECT_EQ(pages.size(), 1u);
    if (pages.size() == 1) {
      EXPECT_TRUE(platform::gdi::pictureReadPng(pages[0].c_str(), out));
    }
    return out;
  }

  std::vector<vimage *> images;
};

// ---- bands

TEST_F(PrinterRoad, RefusedBandsHalveDownToOneRowThenTheImageFails) {
  vimage *im = image(40, 100);
  Picture whole = page([&] { drawImage(im, placing(im, 20, 20, 1, 0)); });
  EXPECT_EQ(whole.at(21, 21), 0xFF0000u);
  // 100, 50, 25, 12, 6 and 3 rows refused: one row at a time draws it all.
  platformTestFailNext("StretchDIBits", 6, 0);
  EXPECT_TRUE(platform::gdi::picturesEqual(page([&] { drawImage(im, placing(im, 20, 20, 1, 0)); }), whole));
  // One row refused too: the drawing fails, and the page still ends.
  vprint *job = make(vprintsysNativeGetClass());
  vprintBeginDoc(job);
  vprintBeginPage(job);
  platformTestFailNext("StretchDIBits", 7, 0);
  auto [cls, message] = raisedWithMessage([&] { drawImage(im, placing(im, 20, 20, 1, 0)); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "StretchDIBits failed");
  vprintEndPage(job);
  vprintEndDoc(job);
  EXPECT_EQ(platformTestTakePrintedPages().size(), 1u);
}

// ---- clip rectangles

TEST_F(PrinterRoad, ClipRectanglesLandWhereTheyAreAlthoughThePrintableAreaIsOffset) {
  // In points (144 dpi: 2 pixels each) from the page's bottom left.
  Picture p = page([] {
    const vrect clip[] = {{50, 50, 20, 10}, {100, 50, 10, 10}};
    vdrawCurrentPathOps->rectClip(clip, 2);
    const vrect all[] = {{0, 0, 200, 150}};
    vdrawCurrentPathOps->rectFill(all, 1);
  });
  int painted = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      bool inside = y >= 300 - 120 && y < 300 - 100 && ((x >= 100 && x < 140) || (x >= 200 && x < 220));
      if (p.at(x, y) != kWhite) ++painted;
      if (inside != (p.at(x, y) != kWhite)) {
        ADD_FAILURE() << x << "," << y;
        return;
      }
    }
  EXPECT_EQ(painted, 20 * 60);
}

// ---- goldens

TEST_F(PrinterRoad, AnImageTurnedByARightAngleFillsItsRectangle) {
  vimage *im = image(60, 40);
  Picture p = page([&] { drawImage(im, placing(im, 100, 150, 2, 90)); });
  // Turned counter-clockwise about its top-left corner: the top row runs
  // up the left edge.
  EXPECT_EQ(p.at(100, 149), 0u);
  EXPECT_EQ(p.at(103, 147), 0xFF0000u);
  expectGoldenPicture("PrinterImageTurned90", p);
}

TEST_F(PrinterRoad, AnImageTurnedBy45DegreesIsPrintedThroughItsCoverage) {
  vimage *im = image(60, 40);
  Picture p = page([&] {
    // A grey backdrop, which the image's coverage keeps outside it.
    vcolor grey;
    vcolorInit(&grey);
    vcolorSetRGB(&grey, 0xC0C0, 0xC0C0, 0xC0C0);
    vcolorShared *shared = vcolorIntern(&grey);
    vdrawCurrentOps->setColor(shared);
    vcolorRelease(shared);
    const vrect backdrop[] = {{20, 20, 150, 100}};
    vdrawCurrentPathOps->rectFill(backdrop, 1);
    drawImage(im, placing(im, 100, 150, 2, 45));
  });
  // The corners of the device rectangle the turned image spans keep the
  // backdrop.
  EXPECT_EQ(p.at(105, 70), 0xC0C0C0u);
  EXPECT_EQ(p.at(105, 200), 0xC0C0C0u);
  EXPECT_EQ(p.at(200, 130), 0xFFFF00u);  // inside: the yellow quadrant
  expectGoldenPicture("PrinterImageTurned45", p);
}

TEST_F(PrinterRoad, TextOnTheMaskRoadMatchesTextDrawnStraight) {
  auto text = [](int mode, double degrees) {
    return [mode, degrees] {
      vdrawCurrentOps->setFont(vfontFind(vscribeLiteral("")));
      vdrawCurrentOps->setTransferMode(mode);
      vdrawCurrentOps->translate(20, 60);
      vdrawCurrentOps->rotate(degrees);
      vdrawCurrentPathOps->moveTo(0, 0);
      vdrawCurrentPathOps->show("Printed text", 12);
    };
  };
  // Mode 1 (and) paints black glyphs on white as copying does, but
  // through a mask.
  Picture straight = page(text(vdrawMODE_COPY, 0));
  Picture masked = page(text(1, 0));
  EXPECT_TRUE(platform::gdi::picturesEqual(straight, masked));
  Picture turned = page(text(1, 30));
  expectGoldenPicture("PrinterTextMask", masked);
  expectGoldenPicture("PrinterTextMaskTurned", turned);
}

// The ink of a page: its pixels' darkness, a black pixel 1.
double inkOf(const Picture &p) {
  double ink = 0;
  for (uint32_t pixel : p.pixels)
    ink += (765 - double((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF))) / 765;
  return ink;
}

// Text turned by any angle keeps the size, and so the ink, of the same
// text printed straight (the raster face of the default font draws its
// glyphs at their own size, whatever instance they are drawn through).
TEST_F(PrinterRoad, TurnedTextKeepsTheInkOfStraightText) {
  auto text = [](double degrees) {
    return [degrees] {
      vdrawCurrentOps->setFont(vfontFind(vscribeLiteral("")));
      vdrawCurrentOps->translate(20, 60);
      vdrawCurrentOps->rotate(degrees);
      vdrawCurrentPathOps->moveTo(0, 0);
      vdrawCurrentPathOps->show("Printed text", 12);
    };
  };
  const double straight = inkOf(page(text(0)));
  ASSERT_GT(straight, 100);
  for (double degrees : {30.0, 45.0, 60.0, 90.0, 330.0}) {
    const double turned = inkOf(page(text(degrees)));
    EXPECT_NEAR(turned / straight, 1.0, 0.15) << degrees << " degrees";
  }
}

}  // namespace
}  // namespace printtest
