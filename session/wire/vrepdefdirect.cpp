// Values written from memory and read into it without a scrap per item:
// the cells of datatag scraps (a statement's arguments, a handler's
// out-locations), native dictionaries, arrays and scrap holders, and the
// one-value kinds of any scrap. What is written and read is what the
// delegates write and read, through the same functions at the value's
// place (vrepdef_int.h), in the same order, with the same depth and budget
// checks; a value of any other make goes the scraps' way: a protocol scrap
// at its place, converted.
//
// A value is taken this way only when the conversion would take the same
// road: its walk has one object with a kind, the kind of the protocol
// scrap's delegate, copying itself the kind's own way; a datatag scrap only
// when its datatag is the one the bytes are typed by.
#include <cstdint>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"
#include "session/wire/vrepdef_testing.h"

namespace {

using At = _vrepdefAt;

bool directPaths = true;  // off only in tests that compare the two ways

// ---- what a value is made of --------------------------------------------------------------------

// The classes met often enough to be known by sight.
struct Known {
  vclass *nativeDictionary, *nativeArray, *nativeScrap, *nativeString, *typeable;
  vdelegatorNextDelegateFunc noDelegates;  // the next-delegate slot of a delegator without delegates
};

// Runtime classes live as long as the process: looked up once.
Known knownClasses;

void lookUpKnown() {
  knownClasses = Known{vscrapNativeDictionary(),
                       vscrapNativeArray(),
                       _vnatscrapScrap(),
                       vscrapNativeString(),
                       vscrapGetNativeTypeableClass(),
                       vclassGetSlot(vdelegatorGetClass(), vdelegatorSLOT_NEXT_DELEGATE)};
}

inline const Known &known() {
  if (!knownClasses.typeable) lookUpKnown();
  return knownClasses;
}

// Whether the object has no delegates: a walk from it visits it alone.
bool alone(const vinstance *object) {
  return vclassGetSlot(object->isa, vdelegatorSLOT_NEXT_DELEGATE) == known().noDelegates;
}

// The stack over the value positioned on the first object with a kind,
// and that kind, when no other object along the walk has one. A native
// typeable holding an object without delegates, and such an object
// itself, are seen at once; any other value is walked.
bool soleKind(vinstance *value, vdelegatorStack *stack, vclass **kind) {
  if (!value) return false;
  // Entries past the top are never read: they are set as the stack grows.
  stack->top = 0;
  stack->mark = -1;
  stack->entries[0] = value;
  if (value->isa == known().typeable) {
    vinstance *delegate = reinterpret_cast<vscrapNativeTypeableInstance *>(value)->delegate;
    if (delegate && alone(delegate)) {
      stack->top = 1;
      stack->entries[1] = delegate;
      *kind = vscrapClassGetKind(delegate->isa);
      return *kind != nullptr;
    }
  } else if (alone(value)) {
    *kind = vscrapClassGetKind(value->isa);
    return *kind != nullptr;
  }
  *kind = nullptr;
  vdelegatorInitStack(stack, value);
  do {
    vinstance *object = vdelegatorStackCurrent(stack);
    if ((*kind = object ? vscrapClassGetKind(object->isa) : nullptr)) break;
  } while (vdelegatorStepStack(stack, 0));
  if (!*kind) return false;
  vdelegatorStack rest = *stack;
  while (vdelegatorStepStack(&rest, 0))
    if (vscrapClassGetKind(vdelegatorStackCurrent(&rest)->isa)) return false;
  return true;
}

// Whether the object copies itself its kind's own way.
bool copiesAsItsKind(const vinstance *object, vclass *kind) {
  return vclassGetSlot(object->isa, vscrapSLOT_COPY_TO) == vclassGetSlot(kind, vscrapSLOT_COPY_TO);
}

template <int Index, class Fn, class... Arguments>
auto callOn(vdelegatorStack *stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  return vclassGetSlot(vdelegatorStackCurrent(stack)->isa, slot)(stack, arguments...);
}

// The datatag scrap a stack positioned on its delegate stands for, when its
// value lies where it can be read directly.
bool placeBelow(const vdelegatorStack &stack, _vdatatagPlace *place) {
  return stack.top >= 1 && stack.entries[stack.top - 1]->isa != known().typeable &&
         _vdatatagPlaceOf(stack.entries[stack.top - 1], place);
}

bool selfDescribed(vdatatag *datatag) {
  return datatag == _vrepdefEncodedArray() || datatag == _vrepdefEncodedDictionary();
}

// The cells of a Compound's members follow the layout of
// vdatatagGetCompoundSize.
template <class Each>
void forEachMember(vdatatag *compound, char *cell, Each each) {
  const vdatataglist *members = vdatatagGetCompoundMembers(compound);
  size_t offset = 0;
  size_t size = 0;
  for (uint32_t i = 0; i < vdatataglistCount(members); ++i) {
    vdatatag *member = vdatataglistGet(members, i);
    offset = i ? vdatatagNextOffset(offset, size, vdatatagGetAlignment(member)) : 0;
    size = _vdatatagCellSize(member);
    each(member, cell + offset);
  }
}

// ---- writing --------------------------------------------------------------------------------------

bool putDirect(const At &at, vinstance *value);
bool putKinded(const At &at, vdelegatorStack *stack, vclass *kind);

// The scraps' way: the value converted into a protocol scrap at its place.
void putConverted(const At &at, vinstance *value) {
  vdatatagScrapGuard item(_vrepdefScrapAt(at));
  vscrapConvert(_vdatatagStackOf(value), _vdatatagStackOf(item.get()));
}

void putValueOf(const At &at, vinstance *value) {
  if (!directPaths || !putDirect(at, value)) putConverted(at, value);
}

// An item handed on by a container; a null one is refused as the
// containers' copies refuse it.
vinstance *requireItem(vinstance *item) {
  if (!item) _vexGenerate(&vexArgNullClass, vexSetMessage, "Compound answered no item", vexEND);
  return item;
}

// ---- the one-value kinds, by family ---------------------------------------------------------

// Writes a one-value kind from a source of values: a cell, or an object's
// get.
template <class Source>
void putOne(const At &at, const Source &from) {
  switch (_vrepdefFamilyOf(at.datatag)) {
    case _vrepdefBOOLEAN:
      return _vrepdefPutBoolean(at, from.boolean());
    case _vrepdefCHARACTER:
      return _vrepdefPutCharacter(at, from.character());
    case _vrepdefINTEGER:
      return _vrepdefPutInteger(at, from.integer(vdatatagGetKind(at.datatag)));
    case _vrepdefLONGLONG:
      return _vrepdefPutLonglong(at, from.longlong());
    case _vrepdefFIXED:
      return _vrepdefPutFixed(at, from.fixed());
    case _vrepdefREAL:
      return _vrepdefPutReal(at, from.real(vdatatagGetKind(at.datatag)));
    case _vrepdefSTRING:
      return from.writeString(at);
    default:
      return _vrepdefPutTag(at, from.tag());
  }
}

// Reads a one-value kind into a sink of values: a cell, or an object's set.
template <class Sink>
void getOne(const At &at, const Sink &into) {
  switch (_vrepdefFamilyOf(at.datatag)) {
    case _vrepdefBOOLEAN:
      return into.boolean(_vrepdefGetBoolean(at));
    case _vrepdefCHARACTER:
      return into.character(_vrepdefGetCharacter(at) & 0xFF);
    case _vrepdefINTEGER:
      return into.integer(vdatatagGetKind(at.datatag), _vrepdefGetInteger(at));
    case _vrepdefLONGLONG:
      return into.longlong(_vrepdefGetLonglong(at));
    case _vrepdefFIXED:
      return into.fixed(_vrepdefGetFixed(at));
    case _vrepdefREAL:
      return into.real(vdatatagGetKind(at.datatag), _vrepdefGetReal(at));
    case _vrepdefSTRING:
      return into.readString(at);
    default:
      return into.tag(_vrepdefGetTag(at));
  }
}

// The value cell of a datatag scrap, read as its get reads it and written
// as its set writes it (with the set's range checks).
struct Cell {
  void *cell;
  int32_t boolean() const { return vdatatagCellGet<int32_t>(cell); }
  int character() const { return vdatatagCellGet<uint8_t>(cell); }
  int32_t integer(int kind) const { return vdatatagCellGetInteger(kind, cell); }
  int64_t longlong() const { return vdatatagCellGet<int64_t>(cell); }
  vfixed fixed() const { return vdatatagCellGet<vfixed>(cell); }
  double real(int kind) const {
    return kind == vdatatagSINGLE_FLOAT ? vdatatagCellGet<float>(cell) : vdatatagCellGet<double>(cell);
  }
  // A null string reads as the empty one.
  void writeString(const At &at) const {
    auto *text = vdatatagCellGet<const char *>(cell);
    _vrepdefPutText(at, text ? text : "", text ? vstrLength(text) : 0);
  }
  const vname *tag() const { return vdatatagCellGet<const vname *>(cell); }

