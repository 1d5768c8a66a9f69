// The session protocol's bytes, spoken by the test: hellos, invokes and
// their replies, errors, the close handshake, and what hostile framing
// does to a session.
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

// The reply to request `id` with status 0 and the value's bytes.
std::string resultReply(uint32_t id, const std::string &value) {
  return message(id, 2, hex("12 00 00 00 00") + value);
}

// The error reply to request `id` with its text.
std::string errorReply(uint32_t id, const std::string &text) {
  return message(id, 3, hex("12 03 00 00 00") + std::string{'\x44', '\x02', static_cast<char>(text.size())} + text);
}

vinstance *echoInteger(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t value = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &value);
  return vservicePrimitiveReturnResult(primitive, session, value + 2);
}

vinstance *raise(vservicePrimitive *, vsession *, vinstance *) {
  _vexGenerate(&vexArgClass, vexSetMessage, "raised on purpose", vexEND);
}

vinstance *nothing(vservicePrimitive *, vsession *, vinstance *) { return nullptr; }

// A service with "echoInteger" (answering the value plus 2), "fail" and
// "null"; it is never enabled: sessions are bound to it by the test.
vservice *localService() {
  vservice *service = vserviceCreate();
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kEchoInteger), echoInteger));
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kFail), raise));
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kNull), nothing));
  return service;
}

class ProtocolTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    captured().clear();
  }
  // An open session bound to the local service, its hello taken.
  vsession *openSession() {
    service = localService();
    vsession *session = wiredSession(service);
    feed(session, peerHello());
    EXPECT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
    EXPECT_EQ(takeCaptured(), peerHello());
    return session;
  }
  void TearDown() override {
    if (service) vserviceDestroy(service);
  }
  vservice *service = nullptr;
};

// ---- opening -----------------------------------------------------------------------------------

TEST_F(ProtocolTest, EachEndSendsTheSameThirtySevenBytesAndOpensOnThePeers) {
  vsession *session = wiredSession();
  EXPECT_EQ(takeCaptured(), hex("76 6b 65 6c 2e 70 72 6f 2e 31 00  00 00 00 16  ff ff ff ff  04"
                                "01 01  02 20 20 10 08 40 20  03 01  04 01 01  05 03  06"));
  EXPECT_EQ(session->flags & vsessionFLAG_OPENING, vsessionFLAG_OPENING);
  // The peer's hello a byte at a time: nothing until its last byte.
  std::string hello = peerHello();
  for (size_t i = 0; i + 1 < hello.size(); ++i) feed(session, hello.substr(i, 1));
  EXPECT_TRUE(notified(session).empty());
  feed(session, hello.substr(hello.size() - 1));
  EXPECT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
  auto *protocol = reinterpret_cast<vsessionDefaultProtocolInstance *>(protocolOf(session));
  EXPECT_EQ(protocol->peerVersion, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(protocol->peerOption2), 6), hex("20 20 10 08 40 20"));
  vsessionDestroy(session);
}

// Requests made while the session opens wait, and go out in the order they
// were made when the peer's configuration ends.
// A request the owner makes on hearing that the session opened.
vsessionStatement *onOpened = nullptr;

