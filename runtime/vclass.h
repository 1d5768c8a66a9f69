// Classes, instances and delegators: the run-time object system.
//
// A class is a record of pointer-sized words (`vword`). Words 0-9 are the
// header; word k from 10 on is operation slot k, a function pointer. Every
// class but the root starts as a copy of its superclass's record, so a
// subclass inherits each operation it does not overwrite. Classes are named,
// registered per module or globally, and found by name.
//
// Header words are read and written only through the named accessors below.
// Slots are read and written through slot descriptors whose type carries the
// slot number and the function type:
//
//   typedef void (*vshapeDrawFunc)(vinstance *shape);
//   inline constexpr vclassSlotId<14, vshapeDrawFunc> vshapeSLOT_DRAW{};
//   vclassSetSlot(cls, vshapeSLOT_DRAW, drawSquare);
//   vclassGetSlot(instance->isa, vshapeSLOT_DRAW)(instance);
//
// A descriptor below the header does not compile; a slot beyond the class's
// record raises Arg/Range at run time. A class getter builds its class once,
// from slot-and-function pairs, with vclassBuildOnce.
//
// Sizes on this host (runtime/vport.h): the record size (header word 6, and
// the size given to vclassSpawn) counts words, a record holding slots up to
// k has size k + 1 (vclassRecordSizeFor(k)): the root 11, vinstance 13,
// vdelegator 14; the instance size (header word 7) counts bytes; the
// delegation stack is 104 bytes.
//
// Instances are plain structs whose first member is the class pointer
// (`vinstance` or a struct that begins with one). Every function that takes
// a scribe consumes it, on failure too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vport.h"

typedef struct vscribe vscribe;
typedef struct vmodule vmodule;
typedef struct vpool vpool;
typedef struct vdict vdict;
typedef char vname;

// A class record; only ever reached through a pointer. Its words are read
// through the accessors below.
typedef struct vclass vclass;

// The root instance: word 0 of every instance is its class.
typedef struct vinstance {
  vclass *isa;
} vinstance;

// A delegator instance: an instance that hands requests on to its delegates.
typedef struct vdelegator {
  vinstance instance;
} vdelegator;

// ---- header words ---------------------------------------------------------------

enum vclassHeaderWord : int {
  vclassWORD_SUPERCLASS = 0,
  vclassWORD_SUBCLASSES = 1,      // start of the subclass vector
  vclassWORD_SUBCLASSES_END = 2,  // end of its used part
  vclassWORD_SUBCLASSES_LIMIT = 3,  // end of its allocation
  vclassWORD_OWNER = 4,
  vclassWORD_NAME = 5,
  vclassWORD_RECORD_SIZE = 6,
  vclassWORD_INSTANCE_SIZE = 7,
  vclassWORD_INSTANCE_POOL = 8,
  vclassWORD_DICTIONARY = 9,
};
static_assert(vclassWORD_DICTIONARY + 1 == vportCLASS_HEADER_WORDS, "ten header words");

// The words of a record, for the accessors only.
inline vword *_vclassWords(vclass *cls) { return reinterpret_cast<vword *>(cls); }
inline const vword *_vclassWords(const vclass *cls) { return reinterpret_cast<const vword *>(cls); }

// The record size that holds slots up to `lastSlot`.
constexpr int vclassRecordSizeFor(int lastSlot) { return (int)vportClassRecordWords(lastSlot); }

inline constexpr int vclassROOT_RECORD_SIZE = vclassRecordSizeFor(10);
inline constexpr int vinstanceRECORD_SIZE = vclassRecordSizeFor(12);
inline constexpr int vdelegatorRECORD_SIZE = vclassRecordSizeFor(13);

