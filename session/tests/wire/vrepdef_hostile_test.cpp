// Value encoding under hostile input: every malformed, truncated,
// oversized or too deeply nested value is refused with the exception that
// names its fault, and nothing it made is left behind; values the encoding
// cannot write are refused the same way. Both roads (values moved directly,
// or through a scrap per item) refuse alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "session/tests/wire/wire_test.h"

namespace {

using namespace wiretest;

using HostileTest = WireTest;

// The message is compared as a whole string, so every row that runs out of bytes must raise
// exactly this text. The rows that expect it also expect vexArgRangeClass.
const char kPast[] = "Encoded value runs past the end of its bytes";

// One row: bytes are decoded as datatag and must raise cls with message. cls is compared by
// address, so it has to point at the class object itself.
struct Hostile {
  const char *name;
  vdatatag *datatag;
  Bytes bytes;
  const vexClass *cls;
  std::string message;
};

// The datatags the rows share are built once, ahead of the loop, so the count taken before each
// decoding already includes them and a rise can come only from that decoding.
TEST_F(HostileTest, MalformedValuesAreRefusedByName) {
  vdatatag *shorts = arrayOf(vdatatagSHORT);
  // A compound with no members takes no bytes, so a count of such elements cannot be held against
  // the bytes that are left. The row with 0xFFFFFFFF of them therefore expects the size limit, not
  // the message for running out of bytes.
  vdatatag *emptyCompounds = arrayOf(compoundOf());
  vdatatag *pointer = pointerTo(P(vdatatagINTEGER));
  vdatatag *dictionary = make(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, N("n"), P(vdatatagINTEGER));
  vdatatag *choice = make(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  vdatatag *datatagThenInteger = compoundOf(P(vdatatagDATATAG), P(vdatatagINTEGER));
  vdatatag *encodedArray = encoded("EncodedArray");
  vdatatag *encodedDictionary = encoded("EncodedDictionary");

  // The datatag and its bytes grow together, one 0x1C marker per pointer level, so the two agree
  // in shape and the depth of 70 is the one thing wrong.
  vdatatag *deepPointer = P(vdatatagINTEGER);
  Bytes deepPointerBytes;
  for (int i = 0; i < 70; ++i) {
    deepPointer = pointerTo(deepPointer);
    deepPointerBytes.push_back(0x1C);
  }
  // A well-formed integer ends the chain. Without it, a decoder that ignored depth would still
  // fail by running out of bytes, though with another message.
  deepPointerBytes = deepPointerBytes + Bytes{0x14, 0x01};
  Bytes deepScraps = scrapValue(primitiveRef(vdatatagINTEGER), {0x14, 0x01});
  // Wrapping works from the inside out: each turn puts all the bytes so far into one more scrap.
  // With the scrap made above, 71 scraps are nested, past the limit of 64.
  for (int i = 0; i < 70; ++i) deepScraps = scrapValue(primitiveRef(vdatatagSCRAP), deepScraps);
  // A datatag spelled out in the bytes, so reading it makes a new datatag in the process. Rows put
  // a fault after it to check that a refusal also gives back what was made earlier in the same
  // value.
  Bytes arrayOfShortDefinition = Bytes{0x18, 0x18, 0x50} + str("vdatatagArrayScrap") + primitiveRef(vdatatagSHORT);

  // Each row should hold one fault that is met first. The sized array row sends count 3 for a
  // datatag of 2 and no elements, so the count must be checked before any element is read. The
  // entry past the dictionary's length needs 6 bytes, as the row before it shows, but declares 5,
  // so its last byte lies outside. The scrap whose value is past its length declares just the size
  // of its datatag reference, leaving 0 bytes for the value although two follow.
  const Hostile cases[] = {
      {"nothing", P(vdatatagINTEGER), {}, &vexArgRangeClass, kPast},
      {"integer cut short", P(vdatatagINTEGER), {0x16, 0xFF, 0xFF}, &vexArgRangeClass, kPast},
      {"string as integer", P(vdatatagINTEGER), {0x44, 0x03, 0x00}, &vdatatagMismatchedClass,
       "Encoded value is not an integer"},
      {"one byte most significant first", P(vdatatagINTEGER), {0x18, 0x01}, &vexArgClass,
       "One-byte integer marked most significant byte first"},
      {"boolean of another byte", P(vdatatagBOOLEAN), {0x00}, &vdatatagMismatchedClass, "Encoded value is not a boolean"},
      {"character in set 9", P(vdatatagCHARACTER), {0x15, 'a', 0x09}, &vexModuleUnimplementedClass,
       "Unsupported character set"},
      {"string in set 5", P(vdatatagSTRING), {0x44, 0x05, 0x00}, &vexModuleUnimplementedClass,
       "Unsupported character set"},
      {"string longer than the message", P(vdatatagSTRING), {0x44, 0x03, 0x05, 'a'}, &vexArgRangeClass, kPast},
      {"string of 4 GiB", P(vdatatagSTRING), {0x46, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, &vexArgRangeClass, kPast},
      {"longlong of four bytes", P(vdatatagLONGLONG), {0x16, 1, 2, 3, 4}, &vdatatagMismatchedClass,
       "Encoded value is not a 64-bit integer"},
      {"real as fixed", P(vdatatagFIXED), {0x34, 0, 0, 0, 0}, &vdatatagMismatchedClass,
       "Encoded value is not a fixed-point number"},
      {"integer as real", P(vdatatagDOUBLE_FLOAT), {0x14, 0x01}, &vdatatagMismatchedClass,
       "Encoded value is not a real number"},
      {"opaque longer than the message", P(vdatatagOPAQUE), {0x50, 0x10, 0x05, 1}, &vexArgRangeClass, kPast},
      {"opaque without its count byte", P(vdatatagOPAQUE), {0x50, 0x44, 0x00}, &vdatatagMismatchedClass,
       "Encoded value is not an opaque block"},
      {"sized opaque of another size", sizedOpaque(2), {0x50, 0x10, 0x03, 1, 2, 3}, &vexArgRangeClass,
       "Opaque block size differs from its datatag's"},
      {"pointer of another marker", pointer, {0x00}, &vdatatagMismatchedClass, "Encoded value is not a pointer"},
      {"not an array", shorts, {0x44}, &vexArgClass, "Encoded value is not an array"},
      {"element type of class 0", shorts, {0x50, 0x04, 0x01}, &vexArgClass, "Array element type not understood"},
      {"count of eight bytes", shorts, {0x53, 0x15, 1, 0, 0, 0, 0, 0, 0, 0}, &vexArgClass, "Array count of eight bytes"},
      {"more elements than bytes", shorts, {0x50, 0x15, 0x03, 0x01, 0x00}, &vexArgRangeClass, kPast},
      {"self-described count of 2^31", encodedArray, Bytes{0x56} + le32(0x7FFFFFFF), &vexArgRangeClass, kPast},
      {"sized array of another count", sizedArrayOf(vdatatagINTEGER, 2), {0x50, 0x16, 0x03}, &vexArgRangeClass,
       "Array count differs from its datatag's"},
      {"4 billion empty compounds", emptyCompounds, Bytes{0x52, 0x61} + le32(0xFFFFFFFF), &vexModuleLimitClass,
       "Encoded value too large"},
      {"element without its marker", encodedArray, Bytes{0x56} + le32(1) + Bytes{0x44}, &vexArgClass,
       "Self-described element without its marker"},
      {"first element refers back", encodedArray, Bytes{0x56} + le32(1) + Bytes{0x18, 0x14, 0x01}, &vexArgClass,
       "Self-described element refers to no datatag before it"},
      {"inline element datatag, then a bad element", encodedArray,
       Bytes{0x56} + le32(2) + Bytes{0x1C} + arrayOfShortDefinition + Bytes{0x50, 0x15, 0x00} + Bytes{0x18, 0x44},
       &vexArgClass, "Encoded value is not an array"},
      {"not a dictionary", dictionary, {0x50, 0, 0, 0, 0}, &vdatatagMismatchedClass, "Encoded value is not a dictionary"},
      {"dictionary longer than the message", dictionary, Bytes{0x60} + le32(16), &vexArgRangeClass, kPast},
      {"entry the datatag lacks", dictionary, Bytes{0x60} + le32(6) + str("m") + Bytes{0x14, 0x07},
       &vdatatagUnknownClass, "Dictionary datatag has no entry of that name"},
      {"entry past the dictionary's length", dictionary,
       Bytes{0x60} + le32(5) + str("n") + Bytes{0x14, 0x07}, &vexArgRangeClass, kPast},
      {"entry without a name", encodedDictionary, selfDescribed({0x44, 0x00, 0x00}), &vexArgClass,
       "Dictionary entry without a name"},
      {"not a scrap", P(vdatatagSCRAP), {0x50, 0x10, 0x00}, &vdatatagMismatchedClass, "Encoded value is not a scrap"},
      {"scrap longer than the message", P(vdatatagSCRAP), Bytes{0x56} + le32(255), &vexArgRangeClass, kPast},
      {"value past the scrap's length", P(vdatatagSCRAP),
       Bytes{0x56} + le32(static_cast<uint32_t>(primitiveRef(vdatatagINTEGER).size())) + primitiveRef(vdatatagINTEGER) +
           Bytes{0x14, 0x05},
       &vexArgRangeClass, kPast},
      {"scrap of an unknown group", P(vdatatagSCRAP), scrapValue(Bytes{0x1C} + str("zz") + Bytes{0x1C} + str("t"), {}),
       &vexArgClass, "Unknown datatag gruop"},
      {"scrap of an inline datatag, then a bad value", P(vdatatagSCRAP),
       scrapValue(arrayOfShortDefinition, {0x44, 0x03, 0x00}), &vexArgClass, "Encoded value is not an array"},
      {"inline datatag value, then a bad integer", datatagThenInteger, arrayOfShortDefinition + Bytes{0x44},
       &vdatatagMismatchedClass, "Encoded value is not an integer"},
      {"not a union", choice, {0x60, 1, 0, 0, 0}, &vexArgClass, "Encoded value is not a union"},
      {"selector without a member", choice, Bytes{0x63} + le32(9), &vexArgRangeClass,
       "No union member has the selector"},
      {"list outside an argument list", P(vdatatagLIST), {0x14, 0x01}, &vexModuleUnimplementedClass,
       "List value outside an argument list"},
      {"tag of 64 KiB", P(vdatatagTAG), str(std::string(65536, 'n')), &vexModuleLimitClass,
       "Name too long"},
      {"dictionary key of 64 KiB", encodedDictionary,
       selfDescribed(str(std::string(65536, 'k'))), &vexModuleLimitClass,
       "Name too long"},
      {"pointers nested 70 deep", deepPointer, deepPointerBytes, &vexModuleLimitClass, "Encoded value nested too deeply"},
      {"scraps nested 70 deep", P(vdatatagSCRAP), deepScraps, &vexModuleLimitClass, "Encoded value nested too deeply"},
  };
  for (const Hostile &c : cases) {
    // Both roads must give the same class and message, so a row has one expectation and not one
    // per road.
    for (int direct : kRoads) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << roadName(direct));
      // Nothing refers to this object again: it sets the road for the rest of the scope, so it
      // must be made before the decoding.
      Road road(direct);
      // Taken after the road is set and right before decoding, so nothing else can move the count
      // between the two readings.
      size_t before = datatagsInUse();
      Raised got = decodeFailure(c.datatag, c.bytes);
      // cls is null when the decoding succeeded, hence the test before its name is printed.
      EXPECT_EQ(got.cls, c.cls) << (got.cls ? got.cls->name : "nothing raised");
      EXPECT_EQ(got.message, c.message);
      EXPECT_EQ(datatagsInUse(), before) << "a datatag read off the wire was left";
    }
  }
}

// Values nest at most 64 levels below the value decoded: a chain of 64
// pointers (the integer at level 64) decodes, one of 65 is refused.
TEST_F(HostileTest, PointerChainsNestAtMost64Deep) {
  // The tables use 70, well past the limit; these two depths pin the exact edge, so a check that
  // is off by one fails here.
  for (int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    vdatatag *chain = P(vdatatagINTEGER);
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
      chain = pointerTo(chain);
      bytes.push_back(0x1C);
    }
    bytes = bytes + Bytes{0x14, 0x07};
    // The depths above are literals while this test uses the constant. If the limit is changed,
    // the list must change with it, or a depth goes down the wrong branch.
    if (depth == vrepdefDEPTH_LIMIT) {
      vinstance *made = nativeInteger(7);
      // Builds the native value in step with the chain: after 64 turns the integer 7 sits below 64
      // pointers, which is what the 64 markers and the final integer bytes describe.
      for (int i = 0; i < depth; ++i) made = nativePointer(made);
      Scrap expected(made);
      Scrap value(decode(chain, bytes));
      EXPECT_TRUE(sameValue(value.get(), expected.get()));
    } else {
      // One more marker than the limit allows. The bytes are otherwise well formed, so a decoder
      // that let them through would raise nothing and leave cls null.
      Raised got = decodeFailure(chain, bytes);
      EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
      EXPECT_EQ(got.message, "Encoded value nested too deeply");
    }
  }
}

