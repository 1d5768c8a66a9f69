// Session value scraps: the kind classes for pointers, datatags, 64-bit
// integers, scraps, unions and argument lists, their native storage, the
// native compound and argument list, and the engine scrap.
#include "session/values/vsessionscrap.h"

#include <cstdint>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "session/values/vdatatagscrap_int.h"

namespace {

// ---- helpers -----------------------------------------------------------------------

vdebugStream *orError(vdebugStream *stream) { return stream ? stream : vdebugGetErrorStream(); }

// A stack that starts at this object, for calling slots on a scrap that was not reached through a
// caller's stack.
vdelegatorStack stackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}

// The instance whose slot is running, which need not be the object the caller started from. The
// cast is unchecked, so a slot body must only be installed in a class with the instance type it
// names.
template <class Instance>
Instance *selfOf(vdelegatorStack *self) {
  return reinterpret_cast<Instance *>(vdelegatorStackCurrent(self));
}

// The slot of the stack's current object, called on a copy of the stack.
template <int Index, class Fn, class... Arguments>
auto call(const vdelegatorStack *stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  // The callee is handed the copy and may move it, so the caller's stack still points at the same
  // object afterwards. passValue and unionCopyTo rely on this when they make several calls on one
  // stack. The current object's class must carry the slot.
  vdelegatorStack self = *stack;
  Fn function = vclassGetSlot(vdelegatorStackCurrent(&self)->isa, slot);
  return function(&self, arguments...);
}

// A plain function that can be named as the guard's template argument.
void destroyScrap(vinstance *scrap) { vinstanceDestroy(scrap); }
using ScrapGuard = vguard<vinstance, destroyScrap>;

// Prints a scrap answered by a get (null prints nothing) and destroys it.
void printTaken(vinstance *scrap, vdebugStream *stream) {
  // The guard is set up before printing, so the scrap is destroyed even when its print raises.
  ScrapGuard taken(scrap);
  if (taken) vscrapPrint(stackOf(taken.get()), stream);
}

// The native form of a scrap handed to a setter (which consumes it), or
// null for null.
vinstance *nativeOf(vinstance *scrap) { return scrap ? vscrapMakeNative(scrap) : nullptr; }

// Replaces an owned scrap: the new one is in place before the old one
// goes, so a reference to the old one may be what was handed in.
void replaceHeld(vinstance **held, vinstance *scrap) {
  // The conversion can raise, so it runs before the holder is touched and a failure leaves the old
  // scrap in place. Handing in null leaves the holder null and destroys the old scrap.
  vinstance *made = nativeOf(scrap);
  vinstance *old = *held;
  *held = made;
  if (old) vinstanceDestroy(old);
}

// Getters answer a reference to the held scrap, not the scrap itself. The caller may destroy what
// it was given while the holder keeps its value.
vinstance *referenceTo(vinstance *held) { return held ? vscrapReferenceCreate(held) : nullptr; }


// ---- abstract slot bodies --------------------------------------------------------------

template <class Result, class... Arguments>
Result unimplemented(vdelegatorStack *self, Arguments...) {
  // vscrapUnimplemented must not return, because there is no Result to give back.
  vscrapUnimplemented(self);
}

// A setter handed a scrap releases it before it raises.
void unimplementedTake(vdelegatorStack *self, vinstance *scrap) {
  // Setters consume their scrap, so the caller has already given it up. Without this the refused
  // scrap would leak.
  if (scrap) vinstanceDestroy(scrap);
  vscrapUnimplemented(self);
}

// ---- kinds: print and copy --------------------------------------------------------------

// The copy of the one-value kinds: the destination's set with self's get
// (a scrap that get answers is taken by the set).
template <auto Set, auto Get>
void passValue(vdelegatorStack *self, vdelegatorStack *destination) {
  // For the scrap-valued kinds the get answers a scrap that this function owns for a moment, and
  // the set then consumes it, so there is nothing to release here.
  auto value = call(self, Get);
  call(destination, Set, value);
}

