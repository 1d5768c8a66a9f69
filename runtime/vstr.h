// Counted strings and plain zero-terminated text.
//
// A counted string (vstr) is a pointer to its first character. One length
// byte stands before the characters and one zero byte after them, so the
// length is known without scanning and the string can be passed to anything
// that takes zero-terminated text.
//
//   length 0..62     length byte, characters, zero   pool (length + 1) / 8 of
//                                                     8, 16 ... 64 bytes
//   length 63..254   length byte, characters, zero   heap, length + 2 bytes
//   length 255..     32-bit length, byte 255,        heap, length + 6 bytes
//                    characters, zero
//
// A length byte of 255 always means the 32-bit length in front of it holds
// the length. The eight size-class pools are process-wide static pools made
// on first use and never freed. The characters may contain zero bytes only
// where the caller knows the length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"

typedef char vstr;

// The longest string: the long form's length is 32 bits.
inline constexpr size_t vstrMAX_LENGTH = 0xFFFFFFFFu;
// Strings up to this length come from the size-class pools.
inline constexpr size_t vstrMAX_POOLED_LENGTH = 62;
// From this length on the long form is used.
inline constexpr size_t vstrLONG_FORM_LENGTH = 255;
inline constexpr int vstrPOOL_COUNT = 8;

// ---- counted strings -------------------------------------------------------

// A new string of that length: first character and terminator zero, the rest
// undefined. A length above vstrMAX_LENGTH raises Arg/Range.
vstr *vstrCreate(size_t length);
// A new string with the same characters (zero bytes included).
vstr *vstrCopy(const vstr *string);
// A new string of the `length` bytes (zero bytes included).
vstr *vstrFromBytes(const char *bytes, size_t length);
// Returns the block to its pool or to the heap. Null is ignored.
void vstrDestroy(vstr *string);
// Holds a string, destroying it on every exit unless released.
using vstrGuard = vguard<vstr, vstrDestroy>;
size_t vstrLength(const vstr *string);
// A string of the new length keeping the first min(old, new) characters and
// a terminator at the new length. Stays in place within a pool size class,
// and between heap lengths of the same form (the block is reallocated, so
// the result may still move); otherwise the contents move to a new string
// and the old one is freed. On failure the old string is unchanged and
// still the caller's.
vstr *vstrResize(vstr *string, size_t length);
// Like vstrResize without keeping the contents: in place (only the length
// changes) within a pool size class; otherwise a new string with first
// character and terminator zero, the old one freed.
vstr *vstrResizeEmpty(vstr *string, size_t length);

// Drains the scribe into a counted string, reusing `string` (null: a new
// one). A scribe that owns a counted string hands that very string over
// without a copy, and `string` is then freed. Consumes the scribe; on
// failure `string` is still the caller's (its contents undefined).
vstr *vstrFromScribe(vscribe *scribe, vstr *string);
// A string holding the zero-terminated texts one after the other: the texts,
// a null, then a string to reuse or null. On failure the string to reuse is
// still the caller's. A text may lie inside the string to reuse.
vstr *vstrConcat(const char *text, ...);
// The same with scribes: scribes, a null, then a string to reuse or null.
// When the first scribe owns a counted string, that string is taken, resized
// to the total length (keeping its text), the other scribes are appended,
// and the string given after the null is freed. When another scribe reads
// the taken string's own text, the result is a new string instead (resizing
// could free that text before it is read) and the taken one is freed. Consumes every scribe, on
// failure too; the string to reuse is then still the caller's.
vstr *vstrConcatScribes(vscribe *scribe, ...);
// Appends the scribe's characters behind the string's zero-terminated text
// (found by scanning for the zero within the stored length) and returns the
// possibly moved string (a null string: a new one). Consumes the scribe;
// when growing the string fails it is unchanged and still the caller's.
vstr *vstrAppendScribe(vstr *string, vscribe *scribe);
// A scribe that owns the string (flag 4). It produces the characters up to
// the first zero byte within the stored length; reading it out copies them
// and frees the string, destroying it frees the string, vscribeTakeData
// hands the string over. A null string gives an empty scribe.
vscribe *vstrScribe(vstr *string);

