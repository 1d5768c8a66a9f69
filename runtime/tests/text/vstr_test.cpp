// Counted strings and the plain-text functions.
#include "runtime/vstr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/types.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr_testing.h"

namespace {

vstr *make(const char *text) {
  vstr *string = vstrCreate(strlen(text));
  memcpy(string, text, strlen(text));
  return string;
}

vscribe *owning(const char *text) { return vstrScribe(make(text)); }

// The pool a string of that length came from, or -1 for the heap, seen
// through the pool counts.
int poolUsedBy(size_t length) {
  size_t before[vstrPOOL_COUNT];
  for (int i = 0; i < vstrPOOL_COUNT; i++) before[i] = vstrCountInPool(i);
  vstr *string = vstrCreate(length);
  int found = -1;
  for (int i = 0; i < vstrPOOL_COUNT; i++)
    if (vstrCountInPool(i) == before[i] + 1) found = i;
  EXPECT_EQ(vstrLength(string), length);
  EXPECT_EQ(string[0], 0);
  EXPECT_EQ(string[length], 0);
  vstrDestroy(string);
  for (int i = 0; i < vstrPOOL_COUNT; i++) EXPECT_EQ(vstrCountInPool(i), before[i]);
  return found;
}

// Every test ends with its scribes consumed; strings are checked by the
// leak checker and the pool counts.
class StrTest : public testing::Test {
 protected:
  void SetUp() override {
    records = vscribeCountInUse();
    for (int i = 0; i < vstrPOOL_COUNT; i++) pooled[i] = vstrCountInPool(i);
  }
  void TearDown() override {
    EXPECT_EQ(vscribeCountInUse(), records);
    for (int i = 0; i < vstrPOOL_COUNT; i++) EXPECT_EQ(vstrCountInPool(i), pooled[i]) << "pool " << i;
  }
  size_t records = 0;
  size_t pooled[vstrPOOL_COUNT] = {};
};

TEST_F(StrTest, CreateTakesTheSizeClassOfItsLength) {
  struct Case {
    size_t length;
    int pool;  // -1: the heap
  } cases[] = {{0, 0}, {6, 0}, {7, 1}, {14, 1}, {15, 2}, {54, 6}, {55, 7}, {62, 7}, {63, -1}, {254, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(poolUsedBy(c.length), c.pool);
  }
}

// A copy has its own block of the same length, in either form, and keeps
// characters after a zero byte.
TEST_F(StrTest, CopyKeepsEveryCharacterInABlockOfItsOwn) {
  for (size_t length : {size_t{0}, size_t{9}, size_t{300}}) {
    SCOPED_TRACE(length);
    vstr *original = vstrCreate(length);
    for (size_t i = 0; i < length; ++i) original[i] = static_cast<char>(i % 7 == 3 ? 0 : 'a' + i % 26);
    vstr *copy = vstrCopy(original);
    ASSERT_NE(copy, original);
    ASSERT_EQ(vstrLength(copy), length);
    EXPECT_EQ(std::memcmp(copy, original, length), 0);
    EXPECT_EQ(copy[length], 0);
    vstrDestroy(original);
    vstrDestroy(copy);
  }
}

TEST_F(StrTest, LongFormFrom255Characters) {
  vstr *short254 = vstrCreate(254);
  EXPECT_EQ(static_cast<unsigned char>(short254[-1]), 254);
  EXPECT_EQ(vstrLength(short254), 254u);
  vstr *long255 = vstrCreate(255);
  EXPECT_EQ(static_cast<unsigned char>(long255[-1]), 255);
  uint32_t stored;
  memcpy(&stored, long255 - 5, sizeof stored);
  EXPECT_EQ(stored, 255u);
  EXPECT_EQ(vstrLength(long255), 255u);
  EXPECT_EQ(long255[255], 0);
  vstr *big = vstrCreate(100000);
  EXPECT_EQ(vstrLength(big), 100000u);
  vstrDestroy(short254);
  vstrDestroy(long255);
  vstrDestroy(big);
}

TEST_F(StrTest, CreateBeyondTheLongFormRaisesArgRange) {
  EXPECT_EQ(raised([] { vstrCreate(vstrMAX_LENGTH + 1); }), &vexArgRangeClass);
}

TEST_F(StrTest, ResizeKeepsTextAndMovesOnlyAcrossForms) {
  struct Case {
    size_t from, to;
    bool samePlace;  // required to stay in place
  } cases[] = {
      {10, 12, true},    // same pool class
      {10, 20, false},   // another pool
      {62, 63, false},   // pool to heap
      {100, 200, false}, // heap, same form: reallocated
      {254, 255, false}, // short to long form
      {300, 10, false},  // long form to a pool
      {300, 5000, false},
      {0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    vstr *string = vstrCreate(c.from);
    for (size_t i = 0; i < c.from; i++) string[i] = static_cast<char>('a' + i % 26);
    vstr *resized = vstrResize(string, c.to);
    if (c.samePlace) {
      EXPECT_EQ(resized, string);
    }
    if (c.from == 10 && c.to == 20) {
      EXPECT_NE(resized, string);
    }
    EXPECT_EQ(vstrLength(resized), c.to);
    EXPECT_EQ(resized[c.to], 0);
    for (size_t i = 0; i < std::min(c.from, c.to); i++) ASSERT_EQ(resized[i], static_cast<char>('a' + i % 26));
    vstrDestroy(resized);
  }
}

TEST_F(StrTest, ResizeEmptyStaysInPlaceWithinAClassAndIsAlwaysTerminated) {
  vstr *string = make("abcdefghij");  // 10: the 16-byte pool
  vstr *same = vstrResizeEmpty(string, 13);
  EXPECT_EQ(same, string);
  EXPECT_EQ(vstrLength(same), 13u);
  EXPECT_EQ(same[13], 0);
  vstr *moved = vstrResizeEmpty(same, 40);
  EXPECT_EQ(vstrLength(moved), 40u);
  EXPECT_EQ(moved[0], 0);
  EXPECT_EQ(moved[40], 0);
  vstrDestroy(moved);
}

TEST_F(StrTest, FromScribeHandsAnOwnedStringOverAndFreesTheOneToReuse) {
  vstr *owned = make("owned text");
  vstr *reuse = make("to be freed");
  EXPECT_EQ(vstrFromScribe(vstrScribe(owned), reuse), owned);
  EXPECT_STREQ(owned, "owned text");
  vstrDestroy(owned);
}

TEST_F(StrTest, FromScribeDrainsOtherScribes) {
  vstr *fresh = vstrFromScribe(vscribeCatenate(vscribeString("ab"), vscribeRepeat('-', 300), nullptr), nullptr);
  EXPECT_EQ(vstrLength(fresh), 302u);
  EXPECT_EQ(std::string(fresh), "ab" + std::string(300, '-'));
  // Reused in place within the size class.
  vstr *small = make("0123456789");
  vstr *again = vstrFromScribe(vscribeString("xyz12345678"), small);
  EXPECT_EQ(again, small);
  EXPECT_STREQ(again, "xyz12345678");
  // A scribe over the string being reused.
  vstr *self = vstrFromScribe(vscribeString(again + 3), again);
  EXPECT_STREQ(self, "12345678");
  EXPECT_EQ(vstrLength(self), 8u);
  vstrDestroy(self);
  vstrDestroy(fresh);
}

TEST_F(StrTest, CountedStringScribeStopsAtTheFirstZero) {
  // A buffer string holding shorter text: the scribe's length and its
  // characters agree (no undefined bytes read past the text).
  vstr *buffer = vstrCreate(20);
  strcpy(buffer, "abc");
  vscribe *scribe = vstrScribe(buffer);
  EXPECT_EQ(scribe->flags, vscribeFLAG_OWNS_STRING);
  EXPECT_EQ(vscribeLength(scribe), 3u);
  EXPECT_EQ(vscribeLengthBounded(scribe, 2), 2u);
  vscribe *both = vscribeCatenate(scribe, vscribeString("!"), nullptr);
  vstr *text = vstrFromScribe(both, nullptr);
  EXPECT_EQ(vstrLength(text), 4u);
  EXPECT_STREQ(text, "abc!");
  vstrDestroy(text);
  vscribeDestroy(vstrScribe(nullptr));
}

TEST_F(StrTest, ConcatJoinsTextsAndReusesOrFreesTheLastString) {
  vstr *joined = vstrConcat("ab", "", "cd", nullptr, nullptr);
  EXPECT_EQ(vstrLength(joined), 4u);
  EXPECT_STREQ(joined, "abcd");
  // The string to reuse may be one of the texts, in either place.
  joined = vstrConcat(joined, "ef", nullptr, joined);
  EXPECT_STREQ(joined, "abcdef");
  joined = vstrConcat(">", joined, nullptr, joined);
  EXPECT_STREQ(joined, ">abcdef");
  vstr *other = vstrConcat(std::string(300, 'x').c_str(), nullptr, joined);
  EXPECT_EQ(vstrLength(other), 300u);
  vstrDestroy(other);
}

TEST_F(StrTest, ConcatScribesTakesTheFirstOwnedString) {
  vstr *owned = make("head");
  vstr *reuse = make("freed");
  vstr *result = vstrConcatScribes(vstrScribe(owned), vscribeString("-"), vscribeRepeat('t', 3), nullptr, reuse);
  EXPECT_EQ(vstrLength(result), 8u);
  EXPECT_STREQ(result, "head-ttt");
  // The string to reuse may be the owned one itself.
  result = vstrConcatScribes(vstrScribe(result), vscribeString("!"), nullptr, result);
  EXPECT_STREQ(result, "head-ttt!");
  // Without an owned first scribe, and with a scribe over the reused text.
  result = vstrConcatScribes(vscribeString("<"), vscribeString(result), nullptr, result);
  EXPECT_STREQ(result, "<head-ttt!");
  vstrDestroy(result);
}

TEST_F(StrTest, ConcatScribesReadsTheTakenStringBeforeItMoves) {
  // The later scribes read the first scribe's own string, which grows out of
  // its size class or is reallocated: they must still read its text, not a
  // freed block.
  struct Case {
    std::string text;
    size_t offset;
  } cases[] = {
      {"hello", 0},                  // one pool to another
      {"hello", 2},
      {std::string(40, 'p'), 0},     // a pool to the heap
      {std::string(100, 'q'), 1},    // heap strings of the same form: reallocated
      {std::string(200, 'r'), 0},    // the short heap form to the long one
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.size());
    vstr *string = make(c.text.c_str());
    vstr *result = vstrConcatScribes(vstrScribe(string), vscribeString(string + c.offset), nullptr, nullptr);
    std::string expected = c.text + c.text.substr(c.offset);
    EXPECT_EQ(std::string(result), expected);
    EXPECT_EQ(vstrLength(result), expected.size());
    vstrDestroy(result);
  }
}

TEST_F(StrTest, AppendScribeAppendsBehindTheZeroTerminatedText) {
  vstr *buffer = vstrCreate(10);
  strcpy(buffer, "abc");
  vstr *appended = vstrAppendScribe(buffer, vscribeString("de"));
  EXPECT_EQ(vstrLength(appended), 5u);
  EXPECT_STREQ(appended, "abcde");
  appended = vstrAppendScribe(appended, vscribeString(appended));  // itself
  EXPECT_STREQ(appended, "abcdeabcde");
  appended = vstrAppendScribe(appended, vscribeRepeat('z', 300));
  EXPECT_EQ(vstrLength(appended), 310u);
  vstrDestroy(appended);
  vstr *fromNothing = vstrAppendScribe(nullptr, vscribeString("new"));
  EXPECT_STREQ(fromNothing, "new");
  vstrDestroy(fromNothing);
}

TEST_F(StrTest, AllocationFailureStillConsumesTheScribe) {
  // The scribe owns a heap string (100 characters) inside a compound; the
  // result needs the heap, which refuses.
  vscribe *scribe = vscribeCatenate(owning(std::string(100, 'a').c_str()), vscribeString("b"), nullptr);
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] { vstrFromScribe(scribe, nullptr); }), &vexMemoryAllocClass);

  vstr *kept = make("kept");
  vscribe *more = owning(std::string(200, 'm').c_str());
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] { kept = vstrAppendScribe(kept, more); }), &vexMemoryAllocClass);
  EXPECT_STREQ(kept, "kept");  // unchanged and still ours

  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] { vcharStringFromScribe(owning("text")); }), &vexMemoryAllocClass);

  // Growing the taken heap string reallocates it.
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] {
              vstrConcatScribes(owning(std::string(70, 'x').c_str()), owning("y"), nullptr, nullptr);
            }),
            &vexMemoryReallocClass);
  vstrDestroy(kept);
}

