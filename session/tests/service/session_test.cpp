// Sessions: the state table, notifications, free-when-closed and the busy
// bracket, attributes, clones and references, pending statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"
#include "runtime/vscrapnative.h"
#include "runtime/vstr.h"
#include "session/service/vengine.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"
#include "session/values/vdatatagscrap.h"

namespace {

// Checks sessions step by step, without an event loop or a peer. Most state tests use a session
// from drivenSession, whose engine does nothing by itself; apply then makes the user's calls and,
// in the engine's place, reports opened or closed, so each transition happens during a call.
// Notifications collect in one shared list and engine destructions in one shared counter, both
// reset by the fixture before each test. The attribute and statement tests work on sessions that
// are never opened.
const vname *N(const char *text) { return vnameInternLiteral(text); }
vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }
const vname *attribute(int index) { return vsessionGetAttributeName(index); }

// ---- an engine the test drives --------------------------------------------------------------

// Opening and closing report nothing: the test reports for the engine
// through the session's slots 17 and 18. A raising engine's open raises.
int engineDestroys = 0;

// Makes each of the two classes on first use and keeps it in a static, so later calls return the
// same class and its name is spawned once. Tests can therefore also pass the class by name, as an
// engine class attribute.
vclass *quietEngine(bool raising) {
  static vclass *quiet = nullptr, *raiser = nullptr;
  // A reference to the static pointer, so that the assignment below fills the quiet or the raising
  // one for later calls; a plain copy would spawn the class again each time.
  vclass *&cls = raising ? raiser : quiet;
  if (!cls) {
    cls = vclassSpawnNamed(vsessionEngineRootGetClass(), vsessionEngineRECORD_SIZE, 0,
                           raising ? "testRaisingEngine" : "testQuietEngine");
    vclassSetSlot(cls, vsessionEngineSLOT_OPEN, [](vsessionEngine *) {});
    vclassSetSlot(cls, vsessionEngineSLOT_CLOSE, [](vsessionEngine *) {});
    // Replaces the silent open set just above, for the raising class only; its close stays silent.
    if (raising)
      vclassSetSlot(cls, vsessionEngineSLOT_OPEN, [](vsessionEngine *) {
        _vexGenerate(&vexArgClass, vexSetMessage, "the engine cannot open", vexEND);
      });
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *object) {
      // Counts only an engine whose session pointer is already null. An engine destroyed while
      // still attached leaves the counter alone, and the tests that expect 1 then fail.
      if (!reinterpret_cast<vsessionEngine *>(object)->session) engineDestroys++;
      // The slot set here hides the root class's destroy, so it is called explicitly; without it
      // the root's own part of the destruction would be skipped.
      vclassGetSlot(vsessionEngineRootGetClass(), vinstanceSLOT_DESTROY)(object);
    });
  }
  return cls;
}

// Events are kept without their session, so a test that compares the list has to drive one session
// at a time.
std::vector<int> events;
void record(vsession *, int *event) { events.push_back(*event); }

// A counted string of the text, freed when the guard goes.
vstrGuard counted(const char *text) { return vstrGuard(vstrFromScribe(vscribeLiteral(text), nullptr)); }

vsession *newSession() { return reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass())); }

// A session recording its notifications, with an engine the test drives.
vsession *drivenSession(bool raising = false) {
  vsession *session = newSession();
  session->notify = record;
  // The session takes the engine over: destroying the session destroys the engine too, which is
  // how the tests see through engineDestroys that a session is gone.
  vsessionSetEngine(session, reinterpret_cast<vsessionEngine *>(vinstanceCreate(quietEngine(raising))));
  return session;
}

// Open and Close are what a session's user asks for; Opened and Closed are what its engine reports
// back.
enum Step { Open, Close, Opened, Closed };