TEST_F(ProtocolTest, RequestsMadeWhileOpeningGoOutInOrder) {
  vsession *session = wiredSession();
  takeCaptured();
  Completion first, second, third;
  vsessionStatement *a = statementFor(session, demo::signature(demo::kEchoInteger), &first);
  vsessionStatement *b = statementFor(session, demo::signature(demo::kEchoInteger), &second);
  onOpened = statementFor(session, demo::signature(demo::kNull), &third);
  vsessionStatementSetArguments(a, 1);
  vsessionStatementSetArguments(b, 200);
  vsessionStatementSend(a);
  vsessionStatementSend(b);
  EXPECT_EQ(takeCaptured(), "") << "nothing goes before the session is open";
  EXPECT_EQ(vsessionStatementGetState(a), vsessionStatementPENDING);
  session->notify = [](vsession *, int *event) {
    if (*event == vsessionEVENT_OPENED) vsessionStatementSend(onOpened);
  };
  feed(session, peerHello());
  std::string name = nameOperand("echoInteger");
  EXPECT_EQ(takeCaptured(), message(1, 1, name + hex("14 01")) + message(2, 1, name + hex("15 c8 00")) +
                                message(3, 1, nameOperand("null")));
  feed(session, resultReply(2, hex("14 05")) + resultReply(1, hex("14 03")));
  EXPECT_EQ(first.statuses, std::vector<vsessionStatementStatus>{0});
  EXPECT_EQ(second.statuses, std::vector<vsessionStatementStatus>{0});
  for (vsessionStatement *statement : {a, b, onOpened}) vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// A peer of another version refuses the session: the queued requests fail
// with status 1 first, then the session closes (opening failed).
TEST_F(ProtocolTest, APeerOfAnotherVersionRefusesTheSession) {
  vsession *session = wiredSession();
  takeCaptured();
  Completion completion;
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kNull), &completion);
  vsessionStatementSend(statement);
  std::string hello = peerHello();
  hello[21] = 2;  // the version
  feed(session, hello);
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_NOT_SENT});
  EXPECT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPEN_FAILED});
  EXPECT_EQ(takeCaptured(), "");
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// A session that closes while it opens loses the requests it queued; they
// are not sent on the next connection.
TEST_F(ProtocolTest, RequestsQueuedOnALostConnectionStayLost) {
  vsession *session = wiredSession();
  Completion completion;
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kNull), &completion);
  vsessionStatementSend(statement);
  vsessionClose(session);
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_LOST});
  takeCaptured();
  vsessionOpen(session);
  feed(session, peerHello());
  EXPECT_EQ(takeCaptured(), peerHello()) << "the new connection's hello alone";
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// ---- requests and replies ----------------------------------------------------------------------------

TEST_F(ProtocolTest, AnInvokeAndItsResult) {
  vsession *session = openSession();
  Completion completion;
  int32_t got = 0;
  completion.onResult = [&](vsessionStatement *statement) { vsessionStatementGetResults(statement, &got); };
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kEchoInteger), &completion);
  vsessionStatementSetArguments(statement, 5);
  vsessionStatementSend(statement);
  EXPECT_EQ(takeCaptured(), hex("00 00 00 15  01 00 00 00  01  44 02 0b 65 63 68 6f 49 6e 74 65 67 65 72  14 05"));
  EXPECT_EQ(vsessionFindPending(session, 1), statement);
  feed(session, resultReply(1, hex("14 07")));
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{0});
  EXPECT_EQ(completion.states, std::vector<uint32_t>{vsessionStatementDONE}) << "the callback sees the new state";
  EXPECT_EQ(got, 7);
  EXPECT_EQ(vsessionStatementGetId(statement), 0u);
  EXPECT_EQ(statement->result, nullptr) << "the result lived through the callback only";
  // A second reply for the same id finds nobody waiting.
  feed(session, resultReply(1, hex("14 08")));
  EXPECT_EQ(completion.statuses.size(), 1u);
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// Replies as the statement receives them: statuses, results it keeps, and
// replies the peer got wrong.
TEST_F(ProtocolTest, RepliesCompleteTheirStatement) {
  struct Case {
    const char *name;
    std::string reply;  // to request 1
    bool callback;
    vsessionStatementStatus status;
    int32_t result;  // read after the completion when there is no callback; -1: none readable
  } cases[] = {
      {"result", resultReply(1, hex("14 2a")), true, 0, 0},
      {"result kept without callback", resultReply(1, hex("14 2a")), false, 0, 42},
      {"status most significant byte first", message(1, 2, hex("1a 00 00 00 00 14 2a")), false, 0, 42},
      {"the keep bit is not the peer's", message(1, 2, hex("12 00 80 00 00 14 2a")), true, 0, 0},
      {"error", errorReply(1, "Asynchronously generated error (x)"), true, 3, -1},
      {"error without text", message(1, 3, hex("12 03 00 00 00")), true, 3, -1},
      {"error most significant byte first", message(1, 3, hex("1a 00 00 00 03")), true, 3, -1},
      {"result of status 3", message(1, 2, hex("12 03 00 00 00")), true, 3, -1},
      {"result of status 3 most significant byte first", message(1, 2, hex("1a 00 00 00 03")), true, 3, -1},
      {"result cut before its status", message(1, 2, hex("12 00")), true, 3, -1},
  };
  vsession *session = openSession();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Completion completion;
    vsessionStatement *statement = statementFor(session, demo::signature(demo::kEchoInteger), &completion);
    if (!c.callback) statement->callback = nullptr;
    vsessionStatementSetArguments(statement, 1);
    auto *protocol = reinterpret_cast<vsessionDefaultProtocolInstance *>(protocolOf(session));
    protocol->nextId = 1;
    vsessionStatementSend(statement);
    takeCaptured();
    feed(session, c.reply);
    if (c.callback) {
      EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{c.status});
    }
    EXPECT_EQ(vsessionFindPending(session, 1), nullptr);
    if (c.result >= 0 && !c.callback) {
      int32_t got = 0;
      vsessionStatementGetResults(statement, &got);
      EXPECT_EQ(got, c.result);
    } else if (c.status != 0) {
      EXPECT_EQ(raised([&] {
                  int32_t got;
                  vsessionStatementGetResults(statement, &got);
                }),
                &vexArgClass);
    }
    vsessionStatementDestroy(statement);
  }
  vsessionDestroy(session);
}