TEST_F(StrTest, PlainCopiesStayWithinTheirBounds) {
  char destination[8];
  memset(destination, '#', sizeof destination);
  EXPECT_EQ(vcharCopyString("abc", destination), destination + 3);
  EXPECT_EQ(std::string(destination, 5), std::string("abc\0#", 5));

  struct Case {
    const char *source;
    size_t n;
    std::string written;  // the bytes after the call, up to the first '#'
    size_t end;           // offset of the address returned
  } cases[] = {
      {"abc", 2, "ab", 2},
      {"abc", 3, "abc", 3},
      {"abc", 4, std::string("abc\0", 4), 3},
      {"abc", 7, std::string("abc\0", 4), 3},
      {"", 0, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " n=" + std::to_string(c.n));
    memset(destination, '#', sizeof destination);
    EXPECT_EQ(vcharCopyStringBounded(c.source, destination, c.n), destination + c.end);
    EXPECT_EQ(std::string(destination, c.written.size() + 1), c.written + "#");
  }

  memset(destination, '#', sizeof destination);
  EXPECT_EQ(vcharCopyBytesBounded("abcdef", 6, destination, 4), destination + 4);
  EXPECT_EQ(std::string(destination, 5), "abcd#");
  char overlap[] = "abcdef";
  EXPECT_EQ(vcharCopyBytes(overlap, 4, overlap + 2), overlap + 6);
  EXPECT_STREQ(overlap, "ababcd");
  EXPECT_EQ(vcharLengthBounded("abcdef", 4), 4u);
  EXPECT_EQ(vcharLengthBounded("ab", 4), 2u);
  const char bytes[] = {'x', 0, 'y', 'z'};
  EXPECT_EQ(vcharFindByte(bytes, 4, 'z'), bytes + 3);
  EXPECT_EQ(vcharFindByte(bytes, 3, 'z'), nullptr);
}