// A one-value kind: set and get refuse until a storage fills them in.
template <auto Set, auto Get>
vclass *buildValueKind(vclass **cache, const char *name, typename decltype(Set)::Function refusingSet,
                       vscrapPrintFunc print) {
  // The refusing set is a parameter because kinds that take scraps need unimplementedTake to
  // release the argument, while the datatag and 64-bit kinds have nothing to release. The cast on
  // the get picks the instance of the unimplemented template that matches the slot's function
  // type.
  return _vscrapBuildKind(cache, vscrapGetConvertibleClass, vabstractSCALAR_RECORD_SIZE, name,
                          vclassSlot(Set, refusingSet),
                          vclassSlot(Get, static_cast<typename decltype(Get)::Function>(unimplemented)),
                          vclassSlot(vscrapSLOT_PRINT, print),
                          vclassSlot(vscrapSLOT_COPY_TO, passValue<Set, Get>));
}

void pointerPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *out = orError(stream);
  // The get hands over a scrap, so the guard covers the writes before it is passed on.
  ScrapGuard value(call(self, vabstractPointerSLOT_GET));
  if (!value) {
    vdebugFputs("{* NULL }", out);
    return;
  }
  vdebugFputs("{* ", out);
  // Ownership moves to printTaken, which destroys the scrap. Passing get() instead of release()
  // would destroy it twice.
  printTaken(value.release(), out);
  vdebugFputs(" }", out);
}

void datatagPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *out = orError(stream);
  vdebugFputs("{ ", out);
  // The datatag is only borrowed from the scrap, so unlike a scrap answer it is not destroyed
  // after printing. A null datatag prints as an empty pair of braces.
  if (vdatatag *datatag = call(self, vabstractDatatagSLOT_GET)) vdatatagDumpTo(datatag, out);
  vdebugFputs("}\n", out);
}

void longlongPrint(vdelegatorStack *self, vdebugStream *stream) {
  // Working on the unsigned value makes the shift well defined for negative numbers. Each half is
  // then printed as signed: -1 gives hi -1, lo -1, while 4294967295 gives hi 0, lo -1.
  auto value = static_cast<uint64_t>(call(self, vabstractLonglongSLOT_GET));
  vdebugFprintf(orError(stream), "[ hi: %d, lo: %d ]", static_cast<int>(static_cast<int32_t>(value >> 32)),
                static_cast<int>(static_cast<int32_t>(value & 0xFFFFFFFFu)));
}

void scrapPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *out = orError(stream);
  // The get comes before the first write, so a get that raises leaves no opening mark in the
  // output. A null answer prints only the two marks.
  ScrapGuard value(call(self, vabstractScrapSLOT_GET));
  vdebugFputs("{:: ", out);
  printTaken(value.release(), out);
  vdebugFputs(" ::}", out);
}

void unionPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *out = orError(stream);
  vdebugFprintf(out, "[ switch (%d) \n", static_cast<int>(call(self, vabstractUnionSLOT_GET_SELECTOR)));
  // The answered scrap is printed and destroyed by printTaken. A null value leaves the space
  // between the two lines empty.
  printTaken(call(self, vabstractUnionSLOT_GET_VALUE), out);
  vdebugFputs("\n]", out);
}

void unionCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  // The selector goes first, so the destination already has it when its value is set. The value
  // answered by the get is owned here only until the destination's set consumes it.
  call(destination, vabstractUnionSLOT_SET_SELECTOR, call(self, vabstractUnionSLOT_GET_SELECTOR));
  vinstance *value = call(self, vabstractUnionSLOT_GET_VALUE);
  call(destination, vabstractUnionSLOT_SET_VALUE, value);
}

// ---- native storage -------------------------------------------------------------------------

vclass *natPointerClass, *natDatatagClass, *natLonglongClass, *natScrapClass, *natUnionClass;
// These start null and are filled when the function for each class first builds it. The init and
// destroy bodies look up their superclass through them, which works because an instance can exist
// only after its class was built.
vclass *natCompoundClass, *natArglistClass, *natCompoundIterClass, *natArglistIterClass;
vclass *engineClass;

// Takes the class that owns the running body and not the object's isa, so a further subclass does
// not send the call back to the same body.
void superInit(vclass *cls, vinstance *object) { vclassGetSlot(vclassGetSuperclass(cls), vinstanceSLOT_INIT)(object); }
void superDestroy(vclass *cls, vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(cls), vinstanceSLOT_DESTROY)(object);
}

