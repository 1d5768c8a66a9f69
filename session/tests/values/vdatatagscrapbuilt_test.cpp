// Datatag scraps of the constructed kinds: pointers, arrays, opaque
// blocks, dictionaries with their no-value markers, compounds, unions,
// argument lists and arrays of dictionaries; and a whole argument list
// encoded, made native and decoded back into out-locations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vrect.h"
#include "session/tests/values/values_test.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vsessionscrap.h"

namespace {

using namespace valtest;

// A datatag of a kind with an element (Pointer, Array) or a SizedArray.
struct WithElement : Datatag {
  WithElement(int kind, vdatatag *element, int32_t count = 0) : Datatag(kind) {
    if (kind == vdatatagPOINTER) vdatatagSetPointerElement(datatag, element);
    if (kind == vdatatagARRAY) vdatatagSetArrayElement(datatag, element);
    if (kind == vdatatagSIZED_ARRAY) {
      vdatatagSetSizedArrayElement(datatag, element);
      vdatatagSetSizedArrayCount(datatag, count);
    }
  }
};

uint32_t countOf(vinstance *array) { return vscrapArrayGetCount(stackOf(array)); }

TEST(DatatagScrapBuiltTest, PointerSetAllocatesOnceAndNullClears) {
  WithElement pointer(vdatatagPOINTER, P(vdatatagINTEGER));
  int32_t *variable = reinterpret_cast<int32_t *>(0x1);  // binding sets it to null
  Scrap bound(vdatatagCreateBoundScrap(pointer, &variable));
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(printed(bound.get()), "{* NULL }");

  slot(bound.get(), vabstractPointer(), vabstractPointerSLOT_SET, nativeInteger(5));
  ASSERT_NE(variable, nullptr);
  int32_t *cell = variable;
  EXPECT_EQ(*cell, 5);
  slot(bound.get(), vabstractPointer(), vabstractPointerSLOT_SET, nativeInteger(6));
  EXPECT_EQ(variable, cell);
  EXPECT_EQ(*cell, 6);
  {
    Scrap target(vabstractPointerGet(bound.stack()));
    EXPECT_EQ(integerOf(target.get()), 6);
  }
  EXPECT_EQ(printed(bound.get()), "{* 6 }");

  slot(bound.get(), vabstractPointer(), vabstractPointerSLOT_SET, static_cast<vinstance *>(nullptr));
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(vabstractPointerGet(bound.stack()), nullptr);
  vmemFree(cell);  // the value's storage, never the scrap's
}

TEST(DatatagScrapBuiltTest, ArraySetCountAllocatesAndFrees) {
  WithElement array(vdatatagARRAY, P(vdatatagINTEGER));
  int32_t count = -5;
  int32_t *elements = reinterpret_cast<int32_t *>(0x1);
  Scrap bound(vdatatagCreateBoundScrap(array, &count, &elements));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(elements, nullptr);

  vscrapArraySetCount(bound.stack(), 3);
  EXPECT_EQ(count, 3);
  ASSERT_NE(elements, nullptr);
  for (uint32_t i = 0; i < 3; ++i) vscrapArraySetAt(bound.stack(), i, nativeInteger(10 + static_cast<int>(i)));
  EXPECT_EQ(std::vector<int32_t>(elements, elements + 3), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(raised([&] { Scrap(vscrapArrayGetAt(bound.stack(), 3)); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vscrapArraySetAt(bound.stack(), 3, nativeInteger(1)); }), &vexArgRangeClass);
  vscrapArraySetCount(bound.stack(), 5);  // grows, keeping the first three
  EXPECT_EQ(elements[2], 12);
  vscrapArraySetCount(bound.stack(), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(elements, nullptr);

  // A count read from the caller's memory is checked before it is used.
  int32_t values[2] = {1, 2};
  Scrap negative(vdatatagCreateValueScrap(array, -1, values));
  EXPECT_EQ(raised([&] { countOf(negative.get()); }), &vexArgRangeClass);
}

// A conversion that fails part way leaves cleared cells where it did not
// write, never garbage: the owner of the out-locations frees what is there.
// The array's count is set before its items arrive; allocated storage of
// pointer-holding values starts empty.
TEST(DatatagScrapBuiltTest, CellsNotYetWrittenAreCleared) {
  WithElement array(vdatatagARRAY, P(vdatatagSTRING));
  int32_t count = 0;
  vstr **elements = nullptr;
  Scrap bound(vdatatagCreateBoundScrap(array, &count, &elements));
  Scrap from(nativeArray(nativeString("a"), nativeString("b"), nativeArray(), nativeString("d")));
  EXPECT_EQ(raised([&] { convert(from.get(), bound.get()); }), &vscrapCannotConvertClass);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(elements[0], "a");
  EXPECT_STREQ(elements[1], "b");
  EXPECT_EQ(elements[2], nullptr);
  EXPECT_EQ(elements[3], nullptr);
  for (int32_t i = 0; i < count; ++i) vstrDestroy(elements[i]);
  vmemFree(elements);

  Compound compound(P(vdatatagSTRING), P(vdatatagSCRAP), P(vdatatagTAG));
  for (vdatatag *datatag : {static_cast<vdatatag *>(compound), P(vdatatagSTRING), P(vdatatagDATATAG)}) {
    Scrap empty(vdatatagCreateEmptyScrap(datatag));
    size_t size = vdatatagScrapGetSize(empty.stack());
    auto *storage = static_cast<char *>(vdatatagScrapAllocate(empty.stack()));
    EXPECT_EQ(std::vector<char>(storage, storage + size), std::vector<char>(size, 0));
    vmemFree(storage);
  }
}

TEST(DatatagScrapBuiltTest, SizedArrayWorksOnItsCellsAndKeepsItsCount) {
  WithElement sized(vdatatagSIZED_ARRAY, P(vdatatagSHORT), 4);
  int16_t shorts[4] = {1, 2, 3, 4};
  Scrap scrap(vdatatagCreateValueScrap(sized, shorts));
  EXPECT_EQ(countOf(scrap.get()), 4u);
  vscrapArraySetAt(scrap.stack(), 2, nativeInteger(7));
  EXPECT_EQ(shorts[2], 7);
  EXPECT_EQ(raised([&] { vscrapArraySetCount(scrap.stack(), 5); }), &vexArgRangeClass);
  EXPECT_EQ(printed(scrap.get()), "[ 1 2 7 4 ]\n");

  // Converting an array of another count is refused (the conversion names
  // it as a failed conversion) and writes nothing; an Array takes the count.
  Scrap three(nativeArray(nativeInteger(8), nativeInteger(9), nativeInteger(10)));
  EXPECT_EQ(raised([&] { convert(three.get(), scrap.get()); }), &vscrapCannotConvertClass);
  EXPECT_EQ(std::vector<int16_t>(shorts, shorts + 4), (std::vector<int16_t>{1, 2, 7, 4}));
  WithElement array(vdatatagARRAY, P(vdatatagSHORT));
  int32_t count = 0;
  int16_t *elements = nullptr;
  Scrap bound(vdatatagCreateBoundScrap(array, &count, &elements));
  convert(three.get(), bound.get());
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int16_t>(elements, elements + 3), (std::vector<int16_t>{8, 9, 10}));
  vmemFree(elements);

  // A negative count in the datatag is refused before anything is sized.
  vdatatagSetSizedArrayCount(sized, -1);
  Scrap empty(vdatatagCreateEmptyScrap(sized));
  EXPECT_EQ(raised([&] { vdatatagScrapGetSize(empty.stack()); }), &vexArgRangeClass);
}

TEST(DatatagScrapBuiltTest, OpaqueBlocks) {
  int32_t size = 9;
  char *bytes = reinterpret_cast<char *>(0x1);
  Scrap opaque(vdatatagCreateBoundScrap(P(vdatatagOPAQUE), &size, &bytes));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(vscrapBlockGetSize(opaque.stack()), 0u);
  vdelegatorStack block = on(opaque.get(), vscrapGetBlockClass());
  auto call = [&](auto id, auto... arguments) {
    vdelegatorStack self = block;
    return vclassGetSlot(vdelegatorStackCurrent(&self)->isa, id)(&self, arguments...);
  };
  call(vscrapBlockSLOT_SET_SIZE, 4u);
  call(vscrapBlockSLOT_WRITE, 0u, 4u, static_cast<const void *>("abcd"));
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  char out[4];
  EXPECT_EQ(raised([&] { call(vscrapBlockSLOT_READ, 2u, 3u, static_cast<void *>(out)); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { call(vscrapBlockSLOT_WRITE, 0xFFFFFFFFu, 2u, static_cast<const void *>(out)); }),
            &vexArgRangeClass);
  call(vscrapBlockSLOT_READ, 1u, 3u, static_cast<void *>(out));
  EXPECT_EQ(std::string(out, 3), "bcd");

  // A SizedOpaque keeps the datatag's size; converting an Opaque into it
  // copies the bytes.
  Datatag sized(vdatatagSIZED_OPAQUE);
  vdatatagSetSizedOpaqueSize(sized, 4);
  char fixed[4] = {};
  Scrap sizedScrap(vdatatagCreateBoundScrap(sized, static_cast<void *>(fixed)));
  convert(opaque.get(), sizedScrap.get());
  EXPECT_EQ(std::string(fixed, 4), "abcd");
  vdelegatorStack sizedBlock = on(sizedScrap.get(), vscrapGetBlockClass());
  EXPECT_EQ(raised([&] {
              vclassGetSlot(vdelegatorStackCurrent(&sizedBlock)->isa, vscrapBlockSLOT_SET_SIZE)(&sizedBlock, 5u);
            }),
            &vexArgRangeClass);
  vmemFree(bytes);
}

// Dictionary values: each entry's word by its datatag, with the no-value
// markers for entries that hold none.
TEST(DatatagScrapBuiltTest, DictionaryEntriesAndTheirNoValueMarkers) {
  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("count"), P(vdatatagINTEGER));
  vdatatagDictSet(dict, N("label"), P(vdatatagSTRING));
  vdatatagDictSet(dict, N("ratio"), P(vdatatagDOUBLE_FLOAT));
  vdatatagDictSet(dict, N("small"), P(vdatatagBYTE));
  vdatatagDictSet(dict, N("wide"), P(vdatatagLONGLONG));
  vdict words;
  Scrap scrap(vdatatagCreateBoundScrap(dict, &words));
  auto get = [&](const char *name) {
    return slot(scrap.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_GET, N(name));
  };
  auto set = [&](const char *name, vinstance *value) {
    slot(scrap.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_SET, N(name), value);
  };

  EXPECT_EQ(get("count"), nullptr) << "no value before any set";
  set("count", nativeInteger(0));
  {
    Scrap zero(get("count"));
    ASSERT_NE(zero.get(), nullptr);
    EXPECT_EQ(integerOf(zero.get()), 0);
  }
  set("count", nullptr);
  EXPECT_EQ(vdictGetInteger(&words, N("count")), static_cast<int>(0x80000000));
  EXPECT_EQ(get("count"), nullptr);
  set("count", nativeInteger(0));
  slot(scrap.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_REMOVE, N("count"));
  EXPECT_FALSE(vdictContains(&words, N("count")));

  set("ratio", nativeFloat(0.1));
  {
    Scrap ratio(get("ratio"));
    EXPECT_EQ(floatOf(ratio.get()), static_cast<double>(0.1f));
  }
  set("ratio", nullptr);
  EXPECT_EQ(vdictGetFloat(&words, N("ratio")), 1.1754943508222875e-38f);
  EXPECT_EQ(get("ratio"), nullptr);

  set("small", nativeInteger(-1));
  {
    Scrap small(get("small"));
    EXPECT_EQ(integerOf(small.get()), -1);
  }

  set("label", nativeString("text"));
  auto *label = static_cast<vstr *>(const_cast<void *>(vdictGet(&words, N("label"))));
  {
    Scrap read(get("label"));
    EXPECT_EQ(stringOf(read.get()), "text");
  }
  set("label", nullptr);
  EXPECT_EQ(vdictGet(&words, N("label")), nullptr);
  EXPECT_EQ(get("label"), nullptr);
  vstrDestroy(label);  // the dictionary's owner frees what it held

  // Names the datatag does not declare, and kinds that cannot be stored,
  // store nothing (the scrap handed in is released).
  set("undeclared", nativeInteger(1));
  set("wide", nativeInteger(1));
  EXPECT_FALSE(vdictContains(&words, N("undeclared")));
  EXPECT_FALSE(vdictContains(&words, N("wide")));
  EXPECT_EQ(get("undeclared"), nullptr);
  vdictDestroy(&words);
}

// A dictionary converted into one typed by its datatag, and read back by
// iteration; the printed form lists the entries.
TEST(DatatagScrapBuiltTest, DictionaryConversionAndIteration) {
  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("Port"), P(vdatatagSTRING));
  vdatatagDictSet(dict, N("Count"), P(vdatatagUNSIGNED_SHORT));
  Scrap native(nativeDictionary());
  put(native.get(), "Port", nativeString("dde"));
  put(native.get(), "Count", nativeInteger(65535));
  vdict words;
  Scrap bound(vdatatagCreateBoundScrap(dict, &words));
  convert(native.get(), bound.get());
  EXPECT_EQ(vdictGetInteger(&words, N("Count")), 65535);
  EXPECT_EQ(printed(bound.get()), "<\nCount:\t65535\nPort:\tdde\n>\n");

  Scrap back(nativeDictionary());
  convert(bound.get(), back.get());
  Scrap count(slot(back.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_GET, N("Count")));
  EXPECT_EQ(integerOf(count.get()), 65535);

  vstrDestroy(static_cast<vstr *>(const_cast<void *>(vdictGet(&words, N("Port")))));
  slot(bound.get(), vscrapGetDictionaryClass(), vscrapCompoundSLOT_CLEAR);
  EXPECT_EQ(vdictCount(&words), 0u);
  vdictDestroy(&words);
}

// A Compound entry is kept in storage of its own, which a later set
// updates in place.
TEST(DatatagScrapBuiltTest, DictionaryEntriesThatLiveInStorage) {
  Compound pair(P(vdatatagSHORT), P(vdatatagSHORT));
  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("pair"), pair);
  vdict words;
  Scrap scrap(vdatatagCreateBoundScrap(dict, &words));
  auto setPair = [&](int a, int b) {
    Scrap compound(vinstanceCreate(vnatscrapCompound()));
    slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(a));
    slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(b));
    slot(scrap.get(), vscrapGetDictionaryClass(), vscrapDictionarySLOT_SET, N("pair"), compound.release());
  };
  setPair(3, 4);
  auto *storage = static_cast<int16_t *>(const_cast<void *>(vdictGet(&words, N("pair"))));
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage[0], 3);
  EXPECT_EQ(storage[1], 4);
  setPair(5, 6);
  EXPECT_EQ(vdictGet(&words, N("pair")), storage);
  EXPECT_EQ(storage[1], 6);
  EXPECT_EQ(printed(scrap.get()), "<\npair:\t{ 5 6 }\n\n>\n");
  vmemFree(storage);
  vdictDestroy(&words);
}

