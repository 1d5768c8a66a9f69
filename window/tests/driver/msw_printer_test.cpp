// The native driver on a printer's DC (target flags 2): images drawn with
// StretchDIBits in bands that halve when the printer refuses them, masks
// painted as regions of their set pixels (equal rows one band), and the
// clip mask limiting every primitive there. The DC is a virtual printer's,
// its printable area offset from the page's corner as a print job sets it.
#include <functional>

#include "platform/gdi/png.h"
#include "platform/gdi/printer_testing.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using platform::gdi::Picture;

constexpr uint32_t kWhite = 0xFFFFFF;

std::vector<int> bandsSeen;
void seeBand(int rows) { bandsSeen.push_back(rows); }

HDC printerDc = nullptr;
void *printerDcOf(void *) { return printerDc; }

// A 400 x 300 page at 144 dpi, the printable area 10 pixels in from the
// top left; a document open on it for the test.
class PrinterDriver : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ::setenv("NEMBRA_PRINT_DIR", ".", 1);
    ASSERT_TRUE(platformTestSetPrinters({platformTestSmallPrinter()}));
    ASSERT_NO_FATAL_FAILURE(startTestPrinterDocument(&printerDc, "driver", printerDcOf));
    bandsSeen.clear();
    vdrawmsw::printBandObserver = seeBand;
  }
  void TearDown() override {
    vdrawmsw::printBandObserver = nullptr;
    platformTestClearFaults();
    DriverTest::TearDown();
    vdrawMSWSetPrinterDcHook(nullptr);
    EndDoc(printerDc);
    DeleteDC(printerDc);
    printerDc = nullptr;
  }

  // A page drawn by `draw` with the printer as the target (device
  // coordinates from the page's corner); its picture.
  Picture page(const std::function<void(void *data)> &draw) {
    SetViewportOrgEx(printerDc, -10, -10, nullptr);
    StartPage(printerDc);
    vdrawSetDevice(vdrawMSWTargetPRINTER, &printerDc, nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
    _vdrawSyncState(vdrawChangedALL);
    draw(_vdrawEngine.driverData);
    vdrawUseNullDevice();
    EndPage(printerDc);
    std::vector<std::string> pages = platformTestTakePrintedPages();
    Picture out;
    EXPECT_EQ(pages.size(), 1u);
    if (!pages.empty()) {
      EXPECT_TRUE(platform::gdi::pictureReadPng(pages.back().c_str(), out));
    }
    return out;
  }

  // A 24-bit image of quadrants (red top left, green top right, blue bottom
  // left, yellow bottom right) in a black frame.
  vimage *quadrants(int width, int height) {
    vimage *im = image(width, height, 24);
    testpictures::paintQuadrants(im);
    return im;
  }
};

TEST_F(PrinterDriver, ThePrinterTargetIsThePhysicalPageAtTheDcsResolution) {
  page([](void *data) {
    const vrect *bounds = vdrawCurrentDriver->getDeviceBounds(data);
    EXPECT_EQ(text(*bounds), "(0,0,400,300)");
    const vmatrixFixed *m = vdrawCurrentDriver->getDeviceMatrix(data);
    EXPECT_EQ(m->a, vfixedFromInt(2));
    EXPECT_EQ(m->d, vfixedFromInt(-2));
    EXPECT_EQ(m->ty, vfixedFromInt(300));
  });
}

// ---- bands

