// Structured scraps: copying, printing, clearing and adding on top of the
// abstract slots, the iterators, and who owns what a container is handed or
// hands out (every test runs under the leak checker).
#include "runtime/vscrapcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"

namespace {

// ---- helpers ---------------------------------------------------------------------------

// Calls a slot of the object's own class with a stack on the object.
template <int Index, class Fn, class... Arguments>
auto callSlot(vinstance *object, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  // The stack starts at the object itself, and the slot is taken from the object's own class, so
  // overrides made by the list and block classes below are reached.
  vdelegatorStack stack = vdelegatorStackOf(object);
  return vclassGetSlot(object->isa, slot)(&stack, arguments...);
}

// The caller owns the new scrap. Most callers hand it straight to a container, which then takes it
// over.
vinstance *nativeInteger(int32_t value) {
  vinstance *scrap = vinstanceCreate(vscrapNativeInteger());
  callSlot(scrap, vscrapIntegerSLOT_SET, value);
  return scrap;
}

// The integer a scrap stands for (through references and typeables).
int32_t integerOf(vinstance *scrap) {
  vdelegatorStack stack = vdelegatorStackOf(scrap);
  // Moves the stack on to the integer behind a reference or a typeable. The slot must be looked up
  // after this, from the class of the object now current, since the class of the outer scrap need
  // not have it.
  vdelegatorFindClass(&stack, vscrapGetIntegerClass());
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapIntegerSLOT_GET)(&stack);
}

vinstance *nativeArray(std::vector<int32_t> values) {
  vinstance *array = vscrapNativeArrayCreate();
  // The array takes over each integer it is given, so nothing is destroyed here.
  for (int32_t value : values) callSlot(array, vscrapCompoundSLOT_ADD, nativeInteger(value));
  return array;
}

std::vector<int32_t> arrayValues(vinstance *array) {
  std::vector<int32_t> values;
  uint32_t count = vscrapArrayGetCount(vdelegatorStackOf(array));
  for (uint32_t i = 0; i < count; ++i) {
    vinstance *item = vscrapArrayGetAt(vdelegatorStackOf(array), i);
    values.push_back(integerOf(item));
    // GetAt answers a scrap that belongs to the caller, so each one is destroyed once its value is
    // read.
    vinstanceDestroy(item);
  }
  return values;
}

vinstance *nativeDictionary(std::vector<std::pair<const char *, int32_t>> entries) {
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  for (auto &[name, value] : entries)
    callSlot(dictionary, vscrapDictionarySLOT_SET, vnameInternLiteral(name), nativeInteger(value));
  return dictionary;
}

// name -> value, through the dictionary's own iterator.
std::vector<std::pair<std::string, int32_t>> dictionaryEntries(vinstance *dictionary) {
  std::vector<std::pair<std::string, int32_t>> entries;
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(dictionary));
  // Next has to come before the first key and value, and its 0 ends the walk. The value belongs to
  // the caller and is destroyed, while the key is only borrowed and is copied into the string
  // first. Callers sort the entries or collect them in sets, as the order is not relied on.
  while (vscrapIteratorNext(iterator)) {
    vinstance *item = vscrapIteratorValue(iterator);
    entries.emplace_back(vscrapIteratorKey(iterator), integerOf(item));
    vinstanceDestroy(item);
  }
  vscrapIteratorDestroy(iterator);
  return entries;
}

std::string printed(vinstance *scrap) {
  return printedOn([&](vdebugStream *stream) { vscrapPrint(vdelegatorStackOf(scrap), stream); });
}

// ---- a list: a compound of kind vscrapCompound with up to four items --------------------

// How its clear behaves: abstract (a list of fixed items), raising Arg, or
// dropping the items.
enum ClearMode { CLEAR_UNIMPLEMENTED, CLEAR_RAISES, CLEAR_WORKS };

struct ListInstance {
  // Has to stay the first field: asList casts a vinstance pointer straight to this struct, and the
  // base class works on the same memory. The iterator and block structs below depend on the same
  // layout.
  vdelegator delegator;
  vinstance *items[4];  // owned
  // Only the items below count are valid; clearing leaves the old pointers in the array.
  uint32_t count;
  int clearMode;
};

struct ListIterator {
  vscrapIterator iterator;
  // The position of the current item, or -1 before the first next.
  int32_t index;
};

vclass *listClass;
vclass *listIteratorClass;

ListInstance *asList(vinstance *object) { return reinterpret_cast<ListInstance *>(object); }
// An iterator carries its own copy of the delegator stack, and the list is the current object on
// it. The list must therefore outlive its iterators.
ListInstance *listOf(vinstance *iterator) {
  return asList(vdelegatorStackCurrent(&reinterpret_cast<vscrapIterator *>(iterator)->stack));
}

