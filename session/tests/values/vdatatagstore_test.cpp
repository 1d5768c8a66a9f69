// The stored form of datatags, through resource files of both formats:
// the keys each kind writes, references, a store that fails part-way, and
// loading back, also from entries written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "session/tests/values/values_test.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"

namespace {

using valtest::N;
using valtest::P;
using valtest::Raised;
using valtest::raisedRecord;

// Stores datatags as resource entries, checks the keys that result and loads entries back into new
// datatags. A datatag's own fields go into its entry, while an element or member datatag is
// written as a reference of group name and datatag name. Each test therefore builds its datatags
// through named(), which places them in the named group made by SetUp, and loading finds them
// there again while that group lives. The instantiation at the end runs each test once for either
// resource format.
class StoredDatatags : public restest::ResourceFileTest {
 protected:
  StoredDatatags() : ResourceFileTest("datatags.vr") {}
  void SetUp() override {
    ResourceFileTest::SetUp();
    demo = vdatatagCreateGroup();
    // The name is what stored references carry in their Group key; storing a reference to a member
    // of an unnamed group raises.
    vdatatagNameGroup(demo, N("demo"));
  }
  void TearDown() override {
    vdatatagDestroyGroup(demo);
    ResourceFileTest::TearDown();
  }
  // A new datatag of the kind, named into "demo".
  vdatatag *named(int kind, const char *name) {
    vdatatag *datatag = vdatatagCreate(kind);
    vdatatagAddToGroup(demo, N(name), datatag);
    return datatag;
  }
  // The tags of a dictionary's entries, in its order.
  std::vector<std::string> keysOf(vresource dictionary) {
    std::vector<std::string> keys;
    for (uint32_t n = 0; n < vresourceCount(dictionary); ++n) keys.push_back(vresourceGetNthTag(dictionary, n));
    // Sorting makes the result independent of the order in which the dictionary yields its tags,
    // so expected lists must be written alphabetically.
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  vresource child(vresource dictionary, const char *tag) { return vresourceGet(dictionary, N(tag)); }

  vdatatagGroup *demo = nullptr;
};

TEST_P(StoredDatatags, APredefinedDatatagWritesClassFlagsAndScrapClassOnly) {
  // The local variable hides the fixture's entry() even within its own initializer, hence the
  // explicit this.
  vresource entry = this->entry("Integer");
  vdatatagStore(P(vdatatagINTEGER), entry);
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"Class", "Flags", "ScrapClass"}));
  EXPECT_EQ(vresourceGetTag(entry, N("Class")), N("vdatatagDefaultClass"));
  // For a predefined datatag the stored flags equal its kind constant, with no further bits set.
  EXPECT_EQ(vresourceGetInteger(entry, N("Flags")), vdatatagINTEGER);
  EXPECT_EQ(vresourceGetTag(entry, N("ScrapClass")), N("vdatatagIntegerScrap"));
}

TEST_P(StoredDatatags, AbsentFieldsRemoveWhatAnEarlierStoreWrote) {
  vresource entry = this->entry("pointer");
  vdatatag *pointer = named(vdatatagPOINTER, "p");
  // The element gives the first store an Element key, so that the second store into the same entry
  // has something to remove.
  vdatatagSetPointerElement(pointer, P(vdatatagINTEGER));
  vdatatagStore(pointer, entry);
  vresource element = child(entry, "Element");
  // A reference holds names instead of a copy of the element; the predefined datatags are found in
  // the group "vdatatag".
  EXPECT_EQ(vresourceGetTag(element, N("Name")), N("Integer"));
  EXPECT_EQ(vresourceGetTag(element, N("Group")), N("vdatatag"));

  vdatatagSetPointerElement(pointer, nullptr);
  vdatatagSetScrapClass(pointer, nullptr);
  vdatatagStore(pointer, entry);
  // Both optional keys are gone: a null element and a null scrap class are stored as absent keys,
  // not as empty values.
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"Class", "Flags"}));

  vresource compound = this->entry("compound");
  vdatatag *members = named(vdatatagCOMPOUND, "c");
  vdatatagSetCompoundMembers(members, P(vdatatagSHORT), nullptr);
  vdatatagStore(members, compound);
  // Pulling end back to start empties the list in place. The next store must then drop Elements
  // altogether instead of leaving an array of length zero.
  vdatatagGetCompoundMembers(members)->end = vdatatagGetCompoundMembers(members)->start;
  vdatatagStore(members, compound);
  EXPECT_EQ(keysOf(compound), (std::vector<std::string>{"Class", "Flags", "ScrapClass"}));
}

