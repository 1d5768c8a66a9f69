// Number parsing: text read against a number format.
//
// The component scanner walks a format's components over the text and
// collects the significant digits of the number with the position of its
// point; the integer and double parsers turn what it found into a value.
// The default parsers (vnumParseInteger, vnumParseReal) take a fast path
// when the normal format allows it: they read plain decimal notation
// directly, without walking components.
//
// Every reader stops at the limit and at the text's terminating zero,
// whichever comes first, and never reads a character beyond either.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "resource/objects/vregexp.h"
#include "resource/prefs/vnum.h"
#include "runtime/varray.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vstr.h"

namespace {

// Digit buffers of the component scanner.
constexpr int kIntegerDigits = 32;
constexpr int kRealDigits = 64;
// Digits the fast path keeps: more than any double needs to be rounded
// correctly; a non-zero digit beyond them is remembered as a sticky digit.
constexpr int kFastDigits = 800;

// ---- exceptions ------------------------------------------------------------------------------

[[noreturn]] void syntaxError(const char *position, const char *message) {
  if (message) _vexGenerate(&vnumSyntaxClass, vexSetMessage, message, vnumSetPositionArg, position, vexEND);
  _vexGenerate(&vnumSyntaxClass, vnumSetPositionArg, position, vexEND);
}

[[noreturn]] void rangeError(const char *message) { _vexGenerate(&vnumRangeClass, vexSetMessage, message, vexEND); }

// ---- reading the text ------------------------------------------------------------------------

// The text from `text` up to the limit or its terminating zero.
struct Reader {
  const char *text;
  size_t limit;
  size_t at = 0;

  bool more() const { return at < limit && text[at] != 0; }
  unsigned char peek() const { return static_cast<unsigned char>(text[at]); }
  const char *here() const { return text + at; }
  // The characters left before the limit or the zero.
  size_t remaining() const { return strnlen(text + at, limit - at); }
};

inline bool isWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Digit values by character: the characters of the set first, then their
// lower-case forms, so that a character matches itself or, failing that,
// through the lower-case mapping on both sides.
struct DigitMap {
  uint8_t value[256];

  static constexpr uint8_t kNone = 0xFF;  // a base has at most 255 digits: 0 to 254

