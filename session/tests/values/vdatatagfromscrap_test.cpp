// The datatag of a scrap: what each kind of scrap is described as, and
// that the datatags made for it go again with it.
#include <gtest/gtest.h>

#include <vector>

#include "session/tests/values/values_test.h"
#include "session/values/vsessionscrap.h"

namespace {

using namespace valtest;

// The datatag of a scrap (which is destroyed), destroyed with everything
// it made at the end of the scope.
struct Described {
  // Null when the scrap has no description, as for a union.
  vdatatag *datatag;
  // Takes the scrap over and destroys it before the constructor returns, so each later check also
  // shows that the datatag doesn't depend on the scrap it came from.
  explicit Described(vinstance *scrap) {
    Scrap held(scrap);
    datatag = vdatatagFromScrap(held.get());
  }
  // This also runs for null and for predefined datatags, so the call must accept null and leave
  // the predefined ones standing for the tests' other uses of them.
  ~Described() { _vdatatagDestroyUngrouped(datatag); }
  // A copy would destroy the same datatag a second time.
  Described(const Described &) = delete;
  Described &operator=(const Described &) = delete;
};

// Copies the member pointers, not the datatags, so the result is good only while the compound
// lives.
std::vector<vdatatag *> membersOf(vdatatag *compound) {
  const vdatataglist *members = vdatatagGetCompoundMembers(compound);
  return {members->start, members->end};
}

// Datatags are compared by address: a scalar must be answered with the shared predefined datatag
// itself, not with a new one of the same kind.
TEST(DatatagFromScrapTest, ScalarsArePredefinedDatatags) {
  struct Case {
    vinstance *scrap;
    int kind;
  } cases[] = {
      {nativeInteger(1), vdatatagINTEGER},
      {nativeFloat(1.5), vdatatagDOUBLE_FLOAT},
      {nativeString("s"), vdatatagSTRING},
      {nativeCharacter('c'), vdatatagCHARACTER},
      {vinstanceCreate(vscrapNativeBoolean()), vdatatagBOOLEAN},
      {vinstanceCreate(vscrapNativeFixed()), vdatatagFIXED},
      {vinstanceCreate(vscrapNativeTag()), vdatatagTAG},
      {vinstanceCreate(_vnatscrapDatatag()), vdatatagDATATAG},
      {vinstanceCreate(_vnatscrapLonglong()), vdatatagLONGLONG},
      {vinstanceCreate(_vnatscrapScrap()), vdatatagSCRAP},
      // Datatag scraps are described by their delegates' kinds.
      {vdatatagCreateValueScrap(P(vdatatagSHORT), 3), vdatatagINTEGER},
      {vdatatagCreateValueScrap(P(vdatatagSINGLE_FLOAT), 1.0), vdatatagDOUBLE_FLOAT},
  };
  for (const Case &c : cases) {
    Described described(c.scrap);
    EXPECT_EQ(described.datatag, P(c.kind)) << vdatatagKindName(c.kind);
  }
  // A reference is walked through to its target.
  Scrap integer(nativeInteger(4));
  // Described destroys only the reference; its target stays in the hands of the Scrap above.
  Described reference(vscrapReferenceCreate(integer.get()));
  EXPECT_EQ(reference.datatag, P(vdatatagINTEGER));
}

TEST(DatatagFromScrapTest, BlocksAndPointers) {
  Scrap block(vinstanceCreate(vscrapNativeBlock()));
  vdelegatorStack stack = on(block.get(), vscrapGetBlockClass());
  // The slot is looked up in the class of the stack's current delegator and called with that same
  // stack, so the size reaches the block that is described below.
  vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapBlockSLOT_SET_SIZE)(&stack, 12u);
  // Described destroys the scrap it is given, so the block has to be released from its Scrap first
  // or it would be destroyed twice.
  Described sized(block.release());
  EXPECT_EQ(vdatatagGetKind(sized.datatag), vdatatagSIZED_OPAQUE);
  EXPECT_EQ(vdatatagGetSizedOpaqueSize(sized.datatag), 12);

  vinstance *pointer = vinstanceCreate(_vnatscrapPointer());
  slot(pointer, vabstractPointer(), vabstractPointerSLOT_SET, nativeString("pointed"));
  Described described(pointer);
  EXPECT_EQ(vdatatagGetKind(described.datatag), vdatatagPOINTER);
  // The element comes from the value pointed to, a string here, so the pointer must be set before
  // it is described.
  EXPECT_EQ(vdatatagGetPointerElement(described.datatag), P(vdatatagSTRING));
}

