// Showing, moving, sizing, minimising, maximising and restoring; the Z
// order with owners; the tree queries.
#include <climits>

#include "platform/tests/windows/probe.h"

namespace {

using probe::taken;
using Names = std::vector<std::string>;

// Adds nothing of its own to probe::Test. The inherited SetUp clears the hook, registers the
// "Probe" class and turns the message log on before each test, so the tests below can create
// "Probe" windows directly and replace probe::hook without putting it back.
class Position : public probe::Test {};

// One window through its life, step by step; each step's messages and the
// rectangle it leaves.
TEST_F(Position, ShowMoveSizeMinimiseMaximiseRestore) {
  // A second visible window gives activation somewhere to go when the window under test is
  // minimised or hidden; the messages expected for those steps depend on it.
  HWND other = make("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{600, 400, 700, 500});
  // Created without WS_VISIBLE so that the first step is what shows it. The numbers are the outer
  // rectangle, unlike those given to make(), so x 100 and width 300 give a right edge of 400.
  HWND window = CreateWindowExA(0, "Probe", "w", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                                nullptr);
  // Changes the limits in place and returns false, so DefWindowProcA still handles the message. It
  // is set after both windows exist and so plays no part in their creation.
  probe::hook = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    if (message == WM_GETMINMAXINFO) {
      auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
      // Size (500, 400) at position (10, 20) gives the maximised rectangle {10, 20, 510, 420} that
      // the steps expect.
      limits->ptMaxSize = POINT{500, 400};
      limits->ptMaxPosition = POINT{10, 20};
    }
    return false;
  };
  struct Step {
    const char *what;
    std::function<void()> run;
    Names messages;
    RECT rect;
  };
  // The steps build on one another and can't be reordered: each starts from the placement and
  // activation the last one left. Restoring gives {120, 110, 520, 360} because of the earlier move
  // and resize, and the first restore after minimising from maximised returns to the maximised
  // rectangle, so a second is needed to reach the normal one.
  const Step steps[] = {
      {"show", [&] { ShowWindow(window, SW_SHOWNORMAL); },
       {"WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS", "WM_NCPAINT",
        "WM_ERASEBKGND", "WM_WINDOWPOSCHANGED"},
       RECT{100, 100, 400, 300}},
      {"move", [&] { MoveWindow(window, 120, 110, 300, 200, TRUE); },
       {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_MOVE"},
       RECT{120, 110, 420, 310}},
      {"resize", [&] { SetWindowPos(window, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER); },
       {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_NCPAINT", "WM_ERASEBKGND",
        "WM_WINDOWPOSCHANGED", "WM_SIZE"},
       RECT{120, 110, 520, 360}},
      {"minimise: off the screen, and the other window is activated", [&] { ShowWindow(window, SW_MINIMIZE); },
       {"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE", "WM_NCACTIVATE",
        "WM_ACTIVATE", "WM_KILLFOCUS"},
       RECT{-32000, -32000, -32000 + 160, -32000 + 24}},
      {"restore from minimised", [&] { ShowWindow(window, SW_RESTORE); },
       {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS",
        "WM_NCPAINT", "WM_ERASEBKGND", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"},
       RECT{120, 110, 520, 360}},
      {"maximise: where WM_GETMINMAXINFO says", [&] { ShowWindow(window, SW_SHOWMAXIMIZED); },
       {"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_NCPAINT",
        "WM_ERASEBKGND", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"},
       RECT{10, 20, 510, 420}},
      {"minimise from maximised, staying active without the focus", [&] { ShowWindow(window, SW_SHOWMINNOACTIVE); },
       {"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE", "WM_KILLFOCUS"},
       RECT{-32000, -32000, -32000 + 160, -32000 + 24}},
      {"restore goes back to maximised, with the focus", [&] { ShowWindow(window, SW_RESTORE); },
       {"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_NCPAINT",
        "WM_ERASEBKGND", "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE", "WM_SETFOCUS"},
       RECT{10, 20, 510, 420}},
      {"restore from maximised", [&] { ShowWindow(window, SW_RESTORE); },
       {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_NCPAINT", "WM_WINDOWPOSCHANGED", "WM_SIZE",
        "WM_MOVE"},
       RECT{120, 110, 520, 360}},
      {"hide", [&] { ShowWindow(window, SW_HIDE); },
       {"WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_NCACTIVATE", "WM_ACTIVATE", "WM_KILLFOCUS",
        "WM_WINDOWPOSCHANGED"},
       RECT{120, 110, 520, 360}},
  };
  // Drops what creating the two windows logged; otherwise the first step's list would begin with
  // creation messages.
  platformTestTakeMessages();
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    // Compares only this window's messages, so those the other window gets as activation passes
    // between them don't appear in the lists.
    EXPECT_EQ(taken(window), step.messages);
    EXPECT_EQ(probe::windowRect(window), step.rect);
  }
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(Position, StateMessagesCarryTheirKindsAndTheClientArea) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 200});
  struct Case {
    int command;
    WPARAM kind;
    BOOL iconic, zoomed;
    int width, height;  // of the client area, from WM_SIZE
  };
  const int frame = GetSystemMetrics(SM_CXFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  // Run in order on one window: it is maximised straight from minimised, then restored to the 200
  // by 100 client area that make() was asked for (300 - 100 by 200 - 100). Maximised, the client
  // area has the full width of 800 and loses only the caption's height.
  const Case cases[] = {
      {SW_MINIMIZE, SIZE_MINIMIZED, TRUE, FALSE, 0, 0},
      {SW_SHOWMAXIMIZED, SIZE_MAXIMIZED, FALSE, TRUE, 800, 600 - caption},
      {SW_RESTORE, SIZE_RESTORED, FALSE, FALSE, 200, 100},
  };
  ASSERT_EQ(frame, 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    platformTestTakeMessages();
    ShowWindow(window, c.command);
    const PlatformTestMessage *size = nullptr;
    std::vector<PlatformTestMessage> log = platformTestTakeMessages();
    // Keeps the last WM_SIZE of the command. The pointer refers into log, which therefore has to
    // outlive the checks below.
    for (const PlatformTestMessage &entry : log)
      if (entry.message == WM_SIZE) size = &entry;
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->wParam, c.kind);
    EXPECT_EQ(LOWORD(size->lParam), c.width);
    EXPECT_EQ(HIWORD(size->lParam), c.height);
    EXPECT_EQ(IsIconic(window), c.iconic);
    EXPECT_EQ(IsZoomed(window), c.zoomed);
    RECT client;
    GetClientRect(window, &client);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(client, (RECT{0, 0, c.width, c.height}));
  }
}

TEST_F(Position, TrackingSizesBoundWhatSetWindowPosGives) {
  probe::hook = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    if (message == WM_GETMINMAXINFO) {
      auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
      limits->ptMinTrackSize = POINT{120, 80};
      limits->ptMaxTrackSize = POINT{400, 300};
    }
    return false;
  };
  HWND framed = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                                nullptr);
  HWND popup = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    int cx, cy;
    RECT framed, popup;  // popups without a thick frame are not asked
  };
  // Each axis is bounded separately to 120..400 by 80..300: 1000 x 1000 becomes 400 x 300, 10 x 10
  // becomes 120 x 80, and 250 x 150 passes unchanged. The popup takes each size as asked.
  const Case cases[] = {
      {1000, 1000, RECT{0, 0, 400, 300}, RECT{0, 0, 1000, 1000}},
      {10, 10, RECT{0, 0, 120, 80}, RECT{0, 0, 10, 10}},
      {250, 150, RECT{0, 0, 250, 150}, RECT{0, 0, 250, 150}},
  };
  for (const Case &c : cases) {
    // SWP_NOMOVE leaves both windows at the origin, so the right and bottom edges read directly as
    // width and height.
    SetWindowPos(framed, nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(popup, nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(probe::windowRect(framed), c.framed);
    EXPECT_EQ(probe::windowRect(popup), c.popup);
  }
}

TEST_F(Position, ExtremeCoordinatesAreKeptWithinLimits) {
  // Whatever callers and procedures ask for, sums of coordinates stay in
  // range (the sanitizer sees any overflow) and the window stays usable.
  probe::hook = [](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
    // Only with a nonzero wParam does lParam point to NCCALCSIZE_PARAMS; with zero it is a plain
    // RECT.
    if (message == WM_NCCALCSIZE && wParam) {
      auto *params = reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam);
      params->rgrc[0] = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
      return true;
    }
    return false;
  };
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, INT_MAX, INT_MIN, INT_MAX, INT_MAX, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const int limit = 1 << 20;
  // Position and size are limited separately, then added: x and width both become 2^20, so right
  // is 2^21, while y becomes -2^20 and the height 2^20, so bottom is 0.
  EXPECT_EQ(probe::windowRect(window), (RECT{limit, -limit, 2 * limit, 0}));
  ASSERT_TRUE(SetWindowPos(window, nullptr, INT_MIN, INT_MAX, INT_MIN, INT_MAX, SWP_NOZORDER));
  // A negative width becomes 0, which makes left and right equal; the height is cut to the limit
  // as before.
  EXPECT_EQ(probe::windowRect(window), (RECT{-limit, limit, -limit, 2 * limit}));
  RECT client;
  GetClientRect(window, &client);
  // The window has no width now, yet the client area does: its size follows from the rectangle the
  // hook answers, cut to the limit on each axis.
  EXPECT_EQ(client, (RECT{0, 0, limit, limit}));
  RECT huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_TRUE(InvalidateRect(window, &huge, TRUE));
  platformTestMouseMove(INT_MAX, INT_MIN);
  probe::pump();
  HDC dc = GetDC(window);
  EXPECT_TRUE(ScrollDC(dc, INT_MAX, INT_MIN, &huge, nullptr, nullptr, nullptr));
  ReleaseDC(window, dc);
  // Ordinary values must still be taken exactly after all the extreme ones.
  EXPECT_TRUE(MoveWindow(window, 10, 10, 50, 50, TRUE));
  EXPECT_EQ(probe::windowRect(window), (RECT{10, 10, 60, 60}));
}

