// Printing numbers: the printed-number record, the number scribe kind that
// lays a number out by its format when read, the integer and real printers,
// and the value formatter's numeric conversions.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "resource/prefs/vnum.h"
#include "runtime/varray.h"
#include "runtime/vex.h"
#include "runtime/vformat.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- the printed number -------------------------------------------------------------------

constexpr int kMaxDigits = 64;

constexpr unsigned kNegative = 1;     // print the negative texts
constexpr unsigned kCut = 2;          // fraction digits the format cannot hold may be cut off
constexpr unsigned kWidthsKnown = 4;  // left and total widths below are computed
constexpr unsigned kStripZeros = 16;  // trailing zero fraction digits are not shown

// The data of a number scribe. Digit i (0 = most significant) stands just
// before the point when i == integerCount - 1; positions outside
// 0..significant - 1 are zero digits.
struct PrintedNumber {
  uint8_t digits[kMaxDigits];
  int significant;    // digits held
  int integerOffset;  // integer digits a Digits of count -1 leaves out (negative: leading zeros)
  int shown;          // digits to show, counting from the first
  int integerCount;   // digits before the point
  unsigned flags;
  int visible;        // shown, after stripping trailing zeros; set with the widths
  size_t leftWidth;   // characters before the Decimal component
  size_t totalWidth;
  vnumDigitSet *digitSet;
  vnumFormat *format;
  vscribe *exponent;  // the exponent, a number scribe, or null
};

// Records come from a process-wide pool made on first use and never freed:
// number scribes may be read under another module than the one that made
// them, as all scribes may.
vpool numberPool;
bool numberPoolMade;

PrintedNumber *allocateNumber(void) {
  if (!numberPoolMade) {
    vpoolInit(&numberPool, sizeof(PrintedNumber));
    numberPoolMade = true;
  }
  PrintedNumber *number = static_cast<PrintedNumber *>(vpoolAlloc(&numberPool));
  memset(number, 0, sizeof *number);
  return number;
}

[[noreturn]] void raiseRange(const char *message) {
  _vexGenerate(&vnumRangeClass, vexSetMessage, message, vexEND);
}

// ---- the components ---------------------------------------------------------------------

struct Components {
  const vnumComponent *items;
  int count;
};

Components componentsOf(const vnumFormat *format) {
  const vnumComponent *items = static_cast<const vnumComponent *>(static_cast<const void *>(format->components));
  return {items, items ? varrayCount(items) : 0};
}

size_t textLength(const vstr *text) { return text ? vstrLength(text) : 0; }

// Whether a text component prints for this number.
bool textShown(const vnumComponent &component, const PrintedNumber *number) {
  switch (component.type) {
    case vnumTEXT:
      return true;
    case vnumNEGATIVE_TEXT:
      return (number->flags & kNegative) != 0;
    case vnumPOSITIVE_TEXT:
      return (number->flags & kNegative) == 0;
    default:
      return false;
  }
}

// Digits a Digits component prints when `remaining` digits of its side are
// still to be placed.
int digitsOf(const vnumComponent &component, int remaining) {
  return component.count == -1 ? remaining : (component.count > 0 ? component.count : 0);
}

size_t groupedWidth(const vnumComponent &component, int count) {
  size_t width = static_cast<size_t>(count);
  if (component.grouping > 0 && count > 0) width += static_cast<size_t>((count - 1) / component.grouping);
  return width;
}

