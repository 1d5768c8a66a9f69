// The control socket's file and connections in process: made 0600 and
// removed again, never through a link nor over a live socket, a stale one
// replaced; one connection served at a time, each answered through the
// message loop; an over-long line ends a connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/control/control_int.h"
#include "platform/localsocket.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

using namespace platform::control;

namespace {

const char kPath[] = "ctl.sock";

// A socket of the test's own at the path: listening (a live program's) or
// not (a stale one's, whose program ended).
int ownSocket(const std::string &path, bool listening) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(platform::local::bindTo(fd, path), 0);
  if (listening) {
    EXPECT_EQ(listen(fd, 1), 0);
  }
  return fd;
}

int connectTo(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (platform::local::connectTo(fd, path) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  if (platform::controlWait) platform::controlWait();
}

void send(int fd, const std::string &text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
}

// What the client has received once `done` holds of it (or the loop has
// had many turns), and whether the server closed the connection.
struct Received {
  std::string text;
  bool closed = false;
};
Received receiveUntil(int fd, const std::function<bool(const Received &)> &done) {
  Received got;
  for (int round = 0; round < 200 && !done(got) && !got.closed; ++round) {
    pump();
    char buffer[8192];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        got.text.append(buffer, size_t(n));
      } else {
        if (n == 0) got.closed = true;
        break;
      }
    }
  }
  return got;
}

auto endsWith(const std::string &tail) {
  return [tail](const Received &got) {
    return got.text.size() >= tail.size() && got.text.compare(got.text.size() - tail.size(), tail.size(), tail) == 0;
  };
}

class ControlSocket : public ::testing::Test {
 protected:
  void TearDown() override { closeControl(); }

  // Opens the control socket at `path`: a socket for the user alone, on
  // which a client is answered.
  static void openAndAsk(const std::string &path) {
    std::string why;
    ASSERT_TRUE(openAt(path, &why)) << why;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    int client = connectTo(path);
    ASSERT_GE(client, 0);
    send(client, "presenting\n");
    EXPECT_EQ(receiveUntil(client, endsWith("ok\n")).text, "no\nok\n");
    close(client);
  }
};

TEST_F(ControlSocket, IsMadeForTheUserAloneAndRemovedWhenClosed) {
  ASSERT_NO_FATAL_FAILURE(openAndAsk(kPath));
  closeControl();
  struct stat st;
  EXPECT_NE(lstat(kPath, &st), 0);
}

// A program without a SIGTERM handler of its own gets one that removes the
// file, put in at the loop's first wait; the waits after it leave the
// handling of SIGTERM as the program set it (no system call per wait).
TEST_F(ControlSocket, TheTermHandlerIsPutInAtTheFirstWaitOnly) {
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &saved), 0);
  std::signal(SIGTERM, SIG_DFL);
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  pump();
  void (*put)(int) = std::signal(SIGTERM, SIG_DFL);
  EXPECT_NE(put, SIG_DFL) << "no handler at the first wait";
  pump();
  pump();
  EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL) << "a later wait put the handler in again";
  sigaction(SIGTERM, &saved, nullptr);
}

TEST_F(ControlSocket, ClosingLeavesAnotherProgramsFileAtThePath) {
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  unlink(kPath);
  int other = ownSocket(kPath, true);
  closeControl();
  struct stat st;
  EXPECT_EQ(lstat(kPath, &st), 0);
  close(other);
}

struct RefusalCase {
  const char *name;
  std::function<void()> prepare;
  const char *why;
};

