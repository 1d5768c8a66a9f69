// Chunk-format resource value objects: the vres classes, fresh values and
// freeing by type, promotion of inline values to rows, containers, strings
// and blocks, and the delegates through which scraps reach a resource.
#include <cstring>
#include <string>
#include <vector>

#include "resource/chunk/vpacked_int.h"
#include "resource/chunk/vreschunk_int.h"
#include "runtime/vbyte.h"
#include "runtime/vcharset.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"

namespace {

// ---- failures ---------------------------------------------------------------------

[[noreturn]] void raise(const vexClass *exClass, const char *message) {
  _vexGenerate(exClass, vexSetMessage, message, vexEND);
}
// Used when an ID or an open file no longer holds good, as in _vresCheckRow and liveFile. The
// raise helpers do not return, so callers go on without an else branch after their tests.
[[noreturn]] void improperID() { raise(&vexModuleStateClass, "Improper resource ID."); }
[[noreturn]] void damaged(const char *message) { raise(&vexModuleStateClass, message); }
// The tag may be null: makeEntry and _vresEnsureEntry send a null tag here, and it is passed along
// as the exception's tag argument.
[[noreturn]] void tagNotFound(const vname *tag) {
  _vexGenerate(&vexArgArgTagClass, vexSetMessage, "Tag not found in dictionary.", vexSetTagArg,
               static_cast<const char *>(tag), vexEND);
}
[[noreturn]] void indexOutOfBounds() { raise(&vexArgRangeClass, "Array index out of bounds."); }
[[noreturn]] void onlyUntyped() { raise(&vexArgClass, "Only untyped resources can be entyped."); }

// ---- pinned chunks --------------------------------------------------------------

using Pinned = _vresPinned;

using Local = _vresLocal;

vchunkFile *chunks(_vresFile *file) { return file->chunkFile; }

// Keeps the low 8 bits, where the type lives, and leaves the others zero. A dictionary's shape and
// an array's element type are read from the same word, so a container row made with this word
// starts without either.
uint32_t typeWordFor(int type) { return static_cast<uint32_t>(type & 0xFF); }

// Does not test that the row is a dictionary. Callers do that first, since the shape ID is taken
// from whatever type word the row has.
_vresShape *shapeOfRow(_vresFile *file, int32_t dictionaryID) {
  return _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, dictionaryID)));
}

[[noreturn]] void fewerValuesThanTags() {
  damaged("Resource file is damaged: a dictionary has fewer values than tags.");
}

// The value at `position` of a dictionary row's packed array, checking the
// array against its shape.
uint32_t entryValue(_vresFile *file, int32_t dictionaryID, int position) {
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, dictionaryID));
  int32_t value = 0;
  // _vresArrayRead returns the array's count and fills in the value in the same call. With 2
  // values, position 2 fails here: the position came from the shape, so a short array means the
  // file is damaged, not that the caller erred.
  if (position >= _vresArrayRead(chunks(file), chunk, position, &value)) fewerValuesThanTags();
  return static_cast<uint32_t>(value);
}

void setEntryValue(_vresFile *file, int32_t dictionaryID, int position, uint32_t value) {
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, dictionaryID));
  if (position >= _vresArrayGetCount(chunks(file), chunk)) fewerValuesThanTags();
  vchunkID moved = _vresArraySet(chunks(file), chunk, position, static_cast<int32_t>(value));
  // Writing can give the array another chunk ID. The row must then name the new one, or later
  // reads would go to the old chunk.
  if (moved != chunk) _vresSetRowValue(file, dictionaryID, static_cast<uint32_t>(moved));
}

// Works like entryValue, but the index comes from a caller and not from a shape, so an index past
// the end is an argument error and not damage.
uint32_t elementValue(_vresFile *file, int32_t arrayID, uint32_t index) {
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, arrayID));
  int32_t value = 0;
  if (index >= static_cast<uint32_t>(_vresArrayRead(chunks(file), chunk, static_cast<int32_t>(index), &value)))
    indexOutOfBounds();
  return static_cast<uint32_t>(value);
}

void setElementValue(_vresFile *file, int32_t arrayID, uint32_t index, uint32_t value) {
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, arrayID));
  if (index >= static_cast<uint32_t>(_vresArrayGetCount(chunks(file), chunk))) indexOutOfBounds();
  vchunkID moved = _vresArraySet(chunks(file), chunk, static_cast<int32_t>(index), static_cast<int32_t>(value));
  if (moved != chunk) _vresSetRowValue(file, arrayID, static_cast<uint32_t>(moved));
}

// The element type comes from the file, so it is checked before anything uses it as an index into
// kTypes.
int elementTypeOfRow(_vresFile *file, int32_t arrayID) {
  return _vresCheckType(static_cast<uint32_t>(_vresElementTypeOf(_vresRowType(file, arrayID))));
}


// ---- fresh values and freeing, one row per type -------------------------------------

typedef uint32_t (*FreshFunc)(_vresFile *file);
// Freeing works from a list of values still to free, so that trees of any
// depth are freed without recursion. Each item is a value with its type
// word and `self`, the row whose word 2 held it (0 for a value held inline).
struct FreeItem {
  int32_t self;
  uint32_t typeWord;
  uint32_t value;
};
typedef std::vector<FreeItem> FreeList;

typedef void (*FreeFunc)(_vresFile *file, const FreeItem &item, FreeList &pending);

// Zero serves the number types, and for containers, strings and blocks it means that no chunk
// exists yet, which the rest of the code reads as empty.
uint32_t freshZero(_vresFile *) { return 0; }
uint32_t freshFloat(_vresFile *) {
  float zero = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &zero, sizeof bits);
  return bits;
}
// The value of a tag is the number the file's tag table gives it, so a fresh tag interns a name
// there and can add to that table.
uint32_t freshTag(_vresFile *file) {
  return static_cast<uint32_t>(_vresTagIntern(file->tags, vnameInternLiteral("Tag")));
}
uint32_t freshCharacter(_vresFile *) { return static_cast<uint32_t>(vcharToUnicode('A')); }
// Keeps the table complete. _vresFreshValue refuses types above vresOPAQUE before it looks here,
// and references come from promotion or newFreshRow instead.
uint32_t freshReference(_vresFile *) { damaged("A reference is not made as a fresh value."); }

void freeNothing(_vresFile *, const FreeItem &, FreeList &) {}

// A value held in a container's packed array goes on the list; a reference
// frees its row at once (so a damaged file that references a row twice
// fails the second time instead of looping) and lists the row's value.
void pendEntry(_vresFile *file, int32_t container, int type, uint32_t value, FreeList &pending) {
  if (type == _vresREFERENCE) {
    // The row number stays in the item as self after the row is freed. References nested in the
    // row's value are later checked against that number as their parent. The type word and value
    // are read before _vresFreeRow, while the row still exists.
    int32_t row = _vresCheckReference(file, container, value);
    FreeItem item{row, _vresRowType(file, row), _vresRowValue(file, row)};
    _vresFreeRow(file, row);
    pending.push_back(item);
    return;
  }
  // The types that own a chunk are listed. The others keep their whole value in the word, so
  // dropping the word frees them.
  if (type == vresDICTIONARY || type == vresARRAY || type == vresSTRING || type == vresOPAQUE)
    pending.push_back(FreeItem{0, static_cast<uint32_t>(type), value});
}

void freeDictionary(_vresFile *file, const FreeItem &item, FreeList &pending) {
  _vresShape *shape = _vresShapeGet(file->shapes, _vresShapeIDOf(item.typeWord));
  if (item.value) {
    vchunkID chunk = static_cast<vchunkID>(item.value);
    int32_t count = _vresArrayGetCount(chunks(file), chunk);
    // The shape says which values own something, so with fewer values than tags the walk would run
    // past the array. Extra values are tolerated.
    if (count < shape->count) damaged("Resource file is damaged: a dictionary has fewer values than tags.");
    for (int32_t i = 0; i < shape->count; i++)
      pendEntry(file, item.self, _vresCheckType(shape->types[i]),
                static_cast<uint32_t>(_vresArrayGet(chunks(file), chunk, i)), pending);
    // The entries were copied to the pending list above, so the array can go now although what
    // they name is freed later.
    _vresArrayFree(chunks(file), chunk);
  }
  // Done for an empty dictionary too: a row names its shape through its type word whether or not
  // it has values.
  _vresShapeRelease(file->shapes, shape);
}

void freeArray(_vresFile *file, const FreeItem &item, FreeList &pending) {
  if (!item.value) return;
  // One element type covers the whole array, so it is checked once and used for each element. An
  // array of three strings lists three string items, which freePending then takes from last to
  // first.
  int elementType = _vresCheckType(static_cast<uint32_t>(_vresElementTypeOf(item.typeWord)));
  vchunkID chunk = static_cast<vchunkID>(item.value);
  int32_t count = _vresArrayGetCount(chunks(file), chunk);
  for (int32_t i = 0; i < count; i++)
    pendEntry(file, item.self, elementType, static_cast<uint32_t>(_vresArrayGet(chunks(file), chunk, i)), pending);
  _vresArrayFree(chunks(file), chunk);
}

void freeChunk(_vresFile *file, const FreeItem &item, FreeList &) {
  if (item.value) vchunkFree(chunks(file), static_cast<vchunkID>(item.value));
}

// Reached when a caller hands _vresFreeValue a reference word. pendEntry frees the row and lists
// its value, so the row's own type decides the next step.
void freeReference(_vresFile *file, const FreeItem &item, FreeList &pending) {
  pendEntry(file, item.self, _vresREFERENCE, item.value, pending);
}

struct TypeFunctions {
  FreshFunc fresh;
  FreeFunc free;
};

