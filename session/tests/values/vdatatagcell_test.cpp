// Value cells and the compound layout: the size and alignment of each
// kind's cell, and where a compound's members lie, seen by writing a
// compound of distinct values into storage and reading the bytes back.
#include "session/values/vdatatagcell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "session/tests/values/values_test.h"
#include "session/values/vsessionscrap.h"

namespace {

using namespace valtest;

// Size and alignment agree for each kind in this table except the two 64-bit integers, which take
// 8 bytes but need only a 4-byte boundary. CompoundLayouts depends on that exception: it puts a
// Longlong after a Short at offset 4, not 8.
TEST(DatatagCellTest, CellSizesAndAlignmentsByKind) {
  struct Case {
    int kind;
    size_t size;
    size_t alignment;
  } cases[] = {
      {vdatatagBOOLEAN, 4, 4},      {vdatatagCHARACTER, 1, 1},
      {vdatatagBYTE, 1, 1},         {vdatatagUNSIGNED_BYTE, 1, 1},
      {vdatatagSHORT, 2, 2},        {vdatatagUNSIGNED_SHORT, 2, 2},
      {vdatatagINTEGER, 4, 4},      {vdatatagUNSIGNED_INTEGER, 4, 4},
      {vdatatagLONGLONG, 8, 4},     {vdatatagUNSIGNED_LONGLONG, 8, 4},
      {vdatatagFIXED, 4, 4},        {vdatatagSINGLE_FLOAT, 4, 4},
      {vdatatagDOUBLE_FLOAT, 8, 8}, {vdatatagSTRING, 8, 8},
      {vdatatagTAG, 8, 8},          {vdatatagDATATAG, 8, 8},
      {vdatatagSCRAP, 8, 8},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(_vdatatagGetValueSize(P(c.kind)), c.size) << vdatatagKindName(c.kind);
    EXPECT_EQ(vdatatagGetAlignment(P(c.kind)), c.alignment) << vdatatagKindName(c.kind);
  }
  Datatag pointer(vdatatagPOINTER), dict(vdatatagDICTIONARY), opaque(vdatatagSIZED_OPAQUE);
  // With an odd size like 5, rounding would show: the cell is exactly 5 bytes with alignment 1, so
  // an opaque can follow any member without padding.
  vdatatagSetSizedOpaqueSize(opaque, 5);
  EXPECT_EQ(_vdatatagGetValueSize(pointer), 8u);
  EXPECT_EQ(vdatatagGetAlignment(pointer), 8u);
  // A dictionary's cell is a whole vdict held in place, not a pointer to one, so its size and
  // alignment follow the struct.
  EXPECT_EQ(_vdatatagGetValueSize(dict), sizeof(vdict));
  EXPECT_EQ(vdatatagGetAlignment(dict), alignof(vdict));
  EXPECT_EQ(_vdatatagGetValueSize(opaque), 5u);
  EXPECT_EQ(vdatatagGetAlignment(opaque), 1u);

  // Kinds without a cell have no size.
  Datatag array(vdatatagARRAY), choice(vdatatagUNION);
  // The union here has no members yet; MembersWithoutACellCannotBeLaidOut shows that filling one
  // still gives it no size.
  for (vdatatag *none : {P(vdatatagOPAQUE), P(vdatatagLIST), array.datatag, choice.datatag})
    EXPECT_EQ(raised([&] { _vdatatagGetValueSize(none); }), &vscrapUnimplementedClass)
        << vdatatagKindName(vdatatagGetKind(none));
}

// Writes member i of the compound with the value i + 1 (converted from a
// native compound into a scrap bound to zeroed storage) and answers the
// storage's bytes, so each member's offset is where its value landed.
std::vector<unsigned char> laidOut(vdatatag *compound) {
  size_t size = vdatatagGetCompoundSize(vdatatagGetCompoundMembers(compound));
  // The 8 extra bytes are a guard behind the compound. They also keep storage[size] a valid
  // element when the compound has no members and size is 0.
  std::vector<unsigned char> storage(size + 8, 0);
  Scrap native(vinstanceCreate(vnatscrapCompound()));
  const vdatataglist *members = vdatatagGetCompoundMembers(compound);
  for (uint32_t i = 0; i < vdatataglistCount(members); ++i) {
    vdatatag *member = vdatataglistGet(members, i);
    vinstance *item = nullptr;
    // Each element gets the same value, so a sized array of 3 Shorts as member 1 is filled with 2,
    // 2, 2.
    if (vdatatagGetKind(member) == vdatatagSIZED_ARRAY) {
      item = vscrapNativeArrayCreate();
      for (int32_t n = 0; n < vdatatagGetSizedArrayCount(member); ++n)
        slot(item, vscrapGetArrayClass(), vscrapCompoundSLOT_ADD, nativeInteger(static_cast<int>(i) + 1));
    } else if (vdatatagGetKind(member) == vdatatagDOUBLE_FLOAT) {
      item = nativeFloat(i + 1);
    } else if (vdatatagGetKind(member) == vdatatagCHARACTER) {
      item = nativeCharacter(static_cast<int>(i) + 1);
    } else if (vdatatagGetKind(member) == vdatatagLONGLONG) {
      item = vinstanceCreate(_vnatscrapLonglong());
      slot(item, vabstractLonglong(), vabstractLonglongSLOT_SET, static_cast<int64_t>(i) + 1);
    } else {
      // Byte, Short and Integer members all start from a native integer; the conversion narrows it
      // to the width of the member's cell.
      item = nativeInteger(static_cast<int>(i) + 1);
    }
    // Items are matched to members by position, so they must be added in member order. The
    // compound takes the item over: nothing here releases it.
    slot(native.get(), vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, item);
  }
  Scrap bound(vdatatagCreateBoundScrap(compound, static_cast<void *>(storage.data())));
  convert(native.get(), bound.get());
  // This has to run before the resize below, which drops the guard bytes. It looks at the first
  // byte past the end only.
  EXPECT_EQ(storage[size], 0) << "written past the compound's size";
  storage.resize(size);
  return storage;
}

// The byte of the first (lowest) byte of member i's cell holds i + 1; the
// others are zero or the rest of a value.
TEST(DatatagCellTest, CompoundLayouts) {
  vdatatag *S = P(vdatatagSHORT), *C = P(vdatatagCHARACTER), *I = P(vdatatagINTEGER), *L = P(vdatatagLONGLONG),
           *B = P(vdatatagBYTE), *D = P(vdatatagDOUBLE_FLOAT);
  // The array's cell is its elements side by side: 3 Shorts of 2 bytes make 6, and the alignment
  // is the element's 2, not one derived from the total.
  Datatag sized(vdatatagSIZED_ARRAY);
  vdatatagSetSizedArrayElement(sized, S);
  vdatatagSetSizedArrayCount(sized, 3);
  EXPECT_EQ(_vdatatagGetValueSize(sized), 6u);
  EXPECT_EQ(vdatatagGetAlignment(sized), 2u);

  // Each offset is the end of the previous member rounded up to the next one's alignment, and the
  // size is the last end rounded up to the largest alignment. For Character, Integer, Character:
  // the first ends at 1, the Integer moves up to 4 and ends at 8, the last ends at 9, and 9 rounds
  // up to 12. With no members the size is 0 and the alignment 1.
  struct Case {
    const char *layout;
    std::vector<vdatatag *> members;
    std::vector<size_t> offsets;
    size_t size;
    size_t alignment;
  } cases[] = {
      {"four Shorts (the help rectangle)", {S, S, S, S}, {0, 2, 4, 6}, 8, 2},
      {"Character, Integer, Character", {C, I, C}, {0, 4, 8}, 12, 4},
      {"Short, Longlong", {S, L}, {0, 4}, 12, 4},
      {"Character, Longlong", {C, L}, {0, 4}, 12, 4},
      {"Byte, DoubleFloat", {B, D}, {0, 8}, 16, 8},
      {"Character, SizedArray of 3 Short", {C, sized.datatag}, {0, 2}, 8, 2},
      {"none", {}, {}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    Datatag compound(vdatatagCOMPOUND);
    for (vdatatag *member : c.members) vdatataglistAppend(vdatatagGetCompoundMembers(compound), member);
    EXPECT_EQ(vdatatagGetCompoundSize(vdatatagGetCompoundMembers(compound)), c.size);
    EXPECT_EQ(_vdatatagGetValueSize(compound), c.size);
    EXPECT_EQ(vdatatagGetAlignment(compound), c.alignment);
    std::vector<unsigned char> bytes = laidOut(compound);
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      // A double can't be checked by its first byte: 2.0 has its set bits at the high end, so its
      // lowest byte is 0. The whole cell is read back instead.
      if (c.members[i] == D) {
        EXPECT_EQ(vdatatagCellGet<double>(&bytes[c.offsets[i]]), static_cast<double>(i + 1));
      } else {
        EXPECT_EQ(bytes[c.offsets[i]], i + 1) << "member " << i;
      }
    }
  }
  // The help rectangle's cell is a vrect.
  Compound rect(S, S, S, S);
  std::vector<unsigned char> bytes = laidOut(rect);
  vrect view;
  // Copying the bytes out avoids reading the vector's storage through a vrect pointer. The check
  // holds only while vrect is four 16-bit fields in the order x, y, width, height.
  std::memcpy(&view, bytes.data(), sizeof view);
  EXPECT_EQ(std::vector<int16_t>({view.x, view.y, view.width, view.height}), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(DatatagCellTest, MembersWithoutACellCannotBeLaidOut) {
  Datatag array(vdatatagARRAY), choice(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagCHARACTER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagDOUBLE_FLOAT), 2);
  // A union does have an alignment, the larger of its members' 1 and 8, although asking for its
  // size raises.
  EXPECT_EQ(vdatatagGetAlignment(choice), 8u);
  for (vdatatag *none : {P(vdatatagOPAQUE), P(vdatatagLIST), array.datatag, choice.datatag}) {
    // The Byte in front has a valid cell, so the error comes from the second member and no partial
    // size is answered.
    Compound compound(P(vdatatagBYTE), none);
    EXPECT_EQ(raised([&] { vdatatagGetCompoundSize(vdatatagGetCompoundMembers(compound)); }), &vscrapUnimplementedClass)
        << vdatatagKindName(vdatatagGetKind(none));
  }
}

TEST(DatatagCellTest, IntegerCellsByKind) {
  alignas(8) unsigned char cell[8];
  // The fill makes stray writes visible: a Short may change cell[0] and cell[1], and cell[2] must
  // still be 0xEE.
  std::memset(cell, 0xEE, sizeof cell);
  vdatatagCellPutInteger(vdatatagSHORT, cell, -2);
  EXPECT_EQ(cell[2], 0xEE);
  EXPECT_EQ(vdatatagCellGetInteger(vdatatagSHORT, cell), -2);
  // The same two bytes read without a sign: -2 is 0xFFFE, which is 65534.
  EXPECT_EQ(vdatatagCellGetInteger(vdatatagUNSIGNED_SHORT, cell), 65534);
  // Only the low byte of 0x1FF is stored. 0xFF then reads as -1 signed and 255 unsigned, and no
  // range error is raised.
  vdatatagCellPutInteger(vdatatagBYTE, cell, 0x1FF);
  EXPECT_EQ(vdatatagCellGetInteger(vdatatagBYTE, cell), -1);
  EXPECT_EQ(vdatatagCellGetInteger(vdatatagUNSIGNED_BYTE, cell), 255);
  // A width of 0 is the answer for a kind that isn't an integer, rather than an error.
  EXPECT_EQ(vdatatagIntegerWidth(vdatatagSTRING), 0u);
}

}  // namespace
