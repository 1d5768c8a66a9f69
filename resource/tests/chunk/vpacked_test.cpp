// Packed arrays: the stored bytes of each element class, widening, the array
// operations against a std::vector model, and damaged arrays refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "resource/chunk/chunk_int.h"
#include "resource/chunk/vpacked_int.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<int32_t> Values;

// Gives each test its own chunk file and the helpers to look at an array's raw bytes or its
// elements. Arrays are plain chunk ids, with 0 for the empty array.
class PackedArray : public testing::Test {
 protected:
  vchunkFile *file = nullptr;

  void SetUp() override { file = vchunkCreate(vchunkDataCreate()); }
  void TearDown() override { vchunkClose(file); }

  // The chunk's data bytes.
  Bytes bytesOf(vchunkID chunk) {
    int32_t size = vchunkGetSize(file, chunk);
    // vchunkGetData pins the chunk, so the bytes are copied out before the matching release. The
    // copy also stays as it was when the array changes later.
    unsigned char *data = vchunkGetData(file, chunk);
    Bytes bytes(data, data + size);
    vchunkRelease(file, chunk);
    return bytes;
  }

  // A chunk holding exactly `bytes`.
  vchunkID rawChunk(const Bytes &bytes) {
    vchunkID chunk = vchunkAllocate(file, (int32_t)bytes.size());
    unsigned char *data = vchunkGetData(file, chunk);
    std::copy(bytes.begin(), bytes.end(), data);
    // Released as dirty because the bytes were changed through the pointer. A plain release would
    // not tell the chunk file about the change.
    vchunkReleaseDirty(file, chunk);
    return chunk;
  }

  // An array built by appending `values` one by one.
  vchunkID build(const Values &values) {
    vchunkID chunk = 0;
    // The returned id has to replace the old one: the first insert makes the chunk, and a value
    // too wide for the current class moves the array to another.
    for (size_t i = 0; i < values.size(); ++i) chunk = _vresArrayInsert(file, chunk, (int32_t)i, values[i]);
    return chunk;
  }

  // Reads through the count and get calls, not from the bytes, so it tests the decoding that
  // bytesOf leaves out.
  Values valuesOf(vchunkID chunk) {
    Values values;
    int32_t count = _vresArrayGetCount(file, chunk);
    for (int32_t i = 0; i < count; ++i) values.push_back(_vresArrayGet(file, chunk, i));
    return values;
  }

  // Checks the layout promises beyond the elements: bits 6-7 of the class
  // byte clear, the data size and bits 3-5 those of the count, and every
  // bit after the last element zero.
  void expectTidy(vchunkID chunk, int32_t count) {
    if (count == 0) {
      EXPECT_EQ(chunk, 0);
      return;
    }
    Bytes bytes = bytesOf(chunk);
    ASSERT_FALSE(bytes.empty());
    unsigned char classByte = bytes[0];
    EXPECT_EQ(classByte & 0xC0, 0);
    unsigned char expected = classByte;
    // _vresArrayByteSize also rewrites bits 3-5 of the byte it is handed, so this one call gives
    // both the size and the class byte that the count calls for.
    EXPECT_EQ(_vresArrayByteSize(count, &expected), (int32_t)bytes.size());
    EXPECT_EQ(expected, classByte);
    // An element of class c takes 1 << c bits. Five elements of class 1 end at bit 10, so bits 10
    // to 15 of the two data bytes must be zero.
    int64_t endBit = (int64_t)count << (classByte & 7);
    for (int64_t bit = endBit; bit < 8 * (int64_t)(bytes.size() - 1); ++bit)
      ASSERT_EQ((bytes[1 + bit / 8] >> (bit % 8)) & 1, 0) << "bit " << bit << " after the last element";
  }
};

// Classes 0 to 3 hold unsigned values of 1, 2, 4 and 8 bits, and class 4 holds signed 16-bit ones.
// That is why 255 fits class 3 while -1 needs class 4, and 32768 already needs class 5.
TEST(PackedArrayClass, ValueNeedsTheNarrowestClass) {
  const struct {
    int32_t value;
    int arrayClass;
  } cases[] = {{0, 0},      {1, 0},      {2, 1},         {3, 1},         {4, 2},     {15, 2},
               {16, 3},     {255, 3},    {256, 4},       {32767, 4},     {-1, 4},    {-128, 4},
               {-32768, 4}, {32768, 5},  {-32769, 5},    {INT32_MAX, 5}, {INT32_MIN, 5}};
  for (const auto &c : cases) EXPECT_EQ(_vresArrayClassFor(c.value), c.arrayClass) << c.value;
}

