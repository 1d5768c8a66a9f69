// Resource scraps: converting native scraps into resources and back, element
// scraps, the block and dictionary delegates, and the scrap slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resource/btree/vresscrap.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"

namespace {

// Drives resource-backed scraps from both ends: a test writes through a scrap and checks the
// outcome with the plain resource getters, or stores a value and reads it back through the scrap.
// Calls on a resource's scrap go through a delegator stack that is first positioned on the
// delegate for the wanted kind; the slot is then taken from the current class and called with that
// same stack. Fixture tests share one scratch B-tree root per test, while the out-of-memory test
// needs a real file and the last test a chunk-format root. Scraps refer to resources under those
// roots, so they are destroyed before the root is closed.
const vresourceOperations &bt = _vresourceBTreeOperations;

using restest::N;

// The new scrap's own class supplies the integer set slot, so no search for a delegate is needed.
// The caller owns the result and must destroy it or hand it on.
vinstance *nativeInteger(int32_t value) {
  vinstance *scrap = vinstanceCreate(vscrapNativeInteger());
  vdelegatorStack stack = vdelegatorStackOf(scrap);
  vclassGetSlot(scrap->isa, vscrapIntegerSLOT_SET)(&stack, value);
  return scrap;
}

// Searching for the integer class first lets this read native and resource scraps alike, whichever
// object on the stack answers for integers. The scrap stays the caller's.
int32_t integerOf(vinstance *scrap) {
  vdelegatorStack stack = stackOnClass(scrap, vscrapGetIntegerClass());
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapIntegerSLOT_GET)(&stack);
}

class ResourceScrap : public testing::Test {
 protected:
  void SetUp() override { root = bt.CreateScratch(); }
  void TearDown() override { bt.CloseFile(root); }
  vresource root = 0;
};

TEST_F(ResourceScrap, NativeIntegerIntoUntypedResourceEntypesIt) {
  vresource entry = vresourceMake(root, N("Count"));
  EXPECT_EQ(vresourceGetType(entry, nullptr), vresUNTYPED);
  vinstance *seven = nativeInteger(7);
  // The entry has to exist already, which is why it is made untyped above; the same call on a
  // missing tag raises.
  vresourceSetScrap(root, N("Count"), seven);
  // Destroyed before the value is read, so the 7 below can only come from the resource itself.
  vinstanceDestroy(seven);
  EXPECT_EQ(vresourceGetType(root, N("Count")), vresINTEGER);
  EXPECT_EQ(vresourceGetInteger(root, N("Count")), 7);

  vinstance *scrap = vresourceGetScrap(root, N("Count"));
  EXPECT_EQ(integerOf(scrap), 7);
  // The handle taken while the entry was untyped still names it, so gaining a type did not replace
  // the resource.
  EXPECT_EQ(vresourceFromScrap(scrap), entry);
  vinstanceDestroy(scrap);
  EXPECT_EQ(vresourceGetInteger(root, N("Count")), 7) << "destroying the scrap leaves the resource";
}

