// Clipboard deliveries to text views: each request reaches the view that
// made it, in order, also when the desktop's clipboard makes it wait; a
// view that dies or takes another text drops its own waiting requests; a
// request the clipboard drops is forgotten; a paste past the text's limit
// beeps and changes nothing. Every edit closes its undo group under its
// name at the view's undo hook.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clipboard_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/objects/vundo.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "text/vtext_int.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vclipboard.h"
#include "window/native/vclpbdsys.h"

namespace {

using namespace textviewtest;

std::string contents(vtext *text) {
  std::string out(static_cast<size_t>(text->length), '\0');
  out.resize(static_cast<size_t>(vtextCopyRange(text, 0, text->length, out.data(), text->length)));
  return out;
}

std::vector<std::string> &groups() {
  static auto *names = new std::vector<std::string>;
  return *names;
}

// The undo hook of the tests: notes the group's name and seeds the next
// group's pending list, so every edit's group arrives here.
void noteGroup(vtextview *view, vundoAction *action) {
  groups().push_back(vundoGetActionName(action));
  vinstanceDestroy(&action->instance);
  view->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

std::function<void()> &duringDelivery() {
  static auto *hook = new std::function<void()>;
  return *hook;
}

class TextClip : public TextviewTest {
 protected:
  void SetUp() override {
    TextviewTest::SetUp();
    groups().clear();
    duringDelivery() = nullptr;
  }
  void TearDown() override {
    duringDelivery() = nullptr;
    if (trigger) vinstanceDestroy(&trigger->instance);
    _vtextSetLengthLimitForTests(0);
    TextviewTest::TearDown();
  }
  // A view showing the characters with the caret at the end, its undo
  // groups noted.
  vtextview *showing(const std::string &characters) {
    vtextview *v = view();
    vtext *t = text(characters);
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, t->length, t->length));
    vtextviewSetUndoHook(v, noteGroup);
    t->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    return v;
  }
  // A clipboard object of the test's own whose delivery runs
  // duringDelivery(): requests made then wait for it to end.
  void requestFromInsideADelivery() {
    trigger = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetDefaultGlobalClass()));
    vclipboardSetNotify(trigger, [](vclipboard *, vinstance *scrap) {
      vinstanceDestroy(scrap);
      if (duringDelivery()) duringDelivery()();
    });
    vclipboardRequest(trigger);
  }
  static void foreignWrite(const std::string &text) {
    ASSERT_TRUE(platformTestClipboardWrite(CF_TEXT, text.c_str(), text.size() + 1));
  }
  vclipboard *trigger = nullptr;
};

TEST_F(TextClip, WaitingDeliveriesReachTheViewsThatAskedInOrder) {
  foreignWrite("ab");
  vtextview *first = showing("1:");
  vtextview *second = showing("2:");
  duringDelivery() = [&] {
    _vtextviewClipRequest(first, _vtextviewCLIP_GLOBAL);
    _vtextviewClipRequest(second, _vtextviewCLIP_GLOBAL);
    _vtextviewClipRequest(first, _vtextviewCLIP_GLOBAL);
    EXPECT_EQ(_vtextviewCountClipRequests(), 3) << "they wait for the delivery being served";
    EXPECT_EQ(contents(first->text), "1:");
  };
  requestFromInsideADelivery();
  EXPECT_EQ(contents(first->text), "1:abab");
  EXPECT_EQ(contents(second->text), "2:ab");
  EXPECT_EQ(groups(), (std::vector<std::string>{"Paste", "Paste", "Paste"}));
  EXPECT_EQ(_vtextviewCountClipRequests(), 0);
  EXPECT_EQ(_vclpbdsysGetSystem()->queue, nullptr);
}

