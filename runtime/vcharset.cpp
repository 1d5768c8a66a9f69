// Conversion scribes, case scribes and the host character set.
//
// Every conversion is a scribe kind over the caller's text: `data` holds the
// source, `length` its count (sized forms), `aux` a byte table where the
// kind uses one. A kind is described by a step that consumes one source
// character (or multi-byte sequence) and produces up to three output units;
// copy and length run the same steps, so the length always matches what
// copy writes under the same bound. Each step checks every byte it reads
// against the end of the source (the zero of terminated text, or the count),
// so a sequence cut off by the end is never read past it.
#include <clocale>
#include <cstring>
#include <type_traits>

#include "platform/registry.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"

namespace {

// A read position in the source. In terminated mode the end is the first
// zero unit; in sized mode it is `end`.
template <typename Unit, bool Sized> struct Cursor {
  // The next unit to read. Steps advance it themselves, and only past units they have found to
  // exist.
  const Unit *p;
  // One past the last unit in sized mode; null in terminated mode, where nothing reads it.
  const Unit *end;
  bool atEnd() const {
    // A sized source may contain zero units: they are converted like any others and do not end the
    // text.
    if constexpr (Sized) return p >= end;
    else return *p == 0;
  }
  // Whether the unit at p + k exists. In terminated mode units p .. p+k-1
  // must already be known to exist (steps read in order).
  bool has(size_t k) const {
    // The subtraction relies on p never passing end, since a negative difference would become a
    // huge size_t. With two units left, has(1) is true and has(2) is false.
    if constexpr (Sized) return (size_t)(end - p) > k;
    else return p[k] != 0;
  }
};

// ---- the steps ----------------------------------------------------------------

// One byte through a 256-byte table (aux).
struct TableStep {
  // This kind declares no partialFits: kindCopy and kindLength handle it in a branch of their own
  // and name that constant only in the other branch, which is discarded here.
  typedef uint8_t In;
  typedef uint8_t Out;
  template <class C> static int step(C &c, Out *o, const void *aux) {
    o[0] = ((const uint8_t *)aux)[*c.p++];
    return 1;
  }
};

// One source byte can give two output bytes, so upper-cased text may be longer than its source; a
// buffer has to be sized from the length operation, not from the source count.
struct UpperStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  // When only one of the two letters of "SS" fits, the one is written.
  static constexpr bool partialFits = true;
  template <class C> static int step(C &c, Out *o, const void *) {
    uint8_t ch = *c.p++;
    // This test has to come before the single-letter mapping, which can return only one byte.
    if (vcharIsTwoLetterUpper(ch)) {
      o[0] = 'S';
      o[1] = 'S';
      return 2;
    }
    o[0] = (uint8_t)vcharUpper(ch);
    return 1;
  }
};

// Decodes one UTF-8 sequence of up to six bytes into one internal character. Anything malformed
// consumes just its first byte, so decoding resumes at the next byte and a valid character after a
// bad lead byte is not lost.
struct UTF8DecodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    // The four tables are indexed by sequence length k; entry 0 is filler. A lead byte belongs to
    // length k when its bits under leadMask[k] equal leadValue[k].
    static constexpr uint32_t leadMask[7] = {0, 0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    static constexpr uint32_t leadValue[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    static constexpr uint64_t valueMask[7] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};
    // The least value that needs k bytes. C0 80 decodes to 0, which is below 0x80, so it is
    // refused as overlong and its two bytes give two replacements.
    static constexpr uint64_t smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    uint32_t lead = c.p[0];
    if (lead < 0x80) {
      c.p++;
      o[0] = (uint8_t)lead;
      return 1;
    }
    // Collects the whole lead byte and then six bits per following byte; valueMask strips the
    // length marker at the end. For C3 A9, v becomes 0x30E9, and masking with 0x7FF leaves 0xE9.
    // Six bytes need 38 bits, hence the 64-bit type.
    uint64_t v = lead;
    for (int k = 1;; k++) {
      if ((lead & leadMask[k]) == leadValue[k]) {
        uint64_t value = v & valueMask[k];
        if (value < smallest[k]) break;  // overlong
        c.p += k;
        // A well-formed sequence above 0xFFFF is consumed whole and gives one replacement, unlike
        // a malformed one, which gives a replacement for its lead byte alone.
        o[0] = value > 0xFFFF ? vcharREPLACEMENT : _vcharUnicodeToInternal((uint32_t)value);
        return 1;
      }
      // Reached at k = 6 only when the lead byte fits no length, as with FF. The has(k) test must
      // precede the read of p[k]; the bytes before it passed the continuation test and so are not
      // zero, which is what has requires in terminated mode.
      if (k == 6 || !c.has(k)) break;
      uint8_t next = c.p[k];
      if ((next & 0xC0) != 0x80) break;
      v = (v << 6) | (next & 0x3F);
    }
    // Invalid: the lead byte alone gives the replacement.
    c.p++;
    o[0] = vcharREPLACEMENT;
    return 1;
  }
};

