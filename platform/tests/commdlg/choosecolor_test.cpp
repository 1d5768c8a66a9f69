// The colour dialog: its record and flags, compact and full width, the
// custom colours it fills, OK and Cancel, its hook, the thread's timers
// while it waits, and its owner going while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/menu.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

using Step = PlatformTestChooseColorStep;
using Messages = std::vector<UINT>;

// The command ids of two of the dialog's buttons, as the scripted steps press them and as the hook
// finds them in the low word of wParam.
constexpr WORD kAdd = 712, kDefine = 719;

// What the test's hook does: answers WM_INITDIALOG with `initAnswer`, and
// non-zero to WM_COMMAND with `swallow`; notes the commands it saw and the
// window's width at each, and the record WM_INITDIALOG brought.
struct HookPlan {
  UINT_PTR initAnswer = 1;
  // 0 matches none of the buttons the tests press, so by default nothing is held back.
  WORD swallow = 0;
  std::vector<WORD> commands;
  std::vector<LONG> widths;
  LPARAM initCustData = 0;
  int afterDestroy = 0;  // messages after WM_DESTROY
  bool destroyed = false;
};
// Global because the dialog's hook is a plain function and cannot carry a test's data. It outlives
// a single dialog, so tests that compare several runs set it afresh between them.
HookPlan plan;

UINT_PTR CALLBACK testHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Counted before the flag is set on the next line, so WM_DESTROY itself is not counted as a
  // message after it.
  if (plan.destroyed) plan.afterDestroy++;
  if (message == WM_DESTROY) plan.destroyed = true;
  if (message == WM_INITDIALOG) {
    // With WM_INITDIALOG, lParam points to the caller's record, which shows that the custom data
    // reaches the hook.
    plan.initCustData = reinterpret_cast<const CHOOSECOLORA *>(lParam)->lCustData;
    return plan.initAnswer;
  }
  if (message == WM_COMMAND) {
    plan.commands.push_back(LOWORD(wParam));
    RECT r;
    // Read before the dialog acts on the command: a press on kDefine that opens the custom part is
    // still noted with the compact width.
    GetWindowRect(window, &r);
    plan.widths.push_back(r.right - r.left);
    // A non-zero answer tells the dialog that the hook has dealt with the command, and it then
    // does nothing about it itself.
    return LOWORD(wParam) == plan.swallow ? 1 : 0;
  }
  return 0;
}

