// Structured scraps: copying, printing, clearing and adding for the block,
// compound, array and dictionary kinds, on top of their abstract slots, and
// the iterator classes.
//
// The copy of a compound into a destination that cannot be cleared runs its
// clear attempt in a handler frame reported under this module name.
#define vexMODULE_NAME "undefined_tag"

#include "runtime/vscrapcomp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap_int.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- helpers -----------------------------------------------------------------------

// The slot of the class of the stack's current object, called on a copy of
// the stack so a slot that moves its stack leaves the caller's alone.
template <int Index, class Fn, class... Arguments>
auto call(const vdelegatorStack *stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  // The copy also starts on the same object as the caller's stack, so the slot sees the caller's
  // position without being able to change it. No walk happens here.
  vdelegatorStack self = *stack;
  // The stack must already stand on an object of the class that defines the slot, because the
  // lookup goes by word number alone. Word 21, for example, is write for a block, count for an
  // array and get for a dictionary, so a wrongly positioned stack would reach a function of
  // another signature.
  Fn function = vclassGetSlot(_vscrapClassOf(&self), slot);
  return function(&self, arguments...);
}

// Scraps and iterators are held in a vinstanceGuard on every path that does
// not hand them on. An iterator's finish may raise and a destructor must
// not, so clean-up on an exception path skips finish and only frees the
// instance; the normal path ends an iterator here.
void finish(vinstanceGuard &iterator) { vscrapIteratorDestroy(iterator.release()); }

// A stack over an item answered by a get or an iterator. A container that
// answers null for an item it says it has is broken; Arg/Null rather than a
// walk from nothing.
vdelegatorStack stackOver(vinstance *item) {
  if (!item) _vexGenerate(&vexArgNullClass, vexSetMessage, "Compound answered no item", vexEND);
  return vdelegatorStackOf(item);
}

// A copy of a compound into itself (the two stacks on one object, perhaps
// reached through a reference) has nothing to do; clearing the destination
// first would empty the source.
bool sameObject(const vdelegatorStack *self, const vdelegatorStack *destination) {
  // Compares the objects reached, not the stacks: two walks that took different paths to one
  // object still count as the same.
  return vdelegatorStackCurrent(self) == vdelegatorStackCurrent(destination);
}

// The setters run in the order given and copy both stacks into the exception record, so the
// caller's stacks may go out of scope while the exception travels.
[[noreturn]] void raiseCannotConvert(const vdelegatorStack *from, const vdelegatorStack *to) {
  _vexGenerate(&vscrapCannotConvertClass, _vscrapSetExceptionFrom, from, _vscrapSetExceptionTo, to, vexEND);
}

// The iterator class is read from the class of the compound itself, so a storage that names its
// own iterator is walked with it. The stack must already stand on a compound. The caller owns the
// iterator and ends it with finish on the normal path.
vinstance *iteratorOver(const vdelegatorStack *compound) {
  vclass *iteratorClass = vclassGetSlot(_vscrapClassOf(compound), vscrapCompoundSLOT_ITERATOR_CLASS);
  return vscrapIteratorCreate(iteratorClass, *compound);
}

// This and the two accessors below do no checking; they serve iterators made by iteratorOver. The
// public vscrapIterator functions check the instance first and then come here.
int next(vinstance *iterator) { return vclassGetSlot(iterator->isa, vscrapIteratorSLOT_NEXT)(iterator); }
vinstance *value(vinstance *iterator) {
  return vclassGetSlot(iterator->isa, vscrapCompoundIteratorSLOT_VALUE)(iterator);
}
// Only dictionary iterators have this slot, so the compound behind the iterator must be a
// dictionary.
const vname *key(vinstance *iterator) {
  return vclassGetSlot(iterator->isa, vscrapDictionaryIteratorSLOT_KEY)(iterator);
}

// ---- dictionary entries --------------------------------------------------------------

struct Entry {
  const vname *name;
  vinstance *value;  // null when values were not wanted
};

