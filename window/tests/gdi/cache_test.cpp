// The least-recently-used cache of GDI objects: adding, eviction past
// locked members, touching, storing, removal, flushing and the table of
// cache records.
#include "window/tests/gdi/gdi_test.h"

namespace {

using gditest::freed;
using gditest::members;
using gditest::order;

class Cache : public gditest::Test {
 protected:
  vwindowMSWCache *make(int capacity) {
    vwindowMSWCache *cache = _vwindowMSWCacheCreate(capacity, nullptr);
    gditest::kind.cache = cache;
    return cache;
  }
  static void add(vwindowMSWCache *cache, int number) { _vwindowMSWCacheAdd(cache, &members[number], gditest::noteFree); }
  static void touch(vwindowMSWCache *cache, int number) {
    _vwindowMSWCacheSet(cache, &members[number], gditest::noteFree, nullptr, nullptr, 0, 1, 1);
  }
};

TEST_F(Cache, ANewCacheChainsEveryEntryFreeInIndexOrder) {
  vwindowMSWCache *cache = make(3);
  EXPECT_EQ(cache->head, -1);
  EXPECT_EQ(cache->freeList, 0);
  EXPECT_EQ(cache->used, 0);
  EXPECT_EQ(cache->capacity, 3);
  EXPECT_EQ(cache->entries[0].previous, 1);
  EXPECT_EQ(cache->entries[1].previous, 2);
  EXPECT_EQ(cache->entries[2].previous, -1);
  EXPECT_EQ(cache->defaultFree, _vwindowMSWCacheDeleteObject);
  EXPECT_EQ(raised([] { _vwindowMSWCacheCreate(0, nullptr); }), &vexArgRangeClass);
}

TEST_F(Cache, EvictionTakesTheOldestUnlockedMemberAndKeepsTheSkippedInOrder) {
  struct Step {
    int add;            // the member added
    int lock;           // a member locked first (-1 none)
    std::vector<int> order;  // newest first, after the add
    std::vector<int> freed;  // freed by it
    bool locked;        // the add raises "all cached objects are locked"
  };
  struct Case {
    int capacity;
    std::vector<Step> steps;
  } cases[] = {
      {1,
       {
           {0, -1, {0}, {}, false},
           {1, -1, {1}, {0}, false},   // the only entry goes
           {2, 1, {1}, {}, true},      // ... unless it is locked
       }},
      {3,
       {
           {0, -1, {0}, {}, false},
           {1, -1, {1, 0}, {}, false},
           {2, -1, {2, 1, 0}, {}, false},
           {3, -1, {3, 2, 1}, {0}, false},  // the oldest: the ring turns
           {4, 1, {4, 3, 1}, {2}, false},   // 1, the oldest, is locked
       }},
  };
  for (const Case &c : cases) {
    SetUp();
    vwindowMSWCache *cache = make(c.capacity);
    for (const Step &step : c.steps) {
      freed.clear();
      if (step.lock >= 0) members[step.lock].counter = 1;
      auto got = raisedWithMessage([&] { add(cache, step.add); });
      EXPECT_EQ(got.first, step.locked ? &vexModuleStateClass : nullptr) << c.capacity << " adding " << step.add;
      if (step.locked) {
        EXPECT_EQ(got.second, "all cached objects are locked");
      }
      EXPECT_EQ(order(cache), step.order) << c.capacity << " adding " << step.add;
      EXPECT_EQ(freed, step.freed) << c.capacity << " adding " << step.add;
      EXPECT_EQ(cache->used, static_cast<int>(step.order.size()));
    }
  }
}

TEST_F(Cache, LockedMembersAreSkippedWhereverTheyStand) {
  vwindowMSWCache *cache = make(3);
  for (int i = 0; i < 3; ++i) add(cache, i);  // newest first: 2 1 0
  members[0].counter = 2;
  add(cache, 3);  // 0 is skipped, 1 goes
  EXPECT_EQ(order(cache), (std::vector<int>{3, 2, 0}));
  EXPECT_EQ(freed, (std::vector<int>{1}));
  EXPECT_FALSE(members[1].flags & vwindowMSWCACHE_CACHED);
  EXPECT_EQ(members[1].value, nullptr);
  // With 0 and 2 locked the newest itself is the one taken.
  members[2].counter = 1;
  freed.clear();
  add(cache, 4);
  EXPECT_EQ(order(cache), (std::vector<int>{4, 2, 0}));
  EXPECT_EQ(freed, (std::vector<int>{3}));
  members[4].counter = 1;
  EXPECT_EQ(raised([&] { add(cache, 5); }), &vexModuleStateClass);
  EXPECT_EQ(order(cache), (std::vector<int>{4, 2, 0}));
  EXPECT_FALSE(members[5].flags & vwindowMSWCACHE_CACHED);
  // Unlocked again, the oldest goes first.
  members[0].counter = 0;
  add(cache, 5);
  EXPECT_EQ(order(cache), (std::vector<int>{5, 4, 2}));
}

TEST_F(Cache, TouchingMakesACachedMemberNewestAndLeavesTheRestAlone) {
  vwindowMSWCache *one = make(1);
  add(one, 0);
  touch(one, 0);  // the only entry
  EXPECT_EQ(order(one), (std::vector<int>{0}));

  vwindowMSWCache *cache = make(3);
  for (int i = 1; i <= 3; ++i) add(cache, i);  // 3 2 1
  touch(cache, 3);  // the head
  EXPECT_EQ(order(cache), (std::vector<int>{3, 2, 1}));
  touch(cache, 1);  // the oldest
  EXPECT_EQ(order(cache), (std::vector<int>{1, 3, 2}));
  touch(cache, 3);  // one in the middle
  EXPECT_EQ(order(cache), (std::vector<int>{3, 1, 2}));
  touch(cache, 5);  // not cached: nothing
  EXPECT_EQ(order(cache), (std::vector<int>{3, 1, 2}));
  EXPECT_FALSE(members[5].flags & vwindowMSWCACHE_CACHED);
  // The next eviction takes the oldest in touch order.
  add(cache, 4);
  EXPECT_EQ(freed, (std::vector<int>{2}));
}

TEST_F(Cache, SettingStoresHandlesAndValuesFreeingAReplacedObject) {
  vwindowMSWCache *cache = make(2);
  vring &member = members[0];
  HBRUSH first = CreateSolidBrush(RGB(1, 2, 3));
  member.flags = vwindowMSWCACHE_OWNS;
  _vwindowMSWCacheSet(cache, &member, gditest::noteFree, first, nullptr, 1, 1, 0);
  EXPECT_TRUE(member.flags & vwindowMSWCACHE_CACHED);
  EXPECT_EQ(_vwindowMSWCachedHandle(&member), first);
  add(cache, 1);
  EXPECT_EQ(order(cache), (std::vector<int>{1, 0}));
  // A new object for a cached member: the old one is deleted, the member
  // becomes newest.
  HBRUSH second = CreateSolidBrush(RGB(4, 5, 6));
  _vwindowMSWCacheSet(cache, &member, gditest::noteFree, second, nullptr, 1, 1, 0);
  EXPECT_EQ(freed, (std::vector<int>{0}));
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(_vwindowMSWCachedHandle(&member), second);
  EXPECT_EQ(order(cache), (std::vector<int>{0, 1}));
  // A plain value: nothing freed, nothing moved.
  freed.clear();
  _vwindowMSWCacheSet(cache, &members[1], gditest::noteFree, nullptr, reinterpret_cast<void *>(0x1000007), 0, 0, 0);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(_vwindowMSWCachedHandle(&members[1]), reinterpret_cast<void *>(0x1000007));
  EXPECT_EQ(order(cache), (std::vector<int>{0, 1}));
  // Without a cache the member keeps its handle itself.
  vring &plain = members[2];
  _vwindowMSWCacheSet(nullptr, &plain, nullptr, reinterpret_cast<void *>(0x55), nullptr, 1, 1, 0);
  EXPECT_EQ(plain.value, reinterpret_cast<void *>(0x55));
  EXPECT_FALSE(plain.flags & vwindowMSWCACHE_CACHED);
  _vwindowMSWCacheFlush(cache, 0);
  EXPECT_EQ(GetObjectType(second), 0u);
  EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore);
}

