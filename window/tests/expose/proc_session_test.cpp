// The end of the Windows session and a close of the task window, with and
// without "cancelsquit", with the application's Quit command doing each of
// the things a Quit command may do: stop the main loop, refuse (lower the
// session-end answer), leave the decision to an event of the main loop run
// once more, or nothing.
#include <functional>
#include <utility>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/tests/expose/proc_test.h"

namespace {

using namespace proctest;

enum class Quit { None, Stops, Refuses, Nothing, StopsLater, RefusesLater, ClosesAgain };

Quit &quitDoes() {
  static Quit what = Quit::None;
  return what;
}
int &quitCount() {
  static int count = 0;
  return count;
}
LRESULT &nestedAnswer() {
  static LRESULT answer = -1;
  return answer;
}

int later(vevent *event) {
  if (event->data) veventEndSessionEnd();
  veventStopMain();
  return 1;
}

void postLater(bool refuse) {
  vevent *event = veventCreate();
  event->callback = later;
  event->data = refuse ? 1 : 0;
  veventPost(event);
}

int quitCommand(vcommand *, vdict *) {
  ++quitCount();
  switch (quitDoes()) {
    case Quit::Stops: veventStopMain(); break;
    case Quit::Refuses: veventEndSessionEnd(); break;
    case Quit::StopsLater: postLater(false); break;
    case Quit::RefusesLater: postLater(true); break;
    case Quit::ClosesAgain:
      nestedAnswer() = SendMessageA(vsysGetTaskWindow(), WM_CLOSE, 0, 0);
      veventStopMain();
      break;
    default: break;
  }
  return 1;
}

// Runs the body as an event of the main loop, and the loop until it stops.
std::function<void()> &inLoop() {
  static std::function<void()> body;
  return body;
}
int runBody(vevent *) {
  int stops = veventGetMainLoop()->stops;
  inLoop()();
  // The body stopped nothing: the test's own stop ends the loop.
  if (veventGetMainLoop()->stops == stops) veventStopMain();
  return 1;
}
void runInMainLoop(std::function<void()> body) {
  inLoop() = std::move(body);
  vevent *event = veventCreate();
  event->callback = runBody;
  veventPost(event);
  veventRunMain();
  inLoop() = nullptr;
}

class Session : public ProcTest {
 protected:
  // The window system started with "cancelsquit" set or not, and the
  // application given a Quit command unless `what` is None.
  void start(bool cancelsQuit, Quit what) {
    if (cancelsQuit) vprefSetString(vprefGetRoot(), vscribeLiteral("cancelsquit"), vscribeLiteral("1"));
    window = shown(R(100, 100, 200, 150));
    quitDoes() = what;
    quitCount() = 0;
    if (what == Quit::None) return;
    vcommandSpace *space = vcommandSpaceCreate();
    static const vcommandFunctionEntry kCommands[] = {{"Quit", quitCommand, nullptr}};
    vcommandSpaceAddDict(space, vnameInternLiteral("Command"),
                         vcommandCreateFunctionDict(vcommandGetFunctionClass(), kCommands, 1));
    vapplicationSetSpaceOwned(vapplicationGetCurrent(), space);
  }
  // Sends the message from an event of the main loop: its answer, and
  // whether the main loop was asked to stop meanwhile.
  struct Sent {
    LRESULT answer;
    bool stopped;
  };
  static Sent sendInMainLoop(HWND hwnd, UINT message) {
    LRESULT answer = -1;
    bool stopped = false;
    runInMainLoop([&] {
      int stops = veventGetMainLoop()->stops;
      answer = SendMessageA(hwnd, message, 0, 0);
      stopped = veventGetMainLoop()->stops > stops;
    });
    return {answer, stopped};
  }
  // Whether a close is still being decided: a close of the task window then
  // only beeps.
  bool closing() {
    int beeps = platformTestBeepCount();
    int quits = quitCount();
    Quit was = std::exchange(quitDoes(), Quit::Nothing);
    runInMainLoop([] { SendMessageA(vsysGetTaskWindow(), WM_CLOSE, 0, 0); });
    quitDoes() = was;
    bool beeped = platformTestBeepCount() == beeps + 1;
    EXPECT_EQ(quitCount(), quits + (beeped ? 0 : 1));
    return beeped;
  }