// The table in aux holds 16-bit codes, so three bytes are the longest result and the four-byte
// form cannot arise. A character that does not fit whole is left out, so the output never ends
// inside a sequence.
struct UTF8EncodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *aux) {
    uint32_t u = ((const uint16_t *)aux)[*c.p++];
    if (u < 0x80) {
      o[0] = (uint8_t)u;
      return 1;
    }
    if (u < 0x800) {
      o[0] = (uint8_t)(0xC0 | (u >> 6));
      o[1] = (uint8_t)(0x80 | (u & 0x3F));
      return 2;
    }
    // 0x20AC gives E2 82 AC: the top four bits, the middle six and the low six, each with its
    // marker bits.
    o[0] = (uint8_t)(0xE0 | ((u >> 12) & 0x0F));
    o[1] = (uint8_t)(0x80 | ((u >> 6) & 0x3F));
    o[2] = (uint8_t)(0x80 | (u & 0x3F));
    return 3;
  }
};

// Each 16-bit unit is converted by itself, so a surrogate pair counts as two source units and
// gives two output characters.
struct UnicodeDecodeStep {
  typedef uint16_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    o[0] = _vcharUnicodeToInternal(*c.p++);
    return 1;
  }
};

// The output units are 16 bits wide, so the maximum given to copy and the result of length count
// units, not bytes.
struct UnicodeEncodeStep {
  typedef uint8_t In;
  typedef uint16_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *aux) {
    o[0] = ((const uint16_t *)aux)[*c.p++];
    return 1;
  }
};

// Gives one internal character per step, whether it consumed one byte or two.
struct ShiftJISDecodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    uint8_t b = c.p[0];
    // Backslash and tilde bypass the JIS Roman mapping, here and in ShiftJISEncodeStep, so both
    // survive a round trip unchanged.
    if (b == '\\' || b == '~') {
      o[0] = b;
      c.p++;
    } else if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
      o[0] = (uint8_t)_vcharFromJISRoman(b);
      c.p++;
    } else {
      // A double-byte character has no internal equivalent; a lead byte at
      // the end stands alone.
      c.p += c.has(1) ? 2 : 1;
      // 82 A0 41 gives one replacement for the first two bytes and then the character for 41.
      // Without the has(1) test, a lead byte just before the terminating zero would carry the
      // cursor past the end.
      o[0] = vcharREPLACEMENT;
    }
    return 1;
  }
};

struct ShiftJISEncodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    uint8_t b = *c.p++;
    if (b == '\\' || b == '~') {
      o[0] = b;
      return 1;
    }
    // The replacement is written as a pair that ShiftJISDecodeStep reads back as one replacement.
    // If only one byte of room is left, neither byte is written.
    if (b == vcharREPLACEMENT) {
      o[0] = 0x81;
      o[1] = 0x40;
      return 2;
    }
    uint8_t r = (uint8_t)_vcharToJISRoman(b);
    // A high byte outside the single-byte kana range would start a
    // double-byte character and swallow the byte after it when read back:
    // it is written as the blank that stands for characters without an
    // equivalent.
    if (r >= 0x80 && !(r >= 0xA1 && r <= 0xDF)) r = ' ';
    o[0] = r;
    return 1;
  }
};

