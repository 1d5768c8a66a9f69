// Modules: the global slots through which managers reach the current
// module's data, the modules' shutdown lists, and the module exit cleanup.
#include "runtime/vmodule.h"

#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"

namespace {

constexpr size_t firstListCapacity = 96;

bool started = false;
// The global slots hold the current module's data pointers. They are the
// live copy: a module's saved values are refreshed from them when another
// module becomes current, so a manager may replace its pointer in place.
void *globalSlots[vmoduleSLOT_COUNT];
int reservedCount = 0;

vmodule *mainModule = nullptr;
vmodule *currentModule = nullptr;

vmoduleFunc *exitList = nullptr;
size_t exitCount = 0;
size_t exitCapacity = 0;

// Every module record, newest first. Destroyed ones stay until the module
// exit cleanup frees them; live ones stay reachable to the end.
vmodule *allModules = nullptr;

int cleanupFlag = 0;
// The clean-up is registered once: a second registration would make it the
// newest exit callback and run it before the callbacks of managers that
// still hold files and memory of the modules.
bool cleanupRegistered = false;

void freeModuleRecord(vmodule *module) {
  vmemFree(module->shutdowns);
  vmemFree(module->savedSlots);
  vmemFree(module);
}

vmodule *newModule() {
  vmodule *module = static_cast<vmodule *>(vmemAllocZeroed(sizeof(vmodule)));
  try {
    module->shutdowns = static_cast<vmoduleFunc *>(vmemAlloc(firstListCapacity * sizeof(vmoduleFunc)));
    module->shutdownCapacity = firstListCapacity;
    module->savedSlots = static_cast<void **>(vmemAllocZeroed(vmoduleSLOT_COUNT * sizeof(void *)));
  } catch (...) {
    freeModuleRecord(module);
    throw;
  }
  module->next = allModules;
  allModules = module;
  return module;
}

// Makes the module current without any check.
void switchTo(vmodule *module) {
  if (currentModule == module) return;
  if (currentModule && currentModule->savedSlots)
    std::memcpy(currentModule->savedSlots, globalSlots, reservedCount * sizeof(void *));
  currentModule = module;
  std::memcpy(globalSlots, module->savedSlots, reservedCount * sizeof(void *));
}

void start() {
  if (started) return;
  mainModule = newModule();
  switchTo(mainModule);
  started = true;
  if (!cleanupRegistered) {
    cleanupRegistered = true;
    vmainAtExit(_vmoduleCleanup);
  }
}

// The main module, made again when it was destroyed.
vmodule *ensureMain() {
  start();
  if (!mainModule) {
    mainModule = newModule();
    if (!currentModule) switchTo(mainModule);
  }
  return mainModule;
}

vmodule *ensureCurrent() {
  start();
  if (!currentModule) switchTo(ensureMain());
  return currentModule;
}

// Appends to a list that starts at 96 entries and doubles.
template <class T>
void append(T **list, size_t *count, size_t *capacity, T item) {
  if (*count == *capacity) {
    size_t grown = *capacity ? *capacity * 2 : firstListCapacity;
    *list = static_cast<T *>(vmemRealloc(*list, grown * sizeof(T)));
    *capacity = grown;
  }
  (*list)[(*count)++] = item;
}


// The second half of a destroy: the module's data and lists go and the
// main module becomes current; the record stays for the exit cleanup.
void finishDestroy(vmodule *module) {
  // Every shutdown has run: the pools the module took over go now.
  while (module->poolCount > 0)
    if (vpool *pool = std::exchange(*module->pools[--module->poolCount], nullptr)) vpoolDestroy(pool);
  vmemFree(module->pools);
  module->pools = nullptr;
  module->poolCapacity = 0;
  switchTo(module);
  for (int i = 0; i < reservedCount; ++i) {
    void *data = globalSlots[i];
    globalSlots[i] = nullptr;
    module->savedSlots[i] = nullptr;
    vmemFree(data);
  }
  vmemFree(module->savedSlots);
  module->savedSlots = nullptr;
  vmemFree(module->shutdowns);
  module->shutdowns = nullptr;
  module->shutdownCount = 0;
  module->shutdownCapacity = 0;

  currentModule = nullptr;
  if (module == mainModule)
    mainModule = nullptr;
  else
    switchTo(ensureMain());
}

// The first half of a destroy: the module's shutdown functions, newest
// first, the module current meanwhile.
void runShutdowns(vmodule *module) {
  switchTo(module);
  module->shutDown = 1;
  // A shutdown function may register another; it runs too.
  while (module->shutdownCount > 0) module->shutdowns[--module->shutdownCount]();
}

}  // namespace

