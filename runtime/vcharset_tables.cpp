// The constant tables of the character sets and the single-character
// converters built on them. Every table is computed at compile time from the
// Unicode values of the sets involved, so the mappings stay consistent with
// one another.
#include <array>
#include <cstdint>

#include "runtime/vcharset.h"

namespace {

// Unicode values of the internal set's bytes 0x80-0x9F. The eight bytes
// without a character stand for the code point of the same number.
constexpr uint16_t internalHigh[32] = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};

// Gives the Unicode value of an internal byte. Only 0x80-0x9F needs the table: 0x93 reads entry
// 0x13 and gives 0x201C, while 0xE9 is already its own code point. Callers pass 0..255.
constexpr uint16_t internalToUnicode(unsigned c) {
  return (c >= 0x80 && c < 0xA0) ? internalHigh[c - 0x80] : (uint16_t)c;
}

// Mac Roman 0x80-0xFF (0xDB is the currency sign).
constexpr uint16_t macHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// The two-level table from 16-bit Unicode: one index byte per block of 128
// code points selecting a 128-byte block of results. Block 0 of the results
// is all replacement characters.
struct UnicodeTable {
  // Indexed by the code point shifted right by 7, so 512 entries span all 65536 values. Entry 0
  // means that no internal character lies in that block, and the lookup then lands in the
  // all-replacement block 0.
  uint8_t index[512];
  // The internal characters fall in seven different blocks of 128 code points; with the shared
  // replacement block that fills all eight rows.
  uint8_t blocks[8][128];
  // Rows in use, counting block 0. It reaches 9 only when the builder ran out of rows, which is
  // how the assertion sees the overflow.
  int blockCount;
};

// Inverts internalToUnicode. Rows are handed out as the first character of each block turns up,
// filled with the replacement, then overwritten at the positions that have a character. No two
// internal bytes share a Unicode value, so no entry is written twice.
constexpr UnicodeTable makeUnicodeTable() {
  UnicodeTable t{};
  for (int i = 0; i < 128; i++) t.blocks[0][i] = vcharREPLACEMENT;
  t.blockCount = 1;
  for (unsigned c = 0; c < 256; c++) {
    unsigned u = internalToUnicode(c);
    unsigned block = u >> 7;
    // Zero doubles as "not assigned yet", which works because row 0 is reserved and real rows
    // start at 1.
    if (t.index[block] == 0) {
      int b = t.blockCount++;
      // Stops before writing past the last row. The count has already been raised to 9 here, so
      // the build fails instead of using a half-filled table.
      if (b >= 8) return t;  // caught by the assertion below
      for (int i = 0; i < 128; i++) t.blocks[b][i] = vcharREPLACEMENT;
      t.index[block] = (uint8_t)b;
    }
    t.blocks[t.index[block]][u & 0x7F] = (uint8_t)c;
  }
  return t;
}

constexpr UnicodeTable unicodeTable = makeUnicodeTable();
static_assert(unicodeTable.blockCount <= 8, "the Unicode table needs more blocks");

// Two lookups, with no search: 0x2122 selects index entry 0x42 and position 0x22, giving 0x99.
// 0x20AC lies in block 0x41, which no internal byte uses, so it gives 0xA0. Values above 0xFFFF
// must be turned away first, since 0x10000 >> 7 is 512, one past the index.
constexpr unsigned unicodeToInternal(unsigned u) {
  if (u > 0xFFFF) return vcharREPLACEMENT;
  return unicodeTable.blocks[unicodeTable.index[u >> 7]][u & 0x7F];
}

typedef std::array<uint8_t, 256> ByteTable;

// Goes through Unicode: the Mac byte's code point is looked up in the internal set. Three bytes
// are set by hand. 0xDA and 0xFD have no internal equivalent and get a look-alike; 0xD0 would map
// to the en dash 0x96 but becomes a plain hyphen, so 0x96 sent to Mac Roman and back returns as
// '-'.
constexpr ByteTable makeFromMacRoman() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c < 0x80) t[c] = (uint8_t)c;
    else if (c == 0xD0) t[c] = '-';
    else if (c == 0xDA) t[c] = '/';
    else if (c == 0xFD) t[c] = '"';
    else t[c] = (uint8_t)unicodeToInternal(macHigh[c - 0x80]);
  }
  return t;
}

