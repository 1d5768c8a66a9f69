// The common dialogs. The print dialogs over the virtual printers: the
// printer's DEVMODE and DEVNAMES blocks, its DC, and a modal dialog window
// whose answer comes from the script (or the defaults). The colour dialog
// runs in the same modal window and loop, its person's steps scripted.
#include "platform/commdlg/commdlg.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_int.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace {

constexpr char kDialogClass[] = "common dialog";
constexpr UINT_PTR kAnswerTimer = 0x7A11;

struct DialogState {
  DWORD error = 0;
  std::deque<PlatformTestPrintDlgAnswer> script;
  int shown = 0;
  std::vector<UINT> hookLog;
  std::deque<std::vector<PlatformTestChooseColorStep>> colorScript;
  std::vector<PlatformTestChooseColorRun> colorRuns;
};

DialogState &dialogs() {
  static DialogState *s = new DialogState;
  return *s;
}

BOOL failWith(DWORD error) {
  dialogs().error = error;
  return FALSE;
}

// The device name the blocks name, or null: the DEVMODE's (bounded by its
// 32 bytes), else the DEVNAMES block's at wDeviceOffset, read only inside
// the block.
const PlatformTestPrinter *namedPrinter(const PRINTDLGA &pd) {
  if (pd.hDevMode && GlobalSize(pd.hDevMode) >= sizeof(DEVMODEA)) {
    auto *mode = static_cast<const DEVMODEA *>(GlobalLock(pd.hDevMode));
    if (mode) {
      const bool named = mode->dmDeviceName[0] != 0;
      const PlatformTestPrinter *p =
          named ? platform::gdi::findPrinter(reinterpret_cast<const char *>(mode->dmDeviceName), CCHDEVICENAME)
                : nullptr;
      GlobalUnlock(pd.hDevMode);
      if (named) return p;
    }
  }
  size_t size = pd.hDevNames ? GlobalSize(pd.hDevNames) : 0;
  if (size >= sizeof(DEVNAMES)) {
    auto *block = static_cast<const char *>(GlobalLock(pd.hDevNames));
    if (block) {
      DEVNAMES names;
      std::memcpy(&names, block, sizeof names);
      // An offset outside the block names a printer that is not there.
      const PlatformTestPrinter *p = nullptr;
      if (names.wDeviceOffset >= sizeof(DEVNAMES) && names.wDeviceOffset < size) {
        p = platform::gdi::findPrinter(block + names.wDeviceOffset,
                                       std::min<size_t>(size - names.wDeviceOffset, CCHDEVICENAME));
      }
      GlobalUnlock(pd.hDevNames);
      return p;
    }
  }
  return nullptr;
}

// A movable block of `size` bytes: `held` when it is large enough, else a
// new zeroed one (the old one freed once the new one is had).
HGLOBAL blockOf(HGLOBAL held, size_t size) {
  if (held && GlobalSize(held) >= size) return held;
  HGLOBAL made = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (made && held) GlobalFree(held);
  return made;
}