// The (name, value) pairs of a dictionary: room for 5 at first, doubled
// when full. Values not yet handed on are destroyed with the collection.
struct Entries {
  Entry *pairs = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  Entries() = default;
  // Copying is ruled out because two collections with the same pairs would destroy the values and
  // free the array twice.
  Entries(const Entries &) = delete;
  Entries &operator=(const Entries &) = delete;
  ~Entries() {
    // Only the first count pairs are initialized; the rest of the room is raw memory and must not
    // be read. A null value was either not wanted or already taken.
    for (uint32_t i = 0; i < count; ++i)
      if (pairs[i].value) vinstanceDestroy(pairs[i].value);
    vmemFree(pairs);
  }
  void append(const vname *name, vinstance *item) {
    // Holds the item while the array may grow, so an allocation that raises destroys it instead of
    // leaking it.
    vinstanceGuard hold(item);
    if (count == room) {
      // The 6th pair raises the room from 5 to 10, the 11th from 10 to 20.
      uint32_t larger = room ? room * 2 : 5;
      pairs = static_cast<Entry *>(pairs ? vmemRealloc(pairs, larger * sizeof(Entry))
                                         : vmemAlloc(larger * sizeof(Entry)));
      // Set only after the allocation has returned, so the recorded room never exceeds what pairs
      // really has when the allocation raises.
      room = larger;
    }
    // The item leaves the guard only here, where the array has room for it; from then on the
    // destructor answers for it.
    pairs[count++] = Entry{name, hold.release()};
  }
  // Takes the value of pair i out of the collection's care.
  vinstance *take(uint32_t i) {
    vinstance *item = pairs[i].value;
    // The null keeps the destructor from destroying an item that now belongs to the caller.
    pairs[i].value = nullptr;
    return item;
  }
};

// Appends to entries in iteration order. With values false the iterator is never asked for an
// item, so none has to be made and destroyed. If the iteration raises, the caller's collection
// destroys what was gathered so far.
void collect(const vdelegatorStack *dictionary, Entries *entries, bool values) {
  vinstanceGuard iterator(iteratorOver(dictionary));
  while (next(iterator.get())) {
    const vname *name = key(iterator.get());
    entries->append(name, values ? value(iterator.get()) : nullptr);
  }
  finish(iterator);
}

// Byte-wise on unsigned characters, a prefix first.
bool nameBefore(const Entry &a, const Entry &b) {
  // Reads the names as zero-terminated bytes. Unsigned matters for bytes above 127: 0xE9 sorts
  // after 'z' (0x7A), where a signed char would put it first.
  const auto *left = reinterpret_cast<const unsigned char *>(a.name);
  const auto *right = reinterpret_cast<const unsigned char *>(b.name);
  while (*left && *left == *right) {
    ++left;
    ++right;
  }
  // For "a" and "ab" the loop stops at the second byte and 0 is less than 'b', so the prefix comes
  // first. Equal names stop at both terminators and answer false, as std::sort requires of its
  // comparison.
  return *left < *right;
}

// ---- block -----------------------------------------------------------------------------

void blockPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *target = _vscrapOrError(stream);
  uint32_t size = call(self, vscrapBlockSLOT_SIZE);
  unsigned char piece[vscrapBLOCK_PRINT_PIECE];
  uint32_t offset = 0;
  // Reads the next count bytes into piece and prints them. count must not exceed the size of
  // piece, which both calls below ensure; offset moves on only after the read has succeeded.
  auto show = [&](uint32_t count) {
    call(self, vscrapBlockSLOT_READ, offset, count, static_cast<void *>(piece));
    for (uint32_t i = 0; i < count; ++i) vdebugFprintf(target, "%x", static_cast<unsigned>(piece[i]));
    offset += count;
  };
  while (size - offset > vscrapBLOCK_PRINT_PIECE) show(vscrapBLOCK_PRINT_PIECE);
  // The loop stops with between one byte and a full piece left, which is read here. If a piece
  // were 16 bytes, a size of 40 would give 16, 16 and 8, and a size of 32 would give 16 and 16. An
  // empty block is never read.
  if (size > offset) show(size - offset);
}

void blockCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  uint32_t size = call(self, vscrapBlockSLOT_SIZE);
  // Sized before any write, so that each write below falls inside the destination.
  call(destination, vscrapBlockSLOT_SET_SIZE, size);
  uint32_t offset = 0;
  // One transfer: both sides use the same offset, which advances only after the write, so the
  // pieces follow each other without gaps.
  auto copy = [&](void *buffer, uint32_t count) {
    call(self, vscrapBlockSLOT_READ, offset, count, buffer);
    call(destination, vscrapBlockSLOT_WRITE, offset, count, static_cast<const void *>(buffer));
    offset += count;
  };
  // Larger blocks go through one reused buffer, which is freed at the end of this branch, before
  // the buffer for the rest is allocated. The condition also keeps the subtraction in the loop
  // test from going below zero.
  if (size > vscrapBLOCK_COPY_PIECE) {
    vmemGuard<void> buffer(vmemAlloc(vscrapBLOCK_COPY_PIECE));
    do copy(buffer.get(), vscrapBLOCK_COPY_PIECE);
    while (offset < size - vscrapBLOCK_COPY_PIECE);
  }
  // Everything for a small block, or the last piece of a large one, in a buffer of exactly that
  // length. A size of zero allocates and copies nothing.
  if (size > offset) {
    vmemGuard<void> buffer(vmemAlloc(size - offset));
    copy(buffer.get(), size - offset);
  }
}

// ---- compound ---------------------------------------------------------------------------

void compoundPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *target = _vscrapOrError(stream);
  vdebugFputs("{", target);
  vinstanceGuard iterator(iteratorOver(self));
  while (next(iterator.get())) {
    // The item belongs to this function, so the guard destroys it after printing, also when the
    // print raises.
    vinstanceGuard item(value(iterator.get()));
    vdebugFputs(" ", target);
    vscrapPrint(stackOver(item.get()), target);
  }
  finish(iterator);
  vdebugFputs(" }\n", target);
}

// Whether the compound's clear is the compound kind's abstract body, which
// can only raise Scrap/Unimplemented: such a destination is known not to
// clear without asking it to.
bool clearIsAbstract(const vdelegatorStack *compound) {
  // Compares function pointers, so it holds for any class that inherits the abstract body
  // unchanged. It relies on _vscrapFillCompoundKind leaving the clear slot alone: a body stored
  // there would be taken for the abstract one.
  return vclassGetSlot(_vscrapClassOf(compound), vscrapCompoundSLOT_CLEAR) ==
         vclassGetSlot(vscrapGetCompoundClass(), vscrapCompoundSLOT_CLEAR);
}

// Into a destination that can be cleared: clear it and add every item.
// Otherwise: convert item by item into a destination of as many items.
void compoundCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  if (sameObject(self, destination)) return;
  bool cleared = false;
  if (!clearIsAbstract(destination)) {
    // A clear with a body of its own can still end in Scrap/Unimplemented: an array storage
    // without a setCount inherits arrayClear, which calls the abstract slot. That exception is
    // dropped and the copy goes on item by item. cleared turns true only after clear has returned.
    vexWITH_HANDLING {
      call(destination, vscrapCompoundSLOT_CLEAR);
      cleared = true;
    } vexON_EXCEPTION {
      vexException *raised = vexGetCurrentException();
      if (raised && vexClassIsSubclass(raised->exClass, &vscrapUnimplementedClass)) {
        vexDISCARD();
      } else {
        _vexGenerate(&vexRootClass, vexEND);
      }
    } vexEND_HANDLING;
  }

  if (cleared) {
    vinstanceGuard iterator(iteratorOver(self));
    while (next(iterator.get())) {
      vinstanceGuard item(value(iterator.get()));
      // Called only for its null check, before the item is released, so the destination is never
      // handed a null item.
      stackOver(item.get());
      call(destination, vscrapCompoundSLOT_ADD, item.release());
    }
    finish(iterator);
    return;
  }

  vinstanceGuard from(iteratorOver(self));
  vinstanceGuard into(iteratorOver(destination));
  // Walks both compounds in step, pairing items by position. Converting 3 items into a destination
  // of 2 converts two and raises on the third; the two already converted stay changed.
  while (next(from.get())) {
    if (!next(into.get())) raiseCannotConvert(self, destination);
    vinstanceGuard source(value(from.get()));
    // The destination's own iterator supplies the object to convert into. The result stays in the
    // destination only if that object stands for the stored item, as a reference does; the guard
    // destroys the object itself after each pass.
    vinstanceGuard target(value(into.get()));
    vdelegatorStack sourceStack = stackOver(source.get());
    vscrapConvert(sourceStack, stackOver(target.get()));
  }
  finish(from);
  // The source has run out, so the destination must have too. Copying 2 items into a destination
  // of 3 converts both and then raises here.
  if (next(into.get())) raiseCannotConvert(self, destination);
  finish(into);
}