// Counts near the int range (a precision of 0x7FFFFFFF) stay in it.
int clampCount(long long count) {
  if (count < 0) return 0;
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int integerDigitsLeft(const PrintedNumber *number) {
  return clampCount(static_cast<long long>(number->integerCount) - number->integerOffset);
}

int fractionDigitsShown(const PrintedNumber *number) {
  return clampCount(static_cast<long long>(number->visible) - number->integerCount);
}

bool decimalShown(const PrintedNumber *number) {
  return fractionDigitsShown(number) > 0 || number->format->fractionDigits > 0;
}

// The running total of Padding counts after one more, never past the widest
// padding.
long long paddedTo(long long total, int32_t count) { return std::min<long long>(total + count, vnumMAX_PADDING); }

// The width of components first..last walked in `step` direction, digit
// components taking `remaining` digits; `exponentPending` says whether an
// earlier component already took the exponent. `width` starts with what the
// walk's side already holds.
size_t walkWidth(const PrintedNumber *number, Components components, int first, int last, int step, int remaining,
                 bool &exponentPending, size_t width) {
  long long padding = 0;
  for (int i = first; i != last + step; i += step) {
    const vnumComponent &component = components.items[i];
    switch (component.type) {
      case vnumTEXT:
      case vnumNEGATIVE_TEXT:
      case vnumPOSITIVE_TEXT:
        if (textShown(component, number)) width += textLength(component.print);
        break;
      case vnumEXPONENT:
        if (exponentPending && number->exponent) width += vscribeLength(number->exponent);
        exponentPending = false;
        break;
      case vnumPADDING:
        padding = paddedTo(padding, component.padCount);
        if (padding > 0 && static_cast<size_t>(padding) > width) width = static_cast<size_t>(padding);
        break;
      case vnumWHITE_SPACE:
        if (component.shown) width += 1;
        break;
      case vnumDIGITS: {
        int count = digitsOf(component, remaining);
        remaining = remaining > count ? remaining - count : 0;
        width += groupedWidth(component, count);
        break;
      }
      default:
        break;
    }
  }
  return width;
}

void computeWidths(PrintedNumber *number) {
  if (number->flags & kWidthsKnown) return;
  vnumFormat *format = number->format;
  if (!format->validated) vnumFormatValidate(format);
  Components components = componentsOf(format);

  int visible = number->shown;
  if (number->flags & kStripZeros) {
    if (visible > number->significant) visible = number->significant;
    while (visible > 0 && number->digits[visible - 1] == 0) visible--;
  }
  number->visible = visible;

  int lastLeft = format->decimalIndex >= 0 ? format->decimalIndex - 1 : components.count - 1;
  bool exponentPending = number->exponent != nullptr;
  size_t left = walkWidth(number, components, lastLeft, 0, -1, integerDigitsLeft(number), exponentPending, 0);
  size_t right = 0;
  if (format->decimalIndex >= 0) {
    right = walkWidth(number, components, format->decimalIndex, components.count - 1, 1,
                      fractionDigitsShown(number), exponentPending, decimalShown(number) ? 1 : 0);
  }
  number->leftWidth = left;
  number->totalWidth = left + right;
  number->flags |= kWidthsKnown;
}

// ---- layout -------------------------------------------------------------------------------

int digitCharacter(const PrintedNumber *number, long long index) {
  const vstr *characters = number->digitSet->digits;
  int value = (index >= 0 && index < number->significant) ? number->digits[index] : 0;
  return static_cast<unsigned char>(characters[value]);
}

// Writes the left part backwards from its right end: the start of the
// buffer holds exactly `width` characters for it.
struct BackwardWriter {
  char *start;
  size_t position;  // characters still free in front of the cursor
  size_t width;
  void put(int character) {
    if (position == 0) _vexGenerate(&vexModuleStateClass, vexSetMessage, "number layout overran its width", vexEND);
    start[--position] = static_cast<char>(character);
  }
  size_t written() const { return width - position; }
};

// Writes the right part forwards, clipped at the room the reader gave.
// `written` counts what the part would hold unclipped, as the widths do.
struct ForwardWriter {
  char *cursor;
  size_t room;
  size_t written = 0;
  void put(int character) {
    written++;
    if (room == 0) return;
    *cursor++ = static_cast<char>(character);
    room--;
  }
  void putText(const char *text, size_t length) {
    written += length;
    size_t n = length < room ? length : room;
    if (n) memcpy(cursor, text, n);
    cursor += n;
    room -= n;
  }
  // Consumes a number scribe. One longer than the room would refuse a
  // buffer shorter than its own left part, so it is laid out aside first.
  void putScribe(vscribe *scribe) {
    vscribeGuard held(scribe);
    size_t length = vscribeLength(scribe);
    if (length <= room) {
      char *end = static_cast<char *>(vscribeCopyOutBounded(held.release(), cursor, length));
      size_t n = static_cast<size_t>(end - cursor);
      cursor = end;
      room -= n;
      written += n;
      return;
    }
    std::string whole(length, '\0');
    vscribeCopyOutBounded(held.release(), whole.data(), length);
    putText(whole.data(), length);
  }
};

// Lays the left part out into the first leftWidth characters; answers the
// integer digits no component took.
int layOutLeft(PrintedNumber *number, Components components, int lastLeft, char *buffer) {
  BackwardWriter out{buffer, number->leftWidth, number->leftWidth};
  int remaining = integerDigitsLeft(number);
  long long index = number->integerCount - 1;
  long long padding = 0;
  for (int i = lastLeft; i >= 0; i--) {
    const vnumComponent &component = components.items[i];
    switch (component.type) {
      case vnumTEXT:
      case vnumNEGATIVE_TEXT:
      case vnumPOSITIVE_TEXT:
        if (textShown(component, number)) {
          const char *text = component.print;
          for (size_t k = textLength(text); k > 0; k--) out.put(static_cast<unsigned char>(text[k - 1]));
        }
        break;
      case vnumEXPONENT:
        if (vscribe *exponent = number->exponent) {
          number->exponent = nullptr;  // consumed here
          size_t length = vscribeLength(exponent);
          if (length > out.position) {
            vscribeDestroy(exponent);
            _vexGenerate(&vexModuleStateClass, vexSetMessage, "number layout overran its width", vexEND);
          }
          out.position -= length;
          vscribeCopyOutBounded(exponent, out.start + out.position, length);
        }
        break;
      case vnumPADDING:
        padding = paddedTo(padding, component.padCount);
        while (padding > 0 && out.written() < static_cast<size_t>(padding)) out.put(component.character);
        break;
      case vnumWHITE_SPACE:
        if (component.shown) out.put(' ');
        break;
      case vnumDIGITS: {
        int count = digitsOf(component, remaining);
        remaining = remaining > count ? remaining - count : 0;
        for (int k = 0; k < count; k++) {
          if (k > 0 && component.grouping > 0 && k % component.grouping == 0) out.put(component.character);
          out.put(digitCharacter(number, index--));
        }
        break;
      }
      default:
        break;
    }
  }
  return remaining;
}

// Lays the right part out from the Decimal component on; answers the
// fraction digits no component took.
int layOutRight(PrintedNumber *number, Components components, ForwardWriter &out) {
  const vnumFormat *format = number->format;
  int remaining = fractionDigitsShown(number);
  if (decimalShown(number)) out.put(components.items[format->decimalIndex].character);
  long long index = number->integerCount;
  long long padding = 0;
  for (int i = format->decimalIndex + 1; i < components.count; i++) {
    const vnumComponent &component = components.items[i];
    switch (component.type) {
      case vnumTEXT:
      case vnumNEGATIVE_TEXT:
      case vnumPOSITIVE_TEXT:
        if (textShown(component, number)) out.putText(component.print, textLength(component.print));
        break;
      case vnumEXPONENT:
        if (vscribe *exponent = number->exponent) {
          number->exponent = nullptr;  // consumed here
          out.putScribe(exponent);
        }
        break;
      case vnumPADDING:
        padding = paddedTo(padding, component.padCount);
        while (padding > 0 && out.written < static_cast<size_t>(padding)) {
          // Once the room is used up only the count moves on (a run may be long).
          if (out.room == 0) {
            out.written = static_cast<size_t>(padding);
            break;
          }
          out.put(component.character);
        }
        break;
      case vnumWHITE_SPACE:
        if (component.shown) out.put(' ');
        break;
      case vnumDIGITS: {
        int count = digitsOf(component, remaining);
        remaining = remaining > count ? remaining - count : 0;
        size_t start = out.written;
        for (int k = 0; k < count; k++) {
          if (out.room == 0) {
            out.written = start + groupedWidth(component, count);
            break;
          }
          if (k > 0 && component.grouping > 0 && k % component.grouping == 0) out.put(component.character);
          out.put(digitCharacter(number, index++));
        }
        break;
      }
      default:
        break;
    }
  }
  return remaining;
}

// ---- the scribe kind ----------------------------------------------------------------------

void *numberCopy(vscribe *scribe, void *destination, size_t maximum) {
  PrintedNumber *number = static_cast<PrintedNumber *>(scribe->data);
  char *buffer = static_cast<char *>(destination);
  if (!number) return buffer;
  computeWidths(number);
  if (maximum < number->leftWidth) raiseRange("Not enough space to print number.");
  Components components = componentsOf(number->format);
  int decimalIndex = number->format->decimalIndex;
  int lastLeft = decimalIndex >= 0 ? decimalIndex - 1 : components.count - 1;
  if (layOutLeft(number, components, lastLeft, buffer) > 0)
    raiseRange("Digits to the left of decimal overflow format");

  ForwardWriter out{buffer + number->leftWidth, maximum - number->leftWidth};
  int fractionLeft = fractionDigitsShown(number);
  if (decimalIndex >= 0) fractionLeft = layOutRight(number, components, out);
  if (number->exponent) raiseRange("Exponent not included in format");
  if (fractionLeft > 0 && !(number->flags & kCut)) raiseRange("Digits to the right of decimal overflow format");
  return out.cursor;
}

size_t numberLength(vscribe *scribe, size_t maximum) {
  PrintedNumber *number = static_cast<PrintedNumber *>(scribe->data);
  if (!number) return 0;
  computeWidths(number);
  return number->totalWidth < maximum ? number->totalWidth : maximum;
}

// Frees a record with the exponent scribe it still holds.
void freeNumber(PrintedNumber *number) {
  vscribeDestroy(number->exponent);
  vpoolFree(&numberPool, number);
}

void numberDestroy(vscribe *scribe) {
  PrintedNumber *number = static_cast<PrintedNumber *>(scribe->data);
  scribe->data = nullptr;
  if (number) freeNumber(number);
}

constexpr vscribeOps numberOps = {numberCopy, numberLength, numberDestroy, 1};

// Owns a record until its scribe is made.
using NumberGuard = vguard<PrintedNumber, freeNumber>;

vscribe *makeScribe(NumberGuard &guard) {
  vscribe *scribe = vscribeCreate(&numberOps);
  scribe->data = guard.release();
  return scribe;
}

PrintedNumber *numberOf(vscribe *scribe) {
  if (!scribe) _vexGenerate(&vexArgNullClass, vexSetMessage, "null number scribe", vexEND);
  if (scribe->ops != &numberOps || !scribe->data)
    _vexGenerate(&vexArgClass, vexSetMessage, "not a number scribe", vexEND);
  return static_cast<PrintedNumber *>(scribe->data);
}

void checkArguments(vnumDigitSet *digits, vnumFormat *format) {
  if (!digits || !format) _vexGenerate(&vexArgNullClass, vexSetMessage, "null digit set or format", vexEND);
  if (digits->base < 2 || digits->base > 255 || !digits->digits)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "digit set base out of range", vexEND);
  // Every digit value up to base - 1 is looked up among the characters.
  if (vstrLength(digits->digits) < static_cast<size_t>(digits->base))
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "digit set shorter than its base", vexEND);
}

