// Bezier flattening beside cairo's, in the same run: 100 random curves over
// 800 x 600 device units made into lines, by the engine at flatness 1 (a
// deviation below half a unit) and by cairo at a tolerance of 0.5.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>

#include "window/draw/vdraw.h"
#include "window/tests/support/test_font.h"

namespace {

constexpr int kCurves = 100;

// The same random curves for both: a start, then three points per curve.
struct Curves {
  double points[2 + 6 * kCurves];
  Curves() {
    std::mt19937 random(26);
    std::uniform_real_distribution<double> x(0, 800), y(0, 600);
    for (int i = 0; i < 2 + 6 * kCurves; i += 2) {
      points[i] = x(random);
      points[i + 1] = y(random);
    }
  }
};

const Curves &curves() {
  static const Curves *made = new Curves;
  return *made;
}

void BM_DrawFlattenCurves(benchmark::State &state) {
  testfont::install();
  vdrawUseNullDevice();
  vmatrix identity = {1, 0, 0, 1, 0, 0};
  vdrawCurrentOps->setMatrix(&identity);
  vdrawCurrentOps->setFlat(1);
  const double *p = curves().points;
  vdrawCurrentPathOps->moveToFloat(p[0], p[1]);
  for (int i = 0; i < kCurves; ++i, p += 6) vdrawCurrentPathOps->curveTo(p[2], p[3], p[4], p[5], p[6], p[7]);
  vdrawSavedPath *saved = vdrawCurrentOps->savePath();
  long lines = 0;
  for (auto _ : state) {
    vdrawCurrentPathOps->newPath();
    vdrawCurrentOps->appendSavedPath(saved);
    vdrawCurrentOps->flattenPath();
    lines += vdrawCurrentState->path->used;
  }
  state.counters["records"] = benchmark::Counter((double)lines, benchmark::Counter::kAvgIterations);
  vdrawCurrentPathOps->newPath();
  vdrawCurrentOps->freeSavedPath(saved);
}
BENCHMARK(BM_DrawFlattenCurves);

void BM_CairoFlattenCurves(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A1, 800, 600);
  cairo_t *cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.5);
  const double *p = curves().points;
  cairo_move_to(cr, p[0], p[1]);
  for (int i = 0; i < kCurves; ++i, p += 6) cairo_curve_to(cr, p[2], p[3], p[4], p[5], p[6], p[7]);
  cairo_path_t *path = cairo_copy_path(cr);
  long lines = 0;
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_t *flat = cairo_copy_path_flat(cr);
    lines += flat->num_data;
    cairo_path_destroy(flat);
  }
  state.counters["data"] = benchmark::Counter((double)lines, benchmark::Counter::kAvgIterations);
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFlattenCurves);

}  // namespace
