// The help signatures and the shutdown primitive.
#include <vector>

#include "runtime/vevent.h"
#include "session/tests/help/help_test.h"

namespace {

using namespace helptest;

// Reads the kind of one argument by position. It does no bounds check of its own, so callers
// compare the list's count first.
int kindAt(vsignature *signature, uint32_t i) {
  return vdatatagGetKind(vdatataglistGet(&signature->arguments, i));
}

TEST(HelpSignatures, EachPrimitiveHasItsNameArgumentsAndResult) {
  // Marks a row whose primitive returns nothing. The loop then expects a null result pointer and
  // does not read a kind through it.
  constexpr int kNone = -1;
  struct Row {
    vsignature *(*get)(void);
    const char *name;
    std::vector<int> arguments;
    int result;
  };
  const Row rows[] = {
      {vhelpprocessGetOpenFileSignature, "Open File", {vdatatagSTRING, vdatatagINTEGER, vdatatagCOMPOUND},
       vdatatagUNSIGNED_SHORT},
      {vhelpprocessGetCloseWindowSignature, "Close Window", {vdatatagINTEGER}, kNone},
      {vhelpprocessGetOpenTOCSignature, "Open TOC", {vdatatagINTEGER, vdatatagCOMPOUND}, kNone},
      {vhelpprocessGetSwitchKeywordSignature, "Switch Keyword", {vdatatagINTEGER, vdatatagSTRING, vdatatagCOMPOUND},
       vdatatagUNSIGNED_SHORT},
      {vhelpprocessGetSwitchNestedContextsSignature, "Switch Nested Contexts",
       {vdatatagINTEGER, vdatatagARRAY, vdatatagCOMPOUND}, vdatatagUNSIGNED_SHORT},
      {vhelpprocessGetClientInfoSignature, "Client Info", {vdatatagINTEGER, vdatatagSTRING, vdatatagSTRING, vdatatagSTRING},
       kNone},
  };
  vdatatag *rect = nullptr;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    vsignature *signature = row.get();
    EXPECT_EQ(row.get(), signature) << "one shared signature";
    EXPECT_EQ(vsignatureGetName(signature), N(row.name));
    // Fatal on a mismatch, because the loop below uses one index for both the signature's list and
    // the row's.
    ASSERT_EQ(vdatataglistCount(&signature->arguments), row.arguments.size());
    for (uint32_t i = 0; i < row.arguments.size(); ++i) {
      EXPECT_EQ(kindAt(signature, i), row.arguments[i]) << "argument " << i;
      vdatatag *argument = vdatataglistGet(&signature->arguments, i);
      if (vdatatagGetKind(argument) == vdatatagCOMPOUND) {
        // One rectangle datatag, shared by all: four Shorts.
        if (!rect) rect = argument;
        // Trivially true for "Open File", whose rectangle sets the pointer; the check has force
        // from "Open TOC" on.
        EXPECT_EQ(argument, rect);
      }
      if (vdatatagGetKind(argument) == vdatatagARRAY) {
        EXPECT_EQ(vdatatagGetKind(vdatatagGetArrayElement(argument)), vdatatagSTRING);
      }
    }
    if (row.result == kNone)
      EXPECT_EQ(signature->result, nullptr);
    else
      EXPECT_EQ(vdatatagGetKind(signature->result), row.result);
  }
  // Without a compound argument in some row the pointer would still be null, and the member checks
  // below would have nothing to read.
  ASSERT_NE(rect, nullptr);
  vdatataglist *members = vdatatagGetCompoundMembers(rect);
  ASSERT_EQ(vdatataglistCount(members), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vdatatagGetKind(vdatataglistGet(members, i)), vdatatagSHORT);
}

// The shutdown primitive answers nothing and ends the main loop that runs
// its request.
TEST(HelpSignatures, TheShutdownPrimitiveStopsTheMainLoop) {
  // Holds the primitive until the test ends, so it is still there when the callback uses it inside
  // the main loop.
  vinstanceGuard held(&vhelpprocessCreateShutdownPrimitive()->instance);
  auto *primitive = reinterpret_cast<vservicePrimitive *>(held.get());
  EXPECT_EQ(primitive->signature, vkelGetShutdownSignature());
  EXPECT_EQ(vsignatureGetName(primitive->signature), N("vkelShutdownService"));
  EXPECT_EQ(vdatataglistCount(&primitive->signature->arguments), 0u);
  EXPECT_EQ(primitive->signature->result, nullptr);

  // Static because the callback is a lambda without captures: it can reach these two, but not the
  // test's ordinary locals.
  static vservicePrimitive *running = nullptr;
  static bool answeredNothing = false;
  running = primitive;
  vevent *request = veventCreate();
  request->callback = [](vevent *) {
    // Calls the handler directly, with neither session nor arguments, from inside the running loop
    // that it has to stop.
    answeredNothing = vservicePrimitiveCallHandler(running, nullptr, nullptr) == nullptr;
    return 1;
  };
  // Posted before the loop starts, since the call below blocks and nothing after it could queue
  // the request.
  veventPost(request);
  veventRunMain();  // returns only because the handler stopped it
  // Starts out false, so this also shows that the callback ran.
  EXPECT_TRUE(answeredNothing);
}

}  // namespace
