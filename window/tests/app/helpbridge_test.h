// What the help-window bridge's tests share: the application and windows
// of the window tests (program "/opt/nembra/wintest.exe", application
// "wintest"), the help stub found as "vmarlok" or nothing found, proxies
// whose notifications are recorded by window id, and the stub's log.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "session/tests/help/help_test.h"
#include "window/app/vhelp.h"
#include "window/app/vhelp_testing.h"
#include "window/tests/app/window_test.h"

namespace bridgetest {

// The codes each proxy was notified, by window id.
inline std::map<int32_t, std::vector<int>> &codes() {
  static auto *all = new std::map<int32_t, std::vector<int>>;
  return *all;
}

inline int32_t idOf(vhelpRoot *window) { return reinterpret_cast<vhelpNembraWindow *>(window)->id; }

inline void recordCode(vhelpRoot *window, vhelpNotifyCode code) {
  codes()[idOf(window)].push_back(code);
  waitCheck();
}

inline vstr *counted(const char *text) { return vstrFromScribe(vscribeString(text), nullptr); }

// A path of this host in the toolkit's native text, as "Client Info"
// carries the program's directory and help file.
inline std::string nativeText(std::string path) {
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

class HelpBridgeTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    helptest::prepareStubs(home);
    codes().clear();
    noServerToStart();
  }
  void TearDown() override {
    helptest::endStubs(home);
    WindowTest::TearDown();
  }

  // "vmarlok" is the help stub, serving over `transport` ("dde": the
  // local transport).
  void useStub(const std::string &transport = "dde") {
    setenv("PATH", (std::string(HELP_STUB_DIRECTORY) + ":" + path_).c_str(), 1);
    setenv("VMARLOK_TRANSPORT", transport == "dde" ? "" : transport.c_str(), 1);
  }
  // No "vmarlok" can be found.
  void noServerToStart() { setenv("PATH", home.c_str(), 1); }

  // A new proxy whose notifications are recorded.
  vhelpRoot *proxy() {
    auto *made = reinterpret_cast<vhelpRoot *>(vinstanceCreate(vhelpNembraGetClass()));
    vhelpSetNotify(made, recordCode);
    return made;
  }
  // Runs the loop until the proxy has had `count` notifications.
  static bool awaitCodes(vhelpRoot *window, size_t count) {
    int32_t id = idOf(window);
    return waitUntil([id, count] { return codes()[id].size() >= count; });
  }
  // The keyword request that the stub answers with the result bits.
  static void keywordWithBits(vhelpRoot *window, int bits, const char *keyword = "index") {
    vstrGuard text(counted(keyword));
    vrect rect{0, 0, static_cast<int16_t>(((bits - idOf(window)) % 4 + 4) % 4), 20};
    vhelpSwitchKeyword(window, text.get(), &rect);
  }

  // The first request of a process without a server: the server started
  // is given the real time it needs to publish.
  void expectStart() { helptest::holdNextLookUntilPublished(home); }

  std::vector<std::string> stubLog() const { return helptest::stubLog(home); }
  bool stubLogged(const std::string &line) const { return helptest::stubLogged(home, line); }
  std::vector<pid_t> stubPids() const { return helptest::stubPids(home); }
  // The stub's lines that start with the text.
  std::vector<std::string> stubLinesStarting(const std::string &start) const {
    std::vector<std::string> found;
    for (const std::string &line : stubLog())
      if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
  }
  std::string reference() const { return home + "/vmarlok.tmp"; }

 private:
  std::string path_;
};

}  // namespace bridgetest