TEST_F(StrTest, BoundedScribeCopyFillsTheRoomAndTerminatesOnlyWhenRoomIsLeft) {
  struct Case {
    size_t room;
    std::string expected;  // the room's bytes, then the first guard byte
    size_t end;            // offset of the address returned: after the characters
  } cases[] = {
      {0, "#", 0},
      {1, "a#", 1},
      {4, "abcd#", 4},                    // across the part boundary, no room for a zero
      {6, "abcdef#", 6},                  // an exact fit writes no terminator
      {7, std::string("abcdef\0#", 8), 6},
      {9, std::string("abcdef\0##", 9), 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.room);
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    vscribe *scribe = vscribeCatenate(owning("ab"), owning("cdef"), nullptr);
    char *end = static_cast<char *>(vcharCopyScribeBounded(scribe, buffer, c.room));
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    EXPECT_EQ(end, buffer + c.end);
  }
  // Wider characters: as much of the terminator as fits.
  static const vscribeOps wideOps = {
      [](vscribe *scribe, void *d, size_t maximum) -> void * {
        size_t n = scribe->length < maximum ? scribe->length : maximum;
        memcpy(d, scribe->data, 2 * n);
        return static_cast<char *>(d) + 2 * n;
      },
      [](vscribe *scribe, size_t maximum) -> size_t { return scribe->length < maximum ? scribe->length : maximum; },
      nullptr, 2};
  static const char wideText[] = {'x', 'X', 'y', 'Y'};
  struct WideCase {
    size_t room;
    std::string expected;
    size_t end;
  } wideCases[] = {
      {1, std::string("\0#", 2), 0},
      {3, std::string("xX\0#", 4), 2},
      {5, std::string("xXyY\0#", 6), 4},
      {6, std::string("xXyY\0\0#", 7), 4},
  };
  for (const WideCase &c : wideCases) {
    SCOPED_TRACE(c.room);
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    vscribe *wide = vscribeCreate(&wideOps);
    wide->data = const_cast<char *>(wideText);
    wide->length = 2;
    char *end = static_cast<char *>(vcharCopyScribeBounded(wide, buffer, c.room));
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    EXPECT_EQ(end, buffer + c.end);
  }
}