// ---- array -------------------------------------------------------------------------------

void arrayPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *target = _vscrapOrError(stream);
  vdebugFputs("[", target);
  // The count is read once, so the array must keep at least that many items while they are
  // printed.
  uint32_t count = call(self, vscrapArraySLOT_COUNT);
  for (uint32_t i = 0; i < count; ++i) {
    vdebugFputs(" ", target);
    vinstanceGuard item(call(self, vscrapArraySLOT_GET, i));
    vscrapPrint(stackOver(item.get()), target);
  }
  vdebugFputs(" ]\n", target);
}

void arrayCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  uint32_t count = call(self, vscrapArraySLOT_COUNT);
  // Resizes first, so that every index set below exists in the destination; surplus items of a
  // longer destination go at this step.
  call(destination, vscrapArraySLOT_SET_COUNT, count);
  for (uint32_t i = 0; i < count; ++i) {
    vinstanceGuard item(call(self, vscrapArraySLOT_GET, i));
    stackOver(item.get());
    call(destination, vscrapArraySLOT_SET, i, item.release());
  }
}

void arrayClear(vdelegatorStack *self) { call(self, vscrapArraySLOT_SET_COUNT, static_cast<uint32_t>(0)); }

void arrayAdd(vdelegatorStack *self, vinstance *scrap) {
  // Holds the scrap while the array grows, so that it is destroyed if count or setCount raises: an
  // add consumes its item on failure too.
  vinstanceGuard item(scrap);
  uint32_t count = call(self, vscrapArraySLOT_COUNT);
  // Without this check count + 1 would wrap to 0 and the resize would empty the array.
  if (count == UINT32_MAX) _vexGenerate(&vexArgRangeClass, vexSetMessage, "Array is full", vexEND);
  call(self, vscrapArraySLOT_SET_COUNT, count + 1);
  // The old count is the index of the new last place: an array of 3 is grown to 4 and the scrap
  // goes to index 3.
  call(self, vscrapArraySLOT_SET, count, item.release());
}

// ---- dictionary -------------------------------------------------------------------------

void dictionaryPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *target = _vscrapOrError(stream);
  Entries entries;
  collect(self, &entries, true);
  // Sorting makes the output independent of the order in which the storage iterates.
  std::sort(entries.pairs, entries.pairs + entries.count, nameBefore);
  vdebugFputs("<", target);
  for (uint32_t i = 0; i < entries.count; ++i) {
    vdebugFputs("\n", target);
    vcharPrintString(entries.pairs[i].name, target);
    vdebugFputs(":\t", target);
    // Taken out of the collection so that each item is destroyed right after it is printed; the
    // items not yet reached stay with the collection if a print raises.
    vinstanceGuard item(entries.take(i));
    vscrapPrint(stackOver(item.get()), target);
  }
  vdebugFputs("\n>\n", target);
}

void dictionaryCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  if (sameObject(self, destination)) return;
  // Unlike compoundCopyTo there is no item-by-item fallback: a destination that cannot be cleared
  // raises to the caller before anything is copied.
  call(destination, vscrapCompoundSLOT_CLEAR);
  vinstanceGuard iterator(iteratorOver(self));
  while (next(iterator.get())) {
    const vname *name = key(iterator.get());
    vinstanceGuard item(value(iterator.get()));
    stackOver(item.get());
    call(destination, vscrapDictionarySLOT_SET, name, item.release());
  }
  finish(iterator);
}

// Names are collected first so the removals stay out of the iteration.
void dictionaryClear(vdelegatorStack *self) {
  // The collection holds names with null values, so its destructor frees just the array. collect
  // has ended its iterator by the time the first removal runs.
  Entries entries;
  collect(self, &entries, false);
  for (uint32_t i = 0; i < entries.count; ++i) call(self, vscrapDictionarySLOT_REMOVE, entries.pairs[i].name);
}