// value is a function and not an instance, so each run, one per road, gets a value of its own and
// no row depends on what an earlier run did with it.
struct Unwritable {
  const char *name;
  vdatatag *datatag;
  std::function<vinstance *()> value;
  const vexClass *cls;
  std::string message;
};

// The counterpart of the decoding table. Several rows expect the same class and message as there,
// so a value that would be refused on reading is refused on writing too.
TEST_F(HostileTest, UnwritableValuesAreRefusedByName) {
  vdatatag *choice = make(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  vdatatag *dictionary = make(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, N("n"), P(vdatatagINTEGER));
  // Made here and used as a value, not as the datatag to encode by: the row asks for its
  // definition to be written. The row's function captures it by reference, so it must outlive the
  // table.
  vdatatag *ungroupedDictionary = make(vdatatagDICTIONARY);
  vdatatag *deepPointer = P(vdatatagINTEGER);
  // The datatag is as deep as the value built below, so the two match at every level and depth
  // alone can cause the refusal.
  for (int i = 0; i < 70; ++i) deepPointer = pointerTo(deepPointer);
  auto deepValue = [] {
    vinstance *value = nativeInteger(1);
    for (int i = 0; i < 70; ++i) value = nativePointer(value);
    return value;
  };

  // Rows differ from a writable value in one respect: one element where the datatag says 2, one
  // byte where it says 2, selector 5 where the sole member has selector 1, or a name of 65536
  // characters.
  const Unwritable cases[] = {
      {"array of opaque blocks", arrayOf(vdatatagOPAQUE), [] { return nativeArray(nativeBlock({1})); },
       &vexModuleUnimplementedClass, "Arrays of this kind of element cannot be encoded"},
      {"sized array of another count", sizedArrayOf(vdatatagINTEGER, 2), [] { return nativeArray(nativeInteger(1)); },
       &vexArgRangeClass, "Array count differs from its datatag's"},
      {"sized opaque of another size", sizedOpaque(2), [] { return nativeBlock({1}); }, &vexArgRangeClass,
       "Opaque block size differs from its datatag's"},
      {"selector without a member", choice, [] { return nativeUnion(5, nativeInteger(1)); }, &vexArgRangeClass,
       "No union member has the selector"},
      {"ungrouped dictionary datatag", P(vdatatagDATATAG), [&] { return nativeDatatag(ungroupedDictionary); },
       &vexModuleUnimplementedClass, "Cannot write datatag defintion yet"},
      {"scrap holding a union", P(vdatatagSCRAP), [] { return nativeScrapOf(nativeUnion(1, nativeInteger(1))); },
       &vexArgClass, "Unsupported scrap class"},
      {"entry the datatag lacks", dictionary,
       [] {
         // The datatag has an entry for "n" alone, so the name "m" has no datatag to be written
         // by.
         vinstance *made = nativeDictionary();
         put(made, "m", nativeInteger(1));
         return made;
       },
       &vdatatagUnknownClass, "Dictionary datatag has no entry of that name"},
      {"list outside an argument list", P(vdatatagLIST),
       [] { return nativeCompoundOf(vnatscrapArglist(), nativeInteger(1)); }, &vexModuleUnimplementedClass,
       "List value outside an argument list"},
      {"pointers nested 70 deep", deepPointer, deepValue, &vexModuleLimitClass, "Encoded value nested too deeply"},
      {"tag of 64 KiB", P(vdatatagTAG), [] { return nativeTag(std::string(65536, 'n').c_str()); }, &vexModuleLimitClass,
       "Name too long"},
  };
  for (const Unwritable &c : cases) {
    for (int direct : kRoads) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << roadName(direct));
      Road road(direct);
      // The value is built inside the recorded call, so an exception raised while building it
      // would be recorded as well and show up as a wrong class or message.
      Raised got = raisedRecord([&] { encode(c.datatag, c.value()); });
      EXPECT_EQ(got.cls, c.cls) << (got.cls ? got.cls->name : "nothing raised");
      EXPECT_EQ(got.message, c.message);
    }
  }
}

// An encoded value may be at most 64 MiB long.
TEST_F(HostileTest, EncodedValueIsCappedAt64MiB) {
  // The contents alone use up the whole limit, so the marker and count written with them push the
  // encoding past it. A block of exactly the limit is therefore already refused.
  Bytes big(static_cast<size_t>(vrepdefVALUE_LIMIT), 0xAB);
  Raised got = raisedRecord([&] { encode(P(vdatatagOPAQUE), nativeBlock(big)); });
  EXPECT_EQ(got.cls, &vexModuleLimitClass);
  EXPECT_EQ(got.message, "Encoded value too large");
}

}  // namespace