// Indexed directly by type number, so the order of the rows must match the type constants. Callers
// check the number first, through _vresCheckType or the range test in _vresFreshValue.
const TypeFunctions kTypes[_vresTYPE_COUNT] = {
    {freshZero, freeNothing},         // 0 untyped
    {freshZero, freeDictionary},      // 1 dictionary
    {freshZero, freeArray},           // 2 array
    {freshTag, freeNothing},          // 3 tag
    {freshZero, freeNothing},         // 4 integer
    {freshZero, freeNothing},         // 5 fixed
    {freshFloat, freeNothing},        // 6 float
    {freshZero, freeChunk},           // 7 string
    {freshCharacter, freeNothing},    // 8 character
    {freshZero, freeNothing},         // 9 boolean
    {freshZero, freeChunk},           // 10 opaque
    {freshReference, freeReference},  // 11 reference
};

// Frees everything on the list, and what each value lists in turn.
void freePending(_vresFile *file, FreeList &pending) {
  while (!pending.empty()) {
    // Copied out before the pop because the free function may push onto the same vector, which can
    // move its storage and would leave a reference to the item dangling.
    FreeItem item = pending.back();
    pending.pop_back();
    int type = _vresCheckType(item.typeWord & 0xFF);
    kTypes[type].free(file, item, pending);
  }
}

// Frees a value held in a container's packed array: a reference frees its
// row's value and the row.
void freeEntry(_vresFile *file, int32_t container, int type, uint32_t value) {
  // Callers detach the value from its container first, so no entry still names what is freed here.
  // The container's number is still needed to check that a reference belongs to it.
  FreeList pending;
  pendEntry(file, container, type, value, pending);
  freePending(file, pending);
}

// A new row in `container` holding a fresh value of `type`.
int32_t newFreshRow(_vresFile *file, int32_t container, int type) {
  uint32_t value = _vresFreshValue(file, type);
  return _vresNewRow(file, container, typeWordFor(type), value);
}

// ---- the open-file lookup of lazy string scribes ------------------------------------

struct LazyString {
  // What a string scribe needs to find its text later. The characters stay in the chunk and are
  // read when the scribe is copied, not when it is made.
  _vresFile *file;
  uint32_t serial;
  vchunkID chunk;
};

_vresFile *liveFile(const LazyString *lazy) {
  // The scribe can outlive the file, so the pointer is not followed until pointer and serial
  // together are found among the open files.
  if (!_vresFileIsOpen(lazy->file, lazy->serial)) improperID();
  return lazy->file;
}

void *lazyCopy(vscribe *scribe, void *destination, size_t maximum) {
  auto *lazy = static_cast<LazyString *>(scribe->data);
  _vresFile *file = liveFile(lazy);
  uint32_t length = _vresStringLength(file, static_cast<uint32_t>(lazy->chunk));
  // Copies the smaller of the two lengths and returns the position after the last byte, with no
  // terminator. For a string of 10 characters and a maximum of 4, it writes 4 bytes and returns
  // destination + 4.
  uint32_t count = maximum < length ? static_cast<uint32_t>(maximum) : length;
  _vresStringCopy(file, static_cast<uint32_t>(lazy->chunk), 0, count, static_cast<char *>(destination));
  return static_cast<char *>(destination) + count;
}

size_t lazyLength(vscribe *scribe, size_t maximum) {
  auto *lazy = static_cast<LazyString *>(scribe->data);
  uint32_t length = _vresStringLength(liveFile(lazy), static_cast<uint32_t>(lazy->chunk));
  // Uses the same clipping as lazyCopy, so a buffer sized by this result fits what a copy with the
  // same maximum writes while the string is unchanged.
  return maximum < length ? maximum : length;
}

// Frees the record without looking at the file, so a scribe can be destroyed after its file is
// closed.
void lazyDestroy(vscribe *scribe) {
  vmemFree(scribe->data);
  scribe->data = nullptr;
}

const vscribeOps kLazyStringOps = {lazyCopy, lazyLength, lazyDestroy, 1};

// ---- class records ---------------------------------------------------------------------

vclass *resClass;
vclass *indexClass;
// Also compared directly in vresResolvedValueOfType. It is null until the class is first built,
// and until then there is no entry object that could match.
vclass *dictElementClass;
vclass *arrayElementClass;

vres *asRes(vinstance *object) { return reinterpret_cast<vres *>(object); }

// vres: stands for nothing by itself.
uint32_t baseType(vres *) { return 0; }
void baseSetType(vres *, int) {}
uint32_t baseValue(vres *) { return 0; }
void baseSetValue(vres *, uint32_t) {}
int32_t baseParentID(vres *) { return 1; }
int32_t baseResourceID(vres *) { return 0; }
// Destroys just the object. The subclasses first remove the value from the file and then do the
// same.
void baseRemove(vres *object) { vinstanceDestroy(&object->delegator.instance); }

vinstance *resNextDelegate(vinstance *object, vinstance *previous, int) {
  // A value object has one delegate at most. An untyped value gets none, because _vresDelegateFor
  // returns null for type 0. The type is the resolved one, so a reference is served by the
  // delegate of the row it names.
  if (previous) return nullptr;
  return _vresDelegateFor(vresResolvedType(asRes(object)));
}

// Compares class pointers for identity, so a subclass of one of these kinds is not recognised. The
// result 0 covers both a null kind and one without a resource type.
int kindToType(vclass *kind) {
  if (!kind) return 0;
  if (kind == vscrapGetArrayClass()) return vresARRAY;
  if (kind == vscrapGetBooleanClass()) return vresBOOLEAN;
  if (kind == vscrapGetCharacterClass()) return vresCHARACTER;
  if (kind == vscrapGetStringClass()) return vresSTRING;
  if (kind == vscrapGetDictionaryClass()) return vresDICTIONARY;
  if (kind == vscrapGetFixedClass()) return vresFIXED;
  if (kind == vscrapGetFloatClass()) return vresFLOAT;
  if (kind == vscrapGetIntegerClass()) return vresINTEGER;
  if (kind == vscrapGetBlockClass()) return vresOPAQUE;
  if (kind == vscrapGetTagClass()) return vresTAG;
  return 0;
}

int resEntype(vdelegatorStack *self, vclass *kind) {
  vres *object = asRes(vdelegatorStackCurrent(self));
  // A value that already has a type is declined with 0 instead of an exception. The resolved type
  // is used so that an entry whose untyped value was promoted to a row still counts as untyped.
  if (vresResolvedType(object) != 0) return 0;
  int type = kindToType(kind);
  if (!type) return 0;
  // For an array element this reaches elementSetType, which gives the new type to the whole array
  // and not to one element.
  vresSetType(object, type);
  return 1;
}

// vresIndex: a resource with its own row.
vresIndex *asIndex(vres *object) { return reinterpret_cast<vresIndex *>(object); }

uint32_t indexType(vres *object) { return _vresRowType(object->file, asIndex(object)->resourceID); }

// The row's value is freed and a fresh value of the new type stored.
void setRowType(_vresFile *file, int32_t id, int type) {
  uint32_t oldType = _vresRowType(file, id);
  uint32_t oldValue = _vresRowValue(file, id);
  // Made before the row is touched, so an unknown type or a failure while making the value leaves
  // the row as it was.
  uint32_t value = _vresFreshValue(file, type);
  _vresSetRowType(file, id, typeWordFor(type));
  _vresSetRowValue(file, id, value);
  // Last, when the row no longer names the old value. The old type word is passed whole because it
  // also tells the shape or element type, and id is the parent that rows inside the old value
  // carry.
  _vresFreeValue(file, id, oldType, oldValue);
}

void indexSetType(vres *object, int type) { setRowType(object->file, asIndex(object)->resourceID, type); }
uint32_t indexValue(vres *object) { return _vresRowValue(object->file, asIndex(object)->resourceID); }
// Replaces the word and frees nothing. Whoever stores a new chunk ID must deal with the old chunk.
void indexSetValue(vres *object, uint32_t value) { _vresSetRowValue(object->file, asIndex(object)->resourceID, value); }
int32_t indexParentID(vres *object) { return _vresRowParent(object->file, asIndex(object)->resourceID); }
int32_t indexResourceID(vres *object) { return asIndex(object)->resourceID; }
void indexRemove(vres *object) {
  // Goes through the parent, which loses the entry or gets a fresh element in its place. If that
  // raises, the object has not been destroyed yet.
  _vresRemoveRow(object->file, asIndex(object)->resourceID);
  vinstanceDestroy(&object->delegator.instance);
}

// vresDictElement: the entry under a tag.
vresDictElement *asEntry(vres *object) { return reinterpret_cast<vresDictElement *>(object); }

// The entry's position in its dictionary's shape, which goes to `*shape`.
int entryPosition(vres *object, _vresShape **shape) {
  // An entry object keeps just the dictionary's row and the tag, and looks up its position on each
  // use. Adding or removing other entries shifts positions, and the row itself may have been given
  // another type since the object was made.
  vresDictElement *entry = asEntry(object);
  if (_vresTypeOf(_vresRowType(object->file, entry->dictionaryID)) != vresDICTIONARY)
    raise(&vexArgClass, "Not a dictionary resource.");
  *shape = shapeOfRow(object->file, entry->dictionaryID);
  int position = _vresShapeLocateTag(object->file->shapes, *shape, entry->tag);
  if (position < 0) tagNotFound(entry->tag);
  return position;
}

int entryPosition(vres *object) {
  _vresShape *shape;
  return entryPosition(object, &shape);
}

uint32_t entryType(vres *object) {
  _vresShape *shape;
  int position = entryPosition(object, &shape);
  // This is the stored type, so a promoted entry reports a reference here. Callers that want the
  // type of the value behind it use vresResolvedType.
  return shape->types[position];
}

