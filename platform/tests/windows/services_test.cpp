// System services of the window system: metrics, colours, parameters,
// registered messages, broadcasts, beeps and screenshots.
#include <cstring>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/tests/windows/probe.h"

namespace {

// Checks what the window system reports about itself and that its answers agree with each other:
// metrics against the frames AdjustWindowRectEx adds, and the non-client block against both and
// against the stock fonts. Parameter calls are also made with wrong sizes, which must fail and
// leave the caller's memory alone. The remaining tests send a registered message to all top-level
// windows, count beeps, and write screenshots that are read back as pixels.
class Services : public probe::Test {};

TEST_F(Services, MetricsDescribeTheScreenAndTheFrames) {
  const std::pair<int, int> metrics[] = {
      {SM_CXSCREEN, 800}, {SM_CYSCREEN, 600}, {SM_CYCAPTION, 19}, {SM_CXFRAME, 4},   {SM_CXDLGFRAME, 3},
      {SM_CXBORDER, 1},   {SM_CYMENU, 19},    {SM_CXSIZE, 18},    {SM_CXICON, 32},   {SM_CXCURSOR, 32},
      {SM_CXDOUBLECLK, 4}, {SM_DEBUG, 0},     {SM_SWAPBUTTON, 0}, {SM_CXMINIMIZED, 160}, {12345, 0},
  };
  // The index is added to the message because a bare value would not say which metric failed. The
  // last pair asks for an unknown index, which answers 0.
  for (const auto &[index, value] : metrics) EXPECT_EQ(GetSystemMetrics(index), value) << index;
  // The frame sizes AdjustWindowRectEx adds are these metrics.
  RECT rect{0, 0, 0, 0};
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
  // Starting from an empty rectangle, the top moves up by everything above the client area: 4 + 19
  // + 19 = 42, so top is -42.
  EXPECT_EQ(-rect.top, GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_INFOBK + 1), 0u);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  int border = 0;
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETBORDER, 0, &border, 0));
  EXPECT_EQ(border, 1);
  EXPECT_FALSE(SystemParametersInfoA(0x2A, 0, &border, 0));  // an action not answered
}

// Compares every byte, including those of the face name after its terminating zero, so two fonts
// match only if the unused tail is the same as well.
bool sameFont(const LOGFONTA &a, const LOGFONTA &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

LOGFONTA stockLog(int font) {
  LOGFONTA log{};
  GetObjectA(GetStockObject(font), sizeof log, &log);
  return log;
}

// The cell height of a font made concrete.
int cellOf(const LOGFONTA &log) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectA(&log);
  SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // The font is still selected here, so the DC goes first and the font after it.
  DeleteDC(dc);
  DeleteObject(font);
  return metrics.tmHeight;
}

TEST_F(Services, NonClientMetricsAgreeWithTheFramesAndTheirFontsFitThem) {
  NONCLIENTMETRICSA m{};
  m.cbSize = sizeof m;
  // Ten 4-byte numbers and five fonts of 60 bytes make 40 + 300 = 340. The size is part of the
  // interface, because callers pass it in cbSize.
  ASSERT_EQ(sizeof m, 340u);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  // What AdjustWindowRectEx adds above a client area: the border, the
  // caption bar and the line under it, the menu bar.
  auto above = [](DWORD style, DWORD exStyle, BOOL menu) {
    // An empty client area at the origin makes the negated top the height of all that lies above
    // it.
    RECT rect{0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, menu, exStyle);
    return -rect.top;
  };
  const int dialogFrame = GetSystemMetrics(SM_CXDLGFRAME);
  // With a 4 pixel frame and a 19 pixel caption this is 23, made up here as 3 + 1 + 18 + 1.
  EXPECT_EQ(above(WS_OVERLAPPEDWINDOW, 0, FALSE), dialogFrame + m.iBorderWidth + m.iCaptionHeight + 1);
  // A popup without a sizing frame has the dialog frame alone, so no border width is added, and
  // the tool window style selects the small caption.
  EXPECT_EQ(above(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, FALSE), dialogFrame + m.iSmCaptionHeight + 1);
  // Taking the difference cancels the frame and caption and leaves the menu bar with its line.
  EXPECT_EQ(above(WS_OVERLAPPEDWINDOW, 0, TRUE) - above(WS_OVERLAPPEDWINDOW, 0, FALSE), m.iMenuHeight + 1);
  int border = 0;
  SystemParametersInfoA(SPI_GETBORDER, 0, &border, 0);
  EXPECT_EQ(m.iBorderWidth, border);
  EXPECT_EQ(m.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(m.iScrollHeight, GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(m.iCaptionWidth, GetSystemMetrics(SM_CXSIZE));
  EXPECT_EQ(m.iCaptionHeight, GetSystemMetrics(SM_CYSIZE));
  EXPECT_EQ(m.iSmCaptionWidth, GetSystemMetrics(SM_CXSMSIZE));
  EXPECT_EQ(m.iSmCaptionHeight, GetSystemMetrics(SM_CYSMSIZE));
  EXPECT_EQ(m.iMenuWidth, GetSystemMetrics(SM_CXMENUSIZE));
  EXPECT_EQ(m.iMenuHeight, GetSystemMetrics(SM_CYMENUSIZE));
  // The fonts: the stock fonts', each fitting the bar it is painted in.
  const LOGFONTA system = stockLog(SYSTEM_FONT), gui = stockLog(DEFAULT_GUI_FONT);
  EXPECT_TRUE(sameFont(m.lfCaptionFont, system));
  for (const LOGFONTA *font : {&m.lfSmCaptionFont, &m.lfMenuFont, &m.lfStatusFont, &m.lfMessageFont})
    EXPECT_TRUE(sameFont(*font, gui));
  // A cell taller than its bar would have its text cut off when painted.
  EXPECT_LE(cellOf(m.lfCaptionFont), m.iCaptionHeight);
  EXPECT_LE(cellOf(m.lfSmCaptionFont), m.iSmCaptionHeight);
  EXPECT_LE(cellOf(m.lfMenuFont), m.iMenuHeight);
  LOGFONTA icons{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof icons, &icons, 0));
  EXPECT_TRUE(sameFont(icons, gui));
  // A uiParam of 0 is accepted as well as the exact size; other values are refused, as the next
  // test shows.
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETICONTITLELOGFONT, 0, &icons, 0));
}

