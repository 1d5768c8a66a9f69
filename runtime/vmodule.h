// Modules: each manager keeps its process-wide data in a global slot whose
// value belongs to the current module, and registers shutdown functions that
// run, newest first, when the module is destroyed.
//
// The manager pattern:
//   static void **slot;
//   static Data *getData(void) {
//     if (!slot) slot = vmoduleReserveSlot();
//     if (!*slot) { vmoduleAllocSlot(slot, sizeof(Data)); init(*slot);
//                   vmoduleAddShutdown(shutdown); }
//     return (Data *)*slot;
//   }
#pragma once

#include <cstddef>

typedef void (*vmoduleFunc)(void);

typedef struct vmodule {
  vmoduleFunc *shutdowns;  // in registration order
  size_t shutdownCount;
  size_t shutdownCapacity;  // 96 at first, doubling
  void **savedSlots;        // one word per global slot, zero at creation
  int shutDown;             // set once the module was destroyed
  struct vmodule *next;     // every module record, newest first
} vmodule;

inline constexpr int vmoduleSLOT_COUNT = 96;

vmodule *vmoduleGetCurrent(void);
vmodule *vmoduleGetMain(void);
vmodule *vmoduleCreate(void);
// A module already destroyed cannot become current again (Module/State).
void vmoduleSetCurrent(vmodule *module);
// Runs the module's shutdown functions newest first, frees its slot data and
// makes the main module current. The record itself stays valid until the
// module exit cleanup frees it, so destroying a module twice runs its
// shutdowns once.
// Destroying the main module forgets it; a later use makes a new one.
void vmoduleDestroy(vmodule *module);
// The address of the next free global slot; Module/Limit with "module limit
// exceeded" when all are taken.
void **vmoduleReserveSlot(void);
// Allocates the current module's data for the slot; Module/Startup with
// "module is already allocated" when it has data already. The slot is the
// live copy of the current module's pointer: a manager may replace it in
// place (a moved block), and that is the block the module frees.
vmodule *vmoduleAllocSlot(void **slot, size_t size);
void vmoduleAddShutdown(vmoduleFunc function);
void vmoduleAddExitHandler(vmoduleFunc function);
void vmoduleSetCleanupAtExit(int flag);
// The module exit cleanup that runs among the process exit callbacks.
void _vmoduleCleanup(void);
