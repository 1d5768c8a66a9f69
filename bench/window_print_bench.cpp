// PostScript documents to a spool file: a 1000 x 1000 colour image and
// 10,000 path operators (moves, lines and curves, a stroke every hundred),
// beside fwrite of as many bytes and cairo's PostScript surface drawing the
// same image and paths; and a text document of 100 pages (60 lines of 80
// characters each) beside fwrite of as many bytes. One run each for the
// image (the files are large), three for the text; the goals are within 5x
// of fwrite and no slower than cairo.
#include <benchmark/benchmark.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/print/vprint.h"
#include "window/raster/vimage.h"
#include "window/tests/support/test_font.h"

namespace {

constexpr int kSide = 1000;
constexpr int kOperators = 10000;

std::string scratchFile(const char *name) { return std::string("/tmp/nembra-print-bench-") + name; }

vimage *colourImage() {
  static vimage *image = nullptr;
  if (image) return image;
  image = vimageCreate(kSide, kSide, vimageCOUNT_DEPTH_32);
  vimageSetNoPalette(image, 1);
  vpixmapRaster r;
  vpixmapOpenRaster(&r, &image->pixmap);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) r.ops.setNext(&r, (uint32_t)((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF)));
  vpixmapCloseRaster(&r);
  return image;
}

// The i-th path operator's point.
double px(int i) { return 20 + (i * 37) % 560; }
double py(int i) { return 20 + (i * 53) % 750; }

// Writes a document of `pages` pages drawn by `drawPage` to the spool file
// and answers its size in bytes.
long printDocument(int pages, void (*drawPage)(int page)) {
  static bool ready = false;
  if (!ready) {
    ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1);
    testfont::install();
    vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
    vprefSetString(vprefGetRoot(), vscribeLiteral("spool"), vscribeLiteral("On"));
    vprefSetString(vprefGetRoot(), vscribeLiteral("printfile"), vscribeString(scratchFile("ours.ps").c_str()));
    ready = true;
  }
  vprint *job = vprintCreate(vprintPSGetColorClass());
  vprintBeginDoc(job);
  for (int page = 0; page < pages; ++page) {
    vprintBeginPage(job);
    drawPage(page);
    vprintEndPage(job);
  }
  vprintEndDoc(job);
  vprintDestroy(job);
  FILE *f = std::fopen(scratchFile("ours.ps").c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

void imageAndPaths(int) {
  vimage *image = colourImage();
  const vdrawPathOps *p = vdrawCurrentPathOps;
  const vmatrix place = {(float)kSide / 500, 0, 0, (float)kSide / 500, -50 * (float)kSide / 500, -50 * (float)kSide / 500};
  p->image(image, &place);
  for (int i = 0; i < kOperators; ++i) {
    switch (i % 100) {
      case 0: p->moveToFloat(px(i), py(i)); break;
      case 99: p->stroke(); break;
      default:
        if (i % 3)
          p->lineToFloat(px(i), py(i));
        else
          p->curveTo(px(i) + 5, py(i) + 5, px(i) - 5, py(i) + 7, px(i), py(i));
    }
  }
}

// A page of a text document: 60 lines of 80 characters (accented letters,
// parentheses and a backslash among them) and a rule under the heading.
constexpr int kPages = 100;
constexpr int kLines = 60;

// The lines of every page, made before the clock runs: the benchmark times
// the output, not snprintf.
struct TextLines {
  char text[kPages][kLines][96];
  int length[kPages][kLines];
};

const TextLines &textLines() {
  static TextLines *lines = [] {
    static const char kLine[] =
        "Caf\xE9 (cr\xE8me) \\ na\xEFve r\xE9sum\xE9 \x93quoted\x94 \x96 the quick brown fox jumps over it";
    auto *made = new TextLines;
    for (int page = 0; page < kPages; ++page)
      for (int line = 0; line < kLines; ++line)
        made->length[page][line] = std::snprintf(made->text[page][line], sizeof made->text[page][line],
                                                 "%3d.%02d %.*s", page, line, 72, kLine);
    return made;
  }();
  return *lines;
}

void textPage(int page) {
  const TextLines &lines = textLines();
  const vdrawPathOps *p = vdrawCurrentPathOps;
  p->moveTo(50, 740), p->lineTo(560, 740), p->stroke();
  for (int line = 0; line < kLines; ++line) {
    p->moveTo(50, (int16_t)(720 - 11 * line));
    p->show(lines.text[page % kPages][line], lines.length[page % kPages][line]);
  }
}


void BM_PrintPostScriptImageAndPaths(benchmark::State &state) {
  long bytes = 0;
  for (auto _ : state) bytes = printDocument(1, imageAndPaths);
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["bytes"] = (double)bytes;
  std::remove(scratchFile("ours.ps").c_str());
}
BENCHMARK(BM_PrintPostScriptImageAndPaths)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintPostScriptHundredTextPages(benchmark::State &state) {
  long bytes = 0;
  for (auto _ : state) bytes = printDocument(kPages, textPage);
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["bytes"] = (double)bytes;
  std::remove(scratchFile("ours.ps").c_str());
}
BENCHMARK(BM_PrintPostScriptHundredTextPages)->Iterations(3)->Unit(benchmark::kMillisecond);

// fwrite of as many bytes as the document of `pages` pages holds.
void fwriteSameBytes(benchmark::State &state, int pages, void (*drawPage)(int)) {
  long size = printDocument(pages, drawPage);
  std::vector<char> bytes((size_t)size, 'A');
  for (auto _ : state) {
    FILE *f = std::fopen(scratchFile("fwrite.ps").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(size * state.iterations());
  std::remove(scratchFile("fwrite.ps").c_str());
  std::remove(scratchFile("ours.ps").c_str());
}

void BM_PrintFwriteSameBytes(benchmark::State &state) { fwriteSameBytes(state, 1, imageAndPaths); }
BENCHMARK(BM_PrintFwriteSameBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintFwriteHundredTextPagesSameBytes(benchmark::State &state) { fwriteSameBytes(state, kPages, textPage); }
BENCHMARK(BM_PrintFwriteHundredTextPagesSameBytes)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PrintCairoPostScriptImageAndPaths(benchmark::State &state) {
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
  uint32_t *pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
  int stride = cairo_image_surface_get_stride(image) / 4;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels[y * stride + x] = (uint32_t)((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF));
  cairo_surface_mark_dirty(image);
  for (auto _ : state) {
    cairo_surface_t *surface = cairo_ps_surface_create(scratchFile("cairo.ps").c_str(), 612, 792);
    cairo_t *cr = cairo_create(surface);
    cairo_save(cr);
    cairo_translate(cr, 50, 50);
    cairo_scale(cr, 500.0 / kSide, 500.0 / kSide);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    for (int i = 0; i < kOperators; ++i) {
      switch (i % 100) {
        case 0: cairo_move_to(cr, px(i), py(i)); break;
        case 99: cairo_stroke(cr); break;
        default:
          if (i % 3)
            cairo_line_to(cr, px(i), py(i));
          else
            cairo_curve_to(cr, px(i) + 5, py(i) + 5, px(i) - 5, py(i) + 7, px(i), py(i));
      }
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  cairo_surface_destroy(image);
  std::remove(scratchFile("cairo.ps").c_str());
}
BENCHMARK(BM_PrintCairoPostScriptImageAndPaths)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
