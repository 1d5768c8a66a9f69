// The windows shown on an X display: an X window for each shown top-level
// window and each icon, placed and stacked as the platform has them, what
// they show against the platform's screenshot, input from X as a person
// gives it, the keyboard, the pointer grab, the clipboard shared with other
// programs, the idle program's processor time, the screen's size, starting
// and losing the display. Every test starts its own Xvfb and is skipped
// where none can start.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/clipboard_testing.h"
#include "platform/global.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/objects_int.h"
#include "platform/gdi/png.h"
#include "platform/present/present.h"
#include "platform/present/present_testing.h"
#include "platform/present/tests/xvfb.h"
#include "platform/tests/support/session_end_log.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "platform/process.h"
#include "platform/windows/windows_testing.h"

// Last: the X headers' macros (None, Bool ...) would clash with the
// platform's names.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "platform/present/tests/xwindows.h"

namespace {

using platform::gdi::Picture;

// The procedure of the test's windows: paints the client area in the
// window's colour (its user data) with a white ellipse and its name, and
// leaves the rest to `hook` and the default procedure.
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)>;
Hook &hook() {
  static Hook *current = new Hook;
  return *current;
}

LRESULT CALLBACK paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hook() && hook()(window, message, wParam, lParam, &result)) return result;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongA(window, GWL_USERDATA)));
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, 0, 0, client.right, client.bottom, PATCOPY);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Ellipse(dc, 20, 20, client.right - 20, client.bottom - 20);
    char text[64];
    int n = GetWindowTextA(window, text, sizeof text);
    TextOutA(dc, 30, client.bottom / 2, text, n);
    SelectObject(dc, old);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Handles messages until `done` answers true or `limitMs` of real time have
// passed; a thread timer wakes the loop now and then to look. Answers
// `done`'s last answer.
bool pumpUntil(const std::function<bool()> &done, int limitMs = 5000) {
  UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  int64_t end = nowMs() + limitMs;
  bool finished = done();
  while (!finished && nowMs() < end) {
    MSG message;
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    finished = done();
  }
  KillTimer(nullptr, timer);
  return finished;
}

// Handles everything waiting, then shows it.
void settle() {
  MSG message;
  for (int i = 0; i < 10000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  platformTestPresentSync();
}

class Presented : public testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_TRUE(platformTestSetDisplay(displayMode()));
    WNDCLASSA paneClass{};
    paneClass.lpfnWndProc = paneProcedure;
    paneClass.lpszClassName = "Pane";
    paneClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_TRUE(RegisterClassA(&paneClass));
    // The task window: hidden, made first, it names the X window.
    task = CreateWindowExA(0, "Pane", "Presented program", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
    back = open("Back", RGB(40, 90, 200), 60, 40);
    front = open("Front", RGB(200, 60, 40), 240, 160);
    ASSERT_TRUE(task && back && front);
  }

  virtual PlatformDisplayMode displayMode() const { return PLATFORM_DISPLAY_TRUE_COLOR; }

  void TearDown() override {
    platformTestPresentStop();
    hook() = nullptr;
    if (connection) XCloseDisplay(connection);
  }

  HWND open(const char *name, COLORREF color, int x, int y) {
    HWND window = CreateWindowExA(0, "Pane", name, WS_OVERLAPPEDWINDOW, x, y, 360, 280, nullptr, nullptr, nullptr,
                                  nullptr);
    SetWindowLongA(window, GWL_USERDATA, static_cast<LONG_PTR>(color));
    ShowWindow(window, SW_SHOW);
    return window;
  }

  // The test's own connection to the display, as a person's tools have.
  Display *own() {
    if (!connection) connection = XOpenDisplay(xvfb.display().c_str());
    return connection;
  }

  // The X windows mapped on the display, bottom first, as rectangles.
  std::vector<RECT> mappedXWindows() {
    std::vector<RECT> out;
    for (const xtest::XPlace &p : xtest::mappedTopLevels(own()))
      out.push_back(RECT{p.x, p.y, p.x + p.width, p.y + p.height});
    return out;
  }

  // What the display shows where the platform's screen has a window or an
  // icon, against the screen, pixel for pixel; the first difference is
  // reported. The X windows are the display's only ones (the test's own
  // windows come and go within a test).
  void expectShownEqualsScreen(const char *when) {
    settle();
    ASSERT_TRUE(platformTestPresenting()) << when;
    const platform::gdi::Surface &screen = platform::gdi::screenSurface();
    Picture expected = platform::gdi::pictureOf(screen, screen.rect());
    Display *x = own();
    XImage *image = XGetImage(x, DefaultRootWindow(x), 0, 0, unsigned(screen.width), unsigned(screen.height),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr) << when;
    int differences = 0, compared = 0;
    std::string first;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x) {
        if (!WindowFromPoint(POINT{x, y})) continue;  // the desktop: no X window there
        ++compared;
        uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (shown != expected.at(x, y) && differences++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") shown " + std::to_string(shown) +
                  " screen " + std::to_string(expected.at(x, y));
      }
    XDestroyImage(image);
    EXPECT_GT(compared, 0) << when;
    EXPECT_EQ(differences, 0) << when << ": first difference at " << first;
  }

  // The X window's rectangle on the display (empty when it is not mapped).
  RECT xPlace(unsigned long window) {
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(own(), window, &a) || a.map_state != IsViewable) return RECT{};
    return RECT{a.x, a.y, a.x + a.width, a.y + a.height};
  }

  xtest::Xvfb xvfb;
  Display *connection = nullptr;
  HWND task = nullptr, back = nullptr, front = nullptr;
};

// ---- Output

struct OutputCase {
  const char *name;
  bool sharedMemory;
  PlatformDisplayMode mode;
};

