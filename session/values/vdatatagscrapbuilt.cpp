// Datatag scraps of the kinds whose values have structure: Pointer, Array,
// SizedArray, Opaque, SizedOpaque, Dictionary, Compound, Union and List,
// and the array-of-dictionaries scrap; their delegates and iterators.
#include <cstdint>
#include <cstring>

#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrapcomp.h"
#include "session/values/vdatatag_int.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"

namespace {

// Being noreturn, it lets callers such as elementCell and chosenMember go straight on to use the
// value they have just checked, with no else branch.
[[noreturn]] void raiseRange(const char *message) { _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexEND); }

// For the slot functions of the scrap classes, where the current object of the stack is the
// datatag scrap itself. The delegates' functions must use owner instead: both take the same stack
// type, so a mix-up compiles and would read a delegate, which is only as large as a vdelegator, as
// if it had a scrap's fields.
template <class Instance>
Instance *self(vdelegatorStack *stack) {
  return _vdatatagScrapSelf<Instance>(stack);
}
// For the slot functions of the delegates. A delegate has no field for a value, so the state comes
// from the scrap below it on the stack.
template <class Instance>
Instance *owner(vdelegatorStack *stack) {
  return _vdatatagScrapOwner<Instance>(stack);
}

// Converts a scrap handed to a set into a target scrap made for it; both
// are destroyed afterwards, on failure too.
void convertInto(vinstance *given, vinstance *target) {
  // Both guards stand before the conversion starts, so a conversion that raises still destroys the
  // two scraps. What was already written through the target stays in its cell, since destroying a
  // scrap frees no value storage.
  vdatatagScrapGuard source(given);
  vdatatagScrapGuard into(target);
  vscrapConvert(_vdatatagStackOf(source.get()), _vdatatagStackOf(into.get()));
}

// A scrap bound to a cell (the cell is the one out-location).
vinstance *boundTo(vdatatag *datatag, void *cell) { return vdatatagCreateBoundScrap(datatag, cell); }

// For kinds that have no way to record an absent value. A union's set uses it, while a pointer and
// a dictionary entry take a null scrap as a value of its own.
vinstance *requireScrap(vinstance *scrap) {
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexEND);
  return scrap;
}

// The count comes before the data pointer in the argument list, so the bind functions call this
// first and only then take the second location.
int32_t *countLocation(varglist *arguments, vdatatag *datatag) {
  auto *location = static_cast<int32_t *>(vargTakePointer(arguments, datatag));
  return static_cast<int32_t *>(_vdatatagRequireStorage(location));
}

// ---- Pointer ----------------------------------------------------------------------------------

// As the scalar scraps: where the pointer cell is, and an inline one.
using PointerScrap = vdatatagScalarScrap;

// The pointer is copied into the scrap's own cell, so value points into the scrap itself. From
// then on pointerGet and pointerSet work the same way for a held pointer as for one bound to a
// caller's location.
void pointerSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *pointer = self<PointerScrap>(stack);
  vdatatagCellPut(pointer->cell, vargTakePointer(arguments, pointer->scrap.datatag));
  pointer->value = pointer->cell;
}

// The new cell starts as null, so a later pointerSet sees that there is no target and allocates
// one. The cell belongs to the caller; the scrap keeps only its address.
void *pointerAllocate(vdelegatorStack *stack) {
  auto *pointer = self<PointerScrap>(stack);
  void *storage = vmemAlloc(vdatatagPOINTER_CELL_SIZE);
  vdatatagCellPut(storage, static_cast<void *>(nullptr));
  pointer->value = storage;
  return storage;
}

// The location is cleared before it is used. pointerSet writes through a target it finds there, so
// whatever an uninitialized out-location held would otherwise be taken for storage to fill.
void pointerBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *pointer = self<PointerScrap>(stack);
  void *location = _vdatatagRequireStorage(vargTakePointer(arguments, pointer->scrap.datatag));
  vdatatagCellPut(location, static_cast<void *>(nullptr));
  pointer->value = location;
}

size_t pointerValueSize(vdelegatorStack *) { return vdatatagPOINTER_CELL_SIZE; }

vinstance *pointerGet(vdelegatorStack *stack) {
  auto *pointer = owner<PointerScrap>(stack);
  void *target = vdatatagCellGet<void *>(_vdatatagRequireStorage(pointer->value));
  // A null pointer is a legal value and is answered as a null scrap; it is not an error.
  if (!target) return nullptr;
  return vdatatagCreateScrapFromCell(vdatatagGetPointerElement(pointer->scrap.datatag), target);
}

// Storage allocated here belongs to the value; the scrap never frees it.
void pointerSet(vdelegatorStack *stack, vinstance *scrap) {
  // Takes the scrap at once, so a missing storage cell, which raises below, does not leak it.
  vdatatagScrapGuard given(scrap);
  auto *pointer = owner<PointerScrap>(stack);
  void *cell = _vdatatagRequireStorage(pointer->value);
  if (!scrap) {
    vdatatagCellPut(cell, static_cast<void *>(nullptr));
    return;
  }
  vdatatag *element = vdatatagGetPointerElement(pointer->scrap.datatag);
  void *target = vdatatagCellGet<void *>(cell);
  // A pointer that already has a target keeps it: the new value is written into that storage and
  // the cell is not changed, so other holders of the address see the update.
  if (target) {
    convertInto(given.release(), boundTo(element, target));
    return;
  }
  // The same empty scrap first allocates the target and then receives the conversion, because
  // allocate leaves it working on the storage it answered.
  vdatatagScrapGuard empty(vdatatagCreateEmptyScrap(element));
  // The address goes into the cell before the conversion runs. If the conversion then fails, the
  // owner of the cell can still reach the partly filled storage and free it.
  vdatatagCellPut(cell, vdatatagScrapAllocate(_vdatatagStackOf(empty.get())));
  convertInto(given.release(), empty.release());
}

// ---- Array and SizedArray ---------------------------------------------------------------------

struct ArrayScrap {
  // The base record has to be the first field: the slot functions and _vdatatagPlaceOf reach it by
  // casting the object's address. The same holds for the other scrap structures here.
  vdatatagScrap scrap;
  // Where the element pointer and the count really are: the two inline fields below for a held
  // value, the caller's variables for a bound one. The delegate's functions go through these
  // locations and so need not tell the two cases apart.
  void **elementsLocation;
  int32_t *countLocation;
  void *elements;  // inline element pointer
  int32_t count;   // inline count
  // Kept from takeElement, because finding a value size may mean making and destroying a temporary
  // scrap, which would be costly for each item access.
  size_t elementSize;
  vdatatag *element;
};

// The count and the element come from the datatag, so unlike an Array there is one address to
// keep, that of the first cell.
struct SizedArrayScrap {
  vdatatagScrap scrap;
  void *cells;
  size_t elementSize;
  // A copy of the datatag's count, refreshed by sizedArrayPrepare each time storage is given or
  // the size is asked for.
  int32_t count;
  vdatatag *element;
};

// The element datatag and its cell size (0 when there is none).
template <class Scrap>
void takeElement(Scrap *array, vdatatag *element) {
  // Has to run before the array's storage is used: elementSize scales each cell address and each
  // resize. A missing element is let through here and is refused later, when a cell is asked for.
  array->element = element;
  array->elementSize = element ? _vdatatagGetValueSize(element) : 0;
}

// Takes the count first and the element pointer second. The items are not copied: the scrap works
// on the caller's block, while the count and the pointer to it are held inline.
void arraySetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *array = self<ArrayScrap>(stack);
  takeElement(array, vdatatagGetArrayElement(array->scrap.datatag));
  array->count = vargTakeInteger(arguments, array->scrap.datatag);
  array->elements = vargTakePointer(arguments, array->scrap.datatag);
  array->countLocation = &array->count;
  array->elementsLocation = &array->elements;
}

// Binds to the caller's count and element pointer and resets them to an empty array, so the first
// arraySetCount allocates a block instead of reallocating whatever the pointer held.
void arrayBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *array = self<ArrayScrap>(stack);
  takeElement(array, vdatatagGetArrayElement(array->scrap.datatag));
  int32_t *count = countLocation(arguments, array->scrap.datatag);
  auto **elements = static_cast<void **>(_vdatatagRequireStorage(vargTakePointer(arguments, array->scrap.datatag)));
  // Nothing is written until both locations have been taken and checked, so a null second location
  // leaves the caller's count as it was.
  vdatatagCellPut(count, int32_t{0});
  vdatatagCellPut(elements, static_cast<void *>(nullptr));
  array->countLocation = count;
  array->elementsLocation = elements;
}