void entrySetType(vres *object, int type) {
  vresDictElement *entry = asEntry(object);
  _vresFile *file = object->file;
  _vresShape *shape;
  int position = entryPosition(object, &shape);
  int oldType = _vresCheckType(shape->types[position]);
  // Type and value are both read before the shape changes, since they are needed afterwards to
  // free the old value.
  uint32_t oldValue = entryValue(file, entry->dictionaryID, position);
  if (oldType == _vresREFERENCE) {
    // The entry keeps its row, so handles to it stay valid.
    setRowType(file, _vresCheckReference(file, entry->dictionaryID, oldValue), type);
    return;
  }
  uint32_t value = _vresFreshValue(file, type);
  _vresShapeChange change(file, entry->dictionaryID);
  // Replaces the tag's old type by the new one in the dictionary's shape. The value goes to the
  // same position as before, so this relies on a change of type not moving the tag.
  change.without(entry->tag, oldType);
  change.with(entry->tag, type);
  setEntryValue(file, entry->dictionaryID, position, value);
  change.commit();
  // Freed after the commit, when neither the shape nor the packed array mentions the old value.
  freeEntry(file, entry->dictionaryID, oldType, oldValue);
}

// Returns the stored word, which for a promoted entry is a row number and not the value.
uint32_t entryGetValue(vres *object) {
  return entryValue(object->file, asEntry(object)->dictionaryID, entryPosition(object));
}
void entrySetValue(vres *object, uint32_t value) {
  setEntryValue(object->file, asEntry(object)->dictionaryID, entryPosition(object), value);
}
int32_t entryParentID(vres *object) { return asEntry(object)->dictionaryID; }

// Promotion: the entry's value moves into a new row and the entry becomes a
// reference to it.
int32_t entryResourceID(vres *object) {
  vresDictElement *entry = asEntry(object);
  _vresFile *file = object->file;
  _vresShape *shape;
  int position = entryPosition(object, &shape);
  int type = _vresCheckType(shape->types[position]);
  uint32_t value = entryValue(file, entry->dictionaryID, position);
  // Already promoted, so asking again gives the same row and changes nothing.
  if (type == _vresREFERENCE) return _vresCheckReference(file, entry->dictionaryID, value);
  // The word moves as it is and its chunk is not copied. A string entry holding chunk 40 might get
  // row 7 with type string and value 40; the entry then has type reference and value 7.
  int32_t row = _vresNewRow(file, entry->dictionaryID, typeWordFor(type), value);
  // On failure just the row is freed, not its value: the entry is still meant to own the chunk
  // that the word names.
  vexWITH_HANDLING {
    _vresShapeChange change(file, entry->dictionaryID);
    change.without(entry->tag, type);
    change.with(entry->tag, _vresREFERENCE);
    setEntryValue(file, entry->dictionaryID, position, static_cast<uint32_t>(row));
    change.commit();
  } vexON_EXCEPTION {
    _vresFreeRow(file, row);
    vexRERAISE();
  } vexEND_HANDLING;
  return row;
}

void entryRemove(vres *object) {
  _vresRemoveEntry(object->file, asEntry(object)->dictionaryID, asEntry(object)->tag);
  vinstanceDestroy(&object->delegator.instance);
}

// vresArrayElement: element `index` of an array.
vresArrayElement *asElement(vres *object) { return reinterpret_cast<vresArrayElement *>(object); }

// An element object stores a row number, and the row's type can change after the object was made,
// so the slots test it again before they treat the value as an array.
void checkArrayRow(_vresFile *file, int32_t arrayID) {
  if (_vresTypeOf(_vresRowType(file, arrayID)) != vresARRAY) raise(&vexArgClass, "Not an array resource.");
}

uint32_t elementType(vres *object) {
  checkArrayRow(object->file, asElement(object)->arrayID);
  return static_cast<uint32_t>(elementTypeOfRow(object->file, asElement(object)->arrayID));
}

void elementSetType(vres *object, int type) {
  checkArrayRow(object->file, asElement(object)->arrayID);
  // The elements share one type, so the new type applies to all of them. The 1 forces the change,
  // and each element is replaced by a fresh value.
  _vresEntypeArrayElements(object->file, asElement(object)->arrayID, type, 1);
}

uint32_t elementGetValue(vres *object) {
  checkArrayRow(object->file, asElement(object)->arrayID);
  return elementValue(object->file, asElement(object)->arrayID, asElement(object)->index);
}
void elementSetValue(vres *object, uint32_t value) {
  checkArrayRow(object->file, asElement(object)->arrayID);
  setElementValue(object->file, asElement(object)->arrayID, asElement(object)->index, value);
}
int32_t elementParentID(vres *object) { return asElement(object)->arrayID; }

int32_t elementResourceID(vres *object) {
  vresArrayElement *element = asElement(object);
  checkArrayRow(object->file, element->arrayID);
  // Read before promoting, so an index past the end raises without the array having been changed.
  uint32_t value = elementValue(object->file, element->arrayID, element->index);
  if (elementTypeOfRow(object->file, element->arrayID) != _vresREFERENCE) {
    // The element type belongs to the array, so one element cannot become a reference alone: all
    // of them get rows. The value read above is then out of date and is read again as a row
    // number.
    _vresPromoteArray(object->file, element->arrayID);
    value = elementValue(object->file, element->arrayID, element->index);
  }
  return _vresCheckReference(object->file, element->arrayID, value);
}

// The element gets a fresh value; the array keeps its length.
void resetElement(_vresFile *file, int32_t arrayID, uint32_t index) {
  int type = elementTypeOfRow(file, arrayID);
  // Also checks the index, before a new row or value is made.
  uint32_t old = elementValue(file, arrayID, index);
  uint32_t value;
  // In an array of references the replacement must be a row as well. Its type is taken from the
  // first element's row, which may be the one being reset, so this has to come before the old row
  // is freed.
  if (type == _vresREFERENCE)
    value = static_cast<uint32_t>(newFreshRow(file, arrayID, _vresArrayRealElementType(file, arrayID)));
  else
    value = _vresFreshValue(file, type);
  // The new value goes in before the old one is freed, so the array does not name a freed row in
  // between.
  setElementValue(file, arrayID, index, value);
  freeEntry(file, arrayID, type, old);
}

void elementRemove(vres *object) {
  checkArrayRow(object->file, asElement(object)->arrayID);
  resetElement(object->file, asElement(object)->arrayID, asElement(object)->index);
  vinstanceDestroy(&object->delegator.instance);
}

// ---- delegates -------------------------------------------------------------------------

// The value object a delegate serves: the object before it on the walk.
vres *ownerOf(vdelegatorStack *self) {
  // On the delegator stack the entry at top is the delegate and the one below it is the value
  // object. With top at 1, the value object is entry 0. A delegate used by itself has no entry
  // below and is refused.
  if (self->top < 1 || !vinstanceIsKindOf(self->entries[self->top - 1], vresGetClass()))
    raise(&vexModuleStateClass, "Resource delegate used outside a resource value.");
  return asRes(self->entries[self->top - 1]);
}

void storeChecked(vres *object, uint32_t value) {
  // Tested before the store, so a file opened read only is not altered by a set through a
  // delegate.
  _vresCheckWritable(object->file);
  vresStoreResolvedValue(object, value);
}