class PresentedOutput : public Presented, public testing::WithParamInterface<OutputCase> {
  PlatformDisplayMode displayMode() const override { return GetParam().mode; }
};

TEST_P(PresentedOutput, TheXWindowShowsTheScreenAfterPaintingMovingAndExposure) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str(), GetParam().sharedMemory));
  EXPECT_EQ(platformTestPresentUsesSharedMemory(), GetParam().sharedMemory);  // Xvfb offers shared memory
  expectShownEqualsScreen("after the first paint");
  // The windows really are on the screen that is compared: the back
  // window's colour around its white ellipse.
  const platform::gdi::Surface &screen = platform::gdi::screenSurface();
  EXPECT_EQ(platform::gdi::surfaceColorAt(screen, 150, 120), 0xFFFFFFu);
  EXPECT_NE(platform::gdi::surfaceColorAt(screen, 100, 100), 0xFFFFFFu);
  if (GetParam().mode == PLATFORM_DISPLAY_TRUE_COLOR) {
    EXPECT_EQ(platform::gdi::surfaceColorAt(screen, 100, 100), 0x285AC8u);  // the back window's blue
    EXPECT_EQ(platform::gdi::surfaceColorAt(screen, 560, 420), 0xC83C28u);  // the front window's red
  }

  MoveWindow(front, 120, 250, 360, 280, TRUE);
  expectShownEqualsScreen("after moving the front window");

  // Another X window covers part of the screen's window, then goes: the
  // server asks for the uncovered part again.
  Display *x = own();
  ::Window cover = xtest::otherProgramsWindow(x, 100, 80, 400, 300, 0xFF00FF);
  int64_t exposesBefore = platformTestPresentCounts().exposes;
  XDestroyWindow(x, cover);
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([&] { return platformTestPresentCounts().exposes > exposesBefore; }));
  expectShownEqualsScreen("after an Expose");

  // Hidden, the front window's X window goes; the back window's part it
  // covered is shown again.
  ShowWindow(front, SW_HIDE);
  expectShownEqualsScreen("after hiding the front window");
  ShowWindow(front, SW_SHOW);
  expectShownEqualsScreen("after showing it again");
}

// Screens of device values and of one bit per pixel are shown in their
// colours.
INSTANTIATE_TEST_SUITE_P(Cases, PresentedOutput,
                         testing::Values(OutputCase{"SharedMemory", true, PLATFORM_DISPLAY_TRUE_COLOR},
                                         OutputCase{"PlainImages", false, PLATFORM_DISPLAY_TRUE_COLOR},
                                         OutputCase{"SharedMemoryPalette", true, PLATFORM_DISPLAY_PALETTE_8},
                                         OutputCase{"PlainImagesSixteenColours", false, PLATFORM_DISPLAY_FIXED_4},
                                         OutputCase{"SharedMemoryMonochrome", true, PLATFORM_DISPLAY_MONO_1}),
                         [](const testing::TestParamInfo<OutputCase> &info) { return info.param.name; });

TEST_F(Presented, OnlyWhatChangedIsSent) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  // A repaint of a small part in a new colour.
  PlatformTestPresentCounts before = platformTestPresentCounts();
  SetWindowLongA(front, GWL_USERDATA, static_cast<LONG_PTR>(RGB(30, 160, 60)));
  RECT small{10, 10, 30, 25};  // 20 x 15 of the front window's client area
  InvalidateRect(front, &small, FALSE);
  settle();
  PlatformTestPresentCounts after = platformTestPresentCounts();
  EXPECT_EQ(after.puts - before.puts, 1);
  EXPECT_GT(after.pixels - before.pixels, 0);
  EXPECT_LE(after.pixels - before.pixels, 20 * 15);
  expectShownEqualsScreen("after a small repaint");

  // Drawing through a window DC outside painting: the whole window is
  // drawable, 5 x 5 pixels change.
  before = platformTestPresentCounts();
  HDC dc = GetDC(front);
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  PatBlt(dc, 100, 100, 5, 5, PATCOPY);
  SelectObject(dc, old);
  ReleaseDC(front, dc);
  settle();
  after = platformTestPresentCounts();
  EXPECT_EQ(after.puts - before.puts, 1);
  EXPECT_EQ(after.pixels - before.pixels, 25);
  expectShownEqualsScreen("after drawing outside painting");

  // The same pixels again: nothing to send.
  before = platformTestPresentCounts();
  InvalidateRect(front, &small, FALSE);
  settle();
  EXPECT_EQ(platformTestPresentCounts().puts, before.puts);
}

TEST_F(Presented, EachXWindowIsNamedAfterItsWindow) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  auto name = [&](unsigned long window) {
    char *text = nullptr;
    XSync(own(), False);
    std::string answer;
    if (XFetchName(own(), window, &text) && text) answer = text;
    if (text) XFree(text);
    return answer;
  };
  EXPECT_EQ(name(platformTestPresentWindowOf(front)), "Front");
  EXPECT_EQ(name(platformTestPresentWindowOf(back)), "Back");
  SetWindowTextA(front, "Renamed");
  settle();
  EXPECT_EQ(name(platformTestPresentWindowOf(front)), "Renamed");
  ShowWindow(front, SW_MINIMIZE);
  settle();
  EXPECT_EQ(name(platformTestPresentIconOf(front)), "Renamed");
}

// ---- The windows

