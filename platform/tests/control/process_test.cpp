// The control socket of a real program (the probe, platform/tests/control/
// probe.cpp) on the held clock: a client drives it, nembractl talks to it,
// and the socket file's life follows the program's.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/tests/support/build_paths.h"
#include "platform/tests/support/control_client.h"
#include "platform/tests/support/peer_process.h"
#include "platform/window.h"

namespace {

using Lines = std::vector<std::string>;

// A client of the probe's control socket.
class Client : public controltest::Client {
 public:
  explicit Client(const std::string &path) : controltest::Client(path, PeerProcess::kWaitMs) {}
};

bool has(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target does
// not.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A program ended by a signal gives -1, which no real exit status (0 to 255) can equal.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The probe on the held clock, its socket at `control` ("%p" allowed).
struct Probe {
  // Both variables are set before the process starts, so that it inherits them. They stay set in
  // the test process until the next Probe overwrites them.
  explicit Probe(const char *control) {
    setenv("NEMBRA_CLOCK", "virtual", 1);
    setenv("NEMBRA_CONTROL", control, 1);
    process = std::make_unique<PeerProcess>(CONTROL_PROBE, std::vector<std::string>{});
  }
  std::unique_ptr<PeerProcess> process;
};

// The name that "probe-%p.sock" becomes: process 4242 has "probe-4242.sock".
std::string pidPath(const PeerProcess &process) { return "probe-" + std::to_string(process.pid()) + ".sock"; }

TEST(ControlProgram, AScriptDrivesTheProgramOnTheHeldClock) {
  Probe probe("probe-%p.sock");
  // The probe prints this once its window is up, so waiting for it keeps the checks below from
  // running too early.
  ASSERT_EQ(probe.process->line(), "ready");
  std::string path = pidPath(*probe.process);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The permissions must be exactly read and write for the owner, with nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  {
    Client client(path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.ask("presenting"), (Lines{"no", "ok"}));
    EXPECT_EQ(client.ask("idle"), (Lines{"ok"}));
    Lines windows = client.ask("windows");
    // One line for the single window, and the closing "ok".
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(std::regex_match(windows[0], std::regex("0x[0-9a-f]+ \"Control Probe\" 40 30 320 200 shown")))
        << windows[0];
    EXPECT_EQ(client.ask("events"), (Lines{"opened \"Control Probe\"", "ok"}));

    // The point is on the screen and inside the window, which spans 40 to 359 across and 30 to 229
    // down. The probe shows client coordinates, which depend on the frame's size, so the pattern
    // below leaves the numbers open.
    EXPECT_EQ(client.ask("click 200 150"), (Lines{"ok"}));
    EXPECT_EQ(client.ask("idle"), (Lines{"ok"}));
    Lines events = client.ask("events");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::regex_match(events[0], std::regex("retitled \"Clicked [0-9]+ [0-9]+\""))) << events[0];

    EXPECT_EQ(client.ask("key Ctrl+O"), (Lines{"ok"}));
    EXPECT_EQ(client.ask("idle"), (Lines{"ok"}));
    events = client.ask("events");
    // 79 is the code of 'O'. Ctrl going down is a key message of its own, so the wanted title is
    // searched for rather than the whole list compared.
    EXPECT_TRUE(has(events, "retitled \"Key 79 with Ctrl\"")) << events.size();
    EXPECT_EQ(std::count(events.begin(), events.end(), "beep"), 2);  // Ctrl, O

    // The timer is due 5 s after the start: nothing moves the clock but
    // the client.
    EXPECT_EQ(client.ask("advance 4999"), (Lines{"ok"}));
    EXPECT_EQ(client.ask("events"), (Lines{"ok"}));
    EXPECT_EQ(client.ask("advance 1"), (Lines{"ok"}));
    EXPECT_EQ(client.ask("events"), (Lines{"opened \"Timer Fired\"", "ok"}));
    windows = client.ask("windows");
    ASSERT_EQ(windows.size(), 3u);
    // The newer window is listed first, ahead of the main one.
    EXPECT_NE(windows[0].find("\"Timer Fired\" 400 300 160 100 shown"), std::string::npos) << windows[0];

    EXPECT_EQ(client.ask("screenshot shot.png"), (Lines{"ok"}));
    platform::gdi::Picture picture;
    // The relative name has to mean the same file here and in the probe, so both need the same
    // working directory.
    ASSERT_TRUE(platform::gdi::pictureReadPng("shot.png", picture));
    EXPECT_EQ(picture.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(picture.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(client.ask("screenshot no/such/folder/shot.png"),
              (Lines{"error cannot write the screen to no/such/folder/shot.png"}));
  }

  // nembractl, once the client above has gone (one connection at a time).
  struct ToolCase {
    std::vector<std::string> arguments;
    int status;
    // The first line the tool prints, or empty when it prints none.
    const char *printed;
  };
  // Status 0 is a request that succeeded, 1 one the program answered with an error, and 2 a socket
  // that cannot be reached or a command line without a request.
  const ToolCase tools[] = {
      {{path, "presenting"}, 0, "no"},
      {{"-t", "5", path, "idle"}, 0, ""},
      {{path, "no", "such", "request"}, 1, ""},
      {{"missing.sock", "idle"}, 2, ""},
      {{path}, 2, ""},
  };
  for (const ToolCase &tool : tools) {
    SCOPED_TRACE(tool.arguments.back());
    PeerProcess run(NEMBRACTL, tool.arguments);
    EXPECT_EQ(run.line(), tool.printed);
    // Waiting for each run to end frees the connection for the next one.
    EXPECT_EQ(exitStatus(run.wait()), tool.status);
  }

  Client client(path);
  // Closing this window does not end the probe: only the main window carries the user data 1 that
  // makes WM_DESTROY post the quit message.
  EXPECT_EQ(client.ask("close \"Timer Fired\""), (Lines{"ok"}));
  EXPECT_EQ(client.ask("idle"), (Lines{"ok"}));
  EXPECT_EQ(client.ask("events"), (Lines{"closed \"Timer Fired\"", "ok"}));
  // Its title is what the last key made it.
  EXPECT_EQ(client.ask("close \"Key 79 with Ctrl\""), (Lines{"ok"}));
  // The exit is awaited first, since the socket file need not be gone while the program is still
  // ending.
  EXPECT_EQ(exitStatus(probe.process->wait()), 0);
  EXPECT_FALSE(exists(path));
}

TEST(ControlTool, AConnectionClosedBeforeTheAnswerIsNoAnswer) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "mute.sock");
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // The socket listens before the tool starts, so its connection can queue until accept4 takes it.
  ASSERT_EQ(listen(listener, 1), 0);
  PeerProcess run(NEMBRACTL, {"mute.sock", "idle"});
  int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  char line[16] = {};
  pollfd ready{served, POLLIN, 0};
  // The limit keeps a silent tool from blocking the recv below for ever.
  ASSERT_EQ(poll(&ready, 1, PeerProcess::kWaitMs), 1);
  // Five bytes are "idle" and its newline. One byte of the zeroed buffer is held back so that the
  // text stays terminated.
  EXPECT_EQ(recv(served, line, sizeof line - 1, 0), 5);
  EXPECT_STREQ(line, "idle\n");
  // MSG_NOSIGNAL turns a tool that has already gone into a failed check instead of a SIGPIPE that
  // would kill the test.
  ASSERT_EQ(send(served, "half", 4, MSG_NOSIGNAL), 4);  // no whole line
  close(served);
  // 3 sets a lost answer apart from an error answer (1) and from a failed connection (2).
  EXPECT_EQ(exitStatus(run.wait()), 3);
  close(listener);
}

TEST(ControlProgram, SigtermRemovesTheSocket) {
  Probe probe("probe-%p.sock");
  ASSERT_EQ(probe.process->line(), "ready");
  std::string path = pidPath(*probe.process);
  {
    // A full question and answer shows the program serving its socket before the signal is sent.
    Client client(path);
    ASSERT_EQ(client.ask("idle"), (Lines{"ok"}));
  }
  int status = probe.process->end(SIGTERM);
  // The program must still die of the signal itself, not exit normally after removing the socket,
  // so that its parent sees the true cause.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(exists(path));
}

TEST(ControlProgram, ALiveSocketStaysAStaleOneIsReplacedALinkIsRefused) {
  Probe first("shared.sock");
  ASSERT_EQ(first.process->line(), "ready");
  // The first probe is listening on this name, so the second must give up: no "ready", and status
  // 1.
  Probe second("shared.sock");
  EXPECT_EQ(second.process->line(), "");
  EXPECT_EQ(exitStatus(second.process->wait()), 1);
  {
    Client client("shared.sock");  // the first still answers there
    EXPECT_EQ(client.ask("presenting"), (Lines{"no", "ok"}));
  }
  first.process->killNow();  // leaves its socket behind
  // The next step means something only if the killed probe's file is still lying there.
  ASSERT_TRUE(exists("shared.sock"));
  Probe third("shared.sock");
  ASSERT_EQ(third.process->line(), "ready");
  {
    Client client("shared.sock");
    EXPECT_EQ(client.ask("presenting"), (Lines{"no", "ok"}));
    EXPECT_EQ(client.ask("close \"Control Probe\""), (Lines{"ok"}));
  }
  EXPECT_EQ(exitStatus(third.process->wait()), 0);
  EXPECT_FALSE(exists("shared.sock"));

  // The link's target does not exist. A program that followed the link would create its socket at
  // "elsewhere.sock", which the last check rules out.
  ASSERT_EQ(symlink("elsewhere.sock", "linked.sock"), 0);
  Probe linked("linked.sock");
  EXPECT_EQ(linked.process->line(), "");
  EXPECT_EQ(exitStatus(linked.process->wait()), 1);
  struct stat st;
  // The refused link must be left as it was, neither removed nor replaced by a socket.
  EXPECT_EQ(lstat("linked.sock", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(exists("elsewhere.sock"));
}

}  // namespace
