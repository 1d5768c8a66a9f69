// Modal processing: every wait runs until the next button or close
// request (scripted on the virtual clock before it starts), the hooks do
// not run meanwhile, a close request answers "Close" and leaves the window
// open, Stop gives everything back, misuse raises "Return", and a confirm
// destroyed while it processes ends the wait.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/button/confirm_test.h"

namespace {

using namespace confirmtest;

int okHookRuns = 0;
int okHook(vconfirm *, vevent *) {
  ++okHookRuns;
  return 1;
}
int keptCloseHook(vdialog *, vevent *) { return 0; }

class ConfirmProcess : public ConfirmTest {
 protected:
  void SetUp() override {
    ConfirmTest::SetUp();
    okHookRuns = 0;
  }
};

TEST_F(ConfirmProcess, EachGetWaitsForTheNextButtonAndStopGivesEverythingBack) {
  vconfirm *c = confirm();
  vconfirmShowApply(c, 1);
  vconfirmSetOkHook(c, okHook);
  vdialogSetCloseHook(vconfirmDialog(c), keptCloseHook);
  int levels = veventGetLevelCount();
  vconfirmProcessStart(c);
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_TRUE(vwindowIsModal(vconfirmWindow(c)));
  script(c, "Apply", 10);
  script(c, "Ok", 20);
  script(c, "Print", 30);  // no such button: nothing happens
  script(c, "Cancel", 40);
  EXPECT_EQ(vconfirmProcessGet(c), N("Apply"));
  EXPECT_EQ(scripted().size(), 3u);  // the second wait has not begun
  EXPECT_EQ(vconfirmProcessGet(c), N("Ok"));
  EXPECT_EQ(vconfirmProcessGet(c), N("Cancel"));
  EXPECT_EQ(veventGetLevelCount(), levels);
  // The OK hook did not run, and the window stays open until Stop.
  EXPECT_EQ(okHookRuns, 0);
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  vconfirmProcessStop(c);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_FALSE(vwindowIsModal(vconfirmWindow(c)));
  EXPECT_EQ(vdialogGetCloseHook(vconfirmDialog(c)), keptCloseHook);
  // The buttons act again.
  vwindowOpen(vconfirmWindow(c));
  settle();
  vevent *event = veventCreate();
  vdialogItemNotify(button(c, "Apply"), event);
  veventDestroy(event);
  EXPECT_EQ(okHookRuns, 1);
}

TEST_F(ConfirmProcess, ACloseRequestAnswersCloseAndLeavesTheWindowOpen) {
  vconfirm *c = confirm();
  vconfirmProcessStart(c);
  PostMessageA(hwnd(c), WM_CLOSE, 0, 0);
  EXPECT_EQ(vconfirmProcessGet(c), N("Close"));
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  script(c, "close", 10);
  script(c, "Ok", 20);
  EXPECT_EQ(vconfirmProcessGet(c), N("Close"));
  EXPECT_EQ(vconfirmProcessGet(c), N("Ok"));
  vconfirmProcessStop(c);
  EXPECT_EQ(vdialogGetCloseHook(vconfirmDialog(c)), nullptr);
}

TEST_F(ConfirmProcess, MisuseRaisesReturnAndChangesNothing) {
  vconfirm *c = confirm();
  EXPECT_EQ(raisedWithMessage([&] { vconfirmProcessGet(c); }),
            std::make_pair(&vexReturnClass, std::string("Attempt to get button on confirm process when closed")));
  EXPECT_EQ(raisedWithMessage([&] { vconfirmProcessStop(c); }),
            std::make_pair(&vexReturnClass, std::string("Attempt to stop processing on a closed confirm")));
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_FALSE(vwindowIsModal(vconfirmWindow(c)));
  vwindowOpen(vconfirmWindow(c));
  settle();
  EXPECT_EQ(raisedWithMessage([&] { vconfirmProcessStart(c); }),
            std::make_pair(&vexReturnClass, std::string("Attempt to Process a confirm which is open.")));
  EXPECT_FALSE(vwindowIsModal(vconfirmWindow(c)));
  EXPECT_EQ(vdialogGetCloseHook(vconfirmDialog(c)), nullptr);
  // An open confirm that is not processing has nothing to wait for.
  EXPECT_EQ(raised([&] { vconfirmProcessGet(c); }), &vexReturnClass);
  // Its buttons still act as buttons.
  vevent *event = veventCreate();
  vdialogItemNotify(button(c, "Cancel"), event);
  veventDestroy(event);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(c)));
}

TEST_F(ConfirmProcess, DestroyingTheConfirmWhileItWaitsEndsTheWait) {
  vconfirm *c = confirm();
  int levels = veventGetLevelCount();
  vconfirmProcessStart(c);
  script(c, "destroy", 10);
  EXPECT_EQ(vconfirmProcessGet(c), N("Close"));
  EXPECT_EQ(veventGetLevelCount(), levels);
  EXPECT_TRUE(scripted().empty());
  // The loop that follows is the main one again.
  dialogtest::runMainFor(20);
}

TEST_F(ConfirmProcess, DestroyingAProcessingConfirmOutsideAWaitFreesItsProcessing) {
  vconfirm *c = confirm();
  vconfirmProcessStart(c);
  forget(c);
  vconfirmDestroy(c);
  dialogtest::runMainFor(10);
}

TEST_F(ConfirmProcess, AConfirmClosedWhileProcessingStartsAgain) {
  vconfirm *c = confirm();
  vconfirmProcessStart(c);
  vwindowClose(vconfirmWindow(c));
  vconfirmProcessStart(c);
  script(c, "Cancel", 10);
  EXPECT_EQ(vconfirmProcessGet(c), N("Cancel"));
  vconfirmProcessStop(c);
  EXPECT_FALSE(vwindowIsModal(vconfirmWindow(c)));
}

// Clicks scripted as pointer input before the wait: the button pressed and
// released reports its name.
TEST_F(ConfirmProcess, AClickOnAButtonEndsTheWait) {
  vconfirm *c = confirm();
  vconfirmShowHelp(c, 1);
  vconfirmProcessStart(c);
  settle();
  for (const char *name : {"Help", "Cancel"}) {
    SCOPED_TRACE(name);
    vrect r = inDialog(c, name);
    POINT at = dialogtest::windowToScreen(vconfirmWindow(c), r.x + r.width / 2, r.y + r.height / 2);
    platformTestClick(at.x, at.y);
    EXPECT_EQ(vconfirmProcessGet(c), N(name));
    EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  }
  vconfirmProcessStop(c);
}

}  // namespace