// A statement that frees itself after completion goes at its reply, kept
// result and all; one destroyed by its own callback goes after the callback.
TEST_F(ProtocolTest, StatementsFreedByTheirCompletion) {
  vsession *session = openSession();
  vsessionStatement *quiet = vsessionStatementCreate();
  vsessionStatementSetSession(quiet, session);
  vsessionStatementSetSignature(quiet, demo::signature(demo::kEchoInteger));
  vsessionStatementSetArguments(quiet, 1);
  quiet->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  vsessionStatementSend(quiet);
  feed(session, resultReply(1, hex("14 03")));  // freed here; the sanitizer sees a leak or a second free

  Completion completion;
  vsessionStatement *selfDestroying = statementFor(session, demo::signature(demo::kEchoInteger), &completion);
  int32_t got = 0;
  completion.onResult = [&](vsessionStatement *statement) {
    vsessionStatementGetResults(statement, &got);
    vsessionStatementDestroy(statement);
  };
  vsessionStatementSetArguments(selfDestroying, 1);
  vsessionStatementSend(selfDestroying);
  feed(session, resultReply(2, hex("14 04")));
  EXPECT_EQ(got, 4);
  vsessionDestroy(session);
}

// A reply to a primitive without result completes with status 0 and
// carries nothing to read; the shutdown statement is such a call.
TEST_F(ProtocolTest, TheShutdownStatementHasNoResult) {
  vsession *session = openSession();
  vsessionStatement *statement = vkelCreateShutdownStatement(session);
  EXPECT_EQ(vsessionStatementGetState(statement), vsessionStatementNEW);
  EXPECT_EQ(statement->session, session);
  Completion completion;
  statement->callback = recordCompletion;
  statement->clientData = reinterpret_cast<vword>(&completion);
  bool resultSeen = true;
  completion.onResult = [&](vsessionStatement *s) { resultSeen = s->result != nullptr; };
  vsessionStatementSend(statement);
  EXPECT_EQ(takeCaptured(), message(1, 1, nameOperand("vkelShutdownService")));
  feed(session, message(1, 2, hex("12 00 00 00 00")));
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{0});
  EXPECT_FALSE(resultSeen);
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// Ids run from 1 to 0xFFFFFE and wrap to 1.
// An id whose request still waits for its reply is not given again.
TEST_F(ProtocolTest, RequestIdsWrap) {
  vsession *session = openSession();
  auto *protocol = reinterpret_cast<vsessionDefaultProtocolInstance *>(protocolOf(session));
  Completion completion;
  std::vector<vsessionStatement *> statements;
  auto sendOne = [&] {
    statements.push_back(statementFor(session, demo::signature(demo::kNull), &completion));
    vsessionStatementSend(statements.back());
  };
  sendOne();  // id 1, left waiting
  protocol->nextId = 0xFFFFFE;
  sendOne();
  sendOne();
  EXPECT_EQ(takeCaptured(), message(1, 1, nameOperand("null")) + message(0xFFFFFE, 1, nameOperand("null")) +
                                message(2, 1, nameOperand("null")));
  EXPECT_EQ(vsessionStatementGetId(statements[1]), 0xFFFFFEu);
  EXPECT_EQ(vsessionStatementGetId(statements[2]), 2u);
  for (vsessionStatement *statement : statements) vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// Invokes that reach the service, and those that cannot: each is answered,
// and the session stays open.
TEST_F(ProtocolTest, InvokesAreAnsweredWithTheirResultOrAnError) {
  struct Case {
    const char *name;
    std::string operands;
    std::string reply;  // to request 9
  } cases[] = {
      {"an integer", nameOperand("echoInteger") + hex("14 05"), resultReply(9, hex("14 07"))},
      {"a name's bits 3 and 7 are not looked at", hex("cc 02 0b") + "echoInteger" + hex("14 05"),
       resultReply(9, hex("14 07"))},
      {"header too short", hex("44 02"), errorReply(9, "Not enough bytes in operator header ()")},
      {"a two-byte name length", hex("45 02 0b 00") + "echoInteger",
       errorReply(9, "Expected encoded string with operator name ()")},
      {"not a string", hex("14 02 03") + "abc", errorReply(9, "Expected encoded string with operator name ()")},
      {"the internal character set", hex("44 03 0b") + "echoInteger",
       errorReply(9, "Expected latin1 string encoding ()")},
      {"a name past the end", hex("44 02 20") + "echo", errorReply(9, "Too few bytes for specified operator name ()")},
      {"a name one byte longer than the body", hex("44 02 0c") + "echoInteger",
       errorReply(9, "Too few bytes for specified operator name ()")},
      {"a name never interned", nameOperand("zzNeverNamedHere42"),
       errorReply(9, "Unknown primitive name (zzNeverNamedHere42)")},
      {"a name the service lacks", nameOperand("Open"), errorReply(9, "Unknown primitive in service (Open)")},
      {"a handler that raises", nameOperand("fail"), errorReply(9, "Asynchronously generated error (fail)")},
      {"no result", nameOperand("null"), message(9, 2, hex("12 00 00 00 00"))},
      {"an argument missing", nameOperand("echoInteger"),
       errorReply(9, "Asynchronously generated error (echoInteger)")},
      {"an argument of the wrong kind", nameOperand("echoInteger") + hex("44 03 01 41"),
       errorReply(9, "Asynchronously generated error (echoInteger)")},
  };
  vsession *session = openSession();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    feed(session, message(9, 1, c.operands));
    EXPECT_EQ(takeCaptured(), c.reply);
    EXPECT_EQ(session->flags & vsessionFLAG_OPEN, vsessionFLAG_OPEN);
  }
  // A primitive added under a name already taken replaces the first.
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kEchoInteger), raise));
  feed(session, message(9, 1, nameOperand("echoInteger") + hex("14 05")));
  EXPECT_EQ(takeCaptured(), errorReply(9, "Asynchronously generated error (echoInteger)"));
  // An unknown operator is answered with its id echoed.
  feed(session, message(0x04030201, 9, ""));
  EXPECT_EQ(takeCaptured(), errorReply(0x04030201, "Unknown Operator ()"));
  // A session without a service has no primitives.
  vsessionSetService(session, nullptr);
  feed(session, message(9, 1, nameOperand("echoInteger") + hex("14 05")));
  EXPECT_EQ(takeCaptured(), errorReply(9, "Unknown primitive - no service for session (echoInteger)"));
  vsessionDestroy(session);
}