// Each shown top-level window is an X window at its place, of its size,
// stacked as the platform stacks them; hidden, minimised (its icon then an
// X window of its own at its slot) or destroyed, it is not mapped. The
// hidden task window is never shown.
TEST_F(Presented, EachShownWindowIsAnXWindowAtItsPlace) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  auto placeOf = [](HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return r;
  };
  auto same = [](const std::vector<RECT> &a, const std::vector<RECT> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
        return false;
    return true;
  };
  EXPECT_EQ(platformTestPresentWindowOf(task), 0u);
  EXPECT_TRUE(same(mappedXWindows(), {placeOf(back), placeOf(front)})) << "bottom first";

  SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  settle();
  EXPECT_TRUE(same(mappedXWindows(), {placeOf(front), placeOf(back)})) << "the back window raised";

  MoveWindow(front, 300, 200, 200, 150, TRUE);
  settle();
  EXPECT_TRUE(same(mappedXWindows(), {placeOf(front), placeOf(back)})) << "moved and sized";
  expectShownEqualsScreen("after moving and sizing the front window");

  // Past the screen's edge: the part on the screen.
  MoveWindow(front, 700, 500, 200, 150, TRUE);
  settle();
  RECT cut = xPlace(platformTestPresentWindowOf(front));
  EXPECT_EQ(cut.left, 700);
  EXPECT_EQ(cut.top, 500);
  EXPECT_EQ(cut.right, 800);
  EXPECT_EQ(cut.bottom, 600);
  expectShownEqualsScreen("with the front window past the screen's corner");

  ShowWindow(back, SW_HIDE);
  settle();
  EXPECT_EQ(platformTestPresentWindowOf(back), 0u);
  EXPECT_TRUE(same(mappedXWindows(), {cut}));

  ShowWindow(front, SW_MINIMIZE);
  settle();
  EXPECT_EQ(platformTestPresentWindowOf(front), 0u);
  RECT icon = xPlace(platformTestPresentIconOf(front));
  EXPECT_EQ(mappedXWindows().size(), 1u);
  EXPECT_EQ(icon.left, 0);
  EXPECT_EQ(icon.bottom, 600);
  EXPECT_EQ(icon.right - icon.left, GetSystemMetrics(SM_CXICONSPACING));
  expectShownEqualsScreen("with the front window's icon");

  ShowWindow(front, SW_RESTORE);
  settle();
  EXPECT_EQ(platformTestPresentIconOf(front), 0u);
  DestroyWindow(front);
  DestroyWindow(back);
  settle();
  EXPECT_TRUE(mappedXWindows().empty()) << "a program with no shown window maps nothing";
}

// Two windows of two programs: each program's X windows show its own
// windows only, so one program's empty screen never covers the other's.
TEST_F(Presented, AProgramWithNoShownWindowMapsNothing) {
  ShowWindow(front, SW_HIDE);
  ShowWindow(back, SW_HIDE);
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  EXPECT_TRUE(mappedXWindows().empty());
  // A window of another program is not covered.
  Display *x = own();
  ::Window other = xtest::otherProgramsWindow(x, 100, 100, 200, 200, 0x00FF00);
  settle();
  XImage *image = XGetImage(x, DefaultRootWindow(x), 150, 150, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x00FF00u);
  XDestroyImage(image);
  XDestroyWindow(x, other);
}

// ---- Input

TEST_F(Presented, AClickActivatesTheBackWindowAndBringsItToTheFront) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  ASSERT_EQ(GetActiveWindow(), front);
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "100", "120", "click", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == back; }));
  EXPECT_EQ(GetTopWindow(nullptr), back);
  expectShownEqualsScreen("after the back window came to the front");
}

// The key messages of the log: message, key or character, and lParam.
std::vector<std::string> keyLog() {
  std::vector<std::string> out;
  for (const PlatformTestMessage &m : platformTestTakeMessages())
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR || m.message == WM_SYSKEYDOWN ||
        m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR)
      out.push_back(std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                    std::to_string(static_cast<unsigned long>(m.lParam)));
  return out;
}

TEST_F(Presented, TypedKeysGiveTheMessagesOfScriptedKeys) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  ASSERT_EQ(GetFocus(), front);
  std::vector<std::string> typed, scripted;
  bool releasedOne = false;
  hook() = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT *) {
    if (message == WM_KEYUP && wParam == '1') releasedOne = true;
    return false;
  };
  platformTestLogMessages(true);
  // The keyboard follows the pointer on a display without a window manager.
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "500", "400", "keydown", "shift", "key", "a", "keyup", "shift", "key", "b", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return releasedOne; }));
  typed = keyLog();

  releasedOne = false;
  for (auto [key, down] : std::vector<std::pair<UINT, bool>>{
           {VK_SHIFT, true}, {'A', true}, {'A', false}, {VK_SHIFT, false}, {'B', true}, {'B', false}, {'1', true},
           {'1', false}})
    platformTestKey(key, down);
  EXPECT_TRUE(pumpUntil([&] { return releasedOne; }));
  scripted = keyLog();
  ASSERT_FALSE(scripted.empty());
  EXPECT_EQ(typed, scripted);
  // The characters themselves: A, b, 1.
  int chars = 0;
  for (const std::string &entry : scripted)
    if (entry.rfind(std::to_string(WM_CHAR) + " ", 0) == 0) ++chars;
  EXPECT_EQ(chars, 3);
}

