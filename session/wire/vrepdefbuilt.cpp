// The delegates of the kinds that hold other values: Pointer, Array and
// SizedArray (also self-described), Dictionary (also self-described),
// Compound, List, Union and Scrap, with their iterators.
#include <cstdint>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"

namespace {

using Scrap = _vrepdefScrapInstance;
using At = _vrepdefAt;

vdatatag *datatagOf(Scrap *scrap) { return _vrepdefDatatagOf(scrap); }

// Raises through the scrap when there is no value, so the refusal is recorded in the scrap's root.
// Otherwise the value comes back as it was, still the caller's to give away or destroy.
vinstance *requireValue(Scrap *scrap, vinstance *value) {
  if (!value) _vrepdefRefuse(scrap, &vexArgNullClass, "No value to encode");
  return value;
}

// Writes the value (taken) as an item of the scrap typed by the datatag.
void writeItem(Scrap *scrap, vinstance *value, vdatatag *datatag, uint8_t elementType) {
  vdatatagScrapGuard given(value);
  // The item's place names the container's scrap, so its bytes go to the end of the same block,
  // one level deeper, with vrepdefITEM_COST charged before any of them is written.
  _vrepdefPutValue(_vrepdefEnter(_vrepdefAtOf(scrap), datatag, elementType), given.release());
}

// A self-described item's marker: 0x18 when its datatag is the one before,
// else 0x1C and the datatag's reference. Answers the datatag.
vdatatag *writeMarker(Scrap *scrap, vinstance *value, vdatatag *before) {
  // Datatags are compared by address. Items with datatags A, A, B get 0x1C and A's reference,
  // 0x18, then 0x1C and B's reference. The caller keeps the answer and passes it as `before` for
  // the next item; a null `before` makes the first item spell out its datatag.
  vdatatag *found = _vrepdefFindDatatagFor(scrap, _vdatatagStackOf(value));
  if (found == before) {
    _vrepdefAppendByte(scrap, _vrepdefFALSE);
  } else {
    _vrepdefAppendByte(scrap, _vrepdefTRUE);
    // Definitions nested inside the reference are counted on from the scrap's own depth.
    _vrepdefWriteTagAt(scrap, found, scrap->depth);
  }
  return found;
}

// ---- Pointer -------------------------------------------------------------------------------

vdatatag *pointedDatatag(Scrap *scrap) {
  vdatatag *element = vdatatagGetPointerElement(datatagOf(scrap));
  if (!element) _vrepdefRefuse(scrap, &vdatatagIncompleteClass, "Datatag has no element", _vdatatagExceptionSetArg2, nullptr);
  return element;
}

// Appends 0x18 for null, without asking for an element datatag, or else 0x1C and the value with
// its own type byte. An Integer 5 behind a pointer becomes 0x1C 0x14 0x05. The element is looked
// up before the marker goes out, so a datatag with no element is refused with the block unchanged.
void pointerSet(vdelegatorStack *self, vinstance *value) {
  vdatatagScrapGuard given(value);
  Scrap *scrap = _vrepdefOwner(self);
  if (!value) return _vrepdefAppendByte(scrap, _vrepdefFALSE);
  vdatatag *element = pointedDatatag(scrap);
  _vrepdefAppendByte(scrap, _vrepdefTRUE);
  writeItem(scrap, given.release(), element, 0);
}

// Consumes the marker and answers an item standing at the same block; the pointed-to value is
// still unread, and the caller reads it through that item. Null stands for a null pointer. A
// second call would take the next unread byte for a marker.
vinstance *pointerGet(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  uint8_t marker = _vrepdefReadByte(scrap);
  if (marker == _vrepdefFALSE) return nullptr;
  if (marker != _vrepdefTRUE) _vrepdefMismatched(scrap, "Encoded value is not a pointer");
  return _vrepdefMakeItem(scrap, pointedDatatag(scrap), 0);
}

// ---- Array, SizedArray, EncodedArray ---------------------------------------------------------------

vdatatag *elementOfArray(const At &at) {
  return _vrepdefKindAt(at) == vdatatagSIZED_ARRAY ? vdatatagGetSizedArrayElement(at.datatag)
                                                    : vdatatagGetArrayElement(at.datatag);
}

// Holds only a SizedArray to the count in its datatag; an Array or a self-described array passes
// with any count. Writing and reading a header both come through here.
void checkSizedCount(const At &at, uint64_t count) {
  if (_vrepdefKindAt(at) == vdatatagSIZED_ARRAY &&
      count != static_cast<uint64_t>(vdatatagGetSizedArrayCount(at.datatag)))
    _vrepdefRefuse(at.scrap, &vexArgRangeClass, "Array count differs from its datatag's");
}

// The bits under _vrepdefDATA_MASK say what delegateData holds at present, so they are tested
// before the cast. They are set once arraySetCount or arrayCount has taken a record, which is why
// one of those has to run before the first element is set or got.
_vrepdefArrayRecord *countedRecord(Scrap *scrap) {
  if ((scrap->elementType & _vrepdefDATA_MASK) != _vrepdefDATA_ARRAY)
    _vrepdefRefuse(scrap, &vexArgClass, "Array element before the array's count");
  return static_cast<_vrepdefArrayRecord *>(scrap->delegateData);
}

// The low byte of the word; the owned and counted bits and the count lie above it. 0 means that
// the elements are self-described.
uint8_t recordElementType(const _vrepdefArrayRecord *record) { return static_cast<uint8_t>(record->word & 0xFF); }

// Starts an array for writing. The header goes first: if the count or the element kind is refused
// there, no record is taken for it.
void arraySetCount(vdelegatorStack *self, uint32_t count) {
  Scrap *scrap = _vrepdefOwner(self);
  vdatatag *element = nullptr;
  uint8_t elementType = _vrepdefPutArrayHeader(_vrepdefAtOf(scrap), count, &element);
  _vrepdefArrayRecord *record = _vrepdefTakeArrayRecord(scrap);
  _vrepdefRecordSetDatatag(record, element, false);
  // Assigning the whole word also clears the ownership bit, so it has to follow the call above,
  // which needs that bit to know whether the old datatag must be destroyed. The counted bit stays
  // clear, since this count was written and not read.
  record->word = elementType;
}

// The index is ignored: elements are appended in the order of the calls, so the caller has to set
// them from first to last.
void arraySet(vdelegatorStack *self, uint32_t, vinstance *value) {
  vdatatagScrapGuard given(value);
  Scrap *scrap = _vrepdefOwner(self);
  _vrepdefArrayRecord *record = countedRecord(scrap);
  uint8_t elementType = recordElementType(record);
  // Only self-described elements need a marker. The datatag found for the value is kept in the
  // record, unowned, for the comparison with the next element and for typing this one just below.
  // A null value is refused before the marker is appended.
  if (!elementType) _vrepdefRecordSetDatatag(record, writeMarker(scrap, requireValue(scrap, value), record->datatag), false);
  writeItem(scrap, given.release(), record->datatag, elementType);
}

// The fewest bytes a value of the datatag takes when written whole: a
// Compound's members' together, at least one byte for any other kind.
uint64_t leastWhole(vdatatag *datatag, int depth) {
  // The answer is a lower bound, not a size: a String counts as 1 although it takes at least 3
  // bytes. A Compound of an Integer, a String and a Compound of two Booleans gives 1 + 1 + 2 = 4;
  // one without members gives 0. Too high an answer would make _vrepdefCheckCount refuse valid
  // arrays.
  if (!datatag || vdatatagGetKind(datatag) != vdatatagCOMPOUND) return 1;
  // Ends the recursion for compounds nested past the limit. Answering 0 can only lower the sum, so
  // it stays a valid lower bound.
  if (depth > vrepdefDEPTH_LIMIT) return 0;
  const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
  uint64_t least = 0;
  for (uint32_t i = 0; i < vdatataglistCount(members); ++i) least += leastWhole(vdatataglistGet(members, i), depth + 1);
  return least;
}

// The fewest bytes an element takes: numbers the width of their element
// type, other kinds written whole.
uint64_t leastElement(vdatatag *element, uint8_t elementType) {
  if (!elementType) return 1;  // the marker
  unsigned code = _vrepdefSizeCode(elementType);
  // The kind comes from the element datatag, while the width comes from the type byte that was
  // read, which need not be the one this side would have written.
  switch (vdatatagGetKind(element)) {
    case vdatatagCHARACTER:
      // With bit 2 the character set lies inside the value: 0x15 gives 2 bytes. Without it one
      // more byte is counted: 0x10 gives 1 + 1 = 2 and 0x11 gives 2 + 1 = 3.
      return (1u << code) + (_vrepdefFlagged(elementType) ? 0 : 1);
    case vdatatagFIXED:
      return code == 3 ? 8 : 4;
    case vdatatagSINGLE_FLOAT:
    case vdatatagDOUBLE_FLOAT:
      // Size codes of reals count in steps of four bytes: 0x34 gives 4, 0x35 gives 8, and codes 2
      // and 3 give 12 and 16.
      return 4u * (code + 1);
    default:
      // The range test relies on the integer kinds, Byte to UnsignedLonglong, standing next to
      // each other in the numbering of kinds. Type byte 0x16 gives 4 bytes, 0x13 gives 8.
      if (vdatatagGetKind(element) >= vdatatagBYTE && vdatatagGetKind(element) <= vdatatagUNSIGNED_LONGLONG)
        return 1u << code;
      return leastWhole(element, 0);
  }
}

// The header: 0x50 + d, the element type, the count in 1 << d bytes; or,
// with bit 2 (self-described elements), the count in 4 bytes.
uint32_t arrayCount(vdelegatorStack *self) {
  // The first call consumes the header and makes the record that arrayGet needs; later calls
  // answer from that record, so asking again for the count does not disturb the reading position.
  Scrap *scrap = _vrepdefOwner(self);
  if ((scrap->elementType & _vrepdefDATA_MASK) == _vrepdefDATA_ARRAY) {
    const _vrepdefArrayRecord *record = countedRecord(scrap);
    // A record left by arraySetCount lacks this bit, so its scrap goes on to read a header.
    if (record->word & _vrepdefRECORD_COUNTED) return static_cast<uint32_t>(record->word >> 32);
  }
  uint8_t elementType = 0;
  vdatatag *element = nullptr;
  uint64_t count = _vrepdefGetArrayHeader(_vrepdefAtOf(scrap), &elementType, &element);
  _vrepdefArrayRecord *record = _vrepdefTakeArrayRecord(scrap);
  _vrepdefRecordSetDatatag(record, element, false);
  // Three elements of type 0x15 give 0x15 | 0x200 | 3 << 32, that is 0x300000215. The count fits
  // the upper half because _vrepdefGetArrayHeader reads at most four bytes of it. As in
  // arraySetCount, the word is assigned after the datatag is replaced.
  record->word = elementType | _vrepdefRECORD_COUNTED | (count << 32);
  return static_cast<uint32_t>(count);
}

// With an element type, an item of that type; self-described, its marker
// first: 0x1C and a reference (kept for the elements after it), or 0x18.
vinstance *arrayGet(vdelegatorStack *self, uint32_t) {
  // The index is ignored: each call answers an item at the block's current position, so elements
  // have to be got in order, each one read whole before the next.
  Scrap *scrap = _vrepdefOwner(self);
  _vrepdefArrayRecord *record = countedRecord(scrap);
  uint8_t elementType = recordElementType(record);
  // The record begins with the element datatag that the header reading found in the array's
  // datatag. A first element marked 0x18 is therefore accepted when there is such a datatag and
  // refused when there is none.
  if (!elementType) {
    uint8_t marker = _vrepdefReadByte(scrap);
    if (marker == _vrepdefTRUE) {
      vdatatag *datatag = _vrepdefReadTagAt(scrap, scrap->depth);
      // A datatag without a group belongs to the record, which destroys it when another takes its
      // place; one in a group is only referred to.
      _vrepdefRecordSetDatatag(record, datatag, !datatag->group);
    } else if (marker != _vrepdefFALSE) {
      _vrepdefRefuse(scrap, &vexArgClass, "Self-described element without its marker");
    } else if (!record->datatag) {
      _vrepdefRefuse(scrap, &vexArgClass, "Self-described element refers to no datatag before it");
    }
  }
  return _vrepdefMakeItem(scrap, record->datatag, elementType);
}

// ---- Dictionary, EncodedDictionary ---------------------------------------------------------------

_vrepdefDictionaryRecord *startedDictionary(Scrap *scrap) {
  // Checks that delegateData holds a dictionary record before casting it. dictionaryClear puts it
  // there, so a clear has to come before the first set, even for a new scrap.
  if ((scrap->elementType & _vrepdefDATA_MASK) != _vrepdefDATA_DICTIONARY)
    _vrepdefRefuse(scrap, &vexArgClass, "Dictionary entry before the dictionary");
  return static_cast<_vrepdefDictionaryRecord *>(scrap->delegateData);
}

// Begins a dictionary instead of emptying one: it appends a header of length 0, which is already a
// complete empty dictionary (0x60 or 0x64 and four zero bytes), and sets up the record that
// dictionarySet works from.
void dictionaryClear(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  _vrepdefDictionaryRecord *record = _vrepdefTakeDictionaryRecord(scrap);
  uint32_t headerEnd;
  uint8_t type = _vrepdefPutDictionaryHeader(_vrepdefAtOf(scrap), &headerEnd);
  // With no datatag before it, the first self-described entry is marked 0x1C and carries its
  // reference.
  record->datatag = nullptr;
  record->type = type;
  // Kept as an offset because appending entries may grow the block and move its bytes.
  record->headerEnd = headerEnd;
}

// The entry of that name of the dictionary datatag; a name the process
// does not hold was the `count` bytes read (null: none read).
vdatatag *entryDatatag(const At &at, const vname *name, const char *bytes, size_t count) {
  // A null name is not looked up and ends in the refusal below, whose argument is the name if
  // there is one, else a copy of the bytes read, else null.
  vdatatag *entry = name ? vdatatagDictLookup(at.datatag, name) : nullptr;
  if (!entry)
    _vrepdefRefuse(at.scrap, &vdatatagUnknownClass, "Dictionary datatag has no entry of that name",
                   _vdatatagExceptionSetArg1, name ? name : bytes ? _vrepdefKeepName(bytes, count) : nullptr);
  return entry;
}

// The entry, then the header's length rewritten to cover it.
void dictionarySet(vdelegatorStack *self, const vname *name, vinstance *value) {
  // An entry goes out as name, marker if self-described, then value, in the order the reading
  // iterator expects. A null value is refused before the name is appended.
  vdatatagScrapGuard given(value);
  Scrap *scrap = _vrepdefOwner(self);
  _vrepdefDictionaryRecord *record = startedDictionary(scrap);
  requireValue(scrap, value);
  vdatatag *entry;
  // Bit 2 of the type byte, set for 0x64: the entry's datatag is found from the value and noted
  // for the next marker. Otherwise the dictionary datatag must have an entry of that name, and
  // nothing but the name goes before the value.
  if (record->type & 0x04) {
    _vrepdefCheckName(scrap, name ? std::strlen(name) : 0);
    _vrepdefPutName(scrap, name);
    entry = writeMarker(scrap, value, record->datatag);
    record->datatag = entry;
  } else {
    entry = _vrepdefPutEntryName(_vrepdefAtOf(scrap), name);
  }
  writeItem(scrap, given.release(), entry, 0);
  // Patching after every entry leaves the dictionary complete between calls, so writing needs no
  // closing step. While an entry is being written, the header still gives the length of the
  // entries before it.
  _vrepdefPatchDictionary(_vrepdefAtOf(scrap), static_cast<uint32_t>(record->headerEnd));
}

// The reading iterator: the block's end is held at the dictionary's end
// while its entries are read; finishing (or destroying) it skips what was
// not read and gives the block its end back.
struct DictionaryIterator {
  // Must stay the first member: dictionaryIteratorOf casts the instance pointer straight to this
  // record.
  vscrapIterator iterator;
  Scrap *scrap;
  uint8_t type;
  bool active;        // between a start that read the header and the finish
  uint32_t end;       // offset of the dictionary's end in the block's buffer
  uint32_t savedEnd;  // the block's end before
  vdatatag *current;  // the entries' datatag (self-described)
  // True when the current datatag was read off the wire in no group, so the iterator has to
  // destroy it.
  bool ownsCurrent;
  const vname *key;
  vinstance *value;  // the current entry's item until handed over
};

// Filled by buildDictionaryIterator; the slots below go through it to reach their superclass's
// versions.
vclass *dictionaryIteratorClass;

DictionaryIterator *dictionaryIteratorOf(vinstance *iterator) { return reinterpret_cast<DictionaryIterator *>(iterator); }

// The new datatag is in place before the old one is destroyed, so the iterator never points at a
// destroyed one. Setting the same datatag again does not destroy it.
void setCurrent(DictionaryIterator *walk, vdatatag *datatag, bool owned) {
  vdatatag *old = walk->current;
  bool ownedOld = walk->ownsCurrent;
  walk->current = datatag;
  walk->ownsCurrent = owned;
  if (ownedOld && old != datatag) _vdatatagDestroyUngrouped(old);
}

// Destroys an item nobody took. The field is cleared first, so a second call finds nothing to
// destroy.
void dropValue(DictionaryIterator *walk) {
  vinstance *value = walk->value;
  walk->value = nullptr;
  if (value) vinstanceDestroy(value);
}

// Nothing here raises: it also runs when the iteration was cut short.
void closeDictionary(DictionaryIterator *walk) {
  // The item goes before the datatag it is typed by.
  dropValue(walk);
  setCurrent(walk, nullptr, false);
  // Finishing and then destroying an iterator runs this twice. The flag lets only the first run
  // touch the block; a second one would put the saved end back over whatever end the block has
  // been given since.
  if (!walk->active) return;
  walk->active = false;
  _vrepdefCloseDictionary(walk->scrap, _vrepdefDictionaryRead{walk->type, walk->end, walk->savedEnd});
}

void dictionaryIteratorInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(dictionaryIteratorClass), vinstanceSLOT_INIT)(object);
  // These values let an iterator that was never started be destroyed: inactive and holding
  // nothing, it leaves closeDictionary nothing to do.
  DictionaryIterator *walk = dictionaryIteratorOf(object);
  walk->scrap = nullptr;
  walk->type = 0;
  walk->active = false;
  walk->end = walk->savedEnd = 0;
  walk->current = nullptr;
  walk->ownsCurrent = false;
  walk->key = nullptr;
  walk->value = nullptr;
}