void apply(vsession *session, Step step) {
  switch (step) {
    case Open:
      vsessionOpen(session);
      break;
    case Close:
      vsessionClose(session);
      break;
    case Opened:
      // Looked up in the session's own class, so the report goes through whatever handler that
      // class has in the slot.
      vclassGetSlot(session->instance.isa, vsessionSLOT_OPENED)(session);
      break;
    case Closed:
      vclassGetSlot(session->instance.isa, vsessionSLOT_CLOSED)(session);
      break;
  }
}

// The flags word also holds bits such as free-when-closed and destroy-pending; this mask leaves
// just the four state bits for comparison.
constexpr uint32_t kStates = vsessionFLAG_CLOSED | vsessionFLAG_OPENING | vsessionFLAG_OPEN | vsessionFLAG_CLOSING;

class SessionStateTest : public testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    engineDestroys = 0;
  }
};

// Each row replays the steps in before, applies one event and compares state and notifications.
// Closing is added to opening or open and does not replace it. For example Open, Close, Opened
// goes from opening to opening | closing to open | closing, and notifies 0. In the rows 0 means
// opened, 1 an open that failed or closed before it was opened, and 2 a close after it was opened.
TEST_F(SessionStateTest, TheStateTable) {
  constexpr uint32_t closed = vsessionFLAG_CLOSED, opening = vsessionFLAG_OPENING, open = vsessionFLAG_OPEN,
                     closing = vsessionFLAG_CLOSING;
  struct Row {
    const char *name;
    std::vector<Step> before;
    Step event;
    bool raising;
    uint32_t after;
    std::vector<int> notified;
  } rows[] = {
      {"closed, open", {}, Open, false, opening, {}},
      {"opening, engine opened", {Open}, Opened, false, open, {0}},
      {"opening, open raised", {}, Open, true, closed, {1}},
      {"opening, engine closed", {Open}, Closed, false, closed, {1}},
      {"opening, close", {Open}, Close, false, opening | closing, {}},
      {"open, close", {Open, Opened}, Close, false, open | closing, {}},
      {"open, connection lost", {Open, Opened}, Closed, false, closed, {2}},
      {"opening and closing, engine closed", {Open, Close}, Closed, false, closed, {1}},
      {"open and closing, engine closed", {Open, Opened, Close}, Closed, false, closed, {2}},
      {"opening and closing, engine opened", {Open, Close}, Opened, false, open | closing, {0}},
      {"closed, close", {}, Close, false, closed, {}},
      {"closing, close", {Open, Close}, Close, false, opening | closing, {}},
      {"opening, open", {Open}, Open, false, opening, {}},
      {"open, open", {Open, Opened}, Open, false, open, {}},
      {"closed again, late opened", {Open, Closed}, Opened, false, closed, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    vsession *session = drivenSession(row.raising);
    for (Step step : row.before) apply(session, step);
    // Drops what the preparing steps notified, so only the row's own event counts. Without this
    // the lost connection row would see 0 and 2 instead of 2 alone.
    events.clear();
    apply(session, row.event);
    EXPECT_EQ(session->flags & kStates, row.after);
    EXPECT_EQ(events, row.notified);
    vsessionDestroy(session);
  }
}

// Without a callback the caller sees the chain: the root class on top of
// the engine's exception. An engine made for the failed open goes again.
TEST_F(SessionStateTest, AnOpenThatRaisesWithoutCallback) {
  vsession *session = newSession();
  // The engine is given as a class name, not as an instance, so the open itself has to find the
  // class and create the engine. That is why the failed open also has to dispose of it.
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_ENGINE_CLASS), P(vdatatagTAG),
                       vclassGetName(quietEngine(true)));
  RaisedChain chain = raisedChain([&] { vsessionOpen(session); });
  // Checked with ASSERT because the next lines index the first two entries; entry 0 is the
  // outermost exception.
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0].first, &vexRootClass);
  EXPECT_EQ(chain[1].first, &vexArgClass);
  EXPECT_EQ(session->flags & kStates, vsessionFLAG_CLOSED);
  EXPECT_EQ(session->priv->engine, nullptr);
  EXPECT_EQ(engineDestroys, 1);
  // The failed open takes the engine class attribute away as well, so it has to be set again
  // before the next attempt.
  EXPECT_EQ(vsessionGetAttributeTag(session, attribute(vsessionATTRIBUTE_ENGINE_CLASS)), nullptr);

  // A name that finds no engine class is refused the same way.
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_ENGINE_CLASS), P(vdatatagTAG), N("vsession"));
  EXPECT_EQ(raised([&] { vsessionOpen(session); }), &vexRootClass);
  vsessionDestroy(session);
}