// Copies the layout from the datatag into the scrap. The functions that give storage or ask for
// the size call it first, since sizedArrayBytes works from these fields.
void sizedArrayPrepare(SizedArrayScrap *array) {
  takeElement(array, vdatatagGetSizedArrayElement(array->scrap.datatag));
  array->count = vdatatagGetSizedArrayCount(array->scrap.datatag);
}

// For a count of 5 and cells of 4 bytes this gives 20. A negative count or a product the host
// cannot hold raises Arg/Range, so an allocation is never made from a wrapped size.
size_t sizedArrayBytes(SizedArrayScrap *array) {
  return _vdatatagCheckedProduct(_vdatatagCheckedCount(array->count), array->elementSize);
}

// The cells start as zero, so pointers inside them read as null until a conversion reaches them.
// The block belongs to the caller.
void *sizedArrayAllocate(vdelegatorStack *stack) {
  auto *array = self<SizedArrayScrap>(stack);
  sizedArrayPrepare(array);
  array->cells = vmemAllocZeroed(sizedArrayBytes(array));
  return array->cells;
}

// Serves both as set and as bind, because in either case the argument is the address of the cells.
// Nothing is cleared here, so the cells can be read as a value or overwritten item by item.
void sizedArrayTakeCells(vdelegatorStack *stack, varglist *arguments) {
  auto *array = self<SizedArrayScrap>(stack);
  sizedArrayPrepare(array);
  array->cells = vargTakePointer(arguments, array->scrap.datatag);
}

size_t sizedArrayValueSize(vdelegatorStack *stack) {
  auto *array = self<SizedArrayScrap>(stack);
  sizedArrayPrepare(array);
  return sizedArrayBytes(array);
}

// Cell i of `count` cells of `size` bytes at `cells`, for an element
// datatag; Arg/Range outside 0..count-1.
char *elementCell(void *cells, uint32_t count, size_t size, vdatatag *element, uint32_t i) {
  // The index is unsigned, so one comparison covers the whole check, and an empty array refuses
  // index 0. It comes before the storage check, so a bad index raises Arg/Range even when the
  // array has no cells.
  if (i >= count) raiseRange("Array index out of range");
  if (!element) _vexGenerate(&vexArgNullClass, vexSetMessage, "Array has no element datatag", vexEND);
  // The index is widened before it is multiplied, so the product is worked out in size_t. Cell 2
  // of 8-byte cells starts at byte 16.
  return static_cast<char *>(_vdatatagRequireStorage(cells)) + static_cast<size_t>(i) * size;
}

// Read from the location on each call and not cached, since arraySetCount, or the owner of a bound
// count, can change it between calls.
uint32_t arrayCount(vdelegatorStack *stack) {
  auto *array = owner<ArrayScrap>(stack);
  return _vdatatagCheckedCount(vdatatagCellGet<int32_t>(_vdatatagRequireStorage(array->countLocation)));
}

// A block of `count` items of `size` bytes: grown, shrunk or freed. New
// cells are cleared: a decoding that fails after the count was set leaves
// null pointers in the cells it did not reach, which the owner can free.
// Shared by arrays and opaque blocks.
}  // namespace

// With 8-byte items, growing from 2 to 5 gives bytes = 40 and kept = 16, so the 24 bytes from
// offset 16 are cleared. Shrinking from 5 to 2 gives bytes = 16 and kept = 16, so nothing is
// cleared. An unchanged count returns early and leaves the items as they are.
void _vdatatagResizeVector(void **elementsLocation, int32_t *countLocation, uint32_t count, size_t size) {
  auto old = _vdatatagCheckedCount(vdatatagCellGet<int32_t>(countLocation));
  if (count == old) return;
  // The count is stored as an int32_t. A larger one would read back as negative, and
  // _vdatatagCheckedCount would then refuse the array on each later use.
  if (count > INT32_MAX) raiseRange("Count too large");
  void *elements = vdatatagCellGet<void *>(elementsLocation);
  if (count == 0) {
    // A block is taken to exist only while the count is above zero. With a count of 0 the pointer
    // is neither freed nor, further down, reallocated, whatever it holds.
    if (old > 0) vmemFree(elements);
    vdatatagCellPut(elementsLocation, static_cast<void *>(nullptr));
  } else {
    size_t bytes = _vdatatagCheckedProduct(count, size);
    auto *grown = static_cast<char *>(old > 0 ? vmemRealloc(elements, bytes) : vmemAlloc(bytes));
    // The cells that survive the change are the smaller of the two counts; the clearing below
    // starts just after them.
    size_t kept = static_cast<size_t>(old < count ? old : count) * size;
    std::memset(grown + kept, 0, bytes - kept);
    vdatatagCellPut(elementsLocation, static_cast<void *>(grown));
  }
  // Written last, once the block has its new size, so a refused size or a failed allocation leaves
  // the old count in place.
  vdatatagCellPut(countLocation, static_cast<int32_t>(count));
}

namespace {

// Both locations must have been given by a set or a bind, or Arg/Null is raised. The element size
// comes from the same call, through takeElement.
void arraySetCount(vdelegatorStack *stack, uint32_t count) {
  auto *array = owner<ArrayScrap>(stack);
  _vdatatagResizeVector(static_cast<void **>(_vdatatagRequireStorage(array->elementsLocation)),
               static_cast<int32_t *>(_vdatatagRequireStorage(array->countLocation)), count, array->elementSize);
}

// The address holds only until the next change of count, because growing or shrinking may move the
// block. Take it again after arraySetCount and do not keep it.
char *arrayCell(vdelegatorStack *stack, uint32_t i) {
  auto *array = owner<ArrayScrap>(stack);
  uint32_t count = arrayCount(stack);
  return elementCell(vdatatagCellGet<void *>(_vdatatagRequireStorage(array->elementsLocation)), count,
                     array->elementSize, array->element, i);
}

// For scalar items the answer holds a copy; for kinds that live in their cell it works on the
// array's own memory, so it must not be used after the block has moved.
vinstance *arrayGet(vdelegatorStack *stack, uint32_t i) {
  char *cell = arrayCell(stack, i);
  return vdatatagCreateScrapFromCell(owner<ArrayScrap>(stack)->element, cell);
}

// The scrap is guarded before the index is checked, so it is destroyed even when the index is out
// of range. The item is then written by converting into a scrap bound to its cell; for a pointer
// item, binding clears the cell first.
void arraySet(vdelegatorStack *stack, uint32_t i, vinstance *scrap) {
  vdatatagScrapGuard given(scrap);
  char *cell = arrayCell(stack, i);
  convertInto(given.release(), boundTo(owner<ArrayScrap>(stack)->element, cell));
}

uint32_t sizedArrayCount(vdelegatorStack *stack) { return _vdatatagCheckedCount(owner<SizedArrayScrap>(stack)->count); }

// Setting the count it already has is accepted, so code that always sets the count before the
// items works when the two sizes agree, and raises Arg/Range when they differ.
void sizedArraySetCount(vdelegatorStack *stack, uint32_t count) {
  if (count != sizedArrayCount(stack)) raiseRange("A sized array's count cannot change");
}

// The count is checked again on the way, so a negative count in the datatag is refused here too.
char *sizedArrayCell(vdelegatorStack *stack, uint32_t i) {
  auto *array = owner<SizedArrayScrap>(stack);
  return elementCell(array->cells, sizedArrayCount(stack), array->elementSize, array->element, i);
}

vinstance *sizedArrayGet(vdelegatorStack *stack, uint32_t i) {
  char *cell = sizedArrayCell(stack, i);
  return vdatatagCreateScrapFromCell(owner<SizedArrayScrap>(stack)->element, cell);
}

// As arraySet does, it takes the scrap before the index check. The cells belong to whoever gave
// them and stay in place, since this kind has no resize.
void sizedArraySet(vdelegatorStack *stack, uint32_t i, vinstance *scrap) {
  vdatatagScrapGuard given(scrap);
  char *cell = sizedArrayCell(stack, i);
  convertInto(given.release(), boundTo(owner<SizedArrayScrap>(stack)->element, cell));
}

// ---- Opaque and SizedOpaque -------------------------------------------------------------------

struct OpaqueScrap {
  vdatatagScrap scrap;
  // As for an Array, these two point either at the inline fields below or at the caller's
  // variables.
  void **bytesLocation;
  int32_t *countLocation;
  void *bytes;
  int32_t count;
};

struct SizedOpaqueScrap {
  vdatatagScrap scrap;
  // The size is not kept beside the address: sizedOpaqueBytes asks the datatag for it each time.
  void *bytes;
};

// Takes the byte count first, then the address. The bytes stay in the caller's memory and are not
// copied.
void opaqueSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *opaque = self<OpaqueScrap>(stack);
  opaque->count = vargTakeInteger(arguments, opaque->scrap.datatag);
  opaque->bytes = vargTakePointer(arguments, opaque->scrap.datatag);
  opaque->countLocation = &opaque->count;
  opaque->bytesLocation = &opaque->bytes;
}

