// The raster core beside pixman: rectangle fills (copy and invert) at 8x8,
// 64x64 and 640x480, colour-to-colour and monochrome-to-colour blits, on a
// 640x480 32-bit surface. Each pair does the same work; compare the
// "Gdi" and "Pixman" lines of one size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// Each benchmark builds its own surfaces, turns the size argument into a width and height, and
// repeats one drawing call in the timed loop, or two for pixman's monochrome blit. Creating and
// releasing brushes, bitmaps and images stays outside that loop. Throughput is counted in pixels,
// so the rates of different sizes can be compared as well as the two libraries. On the GDI side an
// object selected into a DC is replaced there before it is deleted.
constexpr int kWidth = 640, kHeight = 480;

// A memory DC holding a 640x480 colour bitmap, and the same size of
// pixman image.
struct GdiTarget {
  // Members are initialised in declaration order, and the order matters here: selecting needs both
  // the DC and the bitmap, and keeps the DC's previous bitmap for the destructor.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ~GdiTarget() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

struct PixmanImage {
  std::vector<uint32_t> pixels;
  pixman_image_t *image;
  PixmanImage(pixman_format_code_t format, int width, int height) {
    // Rounds a row up to whole 32-bit words, as pixman needs a stride divisible by 4. A 640-pixel
    // row takes 640 words (2560 bytes) at 32 bits per pixel and 20 words (80 bytes) at 1 bit.
    int stride = ((width * PIXMAN_FORMAT_BPP(format) + 31) / 32) * 4;
    // The image draws straight into this vector and does not own it, so the vector must not be
    // resized or reallocated while the image exists.
    pixels.assign(size_t(stride / 4) * height, 0);
    image = pixman_image_create_bits(format, width, height, pixels.data(), stride);
  }
  ~PixmanImage() { pixman_image_unref(image); }
};

void sizes(benchmark::internal::Benchmark *b) { b->Arg(8)->Arg(64)->Arg(640); }
// The argument 640 stands for the whole surface, 640x480; the smaller ones are squares. A
// 640-pixel square would not fit the height.
int heightOf(int side) { return side == 640 ? kHeight : side; }

void GdiFillCopy(benchmark::State &state) {
  GdiTarget target;
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  SelectObject(target.dc, brush);
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  for (auto _ : state) PatBlt(target.dc, 0, 0, w, h, PATCOPY);
  state.SetItemsProcessed(state.iterations() * w * h);
  // Puts a stock brush in the DC so that the solid brush is no longer selected when it is deleted.
  SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}
BENCHMARK(GdiFillCopy)->Apply(sizes);

void PixmanFillCopy(benchmark::State &state) {
  PixmanImage target(PIXMAN_x8r8g8b8, kWidth, kHeight);
  // Pixman channels have 16 bits, so each 8-bit value of the GDI brush moves to the high byte:
  // 0x12 becomes 0x1200.
  pixman_color_t color{0x1200, 0x3400, 0x5600, 0xFFFF};
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  pixman_rectangle16_t rect{0, 0, uint16_t(w), uint16_t(h)};
  for (auto _ : state) pixman_image_fill_rectangles(PIXMAN_OP_SRC, target.image, &color, 1, &rect);
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(PixmanFillCopy)->Apply(sizes);

void GdiFillInvert(benchmark::State &state) {
  GdiTarget target;
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  for (auto _ : state) PatBlt(target.dc, 0, 0, w, h, DSTINVERT);
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(GdiFillInvert)->Apply(sizes);

// Inverting with pixman: the difference of white and the destination.
void PixmanFillInvert(benchmark::State &state) {
  PixmanImage target(PIXMAN_x8r8g8b8, kWidth, kHeight);
  pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  pixman_image_t *solid = pixman_image_create_solid_fill(&white);
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  // With opaque white as source, each channel becomes 255 minus its value: 0x12 turns into 0xED,
  // and the next iteration turns it back.
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_DIFFERENCE, solid, nullptr, target.image, 0, 0, 0, 0, 0, 0, w, h);
  state.SetItemsProcessed(state.iterations() * w * h);
  pixman_image_unref(solid);
}
BENCHMARK(PixmanFillInvert)->Apply(sizes);

void GdiBlitColour(benchmark::State &state) {
  GdiTarget target, source;
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  for (auto _ : state) BitBlt(target.dc, 0, 0, w, h, source.dc, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(GdiBlitColour)->Apply(sizes);

void PixmanBlitColour(benchmark::State &state) {
  PixmanImage target(PIXMAN_x8r8g8b8, kWidth, kHeight), source(PIXMAN_x8r8g8b8, kWidth, kHeight);
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, target.image, 0, 0, 0, 0, 0, 0, w, h);
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(PixmanBlitColour)->Apply(sizes);

// Monochrome source: 0 in the text colour, 1 in the background colour.
void GdiBlitMono(benchmark::State &state) {
  GdiTarget target;
  HDC source = CreateCompatibleDC(nullptr);
  // Rows of a monochrome bitmap are padded to 16 bits: 640 / 16 = 40 words a row, 19200 words for
  // 480 rows.
  std::vector<uint16_t> bits(kWidth / 16 * kHeight, 0x5AA5);
  HBITMAP mono = CreateBitmap(kWidth, kHeight, 1, 1, bits.data());
  HGDIOBJ old = SelectObject(source, mono);
  // Both colours belong to the destination DC, which is where a monochrome-to-colour blit takes
  // them from.
  SetTextColor(target.dc, RGB(0, 0, 128));
  SetBkColor(target.dc, RGB(255, 255, 192));
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  for (auto _ : state) BitBlt(target.dc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * w * h);
  SelectObject(source, old);
  DeleteObject(mono);
  DeleteDC(source);
}
BENCHMARK(GdiBlitMono)->Apply(sizes);

// The same with pixman: the text colour everywhere, then the background
// colour through the 1-bit mask.
void PixmanBlitMono(benchmark::State &state) {
  PixmanImage target(PIXMAN_x8r8g8b8, kWidth, kHeight), mask(PIXMAN_a1, kWidth, kHeight);
  // Pixman reads the mask from this buffer, so filling it after the image was created still takes
  // effect. Each word holds the GDI bitmap's 16-bit pattern twice.
  for (uint32_t &word : mask.pixels) word = 0x5AA55AA5;
  pixman_color_t text{0, 0, 0x8000, 0xFFFF}, back{0xFFFF, 0xFFFF, 0xC000, 0xFFFF};
  pixman_image_t *backImage = pixman_image_create_solid_fill(&back);
  int w = static_cast<int>(state.range(0)), h = heightOf(w);
  pixman_rectangle16_t rect{0, 0, uint16_t(w), uint16_t(h)};
  for (auto _ : state) {
    // The order matters: this fill replaces the whole rectangle, and the composite then changes
    // only pixels whose mask bit is 1.
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target.image, &text, 1, &rect);
    pixman_image_composite32(PIXMAN_OP_OVER, backImage, mask.image, target.image, 0, 0, 0, 0, 0, 0, w, h);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  pixman_image_unref(backImage);
}
BENCHMARK(PixmanBlitMono)->Apply(sizes);

}  // namespace
