// The demo client as a real process against the help stub (started as
// "vmarlok" by the demo's first request, or found running): its argument
// errors, a request with no server to reach, the keyword asked with the
// client and its help file set introduced first, the window opened, the
// window the server closes (the stub's keyword "close 1"), and shutting
// the server down, over the local transport and over tcp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "session/tests/help/help_test.h"

extern char **environ;

namespace {

// What a finished run of the demo left.
struct Ran {
  int status = -1;  // the exit status, -1 when it did not exit by itself in time
  std::string out, err;
};

// Runs the demo with the arguments to its end, its output and error output
// read as they come; a run that has not ended after `ms` of real time is
// killed (the stub it talks to runs in real time too). A server the demo
// starts inherits its output, so the run ends when the demo does, not when
// its output does.
Ran runDemo(const std::vector<std::string> &arguments, int ms = 30000) {
  Ran ran;
  std::vector<std::string> words{HELP_DEMO_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return ran;
  if (pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(out[0]);
    close(out[1]);
    return ran;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  int ended = spawned == 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (ended < 0) {
    if (spawned == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    close(out[0]);
    close(err[0]);
    return ran;
  }

  auto drain = [](int fd, std::string *into) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) into->append(buffer, static_cast<size_t>(got));
  };
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool late = false;
  for (;;) {
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd ready[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {ended, POLLIN, 0}};
    if (remaining <= 0 || poll(ready, 3, static_cast<int>(remaining)) <= 0) {
      late = true;
      break;
    }
    drain(out[0], &ran.out);
    drain(err[0], &ran.err);
    if (ready[2].revents & POLLIN) break;
    // A pipe whose every writer is gone reads nothing more.
    if ((ready[0].revents & POLLHUP) && (ready[1].revents & POLLHUP)) break;
  }
  if (late) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  drain(out[0], &ran.out);
  drain(err[0], &ran.err);
  close(out[0]);
  close(err[0]);
  close(ended);
  if (!late && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

std::string asked(const std::string &word) { return "client: asking for the keyword \"" + word + "\"\n"; }
const std::string kOpened = "client: window 1 opened, topics shown\n";
const std::string kClosed = "client: window 1 closed by the server\n";

class HelpDemo : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::getenv("HOME");
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    helptest::prepareStubs(home_);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    noServerToStart();
  }
  void TearDown() override { helptest::endStubs(home_); }

  // "vmarlok" is the help stub, serving over `transport` ("dde": the
  // local transport).
  void useStub(const std::string &transport = "dde") {
    setenv("PATH", (std::string(HELP_STUB_DIRECTORY) + ":" + path_).c_str(), 1);
    setenv("VMARLOK_TRANSPORT", transport == "dde" ? "" : transport.c_str(), 1);
  }
  // No "vmarlok" can be found.
  void noServerToStart() { setenv("PATH", home_.c_str(), 1); }

  std::vector<std::string> stubLog() const { return helptest::stubLog(home_); }
  std::vector<pid_t> stubPids() const { return helptest::stubPids(home_); }
  bool awaitStubLine(const std::string &line) { return helptest::awaitStubLine(home_, line); }
  std::string reference() const { return home_ + "/vmarlok.tmp"; }

  std::string home_;

 private:
  std::string path_;
};

// Wrong arguments: a usage line on the error output, status 1, nothing
// asked and no server started (one could be).
TEST_F(HelpDemo, ArgumentErrorsNameThemselvesAndStartNothing) {
  useStub();
  const std::vector<std::string> rows[] = {
      {}, {"keyword"}, {"keyword", ""}, {"keyword", "a", "b"}, {"shutdown", "now"}, {"bogus"}, {"Keyword", "a"},
  };
  for (const auto &row : rows) {
    std::string shown;
    for (const std::string &word : row) shown += " \"" + word + "\"";
    SCOPED_TRACE("helpdemo" + shown);
    Ran ran = runDemo(row);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err.rfind("helpdemo: ", 0), 0u) << ran.err;
    EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << "one line: " << ran.err;
  }
  EXPECT_FALSE(helptest::exists(home_ + "/vmarlok.log")) << "no server was started";
}

// With no server running and none to start, the keyword fails at once; a
// shutdown finds nothing to ask, even with a server it could start.
TEST_F(HelpDemo, WithoutAServerTheRequestFails) {
  Ran keyword = runDemo({"keyword", "index"});
  EXPECT_EQ(keyword.status, 1);
  EXPECT_EQ(keyword.out, asked("index"));
  EXPECT_EQ(keyword.err, "helpdemo: no help server could be reached\n");

  useStub();
  Ran shutdown = runDemo({"shutdown"});
  EXPECT_EQ(shutdown.status, 1);
  EXPECT_EQ(shutdown.out, "");
  EXPECT_EQ(shutdown.err, "helpdemo: no help server is running\n");
  EXPECT_FALSE(helptest::exists(home_ + "/vmarlok.log")) << "no server was started";
}

class HelpDemoOnStub : public HelpDemo, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    HelpDemo::SetUp();
    useStub(GetParam());
  }
};

// The first request starts the server, introduces the client by its
// application name and the help file set the toolkit's lookup finds for it
// (lib/helpdemo.vhs of the build), then asks for the keyword on window 1
// without a placement. The server closing that window ends the run.
TEST_P(HelpDemoOnStub, TheServerClosingTheWindowEndsTheRun) {
  Ran ran = runDemo({"keyword", "close 1"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, asked("close 1") + kClosed);
  EXPECT_EQ(ran.err, "");

  ASSERT_TRUE(awaitStubLine("closed")) << "the session ends with the demo";
  std::vector<std::string> log = stubLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[2], "opened");
  const std::string info = "client info 256 \"helpdemo\" \"";
  ASSERT_EQ(log[3].rfind(info, 0), 0u) << log[3];
  EXPECT_NE(log[3].find("\\lib\\helpdemo.vhs\" for helpdemo"), std::string::npos) << log[3];
  EXPECT_EQ(log[4], "switch keyword 1 \"close 1\" 0 0 0 0 -> 1 for helpdemo");
  EXPECT_EQ(stubPids().size(), 1u);
}

// The stub answers window 1 with the shown bit alone: the window opened
// line, then the failure, named, and status 1.
TEST_P(HelpDemoOnStub, TheOpenedLineComesWithTheShownBit) {
  Ran ran = runDemo({"keyword", "bookmarks"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, asked("bookmarks") + kOpened);
  EXPECT_EQ(ran.err, "helpdemo: the help server showed no topics for the keyword \"bookmarks\"\n");
  EXPECT_TRUE(awaitStubLine("switch keyword 1 \"bookmarks\" 0 0 0 0 -> 1 for helpdemo"));
}

// A running server shut down by the demo: status 0, no output, the server
// gone with its reference file.
TEST_P(HelpDemoOnStub, ShutdownStopsTheRunningServer) {
  ASSERT_EQ(runDemo({"keyword", "close 1"}).status, 0);
  std::vector<pid_t> pids = stubPids();
  ASSERT_EQ(pids.size(), 1u);
  ASSERT_TRUE(helptest::exists(reference()));

  Ran ran = runDemo({"shutdown"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");
  EXPECT_TRUE(helptest::awaitExit(pids[0]));
  EXPECT_TRUE(awaitStubLine("exit " + std::to_string(pids[0])));
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(stubPids().size(), 1u) << "the shutdown started no server";
}

INSTANTIATE_TEST_SUITE_P(Transports, HelpDemoOnStub, testing::Values("dde", "tcp"),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
