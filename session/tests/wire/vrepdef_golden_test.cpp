// Value encoding: every kind written to exactly its bytes and read back,
// the other forms a peer may send, argument lists, and dictionaries that a
// reader leaves half read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "session/tests/wire/wire_test.h"
#include "session/values/vdatatagcell.h"

namespace {

using namespace wiretest;

using GoldenTest = WireTest;

// The value is a function because each row builds it twice: one goes to the writer, a second is
// compared with what the reader made. The bytes serve both ways, as the expected output and as the
// reader's input.
struct Golden {
  const char *name;
  vdatatag *datatag;
  std::function<vinstance *()> value;
  Bytes bytes;
};

// Each value is written to exactly its bytes, and those bytes read back
// into a native value hold the same value.
TEST_F(GoldenTest, EveryKindWritesItsBytesAndReadsThemBack) {
  // An Array states its element type and count once, and the elements follow bare at that type's
  // width. The Shorts 1, -2 and 300 give 50 15 03, then 01 00, FE FF and 2C 01.
  vdatatag *arrayOfShort = arrayOf(vdatatagSHORT);
  vdatatag *arrayOfByte = arrayOf(vdatatagBYTE);
  vdatatag *arrayOfString = arrayOf(vdatatagSTRING);
  vdatatag *arrayOfCharacter = arrayOf(vdatatagCHARACTER);
  vdatatag *arrayOfFixed = arrayOf(vdatatagFIXED);
  // Booleans are the exception to bare elements: after 50 18 02, true and false are still written
  // as their own bytes 1C and 18.
  vdatatag *arrayOfBoolean = arrayOf(vdatatagBOOLEAN);
  // The count goes on the wire although the datatag fixes it at 2. Each Integer takes four bytes
  // here (01 00 00 00), while a lone Integer of 1 would shrink to 14 01.
  vdatatag *sizedArray = sizedArrayOf(vdatatagINTEGER, 2);
  vdatatag *twoBytes = sizedOpaque(2);
  // A null Pointer is the single byte 18. Any other is 1C followed by its target, so a pointer to
  // 5 gives 1C 14 05.
  vdatatag *pointer = pointerTo(P(vdatatagINTEGER));
  // The datatag already declares the type of "n", so the entry carries only name and value: 4 + 2
  // = 6 bytes, the length 06. In an EncodedDictionary the same entry also carries 1C and a 13-byte
  // type reference, which makes 20 bytes, the length 14 in hexadecimal.
  vdatatag *dictionary = make(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, N("n"), P(vdatatagINTEGER));
  // A Compound has no header or count. Its members follow each other in order, each in its own
  // shortest form, so the Short 3 and the Integer 4 give 14 03 14 04.
  vdatatag *compound = compoundOf(P(vdatatagSHORT), P(vdatatagINTEGER));
  vdatatag *choice = make(vdatatagUNION);
  // The number given with each member is what travels to select it, as four bytes. The row below
  // picks 2, so 02 00 00 00 comes before the string.
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 2);
  // A datatag with a group is sent as its group and name, not its structure.
  // UngroupedDatatagTravelsAsItsDefinition covers the other form.
  vdatatag *t = groupedT();
  // Elements of an EncodedArray carry their own types, but a type equal to the one before is not
  // repeated. In the row 1, 2, "x" the first Integer has 1C and a reference, the second just 18,
  // and the String 1C and a reference again.
  vdatatag *encodedArray = encoded("EncodedArray");
  vdatatag *encodedDictionary = encoded("EncodedDictionary");
  // ASSERT leaves the test here, so that no row runs with a datatag that was not found.
  ASSERT_NE(encodedArray, nullptr);
  ASSERT_NE(encodedDictionary, nullptr);

