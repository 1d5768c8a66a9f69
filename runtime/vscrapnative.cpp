// Native scraps: the in-memory storage of every scrap kind, the typeable
// holder that takes on the first kind imported into it, and the table from
// kind classes to native classes.
#include "runtime/vscrapnative.h"

#include <cstdint>
#include <cstring>

#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- helpers -----------------------------------------------------------------------

template <class Instance>
Instance *selfOf(vdelegatorStack *self) {
  // The cast is unchecked: the slot call must already have positioned the stack on an object of
  // the class that holds the slot. It also relies on the instance record starting with its
  // vinstance part.
  return reinterpret_cast<Instance *>(vdelegatorStackCurrent(self));
}

// Same cast as selfOf, for the slots that receive the object itself (init, destroy and the
// iterator slots) and not a delegation stack.
template <class Instance>
Instance *instanceOf(vinstance *object) {
  return reinterpret_cast<Instance *>(object);
}

// Being noreturn, it lets a caller test its range and go on as if the index were good, with no
// return after the call.
[[noreturn]] void raiseRange(const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetProcedureName, procedure, vexEND);
}

// ---- the kind table ------------------------------------------------------------------

// Kind class -> native class, keyed by the class's address. Lives for the
// process, like the classes it names.
vdict *kindTable;

// The only place that touches kindTable, so no user can meet it while it is still null. Classes
// are hashed by pointer: a lookup finds exactly the class that was registered, and does not search
// its superclasses.
vdict *table() {
  if (!kindTable) kindTable = vdictCreate(vdictHashPointer);
  return kindTable;
}

// Registers a native class for its kind when the kind has none yet, so a
// getter that runs again after a failed start-up completes its entry
// without undoing a later registration. Answers the native class.
vclass *registerDefault(vclass *kind, vclass *nativeClass) {
  // The native class is answered even when another one is already registered for the kind. A
  // getter such as vscrapNativeArray therefore keeps answering its own class after
  // vscrapRegisterNativeClass has put a different one in the table.
  vdict *kinds = table();
  if (!vdictContains(kinds, kind)) vdictSet(kinds, kind, nativeClass);
  return nativeClass;
}

// ---- the typeable holder ----------------------------------------------------------

vclass *typeableClass;  // named, slots set
// Kept apart from typeableClass so that a start-up that raises midway leaves this null. The next
// call of vscrapGetNativeTypeableClass then runs the whole sequence again, and classes that were
// already built come from their caches.
vclass *typeableReady;  // and every native class built

// The superclass is taken from typeableClass and not from the object's own class. For an object of
// a derived class that inherits this slot, the object's superclass would lead back to this very
// function and recurse without end. The other init and destroy functions that chain upwards do the
// same with their own class variables.
void typeableInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(typeableClass), vinstanceSLOT_INIT)(object);
  instanceOf<vscrapNativeTypeableInstance>(object)->delegate = nullptr;
}

// The delegate is unhooked before it is destroyed, so typeableNextDelegate cannot hand out an
// object that is already being torn down. The superclass runs last, once this level's state is
// gone.
void typeableDestroy(vinstance *object) {
  auto *typeable = instanceOf<vscrapNativeTypeableInstance>(object);
  vinstance *delegate = typeable->delegate;
  typeable->delegate = nullptr;
  if (delegate) vinstanceDestroy(delegate);
  vclassGetSlot(vclassGetSuperclass(typeableClass), vinstanceSLOT_DESTROY)(object);
}

// A typeable has at most one delegate. The first question (previous null) gets it, or null while
// the typeable is still untyped; any later question gets null, which ends the walk.
vinstance *typeableNextDelegate(vinstance *object, vinstance *previous, int) {
  return previous ? nullptr : instanceOf<vscrapNativeTypeableInstance>(object)->delegate;
}

// A typeable keeps the kind of its first import.
int typeableEntype(vdelegatorStack *self, vclass *kind) {
  // Answers 1 only when this call has given the typeable its delegate. It answers 0 when a
  // delegate is already there, even one of the same kind, when the kind is null, and when no
  // native class is registered for the kind.
  auto *typeable = selfOf<vscrapNativeTypeableInstance>(self);
  if (typeable->delegate || !kind) return 0;
  auto *nativeClass = static_cast<vclass *>(const_cast<void *>(vdictGet(table(), kind)));
  if (!nativeClass) return 0;
  // The delegate is stored only once it exists, so a creation that raises leaves the typeable
  // untyped and able to take a kind later.
  typeable->delegate = vinstanceCreate(nativeClass);
  return 1;
}

