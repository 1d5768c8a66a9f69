// A client of the help server through the toolkit's help windows: what a
// toolkit program does to show help, and nothing more.
//
//   helpdemo keyword <word>   asks the help server (started when none runs)
//                             for the topics of the keyword on a help window
//                             of its own, prints what it is told about that
//                             window and ends once the server closes it
//   helpdemo shutdown         asks a running help server to shut down and
//                             ends once the server has closed its session
//
// Its lines, each flushed as it is printed:
//   client: asking for the keyword "<word>"
//   client: window 1 opened, topics shown      the answer showed the window
//   client: window 1 closed by the server      the server's "Close Window"
// Anything that goes wrong is named on the error output as
// "helpdemo: <what>", and the program ends with status 1.
//
// It runs as the application "helpdemo", so the help file set the bridge
// finds for it, and names to the server, is "helpdemo.vhs" (lib/ in the
// build tree).
#include <cstdio>
#include <cstring>
#include <string>

#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/help/vhelpclient.h"
#include "session/service/vsession.h"
#include "tools/exception_text.h"
#include "window/app/vapp.h"
#include "window/app/vhelp.h"

namespace {

// What the run came to: running until one of the others is set.
enum class Outcome { RUNNING, FINISHED, FAILED };

struct Run {
  Outcome outcome = Outcome::RUNNING;
  bool shown = false;         // the server showed the window
  std::string keyword;        // the word asked for; empty for a shutdown
  vsessionNotifyFunc previous = nullptr;  // the bridge's own session callback
};

Run &run() {
  static Run *current = new Run;
  return *current;
}

void say(const std::string &line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void finish(Outcome outcome) {
  if (run().outcome != Outcome::RUNNING) return;
  run().outcome = outcome;
  veventStopMain();
}

void fail(const std::string &what) {
  if (run().outcome != Outcome::RUNNING) return;
  std::fprintf(stderr, "helpdemo: %s\n", what.c_str());
  finish(Outcome::FAILED);
}

std::string windowName(vhelpRoot *window) {
  return "window " + std::to_string(reinterpret_cast<vhelpNembraWindow *>(window)->id);
}

// The help window's notify function: each code the bridge reports for it.
void heard(vhelpRoot *window, vhelpNotifyCode code) {
  if (run().outcome != Outcome::RUNNING) return;
  switch (code) {
    case vhelpNOTIFY_SHOWN:
      run().shown = true;
      say("client: " + windowName(window) + " opened, topics shown");
      break;
    case vhelpNOTIFY_CLOSED:
      say("client: " + windowName(window) + " closed by the server");
      finish(Outcome::FINISHED);
      break;
    case vhelpNOTIFY_KEYWORD:
      // The keyword was carried out; with the window shown (the code before
      // it, or the server's window for this id already up) what follows is
      // its closing.
      break;
    case vhelpNOTIFY_NO_SERVER:
      fail("no help server could be reached");
      break;
    case vhelpNOTIFY_FAILED:
      fail(run().keyword.empty() ? "the help server did not carry out the shutdown"
                                 : "the help server showed no topics for the keyword \"" + run().keyword + "\"");
      break;
    case vhelpNOTIFY_ERROR:
      fail("the help server answered with an error");
      break;
    default:
      fail("the help server reported code " + std::to_string(code));
      break;
  }
}

// Watches the session to the server after the bridge's own callback has
// seen each event: a session that fails to open or closes ends the wait.
void sessionEvent(vsession *session, int *event) {
  int seen = *event;
  if (run().previous) run().previous(session, event);
  if (seen == vsessionEVENT_OPEN_FAILED) {
    fail("no help server is running");
  } else if (seen == vsessionEVENT_CLOSED) {
    if (run().keyword.empty()) finish(Outcome::FINISHED);
    else fail(run().shown ? "the help server went away before the window closed"
                          : "the help server went away before it answered");
  }
}

void watchSession() {
  vsession *session = vhelpclientCurrentSession();
  if (!session || session->notify == sessionEvent) return;
  run().previous = session->notify;
  session->notify = sessionEvent;
}

int usage() {
  std::fprintf(stderr, "helpdemo: usage: helpdemo keyword <word> | helpdemo shutdown\n");
  return 1;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  bool keyword = argc == 3 && std::strcmp(argv[1], "keyword") == 0;
  bool shutdown = argc == 2 && std::strcmp(argv[1], "shutdown") == 0;
  if (!keyword && !shutdown) return usage();
  if (keyword && argv[2][0] == '\0') {
    std::fprintf(stderr, "helpdemo: the keyword is empty\n");
    return 1;
  }

  // The arguments tell the toolkit where the program lies, where the
  // lookup of its help file set starts. The application names the client
  // to the bridge, whatever the program file is called. A toolkit error on the way (the help file set's
  // lookup, starting the server, the session) ends the run as any error.
  vexWITH_HANDLING {
    vprefSetArguments(argc, argv);
    vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral("helpdemo"));
    vapplicationGetCurrent();
    auto *window = reinterpret_cast<vhelpRoot *>(vinstanceCreate(vhelpNembraGetClass()));
    vhelpSetNotify(window, heard);
    if (keyword) {
      run().keyword = argv[2];
      say("client: asking for the keyword \"" + run().keyword + "\"");
      vstrGuard word(vstrFromScribe(vscribeString(argv[2]), nullptr));
      vhelpSwitchKeyword(window, word.get(), nullptr);
    } else {
      vhelpShutdownServer(window);
      // Sent only on a session to a running server: without one, nothing was.
      if (!vhelpclientCurrentSession()) fail("no help server is running");
    }
    watchSession();
    if (run().outcome == Outcome::RUNNING) veventRunMain();
  } vexON_EXCEPTION {
    fail(tooltext::describeException());
    vexDISCARD();
  } vexEND_HANDLING;
  if (run().outcome == Outcome::RUNNING) {
    std::fprintf(stderr, "helpdemo: stopped before the %s\n",
                 keyword ? "window closed" : "server shut down");
    return 1;
  }
  return run().outcome == Outcome::FINISHED ? 0 : 1;
}
