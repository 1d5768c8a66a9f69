// The native window layer: finding the toolkit window of a message among
// 1,000 open windows through the window procedure (the same window again:
// the one-entry cache; a different window each time: the window table; a
// handle of no toolkit window: a miss through the table), and opening and
// closing an owned popup, parked for reuse (save-under) or made and
// destroyed each time.
//   tools/bench.sh --benchmark_filter=Native
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/scratch_home.h"

#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"
#include "window/tests/support/test_font.h"

namespace {

constexpr int kWindows = 1000;

// The native layer installed and the application started, once.
void startNative() {
  static bool started = false;
  if (started) return;
  benchhome::use("/tmp/nembra-native-bench-XXXXXX");
  vwindowMSWInstall();
  // No native font module yet: the engine's first state takes the test font.
  testfont::install();
  vapplicationGetCurrent();
  vwindowStartup();
  started = true;
}

vwindow *openPopup(int x, int y, int state, vwindow *leader) {
  vwindow *window = vwindowCreate();
  vwindowSetStyle(window, 0);
  window->state = static_cast<uint16_t>(window->state | state);
  vrect rect = {static_cast<int16_t>(x), static_cast<int16_t>(y), 20, 20};
  vwindowSetRect(window, &rect);
  if (leader) vwindowSetLeader(window, leader);
  vwindowOpen(window);
  return window;
}

// Before the thousand windows below exist (each open paints the screen).
void NativePopupOpenClose(benchmark::State &state) {
  startNative();
  const bool parked = state.range(0) != 0;
  static vwindow *leader = openPopup(300, 300, vwindowSTATE_FOCUSABLE, nullptr);
  vwindow *popup = vwindowCreate();
  vwindowSetStyle(popup, 0);
  if (parked) popup->state |= vwindowSTATE_SAVE_UNDER;
  vrect rect = {320, 320, 80, 60};
  vwindowSetRect(popup, &rect);
  vwindowSetLeader(popup, leader);
  for (auto _ : state) {
    vwindowOpen(popup);
    vwindowClose(popup);
  }
  state.SetLabel(parked ? "parked" : "made and destroyed");
  vwindowDestroy(popup);
}
BENCHMARK(NativePopupOpenClose)->Arg(1)->Arg(0);

const std::vector<HWND> &thousandWindows() {
  static std::vector<HWND> handles;
  if (!handles.empty()) return handles;
  startNative();
  for (int i = 0; i < kWindows; ++i)
    handles.push_back(vwindowGetMSWHandle(openPopup(i % 700, (i * 7) % 500, 0, nullptr)));
  return handles;
}

enum Lookup { kCacheHit, kTableHit, kMiss };

void NativeWindowLookup(benchmark::State &state) {
  const std::vector<HWND> &handles = thousandWindows();
  const Lookup kind = static_cast<Lookup>(state.range(0));
  // Handles no window has: past every handle made.
  uintptr_t highest = 0;
  for (HWND hwnd : handles) highest = std::max(highest, reinterpret_cast<uintptr_t>(hwnd));
  size_t at = 0;
  for (auto _ : state) {
    HWND hwnd = kind == kCacheHit ? handles[0]
                : kind == kTableHit ? handles[at++ % handles.size()]
                                    : reinterpret_cast<HWND>(highest + 4 * (1 + at++ % 997));
    benchmark::DoNotOptimize(_vwindowWindowProc(hwnd, WM_USER + 50, 0, 0));
  }
  state.SetLabel(kind == kCacheHit ? "cache hit" : kind == kTableHit ? "table hit" : "miss");
}
BENCHMARK(NativeWindowLookup)->Arg(kCacheHit)->Arg(kTableHit)->Arg(kMiss);

// The window table alone, without the procedure's cache and default
// procedure.
void NativeFindWindow(benchmark::State &state) {
  const std::vector<HWND> &handles = thousandWindows();
  const bool hit = state.range(0) != 0;
  uintptr_t highest = 0;
  for (HWND hwnd : handles) highest = std::max(highest, reinterpret_cast<uintptr_t>(hwnd));
  size_t at = 0;
  for (auto _ : state) {
    HWND hwnd = hit ? handles[at++ % handles.size()] : reinterpret_cast<HWND>(highest + 4 * (1 + at++ % 997));
    benchmark::DoNotOptimize(vwindowFindMSWWindow(hwnd));
  }
  state.SetLabel(hit ? "table hit" : "miss");
}
BENCHMARK(NativeFindWindow)->Arg(1)->Arg(0);


}  // namespace
