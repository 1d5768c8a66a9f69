// The screen shown on an X display (Xvfb, started here): a full screen's
// change shown per frame with and without shared memory, one small
// rectangle's change, each beside the bare X requests for the same pixels
// (XShmPutImage or XPutImage and a round trip); and the time from an input
// event sent to the X server to the window procedure that gets it.
#include <benchmark/benchmark.h>

#if NEMBRA_HAVE_PRESENT

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/present/present_testing.h"
#include "platform/present/tests/xvfb.h"
#include "platform/window.h"

// Last: the X headers' macros would clash with the platform's names.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

constexpr int kWidth = 800, kHeight = 600, kSmall = 32;

// One X server for the whole run, stopped at exit.
xtest::Xvfb *server() {
  static xtest::Xvfb *started = [] {
    auto *x = new xtest::Xvfb;
    if (!x->start(kWidth, kHeight)) {
      delete x;
      return static_cast<xtest::Xvfb *>(nullptr);
    }
    std::atexit([] {
      platformTestPresentStop();
      server()->stop();
    });
    return x;
  }();
  return started;
}

bool present(benchmark::State &state, bool sharedMemory) {
  if (!server()) {
    state.SkipWithError("Xvfb cannot start");
    return false;
  }
  if (!platformTestPresenting() || platformTestPresentUsesSharedMemory() != sharedMemory)
    platformTestPresentStart(server()->display().c_str(), sharedMemory);
  if (platformTestPresentUsesSharedMemory() != sharedMemory) {
    state.SkipWithError("the presenter could not start so");
    return false;
  }
  platformTestPresentSync();
  return true;
}

// A window over the whole screen, so every pixel of it is shown.
HWND screenWindow() {
  static HWND window = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "ScreenWindow";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "ScreenWindow", "screen", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                           nullptr, nullptr, nullptr);
  }();
  return window;
}

// Each frame paints the rectangle in the other of two colours through a
// display DC and shows it.
void presentFrames(benchmark::State &state, bool sharedMemory, int left, int width, int height) {
  if (!present(state, sharedMemory)) return;
  screenWindow();
  platformTestPresentSync();
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBRUSH brushes[2] = {CreateSolidBrush(RGB(20, 40, 200)), CreateSolidBrush(RGB(220, 200, 30))};
  int frame = 0;
  for (auto _ : state) {
    HGDIOBJ old = SelectObject(dc, brushes[frame++ & 1]);
    PatBlt(dc, left, left, width, height, PATCOPY);
    SelectObject(dc, old);
    platformTestPresentSync();
  }
  DeleteObject(brushes[0]);
  DeleteObject(brushes[1]);
  DeleteDC(dc);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}

void PresentFullScreen(benchmark::State &state) {
  presentFrames(state, state.range(0) != 0, 0, kWidth, kHeight);
}
BENCHMARK(PresentFullScreen)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime();

void PresentSmallRectangle(benchmark::State &state) { presentFrames(state, state.range(0) != 0, 100, kSmall, kSmall); }
BENCHMARK(PresentSmallRectangle)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime();

// The same pixels through Xlib alone: a window of the screen's size, one
// image request and a round trip per frame.
void putImageFrames(benchmark::State &state, bool sharedMemory, int left, int width, int height) {
  if (!server()) {
    state.SkipWithError("Xvfb cannot start");
    return;
  }
  Display *x = XOpenDisplay(server()->display().c_str());
  int screen = DefaultScreen(x);
  ::Window window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(x, window);
  GC gc = XCreateGC(x, window, 0, nullptr);
  XShmSegmentInfo info{};
  XImage *image = nullptr;
  std::vector<uint32_t> pixels;
  if (sharedMemory) {
    image = XShmCreateImage(x, DefaultVisual(x, screen), 24, ZPixmap, nullptr, &info, kWidth, kHeight);
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    info.readOnly = True;
    XShmAttach(x, &info);
    XSync(x, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
  } else {
    pixels.assign(size_t(kWidth) * kHeight, 0);
    image = XCreateImage(x, DefaultVisual(x, screen), 24, ZPixmap, 0, reinterpret_cast<char *>(pixels.data()),
                         kWidth, kHeight, 32, kWidth * 4);
  }
  uint32_t *bits = reinterpret_cast<uint32_t *>(image->data);
  int frame = 0;
  for (auto _ : state) {
    uint32_t colour = (frame++ & 1) ? 0xDCC81E : 0x1428C8;
    for (int y = left; y < left + height; ++y) std::fill_n(bits + size_t(y) * kWidth + left, width, colour);
    if (sharedMemory)
      XShmPutImage(x, window, gc, image, left, left, left, left, unsigned(width), unsigned(height), False);
    else
      XPutImage(x, window, gc, image, left, left, left, left, unsigned(width), unsigned(height));
    XSync(x, False);
  }
  if (sharedMemory) {
    XShmDetach(x, &info);
    XSync(x, False);
    shmdt(info.shmaddr);
  }
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(x, gc);
  XCloseDisplay(x);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}

void XPutImageFullScreen(benchmark::State &state) {
  putImageFrames(state, state.range(0) != 0, 0, kWidth, kHeight);
}
BENCHMARK(XPutImageFullScreen)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime();

void XPutImageSmallRectangle(benchmark::State &state) {
  putImageFrames(state, state.range(0) != 0, 100, kSmall, kSmall);
}
BENCHMARK(XPutImageSmallRectangle)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime();

bool moved = false;

LRESULT CALLBACK moveProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) moved = true;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A pointer motion sent to the presenter's X window through the server,
// until the window procedure under it has WM_MOUSEMOVE: the connection's
// descriptor wakes WaitMessage, the event becomes input, the queue makes it
// a message. p50 and p99 in microseconds beside the mean.
void PresentInputLatency(benchmark::State &state) {
  if (!present(state, true)) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = moveProcedure;
  windowClass.lpszClassName = "LatencyWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "LatencyWindow", "latency", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
  platformTestPresentSync();
  Display *x = XOpenDisplay(server()->display().c_str());
  ::Window target = platformTestPresentWindowOf(window);
  std::vector<double> samples;
  int step = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.window = target;
    event.xmotion.x = event.xmotion.x_root = 200 + (step++ & 63);
    event.xmotion.y = event.xmotion.y_root = 200;
    event.xmotion.same_screen = True;
    moved = false;
    XSendEvent(x, target, False, PointerMotionMask, &event);
    XFlush(x);
    MSG message;
    while (!moved && GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  XCloseDisplay(x);
  DestroyWindow(window);
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}
BENCHMARK(PresentInputLatency)->UseRealTime();

}  // namespace

#endif
