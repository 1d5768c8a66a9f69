// Session value scraps: the kinds for pointers, datatags, 64-bit integers,
// scraps, unions and argument lists, their native storage, printing,
// copying, and the engine scrap.
#include "session/values/vsessionscrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/tests/values/values_test.h"

namespace {

using namespace valtest;

// The kinds are paired with their native classes when the datatag manager
// starts, as any use of typed values starts it.
class SessionScrapTest : public ::testing::Test {
 protected:
  void SetUp() override { vdatatagInitModule(); }
};

// A native typeable that has taken on a session kind: the first value of
// that kind converted into it.
vinstance *nativeOfKind(vclass *kind) {
  vinstance *typeable = vscrapNativeTypeableCreate();
  EXPECT_EQ(vscrapEntype(stackOf(typeable), kind), 1) << vclassGetName(kind);
  return typeable;
}

TEST_F(SessionScrapTest, EveryKindHasItsNativeClass) {
  struct Pair {
    vclass *kind;
    vclass *native;
  } pairs[] = {{vabstractPointer(), _vnatscrapPointer()},   {vabstractArglist(), vnatscrapArglist()},
               {vabstractLonglong(), _vnatscrapLonglong()}, {vabstractDatatag(), _vnatscrapDatatag()},
               {vabstractScrap(), _vnatscrapScrap()},       {vscrapGetCompoundClass(), vnatscrapCompound()},
               {vabstractUnion(), _vnatscrapUnion()}};
  for (const Pair &pair : pairs) {
    EXPECT_EQ(vscrapGetNativeClass(pair.kind), pair.native) << vclassGetName(pair.kind);
    EXPECT_EQ(vscrapClassGetKind(pair.native), pair.kind);
    EXPECT_EQ(vclassFindByName(vnameScribe(vclassGetName(pair.native))), pair.native);
  }
  EXPECT_TRUE(vclassIsSubclass(vabstractArglist(), vscrapGetCompoundClass()));
}

TEST_F(SessionScrapTest, PrintFormats) {
  Scrap pointer(vinstanceCreate(_vnatscrapPointer()));
  EXPECT_EQ(printed(pointer.get()), "{* NULL }");
  slot(pointer.get(), vabstractPointer(), vabstractPointerSLOT_SET, nativeInteger(7));
  EXPECT_EQ(printed(pointer.get()), "{* 7 }");

  Scrap longlong(vinstanceCreate(_vnatscrapLonglong()));
  slot(longlong.get(), vabstractLonglong(), vabstractLonglongSLOT_SET, (int64_t{1} << 32) + 5);
  EXPECT_EQ(printed(longlong.get()), "[ hi: 1, lo: 5 ]");
  slot(longlong.get(), vabstractLonglong(), vabstractLonglongSLOT_SET, int64_t{-2});
  EXPECT_EQ(printed(longlong.get()), "[ hi: -1, lo: -2 ]");

  Scrap held(vinstanceCreate(_vnatscrapScrap()));
  slot(held.get(), vabstractScrap(), vabstractScrapSLOT_SET, nativeString("abc"));
  EXPECT_EQ(printed(held.get()), "{:: abc ::}");

  Scrap choice(vinstanceCreate(_vnatscrapUnion()));
  slot(choice.get(), vabstractUnion(), vabstractUnionSLOT_SET_SELECTOR, 4);
  slot(choice.get(), vabstractUnion(), vabstractUnionSLOT_SET_VALUE, nativeInteger(9));
  EXPECT_EQ(printed(choice.get()), "[ switch (4) \n9\n]");

  Scrap datatag(vinstanceCreate(_vnatscrapDatatag()));
  slot(datatag.get(), vabstractDatatag(), vabstractDatatagSLOT_SET, P(vdatatagSHORT));
  std::string text = printed(datatag.get());
  EXPECT_TRUE(
      text.starts_with(formatted("{ vdatatag(%p) -- \n   type: Short\n", static_cast<void *>(P(vdatatagSHORT)))))
      << text;
  EXPECT_TRUE(text.ends_with("   name: Short\n}\n")) << text;
}

TEST_F(SessionScrapTest, KindClassesWithoutStorageRefuse) {
  Scrap bare(vinstanceCreate(vabstractLonglong()));
  EXPECT_EQ(raised([&] { slot(bare.get(), vabstractLonglong(), vabstractLonglongSLOT_GET); }),
            &vscrapUnimplementedClass);
  Scrap pointer(vinstanceCreate(vabstractPointer()));
  // The scrap handed to a refusing set is released (the leak checker looks).
  EXPECT_EQ(raised([&] { slot(pointer.get(), vabstractPointer(), vabstractPointerSLOT_SET, nativeInteger(1)); }),
            &vscrapUnimplementedClass);
}

// The native compound's room doubles; iterating yields the elements in
// order, then nothing; clear destroys them.
TEST_F(SessionScrapTest, NativeCompoundGrowsAndIterates) {
  Scrap compound(vinstanceCreate(vnatscrapCompound()));
  auto *vector = reinterpret_cast<vnatscrapCompoundInstance *>(compound.get());
  EXPECT_EQ(vector->limit - vector->begin, 4);
  for (int i = 1; i <= 5; ++i) slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, nativeInteger(i));
  EXPECT_EQ(vector->limit - vector->begin, 8);
  vinstance *iterator = vscrapCompoundIteratorCreate(compound.stack());
  EXPECT_EQ(vscrapIteratorValue(iterator), nullptr) << "before the first next";
  std::vector<int> seen;
  while (vscrapIteratorNext(iterator)) {
    Scrap item(vscrapIteratorValue(iterator));
    seen.push_back(integerOf(item.get()));
  }
  EXPECT_EQ(vscrapIteratorNext(iterator), 0);
  vscrapIteratorDestroy(iterator);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(printed(compound.get()), "{ 1 2 3 4 5 }\n");
  slot(compound.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_CLEAR);
  EXPECT_EQ(vector->end, vector->begin);
}