TEST_F(Cache, RemovalFreesTheEntryForTheNextAddAndMovesTheHeadBack) {
  vwindowMSWCache *cache = make(3);
  for (int i = 0; i < 3; ++i) add(cache, i);
  members[2].flags |= vwindowMSWCACHE_CURRENT;
  int32_t headEntry = cache->head;
  _vwindowMSWCacheRemove(cache, &members[2], nullptr);  // the head
  EXPECT_EQ(freed, (std::vector<int>{2}));
  EXPECT_EQ(members[2].flags, 0);
  EXPECT_EQ(members[2].value, nullptr);
  EXPECT_EQ(order(cache), (std::vector<int>{1, 0}));
  EXPECT_EQ(cache->freeList, headEntry);
  EXPECT_EQ(cache->used, 2);
  add(cache, 3);  // takes the freed entry, evicts nothing
  EXPECT_EQ(cache->head, headEntry);
  EXPECT_EQ(freed, (std::vector<int>{2}));
  EXPECT_EQ(order(cache), (std::vector<int>{3, 1, 0}));
  // A member that is not cached is freed by the function given.
  freed.clear();
  members[4].value = reinterpret_cast<void *>(0x99);
  members[4].flags = vwindowMSWCACHE_CURRENT;
  _vwindowMSWCacheRemove(cache, &members[4], gditest::noteFree);
  EXPECT_EQ(freed, (std::vector<int>{4}));
  EXPECT_EQ(members[4].flags, 0);
  EXPECT_EQ(members[4].value, nullptr);
  // The kind's destroy operation removes through the kind's cache; the last
  // member leaves the cache empty.
  for (int i : {0, 1, 3}) _vwindowMSWCachedDestroy(&members[i]);
  EXPECT_EQ(cache->head, -1);
  EXPECT_EQ(cache->used, 0);
}

