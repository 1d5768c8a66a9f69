// Native image conversion beside pixman, in one run, on the true-colour
// display: a 1024 x 768 24-bit image into a display DIB.
// - shared: the image's rows already lie as a DIB's (32-bit padding, blue,
//   green, red in memory, row 0 first); the raw DIB kind is made over its
//   memory;
// - converted: the same pixels with red first in memory; the image DIB kind
//   converts every pixel (through the colour model's tables) into a new DIB;
// - pixman: pixman_image_composite (PIXMAN_OP_SRC) converting the same
//   red-first pixels into blue-first rows.
// Items per second are pixels.
#include <benchmark/benchmark.h>

#if __has_include(<pixman.h>)
#include <pixman.h>
#define NEMBRA_HAVE_PIXMAN 1
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "runtime/vclass.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vcolormsw_testing.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vimage.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// A colour per pixel: gradients and a checker, 0x00RRGGBB.
uint32_t colourAt(int x, int y) {
  const uint32_t r = uint32_t(x * 255 / (kWidth - 1)), g = uint32_t(y * 255 / (kHeight - 1));
  const uint32_t b = ((x / 16 + y / 16) & 1) ? 200 : uint32_t((x + y) & 255);
  return r << 16 | g << 8 | b;
}

HPALETTE toolkitPalette(void) { return _vcolorMSWGetState()->palette; }
void realizeToolkitPalette(HDC dc, int always) { _vcolorMSWRealizePalette(dc, always); }
constexpr vwindowMSWPaletteHooks kPaletteRoad{toolkitPalette, realizeToolkitPalette};

void startTrueColour() {
  _vcolorMSWTestReset();
  _vwindowMSWTestResetGDI();
  _vwindowMSWSetDisplayDepth(0);
  platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR);
  _vcolorMSWStartup();
  _vwindowMSWSetDisplayDepth(_vcolorMSWGetState()->depth);
  vwindowMSWInstallPalette(&kPaletteRoad);
}

// A 24-bit image without palette, rows padded to 32 bits, row 0 first;
// blue first in memory unless `redFirst`.
vimage *image24(bool redFirst) {
  vimage *image = vimageCreate(kWidth, kHeight, 2);
  vimageSetNoPalette(image, 1);
  vpixmapSetDepth(&image->pixmap, 24);
  vpixmapSetRowPad(&image->pixmap, 32);
  vpixmapSetByteOrder(&image->pixmap, redFirst ? 1 : 0);
  vpixmapSetRowOrder(&image->pixmap, 0);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &image->pixmap);
  for (int y = 0; y < kHeight; ++y) {
    raster.ops.seek(&raster, 0, y);
    for (int x = 0; x < kWidth; ++x) raster.ops.setNext(&raster, colourAt(x, y));
  }
  vpixmapCloseRaster(&raster);
  return image;
}

// Pulls the kind from the image's pixels once per iteration.
void pull(benchmark::State &bench, bool redFirst, vwindowMSWKindOps *kind, bool expectShared) {
  startTrueColour();
  vimage *image = image24(redFirst);
  vring *pixels = vpixmapGetRepresentation(&image->pixmap, &vpixmapPixelsOps);
  vring *member = vpixmapGetRepresentation(&image->pixmap, &kind->ring);
  for (auto _ : bench) {
    vringSetCurrent(pixels);
    vringUpdate(member);
    benchmark::DoNotOptimize(member->value);
  }
  const bool shared = (member->flags & 4) != 0;
  if (shared != expectShared) bench.SkipWithError(expectShared ? "the DIB was a copy" : "the DIB was shared");
  bench.SetItemsProcessed(bench.iterations() * kWidth * kHeight);
  vinstanceDestroy(&image->pixmap.object.instance);
}

void BM_ImageConvertSharedDib(benchmark::State &bench) { pull(bench, false, &_vpixmapMSWDibKind, true); }
void BM_ImageConvertConvertedDib(benchmark::State &bench) { pull(bench, true, &_vimageMSWDibKind, false); }

void BM_ImageConvertPixmanComposite(benchmark::State &bench) {
#ifdef NEMBRA_HAVE_PIXMAN
  const int stride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<uint32_t> source(size_t(stride) * kHeight / 4), target(source.size());
  auto *bytes = reinterpret_cast<uint8_t *>(source.data());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = colourAt(x, y);
      uint8_t *p = bytes + size_t(y) * stride + size_t(x) * 3;
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  pixman_image_t *from = pixman_image_create_bits(PIXMAN_b8g8r8, kWidth, kHeight, source.data(), stride);
  pixman_image_t *to = pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight, target.data(), stride);
  for (auto _ : bench) {
    pixman_image_composite(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(target.data());
  }
  const uint8_t *first = reinterpret_cast<const uint8_t *>(target.data());
  if (first[0] != uint8_t(colourAt(0, 0)) || first[2] != uint8_t(colourAt(0, 0) >> 16))
    bench.SkipWithError("pixman wrote other bytes");
  bench.SetItemsProcessed(bench.iterations() * kWidth * kHeight);
  pixman_image_unref(from);
  pixman_image_unref(to);
#else
  bench.SkipWithError("pixman is not installed");
#endif
}

}  // namespace

BENCHMARK(BM_ImageConvertSharedDib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageConvertConvertedDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageConvertPixmanComposite)->Unit(benchmark::kMillisecond);
