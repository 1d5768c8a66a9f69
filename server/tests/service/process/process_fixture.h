// What the tests of the help server as real processes share: the program
// <build>/server/vmarlok started on the held clock (NEMBRA_CLOCK=virtual)
// with its control socket in the test's scratch folder and the test's home
// as its own, so that its reference file is the one this process reads; a
// client of the control socket; a help session of this process to it (the
// client side of the help protocol, its hooks recorded); and the documents
// the requests name: "Service Guide" (Intro and App with the keyword
// "printing", Intro alone with "one"; App, App Dialog and App Dialog Item
// under the contexts "app", "appdialog" and "appdialogitem"), its set
// "guide.vhs", and a text file that is no document.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "platform/tests/support/control_client.h"
#include "server/tests/support/service_guide.h"
#include "session/tests/help/help_test.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace proctest {

using Lines = std::vector<std::string>;

inline constexpr const char *kGuide = servertest::kServiceGuide;

// How long, in real time, a test waits for a process to do what it was
// asked (the program runs under the sanitizers).
inline constexpr int kWaitMs = 20000;

inline bool has(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of `lines` that contain `part`.
inline Lines containing(const Lines &lines, const std::string &part) {
  Lines found;
  for (const std::string &line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// A field of /proc/<pid>/status, in kB ("VmRSS", "VmHWM"), or -1.
inline long statusField(pid_t pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// A client of the server's control socket.
class Control : public controltest::Client {
 public:
  explicit Control(const std::string &path) : controltest::Client(path, kWaitMs) {}
  // The answer's lines before its "ok" (a failure is noted).
  Lines lines(const std::string &request) {
    Lines answer = ask(request);
    EXPECT_EQ(answer.empty() ? "" : answer.back(), "ok") << request;
    if (!answer.empty()) answer.pop_back();
    return answer;
  }
};

// An attribute of the service's reference (vsessionATTRIBUTE_PORT, ...),
// as the reference file gives it; "" when there is none.
inline std::string referenceAttribute(int index) {
  vinstance *reference = vhelpprocessReadReference();
  if (!reference) return "";
  vguard<vsession, vsessionDestroy> session(reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass())));
  vsessionSetReference(session.get(), reference);
  vscribe *text = vsessionGetAttributeText(session.get(), vsessionGetAttributeName(index));
  if (!text) return "";
  vstrGuard value(vstrFromScribe(text, nullptr));
  return std::string(value.get(), vstrLength(value.get()));
}

// The title of each line of `windows`, in order.
inline Lines titles(const Lines &windows) {
  Lines found;
  for (const std::string &line : windows) {
    size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) found.push_back(line.substr(open + 1, close - open - 1));
  }
  return found;
}

// The window lines without their handles (a window made again has a new
// one).
inline Lines withoutHandles(const Lines &windows) {
  Lines found;
  for (const std::string &line : windows) found.push_back(line.substr(line.find(' ') + 1));
  return found;
}

// The frame rectangle of the window line: x, y, w, h.
struct Frame {
  int x = 0, y = 0, w = 0, h = 0;
  bool shown = false;
};
inline Frame frameOf(const std::string &line) {
  Frame frame;
  size_t close = line.rfind('"');
  if (close == std::string::npos) return frame;
  char state[16] = {};
  if (std::sscanf(line.c_str() + close + 1, " %d %d %d %d %15s", &frame.x, &frame.y, &frame.w, &frame.h, state) == 5)
    frame.shown = std::string(state) == "shown";
  return frame;
}

// A server process started by a test: its pid, its control socket and what
// it wrote on its standard error (a file in the scratch folder).
class Server {
 public:
  Server() = default;
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  ~Server() { kill9(); }

  // Starts `program` (the server by default) with the arguments, on the
  // held clock, serving over `transport` ("dde" or "tcp"). False when it
  // could not be started.
  bool start(const std::vector<std::string> &arguments, const std::string &transport,
             const std::string &program = HELP_SERVER_PROGRAM) {
    static int made = 0;
    std::string here = std::filesystem::current_path().string();
    errPath_ = here + "/vmarlok-" + std::to_string(++made) + ".err";
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    setenv("NEMBRA_CLOCK", "virtual", 1);
    setenv("NEMBRA_CONTROL", (here + "/vmarlok-%p.sock").c_str(), 1);
    setenv("VMARLOK_TRANSPORT", transport == "tcp" ? "tcp" : "", 1);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Killed with the test, even one that aborted or ran out of time.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      // The signals that end the server reach it as they would from a
      // terminal, whatever the test runner ignores.
      for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(number, SIG_DFL);
      sigset_t none_blocked;
      sigemptyset(&none_blocked);
      sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
      int none = open("/dev/null", O_WRONLY);
      dup2(none, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err);
    unsetenv("NEMBRA_CONTROL");
    unsetenv("NEMBRA_CLOCK");
    if (pid_ < 0) pid_ = 0;
    socket_ = here + "/vmarlok-" + std::to_string(pid_) + ".sock";
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !exited_; }
  std::string err() const { return helptest::readBytes(errPath_); }

  // The control socket, connected once it is there (a new connection after
  // the last one was dropped).
  Control &control() {
    if (!control_ || !control_->connected()) {
      std::string folder = std::filesystem::current_path().string();
      EXPECT_TRUE(helptest::awaitFolder(folder, [&] { return helptest::exists(socket_) || !alive(); }, kWaitMs))
          << "no control socket";
      // The file is there once bound, a moment before the program listens:
      // connecting is tried again, for kWaitMs at most.
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      for (;;) {
        control_ = std::make_unique<Control>(socket_);
        if (control_->connected() || !alive() || std::chrono::steady_clock::now() > end) break;
        poll(nullptr, 0, 5);
      }
    }
    return *control_;
  }
  void dropControl() { control_.reset(); }
  const std::string &socketPath() const { return socket_; }

  // Waits, in real time and at most `ms`, for the process to end: its exit
  // status, or -1 (still running, or ended by a signal).
  int awaitExit(int ms = kWaitMs) {
    if (pid_ <= 0) return -1;
    if (!exited_) {
      if (!helptest::awaitExit(pid_, ms)) return -1;
      int status = 0;
      if (waitpid(pid_, &status, 0) != pid_) return -1;
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      control_.reset();
    }
    return status_;
  }
  // Whether the process still runs (it is not reaped here).
  bool alive() const {
    if (pid_ <= 0 || exited_) return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  void kill9() {
    control_.reset();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      exited_ = true;
    }
  }

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
  int status_ = -1;
  std::string socket_, errPath_;
  std::unique_ptr<Control> control_;
};

// The fixture: the home and the client of the help tests, the guide's
// documents in the scratch folder, and servers started on demand (each
// killed at the end if it still runs).
class ProcessTest : public helptest::HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    findServerIn(home());  // a client never starts a server of its own
    writeDocument(kGuide, "guide.vhd");
    writeDocument("@set Guide\n@entry document path " + here("guide.vhd") + "\n", "guide.vhs");
    helptest::writeBytes(here("notes.txt"), "plain text, no document\n");
  }
  void TearDown() override {
    vhelpclientSetHooks(nullptr);
    servers_.clear();
    HelpTest::TearDown();
  }

  static std::string here(const std::string &name) { return std::filesystem::current_path().string() + "/" + name; }
  static void writeDocument(const std::string &source, const std::string &path) {
    std::string error;
    ASSERT_TRUE(mkhelpdoc::buildText(source, path + ".txt", here(path), vresourceFORMAT_CHUNK, &error)) << error;
  }

  // A server started with the arguments over the transport; the test fails
  // when it could not be started.
  Server &startServer(const std::vector<std::string> &arguments = {}, const std::string &transport = "dde",
                      const std::string &program = HELP_SERVER_PROGRAM) {
    servers_.push_back(std::make_unique<Server>());
    Server &server = *servers_.back();
    EXPECT_TRUE(server.start(arguments, transport, program)) << program;
    return server;
  }
  // A server serving over the transport, once its reference file is there
  // and it is idle.
  Server &startServing(const std::string &transport = "dde") {
    Server &server = startServer({}, transport);
    EXPECT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }))
        << "no reference file was published";
    EXPECT_TRUE(server.alive()) << server.err();
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
    return server;
  }

  // The help session of this process to the running server, introduced
  // with the guide's set (or `set`, "" for none).
  vsession *openSession(const std::string &set = "guide.vhs") {
    vsession *session = vhelpclientGetSession(0, "reader", set.empty() ? "" : here(set).c_str());
    EXPECT_NE(session, nullptr);
    return session;
  }

  // Sends a request for the window on the session and runs this process's
  // loop until it is answered: the outcome, or -(failure status) - 1 when
  // it failed.
  int request(vsession *session, vsignature *signature, int32_t id,
              const std::function<void(vsessionStatement *)> &arguments) {
    helptest::heard().outcomes.erase(id);
    helptest::heard().failures.erase(id);
    size_t tocs = helptest::heard().tocs.size();
    vsessionStatement *statement = vhelpclientCreateStatement(session, signature, id);
    arguments(statement);
    vsessionStatementSend(statement);
    bool answers = signature != vhelpprocessGetOpenTOCSignature() && signature != vhelpprocessGetCloseWindowSignature();
    if (!answers) {
      // Close Window and Open TOC answer nothing but their completion.
      if (signature == vhelpprocessGetOpenTOCSignature())
        waitUntil([&] { return helptest::heard().tocs.size() > tocs || helptest::heard().failures.count(id); });
      if (helptest::heard().failures.count(id)) return -static_cast<int>(helptest::heard().failures[id]) - 1;
      return 0;
    }
    waitUntil([&] { return helptest::heard().outcomes.count(id) || helptest::heard().failures.count(id); });
    if (helptest::heard().failures.count(id)) return -static_cast<int>(helptest::heard().failures[id]) - 1;
    return helptest::heard().outcomes[id];
  }
  int openFile(vsession *session, int32_t id, const std::string &path, int32_t flag, vrect rect) {
    return request(session, vhelpprocessGetOpenFileSignature(), id, [&](vsessionStatement *s) {
      vstrGuard text(vstrFromBytes(path.data(), path.size()));
      vsessionStatementSetArguments(s, text.get(), flag, &rect);
    });
  }
  int keyword(vsession *session, int32_t id, const std::string &word, vrect rect = {0, 0, 0, 0}) {
    return request(session, vhelpprocessGetSwitchKeywordSignature(), id, [&](vsessionStatement *s) {
      vstrGuard text(vstrFromBytes(word.data(), word.size()));
      vsessionStatementSetArguments(s, id, text.get(), &rect);
    });
  }
  int nested(vsession *session, int32_t id, const std::vector<std::string> &names, vrect rect = {0, 0, 0, 0}) {
    return request(session, vhelpprocessGetSwitchNestedContextsSignature(), id, [&](vsessionStatement *s) {
      std::vector<vstrGuard> held;
      std::vector<const vstr *> array;
      for (const std::string &name : names) {
        held.emplace_back(vstrFromBytes(name.data(), name.size()));
        array.push_back(held.back().get());
      }
      vsessionStatementSetArguments(s, id, static_cast<int32_t>(array.size()), array.empty() ? nullptr : array.data(),
                                    &rect);
    });
  }
  void openTOC(vsession *session, int32_t id, vrect rect = {0, 0, 0, 0}) {
    EXPECT_EQ(request(session, vhelpprocessGetOpenTOCSignature(), id,
                      [&](vsessionStatement *s) { vsessionStatementSetArguments(s, id, &rect); }),
              0);
  }
  void closeWindow(vsession *session, int32_t id) {
    request(session, vhelpprocessGetCloseWindowSignature(), id,
            [&](vsessionStatement *s) { vsessionStatementSetArguments(s, id); });
  }
  // Asks the server to shut down (the session's end is heard in
  // helptest::heard().events).
  void shutdown(vsession *session) {
    helptest::listenToSession(session);
    helptest::heard().events.clear();
    vsessionSend(session, vhelpclientCreateStatement(session, vkelGetShutdownSignature(), 99));
  }

  // The ids the server closed on this client, in order.
  static const std::vector<int32_t> &echoed() { return helptest::heard().closed; }

  // The windows the server shows, front to back, once it is idle (the
  // application's one-point task window left out).
  static Lines shownWindows(Server &server) {
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
    Lines all = server.control().lines("windows"), shown;
    for (const std::string &line : all) {
      Frame frame = frameOf(line);
      if (frame.shown && frame.w > 1 && frame.h > 1) shown.push_back(line);
    }
    return shown;
  }

 private:
  std::vector<std::unique_ptr<Server>> servers_;
};

// Each case over the local transport and over tcp.
class OverTransport : public ProcessTest, public testing::WithParamInterface<std::string> {};

inline std::string transportName(const testing::TestParamInfo<std::string> &info) { return info.param; }

}  // namespace proctest