// Only 1 counts as true; any other number, such as 2 or -1, is stored as 0.
void booleanSet(vdelegatorStack *self, int32_t value) { storeChecked(ownerOf(self), value == 1 ? 1u : 0u); }
int32_t booleanGet(vdelegatorStack *self) { return static_cast<int32_t>(vresResolvedValue(ownerOf(self))); }
void characterSet(vdelegatorStack *self, int value) {
  // The mask undoes sign extension: a character passed as -23 becomes 233 before it is looked up.
  // Characters are stored as Unicode and converted back in characterGet.
  storeChecked(ownerOf(self), static_cast<uint32_t>(vcharToUnicode(value & 0xFF)));
}
int characterGet(vdelegatorStack *self) {
  return vcharFromUnicode(static_cast<int>(vresResolvedValue(ownerOf(self)) & 0xFFFF));
}
void fixedSet(vdelegatorStack *self, vfixed value) { storeChecked(ownerOf(self), static_cast<uint32_t>(value)); }
vfixed fixedGet(vdelegatorStack *self) { return static_cast<vfixed>(vresResolvedValue(ownerOf(self))); }
void integerSet(vdelegatorStack *self, int32_t value) { storeChecked(ownerOf(self), static_cast<uint32_t>(value)); }
int32_t integerGet(vdelegatorStack *self) { return static_cast<int32_t>(vresResolvedValue(ownerOf(self))); }
void floatSet(vdelegatorStack *self, double value) {
  // The file holds 32-bit floats, so a double such as 0.1 comes back as the nearest float and not
  // as the same double.
  float narrow = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &narrow, sizeof bits);
  storeChecked(ownerOf(self), bits);
}
double floatGet(vdelegatorStack *self) {
  uint32_t bits = vresResolvedValue(ownerOf(self));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
void tagSet(vdelegatorStack *self, const vname *tag) {
  vres *object = ownerOf(self);
  // Tested here and not through storeChecked, because interning the tag can already change the
  // file's tag table.
  _vresCheckWritable(object->file);
  vresStoreResolvedValue(object, static_cast<uint32_t>(_vresTagIntern(object->file->tags, tag)));
}
const vname *tagGet(vdelegatorStack *self) {
  vres *object = ownerOf(self);
  return _vresTagName(object->file->tags, static_cast<int32_t>(vresResolvedValue(object)));
}
void stringSet(vdelegatorStack *self, vscribe *text) {
  // Covers the scribe while the owner lookup and the write test may raise. It is released just
  // before _vresStoreScribe, which puts its own guard on the text.
  vscribeGuard hold{text};
  vres *object = ownerOf(self);
  _vresCheckWritable(object->file);
  hold.release();
  _vresStoreScribe(object, text);
}
vscribe *stringGet(vdelegatorStack *self) {
  vres *object = ownerOf(self);
  return _vresStringScribe(object->file, vresResolvedValue(object));
}

uint32_t blockSize(vdelegatorStack *self) {
  vres *object = ownerOf(self);
  uint32_t chunk = vresResolvedValue(object);
  return chunk ? static_cast<uint32_t>(vchunkGetSize(chunks(object->file), static_cast<vchunkID>(chunk))) : 0;
}
void blockSetSize(vdelegatorStack *self, uint32_t size) {
  vres *object = ownerOf(self);
  _vresCheckWritable(object->file);
  // The limit keeps the size positive when it is cast to a signed 32-bit number below.
  if (size > 0x7FFFFFF0u) raise(&vexArgRangeClass, "Block size out of range");
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  if (size == 0) {
    // An empty block is the value 0, not a chunk of size 0. The value is cleared before the chunk
    // is freed, so it does not name a freed chunk.
    vresStoreResolvedValue(object, 0);
    vchunkFree(chunks(object->file), chunk);
    return;
  }
  vchunkID moved = vchunkResize(chunks(object->file), chunk, static_cast<int32_t>(size));
  // The chunk ID can change, and does when the block was empty and had the ID 0, so the new one
  // must be stored.
  if (moved != chunk) vresStoreResolvedValue(object, static_cast<uint32_t>(moved));
}
void checkBlockRange(uint32_t size, uint32_t offset, uint32_t count) {
  // Compares without adding, because offset + count can wrap. For size 10, offset 8 and count
  // 0xFFFFFFFF the sum would be 7 and pass, while 10 - 8 = 2 rejects it. The first test keeps the
  // subtraction from going below zero.
  if (offset > size || count > size - offset) raise(&vexArgRangeClass, "Block range out of bounds.");
}
void blockRead(vdelegatorStack *self, uint32_t offset, uint32_t count, void *buffer) {
  vres *object = ownerOf(self);
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  uint32_t size = chunk ? static_cast<uint32_t>(vchunkGetSize(chunks(object->file), chunk)) : 0;
  checkBlockRange(size, offset, count);
  // Returns before pinning, since an empty block has no chunk. A count above 0 that passed the
  // range test means that the chunk exists.
  if (!count) return;
  Pinned pin(chunks(object->file), chunk);
  std::memcpy(buffer, pin.data + offset, count);
}
void blockWrite(vdelegatorStack *self, uint32_t offset, uint32_t count, const void *buffer) {
  vres *object = ownerOf(self);
  _vresCheckWritable(object->file);
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  uint32_t size = chunk ? static_cast<uint32_t>(vchunkGetSize(chunks(object->file), chunk)) : 0;
  checkBlockRange(size, offset, count);
  if (!count) return;
  Pinned pin(chunks(object->file), chunk);
  std::memcpy(pin.data + offset, buffer, count);
  // Marks the pinned bytes as changed. Without it the pin would have no sign that the chunk was
  // written.
  pin.dirty = true;
}

// The container row of a value object; `promote` gives an inline value its
// row (an inline container is empty, so reading needs none).
int32_t containerRow(vres *object, bool promote) {
  int32_t row = vresResolvedRow(object);
  // Zero tells a reader that the container is inline and so empty, which lets counting and
  // iterating leave the file unchanged.
  if (row || !promote) return row;
  return vresResourceID(object);
}

uint32_t arrayCount(vdelegatorStack *self) {
  vres *object = ownerOf(self);
  int32_t row = containerRow(object, false);
  return row ? _vresArrayCount(object->file, row) : 0;
}
void arraySetCount(vdelegatorStack *self, uint32_t count) {
  vres *object = ownerOf(self);
  _vresSetArraySize(object->file, containerRow(object, true), count);
}
// The element object needs a row number, so an inline array is promoted even for a get. The index
// is checked afterwards, when the object is made.
vinstance *arrayGet(vdelegatorStack *self, uint32_t index) {
  vres *object = ownerOf(self);
  return &vresArrayElementCreate(object->file, containerRow(object, true), index)->delegator.instance;
}

// Converts `scrap` into the value object.
void convertInto(vinstance *scrap, vres *object) {
  vdelegatorStack from;
  vdelegatorStack into;
  // Both sides become delegator stacks, so the conversion can find the destination's delegate
  // through resNextDelegate from the type it has at that time.
  vdelegatorInitStack(&from, scrap);
  vdelegatorInitStack(&into, &object->delegator.instance);
  vscrapConvert(from, into);
}

void arraySet(vdelegatorStack *self, uint32_t index, vinstance *scrap) {
  // Not released here, so the guard covers the scrap until the function ends, by return or by
  // exception. The element object lives in a local and needs no heap object.
  vinstanceGuard hold{scrap};
  vres *object = ownerOf(self);
  Local element;
  element.object = vresArrayElementInit(&element.storage, object->file, containerRow(object, true), index);
  convertInto(scrap, element.object);
}

void dictionaryClear(vdelegatorStack *self) {
  vres *object = ownerOf(self);
  int32_t row = containerRow(object, false);
  // No row means no entries. The loop below fetches the shape again on each pass, because removing
  // an entry gives the row another shape; it takes the first tag until none is left.
  if (!row) return;
  while (shapeOfRow(object->file, row)->count > 0) _vresRemoveEntry(object->file, row, shapeOfRow(object->file, row)->tags[0]);
}
vinstance *dictionaryGet(vdelegatorStack *self, const vname *name) {
  vres *object = ownerOf(self);
  // Raises when the tag is missing. A get does not add an entry, unlike dictionarySet.
  return &vresDictElementCreate(object->file, containerRow(object, true), name)->delegator.instance;
}
void dictionarySet(vdelegatorStack *self, const vname *name, vinstance *scrap) {
  vinstanceGuard hold{scrap};
  vres *object = ownerOf(self);
  int32_t row = containerRow(object, true);
  // Type 0 accepts an existing entry of any type and creates a missing one untyped. The entry must
  // exist before the object for it can be made on the next lines.
  _vresEnsureEntry(object->file, row, name, 0);
  Local entry;
  entry.object = vresDictElementInit(&entry.storage, object->file, row, name);
  convertInto(scrap, entry.object);
}
void dictionaryRemove(vdelegatorStack *self, const vname *name) {
  vres *object = ownerOf(self);
  int32_t row = containerRow(object, false);
  // An inline dictionary is empty, so the tag cannot be in it, and nothing needs promoting to say
  // so.
  if (!row) tagNotFound(name);
  _vresRemoveEntry(object->file, row, name);
}

// The dictionary iterator: the entries in shape order.
typedef struct Iterator {
  vscrapIterator iterator;
  _vresFile *file;
  int32_t dictionaryID;  // 0 for an empty inline dictionary
  int32_t position;      // -1 before the first entry
} Iterator;

Iterator *asIterator(vinstance *object) { return reinterpret_cast<Iterator *>(object); }

void iteratorStart(vinstance *object, vdelegatorStack *stack) {
  Iterator *iterator = asIterator(object);
  vdelegatorCopyStack(&iterator->iterator.stack, stack);
  vres *owner = ownerOf(stack);
  iterator->file = owner->file;
  // Does not promote. An inline dictionary gives 0 and the iteration ends at once, even if the
  // dictionary gets a row after the iterator was started.
  iterator->dictionaryID = containerRow(owner, false);
  iterator->position = -1;
}
void iteratorFinish(vinstance *) {}
int iteratorNext(vinstance *object) {
  Iterator *iterator = asIterator(object);
  if (!iterator->dictionaryID) return 0;
  // The shape is read on each step, so changes during the walk show. Removing the current entry
  // moves the next one into its position, which is then skipped: with A, B, C and A removed at
  // position 0, the next step goes to 1, now C. At the end the position stays put, so further
  // calls return 0 too.
  if (iterator->position + 1 >= shapeOfRow(iterator->file, iterator->dictionaryID)->count) return 0;
  iterator->position++;
  return 1;
}
const vname *iteratorKey(vinstance *object) {
  Iterator *iterator = asIterator(object);
  _vresShape *shape = shapeOfRow(iterator->file, iterator->dictionaryID);
  // Catches a key asked for before the first step, when the position is -1, and a position left
  // past the end by removals.
  if (iterator->position < 0 || iterator->position >= shape->count) raise(&vexArgRangeClass, "Iterator is not on an entry.");
  return shape->tags[iterator->position];
}
vinstance *iteratorValue(vinstance *object) {
  Iterator *iterator = asIterator(object);
  // Makes a new value object on each call. iteratorKey supplies the tag and rejects a position
  // that is not on an entry.
  return &vresDictElementCreate(iterator->file, iterator->dictionaryID, iteratorKey(object))->delegator.instance;
}

vclass *delegateClasses[_vresTYPE_COUNT];
// One delegate per type serves all values of that type in every file. That works because a
// delegate has no fields of its own and finds its value object through ownerOf.
vinstance *delegates[_vresTYPE_COUNT];
vclass *iteratorClass;

// The delegate class of a resource type, built once.
template <class... Slots>
vclass *buildDelegate(int type, vclass *(*kind)(void), int recordSize, const char *name, const Slots &...slots) {
  // The record size is that of the scrap class being extended, while instances are plain
  // vdelegator objects with no added state.
  return vclassBuildOnce(&delegateClasses[type], kind, recordSize, sizeof(vdelegator), name, slots...);
}

}  // namespace