void natPointerInit(vinstance *object) {
  superInit(natPointerClass, object);
  // Set to null so that the first set, which destroys any old value, and the destroy both find
  // either null or a scrap they own.
  reinterpret_cast<_vnatscrapPointerInstance *>(object)->value = nullptr;
}
void natPointerDestroy(vinstance *object) {
  // The held scrap goes before the superclass takes down its part, while the object is still
  // whole.
  if (vinstance *value = reinterpret_cast<_vnatscrapPointerInstance *>(object)->value) vinstanceDestroy(value);
  superDestroy(natPointerClass, object);
}
vinstance *natPointerGet(vdelegatorStack *self) { return referenceTo(selfOf<_vnatscrapPointerInstance>(self)->value); }
void natPointerSet(vdelegatorStack *self, vinstance *scrap) {
  replaceHeld(&selfOf<_vnatscrapPointerInstance>(self)->value, scrap);
}

void natDatatagInit(vinstance *object) {
  superInit(natDatatagClass, object);
  reinterpret_cast<_vnatscrapDatatagInstance *>(object)->value = nullptr;
}
// The datatag is borrowed. The set only overwrites the pointer and the class has no destroy of its
// own, so the datatag must outlive the scrap that holds it.
vdatatag *natDatatagGet(vdelegatorStack *self) { return selfOf<_vnatscrapDatatagInstance>(self)->value; }
void natDatatagSet(vdelegatorStack *self, vdatatag *datatag) {
  selfOf<_vnatscrapDatatagInstance>(self)->value = datatag;
}

void natLonglongInit(vinstance *object) {
  superInit(natLonglongClass, object);
  auto *longlong = reinterpret_cast<_vnatscrapLonglongInstance *>(object);
  longlong->low = longlong->high = 0;
}
int64_t natLonglongGet(vdelegatorStack *self) {
  auto *longlong = selfOf<_vnatscrapLonglongInstance>(self);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<int64_t>((static_cast<uint64_t>(longlong->high) << 32) | longlong->low);
}
void natLonglongSet(vdelegatorStack *self, int64_t value) {
  auto *longlong = selfOf<_vnatscrapLonglongInstance>(self);
  // For -2 the low half is 0xFFFFFFFE and the high half 0xFFFFFFFF, and natLonglongGet joins them
  // back into -2. Going through the unsigned type keeps the right shift from depending on the
  // sign.
  longlong->low = static_cast<uint32_t>(static_cast<uint64_t>(value));
  longlong->high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
}

void natScrapInit(vinstance *object) {
  auto *holder = reinterpret_cast<_vnatscrapScrapInstance *>(object);
  // Null goes in before the two calls below, either of which can raise, so a destroy after a
  // failure does not read an unset pointer.
  holder->value = nullptr;
  superInit(natScrapClass, object);
  // This kind starts with a typeable scrap where the pointer and union kinds start with null.
  // Together with the set's refusal of null, this gives the get a scrap to refer to from the
  // start.
  holder->value = vscrapNativeTypeableCreate();
}
void natScrapDestroy(vinstance *object) {
  if (vinstance *value = reinterpret_cast<_vnatscrapScrapInstance *>(object)->value) vinstanceDestroy(value);
  superDestroy(natScrapClass, object);
}
vinstance *natScrapGet(vdelegatorStack *self) { return referenceTo(selfOf<_vnatscrapScrapInstance>(self)->value); }
void natScrapSet(vdelegatorStack *self, vinstance *scrap) {
  // Checked before replaceHeld, which would take null as a request to empty the holder. The value
  // held so far is kept when this raises.
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexEND);
  replaceHeld(&selfOf<_vnatscrapScrapInstance>(self)->value, scrap);
}

void natUnionInit(vinstance *object) {
  superInit(natUnionClass, object);
  auto *choice = reinterpret_cast<_vnatscrapUnionInstance *>(object);
  // A new union has selector 0 and no value, and its value get answers null until one is set.
  choice->selector = 0;
  choice->value = nullptr;
}
void natUnionDestroy(vinstance *object) {
  if (vinstance *value = reinterpret_cast<_vnatscrapUnionInstance *>(object)->value) vinstanceDestroy(value);
  superDestroy(natUnionClass, object);
}
int32_t natUnionGetSelector(vdelegatorStack *self) { return selfOf<_vnatscrapUnionInstance>(self)->selector; }
void natUnionSetSelector(vdelegatorStack *self, int32_t selector) {
  // Changing the selector leaves the value as it was, so a caller that switches members has to set
  // both.
  selfOf<_vnatscrapUnionInstance>(self)->selector = selector;
}
vinstance *natUnionGetValue(vdelegatorStack *self) { return referenceTo(selfOf<_vnatscrapUnionInstance>(self)->value); }
void natUnionSetValue(vdelegatorStack *self, vinstance *scrap) {
  replaceHeld(&selfOf<_vnatscrapUnionInstance>(self)->value, scrap);
}