// Sends the window a key press or release of the keysym with the
// modifier state, as the X server would.
void sendKey(Display *x, ::Window target, int type, KeySym keysym, unsigned state) {
  XEvent event{};
  event.type = type;
  event.xkey.window = target;
  event.xkey.root = DefaultRootWindow(x);
  event.xkey.x = event.xkey.y = 10;
  event.xkey.state = state;
  event.xkey.keycode = XKeysymToKeycode(x, keysym);
  event.xkey.same_screen = True;
  ASSERT_NE(event.xkey.keycode, 0u) << keysym;
  XSendEvent(x, target, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}

// Sets `*seen` once the release of key 9, each test's last, arrives.
void watchForNineUp(bool *seen) {
  hook() = [seen](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT *) {
    if (message == WM_KEYUP && wParam == '9') *seen = true;
    return false;
  };
}

// The keyboard goes to no window of the program (the X focus to the root
// window): the program hears it as FocusOut.
void focusElsewhere(Display *x) {
  XSetInputFocus(x, DefaultRootWindow(x), RevertToNone, CurrentTime);
  XSync(x, False);
}

// Keys whose virtual key, scan code or extended bit the keysym decides:
// each key event of X gives what the scripted key gives. The events are
// sent by the test's own connection (xdotool presses a modifier of its own
// with a modifier key); Num Lock is given in their state.
TEST_F(Presented, KeysGiveTheMessagesOfScriptedKeys) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  struct Key {
    KeySym keysym;
    unsigned state;
    UINT vk;
    UINT scan;
    bool extended;
  };
  const Key keys[] = {
      {XK_Right, 0, VK_RIGHT, 0, true},         {XK_Home, 0, VK_HOME, 0, true},
      {XK_KP_Enter, 0, VK_RETURN, 0, true},     {XK_Return, 0, VK_RETURN, 0, false},
      {XK_Control_R, 0, VK_CONTROL, 0, true},   {XK_Control_L, 0, VK_CONTROL, 0, false},
      {XK_Shift_R, 0, VK_SHIFT, 0x36, false},   {XK_F5, 0, VK_F5, 0, false},
      {XK_minus, 0, VK_OEM_MINUS, 0, false},    {XK_KP_Divide, 0, VK_DIVIDE, 0, true},
      {XK_KP_End, 0, VK_END, 0, false},         {XK_KP_End, Mod2Mask, VK_NUMPAD1, 0, false},
      {XK_Escape, 0, VK_ESCAPE, 0, false},      {XK_Tab, 0, VK_TAB, 0, false},
      {XK_BackSpace, 0, VK_BACK, 0, false},     {XK_Caps_Lock, 0, VK_CAPITAL, 0, false},
      {XK_q, LockMask, 'Q', 0, false},          {XK_Caps_Lock, LockMask, VK_CAPITAL, 0, false},
      {XK_Alt_L, 0, VK_MENU, 0, false},         {XK_z, 0, 'Z', 0, false},
      {XK_9, 0, '9', 0, false},
  };
  bool sentinel = false;
  watchForNineUp(&sentinel);
  platformTestLogMessages(true);
  Display *x = own();
  ::Window target = platformTestPresentWindowOf(front);
  for (const Key &k : keys) {
    sendKey(x, target, KeyPress, k.keysym, k.state);
    sendKey(x, target, KeyRelease, k.keysym, k.state);
  }
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([&] { return sentinel; }));
  std::vector<std::string> typed = keyLog();

  sentinel = false;
  for (const Key &k : keys) {
    platformTestKey(k.vk, true, 0, k.scan, k.extended);
    platformTestKey(k.vk, false, 0, k.scan, k.extended);
  }
  EXPECT_TRUE(pumpUntil([&] { return sentinel; }));
  std::vector<std::string> scripted = keyLog();
  EXPECT_EQ(typed, scripted);
  // Caps Lock gave a capital Q, Alt a system key, the rest plain letters.
  auto logged = [&](UINT message, UINT key) {
    std::string prefix = std::to_string(message) + " " + std::to_string(key) + " ";
    return std::any_of(scripted.begin(), scripted.end(),
                       [&](const std::string &entry) { return entry.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(logged(WM_SYSKEYDOWN, VK_MENU));
  EXPECT_TRUE(logged(WM_CHAR, 'Q'));
  EXPECT_TRUE(logged(WM_CHAR, 'z'));
  EXPECT_TRUE(logged(WM_KEYDOWN, VK_NUMPAD1));
}

// Num Lock turned off while a keypad key is down: the release names the
// key its press gave (a digit), not the one its own state would map to,
// so nothing stays held, not even when the keyboard later goes elsewhere.
TEST_F(Presented, AReleaseEndsTheKeyItsPressGave) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  bool sentinel = false;
  watchForNineUp(&sentinel);
  platformTestLogMessages(true);
  Display *x = own();
  ::Window target = platformTestPresentWindowOf(front);
  sendKey(x, target, KeyPress, XK_KP_End, Mod2Mask);
  sendKey(x, target, KeyRelease, XK_KP_End, 0);
  // The keyboard goes elsewhere: a key still held would be released now.
  focusElsewhere(x);
  sendKey(x, target, KeyPress, XK_9, 0);
  sendKey(x, target, KeyRelease, XK_9, 0);
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([&] { return sentinel; }));
  std::vector<std::string> log = keyLog();
  auto count = [&](UINT message, UINT key) {
    std::string prefix = std::to_string(message) + " " + std::to_string(key) + " ";
    return std::count_if(log.begin(), log.end(), [&](const std::string &entry) { return entry.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count(WM_KEYDOWN, VK_NUMPAD1), 1);
  EXPECT_EQ(count(WM_KEYUP, VK_NUMPAD1), 1) << "released once, as it was pressed";
  EXPECT_EQ(count(WM_KEYDOWN, VK_END) + count(WM_KEYUP, VK_END), 0);
  EXPECT_GE(GetKeyState(VK_NUMPAD1), 0);
  EXPECT_GE(GetAsyncKeyState(VK_NUMPAD1), 0);
}

// Keys held when the keyboard goes to another window are released: their
// releases will not come to this one.
TEST_F(Presented, LosingTheKeyboardReleasesTheKeysHeld) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  Display *x = own();
  ::Window target = platformTestPresentWindowOf(front);
  sendKey(x, target, KeyPress, XK_Shift_L, 0);
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([] { return GetKeyState(VK_SHIFT) < 0; }));
  focusElsewhere(x);
  EXPECT_TRUE(pumpUntil([] { return GetKeyState(VK_SHIFT) >= 0; }));
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
}

