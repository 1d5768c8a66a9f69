// Scribes: consumable sources of characters.
//
// A scribe is how text is passed into an operation without deciding who
// allocates it. Making a scribe copies nothing; the characters are produced
// when the scribe is read. An operation that receives a scribe consumes it
// exactly once, on its failure paths too: it reads the characters out (into
// its own storage) and destroys the scribe, or only destroys it. The one
// exception is a failed vscribeAppend, which leaves both scribes with the
// caller.
//
// Ownership:
// - The characters of a zero-terminated or sized scribe belong to the caller
//   and must stay valid until the scribe is consumed; a literal scribe's
//   characters are static.
// - A scribe that owns a counted string (flag 4, vstrScribe in
//   runtime/vstr.h) frees it when read out or destroyed; vscribeTakeData
//   hands the string itself over instead.
//
// Writing a new kind: fill a static vscribeOps, make the record with
// vscribeCreate and set data, aux, length and flags as the kind needs.
// Every reader calls the kind's copy operation at most once, then its
// destroy operation (when there is one), then returns the record to the
// pool. A copy that consumes parts the scribe owns must therefore forget
// them (clear the field) before or while it reads them, so that destroy
// does not release them a second time; destroy must accept a record whose
// data was cleared (vscribeTakeData clears it before calling destroy).
// The length operation never consumes anything.
//
// Records and the part lists of small compounds come from two pools made on
// first use: they are process-wide static pools (not module data), never
// freed, so scribes made under one module can be consumed under another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vguard.h"

typedef struct vscribe vscribe;

// The bound that means "no bound" for copy and length.
inline constexpr size_t vscribeNO_BOUND = 0x7FFFFFFF;

// Flag bits of a scribe record. Any of the six (vscribeFLAGS_RESIDENT)
// tells a reader that the characters lie ready in memory at `data`: for
// `length` characters with the sized kinds (2, 16); up to a zero with the
// zero-terminated kinds (1, 8, 32); for a counted string (4) up to its
// first zero within its stored length, which `length` holds. Such a reader
// may use them in place (before consuming the scribe).
enum : uint16_t {
  vscribeFLAG_STRING = 1,          // zero-terminated text held by the caller
  vscribeFLAG_SIZED = 2,           // sized text held by the caller
  vscribeFLAG_OWNS_STRING = 4,     // owns a counted string (vstrScribe)
  vscribeFLAG_LITERAL = 8,         // static zero-terminated text
  vscribeFLAG_SIZED_LITERAL = 16,  // static sized text
  vscribeFLAG_NAME = 32,           // an interned name (vnameScribe)
  vscribeFLAGS_RESIDENT = 63
};

// The operations of a scribe kind, in this order.
typedef struct vscribeOps {
  // Writes at most `maximum` characters (vscribeNO_BOUND: no bound) to
  // `destination` and returns the address after the last one written; no
  // terminator.
  void *(*copy)(vscribe *scribe, void *destination, size_t maximum);
  // The number of characters the scribe will produce, counting at most
  // `maximum`; does not consume.
  size_t (*length)(vscribe *scribe, size_t maximum);
  // Releases what the scribe owns; may be null.
  void (*destroy)(vscribe *scribe);
  // Bytes per character: 1 for 8-bit text, 2 for 16-bit Unicode.
  int characterSize;
} vscribeOps;

// A scribe record (from the scribe pool).
struct vscribe {
  const vscribeOps *ops;
  void *data;          // what the characters come from
  void *aux;           // a second word for kinds that need one (0 otherwise)
  size_t length;       // a count used by some kinds (size, repeat count, parts)
  uint16_t characterSize;  // copied from ops; a compound's is its first part's
  uint16_t flags;          // vscribeFLAG_*; 0 for computed kinds
};

inline int vscribeIsResident(const vscribe *scribe) { return (scribe->flags & vscribeFLAGS_RESIDENT) != 0; }

// ---- makers ----------------------------------------------------------------

// A record with that table: character size from the table; data, aux,
// length and flags zero.
vscribe *vscribeCreate(const vscribeOps *ops);
// The copy and length operations of a kind whose data is zero-terminated
// text in memory (the string and literal kinds; names use them too).
void *vscribeTextCopy(vscribe *scribe, void *destination, size_t maximum);
size_t vscribeTextLength(vscribe *scribe, size_t maximum);

// Zero-terminated text held by the caller (flag 1).
vscribe *vscribeString(const char *text);
// `count` bytes at `address`, held by the caller (flag 2); they may contain
// zero bytes.
vscribe *vscribeSized(const char *address, size_t count);
// Static zero-terminated text (flag 8).
vscribe *vscribeLiteral(const char *text);
// Static sized text (flag 16).
vscribe *vscribeSizedLiteral(const char *address, size_t count);
// `count` copies of one 8-bit character.
vscribe *vscribeRepeat(int character, size_t count);

// A compound of the listed scribes in order, the list ended by a null. The
// compound takes the scribes over (also when making it fails: they are then
// destroyed). Parts of different character sizes raise Arg.
vscribe *vscribeCatenate(vscribe *first, ...);
// The same from an array of further scribes ending with a null (`rest` may
// be null for none).
vscribe *vscribeCatenateList(vscribe *first, vscribe **rest);
// Adds `scribe` to `compound`: a null compound returns the scribe itself; a
// compound of this kind with fewer than 6 parts gets it in place and is
// returned; otherwise a new compound of the two is returned. Scribes of
// different character sizes raise Arg (an empty compound takes the size of
// its first part); after any failure both scribes are still the caller's.
vscribe *vscribeAppend(vscribe *compound, vscribe *scribe);

// ---- operations ------------------------------------------------------------

// Destroys without reading: the kind's destroy, then back to the pool. A null
// scribe is ignored.
void vscribeDestroy(vscribe *scribe);
// Holds a scribe received or made, destroying it on every exit unless
// released (to be read out, handed on or kept).
using vscribeGuard = vguard<vscribe, vscribeDestroy>;
// Copies every character (no terminator), destroys the scribe and returns
// the address after the last character.
void *vscribeCopyOut(vscribe *scribe, void *buffer);
// Copies at most `n` characters (the rest is lost), destroys the scribe and
// returns the address after the last character written.
void *vscribeCopyOutBounded(vscribe *scribe, void *buffer, size_t n);
// Returns the data word and destroys the scribe without letting it release
// the data: for zero-terminated, literal, name and counted-string scribes,
// whose characters are then taken without a copy.
void *vscribeTakeData(vscribe *scribe);
// Characters the scribe will produce (at most `n`); not consumed.
size_t vscribeLength(vscribe *scribe);
size_t vscribeLengthBounded(vscribe *scribe, size_t n);
// Length times character size.
size_t vscribeByteLength(vscribe *scribe);