// ---- classes ----------------------------------------------------------------------------

vclass *vresGetClass(void) {
  // The subclasses inherit the delegate lookup and entyping from here and replace the seven value
  // slots, so both work on rows, entries and elements alike.
  return vclassBuildOnce(&resClass, vscrapGetTypeableClass, vresRECORD_SIZE, sizeof(vres), "vres",
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, resNextDelegate),
                         vclassSlot(vscrapTypeableSLOT_ENTYPE, resEntype),
                         vclassSlot(vresSLOT_TYPE, baseType),
                         vclassSlot(vresSLOT_SET_TYPE, baseSetType),
                         vclassSlot(vresSLOT_VALUE, baseValue),
                         vclassSlot(vresSLOT_SET_VALUE, baseSetValue),
                         vclassSlot(vresSLOT_PARENT_ID, baseParentID),
                         vclassSlot(vresSLOT_RESOURCE_ID, baseResourceID),
                         vclassSlot(vresSLOT_REMOVE, baseRemove));
}

vclass *vresIndexGetClass(void) {
  return vclassBuildOnce(&indexClass, vresGetClass, vresRECORD_SIZE, sizeof(vresIndex), "vresIndex",
                         vclassSlot(vresSLOT_TYPE, indexType),
                         vclassSlot(vresSLOT_SET_TYPE, indexSetType),
                         vclassSlot(vresSLOT_VALUE, indexValue),
                         vclassSlot(vresSLOT_SET_VALUE, indexSetValue),
                         vclassSlot(vresSLOT_PARENT_ID, indexParentID),
                         vclassSlot(vresSLOT_RESOURCE_ID, indexResourceID),
                         vclassSlot(vresSLOT_REMOVE, indexRemove));
}

vclass *vresDictElementGetClass(void) {
  return vclassBuildOnce(&dictElementClass, vresGetClass, vresRECORD_SIZE, sizeof(vresDictElement), "vresDictElement",
                         vclassSlot(vresSLOT_TYPE, entryType),
                         vclassSlot(vresSLOT_SET_TYPE, entrySetType),
                         vclassSlot(vresSLOT_VALUE, entryGetValue),
                         vclassSlot(vresSLOT_SET_VALUE, entrySetValue),
                         vclassSlot(vresSLOT_PARENT_ID, entryParentID),
                         vclassSlot(vresSLOT_RESOURCE_ID, entryResourceID),
                         vclassSlot(vresSLOT_REMOVE, entryRemove));
}

vclass *vresArrayElementGetClass(void) {
  return vclassBuildOnce(&arrayElementClass, vresGetClass, vresRECORD_SIZE, sizeof(vresArrayElement), "vresArrayElement",
                         vclassSlot(vresSLOT_TYPE, elementType),
                         vclassSlot(vresSLOT_SET_TYPE, elementSetType),
                         vclassSlot(vresSLOT_VALUE, elementGetValue),
                         vclassSlot(vresSLOT_SET_VALUE, elementSetValue),
                         vclassSlot(vresSLOT_PARENT_ID, elementParentID),
                         vclassSlot(vresSLOT_RESOURCE_ID, elementResourceID),
                         vclassSlot(vresSLOT_REMOVE, elementRemove));
}

vclass *_vresDictionaryIteratorGetClass(void) {
  return vclassBuildOnce(&iteratorClass, vscrapGetDictionaryIteratorClass, vscrapDICTIONARY_ITERATOR_RECORD_SIZE,
                         sizeof(Iterator), "_vresDictionaryIterator",
                         vclassSlot(vscrapIteratorSLOT_START, iteratorStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, iteratorFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, iteratorNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, iteratorValue),
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, iteratorKey));
}

vclass *_vresDictionaryDelegateGetClass(void) {
  // The iterator class is a slot value and not a function, so it is built here, before the
  // delegate class that carries it.
  return buildDelegate(vresDICTIONARY, vscrapGetDictionaryClass, vscrapDICTIONARY_RECORD_SIZE, "_vresDictionaryDelegate",
                       vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, _vresDictionaryIteratorGetClass()),
                       vclassSlot(vscrapCompoundSLOT_CLEAR, dictionaryClear),
                       vclassSlot(vscrapDictionarySLOT_GET, dictionaryGet),
                       vclassSlot(vscrapDictionarySLOT_SET, dictionarySet),
                       vclassSlot(vscrapDictionarySLOT_REMOVE, dictionaryRemove));
}

vclass *_vresArrayDelegateGetClass(void) {
  return buildDelegate(vresARRAY, vscrapGetArrayClass, vscrapARRAY_RECORD_SIZE, "_vresArrayDelegate",
                       vclassSlot(vscrapArraySLOT_COUNT, arrayCount),
                       vclassSlot(vscrapArraySLOT_SET_COUNT, arraySetCount),
                       vclassSlot(vscrapArraySLOT_GET, arrayGet),
                       vclassSlot(vscrapArraySLOT_SET, arraySet));
}

vclass *_vresBlockDelegateGetClass(void) {
  return buildDelegate(vresOPAQUE, vscrapGetBlockClass, vscrapBLOCK_RECORD_SIZE, "_vresBlockDelegate",
                       vclassSlot(vscrapBlockSLOT_SIZE, blockSize),
                       vclassSlot(vscrapBlockSLOT_SET_SIZE, blockSetSize),
                       vclassSlot(vscrapBlockSLOT_READ, blockRead),
                       vclassSlot(vscrapBlockSLOT_WRITE, blockWrite));
}

vclass *_vresStringDelegateGetClass(void) {
  return buildDelegate(vresSTRING, vscrapGetStringClass, vscrapSCALAR_RECORD_SIZE, "_vresStringDelegate",
                       vclassSlot(vscrapStringSLOT_SET, stringSet),
                       vclassSlot(vscrapStringSLOT_GET, stringGet));
}

vclass *_vresBooleanDelegateGetClass(void) {
  return buildDelegate(vresBOOLEAN, vscrapGetBooleanClass, vscrapSCALAR_RECORD_SIZE, "_vresBooleanDelegate",
                       vclassSlot(vscrapBooleanSLOT_SET, booleanSet),
                       vclassSlot(vscrapBooleanSLOT_GET, booleanGet));
}

vclass *_vresCharacterDelegateGetClass(void) {
  return buildDelegate(vresCHARACTER, vscrapGetCharacterClass, vscrapSCALAR_RECORD_SIZE, "_vresCharacterDelegate",
                       vclassSlot(vscrapCharacterSLOT_SET, characterSet),
                       vclassSlot(vscrapCharacterSLOT_GET, characterGet));
}

vclass *_vresFixedDelegateGetClass(void) {
  return buildDelegate(vresFIXED, vscrapGetFixedClass, vscrapSCALAR_RECORD_SIZE, "_vresFixedDelegate",
                       vclassSlot(vscrapFixedSLOT_SET, fixedSet),
                       vclassSlot(vscrapFixedSLOT_GET, fixedGet));
}

vclass *_vresFloatDelegateGetClass(void) {
  return buildDelegate(vresFLOAT, vscrapGetFloatClass, vscrapSCALAR_RECORD_SIZE, "_vresFloatDelegate",
                       vclassSlot(vscrapFloatSLOT_SET, floatSet),
                       vclassSlot(vscrapFloatSLOT_GET, floatGet));
}

vclass *_vresIntegerDelegateGetClass(void) {
  return buildDelegate(vresINTEGER, vscrapGetIntegerClass, vscrapSCALAR_RECORD_SIZE, "_vresIntegerDelegate",
                       vclassSlot(vscrapIntegerSLOT_SET, integerSet),
                       vclassSlot(vscrapIntegerSLOT_GET, integerGet));
}

vclass *_vresTagDelegateGetClass(void) {
  return buildDelegate(vresTAG, vscrapGetTagClass, vscrapSCALAR_RECORD_SIZE, "_vresTagDelegate",
                       vclassSlot(vscrapTagSLOT_SET, tagSet),
                       vclassSlot(vscrapTagSLOT_GET, tagGet));
}

vinstance *_vresDelegateFor(int type) {
  // Untyped values and references have no delegate. Callers pass resolved types, in which a
  // reference has been replaced by the type of its row.
  if (type <= 0 || type > vresOPAQUE) return nullptr;
  if (!delegates[type]) {
    vclass *cls = nullptr;
    switch (type) {
      case vresDICTIONARY: cls = _vresDictionaryDelegateGetClass(); break;
      case vresARRAY: cls = _vresArrayDelegateGetClass(); break;
      case vresTAG: cls = _vresTagDelegateGetClass(); break;
      case vresINTEGER: cls = _vresIntegerDelegateGetClass(); break;
      case vresFIXED: cls = _vresFixedDelegateGetClass(); break;
      case vresFLOAT: cls = _vresFloatDelegateGetClass(); break;
      case vresSTRING: cls = _vresStringDelegateGetClass(); break;
      case vresCHARACTER: cls = _vresCharacterDelegateGetClass(); break;
      case vresBOOLEAN: cls = _vresBooleanDelegateGetClass(); break;
      // Only vresOPAQUE gets here, since the range test above and the cases cover the other
      // numbers.
      default: cls = _vresBlockDelegateGetClass(); break;
    }
    delegates[type] = vinstanceCreate(cls);
  }
  return delegates[type];
}

// ---- making value objects ------------------------------------------------------------