inline vclass *vclassGetSuperclass(const vclass *cls) {
  return reinterpret_cast<vclass *>(_vclassWords(cls)[vclassWORD_SUPERCLASS]);
}
inline vclass **vclassGetSubclassStart(const vclass *cls) {
  return reinterpret_cast<vclass **>(_vclassWords(cls)[vclassWORD_SUBCLASSES]);
}
inline vclass **vclassGetSubclassEnd(const vclass *cls) {
  return reinterpret_cast<vclass **>(_vclassWords(cls)[vclassWORD_SUBCLASSES_END]);
}
inline vclass **vclassGetSubclassLimit(const vclass *cls) {
  return reinterpret_cast<vclass **>(_vclassWords(cls)[vclassWORD_SUBCLASSES_LIMIT]);
}
// The number of direct subclasses.
inline size_t vclassGetSubclassCount(const vclass *cls) {
  return static_cast<size_t>(vclassGetSubclassEnd(cls) - vclassGetSubclassStart(cls));
}
// The owning module, or null for a global class.
inline vmodule *vclassGetOwner(const vclass *cls) {
  return reinterpret_cast<vmodule *>(_vclassWords(cls)[vclassWORD_OWNER]);
}
// The class's name, or null until it is named: a name of the global name
// table, which lasts for the whole process, so names compare by identity
// (vnameInternLiteral("vinstance") == vclassGetName(vinstanceGetClass())).
inline const vname *vclassGetName(const vclass *cls) {
  return reinterpret_cast<const vname *>(_vclassWords(cls)[vclassWORD_NAME]);
}
// In words (see the top of this file).
inline int vclassGetRecordSize(const vclass *cls) {
  return static_cast<int>(_vclassWords(cls)[vclassWORD_RECORD_SIZE]);
}
// In bytes.
inline size_t vclassGetInstanceSize(const vclass *cls) {
  return static_cast<size_t>(_vclassWords(cls)[vclassWORD_INSTANCE_SIZE]);
}
// The shared pool of this instance size, or null until the first instance.
inline vpool *vclassGetInstancePool(const vclass *cls) {
  return reinterpret_cast<vpool *>(_vclassWords(cls)[vclassWORD_INSTANCE_POOL]);
}
// The per-class dictionary, or null.
inline vdict *vclassGetDictionary(const vclass *cls) {
  return reinterpret_cast<vdict *>(_vclassWords(cls)[vclassWORD_DICTIONARY]);
}

// Stores the instance size (bytes); returns the class.
vclass *vclassSetInstanceSize(vclass *cls, size_t size);
// Gives the class a per-class dictionary; the class owns it from then on and
// destroys it with itself (a dictionary it held before is destroyed).
void vclassSetDictionary(vclass *cls, vdict *dict);

// ---- operation slots ----------------------------------------------------------------

// A slot: its number and the type of what is stored in it, a function
// pointer (or, for a data slot such as a kind, an object pointer).
template <int Index, class Fn>
struct vclassSlotId {
  static_assert(Index >= vportCLASS_HEADER_WORDS, "operation slots start after the header");
  static constexpr int index = Index;
  using Function = Fn;
};

// Raises Arg/Range: slot `index` lies outside the class's record.
[[noreturn]] void _vclassSlotOutOfRange(const vclass *cls, int index);

template <int Index, class Fn>
inline Fn vclassGetSlot(const vclass *cls, vclassSlotId<Index, Fn>) {
  if (Index >= vclassGetRecordSize(cls)) _vclassSlotOutOfRange(cls, Index);
  return reinterpret_cast<Fn>(_vclassWords(cls)[Index]);
}

// The function's type comes from the slot alone, so a null pointer or a
// captureless lambda converts to it and anything else does not compile.
template <int Index, class Fn>
inline void vclassSetSlot(vclass *cls, vclassSlotId<Index, Fn>, std::type_identity_t<Fn> function) {
  if (Index >= vclassGetRecordSize(cls)) _vclassSlotOutOfRange(cls, Index);
  _vclassWords(cls)[Index] = reinterpret_cast<vword>(function);
}

// Slot functions of the base classes.
typedef void (*vclassNameChangedFunc)(vclass *cls);
typedef void (*vinstanceInitFunc)(vinstance *instance);
typedef void (*vinstanceDestroyFunc)(vinstance *instance);
// The delegate after `previous` (the first one when `previous` is null), or
// null when there is none. `flag` is set when the walk is leaving the object
// last found by vdelegatorFindClass (or when the caller asked for it).
typedef vinstance *(*vdelegatorNextDelegateFunc)(vinstance *object, vinstance *previous, int flag);