// The keyboard moving from one of the program's X windows to another is
// no loss: a key held stays held.
TEST_F(Presented, TheKeyboardMovingBetweenTheProgramsWindowsKeepsTheKeysHeld) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  Display *x = own();
  sendKey(x, platformTestPresentWindowOf(front), KeyPress, XK_Shift_L, 0);
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([] { return GetKeyState(VK_SHIFT) < 0; }));
  // A click on the back window takes the keyboard there.
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "100", "120", "click", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == back; }));
  settle();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  EXPECT_EQ(focus, platformTestPresentWindowOf(back));
  settle();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // The active window changing by the program takes the keyboard along.
  SetActiveWindow(front);
  settle();
  XGetInputFocus(x, &focus, &revert);
  EXPECT_EQ(focus, platformTestPresentWindowOf(front));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
}

// The window with the keyboard closing sends the display's focus back to
// the pointer; that is no other program taking it, so the window the
// program makes active next takes the keyboard, as after a closed dialog.
TEST_F(Presented, TheKeyboardGoesOnToTheNextActiveWindowWhenItsWindowCloses) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  Display *x = own();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  ASSERT_EQ(focus, platformTestPresentWindowOf(front));
  ShowWindow(front, SW_HIDE);
  SetActiveWindow(nullptr);
  settle();
  SetActiveWindow(back);
  settle();
  XGetInputFocus(x, &focus, &revert);
  EXPECT_EQ(focus, platformTestPresentWindowOf(back));
}

// The wheel (buttons 4 and 5) gives WM_MOUSEWHEEL to the window under the
// pointer, a click each, at the pointer; the buttons after it still arrive.
TEST_F(Presented, TheWheelGivesWheelMessagesToTheWindowUnderThePointer) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  std::vector<std::string> seen;
  hook() = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
    std::string who = window == back ? "back " : window == front ? "front " : "other ";
    if (message == WM_MOUSEWHEEL)
      seen.push_back(who + "wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + " at " +
                     std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)));
    if (message == WM_RBUTTONUP) seen.push_back(who + "right up");
    return false;
  };
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "100", "120", "click", "4", "mousemove", "500", "400", "click", "5",
                            "click", "3"}));
  EXPECT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"back wheel 120 at 100,120", "front wheel -120 at 500,400",
                                            "front right up"}));
}

TEST_F(Presented, ADragUnderCaptureKeepsGoingToTheCaptureWindow) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  std::vector<std::pair<UINT, POINT>> seen;  // the back window's pointer messages
  int frontPointer = 0;
  bool released = false;
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    bool pointer = message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
    if (!pointer) return false;
    if (window == front) {
      ++frontPointer;
      return false;
    }
    if (window != back) return false;
    seen.push_back({message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}});
    if (message == WM_LBUTTONDOWN) SetCapture(window);
    if (message == WM_LBUTTONUP) {
      ReleaseCapture();
      released = true;
    }
    return false;
  };
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "100", "120", "mousedown", "1"}));
  ASSERT_TRUE(pumpUntil([&] { return GetCapture() == back; }));
  frontPointer = 0;
  // The back window, raised by the press, leaves (500, 400) to the front
  // window: the drag crosses it, then goes off both.
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "500", "400", "mousemove", "700", "560", "mouseup", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return released; }));
  EXPECT_EQ(frontPointer, 0);
  RECT client;
  GetClientRect(back, &client);
  POINT origin{0, 0};
  ClientToScreen(back, &origin);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, static_cast<UINT>(WM_LBUTTONUP));
  // The release came at (700, 560) on the screen, far outside the window.
  EXPECT_EQ(seen.back().second.x, 700 - origin.x);
  EXPECT_EQ(seen.back().second.y, 560 - origin.y);
  EXPECT_GT(seen.back().second.x, client.right);
  bool movedOutside = false;
  for (const auto &[message, point] : seen)
    if (message == WM_MOUSEMOVE && (point.x > client.right || point.y > client.bottom)) movedOutside = true;
  EXPECT_TRUE(movedOutside);
}

// A drag given all at once (press, moves, release in one go) reaches the
// window as its moves, the last at the release point, and no move that
// goes nowhere before the release: the toolkit takes a move with another
// one queued after it as one of a series and waits for the last.
TEST_F(Presented, AQuickDragEndsWithItsLastMove) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  std::vector<std::string> seen;
  bool released = false;
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    if (window != front) return false;
    std::string at = std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam));
    if (message == WM_MOUSEMOVE) seen.push_back("move " + at);
    if (message == WM_LBUTTONDOWN) seen.push_back("down " + at);
    if (message == WM_LBUTTONUP) {
      seen.push_back("up " + at);
      released = true;
    }
    return false;
  };
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "300", "250", "mousedown", "1", "mousemove", "340", "260", "mousemove",
                            "400", "300", "mouseup", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return released; }));
  POINT origin{0, 0};
  ClientToScreen(front, &origin);
  auto at = [&](int x, int y) { return std::to_string(x - origin.x) + "," + std::to_string(y - origin.y); };
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.back(), "up " + at(400, 300));
  EXPECT_EQ(seen[seen.size() - 2], "move " + at(400, 300));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "a move that goes nowhere";
}