// A reference to an ungrouped datatag raises after what came before it was
// written; the written entries stay.
TEST_P(StoredDatatags, AnUngroupedMemberStopsTheStoreHalfWay) {
  vresource entry = this->entry("compound");
  vdatatag *loose = vdatatagCreate(vdatatagARRAY);
  vdatatag *compound = named(vdatatagCOMPOUND, "c");
  // The order matters: String can be referenced and comes first, so the failure falls on the
  // second member. The null ends the argument list.
  vdatatagSetCompoundMembers(compound, P(vdatatagSTRING), loose, nullptr);
  Raised got = raisedRecord([&] { vdatatagStore(compound, entry); });
  EXPECT_EQ(got.cls, &vdatatagIncompleteClass);
  EXPECT_EQ(got.message, "Datatags must be grouped before they are stored");
  EXPECT_EQ(got.argument, loose);
  // ScrapClass is present too, so it is written before the store reaches the failing member.
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"Class", "Elements", "Flags", "ScrapClass"}));
  vresource elements = child(entry, "Elements");
  // The array already has its full length of two when the store fails: element 0 is complete and
  // element 1 is still an empty dictionary.
  ASSERT_EQ(vresourceCount(elements), 2u);
  EXPECT_EQ(vresourceGetTag(vresourceGetElement(elements, 0), N("Name")), N("String"));
  EXPECT_EQ(vresourceCount(vresourceGetElement(elements, 1)), 0u);

  vdatatagGroup unnamed;
  vdatatagInitGroup(&unnamed);
  // Joining the group gives the datatag a name, which leaves the group's missing name as the only
  // reason to refuse.
  vdatatagAddToGroup(&unnamed, N("loose"), loose);
  got = raisedRecord([&] { vdatatagStore(compound, entry); });
  EXPECT_EQ(got.cls, &vdatatagIncompleteClass);
  EXPECT_EQ(got.message, "Group must be named before datatags are stored");
  // The exception carries the member datatag, not the unnamed group it belongs to.
  EXPECT_EQ(got.argument, loose);
  // The group is a local variable, so it is emptied before it goes out of scope and no datatag is
  // left pointing at it.
  vdatatagClearGroup(&unnamed);
}