  explicit DigitMap(const vnumDigitSet *set) {
    std::memset(value, kNone, sizeof value);
    size_t count = set->digits ? vstrLength(set->digits) : 0;
    if (set->base >= 0 && count > static_cast<size_t>(set->base)) count = static_cast<size_t>(set->base);
    if (count > 255) count = 255;
    for (size_t v = 0; v < count; ++v) {
      unsigned char c = static_cast<unsigned char>(set->digits[v]);
      if (value[c] == kNone) value[c] = static_cast<uint8_t>(v);
    }
    for (size_t v = 0; v < count; ++v) {
      unsigned char lower = static_cast<unsigned char>(vcharLower(static_cast<unsigned char>(set->digits[v])));
      if (value[lower] == kNone) value[lower] = static_cast<uint8_t>(v);
    }
  }
  // The value of `c`, or -1 when it is no digit.
  int of(unsigned char c) const {
    uint8_t v = value[c];
    if (v == kNone) v = value[static_cast<unsigned char>(vcharLower(c))];
    return v == kNone ? -1 : v;
  }
};

inline int baseOf(const vnumDigitSet *set) {
  int base = set->base;
  size_t count = set->digits ? vstrLength(set->digits) : 0;
  if (count < static_cast<size_t>(base > 0 ? base : 0)) base = static_cast<int>(count);
  return base;
}

// A regular expression searched forward whatever its own direction; the
// direction is put back afterwards.
struct ForwardSearch {
  vregexp *regexp;
  uint8_t saved;
  explicit ForwardSearch(vregexp *r) : regexp(r), saved(r->direction) { r->direction = 0; }
  ~ForwardSearch() { regexp->direction = saved; }
  ForwardSearch(const ForwardSearch &) = delete;
  ForwardSearch &operator=(const ForwardSearch &) = delete;
};

// Whether the text component matches at the reader's position: its match
// expression when it has one, else its print text byte for byte. The
// length matched goes to `length`.
bool matchText(const Reader &reader, const vnumComponent &component, size_t *length) {
  if (component.match) {
    size_t available = reader.remaining();
    long matched = -1;
    const char *found;
    {
      ForwardSearch forward(component.match);
      found = vregexpSearch(component.match, reader.here(), static_cast<long>(available), &matched);
    }
    if (found != reader.here() || matched < 0) return false;
    *length = static_cast<size_t>(matched);
    return true;
  }
  const char *print = component.print;
  size_t count = print ? vstrLength(print) : 0;
  for (size_t i = 0; i < count; ++i) {
    size_t at = reader.at + i;
    if (at >= reader.limit || reader.text[at] == 0 || reader.text[at] != print[i]) return false;
  }
  *length = count;
  return true;
}

// ---- the component scanner ---------------------------------------------------------------------

// What the scanner found: the significant digits (most significant first,
// no trailing zeros) and the position of the point counted from the first
// of them: the number is 0.d1d2...dn times base^exponent.
struct Scanned {
  uint8_t *digits;
  int capacity;
  int count = 0;
  int64_t exponent = 0;
  bool negative = false;
  bool tooMany = false;  // a non-zero digit did not fit into the buffer
  const char *end = nullptr;
};

// The component scanner under both parsers.
void vnumParseWithFormat(const char *text, size_t limit, vnumDigitSet *set, vnumFormat *format,
                         vnumFormat *exponentFormat, Scanned *scan) {
  if (!text || !set || !format) _vexGenerate(&vexArgNullClass, vexEND);
  if (baseOf(set) < 2) _vexGenerate(&vexArgRangeClass, vexEND);
  Reader reader{text, limit};
  DigitMap map(set);
  bool anyDigit = false;     // a digit, or a padding character, was read
  bool significant = false;  // a non-zero digit was read
  bool afterDecimal = false;
  bool digitsClosed = false;  // a Decimal component found no decimal character
  bool positive = false;
  const vnumComponent *components = reinterpret_cast<const vnumComponent *>(format->components);
  int componentCount = components ? varrayCount(components) : 0;

  for (int index = 0; index < componentCount; ++index) {
    const vnumComponent &component = components[index];
    size_t length = 0;
    switch (component.type) {
      case vnumTEXT:
        if (!matchText(reader, component, &length)) syntaxError(reader.here(), "Text did not match format");
        reader.at += length;
        break;
      case vnumNEGATIVE_TEXT:
        // A match of no characters tells nothing about the sign.
        if (matchText(reader, component, &length) && length > 0) {
          if (positive) syntaxError(reader.here(), "Negative format text found for positive number");
          scan->negative = true;
          reader.at += length;
        }
        break;
      case vnumPOSITIVE_TEXT:
        if (matchText(reader, component, &length) && length > 0) {
          if (scan->negative) syntaxError(reader.here(), "Positive format text found for negative number");
          positive = true;
          reader.at += length;
        }
        break;
      case vnumPADDING:
        while (reader.more() && reader.peek() == static_cast<unsigned char>(component.character)) {
          ++reader.at;
          anyDigit = true;
        }
        break;
      case vnumWHITE_SPACE: {
        size_t start = reader.at;
        while (reader.more() && isWhite(reader.peek())) ++reader.at;
        if (component.required && reader.at == start) syntaxError(reader.here(), "Required white space not present");
        break;
      }
      case vnumEXPONENT: {
        if (!exponentFormat || !reader.more()) break;
        // A syntax error right where the exponent would start means there
        // is none; anything else is a real failure.
        const char *start = reader.here();
        const char *after = start;
        int32_t exponent = 0;
        bool present = false;
        vexWITH_HANDLING {
          exponent = vnumParseIntegerWithFormat(start, limit - reader.at, &after, set, exponentFormat, nullptr, 0);
          present = true;
        } vexON_EXCEPTION {
          vexException *exception = vexGetCurrentException();
          if (vexClassIsSubclass(exception->exClass, &vnumSyntaxClass) &&
              reinterpret_cast<vnumSyntaxException *>(exception)->position == start) {
            vexDISCARD();
          } else {
            vexRERAISE();
          }
        } vexEND_HANDLING;
        if (present) {
          scan->exponent += exponent;
          reader.at += static_cast<size_t>(after - start);
        }
        break;
      }
      case vnumDIGITS: {
        // A fixed count reads at most that many digits, so that a format of
        // several fixed runs reads back what it prints.
        int read = 0;
        while (!digitsClosed && reader.more() && (component.count < 0 || read < component.count)) {
          unsigned char c = reader.peek();
          int value = map.of(c);
          if (value < 0) {
            if (component.grouping > 0 && c == static_cast<unsigned char>(component.character)) {
              ++reader.at;
              continue;
            }
            break;
          }
          ++reader.at;
          ++read;
          anyDigit = true;
          if (!significant && value == 0) {
            if (afterDecimal) --scan->exponent;
            continue;
          }
          significant = true;
          if (scan->count < scan->capacity) {
            scan->digits[scan->count++] = static_cast<uint8_t>(value);
          } else if (value != 0) {
            scan->tooMany = true;
          }
          if (!afterDecimal) ++scan->exponent;
        }
        if (component.count != -1 && read < component.count) syntaxError(reader.here(), nullptr);
        break;
      }
      case vnumDECIMAL:
        if (reader.more() && reader.peek() == static_cast<unsigned char>(component.character)) {
          ++reader.at;
        } else {
          digitsClosed = true;
        }
        afterDecimal = true;
        break;
      default:
        break;
    }
  }
  if (!anyDigit) syntaxError(text, "No digits in number");
  while (scan->count > 1 && scan->digits[scan->count - 1] == 0) --scan->count;
  scan->end = reader.here();
}

// ---- values ----------------------------------------------------------------------------------

// The integer part of 0.d1...dn times base^exponent, accumulated towards
// the sign so that the most negative value is reachable. Sets `fraction`
// when digits lie after the point.
int32_t integerValue(const uint8_t *digits, int count, int64_t exponent, bool negative, int base,
                     const char *overflow, bool *fraction) {
  int64_t value = 0;
  for (int64_t k = 0; k < exponent; ++k) {
    if (k >= count && value == 0) break;  // only zeros follow
    int digit = k < count ? digits[k] : 0;
    value = value * base + (negative ? -digit : digit);
    if (value > INT32_MAX || value < INT32_MIN) rangeError(overflow);
  }
  *fraction = count > 0 && count > exponent;
  return static_cast<int32_t>(value);
}

// 0.d1...dn times base^exponent (n > 0), rounded once for base 10; an
// infinite result raises `overflow`.
double realValue(const uint8_t *digits, int count, bool sticky, int64_t exponent, int base, const char *overflow) {
  if (count == 0) return 0.0;
  int64_t scale = exponent - count;
  if (base == 10) {
    // Decimal digits go through a correctly rounded conversion.
    char buffer[kFastDigits + 32];
    int length = 0;
    for (int i = 0; i < count; ++i) buffer[length++] = static_cast<char>('0' + digits[i]);
    if (sticky) {
      // Stands for the non-zero digits that were not kept: enough to round right.
      buffer[length++] = '1';
      --scale;
    }
    // Beyond these the value is infinite or zero whatever the digits.
    if (scale > 100000) scale = 100000;
    if (scale < -100000) scale = -100000;
    buffer[length++] = 'e';
    auto written = std::to_chars(buffer + length, buffer + sizeof buffer, scale);
    double value = 0.0;
    auto result = std::from_chars(buffer, written.ptr, value);
    if (result.ec == std::errc::result_out_of_range) {
      if (exponent > 0) rangeError(overflow);
      return 0.0;  // below the smallest double
    }
    return value;
  }
  long double mantissa = 0.0L;
  for (int i = 0; i < count; ++i) mantissa = mantissa * base + digits[i];
  long double power = std::pow(static_cast<long double>(base), static_cast<long double>(scale));
  double value = static_cast<double>(mantissa * power);
  if (std::isinf(value)) rangeError(overflow);
  return value;
}

}  // namespace