// The top-level windows from the top, as labels.
std::vector<std::string> zOrder(const std::vector<std::pair<HWND, std::string>> &labels) {
  std::vector<std::string> order;
  // Walks the top-level windows downwards. Hidden ones are included, and any without a label is
  // left out of the result.
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT))
    for (const auto &[handle, label] : labels)
      if (handle == window) order.push_back(label);
  return order;
}

TEST_F(Position, OwnedWindowsStayAboveTheirOwner) {
  HWND owner = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  HWND owned = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 50, 50, owner, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  std::vector<std::pair<HWND, std::string>> labels = {{owner, "owner"}, {owned, "owned"}, {other, "other"}};
  // New windows enter at the top, so the last one created comes first.
  ASSERT_EQ(zOrder(labels), (Names{"other", "owned", "owner"}));
  // With these flags only the Z order changes, and the zero position and size passed below are
  // ignored.
  UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  struct Step {
    HWND window;
    HWND after;
    Names order;
  };
  // Each step starts from the order the last one left. In the third, sending the owner to the
  // bottom takes the owned window down with it, below the unrelated one.
  const Step steps[] = {
      {owner, HWND_TOP, {"owned", "owner", "other"}},      // the owned window comes along
      {owned, HWND_BOTTOM, {"owned", "owner", "other"}},   // never below its owner
      {owner, HWND_BOTTOM, {"other", "owned", "owner"}},
      {other, owner, {"owned", "owner", "other"}},          // after a sibling
  };
  for (const Step &step : steps) {
    SetWindowPos(step.window, step.after, 0, 0, 0, 0, keep);
    EXPECT_EQ(zOrder(labels), step.order);
  }
  // A new owner through the window long: the window goes above it; an
  // owner that would own itself is refused.
  EXPECT_EQ(SetWindowLongA(other, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(owned)), 0);
  EXPECT_EQ(GetWindow(other, GW_OWNER), owned);
  EXPECT_EQ(zOrder(labels), (Names{"other", "owned", "owner"}));
  // Would close that chain into a loop. A 0 could also mean "no previous owner", so the error code
  // and the unchanged owner are what show the refusal.
  EXPECT_EQ(SetWindowLongA(owner, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(other)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetWindow(owner, GW_OWNER), nullptr);
}

TEST_F(Position, TreeAndPointQueries) {
  // make() puts the client area's origin at screen (0, 0), so the child's client coordinates are
  // also its screen coordinates.
  HWND back = make("back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 300});
  HWND front = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, 200, 200, 200, 200, back, nullptr, nullptr,
                               nullptr);
  HWND child = CreateWindowExA(0, "Probe", "", WS_CHILD | WS_VISIBLE, 10, 20, 50, 50, back, nullptr, nullptr, nullptr);
  // Covers every point tried below and is topmost as the last created, so the point queries
  // succeed only if hidden windows are passed over.
  HWND hidden = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hidden, nullptr);
  struct Point {
    POINT at;
    HWND expected;
  };
  const Point points[] = {
      {POINT{250, 250}, front},     // the top one where they overlap
      {POINT{100, 100}, back},
      {POINT{15, 25}, child},       // the child's screen place: client origin + (10, 20)
      {POINT{700, 50}, nullptr},    // only the hidden window there
  };
  for (const Point &p : points) EXPECT_EQ(WindowFromPoint(p.at), p.expected) << p.at.x << ", " << p.at.y;
  POINT point{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &point));
  EXPECT_EQ(point.x, 10);
  EXPECT_EQ(point.y, 20);
  ASSERT_TRUE(ScreenToClient(front, &point));
  // The point still holds the child's origin, screen x 10; the borderless popup starts at 200,
  // hence 10 - 200.
  EXPECT_EQ(point.x, -190);
  EXPECT_EQ(GetParent(child), back);
  EXPECT_EQ(GetParent(front), back);  // a popup's owner
  EXPECT_EQ(GetParent(back), nullptr);
  EXPECT_EQ(GetTopWindow(back), child);
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), nullptr);
  // The Z order counts hidden windows, though WindowFromPoint doesn't find them.
  EXPECT_EQ(GetTopWindow(nullptr), hidden);
  ShowWindow(back, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  EXPECT_EQ(WindowFromPoint(POINT{15, 25}), nullptr);
}

}  // namespace
