// What the service tests share: the server started as the program starts
// it (helpsrvStartup: its service on the local transport, its reference
// file in the test's home) on the virtual clock, the client documents of
// the client tests and "Service Guide" (Intro and App with the keyword
// "printing", Intro alone with "one"; App, App Dialog and App Dialog Item
// under the contexts "app", "appdialog" and "appdialogitem"), its set
// "guide.vhs", and a text file that is no document.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/tests/support/wait_until.h"
#include "runtime/vevent.h"
#include "runtime/vtimer.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/service/helpsrvmain.h"
#include "server/service/helpsrvmain_testing.h"
#include "server/tests/client/client_fixture.h"
#include "server/tests/support/service_guide.h"
#include "window/app/vwindow.h"

namespace servicetest {

using clienttest::here;
using clienttest::Path;
using clienttest::Str;
using clienttest::text;

inline constexpr const char *kGuide = servertest::kServiceGuide;

// The bytes of a file ("(missing)" when it cannot be read).
inline std::string readBytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The title of the node a window shows, or "(nothing)".
inline std::string shownTitle(browserDialog *window) {
  if (!window || !window->document || window->nodeIndex < 0) return "(nothing)";
  return text(window->document->nodes[window->nodeIndex].title);
}

inline bool isOpen(browserDialog *window) { return vwindowIsOpen(browserWindowOf(window)) != 0; }

class ServiceTest : public clienttest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    platformTestUseVirtualClock(0);
    clienttest::write(kGuide, "guide.vhd");
    clienttest::write("@set Guide\n@entry document path " + here("guide.vhd") + "\n", "guide.vhs");
    std::ofstream(here("notes.txt")) << "plain text, no document\n";
  }
  void TearDown() override {
    if (started) helpsrvShutdown();
    _helpsrvSetShutdownTrace(nullptr);
    ClientTest::TearDown();
  }
  // The server's start-up (its service unless "noserver" is set).
  void start() {
    helpsrvStartup();
    started = true;
  }
  std::string reference() const { return home + "/vmarlok.tmp"; }

  // A client context as a session's would be after "Client Info" naming
  // the set file.
  hclientContext *clientOf(const std::string &set) {
    hclientContext *client = hclientCreate();
    helpsrvSetClientInfo(client, vhelpprocessPROTOCOL_VERSION, "reader", "/opt/reader",
                         set.empty() ? "" : here(set).c_str());
    return client;
  }

  // Runs the main loop for `ms` of the virtual clock, or until something
  // else stops it first (the idle timer). 1 when the whole time passed.
  bool runFor(DWORD ms) {
    struct Probe {
      vtimer timer;
      bool fired = false;
    } probe;
    vtimerInit(&probe.timer);
    probe.timer.seconds = static_cast<int32_t>(ms / 1000);
    probe.timer.nanoseconds = static_cast<int32_t>(ms % 1000) * 1000000;
    probe.timer.data = reinterpret_cast<vword>(&probe);
    probe.timer.callback = [](vtimer *t) {
      reinterpret_cast<Probe *>(t->data)->fired = true;
      veventStopMain();
    };
    vtimerStart(&probe.timer);
    veventRunMain();
    vtimerStop(&probe.timer);
    return probe.fired;
  }
  bool idleRunning() const { return helpsrvGetIdleTimer() && vtimerIsRunning(helpsrvGetIdleTimer()); }

  bool started = false;
};

}  // namespace servicetest
