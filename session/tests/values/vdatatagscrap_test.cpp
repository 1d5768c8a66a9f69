// Datatag scraps of the scalar kinds: values taken from argument lists
// (truncated, not checked), values set through the kind's delegate (range
// checked), bound out-locations, cells read into scraps, and argument lists
// of the wrong form.
#include "session/values/vdatatagscrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "runtime/vmem.h"
#include "session/tests/values/values_test.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vsessionscrap.h"

namespace {

using namespace valtest;

int32_t booleanOf(vinstance *scrap) { return slot(scrap, vscrapGetBooleanClass(), vscrapBooleanSLOT_GET); }
int characterOf(vinstance *scrap) { return slot(scrap, vscrapGetCharacterClass(), vscrapCharacterSLOT_GET); }

// The value a scalar scrap stands for, as a 64-bit integer, whatever its kind.
int64_t valueOf(int kind, vinstance *scrap) {
  switch (kind) {
    case vdatatagBOOLEAN:
      return booleanOf(scrap);
    case vdatatagCHARACTER:
      return characterOf(scrap);
    default:
      return integerOf(scrap);
  }
}

// Setting through the kind's delegate, as a conversion into the scrap does.
void setValue(int kind, vinstance *scrap, int32_t value) {
  switch (kind) {
    case vdatatagBOOLEAN:
      slot(scrap, vscrapGetBooleanClass(), vscrapBooleanSLOT_SET, value);
      break;
    case vdatatagCHARACTER:
      slot(scrap, vscrapGetCharacterClass(), vscrapCharacterSLOT_SET, value);
      break;
    default:
      slot(scrap, vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, value);
      break;
  }
}

// A value given in a call is cut to the kind's width, never checked.
TEST(DatatagScrapTest, ValuesFromArgumentsAreTruncated) {
  struct Case {
    int kind;
    int32_t given;
    int64_t held;
  } cases[] = {
      {vdatatagBYTE, 300, 44},
      {vdatatagBYTE, -129, 127},
      {vdatatagUNSIGNED_BYTE, 300, 44},
      {vdatatagUNSIGNED_BYTE, -1, 255},
      {vdatatagSHORT, 70000, 4464},
      {vdatatagSHORT, 40000, -25536},
      {vdatatagUNSIGNED_SHORT, -1, 65535},
      {vdatatagUNSIGNED_SHORT, 70000, 4464},
      {vdatatagINTEGER, INT32_MIN, INT32_MIN},
      {vdatatagUNSIGNED_INTEGER, -1, -1},
      {vdatatagCHARACTER, 0x141, 0x41},
      {vdatatagCHARACTER, 0xE9, 0xE9},
      {vdatatagBOOLEAN, 2, 2},
  };
  for (const Case &c : cases) {
    Scrap scrap(vdatatagCreateValueScrap(P(c.kind), c.given));
    EXPECT_EQ(valueOf(c.kind, scrap.get()), c.held) << vdatatagKindName(c.kind) << " " << c.given;
  }
  Scrap unsignedMax(vdatatagCreateValueScrap(P(vdatatagUNSIGNED_INTEGER), UINT32_MAX));  // packed as its 32 bits
  EXPECT_EQ(integerOf(unsignedMax.get()), -1);
}

// Values set through the delegate are checked against the kind's range; a
// refused value leaves the cell as it was.
TEST(DatatagScrapTest, SetChecksTheKindsRange) {
  struct Case {
    int kind;
    int32_t value;
    bool accepted;
  } cases[] = {
      {vdatatagBOOLEAN, 0, true},
      {vdatatagBOOLEAN, 1, true},
      {vdatatagBOOLEAN, 2, false},
      {vdatatagBOOLEAN, -1, false},
      {vdatatagBYTE, -128, true},
      {vdatatagBYTE, 127, true},
      {vdatatagBYTE, -129, false},
      {vdatatagBYTE, 128, false},
      {vdatatagBYTE, 300, false},
      {vdatatagUNSIGNED_BYTE, 0, true},
      {vdatatagUNSIGNED_BYTE, 255, true},
      {vdatatagUNSIGNED_BYTE, -1, false},
      {vdatatagUNSIGNED_BYTE, 256, false},
      {vdatatagSHORT, -32768, true},
      {vdatatagSHORT, 32767, true},
      {vdatatagSHORT, -32769, false},
      {vdatatagSHORT, 32768, false},
      {vdatatagUNSIGNED_SHORT, 0, true},
      {vdatatagUNSIGNED_SHORT, 65535, true},
      {vdatatagUNSIGNED_SHORT, -1, false},
      {vdatatagUNSIGNED_SHORT, 65536, false},
      {vdatatagINTEGER, INT32_MIN, true},
      {vdatatagINTEGER, INT32_MAX, true},
      {vdatatagUNSIGNED_INTEGER, -1, true},
  };
  for (const Case &c : cases) {
    alignas(8) unsigned char cell[8];
    std::memset(cell, 0x5A, sizeof cell);
    Scrap bound(vdatatagCreateBoundScrap(P(c.kind), static_cast<void *>(cell)));
    const vexClass *got = raised([&] { setValue(c.kind, bound.get(), c.value); });
    SCOPED_TRACE(testing::Message() << vdatatagKindName(c.kind) << " " << c.value);
    if (c.accepted) {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(valueOf(c.kind, bound.get()), c.value);
    } else {
      EXPECT_EQ(got, &vexArgRangeClass);
      EXPECT_EQ(cell[0], 0x5A);
    }
    EXPECT_EQ(cell[vdatatagIntegerWidth(c.kind)], 0x5A) << "written past the kind's width";
  }
}

TEST(DatatagScrapTest, SetChecksTheSingleFloatRange) {
  float single = 1.0f;
  Scrap bound(vdatatagCreateBoundScrap(P(vdatatagSINGLE_FLOAT), &single));
  auto set = [&](double value) { slot(bound.get(), vscrapGetFloatClass(), vscrapFloatSLOT_SET, value); };
  for (double refused :
       {1e39, -1e39, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(raised([&] { set(refused); }), &vexArgRangeClass) << refused;
  EXPECT_EQ(single, 1.0f);
  set(3.4028234663852886e+38);
  EXPECT_EQ(single, std::numeric_limits<float>::max());
  set(0.1);
  EXPECT_EQ(floatOf(bound.get()), static_cast<double>(0.1f));

  double wide = 0;
  Scrap boundDouble(vdatatagCreateBoundScrap(P(vdatatagDOUBLE_FLOAT), &wide));
  slot(boundDouble.get(), vscrapGetFloatClass(), vscrapFloatSLOT_SET, 1e39);
  EXPECT_EQ(wide, 1e39);

  // A single given in a call beyond the range becomes an infinity.
  Scrap huge(vdatatagCreateValueScrap(P(vdatatagSINGLE_FLOAT), 1e39));
  EXPECT_EQ(floatOf(huge.get()), std::numeric_limits<double>::infinity());
}

// The same 16 bits read as UnsignedShort and as Short.
TEST(DatatagScrapTest, ShortCellsAreExtendedByKind) {
  uint16_t cell = 0;
  Scrap unsignedShort(vdatatagCreateBoundScrap(P(vdatatagUNSIGNED_SHORT), &cell));
  slot(unsignedShort.get(), vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, 65535);
  EXPECT_EQ(cell, 0xFFFF);
  EXPECT_EQ(integerOf(unsignedShort.get()), 65535);
  Scrap signedShort(vdatatagCreateBoundScrap(P(vdatatagSHORT), &cell));
  EXPECT_EQ(integerOf(signedShort.get()), -1);
}

// Converting a scrap into a bound datatag scrap writes the variable.
TEST(DatatagScrapTest, ConvertingIntoABoundScrapWritesTheVariable) {
  int32_t integer = 0;
  Scrap seven(nativeInteger(7));
  Scrap boundInteger(vdatatagCreateBoundScrap(P(vdatatagINTEGER), &integer));
  convert(seven.get(), boundInteger.get());
  EXPECT_EQ(integer, 7);

  vstr *text = nullptr;
  Scrap abc(nativeString("abc"));
  Scrap boundString(vdatatagCreateBoundScrap(P(vdatatagSTRING), &text));
  convert(abc.get(), boundString.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, vstrLength(text)), "abc");
  vstrDestroy(text);

  char character = 0;
  Scrap e(nativeCharacter(0xE9));
  Scrap boundCharacter(vdatatagCreateBoundScrap(P(vdatatagCHARACTER), &character));
  convert(e.get(), boundCharacter.get());
  EXPECT_EQ(static_cast<unsigned char>(character), 0xE9);

  const vname *tag = nullptr;
  Scrap boundTag(vdatatagCreateBoundScrap(P(vdatatagTAG), &tag));
  Scrap name(vdatatagCreateValueScrap(P(vdatatagTAG), N("Port")));
  convert(name.get(), boundTag.get());
  EXPECT_EQ(tag, N("Port"));

  int64_t longlong = 0;
  Scrap boundLonglong(vdatatagCreateBoundScrap(P(vdatatagLONGLONG), &longlong));
  Scrap big(vdatatagCreateValueScrap(P(vdatatagUNSIGNED_LONGLONG), UINT64_MAX - 1));
  convert(big.get(), boundLonglong.get());
  EXPECT_EQ(longlong, -2);
}

// A String scrap's get answers a new scribe each time; the stored counted
// string stays in place.
TEST(DatatagScrapTest, StringGetLeavesTheStoredString) {
  Text text("twice");
  Scrap scrap(vdatatagCreateValueScrap(P(vdatatagSTRING), text.text));
  EXPECT_EQ(stringOf(scrap.get()), "twice");
  EXPECT_EQ(stringOf(scrap.get()), "twice");
  Scrap none(vdatatagCreateValueScrap(P(vdatatagSTRING), nullptr));
  EXPECT_EQ(stringOf(none.get()), "");
}

// A Scrap scrap answers references; binding puts a new empty native
// typeable in the out-location, which the owner of the location destroys.
TEST(DatatagScrapTest, ScrapScrapsHoldOtherScraps) {
  Scrap five(nativeInteger(5));
  Scrap holder(vdatatagCreateValueScrap(P(vdatatagSCRAP), five.get()));
  {
    Scrap reference(slot(holder.get(), vabstractScrap(), vabstractScrapSLOT_GET));
    EXPECT_EQ(integerOf(reference.get()), 5);
  }
  EXPECT_EQ(integerOf(five.get()), 5) << "destroying the reference left the held scrap";

  vinstance *out = nullptr;
  Scrap bound(vdatatagCreateBoundScrap(P(vdatatagSCRAP), &out));
  ASSERT_NE(out, nullptr);
  Scrap owned(out);
  EXPECT_TRUE(vinstanceIsKindOf(out, vscrapGetNativeTypeableClass()));
  convert(holder.get(), bound.get());  // scrap to scrap: the held value is copied
  EXPECT_EQ(integerOf(out), 5);

  void *storage = vdatatagScrapAllocate(Scrap(vdatatagCreateEmptyScrap(P(vdatatagSCRAP))).stack());
  Scrap allocated(vdatatagCellGet<vinstance *>(storage));
  EXPECT_TRUE(vinstanceIsKindOf(allocated.get(), vscrapGetNativeTypeableClass()));
  vmemFree(storage);
}

TEST(DatatagScrapTest, CellsReadIntoScraps) {
  int8_t byte = -1;
  uint8_t unsignedByte = 0xFF;
  int16_t shortValue = -2;
  float single = 1.5f;
  double wide = -2.25;
  int64_t longlong = INT64_MIN;
  struct Case {
    int kind;
    void *cell;
    double expected;
  } cases[] = {
      {vdatatagBYTE, &byte, -1},
      {vdatatagUNSIGNED_BYTE, &unsignedByte, 255},
      {vdatatagCHARACTER, &unsignedByte, 255},
      {vdatatagSHORT, &shortValue, -2},
      {vdatatagUNSIGNED_SHORT, &shortValue, 65534},
      {vdatatagSINGLE_FLOAT, &single, 1.5},
      {vdatatagDOUBLE_FLOAT, &wide, -2.25},
  };
  for (const Case &c : cases) {
    Scrap scrap(vdatatagCreateScrapFromCell(P(c.kind), c.cell));
    bool real = c.kind == vdatatagSINGLE_FLOAT || c.kind == vdatatagDOUBLE_FLOAT;
    EXPECT_EQ(real ? floatOf(scrap.get()) : valueOf(c.kind, scrap.get()), c.expected) << vdatatagKindName(c.kind);
  }
  Scrap copy(vdatatagCreateScrapFromCell(P(vdatatagLONGLONG), &longlong));
  EXPECT_EQ(slot(copy.get(), vabstractLonglong(), vabstractLonglongSLOT_GET), INT64_MIN);
  // A scalar is copied: changing the scrap leaves the cell.
  Scrap shortCopy(vdatatagCreateScrapFromCell(P(vdatatagSHORT), &shortValue));
  slot(shortCopy.get(), vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, 9);
  EXPECT_EQ(shortValue, -2);

  Datatag array(vdatatagARRAY), choice(vdatatagUNION);
  for (vdatatag *none : {P(vdatatagOPAQUE), P(vdatatagLIST), array.datatag, choice.datatag})
    EXPECT_EQ(vdatatagCreateScrapFromCell(none, &byte), nullptr) << vdatatagKindName(vdatatagGetKind(none));

  // A SizedArray works on the cells themselves.
  Datatag sized(vdatatagSIZED_ARRAY);
  vdatatagSetSizedArrayElement(sized, P(vdatatagSHORT));
  vdatatagSetSizedArrayCount(sized, 3);
  int16_t cells[3] = {1, 2, 3};
  Scrap over(vdatatagCreateScrapFromCell(sized, cells));
  vscrapArraySetAt(over.stack(), 1, nativeInteger(-7));
  EXPECT_EQ(cells[1], -7);
}

// A wrong call is reported, with the datatag, instead of reading garbage.
TEST(DatatagScrapTest, ArgumentsOfTheWrongFormAreRefused) {
  int32_t integer = 0;
  vdatatag *integerTag = P(vdatatagINTEGER);
  struct Case {
    const char *message;
    vdatatag *datatag;
    std::function<void()> call;
  } cases[] = {
      {"Argument does not match its datatag", integerTag, [&] { Scrap(vdatatagCreateValueScrap(integerTag, 2.5)); }},
      {"Argument does not match its datatag", integerTag,
       [&] { Scrap(vdatatagCreateValueScrap(integerTag, &integer)); }},
      {"Argument does not match its datatag", P(vdatatagLONGLONG),
       [] { Scrap(vdatatagCreateValueScrap(P(vdatatagLONGLONG), 5)); }},
      {"Argument does not match its datatag", P(vdatatagSTRING),
       [] { Scrap(vdatatagCreateValueScrap(P(vdatatagSTRING), 5)); }},
      {"Argument does not match its datatag", P(vdatatagDOUBLE_FLOAT),
       [] { Scrap(vdatatagCreateValueScrap(P(vdatatagDOUBLE_FLOAT), 5)); }},
      {"Argument does not match its datatag", integerTag, [&] { Scrap(vdatatagCreateBoundScrap(integerTag, 5)); }},
      {"Too few arguments for the datatag", integerTag, [&] { Scrap(vdatatagCreateValueScrap(integerTag)); }},
      {"Too many arguments for the datatag", integerTag, [&] { Scrap(vdatatagCreateValueScrap(integerTag, 1, 2)); }},
      {"Too many arguments for the datatag", integerTag,
       [&] { Scrap(vdatatagCreateBoundScrap(integerTag, &integer, &integer)); }},
  };
  for (const Case &c : cases) {
    Raised got = raisedRecord(c.call);
    EXPECT_EQ(got.cls, &vdatatagMismatchedClass) << c.message;
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.argument, c.datatag);
  }
  EXPECT_EQ(integer, 0);
  EXPECT_EQ(raised([&] { vdatatagCreateBoundScrap(integerTag, static_cast<int *>(nullptr)); }), &vexArgNullClass);
}

// An Integer or Float scrap typed by a datatag outside its kinds takes no
// argument, has no size and reads as zero.
TEST(DatatagScrapTest, ScrapsOfOtherKindsAreInert) {
  Datatag pointer(vdatatagPOINTER);
  for (vclass *cls : {vdatatagIntegerScrap(), vdatatagFloatScrap()}) {
    vdatatagSetScrapClass(pointer, cls);
    Scrap empty(vdatatagCreateEmptyScrap(pointer));
    EXPECT_EQ(vdatatagScrapGetSize(empty.stack()), 0u);
    EXPECT_EQ(vdatatagScrapAllocate(empty.stack()), nullptr);
    Scrap value(vdatatagCreateValueScrap(pointer));
    Scrap bound(vdatatagCreateBoundScrap(pointer));
    if (cls == vdatatagIntegerScrap()) {
      EXPECT_EQ(integerOf(value.get()), 0);
      slot(bound.get(), vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, 5);  // does nothing
    } else {
      EXPECT_EQ(floatOf(value.get()), 0.0);
    }
  }
}

TEST(DatatagScrapTest, StorageIsAllocatedByKind) {
  for (int kind : {vdatatagBOOLEAN, vdatatagSHORT, vdatatagLONGLONG, vdatatagDOUBLE_FLOAT, vdatatagSTRING}) {
    Scrap empty(vdatatagCreateEmptyScrap(P(kind)));
    if (kind == vdatatagSHORT) {
      EXPECT_EQ(raised([&] { integerOf(empty.get()); }), &vexArgNullClass) << "no storage yet";
    }
    void *storage = vdatatagScrapAllocate(empty.stack());
    size_t size = vdatatagScrapGetSize(empty.stack());
    std::memset(storage, 0, size);  // the sanitizer checks the size
    if (kind == vdatatagSHORT) {
      slot(empty.get(), vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, -3);
      EXPECT_EQ(vdatatagCellGet<int16_t>(storage), -3);
    }
    vmemFree(storage);
  }
}

// Every operation reaches the datatag scrap through references; the shared
// delegates are one per family.
TEST(DatatagScrapTest, OperationsAndDelegates) {
  Scrap first(vdatatagCreateValueScrap(P(vdatatagSHORT), 1));
  Scrap reference(vscrapReferenceCreate(first.get()));
  EXPECT_EQ(vdatatagScrapGetSize(reference.stack()), 2u);
  EXPECT_EQ(integerOf(reference.get()), 1);
  Scrap second(vdatatagCreateValueScrap(P(vdatatagUNSIGNED_BYTE), 2));
  vdelegatorStack one = on(first.get(), vscrapGetIntegerClass());
  vdelegatorStack two = on(second.get(), vscrapGetIntegerClass());
  EXPECT_EQ(vdelegatorStackCurrent(&one), vdelegatorStackCurrent(&two));
  EXPECT_EQ(vdelegatorStackCurrent(&one), vdatatagGetDelegate(vdatatagDELEGATE_INTEGER));

  Scrap native(nativeInteger(1));
  EXPECT_EQ(raised([&] { vdatatagScrapGetSize(native.stack()); }), &vdelegatorClassNotFoundClass);
  EXPECT_EQ(raised([&] { vdatatagGetDelegate(vdatatagDELEGATE_COUNT); }), &vexArgRangeClass);
  // A delegate reached without its datatag scrap refuses.
  vdelegatorStack alone = stackOf(vdatatagGetDelegate(vdatatagDELEGATE_INTEGER));
  EXPECT_EQ(
      raised([&] { vclassGetSlot(vdatatagGetDelegate(vdatatagDELEGATE_INTEGER)->isa, vscrapIntegerSLOT_GET)(&alone); }),
      &vexArgClass);
}

// The scrap classes and their shared delegates are made on first use; a
// failure anywhere on the way leaves nothing half made behind, so the next
// use makes them whole: every shared delegate is there, of its class.
TEST(DatatagScrapTest, FirstUseRecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        bool whole = vdatatagScrapClass() != nullptr;
        for (int index = 0; index < vdatatagDELEGATE_COUNT; ++index)
          whole = whole && vdatatagGetDelegate(index) && vclassGetName(vdatatagGetDelegate(index)->isa);
        return whole && vinstanceIsKindOf(vdatatagGetDelegate(vdatatagDELEGATE_INTEGER), vscrapGetIntegerClass());
      },
      1000);
}

}  // namespace