// The size is one class byte plus the data bits rounded up to whole bytes, and bits 3-5 hold the
// number of bits used in the last byte, 0 when it is full. Nine elements of class 0 take 3 bytes
// with class byte 0x08, from which the count comes back as 8 + 1.
TEST(PackedArrayClass, ByteSizeAndCountAgree) {
  const struct {
    int32_t count;
    unsigned char arrayClass;
    int32_t size;
    unsigned char classByte;
  } cases[] = {
      {0, 0, 1, 0x00},  {1, 0, 2, 0x08}, {3, 0, 2, 0x18},  {8, 0, 2, 0x00},  {9, 0, 3, 0x08},
      {3, 1, 2, 0x31},  {4, 1, 2, 0x01}, {5, 1, 3, 0x11},  {1, 2, 2, 0x22},  {3, 2, 3, 0x22},
      {2, 3, 3, 0x03},  {3, 4, 7, 0x04}, {2, 5, 9, 0x05},  {2, 6, 17, 0x06}, {0, 6, 1, 0x06},
  };
  for (const auto &c : cases) {
    unsigned char classByte = (unsigned char)(c.arrayClass | 0xF8);  // stale bits 3-7 are rewritten
    EXPECT_EQ(_vresArrayByteSize(c.count, &classByte), c.size) << c.count << " of class " << (int)c.arrayClass;
    EXPECT_EQ(classByte, c.classByte) << c.count << " of class " << (int)c.arrayClass;
    EXPECT_EQ(_vresArrayCount(c.size, c.classByte), c.count) << c.count << " of class " << (int)c.arrayClass;
  }
}

// Elements narrower than a byte fill it from the low bit up: 3, 0, 2, 1 in class 1 make 0x63, and
// the fifth element starts the next byte. Ten bits leave 2 in the last byte, hence the class byte
// 0x11. Wider elements are stored high byte first, so 300 is 01 2C.
TEST_F(PackedArray, EachClassStoresItsGoldenBytes) {
  const struct {
    Values values;
    Bytes data;
  } cases[] = {
      {{1, 0, 1}, {0x18, 0x05}},
      {{1, 0, 1, 1, 0, 0, 1, 1}, {0x00, 0xCD}},
      {{3, 0, 2, 1, 2}, {0x11, 0x63, 0x02}},
      {{5, 12, 7}, {0x22, 0xC5, 0x07}},
      {{200, 16}, {0x03, 0xC8, 0x10}},
      {{128}, {0x03, 0x80}},
      {{-128, 300}, {0x04, 0xFF, 0x80, 0x01, 0x2C}},
      {{70000, -40000}, {0x05, 0x00, 0x01, 0x11, 0x70, 0xFF, 0xFF, 0x63, 0xC0}},
  };
  for (const auto &c : cases) {
    vchunkID chunk = build(c.values);
    EXPECT_EQ(bytesOf(chunk), c.data);
    EXPECT_EQ(valuesOf(chunk), c.values);
    _vresArrayFree(file, chunk);
  }
}

TEST_F(PackedArray, StoredBytesReadBackSignedOnlyInClassFour) {
  // The same byte 0x80 is 128 here but part of -128 in class 4, so a reader must take the sign
  // rule from the class.
  vchunkID narrow = rawChunk({0x03, 0x80, 0xFF});
  EXPECT_EQ(valuesOf(narrow), (Values{128, 255}));
  vchunkID wide = rawChunk({0x04, 0xFF, 0x80, 0x7F, 0xFF});
  EXPECT_EQ(valuesOf(wide), (Values{-128, 32767}));
  // Stray bits 6-7 of a stored class byte are read past and cleared by the
  // next change.
  vchunkID stray = rawChunk({0xC3, 0x05});
  EXPECT_EQ(valuesOf(stray), (Values{5}));
  stray = _vresArrayResize(file, stray, 2);
  EXPECT_EQ(bytesOf(stray), (Bytes{0x03, 0x05, 0x00}));
}