// ---- the parsers with a format ----------------------------------------------------------------

int32_t vnumParseIntegerWithFormat(const char *text, size_t limit, const char **end, vnumDigitSet *set,
                                   vnumFormat *format, vnumFormat *exponentFormat, int exact) {
  uint8_t digits[kIntegerDigits];
  Scanned scan{digits, kIntegerDigits};
  vnumParseWithFormat(text, limit, set, format, exponentFormat, &scan);
  bool fraction = false;
  int32_t value =
      integerValue(digits, scan.count, scan.exponent, scan.negative, baseOf(set), "Overflow parsing number", &fraction);
  if ((fraction || scan.tooMany) && !exact) rangeError("Number does not resolve to integer");
  if (end) *end = scan.end;
  return value;
}

double vnumParseRealWithFormat(const char *text, size_t limit, const char **end, vnumDigitSet *set,
                               vnumFormat *format, vnumFormat *exponentFormat, int exact) {
  uint8_t digits[kRealDigits];
  Scanned scan{digits, kRealDigits};
  vnumParseWithFormat(text, limit, set, format, exponentFormat, &scan);
  if (scan.tooMany && !exact) rangeError("Too many digits in number");
  double value = realValue(digits, scan.count, false, scan.exponent, baseOf(set), "Overflow parsing number");
  if (end) *end = scan.end;
  return scan.negative ? -value : value;
}

