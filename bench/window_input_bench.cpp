// Keyboard and pointer input through the window procedure of a realised
// window: 10,000 pointer moves with the left button held (each a new
// position made into a drag event and dispatched, or each at the last
// position and dropped by the thinning), and 10,000 key presses (a key-down
// and a key-up of one letter, each translated and dispatched).
//   tools/bench.sh --benchmark_filter=Input
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include "bench/native_window.h"

#include "window/native/vwindowmsw.h"

namespace {

vwindow *benchWindow() {
  static vwindow *window = benchwindow::openNative("/tmp/nembra-input-bench-XXXXXX");
  return window;
}

void InputPointerMovesWithButton(benchmark::State &state) {
  vwindow *window = benchWindow();
  HWND hwnd = vwindowGetMSWHandle(window);
  const bool thinned = state.range(0) != 0;
  // The press that the drags belong to (and its implicit grab).
  SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      int x = thinned ? 200 : 10 + i % 380, y = thinned ? 150 : 10 + i / 380;
      benchmark::DoNotOptimize(SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)));
    }
  }
  SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel(thinned ? "items: moves to the last position, dropped" : "items: moves made into drags");
}
BENCHMARK(InputPointerMovesWithButton)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void InputKeyPresses(benchmark::State &state) {
  vwindow *window = benchWindow();
  HWND hwnd = vwindowGetMSWHandle(window);
  const LPARAM down = MAKELPARAM(1, 0x1E), up = static_cast<LPARAM>(0xC01E0001u);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      SendMessageA(hwnd, WM_KEYDOWN, 'A', down);
      benchmark::DoNotOptimize(SendMessageA(hwnd, WM_KEYUP, 'A', up));
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel("items: key presses (down and up)");
}
BENCHMARK(InputKeyPresses)->Unit(benchmark::kMillisecond);

}  // namespace
