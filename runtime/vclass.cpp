// Classes, instances and delegators: class records and their registries,
// the shared instance pools, the base classes, delegation stacks and the
// Delegator/ClassNotFound exception class.
#include "runtime/vclass.h"

#include <cstring>
#include <unordered_map>

#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

// ---- process-wide and per-module state -----------------------------------------------

constexpr size_t firstSubclassCapacity = 4;
constexpr size_t firstPoolTableCapacity = 8;

bool started = false;
void **moduleSlot = nullptr;  // the current module's class dictionary
vdict globalClasses;
vclass *rootClass = nullptr;
vclass *instanceClass = nullptr;
vclass *delegatorClass = nullptr;

// One pool per instance size, shared by every class of that size.
vpool **poolTable = nullptr;
size_t poolCount = 0;
size_t poolCapacity = 0;

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

[[noreturn]] void raiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void checkClass(const vclass *cls, const char *procedure) {
  if (!cls)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null class", vexSetProcedureName, procedure,
                 vexSetArgPosition, 1, vexEND);
}

// Header words, written only here.
inline void setWord(vclass *cls, vclassHeaderWord word, vword value) { _vclassWords(cls)[word] = value; }
template <class T>
inline void setPointer(vclass *cls, vclassHeaderWord word, T *pointer) {
  setWord(cls, word, reinterpret_cast<vword>(pointer));
}

void shutdownModule(void);
vdict *moduleClasses(void);

void noNameChanged(vclass *) {}

// The manager counts as started only once everything is in place: a
// failure part-way undoes what was made, so that the next call starts
// afresh instead of finding a manager without a root.
void startProcess() {
  if (started) return;
  if (!moduleSlot) moduleSlot = vmoduleReserveSlot();
  vdictInit(&globalClasses, vnameHash);
  vclass *root = nullptr;
  try {
    poolTable = static_cast<vpool **>(vmemAlloc(firstPoolTableCapacity * sizeof(vpool *)));
    poolCapacity = firstPoolTableCapacity;
    poolCount = 0;
    root = static_cast<vclass *>(vmemAllocZeroed(vclassROOT_RECORD_SIZE * sizeof(vword)));
    setWord(root, vclassWORD_RECORD_SIZE, vclassROOT_RECORD_SIZE);
    vclassSetSlot(root, vclassSLOT_NAME_CHANGED, noNameChanged);
    // Named as vclassSetName would (a global class: the global registry),
    // without starting the manager again from inside its start.
    const vname *name = vnameInternLiteral("vclassRoot");
    vdictSet(&globalClasses, name, root);
    setPointer(root, vclassWORD_NAME, name);
  } catch (...) {
    vmemFree(root);
    vmemFree(poolTable);
    poolTable = nullptr;
    poolCapacity = 0;
    vdictDestroy(&globalClasses);
    throw;
  }
  rootClass = root;
  started = true;
}

// The current module's class dictionary, made when the module has none.
vdict *moduleClasses(void) {
  startProcess();
  if (!*moduleSlot) {
    // The dictionary is complete before the slot holds it, so a failure
    // half-way leaves the module without class data rather than with a
    // broken registry.
    vdict dict;
    vdictInit(&dict, vnameHash);
    try {
      vmoduleAllocSlot(moduleSlot, sizeof(vdict));
    } catch (...) {
      vdictDestroy(&dict);
      throw;
    }
    *static_cast<vdict *>(*moduleSlot) = dict;
    vmoduleAddShutdown(shutdownModule);
  }
  return static_cast<vdict *>(*moduleSlot);
}

// Makes another module current for the life of the scope; the registry of a
// class owned by a module lives in that module's slot.
class CurrentModule {
 public:
  explicit CurrentModule(vmodule *module) : saved_(vmoduleGetCurrent()) {
    if (module && module != saved_) vmoduleSetCurrent(module);
  }
  ~CurrentModule() {
    if (vmoduleGetCurrent() != saved_ && !saved_->shutDown) vmoduleSetCurrent(saved_);
  }
  CurrentModule(const CurrentModule &) = delete;
  CurrentModule &operator=(const CurrentModule &) = delete;

 private:
  vmodule *saved_;
};

// The registry a class of that owner is named in; the owner's module must be
// current.
vdict *registryOf(vmodule *owner) { return owner ? moduleClasses() : &globalClasses; }