// ---- the fast path ----------------------------------------------------------------------------

namespace {

// What the fast path reads, taken from the default digit set and formats.
struct FastSyntax {
  int first;     // the digit set's first character
  int base;
  int decimal;   // the normal format's decimal character, or -1
  int marker;    // the exponent marker, lower-cased, or -1
  int minus;     // the sign characters, or -1
  int plus;
};

int firstCharacterOf(const vnumFormat *format, int type) {
  const vnumComponent *components = reinterpret_cast<const vnumComponent *>(format->components);
  int count = components ? varrayCount(components) : 0;
  for (int i = 0; i < count; ++i) {
    if (components[i].type != type) continue;
    if (type == vnumDECIMAL) return static_cast<unsigned char>(components[i].character);
    const char *print = components[i].print;
    if (!print || vstrLength(print) == 0) return -1;
    return static_cast<unsigned char>(print[0]);
  }
  return -1;
}

// True, with the syntax filled in, when the fast path may read the text.
bool fastPathApplies(size_t limit, FastSyntax *syntax) {
  if (limit != vnumTO_END) return false;
  vnumDigitSet *set = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  vnumFormat *exponentFormat = vnumGetExponentFormat();
  if (!(format->flags & vnumFormatFLAG_OPTIMIZE_PARSE) || !set->consecutive) return false;
  int base = baseOf(set);
  if (base < 2) return false;
  syntax->first = static_cast<unsigned char>(set->digits[0]);
  syntax->base = base;
  syntax->decimal = firstCharacterOf(format, vnumDECIMAL);
  int marker = firstCharacterOf(exponentFormat, vnumTEXT);
  syntax->marker = marker < 0 ? -1 : vcharLower(marker);
  syntax->minus = firstCharacterOf(exponentFormat, vnumNEGATIVE_TEXT);
  syntax->plus = firstCharacterOf(exponentFormat, vnumPOSITIVE_TEXT);
  return true;
}

struct FastScanned {
  uint8_t digits[kFastDigits];
  int count = 0;
  bool sticky = false;  // a non-zero digit beyond the buffer
  int64_t exponent = 0;
  bool negative = false;
  const char *end = nullptr;
};

// Reads white space, a sign, digits, the decimal character and fraction
// digits, and an exponent (the marker, a sign, digits). An exponent marker
// without digits after it is not part of the number.
void fastScan(const char *text, const FastSyntax &syntax, FastScanned *scan) {
  if (!text) _vexGenerate(&vexArgNullClass, vexEND);
  size_t at = 0;
  // The terminating zero is never a digit, even of a set whose first
  // character is the zero character.
  auto digitAt = [&](size_t i) {
    if (text[i] == 0) return -1;
    int value = static_cast<unsigned char>(text[i]) - syntax.first;
    return value >= 0 && value < syntax.base ? value : -1;
  };
  while (isWhite(static_cast<unsigned char>(text[at]))) ++at;
  int c = static_cast<unsigned char>(text[at]);
  if (c != 0 && c == syntax.minus) {
    scan->negative = true;
    ++at;
  } else if (c != 0 && c == syntax.plus) {
    ++at;
  }
  bool any = false;
  bool significant = false;
  bool afterDecimal = false;
  for (;;) {
    int value = digitAt(at);
    if (value < 0) {
      if (!afterDecimal && syntax.decimal > 0 && static_cast<unsigned char>(text[at]) == syntax.decimal) {
        afterDecimal = true;
        ++at;
        continue;
      }
      break;
    }
    ++at;
    any = true;
    if (!significant && value == 0) {
      if (afterDecimal) --scan->exponent;
      continue;
    }
    significant = true;
    if (scan->count < kFastDigits) {
      scan->digits[scan->count++] = static_cast<uint8_t>(value);
    } else if (value != 0) {
      scan->sticky = true;
    }
    if (!afterDecimal) ++scan->exponent;
  }
  if (!any) syntaxError(text, "No digits in number");
  if (syntax.marker > 0 && text[at] != 0 && vcharLower(static_cast<unsigned char>(text[at])) == syntax.marker) {
    size_t p = at + 1;
    bool negative = false;
    int s = static_cast<unsigned char>(text[p]);
    if (s != 0 && s == syntax.minus) {
      negative = true;
      ++p;
    } else if (s != 0 && s == syntax.plus) {
      ++p;
    }
    if (digitAt(p) >= 0) {
      // Accumulated towards the sign, so the range is that of a 32-bit integer.
      int64_t exponent = 0;
      for (int value; (value = digitAt(p)) >= 0; ++p) {
        exponent = exponent * syntax.base + (negative ? -value : value);
        if (exponent > INT32_MAX || exponent < INT32_MIN) rangeError("Overflow detected parsing exponent");
      }
      scan->exponent += exponent;
      at = p;
    }
  }
  while (scan->count > 1 && scan->digits[scan->count - 1] == 0) --scan->count;
  scan->end = text + at;
}

}  // namespace