// The first byte decides the length: one byte below 0x80, two after 0x8E, three after 0x8F, and
// two for any other high byte.
struct EUCJPDecodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    uint8_t b = c.p[0];
    if (b < 0x80) {
      o[0] = b;
      c.p++;
      return 1;
    }
    // The byte after 0x8E is a single-byte kana code, so it goes through the same mapping as in
    // ShiftJISDecodeStep.
    if (b == 0x8E) {
      if (c.has(1)) {
        o[0] = (uint8_t)_vcharFromJISRoman(c.p[1]);
        c.p += 2;
      } else {
        o[0] = vcharREPLACEMENT;
        c.p++;
      }
      return 1;
    }
    if (b == 0x8F) {
      o[0] = vcharREPLACEMENT;
      // has(1) must be asked before has(2): in terminated mode has(2) looks at p[2], which may lie
      // beyond the terminating zero when p[1] is that zero.
      if (!c.has(1)) {
        c.p++;
        return 1;
      }
      if (!c.has(2)) {  // cut off after one following byte: two replacements
        o[1] = vcharREPLACEMENT;
        c.p += 2;
        return 2;
      }
      // A complete three-byte sequence gives one replacement, so 8F A2 AF gives one while 8F A2 at
      // the end of the source gives two.
      c.p += 3;
      return 1;
    }
    o[0] = vcharREPLACEMENT;
    c.p += c.has(1) ? 2 : 1;
    return 1;
  }
};

struct EUCJPEncodeStep {
  typedef uint8_t In;
  typedef uint8_t Out;
  static constexpr bool partialFits = false;
  template <class C> static int step(C &c, Out *o, const void *) {
    uint8_t b = *c.p++;
    if (b < 0x80) {
      o[0] = b;
      return 1;
    }
    // Tested before the kana form below; EUCJPDecodeStep reads A1 A1 back as one replacement.
    if (b == vcharREPLACEMENT) {
      o[0] = 0xA1;
      o[1] = 0xA1;
      return 2;
    }
    // The prefix makes every remaining high character two bytes long, where ShiftJISEncodeStep
    // needs only one.
    o[0] = 0x8E;
    o[1] = (uint8_t)_vcharToJISRoman(b);
    return 2;
  }
};

// ---- the generic kind -------------------------------------------------------------

template <class K, bool Sized> Cursor<typename K::In, Sized> cursorOf(const vscribe *scribe) {
  // The length counts source units, so for 16-bit text the end lies two bytes further on per unit.
  // Callers test for null data first.
  const typename K::In *p = (const typename K::In *)scribe->data;
  return Cursor<typename K::In, Sized>{p, Sized ? p + scribe->length : nullptr};
}

// Writes at most `maximum` output units and returns the position after the last one; it adds no
// terminating zero. The scribe is only read and the cursor is local, so the same scribe can be
// measured and copied repeatedly.
template <class K, bool Sized> void *kindCopy(vscribe *scribe, void *destination, size_t maximum) {
  typedef typename K::Out Out;
  Out *o = (Out *)destination;
  if (!scribe->data) return o;
  auto c = cursorOf<K, Sized>(scribe);
  size_t left = maximum;
  if constexpr (std::is_same_v<K, TableStep>) {
    // The single-byte tables: a tight loop.
    const uint8_t *table = (const uint8_t *)scribe->aux;
    while (left && !c.atEnd()) {
      *o++ = table[*c.p++];
      left--;
    }
    return o;
  } else {
    // Three is the most any step writes. A step with longer output would need this size, the one
    // in kindLength and the `left >= 3` test below raised together.
    Out buffer[3];
    while (left && !c.atEnd()) {
      if (left >= 3) {  // room for the longest step: write in place
        size_t n = (size_t)K::step(c, o, scribe->aux);
        o += n;
        left -= n;
        continue;
      }
      auto before = c;
      // With fewer than three units of room the step writes to the buffer first, because its
      // output size is known only afterwards and writing in place could overrun the destination.
      size_t n = (size_t)K::step(c, buffer, scribe->aux);
      if (n > left) {
        if (!K::partialFits) {
          c = before;
          break;
        }
        // Reached only by UpperStep, with one unit left and two produced: a single 'S' is written.
        n = left;
      }
      for (size_t i = 0; i < n; i++) *o++ = buffer[i];
      left -= n;
    }
    return o;
  }
}