TEST_F(TextClip, AViewThatDiesOrTakesAnotherTextDropsItsWaitingRequests) {
  foreignWrite("ab");
  struct Case {
    const char *name;
    std::function<void(vtextview *)> leave;
  };
  const Case cases[] = {
      {"destroyed",
       [this](vtextview *v) {
         std::erase(views, v);
         vtextviewDestroy(v);
       }},
      {"given another text", [this](vtextview *v) { vtextviewSetText(v, text("other")); }},
      {"given no text", [](vtextview *v) { vtextviewSetText(v, nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtextview *leaving = showing("gone:");
    vtext *old = leaving->text;
    vtextview *staying = showing("kept:");
    duringDelivery() = [&] {
      _vtextviewClipRequest(leaving, _vtextviewCLIP_GLOBAL);
      _vtextviewClipRequest(staying, _vtextviewCLIP_GLOBAL);
      c.leave(leaving);
      EXPECT_EQ(_vtextviewCountClipRequests(), 1);
    };
    requestFromInsideADelivery();
    vinstanceDestroy(&std::exchange(trigger, nullptr)->instance);
    EXPECT_EQ(contents(old), "gone:");
    EXPECT_EQ(contents(staying->text), "kept:ab");
    EXPECT_EQ(_vtextviewCountClipRequests(), 0);
  }
}

TEST_F(TextClip, ARequestTheClipboardDropsIsForgottenAndTheNextOneArrives) {
  foreignWrite("ab");
  vtextview *v = showing("x");
  platformTestClipboardHold(true);
  _vtextviewClipRequest(v, _vtextviewCLIP_GLOBAL);
  EXPECT_EQ(_vtextviewCountClipRequests(), 0);
  EXPECT_EQ(contents(v->text), "x");
  platformTestClipboardHold(false);
  _vtextviewClipRequest(v, _vtextviewCLIP_GLOBAL);
  EXPECT_EQ(contents(v->text), "xab");
  EXPECT_EQ(groups(), (std::vector<std::string>{"Paste"}));
}

TEST_F(TextClip, HeldTextIsDeliveredAtOnceFromEitherClipboard) {
  vtextview *v = showing("<>");
  vtextSetSelectionRange(v->text, v->selection, 1, 1);
  for (int which : {_vtextviewCLIP_GLOBAL, _vtextviewCLIP_SELECTION}) {
    vclipboard *shared = which == _vtextviewCLIP_GLOBAL ? _vtextviewModule()->globalClipboard
                                                        : _vtextviewModule()->selectionClipboard;
    vclipboardPut(shared, vscrapNativeStringCreate(vscribeLiteral(which ? "s" : "g")));
    _vtextviewClipRequest(v, which);
  }
  EXPECT_EQ(contents(v->text), "<gs>");
  EXPECT_EQ(_vtextviewCountClipRequests(), 0);
}

TEST_F(TextClip, APastePastTheTextLimitBeepsOnceAndChangesNothing) {
  vtextview *v = showing("abcd");
  vclipboardPut(_vtextviewModule()->globalClipboard, vscrapNativeStringCreate(vscribeLiteral("xy")));
  // One character under the limit fits; two past it do not.
  _vtextSetLengthLimitForTests(5);
  int beeps = platformTestBeepCount();
  _vtextviewClipRequest(v, _vtextviewCLIP_GLOBAL);
  EXPECT_EQ(contents(v->text), "abcd");
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
  EXPECT_TRUE(groups().empty());
  _vtextSetLengthLimitForTests(6);
  _vtextviewClipRequest(v, _vtextviewCLIP_GLOBAL);
  EXPECT_EQ(contents(v->text), "abcdxy");
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
}

TEST_F(TextClip, CopyingPutsTheRangeOnTheClipboardAsText) {
  vtextview *v = showing("one two");
  _vtextviewClipCopy(v, _vtextviewCLIP_GLOBAL, 4, 7);
  std::string bytes;
  ASSERT_TRUE(platformTestClipboardRead(CF_TEXT, &bytes));
  EXPECT_STREQ(bytes.c_str(), "two");
}

TEST_F(TextClip, AClosedGroupIsPerformedOnceAndWithoutAHookDestroyed) {
  vtextview *v = showing("x");
  vtextviewSetUndoHook(v, nullptr);
  _vtextviewCloseUndoGroup(v, "Typing");
  EXPECT_EQ(v->text->undo, nullptr) << "the pending list went with the action";
  // With a hook: done once, named by the group.
  vundoAction *kept = nullptr;
  static vundoAction **slot;
  slot = &kept;
  vtextviewSetUndoHook(v, [](vtextview *, vundoAction *action) { *slot = action; });
  v->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
  _vtextviewCloseUndoGroup(v, "Cut");
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(vundoGetActionName(kept), "Cut");
  EXPECT_EQ(kept->state, vundoSTATE_DONE);
  EXPECT_TRUE(vinstanceIsKindOf(&kept->instance, _vtextviewGetUndoActionClass()));
  vinstanceDestroy(&kept->instance);
  // Nothing pending: nothing recorded.
  kept = nullptr;
  _vtextviewCloseUndoGroup(v, "Clear");
  EXPECT_EQ(kept, nullptr);
}

}  // namespace