TEST(DatatagFromScrapTest, ArraysAreDescribedByTheirFirstItem) {
  Described three(nativeArray(nativeInteger(1), nativeInteger(2), nativeInteger(3)));
  EXPECT_EQ(vdatatagGetKind(three.datatag), vdatatagSIZED_ARRAY);
  EXPECT_EQ(vdatatagGetSizedArrayCount(three.datatag), 3);
  EXPECT_EQ(vdatatagGetSizedArrayElement(three.datatag), P(vdatatagINTEGER));

  // The strings after the first item count towards the 3 but don't affect the element, which stays
  // Integer. Such a datatag therefore doesn't promise that each item is of the element's kind.
  Described mixed(nativeArray(nativeInteger(1), nativeString("a"), nativeString("b")));
  EXPECT_EQ(vdatatagGetSizedArrayCount(mixed.datatag), 3);
  EXPECT_EQ(vdatatagGetSizedArrayElement(mixed.datatag), P(vdatatagINTEGER));

  Described empty(vscrapNativeArrayCreate());
  EXPECT_EQ(vdatatagGetKind(empty.datatag), vdatatagSIZED_ARRAY);
  EXPECT_EQ(vdatatagGetSizedArrayCount(empty.datatag), 0);
  // With no first item there is nothing to take an element from, so code that reads the element of
  // a described array must be ready for null.
  EXPECT_EQ(vdatatagGetSizedArrayElement(empty.datatag), nullptr);

  // A nested array describes its element by a datatag of its own.
  Described nested(nativeArray(nativeArray(nativeFloat(1), nativeFloat(2))));
  // The inner datatag was made for this description and goes with the outer one when nested is
  // destroyed; it must not be destroyed separately.
  vdatatag *inner = vdatatagGetSizedArrayElement(nested.datatag);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(vdatatagGetSizedArrayCount(inner), 2);
  EXPECT_EQ(vdatatagGetSizedArrayElement(inner), P(vdatatagDOUBLE_FLOAT));
}

TEST(DatatagFromScrapTest, DictionariesAndArraysOfThem) {
  vinstance *reference = nativeDictionary();
  put(reference, "Port", nativeString("4000"));
  put(reference, "Count", nativeInteger(2));
  Described dict(reference);
  EXPECT_EQ(vdatatagGetKind(dict.datatag), vdatatagDICTIONARY);
  EXPECT_EQ(vdatatagDictLookup(dict.datatag, N("Port")), P(vdatatagSTRING));
  EXPECT_EQ(vdatatagDictLookup(dict.datatag, N("Count")), P(vdatatagINTEGER));

  vinstance *first = nativeDictionary();
  put(first, "a", nativeInteger(1));
  put(first, "b", nativeString("x"));
  vinstance *second = nativeDictionary();
  put(second, "c", nativeFloat(2));
  // A sized array has room for one element datatag, while these dictionaries have different keys.
  // The array is described as a compound instead, with one dictionary datatag per item in array
  // order.
  Described array(nativeArray(first, second));
  EXPECT_EQ(vdatatagGetKind(array.datatag), vdatatagCOMPOUND);
  EXPECT_EQ(array.datatag->scrapClass, vdatatagMyScrap());
  std::vector<vdatatag *> members = membersOf(array.datatag);
  // An assertion that stops the test, since the lines below index the members.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(vdatatagDictLookup(members[0], N("a")), P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagDictLookup(members[0], N("b")), P(vdatatagSTRING));
  // The keys of the two dictionaries are not merged: each member knows only its own.
  EXPECT_EQ(vdatatagDictLookup(members[0], N("c")), nullptr);
  EXPECT_EQ(vdatatagDictLookup(members[1], N("c")), P(vdatatagDOUBLE_FLOAT));
}

// Compounds (an argument list among them) describe each item; a union has
// no description of its own.
TEST(DatatagFromScrapTest, CompoundsAndUnions) {
  vinstance *compound = vinstanceCreate(vnatscrapCompound());
  slot(compound, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(1));
  // A nested item gets a full description as well: the second member becomes a sized array whose
  // element is String.
  slot(compound, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeArray(nativeString("a")));
  Described described(compound);
  ASSERT_EQ(vdatatagGetKind(described.datatag), vdatatagCOMPOUND);
  std::vector<vdatatag *> members = membersOf(described.datatag);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagGetSizedArrayElement(members[1]), P(vdatatagSTRING));

  vinstance *arglist = vinstanceCreate(vnatscrapArglist());
  // An argument list takes items through the same compound slot, and its description is a compound
  // with one member per argument.
  slot(arglist, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeString("x"));
  Described arguments(arglist);
  EXPECT_EQ(membersOf(arguments.datatag), std::vector<vdatatag *>{P(vdatatagSTRING)});

  vinstance *choice = vinstanceCreate(_vnatscrapUnion());
  // The union is given a value first, so the null below is the answer for unions as such and not
  // for an empty one.
  slot(choice, vabstractUnion(), vabstractUnionSLOT_SET_VALUE, nativeInteger(1));
  Described none(choice);
  EXPECT_EQ(none.datatag, nullptr);
}

// The datatag answered types a scrap that takes the value.
TEST(DatatagFromScrapTest, TheDescriptionTypesAScrapThatTakesTheValue) {
  vinstance *reference = nativeDictionary();
  put(reference, "Transport", nativeString("tcp"));
  put(reference, "Port", nativeInteger(4000));
  Scrap source(reference);
  // Described isn't used here because it would destroy the source, which is still needed for the
  // conversion.
  vdatatag *datatag = vdatatagFromScrap(source.get());
  vdict words;
  {
    // The bound scrap writes straight into words. Its scope ends before words is read and before
    // the datatag that types it is destroyed.
    Scrap bound(vdatatagCreateBoundScrap(datatag, &words));
    convert(source.get(), bound.get());
  }
  EXPECT_EQ(vdictGetInteger(&words, N("Port")), 4000);
  // vdictGet answers a const pointer to the stored string; the cast is needed because the test has
  // to destroy that string itself.
  auto *transport = static_cast<vstr *>(const_cast<void *>(vdictGet(&words, N("Transport"))));
  EXPECT_EQ(std::string(transport), "tcp");
  // The string goes before the dictionary, while the pointer taken from it is still good.
  vstrDestroy(transport);
  vdictDestroy(&words);
  _vdatatagDestroyUngrouped(datatag);
}

}  // namespace