// Maps the name to the class. A dictionary that has stored the entry and
// then fails to grow raises with the entry in place: it is taken out again,
// so that a failed registration leaves the registry as it was.
void registerName(vdict *registry, const vname *name, vclass *cls) {
  try {
    vdictSet(registry, name, cls);
  } catch (...) {
    if (vdictGet(registry, name) == cls) vdictRemove(registry, name);
    throw;
  }
}

void appendSubclass(vclass *parent, vclass *child) {
  vclass **start = vclassGetSubclassStart(parent);
  vclass **end = vclassGetSubclassEnd(parent);
  vclass **limit = vclassGetSubclassLimit(parent);
  if (end == limit) {
    size_t used = static_cast<size_t>(end - start);
    size_t capacity = start ? static_cast<size_t>(limit - start) * 2 : firstSubclassCapacity;
    start = static_cast<vclass **>(vmemRealloc(start, capacity * sizeof(vclass *)));
    end = start + used;
    setPointer(parent, vclassWORD_SUBCLASSES, start);
    setPointer(parent, vclassWORD_SUBCLASSES_LIMIT, start + capacity);
  }
  *end++ = child;
  setPointer(parent, vclassWORD_SUBCLASSES_END, end);
}

// The place of `child` in the parent's subclass vector, or null.
vclass **findSubclass(vclass *parent, const vclass *child) {
  for (vclass **at = vclassGetSubclassStart(parent); at != vclassGetSubclassEnd(parent); ++at)
    if (*at == child) return at;
  return nullptr;
}

void checkSuperclassModule(const vclass *superclass, const char *procedure) {
  vmodule *owner = vclassGetOwner(superclass);
  if (owner && owner != vmoduleGetCurrent()) raiseArg("superclass belongs to another module", procedure);
}

// A new record of `recordSize` words: the first `copyWords` copied from
// `model`, the rest zero; then the header of a fresh subclass of
// `superclass` owned by the current module, appended to its subclasses.
vclass *makeClass(vclass *superclass, const vclass *model, int recordSize, int copyWords) {
  vmodule *owner = vmoduleGetCurrent();
  moduleClasses();
  vword *words = static_cast<vword *>(vmemAllocZeroed(static_cast<size_t>(recordSize) * sizeof(vword)));
  std::memcpy(words, _vclassWords(model), static_cast<size_t>(copyWords) * sizeof(vword));
  vclass *cls = reinterpret_cast<vclass *>(words);
  setPointer(cls, vclassWORD_SUPERCLASS, superclass);
  setWord(cls, vclassWORD_SUBCLASSES, 0);
  setWord(cls, vclassWORD_SUBCLASSES_END, 0);
  setWord(cls, vclassWORD_SUBCLASSES_LIMIT, 0);
  setPointer(cls, vclassWORD_OWNER, owner);
  setWord(cls, vclassWORD_NAME, 0);
  setWord(cls, vclassWORD_RECORD_SIZE, recordSize);
  setWord(cls, vclassWORD_INSTANCE_POOL, 0);
  setWord(cls, vclassWORD_DICTIONARY, 0);
  try {
    appendSubclass(superclass, cls);
  } catch (...) {
    vmemFree(words);
    throw;
  }
  return cls;
}

// Destroys the classes of the module being shut down below `cls` (newest
// first), then `cls` itself when the module owns it.
void destroyOwned(vclass *cls, vmodule *module) {
  for (size_t i = vclassGetSubclassCount(cls); i-- > 0;) {
    if (i >= vclassGetSubclassCount(cls)) continue;
    vclass *child = vclassGetSubclassStart(cls)[i];
    vmodule *owner = vclassGetOwner(child);
    if (!owner || owner == module) destroyOwned(child, module);
  }
  if (vclassGetOwner(cls) == module) vclassDestroy(cls);
}

void shutdownModule(void) {
  vdict *dict = static_cast<vdict *>(*moduleSlot);
  if (!dict) return;
  vmodule *module = vmoduleGetCurrent();
  if (rootClass) destroyOwned(rootClass, module);
  vdictDestroy(dict);
  // The slot's memory itself is freed by the module.
}