// Builds the iterator class first, because the list class stores it in a slot. Both are built on
// the first call and kept in globals for the rest of the process, so the tests share them.
vclass *buildList() {
  if (listClass) return listClass;
  vclass *iteratorClass = vclassSpawn(vscrapGetCompoundIteratorClass(), vscrapCOMPOUND_ITERATOR_RECORD_SIZE);
  // The instance must be as large as the derived struct, or index would lie outside the memory
  // allocated for it.
  vclassSetInstanceSize(iteratorClass, sizeof(ListIterator));
  vclassSetSlot(iteratorClass, vscrapIteratorSLOT_START, [](vinstance *iterator, vdelegatorStack *stack) {
    // The base start stores the stack that listOf reads later, so it cannot be left out.
    vclassGetSlot(vscrapGetCompoundIteratorClass(), vscrapIteratorSLOT_START)(iterator, stack);
    reinterpret_cast<ListIterator *>(iterator)->index = -1;
  });
  vclassSetSlot(iteratorClass, vscrapIteratorSLOT_NEXT, [](vinstance *iterator) {
    auto *list = reinterpret_cast<ListIterator *>(iterator);
    // Steps first and compares afterwards. With two items the index goes 0, 1, 2, and the answers
    // are 1, 1, 0.
    return ++list->index < static_cast<int32_t>(listOf(iterator)->count) ? 1 : 0;
  });
  vclassSetSlot(iteratorClass, vscrapCompoundIteratorSLOT_VALUE, [](vinstance *iterator) {
    // Answers a reference and not the item itself, because the caller destroys what it gets and
    // the list still owns the item.
    return vscrapReferenceCreate(listOf(iterator)->items[reinterpret_cast<ListIterator *>(iterator)->index]);
  });
  listIteratorClass = iteratorClass;

  vclass *cls = vclassSpawn(vscrapGetCompoundClass(), vscrapCOMPOUND_RECORD_SIZE);
  vclassSetInstanceSize(cls, sizeof(ListInstance));
  vclassSetSlot(cls, vinstanceSLOT_INIT, [](vinstance *object) {
    // The base part is set up before the list's own fields; the destroy slot below runs the other
    // way round, with the items first and the base last.
    vclassGetSlot(vscrapGetCompoundClass(), vinstanceSLOT_INIT)(object);
    std::memset(asList(object)->items, 0, sizeof asList(object)->items);
    asList(object)->count = 0;
    asList(object)->clearMode = CLEAR_UNIMPLEMENTED;
  });
  vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *object) {
    for (uint32_t i = 0; i < asList(object)->count; ++i) vinstanceDestroy(asList(object)->items[i]);
    vclassGetSlot(vscrapGetCompoundClass(), vinstanceSLOT_DESTROY)(object);
  });
  vclassSetSlot(cls, vscrapCompoundSLOT_ITERATOR_CLASS, iteratorClass);
  vclassSetSlot(cls, vscrapCompoundSLOT_CLEAR, [](vdelegatorStack *self) {
    ListInstance *list = asList(vdelegatorStackCurrent(self));
    // Neither of the two raising calls returns, so the items are destroyed only in the CLEAR_WORKS
    // mode. In the others the list keeps its contents untouched.
    if (list->clearMode == CLEAR_UNIMPLEMENTED) vscrapUnimplemented(self);
    if (list->clearMode == CLEAR_RAISES) _vexGenerate(&vexArgClass, vexSetMessage, "no clearing", vexEND);
    for (uint32_t i = 0; i < list->count; ++i) vinstanceDestroy(list->items[i]);
    list->count = 0;
  });
  vclassSetSlot(cls, vscrapCompoundSLOT_ADD, [](vdelegatorStack *self, vinstance *scrap) {
    ListInstance *list = asList(vdelegatorStackCurrent(self));
    if (list->count == 4) {
      // The scrap was handed over, so it is destroyed even though it is refused. This has to
      // happen before the raise, as nothing after it runs.
      vinstanceDestroy(scrap);
      _vexGenerate(&vexArgRangeClass, vexEND);
    }
    // The right side is evaluated first in C++17, so count grows only after vscrapMakeNative has
    // answered.
    list->items[list->count++] = vscrapMakeNative(scrap);
  });
  listClass = cls;
  return cls;
}

// Writes the items directly instead of through the add slot, without a check of the limit, so at
// most four values may be passed. The mode is set last because the init slot resets it to
// CLEAR_UNIMPLEMENTED.
vinstance *list(std::vector<int32_t> values, int clearMode = CLEAR_UNIMPLEMENTED) {
  vinstance *object = vinstanceCreate(buildList());
  for (int32_t value : values) asList(object)->items[asList(object)->count++] = nativeInteger(value);
  asList(object)->clearMode = clearMode;
  return object;
}

// Reads the items in place and creates no references, so there is nothing to destroy.
std::vector<int32_t> listValues(vinstance *object) {
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < asList(object)->count; ++i) values.push_back(integerOf(asList(object)->items[i]));
  return values;
}

// ---- a block that logs its reads and writes ---------------------------------------------

struct BlockInstance {
  vdelegator delegator;
  // Null until the size is first set. A size of zero still gets an allocation of one byte.
  unsigned char *data;  // malloc'd
  uint32_t size;
};

struct BlockCall {
  char operation;  // 'r' or 'w'
  uint32_t offset;
  uint32_t count;
};
// Shared by all blocks, source and destination alike, so it shows the order of calls between them.
// A test sets blockLogCount to 0 just before the operation it measures.
BlockCall blockLog[32];
int blockLogCount;

void logBlockCall(char operation, uint32_t offset, uint32_t count) {
  // A failed ASSERT leaves only this helper: the call goes unlogged and the test is marked as
  // failed, but the read or write itself goes on.
  ASSERT_LT(blockLogCount, 32);
  blockLog[blockLogCount++] = BlockCall{operation, offset, count};
}

BlockInstance *asBlock(vdelegatorStack *self) {
  return reinterpret_cast<BlockInstance *>(vdelegatorStackCurrent(self));
}

vclass *blockClass;

