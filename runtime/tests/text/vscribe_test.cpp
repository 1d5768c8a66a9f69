// Scribes: the kinds, compounds, the readers and the consumption rules.
#include "runtime/vscribe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/types.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

// A scribe kind of 16-bit characters over a counted run, as a converter
// would make with vscribeCreate.
void *wideCopy(vscribe *scribe, void *destination, size_t maximum) {
  // The maximum counts characters, while memcpy and the returned end pointer work in bytes, hence
  // the factor 2.
  size_t n = scribe->length < maximum ? scribe->length : maximum;
  memcpy(destination, scribe->data, 2 * n);
  return static_cast<char *>(destination) + 2 * n;
}
size_t wideLength(vscribe *scribe, size_t maximum) { return scribe->length < maximum ? scribe->length : maximum; }
// The destroy entry is null because the characters are borrowed. The last field is the size of one
// character in bytes.
const vscribeOps wideOps = {wideCopy, wideLength, nullptr, 2};

// The scribe keeps only a pointer, so the array must outlive it; the callers pass static arrays.
vscribe *wideScribe(const uint16_t *characters, size_t count) {
  vscribe *scribe = vscribeCreate(&wideOps);
  scribe->data = const_cast<uint16_t *>(characters);
  scribe->length = count;
  return scribe;
}

// A counted string holding `text`, owned by the scribe returned.
vscribe *owning(const char *text) {
  // strcpy also writes the closing zero, so this relies on vstrCreate leaving room for one byte
  // beyond the length asked for.
  vstr *string = vstrCreate(strlen(text));
  strcpy(string, text);
  return vstrScribe(string);
}

// Every test ends with no scribe record or part list left in use: a scribe
// consumed twice or never shows here (and owned strings under the leak
// checker).
class ScribeTest : public testing::Test {
 protected:
  // The counts are taken as a baseline instead of expecting zero, so records held from before the
  // test are not charged to it.
  void SetUp() override {
    records = vscribeCountInUse();
    lists = vscribeCountPartListsInUse();
  }
  void TearDown() override {
    EXPECT_EQ(vscribeCountInUse(), records);
    EXPECT_EQ(vscribeCountPartListsInUse(), lists);
  }
  size_t records = 0;
  size_t lists = 0;
};

// Valid only for a compound, whose data is an array of part pointers and whose length field counts
// parts, not characters.
vscribe **partsOf(vscribe *compound) { return static_cast<vscribe **>(compound->data); }

