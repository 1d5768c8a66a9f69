// Helpers of the channel tests: the events each channel received (each
// looked at by waitUntil), and the echo peer in a process of its own.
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

#include <unistd.h>

#include "examples/echo/echo_process.h"
#include "platform/process.h"
#include "platform/tests/support/build_paths.h"
#include "platform/tests/support/wait_bound.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/tests/support/wait_until.h"
#include "runtime/vevent.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"

namespace chantest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// The events every channel received, in order; a hook sees each as well.
struct Events {
  std::map<vcommChannel *, std::vector<int>> received;
  std::vector<vcommChannel *> order;  // in the order of their first event
  std::function<void(vcommChannel *, int)> hook;
};
inline Events &events() {
  static Events *e = new Events;
  return *e;
}

inline void record(vcommChannel *channel, int event) {
  std::vector<int> &got = events().received[channel];
  if (got.empty()) events().order.push_back(channel);
  got.push_back(event);
  if (events().hook) events().hook(channel, event);
  waitCheck();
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

// The echo service in a process of its own.
class Peer : public EchoProcess {
 public:
  explicit Peer(std::vector<std::string> arguments) : EchoProcess(CHANNEL_ECHO_PROGRAM, std::move(arguments)) {}
};

// The tests' base: events cleared, a DDE rendezvous of the test's own, and
// the channels it made destroyed at its end.
class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    events() = Events{};
    isolateDde();
  }
  void TearDown() override {
    events().hook = nullptr;  // it may refer to the test's own variables
    for (vcommChannel *channel : made) vcommDestroyChannel(channel);
  }
  vcommChannel *keep(vcommChannel *channel) {
    made.push_back(channel);
    return channel;
  }
  // The channel a listener accepted last.
  vcommChannel *accepted() { return newestAccepted(made); }
  // Runs the loop until a listener accepts a new connection; keeps it.
  // Null when none came in time.
  vcommChannel *acceptNext() {
    vcommChannel *before = accepted();
    if (!waitUntil([&] { return accepted() != before; })) return nullptr;
    return keep(accepted());
  }
  std::vector<vcommChannel *> made;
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
