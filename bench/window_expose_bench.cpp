// Damage, expose and scrolling of a realised 400 x 300 window: 100 damaged
// rectangles (recorded and invalidated, or recorded only as a paint message
// records them) then the one expose that draws their union; and 1,000 scrolls of the whole window by one line (a pixel row, or
// a 16-pixel text line), each copying the pixels on the screen and damaging
// the uncovered strip, then the expose of what they left.
//   tools/bench.sh --benchmark_filter=Expose
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include "bench/native_window.h"

#include "window/native/vwindowmsw.h"
#include "window/tests/expose/expose_event.h"

namespace {

vwindow *benchWindow() {
  static vwindow *window = benchwindow::openNative("/tmp/nembra-expose-bench-XXXXXX");
  return window;
}

void ExposeHundredDamages(benchmark::State &state) {
  vwindow *window = benchWindow();
  HWND hwnd = vwindowGetMSWHandle(window);
  const int flags = static_cast<int>(state.range(0));
  // Scattered, partly overlapping rectangles, as text edits leave them.
  vrect damaged[100];
  for (int i = 0; i < 100; ++i)
    damaged[i] = {static_cast<int16_t>(i * 37 % 360), static_cast<int16_t>(i * 53 % 280), static_cast<int16_t>(8 + i % 33),
                  static_cast<int16_t>(6 + i % 17)};
  for (auto _ : state) {
    for (const vrect &rect : damaged) vwindowInval(window, &rect, flags);
    benchmark::DoNotOptimize(vwindowTestExposeNow(window));
    ValidateRect(hwnd, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel(flags ? "items: damaged rectangles, recorded only" : "items: damaged rectangles");
}
// Flags 0: recorded and invalidated; 0x10: recorded only (the paint path).
BENCHMARK(ExposeHundredDamages)->Arg(0)->Arg(0x10);

void ExposeThousandScrolls(benchmark::State &state) {
  vwindow *window = benchWindow();
  HWND hwnd = vwindowGetMSWHandle(window);
  const int line = static_cast<int>(state.range(0));
  const vrect whole = {0, 0, 400, 300};
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) vwindowScroll(window, &whole, 0, line, 0);
    benchmark::DoNotOptimize(vwindowTestExposeNow(window));
    ValidateRect(hwnd, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel(line == 1 ? "items: scrolls by a pixel row" : "items: scrolls by a 16-pixel line");
}
BENCHMARK(ExposeThousandScrolls)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
