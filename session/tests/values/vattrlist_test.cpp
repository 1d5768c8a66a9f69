// Attribute lists: setting from argument lists, the kinds' stored forms,
// reading as text or as a tag, copies shallow and deep, and a failed set.
#include "session/values/vattrlist.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "resource/tests/support/resource_test.h"
#include "resource/prefs/vnum.h"
#include "runtime/vrect.h"
#include "session/tests/values/values_test.h"
#include "session/values/vsessionscrap.h"

namespace {

using namespace valtest;

// A list with every value freed at the end; numbers print by the toolkit's
// resource file.
class AttrlistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restest::useToolkitFile();
    vattrlistCreate(&list);
  }
  void TearDown() override { vattrlistDestroyEntries(&list); }

  template <class... Values>
  void set(const char *name, vdatatag *datatag, Values... values) {
    auto packed = vargPack(values...);
    varglist arguments = packed.list();
    vattrlistSetFromArgs(&list, N(name), datatag, &arguments);
  }
  std::string text(const char *name) {
    vscribe *scribe = vattrlistGetText(&list, N(name));
    return scribe ? drain(scribe) : std::string("(none)");
  }
  vattrlist list;
};

// The list keeps its own copy of a string; setting again frees the first
// copy (the leak checker looks).
TEST_F(AttrlistTest, AStringSetTwiceKeepsTheSecond) {
  Text first("4000"), second("5000");
  set("Port", P(vdatatagSTRING), first.text);
  set("Port", P(vdatatagSTRING), second.text);
  EXPECT_EQ(text("Port"), "5000");
  EXPECT_NE(vdictGet(&list.values, N("Port")), second.text);
}

TEST_F(AttrlistTest, ANullDatatagRemovesTheAttribute) {
  Text location("here");
  set("Location", P(vdatatagSTRING), location.text);
  set("Location", nullptr);
  EXPECT_EQ(vattrlistGetText(&list, N("Location")), nullptr);
  EXPECT_EQ(vattrlistGetTag(&list, N("Location")), nullptr);
  EXPECT_EQ(vdictCount(&list.values), 0u);
  set("Location", nullptr);  // removing what is not there is not an error
  EXPECT_EQ(raised([&] { vattrlistClear(&list, N("Location")); }), &vexArgClass);
}

TEST_F(AttrlistTest, TextsByKind) {
  Text dde("dde");
  set("Unsigned", P(vdatatagUNSIGNED_INTEGER), UINT_MAX);
  set("Integer", P(vdatatagINTEGER), -5);
  set("Short", P(vdatatagSHORT), -1);
  set("UnsignedShort", P(vdatatagUNSIGNED_SHORT), 65535);
  set("Character", P(vdatatagCHARACTER), 'x');
  set("Tag", P(vdatatagTAG), N("tcp"));
  set("String", P(vdatatagSTRING), dde.text);
  EXPECT_EQ(text("Unsigned"), "4294967295");
  EXPECT_EQ(text("Integer"), "-5");
  EXPECT_EQ(text("Short"), "-1") << "a negative Short is kept extended";
  EXPECT_EQ(text("UnsignedShort"), "65535");
  EXPECT_EQ(text("Character"), "x");
  EXPECT_EQ(text("Tag"), "tcp");
  EXPECT_EQ(text("String"), "dde");
  EXPECT_EQ(text("Missing"), "(none)");

  set("Boolean", P(vdatatagBOOLEAN), 1);
  Raised got = raisedRecord([&] { text("Boolean"); });
  EXPECT_EQ(got.cls, &vdatatagMismatchedClass);
  EXPECT_EQ(got.message, "Attribute cannot be scribed");
  EXPECT_EQ(got.argument, P(vdatatagBOOLEAN));
}

// Reals keep single precision, also under a DoubleFloat datatag.
TEST_F(AttrlistTest, RealsAreKeptInSinglePrecision) {
  set("Ratio", P(vdatatagDOUBLE_FLOAT), 0.1);
  set("Scale", P(vdatatagSINGLE_FLOAT), 2.5);
  EXPECT_EQ(vdictGetFloat(&list.values, N("Ratio")), 0.1f);
  EXPECT_NE(static_cast<double>(vdictGetFloat(&list.values, N("Ratio"))), 0.1);
  EXPECT_EQ(text("Ratio"), drain(vnumPrintRealDefault(0.1f)));
  EXPECT_EQ(text("Scale"), "2.5");
}

TEST_F(AttrlistTest, TagsFromTagsAndStrings) {
  Text dde("dde");
  set("Transport", P(vdatatagSTRING), dde.text);
  set("Engine", P(vdatatagTAG), N("vkel"));
  set("Port", P(vdatatagINTEGER), 4000);
  EXPECT_EQ(vattrlistGetTag(&list, N("Transport")), N("dde"));
  EXPECT_EQ(vattrlistGetTag(&list, N("Engine")), N("vkel"));
  Raised got = raisedRecord([&] { vattrlistGetTag(&list, N("Port")); });
  EXPECT_EQ(got.cls, &vdatatagMismatchedClass);
  EXPECT_EQ(got.message, "Not a tag");
  EXPECT_EQ(got.argument, P(vdatatagINTEGER));
}