vmodule *vmoduleGetCurrent(void) { return ensureCurrent(); }

vmodule *vmoduleGetMain(void) { return ensureMain(); }

vmodule *vmoduleCreate(void) {
  start();
  vmodule *module = newModule();
  switchTo(module);
  return module;
}

void vmoduleSetCurrent(vmodule *module) {
  start();
  if (module == currentModule) return;
  if (!module)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vmoduleSetCurrent", vexSetArgPosition, 1, vexEND);
  if (module->shutDown)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "module has been shut down", vexSetProcedureName,
                 "vmoduleSetCurrent", vexEND);
  switchTo(module);
}

void vmoduleDestroy(vmodule *module) {
  if (!module || module->shutDown) return;
  start();
  try {
    runShutdowns(module);
  } catch (...) {
    finishDestroy(module);
    throw;
  }
  finishDestroy(module);
}

void **vmoduleReserveSlot(void) {
  start();
  if (reservedCount == vmoduleSLOT_COUNT)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "module limit exceeded", vexSetProcedureName,
                 "vmoduleReserveSlot", vexEND);
  return &globalSlots[reservedCount++];
}

vmodule *vmoduleAllocSlot(void **slot, size_t size) {
  vmodule *module = ensureCurrent();
  if (slot < globalSlots || slot >= globalSlots + reservedCount)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "not a reserved module slot", vexSetProcedureName,
                 "vmoduleAllocSlot", vexSetArgPosition, 1, vexEND);
  if (*slot)
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "module is already allocated", vexSetProcedureName,
                 "vmoduleAllocSlot", vexEND);
  void *data = vmemAlloc(size);
  *slot = data;
  module->savedSlots[slot - globalSlots] = data;
  return module;
}

void vmoduleAddShutdown(vmoduleFunc function) {
  vmodule *module = ensureCurrent();
  append(&module->shutdowns, &module->shutdownCount, &module->shutdownCapacity, function);
}

void vmoduleAdoptPool(vmodule *module, vpool **pool) {
  if (!module || !pool)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vmoduleAdoptPool", vexEND);
  if (module->shutDown && !module->shutdowns)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "module has been shut down", vexSetProcedureName,
                 "vmoduleAdoptPool", vexEND);
  append(&module->pools, &module->poolCount, &module->poolCapacity, pool);
}

void vmoduleAddExitHandler(vmoduleFunc function) {
  start();
  append(&exitList, &exitCount, &exitCapacity, function);
}

void vmoduleSetCleanupAtExit(int flag) {
  cleanupFlag = flag;
  if (flag && !cleanupRegistered) {
    cleanupRegistered = true;
    vmainAtExit(_vmoduleCleanup);
  }
}

void _vmoduleCleanup(void) {
  // The main module's data and the pools it took over stay
  // until the exit list has run: an exit function may still give back
  // records of them (an image the process kept holds ring members).
  vmodule *ending = mainModule;
  try {
    if (ending) runShutdowns(ending);
    while (exitCount > 0) exitList[--exitCount]();
  } catch (...) {
    if (ending) finishDestroy(ending);
    throw;
  }
  if (ending) finishDestroy(ending);
  vmemFree(exitList);
  exitList = nullptr;
  exitCapacity = 0;
  for (vmodule **link = &allModules; *link;) {
    vmodule *module = *link;
    if (module->shutDown) {
      *link = module->next;
      vmemFree(module);
    } else {
      link = &module->next;
    }
  }
}