// Searches the Mac half for the byte's Unicode value: 0x99 is 0x2122, found at position 0x2A, so
// the result is 0xAA. If the search finds nothing, 0xCA remains.
constexpr ByteTable makeToMacRoman() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    unsigned r = 0xCA;  // the Mac no-break space stands for what has no equivalent
    if (c < 0x80) r = c;
    else {
      uint16_t u = internalToUnicode(c);
      for (unsigned m = 0; m < 128; m++)
        if (macHigh[m] == u) r = 0x80 + m;
    }
    // Runs after the search so that it can replace the 0xCA left for these characters, none of
    // which Mac Roman contains, with the nearest plain letter, digit or hyphen.
    switch (c) {
      case 0x8A: r = 'S'; break;
      case 0x9A: r = 's'; break;
      case 0xAD: r = '-'; break;
      case 0xB2: r = '2'; break;
      case 0xB3: r = '3'; break;
      case 0xB9: r = '1'; break;
      case 0xD0: r = 'D'; break;
      case 0xDD: r = 'Y'; break;
      case 0xF0: r = 'd'; break;
      case 0xFD: r = 'y'; break;
      default: break;
    }
    t[c] = (uint8_t)r;
  }
  return t;
}

// The bytes 0x80-0x9F that carry no character in the internal set and pass
// through every 8-bit conversion unchanged.
constexpr bool isPassControl(unsigned c) {
  // The Latin-1, Greek and JIS Roman builders consult this list. The Mac Roman and ASCII builders
  // do not: there 0x81 becomes 0xCA and a blank.
  return c == 0x80 || c == 0x81 || c == 0x8D || c == 0x8E || c == 0x8F || c == 0x90 || c == 0x9D ||
         c == 0x9E;
}

// Latin-1 has control codes at 0x80-0x9F where the internal set has printing characters. Copying
// 0x85 unchanged would turn a control into an ellipsis, so such bytes become 0xA0.
constexpr ByteTable makeFromLatin1() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++)
    t[c] = (c >= 0x80 && c < 0xA0 && !isPassControl(c)) ? vcharREPLACEMENT : (uint8_t)c;
  return t;
}

// Bytes outside 0x80-0x9F are the same in both sets. Within that range, punctuation and letters
// with a close plain form are approximated, so both 0x93 and 0x94 give '"'.
constexpr ByteTable makeToLatin1() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    unsigned r = c;
    if (c >= 0x80 && c < 0xA0 && !isPassControl(c)) {
      switch (c) {
        case 0x82: r = ','; break;
        case 0x84: case 0x93: case 0x94: r = '"'; break;
        case 0x88: r = '^'; break;
        case 0x8A: r = 'S'; break;
        case 0x8B: r = '<'; break;
        case 0x91: r = 0x60; break;
        case 0x92: r = '\''; break;
        case 0x96: case 0x97: r = '-'; break;
        case 0x98: r = '~'; break;
        case 0x9A: r = 's'; break;
        case 0x9B: r = '>'; break;
        case 0x9F: r = 'Y'; break;
        default: r = vcharREPLACEMENT; break;
      }
    }
    t[c] = (uint8_t)r;
  }
  return t;
}

// The ISO 8859-7 bytes 0xA0-0xBF that carry the same character as the
// internal set.
constexpr bool isGreekShared(unsigned c) {
  // Used by both Greek builders, so an entry added here maps to itself in both directions. It must
  // hold only bytes that mean the same in both sets.
  return c == 0xA0 || c == 0xA3 || (c >= 0xA6 && c <= 0xA9) || (c >= 0xAB && c <= 0xAD) ||
         (c >= 0xB0 && c <= 0xB3) || c == 0xB7 || c == 0xBB || c == 0xBD;
}