void dictionaryAdd(vdelegatorStack *self, vinstance *scrap) {
  // The scrap has no name of its own, so one is generated below. The guard destroys the scrap if
  // finding a name raises.
  vinstanceGuard item(scrap);
  const vname *name = nullptr;
  for (int tries = 0; tries < vscrapANONYMOUS_TRIES; ++tries) {
    char text[sizeof vscrapANONYMOUS_TEMPLATE];
    // vfsMakeTempName works on the text in place, so each try needs a fresh copy of the template,
    // terminator included.
    std::memcpy(text, vscrapANONYMOUS_TEMPLATE, sizeof text);
    vfsMakeTempName(text);
    name = vnameInternLiteral(text);
    // A null answer means the name is free. Otherwise get has answered an item that belongs to
    // this function, and the guard destroys it before the next try.
    vinstanceGuard taken(call(self, vscrapDictionarySLOT_GET, name));
    if (!taken) break;
  }
  call(self, vscrapDictionarySLOT_SET, name, item.release());
}

// ---- iterators ----------------------------------------------------------------------------

vscrapIterator *asIterator(vinstance *iterator) { return reinterpret_cast<vscrapIterator *>(iterator); }
vscrapBasicArrayIterator *asBasic(vinstance *iterator) {
  return reinterpret_cast<vscrapBasicArrayIterator *>(iterator);
}

// Keeps a copy, not the pointer: an iterator outlives the stack parameter of the
// vscrapCompoundIteratorCreate call that made it.
void iteratorStart(vinstance *iterator, vdelegatorStack *stack) { asIterator(iterator)->stack = *stack; }
void iteratorFinish(vinstance *) {}
// The defaults describe an empty compound: a storage that keeps the plain iterator class is walked
// without yielding an item and prints as "{ }".
int iteratorNextNone(vinstance *) { return 0; }
vinstance *iteratorValueNone(vinstance *) { return nullptr; }
uint32_t iteratorIndexNone(vinstance *) { return 0; }
const vname *iteratorKeyEmpty(vinstance *) { return vnameGetPredefined(0); }

// The array along the iterator's stack, from its current object on.
vdelegatorStack arrayOf(vinstance *iterator) {
  // The walk moves this copy; the stack kept in the iterator stays where it started, so each call
  // finds the array from the same point.
  vdelegatorStack array = asIterator(iterator)->stack;
  vdelegatorFindClass(&array, vscrapGetArrayClass());
  return array;
}

void basicStart(vinstance *iterator, vdelegatorStack *stack) {
  iteratorStart(iterator, stack);
  vdelegatorStack array = arrayOf(iterator);
  // The count is taken once, at the start. Items added during the iteration are not visited, and
  // an array that shrinks meanwhile is still asked for its old indexes.
  asBasic(iterator)->count = call(&array, vscrapArraySLOT_COUNT);
  // Before the first item: next must be called once before value or index means anything.
  asBasic(iterator)->index = -1;
}

int basicNext(vinstance *iterator) {
  vscrapBasicArrayIterator *basic = asBasic(iterator);
  // Past the end it stays past the end; the position never wraps.
  if (basic->index < 0 || static_cast<uint32_t>(basic->index) < basic->count) {
    // With a count of 2 the index goes from -1 to 0 and 1, each answering 1, then to 2, which
    // answers 0. Further calls leave it at 2 and answer 0 again.
    if (basic->index < INT32_MAX) ++basic->index;
  }
  return basic->index >= 0 && static_cast<uint32_t>(basic->index) < basic->count;
}

vinstance *basicValue(vinstance *iterator) {
  vdelegatorStack array = arrayOf(iterator);
  return call(&array, vscrapArraySLOT_GET, static_cast<uint32_t>(asBasic(iterator)->index));
}

// Before the first next the index is -1, which comes out here as 4294967295.
uint32_t basicIndex(vinstance *iterator) { return static_cast<uint32_t>(asBasic(iterator)->index); }

// ---- classes -------------------------------------------------------------------------------

vclass *iteratorClass;
vclass *compoundIteratorClass;
vclass *arrayIteratorClass;
vclass *basicArrayIteratorClass;
vclass *dictionaryIteratorClass;
// Set only once every kind is filled, so a start-up that raises partway is run again by the next
// call.
bool kindsFilled;

vclass *buildIterator(void) {
  return vclassBuildOnce(&iteratorClass, vinstanceGetClass, vscrapITERATOR_RECORD_SIZE, sizeof(vscrapIterator),
                         "vscrapIterator",
                         vclassSlot(vscrapIteratorSLOT_START, iteratorStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, iteratorFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, iteratorNextNone));
}

vclass *buildCompoundIterator(void) {
  return vclassBuildOnce(&compoundIteratorClass, buildIterator, vscrapCOMPOUND_ITERATOR_RECORD_SIZE, 0,
                         "vscrapCompoundIterator",
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, iteratorValueNone));
}

