// A test's client of a program's control socket: one request at a time,
// its answer's lines up to and including the last ("ok" or "error ...").
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/localsocket.h"

namespace controltest {

using Lines = std::vector<std::string>;

class Client {
 public:
  // Connects to the socket at `path`; an answer that does not come within
  // `waitMs` ends with "(no answer)".
  Client(const std::string &path, int waitMs) : waitMs_(waitMs) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (platform::local::connectTo(fd_, path) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
  bool connected() const { return fd_ >= 0; }
  // The answer; "(not sent)" when the request could not be sent, and
  // "(no answer)" last when the connection ended first or nothing came.
  Lines ask(const std::string &request) {
    std::string line = request + "\n";
    if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return {"(not sent)"};
    Lines answer;
    for (;;) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        answer.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        const std::string &last = answer.back();
        if (last == "ok" || last.rfind("error ", 0) == 0) return answer;
        continue;
      }
      pollfd ready{fd_, POLLIN, 0};
      char buffer[4096];
      ssize_t n = poll(&ready, 1, waitMs_) == 1 ? recv(fd_, buffer, sizeof buffer, 0) : -1;
      if (n <= 0) {
        answer.push_back("(no answer)");
        return answer;
      }
      pending_.append(buffer, size_t(n));
    }
  }

 private:
  int fd_ = -1;
  int waitMs_;
  std::string pending_;
};

}  // namespace controltest