inline constexpr vclassSlotId<10, vclassNameChangedFunc> vclassSLOT_NAME_CHANGED{};
inline constexpr vclassSlotId<11, vinstanceInitFunc> vinstanceSLOT_INIT{};
inline constexpr vclassSlotId<12, vinstanceDestroyFunc> vinstanceSLOT_DESTROY{};
inline constexpr vclassSlotId<13, vdelegatorNextDelegateFunc> vdelegatorSLOT_NEXT_DELEGATE{};

// ---- classes --------------------------------------------------------------------------

// The root class; starts the class manager on first use.
vclass *vclassGetRootClass(void);
// A new subclass with a record of `recordSize` words (at least the
// superclass's), owned by the current module, unnamed, appended to the
// superclass's subclasses. Header words and every inherited slot come from
// the superclass; words past the superclass's record are zero.
// Arg/Range when the record is shorter than the superclass's; Arg when the
// superclass belongs to a module other than the current one.
vclass *vclassSpawn(vclass *superclass, int recordSize);
// A sibling: same superclass, a copy of the record (and of its dictionary).
vclass *vclassCopy(vclass *cls);
// Names the class and registers it (in its owner's registry, or the global
// one); then calls its nameChanged. Arg when the name is registered already
// (also when it is the class's own current name); the old name is kept.
void vclassSetName(vclass *cls, vscribe *name);
// 1 makes the class global, 0 gives it to the current module; its name moves
// from the registry it is in to the new owner's (Arg when that one has the
// name already). Asking for the ownership the class has changes nothing.
void vclassSetGlobal(vclass *cls, int flag);
// vclassSetGlobal(cls, 1), then vclassSetName.
void vclassSetGlobalName(vclass *cls, vscribe *name);
// A global class, as a module builds its own: vclassSpawn, the instance
// size (0 keeps the superclass's), then vclassSetGlobalName, or
// vclassSetGlobal(cls, 1) for a null name. A step that raises destroys the
// class again, so a later call can start afresh.
vclass *vclassSpawnNamed(vclass *superclass, int recordSize, size_t instanceSize, const char *name);
// The class of that name in the current module, else among the global
// classes, else null.
vclass *vclassFindByName(vscribe *name);
// 1 when `cls` is `ancestor` or has it in its superclass chain.
int vclassIsSubclass(const vclass *cls, const vclass *ancestor);
// Frees a class record (its subclasses lose their superclass). Arg when its
// superclass does not list it; the record is then kept. A class whose
// superclass was destroyed before it is listed nowhere and can be freed.
void vclassDestroy(vclass *cls);
// Uninitialised memory of the class's instance size from the shared pool of
// that size.
void *vclassAllocInstanceMemory(vclass *cls);
// Returns memory to the class's pool when it came from there; memory the
// caller supplied is left alone.
void vclassFreeInstanceMemory(vclass *cls, void *memory);

// Walks the direct subclasses of a class, newest first, that are global or
// owned by the module current when the iterator was started.
typedef struct vclassIterator {
  vclass *parent;
  size_t position;  // subclasses at and above this index were visited
  vclass *current;  // the subclass the iterator is at, or null
  vmodule *module;
} vclassIterator;

void vclassInitSubclassIterator(vclassIterator *iterator, vclass *cls);
// 1 with the iterator at the next subclass (vclassGetIteratorClass), 0 at the end.
int vclassNextSubclass(vclassIterator *iterator);
inline vclass *vclassGetIteratorClass(const vclassIterator *iterator) { return iterator->current; }

// ---- building a class once ----------------------------------------------------------

// A slot and what goes in it, for vclassBuildOnce. As with vclassSetSlot,
// the type comes from the slot alone.
template <int Index, class Fn>
struct vclassSlotValue {
  Fn value;
};
template <int Index, class Fn>
constexpr vclassSlotValue<Index, Fn> vclassSlot(vclassSlotId<Index, Fn>, std::type_identity_t<Fn> value) {
  return {value};
}

