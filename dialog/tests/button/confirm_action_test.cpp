// The buttons' actions: each standard button runs its hook through its
// action operation, and OK and Cancel then close the dialog unless the
// hook refuses or the dialog's close hook takes the close; hooks set to
// none disable their buttons with flag 0x800.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/button/confirm_test.h"

namespace {

using namespace confirmtest;

// The hooks are plain functions with no state of their own, so they report through this one log.
// It outlives a test, which is why SetUp empties it and the tests empty it again just before the
// action they compare.
std::vector<std::string> &heard() {
  static std::vector<std::string> log;
  return log;
}
// What the recording hooks answer: 1 lets OK or Cancel go on to close the window, 0 refuses.
int hookAnswer = 1;
// The opposite sense to hookAnswer: 0 lets the close go on, 1 takes it over and the window stays
// open.
int closeHookAnswer = 0;

// The answer is read when the hook runs, not when it is installed, so a test may set it at any
// time before the action.
int recordHook(const char *what, vevent *) {
  heard().push_back(what);
  return hookAnswer;
}
int okHook(vconfirm *, vevent *e) { return recordHook("ok hook", e); }
int resetHook(vconfirm *, vevent *e) { return recordHook("reset hook", e); }
int defaultsHook(vconfirm *, vevent *e) { return recordHook("defaults hook", e); }
int helpHook(vconfirm *, vevent *e) { return recordHook("help hook", e); }
int otherHook(vconfirm *, vevent *e) { return recordHook("other hook", e); }
int closeHook(vdialog *, vevent *) {
  heard().push_back("close hook");
  return closeHookAnswer;
}

class ConfirmAction : public ConfirmTest {
 protected:
  void SetUp() override {
    ConfirmTest::SetUp();
    heard().clear();
    hookAnswer = 1;
    closeHookAnswer = 0;
  }
  // Installs no close hook, so whether the window closes rests on the button and its hook's
  // answer. "Print" is not a standard button; it stands for those that go to the other hook.
  vconfirm *opened() {
    vconfirm *c = confirm();
    for (const char *name : {"Apply", "Reset", "Defaults", "Help", "Print"}) vconfirmShowButton(c, N(name), 1);
    vconfirmSetOkHook(c, okHook);
    vconfirmSetResetHook(c, resetHook);
    vconfirmSetDefaultsHook(c, defaultsHook);
    vconfirmSetHelpHook(c, helpHook);
    vconfirmSetOtherHook(c, otherHook);
    vwindowOpen(vconfirmWindow(c));
    settle();
    return c;
  }
  // Notifies the item directly, without pointer input. The event belongs to this helper and lives
  // only for the call.
  static void act(vconfirm *c, const char *name) {
    vevent *event = veventCreate();
    vdialogItemNotify(button(c, name), event);
    veventDestroy(event);
  }
};

TEST_F(ConfirmAction, EachButtonRunsItsHookAndOnlyOkAndCancelClose) {
  // Apply shares OK's hook and Cancel shares Reset's; the members of each pair differ only in
  // whether they close.
  struct Row {
    const char *button;
    const char *hook;
    bool closes;
  } const rows[] = {
      {"Apply", "ok hook", false},         {"Reset", "reset hook", false}, {"Defaults", "defaults hook", false},
      {"Help", "help hook", false},        {"Print", "other hook", false}, {"Ok", "ok hook", true},
      {"Cancel", "reset hook", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.button);
    // Each row needs a fresh confirm, because the OK and Cancel rows leave theirs closed.
    vconfirm *c = opened();
    heard().clear();
    act(c, row.button);
    EXPECT_EQ(heard(), std::vector<std::string>{row.hook});
    EXPECT_EQ(vwindowIsOpen(vconfirmWindow(c)), row.closes ? 0 : 1);
  }
}

TEST_F(ConfirmAction, CancelClosesUnlessTheResetHookRefusesOrTheCloseHookTakesTheClose) {
  // In the refusing row a close hook is installed but must not be heard: a refusal ends the action
  // before the close hook is asked.
  struct Row {
    const char *what;
    int hook;        // the Reset hook's answer; -1 none
    int closeHook;   // the close hook's answer; -1 none
    std::vector<std::string> heard;
    bool closed;
  } const rows[] = {
      {"no hooks", -1, -1, {}, true},
      {"the hook accepts", 1, -1, {"reset hook"}, true},
      {"the hook refuses", 0, 0, {"reset hook"}, false},
      {"the close hook declines", 1, 0, {"reset hook", "close hook"}, true},
      {"the close hook takes it", 1, 1, {"reset hook", "close hook"}, false},
      {"no hook, the close hook takes it", -1, 1, {"close hook"}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vconfirm *c = confirm();
    vconfirmSetResetHook(c, row.hook < 0 ? nullptr : resetHook);
    // With no hook this stores -1, which nothing reads.
    hookAnswer = row.hook;
    closeHookAnswer = row.closeHook;
    if (row.closeHook >= 0) vdialogSetCloseHook(vconfirmDialog(c), closeHook);
    vwindowOpen(vconfirmWindow(c));
    settle();
    heard().clear();
    act(c, "Cancel");
    EXPECT_EQ(heard(), row.heard);
    EXPECT_EQ(vwindowIsOpen(vconfirmWindow(c)), row.closed ? 0 : 1);
  }
}

TEST_F(ConfirmAction, ANullOkHookDisablesOkAndApplyOnlyWithTheFlag) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    vconfirm *c = confirm();
    vconfirmShowApply(c, 1);
    vconfirmShowReset(c, 1);
    vconfirmShowHelp(c, 1);
    // The flag is set before the hooks are cleared, so that it already holds when each setter
    // runs.
    vconfirmSetNullDisables(c, flag);
    vconfirmSetOkHook(c, nullptr);
    vconfirmSetResetHook(c, nullptr);
    for (const char *name : {"Ok", "Apply", "Reset"})
      EXPECT_EQ((vdialogItemGetFlags(button(c, name)) & vdialogItemENABLED) != 0, !flag) << name;
    // Cancel stays enabled although it runs the Reset hook that was just set to none: it can still
    // close the dialog without one.
    EXPECT_TRUE(vdialogItemGetFlags(button(c, "Cancel")) & vdialogItemENABLED);
    EXPECT_TRUE(vdialogItemGetFlags(button(c, "Help")) & vdialogItemENABLED);
    // A hook enables them again.
    vconfirmSetOkHook(c, okHook);
    EXPECT_TRUE(vdialogItemGetFlags(button(c, "Ok")) & vdialogItemENABLED);
    EXPECT_TRUE(vdialogItemGetFlags(button(c, "Apply")) & vdialogItemENABLED);
  }
}