// ---- digits -------------------------------------------------------------------------------

// Rounds at digit position `at` (0 <= at < significant): the digits from
// `at` on are dropped, and one is added at the digit before when the dropped
// digit was at least half the base. Answers 1 when a carry out of the first
// digit added a leading digit 1.
int roundAt(PrintedNumber *number, int at, int base) {
  bool up = number->digits[at] >= base / 2;
  number->significant = at;
  if (!up) return 0;
  for (int i = at - 1; i >= 0; i--) {
    if (++number->digits[i] < base) return 0;
    number->digits[i] = 0;
  }
  memmove(number->digits + 1, number->digits, static_cast<size_t>(at));
  number->digits[0] = 1;
  number->significant = at + 1;
  return 1;
}

vscribe *printMagnitude(uint64_t magnitude, bool negative, vnumDigitSet *digits, vnumFormat *format,
                        vnumFormat *exponentFormat, int cut, int rounding) {
  checkArguments(digits, format);
  NumberGuard guard{allocateNumber()};
  PrintedNumber *number = guard.get();
  number->digitSet = digits;
  number->format = format;
  number->flags = kStripZeros | (cut ? kCut : 0) | (negative ? kNegative : 0);

  int base = digits->base;
  uint8_t reversed[kMaxDigits];
  int count = 0;
  while (magnitude != 0 && count < kMaxDigits) {
    reversed[count++] = static_cast<uint8_t>(magnitude % static_cast<unsigned>(base));
    magnitude /= static_cast<unsigned>(base);
  }
  for (int i = 0; i < count; i++) number->digits[i] = reversed[count - 1 - i];
  number->significant = count;
  if (rounding >= 0 && rounding < count) count += roundAt(number, rounding, base);

  if (exponentFormat) {
    number->integerCount = 1;
    // Zero has no digits and no exponent; a single digit needs none either.
    if (count > 1) number->exponent = vnumPrintInteger(count - 1, digits, exponentFormat, nullptr, 0, -1);
  } else {
    number->integerCount = count;
  }
  number->integerOffset = 0;
  number->shown = number->significant;
  return makeScribe(guard);
}