// Answers how many units kindCopy would write under the same maximum. Two three-byte UTF-8
// characters under a maximum of 4 give 3, because the second does not fit whole.
template <class K, bool Sized> size_t kindLength(vscribe *scribe, size_t maximum) {
  if (!scribe->data) return 0;
  auto c = cursorOf<K, Sized>(scribe);
  size_t count = 0;
  if constexpr (std::is_same_v<K, TableStep>) {
    // One byte in gives one byte out, so the smaller of the two counts is the answer and the text
    // need not be read.
    if constexpr (Sized) return scribe->length < maximum ? scribe->length : maximum;
    while (count < maximum && !c.atEnd()) {
      c.p++;
      count++;
    }
    return count;
  } else {
    typename K::Out buffer[3];
    while (count < maximum && !c.atEnd()) {
      size_t n = (size_t)K::step(c, buffer, scribe->aux);
      if (count + n > maximum) {
        // Matches the cut made in kindCopy: the room left is filled, so the count is exactly the
        // maximum.
        if (K::partialFits) count = maximum;
        break;
      }
      count += n;
    }
    return count;
  }
}

// One constant operations table per step and mode; scribes keep its address. The last entry is the
// size of an output unit: 2 for UnicodeEncodeStep, 1 for the other kinds.
template <class K, bool Sized>
constexpr vscribeOps kindOps = {kindCopy<K, Sized>, kindLength<K, Sized>, nullptr, (int)sizeof(typename K::Out)};

// Keeps the caller's pointer and copies no text, so the text must stay valid and unchanged for as
// long as the scribe is used.
template <class K> vscribe *makeTerminated(const typename K::In *text, const void *aux = nullptr) {
  vscribe *scribe = vscribeCreate(&kindOps<K, false>);
  scribe->data = (void *)text;  // null reads as empty
  scribe->aux = (void *)aux;
  return scribe;
}

// The count is in source units, and the text must outlive the use of the scribe here too.
template <class K> vscribe *makeSized(const typename K::In *text, size_t count, const void *aux = nullptr) {
  vscribe *scribe = vscribeCreate(&kindOps<K, true>);
  // A zero count and a null text both end as null data with length 0, which the copy and length
  // functions treat as empty without building a cursor.
  scribe->data = count ? (void *)text : nullptr;
  scribe->length = text ? count : 0;
  scribe->aux = (void *)aux;
  return scribe;
}

// The table is computed at compile time and has static storage, so the pointer stays valid in
// every scribe that carries it.
const uint8_t *fromASCIITable(void) {
  static constexpr auto table = [] {
    struct T { uint8_t v[256]; } t{};
    // The high bit is dropped, not replaced: C1 becomes 41. Byte 80 becomes 0, so the output can
    // contain a zero before its end.
    for (unsigned c = 0; c < 256; c++) t.v[c] = (uint8_t)(c & 0x7F);
    return t;
  }();
  return table.v;
}


// ---- the host code -----------------------------------------------------------------

// -1 until the manager has started; the code is fixed then for the run.
int hostCodeset = -1;

// Pairs a locale or language name with the character set code it selects.
struct LocaleEntry {
  const char *name;
  vcharCodeset code;
};