TEST_F(StrTest, ScribeDrainsIntoBuffers) {
  char buffer[16];
  memset(buffer, '#', sizeof buffer);
  char *end = vcharCopyScribe(vscribeString("abc"), buffer);
  EXPECT_EQ(end, buffer + 3);
  EXPECT_STREQ(vcharAppendScribe(buffer, owning("de")) - 5, "abcde");

  vstr *text = static_cast<vstr *>(vcharStringFromScribe(vscribeRepeat('r', 3)));
  EXPECT_STREQ(text, "rrr");
  vcharFreeString(text);

  char *copy = vcharDuplicate("dup");
  EXPECT_STREQ(copy, "dup");
  vmemFree(copy);
}

TEST_F(StrTest, FoldedComparisonIgnoresCaseAndAccents) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"\xC9" "COLE", "ecole", 0},   // accented capital E
      {"ecole", "\xC9" "COLE", 0},   // the accent on the right
      {"\xE9" "cole", "\xC9" "cole", 0},  // on both sides, cases apart
      {"Stra\xDF" "e", "STRA\xDF" "E", 0},
      {"\xC5ngstr\xF6m", "angstrom", 0},
      {"ANGSTROM", "\xC5ngstr\xF6m", 0},
      {"\x8A" "a", "sa", 0},  // S with caron, outside the Latin-1 rows
      {"sa", "\x9A" "A", 0},
      {"y", "\x9F", 0},  // capital Y with diaeresis lowers to 0xFF, then y
      // Ordered by the plain letters: e before f whichever side has the
      // accent (unfolded, 0xE9 would sort after f).
      {"\xE9", "f", -1},
      {"f", "\xE9", 1},
      {"abc", "abd", -1},
      {"abc", "ab", 1},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int result = vcharCompareFolded(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  EXPECT_EQ(vcharCompareFoldedBounded("ABCx", "abcy", 3), 0);
  EXPECT_LT(vcharCompareFoldedBounded("ABCx", "abcy", 4), 0);
  EXPECT_EQ(vcharCompareFoldedBounded("ecolx", "\xC9" "COLE", 4), 0);
  EXPECT_GT(vcharCompareFoldedBounded("ecolx", "\xC9" "COLE", 5), 0);
  // Every character compares equal to its folded form, on either side.
  for (int c = 1; c < 256; c++) {
    const char text[2] = {(char)c, 0}, folded[2] = {(char)vcharFold(c), 0};
    EXPECT_EQ(vcharCompareFolded(text, folded), 0) << c;
    EXPECT_EQ(vcharCompareFolded(folded, text), 0) << c;
  }
}