  void boolean(int32_t value) const { vdatatagCellPut(cell, value); }
  void character(int value) const { vdatatagCellPut(cell, static_cast<uint8_t>(value)); }
  void integer(int kind, int32_t value) const { _vdatatagCellSetInteger(kind, cell, value); }
  void longlong(int64_t value) const { vdatatagCellPut(cell, value); }
  void fixed(vfixed value) const { vdatatagCellPut(cell, value); }
  void real(int kind, double value) const { _vdatatagCellSetReal(kind, cell, value); }
  // The string that was in the cell is its owner's. Bytes of the internal
  // set are the string as they are.
  void readString(const At &at) const {
    int set;
    uint32_t count;
    const char *bytes = _vrepdefReadStringBytes(at, &set, &count);
    vdatatagCellPut(cell, set == 3 ? vstrFromBytes(bytes, count)
                                   : vstrFromScribe(_vrepdefScribeOf(at.scrap, set, bytes, count), nullptr));
  }
  void tag(const vname *value) const { vdatatagCellPut(cell, value); }
};

// An object of the kind, by its get and set; a native string's text is
// written as it lies.
struct Slots {
  vdelegatorStack *stack;
  int32_t boolean() const { return callOn(stack, vscrapBooleanSLOT_GET); }
  int character() const { return callOn(stack, vscrapCharacterSLOT_GET) & 0xFF; }
  int32_t integer(int) const { return callOn(stack, vscrapIntegerSLOT_GET); }
  int64_t longlong() const { return callOn(stack, vabstractLonglongSLOT_GET); }
  vfixed fixed() const { return callOn(stack, vscrapFixedSLOT_GET); }
  double real(int) const { return callOn(stack, vscrapFloatSLOT_GET); }
  void writeString(const At &at) const {
    vinstance *object = vdelegatorStackCurrent(stack);
    if (object->isa != known().nativeString) return _vrepdefPutScribe(at, callOn(stack, vscrapStringSLOT_GET));
    auto *native = reinterpret_cast<vscrapNativeStringInstance *>(object);
    _vrepdefPutText(at, native->text, native->literal ? std::strlen(native->text) : vstrLength(native->text));
  }
  const vname *tag() const { return callOn(stack, vscrapTagSLOT_GET); }