// Every constructed kind, stored, read back from the reopened file and
// loaded as a new datatag of the same class and fields.
TEST_P(StoredDatatags, EveryKindLoadsBackFromTheFile) {
  vdatatag *pointer = named(vdatatagPOINTER, "pointer");
  vdatatagSetPointerElement(pointer, P(vdatatagINTEGER));
  pointer->flags |= 0x4500;  // bits beyond the kind are kept as stored
  vdatatag *array = named(vdatatagARRAY, "array");
  // Using another constructed datatag as the element tests references into "demo" as well as into
  // the predefined group.
  vdatatagSetArrayElement(array, pointer);
  vdatatag *sized = named(vdatatagSIZED_ARRAY, "sized");
  vdatatagSetSizedArrayElement(sized, P(vdatatagSHORT));
  vdatatagSetSizedArrayCount(sized, 3);
  vdatatag *opaque = named(vdatatagSIZED_OPAQUE, "opaque");
  vdatatagSetSizedOpaqueSize(opaque, 16);
  vdatatag *dict = named(vdatatagDICTIONARY, "dict");
  vdatatagDictSet(dict, N("Port"), P(vdatatagSTRING));
  vdatatagDictSet(dict, N("Count"), P(vdatatagINTEGER));
  vdatatagDictSet(dict, N("Nested"), array);
  vdatatag *compound = named(vdatatagCOMPOUND, "compound");
  vdatatagSetCompoundMembers(compound, P(vdatatagCHARACTER), sized, P(vdatatagDOUBLE_FLOAT), nullptr);
  vdatatag *choice = named(vdatatagUNION, "choice");
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, dict, 2);
  // The checks below use positions in this array: 0 is the pointer, 4 the dictionary, 6 the union.
  // A new kind belongs at the end, or those indexes shift.
  vdatatag *all[] = {pointer, array, sized, opaque, dict, compound, choice};
  // Each entry is stored under its datatag's own name, which is how the loop after reopening finds
  // it.
  for (vdatatag *datatag : all) vdatatagStore(datatag, entry(datatag->name));
  reopen();

  std::vector<vdatatag *> loaded;
  for (vdatatag *datatag : all) loaded.push_back(vdatatagLoad(vresourceGet(root, datatag->name)));
  for (size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i]->instance.isa, all[i]->instance.isa) << all[i]->name;
    EXPECT_EQ(loaded[i]->flags, all[i]->flags) << all[i]->name;
    EXPECT_EQ(loaded[i]->scrapClass, all[i]->scrapClass) << all[i]->name;
    EXPECT_EQ(loaded[i]->group, nullptr) << "loading does not group";
  }
  EXPECT_EQ(vdatatagGetPointerElement(loaded[0]), P(vdatatagINTEGER));
  // The loaded array points at the original datatag, not at the copy in loaded[0], because its
  // reference is resolved through "demo", which still holds the originals.
  EXPECT_EQ(vdatatagGetArrayElement(loaded[1]), pointer);
  EXPECT_EQ(vdatatagGetSizedArrayElement(loaded[2]), P(vdatatagSHORT));
  EXPECT_EQ(vdatatagGetSizedArrayCount(loaded[2]), 3);
  EXPECT_EQ(vdatatagGetSizedOpaqueSize(loaded[3]), 16);
  EXPECT_EQ(vdictCount(&reinterpret_cast<vdatatagDictInstance *>(loaded[4])->entries), 3u);
  EXPECT_EQ(vdatatagDictLookup(loaded[4], N("Port")), P(vdatatagSTRING));
  EXPECT_EQ(vdatatagDictLookup(loaded[4], N("Count")), P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagDictLookup(loaded[4], N("Nested")), array);
  const vdatataglist *members = vdatatagGetCompoundMembers(loaded[5]);
  EXPECT_EQ(std::vector<vdatatag *>(members->start, members->end),
            (std::vector<vdatatag *>{P(vdatatagCHARACTER), sized, P(vdatatagDOUBLE_FLOAT)}));
  // Members are looked up by selector, not position: selector 1 gives the Integer, although it
  // sits at index 0.
  EXPECT_EQ(vdatatagGetUnionMember(loaded[6], 1), P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagGetUnionMember(loaded[6], 2), dict);
  // This call goes the other way, from position to selector: index 1 is the second member,
  // appended with selector 2.
  EXPECT_EQ(_vdatatagGetUnionSelector(loaded[6], 1), 2);
  // Loaded datatags belong to no group, so the test destroys them itself.
  for (vdatatag *datatag : loaded) vdatatagDestroy(datatag);
}

TEST_P(StoredDatatags, AUnionWithoutSelectorsLoadsWithoutMembers) {
  vdatatag *choice = named(vdatatagUNION, "choice");
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 2);
  vresource entry = this->entry("choice");
  vdatatagStore(choice, entry);
  // Only the selectors go; the rest of the stored entry stays as written.
  vresourceRemove(entry, N("Selectors"));
  vdatatag *loaded = vdatatagLoad(entry);
  EXPECT_EQ(vdatataglistCount(&reinterpret_cast<vdatatagUnionInstance *>(loaded)->members), 0u);
  // A selector that matches no member yields null and does not raise.
  EXPECT_EQ(vdatatagGetUnionMember(loaded, 1), nullptr);
  vdatatagDestroy(loaded);
}

TEST_P(StoredDatatags, ReferencesToUnknownGroupsOrNamesRaise) {
  vresource reference = entry("reference");
  vresourceSetTag(reference, N("Name"), N("Integer"));
  vresourceSetTag(reference, N("Group"), N("nowhere"));
  std::string chain;
  Raised got = raisedRecord([&] {
    // The chain is printed inside the handler, while the exception is still being handled. Raising
    // it again lets raisedRecord see the same exception.
    vexWITH_HANDLING { vdatatagLoadReference(reference); }
    vexON_EXCEPTION {
      chain = printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
      vexRERAISE();
    }
    vexEND_HANDLING;
  });
  EXPECT_EQ(got.cls, &vdatatagUnknownClass);
  EXPECT_EQ(got.message, "Datatag group not found");
  EXPECT_EQ(got.argument, N("nowhere"));
  // The last line of the chain names what was looked up, here the group, since the search fails
  // before the datatag's name matters.
  EXPECT_TRUE(chain.ends_with("\tName: nowhere\n")) << chain;

  // The group now exists, so the lookup gets one step further and fails on the name, which becomes
  // the argument.
  vresourceSetTag(reference, N("Group"), N("demo"));
  vresourceSetTag(reference, N("Name"), N("missing"));
  got = raisedRecord([&] { vdatatagLoadReference(reference); });
  EXPECT_EQ(got.message, "Datatag not found in group");
  EXPECT_EQ(got.argument, N("missing"));

  vresourceSetTag(reference, N("Group"), N("vdatatag"));
  vresourceSetTag(reference, N("Name"), N("Tag"));
  EXPECT_EQ(vdatatagLoadReference(reference), P(vdatatagTAG));
}