vpool *poolForSize(size_t size) {
  for (size_t i = 0; i < poolCount; ++i)
    if (poolTable[i]->elementSize == size) return poolTable[i];
  if (poolCount == poolCapacity) {
    size_t capacity = poolCapacity * 2;
    poolTable = static_cast<vpool **>(vmemRealloc(poolTable, capacity * sizeof(vpool *)));
    poolCapacity = capacity;
  }
  vpool *pool = vpoolCreate(size);
  poolTable[poolCount++] = pool;
  return pool;
}

// ---- the base classes' operations ---------------------------------------------------

void instanceInit(vinstance *) {}

void instanceDestroy(vinstance *instance) { vclassFreeInstanceMemory(instance->isa, instance); }

vinstance *noDelegates(vinstance *, vinstance *, int) { return nullptr; }

// Deferred destructions posted and not yet run: while there are any, an
// instance destroyed directly takes its own out of the queues first, so
// none of them later destroys it a second time.
int laterPending = 0;

// The instances with a deferred destruction pending, with how many each:
// only those are looked for in the queues when destroyed directly (a
// search of every queue on each destroy made building a window, which
// destroys thousands of temporaries, slow while any was pending). Made on
// first use and never freed, so nothing runs at exit.
std::unordered_map<const void *, int> &laterOf() {
  static auto *all = new std::unordered_map<const void *, int>;
  return *all;
}

// Takes the instance's pending deferred destructions out of the queues.
// Called on every way an instance's memory goes (vinstanceDestroy, and the
// freeing of its memory, which destroy chains reach without it): a
// deferred destruction left behind would later destroy whatever new
// instance took the same memory.
int destroyLater(vevent *event);

void withdrawLater(const void *instance) {
  if (laterPending <= 0) return;
  auto found = laterOf().find(instance);
  if (found == laterOf().end()) return;
  laterOf().erase(found);
  laterPending -= veventWithdrawCallback(destroyLater, instance);
}

// The deferred event of vinstanceDestroyLater: destroys the instance in its
// client data and reports the event handled.
int destroyLater(vevent *event) {
  --laterPending;
  auto found = laterOf().find(reinterpret_cast<const void *>(event->data));
  if (found != laterOf().end() && --found->second <= 0) laterOf().erase(found);
  // Asked for more than once: the others are withdrawn as it goes.
  vinstanceDestroy(reinterpret_cast<vinstance *>(event->data));
  return 1;
}

// ---- delegation ---------------------------------------------------------------------------

bool isKind(const vinstance *object, const vclass *cls) {
  return object && object->isa && vclassIsSubclass(object->isa, cls);
}

[[noreturn]] void raiseNotFound(const vdelegatorStack *stack, vclass *cls, const char *procedure) {
  _vexGenerate(&vdelegatorClassNotFoundClass, vdelegatorSetStackArg, stack, vdelegatorSetClassArg, cls,
               vexSetProcedureName, procedure, vexEND);
}

void dumpClassNotFound(const vexException *record, vdebugStream *stream) {
  const vdelegatorClassNotFoundException *notFound =
      reinterpret_cast<const vdelegatorClassNotFoundException *>(record);
  vdebugFputs("\tstack:", stream);
  vdelegatorPrintStack(&notFound->stack, stream);
  vdebugFputs("\tclass: ", stream);
  const vname *name = notFound->cls ? vclassGetName(notFound->cls) : nullptr;
  if (name) vdebugFputs(name, stream);
  vdebugFputs("\n", stream);
}

}  // namespace

const vexClass vdelegatorClassNotFoundClass = {&vexRootClass, "Delegator/ClassNotFound",
                                               sizeof(vdelegatorClassNotFoundException), dumpClassNotFound};

void vdelegatorSetStackArg(vexException *exception, va_list *arguments) {
  const vdelegatorStack *stack = va_arg(*arguments, const vdelegatorStack *);
  if (!vexClassIsSubclass(exception->exClass, &vdelegatorClassNotFoundClass)) return;
  auto *record = reinterpret_cast<vdelegatorClassNotFoundException *>(exception);
  if (stack) {
    vdelegatorCopyStack(&record->stack, stack);
  } else {
    vdelegatorInitStack(&record->stack, nullptr);
    record->stack.top = -1;
  }
}

void vdelegatorSetClassArg(vexException *exception, va_list *arguments) {
  vclass *cls = va_arg(*arguments, vclass *);
  if (!vexClassIsSubclass(exception->exClass, &vdelegatorClassNotFoundClass)) return;
  reinterpret_cast<vdelegatorClassNotFoundException *>(exception)->cls = cls;
}