// The native compound and argument list: a vector of native scraps.
constexpr size_t firstRoom = 4;

// The compound and the argument list share this one instance layout, so the same vector code
// serves both classes.
vnatscrapCompoundInstance *vectorOf(vinstance *object) { return reinterpret_cast<vnatscrapCompoundInstance *>(object); }

void vectorInit(vinstance *object) {
  vnatscrapCompoundInstance *vector = vectorOf(object);
  auto **room = static_cast<vinstance **>(vmemAlloc(firstRoom * sizeof(vinstance *)));
  // The vector keeps begin <= end <= limit: live elements lie from begin up to end, and free room
  // from end up to limit. Room for four is taken at once, so the first four adds do not
  // reallocate.
  vector->begin = vector->end = room;
  vector->limit = room + firstRoom;
}

// Destroys every element, first to last, and empties the vector.
void vectorClear(vnatscrapCompoundInstance *vector) {
  vinstance **elements = vector->begin;
  vinstance **end = vector->end;
  // The vector is made empty before the first element is destroyed, so a destroy that reaches back
  // into it sees no dying elements. The block is kept: a vector with room for eight still has room
  // for eight after a clear.
  vector->end = vector->begin;
  for (vinstance **element = elements; element != end; ++element) vinstanceDestroy(*element);
}

void vectorDestroy(vinstance *object) {
  vnatscrapCompoundInstance *vector = vectorOf(object);
  // The elements must go before the block that holds their pointers. The three pointers are nulled
  // afterwards so that none is left on the freed block.
  vectorClear(vector);
  vmemFree(vector->begin);
  vector->begin = vector->end = vector->limit = nullptr;
}

void vectorAdd(vdelegatorStack *self, vinstance *scrap) {
  // The add consumes the scrap, so the guard destroys it if growing the block raises. Once there
  // is room, vscrapMakeNative takes it over and the native form it answers is what gets stored.
  ScrapGuard given(scrap);
  vnatscrapCompoundInstance *vector = selfOf<vnatscrapCompoundInstance>(self);
  if (vector->end == vector->limit) {
    size_t count = static_cast<size_t>(vector->end - vector->begin);
    // Room doubles when full: the fifth add goes from 4 to 8, the ninth from 8 to 16. A count of
    // zero would double to zero, so it falls back to the first size.
    size_t room = count ? count * 2 : firstRoom;
    // The fields are written only after the reallocation has returned, so a failure leaves the old
    // block in use. All three are then rebuilt from the count, because the block may have moved
    // and the old end and limit would point into the former one.
    auto **grown = static_cast<vinstance **>(vmemRealloc(vector->begin, room * sizeof(vinstance *)));
    vector->begin = grown;
    vector->end = grown + count;
    vector->limit = grown + room;
  }
  *vector->end++ = vscrapMakeNative(given.release());
}

void vectorClearSlot(vdelegatorStack *self) { vectorClear(selfOf<vnatscrapCompoundInstance>(self)); }

// Init and destroy of the class in *Cache: the superclass's, and the vector.
template <vclass **Cache>
void vectorClassInit(vinstance *object) {
  // The superclass part is set up before the vector, and vectorClassDestroy takes them down in the
  // opposite order. Cache is a template argument so that each of the two classes gets bodies that
  // find its own superclass.
  superInit(*Cache, object);
  vectorInit(object);
}
template <vclass **Cache>
void vectorClassDestroy(vinstance *object) {
  // Elements are destroyed while the superclass part of the object is still alive.
  vectorDestroy(object);
  superDestroy(*Cache, object);
}

