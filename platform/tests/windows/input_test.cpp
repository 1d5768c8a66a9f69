// Scripted input made into messages: keys and characters, key states, the
// pointer with hit testing, activation, capture and double-clicks; timers
// and input on the virtual clock; WaitMessage's idle hook.
#include <unistd.h>

#include "platform/tests/windows/probe.h"

namespace {

using probe::taken;
using Names = std::vector<std::string>;

// Runs each test with one visible window that has the focus. The base set-up comes first, then the
// window, and the log is emptied last, so a test finds only the messages it caused itself.
class Input : public probe::Test {
 protected:
  void SetUp() override {
    probe::Test::SetUp();
    window = make("keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 200});
    probe::pump();
    platformTestTakeMessages();
  }
  // The messages of the kinds asked for, in order, taken from the log.
  static std::vector<PlatformTestMessage> only(std::initializer_list<UINT> kinds) {
    // Taking the log empties it, so messages of other kinds are dropped here as well and a later
    // call sees only what came after.
    std::vector<PlatformTestMessage> out;
    for (const PlatformTestMessage &entry : platformTestTakeMessages())
      if (std::find(kinds.begin(), kinds.end(), entry.message) != kinds.end()) out.push_back(entry);
    return out;
  }
  HWND window = nullptr;
};

// The hook looks into the queue from inside the key-down's handling. The character is already
// there because TranslateMessage posts it before DispatchMessage calls the procedure.
TEST_F(Input, ShiftAGivesKeyDownAAndACharacterQueuedWhileTheKeyDownIsHandled) {
  MSG queued{};
  BOOL found = FALSE;
  SHORT shiftWhileHandled = 0;
  probe::hook = [&](HWND w, UINT message, WPARAM wParam, LPARAM, LRESULT *) {
    if (message == WM_KEYDOWN && wParam == 'A') {
      // PM_NOREMOVE leaves the character waiting, so the pump still delivers it as the third of
      // the five messages counted below.
      found = PeekMessageA(&queued, w, WM_CHAR, WM_CHAR, PM_NOREMOVE);
      shiftWhileHandled = GetKeyState(VK_SHIFT);
    }
    // False lets the message go on to its usual handling; the hook only observes.
    return false;
  };
  platformTestKey(VK_SHIFT, true);
  platformTestKey('A', true);
  platformTestKey('A', false);
  platformTestKey(VK_SHIFT, false);
  probe::pump();
  std::vector<PlatformTestMessage> keys = only({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
  // Two presses, two releases and one character: Shift makes no character of its own.
  ASSERT_EQ(keys.size(), 5u);
  const std::pair<UINT, WPARAM> expected[] = {
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}};
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(probe::name(keys[i].message), probe::name(expected[i].first)) << i;
    EXPECT_EQ(keys[i].wParam, expected[i].second) << i;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(queued.wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(queued.lParam, keys[1].lParam);  // the key-down's
  // The top bit of the SHORT means down, so a held key reads as negative and a released one as
  // zero or more.
  EXPECT_LT(shiftWhileHandled, 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

// Splits a key press into its two moments: the async state is down while the message still waits,
// and GetKeyState changes only when the message is removed.
TEST_F(Input, KeyStateFollowsMessagesAndAsyncStateFollowsEvents) {
  platformTestKey(VK_SHIFT, true);
  MSG message;
  // Peeking without removing makes the key-down message but does not count as taking it, so the
  // two states differ until the PM_REMOVE below.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // not taken yet
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // A plain VK_SHIFT with no scan code given counts as the left key.
  EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
  // Caps Lock: each press toggles bit 0.
  for (int press = 1; press <= 2; ++press) {
    platformTestKey(VK_CAPITAL, true);
    platformTestKey(VK_CAPITAL, false);
    probe::pump();
    // The first press leaves bit 0 set and the second clears it, so Caps Lock is off again at the
    // end.
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, press & 1);
  }
}

// With one of each waiting, the queue hands out the posted message, then
// the input, then WM_PAINT, then the timer.
TEST_F(Input, TheQueueGivesPostedMessagesThenInputThenPaintThenTimers) {
  // The four are set up in the reverse of the order expected, so order of arrival cannot account
  // for the result.
  SetTimer(window, 1, 10, nullptr);
  platformTestAdvanceClock(10);
  InvalidateRect(window, nullptr, FALSE);
  platformTestKey('K', true);
  PostMessageA(window, WM_USER, 0, 0);
  Names order;
  MSG message;
  // There is no TranslateMessage here, so K adds no WM_CHAR to the order. The clock is not
  // advanced again either, so the timer comes due once.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(probe::name(message.message));
    DispatchMessageA(&message);  // WM_PAINT validates the window
  }
  EXPECT_EQ(order, (Names{"WM_USER", "WM_KEYDOWN", "WM_PAINT", "WM_TIMER"}));
}

// A key message made for a window and still waiting in the queue goes with
// the window, but the key counts as pressed all the same.
TEST_F(Input, AWaitingKeyMessageGoesWithItsWindowAndTheKeyStillCounts) {
  // Made without WS_VISIBLE, so it does not take the focus, and the key goes to the fixture's
  // window.
  HWND other = make("other", WS_OVERLAPPEDWINDOW, RECT{400, 100, 500, 200});
  ASSERT_EQ(GetFocus(), window);
  platformTestKey('Q', true);
  MSG message;
  // The filter asks for the other window's messages only, so the key-down must stay where it is
  // and not be lost.
  EXPECT_FALSE(PeekMessageA(&message, other, 0, 0, PM_REMOVE)) << "the key-down waits for the focus window";
  ASSERT_TRUE(PeekMessageA(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_GE(GetKeyState('Q'), 0) << "not taken yet";
  DestroyWindow(window);
  // No key message is left once its window is gone, yet the key reads as down just below, as if
  // the message had been taken.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_LT(GetKeyState('Q'), 0);
  // The queue goes on with the next event.
  platformTestKey('Q', false);
  // The release is still an unread event of the script; the pump reads it, which brings the count
  // to 0 and the key up.
  EXPECT_EQ(platformTestPendingInput(), 1);
  probe::pump();
  EXPECT_EQ(platformTestPendingInput(), 0);
  EXPECT_GE(GetKeyState('Q'), 0);
  window = nullptr;
  DestroyWindow(other);
}

// Each script is played and its last key message compared whole, lParam included. Every event must
// give exactly one key message, or the last message would not belong to the last event.
TEST_F(Input, KeyMessagesCarryScanCodesAndFlags) {
  struct Case {
    const char *what;
    std::vector<PlatformTestInput> script;
    UINT message;  // of the last key message
    WPARAM key;
    // The low word is the repeat count, then come the scan code in bits 16 to 23, extended in 24,
    // Alt held in 29, down before in 30 and release in 31. So 0xC01E0001 is scan code 0x1E
    // released, and 0x202D0001 is 0x2D pressed with Alt held.
    LPARAM lParam;
  };
  using I = PlatformTestInput;
  // A scan code of 0 leaves the choice to the platform, which gives 0x1E for A; a code other than
  // 0 is passed on as it is, like the 0x70 below.
  auto key = [](UINT vk, bool down, UINT scan = 0, bool extended = false) {
    I event{down ? PLATFORM_INPUT_KEY_DOWN : PLATFORM_INPUT_KEY_UP};
    event.key = vk;
    event.scan = scan;
    event.extended = extended;
    return event;
  };
  // Two cases show that the message kind and the Alt bit are separate: Ctrl with Alt gives a plain
  // WM_KEYDOWN with bit 29 set, and F10 alone gives WM_SYSKEYDOWN with it clear.
  const Case cases[] = {
      {"a press", {key('A', true)}, WM_KEYDOWN, 'A', 0x001E0001},
      {"a repeat", {key('A', true), key('A', true)}, WM_KEYDOWN, 'A', 0x401E0001},
      {"a release", {key('A', true), key('A', false)}, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u)},
      {"an extended key", {key(VK_RIGHT, true, 0, true)}, WM_KEYDOWN, VK_RIGHT, 0x014D0001},
      {"a scan code of its own", {key('A', true, 0x70)}, WM_KEYDOWN, 'A', 0x00700001},
      {"with Alt", {key(VK_MENU, true), key('X', true)}, WM_SYSKEYDOWN, 'X', 0x202D0001},
      {"Alt released", {key(VK_MENU, true), key(VK_MENU, false)}, WM_SYSKEYUP, VK_MENU,
       static_cast<LPARAM>(0xE0380001u)},
      {"with Ctrl and Alt", {key(VK_CONTROL, true), key(VK_MENU, true), key('X', true)}, WM_KEYDOWN, 'X', 0x202D0001},
      {"F10", {key(VK_F10, true)}, WM_SYSKEYDOWN, VK_F10, 0x00440001},
      {"the right Ctrl", {key(VK_CONTROL, true, 0, true)}, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const I &event : c.script) platformTestInput(event);
    probe::pump();
    std::vector<PlatformTestMessage> keys = only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(keys.size(), c.script.size());
    EXPECT_EQ(probe::name(keys.back().message), probe::name(c.message));
    EXPECT_EQ(keys.back().wParam, c.key);
    EXPECT_EQ(keys.back().lParam, c.lParam);
    // The extended flag is what makes a VK_CONTROL press the right key rather than the left.
    if (c.key == VK_CONTROL) {
      EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
      EXPECT_GE(GetKeyState(VK_LCONTROL), 0);
    }
    // Lets go of whatever the case left down. A held A would turn the next case's press into a
    // repeat, with bit 30 set, and a held Alt would set bit 29.
    for (UINT held : std::initializer_list<UINT>{VK_MENU, VK_CONTROL, VK_RCONTROL, 'A', 'X', VK_RIGHT, VK_F10})
      if (GetAsyncKeyState(static_cast<int>(held))) platformTestKey(held, false);
    probe::pump();
    platformTestTakeMessages();
  }
  // With no focus, keys go to the active window as system keys.
  SetFocus(nullptr);
  EXPECT_EQ(taken(window), (Names{"WM_KILLFOCUS"}));
  platformTestKey('B', true);
  probe::pump();
  // The window is still active without the focus. The character follows its key-down's kind, so it
  // is WM_SYSCHAR although Alt is up.
  EXPECT_EQ(taken(window), (Names{"WM_SYSKEYDOWN", "WM_SYSCHAR"}));
}

// The whole script of a case, releases included, is queued before the pump. Characters still come
// out right because translation uses the key state of the messages taken so far, not of the latest
// event.
TEST_F(Input, TranslateMessageMakesTheUsKeyboardsCharacters) {
  struct Case {
    std::vector<UINT> held;
    UINT key;
    UINT message;  // WM_CHAR, WM_SYSCHAR, or 0 for no character
    WPARAM character;
  };
  // Ctrl with a letter gives the letter's place in the alphabet, so Z is 26. Shift undoes Caps
  // Lock for letters, and Ctrl with Alt gives no character at all.
  const Case cases[] = {
      {{}, 'A', WM_CHAR, 'a'},
      {{VK_SHIFT}, 'A', WM_CHAR, 'A'},
      {{VK_CAPITAL}, 'A', WM_CHAR, 'A'},
      {{VK_CAPITAL, VK_SHIFT}, 'A', WM_CHAR, 'a'},
      {{VK_CONTROL}, 'A', WM_CHAR, 1},
      {{VK_CONTROL}, 'Z', WM_CHAR, 26},
      {{VK_SHIFT}, '1', WM_CHAR, '!'},
      {{VK_SHIFT}, VK_OEM_2, WM_CHAR, '?'},
      {{}, VK_OEM_7, WM_CHAR, '\''},
      {{VK_CONTROL}, VK_OEM_4, WM_CHAR, 27},
      {{}, VK_RETURN, WM_CHAR, 13},
      {{VK_CONTROL}, VK_RETURN, WM_CHAR, 10},
      {{}, VK_BACK, WM_CHAR, 8},
      {{}, VK_ESCAPE, WM_CHAR, 27},
      {{}, VK_NUMPAD5, WM_CHAR, '5'},
      {{VK_SHIFT}, VK_MULTIPLY, WM_CHAR, '*'},
      {{VK_MENU}, 'X', WM_SYSCHAR, 'x'},
      {{VK_CONTROL, VK_MENU}, 'X', 0, 0},
      {{}, VK_LEFT, 0, 0},
      {{}, VK_F1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(probe::name(c.key) + " " + std::to_string(c.held.size()));
    for (UINT held : c.held) {
      platformTestKey(held, true);
      if (held == VK_CAPITAL) platformTestKey(held, false);  // toggled on
    }
    platformTestKey(c.key, true);
    platformTestKey(c.key, false);
    for (UINT held : c.held) {
      // Together with the release below this is a second full press. Without it Caps Lock would
      // stay on and the next case's letters would change case.
      if (held == VK_CAPITAL) platformTestKey(held, true);  // toggled off again
      platformTestKey(held, false);
    }
    probe::pump();
    std::vector<PlatformTestMessage> characters = only({WM_CHAR, WM_SYSCHAR});
    if (!c.message) {
      EXPECT_TRUE(characters.empty());
      continue;
    }
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ(probe::name(characters[0].message), probe::name(c.message));
    EXPECT_EQ(characters[0].wParam, c.character);
  }
  EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 0x1Eu);
  // 0x36 is the right Shift's scan code, but this mapping does not tell left from right and gives
  // the plain VK_SHIFT.
  EXPECT_EQ(MapVirtualKeyA(0x36, MAPVK_VSC_TO_VK), static_cast<UINT>(VK_SHIFT));
  EXPECT_EQ(MapVirtualKeyA(VK_OEM_1, MAPVK_VK_TO_CHAR), static_cast<UINT>(';'));
  EXPECT_EQ(MapVirtualKeyA('Q', MAPVK_VK_TO_CHAR), static_cast<UINT>('Q'));
}

// Gives each test two windows side by side that do not overlap. The right one is made last and so
// is the active one, which leaves the left one free to be activated by a click.
class Pointer : public probe::Test {
 protected:
  void SetUp() override {
    probe::Test::SetUp();
    left = make("left", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 300});
    right = make("right", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{400, 100, 600, 300});
    probe::pump();
    platformTestTakeMessages();
  }
  HWND left = nullptr, right = nullptr;
};

// WM_MOUSEACTIVATE's answer decides two things apart: whether the window is activated, and whether
// the press is eaten. An eaten press loses only WM_LBUTTONDOWN; the release still arrives.
TEST_F(Pointer, APressActivatesAsWmMouseActivateAnswers) {
  struct Case {
    LRESULT answer;
    bool activated;
    Names messages;
  };
  const Case cases[] = {
      {MA_ACTIVATE, true,
       {"WM_NCHITTEST", "WM_MOUSEACTIVATE", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_NCACTIVATE",
        "WM_ACTIVATE", "WM_SETFOCUS", "WM_SETCURSOR", "WM_LBUTTONDOWN", "WM_NCHITTEST", "WM_SETCURSOR",
        "WM_LBUTTONUP"}},
      {MA_ACTIVATEANDEAT, true,
       {"WM_NCHITTEST", "WM_MOUSEACTIVATE", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_NCACTIVATE",
        "WM_ACTIVATE", "WM_SETFOCUS", "WM_SETCURSOR", "WM_NCHITTEST", "WM_SETCURSOR", "WM_LBUTTONUP"}},
      {MA_NOACTIVATE, false,
       {"WM_NCHITTEST", "WM_MOUSEACTIVATE", "WM_SETCURSOR", "WM_LBUTTONDOWN", "WM_NCHITTEST", "WM_SETCURSOR",
        "WM_LBUTTONUP"}},
      {MA_NOACTIVATEANDEAT, false,
       {"WM_NCHITTEST", "WM_MOUSEACTIVATE", "WM_SETCURSOR", "WM_NCHITTEST", "WM_SETCURSOR", "WM_LBUTTONUP"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    platformTestAdvanceClock(1000);  // no double-click with the press before
    // The left window must be inactive before each press, as the case before may have activated
    // it, and an active window is not activated again.
    SetActiveWindow(right);
    // The pointer is brought into place and its messages dropped beforehand, so the lists above
    // start at the press's own hit test.
    platformTestMouseMove(150, 150);
    probe::pump();
    platformTestTakeMessages();
    LRESULT answer = c.answer;
    probe::hook = [&](HWND w, UINT message, WPARAM, LPARAM, LRESULT *result) {
      if (w != left || message != WM_MOUSEACTIVATE) return false;
      *result = answer;
      return true;
    };
    platformTestMouseButton(0, true);
    platformTestMouseButton(0, false);
    probe::pump();
    // The hook refers to this round's local variables, so it must be gone before they are.
    probe::hook = nullptr;
    EXPECT_EQ(taken(left), c.messages);
    EXPECT_EQ(GetActiveWindow(), c.activated ? left : right);
  }
}

// The click lands inside the right window, yet the left one gets it all, with neither hit testing
// nor activation.
TEST_F(Pointer, UnderCaptureEveryPointerMessageGoesToTheCaptureWindow) {
  SetCapture(left);
  platformTestClick(500, 200);
  probe::pump();
  EXPECT_EQ(taken(right), Names{});
  std::vector<PlatformTestMessage> log = platformTestTakeMessages();
  // A move, the press and the release. An ordinary click would add WM_NCHITTEST and WM_SETCURSOR,
  // which are not made under capture.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(probe::name(log[1].message), "WM_LBUTTONDOWN");
  EXPECT_EQ(log[1].window, left);
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
  POINT client{500, 200};
  ScreenToClient(left, &client);
  // Positions are relative to the capture window's client area even outside it: 500, 200 on the
  // screen becomes 400, 100 in a client area 200 pixels wide.
  EXPECT_EQ(GET_X_LPARAM(log[1].lParam), client.x);
  EXPECT_EQ(GET_Y_LPARAM(log[1].lParam), client.y);
  EXPECT_EQ(GetActiveWindow(), right);  // no activation under capture
  // Taking the capture tells the window that loses it.
  SetCapture(right);
  // No pump is needed before this check, as WM_CAPTURECHANGED is sent at once rather than queued.
  EXPECT_EQ(taken(left), (Names{"WM_CAPTURECHANGED"}));
  ReleaseCapture();
  EXPECT_EQ(taken(right), (Names{"WM_CAPTURECHANGED"}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Pointer, HitTestsMakeNonClientMessagesAndSetTheClassCursor) {
  const int border = GetSystemMetrics(SM_CXFRAME);
  struct Case {
    POINT at;
    int hit;
    UINT message;
  };
  RECT outer = probe::windowRect(right);
  const Case cases[] = {
      {POINT{450, 150}, HTCLIENT, WM_MOUSEMOVE},
      {POINT{450, outer.top + border + 5}, HTCAPTION, WM_NCMOUSEMOVE},
      {POINT{outer.left + 1, 200}, HTLEFT, WM_NCMOUSEMOVE},
      {POINT{outer.right - 1, outer.bottom - 1}, HTBOTTOMRIGHT, WM_NCMOUSEMOVE},
  };
  for (const Case &c : cases) {
    // Cleared each time, so that a cursor found afterwards was set by this move and not left by
    // the case before.
    SetCursor(nullptr);
    platformTestMouseMove(c.at.x, c.at.y);
    probe::pump();
    std::vector<PlatformTestMessage> log = platformTestTakeMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].message, static_cast<UINT>(WM_NCHITTEST));
    EXPECT_EQ(log[1].message, static_cast<UINT>(WM_SETCURSOR));
    EXPECT_EQ(LOWORD(log[1].lParam), c.hit);
    // The high word names WM_MOUSEMOVE over the frame too, where the message that follows is
    // WM_NCMOUSEMOVE.
    EXPECT_EQ(HIWORD(log[1].lParam), static_cast<WORD>(WM_MOUSEMOVE));
    EXPECT_EQ(probe::name(log[2].message), probe::name(c.message));
    // Only the client area brings the class cursor; over the frame parts the cursor stays as
    // cleared above.
    EXPECT_EQ(GetCursor(), c.hit == HTCLIENT ? reinterpret_cast<HCURSOR>(uintptr_t{0xC0}) : nullptr);
    POINT position;
    GetCursorPos(&position);
    EXPECT_EQ(position.x, c.at.x);
    // GetMessagePos packs screen coordinates, whatever window the message went to.
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(c.at.x, c.at.y)));
  }
}

TEST_F(Pointer, SecondPressWithinTheTimeAndPlaceIsADoubleClick) {
  struct Press {
    DWORD at;
    int x;
    const char *message;
  };
  // The second press comes 400 ms and 1 pixel after the first and makes a pair. The third is only
  // 100 ms later but single, as a double-click uses up both its presses. The fourth is 600 ms
  // after the third, and the fifth 9 pixels from the fourth.
  const Press presses[] = {
      {1000, 150, "WM_LBUTTONDOWN"},  {1400, 151, "WM_LBUTTONDBLCLK"}, {1500, 151, "WM_LBUTTONDOWN"},
      {2100, 151, "WM_LBUTTONDOWN"},  // too late for a pair
      {2200, 160, "WM_LBUTTONDOWN"},  // too far
  };
  for (const Press &press : presses) platformTestClick(press.x, 150, 0, press.at);
  std::vector<std::string> downs;
  MSG message;
  // Events scripted for later are not messages yet, so the pending count keeps the loop going
  // until GetMessageA has waited for each of them on the virtual clock.
  while (platformTestPendingInput() > 0 || PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    GetMessageA(&message, nullptr, 0, 0);
    if (message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK) {
      downs.push_back(probe::name(message.message));
      // The time is the one scripted for the event, and the downs counted so far give its place in
      // the table.
      EXPECT_EQ(GetMessageTime(), static_cast<LONG>(presses[downs.size() - 1].at));
    }
    DispatchMessageA(&message);
  }
  EXPECT_EQ(downs, (Names{"WM_LBUTTONDOWN", "WM_LBUTTONDBLCLK", "WM_LBUTTONDOWN", "WM_LBUTTONDOWN",
                          "WM_LBUTTONDOWN"}));
}

TEST_F(Pointer, TimersAndScriptedInputComeAtTheirVirtualTimes) {
  SetTimer(left, 1, 100, nullptr);
  SetTimer(left, 2, 250, nullptr);
  platformTestKey('K', true, 150);
  std::vector<std::pair<std::string, LONG>> seen;
  MSG message;
  // Both timers fall due at 500. The clock already reads 500 when the first of them is taken, so
  // the peek is what keeps the loop running for the second.
  while (GetTickCount() < 500 || PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE)) {
    GetMessageA(&message, nullptr, 0, 0);
    if (message.message == WM_TIMER)
      seen.emplace_back("timer " + std::to_string(message.wParam), GetMessageTime());
    if (message.message == WM_KEYDOWN) seen.emplace_back("key", GetMessageTime());
    DispatchMessageA(&message);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, LONG>>{{"timer 1", 100},
                                                              {"key", 150},
                                                              {"timer 1", 200},
                                                              {"timer 2", 250},
                                                              {"timer 1", 300},
                                                              {"timer 1", 400},
                                                              {"timer 1", 500},
                                                              {"timer 2", 500}}));
}

// With nothing queued, scripted or timed, the wait calls the hook, which may script more input;
// the wait then moves the clock on to that input's time.
TEST_F(Pointer, WaitMessageAsksTheIdleHookBeforeGivingUp) {
  int calls = 0;
  platformTestSetIdleHook(
      [](void *data) {
        // Only the first call adds anything. The count travels through the data pointer because a
        // lambda that captures nothing is what converts to a plain function pointer.
        if (++*static_cast<int *>(data) == 1) platformTestClick(150, 150, 0, 700);
      },
      &calls);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetTickCount(), 700u);
  probe::pump();
  EXPECT_EQ(GetActiveWindow(), left);
  // The second call scripts nothing: the wait fails instead of hanging.
  EXPECT_EXIT((alarm(60), WaitMessage()), testing::ExitedWithCode(3), "idle hook changed nothing");
}

}  // namespace

