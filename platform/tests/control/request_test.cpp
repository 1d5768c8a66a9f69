// The control socket's requests in process: parsing, key names, quoting,
// the answers of a session, the idle barrier, the stepped advance, and what
// the top-level windows did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/control/control_int.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "platform/windows/windows_testing.h"

using namespace platform::control;

namespace {

// One line to parse and what should come of it. For a bad line, kind is a filler that is not
// checked.
struct ParseCase {
  const char *line;
  bool good;
  Request::Kind kind;
  const char *why;  // the start of the reason, for a bad line
};

TEST(ControlRequest, ParsesGoodLinesAndNamesWhatIsWrongWithBadOnes) {
  const ParseCase cases[] = {
      {"idle", true, Request::Idle, ""},
      {"  idle  ", true, Request::Idle, ""},
      {"windows", true, Request::Windows, ""},
      {"events", true, Request::Events, ""},
      {"presenting", true, Request::Presenting, ""},
      {"advance 0", true, Request::Advance, ""},
      {"advance 2147483647", true, Request::Advance, ""},
      {"screenshot a b.png", true, Request::Screenshot, ""},
      {"click 0 0", true, Request::Click, ""},
      {"key Ctrl+O", true, Request::Key, ""},
      {"close \"A \\\"quoted\\\" title\"", true, Request::Close, ""},
      {"", false, Request::Idle, "empty request"},
      {"   ", false, Request::Idle, "empty request"},
      {"idle now", false, Request::Idle, "idle takes no arguments"},
      {"windows 1", false, Request::Idle, "windows takes no arguments"},
      {"advance", false, Request::Idle, "advance needs"},
      {"advance 2147483648", false, Request::Idle, "advance needs"},
      {"advance -1", false, Request::Idle, "advance needs"},
      {"advance 10ms", false, Request::Idle, "advance needs"},
      {"advance 99999999999999999999", false, Request::Idle, "advance needs"},
      {"screenshot", false, Request::Idle, "screenshot needs a path"},
      {"click 1", false, Request::Idle, "click needs a point"},
      {"click 1 2 3", false, Request::Idle, "click needs a point"},
      {"click x 2", false, Request::Idle, "click needs a point"},
      {"key", false, Request::Idle, "key needs a key"},
      {"key Ctrl O", false, Request::Idle, "key takes one key"},
      {"key Hyper", false, Request::Idle, "unknown key Hyper"},
      {"close Title", false, Request::Idle, "close needs a title in double quotes"},
      {"close \"open", false, Request::Idle, "close needs a title in double quotes"},
      {"IDLE", false, Request::Idle, "unknown request IDLE"},
      {"quit", false, Request::Idle, "unknown request quit"},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.line);
    Request request;
    std::string why;
    // A wrong verdict stops the test here, with the parser's reason printed, before the fields of
    // a request that was not filled in are read.
    ASSERT_EQ(parseRequest(c.line, &request, &why), c.good) << why;
    if (c.good) {
      EXPECT_EQ(request.kind, c.kind);
    } else {
      // Finding the text at position 0 means that the reason starts with it, so the rest of the
      // wording may change freely.
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
  }
  Request request;
  std::string why;
  ASSERT_TRUE(parseRequest("advance 2147483647", &request, &why));
  // The largest advance accepted is 2^31 - 1; the table shows one more being refused.
  EXPECT_EQ(request.ms, 2147483647u);
  ASSERT_TRUE(parseRequest("click 12 -3", &request, &why));
  EXPECT_EQ(request.x, 12);
  // Parsing accepts a negative coordinate. Whether the point lies on the screen is decided later,
  // when the session runs the request.
  EXPECT_EQ(request.y, -3);
  ASSERT_TRUE(parseRequest("screenshot  dir/a b.png ", &request, &why));
  // Spaces around the path are dropped, while the one inside it is kept.
  EXPECT_EQ(request.text, "dir/a b.png");
  ASSERT_TRUE(parseRequest("close \"A \\\"quoted\\\" title\"", &request, &why));
  EXPECT_EQ(request.text, "A \"quoted\" title");
}

// A key request and its parts: modifiers in the order written, and the virtual key code of the
// final key. Neither is checked for a bad one.
struct KeyCase {
  const char *keys;
  bool good;
  std::vector<UINT> modifiers;
  UINT vk;
};

// The plus sign is both the joiner and the name of a key. "Ctrl++" is therefore Ctrl with the plus
// key, while "Ctrl+" ends at the joiner and has no key. A modifier may stand alone as the key, as
// "Shift" does, but may not follow another key, as in "O+Ctrl".
TEST(ControlRequest, KeysAreModifiersThenOneKeyJoinedByPlus) {
  const KeyCase cases[] = {
      {"Return", true, {}, VK_RETURN},
      {"Ctrl+O", true, {VK_CONTROL}, 'O'},
      {"ctrl+shift+f5", true, {VK_CONTROL, VK_SHIFT}, VK_F5},
      {"Alt+F4", true, {VK_MENU}, VK_F4},
      {"F24", true, {}, VK_F24},
      {"Shift", true, {}, VK_SHIFT},
      {"+", true, {}, VK_ADD},
      {"Ctrl++", true, {VK_CONTROL}, VK_ADD},
      {"Ctrl+-", true, {VK_CONTROL}, VK_SUBTRACT},
      {"Space", true, {}, VK_SPACE},
      {"PgDn", true, {}, VK_NEXT},
      {"Ctrl+", false, {}, 0},
      {"++", false, {}, 0},
      {"+O", false, {}, 0},
      {"Ctrl++O", false, {}, 0},
      {"O+Ctrl", false, {}, 0},
      {"F25", false, {}, 0},
      {"Ctrl+Hyper", false, {}, 0},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.keys);
    Request request;
    std::string why;
    ASSERT_EQ(parseRequest(std::string("key ") + c.keys, &request, &why), c.good) << why;
    if (!c.good) continue;
    EXPECT_EQ(request.keys.modifiers, c.modifiers);
    EXPECT_EQ(request.keys.key.vk, c.vk);
  }
}