  // Both lengths are the first that no longer fit the narrower length field. 255 is the most one
  // byte holds, so 256 moves the type byte from 44 to 45 with a two-byte length, and 65536 moves
  // it to 46 with a four-byte one.
  std::string x256(256, 'x'), y65536(65536, 'y');
  Bytes bytes300;
  // The values wrap after 255, so byte 299 is 43. The count 300 is 0x012C, which needs the
  // two-byte form 51 .. 2C 01 instead of 50.
  for (int i = 0; i < 300; ++i) bytes300.push_back(static_cast<uint8_t>(i));
  auto integers300 = [] {
    vinstance *array = vscrapNativeArrayCreate();
    vscrapArraySetCount(stackOf(array), 300);
    // The cast to int8_t keeps each value within a signed Byte while leaving the same bits as
    // bytes300: index 200 becomes -56, which is written as C8, just as 200 is there.
    for (uint32_t i = 0; i < 300; ++i) vscrapArraySetAt(stackOf(array), i, nativeInteger(static_cast<int8_t>(i)));
    return array;
  };
  // With a single entry, the expected bytes cannot depend on the order in which a dictionary is
  // walked.
  auto dict = [](const char *name, vinstance *value) {
    vinstance *made = nativeDictionary();
    put(made, name, value);
    return made;
  };

