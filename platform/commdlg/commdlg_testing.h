// Test hooks of the common print dialogs (platform/commdlg/commdlg.h).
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