vclass *buildBlock() {
  if (blockClass) return blockClass;
  vclass *cls = vclassSpawn(vscrapGetBlockClass(), vscrapBLOCK_RECORD_SIZE);
  vclassSetInstanceSize(cls, sizeof(BlockInstance));
  vclassSetSlot(cls, vinstanceSLOT_INIT, [](vinstance *object) {
    vclassGetSlot(vscrapGetBlockClass(), vinstanceSLOT_INIT)(object);
    reinterpret_cast<BlockInstance *>(object)->data = nullptr;
    reinterpret_cast<BlockInstance *>(object)->size = 0;
  });
  vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *object) {
    // free accepts null, so a block whose size was never set needs no special case.
    std::free(reinterpret_cast<BlockInstance *>(object)->data);
    vclassGetSlot(vscrapGetBlockClass(), vinstanceSLOT_DESTROY)(object);
  });
  vclassSetSlot(cls, vscrapBlockSLOT_SIZE, [](vdelegatorStack *self) { return asBlock(self)->size; });
  vclassSetSlot(cls, vscrapBlockSLOT_SET_SIZE, [](vdelegatorStack *self, uint32_t size) {
    BlockInstance *block = asBlock(self);
    // realloc with a size of zero may free the memory and answer null, so at least one byte is
    // asked for. The bytes up to the smaller of the two sizes are kept.
    block->data = static_cast<unsigned char *>(std::realloc(block->data, size ? size : 1));
    block->size = size;
  });
  vclassSetSlot(cls, vscrapBlockSLOT_READ, [](vdelegatorStack *self, uint32_t offset, uint32_t count, void *buffer) {
    logBlockCall('r', offset, count);
    // There is no check against size, so whoever calls must keep offset plus count within the
    // block; the same holds for writing.
    std::memcpy(buffer, asBlock(self)->data + offset, count);
  });
  vclassSetSlot(cls, vscrapBlockSLOT_WRITE,
                [](vdelegatorStack *self, uint32_t offset, uint32_t count, const void *buffer) {
                  logBlockCall('w', offset, count);
                  std::memcpy(asBlock(self)->data + offset, buffer, count);
                });
  blockClass = cls;
  return cls;
}

vinstance *block(std::vector<unsigned char> bytes) {
  vinstance *object = vinstanceCreate(buildBlock());
  vdelegatorStack stack = vdelegatorStackOf(object);
  vclassGetSlot(object->isa, vscrapBlockSLOT_SET_SIZE)(&stack, static_cast<uint32_t>(bytes.size()));
  // Fills the data directly, which keeps the setup out of the log. Empty input is skipped because
  // data() of an empty vector may be null, which memcpy does not accept.
  if (!bytes.empty()) std::memcpy(reinterpret_cast<BlockInstance *>(object)->data, bytes.data(), bytes.size());
  return object;
}

// ---- copying --------------------------------------------------------------------------------

TEST(StructuredCopy, ArrayIntoArrayTakesEveryItemAndIntoDictionaryIsRefused) {
  // The values include a negative one and one that needs more than 16 bits, so a narrowed or
  // unsigned copy would show.
  vinstance *source = nativeArray({7, -1, 65536});
  vinstance *destination = nativeArray({});
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination));
  EXPECT_EQ(arrayValues(destination), (std::vector<int32_t>{7, -1, 65536}));
  EXPECT_EQ(arrayValues(source), (std::vector<int32_t>{7, -1, 65536})) << "the source is left as it was";

  // A longer destination is cut to the source's length.
  vinstance *longer = nativeArray({1, 2, 3, 4, 5});
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(longer));
  EXPECT_EQ(arrayValues(longer), (std::vector<int32_t>{7, -1, 65536}));

  vinstance *dictionary = nativeDictionary({{"kept", 1}});
  EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(dictionary)); }),
            &vscrapCannotConvertClass);
  // The refusal must come before the destination is cleared, so the entry is still there. A plain
  // compound into a dictionary is accepted, as the next test shows.
  EXPECT_EQ(dictionaryEntries(dictionary).size(), 1u);

  vinstanceDestroy(source);
  vinstanceDestroy(destination);
  vinstanceDestroy(longer);
  vinstanceDestroy(dictionary);
}

TEST(StructuredCopy, CompoundIntoDictionaryStoresItemsUnderAnonymousNames) {
  // A list is of the plain compound kind, so its items have no names, and the dictionary has to
  // invent one for each of them.
  vinstance *source = list({10, 20, 30});
  vinstance *dictionary = nativeDictionary({{"old", 1}});
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(dictionary));

  auto entries = dictionaryEntries(dictionary);
  ASSERT_EQ(entries.size(), 3u) << "the destination is cleared first";
  // Sets are used because neither the generated names nor the order of the walk can be predicted.
  std::set<std::string> names;
  std::multiset<int32_t> values;
  for (auto &[name, value] : entries) {
    names.insert(name);
    values.insert(value);
    // "Anonymous" has nine characters and is followed by six digits, which makes 15.
    ASSERT_EQ(name.size(), 15u) << name;
    EXPECT_EQ(name.substr(0, 9), "Anonymous");
    EXPECT_EQ(name.find_first_not_of("0123456789", 9), std::string::npos) << name;
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(values, (std::multiset<int32_t>{10, 20, 30}));
  EXPECT_EQ(listValues(source), (std::vector<int32_t>{10, 20, 30}));

  vinstanceDestroy(source);
  vinstanceDestroy(dictionary);
}

TEST(StructuredCopy, DictionaryIntoDictionaryReplacesTheContents) {
  vinstance *source = nativeDictionary({{"a", 1}, {"b", 2}});
  vinstance *destination = nativeDictionary({{"a", 9}, {"z", 26}});
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination));
  auto entries = dictionaryEntries(destination);
  std::sort(entries.begin(), entries.end());
  // "a" takes the new value 1 instead of 9, and "z" is gone because the destination is emptied
  // before the copy.
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int32_t>>{{"a", 1}, {"b", 2}}));
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

