// Resource scraps: the two scrap classes over resources and array elements,
// their per-type delegates and the dictionary iterator, and the scrap slots
// of the b-tree operation table.
#define vexMODULE_NAME "vresource"

#include "resource/btree/vresscrap.h"

#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"

namespace {

// ---- classes and shared delegates ------------------------------------------------------
//
// Built on first use and kept for the process, like every class.

vclass *scrapClass;
// Stays null until buildElementScrapClass has made every element delegate, because it is the last
// thing that function fills. vresourceElementScrapClass therefore reads a non-null value as "all
// built".
vclass *elementScrapClass;
// Shared delegate instances by resource type (index 1..10) and by element
// type (3, 4, 5, 6, 8, 9).
vinstance *typeDelegates[vresOPAQUE + 1];
// Indexed directly by type number. Slots for types without an element delegate stay null, and
// elementNextDelegate hands that null on as "no delegate".
vinstance *elementDelegates[vresOPAQUE + 1];
// Their classes, and the dictionary delegate's iterator class.
vclass *typeDelegateClasses[vresOPAQUE + 1];
// Kept apart from the instances, so that a class already built is found again when making its
// instance failed and the build is run a second time.
vclass *elementDelegateClasses[vresOPAQUE + 1];
vclass *iteratorClass;

// The base iterator comes first, so a vinstance pointer can be cast to this type. The handle is
// kept here because the next, value and key slots receive only the instance and no delegation
// stack to search.
typedef struct DictionaryIterator {
  vscrapIterator iterator;
  vresource handle;
  int32_t index;  // -1 before the first entry
  // Taken once by iteratorStart. Entries added during a walk do not lengthen it.
  uint32_t count;
} DictionaryIterator;

// Owns an instance until the end of the scope, on normal return and when something raises.
typedef vinstanceGuard Held;
typedef vmemGuard<void> Block;

// The resource scrap at or below the top of the stack (the scrap a
// delegate serves is the object directly below it).
vresourceScrap *scrapBelow(const vdelegatorStack *self) {
  // The delegate that is running sits above its scrap, so the search goes downwards and takes the
  // nearest match. Null entries are skipped.
  for (int i = self->top; i >= 0; i--) {
    vinstance *object = self->entries[i];
    if (object && vinstanceIsKindOf(object, vresourceScrapClass())) return reinterpret_cast<vresourceScrap *>(object);
  }
  _vexGenerate(&vexArgClass, vexSetMessage, "Resource delegate used without its resource scrap", vexEND);
}

// Returns the whole scrap and not one value, since an element is addressed by array and index
// together.
vresourceElementScrap *elementBelow(const vdelegatorStack *self) {
  for (int i = self->top; i >= 0; i--) {
    vinstance *object = self->entries[i];
    if (object && vinstanceIsKindOf(object, vresourceElementScrapClass()))
      return reinterpret_cast<vresourceElementScrap *>(object);
  }
  _vexGenerate(&vexArgClass, vexSetMessage, "Element delegate used without its element scrap", vexEND);
}

// Looks the handle up on every call. The delegates hold no state of their own, which is what lets
// one shared instance per type serve all scraps at once.
vresource handleOf(vdelegatorStack *self) { return scrapBelow(self)->handle; }

// The type of a resource, or 0 when it cannot be read (a walk over a scrap
// whose resource is gone finds no delegate instead of raising). Running out
// of memory says nothing about the resource: it is passed on.
template <class Read>
int typeOrNone(Read read) {
  // Set before the read, so this is the answer when the read raises and the exception is
  // discarded.
  int type = 0;
  vexWITH_HANDLING {
    type = read();
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass)) {
      vexRERAISE();
    } else {
      vexDISCARD();
    }
  } vexEND_HANDLING;
  return type;
}

