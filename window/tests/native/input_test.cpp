// Input-method contexts: the hooks are called on real changes only, in
// order, and the default hooks leave only the stored fields changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/native/vinput.h"

namespace {

// Tests input-method contexts by installing hooks that each append a word to one shared string,
// then comparing that string with the calls expected. The string outlives each test, so tests
// clear it before the part they measure. The hooks are shared by all contexts, so each test ends
// with the default hooks installed again.
std::string &calls() {
  static std::string heard;
  return heard;
}

void installRecordingHooks() {
  // The words stand in the order of the hook parameters. The lambdas capture nothing and reach the
  // shared string through calls().
  vinputSetHooks([](vinput *) { calls() += "init "; }, [](vinput *) { calls() += "destroy "; },
                 [](vinput *) { calls() += "activate "; }, [](vinput *) { calls() += "deactivate "; },
                 [](vinput *) { calls() += "in "; }, [](vinput *) { calls() += "out "; },
                 [](vinput *) { calls() += "reset "; }, [](vinput *) { calls() += "caret "; },
                 [](vinput *) { calls() += "client "; });
}

vinput *makeContext() { return reinterpret_cast<vinput *>(vinstanceCreate(vinputGetDefaultClass())); }

TEST(InputMethods, ActivationCallsItsHookOnlyOnARealChange) {
  installRecordingHooks();
  vinput *context = makeContext();
  EXPECT_EQ(calls(), "init ");
  calls().clear();
  // A new context is inactive, so this changes nothing and must stay silent.
  vinputDeactivate(context);
  EXPECT_EQ(calls(), "");
  vinputActivate(context);
  vinputActivate(context);
  EXPECT_EQ(calls(), "activate ");
  EXPECT_TRUE(context->flags & vinputACTIVE);
  vinputDeactivate(context);
  vinputDeactivate(context);
  EXPECT_EQ(calls(), "activate deactivate ");
  EXPECT_FALSE(context->flags & vinputACTIVE);
  vinstanceDestroy(&context->instance);
  _vinputInstallDefaultHooks();
}

TEST(InputMethods, DestroyingAnActiveContextDeactivatesItFirst) {
  installRecordingHooks();
  vinput *active = makeContext();
  vinput *idle = makeContext();
  vinputActivate(active);
  calls().clear();
  vinstanceDestroy(&active->instance);
  // The active context is deactivated before its destroy hook runs; the idle one below gets the
  // destroy call alone.
  EXPECT_EQ(calls(), "deactivate destroy ");
  calls().clear();
  vinstanceDestroy(&idle->instance);
  EXPECT_EQ(calls(), "destroy ");
  _vinputInstallDefaultHooks();
}

TEST(InputMethods, EveryOperationReachesItsHookAndTheDefaultsOnlyStoreTheFields) {
  installRecordingHooks();
  vinput *context = makeContext();
  calls().clear();
  vinputNotifyFocusIn(context);
  vinputNotifyFocusOut(context);
  vinputResetComposition(context);
  vinputSetCaretArea(context, 1, 2, 3, 4);
  vinputSetClientArea(context, 5, 6, 7, 8);
  EXPECT_EQ(calls(), "in out reset caret client ");
  vinstanceDestroy(&context->instance);

  _vinputInstallDefaultHooks();
  // Drops the "destroy " written by the first context, so any word found later would come from a
  // recording hook still installed.
  calls().clear();
  context = makeContext();
  // The test just compares the stored pointer, so any non-null value will do as the window.
  vinputSetWindow(context, reinterpret_cast<vwindow *>(context));
  vinputActivate(context);
  vinputSetCaretArea(context, -1, 20, 30, 40);
  vinputSetClientArea(context, 0, 10, 300, 200);
  vinputNotifyFocusIn(context);
  vinputResetComposition(context);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(context->window, reinterpret_cast<vwindow *>(context));
  // Compares the whole word, not one bit: the focus and composition calls must leave no other flag
  // set.
  EXPECT_EQ(context->flags, vinputACTIVE);
  EXPECT_EQ((std::vector<int>(context->caret, context->caret + 4)), (std::vector<int>{-1, 20, 30, 40}));
  EXPECT_EQ((std::vector<int>(context->client, context->client + 4)), (std::vector<int>{0, 10, 300, 200}));
  EXPECT_EQ(context->spare, nullptr);
  vinstanceDestroy(&context->instance);
  EXPECT_EQ(calls(), "");
}

}  // namespace
