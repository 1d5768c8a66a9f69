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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "examples/echo/echo_process.h"
#include "examples/session/demo_primitives.h"
#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vevent.h"
#include "runtime/vstr.h"
#include "session/protocol/vcomponent.h"
#include "session/protocol/vkelprodef.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"
#include "session/tests/protocol/session_wait.h"

namespace sesstest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }
inline vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }
inline const vname *attribute(int index) { return vsessionGetAttributeName(index); }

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
  waitCheck();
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

inline uint16_t demoPort(const Demo &demo) {
  vsession *probe = sessionTo(demo.reference("tcp"));
  std::string port = drain(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT)));
  vsessionDestroy(probe);
  return static_cast<uint16_t>(std::atoi(port.c_str()));
}

// A TCP connection to the port on this machine (reads give up after 10
// s), or -1.
inline int connectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    waiting().notified.clear();
    isolateDde();
  }
};

}  // namespace sesstest

namespace sesstest {

// ---- the protocol's bytes, without a channel --------------------------------------------------

// What the capture transport was given to write, in order.
inline std::string &captured() {
  static auto *bytes = new std::string;
  return *bytes;
}

// A transport that keeps what the protocol writes instead of sending it.
inline vclass *captureTransport() {
  static vclass *cls = nullptr;
  if (!cls) {
    cls = vclassSpawnNamed(vsessionRootTransportGetClass(), vsessionTransportRECORD_SIZE, 0, "testCaptureTransport");
    vclassSetSlot(cls, vsessionTransportSLOT_WRITE, [](vsessionComponent *, vblock *block) {
      captured().append(reinterpret_cast<const char *>(vblockGetStart(block)), vblockGetSize(block));
      vblockReset(block);
    });
  }
  return cls;
}

// A session whose engine writes into captured(), opened: its hello is
// captured and it waits for the peer's.
inline vsession *wiredSession(vservice *service = nullptr) {
  auto *session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  session->notify = recordNotify;
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_TRANSPORT_CLASS), P(vdatatagTAG),
                       vclassGetName(captureTransport()));
  if (service) vsessionSetService(session, service);
  vsessionOpen(session);
  return session;
}

inline vsessionComponent *protocolOf(vsession *session) {
  return reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->protocol;
}

// Hands the bytes to the session's protocol as the channel transport's
// reading does: the session busy meanwhile, and what the protocol raises
// while handling a message discarded.
inline void feed(vsession *session, const std::string &bytes) {
  vguard<vsession, vsessionLeaveBusy> busy(vsessionEnterBusy(session) ? session : nullptr);
  std::string copy = bytes;
  vblock block{};
  vblockAdopt(&block, copy.data(), static_cast<uint32_t>(copy.size()));
  block.end = static_cast<uint32_t>(copy.size());
  _vsessionTransportDeliver(reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->transport, &block);
}

// Bytes written as hexadecimal pairs, blanks ignored: "00 00 00 16".
inline std::string hex(const char *text) {
  std::string bytes;
  int high = -1;
  for (const char *at = text; *at; ++at) {
    int digit = *at >= '0' && *at <= '9' ? *at - '0' : *at >= 'a' && *at <= 'f' ? *at - 'a' + 10
                : *at >= 'A' && *at <= 'F' ? *at - 'A' + 10 : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

// A message: the length (most significant byte first), the id (least
// significant byte first), the operator and the operands.
inline std::string message(uint32_t id, uint8_t op, const std::string &operands) {
  std::string bytes;
  uint32_t length = static_cast<uint32_t>(operands.size()) + 5;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(id >> shift);
  bytes += static_cast<char>(op);
  return bytes + operands;
}

// The primitive's name as an invoke carries it (0x44, set 2, length).
inline std::string nameOperand(const std::string &name) {
  return std::string{'\x44', '\x02', static_cast<char>(name.size())} + name;
}

inline std::string peerHello() {
  return std::string(reinterpret_cast<const char *>(vkelprodefHello), vkelprodefHELLO_SIZE);
}

// Takes what was captured so far.
inline std::string takeCaptured() {
  std::string bytes;
  bytes.swap(captured());
  return bytes;
}

}  // namespace sesstest
