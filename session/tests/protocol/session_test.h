// Helpers of the session tests: running the event loop until a condition
// holds, the notifications every session received, statements with a
// recording callback, services in this process, and the demo service in a
// process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "examples/echo/echo_process.h"
#include "examples/session/demo_primitives.h"
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vevent.h"
#include "runtime/vstr.h"
#include "session/protocol/vcomponent.h"
#include "session/protocol/vkelprodef.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

namespace sesstest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }
inline vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }
inline const vname *attribute(int index) { return vsessionGetAttributeName(index); }

// ---- waiting -------------------------------------------------------------------------------

struct Waiting {
  std::function<bool()> done;
  bool stopping = false;
  std::map<vsession *, std::vector<int>> notified;  // events each session reported
};
inline Waiting &waiting() {
  static auto *w = new Waiting;
  return *w;
}

// Stops the loop when the condition being waited for holds; every callback
// of the tests calls it.
inline void check() {
  Waiting &w = waiting();
  if (!w.stopping && w.done && w.done()) {
    w.stopping = true;
    veventStopMain();
  }
}

// Runs the event loop until `done` holds.
inline void runUntil(std::function<bool()> done) {
  Waiting &w = waiting();
  w.done = std::move(done);
  w.stopping = false;
  if (!w.done()) veventRunMain();
  w.done = nullptr;
}

inline void recordNotify(vsession *session, int *event) {
  waiting().notified[session].push_back(*event);
  check();
}
inline std::vector<int> &notified(vsession *session) { return waiting().notified[session]; }

// ---- statements ------------------------------------------------------------------------------

// A statement's completions as its callback saw them.
struct Completion {
  std::vector<vsessionStatementStatus> statuses;
  std::vector<uint32_t> states;
  std::function<void(vsessionStatement *)> onResult;  // runs inside the callback for status 0
};

inline void recordCompletion(vsessionStatement *statement, vsessionStatementStatus *status) {
  auto *completion = reinterpret_cast<Completion *>(statement->clientData);
  completion->statuses.push_back(*status);
  completion->states.push_back(vsessionStatementGetState(statement));
  if (*status == vsessionSTATUS_RESULT && completion->onResult) completion->onResult(statement);
  check();
}

// A statement of the signature on the session, recording into `completion`.
inline vsessionStatement *statementFor(vsession *session, vsignature *signature, Completion *completion) {
  vsessionStatement *statement = vsessionStatementCreate();
  vsessionStatementSetSession(statement, session);
  vsessionStatementSetSignature(statement, signature);
  statement->callback = recordCompletion;
  statement->clientData = reinterpret_cast<vword>(completion);
  return statement;
}

// ---- sessions and services -------------------------------------------------------------------------

// A client session to the reference, recording its notifications (not yet
// opened).
inline vsession *sessionTo(vinstance *reference) {
  auto *session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  session->notify = recordNotify;
  vsessionSetReference(session, reference);
  return session;
}

inline vservicePrimitive *primitiveOf(vsignature *signature, vservicePrimitiveHandler handler) {
  vservicePrimitive *primitive = vservicePrimitiveCreate();
  primitive->signature = signature;
  primitive->handler = handler;
  return primitive;
}

// A service on the transport whose accepted sessions record their
// notifications.
inline vservice *serviceOn(const char *transport) {
  vservice *service = vserviceCreate();
  vserviceSetAttribute(service, attribute(vsessionATTRIBUTE_TRANSPORT), P(vdatatagTAG), N(transport));
  service->ownSession->notify = recordNotify;
  return service;
}

// Each test's DDE rendezvous is its own scratch directory.
inline void isolateDde() {
  char here[4096];
  if (getcwd(here, sizeof here)) setenv("NEMBRA_DDE_DIR", here, 1);
}

// The demo service in a process of its own: the reference of each
// transport it serves.
class Demo : public EchoProcess {
 public:
  explicit Demo(std::vector<std::string> transports) : EchoProcess(SESSION_DEMO_PROGRAM, withServe(transports)) {}
  vinstance *reference(const std::string &transport) const { return demo::referenceFromText(port(transport)); }

 private:
  static std::vector<std::string> withServe(std::vector<std::string> transports) {
    transports.insert(transports.begin(), "serve");
    return transports;
  }
};

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    waiting().notified.clear();
    isolateDde();
  }
};

}  // namespace sesstest