// The 15 most significant decimal digits of a non-negative finite double,
// rounded, as "%.14e" writes them (d.dddddddddddddde+x), into `digits`;
// answers the power of ten of the first digit (0 for 0) and sets `count`.
int decimalDigits(double value, uint8_t *digits, int &count) {
  char text[40];
  snprintf(text, sizeof text, "%.14e", value);
  count = 0;
  for (const char *p = text; *p && *p != 'e'; p++)
    if (*p >= '0' && *p <= '9') digits[count++] = static_cast<uint8_t>(*p - '0');
  const char *e = strchr(text, 'e');
  return e ? atoi(e + 1) : 0;
}

// The digits of a non-negative finite double in the digit set's base and
// the position of the point among them (the value is 0.d1d2... * base^point).
int realDigits(PrintedNumber *number, double value, int base) {
  if (base == 10) {
    int power = decimalDigits(value, number->digits, number->significant);
    while (number->significant > 0 && number->digits[number->significant - 1] == 0) number->significant--;
    return power + 1;
  }

  double mantissa = 0;
  int exponent = 0;
  int precision;
  if (value != 0) {
    int twos;
    double half = frexp(value, &twos);  // value = half * 2^twos, half in [0.5, 1)
    if (base == 2) {
      mantissa = half;
      exponent = twos;
    } else if (base == 8) {
      mantissa = ldexp(half, twos % 3);
      exponent = twos / 3;
    } else if (base == 16) {
      mantissa = ldexp(half, twos % 4);
      exponent = twos / 4;
    } else {
      double logarithm = log(value) / log(static_cast<double>(base));
      exponent = static_cast<int>(floor(logarithm));
      mantissa = pow(static_cast<double>(base), logarithm - exponent);
      // Keep the mantissa in [1, base) against the logarithm's rounding.
      if (mantissa >= base) {
        mantissa /= base;
        exponent++;
      } else if (mantissa < 1) {
        mantissa *= base;
        exponent--;
      }
    }
  }
  precision = base == 2 ? 53 : static_cast<int>(floor(52 / log2(static_cast<double>(base))));

  int count = 0;
  double fraction = mantissa;
  if (mantissa >= 1) {
    double whole = floor(mantissa);
    int digit = static_cast<int>(whole);
    number->digits[count++] = static_cast<uint8_t>(digit < base ? digit : base - 1);
    fraction = mantissa - whole;
    exponent++;
  }
  for (int produced = 0; fraction != 0 && produced <= precision && count < kMaxDigits; produced++) {
    fraction *= base;
    double whole = floor(fraction);
    int digit = static_cast<int>(whole);
    number->digits[count++] = static_cast<uint8_t>(digit < base ? digit : base - 1);
    fraction -= whole;
  }
  while (count > 0 && number->digits[count - 1] == 0) count--;
  number->significant = count;
  return exponent;
}

}  // namespace

