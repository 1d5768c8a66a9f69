// Calls of the demo service (examples/session) in another process over
// sessions on "tcp" and "dde": a null call's round trip (p50 and p99 over
// 10,000 calls, one at a time), calls kept 100 in flight, and a 1 MiB
// string echoed. For scale, a raw TCP connection and a raw AF_UNIX stream
// to a forked process carry the same byte counts as the null call (16
// bytes out, 14 back) with blocking reads and writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_peers.h"
#include "examples/echo/echo_process.h"
#include "examples/session/demo_primitives.h"
#include "runtime/vevent.h"
#include "runtime/vstr.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kInFlight = 100;
constexpr size_t kRequestBytes = 16;  // a null call's invoke: header 9, name 7
constexpr size_t kReplyBytes = 14;    // its result: header 9, status 5

// Sorts the caller's samples in place and reads each percentile at a truncated index: with 10,000
// samples, p50 is element 4,999 (0.50 * 9,999 = 4,999.5) and p99 is element 9,899. An empty vector
// returns first, since size() - 1 would wrap around.
void reportPercentiles(benchmark::State &state, std::vector<double> &microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  auto at = [&](double fraction) { return microseconds[static_cast<size_t>(fraction * (microseconds.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// ---- sessions to the demo service ----------------------------------------------------------------

struct Run {
  vsession *session = nullptr;
  demo::Primitive primitive = demo::kNull;
  int total = 0;
  int inFlight = 1;
  // Also the index the next call gets; issued - done is the number of calls still waiting.
  int issued = 0;
  int done = 0;
  int failed = 0;
  vstr *argument = nullptr;  // for echoString
  // Indexed by the call number a statement carries in clientData.
  std::vector<Clock::time_point> sentAt;
  // In the order the calls completed, which need not be the order they were sent.
  std::vector<double> microseconds;
};
// The one batch under way, shared by issue() and the two callbacks. Connection and calls() each
// reset it, so only one batch can run at a time.
Run run;

void issue();

// Records one finished call, then either stops the event loop or sends the next. A failed call
// still counts as done, so a batch with failures also reaches its total and ends.
void completed(vsessionStatement *statement, vsessionStatementStatus *status) {
  auto call = static_cast<size_t>(statement->clientData);
  run.microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - run.sentAt[call]).count());
  if (*status != vsessionSTATUS_RESULT) run.failed++;
  if (*status == vsessionSTATUS_RESULT && run.primitive == demo::kEchoString) {
    vstr *echoed = nullptr;
    vsessionStatementGetResults(statement, &echoed);
    // Compares the lengths only, not the characters.
    if (vstrLength(echoed) != vstrLength(run.argument)) run.failed++;
    vstrDestroy(echoed);
  }
  if (++run.done == run.total)
    veventStopMain();
  else
    issue();
}

// Fills the window up to run.inFlight. With 100 in flight the first pass sends 100 calls, and each
// completion then makes room for one more, until `total` have been issued.
void issue() {
  while (run.issued < run.total && run.issued - run.done < run.inFlight) {
    vsessionStatement *statement = vsessionStatementCreate();
    statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
    statement->callback = completed;
    // The call's index, taken before the increment below; completed() uses it to find the start
    // time.
    statement->clientData = run.issued;
    vsessionStatementSetSession(statement, run.session);
    vsessionStatementSetSignature(statement, demo::signature(run.primitive));
    if (run.argument) vsessionStatementSetArguments(statement, run.argument);
    // Stamped before the send, so the latency includes the cost of sending. The count is raised
    // before the send as well.
    run.sentAt[static_cast<size_t>(run.issued++)] = Clock::now();
    vsessionStatementSend(statement);
  }
}

// Ends the wait in Connection's constructor whether or not the session opened. It stays installed
// afterwards, so a later event during a batch marks that batch failed and stops its loop early.
void notified(vsession *, int *event) {
  if (*event != vsessionEVENT_OPENED) run.failed++;
  veventStopMain();
}

// The demo service on the transport and a session to it, opened; null when
// either failed.
struct Connection {
  std::unique_ptr<EchoProcess> server;
  vsession *session = nullptr;
  explicit Connection(const char *transport) {
    isolateDde();
    server = std::make_unique<EchoProcess>(SESSION_DEMO_PROGRAM, std::vector<std::string>{"serve", transport});
    // The session stays null here, which is what the benchmarks test for.
    if (!server->ready()) return;
    session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
    session->notify = notified;
    vsessionSetReference(session, demo::referenceFromText(server->port(transport)));
    // Must come before the open: notified() reports through run.failed, and a failure left by an
    // earlier benchmark would look like a failed open.
    run = Run{};
    vsessionOpen(session);
    veventRunMain();
    if (run.failed) {
      vsessionDestroy(session);
      // Keeps the destructor from destroying the session a second time.
      session = nullptr;
    }
  }
  ~Connection() {
    // The session goes first; the server member is destroyed only after this body has run.
    if (session) vsessionDestroy(session);
  }
};

// `total` calls of the primitive, at most `inFlight` waiting at once.
bool calls(vsession *session, demo::Primitive primitive, int total, int inFlight, vstr *argument = nullptr) {
  // Drops the previous batch's figures, so a caller that wants the latencies must copy them before
  // its next call.
  run = Run{};
  run.session = session;
  run.primitive = primitive;
  run.total = total;
  run.inFlight = inFlight;
  run.argument = argument;
  // issue() writes by index, so the vector needs its full size before the first send.
  run.sentAt.resize(static_cast<size_t>(total));
  issue();
  veventRunMain();
  // Both tests are needed: a loop stopped early can leave calls that never completed.
  return run.failed == 0 && run.done == total;
}

void nullCalls(benchmark::State &state, const char *transport) {
  Connection connection(transport);
  if (!connection.session) return state.SkipWithError("the demo service did not answer");
  // These 200 samples never reach the report, because the next calls() resets the run.
  calls(connection.session, demo::kNull, 200, 1);  // warm-up
  std::vector<double> latencies;
  for (auto _ : state) {
    if (!calls(connection.session, demo::kNull, kCalls, 1)) return state.SkipWithError("a call failed");
    latencies.insert(latencies.end(), run.microseconds.begin(), run.microseconds.end());
  }
  reportPercentiles(state, latencies);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void pipelinedCalls(benchmark::State &state, const char *transport) {
  Connection connection(transport);
  if (!connection.session) return state.SkipWithError("the demo service did not answer");
  for (auto _ : state)
    if (!calls(connection.session, demo::kNull, kCalls, kInFlight)) return state.SkipWithError("a call failed");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void mebibyteEcho(benchmark::State &state, const char *transport) {
  Connection connection(transport);
  if (!connection.session) return state.SkipWithError("the demo service did not answer");
  std::string text(1 << 20, 'm');
  // Held here for the whole benchmark; run.argument only borrows it, and every iteration sends the
  // same string.
  vstrGuard argument(vstrFromScribe(vscribeSized(text.data(), text.size()), nullptr));
  for (auto _ : state)
    if (!calls(connection.session, demo::kEchoString, 1, 1, argument.get()))
      return state.SkipWithError("the echo failed");
  // Counted twice, once out and once back: 2,097,152 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()) * 2);
}

void BM_SessionNullCallTcp(benchmark::State &state) { nullCalls(state, "tcp"); }
void BM_SessionNullCallDde(benchmark::State &state) { nullCalls(state, "dde"); }
void BM_SessionPipelinedTcp(benchmark::State &state) { pipelinedCalls(state, "tcp"); }
void BM_SessionPipelinedDde(benchmark::State &state) { pipelinedCalls(state, "dde"); }
void BM_SessionMebibyteEchoTcp(benchmark::State &state) { mebibyteEcho(state, "tcp"); }
void BM_SessionMebibyteEchoDde(benchmark::State &state) { mebibyteEcho(state, "dde"); }
// One iteration already times 10,000 calls. Real time is used because much of the work happens in
// the other process, which this process's CPU time would miss.
BENCHMARK(BM_SessionNullCallTcp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionNullCallDde)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipelinedTcp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipelinedDde)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionMebibyteEchoTcp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionMebibyteEchoDde)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- raw ping-pongs of the same byte counts --------------------------------------------------------

bool fully(ssize_t (*io)(int, void *, size_t), int fd, char *buffer, size_t count) {
  // Repeats after a short count, as a stream may pass fewer bytes than asked. End of stream or an
  // error gives false.
  for (size_t done = 0; done < count;) {
    ssize_t n = io(fd, buffer + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
ssize_t readSome(int fd, void *buffer, size_t count) { return read(fd, buffer, count); }
// write() takes a const void *, so it needs this wrapper to fit the function pointer fully()
// shares between both directions.
ssize_t writeSome(int fd, void *buffer, size_t count) { return write(fd, buffer, count); }

// A forked process that answers every 16 bytes with 14 until `fd` closes.
pid_t forkResponder(int fd, int other) {
  pid_t pid = fork();
  if (pid == 0) {
    // With its own copy of the parent's end still open, the child would never see the end of the
    // stream.
    if (other >= 0) close(other);
    char buffer[kRequestBytes];
    while (fully(readSome, fd, buffer, kRequestBytes) && fully(writeSome, fd, buffer, kReplyBytes)) {
    }
    // Skips the exit handlers and buffered output inherited from the parent.
    _exit(0);
  }
  return pid;
}

// Takes over the socket and the child: it closes the one and reaps the other.
void rawPingPongs(benchmark::State &state, int mine, pid_t responder) {
  // Fifteen characters and the terminating zero make exactly 16 bytes.
  char buffer[kRequestBytes] = "0123456789abcde";
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      Clock::time_point start = Clock::now();
      if (!fully(writeSome, mine, buffer, kRequestBytes) || !fully(readSome, mine, buffer, kReplyBytes)) {
        state.SkipWithError("the raw exchange failed");
        break;
      }
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  // Must precede waitpid(): the responder leaves its loop only when its stream ends, so waiting
  // first would hang.
  close(mine);
  int status;
  waitpid(responder, &status, 0);
  reportPercentiles(state, latencies);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_RawTcpPingPong(benchmark::State &state) {
  int client, server;
  if (!rawTcpPair(&client, &server)) return state.SkipWithError("no connected sockets");
  pid_t responder = forkResponder(server, client);
  // Leaves the responder as the only holder of its end, so its death shows up here as an end of
  // stream, not an endless read.
  close(server);
  rawPingPongs(state, client, responder);
}
BENCHMARK(BM_RawTcpPingPong)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawUnixPingPong(benchmark::State &state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return state.SkipWithError("no socket pair");
  pid_t responder = forkResponder(pair[1], pair[0]);
  close(pair[1]);
  rawPingPongs(state, pair[0], responder);
}
BENCHMARK(BM_RawUnixPingPong)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