TEST_F(Services, MisSizedParameterBlocksAreRefusedUntouched) {
  struct Case {
    const char *what;
    UINT action;
    // Left at 0 in the cases about cbSize, so that a wrong cbSize alone causes the refusal. The
    // case about uiParam does the reverse and has a correct cbSize.
    UINT uiParam;
    size_t bytes;  // the caller's block, 0 for none
    UINT cbSize;
  };
  const Case cases[] = {
      {"metrics, no block", SPI_GETNONCLIENTMETRICS, 0, 0, 0},
      {"metrics, cbSize of a small block", SPI_GETNONCLIENTMETRICS, 0, 8, 8},
      {"metrics, cbSize of a later, larger layout", SPI_GETNONCLIENTMETRICS, 0, 344, 344},
      {"metrics, uiParam not the size", SPI_GETNONCLIENTMETRICS, 8, sizeof(NONCLIENTMETRICSA),
       sizeof(NONCLIENTMETRICSA)},
      {"icon title font, no block", SPI_GETICONTITLELOGFONT, 0, 0, 0},
      {"icon title font, uiParam not the size", SPI_GETICONTITLELOGFONT, sizeof(LOGFONTA) - 1, sizeof(LOGFONTA), 0},
      {"border, no block", SPI_GETBORDER, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly the caller's bytes, so that a write past them is caught.
    std::vector<unsigned char> block(c.bytes, 0xA5);
    // The size goes into the first four bytes, where the call looks for cbSize, provided that the
    // block can hold it.
    if (c.bytes >= sizeof(UINT)) std::memcpy(block.data(), &c.cbSize, sizeof(UINT));
    // Copied after the size is written, so any difference later comes from the call.
    const std::vector<unsigned char> before = block;
    SetLastError(0);
    // An empty vector's data() need not be null, so the cases without a block pass nullptr
    // explicitly.
    EXPECT_FALSE(SystemParametersInfoA(c.action, c.uiParam, c.bytes ? block.data() : nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(block, before);
  }
}

TEST_F(Services, RegisteredMessagesAreOneNumberPerName) {
  UINT first = RegisterWindowMessageA("_flushCaches");
  // Registered messages are numbered from 0xC000 up, clear of the system's and the programs' own
  // ranges.
  EXPECT_GE(first, 0xC000u);
  // Names are matched without regard to case, so both spellings share a number.
  EXPECT_EQ(RegisterWindowMessageA("_FLUSHCACHES"), first);
  EXPECT_NE(RegisterWindowMessageA("_other"), first);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(Services, ABroadcastReachesEveryTopLevelWindowAndNoChild) {
  HWND first = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // For a window that is not a child the parent argument names its owner. This one is owned by
  // first and still top-level, so the broadcast must reach it.
  HWND second = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, first, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "Probe", "", WS_CHILD, 0, 0, 10, 10, second, nullptr, nullptr, nullptr);
  UINT message = RegisterWindowMessageA("_broadcast");
  // Throws away the messages from creating the windows, so that the log holds the broadcast alone.
  platformTestTakeMessages();
  EXPECT_TRUE(SendMessageA(HWND_BROADCAST, message, 1, 2));
  std::vector<std::string> log = probe::takenAll({{first, "first"}, {second, "second"}, {child, "child"}});
  std::string name = probe::name(message);
  // The later, owned window hears it before its owner, and the child is absent.
  EXPECT_EQ(log, (std::vector<std::string>{"second:" + name, "first:" + name}));
}

TEST_F(Services, BeepsAreCounted) {
  // The count has to start at 0, so beeps from an earlier test must not carry over.
  EXPECT_EQ(platformTestBeepCount(), 0);
  MessageBeep(0);
  MessageBeep(0x30);
  EXPECT_EQ(platformTestBeepCount(), 2);
}

TEST_F(Services, ScreenshotsOfTheScreenAndOfAWindow) {
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_BORDER | WS_VISIBLE, 30, 40, 50, 20, nullptr, nullptr,
                                nullptr, nullptr);
  // Lets waiting messages run first, so that the window is drawn before the pictures are taken.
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
  // The window stands at (30, 40), so its pixel (1, 1) is the screen's (31, 41), and both pictures
  // must show the same white there.
  EXPECT_EQ(screen.at(31, 41), 0xFFFFFFu);
  EXPECT_FALSE(platformTestWriteWindowPng(nullptr, "none.png"));
}

}  // namespace