TEST(ControlRequest, KeyNamesAreUniqueAndFound) {
  for (const KeyName &key : keyNames()) {
    SCOPED_TRACE(key.name);
    // Addresses are compared, not names: if two entries shared a name, findKey could return just
    // one of them and the other would fail here.
    EXPECT_EQ(findKey(key.name), &key);
  }
}

TEST(ControlRequest, TitlesQuoteAndUnquoteAlike) {
  const char *titles[] = {"", "Plain", "Say \"hi\"", "back\\slash", "tab\there", "line\nbreak", "\x7f"};
  for (const char *title : titles) {
    std::string text = quoted(title), back;
    SCOPED_TRACE(text);
    // Answers are made of lines, so a newline inside a title must be escaped or it would split one
    // answer into two.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    ASSERT_TRUE(unquote(text, &back));
    EXPECT_EQ(back, title);
  }
  // In turn: no quotes, a lone quote, text before and after the quotes, a bare quote inside, a
  // backslash that uses up the closing quote, an unknown escape, and \x with one digit or with
  // none.
  const char *bad[] = {"", "\"", "x\"a\"", "\"a\"x", "\"a\"b\"", "\"\\\"", "\"\\q\"", "\"\\x4\"", "\"\\xzz\""};
  for (const char *text : bad) {
    std::string back;
    EXPECT_FALSE(unquote(text, &back)) << text;
  }
}

// ---- sessions

// Runs the session and the program's loop until neither has anything to do.
void settle(Session &session) {
  // The limit turns a session that never comes to rest into a failed test instead of an endless
  // loop.
  for (int round = 0; round < 1000; ++round) {
    MSG message;
    bool dispatched = false;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&message);
      dispatched = true;
    }
    // The session runs first in this condition, so it gets its turn in every round, even after
    // messages were dispatched. One quiet round of both ends the loop: a request may produce
    // messages, and handling those may let a waiting request finish.
    if (!session.run() && !dispatched) return;
  }
  FAIL() << "the session never settled";
}

// False means that the session refuses the input and the connection is to end.
bool feed(Session &session, const std::string &text) { return session.receive(text.data(), text.size()); }