// Fills hDevMode and hDevNames with the printer's blocks; false when memory
// is short.
bool fillBlocks(PRINTDLGA &pd, const PlatformTestPrinter &p) {
  HGLOBAL mode = blockOf(pd.hDevMode, sizeof(DEVMODEA));
  if (!mode) return false;
  pd.hDevMode = mode;
  auto *m = static_cast<DEVMODEA *>(GlobalLock(mode));
  // A landscape page asked for earlier stays so.
  SHORT orientation = (m->dmFields & DM_ORIENTATION) && m->dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE
                                                                                               : DMORIENT_PORTRAIT;
  std::memset(m, 0, sizeof *m);
  std::memcpy(m->dmDeviceName, p.name.c_str(), std::min<size_t>(p.name.size(), CCHDEVICENAME - 1));
  m->dmSpecVersion = 0x0400;
  m->dmSize = sizeof(DEVMODEA);
  m->dmFields = DM_ORIENTATION;
  m->dmOrientation = orientation;
  m->dmCopies = 1;
  GlobalUnlock(mode);

  static const char kDriver[] = "winspool";
  size_t size = sizeof(DEVNAMES) + sizeof kDriver + p.name.size() + 1 + p.port.size() + 1;
  HGLOBAL names = blockOf(pd.hDevNames, size);
  if (!names) return false;
  pd.hDevNames = names;
  auto *block = static_cast<char *>(GlobalLock(names));
  std::memset(block, 0, GlobalSize(names));
  DEVNAMES offsets;
  offsets.wDriverOffset = sizeof(DEVNAMES);
  offsets.wDeviceOffset = static_cast<WORD>(offsets.wDriverOffset + sizeof kDriver);
  offsets.wOutputOffset = static_cast<WORD>(offsets.wDeviceOffset + p.name.size() + 1);
  const PlatformTestPrinter *standard = platform::gdi::defaultPrinter();
  offsets.wDefault = standard && p.name == standard->name ? 1 : 0;
  std::memcpy(block, &offsets, sizeof offsets);
  std::memcpy(block + offsets.wDriverOffset, kDriver, sizeof kDriver);
  std::memcpy(block + offsets.wDeviceOffset, p.name.c_str(), p.name.size() + 1);
  std::memcpy(block + offsets.wOutputOffset, p.port.c_str(), p.port.size() + 1);
  GlobalUnlock(names);
  return true;
}

// The printer's DC from its DEVMODE block.
HDC printerDc(const PRINTDLGA &pd, const PlatformTestPrinter &p) {
  auto *mode = static_cast<const DEVMODEA *>(GlobalLock(pd.hDevMode));
  HDC dc = CreateDCA("WINSPOOL", p.name.c_str(), nullptr, mode);
  GlobalUnlock(pd.hDevMode);
  return dc;
}

struct Running;
// What a dialog does besides the shared machinery: `act` is the person at
// the screen, called when the answer timer fires (it answers, or sets the
// timer again for a later step); `command` the dialog's own handling of a
// WM_COMMAND its hook left to it.
struct DialogKind {
  const char *title;
  int width, height;
  std::function<void(HWND, Running &)> act;
  std::function<void(HWND, Running &, WORD)> command;
};

// The dialog being shown: its hook and whether the person has answered.
struct Running {
  const DialogKind *kind = nullptr;
  LPPRINTHOOKPROC hook = nullptr;
  std::vector<UINT> *hookLog = nullptr;
  bool answered = false;
  bool stuck = false;  // the person's next step could not be timed
  bool live = false;   // from WM_INITDIALOG to WM_DESTROY: the hook's time
};