void dictionaryIteratorDestroy(vinstance *object) {
  // The iterator's own state is released before the superclass takes the object apart.
  closeDictionary(dictionaryIteratorOf(object));
  vclassGetSlot(vclassGetSuperclass(dictionaryIteratorClass), vinstanceSLOT_DESTROY)(object);
}

void dictionaryIteratorStart(vinstance *object, vdelegatorStack *stack) {
  vclassGetSlot(vclassGetSuperclass(dictionaryIteratorClass), vscrapIteratorSLOT_START)(object, stack);
  DictionaryIterator *walk = dictionaryIteratorOf(object);
  Scrap *scrap = _vrepdefOwner(stack);
  walk->scrap = scrap;
  _vrepdefDictionaryRead read;
  _vrepdefOpenDictionary(_vrepdefAtOf(scrap), &read);
  walk->type = read.type;
  walk->end = read.end;
  walk->savedEnd = read.savedEnd;
  // Set last: if the header is refused, the iterator stays inactive and closing it leaves the
  // block's end alone.
  walk->active = true;
}

void dictionaryIteratorFinish(vinstance *object) {
  closeDictionary(dictionaryIteratorOf(object));
  vclassGetSlot(vclassGetSuperclass(dictionaryIteratorClass), vscrapIteratorSLOT_FINISH)(object);
}

