// The drawing engine's state stack beside cairo's, in the same run: a save,
// a colour, a line width and a restore. The engine's cycle allocates
// nothing once warm: an allocation would raise (the heap is set to refuse).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "platform/testing.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"
#include "window/tests/draw/recording_driver.h"
#include "window/tests/support/test_font.h"

namespace {

void BM_DrawSaveColourWidthRestore(benchmark::State &state) {
  testfont::install();
  vdrawUseNullDevice();
  vcolor red;
  vcolorInit(&red);
  vcolorSetRGB(&red, 65535, 0, 0);
  vcolorShared *colours[2] = {vcolorGetBlack(), vcolorIntern(&red)};
  auto cycle = [&](unsigned i) {
    vdrawCurrentOps->gSave();
    vdrawCurrentOps->setColor(colours[i & 1]);
    vdrawCurrentOps->setLineWidth(1 + (i & 3));
    vdrawCurrentOps->gRestore();
  };
  cycle(1);
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  unsigned i = 0;
  for (auto _ : state) cycle(i++);
  platformTestClearFaults();
  vcolorRelease(colours[1]);
}
BENCHMARK(BM_DrawSaveColourWidthRestore);

void BM_CairoSaveColourWidthRestore(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t *cr = cairo_create(surface);
  unsigned i = 0;
  for (auto _ : state) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, i & 1, 0, 0);
    cairo_set_line_width(cr, 1 + (i & 3));
    cairo_restore(cr);
    ++i;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoSaveColourWidthRestore);

}  // namespace
