// Frames: the sizes AdjustWindowRectEx predicts and the client areas
// windows get, hit testing, the caption boxes, and golden pictures of
// framed windows.
#include "platform/tests/gdi/golden.h"
#include "platform/tests/windows/probe.h"

namespace {

using Names = std::vector<std::string>;

const HMENU kMenu = reinterpret_cast<HMENU>(uintptr_t{0x4D});  // any handle gives a menu bar

struct Frame {
  const char *what;
  DWORD style;
  DWORD exStyle;
  bool menu;
  RECT grown;  // how far AdjustWindowRectEx moves each side out
};

const Frame kFrames[] = {
    {"overlapped window", WS_OVERLAPPEDWINDOW, 0, false, RECT{4, 23, 4, 4}},
    {"with a menu bar", WS_OVERLAPPEDWINDOW, 0, true, RECT{4, 42, 4, 4}},
    {"caption and dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, false, RECT{3, 22, 3, 3}},
    {"modal dialog frame", WS_POPUP | WS_SYSMENU, WS_EX_DLGMODALFRAME, false, RECT{3, 3, 3, 3}},
    {"tool window", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, false, RECT{3, 18, 3, 3}},
    {"thin border", WS_POPUP | WS_BORDER, 0, false, RECT{1, 1, 1, 1}},
    {"bare popup", WS_POPUP, 0, false, RECT{0, 0, 0, 0}},
};

// The windows of kFrames laid out on the screen, each client area at the
// place given; the last one made is the active one.
std::vector<HWND> layOut() {
  std::vector<HWND> windows;
  int x = 20, y = 50;
  for (const Frame &frame : kFrames) {
    RECT rect{x, y, x + 220, y + 80};
    AdjustWindowRectEx(&rect, frame.style, frame.menu, frame.exStyle);
    windows.push_back(CreateWindowExA(frame.exStyle, "Probe", frame.what, frame.style | WS_VISIBLE, rect.left,
                                      rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                      frame.menu ? kMenu : nullptr, nullptr, nullptr));
    y += 150;
    if (y > 500) {
      y = 50;
      x += 270;
    }
  }
  return windows;
}

class Frames : public probe::Test {};

TEST_F(Frames, ClientAreasAreWhereAdjustWindowRectExPredicts) {
  for (const Frame &frame : kFrames) {
    SCOPED_TRACE(frame.what);
    RECT client{100, 120, 300, 220};
    RECT rect = client;
    ASSERT_TRUE(AdjustWindowRectEx(&rect, frame.style, frame.menu, frame.exStyle));
    EXPECT_EQ((RECT{client.left - rect.left, client.top - rect.top, rect.right - client.right,
                    rect.bottom - client.bottom}),
              frame.grown);
    HWND window = CreateWindowExA(frame.exStyle, "Probe", "", frame.style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                  frame.menu ? kMenu : nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT got;
    GetClientRect(window, &got);
    EXPECT_EQ(got, (RECT{0, 0, 200, 100}));
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, client.left);
    EXPECT_EQ(origin.y, client.top);
    EXPECT_EQ(GetMenu(window), frame.menu ? kMenu : nullptr);
    DestroyWindow(window);
  }
}

TEST_F(Frames, SettingAMenuRemakesTheFrame) {
  RECT client{100, 100, 300, 200};
  HWND window = make("", WS_OVERLAPPEDWINDOW | WS_VISIBLE, client);
  probe::pump();
  platformTestTakeMessages();
  ASSERT_TRUE(SetMenu(window, kMenu));
  // The client area's pixels move down with it: nothing to erase.
  EXPECT_EQ(probe::taken(window), (Names{"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_NCPAINT",
                                         "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"}));
  RECT got;
  GetClientRect(window, &got);
  EXPECT_EQ(got.bottom, 100 - GetSystemMetrics(SM_CYMENU));
}

TEST_F(Frames, HitTestingNamesEachPartOfTheFrame) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, kMenu, nullptr,
                                nullptr);
  HWND dialog = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_CAPTION, 500, 100, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  struct Case {
    HWND window;
    POINT at;  // relative to the window's top-left corner
    int hit;
  };
  // The caption boxes: 16 x 14, 2 pixels from the frame's right and top
  // inside the caption, the close box 2 pixels apart from the others.
  const Case cases[] = {
      {window, POINT{150, 100}, HTCLIENT},     {window, POINT{50, 10}, HTCAPTION},
      {window, POINT{285, 10}, HTCLOSE},       {window, POINT{265, 10}, HTMAXBUTTON},
      {window, POINT{249, 10}, HTMINBUTTON},   {window, POINT{50, 30}, HTMENU},
      {window, POINT{1, 100}, HTLEFT},         {window, POINT{298, 100}, HTRIGHT},
      {window, POINT{150, 1}, HTTOP},          {window, POINT{150, 199}, HTBOTTOM},
      {window, POINT{1, 1}, HTTOPLEFT},        {window, POINT{10, 2}, HTTOPLEFT},
      {window, POINT{299, 199}, HTBOTTOMRIGHT}, {window, POINT{300, 100}, HTNOWHERE},
      {dialog, POINT{1, 50}, HTBORDER},        {dialog, POINT{50, 10}, HTCAPTION},
  };
  for (const Case &c : cases) {
    RECT rect = probe::windowRect(c.window);
    EXPECT_EQ(SendMessageA(c.window, WM_NCHITTEST, 0, MAKELPARAM(rect.left + c.at.x, rect.top + c.at.y)), c.hit)
        << c.at.x << ", " << c.at.y;
  }
}

