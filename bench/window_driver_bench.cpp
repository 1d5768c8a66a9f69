// The native drawing driver beside cairo with anti-aliasing off, in the
// same run, on 800x600 32-bit images: 10,000 random triangles, a star of
// 1,000 vertices (non-zero winding), a clip to a circle then 1,000 random
// rectangle fills (through the engine: the clip path, its mask and the
// fills), 36 lines of 80 characters (through the engine, in the native
// fonts' DejaVu Sans; cairo's own text in the same face and size: the
// "ink" counter gives the pixels each drew), and a
// 256x256 image plain, scaled by 2.3 and turned by 30 degrees. The other pieces call
// the driver as the engine calls it (device coordinates, attributes sent
// once); each pair does the same work: compare the "NativeDriver" and
// "Cairo" lines. Every native piece runs twice: into an image ("/image")
// and on an 800x600 window covering the screen ("/window").
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/cairo_target.h"
#include "bench/native_window.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/font/vfont.h"
#include "window/gdi/vfontmsw.h"
#include "window/raster/vimage.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kPi = 3.141592653589793;

void registerFont() {
  vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("System"), vnameInternLiteral("misc"),
                                            vnameInternLiteral("latin1"), 0, -1);
  vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral("medium"), -1), 13);
}

// The current device's private data, which the driver's slots take first.
void *currentData() { return vdrawCurrentState->device->data; }
// The attributes a fill uses sent to the driver, as a fill of nothing sends them.
void sendAttributes() { vdrawCurrentPathOps->rectFill(nullptr, 0); }

vimage *newImage(int width, int height, int depth) {
  vimage *image = vimageCreate(width, height, 2);
  vpixmapSetDepth(&image->pixmap, depth);
  if (depth >= 24) vimageSetNoPalette(image, 1);
  return image;
}

enum class Surface { IMAGE, WINDOW };

// The window the window pieces draw on, opened at the first of them.
vwindow *benchWindow() {
  static vwindow *window = [] {
    vdrawMSWInstallHooks();
    vwindow *opened = benchwindow::openNative("/tmp/nembra-driver-bench-XXXXXX", vrect{0, 0, kWidth, kHeight});
    veventProcessPending(0, 0);
    return opened;
  }();
  return window;
}

// An 800x600 image or the window as the engine's current target, drawing
// in one colour.
struct DriverTarget {
  vimage *image = nullptr;
  explicit DriverTarget(Surface surface) {
    vfontSetRegistrar(registerFont);
    if (surface == Surface::WINDOW) {
      vdrawSetDevice(0, benchWindow(), nullptr, &vdrawDefaultOps, &vdrawMSWDriver);
    } else {
      vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
      image = newImage(kWidth, kHeight, 32);
      vdrawUseImageDevice(image, 0);
    }
    vcolor c;
    vcolorInit(&c);
    vcolorSetRGB(&c, 0x1212, 0x3434, 0x5656);
    vcolorShared *shared = vcolorIntern(&c);
    vdrawCurrentOps->setColor(shared);
    vcolorRelease(shared);
    sendAttributes();
  }
  ~DriverTarget() {
    vdrawUseNullDevice();
    if (image) vinstanceDestroy(&image->pixmap.object.instance);
  }
  void *data() const { return currentData(); }
};

std::vector<vdrawPoint> triangles() {
  std::mt19937 random(26);
  std::vector<vdrawPoint> out(3 * 10000);
  for (vdrawPoint &p : out) p = vdrawPoint{int16_t(random() % kWidth), int16_t(random() % kHeight)};
  return out;
}

std::vector<vdrawPoint> star() {
  std::vector<vdrawPoint> out;
  for (int i = 0; i < 1000; ++i) {
    // Every vertex 499 steps round from the one before: a star that winds
    // round its centre many times.
    double a = 2 * kPi * (i * 499 % 1000) / 1000;
    out.push_back(vdrawPoint{int16_t(400 + 290 * std::cos(a)), int16_t(300 + 290 * std::sin(a))});
  }
  return out;
}

std::vector<vrect> rectangles() {
  std::mt19937 random(27);
  std::vector<vrect> out(1000);
  for (vrect &r : out) {
    int w = 1 + int(random() % 100), h = 1 + int(random() % 100);
    r = vrect{int16_t(random() % (kWidth - w)), int16_t(random() % (kHeight - h)), int16_t(w), int16_t(h)};
  }
  return out;
}

void BM_NativeDriverTriangles10000(benchmark::State &state, Surface surface) {
  DriverTarget target(surface);
  auto points = triangles();
  for (auto _ : state)
    for (size_t i = 0; i < points.size(); i += 3) vdrawMSWDriver.fillPolygons(target.data(), &points[i], 3);
}
BENCHMARK_CAPTURE(BM_NativeDriverTriangles10000, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverTriangles10000, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);