// ---- the parsers ------------------------------------------------------------------------------

int32_t vnumParseInteger(const char *text, size_t limit, const char **end) {
  FastSyntax syntax;
  if (!fastPathApplies(limit, &syntax)) {
    return vnumParseIntegerWithFormat(text, limit, end, vnumGetDecimalDigits(), vnumGetNormalFormat(),
                                      vnumGetExponentFormat(), 0);
  }
  FastScanned scan;
  fastScan(text, syntax, &scan);
  // A fraction or an exponent read on the way is judged on the exact
  // digits: only a whole number in range is an integer.
  bool fraction = false;
  int32_t value = integerValue(scan.digits, scan.count, scan.exponent, scan.negative, syntax.base,
                               "Overflow detected parsing number", &fraction);
  if (fraction || scan.sticky) rangeError("Overflow detected parsing number");
  if (end) *end = scan.end;
  return value;
}

double vnumParseReal(const char *text, size_t limit, const char **end) {
  FastSyntax syntax;
  if (!fastPathApplies(limit, &syntax)) {
    return vnumParseRealWithFormat(text, limit, end, vnumGetDecimalDigits(), vnumGetNormalFormat(),
                                   vnumGetExponentFormat(), 0);
  }
  FastScanned scan;
  fastScan(text, syntax, &scan);
  double value = realValue(scan.digits, scan.count, scan.sticky, scan.exponent, syntax.base,
                           "Overflow detected parsing number");
  if (end) *end = scan.end;
  return scan.negative ? -value : value;
}
