// Sessions to the demo service in another process (examples/session): every
// kind of value there and back with a hundred statements in flight, error
// replies, a call back into this process's own service, the close
// handshake, and a server that dies mid-call.
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vrect.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

// Takes the length from the std::string, not from a terminator. The caller owns the result and has
// to release it, through a vstrGuard or with vstrDestroy.
vstr *counted(const std::string &text) { return vstrFromScribe(vscribeSized(text.data(), text.size()), nullptr); }

// One call of a demo echo and the check of its answer.
struct Call {
  // Its onResult keeps a pointer to this Call, so the Call must stay at the same address until its
  // statement has completed.
  Completion completion;
  // Set by mixedCall for the kind it picked. It captures the expected value by copy, because
  // mixedCall has long returned when the answer arrives.
  std::function<void(vsessionStatement *)> check;
  // Set once check has run, so that a call completing without its result callback can't pass as
  // compared.
  bool checked = false;
};

// Makes call `i` of the mix: each echo primitive in turn, with values of
// its own, and the check of what comes back.
vsessionStatement *mixedCall(vsession *session, int i, Call *call) {
  // The order here decides which values of `i` reach each case: kEchoString gets 2, 10, 18 and so
  // on, kEchoStrings 4, 12, 20. The conditions on `i` inside the cases build on that, so
  // reordering the table changes what they cover.
  static const demo::Primitive kinds[] = {demo::kEchoInteger,    demo::kEchoUnsignedShort, demo::kEchoString,
                                          demo::kEchoRect,       demo::kEchoStrings,       demo::kEchoDictionary,
                                          demo::kEchoScrap,      demo::kEchoUnion};
  demo::Primitive kind = kinds[i % 8];
  vsessionStatement *statement = statementFor(session, demo::signature(kind), &call->completion);
  // check is still empty at this point. That is fine because the lambda looks it up only when a
  // result comes in, and the caller sends the statement after mixedCall has returned.
  call->completion.onResult = [call](vsessionStatement *s) {
    call->check(s);
    call->checked = true;
  };
  switch (kind) {
    case demo::kEchoInteger: {
      // For i = 0, 8, ... 96 this runs from -2000000 to 1840000: both signs, and each value too
      // large for 16 bits.
      int32_t value = i * 40000 - 2000000;
      vsessionStatementSetArguments(statement, value);
      call->check = [value](vsessionStatement *s) {
        int32_t got = 0;
        vsessionStatementGetResults(s, &got);
        EXPECT_EQ(got, value);
      };
      break;
    }
    case demo::kEchoUnsignedShort: {
      // From 65534 at i = 1 down to 65438 at i = 97, all above 32767, so an answer handled as a
      // signed short would not compare equal.
      uint16_t value = static_cast<uint16_t>(65535 - i);
      vsessionStatementSetArguments(statement, value);
      call->check = [value](vsessionStatement *s) {
        uint16_t got = 0;
        vsessionStatementGetResults(s, &got);
        EXPECT_EQ(got, value);
      };
      break;
    }
    case demo::kEchoString: {
      // Every other one is longer than 255 bytes.
      std::string value = "text " + std::to_string(i) + std::string(i % 16 == 2 ? 300 : 0, 'x');
      // The guard frees the string at the end of this case, before the statement is sent. The test
      // therefore relies on vsessionStatementSetArguments having taken what it needs; the other
      // kinds release their arguments just as early.
      vstrGuard text(counted(value));
      vsessionStatementSetArguments(statement, text.get());
      call->check = [value](vsessionStatement *s) {
        vstr *got = nullptr;
        vsessionStatementGetResults(s, &got);
        vstrGuard held(got);
        // Built with vstrLength, so the whole counted length is compared: 306 characters at i = 2,
        // 7 at i = 10.
        EXPECT_EQ(std::string(got, vstrLength(got)), value);
      };
      break;
    }
    case demo::kEchoRect: {
      // At i = 99, the largest index that comes here, the last field is 29700, still within
      // int16_t. With more than a hundred calls, 300 * i would soon leave that range.
      vrect value{static_cast<int16_t>(i), static_cast<int16_t>(-i), static_cast<int16_t>(2 * i),
                  static_cast<int16_t>(300 * i)};
      vsessionStatementSetArguments(statement, &value);
      call->check = [value](vsessionStatement *s) {
        vrect got{};
        vsessionStatementGetResults(s, &got);
        EXPECT_EQ(std::memcmp(&got, &value, sizeof got), 0);
      };
      break;
    }
    case demo::kEchoStrings: {
      std::vector<std::string> values;
      // The list length varies with `i`: four items at i = 4, two at i = 12 and none at i = 20, so
      // the empty list makes the trip too.
      for (int k = 0; k < i % 5; ++k) values.push_back("item " + std::to_string(i) + "." + std::to_string(k));
      std::vector<vstr *> items;
      for (const std::string &value : values) items.push_back(counted(value));
      vsessionStatementSetArguments(statement, static_cast<int32_t>(items.size()), items.data());
      for (vstr *item : items) vstrDestroy(item);
      call->check = [values](vsessionStatement *s) {
        int32_t count = 0;
        vstr **got = nullptr;
        vsessionStatementGetResults(s, &count, &got);
        std::vector<std::string> texts;
        for (int32_t k = 0; k < count; ++k) {
          // The text is copied before its string is destroyed. The receiver owns the strings and
          // the array separately, hence a vstrDestroy for each element and one vmemFree for the
          // array after the loop.
          texts.emplace_back(got[k]);
          vstrDestroy(got[k]);
        }
        vmemFree(got);
        EXPECT_EQ(texts, values);
      };
      break;
    }
    case demo::kEchoDictionary: {
      vdict record;
      vdictInit(&record, vnameHash);
      vstrGuard name(counted("record " + std::to_string(i)));
      vdictSet(&record, N("Name"), name.get());
      vdictSetInteger(&record, N("Count"), i);
      vsessionStatementSetArguments(statement, &record);
      vdictDestroy(&record);
      call->check = [i](vsessionStatement *s) {
        vdict got{};
        vsessionStatementGetResults(s, &got);
        // The dictionary hands out its value as const void, but the string is released here by its
        // own vstrDestroy, apart from vdictDestroy. It may be null if the entry is missing, which
        // the "(none)" below turns into a failed comparison instead of a crash.
        auto *text = static_cast<vstr *>(const_cast<void *>(vdictGet(&got, N("Name"))));
        EXPECT_EQ(std::string(text ? text : "(none)"), "record " + std::to_string(i));
        EXPECT_EQ(vdictGetInteger(&got, N("Count")), i);
        vstrDestroy(text);
        vdictDestroy(&got);
      };
      break;
    }
    case demo::kEchoScrap: {
      vinstanceGuard value(vscrapNativeStringCreate(vscribeString(("scrap " + std::to_string(i)).c_str())));
      vsessionStatementSetArguments(statement, value.get());
      call->check = [i](vsessionStatement *s) {
        vinstance *got = nullptr;
        vsessionStatementGetResults(s, &got);
        vinstanceGuard held(got);
        EXPECT_EQ(drain(vscrapStringGet(vdelegatorStackOf(got))), "scrap " + std::to_string(i));
      };
      break;
    }
    default: {  // the Union: an Integer or a String by the selector
      // Only i = 7, 15, 23 and so on come here. 7 gives selector 1 and the integer -7; 15 is
      // divisible by 3 and gives selector 2 and the string "choice 15".
      int32_t selector = i % 3 == 0 ? 2 : 1;
      vstrGuard text(counted("choice " + std::to_string(i)));
      union {
        int32_t integer;
        vstr *string;
      } member{};
      // The selector tells which member is valid, so the two must agree. The string member only
      // borrows from the guard above, which outlives the call that sets the arguments.
      if (selector == 1)
        member.integer = -i;
      else
        member.string = text.get();
      vsessionStatementSetArguments(statement, selector, &member);
      call->check = [i, selector](vsessionStatement *s) {
        int32_t chosen = 0;
        union {
          int32_t integer;
          vstr *string;
        } got{};
        vsessionStatementGetResults(s, &chosen, &got);
        EXPECT_EQ(chosen, selector);
        // Only the string choice brings back something to release; reading the integer as a
        // pointer would be invalid.
        if (selector == 1) {
          EXPECT_EQ(got.integer, -i);
        } else {
          EXPECT_EQ(std::string(got.string), "choice " + std::to_string(i));
          vstrDestroy(got.string);
        }
      };
      break;
    }
  }
  return statement;
}

