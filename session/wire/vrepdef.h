// Value encoding: how values typed by datatags are written to and read
// from the bytes of a session message.
//
// A protocol scrap (_vrepdefScrap) holds no value: it stands at a position
// in a byte block (session/wire/vblock.h) and is typed by one datatag
// (single mode) or by a datatag list (list mode: the arguments of a
// primitive). Its one delegate, chosen by the datatag's kind, writes bytes
// when a value is stored into the scrap and reads them when a value is
// asked of it. So encoding is a conversion from the caller's scrap into a
// protocol scrap, and decoding a conversion from a protocol scrap into the
// caller's (a native typeable, or datatag scraps bound to out-locations).
// Writing appends at the block's end; reading consumes from its start;
// both strictly in order.
//
// Wire format: see the table in session/wire/vrepdef_int.h. Every
// multi-byte field is written least significant byte first; a reader honours
// bit 3 of the value's type byte (most significant byte first) for every
// such field the value carries: the integer, fixed-point and real values,
// a string's length, a union's selector, an array's count (a self-described
// array's too), a dictionary's length, a scrap value's length and a
// character's 2- or 4-byte value (character first, then its character set,
// when written). The same rule for all of them keeps one reader for every
// field a peer may send in either order.
//
// The bytes come from another process and are untrusted. Every length,
// count and offset is checked against the end of the bytes it lies in
// before it is used (Arg/Range "Encoded value runs past the end of its
// bytes"); a dictionary's entries and a scrap value's value are read with
// the block's end held at their declared end. Beyond that, Module/Limit:
// nesting deeper than vrepdefDEPTH_LIMIT levels (values inside values,
// datatag definitions inside definitions) is "Encoded value nested too
// deeply"; a value is "Encoded value too large" when its encoding would
// pass vrepdefVALUE_LIMIT bytes, or when it would cost more memory than
// that, counting each item (element, entry, member, pointed-to or
// self-described value, datatag definition) as vrepdefITEM_COST bytes
// and each string or opaque byte read as one (an array's count is checked
// against that before anything is made for it). The count starts afresh
// in each vrepdefEncode and vrepdefDecode. Tags and the keys of
// self-described dictionaries become names, which live as long as the
// process: one longer than vrepdefNAME_LIMIT bytes is "Name too long",
// written or read. A name the process already holds is found without
// adding anything. New ones are counted against a budget shared by the
// whole process, since a peer that sent distinct names without end would
// otherwise grow the receiver's memory for good: at most
// vrepdefPEER_NAME_COUNT_LIMIT (65,536) names of vrepdefPEER_NAME_BYTES_LIMIT
// (16 MiB) characters in all, far more than honest peers send, which only
// name what both sides know. A value that would pass either is refused
// with Module/Limit "Too many new names from peers"; names already held
// still decode. Datatags made from definitions read off the wire are
// destroyed on every failure; a Datatag value that the decoding hands over
// belongs to its receiver when it is in no group.
//
// Errors: a conversion reports the failures of the values inside it as
// Scrap/CannotConvert. vrepdefEncode and vrepdefDecode run one conversion
// and, when it fails, raise the refusal that caused it instead (the
// exception class, message and argument with which the encoding refused the
// bytes or the value), so callers see why a message was refused.
#pragma once

#include <cstdint>

#include "runtime/vbyte.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vblock.h"

typedef struct vscribe vscribe;

inline constexpr int vrepdefDEPTH_LIMIT = 64;
inline constexpr uint64_t vrepdefVALUE_LIMIT = uint64_t{64} << 20;
inline constexpr uint64_t vrepdefITEM_COST = 32;
inline constexpr uint32_t vrepdefNAME_LIMIT = 65535;
inline constexpr uint32_t vrepdefPEER_NAME_COUNT_LIMIT = 65536;
inline constexpr uint64_t vrepdefPEER_NAME_BYTES_LIMIT = uint64_t{16} << 20;

// The first refusal of a value, kept by the scrap the value began at.
typedef struct _vrepdefFault {
  const vexClass *cls;  // null while there was none
  const char *message;
  vexArgSetter setter;  // the argument's setter, or null
  const void *argument;
} _vrepdefFault;