// A session whose engine reports closed while it opens notifies 1; opening
// again uses the same engine.
TEST_F(SessionStateTest, OpeningAgainKeepsTheEngine) {
  vsession *session = drivenSession();
  vsessionEngine *engine = session->priv->engine;
  apply(session, Open);
  apply(session, Closed);
  apply(session, Open);
  // Compared by address: a second open that created a fresh engine would show a different pointer
  // here.
  EXPECT_EQ(session->priv->engine, engine);
  EXPECT_EQ(session->flags & kStates, vsessionFLAG_OPENING);
  vsessionDestroy(session);
  EXPECT_EQ(engineDestroys, 1);
}

// The root engine reports at once: the open notifies during the call.
TEST_F(SessionStateTest, TheRootEngineOpensAndClosesAtOnce) {
  vsession *session = newSession();
  session->notify = record;
  vsessionSetAttribute(session, attribute(vsessionATTRIBUTE_ENGINE_CLASS), P(vdatatagTAG),
                       vclassGetName(vsessionEngineRootGetClass()));
  vsessionOpen(session);
  EXPECT_EQ(events, std::vector<int>{vsessionEVENT_OPENED});
  vsessionClose(session);
  EXPECT_EQ(events, (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  vsessionDestroy(session);
}

// ---- free-when-closed and the busy bracket -------------------------------------------------------

int closedNotifications = 0;

// The same session life is run with three callbacks, and each must end in exactly one destruction.
// A destroy from outside is refused for such a session, but one made inside the closed
// notification is accepted, even twice, and must not free the session a second time.
TEST_F(SessionStateTest, AFreeWhenClosedSessionGoesOnceAfterItsNotification) {
  struct Case {
    const char *name;
    // The callbacks are lambdas without captures, so they count in a variable at file level.
    vsessionNotifyFunc notify;
  } cases[] = {
      {"the callback forgets it", [](vsession *, int *) { closedNotifications++; }},
      {"the callback destroys it",
       [](vsession *session, int *event) {
         closedNotifications++;
         // The callback runs for the opened event too; without this test it would ask for the
         // destroy while the session has only just opened.
         if (*event == vsessionEVENT_CLOSED) vsessionDestroy(session);
       }},
      {"the callback closes and destroys it twice",
       [](vsession *session, int *event) {
         closedNotifications++;
         if (*event != vsessionEVENT_CLOSED) return;
         vsessionClose(session);
         vsessionDestroy(session);
         vsessionDestroy(session);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets once per test, not per case, so the loop clears its own counters.
    closedNotifications = 0;
    engineDestroys = 0;
    vsession *session = drivenSession();
    session->notify = c.notify;
    session->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
    EXPECT_EQ(raised([&] { vsessionDestroy(session); }), &vexArgClass) << "a direct destroy is refused";
    apply(session, Open);
    apply(session, Opened);
    apply(session, Closed);  // the session is gone after this
    // One notification for opened and one for closed. The session pointer is dangling by now, so
    // only the counters are looked at and nothing destroys the session here.
    EXPECT_EQ(closedNotifications, 2);
    EXPECT_EQ(engineDestroys, 1);
  }
}

// A destroy asked for while the session is busy waits for the bracket.
TEST_F(SessionStateTest, ADestroyWhileBusyWaitsForTheBracket) {
  vsession *session = drivenSession();
  // Entering returns 1 to the outermost caller and 0 to a nested one, and only the caller that got
  // 1 leaves. Hence two enters and a single leave in this test.
  ASSERT_EQ(vsessionEnterBusy(session), 1);
  EXPECT_EQ(vsessionEnterBusy(session), 0) << "a nested bracket leaves the ending to the outer one";
  vsessionDestroy(session);
  EXPECT_EQ(engineDestroys, 0);
  // The session can still be read because the destroy only marked it; after the leave below it
  // must not be touched.
  EXPECT_TRUE(session->flags & vsessionFLAG_DESTROY_PENDING);
  vsessionLeaveBusy(session);
  EXPECT_EQ(engineDestroys, 1);
}

// A service destroyed while one of its sessions is busy unbinds it and
// leaves it to its bracket, which destroys it.
TEST_F(SessionStateTest, AServiceDestroyedWhileItsSessionIsBusy) {
  vservice *service = vserviceCreate();
  vsession *session = drivenSession();
  session->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
  vsessionSetService(session, service);
  ASSERT_EQ(vsessionEnterBusy(session), 1);
  vserviceDestroy(service);
  // Reading the session after its service is gone is valid only because the busy bracket still
  // holds it.
  EXPECT_EQ(session->service, nullptr);
  EXPECT_EQ(engineDestroys, 0);
  vsessionLeaveBusy(session);
  EXPECT_EQ(engineDestroys, 1);
}

// ---- attributes, clones and references -----------------------------------------------------------------

TEST(SessionAttributeTest, NamesAreInternedOnce) {
  const char *texts[] = {"Location", "Platform", "Port", "Transport", "BegetterClass", "EngineClass", "ProtocolClass",
                         "TransportClass"};
  // The texts stand in index order. Comparing pointers is enough, since interning the same text
  // gives the same name.
  for (int i = 0; i < vsessionATTRIBUTE_COUNT; ++i) EXPECT_EQ(attribute(i), N(texts[i]));
  // With eight names the valid indexes are 0 to 7, so 8 and -1 are the nearest ones outside.
  EXPECT_EQ(raised([] { vsessionGetAttributeName(8); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vsessionGetAttributeName(-1); }), &vexArgRangeClass);
}

// A clone takes over the class, callback, client data and attributes, but starts closed, without
// service or engine, and marked free-when-closed.
TEST(SessionAttributeTest, AServicesOwnSessionClonesClosedWithItsAttributes) {
  vservice *service = vserviceCreate();
  vsession *own = service->ownSession;
  own->notify = record;
  own->clientData = 77;
  vsessionSetAttribute(own, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), counted("4000").get());
  vsession *clone = vsessionClone(own);
  EXPECT_EQ(clone->instance.isa, own->instance.isa);
  // The whole word is compared, not just the state bits, so any further flag on the clone would
  // fail the test.
  EXPECT_EQ(clone->flags, vsessionFLAG_CLOSED | vsessionFLAG_FREE_WHEN_CLOSED);
  EXPECT_EQ(clone->notify, record);
  EXPECT_EQ(clone->clientData, 77);
  EXPECT_EQ(clone->service, nullptr);
  EXPECT_EQ(clone->priv->engine, nullptr);
  EXPECT_EQ(drain(vsessionGetAttributeText(clone, attribute(vsessionATTRIBUTE_PORT))), "4000");
  EXPECT_EQ(vsessionGetAttributeTag(clone, attribute(vsessionATTRIBUTE_ENGINE_CLASS)), N("vsessionDefaultEngine"));
  // The clone has copies: changing the template leaves it alone.
  vsessionSetAttribute(own, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), counted("5000").get());
  EXPECT_EQ(drain(vsessionGetAttributeText(clone, attribute(vsessionATTRIBUTE_PORT))), "4000");
  // The clone is never opened, so no closed notification will free it, and a direct destroy is
  // refused while this flag is set. Clearing the flag lets the next line destroy it.
  clone->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
  vsessionDestroy(clone);
  vserviceDestroy(service);
}

// A reference laid onto a session leaves exactly its attributes there.
TEST(SessionAttributeTest, AReferenceSetsTheSessionsAttributes) {
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  auto put = [&](const char *name, vinstance *value) {
    // The slot takes a delegator stack instead of the instance, so one is built for the dictionary
    // class and the function is looked up in the class of the stack's current object.
    vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
    vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_SET)(&stack, N(name), value);
  };
  auto tagScrap = [](const char *text) {
    vinstance *tag = vinstanceCreate(vscrapNativeTag());
    vdelegatorStack stack = stackOnClass(tag, vscrapGetTagClass());
    vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapTagSLOT_SET)(&stack, vnameInternLiteral(text));
    return tag;
  };
  put("Transport", tagScrap("dde"));
  put("Location", vscrapNativeStringCreate(vscribeLiteral("here")));
  put("Port", vscrapNativeStringCreate(vscribeLiteral("vcomm1f")));
  // Not among the eight built-in attribute names, yet it becomes an attribute of the session like
  // the others.
  put("Title", tagScrap("Help"));
  vsession *session = newSession();
  vsessionSetReference(session, dictionary);
  EXPECT_EQ(vsessionGetAttributeTag(session, attribute(vsessionATTRIBUTE_TRANSPORT)), N("dde"));
  EXPECT_EQ(drain(vsessionGetAttributeText(session, attribute(vsessionATTRIBUTE_LOCATION))), "here");
  EXPECT_EQ(drain(vsessionGetAttributeText(session, attribute(vsessionATTRIBUTE_PORT))), "vcomm1f");
  EXPECT_EQ(vsessionGetAttributeTag(session, N("Title")), N("Help"));
  // Four entries were put in, so a total of four shows that no other attribute stands beside them.
  EXPECT_EQ(vdictCount(&session->priv->attributes.values), 4u);
  vsessionDestroy(session);
}