TEST_F(ScribeTest, KindsProduceTheirTextAndFlags) {
  static const char sizedBytes[] = {'a', '\0', 'b', 'c'};
  char held[] = "held";
  struct Case {
    const char *what;
    // A lambda without captures converts to this plain function pointer. The local buffer
    // therefore has to come in as a parameter, while sizedBytes is static and can be used
    // directly.
    vscribe *(*make)(char *held);
    std::string text;
    uint16_t flags;
  } cases[] = {
      {"string", [](char *h) { return vscribeString(h); }, "held", vscribeFLAG_STRING},
      {"empty string", [](char *) { return vscribeString(""); }, "", vscribeFLAG_STRING},
      {"sized with a zero", [](char *) { return vscribeSized(sizedBytes, 4); }, std::string("a\0bc", 4),
       vscribeFLAG_SIZED},
      {"literal", [](char *) { return vscribeLiteral("lit"); }, "lit", vscribeFLAG_LITERAL},
      {"sized literal", [](char *) { return vscribeSizedLiteral("literal", 3); }, "lit",
       vscribeFLAG_SIZED_LITERAL},
      {"repeat", [](char *) { return vscribeRepeat('x', 3); }, "xxx", 0},
      {"repeat of nothing", [](char *) { return vscribeRepeat(' ', 0); }, "", 0},
      {"counted string", [](char *) { return owning("owned"); }, "owned", vscribeFLAG_OWNS_STRING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vscribe *scribe = c.make(held);
    EXPECT_EQ(scribe->flags, c.flags);
    EXPECT_EQ(scribe->characterSize, 1);
    // Resident means the characters already lie in memory. A repeat makes them only while it is
    // read, and it is the kind here with no flags.
    EXPECT_EQ(vscribeIsResident(scribe), c.flags != 0);
    EXPECT_EQ(vscribeLength(scribe), c.text.size());
    EXPECT_EQ(vscribeLengthBounded(scribe, 2), std::min<size_t>(2, c.text.size()));
    // Draining consumes the scribe, so it must come after every other check on it.
    EXPECT_EQ(drain(scribe), c.text);
  }
}

TEST_F(ScribeTest, BoundedLengthDoesNotConsume) {
  vscribe *scribe = vscribeString("0123456789");
  EXPECT_EQ(vscribeLengthBounded(scribe, 4), 4u);
  EXPECT_EQ(drain(scribe), "0123456789");
}

TEST_F(ScribeTest, BoundedCopyOutWritesNoMoreThanAskedAndConsumes) {
  char buffer[8];
  // The filler shows both an overrun and an added closing zero: the fourth byte must still be '#'
  // after three characters are copied.
  memset(buffer, '#', sizeof buffer);
  char *end = static_cast<char *>(vscribeCopyOutBounded(owning("abcdef"), buffer, 3));
  EXPECT_EQ(end, buffer + 3);
  EXPECT_EQ(std::string(buffer, 4), "abc#");
}

TEST_F(ScribeTest, CompoundLengthIsTheSumAtMostTheBound) {
  vscribe *compound = vscribeCatenate(vscribeString("abc"), vscribeLiteral("def"), vscribeRepeat('g', 3), nullptr);
  EXPECT_EQ(vscribeLength(compound), 9u);
  EXPECT_EQ(vscribeLengthBounded(compound, 10), 9u);
  // The bound falls inside the second part: 3 characters from "abc" and 2 of "def" make 5.
  EXPECT_EQ(vscribeLengthBounded(compound, 5), 5u);
  EXPECT_EQ(vscribeLengthBounded(compound, 0), 0u);
  EXPECT_EQ(drain(compound), "abcdefggg");
}

TEST_F(ScribeTest, BoundedCopyOutOfACompoundCrossesAPartBoundaryAndConsumesEveryPart) {
  // Owned strings as parts: a part left unconsumed leaks its string.
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  vscribe *compound = vscribeCatenate(owning("abc"), owning("def"), nullptr);
  // Four characters take all of "abc" and one of "def". The second string is released although it
  // was only partly read.
  char *end = static_cast<char *>(vscribeCopyOutBounded(compound, buffer, 4));
  EXPECT_EQ(end, buffer + 4);
  EXPECT_EQ(std::string(buffer, 5), "abcd#");
}

TEST_F(ScribeTest, EmptyCompoundProducesNothing) {
  vscribe *compound = vscribeCatenate(nullptr);
  // With no part to take the size from, an empty compound counts as one of single-byte characters.
  EXPECT_EQ(compound->characterSize, 1);
  EXPECT_EQ(vscribeLength(compound), 0u);
  EXPECT_EQ(drain(compound), "");
}

TEST_F(ScribeTest, AppendFillsACompoundInPlaceThenNestsIt) {
  vscribe *single = vscribeString("0");
  // Appending to null answers the scribe itself, so a text can be built up in a loop that starts
  // from nothing.
  EXPECT_EQ(vscribeAppend(nullptr, single), single);
  vscribe *compound = vscribeCatenate(single, nullptr);
  static const char *digits[] = {"1", "2", "3", "4", "5"};
  // The compound starts with one part and takes five more in place, so its address stays the same
  // up to six parts.
  for (const char *d : digits) EXPECT_EQ(vscribeAppend(compound, vscribeString(d)), compound);
  ASSERT_EQ(compound->length, 6u);
  // A seventh part does not fit, so a new compound is made with two parts, the full one and "6".
  // Callers must therefore go on with the returned pointer, not the one they passed.
  vscribe *grown = vscribeAppend(compound, vscribeString("6"));
  ASSERT_NE(grown, compound);
  EXPECT_EQ(grown->length, 2u);
  EXPECT_EQ(partsOf(grown)[0], compound);
  // The length field of the new compound is 2 parts, while vscribeLength goes down into the nested
  // one and counts 7 characters.
  EXPECT_EQ(vscribeLength(grown), 7u);
  EXPECT_EQ(drain(grown), "0123456");
}

TEST_F(ScribeTest, AppendToAPlainScribeMakesACompoundOfTheTwo) {
  vscribe *first = vscribeString("ab");
  vscribe *both = vscribeAppend(first, vscribeRepeat('-', 2));
  EXPECT_NE(both, first);
  EXPECT_EQ(partsOf(both)[0], first);
  EXPECT_EQ(drain(both), "ab--");
}

TEST_F(ScribeTest, AppendOfUnequalCharacterSizesRaisesArgAndLeavesBothWithTheCaller) {
  static const uint16_t wide[] = {'h', 'i'};
  vscribe *compound = vscribeCatenate(owning("narrow"), nullptr);
  vscribe *other = wideScribe(wide, 2);
  // Unlike vscribeCatenate, a refused append consumes neither argument, so the test has to drain
  // one and destroy the other itself.
  const vexClass *got = raised([&] { vscribeAppend(compound, other); });
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(vexClassIsSubclass(got, &vexArgClass));
  // Both are still whole and usable.
  EXPECT_EQ(compound->length, 1u);
  EXPECT_EQ(drain(compound), "narrow");
  EXPECT_EQ(vscribeByteLength(other), 4u);
  vscribeDestroy(other);
}

TEST_F(ScribeTest, CompoundOfWideScribesCountsCharactersNotBytes) {
  static const uint16_t ab[] = {'a', 'b'};
  static const uint16_t cd[] = {'c', 'd'};
  vscribe *compound = vscribeAppend(wideScribe(ab, 2), wideScribe(cd, 2));
  EXPECT_EQ(compound->characterSize, 2);
  EXPECT_EQ(vscribeLength(compound), 4u);
  EXPECT_EQ(vscribeByteLength(compound), 8u);
  uint16_t out[4] = {0, 0, 0, 0};
  // The bound is 3 characters, so 6 bytes are written: 'a' and 'b' from the first part and 'c'
  // from the second. The fourth element keeps its zero.
  char *end = static_cast<char *>(vscribeCopyOutBounded(compound, out, 3));
  EXPECT_EQ(end, reinterpret_cast<char *>(out) + 6);
  EXPECT_EQ(out[2], 'c');
  EXPECT_EQ(out[3], 0);
}

TEST_F(ScribeTest, CatenateOfMixedCharacterSizesRaisesArgAndConsumesEveryScribe) {
  static const uint16_t wide[] = {'w'};
  // The caller gets no compound back and has no way to release the arguments, so the failing call
  // must. The fixture's counts show whether both were consumed.
  const vexClass *got = raised([&] { vscribeCatenate(owning("narrow"), wideScribe(wide, 1), nullptr); });
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(vexClassIsSubclass(got, &vexArgClass));
}

TEST_F(ScribeTest, LongCompoundsFromListsAndArguments) {
  // Twenty scribes and the closing null that ends the list.
  vscribe *rest[21];
  std::string expected = "first";
  static const char *words[] = {"a", "bb", "ccc", "dddd"};
  for (int i = 0; i < 20; i++) {
    rest[i] = vscribeString(words[i % 4]);
    expected += words[i % 4];
  }
  rest[20] = nullptr;
  vscribe *fromList = vscribeCatenateList(vscribeString("first"), rest);
  // The leading scribe counts as a part too, so 20 listed ones give 21.
  EXPECT_EQ(fromList->length, 21u);
  EXPECT_EQ(vscribeLength(fromList), expected.size());
  EXPECT_EQ(drain(fromList), expected);

  vscribe *fromArguments =
      vscribeCatenate(vscribeString("1"), vscribeString("2"), vscribeString("3"), vscribeString("4"),
                      vscribeString("5"), vscribeString("6"), vscribeString("7"), vscribeString("8"), nullptr);
  EXPECT_EQ(drain(fromArguments), "12345678");
  // A null first scribe with a null list is accepted and gives an empty compound.
  EXPECT_EQ(drain(vscribeCatenateList(nullptr, nullptr)), "");
}

TEST_F(ScribeTest, DestroyingAnUnreadCompoundReleasesEveryPart) {
  vscribe *inner = vscribeCatenate(owning("one"), owning("two"), nullptr);
  vscribe *outer = vscribeCatenate(inner, owning("three"), vscribeRepeat('x', 5), nullptr);
  // The inner compound gives 3 + 3 characters, "three" gives 5 and the repeat 5, together 16.
  // Measuring consumes nothing, so the destroy below still has every part to release.
  EXPECT_EQ(vscribeLength(outer), 16u);
  vscribeDestroy(outer);
  vscribeDestroy(nullptr);
}

TEST_F(ScribeTest, TakeDataHandsTheCharactersOverWithoutFreeingThem) {
  const char *text = "text";
  EXPECT_EQ(vscribeTakeData(vscribeString(text)), text);
  vstr *string = vstrCreate(3);
  strcpy(string, "str");
  // The scribe's record goes back but its string passes to the caller, who must now destroy it.
  EXPECT_EQ(vscribeTakeData(vstrScribe(string)), string);
  EXPECT_STREQ(string, "str");  // still alive: the scribe did not free it
  vstrDestroy(string);
}

TEST(ScribeTakeDataTest, TakeDataOfACompoundHandsItsPartsOverWithoutDestroyingThem) {
  // The compound forgets its part list before its destroy operation runs,
  // which must then leave the parts alone.
  vscribe *first = owning("one");
  vscribe *second = owning("two");
  // Counted once both parts exist. The compound's own record comes and goes inside the next
  // statement, so an equal count afterwards means both parts are still held.
  size_t before = vscribeCountInUse();
  vscribe **parts = static_cast<vscribe **>(vscribeTakeData(vscribeCatenate(first, second, nullptr)));
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts[0], first);
  EXPECT_EQ(parts[1], second);
  EXPECT_EQ(vscribeCountInUse(), before);  // only the compound's record went back
  EXPECT_EQ(drain(parts[0]), "one");
  EXPECT_EQ(drain(parts[1]), "two");
}