namespace {

vres *initRes(void *memory, vclass *cls, _vresFile *file) {
  // With memory given, the object is built in place, as the Local variables need; a null pointer
  // asks for a heap object. The make functions run their checks before calling this, so a bad
  // argument leaves no object behind.
  vres *object = memory ? asRes(vinstanceInitInPlace(memory, cls)) : asRes(vinstanceCreate(cls));
  object->file = file;
  return object;
}

vres *makeIndex(void *memory, _vresFile *file, int32_t id) {
  _vresCheckRow(file, id);
  vres *object = initRes(memory, vresIndexGetClass(), file);
  asIndex(object)->resourceID = id;
  return object;
}

vres *makeEntry(void *memory, _vresFile *file, int32_t dictionaryID, const vname *tag) {
  _vresCheckRow(file, dictionaryID);
  if (_vresTypeOf(_vresRowType(file, dictionaryID)) != vresDICTIONARY) raise(&vexArgClass, "Not a dictionary resource.");
  // The null test comes first so that a null tag is not looked up in the shape.
  if (!tag || _vresShapeLocateTag(file->shapes, shapeOfRow(file, dictionaryID), tag) < 0) tagNotFound(tag);
  vres *object = initRes(memory, vresDictElementGetClass(), file);
  asEntry(object)->dictionaryID = dictionaryID;
  // The pointer is kept and the name is not copied, so it must stay valid as long as the object
  // does.
  asEntry(object)->tag = tag;
  return object;
}

vres *makeElement(void *memory, _vresFile *file, int32_t arrayID, uint32_t index) {
  _vresCheckRow(file, arrayID);
  checkArrayRow(file, arrayID);
  // The index is checked against the array as it is now. If the array shrinks later, elementValue
  // catches it when the object is used.
  if (index >= _vresArrayCount(file, arrayID)) indexOutOfBounds();
  vres *object = initRes(memory, vresArrayElementGetClass(), file);
  asElement(object)->arrayID = arrayID;
  asElement(object)->index = index;
  return object;
}

}  // namespace

vres *vresIndexCreate(_vresFile *file, int32_t id) { return makeIndex(nullptr, file, id); }
vres *vresIndexInit(void *memory, _vresFile *file, int32_t id) { return makeIndex(memory, file, id); }
vres *vresDictElementCreate(_vresFile *file, int32_t dictionaryID, const vname *tag) {
  return makeEntry(nullptr, file, dictionaryID, tag);
}
vres *vresDictElementInit(void *memory, _vresFile *file, int32_t dictionaryID, const vname *tag) {
  return makeEntry(memory, file, dictionaryID, tag);
}
vres *vresArrayElementCreate(_vresFile *file, int32_t arrayID, uint32_t index) {
  return makeElement(nullptr, file, arrayID, index);
}
vres *vresArrayElementInit(void *memory, _vresFile *file, int32_t arrayID, uint32_t index) {
  return makeElement(memory, file, arrayID, index);
}

// ---- resolved values ----------------------------------------------------------------

int32_t vresResolvedRow(vres *object) {
  int type = _vresCheckType(vresType(object) & 0xFF);
  // The parent ID of an entry or element is its container's row, which is what the reference must
  // have as its parent. The same check guards the other functions that resolve a value.
  if (type == _vresREFERENCE) return _vresCheckReference(object->file, vresParentID(object), vresValue(object));
  if (vinstanceIsKindOf(&object->delegator.instance, vresIndexGetClass())) return asIndex(object)->resourceID;
  // A value held inline in its container has no row. Callers take 0 as an empty container or ask
  // for promotion.
  return 0;
}

uint32_t vresResolvedTypeWord(vres *object) {
  uint32_t typeWord = vresType(object);
  int type = _vresCheckType(typeWord & 0xFF);
  if (type == _vresREFERENCE) {
    int32_t row = _vresCheckReference(object->file, vresParentID(object), vresValue(object));
    return _vresRowType(object->file, row);
  }
  if (vinstanceIsKindOf(&object->delegator.instance, vresIndexGetClass())) return typeWord;
  // An inline value has just a type number from the shape or the array, so the word is built
  // without a shape or element type. The two cases above return a whole row word.
  return typeWordFor(type);
}

int vresResolvedType(vres *object) { return _vresTypeOf(vresResolvedTypeWord(object)); }

bool vresResolvedValueOfType(vres *object, int type, uint32_t *value) {
  // An entry is looked up in its shape and packed array once; the other
  // objects' slots each read a row word or an element.
  _vresFile *file = object->file;
  // Compares the class exactly, so an object of a subclass takes the general path through the
  // slots, which gives the same result with more lookups.
  bool entry = object->delegator.instance.isa == dictElementClass;
  _vresShape *shape = nullptr;
  int position = entry ? entryPosition(object, &shape) : 0;
  int own = _vresCheckType((entry ? shape->types[position] : vresType(object)) & 0xFF);
  auto ownValue = [&] { return entry ? entryValue(file, asEntry(object)->dictionaryID, position) : vresValue(object); };
  if (own != _vresREFERENCE) {
    // The value is read after the type matches, so a mismatch saves the array read and leaves
    // *value as the caller set it.
    if (own != type) return false;
    *value = ownValue();
    return true;
  }
  int32_t row = _vresCheckReference(file, vresParentID(object), ownValue());
  if (_vresTypeOf(_vresRowType(file, row)) != type) return false;
  *value = _vresRowValue(file, row);
  return true;
}

uint32_t vresResolvedValue(vres *object) {
  uint32_t typeWord = vresType(object);
  if (_vresCheckType(typeWord & 0xFF) == _vresREFERENCE)
    return _vresRowValue(object->file, _vresCheckReference(object->file, vresParentID(object), vresValue(object)));
  return vresValue(object);
}

// Writes where the value really lives: the referenced row for a promoted value, else the object's
// own word. The old word is overwritten and its chunk is not freed, so callers that replace a
// chunk do that themselves.
void vresStoreResolvedValue(vres *object, uint32_t value) {
  uint32_t typeWord = vresType(object);
  if (_vresCheckType(typeWord & 0xFF) == _vresREFERENCE) {
    _vresSetRowValue(object->file, _vresCheckReference(object->file, vresParentID(object), vresValue(object)), value);
    return;
  }
  vresSetValue(object, value);
}

// ---- fresh values and freeing ---------------------------------------------------------

uint32_t _vresFreshValue(_vresFile *file, int type) {
  // References lie above vresOPAQUE and are refused too, since a reference without a row would
  // mean nothing.
  if (type < 0 || type > vresOPAQUE) raise(&vexArgClass, "Unknown resource type");
  return kTypes[type].fresh(file);
}

void _vresFreeValue(_vresFile *file, int32_t self, uint32_t typeWord, uint32_t value) {
  FreeList pending;
  // self must be the row that held the value, because references inside it are checked for having
  // that row as their parent.
  pending.push_back(FreeItem{self, typeWord, value});
  freePending(file, pending);
}

// ---- rows and containers ----------------------------------------------------------------

int _vresCheckType(uint32_t type) {
  // The parameter is unsigned, so this one comparison also catches negative numbers read from a
  // file.
  if (type >= static_cast<uint32_t>(_vresTYPE_COUNT)) damaged("Resource file is damaged: unknown resource type.");
  return static_cast<int>(type);
}

void _vresCheckRow(_vresFile *file, int32_t id) {
  auto &memo = file->checkedRows[static_cast<uint32_t>(id) % _vresCHECKED_ROW_MEMO_SIZE];
  // A row that passed before is accepted without another walk while the file's row epoch is the
  // same. IDs that share a slot displace each other, which costs a new walk and nothing else. The
  // test on id keeps 0 from matching a slot that holds 0.
  if (memo.id == id && memo.epoch == file->rowEpoch && id > 0) return;
  if (id <= 0 || !_vresRowExists(file, id)) improperID();
  // A parent chain longer than the rows in use loops.
  int64_t limit = static_cast<int64_t>(vndxRowCount(file->index)) + 1;
  int32_t row = id;
  for (int64_t steps = 0;; steps++) {
    // Without this bound a loop among parents would hang the walk. With 3 rows in use the limit is
    // 4, and the loop is reported when steps reaches 5.
    if (steps > limit) damaged("Resource file is damaged: a row's parent chain loops.");
    int32_t parent = _vresRowParent(file, row);
    if (parent == 0) {
      // The root is the one row allowed to have parent 0, so any other row that ends the walk has
      // been cut off from the tree.
      if (row != _vresROOT_ID) damaged("Resource file is damaged: a row other than the root has no parent.");
      break;
    }
    if (parent < 0 || !_vresRowExists(file, parent)) damaged("Resource file is damaged: a row's parent is not in use.");
    row = parent;
  }
  if (_vresCheckType(static_cast<uint32_t>(_vresTypeOf(_vresRowType(file, id)))) == _vresREFERENCE)
    damaged("Resource file is damaged: a row holds a reference.");
  // Remembered after all the tests, so a row that failed one is examined again next time.
  memo.id = id;
  memo.epoch = file->rowEpoch;
}

int32_t _vresCheckReference(_vresFile *file, int32_t container, uint32_t value) {
  int32_t row = static_cast<int32_t>(value);
  if (row <= 0 || !_vresRowExists(file, row)) damaged("Resource file is damaged: a reference names a row not in use.");
  // Each row belongs to one container, the one its parent word names. This keeps two containers
  // from sharing a row, where freeing it through one would leave the other with a dead number.
  if (row == container || _vresRowParent(file, row) != container)
    damaged("Resource file is damaged: a reference names a row of another container.");
  if (_vresCheckType(static_cast<uint32_t>(_vresTypeOf(_vresRowType(file, row)))) == _vresREFERENCE)
    damaged("Resource file is damaged: a row holds a reference.");
  return row;
}