typedef struct _vrepdefScrapInstance {
  vsessionEngineScrapInstance engine;  // its held scrap is never used; mode and type
  // Low 8 bits: the element type byte of the array element the scrap
  // stands for (0: the value carries its own type byte); bits 8-10: the
  // kind of delegate data held (_vrepdefDATA_ARRAY, _DICTIONARY, _UNION).
  uint32_t elementType;
  vblock *block;       // the bytes
  void *delegateData;  // an array record, a dictionary record or a union selector
  // The scrap the value began at (itself for one made by
  // _vrepdefScrapCreate) and the nesting below it; the scrap a container
  // makes for an item shares its container's root and block and lives no
  // longer than them.
  struct _vrepdefScrapInstance *root;
  int32_t depth;
  uint64_t spent;  // the root's: memory charged to the value decoded
  _vrepdefFault fault;
  // The root's: datatags defined inline that the value decoded so far
  // handed to its destination (Datatag values).
  vdatatag **handed;
  uint32_t handedCount;
  uint32_t handedRoom;
} _vrepdefScrapInstance;

inline constexpr uint32_t _vrepdefDATA_ARRAY = 0x100;
inline constexpr uint32_t _vrepdefDATA_DICTIONARY = 0x200;
inline constexpr uint32_t _vrepdefDATA_UNION = 0x400;
inline constexpr uint32_t _vrepdefDATA_MASK = 0x700;

// The class, a subclass of vsessionEngineScrapClass (slots 11 init, 12
// destroy, 13 next delegate, 14 print (prints nothing), 18 entype (answers
// 0)), made on first use together with the delegate classes, the group
// "vrepdef" with "EncodedArray", "EncodedDictionary" and "EncodedCompound",
// the record pools and one delegate of each kind; they live until the exit.
vclass *_vrepdefScrapGetClass(void);
// A new protocol scrap with no block and no type; a root.
vinstance *_vrepdefScrapCreate(void);
// A new root protocol scrap over the block, typed by the datatag (single
// mode) or by the list (list mode: one value per datatag, in order).
vinstance *vrepdefCreateScrap(vblock *block, vdatatag *datatag);
vinstance *vrepdefCreateListScrap(vblock *block, const vdatataglist *list);

// Encodes the value (the source stack) into the root protocol scrap, at
// the end of its block.
void vrepdefEncode(vdelegatorStack value, vinstance *wire);
// Decodes one value from the start of the root protocol scrap's block into
// the destination. Datatag values defined inline (in no group) become the
// destination's when the value is decoded whole; when it fails they are
// destroyed, also those already stored in the destination, which must
// then not be used.
void vrepdefDecode(vinstance *wire, vdelegatorStack destination);

// ---- strings and datatag references, at the scrap's block ------------------------------

// The header of a String value of `count` bytes in character set `set` (0
// for no string, 2 ISO 8859-1, 3 the internal set), in the shortest of its
// three forms: 0x44 + d, the set, and the count in 1 << d bytes least
// significant first (d = 0 up to 255 bytes, 1 up to 65535, else 2).
inline unsigned vrepdefStringHeaderSize(uint32_t count) { return count < 256 ? 3 : count <= 65535 ? 4 : 6; }
inline void vrepdefPutStringHeader(unsigned char *at, int set, uint32_t count) {
  unsigned width = vrepdefStringHeaderSize(count) - 2;
  at[0] = static_cast<unsigned char>(0x44 + (width == 1 ? 0 : width == 2 ? 1 : 2));
  at[1] = static_cast<unsigned char>(set);
  vbytePutLittle(at + 2, count, width);
}

// Appends a String value of `count` bytes in the internal character set;
// null bytes append "no string".
void _vrepdefWriteString(vinstance *scrap, const char *bytes, uint32_t count);
// Reads a String value: a scribe over the message's bytes (with the
// conversion its character set asks for), valid while the block is
// unchanged; null for "no string".
vscribe *_vrepdefReadString(vinstance *scrap);
// Appends the datatag's reference: by group and name, or an inline
// definition for a datatag in no named group.
void _vrepdefWriteTag(vinstance *scrap, vdatatag *datatag);
// Reads a reference. A datatag defined inline is new and in no group: the
// caller owns it (destroy it with _vdatatagDestroyUngrouped).
vdatatag *_vrepdefReadTag(vinstance *scrap);
// Appends an inline definition (kind byte, scrap class name, count,
// element or member references).
void _vrepdefWriteDefinition(vinstance *scrap, vdatatag *datatag);
// Reads an inline definition (from its kind byte on) into a new datatag in
// no group, which the caller owns.
vdatatag *_vrepdefReadDefinition(vinstance *scrap);
// The datatag that describes a scrap of unknown type on the wire: a
// primitive datatag, or "EncodedArray", "EncodedDictionary" or
// "EncodedCompound" of the group "vrepdef" (never a new one). Arg
// "Unsupported scrap class" when no delegate has a kind that maps to one.
// Unlike vdatatagFromScrap, arrays become self-described arrays.
vdatatag *_vrepdefFindDatatag(vdelegatorStack stack);