// A scrap has at most one delegate: a non-null previous means it was already given, and the walk
// ends. The type is read afresh each time, so a resource that scrapEntype has just given a type
// gets its delegate on the next walk without any change to the scrap.
vinstance *scrapNextDelegate(vinstance *object, vinstance *previous, int) {
  if (previous) return nullptr;
  vresource h = reinterpret_cast<vresourceScrap *>(object)->handle;
  int type = typeOrNone([h] { return vresourceGetType(h, nullptr); });
  // The bounds keep a type number outside the table from indexing it, and they also turn the 0 of
  // typeOrNone into no delegate. An untyped resource passes the bounds but finds an empty slot.
  return type > 0 && type <= vresOPAQUE ? typeDelegates[type] : nullptr;
}

// The type comes from the array, not from the single element, so the index plays no part in
// choosing the delegate.
vinstance *elementNextDelegate(vinstance *object, vinstance *previous, int) {
  if (previous) return nullptr;
  vresource array = reinterpret_cast<vresourceElementScrap *>(object)->array;
  int type = typeOrNone([array] { return vresourceGetElementType(array); });
  return type > 0 && type <= vresOPAQUE ? elementDelegates[type] : nullptr;
}

// The resource type for a scrap kind, or 0.
int typeForKind(vclass *kind, bool elements) {
  // Kinds are compared by identity, so a class derived from one of these kinds does not match and
  // yields 0.
  if (kind == vscrapGetBooleanClass()) return vresBOOLEAN;
  if (kind == vscrapGetCharacterClass()) return vresCHARACTER;
  if (kind == vscrapGetFixedClass()) return vresFIXED;
  if (kind == vscrapGetFloatClass()) return vresFLOAT;
  if (kind == vscrapGetIntegerClass()) return vresINTEGER;
  if (kind == vscrapGetTagClass()) return vresTAG;
  // String, dictionary and block kinds are refused for elements, because elements of those types
  // are reached through resource scraps and have no element delegate.
  if (elements) return 0;
  if (kind == vscrapGetStringClass()) return vresSTRING;
  if (kind == vscrapGetDictionaryClass()) return vresDICTIONARY;
  if (kind == vscrapGetBlockClass()) return vresOPAQUE;
  return 0;
}

// Gives an untyped resource the type that fits the kind being imported; 1 means it now has one, 0
// that nothing was done. For an integer kind, typeForKind gives vresINTEGER, the resource is
// created with it in place, and scrapNextDelegate then answers with typeDelegates[vresINTEGER].
int scrapEntype(vdelegatorStack *self, vclass *kind) {
  // This slot belongs to the scrap itself, so the current object on the stack is the scrap and no
  // search below it is needed.
  vresource h = reinterpret_cast<vresourceScrap *>(vdelegatorStackCurrent(self))->handle;
  // A resource that already has a type keeps it. Only an untyped one may be changed here.
  if (vresourceGetType(h, nullptr) != vresUNTYPED) return 0;
  if (kind == vscrapGetArrayClass()) {
    // Arrays are handled before typeForKind, which does not know them. The new array is empty and
    // its element type is left open, so that elementEntype can still settle it.
    vresourceCreateArray(h, nullptr, vresUNTYPED, 0);
    return 1;
  }
  int type = typeForKind(kind, false);
  if (!type) return 0;
  return vresourceCreate(h, nullptr, type) != 0;
}

// The element counterpart of scrapEntype. It acts only while the array's element type is open;
// once that is settled, the answer is 0 whatever the kind.
int elementEntype(vdelegatorStack *self, vclass *kind) {
  vresourceElementScrap *scrap = reinterpret_cast<vresourceElementScrap *>(vdelegatorStackCurrent(self));
  if (vresourceGetElementType(scrap->array) != vresUNTYPED) return 0;
  int type = typeForKind(kind, true);
  if (!type) return 0;
  return vresourceCreateArrayElement(scrap->array, scrap->index, type) != 0;
}

// ---- the dictionary delegate and its iterator ---------------------------------------------