// Reads the next entry's name and, if self-described, its marker, then makes the item for its
// value. The name is read from wherever the block stands, and nothing here skips an unread value,
// so the previous item has to be read whole first.
int dictionaryIteratorNext(vinstance *object) {
  DictionaryIterator *walk = dictionaryIteratorOf(object);
  dropValue(walk);
  walk->key = nullptr;
  Scrap *scrap = walk->scrap;
  // Both are offsets in the block's buffer: the start moves forward as bytes are consumed, and
  // reaching the held end means that no entry is left.
  if (!walk->active || scrap->block->start >= walk->end) return 0;
  vdatatag *entry;
  // The byte that was read decides the form of the entries, not the scrap's datatag.
  if (!(walk->type & 0x04)) {
    entry = _vrepdefGetEntryName(_vrepdefAtOf(scrap), &walk->key);
  } else {
    int set;
    uint32_t count;
    const char *bytes = _vrepdefReadStringBytes(_vrepdefAtOf(scrap), &set, &count);
    _vrepdefCheckName(scrap, count);  // it becomes a name
    vscribe *text = _vrepdefScribeOf(scrap, set, bytes, count);
    if (!text) _vrepdefRefuse(scrap, &vexArgClass, "Dictionary entry without a name");
    // Here a name new to the process may be added, within the budget of names from peers, since no
    // dictionary datatag lists the names to expect. The other branch only looks names up.
    walk->key = _vrepdefInternName(scrap, text);
    uint8_t marker = _vrepdefReadByte(scrap);
    if (marker == _vrepdefTRUE) {
      vdatatag *datatag = _vrepdefReadTagAt(scrap, scrap->depth);
      // The iterator keeps the datatag for later entries marked 0x18 and destroys it, when it has
      // no group, once another replaces it or the walk closes.
      setCurrent(walk, datatag, !datatag->group);
    } else if (marker != _vrepdefFALSE) {
      _vrepdefRefuse(scrap, &vexArgClass, "Self-described entry without its marker");
    } else if (!walk->current) {
      _vrepdefRefuse(scrap, &vexArgClass, "Self-described entry refers to no datatag before it");
    }
    entry = walk->current;
  }
  walk->value = _vrepdefMakeItem(scrap, entry, 0);
  return 1;
}