// ---- scalars --------------------------------------------------------------------------

template <class Instance>
void scalarInit(vinstance *object) {
  // Value-initialising gives each scalar its zero: 0 for the numbers, the boolean and the
  // character, and a null pointer for a tag.
  instanceOf<Instance>(object)->value = {};
}

void booleanSet(vdelegatorStack *self, int32_t value) { selfOf<vscrapNativeBooleanInstance>(self)->value = value; }
int32_t booleanGet(vdelegatorStack *self) { return selfOf<vscrapNativeBooleanInstance>(self)->value; }

// Only the low eight bits are kept, so characterGet answers 0 to 255: 0x141 is stored as 0x41, and
// -1 reads back as 255.
void characterSet(vdelegatorStack *self, int value) {
  selfOf<vscrapNativeCharacterInstance>(self)->value = static_cast<uint8_t>(value & 0xFF);
}
int characterGet(vdelegatorStack *self) { return selfOf<vscrapNativeCharacterInstance>(self)->value; }

void fixedSet(vdelegatorStack *self, vfixed value) { selfOf<vscrapNativeFixedInstance>(self)->value = value; }
vfixed fixedGet(vdelegatorStack *self) { return selfOf<vscrapNativeFixedInstance>(self)->value; }

void integerSet(vdelegatorStack *self, int32_t value) { selfOf<vscrapNativeIntegerInstance>(self)->value = value; }
int32_t integerGet(vdelegatorStack *self) { return selfOf<vscrapNativeIntegerInstance>(self)->value; }

void floatSet(vdelegatorStack *self, double value) { selfOf<vscrapNativeFloatInstance>(self)->value = value; }
double floatGet(vdelegatorStack *self) { return selfOf<vscrapNativeFloatInstance>(self)->value; }

// The name is kept by pointer and never freed here, and a null is stored as handed over. A fresh
// tag therefore reads as null until its first set.
void tagSet(vdelegatorStack *self, const vname *value) { selfOf<vscrapNativeTagInstance>(self)->value = value; }
const vname *tagGet(vdelegatorStack *self) { return selfOf<vscrapNativeTagInstance>(self)->value; }

// ---- strings ------------------------------------------------------------------------------

vclass *stringClass;

// The literal flag decides who owns text. At 1 the text is borrowed for good and must not be
// freed; at 0 it is a counted string that belongs to this scrap. A new string borrows the static
// empty text, so it needs no allocation and text is never null.
void stringInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(stringClass), vinstanceSLOT_INIT)(object);
  auto *string = instanceOf<vscrapNativeStringInstance>(object);
  string->text = "";
  string->literal = 1;
}

void stringDestroy(vinstance *object) {
  auto *string = instanceOf<vscrapNativeStringInstance>(object);
  // Only an owned text is freed. The fields then go back to the borrowed empty text, so the
  // superclass destroy never sees a dangling pointer.
  if (!string->literal) vstrDestroy(const_cast<char *>(string->text));
  string->text = "";
  string->literal = 1;
  vclassGetSlot(vclassGetSuperclass(stringClass), vinstanceSLOT_DESTROY)(object);
}

// A scribe over the text, never a copy of it.
vscribe *stringGet(vdelegatorStack *self) {
  // Since the scribe reads the stored text in place, it must be used up before the string is set
  // again or destroyed. An owned text passes its counted length along; a literal goes through
  // vscribeLiteral, which takes only the pointer.
  auto *string = selfOf<vscrapNativeStringInstance>(self);
  if (string->literal) return vscribeLiteral(string->text);
  return vscribeSized(string->text, vstrLength(string->text));
}

// Texts of literal and name scribes live for the process: they are kept by
// pointer. Any other scribe is drained into the owned counted string.
void stringSet(vdelegatorStack *self, vscribe *text) {
  // The guard owns the scribe from the first line, and each path below releases it exactly once
  // into the call that consumes it.
  vscribeGuard hold{text};
  auto *string = selfOf<vscrapNativeStringInstance>(self);
  if (!text) {
    hold.release();
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null scribe", vexSetProcedureName, "vscrapNativeString set",
                 vexEND);
  }
  if (text->flags & (vscribeFLAG_LITERAL | vscribeFLAG_NAME)) {
    // The new pointer is taken out of the scribe before the old text is freed, and a scribe
    // without data leaves the empty text, which keeps text non-null.
    auto *kept = static_cast<const char *>(vscribeTakeData(hold.release()));
    if (!string->literal) vstrDestroy(const_cast<char *>(string->text));
    string->text = kept ? kept : "";
    string->literal = 1;
    return;
  }
  // An owned string is offered for reuse, so that repeated sets need not make a new one each time.
  // A literal must not be offered, because filling it would write into borrowed text; null is
  // passed in its place.
  vstr *owned = string->literal ? nullptr : const_cast<char *>(string->text);
  // On failure the reused string stays ours (its contents undefined).
  string->text = vstrFromScribe(hold.release(), owned);
  // Cleared only after the new string has arrived. If draining the scribe raises while the old
  // text is a literal, text and flag still agree and destroy will not free borrowed memory.
  string->literal = 0;
}