void _vclassSlotOutOfRange(const vclass *cls, int index) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, "slot lies beyond the class record", vexSetProcedureName,
               "vclassGetSlot", vexEND);
}

// ---- classes ------------------------------------------------------------------------------

vclass *vclassGetRootClass(void) {
  moduleClasses();
  return rootClass;
}

vclass *vclassSpawn(vclass *superclass, int recordSize) {
  checkClass(superclass, "vclassSpawn");
  moduleClasses();
  if (recordSize < vclassGetRecordSize(superclass))
    raiseRange("record shorter than the superclass's", "vclassSpawn");
  checkSuperclassModule(superclass, "vclassSpawn");
  return makeClass(superclass, superclass, recordSize, vclassGetRecordSize(superclass));
}

vclass *vclassCopy(vclass *cls) {
  checkClass(cls, "vclassCopy");
  moduleClasses();
  vclass *superclass = vclassGetSuperclass(cls);
  if (!superclass) raiseArg("a class without a superclass cannot be copied", "vclassCopy");
  checkSuperclassModule(superclass, "vclassCopy");
  vdict *dict = vclassGetDictionary(cls);
  vdict *clone = dict ? vdictClone(dict) : nullptr;
  vclass *copy;
  try {
    copy = makeClass(superclass, cls, vclassGetRecordSize(cls), vclassGetRecordSize(cls));
  } catch (...) {
    if (clone) vdictDestroy(clone);
    throw;
  }
  setPointer(copy, vclassWORD_DICTIONARY, clone);
  return copy;
}

void vclassSetName(vclass *cls, vscribe *name) {
  if (!cls) {
    vscribeDestroy(name);
    checkClass(cls, "vclassSetName");
  }
  try {
    startProcess();
  } catch (...) {
    vscribeDestroy(name);
    throw;
  }
  const vname *interned = vnameIntern(name);
  {
    CurrentModule inOwner(vclassGetOwner(cls));
    vdict *registry = registryOf(vclassGetOwner(cls));
    if (vdictContains(registry, interned)) raiseArg("class name already registered", "vclassSetName");
    const vname *old = vclassGetName(cls);
    registerName(registry, interned, cls);
    if (old) vdictRemove(registry, old);
    setPointer(cls, vclassWORD_NAME, interned);
  }
  if (vclassNameChangedFunc changed = vclassGetSlot(cls, vclassSLOT_NAME_CHANGED)) changed(cls);
}

void vclassSetGlobal(vclass *cls, int flag) {
  checkClass(cls, "vclassSetGlobal");
  moduleClasses();
  vclass *superclass = vclassGetSuperclass(cls);
  vmodule *current = vmoduleGetCurrent();
  vmodule *superOwner = superclass ? vclassGetOwner(superclass) : nullptr;
  if (flag) {
    if (superOwner) raiseArg("a global class cannot derive from a module's class", "vclassSetGlobal");
  } else {
    if (superOwner && superOwner != current) raiseArg("superclass belongs to another module", "vclassSetGlobal");
    for (vclass **at = vclassGetSubclassStart(cls); at != vclassGetSubclassEnd(cls); ++at)
      if (!vclassGetOwner(*at)) raiseArg("a module's class cannot have global subclasses", "vclassSetGlobal");
  }
  vmodule *oldOwner = vclassGetOwner(cls);
  vmodule *newOwner = flag ? nullptr : current;
  if (oldOwner == newOwner) return;
  if (const vname *name = vclassGetName(cls)) {
    // The destination (the current module's or the global registry) must
    // not know the name. It is entered there before it leaves the source, so
    // that a failed entry leaves the class registered where it was.
    vdict *destination = registryOf(newOwner);
    if (vdictContains(destination, name)) raiseArg("the other registry has the class's name", "vclassSetGlobal");
    registerName(destination, name, cls);
    CurrentModule inOwner(oldOwner);
    vdictRemove(registryOf(oldOwner), name);
  }
  setPointer(cls, vclassWORD_OWNER, newOwner);
}

