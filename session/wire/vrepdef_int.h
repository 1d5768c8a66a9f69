// What the value encoding's sources share. Not for use outside session/.
//
// Type byte, the first byte of most values:
//   bits 4-6  class: 1 integer (and characters), 2 fixed point, 3 real,
//             4 string, 5 array (also opaque blocks and scrap values),
//             6 constructed (dictionary, union)
//   bit 3     the value's multi-byte fields are most significant byte first
//             (never written here; honoured when read)
//   bit 2     integer: signed (character: the character set is part of the
//             value); string: a character-set byte follows; real: with bit
//             3, most significant byte first; array, dictionary: the items
//             carry their own datatags
//   bits 0-1  size code 0-3: 1, 2, 4, 8 bytes (4, 8, 12, 16 for reals)
// Markers: 0x1C (true: something follows) and 0x18 (false: nothing, or the
// same datatag as before).
//
// Values as written (n LE: n bytes, least significant first):
//   Boolean          0x1C or 0x18
//   Character        0x15, the character, 0x03
//   Byte..Integer    0x14 / 0x15 / 0x16 and 1 / 2 / 4 bytes, by magnitude
//   Unsigned kinds   0x10 / 0x11 / 0x12 and 1 / 2 / 4 bytes, by value
//   Longlong         0x17 (unsigned 0x13) and 8 LE
//   Fixed            0x22 and the 16.16 value in 4 LE
//   Single, Double   0x34 and 4 LE, 0x35 and 8 LE
//   String           0x44 0x03 n / 0x45 0x03 n(2 LE) / 0x46 0x03 n(4 LE),
//                    the bytes; no string: 0x44 0x00 0x00
//   Tag              its name as a String
//   Opaque           0x50+d, 0x10, the count in 1<<d LE, the bytes
//   Datatag          a datatag reference (vrepdeftag.cpp)
//   List, Compound   the items in order, no header
//   Scrap            0x56, the length of what follows (4 LE), the reference
//                    of the value's datatag, the value
//   Pointer          0x18, or 0x1C and the value
//   Array            0x50+d, the element type byte, the count in 1<<d LE,
//                    the elements (numbers without type bytes)
//   EncodedArray     0x56, the count (4 LE); each element: 0x18 or 0x1C and
//                    a reference, then the value
//   Dictionary       0x60 (EncodedDictionary 0x64), the length of the
//                    entries (4 LE); each entry: the name as a String,
//                    (self-described: 0x18 or 0x1C and a reference,) the value
//   Union            0x63, the selector (4 LE), the member's value
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/wire/vrepdef.h"

inline constexpr uint8_t _vrepdefTRUE = 0x1C;
inline constexpr uint8_t _vrepdefFALSE = 0x18;

inline int _vrepdefClassOf(uint8_t type) { return (type >> 4) & 7; }
inline int _vrepdefSizeCode(uint8_t type) { return type & 3; }
inline bool _vrepdefMostFirst(uint8_t type) { return (type & 0x08) != 0; }
inline bool _vrepdefFlagged(uint8_t type) { return (type & 0x04) != 0; }

enum : int {
  _vrepdefCLASS_INTEGER = 1,
  _vrepdefCLASS_FIXED = 2,
  _vrepdefCLASS_REAL = 3,
  _vrepdefCLASS_STRING = 4,
  _vrepdefCLASS_ARRAY = 5,
  _vrepdefCLASS_CONSTRUCTED = 6,
};

// ---- records -------------------------------------------------------------------------

// An array record (a two-word pool record): the datatag the next element
// is typed by, and a word of the element type (bits 0-7), whether the
// record owns that datatag (bit 8: one read off the wire in no group) and,
// once the header was read, the count (bits 32-63).
typedef struct _vrepdefArrayRecord {
  vdatatag *datatag;
  uint64_t word;
} _vrepdefArrayRecord;

inline constexpr uint64_t _vrepdefRECORD_OWNS = 0x100;
inline constexpr uint64_t _vrepdefRECORD_COUNTED = 0x200;

// A dictionary record (a three-word pool record), for writing: the datatag
// of the last entry written, the type byte, and the offset from the
// block's start just past the header.
typedef struct _vrepdefDictionaryRecord {
  vdatatag *datatag;
  uintptr_t type;
  uintptr_t headerEnd;
} _vrepdefDictionaryRecord;

