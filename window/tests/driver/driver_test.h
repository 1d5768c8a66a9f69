// The native driver's test fixture: the engine drawing into images through
// the driver, attributes sent as the painting operations send them, the
// driver's slots called with device coordinates, and the pixels read back
// through raster iterators.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/printer.h"
#include "platform/tests/gdi/golden.h"
#include "platform/tests/support/build_paths.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"
#include "window/color/vcolorpalette.h"
#include "window/draw/vdraw_int.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/font/vfont.h"
#include "window/gdi/vfontmsw.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/draw_test.h"
#include "window/tests/support/test_pictures.h"

namespace drivertest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// Opens a document of the name on the test printer "Small Printer" (set up
// beforehand) into *dc, and gives the driver its DC through the hook.
inline void startTestPrinterDocument(HDC *dc, const char *name, void *(*hook)(void *)) {
  *dc = CreateDCA("WINSPOOL", "Small Printer", nullptr, nullptr);
  ASSERT_NE(*dc, nullptr);
  DOCINFOA info{};
  info.cbSize = DOCINFOA_SIZE;
  info.lpszDocName = name;
  ASSERT_GT(StartDocA(*dc, &info), 0);
  vdrawMSWSetPrinterDcHook(hook);
}

inline vcolorShared *colour(uint8_t r, uint8_t g, uint8_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257));
  return vcolorIntern(&c);
}

// The colour (100, 150, 201) exactly (no tolerance), dithered in tiles of
// up to 4 pixels.
inline vcolorShared *ditheredColour() {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, 100 * 257, 150 * 257, 201 * 257);
  vcolorSetRGBDeltas(&c, 0, 0, 0);
  vcolorSetMaxDotDither(&c, 4);
  return vcolorIntern(&c);
}

// A point and a rectangle of the driver.
inline vdrawPoint P(int x, int y) { return vdrawPoint{int16_t(x), int16_t(y)}; }
inline vrect R(int x, int y, int w, int h) { return vrect{int16_t(x), int16_t(y), int16_t(w), int16_t(h)}; }
inline std::string text(const vrect &r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + ")";
}

using Calls = std::vector<PlatformTestGdiCall>;

// The calls of that name, in order.
inline Calls named(const Calls &calls, const char *name) {
  Calls out;
  for (const PlatformTestGdiCall &call : calls)
    if (call.name == name) out.push_back(call);
  return out;
}

class DriverTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1);  // number formats for font sizes
    _vfontMSWStartup();  // the platform's families, as the driver draws them
    vdrawMSWInstallHooks();
    vwindowGetClass();  // its start registers the driver
  }

  // The images are released by the engine first, then destroyed.
  void TearDown() override {
    DrawTest::TearDown();
    for (vimage *image : images_) vinstanceDestroy(&image->pixmap.object.instance);
  }

  // A new image, destroyed with the test: palette images get their
  // colours, direct ones (24 and 32 bits) are marked as having no palette.
  vimage *image(int width, int height, int depth, std::initializer_list<uint32_t> palette = {}) {
    vimage *image = vimageCreate(width, height, 2);
    images_.push_back(image);
    vpixmapSetDepth(&image->pixmap, depth);
    if (palette.size()) {
      vcolorPalette *p = vimageGetPalette(image);
      int i = 0;
      for (uint32_t c : palette)
        vcolorSetRGB(&p->colors[i++], uint16_t((c >> 16 & 0xFF) * 257), uint16_t((c >> 8 & 0xFF) * 257),
                     uint16_t((c & 0xFF) * 257));
    } else if (depth >= 24) {
      vimageSetNoPalette(image, 1);
    }
    return image;
  }

  // Makes the image the target (as a mask with vdrawTargetMASK) with
  // every attribute sent.
  static void drawInto(vimage *image, int flags = 0) {
    vdrawUseImageDevice(image, flags);
    _vdrawSyncState(vdrawChangedALL);
  }
  // A new image as the target, filled with a colour.
  vimage *canvas(int width, int height, int depth, uint8_t r, uint8_t g, uint8_t b) {
    vimage *im = image(width, height, depth);
    drawInto(im);
    setColour(r, g, b);
    fillRect(0, 0, width, height);
    return im;
  }
  // The drawing ended, the image compared with its golden picture.
  static void expectGoldenImage(const char *name, vimage *image) {
    vdrawUseNullDevice();
    expectGoldenPicture(name, picture(image));
  }

  static const vdrawDriver *driver() { return vdrawCurrentDriver; }

  static void setColour(uint8_t r, uint8_t g, uint8_t b) {
    vcolorShared *c = colour(r, g, b);
    ops()->setColor(c);
    vcolorRelease(c);
  }
  static void fillRect(int x, int y, int w, int h) {
    vrect r = R(x, y, w, h);
    path()->rectFill(&r, 1);
  }

  // The driver's slots after the attributes a painting operation sends.
  static void fillPolygon(std::initializer_list<vdrawPoint> points) {
    _vdrawSyncState(vdrawSYNC_FILL);
    driver()->fillPolygons(_vdrawEngine.driverData, points.begin(), int(points.size()));
  }
  static void strokePolyline(std::initializer_list<vdrawPoint> points) {
    _vdrawSyncState(vdrawSYNC_STROKE);
    driver()->strokePolylines(_vdrawEngine.driverData, points.begin(), int(points.size()));
  }

  // Text through the driver with the font `description` names, its
  // baseline's start at device (x, y): glyph space scaled to `size`
  // pixels (times sx across, sy up), turned by `degrees` counter-clockwise
  // on the picture.
  static void setFont(const char *description) { ops()->setFont(vfontFind(vscribeLiteral(description))); }
  static vmatrixFixed textMatrix(double size, double x, double y, double degrees = 0, double sx = 1, double sy = 1) {
    double r = degrees * 3.141592653589793 / 180, c = std::cos(r), s = std::sin(r);
    return vmatrixFixed{vmatrixFixedTX | vmatrixFixedTY | vmatrixFixedROTATE, vfixedFromDouble(size * sx * c),
                        vfixedFromDouble(-size * sx * s), vfixedFromDouble(-size * sy * s),
                        vfixedFromDouble(-size * sy * c), vfixedFromDouble(x), vfixedFromDouble(y)};
  }
  static void showText(const char *characters, const vmatrixFixed &matrix) {
    _vdrawSyncState(vdrawSYNC_TEXT);
    driver()->showText(_vdrawEngine.driverData, characters, int(std::strlen(characters)), &matrix);
  }
  // The platform drawing the string itself, white on black into a 32-bit
  // bitmap, in the platform font of the font's native instance, the cell's
  // top ascent rows above the baseline at (x, baseline). The pixel values,
  // rows from the top.
  static std::vector<uint32_t> platformText(int width, int height, vfont *font, int x, int baseline,
                                            const char *text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    HGDIOBJ previousFont = SelectObject(dc, _vfontMSWInstance(font, nullptr)->font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutA(dc, x, baseline - metrics.tmAscent, 0, nullptr, text, UINT(std::strlen(text)), nullptr);
    std::vector<uint32_t> out;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) out.push_back(platformTestGetPixel(dc, column, row));
    SelectObject(dc, previousFont);
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
  }
  // An image through the driver, its matrix mapping device space (pixel
  // corners) to image space.
  static void drawImage(vimage *image, const vmatrixFixed &matrix) {
    _vdrawSyncState(vdrawSYNC_IMAGE);
    driver()->drawImage(_vdrawEngine.driverData, image, &matrix);
  }
  static void drawMask(vimage *mask, const vmatrixFixed &matrix) {
    _vdrawSyncState(vdrawSYNC_IMAGE);
    driver()->drawMaskedImage(_vdrawEngine.driverData, mask, &matrix);
  }
  // The matrix placing an image's top-left corner at device (x, y)
  // (window/tests/support/test_pictures.h).
  static vmatrixFixed imageMatrix(const vimage *image, double x, double y, double sx = 1, double sy = 1,
                                  double degrees = 0) {
    return testpictures::imagePlacement(image, x, y, sx, sy, degrees);
  }
  // A 1-bit image of the rows ('#' set), the first row its top.
  vimage *bits(std::initializer_list<const char *> picture) {
    int h = int(picture.size()), w = int(std::strlen(*picture.begin()));
    vimage *im = image(w, h, 1);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &im->pixmap);
    int y = h - 1;
    for (const char *row : picture) {
      for (int x = 0; x < w; ++x) raster.ops.setAt(&raster, x, y, row[x] == '#');
      --y;
    }
    vpixmapCloseRaster(&raster);
    return im;
  }

  // The pixel values, rows from the top.
  static std::vector<uint32_t> values(vimage *image) {
    const vpixmap *p = &image->pixmap;
    std::vector<uint32_t> out;
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    for (int y = p->height - 1; y >= 0; --y) {
      raster.ops.seek(&raster, 0, y);
      for (int x = 0; x < p->width; ++x) out.push_back(raster.ops.getNext(&raster));
    }
    vpixmapCloseRaster(&raster);
    return out;
  }
  static uint32_t value(vimage *image, int x, int y) {
    return values(image)[size_t(y) * image->pixmap.width + size_t(x)];
  }
  // Rows from the top with a character per pixel: '.' for `background`,
  // '#' for `ink`, '?' for anything else.
  static std::vector<std::string> rows(vimage *image, uint32_t ink, uint32_t background = 0) {
    std::vector<uint32_t> v = values(image);
    std::vector<std::string> out;
    int w = image->pixmap.width;
    for (size_t i = 0; i < v.size(); ++i) {
      if (i % size_t(w) == 0) out.emplace_back();
      out.back() += v[i] == ink ? '#' : v[i] == background ? '.' : '?';
    }
    return out;
  }
  // The box of the pixels whose value is not `background`; empty when none.
  static vrect inkBox(vimage *image, uint32_t background = 0) {
    std::vector<uint32_t> v = values(image);
    int w = image->pixmap.width, h = image->pixmap.height;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (v[size_t(y) * w + x] != background) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? R(0, 0, 0, 0) : R(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }
  // The fill rule of the next fills, as the engine's fill sets it.
  static void evenOdd(bool on) {
    vdrawGState *s = _vdrawUnshareState();
    if (bool(s->flags & vdrawStateEVEN_ODD) == on) return;
    s->flags = uint16_t(on ? s->flags | vdrawStateEVEN_ODD : s->flags & ~vdrawStateEVEN_ODD);
    s->changed |= vdrawChangedFILL_RULE;
  }

  // The image's colours, as the golden pictures keep them.
  static platform::gdi::Picture picture(vimage *image) {
    platform::gdi::Picture out;
    out.width = image->pixmap.width;
    out.height = image->pixmap.height;
    vdrawmsw::ColourMap colours(image);
    for (uint32_t v : values(image)) out.pixels.push_back(colours.colour(v));
    return out;
  }

 private:
  std::vector<vimage *> images_;
};

}  // namespace drivertest