// The caller's pair is reset to an empty block once both locations are known to be there, so
// opaqueSetSize starts from a fresh allocation.
void opaqueBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *opaque = self<OpaqueScrap>(stack);
  int32_t *count = countLocation(arguments, opaque->scrap.datatag);
  auto **bytes = static_cast<void **>(_vdatatagRequireStorage(vargTakePointer(arguments, opaque->scrap.datatag)));
  vdatatagCellPut(count, int32_t{0});
  vdatatagCellPut(bytes, static_cast<void *>(nullptr));
  opaque->countLocation = count;
  opaque->bytesLocation = bytes;
}

// The bytes [offset, offset + count) of a block of `size` bytes; computed
// wide so a large offset cannot wrap.
char *blockRange(void *bytes, uint32_t size, uint32_t offset, uint32_t count) {
  // For size 10, offset 4294967295 and count 2, the wide sum is 4294967297 and is refused; in 32
  // bits it would wrap to 1 and pass.
  if (static_cast<uint64_t>(offset) + count > size) raiseRange("Block range out of bounds");
  // An empty range answers null, which the read and write functions take as nothing to copy. This
  // lets a zero-length access succeed on a block with no bytes, and also at offset == size.
  if (count == 0) return nullptr;
  return static_cast<char *>(_vdatatagRequireStorage(bytes)) + offset;
}

uint32_t opaqueSize(vdelegatorStack *stack) {
  auto *opaque = owner<OpaqueScrap>(stack);
  return _vdatatagCheckedCount(vdatatagCellGet<int32_t>(_vdatatagRequireStorage(opaque->countLocation)));
}

// The block is a vector of one-byte items, so it shares the array's rules: added bytes are zero,
// and a size of 0 frees the block and nulls the pointer.
void opaqueSetSize(vdelegatorStack *stack, uint32_t size) {
  auto *opaque = owner<OpaqueScrap>(stack);
  _vdatatagResizeVector(static_cast<void **>(_vdatatagRequireStorage(opaque->bytesLocation)),
               static_cast<int32_t *>(_vdatatagRequireStorage(opaque->countLocation)), size, 1);
}

void *opaqueBytes(vdelegatorStack *stack) {
  return vdatatagCellGet<void *>(_vdatatagRequireStorage(owner<OpaqueScrap>(stack)->bytesLocation));
}

// The buffer must have room for count bytes. It is left untouched when count is 0, and also when
// the range is refused, because the check comes before the copy.
void opaqueRead(vdelegatorStack *stack, uint32_t offset, uint32_t count, void *buffer) {
  if (char *from = blockRange(opaqueBytes(stack), opaqueSize(stack), offset, count)) std::memcpy(buffer, from, count);
}

// Writes only inside the present size; the block does not grow to fit. A writer calls
// opaqueSetSize first. memmove allows the source buffer to overlap the block.
void opaqueWrite(vdelegatorStack *stack, uint32_t offset, uint32_t count, const void *buffer) {
  if (char *to = blockRange(opaqueBytes(stack), opaqueSize(stack), offset, count)) std::memmove(to, buffer, count);
}

uint32_t sizedOpaqueBytes(SizedOpaqueScrap *opaque) {
  return _vdatatagCheckedCount(vdatatagGetSizedOpaqueSize(opaque->scrap.datatag));
}

// Zeroed like the other allocations, so bytes that a failed conversion did not reach read as 0.
void *sizedOpaqueAllocate(vdelegatorStack *stack) {
  auto *opaque = self<SizedOpaqueScrap>(stack);
  opaque->bytes = vmemAllocZeroed(sizedOpaqueBytes(opaque));
  return opaque->bytes;
}

// Used for both set and bind, since either way the argument is the address of the bytes. They are
// not cleared.
void sizedOpaqueTakeBytes(vdelegatorStack *stack, varglist *arguments) {
  auto *opaque = self<SizedOpaqueScrap>(stack);
  opaque->bytes = vargTakePointer(arguments, opaque->scrap.datatag);
}

size_t sizedOpaqueValueSize(vdelegatorStack *stack) { return sizedOpaqueBytes(self<SizedOpaqueScrap>(stack)); }

uint32_t sizedOpaqueSize(vdelegatorStack *stack) { return sizedOpaqueBytes(owner<SizedOpaqueScrap>(stack)); }

// The size is part of the datatag, so only a request for that same size is accepted.
void sizedOpaqueSetSize(vdelegatorStack *stack, uint32_t size) {
  if (size != sizedOpaqueSize(stack)) raiseRange("A sized opaque block's size cannot change");
}

void sizedOpaqueRead(vdelegatorStack *stack, uint32_t offset, uint32_t count, void *buffer) {
  if (char *from = blockRange(owner<SizedOpaqueScrap>(stack)->bytes, sizedOpaqueSize(stack), offset, count))
    std::memcpy(buffer, from, count);
}

void sizedOpaqueWrite(vdelegatorStack *stack, uint32_t offset, uint32_t count, const void *buffer) {
  if (char *to = blockRange(owner<SizedOpaqueScrap>(stack)->bytes, sizedOpaqueSize(stack), offset, count))
    std::memmove(to, buffer, count);
}

// ---- Dictionary ----------------------------------------------------------------------------------

struct DictScrap {
  vdatatagScrap scrap;
  // The record is not owned by the scrap: it is the caller's, or was handed to the caller by
  // dictAllocate.
  vdict *dictionary;
};

// A dictionary cell is a dictionary record: a datatag of another kind
// (which may name this scrap class) is refused before one is laid out or
// bound where that kind's alignment, not the record's, placed it.
void requireDictionary(const DictScrap *dict) {
  vdatatag *datatag = dict->scrap.datatag;
  if (!datatag || vdatatagGetKind(datatag) != vdatatagDICTIONARY)
    _vdatatagRaiseMismatched("Dict function called on non-Dict datatag", datatag);
}

// The dictionary is keyed by name, hence the name hash, which dictBindArgs uses as well. The
// caller owns the record.
void *dictAllocate(vdelegatorStack *stack) {
  auto *dict = self<DictScrap>(stack);
  dict->dictionary = vdictCreate(vnameHash);
  return dict->dictionary;
}

// The kind is checked before vdictInit, which writes a whole dictionary record at the location.
// The location is treated as raw storage: it starts as an empty dictionary, whatever was there.
void dictBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *dict = self<DictScrap>(stack);
  requireDictionary(dict);
  auto *storage = static_cast<vdict *>(_vdatatagRequireStorage(vargTakePointer(arguments, dict->scrap.datatag)));
  vdictInit(storage, vnameHash);
  dict->dictionary = storage;
}

// Unlike dictBindArgs, this keeps the record as it is, entries included, so it is the way to read
// or update an existing dictionary. A null address is accepted here and refused at the first
// access.
void dictSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *dict = self<DictScrap>(stack);
  dict->dictionary = static_cast<vdict *>(vargTakePointer(arguments, dict->scrap.datatag));
}

// This is the size of the record itself, the same for each dictionary datatag; the entries are
// held by the dictionary and do not count.
size_t dictValueSize(vdelegatorStack *stack) {
  requireDictionary(self<DictScrap>(stack));
  return vdatatagDICTIONARY_CELL_SIZE;
}