// Greek letters start above the shared range and have no internal equivalent: 0xC1 gives 0xA0. The
// right single quote is the one character that changes place, 0xA2 to 0x92.
constexpr ByteTable makeFromGreek() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c < 0x80) t[c] = (uint8_t)c;
    else if (c < 0xA0) t[c] = isPassControl(c) ? (uint8_t)c : vcharREPLACEMENT;
    else if (c == 0xA2) t[c] = 0x92;
    else t[c] = isGreekShared(c) ? (uint8_t)c : vcharREPLACEMENT;
  }
  return t;
}

// The inverse of makeFromGreek for the shared bytes and the quote. Accented Latin letters are not
// reduced to their base letter here: 0xE9 gives 0xA0.
constexpr ByteTable makeToGreek() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c < 0x80 || isPassControl(c) || isGreekShared(c)) t[c] = (uint8_t)c;
    else if (c == 0x92) t[c] = 0xA2;
    else t[c] = vcharREPLACEMENT;
  }
  return t;
}

// Internal to 7-bit ASCII for 0x80-0xFF, row by row; "_" is a blank.
constexpr char asciiHigh[129] =
    "__,_\"___^_S<____"
    "_`'\"\"_--~_s>___Y"
    "_!___________-__"
    "__23_____1_____?"
    "AAAAAA_CEEEEIIII"
    "DNOOOOO_OUUUUY__"
    "aaaaaa_ceeeeiiii"
    "dnooooo_ouuuuy_y";

// Position c - 0x80 in asciiHigh gives the result: 0x8A reads entry 10, 'S'. Since '_' there marks
// a blank, no high byte can map to an underscore; the real underscore, 0x5F, takes the first
// branch.
constexpr ByteTable makeToASCII() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c < 0x80) t[c] = (uint8_t)c;
    else t[c] = asciiHigh[c - 0x80] == '_' ? (uint8_t)' ' : (uint8_t)asciiHigh[c - 0x80];
  }
  return t;
}

// JIS Roman differs from ASCII in two places: 0x5C is the yen sign and 0x7E the overline. They are
// tested before the general 7-bit case, which would otherwise copy them as backslash and tilde.
constexpr ByteTable makeFromJISRoman() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c == 0x5C) t[c] = 0xA5;
    else if (c == 0x7E) t[c] = 0xAF;
    else if (c < 0x80 || isPassControl(c)) t[c] = (uint8_t)c;
    else t[c] = vcharREPLACEMENT;
  }
  return t;
}

// Backslash and tilde have no place in the target set and become blanks. Their test must come
// before the 7-bit case, or a backslash would be written as the byte that reads as a yen sign.
constexpr ByteTable makeToJISRoman() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    if (c == 0x5C || c == 0x7E) t[c] = ' ';
    else if (c == 0xA5) t[c] = 0x5C;
    else if (c == 0xAF) t[c] = 0x7E;
    else if (c < 0x80 || isPassControl(c)) t[c] = (uint8_t)c;
    else t[c] = ' ';
  }
  return t;
}

// Accented letters lie 0x20 above their capitals, as 0xE9 and 0xC9 do. 0xF7 is left out because
// subtracting would turn the division sign into the multiplication sign 0xD7. 0xFF has its capital
// at 0x9F, not at 0xDF, and 0xDF itself stays because its upper case takes two letters.
constexpr ByteTable makeUpper() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    unsigned r = c;
    if (c >= 'a' && c <= 'z') r = c - 0x20;
    else if (c == 0x9A) r = 0x8A;
    else if (c == 0x9C) r = 0x8C;
    else if (c == 0xFF) r = 0x9F;
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) r = c - 0x20;
    t[c] = (uint8_t)r;
  }
  return t;
}

// The mirror of makeUpper. The multiplication sign 0xD7 is excluded and the range ends at 0xDE, so
// 0xDF is left alone.
constexpr ByteTable makeLower() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    unsigned r = c;
    if (c >= 'A' && c <= 'Z') r = c + 0x20;
    else if (c == 0x8A) r = 0x9A;
    else if (c == 0x8C) r = 0x9C;
    else if (c == 0x9F) r = 0xFF;
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) r = c + 0x20;
    t[c] = (uint8_t)r;
  }
  return t;
}