typedef void (*_vclassFillFunc)(vclass *cls, const void *context);
// The body of vclassBuildOnce: a class in *cache already is answered as it
// is (a superclass's getter may have built it meanwhile).
vclass *_vclassBuildInto(vclass **cache, vclass *superclass, int recordSize, size_t instanceSize, const char *name,
                         _vclassFillFunc fill, const void *context);

inline vclass *_vclassSuperclassOf(vclass *superclass) { return superclass; }
template <class Getter>
  requires std::is_invocable_r_v<vclass *, Getter>
inline vclass *_vclassSuperclassOf(const Getter &getter) {
  return getter();
}

template <int Index, class Fn>
inline void _vclassBuildStep(vclass *cls, const vclassSlotValue<Index, Fn> &slot) {
  vclassSetSlot(cls, vclassSlotId<Index, Fn>{}, slot.value);
}
template <class Step>
  requires std::is_invocable_v<const Step &, vclass *>
inline void _vclassBuildStep(vclass *cls, const Step &step) {
  step(cls);
}

// The class in *cache, built on the first call: a global subclass of
// `superclass` as vclassSpawnNamed makes it (a record size of 0 takes the
// superclass's record size, an instance size of 0 its instance size, a null
// name leaves it unnamed), then each step in order. A step is a slot with its
// function, vclassSlot(vinstanceSLOT_INIT, init), or anything callable with
// the class. The superclass is a class or a getter, called only when the
// class is built:
//
//   vclass *vshapeGetClass(void) {
//     return vclassBuildOnce(&shapeClass, vinstanceGetClass, vshapeRECORD_SIZE, sizeof(vshape), "vshape",
//                            vclassSlot(vinstanceSLOT_INIT, shapeInit), vclassSlot(vshapeSLOT_DRAW, shapeDraw));
//   }
//
// The class is in *cache from the moment it is spawned and named, so a step
// may reach it through its getter. When any step raises, the class is destroyed (and
// so unregistered) and *cache is null again before the exception goes on:
// the next call builds it afresh.
template <class Superclass, class... Steps>
inline vclass *vclassBuildOnce(vclass **cache, const Superclass &superclass, int recordSize, size_t instanceSize,
                               const char *name, const Steps &...steps) {
  if (vclass *built = *cache) return built;
  vclass *parent = _vclassSuperclassOf(superclass);
  auto fill = [&steps...]([[maybe_unused]] vclass *cls) { (_vclassBuildStep(cls, steps), ...); };
  return _vclassBuildInto(
      cache, parent, recordSize, instanceSize, name,
      [](vclass *cls, const void *context) { (*static_cast<const decltype(fill) *>(context))(cls); }, &fill);
}

// ---- instances --------------------------------------------------------------------------

// The vinstance class, built on first use.
vclass *vinstanceGetClass(void);
// The class of an instance.
inline vclass *vinstanceClassOf(const vinstance *instance) { return instance->isa; }
// 1 when the instance's class is `cls` or below it.
inline int vinstanceIsKindOf(const vinstance *instance, const vclass *cls) {
  return vclassIsSubclass(instance->isa, cls);
}
// Pooled memory, word 0 set to the class, then the class's init.
vinstance *vinstanceCreate(vclass *cls);
// The caller's memory (at least the instance size), word 0 set to the class,
// then init. Destroying it later never pools the memory.
vinstance *vinstanceInitInPlace(void *memory, vclass *cls);
// Calls the class's destroy.
void vinstanceDestroy(vinstance *instance);
// Holds an instance, destroying it on every exit unless released.
using vinstanceGuard = vguard<vinstance, vinstanceDestroy>;
// Destroys the instance from a plain event of priority 0 on the current loop
// level's deferred queue: the way an object destroys itself from inside its
// own callbacks.
void vinstanceDestroyLater(vinstance *instance);

// ---- delegators --------------------------------------------------------------------------

inline constexpr int vdelegatorSTACK_DEPTH = 12;

// A delegation stack: entry 0 is the object the walk started at, entry i+1
// a delegate of entry i; entries 0..top are the path to the current object.
// Passed by value between operations.
typedef struct vdelegatorStack {
  int16_t top;   // index of the current object; -1 = empty
  int16_t mark;  // index of the object last found by vdelegatorFindClass; -1 = none
  vinstance *entries[vdelegatorSTACK_DEPTH];
} vdelegatorStack;
static_assert(sizeof(vdelegatorStack) == vportDELEGATION_STACK_BYTES && vdelegatorSTACK_DEPTH == vportDELEGATION_STACK_ENTRIES,
              "top, mark, 12 entries: see vport.h");

