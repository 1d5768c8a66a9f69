// The pointer made into events: click counting, motion and its thinning,
// drags, enter and leave, the implicit grab of a press, mouse activation
// under grabs and the forwarding of presses a grab diverted.
#include "window/tests/input/input_test.h"

namespace {

using namespace inputtest;

class Clicks : public InputTest {
 protected:
  void press(vwindow *window, int x, int y, DWORD time) {
    POINT at = screenPoint(window, x, y);
    platformTestClick(at.x, at.y, 0, time);
  }
};

TEST_F(Clicks, PressesCountWithinTheIntervalAndDistanceOnOneWindow) {
  vwindow *one = recording(R(100, 100, 200, 150));
  vwindow *other = recording(R(400, 100, 200, 150));
  DWORD base = GetTickCount() + 1000;
  static const struct Step {
    const char *what;
    bool onOther;
    int x;
    DWORD at;  // ms after the base
    int count;
  } steps[] = {
      // The interval is the system's double-click time (500 ms), which
      // the native settings' level sets.
      {"first", false, 50, 0, 1},
      {"300 ms later", false, 50, 300, 2},
      {"300 ms later again", false, 50, 600, 3},
      {"600 ms after the last", false, 50, 1200, 1},
      {"at once, 2 pixels away", false, 52, 1300, 2},
      {"at once, 3 pixels away", false, 55, 1400, 1},
      {"on another window", true, 55, 1500, 1},
      {"back, at once", false, 55, 1600, 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    vwindow *target = step.onOther ? other : one;
    press(target, step.x, 40, base + step.at);
    play();
    std::vector<vevent> downs = takeOfType(target, veventBUTTON_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].u.pointer.clickCount, step.count);
    EXPECT_EQ(downs[0].u.pointer.x, step.x);
    EXPECT_EQ(downs[0].u.pointer.y, 40);
    EXPECT_EQ(downs[0].u.pointer.state, 0x10);
    EXPECT_EQ(downs[0].u.pointer.button, 1);
    take(step.onOther ? one : other);
  }
}

TEST_F(Clicks, TheImplicitGrabLastsUntilTheLastRelease) {
  vwindow *window = recording(R(100, 100, 200, 150));
  POINT at = screenPoint(window, 20, 20);
  platformTestMouseMove(at.x, at.y);
  platformTestMouseButton(0, true);
  play();
  EXPECT_EQ(vwindowGetGrabWindow(), window);
  EXPECT_EQ(GetCapture(), hwndOf(window));
  platformTestMouseButton(1, true);  // the right button as well
  platformTestMouseButton(0, false);
  play();
  EXPECT_EQ(vwindowGetGrabWindow(), window);
  std::vector<vevent> events = take(window);
  ASSERT_EQ(typesOf(events), (std::vector<int>{veventBUTTON_DOWN, veventBUTTON_DOWN, veventBUTTON_UP}));
  EXPECT_EQ(events[1].u.pointer.state, 0x50);  // left held, right pressed
  EXPECT_EQ(events[1].u.pointer.button, 2);
  EXPECT_EQ(events[1].u.pointer.buttonIndex, 2);
  // Right still held (the routing adds the released button's bit).
  EXPECT_EQ(events[2].u.pointer.state, 0x50);
  EXPECT_EQ(events[2].u.pointer.button, 1);
  platformTestMouseButton(1, false);
  play();
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(recordOf(window)->flags & 0x86, 0u);
}

class Motion : public InputTest {};

TEST_F(Motion, WithoutAButtonOnlyWindowsThatAskGetMotion) {
  vwindow *plain = recording(R(100, 100, 200, 150));
  vwindow *asking = recording(R(400, 100, 200, 150), vwindowSTATE_FOCUSABLE | vwindowSTATE_MOTION);
  for (vwindow *window : {plain, asking}) {
    POINT at = screenPoint(window, 30, 30);
    platformTestMouseMove(at.x, at.y);
    at = screenPoint(window, 40, 35);
    platformTestMouseMove(at.x, at.y);
    play();
  }
  EXPECT_TRUE(takeOfType(plain, veventMOTION).empty());
  std::vector<vevent> moves = takeOfType(asking, veventMOTION);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().u.pointer.x, 40);
  EXPECT_EQ(moves.back().u.pointer.y, 35);
}

TEST_F(Motion, DraggingAcrossWindowsEntersAndLeavesEachAtItsOwnPoint) {
  // Two windows of different heights side by side.
  vwindow *tall = recording(R(100, 100, 200, 300));
  vwindow *low = recording(R(400, 100, 200, 100));
  POINT start = screenPoint(tall, 20, 20);
  platformTestMouseMove(start.x, start.y);
  platformTestMouseButton(0, true);
  // Without a button the windows do not follow the pointer (neither asks
  // for motion): a first drag inside the tall one does.
  start = screenPoint(tall, 25, 20);
  platformTestMouseMove(start.x, start.y);
  play();
  take(tall);
  take(low);
  POINT over = screenPoint(low, 30, 40);
  platformTestMouseMove(over.x, over.y);
  play();
  std::vector<vevent> left = take(tall);
  std::vector<vevent> entered = take(low);
  // The drag itself goes to the window holding the press (and its grab).
  ASSERT_EQ(typesOf(left), (std::vector<int>{veventLEAVE, veventDRAG}));
  ASSERT_EQ(typesOf(entered), (std::vector<int>{veventENTER}));
  EXPECT_EQ(entered[0].u.pointer.x, 30);
  EXPECT_EQ(entered[0].u.pointer.y, 40);
  EXPECT_EQ(entered[0].u.pointer.state, 0x10);
  // The tall window's own coordinates of the same point.
  POINT inTall = over;
  ScreenToClient(hwndOf(tall), &inTall);
  EXPECT_EQ(left[0].u.pointer.x, inTall.x);
  EXPECT_EQ(left[0].u.pointer.y, 300 - inTall.y - 1);
  EXPECT_EQ(left[1].u.pointer.x, inTall.x);
  EXPECT_EQ(left[1].u.pointer.y, 300 - inTall.y - 1);
  platformTestMouseButton(0, false);
  play();
}