// ---- printing -----------------------------------------------------------------------------

vscribe *vnumPrintInteger(int64_t value, vnumDigitSet *digits, vnumFormat *format, vnumFormat *exponentFormat,
                          int cut, int rounding) {
  vnumStartup();
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return printMagnitude(magnitude, value < 0, digits, format, exponentFormat, cut, rounding);
}

vscribe *vnumPrintUnsigned(uint64_t value, vnumDigitSet *digits, vnumFormat *format, vnumFormat *exponentFormat,
                           int cut, int rounding) {
  vnumStartup();
  return printMagnitude(value, false, digits, format, exponentFormat, cut, rounding);
}

vscribe *vnumPrintReal(double value, vnumDigitSet *digits, vnumFormat *format, vnumFormat *exponentFormat, int cut,
                       int rounding) {
  vnumStartup();
  checkArguments(digits, format);
  // Infinities and NaNs have no digits to lay out.
  if (!std::isfinite(value)) raiseRange("Number is not finite");
  if (!format->validated) vnumFormatValidate(format);

  NumberGuard guard{allocateNumber()};
  PrintedNumber *number = guard.get();
  number->digitSet = digits;
  number->format = format;
  number->flags = kStripZeros | (cut ? kCut : 0) | (value < 0 ? kNegative : 0);
  if (value < 0) value = -value;

  int base = digits->base;
  int exponent = realDigits(number, value, base);
  number->integerCount = (number->significant > 0 && exponentFormat) ? 1 : exponent;

  int fraction = format->fractionDigits;
  number->shown = number->significant;
  bool rounded = rounding != -1;
  if (fraction >= 0 || rounded) {
    long long position = fraction + number->integerCount;
    if (rounded && (fraction < 0 || rounding < position)) position = rounding;
    if (position < 0) {
      number->significant = 0;
      number->flags &= ~kNegative;
    } else if (position < number->significant && roundAt(number, static_cast<int>(position), base)) {
      exponent++;
      if (!exponentFormat) {
        // The point stays where it was among the digits' values, so one
        // more digit shows before it and the same fraction digits after.
        number->integerCount++;
        position++;
      }
    }
    number->shown = static_cast<int>(position < INT_MAX ? position : INT_MAX);
  }

  if (number->significant > 0 && exponentFormat && exponent != 1)
    number->exponent = vnumPrintInteger(exponent - 1, digits, exponentFormat, nullptr, 0, -1);
  return makeScribe(guard);
}

