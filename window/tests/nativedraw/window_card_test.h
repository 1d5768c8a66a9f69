// Drawing on windows through the native driver: a fixture with the native
// window system started, windows to draw on, the window's pixels read back
// through the screen, and the driver card, one picture of every shape
// primitive the driver draws, drawn on whatever device is current.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/tests/gdi/golden.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw.h"
#include "window/font/vfont.h"
#include "window/driver/vdrawmsw.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/raster/vimage.h"
#include "window/tests/driver/driver_test.h"
#include "window/tests/native/native_test.h"

namespace windowcard {

// The driver test fixture's readers of images, reached from another
// fixture.
struct ImagePixels : drivertest::DriverTest {
  using DriverTest::picture;
  using DriverTest::values;
  using DriverTest::setFont;
  using DriverTest::textMatrix;
  using DriverTest::showText;
  using DriverTest::imageMatrix;
  using DriverTest::drawImage;
  using DriverTest::drawMask;
};

inline vcolorShared *colour(uint32_t rgb) {
  return drivertest::colour(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}
inline void setColour(uint32_t rgb) {
  vcolorShared *c = colour(rgb);
  vdrawCurrentOps->setColor(c);
  vcolorRelease(c);
}
inline vrect R(int x, int y, int w, int h) { return drivertest::R(x, y, w, h); }
// The current tables, read at every call: the engine changes them with the
// state.
inline const vdrawPathOps *path() { return vdrawCurrentPathOps; }
inline const vdrawOps *ops() { return vdrawCurrentOps; }

// The card's size in pixels; user space is its pixels, y up from the
// bottom-left corner. The shapes take the lower 200 rows, images and text
// the rows above.
inline constexpr int kCardWidth = 240, kCardHeight = 300;

// One cell of every shape primitive at (x, y), 56 x 44 pixels: a filled
// rectangle, a filled triangle, a stroked polyline, a stroked rectangle, a
// chord, a pie, an arc, a filled and a stroked rounded rectangle.
inline void shapeCell(int x, int y) {
  vrect filled = R(x + 2, y + 24, 16, 16);
  path()->rectFill(&filled, 1);
  path()->newPath();
  path()->moveToFloat(x + 20, y + 24);
  path()->lineToFloat(x + 36, y + 24);
  path()->lineToFloat(x + 28, y + 41);
  path()->closePath();
  path()->fill(vdrawFILL_WINDING);
  path()->newPath();
  path()->moveToFloat(x + 38, y + 25);
  path()->lineToFloat(x + 46, y + 40);
  path()->lineToFloat(x + 54, y + 25);
  path()->stroke();
  vrect outline = R(x + 2, y + 2, 14, 18);
  path()->rectStroke(&outline, 1);
  vrect oval = R(x + 18, y + 2, 16, 10);
  vdrawFillChords(&oval, 1, 30, 250);
  oval = R(x + 18, y + 12, 16, 10);
  vdrawFillPies(&oval, 1, 300, 120);
  oval = R(x + 36, y + 2, 18, 10);
  vdrawStrokeArcs(&oval, 1, 200, 20);
  vrect round = R(x + 36, y + 13, 8, 9);
  path()->fillRoundRects(&round, 1, 3);
  round = R(x + 46, y + 13, 8, 9);
  vdrawStrokeRoundRects(&round, 1, 3);
}

// The driver card's shapes: a ground of four colours; the shape cell in
// transfer modes 3 (copy), 6 (exclusive or), 10 (invert) and 5 (nothing);
// dashed thin and wide lines; wide zigzags with each cap and join; the
// shape cell clipped to two rectangles and to a circle.
inline void drawCardShapes(void) {
  const uint32_t ground[4] = {0xF0F0E8, 0x203060, 0x70B040, 0xD06020};
  for (int i = 0; i < 4; ++i) {
    setColour(ground[i]);
    vrect quarter = R(i * 60, 0, 60, kCardHeight);
    path()->rectFill(&quarter, 1);
  }
  // Top row: the transfer modes, one per ground.
  const int modes[4] = {vdrawMODE_COPY, vdrawMODE_XOR, vdrawMODE_INVERT, vdrawMODE_NOOP};
  for (int i = 0; i < 4; ++i) {
    ops()->gSave();
    setColour(0x3070E0);
    ops()->setTransferMode(modes[i]);
    shapeCell(i * 60 + 2, 152);
    ops()->gRestore();
  }
  // Dashes: thin lines with a one-pixel dash, (2, 3, 4) and an offset; a
  // wide dashed line.
  const float one[1] = {1}, three[3] = {2, 3, 4}, long2[2] = {9, 5};
  struct Dash {
    int count;
    const float *lengths;
    double offset, width;
  };
  const Dash dashes[4] = {{1, one, 0, 1}, {3, three, 0, 1}, {2, long2, 4, 1}, {2, long2, 0, 5}};
  for (int i = 0; i < 4; ++i) {
    ops()->gSave();
    setColour(0x101010);
    ops()->setDash(dashes[i].count, dashes[i].lengths, dashes[i].offset);
    ops()->setLineWidth(dashes[i].width);
    path()->newPath();
    path()->moveToFloat(6, 144 - 7 * i);
    path()->lineToFloat(234, 144 - 7 * i);
    path()->stroke();
    ops()->gRestore();
  }
  // Wide lines: each cap (rows) with each join (columns).
  const int caps[3] = {vdrawCAP_BUTT, vdrawCAP_ROUND, vdrawCAP_PROJECTING};
  const int joins[3] = {vdrawJOIN_MITER, vdrawJOIN_ROUND, vdrawJOIN_BEVEL};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      ops()->gSave();
      setColour(0xE0E040);
      ops()->setLineCap(caps[row]);
      ops()->setLineJoin(joins[col]);
      ops()->setLineWidth(7);
      double x = 14 + 76 * col, y = 104 - 18 * row;
      path()->newPath();
      path()->moveToFloat(x, y - 5);
      path()->lineToFloat(x + 16, y + 6);
      path()->lineToFloat(x + 32, y - 5);
      path()->lineToFloat(x + 48, y + 4);
      path()->stroke();
      ops()->gRestore();
    }
  // Clipped to two rectangles, then to a circle.
  ops()->gSave();
  vrect two[2] = {R(4, 4, 40, 20), R(30, 24, 30, 24)};
  path()->rectClip(two, 2);
  setColour(0xA02090);
  shapeCell(4, 4);
  ops()->gRestore();
  ops()->gSave();
  path()->newPath();
  path()->arc(150, 26, 24, 0, 360, 1);
  path()->clip(vdrawFILL_WINDING);
  setColour(0x1090A0);
  shapeCell(122, 4);
  ops()->gRestore();
}

// The matrix from user space to the space of an image whose bottom-left
// corner lands at (x, y), each of its pixels sx by sy units (negative:
// mirrored), turned by `degrees` counter-clockwise about that corner.
inline vmatrix placing(double x, double y, double sx, double sy, double degrees = 0) {
  double r = degrees * 3.141592653589793 / 180, c = std::cos(r), n = std::sin(r);
  vmatrix forward{float(sx * c), float(sx * n), float(-sy * n), float(sy * c), float(x), float(y)};
  vmatrix inverse;
  vmatrixInvert(&forward, &inverse);
  return inverse;
}

// The driver card's text and images above its shapes, with a 12 x 10
// palette picture (a checkerboard with a black corner at the bottom left
// and a red top row, so that turns and mirrors show) and a 1-bit arrow:
// text plain, exclusive-ored and turned; the picture plain, scaled,
// mirrored and turned, and again through a clip mask (a circle); the
// arrow as a masked image plain, scaled and turned.
inline void drawCardPictures(vimage *picture, vimage *arrow) {
  // Text.
  ops()->gSave();
  ops()->setFont(vfontFind(vscribeLiteral("family:System-size:13")));
  setColour(0x202020);
  path()->moveToFloat(4, 284);
  path()->show("Plain", 5);
  setColour(0xFFFFFF);
  ops()->setTransferMode(vdrawMODE_XOR);
  path()->moveToFloat(64, 284);
  path()->show("XOR", 3);
  ops()->setTransferMode(vdrawMODE_COPY);
  ops()->translate(126, 256);
  ops()->rotate(30);
  path()->moveToFloat(0, 0);
  path()->show("Turned", 6);
  ops()->gRestore();
  // Images, without a clip mask.
  vmatrix m = placing(4, 206, 1, 1);
  path()->image(picture, &m);
  m = placing(18, 206, 2, 2);
  path()->image(picture, &m);
  m = placing(58, 230, -1, 1);
  path()->image(picture, &m);
  m = placing(72, 206, 1.5, 1.5, 30);
  path()->image(picture, &m);
  // Through a clip mask.
  ops()->gSave();
  path()->newPath();
  path()->arc(150, 226, 22, 0, 360, 1);
  path()->clip(vdrawFILL_WINDING);
  m = placing(128, 230, 1, 1);
  path()->image(picture, &m);
  m = placing(142, 206, 2, 2);
  path()->image(picture, &m);
  m = placing(174, 232, -1, 1);
  path()->image(picture, &m);
  m = placing(152, 230, 1, 1, 60);
  path()->image(picture, &m);
  ops()->gRestore();
  // Masked images.
  ops()->gSave();
  setColour(0xE0E040);
  m = placing(184, 250, 1, 1);
  path()->imageMask(arrow, &m);
  m = placing(200, 206, 2, 2);
  path()->imageMask(arrow, &m);
  m = placing(210, 250, 1.5, 1.5, 45);
  path()->imageMask(arrow, &m);
  ops()->gRestore();
}

// The native window system started, a window to draw on and the native
// driver registered as the image driver.
class WindowCardTest : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  }
  void TearDown() override {
    if (vdrawCurrentState) {
      vdrawCurrentOps->gRestoreAll();
      vdrawUseNullDevice();
    }
    for (vimage *image : images_) vinstanceDestroy(&image->pixmap.object.instance);
    NativeTest::TearDown();
  }

  // An open, shown window whose client area is width x height, its
  // painting done.
  vwindow *window(int width, int height) {
    vwindow *w = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, nativetest::R(40, 40, width, height));
    veventProcessPending(0, 0);
    return w;
  }
  // An image destroyed with the test: 32 bits of direct colours, or
  // another depth (1 for masks).
  vimage *image(int width, int height, int depth = 32) {
    vimage *im = vimageCreate(width, height, 2);
    images_.push_back(im);
    vpixmapSetDepth(&im->pixmap, depth);
    if (depth == 32) vimageSetNoPalette(im, 1);
    return im;
  }
  // A 1-bit image of the rows ('#' set), the first row its top, destroyed
  // with the test.
  vimage *bits(std::initializer_list<const char *> rows) {
    int h = int(rows.size()), w = int(std::strlen(*rows.begin()));
    vimage *im = vimageCreate(w, h, 2);
    images_.push_back(im);
    vpixmapSetDepth(&im->pixmap, 1);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &im->pixmap);
    int y = h - 1;
    for (const char *row : rows) {
      for (int x = 0; x < w; ++x) raster.ops.setAt(&raster, x, y, row[x] == '#');
      --y;
    }
    vpixmapCloseRaster(&raster);
    return im;
  }
  // The driver card, its pictures made at the first call.
  void drawCard(void) {
    if (!cardPicture_) {
      cardPicture_ = vimageCreate(12, 10, 2);
      images_.push_back(cardPicture_);
      vpixmapSetDepth(&cardPicture_->pixmap, 8);
      const uint32_t colours[4] = {0xFFFFFF, 0x000000, 0xD02020, 0x80C0F0};
      vcolorPalette *palette = vimageGetPalette(cardPicture_);
      for (int i = 0; i < 4; ++i)
        vcolorSetRGB(&palette->colors[i], uint16_t((colours[i] >> 16 & 0xFF) * 257),
                     uint16_t((colours[i] >> 8 & 0xFF) * 257), uint16_t((colours[i] & 0xFF) * 257));
      vpixmapRaster raster;
      vpixmapOpenRaster(&raster, &cardPicture_->pixmap);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
          raster.ops.setAt(&raster, x, y, y == 9 ? 2u : x < 3 && y < 3 ? 1u : (x + y) % 2 ? 0u : 3u);
      vpixmapCloseRaster(&raster);
      cardArrow_ = bits({"....##......", "....###.....", "....####....", "###########.", "############",
                         "###########.", "....####....", "....###.....", "....##......", "............"});
    }
    drawCardShapes();
    drawCardPictures(cardPicture_, cardArrow_);
  }
  static void drawOn(vwindow *w) { vdrawSetDevice(0, w, nullptr, &vdrawDefaultOps, &vdrawMSWDriver); }
  static void drawInto(vimage *im) { vdrawUseImageDevice(im, 0); }

  // A DC's pixels from (x, y), width x height, as the display shows them.
  static platform::gdi::Picture dcPicture(HDC dc, int x0, int y0, int width, int height) {
    platform::gdi::Picture out;
    out.width = width;
    out.height = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        COLORREF c = platformTestGetPixel(dc, x0 + x, y0 + y);
        out.pixels.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
      }
    return out;
  }
  // The window's client area as the screen shows it.
  static platform::gdi::Picture screenPicture(vwindow *w) {
    HWND hwnd = nativetest::hwndOf(w);
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    platform::gdi::Picture out = dcPicture(screen, origin.x, origin.y, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    return out;
  }
  // The image's device bitmap as the display shows it: on a palette
  // display its device values through the system palette, as the screen's
  // (an inverted or exclusive-ored value may lie beyond the image's own
  // colours).
  static platform::gdi::Picture deviceBitmapPicture(vimage *im) {
    vring *member = vringFind(im->pixmap.representations, &_vimageMSWDdbKind.ring);
    if (!member || !vringIsCurrent(member)) return ImagePixels::picture(im);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, _vimageMSWBitmap(member));
    platform::gdi::Picture out = dcPicture(dc, 0, 0, im->pixmap.width, im->pixmap.height);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return out;
  }
  // The first pixel where two pictures differ, or "" when they are equal.
  static std::string firstDifference(const platform::gdi::Picture &a, const platform::gdi::Picture &b) {
    if (a.width != b.width || a.height != b.height)
      return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
             "x" + std::to_string(b.height);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (a.at(x, y) != b.at(x, y)) {
          char text[80];
          std::snprintf(text, sizeof text, "(%d, %d): %06X and %06X", x, y, a.at(x, y), b.at(x, y));
          return text;
        }
    return "";
  }

 private:
  std::vector<vimage *> images_;
  vimage *cardPicture_ = nullptr, *cardArrow_ = nullptr;
};

}  // namespace windowcard
