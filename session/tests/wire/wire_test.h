// Helpers shared by the wire tests: byte strings, blocks, encoding a value
// and decoding bytes, and comparing native values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vpool.h"
#include "runtime/vscrapnative.h"
#include "session/tests/values/values_test.h"
#include "session/tests/wire/wire_support.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"
#include "session/wire/vrepdef_testing.h"

namespace wiretest {

using namespace valtest;

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes left, const Bytes &right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// The characters of a text, without a terminator.
inline Bytes chars(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A 4-byte number, least significant byte first.
inline Bytes le32(uint32_t n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

// A String value in the internal set, in its shortest form.
inline Bytes str(const std::string &text) {
  size_t n = text.size();
  Bytes head;
  if (n < 256)
    head = {0x44, 0x03, static_cast<uint8_t>(n)};
  else if (n <= 65535)
    head = {0x45, 0x03, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  else
    head = Bytes{0x46, 0x03} + le32(static_cast<uint32_t>(n));
  return head + chars(text);
}

// A self-described dictionary of the entries (each a key String, a
// reference and a value), in order.
inline Bytes selfDescribed(const Bytes &entries) {
  return Bytes{0x64} + le32(static_cast<uint32_t>(entries.size())) + entries;
}

// A Scrap value around a datatag reference and a value.
inline Bytes scrapValue(const Bytes &reference, const Bytes &value) {
  Bytes body = reference + value;
  return Bytes{0x56} + le32(static_cast<uint32_t>(body.size())) + body;
}

// The reference of a datatag of the built-in group.
inline Bytes primitiveRef(int kind) { return Bytes{0x18, 0x1C, 0x1C} + str(vdatatagKindName(kind)); }

inline std::string hex(const Bytes &bytes) {
  std::string text;
  char piece[4];
  for (uint8_t byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", byte);
    text += piece;
  }
  return text;
}

// A block that grows by doubling, as the protocol's do; freed at the end
// of the scope.
struct Block {
  vblock block{nullptr, 0, 0, 0, vblockGROWTH_FACTOR, 2.0f};
  Block() = default;
  explicit Block(const Bytes &bytes) { vblockAppend(&block, bytes.data(), static_cast<uint32_t>(bytes.size()), 0); }
  ~Block() { vblockDestroy(&block); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  vblock *get() { return &block; }
  Bytes contents() const { return Bytes(block.data + block.start, block.data + block.end); }
};

// A datatag of the group "vrepdef" (the encoding started).
inline vdatatag *encoded(const char *name) {
  _vrepdefScrapGetClass();
  return vdatatagFindInGroup(vdatatagFindGroup(N("vrepdef")), N(name));
}

// The bytes of the value (a scrap, taken) typed by the datatag.
inline Bytes encode(vdatatag *datatag, vinstance *value) {
  Scrap given(value);
  Block block;
  Scrap wire(vrepdefCreateScrap(block.get(), datatag));
  vrepdefEncode(given.stack(), wire.get());
  return block.contents();
}

// The bytes of the values (a compound of them, taken) typed by the list.
inline Bytes encodeList(const vdatataglist *list, vinstance *values) {
  Scrap given(values);
  Block block;
  Scrap wire(vrepdefCreateListScrap(block.get(), list));
  vrepdefEncode(given.stack(), wire.get());
  return block.contents();
}

// The bytes decoded as a value of the datatag into a new native typeable
// (the caller's); all of them must be read.
inline vinstance *decode(vdatatag *datatag, const Bytes &bytes) {
  Block block(bytes);
  Scrap wire(vrepdefCreateScrap(block.get(), datatag));
  Scrap native(vscrapNativeTypeableCreate());
  vrepdefDecode(wire.get(), native.stack());
  EXPECT_EQ(vblockGetSize(block.get()), 0u) << "bytes left unread after " << hex(bytes);
  return native.release();
}

// The exception decoding the bytes raised.
inline Raised decodeFailure(vdatatag *datatag, const Bytes &bytes) {
  return raisedRecord([&] { Scrap gone(decode(datatag, bytes)); });
}

// Datatags of the Array and Pointer size in use (they share a pool): what
// a failed decoding must give back.
inline size_t datatagsInUse() {
  vpool *pool = vclassGetInstancePool(vdatatagGetArrayClass());
  return pool ? vpoolCountInUse(pool) : 0;
}

// ---- native values ------------------------------------------------------------------------

inline vinstance *nativeBoolean(bool value) {
  vinstance *object = vinstanceCreate(vscrapNativeBoolean());
  slot(object, vscrapGetBooleanClass(), vscrapBooleanSLOT_SET, static_cast<int32_t>(value));
  return object;
}

inline vinstance *nativeFixed(vfixed value) {
  vinstance *object = vinstanceCreate(vscrapNativeFixed());
  slot(object, vscrapGetFixedClass(), vscrapFixedSLOT_SET, value);
  return object;
}

inline vinstance *nativeTag(const char *name) {
  vinstance *object = vinstanceCreate(vscrapNativeTag());
  slot(object, vscrapGetTagClass(), vscrapTagSLOT_SET, name ? N(name) : nullptr);
  return object;
}

inline vinstance *nativeBlock(const Bytes &bytes) {
  vinstance *object = vinstanceCreate(vscrapNativeBlock());
  auto size = static_cast<uint32_t>(bytes.size());
  slot(object, vscrapGetBlockClass(), vscrapBlockSLOT_SET_SIZE, size);
  slot(object, vscrapGetBlockClass(), vscrapBlockSLOT_WRITE, uint32_t{0}, size, static_cast<const void *>(bytes.data()));
  return object;
}

inline vinstance *nativeLonglong(int64_t value) {
  vinstance *object = vinstanceCreate(_vnatscrapLonglong());
  slot(object, vabstractLonglong(), vabstractLonglongSLOT_SET, value);
  return object;
}

inline vinstance *nativeDatatag(vdatatag *datatag) {
  vinstance *object = vinstanceCreate(_vnatscrapDatatag());
  slot(object, vabstractDatatag(), vabstractDatatagSLOT_SET, datatag);
  return object;
}

// A pointer to the value (taken), or a null pointer.
inline vinstance *nativePointer(vinstance *value) {
  vinstance *object = vinstanceCreate(_vnatscrapPointer());
  if (value) slot(object, vabstractPointer(), vabstractPointerSLOT_SET, value);
  return object;
}

inline vinstance *nativeScrapOf(vinstance *value) {
  vinstance *object = vinstanceCreate(_vnatscrapScrap());
  slot(object, vabstractScrap(), vabstractScrapSLOT_SET, value);
  return object;
}

inline vinstance *nativeUnion(int32_t selector, vinstance *value) {
  vinstance *object = vinstanceCreate(_vnatscrapUnion());
  slot(object, vabstractUnion(), vabstractUnionSLOT_SET_SELECTOR, selector);
  slot(object, vabstractUnion(), vabstractUnionSLOT_SET_VALUE, value);
  return object;
}

// A native compound (or argument list) of the items, taken.
template <class... Items>
vinstance *nativeCompoundOf(vclass *cls, Items... items) {
  vinstance *object = vinstanceCreate(cls);
  ((slot(object, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, items)), ...);
  return object;
}

// ---- the two roads -------------------------------------------------------------------------

// Values are written from and read into memory directly (cells, native
// scraps: 1) or through a protocol scrap per item (0). A Road takes one for
// its scope and gives the direct one back at its end.
inline constexpr int kRoads[] = {1, 0};
struct Road {
  explicit Road(int direct) { _vrepdefUseDirectPaths(direct); }
  ~Road() { _vrepdefUseDirectPaths(1); }
  Road(const Road &) = delete;
  Road &operator=(const Road &) = delete;
};
inline const char *roadName(int direct) { return direct ? "direct" : "through scraps"; }

// What `run` answers on the direct road, then through scraps.
template <class Run>
auto onBothRoads(Run run) {
  auto direct = [&] {
    Road road(1);
    return run();
  }();
  Road road(0);
  return std::make_pair(direct, run());
}

// ---- a fixture that makes datatags --------------------------------------------------------

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override { _vrepdefScrapGetClass(); }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) vdatatagDestroy(*it);
    if (group_) vdatatagDestroyGroup(group_);
  }

  // A constructed datatag destroyed after the test.
  vdatatag *make(int kind) {
    made_.push_back(vdatatagCreate(kind));
    return made_.back();
  }
  vdatatag *arrayOf(vdatatag *element) {
    vdatatag *array = make(vdatatagARRAY);
    vdatatagSetArrayElement(array, element);
    return array;
  }
  vdatatag *arrayOf(int element) { return arrayOf(P(element)); }
  vdatatag *pointerTo(vdatatag *element) {
    vdatatag *pointer = make(vdatatagPOINTER);
    vdatatagSetPointerElement(pointer, element);
    return pointer;
  }
  vdatatag *sizedArrayOf(int element, int32_t count) {
    vdatatag *array = make(vdatatagSIZED_ARRAY);
    vdatatagSetSizedArrayElement(array, P(element));
    vdatatagSetSizedArrayCount(array, count);
    return array;
  }
  vdatatag *sizedOpaque(int32_t size) {
    vdatatag *opaque = make(vdatatagSIZED_OPAQUE);
    vdatatagSetSizedOpaqueSize(opaque, size);
    return opaque;
  }
  template <class... Members>
  vdatatag *compoundOf(Members... members) {
    vdatatag *compound = make(vdatatagCOMPOUND);
    vdatatagSetCompoundMembers(compound, members..., nullptr);
    return compound;
  }
  // The group "g" holding a datatag "t".
  vdatatag *groupedT() {
    group_ = vdatatagCreateGroup();
    vdatatagNameGroup(group_, N("g"));
    vdatatag *t = vdatatagCreate(vdatatagSIZED_OPAQUE);
    vdatatagAddToGroup(group_, N("t"), t);
    return t;
  }

  std::vector<vdatatag *> made_;
  vdatatagGroup *group_ = nullptr;
};

// 1 when the two native values hold the same value (datatags of no group
// compared by their structure).
bool sameValue(vinstance *left, vinstance *right);
using wiresupport::sameDatatag;

}  // namespace wiretest
