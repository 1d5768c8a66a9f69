// The window system: a SendMessageA round trip to a window procedure, and
// a burst of 100 small invalidations of a shown window ending in the one
// WM_PAINT the queue makes of them (taken, dispatched, painted through
// BeginPaint and EndPaint with the background erased).
#include <benchmark/benchmark.h>

#include "platform/gdi/gdi.h"
#include "platform/window.h"

namespace {

int paints = 0;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return static_cast<LRESULT>(wParam + 1);
  if (message == WM_PAINT) ++paints;
  return DefWindowProcA(window, message, wParam, lParam);
}

// One registered class and a window of it, shown (and painted) or not.
struct Window {
  HWND handle;
  explicit Window(bool shown) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA windowClass = {};
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = "BenchWindow";
      windowClass.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t{COLOR_WINDOW + 1});
      registered = RegisterClassA(&windowClass) != 0;
    }
    handle = CreateWindowExA(0, "BenchWindow", "bench", WS_OVERLAPPEDWINDOW | (shown ? WS_VISIBLE : 0), 50, 50, 400,
                             300, nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(handle);
  }
  ~Window() { DestroyWindow(handle); }
};

void SendMessageRoundTrip(benchmark::State &state) {
  Window window(false);
  WPARAM value = 0;
  for (auto _ : state) {
    value = static_cast<WPARAM>(SendMessageA(window.handle, WM_USER, value, 0));
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendMessageRoundTrip);

void HundredInvalidationsOnePaint(benchmark::State &state) {
  Window window(true);
  paints = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      RECT rect{(i * 37) % 360, (i * 23) % 240, (i * 37) % 360 + 16, (i * 23) % 240 + 12};
      InvalidateRect(window.handle, &rect, TRUE);
    }
    MSG message;
    while (PeekMessageA(&message, window.handle, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  if (paints != static_cast<int>(state.iterations())) state.SkipWithError("not one WM_PAINT per burst");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HundredInvalidationsOnePaint);

}  // namespace