// A compound converted into itself (directly or through a reference to it)
// keeps its items: clearing the destination first must not empty the source.
TEST(StructuredCopy, IntoItselfKeepsTheItems) {
  vinstance *dictionary = nativeDictionary({{"a", 1}, {"b", 2}});
  vinstance *array = nativeArray({3, 4});
  // CLEAR_WORKS matters here: only a list that really empties itself could lose its items when it
  // is both source and destination.
  vinstance *compound = list({5, 6}, CLEAR_WORKS);
  for (vinstance *scrap : {dictionary, array, compound}) {
    // The printed text serves as a snapshot that works alike for the three kinds.
    const std::string before = printed(scrap);
    vscrapConvert(vdelegatorStackOf(scrap), vdelegatorStackOf(scrap));
    EXPECT_EQ(printed(scrap), before);
    // With a reference the two stacks start at different objects, so comparing only their first
    // entries would not reveal that both lead to the same scrap. Both directions are tried.
    vinstance *reference = vscrapReferenceCreate(scrap);
    vscrapConvert(vdelegatorStackOf(reference), vdelegatorStackOf(scrap));
    vscrapConvert(vdelegatorStackOf(scrap), vdelegatorStackOf(reference));
    vinstanceDestroy(reference);
    EXPECT_EQ(printed(scrap), before) << "through a reference";
  }
  vinstanceDestroy(dictionary);
  vinstanceDestroy(array);
  vinstanceDestroy(compound);
}

// Into a compound that cannot be cleared the items are converted one by one
// into its own, and the counts must match.
TEST(StructuredCopy, IntoFixedCompoundConvertsItemWiseAndNeedsEqualCounts) {
  // Items are converted in step and nothing is undone on a mismatch. With {7, 8} into {1, 2, 3}
  // the first two are already overwritten when the source runs out, so the destination is left as
  // {7, 8, 3} although the call raises.
  struct Case {
    std::vector<int32_t> source;
    bool converts;
    std::vector<int32_t> after;
  } cases[] = {
      {{7, 8}, false, {7, 8, 3}},  // two converted, then one left over
      {{7, 8, 9}, true, {7, 8, 9}},
      {{7, 8, 9, 10}, false, {7, 8, 9}},  // three converted, then none left
      {{}, false, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    vinstance *source = list(c.source);
    vinstance *destination = list({1, 2, 3});
    const vexClass *got = raised([&] { vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination)); });
    EXPECT_EQ(got, c.converts ? nullptr : &vscrapCannotConvertClass) << c.source.size() << " items";
    EXPECT_EQ(listValues(destination), c.after) << c.source.size() << " items";
    vinstanceDestroy(source);
    vinstanceDestroy(destination);
  }

  // An array copied with the compound copy behaves the same way.
  vinstance *array = nativeArray({7, 8});
  vinstance *destination = list({1, 2, 3});
  vdelegatorStack self = vdelegatorStackOf(array);
  vdelegatorStack into = vdelegatorStackOf(destination);
  // Takes the slot from the compound class and not from the array's own, so it is the general
  // item-by-item copy that runs on the array here.
  EXPECT_EQ(raised([&] { vclassGetSlot(vscrapGetCompoundClass(), vscrapSLOT_COPY_TO)(&self, &into); }),
            &vscrapCannotConvertClass);
  EXPECT_EQ(listValues(destination), (std::vector<int32_t>{7, 8, 3}));
  vinstanceDestroy(array);
  vinstanceDestroy(destination);
}

TEST(StructuredCopy, ClearableCompoundIsClearedAndGetsEveryItem) {
  vinstance *source = list({4, 5});
  vinstance *destination = list({1, 2, 3}, CLEAR_WORKS);
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination));
  // Unlike a fixed list, the counts may differ: three items are dropped and two added.
  EXPECT_EQ(listValues(destination), (std::vector<int32_t>{4, 5}));
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

TEST(StructuredCopy, ClearFailingOtherwiseRaisesOnTopOfItsException) {
  vinstance *source = list({4, 5});
  vinstance *destination = list({1, 2, 3}, CLEAR_RAISES);
  vdelegatorStack self = vdelegatorStackOf(source);
  vdelegatorStack into = vdelegatorStackOf(destination);
  RaisedChain chain = raisedChain([&] { vclassGetSlot(vscrapGetCompoundClass(), vscrapSLOT_COPY_TO)(&self, &into); });
  // The newest exception comes first in the chain: the copy's own on top, then the Arg raised by
  // the clear slot. Only an unimplemented clear leads to the item-wise copy; other failures end
  // the copy, so the items stay as they were.
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0].first, &vexRootClass);
  EXPECT_EQ(chain[1].first, &vexArgClass);
  EXPECT_EQ(listValues(destination), (std::vector<int32_t>{1, 2, 3}));
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