// Copying a union copies the selector and a native copy of the value, so
// the copy outlives its source.
TEST_F(SessionScrapTest, UnionCopyOwnsItsValue) {
  Scrap copy(nativeOfKind(vabstractUnion()));
  {
    Scrap source(vinstanceCreate(_vnatscrapUnion()));
    slot(source.get(), vabstractUnion(), vabstractUnionSLOT_SET_SELECTOR, 3);
    slot(source.get(), vabstractUnion(), vabstractUnionSLOT_SET_VALUE, nativeString("kept"));
    convert(source.get(), copy.get());
  }
  EXPECT_EQ(slot(copy.get(), vabstractUnion(), vabstractUnionSLOT_GET_SELECTOR), 3);
  Scrap value(slot(copy.get(), vabstractUnion(), vabstractUnionSLOT_GET_VALUE));
  EXPECT_EQ(stringOf(value.get()), "kept");
}

// Pointer, scrap, datatag and 64-bit values convert into native typeables
// through the pairing, and back out.
TEST_F(SessionScrapTest, ValuesConvertIntoNativeTypeables) {
  Scrap pointer(vinstanceCreate(_vnatscrapPointer()));
  slot(pointer.get(), vabstractPointer(), vabstractPointerSLOT_SET, nativeInteger(42));
  Scrap pointerCopy(vscrapNativeTypeableCreate());
  convert(pointer.get(), pointerCopy.get());
  Scrap target(vabstractPointerGet(pointerCopy.stack()));
  EXPECT_EQ(integerOf(target.get()), 42);

  Scrap longlong(vinstanceCreate(_vnatscrapLonglong()));
  slot(longlong.get(), vabstractLonglong(), vabstractLonglongSLOT_SET, INT64_MIN + 3);
  Scrap longlongCopy(vscrapNativeTypeableCreate());
  convert(longlong.get(), longlongCopy.get());
  EXPECT_EQ(slot(longlongCopy.get(), vabstractLonglong(), vabstractLonglongSLOT_GET), INT64_MIN + 3);

  Scrap datatag(vinstanceCreate(_vnatscrapDatatag()));
  slot(datatag.get(), vabstractDatatag(), vabstractDatatagSLOT_SET, P(vdatatagTAG));
  Scrap datatagCopy(vscrapNativeTypeableCreate());
  convert(datatag.get(), datatagCopy.get());
  EXPECT_EQ(slot(datatagCopy.get(), vabstractDatatag(), vabstractDatatagSLOT_GET), P(vdatatagTAG));

  // A held scrap's set consumes what it is given, which may be a reference
  // to what it holds.
  Scrap held(vinstanceCreate(_vnatscrapScrap()));
  slot(held.get(), vabstractScrap(), vabstractScrapSLOT_SET, nativeInteger(5));
  vinstance *self = slot(held.get(), vabstractScrap(), vabstractScrapSLOT_GET);
  slot(held.get(), vabstractScrap(), vabstractScrapSLOT_SET, self);
  Scrap value(slot(held.get(), vabstractScrap(), vabstractScrapSLOT_GET));
  EXPECT_EQ(integerOf(value.get()), 5);
}

TEST_F(SessionScrapTest, EngineScrapTakesOnTheKindImportedIntoIt) {
  Scrap engine(vinstanceCreate(vsessionEngineScrapClass()));
  Scrap seven(nativeInteger(7));
  convert(seven.get(), engine.get());
  auto *instance = reinterpret_cast<vsessionEngineScrapInstance *>(engine.get());
  ASSERT_NE(instance->held, nullptr);
  EXPECT_TRUE(vdelegatorHasClass(instance->held, vscrapNativeInteger()));
  EXPECT_EQ(integerOf(engine.get()), 7);

  slot(engine.get(), vsessionEngineScrapClass(), vsessionEngineScrapSLOT_SET_SINGLE, P(vdatatagINTEGER));
  EXPECT_EQ(instance->mode, 0);
  EXPECT_EQ(slot(engine.get(), vsessionEngineScrapClass(), vsessionEngineScrapSLOT_DATATAG), P(vdatatagINTEGER));
  vdatataglist list;
  vdatataglistInit(&list);
  slot(engine.get(), vsessionEngineScrapClass(), vsessionEngineScrapSLOT_SET_LIST, &list);
  EXPECT_EQ(instance->mode, 1);
  EXPECT_EQ(slot(engine.get(), vsessionEngineScrapClass(), vsessionEngineScrapSLOT_DATATAG_LIST), &list);
  vdatataglistFree(&list);

  // A kind without a native class cannot be taken on.
  Scrap other(vinstanceCreate(vsessionEngineScrapClass()));
  EXPECT_EQ(vscrapEntype(other.stack(), vdatatagScrapClass()), 0);
}

}  // namespace