// ---- blocks -------------------------------------------------------------------------------

vclass *blockClass;

// A new block is empty but owns its memory, which is what allows the first setSize to allocate. A
// block whose owns is 0 can be read and written, but not resized or freed.
void blockInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(blockClass), vinstanceSLOT_INIT)(object);
  auto *block = instanceOf<vscrapNativeBlockInstance>(object);
  block->data = nullptr;
  block->size = 0;
  block->owns = 1;
}

void blockDestroy(vinstance *object) {
  auto *block = instanceOf<vscrapNativeBlockInstance>(object);
  if (block->data && block->owns) vmemFree(block->data);
  block->data = nullptr;
  block->size = 0;
  vclassGetSlot(vclassGetSuperclass(blockClass), vinstanceSLOT_DESTROY)(object);
}

// Size in bytes. It is also the bound that blockRead and blockWrite check against.
uint32_t blockSize(vdelegatorStack *self) { return selfOf<vscrapNativeBlockInstance>(self)->size; }

// Bytes a block grows by read as zero, never as stale heap contents.
void blockSetSize(vdelegatorStack *self, uint32_t size) {
  // Ownership is tested before the equal-size shortcut, so a block that doesn't own its memory
  // raises even when asked for the size it already has.
  auto *block = selfOf<vscrapNativeBlockInstance>(self);
  if (!block->owns) _vexGenerate(&vexArgClass, vexSetMessage, "Scrap doesn't own memory", vexEND);
  if (size == block->size) return;
  void *data = vmemRealloc(block->data, size);
  // Clears only the added tail. Growing from 4 to 10 bytes sets 6 bytes from offset 4 and leaves
  // the first 4 as they were; shrinking clears nothing.
  if (size > block->size) std::memset(static_cast<char *>(data) + block->size, 0, size - block->size);
  block->data = data;
  block->size = size;
}

// The range [offset, offset + count) lies inside the block; computed wide so
// that a large offset cannot wrap around.
void checkBlockRange(const vscrapNativeBlockInstance *block, uint32_t offset, uint32_t count, const char *procedure) {
  // With offset 4294967295 and count 2 the wide sum is 4294967297 and raises, where a 32-bit sum
  // would wrap to 1 and could pass. An offset equal to the size is accepted with a count of 0.
  if (static_cast<uint64_t>(offset) + count > block->size) raiseRange(procedure);
}

void blockRead(vdelegatorStack *self, uint32_t offset, uint32_t count, void *buffer) {
  auto *block = selfOf<vscrapNativeBlockInstance>(self);
  checkBlockRange(block, offset, count, "vscrapNativeBlock read");
  // A count of 0 skips the copy, since data is null in an empty block and memcpy must not be given
  // a null pointer even for no bytes.
  if (count) std::memcpy(buffer, static_cast<const char *>(block->data) + offset, count);
}

void blockWrite(vdelegatorStack *self, uint32_t offset, uint32_t count, const void *buffer) {
  auto *block = selfOf<vscrapNativeBlockInstance>(self);
  checkBlockRange(block, offset, count, "vscrapNativeBlock write");
  // memmove and not memcpy, so the source may overlap the target, for instance when the buffer
  // points into this same block.
  if (count) std::memmove(static_cast<char *>(block->data) + offset, buffer, count);
}

// ---- arrays ---------------------------------------------------------------------------------

vclass *arrayClass;

// begin to end holds the items and begin to limit the allocated room, with begin <= end <= limit.
// All three are null in a new array, which gives both a count and a room of 0.
void arrayInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(arrayClass), vinstanceSLOT_INIT)(object);
  auto *array = instanceOf<vscrapNativeArrayInstance>(object);
  array->begin = array->end = array->limit = nullptr;
}

void arrayDestroy(vinstance *object) {
  auto *array = instanceOf<vscrapNativeArrayInstance>(object);
  // Items are taken out one by one from the end, so the array stays
  // consistent whatever an item's destroy does.
  while (array->end != array->begin) {
    // The end moves down before the item is destroyed, so the array no longer counts an item that
    // is going away.
    vinstance *item = *--array->end;
    vinstanceDestroy(item);
  }
  vmemFree(array->begin);
  array->begin = array->end = array->limit = nullptr;
  vclassGetSlot(vclassGetSuperclass(arrayClass), vinstanceSLOT_DESTROY)(object);
}