// How an entry is kept in its word: as its kind is kept (a 64-bit integer,
// which no word holds, is not kept).
vdatatagStorage entryWordOf(vdatatag *entry) {
  // The storage class decides which of the dictionary's accessors is used, so dictGet, dictSet and
  // dictIterValue must all choose through this function to agree on how a word was written.
  vdatatagStorage storage = vdatatagKindFactsOf(vdatatagGetKind(entry)).storage;
  return storage == vdatatagStorage::longlong ? vdatatagStorage::none : storage;
}

// The value scrap of an entry from its stored word, or null for the
// no-value markers (0x80000000, the smallest normal single, null).
vinstance *integerEntry(vdatatag *entry, int32_t stored) {
  if (stored == vdictABSENT_INTEGER) return nullptr;
  int kind = vdatatagGetKind(entry);
  alignas(8) unsigned char cell[8];
  // The word goes through a cell of the entry's own kind, so the new scrap is given the value as
  // that kind's cell reads it back.
  vdatatagCellPutInteger(kind, cell, stored);
  return vdatatagCreateValueScrap(entry, vdatatagCellGetInteger(kind, cell));
}
vinstance *realEntry(vdatatag *entry, float stored) {
  if (stored == vdictABSENT_FLOAT) return nullptr;
  return vdatatagCreateValueScrap(entry, static_cast<double>(stored));
}
// The word is a pointer in both cases that come here: the value itself for a pointer kind, or the
// address of the value's storage for an in-place kind. The value scrap takes either as its one
// argument.
vinstance *wordEntry(vdatatag *entry, const void *stored) {
  if (!stored) return nullptr;
  return vdatatagCreateValueScrap(entry, stored);
}

// The datatag is asked first, because the dictionary's words carry no type: without a declared
// entry there is no telling how to read the word, so the answer is null even if the name is
// present.
vinstance *dictGet(vdelegatorStack *stack, const vname *name) {
  auto *dict = owner<DictScrap>(stack);
  vdatatag *entry = vdatatagDictLookup(dict->scrap.datatag, name);
  if (!entry) return nullptr;
  const vdict *words = static_cast<vdict *>(_vdatatagRequireStorage(dict->dictionary));
  switch (entryWordOf(entry)) {
    case vdatatagStorage::integer:
      return integerEntry(entry, vdictGetInteger(words, name));
    case vdatatagStorage::real:
      return realEntry(entry, vdictGetFloat(words, name));
    case vdatatagStorage::pointer:
    case vdatatagStorage::inPlace:
      return wordEntry(entry, vdictGet(words, name));
    default:
      return nullptr;
  }
}

// A scrap handed in is always taken: an entry the datatag does not declare
// (or of a kind that cannot be stored) stores nothing, but its scrap is not
// left to leak.
void dictSet(vdelegatorStack *stack, const vname *name, vinstance *scrap) {
  vdatatagScrapGuard given(scrap);
  auto *dict = owner<DictScrap>(stack);
  vdatatag *entry = vdatatagDictLookup(dict->scrap.datatag, name);
  if (!entry) return;
  vdict *words = static_cast<vdict *>(_vdatatagRequireStorage(dict->dictionary));
  // Scratch space for one converted value. The new scrap writes here first and the result is then
  // moved into the dictionary's word, so a failed conversion leaves the old entry unchanged for
  // the integer, real and pointer cases.
  alignas(8) unsigned char cell[8] = {};
  switch (entryWordOf(entry)) {
    case vdatatagStorage::integer:
      // A null scrap stores the marker that integerEntry turns back into null, so the name stays
      // in the dictionary with no value.
      if (!scrap) return vdictSetInteger(words, name, vdictABSENT_INTEGER);
      convertInto(given.release(), boundTo(entry, cell));
      return vdictSetInteger(words, name, vdatatagCellGetInteger(vdatatagGetKind(entry), cell));
    case vdatatagStorage::real: {
      if (!scrap) return vdictSetFloat(words, name, vdictABSENT_FLOAT);
      convertInto(given.release(), boundTo(entry, cell));
      bool single = vdatatagGetKind(entry) == vdatatagSINGLE_FLOAT;
      // The cell has to be read at the width it was written: 4 bytes for a SingleFloat, 8 for the
      // other real kinds. Reading the wrong one would give an unrelated number.
      return vdictSetFloat(words, name, single ? vdatatagCellGet<float>(cell) : vdatatagCellGet<double>(cell));
    }
    case vdatatagStorage::pointer:
      if (!scrap) return vdictSet(words, name, nullptr);
      convertInto(given.release(), boundTo(entry, cell));
      return vdictSet(words, name, vdatatagCellGet<void *>(cell));
    case vdatatagStorage::inPlace: {
      if (!scrap) return vdictSet(words, name, nullptr);
      // The constness is removed because the entry's storage is about to be written in place.
      void *storage = const_cast<void *>(vdictGet(words, name));
      if (!storage) {
        vdatatagScrapGuard empty(vdatatagCreateEmptyScrap(entry));
        // The storage is entered in the dictionary before it is filled, so after a failed
        // conversion it can still be reached through the entry. Later sets of the same name reuse
        // it.
        vdictSet(words, name, vdatatagScrapAllocate(_vdatatagStackOf(empty.get())));
        return convertInto(given.release(), empty.release());
      }
      // A Compound entry is bound to its storage, so the update is written
      // there; the other kinds work on the storage they are given anyway.
      vinstance *target = vdatatagGetKind(entry) == vdatatagCOMPOUND ? boundTo(entry, storage)
                                                                     : vdatatagCreateValueScrap(entry, storage);
      return convertInto(given.release(), target);
    }
    default:
      return;
  }
}

void dictRemove(vdelegatorStack *stack, const vname *name) {
  vdict *words = static_cast<vdict *>(_vdatatagRequireStorage(owner<DictScrap>(stack)->dictionary));
  // Removing a name that is null or not present does nothing, so callers need not look it up
  // first.
  if (name && vdictContains(words, name)) vdictRemove(words, name);
}

// Names are collected first, so the removals stay out of the walk.
void dictClear(vdelegatorStack *stack) {
  vdict *words = static_cast<vdict *>(_vdatatagRequireStorage(owner<DictScrap>(stack)->dictionary));
  uint32_t count = vdictCount(words);
  if (count == 0) return;
  // Sized from the count taken just before the walk; the n < count test in the loop keeps the
  // writes inside this vector.
  auto **names = static_cast<const void **>(vmemAlloc(count * sizeof(void *)));
  uint32_t n = 0;
  vdictIterator walk;
  vdictInitIterator(&walk, words);
  while (vdictNext(&walk) && n < count) names[n++] = vdictIteratorKey(&walk);
  for (uint32_t i = 0; i < n; ++i) vdictRemove(words, names[i]);
  vmemFree(names);
}

// One walk over the dictionary's words, plus the scrap whose datatag says how to read each of
// them. The dictionary and the scrap have to outlive it.
struct DictScrapIter {
  vscrapIterator iterator;
  vdictIterator walk;
  DictScrap *dict;
  // Guards the walk: the key and the value are read from it only while this is 1, since before the
  // first step and after the last there is no entry to read.
  int positioned;  // 1 while on an entry
};

vclass *dictIterClass;

DictScrapIter *dictIterOf(vinstance *iterator) { return reinterpret_cast<DictScrapIter *>(iterator); }

void dictIterStart(vinstance *iterator, vdelegatorStack *stack) {
  // The superclass is looked up from dictIterClass and not from the iterator's own class. For an
  // instance of a subclass, the latter would lead back to this same function without end.
  vclassGetSlot(vclassGetSuperclass(dictIterClass), vscrapIteratorSLOT_START)(iterator, stack);
  DictScrapIter *walk = dictIterOf(iterator);
  walk->dict = owner<DictScrap>(stack);
  walk->positioned = 0;
  // The dictionary must have storage by now; a scrap that was given none raises Arg/Null at the
  // start of the walk and not at the first step.
  vdictInitIterator(&walk->walk, static_cast<vdict *>(_vdatatagRequireStorage(walk->dict->dictionary)));
}

// Clearing positioned makes a key or value request after the finish answer as if no entry had been
// reached.
void dictIterFinish(vinstance *iterator) {
  vclassGetSlot(vclassGetSuperclass(dictIterClass), vscrapIteratorSLOT_FINISH)(iterator);
  dictIterOf(iterator)->positioned = 0;
}

