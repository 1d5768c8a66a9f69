// The echo service in a process of its own, for the programs that talk to
// it (the channel tests and benchmarks): started with its arguments, it
// answers the port of each transport it listens on once it is ready.
#pragma once

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/support/peer_process.h"

class EchoProcess {
 public:
  // Starts the service; ready() waits for it.
  EchoProcess(const char *program, const std::vector<std::string> &arguments) : process_(program, arguments) {}

  // Whether the service came up: the first call reads its lines, one
  // "<transport> <port>" for each listener, then "ready" (an empty line
  // when it ended or said nothing in time).
  bool ready() {
    for (std::string text; !read_ && !(text = process_.line()).empty();) {
      if (text == "ready") {
        ready_ = true;
        break;
      }
      size_t blank = text.find(' ');
      if (blank != std::string::npos) ports_[text.substr(0, blank)] = text.substr(blank + 1);
    }
    read_ = true;
    return ready_;
  }
  // The port the service listens on for the transport ("" when none, or
  // before ready()).
  std::string port(const std::string &transport) const {
    auto found = ports_.find(transport);
    return found == ports_.end() ? "" : found->second;
  }
  // Ends the process with the signal and reaps it: its wait status, or -1
  // when it did not end in time (it is killed then).
  int stop(int signal) { return process_.end(signal); }
  // Reaps a process ended otherwise (a signal sent through its pid), as
  // stop() does.
  int wait() { return process_.wait(); }
  pid_t pid() const { return process_.pid(); }

 private:
  PeerProcess process_;
  bool read_ = false;
  bool ready_ = false;
  std::map<std::string, std::string> ports_;
};
