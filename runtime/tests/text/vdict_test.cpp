// Dictionaries: reads of absent keys, growth through the primes, removal by
// backward shift (checked against a model under a colliding hash), the bound
// on how far keys sit from home against unbounded probing, clones,
// iteration, and a table that could not grow.
#include "runtime/vdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/testing.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

inline const void *key(uintptr_t k) { return reinterpret_cast<const void *>(k); }
inline const void *value(uintptr_t v) { return reinterpret_cast<const void *>(v); }

// Small integer keys whose home slot is chosen by the test: the hash is the
// key divided by 100, so keys 300..399 all start at slot 3.
vuword byHundreds(const void *k) { return reinterpret_cast<uintptr_t>(k) / 100; }

TEST(VdictTest, AbsentKeysReadAsTheirMarkers) {
  vdict *dict = vdictCreate(vdictHashPointer);
  EXPECT_EQ(vdictGet(dict, key(8)), nullptr);
  EXPECT_EQ(vdictGetInteger(dict, key(8)), INT32_MIN);
  EXPECT_EQ(vdictGetFloat(dict, key(8)), 1.1754944e-38f);
  vdictSet(dict, key(8), nullptr);
  EXPECT_EQ(vdictGet(dict, key(8)), nullptr);  // a stored 0 reads like absence
  EXPECT_TRUE(vdictContains(dict, key(8)));
  vdictSetInteger(dict, key(12), -7);
  vdictSetFloat(dict, key(16), 2.5);
  EXPECT_EQ(vdictGetInteger(dict, key(12)), -7);
  EXPECT_EQ(vdictGetFloat(dict, key(16)), 2.5f);
  EXPECT_EQ(vdictGetFloat(dict, key(12)) == 0, false);
  vdictDestroy(dict);
}