// Names are compared exactly, and the language codes are lower case to match the folded profile
// value. The size is spelled out: a further row needs a larger number to compile, while a number
// larger than the rows would leave null names for strcmp to read.
constexpr LocaleEntry localeTable[38] = {
    {"C", 3},   {"enu", 3}, {"eng", 3}, {"ena", 3}, {"enc", 3}, {"enz", 3}, {"eni", 3},
    {"Japanese_Japan.932", 3}, {"jpn", 3}, {"dan", 3}, {"nld", 3}, {"nlb", 3}, {"fin", 3},
    {"fra", 3}, {"frb", 3}, {"frc", 3}, {"frs", 3}, {"deu", 3}, {"des", 3}, {"dea", 3},
    {"isl", 3}, {"ita", 3}, {"its", 3}, {"nor", 3}, {"non", 3}, {"ptb", 3}, {"ptg", 3},
    {"esp", 3}, {"esm", 3}, {"esn", 3}, {"sve", 3}, {"csy", 3}, {"ell", 3}, {"hun", 3},
    {"plk", 3}, {"rus", 3}, {"sky", 3}, {"trk", 3}};

// Being noreturn lets the dispatch functions end in a default case without returning a value.
[[noreturn]] void raiseUnknownCodeset(void) {
  _vexGenerate(&vexModuleStateClass, vexSetMessage, "unknown character set code", vexEND);
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------

vcharCodeset vcharGetLocaleCodeset(void) {
  // A null second argument only asks for the current locale and changes nothing.
  const char *name = setlocale(LC_CTYPE, nullptr);
  if (!name) return vcharCODESET_INTERNAL;
  char language[6];
  // The plain "C" locale says nothing about the user's language, so the Windows profile setting is
  // consulted instead, with "enu" when there is none.
  if (strcmp(name, "C") == 0) {
    GetProfileStringA("intl", "sLanguage", "enu", language, sizeof language);
    // The buffer holds five characters and a zero; a longer setting is cut and then simply fails
    // to match.
    language[sizeof language - 1] = 0;
    for (char *p = language; *p; p++)
      if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    // From here name points into the local buffer, which is enough because only the code leaves
    // the function.
    name = language;
  }
  for (const LocaleEntry &entry : localeTable)
    if (strcmp(entry.name, name) == 0) return entry.code;
  // An unlisted locale is taken to use the internal character set, so host text then passes
  // through without conversion.
  return vcharCODESET_INTERNAL;
}

// Reads the code without starting the manager, so it answers -1 before vcharStartup has run.
vcharCodeset _vcharGetCodeset(void) { return hostCodeset; }

void vcharStartup(void) {
  // Makes repeated calls harmless: the locale is set and examined only once, and a code chosen
  // through vcharSetCodeset is kept.
  if (hostCodeset >= 0) return;
  // Only the character-type category: the numeric one stays "C" so that
  // formatted numbers always use a point.
  setlocale(LC_CTYPE, "");
  // Must follow the setlocale call, because the lookup asks for the locale now in force.
  hostCodeset = vcharGetLocaleCodeset();
}

vcharCodeset vcharGetCodeset(void) {
  vcharStartup();
  return _vcharGetCodeset();
}

vcharCodeset vcharSetCodeset(vcharCodeset code) {
  // Starting first makes the answer a real code instead of -1 and keeps a later start from
  // overwriting the new one. The new code is not checked here.
  vcharStartup();
  vcharCodeset old = hostCodeset;
  hostCodeset = code;
  return old;
}

// ---- makers -----------------------------------------------------------------------

vscribe *vcharScribeFromLatin1(const char *text) {
  // The cast to unsigned bytes matters in all these makers: a byte such as E9 must index entry 233
  // of the table, not a negative one where char is signed.
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableFromLatin1());
}
vscribe *vcharScribeFromLatin1Sized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableFromLatin1());
}
vscribe *vcharScribeToLatin1(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableToLatin1());
}
vscribe *vcharScribeToLatin1Sized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableToLatin1());
}

vscribe *vcharScribeFromMacRoman(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableFromMacRoman());
}
vscribe *vcharScribeFromMacRomanSized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableFromMacRoman());
}
vscribe *vcharScribeToMacRoman(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableToMacRoman());
}
vscribe *vcharScribeToMacRomanSized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableToMacRoman());
}