// The difference is in items, not bytes. The count is not stored anywhere: moving end is what
// changes it.
uint32_t countOf(const vscrapNativeArrayInstance *array) { return static_cast<uint32_t>(array->end - array->begin); }

uint32_t arrayCount(vdelegatorStack *self) { return countOf(selfOf<vscrapNativeArrayInstance>(self)); }

// Items past n are destroyed; new positions get empty native typeables. The
// room grows to exactly n items and never shrinks. When a new typeable
// cannot be made, the ones made so far are destroyed and the count is kept.
void arraySetCount(vdelegatorStack *self, uint32_t count) {
  auto *array = selfOf<vscrapNativeArrayInstance>(self);
  // Taken before the shrinking loop, so the test after that loop ends the call for an equal or a
  // smaller count, and only growth goes on.
  uint32_t old = countOf(array);
  while (countOf(array) > count) {
    // Items leave from the end, each one outside the count before its destroy runs, as in
    // arrayDestroy.
    vinstance *item = *--array->end;
    vinstanceDestroy(item);
  }
  if (count <= old) return;
  // Room can exceed the count after an earlier shrink. An array cut from 5 items to 2 still has
  // room for 5 and can grow back without a reallocation.
  size_t room = static_cast<size_t>(array->limit - array->begin);
  if (room < count) {
    auto **items = static_cast<vinstance **>(vmemRealloc(array->begin, count * sizeof(vinstance *)));
    // The block may have moved, so all three pointers are rebuilt from the new address. The end
    // still marks the old count, because the new positions hold no items yet.
    array->begin = items;
    array->end = items + old;
    array->limit = items + count;
  }
  // Fetched once before the loop. It also builds every default native class if that has not
  // happened yet, so the new typeables can take on a kind.
  vclass *typeable = vscrapGetNativeTypeableClass();
  uint32_t position = count;
  try {
    // From the last new position down to the first.
    while (position > old) {
      array->begin[position - 1] = vinstanceCreate(typeable);
      --position;
    }
  } catch (...) {
    // Growing from 2 to 5 fills indexes 4, 3 and 2. If the typeable for index 2 cannot be made,
    // position is 3, so indexes 3 and 4 are destroyed and the error goes on. The end has not
    // moved, and the array still counts 2 items.
    for (uint32_t made = position; made < count; ++made) vinstanceDestroy(array->begin[made]);
    throw;
  }
  // Only now do the new items count, when each new position holds a typeable.
  array->end = array->begin + count;
}

vinstance *arrayGet(vdelegatorStack *self, uint32_t index) {
  auto *array = selfOf<vscrapNativeArrayInstance>(self);
  // Valid indexes are 0 to count - 1, so an empty array raises for any index.
  if (index >= countOf(array)) raiseRange("vscrapNativeArray get");
  // The answer is a separate scrap standing for the stored item. The caller destroys that
  // reference, while the item itself stays the array's.
  return vscrapReferenceCreate(array->begin[index]);
}

// The scrap is made native before the old item goes, so a scrap that stands
// for the old item (a reference from get) is still readable, and a failed
// conversion leaves the array as it was.
void arraySet(vdelegatorStack *self, uint32_t index, vinstance *scrap) {
  // Holds the scrap across the range check, so a bad index destroys it too. vscrapMakeNative then
  // takes it over and destroys it if the conversion fails.
  vinstanceGuard hold{scrap};
  auto *array = selfOf<vscrapNativeArrayInstance>(self);
  if (index >= countOf(array)) raiseRange("vscrapNativeArray set");
  vinstance *item = vscrapMakeNative(hold.release());
  vinstance *old = array->begin[index];
  array->begin[index] = item;
  vinstanceDestroy(old);
}

// ---- dictionaries ---------------------------------------------------------------------------

vclass *dictionaryClass;
vclass *dictIteratorClass;

// The vdict is embedded in the instance, so this address stays the same for the object's life,
// even when dictionaryClear swaps the contents.
vdict *entriesOf(vdelegatorStack *self) { return &selfOf<vscrapNativeDictionaryInstance>(self)->entries; }

// Answers the dictionary's own object and not a reference. It must not reach a caller of the slots
// without going through vscrapReferenceCreate.
vinstance *storedValue(const vdict *entries, const vname *name) {
  return static_cast<vinstance *>(const_cast<void *>(vdictGet(entries, name)));
}

