// Text at its size and turned text, on screens of 72, 96 and 120 dots per
// inch and on printers: a font of n points drawn in points is n x d / 72
// pixels on a device of d dots per inch, the size FreeType renders its face
// at for that many pixels (these cases read the installed font files), and
// text turned by the text matrix keeps the ink of the same text straight.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/gdi/printer_testing.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using platform::gdi::Picture;

constexpr const char *kFaceFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
constexpr const char *kLetters = "HHHH";

// The ink's box of a picture: pixels other than `paper`.
struct Box {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
  long count = 0;                                                   // pixels of ink
  int pieces = 0;                                                   // of ink touching
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    ++count;
  }
  int width() const { return right < 0 ? 0 : right - left + 1; }
  int height() const { return bottom < 0 ? 0 : bottom - top + 1; }
};

Box inkOf(int width, int height, const std::function<uint32_t(int, int)> &at, uint32_t paper) {
  Box box;
  std::vector<char> ink(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (at(x, y) != paper) box.add(x, y), ink[size_t(y) * size_t(width) + size_t(x)] = 1;
  // Pieces of ink touching at edges or corners: whole strokes are few,
  // strokes broken into loose pixels many.
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!ink[size_t(y) * size_t(width) + size_t(x)]) continue;
      ++box.pieces;
      stack.push_back({x, y});
      ink[size_t(y) * size_t(width) + size_t(x)] = 0;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        for (int ny = py - 1; ny <= py + 1; ++ny)
          for (int nx = px - 1; nx <= px + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            char &c = ink[size_t(ny) * size_t(width) + size_t(nx)];
            if (c) c = 0, stack.push_back({nx, ny});
          }
      }
    }
  return box;
}

// The ink FreeType gives "HHHH" in the face at an em of `pixels`: three
// advances and the last letter's ink across, the letter's ink down.
Box freeTypeInk(int pixels) {
  Box box;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, kFaceFile, 0, &face)) {
    ADD_FAILURE() << "FreeType cannot read " << kFaceFile;
    if (library) FT_Done_FreeType(library);
    return box;
  }
  if (!FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) &&
      !FT_Load_Char(face, 'H', FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) &&
      !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) {
    int advance = int((face->glyph->advance.x + 32) >> 6);
    const FT_Bitmap &b = face->glyph->bitmap;
    Box letter = inkOf(int(b.width), int(b.rows),
                       [&](int x, int y) { return uint32_t(b.buffer[y * b.pitch + x / 8] >> (7 - x % 8) & 1); }, 0);
    box.left = 0, box.top = 0;
    box.right = 3 * advance + letter.width() - 1;
    box.bottom = letter.height() - 1;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return box;
}

HDC printerDc = nullptr;
void *printerDcOf(void *) { return printerDc; }

// A device of a resolution: the screen's (an image drawn through the
// driver) or a printer's (a page of a 150 x 100 point printer).
struct Device {
  bool printer;
  int dpi;
};

std::string nameOf(const Device &device) {
  return std::string(device.printer ? "Printer" : "Screen") + std::to_string(device.dpi);
}

class DeviceText : public DriverTest {
 protected:
  void startOn(const Device &device) {
    device_ = device;
    if (!device.printer) {
      ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR, device.dpi));
    }
    DriverTest::SetUp();
    if (!device.printer) return;
    ::setenv("NEMBRA_PRINT_DIR", ".", 1);
    PlatformTestPrinter printer = platformTestSmallPrinter();
    printer.width = printer.printableWidth = 150 * device.dpi / 72;
    printer.height = printer.printableHeight = 100 * device.dpi / 72;
    printer.offsetX = printer.offsetY = 0;
    printer.dpiX = printer.dpiY = device.dpi;
    ASSERT_TRUE(platformTestSetPrinters({printer}));
    ASSERT_NO_FATAL_FAILURE(startTestPrinterDocument(&printerDc, "text", printerDcOf));
  }
  void SetUp() override {}
  void TearDown() override {
    DriverTest::TearDown();
    if (!printerDc) return;
    vdrawMSWSetPrinterDcHook(nullptr);
    EndDoc(printerDc);
    DeleteDC(printerDc);
    printerDc = nullptr;
  }

  // The ink `draw` leaves on a white 150 x 100 point page of the device,
  // drawn in points (y up from the bottom).
  Box ink(const std::function<void()> &draw) {
    int width = 150 * device_.dpi / 72, height = 100 * device_.dpi / 72;
    if (device_.printer) {
      StartPage(printerDc);
      vdrawSetDevice(vdrawMSWTargetPRINTER, &printerDc, nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
      _vdrawSyncState(vdrawChangedALL);
      ops()->scaleToDevice();
      draw();
      vdrawUseNullDevice();
      EndPage(printerDc);
      std::vector<std::string> pages = platformTestTakePrintedPages();
      Picture page;
      if (pages.size() != 1 || !platform::gdi::pictureReadPng(pages[0].c_str(), page)) {
        ADD_FAILURE() << "no page";
        return Box{};
      }
      return inkOf(page.width, page.height, [&](int x, int y) { return page.at(x, y); }, 0xFFFFFF);
    }
    vimage *im = canvas(width, height, 32, 0xFF, 0xFF, 0xFF);
    ops()->scaleToDevice();
    draw();
    vdrawUseNullDevice();
    std::vector<uint32_t> pixels = values(im);
    return inkOf(width, height, [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; },
                 0xFFFFFF);
  }

  // Text in the face at a size in points, its baseline starting at
  // (x, y) points, turned counter-clockwise by `degrees`.
  static void text(const char *characters, int points, double x, double y, double degrees = 0) {
    setFont(("family:Arial-face:medium-size:" + std::to_string(points)).c_str());
    setColour(0, 0, 0);
    ops()->translate(x, y);
    ops()->rotate(degrees);
    path()->moveToFloat(0, 0);
    path()->show(characters, int(std::strlen(characters)));
  }

  Device device_{};
};

