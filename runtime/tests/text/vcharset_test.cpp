// Character-set conversions and character tables, checked byte for byte
// against the C library's iconv where the sets are standard.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <string>
#include <vector>
#include <wctype.h>

#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"

namespace {

// ---- helpers ------------------------------------------------------------------

std::string readOut(vscribe *scribe) {
  EXPECT_EQ(scribe->characterSize, 1);
  return drain(scribe);
}

std::vector<uint16_t> readOut16(vscribe *scribe) {
  EXPECT_EQ(scribe->characterSize, 2);
  std::vector<uint16_t> out(vscribeLength(scribe));
  uint16_t *end = (uint16_t *)vscribeCopyOut(scribe, out.data());
  EXPECT_EQ(end, out.data() + out.size());
  return out;
}

// Reads at most `bound` characters into a buffer guarded by a canary, and
// checks that the length asked with the same bound matches what was written.
std::string readBounded(vscribe *scribe, size_t bound) {
  size_t length = vscribeLengthBounded(scribe, bound);
  std::string buffer(bound + 8, '#');
  char *end = (char *)vscribeCopyOutBounded(scribe, buffer.data(), bound);
  size_t written = (size_t)(end - buffer.data());
  EXPECT_LE(written, bound);
  EXPECT_EQ(written, length);
  EXPECT_EQ(buffer.substr(bound), std::string(8, '#'));
  return buffer.substr(0, written);
}

// Every byte 1..255 once, zero-terminated.
std::string allBytes() {
  std::string s;
  for (int c = 1; c < 256; c++) s += (char)c;
  return s;
}

// The Unicode value iconv gives for one byte of `set`, or -1.
long iconvDecode(const char *set, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", set);
  EXPECT_NE(cd, (iconv_t)-1) << set;
  char in[1] = {(char)byte};
  uint32_t out = 0;
  char *ip = in, *op = (char *)&out;
  size_t il = 1, ol = 4;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return (r == (size_t)-1 || ol != 0) ? -1 : (long)out;
}

// The bytes iconv gives for one Unicode value in `set`; empty when unmapped.
std::string iconvEncode(const char *set, uint32_t u) {
  iconv_t cd = iconv_open(set, "UTF-32LE");
  EXPECT_NE(cd, (iconv_t)-1) << set;
  char out[8];
  char *ip = (char *)&u, *op = out;
  size_t il = 4, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == (size_t)-1 ? std::string() : std::string(out, sizeof out - ol);
}

bool isCharacterless(int c) {
  return c == 0x80 || c == 0x81 || c == 0x8D || c == 0x8E || c == 0x8F || c == 0x90 || c == 0x9D || c == 0x9E;
}

// The reference Unicode value of an internal character: code page 1252, the
// eight character-less bytes standing for the code point of their number.
uint32_t referenceUnicode(int c) {
  static long *cache = [] {
    long *table = new long[256];
    for (int b = 0; b < 256; b++) table[b] = isCharacterless(b) ? b : iconvDecode("CP1252", (unsigned char)b);
    return table;
  }();
  EXPECT_GE(cache[c & 0xFF], 0) << c;
  return (uint32_t)cache[c & 0xFF];
}

// The internal character with that Unicode value, or 0xA0.
int referenceInternal(long u) {
  for (int c = 0; c < 256; c++)
    if (u >= 0 && referenceUnicode(c) == (uint32_t)u) return c;
  return 0xA0;
}

template <class F> bool raises(const vexClass *exClass, F body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    raised = vexFindException(exClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

// ---- 8-bit sets against iconv ------------------------------------------------------

struct EightBitSet {
  const char *name;
  const char *iconvName;
  vscribe *(*from)(const char *);
  vscribe *(*fromSized)(const char *, size_t);
  vscribe *(*to)(const char *);
  vscribe *(*toSized)(const char *, size_t);
  int (*fromOne)(int);
  int (*toOne)(int);
  int replacement;                 // the set's stand-in for what it lacks
  std::map<int, int> fromExcept;   // where the set's own rules differ from the plain mapping
  std::map<int, int> toExcept;
};

class EightBitSetTest : public testing::TestWithParam<int> {};

std::vector<EightBitSet> &eightBitSets() {
  static std::vector<EightBitSet> *sets = new std::vector<EightBitSet>{
      {"Latin1", "ISO-8859-1", vcharScribeFromLatin1, vcharScribeFromLatin1Sized, vcharScribeToLatin1,
       vcharScribeToLatin1Sized, vcharFromLatin1, vcharToLatin1, 0xA0, {},
       {{0x82, ','}, {0x84, '"'}, {0x93, '"'}, {0x94, '"'}, {0x88, '^'}, {0x8A, 'S'}, {0x8B, '<'},
        {0x91, 0x60}, {0x92, '\''}, {0x96, '-'}, {0x97, '-'}, {0x98, '~'}, {0x9A, 's'}, {0x9B, '>'},
        {0x9F, 'Y'}}},
      {"MacRoman", "MACINTOSH", vcharScribeFromMacRoman, vcharScribeFromMacRomanSized,
       vcharScribeToMacRoman, vcharScribeToMacRomanSized, vcharFromMacRoman, vcharToMacRoman, 0xCA,
       {{0xDB, 0xA4}, {0xD0, '-'}, {0xDA, '/'}, {0xFD, '"'}},
       {{0xA4, 0xDB}, {0x8A, 'S'}, {0x9A, 's'}, {0xAD, '-'}, {0xB2, '2'}, {0xB3, '3'}, {0xB9, '1'},
        {0xD0, 'D'}, {0xDD, 'Y'}, {0xF0, 'd'}, {0xFD, 'y'}}},
      {"Greek", "ISO-8859-7", vcharScribeFromGreek, vcharScribeFromGreekSized, vcharScribeToGreek,
       vcharScribeToGreekSized, vcharFromGreek, vcharToGreek, 0xA0,
       // The left single quote is not among the shared characters.
       {{0xA1, 0xA0}}, {{0x91, 0xA0}}},
  };
  return *sets;
}

TEST_P(EightBitSetTest, EveryByteMatchesTheReferenceBothWays) {
  const EightBitSet &set = eightBitSets()[GetParam()];
  SCOPED_TRACE(set.name);
  std::string bytes = allBytes();
  std::string decoded = readOut(set.from(bytes.c_str()));
  std::string encoded = readOut(set.to(bytes.c_str()));
  ASSERT_EQ(decoded.size(), 255u);
  ASSERT_EQ(encoded.size(), 255u);
  for (int b = 1; b < 256; b++) {
    int expectFrom = set.fromExcept.count(b) ? set.fromExcept.at(b) : referenceInternal(iconvDecode(set.iconvName, b));
    EXPECT_EQ((unsigned char)decoded[b - 1], expectFrom) << "from byte " << b;
    EXPECT_EQ(set.fromOne(b), expectFrom) << "from byte " << b;

    int expectTo = set.replacement;
    if (set.toExcept.count(b)) {
      expectTo = set.toExcept.at(b);
    } else {
      std::string ref = iconvEncode(set.iconvName, referenceUnicode(b));
      if (ref.size() == 1) expectTo = (unsigned char)ref[0];
    }
    EXPECT_EQ((unsigned char)encoded[b - 1], expectTo) << "to byte " << b;
    EXPECT_EQ(set.toOne(b), expectTo) << "to byte " << b;

    // Characters the set carries survive the round trip.
    if (expectTo != set.replacement && !set.toExcept.count(b) && !set.fromExcept.count(expectTo)) {
      EXPECT_EQ(set.fromOne(set.toOne(b)), b) << "round trip of " << b;
    }
  }
  EXPECT_EQ(set.fromOne(0), 0);
  EXPECT_EQ(set.toOne(0), 0);
}

TEST_P(EightBitSetTest, SizedFormsConvertZeroBytesAndStopAtTheCount) {
  const EightBitSet &set = eightBitSets()[GetParam()];
  const char text[] = {'a', 0, (char)0xE9, 'z'};
  std::string fromOut = readOut(set.fromSized(text, 3));
  ASSERT_EQ(fromOut.size(), 3u);
  EXPECT_EQ(fromOut[1], 0);
  EXPECT_EQ((unsigned char)fromOut[2], set.fromOne(0xE9));
  std::string toOut = readOut(set.toSized(text, 3));
  ASSERT_EQ(toOut.size(), 3u);
  EXPECT_EQ((unsigned char)toOut[2], set.toOne(0xE9));
  EXPECT_EQ(readOut(set.from("")), "");
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sets, EightBitSetTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(eightBitSets()[info.param].name);
                         });

TEST(CharsetTest, NamedCasesOfTheEightBitSets) {
  EXPECT_EQ(vcharToLatin1(0x93), '"');
  EXPECT_EQ(vcharToASCII(0x93), '"');
  EXPECT_EQ(vcharToMacRoman(0x93), 0xD2);
  EXPECT_EQ(vcharFromMacRoman(0xDB), 0xA4);
  EXPECT_EQ(vcharFromGreek(0xA2), 0x92);
  EXPECT_EQ(vcharToGreek(0x92), 0xA2);
}

// ---- 16-bit Unicode ---------------------------------------------------------------------

TEST(CharsetTest, UnicodeMappingIsCodePage1252WithTheEightPassBytes) {
  std::string bytes = allBytes();
  std::vector<uint16_t> wide = readOut16(vcharScribeToUnicode(bytes.c_str()));
  ASSERT_EQ(wide.size(), 255u);
  for (int c = 1; c < 256; c++) {
    EXPECT_EQ(wide[c - 1], referenceUnicode(c)) << c;
    EXPECT_EQ(vcharToUnicode(c), (int)referenceUnicode(c)) << c;
  }
  // Every 16-bit value: its internal character, or the replacement.
  std::vector<int> inverse(0x10000, 0xA0);
  for (int c = 0; c < 256; c++) inverse[referenceUnicode(c)] = c;
  for (int u = 0; u < 0x10000; u++) ASSERT_EQ(vcharFromUnicode(u), inverse[u]) << std::hex << u;
  EXPECT_EQ(vcharFromUnicode(0x0416), 0xA0);
  EXPECT_EQ(vcharFromUnicode(0x20AC), 0xA0);

  std::vector<uint16_t> back(wide);
  back.push_back(0);
  EXPECT_EQ(readOut(vcharScribeFromUnicode(back.data())), bytes);
  const uint16_t sized[] = {0x41, 0, 0x2122, 0x0416};
  EXPECT_EQ(readOut(vcharScribeFromUnicodeSized(sized, 4)), std::string("A\0\x99\xA0", 4));
  EXPECT_EQ(readOut16(vcharScribeToUnicodeSized("a\0b", 3)), (std::vector<uint16_t>{'a', 0, 'b'}));
}

// ---- 7-bit ASCII ----------------------------------------------------------------------------

TEST(CharsetTest, AsciiTableIsExact) {
  // 0x80-0xFF, one row per 16 characters; "_" is a blank.
  const char *rows =
      "__,_\"___^_S<____"
      "_`'\"\"_--~_s>___Y"
      "_!___________-__"
      "__23_____1_____?"
      "AAAAAA_CEEEEIIII"
      "DNOOOOO_OUUUUY__"
      "aaaaaa_ceeeeiiii"
      "dnooooo_ouuuuy_y";
  std::string bytes = allBytes();
  std::string encoded = readOut(vcharScribeToASCII(bytes.c_str()));
  std::string decoded = readOut(vcharScribeFromASCII(bytes.c_str()));
  for (int c = 1; c < 256; c++) {
    int expect = c < 0x80 ? c : (rows[c - 0x80] == '_' ? ' ' : rows[c - 0x80]);
    EXPECT_EQ((unsigned char)encoded[c - 1], expect) << c;
    EXPECT_EQ(vcharToASCII(c), expect) << c;
    EXPECT_EQ((unsigned char)decoded[c - 1], c & 0x7F) << c;
    EXPECT_EQ(vcharFromASCII(c), c & 0x7F);
  }
  EXPECT_EQ(readOut(vcharScribeToASCIISized("\xE9\0\xFF", 3)), std::string("e\0y", 3));
  EXPECT_EQ(readOut(vcharScribeFromASCIISized("\xC1\0", 2)), std::string("A\0", 2));
}

// ---- UTF-8 -----------------------------------------------------------------------------------

TEST(CharsetTest, Utf8EncodingOfEveryCharacterMatchesTheReference) {
  for (int c = 1; c < 256; c++) {
    char text[2] = {(char)c, 0};
    std::string expect = iconvEncode("UTF-8", referenceUnicode(c));
    EXPECT_EQ(readOut(vcharScribeToUTF8(text)), expect) << c;
    // And back.
    EXPECT_EQ(readOut(vcharScribeFromUTF8(expect.c_str())), std::string(text)) << c;
  }
  EXPECT_EQ(readOut(vcharScribeToUTF8("\xE9")), "\xC3\xA9");
  EXPECT_EQ(readOut(vcharScribeToUTF8("\x99")), "\xE2\x84\xA2");
  EXPECT_EQ(readOut(vcharScribeToUTF8Sized("a\0\xE9", 3)), std::string("a\0\xC3\xA9", 4));
}

TEST(CharsetTest, Utf8EncoderBoundEndsBeforeACharacterThatDoesNotFit) {
  struct Case {
    const char *text;
    size_t bound;
    std::string expect;
  } cases[] = {
      {"a\xE9", 1, "a"},
      {"a\xE9", 2, "a"},
      {"a\xE9", 3, "a\xC3\xA9"},
      {"\x99z", 2, ""},
      {"\x99z", 3, "\xE2\x84\xA2"},
      {"\x99z", 4, "\xE2\x84\xA2z"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readBounded(vcharScribeToUTF8(c.text), c.bound), c.expect) << c.text << " " << c.bound;
  }
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

TEST(CharsetTest, Utf8DecodingOfValidInvalidAndTruncatedSequences) {
  struct Case {
    std::string bytes;
    std::string expect;
  } cases[] = {
      {"\xC3\xA9", "\xE9"},
      {"\xE2\x82\xAC", "\xA0"},               // U+20AC is not in the internal set
      {"\xE2\x84\xA2", "\x99"},
      {"\xC0\x80", "\xA0\xA0"},               // overlong: each byte alone
      {"\xE0\x80\xA9", "\xA0\xA0\xA0"},       // overlong three-byte form
      {"\x80", "\xA0"},                       // lone continuation
      {"\xBF\x80\x80", "\xA0\xA0\xA0"},
      {"\xC3", "\xA0"},                       // cut off by the end
      {"\xE2\x84", "\xA0\xA0"},
      {"\xC3x", "\xA0x"},                     // wrong continuation
      {"\xF0\x9F\x98\x80!", "\xA0!"},         // above 0xFFFF: one replacement for the whole
      {"\xF8\x88\x80\x80\x80", "\xA0"},       // five bytes, valid form, too large
      {"\xFC\x84\x80\x80\x80\x80", "\xA0"},   // six bytes
      {"\xFC\x84\x80\x80\x80", "\xA0\xA0\xA0\xA0\xA0"},
      {"\xED\xA0\x80", "\xA0"},               // a surrogate value has no character
      {"\xFE\xFF", "\xA0\xA0"},
      {"\xC2\x80\xC2\xA0", "\x80\xA0"},
      {"ok", "ok"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(readOut(vcharScribeFromUTF8(c.bytes.c_str())), c.expect);
    // Sized: an exact-size heap copy, so a read past the run is caught.
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(readOut(vcharScribeFromUTF8Sized(exact.data(), exact.size())), c.expect);
  }
  // A zero inside a run is a character of the sized form and ends the
  // terminated one.
  EXPECT_EQ(readOut(vcharScribeFromUTF8Sized("\xC3\0\xA9", 3)), std::string("\xA0\0\xA0", 3));
}

// ---- Japanese sets --------------------------------------------------------------------------

struct MultiByteCase {
  std::string bytes;
  std::string expect;
};

void checkDecoder(vscribe *(*terminated)(const char *), vscribe *(*sized)(const char *, size_t),
                  const std::vector<MultiByteCase> &cases) {
  for (const MultiByteCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(readOut(sized(exact.data(), exact.size())), c.expect);
    if (c.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(readOut(terminated(c.bytes.c_str())), c.expect);
    }
  }
}

TEST(CharsetTest, ShiftJisDecoding) {
  checkDecoder(vcharScribeFromShiftJIS, vcharScribeFromShiftJISSized,
               {
                   {"a\\~z", "a\\~z"},          // backslash and tilde stay
                   {"\xB1", "\xA0"},            // single-byte kana
                   {"\x82\xA0x", "\xA0x"},      // a double-byte character
                   {"\x81\x40", "\xA0"},
                   {"x\x82", "x\xA0"},          // a lead byte at the end
                   {"\xE0\x40\xFC\xFC", "\xA0\xA0"},
                   {std::string("\x82\0y", 3), std::string("\xA0y", 2)},  // sized: the zero is the trail byte
               });
  EXPECT_EQ(vcharFromShiftJIS('\\'), '\\');
  EXPECT_EQ(vcharFromShiftJIS(0x8140), 0xA0);
  EXPECT_EQ(vcharFromShiftJIS(0xB1), 0xA0);
  EXPECT_EQ(vcharFromShiftJIS('A'), 'A');
}

TEST(CharsetTest, ShiftJisEncoding) {
  EXPECT_EQ(readOut(vcharScribeToShiftJIS("a\\~\xA5\xAF")), "a\\~\\~");
  EXPECT_EQ(readOut(vcharScribeToShiftJIS("\xA0")), "\x81\x40");
  // The ideographic space is what the standard mapping gives for those bytes.
  EXPECT_EQ(iconvEncode("SHIFT_JIS", 0x3000), "\x81\x40");
  EXPECT_EQ(readOut(vcharScribeToShiftJIS("\xE9\x99")), "  ");
  // Bytes that would read back as lead bytes are written as blanks, so the
  // character after them survives a round trip.
  EXPECT_EQ(readOut(vcharScribeToShiftJIS("\x81" "A\x90" "B")), " A B");
  std::string bytes = allBytes();
  std::string encoded = readOut(vcharScribeToShiftJIS(bytes.c_str()));
  std::string decoded = readOut(vcharScribeFromShiftJISSized(encoded.data(), encoded.size()));
  ASSERT_EQ(decoded.size(), 255u);
  for (int c = 1; c < 256; c++) {
    int back = (unsigned char)decoded[c - 1];
    // Yen and overline go out as the bytes that Shift-JIS reads back as
    // backslash and tilde, the no-break space as the ideographic space (read
    // back as the replacement character); every other high byte has no
    // equivalent and goes out as a blank.
    int expect = c == 0xA5 ? '\\' : c == 0xAF ? '~' : c == 0xA0 ? 0xA0 : c < 0x80 ? c : ' ';
    EXPECT_EQ(back, expect) << c;
  }
  EXPECT_EQ(readBounded(vcharScribeToShiftJIS("a\xA0"), 2), "a");
  EXPECT_EQ(readOut(vcharScribeToShiftJISSized("\xA0\0", 2)), std::string("\x81\x40\0", 3));
}

TEST(CharsetTest, EucJpDecoding) {
  checkDecoder(vcharScribeFromEUCJP, vcharScribeFromEUCJPSized,
               {
                   {"abc\\~", "abc\\~"},
                   {"\x8E\xB1", "\xA0"},          // half-width kana
                   {"\x8E\x5C", "\xA5"},          // through JIS X 0201
                   {"\x8E", "\xA0"},              // cut off
                   {"\x8F\xA1\xA1z", "\xA0z"},    // three-byte sequence
                   {"\x8F\xA1", "\xA0\xA0"},      // cut off after one byte: two
                   {"\x8F", "\xA0"},
                   {"\xA4\xA2z", "\xA0z"},        // two-byte sequence
                   {"z\xA4", "z\xA0"},
                   {std::string("\x8F\xA1\0", 3), "\xA0"},
               });
  EXPECT_EQ(vcharFromEUCJP('a'), 'a');
  EXPECT_EQ(vcharFromEUCJP(0xA4A2), 0xA0);
  EXPECT_EQ(vcharFromEUCJP(0x80), 0xA0);
}

TEST(CharsetTest, EucJpEncoding) {
  EXPECT_EQ(readOut(vcharScribeToEUCJP("a\\")), "a\\");
  EXPECT_EQ(readOut(vcharScribeToEUCJP("\xA0")), "\xA1\xA1");
  EXPECT_EQ(iconvEncode("EUC-JP", 0x3000), "\xA1\xA1");
  EXPECT_EQ(readOut(vcharScribeToEUCJP("\xA5\xE9\x81")), "\x8E\x5C\x8E \x8E\x81");
  std::string bytes = allBytes();
  std::string encoded = readOut(vcharScribeToEUCJP(bytes.c_str()));
  std::string decoded = readOut(vcharScribeFromEUCJPSized(encoded.data(), encoded.size()));
  ASSERT_EQ(decoded.size(), 255u);
  for (int c = 1; c < 256; c++) {
    int back = (unsigned char)decoded[c - 1];
    int expect = c < 0x80 || c == 0xA0 || c == 0xA5 || c == 0xAF || isCharacterless(c) ? c : ' ';
    EXPECT_EQ(back, expect) << c;
  }
  EXPECT_EQ(readBounded(vcharScribeToEUCJP("ab\xE9"), 3), "ab");
  EXPECT_EQ(readBounded(vcharScribeToEUCJP("ab\xE9"), 4), "ab\x8E ");
}

TEST(CharsetTest, JisRomanTables) {
  for (int c = 0; c < 256; c++) {
    int from = c == 0x5C ? 0xA5 : c == 0x7E ? 0xAF : (c < 0x80 || isCharacterless(c)) ? c : 0xA0;
    int to = (c == 0x5C || c == 0x7E) ? ' ' : c == 0xA5 ? 0x5C : c == 0xAF ? 0x7E
             : (c < 0x80 || isCharacterless(c)) ? c : ' ';
    EXPECT_EQ(_vcharFromJISRoman(c), from) << c;
    EXPECT_EQ(_vcharToJISRoman(c), to) << c;
  }
}

// ---- character tables -----------------------------------------------------------------------

class LocaleCharacters : public testing::Test {
 protected:
  void SetUp() override {
    locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!locale) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override {
    if (locale) freelocale(locale);
  }
  locale_t locale = (locale_t)0;
};

TEST_F(LocaleCharacters, CaseTablesFollowUnicodeCaseOfTheSet) {
  const unsigned char *upper = vcharGetUpperTable();
  const unsigned char *lower = vcharGetLowerTable();
  for (int c = 0; c < 256; c++) {
    uint32_t u = referenceUnicode(c);
    int up = referenceInternal((long)towupper_l(u, locale));
    int low = referenceInternal((long)towlower_l(u, locale));
    int expectUpper = (up == 0xA0 && c != 0xA0) ? c : up;
    int expectLower = (low == 0xA0 && c != 0xA0) ? c : low;
    EXPECT_EQ(upper[c], expectUpper) << c;
    EXPECT_EQ(lower[c], expectLower) << c;
  }
  EXPECT_EQ(upper[0xFF], 0x9F);
  EXPECT_EQ(upper[0x9A], 0x8A);
  EXPECT_EQ(upper[0xDF], 0xDF);
  EXPECT_EQ(upper[0x9E], 0x9E);
  EXPECT_EQ(lower[0x8E], 0x8E);
  const unsigned char *bits = vcharGetTwoLetterUpperBitmap();
  for (int c = 0; c < 256; c++) EXPECT_EQ(vcharIsTwoLetterUpper(c), c == 0xDF) << c;
  EXPECT_EQ(bits[0xDF >> 3], 0x80);
}

TEST_F(LocaleCharacters, AccentStrippingGivesTheBaseLetter) {
  // Latin letters with a diacritic become the one plain letter that
  // transliteration gives; letters that transliterate to two (Æ, Þ, ß) and
  // everything else stay.
  locale_t previous = uselocale(locale);
  iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-32LE");
  ASSERT_NE(cd, (iconv_t)-1);
  const unsigned char *strip = vcharGetAccentStripTable();
  for (int c = 0; c < 256; c++) {
    int expect = c;
    if (c >= 0xC0 || c == 0x8A || c == 0x9A || c == 0x9F) {
      uint32_t u = referenceUnicode(c);
      char out[8];
      char *ip = (char *)&u, *op = out;
      size_t il = 4, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iswalpha_l(u, locale) && iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == sizeof out - 1 &&
          isalpha((unsigned char)out[0]))
        expect = (unsigned char)out[0];
    }
    EXPECT_EQ(strip[c], expect) << c;
  }
  iconv_close(cd);
  uselocale(previous);
  EXPECT_EQ(strip[0xC9], 'E');
  EXPECT_EQ(strip[0xC6], 0xC6);
  EXPECT_EQ(strip[0xDF], 0xDF);
  EXPECT_EQ(strip[0xFE], 0xFE);
}

TEST(CharsetTest, ClassTableMarksExactlyTheSixWhiteSpaceCharacters) {
  // The C library's own "C" locale is the reference: its white space is the
  // same six characters, and no byte above 0x7F (the no-break space 0xA0 and
  // 0x85 included) is white space.
  locale_t c = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
  ASSERT_NE(c, (locale_t)0);
  for (int ch = 0; ch < 256; ch++)
    EXPECT_EQ((vcharClassTable[ch] & vcharCLASS_SPACE) != 0, ch < 0x80 && isspace_l(ch, c) != 0) << ch;
  freelocale(c);
  EXPECT_EQ(vcharCLASS_SPACE, 0x8);
  EXPECT_TRUE(vcharClassTable['\v'] & vcharCLASS_SPACE);
  EXPECT_FALSE(vcharClassTable[0xA0] & vcharCLASS_SPACE);
}

// ---- case scribes ------------------------------------------------------------------------------

TEST(CharsetTest, CaseScribes) {
  vscribe *upper = vcharScribeUpper("stra\xDF" "e");
  EXPECT_EQ(vscribeLength(upper), 7u);
  EXPECT_EQ(readOut(upper), "STRASSE");
  EXPECT_EQ(readOut(vcharScribeUpper("\xFF\x9A\xE9")), "\x9F\x8A\xC9");
  EXPECT_EQ(readOut(vcharScribeLower("ABC\xC9\x8A\x9F\x8E")), "abc\xE9\x9A\xFF\x8E");
  EXPECT_EQ(readOut(vcharScribeFolded("\xC9te")), "ete");
  EXPECT_EQ(readOut(vcharScribeFolded("\xC6\x8A\xDD")), "\xE6sy");
  // A bound leaving room for one letter of "SS" writes "S".
  EXPECT_EQ(readBounded(vcharScribeUpper("a\xDF"), 2), "AS");
  EXPECT_EQ(readBounded(vcharScribeUpper("a\xDF" "b"), 3), "ASS");
  EXPECT_EQ(readBounded(vcharScribeUpper("a\xDF"), 1), "A");
  EXPECT_EQ(readOut(vcharScribeUpper("")), "");
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

// ---- the host code ------------------------------------------------------------------------------

TEST(CharsetTest, LocaleCodeUnderTheCLocaleReadsTheProfileLanguage) {
  // The "C" locale takes its name from the profile: at most five
  // characters, lower-cased; every known name and any other gives 3.
  ASSERT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
  EXPECT_EQ(vcharGetLocaleCodeset(), vcharCODESET_INTERNAL);
  for (const char *language : {"DEU", "Japanese_Japan.932", "xx", ""}) {
    platformTestProfileSet("intl", "sLanguage", language);
    EXPECT_EQ(vcharGetLocaleCodeset(), vcharCODESET_INTERNAL) << language;
  }
}

TEST(CharsetTest, HostCodeIsThreeAndPassesBytesThrough) {
  vcharStartup();
  EXPECT_EQ(vcharGetCodeset(), vcharCODESET_INTERNAL);
  EXPECT_EQ(vcharGetLocaleCodeset(), vcharCODESET_INTERNAL);
  std::string bytes = allBytes();
  vscribe *to = vcharScribeToHost(bytes.c_str());
  EXPECT_EQ(to->flags, vscribeFLAG_STRING);
  EXPECT_EQ(readOut(to), bytes);
  vscribe *from = vcharScribeFromHost(bytes.c_str());
  EXPECT_EQ(from->flags, vscribeFLAG_STRING);
  EXPECT_EQ(readOut(from), bytes);
  EXPECT_EQ(readOut(vcharScribeToHostSized("a\0\xE9", 3)), std::string("a\0\xE9", 3));
  for (int c = 0; c < 256; c++) EXPECT_EQ(vcharFromHost(c), c);
}

TEST(CharsetTest, StartupSelectsOnlyTheCharacterTypeLocale) {
  setenv("LC_ALL", "C.UTF-8", 1);
  vcharStartup();
  const char *ctype = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(ctype, nullptr);
  EXPECT_TRUE(strcmp(ctype, "C.UTF-8") == 0 || strcmp(ctype, "C.utf8") == 0) << ctype;
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_EQ(vcharGetCodeset(), vcharCODESET_INTERNAL);  // a name outside the table
  char number[16];
  snprintf(number, sizeof number, "%g", 1.5);
  EXPECT_STREQ(number, "1.5");
}

TEST(CharsetTest, HostDispatchFollowsTheCodeAndRejectsUnknownCodes) {
  vcharSetCodeset(vcharCODESET_UTF8);
  EXPECT_EQ(readOut(vcharScribeToHost("\xE9")), "\xC3\xA9");
  EXPECT_EQ(readOut(vcharScribeFromHost("\xC3\xA9")), "\xE9");
  EXPECT_TRUE(raises(&vexModuleStateClass, [] { vcharFromHost('a'); }));
  vcharSetCodeset(vcharCODESET_MAC_ROMAN);
  EXPECT_EQ(vcharFromHost(0xDB), 0xA4);
  EXPECT_EQ(readOut(vcharScribeToHostSized("\x93x", 1)), "\xD2");
  vcharSetCodeset(vcharCODESET_UNICODE);
  EXPECT_EQ(vcharFromHost(0x2122), 0x99);
  vcharSetCodeset(42);
  EXPECT_TRUE(raises(&vexModuleStateClass, [] { vcharScribeToHost("a"); }));
  EXPECT_TRUE(raises(&vexModuleStateClass, [] { vcharScribeFromHost("a"); }));
  EXPECT_TRUE(raises(&vexModuleStateClass, [] { vcharScribeToHostSized("a", 1); }));
  EXPECT_TRUE(raises(&vexModuleStateClass, [] { vcharFromHost('a'); }));
  vcharSetCodeset(vcharCODESET_INTERNAL);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

}  // namespace
