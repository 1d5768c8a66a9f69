// Helpers of the channel tests: the events each channel received, running
// the event loop until a condition holds, and the echo peer in a process
// of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vevent.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"

extern char **environ;

namespace chantest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// The events every channel received, in order; a hook sees each as well.
struct Events {
  std::map<vcommChannel *, std::vector<int>> received;
  std::vector<vcommChannel *> order;  // in the order of their first event
  std::function<void(vcommChannel *, int)> hook;
  std::function<bool()> done;
  bool stopping = false;
};
inline Events &events() {
  static Events *e = new Events;
  return *e;
}

inline void checkDone() {
  Events &e = events();
  if (!e.stopping && e.done && e.done()) {
    e.stopping = true;
    veventStopMain();
  }
}

inline void record(vcommChannel *channel, int event) {
  std::vector<int> &got = events().received[channel];
  if (got.empty()) events().order.push_back(channel);
  got.push_back(event);
  if (events().hook) events().hook(channel, event);
  checkDone();
}

inline std::vector<int> &eventsOf(vcommChannel *channel) { return events().received[channel]; }

inline int countOf(vcommChannel *channel, int event) {
  int n = 0;
  for (int e : eventsOf(channel)) n += e == event;
  return n;
}

// The newest channel whose first event was "opened" and that is none of
// `own`: the end a listener accepted last.
inline vcommChannel *newestAccepted(const std::vector<vcommChannel *> &own) {
  const Events &e = events();
  for (auto channel = e.order.rbegin(); channel != e.order.rend(); ++channel) {
    if (std::find(own.begin(), own.end(), *channel) != own.end()) continue;
    if (e.received.at(*channel).front() == vcommEVENT_OPENED) return *channel;
  }
  return nullptr;
}

// Runs the event loop until `done` holds (checked after every channel
// event and once at the start).
inline void runUntil(std::function<bool()> done) {
  Events &e = events();
  e.done = std::move(done);
  e.stopping = false;
  if (e.done()) return;
  veventRunMain();
  e.done = nullptr;
}

// Each test's DDE rendezvous is its own scratch directory, so tests that
// run at the same time never meet.
inline void isolateDde() {
  char here[4096];
  if (getcwd(here, sizeof here)) setenv("NEMBRA_DDE_DIR", here, 1);
}

// A channel to the address, not yet open, reporting to record().
inline vcommChannel *channelTo(const char *transport, const std::string &location, const std::string &port) {
  vcommChannel *channel = vcommCreateChannel();
  if (*transport) vcommSetAddressTransport(&channel->remote, N(transport));
  if (!location.empty()) vcommSetAddressLocation(&channel->remote, vscribeString(location.c_str()));
  if (!port.empty()) vcommSetAddressPort(&channel->remote, vscribeString(port.c_str()));
  channel->callback = record;
  return channel;
}

inline vcommChannel *listenOn(const char *transport, const std::string &port = "") {
  vcommAddress address;
  vcommInitAddress(&address);
  vcommSetAddressTransport(&address, N(transport));
  if (!port.empty()) vcommSetAddressPort(&address, vscribeString(port.c_str()));
  vcommChannel *listener = vcommListen(&address, record);
  vcommClearAddress(&address);
  return listener;
}

// This computer's name as the DDE driver uses it.
inline std::string computerName() {
  char name[65];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? name : "";
}

// The echo service in a process of its own: started with the transports
// it listens on, it answers each one's port.
class Peer {
 public:
  explicit Peer(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv;
    std::string program = CHANNEL_ECHO_PROGRAM;
    argv.push_back(program.data());
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE *lines = fdopen(out[0], "r");
    char line[256];
    while (lines && std::fgets(line, sizeof line, lines)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text == "ready") {
        ready_ = true;
        break;
      }
      size_t blank = text.find(' ');
      if (blank != std::string::npos) ports_[text.substr(0, blank)] = text.substr(blank + 1);
    }
    if (lines) std::fclose(lines);
  }
  ~Peer() { stop(SIGKILL); }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool ready() const { return ready_; }
  std::string port(const std::string &transport) const {
    auto found = ports_.find(transport);
    return found == ports_.end() ? "" : found->second;
  }
  // Ends the process with the signal and reaps it.
  void stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
  std::map<std::string, std::string> ports_;
};

// `count` bytes of a pattern that does not repeat with a short period.
inline std::string patternBytes(size_t count, unsigned seed = 1) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (char &c : bytes) {
    state = state * 1103515245u + 12345u;
    c = (char)(state >> 16);
  }
  return bytes;
}

}  // namespace chantest