// Class 6 is never chosen for a value, but arrays stored with it are read
// (the low 32 bits) and written (sign-extended) like the others.
TEST_F(PackedArray, ClassSixReadsLowWordAndWritesSignExtended) {
  // The first element has a 1 in its high word, which reading drops: the value is 7. Setting an
  // element rewrites all eight bytes, so that high word does not survive.
  vchunkID chunk = rawChunk({0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07,  //
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
  EXPECT_EQ(valuesOf(chunk), (Values{7, -2}));
  EXPECT_EQ(_vresArraySet(file, chunk, 0, -5), chunk);
  EXPECT_EQ(_vresArraySet(file, chunk, 1, 0x12345678), chunk);
  EXPECT_EQ(bytesOf(chunk), (Bytes{0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB,  //
                                   0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}));
  // Inserting a small value keeps class 6, because an array's class never goes below the one it
  // already has.
  chunk = _vresArrayInsert(file, chunk, 1, 1);
  EXPECT_EQ(valuesOf(chunk), (Values{-5, 1, 0x12345678}));
  EXPECT_EQ(bytesOf(chunk)[0], 0x06);
}

// Every start class against a value at and beyond each class boundary: the
// array takes the wider of the two classes, moves to a new chunk exactly
// when it widens, and keeps every other element.
TEST_F(PackedArray, SetWidensAtEveryBoundaryAndNeverNarrows) {
  const int32_t widest[] = {1, 3, 15, 255, -1, 70000};
  const int32_t probes[] = {0,      1,     2,      3,          4,         15,        16,    255,
                            256,    -1,    -128,   32767,      -32768,    32768,     -32769, INT32_MAX,
                            INT32_MIN};
  for (int startClass = 0; startClass <= 5; ++startClass) {
    for (int32_t probe : probes) {
      Values model;
      for (int i = 0; i < 11; ++i) model.push_back(i % 2);
      // The widest value sits at index 9 while index 4 is the one changed, so the start class is
      // still needed afterwards. Eleven elements also leave the last byte partly filled in classes
      // 0 to 2.
      model[9] = widest[startClass];
      vchunkID chunk = build(model);
      ASSERT_EQ(bytesOf(chunk)[0] & 7, startClass);
      int expectedClass = std::max(startClass, _vresArrayClassFor(probe));
      vchunkID after = _vresArraySet(file, chunk, 4, probe);
      model[4] = probe;
      SCOPED_TRACE(testing::Message() << "class " << startClass << ", value " << probe);
      // An unchanged id is part of the contract: a set that fits the current class writes in
      // place, so a caller's id goes stale only when the array widens.
      EXPECT_EQ(after != chunk, expectedClass != startClass);
      EXPECT_EQ(bytesOf(after)[0] & 7, expectedClass);
      EXPECT_EQ(valuesOf(after), model);
      expectTidy(after, (int32_t)model.size());
      _vresArrayFree(file, after);
    }
  }
}

TEST_F(PackedArray, WideningKeepsTheWidestClassEverStored) {
  vchunkID chunk = build({200, 7});
  chunk = _vresArraySet(file, chunk, 0, 300);
  EXPECT_EQ(bytesOf(chunk)[0], 0x04);
  // Five would fit class 2, but the array stays in class 4 and in its chunk.
  vchunkID kept = _vresArraySet(file, chunk, 0, 5);
  EXPECT_EQ(kept, chunk);
  EXPECT_EQ(bytesOf(chunk), (Bytes{0x04, 0x00, 0x05, 0x00, 0x07}));
  chunk = _vresArraySet(file, chunk, 1, 40000);
  EXPECT_EQ(bytesOf(chunk)[0], 0x05);
  // The class stays 5 even though the 40000 that called for it is now gone.
  chunk = _vresArrayRemove(file, chunk, 1);
  EXPECT_EQ(bytesOf(chunk), (Bytes{0x05, 0x00, 0x00, 0x00, 0x05}));
}

// Random inserts, removes, sets and resizes on three arrays sharing a file,
// each checked against a vector after every step.
TEST_F(PackedArray, OperationsMatchAVectorModel) {
  // The fixed seed repeats the same steps on each run, so the step number in a failure message is
  // enough to find it again.
  std::mt19937 random(20261212);
  // The bound must be above zero, since it is used as a divisor. Callers pass count + 1 where
  // count may be 0.
  auto pick = [&](int32_t below) { return (int32_t)(random() % (uint32_t)below); };
  // Mostly narrow values, so that arrays live in each class for a while.
  auto value = [&]() -> int32_t {
    switch (pick(40)) {
      case 0: return (int32_t)random();
      case 1: case 2: return pick(65536) - 32768;
      case 3: case 4: case 5: return pick(256);
      case 6: case 7: case 8: case 9: return pick(16);
      default: return pick(2);
    }
  };
  const int arrays = 3;
  vchunkID chunks[arrays] = {0, 0, 0};
  Values models[arrays];
  for (int step = 0; step < 3000; ++step) {
    int a = pick(arrays);
    Values &model = models[a];
    // A reference, so that an operation's new id, or 0 once the array is empty, goes back into the
    // table.
    vchunkID &chunk = chunks[a];
    int32_t count = (int32_t)model.size();
    int operation = pick(20);
    SCOPED_TRACE(testing::Message() << "step " << step << ", array " << a << ", operation " << operation);
    // An empty array always gets an insert, because remove and set have no valid index to pick.
    // The index may equal the count, which appends.
    if (operation < 9 || count == 0) {
      int32_t index = pick(count + 1);
      int32_t v = value();
      chunk = _vresArrayInsert(file, chunk, index, v);
      model.insert(model.begin() + index, v);
    } else if (operation < 14) {
      int32_t index = pick(count);
      chunk = _vresArrayRemove(file, chunk, index);
      model.erase(model.begin() + index);
    } else if (operation < 18) {
      int32_t index = pick(count);
      int32_t v = value();
      chunk = _vresArraySet(file, chunk, index, v);
      model[index] = v;
    } else {
      // Half of the resizes cut the array to between 0 and count elements, the other half add up
      // to 39.
      int32_t newCount = pick(2) ? pick(count + 1) : count + pick(40);
      chunk = _vresArrayResize(file, chunk, newCount);
      model.resize(newCount, 0);  // added elements are written as zero
    }
    ASSERT_EQ(_vresArrayGetCount(file, chunk), (int32_t)model.size());
    ASSERT_EQ(valuesOf(chunk), model);
    expectTidy(chunk, (int32_t)model.size());
  }
  // Each step checks only the array it changed. This last pass would show an array damaged by work
  // on the others after its own final check.
  for (int a = 0; a < arrays; ++a) EXPECT_EQ(valuesOf(chunks[a]), models[a]);
}

// Arrays of every class, some spanning several blocks, read back the same
// after the file is flushed, closed and opened again.
TEST(PackedArrayStored, ArraysSurviveReopening) {
  // The buffer is the file's storage and is opened a second time below, so it has to outlive both
  // chunk files.
  std::vector<unsigned char> memory(1 << 20);
  const int32_t widest[] = {1, 3, 15, 255, -300, 70000};
  std::vector<vchunkID> chunks;
  std::vector<Values> models;
  vchunkFile *file = vchunkCreate(vchunkMemoryDataCreate(memory.data(), (long)memory.size()));
  for (int arrayClass = 0; arrayClass <= 5; ++arrayClass) {
    for (int32_t count : {1, 9, 3000}) {
      Values model;
      vchunkID chunk = 0;
      for (int32_t i = 0; i < count; ++i) {
        // The wide value first comes at index 3, so arrays of 9 and 3000 widen while they are
        // being built and already hold elements to convert. The array of one element never reaches
        // it and stays in class 0.
        int32_t v = i % 7 == 3 ? widest[arrayClass] : i % 2;
        model.push_back(v);
        chunk = _vresArrayInsert(file, chunk, i, v);
      }
      chunks.push_back(chunk);
      models.push_back(model);
    }
  }
  // A removal in the middle of a long array, which shrinks it in place.
  chunks.back() = _vresArrayRemove(file, chunks.back(), 1500);
  models.back().erase(models.back().begin() + 1500);
  vchunkFlush(file);
  vchunkClose(file);

  // Chunk ids are kept across the reopening, as they name places in the file and not objects in
  // memory.
  file = vchunkOpen(vchunkMemoryDataCreate(memory.data(), (long)memory.size()));
  for (size_t a = 0; a < chunks.size(); ++a) {
    int32_t count = _vresArrayGetCount(file, chunks[a]);
    // An assertion, so that a wrong count ends the test before the loop indexes past the model.
    ASSERT_EQ(count, (int32_t)models[a].size()) << "array " << a;
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(_vresArrayGet(file, chunks[a], i), models[a][i]) << "array " << a;
  }
  vchunkClose(file);
}

TEST_F(PackedArray, EmptyArraysHaveNoChunk) {
  EXPECT_EQ(_vresArrayGetCount(file, 0), 0);
  _vresArrayFree(file, 0);
  // The empty array takes an insert at index 0 only; any other index is refused before a chunk is
  // made.
  EXPECT_EQ(raised([&] { _vresArrayInsert(file, 0, 1, 1); }), &vexArgRangeClass);
  vchunkID chunk = _vresArrayInsert(file, 0, 0, 1);
  EXPECT_NE(chunk, 0);
  EXPECT_EQ(bytesOf(chunk), (Bytes{0x08, 0x01}));
  // Removing the last element frees the chunk and returns 0, the same empty form that the array
  // started from.
  EXPECT_EQ(_vresArrayRemove(file, chunk, 0), 0);

  EXPECT_EQ(_vresArrayResize(file, 0, 0), 0);
  chunk = _vresArrayResize(file, 0, 5);
  // Five zeros in class 0 need one data byte, and the 5 bits used give 5 << 3 = 0x28. Growing from
  // nothing starts in the narrowest class.
  EXPECT_EQ(bytesOf(chunk), (Bytes{0x28, 0x00}));
  EXPECT_EQ(_vresArrayResize(file, chunk, 0), 0);
}

TEST_F(PackedArray, IndexesOutOfRangeAreRefused) {
  vchunkID chunk = build({1, 2, 3});
  const struct {
    const char *what;
    std::function<void()> body;
  } cases[] = {
      {"get past the end", [&] { _vresArrayGet(file, chunk, 3); }},
      {"get before the start", [&] { _vresArrayGet(file, chunk, -1); }},
      {"get from no array", [&] { _vresArrayGet(file, 0, 0); }},
      {"set past the end", [&] { _vresArraySet(file, chunk, 3, 1); }},
      {"set into no array", [&] { _vresArraySet(file, 0, 0, 1); }},
      {"insert beyond the end", [&] { _vresArrayInsert(file, chunk, 4, 1); }},
      {"insert before the start", [&] { _vresArrayInsert(file, chunk, -1, 1); }},
      {"remove past the end", [&] { _vresArrayRemove(file, chunk, 3); }},
      {"remove from no array", [&] { _vresArrayRemove(file, 0, 0); }},
      {"resize to a negative count", [&] { _vresArrayResize(file, chunk, -1); }},
  };
  for (const auto &c : cases) {
    // Index failures carry the range class and an empty message, which tells a caller's mistake
    // apart from a damaged array, where the message names the fault.
    auto got = raisedWithMessage(c.body);
    EXPECT_EQ(got.first, &vexArgRangeClass) << c.what;
    EXPECT_EQ(got.second, "") << c.what;
  }
  // The refused calls must leave the array as it was, including the inserts and the resize.
  EXPECT_EQ(valuesOf(chunk), (Values{1, 2, 3}));
}

// Arrays read from a file may be damaged: each operation refuses them with
// a message naming the fault, reads nothing out of bounds and leaves the
// chunk unpinned.
TEST_F(PackedArray, DamagedArraysAreRefused) {
  const struct {
    Bytes data;
    const char *message;
  } damaged[] = {
      {{0x07, 0x00, 0x00}, "Packed array has element class 7."},
      {{0x3F, 0xFF}, "Packed array has element class 7."},
      {{}, "Packed array chunk has no class byte."},
      {{0x08}, "Packed array counts bits of a data byte it does not have."},
  };
  for (const auto &d : damaged) {
    vchunkID chunk = rawChunk(d.data);
    const struct {
      const char *what;
      std::function<void()> body;
    } operations[] = {
        {"count", [&] { _vresArrayGetCount(file, chunk); }},
        {"get", [&] { _vresArrayGet(file, chunk, 0); }},
        {"set", [&] { _vresArraySet(file, chunk, 0, 1); }},
        {"insert", [&] { _vresArrayInsert(file, chunk, 0, 1); }},
        {"remove", [&] { _vresArrayRemove(file, chunk, 0); }},
        {"resize", [&] { _vresArrayResize(file, chunk, 4); }},
    };
    // The operations share one chunk without rebuilding it, so a refusal that changed the data or
    // left a pin would disturb the later calls and the two checks below.
    for (const auto &o : operations) {
      auto got = raisedWithMessage(o.body);
      EXPECT_EQ(got.first, &vexArgClass) << o.what << ": " << d.message;
      EXPECT_EQ(got.second, d.message) << o.what;
    }
    // Still unpinned: a release now is one too many.
    EXPECT_EQ(raised([&] { vchunkRelease(file, chunk); }), &vexArgClass) << d.message;
    EXPECT_EQ(bytesOf(chunk), d.data);
  }
  unsigned char classSeven = 0x07;
  EXPECT_EQ(raised([&] { _vresArrayCount(9, 0x07); }), &vexArgClass);
  EXPECT_EQ(raised([&] { _vresArrayByteSize(1, &classSeven); }), &vexArgClass);
}

TEST_F(PackedArray, CountsTooLargeForAChunkAreRefused) {
  unsigned char classByte = 6;
  // INT32_MAX elements of 8 bytes come to about 17 billion bytes. The size must be worked out in
  // more than 32 bits, or it would wrap round and could look valid.
  auto got = raisedWithMessage([&] { _vresArrayByteSize(INT32_MAX, &classByte); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "Packed array is too large for a chunk.");
  EXPECT_EQ(classByte, 6);
}

}  // namespace