TEST_F(ScribeTest, FailedCompoundAllocationStillConsumesEveryPart) {
  // Seven parts need a heap part list; when the heap refuses it, the owned
  // strings of the parts must still be freed (the leak checker sees them).
  vscribe *parts[7];
  // The parts are made before the fault is armed; otherwise one of their own allocations could be
  // the one that fails.
  for (vscribe *&p : parts) p = owning("part");
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  const vexClass *got = raised([&] {
    vscribeCatenate(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], nullptr);
  });
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(vexClassIsSubclass(got, &vexMemoryAllocClass));
}

TEST_F(ScribeTest, FailedReadingStillConsumesTheCompound) {
  // A part that raises while read: the parts after it are destroyed too.
  static const vscribeOps failingOps = {
      [](vscribe *, void *, size_t) -> void * {
        _vexGenerate(&vexArgClass, vexSetMessage, "unreadable", vexEND);
      },
      [](vscribe *, size_t) -> size_t { return 1; }, nullptr, 1};
  // The failing part stands in the middle, so one owned string has already been read when it
  // raises and another has not been reached. Both must be released.
  vscribe *compound = vscribeCatenate(owning("before"), vscribeCreate(&failingOps), owning("after"), nullptr);
  char buffer[32];
  const vexClass *got = raised([&] { vscribeCopyOut(compound, buffer); });
  EXPECT_EQ(got, &vexArgClass);
}

}  // namespace