  void boolean(int32_t value) const { callOn(stack, vscrapBooleanSLOT_SET, value); }
  void character(int value) const { callOn(stack, vscrapCharacterSLOT_SET, value); }
  void integer(int, int32_t value) const { callOn(stack, vscrapIntegerSLOT_SET, value); }
  void longlong(int64_t value) const { callOn(stack, vabstractLonglongSLOT_SET, value); }
  void fixed(vfixed value) const { callOn(stack, vscrapFixedSLOT_SET, value); }
  void real(int, double value) const { callOn(stack, vscrapFloatSLOT_SET, value); }
  void readString(const At &at) const { callOn(stack, vscrapStringSLOT_SET, _vrepdefGetString(at)); }
  void tag(const vname *value) const { callOn(stack, vscrapTagSLOT_SET, value); }
};

// ---- writing from cells --------------------------------------------------------------------------

// A datatag scrap's value of the place's datatag, from its cell.
void putCell(const At &at, const void *cell) {
  _vrepdefFamily family = _vrepdefFamilyOf(at.datatag);
  if (_vrepdefOneValue(family)) return putOne(at, Cell{const_cast<void *>(cell)});
  if (family == _vrepdefCOMPOUND)
    return forEachMember(at.datatag, const_cast<char *>(static_cast<const char *>(cell)),
                         [&](vdatatag *member, char *memberCell) { putCell(_vrepdefEnter(at, member, 0), memberCell); });
  vdatatagScrapGuard value(vdatatagCreateScrapFromCell(at.datatag, const_cast<void *>(cell)));
  putConverted(at, requireItem(value.get()));
}

// The elements of an Array (or SizedArray) value from `count` cells of
// `size` bytes.
void putCells(const At &at, uint32_t count, const char *cells, size_t size) {
  vdatatag *element = nullptr;
  uint8_t elementType = _vrepdefPutArrayHeader(at, count, &element);
  for (uint32_t i = 0; i < count; ++i) putCell(_vrepdefEnter(at, element, elementType), cells + i * size);
}

// Whether putCell writes (and getCell reads) a value of the datatag
// without a scrap: the one-value kinds and Compound.
bool inCells(const vdatatag *datatag) {
  _vrepdefFamily family = _vrepdefFamilyOf(datatag);
  return _vrepdefOneValue(family) || family == _vrepdefCOMPOUND;
}

// A datatag scrap's value, when its cells can be read as they are: an
// Array's count is not negative and its elements are there, a SizedArray
// has an element, any other kind is one putCell writes.
bool putPlace(const At &at, const _vdatatagPlace &place) {
  int kind = vdatatagGetKind(place.datatag);
  switch (kind) {
    case vdatatagARRAY: {
      int32_t count = vdatatagCellGet<int32_t>(place.count);
      auto *items = vdatatagCellGet<const char *>(place.items);
      if (count < 0 || (count > 0 && !items)) return false;
      putCells(at, static_cast<uint32_t>(count), items, place.itemSize);
      return true;
    }
    case vdatatagSIZED_ARRAY: {
      vdatatag *element = vdatatagGetSizedArrayElement(place.datatag);
      int32_t count = vdatatagGetSizedArrayCount(place.datatag);
      if (!element || count < 0) return false;
      putCells(at, static_cast<uint32_t>(count), static_cast<const char *>(place.cell), _vdatatagCellSize(element));
      return true;
    }
    default:
      if (!inCells(place.datatag)) return false;
      putCell(at, place.cell);
      return true;
  }
}

// A dictionary's entries in the order its iterator gives them: a native
// one's read in place, any other's through its iterator.
void putDictionary(const At &at, vdelegatorStack *source) {
  uint32_t headerEnd;
  _vrepdefPutDictionaryHeader(at, &headerEnd);
  auto entry = [&](const vname *name, vinstance *value) {
    vdatatag *datatag = _vrepdefPutEntryName(at, name);
    putValueOf(_vrepdefEnter(at, datatag, 0), value);
  };
  vinstance *object = vdelegatorStackCurrent(source);
  if (object->isa == known().nativeDictionary) {
    vdictIterator walk;
    vdictInitIterator(&walk, &reinterpret_cast<vscrapNativeDictionaryInstance *>(object)->entries);
    while (vdictNext(&walk))
      entry(static_cast<const vname *>(vdictIteratorKey(&walk)),
            requireItem(static_cast<vinstance *>(const_cast<void *>(vdictIteratorValue(&walk)))));
  } else {
    vinstanceGuard items(vscrapCompoundIteratorCreate(*source));
    while (vscrapIteratorNext(items.get())) {
      const vname *name = vscrapIteratorKey(items.get());
      vdatatagScrapGuard value(requireItem(vscrapIteratorValue(items.get())));
      entry(name, value.get());
    }
    vscrapIteratorDestroy(items.release());
  }
  // The length covers the entries once they are all there.
  _vrepdefPatchDictionary(at, headerEnd);
}

void putArray(const At &at, vdelegatorStack *source) {
  uint32_t count = callOn(source, vscrapArraySLOT_COUNT);
  vdatatag *element = nullptr;
  uint8_t elementType = _vrepdefPutArrayHeader(at, count, &element);
  vinstance *object = vdelegatorStackCurrent(source);
  if (object->isa == known().nativeArray) {
    auto *array = reinterpret_cast<vscrapNativeArrayInstance *>(object);
    for (uint32_t i = 0; i < count; ++i) putValueOf(_vrepdefEnter(at, element, elementType), requireItem(array->begin[i]));
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    vdatatagScrapGuard item(requireItem(callOn(source, vscrapArraySLOT_GET, i)));
    putValueOf(_vrepdefEnter(at, element, elementType), item.get());
  }
}

// A scrap holding a value: the value, self-described. The datatag of a
// value of one kind comes from the kind, that of any other from a walk.
void putScrap(const At &at, vdelegatorStack *source) {
  vinstance *object = vdelegatorStackCurrent(source);
  vdatatagScrapGuard taken;
  vinstance *held;
  if (object->isa == known().nativeScrap) {
    held = reinterpret_cast<_vnatscrapScrapInstance *>(object)->value;
  } else {
    taken.reset(callOn(source, vabstractScrapSLOT_GET));
    held = taken.get();
  }
  if (!held) _vrepdefRefuse(at.scrap, &vexArgNullClass, "No value to encode");
  uint32_t header = _vrepdefOpenScrapValue(at);
  vdelegatorStack stack;
  vclass *kind;
  vdatatag *datatag = soleKind(held, &stack, &kind) ? _vrepdefDatatagOfKind(kind) : nullptr;
  if (!datatag) {
    At item = _vrepdefPutScrapReference(at, _vrepdefFindDatatagFor(at.scrap, _vdatatagStackOf(held)));
    putValueOf(item, held);
  } else {
    At item = _vrepdefPutScrapReference(at, datatag);
    if (!directPaths || !putKinded(item, &stack, kind)) putConverted(item, held);
  }
  _vrepdefCloseScrapValue(at, header);
}

bool putDirect(const At &at, vinstance *value) {
  vdelegatorStack stack;
  vclass *kind;
  return at.datatag && soleKind(value, &stack, &kind) && putKinded(at, &stack, kind);
}

// A value of one kind, on the stack positioned on its object of that kind.
bool putKinded(const At &at, vdelegatorStack *source, vclass *kind) {
  vdelegatorStack &stack = *source;
  _vdatatagPlace place;
  if (placeBelow(stack, &place) && place.datatag == at.datatag && putPlace(at, place)) return true;
  if (kind != _vrepdefKindOf(at.datatag) || !copiesAsItsKind(vdelegatorStackCurrent(&stack), kind)) return false;
  _vrepdefFamily family = _vrepdefFamilyOf(at.datatag);
  if (_vrepdefOneValue(family)) {
    putOne(at, Slots{&stack});
    return true;
  }
  switch (family) {
    case _vrepdefDICTIONARY:
      if (selfDescribed(at.datatag)) return false;
      putDictionary(at, &stack);
      return true;
    case _vrepdefARRAY:
      if (selfDescribed(at.datatag)) return false;
      putArray(at, &stack);
      return true;
    case _vrepdefSCRAP:
      putScrap(at, &stack);
      return true;
    default:
      return false;
  }
}

// ---- reading into datatag scraps -------------------------------------------------------------------

// The scraps' way: a protocol scrap at the place converted into the
// destination.
void getConverted(const At &at, vinstance *destination) {
  vdatatagScrapGuard item(_vrepdefScrapAt(at));
  vscrapConvert(_vdatatagStackOf(item.get()), _vdatatagStackOf(destination));
}

// Into a cell of the place's datatag, as a datatag scrap bound to it
// stores the value.
void getCell(const At &at, void *cell) {
  _vrepdefFamily family = _vrepdefFamilyOf(at.datatag);
  if (_vrepdefOneValue(family)) return getOne(at, Cell{cell});
  if (family == _vrepdefCOMPOUND)
    return forEachMember(at.datatag, static_cast<char *>(cell),
                         [&](vdatatag *member, char *memberCell) { getCell(_vrepdefEnter(at, member, 0), memberCell); });
  vdatatagScrapGuard bound(vdatatagCreateBoundScrap(at.datatag, cell));
  getConverted(at, bound.get());
}

void getPlace(const At &at, const _vdatatagPlace &place) {
  uint8_t elementType;
  vdatatag *element;
  uint32_t count = _vrepdefGetArrayHeader(at, &elementType, &element);
  char *cells;
  size_t size;
  if (vdatatagGetKind(place.datatag) == vdatatagARRAY) {
    _vdatatagResizeVector(place.items, place.count, count, place.itemSize);
    cells = vdatatagCellGet<char *>(place.items);
    size = place.itemSize;
  } else {
    cells = static_cast<char *>(place.cell);
    size = _vdatatagCellSize(element);
  }
  for (uint32_t i = 0; i < count; ++i) getCell(_vrepdefEnter(at, element, elementType), cells + i * size);
}

// Whether a destination's value is read in place: a datatag scrap of the
// place's datatag with its cells ready (an Array, a SizedArray with an
// element, any other kind one getCell reads).
bool readsInPlace(const At &at, vinstance *destination, _vdatatagPlace *place) {
  if (!_vdatatagPlaceOf(destination, place) || place->datatag != at.datatag) return false;
  switch (vdatatagGetKind(at.datatag)) {
    case vdatatagARRAY:
      return true;
    case vdatatagSIZED_ARRAY:
      return vdatatagGetSizedArrayElement(at.datatag) && vdatatagGetSizedArrayCount(at.datatag) >= 0 && place->cell;
    default:
      return inCells(at.datatag);
  }
}

void getInto(const At &at, vinstance *destination) {
  _vdatatagPlace place;
  if (!readsInPlace(at, destination, &place)) return getConverted(at, destination);
  if (_vrepdefFamilyOf(at.datatag) == _vrepdefARRAY) return getPlace(at, place);
  getCell(at, place.cell);
}

// ---- reading into native scraps --------------------------------------------------------------------

vinstance *getNative(const At &at);
void fillTypeable(const At &at, vinstance *typeable);

// An untyped native typeable: one a container made empty for an item, or
// a scrap holder for its value, which a value is read into in place.
bool emptyTypeable(const vinstance *object) {
  return object->isa == known().typeable && !reinterpret_cast<const vscrapNativeTypeableInstance *>(object)->delegate;
}

// Whether a value of the place's datatag is read straight into an object
// of the class, which is of the protocol scrap's kind: any one-value kind
// by its set, and the native dictionaries, arrays and scrap holders.
bool fillable(const At &at, const vclass *cls) {
  _vrepdefFamily family = _vrepdefFamilyOf(at.datatag);
  if (_vrepdefOneValue(family)) return true;
  switch (family) {
    case _vrepdefDICTIONARY:
      return !selfDescribed(at.datatag) && cls == known().nativeDictionary;
    case _vrepdefARRAY:
      return !selfDescribed(at.datatag) && cls == known().nativeArray;
    case _vrepdefSCRAP:
      return cls == known().nativeScrap;
    default:
      return false;
  }
}

// The value of a Scrap value, read into an untyped native typeable.
void getHeld(const At &at, vinstance *typeable) {
  uint32_t end = _vrepdefGetScrapLength(at);
  vblock *block = at.scrap->block;
  _vrepdefHeldEnd hold{block, block->end};
  vblockSetEnd(block, end);
  _vrepdefDatatagGuard datatag(_vrepdefReadTagAt(at.scrap, at.depth));
  fillTypeable(_vrepdefEnter(at, datatag.get(), 0), typeable);
  vblockConsume(block, end - block->start);
}

// Reads the value into the object a stack is positioned on (fillable).
void fill(const At &at, vdelegatorStack *into) {
  _vrepdefFamily family = _vrepdefFamilyOf(at.datatag);
  if (_vrepdefOneValue(family)) return getOne(at, Slots{into});
  switch (family) {
    case _vrepdefDICTIONARY: {
      callOn(into, vscrapCompoundSLOT_CLEAR);
      _vrepdefDictionaryRead read;
      _vrepdefOpenDictionary(at, &read);
      struct Close {
        _vrepdefScrapInstance *scrap;
        const _vrepdefDictionaryRead &read;
        ~Close() { _vrepdefCloseDictionary(scrap, read); }
      } close{at.scrap, read};
      while (at.scrap->block->start < read.end) {
        const vname *key;
        vdatatag *entry = _vrepdefGetEntryName(at, &key);
        callOn(into, vscrapDictionarySLOT_SET, key, getNative(_vrepdefEnter(at, entry, 0)));
      }
      return;
    }
    case _vrepdefARRAY: {
      uint8_t elementType;
      vdatatag *element;
      uint32_t count = _vrepdefGetArrayHeader(at, &elementType, &element);
      callOn(into, vscrapArraySLOT_SET_COUNT, count);
      // The items the count made are read into where they stand; any
      // other is replaced.
      auto *array = reinterpret_cast<vscrapNativeArrayInstance *>(vdelegatorStackCurrent(into));
      for (uint32_t i = 0; i < count; ++i) {
        At item = _vrepdefEnter(at, element, elementType);
        if (emptyTypeable(array->begin[i]))
          fillTypeable(item, array->begin[i]);
        else
          callOn(into, vscrapArraySLOT_SET, i, getNative(item));
      }
      return;
    }
    case _vrepdefSCRAP: {
      auto *holder = reinterpret_cast<_vnatscrapScrapInstance *>(vdelegatorStackCurrent(into));
      if (holder->value && emptyTypeable(holder->value)) return getHeld(at, holder->value);
      vinstanceGuard held(vinstanceCreate(known().typeable));
      getHeld(at, held.get());
      return callOn(into, vabstractScrapSLOT_SET, held.release());
    }
    default:  // not fillable
      return;
  }
}

// Reads the value at the place into an untyped native typeable, as a
// conversion into it would: it takes on the kind and is filled.
void fillTypeable(const At &at, vinstance *typeable) {
  vclass *kind = _vrepdefKindOf(at.datatag);
  // A one-value kind is read into whatever class the typeable takes on; a
  // container only into the native classes it is read into in place.
  bool oneValue = _vrepdefOneValue(_vrepdefFamilyOf(at.datatag));
  vdelegatorStack stack;
  stack.top = 0;
  stack.mark = -1;
  stack.entries[0] = typeable;
  if (!kind || (!oneValue && !fillable(at, vscrapGetNativeClass(kind))) ||
      !vclassGetSlot(known().typeable, vscrapTypeableSLOT_ENTYPE)(&stack, kind))
    return getConverted(at, typeable);
  // On the delegate the typeable took on, as a walk would find it.
  stack.top = 1;
  stack.entries[1] = reinterpret_cast<vscrapNativeTypeableInstance *>(typeable)->delegate;
  fill(at, &stack);
}

// A new native typeable holding the value at the place, as a native
// container makes of an item it is handed.
vinstance *getNative(const At &at) {
  vinstanceGuard made(vinstanceCreate(known().typeable));
  fillTypeable(at, made.get());
  return made.release();
}

// ---- the whole value ---------------------------------------------------------------------------------

// Runs a direct encoding or decoding; what it raises is reported as the
// conversion would report it: Scrap/CannotConvert from the one stack to the
// other.
template <class Body>
void asConversion(const vdelegatorStack &from, const vdelegatorStack &to, Body body) {
  bool failed = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    failed = true;
    vexDISCARD();
  } vexEND_HANDLING;
  if (failed) _vexGenerate(&vscrapCannotConvertClass, _vscrapSetExceptionFrom, &from, _vscrapSetExceptionTo, &to, vexEND);
}

