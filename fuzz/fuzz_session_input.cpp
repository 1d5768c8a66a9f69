// Feeds arbitrary bytes into a session's input, as its channel would hand
// them over: the session is bound to the demo's echo primitives, has sent
// two requests of its own, and writes nothing anywhere (its transport
// drops what it is given). The first byte chooses: bit 0 puts a valid
// hello in front of the bytes (so they reach an open session), bits 1-2 the
// size of the pieces the bytes arrive in (1, 7 or 64 bytes, or all at
// once). A refusal, an error reply or a closed session is fine; a crash, an
// access out of bounds or a leak is a finding.
//
// Seed corpus: fuzz/corpus/session_input/.
// fuzz-links: nembra_session
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "examples/session/demo_primitives.h"
#include "examples/session/demo_service.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vstr.h"
#include "session/protocol/vcomponent.h"
#include "session/protocol/vkelprodef.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

namespace {

vservice *service() {
  static vservice *made = nullptr;
  if (!made) {
    made = vserviceCreate();
    demo::addEchoPrimitives(made);
  }
  return made;
}

// Reads what a reply to one of the session's own requests carries.
void answered(vsessionStatement *statement, vsessionStatementStatus *status) {
  if (*status != vsessionSTATUS_RESULT || !statement->result) return;
  vexWITH_HANDLING {
    if (statement->signature == demo::signature(demo::kEchoString)) {
      vstr *text = nullptr;
      vsessionStatementGetResults(statement, &text);
      vstrDestroy(text);
    } else {
      int32_t value = 0;
      vsessionStatementGetResults(statement, &value);
    }
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

void send(vsession *session, demo::Primitive primitive) {
  vsessionStatement *statement = vsessionStatementCreate();
  statement->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  statement->callback = answered;
  vsessionStatementSetSession(statement, session);
  vsessionStatementSetSignature(statement, demo::signature(primitive));
  if (primitive == demo::kEchoString) {
    vstrGuard text(vstrFromScribe(vscribeLiteral("request"), nullptr));
    vsessionStatementSetArguments(statement, text.get());
  } else {
    vsessionStatementSetArguments(statement, 7);
  }
  vsessionStatementSend(statement);
}

void feed(vsession *session, const uint8_t *data, size_t size) {
  vsessionComponent *protocol = reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->protocol;
  std::string copy(reinterpret_cast<const char *>(data), size);
  vblock block{};
  vblockLend(&block, copy.data(), static_cast<uint32_t>(copy.size()));
  vexWITH_HANDLING {
    vclassGetSlot(protocol->instance.isa, vsessionProtocolSLOT_INPUT)(protocol, &block);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  ++data, --size;
  static const size_t kPieces[] = {1, 7, 64, SIZE_MAX};
  size_t piece = kPieces[(mode >> 1) & 3];

  auto *session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  session->notify = [](vsession *, int *) {};
  vsessionSetAttribute(session, vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT_CLASS),
                       vdatatagGetPrimitive(vdatatagTAG), vclassGetName(vsessionRootTransportGetClass()));
  vsessionSetService(session, service());
  vsessionOpen(session);
  {
    // As the channel's reading does: the session stays while its input is
    // taken, and goes afterwards when that asked for it.
    vguard<vsession, vsessionLeaveBusy> busy(vsessionEnterBusy(session) ? session : nullptr);
    if (mode & 1) feed(session, vkelprodefHello, vkelprodefHELLO_SIZE);
    if (session->flags & (vsessionFLAG_OPENING | vsessionFLAG_OPEN)) {
      send(session, demo::kEchoInteger);
      send(session, demo::kEchoString);
    }
    for (size_t at = 0; at < size && !(session->flags & vsessionFLAG_CLOSED); at += piece)
      feed(session, data + at, size - at < piece ? size - at : piece);
  }
  vsessionDestroy(session);
  return 0;
}