  vwindow *window = nullptr;
};

TEST_F(Session, TheEndOfTheSessionIsAnsweredAsTheQuitCommandDecides) {
  struct Case {
    const char *name;
    bool cancelsQuit;
    Quit quit;
    LRESULT answer;
    bool stopped;  // the main loop was asked to stop (by the window layer or by Quit)
    int quits;
  } cases[] = {
      {"no Quit command", false, Quit::None, TRUE, true, 0},
      {"Quit stops the loop", false, Quit::Stops, TRUE, true, 1},
      {"Quit does nothing", false, Quit::Nothing, FALSE, false, 1},
      {"cancelsquit, Quit stops the loop", true, Quit::Stops, TRUE, true, 1},
      {"cancelsquit, Quit refuses", true, Quit::Refuses, FALSE, false, 1},
      {"cancelsquit, the loop run once more stops", true, Quit::StopsLater, TRUE, true, 1},
      {"cancelsquit, the loop run once more refuses", true, Quit::RefusesLater, FALSE, false, 1},
      {"cancelsquit, no Quit command", true, Quit::None, TRUE, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a process of its own: the settings are read once.
    EXPECT_EXIT(
        {
          start(c.cancelsQuit, c.quit);
          const Sent sent = sendInMainLoop(hwndOf(window), WM_QUERYENDSESSION);
          LRESULT answer = sent.answer;
          bool stopped = sent.stopped;
          bool ok = answer == c.answer && stopped == c.stopped && quitCount() == c.quits &&
                    !veventIsSessionEndRaised() && closing() == (answer == TRUE);
          std::fprintf(stderr, "answer %ld stopped %d quits %d\n", static_cast<long>(answer), stopped, quitCount());
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(Session, AClosedTaskWindowIssuesQuitAndASecondCloseMeanwhileBeeps) {
  struct Case {
    const char *name;
    bool cancelsQuit;
    Quit quit;
    bool stopped;  // the main loop was asked to stop inside the close
  } cases[] = {
      {"no Quit command: the main loop stops", false, Quit::None, true},
      {"Quit stops", false, Quit::Stops, true},
      {"Quit does nothing", false, Quit::Nothing, false},
      {"cancelsquit, Quit stops", true, Quit::Stops, true},
      // The decision waits for an event that runs the main loop once more.
      {"cancelsquit, the loop run once more stops", true, Quit::StopsLater, false},
      {"cancelsquit, the loop run once more refuses", true, Quit::RefusesLater, false},
      {"a second close while the first is decided", false, Quit::ClosesAgain, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          start(c.cancelsQuit, c.quit);
          int beeps = platformTestBeepCount();
          const Sent sent = sendInMainLoop(vsysGetTaskWindow(), WM_CLOSE);
          LRESULT answer = sent.answer;
          bool stopped = sent.stopped;
          bool nested = c.quit == Quit::ClosesAgain;
          bool ok = answer == 0 && stopped == c.stopped &&
                    !veventIsSessionEndRaised() && !closing() &&
                    platformTestBeepCount() == beeps + (nested ? 1 : 0) && (!nested || nestedAnswer() == 0);
          std::fprintf(stderr, "answer %ld stopped %d beeps %d\n", static_cast<long>(answer), stopped,
                       platformTestBeepCount() - beeps);
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// The task window passes on what it does not answer, and WM_USER+3 too.
TEST_F(Session, TheTaskWindowKeepsItsOwnProcedureForEverythingElse) {
  start(false, Quit::None);
  HWND task = vsysGetTaskWindow();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(task, GWL_WNDPROC)), _vwindowTaskWindowProc);
  EXPECT_TRUE(SetWindowTextA(task, "the task"));
  char text[32];
  GetWindowTextA(task, text, sizeof text);
  EXPECT_STREQ(text, "the task");
  EXPECT_EQ(SendMessageA(task, WM_USER + 3, 0, 0), 0);
}

}  // namespace
