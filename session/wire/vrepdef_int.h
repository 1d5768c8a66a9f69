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
// Charges the root's budget.
void _vrepdefCharge(_vrepdefScrapInstance *scrap, uint64_t bytes);

// Room for `count` bytes at the block's end.
unsigned char *_vrepdefAppend(_vrepdefScrapInstance *scrap, uint32_t count);
void _vrepdefAppendByte(_vrepdefScrapInstance *scrap, uint8_t byte);
void _vrepdefAppendNumber(_vrepdefScrapInstance *scrap, uint64_t value, unsigned width);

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
const char *_vrepdefReadStringBytes(_vrepdefScrapInstance *scrap, int *set, uint32_t *count);
// A scribe over such bytes converted from their set; null for set 0;
// Module/Unimplemented "Unsupported character set" for a set above 4.
vscribe *_vrepdefScribeOf(_vrepdefScrapInstance *scrap, int set, const char *bytes, uint32_t count);
// _vrepdefFindDatatag, refusing through the protocol scrap.
vdatatag *_vrepdefFindDatatagFor(_vrepdefScrapInstance *scrap, vdelegatorStack stack);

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
