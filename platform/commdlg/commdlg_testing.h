// Test hooks of the common dialogs (platform/commdlg/commdlg.h).
// Only tests and fuzz targets include this header.
#pragma once

#include <vector>

#include "platform/commdlg/commdlg.h"

// What the person at the screen does in the next dialog: after `waitMs` on
// the clock (the dialog's messages and the thread's timers run meanwhile),
// confirm or cancel. Confirming with fromPage 0 takes all pages, else pages
// fromPage to toPage.
struct PlatformTestPrintDlgAnswer {
  bool confirm = true;
  WORD fromPage = 0, toPage = 0;
  DWORD waitMs = 0;
};
// Queues the answers of the next dialogs, one per dialog shown; dialogs
// beyond them confirm their defaults with all pages at once. The reset
// empties the queue.
void platformTestScriptPrintDlg(const std::vector<PlatformTestPrintDlgAnswer> &answers);
// Dialogs shown since the last take.
int platformTestTakePrintDlgCount(void);
// The messages the dialogs' hooks received since the last take.
std::vector<UINT> platformTestTakePrintDlgHookLog(void);

// The colour dialog's window: compact, and full width with the
// custom-colour part open.
constexpr int kPlatformTestChooseColorCompactWidth = 232;
constexpr int kPlatformTestChooseColorFullWidth = 464;
constexpr int kPlatformTestChooseColorHeight = 324;

// One thing the person does in a colour dialog, after `waitMs` on the clock
// (from the previous step, the first from the dialog's start; a wait of 0
// counts as 1 ms, as a timer's interval does; the dialog's messages and the
// thread's timers run meanwhile): press a button (its
// control identifier goes to the dialog as WM_COMMAND: 719 opens the
// custom-colour part, 712 adds the current colour to the next custom slot;
// a button out of reach is not pressed), choose a colour, press OK or
// Cancel (WM_COMMAND 1 and 2).
struct PlatformTestChooseColorStep {
  enum Kind { Press, Choose, Ok, Cancel };
  Kind kind = Ok;
  DWORD waitMs = 0;
  WORD control = 0;    // Press
  COLORREF color = 0;  // Choose
  static PlatformTestChooseColorStep press(WORD control, DWORD waitMs = 0) { return {Press, waitMs, control, 0}; }
  static PlatformTestChooseColorStep choose(COLORREF color, DWORD waitMs = 0) { return {Choose, waitMs, 0, color}; }
  static PlatformTestChooseColorStep ok(DWORD waitMs = 0) { return {Ok, waitMs, 0, 0}; }
  static PlatformTestChooseColorStep cancel(DWORD waitMs = 0) { return {Cancel, waitMs, 0, 0}; }
};
// Queues the steps of the next colour dialogs, one list per dialog shown; a
// dialog whose steps run out without OK or Cancel is cancelled. Without
// steps queued ChooseColorA fails with CDERR_DIALOGFAILURE: nobody is there
// to answer it. The reset empties the queue.
void platformTestScriptChooseColor(const std::vector<std::vector<PlatformTestChooseColorStep>> &dialogs);

// A colour dialog that was shown: the record as the call received it and
// the 16 custom colours it pointed to, the dialog window's rectangle once
// WM_INITDIALOG was done and the hook's answer to it, the messages its hook
// received, and whether the custom-colour part was open at the end.
struct PlatformTestChooseColorRun {
  CHOOSECOLORA received{};
  COLORREF custom[16] = {};
  RECT rectAfterInit{};
  UINT_PTR initAnswer = 0;
  std::vector<UINT> hookLog;
  bool full = false;
};
// The colour dialogs shown since the last take, in the order they ended.
std::vector<PlatformTestChooseColorRun> platformTestTakeChooseColorRuns(void);
