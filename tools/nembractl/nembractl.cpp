// nembractl [-t <seconds>] <socket> <request words...>
//
// Sends one request to a program's control socket (the words joined by one
// blank) and prints the answer's lines on the standard output, the last
// "ok" or "error <why>" left out (the error goes to the standard error).
// Exit status: 0 for "ok", 1 for "error ...", 2 when the socket cannot be
// reached (or the command line is wrong), 3 when no whole answer came
// within the time limit (default 30 seconds) or the program closed the
// connection first.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/localsocket.h"

namespace {

constexpr size_t kLineMax = 4096;

int usage() {
  std::fprintf(stderr, "usage: nembractl [-t <seconds>] <socket> <request words...>\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int arg = 1;
  long seconds = 30;
  if (arg < argc && std::strcmp(argv[arg], "-t") == 0) {
    if (arg + 1 >= argc) return usage();
    char *end = nullptr;
    seconds = std::strtol(argv[arg + 1], &end, 10);
    if (!*argv[arg + 1] || *end || seconds <= 0 || seconds > 86400) return usage();
    arg += 2;
  }
  if (argc - arg < 2) return usage();
  const char *path = argv[arg++];
  std::string line;
  for (; arg < argc; ++arg) {
    if (!line.empty()) line += ' ';
    line += argv[arg];
  }
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos || line.size() > kLineMax) {
    std::fprintf(stderr, "nembractl: a request is one line of at most %zu bytes\n", kLineMax);
    return 2;
  }
  // A path too long for a socket's address is reached through its folder.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || platform::local::connectTo(fd, path) != 0) {
    std::fprintf(stderr, "nembractl: cannot connect to %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  line += '\n';
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto left = [&]() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
  };
  for (size_t sent = 0; sent < line.size();) {
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, left()) != 1) {
      std::fprintf(stderr, "nembractl: the request could not be sent within %ld s\n", seconds);
      return 3;
    }
    ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "nembractl: the program closed the connection\n");
      return 3;
    }
    sent += static_cast<size_t>(n);
  }
  // Answer lines are printed as they come; the last says how it went.
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string answer = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (answer == "ok") return 0;
      if (answer.rfind("error", 0) == 0 && (answer.size() == 5 || answer[5] == ' ')) {
        std::fprintf(stderr, "%s\n", answer.c_str());
        return 1;
      }
      std::printf("%s\n", answer.c_str());
      std::fflush(stdout);
    }
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, left());
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1) {
      std::fprintf(stderr, "nembractl: no answer within %ld s\n", seconds);
      return 3;
    }
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "nembractl: the program closed the connection before answering\n");
      return 3;
    }
    pending.append(buffer, static_cast<size_t>(n));
  }
}