// Keeps the case of the letter: 0xC9 gives 'E' and 0xE9 gives 'e'. Ligatures and other letters
// without a single base letter, such as 0xC6, 0xDF and 0xFE, stay as they are.
constexpr ByteTable makeAccentStrip() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; c++) {
    unsigned r = c;
    if (c == 0x8A) r = 'S';
    else if (c == 0x9A) r = 's';
    else if (c == 0x9F) r = 'Y';
    else if (c >= 0xC0 && c <= 0xC5) r = 'A';
    else if (c == 0xC7) r = 'C';
    else if (c >= 0xC8 && c <= 0xCB) r = 'E';
    else if (c >= 0xCC && c <= 0xCF) r = 'I';
    else if (c == 0xD0) r = 'D';
    else if (c == 0xD1) r = 'N';
    else if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) r = 'O';
    else if (c >= 0xD9 && c <= 0xDC) r = 'U';
    else if (c == 0xDD) r = 'Y';
    else if (c >= 0xE0 && c <= 0xE5) r = 'a';
    else if (c == 0xE7) r = 'c';
    else if (c >= 0xE8 && c <= 0xEB) r = 'e';
    else if (c >= 0xEC && c <= 0xEF) r = 'i';
    else if (c == 0xF0) r = 'd';
    else if (c == 0xF1) r = 'n';
    else if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) r = 'o';
    else if (c >= 0xF9 && c <= 0xFC) r = 'u';
    else if (c == 0xFD || c == 0xFF) r = 'y';
    t[c] = (uint8_t)r;
  }
  return t;
}

// Combines the two lookups of vcharFold into one table: 0xC9 becomes 0xE9, then 'e'. Building it
// from the same makers keeps both in agreement.
constexpr ByteTable makeFolded() {
  ByteTable t{};
  ByteTable lower = makeLower(), strip = makeAccentStrip();
  for (unsigned c = 0; c < 256; c++) t[c] = strip[lower[c]];
  return t;
}

constexpr std::array<uint16_t, 256> makeToUnicode() {
  std::array<uint16_t, 256> t{};
  for (unsigned c = 0; c < 256; c++) t[c] = internalToUnicode(c);
  return t;
}

// These tables are constants fixed at compile time, so they can be read even while other files'
// static objects are being initialised. unicodeTable has to be defined above them because
// makeFromMacRoman reads it during compilation.
constexpr std::array<uint16_t, 256> toUnicodeTable = makeToUnicode();
constexpr ByteTable fromMacRoman = makeFromMacRoman();
constexpr ByteTable toMacRoman = makeToMacRoman();
constexpr ByteTable fromLatin1 = makeFromLatin1();
constexpr ByteTable toLatin1 = makeToLatin1();
constexpr ByteTable fromGreek = makeFromGreek();
constexpr ByteTable toGreek = makeToGreek();
constexpr ByteTable toASCII = makeToASCII();
constexpr ByteTable fromJISRoman = makeFromJISRoman();
constexpr ByteTable toJISRoman = makeToJISRoman();
constexpr ByteTable upperTable = makeUpper();
constexpr ByteTable lowerTable = makeLower();
constexpr ByteTable accentStripTable = makeAccentStrip();
constexpr ByteTable foldedTable = makeFolded();
// 0xDF is bit 7 (0x80) of byte 27, since 27 * 8 + 7 = 223.
constexpr unsigned char twoLetterUpper[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
// Checks the position arithmetic only, not the array's contents; a change to the marked character
// must be made in both places.
static_assert(0xDF >> 3 == 27 && (0xDF & 7) == 7, "the bitmap marks 0xDF");

}  // namespace

// ---- tables for the scribe kinds ---------------------------------------------