// Destroys every stored value and frees the tables.
void destroyEntries(vdict *entries) {
  vdictIterator walk;
  vdictInitIterator(&walk, entries);
  while (vdictNext(&walk)) {
    // The table does not own its values, so they are destroyed here one by one. The table itself
    // is freed only after the walk, which reads it.
    auto *value = static_cast<vinstance *>(const_cast<void *>(vdictIteratorValue(&walk)));
    if (value) vinstanceDestroy(value);
  }
  vdictDestroy(entries);
}

void dictionaryInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(dictionaryClass), vinstanceSLOT_INIT)(object);
  vdictInit(&instanceOf<vscrapNativeDictionaryInstance>(object)->entries, vnameHash);
}

// Unlike dictionaryClear, this empties the embedded tables directly and puts no fresh ones in
// their place, because the object is ending.
void dictionaryDestroy(vinstance *object) {
  destroyEntries(&instanceOf<vscrapNativeDictionaryInstance>(object)->entries);
  vclassGetSlot(vclassGetSuperclass(dictionaryClass), vinstanceSLOT_DESTROY)(object);
}

// The fresh tables are made first: when that fails, nothing is lost.
void dictionaryClear(vdelegatorStack *self) {
  vdict fresh;
  vdictInit(&fresh, vnameHash);
  vdict *entries = entriesOf(self);
  // The table records are swapped by plain copy: `old` takes the full tables and the dictionary
  // the empty ones. The dictionary is thus already empty and usable while the old values are being
  // destroyed.
  vdict old = *entries;
  *entries = fresh;
  destroyEntries(&old);
}

vinstance *dictionaryGet(vdelegatorStack *self, const vname *name) {
  vinstance *value = storedValue(entriesOf(self), name);
  // An absent name answers null and does not raise, unlike an array index out of range.
  return value ? vscrapReferenceCreate(value) : nullptr;
}

// Made native and stored before the old value goes (as for arrays); a store
// that fails destroys the new value and keeps the old one.
void dictionarySet(vdelegatorStack *self, const vname *name, vinstance *scrap) {
  vinstanceGuard hold{scrap};
  if (!name) {
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null name", vexSetProcedureName, "vscrapNativeDictionary set",
                 vexEND);
  }
  // A second guard owns the converted value until the table has it. It is released only after
  // vdictSet returns, so a store that raises destroys the value exactly once.
  vinstanceGuard value{vscrapMakeNative(hold.release())};
  vdict *entries = entriesOf(self);
  // Looked up before the store, which replaces the entry; afterwards the old value could no longer
  // be found and would leak.
  vinstance *old = storedValue(entries, name);
  vdictSet(entries, name, value.get());
  value.release();
  if (old) vinstanceDestroy(old);
}

void dictionaryRemove(vdelegatorStack *self, const vname *name) {
  vdict *entries = entriesOf(self);
  // Removing a null or an unknown name does nothing, so callers need not test first.
  if (!name || !vdictContains(entries, name)) return;
  // The value is fetched while its entry exists, the entry is removed, and only then is the value
  // destroyed. The table never holds a pointer to a destroyed scrap.
  vinstance *old = storedValue(entries, name);
  vdictRemove(entries, name);
  if (old) vinstanceDestroy(old);
}

// The iterator: a dictionary iterator over the embedded dictionary of the
// first native dictionary along the compound's stack. Its value and key read the table only while next has placed the iterator on
// an entry; before the first next and after the last they answer what the
// base iterator class answers.
typedef struct NativeDictIterator {
  vscrapIterator iterator;
  vdictIterator walk;
  int started;     // start has set up the walk
  int positioned;  // 0 before the first entry, 1 on an entry, -1 after the last
} NativeDictIterator;

// Until start has run, started is 0 and next answers 0 without touching the walk, so the null walk
// fields are never followed.
void dictIteratorInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(dictIteratorClass), vinstanceSLOT_INIT)(object);
  auto *iterator = instanceOf<NativeDictIterator>(object);
  iterator->walk.dict = nullptr;
  iterator->walk.slot = nullptr;
  iterator->started = 0;
  iterator->positioned = 0;
}

void dictIteratorStart(vinstance *object, vdelegatorStack *stack) {
  vclassGetSlot(vclassGetSuperclass(dictIteratorClass), vscrapIteratorSLOT_START)(object, stack);
  // The search moves a copy, so the caller's stack stays where it was. The walk then points into
  // the dictionary's embedded table, which must outlive the iterator.
  vdelegatorStack dictionary = *stack;
  vdelegatorFindClass(&dictionary, dictionaryClass);
  auto *iterator = instanceOf<NativeDictIterator>(object);
  vdictInitIterator(&iterator->walk, &selfOf<vscrapNativeDictionaryInstance>(&dictionary)->entries);
  iterator->started = 1;
}