TEST_F(Motion, QueuedMovesAreMarkedAndRepeatedPositionsDropped) {
  vwindow *window = recording(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 5));  // entered
  take(window);
  PostMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 10));
  PostMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 10));
  pump();
  std::vector<vevent> drags = take(window);
  EXPECT_EQ(typesOf(drags), (std::vector<int>{veventDRAG_STEP, veventDRAG}));
  PostMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 10));
  pump();
  EXPECT_TRUE(take(window).empty());
}

TEST_F(Motion, AfterANonClientPressSmallDragsAreDropped) {
  vwindow *window = recording(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 50));
  take(window);
  SendMessageA(hwnd, WM_NCLBUTTONDOWN, HTBORDER, 0);
  // Within half the double-click rectangle (2 pixels): dropped once.
  SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(52, 48));
  EXPECT_TRUE(take(window).empty());
  // Beyond it: a drag.
  SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(55, 50));
  EXPECT_EQ(typesOf(take(window)), (std::vector<int>{veventDRAG}));
}

class Activation : public InputTest {};

TEST_F(Activation, MouseActivationFollowsTheGrab) {
  vwindow *first = recording(R(100, 100, 200, 150));
  vwindow *second = recording(R(400, 100, 200, 150));
  vwindow *shy = recording(R(100, 300, 100, 100), 0);  // does not accept the focus
  auto ask = [](vwindow *window) {
    return SendMessageA(hwndOf(window), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwndOf(window)),
                        MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  };
  int beeps = platformTestBeepCount();
  EXPECT_EQ(ask(shy), MA_NOACTIVATE);
  EXPECT_EQ(ask(first), MA_ACTIVATE);
  EXPECT_EQ(platformTestBeepCount(), beeps);

  // The root grabs: beep, eaten.
  vwindowGrabPointer(vwindowGetRoot());
  EXPECT_EQ(ask(first), MA_NOACTIVATEANDEAT);
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
  vwindowUngrabPointer(vwindowGetRoot());

  // The grab window is not active: it is activated, the press eaten.
  SetActiveWindow(hwndOf(second));
  vwindowGrabPointer(first);
  EXPECT_EQ(ask(second), MA_NOACTIVATEANDEAT);
  EXPECT_EQ(GetActiveWindow(), hwndOf(first));
  // Now it is active: another window beeps and is eaten; the grab window
  // itself is activated.
  EXPECT_EQ(ask(second), MA_NOACTIVATEANDEAT);
  EXPECT_EQ(platformTestBeepCount(), beeps + 2);
  EXPECT_EQ(ask(first), 0);
  vwindowUngrabPointer(first);
}

class Forwarding : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    grabbing = recording(R(100, 100, 200, 150));
    other = recording(R(400, 100, 200, 150));
  }
  // A press on the grabbing window's native window at the point of the
  // other window (the capture sends it there).
  void pressOver(vwindow *target, int x, int y) {
    POINT at = screenPoint(target, x, y);
    platformTestMouseMove(at.x, at.y);
    platformTestMouseButton(0, true);
    platformTestMouseButton(0, false);
    play();
  }
  vwindow *grabbing = nullptr, *other = nullptr;
};

TEST_F(Forwarding, APressReachesTheOtherWindowOnlyWhenTheHandlerChangedTheGrab) {
  vwindowGrabPointer(grabbing);
  pressOver(other, 30, 30);
  EXPECT_EQ(takeOfType(grabbing, veventBUTTON_DOWN).size(), 1u);
  EXPECT_TRUE(takeOfType(other, veventBUTTON_DOWN).empty());

  // The handler lets the grab go: the press is forwarded to the other
  // window, activated, and its release is eaten.
  during() = [&](vwindow *window, vevent *event) {
    if (window == grabbing && event->type == veventBUTTON_DOWN) vwindowUngrabPointer(grabbing);
  };
  pressOver(other, 30, 30);
  during() = nullptr;
  std::vector<vevent> downs = takeOfType(other, veventBUTTON_DOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].u.pointer.x, 30);
  EXPECT_EQ(downs[0].u.pointer.y, 30);
  EXPECT_EQ(GetActiveWindow(), hwndOf(other));
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
}

TEST_F(Forwarding, NothingReachesAForeignWindow) {
  WNDCLASSA foreignClass = {};
  foreignClass.lpfnWndProc = DefWindowProcA;
  foreignClass.lpszClassName = "InputForeign";
  ASSERT_NE(RegisterClassA(&foreignClass), 0);
  HWND foreign = CreateWindowExA(0, "InputForeign", "foreign", WS_POPUP | WS_VISIBLE, 650, 100, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(foreign, nullptr);
  vwindowGrabPointer(grabbing);
  during() = [&](vwindow *window, vevent *event) {
    if (window == grabbing && event->type == veventBUTTON_DOWN) vwindowUngrabPointer(grabbing);
  };
  platformTestLogMessages(true);
  platformTestMouseMove(700, 150);
  platformTestMouseButton(0, true);
  platformTestMouseButton(0, false);
  play();
  during() = nullptr;
  std::vector<UINT> reached = platformTestTakeWindowMessages(foreign);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<UINT>(WM_LBUTTONDOWN)), 0);
  EXPECT_EQ(takeOfType(grabbing, veventBUTTON_DOWN).size(), 1u);
  DestroyWindow(foreign);
}

}  // namespace