// Hands the item to the caller, who must destroy it. Until the next entry a second call answers
// null; an item never asked for is destroyed by the iterator.
vinstance *dictionaryIteratorValue(vinstance *object) {
  DictionaryIterator *walk = dictionaryIteratorOf(object);
  vinstance *value = walk->value;
  walk->value = nullptr;
  return value;
}

const vname *dictionaryIteratorKey(vinstance *object) {
  const vname *key = dictionaryIteratorOf(object)->key;
  // The key is null before the first entry and after the last; the superclass then decides what
  // happens.
  return key ? key : vclassGetSlot(vclassGetSuperclass(dictionaryIteratorClass), vscrapDictionaryIteratorSLOT_KEY)(object);
}

vclass *buildDictionaryIterator() {
  return vclassBuildOnce(&dictionaryIteratorClass, vscrapGetDictionaryIteratorClass,
                         vscrapDICTIONARY_ITERATOR_RECORD_SIZE, sizeof(DictionaryIterator),
                         "_vrepdefDictionaryIterator",
                         vclassSlot(vinstanceSLOT_INIT, dictionaryIteratorInit),
                         vclassSlot(vinstanceSLOT_DESTROY, dictionaryIteratorDestroy),
                         vclassSlot(vscrapIteratorSLOT_START, dictionaryIteratorStart),
                         vclassSlot(vscrapIteratorSLOT_FINISH, dictionaryIteratorFinish),
                         vclassSlot(vscrapIteratorSLOT_NEXT, dictionaryIteratorNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, dictionaryIteratorValue),
                         vclassSlot(vscrapDictionaryIteratorSLOT_KEY, dictionaryIteratorKey));
}