void dictIteratorFinish(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(dictIteratorClass), vscrapIteratorSLOT_FINISH)(object);
  // With started back at 0, next answers 0 until the iterator is started again. Resetting
  // positioned also lifts the exhausted state, so a new start can walk from the beginning.
  instanceOf<NativeDictIterator>(object)->started = 0;
  instanceOf<NativeDictIterator>(object)->positioned = 0;
}

// Over two entries, three calls answer 1, 1 and 0, with positioned going 1, 1, -1. A fourth call
// stops at the test and does not advance the walk again.
int dictIteratorNext(vinstance *object) {
  auto *iterator = instanceOf<NativeDictIterator>(object);
  if (!iterator->started || iterator->positioned < 0) return 0;  // an exhausted walk stays exhausted
  iterator->positioned = vdictNext(&iterator->walk) ? 1 : -1;
  return iterator->positioned > 0;
}

vinstance *dictIteratorValue(vinstance *object) {
  auto *iterator = instanceOf<NativeDictIterator>(object);
  if (iterator->positioned <= 0)
    return vclassGetSlot(vclassGetSuperclass(dictIteratorClass), vscrapCompoundIteratorSLOT_VALUE)(object);
  auto *value = static_cast<vinstance *>(const_cast<void *>(vdictIteratorValue(&iterator->walk)));
  // Like dictionaryGet, this gives the caller a new reference to destroy and leaves the stored
  // value with the dictionary.
  return vscrapReferenceCreate(value);
}

const vname *dictIteratorKey(vinstance *object) {
  if (instanceOf<NativeDictIterator>(object)->positioned <= 0)
    return vclassGetSlot(vclassGetSuperclass(dictIteratorClass), vscrapDictionaryIteratorSLOT_KEY)(object);
  // The key is the stored name pointer itself, not a new object, so the caller has nothing to
  // destroy.
  return static_cast<const vname *>(vdictIteratorKey(&instanceOf<NativeDictIterator>(object)->walk));
}

// ---- building ---------------------------------------------------------------------------------

vclass *booleanClass;
vclass *characterClass;
vclass *fixedClass;
vclass *integerClass;
vclass *floatClass;
vclass *tagClass;

// A native scalar class, registered as its kind's default.
template <class Instance, class SetSlot, class GetSlot>
vclass *buildScalar(vclass **cache, vclass *(*kind)(void), const char *name, SetSlot setSlot,
                    typename SetSlot::Function set, GetSlot getSlot, typename GetSlot::Function get) {
  // The kind getter is used twice: called here for the table key, and handed over as the function
  // that supplies the superclass. The setter and getter parameters take their types from the
  // slots, so a function that does not fit its slot fails to compile.
  return registerDefault(kind(), vclassBuildOnce(cache, kind, vscrapSCALAR_RECORD_SIZE, sizeof(Instance), name,
                                                 vclassSlot(vinstanceSLOT_INIT, scalarInit<Instance>),
                                                 vclassSlot(setSlot, set), vclassSlot(getSlot, get)));
}

}  // namespace

// ---- class getters ----------------------------------------------------------------------------

vclass *vscrapNativeBoolean(void) {
  return buildScalar<vscrapNativeBooleanInstance>(&booleanClass, vscrapGetBooleanClass, "vscrapNativeBoolean",
                                                  vscrapBooleanSLOT_SET, booleanSet, vscrapBooleanSLOT_GET, booleanGet);
}

vclass *vscrapNativeCharacter(void) {
  return buildScalar<vscrapNativeCharacterInstance>(&characterClass, vscrapGetCharacterClass, "vscrapNativeCharacter",
                                                    vscrapCharacterSLOT_SET, characterSet, vscrapCharacterSLOT_GET,
                                                    characterGet);
}

vclass *vscrapNativeFixed(void) {
  return buildScalar<vscrapNativeFixedInstance>(&fixedClass, vscrapGetFixedClass, "vscrapNativeFixed",
                                                vscrapFixedSLOT_SET, fixedSet, vscrapFixedSLOT_GET, fixedGet);
}

vclass *vscrapNativeInteger(void) {
  return buildScalar<vscrapNativeIntegerInstance>(&integerClass, vscrapGetIntegerClass, "vscrapNativeInteger",
                                                  vscrapIntegerSLOT_SET, integerSet, vscrapIntegerSLOT_GET, integerGet);
}