// The iterators over either vector: the vector is the first object of the
// native class along the iterator's stack.
template <vclass *(*NativeClass)(void)>
vnatscrapCompoundInstance *iteratedVector(vinstance *iterator) {
  // The search moves the stack it is given, so it works on a copy and leaves the iterator's own
  // stack where it started. The iterator must have been started on a stack that contains an object
  // of NativeClass.
  vdelegatorStack stack = reinterpret_cast<vscrapIterator *>(iterator)->stack;
  return reinterpret_cast<vnatscrapCompoundInstance *>(vdelegatorFindClass(&stack, NativeClass()));
}

vnatscrapCompoundIterInstance *iterOf(vinstance *iterator) {
  return reinterpret_cast<vnatscrapCompoundIterInstance *>(iterator);
}

template <vclass *(*IterClass)(void)>
void iterStart(vinstance *iterator, vdelegatorStack *stack) {
  // The superclass's start receives the stack, and only then is this class's position set.
  vclassGetSlot(vclassGetSuperclass(IterClass()), vscrapIteratorSLOT_START)(iterator, stack);
  // Minus one means before the first element, so a next must come before the first value.
  iterOf(iterator)->index = -1;
}

template <vclass *(*NativeClass)(void)>
int iterNext(vinstance *iterator) {
  vnatscrapCompoundInstance *vector = iteratedVector<NativeClass>(iterator);
  // The count is read again at each step, so elements added before the walk reaches the end are
  // still visited.
  auto count = static_cast<int64_t>(vector->end - vector->begin);
  int32_t &index = iterOf(iterator)->index;
  // The index stops at the count. With two elements it goes -1, 0, 1, 2 and the answers are 1, 1,
  // 0; further calls stay at 2 and answer 0.
  if (index < count) ++index;
  return index < count;
}

template <vclass *(*NativeClass)(void)>
vinstance *iterValue(vinstance *iterator) {
  vnatscrapCompoundInstance *vector = iteratedVector<NativeClass>(iterator);
  int32_t index = iterOf(iterator)->index;
  // Null is answered before the first next, after the last element, and when a clear during the
  // walk has left the index beyond the end.
  if (index < 0 || index >= vector->end - vector->begin) return nullptr;
  // The caller owns this reference and may destroy it, while the vector keeps the element.
  return vscrapReferenceCreate(vector->begin[index]);
}

// IterClass is the very function that calls this builder, and NativeClass is the one whose class
// will hold the iterator. Both are used here only as function addresses and are called later, when
// an iterator runs, so building does not go in a circle.
template <vclass *(*IterClass)(void), vclass *(*NativeClass)(void)>
vclass *buildVectorIterator(vclass **cache, const char *name) {
  return vclassBuildOnce(cache, vscrapGetCompoundIteratorClass, vscrapCOMPOUND_ITERATOR_RECORD_SIZE,
                         sizeof(vnatscrapCompoundIterInstance), name,
                         vclassSlot(vscrapIteratorSLOT_START, iterStart<IterClass>),
                         vclassSlot(vscrapIteratorSLOT_NEXT, iterNext<NativeClass>),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, iterValue<NativeClass>));
}

// The iterator class arrives already built, because its slot holds the class itself and not a
// function that answers it. Cache is a template parameter here so that it can also select the
// matching init and destroy bodies.
template <vclass **Cache, class Superclass>
vclass *buildVectorClass(const Superclass &superclass, const char *name, vclass *iterator) {
  return vclassBuildOnce(Cache, superclass, vscrapCOMPOUND_RECORD_SIZE, sizeof(vnatscrapCompoundInstance), name,
                         vclassSlot(vinstanceSLOT_INIT, vectorClassInit<Cache>),
                         vclassSlot(vinstanceSLOT_DESTROY, vectorClassDestroy<Cache>),
                         vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, iterator),
                         vclassSlot(vscrapCompoundSLOT_CLEAR, vectorClearSlot),
                         vclassSlot(vscrapCompoundSLOT_ADD, vectorAdd));
}

// ---- the engine scrap ---------------------------------------------------------------------------

vsessionEngineScrapInstance *engineOf(vinstance *object) {
  return reinterpret_cast<vsessionEngineScrapInstance *>(object);
}

void engineInit(vinstance *object) {
  superInit(engineClass, object);
  vsessionEngineScrapInstance *engine = engineOf(object);
  // No scrap is held at first. engineEntype makes one on its first call, and until then the engine
  // scrap has no delegates.
  engine->held = nullptr;
  engine->mode = 0;
  engine->type = nullptr;
}