// The dialog a window shows, kept in its user data from just after it was
// made: a dialog opened from inside another one's hook keeps its own.
Running *runningOf(HWND window) { return reinterpret_cast<Running *>(GetWindowLongA(window, GWL_USERDATA)); }

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Running *run = runningOf(window);
  if (run && run->hook && run->live) {
    if (message == WM_DESTROY) run->live = false;
    run->hookLog->push_back(message);
    if (run->hook(window, message, wParam, lParam)) return 0;
  }
  if (run && message == WM_TIMER && wParam == kAnswerTimer) {
    KillTimer(window, kAnswerTimer);
    if (run->kind->act) {
      run->kind->act(window, *run);
    } else {
      run->answered = true;
    }
    return 0;
  }
  if (run && message == WM_COMMAND && run->kind->command) {
    run->kind->command(window, *run, LOWORD(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The modal dialog: made, told WM_INITDIALOG (with `initParam`), its
// messages and the thread's pumped until the person answers, then
// destroyed, also when a hook leaves by an exception. A dialog destroyed
// meanwhile (its owner went, which takes the windows it owns along) is
// cancelled: nobody is left to answer it. The first answer timer fires
// after `firstWaitMs`; `initialised` sees the window and the hook's answer
// once WM_INITDIALOG is done.
enum class Outcome { Answered, Cancelled, Failed };
Outcome runDialog(const DialogKind &kind, HWND owner, LPPRINTHOOKPROC hook, LPARAM initParam,
                  std::vector<UINT> &hookLog, int &shown, DWORD firstWaitMs,
                  const std::function<void(HWND, UINT_PTR)> &initialised = {}) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = dialogProc;
  cls.lpszClassName = kDialogClass;
  RegisterClassA(&cls);  // already there from an earlier dialog: fine
  Running run;
  run.kind = &kind;
  run.hook = hook;
  run.hookLog = &hookLog;
  // Left by an exception (a hook's, or a window procedure's while messages
  // are pumped): the window goes without calling the hook again.
  struct Scope {
    Running *run;
    HWND window = nullptr;
    ~Scope() {
      run->live = false;
      if (window && IsWindow(window)) DestroyWindow(window);
    }
  } scope{&run};
  scope.window = CreateWindowExA(0, kDialogClass, kind.title, 0, 100, 100, kind.width, kind.height, owner, nullptr,
                                 nullptr, nullptr);
  if (!scope.window) return Outcome::Failed;
  SetWindowLongA(scope.window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&run));
  shown++;
  UINT_PTR initAnswer = 0;
  if (hook) {
    run.live = true;
    hookLog.push_back(WM_INITDIALOG);
    initAnswer = hook(scope.window, WM_INITDIALOG, 0, initParam);
  }
  if (!IsWindow(scope.window)) return Outcome::Cancelled;  // the hook took it (or its owner) down
  if (initialised) initialised(scope.window, initAnswer);
  // Without the timer a person who steps through the dialog cannot start;
  // the print dialogs' person answers at once.
  if (!SetTimer(scope.window, kAnswerTimer, firstWaitMs, nullptr)) {
    if (kind.act) return Outcome::Failed;
    run.answered = true;
  }
  MSG msg;
  while (!run.answered) {
    if (!IsWindow(scope.window)) return Outcome::Cancelled;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {  // a quit: handed on to the loop outside, the dialog cancelled
      PostQuitMessage(static_cast<int>(msg.wParam));
      return Outcome::Failed;
    }
    if (got < 0) return Outcome::Failed;  // no answer came: not a confirmation
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (!IsWindow(scope.window)) return Outcome::Cancelled;  // went with the answer's own message
  if (run.stuck) return Outcome::Failed;
  HWND window = std::exchange(scope.window, nullptr);
  DestroyWindow(window);
  return Outcome::Answered;
}

}  // namespace

namespace platform {
void commdlgReset() {
  DialogState &s = dialogs();
  s.error = 0;
  s.script.clear();
  s.shown = 0;
  s.hookLog.clear();
  s.colorScript.clear();
  s.colorRuns.clear();
}
}  // namespace platform

DWORD CommDlgExtendedError(void) { return dialogs().error; }

BOOL PrintDlgA(PRINTDLGA *pd) {
  dialogs().error = 0;
  if (!pd || pd->lStructSize != PRINTDLGA_SIZE) return failWith(CDERR_STRUCTSIZE);
  if (platformFaultHit("PrintDlgA")) return failWith(CDERR_INITIALIZATION);
  if (pd->Flags & PD_RETURNDEFAULT) {
    if (pd->hDevMode || pd->hDevNames) return failWith(CDERR_INITIALIZATION);
    const PlatformTestPrinter *p = platform::gdi::defaultPrinter();
    if (!p) return failWith(PDERR_NODEFAULTPRN);
    if (!fillBlocks(*pd, *p)) return failWith(CDERR_MEMALLOCFAILURE);
    if (pd->Flags & PD_RETURNDC) pd->hDC = printerDc(*pd, *p);
    return TRUE;
  }
  // A printer the blocks name that is not there (or a name that cannot be
  // read) gives way to the default printer, as the dialog warns.
  const PlatformTestPrinter *p = namedPrinter(*pd);
  if (!p) p = platform::gdi::defaultPrinter();
  if (!p) return failWith(PDERR_NODEFAULTPRN);
  // The printer is copied: a hook may change the printers while the dialog is up.
  PlatformTestPrinter shown = *p;

  PlatformTestPrintDlgAnswer answer;
  DialogState &s = dialogs();
  if (!s.script.empty()) {
    answer = s.script.front();
    s.script.pop_front();
  }
  bool setup = (pd->Flags & PD_PRINTSETUP) != 0;
  LPPRINTHOOKPROC hook = setup ? ((pd->Flags & PD_ENABLESETUPHOOK) ? pd->lpfnSetupHook : nullptr)
                               : ((pd->Flags & PD_ENABLEPRINTHOOK) ? pd->lpfnPrintHook : nullptr);
  // The print dialogs answer with one timer: no step or command of their own.
  const DialogKind kind{setup ? "Print Setup" : "Print", 360, 240, {}, {}};
  const Outcome outcome = runDialog(kind, pd->hwndOwner, hook,
                                    reinterpret_cast<LPARAM>(pd), s.hookLog, s.shown, answer.waitMs);
  if (outcome == Outcome::Failed) return failWith(CDERR_INITIALIZATION);
  if (outcome == Outcome::Cancelled || !answer.confirm) return FALSE;
  if (!platform::gdi::findPrinter(shown.name.c_str(), CCHDEVICENAME)) return failWith(PDERR_PRINTERNOTFOUND);
  if (!fillBlocks(*pd, shown)) return failWith(CDERR_MEMALLOCFAILURE);
  if (!setup) {
    if (answer.fromPage) {
      pd->Flags |= PD_PAGENUMS;
      pd->nFromPage = answer.fromPage;
      pd->nToPage = answer.toPage;
    } else {
      pd->Flags &= ~DWORD(PD_PAGENUMS | PD_SELECTION);
    }
  }
  if (pd->Flags & PD_RETURNDC) pd->hDC = printerDc(*pd, shown);
  return TRUE;
}

namespace {

constexpr WORD kOk = 1, kCancel = 2;  // the dialog's OK and Cancel buttons
constexpr WORD kAddCustom = 712, kDefineCustom = 719;

// The colour dialog while it is up: the colour shown, its custom colours,
// the slot the next added colour goes to, and whether the custom-colour
// part is open.
struct ColorDialog {
  COLORREF current = 0;
  COLORREF custom[16] = {};
  int nextSlot = 0;
  bool full = false;
  bool confirmed = false;
  std::vector<PlatformTestChooseColorStep> steps;
  size_t step = 0;  // the next step to take
};

void colorCommand(ColorDialog &d, HWND window, Running &run, WORD control) {
  switch (control) {
    case kOk:
      d.confirmed = true;
      run.answered = true;
      break;
    case kCancel:
      run.answered = true;
      break;
    case kDefineCustom:
      if (!d.full) {
        d.full = true;
        SetWindowPos(window, nullptr, 0, 0, kPlatformTestChooseColorFullWidth, kPlatformTestChooseColorHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case kAddCustom:
      if (d.full) {
        d.custom[d.nextSlot] = d.current;
        d.nextSlot = (d.nextSlot + 1) % 16;
      }
      break;
    default:
      break;
  }
}

// The person takes the step whose wait has passed, then waits for the next
// one. A button out of reach (the add button while the custom part is
// closed, the define button once it is open) is not pressed. Steps that run
// out without OK or Cancel leave the dialog closed: cancelled.
void colorAct(ColorDialog &d, HWND window, Running &run) {
  if (d.step >= d.steps.size()) {
    run.answered = true;
    return;
  }
  const PlatformTestChooseColorStep step = d.steps[d.step++];
  switch (step.kind) {
    case PlatformTestChooseColorStep::Press:
      if (step.control == kAddCustom && !d.full) break;
      if (step.control == kDefineCustom && d.full) break;
      SendMessageA(window, WM_COMMAND, step.control, 0);
      break;
    case PlatformTestChooseColorStep::Choose:
      d.current = step.color & 0xFFFFFF;
      break;
    case PlatformTestChooseColorStep::Ok:
      SendMessageA(window, WM_COMMAND, kOk, 0);
      break;
    case PlatformTestChooseColorStep::Cancel:
      SendMessageA(window, WM_COMMAND, kCancel, 0);
      break;
  }
  if (run.answered || !IsWindow(window)) return;
  // The last step taken: closed, so cancelled. A next step that cannot be
  // timed ends the dialog as failed.
  if (d.step >= d.steps.size()) {
    run.answered = true;
  } else if (!SetTimer(window, kAnswerTimer, d.steps[d.step].waitMs, nullptr)) {
    run.stuck = run.answered = true;
  }
}

}  // namespace

BOOL ChooseColorA(CHOOSECOLORA *cc) {
  DialogState &s = dialogs();
  s.error = 0;
  if (!cc || cc->lStructSize != CHOOSECOLORA_SIZE) return failWith(CDERR_STRUCTSIZE);
  if (!cc->lpCustColors) return failWith(CDERR_INITIALIZATION);
  if (platformFaultHit("ChooseColorA")) return failWith(CDERR_INITIALIZATION);
  if (s.colorScript.empty()) return failWith(CDERR_DIALOGFAILURE);

  ColorDialog d;
  d.steps = std::move(s.colorScript.front());
  s.colorScript.pop_front();
  d.current = cc->Flags & CC_RGBINIT ? cc->rgbResult & 0xFFFFFF : 0;
  std::memcpy(d.custom, cc->lpCustColors, sizeof d.custom);
  d.full = (cc->Flags & CC_FULLOPEN) != 0;

  // What the call received, kept once the call ends however it ends.
  PlatformTestChooseColorRun record;
  record.received = *cc;
  std::memcpy(record.custom, d.custom, sizeof record.custom);
  int shown = 0;
  struct Keep {
    PlatformTestChooseColorRun &record;
    const ColorDialog &d;
    const int &shown;
    ~Keep() {
      if (!shown) return;
      record.full = d.full;
      try {
        dialogs().colorRuns.push_back(std::move(record));
      } catch (...) {  // out of memory: the test sees one run fewer
      }
    }
  } keep{record, d, shown};

  DialogKind kind{"Color", d.full ? kPlatformTestChooseColorFullWidth : kPlatformTestChooseColorCompactWidth,
                  kPlatformTestChooseColorHeight,
                  [&d](HWND window, Running &run) { colorAct(d, window, run); },
                  [&d](HWND window, Running &run, WORD control) { colorCommand(d, window, run, control); }};
  LPCCHOOKPROC hook = cc->Flags & CC_ENABLEHOOK ? cc->lpfnHook : nullptr;
  const DWORD firstWait = d.steps.empty() ? 0 : d.steps.front().waitMs;
  const Outcome outcome = runDialog(kind, cc->hwndOwner, hook, reinterpret_cast<LPARAM>(cc), record.hookLog, shown,
                                    firstWait, [&record](HWND window, UINT_PTR answer) {
                                      GetWindowRect(window, &record.rectAfterInit);
                                      record.initAnswer = answer;
                                    });
  if (outcome == Outcome::Failed) return failWith(CDERR_INITIALIZATION);
  // Cancelled, by the person or by the window going: the caller's record
  // and colours are not touched (its owner may have taken them along).
  if (outcome == Outcome::Cancelled || !d.confirmed) return FALSE;
  cc->rgbResult = d.current;
  std::memcpy(cc->lpCustColors, d.custom, sizeof d.custom);
  return TRUE;
}

void platformTestScriptChooseColor(const std::vector<std::vector<PlatformTestChooseColorStep>> &dialogsSteps) {
  dialogs().colorScript.assign(dialogsSteps.begin(), dialogsSteps.end());
}

std::vector<PlatformTestChooseColorRun> platformTestTakeChooseColorRuns(void) {
  return std::exchange(dialogs().colorRuns, {});
}

void platformTestScriptPrintDlg(const std::vector<PlatformTestPrintDlgAnswer> &answers) {
  dialogs().script.assign(answers.begin(), answers.end());
}

int platformTestTakePrintDlgCount(void) { return std::exchange(dialogs().shown, 0); }

std::vector<UINT> platformTestTakePrintDlgHookLog(void) { return std::exchange(dialogs().hookLog, {}); }