vscribe *vcharScribeFromASCII(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, fromASCIITable());
}
vscribe *vcharScribeFromASCIISized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, fromASCIITable());
}
vscribe *vcharScribeToASCII(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableToASCII());
}
vscribe *vcharScribeToASCIISized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableToASCII());
}

// The text ends at a 16-bit zero unit; a single zero byte within a unit does not end it.
vscribe *vcharScribeFromUnicode(const uint16_t *text) { return makeTerminated<UnicodeDecodeStep>(text); }
vscribe *vcharScribeFromUnicodeSized(const uint16_t *text, size_t count) {
  return makeSized<UnicodeDecodeStep>(text, count);
}
vscribe *vcharScribeToUnicode(const char *text) {
  return makeTerminated<UnicodeEncodeStep>((const uint8_t *)text, _vcharTableToUnicode());
}
vscribe *vcharScribeToUnicodeSized(const char *text, size_t count) {
  return makeSized<UnicodeEncodeStep>((const uint8_t *)text, count, _vcharTableToUnicode());
}

vscribe *vcharScribeFromUTF8(const char *text) { return makeTerminated<UTF8DecodeStep>((const uint8_t *)text); }
vscribe *vcharScribeFromUTF8Sized(const char *text, size_t count) {
  return makeSized<UTF8DecodeStep>((const uint8_t *)text, count);
}
vscribe *vcharScribeToUTF8(const char *text) {
  // Uses the same table as vcharScribeToUnicode; only the step differs, writing each code as one
  // to three bytes.
  return makeTerminated<UTF8EncodeStep>((const uint8_t *)text, _vcharTableToUnicode());
}
vscribe *vcharScribeToUTF8Sized(const char *text, size_t count) {
  return makeSized<UTF8EncodeStep>((const uint8_t *)text, count, _vcharTableToUnicode());
}

vscribe *vcharScribeFromGreek(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableFromGreek());
}
vscribe *vcharScribeFromGreekSized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableFromGreek());
}
vscribe *vcharScribeToGreek(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableToGreek());
}
vscribe *vcharScribeToGreekSized(const char *text, size_t count) {
  return makeSized<TableStep>((const uint8_t *)text, count, _vcharTableToGreek());
}

vscribe *vcharScribeFromShiftJIS(const char *text) {
  return makeTerminated<ShiftJISDecodeStep>((const uint8_t *)text);
}
vscribe *vcharScribeFromShiftJISSized(const char *text, size_t count) {
  return makeSized<ShiftJISDecodeStep>((const uint8_t *)text, count);
}
vscribe *vcharScribeToShiftJIS(const char *text) {
  return makeTerminated<ShiftJISEncodeStep>((const uint8_t *)text);
}
vscribe *vcharScribeToShiftJISSized(const char *text, size_t count) {
  return makeSized<ShiftJISEncodeStep>((const uint8_t *)text, count);
}

vscribe *vcharScribeFromEUCJP(const char *text) { return makeTerminated<EUCJPDecodeStep>((const uint8_t *)text); }
vscribe *vcharScribeFromEUCJPSized(const char *text, size_t count) {
  return makeSized<EUCJPDecodeStep>((const uint8_t *)text, count);
}
vscribe *vcharScribeToEUCJP(const char *text) { return makeTerminated<EUCJPEncodeStep>((const uint8_t *)text); }
vscribe *vcharScribeToEUCJPSized(const char *text, size_t count) {
  return makeSized<EUCJPEncodeStep>((const uint8_t *)text, count);
}

// Needs a step of its own because of the two-letter result; the lower and folded forms below are
// plain tables and keep the length of the text.
vscribe *vcharScribeUpper(const char *text) { return makeTerminated<UpperStep>((const uint8_t *)text); }
vscribe *vcharScribeLower(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, vcharGetLowerTable());
}
vscribe *vcharScribeFolded(const char *text) {
  return makeTerminated<TableStep>((const uint8_t *)text, _vcharTableFolded());
}

// ---- host dispatch ------------------------------------------------------------------