// The result of the step is both the answer and the new state, so after the last entry the key and
// the value are refused without a separate flag.
int dictIterNext(vinstance *iterator) {
  DictScrapIter *walk = dictIterOf(iterator);
  walk->positioned = vdictNext(&walk->walk);
  return walk->positioned;
}

const vname *dictIterKey(vinstance *iterator) {
  DictScrapIter *walk = dictIterOf(iterator);
  // Off an entry, the superclass's own key function decides what happens.
  if (!walk->positioned)
    return vclassGetSlot(vclassGetSuperclass(dictIterClass), vscrapDictionaryIteratorSLOT_KEY)(iterator);
  return static_cast<const vname *>(vdictIteratorKey(&walk->walk));
}

// Follows the rules of dictGet, but reads the word at the walk's position and so saves a second
// lookup in the dictionary. A name the datatag does not declare yields a null value, though its
// key is still answered.
vinstance *dictIterValue(vinstance *iterator) {
  DictScrapIter *walk = dictIterOf(iterator);
  if (!walk->positioned) return nullptr;
  auto *name = static_cast<const vname *>(vdictIteratorKey(&walk->walk));
  vdatatag *entry = vdatatagDictLookup(walk->dict->scrap.datatag, name);
  if (!entry) return nullptr;
  switch (entryWordOf(entry)) {
    case vdatatagStorage::integer:
      return integerEntry(entry, vdictIteratorInteger(&walk->walk));
    case vdatatagStorage::real:
      return realEntry(entry, vdictIteratorFloat(&walk->walk));
    case vdatatagStorage::pointer:
    case vdatatagStorage::inPlace:
      return wordEntry(entry, vdictIteratorValue(&walk->walk));
    default:
      return nullptr;
  }
}

vclass *vdatatagDictScrapIter() {
  // The class is built on the first call and kept in dictIterClass. The start, finish and key
  // functions rely on that variable to find the superclass, so they can run only on instances made
  // after the build.
  return vclassBuildOnce(&dictIterClass, vscrapGetDictionaryIteratorClass, vscrapDICTIONARY_ITERATOR_RECORD_SIZE,
                         sizeof(DictScrapIter), "vdatatagDictScrapIter",
                         vclassSlot(vscrapIteratorSLOT_START, dictIterStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, dictIterFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, dictIterNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, dictIterValue),
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, dictIterKey));
}

// ---- Compound ------------------------------------------------------------------------------------

struct CompoundScrap {
  vdatatagScrap scrap;
  // Address of the first member; the others follow at offsets that the iterator works out from the
  // member datatags.
  void *storage;
  // Bound members let a conversion write into the compound, which is what allocate and bind are
  // for. With 0, as after compoundSetFromArgs, members are made from their cells so that present
  // values can be read, since binding some kinds would clear them.
  int32_t byReference;  // 1: members are handed out bound to their cells
};

vclass *compoundScrapClass;

// The superclass sets up the object first; the default is set after it so that it is not
// overwritten.
void compoundInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(compoundScrapClass), vinstanceSLOT_INIT)(object);
  reinterpret_cast<CompoundScrap *>(object)->byReference = 1;
}

// The size comes from the member list, so a change in how members are laid out has to be made here
// and in compoundIterNext alike.
size_t compoundSize(CompoundScrap *compound) {
  return vdatatagGetCompoundSize(vdatatagGetCompoundMembers(compound->scrap.datatag));
}

// byReference is left at its initial 1, so the members of the zeroed block are handed out ready to
// be written.
void *compoundAllocate(vdelegatorStack *stack) {
  auto *compound = self<CompoundScrap>(stack);
  compound->storage = vmemAllocZeroed(compoundSize(compound));
  return compound->storage;
}

// The address is kept without a check; a null one raises Arg/Null when the first member's value is
// asked for.
void compoundBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *compound = self<CompoundScrap>(stack);
  compound->storage = vargTakePointer(arguments, compound->scrap.datatag);
}

void compoundSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *compound = self<CompoundScrap>(stack);
  compound->storage = vargTakePointer(arguments, compound->scrap.datatag);
  // The storage already holds values here. Handing out bound members would reset pointer cells and
  // dictionaries before they could be read.
  compound->byReference = 0;
}

size_t compoundValueSize(vdelegatorStack *stack) { return compoundSize(self<CompoundScrap>(stack)); }

struct CompoundIter {
  vscrapIterator iterator;
  CompoundScrap *compound;
  const vdatataglist *members;
  // Taken from the compound at the first step and not at the start; until then it is null and
  // index is -1.
  char *storage;
  int32_t index;   // -1 before the first member
  // True only between a value call and the next step, so a size is never applied to the wrong
  // member.
  bool sizeKnown;  // lastSize holds the size of the member at index
  size_t lastSize;
  size_t offset;  // of the member at index
};

vclass *compoundIterClass;

CompoundIter *compoundIterOf(vinstance *iterator) { return reinterpret_cast<CompoundIter *>(iterator); }

void compoundIterStart(vinstance *iterator, vdelegatorStack *stack) {
  vclassGetSlot(vclassGetSuperclass(compoundIterClass), vscrapIteratorSLOT_START)(iterator, stack);
  CompoundIter *walk = compoundIterOf(iterator);
  walk->compound = owner<CompoundScrap>(stack);
  walk->members = vdatatagGetCompoundMembers(walk->compound->scrap.datatag);
  walk->storage = nullptr;
  walk->index = -1;
  walk->sizeKnown = false;
  walk->lastSize = 0;
  walk->offset = 0;
}

// Offsets follow the layout of vdatatagGetCompoundSize.
int compoundIterNext(vinstance *iterator) {
  CompoundIter *walk = compoundIterOf(iterator);
  uint32_t count = vdatataglistCount(walk->members);
  // Widened to 64 bits so that index + 1 cannot overflow and the comparison is signed. With 3
  // members the index goes -1, 0, 1, 2, then 3 with answer 0, and further calls leave it at 3.
  if (static_cast<int64_t>(walk->index) + 1 >= count) {
    walk->index = static_cast<int32_t>(count);
    return 0;
  }
  ++walk->index;
  vdatatag *member = vdatataglistGet(walk->members, static_cast<uint32_t>(walk->index));
  if (walk->index == 0) {
    walk->storage = static_cast<char *>(walk->compound->storage);
    walk->offset = 0;
  } else {
    // The size of the member just left. compoundIterValue has usually measured it already; a
    // member that was skipped, or that gave no scrap, is measured here from its datatag.
    size_t previous =
        walk->sizeKnown ? walk->lastSize
                        : _vdatatagGetValueSize(vdatataglistGet(walk->members, static_cast<uint32_t>(walk->index - 1)));
    walk->offset = vdatatagNextOffset(walk->offset, previous, vdatatagGetAlignment(member));
  }
  walk->sizeKnown = false;
  return 1;
}

vinstance *compoundIterValue(vinstance *iterator) {
  CompoundIter *walk = compoundIterOf(iterator);
  // Before the first step and after the last one there is no member, and the answer is null.
  if (walk->index < 0 || static_cast<uint32_t>(walk->index) >= vdatataglistCount(walk->members)) return nullptr;
  vdatatag *member = vdatataglistGet(walk->members, static_cast<uint32_t>(walk->index));
  char *cell = static_cast<char *>(_vdatatagRequireStorage(walk->storage)) + walk->offset;
  vinstance *scrap = walk->compound->byReference ? boundTo(member, cell) : vdatatagCreateScrapFromCell(member, cell);
  // Kinds without a cell give a null scrap when read. The size is then left unknown and
  // compoundIterNext works it out.
  if (scrap) {
    // The guard covers the size request alone: if that raises, the new scrap is destroyed;
    // otherwise it is released to the caller.
    vdatatagScrapGuard made(scrap);
    walk->lastSize = vdatatagScrapGetSize(_vdatatagStackOf(scrap));
    walk->sizeKnown = true;
    made.release();
  }
  return scrap;
}

vclass *vdatatagCompoundIterator() {
  // Finish and the rest stay the superclass's: this iterator holds plain addresses and owns
  // nothing that would need releasing.
  return vclassBuildOnce(&compoundIterClass, vscrapGetCompoundIteratorClass, vscrapCOMPOUND_ITERATOR_RECORD_SIZE,
                         sizeof(CompoundIter), "vdatatagCompoundIterator",
                         vclassSlot(vscrapIteratorSLOT_START, compoundIterStart),
                         vclassSlot(vscrapIteratorSLOT_NEXT, compoundIterNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, compoundIterValue));
}

