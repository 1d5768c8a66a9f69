// What the native window layer's tests share: the application fixture
// with the layer installed, windows made with a style, state, leader and
// rectangle and destroyed after the test, and what a realised window's
// platform window shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vsys.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_testing.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmsw_testing.h"
#include "window/tests/app/app_test.h"
#include "window/tests/support/test_font.h"

inline bool operator==(const vrect &a, const vrect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline void PrintTo(const vrect &r, std::ostream *out) {
  *out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace nativetest {

inline vrect R(int x, int y, int width, int height) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width), static_cast<int16_t>(height)};
}

inline vwindowMSWRecord *recordOf(vwindow *window) { return reinterpret_cast<vwindowMSWRecord *>(window->native); }
inline HWND hwndOf(vwindow *window) { return window->native ? recordOf(window)->hwnd : nullptr; }

inline vrect clientSize(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return R(0, 0, client.right - client.left, client.bottom - client.top);
}

class NativeTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    _vwindowResetHooks();
    vwindowMSWInstall();
    testfont::install();
    startAs("wintest.exe");
  }
  void TearDown() override {
    for (auto at = made.rbegin(); at != made.rend(); ++at) vwindowDestroy(*at);
    made.clear();
    AppTest::TearDown();
  }

  // A window of that style and state (title "w<n>"), led by `leader`,
  // destroyed after the test.
  vwindow *make(int style, int state = vwindowSTATE_FOCUSABLE, vwindow *leader = nullptr,
                vrect rect = R(100, 100, 200, 150)) {
    vwindow *window = vwindowCreate();
    made.push_back(window);
    vwindowSetStyle(window, style);
    window->state = static_cast<uint16_t>((window->state & ~0xFF) | state);
    vwindowSetRect(window, &rect);
    if (leader) vwindowSetLeader(window, leader);
    names.push_back("w" + std::to_string(made.size()));
    vwindowSetTitle(window, vscribeLiteral(names.back().c_str()));
    return window;
  }
  vwindow *opened(int style, int state = vwindowSTATE_FOCUSABLE, vwindow *leader = nullptr,
                  vrect rect = R(100, 100, 200, 150)) {
    vwindow *window = make(style, state, leader, rect);
    vwindowOpen(window);
    return window;
  }
  void forget(vwindow *window) { made.erase(std::remove(made.begin(), made.end(), window), made.end()); }

  std::vector<vwindow *> made;
  std::deque<std::string> names;  // the titles, which the windows borrow
};

// Dispatches what waits in the platform queue (paints included) until
// nothing is left.
inline void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace nativetest
