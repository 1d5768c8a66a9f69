// The session protocol "vkel.pro.1": hellos, invokes, replies, errors and
// the close handshake; its filter, its scrap and its invocation context.
#include "session/protocol/vkelprodef.h"

#include <cstring>
#include <utility>

#include "runtime/vbyte.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vtimer.h"
#include "session/service/vengine.h"
#include "session/service/vservice.h"
#include "session/service/vservice_int.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

// Speaks a binary message protocol over a session's transport. Received bytes enter through
// protocolInput, are cut by the filter into a magic, lengths and bodies, and each body reaches
// receive, which dispatches on the operator byte. Outgoing messages are built back to front in a
// block, prependHeader adding the length last, and leave through writeBlock. Opening ends when the
// peer's configuration ends; requests made before that wait in a queue. The filter finds its
// protocol through the session, so protocolOpened must link the two before input is fed.
const unsigned char vkelprodefHello[vkelprodefHELLO_SIZE] = {
    'v', 'k', 'e', 'l', '.', 'p', 'r', 'o', '.', '1', 0x00,  // the magic
    0x00, 0x00, 0x00, 0x16, 0xFF, 0xFF, 0xFF, 0xFF, 0x04,     // length 22, no request, configuration
    0x01, 0x01,                                               // version 1
    0x02, 0x20, 0x20, 0x10, 0x08, 0x40, 0x20,                 // options 2 to 5
    0x03, 0x01, 0x04, 0x01, 0x01, 0x05, 0x03,
    0x06};  // end of configuration

