// The hook registry: empty entries, the install functions and the installed
// modules' start-ups and shutdowns.
#include "window/app/vapphooks.h"

#include "runtime/vex.h"
#include "window/app/vapp_int.h"
#include "window/app/vapp_testing.h"

namespace vappinternal {

namespace {

// The empty entries, one shape per hook. They answer neutral values, so callers go through the
// registry without testing an entry for null.
void noLevelOne(vprefDict *) {}
void noLevel(void) {}
int rootClosed(void) { return 0; }
struct vwindow *noWindow(vapplicationWindowIterator *) { return nullptr; }
HICON noIcon(vimage *, const vname *) { return nullptr; }

// Filled by position: the order here must follow the fields of Hooks. It is both the registry's
// first value and the source of every fallback below.
constexpr Hooks kEmpty = {noLevelOne, noLevel, noLevel, rootClosed, noWindow, noIcon};

struct ModuleHook {
  vapplicationLevelFunc startup;
  vapplicationLevelFunc shutdown;
};
// The first moduleHookCount places are in use, in order of installation; either half of a pair may
// be null.
constinit ModuleHook moduleHooks[vapplicationMODULE_HOOKS] = {};
constinit int moduleHookCount = 0;

template <class F>
F orEmpty(F given, F empty) {
  return given ? given : empty;
}

}  // namespace

constinit Hooks hooks = kEmpty;

void runModuleStartups(void) {
  for (int i = 0; i < moduleHookCount; ++i)
    if (moduleHooks[i].startup) moduleHooks[i].startup();
}

// With three pairs installed i takes 2, 1, 0, so a module shuts down before the ones installed
// ahead of it.
void runModuleShutdowns(void) {
  for (int i = moduleHookCount; i-- > 0;)
    if (moduleHooks[i].shutdown) moduleHooks[i].shutdown();
}

}  // namespace vappinternal

using namespace vappinternal;

void vapplicationInstallNativeLevels(vapplicationLevelOneFunc defaults, vapplicationLevelFunc settings,
                                     vapplicationLevelFunc afterCommandLine) {
  hooks.nativeDefaults = orEmpty(defaults, kEmpty.nativeDefaults);
  hooks.nativeSettings = orEmpty(settings, kEmpty.nativeSettings);
  hooks.afterCommandLine = orEmpty(afterCommandLine, kEmpty.afterCommandLine);
}

void vapplicationInstallWindowTable(vapplicationRootOpenFunc rootOpen, vapplicationNextWindowFunc nextWindow) {
  hooks.rootOpen = orEmpty(rootOpen, kEmpty.rootOpen);
  hooks.nextWindow = orEmpty(nextWindow, kEmpty.nextWindow);
}

void vapplicationInstallTaskIcon(vapplicationTaskIconFunc taskIcon) {
  hooks.taskIcon = orEmpty(taskIcon, kEmpty.taskIcon);
}

// The limit is checked before anything is written, so a refused pair leaves the registry
// unchanged. Pairs are not compared: one installed twice takes two places. Before the module runs,
// the pair is only recorded and runModuleStartups starts it later.
void vapplicationInstallModule(vapplicationLevelFunc startup, vapplicationLevelFunc shutdown) {
  if (moduleHookCount == vapplicationMODULE_HOOKS)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "too many modules installed in the application",
                 vexSetProcedureName, "vapplicationInstallModule", vexEND);
  moduleHooks[moduleHookCount++] = {startup, shutdown};
  if (module().state == kRunning && startup) startup();
}

// Forgets the modules without running their shutdowns.
void _vapplicationEmptyHooks(void) {
  hooks = kEmpty;
  for (ModuleHook &hook : moduleHooks) hook = {};
  moduleHookCount = 0;
}