// ---- Union ---------------------------------------------------------------------------------------

struct UnionScrap {
  vdatatagScrap scrap;
  // Used only for a held value; selectorLocation then points here, while for a bound union it
  // points at the caller's variable.
  int32_t selector;  // inline
  int32_t *selectorLocation;
  void *member;  // the chosen member's cell
};

// Takes the selector's location first, then the member's. Neither is cleared or checked here; a
// null one raises Arg/Null on first use.
void unionBindArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *choice = self<UnionScrap>(stack);
  choice->selectorLocation = static_cast<int32_t *>(vargTakePointer(arguments, choice->scrap.datatag));
  choice->member = vargTakePointer(arguments, choice->scrap.datatag);
}

// The selector is given by value and the member by address, so changing the selector through this
// scrap does not reach the caller, but setting the value writes to the caller's memory.
void unionSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  auto *choice = self<UnionScrap>(stack);
  choice->selector = vargTakeInteger(arguments, choice->scrap.datatag);
  choice->selectorLocation = &choice->selector;
  choice->member = vargTakePointer(arguments, choice->scrap.datatag);
}

int32_t unionGetSelector(vdelegatorStack *stack) {
  return vdatatagCellGet<int32_t>(_vdatatagRequireStorage(owner<UnionScrap>(stack)->selectorLocation));
}

// Changes the selector alone. The member's cell keeps its bytes, so the value should be set
// afterwards to match the new choice.
void unionSetSelector(vdelegatorStack *stack, int32_t selector) {
  vdatatagCellPut(_vdatatagRequireStorage(owner<UnionScrap>(stack)->selectorLocation), selector);
}

// The member the selector chooses; a selector that chooses none is refused.
vdatatag *chosenMember(vdelegatorStack *stack) {
  vdatatag *member = vdatatagGetUnionMember(owner<UnionScrap>(stack)->scrap.datatag, unionGetSelector(stack));
  if (!member) raiseRange("No union member has the selector");
  return member;
}

vinstance *unionGetValue(vdelegatorStack *stack) {
  vdatatag *member = chosenMember(stack);
  return vdatatagCreateScrapFromCell(member, _vdatatagRequireStorage(owner<UnionScrap>(stack)->member));
}

void unionSetValue(vdelegatorStack *stack, vinstance *scrap) {
  vdatatagScrapGuard given(scrap);
  // Checked after the guard is in place. A union has no marker for a missing value, so null raises
  // Arg/Null.
  requireScrap(scrap);
  vdatatag *member = chosenMember(stack);
  convertInto(given.release(), boundTo(member, _vdatatagRequireStorage(owner<UnionScrap>(stack)->member)));
}

// ---- List --------------------------------------------------------------------------------------------

struct ListScrap {
  vdatatagScrap scrap;
  vinstance **begin;  // one datatag scrap per member, owned
  vinstance **end;
};

vclass *listScrapClass;

// Destroys every member scrap and sizes the vector to n empty entries.
void _vdatatagListScrapReset(ListScrap *list, size_t n) {
  for (vinstance **member = list->begin; member != list->end; ++member) {
    // The entry is nulled before its scrap is destroyed, so the list no longer refers to a scrap
    // that is going away.
    vinstance *gone = *member;
    *member = nullptr;
    if (gone) vinstanceDestroy(gone);
  }
  size_t length = static_cast<size_t>(list->end - list->begin);
  if (length != n) {
    if (n == 0) {
      vmemFree(list->begin);
      list->begin = list->end = nullptr;
      return;
    }
    auto **vector = static_cast<vinstance **>(vmemRealloc(list->begin, n * sizeof(vinstance *)));
    list->begin = vector;
    list->end = vector + length;
  }
  if (n) std::memset(list->begin, 0, n * sizeof(vinstance *));
  list->end = list->begin + n;
}

// Takes two arguments: the list of datatags and a nested argument list. The members draw from that
// same nested list one after another, each taking up where the one before it stopped, so they must
// be made in list order.
void listFill(vdelegatorStack *stack, varglist *arguments, vinstance *(*make)(vdatatag *datatag, varglist *arguments)) {
  auto *list = self<ListScrap>(stack);
  vdatataglist *datatags = vargTakeDatatagList(arguments, list->scrap.datatag);
  varglist *values = vargTakeArgumentList(arguments, list->scrap.datatag);
  uint32_t count = datatags ? vdatataglistCount(datatags) : 0;
  // The vector has its full length, all null, before the first member is made. If make raises for
  // member 2, members 0 and 1 are still owned by the list and the rest are skipped on destruction.
  _vdatatagListScrapReset(list, count);
  for (uint32_t i = 0; i < count; ++i) list->begin[i] = make(vdatataglistGet(datatags, i), values);
}

void listSetFromArgs(vdelegatorStack *stack, varglist *arguments) {
  listFill(stack, arguments, vdatatagCreateValueScrapV);
}

void listBindArgs(vdelegatorStack *stack, varglist *arguments) { listFill(stack, arguments, vdatatagCreateScrapOf); }

void listDestroy(vinstance *object) {
  // The members go first, while the object's fields can still be read; the superclass then
  // finishes the object.
  _vdatatagListScrapReset(reinterpret_cast<ListScrap *>(object), 0);
  vclassGetSlot(vclassGetSuperclass(listScrapClass), vinstanceSLOT_DESTROY)(object);
}

struct ListIter {
  vscrapIterator iterator;
  ListScrap *list;
  int32_t index;  // -1 before the first member
};

vclass *listIterClass;

ListIter *listIterOf(vinstance *iterator) { return reinterpret_cast<ListIter *>(iterator); }

void listIterStart(vinstance *iterator, vdelegatorStack *stack) {
  vclassGetSlot(vclassGetSuperclass(listIterClass), vscrapIteratorSLOT_START)(iterator, stack);
  listIterOf(iterator)->list = owner<ListScrap>(stack);
  listIterOf(iterator)->index = -1;
}

int listIterNext(vinstance *iterator) {
  ListIter *walk = listIterOf(iterator);
  auto count = static_cast<int64_t>(walk->list->end - walk->list->begin);
  // The index stops at the count. With 2 members it goes -1, 0, 1, 2 and the answers are 1, 1, 0;
  // later calls stay at 2 and answer 0.
  if (walk->index < count) ++walk->index;
  return walk->index < count;
}

// A reference: the list keeps its members.
vinstance *listIterValue(vinstance *iterator) {
  ListIter *walk = listIterOf(iterator);
  // Covers the positions before the first and after the last member, and a list that has become
  // shorter since the last step.
  if (walk->index < 0 || walk->index >= walk->list->end - walk->list->begin) return nullptr;
  return vscrapReferenceCreate(walk->list->begin[walk->index]);
}

vclass *vdatatagListScrapIter() {
  return vclassBuildOnce(&listIterClass, vscrapGetCompoundIteratorClass, vscrapCOMPOUND_ITERATOR_RECORD_SIZE,
                         sizeof(ListIter), "vdatatagListScrapIter",
                         vclassSlot(vscrapIteratorSLOT_START, listIterStart),
                         vclassSlot(vscrapIteratorSLOT_NEXT, listIterNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, listIterValue));
}

// ---- array of dictionaries -----------------------------------------------------------------------------

struct MyScrap {
  vdatatagScrap scrap;
  vinstance *delegate;  // its own, owned
  void *storage;        // one dictionary record per member
};

vclass *myScrapClass;

// Each scrap makes its own delegate here, so one exists before myNextDelegate is first asked.
void myInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(myScrapClass), vinstanceSLOT_INIT)(object);
  reinterpret_cast<MyScrap *>(object)->delegate = vinstanceCreate(vdatatagMyDelegate());
}

void myDestroy(vinstance *object) {
  auto *array = reinterpret_cast<MyScrap *>(object);
  if (vinstance *delegate = array->delegate) {
    // The field is cleared before the delegate is destroyed, so the scrap does not answer a dying
    // delegate.
    array->delegate = nullptr;
    vinstanceDestroy(delegate);
  }
  vclassGetSlot(vclassGetSuperclass(myScrapClass), vinstanceSLOT_DESTROY)(object);
}