void vclassSetGlobalName(vclass *cls, vscribe *name) {
  if (!cls) {
    vscribeDestroy(name);
    checkClass(cls, "vclassSetGlobalName");
  }
  try {
    vclassSetGlobal(cls, 1);
  } catch (...) {
    vscribeDestroy(name);
    throw;
  }
  vclassSetName(cls, name);
}

vclass *vclassSpawnNamed(vclass *superclass, int recordSize, size_t instanceSize, const char *name) {
  vclass *cls = vclassSpawn(superclass, recordSize);
  try {
    if (instanceSize) vclassSetInstanceSize(cls, instanceSize);
    if (name)
      vclassSetGlobalName(cls, vscribeLiteral(name));
    else
      vclassSetGlobal(cls, 1);
  } catch (...) {
    vclassDestroy(cls);
    throw;
  }
  return cls;
}

vclass *_vclassBuildInto(vclass **cache, vclass *superclass, int recordSize, size_t instanceSize, const char *name,
                         _vclassFillFunc fill, const void *context) {
  if (*cache) return *cache;
  if (superclass && recordSize == 0) recordSize = vclassGetRecordSize(superclass);
  vclass *cls = vclassSpawnNamed(superclass, recordSize, instanceSize, name);
  *cache = cls;
  try {
    fill(cls, context);
  } catch (...) {
    if (*cache == cls) *cache = nullptr;
    vclassDestroy(cls);
    throw;
  }
  return cls;
}

vclass *vclassSetInstanceSize(vclass *cls, size_t size) {
  checkClass(cls, "vclassSetInstanceSize");
  // A pool found for the old size would hand out records of the wrong size.
  if (size != vclassGetInstanceSize(cls)) setWord(cls, vclassWORD_INSTANCE_POOL, 0);
  setWord(cls, vclassWORD_INSTANCE_SIZE, static_cast<vword>(size));
  return cls;
}

void vclassSetDictionary(vclass *cls, vdict *dict) {
  checkClass(cls, "vclassSetDictionary");
  vdict *old = vclassGetDictionary(cls);
  setPointer(cls, vclassWORD_DICTIONARY, dict);
  if (old && old != dict) vdictDestroy(old);
}

vclass *vclassFindByName(vscribe *name) {
  vdict *module;
  try {
    module = moduleClasses();
  } catch (...) {
    vscribeDestroy(name);
    throw;
  }
  const vname *interned = vnameFind(name);
  if (!interned) return nullptr;
  if (const void *found = vdictGet(module, interned)) return const_cast<vclass *>(static_cast<const vclass *>(found));
  return const_cast<vclass *>(static_cast<const vclass *>(vdictGet(&globalClasses, interned)));
}

int vclassIsSubclass(const vclass *cls, const vclass *ancestor) {
  for (; cls; cls = vclassGetSuperclass(cls))
    if (cls == ancestor) return 1;
  return 0;
}

void vclassDestroy(vclass *cls) {
  checkClass(cls, "vclassDestroy");
  if (cls == rootClass) raiseArg("the root class cannot be destroyed", "vclassDestroy");
  vclass *superclass = vclassGetSuperclass(cls);
  // A class whose superclass was destroyed before it is listed nowhere.
  vclass **place = superclass ? findSubclass(superclass, cls) : nullptr;
  if (superclass && !place) raiseArg("the superclass does not list the class", "vclassDestroy");

  if (const vname *name = vclassGetName(cls)) {
    CurrentModule inOwner(vclassGetOwner(cls));
    vdict *registry = registryOf(vclassGetOwner(cls));
    if (vdictGet(registry, name) == cls) vdictRemove(registry, name);
  }
  for (vclass **at = vclassGetSubclassStart(cls); at != vclassGetSubclassEnd(cls); ++at)
    setWord(*at, vclassWORD_SUPERCLASS, 0);
  if (place) {
    vclass **last = vclassGetSubclassEnd(superclass) - 1;
    *place = *last;
    setPointer(superclass, vclassWORD_SUBCLASSES_END, last);
  }
  vmemFree(vclassGetSubclassStart(cls));
  if (vdict *dict = vclassGetDictionary(cls)) vdictDestroy(dict);
  vmemFree(cls);
}