vclass *vscrapNativeFloat(void) {
  return buildScalar<vscrapNativeFloatInstance>(&floatClass, vscrapGetFloatClass, "vscrapNativeFloat",
                                                vscrapFloatSLOT_SET, floatSet, vscrapFloatSLOT_GET, floatGet);
}

vclass *vscrapNativeTag(void) {
  return buildScalar<vscrapNativeTagInstance>(&tagClass, vscrapGetTagClass, "vscrapNativeTag", vscrapTagSLOT_SET,
                                              tagSet, vscrapTagSLOT_GET, tagGet);
}

vclass *vscrapNativeString(void) {
  vclass *cls = vclassBuildOnce(&stringClass, vscrapGetStringClass, vscrapSCALAR_RECORD_SIZE,
                                sizeof(vscrapNativeStringInstance), "vscrapNativeString",
                                vclassSlot(vinstanceSLOT_INIT, stringInit),
                                vclassSlot(vinstanceSLOT_DESTROY, stringDestroy),
                                vclassSlot(vscrapStringSLOT_SET, stringSet),
                                vclassSlot(vscrapStringSLOT_GET, stringGet));
  // Runs on each call, not only on the first. If the class was built but its registration raised,
  // the next call still completes the table entry.
  return registerDefault(vscrapGetStringClass(), cls);
}

vclass *vscrapNativeBlock(void) {
  auto superclass = [] {
    vscrapStartStructuredKinds();  // the block's copy and print first, then inherit them
    return vscrapGetBlockClass();
  };
  vclass *cls = vclassBuildOnce(&blockClass, superclass, vscrapBLOCK_RECORD_SIZE, sizeof(vscrapNativeBlockInstance),
                                "vscrapNativeBlock",
                                vclassSlot(vinstanceSLOT_INIT, blockInit),
                                vclassSlot(vinstanceSLOT_DESTROY, blockDestroy),
                                vclassSlot(vscrapBlockSLOT_SIZE, blockSize),
                                vclassSlot(vscrapBlockSLOT_SET_SIZE, blockSetSize),
                                vclassSlot(vscrapBlockSLOT_READ, blockRead),
                                vclassSlot(vscrapBlockSLOT_WRITE, blockWrite));
  return registerDefault(vscrapGetBlockClass(), cls);
}

vclass *vscrapNativeArray(void) {
  auto superclass = [] {
    // As for blocks, the array kind has to carry its copy, print, clear and add before this class
    // inherits from it, since no slot given below supplies them.
    vscrapStartStructuredKinds();
    return vscrapGetArrayClass();
  };
  vclass *cls = vclassBuildOnce(&arrayClass, superclass, vscrapARRAY_RECORD_SIZE, sizeof(vscrapNativeArrayInstance),
                                "vscrapNativeArray",
                                vclassSlot(vinstanceSLOT_INIT, arrayInit),
                                vclassSlot(vinstanceSLOT_DESTROY, arrayDestroy),
                                vclassSlot(vscrapArraySLOT_COUNT, arrayCount),
                                vclassSlot(vscrapArraySLOT_SET_COUNT, arraySetCount),
                                vclassSlot(vscrapArraySLOT_GET, arrayGet),
                                vclassSlot(vscrapArraySLOT_SET, arraySet));
  return registerDefault(vscrapGetArrayClass(), cls);
}

vclass *vscrapNativeDictIterator(void) {
  auto superclass = [] {
    // The structured start-up also builds the iterator classes, so the superclass exists with its
    // base start, finish, value and key, which the functions here chain to or fall back on.
    vscrapStartStructuredKinds();
    return vscrapGetDictionaryIteratorClass();
  };
  return vclassBuildOnce(&dictIteratorClass, superclass, vscrapDICTIONARY_ITERATOR_RECORD_SIZE,
                         sizeof(NativeDictIterator), "vscrapNativeDictIterator",
                         vclassSlot(vinstanceSLOT_INIT, dictIteratorInit),
                         vclassSlot(vscrapIteratorSLOT_START, dictIteratorStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, dictIteratorFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, dictIteratorNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, dictIteratorValue),
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, dictIteratorKey));
}

