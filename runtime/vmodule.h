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
struct vpool;

typedef struct vmodule {
  vmoduleFunc *shutdowns;  // in registration order
  size_t shutdownCount;
  size_t shutdownCapacity;  // 96 at first, doubling
  struct vpool ***pools;    // the pools it took over, destroyed after its last shutdown
  size_t poolCount;
  size_t poolCapacity;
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
// The shut-down order rule for pools: the module takes the pool `*pool`
// over and destroys it (setting *pool to null) only once every shutdown
// function of the module has run, and for the main module at exit once
// the module exit list has run too. A shutdown or exit function that gives
// back records through another manager's pool (an image's ring members, a
// region's rectangles) thus finds the pool alive whatever order the
// managers started in. `pool` must stay valid until then (a static, or the
// module's own data).
void vmoduleAdoptPool(vmodule *module, struct vpool **pool);
void vmoduleAddExitHandler(vmoduleFunc function);
void vmoduleSetCleanupAtExit(int flag);
// The module exit cleanup that runs among the process exit callbacks: the
// main module's shutdown functions, then the module exit list, then the
// main module's data and the pools it took over are freed
// (so an exit function may still give back records of them).
void _vmoduleCleanup(void);