// Blocks go through a buffer of at most 32768 bytes: the pieces read and
// written, in order.
TEST(StructuredCopy, BlockCopiesInBoundedPieces) {
  // For 65537 bytes there are two full pieces at 0 and 32768 and then a single byte at 65536. An
  // exact multiple such as 65536 must not end with an empty piece.
  struct Case {
    uint32_t size;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // (offset, count)
  } cases[] = {
      {0, {}},
      {1, {{0, 1}}},
      {32768, {{0, 32768}}},
      {32769, {{0, 32768}, {32768, 1}}},
      {65536, {{0, 32768}, {32768, 32768}}},
      {65537, {{0, 32768}, {32768, 32768}, {65536, 1}}},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> bytes(c.size);
    // i * 7 alone repeats every 256 bytes, so i >> 8 is added to tell the stretches apart. Byte 0
    // is 0 but byte 32768 is 128, and exchanged pieces would be noticed.
    for (uint32_t i = 0; i < c.size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    vinstance *source = block(bytes);
    // Starts with three bytes, so the copy has to set the size in every case, growing or shrinking
    // the destination.
    vinstance *destination = block({1, 2, 3});
    blockLogCount = 0;
    vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination));

    std::vector<BlockCall> expected;
    // Each piece is written before the next one is read, so the expected log alternates between r
    // and w at the same offset.
    for (auto [offset, count] : c.pieces) {
      expected.push_back({'r', offset, count});
      expected.push_back({'w', offset, count});
    }
    // Has to be an ASSERT, as the loop below indexes the log by the expected length.
    ASSERT_EQ(blockLogCount, static_cast<int>(expected.size())) << c.size << " bytes";
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(blockLog[i].operation, expected[i].operation) << c.size << " bytes, call " << i;
      EXPECT_EQ(blockLog[i].offset, expected[i].offset) << c.size << " bytes, call " << i;
      EXPECT_EQ(blockLog[i].count, expected[i].count) << c.size << " bytes, call " << i;
    }
    auto *copy = reinterpret_cast<BlockInstance *>(destination);
    ASSERT_EQ(copy->size, c.size);
    // Zero bytes are left out of the comparison because the vector's data pointer may be null
    // then.
    EXPECT_TRUE(c.size == 0 || std::memcmp(copy->data, bytes.data(), c.size) == 0) << c.size << " bytes";
    vinstanceDestroy(source);
    vinstanceDestroy(destination);
  }
}

TEST(StructuredCopy, EmptyBlockAllocatesNoBuffer) {
  vinstance *source = block({});
  vinstance *destination = block({9});
  vdelegatorStack self = vdelegatorStackOf(source);
  vdelegatorStack into = vdelegatorStackOf(destination);
  // Armed only after both blocks and stacks exist, so an allocation that fails can only be one
  // made by the copy. None is expected, hence the null answer from raised.
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] { vclassGetSlot(source->isa, vscrapSLOT_COPY_TO)(&self, &into); }), nullptr);
  // The fault has not been used up, so it must be cleared before other code allocates.
  platformTestClearFaults();
  EXPECT_EQ(reinterpret_cast<BlockInstance *>(destination)->size, 0u);
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

TEST(StructuredCopy, FailedBufferAllocationRaisesAndLeaksNothing) {
  // 40000 bytes make one piece of 32768 and a remainder of 7232, each with a buffer of its own.
  vinstance *source = block(std::vector<unsigned char>(40000, 0x5A));
  vinstance *destination = block({});
  vdelegatorStack self = vdelegatorStackOf(source);
  vdelegatorStack into = vdelegatorStackOf(destination);
  // The first piece's buffer, then the remainder's.
  for (int skip = 0; skip < 2; ++skip) {
    // With skip 0 the first buffer fails at once. With skip 1 the first piece is copied and the
    // second buffer fails, so the first one must have been released by then.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    EXPECT_EQ(raised([&] { vclassGetSlot(source->isa, vscrapSLOT_COPY_TO)(&self, &into); }), &vexMemoryAllocClass)
        << "allocation " << skip;
    platformTestClearFaults();
  }
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

// ---- printing --------------------------------------------------------------------------------

TEST(StructuredPrint, EachStructuredKind) {
  // Blocks print in hexadecimal without leading zeros: 0A, FF, 00 and 10 give "a", "ff", "0" and
  // "10", together "aff010". Dictionary names are sorted by character code, so "B" comes before
  // "a". A nested array brings its own line end, which is why one stands in the middle of the
  // outer text.
  struct Case {
    const char *what;
    vinstance *scrap;
    std::string text;
  } cases[] = {
      {"empty array", nativeArray({}), "[ ]\n"},
      {"array", nativeArray({1, -2}), "[ 1 -2 ]\n"},
      {"nested array", nullptr, "[ [ 5 ]\n 6 ]\n"},
      {"empty dictionary", nativeDictionary({}), "<\n>\n"},
      {"dictionary sorted by name", nativeDictionary({{"b", 2}, {"ab", 3}, {"a", 1}, {"B", 4}}),
       "<\nB:\t4\na:\t1\nab:\t3\nb:\t2\n>\n"},
      {"compound", list({3, 1, 2}), "{ 3 1 2 }\n"},
      {"empty compound", list({}), "{ }\n"},
      {"block", block({0x0A, 0xFF, 0x00, 0x10}), "aff010"},
      {"empty block", block({}), ""},
  };
  // Filled in here because the nested array needs several calls. The outer array takes over both
  // the inner one and the integer, so destroying it in the loop releases them too.
  cases[2].scrap = nativeArray({});
  callSlot(cases[2].scrap, vscrapCompoundSLOT_ADD, nativeArray({5}));
  callSlot(cases[2].scrap, vscrapCompoundSLOT_ADD, nativeInteger(6));
  for (Case &c : cases) {
    EXPECT_EQ(printed(c.scrap), c.text) << c.what;
    vinstanceDestroy(c.scrap);
  }
}

TEST(StructuredPrint, BlockIsReadEightyBytesAtATime) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> pieces;
  } cases[] = {{80, {80}}, {81, {80, 1}}, {160, {80, 80}}, {200, {80, 80, 40}}};
  for (const Case &c : cases) {
    vinstance *scrap = block(std::vector<unsigned char>(c.size, 0x01));
    blockLogCount = 0;
    // The byte 01 prints as the single character "1", so the length of the text equals the number
    // of bytes and a piece printed twice or left out would show.
    EXPECT_EQ(printed(scrap), std::string(c.size, '1'));
    ASSERT_EQ(blockLogCount, static_cast<int>(c.pieces.size())) << c.size;
    // Adds up the pieces so far: for 200 bytes the reads must start at 0, 80 and 160.
    uint32_t offset = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(blockLog[i].offset, offset) << c.size;
      EXPECT_EQ(blockLog[i].count, c.pieces[i]) << c.size;
      offset += c.pieces[i];
    }
    vinstanceDestroy(scrap);
  }
}