// The current object, or null when the stack is empty.
inline vinstance *vdelegatorStackCurrent(const vdelegatorStack *stack) {
  return stack->top >= 0 ? stack->entries[stack->top] : nullptr;
}
// The object last found by vdelegatorFindClass, or null.
inline vinstance *vdelegatorStackMarked(const vdelegatorStack *stack) {
  return stack->mark >= 0 ? stack->entries[stack->mark] : nullptr;
}

// The vdelegator class, built on first use.
vclass *vdelegatorGetClass(void);
// top 0, mark -1, entry 0 = the object, the others null.
void vdelegatorInitStack(vdelegatorStack *stack, vinstance *object);
// A stack initialised over `object`.
inline vdelegatorStack vdelegatorStackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}
// Copies top, mark and entries 0..top.
void vdelegatorCopyStack(vdelegatorStack *destination, const vdelegatorStack *source);
// One step of the depth-first walk (pre-order): 1 when a next object was
// found, 0 when the walk is exhausted (top is then 0). A delegate that would
// go deeper than the stack's 12 levels raises Arg/Range.
int vdelegatorStepStack(vdelegatorStack *stack, int flag);
// The source moved on by one step into `destination`; an exhausted walk
// raises Delegator/ClassNotFound with the stack and the root class and
// leaves `destination` unchanged.
void vdelegatorNextStack(vdelegatorStack *destination, const vdelegatorStack *source);
// Walks from the current object (tested first) to the first object whose
// class is `cls` or below it, and marks it; returns it. An empty stack raises
// Arg "Stack empty"; exhaustion raises Delegator/ClassNotFound with the stack
// and the class (the stack is left at the exhausted position).
vinstance *vdelegatorFindClass(vdelegatorStack *stack, vclass *cls);
// As vdelegatorFindClass where a missing class is an answer rather than a
// failure: exhaustion (or an empty stack) answers null, and nothing raises.
vinstance *vdelegatorSeekClass(vdelegatorStack *stack, vclass *cls);
// 1 when the object or any object reachable through its delegates is of
// the class or below it.
int vdelegatorHasClass(vinstance *object, vclass *cls);
// "stack %p contains %d objects: [", " %p " per entry, "]"; a null stream
// means the debug output stream.
void vdelegatorPrintStack(const vdelegatorStack *stack, vdebugStream *stream);

// ---- iterators over compound scraps ----------------------------------------------------

// The first two slots of iterator classes (subclasses of vinstance).
typedef void (*vscrapIteratorStartFunc)(vinstance *iterator, vdelegatorStack *stack);
typedef void (*vscrapIteratorFinishFunc)(vinstance *iterator);
inline constexpr vclassSlotId<13, vscrapIteratorStartFunc> vscrapIteratorSLOT_START{};
inline constexpr vclassSlotId<14, vscrapIteratorFinishFunc> vscrapIteratorSLOT_FINISH{};

// An instance of the iterator class whose start has been called with (a
// copy of) the stack.
vinstance *vscrapIteratorCreate(vclass *iteratorClass, vdelegatorStack stack);
// Its finish, then vinstanceDestroy.
void vscrapIteratorDestroy(vinstance *iterator);

// ---- Delegator/ClassNotFound ---------------------------------------------------------------

typedef struct vdelegatorClassNotFoundException {
  vexException base;
  vdelegatorStack stack;  // a copy of the stack at the failure
  vclass *cls;            // the class looked for
} vdelegatorClassNotFoundException;

// "Delegator/ClassNotFound", directly under the root.
extern const vexClass vdelegatorClassNotFoundClass;
// Argument setters: a `const vdelegatorStack *` (copied) and a `vclass *`.
void vdelegatorSetStackArg(vexException *exception, va_list *arguments);
void vdelegatorSetClassArg(vexException *exception, va_list *arguments);