const uint8_t *_vcharTableFromLatin1(void) { return fromLatin1.data(); }
// These accessors return constant static storage that stays valid for the whole run and must not
// be freed. Index the tables with 0..255 only: a signed char has to be converted to unsigned
// first.
const uint8_t *_vcharTableToLatin1(void) { return toLatin1.data(); }
const uint8_t *_vcharTableFromMacRoman(void) { return fromMacRoman.data(); }
const uint8_t *_vcharTableToMacRoman(void) { return toMacRoman.data(); }
const uint8_t *_vcharTableToASCII(void) { return toASCII.data(); }
const uint8_t *_vcharTableFromGreek(void) { return fromGreek.data(); }
const uint8_t *_vcharTableToGreek(void) { return toGreek.data(); }
const uint8_t *_vcharTableFromJISRoman(void) { return fromJISRoman.data(); }
const uint8_t *_vcharTableToJISRoman(void) { return toJISRoman.data(); }
const uint8_t *_vcharTableFolded(void) { return foldedTable.data(); }
const uint16_t *_vcharTableToUnicode(void) { return toUnicodeTable.data(); }

// ---- single characters ---------------------------------------------------------

int vcharFromASCII(int c) { return c & 0x7F; }
// The mask lets a caller pass a plain char that is negative where char is signed: -23 becomes
// 0xE9.
int vcharFromLatin1(int c) { return fromLatin1[c & 0xFF]; }
int vcharFromMacRoman(int c) { return fromMacRoman[c & 0xFF]; }
// Keeps only the low 16 bits, so 0x10041 gives 'A'. Use _vcharUnicodeToInternal for values that
// may be larger.
int vcharFromUnicode(int u) { return (int)unicodeToInternal((unsigned)u & 0xFFFF); }
int vcharFromGreek(int c) { return fromGreek[c & 0xFF]; }

// Checks the range instead of masking, because a double-byte value such as 0x8140 would otherwise
// be taken for 0x40.
int vcharFromShiftJIS(int c) {
  if (c < 0 || c > 0xFF) return vcharREPLACEMENT;
  // Backslash and tilde are returned unchanged here, whereas fromJISRoman would give 0xA5 and
  // 0xAF.
  if (c == '\\' || c == '~') return c;
  return fromJISRoman[c];
}

// Stricter than the other converters: even the bytes that isPassControl lists, such as 0x8E, give
// 0xA0, and so do negative values.
int vcharFromEUCJP(int c) { return (c >= 0 && c < 0x80) ? c : vcharREPLACEMENT; }
// The result can exceed a byte: 0x99 gives 0x2122.
int vcharToUnicode(int c) { return internalToUnicode((unsigned)c & 0xFF); }
int _vcharFromJISRoman(int c) { return fromJISRoman[c & 0xFF]; }
int _vcharToJISRoman(int c) { return toJISRoman[c & 0xFF]; }

int vcharToASCII(int c) { return toASCII[c & 0xFF]; }
int vcharToLatin1(int c) { return toLatin1[c & 0xFF]; }
int vcharToMacRoman(int c) { return toMacRoman[c & 0xFF]; }
int vcharToGreek(int c) { return toGreek[c & 0xFF]; }

// Takes the whole value without masking, so anything above 0xFFFF gives 0xA0 instead of wrapping
// to an unrelated character.
uint8_t _vcharUnicodeToInternal(uint32_t u) { return (uint8_t)unicodeToInternal(u); }

// ---- character tables ------------------------------------------------------------

const unsigned char *vcharGetUpperTable(void) { return upperTable.data(); }
const unsigned char *vcharGetLowerTable(void) { return lowerTable.data(); }
const unsigned char *vcharGetAccentStripTable(void) { return accentStripTable.data(); }
// Holds bits, not one entry per character like the tables above; vcharIsTwoLetterUpper does the
// indexing.
const unsigned char *vcharGetTwoLetterUpperBitmap(void) { return twoLetterUpper; }

// Entries 0x09-0x0D and 0x20 are white space; every other entry is 0.
const unsigned char vcharClassTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,                                                          // 0x00-0x08
    vcharCLASS_SPACE, vcharCLASS_SPACE, vcharCLASS_SPACE, vcharCLASS_SPACE, vcharCLASS_SPACE,  // 0x09-0x0D
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                               // 0x0E-0x1F
    vcharCLASS_SPACE,                                                                   // 0x20
};