// A list-mode protocol scrap and the datatag List scrap of a statement's
// or a handler's arguments, with a member for each datatag of the list:
// `each` moves one member's value, at its place, one way or the other.
template <class Each>
bool eachArgument(_vrepdefScrapInstance *wire, vinstance *object, const vdelegatorStack &from,
                  const vdelegatorStack &to, Each each) {
  auto *list = static_cast<const vdatataglist *>(wire->engine.type);
  _vdatatagPlace place;
  if (!list || !_vdatatagPlaceOf(object, &place) || vdatatagGetKind(place.datatag) != vdatatagLIST ||
      place.memberCount != vdatataglistCount(list))
    return false;
  At at = _vrepdefAtOf(wire);
  asConversion(from, to, [&] {
    for (uint32_t i = 0; i < place.memberCount; ++i) each(_vrepdefEnter(at, vdatataglistGet(list, i), 0), place.members[i]);
  });
  return true;
}

// A whole value, directly: an argument list member by member, any other
// value by `single` at the protocol scrap's own place. False, with nothing
// done, when the value takes the scraps' way.
template <class Each, class Single>
bool wholeValue(_vrepdefScrapInstance *wire, vinstance *object, const vdelegatorStack &from,
                const vdelegatorStack &to, Each each, Single single) {
  if (!object || !directPaths) return false;
  if (wire->engine.mode == 1) return eachArgument(wire, object, from, to, each);
  At at = _vrepdefAtOf(wire);
  return at.datatag && single(at);
}

}  // namespace