// Answers the delegate when there is no previous one and null after that, which ends the chain at
// one.
vinstance *myNextDelegate(vinstance *object, vinstance *previous, int) {
  return previous ? nullptr : reinterpret_cast<MyScrap *>(object)->delegate;
}

// The array's length is the number of members in its Compound datatag, each of which describes one
// dictionary.
uint32_t memberCount(vdatatagScrap *scrap) { return vdatataglistCount(vdatatagGetCompoundMembers(scrap->datatag)); }

// Three members give a block of three dictionary records, all zero. mySet initializes record i as
// it binds to it.
void *myAllocate(vdelegatorStack *stack) {
  auto *array = self<MyScrap>(stack);
  array->storage = vmemAllocZeroed(_vdatatagCheckedProduct(memberCount(&array->scrap), vdatatagDICTIONARY_CELL_SIZE));
  return array->storage;
}

void myTakeStorage(vdelegatorStack *stack, varglist *arguments) {
  auto *array = self<MyScrap>(stack);
  array->storage = vargTakePointer(arguments, array->scrap.datatag);
}

size_t myValueSize(vdelegatorStack *stack) {
  return _vdatatagCheckedProduct(memberCount(&self<MyScrap>(stack)->scrap), vdatatagDICTIONARY_CELL_SIZE);
}

uint32_t myCount(vdelegatorStack *stack) { return memberCount(&owner<MyScrap>(stack)->scrap); }

void mySetCount(vdelegatorStack *stack, uint32_t count) {
  if (count != myCount(stack)) raiseRange("An array of dictionaries cannot change its count");
}

// Member i's datatag and the address of dictionary record i. A member of
// another kind (a Compound may name this scrap class whatever its members)
// would not fit its record and is refused.
vdatatag *myMember(vdelegatorStack *stack, uint32_t i, char **cell) {
  auto *array = owner<MyScrap>(stack);
  // Checked before the member list is read, so an index past the end raises Arg/Range and does not
  // reach vdatataglistGet.
  if (i >= myCount(stack)) raiseRange("Array index out of range");
  vdatatag *member = vdatataglistGet(vdatatagGetCompoundMembers(array->scrap.datatag), i);
  if (!member || vdatatagGetKind(member) != vdatatagDICTIONARY)
    _vdatatagRaiseMismatched("Array of dictionaries has a member that is not a dictionary", member);
  *cell = static_cast<char *>(_vdatatagRequireStorage(array->storage)) +
          static_cast<size_t>(i) * vdatatagDICTIONARY_CELL_SIZE;
  return member;
}

// Makes a value scrap on the record, which leaves its entries as they are; a bound scrap, as mySet
// uses, would empty the dictionary.
vinstance *myGet(vdelegatorStack *stack, uint32_t i) {
  char *cell = nullptr;
  vdatatag *member = myMember(stack, i, &cell);
  return vdatatagCreateValueScrap(member, static_cast<void *>(cell));
}

// Binding starts the record as an empty dictionary, so the item is replaced as a whole and not
// merged with earlier entries.
void mySet(vdelegatorStack *stack, uint32_t i, vinstance *scrap) {
  vdatatagScrapGuard given(scrap);
  char *cell = nullptr;
  vdatatag *member = myMember(stack, i, &cell);
  convertInto(given.release(), boundTo(member, cell));
}

// ---- classes ------------------------------------------------------------------------------------------

vclass *pointerScrapClass, *arrayScrapClass, *sizedArrayScrapClass, *opaqueScrapClass, *sizedOpaqueScrapClass,
    *dictScrapClass, *unionScrapClass;
vclass *opaqueDelegate, *sizedOpaqueDelegate, *dictDelegate, *arrayDelegate, *sizedArrayDelegate, *pointerDelegate,
    *compoundDelegate, *listDelegate, *unionDelegate, *myDelegate;

// The value operations a scrap class answers itself; a null one stays the
// base class's, which refuses. One step of the class's build.
struct ScrapSlots {
  // The order of these fields matters: the scrap classes below fill them by position. Set and bind
  // have the same function type, so swapping those two would compile.
  vdatatagScrapSetFromArgsFunc setFromArgs;
  vdatatagScrapAllocateFunc allocate;
  vdatatagScrapBindArgsFunc bindArgs;
  vdatatagScrapValueSizeFunc valueSize;

  void operator()(vclass *cls) const {
    if (setFromArgs) vclassSetSlot(cls, vdatatagScrapSLOT_SET_FROM_ARGS, setFromArgs);
    if (allocate) vclassSetSlot(cls, vdatatagScrapSLOT_ALLOCATE, allocate);
    if (bindArgs) vclassSetSlot(cls, vdatatagScrapSLOT_BIND_ARGS, bindArgs);
    if (valueSize) vclassSetSlot(cls, vdatatagScrapSLOT_VALUE_SIZE, valueSize);
  }
};

// A scrap class whose delegates `next` answers, with its value operations
// and any further steps.
template <class... Steps>
vclass *buildScrap(vclass **cache, const char *name, size_t instanceSize, vdelegatorNextDelegateFunc next,
                   const ScrapSlots &slots, const Steps &...steps) {
  return _vdatatagBuildScrapClass(cache, name, instanceSize, vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, next), slots,
                                  steps...);
}

// The array kind's four slots, as one step of a class's build.
auto arraySlots(vscrapArrayCountFunc count, vscrapArraySetCountFunc setCount, vscrapArrayGetFunc get,
                vscrapArraySetFunc set) {
  // Captures by value, because the returned step runs after this function's parameters are gone.
  return [=](vclass *cls) {
    vclassSetSlot(cls, vscrapArraySLOT_COUNT, count);
    vclassSetSlot(cls, vscrapArraySLOT_SET_COUNT, setCount);
    vclassSetSlot(cls, vscrapArraySLOT_GET, get);
    vclassSetSlot(cls, vscrapArraySLOT_SET, set);
  };
}

// The block kind's four slots, as one step of a class's build.
auto blockSlots(vscrapBlockSizeFunc size, vscrapBlockSetSizeFunc setSize, vscrapBlockReadFunc read,
                vscrapBlockWriteFunc write) {
  return [=](vclass *cls) {
    vclassSetSlot(cls, vscrapBlockSLOT_SIZE, size);
    vclassSetSlot(cls, vscrapBlockSLOT_SET_SIZE, setSize);
    vclassSetSlot(cls, vscrapBlockSLOT_READ, read);
    vclassSetSlot(cls, vscrapBlockSLOT_WRITE, write);
  };
}

}  // namespace

// ---- delegate classes ------------------------------------------------------------------------------------

vclass *vdatatagOpaqueDelegate(void) {
  return _vdatatagBuildDelegateClass(&opaqueDelegate, vscrapGetBlockClass, "vdatatagOpaqueDelegate",
                                     blockSlots(opaqueSize, opaqueSetSize, opaqueRead, opaqueWrite));
}

vclass *vdatatagSizedOpaqueDelegate(void) {
  return _vdatatagBuildDelegateClass(
      &sizedOpaqueDelegate, vscrapGetBlockClass, "vdatatagSizedOpaqueDelegate",
      blockSlots(sizedOpaqueSize, sizedOpaqueSetSize, sizedOpaqueRead, sizedOpaqueWrite));
}

vclass *vdatatagDictDelegate(void) {
  // The iterator class is an argument of this call, so it is built before the delegate class that
  // names it.
  return _vdatatagBuildDelegateClass(&dictDelegate, vscrapGetDictionaryClass, "vdatatagDictDelegate",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, vdatatagDictScrapIter()),
                                     vclassSlot(vscrapCompoundSLOT_CLEAR, dictClear),
                                     vclassSlot(vscrapDictionarySLOT_GET, dictGet),
                                     vclassSlot(vscrapDictionarySLOT_SET, dictSet),
                                     vclassSlot(vscrapDictionarySLOT_REMOVE, dictRemove));
}

vclass *vdatatagArrayDelegate(void) {
  return _vdatatagBuildDelegateClass(&arrayDelegate, vscrapGetArrayClass, "vdatatagArrayDelegate",
                                     arraySlots(arrayCount, arraySetCount, arrayGet, arraySet));
}

vclass *vdatatagSizedArrayDelegate(void) {
  return _vdatatagBuildDelegateClass(&sizedArrayDelegate, vscrapGetArrayClass, "vdatatagSizedArrayDelegate",
                                     arraySlots(sizedArrayCount, sizedArraySetCount, sizedArrayGet, sizedArraySet));
}