vclass *buildArrayIterator(void) {
  return vclassBuildOnce(&arrayIteratorClass, buildCompoundIterator, vscrapARRAY_ITERATOR_RECORD_SIZE, 0,
                         "vscrapArrayIterator",
                         vclassSlot(vscrapArrayIteratorSLOT_INDEX, iteratorIndexNone));
}

vclass *buildBasicArrayIterator(void) {
  // Inherits finish unchanged, since this iterator acquires nothing that needs releasing; start,
  // next, value and index work together through the count and index fields.
  return vclassBuildOnce(&basicArrayIteratorClass, buildArrayIterator, vscrapARRAY_ITERATOR_RECORD_SIZE,
                         sizeof(vscrapBasicArrayIterator), "vscrapBasicArrayIterator",
                         vclassSlot(vscrapIteratorSLOT_START, basicStart),
                         vclassSlot(vscrapIteratorSLOT_NEXT, basicNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, basicValue),
                         vclassSlot(vscrapArrayIteratorSLOT_INDEX, basicIndex));
}

vclass *buildDictionaryIterator(void) {
  return vclassBuildOnce(&dictionaryIteratorClass, buildCompoundIterator, vscrapDICTIONARY_ITERATOR_RECORD_SIZE, 0,
                         "vscrapDictionaryIterator",
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, iteratorKeyEmpty));
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------------------

void vscrapStartStructuredKinds(void) {
  if (kindsFilled) return;
  // The getters fill each kind as they build it; filling again is harmless
  // and completes a fill that a failed allocation cut short.
  _vscrapFillBlockKind(vscrapGetBlockClass());
  _vscrapFillCompoundKind(vscrapGetCompoundClass());
  _vscrapFillArrayKind(vscrapGetArrayClass());
  _vscrapFillDictionaryKind(vscrapGetDictionaryClass());
  buildArrayIterator();
  kindsFilled = true;
}

void _vscrapFillBlockKind(vclass *block) {
  vclassSetSlot(block, vscrapSLOT_PRINT, blockPrint);
  vclassSetSlot(block, vscrapSLOT_COPY_TO, blockCopyTo);
}

// Leaves clear and add as the abstract bodies, because only a storage or a more specific kind
// knows how to do them; clearIsAbstract depends on this.
void _vscrapFillCompoundKind(vclass *compound) {
  vclassSetSlot(compound, vscrapSLOT_PRINT, compoundPrint);
  vclassSetSlot(compound, vscrapSLOT_COPY_TO, compoundCopyTo);
  // Uses the build function, not vscrapGetCompoundIteratorClass: that getter runs the start-up,
  // which would come back here without end while kindsFilled is still false. The array and
  // dictionary fills follow the same rule.
  vclassSetSlot(compound, vscrapCompoundSLOT_ITERATOR_CLASS, buildCompoundIterator());
}

void _vscrapFillArrayKind(vclass *array) {
  vclassSetSlot(array, vscrapSLOT_PRINT, arrayPrint);
  vclassSetSlot(array, vscrapSLOT_COPY_TO, arrayCopyTo);
  vclassSetSlot(array, vscrapCompoundSLOT_ITERATOR_CLASS, buildBasicArrayIterator());
  // Both bodies rest on count, setCount and set, so an array storage that supplies those slots
  // gets clear and add without writing them.
  vclassSetSlot(array, vscrapCompoundSLOT_CLEAR, arrayClear);
  vclassSetSlot(array, vscrapCompoundSLOT_ADD, arrayAdd);
}

void _vscrapFillDictionaryKind(vclass *dictionary) {
  vclassSetSlot(dictionary, vscrapSLOT_PRINT, dictionaryPrint);
  vclassSetSlot(dictionary, vscrapSLOT_COPY_TO, dictionaryCopyTo);
  vclassSetSlot(dictionary, vscrapCompoundSLOT_ITERATOR_CLASS, buildDictionaryIterator());
  // Clear is built on the iterator and remove, add on get and set; a dictionary storage has to
  // supply these for the inherited bodies to work.
  vclassSetSlot(dictionary, vscrapCompoundSLOT_CLEAR, dictionaryClear);
  vclassSetSlot(dictionary, vscrapCompoundSLOT_ADD, dictionaryAdd);
}

