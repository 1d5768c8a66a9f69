// Changed system colours and fonts: what GetSysColor and
// SystemParametersInfoA answer, the broadcasts to the top-level windows,
// refused changes and the reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/testing.h"
#include "platform/window.h"
#include "platform/windows/settings.h"
#include "platform/windows/settings_testing.h"
#include "platform/windows/windows_testing.h"

namespace {

// Changes system colours and fonts, reads them back, and checks from the message log which windows
// were told. The fixture makes two top-level windows and one child with this procedure, which
// leaves all handling to DefWindowProcA. Tests first remember the current settings, then change
// them, compare, and use platformTestReset to get the remembered ones back. The child is there to
// show that the broadcasts stop at the top level.
LRESULT CALLBACK plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA cls{};
    cls.lpfnWndProc = plain;
    cls.lpszClassName = "settings";
    RegisterClassA(&cls);
    for (HWND &window : top) window = CreateWindowExA(0, "settings", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                                      nullptr, nullptr, nullptr);
    child = CreateWindowExA(0, "settings", "", WS_CHILD, 0, 0, 5, 5, top[0], nullptr, nullptr, nullptr);
    // Logging starts after the windows exist, so their creation messages stay out of the log.
    platformTestLogMessages(true);
  }
  // The messages of `message` each window got, with their parameters:
  // top-level windows first, then the child.
  std::vector<std::vector<std::pair<WPARAM, LPARAM>>> heard(UINT message) {
    // The log is taken once, before the loop, so the three lists are all filled from the same
    // messages.
    std::vector<PlatformTestMessage> log = platformTestTakeMessages();
    std::vector<std::vector<std::pair<WPARAM, LPARAM>>> out;
    for (HWND window : {top[0], top[1], child}) {
      // A list is added even for a window that got nothing, which keeps three entries in a fixed
      // order for the comparison with the constants below.
      out.emplace_back();
      for (const PlatformTestMessage &entry : log)
        if (entry.window == window && entry.message == message) out.back().emplace_back(entry.wParam, entry.lParam);
    }
    return out;
  }
  HWND top[2] = {};
  HWND child = nullptr;
};

using Heard = std::vector<std::vector<std::pair<WPARAM, LPARAM>>>;
// Both top-level windows get the message a single time with zero parameters, and the child gets
// none.
const Heard kOnceToEachTopLevel{{{0, 0}}, {{0, 0}}, {}};
const Heard kNone{{}, {}, {}};

TEST_F(Settings, SetSysColorsChangesTheColoursAndTellsTheTopLevelWindows) {
  const COLORREF before[3] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_INFOBK)};
  const int elements[] = {COLOR_WINDOW, COLOR_INFOBK};
  const COLORREF values[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
  // Elements and values pair up by index. Two colours change in this one call, yet each top-level
  // window hears of it once.
  EXPECT_TRUE(SetSysColors(2, elements, values));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));
  EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(4, 5, 6));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), before[1]) << "a colour not named keeps its value";
  EXPECT_EQ(heard(WM_SYSCOLORCHANGE), kOnceToEachTopLevel);
  platformTestReset();
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), before[0]);
  EXPECT_EQ(GetSysColor(COLOR_INFOBK), before[2]);
}

TEST_F(Settings, RefusedSysColorChangesChangeAndSendNothing) {
  const COLORREF before = GetSysColor(COLOR_WINDOW);
  const COLORREF values[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
  const struct {
    const char *what;
    int count;
    // An empty vector is passed as a null pointer. In the two index cases a valid COLOR_WINDOW
    // comes before the bad entry, so the unchanged colour shows that a refused call does not apply
    // its valid part either.
    std::vector<int> elements;
    bool values;
  } cases[] = {
      {"no colours", 0, {COLOR_WINDOW}, true},
      {"a negative count", -1, {COLOR_WINDOW}, true},
      {"no elements", 1, {}, true},
      {"no values", 1, {COLOR_WINDOW}, false},
      {"an index below 0", 2, {COLOR_WINDOW, -1}, true},
      {"an index above COLOR_INFOBK", 2, {COLOR_WINDOW, COLOR_INFOBK + 1}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(SetSysColors(c.count, c.elements.empty() ? nullptr : c.elements.data(), c.values ? values : nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), before);
    EXPECT_EQ(heard(WM_SYSCOLORCHANGE), kNone);
  }
  // COLOR_INFOBK is itself a valid index; the refusals start at the one after it.
  const int last[] = {COLOR_INFOBK};
  EXPECT_TRUE(SetSysColors(1, last, values)) << "the last index is taken";
}

TEST_F(Settings, TheFontHookChangesTheReportedFontsAndTellsTheTopLevelWindows) {
  // The order of the result is what the indices below rely on: 0 icon title, 1 menu, 2 status, 3
  // message, 4 caption. The checks use EXPECT because a fatal assertion cannot stand in a function
  // that returns a value.
  auto read = [] {
    LOGFONTA icon{};
    NONCLIENTMETRICSA metrics{};
    // The structure's size has to be filled in before the call that reads the metrics.
    metrics.cbSize = sizeof metrics;
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    return std::vector<LOGFONTA>{icon, metrics.lfMenuFont, metrics.lfStatusFont, metrics.lfMessageFont,
                                 metrics.lfCaptionFont};
  };
  // Compares all bytes, including those behind the end of the face name.
  auto same = [](const LOGFONTA &a, const LOGFONTA &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const std::vector<LOGFONTA> before = read();
  // Starting from copies of the reported fonts leaves one changed field in each.
  LOGFONTA menu = before[1], message = before[3];
  std::strcpy(menu.lfFaceName, "Menu Face");
  message.lfHeight = -40;
  // Members left unset keep the font they stand for, as the icon title, status and caption checks
  // show.
  PlatformTestSystemFonts fonts;
  fonts.menu = &menu;
  fonts.message = &message;
  platformTestSetSystemFonts(fonts);
  std::vector<LOGFONTA> after = read();
  EXPECT_TRUE(same(after[0], before[0])) << "icon title kept";
  EXPECT_TRUE(same(after[1], menu));
  EXPECT_TRUE(same(after[2], before[2])) << "status kept";
  EXPECT_TRUE(same(after[3], message));
  EXPECT_TRUE(same(after[4], before[4])) << "caption kept";
  EXPECT_EQ(heard(WM_WININICHANGE), kOnceToEachTopLevel);
  LOGFONTA icon = before[0];
  icon.lfItalic = 1;
  // A second change naming only the icon title adds to the first one instead of replacing it.
  PlatformTestSystemFonts iconOnly;
  iconOnly.iconTitle = &icon;
  platformTestSetSystemFonts(iconOnly);
  after = read();
  EXPECT_TRUE(same(after[0], icon));
  EXPECT_TRUE(same(after[1], menu)) << "the earlier change stays";
  platformTestReset();
  after = read();
  // One reset has to undo both changes, so all five fonts are compared again.
  for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(same(after[i], before[i])) << i;
}

}  // namespace
