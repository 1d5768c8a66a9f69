// Datatag references: by group and name, inline definitions written and
// read back, references refused, and the datatag of a scrap of unknown
// type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session/tests/wire/wire_test.h"

namespace {

using namespace wiretest;

using ReferenceTest = WireTest;

Bytes written(vdatatag *datatag) {
  Block block;
  Scrap wire(vrepdefCreateScrap(block.get(), P(vdatatagDATATAG)));
  _vrepdefWriteTag(wire.get(), datatag);
  return block.contents();
}

// The reference in the bytes, read; all of them must be read.
vdatatag *readBack(const Bytes &bytes) {
  Block block(bytes);
  Scrap wire(vrepdefCreateScrap(block.get(), P(vdatatagDATATAG)));
  vdatatag *datatag = _vrepdefReadTag(wire.get());
  EXPECT_EQ(vblockGetSize(block.get()), 0u);
  return datatag;
}

Bytes count(uint32_t n) { return Bytes{0x12} + le32(n); }

// Grouped datatags by their names; ungrouped ones by their definition,
// nested, each read back as a new datatag of the same structure and scrap
// class, in no group.
TEST_F(ReferenceTest, ReferencesAndDefinitionsRoundTrip) {
  vdatatag *t = groupedT();
  vdatatag *inner = sizedArrayOf(vdatatagSTRING, 3);
  vdatatag *pointer = pointerTo(inner);
  vdatatag *compound = compoundOf(P(vdatatagINTEGER), pointer, sizedOpaque(16), t);
  vdatatag *custom = compoundOf(P(vdatatagBYTE));
  vdatatagSetScrapClass(custom, vdatatagMyScrap());
  vdatatagGroup *unnamed = vdatatagCreateGroup();
  vdatatag *inUnnamed = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(inUnnamed, P(vdatatagFIXED));
  vdatatagAddToGroup(unnamed, N("x"), inUnnamed);

  struct Case {
    const char *name;
    vdatatag *datatag;
    Bytes bytes;
  } cases[] = {
      {"primitive", P(vdatatagINTEGER), Bytes{0x18, 0x1C, 0x1C, 0x44, 0x03, 0x07} + chars("Integer")},
      {"named group", t, Bytes{0x1C, 0x44, 0x03, 0x01, 'g', 0x1C, 0x44, 0x03, 0x01, 't'}},
      {"nested definitions", compound,
       Bytes{0x18, 0x18, 0x61} + str("vdatatagCompoundScrap") + count(4) + primitiveRef(vdatatagINTEGER) +
           Bytes{0x18, 0x18, 0x62} + str("vdatatagPointerScrap") + Bytes{0x18, 0x18, 0x54} +
           str("vdatatagSizedArrayScrap") + count(3) + primitiveRef(vdatatagSTRING) + Bytes{0x18, 0x18, 0x5C} +
           str("vdatatagSizedOpaqueScrap") + count(16) + Bytes{0x1C} + str("g") + Bytes{0x1C} + str("t")},
      {"own scrap class", custom,
       Bytes{0x18, 0x18, 0x61} + str("vdatatagMyScrap") + count(1) + primitiveRef(vdatatagBYTE)},
      {"unnamed group", inUnnamed, Bytes{0x18, 0x18, 0x50} + str("vdatatagArrayScrap") + primitiveRef(vdatatagFIXED)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(written(c.datatag)), hex(c.bytes));
    vdatatag *read = readBack(c.bytes);
    EXPECT_TRUE(c.datatag->group && c.datatag->group->name ? read == c.datatag
                                                           : read != c.datatag && !read->group &&
                                                                 sameDatatag(read, c.datatag) &&
                                                                 read->scrapClass == c.datatag->scrapClass);
    _vdatatagDestroyUngrouped(read);
  }
  vdatatagDestroyGroup(unnamed);
}

// Dictionary and Union datatags have no definition: refused before
// anything is written.
TEST_F(ReferenceTest, DictionaryAndUnionDefinitionsAreRefused) {
  for (int kind : {vdatatagDICTIONARY, vdatatagUNION}) {
    vdatatag *datatag = make(kind);
    Block block;
    Scrap wire(vrepdefCreateScrap(block.get(), P(vdatatagDATATAG)));
    auto [cls, message] = raisedWithMessage([&] { _vrepdefWriteDefinition(wire.get(), datatag); });
    EXPECT_EQ(cls, &vexModuleUnimplementedClass);
    EXPECT_EQ(message, "Cannot write datatag defintion yet");
    EXPECT_EQ(vblockGetSize(block.get()), 0u);
  }
}

// A group name nobody interned is refused without being interned.
TEST_F(ReferenceTest, UnknownGroupIsNotInterned) {
  const char *name = "group-name-no-process-string-ever-held";
  Raised got = raisedRecord([&] { readBack(Bytes{0x1C} + str(name) + Bytes{0x1C} + str("t")); });
  EXPECT_EQ(got.cls, &vexArgClass);
  EXPECT_EQ(got.message, "Unknown datatag gruop");
  EXPECT_EQ(vnameFind(vscribeLiteral(name)), nullptr);
}

// Every refused reference names its reason; datatags defined before the
// refusal are destroyed.
TEST_F(ReferenceTest, RefusedReferences) {
  Bytes pointerChain;
  for (int i = 0; i < 70; ++i) pointerChain = pointerChain + Bytes{0x18, 0x18, 0x62} + str("vdatatagPointerScrap");
  pointerChain = pointerChain + primitiveRef(vdatatagINTEGER);
  struct Case {
    const char *name;
    Bytes bytes;
    const vexClass *cls;
    std::string message;
  } cases[] = {
      {"nothing", {}, &vexArgRangeClass, "Encoded value runs past the end of its bytes"},
      {"unknown datatag", Bytes{0x18, 0x1C, 0x1C} + str("NoSuchKind"), &vdatatagUnknownClass, "_vrepdefReadTag"},
      {"unknown first byte", {0x77}, &vexModuleUnimplementedClass, "Unsupported datatag reference"},
      {"0x18 for the name", {0x18, 0x1C, 0x18}, &vexModuleUnimplementedClass, "Unsupported datatag reference"},
      {"other byte for the name", {0x18, 0x1C, 0x44}, &vdatatagMismatchedClass, "Datatag reference is not a name"},
      {"Dictionary definition", Bytes{0x18, 0x18, 0x60} + str("vdatatagDictScrap"), &vexModuleUnimplementedClass,
       "Cannot read datatag defintion yet"},
      {"Union definition", Bytes{0x18, 0x18, 0x63} + str("vdatatagUnionScrap"), &vexModuleUnimplementedClass,
       "Cannot read datatag defintion yet"},
      {"unknown definition kind", Bytes{0x18, 0x18, 0x99} + str("vdatatagArrayScrap"), &vexArgClass,
       "Unknown kind of datatag definition"},
      {"unknown scrap class", Bytes{0x18, 0x18, 0x50} + str("noSuchScrapClass") + primitiveRef(vdatatagINTEGER),
       &vexArgNotUnderstoodClass, "Unknown scrap class in datatag definition"},
      {"member count past the end", Bytes{0x18, 0x18, 0x61} + str("vdatatagCompoundScrap") + count(0x7FFFFFFF),
       &vexArgRangeClass, "Encoded value runs past the end of its bytes"},
      {"negative count", Bytes{0x18, 0x18, 0x54} + str("vdatatagSizedArrayScrap") + count(0x80000000u),
       &vexArgRangeClass, "Datatag definition count out of range"},
      {"bad member after good ones",
       Bytes{0x18, 0x18, 0x61} + str("vdatatagCompoundScrap") + count(3) + Bytes{0x18, 0x18, 0x50} +
           str("vdatatagArrayScrap") + primitiveRef(vdatatagSHORT) + primitiveRef(vdatatagINTEGER) +
           Bytes{0x18, 0x1C, 0x1C} + str("Nope"),
       &vdatatagUnknownClass, "_vrepdefReadTag"},
      {"definitions nested too deep", pointerChain, &vexModuleLimitClass, "Encoded value nested too deeply"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = datatagsInUse();
    Raised got = raisedRecord([&] { readBack(c.bytes); });
    EXPECT_EQ(got.cls, c.cls);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(datatagsInUse(), before) << "datatags defined before the refusal were left";
  }
  Raised unknown = raisedRecord([&] { readBack(Bytes{0x18, 0x1C, 0x1C} + str("NoSuchKind")); });
  ASSERT_NE(unknown.argument, nullptr);
  EXPECT_STREQ(static_cast<const char *>(unknown.argument), "NoSuchKind");
}

// A definition's count honours bit 3 of its type byte: with it, the four
// bytes are read most significant first.
TEST_F(ReferenceTest, DefinitionCountsInEitherByteOrder) {
  const Bytes bigEndian{0x1A, 0x00, 0x00, 0x01, 0x02};  // 258
  const Bytes littleEndian{0x12, 0x02, 0x01, 0x00, 0x00};
  for (const Bytes &counted : {bigEndian, littleEndian}) {
    SCOPED_TRACE(hex(counted));
    vdatatag *opaque = readBack(Bytes{0x18, 0x18, 0x5C} + str("vdatatagSizedOpaqueScrap") + counted);
    EXPECT_EQ(vdatatagGetSizedOpaqueSize(opaque), 258);
    _vdatatagDestroyUngrouped(opaque);
    vdatatag *array =
        readBack(Bytes{0x18, 0x18, 0x54} + str("vdatatagSizedArrayScrap") + counted + primitiveRef(vdatatagSHORT));
    EXPECT_EQ(vdatatagGetSizedArrayCount(array), 258);
    EXPECT_EQ(vdatatagGetSizedArrayElement(array), P(vdatatagSHORT));
    _vdatatagDestroyUngrouped(array);
  }
}

// The datatag of a scrap of unknown type, from the kinds along its
// delegates: integers of any width are Integer, reals DoubleFloat,
// containers the self-described datatags.
TEST_F(ReferenceTest, DatatagOfAScrapByItsKind) {
  struct Case {
    const char *name;
    vinstance *scrap;
    vdatatag *expected;
  } cases[] = {
      {"native integer", nativeInteger(1), P(vdatatagINTEGER)},
      {"Short value", vdatatagCreateValueScrap(P(vdatatagSHORT), 2), P(vdatatagINTEGER)},
      {"native real", nativeFloat(1.5), P(vdatatagDOUBLE_FLOAT)},
      {"SingleFloat value", vdatatagCreateValueScrap(P(vdatatagSINGLE_FLOAT), 1.5), P(vdatatagDOUBLE_FLOAT)},
      {"string", nativeString("s"), P(vdatatagSTRING)},
      {"tag", nativeTag("t"), P(vdatatagTAG)},
      {"fixed", nativeFixed(1), P(vdatatagFIXED)},
      {"longlong", nativeLonglong(1), P(vdatatagLONGLONG)},
      {"datatag", nativeDatatag(P(vdatatagBYTE)), P(vdatatagDATATAG)},
      {"scrap", nativeScrapOf(nativeInteger(1)), P(vdatatagSCRAP)},
      {"boolean", nativeBoolean(true), P(vdatatagBOOLEAN)},
      {"character", nativeCharacter('c'), P(vdatatagCHARACTER)},
      {"argument list", nativeCompoundOf(vnatscrapArglist(), nativeInteger(1)), P(vdatatagLIST)},
      {"dictionary", nativeDictionary(), encoded("EncodedDictionary")},
      {"array", nativeArray(nativeInteger(1)), encoded("EncodedArray")},
      {"compound", nativeCompoundOf(vnatscrapCompound()), encoded("EncodedCompound")},
      {"block", nativeBlock({1}), P(vdatatagOPAQUE)},
      {"reference to an integer", nullptr, P(vdatatagINTEGER)},
  };
  Scrap target(nativeInteger(3));
  cases[std::size(cases) - 1].scrap = vscrapReferenceCreate(target.get());
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scrap scrap(c.scrap);
    EXPECT_EQ(_vrepdefFindDatatag(scrap.stack()), c.expected);
  }
  for (vinstance *unsupported : {nativeUnion(1, nativeInteger(1)), nativePointer(nullptr)}) {
    Scrap scrap(unsupported);
    auto [cls, message] = raisedWithMessage([&] { _vrepdefFindDatatag(scrap.stack()); });
    EXPECT_EQ(cls, &vexArgClass);
    EXPECT_EQ(message, "Unsupported scrap class");
  }
}

// The encoding starts on first use. A start that fails part-way leaves
// nothing half made, so the next use starts it whole: its group of
// self-described datatags is there, and a scrap of each kind finds its
// datatag.
TEST(EncodingStartTest, FirstUseRecoversFromEachFailedAllocation) {
  // What the encoding stands on is made first, so every failure falls in
  // the encoding's own start: the datatags and the native values' classes.
  auto natives = [] {
    return std::vector<vinstance *>{nativeInteger(1), nativeString("s"), nativeDictionary(), nativeBlock({1}),
                                    nativeScrapOf(nativeInteger(1))};
  };
  for (vinstance *made : natives()) vinstanceDestroy(made);
  ASSERT_NE(P(vdatatagINTEGER), nullptr);
  expectRecoversFromEachFailedAllocationForked(
      [&] {
        _vrepdefScrapGetClass();
        const vdatatag *expected[] = {P(vdatatagINTEGER), P(vdatatagSTRING), encoded("EncodedDictionary"),
                                      P(vdatatagOPAQUE), P(vdatatagSCRAP)};
        bool whole = expected[2] != nullptr;
        std::vector<vinstance *> values = natives();
        for (size_t i = 0; i < values.size(); ++i) {
          Scrap value(values[i]);
          whole = whole && _vrepdefFindDatatag(value.stack()) == expected[i];
        }
        return whole;
      },
      1000);
}

}  // namespace
