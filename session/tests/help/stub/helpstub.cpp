// A stand-in for the help server "vmarlok": the start-up and shut-down of
// the help server's service (vhelpprocessStartService and
// vhelpprocessStopService) around the event loop, with handlers that
// record what clients ask (help_recorder.h beside this file). It is built
// as "vmarlok" in a folder of its own, which the help tests, the bridge's
// tests and the help benchmark put first on PATH, so that clients start it
// as they would start the server.
//
// It appends its lines to "vmarlok.log" in the home directory (HOME):
//   start <pid>
//   service <pid>        its service is published; then the recorder's lines
//   no service <pid>     a reference file said another server runs: it ends
//   exit <pid>           after its shut-down (reference file removed)
//   die <pid>            an "Open File" of the path "die": it ends at once,
//                        without a reply, and leaves its reference file
// It serves until "vkelShutdownService" or a signal stops its event loop,
// or until the process named by VMARLOK_STUB_OWNER (a test) is gone.
// With VMARLOK_TRANSPORT set ("tcp"), its service is on that transport
// instead of the local one.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/vevent.h"
#include "runtime/vmain.h"
#include "runtime/vtimer.h"
#include "session/help/vhelpprocess.h"
#include "session/tests/help/stub/help_recorder.h"

namespace {

std::string &logPath() {
  static auto *path = new std::string;
  return *path;
}

// One whole line per write, so that lines of two stubs never mix.
void logLine(const std::string &line) {
  int fd = open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

std::string withPid(const char *what) { return std::string(what) + " " + std::to_string(getpid()); }

// Ends the stub once the test that started it is gone: the stub is nobody's
// child and would otherwise outlive a test that crashed.
void watchOwner(vtimer *timer) {
  auto owner = static_cast<pid_t>(timer->data);
  if (kill(owner, 0) != 0 && errno == ESRCH) veventStopMain();
}

}  // namespace

int helpsrvMain(int, char **) {
  const char *home = std::getenv("HOME");
  logPath() = std::string(home ? home : ".") + "/vmarlok.log";
  logLine(withPid("start"));
  helprecorder::sink() = logLine;
  helprecorder::dying() = [] {
    logLine(withPid("die"));
    _exit(0);
  };
  const char *transport = std::getenv("VMARLOK_TRANSPORT");
  vservice *service = vhelpprocessStartServiceOn(&helprecorder::hooks(), transport && *transport ? transport : nullptr);
  if (!service) {
    logLine(withPid("no service"));
    vmainExit(0);
  }
  logLine(withPid("service"));
  vtimer owner;
  vtimerInit(&owner);
  if (const char *text = std::getenv("VMARLOK_STUB_OWNER")) {
    owner.callback = watchOwner;
    owner.data = static_cast<vword>(std::strtol(text, nullptr, 10));
    owner.seconds = 1;
    vtimerSetRepeating(&owner, 1);
    vtimerStart(&owner);
  }
  veventRunMain();
  vtimerStop(&owner);
  vhelpprocessStopService(service);
  helprecorder::freeContexts();
  logLine(withPid("exit"));
  vmainExit(0);
}