TEST_F(Frames, CaptionBoxesSendTheirCommandsWhenPressedAndReleasedOnThem) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  probe::pump();
  platformTestClick(100 + 265, 100 + 10);  // the maximise box
  probe::pump();
  EXPECT_TRUE(IsZoomed(window));
  RECT rect = probe::windowRect(window);
  platformTestClick(rect.right - 32, rect.top + 10);  // now the restore box, in the same place from the right
  probe::pump();
  EXPECT_FALSE(IsZoomed(window));
  // Pressed on the close box, released elsewhere: nothing.
  platformTestMouseMove(100 + 285, 100 + 10);
  platformTestMouseButton(0, true);
  platformTestMouseMove(100 + 150, 100 + 10);
  platformTestMouseButton(0, false);
  probe::pump();
  EXPECT_TRUE(IsWindow(window));
  // A second press there at once (a double-click) still counts as a press.
  platformTestClick(100 + 285, 100 + 10);
  probe::pump();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Frames, DraggingTheCaptionOrAFrameEdgeMovesOrSizesTheWindow) {
  struct Case {
    const char *what;
    POINT from;  // relative to the window's top-left corner
    POINT by;
    bool escape;  // Escape before the button comes up
    RECT rect;
  };
  const Case cases[] = {
      {"caption", POINT{60, 10}, POINT{50, 30}, false, RECT{150, 130, 450, 330}},
      {"bottom-right corner", POINT{299, 199}, POINT{40, 20}, false, RECT{100, 100, 440, 320}},
      {"left edge", POINT{1, 100}, POINT{-30, 99}, false, RECT{70, 100, 400, 300}},
      {"caption, then Escape", POINT{60, 10}, POINT{50, 30}, true, RECT{100, 100, 400, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    probe::pump();
    platformTestAdvanceClock(1000);
    POINT at{100 + c.from.x, 100 + c.from.y};
    platformTestMouseMove(at.x, at.y);
    platformTestMouseButton(0, true);
    platformTestMouseMove(at.x + c.by.x / 2, at.y + c.by.y / 2);
    platformTestMouseMove(at.x + c.by.x, at.y + c.by.y);
    if (c.escape) platformTestKey(VK_ESCAPE, true);
    platformTestMouseButton(0, false);
    platformTestTakeMessages();
    probe::pump();
    EXPECT_EQ(probe::windowRect(window), c.rect);
    EXPECT_EQ(GetCapture(), nullptr);
    Names log = probe::taken(window);
    auto enter = std::find(log.begin(), log.end(), "WM_ENTERSIZEMOVE");
    ASSERT_NE(enter, log.end());
    EXPECT_EQ(*(enter - 1), "WM_SYSCOMMAND");
    EXPECT_EQ(std::count(log.begin(), log.end(), "WM_EXITSIZEMOVE"), 1);
    DestroyWindow(window);
  }
}

// The caption's pixels of a window at the screen's corner, row by row.
std::vector<COLORREF> captionPixels(HWND window) {
  RECT rect = probe::windowRect(window);
  HDC screen = GetDC(nullptr);
  std::vector<COLORREF> pixels;
  for (int y = rect.top; y < rect.top + GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CYCAPTION); ++y)
    for (int x = rect.left; x < rect.right; ++x) pixels.push_back(platformTestGetPixel(screen, x, y));
  ReleaseDC(nullptr, screen);
  return pixels;
}

TEST_F(Frames, ACaptionTooLongForItsBarShowsOnlyTheCharactersThatFitWhole) {
  // A 300-pixel overlapped window: its text runs from 3 pixels inside the
  // bar (x 7) to 2 pixels before the minimise box (x 242), in the system
  // font.
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int width = 0;
  GetCharWidthA(dc, 'W', 'W', &width);
  DeleteDC(dc);
  ASSERT_GT(width, 0);
  const int room = 242 - 7, fits = room / width;
  ASSERT_NE(room % width, 0) << "a partly drawn character would not show";
  HWND window = CreateWindowExA(0, "Probe", std::string(60, 'W').c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                300, 100, nullptr, nullptr, nullptr, nullptr);
  probe::pump();
  std::vector<COLORREF> cut = captionPixels(window);
  SetWindowTextA(window, std::string(fits, 'W').c_str());
  EXPECT_EQ(captionPixels(window), cut) << fits << " characters fit";
  SetWindowTextA(window, std::string(fits - 1, 'W').c_str());
  EXPECT_NE(captionPixels(window), cut);
  DestroyWindow(window);
}

TEST_F(Frames, GoldenFramesOfEachStyle) {
  // A teal screen, so that black frame lines show.
  HDC screen = GetDC(nullptr);
  HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
  HGDIOBJ old = SelectObject(screen, teal);
  PatBlt(screen, 0, 0, 800, 600, PATCOPY);
  SelectObject(screen, old);
  DeleteObject(teal);
  std::vector<HWND> windows = layOut();
  SetActiveWindow(windows.front());
  probe::pump();
  expectGolden("frames", screen, RECT{0, 0, 800, 600});
  ReleaseDC(nullptr, screen);
}

TEST_F(Frames, GoldenTwoOverlappingWindows) {
  HWND back = make("Back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{60, 60, 360, 260});
  HWND front = make("Front window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{200, 160, 500, 360});
  probe::pump();
  // Each draws a diagonal band across its whole client area: the back
  // one's stops where the front one covers it.
  for (HWND window : {back, front}) {
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(window == back ? RGB(0, 128, 0) : RGB(128, 0, 128));
    HGDIOBJ old = SelectObject(dc, brush);
    for (int i = 0; i < 300; i += 2) PatBlt(dc, i, i * 2 / 3, 12, 2, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  }
  HDC screen = GetDC(nullptr);
  expectGolden("overlapping", screen, RECT{40, 20, 520, 380});
  // Moving the front window away: the back one repaints what it uncovers.
  MoveWindow(front, 520, 300, 200, 150, TRUE);
  probe::pump();
  expectGolden("overlapping-moved", screen, RECT{40, 20, 800, 600});
  ReleaseDC(nullptr, screen);
}

}  // namespace