// While the platform has a capture the pointer is grabbed, so a press
// anywhere on the display reaches the capture window; the grab ends with
// the capture.
TEST_F(Presented, ACaptureGrabsThePointer) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  Display *x = own();
  ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
  auto grabbable = [&] {
    int answer = XGrabPointer(x, probe, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                              CurrentTime);
    if (answer == GrabSuccess) XUngrabPointer(x, CurrentTime);
    XSync(x, False);
    return answer == GrabSuccess;
  };
  XMapWindow(x, probe);
  XSync(x, False);
  EXPECT_TRUE(grabbable());
  bool pressed = false;
  POINT at{};
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    if (window == front && message == WM_LBUTTONDOWN) {
      pressed = true;
      at = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    }
    return false;
  };
  SetCapture(front);
  settle();
  EXPECT_FALSE(grabbable());
  // A press on the desktop, where no window of the program is.
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "10", "580", "click", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return pressed; }));
  POINT origin{0, 0};
  ClientToScreen(front, &origin);
  EXPECT_EQ(at.x, 10 - origin.x);
  EXPECT_EQ(at.y, 580 - origin.y);
  ReleaseCapture();
  settle();
  EXPECT_TRUE(grabbable());
  XDestroyWindow(x, probe);
}

TEST_F(Presented, AskingAnXWindowToCloseClosesItsWindow) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  std::vector<HWND> closed;
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT *result) {
    if (message != WM_CLOSE) return false;
    closed.push_back(window);
    *result = 0;
    return true;
  };
  // What a window manager or a tool sends to close a window.
  Display *x = own();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = platformTestPresentWindowOf(back);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  XSendEvent(x, platformTestPresentWindowOf(back), False, NoEventMask, &event);
  XSync(x, False);
  EXPECT_TRUE(pumpUntil([&] { return !closed.empty(); }));
  settle();
  EXPECT_EQ(closed, (std::vector<HWND>{back}));
}

// ---- Scrolling

// Pixels moved on the screen (ScrollWindowEx, ScrollDC, a blit from the
// screen to itself) reach the display as every drawing does: after a storm
// of scrolls of numbered lines, each followed by painting what it uncovered
// or not, the display shows the screen.
TEST_F(Presented, ScrolledPixelsReachTheDisplay) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  int top = 0;  // the first line shown
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT *) {
    if (window != front || message != WM_PAINT) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    PatBlt(dc, 0, 0, client.right, client.bottom, WHITENESS);
    for (int line = 0; line * 16 < client.bottom; ++line) {
      std::string text = "Paragraph " + std::to_string(top + line) + ": loam, silt and clay in equal parts";
      TextOutA(dc, 4, line * 16, text.data(), static_cast<int>(text.size()));
    }
    EndPaint(window, &paint);
    return true;
  };
  InvalidateRect(front, nullptr, TRUE);
  expectShownEqualsScreen("before scrolling");
  for (int step = 0; step < 40; ++step) {
    int lines = step % 3 == 0 ? 3 : 1;
    int dy = (step % 7 == 6 ? lines : -lines) * 16;
    top -= dy / 16;
    if (step % 2 == 0) {
      ScrollWindowEx(front, 0, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    } else {
      HDC dc = GetDC(front);
      RECT client;
      GetClientRect(front, &client);
      HRGN update = CreateRectRgn(0, 0, 0, 0);
      ScrollDC(dc, 0, dy, &client, &client, update, nullptr);
      InvalidateRgn(front, update, TRUE);
      DeleteObject(update);
      ReleaseDC(front, dc);
    }
    // Each step's new lines painted at once: only they are drawn anew.
    UpdateWindow(front);
    if (step % 11 == 10) {
      // A copy of one part of the screen to another, then that part
      // painted as it should be.
      HDC screen = GetDC(nullptr);
      BitBlt(screen, 300, 200, 150, 60, screen, 250, 180, SRCCOPY);
      ReleaseDC(nullptr, screen);
      POINT origin{0, 0};
      ClientToScreen(front, &origin);
      RECT copied{300 - origin.x, 200 - origin.y, 450 - origin.x, 260 - origin.y};
      InvalidateRect(front, &copied, FALSE);
      UpdateWindow(front);
    }
  }
  expectShownEqualsScreen("after the scrolls");
}

// ---- The clipboard

// Text this program copies is offered to the display's other programs as
// CLIPBOARD, LF line ends and UTF-8; another program's CLIPBOARD is what
// this program pastes, CR LF line ends and its own character set.
class ClipboardOwner {
 public:
  // Owns CLIPBOARD on its own connection and answers UTF8_STRING requests
  // with `text` on a thread of its own until it is destroyed.
  ClipboardOwner(const std::string &display, std::string text) : text_(std::move(text)) {
    x_ = XOpenDisplay(display.c_str());
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
    utf8_ = XInternAtom(x_, "UTF8_STRING", False);
    quit_ = XInternAtom(x_, "NEMBRA_TEST_QUIT", False);
    XSetSelectionOwner(x_, clipboard_, window_, CurrentTime);
    XSync(x_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    Display *other = XOpenDisplay(DisplayString(x_));
    XEvent quit{};
    quit.xclient.type = ClientMessage;
    quit.xclient.window = window_;
    quit.xclient.message_type = quit_;
    quit.xclient.format = 32;
    XSendEvent(other, window_, False, NoEventMask, &quit);
    XCloseDisplay(other);
    thread_.join();
    XCloseDisplay(x_);
  }

 private:
  void serve() {
    for (;;) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == quit_) return;
      if (event.type != SelectionRequest) continue;
      XSelectionRequestEvent &request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == utf8_) {
        XChangeProperty(x_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text_.data()), static_cast<int>(text_.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
      XFlush(x_);
    }
  }

  std::string text_;
  Display *x_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, quit_ = 0;
  std::thread thread_;
};