TEST_F(Cache, FlushingFreesNewestFirstAndADestroyedRecordIsReused) {
  vwindowMSWCache *pens = make(4);
  vwindowMSWCache *patterns = _vwindowMSWCacheCreate(2, nullptr);
  for (int i = 0; i < 3; ++i) add(pens, i);
  _vwindowMSWCacheAdd(patterns, &members[5], gditest::noteFree);
  for (int i : {0, 1, 2, 5}) members[i].flags |= vwindowMSWCACHE_CURRENT;
  _vwindowFlushObjectCaches(0);
  EXPECT_EQ(freed, (std::vector<int>{2, 1, 0, 5}));
  for (int i : {0, 1, 2, 5}) EXPECT_EQ(members[i].flags, 0) << i;
  EXPECT_NE(pens->entries, nullptr);  // flushed, not destroyed
  add(pens, 3);
  EXPECT_EQ(order(pens), (std::vector<int>{3}));

  vwindowMSWCacheTableState table = _vwindowMSWTestCacheTable();
  EXPECT_EQ(table.capacity, 4);
  EXPECT_EQ(table.handedOut, 2);
  _vwindowMSWCacheFlush(pens, 1);
  EXPECT_EQ(pens->entries, nullptr);
  EXPECT_EQ(_vwindowMSWTestCacheTable().reusable, 1);
  EXPECT_EQ(raised([&] { add(pens, 0); }), &vexArgClass);
  EXPECT_EQ(_vwindowMSWCacheCreate(3, nullptr), pens);
  EXPECT_EQ(pens->capacity, 3);
  EXPECT_EQ(_vwindowMSWTestCacheTable().reusable, 0);
  EXPECT_EQ(_vwindowMSWTestCacheTable().handedOut, 2);
  // Past four records the table doubles; the records stay where they are.
  vwindowMSWCache *more[3];
  for (auto &cache : more) cache = _vwindowMSWCacheCreate(1, nullptr);
  EXPECT_EQ(_vwindowMSWTestCacheTable().capacity, 8);
  EXPECT_EQ(_vwindowMSWTestCacheTable().handedOut, 5);
  EXPECT_EQ(patterns->capacity, 2);
  _vwindowFlushObjectCaches(1);
  EXPECT_EQ(_vwindowMSWTestCacheTable().capacity, 0);
}

// A flush (the recovery ladder's, another process's request) leaves a
// member its user holds: a pen selected into a target's DC could not be
// deleted, and the target would go on with a member without a handle.
// Destroying the cache takes it too.
TEST_F(Cache, AFlushLeavesHeldMembersUntilTheCacheIsDestroyed) {
  vwindowMSWCache *cache = make(4);
  for (int i = 0; i < 4; ++i) add(cache, i);  // newest first: 3 2 1 0
  members[2].counter = 1;
  _vwindowMSWCacheFlush(cache, 0);
  EXPECT_EQ(freed, (std::vector<int>{3, 1, 0}));
  EXPECT_EQ(order(cache), (std::vector<int>{2}));
  EXPECT_TRUE(members[2].flags & vwindowMSWCACHE_CACHED);
  // Let go, the next flush takes it.
  members[2].counter = 0;
  freed.clear();
  _vwindowMSWCacheFlush(cache, 0);
  EXPECT_EQ(freed, (std::vector<int>{2}));
  EXPECT_EQ(order(cache), (std::vector<int>{}));
  // Held again, destroying the cache takes it all the same.
  add(cache, 1);
  members[1].counter = 1;
  freed.clear();
  _vwindowMSWCacheFlush(cache, 1);
  EXPECT_EQ(freed, (std::vector<int>{1}));
  members[1].counter = 0;
}

TEST_F(Cache, TheDefaultFreeDeletesOwnedObjectsAndSparesBorrowedOnes) {
  vwindowMSWCache *cache = _vwindowMSWCacheCreate(1, nullptr);
  struct Case {
    uint16_t flags;
    bool deleted;
  } cases[] = {
      {vwindowMSWCACHE_OWNS, true},
      {vwindowMSWCACHE_OWNS | vwindowMSWCACHE_BORROWED, false},
      {0, false},
  };
  for (const Case &c : cases) {
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    vring &member = members[0];
    member.flags = c.flags;
    _vwindowMSWCacheSet(cache, &member, nullptr, brush, nullptr, 1, 1, 0);
    _vwindowMSWCacheAdd(cache, &members[1], nullptr);  // evicts member 0
    EXPECT_EQ(GetObjectType(brush) == 0, c.deleted) << c.flags;
    EXPECT_FALSE(member.flags & vwindowMSWCACHE_CACHED);
    _vwindowMSWCacheRemove(cache, &members[1], nullptr);
    if (!c.deleted) DeleteObject(brush);
  }
  EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore);
}

}  // namespace
