// The platform's colour dialog in place of the chooser's own window: in the
// Windows looks a chooser of the class itself (not a subclass), when the
// preferences allow it, hands the whole interaction to ChooseColorA. The
// current colour is its starting colour and the 16 user colours its custom
// colours; OK applies the chosen colour as the dialog's Apply would, and
// stores the custom colours back when the user added one.
#include <cstdint>
#include <cstring>

#include "dialog/button/vconfirm.h"
#include "platform/commdlg/commdlg.h"
#include "platform/gdi/gdi.h"
#include "platform/window.h"
#include "platform/windows/paint.h"
#include "resource/prefs/vpref.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

// The state of a chooser's platform dialog, made on its first run. While a
// run is under way it outlives a chooser destroyed meanwhile: the run then
// frees it.
struct vcolorchsrNative {
  uint32_t flags;        // kFullOpen, kCustomChanged, kRunning
  vcolorchsr *chooser;   // null once the chooser was destroyed during a run
  HWND dialog;           // the dialog window, from WM_INITDIALOG to the run's end
  vcolorchsrNative *outer;  // the run this one started inside, while running
};

namespace {

constexpr uint32_t kFullOpen = 0x8;        // open with the custom-colour part from now on
constexpr uint32_t kCustomChanged = 0x10;  // a custom colour was added during this run
constexpr uint32_t kRunning = 0x100;       // ChooseColorA has not returned yet

constexpr WPARAM kAddCustomColor = 712;     // "Add to Custom Colors"
constexpr WPARAM kDefineCustomColors = 719;  // "Define Custom Colors"

constexpr COLORREF kWhite = 0xFFFFFF;

// The newest run; the runs it started inside follow through `outer` (runs
// nest when a toolkit event inside one opens another chooser's dialog, and
// the outer dialogs' messages keep coming meanwhile).
vcolorchsrNative *gRunning = nullptr;

// The run whose dialog is `window`; a dialog just made (WM_INITDIALOG) is
// the newest run's.
vcolorchsrNative *runOf(HWND window, UINT message) {
  if (message == WM_INITDIALOG) return gRunning;
  for (vcolorchsrNative *run = gRunning; run; run = run->outer)
    if (run->dialog == window) return run;
  return nullptr;
}

vwindow *windowOf(vcolorchsr *chooser) { return &chooser->confirm.dialog.window; }

COLORREF colorRefOf(const vcolor *colour) {
  uint16_t red = 0, green = 0, blue = 0;
  vcolorGetRGB(colour, &red, &green, &blue);
  return static_cast<COLORREF>((red >> 8) | (green >> 8) << 8 | (blue >> 8) << 16);
}

// An RGB colour of the COLORREF's bytes, each as byte x 257.
void colourFromRef(COLORREF ref, vcolor *colour) {
  vcolorInitModel(colour, &vcolorModelRGB);
  vcolorSetRGB(colour, static_cast<uint16_t>((ref & 0xFF) * 257), static_cast<uint16_t>((ref >> 8 & 0xFF) * 257),
               static_cast<uint16_t>((ref >> 16 & 0xFF) * 257));
}

bool windowsLook() {
  int kind = vlafGetCurrent()->kind;
  return kind == vlafWINDOWS || kind == vlafWIN95;
}

bool isOn(const char *name) {
  const char *value = vprefGetString(vprefGetRoot(), vscribeLiteral(name));
  return value && std::strcmp(value, "On") == 0;
}

// Centres the dialog over its owner, kept on the screen horizontally and
// below its top edge.
void centre(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!owner) return;
  RECT ownerRect{}, dialogRect{};
  if (!GetWindowRect(owner, &ownerRect) || !GetWindowRect(dialog, &dialogRect)) return;
  const int width = dialogRect.right - dialogRect.left, height = dialogRect.bottom - dialogRect.top;
  HDC screen = GetDC(nullptr);
  const int screenWidth = screen ? GetDeviceCaps(screen, HORZRES) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
  if (x > screenWidth - width) x = screenWidth - width;
  if (x < 0) x = 0;
  int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
  if (y < 0) y = 0;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void freeState(vcolorchsrNative *state) { vmemFree(state); }

// Ends a run however it ends: the grab it took goes (once), the hook serves
// the outer run again, and a state whose chooser went meanwhile is freed.
struct RunScope {
  vcolorchsrNative *state;
  vwindow *root;
  bool grabbed = false;  // this run took the grab
  bool ended = false;
  void end() {
    if (ended) return;
    ended = true;
    gRunning = state->outer;
    state->outer = nullptr;
    state->dialog = nullptr;
    if (grabbed) vwindowUngrabPointer(root);
    grabbed = false;
  }
  ~RunScope() {
    end();
    state->flags &= ~kRunning;
    if (!state->chooser) freeState(state);
  }
};

}  // namespace

int vcolorchsrUseNative(const char *name) {
  if (isOn("nonativechoosers")) return 0;
  if (name && isOn(name)) return 0;
  return 1;
}

