// The demo service, and a client that calls it.
//
//   session_demo serve transport...
// offers one service on each transport named ("tcp", "dde") with the demo
// primitives (examples/session/demo_primitives.h): echoes of an Integer, an
// UnsignedShort, a String, the help rectangle, an Array of String, a
// Dictionary, a Scrap and a Union; one that raises; a null call; one that is
// never answered; one that calls back into the caller's own service; and
// the server's heap in use. It prints one line "<transport> <reference>"
// for each service once it is enabled (the reference in hexadecimal, as
// demo::referenceText writes it), then "ready", and serves until SIGTERM.
//
//   session_demo call reference calls [in-flight]
// opens a session to the service of the reference, calls "echoInteger"
// `calls` times with 1, 2, ... keeping at most `in-flight` calls (default 16)
// waiting, checks that every call completed exactly once with its own value,
// closes the session and prints "ok <calls>" (status 0), or what went wrong
// (status 1).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEMO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DEMO_ASAN 1
#endif
#ifdef DEMO_ASAN
// The address sanitizer's count of the bytes its allocator hands out.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "examples/session/demo_primitives.h"
#include "examples/session/demo_service.h"
#include "runtime/vevent.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmain.h"
#include "runtime/vstr.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

namespace {

using demo::Primitive;
using demo::signature;

// Requests of "hold": never answered; destroyed when the program ends.
std::vector<vservicePrimitiveContext *> &held() {
  static auto *contexts = new std::vector<vservicePrimitiveContext *>;
  return *contexts;
}

void hold(vservicePrimitiveContext *context) { held().push_back(context); }

// The caller's "clientUpper" answered: its answer goes to the caller's
// "clientTold".
void upperAnswered(vsessionStatement *statement, vsessionStatementStatus *status) {
  if (*status != vsessionSTATUS_RESULT) return;
  vstr *upper = nullptr;
  vsessionStatementGetResults(statement, &upper);
  vstrGuard text(upper);
  vsessionStatement *told = vsessionStatementCreate();
  told->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  vsessionStatementSetSession(told, statement->session);
  vsessionStatementSetSignature(told, signature(demo::kClientTold));
  vsessionStatementSetArguments(told, upper);
  vsessionStatementSend(told);
}

vinstance *callBack(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vstrGuard text(demo::takeString(primitive, arguments));
  vsessionStatement *upper = vsessionStatementCreate();
  upper->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  upper->callback = upperAnswered;
  vsessionStatementSetSession(upper, session);
  vsessionStatementSetSignature(upper, signature(demo::kClientUpper));
  vsessionStatementSetArguments(upper, text.get());
  vsessionStatementSend(upper);
  return nullptr;
}

int64_t heapBytes() {
#ifdef DEMO_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

vinstance *heapInUse(vservicePrimitive *primitive, vsession *session, vinstance *) {
  return vservicePrimitiveReturnResult(primitive, session, heapBytes());
}

vservice *makeService(const char *transport) {
  vservice *service = vserviceCreate();
  vdatatag *tag = vdatatagGetPrimitive(vdatatagTAG);
  vserviceSetAttribute(service, vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT), tag,
                       vnameInternLiteral(transport));
  vserviceSetAttribute(service, vnameGetPredefined(vnameINDEX_Title), tag, vnameInternLiteral("sessionDemo"));
  demo::addEchoPrimitives(service);
  struct Entry {
    Primitive primitive;
    vservicePrimitiveHandler handler;
  } const more[] = {{demo::kHold, demo::nothing}, {demo::kCallBack, callBack}, {demo::kHeapInUse, heapInUse}};
  for (const Entry &entry : more) {
    vservicePrimitive *primitive = vservicePrimitiveCreate();
    primitive->signature = signature(entry.primitive);
    primitive->handler = entry.handler;
    if (entry.primitive == demo::kHold) primitive->invoke = hold;
    vserviceAddPrimitive(service, primitive);
  }
  vserviceEnable(service);
  return service;
}

int serve(int count, char **transports) {
  std::vector<vservice *> services;
  for (int i = 0; i < count; ++i) {
    vservice *service = makeService(transports[i]);
    services.push_back(service);
    vinstanceGuard reference(vserviceGetReference(service));
    std::printf("%s %s\n", transports[i], demo::referenceText(reference.get()).c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  veventRunMain();
  for (vservice *service : services) vserviceDestroy(service);
  for (vservicePrimitiveContext *context : held()) vinstanceDestroy(&context->instance);
  held().clear();
  return 0;
}

// ---- the client ----------------------------------------------------------------------------------------

struct Client {
  vsession *session = nullptr;
  long calls = 0;
  long inFlight = 16;
  long issued = 0;
  long completed = 0;
  std::vector<int> seen;  // completions of call i
  std::string problem;
};
Client client;

void issue();

void answered(vsessionStatement *statement, vsessionStatementStatus *status) {
  auto call = static_cast<long>(statement->clientData);
  if (*status != vsessionSTATUS_RESULT) {
    client.problem = "call " + std::to_string(call) + " completed with status " + std::to_string(*status);
  } else {
    int32_t value = 0;
    vsessionStatementGetResults(statement, &value);
    if (value != call) client.problem = "call " + std::to_string(call) + " answered " + std::to_string(value);
  }
  if (call >= 1 && call <= client.calls) client.seen[static_cast<size_t>(call)]++;
  client.completed++;
  if (client.completed == client.calls || !client.problem.empty())
    vsessionClose(client.session);
  else
    issue();
}

void issue() {
  while (client.issued < client.calls && client.issued - client.completed < client.inFlight) {
    long call = ++client.issued;
    vsessionStatement *statement = vsessionStatementCreate();
    statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
    statement->callback = answered;
    statement->clientData = call;
    vsessionStatementSetSession(statement, client.session);
    vsessionStatementSetSignature(statement, signature(demo::kEchoInteger));
    vsessionStatementSetArguments(statement, static_cast<int32_t>(call));
    vsessionStatementSend(statement);
  }
}

void clientNotified(vsession *, int *event) {
  if (*event == vsessionEVENT_OPENED) {
    if (client.calls == 0)
      vsessionClose(client.session);
    else
      issue();
    return;
  }
  if (*event == vsessionEVENT_OPEN_FAILED) client.problem = "the session did not open";
  veventStopMain();
}

int call(const char *reference, long calls, long inFlight) {
  client.calls = calls;
  client.inFlight = inFlight > 0 ? inFlight : 16;
  client.seen.assign(static_cast<size_t>(calls) + 1, 0);
  client.session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  client.session->notify = clientNotified;
  vsessionSetReference(client.session, demo::referenceFromText(reference));
  vsessionOpen(client.session);
  veventRunMain();
  vsessionDestroy(client.session);
  if (client.problem.empty())
    for (long i = 1; i <= calls; ++i)
      if (client.seen[static_cast<size_t>(i)] != 1) {
        client.problem = "call " + std::to_string(i) + " completed " +
                         std::to_string(client.seen[static_cast<size_t>(i)]) + " times";
        break;
      }
  if (!client.problem.empty()) {
    std::printf("error %s\n", client.problem.c_str());
    return 1;
  }
  std::printf("ok %ld\n", calls);
  return 0;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
#ifdef __linux__
  // A service started for a test goes with the test, also when the test is
  // killed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) vmainExit(serve(argc - 2, argv + 2));
  if (argc >= 4 && std::strcmp(argv[1], "call") == 0)
    vmainExit(call(argv[2], std::strtol(argv[3], nullptr, 10), argc > 4 ? std::strtol(argv[4], nullptr, 10) : 16));
  std::fprintf(stderr, "usage: session_demo serve transport... | session_demo call reference calls [in-flight]\n");
  vmainExit(2);
}