void engineDestroy(vinstance *object) {
  if (vinstance *held = engineOf(object)->held) vinstanceDestroy(held);
  superDestroy(engineClass, object);
}

// The held scrap, then the held scrap's own delegates.
vinstance *engineNextDelegate(vinstance *object, vinstance *previous, int flag) {
  vinstance *held = engineOf(object)->held;
  // With no previous delegate the answer is the held scrap, or null if there is none. With a
  // previous one but nothing held, the walk is over.
  if (!previous || !held) return previous ? nullptr : held;
  // The held scrap does not know itself as a delegate, so it is asked with null to begin its own
  // list. If H is held and has one delegate D, the walk from null gives H, then D, then whatever H
  // answers after D.
  return vclassGetSlot(held->isa, vdelegatorSLOT_NEXT_DELEGATE)(held, previous == held ? nullptr : previous, flag);
}

int engineEntype(vdelegatorStack *self, vclass *kind) {
  vsessionEngineScrapInstance *engine = selfOf<vsessionEngineScrapInstance>(self);
  // Created once and kept, so later calls give their kind to the same scrap.
  if (!engine->held) engine->held = vscrapNativeTypeableCreate();
  // The new stack starts at the held scrap, so the kind is given to that scrap and not to the
  // engine scrap around it.
  return vscrapEntype(stackOf(engine->held), kind);
}

void engineSetSingle(vdelegatorStack *self, vdatatag *datatag) {
  vsessionEngineScrapInstance *engine = selfOf<vsessionEngineScrapInstance>(self);
  // Mode 0 says that type points at a single datatag, and mode 1 that it points at a list. The two
  // fields must change together, because type is an untyped pointer and carries no mark of its
  // own.
  engine->mode = 0;
  engine->type = datatag;
}
void engineSetList(vdelegatorStack *self, vdatataglist *list) {
  vsessionEngineScrapInstance *engine = selfOf<vsessionEngineScrapInstance>(self);
  engine->mode = 1;
  // The list is borrowed just as a single datatag is: neither the setters nor engineDestroy
  // release type, so it must stay alive while the engine scrap refers to it.
  engine->type = list;
}
vdatatag *engineDatatag(vdelegatorStack *self) {
  // The mode is not tested here, so the answer is a datatag only after engineSetSingle. After
  // engineSetList the same pointer is a list and belongs to engineList.
  return static_cast<vdatatag *>(const_cast<void *>(selfOf<vsessionEngineScrapInstance>(self)->type));
}
vdatataglist *engineList(vdelegatorStack *self) {
  return static_cast<vdatataglist *>(const_cast<void *>(selfOf<vsessionEngineScrapInstance>(self)->type));
}

// The caches of the abstract kinds, kept apart from those of the native classes above, which
// inherit from them.
vclass *pointerKind, *datatagKind, *longlongKind, *scrapKind, *unionKind, *arglistKind;

}  // namespace

// ---- kind classes ------------------------------------------------------------------------------

vclass *vabstractPointer(void) {
  // The set takes a scrap, so the refusing body is the one that releases its argument.
  return buildValueKind<vabstractPointerSLOT_SET, vabstractPointerSLOT_GET>(&pointerKind, "vabstractPointer",
                                                                            unimplementedTake, pointerPrint);
}

vclass *vabstractDatatag(void) {
  // The plain refusing body is enough because a datatag is not handed over. The cast chooses the
  // template instance with the setter's signature.
  return buildValueKind<vabstractDatatagSLOT_SET, vabstractDatatagSLOT_GET>(
      &datatagKind, "vabstractDatatag", static_cast<vabstractDatatagSetFunc>(unimplemented), datatagPrint);
}

vclass *vabstractLonglong(void) {
  return buildValueKind<vabstractLonglongSLOT_SET, vabstractLonglongSLOT_GET>(
      &longlongKind, "vabstractLonglong", static_cast<vabstractLonglongSetFunc>(unimplemented), longlongPrint);
}

vclass *vabstractScrap(void) {
  return buildValueKind<vabstractScrapSLOT_SET, vabstractScrapSLOT_GET>(&scrapKind, "vabstractScrap", unimplementedTake,
                                                                        scrapPrint);
}