// Entries written by hand: a missing Count raises the resource's own
// exception; a stored kind that does not fit the class named, or a class
// that is no datatag class, is refused; an unknown scrap class loads as
// none.
TEST_P(StoredDatatags, HandWrittenEntriesAreCheckedWhenLoaded) {
  vresource entry = this->entry("opaque");
  vdatatag *opaque = named(vdatatagSIZED_OPAQUE, "opaque");
  vdatatagStore(opaque, entry);
  vresourceRemove(entry, N("Count"));
  // Destroying the result keeps a load that unexpectedly succeeds from leaking its datatag; the
  // later checks do the same.
  const vexClass *missing = raised([&] { vdatatagDestroy(vdatatagLoad(entry)); });
  EXPECT_NE(missing, nullptr);
  EXPECT_NE(missing, &vdatatagMismatchedClass);

  vresource pointer = this->entry("pointer");
  vresourceSetTag(pointer, N("Class"), N("vdatatagPointerClass"));
  // The class is a real datatag class, but the kind belongs to another one.
  vresourceSetInteger(pointer, N("Flags"), vdatatagDICTIONARY);
  Raised got = raisedRecord([&] { vdatatagDestroy(vdatatagLoad(pointer)); });
  EXPECT_EQ(got.cls, &vdatatagMismatchedClass);
  EXPECT_EQ(got.message, "Stored kind does not match the datatag class");

  // The reverse mismatch: the default class with a kind that needs a class of its own for its
  // element.
  vresourceSetTag(pointer, N("Class"), N("vdatatagDefaultClass"));
  vresourceSetInteger(pointer, N("Flags"), vdatatagARRAY);
  EXPECT_EQ(raised([&] { vdatatagDestroy(vdatatagLoad(pointer)); }), &vdatatagMismatchedClass);

  vresourceSetTag(pointer, N("Class"), N("vscrapNativeArray"));
  got = raisedRecord([&] { vdatatagDestroy(vdatatagLoad(pointer)); });
  EXPECT_EQ(got.cls, &vdatatagUnknownClass);
  EXPECT_EQ(got.argument, N("vscrapNativeArray"));

  // A Union whose selectors are fewer than its members.
  vdatatag *choice = named(vdatatagUNION, "choice");
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 2);
  vresource stored = this->entry("choice");
  vdatatagStore(choice, stored);
  // The two stored selectors are replaced by an array of one, leaving the second member without a
  // selector.
  vresourceCreateArray(stored, N("Selectors"), vresINTEGER, 1);
  EXPECT_NE(raised([&] { vdatatagDestroy(vdatatagLoad(stored)); }), nullptr);

  // The entry is reused, so class and kind are made to agree again; the unknown scrap class is
  // then the only oddity left.
  vresourceSetTag(pointer, N("Class"), N("vdatatagDefaultClass"));
  vresourceSetInteger(pointer, N("Flags"), vdatatagSHORT);
  vresourceSetTag(pointer, N("ScrapClass"), N("noSuchScrapClass"));
  vdatatag *loaded = vdatatagLoad(pointer);
  EXPECT_EQ(vdatatagGetKind(loaded), vdatatagSHORT);
  EXPECT_EQ(loaded->scrapClass, nullptr);
  // Loading tolerates the missing scrap class, but making a scrap from such a datatag raises an
  // argument exception.
  EXPECT_EQ(raised([&] { vinstanceDestroy(vdatatagCreateEmptyScrap(loaded)); }), &vexArgClass);
  vdatatagDestroy(loaded);
}

// The parameter is the file's format flag: the chunk flag selects one format and 0 the other.
INSTANTIATE_TEST_SUITE_P(Formats, StoredDatatags, ::testing::Values(vresourceFLAG_CHUNK, 0u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           // A nonzero flag gives the suffix Chunk and 0 gives BTree, so a failing
                           // test's name tells its format.
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

}  // namespace