void *vclassAllocInstanceMemory(vclass *cls) {
  checkClass(cls, "vclassAllocInstanceMemory");
  vpool *pool = vclassGetInstancePool(cls);
  if (!pool) {
    size_t size = vclassGetInstanceSize(cls);
    if (size < sizeof(vinstance)) raiseRange("instance size smaller than a class word", "vclassAllocInstanceMemory");
    pool = poolForSize(size);
    setPointer(cls, vclassWORD_INSTANCE_POOL, pool);
  }
  return vpoolAlloc(pool);
}

void vclassFreeInstanceMemory(vclass *cls, void *memory) {
  if (!cls || !memory) return;
  withdrawLater(memory);
  vpool *pool = vclassGetInstancePool(cls);
  if (pool && vpoolContains(pool, memory)) vpoolFree(pool, memory);
}

void vclassInitSubclassIterator(vclassIterator *iterator, vclass *cls) {
  checkClass(cls, "vclassInitSubclassIterator");
  iterator->parent = cls;
  iterator->position = vclassGetSubclassCount(cls);
  iterator->current = nullptr;
  iterator->module = vmoduleGetCurrent();
}

int vclassNextSubclass(vclassIterator *iterator) {
  vclass *parent = iterator->parent;
  // A subclass removed meanwhile shrinks the vector under the position.
  if (iterator->position > vclassGetSubclassCount(parent)) iterator->position = vclassGetSubclassCount(parent);
  while (iterator->position > 0) {
    vclass *child = vclassGetSubclassStart(parent)[--iterator->position];
    vmodule *owner = vclassGetOwner(child);
    if (!owner || owner == iterator->module) {
      iterator->current = child;
      return 1;
    }
  }
  iterator->current = nullptr;
  return 0;
}

// ---- instances ----------------------------------------------------------------------------

vclass *vinstanceGetClass(void) {
  return vclassBuildOnce(&instanceClass, vclassGetRootClass, vinstanceRECORD_SIZE, sizeof(vinstance), "vinstance",
                         vclassSlot(vinstanceSLOT_INIT, instanceInit),
                         vclassSlot(vinstanceSLOT_DESTROY, instanceDestroy));
}

vinstance *vinstanceCreate(vclass *cls) {
  checkClass(cls, "vinstanceCreate");
  vinstanceInitFunc init = vclassGetSlot(cls, vinstanceSLOT_INIT);
  vinstance *instance = static_cast<vinstance *>(vclassAllocInstanceMemory(cls));
  instance->isa = cls;
  try {
    if (init) init(instance);
  } catch (...) {
    vclassFreeInstanceMemory(cls, instance);
    throw;
  }
  return instance;
}

vinstance *vinstanceInitInPlace(void *memory, vclass *cls) {
  checkClass(cls, "vinstanceInitInPlace");
  if (!memory)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null memory", vexSetProcedureName, "vinstanceInitInPlace",
                 vexSetArgPosition, 1, vexEND);
  vinstanceInitFunc init = vclassGetSlot(cls, vinstanceSLOT_INIT);
  vinstance *instance = static_cast<vinstance *>(memory);
  instance->isa = cls;
  if (init) init(instance);
  return instance;
}

void vinstanceDestroy(vinstance *instance) {
  if (!instance) return;
  withdrawLater(instance);
  if (vinstanceDestroyFunc destroy = vclassGetSlot(instance->isa, vinstanceSLOT_DESTROY)) destroy(instance);
}

void vinstanceDestroyLater(vinstance *instance) {
  if (!instance) return;
  vevent *event = veventCreate();
  event->priority = 0;
  event->callback = destroyLater;
  event->data = reinterpret_cast<vword>(instance);
  try {
    veventPostDeferred(event);
  } catch (...) {
    veventDestroy(event);
    throw;
  }
  ++laterPending;
  ++laterOf()[instance];
}

// ---- delegators --------------------------------------------------------------------------

vclass *vdelegatorGetClass(void) {
  return vclassBuildOnce(&delegatorClass, vinstanceGetClass, vdelegatorRECORD_SIZE, sizeof(vdelegator), "vdelegator",
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, noDelegates));
}

void vdelegatorInitStack(vdelegatorStack *stack, vinstance *object) {
  stack->top = 0;
  stack->mark = -1;
  stack->entries[0] = object;
  for (int i = 1; i < vdelegatorSTACK_DEPTH; ++i) stack->entries[i] = nullptr;
}