TEST(StructuredPrint, NullStreamMeansTheDebugErrorStream) {
  vinstance *scrap = nativeArray({4});
  // The capture has to begin before the print. The text is then searched for within the output,
  // not compared with the whole of it.
  testing::internal::CaptureStderr();
  vscrapPrint(vdelegatorStackOf(scrap), nullptr);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("[ 4 ]\n"), std::string::npos) << text;
  vinstanceDestroy(scrap);
}

// A dictionary of six entries outgrows the first room for five pairs: each
// failed allocation or reallocation on the way raises Memory/... and drops
// the values collected so far (the leak checker sees the rest).
TEST(StructuredPrint, FailedAllocationWhileCollectingLeaksNothing) {
  vinstance *dictionary = nativeDictionary({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}});
  const std::string whole = printed(dictionary);
  // The two calls are failed separately: the first room comes from an allocation, and the sixth
  // entry forces the reallocation.
  for (const char *call : {"HeapAlloc", "HeapReAlloc"}) {
    // Guards against a loop that proves nothing. If printing made no such call, the first round
    // would succeed and the test would otherwise pass.
    bool failedOnce = false;
    for (int skip = 0; skip < 200; ++skip) {
      platformTestFailNext(call, 1, ERROR_NOT_ENOUGH_MEMORY, skip);
      std::string text;
      const vexClass *got = raised([&] { text = printed(dictionary); });
      // Cleared before the result is examined, since the fault is still waiting in the round that
      // succeeds.
      platformTestClearFaults();
      if (!got) {
        EXPECT_EQ(text, whole) << call << " " << skip;
        break;
      }
      failedOnce = true;
      EXPECT_TRUE(vexClassIsSubclass(got, &vexMemoryClass)) << call << " " << skip << ": " << got->name;
    }
    EXPECT_TRUE(failedOnce) << call;
  }
  // Printing only reads, so the dictionary must still be complete after all the failed attempts.
  EXPECT_EQ(printed(dictionary), whole);
  vinstanceDestroy(dictionary);
}

// ---- clearing and adding ----------------------------------------------------------------------

TEST(StructuredClearAdd, DictionaryClearRemovesEveryName) {
  vinstance *dictionary = nativeDictionary({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}});
  vdelegatorStack self = vdelegatorStackOf(dictionary);
  // The dictionary kind's own clear, not the storage's.
  vclassGetSlot(vscrapGetDictionaryClass(), vscrapCompoundSLOT_CLEAR)(&self);
  EXPECT_TRUE(dictionaryEntries(dictionary).empty());
  // A name that is not there is answered with null and does not raise.
  vinstance *absent = callSlot(dictionary, vscrapDictionarySLOT_GET, vnameInternLiteral("a"));
  EXPECT_EQ(absent, nullptr);
  vinstanceDestroy(dictionary);
}

TEST(StructuredClearAdd, ArrayClearAndAddGoThroughSetCount) {
  vinstance *array = nativeArray({1, 2, 3});
  // Adding to an array puts the item at the end, so the count grows from 3 to 4.
  callSlot(array, vscrapCompoundSLOT_ADD, nativeInteger(4));
  EXPECT_EQ(arrayValues(array), (std::vector<int32_t>{1, 2, 3, 4}));
  callSlot(array, vscrapCompoundSLOT_CLEAR);
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), 0u);
  vinstanceDestroy(array);
}

// A dictionary in which every name is taken.
struct FullInstance {
  // First for the same reason as in ListInstance: the instance is cast to this struct.
  vdelegator delegator;
  int gets;
  const vname *stored;
};

TEST(StructuredClearAdd, AnonymousNameAfterAllTriesReplacesTheLastOne) {
  // Only get and set are overridden. The add slot is inherited, so the dictionary kind's own
  // search for a free name is what runs.
  vclass *cls = vclassSpawn(vscrapGetDictionaryClass(), vscrapDICTIONARY_RECORD_SIZE);
  vclassSetInstanceSize(cls, sizeof(FullInstance));
  vclassSetSlot(cls, vscrapDictionarySLOT_GET, [](vdelegatorStack *self, const vname *) {
    // Counts the lookups, one for each name that is tried.
    ++reinterpret_cast<FullInstance *>(vdelegatorStackCurrent(self))->gets;
    return nativeInteger(0);  // the caller's: the add destroys every one
  });
  vclassSetSlot(cls, vscrapDictionarySLOT_SET, [](vdelegatorStack *self, const vname *name, vinstance *scrap) {
    reinterpret_cast<FullInstance *>(vdelegatorStackCurrent(self))->stored = name;
    // Set owns the scrap it is handed, and this class does not keep it.
    vinstanceDestroy(scrap);
  });
  vinstance *full = vinstanceCreate(cls);
  // The class has no init slot of its own for these fields, so they are set here before the first
  // use.
  reinterpret_cast<FullInstance *>(full)->gets = 0;
  reinterpret_cast<FullInstance *>(full)->stored = nullptr;
  callSlot(full, vscrapCompoundSLOT_ADD, nativeInteger(1));
  // Every lookup answers a scrap, so no name ever appears free and the add gives up after exactly
  // this many tries. It then stores under an anonymous name all the same and does not raise.
  EXPECT_EQ(reinterpret_cast<FullInstance *>(full)->gets, vscrapANONYMOUS_TRIES);
  ASSERT_NE(reinterpret_cast<FullInstance *>(full)->stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<FullInstance *>(full)->stored).substr(0, 9), "Anonymous");
  vinstanceDestroy(full);
}

