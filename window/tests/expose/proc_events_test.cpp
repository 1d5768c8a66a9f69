// The window procedure's events: what a toolkit window hears when it is
// shown, moved and sized by the platform or by itself, minimised,
// maximised, restored and asked to close; the geometry resynchronisation.
#include <algorithm>
#include <functional>

#include "platform/process.h"

#include "window/tests/expose/proc_test.h"

namespace {

using namespace proctest;
using nativetest::clientSize;

class Events : public ProcTest {};

TEST_F(Events, ShowingAWindowGivesStateZeroThenTheFocusThenOneExpose) {
  vwindow *window = hearing(R(100, 100, 200, 150));
  vwindowOpen(window);
  pump();
  EXPECT_EQ(take(window), (Strings{"state 0", "enter", "focus-in", "expose"}));
  EXPECT_EQ(drawsOf(window).size(), 1u);
}

// The platform moves and sizes the window: the toolkit hears the change
// with its rectangle (y up from the bottom of the screen), or nothing.
TEST_F(Events, PlatformMovesAndSizesBecomeConfigureEventsWithTheNewRectangle) {
  struct Case {
    const char *name;
    int dx, dy, dw, dh;  // the platform's change of the outer rectangle (y down)
    Strings expected;
    vrect rect;  // the toolkit rectangle afterwards
  } cases[] = {
      {"taller keeping the bottom edge", 0, -30, 0, 30, {"configure 6"}, R(100, 100, 200, 180)},
      {"taller keeping the top edge", 0, 0, 0, 30, {"configure 7"}, R(100, 70, 200, 180)},
      {"wider", 0, 0, 25, 0, {"configure 6"}, R(100, 100, 225, 150)},
      {"moved", 15, 20, 0, 0, {"configure 5"}, R(115, 80, 200, 150)},
      {"raised only", 0, 0, 0, 0, {}, R(100, 100, 200, 150)},
  };
  for (const Case &c : cases) {
    vwindow *window = shown(R(100, 100, 200, 150));
    HWND hwnd = hwndOf(window);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!c.dx && !c.dy && !c.dw && !c.dh) flags = SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(hwnd, HWND_TOP, outer.left + c.dx, outer.top + c.dy, outer.right - outer.left + c.dw,
                 outer.bottom - outer.top + c.dh, flags);
    EXPECT_EQ(takeChanges(window), c.expected) << c.name;
    EXPECT_EQ(window->rect, c.rect) << c.name;
    EXPECT_EQ(clientSize(hwnd), R(0, 0, c.rect.width, c.rect.height)) << c.name;
  }
}

TEST_F(Events, TheToolkitsOwnRectangleChangeIsNotHeardBack) {
  vwindow *window = shown(R(100, 100, 200, 150));
  const vrect moved = R(140, 60, 220, 120);
  vwindowSetRect(window, &moved);
  EXPECT_EQ(takeChanges(window), Strings{});
  EXPECT_EQ(window->rect, moved);
  EXPECT_EQ(clientSize(hwndOf(window)), R(0, 0, 220, 120));
}

TEST_F(Events, MinimisingMaximisingAndRestoringGiveTheirStateEvents) {
  struct Step {
    int command;
    Strings expected;
    bool iconified, maximized;
  } steps[] = {
      {SW_MINIMIZE, {"state 4"}, true, false},       {SW_RESTORE, {"state 5"}, false, false},
      {SW_SHOWMAXIMIZED, {"state 2", "configure 7"}, false, true}, {SW_RESTORE, {"state 3", "configure 7"}, false, false},
  };
  vwindow *window = shown(R(100, 100, 200, 150));
  for (const Step &s : steps) {
    ShowWindow(hwndOf(window), s.command);
    pump();
    EXPECT_EQ(takeChanges(window), s.expected) << s.command;
    EXPECT_EQ(vwindowIsIconified(window) != 0, s.iconified) << s.command;
    EXPECT_EQ(vwindowIsMaximized(window) != 0, s.maximized) << s.command;
  }
  EXPECT_EQ(window->rect, R(100, 100, 200, 150)) << "restored where it was";
}

TEST_F(Events, ACloseRequestIsAnsweredZeroAndTheWindowStays) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(take(window), Strings{"state 1"});
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(vwindowIsOpen(window));
}