// ---- iterator classes ---------------------------------------------------------------------------

vclass *vscrapGetIteratorClass(void) {
  vscrapStartStructuredKinds();
  return buildIterator();
}

vclass *vscrapGetCompoundIteratorClass(void) {
  vscrapStartStructuredKinds();
  return buildCompoundIterator();
}

vclass *vscrapGetArrayIteratorClass(void) {
  vscrapStartStructuredKinds();
  return buildArrayIterator();
}

vclass *vscrapGetBasicArrayIteratorClass(void) {
  vscrapStartStructuredKinds();
  return buildBasicArrayIterator();
}

vclass *vscrapGetDictionaryIteratorClass(void) {
  vscrapStartStructuredKinds();
  return buildDictionaryIterator();
}

namespace {

void requireIterator(vinstance *iterator, vclass *cls, const char *what) {
  // Checked first, so that a null is reported as Arg/Null and never reaches the class check.
  if (!iterator) _vexGenerate(&vexArgNullClass, vexSetMessage, what, vexEND);
  // The value, index and key slots exist only in the records of certain iterator classes; without
  // this check the lookup on another class would read a word with a different meaning or none.
  if (!vinstanceIsKindOf(iterator, cls)) _vexGenerate(&vexArgClass, vexSetMessage, what, vexEND);
}

}  // namespace

int vscrapIteratorNext(vinstance *iterator) {
  requireIterator(iterator, vscrapGetIteratorClass(), "vscrapIteratorNext");
  return next(iterator);
}

vinstance *vscrapIteratorValue(vinstance *iterator) {
  requireIterator(iterator, vscrapGetCompoundIteratorClass(), "vscrapIteratorValue");
  return value(iterator);
}

uint32_t vscrapIteratorIndex(vinstance *iterator) {
  requireIterator(iterator, vscrapGetArrayIteratorClass(), "vscrapIteratorIndex");
  return vclassGetSlot(iterator->isa, vscrapArrayIteratorSLOT_INDEX)(iterator);
}

const vname *vscrapIteratorKey(vinstance *iterator) {
  requireIterator(iterator, vscrapGetDictionaryIteratorClass(), "vscrapIteratorKey");
  return key(iterator);
}

vinstance *vscrapCompoundIteratorCreate(vdelegatorStack stack) {
  vscrapStartStructuredKinds();
  // Moves the function's own copy of the stack to the first compound along the walk, so the
  // iterator starts on that object and not on a reference in front of it.
  vdelegatorFindClass(&stack, vscrapGetCompoundClass());
  return iteratorOver(&stack);
}

// ---- wrappers ---------------------------------------------------------------------------------------

uint32_t vscrapArrayGetCount(vdelegatorStack stack) {
  vscrapStartStructuredKinds();
  // The walk must come before the slot call, because call looks only at the current object. The
  // other wrappers follow the same order: start-up, walk, slot.
  vdelegatorFindClass(&stack, vscrapGetArrayClass());
  return call(&stack, vscrapArraySLOT_COUNT);
}

void vscrapArraySetCount(vdelegatorStack stack, uint32_t count) {
  vscrapStartStructuredKinds();
  vdelegatorFindClass(&stack, vscrapGetArrayClass());
  call(&stack, vscrapArraySLOT_SET_COUNT, count);
}

vinstance *vscrapArrayGetAt(vdelegatorStack stack, uint32_t index) {
  vscrapStartStructuredKinds();
  vdelegatorFindClass(&stack, vscrapGetArrayClass());
  // The item belongs to the caller, who must destroy it.
  return call(&stack, vscrapArraySLOT_GET, index);
}

void vscrapArraySetAt(vdelegatorStack stack, uint32_t index, vinstance *scrap) {
  // Held before anything that can raise, so that a failure in the start-up or the walk still
  // consumes the scrap; it is released only when handed to the slot.
  vinstanceGuard item(scrap);
  vscrapStartStructuredKinds();
  vdelegatorFindClass(&stack, vscrapGetArrayClass());
  call(&stack, vscrapArraySLOT_SET, index, item.release());
}

uint32_t vscrapBlockGetSize(vdelegatorStack stack) {
  vscrapStartStructuredKinds();
  vdelegatorFindClass(&stack, vscrapGetBlockClass());
  return call(&stack, vscrapBlockSLOT_SIZE);
}