namespace {

// Asked for, the log notes what the procedure passed to the default
// procedure, marked, beside the procedure's own calls.
TEST_F(Input, TheLogMarksDefaultProcessingWhenAskedFor) {
  probe::hook = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT *result) {
    *result = 0;
    // An answered message never reaches the default procedure, so of the two messages sent below
    // only WM_CHAR can leave a default entry.
    return message == WM_KEYDOWN;  // answered; the rest goes on
  };
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    platformTestLogMessages(true, asked);
    SendMessageA(window, WM_KEYDOWN, 'A', 1);
    SendMessageA(window, WM_CHAR, 'a', 1);
    std::vector<PlatformTestMessage> log = platformTestTakeMessages();
    // Two calls of the procedure, and when asked for a third entry for WM_CHAR's default
    // processing, noted after the call it came from.
    ASSERT_EQ(log.size(), asked ? 3u : 2u);
    EXPECT_FALSE(log[0].defaultProcessing);
    EXPECT_FALSE(log[1].defaultProcessing);
    if (asked) {
      EXPECT_TRUE(log[2].defaultProcessing);
      EXPECT_EQ(log[2].message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(log[2].wParam, static_cast<WPARAM>('a'));
      EXPECT_EQ(log[2].window, window);
    }
  }
  // Taken by window: the procedure's calls and the default processing apart.
  SendMessageA(window, WM_KEYDOWN, 'A', 1);
  SendMessageA(window, WM_CHAR, 'a', 1);
  // The default entries are taken first, since taking the window's messages drops them too, as the
  // last two checks show. Marking is still on from the loop's second round.
  EXPECT_EQ(probe::names(platformTestTakeDefaultProcessing(window)), (Names{"WM_CHAR"}));
  EXPECT_EQ(taken(window), (Names{"WM_KEYDOWN", "WM_CHAR"}));
  SendMessageA(window, WM_CHAR, 'a', 1);
  EXPECT_EQ(taken(window), (Names{"WM_CHAR"}));
  EXPECT_TRUE(platformTestTakeDefaultProcessing(window).empty());
}

}  // namespace
