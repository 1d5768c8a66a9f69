// Update regions and what uncovering adds to them, BeginPaint's clip, window
// DCs through visible regions, own and class DCs, ScrollDC and
// ScrollWindowEx.
#include "platform/gdi/gdi_testing.h"
#include "platform/tests/windows/probe.h"

namespace {

using Names = std::vector<std::string>;

COLORREF screenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF color = platformTestGetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return color;
}

void fill(HDC dc, const RECT &r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(brush);
}

class Paint : public probe::Test {
 protected:
  // Counts each window's WM_PAINTs and keeps the update region each one
  // found, then paints the default way.
  void watchPaints() {
    probe::hook = [this](HWND window, UINT message, WPARAM, LPARAM, LRESULT *) {
      if (message == WM_PAINT) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(window, region, FALSE);
        paints.emplace_back(window, probe::rects(region));
        DeleteObject(region);
      }
      return false;
    };
  }
  // A framed window with its client area at `lower` (screen coordinates)
  // under a popup at `top`, both shown and painted.
  static std::pair<HWND, HWND> overlapping(RECT lower, RECT top) {
    HWND under = make("lower", WS_OVERLAPPEDWINDOW | WS_VISIBLE, lower);
    HWND over = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, top.left, top.top, top.right - top.left,
                                top.bottom - top.top, nullptr, nullptr, nullptr, nullptr);
    probe::pump();
    return {under, over};
  }
  std::vector<std::pair<HWND, std::vector<RECT>>> paints;
};

TEST_F(Paint, MovingTheTopWindowPaintsTheLowerOneOnceWithExactlyWhatItUncovered) {
  struct Move {
    const char *what;
    POINT to;
    std::vector<RECT> uncovered;  // the lower window's client coordinates
  };
  const Move moves[] = {
      {"far away", POINT{500, 400}, {RECT{100, 50, 200, 150}}},
      {"to the right by 40", POINT{240, 150}, {RECT{100, 50, 140, 150}}},
      {"down and left", POINT{180, 200}, {RECT{100, 50, 200, 100}, RECT{180, 100, 200, 150}}},
  };
  for (const Move &move : moves) {
    SCOPED_TRACE(move.what);
    auto [lower, top] = overlapping(RECT{100, 100, 400, 300}, RECT{200, 150, 300, 250});
    HDC dc = GetDC(top);
    fill(dc, RECT{0, 0, 100, 100}, RGB(200, 0, 0));
    ReleaseDC(top, dc);
    watchPaints();
    paints.clear();
    SetWindowPos(top, nullptr, move.to.x, move.to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    probe::pump();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].first, lower);
    EXPECT_EQ(paints[0].second, move.uncovered);
    // The top window's pixels moved with it; the uncovered part was
    // erased to the lower window's background.
    EXPECT_EQ(screenPixel(move.to.x + 50, move.to.y + 50), RGB(200, 0, 0));
    const RECT &first = move.uncovered.front();
    EXPECT_EQ(screenPixel(100 + first.left, 100 + first.top), GetSysColor(COLOR_WINDOW));
    probe::hook = nullptr;
    DestroyWindow(top);
    DestroyWindow(lower);
  }
}

TEST_F(Paint, RaisingTheLowerWindowPaintsWhatTheOtherCoveredOfIt) {
  auto [lower, top] = overlapping(RECT{100, 100, 400, 300}, RECT{350, 250, 450, 350});
  watchPaints();
  SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  probe::pump();
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].first, lower);
  EXPECT_EQ(paints[0].second, (std::vector<RECT>{RECT{250, 150, 300, 200}}));
  // Lowering it again: the other window paints what it gets back.
  paints.clear();
  SetWindowPos(lower, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  probe::pump();
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].first, top);
  EXPECT_EQ(paints[0].second, (std::vector<RECT>{RECT{0, 0, 54, 54}}));  // the frame covered it too
}