// ---- statements on a session without an engine ------------------------------------------------------------

TEST(SessionStatementTest, WithoutAnEngineAStatementFailsDuringItsSend) {
  // Also shows the order a statement needs: session, then signature, then arguments, then send.
  // The early calls raise and leave the statement usable for the steps that follow.
  vsession *session = newSession();
  vsignature *signature = vsignatureCreate();
  vsignatureSetName(signature, N("anything"));
  vsignatureSetArguments(signature, P(vdatatagINTEGER), nullptr);
  vsessionStatement *statement = vsessionStatementCreate();
  std::vector<uint32_t> seen;
  // The callback captures nothing, so it reaches the vector through the client data; the vector
  // has to outlive the send.
  statement->clientData = reinterpret_cast<vword>(&seen);
  statement->callback = [](vsessionStatement *s, vsessionStatementStatus *status) {
    auto *states = reinterpret_cast<std::vector<uint32_t> *>(s->clientData);
    states->push_back(*status);
    states->push_back(vsessionStatementGetState(s));
  };
  EXPECT_EQ(raised([&] { vsessionStatementSend(statement); }), &vexArgClass) << "no session, no signature";
  vsessionStatementSetSession(statement, session);
  EXPECT_EQ(raised([&] { vsessionStatementSetArguments(statement, 1); }), &vexArgClass) << "no signature";
  vsessionStatementSetSignature(statement, signature);
  vsessionStatementSetArguments(statement, 5);
  // Raises even though it is the same signature, as the statement already has its signature and
  // arguments.
  EXPECT_EQ(raised([&] { vsessionStatementSetSignature(statement, signature); }), &vexArgClass);
  vsessionStatementSend(statement);
  // One pair of status and state: the callback ran exactly once, before the send returned, and the
  // statement was already in its failed state when it ran.
  EXPECT_EQ(seen, (std::vector<uint32_t>{vsessionSTATUS_NOT_SENT, vsessionStatementFAILED}));
  // A failed statement has no results to fetch, so asking for them raises.
  EXPECT_EQ(raised([&] { int32_t out; vsessionStatementGetResults(statement, &out); }), &vexArgClass);
  // The statement goes before the signature and the session it was given.
  vsessionStatementDestroy(statement);
  vinstanceDestroy(&signature->object.instance);
  vsessionDestroy(session);
}

}  // namespace
