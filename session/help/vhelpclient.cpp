// The client's side of help: the session to the help server, "Client
// Info", and the callbacks that reach the window layer's hooks.
#include "session/help/vhelpclient.h"
#include "session/help/vhelpclient_testing.h"

#include <utility>

#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vmodule.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"
#include "session/help/vhelpprocess.h"

namespace {

struct ClientData {
  vsession *session;       // opening or open, or null
  vservice *ownService;    // offers "Close Window"; made on first use
  vhelpclientHooks hooks;
};

void **clientSlot = nullptr;

void clientShutdown(void) {
  auto *data = static_cast<ClientData *>(*clientSlot);
  // The session goes with the service; what it still waits for is lost
  // without reaching hooks that may be gone by now.
  data->hooks = vhelpclientHooks{};
  data->session = nullptr;
  if (vservice *service = std::exchange(data->ownService, nullptr)) vserviceDestroy(service);
}

ClientData *moduleData(void) {
  if (!clientSlot) clientSlot = vmoduleReserveSlot();
  if (!*clientSlot) {
    // What the module's service, session and statements use starts first,
    // so that it shuts down after this module, which destroys them: the
    // managers of primitives, services and sessions, the channels of the
    // local transport, and the signatures.
    vservicePrimitiveDestroy(vservicePrimitiveCreate());
    vserviceDestroy(vserviceCreate());
    vsessionDestroy(reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass())));
    vcommGetLocalTransport();
    vhelpprocessGetCloseWindowSignature();
    vkelGetShutdownSignature();
    vmoduleAllocSlot(clientSlot, sizeof(ClientData));
    *static_cast<ClientData *>(*clientSlot) = ClientData{};
    vmoduleAddShutdown(clientShutdown);
  }
  return static_cast<ClientData *>(*clientSlot);
}

vservice *ownService(ClientData *data) {
  if (!data->ownService) {
    vguard<vservice, vserviceDestroy> service(vserviceCreate());
    vservicePrimitive *closeWindow = vservicePrimitiveCreate();
    closeWindow->signature = vhelpprocessGetCloseWindowSignature();
    closeWindow->handler = _vhelpNembraCloseWindowPrimitive;
    vserviceAddPrimitive(service.get(), closeWindow);
    data->ownService = service.release();
  }
  return data->ownService;
}

vstr *counted(const char *text) { return vstrFromScribe(vscribeString(text ? text : ""), nullptr); }

// This program's directory in native text; empty when the program file
// cannot be found.
vstr *programDirectory(void) {
  vstr *text = nullptr;
  vexWITH_HANDLING {
    if (const vfsPath *folder = vfsGetProgramDirectory()) text = vfsPathToString(folder);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  return text ? text : counted("");
}

// Tells the server who is asking; the statement frees itself.
void sendClientInfo(vsession *session, const char *clientName, const char *documentSet) {
  vstrGuard program(counted(clientName));
  vstrGuard directory(programDirectory());
  vstrGuard set(counted(documentSet));
  vguard<vsessionStatement, vsessionStatementDestroy> info(vsessionStatementCreate());
  vsessionStatementSetSession(info.get(), session);
  vsessionStatementSetSignature(info.get(), vhelpprocessGetClientInfoSignature());
  vsessionStatementSetArguments(info.get(), vhelpprocessPROTOCOL_VERSION, program.get(), directory.get(), set.get());
  info->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  vsessionStatementSend(info.release());
}

int32_t windowOf(vsessionStatement *statement) { return static_cast<int32_t>(statement->clientData); }

void reportFailure(vsessionStatement *statement, vsessionStatementStatus status) {
  if (auto failed = moduleData()->hooks.failed) failed(windowOf(statement), statement->signature, status);
}

}  // namespace

void vhelpclientSetHooks(const vhelpclientHooks *hooks) { moduleData()->hooks = hooks ? *hooks : vhelpclientHooks{}; }

vsession *vhelpclientGetSession(int start, const char *clientName, const char *documentSet) {
  ClientData *data = moduleData();
  if (data->session) return data->session;
  vservice *service = ownService(data);
  vinstanceGuard reference(vhelpprocessConnect(start));
  if (!reference) return nullptr;
  vguard<vsession, vsessionDestroy> made(reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass())));
  bool applied = false;
  vexWITH_HANDLING {
    vsessionSetReference(made.get(), reference.release());  // consumed, on failure too
    applied = true;
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  if (!applied) {
    // The file holds something, but no reference a session can follow.
    vhelpprocessRemoveReference();
    return nullptr;
  }
  vsession *session = made.release();
  vsessionSetService(session, service);
  session->notify = _vhelpNembraSessionNotify;
  session->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
  data->session = session;
  // A failure reported at once forgets the session (and destroys it).
  vsessionOpen(session);
  if (data->session != session) return nullptr;
  sendClientInfo(session, clientName, documentSet);
  return data->session;
}

vsession *vhelpclientCurrentSession(void) { return moduleData()->session; }

void _vhelpclientUseSession(vsession *session) { moduleData()->session = session; }

vsessionStatement *vhelpclientCreateStatement(vsession *session, vsignature *signature, int32_t windowId) {
  vguard<vsessionStatement, vsessionStatementDestroy> statement(vsessionStatementCreate());
  statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  statement->callback = signature->result ? _vhelpNembraCompletion : _vhelpNembraSimpleCompletion;
  statement->clientData = static_cast<vword>(windowId);
  vsessionStatementSetSession(statement.get(), session);
  vsessionStatementSetSignature(statement.get(), signature);
  return statement.release();
}

void _vhelpNembraSessionNotify(vsession *session, int *event) {
  ClientData *data = moduleData();
  if (*event != vsessionEVENT_OPEN_FAILED && *event != vsessionEVENT_CLOSED) return;
  if (data->session == session) data->session = nullptr;
  // Nobody listens where the reference file points: its server is gone.
  // One that is there but did not answer in time (slow, under load) keeps
  // its file, or the next request would start a second server beside it.
  if (*event == vsessionEVENT_OPEN_FAILED && !(session->flags & vsessionFLAG_NO_ANSWER))
    vhelpprocessRemoveReference();
}

vinstance *_vhelpNembraCloseWindowPrimitive(vservicePrimitive *primitive, vsession *, vinstance *arguments) {
  int32_t windowId = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &windowId);
  if (auto closed = moduleData()->hooks.windowClosed) closed(windowId);
  return nullptr;
}

void _vhelpNembraCompletion(vsessionStatement *statement, vsessionStatementStatus *status) {
  if (*status != vsessionSTATUS_RESULT) {
    reportFailure(statement, *status);
    return;
  }
  uint16_t outcome = 0;
  bool read = false;
  vexWITH_HANDLING {
    vsessionStatementGetResults(statement, &outcome);
    read = true;
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  // A reply whose outcome cannot be read counts as an error reply.
  if (!read) {
    reportFailure(statement, vsessionSTATUS_ERROR);
    return;
  }
  if (auto answered = moduleData()->hooks.outcome) answered(windowOf(statement), statement->signature, outcome);
}

void _vhelpNembraSimpleCompletion(vsessionStatement *statement, vsessionStatementStatus *status) {
  if (*status != vsessionSTATUS_RESULT) {
    reportFailure(statement, *status);
    return;
  }
  if (statement->signature != vhelpprocessGetOpenTOCSignature()) return;
  if (auto opened = moduleData()->hooks.tocOpened) opened(windowOf(statement));
}