// ---- ownership -------------------------------------------------------------------------------

// What a set or add is handed is the container's even when it raises; the
// leak checker fails the test otherwise.
TEST(StructuredOwnership, HandedScrapsAreTakenOnFailureToo) {
  vinstance *integer = nativeInteger(1);
  vinstance *abstractArray = vinstanceCreate(vscrapGetArrayClass());
  vinstance *array = nativeArray({1});
  // The list already holds its four items, so one more has to be refused.
  vinstance *fixed = list({1, 2, 3, 4}, CLEAR_WORKS);
  struct Case {
    const char *what;
    std::function<void()> body;
    const vexClass *raises;
  } cases[] = {
      {"set on no array", [&] { vscrapArraySetAt(vdelegatorStackOf(integer), 0, nativeInteger(2)); },
       &vdelegatorClassNotFoundClass},
      {"set past the end", [&] { vscrapArraySetAt(vdelegatorStackOf(array), 1, nativeInteger(2)); }, &vexArgRangeClass},
      {"add to an abstract array", [&] { callSlot(abstractArray, vscrapCompoundSLOT_ADD, nativeInteger(2)); },
       &vscrapUnimplementedClass},
      {"add to a full list", [&] { callSlot(fixed, vscrapCompoundSLOT_ADD, nativeInteger(2)); }, &vexArgRangeClass},
      {"set then replace", [&] {
         // The second set replaces the item 5, which the array must destroy. The value 6 is
         // checked after the loop, so this case has to stay a success.
         vscrapArraySetAt(vdelegatorStackOf(array), 0, nativeInteger(5));
         vscrapArraySetAt(vdelegatorStackOf(array), 0, nativeInteger(6));
       }, nullptr},
  };
  for (Case &c : cases) EXPECT_EQ(raised(c.body), c.raises) << c.what;
  EXPECT_EQ(arrayValues(array), (std::vector<int32_t>{6}));
  vinstanceDestroy(integer);
  vinstanceDestroy(abstractArray);
  vinstanceDestroy(array);
  vinstanceDestroy(fixed);
}

// What get and an iterator's value answer is the caller's to destroy, and
// destroying it leaves the container's item alone.
TEST(StructuredOwnership, AnsweredScrapsAreTheCallersAndLeaveTheItem) {
  vinstance *array = nativeArray({3, 4});
  // Reads the same item twice: if destroying the first answer had destroyed the array's item, the
  // second round would reach freed memory.
  for (int round = 0; round < 2; ++round) {
    vinstance *item = vscrapArrayGetAt(vdelegatorStackOf(array), 1);
    EXPECT_EQ(integerOf(item), 4);
    vinstanceDestroy(item);
  }
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(array));
  while (vscrapIteratorNext(iterator)) vinstanceDestroy(vscrapIteratorValue(iterator));
  vscrapIteratorDestroy(iterator);
  EXPECT_EQ(arrayValues(array), (std::vector<int32_t>{3, 4}));

  // A copy out of a container takes its own items: destroying the source
  // first leaves the copy whole.
  vinstance *copy = nativeArray({});
  vscrapConvert(vdelegatorStackOf(array), vdelegatorStackOf(copy));
  vinstanceDestroy(array);
  // The source is gone by now, so items that merely referred to it would fail here.
  EXPECT_EQ(arrayValues(copy), (std::vector<int32_t>{3, 4}));
  vinstanceDestroy(copy);
}

// ---- iterators -------------------------------------------------------------------------------

TEST(StructuredIterator, BasicArrayIteratorWalksIndexesOnce) {
  vinstance *array = nativeArray({10, 11, 12});
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(array));
  // The native array names no iterator of its own but gets the basic one, which walks by index.
  EXPECT_EQ(iterator->isa, vscrapGetBasicArrayIteratorClass());
  std::vector<std::pair<uint32_t, int32_t>> seen;
  while (vscrapIteratorNext(iterator)) {
    vinstance *item = vscrapIteratorValue(iterator);
    seen.emplace_back(vscrapIteratorIndex(iterator), integerOf(item));
    vinstanceDestroy(item);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int32_t>>{{0, 10}, {1, 11}, {2, 12}}));
  // Asking again at the end must not start over or run past the count.
  EXPECT_EQ(vscrapIteratorNext(iterator), 0) << "stays at the end";
  vscrapIteratorDestroy(iterator);

  vinstance *empty = nativeArray({});
  iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(empty));
  EXPECT_EQ(vscrapIteratorNext(iterator), 0);
  vscrapIteratorDestroy(iterator);

  // The count is read once, at the start.
  iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(array));
  // The count goes from 3 to 1 and then to 5, yet three visits are expected, which is the count
  // when the iterator was made. Growing again before the walk keeps the indexes 0 to 2 present.
  vscrapArraySetCount(vdelegatorStackOf(array), 1);
  vscrapArraySetCount(vdelegatorStackOf(array), 5);
  int visits = 0;
  while (vscrapIteratorNext(iterator)) ++visits;
  EXPECT_EQ(visits, 3);
  vscrapIteratorDestroy(iterator);
  vinstanceDestroy(array);
  vinstanceDestroy(empty);
}