// When the session closes with requests waiting, each is lost once, also
// when a callback destroys another that waits (which then never
// completes); a session destroyed without closing loses its waiting
// requests the same way, so none keeps it.
vsessionStatement *pair[2];
std::vector<int> completedOfPair;

void destroyTheOther(vsessionStatement *statement, vsessionStatementStatus *) {
  int self = static_cast<int>(statement->clientData);
  completedOfPair.push_back(self);
  if (vsessionStatement *other = std::exchange(pair[1 - self], nullptr)) vsessionStatementDestroy(other);
}

TEST_F(ProtocolTest, WaitingRequestsAreLostOnce) {
  vsession *session = openSession();
  for (int i = 0; i < 2; ++i) {
    pair[i] = vsessionStatementCreate();
    vsessionStatementSetSession(pair[i], session);
    vsessionStatementSetSignature(pair[i], demo::signature(demo::kNull));
    pair[i]->callback = destroyTheOther;
    pair[i]->clientData = i;
    vsessionStatementSend(pair[i]);
  }
  vsessionComponent *transport = reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->transport;
  vclassGetSlot(transport->instance.isa, vsessionComponentSLOT_CLOSE)(transport);
  ASSERT_EQ(completedOfPair.size(), 1u);
  vsessionStatementDestroy(pair[completedOfPair[0]]);

  vsession *other = wiredSession(service);
  feed(other, peerHello());
  Completion completion;
  vsessionStatement *statement = statementFor(other, demo::signature(demo::kNull), &completion);
  vsessionStatementSend(statement);
  vsessionDestroy(other);
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_LOST});
  EXPECT_EQ(vsessionStatementGetId(statement), 0u);
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