vclass *vdatatagMyDelegate(void) {
  return _vdatatagBuildDelegateClass(&myDelegate, vscrapGetArrayClass, "vdatatagMyDelegate",
                                     arraySlots(myCount, mySetCount, myGet, mySet));
}

vclass *vdatatagPointerDelegate(void) {
  return _vdatatagBuildDelegateClass(&pointerDelegate, vabstractPointer, "vdatatagPointerDelegate",
                                     vclassSlot(vabstractPointerSLOT_SET, pointerSet),
                                     vclassSlot(vabstractPointerSLOT_GET, pointerGet));
}

// Its clear and add stay the compound kind's, which refuse: converting into
// a compound goes member by member.
vclass *vdatatagCompoundDelegate(void) {
  return _vdatatagBuildDelegateClass(&compoundDelegate, vscrapGetCompoundClass, "vdatatagCompoundDelegate",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, vdatatagCompoundIterator()));
}

vclass *vdatatagListScrapDelegate(void) {
  return _vdatatagBuildDelegateClass(&listDelegate, vabstractArglist, "vdatatagListScrapDelegate",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, vdatatagListScrapIter()));
}

vclass *vdatatagUnionDelegate(void) {
  return _vdatatagBuildDelegateClass(&unionDelegate, vabstractUnion, "vdatatagUnionDelegate",
                                     vclassSlot(vabstractUnionSLOT_SET_SELECTOR, unionSetSelector),
                                     vclassSlot(vabstractUnionSLOT_GET_SELECTOR, unionGetSelector),
                                     vclassSlot(vabstractUnionSLOT_SET_VALUE, unionSetValue),
                                     vclassSlot(vabstractUnionSLOT_GET_VALUE, unionGetValue));
}

// ---- scrap classes ------------------------------------------------------------------------------------------

vclass *vdatatagPointerScrap(void) {
  return buildScrap(&pointerScrapClass, "vdatatagPointerScrap", sizeof(PointerScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_POINTER),
                    {pointerSetFromArgs, pointerAllocate, pointerBindArgs, pointerValueSize});
}

vclass *vdatatagArrayScrap(void) {
  // An Array has no single cell, its value being a count and a pointer, so allocate and the value
  // size are left to the base class, which refuses them. Opaque is built the same way.
  return buildScrap(&arrayScrapClass, "vdatatagArrayScrap", sizeof(ArrayScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_ARRAY), {arraySetFromArgs, nullptr, arrayBindArgs, nullptr});
}

vclass *vdatatagSizedArrayScrap(void) {
  return buildScrap(&sizedArrayScrapClass, "vdatatagSizedArrayScrap", sizeof(SizedArrayScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_SIZED_ARRAY),
                    {sizedArrayTakeCells, sizedArrayAllocate, sizedArrayTakeCells, sizedArrayValueSize});
}

vclass *vdatatagOpaqueScrap(void) {
  return buildScrap(&opaqueScrapClass, "vdatatagOpaqueScrap", sizeof(OpaqueScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_OPAQUE),
                    {opaqueSetFromArgs, nullptr, opaqueBindArgs, nullptr});
}

vclass *vdatatagSizedOpaqueScrap(void) {
  return buildScrap(&sizedOpaqueScrapClass, "vdatatagSizedOpaqueScrap", sizeof(SizedOpaqueScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_SIZED_OPAQUE),
                    {sizedOpaqueTakeBytes, sizedOpaqueAllocate, sizedOpaqueTakeBytes, sizedOpaqueValueSize});
}

vclass *vdatatagDictScrap(void) {
  return buildScrap(&dictScrapClass, "vdatatagDictScrap", sizeof(DictScrap), _vdatatagSharedNext(vdatatagDELEGATE_DICT),
                    {dictSetFromArgs, dictAllocate, dictBindArgs, dictValueSize});
}

vclass *vdatatagCompoundScrap(void) {
  // The extra step replaces the init function, so compoundInit can give byReference its default on
  // each new instance.
  return buildScrap(&compoundScrapClass, "vdatatagCompoundScrap", sizeof(CompoundScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_COMPOUND),
                    {compoundSetFromArgs, compoundAllocate, compoundBindArgs, compoundValueSize},
                    vclassSlot(vinstanceSLOT_INIT, compoundInit));
}

vclass *vdatatagUnionScrap(void) {
  // No allocate or value size: the selector and the member are two separate locations, and the
  // member's size depends on the choice.
  return buildScrap(&unionScrapClass, "vdatatagUnionScrap", sizeof(UnionScrap),
                    _vdatatagSharedNext(vdatatagDELEGATE_UNION), {unionSetFromArgs, nullptr, unionBindArgs, nullptr});
}

vclass *vdatatagListScrap(void) {
  // The destroy function is replaced because this scrap owns its members, unlike the scraps that
  // only point at a value.
  return buildScrap(&listScrapClass, "vdatatagListScrap", sizeof(ListScrap), _vdatatagSharedNext(vdatatagDELEGATE_LIST),
                    {listSetFromArgs, nullptr, listBindArgs, nullptr}, vclassSlot(vinstanceSLOT_DESTROY, listDestroy));
}

// Its one delegate is its own.
vclass *vdatatagMyScrap(void) {
  return buildScrap(&myScrapClass, "vdatatagMyScrap", sizeof(MyScrap), myNextDelegate,
                    {myTakeStorage, myAllocate, myTakeStorage, myValueSize}, vclassSlot(vinstanceSLOT_INIT, myInit),
                    vclassSlot(vinstanceSLOT_DESTROY, myDestroy));
}

// ---- where values are kept ------------------------------------------------------------------------------

bool _vdatatagPlaceOf(vinstance *object, _vdatatagPlace *place) {
  // Each class that keeps its value where it is read here is spawned
  // straight from the base class.
  if (!object || vclassGetSuperclass(object->isa) != vdatatagScrapClass()) return false;
  // The cast holds because the check above has shown that the class comes straight from the base
  // class, whose record begins each scrap structure.
  vdatatag *datatag = reinterpret_cast<vdatatagScrap *>(object)->datatag;
  if (!datatag) return false;
  int kind = vdatatagGetKind(datatag);
  // A datatag may name a different scrap class from its kind's. A Compound handled by the
  // array-of-dictionaries scrap has to be refused here: its second field is the delegate, which
  // would be read as the compound's storage.
  if (object->isa != _vdatatagScrapClassOfKind(kind)) return false;
  // Collected in a local and copied out only on success, so the caller's place is untouched when
  // the answer is false.
  _vdatatagPlace found{};
  found.datatag = datatag;
  switch (kind) {
    case vdatatagARRAY: {
      auto *array = reinterpret_cast<ArrayScrap *>(object);
      // The locations are null until a set or a bind has run, and without an element the item size
      // is 0, so there would be nothing to step through.
      if (!array->countLocation || !array->elementsLocation || !array->element) return false;
      found.count = array->countLocation;
      found.items = array->elementsLocation;
      found.itemSize = array->elementSize;
      break;
    }
    case vdatatagSIZED_ARRAY:
      found.cell = reinterpret_cast<SizedArrayScrap *>(object)->cells;
      break;
    case vdatatagCOMPOUND:
      found.cell = reinterpret_cast<CompoundScrap *>(object)->storage;
      break;
    case vdatatagLIST: {
      auto *list = reinterpret_cast<ListScrap *>(object);
      found.members = list->begin;
      // A list leaves early with true, because it has neither a cell nor a count and would fail
      // the final test. An empty list is still a valid place, with no members.
      found.memberCount = static_cast<uint32_t>(list->end - list->begin);
      *place = found;
      return true;
    }
    // Listed by name so that they do not fall into the default, which reads the scrap as a
    // vdatatagScalarScrap.
    case vdatatagOPAQUE:
    case vdatatagSIZED_OPAQUE:
    case vdatatagDICTIONARY:
    case vdatatagUNION:
      return false;
    default:  // the scalar scraps and the Pointer scrap
      found.cell = reinterpret_cast<vdatatagScalarScrap *>(object)->value;
      break;
  }
  // An Array passes through its count location, the other kinds through their cell; a scrap with
  // neither has not been given storage yet.
  if (!found.cell && !found.count) return false;
  *place = found;
  return true;
}
