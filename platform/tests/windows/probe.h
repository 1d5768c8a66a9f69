// What the window system's tests share: a window class whose procedure a
// test can steer message by message, the message log as names, and a
// pump.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "platform/windows/windows_testing.h"

inline bool operator==(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream &operator<<(std::ostream &out, const RECT &r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace probe {

// Answers a message itself (true, with *result set) or leaves it to
// DefWindowProcA (false).
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)>;
inline Hook hook;

inline LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hook && hook(window, message, wParam, lParam, &result)) return result;
  return DefWindowProcA(window, message, wParam, lParam);
}

inline std::string name(UINT message) {
  static const struct {
    UINT message;
    const char *name;
  } names[] = {
      {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_SETTEXT, "WM_SETTEXT"}, {WM_GETTEXT, "WM_GETTEXT"}, {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
      {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"}, {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"}, {WM_NCCALCSIZE, "WM_NCCALCSIZE"}, {WM_NCHITTEST, "WM_NCHITTEST"},
      {WM_NCPAINT, "WM_NCPAINT"}, {WM_NCACTIVATE, "WM_NCACTIVATE"}, {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
      {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"}, {WM_NCLBUTTONUP, "WM_NCLBUTTONUP"}, {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"}, {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
      {WM_SYSKEYUP, "WM_SYSKEYUP"}, {WM_SYSCHAR, "WM_SYSCHAR"}, {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_TIMER, "WM_TIMER"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"}, {WM_USER, "WM_USER"},
      {WM_ENTERSIZEMOVE, "WM_ENTERSIZEMOVE"}, {WM_EXITSIZEMOVE, "WM_EXITSIZEMOVE"}, {WM_INITMENU, "WM_INITMENU"},
      {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"}, {WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"},
      {WM_QUERYENDSESSION, "WM_QUERYENDSESSION"}, {WM_ENDSESSION, "WM_ENDSESSION"},
  };
  for (const auto &entry : names)
    if (entry.message == message) return entry.name;
  return "0x" + std::to_string(message);
}

inline std::vector<std::string> names(const std::vector<UINT> &messages) {
  std::vector<std::string> out;
  for (UINT message : messages) out.push_back(name(message));
  return out;
}

// The messages a window's procedure was handed since the last take, by name.
inline std::vector<std::string> taken(HWND window) { return names(platformTestTakeWindowMessages(window)); }

// Every logged message since the last take, as "window:name" with the
// windows named by the caller.
inline std::vector<std::string> takenAll(const std::vector<std::pair<HWND, std::string>> &windows) {
  std::vector<std::string> out;
  for (const PlatformTestMessage &entry : platformTestTakeMessages()) {
    std::string who = "?";
    for (const auto &[window, label] : windows)
      if (window == entry.window) who = label;
    out.push_back(who + ":" + name(entry.message));
  }
  return out;
}

// Takes and dispatches every message there is now, without waiting.
inline void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class Test : public testing::Test {
 protected:
  void SetUp() override {
    hook = nullptr;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "Probe";
    windowClass.hCursor = reinterpret_cast<HCURSOR>(uintptr_t{0xC0});
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t{COLOR_WINDOW + 1});
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    platformTestLogMessages(true);
  }
  void TearDown() override { hook = nullptr; }

  // A window of the probe class: its client area at `client` (screen
  // coordinates) for the styles given.
  static HWND make(const char *title, DWORD style, RECT client, HWND owner = nullptr, DWORD exStyle = 0) {
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return CreateWindowExA(exStyle, "Probe", title, style, client.left, client.top, client.right - client.left,
                           client.bottom - client.top, owner, nullptr, nullptr, nullptr);
  }
};

inline RECT windowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// A region's rectangles, for comparing regions in tests.
inline std::vector<RECT> rects(HRGN region) {
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<char> buffer(size);
  auto *data = reinterpret_cast<RGNDATA *>(buffer.data());
  if (!size || GetRegionData(region, size, data) != size) return {};
  const RECT *first = reinterpret_cast<const RECT *>(data->Buffer);
  return std::vector<RECT>(first, first + data->rdh.nCount);
}

}  // namespace probe