TEST_F(Paint, UpdateRegionsGrowOnlyWhereTheWindowCanBeSeen) {
  auto [window, cover] = overlapping(RECT{100, 100, 300, 200}, RECT{250, 150, 350, 250});
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  auto update = [&]() {
    GetUpdateRgn(window, region, FALSE);
    return probe::rects(region);
  };
  RECT box;
  EXPECT_FALSE(GetUpdateRect(window, &box, FALSE));
  // The covered part of the rectangle is left out.
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(update(), (std::vector<RECT>{RECT{0, 0, 200, 50}, RECT{0, 50, 150, 100}}));
  ValidateRect(window, nullptr);
  EXPECT_EQ(update(), std::vector<RECT>{});
  RECT a{10, 10, 30, 30}, b{20, 20, 40, 40};
  InvalidateRect(window, &a, FALSE);
  InvalidateRect(window, &b, TRUE);
  ASSERT_TRUE(GetUpdateRect(window, &box, FALSE));
  EXPECT_EQ(box, (RECT{10, 10, 40, 40}));
  RECT cut{10, 10, 30, 20};
  ValidateRect(window, &cut);
  EXPECT_EQ(update(), (std::vector<RECT>{RECT{10, 20, 40, 30}, RECT{20, 30, 40, 40}}));
  // BeginPaint takes the region, erases because one invalidation asked
  // for it, and clips the DC to the region.
  HDC screen = GetDC(nullptr);
  fill(screen, RECT{0, 0, 800, 600}, RGB(0, 0, 0));
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.rcPaint, (RECT{10, 20, 40, 40}));
  EXPECT_FALSE(paint.fErase);  // done: the class has a background
  fill(dc, RECT{0, 0, 200, 100}, RGB(0, 0, 255));
  EndPaint(window, &paint);
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  EXPECT_EQ(platformTestGetPixel(screen, origin.x + 25, origin.y + 25), RGB(0, 0, 255));
  EXPECT_EQ(platformTestGetPixel(screen, origin.x + 15, origin.y + 35), RGB(0, 0, 0));   // out of the region
  EXPECT_EQ(platformTestGetPixel(screen, origin.x + 35, origin.y + 15), RGB(0, 0, 0));
  ReleaseDC(nullptr, screen);
  DeleteObject(region);
  // Hiding the cover: the part it uncovered, with erase.
  ShowWindow(cover, SW_HIDE);
  ASSERT_TRUE(GetUpdateRect(window, &box, FALSE));
  EXPECT_EQ(box, (RECT{150, 50, 200, 100}));
}