// The parameter is the transport's name. It both starts the demo with that transport and picks the
// reference the session connects to, so each test runs against a fresh server process.
class DemoTransport : public SessionTest, public testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    demo = std::make_unique<Demo>(std::vector<std::string>{GetParam()});
    ASSERT_TRUE(demo->ready());
  }
  // A session to the demo, opened.
  vsession *openSession() {
    vsession *session = sessionTo(demo->reference(GetParam()));
    vsessionOpen(session);
    // Waits for whichever event comes first and then requires it to be the opening, so a session
    // that fails to open is reported at once. The check is an EXPECT because gtest's ASSERT macros
    // can't be used in a function that returns a value.
    waitUntil([&] { return !notified(session).empty(); });
    EXPECT_EQ(notified(session), std::vector<int>{vsessionEVENT_OPENED});
    return session;
  }
  std::unique_ptr<Demo> demo;
};

// A hundred statements wait at once; each comes back once, with its value.
// Then the close handshake ends the session.
TEST_P(DemoTransport, AHundredStatementsInFlight) {
  vsession *session = openSession();
  // Sized once and not grown afterwards: the statements' callbacks hold pointers to the elements,
  // which a reallocation would leave dangling.
  std::vector<Call> calls(100);
  std::vector<vsessionStatement *> statements;
  for (int i = 0; i < 100; ++i) statements.push_back(mixedCall(session, i, &calls[static_cast<size_t>(i)]));
  for (vsessionStatement *statement : statements) vsessionStatementSend(statement);
  // Checked before the event loop gets to run, while no answer can have been taken off the pending
  // table.
  EXPECT_EQ(vdictCount(session->priv->pending), 100u);
  waitUntil([&] {
    return std::all_of(calls.begin(), calls.end(), [](const Call &c) { return !c.completion.statuses.empty(); });
  });
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    // Comparing the whole list also catches a statement that completes twice, which the wait above
    // would accept.
    EXPECT_EQ(calls[static_cast<size_t>(i)].completion.statuses, std::vector<vsessionStatementStatus>{0});
    EXPECT_TRUE(calls[static_cast<size_t>(i)].checked);
  }
  for (vsessionStatement *statement : statements) vsessionStatementDestroy(statement);
  vsessionClose(session);
  // The opening is the first event, so the second one has to be the close.
  waitUntil([&] { return notified(session).size() == 2; });
  EXPECT_EQ(notified(session).back(), vsessionEVENT_CLOSED);
  vsessionDestroy(session);
}

