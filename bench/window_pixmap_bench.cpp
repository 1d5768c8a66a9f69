// Pixmap layout conversions and run-length coding, in MB/s of source pixel
// memory, beside memcpy of the same bytes:
// - 8 to 1 bit (value by value through two rasters);
// - 24 bits least significant byte first to 32 bits most significant first
//   (value by value);
// - 32 bits bottom-up to top-down (row by row);
// - memcpy of a 32-bit pixmap's bytes;
// - coding and decoding a 1024 x 1024 picture of depth 8 made of bands,
//   runs and noise, as look-and-feel pictures and help images are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "window/raster/vpixmap.h"

namespace {

constexpr int kSide = 1024;

void destroy(vpixmap *pixmap) { vinstanceDestroy(&pixmap->object.instance); }

vpixmap *filled(int depth, uint16_t layout) {
  vpixmap *pixmap = vpixmapCreate(kSide, kSide, depth);
  vpixmapSetRowPad(pixmap, 32);
  vpixmapSetByteOrder(pixmap, layout & vpixmapMSB_FIRST);
  vpixmapSetRowOrder(pixmap, layout & vpixmapBOTTOM_UP);
  std::mt19937 random(1);
  uint8_t *pixels = vpixmapGetPixels(pixmap);
  size_t bytes = vpixmapGetRowBytes(pixmap) * kSide;
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(random());
  vpixmapChanged(pixmap);
  return pixmap;
}

void convert(benchmark::State &state, int fromDepth, uint16_t fromLayout, int toDepth, uint16_t toLayout) {
  vpixmap *source = filled(fromDepth, fromLayout);
  vpixmap *destination = filled(toDepth, toLayout);
  for (auto _ : state) {
    vpixmapCopy(source, destination);
    benchmark::DoNotOptimize(destination->representations);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(vpixmapGetRowBytes(source)) * kSide);
  destroy(source);
  destroy(destination);
}

void BM_PixmapConvert8To1(benchmark::State &state) { convert(state, 8, 0, 1, 0); }
BENCHMARK(BM_PixmapConvert8To1)->Unit(benchmark::kMillisecond);

void BM_PixmapConvert24To32ByteSwap(benchmark::State &state) { convert(state, 24, 0, 32, vpixmapMSB_FIRST); }
BENCHMARK(BM_PixmapConvert24To32ByteSwap)->Unit(benchmark::kMillisecond);

void BM_PixmapConvertBottomUpToTopDown(benchmark::State &state) { convert(state, 32, vpixmapBOTTOM_UP, 32, 0); }
BENCHMARK(BM_PixmapConvertBottomUpToTopDown)->Unit(benchmark::kMillisecond);

// The bytes of a 1024 x 1024 pixmap of 32 bits, copied with memcpy.
void BM_PixmapMemcpy(benchmark::State &state) {
  std::vector<uint8_t> from(size_t(kSide) * kSide * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_PixmapMemcpy)->Unit(benchmark::kMillisecond);

// Bands of one value 1 to 40 pixels long, every fourth band noise.
vpixmap *picture() {
  vpixmap *pixmap = vpixmapCreate(kSide, kSide, 8);
  std::mt19937 random(2);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  for (long left = long(kSide) * kSide; left > 0;) {
    long band = std::min<long>(left, 1 + long(random() % 40));
    bool noise = random() % 4 == 0;
    uint32_t value = random() & 0xFF;
    for (long i = 0; i < band; ++i) raster.ops.setNext(&raster, noise ? random() & 0xFF : value);
    left -= band;
  }
  vpixmapCloseRaster(&raster);
  return pixmap;
}

void BM_PixmapRunLengthCode(benchmark::State &state) {
  vpixmap *pixmap = picture();
  size_t length = 0;
  for (auto _ : state) {
    uint8_t *stream = _vpixmapCompressRLE(pixmap, &length);
    benchmark::DoNotOptimize(stream);
    vmemFree(stream);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.counters["ratio"] = double(length) / (double(kSide) * kSide);
  destroy(pixmap);
}
BENCHMARK(BM_PixmapRunLengthCode)->Unit(benchmark::kMillisecond);

// Loading the coded picture from a file in memory: its stream read, checked
// and decoded.
void BM_PixmapRunLengthDecode(benchmark::State &state) {
  vpixmap *pixmap = picture();
  vresource file = vresourceCreateScratch();
  vresource stored = vresourceCreate(file, vnameInternLiteral("picture"), vresDICTIONARY);
  vobjectStore(&pixmap->object, stored);
  destroy(pixmap);
  for (auto _ : state) {
    vpixmap *loaded = static_cast<vpixmap *>(vclassAllocInstanceMemory(vpixmapGetClass()));
    loaded->object.instance.isa = vpixmapGetClass();
    vobjectLoadInit(&loaded->object, stored);
    destroy(loaded);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide);
  vresourceCloseFile(file);
}
BENCHMARK(BM_PixmapRunLengthDecode)->Unit(benchmark::kMillisecond);

}  // namespace