_vrepdefArrayRecord *_vrepdefTakeArrayRecord(_vrepdefScrapInstance *scrap);
_vrepdefDictionaryRecord *_vrepdefTakeDictionaryRecord(_vrepdefScrapInstance *scrap);
// Replaces the datatag an array record types its elements by; a datatag
// it owned is destroyed.
void _vrepdefRecordSetDatatag(_vrepdefArrayRecord *record, vdatatag *datatag, bool owned);

// ---- places -------------------------------------------------------------------------------

// Where a value is written or read: the protocol scrap whose block and root
// serve (the value's own scrap, or its container's when the value is
// written or read without a scrap of its own), the value's datatag (null
// in list mode), its element type (0: the value carries its own type
// byte) and its nesting depth.
typedef struct _vrepdefAt {
  _vrepdefScrapInstance *scrap;
  vdatatag *datatag;
  uint8_t elementType;
  int32_t depth;
} _vrepdefAt;

// A scrap's own place.
_vrepdefAt _vrepdefAtOf(_vrepdefScrapInstance *scrap);
// The place of an item of the value at `parent`, one level deeper:
// refused past vrepdefDEPTH_LIMIT levels, and charged to the root's budget.
inline _vrepdefAt _vrepdefEnter(const _vrepdefAt &parent, vdatatag *datatag, uint8_t elementType);
// A new protocol scrap standing at the place (charged already).
vinstance *_vrepdefScrapAt(const _vrepdefAt &at);
inline int _vrepdefKindAt(const _vrepdefAt &at) { return at.datatag ? vdatatagGetKind(at.datatag) : -1; }

// The families of kinds, each written and read the same way by one
// delegate (in this order, that of the delegates): the kinds of one value
// first, read and written by their get and set.
enum _vrepdefFamily : uint8_t {
  _vrepdefBOOLEAN,
  _vrepdefCHARACTER,
  _vrepdefINTEGER,  // Byte to UnsignedInteger
  _vrepdefLONGLONG,
  _vrepdefFIXED,
  _vrepdefREAL,
  _vrepdefSTRING,
  _vrepdefTAG,
  _vrepdefOPAQUE,  // and SizedOpaque
  _vrepdefDATATAG,
  _vrepdefLIST,
  _vrepdefSCRAP,
  _vrepdefPOINTER,
  _vrepdefARRAY,  // and SizedArray
  _vrepdefDICTIONARY,
  _vrepdefCOMPOUND,
  _vrepdefUNION,
  _vrepdefFAMILY_COUNT
};
inline constexpr _vrepdefFamily _vrepdefFamilies[vdatatagKIND_COUNT] = {
    _vrepdefBOOLEAN, _vrepdefCHARACTER, _vrepdefINTEGER, _vrepdefINTEGER,    _vrepdefINTEGER,    _vrepdefINTEGER,
    _vrepdefINTEGER, _vrepdefINTEGER,   _vrepdefLONGLONG, _vrepdefLONGLONG,  _vrepdefFIXED,      _vrepdefREAL,
    _vrepdefREAL,    _vrepdefSTRING,    _vrepdefTAG,      _vrepdefOPAQUE,    _vrepdefDATATAG,    _vrepdefLIST,
    _vrepdefSCRAP,   _vrepdefPOINTER,   _vrepdefARRAY,    _vrepdefARRAY,     _vrepdefOPAQUE,     _vrepdefDICTIONARY,
    _vrepdefCOMPOUND, _vrepdefUNION};
// The family of a datatag's kind (a datatag of no known kind: none).
inline _vrepdefFamily _vrepdefFamilyOf(const vdatatag *datatag) {
  int kind = vdatatagGetKind(const_cast<vdatatag *>(datatag));
  return kind >= 0 && kind < vdatatagKIND_COUNT ? _vrepdefFamilies[kind] : _vrepdefFAMILY_COUNT;
}
inline bool _vrepdefOneValue(_vrepdefFamily family) { return family <= _vrepdefTAG; }

// ---- the scraps ---------------------------------------------------------------------------

_vrepdefScrapInstance *_vrepdefAsScrap(vinstance *object);
// The protocol scrap a delegate's slot acts on: the entry just below the
// delegate on the stack.
_vrepdefScrapInstance *_vrepdefOwner(vdelegatorStack *self);
// The scrap's datatag in single mode, else null.
vdatatag *_vrepdefDatatagOf(const _vrepdefScrapInstance *scrap);
// A new protocol scrap for an item of `parent`: at its block, single mode,
// typed by the datatag, with the element type (0: none), one level deeper,
// charged to the root's budget.
vinstance *_vrepdefMakeItem(_vrepdefScrapInstance *parent, vdatatag *datatag, uint8_t elementType);
// The scrap kind (vscrapInteger, vscrapArray ...) of a protocol scrap
// typed by the datatag, or null.
vclass *_vrepdefKindOf(vdatatag *datatag);
// Gives back the scrap's delegate data (records to their pools).
void _vrepdefReleaseData(_vrepdefScrapInstance *scrap);