TEST_F(Paint, InvalidateRgnAddsWhatCanBeSeenOfTheRegionWithItsEraseFlag) {
  auto [window, cover] = overlapping(RECT{100, 100, 300, 200}, RECT{250, 150, 350, 250});
  probe::taken(window);
  HRGN region = CreateRectRgn(100, 0, 200, 100);  // the cover hides (150, 50)-(200, 100)
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    BOOL erase;
    Names painting;  // what BeginPaint sends
  } cases[] = {{FALSE, Names{}}, {TRUE, Names{"WM_ERASEBKGND"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.erase);
    ASSERT_TRUE(InvalidateRgn(window, region, c.erase));
    EXPECT_EQ(GetUpdateRgn(window, update, FALSE), COMPLEXREGION);
    EXPECT_EQ(probe::rects(update), (std::vector<RECT>{RECT{100, 0, 200, 50}, RECT{100, 50, 150, 100}}));
    PAINTSTRUCT paint;
    ASSERT_NE(BeginPaint(window, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint, (RECT{100, 0, 200, 100}));
    EndPaint(window, &paint);
    EXPECT_EQ(probe::taken(window), c.painting);
  }
  // A null region is the whole client area, as far as it is seen.
  ASSERT_TRUE(InvalidateRgn(window, nullptr, FALSE));
  GetUpdateRgn(window, update, FALSE);
  EXPECT_EQ(probe::rects(update), (std::vector<RECT>{RECT{0, 0, 200, 50}, RECT{0, 50, 150, 100}}));
  DestroyWindow(cover);
  DestroyWindow(window);
  EXPECT_FALSE(InvalidateRgn(window, region, TRUE)) << "a window that is gone";
  DeleteObject(region);
  DeleteObject(update);
}

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Sizing keeps the client pixels that stay and invalidates only the new
// strip, unless the class redraws on a change of width (CS_HREDRAW) or
// height (CS_VREDRAW): then the whole client area. CS_SAVEBITS changes
// nothing.
TEST_F(Paint, SizingRepaintsTheWholeClientAreaOnlyWhereTheClassAsksForIt) {
  struct Case {
    const char *className;
    UINT style;
    int width, height;  // the new size of a 300 x 200 popup
    RECT update;
  } cases[] = {
      {"SaveBits", CS_SAVEBITS, 340, 200, RECT{300, 0, 340, 200}},
      {"SaveBits", CS_SAVEBITS, 300, 240, RECT{0, 200, 300, 240}},
      {"Wide", CS_HREDRAW, 340, 200, RECT{0, 0, 340, 200}},
      {"Wide", CS_HREDRAW, 300, 240, RECT{0, 200, 300, 240}},
      {"Tall", CS_VREDRAW, 340, 200, RECT{300, 0, 340, 200}},
      {"Tall", CS_VREDRAW, 300, 240, RECT{0, 0, 300, 240}},
      {"Both", CS_HREDRAW | CS_VREDRAW, 300, 240, RECT{0, 0, 300, 240}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.className) + " to " + std::to_string(c.width) + " x " + std::to_string(c.height));
    WNDCLASSA windowClass = {};
    windowClass.style = c.style;
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.lpszClassName = c.className;
    RegisterClassA(&windowClass);  // the second case of a class finds it there
    HWND window = CreateWindowExA(0, c.className, "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ValidateRect(window, nullptr);
    SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT box;
    ASSERT_TRUE(GetUpdateRect(window, &box, FALSE));
    EXPECT_EQ(box, c.update);
    DestroyWindow(window);
  }
}

TEST_F(Paint, WindowDcsDrawOnlyWhereTheirWindowIsSeen) {
  auto [lower, top] = overlapping(RECT{100, 100, 300, 300}, RECT{200, 200, 400, 400});
  HDC topDc = GetDC(top);
  fill(topDc, RECT{0, 0, 200, 200}, RGB(0, 200, 0));
  ReleaseDC(top, topDc);
  struct Case {
    const char *what;
    std::function<HDC()> get;
    RECT logical;  // filled in the DC's coordinates
    POINT inside, outside, onTop;  // screen points: changed, unchanged, the top window's
  };
  const Case cases[] = {
      {"client DC", [&] { return GetDC(lower); }, RECT{-50, -50, 400, 400}, POINT{150, 150}, POINT{98, 150},
       POINT{250, 250}},
      {"window DC", [&] { return GetWindowDC(lower); }, RECT{0, 0, 400, 400}, POINT{98, 150}, POINT{305, 150},
       POINT{250, 250}},
      {"DCX_INTERSECTRGN", [&] {
         HRGN limit = CreateRectRgn(100, 100, 150, 150);
         HDC dc = GetDCEx(lower, limit, DCX_INTERSECTRGN);
         DeleteObject(limit);
         return dc;
       },
       RECT{0, 0, 400, 400}, POINT{120, 120}, POINT{160, 160}, POINT{250, 250}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HDC screen = GetDC(nullptr);
    fill(screen, RECT{c.inside.x, c.inside.y, c.inside.x + 1, c.inside.y + 1}, RGB(1, 2, 3));
    fill(screen, RECT{c.outside.x, c.outside.y, c.outside.x + 1, c.outside.y + 1}, RGB(1, 2, 3));
    HDC dc = c.get();
    ASSERT_NE(dc, nullptr);
    fill(dc, c.logical, RGB(255, 0, 255));
    EXPECT_EQ(ReleaseDC(lower, dc), 1);
    EXPECT_EQ(platformTestGetPixel(screen, c.inside.x, c.inside.y), RGB(255, 0, 255));
    EXPECT_EQ(platformTestGetPixel(screen, c.outside.x, c.outside.y), RGB(1, 2, 3));
    EXPECT_EQ(platformTestGetPixel(screen, c.onTop.x, c.onTop.y), RGB(0, 200, 0));
    ReleaseDC(nullptr, screen);
  }
  // A window DC belongs to the window system.
  HDC dc = GetDC(lower);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(ReleaseDC(lower, dc), 1);
  EXPECT_EQ(ReleaseDC(lower, dc), 0);  // given back already
}

TEST_F(Paint, OwnAndClassDcsKeepTheirHandleAndAttributes) {
  int objects = platformTestGdiObjectCount();
  for (UINT style : {CS_OWNDC, CS_CLASSDC}) {
    SCOPED_TRACE(style);
    WNDCLASSA windowClass = {};
    windowClass.style = style;
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.lpszClassName = style == CS_OWNDC ? "Own" : "Shared";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND first = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND second = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE, 100, 10, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
    HDC dc = GetDC(first);
    SetTextColor(dc, RGB(1, 2, 3));
    ReleaseDC(first, dc);
    EXPECT_EQ(GetDC(first), dc);
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    HDC other = GetDC(second);
    EXPECT_EQ(other == dc, style == CS_CLASSDC);
    // A class DC draws in the window of its last GetDC.
    fill(other, RECT{0, 0, 1, 1}, RGB(9, 9, 9));
    EXPECT_EQ(screenPixel(100, 10), RGB(9, 9, 9));
    PAINTSTRUCT paint;
    InvalidateRect(second, nullptr, FALSE);
    EXPECT_EQ(BeginPaint(second, &paint), other);
    EndPaint(second, &paint);
    // DCX_CACHE asks for a DC of its own.
    HDC fresh = GetDCEx(first, nullptr, DCX_CACHE);
    EXPECT_NE(fresh, dc);
    ReleaseDC(first, fresh);
    DestroyWindow(first);
    DestroyWindow(second);
    EXPECT_TRUE(UnregisterClassA(windowClass.lpszClassName, nullptr));
    EXPECT_EQ(platformTestGdiObjectCount(), objects);
  }
}

TEST_F(Paint, ScrollDcReportsWhatItCouldNotFillAsACoveredWindowLeavesIt) {
  auto [window, cover] = overlapping(RECT{100, 100, 400, 300}, RECT{300, 200, 400, 300});
  // Each row of the window's client area its own colour.
  HDC dc = GetDC(window);
  for (int y = 0; y < 200; ++y) fill(dc, RECT{0, y, 300, y + 1}, RGB(y, 0, 0));
  RECT client{0, 0, 300, 200};
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  RECT box;
  ASSERT_TRUE(ScrollDC(dc, 0, -20, &client, &client, update, &box));
  ReleaseDC(window, dc);
  // The strip at the bottom (where not covered), and the strip whose source
  // lay under the cover.
  EXPECT_EQ(probe::rects(update), (std::vector<RECT>{RECT{200, 80, 300, 100}, RECT{0, 180, 200, 200}}));
  EXPECT_EQ(box, (RECT{0, 80, 300, 200}));
  EXPECT_EQ(screenPixel(100 + 50, 100 + 50), RGB(70, 0, 0));
  EXPECT_EQ(screenPixel(100 + 250, 100 + 79), RGB(99, 0, 0));   // moved from row 99
  EXPECT_EQ(screenPixel(100 + 250, 100 + 80), RGB(80, 0, 0));   // not filled: still row 80
  DeleteObject(update);
}

TEST_F(Paint, ScrollWindowExMovesPendingUpdatesAndInvalidatesWhatItReports) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300});
  probe::pump();
  RECT pending{10, 50, 20, 60};
  InvalidateRect(window, &pending, FALSE);
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(ScrollWindowEx(window, 0, -20, nullptr, nullptr, update, nullptr, SW_INVALIDATE | SW_ERASE),
            SIMPLEREGION);
  EXPECT_EQ(probe::rects(update), (std::vector<RECT>{RECT{0, 180, 300, 200}}));
  HRGN now = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(window, now, FALSE);
  EXPECT_EQ(probe::rects(now), (std::vector<RECT>{RECT{10, 30, 20, 40}, RECT{0, 180, 300, 200}}));
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EXPECT_FALSE(paint.fErase);  // WM_ERASEBKGND was sent and did it
  EndPaint(window, &paint);
  DeleteObject(update);
  DeleteObject(now);
}