// ---- List and Compound: one item per datatag of a list ---------------------------------------------

struct ListIterator {
  // Must stay the first member, as in DictionaryIterator, for the cast in listIteratorOf.
  vscrapIterator iterator;
  Scrap *scrap;
  // Borrowed from the scrap or from its Compound datatag; the iterator does not destroy it.
  const vdatataglist *list;
  int32_t index;  // -1 before the first item
};

// Two classes, because the list to walk is found differently; they share the next and value slots.
vclass *listIteratorClass, *compoundIteratorClass;

ListIterator *listIteratorOf(vinstance *iterator) { return reinterpret_cast<ListIterator *>(iterator); }

// A List walks the scrap's datatag list (list mode); the primitive List
// datatag outside an argument list has none to walk.
void listIteratorStart(vinstance *object, vdelegatorStack *stack) {
  vclassGetSlot(vscrapGetCompoundIteratorClass(), vscrapIteratorSLOT_START)(object, stack);
  ListIterator *walk = listIteratorOf(object);
  Scrap *scrap = _vrepdefOwner(stack);
  walk->scrap = scrap;
  walk->index = -1;
  // In mode 1 engine.type is a datatag list, in other modes something else, so the mode has to be
  // tested before the cast.
  walk->list = scrap->engine.mode == 1 ? static_cast<const vdatataglist *>(scrap->engine.type) : nullptr;
  if (!walk->list) _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "List value outside an argument list");
}

// Consumes nothing: a Compound has no header, so its first member begins where the value does.
void compoundIteratorStart(vinstance *object, vdelegatorStack *stack) {
  vclassGetSlot(vscrapGetCompoundIteratorClass(), vscrapIteratorSLOT_START)(object, stack);
  ListIterator *walk = listIteratorOf(object);
  Scrap *scrap = _vrepdefOwner(stack);
  walk->scrap = scrap;
  walk->index = -1;
  walk->list = vdatatagGetCompoundMembers(datatagOf(scrap));
}

int listIteratorNext(vinstance *object) {
  ListIterator *walk = listIteratorOf(object);
  // The count is made signed so that the starting index of -1 compares below it; in an unsigned
  // comparison -1 would become the largest number and the walk would end at once.
  auto count = static_cast<int64_t>(vdatataglistCount(walk->list));
  // The index stops at the count, so calls past the end go on answering 0. With two members it
  // goes 0, 1, 2 and the answers are 1, 1, 0.
  if (walk->index < count) ++walk->index;
  return walk->index < count;
}

// Makes a new item at every call, charging the budget each time, and keeps none, unlike the
// dictionary's iterator. The item stands at the block's current position, so members have to be
// written or read whole and in order. Outside the list the answer is null.
vinstance *listIteratorValue(vinstance *object) {
  ListIterator *walk = listIteratorOf(object);
  if (walk->index < 0 || static_cast<uint32_t>(walk->index) >= vdatataglistCount(walk->list)) return nullptr;
  return _vrepdefMakeItem(walk->scrap, vdatataglistGet(walk->list, static_cast<uint32_t>(walk->index)), 0);
}

vclass *buildListIterator(vclass **cache, const char *name, vscrapIteratorStartFunc start) {
  return vclassBuildOnce(cache, vscrapGetCompoundIteratorClass, vscrapCOMPOUND_ITERATOR_RECORD_SIZE,
                         sizeof(ListIterator), name,
                         vclassSlot(vscrapIteratorSLOT_START, start),
                         vclassSlot(vscrapIteratorSLOT_NEXT, listIteratorNext),
                         vclassSlot(vscrapCompoundIteratorSLOT_VALUE, listIteratorValue));
}

// ---- Union ---------------------------------------------------------------------------------------------

bool selectorKnown(const Scrap *scrap) { return (scrap->elementType & _vrepdefDATA_MASK) == _vrepdefDATA_UNION; }
// The selector itself is stored in the pointer field, which points at nothing; it means something
// only while selectorKnown holds.
int32_t knownSelector(const Scrap *scrap) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(scrap->delegateData));
}

vdatatag *chosenMember(Scrap *scrap, int32_t selector) {
  // Writing and reading both look the member up here, so a selector that the union's datatag does
  // not list is refused either way.
  vdatatag *member = vdatatagGetUnionMember(datatagOf(scrap), selector);
  if (!member) _vrepdefRefuse(scrap, &vexArgRangeClass, "No union member has the selector");
  return member;
}

// The old delegate data is released first, since a record it held would be lost once the field is
// overwritten. Only the bits that name the kind of data change; the rest of elementType is kept.
void rememberSelector(Scrap *scrap, int32_t selector) {
  _vrepdefReleaseData(scrap);
  scrap->delegateData = reinterpret_cast<void *>(static_cast<intptr_t>(selector));
  scrap->elementType = (scrap->elementType & ~_vrepdefDATA_MASK) | _vrepdefDATA_UNION;
}

void unionSetSelector(vdelegatorStack *self, int32_t selector) {
  Scrap *scrap = _vrepdefOwner(self);
  // Called for its refusal alone: an unknown selector must not reach the block.
  chosenMember(scrap, selector);
  unsigned char *at = _vrepdefAppend(scrap, 5);
  at[0] = 0x63;
  // Selector 2 is written as 0x63 0x02 0x00 0x00 0x00; a negative one goes out as its 32-bit
  // pattern, which unionGetSelector turns back.
  vbytePutLittle(at + 1, static_cast<uint32_t>(selector), 4);
  rememberSelector(scrap, selector);
}

