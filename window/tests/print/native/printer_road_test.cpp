// The native driver's printer road: images drawn with StretchDIBits in
// bands that halve when the printer refuses them, masks painted as regions
// of their set pixels, images turned by other than a right angle printed
// through their coverage mask, and text painted as a mask.
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/tests/gdi/golden.h"
#include "runtime/vex.h"
#include "window/draw/vdraw_int.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"
#include "window/tests/print/native/native_test.h"

namespace printtest {
namespace {

using platform::gdi::Picture;

constexpr uint32_t kWhite = 0xFFFFFF;

std::vector<int> bandsSeen;
void seeBand(int rows) { bandsSeen.push_back(rows); }

// A small printer keeps the pages small: 400 x 300 pixels at 144 dpi, the
// printable area 10 pixels in from the top left.
class PrinterRoad : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    PlatformTestPrinter small;
    small.name = "Small Printer";
    small.port = "small";
    small.width = 400, small.height = 300;
    small.offsetX = 10, small.offsetY = 10;
    small.printableWidth = 380, small.printableHeight = 280;
    small.dpiX = small.dpiY = 144;
    ASSERT_TRUE(platformTestSetPrinters({small}));
    bandsSeen.clear();
    vdrawmsw::printBandObserver = seeBand;
  }
  void TearDown() override {
    vdrawmsw::printBandObserver = nullptr;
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
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &im->pixmap);
    for (int y = 0; y < height; ++y)  // y from the top
      for (int x = 0; x < width; ++x) {
        bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
        bool left = x < width / 2, top = y < height / 2;
        uint32_t c = frame ? 0 : top ? (left ? 0xFF0000u : 0x00C000u) : (left ? 0x0000FFu : 0xFFFF00u);
        raster.ops.setAt(&raster, x, height - 1 - y, c);
      }
    vpixmapCloseRaster(&raster);
    return im;
  }

  // Device space to image space: the image's top-left corner at device
  // (x, y), each pixel `scale` device pixels, turned by `degrees`
  // counter-clockwise about that corner.
  static vmatrixFixed placing(const vimage *image, double x, double y, double scale, double degrees) {
    double r = degrees * 3.141592653589793 / 180, c = std::cos(r), s = std::sin(r);
    double h = image->pixmap.height;
    vmatrix forward{float(scale * c), float(-scale * s), float(-scale * s), float(-scale * c), 0, 0};
    forward.tx = float(x + scale * s * h);
    forward.ty = float(y + scale * c * h);
    vmatrix inverse;
    vmatrixInvert(&forward, &inverse);
    vmatrixFixed out;
    vmatrixToFixed(&inverse, &out);
    return out;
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
  struct Case {
    int failures;
    double scale;
    std::vector<int> bands;
  };
  const Case cases[] = {
      {0, 1, {100}},
      {1, 1, {100, 50, 50}},
      {3, 1, {100, 50, 25, 12, 12, 12, 12, 12, 12, 12, 12, 4}},
      {1, 2, {200, 100, 100}},  // source rows in proportion
      {6, 1, {100, 50, 25, 12, 6, 3, 1}},  // one row drawn at last
  };
  vimage *im = image(40, 100);
  Picture whole[3];
  for (double scale : {1.0, 2.0}) {
    bandsSeen.clear();
    whole[int(scale)] = page([&] { drawImage(im, placing(im, 20, 20, scale, 0)); });
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failures);
    bandsSeen.clear();
    platformTestFailNext("StretchDIBits", c.failures, 0);
    Picture p = page([&] { drawImage(im, placing(im, 20, 20, c.scale, 0)); });
    std::vector<int> seen(bandsSeen.begin(), bandsSeen.begin() + std::min(bandsSeen.size(), c.bands.size()));
    EXPECT_EQ(seen, c.bands);
    // The bands together are the image as one call draws it.
    EXPECT_TRUE(platform::gdi::picturesEqual(p, whole[int(c.scale)]));
  }
  EXPECT_EQ(whole[1].at(20, 20), 0u);                      // the frame's corner
  EXPECT_EQ(whole[1].at(21, 21), 0xFF0000u);               // red top left
  EXPECT_EQ(whole[1].at(58, 118), 0xFFFF00u);              // yellow bottom right
  EXPECT_EQ(whole[1].at(60, 20), kWhite);
  EXPECT_EQ(whole[2].at(96, 216), 0xFFFF00u);              // twice the size
}