// Members are bound to their cells while the compound is bound, so a
// conversion writes the storage; a compound holding a value given in a call
// hands out copies, and the storage stays.
TEST(DatatagScrapBuiltTest, CompoundsBoundAndHeld) {
  Compound compound(P(vdatatagCHARACTER), P(vdatatagINTEGER));
  auto source = [] {
    vinstance *native = vinstanceCreate(vnatscrapCompound());
    slot(native, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeCharacter('c'));
    slot(native, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(42));
    return native;
  };
  alignas(8) unsigned char storage[8];
  std::memset(storage, 0, sizeof storage);
  Scrap from(source());
  Scrap bound(vdatatagCreateBoundScrap(compound, static_cast<void *>(storage)));
  convert(from.get(), bound.get());
  EXPECT_EQ(storage[0], 'c');
  EXPECT_EQ(vdatatagCellGet<int32_t>(storage + 4), 42);

  alignas(8) unsigned char untouched[8] = {};
  Scrap held(vdatatagCreateValueScrap(compound, static_cast<void *>(untouched)));
  convert(from.get(), held.get());
  EXPECT_EQ(std::vector<unsigned char>(untouched, untouched + 8), std::vector<unsigned char>(8, 0));

  Compound two(P(vdatatagINTEGER), P(vdatatagINTEGER));
  int32_t values[2] = {1, 2};
  Scrap pair(vdatatagCreateValueScrap(two, values));
  EXPECT_EQ(printed(pair.get()), "{ 1 2 }\n");

  // A compound of three items does not convert into one of two members.
  Scrap three(vinstanceCreate(vnatscrapCompound()));
  for (int i = 0; i < 3; ++i) slot(three.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(i));
  EXPECT_EQ(raised([&] { convert(three.get(), bound.get()); }), &vscrapCannotConvertClass);
  EXPECT_EQ(raised([&] { slot(bound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_CLEAR); }),
            &vscrapUnimplementedClass);
}

