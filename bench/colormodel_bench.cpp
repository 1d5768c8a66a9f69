// The native colour models beside libimagequant, in one run:
// - a 640 x 480 photo-like frame of packed RGB dithered (Floyd-Steinberg)
//   to the toolkit palette of the 8-bit palette display and to the 16 fixed
//   colours of the 4-bit display, beside libimagequant's dithered remap to
//   the same colours (its palette fixed to them, quantised once outside the
//   timing);
// - the same frame mapped undithered through the tables, beside
//   libimagequant's undithered remap;
// - the nearest-colour grid beside a brute-force search over 256 colours,
//   100,000 colours asked.
// Items per second are pixels (or colours asked).
#include <benchmark/benchmark.h>

#include <libimagequant.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "runtime/vclass.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vcolormsw_testing.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/raster/vpixmap.h"

namespace {

// Every frame benchmark below works at this one size, so an iteration stands for 640 * 480 =
// 307,200 pixels on either side.
constexpr int kWidth = 640, kHeight = 480;

// Gradients, a few soft discs and a little noise, packed 0x00RRGGBB.
const std::vector<uint32_t> &frame() {
  // Built at the first call and kept for the process. The generator's fixed seed makes the picture
  // the same in each run, and both colour models read the very same pixels.
  static std::vector<uint32_t> *pixels = [] {
    auto *out = new std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Integer ramps: red runs from 0 to 255 across, green from 0 to 255 down, and blue falls
        // along the diagonal from 255 at the top left to 1 at the bottom right.
        int r = x * 255 / (kWidth - 1), g = y * 255 / (kHeight - 1), b = 255 - (x + y) * 255 / (kWidth + kHeight);
        int dx = x - 420, dy = y - 200;
        // Inside a radius of 120 around (420, 200) red and green move halfway to 230 and 180 and
        // blue drops to a third. At the centre 167, 106, 114 become 198, 143, 38.
        if (dx * dx + dy * dy < 120 * 120) r = (r + 230) / 2, g = (g + 180) / 2, b = b / 3;
        // Each channel draws its own noise. The clamp must come before the shifts: a negative
        // value or one above 255 would spill into the neighbouring channels.
        auto clamp = [&](int v) { return std::clamp(v + noise(random), 0, 255); };
        (*out)[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint32_t>(clamp(r) << 16 | clamp(g) << 8 | clamp(b));
      }
    return out;
  }();
  return *pixels;
}

// The colour layer started afresh on a display mode.
vcolorMSWState &startOn(PlatformDisplayMode mode) {
  // The order matters: the state of the previous benchmark is dropped first, then the display mode
  // is set, and only then does the colour layer start, so that it meets the new mode.
  _vcolorMSWTestReset();
  _vwindowMSWTestResetGDI();
  platformTestSetDisplay(mode);
  _vcolorMSWStartup();
  return *_vcolorMSWGetState();
}

// The input and output of one native benchmark. Both rasters stay open for the life of the struct,
// so the timed loops pay only for the conversion.
struct Frame {
  vpixmap *source = vpixmapCreate(kWidth, kHeight, 32);
  vpixmap *target;
  vpixmapRaster reader, writer;
  explicit Frame(int depth) : target(vpixmapCreate(kWidth, kHeight, depth)) {
    uint8_t *pixels = vpixmapGetPixels(source);
    // One copy moves the whole frame, taking the rows of the 32-bit pixmap to follow each other
    // without padding, 2,560 bytes apiece.
    std::memcpy(pixels, frame().data(), frame().size() * 4);
    vpixmapChanged(source);
    vpixmapOpenRaster(&reader, source);
    vpixmapOpenRaster(&writer, target);
  }
  ~Frame() {
    // The rasters were opened on the pixmaps, so they are closed before the pixmaps go.
    vpixmapCloseRaster(&reader);
    vpixmapCloseRaster(&writer);
    vinstanceDestroy(&source->object.instance);
    vinstanceDestroy(&target->object.instance);
  }
};

void ourDither(benchmark::State &bench, PlatformDisplayMode mode) {
  vcolorMSWState &s = startOn(mode);
  Frame f(8);
  // The error buffer is made wide enough for a row before the loop, which keeps its allocation out
  // of the timing.
  _vcolorMSWEnsureErrorBuffer(kWidth);
  for (auto _ : bench) s.ditherPacked(&f.reader, &f.writer, kWidth, kHeight, nullptr);
  bench.SetItemsProcessed(bench.iterations() * kWidth * kHeight);
}

void ourMap(benchmark::State &bench, PlatformDisplayMode mode) {
  startOn(mode);
  Frame f(8);
  for (auto _ : bench) _vcolorMSWConvertPixelsNoDither(&f.reader, &f.writer, kWidth, kHeight, 24, 8, 0, nullptr);
  bench.SetItemsProcessed(bench.iterations() * kWidth * kHeight);
}

// libimagequant remapping to the display's valid device colours.
void theirRemap(benchmark::State &bench, PlatformDisplayMode mode, float dithering) {
  vcolorMSWState &s = startOn(mode);
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < frame().size(); ++i) {
    uint32_t p = frame()[i];
    // The packed pixel is spread into the byte order red, green, blue, alpha that the library
    // reads: 0x00123456 becomes 0x12, 0x34, 0x56, 255, fully opaque.
    rgba[4 * i] = static_cast<uint8_t>(p >> 16), rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(p), rgba[4 * i + 3] = 255;
  }
  liq_attr *attr = liq_attr_create();
  // The library keeps a pointer to these pixels instead of copying them, so rgba must outlive the
  // image. A gamma of 0 selects its default.
  liq_image *image = liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
  int colours = 0;
  for (int i = 0; i < s.deviceCount; ++i)
    if ((s.device[i].flags & vcolorMSWDEVICE_VALID) == vcolorMSWDEVICE_VALID) {
      // Device components have 16 bits and the library takes 8, so the high byte is kept: 0xC0C0
      // becomes 0xC0.
      liq_image_add_fixed_color(image, liq_color{static_cast<unsigned char>(s.device[i].red >> 8),
                                                 static_cast<unsigned char>(s.device[i].green >> 8),
                                                 static_cast<unsigned char>(s.device[i].blue >> 8), 255});
      ++colours;
    }
  // The limit equals the number of fixed colours, which leaves the quantiser no room to add any of
  // its own. It has to be set before quantising.
  liq_set_max_colors(attr, colours);
  liq_result *result = nullptr;
  if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
    bench.SkipWithError("libimagequant could not quantise");
    return;
  }
  // The level belongs to the result and governs the remaps that follow: 1 dithers in full, 0 not
  // at all.
  liq_set_dithering_level(result, dithering);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : bench) {
    liq_write_remapped_image(result, image, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  bench.SetItemsProcessed(bench.iterations() * kWidth * kHeight);
  bench.counters["colours"] = colours;
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
}

void BM_ColourModelDitherToolkitPalette(benchmark::State &bench) { ourDither(bench, PLATFORM_DISPLAY_PALETTE_8); }
void BM_ColourModelDitherFixed16(benchmark::State &bench) { ourDither(bench, PLATFORM_DISPLAY_FIXED_4); }
void BM_ColourModelMapToolkitPalette(benchmark::State &bench) { ourMap(bench, PLATFORM_DISPLAY_PALETTE_8); }
void BM_ColourModelMapFixed16(benchmark::State &bench) { ourMap(bench, PLATFORM_DISPLAY_FIXED_4); }
void BM_ImagequantDitherToolkitPalette(benchmark::State &bench) { theirRemap(bench, PLATFORM_DISPLAY_PALETTE_8, 1.0f); }
void BM_ImagequantDitherFixed16(benchmark::State &bench) { theirRemap(bench, PLATFORM_DISPLAY_FIXED_4, 1.0f); }
void BM_ImagequantMapToolkitPalette(benchmark::State &bench) { theirRemap(bench, PLATFORM_DISPLAY_PALETTE_8, 0.0f); }
void BM_ImagequantMapFixed16(benchmark::State &bench) { theirRemap(bench, PLATFORM_DISPLAY_FIXED_4, 0.0f); }

// 256 random candidates; colours asked at random.
struct Candidates {
  std::vector<vcolorMSWDeviceColor> colours;
  std::vector<uint16_t> asked;
  // The fixed seed gives each benchmark that makes a Candidates the same colours and the same
  // questions, so grid and brute force can be compared.
  Candidates() {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> component(0, 65535);
    for (int i = 0; i < 256; ++i)
      colours.push_back({static_cast<uint16_t>(component(random)), static_cast<uint16_t>(component(random)),
                         static_cast<uint16_t>(component(random)), vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE});
    // Flat triples of red, green and blue: 300,000 values make 100,000 colours, which is why the
    // readers step by three.
    for (int i = 0; i < 3 * 100000; ++i) asked.push_back(static_cast<uint16_t>(component(random)));
  }
};

void BM_ColourModelGridNearest256(benchmark::State &bench) {
  Candidates c;
  int exponent = 0;
  // The build also hands back the exponent. Searching and freeing must get that same exponent
  // along with the grid.
  vcolorMSWCell *grid = _vcolorMSWBuildGrid(c.colours.data(), 256, &exponent);
  for (auto _ : bench) {
    // Summing the chosen indices gives the searches a result that is used, so the compiler cannot
    // drop them. At most 255 * 100,000, it fits in 32 bits.
    uint32_t sum = 0;
    for (size_t i = 0; i < c.asked.size(); i += 3)
      sum += _vcolorMSWGridNearest(grid, exponent, c.colours.data(), 256, c.asked[i], c.asked[i + 1], c.asked[i + 2], -1);
    benchmark::DoNotOptimize(sum);
  }
  bench.SetItemsProcessed(bench.iterations() * 100000);
  _vcolorMSWFreeGrid(grid, exponent, 256);
}

void BM_ColourModelBruteNearest256(benchmark::State &bench) {
  Candidates c;
  for (auto _ : bench) {
    uint32_t sum = 0;
    for (size_t i = 0; i < c.asked.size(); i += 3) {
      // Components are compared at 14 bits, so 65535 becomes 16383; the candidates below are
      // shifted alike.
      int r = c.asked[i] >> 2, g = c.asked[i + 1] >> 2, b = c.asked[i + 2] >> 2;
      int64_t least = INT64_MAX;
      uint32_t chosen = 0;
      for (uint32_t k = 0; k < 256; ++k) {
        const vcolorMSWDeviceColor &d = c.colours[k];
        int64_t dr = (d.red >> 2) - r, dg = (d.green >> 2) - g, db = (d.blue >> 2) - b;
        int64_t distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index when two candidates are equally near.
        if (distance < least) least = distance, chosen = k;
      }
      sum += chosen;
    }
    benchmark::DoNotOptimize(sum);
  }
  bench.SetItemsProcessed(bench.iterations() * 100000);
}

void BM_ColourModelBuildGrid256(benchmark::State &bench) {
  Candidates c;
  // Building and freeing are timed together: this is the set-up cost that the grid search above
  // leaves outside its loop.
  for (auto _ : bench) {
    int exponent = 0;
    vcolorMSWCell *grid = _vcolorMSWBuildGrid(c.colours.data(), 256, &exponent);
    _vcolorMSWFreeGrid(grid, exponent, 256);
  }
}

}  // namespace

// Each native benchmark is registered just before its libimagequant counterpart, so the two
// figures stand next to each other in the report.
BENCHMARK(BM_ColourModelDitherToolkitPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagequantDitherToolkitPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelDitherFixed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagequantDitherFixed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelMapToolkitPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagequantMapToolkitPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelMapFixed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagequantMapFixed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelGridNearest256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelBruteNearest256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourModelBuildGrid256)->Unit(benchmark::kMillisecond);