TEST(VdictTest, NullKeysAndBadArgumentsRaise) {
  vdict *dict = vdictCreate(vdictHashPointer);
  EXPECT_EQ(raised([&] { vdictSet(dict, nullptr, value(1)); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdictGet(dict, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdictGetInteger(dict, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdictGetFloat(dict, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdictRemove(dict, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdictRemove(dict, key(4)); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vdictSetLoadDivisor(dict, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vdictCreate(nullptr); }), &vexArgNullClass);
  vdictDestroy(dict);
}

TEST(VdictTest, GrowsThroughThePrimesKeepingEveryEntry) {
  vdict *dict = vdictCreate(vdictHashPointer);
  EXPECT_EQ(dict->slotCount, 11u);
  EXPECT_EQ(dict->minimumFree, 3u);
  std::vector<uint32_t> sizes{dict->slotCount};
  for (uintptr_t i = 1; i <= 200; i++) {
    vdictSet(dict, key(i * 8), value(i));
    if (i == 8) {
      EXPECT_EQ(dict->slotCount, 11u);
    }
    if (i == 9) {
      EXPECT_EQ(dict->slotCount, 23u);
    }
    if (sizes.back() != dict->slotCount) sizes.push_back(dict->slotCount);
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{11, 23, 47, 97, 197, 397}));
  EXPECT_EQ(vdictCount(dict), 200u);
  for (uintptr_t i = 1; i <= 200; i++) EXPECT_EQ(vdictGet(dict, key(i * 8)), value(i));
  // Replacing keeps the free-slot count.
  uint32_t freeSlots = dict->freeSlots;
  vdictSet(dict, key(80), value(999));
  EXPECT_EQ(dict->freeSlots, freeSlots);
  EXPECT_EQ(vdictGet(dict, key(80)), value(999));
  vdictDestroy(dict);
}

TEST(VdictTest, RemovalShiftsTheClusterBack) {
  vdict dict;
  vdictInit(&dict, byHundreds);
  // A cluster starting at slot 3: 300, 301, 302 live at 3, 4, 5; 400 (home
  // 4) is pushed to 6, 1000 (home 10) sits at 10, 1001 wraps to 0 and 1002
  // to 1, and 702 (home 7) at 7.
  const uintptr_t keys[] = {300, 301, 302, 400, 702, 1000, 1001, 1002};
  for (uintptr_t k : keys) vdictSet(&dict, key(k), value(k + 1));
  EXPECT_EQ(dict.keys[6], key(400));
  EXPECT_EQ(dict.keys[0], key(1001));
  vdictRemove(&dict, key(301));
  // 302 moves to 4, 400 to 5 (its home 4 is not after 4), 702 stays home.
  EXPECT_EQ(dict.keys[4], key(302));
  EXPECT_EQ(dict.keys[5], key(400));
  EXPECT_EQ(dict.keys[6], nullptr);
  EXPECT_EQ(dict.keys[7], key(702));
  // Removing from a cluster that wraps past the last slot.
  vdictRemove(&dict, key(1000));
  EXPECT_EQ(dict.keys[10], key(1001));
  EXPECT_EQ(dict.keys[0], key(1002));
  EXPECT_EQ(dict.keys[1], nullptr);
  for (uintptr_t k : keys) {
    if (k == 301 || k == 1000) {
      EXPECT_FALSE(vdictContains(&dict, key(k)));
    } else {
      EXPECT_EQ(vdictGet(&dict, key(k)), value(k + 1)) << k;
    }
  }
  EXPECT_EQ(vdictCount(&dict), 6u);
  vdictDestroy(&dict);
}

vuword weak(const void *k) { return reinterpret_cast<uintptr_t>(k) % 5; }

TEST(VdictTest, RandomSetsAndRemovesMatchAModel) {
  std::mt19937 random(1234);
  vdict *dict = vdictCreate(weak);
  std::map<uintptr_t, uintptr_t> model;
  for (int step = 0; step < 20000; step++) {
    uintptr_t k = 1 + random() % 300;
    if (random() % 3 == 0 && model.count(k)) {
      vdictRemove(dict, key(k));
      model.erase(k);
    } else if (random() % 3 != 0) {
      vdictSet(dict, key(k), value(step + 1));
      model[k] = step + 1;
    }
    if (step % 97 == 0) {
      ASSERT_EQ(vdictCount(dict), model.size());
      for (uintptr_t probe = 1; probe <= 300; probe++) {
        auto found = model.find(probe);
        ASSERT_EQ(vdictGet(dict, key(probe)), found == model.end() ? nullptr : value(found->second)) << probe;
      }
    }
  }
  vdictDestroy(dict);
}

// The slot of `k` found by probing from its home until the key or an empty
// slot, with no bound.
uint32_t plainFind(const vdict *dict, const void *k) {
  uint32_t index = static_cast<uint32_t>(dict->hash(k) % dict->slotCount);
  for (uint32_t probes = 0; probes < dict->slotCount; probes++) {
    if (dict->keys[index] == k) return index;
    if (!dict->keys[index]) break;
    index = index + 1 == dict->slotCount ? 0 : index + 1;
  }
  return UINT32_MAX;
}

// Keys of several kinds are set and removed at random in a dictionary and
// in a mirror whose bound is lifted before every step (so it probes and
// shifts without one). Both place every key in the same slot; no key sits
// further from home than the bound says; lookups answer as unbounded
// probing does, for present and absent keys alike.
TEST(VdictTest, TheDistanceBoundAgreesWithUnboundedProbingThroughInsertsRemovalsAndGrowth) {
  struct Pattern {
    const char *name;
    vdictHashFunc hash;
    std::function<uintptr_t(uint32_t)> keyOf;  // of 1..600
  } patterns[] = {
      {"sequential ints", vdictHashPointer, [](uint32_t i) { return 0x10000 + 4 * uintptr_t{i}; }},
      {"sequential words", vdictHashPointer, [](uint32_t i) { return 0x10000 + 8 * uintptr_t{i}; }},
      {"24-byte records", vdictHashPointer, [](uint32_t i) { return 0x10000 + 24 * uintptr_t{i}; }},
      {"scattered", vdictHashPointer, [](uint32_t i) { return (uintptr_t{i} * 2654435761u) & 0xFFFFFFF8u; }},
      {"colliding", weak, [](uint32_t i) { return uintptr_t{i}; }},
  };
  for (const Pattern &pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    std::mt19937 random(99);
    vdict *dict = vdictCreate(pattern.hash);
    vdict *mirror = vdictCreate(pattern.hash);
    std::map<uintptr_t, uintptr_t> model;
    for (int step = 0; step < 4000; step++) {
      // Mostly insertions first, then mostly removals, so that the table
      // grows and then empties.
      bool removing = random() % 100 < (step < 2000 ? 30u : 75u);
      uintptr_t k = pattern.keyOf(1 + random() % 600);
      mirror->maxDistance = vdictNO_BOUND;
      if (removing && model.count(k)) {
        vdictRemove(dict, key(k));
        vdictRemove(mirror, key(k));
        model.erase(k);
      } else if (!removing) {
        vdictSet(dict, key(k), value(step + 1));
        vdictSet(mirror, key(k), value(step + 1));
        model[k] = step + 1;
      }
      if (step % 40 != 0) continue;
      ASSERT_EQ(dict->slotCount, mirror->slotCount);
      for (uint32_t i = 0; i < dict->slotCount; i++) {
        ASSERT_EQ(dict->keys[i], mirror->keys[i]) << "slot " << i << " at step " << step;
        if (!dict->keys[i]) continue;
        uint32_t home = static_cast<uint32_t>(dict->hash(dict->keys[i]) % dict->slotCount);
        uint32_t distance = i >= home ? i - home : i + dict->slotCount - home;
        ASSERT_LE(distance, dict->maxDistance) << "slot " << i;
      }
      for (uint32_t i = 1; i <= 600; i++) {
        const void *k = key(pattern.keyOf(i));
        uint32_t plain = plainFind(dict, k);
        auto found = model.find(pattern.keyOf(i));
        ASSERT_EQ(plain != UINT32_MAX, found != model.end()) << i;
        ASSERT_EQ(vdictContains(dict, k), found != model.end()) << i;
        if (found != model.end()) {
          ASSERT_EQ(vdictGet(dict, k), value(found->second)) << i;
        }
      }
    }
    vdictDestroy(dict);
    vdictDestroy(mirror);
  }
}

TEST(VdictTest, CloneIsEqualAndIndependent) {
  vdict *dict = vdictCreate(vdictHashPointer);
  vdictSetLoadDivisor(dict, 3);
  for (uintptr_t i = 1; i <= 30; i++) vdictSet(dict, key(i * 16), value(i));
  vdict *clone = vdictClone(dict);
  EXPECT_EQ(clone->slotCount, dict->slotCount);
  EXPECT_EQ(clone->loadDivisor, 3u);
  EXPECT_EQ(vdictCount(clone), 30u);
  for (uintptr_t i = 1; i <= 30; i++) EXPECT_EQ(vdictGet(clone, key(i * 16)), value(i));
  vdictRemove(clone, key(16));
  vdictSet(clone, key(32), value(77));
  EXPECT_EQ(vdictGet(dict, key(16)), value(1));
  EXPECT_EQ(vdictGet(dict, key(32)), value(2));
  vdictDestroy(clone);
  vdictDestroy(dict);
}

TEST(VdictTest, IteratorVisitsOccupiedSlotsInOrder) {
  vdict *dict = vdictCreate(vdictHashPointer);
  vdictIterator iterator;
  vdictInitIterator(&iterator, dict);
  EXPECT_EQ(vdictNext(&iterator), 0);
  std::map<const void *, const void *> stored;
  for (uintptr_t i = 1; i <= 40; i++) {
    vdictSetInteger(dict, key(i * 4), static_cast<int>(i));
    stored[key(i * 4)] = value(i);
  }
  vdictInitIterator(&iterator, dict);
  std::map<const void *, const void *> seen;
  const void **last = nullptr;
  while (vdictNext(&iterator)) {
    EXPECT_TRUE(last == nullptr || iterator.slot > last);
    last = iterator.slot;
    seen[vdictIteratorKey(&iterator)] = vdictIteratorValue(&iterator);
    EXPECT_EQ(vdictIteratorInteger(&iterator), static_cast<int>(reinterpret_cast<uintptr_t>(vdictIteratorKey(&iterator)) / 4));
  }
  EXPECT_EQ(seen, stored);
  EXPECT_EQ(vdictNext(&iterator), 0);
  vdictDestroy(dict);
}

TEST(VdictTest, ResizeAndAddAll) {
  vdict *a = vdictCreate(vdictHashPointer);
  vdict *b = vdictCreate(vdictHashPointer);
  for (uintptr_t i = 1; i <= 6; i++) vdictSet(a, key(i * 8), value(i));
  vdictSet(b, key(8), value(100));
  vdictSet(b, key(1000), value(5));
  vdictAddAll(a, b);
  EXPECT_EQ(vdictCount(b), 7u);
  EXPECT_EQ(vdictGet(b, key(8)), value(1));
  vdictResize(a, 100);
  EXPECT_EQ(a->slotCount, 101u);
  EXPECT_EQ(a->minimumFree, 101u / 4 + 1);
  vdictResize(a, 5);
  EXPECT_EQ(a->slotCount, 11u);
  for (uintptr_t i = 1; i <= 6; i++) EXPECT_EQ(vdictGet(a, key(i * 8)), value(i));
  // Too few slots for the entries would leave no empty slot.
  for (uintptr_t i = 7; i <= 8; i++) vdictSet(a, key(i * 8), value(i));
  vdictResize(b, 40);
  EXPECT_EQ(raised([&] { vdictResize(b, 7); }), nullptr);  // 11 slots hold 7
  vdict *c = vdictCreate(vdictHashPointer);
  vdictResize(c, 200);
  for (uintptr_t i = 1; i <= 12; i++) vdictSet(c, key(i * 8), value(i));
  EXPECT_EQ(raised([&] { vdictResize(c, 11); }), &vexArgRangeClass);
  EXPECT_EQ(vdictCount(c), 12u);
  vdictDestroy(a);
  vdictDestroy(b);
  vdictDestroy(c);
}

TEST(VdictTest, LoadDivisorOneDoesNotDoubleOnEveryInsert) {
  vdict *dict = vdictCreate(vdictHashPointer);
  vdictSetLoadDivisor(dict, 1);
  vdictResize(dict, 11);
  for (uintptr_t i = 1; i <= 40; i++) vdictSet(dict, key(i * 8), value(i));
  EXPECT_LT(dict->slotCount, 200u);
  EXPECT_GE(dict->freeSlots, dict->slotCount / 2);
  for (uintptr_t i = 1; i <= 40; i++) EXPECT_EQ(vdictGet(dict, key(i * 8)), value(i));
  vdictDestroy(dict);
}

TEST(VdictTest, NameKeysHashByTheirStoredHash) {
  vdict *dict = vdictCreate(vnameHash);
  const vname *title = vnameInternLiteral("Title");
  const vname *width = vnameGetPredefined(vnameINDEX_Width);
  vdictSet(dict, title, value(1));
  vdictSet(dict, width, value(2));
  EXPECT_EQ(vdictGet(dict, vnameInternLiteral("Title")), value(1));
  EXPECT_EQ(vdictGet(dict, vnameInternLiteral("Width")), value(2));
  EXPECT_EQ(vdictHashPointer(key(0x1000)), 0x400u);
  vdictDestroy(dict);
}

TEST(VdictTest, ASetWhoseGrowthFailsStoresNothing) {
  vdict *dict = vdictCreate(vdictHashPointer);
  for (uintptr_t i = 1; i <= 8; i++) vdictSet(dict, key(i * 4), value(i));
  // The ninth key would leave fewer free slots than the minimum: the table
  // must grow first, and every growth from here on fails.
  platformTestFailNext("HeapAlloc", 1000, 8);
  EXPECT_EQ(raised([&] { vdictSet(dict, key(36), value(9)); }), &vexMemoryAllocClass);
  EXPECT_EQ(vdictGet(dict, key(36)), nullptr);
  EXPECT_EQ(vdictCount(dict), 8u);
  EXPECT_EQ(dict->slotCount, 11u);
  vdictSet(dict, key(4), value(40));  // replacing needs no slot
  EXPECT_EQ(vdictGet(dict, key(4)), value(40));
  vdictRemove(dict, key(20));
  vdictSet(dict, key(36), value(9));  // one key out, one in: no growth needed
  for (uintptr_t i = 1; i <= 9; i++) {
    if (i != 5) {
      EXPECT_NE(vdictGet(dict, key(i * 4)), nullptr) << i;
    }
  }
  platformTestClearFaults();
  vdictSet(dict, key(48), value(12));
  EXPECT_EQ(dict->slotCount, 23u);
  EXPECT_EQ(vdictCount(dict), 9u);
  vdictDestroy(dict);
}

}  // namespace