TEST_F(ControlSocket, IsNeverMadeThroughALinkOverALiveSocketOrOverAnotherFile) {
  int live = -1;
  const RefusalCase cases[] = {
      {"a link to a free name", [] { ASSERT_EQ(symlink("elsewhere.sock", kPath), 0); }, "it is a symbolic link"},
      {"a link to a stale socket",
       [] {
         close(ownSocket("stale.sock", false));
         ASSERT_EQ(symlink("stale.sock", kPath), 0);
       },
       "it is a symbolic link"},
      {"a live socket", [&] { live = ownSocket(kPath, true); }, "a running program answers on it"},
      {"a plain file", [] { std::ofstream(kPath) << "data"; }, "a file that is not a socket is there"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    struct stat before;
    ASSERT_EQ(lstat(kPath, &before), 0);
    std::string why;
    EXPECT_FALSE(openAt(kPath, &why));
    EXPECT_EQ(why, c.why);
    struct stat after;
    ASSERT_EQ(lstat(kPath, &after), 0);  // left as it was
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(lstat("elsewhere.sock", &after), 0);
    if (live >= 0) close(live);
    live = -1;
    unlink(kPath);
    unlink("stale.sock");
  }
  // A name of its own too long for a socket's address even when reached
  // through its folder.
  std::string why;
  EXPECT_FALSE(openAt(std::string(sizeof(sockaddr_un::sun_path), 'x'), &why));
  EXPECT_EQ(why, std::strerror(ENAMETOOLONG));
  EXPECT_FALSE(openAt("", &why));
}

// A socket in a folder whose path is longer than a socket's address holds
// (a clone of the tree under a long path) is made, answered on, found live
// by a second open and removed, as anywhere else.
TEST_F(ControlSocket, AFolderOfAnyDepthHoldsTheSocket) {
  std::string folder = std::filesystem::current_path().string();
  while (folder.size() < 200) folder += "/" + std::string(50, 'f');
  std::filesystem::create_directories(folder);
  std::string path = folder + "/ctl.sock";
  ASSERT_NO_FATAL_FAILURE(openAndAsk(path));
  std::string why;
  struct stat st;
  int live = ownSocket(folder + "/other.sock", true);
  EXPECT_FALSE(openAt(folder + "/other.sock", &why));
  EXPECT_EQ(why, "a running program answers on it");
  close(live);
  ASSERT_TRUE(openAt(path, &why)) << why;
  closeControl();
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(ControlSocket, ReplacesAStaleSocket) {
  close(ownSocket(kPath, false));
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  int client = connectTo(kPath);
  ASSERT_GE(client, 0);
  send(client, "idle\n");
  EXPECT_EQ(receiveUntil(client, endsWith("ok\n")).text, "ok\n");
  close(client);
}

TEST_F(ControlSocket, ServesOneConnectionAtATime) {
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  int first = connectTo(kPath);
  ASSERT_GE(first, 0);
  send(first, "presenting\n");
  EXPECT_EQ(receiveUntil(first, endsWith("ok\n")).text, "no\nok\n");
  int second = connectTo(kPath);  // waits in the backlog
  ASSERT_GE(second, 0);
  send(second, "presenting\n");
  EXPECT_EQ(receiveUntil(second, endsWith("ok\n")).text, "");
  send(first, "idle\n");
  EXPECT_EQ(receiveUntil(first, endsWith("ok\n")).text, "ok\n");
  close(first);
  EXPECT_EQ(receiveUntil(second, endsWith("ok\n")).text, "no\nok\n");
  close(second);
}

TEST_F(ControlSocket, AnOverLongLineEndsTheConnectionUnanswered) {
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  int client = connectTo(kPath);
  ASSERT_GE(client, 0);
  send(client, "presenting\n" + std::string(kControlLineMax + 1, 'a') + "\npresenting\n");
  Received got = receiveUntil(client, [](const Received &) { return false; });
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(got.text, "no\nok\n");
  close(client);
  int next = connectTo(kPath);  // the socket serves the next client
  ASSERT_GE(next, 0);
  send(next, "presenting\n");
  EXPECT_EQ(receiveUntil(next, endsWith("ok\n")).text, "no\nok\n");
  close(next);
}

TEST_F(ControlSocket, AClientThatEndsItsSideStillGetsItsAnswers) {
  std::string why;
  ASSERT_TRUE(openAt(kPath, &why)) << why;
  int client = connectTo(kPath);
  ASSERT_GE(client, 0);
  SetTimer(nullptr, 0, 50, nullptr);
  send(client, "advance 60\nevents\n");
  shutdown(client, SHUT_WR);
  Received got = receiveUntil(client, [](const Received &) { return false; });
  EXPECT_EQ(got.text, "ok\nok\n");
  EXPECT_TRUE(got.closed);
  close(client);
}

TEST(ControlPath, PercentPBecomesTheProcessId) {
  EXPECT_EQ(expandPath("/tmp/ctl-%p.sock", 4242), "/tmp/ctl-4242.sock");
  EXPECT_EQ(expandPath("%p%p", 7), "77");
  EXPECT_EQ(expandPath("a%q%", 7), "a%q%");
  EXPECT_EQ(expandPath("plain", 7), "plain");
}

}  // namespace