// A primitive that raises and one the service lacks are answered with
// status 3; the session stays open.
TEST_P(DemoTransport, ErrorRepliesCompleteWithStatus3) {
  vsession *session = openSession();
  vsignature *unknown = vsignatureCreate();
  vsignatureSetName(unknown, N("noSuchPrimitive"));
  Completion failed, missing, after;
  vsessionStatement *statements[] = {statementFor(session, demo::signature(demo::kFail), &failed),
                                     statementFor(session, unknown, &missing),
                                     statementFor(session, demo::signature(demo::kNull), &after)};
  for (vsessionStatement *statement : statements) vsessionStatementSend(statement);
  // Only the last statement is waited for. The checks on the first two rely on replies coming back
  // in the order of sending, and the result of the third shows that the session outlived both
  // errors.
  waitUntil([&] { return !after.statuses.empty(); });
  EXPECT_EQ(failed.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_ERROR});
  EXPECT_EQ(failed.states, std::vector<uint32_t>{vsessionStatementERROR});
  EXPECT_EQ(missing.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_ERROR});
  EXPECT_EQ(after.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_RESULT});
  for (vsessionStatement *statement : statements) vsessionStatementDestroy(statement);
  // Released only after the statement that was made from it.
  vinstanceDestroy(&unknown->object.instance);
  vsessionDestroy(session);
}