void _vrepdefPutValue(const _vrepdefAt &at, vinstance *value) {
  vdatatagScrapGuard given(value);
  putValueOf(at, value);
}

bool _vrepdefEncodeDirect(_vrepdefScrapInstance *wire, vdelegatorStack value) {
  vinstance *object = vdelegatorStackCurrent(&value);
  vdelegatorStack to = _vdatatagStackOf(reinterpret_cast<vinstance *>(wire));
  return wholeValue(wire, object, value, to, putValueOf, [&](const At &at) {
    bool handled = false;
    asConversion(value, to, [&] { handled = putDirect(at, object); });
    return handled;
  });
}

bool _vrepdefDecodeDirect(_vrepdefScrapInstance *wire, vdelegatorStack destination) {
  vinstance *object = vdelegatorStackCurrent(&destination);
  vdelegatorStack from = _vdatatagStackOf(reinterpret_cast<vinstance *>(wire));
  return wholeValue(wire, object, from, destination, getInto, [&](const At &at) {
    _vdatatagPlace place;
    if (readsInPlace(at, object, &place)) {
      asConversion(from, destination, [&] { getInto(at, object); });
      return true;
    }
    // A native typeable, untyped or of the kind, or an object of the kind.
    vclass *kind = _vrepdefKindOf(at.datatag);
    if (!kind) return false;
    vdelegatorStack into = destination;
    if (!vdelegatorSeekClass(&into, vscrapGetConvertibleClass())) return false;
    vinstance *convertible = vdelegatorStackCurrent(&into);
    if (emptyTypeable(convertible)) {
      if (!fillable(at, vscrapGetNativeClass(kind))) return false;
      asConversion(from, destination, [&] { fillTypeable(at, convertible); });
      return true;
    }
    into = destination;
    if (!vdelegatorSeekClass(&into, kind) || !fillable(at, vdelegatorStackCurrent(&into)->isa)) return false;
    asConversion(from, destination, [&] { fill(at, &into); });
    return true;
  });
}

void _vrepdefUseDirectPaths(int on) { directPaths = on != 0; }
