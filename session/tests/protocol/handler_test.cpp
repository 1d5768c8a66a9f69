// Primitive handlers as the protocol runs them: input that arrives while a
// handler runs, a session lost under a running handler, and arguments
// decoded from hostile bytes.
#include "runtime/vmem.h"
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

std::string resultReply(uint32_t id, const std::string &value) {
  return message(id, 2, hex("12 00 00 00 00") + value);
}

class HandlerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    captured().clear();
    service = vserviceCreate();
  }
  void TearDown() override { vserviceDestroy(service); }
  vsession *openSession() {
    vsession *session = wiredSession(service);
    feed(session, peerHello());
    takeCaptured();
    return session;
  }
  vservice *service = nullptr;
};

// ---- input while a handler runs ---------------------------------------------------------------

// What the event loop would deliver while the first call's handler runs.
vsession *nestedSession = nullptr;
std::string arrivingMeanwhile;

vinstance *echoAndReadOn(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t value = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &value);
  if (value == 1) feed(nestedSession, std::exchange(arrivingMeanwhile, ""));
  return vservicePrimitiveReturnResult(primitive, session, value + 2);
}

// The first read holds a whole request and half of the next; the rest comes
// while the first one's handler runs. The requests are still taken in the
// order they were sent, each whole.
TEST_F(HandlerTest, InputArrivingWhileAHandlerRunsComesAfterWhatWasReadBefore) {
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kEchoInteger), echoAndReadOn));
  nestedSession = openSession();
  std::string name = nameOperand("echoInteger");
  std::string second = message(2, 1, name + hex("14 02"));
  arrivingMeanwhile = second.substr(7) + message(3, 1, name + hex("14 03"));
  feed(nestedSession, message(1, 1, name + hex("14 01")) + second.substr(0, 7));
  EXPECT_EQ(takeCaptured(), resultReply(2, hex("14 04")) + resultReply(3, hex("14 05")) + resultReply(1, hex("14 03")));
  vsessionDestroy(nestedSession);
}

// ---- a session lost under a running handler ------------------------------------------------------

vservicePrimitiveContext *keptContext = nullptr;

// Keeps the context it runs, so the test can see what became of it.
void keepingInvoke(vservicePrimitiveContext *context) {
  keptContext = context;
  _vservicePrimitiveInvoke(context);
}

vinstance *loseTheConnection(vservicePrimitive *primitive, vsession *session, vinstance *) {
  vsessionComponent *transport = reinterpret_cast<vsessionSyntheticEngine *>(session->priv->engine)->transport;
  vclassGetSlot(transport->instance.isa, vsessionComponentSLOT_CLOSE)(transport);
  return vservicePrimitiveReturnResult(primitive, session, 7);
}

// The session takes its contexts' session away as it closes: the reply
// finds none ("Invalid session"), nor does the error reply after it, and
// neither destroys the context. It stays with whoever kept it: here the
// test, which destroys it (the sanitizer's leak check holds it to that).
TEST_F(HandlerTest, AContextWhoseSessionWasLostIsKept) {
  vservicePrimitive *primitive = primitiveOf(demo::signature(demo::kEchoInteger), loseTheConnection);
  primitive->invoke = keepingInvoke;
  vserviceAddPrimitive(service, primitive);
  vsession *session = openSession();
  feed(session, message(1, 1, nameOperand("echoInteger") + hex("14 01")));
  EXPECT_EQ(notified(session), (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  EXPECT_EQ(takeCaptured(), "") << "nothing goes to a peer that is gone";
  ASSERT_NE(keptContext, nullptr);
  EXPECT_EQ(keptContext->session, nullptr);
  EXPECT_EQ(raisedWithMessage([&] { vservicePrimitiveContextReply(keptContext); }),
            std::make_pair(&vexArgClass, std::string("Invalid session")));
  vinstanceDestroy(&keptContext->instance);
  vsessionDestroy(session);
}

// ---- hostile arguments -------------------------------------------------------------------------------

struct Unpacked {
  int32_t count = -1;
  std::vector<std::string> items;  // "(null)" for a cleared cell
  const vexClass *raised = nullptr;
};
Unpacked unpacked;

// Unpacks an Array of String; when that fails, frees what the decoding left.
vinstance *unpackStrings(vservicePrimitive *primitive, vsession *, vinstance *arguments) {
  int32_t count = 0;
  vstr **items = nullptr;
  unpacked.raised = raised([&] { vservicePrimitiveGetArguments(primitive, arguments, &count, &items); });
  unpacked.count = count;
  for (int32_t i = 0; i < count; ++i) {
    unpacked.items.push_back(items[i] ? std::string(items[i]) : "(null)");
    vstrDestroy(items[i]);
  }
  vmemFree(items);
  return nullptr;
}

// An array whose third string is not a string: the handler finds the two
// strings decoded and a cleared cell for the rest, all of which it frees.
TEST_F(HandlerTest, ArgumentsDecodedFromHostileBytesLeaveClearedCells) {
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kEchoStrings), unpackStrings));
  vsession *session = openSession();
  feed(session,
       message(1, 1, nameOperand("echoStrings") + hex("50 45 04  44 03 01 61  44 03 01 62  14 05  44 03 01 63")));
  EXPECT_NE(unpacked.raised, nullptr);
  EXPECT_EQ(unpacked.count, 4);
  EXPECT_EQ(unpacked.items, (std::vector<std::string>{"a", "b", "(null)", "(null)"}));
  vsessionDestroy(session);
}

}  // namespace
