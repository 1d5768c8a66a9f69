// The window class's registry: the defaults, the install functions and the
// public entry points that go through them.
#include "window/app/vwindowhooks.h"

#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "window/draw/vdraw.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindow_testing.h"
#include "window/app/vwindowevent.h"

namespace vwindowinternal {

namespace {

vwindow *noGrab(void) { return nullptr; }
int notGrabbing(vwindow *) { return 0; }
void noModalGrab(vwindow *) {}
vdict *noKeyDict(vwindow *) { return nullptr; }
// Without a native layer's dictionaries, the class key map alone.
const vname *classKeyLookup(vwindow *window, uint32_t keyWord) {
  // A class without a key map simply has no command for any key.
  vdict *keys = vobjectGetClassKeyMap(vwindowClassOf(window));
  if (!keys) return nullptr;
  // The key map is filled by vcommandRegisterKeys: looked up the same way,
  // so named keys (the top bit of the word set) are found too.
  return vcommandLookupKey(keys, static_cast<int>(keyWord));
}
int noMDIChange(vwindow *) { return 0; }
void noMDIAdjust(vwindow *, vwindow *, int *, int *) {}
void nullDevice(vwindow *, int) { vdrawUseNullDevice(); }
void noPrint(vwindow *) {}
int xorPasses(vcolorShared **, int, int) { return 1; }
void noWatch(vwindow *) {}

// The values are matched to the members of Hooks by position. A new member needs its default at
// the same place here, and swapping two of the same type, such as the modal grab and ungrab, would
// still compile.
constexpr Hooks defaults() {
  return Hooks{kNullNative, noGrab,      notGrabbing, noModalGrab,  noModalGrab, noKeyDict, classKeyLookup,
               noMDIChange, noMDIAdjust, nullDevice,  {nullptr, nullptr, nullptr, nullptr},  noPrint, xorPasses,
               noWatch};
}

// Every install function but those for the class build passes its pointers through this, which
// keeps null out of the rest of the registry.
template <class F>
F orDefault(F given, F fallback) {
  return given ? given : fallback;
}

}  // namespace

// Initialised at compile time, so static constructors in other source files can install or call
// hooks whatever order they run in.
constinit Hooks hooks = defaults();

}  // namespace vwindowinternal

using namespace vwindowinternal;

// Null brings back the whole null module. Otherwise each operation is taken separately, so a layer
// may fill in only some of them, and one left null goes back to the null module's, not to what an
// earlier install put there.
void vwindowInstallNative(const vwindowNativeOps *ops) {
  const vwindowNativeOps &n = kNullNative;
  if (!ops) {
    hooks.native = n;
    return;
  }
  // The pointers are copied, so the caller's table need not outlive the call. An operation added
  // to vwindowNativeOps needs its own line below, or installing a layer would leave the old entry
  // in place.
  vwindowNativeOps &to = hooks.native;
  to.startup = orDefault(ops->startup, n.startup);
  to.isStarted = orDefault(ops->isStarted, n.isStarted);
  to.getScreenBounds = orDefault(ops->getScreenBounds, n.getScreenBounds);
  to.realize = orDefault(ops->realize, n.realize);
  to.unrealize = orDefault(ops->unrealize, n.unrealize);
  to.show = orDefault(ops->show, n.show);
  to.hide = orDefault(ops->hide, n.hide);
  to.minimize = orDefault(ops->minimize, n.minimize);
  to.maximize = orDefault(ops->maximize, n.maximize);
  to.restore = orDefault(ops->restore, n.restore);
  to.move = orDefault(ops->move, n.move);
  to.raise = orDefault(ops->raise, n.raise);
  to.lower = orDefault(ops->lower, n.lower);
  to.notify = orDefault(ops->notify, n.notify);
  to.dropFocus = orDefault(ops->dropFocus, n.dropFocus);
  to.refreshCursor = orDefault(ops->refreshCursor, n.refreshCursor);
  to.clearDamage = orDefault(ops->clearDamage, n.clearDamage);
  to.isIndependent = orDefault(ops->isIndependent, n.isIndependent);
  to.inval = orDefault(ops->inval, n.inval);
  to.scroll = orDefault(ops->scroll, n.scroll);
  to.expose = orDefault(ops->expose, n.expose);
  to.usesWindowDC = orDefault(ops->usesWindowDC, n.usesWindowDC);
  to.nextWindow = orDefault(ops->nextWindow, n.nextWindow);
}

const vwindowNativeOps *vwindowGetNullNative(void) { return &kNullNative; }

