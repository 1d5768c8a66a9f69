// The task window (pinned, never activated, its icon and title), start-up
// failures, and reading registry values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"

namespace {

// Watches the messages the task window gets by putting a procedure in
// front of its own.
struct Watch {
  // install puts the window's former procedure here, and procedure passes messages on to it.
  // Nothing resets these statics, so a test that counts relies on their starting at zero.
  static WNDPROC original;
  static int bigIcons;
  static LPARAM lastIcon;
  static int destroys;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETICON && wParam == ICON_BIG) {
      ++bigIcons;
      lastIcon = lParam;
    }
    if (message == WM_DESTROY) ++destroys;
    // Messages still reach the window's own procedure, so watching does not change how it behaves.
    // CallWindowProcA is needed because Windows may hand out a procedure as a handle that cannot
    // be called directly.
    return CallWindowProcA(original, window, message, wParam, lParam);
  }

  static void install(HWND window) {
    // SetWindowLongA returns the procedure it replaces. Install once per window: a second time,
    // original would be procedure itself, and a message would call it without end.
    original = reinterpret_cast<WNDPROC>(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
  }
};
WNDPROC Watch::original;
int Watch::bigIcons;
LPARAM Watch::lastIcon;
int Watch::destroys;

// Makes a handle out of a plain number. The tests compare such handles by value and draw nothing
// with them.
HICON icon(uintptr_t value) { return reinterpret_cast<HICON>(value); }

std::string windowText(HWND window) {
  // Larger than the 127 characters a title keeps, so a cut seen by a test comes from the title and
  // not from this buffer.
  char text[300] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(TaskWindow, StartsShownPinnedAndTitledNembra) {
  // Needs 33 bits: 0x123456789 is 4886718345, while its low 32 bits alone would print as
  // 591751049. It is set before start-up because the class name looked up below ends in it.
  vmainInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x123456789));
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  ASSERT_NE(window, nullptr);
  // The instance handle is printed in full, not cut to 32 bits.
  EXPECT_EQ(FindWindowA("_vsysMSWTask0.4886718345", nullptr), window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(windowText(window), "Nembra");
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  // One pixel at (-2, -2) ends at (-1, -1), so the window counts as visible yet lies outside the
  // primary screen, whose origin is (0, 0).
  EXPECT_EQ(rect.left, -2);
  EXPECT_EQ(rect.top, -2);
  EXPECT_EQ(rect.right - rect.left, 1);
  EXPECT_EQ(rect.bottom - rect.top, 1);
  EXPECT_EQ(vsysIsWindowsNT, 1);
  EXPECT_EQ(vsysWindowsVersion, GetVersion());

  // A second start-up changes nothing.
  vsysStartup();
  EXPECT_EQ(vsysGetTaskWindow(), window);
}

TEST(TaskWindow, StaysPinnedWhenMovedOrResized) {
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  struct {
    int x, y, width, height;
    UINT flags;
  } moves[] = {{100, 200, 300, 400, SWP_NOZORDER}, {50, 60, 0, 0, SWP_NOSIZE}, {0, 0, 640, 480, SWP_NOMOVE}};
  // One call moves and resizes, one only moves and one only resizes. The zeros beside SWP_NOSIZE
  // and SWP_NOMOVE are ignored by Windows.
  for (const auto &move : moves) {
    SetWindowPos(window, nullptr, move.x, move.y, move.width, move.height, move.flags);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, -2);
    EXPECT_EQ(rect.top, -2);
    EXPECT_EQ(rect.right, -1);
    EXPECT_EQ(rect.bottom, -1);
  }
}