void dictionaryClear(vdelegatorStack *self) {
  // Entry 0 is removed each round and the count read again, so no index has to be corrected as
  // later entries move down. An empty dictionary is left as it is.
  vresource h = handleOf(self);
  while (vresourceCount(h) > 0) {
    const vname *tag = nullptr;
    vresourceGetNth(h, 0, &tag);
    vresourceRemove(h, tag);
  }
}

// A missing name gives null and does not raise. Otherwise the caller gets a new scrap over the
// child, which it must destroy.
vinstance *dictionaryGet(vdelegatorStack *self, const vname *name) {
  vresource child = 0;
  if (!vresourceTestGet(handleOf(self), name, &child)) return nullptr;
  return vresourceScrapCreate(child);
}

void dictionarySet(vdelegatorStack *self, const vname *name, vinstance *scrap) {
  // Taken over before handleOf, which can raise, so the scrap is released on that path too.
  Held held(scrap);
  vresource h = handleOf(self);
  // The entry starts untyped, so that importing the scrap can choose its type from the scrap's
  // kind.
  vresource entry = vresourceCreate(h, name, vresUNTYPED);
  vresourceSetScrap(entry, nullptr, scrap);
}

void dictionaryRemove(vdelegatorStack *self, const vname *name) { vresourceRemove(handleOf(self), name); }

void iteratorStart(vinstance *instance, vdelegatorStack *stack) {
  // The inherited start runs first to set up the base part of the record; the fields below belong
  // to this iterator alone.
  vclassGetSlot(vscrapGetDictionaryIteratorClass(), vscrapIteratorSLOT_START)(instance, stack);
  DictionaryIterator *iterator = reinterpret_cast<DictionaryIterator *>(instance);
  iterator->handle = scrapBelow(stack)->handle;
  iterator->index = -1;
  iterator->count = vresourceCount(iterator->handle);
}

// Moves first, then reports whether an entry is there. With a count of 2 the index goes from -1 to
// 0, 1 and 2, and the answers are 1, 1 and 0; further calls leave it at 2 and keep answering 0.
int iteratorNext(vinstance *instance) {
  DictionaryIterator *iterator = reinterpret_cast<DictionaryIterator *>(instance);
  // The cast matters: compared as unsigned, the starting -1 would be 4294967295, not below any
  // count, and the walk would end before its first entry.
  if (iterator->index < (int32_t)iterator->count) iterator->index++;
  return iterator->index < (int32_t)iterator->count;
}

// Valid only after iteratorNext has answered 1. Before that the index is -1, and past the end it
// equals the count, neither of which is an entry.
vinstance *iteratorValue(vinstance *instance) {
  DictionaryIterator *iterator = reinterpret_cast<DictionaryIterator *>(instance);
  return vresourceGetScrap(vresourceGetNth(iterator->handle, (uint32_t)iterator->index, nullptr), nullptr);
}

const vname *iteratorKey(vinstance *instance) {
  DictionaryIterator *iterator = reinterpret_cast<DictionaryIterator *>(instance);
  const vname *tag = nullptr;
  vresourceGetNth(iterator->handle, (uint32_t)iterator->index, &tag);
  return tag;
}

// ---- the array delegate -------------------------------------------------------------------

bool elementsAreResources(int type) { return type == vresDICTIONARY || type == vresSTRING || type == vresOPAQUE; }

uint32_t arrayCount(vdelegatorStack *self) { return vresourceCount(handleOf(self)); }
void arraySetCount(vdelegatorStack *self, uint32_t count) { vresourceSetArraySize(handleOf(self), count); }

// Dictionary, string and opaque elements have handles of their own, so the element's handle is
// fetched and a scrap made over it. Other elements have no handle and are addressed by array and
// index.
vinstance *arrayGet(vdelegatorStack *self, uint32_t index) {
  vresource h = handleOf(self);
  if (elementsAreResources(vresourceGetElementType(h)))
    return vresourceGetScrap(vresourceGetElement(h, index), nullptr);
  return vresourceGetElementScrap(h, index);
}