// Has to follow unionSetSelector, whose remembered selector picks the member datatag that types
// the value.
void unionSetValue(vdelegatorStack *self, vinstance *value) {
  vdatatagScrapGuard given(value);
  Scrap *scrap = _vrepdefOwner(self);
  if (!selectorKnown(scrap)) _vrepdefRefuse(scrap, &vexArgClass, "Union value before its selector");
  vdatatag *member = chosenMember(scrap, knownSelector(scrap));
  writeItem(scrap, requireValue(scrap, given.release()), member, 0);
}

// The first call consumes the five header bytes and remembers the selector; later calls answer
// from memory and leave the block alone.
int32_t unionGetSelector(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  if (selectorKnown(scrap)) return knownSelector(scrap);
  uint8_t type = _vrepdefReadByte(scrap);
  // Dictionaries share class 6 with unions; the size code tells them apart: 3 for 0x63, 0 for 0x60
  // and 0x64.
  if (_vrepdefClassOf(type) != _vrepdefCLASS_CONSTRUCTED || _vrepdefSizeCode(type) != 3)
    _vrepdefRefuse(scrap, &vexArgClass, "Encoded value is not a union");
  auto selector = static_cast<int32_t>(static_cast<uint32_t>(_vrepdefReadNumber(scrap, 4, _vrepdefMostFirst(type))));
  // Remembered before anyone checks that a member has it, so a caller can still learn a selector
  // the datatag does not list; unionGetValue refuses it.
  rememberSelector(scrap, selector);
  return selector;
}

vinstance *unionGetValue(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  // Reads the header if nobody has asked for the selector yet, so the caller need not do so first.
  int32_t selector = unionGetSelector(self);
  return _vrepdefMakeItem(scrap, chosenMember(scrap, selector), 0);
}

// ---- Scrap: a self-described value ---------------------------------------------------------------------

// 0x56, then the length of what follows, patched once it is written.
void scrapSet(vdelegatorStack *self, vinstance *value) {
  vdatatagScrapGuard given(value);
  Scrap *scrap = _vrepdefOwner(self);
  requireValue(scrap, value);
  At at = _vrepdefAtOf(scrap);
  // The header's room is reserved now and filled by _vrepdefCloseScrapValue, because the length of
  // the reference and the value is known only after both are written.
  uint32_t header = _vrepdefOpenScrapValue(at);
  At item = _vrepdefPutScrapReference(at, _vrepdefFindDatatagFor(scrap, _vdatatagStackOf(value)));
  _vrepdefConvertInto(given.release(), _vrepdefScrapAt(item));
  _vrepdefCloseScrapValue(at, header);
}

// The value is read into a new native typeable with the block's end held
// at the declared length; what it did not read is skipped.
vinstance *scrapGet(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  uint32_t declaredEnd = _vrepdefGetScrapLength(_vrepdefAtOf(scrap));
  vblock *block = scrap->block;
  // Made before the end is changed, so that the old end comes back on return and on a refusal
  // alike.
  _vrepdefHeldEnd hold{block, block->end};
  vblockSetEnd(block, declaredEnd);
  // Destroys the datatag afterwards if it is in no group. Declared before the item, it outlives
  // the item typed by it, as locals are destroyed in reverse order.
  _vrepdefDatatagGuard datatag(_vrepdefReadTagAt(scrap, scrap->depth));
  vdatatagScrapGuard item(_vrepdefMakeItem(scrap, datatag.get(), 0));
  vdatatagScrapGuard native(vscrapNativeTypeableCreate());
  // Taking on the kind first spares the conversion its failed first try.
  if (vclass *kind = _vrepdefKindOf(datatag.get())) vscrapEntype(_vdatatagStackOf(native.get()), kind);
  vscrapConvert(_vdatatagStackOf(item.get()), _vdatatagStackOf(native.get()));
  // Moves on to the declared end whatever the conversion read, so the next value begins in the
  // right place: with 10 bytes declared and 7 read, 3 are skipped. The held end keeps the start
  // from lying past it, so the subtraction cannot wrap.
  vblockConsume(block, declaredEnd - block->start);
  return native.release();
}

vclass *pointerDelegate, *arrayDelegate, *dictionaryDelegate, *compoundDelegate, *listDelegate, *unionDelegate,
    *scrapDelegate;

}  // namespace

// ---- scrap values -----------------------------------------------------------------------------------------

uint32_t _vrepdefOpenScrapValue(const At &at) {
  // Reserves five bytes whose contents are not set until _vrepdefCloseScrapValue runs. In a block
  // of 20 bytes the size becomes 25 and the answer is 20.
  _vrepdefAppend(at.scrap, 5);
  return vblockGetSize(at.scrap->block) - 5;
}

At _vrepdefPutScrapReference(const At &at, vdatatag *datatag) {
  // Entering first means that a value nested too deeply, or past the budget, is refused before its
  // reference is written.
  At item = _vrepdefEnter(at, datatag, 0);
  _vrepdefWriteTagAt(at.scrap, datatag, at.depth);
  return item;
}

void _vrepdefCloseScrapValue(const At &at, uint32_t header) {
  vblock *block = at.scrap->block;
  // The address is worked out afresh from the offset, as the appends since the header was opened
  // may have moved the bytes. With the header at 20 and a block size of 37 the length is 37 - 20 -
  // 5 = 12.
  unsigned char *bytes = vblockGetStart(block) + header;
  bytes[0] = 0x56;
  vbytePutLittle32(bytes + 1, vblockGetSize(block) - header - 5);
}