void BM_CairoTriangles10000(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  auto points = triangles();
  for (auto _ : state)
    for (size_t i = 0; i < points.size(); i += 3) {
      cairo_move_to(target.cr, points[i].x + 0.5, points[i].y + 0.5);
      cairo_line_to(target.cr, points[i + 1].x + 0.5, points[i + 1].y + 0.5);
      cairo_line_to(target.cr, points[i + 2].x + 0.5, points[i + 2].y + 0.5);
      cairo_close_path(target.cr);
      cairo_fill(target.cr);
    }
  cairo_surface_flush(target.surface);
}
BENCHMARK(BM_CairoTriangles10000)->Unit(benchmark::kMillisecond);

void BM_NativeDriverStar1000(benchmark::State &state, Surface surface) {
  DriverTarget target(surface);
  auto points = star();
  for (auto _ : state) vdrawMSWDriver.fillPolygons(target.data(), points.data(), int(points.size()));
}
BENCHMARK_CAPTURE(BM_NativeDriverStar1000, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverStar1000, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);

void BM_CairoStar1000(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  cairo_set_fill_rule(target.cr, CAIRO_FILL_RULE_WINDING);
  auto points = star();
  for (auto _ : state) {
    cairo_move_to(target.cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(target.cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(target.cr);
    cairo_fill(target.cr);
  }
  cairo_surface_flush(target.surface);
}
BENCHMARK(BM_CairoStar1000)->Unit(benchmark::kMillisecond);

void BM_NativeDriverClipCircleThen1000Rects(benchmark::State &state, Surface surface) {
  // Through the engine, as cairo does it: the clip to a circle (a mask the
  // driver draws), 1,000 rectangle fills through it, the clip reset.
  DriverTarget target(surface);
  auto rects = rectangles();
  const vdrawPathOps *path = vdrawCurrentPathOps;
  for (auto _ : state) {
    path->newPath();
    path->arc(400, 300, 300, 0, 360, 1);
    path->clip(vdrawFILL_WINDING);
    path->rectFill(rects.data(), int(rects.size()));
    vdrawCurrentOps->initClip();
  }
}
BENCHMARK_CAPTURE(BM_NativeDriverClipCircleThen1000Rects, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverClipCircleThen1000Rects, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);

void BM_CairoClipCircleThen1000Rects(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  auto rects = rectangles();
  for (auto _ : state) {
    cairo_arc(target.cr, 400, 300, 300, 0, 2 * kPi);
    cairo_clip(target.cr);
    for (const vrect &r : rects) {
      cairo_rectangle(target.cr, r.x, r.y, r.width, r.height);
      cairo_fill(target.cr);
    }
    cairo_reset_clip(target.cr);
  }
  cairo_surface_flush(target.surface);
}
BENCHMARK(BM_CairoClipCircleThen1000Rects)->Unit(benchmark::kMillisecond);

// 36 lines of 80 characters, 16 pixels apart.
constexpr int kTextLines = 36;
const char kLine[] = "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs! 0";
static_assert(sizeof kLine == 81, "80 characters");

// The pixels that are not black (the targets start black): reported with
// the text pieces, so that each pair is seen to draw the same glyphs.
double inkedPixels(vimage *image) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  double ink = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ink += raster.ops.getAt(&raster, x, y) != 0;
  vpixmapCloseRaster(&raster);
  return ink;
}

double inkedPixels(cairo_surface_t *surface) {
  cairo_surface_flush(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  double ink = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ink += (reinterpret_cast<const uint32_t *>(data + y * stride)[x] & 0xFFFFFF) != 0;
  return ink;
}

void BM_NativeDriverTextLines80(benchmark::State &state, Surface surface) {
  DriverTarget target(surface);
  _vfontMSWStartup();
  vdrawCurrentOps->setFont(vfontFind(vscribeLiteral("family:DejaVu Sans-face:medium-size:10")));
  // The current point selects the path table: it is read again after the move.
  for (auto _ : state)
    for (int i = 0; i < kTextLines; ++i) {
      vdrawCurrentPathOps->moveToFloat(4, kHeight - 14 - 16 * i);
      vdrawCurrentPathOps->show(kLine, 80);
    }
  if (target.image) state.counters["ink"] = inkedPixels(target.image);
}
BENCHMARK_CAPTURE(BM_NativeDriverTextLines80, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverTextLines80, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);

void BM_CairoTextLines80(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(target.cr, options);
  cairo_font_options_destroy(options);
  cairo_select_font_face(target.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The native font of 10 points is 13 pixels high at 96 dots per inch.
  cairo_set_font_size(target.cr, 13);
  for (auto _ : state)
    for (int i = 0; i < kTextLines; ++i) {
      cairo_move_to(target.cr, 4, 14 + 16 * i);
      cairo_show_text(target.cr, kLine);
    }
  state.counters["ink"] = inkedPixels(target.surface);
}
BENCHMARK(BM_CairoTextLines80)->Unit(benchmark::kMillisecond);

// A 256x256 image of direct colours.
vimage *picture256() {
  vimage *picture = newImage(256, 256, 32);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &picture->pixmap);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) raster.ops.setAt(&raster, x, y, uint32_t(x) << 16 | uint32_t(y) << 8 | 0x80);
  vpixmapCloseRaster(&raster);
  return picture;
}

cairo_surface_t *cairoPicture256() {
  cairo_surface_t *picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
  uint32_t *pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(picture));
  int stride = cairo_image_surface_get_stride(picture) / 4;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) pixels[y * stride + x] = uint32_t(x) << 16 | uint32_t(255 - y) << 8 | 0x80;
  cairo_surface_mark_dirty(picture);
  return picture;
}