TEST_F(ResourceScrap, NativeDictionaryIntoResourcesAndBack) {
  vinstance *native = vinstanceCreate(vscrapNativeDictionary());
  {
    vdelegatorStack stack = stackOnClass(native, vscrapGetDictionaryClass());
    // The value scraps passed to this slot are not destroyed by the test: the dictionary takes
    // them over, and only the dictionary is destroyed later.
    auto set = vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_SET);
    set(&stack, N("A"), nativeInteger(1));
    set(&stack, N("B"), vscrapNativeStringCreate(vscribeLiteral("bee")));
  }
  // Into an untyped resource: it becomes a dictionary, entry by entry.
  vresourceMake(root, N("D"));
  vresourceSetScrap(root, N("D"), native);
  vresource dict = vresourceGet(root, N("D"));
  EXPECT_EQ(vresourceCount(dict), 2u);
  EXPECT_EQ(vresourceGetInteger(dict, N("A")), 1);
  EXPECT_EQ(drain(vresourceGetScribe(dict, N("B"))), "bee");
  // Into a dictionary that holds other entries: it is cleared first.
  vresource other = vresourceCreate(root, N("E"), vresDICTIONARY);
  vresourceSetInteger(other, N("Old"), 5);
  vresourceSetScrap(root, N("E"), native);
  // Merging would leave three entries (Old, A and B); two shows that the old content went first.
  // It also shows that the first conversion left the native dictionary intact for reuse.
  EXPECT_EQ(vresourceCount(other), 2u);
  EXPECT_EQ(vresourceTestGet(other, N("Old"), nullptr), 0);
  vinstanceDestroy(native);

  // Back out; the resource dictionary iterates in entry order.
  vinstance *scrap = vresourceGetScrap(root, N("D"));
  // Only the copy is destroyed afterwards, because the conversion takes over the scrap it is
  // given. A new scrap is therefore fetched for the iteration below.
  vinstance *copy = vscrapMakeNative(scrap);
  vdelegatorStack stack = stackOnClass(copy, vscrapGetDictionaryClass());
  vinstance *a = vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_GET)(&stack, N("A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(integerOf(a), 1);
  // The value fetched from the dictionary is a scrap of its own and is destroyed separately from
  // the dictionary.
  vinstanceDestroy(a);
  vinstanceDestroy(copy);

  scrap = vresourceGetScrap(root, N("D"));
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(scrap));
  std::string keys;
  // The iterator starts before the first entry, so it must be advanced once before a key or value
  // is asked for.
  while (vscrapIteratorNext(iterator)) {
    keys += vscrapIteratorKey(iterator);
    // Asking for a value hands over a scrap that must be destroyed.
    vinstanceDestroy(vscrapIteratorValue(iterator));
  }
  vscrapIteratorDestroy(iterator);
  vinstanceDestroy(scrap);
  // The expected order comes from the resource's own tags, since entry order need not be the order
  // of insertion. With one-letter tags, a length of 2 also rules out a skipped or repeated entry.
  EXPECT_EQ(keys, std::string(vresourceGetNthTag(dict, 0)) + vresourceGetNthTag(dict, 1));
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(ResourceScrap, ElementScrapReadsAndWritesOneElement) {
  vresource ints = vresourceCreateArray(root, N("I"), vresINTEGER, 4);
  vinstance *element = vresourceGetElementScrap(ints, 2);
  EXPECT_EQ(vresourceFromElementScrap(element), ints);
  EXPECT_EQ(vresourceGetElementScrapIndex(element), 2u);
  // 300 does not fit in one byte (it would come back as 44), so a store that narrowed the value
  // would show.
  vinstance *value = nativeInteger(300);
  vscrapConvert(vdelegatorStackOf(value), vdelegatorStackOf(element));
  vinstanceDestroy(value);
  EXPECT_EQ(integerOf(element), 300);
  // The neighbours must keep their initial 0, which proves that the write used index 2 and nothing
  // else.
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(vresourceGetElementInteger(ints, i), i == 2 ? 300 : 0);
  vinstanceDestroy(element);

  // String elements are resources of their own.
  vresource strings = vresourceCreateArray(root, N("S"), vresSTRING, 1);
  vresourceSetElementString(strings, 0, "text", 4);
  // For a string array this call yields an ordinary resource scrap, so the element is recovered
  // with vresourceFromScrap rather than with the array and index pair used above.
  vinstance *text = vresourceGetElementScrap(strings, 0);
  EXPECT_EQ(vresourceFromScrap(text), vresourceGetElement(strings, 0));
  vinstanceDestroy(text);

  // An untyped array's element cannot take a type in this format.
  vresource untyped = vresourceCreateArray(root, N("U"), vresUNTYPED, 1);
  vinstance *slot = vresourceGetElementScrap(untyped, 0);
  value = nativeInteger(1);
  auto [cls, message] = raisedWithMessage([&] { vscrapConvert(vdelegatorStackOf(value), vdelegatorStackOf(slot)); });
  EXPECT_NE(cls, nullptr);
  // The failed conversion must leave the array's element type as it was. Both scraps still belong
  // to the test and are destroyed below.
  EXPECT_EQ(vresourceGetElementType(untyped), vresUNTYPED);
  vinstanceDestroy(value);
  vinstanceDestroy(slot);
}

TEST_F(ResourceScrap, BlockDelegateSizesReadsAndWrites) {
  vresourceSetOpaque(root, N("O"), "abcdef", 6);
  vinstance *scrap = vresourceGetScrap(root, N("O"));
  vdelegatorStack stack = stackOnClass(scrap, vscrapGetBlockClass());
  vclass *cls = vdelegatorStackCurrent(&stack)->isa;
  EXPECT_EQ(vscrapBlockGetSize(vdelegatorStackOf(scrap)), 6u);
  char buffer[4] = {};
  // Offset 2 and length 3 pick "cde" out of "abcdef".
  vclassGetSlot(cls, vscrapBlockSLOT_READ)(&stack, 2, 3, buffer);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  // Offset 4 plus 2 bytes ends exactly at the size of 6, the furthest a write may reach, and turns
  // "ef" into "XY".
  vclassGetSlot(cls, vscrapBlockSLOT_WRITE)(&stack, 4, 2, "XY");
  // Growing from 6 to 8 keeps the existing bytes and fills the new ones with zeros.
  vclassGetSlot(cls, vscrapBlockSLOT_SET_SIZE)(&stack, 8);
  uint32_t length = 0;
  void *bytes = vresourceGetOpaque(root, N("O"), &length);
  // The explicit length of 8 keeps the two trailing zeros in the expected string, which would
  // otherwise end at the first of them.
  EXPECT_EQ(std::string(static_cast<char *>(bytes), length), std::string("abcdXY\0\0", 8));
  vmemFree(bytes);
  // Offset 7 plus 2 bytes would end at 9, one past the size of 8, so it is refused.
  auto [raisedClass, message] =
      raisedWithMessage([&] { vclassGetSlot(cls, vscrapBlockSLOT_WRITE)(&stack, 7, 2, "zz"); });
  EXPECT_EQ(raisedClass, &vexArgRangeClass) << "a write never grows the value";
  vinstanceDestroy(scrap);
}

TEST_F(ResourceScrap, ScrapSlotsOnAbsentEntriesAndForeignScraps) {
  vinstance *seven = nativeInteger(7);
  auto [cls, message] = raisedWithMessage([&] { vresourceSetScrap(root, N("Absent"), seven); });
  EXPECT_EQ(message, "Non-existent resource");
  vinstance *found = nullptr;
  // The testing form reports a missing entry by returning 0, where the setter above raises.
  EXPECT_EQ(vresourceTestGetScrap(root, N("Absent"), &found), 0);
  // A native scrap has no resource scrap class among its delegators, so the search for one fails.
  EXPECT_EQ(raised([&] { vresourceFromScrap(seven); }), &vdelegatorClassNotFoundClass);
  vinstanceDestroy(seven);
  // A null tag stands for the resource passed in, here the root.
  ASSERT_EQ(vresourceTestGetScrap(root, nullptr, &found), 1);
  EXPECT_EQ(vresourceFromScrap(found), root);
  vinstanceDestroy(found);
}

// Every delegate is registered under its name, and the name finds the very
// class a scrap of that kind delegates to (error dumps print these names);
// the two scrap classes themselves stay unnamed.
TEST_F(ResourceScrap, DelegateClassesAreFoundByName) {
  struct Row {
    const char *name;
    vresourceType type;
    bool element;  // a delegate of element scraps (an array of `type`)
    vclass *(*kind)(void);
  };
  // Strings have no element row because a string element is a resource of its own and uses the
  // plain string delegate.
  const Row rows[] = {
      {"_vresourceDictionaryDelegate", vresDICTIONARY, false, vscrapGetDictionaryClass},
      {"_vresourceArrayDelegate", vresARRAY, false, vscrapGetArrayClass},
      {"_vresourceTagDelegate", vresTAG, false, vscrapGetTagClass},
      {"_vresourceIntegerDelegate", vresINTEGER, false, vscrapGetIntegerClass},
      {"_vresourceFixedDelegate", vresFIXED, false, vscrapGetFixedClass},
      {"_vresourceFloatDelegate", vresFLOAT, false, vscrapGetFloatClass},
      {"_vresourceStringDelegate", vresSTRING, false, vscrapGetStringClass},
      {"_vresourceCharacterDelegate", vresCHARACTER, false, vscrapGetCharacterClass},
      {"_vresourceBooleanDelegate", vresBOOLEAN, false, vscrapGetBooleanClass},
      {"_vresourceBlockDelegate", vresOPAQUE, false, vscrapGetBlockClass},
      {"_vresourceElementTagDelegate", vresTAG, true, vscrapGetTagClass},
      {"_vresourceElementIntegerDelegate", vresINTEGER, true, vscrapGetIntegerClass},
      {"_vresourceElementFixedDelegate", vresFIXED, true, vscrapGetFixedClass},
      {"_vresourceElementFloatDelegate", vresFLOAT, true, vscrapGetFloatClass},
      {"_vresourceElementCharacterDelegate", vresCHARACTER, true, vscrapGetCharacterClass},
      {"_vresourceElementBooleanDelegate", vresBOOLEAN, true, vscrapGetBooleanClass},
  };
  for (const Row &row : rows) {
    // The delegate's name doubles as the entry's tag, giving every row its own entry under the
    // shared root.
    const vname *tag = N(row.name);
    vinstance *scrap;
    if (row.element)
      scrap = vresourceGetElementScrap(vresourceCreateArray(root, tag, row.type, 1), 0);
    else if (row.type == vresARRAY)
      scrap = vresourceScrapCreate(vresourceCreateArray(root, tag, vresINTEGER, 1));
    else
      scrap = vresourceScrapCreate(vresourceCreate(root, tag, row.type));
    vdelegatorStack stack = stackOnClass(scrap, row.kind());
    vclass *delegate = vdelegatorStackCurrent(&stack)->isa;
    EXPECT_EQ(vclassFindByName(vscribeLiteral(row.name)), delegate) << row.name;
    EXPECT_EQ(vclassGetName(delegate), N(row.name)) << row.name;
    // The dictionary delegate also names the class of its iterators, which must be registered in
    // the same way.
    if (row.type == vresDICTIONARY) {
      EXPECT_EQ(vclassFindByName(vscribeLiteral("_vresourceDictionaryIterator")),
                vclassGetSlot(delegate, vscrapCompoundSLOT_ITERATOR_CLASS));
    }
    vinstanceDestroy(scrap);
  }
  EXPECT_EQ(vclassGetName(vresourceScrapClass()), nullptr);
  EXPECT_EQ(vclassGetName(vresourceElementScrapClass()), nullptr);
}

// Running out of memory while a scrap's delegates are looked for is passed
// on, not taken for a resource without a type: for every allocation that can
// fail on the way (reading a long string's record into a file's fresh
// buffers), the walk either finds the string delegate or raises a memory
// exception.
TEST(ResourceScrapFile, RunningOutOfMemoryWhileFindingADelegateIsPassedOn) {
  restest::Path path("big.res");
  vresource root = bt.CreateFile(path.path, 0600);
  const std::string text(5000, 's');
  vresourceSetString(root, N("Big"), text.data(), static_cast<uint32_t>(text.size()));
  // Closing here makes each pass below read the record from the file through newly opened buffers,
  // where the allocations under test happen.
  bt.CloseFile(root);
  bool failedSomewhere = false;
  for (int skip = 0; skip < 60; skip++) {
    SCOPED_TRACE("allocation " + std::to_string(skip));
    root = bt.OpenFile(path.path, 1);
    vinstance *scrap = vresourceScrapCreate(vresourceGet(root, N("Big")));
    vdelegatorStack stack = vdelegatorStackOf(scrap);
    // Armed only after the scrap and its stack exist, so the count covers the search alone: a skip
    // of 3 lets three allocations succeed and fails the fourth.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *cls = raised([&] { vdelegatorFindClass(&stack, vscrapGetStringClass()); });
    // Must be read before the faults are cleared. A fault still pending means the search made no
    // more than `skip` allocations.
    bool reached = !platformTestFaultPending("HeapAlloc");
    platformTestClearFaults();
    if (cls) {
      EXPECT_TRUE(vexClassIsSubclass(cls, &vexMemoryClass));
    } else {
      EXPECT_EQ(vclassGetName(vdelegatorStackCurrent(&stack)->isa), N("_vresourceStringDelegate"));
    }
    failedSomewhere = failedSomewhere || reached;
    vinstanceDestroy(scrap);
    bt.CloseFile(root);
    // Once the fault is not reached, every earlier allocation has had its turn to fail. Leaving
    // only here lets the scrap and file be released first.
    if (!reached) break;
  }
  // Keeps the test from passing without any allocation having failed.
  EXPECT_TRUE(failedSomewhere);
}

TEST(ResourceScrapAnyFormat, ServesChunkHandlesToo) {
  vresource chunk = vresourceTables[vresourceFORMAT_CHUNK]->CreateScratch();
  vresourceSetInteger(chunk, N("Int"), 12);
  vinstance *scrap = vresourceScrapCreate(vresourceGet(chunk, N("Int")));
  EXPECT_EQ(integerOf(scrap), 12);
  vinstance *value = nativeInteger(13);
  // Writing through the scrap reaches the chunk resource too, so the delegates work through the
  // general resource calls and not just on B-tree handles.
  vscrapConvert(vdelegatorStackOf(value), vdelegatorStackOf(scrap));
  EXPECT_EQ(vresourceGetInteger(chunk, N("Int")), 13);
  vinstanceDestroy(value);
  vinstanceDestroy(scrap);
  vresourceCloseFile(chunk);
}

}  // namespace