TEST_F(Paint, UpdateWindowPaintsAtOnceOnlyWhenNeeded) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300});
  UpdateWindow(window);
  EXPECT_EQ(probe::taken(window).back(), "WM_PAINT");
  UpdateWindow(window);
  EXPECT_EQ(probe::taken(window), Names{});
  // A null window invalidates every window.
  HWND second = make("s", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{500, 100, 600, 200});
  probe::pump();
  InvalidateRect(nullptr, nullptr, FALSE);
  EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE));
  EXPECT_TRUE(GetUpdateRect(second, nullptr, FALSE));
}

TEST_F(Paint, WhatAWindowUncoversOfTheDesktopTakesTheDesktopColour) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
  probe::pump();
  EXPECT_EQ(screenPixel(20, 20), GetSysColor(COLOR_WINDOW));
  MoveWindow(window, 100, 10, 50, 50, TRUE);
  EXPECT_EQ(screenPixel(20, 20), GetSysColor(COLOR_BACKGROUND));
  EXPECT_EQ(screenPixel(120, 20), GetSysColor(COLOR_WINDOW));  // moved along
}

// Erase requests accumulate until the paint: an invalidation without erase
// does not cancel an earlier one with it, and two erasing ones erase once.
TEST_F(Paint, EraseRequestsAccumulateUntilTheWindowIsPainted) {
  HWND window = make("w", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
  probe::pump();
  struct Case {
    BOOL first, second;
    Names painting;  // what BeginPaint sends
  } cases[] = {{TRUE, FALSE, {"WM_ERASEBKGND"}},
               {FALSE, TRUE, {"WM_ERASEBKGND"}},
               {TRUE, TRUE, {"WM_ERASEBKGND"}},
               {FALSE, FALSE, {}}};
  RECT a{10, 10, 30, 30}, b{20, 20, 40, 40};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    probe::taken(window);
    InvalidateRect(window, &a, c.first);
    InvalidateRect(window, &b, c.second);
    PAINTSTRUCT paint;
    ASSERT_NE(BeginPaint(window, &paint), nullptr);
    EndPaint(window, &paint);
    EXPECT_EQ(probe::taken(window), c.painting);
  }
}