// The image with its top-left corner at (272, 172), each image pixel
// `scale` device pixels: the matrix from device space to image space.
vmatrixFixed placedAt(double scale) {
  vmatrix toImage{float(1 / scale), 0, 0, float(-1 / scale), float(-272 / scale), float(256 + 172 / scale)};
  vmatrixFixed m;
  vmatrixToFixed(&toImage, &m);
  return m;
}

void nativeImage(benchmark::State &state, double scale, Surface surface) {
  DriverTarget target(surface);
  vimage *picture = picture256();
  const vmatrixFixed m = placedAt(scale);
  for (auto _ : state) vdrawMSWDriver.drawImage(target.data(), picture, &m);
  vinstanceDestroy(&picture->pixmap.object.instance);
}

// The picture painted where `place` (which transforms the context) puts it.
template <class Place>
void cairoImage(benchmark::State &state, const Place &place) {
  CairoTarget target(kWidth, kHeight);
  cairo_surface_t *picture = cairoPicture256();
  for (auto _ : state) {
    cairo_save(target.cr);
    place(target.cr);
    cairo_set_source_surface(target.cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(target.cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(target.cr, 0, 0, 256, 256);
    cairo_fill(target.cr);
    cairo_restore(target.cr);
  }
  cairo_surface_flush(target.surface);
  cairo_surface_destroy(picture);
}

void BM_NativeDriverImage256(benchmark::State &state, Surface surface) { nativeImage(state, 1, surface); }
BENCHMARK_CAPTURE(BM_NativeDriverImage256, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverImage256, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);
void cairoPlacedAt(benchmark::State &state, double scale) {
  cairoImage(state, [&](cairo_t *cr) {
    cairo_translate(cr, 272, 172);
    cairo_scale(cr, scale, scale);
  });
}

void BM_CairoImage256(benchmark::State &state) { cairoPlacedAt(state, 1); }
BENCHMARK(BM_CairoImage256)->Unit(benchmark::kMillisecond);
void BM_NativeDriverScaledImage256(benchmark::State &state, Surface surface) { nativeImage(state, 2.3, surface); }
BENCHMARK_CAPTURE(BM_NativeDriverScaledImage256, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverScaledImage256, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);
void BM_CairoScaledImage256(benchmark::State &state) { cairoPlacedAt(state, 2.3); }
BENCHMARK(BM_CairoScaledImage256)->Unit(benchmark::kMillisecond);

// The 256x256 image turned 30 degrees about its centre at the centre of
// the target.
void BM_NativeDriverTurnedImage(benchmark::State &state, Surface surface) {
  DriverTarget target(surface);
  vimage *picture = picture256();
  // Device to image: the inverse of turning about the target's centre.
  double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  vmatrix toImage{float(c), float(-s), float(-s), float(-c), 0, 0};
  toImage.tx = float(128 - c * 400 + s * 300);
  toImage.ty = float(128 + s * 400 + c * 300);
  vmatrixFixed m;
  vmatrixToFixed(&toImage, &m);
  for (auto _ : state) vdrawMSWDriver.drawImage(target.data(), picture, &m);
  vinstanceDestroy(&picture->pixmap.object.instance);
}
BENCHMARK_CAPTURE(BM_NativeDriverTurnedImage, image, Surface::IMAGE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NativeDriverTurnedImage, window, Surface::WINDOW)->Unit(benchmark::kMillisecond);

void BM_CairoTurnedImage(benchmark::State &state) {
  cairoImage(state, [](cairo_t *cr) {
    cairo_translate(cr, 400, 300);
    cairo_rotate(cr, -kPi / 6);
    cairo_translate(cr, -128, -128);
  });
}
BENCHMARK(BM_CairoTurnedImage)->Unit(benchmark::kMillisecond);

}  // namespace