TEST_F(Presented, CopiedTextIsTheDisplaysClipboard) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  // "caf\xE9 \x80" is "café €" in the host's character set.
  const std::string copied = "first line\r\ncaf\xE9 \x80\r\n";
  ASSERT_TRUE(OpenClipboard(front));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, copied.size() + 1);
  std::memcpy(GlobalLock(block), copied.c_str(), copied.size() + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  settle();

  Display *x = own();
  Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  EXPECT_NE(XGetSelectionOwner(x, clipboard), 0u);
  ::Window asker = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  auto ask = [&](const char *targetName) {
    Atom target = XInternAtom(x, targetName, False), into = XInternAtom(x, "TEST_INTO", False);
    XConvertSelection(x, clipboard, target, into, asker, CurrentTime);
    XSync(x, False);
    XEvent event{};
    // The program answers while it handles its messages.
    EXPECT_TRUE(pumpUntil([&] { return XCheckTypedWindowEvent(x, asker, SelectionNotify, &event); }));
    std::string answer = "(none)";
    if (event.xselection.property == into) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      XGetWindowProperty(x, asker, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
      answer = std::string(reinterpret_cast<char *>(data), count);
      XFree(data);
    }
    return answer;
  };
  EXPECT_EQ(ask("UTF8_STRING"), "first line\ncaf\xC3\xA9 \xE2\x82\xAC\n");
  EXPECT_EQ(ask("STRING"), "first line\ncaf\xE9 ?\n");
  EXPECT_EQ(ask("image/png"), "(none)");
  XDestroyWindow(x, asker);
}

TEST_F(Presented, AnotherProgramsClipboardIsPasted) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  int destroyed = 0;
  hook() = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT *) {
    if (window == front && message == WM_DESTROYCLIPBOARD) ++destroyed;
    return false;
  };
  // This program had the clipboard first.
  ASSERT_TRUE(OpenClipboard(front));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4));
  CloseClipboard();
  settle();
  {
    ClipboardOwner other(xvfb.display(), "from elsewhere\ncaf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83\r\n");
    // The owner hears of losing the clipboard as the other program takes
    // it, before this program looks at the clipboard.
    EXPECT_TRUE(pumpUntil([&] { return destroyed == 1; }));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(destroyed, 1);
    ASSERT_TRUE(OpenClipboard(front));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    std::string text(static_cast<const char *>(GlobalLock(data)));
    GlobalUnlock(data);
    CloseClipboard();
    // The snowman has no character in the host's set.
    EXPECT_EQ(text, "from elsewhere\r\ncaf\xE9 \x80 ?\r\n");
    EXPECT_EQ(GetClipboardOwner(), nullptr);
  }
}

// ---- The desktop: icons and Alt+Tab

// A minimised window's icon shows on X as on the screen, and a
// double-click on it (the left button twice) restores the window.
TEST_F(Presented, ADoubleClickOnAnIconRestoresItsWindow) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  ShowWindow(front, SW_MINIMIZE);
  expectShownEqualsScreen("with the front window's icon");
  ASSERT_EQ(WindowFromPoint(POINT{37, 572}), front) << "its icon, the first at the bottom left";
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "37", "572", "click", "--repeat", "2", "--delay", "60", "1"}));
  EXPECT_TRUE(pumpUntil([&] { return !IsIconic(front); }));
  EXPECT_EQ(GetActiveWindow(), front);
  expectShownEqualsScreen("after the front window came back");
}

// Alt+Tab brings the window below forward, restoring it from its icon.
TEST_F(Presented, AltTabBringsTheWindowBelowForward) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  settle();
  ASSERT_TRUE(xvfb.xdotool({"mousemove", "400", "300", "key", "alt+Tab"}));
  EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == back; }));
  EXPECT_EQ(GetTopWindow(nullptr), back);
  ShowWindow(back, SW_MINIMIZE);
  settle();
  ASSERT_EQ(GetActiveWindow(), front);
  ASSERT_TRUE(xvfb.xdotool({"key", "alt+Tab"}));
  EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == back; }));
  EXPECT_FALSE(IsIconic(back));
  expectShownEqualsScreen("after Alt+Tab restored the back window");
}

// ---- Time

TEST_F(Presented, AnIdleProgramUsesNoProcessorTime) {
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  EXPECT_FALSE(platformTestClockIsVirtual());
  settle();
  auto cpuMs = [] {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  };
  // Five idle seconds in the program's own loop, ended by a timer.
  UINT_PTR timer = SetTimer(nullptr, 0, 5000, nullptr);
  int64_t startCpu = cpuMs(), startWall = nowMs();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.wParam == timer) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  KillTimer(nullptr, timer);
  EXPECT_GE(nowMs() - startWall, 4900);
  EXPECT_LT(cpuMs() - startCpu, 50);
}

// ---- A lost display

// The X server going away ends the desktop session: every top-level
// window is asked (WM_QUERYENDSESSION), then told (WM_ENDSESSION), and the
// program ends through its exit callbacks, instead of running on unseen.
class PresentedDeathTest : public Presented {};

TEST_F(PresentedDeathTest, ALostDisplayEndsTheSessionAndTheProgram) {
  auto body = [&] {
    if (!platformTestPresentStart(xvfb.display().c_str())) std::_Exit(5);
    settle();
    hook() = [](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT *result) {
      return logSessionEnd(window, message, wParam, result);
    };
    std::atexit([] { std::fputs("[exit callback]", stderr); });
    xvfb.stop();
    InvalidateRect(front, nullptr, TRUE);
    pumpUntil([] { return false; }, 10000);
    std::fputs("[still running]", stderr);
    std::_Exit(7);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0),
              "platform: the X display went away; the desktop session ends\n"
              "Front:query Back:query Presented program:query "
              "Front:end\\(1\\) Back:end\\(1\\) Presented program:end\\(1\\) \\[exit callback\\]$");
}

// ---- Starting from the environment

struct EnvironmentCase {
  const char *name;
  bool display;          // DISPLAY names the test's server
  const char *badDisplay;  // else this DISPLAY (null: unset)
  const char *present;     // NEMBRA_PRESENT (null: unset)
  bool shown;
};

class PresentEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(PresentEnvironment, ShowsTheScreenOnlyWithADisplayAndNotSwitchedOff) {
  const EnvironmentCase &c = GetParam();
  xtest::Xvfb xvfb;
  if (c.display && !xvfb.start()) GTEST_SKIP() << "Xvfb cannot start here";
  if (c.display) setenv("DISPLAY", xvfb.display().c_str(), 1);
  else if (c.badDisplay) setenv("DISPLAY", c.badDisplay, 1);
  else unsetenv("DISPLAY");
  if (c.present) setenv("NEMBRA_PRESENT", c.present, 1);
  else unsetenv("NEMBRA_PRESENT");
  EXPECT_EQ(platformPresentFromEnvironment(), c.shown);
  EXPECT_EQ(platformTestPresenting(), c.shown);
  // The real clock runs while the screen is shown; tests keep the virtual one.
  EXPECT_EQ(platformTestClockIsVirtual(), !c.shown);
  platformTestPresentStop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentEnvironment,
    testing::Values(EnvironmentCase{"NoDisplay", false, nullptr, nullptr, false},
                    EnvironmentCase{"EmptyDisplay", false, "", nullptr, false},
                    EnvironmentCase{"DisplayThatIsNotThere", false, ":9999", nullptr, false},
                    EnvironmentCase{"Display", true, nullptr, nullptr, true},
                    EnvironmentCase{"DisplayPresentOn", true, nullptr, "on", true},
                    EnvironmentCase{"DisplayPresentOff", true, nullptr, "off", false},
                    EnvironmentCase{"DisplayPresentOffUpperCase", true, nullptr, "OFF", false}),
    [](const testing::TestParamInfo<EnvironmentCase> &info) { return info.param.name; });

// ---- The screen's size

struct SizeCase {
  const char *text;
  bool valid;
  int width, height;
};

class ScreenSizeText : public testing::TestWithParam<SizeCase> {};

TEST_P(ScreenSizeText, IsTwoSidesOfSixtyFourToEightThousandOneHundredNinetyTwo) {
  const SizeCase &c = GetParam();
  int width = -1, height = -1;
  EXPECT_EQ(platform::gdi::screenSizeFromText(c.text, &width, &height), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  } else {
    EXPECT_EQ(width, -1);  // untouched
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenSizeText,
                         testing::Values(SizeCase{"1024x768", true, 1024, 768}, SizeCase{"64x64", true, 64, 64},
                                         SizeCase{"8192X8192", true, 8192, 8192}, SizeCase{"63x600", false, 0, 0},
                                         SizeCase{"800x63", false, 0, 0}, SizeCase{"8193x600", false, 0, 0},
                                         SizeCase{"800x8193", false, 0, 0}, SizeCase{"0800x600", true, 800, 600},
                                         SizeCase{"000800x600", false, 0, 0}, SizeCase{"800", false, 0, 0},
                                         SizeCase{"800x", false, 0, 0}, SizeCase{"x600", false, 0, 0},
                                         SizeCase{"800x600x24", false, 0, 0}, SizeCase{" 800x600", false, 0, 0},
                                         SizeCase{"-800x600", false, 0, 0}, SizeCase{"", false, 0, 0}),
                         [](const testing::TestParamInfo<SizeCase> &info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char *c = info.param.text; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A window reaching past the screen's corner: the X window that shows it,
// cut at the screen's edge.
RECT shownPart(const xtest::Xvfb &xvfb) {
  WNDCLASSA plain{};
  plain.lpfnWndProc = DefWindowProcA;
  plain.lpszClassName = "Plain";
  RegisterClassA(&plain);
  HWND window = CreateWindowExA(0, "Plain", "wide", WS_POPUP | WS_VISIBLE, 900, 600, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  platformTestPresentSync();
  RECT out{};
  Display *x = XOpenDisplay(xvfb.display().c_str());
  XWindowAttributes attributes;
  if (x && XGetWindowAttributes(x, platformTestPresentWindowOf(window), &attributes))
    out = RECT{attributes.x, attributes.y, attributes.x + attributes.width, attributes.y + attributes.height};
  if (x) XCloseDisplay(x);
  DestroyWindow(window);
  return out;
}

// NEMBRA_SCREEN sizes the screen, and so where the X windows end, whatever
// the display's size.
TEST(ScreenSize, TheEnvironmentSizesTheScreenOverTheDisplays) {
  setenv("NEMBRA_SCREEN", "1024x700", 1);
  xtest::Xvfb xvfb;
  if (!xvfb.start(1280, 1024)) GTEST_SKIP() << "Xvfb cannot start here";
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 700);
  RECT part = shownPart(xvfb);
  EXPECT_EQ(part.right, 1024);
  EXPECT_EQ(part.bottom, 700);
  platformTestPresentStop();
}

// Without NEMBRA_SCREEN the screen takes the display's size.
TEST(ScreenSize, TheScreenTakesTheDisplaysSize) {
  unsetenv("NEMBRA_SCREEN");
  xtest::Xvfb xvfb;
  if (!xvfb.start(1280, 1024)) GTEST_SKIP() << "Xvfb cannot start here";
  ASSERT_TRUE(platformTestPresentStart(xvfb.display().c_str()));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  RECT part = shownPart(xvfb);
  EXPECT_EQ(part.left, 900);
  EXPECT_EQ(part.right, 1280);
  EXPECT_EQ(part.bottom, 900);
  platformTestPresentStop();
}

TEST(ScreenSize, AValueOutOfRangeLeavesTheDefault) {
  setenv("NEMBRA_SCREEN", "70000x5", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NEMBRA_SCREEN=\"70000x5\""), std::string::npos);
}

}  // namespace