void _vresEntypeRow(_vresFile *file, int32_t id, int type) {
  int own = _vresCheckType(static_cast<uint32_t>(_vresTypeOf(_vresRowType(file, id))));
  // Asking for type 0 accepts the row as it is, and asking for the type it has keeps its value.
  if (type == 0 || own == type) return;
  if (own != 0) onlyUntyped();
  // The old value is not freed because the row was untyped, and untyped values own nothing.
  uint32_t value = _vresFreshValue(file, type);
  _vresSetRowType(file, id, typeWordFor(type));
  _vresSetRowValue(file, id, value);
}

void _vresEnsureEntry(_vresFile *file, int32_t dictionaryID, const vname *tag, int type) {
  if (!tag) tagNotFound(tag);
  _vresShape *shape = shapeOfRow(file, dictionaryID);
  int position = _vresShapeLocateTag(file->shapes, shape, tag);
  if (position < 0) {
    uint32_t value = _vresFreshValue(file, type);
    _vresShapeChange change(file, dictionaryID);
    change.with(tag, type);
    // The position is looked up in the changed shape, which already holds the new tag. The value
    // must go in at that same index, because tags and values are matched by position.
    int at = _vresShapeFindTag(change.held, tag);
    vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, dictionaryID));
    vchunkID moved = _vresArrayInsert(chunks(file), chunk, at, static_cast<int32_t>(value));
    // The insert can return another chunk ID, as it must when the dictionary was empty and had
    // none.
    _vresSetRowValue(file, dictionaryID, static_cast<uint32_t>(moved));
    change.commit();
    return;
  }
  if (type == 0) return;
  Local entry;
  entry.object = vresDictElementInit(&entry.storage, file, dictionaryID, tag);
  // The resolved type is compared, so a promoted entry of the right type is left alone. Otherwise
  // vresSetType below replaces the value with a fresh one and frees the old.
  if (vresResolvedType(entry.object) == type) return;
  vresSetType(entry.object, type);
}

uint32_t _vresArrayCount(_vresFile *file, int32_t arrayID) {
  return static_cast<uint32_t>(_vresArrayGetCount(chunks(file), static_cast<vchunkID>(_vresRowValue(file, arrayID))));
}

int _vresArrayRealElementType(_vresFile *file, int32_t arrayID) {
  int type = elementTypeOfRow(file, arrayID);
  if (type != _vresREFERENCE) return type;
  // With no element there is no row to ask, so an empty array of references reports untyped. The
  // functions that empty an array store the real type for this reason.
  if (_vresArrayCount(file, arrayID) == 0) return 0;
  int32_t row = _vresCheckReference(file, arrayID, elementValue(file, arrayID, 0));
  return _vresTypeOf(_vresRowType(file, row));
}

void _vresPromoteArray(_vresFile *file, int32_t arrayID) {
  int type = elementTypeOfRow(file, arrayID);
  if (type == _vresREFERENCE) return;
  uint32_t count = _vresArrayCount(file, arrayID);
  // An empty array keeps its element type, which would be lost if it became an empty array of
  // references.
  if (count == 0) return;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t value = elementValue(file, arrayID, i);
    int32_t row = _vresNewRow(file, arrayID, typeWordFor(type), value);
    // Each value moves to a row and its place takes the row number. Integers 5 and 9 might become
    // rows 12 and 13, and the array then holds 12 and 13.
    setElementValue(file, arrayID, i, static_cast<uint32_t>(row));
  }
  // Written after the loop, when every element is a row number. The loop reads the elements as
  // plain values, which they are until then.
  _vresSetRowType(file, arrayID, _vresArrayTypeWord(_vresREFERENCE));
}

void _vresSetArraySize(_vresFile *file, int32_t arrayID, uint32_t count) {
  if (count > 0x00FFFFFFu) raise(&vexArgRangeClass, "Array size out of range.");
  int type = elementTypeOfRow(file, arrayID);
  // Read before any element goes, because for an array of references it comes from the row of
  // element 0.
  int real = _vresArrayRealElementType(file, arrayID);
  uint32_t old = _vresArrayCount(file, arrayID);
  if (count == old) return;
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, arrayID));
  if (count < old) {
    // Counts down from the last element: from 5 to 3 it removes index 4, then 3. Going from the
    // end keeps the remaining indexes valid.
    for (uint32_t i = old; i-- > count;) {
      uint32_t value = elementValue(file, arrayID, i);
      chunk = _vresArrayRemove(chunks(file), chunk, static_cast<int32_t>(i));
      // Stored on each pass and before the value is freed, so the row names the current chunk even
      // if freeing raises.
      _vresSetRowValue(file, arrayID, static_cast<uint32_t>(chunk));
      freeEntry(file, arrayID, type, value);
    }
  } else {
    chunk = _vresArrayResize(chunks(file), chunk, static_cast<int32_t>(count));
    _vresSetRowValue(file, arrayID, static_cast<uint32_t>(chunk));
    for (uint32_t i = old; i < count; i++) {
      // New elements follow the storage of the old ones: a row of the real type in an array of
      // references, a plain fresh value otherwise.
      uint32_t value = type == _vresREFERENCE ? static_cast<uint32_t>(newFreshRow(file, arrayID, real))
                                               : _vresFreshValue(file, type);
      setElementValue(file, arrayID, i, value);
    }
  }
  // An array of references that has become empty goes back to its real element type, which could
  // no longer be read from a first row.
  if (type == _vresREFERENCE && count == 0) type = real;
  _vresSetRowType(file, arrayID, _vresArrayTypeWord(type));
}

void _vresEntypeArrayElements(_vresFile *file, int32_t arrayID, int type, int force) {
  int old = elementTypeOfRow(file, arrayID);
  if (!force) {
    // An array whose untyped elements were given rows is still undecided.
    int real = old == _vresREFERENCE ? _vresArrayRealElementType(file, arrayID) : old;
    // Without force this is a request and not a change: type 0 accepts what is there, and an equal
    // type keeps the elements.
    if (real == type || type == 0) return;
    if (real != 0) raise(&vexArgClass, "Only untyped array resources can be entyped.");
  }
  uint32_t fresh = _vresFreshValue(file, type);
  uint32_t count = _vresArrayCount(file, arrayID);
  vchunkID oldChunk = static_cast<vchunkID>(_vresRowValue(file, arrayID));
  // Passing 0 builds a separate array and leaves the old one whole, because its values are still
  // needed for freeing below.
  vchunkID chunk = _vresArrayResize(chunks(file), 0, static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; i++) chunk = _vresArraySet(chunks(file), chunk, static_cast<int32_t>(i), static_cast<int32_t>(fresh));
  _vresSetRowValue(file, arrayID, static_cast<uint32_t>(chunk));
  // The result holds plain values even if the old elements were references; their rows are freed
  // in the loop below.
  _vresSetRowType(file, arrayID, _vresArrayTypeWord(type));
  // The row already names the new array, so the old values are read straight from the old chunk
  // and freed under their old type.
  for (uint32_t i = 0; i < count; i++)
    freeEntry(file, arrayID, old, static_cast<uint32_t>(_vresArrayGet(chunks(file), oldChunk, static_cast<int32_t>(i))));
  _vresArrayFree(chunks(file), oldChunk);
}

void _vresRemoveRow(_vresFile *file, int32_t id) {
  _vresCheckRow(file, id);
  int32_t parent = _vresRowParent(file, id);
  if (parent == 0) raise(&vexArgClass, "Cannot delete root resource.");
  int parentType = _vresTypeOf(_vresRowType(file, parent));
  // The parent's values are scanned under one pin, up to the first match.
  vchunkID values = static_cast<vchunkID>(_vresRowValue(file, parent));
  int32_t count = 0;
  if (parentType == vresARRAY) {
    // Elements that are not references have no rows, so a row claiming this array as its parent
    // cannot be found in it.
    if (elementTypeOfRow(file, parent) != _vresREFERENCE) raise(&vexArgClass, "Resource not found in array.");
    int32_t at = _vresArrayFind(chunks(file), values, id, 0, &count);
    if (at >= 0) {
      // Removing an element's row keeps the array's length: the element gets a new row with a
      // fresh value.
      resetElement(file, parent, static_cast<uint32_t>(at));
      return;
    }
    raise(&vexArgClass, "Resource not found in array.");
  }
  if (parentType == vresDICTIONARY) {
    _vresShape *shape = shapeOfRow(file, parent);
    for (int32_t from = 0;;) {
      int32_t at = _vresArrayFind(chunks(file), values, id, from, &count);
      if (at < 0 || at >= shape->count) break;
      // The search compares bare words, so an integer entry with the value 7 matches when row 7 is
      // sought. The shape's type tells them apart, and the search goes on after a false match.
      if (shape->types[at] == _vresREFERENCE) {
        _vresRemoveEntry(file, parent, shape->tags[at]);
        return;
      }
      from = at + 1;
    }
    // A reference entry past the end of the values is damage.
    for (int32_t i = count; i < shape->count; i++)
      if (shape->types[i] == _vresREFERENCE) fewerValuesThanTags();
    raise(&vexArgClass, "Resource not found in dictionary.");
  }
  raise(&vexModuleStateClass, "Parent is not a container type.");
}

void _vresRemoveEntry(_vresFile *file, int32_t dictionaryID, const vname *tag) {
  if (_vresTypeOf(_vresRowType(file, dictionaryID)) != vresDICTIONARY) raise(&vexArgClass, "Not a dictionary resource.");
  _vresShape *shape = shapeOfRow(file, dictionaryID);
  int position = tag ? _vresShapeLocateTag(file->shapes, shape, tag) : -1;
  if (position < 0) tagNotFound(tag);
  int type = _vresCheckType(shape->types[position]);
  // Read before the removal closes the gap and puts the next value at this position.
  uint32_t value = entryValue(file, dictionaryID, position);
  _vresShapeChange change(file, dictionaryID);
  change.without(shape->tags[position], type);
  vchunkID chunk = _vresArrayRemove(chunks(file), static_cast<vchunkID>(_vresRowValue(file, dictionaryID)), position);
  _vresSetRowValue(file, dictionaryID, static_cast<uint32_t>(chunk));
  change.commit();
  // Comes after the commit, when neither the shape nor the array names the value. For a reference
  // this also frees the row and what lies beneath it.
  freeEntry(file, dictionaryID, type, value);
}