vscribe *vcharScribeFromHost(const char *text) {
  // The code is consulted when the scribe is made. A later vcharSetCodeset does not affect scribes
  // that already exist.
  switch (vcharGetCodeset()) {
    case vcharCODESET_ASCII: return vcharScribeFromASCII(text);
    case vcharCODESET_LATIN1: return vcharScribeFromLatin1(text);
    case vcharCODESET_MAC_ROMAN: return vcharScribeFromMacRoman(text);
    case vcharCODESET_INTERNAL: return vscribeString(text);
    // The pointer is reinterpreted, not converted: the caller must pass 16-bit units, suitably
    // aligned and ended by a 16-bit zero.
    case vcharCODESET_UNICODE: return vcharScribeFromUnicode((const uint16_t *)(const void *)text);
    case vcharCODESET_SHIFT_JIS: return vcharScribeFromShiftJIS(text);
    case vcharCODESET_EUC_JP: return vcharScribeFromEUCJP(text);
    case vcharCODESET_UTF8: return vcharScribeFromUTF8(text);
    case vcharCODESET_GREEK: return vcharScribeFromGreek(text);
    default: raiseUnknownCodeset();
  }
}

vscribe *vcharScribeToHost(const char *text) {
  switch (vcharGetCodeset()) {
    case vcharCODESET_ASCII: return vcharScribeToASCII(text);
    case vcharCODESET_LATIN1: return vcharScribeToLatin1(text);
    case vcharCODESET_MAC_ROMAN: return vcharScribeToMacRoman(text);
    case vcharCODESET_INTERNAL: return vscribeString(text);
    // Under this code the scribe yields 16-bit units, so a destination needs two bytes for each
    // character.
    case vcharCODESET_UNICODE: return vcharScribeToUnicode(text);
    case vcharCODESET_SHIFT_JIS: return vcharScribeToShiftJIS(text);
    case vcharCODESET_EUC_JP: return vcharScribeToEUCJP(text);
    case vcharCODESET_UTF8: return vcharScribeToUTF8(text);
    case vcharCODESET_GREEK: return vcharScribeToGreek(text);
    default: raiseUnknownCodeset();
  }
}

vscribe *vcharScribeToHostSized(const char *text, size_t count) {
  // The count is that of the internal source characters; the converted text may be longer, as with
  // UTF-8 or EUC-JP.
  switch (vcharGetCodeset()) {
    case vcharCODESET_ASCII: return vcharScribeToASCIISized(text, count);
    case vcharCODESET_LATIN1: return vcharScribeToLatin1Sized(text, count);
    case vcharCODESET_MAC_ROMAN: return vcharScribeToMacRomanSized(text, count);
    case vcharCODESET_INTERNAL: return vscribeSized(text, count);
    case vcharCODESET_UNICODE: return vcharScribeToUnicodeSized(text, count);
    case vcharCODESET_SHIFT_JIS: return vcharScribeToShiftJISSized(text, count);
    case vcharCODESET_EUC_JP: return vcharScribeToEUCJPSized(text, count);
    case vcharCODESET_UTF8: return vcharScribeToUTF8Sized(text, count);
    case vcharCODESET_GREEK: return vcharScribeToGreekSized(text, count);
    default: raiseUnknownCodeset();
  }
}

int vcharFromHost(int c) {
  // Works on a single code, so UTF-8 raises here although vcharScribeFromHost accepts it.
  switch (vcharGetCodeset()) {
    case vcharCODESET_ASCII: return vcharFromASCII(c);
    case vcharCODESET_LATIN1: return vcharFromLatin1(c);
    case vcharCODESET_MAC_ROMAN: return vcharFromMacRoman(c);
    case vcharCODESET_INTERNAL: return c;
    case vcharCODESET_UNICODE: return vcharFromUnicode(c);
    case vcharCODESET_SHIFT_JIS: return vcharFromShiftJIS(c);
    case vcharCODESET_EUC_JP: return vcharFromEUCJP(c);
    case vcharCODESET_GREEK: return vcharFromGreek(c);
    default: raiseUnknownCodeset();  // UTF-8 has no single-character form
  }
}
