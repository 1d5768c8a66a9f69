// Round trips of a 16-byte message to an echo process: through channels
// over "tcp" and "dde" (the echo service of examples/echo), and, for
// scale, through a raw TCP connection and a raw AF_UNIX stream to a forked
// process that echoes with blocking reads and writes. The channel figures
// include the event loop's passes that carry each message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_peers.h"
#include "examples/echo/echo_process.h"
#include "platform/process.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "session/channel/vcomm.h"

namespace {

constexpr long kMessage = 16;

// ---- channels to the echo service

void onEvent(vcommChannel *, int event) {
  if (event == vcommEVENT_READ_DONE) veventStopMain();
}

void channelRoundTrips(benchmark::State &state, const char *transport) {
  isolateDde();
  EchoProcess echo(CHANNEL_ECHO_PROGRAM, {transport});
  if (!echo.ready()) {
    state.SkipWithError("the echo service did not start");
    return;
  }
  vcommChannel *channel = vcommCreateChannel();
  vcommSetAddressTransport(&channel->remote, vnameInternLiteral(transport));
  if (std::strcmp(transport, "dde") == 0) {
    char computer[65];
    DWORD size = sizeof computer;
    if (GetComputerNameA(computer, &size)) vcommSetAddressLocation(&channel->remote, vscribeString(computer));
  } else {
    vcommSetAddressLocation(&channel->remote, vscribeLiteral("127.0.0.1"));
  }
  vcommSetAddressPort(&channel->remote, vscribeString(echo.port(transport).c_str()));
  channel->callback = onEvent;
  vcommOpen(channel);
  char message[kMessage] = "0123456789abcde";
  char reply[kMessage];
  for (auto _ : state) {
    // The reply's read waits before the message goes: it completes with
    // event 4, which stops the loop.
    if (vcommRead(channel, reply, kMessage) < kMessage) {
      vcommWrite(channel, message, kMessage);
      veventRunMain();
    }
  }
  if (std::memcmp(reply, message, kMessage) != 0) state.SkipWithError("the reply differs");
  vcommDestroyChannel(channel);
  state.SetItemsProcessed(state.iterations());
}

void BM_ChannelRoundTripTcp(benchmark::State &state) { channelRoundTrips(state, "tcp"); }
BENCHMARK(BM_ChannelRoundTripTcp)->UseRealTime();

void BM_ChannelRoundTripDde(benchmark::State &state) { channelRoundTrips(state, "dde"); }
BENCHMARK(BM_ChannelRoundTripDde)->UseRealTime();

// ---- raw sockets

bool exchange(int fd, char *buffer) {
  for (long done = 0; done < kMessage;) {
    ssize_t n = write(fd, buffer + done, (size_t)(kMessage - done));
    if (n <= 0) return false;
    done += n;
  }
  for (long done = 0; done < kMessage;) {
    ssize_t n = read(fd, buffer + done, (size_t)(kMessage - done));
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// A forked process that echoes on `fd` until it closes.
pid_t forkEcho(int fd, int other) {
  pid_t pid = fork();
  if (pid == 0) {
    if (other >= 0) close(other);
    char buffer[kMessage];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) _exit(0);
      for (ssize_t done = 0; done < n;) {
        ssize_t m = write(fd, buffer + done, (size_t)(n - done));
        if (m <= 0) _exit(0);
        done += m;
      }
    }
  }
  return pid;
}

void rawRoundTrips(benchmark::State &state, int mine, pid_t echo) {
  char buffer[kMessage] = "0123456789abcde";
  for (auto _ : state) {
    if (!exchange(mine, buffer)) {
      state.SkipWithError("the raw exchange failed");
      break;
    }
  }
  close(mine);
  int status;
  waitpid(echo, &status, 0);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawTcpRoundTrip(benchmark::State &state) {
  int client, server;
  if (!rawTcpPair(&client, &server)) {
    state.SkipWithError("no connected sockets");
    return;
  }
  pid_t echo = forkEcho(server, client);
  close(server);
  rawRoundTrips(state, client, echo);
}
BENCHMARK(BM_RawTcpRoundTrip)->UseRealTime();

void BM_RawUnixRoundTrip(benchmark::State &state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  pid_t echo = forkEcho(pair[1], pair[0]);
  close(pair[1]);
  rawRoundTrips(state, pair[0], echo);
}
BENCHMARK(BM_RawUnixRoundTrip)->UseRealTime();

}  // namespace