TEST_F(Paint, ResizingClipsThePendingUpdateToTheNewClientArea) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  probe::pump();
  InvalidateRect(window, nullptr, FALSE);
  SetWindowPos(window, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetUpdateRgn(window, update, FALSE), SIMPLEREGION);
  EXPECT_EQ(probe::rects(update), (std::vector<RECT>{RECT{0, 0, 200, 100}}));
  DeleteObject(update);
}

TEST_F(Paint, AParentIsPaintedBeforeItsChildren) {
  HWND parent = make("p", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
  HWND child = CreateWindowExA(0, "Probe", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, parent, nullptr, nullptr,
                               nullptr);
  HWND grandchild = CreateWindowExA(0, "Probe", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, child, nullptr, nullptr,
                                    nullptr);
  probe::pump();
  platformTestTakeMessages();
  // Invalidated from the innermost out: the paints still go from the outside in.
  for (HWND window : {grandchild, child, parent}) InvalidateRect(window, nullptr, FALSE);
  probe::pump();
  Names paints;
  for (const std::string &entry : probe::takenAll({{parent, "parent"}, {child, "child"}, {grandchild, "grandchild"}}))
    if (entry.find("WM_PAINT") != std::string::npos) paints.push_back(entry);
  EXPECT_EQ(paints, (Names{"parent:WM_PAINT", "child:WM_PAINT", "grandchild:WM_PAINT"}));
}

// After a look at the queue, a window that needs painting again wakes
// WaitMessage at once, though it needed painting once before the look and
// was validated in between.
TEST_F(Paint, WaitMessageWakesAtOnceForAWindowInvalidatedAgainAfterItWasValidated) {
  HWND window = make("w", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
  probe::pump();
  InvalidateRect(window, nullptr, FALSE);
  ValidateRect(window, nullptr);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));  // a look: nothing there
  InvalidateRect(window, nullptr, FALSE);
  SetTimer(nullptr, 0, 500, nullptr);
  DWORD before = GetTickCount();
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), before) << "WaitMessage waited for the timer";
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT(WM_PAINT));
  EXPECT_EQ(message.hwnd, window);
}

}  // namespace