TEST_F(ConfirmAction, AHiddenButtonKeepsItsStateWhenTheOkHookChanges) {
  vconfirm *c = confirm();
  vconfirmShowApply(c, 1);
  vconfirmSetNullDisables(c, 1);
  // Hiding has to come before the hook is cleared; the two checks below then show OK losing its
  // enabled flag while the hidden Apply keeps it.
  vdialogItemHide(button(c, "Apply"));
  vconfirmSetOkHook(c, nullptr);
  EXPECT_FALSE(vdialogItemGetFlags(button(c, "Ok")) & vdialogItemENABLED);
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Apply")) & vdialogItemENABLED);
}

class ConfirmOpenLookAction : public ConfirmAction {
 protected:
  const char *look() override { return "openlook"; }
};

// Open Look's OK and Reset close only while the window's state bit 0x100
// (the pinned window) is clear.
TEST_F(ConfirmOpenLookAction, OkAndResetCloseOnlyAnUnpinnedWindow) {
  // Reset closes here, unlike in the test above. The pin holds back OK and Reset but not Cancel,
  // and Apply leaves even an unpinned window open.
  struct Row {
    const char *button;
    bool pinned;
    bool closes;
  } const rows[] = {
      {"Ok", false, true},     {"Ok", true, false},      {"Reset", false, true},
      {"Reset", true, false},  {"Cancel", true, true},   {"Apply", false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.button) + (row.pinned ? " pinned" : ""));
    vconfirm *c = opened();
    vwindow *w = vconfirmWindow(c);
    // Or-ing in the bit keeps the rest of the window's state; the cast brings the promoted int
    // back to 16 bits.
    if (row.pinned) w->state = static_cast<uint16_t>(w->state | vwindowSTATE_FLAG2);
    heard().clear();
    act(c, row.button);
    // The hook runs once even when the pin keeps the window open.
    EXPECT_EQ(heard().size(), 1u);
    EXPECT_EQ(vwindowIsOpen(w), row.closes ? 0 : 1);
  }
}

}  // namespace