TEST(DatatagScrapBuiltTest, UnionsChooseTheirMemberBySelector) {
  Datatag choice(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 2);
  int32_t selector = 0;
  alignas(8) unsigned char cell[8] = {};
  Scrap bound(vdatatagCreateBoundScrap(choice, &selector, static_cast<void *>(cell)));
  Scrap source(vinstanceCreate(_vnatscrapUnion()));
  slot(source.get(), vabstractUnion(), vabstractUnionSLOT_SET_SELECTOR, 1);
  slot(source.get(), vabstractUnion(), vabstractUnionSLOT_SET_VALUE, nativeInteger(77));
  convert(source.get(), bound.get());
  EXPECT_EQ(selector, 1);
  EXPECT_EQ(vdatatagCellGet<int32_t>(cell), 77);
  EXPECT_EQ(printed(bound.get()), "[ switch (1) \n77\n]");

  // A selector no member has is refused rather than read with no datatag.
  selector = 3;
  EXPECT_EQ(raised([&] { Scrap(slot(bound.get(), vabstractUnion(), vabstractUnionSLOT_GET_VALUE)); }),
            &vexArgRangeClass);
  Scrap held(vdatatagCreateValueScrap(choice, 2, static_cast<void *>(cell)));
  EXPECT_EQ(slot(held.get(), vabstractUnion(), vabstractUnionSLOT_GET_SELECTOR), 2);
}