uint32_t _vrepdefGetScrapLength(const At &at) {
  Scrap *scrap = at.scrap;
  uint8_t type = _vrepdefReadByte(scrap);
  // Accepts 0x56 and its most-significant-first form 0x5E. An EncodedArray begins with the same
  // byte, followed by a count instead of a length, so the byte alone cannot tell the two apart.
  if (_vrepdefClassOf(type) != _vrepdefCLASS_ARRAY || !_vrepdefFlagged(type) || _vrepdefSizeCode(type) != 2)
    _vrepdefMismatchedAt(at, "Encoded value is not a scrap");
  uint64_t length = _vrepdefReadNumber(scrap, 4, _vrepdefMostFirst(type));
  // Compared at 64 bits before narrowing; once it passes, the end answered lies within the block's
  // present end.
  if (length > _vrepdefRemaining(scrap))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  return scrap->block->start + static_cast<uint32_t>(length);
}

// ---- dictionaries ----------------------------------------------------------------------------------------

uint8_t _vrepdefPutDictionaryHeader(const At &at, uint32_t *headerEnd) {
  // Only the EncodedDictionary datatag itself, compared by address, gives the self-described form.
  uint8_t type = at.datatag == _vrepdefEncodedDictionary() ? 0x64 : 0x60;
  unsigned char *bytes = _vrepdefAppend(at.scrap, 5);
  bytes[0] = type;
  // A length of 0 is right for a dictionary that gets no entries, so an empty one needs no patch.
  vbytePutLittle32(bytes + 1, 0);
  *headerEnd = vblockGetSize(at.scrap->block);
  return type;
}

vdatatag *_vrepdefPutEntryName(const At &at, const vname *name) {
  _vrepdefPutName(at.scrap, name);
  return entryDatatag(at, name, nullptr, 0);
}

void _vrepdefPatchDictionary(const At &at, uint32_t headerEnd) {
  vblock *block = at.scrap->block;
  // The length field is the last four bytes of the header. For a dictionary at the block's start
  // headerEnd is 5 and the field lies at offset 1; after a 12-byte entry the block holds 17 bytes
  // and 12 is written, after a further 9 bytes 21.
  vbytePutLittle32(vblockGetStart(block) + headerEnd - 4, vblockGetSize(block) - headerEnd);
}

void _vrepdefOpenDictionary(const At &at, _vrepdefDictionaryRead *read) {
  Scrap *scrap = at.scrap;
  uint8_t type = _vrepdefReadByte(scrap);
  // Both 0x60 and 0x64 pass whatever the datatag; the type is handed back so that the reader of
  // the entries can tell which form follows. The size code keeps unions out.
  if (_vrepdefClassOf(type) != _vrepdefCLASS_CONSTRUCTED || _vrepdefSizeCode(type) != 0)
    _vrepdefMismatchedAt(at, "Encoded value is not a dictionary");
  uint64_t length = _vrepdefReadNumber(scrap, 4, _vrepdefMostFirst(type));
  if (length > _vrepdefRemaining(scrap))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  vblock *block = scrap->block;
  read->type = type;
  read->end = block->start + static_cast<uint32_t>(length);
  // Saved before it is replaced, so dictionaries can nest: an inner one ending at 60 within an
  // outer one ending at 100 puts 100 back when closed. The length check above keeps the inner end
  // from passing the outer.
  read->savedEnd = block->end;
  vblockSetEnd(block, read->end);
}

// A name the process does not hold gives a null key, which cannot be an entry of the datatag; the
// refusal then quotes the bytes read. Looking up without adding leaves the budget of names
// untouched.
vdatatag *_vrepdefGetEntryName(const At &at, const vname **key) {
  int set;
  uint32_t count;
  const char *bytes = _vrepdefReadStringBytes(at, &set, &count);
  *key = _vrepdefFindName(at.scrap, set, bytes, count);
  return entryDatatag(at, *key, bytes, count);
}

void _vrepdefCloseDictionary(_vrepdefScrapInstance *scrap, const _vrepdefDictionaryRead &read) {
  vblock *block = scrap->block;
  // The test keeps the unsigned subtraction from wrapping and leaves the position alone when all
  // entries were read.
  if (block->start < read.end) vblockConsume(block, read.end - block->start);
  vblockSetEnd(block, read.savedEnd);
}

// ---- array headers --------------------------------------------------------------------------------------

uint8_t _vrepdefPutArrayHeader(const At &at, uint32_t count, vdatatag **element) {
  checkSizedCount(at, count);
  // The self-described form takes a four-byte count however small it is. The null element datatag
  // answered makes the first element spell out its own.
  if (at.datatag == _vrepdefEncodedArray()) {
    unsigned char *bytes = _vrepdefAppend(at.scrap, 5);
    bytes[0] = 0x56;
    vbytePutLittle32(bytes + 1, count);
    *element = nullptr;
    return 0;
  }
  *element = elementOfArray(at);
  // Asked for before any byte is appended, so an element kind that arrays cannot hold is refused
  // with the block unchanged.
  uint8_t elementType = _vrepdefElementTypeOf(at.scrap, *element);
  // The narrowest width that holds the count: 200 is written as 0x50, the type, 0xC8; 300 as 0x51,
  // the type, 0x2C 0x01; 70000 takes 0x52 and four bytes. Code 3 is not needed for a 32-bit count.
  int code = count < 256 ? 0 : count <= 65535 ? 1 : 2;
  unsigned width = 1u << code;
  unsigned char *bytes = _vrepdefAppend(at.scrap, 2 + width);
  bytes[0] = static_cast<unsigned char>(0x50 + code);
  bytes[1] = elementType;
  vbytePutLittle(bytes + 2, count, width);
  return elementType;
}