void arraySet(vdelegatorStack *self, uint32_t index, vinstance *scrap) {
  // Owns the incoming scrap from here on, so it is released whichever branch runs and also when
  // the lookup raises.
  Held held(scrap);
  vresource h = handleOf(self);
  if (elementsAreResources(vresourceGetElementType(h)))
    vresourceSetScrap(vresourceGetElement(h, index), nullptr, scrap);
  else
    vresourceSetElementScrap(h, index, scrap);
}

// ---- the block delegate (opaque resources) ---------------------------------------------------

Block opaqueOf(vresource h, uint32_t *size) { return Block(vresourceGetOpaque(h, nullptr, size)); }

// Written without adding offset and count, since that sum can wrap. With size 10, offset 8 and
// count 4294967295 the 32-bit sum would be 7 and look valid; here count is compared with 10 - 8 =
// 2 and raises. An offset equal to the size passes with a count of 0.
void checkRange(uint32_t offset, uint32_t count, uint32_t size) {
  if (offset > size || count > size - offset)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Block range beyond the opaque value", vexEND);
}

// The stored size, without reading the bytes out.
uint32_t blockSize(vdelegatorStack *self) { return vresourceGetSize(handleOf(self)); }

// Builds a new value and stores it whole. Growing from 4 to 6 bytes keeps the 4 and adds two
// zeros; shrinking from 6 to 4 drops the last two.
void blockSetSize(vdelegatorStack *self, uint32_t size) {
  vresource h = handleOf(self);
  uint32_t old = 0;
  Block bytes = opaqueOf(h, &old);
  // Size 0 allocates nothing and stores a null pointer with length 0.
  Block resized(size ? vmemAllocZeroed(size) : nullptr);
  // Skipped when either side is empty, so memcpy is not handed a null pointer. The shorter of the
  // two lengths bounds the copy.
  if (size && old) std::memcpy(resized.get(), bytes.get(), old < size ? old : size);
  vresourceSetOpaque(h, nullptr, resized.get(), size);
}

void blockRead(vdelegatorStack *self, uint32_t offset, uint32_t count, void *buffer) {
  uint32_t size = 0;
  // The whole value is fetched even for a short read. The guard frees it also when checkRange
  // raises.
  Block bytes = opaqueOf(handleOf(self), &size);
  checkRange(offset, count, size);
  if (count) std::memcpy(buffer, static_cast<char *>(bytes.get()) + offset, count);
}

// Changes a copy of the whole value and stores it back, so each call costs the full size however
// few bytes it writes. It cannot extend the value: with size 8, offset 6 takes a count of 2, while
// 3 raises before anything is stored.
void blockWrite(vdelegatorStack *self, uint32_t offset, uint32_t count, const void *buffer) {
  vresource h = handleOf(self);
  uint32_t size = 0;
  Block bytes = opaqueOf(h, &size);
  checkRange(offset, count, size);
  if (count) std::memcpy(static_cast<char *>(bytes.get()) + offset, buffer, count);
  // The bytes edited above are a private copy, so without this the write would be lost.
  vresourceSetOpaque(h, nullptr, bytes.get(), size);
}

// ---- the scalar delegates ----------------------------------------------------------------
//
// Each slot calls the Get or Set operation of its type: on the scrap's
// handle with a null tag, or on the element scrap's array and index.

template <class T, T (*Get)(vresource, const vname *)>
T resourceGet(vdelegatorStack *self) {
  // A null tag addresses the resource itself and not an entry in it.
  return Get(handleOf(self), nullptr);
}

// The operation is a template argument, so each instantiation is a plain function with the
// signature its slot expects and needs no stored pointer.
template <class T, void (*Set)(vresource, const vname *, T)>
void resourceSet(vdelegatorStack *self, T value) {
  Set(handleOf(self), nullptr, value);
}