// An error's text goes out as a string of one-byte length up to 255 bytes,
// and from 256 bytes on with a two-byte length, least significant byte
// first: "Unknown primitive in service (" and ")" take 31 bytes around the
// name.
TEST_F(ProtocolTest, ErrorTextsOf256BytesTakeTheLongForm) {
  vsession *session = openSession();
  for (size_t nameLength : {224, 225, 255}) {
    SCOPED_TRACE(nameLength);
    std::string name(nameLength, 'q');
    N(name.c_str());  // known to the process, not to the service
    feed(session, message(9, 1, hex("44 02") + std::string(1, static_cast<char>(nameLength)) + name));
    std::string text = "Unknown primitive in service (" + name + ")";
    std::string head = text.size() <= 255 ? hex("44 02") + std::string(1, static_cast<char>(text.size()))
                                          : hex("45 02") + std::string{static_cast<char>(text.size() & 0xFF),
                                                                       static_cast<char>(text.size() >> 8)};
    EXPECT_EQ(takeCaptured(), message(9, 3, hex("12 03 00 00 00") + head + text));
  }
  vsessionDestroy(session);
}

// The error a failing handler answers names its primitive in at most 256
// bytes, however long the name: here a primitive reached as "long" whose
// signature was renamed to 600 bytes once it was added.
TEST_F(ProtocolTest, AnErrorCarriesAtMost256BytesOfItsDetail) {
  vsession *session = openSession();
  vsignature *signature = vsignatureCreate();
  vsignatureSetName(signature, N("long"));
  vserviceAddPrimitive(service, primitiveOf(signature, raise));
  std::string name(600, 'r');
  vsignatureSetName(signature, N(name.c_str()));
  feed(session, message(9, 1, nameOperand("long")));
  std::string text = "Asynchronously generated error (" + name.substr(0, 256) + ")";
  ASSERT_EQ(text.size(), 289u);
  EXPECT_EQ(takeCaptured(), message(9, 3, hex("12 03 00 00 00 45 02 21 01") + text));
  vsessionDestroy(session);
  vserviceDestroy(std::exchange(service, nullptr));
  vinstanceDestroy(&signature->object.instance);
}

// ---- closing -------------------------------------------------------------------------------------------