  // Integers take the shortest form the writer has for them: 127 fits 14 7F, 128 needs two bytes,
  // 15 80 00, and 70000 is 0x00011170, written low byte first as 16 70 11 01 00. The lower edge is
  // not symmetrical, as -128 is written in two bytes although one could hold it. A change in these
  // widths alters the wire form even if values still read back correctly.
  const Golden cases[] = {
      {"Integer 127", P(vdatatagINTEGER), [] { return vdatatagCreateValueScrap(P(vdatatagINTEGER), 127); }, {0x14, 0x7F}},
      {"Integer 128", P(vdatatagINTEGER), [] { return vdatatagCreateValueScrap(P(vdatatagINTEGER), 128); },
       {0x15, 0x80, 0x00}},
      {"Integer -128", P(vdatatagINTEGER), [] { return vdatatagCreateValueScrap(P(vdatatagINTEGER), -128); },
       {0x15, 0x80, 0xFF}},
      {"Integer 70000", P(vdatatagINTEGER), [] { return nativeInteger(70000); }, {0x16, 0x70, 0x11, 0x01, 0x00}},
      {"UnsignedInteger 65535", P(vdatatagUNSIGNED_INTEGER),
       [] { return vdatatagCreateValueScrap(P(vdatatagUNSIGNED_INTEGER), 65535); }, {0x11, 0xFF, 0xFF}},
      {"UnsignedInteger max", P(vdatatagUNSIGNED_INTEGER),
       [] { return vdatatagCreateValueScrap(P(vdatatagUNSIGNED_INTEGER), UINT32_MAX); },
       {0x12, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Byte -1", P(vdatatagBYTE), [] { return vdatatagCreateValueScrap(P(vdatatagBYTE), -1); }, {0x14, 0xFF}},
      {"UnsignedByte 200", P(vdatatagUNSIGNED_BYTE), [] { return vdatatagCreateValueScrap(P(vdatatagUNSIGNED_BYTE), 200); },
       {0x10, 0xC8}},
      {"Boolean true", P(vdatatagBOOLEAN), [] { return nativeBoolean(true); }, {0x1C}},
      {"Boolean false", P(vdatatagBOOLEAN), [] { return nativeBoolean(false); }, {0x18}},
      {"Character", P(vdatatagCHARACTER), [] { return nativeCharacter('A'); }, {0x15, 0x41, 0x03}},
      {"Longlong -2", P(vdatatagLONGLONG), [] { return nativeLonglong(-2); },
       {0x17, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"UnsignedLonglong", P(vdatatagUNSIGNED_LONGLONG), [] { return nativeLonglong(int64_t{1} << 40); },
       {0x13, 0, 0, 0, 0, 0, 0x01, 0, 0}},
      {"Fixed 1.5", P(vdatatagFIXED), [] { return nativeFixed(0x18000); }, {0x22, 0x00, 0x80, 0x01, 0x00}},
      {"SingleFloat 1", P(vdatatagSINGLE_FLOAT), [] { return vdatatagCreateValueScrap(P(vdatatagSINGLE_FLOAT), 1.0); },
       {0x34, 0x00, 0x00, 0x80, 0x3F}},
      {"DoubleFloat 1", P(vdatatagDOUBLE_FLOAT), [] { return nativeFloat(1.0); },
       {0x35, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"empty string", P(vdatatagSTRING), [] { return nativeString(""); }, {0x44, 0x03, 0x00}},
      {"256-byte string", P(vdatatagSTRING), [&] { return nativeString(x256.c_str()); },
       Bytes{0x45, 0x03, 0x00, 0x01} + chars(x256)},
      {"65536-byte string", P(vdatatagSTRING), [&] { return nativeString(y65536.c_str()); },
       Bytes{0x46, 0x03, 0x00, 0x00, 0x01, 0x00} + chars(y65536)},
      {"Tag", P(vdatatagTAG), [] { return nativeTag("Port"); }, str("Port")},
      {"no tag", P(vdatatagTAG), [] { return nativeTag(nullptr); }, {0x44, 0x00, 0x00}},
      {"Opaque", P(vdatatagOPAQUE), [] { return nativeBlock({1, 2, 3}); }, {0x50, 0x10, 0x03, 1, 2, 3}},
      {"Opaque of 300", P(vdatatagOPAQUE), [&] { return nativeBlock(bytes300); },
       Bytes{0x51, 0x10, 0x2C, 0x01} + bytes300},
      {"SizedOpaque", twoBytes, [] { return nativeBlock({9, 8}); }, {0x50, 0x10, 0x02, 9, 8}},
      {"Datatag Integer", P(vdatatagDATATAG), [] { return nativeDatatag(P(vdatatagINTEGER)); },
       primitiveRef(vdatatagINTEGER)},
      {"Datatag of group g named t", P(vdatatagDATATAG), [&] { return nativeDatatag(t); },
       Bytes{0x1C} + str("g") + Bytes{0x1C} + str("t")},
      {"null Pointer", pointer, [] { return nativePointer(nullptr); }, {0x18}},
      {"Pointer", pointer, [] { return nativePointer(nativeInteger(5)); }, {0x1C, 0x14, 0x05}},
      {"Array of 3 Short", arrayOfShort,
       [] { return nativeArray(nativeInteger(1), nativeInteger(-2), nativeInteger(300)); },
       {0x50, 0x15, 0x03, 0x01, 0x00, 0xFE, 0xFF, 0x2C, 0x01}},
      {"Array of 300 Byte", arrayOfByte, integers300, Bytes{0x51, 0x14, 0x2C, 0x01} + bytes300},
      {"Array of String", arrayOfString, [] { return nativeArray(nativeString("a"), nativeString("bc")); },
       Bytes{0x50, 0x45, 0x02} + str("a") + str("bc")},
      {"Array of Character", arrayOfCharacter, [] { return nativeArray(nativeCharacter('h'), nativeCharacter('i')); },
       {0x50, 0x15, 0x02, 'h', 0x03, 'i', 0x03}},
      {"Array of Fixed", arrayOfFixed, [] { return nativeArray(nativeFixed(0x10000)); },
       {0x50, 0x21, 0x01, 0x00, 0x00, 0x01, 0x00}},
      {"Array of Boolean", arrayOfBoolean, [] { return nativeArray(nativeBoolean(true), nativeBoolean(false)); },
       {0x50, 0x18, 0x02, 0x1C, 0x18}},
      {"SizedArray", sizedArray, [] { return nativeArray(nativeInteger(1), nativeInteger(2)); },
       {0x50, 0x16, 0x02, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"Scrap holding Integer 5", P(vdatatagSCRAP), [] { return nativeScrapOf(nativeInteger(5)); },
       Bytes{0x56, 0x0F, 0x00, 0x00, 0x00} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, 0x05}},
      {"EncodedArray", encodedArray,
       [] { return nativeArray(nativeInteger(1), nativeInteger(2), nativeString("x")); },
       Bytes{0x56, 0x03, 0x00, 0x00, 0x00, 0x1C} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, 0x01, 0x18, 0x14, 0x02, 0x1C} +
           primitiveRef(vdatatagSTRING) + str("x")},
      {"Dictionary", dictionary, [&] { return dict("n", nativeInteger(7)); },
       Bytes{0x60, 0x06, 0x00, 0x00, 0x00} + str("n") + Bytes{0x14, 0x07}},
      {"EncodedDictionary", encodedDictionary, [&] { return dict("n", nativeInteger(7)); },
       Bytes{0x64, 0x14, 0x00, 0x00, 0x00} + str("n") + Bytes{0x1C} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, 0x07}},
      {"Compound", compound, [] { return nativeCompoundOf(vnatscrapCompound(), nativeInteger(3), nativeInteger(4)); },
       {0x14, 0x03, 0x14, 0x04}},
      {"Union", choice, [] { return nativeUnion(2, nativeString("ok")); },
       Bytes{0x63, 0x02, 0x00, 0x00, 0x00} + str("ok")},
  };
  for (const Golden &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes written = encode(c.datatag, c.value());
    // Compared as hex text so that a failure shows the differing bytes.
    EXPECT_EQ(hex(written), hex(c.bytes));
    // The reader is given the row's bytes, not the ones just written. A mistake made alike by
    // writer and reader therefore cannot cancel out.
    Scrap decoded(decode(c.datatag, c.bytes));
    Scrap expected(c.value());
    EXPECT_TRUE(sameValue(decoded.get(), expected.get()));
  }
}

// Datatags a reference names by group keep their identity; an ungrouped
// one travels as its definition and is read back as a new datatag of the
// same structure, which the receiver owns.
TEST_F(GoldenTest, UngroupedDatatagTravelsAsItsDefinition) {
  vdatatag *arrayOfShort = arrayOf(vdatatagSHORT);
  // Where a grouped datatag starts with 1C and its group, this one starts with 18. What identifies
  // it is the text "vdatatagArrayScrap" and the reference to its element type.
  Bytes expected = Bytes{0x18, 0x18, 0x50} + str("vdatatagArrayScrap") + primitiveRef(vdatatagSHORT);
  EXPECT_EQ(hex(encode(P(vdatatagDATATAG), nativeDatatag(arrayOfShort))), hex(expected));
  Scrap decoded(decode(P(vdatatagDATATAG), expected));
  vdatatag *read = slot(decoded.get(), vabstractDatatag(), vabstractDatatagSLOT_GET);
  ASSERT_NE(read, nullptr);
  // The Array must be a new object of equal structure, whereas its element Short, checked below by
  // pointer, must be the very same primitive datatag that this process already has.
  EXPECT_NE(read, arrayOfShort);
  EXPECT_EQ(read->group, nullptr);
  EXPECT_TRUE(sameDatatag(read, arrayOfShort));
  EXPECT_EQ(vdatatagGetArrayElement(read), P(vdatatagSHORT));
  // Releasing also empties the holder, as the next line checks, so the pointer in read must not be
  // used from here on.
  _vrepdefReleaseDatatags(decoded.get());
  EXPECT_EQ(slot(decoded.get(), vabstractDatatag(), vabstractDatatagSLOT_GET), nullptr);
}

// "No string" is its own value, not an empty one.
TEST_F(GoldenTest, NoStringReadsAsNone) {
  Block block;
  Scrap wire(vrepdefCreateScrap(block.get(), P(vdatatagSTRING)));
  // Both calls pass length 0, and only the pointer tells them apart. The difference on the wire is
  // the second byte, 00 for no string and 03 for an empty one.
  _vrepdefWriteString(wire.get(), nullptr, 0);
  _vrepdefWriteString(wire.get(), "", 0);
  // The bytes are checked before the reads below, since reading consumes them from the block.
  EXPECT_EQ(hex(block.contents()), hex({0x44, 0x00, 0x00, 0x44, 0x03, 0x00}));
  // The strings come back in the order they were written, so the null one has to be read first.
  EXPECT_EQ(_vrepdefReadString(wire.get()), nullptr);
  vscribe *empty = _vrepdefReadString(wire.get());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(drain(empty), "");
}

// The forms a peer may send beside the ones written here: other widths,
// most significant byte first (bit 3), other character sets, signedness
// from the type byte.
TEST_F(GoldenTest, ReaderTakesEveryFormAPeerMaySend) {
  // Only reading is tested here. The writer would choose its own form for these values, so each
  // row checks the decoded value and does not encode it again.
  struct Case {
    const char *name;
    int kind;
    Bytes bytes;
    std::function<void(vinstance *)> check;
  };
  // These helpers return a function that runs later, in the loop over the cases. It has to capture
  // the expected value by copy, because the helper's parameter is gone by then.
  auto integer = [](int32_t expected) { return [=](vinstance *v) { EXPECT_EQ(integerOf(v), expected); }; };
  // Exact comparison is sound here because 1.0 and 1.5 have exact binary forms in both single and
  // double precision.
  auto real = [](double expected) { return [=](vinstance *v) { EXPECT_EQ(floatOf(v), expected); }; };
  auto text = [](std::string expected) { return [=](vinstance *v) { EXPECT_EQ(stringOf(v), expected); }; };
  // The code is compared as an int, so that 0xE9 stays 233 whatever the sign of char. Codes in
  // other character sets are translated: 8E in Mac Roman and 2122 in 16-bit Unicode arrive as E9
  // and 99.
  auto character = [](int expected) {
    return [=](vinstance *v) { EXPECT_EQ(slot(v, vscrapGetCharacterClass(), vscrapCharacterSLOT_GET), expected); };
  };
  // A vfixed holds the number times 65536, so 1.5 is 0x18000.
  auto fixed = [](vfixed expected) {
    return [=](vinstance *v) { EXPECT_EQ(slot(v, vscrapGetFixedClass(), vscrapFixedSLOT_GET), expected); };
  };
  // Bit 3 turns 16 into 1E, after which 00 00 01 02 reads as 1 * 256 + 2 = 258. Signedness decides
  // how a short form widens: the unsigned byte FF gives 255, while a full unsigned word FFFFFFFF
  // keeps its bits and shows as -1 in an Integer. Forms wider than the value are cut in a fixed
  // place: an eight-byte Fixed uses its middle four bytes (00 80 01 00), a twelve-byte Double its
  // first eight. An eight-byte Integer is not cut but gives 0.
  const Case cases[] = {
      {"signed -1", vdatatagINTEGER, {0x16, 0xFF, 0xFF, 0xFF, 0xFF}, integer(-1)},
      {"unsigned word", vdatatagINTEGER, {0x12, 0xFF, 0xFF, 0xFF, 0xFF}, integer(-1)},
      {"unsigned byte zero-extended", vdatatagINTEGER, {0x10, 0xFF}, integer(255)},
      {"signed short", vdatatagINTEGER, {0x15, 0x00, 0x80}, integer(-32768)},
      {"most significant first", vdatatagINTEGER, {0x1E, 0x00, 0x00, 0x01, 0x02}, integer(258)},
      {"eight bytes give 0", vdatatagINTEGER, {0x17, 1, 2, 3, 4, 5, 6, 7, 8}, integer(0)},
      {"Longlong most significant first", vdatatagLONGLONG, {0x1F, 0, 0, 0, 0, 0, 0, 0x01, 0x02},
       [](vinstance *v) { EXPECT_EQ(slot(v, vabstractLonglong(), vabstractLonglongSLOT_GET), 258); }},
      {"Fixed most significant first", vdatatagFIXED, {0x2A, 0x00, 0x01, 0x80, 0x00}, fixed(0x18000)},
      {"Fixed of eight bytes", vdatatagFIXED, {0x23, 0xAA, 0xBB, 0x00, 0x80, 0x01, 0x00, 0xCC, 0xDD}, fixed(0x18000)},
      {"Double most significant first", vdatatagDOUBLE_FLOAT, {0x3D, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, real(1.0)},
      {"Double in twelve bytes", vdatatagDOUBLE_FLOAT, {0x36, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 9, 9, 9, 9}, real(1.0)},
      {"Single read as a real", vdatatagDOUBLE_FLOAT, {0x34, 0x00, 0x00, 0xC0, 0x3F}, real(1.5)},
      {"Character without a set", vdatatagCHARACTER, {0x10, 'z'}, character('z')},
      {"Character, set in the high byte", vdatatagCHARACTER, {0x15, 0xE9, 0x02}, character(0xE9)},
      {"Character, most significant first", vdatatagCHARACTER, {0x1D, 0x03, 'q'}, character('q')},
      {"Character in 16-bit Unicode", vdatatagCHARACTER, {0x16, 0x22, 0x21, 0x00, 0x05}, character(0x99)},
      {"Character in Mac Roman", vdatatagCHARACTER, {0x15, 0x8E, 0x04}, character(0xE9)},
      {"String without a set byte", vdatatagSTRING, {0x40, 0x02, 'o', 'k'}, text("ok")},
      {"String length most significant first", vdatatagSTRING, {0x4D, 0x03, 0x00, 0x02, 'o', 'k'}, text("ok")},
      {"String in ISO 8859-1", vdatatagSTRING, {0x44, 0x02, 0x01, 0xE9}, text("\xE9")},
      {"String in Mac Roman", vdatatagSTRING, {0x44, 0x04, 0x01, 0x8E}, text("\xE9")},
      {"String of length code 3", vdatatagSTRING, {0x47, 0x03}, text("")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scrap decoded(decode(P(c.kind), c.bytes));
    c.check(decoded.get());
  }

  // Unsigned into an UnsignedInteger cell: the whole word.
  Block block(Bytes{0x12, 0xFF, 0xFF, 0xFF, 0xFF});
  Scrap wire(vrepdefCreateScrap(block.get(), P(vdatatagUNSIGNED_INTEGER)));
  // Starts at 0 so that a read which never reaches the cell fails the check. The same bytes gave
  // -1 in the table above, where the value was fetched as a signed integer.
  uint32_t word = 0;
  Scrap cell(vdatatagCreateBoundScrap(P(vdatatagUNSIGNED_INTEGER), &word));
  vrepdefDecode(wire.get(), cell.stack());
  EXPECT_EQ(word, 4294967295u);
}

// A dictionary whose length is written most significant byte first.
TEST_F(GoldenTest, DictionaryLengthMostSignificantFirst) {
  vdatatag *encodedDictionary = encoded("EncodedDictionary");
  Bytes entry = str("k") + Bytes{0x1C} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, 0x09};
  // 6C is 64 with bit 3 set, so the 20 bytes of the entry are announced as 00 00 00 14. The bit
  // concerns this length alone: the entry inside keeps its usual order. The cast needs the entry
  // to stay below 256 bytes.
  Bytes bytes = Bytes{0x6C, 0x00, 0x00, 0x00, static_cast<uint8_t>(entry.size())} + entry;
  Scrap decoded(decode(encodedDictionary, bytes));
  Scrap expected(nativeDictionary());
  put(expected.get(), "k", nativeInteger(9));
  EXPECT_TRUE(sameValue(decoded.get(), expected.get()));
}

// The arguments of "Switch Nested Contexts" (window id, context names, the
// help rectangle), from the caller's values to the handler's out-locations.
TEST_F(GoldenTest, ArgumentListFromValuesToOutLocations) {
  vdatatag *contexts = arrayOf(vdatatagSTRING);
  // The four Shorts follow the layout of vrect, which is passed by address on both sides.
  vdatatag *rect = compoundOf(P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT));
  vdatataglist signature;
  vdatataglistInit(&signature);
  vdatataglistAppend(&signature, P(vdatatagINTEGER));
  vdatataglistAppend(&signature, contexts);
  vdatataglistAppend(&signature, rect);

  Text intro("intro"), setup("setup");
  vstr *names[] = {intro.text, setup.text};
  vrect where{1, 2, 300, -4};
  // Three datatags take four arguments: -1 is the Integer, the count 2 and the names together are
  // the Array, and the address of the rectangle is the Compound. The order must match the
  // signature, as the encoder draws the arguments by it.
  auto packed = vargPack(-1, 2, static_cast<void *>(names), &where);
  varglist values = packed.list();
  Bytes bytes = encodeList(&signature, vdatatagCreateArgumentEncoder(&signature, &values));
  // The rectangle's members shrink one by one: 1 and 2 take one byte each, 300 takes two (15 2C
  // 01), and -4 takes one again (14 FC).
  Bytes expected = Bytes{0x14, 0xFF, 0x50, 0x45, 0x02} + str("intro") + str("setup") +
                   Bytes{0x14, 0x01, 0x14, 0x02, 0x15, 0x2C, 0x01, 0x14, 0xFC};
  EXPECT_EQ(hex(bytes), hex(expected));

  int32_t window = 0, count = 0;
  // The reader makes the array of names itself, so its out-location is the address of this
  // pointer.
  vstr **received = nullptr;
  vrect got{};
  auto outs = vargPack(&window, &count, static_cast<void *>(&received), &got);
  varglist locations = outs.list();
  Scrap decoder(vdatatagCreateArgumentDecoder(&signature, &locations));
  Block block(bytes);
  Scrap wire(vrepdefCreateListScrap(block.get(), &signature));
  vrepdefDecode(wire.get(), decoder.stack());
  // The list has no trailer to check, so an empty block is the proof that the decoder took exactly
  // what was encoded.
  EXPECT_EQ(vblockGetSize(block.get()), 0u);
  EXPECT_EQ(window, -1);
  // ASSERT, because the next lines index two elements.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(received[0], vstrLength(received[0])), "intro");
  EXPECT_EQ(std::string(received[1], vstrLength(received[1])), "setup");
  EXPECT_EQ(got.width, 300);
  // The single byte FC has to be widened with its sign, or the height would be 252.
  EXPECT_EQ(got.height, -4);
  // Strings and array both belong to the caller now. The strings go first, since their pointers
  // lie in the array.
  for (int i = 0; i < count; ++i) vstrDestroy(received[i]);
  vmemFree(received);
  vdatataglistFree(&signature);
}

// A dictionary is skipped to its end however much of it was read: when the
// reader stops half way, and when converting an entry fails half way; the
// value after it then reads correctly.
TEST_F(GoldenTest, DictionaryLeftHalfReadIsSkipped) {
  vdatatag *encodedDictionary = encoded("EncodedDictionary");
  Bytes entries = str("a") + Bytes{0x1C} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, 0x01} + str("b") + Bytes{0x1C} +
                  primitiveRef(vdatatagSTRING) + str("two") + str("c") + Bytes{0x1C} + primitiveRef(vdatatagINTEGER) +
                  Bytes{0x14, 0x03};
  // The Integer 99 behind the dictionary is the probe: it reads correctly only if the block stands
  // exactly at the dictionary's end. The length is put in one byte followed by three zeros, so the
  // entries must stay below 256 bytes in all.
  Bytes message = Bytes{0x64, static_cast<uint8_t>(entries.size()), 0, 0, 0} + entries + Bytes{0x14, 99};

  // Read one entry, then finish.
  {
    Block block(message);
    Scrap wire(vrepdefCreateScrap(block.get(), encodedDictionary));
    vinstance *items = vscrapCompoundIteratorCreate(wire.stack());
    ASSERT_TRUE(vscrapIteratorNext(items));
    EXPECT_EQ(vscrapIteratorKey(items), N("a"));
    Scrap first(vscrapIteratorValue(items));
    Scrap one(vscrapNativeTypeableCreate());
    // Converting takes the value of "a" off the block, so "b" and "c" are what is left unread.
    convert(first.get(), one.get());
    EXPECT_EQ(integerOf(one.get()), 1);
    // Ending the iteration is what skips the remaining entries. It has to come before the next
    // read, which would otherwise start at the name "b".
    vscrapIteratorDestroy(items);
    // The same block needs a second scrap here, because the first one is tied to the dictionary's
    // datatag.
    Scrap next(vrepdefCreateScrap(block.get(), P(vdatatagINTEGER)));
    Scrap after(vscrapNativeTypeableCreate());
    vrepdefDecode(next.get(), after.stack());
    EXPECT_EQ(integerOf(after.get()), 99);
  }

  // Into a Dictionary of three Integers: "b" holds a String and fails.
  {
    vdatatag *integers = make(vdatatagDICTIONARY);
    // All three names exist in the target, so "b" is refused for its type and not for being
    // unknown.
    for (const char *name : {"a", "b", "c"}) vdatatagDictSet(integers, N(name), P(vdatatagINTEGER));
    vdict stored;
    Scrap target(vdatatagCreateBoundScrap(integers, &stored));
    Block block(message);
    Scrap wire(vrepdefCreateScrap(block.get(), encodedDictionary));
    // "a" is stored before "b" raises, so the failure comes in the middle of an entry, with "c"
    // not yet reached.
    EXPECT_NE(raisedRecord([&] { vrepdefDecode(wire.get(), target.stack()); }).cls, nullptr);
    // While a dictionary is read, the block's end is held at the end of its entries. If a failure
    // left it there, the 99 behind them would be out of reach.
    EXPECT_EQ(block.get()->end, message.size()) << "the block's end was not given back";
    Scrap next(vrepdefCreateScrap(block.get(), P(vdatatagINTEGER)));
    Scrap after(vscrapNativeTypeableCreate());
    vrepdefDecode(next.get(), after.stack());
    EXPECT_EQ(integerOf(after.get()), 99);
    // The dictionary is destroyed although the decoding failed, since entries may already have
    // been stored in it.
    vdictDestroy(&stored);
  }
}

}  // namespace

