// Values written from memory and read into it without a scrap per item
// (the cells of datatag scraps, native dictionaries and scrap holders) are
// held to every bound the scraps' road keeps, on both sides of its edge:
// nesting of at most 64 levels, the budget of a value, the process's budget
// of new names. Each case runs on both roads, which must answer alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "session/tests/wire/wire_test.h"
#include "session/values/vdatatagcell.h"

namespace {

using namespace wiretest;

using DirectPathTest = WireTest;

const char kTooDeep[] = "Encoded value nested too deeply";
const char kTooLarge[] = "Encoded value too large";

// What writing a value gave: the refusal, or the bytes.
struct Written {
  Raised raised;
  Bytes bytes;
};

// A datatag scrap of the datatag over zeroed cells of its own, freed at the
// end of the scope (what the cells hold is the test's to free).
struct Cells {
  Scrap scrap;
  void *storage;
  explicit Cells(vdatatag *datatag) : scrap(vdatatagCreateEmptyScrap(datatag)) {
    storage = vdatatagScrapAllocate(scrap.stack());
    std::memset(storage, 0, vdatatagScrapGetSize(scrap.stack()));
  }
  ~Cells() { vmemFree(storage); }
  Cells(const Cells &) = delete;
  Cells &operator=(const Cells &) = delete;
};

Written written(vdatatag *datatag, vinstance *value) {
  Written out;
  out.raised = raisedRecord([&] { out.bytes = encode(datatag, value); });
  return out;
}

// The bytes read into the destination (a scrap, kept by the caller).
Raised readInto(vdatatag *datatag, const Bytes &bytes, vinstance *destination) {
  Block block(bytes);
  Scrap wire(vrepdefCreateScrap(block.get(), datatag));
  return raisedRecord([&] { vrepdefDecode(wire.get(), _vdatatagStackOf(destination)); });
}

// The bytes read as an Array into the out-locations of its count and
// elements; the elements are freed with it (what they hold is the test's).
struct ArrayRead {
  int32_t count = 0;
  void *elements = nullptr;
  Raised raised;
  ArrayRead(vdatatag *datatag, const Bytes &bytes) {
    Scrap bound(vdatatagCreateBoundScrap(datatag, &count, &elements));
    raised = readInto(datatag, bytes, bound.get());
  }
  ~ArrayRead() { vmemFree(elements); }
  ArrayRead(const ArrayRead &) = delete;
  ArrayRead &operator=(const ArrayRead &) = delete;
  template <class Item>
  Item *items() const {
    return static_cast<Item *>(elements);
  }
};

// Values nested `levels` deep around an Integer of 7: the datatag, the
// bytes, how the value is written (from cells or native scraps) and how it
// is read back (checking what was read when nothing was raised).
struct Nesting {
  const char *name;
  std::function<vdatatag *(int levels)> datatag;
  std::function<Bytes(int levels)> bytes;
  std::function<Written(vdatatag *, int levels)> write;
  std::function<Raised(vdatatag *, int levels, const Bytes &)> read;
};

// Values nest at most 64 levels below the value written or read: the
// Integer at level 64 is taken, at level 65 refused, writing and reading,
// on both roads.
TEST_F(DirectPathTest, NestingStopsBelow64LevelsOnBothRoads) {
  const Bytes seven{0x14, 0x07};
  auto nativeDictionaries = [](int levels) {
    vinstance *value = nativeInteger(7);
    for (int i = 0; i < levels; ++i) {
      vinstance *outer = nativeDictionary();
      put(outer, "d", value);
      value = outer;
    }
    return value;
  };
  auto nativeScraps = [](int levels) {
    vinstance *value = nativeInteger(7);
    for (int i = 0; i < levels; ++i) value = nativeScrapOf(value);
    return value;
  };
  auto readNative = [](vinstance *(*expected)(int), vdatatag *datatag, int levels, const Bytes &bytes) {
    Scrap native(vscrapNativeTypeableCreate());
    Raised got = readInto(datatag, bytes, native.get());
    if (!got.cls) {
      Scrap wanted(expected(levels));
      EXPECT_TRUE(sameValue(native.get(), wanted.get()));
    }
    return got;
  };

  const Nesting rows[] = {
      {"compounds in cells",
       [&](int levels) {
         vdatatag *datatag = P(vdatatagINTEGER);
         for (int i = 0; i < levels; ++i) datatag = compoundOf(datatag);
         return datatag;
       },
       [&](int) { return seven; },
       [](vdatatag *datatag, int) {
         Cells cells(datatag);
         vdatatagCellPut(cells.storage, int32_t{7});  // the Integer lies at the start of every level
         return written(datatag, vscrapReferenceCreate(cells.scrap.get()));
       },
       [](vdatatag *datatag, int, const Bytes &bytes) {
         Cells cells(datatag);
         Raised got = readInto(datatag, bytes, cells.scrap.get());
         if (!got.cls) {
           EXPECT_EQ(vdatatagCellGet<int32_t>(cells.storage), 7);
         }
         return got;
       }},
      {"dictionaries in native dictionaries",
       [&](int levels) {
         vdatatag *datatag = P(vdatatagINTEGER);
         for (int i = 0; i < levels; ++i) {
           vdatatag *outer = make(vdatatagDICTIONARY);
           vdatatagDictSet(outer, N("d"), datatag);
           datatag = outer;
         }
         return datatag;
       },
       [&](int levels) {
         Bytes bytes = seven;
         for (int i = 0; i < levels; ++i) {
           Bytes entry = str("d") + bytes;
           bytes = Bytes{0x60} + le32(static_cast<uint32_t>(entry.size())) + entry;
         }
         return bytes;
       },
       [&](vdatatag *datatag, int levels) { return written(datatag, nativeDictionaries(levels)); },
       [&](vdatatag *datatag, int levels, const Bytes &bytes) {
         return readNative(+nativeDictionaries, datatag, levels, bytes);
       }},
      {"scrap values in native scrap holders", [](int) { return P(vdatatagSCRAP); },
       [&](int levels) {
         Bytes bytes = scrapValue(primitiveRef(vdatatagINTEGER), seven);
         for (int i = 1; i < levels; ++i) bytes = scrapValue(primitiveRef(vdatatagSCRAP), bytes);
         return bytes;
       },
       [&](vdatatag *datatag, int levels) { return written(datatag, nativeScraps(levels)); },
       [&](vdatatag *datatag, int levels, const Bytes &bytes) {
         return readNative(+nativeScraps, datatag, levels, bytes);
       }},
  };
  for (const Nesting &row : rows) {
    for (int levels : {vrepdefDEPTH_LIMIT, vrepdefDEPTH_LIMIT + 1}) {
      vdatatag *datatag = row.datatag(levels);
      Bytes bytes = row.bytes(levels);
      for (int direct : kRoads) {
        SCOPED_TRACE(testing::Message() << row.name << ", " << levels << " levels, " << roadName(direct));
        Road road(direct);
        Written out = row.write(datatag, levels);
        Raised in = row.read(datatag, levels, bytes);
        if (levels == vrepdefDEPTH_LIMIT) {
          EXPECT_EQ(out.raised.cls, nullptr) << out.raised.message;
          EXPECT_EQ(hex(out.bytes), hex(bytes));
          EXPECT_EQ(in.cls, nullptr) << in.message;
        } else {
          for (const Raised &got : {out.raised, in}) {
            EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
            EXPECT_EQ(got.message, kTooDeep);
          }
        }
      }
    }
  }
}

// A value may cost vrepdefVALUE_LIMIT bytes at most, each item
// vrepdefITEM_COST of them: an Array of that many Booleans is read into
// cells and written from them; one Boolean more is refused both ways
// (reading before anything is made for it, on both roads).
TEST_F(DirectPathTest, ArrayInCellsStopsAtTheValueBudget) {
  const auto most = static_cast<uint32_t>(vrepdefVALUE_LIMIT / vrepdefITEM_COST);
  vdatatag *booleans = arrayOf(vdatatagBOOLEAN);
  for (uint32_t count : {most, most + 1}) {
    SCOPED_TRACE(count);
    Bytes bytes = Bytes{0x52, 0x18} + le32(count) + Bytes(count, 0x1C);
    for (int direct : kRoads) {
      SCOPED_TRACE(roadName(direct));
      // Reading all of them through scraps takes long for nothing new.
      if (!direct && count == most) continue;
      Road road(direct);
      ArrayRead read(booleans, bytes);
      const Raised &got = read.raised;
      if (count == most) {
        EXPECT_EQ(got.cls, nullptr) << got.message;
        ASSERT_EQ(read.count, static_cast<int32_t>(count));
        EXPECT_EQ(read.items<int32_t>()[count - 1], 1);
        Written again = written(booleans, vdatatagCreateValueScrap(booleans, read.count, read.elements));
        EXPECT_EQ(again.raised.cls, nullptr) << again.raised.message;
        EXPECT_TRUE(again.bytes == bytes) << "the cells write other bytes";
      } else {
        EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
        EXPECT_EQ(got.message, kTooLarge);
      }
    }
  }
  // Written from cells one Boolean past the budget (the scraps' road would
  // make two million scraps before it refuses).
  std::vector<int32_t> cells(most + 1, 1);
  Written out = written(booleans, vdatatagCreateValueScrap(booleans, static_cast<int32_t>(cells.size()),
                                                           static_cast<void *>(cells.data())));
  EXPECT_EQ(out.raised.cls, &vexModuleLimitClass) << (out.raised.cls ? out.raised.cls->name : "nothing raised");
  EXPECT_EQ(out.raised.message, kTooLarge);
}

// New names read into cells are held to the process's budget of names from
// peers as any others: an Array of as many new Tags as there is room for
// is read, one more is refused and its name not added.
TEST_F(DirectPathTest, NewNamesInCellsStopAtTheBudget) {
  vdatatag *tags = arrayOf(vdatatagTAG);
  const uint32_t room = 3;
  int round = 0;
  for (int direct : kRoads) {
    for (uint32_t sent : {room, room + 1}) {
      SCOPED_TRACE(testing::Message() << roadName(direct) << ", " << sent << " new names");
      Road road(direct);
      std::vector<std::string> names;
      Bytes bytes{0x50, 0x45, static_cast<uint8_t>(sent)};
      for (uint32_t i = 0; i < sent; ++i) {
        names.push_back("cell-name-" + std::to_string(round) + "-" + std::to_string(i));
        bytes = bytes + str(names.back());
      }
      ++round;
      _vrepdefSetPeerNameBudget(_vrepdefPeerNameCount() + room, _vrepdefPeerNameBytes() + 1000);
      const uint32_t before = _vrepdefPeerNameCount();
      ArrayRead read(tags, bytes);
      const Raised &got = read.raised;
      if (sent == room) {
        EXPECT_EQ(got.cls, nullptr) << got.message;
        ASSERT_EQ(read.count, static_cast<int32_t>(sent));
        for (uint32_t i = 0; i < sent; ++i) EXPECT_STREQ(read.items<const vname *>()[i], names[i].c_str());
      } else {
        EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
        EXPECT_EQ(got.message, "Too many new names from peers");
        EXPECT_EQ(vnameFind(vscribeSized(names.back().data(), names.back().size())), nullptr);
      }
      EXPECT_EQ(_vrepdefPeerNameCount(), before + room);
    }
  }
}

}  // namespace
