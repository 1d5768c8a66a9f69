// Datatag groups: the registry of named groups, the pool of group records,
// the built-in group of predefined datatags and the manager's exit.
#include <cstdint>

#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatag_int.h"

namespace {

// Keeps datatags in groups keyed by interned name, and named groups in a registry held in the
// shared manager state. A group record comes from the manager's pool or from the caller, gets an
// empty dictionary in vdatatagInitGroup and enters the registry once vdatatagNameGroup gives it a
// name. Each datatag points back to its group and the name it is filed under, and adding and
// removing keep both sides in step. Clearing a group destroys the datatags still in it, so one
// that must outlive its group has to be removed first.
vdatatagManagerState &manager() { return _vdatatagManager; }

[[noreturn]] void raiseArg(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

vdatatag *lookup(const vdatatagGroup *group, const vname *name) {
  return static_cast<vdatatag *>(const_cast<void *>(vdictGet(group->datatags, name)));
}

}  // namespace

void _vdatatagStartGroups(void) {
  vdatatagManagerState &m = manager();
  if (!m.registry.hash) {
    // Made aside: a failed init would leave the hash set without slots.
    vdict registry;
    vdictInit(&registry, vnameHash);
    m.registry = registry;
  }
  // Tested apart from the registry, so a call repeated after the pool failed makes just the pool.
  if (!m.groupPool) m.groupPool = vpoolCreate(sizeof(vdatatagGroup));
}

vdatatagGroup *_vdatatagCreatePredefined(void) {
  vdatatagManagerState &m = manager();
  vdatatagGroup *builtin = vdatatagCreateGroup();
  try {
    vdatatagNameGroup(builtin, m.builtinName);
    vclass *defaultClass = vdatatagGetDefaultClass();
    for (int kind = 0; kind < vdatatagPRIMITIVE_COUNT; ++kind) {
      auto *datatag = reinterpret_cast<vdatatag *>(vinstanceCreate(defaultClass));
      try {
        datatag->flags = static_cast<uint32_t>(kind);
        datatag->scrapClass = _vdatatagScrapClassOfKind(kind);
        vdatatagAddToGroup(builtin, vnameInternLiteral(vdatatagKindName(kind)), datatag);
      } catch (...) {
        // Until vdatatagAddToGroup succeeds the group does not hold this datatag, so destroying
        // the group in the outer handler would miss it.
        vdatatagDestroy(datatag);
        throw;
      }
      m.predefined[kind] = datatag;
    }
  } catch (...) {
    _vdatatagDestroyPredefined(builtin);
    throw;
  }
  m.predefined[vdatatagPOINTER] = nullptr;
  return builtin;
}

void _vdatatagDestroyPredefined(vdatatagGroup *builtin) {
  // Destroying the group gives its name back and destroys its datatags.
  vdatatagDestroyGroup(builtin);
  for (vdatatag *&datatag : manager().predefined) datatag = nullptr;
}

void vdatatagExitModule(void) {
  vdatatagManagerState &m = manager();
  if (!m.registry.hash) return;
  // Each group's name is cleared first, so destroying it does not touch the
  // registry being walked.
  vdictIterator walk;
  vdictInitIterator(&walk, &m.registry);
  while (vdictNext(&walk)) {
    auto *group = static_cast<vdatatagGroup *>(const_cast<void *>(vdictIteratorValue(&walk)));
    group->name = nullptr;
    vdatatagDestroyGroup(group);
  }
  vdictDestroy(&m.registry);
  // A null hash marks the registry as not started: a second exit returns at once, and
  // _vdatatagStartGroups can build a new one.
  m.registry = vdict{};
  // The pool goes after the walk, because vdatatagDestroyGroup returns pooled records to it.
  vpoolDestroy(m.groupPool);
  m.groupPool = nullptr;
  m.builtin = nullptr;
  for (vdatatag *&datatag : m.predefined) datatag = nullptr;
}

vdatatagGroup *vdatatagCreateGroup(void) {
  vdatatagInitModule();
  auto *group = static_cast<vdatatagGroup *>(vpoolAlloc(manager().groupPool));
  try {
    vdatatagInitGroup(group);
  } catch (...) {
    vpoolFree(manager().groupPool, group);
    throw;
  }
  return group;
}

void vdatatagInitGroup(vdatatagGroup *group) {
  vdatatagInitModule();
  group->name = nullptr;
  // Null first, so if vdictCreate throws the group holds no stray pointer and vdatatagClearGroup
  // returns early.
  group->datatags = nullptr;
  group->datatags = vdictCreate(vnameHash);
}

void vdatatagNameGroup(vdatatagGroup *group, const vname *name) {
  if (group->name == name) return;
  vdict *registry = &manager().registry;
  if (vdictContains(registry, name)) raiseArg("Datatag group name already in use");
  // The new name is registered first: when that fails the group keeps its
  // old name and registration.
  vdictSet(registry, name, group);
  if (group->name) vdictRemove(registry, group->name);
  group->name = name;
}

vdatatagGroup *vdatatagFindGroup(const vname *name) {
  vdatatagInitModule();
  return static_cast<vdatatagGroup *>(const_cast<void *>(vdictGet(&manager().registry, name)));
}

vdatatagGroup *vdatatagGetBuiltinGroup(void) {
  vdatatagInitModule();
  return vdatatagFindGroup(manager().builtinName);
}

void vdatatagAddToGroup(vdatatagGroup *group, const vname *name, vdatatag *datatag) {
  // Without this return, filing a datatag again under its present name would find the datatag
  // itself below and raise.
  if (datatag->group == group && datatag->name == name) return;
  if (lookup(group, name)) raiseArg("Datatag name already in use in group");
  // Entered first, so a failure leaves the datatag where it was.
  vdictSet(group->datatags, name, datatag);
  // The old entry is found by the old group and name, so this must run before both fields are
  // overwritten. Renaming from a to b inside one group enters b, then drops a.
  if (datatag->group) {
    vdatatagGroup *old = datatag->group;
    vdictRemove(old->datatags, datatag->name);
  }
  datatag->group = group;
  datatag->name = name;
}

// The datatag is detached but not destroyed; it passes to the caller. Null means the group has no
// such name.
vdatatag *vdatatagRemoveFromGroup(vdatatagGroup *group, const vname *name) {
  vdatatag *datatag = lookup(group, name);
  if (!datatag) return nullptr;
  vdictRemove(group->datatags, name);
  datatag->group = nullptr;
  datatag->name = nullptr;
  return datatag;
}

vdatatag *vdatatagFindInGroup(vdatatagGroup *group, const vname *name) { return lookup(group, name); }

void vdatatagClearGroup(vdatatagGroup *group) {
  vdict *datatags = group->datatags;
  if (!datatags) return;
  // The registry entry is dropped only when it leads to this very group.
  if (group->name && vdictGet(&manager().registry, group->name) == group) vdictRemove(&manager().registry, group->name);
  // Detached before the walk, so a nested or repeated clear finds null and stops.
  group->datatags = nullptr;
  vdictIterator walk;
  vdictInitIterator(&walk, datatags);
  while (vdictNext(&walk)) {
    auto *datatag = static_cast<vdatatag *>(const_cast<void *>(vdictIteratorValue(&walk)));
    datatag->group = nullptr;
    datatag->name = nullptr;
    vdatatagDestroy(datatag);
  }
  vdictDestroy(datatags);
}

void vdatatagDestroyGroup(vdatatagGroup *group) {
  vdatatagClearGroup(group);
  vpool *pool = manager().groupPool;
  // A record set up by vdatatagInitGroup in the caller's own memory is not in the pool and stays
  // with the caller.
  if (pool && vpoolContains(pool, group)) vpoolFree(pool, group);
}