TEST_F(ProtocolTest, TheCloseHandshake) {
  vsession *session = openSession();
  Completion completion;
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kNull), &completion);
  vsessionStatementSend(statement);
  takeCaptured();
  // This end asks: the close request goes, and the session waits.
  vsessionClose(session);
  EXPECT_EQ(takeCaptured(), hex("00 00 00 05 ff ff ff ff 05"));
  EXPECT_EQ(session->flags, vsessionFLAG_OPEN | vsessionFLAG_CLOSING);
  // The peer's "closed" ends it: the pending statement is lost first.
  feed(session, hex("00 00 00 05 ff ff ff ff 06"));
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_LOST});
  EXPECT_EQ(notified(session), (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  EXPECT_EQ(takeCaptured(), "");
  // Completing a lost statement again does nothing.
  vsessionStatementStatus again = vsessionSTATUS_RESULT;
  vsessionStatementComplete(statement, &again);
  EXPECT_EQ(completion.statuses.size(), 1u);
  EXPECT_EQ(vsessionStatementGetState(statement), vsessionStatementLOST);
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

TEST_F(ProtocolTest, ThePeerAsksToClose) {
  vsession *session = openSession();
  feed(session, hex("00 00 00 05 ff ff ff ff 05"));
  EXPECT_EQ(takeCaptured(), hex("00 00 00 05 ff ff ff ff 06"));
  EXPECT_EQ(session->flags, vsessionFLAG_OPEN | vsessionFLAG_CLOSING);
  // Its channel closing ends the session.
  vsessionComponent *transport =
      reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->transport;
  vclassGetSlot(transport->instance.isa, vsessionComponentSLOT_CLOSE)(transport);
  EXPECT_EQ(notified(session), (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  vsessionDestroy(session);
}

// What framing a peer gets wrong does to the session: a stream that does
// not start with the magic closes it at once; a body too short to hold an
// id and an operator (an empty one too) starts the close handshake; a
// length past the limit ends it without waiting for the body.
TEST_F(ProtocolTest, FramingThePeerGetsWrong) {
  auto bigEndian = [](uint32_t length) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
    return bytes;
  };
  struct Case {
    const char *name;
    bool open;           // the peer's hello taken first
    std::string bytes;   // then these
    std::string answer;  // what the session writes
    std::vector<int> notified;
  } cases[] = {
      {"not the magic", false, "vkel.pro.2" + peerHello().substr(10), "", {1}},
      {"an empty body", true, hex("00 00 00 00"), hex("00 00 00 05 ff ff ff ff 05"), {0}},
      {"a body of 4 bytes", true, hex("00 00 00 04 01 02 03 04"), hex("00 00 00 05 ff ff ff ff 05"), {0}},
      {"a length past the limit", true, hex("7f ff ff ff 00 00"), "", {0, 2}},
      {"a length at the limit", true, bigEndian(vkelprodefFRAME_LIMIT), "", {0}},
      {"a length one past the limit", true, bigEndian(vkelprodefFRAME_LIMIT + 1), "", {0, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vsession *session = wiredSession();
    takeCaptured();
    if (c.open) feed(session, peerHello());
    feed(session, c.bytes);
    EXPECT_EQ(takeCaptured(), c.answer);
    EXPECT_EQ(notified(session), c.notified);
    vsessionDestroy(session);
    waiting().notified.clear();
  }
}

// An unknown configuration option is refused and what follows it in the
// same message is not read, but the stream is still framed: a request
// after it is answered, whether it comes in a later read or in the same
// one, and the session stays open.
TEST_F(ProtocolTest, AnUnknownConfigurationOptionLeavesTheSessionServing) {
  const std::string invoke = message(9, 1, nameOperand("echoInteger") + hex("14 05"));
  struct Case {
    const char *name;
    std::vector<std::string> reads;
  } cases[] = {
      {"after the end of configuration", {message(0xFFFFFFFF, 4, hex("01 01 06 09")), invoke}},
      {"before it", {message(0xFFFFFFFF, 4, hex("01 01 09 00 06")), invoke}},
      {"in the read that brings the request", {message(0xFFFFFFFF, 4, hex("01 01 06 09")) + invoke}},
      {"split across reads with the request",
       {message(0xFFFFFFFF, 4, hex("01 01 06 09")).substr(0, 7),
        message(0xFFFFFFFF, 4, hex("01 01 06 09")).substr(7) + invoke.substr(0, 3), invoke.substr(3)}},
  };
  vsession *session = openSession();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &bytes : c.reads) feed(session, bytes);
    EXPECT_EQ(takeCaptured(), resultReply(9, hex("14 07")));
    EXPECT_EQ(session->flags, vsessionFLAG_OPEN);
  }
  EXPECT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
  vsessionDestroy(session);
}

}  // namespace
