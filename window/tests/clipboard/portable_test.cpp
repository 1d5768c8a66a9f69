// The portable clipboard, without the native layer: holding one scrap,
// delivering references to it, and its refusals; the default classes
// before the native clipboard registers them.
#include "window/tests/clipboard/clipboard_test.h"

namespace {

using namespace cliptest;

// Works on an instance of the base clipboard class itself, so no desktop clipboard or window takes
// part. The delivery log is shared between tests and cleared first, since the tests compare it
// whole.
class Portable : public testing::Test {
 protected:
  void SetUp() override {
    deliveries().clear();
    clipboard = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetClass()));
  }
  void TearDown() override {
    // The pointer stays null if SetUp raises before assigning it, and then there is nothing to
    // destroy.
    if (clipboard) vinstanceDestroy(&clipboard->instance);
  }
  vclipboard *clipboard = nullptr;
};

TEST_F(Portable, ItHoldsTheLastScrapPutAndDeliversReferencesToIt) {
  EXPECT_EQ(clipboard->notify, nullptr);
  EXPECT_EQ(clipboard->scrap, nullptr);
  EXPECT_EQ(clipboard->receiver, 0);
  vclipboardSetNotify(clipboard, record);
  vclipboardRequest(clipboard);
  EXPECT_FALSE(vclipboardHasData(clipboard));
  vclipboardPut(clipboard, textScrap("first"));
  // The pointer is kept so that the checks below can compare identity, not just text.
  vinstance *second = textScrap("second");
  vclipboardPut(clipboard, second);  // the first is destroyed
  EXPECT_EQ(clipboard->scrap, second);
  EXPECT_TRUE(vclipboardHasData(clipboard));
  // Destroying the old scrap without first comparing it with the new one would leave the clipboard
  // holding a dead scrap. The pointer check could not show that, but the next request reads
  // "second" out of it.
  vclipboardPut(clipboard, second);  // putting what it holds keeps it
  EXPECT_EQ(clipboard->scrap, second);
  vclipboardRequest(clipboard);
  vclipboardClear(clipboard);
  EXPECT_FALSE(vclipboardHasData(clipboard));
  vclipboardRequest(clipboard);
  // Three requests give three deliveries, in order and before each call returns. An empty
  // clipboard still answers, with "<nothing>"; puts and the clear deliver nothing.
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{clipboard, "<nothing>", true},
                                                 {clipboard, "second", true},
                                                 {clipboard, "<nothing>", true}}));
  // Leaves a scrap in place so that TearDown destroys a clipboard that still holds one.
  vclipboardPut(clipboard, textScrap("kept until destroyed"));
}

TEST_F(Portable, NullsAndAMissingNotifyFunctionAreRefused) {
  struct Case {
    const char *what;
    std::function<void()> call;
    const vexClass *raised;
  } cases[] = {
      {"put on null", [] { vclipboardPut(nullptr, textScrap("x")); }, &vexArgNullClass},
      {"put of null", [&] { vclipboardPut(clipboard, nullptr); }, &vexArgNullClass},
      {"slot put of null", [&] { _vclipboardPut(clipboard, nullptr); }, &vexArgNullClass},
      {"clear on null", [] { vclipboardClear(nullptr); }, &vexArgNullClass},
      {"request on null", [] { vclipboardRequest(nullptr); }, &vexArgNullClass},
      {"has data on null", [] { vclipboardHasData(nullptr); }, &vexArgNullClass},
      {"set notify on null", [] { vclipboardSetNotify(nullptr, record); }, &vexArgNullClass},
      {"request without notify", [&] { vclipboardRequest(clipboard); }, &vexArgClass},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto [cls, message] = raisedWithMessage(c.call);
    EXPECT_EQ(cls, c.raised);
    // Only the missing notify function has its message compared, and it is empty here; the null
    // cases are checked by class alone.
    if (c.raised == &vexArgClass) {
      EXPECT_EQ(message, "");
    }
  }
  EXPECT_TRUE(deliveries().empty());
  EXPECT_EQ(clipboard->scrap, nullptr);
}

// Uses no fixture and depends on running before anything has started the native clipboard, because
// start-up registers these classes.
TEST(DefaultClasses, BeforeTheNativeClipboardStartsTheyAreNotThere) {
  struct Case {
    vclass *(*get)(void);
    const char *message;
    const char *procedure;
  } cases[] = {
      {vclipboardGetDefaultGlobalClass, "system dependent Global Clipboard not initialized",
       "vclipboardGetDefaultGlobalClass()"},
      {vclipboardGetDefaultSelectionClass, "system dependent Selection Clipboard not initialized",
       "vclipboardGetDefaultSelectionClass()"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    std::string procedure;
    RaisedChain chain = raisedChain(c.get, [&](vexException *record) {
      procedure = record->procedureName ? record->procedureName : "";
    });
    // The chain must have exactly one link, so the start-up error is not wrapped in another.
    EXPECT_EQ(chain, (RaisedChain{{&vexModuleStartupClass, c.message}}));
    EXPECT_EQ(procedure, c.procedure);
  }
}

}  // namespace