using _vrepdefDatatagGuard = vguard<vdatatag, _vdatatagDestroyUngrouped>;

// Converts `given` (taken) into `target` (taken); both are destroyed.
void _vrepdefConvertInto(vinstance *given, vinstance *target);

// Notes a datatag read off the wire in no group that the decoding handed
// to its destination (taken; see vrepdefDecode).
void _vrepdefHandOver(_vrepdefScrapInstance *scrap, vdatatag *datatag);

// ---- refusals --------------------------------------------------------------------------------

// Records the refusal in the scrap's root (unless one is recorded) and
// raises it.
[[noreturn]] void _vrepdefRefuse(_vrepdefScrapInstance *scrap, const vexClass *cls, const char *message,
                                 vexArgSetter setter = nullptr, const void *argument = nullptr);
// Arg/Mismatched Datatag with the scrap's datatag when it is in a group
// (a datatag read off the wire may be gone by the time the record is
// printed), else with none.
[[noreturn]] void _vrepdefMismatched(_vrepdefScrapInstance *scrap, const char *message);
[[noreturn]] void _vrepdefMismatchedAt(const _vrepdefAt &at, const char *message);
// A copy of a name read off the wire (at most 255 bytes), for an exception
// argument; it lasts until the next call.
const char *_vrepdefKeepName(const char *bytes, size_t count);

// ---- bytes ----------------------------------------------------------------------------------

// Unread bytes of the scrap's block.
uint32_t _vrepdefRemaining(const _vrepdefScrapInstance *scrap);
// The next `count` bytes, consumed; refused when fewer remain.
const unsigned char *_vrepdefTake(_vrepdefScrapInstance *scrap, uint32_t count);
uint8_t _vrepdefReadByte(_vrepdefScrapInstance *scrap);
// An unsigned number of `width` bytes (1 to 8).
uint64_t _vrepdefReadNumber(_vrepdefScrapInstance *scrap, unsigned width, bool mostFirst);
// Refused unless `count` items of at least `least` bytes each can lie in
// the unread bytes and the root's budget can hold them.
void _vrepdefCheckCount(_vrepdefScrapInstance *scrap, uint64_t count, uint64_t least);
// Refuses a name longer than vrepdefNAME_LIMIT bytes.
void _vrepdefCheckName(_vrepdefScrapInstance *scrap, size_t length);
// The name for a text read off the wire (taken; null gives null): one the
// process holds already, else a new one charged to the budget of names
// from peers (see vrepdef.h), refused when it would pass it.
const vname *_vrepdefInternName(_vrepdefScrapInstance *scrap, vscribe *text);
// Module/Limit "Encoded value too large" and "Encoded value nested too
// deeply", through the scrap.
[[noreturn]] void _vrepdefTooLarge(_vrepdefScrapInstance *scrap);
[[noreturn]] void _vrepdefTooDeep(_vrepdefScrapInstance *scrap);
// Charges the root's budget.
inline void _vrepdefCharge(_vrepdefScrapInstance *scrap, uint64_t bytes) {
  _vrepdefScrapInstance *root = scrap->root;
  if (bytes > vrepdefVALUE_LIMIT - root->spent) _vrepdefTooLarge(scrap);
  root->spent += bytes;
}

// Room for `count` bytes at the block's end; the checks (a block, the
// value's limit) and growth out of line.
unsigned char *_vrepdefAppendChecked(_vrepdefScrapInstance *scrap, uint32_t count);
inline unsigned char *_vrepdefAppend(_vrepdefScrapInstance *scrap, uint32_t count) {
  vblock *block = scrap->block;
  if (!block || count > block->capacity - block->end ||
      static_cast<uint64_t>(block->end - block->start) + count > vrepdefVALUE_LIMIT)
    return _vrepdefAppendChecked(scrap, count);
  unsigned char *room = block->data + block->end;
  block->end += count;
  return room;
}

inline _vrepdefAt _vrepdefEnter(const _vrepdefAt &parent, vdatatag *datatag, uint8_t elementType) {
  if (parent.depth >= vrepdefDEPTH_LIMIT) _vrepdefTooDeep(parent.scrap);
  _vrepdefCharge(parent.scrap, vrepdefITEM_COST);
  return _vrepdefAt{parent.scrap, datatag, elementType, parent.depth + 1};
}
void _vrepdefAppendByte(_vrepdefScrapInstance *scrap, uint8_t byte);
void _vrepdefAppendNumber(_vrepdefScrapInstance *scrap, uint64_t value, unsigned width);