// The swap leaves the session's output empty, so each call returns what was added since the last.
std::string take(Session &session) {
  std::string out;
  out.swap(session.output);
  return out;
}

class ControlSession : public ::testing::Test {
 protected:
  // The list of fired timers is static and outlives each test object, so it is cleared here along
  // with the recorded events.
  void SetUp() override {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "ControlSessionTest";
    ASSERT_TRUE(RegisterClassA(&windowClass));
    fired = {};
    eventsReset();
  }
  // The fixed place and size, 10 20 200 120, are what the "windows" answers in these tests show.
  HWND makeWindow(const char *title, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    return CreateWindowExA(0, "ControlSessionTest", title, style, 10, 20, 200, 120, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Windows calls this without an object, so it must be static, and so must the list it fills.
  // Each timer message records the clock as it was when the message was handled.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
      fired.push_back(GetTickCount());
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
  static inline std::vector<DWORD> fired;
};

TEST_F(ControlSession, AnswersEachLineInOrderThenOkOrError) {
  HWND window = makeWindow("First");
  ASSERT_TRUE(window);
  Session session;
  // The input is cut in the middle of "windows", so the session has to keep the unfinished line
  // until the rest arrives. The "\r\n" shows that a carriage return before the newline is
  // accepted.
  ASSERT_TRUE(feed(session, "presenting\nbogus\r\nwin"));
  ASSERT_TRUE(feed(session, "dows\n"));
  settle(session);
  std::string out = take(session);
  char expectedWindow[128];
  // A window is named by its handle in hexadecimal, then its title, place, size and state.
  std::snprintf(expectedWindow, sizeof expectedWindow, "0x%x \"First\" 10 20 200 120 shown\n",
                unsigned(reinterpret_cast<uintptr_t>(window)));
  EXPECT_EQ(out, std::string("no\nok\nerror unknown request bogus\n") + expectedWindow + "ok\n");
  ShowWindow(window, SW_MINIMIZE);
  HWND hidden = makeWindow("Say \"hi\"", WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(feed(session, "windows\n"));
  settle(session);
  std::string windows = take(session);
  EXPECT_NE(windows.find(" \"Say \\\"hi\\\"\" 10 20 200 120 hidden\n"), std::string::npos) << windows;
  EXPECT_NE(windows.find(" \"First\" "), std::string::npos) << windows;
  EXPECT_NE(windows.find(" iconic\n"), std::string::npos) << windows;
  EXPECT_LT(windows.find("Say"), windows.find("First"));  // front to back
  (void)hidden;
  // While the screen is shown on a display, presenting says so.
  platform::presentPass = [] {};
  ASSERT_TRUE(feed(session, "presenting\n"));
  session.run();
  // This is global state, so it is cleared before the check and cannot leak into later tests.
  platform::presentPass = nullptr;
  EXPECT_EQ(take(session), "yes\nok\n");
}

TEST_F(ControlSession, LinesUpToTheLimitAreTakenALongerOneEndsTheConnection) {
  Session fits;
  // "screenshot " takes 11 characters, so the line is exactly as long as the limit.
  std::string line = "screenshot " + std::string(kControlLineMax - 11, 'a');
  ASSERT_EQ(line.size(), kControlLineMax);
  EXPECT_TRUE(fits.receive(line.data(), line.size()));
  EXPECT_TRUE(fits.receive("\r\n", 2));  // the end of line is not counted
  Session tooLong;
  line += 'a';
  // No end of line has come yet: an unfinished line is refused as soon as it passes the limit, so
  // it cannot grow without bound.
  EXPECT_FALSE(tooLong.receive(line.data(), line.size()));
  Session pieces;  // the same, in pieces
  EXPECT_TRUE(pieces.receive(line.data(), kControlLineMax));
  // One more character is too many because the length counts what earlier calls left behind.
  EXPECT_FALSE(pieces.receive("a", 1));
  Session many;  // lines pile up while an idle waits
  std::string lines;
  // The "<=" makes one line more than may wait. Nothing runs the session in between, so they all
  // pile up.
  for (size_t i = 0; i <= Session::kMaxLinesWaiting; ++i) lines += "idle\n";
  EXPECT_FALSE(many.receive(lines.data(), lines.size()));
}

TEST_F(ControlSession, IdleWaitsForPostedMessagesPaintingAndDueTimers) {
  HWND window = makeWindow("Busy");
  ASSERT_TRUE(window);
  Session session;
  ASSERT_TRUE(feed(session, "idle\nevents\n"));
  // A single run without dispatching messages, so that the request can be seen waiting.
  EXPECT_TRUE(session.run());
  EXPECT_EQ(take(session), "");  // the new window waits to be painted
  EXPECT_TRUE(session.waiting());
  settle(session);
  // The "events" line was held back behind the unfinished "idle", so its answer comes second.
  EXPECT_EQ(take(session), "ok\nopened \"Busy\"\nok\n");
  PostMessageA(window, WM_USER, 0, 0);
  ASSERT_TRUE(feed(session, "idle\n"));
  // The posted message is still in the queue, because run alone does not dispatch it.
  session.run();
  EXPECT_EQ(take(session), "");
  settle(session);
  EXPECT_EQ(take(session), "ok\n");
  SetTimer(window, 7, 10, nullptr);
  // Moving the clock by the timer's full 10 ms makes it due before "idle" is asked.
  platformTestAdvanceClock(10);
  ASSERT_TRUE(feed(session, "idle\n"));
  session.run();
  EXPECT_EQ(take(session), "");
  settle(session);
  EXPECT_EQ(take(session), "ok\n");
  // The barrier let the due timer run exactly once before answering.
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(ControlSession, AdvanceRunsEachTimerAtItsOwnTime) {
  DWORD start = GetTickCount();
  HWND window = makeWindow("Timed");
  SetTimer(window, 1, 100, nullptr);
  Session session;
  ASSERT_TRUE(feed(session, "advance 250\n"));
  // The advance stops at each due time instead of jumping to the end: timers fire at 100 and 200,
  // and the clock then goes on to 250. A single jump would have shown them both the final time.
  settle(session);
  EXPECT_EQ(take(session), "ok\n");
  EXPECT_EQ(fired, (std::vector<DWORD>{start + 100, start + 200}));
  EXPECT_EQ(GetTickCount(), start + 250);
  // The third timer is due at 300: 49 ms lead to 299, and the last millisecond reaches it.
  ASSERT_TRUE(feed(session, "advance 49\nadvance 1\n"));
  settle(session);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired.back(), start + 300);
  EXPECT_EQ(take(session), "ok\nok\n");
  // An advance of nothing is valid and is answered, and the clock stays where it is.
  ASSERT_TRUE(feed(session, "advance 0\n"));
  settle(session);
  EXPECT_EQ(take(session), "ok\n");
  EXPECT_EQ(GetTickCount(), start + 300);
}

TEST_F(ControlSession, AdvanceNeedsAClockThatDoesNotRunOnItsOwn) {
  platformTestUseRealClock();
  Session session;
  ASSERT_TRUE(feed(session, "advance 5\n"));
  settle(session);
  EXPECT_EQ(take(session), "error the clock is not held (NEMBRA_CLOCK=virtual)\n");
}

TEST_F(ControlSession, ClicksAndKeysBecomeInput) {
  HWND window = makeWindow("Input");
  Session session;
  // The first point falls within the window, which spans 10 to 209 across and 20 to 139 down. The
  // last two lie just past the right edge of the screen and just above its top.
  std::string lines = "click 60 80\nkey Ctrl+O\nclick 1024 0\nclick 0 -1\n";
  ASSERT_TRUE(feed(session, lines));
  // Logging is switched on before the session runs, because that is when the input is made and
  // delivered.
  platformTestLogMessages(true);
  settle(session);
  EXPECT_EQ(take(session), "ok\nok\nerror the point is off the screen\nerror the point is off the screen\n");
  std::vector<UINT> messages = platformTestTakeWindowMessages(window);
  auto count = [&](UINT message) { return std::count(messages.begin(), messages.end(), message); };
  EXPECT_EQ(count(WM_LBUTTONDOWN), 1);
  EXPECT_EQ(count(WM_LBUTTONUP), 1);
  EXPECT_EQ(count(WM_KEYDOWN), 2);  // Ctrl, O
  EXPECT_EQ(count(WM_KEYUP), 2);
  // The high bit tells that a key is down. Ctrl left down would turn later keys into Ctrl
  // combinations.
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);  // released again
}

TEST_F(ControlSession, CloseClicksTheCloseBoxOfAShownUncoveredWindow) {
  HWND below = makeWindow("Below");
  // A popup without a caption has no close box, and at 1000 by 700 from the corner it lies over
  // the whole of "Below". One window thus serves two of the errors.
  HWND cover = CreateWindowExA(0, "ControlSessionTest", "Cover", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr,
                               nullptr, nullptr, nullptr);
  HWND hidden = makeWindow("Hidden", WS_OVERLAPPEDWINDOW);
  Session session;
  std::string lines = "close \"Below\"\nclose \"Cover\"\nclose \"Hidden\"\nclose \"Nobody\"\n";
  ASSERT_TRUE(feed(session, lines));
  settle(session);
  // A hidden window and a title that does not exist give the same answer, since only shown windows
  // are looked up.
  EXPECT_EQ(take(session),
            "error the close box of \"Below\" is covered\n"
            "error the window \"Cover\" has no close box\n"
            "error no shown window \"Hidden\"\n"
            "error no shown window \"Nobody\"\n");
  // With the cover gone, the request that failed before succeeds, so the cover was its only
  // obstacle.
  DestroyWindow(cover);
  ASSERT_TRUE(feed(session, "close \"Below\"\n"));
  settle(session);
  EXPECT_EQ(take(session), "ok\n");
  EXPECT_FALSE(IsWindow(below));
  EXPECT_TRUE(IsWindow(hidden));
}

TEST_F(ControlSession, EventsTellWhatTheTopLevelWindowsDid) {
  HWND window = makeWindow("One");
  HWND hidden = makeWindow("Unseen", WS_OVERLAPPEDWINDOW);
  // Each call compares the windows with what was last seen, so the steps are noted one by one to
  // get an event for each.
  noteWindows();
  SetWindowTextA(window, "Two");
  noteWindows();
  MoveWindow(window, 30, 40, 200, 120, TRUE);
  noteWindows();
  ShowWindow(window, SW_MINIMIZE);
  noteWindows();
  ShowWindow(window, SW_RESTORE);
  noteWindows();
  MessageBeep(0);
  MessageBeep(0);
  // The window was never shown, so neither its creation, its new title nor its end appears in the
  // list below.
  SetWindowTextA(hidden, "Still unseen");
  ShowWindow(window, SW_HIDE);
  noteWindows();
  ShowWindow(window, SW_SHOW);
  noteWindows();
  DestroyWindow(window);
  DestroyWindow(hidden);
  // Hiding a window reads as "closed" and showing it again as "opened". The beeps follow the
  // "closed" although they sounded before the hide: both were noted by the same call, which puts
  // window changes ahead of beeps. The final "closed" arrives without a further noteWindows.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "opened \"One\"", "retitled \"Two\"", "moved \"Two\"", "iconified \"Two\"",
                              "restored \"Two\"", "closed \"Two\"", "beep", "beep", "opened \"Two\"",
                              "closed \"Two\""}));
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ControlSession, OnlyTheNewestEventsAreKept) {
  HWND window = makeWindow("t");
  noteWindows();
  takeEvents();
  // Five renames more than fit: titles "0" to "4" are pushed out, so the list runs from "5" to
  // kMaxEvents + 4.
  for (size_t i = 0; i < kMaxEvents + 5; ++i) {
    SetWindowTextA(window, std::to_string(i).c_str());
    // Noting inside the loop gives each new title its own event.
    noteWindows();
  }
  std::vector<std::string> events = takeEvents();
  ASSERT_EQ(events.size(), kMaxEvents);
  EXPECT_EQ(events.front(), "retitled \"5\"");
  EXPECT_EQ(events.back(), "retitled \"" + std::to_string(kMaxEvents + 4) + "\"");
}

}  // namespace
