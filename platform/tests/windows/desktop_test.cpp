// The desktop: the icons of minimised windows along the bottom of the
// screen (their row as a golden picture, their order and places, a
// double-click restoring a window), Alt+Tab, and the end of the desktop
// session.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/png.h"
#include "platform/tests/gdi/golden.h"
#include "platform/tests/support/session_end_log.h"
#include "platform/tests/windows/probe.h"

namespace {

using Names = std::vector<std::string>;

constexpr int kSlotWidth = 75, kSlotHeight = 56;  // an icon's slot
constexpr int kScreenHeight = 600;

// The centre of the icon slot at `index` (row after row, from the bottom).
POINT slotCentre(int index) {
  return POINT{(index % 10) * kSlotWidth + kSlotWidth / 2, kScreenHeight - (index / 10) * kSlotHeight - kSlotHeight / 2};
}

HWND windowAt(POINT point) { return WindowFromPoint(point); }

// Takes the scripted input and every message it makes, as a program's
// loop does (an event that makes no message is taken all the same).
void play() {
  MSG message;
  while (platformTestPendingInput() > 0 || PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (platformTestPendingInput() > 0) WaitMessage();  // the next event is not due yet
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class Desktop : public probe::Test {
 protected:
  HWND open(const char *title, RECT client = RECT{100, 100, 400, 300}, const char *className = "Probe") {
    RECT rect = client;
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  }
  // The screen's pixels inside `area`.
  static platform::gdi::Picture pixels(const RECT &area) {
    platform::gdi::Picture picture;
    EXPECT_TRUE(platformTestWriteScreenPng(&area, "pixels.png"));
    std::string error;
    EXPECT_TRUE(platform::gdi::pictureReadPng("pixels.png", picture, &error)) << error;
    return picture;
  }
};

// A colour icon: a ring round a square (yellow round teal by default), its
// corners transparent.
HICON madeIcon(uint32_t ringColor = 0xFFDD00u, uint32_t squareColor = 0x008080u) {
  std::vector<BYTE> andPlane(32 * 4, 0), colors(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bool corner = (x < 3 || x > 28) && (y < 3 || y > 28);
      if (corner) andPlane[size_t(y) * 4 + size_t(x) / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      bool ring = x < 4 || x > 27 || y < 4 || y > 27;
      uint32_t color = corner ? 0 : ring ? ringColor : squareColor;
      std::memcpy(&colors[(size_t(y) * 32 + size_t(x)) * 4], &color, 4);
    }
  return CreateIcon(nullptr, 32, 32, 1, 32, andPlane.data(), colors.data());
}

TEST_F(Desktop, GoldenRowOfIcons) {
  WNDCLASSA iconed = {};
  iconed.lpfnWndProc = probe::procedure;
  iconed.lpszClassName = "Iconed";
  iconed.hIcon = madeIcon();
  ASSERT_NE(iconed.hIcon, nullptr);
  ASSERT_NE(RegisterClassA(&iconed), 0);
  // The built-in icon, the class's and a window's own; a title that fits
  // just so, one cut with an ellipsis, an empty one.
  HWND windows[] = {open("Notes"), open("Calculator", RECT{150, 120, 450, 320}, "Iconed"),
                    open("A title much too long for its icon"), open(""), open("Mail")};
  HICON own = madeIcon(0x000080u, 0xFF0000u);
  ASSERT_NE(own, nullptr);
  SendMessageA(windows[4], WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(own));
  for (HWND window : windows) ShowWindow(window, SW_MINIMIZE);
  probe::pump();
  HDC screen = GetDC(nullptr);
  expectGolden("icon-row", screen, RECT{0, kScreenHeight - kSlotHeight - 8, 5 * kSlotWidth + 20, kScreenHeight});
  ReleaseDC(nullptr, screen);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(windowAt(slotCentre(i)), windows[i]) << i;
  DestroyIcon(iconed.hIcon);
  DestroyIcon(own);
}

// A minimised window shows its own icon (WM_SETICON) before its class's,
// the big one before the small one, and a new one at once; without one,
// or with one destroyed, its class's, and without that the built-in
// application icon, a window with a navy caption.
TEST_F(Desktop, AWindowsOwnIconComesFirstAndShowsAtOnce) {
  WNDCLASSA iconed = {};
  iconed.lpfnWndProc = probe::procedure;
  iconed.lpszClassName = "Iconed";
  iconed.hIcon = madeIcon(0xFFDD00u, 0x008080u);
  ASSERT_NE(RegisterClassA(&iconed), 0);
  HICON big = madeIcon(0xFFDD00u, 0xFF0000u), small = madeIcon(0xFFDD00u, 0x00FF00u);
  HWND window = open("Own", RECT{100, 100, 400, 300}, "Iconed");
  HWND plain = open("Plain");
  ShowWindow(window, SW_MINIMIZE);
  ShowWindow(plain, SW_MINIMIZE);
  // The middle of each icon, and a pixel of the built-in one's caption.
  const int iconX = (kSlotWidth - 32) / 2, iconY = kScreenHeight - kSlotHeight + 4;
  const RECT middle{iconX + 16, iconY + 16, iconX + 17, iconY + 17};
  const RECT caption{kSlotWidth + iconX + 16, iconY + 4, kSlotWidth + iconX + 17, iconY + 5};
  auto shown = [&] { return pixels(middle).pixels.at(0); };
  EXPECT_EQ(shown(), 0x008080u) << "the class's";
  EXPECT_EQ(pixels(caption).pixels.at(0), 0x000080u) << "the built-in icon's caption";
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  EXPECT_EQ(shown(), 0x00FF00u) << "the small one";
  SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  EXPECT_EQ(shown(), 0xFF0000u) << "the big one";
  DestroyIcon(big);
  SetWindowTextA(window, "Repainted");
  EXPECT_EQ(shown(), 0x00FF00u) << "the big one gone, the small one";
  SendMessageA(window, WM_SETICON, ICON_SMALL, 0);
  EXPECT_EQ(shown(), 0x008080u) << "none of its own, the class's again";
  DestroyWindow(window);
  DestroyWindow(plain);
  DestroyIcon(small);
  DestroyIcon(iconed.hIcon);
}

// The icons go left to right in the order the windows were minimised, ten
// to a row of the 800-pixel screen, the eleventh in the row above; one
// that goes (restored, hidden, destroyed) makes the ones after it move up
// a place, and a window minimised again goes last.
TEST_F(Desktop, IconsKeepTheOrderOfMinimisingAndCloseUp) {
  std::vector<HWND> windows;
  for (int i = 0; i < 11; ++i) windows.push_back(open(("Window " + std::to_string(i)).c_str()));
  for (HWND window : windows) ShowWindow(window, SW_MINIMIZE);
  auto expectIcons = [&](const std::vector<HWND> &order) {
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(windowAt(slotCentre(int(i))), order[i]) << "slot " << i;
    EXPECT_EQ(windowAt(slotCentre(int(order.size()))), nullptr) << "the slot after the last";
  };
  {
    SCOPED_TRACE("eleven minimised");
    expectIcons(windows);
    // The slots' edges: the first row's top row of pixels and the one
    // above it, the tenth slot's last column.
    EXPECT_EQ(windowAt(POINT{0, kScreenHeight - kSlotHeight}), windows[0]);
    EXPECT_EQ(windowAt(POINT{0, kScreenHeight - kSlotHeight - 1}), windows[10]);
    EXPECT_EQ(windowAt(POINT{10 * kSlotWidth - 1, kScreenHeight - 1}), windows[9]);
    EXPECT_EQ(windowAt(POINT{10 * kSlotWidth, kScreenHeight - 1}), nullptr);
  }
  {
    SCOPED_TRACE("the third restored, the eleventh comes down into the first row");
    ShowWindow(windows[2], SW_RESTORE);
    expectIcons({windows[0], windows[1], windows[3], windows[4], windows[5], windows[6], windows[7], windows[8],
                 windows[9], windows[10]});
  }
  {
    SCOPED_TRACE("the first hidden, the second destroyed, the third minimised again");
    ShowWindow(windows[0], SW_HIDE);
    DestroyWindow(windows[1]);
    ShowWindow(windows[2], SW_MINIMIZE);
    expectIcons({windows[3], windows[4], windows[5], windows[6], windows[7], windows[8], windows[9], windows[10],
                 windows[2]});
  }
  {
    SCOPED_TRACE("the hidden one shown again, still minimised, keeps its place");
    ShowWindow(windows[0], SW_SHOWNA);
    expectIcons({windows[0], windows[3], windows[4], windows[5], windows[6], windows[7], windows[8], windows[9],
                 windows[10], windows[2]});
  }
}

// An icon under a window is not drawn over it; uncovered, it is drawn
// again as it was; a new title shows on it.
TEST_F(Desktop, IconsArePaintedOnlyWhereTheDesktopShows) {
  HWND minimised = open("Minimised");
  ShowWindow(minimised, SW_MINIMIZE);
  const RECT slot{0, kScreenHeight - kSlotHeight, kSlotWidth, kScreenHeight};
  platform::gdi::Picture shown = pixels(slot);
  SetWindowTextA(minimised, "Renamed");
  platform::gdi::Picture renamed = pixels(slot);
  EXPECT_FALSE(platform::gdi::picturesEqual(shown, renamed)) << "the new title shows";

  HWND cover = open("Cover", RECT{0, 520, 300, 600});
  probe::pump();
  platform::gdi::Picture covered = pixels(slot);
  SetWindowTextA(minimised, "Renamed");  // the icon painted again, under the window
  EXPECT_TRUE(platform::gdi::picturesEqual(pixels(slot), covered));
  EXPECT_EQ(windowAt(slotCentre(0)), cover);
  DestroyWindow(cover);
  EXPECT_TRUE(platform::gdi::picturesEqual(pixels(slot), renamed));
  EXPECT_EQ(windowAt(slotCentre(0)), minimised);
}

// A double-click on the icon restores the window: the second press within
// the double-click time (500 ms, on both sides of it) is WM_NCLBUTTONDBLCLK
// on the caption, which the default procedure makes WM_SYSCOMMAND
// SC_RESTORE. A single press only asks to move it (SC_MOVE, which a
// minimised window does not do).
TEST_F(Desktop, ADoubleClickOnTheIconRestoresTheWindow) {
  const struct Case {
    DWORD gap;
    bool restored;
  } cases[] = {{0, true}, {500, true}, {501, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gap);
    HWND other = open("Other", RECT{300, 50, 600, 250});
    HWND window = open("Minimised");
    ShowWindow(window, SW_MINIMIZE);
    std::vector<WPARAM> commands;
    probe::hook = [&](HWND to, UINT message, WPARAM wParam, LPARAM, LRESULT *) {
      if (to == window && message == WM_SYSCOMMAND) commands.push_back(wParam);
      return false;
    };
    platformTestLogMessages(true, true);
    POINT at = slotCentre(0);
    DWORD first = GetTickCount() + 100;
    platformTestClick(at.x, at.y, 0, first);
    platformTestClick(at.x + 1, at.y, 0, first + c.gap);
    play();
    probe::hook = nullptr;
    EXPECT_EQ(IsIconic(window), c.restored ? FALSE : TRUE);
    Names passed = probe::names(platformTestTakeDefaultProcessing(window));
    bool doubleClick = std::find(passed.begin(), passed.end(), "WM_NCLBUTTONDBLCLK") != passed.end();
    EXPECT_EQ(doubleClick, c.restored);
    if (c.restored) {
      EXPECT_EQ(commands, (std::vector<WPARAM>{SC_MOVE | HTCAPTION, SC_RESTORE}));
      EXPECT_EQ(GetActiveWindow(), window);
      EXPECT_EQ(windowAt(slotCentre(0)), nullptr) << "the icon is gone";
    } else {
      EXPECT_EQ(commands, (std::vector<WPARAM>{SC_MOVE | HTCAPTION, SC_MOVE | HTCAPTION}));
    }
    DestroyWindow(window);
    DestroyWindow(other);
  }
}

// Alt+Tab: Alt pressed, Tab pressed and released `tabs` times, Alt
// released.
void altTab(int tabs) {
  platformTestKey(VK_MENU, true);
  for (int i = 0; i < tabs; ++i) {
    platformTestKey(VK_TAB, true);
    platformTestKey(VK_TAB, false);
  }
  platformTestKey(VK_MENU, false);
  play();
}

TEST_F(Desktop, AltTabBringsTheNextWindowForward) {
  const struct Case {
    const char *what;
    std::vector<int> switches;  // Tabs per Alt+Tab
    const char *minimised;      // windows minimised first, in this order
    const char *active;         // then the active window
    const char *top;
  } cases[] = {
      {"once: the window below", {1}, "", "B", "B"},
      {"twice with Alt held: the one below that", {2}, "", "A", "A"},
      {"three times with Alt held: round to the first", {3}, "", "C", "C"},
      {"twice, Alt released between: back and forth", {1, 1}, "", "C", "C"},
      {"the window below minimised: restored", {1}, "B", "B", "B"},
      {"all minimised, none active: the top one restored", {1}, "ABC", "C", "C"},
      {"a window owned or a tool window is passed over", {1}, "", "B", "B"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND a = open("A", RECT{20, 40, 300, 200});
    HWND b = open("B", RECT{60, 80, 340, 240});
    HWND c3 = open("C", RECT{100, 120, 380, 280});
    HWND owned = nullptr, tool = nullptr;
    if (std::string(c.what).find("owned") != std::string::npos) {
      // Both just below C in the Z order, above B.
      owned = make("Owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{500, 40, 600, 100}, a);
      tool = make("Tool", WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{500, 300, 600, 400}, nullptr, WS_EX_TOOLWINDOW);
      SetActiveWindow(c3);
      ASSERT_EQ(GetWindow(c3, GW_HWNDNEXT), tool);
      ASSERT_EQ(GetWindow(tool, GW_HWNDNEXT), owned);
    }
    auto named = [&](char name) { return name == 'A' ? a : name == 'B' ? b : c3; };
    for (const char *m = c.minimised; *m; ++m) ShowWindow(named(*m), SW_MINIMIZE);
    std::vector<std::pair<HWND, WPARAM>> commands;
    probe::hook = [&](HWND to, UINT message, WPARAM wParam, LPARAM, LRESULT *) {
      if (message == WM_SYSCOMMAND) commands.push_back({to, wParam});
      return false;
    };
    for (int tabs : c.switches) altTab(tabs);
    probe::hook = nullptr;
    EXPECT_EQ(GetActiveWindow(), named(*c.active));
    HWND top = GetTopWindow(nullptr);
    EXPECT_EQ(top, named(*c.top));
    for (const char *m = c.minimised; *m; ++m)
      EXPECT_EQ(IsIconic(named(*m)), *m == *c.active ? FALSE : TRUE) << *m;
    if (*c.minimised)
      EXPECT_EQ(commands, (std::vector<std::pair<HWND, WPARAM>>{{named(*c.active), SC_RESTORE}}));
    else
      EXPECT_TRUE(commands.empty());
    for (HWND window : {a, b, c3, owned, tool})
      if (window) DestroyWindow(window);
  }
}

// A key of a window that is not Alt+Tab's leaves the windows as they are:
// Tab without Alt, and Alt+Tab answered by the window's procedure itself.
TEST_F(Desktop, TabWithoutAltOrAnsweredByTheWindowSwitchesNothing) {
  HWND a = open("A");
  HWND b = open("B");
  platformTestKey(VK_TAB, true);
  platformTestKey(VK_TAB, false);
  play();
  EXPECT_EQ(GetActiveWindow(), b);
  probe::hook = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT *result) {
    *result = 0;
    return message == WM_SYSKEYDOWN && wParam == VK_TAB;
  };
  altTab(1);
  probe::hook = nullptr;
  EXPECT_EQ(GetActiveWindow(), b);
  altTab(1);
  EXPECT_EQ(GetActiveWindow(), a);
}

// ---- The end of the desktop session

class SessionEndDeathTest : public probe::Test {};

// The messages of the session's end (logSessionEnd) and the exit callback,
// on the standard error.
TEST_F(SessionEndDeathTest, EveryTopLevelWindowIsAskedThenToldThenTheProgramExits) {
  const struct Case {
    const char *what;
    bool refuses;
    const char *expected;
  } cases[] = {
      {"all agree", false,
       "^Front:query Hidden:query Back:query Front:end\\(1\\) Hidden:end\\(1\\) Back:end\\(1\\) \\[exit callback\\]$"},
      {"one refuses", true,
       "^Front:query Hidden:query Back:query platform: a window answered FALSE to the end of the session; the "
       "session ends all the same\nFront:end\\(1\\) Hidden:end\\(1\\) Back:end\\(1\\) \\[exit callback\\]$"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto body = [&] {
      HWND back = make("Back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{20, 40, 300, 200});
      HWND hidden = make("Hidden", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10});
      HWND front = make("Front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{60, 80, 340, 240});
      (void)hidden;
      ShowWindow(back, SW_MINIMIZE);
      probe::hook = [&](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT *result) {
        return logSessionEnd(window, message, wParam, result, !(c.refuses && window == front));
      };
      std::atexit([] { std::fputs("[exit callback]", stderr); });
      platformTestEndSession();
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), c.expected);
  }
}

}  // namespace