// Hands a scribe's 8-bit characters to use(characters, length) and consumes
// the scribe on every exit: in place when they lie ready in memory, copied
// to the stack when there are at most vstrLOCAL_TEXT of them, else drained
// into a counted string freed afterwards. A null scribe is empty text; a
// scribe of wider characters raises Arg with the message and procedure name
// given.
inline constexpr size_t vstrLOCAL_TEXT = 256;
template <class Use>
void vstrUseScribeText(vscribe *scribe, const char *message, const char *procedure, Use &&use) {
  if (!scribe) {
    use("", size_t{0});
    return;
  }
  vscribeGuard held(scribe);
  if (scribe->characterSize != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  size_t length = vscribeLength(scribe);
  if (vscribeIsResident(scribe)) {
    use(static_cast<const char *>(scribe->data), length);
    return;
  }
  if (length <= vstrLOCAL_TEXT) {
    char buffer[vstrLOCAL_TEXT];
    vscribeCopyOutBounded(held.release(), buffer, vstrLOCAL_TEXT);
    use(static_cast<const char *>(buffer), length);
    return;
  }
  vstrGuard copy(vstrFromScribe(held.release(), nullptr));
  use(static_cast<const char *>(copy.get()), vstrLength(copy.get()));
}

// ---- zero-terminated text --------------------------------------------------

// Copies up to and including the zero; returns the address of the zero in
// the destination.
char *vcharCopyString(const char *source, char *destination);
// Copies at most n characters, stopping after the zero; returns the address
// after the last character copied (the zero's address when it was reached).
// Writes no terminator of its own: when n is reached first the destination
// is not terminated.
char *vcharCopyStringBounded(const char *source, char *destination, size_t n);
// Moves n bytes (overlap allowed); returns the destination address after
// them.
void *vcharCopyBytes(const void *source, size_t n, void *destination);
// The same with min(sourceLength, room) bytes.
void *vcharCopyBytesBounded(const void *source, size_t sourceLength, void *destination, size_t room);

// Drains the scribe into the buffer, writes one zero byte after it and
// returns the address of that zero.
char *vcharCopyScribe(vscribe *scribe, char *buffer);
// The same at the end of a zero-terminated text.
char *vcharAppendScribe(char *text, vscribe *scribe);
// Drains the scribe and writes one zero character of the scribe's character
// size; returns the address of that terminator.
void *vcharCopyScribeTerminated(vscribe *scribe, void *buffer);
// Drains at most as many characters as fit in `room` bytes (the rest of the
// scribe is lost) and returns the address after them. When room is left, one
// zero character follows them, as much of it as fits; text that fills the
// room exactly is not terminated, so a caller that needs a terminator passes
// one character less than its buffer holds.
void *vcharCopyScribeBounded(vscribe *scribe, void *buffer, size_t room);
// A new heap buffer of (length + 1) characters holding the scribe's text
// and a zero character of its size. Freed with vcharFreeString.
void *vcharStringFromScribe(vscribe *scribe);
void vcharFreeString(void *string);
// A copy in a new vmemAlloc block (freed with vmemFree).
char *vcharDuplicate(const char *text);
// The length, counting at most n characters.
size_t vcharLengthBounded(const char *text, size_t n);
// Compares byte by byte after mapping each byte through the lower-case table
// and then the accent-stripping table; the difference of the first mapped
// bytes that differ, or 0. A null text compares as an empty one.
int vcharCompareFolded(const char *a, const char *b);
int vcharCompareFoldedBounded(const char *a, const char *b, size_t n);
// The first occurrence of `byte` among `count` bytes, or null.
const char *vcharFindByte(const char *bytes, size_t count, int byte);

// ---- printing (a null stream means the debug output stream) ---------------

// The text converted to the host character set; a null text prints
// "<null>".
void vcharPrintString(const char *text, vdebugStream *stream);
// The same for a counted run; a null pointer with a non-zero count prints
// "<null>".
void vcharPrintSized(const char *characters, size_t count, vdebugStream *stream);
// Only for scribes of 1-byte characters (others raise Arg, the scribe still
// consumed): the scribe's text converted to the host character set.
void vcharPrintScribe(vscribe *scribe, vdebugStream *stream);
// The scribe's characters printed as they are, without conversion.
void vcharPrintScribeInternal(vscribe *scribe, vdebugStream *stream);