vscribe *vnumPrintRealDefault(double value) {
  vnumStartup();
  double magnitude = fabs(value);
  bool exponential = magnitude < 1e-8 || magnitude > 1e8;
  return vnumPrintReal(value, vnumGetDecimalDigits(), vnumGetNormalFormat(),
                       exponential ? vnumGetExponentFormat() : nullptr, 1, -1);
}

int vnumGetIntegerDigits(vscribe *scribe) { return integerDigitsLeft(numberOf(scribe)); }

void vnumSetIntegerDigits(vscribe *scribe, int count) {
  PrintedNumber *number = numberOf(scribe);
  long long offset = static_cast<long long>(number->integerCount) - count;
  number->integerOffset = static_cast<int>(offset < INT_MIN ? INT_MIN : offset > INT_MAX ? INT_MAX : offset);
  number->flags &= ~kWidthsKnown;
}

void vnumSetStripZeros(vscribe *scribe, int flag) {
  PrintedNumber *number = numberOf(scribe);
  if (flag)
    number->flags |= kStripZeros;
  else
    number->flags &= ~kStripZeros;
  number->flags &= ~kWidthsKnown;
}

// ---- the value formatter's conversions ------------------------------------------------------

namespace {

bool numberIsNegative(vscribe *scribe) { return (numberOf(scribe)->flags & kNegative) != 0; }

// A precision above the integer digits prints leading zeros.
void applyPrecision(vscribe *scribe, int precision) {
  if (precision > vnumGetIntegerDigits(scribe)) vnumSetIntegerDigits(scribe, precision);
}

// "+" and blank put a sign before numbers that print none.
vscribe *withSignFlag(vscribe *scribe, int flags) {
  if (!(flags & (vformatFLAG_PLUS | vformatFLAG_BLANK)) || numberIsNegative(scribe)) return scribe;
  return vscribeCatenate(vscribeLiteral((flags & vformatFLAG_PLUS) ? "+" : " "), scribe, nullptr);
}

vscribe *convertSigned(int flags, int precision, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  int64_t value = (flags & vformatFLAG_LONG) ? va_arg(*arguments, long) : va_arg(*arguments, int);
  vscribeGuard number(vnumPrintInteger(value, vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 0, -1));
  applyPrecision(number.get(), precision);
  return withSignFlag(number.release(), flags);
}

vscribe *convertUnsigned(int flags, int precision, const char **cursor, size_t, va_list *arguments) {
  int key = **cursor;
  (*cursor)++;
  uint64_t value = (flags & vformatFLAG_LONG) ? va_arg(*arguments, unsigned long) : va_arg(*arguments, unsigned);
  vnumDigitSet *digits;
  const char *prefix;
  switch (key) {
    case 'b':
      digits = vnumGetBinaryDigits();
      prefix = "0b";
      break;
    case 'o':
      digits = vnumGetOctalDigits();
      prefix = "0";
      break;
    case 'x':
    case 'X':
      digits = vnumGetHexDigits();
      prefix = "0x";
      break;
    default:
      digits = vnumGetDecimalDigits();
      prefix = nullptr;
      break;
  }
  vscribeGuard number(vnumPrintUnsigned(value, digits, vnumGetNormalFormat(), nullptr, 0, -1));
  applyPrecision(number.get(), precision);
  if (prefix && value != 0 && (flags & vformatFLAG_ALTERNATE))
    return vscribeCatenate(vscribeLiteral(prefix), number.release(), nullptr);
  return number.release();
}

vscribe *convertPointer(int, int precision, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  uint64_t value = reinterpret_cast<uintptr_t>(va_arg(*arguments, void *));
  vscribeGuard number(vnumPrintUnsigned(value, vnumGetHexDigits(), vnumGetNormalFormat(), nullptr, 0, -1));
  applyPrecision(number.get(), precision);
  return number.release();
}

vscribe *convertReal(int flags, int precision, const char **cursor, size_t, va_list *arguments) {
  int key = **cursor | 0x20;  // "E" and "G" print as "e" and "g"
  (*cursor)++;
  double value = va_arg(*arguments, double);
  // The power of ten of the first digit, taken from the digits the number
  // prints with: a value just below a power of ten whose digits round up to
  // it counts from the new first digit ("%.2f" of 9.9999999999999982 is
  // "10.00"), where its logarithm would still count from the old one.
  int magnitudeDigit = 0;
  if (value != 0 && std::isfinite(value)) {
    uint8_t leading[kMaxDigits];
    int count;
    magnitudeDigit = decimalDigits(fabs(value), leading, count);
  }
  vnumFormat *exponentFormat = nullptr;
  long long digits = precision >= 0 ? precision : 6;
  long long rounding;
  if (key == 'e') {
    exponentFormat = vnumGetExponentFormat();
    rounding = digits + 1;
  } else if (key == 'g') {
    if (magnitudeDigit < -3 || magnitudeDigit >= digits) {
      exponentFormat = vnumGetExponentFormat();
      rounding = digits + 1;
    } else {
      rounding = digits;
    }
  } else {
    rounding = magnitudeDigit + digits + 1;
    if (rounding < 0) {
      // Every digit lies beyond the precision: the number prints as zero
      // with the precision's fraction digits (-1 would mean no rounding).
      value = 0;
      rounding = digits + 1;
    }
  }
  vscribeGuard number(
      vnumPrintReal(value, vnumGetDecimalDigits(), vnumGetNormalFormat(), exponentFormat, 1, clampCount(rounding)));
  if (key != 'g' || (flags & vformatFLAG_ALTERNATE)) vnumSetStripZeros(number.get(), 0);
  return withSignFlag(number.release(), flags);
}

}  // namespace

void _vnumRegisterConversions(void) {
  vformatRegister('d', convertSigned);
  vformatRegister('i', convertSigned);
  for (int key : {'u', 'b', 'o', 'x', 'X'}) vformatRegister(key, convertUnsigned);
  vformatRegister('p', convertPointer);
  for (int key : {'e', 'E', 'f', 'g', 'G'}) vformatRegister(key, convertReal);
}