template <class T, T (*Get)(vresource, uint32_t)>
T elementGet(vdelegatorStack *self) {
  // Looked up once, so that the array and the index come from the same scrap.
  vresourceElementScrap *element = elementBelow(self);
  return Get(element->array, element->index);
}

template <class T, void (*Set)(vresource, uint32_t, T)>
void elementSet(vdelegatorStack *self, T value) {
  vresourceElementScrap *element = elementBelow(self);
  Set(element->array, element->index, value);
}

// A character scrap passes on its low 8 bits.
void characterSet(vresource h, const vname *tag, int value) { vresourceSetCharacter(h, tag, value & 0xFF); }
// For example, 0x141 is stored as 0x41, and -1 as 255.
void elementCharacterSet(vresource h, uint32_t n, int value) { vresourceSetElementCharacter(h, n, value & 0xFF); }

// The string set consumes its scribe, also when the scrap is misplaced.
void stringSet(vdelegatorStack *self, vscribe *text) {
  vresource h;
  try {
    h = handleOf(self);
  } catch (...) {
    // When the lookup raises, the text has not been handed on yet, so it is destroyed here before
    // the exception continues.
    vscribeDestroy(text);
    throw;
  }
  // Kept outside the try block: from this call on the text is no longer ours, and destroying it in
  // the handler could free it twice.
  vresourceSetScribe(h, nullptr, text);
}

// ---- building ----------------------------------------------------------------------------------

// The shared instance of a delegate class, made once: a start-up that
// failed part-way keeps what it made for the next call.
void share(vinstance **delegate, vclass *cls) {
  // The class argument is evaluated before this test, so a repeated build calls vclassBuildOnce
  // again and relies on its cache.
  if (!*delegate) *delegate = vinstanceCreate(cls);
}

// A delegate class of a scalar kind with its get and set.
template <class Set, class Get, int S, int G>
vclass *scalarDelegate(vclass **cache, const char *name, vclass *(*kind)(void), vclassSlotId<S, Set> setSlot, Set set,
                       vclassSlotId<G, Get> getSlot, Get get) {
  // The instance size is that of a bare vinstance because a delegate adds no fields. Sharing the
  // Set and Get types with the slot ids makes a function of the wrong signature fail to compile.
  return vclassBuildOnce(cache, kind, vscrapSCALAR_RECORD_SIZE, sizeof(vinstance), name, vclassSlot(setSlot, set),
                         vclassSlot(getSlot, get));
}