void vdelegatorCopyStack(vdelegatorStack *destination, const vdelegatorStack *source) {
  if (destination == source) return;
  destination->top = source->top;
  destination->mark = source->mark;
  for (int i = 0; i <= source->top && i < vdelegatorSTACK_DEPTH; ++i) destination->entries[i] = source->entries[i];
}

int vdelegatorStepStack(vdelegatorStack *stack, int flag) {
  vclass *delegators = vdelegatorGetClass();
  if (stack->top < 0) return 0;
  int i = stack->top + 1;
  int mark = stack->mark;
  vinstance *previous = nullptr;
  while (i > 0) {
    vinstance *parent = stack->entries[i - 1];
    if (isKind(parent, delegators)) {
      vdelegatorNextDelegateFunc next = vclassGetSlot(parent->isa, vdelegatorSLOT_NEXT_DELEGATE);
      if (vinstance *delegate = next(parent, previous, flag || mark >= i)) {
        if (i >= vdelegatorSTACK_DEPTH)
          _vexGenerate(&vexArgRangeClass, vexSetMessage, "delegation deeper than the stack holds",
                       vexSetProcedureName, "vdelegatorStepStack", vexEND);
        stack->entries[i] = delegate;
        for (int j = i + 1; j < vdelegatorSTACK_DEPTH; ++j) stack->entries[j] = nullptr;
        break;
      }
    }
    if (mark >= i) --mark;
    previous = stack->entries[i - 1];
    --i;
  }
  stack->top = static_cast<int16_t>(i);
  stack->mark = static_cast<int16_t>(mark);
  return i > 0 ? 1 : 0;
}

void vdelegatorNextStack(vdelegatorStack *destination, const vdelegatorStack *source) {
  vdelegatorStack moved;
  vdelegatorCopyStack(&moved, source);
  if (!vdelegatorStepStack(&moved, 0)) raiseNotFound(source, vclassGetRootClass(), "vdelegatorNextStack");
  vdelegatorCopyStack(destination, &moved);
}

vinstance *vdelegatorSeekClass(vdelegatorStack *stack, vclass *cls) {
  if (stack->top < 0) return nullptr;
  while (!isKind(stack->entries[stack->top], cls)) {
    if (!vdelegatorStepStack(stack, 0)) return nullptr;
  }
  stack->mark = stack->top;
  return stack->entries[stack->top];
}

vinstance *vdelegatorFindClass(vdelegatorStack *stack, vclass *cls) {
  if (stack->top < 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "Stack empty", vexSetProcedureName, "vdelegatorFindClass", vexEND);
  vinstance *found = vdelegatorSeekClass(stack, cls);
  if (!found) raiseNotFound(stack, cls, "vdelegatorFindClass");
  return found;
}

int vdelegatorHasClass(vinstance *object, vclass *cls) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  do {
    if (isKind(stack.entries[stack.top], cls)) return 1;
  } while (vdelegatorStepStack(&stack, 0));
  return 0;
}

void vdelegatorPrintStack(const vdelegatorStack *stack, vdebugStream *stream) {
  if (!stream) stream = vdebugGetOutputStream();
  vdebugFprintf(stream, "stack %p contains %d objects: [", static_cast<const void *>(stack), stack->top + 1);
  for (int i = 0; i <= stack->top && i < vdelegatorSTACK_DEPTH; ++i)
    vdebugFprintf(stream, " %p ", static_cast<const void *>(stack->entries[i]));
  vdebugFputs("]", stream);
}

// ---- iterators over compound scraps ----------------------------------------------------

vinstance *vscrapIteratorCreate(vclass *iteratorClass, vdelegatorStack stack) {
  checkClass(iteratorClass, "vscrapIteratorCreate");
  vscrapIteratorStartFunc start = vclassGetSlot(iteratorClass, vscrapIteratorSLOT_START);
  vinstance *iterator = vinstanceCreate(iteratorClass);
  try {
    if (start) start(iterator, &stack);
  } catch (...) {
    vinstanceDestroy(iterator);
    throw;
  }
  return iterator;
}

void vscrapIteratorDestroy(vinstance *iterator) {
  if (!iterator) return;
  vscrapIteratorFinishFunc finish = vclassGetSlot(iterator->isa, vscrapIteratorSLOT_FINISH);
  try {
    if (finish) finish(iterator);
  } catch (...) {
    vinstanceDestroy(iterator);
    throw;
  }
  vinstanceDestroy(iterator);
}