TEST_F(PrinterDriver, RefusedBandsHalveDownToOneRowThenTheImageFails) {
  struct Case {
    int failures;
    double scale;
    std::vector<int> bands;
  };
  const Case cases[] = {
      {0, 1, {100}},
      {1, 1, {100, 50, 50}},
      {3, 1, {100, 50, 25, 12, 12, 12, 12, 12, 12, 12, 12, 4}},
      {1, 2, {200, 100, 100}},             // source rows in proportion
      {6, 1, {100, 50, 25, 12, 6, 3, 1}},  // one row drawn at last
  };
  vimage *im = quadrants(40, 100);
  Picture whole[3];
  for (int scale : {1, 2}) whole[scale] = page([&](void *) { drawImage(im, imageMatrix(im, 20, 20, scale, scale)); });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failures);
    bandsSeen.clear();
    platformTestFailNext("StretchDIBits", c.failures, 0);
    Picture p = page([&](void *) { drawImage(im, imageMatrix(im, 20, 20, c.scale, c.scale)); });
    std::vector<int> first(bandsSeen.begin(), bandsSeen.begin() + std::min(bandsSeen.size(), c.bands.size()));
    EXPECT_EQ(first, c.bands);
    // The bands together are the image as one call draws it.
    EXPECT_TRUE(platform::gdi::picturesEqual(p, whole[int(c.scale)]));
  }
  EXPECT_EQ(whole[1].at(20, 20), 0u);          // the frame's corner
  EXPECT_EQ(whole[1].at(21, 21), 0xFF0000u);   // red top left
  EXPECT_EQ(whole[1].at(58, 118), 0xFFFF00u);  // yellow bottom right
  EXPECT_EQ(whole[1].at(60, 20), kWhite);
  EXPECT_EQ(whole[2].at(96, 216), 0xFFFF00u);  // twice the size
  // Every row refused: 100, 50 ... 1, then the failure.
  bandsSeen.clear();
  platformTestFailNext("StretchDIBits", 1000, 0);
  page([&](void *) {
    auto [cls, message] = raisedWithMessage([&] { drawImage(im, imageMatrix(im, 20, 20)); });
    EXPECT_EQ(cls, &vexReturnNullClass);
    EXPECT_EQ(message, "StretchDIBits failed");
  });
  EXPECT_EQ(bandsSeen, (std::vector<int>{100, 50, 25, 12, 6, 3, 1}));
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

TEST_F(PrinterDriver, MaskRegionsMergeEqualRowsIntoBands) {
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
      {"both masks set", steps.at(0, 0), true, equal.at(0, 0), {0, 0, 6, 4}, 3,
       "(0,0,1,2)(3,2,4,3)(0,3,1,4)(3,3,5,4)"},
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

// ---- the clip mask

TEST_F(PrinterDriver, TheClipMaskLimitsFillsOutlinesImagesAndText) {
  // A 40 x 20 mask whose top-left quadrant is set, at device (100, 50).
  vimage *mask = image(40, 20, 1);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &mask->pixmap);
  for (int y = 0; y < 20; ++y)  // from the top
    for (int x = 0; x < 40; ++x) raster.ops.setAt(&raster, x, 19 - y, x < 20 && y < 10);
  vpixmapCloseRaster(&raster);
  vimage *picture = quadrants(80, 60);
  struct Case {
    const char *name;
    std::function<void(void *)> draw;
  };
  const Case cases[] = {
      {"fill",
       [](void *data) {
         const vrect r{90, 40, 60, 40};
         vdrawCurrentDriver->fillRects(data, &r, 1);
       }},
      {"outline",  // a wide pen's outline: a shape painted as a mask
       [](void *data) {
         ops()->setLineWidth(30);
         _vdrawSyncState(vdrawSYNC_STROKE);
         const vrect r{100, 50, 40, 20};
         vdrawCurrentDriver->strokeRects(data, &r, 1);
       }},
      {"image", [&](void *data) { drawImage(picture, imageMatrix(picture, 90, 40)); }},
      {"turned image", [&](void *data) { drawImage(picture, imageMatrix(picture, 90, 40, 2, 2, 10)); }},
      {"text",
       [](void *data) {
         setFont("family:System-size:40");
         showText("MMMM", textMatrix(40, 90, 70));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p = page([&](void *data) {
      vdrawCurrentDriver->setClipMask(data, mask, 100, 50);
      c.draw(data);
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
    if (std::string(c.name) == "text") EXPECT_GT(painted, 0);
    else EXPECT_EQ(painted, 200);
  }
}

}  // namespace
}  // namespace drivertest