// ---- strings and blocks -----------------------------------------------------------------

namespace {

[[noreturn]] void unknownCharacterSet() { raise(&vexModuleUnimplementedClass, "Unknown character set."); }

// The code and character count of a string chunk.
uint32_t stringShape(_vresFile *file, uint32_t chunk, int *code) {
  int32_t size = vchunkGetSize(chunks(file), static_cast<vchunkID>(chunk));
  // The first byte of a string chunk is its character-set code, so a chunk without one cannot be
  // read. An empty string normally has no chunk, but one with just the code byte is accepted.
  if (size < 1) damaged("Resource file is damaged: a string chunk has no character-set byte.");
  Pinned pin(chunks(file), static_cast<vchunkID>(chunk));
  *code = pin.data[0];
  // Rejects codes above the highest known one, so that the default branch in _vresStringCopy does
  // not pass them off as native text.
  if (*code > _vresSTRING_NATIVE) unknownCharacterSet();
  return static_cast<uint32_t>(_vresStringChunkLength(pin.data, size));
}

}  // namespace

uint32_t _vresStringLength(_vresFile *file, uint32_t chunk) {
  if (!chunk) return 0;
  int code;
  return stringShape(file, chunk, &code);
}

void _vresStringCopy(_vresFile *file, uint32_t chunk, uint32_t start, uint32_t count, char *buffer) {
  // A count of 0 returns before any test, so start is not checked then and an empty string without
  // a chunk is accepted.
  if (!count) return;
  int code = 0;
  uint32_t length = chunk ? stringShape(file, chunk, &code) : 0;
  // Subtracts instead of adding, as checkBlockRange does, so large values cannot wrap. Without a
  // chunk the length is 0 and any count that gets here raises, so the pin below has a real chunk.
  if (start > length || count > length - start) raise(&vexArgRangeClass, "String contents out of range.");
  Pinned pin(chunks(file), static_cast<vchunkID>(chunk));
  const unsigned char *characters = pin.data + 1;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = start + i;
    int c;
    switch (code) {
      case _vresSTRING_LATIN1: c = vcharFromLatin1(characters[at]); break;
      case _vresSTRING_MAC_ROMAN: c = vcharFromMacRoman(characters[at]); break;
      // Each UTF-16 unit takes two bytes, high byte first. Character 3 is at offsets 6 and 7 after
      // the code byte, while in the other sets it is at offset 3.
      case _vresSTRING_UTF16: c = vcharFromUnicode(vbyteGetBig16(characters + 2 * static_cast<size_t>(at))); break;
      default: c = characters[at]; break;
    }
    buffer[i] = static_cast<char>(c);
  }
}

vscribe *_vresStringScribe(_vresFile *file, uint32_t chunk) {
  if (!chunk) return vscribeLiteral("");
  auto *lazy = static_cast<LazyString *>(vmemAlloc(sizeof(LazyString)));
  lazy->file = file;
  lazy->serial = _vresFileSerial(file);
  lazy->chunk = static_cast<vchunkID>(chunk);
  vscribe *scribe = nullptr;
  // The scribe does not own the record until its data field is set below, so a failure to create
  // it must free the record here. Afterwards lazyDestroy does it.
  vexWITH_HANDLING {
    scribe = vscribeCreate(&kLazyStringOps);
  } vexON_EXCEPTION {
    vmemFree(lazy);
    vexRERAISE();
  } vexEND_HANDLING;
  scribe->data = lazy;
  return scribe;
}

void _vresStoreScribe(vres *object, vscribe *text) {
  // The text is read out completely before the chunk is touched. It may be a lazy scribe on this
  // very string, whose characters would otherwise be overwritten while still being read.
  std::string characters;
  {
    vscribeGuard hold{text};
    size_t length = vscribeLength(text);
    characters.resize(length);
    hold.release();
    char *end = static_cast<char *>(vscribeCopyOutBounded(text, characters.data(), length));
    // Trimmed to what was really copied, which can be less than the length asked for first.
    characters.resize(static_cast<size_t>(end - characters.data()));
  }
  // Leaves room for the code byte, so size + 1 below still fits a signed 32-bit number.
  if (characters.size() > 0x7FFFFFF0u) raise(&vexArgRangeClass, "String too long");
  _vresFile *file = object->file;
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  if (characters.empty()) {
    // The same order as in blockSetSize: the value is cleared first and the chunk freed after.
    vresStoreResolvedValue(object, 0);
    vchunkFree(chunks(file), chunk);
    return;
  }
  // One more byte than the text, for the code: "abc" takes a chunk of 4 bytes, the code and then
  // the three characters. Whatever set the old text used, the new one is stored as native.
  vchunkID moved = vchunkResize(chunks(file), chunk, static_cast<int32_t>(characters.size() + 1));
  // Done before pinning, so that the value already names the chunk being filled.
  if (moved != chunk) vresStoreResolvedValue(object, static_cast<uint32_t>(moved));
  Pinned pin(chunks(file), moved);
  pin.data[0] = _vresSTRING_NATIVE;
  std::memcpy(pin.data + 1, characters.data(), characters.size());
  pin.dirty = true;
}

void _vresStoreOpaque(vres *object, const void *bytes, uint32_t count) {
  // Unlike a string, a block has no leading code byte, so its chunk is exactly count bytes long.
  if (count > 0x7FFFFFF0u) raise(&vexArgRangeClass, "Block too long");
  _vresFile *file = object->file;
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  if (count == 0) {
    vresStoreResolvedValue(object, 0);
    vchunkFree(chunks(file), chunk);
    return;
  }
  vchunkID moved = vchunkResize(chunks(file), chunk, static_cast<int32_t>(count));
  if (moved != chunk) vresStoreResolvedValue(object, static_cast<uint32_t>(moved));
  Pinned pin(chunks(file), moved);
  // The source is read after the chunk was resized, so bytes must not point into that chunk.
  std::memcpy(pin.data, bytes, count);
  pin.dirty = true;
}

void _vresCheckWritable(_vresFile *file) {
  if (file->readOnly)
    _vexGenerate(&vexArgClass, vexSetMessage, "Resource file is read only", vexSetArgPosition, 1, vexEND);
}

// ---- array elements ------------------------------------------------------------------

void _vresResetElement(_vresFile *file, int32_t arrayID, uint32_t index) {
  // Callers come with a plain row number, so the type is tested here; resetElement itself takes it
  // for granted.
  checkArrayRow(file, arrayID);
  resetElement(file, arrayID, index);
}

void _vresRemoveArrayElement(_vresFile *file, int32_t arrayID, uint32_t index) {
  checkArrayRow(file, arrayID);
  int type = elementTypeOfRow(file, arrayID);
  // Has to be read before the removal, since the element removed may be the last one that tells
  // the type.
  int real = _vresArrayRealElementType(file, arrayID);
  uint32_t value = elementValue(file, arrayID, index);
  vchunkID chunk = _vresArrayRemove(chunks(file), static_cast<vchunkID>(_vresRowValue(file, arrayID)),
                                    static_cast<int32_t>(index));
  _vresSetRowValue(file, arrayID, static_cast<uint32_t>(chunk));
  // An array of references that became empty keeps its real element type.
  if (type == _vresREFERENCE && chunk == 0) _vresSetRowType(file, arrayID, _vresArrayTypeWord(real));
  // The element is gone from the array and the row is up to date, so freeing comes last. Unlike
  // _vresResetElement, this shortens the array.
  freeEntry(file, arrayID, type, value);
}

void _vresInsertElement(_vresFile *file, int32_t arrayID, uint32_t index, int type) {
  checkArrayRow(file, arrayID);
  // An untyped array takes the type of the first typed insert, and its existing elements become
  // fresh values of that type.
  if (type != 0 && _vresArrayRealElementType(file, arrayID) == 0) _vresEntypeArrayElements(file, arrayID, type, 0);
  // Read after the entyping above, which can turn an array of references into one of plain values.
  int own = elementTypeOfRow(file, arrayID);
  int real = _vresArrayRealElementType(file, arrayID);
  if (type != 0 && real != type) raise(&vexArgClass, "Only untyped array resources can be entyped.");
  uint32_t count = _vresArrayCount(file, arrayID);
  // An index equal to the count is allowed and appends; 3 is valid for an array of 3 elements.
  if (index > count) indexOutOfBounds();
  if (count >= 0x00FFFFFFu) raise(&vexArgRangeClass, "Array size out of range.");
  uint32_t value = own == _vresREFERENCE ? static_cast<uint32_t>(newFreshRow(file, arrayID, real))
                                         : _vresFreshValue(file, own);
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, arrayID));
  vchunkID moved = 0;
  // If the insert fails, a row made for the new element would have no entry naming it, so it is
  // freed here. Its value is fresh and has no chunk, so freeing the row is enough.
  vexWITH_HANDLING {
    moved = _vresArrayInsert(chunks(file), chunk, static_cast<int32_t>(index), static_cast<int32_t>(value));
  } vexON_EXCEPTION {
    if (own == _vresREFERENCE) _vresFreeRow(file, static_cast<int32_t>(value));
    vexRERAISE();
  } vexEND_HANDLING;
  _vresSetRowValue(file, arrayID, static_cast<uint32_t>(moved));
}