namespace {

using RefusalTest = WireTest;

// The wire is read and written in order: a dictionary's entries cannot be
// looked up or removed, and a list or compound cannot be cleared or added
// to (values go into them item by item).
TEST_F(RefusalTest, OperationsOutOfOrderAreRefused) {
  // All three scraps share this one empty block, so the size check at the end covers every
  // operation at once.
  Block block;
  Scrap dictionary(vrepdefCreateScrap(block.get(), encoded("EncodedDictionary")));
  vdatatag *members = compoundOf(P(vdatatagINTEGER));
  Scrap compound(vrepdefCreateScrap(block.get(), members));
  vdatataglist list;
  vdatataglistInit(&list);
  vdatataglistAppend(&list, P(vdatatagINTEGER));
  Scrap arguments(vrepdefCreateListScrap(block.get(), &list));
  // The operations are only stored here and run one by one in the loop, each under its own
  // raisedRecord, so one refusal does not keep the next from being tried.
  const std::function<void()> refused[] = {
      [&] { slot(dictionary.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_GET, N("k")); },
      [&] { slot(dictionary.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_REMOVE, N("k")); },
      [&] { slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_CLEAR); },
      [&] { slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(1)); },
      [&] { slot(arguments.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_CLEAR); },
      [&] { slot(arguments.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(1)); },
  };
  for (const auto &operation : refused) EXPECT_EQ(raisedRecord(operation).cls, &vscrapUnimplementedClass);
  // A refusal must come before anything is written: a partial item left in the block would put a
  // peer's reading out of step.
  EXPECT_EQ(vblockGetSize(block.get()), 0u);
  vdatataglistFree(&list);
}

}  // namespace
