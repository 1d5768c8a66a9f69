// What the damage, expose and window-procedure tests share: the native
// fixture with a drawing target that keeps the expose's device clip (the
// null driver, so nothing but the test's own GDI calls reaches the screen),
// and painting windows. A painting window's draw slot records the device
// clip the expose set and paints a pattern of coloured cells with platform
// calls on the window's DC, clipped to that device clip, so a screenshot
// shows exactly what each expose repainted. The pattern moves with the
// window's scroll offset, as a scrolled view's contents would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/golden.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"
#include "window/tests/expose/expose_event.h"
#include "window/tests/native/native_test.h"

namespace exposetest {

using nativetest::R;
using nativetest::hwndOf;
using nativetest::recordOf;

// One call of a painting window's draw slot: the window and the device clip
// (toolkit rectangles) the expose had set.
struct Draw {
  vwindow *window;
  std::vector<vrect> clip;
};
inline std::vector<Draw> &draws() {
  static auto *all = new std::vector<Draw>;
  return *all;
}
// The draws of one window.
inline std::vector<Draw> drawsOf(vwindow *window) {
  std::vector<Draw> out;
  for (const Draw &d : draws())
    if (d.window == window) out.push_back(d);
  return out;
}
// Called at the start of every draw (a test may throw from it); empty: none.
inline std::function<void(vwindow *)> &beforeDraw() {
  static auto *hook = new std::function<void(vwindow *)>;
  return *hook;
}
// Where each painting window's contents have been scrolled to, in client
// pixels (x right, y down): the cell at content point (cx, cy) shows at
// client point (cx + x, cy + y).
inline std::map<vwindow *, POINT> &scrolled() {
  static auto *offsets = new std::map<vwindow *, POINT>;
  return *offsets;
}

inline int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The pattern: 10 x 10 cells in six colours, with a different tint per
// window so that two windows never look alike.
inline constexpr int kCell = 10;
inline COLORREF cellColour(int column, int row, int tint) {
  static const COLORREF colours[6] = {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 60, 200),
                                      RGB(230, 200, 40), RGB(40, 200, 210), RGB(170, 60, 190)};
  COLORREF c = colours[static_cast<unsigned>(((column * 7 + row * 3) % 6 + 6) % 6)];
  return RGB((GetRValue(c) + tint) & 0xFF, GetGValue(c), (GetBValue(c) + tint / 2) & 0xFF);
}

// The draw slot of painting windows.
inline void paint(vwindow *window) {
  const vrect *rects = nullptr;
  int count = 0;
  vdrawCurrentOps->getDeviceClipRects(&rects, &count);
  draws().push_back({window, std::vector<vrect>(rects, rects + count)});
  if (beforeDraw()) beforeDraw()(window);
  int height = window->rect.height;
  HDC dc = vwindowGetMSWDC(window, 0);
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    HRGN part = CreateRectRgn(r.x, height - r.y - r.height, r.x + r.width, height - r.y);
    CombineRgn(clip, clip, part, RGN_OR);
    DeleteObject(part);
  }
  SelectClipRgn(dc, clip);
  RECT box;
  GetClipBox(dc, &box);
  POINT offset = scrolled()[window];
  int tint = static_cast<int>(window->rect.width + window->rect.x) % 97;
  for (int row = floorDiv(box.top - offset.y, kCell); row * kCell + offset.y < box.bottom; ++row)
    for (int column = floorDiv(box.left - offset.x, kCell); column * kCell + offset.x < box.right; ++column) {
      HBRUSH brush = CreateSolidBrush(cellColour(column, row, tint));
      HGDIOBJ previous = SelectObject(dc, brush);
      PatBlt(dc, column * kCell + offset.x, row * kCell + offset.y, kCell, kCell, PATCOPY);
      SelectObject(dc, previous);
      DeleteObject(brush);
    }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  vwindowReleaseMSWDC(window, dc);
}

inline vclass *paintingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "exposePainting", vclassSlot(vwindowSLOT_DRAW, paint));
}

// The drawing target of the tests: the null driver with the target flags
// the window asked for, so that the device clip an expose sets can be read
// back.
inline void nullTargetKeepingFlags(vwindow *window, int flags) {
  vdrawSetDevice(flags, window, nullptr, &vdrawDefaultOps, &vdrawNullDriver);
}

// The expose event of a window, dispatched as the window procedure does.
inline int expose(vwindow *window) { return vwindowTestExposeNow(window); }

inline std::vector<vrect> listOf(const vwindowMSWRectList &list) { return {list.begin, list.end}; }

// The platform update region's rectangles in client coordinates (empty when
// there is nothing to paint).
inline std::vector<RECT> updateRects(HWND hwnd) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(hwnd, region, FALSE);
  std::vector<RECT> out;
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<unsigned char> bytes(size);
  auto *data = reinterpret_cast<RGNDATA *>(bytes.data());
  if (size && GetRegionData(region, size, data)) {
    const RECT *r = reinterpret_cast<const RECT *>(data->Buffer);
    out.assign(r, r + data->rdh.nCount);
  }
  DeleteObject(region);
  return out;
}

class ExposeTest : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    vwindowInstallDrawing(nullTargetKeepingFlags);
    draws().clear();
    scrolled().clear();
    beforeDraw() = nullptr;
  }
  void TearDown() override {
    beforeDraw() = nullptr;
    NativeTest::TearDown();
    draws().clear();
    scrolled().clear();
  }

  // A window of the class, style and rectangle, titled with the prefix and
  // its number, not open; destroyed after the test.
  vwindow *madeOf(vclass *cls, vrect rect, int style, const char *prefix) {
    vwindow *window = vwindowCreateOfClass(cls);
    made.push_back(window);
    vwindowSetStyle(window, style);
    vwindowSetRect(window, &rect);
    names.push_back(prefix + std::to_string(made.size()));
    vwindowSetTitle(window, vscribeLiteral(names.back().c_str()));
    return window;
  }
  // An open painting window of that style at that rectangle, drawn whole
  // once; the record of its draws starts empty.
  vwindow *painting(vrect rect, int style = 0) {
    vwindow *window = madeOf(paintingClass(), rect, style, "p");
    vwindowOpen(window);
    drawWhole(window);
    draws().clear();
    return window;
  }
  // The whole window damaged (record only) and exposed.
  static void drawWhole(vwindow *window) {
    vrect all = R(0, 0, window->rect.width, window->rect.height);
    vwindowInval(window, &all, 0x10 | 0x1);
    expose(window);
    ValidateRect(hwndOf(window), nullptr);
  }

  // The screen's pixels in the area (screen coordinates, y down) against a
  // golden picture of the expose tests.
  static void expectScreen(const char *name, const RECT &area) {
    std::string actual = std::string(name) + ".actual.png";
    ASSERT_TRUE(platformTestWriteScreenPng(&area, actual.c_str()));
    expectGoldenFile(name, actual);
  }
};

}  // namespace exposetest