vclass *vabstractUnion(void) {
  // Built directly and not through buildValueKind because a union has two set and get pairs, and
  // its copy has to carry both. Only the value's set takes a scrap, so only that one uses the
  // releasing refusal.
  return _vscrapBuildKind(
      &unionKind, vscrapGetConvertibleClass, vabstractUNION_RECORD_SIZE, "vabstractUnion",
      vclassSlot(vabstractUnionSLOT_SET_SELECTOR, static_cast<vabstractUnionSetSelectorFunc>(unimplemented)),
      vclassSlot(vabstractUnionSLOT_GET_SELECTOR, static_cast<vabstractUnionGetSelectorFunc>(unimplemented)),
      vclassSlot(vabstractUnionSLOT_SET_VALUE, unimplementedTake),
      vclassSlot(vabstractUnionSLOT_GET_VALUE, static_cast<vabstractUnionGetValueFunc>(unimplemented)),
      vclassSlot(vscrapSLOT_PRINT, unionPrint),
      vclassSlot(vscrapSLOT_COPY_TO, unionCopyTo));
}

vclass *vabstractArglist(void) {
  // The compound's operations first, then inherit them.
  auto compound = [] {
    vscrapStartStructuredKinds();
    return vscrapGetCompoundClass();
  };
  // No slots are added. The separate class is what allows an argument list to be paired with its
  // own native class, apart from plain compounds.
  return _vscrapBuildKind(&arglistKind, compound, vscrapCOMPOUND_RECORD_SIZE, "vabstractArglist");
}

// ---- native classes ----------------------------------------------------------------------------

vclass *_vnatscrapPointer(void) {
  // Storage replaces the refusing set and get, while print and copy are inherited and work through
  // those slots. The other one-value kinds below are built the same way.
  return vclassBuildOnce(&natPointerClass, vabstractPointer, vabstractSCALAR_RECORD_SIZE,
                         sizeof(_vnatscrapPointerInstance), "_vnatscrapPointer",
                         vclassSlot(vinstanceSLOT_INIT, natPointerInit),
                         vclassSlot(vinstanceSLOT_DESTROY, natPointerDestroy),
                         vclassSlot(vabstractPointerSLOT_SET, natPointerSet),
                         vclassSlot(vabstractPointerSLOT_GET, natPointerGet));
}

vclass *_vnatscrapDatatag(void) {
  // There is no destroy slot, because the borrowed datatag needs no release.
  return vclassBuildOnce(&natDatatagClass, vabstractDatatag, vabstractSCALAR_RECORD_SIZE,
                         sizeof(_vnatscrapDatatagInstance), "_vnatscrapDatatag",
                         vclassSlot(vinstanceSLOT_INIT, natDatatagInit),
                         vclassSlot(vabstractDatatagSLOT_SET, natDatatagSet),
                         vclassSlot(vabstractDatatagSLOT_GET, natDatatagGet));
}

vclass *_vnatscrapLonglong(void) {
  return vclassBuildOnce(&natLonglongClass, vabstractLonglong, vabstractSCALAR_RECORD_SIZE,
                         sizeof(_vnatscrapLonglongInstance), "_vnatscrapLonglong",
                         vclassSlot(vinstanceSLOT_INIT, natLonglongInit),
                         vclassSlot(vabstractLonglongSLOT_SET, natLonglongSet),
                         vclassSlot(vabstractLonglongSLOT_GET, natLonglongGet));
}

vclass *_vnatscrapScrap(void) {
  return vclassBuildOnce(&natScrapClass, vabstractScrap, vabstractSCALAR_RECORD_SIZE, sizeof(_vnatscrapScrapInstance),
                         "_vnatscrapScrap",
                         vclassSlot(vinstanceSLOT_INIT, natScrapInit),
                         vclassSlot(vinstanceSLOT_DESTROY, natScrapDestroy),
                         vclassSlot(vabstractScrapSLOT_SET, natScrapSet),
                         vclassSlot(vabstractScrapSLOT_GET, natScrapGet));
}