// Sets all four entries at once. Passing only grabWindow therefore also puts isGrabbing and the
// two modal functions back to their defaults.
void vwindowInstallGrab(vwindowGrabWindowFunc grabWindow, vwindowIsGrabbingFunc isGrabbing, vwindowGrabFunc modalGrab,
                        vwindowGrabFunc modalUngrab) {
  const Hooks d = defaults();
  hooks.grabWindow = orDefault(grabWindow, d.grabWindow);
  hooks.isGrabbing = orDefault(isGrabbing, d.isGrabbing);
  hooks.modalGrab = orDefault(modalGrab, d.modalGrab);
  hooks.modalUngrab = orDefault(modalUngrab, d.modalUngrab);
}

void vwindowInstallKeyCommands(vwindowKeyDictFunc keyDict, vwindowKeyLookupFunc lookup) {
  const Hooks d = defaults();
  // Both entries are replaced together; a null lookup brings back the search of the class key map.
  hooks.keyDict = orDefault(keyDict, d.keyDict);
  hooks.keyLookup = orDefault(lookup, d.keyLookup);
}

void vwindowInstallMDI(vwindowMDIClientMovedFunc clientMoved, vwindowMDIAdjustPointFunc adjustPoint) {
  const Hooks d = defaults();
  hooks.mdiClientMoved = orDefault(clientMoved, d.mdiClientMoved);
  hooks.mdiAdjustPoint = orDefault(adjustPoint, d.mdiAdjustPoint);
}

void vwindowInstallDrawing(vwindowDrawTargetFunc target) { hooks.drawTarget = orDefault(target, defaults().drawTarget); }

void vwindowInstallClassBuild(const vwindowClassBuildHooks *build) {
  // Unlike the other entries, these four pointers may be null, so whoever reads them must test
  // first. A driver set through vwindowInstallImageDriver is overwritten here too.
  hooks.classBuild = build ? *build : vwindowClassBuildHooks{nullptr, nullptr, nullptr, nullptr};
}

const vwindowClassBuildHooks *vwindowGetClassBuild(void) { return &hooks.classBuild; }

void vwindowInstallImageDriver(void (*registerImageDriver)(void)) {
  hooks.classBuild.registerImageDriver = registerImageDriver;
  // If the class already exists, the driver is registered at once; before that it is only stored
  // in the table. Null clears the entry and calls nothing.
  if (registerImageDriver && module().cls) registerImageDriver();
}

void vwindowInstallPrint(vwindowFunc print) { hooks.print = orDefault(print, defaults().print); }

void vwindowInstallXorColors(vwindowXorColorsFunc check) { hooks.xorColors = orDefault(check, defaults().xorColors); }

void vwindowInstallDestroyWatch(vwindowFunc watch) { hooks.destroying = orDefault(watch, defaults().destroying); }

namespace {
using Installer = void (*)(void);
// Kept outside Hooks so that a reset does not wipe it.
constinit Installer afterReset = nullptr;
}

void _vwindowResetHooks(void) {
  // The defaults must go in first: the installer then writes over them, and in the other order its
  // entries would be lost.
  hooks = defaults();
  if (afterReset) afterReset();
}

void _vwindowSetResetInstaller(void (*install)(void)) { afterReset = install; }

// Judged by realize alone, so a layer that leaves realize null still counts as the null module
// even if it supplies other operations.
int _vwindowUsesNullModule(void) { return hooks.native.realize == kNullNative.realize; }

// ---- entry points ---------------------------------------------------------------------------

int _vwindowMDIClientMoved(vwindow *window) { return hooks.mdiClientMoved(window); }
void _vwindowMDIAdjustPoint(vwindow *from, vwindow *to, int *x, int *y) { hooks.mdiAdjustPoint(from, to, x, y); }

vwindow *vwindowGetGrabWindow(void) { return hooks.grabWindow(); }
int vwindowIsGrabbing(vwindow *window) { return hooks.isGrabbing(window); }
void vwindowModalGrab(vwindow *window) { hooks.modalGrab(window); }
void vwindowModalUngrab(vwindow *window) { hooks.modalUngrab(window); }
vdict *vwindowGetKeyCommandDict(vwindow *window) { return hooks.keyDict(window); }
const vname *vwindowLookupKeyCommand(vwindow *window, uint32_t keyWord) {
  // The hook may be asked twice, first with the word as given and then, if that finds nothing,
  // with the command key's own bits in place of 8. With a command key of 4, modifier bits 8 are
  // retried as 4.
  return _vwindowLookupKeyAsEither(keyWord, [window](uint32_t word) { return hooks.keyLookup(window, word); });
}