TEST(StructuredIterator, DictionaryAndCompoundIteratorsVisitEachItemOnce) {
  vinstance *dictionary = nativeDictionary({{"x", 1}, {"y", 2}, {"z", 3}});
  auto entries = dictionaryEntries(dictionary);
  std::sort(entries.begin(), entries.end());
  // Sorting removes the dependence on the order, but an entry that was skipped or visited twice
  // would still change the result.
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int32_t>>{{"x", 1}, {"y", 2}, {"z", 3}}));
  vinstanceDestroy(dictionary);

  vinstance *compound = list({5, 6});
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(compound));
  // Shows that the class stored in the list's iterator slot is the one used.
  EXPECT_EQ(iterator->isa, listIteratorClass);
  std::vector<int32_t> values;
  while (vscrapIteratorNext(iterator)) {
    vinstance *item = vscrapIteratorValue(iterator);
    values.push_back(integerOf(item));
    vinstanceDestroy(item);
  }
  // Compared without sorting, as the list is walked by index and must keep its order.
  EXPECT_EQ(values, (std::vector<int32_t>{5, 6}));
  vscrapIteratorDestroy(iterator);
  vinstanceDestroy(compound);
}

TEST(StructuredIterator, AbstractIteratorClassesAnswerTheirDefaults) {
  vinstance *array = nativeArray({1});
  vdelegatorStack stack = vdelegatorStackOf(array);
  // These slots hold a class rather than a function, so their value is read and compared directly.
  EXPECT_EQ(vclassGetSlot(vscrapGetCompoundClass(), vscrapCompoundSLOT_ITERATOR_CLASS),
            vscrapGetCompoundIteratorClass());
  EXPECT_EQ(vclassGetSlot(vscrapGetArrayClass(), vscrapCompoundSLOT_ITERATOR_CLASS),
            vscrapGetBasicArrayIteratorClass());
  EXPECT_EQ(vclassGetSlot(vscrapGetDictionaryClass(), vscrapCompoundSLOT_ITERATOR_CLASS),
            vscrapGetDictionaryIteratorClass());

  vinstance *compoundIterator = vscrapIteratorCreate(vscrapGetCompoundIteratorClass(), stack);
  // The iterator keeps the stack it was started with, so it can find the array without the
  // caller's variable.
  EXPECT_EQ(reinterpret_cast<vscrapIterator *>(compoundIterator)->stack.entries[0], array) << "start copies the stack";
  // With nothing overridden a compound iterator has no items, so a loop over it ends at once and
  // does not raise.
  EXPECT_EQ(vscrapIteratorNext(compoundIterator), 0);
  EXPECT_EQ(vscrapIteratorValue(compoundIterator), nullptr);
  vscrapIteratorDestroy(compoundIterator);

  vinstance *dictionaryIterator = vscrapIteratorCreate(vscrapGetDictionaryIteratorClass(), stack);
  EXPECT_EQ(vscrapIteratorKey(dictionaryIterator), vnameGetPredefined(0));
  // An index is only defined for iterators of the array kind, and asking another kind for one is
  // an argument error, not 0.
  EXPECT_EQ(raised([&] { vscrapIteratorIndex(dictionaryIterator); }), &vexArgClass) << "not an array iterator";
  vscrapIteratorDestroy(dictionaryIterator);

  vinstance *arrayIterator = vscrapIteratorCreate(vscrapGetArrayIteratorClass(), stack);
  EXPECT_EQ(vscrapIteratorIndex(arrayIterator), 0u);
  vscrapIteratorDestroy(arrayIterator);

  for (const char *name : {"vscrapIterator", "vscrapCompoundIterator", "vscrapArrayIterator",
                           "vscrapBasicArrayIterator", "vscrapDictionaryIterator"})
    EXPECT_NE(vclassFindByName(vscribeLiteral(name)), nullptr) << name;
  vinstanceDestroy(array);
}

// ---- wrappers and abstract slots ---------------------------------------------------------------

TEST(StructuredWrappers, FindTheirKindOrRaise) {
  vinstance *integer = nativeInteger(1);
  vinstance *abstractArray = vinstanceCreate(vscrapGetArrayClass());
  vinstance *abstractBlock = vinstanceCreate(vscrapGetBlockClass());
  // The holder takes over the array, so destroying the holder at the end releases both.
  vinstance *holder = vscrapMakeNative(nativeArray({1, 2}));
  struct Case {
    const char *what;
    std::function<void()> body;
    const vexClass *raises;
  } cases[] = {
      {"count of no array", [&] { vscrapArrayGetCount(vdelegatorStackOf(integer)); }, &vdelegatorClassNotFoundClass},
      {"size of no block", [&] { vscrapBlockGetSize(vdelegatorStackOf(integer)); }, &vdelegatorClassNotFoundClass},
      {"count of an abstract array", [&] { vscrapArrayGetCount(vdelegatorStackOf(abstractArray)); },
       &vscrapUnimplementedClass},
      {"get of an abstract array", [&] { vscrapArrayGetAt(vdelegatorStackOf(abstractArray), 0); },
       &vscrapUnimplementedClass},
      {"print of an abstract array", [&] { printed(abstractArray); }, &vscrapUnimplementedClass},
      {"set count of an abstract block", [&] { callSlot(abstractBlock, vscrapBlockSLOT_SET_SIZE, 1u); },
       &vscrapUnimplementedClass},
  };
  for (Case &c : cases) EXPECT_EQ(raised(c.body), c.raises) << c.what;
  // An abstract block answers size 0 instead of raising as the abstract array's count does. That
  // is why it prints as empty text, while setting its size still raises.
  EXPECT_EQ(vscrapBlockGetSize(vdelegatorStackOf(abstractBlock)), 0u);
  EXPECT_EQ(printed(abstractBlock), "");
  // Through a typeable holder to the array it became.
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(holder)), 2u);
  // The change must reach the array inside the holder, which the count read through a new stack
  // confirms.
  vscrapArraySetCount(vdelegatorStackOf(holder), 3);
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(holder)), 3u);
  vinstanceDestroy(integer);
  vinstanceDestroy(abstractArray);
  vinstanceDestroy(abstractBlock);
  vinstanceDestroy(holder);
}

}  // namespace