TEST(TaskWindow, AClickNeverActivatesItAndTheDragIconIsTheTaskIcon) {
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  // This answer leaves the window inactive and also throws the mouse message away.
  EXPECT_EQ(SendMessageA(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
  vsysSetTaskIcon(icon(0x77));
  EXPECT_EQ(SendMessageA(window, WM_QUERYDRAGICON, 0, 0), 0x77);
}

TEST(TaskWindow, TheSameIconTwiceSendsOneMessage) {
  vsysStartup();
  // Installed after start-up, when the window exists, and before the first icon is set, so that
  // its message is counted.
  Watch::install(vsysGetTaskWindow());
  vsysSetTaskIcon(icon(0x10));
  vsysSetTaskIcon(icon(0x10));
  EXPECT_EQ(Watch::bigIcons, 1);
  EXPECT_EQ(Watch::lastIcon, 0x10);
  vsysSetTaskIcon(icon(0x20));
  EXPECT_EQ(Watch::bigIcons, 2);
  EXPECT_EQ(vsysGetTaskIcon(), icon(0x20));
}

TEST(TaskWindow, TitleKeepsAtMost127Characters) {
  vsysStartup();
  std::string longTitle(200, 'x');
  // Five characters replace five, so the length stays 200 and the kept text is "Title" followed by
  // 122 times x.
  longTitle.replace(0, 5, "Title");
  vsysSetTaskTitle(longTitle.c_str());
  EXPECT_EQ(std::string(vsysGetTaskTitle()), longTitle.substr(0, 127));
  EXPECT_EQ(windowText(vsysGetTaskWindow()), longTitle.substr(0, 127));
  // Its own text given back is kept whole.
  vsysSetTaskTitle(vsysGetTaskTitle());
  EXPECT_EQ(std::string(vsysGetTaskTitle()), longTitle.substr(0, 127));
}

TEST(TaskWindow, HideAndShowFollowTheFlag) {
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  vsysHideTaskWindow();
  EXPECT_FALSE(IsWindowVisible(window));
  // Shown behind the toolkit's back: hiding again is no change of the flag.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  vsysHideTaskWindow();
  EXPECT_TRUE(IsWindowVisible(window));
  vsysShowTaskWindow();
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST(TaskWindow, ShutdownDestroysItWithItsOwnProcedureAndFreesTheClass) {
  vsysStartup();
  HWND window = vsysGetTaskWindow();
  // The watch stands in for a program that subclassed the window and did not undo it before
  // shut-down.
  Watch::install(window);
  vsysShutdown();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(vsysGetTaskWindow(), nullptr);
  EXPECT_EQ(Watch::destroys, 0);  // the replaced procedure was taken off first
  EXPECT_EQ(platformTestWindowCount(), 0);

  // The class name is free again, and a new start makes a new class.
  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "_vsysMSWTask0.0";
  // Registration answers 0 when the class name exists already, so a nonzero result shows that
  // shut-down unregistered it.
  EXPECT_NE(RegisterClassA(&windowClass), 0);
  UnregisterClassA("_vsysMSWTask0.0", nullptr);

  vsysStartup();
  EXPECT_NE(vsysGetTaskWindow(), nullptr);
  // The number after Task went from 0 to 1 with the second start; the part after the dot is the
  // instance, null here.
  EXPECT_EQ(FindWindowA("_vsysMSWTask1.0", nullptr), vsysGetTaskWindow());
}

TEST(TaskWindow, HiddenBeforeStartUpIsCreatedHidden) {
  // There is no window to hide yet, so the wish has to be remembered until start-up creates one.
  vsysHideTaskWindow();
  vsysStartup();
  EXPECT_FALSE(IsWindowVisible(vsysGetTaskWindow()));
  vsysShowTaskWindow();
  EXPECT_TRUE(IsWindowVisible(vsysGetTaskWindow()));
}

class TaskWindowFailure : public testing::TestWithParam<const char *> {};

TEST_P(TaskWindowFailure, AbortsWithStatusThree) {
  // Arms one failure of the named call. EXPECT_EXIT runs start-up in a child process, and the
  // empty pattern accepts whatever it prints.
  platformTestFailNext(GetParam(), 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EXIT(vsysStartup(), testing::ExitedWithCode(3), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, TaskWindowFailure, testing::Values("RegisterClassA", "CreateWindowExA"));

// ---- registry values

const char kKey[] = "Software\\Morvane\\Test";

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    // HomeDir is stored first and begins with Home, so a lookup that compared only a prefix could
    // stop at the wrong value.
    platformTestRegistrySetString(HKEY_CURRENT_USER, kKey, "HomeDir", "other");
    platformTestRegistrySetString(HKEY_CURRENT_USER, kKey, "Home", "C:\\Users\\ann");
    DWORD number = 0x01020304;
    platformTestRegistrySet(HKEY_CURRENT_USER, kKey, "Count", REG_DWORD, &number, sizeof number);
  }
};

TEST_F(Registry, FindsTheValueOfExactlyThatName) {
  char buffer[64];
  // With no zero byte in the buffer beforehand, the string comparison also proves that the
  // terminating zero was delivered.
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Home", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "C:\\Users\\ann");

  DWORD number = 0;
  ASSERT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", &number, sizeof number), 1);
  EXPECT_EQ(number, 0x01020304u);

  // The toolkit's match is exact: case counts, and a prefix is not enough.
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "home", buffer, sizeof buffer), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "HOME", buffer, sizeof buffer), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Hom", buffer, sizeof buffer), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Missing", buffer, sizeof buffer), 0);
}

TEST_F(Registry, DataThatDoesNotFitCountsAsNotFound) {
  // Twelve characters and the zero make 13 bytes: a size of 13 succeeds, and 12 is refused rather
  // than cut short.
  const size_t stored = std::strlen("C:\\Users\\ann") + 1;  // with its zero
  char buffer[64];
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Home", buffer, (DWORD)stored), 1);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Home", buffer, (DWORD)stored - 1), 0);
  DWORD number = 0;
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", &number, 2), 0);
  // No buffer at all holds nothing, whatever size comes with it.
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", nullptr, 0), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", nullptr, 64), 0);
}

TEST_F(Registry, AMissingOrUnopenableKeyAnswersZero) {
  char buffer[16];
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, "Software\\Nowhere", "Home", buffer, sizeof buffer), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, "Home", buffer, sizeof buffer), 0);
  // The fault covers one open. The read after it fails, and the same read repeated finds the value
  // again.
  platformTestFailNext("RegOpenKeyExA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", buffer, sizeof buffer), 0);
  EXPECT_EQ(vsysReadRegistryValue(HKEY_CURRENT_USER, kKey, "Count", buffer, sizeof buffer), 1);
}

}  // namespace