// The server calls back into the service this end binds to its session.
std::string upperCalledWith, toldWith;

// Records what the server passed and answers with the text in capitals. The received string
// belongs to this function, and the guard frees it after the answer is made.
vinstance *clientUpper(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vstr *text = nullptr;
  vservicePrimitiveGetArguments(primitive, arguments, &text);
  vstrGuard held(text);
  upperCalledWith = text;
  std::string upper = text;
  // std::toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  vstrGuard answer(counted(upper));
  return vservicePrimitiveReturnResult(primitive, session, answer.get());
}

// Takes the server's last word on the round trip, keeps a copy in toldWith for the test and gives
// no result back.
vinstance *clientTold(vservicePrimitive *primitive, vsession *, vinstance *arguments) {
  vstr *text = nullptr;
  vservicePrimitiveGetArguments(primitive, arguments, &text);
  toldWith = text;
  vstrDestroy(text);
  // Makes the waiting test look at its condition again, since no statement of this end completes
  // here to do so.
  waitCheck();
  return nullptr;
}

TEST_P(DemoTransport, TheServerCallsBackIntoThisProcess) {
  vservice *own = vserviceCreate();
  vserviceAddPrimitive(own, primitiveOf(demo::signature(demo::kClientUpper), clientUpper));
  vserviceAddPrimitive(own, primitiveOf(demo::signature(demo::kClientTold), clientTold));
  vsession *session = openSession();
  // Has to be bound before the statement is sent, because the server's calls arrive while it
  // handles that request.
  vsessionSetService(session, own);
  Completion completion;
  vsessionStatement *statement = statementFor(session, demo::signature(demo::kCallBack), &completion);
  vstrGuard text(counted("call me back"));
  vsessionStatementSetArguments(statement, text.get());
  vsessionStatementSend(statement);
  waitUntil([&] { return !toldWith.empty(); });
  EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{0});
  EXPECT_EQ(upperCalledWith, "call me back");
  EXPECT_EQ(toldWith, "CALL ME BACK");
  vsessionStatementDestroy(statement);
  vsessionDestroy(session);
  vserviceDestroy(own);
}

// Requests the server holds when it dies all complete with status 2, before
// the session reports it closed.
TEST_P(DemoTransport, AServerKilledMidCallLosesEveryPendingStatement) {
  vsession *session = openSession();
  // Given its full size at once, since each statement keeps a pointer to its element.
  std::vector<Completion> completions(5);
  std::vector<vsessionStatement *> statements;
  for (Completion &completion : completions) {
    statements.push_back(statementFor(session, demo::signature(demo::kHold), &completion));
    vsessionStatementSend(statements.back());
  }
  // SIGKILL leaves the server no chance to answer or to take part in a close handshake, so this
  // end has only the broken connection to go by.
  demo->stop(SIGKILL);
  // Waits for the close alone. The statuses are then checked without another wait, which is what
  // proves that the statements were completed before the session reported its end.
  waitUntil([&] { return notified(session).size() == 2; });
  for (const Completion &completion : completions)
    EXPECT_EQ(completion.statuses, std::vector<vsessionStatementStatus>{vsessionSTATUS_LOST});
  EXPECT_EQ(notified(session).back(), vsessionEVENT_CLOSED);
  for (vsessionStatement *statement : statements) vsessionStatementDestroy(statement);
  vsessionDestroy(session);
}

INSTANTIATE_TEST_SUITE_P(Transports, DemoTransport, testing::Values("tcp", "dde"));

}  // namespace