// An array whose items are dictionaries: one dictionary record per member.
TEST(DatatagScrapBuiltTest, ArraysOfDictionaries) {
  Datatag first(vdatatagDICTIONARY), second(vdatatagDICTIONARY);
  vdatatagDictSet(first, N("a"), P(vdatatagINTEGER));
  vdatatagDictSet(second, N("c"), P(vdatatagSTRING));
  Compound array(first.datatag, second.datatag);
  vdatatagSetScrapClass(array, vdatatagMyScrap());
  Scrap empty(vdatatagCreateEmptyScrap(array));
  EXPECT_EQ(vdatatagScrapGetSize(empty.stack()), 2 * sizeof(vdict));
  void *storage = vdatatagScrapAllocate(empty.stack());

  Scrap a(nativeDictionary()), c(nativeDictionary());
  put(a.get(), "a", nativeInteger(1));
  put(c.get(), "c", nativeString("see"));
  EXPECT_EQ(countOf(empty.get()), 2u);
  vscrapArraySetAt(empty.stack(), 0, a.release());
  vscrapArraySetAt(empty.stack(), 1, c.release());
  EXPECT_EQ(raised([&] { vscrapArraySetCount(empty.stack(), 3); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { Scrap(vscrapArrayGetAt(empty.stack(), 2)); }), &vexArgRangeClass);
  auto *records = static_cast<vdict *>(storage);
  EXPECT_EQ(vdictGetInteger(&records[0], N("a")), 1);
  EXPECT_EQ(printed(empty.get()), "[ <\na:\t1\n>\n <\nc:\tsee\n>\n ]\n");
  vstrDestroy(static_cast<vstr *>(const_cast<void *>(vdictGet(&records[1], N("c")))));
  vdictDestroy(&records[0]);
  vdictDestroy(&records[1]);
  vmemFree(storage);
}

// Each item of an array of dictionaries has one dictionary record. A
// Compound that names this scrap class (as one read from a stored datatag
// or a definition off the wire may) with a member of another kind is
// refused before the member reaches its record: 100 Integers would not fit
// it.
TEST(DatatagScrapBuiltTest, ArrayOfDictionariesRefusesOtherMembers) {
  Datatag dictionary(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, N("a"), P(vdatatagINTEGER));
  WithElement integers(vdatatagSIZED_ARRAY, P(vdatatagINTEGER), 100);
  Compound array(dictionary.datatag, integers.datatag);
  vdatatagSetScrapClass(array, vdatatagMyScrap());
  Scrap empty(vdatatagCreateEmptyScrap(array));
  void *storage = vdatatagScrapAllocate(empty.stack());

  Scrap items(vscrapNativeArrayCreate());
  vscrapArraySetCount(items.stack(), 100);
  for (uint32_t i = 0; i < 100; ++i) vscrapArraySetAt(items.stack(), i, nativeInteger(static_cast<int32_t>(i)));
  Raised set = raisedRecord([&] { vscrapArraySetAt(empty.stack(), 1, items.release()); });
  EXPECT_EQ(set.cls, &vdatatagMismatchedClass);
  EXPECT_EQ(set.argument, integers.datatag);
  EXPECT_EQ(raised([&] { Scrap(vscrapArrayGetAt(empty.stack(), 1)); }), &vdatatagMismatchedClass);

  Scrap a(nativeDictionary());
  put(a.get(), "a", nativeInteger(1));
  vscrapArraySetAt(empty.stack(), 0, a.release());
  auto *records = static_cast<vdict *>(storage);
  EXPECT_EQ(vdictGetInteger(&records[0], N("a")), 1);
  vdictDestroy(&records[0]);
  vmemFree(storage);
}

// A dictionary scrap named by a datatag of another kind: a SizedOpaque of 1
// byte aligns to 1, so after a Character it would bind a dictionary record
// at offset 1. The member is refused when the compound is laid out.
TEST(DatatagScrapBuiltTest, DictionaryScrapRefusesOtherKinds) {
  Datatag opaque(vdatatagSIZED_OPAQUE);
  vdatatagSetSizedOpaqueSize(opaque, 1);
  vdatatagSetScrapClass(opaque, vdatatagDictScrap());
  Compound compound(P(vdatatagCHARACTER), opaque.datatag);
  Scrap empty(vdatatagCreateEmptyScrap(opaque));
  EXPECT_EQ(raised([&] { vdatatagScrapGetSize(empty.stack()); }), &vdatatagMismatchedClass);
  EXPECT_EQ(raised([&] { vdatatagGetCompoundSize(vdatatagGetCompoundMembers(compound)); }), &vdatatagMismatchedClass);

  alignas(8) unsigned char storage[64] = {};
  Scrap bound(vdatatagCreateBoundScrap(compound, static_cast<void *>(storage)));
  Scrap from(vinstanceCreate(vnatscrapCompound()));
  slot(from.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeCharacter('c'));
  slot(from.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeDictionary());
  EXPECT_EQ(raised([&] { convert(from.get(), bound.get()); }), &vscrapCannotConvertClass);
  EXPECT_EQ(std::vector<unsigned char>(storage + 1, storage + 64), std::vector<unsigned char>(63, 0));
}

// The argument encoder holds a List scrap whose members took their values
// in order; destroying it destroys the members (the leak checker looks).
TEST(DatatagScrapBuiltTest, ArgumentEncoderMembers) {
  vdatataglist list;
  vdatataglistInit(&list);
  vdatataglistAppend(&list, P(vdatatagINTEGER));
  vdatataglistAppend(&list, P(vdatatagSTRING));
  Text text("member");
  auto values = vargPack(3, text.text);
  varglist cursor = values.list();
  Scrap encoder(vdatatagCreateArgumentEncoder(&list, &cursor));
  EXPECT_EQ(cursor.next, cursor.end);
  std::vector<std::string> members;
  vinstance *iterator = vscrapCompoundIteratorCreate(encoder.stack());
  while (vscrapIteratorNext(iterator)) {
    Scrap member(vscrapIteratorValue(iterator));
    members.push_back(printed(member.get()));
  }
  vscrapIteratorDestroy(iterator);
  EXPECT_EQ(members, (std::vector<std::string>{"3", "member"}));
  EXPECT_EQ(raised([&] { slot(encoder.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(1)); }),
            &vscrapUnimplementedClass);

  // A list whose values run out part-way is refused, and the members made
  // so far are destroyed.
  auto few = vargPack(3);
  varglist short_ = few.list();
  EXPECT_EQ(raised([&] { Scrap(vdatatagCreateArgumentEncoder(&list, &short_)); }), &vdatatagMismatchedClass);
  vdatataglistFree(&list);
}

// The round trip: Integer 3, String "abc", the help rectangle
// {1, 2, 3, 4} and an Array of String {"a", "b"}, encoded, made native,
// and decoded into out-locations.
TEST(DatatagScrapBuiltTest, ArgumentsEncodeToNativeAndDecodeBack) {
  Compound helpRect(P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT));
  WithElement strings(vdatatagARRAY, P(vdatatagSTRING));
  vdatataglist signature;
  vdatataglistInit(&signature);
  for (vdatatag *datatag : {P(vdatatagINTEGER), P(vdatatagSTRING), helpRect.datatag, strings.datatag})
    vdatataglistAppend(&signature, datatag);

  Text abc("abc"), a("a"), b("b");
  vrect rect = {1, 2, 3, 4};
  vstr *elements[2] = {a.text, b.text};
  auto values = vargPack(3, abc.text, &rect, 2, elements);
  varglist in = values.list();
  Scrap encoder(vdatatagCreateArgumentEncoder(&signature, &in));
  Scrap native(vscrapNativeTypeableCreate());
  convert(encoder.get(), native.get());
  EXPECT_EQ(printed(native.get()), "{ 3 abc { 1 2 3 4 }\n [ a b ]\n }\n");

  int32_t integer = 0;
  vstr *text = nullptr;
  vrect outRect = {};
  int32_t count = 0;
  vstr **outElements = nullptr;
  auto locations = vargPack(&integer, &text, &outRect, &count, &outElements);
  varglist out = locations.list();
  Scrap decoder(vdatatagCreateArgumentDecoder(&signature, &out));
  convert(native.get(), decoder.get());

  EXPECT_EQ(integer, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, vstrLength(text)), "abc");
  EXPECT_EQ(std::vector<int16_t>({outRect.x, outRect.y, outRect.width, outRect.height}),
            (std::vector<int16_t>{1, 2, 3, 4}));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(outElements[0]), "a");
  EXPECT_EQ(std::string(outElements[1]), "b");
  vstrDestroy(text);
  vstrDestroy(outElements[0]);
  vstrDestroy(outElements[1]);
  vmemFree(outElements);
  vdatataglistFree(&signature);
}

}  // namespace