// ---- the one-value kinds at a place -----------------------------------------------------------------
// What their delegates' set and get do, also for values written or read
// without a scrap of their own. The kind (signed or unsigned, single or
// double, Longlong or UnsignedLonglong) is the place's datatag's; an
// element type gives the width of an array element's number.

void _vrepdefPutBoolean(const _vrepdefAt &at, int32_t value);
int32_t _vrepdefGetBoolean(const _vrepdefAt &at);
void _vrepdefPutCharacter(const _vrepdefAt &at, int value);
int _vrepdefGetCharacter(const _vrepdefAt &at);
void _vrepdefPutInteger(const _vrepdefAt &at, int32_t value);
int32_t _vrepdefGetInteger(const _vrepdefAt &at);
void _vrepdefPutLonglong(const _vrepdefAt &at, int64_t value);
int64_t _vrepdefGetLonglong(const _vrepdefAt &at);
void _vrepdefPutFixed(const _vrepdefAt &at, vfixed value);
vfixed _vrepdefGetFixed(const _vrepdefAt &at);
void _vrepdefPutReal(const _vrepdefAt &at, double value);
double _vrepdefGetReal(const _vrepdefAt &at);
// A String of `count` bytes in the internal set.
void _vrepdefPutText(const _vrepdefAt &at, const char *bytes, size_t count);
// A String of the scribe's characters (taken; null: no string).
void _vrepdefPutScribe(const _vrepdefAt &at, vscribe *text);
vscribe *_vrepdefGetString(const _vrepdefAt &at);
void _vrepdefPutTag(const _vrepdefAt &at, const vname *tag);
// A name as a String (null: no string), as references and dictionary
// entries carry names.
void _vrepdefPutName(_vrepdefScrapInstance *scrap, const vname *name);
const vname *_vrepdefGetTag(const _vrepdefAt &at);

// ---- containers at a place ---------------------------------------------------------------------------
// What the Array and Dictionary delegates write and read around their
// items, also for values written or read without a scrap of their own.

// An array's header (Array, SizedArray, EncodedArray) for `count` items:
// answers the element type (0: self-described) and the element datatag.
uint8_t _vrepdefPutArrayHeader(const _vrepdefAt &at, uint32_t count, vdatatag **element);
// Reads and checks an array's header: its count, element type and element datatag.
uint32_t _vrepdefGetArrayHeader(const _vrepdefAt &at, uint8_t *elementType, vdatatag **element);

// A dictionary's header with a length of 0 (rewritten by
// _vrepdefPatchDictionary to cover its entries): answers its type byte and
// where it ends, from the block's start.
uint8_t _vrepdefPutDictionaryHeader(const _vrepdefAt &at, uint32_t *headerEnd);
// The name of an entry of a dictionary that is not self-described; answers
// the entry's datatag (refused when the dictionary datatag has none).
vdatatag *_vrepdefPutEntryName(const _vrepdefAt &at, const vname *name);
void _vrepdefPatchDictionary(const _vrepdefAt &at, uint32_t headerEnd);

// A dictionary being read: its type byte, its end in the block's buffer
// (where the block's end is held while its entries are read) and the
// block's end before.
typedef struct _vrepdefDictionaryRead {
  uint8_t type;
  uint32_t end;
  uint32_t savedEnd;
} _vrepdefDictionaryRead;
void _vrepdefOpenDictionary(const _vrepdefAt &at, _vrepdefDictionaryRead *read);
// The next entry's name in a dictionary that is not self-described (the
// name the process holds for it, or null) and the entry's datatag.
vdatatag *_vrepdefGetEntryName(const _vrepdefAt &at, const vname **key);
// Skips what was not read and gives the block its end back; raises nothing.
void _vrepdefCloseDictionary(_vrepdefScrapInstance *scrap, const _vrepdefDictionaryRead &read);

// A Scrap value: its header (its length rewritten by
// _vrepdefCloseScrapValue once the value follows), answering where it lies
// from the block's start; then the reference of the value's datatag,
// answering the value's place.
uint32_t _vrepdefOpenScrapValue(const _vrepdefAt &at);
_vrepdefAt _vrepdefPutScrapReference(const _vrepdefAt &at, vdatatag *datatag);
void _vrepdefCloseScrapValue(const _vrepdefAt &at, uint32_t header);
// Reads and checks a Scrap value's header: answers where the value ends in
// the block's buffer (the reference and the value lie before it).
uint32_t _vrepdefGetScrapLength(const _vrepdefAt &at);
// Gives the block back the end it had, on every way out.
struct _vrepdefHeldEnd {
  vblock *block;
  uint32_t end;
  ~_vrepdefHeldEnd() { vblockSetEnd(block, end); }
};