// The order carries the retry rule. The iterator class comes first because the dictionary
// delegate's slot stores it, and scrapClass comes last. If a step between them raises, scrapClass
// is still null, and the next vresourceScrapClass call runs this again, reusing what exists.
void buildScrapClass() {
  vscrapStartStructuredKinds();
  vclass *iterator = vclassBuildOnce(
      &iteratorClass, vscrapGetDictionaryIteratorClass, vscrapDICTIONARY_ITERATOR_RECORD_SIZE,
      sizeof(DictionaryIterator), "_vresourceDictionaryIterator", vclassSlot(vscrapIteratorSLOT_START, iteratorStart),
      vclassSlot(vscrapIteratorSLOT_NEXT, iteratorNext), vclassSlot(vscrapCompoundIteratorSLOT_VALUE, iteratorValue),
      vclassSlot(vscrapDictionaryIteratorSLOT_KEY, iteratorKey));

  share(&typeDelegates[vresDICTIONARY],
        vclassBuildOnce(
            &typeDelegateClasses[vresDICTIONARY], vscrapGetDictionaryClass, vscrapDICTIONARY_RECORD_SIZE,
            sizeof(vinstance), "_vresourceDictionaryDelegate", vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, iterator),
            vclassSlot(vscrapCompoundSLOT_CLEAR, dictionaryClear), vclassSlot(vscrapDictionarySLOT_GET, dictionaryGet),
            vclassSlot(vscrapDictionarySLOT_SET, dictionarySet),
            vclassSlot(vscrapDictionarySLOT_REMOVE, dictionaryRemove)));

  share(&typeDelegates[vresARRAY],
        vclassBuildOnce(&typeDelegateClasses[vresARRAY], vscrapGetArrayClass, vscrapARRAY_RECORD_SIZE,
                        sizeof(vinstance), "_vresourceArrayDelegate", vclassSlot(vscrapArraySLOT_COUNT, arrayCount),
                        vclassSlot(vscrapArraySLOT_SET_COUNT, arraySetCount), vclassSlot(vscrapArraySLOT_GET, arrayGet),
                        vclassSlot(vscrapArraySLOT_SET, arraySet)));

  share(&typeDelegates[vresTAG],
        scalarDelegate(&typeDelegateClasses[vresTAG], "_vresourceTagDelegate", vscrapGetTagClass, vscrapTagSLOT_SET,
                       resourceSet<const vname *, vresourceSetTag>, vscrapTagSLOT_GET,
                       resourceGet<const vname *, vresourceGetTag>));
  share(&typeDelegates[vresINTEGER],
        scalarDelegate(&typeDelegateClasses[vresINTEGER], "_vresourceIntegerDelegate", vscrapGetIntegerClass,
                       vscrapIntegerSLOT_SET, resourceSet<int32_t, vresourceSetInteger>, vscrapIntegerSLOT_GET,
                       resourceGet<int32_t, vresourceGetInteger>));
  share(&typeDelegates[vresFIXED],
        scalarDelegate(&typeDelegateClasses[vresFIXED], "_vresourceFixedDelegate", vscrapGetFixedClass,
                       vscrapFixedSLOT_SET, resourceSet<vfixed, vresourceSetFixed>, vscrapFixedSLOT_GET,
                       resourceGet<vfixed, vresourceGetFixed>));
  share(&typeDelegates[vresFLOAT],
        scalarDelegate(&typeDelegateClasses[vresFLOAT], "_vresourceFloatDelegate", vscrapGetFloatClass,
                       vscrapFloatSLOT_SET, resourceSet<double, vresourceSetFloat>, vscrapFloatSLOT_GET,
                       resourceGet<double, vresourceGetFloat>));
  // The setter is stringSet and not the resourceSet template, because the text has to be released
  // when the lookup fails. The getter needs no such care.
  share(&typeDelegates[vresSTRING], scalarDelegate(&typeDelegateClasses[vresSTRING], "_vresourceStringDelegate",
                                                   vscrapGetStringClass, vscrapStringSLOT_SET, stringSet,
                                                   vscrapStringSLOT_GET, resourceGet<vscribe *, vresourceGetScribe>));
  // characterSet stands between the slot and the store to cut the value to 8 bits. Reading goes
  // straight through.
  share(&typeDelegates[vresCHARACTER],
        scalarDelegate(&typeDelegateClasses[vresCHARACTER], "_vresourceCharacterDelegate", vscrapGetCharacterClass,
                       vscrapCharacterSLOT_SET, resourceSet<int, characterSet>, vscrapCharacterSLOT_GET,
                       resourceGet<int, vresourceGetCharacter>));
  share(&typeDelegates[vresBOOLEAN],
        scalarDelegate(&typeDelegateClasses[vresBOOLEAN], "_vresourceBooleanDelegate", vscrapGetBooleanClass,
                       vscrapBooleanSLOT_SET, resourceSet<int32_t, vresourceSetBoolean>, vscrapBooleanSLOT_GET,
                       resourceGet<int32_t, vresourceGetBoolean>));

  share(&typeDelegates[vresOPAQUE],
        vclassBuildOnce(&typeDelegateClasses[vresOPAQUE], vscrapGetBlockClass, vscrapBLOCK_RECORD_SIZE,
                        sizeof(vinstance), "_vresourceBlockDelegate", vclassSlot(vscrapBlockSLOT_SIZE, blockSize),
                        vclassSlot(vscrapBlockSLOT_SET_SIZE, blockSetSize), vclassSlot(vscrapBlockSLOT_READ, blockRead),
                        vclassSlot(vscrapBlockSLOT_WRITE, blockWrite)));

  // No delegate is tied to the class here; scrapNextDelegate picks one from the table for each
  // scrap at run time.
  vclassBuildOnce(&scrapClass, vscrapGetTypeableClass, vscrapTYPEABLE_RECORD_SIZE, sizeof(vresourceScrap), nullptr,
                  vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, scrapNextDelegate),
                  vclassSlot(vscrapTypeableSLOT_ENTYPE, scrapEntype));
}

