// System services of the window system: metrics, colours, parameters,
// registered messages, broadcasts, beeps and screenshots.
#include "platform/gdi/png.h"
#include "platform/tests/windows/probe.h"

namespace {

class Services : public probe::Test {};

TEST_F(Services, MetricsDescribeTheScreenAndTheFrames) {
  const std::pair<int, int> metrics[] = {
      {SM_CXSCREEN, 800}, {SM_CYSCREEN, 600}, {SM_CYCAPTION, 19}, {SM_CXFRAME, 4},   {SM_CXDLGFRAME, 3},
      {SM_CXBORDER, 1},   {SM_CYMENU, 19},    {SM_CXSIZE, 18},    {SM_CXICON, 32},   {SM_CXCURSOR, 32},
      {SM_CXDOUBLECLK, 4}, {SM_DEBUG, 0},     {SM_SWAPBUTTON, 0}, {SM_CXMINIMIZED, 160}, {12345, 0},
  };
  for (const auto &[index, value] : metrics) EXPECT_EQ(GetSystemMetrics(index), value) << index;
  // The frame sizes AdjustWindowRectEx adds are these metrics.
  RECT rect{0, 0, 0, 0};
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
  EXPECT_EQ(-rect.top, GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_INFOBK + 1), 0u);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  int border = 0;
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETBORDER, 0, &border, 0));
  EXPECT_EQ(border, 1);
  EXPECT_FALSE(SystemParametersInfoA(0x29, 0, &border, 0));
}

TEST_F(Services, RegisteredMessagesAreOneNumberPerName) {
  UINT first = RegisterWindowMessageA("_flushCaches");
  EXPECT_GE(first, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("_FLUSHCACHES"), first);
  EXPECT_NE(RegisterWindowMessageA("_other"), first);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(Services, ABroadcastReachesEveryTopLevelWindowAndNoChild) {
  HWND first = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND second = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, first, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "Probe", "", WS_CHILD, 0, 0, 10, 10, second, nullptr, nullptr, nullptr);
  UINT message = RegisterWindowMessageA("_broadcast");
  platformTestTakeMessages();
  EXPECT_TRUE(SendMessageA(HWND_BROADCAST, message, 1, 2));
  std::vector<std::string> log = probe::takenAll({{first, "first"}, {second, "second"}, {child, "child"}});
  std::string name = probe::name(message);
  EXPECT_EQ(log, (std::vector<std::string>{"second:" + name, "first:" + name}));
}

TEST_F(Services, BeepsAreCounted) {
  EXPECT_EQ(platformTestBeepCount(), 0);
  MessageBeep(0);
  MessageBeep(0x30);
  EXPECT_EQ(platformTestBeepCount(), 2);
}

TEST_F(Services, ScreenshotsOfTheScreenAndOfAWindow) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_BORDER | WS_VISIBLE, 30, 40, 50, 20, nullptr, nullptr,
                                nullptr, nullptr);
  probe::pump();
  ASSERT_TRUE(platformTestWriteWindowPng(window, "window.png"));
  ASSERT_TRUE(platformTestWriteScreenPng(nullptr, "screen.png"));
  platform::gdi::Picture shot, screen;
  ASSERT_TRUE(platform::gdi::pictureReadPng("window.png", shot));
  ASSERT_TRUE(platform::gdi::pictureReadPng("screen.png", screen));
  EXPECT_EQ(shot.width, 50);
  EXPECT_EQ(shot.height, 20);
  EXPECT_EQ(shot.at(0, 0), 0x000000u);   // the border
  EXPECT_EQ(shot.at(1, 1), 0xFFFFFFu);   // the client area, erased white
  EXPECT_EQ(screen.width, 800);
  EXPECT_EQ(screen.at(31, 41), 0xFFFFFFu);
  EXPECT_FALSE(platformTestWriteWindowPng(nullptr, "none.png"));
}

}  // namespace