// ---- values without a scrap per item (vrepdefdirect.cpp) -------------------------------------------

// Writes the value (taken) at its place: read straight from the cells of
// a datatag scrap of the place's datatag, from a native container, or by
// the get of its one-value kind; any other value converted into a
// protocol scrap at the place.
void _vrepdefPutValue(const _vrepdefAt &at, vinstance *value);
// The whole value of the stack encoded into the protocol scrap (list mode:
// a datatag List scrap of a member per datatag), or decoded into the
// destination (a datatag scrap of the scrap's datatag, a native typeable
// or an object of the kind), without a scrap per item; a failure is
// Scrap/CannotConvert from the one to the other, as the conversion's.
// False, with nothing done, for values and destinations of any other
// make, which the caller converts.
bool _vrepdefEncodeDirect(_vrepdefScrapInstance *wire, vdelegatorStack value);
bool _vrepdefDecodeDirect(_vrepdefScrapInstance *wire, vdelegatorStack destination);

// ---- datatags -----------------------------------------------------------------------------------

vdatatag *_vrepdefEncodedArray(void);
vdatatag *_vrepdefEncodedDictionary(void);
vdatatag *_vrepdefEncodedCompound(void);
// The element type byte of an array of the element datatag's kind;
// Module/Unimplemented for the kinds arrays cannot hold.
uint8_t _vrepdefElementTypeOf(_vrepdefScrapInstance *scrap, vdatatag *element);
// Reference reading and writing with the definition depth so far.
void _vrepdefWriteTagAt(_vrepdefScrapInstance *scrap, vdatatag *datatag, int depth);
vdatatag *_vrepdefReadTagAt(_vrepdefScrapInstance *scrap, int depth);
// The string value's bytes: the character set (0: no string) and the
// bytes in the message, consumed.
const char *_vrepdefReadStringBytes(const _vrepdefAt &at, int *set, uint32_t *count);
// A scribe over such bytes converted from their set; null for set 0;
// Module/Unimplemented "Unsupported character set" for a set above 4.
vscribe *_vrepdefScribeOf(_vrepdefScrapInstance *scrap, int set, const char *bytes, uint32_t count);
// The name the process holds for a string value's bytes (as
// _vrepdefScribeOf converts them), or null; adds nothing.
const vname *_vrepdefFindName(_vrepdefScrapInstance *scrap, int set, const char *bytes, uint32_t count);
// _vrepdefFindDatatag, refusing through the protocol scrap.
vdatatag *_vrepdefFindDatatagFor(_vrepdefScrapInstance *scrap, vdelegatorStack stack);
// The datatag that describes a scrap of the kind, or null.
vdatatag *_vrepdefDatatagOfKind(vclass *kind);
// Looks up (or, at the encoding's exit, forgets) the kinds' classes and
// datatags _vrepdefDatatagOfKind answers from.
void _vrepdefResolveKinds(bool keep);

// Destroys the datatags in no group held by the Datatag values inside a
// decoded value (their receiver's), which are cleared; walks pointers,
// scraps, unions and every compound.
void _vrepdefReleaseDatatags(vinstance *value);

// ---- delegate classes (built by _vrepdefScrapGetClass) ------------------------------------------------

vclass *_vrepdefBooleanDelegate(void);
vclass *_vrepdefCharacterDelegate(void);
vclass *_vrepdefScalarDelegate(void);
vclass *_vrepdefLonglongDelegate(void);
vclass *_vrepdefFixedDelegate(void);
vclass *_vrepdefRealDelegate(void);
vclass *_vrepdefStringDelegate(void);
vclass *_vrepdefTagDelegate(void);
vclass *_vrepdefOpaqueDelegate(void);
vclass *_vrepdefDatatagDelegate(void);
vclass *_vrepdefDatataglist(void);
vclass *_vrepdefScrapDelegate(void);
vclass *_vrepdefPointerDelegate(void);
vclass *_vrepdefArrayDelegate(void);
vclass *_vrepdefDictionaryDelegate(void);
vclass *_vrepdefCompoundDelegate(void);
vclass *_vrepdefUnionDelegate(void);