namespace {

using Protocol = vsessionDefaultProtocolInstance;
using Filter = _vkelprodefFilterInstance;
using KelScrap = _vkelprodefScrapInstance;
using Context = _vkelprodefContextInstance;

// Filled by buildClasses or by the context's getter. protocolOfSession reads protocolClass
// directly, which works because the filter class that leads to it is built in the same pass.
vclass *protocolClass = nullptr;
vclass *filterClass = nullptr;
vclass *scrapClass = nullptr;
vclass *contextClass = nullptr;

// Ten characters and the zero byte after them, so the comparison covers the terminator too.
constexpr unsigned kMagicSize = 11;
// The byte at offset 8 of a whole message, or at offset 4 of a body once the filter has taken the
// length off.
enum : uint8_t { kInvoke = 1, kResult = 2, kError = 3, kConfiguration = 4, kCloseRequest = 5, kClosed = 6 };
// Lies outside the range protocolInvoke hands out (1 to 0xFFFFFE), so it cannot be mistaken for a
// request's id.
constexpr uint8_t kNoRequest[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// Bit 3 is clear, which readStatus takes as least significant byte first; this matches the order
// prependHeader writes.
constexpr uint8_t kStatusType = 0x12;
constexpr uint32_t kHeader = 9;          // length, id, operator
constexpr uint32_t kStatusBytes = 5;     // type byte and status
// An invoke prepends the 9 header bytes and the encoded name, so 64 bytes are left for the name
// with its string header; a reply needs 14 bytes in all.
constexpr uint32_t kScrapHeadRoom = 73;  // room a new protocol scrap leaves for the header
constexpr uint32_t kScrapCapacity = 1024;
// Covers the 14 bytes of header and status that sendError prepends once the text is in place.
constexpr uint32_t kErrorHeadRoom = 18;
constexpr uint32_t kStackMessage = 128;
constexpr uint32_t kIdLimit = 0xFFFFFF;
constexpr size_t kDetailLimit = 256;
constexpr int kLatin1 = 2;  // the character set of names and error texts

Protocol *asProtocol(void *object) { return static_cast<Protocol *>(object); }
Filter *asFilter(void *object) { return static_cast<Filter *>(object); }
KelScrap *asKelScrap(void *object) { return static_cast<KelScrap *>(object); }
Context *asContext(void *object) { return static_cast<Context *>(object); }

// ---- links -------------------------------------------------------------------------------------------

vsessionComponent *transportOf(Protocol *protocol) { return vsessionComponentGetTransport(&protocol->component); }
vsession *sessionOf(Protocol *protocol) { return vsessionComponentGetSession(&protocol->component); }
Filter *filterOf(Protocol *protocol) { return asFilter(protocol->filter); }

// Also false when there is no transport at all, so callers need no null check of their own.
bool transportOpen(Protocol *protocol) {
  vsessionComponent *transport = transportOf(protocol);
  return transport && (transport->flags & vsessionComponentOPEN);
}

// The default protocol serving the session, or null.
Protocol *protocolOfSession(vsession *session) {
  auto *engine =
      session && session->priv ? reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine) : nullptr;
  // The cast above is only a guess until this check passes; the protocol field must not be read
  // before it, since another kind of engine need not have one.
  if (!engine || !vinstanceIsKindOf(&engine->engine.instance, vsessionSyntheticEngineGetClass())) return nullptr;
  vsessionComponent *protocol = engine->protocol;
  return protocol && vinstanceIsKindOf(&protocol->instance, protocolClass) ? asProtocol(protocol) : nullptr;
}

// ---- the greeting time ----------------------------------------------------------------------------------

void stopGreeting(Protocol *protocol) {
  // The field is cleared before the timer is destroyed, so stopping twice, or stopping when none
  // runs, does nothing.
  if (vtimer *timer = std::exchange(protocol->greeting, nullptr)) vtimerDestroy(timer);
}

// The peer's hello did not come whole in its time: the session closes,
// which (a session a service accepted frees itself) destroys this protocol
// and the timer after the callback.
void greetingOver(vtimer *timer) {
  auto *protocol = reinterpret_cast<Protocol *>(timer->data);
  vsession *session = sessionOf(protocol);
  // A timer that fires once the session has left the opening state has no effect.
  if (session && (session->flags & vsessionFLAG_OPENING)) vsessionClose(session);
}

// The timer holds a plain pointer to the protocol, so it must be stopped before the protocol is
// freed; protocolDestroy does that first.
void startGreeting(Protocol *protocol) {
  stopGreeting(protocol);
  vtimer *timer = vtimerCreate();
  timer->callback = greetingOver;
  timer->data = reinterpret_cast<vword>(protocol);
  timer->seconds = vkelprodefGREETING_SECONDS;
  protocol->greeting = timer;
  vtimerStart(timer);
}

// The root protocol's slot, on this protocol.
template <class Slot>
void asRootProtocol(Protocol *protocol, Slot slot) {
  // Looks the slot up in the root class and not in the object's own, so the overrides below can
  // finish through the inherited step without calling themselves, and callers can skip the close
  // handshake.
  vclassGetSlot(vsessionRootProtocolGetClass(), slot)(&protocol->component);
}

// ---- writing ---------------------------------------------------------------------------------------------

// Prepends length, id, operator and, with a status, 0x12 and the status.
void prependHeader(vblock *block, const uint8_t id[4], uint8_t op, const uint32_t *status) {
  // The message grows towards its front, so the status goes in before the header that precedes it
  // on the wire.
  if (status) {
    auto *at = static_cast<unsigned char *>(vblockPrepend(block, kStatusBytes));
    at[0] = kStatusType;
    vbytePutLittle32(at + 1, *status);
  }
  auto *at = static_cast<unsigned char *>(vblockPrepend(block, kHeader));
  std::memcpy(at + 4, id, 4);
  at[8] = op;
  // Must come last, because the size has to include everything prepended above. The length does
  // not count its own 4 bytes: a bare message of 9 bytes says 5, one with a status is 14 bytes and
  // says 10.
  vbytePutBig32(at, vblockGetSize(block) - 4);
}

// Hands the block to the transport, which sends it and frees an owned
// buffer. Requests go out or raise; answers to a peer that is gone are
// dropped.
void writeBlock(Protocol *protocol, vblock *block, bool dropWhenClosed) {
  vsessionComponent *transport = transportOf(protocol);
  // A missing transport counts as closed here, so with dropWhenClosed set the exception below is
  // not reached.
  if (dropWhenClosed && !transportOpen(protocol)) {
    vblockReset(block);
    return;
  }
  if (!transport) _vexGenerate(&vexArgClass, vexSetMessage, "Protocol has no transport", vexEND);
  vclassGetSlot(transport->instance.isa, vsessionTransportSLOT_WRITE)(transport, block);
}

// A message of the header alone.
void sendBare(Protocol *protocol, const uint8_t id[4], uint8_t op, const uint32_t *status) {
  unsigned char stack[kStackMessage];
  // Needs at most 14 bytes, well within the stack buffer.
  vblock block{};
  vblockAdopt(&block, stack, sizeof stack);
  prependHeader(&block, id, op, status);
  writeBlock(protocol, &block, true);
}

// An error reply: status 3 and "message (detail)", the detail cut to
// kDetailLimit bytes. The text is written straight into the message: a
// short one stays in the stack buffer, a longer one grows the block.
void sendError(Protocol *protocol, const uint8_t id[4], const char *message, const unsigned char *detail,
               size_t detailCount) {
  unsigned char stack[kStackMessage];
  vblock block{};
  vblockAdopt(&block, stack, sizeof stack);
  vblockSetOffset(&block, kErrorHeadRoom);
  // The guard covers a block that has outgrown the stack buffer, also when a later step raises.
  vguard<vblock, vblockDestroy> grown(&block);
  if (detailCount > kDetailLimit) detailCount = kDetailLimit;
  size_t messageCount = std::strlen(message);
  // The message, a space and an opening bracket, the detail, and a closing bracket. Without detail
  // the brackets stay: "Unknown Operator" is 16 bytes and is sent as the 19 bytes "Unknown
  // Operator ()".
  size_t total = messageCount + 2 + detailCount + 1;
  auto length = static_cast<uint32_t>(total);
  vrepdefPutStringHeader(static_cast<unsigned char *>(vblockExtend(&block, vrepdefStringHeaderSize(length))),
                         kLatin1, length);
  auto *text = static_cast<unsigned char *>(vblockExtend(&block, static_cast<uint32_t>(total)));
  std::memcpy(text, message, messageCount);
  text[messageCount] = ' ', text[messageCount + 1] = '(';
  if (detailCount) std::memcpy(text + messageCount + 2, detail, detailCount);
  text[total - 1] = ')';
  uint32_t status = vsessionSTATUS_ERROR;
  prependHeader(&block, id, kError, &status);
  writeBlock(protocol, &block, true);
}

void sendError(Protocol *protocol, const uint8_t id[4], const char *message) {
  sendError(protocol, id, message, nullptr, 0);
}

// The name in ISO 8859-1, in a new buffer the guard holds; answers its
// length (0 for no name).
size_t latin1Name(const vname *name, vmemGuard<unsigned char> *into) {
  size_t count = name ? std::strlen(name) : 0;
  // One byte more than the name, so the request is not for zero bytes when there is no name. The
  // result is not terminated; callers must use the count.
  into->reset(static_cast<unsigned char *>(vmemAlloc(count + 1)));
  for (size_t i = 0; i < count; ++i)
    into->get()[i] = static_cast<unsigned char>(vcharToLatin1(static_cast<unsigned char>(name[i])));
  return count;
}

// ---- the queue --------------------------------------------------------------------------------------------

void freeQueue(Protocol *protocol) {
  // Frees the messages only. Their statements stay pending with the session and are completed
  // elsewhere.
  for (uint32_t i = 0; i < protocol->queueCount; ++i) vblockDestroy(&protocol->queue[i].message);
  vmemFree(std::exchange(protocol->queue, nullptr));
  protocol->queueCount = protocol->queueRoom = 0;
}

void enqueue(Protocol *protocol, vblock *message, uint32_t id) {
  if (protocol->queueCount == protocol->queueRoom) {
    // Room runs 4, 8, 16 and so on; the first growth starts from the null array.
    uint32_t room = protocol->queueRoom ? protocol->queueRoom * 2 : 4;
    protocol->queue =
        static_cast<vkelprodefQueueEntry *>(vmemRealloc(protocol->queue, room * sizeof(vkelprodefQueueEntry)));
    protocol->queueRoom = room;
  }
  // The entry owns the buffer now.
  vkelprodefQueueEntry &entry = protocol->queue[protocol->queueCount++];
  // The block is moved out of the statement's argument scrap, so destroying the statement early
  // does not free bytes still waiting to be sent.
  entry.message = vblockTake(message);
  entry.id = id;
}

// Sends the queued requests in order.
void sendQueue(Protocol *protocol) {
  while (protocol->queueCount) {
    // The entry leaves the queue before it is written, so an exception or a nested call cannot
    // send it again. After the move the local copy is the buffer's sole owner, and its guard frees
    // whatever the write leaves. The queue is read afresh each round, so entries added meanwhile
    // go out too.
    vkelprodefQueueEntry entry = protocol->queue[0];
    std::memmove(protocol->queue, protocol->queue + 1, (protocol->queueCount - 1) * sizeof entry);
    protocol->queueCount--;
    vguard<vblock, vblockDestroy> held(&entry.message);
    writeBlock(protocol, &entry.message, false);
  }
  freeQueue(protocol);
}

// The peer refused: every queued request completes with status 1.
void refuseQueue(Protocol *protocol, vsession *session) {
  // The queue is detached first, because completing a statement runs its callback, which may come
  // back to this protocol; it then finds an empty queue and not an array being walked.
  vkelprodefQueueEntry *queue = std::exchange(protocol->queue, nullptr);
  uint32_t count = protocol->queueCount;
  protocol->queueCount = protocol->queueRoom = 0;
  vmemGuard<vkelprodefQueueEntry> held(queue);
  for (uint32_t i = 0; i < count; ++i) vblockDestroy(&queue[i].message);
  // Each id is looked up when its turn comes, since the completion of an earlier statement may
  // have removed a later one; an id no longer pending is passed over.
  for (uint32_t i = 0; i < count; ++i)
    if (vsessionStatement *statement = vsessionFindPending(session, queue[i].id)) {
      vsessionStatementStatus status = vsessionSTATUS_NOT_SENT;
      vsessionStatementComplete(statement, &status);
    }
}

// ---- the scrap ----------------------------------------------------------------------------------------------

void scrapInit(vinstance *object) {
  vclassGetSlot(_vrepdefScrapGetClass(), vinstanceSLOT_INIT)(object);
  KelScrap *scrap = asKelScrap(object);
  std::memset(&scrap->own, 0, sizeof scrap->own);
  // By default a scrap works on its own block; readerOver points it at a message instead.
  scrap->scrap.block = &scrap->own;
}

void scrapDestroy(vinstance *object) {
  // Destroys only the scrap's own block. A message the scrap merely reads from belongs to its
  // receiver and is left alone.
  vblockDestroy(&asKelScrap(object)->own);
  vclassGetSlot(_vrepdefScrapGetClass(), vinstanceSLOT_DESTROY)(object);
}

// A new scrap over its own block, ready for writing.
vinstance *newScrap(int mode, const void *type) {
  // The guard destroys the half-made scrap if the resize raises. In mode 0 the type is a vdatatag,
  // in mode 1 a vdatataglist; the two must be passed in step.
  vinstanceGuard made(vinstanceCreate(_vkelprodefScrapGetClass()));
  KelScrap *scrap = asKelScrap(made.get());
  scrap->own.flags = vblockGROWTH_FACTOR;
  scrap->own.growth = 2.0f;
  vblockResize(&scrap->own, kScrapCapacity);
  // Values are written from byte 73 on, so that name, status and header can later be put in front
  // without moving them.
  vblockSetOffset(&scrap->own, kScrapHeadRoom);
  scrap->scrap.engine.mode = mode;
  scrap->scrap.engine.type = type;
  return made.release();
}

// A new scrap reading from a received message.
vinstance *readerOver(vblock *message, int mode, const void *type) {
  vinstance *made = vinstanceCreate(_vkelprodefScrapGetClass());
  KelScrap *scrap = asKelScrap(made);
  // Borrowed: the message must stay alive as long as the scrap reads from it, and reading consumes
  // it.
  scrap->scrap.block = message;
  scrap->scrap.engine.mode = mode;
  scrap->scrap.engine.type = type;
  return made;
}

bool isKelScrap(vinstance *scrap) { return scrap && vinstanceIsKindOf(scrap, _vkelprodefScrapGetClass()); }

// ---- receiving ------------------------------------------------------------------------------------------------

// The status of a reply: a type byte (bit 3: most significant byte first)
// and four bytes. False when the body ends before them.
bool readStatus(vblock *body, uint32_t *status) {
  // A body that is too short is left unconsumed. Of the type byte only bit 3 matters: 12 03 00 00
  // 00 gives 3, and so does 1A 00 00 00 03.
  if (vblockGetSize(body) < kStatusBytes) return false;
  const unsigned char *at = vblockConsume(body, kStatusBytes);
  *status = (at[0] & 0x08) ? vbyteGetBig32(at + 1) : vbyteGetLittle32(at + 1);
  return true;
}

// A reply's status as the statement gets it: a reply that ends before its
// status is an error; the bit a callback sets to keep its statement is not
// the peer's to set.
uint32_t replyStatus(vblock *body, bool *readable) {
  uint32_t status = vsessionSTATUS_ERROR;
  *readable = readStatus(body, &status);
  return *readable ? status & ~vsessionSTATUS_KEEP : vsessionSTATUS_ERROR;
}

// Gives the statement a result that reads straight from the body, completes it, and then settles
// who frees what. With no result type in the signature, or no readable status, the statement
// completes without a result.
void receiveResult(vsessionStatement *statement, vblock *body) {
  bool readable = false;
  vsessionStatementStatus status = replyStatus(body, &readable);
  vdatatag *datatag = statement->signature ? statement->signature->result : nullptr;
  // A result left from an earlier use goes first, and its kept mark with it, or the mark would
  // wrongly apply to the new result.
  if (vinstance *old = std::exchange(statement->result, nullptr)) vinstanceDestroy(old);
  statement->flags &= ~vsessionStatementRESULT_KEPT;
  if (readable && datatag) statement->result = readerOver(body, 0, datatag);
  // The statement is read again after its completion, so it is marked held for the duration of the
  // call. The earlier state is remembered, because a mark set by someone else must survive.
  bool wasHeld = statement->flags & vsessionStatementHELD;
  statement->flags |= vsessionStatementHELD;
  vsessionStatementComplete(statement, &status);
  if (!wasHeld) statement->flags &= ~vsessionStatementHELD;
  // Still held means that someone else has a claim on the statement, so neither it nor its result
  // is freed here.
  if (statement->flags & vsessionStatementHELD) return;
  // Freeing falls to this code because the statement was held while it completed.
  if (statement->flags & vsessionStatementFREE_AFTER_COMPLETION) {
    vsessionStatementDestroy(statement);
  } else if (!(statement->flags & vsessionStatementRESULT_KEPT)) {
    // The result reads from the body, which does not belong to the statement, so it is dropped
    // unless the callback marked it as kept.
    if (vinstance *result = std::exchange(statement->result, nullptr)) vinstanceDestroy(result);
  }
}

// The text after the status is not read; the statement learns only the status. Nothing touches the
// statement after its completion, so it needs no hold as in receiveResult.
void receiveError(vsessionStatement *statement, vblock *body) {
  bool readable = false;
  vsessionStatementStatus status = replyStatus(body, &readable);
  vsessionStatementComplete(statement, &status);
}

// The body starts with the encoded name: a type byte, a character set, a one-byte count and the
// characters, then the arguments. 44 02 04 followed by "ping" names a four-letter primitive and
// takes 7 bytes. Each failed check answers the request's id with an error and leaves the session
// open.
void receiveInvoke(Protocol *protocol, vsession *session, const uint8_t id[4], vblock *body) {
  uint32_t remaining = vblockGetSize(body);
  const unsigned char *at = vblockGetStart(body);
  if (remaining < 3) return sendError(protocol, id, "Not enough bytes in operator header");
  uint8_t type = at[0];
  if (((type >> 4) & 7) != 4 || !(type & 0x04) || (type & 0x03) != 0)
    return sendError(protocol, id, "Expected encoded string with operator name");
  if (at[1] != 2) return sendError(protocol, id, "Expected latin1 string encoding");
  uint32_t count = at[2];
  // Subtracting is sound because at least 3 bytes were found above; adding to the count is
  // avoided.
  if (remaining - 3 < count) return sendError(protocol, id, "Too few bytes for specified operator name");
  const unsigned char *received = at + 3;
  const vname *name = vnameFind(vcharScribeFromLatin1Sized(reinterpret_cast<const char *>(received), count));
  if (!name) return sendError(protocol, id, "Unknown primitive name", received, count);
  if (!session->service)
    return sendError(protocol, id, "Unknown primitive - no service for session", received, count);
  vservicePrimitive *primitive = vserviceFindPrimitive(session->service, name);
  if (!primitive) return sendError(protocol, id, "Unknown primitive in service", received, count);
  // The detail outlives the message bytes a handler may consume.
  unsigned char detail[255];
  // The count came from a single byte, so it is at most 255 and fits the buffer.
  std::memcpy(detail, received, count);
  bool trapped = false;
  // Covers everything from consuming the name to running the handler, so an exception in any of it
  // becomes one error reply and does not reach the filter. The reply is sent after the handling
  // has ended. Until the context takes them over, the guards own the arguments and the context
  // itself.
  vexWITH_HANDLING {
    vblockConsume(body, 3 + count);
    vinstanceGuard arguments(readerOver(body, 1, &primitive->signature->arguments));
    vinstanceGuard made(vinstanceCreate(_vkelprodefContextGetClass()));
    Context *context = asContext(made.get());
    std::memcpy(context->id, id, 4);
    context->context.primitive = primitive;
    context->context.arguments = arguments.release();
    vservicePrimitiveContextSetSession(&context->context, session);
    // From here the context answers for itself (or, its session gone, is
    // kept by whoever holds it).
    made.release();
    vservicePrimitiveContextInvoke(&context->context);
  } vexON_EXCEPTION {
    trapped = true;
    vexDISCARD();
  } vexEND_HANDLING;
  if (trapped) sendError(protocol, id, "Trapped exception while invoking primitive", detail, count);
}

// Reads options one after another, each a byte from 1 to 6 and a value of fixed size. The
// configuration in this side's own hello takes 2 + 7 + 2 + 3 + 2 + 1 = 17 bytes.
void readConfiguration(Protocol *protocol, vsession *session, vblock *body) {
  Filter *filter = filterOf(protocol);
  while (vblockGetSize(body)) {
    const unsigned char *at = vblockGetStart(body);
    uint32_t left = vblockGetSize(body) - 1;
    uint8_t option = at[0];
    // Indexed by option; entry 0 only fills the place, as option 0 is refused below.
    static const uint32_t kValueBytes[7] = {0, 1, 6, 1, 2, 1, 0};
    if (option < 1 || option > 6)
      _vexGenerate(&vexArgClass, vexSetMessage, "Unknown configuration option", vexEND);
    // An option cut short ends the configuration.
    if (left < kValueBytes[option]) return;
    // Steps over the option byte: for option 2 this consumes 7 bytes and leaves value at the 6
    // that follow.
    const unsigned char *value = vblockConsume(body, 1 + kValueBytes[option]) + 1;
    switch (option) {
      case 1:
        protocol->peerVersion = value[0];
        if (value[0] != 1) {
          if (session->flags & vsessionFLAG_OPENING) {
            // Must precede the close, so that the queued requests complete as not sent before the
            // closing session gets to its pending statements.
            refuseQueue(protocol, session);
            vsessionClose(session);
          }
          return;
        }
        break;
      case 2:
        std::memcpy(protocol->peerOption2, value, 6);
        break;
      case 3:
        protocol->peerOption3 = value[0];
        break;
      case 4:
        std::memcpy(protocol->peerOption4, value, 2);
        break;
      case 5:
        protocol->peerOption5 = value[0];
        break;
      case 6:
        // The peer's hello is now whole, so the greeting timer has nothing left to guard. A
        // configuration that ends without this option leaves the session opening and the timer
        // running.
        filter->magicState = 2;
        stopGreeting(protocol);
        // The requests made while opening go out before any made by the
        // owner on hearing that the session opened.
        if (!(protocol->component.flags & vsessionComponentOPEN)) {
          // The open check above keeps a second end of configuration from announcing the opening
          // again.
          sendQueue(protocol);
          asRootProtocol(protocol, vsessionComponentSLOT_OPENED);
        }
        break;
    }
  }
}

void receive(Protocol *protocol, vsession *session, vblock *body) {
  // Every body needs the 4 id bytes and the operator. The stream is not usable with less, so the
  // session closes.
  if (vblockGetSize(body) < 5) {
    vsessionClose(session);
    return;
  }
  const unsigned char *head = vblockConsume(body, 5);
  uint8_t id[4];
  // Copied out because the handlers go on to consume the body and still need the id for their
  // answers.
  std::memcpy(id, head, 4);
  uint8_t op = head[4];
  switch (op) {
    case kInvoke:
      receiveInvoke(protocol, session, id, body);
      break;
    case kResult:
    case kError:
      // The id is read in the byte order protocolInvoke writes. A reply to a request that is no
      // longer pending is ignored.
      if (vsessionStatement *statement = vsessionFindPending(session, vbyteGetLittle32(id)))
        op == kResult ? receiveResult(statement, body) : receiveError(statement, body);
      break;
    case kConfiguration:
      readConfiguration(protocol, session, body);
      break;
    case kCloseRequest:
      session->flags |= vsessionFLAG_CLOSING;
      sendBare(protocol, kNoRequest, kClosed, nullptr);
      break;
    case kClosed:
      // With the transport marked as not open, protocolClose takes its second path and really
      // closes; otherwise it would answer the peer's confirmation with another close request.
      if (vsessionComponent *transport = transportOf(protocol)) transport->flags &= ~vsessionComponentOPEN;
      vclassGetSlot(protocol->component.instance.isa, vsessionComponentSLOT_CLOSE)(&protocol->component);
      break;
    default:
      sendError(protocol, id, "Unknown Operator");
      break;
  }
}

// ---- the filter -------------------------------------------------------------------------------------------------

void filterInit(vinstance *object) {
  vclassGetSlot(vsessionMessageFilterGetClass(), vinstanceSLOT_INIT)(object);
  // 0 waits for the magic, 1 has seen it and waits for the configuration to end, 2 is past the
  // hello.
  asFilter(object)->magicState = 0;
  asFilter(object)->session = nullptr;
}

void filterUnit(vsessionFilter *base, vblock *block) {
  Filter *filter = asFilter(base);
  if (filter->magicState == 0) {
    // The state moves on before the comparison, so the magic is looked at once per connection even
    // when it does not match.
    filter->magicState = 1;
    if (std::memcmp(vblockGetStart(block), vkelprodefHello, kMagicSize) != 0 && filter->session)
      vsessionClose(filter->session);
    return;
  }
  // Applies only to a length unit, not to a body. The root close is called directly, so no close
  // request is sent and no confirmation awaited.
  if (!filter->filter.expectingBody && vbyteGetBig32(vblockGetStart(block)) > vkelprodefFRAME_LIMIT) {
    // Nothing after a length this long can be trusted: the session ends
    // without waiting for the body.
    vblockConsumeAll(block);
    if (Protocol *protocol = protocolOfSession(filter->session)) asRootProtocol(protocol, vsessionComponentSLOT_CLOSE);
    return;
  }
  vclassGetSlot(vsessionMessageFilterGetClass(), vsessionFilterSLOT_UNIT)(base, block);
}

uint32_t filterNeeded(vsessionFilter *base) {
  // The magic has no length in front, so its size is given here; from then on the message filter
  // alternates between length and body.
  if (asFilter(base)->magicState == 0) return kMagicSize;
  return vclassGetSlot(vsessionMessageFilterGetClass(), vsessionFilterSLOT_NEEDED)(base);
}

void filterMessage(vsessionFilter *base, vblock *body) {
  vsession *session = asFilter(base)->session;
  // A body that arrives when the session has no protocol of this class is dropped.
  if (Protocol *protocol = protocolOfSession(session)) receive(protocol, session, body);
}

// ---- the protocol --------------------------------------------------------------------------------------------------

void protocolInit(vinstance *object) {
  vclassGetSlot(vsessionRootProtocolGetClass(), vinstanceSLOT_INIT)(object);
  Protocol *protocol = asProtocol(object);
  protocol->nextId = 1;
  protocol->queue = nullptr;
  protocol->queueCount = protocol->queueRoom = 0;
  std::memset(protocol->peerOption2, 0, sizeof protocol->peerOption2);
  std::memset(protocol->peerOption4, 0, sizeof protocol->peerOption4);
  protocol->peerOption3 = protocol->peerOption5 = protocol->peerVersion = 0;
  protocol->feeding = nullptr;
  protocol->greeting = nullptr;
  protocol->filter = vinstanceCreate(_vkelprodefFilterGetClass());
}

void protocolDestroy(vinstance *object) {
  Protocol *protocol = asProtocol(object);
  // The root's destroy runs last, after everything this class added has been released.
  stopGreeting(protocol);
  freeQueue(protocol);
  if (vinstance *filter = std::exchange(protocol->filter, nullptr)) vinstanceDestroy(filter);
  vclassGetSlot(vsessionRootProtocolGetClass(), vinstanceSLOT_DESTROY)(object);
}

void protocolOpen(vsessionComponent *component) {
  Filter *filter = filterOf(asProtocol(component));
  // A component can be opened again after a close, so the filter must forget the old connection:
  // the next bytes are a new magic, and half a message left in the accumulator must not be joined
  // to them.
  filter->magicState = 0;
  vsessionMessageFilterReset(&filter->filter);
  vclassGetSlot(vsessionRootProtocolGetClass(), vsessionComponentSLOT_OPEN)(component);
}

// Sends this side's hello but does not call the root's opened step. readConfiguration does that
// when the peer's configuration ends, so the session stays opening until then.
void protocolOpened(vsessionComponent *component) {
  Protocol *protocol = asProtocol(component);
  unsigned char hello[vkelprodefHELLO_SIZE];
  std::memcpy(hello, vkelprodefHello, sizeof hello);
  vblock block{};
  vblockLend(&block, hello, sizeof hello);
  vsession *session = sessionOf(protocol);
  // Set before any message can be handled: without it the filter can neither close on a wrong
  // magic nor find the protocol for a body.
  filterOf(protocol)->session = session;
  // The peer of a session a service accepted has its time for its hello.
  if (session && (session->flags & _vsessionFLAG_ACCEPTED) && filterOf(protocol)->magicState != 2)
    startGreeting(protocol);
  writeBlock(protocol, &block, false);
}

void protocolClose(vsessionComponent *component) {
  Protocol *protocol = asProtocol(component);
  vsession *session = sessionOf(protocol);
  // On an open session a close only asks: the peer answers with operator 6, and receive then calls
  // this slot again with the transport marked closed. While the session is opening, or with the
  // transport gone, there is no one to ask and the close is immediate.
  if (transportOpen(protocol) && session && !(session->flags & vsessionFLAG_OPENING)) {
    sendBare(protocol, kNoRequest, kCloseRequest, nullptr);
    return;
  }
  asRootProtocol(protocol, vsessionComponentSLOT_CLOSE);
}

void protocolClosed(vsessionComponent *component) {
  Protocol *protocol = asProtocol(component);
  // Cleared so that the end of the next connection's configuration announces the opening again.
  component->flags &= ~vsessionComponentOPEN;
  stopGreeting(protocol);
  // Requests still queued are pending with the session, which completes
  // them as it closes; their bytes are not sent on the next connection.
  freeQueue(protocol);
  vclassGetSlot(vsessionRootProtocolGetClass(), vsessionComponentSLOT_CLOSED)(component);
}

vinstance *protocolMakeValue(vsessionComponent *, vdatatag *datatag) { return _vkelprodefScrapCreate(datatag); }

vinstance *protocolMakeList(vsessionComponent *, const vdatataglist *list) {
  return _vkelprodefScrapCreateList(list);
}

// Feeds the filter one unit at a time until the input is empty or the transport closes. The
// feeding field names the block being worked on, which lets a nested call find the bytes its
// caller has not reached yet.
void protocolInput(vsessionComponent *component, vblock *block) {
  Protocol *protocol = asProtocol(component);
  vblock taken{};
  vguard<vblock, vblockDestroy> takenGuard(&taken);
  vblock *input = block;
  if (vblock *outer = protocol->feeding) {
    // Input arrived while a message of earlier input is being handled (its
    // handler ran the event loop): what that input still holds comes first.
    taken.flags = vblockGROWTH_FACTOR;
    taken.growth = 2.0f;
    vblockAppend(&taken, vblockGetStart(outer), vblockGetSize(outer), 0);
    // Emptying the outer block makes the outer loop stop when control returns to it. With 10 bytes
    // left there and 30 new ones, this call handles all 40 in order and the outer call finds none.
    vblockConsumeAll(outer);
    vblockAppend(&taken, vblockGetStart(block), vblockGetSize(block), 0);
    input = &taken;
  }
  // The previous value is put back on both ways out, because input points to a block that ends
  // with this call or its caller.
  vblock *saved = std::exchange(protocol->feeding, input);
  vsessionFilter *filter = &filterOf(protocol)->filter.filter;
  vexWITH_HANDLING {
    while (vblockGetSize(input) && transportOpen(protocol))
      vclassGetSlot(filter->instance.isa, vsessionFilterSLOT_FEED)(filter, input);
  } vexON_EXCEPTION {
    protocol->feeding = saved;
    // The message that raised was taken whole, so the stream is still
    // framed after it: what follows it stays in the caller's block, for the
    // transport to hand on once it has discarded the exception.
    if (input == &taken) {
      vblockReset(block);
      *block = std::exchange(taken, vblock{});
    }
    vexRERAISE();
  } vexEND_HANDLING;
  protocol->feeding = saved;
  // Input is left here only when the transport closed in the middle; it is discarded.
  vblockReset(block);
}

// Builds the message in the argument scrap's own block by prepending the name and then the header,
// so the arguments are not copied. Sending or queueing empties that block.
void protocolInvoke(vsessionComponent *component, vsessionStatement *statement) {
  Protocol *protocol = asProtocol(component);
  vsession *session = statement->session;
  vsignature *signature = statement->signature;
  const vname *name = vsignatureGetName(signature);
  size_t nameCount = name ? std::strlen(name) : 0;
  // Checked before anything is changed, so a refused statement keeps its arguments and uses up no
  // id.
  if (nameCount > 65535) _vexGenerate(&vexArgClass, vexSetMessage, "Primitive name too long", vexEND);
  if (!statement->arguments) {
    statement->arguments = _vkelprodefScrapCreateList(&signature->arguments);
  } else if (!isKelScrap(statement->arguments)) {
    // Arguments written by another kind of scrap are encoded anew. The old ones are destroyed only
    // after that has succeeded; if it raises, the statement still has them.
    vinstanceGuard fresh(_vkelprodefScrapCreateList(&signature->arguments));
    _vserviceEncode(statement->arguments, fresh.get());
    vinstanceDestroy(std::exchange(statement->arguments, fresh.release()));
  }
  vblock *block = asKelScrap(statement->arguments)->scrap.block;
  // Ids run from 1 to 0xFFFFFE; one still waiting for its reply is skipped.
  uint32_t id;
  do {
    if (protocol->nextId >= kIdLimit) protocol->nextId = 1;
    id = protocol->nextId++;
  } while (vsessionFindPending(session, id));
  vmemGuard<unsigned char> latin1;
  size_t count = latin1Name(name, &latin1);
  // The string header's size depends on the count, so it is worked out before the room is taken.
  // With a 3-byte header, "ping" without arguments gives 4 + 1 + 3 + 4 = 12 in the length field.
  uint32_t prefix = vrepdefStringHeaderSize(static_cast<uint32_t>(count));
  auto *at = static_cast<unsigned char *>(vblockPrepend(block, static_cast<uint32_t>(prefix + count)));
  vrepdefPutStringHeader(at, kLatin1, static_cast<uint32_t>(count));
  if (count) std::memcpy(at + prefix, latin1.get(), count);
  uint8_t idBytes[4];
  vbytePutLittle32(idBytes, id);
  prependHeader(block, idBytes, kInvoke, nullptr);
  // Registered before the bytes go out, so that a reply, or a refusal of the queue, finds the
  // statement by its id.
  vsessionAddPending(session, id, statement);
  // The peer may still refuse the version, so requests made while opening wait until its
  // configuration has ended.
  if (session->flags & vsessionFLAG_OPENING)
    enqueue(protocol, block, id);
  else
    writeBlock(protocol, block, false);
}

// ---- the context ----------------------------------------------------------------------------------------------------

void contextReply(vservicePrimitiveContext *base) {
  Context *context = asContext(base);
  Protocol *protocol = protocolOfSession(base->session);
  if (!protocol) return;
  vdatatag *datatag = base->primitive->signature->result;
  // The result is taken from the context, so it is freed here on every path, including a reply
  // dropped because the transport has closed.
  vinstanceGuard result(std::exchange(base->result, nullptr));
  uint32_t status = vsessionSTATUS_RESULT;
  // Nothing to encode: the reply is the header and status alone.
  if (!result || !datatag) {
    sendBare(protocol, context->id, kResult, &status);
    return;
  }
  if (!isKelScrap(result.get())) {
    vinstanceGuard fresh(_vkelprodefScrapCreate(datatag));
    _vserviceEncode(result.get(), fresh.get());
    result.reset(fresh.release());
  }
  // The result's own block becomes the message; header and status go into the room newScrap left
  // in front.
  vblock *block = asKelScrap(result.get())->scrap.block;
  prependHeader(block, context->id, kResult, &status);
  writeBlock(protocol, block, true);
}

void contextError(vservicePrimitiveContext *base) {
  Context *context = asContext(base);
  Protocol *protocol = protocolOfSession(base->session);
  if (!protocol) return;
  const vname *tag = base->primitive && base->primitive->signature ? vsignatureGetName(base->primitive->signature)
                                                                   : nullptr;
  vmemGuard<unsigned char> name;
  // With no primitive or no name the count is 0, and the error text ends in empty brackets.
  size_t count = latin1Name(tag, &name);
  sendError(protocol, context->id, "Asynchronously generated error", name.get(), count);
}

// Each getter calls this, so whichever class is asked for first brings the other two. An override
// takes effect only when it is listed with its slot here.
void buildClasses() {
  vclassBuildOnce(&scrapClass, _vrepdefScrapGetClass, vsessionEngineScrapRECORD_SIZE, sizeof(KelScrap),
                  "_vkelprodefScrap",
                  vclassSlot(vinstanceSLOT_INIT, scrapInit),
                  vclassSlot(vinstanceSLOT_DESTROY, scrapDestroy));
  vclassBuildOnce(&filterClass, vsessionMessageFilterGetClass, vsessionMessageFilterRECORD_SIZE, sizeof(Filter),
                  "_vkelprodefFilter",
                  vclassSlot(vinstanceSLOT_INIT, filterInit),
                  vclassSlot(vsessionFilterSLOT_UNIT, filterUnit),
                  vclassSlot(vsessionFilterSLOT_NEEDED, filterNeeded),
                  vclassSlot(vsessionFilterSLOT_MESSAGE, filterMessage));
  vclassBuildOnce(&protocolClass, vsessionRootProtocolGetClass, vsessionProtocolRECORD_SIZE, sizeof(Protocol),
                  "vsessionDefaultProtocol",
                  vclassSlot(vinstanceSLOT_INIT, protocolInit),
                  vclassSlot(vinstanceSLOT_DESTROY, protocolDestroy),
                  vclassSlot(vsessionComponentSLOT_OPEN, protocolOpen),
                  vclassSlot(vsessionComponentSLOT_OPENED, protocolOpened),
                  vclassSlot(vsessionComponentSLOT_CLOSE, protocolClose),
                  vclassSlot(vsessionComponentSLOT_CLOSED, protocolClosed),
                  vclassSlot(vsessionProtocolSLOT_MAKE_VALUE, protocolMakeValue),
                  vclassSlot(vsessionProtocolSLOT_MAKE_LIST, protocolMakeList),
                  vclassSlot(vsessionProtocolSLOT_INPUT, protocolInput),
                  vclassSlot(vsessionProtocolSLOT_INVOKE, protocolInvoke));
}

}  // namespace

vclass *vsessionDefaultProtocolGetClass(void) {
  buildClasses();
  return protocolClass;
}

vclass *_vkelprodefFilterGetClass(void) {
  buildClasses();
  return filterClass;
}

vclass *_vkelprodefScrapGetClass(void) {
  buildClasses();
  return scrapClass;
}

vclass *_vkelprodefContextGetClass(void) {
  // Built apart from the others, on the first request; receiveInvoke makes its instances.
  return vclassBuildOnce(&contextClass, vservicePrimitiveContextGetClass, vservicePrimitiveContextRECORD_SIZE,
                         sizeof(Context), "_vkelprodefContext",
                         vclassSlot(vservicePrimitiveContextSLOT_SEND_ERROR, contextError),
                         vclassSlot(vservicePrimitiveContextSLOT_SEND_REPLY, contextReply));
}

// Mode 0 is a single value, as a result is; receiveResult reads with the same mode.
vinstance *_vkelprodefScrapCreate(vdatatag *datatag) { return newScrap(0, datatag); }

// Mode 1 is a list of values, as arguments are; receiveInvoke reads with the same mode.
vinstance *_vkelprodefScrapCreateList(const vdatataglist *list) { return newScrap(1, list); }
