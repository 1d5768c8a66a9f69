// The delegates of the one-value kinds: Boolean, Character, the integers,
// Longlong, Fixed, the reals, String, Tag, Opaque and Datatag; and the
// String value's reader and writer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscribe.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"

namespace {

using Scrap = _vrepdefScrapInstance;
using At = _vrepdefAt;

// The type byte a number is read by: the element type of an array element,
// else the value's own first byte.
uint8_t numberType(const At &at) { return at.elementType ? at.elementType : _vrepdefReadByte(at.scrap); }

// The readers go straight on to decode the number after this check, so they depend on
// _vrepdefMismatchedAt not coming back when the class is wrong. The type byte has already been
// consumed by then.
void requireClass(const At &at, uint8_t type, int cls, const char *message) {
  if (_vrepdefClassOf(type) != cls) _vrepdefMismatchedAt(at, message);
}

// The noreturn promise lets characterIn and _vrepdefScribeOf end in a default case without a
// return value. It holds only as long as _vrepdefRefuse does not return.
[[noreturn]] void unsupportedSet(Scrap *scrap) {
  _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Unsupported character set");
}

// A String's header in the shortest of the three forms.
void appendStringHeader(Scrap *scrap, int set, uint32_t count) {
  // The count decides how many header bytes are reserved, so it has to be the final character
  // count. Only the header is written here; the caller appends exactly that many characters next.
  vrepdefPutStringHeader(_vrepdefAppend(scrap, vrepdefStringHeaderSize(count)), set, count);
}

// Turns a character of the numbered set into the internal one. Sets 1 to 4 look at the low 8 bits
// and set 5 at the low 16, so surplus high bits of a wide wire value are dropped rather than
// refused. Set 0, which stands for a null String in _vrepdefScribeOf, has no meaning for a single
// character and is refused like an unknown set.
int characterIn(Scrap *scrap, int set, uint32_t character) {
  switch (set) {
    case 1:
      return vcharFromASCII(static_cast<int>(character & 0xFF));
    case 2:
      return vcharFromLatin1(static_cast<int>(character & 0xFF));
    case 3:
      return static_cast<int>(character & 0xFF);
    case 4:
      return vcharFromMacRoman(static_cast<int>(character & 0xFF));
    case 5:
      return vcharFromUnicode(static_cast<int>(character & 0xFFFF));
    default:
      unsupportedSet(scrap);
  }
}

// The answer changes the encoding chosen by _vrepdefPutInteger: 200 of one of these kinds needs
// two bytes under type 0x15, while 200 of another kind fits one byte under type 0x10.
bool signedKind(int kind) { return kind == vdatatagBYTE || kind == vdatatagSHORT || kind == vdatatagINTEGER; }

// Magnitudes beyond the largest single become infinities (a plain
// conversion of them is undefined); a NaN stays one.
float toSingle(double value) {
  // A NaN compares false with both bounds and so reaches the plain conversion. An infinity passes
  // one of the comparisons and comes out as the same infinity; 1e39 also becomes infinity.
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

// ---- Boolean ---------------------------------------------------------------------------------

void _vrepdefPutBoolean(const At &at, int32_t value) {
  // Any nonzero value is written as the one true marker, so 5 reads back as 1. The marker is a
  // whole value by itself: there is no separate type byte, and an array element looks the same.
  _vrepdefAppendByte(at.scrap, value ? _vrepdefTRUE : _vrepdefFALSE);
}

// Just the two markers are accepted. Another byte is a mismatch, not a true value, even though the
// writer accepts any nonzero number.
int32_t _vrepdefGetBoolean(const At &at) {
  uint8_t marker = _vrepdefReadByte(at.scrap);
  if (marker == _vrepdefTRUE) return 1;
  if (marker != _vrepdefFALSE) _vrepdefMismatchedAt(at, "Encoded value is not a boolean");
  return 0;
}

// ---- Character -----------------------------------------------------------------------------------

// An array element is the character and its set; a value has a type byte.
void _vrepdefPutCharacter(const At &at, int value) {
  // The bytes after the type are the character and then set 3. Type 0x15 says a two-byte integer
  // with bit 2, least significant byte first, so 0x41 goes out as 15 41 03 and reads back as
  // 0x0341: set 3 in the high byte, character 0x41 in the low one.
  unsigned char *bytes = _vrepdefAppend(at.scrap, at.elementType ? 2 : 3);
  if (!at.elementType) *bytes++ = 0x15;
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = 0x03;
}

// The value's width comes from the size code. With bit 2 the character set
// is part of the value (the high byte of two, the top byte of four);
// otherwise it is the internal set, or, for an array element, a byte of its
// own in front of the value. Eight bytes are consumed and give 0.
int _vrepdefGetCharacter(const At &at) {
  uint8_t type = numberType(at);
  requireClass(at, type, _vrepdefCLASS_INTEGER, "Encoded value is not a character");
  unsigned width = 1u << _vrepdefSizeCode(type);
  bool mostFirst = _vrepdefMostFirst(type);
  // Set 3 is the internal set and stays in force when the wire names no other, which includes a
  // one-byte value with bit 2, since that has no room for a set.
  int set = 3;
  // The set byte must be taken before the number, because it comes first in the bytes; reading
  // them the other way round would swap the set with part of the character.
  if (at.elementType && !_vrepdefFlagged(type)) set = _vrepdefReadByte(at.scrap);
  uint64_t value = _vrepdefReadNumber(at.scrap, width, mostFirst);
  // The number has been read in full, so the scrap already stands at the next value. Returning
  // here also means no set is looked at for this width.
  if (width == 8) return 0;
  auto character = static_cast<uint32_t>(value);
  if (_vrepdefFlagged(type) && width == 2) {
    set = static_cast<int>(character >> 8);
    character &= 0xFF;
  } else if (_vrepdefFlagged(type) && width == 4) {
    // A four-byte value of 0x05000041 gives set 5 and character 0x41. The mask keeps 16 bits, so
    // the byte between the set and the character is ignored.
    set = static_cast<int>(character >> 24);
    character &= 0xFFFF;
  }
  return characterIn(at.scrap, set, character);
}

// ---- Byte to UnsignedInteger --------------------------------------------------------------------

// Signed kinds by magnitude, unsigned ones by value: the smallest of 1, 2
// and 4 bytes; an array element in the width of its element type.
void _vrepdefPutInteger(const At &at, int32_t value) {
  // The element type was fixed for the whole array, so neither the kind nor the magnitude is
  // consulted here. A value too big for the element width loses its high bytes.
  if (at.elementType) {
    _vrepdefAppendNumber(at.scrap, static_cast<uint32_t>(value), 1u << _vrepdefSizeCode(at.elementType));
    return;
  }
  int code;
  uint8_t type;
  if (signedKind(_vrepdefKindAt(at))) {
    // Widening before the negation keeps the smallest 32-bit value defined: its magnitude,
    // 2147483648, does not fit an int32_t. Because the test is on magnitude, -128 counts as 128
    // and takes two bytes although one would hold it.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    code = magnitude <= 127 ? 0 : magnitude <= 32767 ? 1 : 2;
    type = static_cast<uint8_t>(0x14 + code);
  } else {
    // Negative values of an unsigned kind are seen as large ones: -1 becomes 4294967295 and takes
    // four bytes under type 0x12.
    auto unsignedValue = static_cast<uint32_t>(value);
    code = unsignedValue <= 255 ? 0 : unsignedValue <= 65535 ? 1 : 2;
    type = static_cast<uint8_t>(0x10 + code);
  }
  unsigned width = 1u << code;
  unsigned char *bytes = _vrepdefAppend(at.scrap, 1 + width);
  bytes[0] = type;
  // The low bytes of the two's complement form are enough, because the reader extends the sign
  // from bit 2 of the type. For a signed kind -5 is written as 14 FB, and _vrepdefGetInteger turns
  // FB back into -5; 200 is written as 15 C8 00.
  vbytePutLittle(bytes + 1, static_cast<uint32_t>(value), width);
}

// 1, 2 or 4 bytes, sign-extended with bit 2, else zero-extended; eight
// bytes are consumed and give 0.
int32_t _vrepdefGetInteger(const At &at) {
  uint8_t type = numberType(at);
  requireClass(at, type, _vrepdefCLASS_INTEGER, "Encoded value is not an integer");
  unsigned width = 1u << _vrepdefSizeCode(type);
  // Byte order means nothing for a single byte, so such a type is refused as malformed before its
  // value is consumed.
  if (width == 1 && _vrepdefMostFirst(type))
    _vrepdefRefuse(at.scrap, &vexArgClass, "One-byte integer marked most significant byte first");
  uint64_t value = _vrepdefReadNumber(at.scrap, width, _vrepdefMostFirst(type));
  if (width == 8) return 0;
  // The narrowing casts carry the sign: the byte FF gives -1 with bit 2 and 255 without it.
  // Four-byte values need no such step, as all 32 bits are already there; an unsigned value above
  // 2147483647 therefore comes back as a negative int32_t with the same bits.
  if (_vrepdefFlagged(type)) {
    if (width == 1) return static_cast<int8_t>(value);
    if (width == 2) return static_cast<int16_t>(value);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// ---- Longlong, UnsignedLonglong -------------------------------------------------------------------

void _vrepdefPutLonglong(const At &at, int64_t value) {
  // The two types differ in bit 2 alone. _vrepdefGetLonglong does not look at that bit, so either
  // type can be read for either kind, and the eight bytes carry the same bits both ways.
  if (!at.elementType) _vrepdefAppendByte(at.scrap, _vrepdefKindAt(at) == vdatatagUNSIGNED_LONGLONG ? 0x13 : 0x17);
  _vrepdefAppendNumber(at.scrap, static_cast<uint64_t>(value), 8);
}

// Unlike _vrepdefGetInteger, this accepts one width only: a one-, two- or four-byte integer is a
// mismatch and is not widened. An unsigned value of 2 to the power 63 or more is returned as a
// negative number with the same bits.
int64_t _vrepdefGetLonglong(const At &at) {
  uint8_t type = numberType(at);
  if (_vrepdefClassOf(type) != _vrepdefCLASS_INTEGER || _vrepdefSizeCode(type) != 3)
    _vrepdefMismatchedAt(at, "Encoded value is not a 64-bit integer");
  return static_cast<int64_t>(_vrepdefReadNumber(at.scrap, 8, _vrepdefMostFirst(type)));
}

// ---- Fixed ----------------------------------------------------------------------------------------------

// Four bytes, also as an array element (whose element type says two: the
// reader takes four whatever the size code short of 3).
void _vrepdefPutFixed(const At &at, vfixed value) {
  if (!at.elementType) _vrepdefAppendByte(at.scrap, 0x22);
  // The cast carries over the bits of the 16.16 number, sign included, with no rounding or
  // scaling.
  _vrepdefAppendNumber(at.scrap, static_cast<uint32_t>(value), 4);
}

// Size code 3: eight bytes whose middle four are the 16.16 value.
vfixed _vrepdefGetFixed(const At &at) {
  uint8_t type = numberType(at);
  requireClass(at, type, _vrepdefCLASS_FIXED, "Encoded value is not a fixed-point number");
  bool mostFirst = _vrepdefMostFirst(type);
  // The shift drops the lowest 16 bits of the fraction and the narrowing drops the highest 16 bits
  // of the whole part. For example 0x0000000180000000 becomes 0x00018000, which is 1.5. A whole
  // part beyond 16 bits is cut off, not refused.
  if (_vrepdefSizeCode(type) == 3)
    return static_cast<vfixed>(static_cast<uint32_t>(_vrepdefReadNumber(at.scrap, 8, mostFirst) >> 16));
  return static_cast<vfixed>(static_cast<uint32_t>(_vrepdefReadNumber(at.scrap, 4, mostFirst)));
}

// ---- SingleFloat, DoubleFloat ----------------------------------------------------------------------------

void _vrepdefPutReal(const At &at, double value) {
  // Inside an array the element type settles the width, whatever the datatag's kind; outside one
  // the kind does, and the type byte written next has to agree with it: size code 0 in 0x34 for
  // four bytes, 1 in 0x35 for eight.
  bool single = at.elementType ? _vrepdefSizeCode(at.elementType) == 0 : _vrepdefKindAt(at) == vdatatagSINGLE_FLOAT;
  if (!at.elementType) _vrepdefAppendByte(at.scrap, single ? 0x34 : 0x35);
  if (single) {
    float narrow = toSingle(value);
    uint32_t bits;
    // Copying the bytes gives the number's bit pattern without breaking the language's aliasing
    // rules, which a pointer cast would. The readers use the same step in reverse.
    std::memcpy(&bits, &narrow, sizeof bits);
    _vrepdefAppendNumber(at.scrap, bits, 4);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    _vrepdefAppendNumber(at.scrap, bits, 8);
  }
}

// 4 x (size code + 1) bytes: four are a single, more begin with a double.
// Most significant byte first only with bits 3 and 2 both set.
double _vrepdefGetReal(const At &at) {
  uint8_t type = numberType(at);
  requireClass(at, type, _vrepdefCLASS_REAL, "Encoded value is not a real number");
  unsigned width = 4u * (_vrepdefSizeCode(type) + 1u);
  // Bit 3 alone is not enough here, unlike for integers and fixed-point numbers. The types written
  // above, 0x34 and 0x35, have bit 2 but not bit 3, so they are read least significant byte first.
  bool mostFirst = _vrepdefMostFirst(type) && _vrepdefFlagged(type);
  if (width == 4) {
    auto bits = static_cast<uint32_t>(_vrepdefReadNumber(at.scrap, 4, mostFirst));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  uint64_t bits = _vrepdefReadNumber(at.scrap, 8, mostFirst);
  // Size codes 2 and 3 mean 12 and 16 bytes. The bytes after the double are skipped so that the
  // next read starts at the next value; for a plain double this takes nothing.
  _vrepdefTake(at.scrap, width - 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// ---- String, Tag ---------------------------------------------------------------------------------------

void _vrepdefPutText(const At &at, const char *bytes, size_t count) {
  // The limit is tested on the full size_t, before the narrowing to 32 bits; after it, an enormous
  // count could have wrapped to a small one and passed.
  if (count > vrepdefVALUE_LIMIT) _vrepdefTooLarge(at.scrap);
  auto length = static_cast<uint32_t>(count);
  unsigned header = vrepdefStringHeaderSize(length);
  // Header and characters are reserved in one piece, so a single pointer serves both and no second
  // append can fail between them.
  unsigned char *text = _vrepdefAppend(at.scrap, header + length);
  vrepdefPutStringHeader(text, 0x03, length);
  // An empty text may come with a null pointer, and memcpy must not be given one even for zero
  // bytes.
  if (length) std::memcpy(text + header, bytes, length);
}

// The header, then the characters read straight into the block.
void _vrepdefPutScribe(const At &at, vscribe *text) {
  // This function owns the text from the start. The guard destroys it when one of the checks below
  // refuses it; only the copying call at the end takes it over.
  vguard<vscribe, vscribeDestroy> given(text);
  // A null String is a header with set 0 and no characters, while an empty one has set 3 and count
  // 0. _vrepdefScribeOf turns set 0 back into null, so the two stay distinct across a round trip.
  if (!text) return appendStringHeader(at.scrap, 0, 0);
  if (text->characterSize != 1) _vrepdefRefuse(at.scrap, &vexArgClass, "String of 16-bit characters");
  size_t count = vscribeLength(text);
  if (count > vrepdefVALUE_LIMIT) _vrepdefTooLarge(at.scrap);
  auto length = static_cast<uint32_t>(count);
  appendStringHeader(at.scrap, 0x03, length);
  vscribeCopyOutBounded(given.release(), _vrepdefAppend(at.scrap, length), length);
}

vscribe *_vrepdefGetString(const At &at) {
  int set;
  uint32_t count;
  const char *bytes = _vrepdefReadStringBytes(at, &set, &count);
  return _vrepdefScribeOf(at.scrap, set, bytes, count);
}

// The name is treated as zero-terminated text. It is written as an ordinary String at the scrap's
// own place, with null in the same set 0 form that _vrepdefPutScribe uses.
void _vrepdefPutName(Scrap *scrap, const vname *name) {
  if (!name) return appendStringHeader(scrap, 0, 0);
  _vrepdefPutText(_vrepdefAtOf(scrap), name, std::strlen(name));
}

void _vrepdefPutTag(const At &at, const vname *tag) {
  size_t length = tag ? std::strlen(tag) : 0;
  // The length is checked before the first byte is appended, so a name that is refused leaves no
  // partial tag behind. Null is checked as length 0.
  _vrepdefCheckName(at.scrap, length);
  if (!tag) return appendStringHeader(at.scrap, 0, 0);
  _vrepdefPutText(at, tag, length);
}

const vname *_vrepdefGetTag(const At &at) {
  int set;
  uint32_t count;
  const char *bytes = _vrepdefReadStringBytes(at, &set, &count);
  // The wire count is checked before a block is made from the characters, so an overlong name
  // costs no conversion. The characters pass through _vrepdefScribeOf first because they may be in
  // another set than the internal one.
  _vrepdefCheckName(at.scrap, count);
  vscribe *text = _vrepdefScribeOf(at.scrap, set, bytes, count);
  return _vrepdefInternName(at.scrap, text);
}

namespace {

// ---- the delegates' slots: each acts at its protocol scrap's own place --------------------------------

template <class Result, Result (*Get)(const At &)>
Result getAt(vdelegatorStack *self) {
  // The reader is a template argument, so each instantiation is a plain function with the
  // signature a class slot needs and no stored state. The place is worked out afresh on each call,
  // from the scrap that owns the delegate.
  return Get(_vrepdefAtOf(_vrepdefOwner(self)));
}

template <class Value, void (*Put)(const At &, Value)>
void putAt(vdelegatorStack *self, Value value) {
  Put(_vrepdefAtOf(_vrepdefOwner(self)), value);
}

// A separate slot function rather than putAt, because the text is owned: the guard holds it while
// the owner and its place are looked up, and _vrepdefPutScribe takes it over with the release.
void stringSet(vdelegatorStack *self, vscribe *text) {
  vguard<vscribe, vscribeDestroy> given(text);
  Scrap *scrap = _vrepdefOwner(self);
  _vrepdefPutScribe(_vrepdefAtOf(scrap), given.release());
}

// ---- Opaque, SizedOpaque ----------------------------------------------------------------------------------

void opaqueSetSize(vdelegatorStack *self, uint32_t size) {
  // Writes the header of an array of bytes: 0x50 plus the size code of the count, 0x10 for
  // one-byte unsigned elements, then the count. A size of 300 gives 51 10 2C 01. It must come
  // before opaqueWrite, which adds the contents with no framing of their own.
  Scrap *scrap = _vrepdefOwner(self);
  vdatatag *datatag = _vrepdefDatatagOf(scrap);
  // A sized kind has its size fixed by the datatag, so a different one is refused before the
  // header is written. Comparing as int64_t keeps a size above 2147483647 from looking negative.
  // With no datatag, or a kind that is not sized, any size passes.
  if (datatag && vdatatagGetKind(datatag) == vdatatagSIZED_OPAQUE &&
      static_cast<int64_t>(size) != vdatatagGetSizedOpaqueSize(datatag))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Opaque block size differs from its datatag's");
  int code = size < 256 ? 0 : size <= 65535 ? 1 : 2;
  unsigned width = 1u << code;
  unsigned char *at = _vrepdefAppend(scrap, 2 + width);
  at[0] = static_cast<unsigned char>(0x50 + code);
  at[1] = 0x10;
  vbytePutLittle(at + 2, size, width);
}

// The position argument is not used: each piece is appended after the last. The caller must
// therefore hand over the pieces in order and without gaps, and their counts must add up to the
// size given to opaqueSetSize.
void opaqueWrite(vdelegatorStack *self, uint32_t, uint32_t count, const void *buffer) {
  if (count) std::memcpy(_vrepdefAppend(_vrepdefOwner(self), count), buffer, count);
}

// Reading the size consumes the header and leaves the scrap at the first content byte. It has to
// be called once, before opaqueRead; a second call would take the contents for another header.
uint32_t opaqueSize(vdelegatorStack *self) {
  Scrap *scrap = _vrepdefOwner(self);
  uint8_t first = _vrepdefReadByte(scrap);
  uint8_t second = _vrepdefReadByte(scrap);
  if (_vrepdefClassOf(first) != _vrepdefCLASS_ARRAY || _vrepdefClassOf(second) != _vrepdefCLASS_INTEGER ||
      _vrepdefSizeCode(second) != 0)
    _vrepdefMismatched(scrap, "Encoded value is not an opaque block");
  uint64_t size = _vrepdefReadNumber(scrap, 1u << _vrepdefSizeCode(first), _vrepdefMostFirst(first));
  // The count may have been sent in as many as eight bytes, so it is held against what is left
  // before it is charged or narrowed to 32 bits. The caller thus does not get a size that the
  // bytes cannot fill.
  if (size > _vrepdefRemaining(scrap))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  vdatatag *datatag = _vrepdefDatatagOf(scrap);
  if (datatag && vdatatagGetKind(datatag) == vdatatagSIZED_OPAQUE &&
      static_cast<int64_t>(size) != vdatatagGetSizedOpaqueSize(datatag))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Opaque block size differs from its datatag's");
  _vrepdefCharge(scrap, size);
  return static_cast<uint32_t>(size);
}

// Takes the next bytes in sequence and ignores the position argument, so the block can be read in
// several pieces but not out of order or twice.
void opaqueRead(vdelegatorStack *self, uint32_t, uint32_t count, void *buffer) {
  const unsigned char *bytes = _vrepdefTake(_vrepdefOwner(self), count);
  if (count) std::memcpy(buffer, bytes, count);
}

// ---- Datatag --------------------------------------------------------------------------------------------------

void datatagSet(vdelegatorStack *self, vdatatag *datatag) {
  _vrepdefWriteTag(reinterpret_cast<vinstance *>(_vrepdefOwner(self)), datatag);
}

vdatatag *datatagGet(vdelegatorStack *self) { return _vrepdefReadTag(reinterpret_cast<vinstance *>(_vrepdefOwner(self))); }

// A datatag read off the wire in no group is destroyed when the
// destination's set fails; once set, it is handed over (vrepdefDecode
// destroys it still when the value as a whole fails).
void datatagCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  // The source scrap is kept at hand because it is the one that takes over an ungrouped datatag at
  // the end. The guard is left empty for null and for a datatag in a group, which this function
  // must not destroy.
  Scrap *scrap = _vrepdefOwner(self);
  vdatatag *datatag = datatagGet(self);
  _vrepdefDatatagGuard read(datatag && !datatag->group ? datatag : nullptr);
  // The set slot is looked up in the class of the destination's current delegator, but the call is
  // made on the destination itself.
  vclassGetSlot(vdelegatorStackCurrent(destination)->isa, vabstractDatatagSLOT_SET)(destination, datatag);
  // Handing over must follow the set: released earlier, the datatag would have no guard to destroy
  // it if the set failed.
  if (read) _vrepdefHandOver(scrap, read.release());
}

vclass *booleanDelegate, *characterDelegate, *scalarDelegate, *longlongDelegate, *fixedDelegate, *realDelegate,
    *stringDelegate, *tagDelegate, *opaqueDelegate, *datatagDelegate;

}  // namespace

// ---- strings ---------------------------------------------------------------------------------------------------

void _vrepdefWriteString(vinstance *object, const char *bytes, uint32_t count) {
  // A null pointer gives the null String whatever the count says. Otherwise the count is taken as
  // it stands, with no search for a terminator, so zero bytes inside the text are kept.
  Scrap *scrap = _vrepdefAsScrap(object);
  if (!bytes) return appendStringHeader(scrap, 0, 0);
  _vrepdefPutText(_vrepdefAtOf(scrap), bytes, count);
}

// Consumes a whole String, header and characters, and returns the place of the characters as
// _vrepdefTake gives it, with no copy or terminator added here; callers must go by the count.
// Strings, tags and names can then each convert the same bytes in their own way.
const char *_vrepdefReadStringBytes(const At &at, int *set, uint32_t *count) {
  Scrap *scrap = at.scrap;
  uint8_t type = _vrepdefReadByte(scrap);
  if (_vrepdefClassOf(type) != _vrepdefCLASS_STRING) _vrepdefMismatchedAt(at, "Encoded value is not a string");
  *set = _vrepdefFlagged(type) ? _vrepdefReadByte(scrap) : 3;
  int code = _vrepdefSizeCode(type);
  // Size code 3 has no count bytes after it and means an empty text. For the other codes the count
  // is 1, 2 or 4 bytes long.
  uint64_t length = code == 3 ? 0 : _vrepdefReadNumber(scrap, 1u << code, _vrepdefMostFirst(type));
  // The count is checked against the remaining bytes first, so a false length is refused before it
  // is charged or used to take characters.
  if (length > _vrepdefRemaining(scrap))
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  _vrepdefCharge(scrap, length);
  *count = static_cast<uint32_t>(length);
  return reinterpret_cast<const char *>(_vrepdefTake(scrap, *count));
}

// Set 0 gives null even if a count came with it. Set 3 needs no conversion. Set 5, which
// characterIn accepts for a single character, is refused here along with unknown sets.
vscribe *_vrepdefScribeOf(Scrap *scrap, int set, const char *bytes, uint32_t count) {
  switch (set) {
    case 0:
      return nullptr;
    case 1:
      return vcharScribeFromASCIISized(bytes, count);
    case 2:
      return vcharScribeFromLatin1Sized(bytes, count);
    case 3:
      return vscribeSized(bytes, count);
    case 4:
      return vcharScribeFromMacRomanSized(bytes, count);
    default:
      unsupportedSet(scrap);
  }
}

const vname *_vrepdefFindName(Scrap *scrap, int set, const char *bytes, uint32_t count) {
  // Characters already in the internal set are looked up where they lie, without building a block.
  // Other sets are converted first, and the null String of set 0 finds no name.
  if (set == 3) return vnameFindSized(bytes, count);
  vscribe *text = _vrepdefScribeOf(scrap, set, bytes, count);
  return text ? vnameFind(text) : nullptr;
}

vscribe *_vrepdefReadString(vinstance *object) { return _vrepdefGetString(_vrepdefAtOf(_vrepdefAsScrap(object))); }

// ---- delegate classes --------------------------------------------------------------------------------------------

vclass *_vrepdefBooleanDelegate(void) {
  return _vdatatagBuildDelegateClass(&booleanDelegate, vscrapGetBooleanClass, "_vrepdefBooleanDelegate",
                                     vclassSlot(vscrapBooleanSLOT_SET, putAt<int32_t, _vrepdefPutBoolean>),
                                     vclassSlot(vscrapBooleanSLOT_GET, getAt<int32_t, _vrepdefGetBoolean>));
}

vclass *_vrepdefCharacterDelegate(void) {
  return _vdatatagBuildDelegateClass(&characterDelegate, vscrapGetCharacterClass, "_vrepdefCharacterDelegate",
                                     vclassSlot(vscrapCharacterSLOT_SET, putAt<int, _vrepdefPutCharacter>),
                                     vclassSlot(vscrapCharacterSLOT_GET, getAt<int, _vrepdefGetCharacter>));
}

// One class serves all the integer kinds of up to four bytes: _vrepdefPutInteger asks for the kind
// at each call, so nothing about it is fixed in the class.
vclass *_vrepdefScalarDelegate(void) {
  return _vdatatagBuildDelegateClass(&scalarDelegate, vscrapGetIntegerClass, "_vrepdefScalarDelegate",
                                     vclassSlot(vscrapIntegerSLOT_SET, putAt<int32_t, _vrepdefPutInteger>),
                                     vclassSlot(vscrapIntegerSLOT_GET, getAt<int32_t, _vrepdefGetInteger>));
}

vclass *_vrepdefLonglongDelegate(void) {
  return _vdatatagBuildDelegateClass(&longlongDelegate, vabstractLonglong, "_vrepdefLonglongDelegate",
                                     vclassSlot(vabstractLonglongSLOT_SET, putAt<int64_t, _vrepdefPutLonglong>),
                                     vclassSlot(vabstractLonglongSLOT_GET, getAt<int64_t, _vrepdefGetLonglong>));
}

vclass *_vrepdefFixedDelegate(void) {
  return _vdatatagBuildDelegateClass(&fixedDelegate, vscrapGetFixedClass, "_vrepdefFixedDelegate",
                                     vclassSlot(vscrapFixedSLOT_SET, putAt<vfixed, _vrepdefPutFixed>),
                                     vclassSlot(vscrapFixedSLOT_GET, getAt<vfixed, _vrepdefGetFixed>));
}

// Single and double share this class, since the slots pass a double both ways and _vrepdefPutReal
// picks the wire width at each call.
vclass *_vrepdefRealDelegate(void) {
  return _vdatatagBuildDelegateClass(&realDelegate, vscrapGetFloatClass, "_vrepdefRealDelegate",
                                     vclassSlot(vscrapFloatSLOT_SET, putAt<double, _vrepdefPutReal>),
                                     vclassSlot(vscrapFloatSLOT_GET, getAt<double, _vrepdefGetReal>));
}

vclass *_vrepdefStringDelegate(void) {
  return _vdatatagBuildDelegateClass(&stringDelegate, vscrapGetStringClass, "_vrepdefStringDelegate",
                                     vclassSlot(vscrapStringSLOT_SET, stringSet),
                                     vclassSlot(vscrapStringSLOT_GET, getAt<vscribe *, _vrepdefGetString>));
}

vclass *_vrepdefTagDelegate(void) {
  return _vdatatagBuildDelegateClass(&tagDelegate, vscrapGetTagClass, "_vrepdefTagDelegate",
                                     vclassSlot(vscrapTagSLOT_SET, putAt<const vname *, _vrepdefPutTag>),
                                     vclassSlot(vscrapTagSLOT_GET, getAt<const vname *, _vrepdefGetTag>));
}

vclass *_vrepdefOpaqueDelegate(void) {
  return _vdatatagBuildDelegateClass(&opaqueDelegate, vscrapGetBlockClass, "_vrepdefOpaqueDelegate",
                                     vclassSlot(vscrapBlockSLOT_SIZE, opaqueSize),
                                     vclassSlot(vscrapBlockSLOT_SET_SIZE, opaqueSetSize),
                                     vclassSlot(vscrapBlockSLOT_READ, opaqueRead),
                                     vclassSlot(vscrapBlockSLOT_WRITE, opaqueWrite));
}

// The copy slot is replaced as well as set and get, because a datatag that was read may belong to
// no group, and datatagCopyTo is what settles who destroys it.
vclass *_vrepdefDatatagDelegate(void) {
  return _vdatatagBuildDelegateClass(&datatagDelegate, vabstractDatatag, "_vrepdefDatatagDelegate",
                                     vclassSlot(vabstractDatatagSLOT_SET, datatagSet),
                                     vclassSlot(vabstractDatatagSLOT_GET, datatagGet),
                                     vclassSlot(vscrapSLOT_COPY_TO, datatagCopyTo));
}