// Only a position change that says it moved or sized the window (or
// changed its frame) makes the toolkit compare; WM_USER+1 always does.
TEST_F(Events, APositionChangeThatNeitherMovedNorSizedIsNotCompared) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  window->rect.x = 90;  // out of step with the platform, behind its back
  WINDOWPOS position{hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER};
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  EXPECT_EQ(takeChanges(window), Strings{});
  position.flags |= SWP_FRAMECHANGED;
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  EXPECT_EQ(takeChanges(window), Strings{"configure 5"});
  window->rect.height = 10;
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(takeChanges(window), Strings{"configure 6"});
  EXPECT_EQ(window->rect, R(100, 100, 200, 150));
  // Not for a minimised window.
  ShowWindow(hwnd, SW_MINIMIZE);
  take(window);
  window->rect.x = 90;
  SendMessageA(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(takeChanges(window), Strings{});
}

// What each window heard through its notify slot.
std::vector<std::string> &notes() {
  static auto *all = new std::vector<std::string>;
  return *all;
}
void noteNotify(vobject *object, const vname *selector, vdict *) {
  notes().push_back(std::string(vwindowGetTitle(reinterpret_cast<vwindow *>(object))) + " " + selector);
}
vclass *notedClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, hearingClass, 0, 0, "procNoted", vclassSlot(vobjectSLOT_NOTIFY, noteNotify));
}
// Menus are windows of the class "vmenu" (or below it).
vclass *menuClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, notedClass, 0, 0, "vmenu");
}

// A change of the system settings (WM_WININICHANGE without a section)
// tells every open window of the application; menus also resize, and the
// menus a window leads get the new system font, last first.
TEST_F(Events, ASettingsChangeTellsTheOpenWindowsAndTheirMenus) {
  vwindow *plain = madeOf(notedClass(), R(100, 100, 200, 150), vwindowSTYLE_DEFAULT, "plain");
  vwindow *menu = madeOf(menuClass(), R(400, 100, 100, 100), vwindowSTYLE_DEFAULT, "menu");
  vwindow *first = madeOf(menuClass(), R(100, 300, 50, 50), vwindowSTYLE_DEFAULT, "first");
  vwindow *second = madeOf(menuClass(), R(200, 300, 50, 50), vwindowSTYLE_DEFAULT, "second");
  vwindowSetLeader(first, plain);
  vwindowSetLeader(second, plain);
  vwindowOpen(plain);
  vwindowOpen(menu);
  notes().clear();
  EXPECT_EQ(SendMessageA(hwndOf(plain), WM_WININICHANGE, 0, 0), 0);
  auto at = [](const char *note) { return std::find(notes().begin(), notes().end(), note) - notes().begin(); };
  EXPECT_LT(at("second4 SystemFont"), at("first3 SystemFont")) << "the last menu first";
  std::sort(notes().begin(), notes().end());
  EXPECT_EQ(notes(), (Strings{"first3 SystemFont", "menu2 Size", "menu2 Solution", "menu2 SystemFont",
                              "plain1 Solution", "plain1 SystemFont", "second4 SystemFont"}));
  // A change of one section of the settings is not.
  notes().clear();
  EXPECT_EQ(SendMessageA(hwndOf(plain), WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("intl")), 0);
  EXPECT_TRUE(notes().empty());
}

TEST_F(Events, SmallMessagesGetTheirOwnAnswers) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  EXPECT_EQ(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(vwindowGetMSWIcon(window)));
  for (UINT message : {WM_TIMECHANGE, WM_INITMENU, WM_RENDERFORMAT, WM_RENDERALLFORMATS, WM_DESTROYCLIPBOARD})
    EXPECT_EQ(SendMessageA(hwnd, message, 1, 0), 0) << message;
  int stops = veventGetMainLoop()->stops;
  EXPECT_EQ(SendMessageA(hwnd, WM_QUIT, 0, 0), 0);
  EXPECT_EQ(veventGetMainLoop()->stops, stops + 1) << "WM_QUIT stops the main loop";
  EXPECT_EQ(take(window), Strings{});
}

TEST_F(Events, PostGeometryAddsFourToTheFlags) {
  vwindow *window = shown(R(100, 100, 200, 150));
  const vrect rect = R(1, 2, 3, 4);
  for (int flags : {0, 1, 2, 3}) {
    _vwindowMSWPostGeometry(window, &rect, flags);
    EXPECT_EQ(take(window), Strings{"configure " + std::to_string(flags | 4)});
  }
}

}  // namespace