vclass *vscrapNativeDictionary(void) {
  // The iterator class is an argument, so it is complete before vclassBuildOnce starts, and
  // building it has already run vscrapStartStructuredKinds. No separate start-up call is needed in
  // front of the dictionary kind. The add slot is not given here and comes from the kind.
  vclass *cls = vclassBuildOnce(&dictionaryClass, vscrapGetDictionaryClass, vscrapDICTIONARY_RECORD_SIZE,
                                sizeof(vscrapNativeDictionaryInstance), "vscrapNativeDictionary",
                                vclassSlot(vinstanceSLOT_INIT, dictionaryInit),
                                vclassSlot(vinstanceSLOT_DESTROY, dictionaryDestroy),
                                vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, vscrapNativeDictIterator()),
                                vclassSlot(vscrapCompoundSLOT_CLEAR, dictionaryClear),
                                vclassSlot(vscrapDictionarySLOT_GET, dictionaryGet),
                                vclassSlot(vscrapDictionarySLOT_SET, dictionarySet),
                                vclassSlot(vscrapDictionarySLOT_REMOVE, dictionaryRemove));
  return registerDefault(vscrapGetDictionaryClass(), cls);
}

vclass *vscrapGetNativeTypeableClass(void) {
  if (!typeableReady) {
    table();
    // The typeable class comes first and the storages after it; none of their getters calls back
    // into this function. The ready pointer is set last, so this function never answers a class
    // whose default table is only partly filled.
    vclassBuildOnce(&typeableClass, vscrapGetTypeableClass, vscrapTYPEABLE_RECORD_SIZE,
                    sizeof(vscrapNativeTypeableInstance), "vscrapNativeTypeable",
                    vclassSlot(vinstanceSLOT_INIT, typeableInit),
                    vclassSlot(vinstanceSLOT_DESTROY, typeableDestroy),
                    vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, typeableNextDelegate),
                    vclassSlot(vscrapTypeableSLOT_ENTYPE, typeableEntype));
    vscrapNativeArray();
    vscrapNativeBlock();
    vscrapNativeBoolean();
    vscrapNativeCharacter();
    vscrapNativeDictionary();
    vscrapNativeFixed();
    vscrapNativeInteger();
    vscrapNativeFloat();
    vscrapNativeString();
    vscrapNativeTag();
    typeableReady = typeableClass;
  }
  return typeableReady;
}

void vscrapRegisterNativeClass(vclass *kind, vclass *nativeClass) {
  if (!kind || !nativeClass)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null class", vexSetProcedureName, "vscrapRegisterNativeClass",
                 vexEND);
  // The defaults are entered first and the given class then replaces the entry for its kind.
  // Typeables that already have a delegate keep it; the new class serves those that take on the
  // kind later.
  vscrapGetNativeTypeableClass();
  vdictSet(table(), kind, nativeClass);
}

// Answers null for a null kind and for one without an entry. A first call with a real kind builds
// all the default classes before it looks.
vclass *vscrapGetNativeClass(vclass *kind) {
  if (!kind) return nullptr;
  vscrapGetNativeTypeableClass();
  return static_cast<vclass *>(const_cast<void *>(vdictGet(table(), kind)));
}

// ---- making native scraps ------------------------------------------------------------------

vinstance *vscrapNativeTypeableCreate(void) { return vinstanceCreate(vscrapGetNativeTypeableClass()); }

vinstance *vscrapNativeArrayCreate(void) {
  vscrapGetNativeTypeableClass();  // the items it will make
  return vinstanceCreate(vscrapNativeArray());
}

vinstance *vscrapNativeStringCreate(vscribe *text) {
  // The guard covers the steps that can raise before the text is handed over, the class start-up
  // and the creation. From then on the set owns the text, and the second guard destroys the
  // half-made string if the set raises.
  vscribeGuard hold{text};
  vscrapGetNativeTypeableClass();
  vinstanceGuard string{vinstanceCreate(vscrapNativeString())};
  vscrapStringSet(vdelegatorStackOf(string.get()), hold.release());
  return string.release();
}

vinstance *vscrapMakeNative(vinstance *scrap) {
  vinstanceGuard hold{scrap};
  if (!scrap)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexSetProcedureName, "vscrapMakeNative", vexEND);
  vclass *typeable = vscrapGetNativeTypeableClass();
  // A scrap that is already a native typeable, or of a class derived from it, is answered as the
  // same object without a copy. Any other scrap, a bare native string or a reference for example,
  // is converted into a new typeable.
  if (vinstanceIsKindOf(scrap, typeable)) return hold.release();
  vinstanceGuard made{vinstanceCreate(typeable)};
  // The new typeable is still untyped here and takes its kind from this import. If the conversion
  // raises, the guards destroy both the new typeable and the scrap handed in.
  vscrapConvert(vdelegatorStackOf(scrap), vdelegatorStackOf(made.get()));
  return made.release();  // and `hold` destroys the scrap
}