// The dialog's hook: the toolkit's events keep running while the dialog is
// modal, the dialog is centred over its owner, and the custom-colour
// buttons are noted.
UINT_PTR CALLBACK vcolorchsrHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  veventModalDialogHook(window, message, wParam, lParam);
  vcolorchsrNative *state = runOf(window, message);
  if (!state) return 0;
  switch (message) {
    case WM_INITDIALOG: {
      state->dialog = window;
      state->flags &= ~kCustomChanged;
      vcolorchsr *chooser = state->chooser;
      vwindow *leader = chooser ? vwindowGetLeader(windowOf(chooser)) : nullptr;
      if (!leader || leader == vwindowGetRoot()) centre(window);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kAddCustomColor) state->flags |= kCustomChanged;
      if (LOWORD(wParam) == kDefineCustomColors) state->flags |= kFullOpen;
      return 0;
    default:
      return 0;
  }
}

int _vcolorchsrOpenNative(vcolorchsr *chooser) {
  if (!windowsLook() || !chooser->nativeAllowed) return 0;
  const char *name = vclassGetName(vobjectClassOf(&windowOf(chooser)->object));
  if (!name || std::strcmp(name, "vcolorchsr") != 0) return 0;

  if (!chooser->native) {
    auto *made = static_cast<vcolorchsrNative *>(vmemAllocZeroed(sizeof(vcolorchsrNative)));
    chooser->native = made;
  }
  vcolorchsrNative *state = chooser->native;
  // A chooser whose dialog is up already (opened again from a toolkit
  // event inside it, or from its apply function) keeps that one.
  if (state->flags & kRunning) return 1;
  state->chooser = chooser;

  COLORREF custom[vcolorchsrUSER_COLORS];
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) {
    custom[i] = kWhite;
    if (const vcolor *user = vcolorchsrGetUserColor(chooser, i)) custom[i] = colorRefOf(user);
  }
  const COLORREF start = colorRefOf(&chooser->current);
  bool full = (state->flags & kFullOpen) != 0;
  if (!full && start != 0 && start != kWhite) {
    full = true;
    state->flags |= kFullOpen;
  }
  DWORD flags = CC_RGBINIT | CC_ENABLEHOOK;
  if (vconfirmHasHelpButton(&chooser->confirm)) flags |= CC_SHOWHELP;
  if (full) flags |= CC_FULLOPEN;

  vwindow *leader = vwindowGetLeader(windowOf(chooser));
  vwindow *root = vwindowGetRoot();
  CHOOSECOLORA record{};
  record.lStructSize = CHOOSECOLORA_SIZE;
  record.hwndOwner = vwindowGetMSWHandle(leader ? leader : root);
  record.rgbResult = start;
  record.lpCustColors = custom;
  record.Flags = flags;
  record.lCustData = 0;
  record.lpfnHook = vcolorchsrHookProc;

  // The scope spans the apply function and the stored user colours too: a
  // chooser they destroy leaves the state to the scope.
  state->flags |= kRunning;
  state->outer = gRunning;
  gRunning = state;
  RunScope scope{state, root};
  // A run inside another (opened from a toolkit event while that one waits)
  // finds the root grabbed already and leaves the grab to the outer run.
  if (!vwindowIsGrabbing(root)) {
    vwindowGrabPointer(root);
    scope.grabbed = true;
  }
  const BOOL chosen = ChooseColorA(&record);
  const DWORD failure = chosen ? 0 : CommDlgExtendedError();
  scope.end();
  // Destroyed meanwhile: nothing of the chooser is touched.
  if (!state->chooser) return 1;
  if (!chosen) return failure != 0 ? 0 : 1;

  vcolor colour;
  colourFromRef(record.rgbResult, &colour);
  vcolorSetMaxDotDither(&colour, 0);
  vcolorShared *shared = vcolorIntern(&colour);
  struct Held {
    vcolorShared *shared;
    ~Held() { vcolorRelease(shared); }
  } held{shared};
  vcolorchsrSetColor(chooser, &shared->color);
  if (chooser->apply) chooser->apply(chooser, shared);
  if (!state->chooser || !(state->flags & kCustomChanged)) return 1;
  // Every custom colour becomes user colour i: the colours that differ are
  // stored, and the user file is written once for them all (one user
  // action, one write, however many colours it changed).
  bool stored = false;
  for (int i = 0; i < vcolorchsrUSER_COLORS && state->chooser; ++i) {
    vcolor user;
    colourFromRef(custom[i], &user);
    uint16_t now[3], then[3];
    vcolorGetRGB(&user, &now[0], &now[1], &now[2]);
    vcolorGetRGB(vcolorchsrGetUserColor(chooser, i), &then[0], &then[1], &then[2]);
    if (std::memcmp(now, then, sizeof now) == 0) continue;
    _vcolorchsrStoreUserColor(chooser, i, &user);
    stored = true;
  }
  // A failed write keeps the old file on disk; the exit write-back tries again.
  if (stored) vapplicationFlushUserPrefs();
  return 1;
}

void _vcolorchsrDestroyNative(vcolorchsr *chooser) {
  vcolorchsrNative *state = chooser->native;
  if (!state) return;
  chooser->native = nullptr;
  if (!(state->flags & kRunning)) {
    freeState(state);
    return;
  }
  // The run frees the state once ChooseColorA has returned; the dialog's
  // window goes now, which answers the run as cancelled.
  state->chooser = nullptr;
  if (HWND dialog = state->dialog) {
    state->dialog = nullptr;
    DestroyWindow(dialog);
  }
}