LRESULT CALLBACK plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Gives each test a valid record with 16 white custom colours and a class for owner windows. A
// test scripts the person's steps, calls ChooseColorA, which returns once the script has been
// played or the dialog has ended, and then takes the run that was recorded.
class ChooseColor : public ::testing::Test {
 protected:
  void SetUp() override {
    plan = HookPlan{};
    WNDCLASSA cls{};
    cls.lpfnWndProc = plain;
    cls.lpszClassName = "ColorOwner";
    // Registering a name a second time would fail; it works for each test because the platform
    // reset before it drops the classes.
    ASSERT_NE(RegisterClassA(&cls), 0);
    // White marks a slot the dialog has not filled, so the tests choose other colours to add.
    std::fill(std::begin(custom), std::end(custom), COLORREF(0xFFFFFF));
    // Not sizeof: the dialog expects the record's fixed size and refuses the host's, as the first
    // case of the first test shows.
    cc.lStructSize = CHOOSECOLORA_SIZE;
    cc.lpCustColors = custom;
    // Has no effect until a test also sets CC_ENABLEHOOK.
    cc.lpfnHook = testHook;
  }
  // Makes a test fail if it showed a dialog and did not look at the run, so a dialog nobody
  // expected cannot go unnoticed.
  void TearDown() override { EXPECT_TRUE(platformTestTakeChooseColorRuns().empty()) << "a run not looked at"; }
  HWND owner() {
    // At 0,0 and 400 by 300, the numbers from which the centring test works out the dialog's
    // place.
    return CreateWindowExA(0, "ColorOwner", "owner", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  // The one dialog shown since the last look.
  PlatformTestChooseColorRun onlyRun() {
    // Taking the runs also empties the list, which TearDown relies on.
    auto runs = platformTestTakeChooseColorRuns();
    EXPECT_EQ(runs.size(), 1u);
    // An empty run lets the test go on to its other checks after the failure above, where front()
    // on an empty list would be undefined.
    return runs.empty() ? PlatformTestChooseColorRun{} : runs.front();
  }
  COLORREF custom[16];
  CHOOSECOLORA cc{};
};

LONG widthOf(const RECT &r) { return r.right - r.left; }

TEST_F(ChooseColor, RefusesBadRecordsAndFailsUnscripted) {
  struct Case {
    const char *what;
    DWORD size;
    bool colours;
    bool fault;
    DWORD error;
  } cases[] = {
      {"the host size", sizeof(CHOOSECOLORA), true, false, CDERR_STRUCTSIZE},
      {"one byte short", CHOOSECOLORA_SIZE - 1, true, false, CDERR_STRUCTSIZE},
      {"one byte over", CHOOSECOLORA_SIZE + 1, true, false, CDERR_STRUCTSIZE},
      {"no custom colours", CHOOSECOLORA_SIZE, false, false, CDERR_INITIALIZATION},
      {"the dialog cannot be made", CHOOSECOLORA_SIZE, true, true, CDERR_INITIALIZATION},
      {"nobody to answer", CHOOSECOLORA_SIZE, true, false, CDERR_DIALOGFAILURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, so the changes for one case do not reach the next and `cc` stays valid for the calls
    // after the loop.
    CHOOSECOLORA record = cc;
    record.lStructSize = c.size;
    record.lpCustColors = c.colours ? custom : nullptr;
    // A value the dialog would not produce by itself, to show that a failed call leaves the result
    // alone.
    record.rgbResult = 0x123456;
    record.Flags = CC_RGBINIT | CC_ENABLEHOOK;
    if (c.fault) platformTestFailNext("ChooseColorA", 1, 0);
    EXPECT_FALSE(ChooseColorA(&record));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    EXPECT_EQ(record.rgbResult, 0x123456u);
    // No run is recorded when the call is turned away before a dialog has been shown.
    EXPECT_TRUE(platformTestTakeChooseColorRuns().empty());
  }
  EXPECT_FALSE(ChooseColorA(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
  // A refused call does not use up the script: the next one runs it.
  platformTestScriptChooseColor({{Step::ok()}});
  // Size 0 gets the call refused while a script is waiting.
  cc.lStructSize = 0;
  EXPECT_FALSE(ChooseColorA(&cc));
  cc.lStructSize = CHOOSECOLORA_SIZE;
  EXPECT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  onlyRun();
  EXPECT_EQ(platformTestWindowCount(), 0);
}

TEST_F(ChooseColor, AStepThatCannotBeTimedFailsTheDialog) {
  // The first step's timer, then the second's: the dialog fails, its record
  // untouched, even after the person chose and added a colour.
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    platformTestScriptChooseColor({{Step::choose(0x00FF00, 10), Step::press(kAdd, 10), Step::ok(10)}});
    // CC_FULLOPEN puts the add button within reach from the start; a press on it would otherwise
    // do nothing.
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    cc.rgbResult = 0x123456;
    // A skip of 0 fails the timer of the first step. A skip of 1 lets that one pass and fails the
    // next, after the colour has been chosen.
    platformTestFailNext("SetTimer", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    EXPECT_FALSE(ChooseColorA(&cc));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
    EXPECT_EQ(cc.rgbResult, 0x123456u);
    EXPECT_EQ(custom[0], 0xFFFFFFu);
    // Unlike the refused calls, this one had its dialog up before it failed, so there is a run to
    // take.
    onlyRun();
    EXPECT_EQ(platformTestWindowCount(), 0);
  }
}

TEST_F(ChooseColor, FlagsChooseTheStartingColourTheWidthAndTheHook) {
  struct Case {
    DWORD flags;
    COLORREF result;
    LONG width;
    bool hooked;
  } cases[] = {
      {0, 0x000000, kPlatformTestChooseColorCompactWidth, false},
      {CC_RGBINIT, 0x123456, kPlatformTestChooseColorCompactWidth, false},
      {CC_RGBINIT | CC_FULLOPEN, 0x123456, kPlatformTestChooseColorFullWidth, false},
      {CC_RGBINIT | CC_SHOWHELP | CC_ENABLEHOOK, 0x123456, kPlatformTestChooseColorCompactWidth, true},
      {CC_FULLOPEN | CC_ENABLEHOOK, 0x000000, kPlatformTestChooseColorFullWidth, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    platformTestScriptChooseColor({{Step::ok(40)}});
    cc.Flags = c.flags;
    // The high byte is no part of an RGB colour.
    cc.rgbResult = 0x01123456;
    cc.lCustData = 77;
    DWORD before = GetTickCount();
    ASSERT_TRUE(ChooseColorA(&cc));
    // Waiting moves the virtual clock on instead of sleeping, so the step's 40 ms come out
    // exactly.
    EXPECT_EQ(GetTickCount() - before, 40u);
    // Without CC_RGBINIT the start is black, whatever the record held. With it, 0x01123456 comes
    // back as 0x123456.
    EXPECT_EQ(cc.rgbResult, c.result);
    PlatformTestChooseColorRun run = onlyRun();
    EXPECT_EQ(run.received.Flags, c.flags);
    // The run keeps the record as it came in, high byte included; the colour is cut down on the
    // way out, not in the recorded copy.
    EXPECT_EQ(run.received.rgbResult, 0x01123456u);
    EXPECT_EQ(run.received.lCustData, 77);
    EXPECT_EQ(widthOf(run.rectAfterInit), c.width);
    EXPECT_EQ(run.rectAfterInit.bottom - run.rectAfterInit.top, kPlatformTestChooseColorHeight);
    if (c.hooked) {
      EXPECT_EQ(run.hookLog.front(), UINT(WM_INITDIALOG));
      EXPECT_EQ(run.hookLog.back(), UINT(WM_DESTROY));
      // The one command is the press on OK that ends the dialog.
      EXPECT_EQ(std::count(run.hookLog.begin(), run.hookLog.end(), UINT(WM_COMMAND)), 1);
      EXPECT_EQ(plan.initCustData, 77);
    } else {
      EXPECT_TRUE(run.hookLog.empty());
    }
    // Otherwise the custom data noted for one hooked case would still be there for the next and
    // could hide a missing WM_INITDIALOG.
    plan = HookPlan{};
  }
  EXPECT_EQ(platformTestWindowCount(), 0);
}

TEST_F(ChooseColor, DefineOpensTheCustomPartOnceUnlessTheHookKeepsIt) {
  struct Case {
    const char *what;
    DWORD flags;
    WORD swallow;
    std::vector<WORD> seen;  // the commands the hook saw
    std::vector<LONG> widths;  // the width at each
    bool full;
  } cases[] = {
      // The second press finds the button disabled.
      {"compact, opened", 0, 0, {kDefine, 1}, {kPlatformTestChooseColorCompactWidth, kPlatformTestChooseColorFullWidth}, true},
      {"opened from the start", CC_FULLOPEN, 0, {1}, {kPlatformTestChooseColorFullWidth}, true},
      {"the hook keeps it compact", 0, kDefine, {kDefine, kDefine, 1},
       {kPlatformTestChooseColorCompactWidth, kPlatformTestChooseColorCompactWidth, kPlatformTestChooseColorCompactWidth},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    plan = HookPlan{};
    plan.swallow = c.swallow;
    // The same three steps for each case; the flags and the hook's answer decide how many of the
    // presses become commands.
    platformTestScriptChooseColor({{Step::press(kDefine, 10), Step::press(kDefine, 10), Step::ok(10)}});
    cc.Flags = c.flags | CC_ENABLEHOOK;
    ASSERT_TRUE(ChooseColorA(&cc));
    // In the first case the hook sees kDefine once at the compact width, then 1, the command of
    // OK, at the full width. When the hook holds kDefine back, the button stays enabled and the
    // second press is seen as well.
    EXPECT_EQ(plan.commands, c.seen);
    EXPECT_EQ(plan.widths, c.widths);
    EXPECT_EQ(onlyRun().full, c.full);
  }
}

TEST_F(ChooseColor, AddFillsTheNextCustomSlotAndWrapsAfterSixteen) {
  // Compact, the add button is out of reach: nothing is added, the hook
  // sees no press. Opened, each press takes the current colour to the next
  // slot; the seventeenth goes to the first slot again.
  std::vector<Step> steps{Step::choose(0x000001), Step::press(kAdd), Step::press(kDefine)};
  for (COLORREF i = 1; i <= 17; i++) {
    steps.push_back(Step::choose(i, 5));
    steps.push_back(Step::press(kAdd, 5));
  }
  steps.push_back(Step::ok());
  platformTestScriptChooseColor({steps});
  cc.Flags = CC_ENABLEHOOK;
  ASSERT_TRUE(ChooseColorA(&cc));
  // Eighteen presses are scripted, but the first comes while the dialog is compact and sends no
  // command.
  EXPECT_EQ(std::count(plan.commands.begin(), plan.commands.end(), kAdd), 17);
  // The first press put colour 1 here and the seventeenth replaced it with 17.
  EXPECT_EQ(custom[0], 17u);
  // The other slots keep their first filling: slot 1 holds 2 and slot 15 holds 16.
  for (COLORREF i = 1; i < 16; i++) EXPECT_EQ(custom[i], i + 1) << i;
  EXPECT_EQ(cc.rgbResult, 17u);
  onlyRun();

  // A hook answering the press keeps the dialog from adding.
  std::fill(std::begin(custom), std::end(custom), COLORREF(0xFFFFFF));
  plan = HookPlan{};
  plan.swallow = kAdd;
  platformTestScriptChooseColor({{Step::choose(0x00FF00), Step::press(kAdd), Step::ok()}});
  cc.Flags = CC_FULLOPEN | CC_ENABLEHOOK;
  ASSERT_TRUE(ChooseColorA(&cc));
  // The hook is still shown the press it holds back, and then OK.
  EXPECT_EQ(plan.commands, (std::vector<WORD>{kAdd, 1}));
  EXPECT_EQ(custom[0], 0xFFFFFFu);
  // Only the adding was stopped; the chosen colour is still the current one and comes back with
  // OK.
  EXPECT_EQ(cc.rgbResult, 0x00FF00u);
  onlyRun();
}

TEST_F(ChooseColor, OkWritesTheColourAndCustomColoursBackCancelNothing) {
  struct Case {
    const char *what;
    std::vector<Step> steps;
    WORD swallow;
    BOOL result;
  } cases[] = {
      {"OK", {Step::choose(0x00AA00, 10), Step::press(kAdd, 10), Step::ok(10)}, 0, TRUE},
      {"Cancel", {Step::choose(0x00AA00, 10), Step::press(kAdd, 10), Step::cancel(10)}, 0, FALSE},
      // Closed after the last step.
      {"steps run out", {Step::choose(0x00AA00, 10), Step::press(kAdd, 20)}, 0, FALSE},
      // A hook answering OK keeps the dialog up: the person then cancels.
      {"OK held by the hook", {Step::choose(0x00AA00, 10), Step::press(kAdd, 5), Step::ok(5), Step::cancel(10)}, 1,
       FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(std::begin(custom), std::end(custom), COLORREF(0xFFFFFF));
    // A slot already in use that no step adds to: it must come through both OK and Cancel
    // unchanged.
    custom[5] = 0x050505;
    plan = HookPlan{};
    plan.swallow = c.swallow;
    platformTestScriptChooseColor({c.steps});
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK;
    cc.rgbResult = 0x123456;
    DWORD before = GetTickCount();
    EXPECT_EQ(ChooseColorA(&cc), c.result);
    // The delays of each script add up to 30: 10+10+10, the same with Cancel, 10+20, and 10+5+5+10
    // where OK is held back.
    EXPECT_EQ(GetTickCount() - before, 30u);
    // A cancelled dialog also returns FALSE, but with no error, which is how a caller tells it
    // from a failed one.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(cc.rgbResult, c.result ? 0x00AA00u : 0x123456u);
    // The press on add shows in the caller's array only after OK. Until then the dialog keeps its
    // additions to itself, so Cancel has nothing to undo.
    EXPECT_EQ(custom[0], c.result ? 0x00AA00u : 0xFFFFFFu);
    EXPECT_EQ(custom[5], 0x050505u);
    EXPECT_EQ(custom[15], 0xFFFFFFu);
    PlatformTestChooseColorRun run = onlyRun();
    EXPECT_EQ(run.custom[5], 0x050505u);
    EXPECT_EQ(run.hookLog.back(), UINT(WM_DESTROY));
    EXPECT_EQ(platformTestWindowCount(), 0);
  }
}

// Centres the dialog over its owner, as a hook of the toolkit does.
UINT_PTR CALLBACK centringHook(HWND window, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return 0;
  RECT own, me;
  GetWindowRect(GetWindow(window, GW_OWNER), &own);
  GetWindowRect(window, &me);
  // With the owner at 0 and 400 wide, x is half of 400 less the dialog's width. Both corners are
  // in screen coordinates, so the owner's own position has to be added.
  int x = own.left + ((own.right - own.left) - (me.right - me.left)) / 2;
  int y = own.top + ((own.bottom - own.top) - (me.bottom - me.top)) / 2;
  // SWP_NOSIZE makes the two zeros for width and height count for nothing; the dialog keeps its
  // size.
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 1;
}

TEST_F(ChooseColor, TheHookSeesInitDialogWithTheRecordAndPlacesTheDialog) {
  HWND parent = owner();
  // Two scripts, one for each of the two calls below.
  platformTestScriptChooseColor({{Step::ok()}, {Step::ok()}});
  cc.hwndOwner = parent;
  cc.Flags = CC_ENABLEHOOK;
  cc.lCustData = 0x5A5A;
  // The hook's answer to WM_INITDIALOG is recorded in the run, so 0 here and the 1 from
  // centringHook can be told apart.
  plan.initAnswer = 0;
  ASSERT_TRUE(ChooseColorA(&cc));
  PlatformTestChooseColorRun run = onlyRun();
  EXPECT_EQ(plan.initCustData, 0x5A5A);
  EXPECT_EQ(run.initAnswer, 0u);
  EXPECT_EQ(run.received.hwndOwner, parent);
  EXPECT_EQ(run.received.lpfnHook, &testHook);

  cc.lpfnHook = centringHook;
  ASSERT_TRUE(ChooseColorA(&cc));
  run = onlyRun();
  EXPECT_EQ(run.initAnswer, 1u);
  // The rectangle is taken after the hook has handled WM_INITDIALOG, so it shows that the dialog
  // does not move itself afterwards.
  EXPECT_EQ(run.rectAfterInit.left, (400 - kPlatformTestChooseColorCompactWidth) / 2);
  EXPECT_EQ(run.rectAfterInit.top, (300 - kPlatformTestChooseColorHeight) / 2);
  EXPECT_EQ(widthOf(run.rectAfterInit), kPlatformTestChooseColorCompactWidth);
  DestroyWindow(parent);
}

std::vector<DWORD> ticks;
void CALLBACK noteTick(HWND, UINT, UINT_PTR, DWORD) { ticks.push_back(GetTickCount()); }

TEST_F(ChooseColor, TheThreadsTimersFireWhileTheDialogWaits) {
  HWND other = owner();
  ticks.clear();
  DWORD start = GetTickCount();
  // The timer belongs to another window and has its own procedure, so it fires only if the
  // dialog's wait serves the whole thread.
  ASSERT_NE(SetTimer(other, 1, 200, noteTick), 0u);
  platformTestScriptChooseColor({{Step::choose(0x0000FF, 250), Step::ok(250)}});
  cc.Flags = 0;
  ASSERT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(cc.rgbResult, 0x0000FFu);
  EXPECT_EQ(GetTickCount() - start, 500u);
  // The dialog lasts 250+250 = 500 ms, so the timer fires at 200 and 400; the next would be due at
  // 600.
  EXPECT_EQ(ticks, (std::vector<DWORD>{start + 200, start + 400}));
  onlyRun();
  DestroyWindow(other);
}

// The owner goes while the dialog waits, taking the colours the record
// points to along: the dialog is cancelled and touches neither.
struct Gone {
  HWND owner = nullptr;
  COLORREF *colours = nullptr;
} gone;
void CALLBACK destroyOwner(HWND window, UINT, UINT_PTR id, DWORD) {
  // Stopped first, so that this runs once, even if messages are handled while the owner is being
  // destroyed.
  KillTimer(window, id);
  // The colours go before the window does: by the time the dialog learns that its owner is gone,
  // the array its record points to is already freed.
  delete[] gone.colours;
  gone.colours = nullptr;
  DestroyWindow(gone.owner);
}

TEST_F(ChooseColor, TheOwnerGoingCancelsItAndNothingIsTouchedAfter) {
  // A second window holds the timer, so the timer does not depend on the owner that it destroys.
  HWND timers = owner();
  gone.owner = owner();
  gone.colours = new COLORREF[16]();
  // The record is on the heap and stays until the checks are done, so its result can still be read
  // after the call.
  auto *record = new CHOOSECOLORA(cc);
  record->hwndOwner = gone.owner;
  record->lpCustColors = gone.colours;
  record->Flags = CC_FULLOPEN | CC_ENABLEHOOK;
  record->rgbResult = 0x010203;
  ASSERT_NE(SetTimer(timers, 1, 100, destroyOwner), 0u);
  // The colour is chosen at 50 and then added. OK would follow 300 ms later, so the timer at 100
  // falls between the two.
  platformTestScriptChooseColor({{Step::choose(0x00FF00, 50), Step::press(kAdd), Step::ok(300)}});
  DWORD start = GetTickCount();
  EXPECT_FALSE(ChooseColorA(record));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // The dialog ends as soon as its owner goes and does not wait for the OK step.
  EXPECT_EQ(GetTickCount() - start, 100u);
  // The colour chosen at 50 is dropped, as with Cancel.
  EXPECT_EQ(record->rgbResult, 0x010203u);
  EXPECT_EQ(plan.commands, std::vector<WORD>{kAdd});
  // WM_DESTROY is the last thing the hook hears, so a hook may release its own data there.
  EXPECT_EQ(plan.afterDestroy, 0);
  EXPECT_FALSE(IsWindow(gone.owner));
  PlatformTestChooseColorRun run = onlyRun();
  EXPECT_EQ(run.hookLog.back(), UINT(WM_DESTROY));
  delete record;
  DestroyWindow(timers);
  EXPECT_EQ(platformTestWindowCount(), 0);
}

UINT_PTR CALLBACK throwingHook(HWND, UINT message, WPARAM wParam, LPARAM) {
  // An int is thrown while the dialog is handling the press, so the exception has to pass through
  // the dialog's own loop to reach the caller.
  if (message == WM_COMMAND && LOWORD(wParam) == kDefine) throw 7;
  return 0;
}

TEST_F(ChooseColor, AHookLeavingByAnExceptionTakesTheDialogAlong) {
  platformTestScriptChooseColor({{Step::choose(0x0000FF), Step::press(kDefine, 20), Step::ok()}});
  cc.Flags = CC_ENABLEHOOK;
  cc.lpfnHook = throwingHook;
  cc.rgbResult = 0x010203;
  EXPECT_THROW(ChooseColorA(&cc), int);
  // The dialog's window is destroyed on the way out, though ChooseColorA did not return normally.
  EXPECT_EQ(platformTestWindowCount(), 0);
  EXPECT_EQ(cc.rgbResult, 0x010203u);
  PlatformTestChooseColorRun run = onlyRun();
  EXPECT_EQ(run.hookLog.back(), UINT(WM_COMMAND));
  // The hook is not called again once it has thrown. A second exception during the unwinding would
  // end the program.
  EXPECT_EQ(std::count(run.hookLog.begin(), run.hookLog.end(), UINT(WM_DESTROY)), 0);
}

// A print dialog opened while the colour dialog waits runs its own loop;
// the colour dialog's step falling due meanwhile answers the colour
// dialog, not the print dialog.
DWORD printEnded = 0;
// Kept outside the callback because a timer procedure has no way to return them to the test.
BOOL printResult = FALSE;
void CALLBACK openPrint(HWND window, UINT, UINT_PTR id, DWORD) {
  // The print dialog's loop serves timers too, so without this the same timer could fire again and
  // open another one inside it.
  KillTimer(window, id);
  PRINTDLGA pd{};
  pd.lStructSize = PRINTDLGA_SIZE;
  printResult = PrintDlgA(&pd);
  printEnded = GetTickCount();
  // The blocks the print dialog hands back in the record are the caller's to free.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

TEST_F(ChooseColor, ADialogOpenedWhileItWaitsKeepsItsOwnAnswer) {
  HWND timers = owner();
  DWORD start = GetTickCount();
  // Opens the print dialog at 50, before the colour dialog's first step falls due at 100.
  ASSERT_NE(SetTimer(timers, 1, 50, openPrint), 0u);
  platformTestScriptPrintDlg({{false, 0, 0, 500}});
  platformTestScriptChooseColor({{Step::choose(0x00FF00, 100), Step::ok()}});
  cc.Flags = 0;
  EXPECT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(cc.rgbResult, 0x00FF00u);
  EXPECT_FALSE(printResult);
  // Opened at 50 and scripted to last 500, the print dialog ends at 550. Had the colour step due
  // at 100 answered it, it would have ended early.
  EXPECT_EQ(printEnded - start, 550u);
  EXPECT_EQ(platformTestTakePrintDlgCount(), 1);
  onlyRun();
  DestroyWindow(timers);
}

}  // namespace
