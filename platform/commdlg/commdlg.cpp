// The common print dialogs over the virtual printers: the printer's
// DEVMODE and DEVNAMES blocks, its DC, and a modal dialog window whose
// answer comes from the script (or the defaults).
#include "platform/commdlg/commdlg.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <algorithm>

#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_int.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {



constexpr char kDialogClass[] = "PrintDlgA dialog";
constexpr UINT_PTR kAnswerTimer = 0x7A11;

struct DialogState {
  DWORD error = 0;
  std::deque<PlatformTestPrintDlgAnswer> script;
  int shown = 0;
  std::vector<UINT> hookLog;
};

DialogState &dialogs() {
  static DialogState *s = new DialogState;
  return *s;
}

// The dialog being shown: its hook and whether the person has answered.
struct Running {
  LPPRINTHOOKPROC hook = nullptr;
  bool answered = false;
  bool live = false;  // from WM_INITDIALOG to WM_DESTROY: the hook's time
};
Running *running = nullptr;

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

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Running *run = running;
  if (run && run->hook && run->live) {
    if (message == WM_DESTROY) run->live = false;
    dialogs().hookLog.push_back(message);
    if (run->hook(window, message, wParam, lParam)) return 0;
  }
  if (message == WM_TIMER && wParam == kAnswerTimer) {
    KillTimer(window, kAnswerTimer);
    if (run) run->answered = true;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The modal dialog: made, told WM_INITDIALOG, its messages and the
// thread's pumped until the person answers, then destroyed, also when a
// hook leaves by an exception. A dialog destroyed meanwhile (its owner
// went, which takes the windows it owns along) is cancelled: nobody is
// left to answer it.
enum class Outcome { Answered, Cancelled, Failed };
Outcome runDialog(PRINTDLGA &pd, LPPRINTHOOKPROC hook, DWORD waitMs) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = dialogProc;
  cls.lpszClassName = kDialogClass;
  RegisterClassA(&cls);  // already there from an earlier dialog: fine
  Running run;
  run.hook = hook;
  // Left by an exception (a hook's, or a window procedure's while messages
  // are pumped): the window goes without calling the hook again.
  struct Scope {
    Running *previous;
    Running *run;
    HWND window = nullptr;
    ~Scope() {
      run->live = false;
      if (window && IsWindow(window)) DestroyWindow(window);
      running = previous;
    }
  } scope{running, &run};
  running = &run;
  const char *title = pd.Flags & PD_PRINTSETUP ? "Print Setup" : "Print";
  scope.window = CreateWindowExA(0, kDialogClass, title, 0, 100, 100, 360, 240, pd.hwndOwner, nullptr, nullptr,
                                 nullptr);
  if (!scope.window) return Outcome::Failed;
  dialogs().shown++;
  if (hook) {
    run.live = true;
    dialogs().hookLog.push_back(WM_INITDIALOG);
    hook(scope.window, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&pd));
  }
  if (!SetTimer(scope.window, kAnswerTimer, waitMs, nullptr)) run.answered = true;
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
  running = nullptr;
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
  const Outcome outcome = runDialog(*pd, hook, answer.waitMs);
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

void platformTestScriptPrintDlg(const std::vector<PlatformTestPrintDlgAnswer> &answers) {
  dialogs().script.assign(answers.begin(), answers.end());
}

int platformTestTakePrintDlgCount(void) { return std::exchange(dialogs().shown, 0); }

std::vector<UINT> platformTestTakePrintDlgHookLog(void) { return std::exchange(dialogs().hookLog, {}); }