struct SizeCase {
  Device device;
  int points;
};

class TextSizes : public DeviceText, public testing::WithParamInterface<SizeCase> {};

// The letters' ink is FreeType's at n x d / 72 pixels rounded to nearest,
// the resolution applied once.
TEST_P(TextSizes, TextInPointsIsTheFacesInkAtThePixelSizeOfTheResolutionWithInstalledFonts) {
  const SizeCase &c = GetParam();
  startOn(c.device);
  int pixels = int(std::lround(c.points * c.device.dpi / 72.0));
  Box want = freeTypeInk(pixels);
  Box got = ink([&] { text(kLetters, c.points, 10, 40); });
  ASSERT_GT(want.height(), 0);
  EXPECT_EQ(got.height(), want.height()) << c.points << " points at " << c.device.dpi << " dpi: " << pixels
                                         << " pixels";
  EXPECT_EQ(got.width(), want.width());
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, TextSizes,
    testing::Values(SizeCase{{false, 72}, 12}, SizeCase{{false, 72}, 30}, SizeCase{{false, 96}, 9},
                    SizeCase{{false, 96}, 11}, SizeCase{{false, 96}, 12}, SizeCase{{false, 96}, 16},
                    SizeCase{{false, 120}, 10}, SizeCase{{false, 120}, 12}, SizeCase{{true, 150}, 10},
                    SizeCase{{true, 150}, 12}, SizeCase{{true, 72}, 12}),
    [](const testing::TestParamInfo<SizeCase> &info) {
      return nameOf(info.param.device) + "At" + std::to_string(info.param.points) + "Points";
    });

class TurnedText : public DeviceText, public testing::WithParamInterface<SizeCase> {};

// Turned by 30 degrees the text keeps its strokes: its ink is within a
// tenth of the straight text's and in as many pieces (give or take two
// where turned letters touch or part), on the screen and on the printer.
TEST_P(TurnedText, KeepsTheInkOfTheStraightTextWithInstalledFonts) {
  const SizeCase &c = GetParam();
  startOn(c.device);
  const char *line = "Printed text, turned";
  Box straight = ink([&] { text(line, c.points, 10, 40); });
  Box turned = ink([&] { text(line, c.points, 10, 20, 30); });
  ASSERT_GT(straight.count, 0);
  EXPECT_GT(turned.height(), straight.height() * 2) << "turned";
  EXPECT_NEAR(double(turned.count), double(straight.count), double(straight.count) / 10)
      << "ink pixels turned " << turned.count << ", straight " << straight.count;
  EXPECT_LE(turned.pieces, straight.pieces + 2) << "strokes broken into loose pixels";
}

// Sizes of about 12 pixels, where strokes are a pixel wide.
INSTANTIATE_TEST_SUITE_P(Devices, TurnedText,
                         testing::Values(SizeCase{{false, 96}, 9}, SizeCase{{false, 96}, 12}, SizeCase{{true, 150}, 6},
                                         SizeCase{{true, 150}, 12}),
                         [](const testing::TestParamInfo<SizeCase> &info) {
                           return nameOf(info.param.device) + "At" + std::to_string(info.param.points) + "Points";
                         });

}  // namespace
}  // namespace drivertest