TEST_F(PrinterRoad, ARowThePrinterRefusesFailsTheDrawingAndThePageStillEnds) {
  vimage *im = image(40, 100);
  vprint *job = make(vprintsysNativeGetClass());
  vprintBeginDoc(job);
  vprintBeginPage(job);
  platformTestFailNext("StretchDIBits", 1000, 0);
  auto [cls, message] = raisedWithMessage([&] { drawImage(im, placing(im, 20, 20, 1, 0)); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "StretchDIBits failed");
  EXPECT_EQ(bandsSeen, (std::vector<int>{100, 50, 25, 12, 6, 3, 1}));
  platformTestClearFaults();
  vprintEndPage(job);
  vprintEndDoc(job);
  EXPECT_EQ(platformTestTakePrintedPages().size(), 1u);
}

// ---- mask regions

// A mask of rows ('#' set), the first its top.
struct Rows {
  std::vector<uint8_t> bits;
  size_t stride;
  int width, height;
  explicit Rows(std::initializer_list<const char *> rows)
      : stride(vdrawmsw::monoRowBytes(int(std::strlen(*rows.begin())))),
        width(int(std::strlen(*rows.begin()))),
        height(int(rows.size())) {
    bits.assign(stride * size_t(height), 0);
    int y = 0;
    for (const char *row : rows) {
      for (int x = 0; x < width; ++x)
        if (row[x] == '#') bits[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      ++y;
    }
  }
  vdrawmsw::MaskBits at(int x, int y) const { return vdrawmsw::MaskBits{bits.data(), stride, width, height, x, y}; }
};

// The region's rectangles as text.
std::string rectangles(HRGN region) {
  if (!region) return "none";
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<char> buffer(size);
  auto *data = reinterpret_cast<RGNDATA *>(buffer.data());
  GetRegionData(region, size, data);
  const RECT *r = reinterpret_cast<const RECT *>(data->Buffer);
  std::string out;
  for (DWORD i = 0; i < data->rdh.nCount; ++i)
    out += "(" + std::to_string(r[i].left) + "," + std::to_string(r[i].top) + "," + std::to_string(r[i].right) +
           "," + std::to_string(r[i].bottom) + ")";
  return out;
}

TEST_F(PrinterRoad, MaskRegionsMergeEqualRowsIntoBands) {
  Rows equal({"#..##.", "#..##.", "#..##.", "#..##."});
  Rows steps({"##....", "##....", "..##..", "######"});
  Rows wide({"######", "######", "######", "######"});
  Rows clear({"......", "......"});
  struct Case {
    const char *name;
    vdrawmsw::MaskBits first;
    bool second;
    vdrawmsw::MaskBits other;
    vrect dest;
    int bands;
    std::string region;
  };
  const Case cases[] = {
      {"equal rows: one band", equal.at(0, 0), false, {}, {10, 20, 6, 4}, 1, "(10,20,11,24)(13,20,15,24)"},
      {"three bands", steps.at(0, 0), false, {}, {0, 0, 6, 4}, 3, "(0,0,2,2)(2,2,4,3)(0,3,6,4)"},
      {"both masks set", steps.at(0, 0), true, equal.at(0, 0), {0, 0, 6, 4}, 3, "(0,0,1,2)(3,2,4,3)(0,3,1,4)(3,3,5,4)"},
      {"beyond the mask's width and height: clear", wide.at(4, 2), false, {}, {0, 0, 6, 4}, 2, "(0,0,2,2)"},
      {"a mask placed before its first pixel", wide.at(-1, -1), false, {}, {0, 0, 3, 3}, 2, "(1,1,3,3)"},
      {"nothing set", clear.at(0, 0), false, {}, {0, 0, 6, 2}, 1, "none"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int bands = -1;
    HRGN region = vdrawmsw::maskRegion(&c.first, c.second ? &c.other : nullptr, c.dest, &bands);
    EXPECT_EQ(bands, c.bands);
    EXPECT_EQ(rectangles(region), c.region);
    if (region) DeleteObject(region);
  }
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

// ---- the clip mask

TEST_F(PrinterRoad, TheClipMaskLimitsFillsOutlinesAndImages) {
  // A 40 x 20 mask whose top-left quadrant is set, at device (100, 50).
  vimage *mask = vimageCreate(40, 20, 2);
  images.push_back(mask);
  vpixmapSetDepth(&mask->pixmap, 1);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &mask->pixmap);
  for (int y = 0; y < 20; ++y)  // from the top
    for (int x = 0; x < 40; ++x) raster.ops.setAt(&raster, x, 19 - y, x < 20 && y < 10);
  vpixmapCloseRaster(&raster);
  vimage *picture = image(80, 60);
  struct Case {
    const char *name;
    std::function<void(void *)> draw;  // with the driver's data
  };
  const Case cases[] = {
      {"fill", [](void *data) {
         const vrect r{90, 40, 60, 40};
         vdrawCurrentDriver->fillRects(data, &r, 1);
       }},
      {"outline", [](void *data) {
         // A wide pen's outline through the clip mask: a shape painted as a mask.
         vdrawCurrentOps->setLineWidth(30);
         _vdrawSyncState(vdrawSYNC_STROKE);
         const vrect r{100, 50, 40, 20};
         vdrawCurrentDriver->strokeRects(data, &r, 1);
       }},
      {"image", [&](void *data) {
         vmatrixFixed m = placing(picture, 90, 40, 1, 0);
         vdrawCurrentDriver->drawImage(data, picture, &m);
       }},
      {"turned image", [&](void *data) {
         vmatrixFixed m = placing(picture, 90, 40, 2, 10);
         vdrawCurrentDriver->drawImage(data, picture, &m);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p = page([&] {
      _vdrawSyncState(vdrawSYNC_FILL | vdrawSYNC_STROKE | vdrawSYNC_IMAGE);
      vdrawCurrentDriver->setClipMask(_vdrawEngine.driverData, mask, 100, 50);
      c.draw(_vdrawEngine.driverData);
    });
    int painted = 0;
    for (int y = 30; y < 90; ++y)
      for (int x = 80; x < 160; ++x) {
        bool inside = x >= 100 && x < 120 && y >= 50 && y < 60;
        if (!inside) {
          EXPECT_EQ(p.at(x, y), kWhite) << x << "," << y;
        } else if (p.at(x, y) != kWhite) {
          ++painted;
        }
      }
    EXPECT_EQ(painted, 200);
  }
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

}  // namespace
}  // namespace printtest