// Prints into a temporary file and returns what arrived.
template <class Body>
std::string printed(Body body) {
  FILE *file = tmpfile();
  vdebugStream *stream = vdebugStreamFromFile(file);
  body(stream);
  vdebugFflush(stream);
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  fclose(file);
  return text;
}

TEST_F(StrTest, PrintingTextAndScribes) {
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintString(nullptr, s); }), "<null>");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintString("text", s); }), "text");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintSized(nullptr, 3, s); }), "<null>");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintSized(nullptr, 0, s); }), "");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintSized("abcdef", 3, s); }), "abc");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintScribe(owning("owned"), s); }), "owned");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintScribe(vscribeRepeat('r', 4), s); }), "rrrr");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintScribe(vscribeRepeat('R', 300), s); }), std::string(300, 'R'));
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintScribeInternal(vscribeRepeat('i', 4), s); }), "iiii");
  EXPECT_EQ(printed([](vdebugStream *s) { vcharPrintScribeInternal(vscribeRepeat('I', 999), s); }),
            std::string(999, 'I'));
}

TEST_F(StrTest, PrintingAWideScribeRaisesArgAndConsumesIt) {
  static const vscribeOps wideOps = {
      [](vscribe *, void *d, size_t) -> void * { return d; }, [](vscribe *, size_t) -> size_t { return 0; },
      [](vscribe *scribe) { vstrDestroy(static_cast<vstr *>(scribe->data)); }, 2};
  vscribe *wide = vscribeCreate(&wideOps);
  wide->data = make("owned by the wide scribe");
  EXPECT_EQ(printed([&](vdebugStream *s) { EXPECT_EQ(raised([&] { vcharPrintScribe(wide, s); }), &vexArgClass); }),
            "");
}

}  // namespace