// A set that fails after the old value was freed removes the attribute
// instead of leaving it naming freed memory.
TEST_F(AttrlistTest, AFailedSetRemovesTheAttribute) {
  Text first("first");
  set("Port", P(vdatatagSTRING), first.text);
  EXPECT_EQ(raised([&] { set("Port", P(vdatatagINTEGER), 2.5); }), &vdatatagMismatchedClass);
  EXPECT_EQ(text("Port"), "(none)");
  EXPECT_FALSE(vdictContains(&list.values, N("Port")));

  set("Flag", P(vdatatagBOOLEAN), 1);
  EXPECT_EQ(raised([&] { set("Flag", P(vdatatagBOOLEAN), 2); }), &vscrapCannotConvertClass);
  EXPECT_FALSE(vdictContains(&list.values, N("Flag")));
  EXPECT_EQ(vdatatagDictLookup(list.datatags, N("Flag")), nullptr);
}

// Scraps are kept as native copies the list owns; the kinds whose value
// lives in storage keep the caller's pointer.
TEST_F(AttrlistTest, ScrapsAndValuesInStorage) {
  Scrap value(nativeInteger(12));
  set("Reference", P(vdatatagSCRAP), value.get());
  auto *held = static_cast<vinstance *>(const_cast<void *>(vdictGet(&list.values, N("Reference"))));
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, value.get());
  Scrap inner(slot(held, vabstractScrap(), vabstractScrapSLOT_GET));
  EXPECT_EQ(integerOf(inner.get()), 12);

  Compound helpRect(P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT));
  vrect rect = {1, 2, 3, 4};
  set("Placement", helpRect.datatag, &rect);
  EXPECT_EQ(vdictGet(&list.values, N("Placement")), &rect);
  EXPECT_EQ(raised([&] { text("Placement"); }), &vdatatagMismatchedClass);
  vattrlistClear(&list, N("Placement"));
}

TEST_F(AttrlistTest, DeepAndShallowCopies) {
  Text title("Help");
  set("Title", P(vdatatagSTRING), title.text);
  set("Port", P(vdatatagINTEGER), 4000);
  set("Scale", P(vdatatagDOUBLE_FLOAT), 1.5);
  Scrap value(nativeString("held"));
  set("Reference", P(vdatatagSCRAP), value.get());

  vattrlist shallow;
  vattrlistCopy(&list, &shallow);
  EXPECT_EQ(vdictGet(&shallow.values, N("Title")), vdictGet(&list.values, N("Title")));
  EXPECT_EQ(vdictGet(&shallow.values, N("Reference")), vdictGet(&list.values, N("Reference")));
  EXPECT_EQ(vdictGetFloat(&shallow.values, N("Scale")), 1.5f);
  vattrlistDestroy(&shallow);  // the values stay the source's

  vattrlist deep;
  vattrlistCopyEntries(&list, &deep);
  EXPECT_NE(vdictGet(&deep.values, N("Title")), vdictGet(&list.values, N("Title")));
  EXPECT_NE(vdictGet(&deep.values, N("Reference")), vdictGet(&list.values, N("Reference")));
  vattrlistFree(&list);  // the destination keeps its own strings and scraps
  vattrlistDestroy(&list);
  vattrlistCreate(&list);
  vscribe *copied = vattrlistGetText(&deep, N("Title"));
  EXPECT_EQ(drain(copied), "Help");
  EXPECT_EQ(vdictGetInteger(&deep.values, N("Port")), 4000);
  auto *reference = static_cast<vinstance *>(const_cast<void *>(vdictGet(&deep.values, N("Reference"))));
  Scrap held(slot(reference, vabstractScrap(), vabstractScrapSLOT_GET));
  EXPECT_EQ(stringOf(held.get()), "held");
  vattrlistIterator walk;
  vattrlistIterate(&walk, &deep);
  int entries = 0;
  while (vattrlistNext(&walk)) {
    ++entries;
    EXPECT_EQ(vattrlistIteratorDatatag(&walk), vdatatagDictLookup(deep.datatags, vattrlistIteratorName(&walk)));
  }
  EXPECT_EQ(entries, 4);
  vattrlistDestroyEntries(&deep);
}

// The values and the Dictionary datatag together are one dictionary value:
// a list is handed on as a scrap and read back.
TEST_F(AttrlistTest, TheListIsADictionaryValue) {
  Text transport("tcp");
  set("Transport", P(vdatatagSTRING), transport.text);
  set("Port", P(vdatatagUNSIGNED_SHORT), 4000);
  set("Ratio", P(vdatatagSINGLE_FLOAT), 0.5);
  Scrap scrap(vdatatagCreateValueScrap(list.datatags, &list.values));
  Scrap native(nativeDictionary());
  convert(scrap.get(), native.get());
  EXPECT_EQ(printed(native.get()), "<\nPort:\t4000\nRatio:\t0.5\nTransport:\ttcp\n>\n");
}

}  // namespace