// Covers only the types whose elements have no handle of their own. As in buildScrapClass, the
// scrap class is built after all the delegates, so a failed build is taken up again on the next
// call.
void buildElementScrapClass() {
  share(&elementDelegates[vresTAG],
        scalarDelegate(&elementDelegateClasses[vresTAG], "_vresourceElementTagDelegate", vscrapGetTagClass,
                       vscrapTagSLOT_SET, elementSet<const vname *, vresourceSetElementTag>, vscrapTagSLOT_GET,
                       elementGet<const vname *, vresourceGetElementTag>));
  share(&elementDelegates[vresINTEGER],
        scalarDelegate(&elementDelegateClasses[vresINTEGER], "_vresourceElementIntegerDelegate", vscrapGetIntegerClass,
                       vscrapIntegerSLOT_SET, elementSet<int32_t, vresourceSetElementInteger>, vscrapIntegerSLOT_GET,
                       elementGet<int32_t, vresourceGetElementInteger>));
  share(&elementDelegates[vresFIXED],
        scalarDelegate(&elementDelegateClasses[vresFIXED], "_vresourceElementFixedDelegate", vscrapGetFixedClass,
                       vscrapFixedSLOT_SET, elementSet<vfixed, vresourceSetElementFixed>, vscrapFixedSLOT_GET,
                       elementGet<vfixed, vresourceGetElementFixed>));
  share(&elementDelegates[vresFLOAT],
        scalarDelegate(&elementDelegateClasses[vresFLOAT], "_vresourceElementFloatDelegate", vscrapGetFloatClass,
                       vscrapFloatSLOT_SET, elementSet<double, vresourceSetElementFloat>, vscrapFloatSLOT_GET,
                       elementGet<double, vresourceGetElementFloat>));
  share(&elementDelegates[vresCHARACTER],
        scalarDelegate(&elementDelegateClasses[vresCHARACTER], "_vresourceElementCharacterDelegate",
                       vscrapGetCharacterClass, vscrapCharacterSLOT_SET, elementSet<int, elementCharacterSet>,
                       vscrapCharacterSLOT_GET, elementGet<int, vresourceGetElementCharacter>));
  share(&elementDelegates[vresBOOLEAN],
        scalarDelegate(&elementDelegateClasses[vresBOOLEAN], "_vresourceElementBooleanDelegate", vscrapGetBooleanClass,
                       vscrapBooleanSLOT_SET, elementSet<int32_t, vresourceSetElementBoolean>, vscrapBooleanSLOT_GET,
                       elementGet<int32_t, vresourceGetElementBoolean>));

  vclassBuildOnce(&elementScrapClass, vscrapGetTypeableClass, vscrapTYPEABLE_RECORD_SIZE, sizeof(vresourceElementScrap),
                  nullptr, vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, elementNextDelegate),
                  vclassSlot(vscrapTypeableSLOT_ENTYPE, elementEntype));
}

}  // namespace

vclass *vresourceScrapClass(void) {
  // Past the first successful build this is a plain read, which matters because scrapBelow calls
  // it for each object it inspects.
  if (!scrapClass) buildScrapClass();
  return scrapClass;
}