vclass *_vnatscrapUnion(void) {
  // All four accessors are replaced, so none of the refusing bodies of the kind is left in this
  // class.
  return vclassBuildOnce(&natUnionClass, vabstractUnion, vabstractUNION_RECORD_SIZE, sizeof(_vnatscrapUnionInstance),
                         "_vnatscrapUnion",
                         vclassSlot(vinstanceSLOT_INIT, natUnionInit),
                         vclassSlot(vinstanceSLOT_DESTROY, natUnionDestroy),
                         vclassSlot(vabstractUnionSLOT_SET_SELECTOR, natUnionSetSelector),
                         vclassSlot(vabstractUnionSLOT_GET_SELECTOR, natUnionGetSelector),
                         vclassSlot(vabstractUnionSLOT_SET_VALUE, natUnionSetValue),
                         vclassSlot(vabstractUnionSLOT_GET_VALUE, natUnionGetValue));
}

vclass *vnatscrapCompoundIter(void) {
  return buildVectorIterator<vnatscrapCompoundIter, vnatscrapCompound>(&natCompoundIterClass, "vnatscrapCompoundIter");
}

vclass *vnatscrapArglistIter(void) {
  return buildVectorIterator<vnatscrapArglistIter, vnatscrapArglist>(&natArglistIterClass, "vnatscrapArglistIter");
}

vclass *vnatscrapCompound(void) {
  auto compound = [] {
    vscrapStartStructuredKinds();
    return vscrapGetCompoundClass();
  };
  // The iterator class is built as an argument, before the compound class that refers to it.
  return buildVectorClass<&natCompoundClass>(compound, "vnatscrapCompound", vnatscrapCompoundIter());
}

vclass *vnatscrapArglist(void) {
  // Descends from the argument list kind and not from vnatscrapCompound, so each iterator looks
  // for its own native class on the stack even though the vector code is shared.
  return buildVectorClass<&natArglistClass>(vabstractArglist, "vnatscrapArglist", vnatscrapArglistIter());
}

vclass *vsessionEngineScrapClass(void) {
  // The delegate and entype slots make the engine scrap stand in front of the scrap it holds. The
  // remaining four slots keep the datatag or datatag list that goes with it, which has no effect
  // on the held scrap.
  return vclassBuildOnce(&engineClass, vscrapGetTypeableClass, vsessionEngineScrapRECORD_SIZE,
                         sizeof(vsessionEngineScrapInstance), "vsessionEngineScrapClass",
                         vclassSlot(vinstanceSLOT_INIT, engineInit),
                         vclassSlot(vinstanceSLOT_DESTROY, engineDestroy),
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, engineNextDelegate),
                         vclassSlot(vscrapTypeableSLOT_ENTYPE, engineEntype),
                         vclassSlot(vsessionEngineScrapSLOT_SET_SINGLE, engineSetSingle),
                         vclassSlot(vsessionEngineScrapSLOT_SET_LIST, engineSetList),
                         vclassSlot(vsessionEngineScrapSLOT_DATATAG, engineDatatag),
                         vclassSlot(vsessionEngineScrapSLOT_DATATAG_LIST, engineList));
}

void _vkelprodefPairNativeScraps(void) {
  static bool paired = false;
  if (paired) return;
  // Each call names an abstract kind and the class here that stores it. Asking for the classes
  // also builds them if this is their first use.
  vscrapRegisterNativeClass(vabstractPointer(), _vnatscrapPointer());
  vscrapRegisterNativeClass(vabstractArglist(), vnatscrapArglist());
  vscrapRegisterNativeClass(vabstractLonglong(), _vnatscrapLonglong());
  vscrapRegisterNativeClass(vabstractDatatag(), _vnatscrapDatatag());
  vscrapRegisterNativeClass(vabstractScrap(), _vnatscrapScrap());
  vscrapRegisterNativeClass(vscrapGetCompoundClass(), vnatscrapCompound());
  vscrapRegisterNativeClass(vabstractUnion(), _vnatscrapUnion());
  // Set after the last registration, so if one of them raises, the next call goes through the
  // whole list again.
  paired = true;
}

vinstance *vabstractPointerGet(vdelegatorStack stack) {
  // The stack is passed by value, so moving it to the object that carries the pointer kind does
  // not disturb the caller's. The move is needed because call reads the slot from the current
  // object's class. With the native storage the answer is a reference that the caller destroys, or
  // null.
  vdelegatorFindClass(&stack, vabstractPointer());
  return call(&stack, vabstractPointerSLOT_GET);
}