uint32_t _vrepdefGetArrayHeader(const At &at, uint8_t *elementType, vdatatag **element) {
  Scrap *scrap = at.scrap;
  uint8_t first = _vrepdefReadByte(scrap);
  if (_vrepdefClassOf(first) != _vrepdefCLASS_ARRAY) _vrepdefRefuse(scrap, &vexArgClass, "Encoded value is not an array");
  bool mostFirst = _vrepdefMostFirst(first);
  *elementType = 0;
  uint64_t count;
  if (_vrepdefFlagged(first)) {
    // Four bytes whatever the size code says; no element type byte comes between.
    count = _vrepdefReadNumber(scrap, 4, mostFirst);
  } else {
    *elementType = _vrepdefReadByte(scrap);
    int cls = _vrepdefClassOf(*elementType);
    if (cls == 0 || cls == 7) _vrepdefRefuse(scrap, &vexArgClass, "Array element type not understood");
    // Keeps the count within 32 bits, which the cast on return and the packing in arrayCount rely
    // on.
    if (_vrepdefSizeCode(first) == 3) _vrepdefRefuse(scrap, &vexArgClass, "Array count of eight bytes");
    count = _vrepdefReadNumber(scrap, 1u << _vrepdefSizeCode(first), mostFirst);
  }
  *element = elementOfArray(at);
  if (*elementType && !*element) _vrepdefRefuse(scrap, &vexArgClass, "Array datatag has no element datatag");
  checkSizedCount(at, count);
  // Ties the count to the bytes really present before anyone makes room for that many elements:
  // 1000 elements of type 0x16 need at least 4000 unread bytes.
  _vrepdefCheckCount(scrap, count, *element ? leastElement(*element, *elementType) : 1);
  return static_cast<uint32_t>(count);
}

// ---- element types ----------------------------------------------------------------------------------------

uint8_t _vrepdefElementTypeOf(Scrap *scrap, vdatatag *element) {
  if (!element) _vrepdefRefuse(scrap, &vdatatagIncompleteClass, "Datatag has no element", _vdatatagExceptionSetArg2, nullptr);
  // Indexed by the datatag's kind, so its order must follow the numbering of kinds. 0 marks a kind
  // that arrays cannot hold, and a kind beyond the table is treated alike.
  static const uint8_t byKind[vdatatagKIND_COUNT] = {
      0x18, 0x15, 0x14, 0x10, 0x15, 0x11, 0x16, 0x12, 0x17, 0x13, 0x21, 0x34, 0x35,
      0x45, 0x45, 0,    0x61, 0,    0x56, 0x62, 0,    0,    0,    0x60, 0x61, 0};
  int kind = vdatatagGetKind(element);
  uint8_t type = kind < vdatatagKIND_COUNT ? byKind[kind] : 0;
  if (!type) _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Arrays of this kind of element cannot be encoded");
  return type;
}

// ---- delegate classes -----------------------------------------------------------------------------------------

vclass *_vrepdefPointerDelegate(void) {
  return _vdatatagBuildDelegateClass(&pointerDelegate, vabstractPointer, "_vrepdefPointerDelegate",
                                     vclassSlot(vabstractPointerSLOT_SET, pointerSet),
                                     vclassSlot(vabstractPointerSLOT_GET, pointerGet));
}

vclass *_vrepdefArrayDelegate(void) {
  return _vdatatagBuildDelegateClass(&arrayDelegate, vscrapGetArrayClass, "_vrepdefArrayDelegate",
                                     vclassSlot(vscrapArraySLOT_COUNT, arrayCount),
                                     vclassSlot(vscrapArraySLOT_SET_COUNT, arraySetCount),
                                     vclassSlot(vscrapArraySLOT_GET, arrayGet),
                                     vclassSlot(vscrapArraySLOT_SET, arraySet));
}

// Its get and remove stay the kind's, which refuse.
vclass *_vrepdefDictionaryDelegate(void) {
  return _vdatatagBuildDelegateClass(&dictionaryDelegate, vscrapGetDictionaryClass, "_vrepdefDictionaryDelegate",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, buildDictionaryIterator()),
                                     vclassSlot(vscrapCompoundSLOT_CLEAR, dictionaryClear),
                                     vclassSlot(vscrapDictionarySLOT_SET, dictionarySet));
}

// Clear and add stay the kind's, which refuse: a value is converted into a
// compound or a list item by item.
vclass *_vrepdefCompoundDelegate(void) {
  // Built first, because the delegate takes the finished iterator class as the value of a slot.
  vclass *iterator =
      buildListIterator(&compoundIteratorClass, "_vrepdefCompoundDatatagListIterator", compoundIteratorStart);
  return _vdatatagBuildDelegateClass(&compoundDelegate, vscrapGetCompoundClass, "_vrepdefCompoundDelegate",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, iterator));
}

vclass *_vrepdefDatataglist(void) {
  // Differs from the Compound's iterator only in its start, which takes the list from the scrap
  // itself and not from a datatag.
  vclass *iterator = buildListIterator(&listIteratorClass, "_vrepdefDatatagListIterator", listIteratorStart);
  return _vdatatagBuildDelegateClass(&listDelegate, vabstractArglist, "_vrepdefDatataglist",
                                     vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, iterator));
}

vclass *_vrepdefUnionDelegate(void) {
  return _vdatatagBuildDelegateClass(&unionDelegate, vabstractUnion, "_vrepdefUnionDelegate",
                                     vclassSlot(vabstractUnionSLOT_SET_SELECTOR, unionSetSelector),
                                     vclassSlot(vabstractUnionSLOT_GET_SELECTOR, unionGetSelector),
                                     vclassSlot(vabstractUnionSLOT_SET_VALUE, unionSetValue),
                                     vclassSlot(vabstractUnionSLOT_GET_VALUE, unionGetValue));
}

vclass *_vrepdefScrapDelegate(void) {
  return _vdatatagBuildDelegateClass(&scrapDelegate, vabstractScrap, "_vrepdefScrapDelegate",
                                     vclassSlot(vabstractScrapSLOT_SET, scrapSet),
                                     vclassSlot(vabstractScrapSLOT_GET, scrapGet));
}