vclass *vresourceElementScrapClass(void) {
  if (!elementScrapClass) buildElementScrapClass();
  return elementScrapClass;
}

// The handle is stored unchecked. A scrap over a resource whose type cannot be read is still
// created, but offers no delegate.
vinstance *vresourceScrapCreate(vresource h) {
  vinstance *scrap = vinstanceCreate(vresourceScrapClass());
  reinterpret_cast<vresourceScrap *>(scrap)->handle = h;
  return scrap;
}

// Neither the array nor the index is checked here; a wrong index shows only when the element is
// used.
vinstance *vresourceElementScrapCreate(vresource array, uint32_t index) {
  vinstance *scrap = vinstanceCreate(vresourceElementScrapClass());
  reinterpret_cast<vresourceElementScrap *>(scrap)->array = array;
  reinterpret_cast<vresourceElementScrap *>(scrap)->index = index;
  return scrap;
}

// ---- the table's scrap slots ------------------------------------------------------------------

vinstance *_vresScrapGet(vresource h, const vname *tag) { return vresourceScrapCreate(tag ? vresourceGet(h, tag) : h); }

// A null tag names h itself and succeeds without a lookup. On failure 0 is returned and *value is
// left untouched. The value pointer may be null when only the existence matters, and the scrap is
// then destroyed at once.
int _vresScrapTestGet(vresource h, const vname *tag, vinstance **value) {
  vresource child = h;
  if (tag && !vresourceTestGet(h, tag, &child)) return 0;
  vinstance *scrap = vresourceScrapCreate(child);
  if (value)
    *value = scrap;
  else
    vinstanceDestroy(scrap);
  return 1;
}

// Makes the same choice as arrayGet. An array whose element type is still open gets an element
// scrap, which leaves the type to elementEntype.
vinstance *_vresScrapGetElement(vresource array, uint32_t n) {
  if (elementsAreResources(vresourceGetElementType(array))) return vresourceScrapCreate(vresourceGetElement(array, n));
  return vresourceElementScrapCreate(array, n);
}

// Sets by conversion into a temporary scrap over the target, so the target's delegate does the
// storing and an untyped target is given a type on the way. The source stays the caller's. No
// entry is created here, which is why dictionarySet creates one first and passes a null tag.
void _vresScrapSet(vresource h, const vname *tag, vinstance *scrap) {
  Held target(_vresScrapGet(h, tag));
  vscrapConvert(vdelegatorStackOf(scrap), vdelegatorStackOf(target.get()));
}

// The kind of target decides what can be stored: in an array of open element type the target is an
// element scrap, so an integer can set the type, but a string, dictionary or block kind is refused
// by elementEntype.
void _vresScrapSetElement(vresource array, uint32_t n, vinstance *scrap) {
  Held target(_vresScrapGetElement(array, n));
  vscrapConvert(vdelegatorStackOf(scrap), vdelegatorStackOf(target.get()));
}

// Searches the scrap's delegation stack and does not cast the argument, so the resource scrap may
// also be one that the given scrap delegates to.
vresource _vresScrapFrom(vinstance *scrap) {
  vdelegatorStack stack = vdelegatorStackOf(scrap);
  return reinterpret_cast<vresourceScrap *>(vdelegatorFindClass(&stack, vresourceScrapClass()))->handle;
}

// Gives the array's handle, not one for the element. _vresScrapElementIndex supplies the other
// half of the address.
vresource _vresScrapFromElement(vinstance *scrap) {
  vdelegatorStack stack = vdelegatorStackOf(scrap);
  return reinterpret_cast<vresourceElementScrap *>(vdelegatorFindClass(&stack, vresourceElementScrapClass()))->array;
}

uint32_t _vresScrapElementIndex(vinstance *scrap) {
  vdelegatorStack stack = vdelegatorStackOf(scrap);
  return reinterpret_cast<vresourceElementScrap *>(vdelegatorFindClass(&stack, vresourceElementScrapClass()))->index;
}
