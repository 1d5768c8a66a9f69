// Number formats: numbers printed and parsed under the control of data.
//
// A digit set names the characters of a base; a number format is a list of
// components (texts, sign texts, padding, white space, digit runs with
// grouping, the decimal separator, the exponent) that says where each piece
// of a number goes. Both are kept in the "vnum" dictionary of the toolkit's
// resource file. Printing makes a scribe that lays the number out when it
// is read; parsing reads text against a format.
//
// Values: printing takes 64-bit values (so the "p" conversion prints whole
// pointers); parsing an integer answers a value of the 32-bit integer
// range, the range of stored resource integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"

typedef struct vscribe vscribe;
typedef char vstr;
typedef struct varray varray;

// ---- digit sets ---------------------------------------------------------------------------

typedef struct vnumDigitSet {
  int base;         // number of digit characters, 2 to 255
  vstr *digits;     // counted string; character v stands for the value v
  int consecutive;  // 1 when each character's code is one more than the previous one's
} vnumDigitSet;

// The cached sets "DecimalDigits", "BinaryDigits", "OctalDigits" and
// "HexDigits" of the "vnum" dictionary, loaded on first use.
vnumDigitSet *vnumGetDecimalDigits(void);
vnumDigitSet *vnumGetBinaryDigits(void);
vnumDigitSet *vnumGetOctalDigits(void);
vnumDigitSet *vnumGetHexDigits(void);
// A digit set from its stored dictionary ("Digits", optional "Version" 2).
// Any failure raises Module/State "Error loading digitset".
vnumDigitSet *vnumLoadDigitSet(vresource resource);
// Frees a set made by vnumLoadDigitSet (not one of the cached sets).
void vnumDestroyDigitSet(vnumDigitSet *set);

// ---- number formats -----------------------------------------------------------------------

// Component types, in the order of their stored type names.
enum vnumComponentType : uint8_t {
  vnumTEXT = 0,
  vnumNEGATIVE_TEXT = 1,
  vnumPOSITIVE_TEXT = 2,
  vnumPADDING = 3,
  vnumWHITE_SPACE = 4,
  vnumEXPONENT = 5,
  vnumDIGITS = 6,
  vnumDECIMAL = 7,
  vnumUNKNOWN = 8,  // a stored type no algorithm knows; ignored everywhere
};

enum { vnumFormatFLAG_OPTIMIZE_PARSE = 2 };

// The widest a number is padded to: a stored Padding count above it is
// refused, and a running total of Padding counts stops there when printing.
inline constexpr int32_t vnumMAX_PADDING = 1024;

typedef struct vregexp vregexp;

// One component of a format (the elements of vnumFormat::components). Only
// the fields of its type are used; the others are zero.
typedef struct vnumComponent {
  uint8_t type;        // vnumComponentType
  uint8_t required;    // WhiteSpace: must be present when parsing
  uint8_t shown;       // WhiteSpace: printed as one blank
  int16_t count;       // Digits: digits printed/required; -1 = as many as the number needs
  int16_t grouping;    // Digits: digits per group; 0 = none
  int32_t padCount;    // Padding: the width it pads to (a stored one 0..vnumMAX_PADDING)
  int character;       // Padding, Digits (grouping), Decimal: the character
  vstr *print;         // Text, NegativeText, PositiveText: the text printed (owned)
  vregexp *match;      // the same: the expression matched when parsing (owned), or null
} vnumComponent;

typedef struct vnumFormat {
  vobject object;          // class and tag
  varray *components;      // the component records, in order
  int16_t decimalIndex;    // index of the Decimal component, -1 when none
  int16_t fractionDigits;  // digits after the Decimal; -1 when unbounded
  uint8_t validated;       // 0 until the two fields above are computed
  uint8_t flags;           // vnumFormatFLAG_*
} vnumFormat;

// The class vnumFormat (superclass vobjectClass); built on first use.
vclass *vnumGetFormatClass(void);
// The cached formats "NormalFormat" and "ExponentFormat" of the "vnum"
// dictionary, loaded on first use.
vnumFormat *vnumGetNormalFormat(void);
vnumFormat *vnumGetExponentFormat(void);
// An object of the class named by "Class", else a new vnumFormat filled from
// "Components".
vnumFormat *vnumFormatLoad(vresource resource);
// Appends the stored components and reads "Version"/"OptimizeParse".
void vnumFormatLoadComponents(vnumFormat *format, vresource resource);
// Computes the decimal index and the fraction digits.
void vnumFormatValidate(vnumFormat *format);

// ---- printing -----------------------------------------------------------------------------

// A scribe that lays the number out when read. `exponentFormat` may be null;
// `cut` allows fraction digits to be cut off; `rounding` is a digit position
// or -1.
vscribe *vnumPrintInteger(int64_t value, vnumDigitSet *digits, vnumFormat *format,
                          vnumFormat *exponentFormat, int cut, int rounding);
vscribe *vnumPrintUnsigned(uint64_t value, vnumDigitSet *digits, vnumFormat *format,
                           vnumFormat *exponentFormat, int cut, int rounding);
vscribe *vnumPrintReal(double value, vnumDigitSet *digits, vnumFormat *format,
                       vnumFormat *exponentFormat, int cut, int rounding);
// Decimal digits, the normal format, cut allowed, no rounding; the exponent
// format for magnitudes below 1e-8 or above 1e8.
vscribe *vnumPrintRealDefault(double value);
// On a number scribe not yet read.
int vnumGetIntegerDigits(vscribe *number);
void vnumSetIntegerDigits(vscribe *number, int count);
void vnumSetStripZeros(vscribe *number, int flag);

// ---- parsing ------------------------------------------------------------------------------

// Reads to the end of the text with this limit.
inline constexpr size_t vnumTO_END = 0x7FFFFFFF;

// `end`, when not null, receives the position after the number.
int32_t vnumParseInteger(const char *text, size_t limit, const char **end);
int32_t vnumParseIntegerWithFormat(const char *text, size_t limit, const char **end, vnumDigitSet *digits,
                                   vnumFormat *format, vnumFormat *exponentFormat, int exact);
double vnumParseReal(const char *text, size_t limit, const char **end);
double vnumParseRealWithFormat(const char *text, size_t limit, const char **end, vnumDigitSet *digits,
                               vnumFormat *format, vnumFormat *exponentFormat, int exact);

// ---- between the module's files ---------------------------------------------------------

// Registers the value formatter's numeric conversions (called by vnumStartup).
void _vnumRegisterConversions(void);
// The interned stored names, after vnumStartup: index by vnumComponentType
// for the eight type names.
const vname *_vnumTypeName(int type);

// ---- start-up and exceptions --------------------------------------------------------------

// Once: the "vnum" dictionary, the vocabulary, the value formatter's
// numeric conversions ("d", "i", "u", "b", "o", "x", "X", "p", "e", "E",
// "f", "g", "G"). Every entry point above starts the module itself.
void vnumStartup(void);

// "Num/Syntax" under the root: parsing failed at `position`.
typedef struct vnumSyntaxException {
  vexException base;
  const char *position;  // where in the text parsing failed
} vnumSyntaxException;
extern const vexClass vnumSyntaxClass;
// Argument setter of "Num/Syntax": a `const char *` (the position); stores
// nothing into a record of another class.
//   _vexGenerate(&vnumSyntaxClass, vexSetMessage, "No digits in number",
//                vnumSetPositionArg, text, vexEND);
void vnumSetPositionArg(vexException *exception, va_list *arguments);
// "Num/Range" under the root.
extern const vexClass vnumRangeClass;
